/*
 * Keeps the settings and four texture references of a material kind and turns them into the state
 * of its embedded shader. Settings arrive from a MICROMAT chunk, from script methods or from the
 * stored image. Colours and the mode go straight into the shader, while the blend flags and the
 * references stay in the material until UpdateShader turns them into the flag word and the bound
 * maps. ReadChunk does not call UpdateShader, so a loaded material needs InstanciateReferences or
 * Refresh before its maps and flags take effect.
 */
#include "3DEngine/Sources/SceneGraph/Material/MicroscopicMaterial.h"

#include <utility>

#include "3DEngine/Sources/SceneGraph/Material/MaterialClassSupport.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialImage.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes this function's address, while the function's
// body names the descriptor as a template argument.
void InitMicroscopicClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_microscopicDescriptor(VYN_STRING(""), MICROSCOPIC_MATERIAL::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(MICROSCOPIC_MATERIAL)),
                                                      &InitMicroscopicClass, VYN_STRING(""),
                                                      MATERIAL_ABC::GetDescriptor());

void InitMicroscopicClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<MICROSCOPIC_MATERIAL, &s_microscopicDescriptor>(descriptor);
  // The template number is the setter and the number after it the getter, so "emissive" is set
  // through 18 and read through 19.
  MATERIAL_CLASS::AddProperty<MICROSCOPIC_MATERIAL, 18>(descriptor, "emissive", GetColorType());
  MATERIAL_CLASS::AddProperty<MICROSCOPIC_MATERIAL, 20>(descriptor, "soustractive", GetColorType());
  MATERIAL_CLASS::AddProperty<MICROSCOPIC_MATERIAL, 22>(descriptor, "alpha", GetFloatType());
  MATERIAL_CLASS::AddChunkReaders<MICROSCOPIC_MATERIAL>(descriptor, "MICROMAT", std::make_integer_sequence<int32_t, 7>());
  MATERIAL_CLASS::AddMethods<MICROSCOPIC_MATERIAL>(descriptor, std::make_integer_sequence<int32_t, 6>());  // 18 to 23
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_microscopicImage(KCORE::IMAGE_FAMILY_CLASS, MICROSCOPIC_MATERIAL::CLASS_ID,
                                                        MICROSCOPIC_MATERIAL::IMAGE_SIZE, "MICROSCOPIC_MATERIAL",
                                                        &MICROSCOPIC_MATERIAL::BuildImageLayout);

// Indexed by chunk version, so it needs an entry for each version that the range checks in
// GetChunkSize and ReadChunk let through. Versions 3 and 4 share layout E and differ in the number
// of references, three against four.
constexpr MATERIAL_ABC::COMMON_LAYOUT kMicroscopicLayouts[7] = {
    MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D, MATERIAL_ABC::LAYOUT_E,
    MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_G};

}  // namespace

MICROSCOPIC_MATERIAL::MICROSCOPIC_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MATERIAL_ABC(descriptor, handle) {}

MICROSCOPIC_MATERIAL::~MICROSCOPIC_MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* MICROSCOPIC_MATERIAL::GetClassDescriptor() { return &s_microscopicDescriptor; }

void MICROSCOPIC_MATERIAL::InstanciateReferences(int32_t platform) {
  // The base call runs UpdateShader for the handle's own instance, which looks up the textures
  // through these references, so they must be resolved before it.
  for (COM_INSTANCE& reference : m_references) reference.InstanciateFromPackedID();
  MATERIAL_ABC::InstanciateReferences(platform);
}

void MICROSCOPIC_MATERIAL::ReleaseReferences() {
  for (COM_INSTANCE& reference : m_references) reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

void MICROSCOPIC_MATERIAL::UpdateShader(bool prepareTextures) {
  // Built from zero at each call, so the bit of a map or flag that is gone does not linger. With
  // the first blend flag, the third flag and the first and fourth maps it comes to 0x20 | 0x200 |
  // 0x1 | 0x4 = 0x225.
  uint32_t flags = 0;
  SetShaderBit(KCORE::SHADER_ABC::FLAG_TRANSPARENT, (GetMaterialFlags() & FLAG_BLENDED) != 0);
  // The first blend flag wins: when both are set, ADDITIVE is left out.
  if (m_firstBlend)
    flags |= KCORE::MICROSCOPIC_SHADER::TRANSPARENT_SURFACE;
  else if (m_secondBlend)
    flags |= ADDITIVE;
  if (m_thirdFlag) flags |= THIRD_FLAG;
  // A map whose reference is null (or whose option is off) is unbound.
  KCORE::TEXTURE_DX* first = TextureOf(m_references[REF_FIRST], prepareTextures, true);
  m_shader.SetBaseTexture(first);
  if (first != nullptr) flags |= HAS_FIRST;
  KCORE::TEXTURE_DX* second = IsSecondMapOn() ? TextureOf(m_references[REF_SECOND], prepareTextures) : nullptr;
  m_shader.SetLightMap(second);
  if (second != nullptr) flags |= HAS_SECOND;
  KCORE::TEXTURE_DX* fourth = TextureOf(m_references[REF_FOURTH], prepareTextures);
  m_shader.SetEnvironmentTexture(fourth);
  if (fourth != nullptr) flags |= HAS_FOURTH;
  // The third map is bound without a bit of its own in the flag word.
  m_shader.SetThirdTexture(TextureOf(m_references[REF_THIRD], prepareTextures));
  m_shader.SetMicroscopicFlags(flags);
}

void MICROSCOPIC_MATERIAL::SetReference(REFERENCE which, const COM_INSTANCE& texture) {
  m_references[which] = texture;
  // The answer can be ignored: a refused reference is already null here, and UpdateShader then
  // unbinds its map.
  KeepTextureReference(m_references[which]);
  UpdateShader(true);
}

void MICROSCOPIC_MATERIAL::SetSubtractive(const COLOR_FLOAT& colour) {
  m_shader.SetSubtractive(colour);
  m_shader.GetLight().SetDiffuse(colour);
}

void MICROSCOPIC_MATERIAL::SetAlpha(float alpha) {
  // The whole colour goes through its packed form, so red, green and blue are reduced to byte
  // steps along with the alpha.
  m_shader.GetMaterialColors().emissive = WithAlphaByte(m_shader.GetMaterialColors().emissive, alpha);
}

float MICROSCOPIC_MATERIAL::GetAlpha() const {
  // Answers on the same 0 to 255 scale that SetAlpha takes, not 0 to 1.
  return static_cast<float>(COLOR(PackColor(m_shader.GetMaterialColors().emissive)).GetA());
}

// ---------------------------------------------------------------- "MICROMAT"

uint32_t MICROSCOPIC_MATERIAL::GetChunkSize(int32_t version) {
  if (version < 0 || version > 6) return 0;
  const uint32_t references = version <= 3 ? 3 : 4;
  // After the common block come two 16-byte colours, the 4-byte mode, 8 bytes for each reference
  // and three one-byte bools: 32 + 4 + 24 + 3 = 63 bytes for version 0, and 71 for version 6 with
  // its fourth reference.
  return GetCommonBlockSize(kMicroscopicLayouts[version]) + 2 * 16 + 4 + references * 8 + 3;
}

bool MICROSCOPIC_MATERIAL::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 0 || version > 6) return false;
  // Tested before the first read because the reads below change the material in place. The size
  // includes the common block, so the result of ReadCommonBlock is not tested again.
  if (BytesLeft(stream) < GetChunkSize(version)) {
    LogWarning("MICROMAT version %d: the chunk is cut short (%u bytes left); the material keeps its settings",
               version, BytesLeft(stream));
    return false;
  }
  ReadCommonBlock(stream, kMicroscopicLayouts[version]);
  m_shader.GetMaterialColors().emissive.Read(stream);
  // Read into a local because SetSubtractive has to store the colour in two places.
  COLOR_FLOAT subtractive;
  subtractive.Read(stream);
  SetSubtractive(subtractive);
  uint32_t mode = 0;
  stream.GetUInt(mode);
  m_shader.SetEnvironmentMode(static_cast<int32_t>(mode));
  if (version <= 3) {
    ReadTextureReference(stream, m_references[REF_FIRST]);
    // Versions 0 to 3 carry no second map; clearing the slot stops one held from before from
    // surviving the read.
    m_references[REF_SECOND].Clear();
    ReadTextureReference(stream, m_references[REF_THIRD]);
    ReadTextureReference(stream, m_references[REF_FOURTH]);
  } else {
    // From version 4 the stream order is the order of the REFERENCE enum, so reordering the enum
    // would change how chunks are read.
    for (COM_INSTANCE& reference : m_references) ReadTextureReference(stream, reference);
  }
  stream.GetBool(m_firstBlend);
  stream.GetBool(m_secondBlend);
  stream.GetBool(m_thirdFlag);
  return true;
}

// ---------------------------------------------------------------- script

void MICROSCOPIC_MATERIAL::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 18) {
    MATERIAL_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  using KSERV::StoreResult;
  COLOR_FLOAT& emissive = m_shader.GetMaterialColors().emissive;
  switch (number) {
    // Replaces the whole colour, alpha included, so an alpha set through 22 is lost when 18
    // follows it.
    case 18: emissive = ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int()))); return;
    case 19: StoreResult(result, PackColor(emissive)); return;
    case 20: SetSubtractive(ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int())))); return;
    case 21: StoreResult(result, PackColor(m_shader.GetSubtractive())); return;
    case 22: SetAlpha(reader.Float()); return;
    case 23: StoreResult(result, GetAlpha()); return;
    default: return;
  }
}

// ---------------------------------------------------------------- image

void MICROSCOPIC_MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<MICROSCOPIC_MATERIAL>;
  using SELF = MICROSCOPIC_MATERIAL;
  MATERIAL_ABC::BuildImageLayout(layout);
  layout.AddField(F::Embedded<&SELF::m_shader, &KCORE::MICROSCOPIC_SHADER::GetImageLayout>(80));
  AddMaterialReferenceFields<SELF, &SELF::m_references>(layout, 448,
                                                        std::make_integer_sequence<int32_t, REFERENCE_COUNT>());
  layout.AddField(F::Value<&SELF::m_firstBlend>(464));
  layout.AddField(F::Value<&SELF::m_secondBlend>(465));
  layout.AddField(F::Value<&SELF::m_thirdFlag>(466));
}

}  // namespace VYN::M3D

/*
 * Keeps a lit material's colours, flags and maps inside an embedded shader, with the texture
 * references and two blending switches held beside it. Chunk reading, script methods and setters
 * all write to that shader. UpdateShader derives the bound maps, their presence bits and the
 * transparent bit from the references, the blended flag and the display options, while GetShader
 * merely rebinds maps when the shader is fetched. ReadChunk does not call UpdateShader, so the
 * presence bits and the transparent bit follow a newly read chunk only at the next update.
 */
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"

#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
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

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor needs this function's address and the function needs the
// descriptor as a template argument.
void InitDynamicLitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_dynamicLitDescriptor(VYN_STRING(""), DYNAMIC_LIT_MATERIAL::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(DYNAMIC_LIT_MATERIAL)),
                                                     &InitDynamicLitClass, VYN_STRING(""),
                                                     MATERIAL_ABC::GetDescriptor());

void InitDynamicLitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<DYNAMIC_LIT_MATERIAL, &s_dynamicLitDescriptor>(descriptor);
  // Each property carries the even number of a method pair in CallMethod, where the even one
  // writes and the next odd one reads: 18 sets the diffuse colour and 19 returns it.
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 18>(descriptor, "diffuse", GetColorType());
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 20>(descriptor, "ambient", GetColorType());
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 22>(descriptor, "emissive", GetColorType());
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 24>(descriptor, "specular", GetColorType());
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 26>(descriptor, "specularPower", GetFloatType());
  MATERIAL_CLASS::AddProperty<DYNAMIC_LIT_MATERIAL, 28>(descriptor, "alpha", GetFloatType());
  MATERIAL_CLASS::AddChunkReaders<DYNAMIC_LIT_MATERIAL>(descriptor, "DYLITMAT", std::make_integer_sequence<int32_t, 9>());
  // Method 30, which sets the primary map, is the one number here without a property or a reading
  // partner.
  MATERIAL_CLASS::AddMethods<DYNAMIC_LIT_MATERIAL>(descriptor, std::make_integer_sequence<int32_t, 13>());  // 18 to 30
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_dynamicLitImage(KCORE::IMAGE_FAMILY_CLASS, DYNAMIC_LIT_MATERIAL::CLASS_ID,
                                                       DYNAMIC_LIT_MATERIAL::IMAGE_SIZE, "DYNAMIC_LIT_MATERIAL",
                                                       &DYNAMIC_LIT_MATERIAL::BuildImageLayout);

// Indexed by chunk version. Neighbours that share a layout differ after the common block: 1 adds a
// separate diffuse colour to 0, 5 adds a fourth reference to 4, and 7 adds a fifth flag to 6.
constexpr MATERIAL_ABC::COMMON_LAYOUT kDynamicLitLayouts[9] = {
    MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_A, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D,
    MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_F,
    MATERIAL_ABC::LAYOUT_G};

}  // namespace

DYNAMIC_LIT_MATERIAL::DYNAMIC_LIT_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MATERIAL_ABC(descriptor, handle) {
  // Set once for the whole class; neither the chunk reader nor the setters here touch it again.
  SetMaterialFlag(FLAG_DYNAMIC_LIT, true);
}

DYNAMIC_LIT_MATERIAL::~DYNAMIC_LIT_MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* DYNAMIC_LIT_MATERIAL::GetClassDescriptor() { return &s_dynamicLitDescriptor; }

void DYNAMIC_LIT_MATERIAL::InstanciateReferences(int32_t platform) {
  for (COM_INSTANCE& reference : m_references) reference.InstanciateFromPackedID();
  MATERIAL_ABC::InstanciateReferences(platform);
}

void DYNAMIC_LIT_MATERIAL::ReleaseReferences() {
  for (COM_INSTANCE& reference : m_references) reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

const KCORE::SHADER_ABC* DYNAMIC_LIT_MATERIAL::GetShaderConst() const {
  // Fetching the shader rebinds maps, so even this const call changes m_shader; the cast lets both
  // accessors share that work.
  return const_cast<DYNAMIC_LIT_MATERIAL*>(this)->GetShader();
}

KCORE::SHADER_ABC* DYNAMIC_LIT_MATERIAL::GetShader() {
  // A null reference skips the call and leaves the shader's slot as it is. Unbinding and clearing
  // the presence bits is the work of UpdateShader.
  if (!m_references[REF_PRIMARY].IsNull()) m_shader.SetBaseTexture(TextureOf(m_references[REF_PRIMARY], false));
  if (!m_references[REF_SECOND].IsNull() && IsSecondMapOn())
    m_shader.SetSecondTexture(TextureOf(m_references[REF_SECOND], false));
  if (!m_references[REF_THIRD].IsNull()) m_shader.SetThirdTexture(TextureOf(m_references[REF_THIRD], false));
  if (!m_references[REF_FOURTH].IsNull()) m_shader.SetFourthTexture(TextureOf(m_references[REF_FOURTH], false));
  return &m_shader;
}

void DYNAMIC_LIT_MATERIAL::SetLitFlag(uint32_t bit, bool on) {
  const uint32_t flags = m_shader.GetLitFlags();
  // Changes the given bit and keeps the rest of the word: clearing 0x2 in 0x803 leaves 0x801.
  m_shader.SetLitFlags(on ? (flags | bit) : (flags & ~bit));
}

// Either switch is enough, so turning one off keeps the material blended while the other is still
// on.
void DYNAMIC_LIT_MATERIAL::RecomputeBlended() { SetMaterialFlag(FLAG_BLENDED, m_alphaBlending || m_additiveBlending); }

void DYNAMIC_LIT_MATERIAL::UpdateShader(bool prepareTextures) {
  SetShaderBit(KCORE::SHADER_ABC::FLAG_TRANSPARENT, (GetMaterialFlags() & FLAG_BLENDED) != 0);
  // The bit is cleared while the detail option is on, and this method does not raise it again when
  // the option goes off; ReadChunk can set it.
  if (IsDetailOn()) SetLitFlag(CHUNK_FLAG, false);
  // A map whose reference is null (or whose option is off) is unbound and
  // its bit cleared.
  KCORE::TEXTURE_DX* primary = TextureOf(m_references[REF_PRIMARY], prepareTextures, true);
  m_shader.SetBaseTexture(primary);
  // The bit follows the texture actually obtained, not the reference, so it is never set for a map
  // that came back null.
  SetLitFlag(HAS_PRIMARY, primary != nullptr);
  KCORE::TEXTURE_DX* second = IsSecondMapOn() ? TextureOf(m_references[REF_SECOND], prepareTextures) : nullptr;
  m_shader.SetSecondTexture(second);
  SetLitFlag(HAS_SECOND, second != nullptr);
  KCORE::TEXTURE_DX* third = TextureOf(m_references[REF_THIRD], prepareTextures);
  m_shader.SetThirdTexture(third);
  SetLitFlag(HAS_THIRD, third != nullptr);
  // The fourth map has no presence bit of its own; the shader gets just the texture or null.
  m_shader.SetFourthTexture(IsDetailOn() ? TextureOf(m_references[REF_FOURTH], prepareTextures) : nullptr);
}

void DYNAMIC_LIT_MATERIAL::SetReference(REFERENCE which, const COM_INSTANCE& texture) {
  m_references[which] = texture;
  // Filters the stored reference before UpdateShader turns it into a texture and a presence bit.
  KeepTextureReference(m_references[which]);
  UpdateShader(true);
}

void DYNAMIC_LIT_MATERIAL::SetAlphaBlending(bool on) {
  m_alphaBlending = on;
  // Has to come before UpdateShader, which copies the blended flag into the shader's transparent
  // bit.
  RecomputeBlended();
  SetLitFlag(KCORE::DYNAMIC_LIT_SHADER::ALPHA_BLENDING, on);
  UpdateShader(true);
}

void DYNAMIC_LIT_MATERIAL::SetAdditiveBlending(bool on) {
  m_additiveBlending = on;
  RecomputeBlended();
  // This shader bit stands for additive blending alone, unlike the material's FLAG_BLENDED, which
  // covers both switches.
  SetLitFlag(KCORE::DYNAMIC_LIT_SHADER::BLENDED, on);
  UpdateShader(true);
}

void DYNAMIC_LIT_MATERIAL::SetSpecularPower(float power) {
  m_shader.GetMaterialColors().specularPower = power;
  // The specular bit depends on the power: 0 or a negative value is stored as given but switches
  // the bit off.
  SetLitFlag(SPECULAR, power > 0.0f);
}

void DYNAMIC_LIT_MATERIAL::SetAlpha(float alpha) {
  // The scale is 0 to 255, not 0 to 1: 300 is stored as 255 and 99.7 as 99.
  m_shader.GetMaterialColors().diffuse = WithAlphaByte(m_shader.GetMaterialColors().diffuse, alpha);
}

float DYNAMIC_LIT_MATERIAL::GetAlpha() const {
  // Reads the alpha back from the packed colour, so the result is the stored byte and not the
  // float once passed to SetAlpha.
  return static_cast<float>(COLOR(PackColor(m_shader.GetMaterialColors().diffuse)).GetA());
}

// ---------------------------------------------------------------- "DYLITMAT"

uint32_t DYNAMIC_LIT_MATERIAL::GetChunkSize(int32_t version) {
  if (version < 0 || version > 8) return 0;
  const uint32_t colours = version == 0 ? 3 : 4;
  const uint32_t references = version <= 4 ? 3 : 4;
  const uint32_t flags = version >= 7 ? 5 : 4;
  // Each colour takes 16 bytes, the power 4, each reference 8 and each flag 1. Beyond the common
  // block that makes 48 + 4 + 24 + 4 = 80 bytes for version 0 and 64 + 4 + 32 + 5 = 105 for
  // version 8.
  return GetCommonBlockSize(kDynamicLitLayouts[version]) + colours * 16 + 4 + references * 8 + flags;
}

bool DYNAMIC_LIT_MATERIAL::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 0 || version > 8) return false;
  // Checked before anything is read, so a refused chunk changes no setting; GetChunkSize must
  // therefore match the reads below exactly.
  if (BytesLeft(stream) < GetChunkSize(version)) {
    LogWarning("DYLITMAT version %d: the chunk is cut short (%u bytes left); the material keeps its settings",
               version, BytesLeft(stream));
    return false;
  }
  ReadCommonBlock(stream, kDynamicLitLayouts[version]);
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  // The stream order is ambient, diffuse, specular, emissive, which is not the order of the script
  // methods. Ambient has to come first because version 0 copies it into diffuse.
  colours.ambient.Read(stream);
  if (version == 0)
    colours.diffuse = colours.ambient;
  else
    colours.diffuse.Read(stream);
  colours.specular.Read(stream);
  colours.emissive.Read(stream);
  float power = 0.0f;
  stream.GetFloat(power);
  // The setter also brings the specular bit in line with the power read.
  SetSpecularPower(power);
  if (version <= 4) {
    ReadTextureReference(stream, m_references[REF_PRIMARY]);
    // Up to version 4 the three stored references go to the primary, third and fourth slots. The
    // second is cleared so that no earlier map stays in it.
    m_references[REF_SECOND].Clear();
    ReadTextureReference(stream, m_references[REF_THIRD]);
    ReadTextureReference(stream, m_references[REF_FOURTH]);
  } else {
    for (COM_INSTANCE& reference : m_references) ReadTextureReference(stream, reference);
  }
  bool value = false;
  stream.GetBool(value);
  // The fields are set directly because SetAlphaBlending would run UpdateShader(true) before the
  // remaining flags have been read.
  m_alphaBlending = value;
  SetLitFlag(KCORE::DYNAMIC_LIT_SHADER::ALPHA_BLENDING, value);
  RecomputeBlended();
  stream.GetBool(value);
  m_additiveBlending = value;
  SetLitFlag(KCORE::DYNAMIC_LIT_SHADER::BLENDED, value);
  // The call after the first flag still saw the old additive switch; this one has both new values
  // and settles the blended flag.
  RecomputeBlended();
  stream.GetBool(value);
  SetLitFlag(CHUNK_FLAG, value);
  // Has to be read even where its value is not needed, since the version 7 flag follows it in the
  // stream.
  stream.GetBool(m_spareFlag);
  // Older versions leave this shader bit as it was.
  if (version >= 7) {
    stream.GetBool(value);
    SetLitFlag(LATE_CHUNK_FLAG, value);
  }
  return true;
}

// ---------------------------------------------------------------- script

void DYNAMIC_LIT_MATERIAL::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 18) {
    MATERIAL_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  using KSERV::StoreResult;
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  // The order matches the method pairs from 18 to 25, so it must change together with the property
  // numbers.
  COLOR_FLOAT* const byNumber[] = {&colours.diffuse, &colours.ambient, &colours.emissive, &colours.specular};
  if (number <= 25) {
    // The number is 18 to 25 here, which keeps the index within 0 to 3. Method 23 gives (23 - 18)
    // / 2 = 2, and being odd it returns the packed emissive colour.
    COLOR_FLOAT& colour = *byNumber[(number - 18) / 2];
    if ((number % 2) == 0)
      colour = ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int())));
    else
      StoreResult(result, PackColor(colour));
    return;
  }
  // A slot takes a texture or none: any other object is refused, warned,
  // and the slot keeps its texture.
  const auto takeTexture = [&](REFERENCE which) {
    if (COM_INSTANCE texture; ReadTextureArgument(reader, texture)) SetReference(which, texture);
  };
  switch (number) {
    case 26: SetSpecularPower(reader.Float()); return;
    case 27: StoreResult(result, colours.specularPower); return;
    case 28: SetAlpha(reader.Float()); return;
    case 29: StoreResult(result, GetAlpha()); return;
    // Of the four maps, scripts can set just the primary one through these methods.
    case 30: takeTexture(REF_PRIMARY); return;
    default: return;
  }
}

// ---------------------------------------------------------------- image

void DYNAMIC_LIT_MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<DYNAMIC_LIT_MATERIAL>;
  // The offsets describe stored data and stay fixed: the shader's 208 bytes from 80 lead to 288,
  // and four references fill the 16 bytes up to 304.
  MATERIAL_ABC::BuildImageLayout(layout);
  layout.AddField(F::Embedded<&DYNAMIC_LIT_MATERIAL::m_shader, &KCORE::DYNAMIC_LIT_SHADER::GetImageLayout>(80));
  using SELF = DYNAMIC_LIT_MATERIAL;
  AddMaterialReferenceFields<SELF, &SELF::m_references>(layout, 288,
                                                        std::make_integer_sequence<int32_t, REFERENCE_COUNT>());
  // The bools lie in the order additive, spare, alpha, whereas the chunk stores alpha first, so
  // the two orders must not be mixed up.
  layout.AddField(F::Value<&DYNAMIC_LIT_MATERIAL::m_additiveBlending>(304));
  layout.AddField(F::Value<&DYNAMIC_LIT_MATERIAL::m_spareFlag>(305));
  layout.AddField(F::Value<&DYNAMIC_LIT_MATERIAL::m_alphaBlending>(306));
}

}  // namespace VYN::M3D

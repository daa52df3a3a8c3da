/*
 * Turns the settings and texture references of a material kind that starts out static-lit into the
 * state of its embedded shader. PRELITMT chunks and script methods write modes and colours into
 * the shader at once, while textures pass through the reference array and BindSlot. SetReference
 * rebinds the one slot it changes; UpdateShader rebinds the whole set and drops a mode or bits
 * whose map or option is absent. ReadChunk binds nothing, so its references take effect once
 * InstanciateReferences or Refresh leads to UpdateShader.
 */
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"

#include <new>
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
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitPrelitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_prelitDescriptor(VYN_STRING(""), PRELIT_MATERIAL::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(PRELIT_MATERIAL)), &InitPrelitClass,
                                                 VYN_STRING(""), MATERIAL_ABC::GetDescriptor());

// These are the getters of the first, fifth, second and third references, in that order. They must
// match the returnReference cases of CallMethod, since AddMethods gives the numbers named here a
// texture result type.
bool PrelitReturnsTexture(int32_t method) { return method == 29 || method == 31 || method == 35 || method == 37; }

void InitPrelitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<PRELIT_MATERIAL, &s_prelitDescriptor>(descriptor);
  MATERIAL_CLASS::AddProperty<PRELIT_MATERIAL, 18>(descriptor, "diffuse", GetColorType());
  MATERIAL_CLASS::AddProperty<PRELIT_MATERIAL, 20>(descriptor, "ambient", GetColorType());
  MATERIAL_CLASS::AddProperty<PRELIT_MATERIAL, 22>(descriptor, "emissive", GetColorType());
  MATERIAL_CLASS::AddProperty<PRELIT_MATERIAL, 24>(descriptor, "alpha", GetFloatType());
  MATERIAL_CLASS::AddChunkReaders<PRELIT_MATERIAL>(descriptor, "PRELITMT", std::make_integer_sequence<int32_t, 9>());
  MATERIAL_CLASS::AddMethods<PRELIT_MATERIAL>(descriptor, std::make_integer_sequence<int32_t, 20>(),
                                              &PrelitReturnsTexture);  // 18 to 37
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_prelitImage(KCORE::IMAGE_FAMILY_CLASS, PRELIT_MATERIAL::CLASS_ID,
                                                   PRELIT_MATERIAL::IMAGE_SIZE, "PRELIT_MATERIAL",
                                                   &PRELIT_MATERIAL::BuildImageLayout);

// Indexed by chunk version. Versions that share a layout still differ after the common block:
// version 1 adds the ambient colour to version 0, and version 5 adds a second reference and a
// closing bool to version 4, a bool that version 6 no longer has.
constexpr MATERIAL_ABC::COMMON_LAYOUT kPrelitLayouts[9] = {
    MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D,
    MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F,
    MATERIAL_ABC::LAYOUT_G};

// The references each version reads, in stream order.
int32_t PrelitReferenceOrder(int32_t version, PRELIT_MATERIAL::REFERENCE order[5]) {
  using R = PRELIT_MATERIAL;
  // Fills just the entries it counts and leaves the rest of the array unset, so callers must stop
  // at the returned count. In each version the fifth reference comes before the fourth.
  if (version <= 4) {
    order[0] = R::REF_FIRST, order[1] = R::REF_FIFTH, order[2] = R::REF_FOURTH;
    return 3;
  }
  if (version <= 6) {
    order[0] = R::REF_FIRST, order[1] = R::REF_SECOND, order[2] = R::REF_FIFTH, order[3] = R::REF_FOURTH;
    return 4;
  }
  order[0] = R::REF_FIRST, order[1] = R::REF_SECOND, order[2] = R::REF_THIRD, order[3] = R::REF_FIFTH;
  order[4] = R::REF_FOURTH;
  return 5;
}

}  // namespace

PRELIT_MATERIAL::PRELIT_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MATERIAL_ABC(descriptor, handle) {
  // The base starts its flag word at 0, so this call sets the one bit and the next merely states
  // the default.
  SetMaterialFlag(FLAG_STATIC_LIT, true);
  SetMaterialFlag(FLAG_DYNAMIC_LIT, false);
}

PRELIT_MATERIAL::~PRELIT_MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PRELIT_MATERIAL::GetClassDescriptor() { return &s_prelitDescriptor; }

void PRELIT_MATERIAL::InstanciateReferences(int32_t platform) {
  // Resolved before the base call, because that call can run UpdateShader, which needs the
  // textures behind these references.
  for (COM_INSTANCE& reference : m_references) reference.InstanciateFromPackedID();
  MATERIAL_ABC::InstanciateReferences(platform);
}

void PRELIT_MATERIAL::ReleaseReferences() {
  for (COM_INSTANCE& reference : m_references) reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

void PRELIT_MATERIAL::BindSlot(REFERENCE which, bool prepareTextures, bool reducible) {
  // An option that is off binds null but leaves the reference in place, so the map returns at the
  // next UpdateShader after the option is turned on.
  const bool allowed = (which != REF_SECOND || IsSecondMapOn()) && (which != REF_THIRD || IsThirdMapOn());
  KCORE::TEXTURE_DX* texture = allowed ? TextureOf(m_references[which], prepareTextures, reducible) : nullptr;
  // Slot names and shader setters do not line up by number: the fourth reference goes to
  // SetFifthTexture and the fifth to SetEnvironmentTexture.
  switch (which) {
    case REF_FIRST: m_shader.SetBaseTexture(texture); return;
    case REF_SECOND: m_shader.SetLightMap(texture); return;
    case REF_THIRD: m_shader.SetBumpTexture(texture); return;
    case REF_FOURTH: m_shader.SetFifthTexture(texture); return;
    case REF_FIFTH: m_shader.SetEnvironmentTexture(texture); return;
    default: return;
  }
}

void PRELIT_MATERIAL::UpdateShader(bool prepareTextures) {
  SetShaderBit(KCORE::SHADER_ABC::FLAG_TRANSPARENT, (GetMaterialFlags() & FLAG_BLENDED) != 0);
  // Second mode 1 is not kept without a fifth reference. The 0 overwrites the shader's value, so
  // assigning a fifth texture later does not bring mode 1 back.
  if (m_shader.GetSecondMode() == 1 && m_references[REF_FIFTH].IsNull()) m_shader.SetSecondMode(0);
  BindSlot(REF_FIRST, prepareTextures, true);
  BindSlot(REF_SECOND, prepareTextures);
  // With the third map's option off BindSlot binds no bump texture, so the two bits that go with
  // it are cleared as well. This function clears them but does not set them again.
  if (!IsThirdMapOn()) {
    SetShaderBit(KCORE::SHADER_ABC::FLAG_BUMP_ENVIRONMENT, false);
    SetShaderBit(KCORE::SHADER_ABC::FLAG_BUMP_ROTATES, false);
  }
  BindSlot(REF_THIRD, prepareTextures);
  BindSlot(REF_FIFTH, prepareTextures);
  BindSlot(REF_FOURTH, prepareTextures);
}

void PRELIT_MATERIAL::SetReference(REFERENCE which, const COM_INSTANCE& texture) {
  m_references[which] = texture;
  KeepTextureReference(m_references[which]);
  if (which == REF_THIRD && !IsThirdMapOn()) {
    SetShaderBit(KCORE::SHADER_ABC::FLAG_BUMP_ENVIRONMENT, false);
    SetShaderBit(KCORE::SHADER_ABC::FLAG_BUMP_ROTATES, false);
  }
  // Binds just the changed slot. The last argument matches UpdateShader, where the first map alone
  // may be prepared one level smaller.
  BindSlot(which, true, which == REF_FIRST);
}

// Any mode but 0 marks the material as blended; UpdateShader later copies that flag into the
// shader's transparent bit.
void PRELIT_MATERIAL::SetFirstMode(int32_t mode) {
  m_shader.SetFirstMode(mode);
  SetMaterialFlag(FLAG_BLENDED, mode != 0);
}

// Takes 0 to 1, unlike the microscopic material's 0 to 255. For 0.5 the product is 127.5,
// truncated to byte 127, so the stored alpha is about 0.498. The other channels pass through bytes
// too.
void PRELIT_MATERIAL::SetAlpha(float alpha) {
  // 1.0 and above give 255 (a wider value wrapped).
  m_shader.GetMaterialColors().diffuse = WithAlphaByte(m_shader.GetMaterialColors().diffuse, alpha * 255.0f);
}

// ---------------------------------------------------------------- "PRELITMT"

uint32_t PRELIT_MATERIAL::GetChunkSize(int32_t version) {
  // Must come before the layout table is indexed, since the table has entries for versions 0 to 8
  // alone.
  if (version < 0 || version > 8) return 0;
  // Only the count matters here. Taking it from the function that ReadChunk also uses keeps the
  // computed size in step with what is read.
  PRELIT_MATERIAL::REFERENCE order[5];
  const uint32_t references = static_cast<uint32_t>(PrelitReferenceOrder(version, order));
  // The 12 bytes are the two modes and the packed colour; then come the 16-byte colours, the fog
  // factor from version 3, 8 bytes for each reference and the bool of version 5. Past the common
  // block, version 0 needs 12 + 32 + 24 = 68 bytes and version 5 needs 12 + 48 + 4 + 32 + 1 = 97.
  return GetCommonBlockSize(kPrelitLayouts[version]) + 12 + (version == 0 ? 2 : 3) * 16 + (version >= 3 ? 4 : 0) +
         references * 8 + (version == 5 ? 1 : 0);
}

bool PRELIT_MATERIAL::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 0 || version > 8) return false;
  // Nothing may be read before this test, as the reads below write straight into the material and
  // its shader.
  if (BytesLeft(stream) < GetChunkSize(version)) {
    LogWarning("PRELITMT version %d: the chunk is cut short (%u bytes left); the material keeps its settings",
               version, BytesLeft(stream));
    return false;
  }
  ReadCommonBlock(stream, kPrelitLayouts[version]);
  uint32_t first = 0, second = 0, packed = 0;
  stream.GetUInt(first).GetUInt(second).GetUInt(packed);
  // Runs after the common block is read, so the blended flag follows the first mode whatever the
  // block left in it.
  SetFirstMode(static_cast<int32_t>(first));
  m_shader.SetSecondMode(static_cast<int32_t>(second));
  SetPackedColor(packed);
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  // Version 0 has no ambient colour, and the material keeps the one it has. In the stream ambient
  // comes before diffuse, the reverse of the script numbering.
  if (version >= 1) colours.ambient.Read(stream);
  colours.diffuse.Read(stream);
  colours.emissive.Read(stream);
  if (version >= 3) {
    float value = 0.0f;
    stream.GetFloat(value);
    m_shader.SetSecondFogFactor(value);
  }
  REFERENCE order[5];
  const int32_t count = PrelitReferenceOrder(version, order);
  for (int32_t i = 0; i < count; ++i) ReadTextureReference(stream, m_references[order[i]]);
  // Version 5 alone carries this bool; reading another version leaves CHUNK_FLAG as it was. The
  // other flag bits are preserved either way.
  if (version == 5) {
    bool value = false;
    stream.GetBool(value);
    const uint32_t flags = m_shader.GetPrelitFlags();
    m_shader.SetPrelitFlags(value ? (flags | CHUNK_FLAG) : (flags & ~CHUNK_FLAG));
  }
  return true;
}

// ---------------------------------------------------------------- script

void PRELIT_MATERIAL::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 18) {
    MATERIAL_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  using KSERV::StoreResult;
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  // Ordered by script number: (number - 18) / 2 picks the colour, and an even number sets while an
  // odd one gets. Method 21 gives (21 - 18) / 2 = 1, the ambient colour, and reads it. The test
  // for numbers below 18 above keeps the index from going negative.
  COLOR_FLOAT* const byNumber[] = {&colours.diffuse, &colours.ambient, &colours.emissive};
  if (number <= 23) {
    COLOR_FLOAT& colour = *byNumber[(number - 18) / 2];
    if ((number % 2) == 0)
      colour = ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int())));
    else
      StoreResult(result, PackColor(colour));
    return;
  }
  const auto returnReference = [&](REFERENCE which) {
    KSERV::StoreReferenceResult(result, m_references[which]);
  };
  // A slot takes a texture or none: any other object is refused, warned,
  // and the slot keeps its texture.
  const auto takeTexture = [&](REFERENCE which) {
    // No texture at all counts as accepted, so a script can empty a slot, and SetReference then
    // unbinds its map.
    if (COM_INSTANCE texture; ReadTextureArgument(reader, texture)) SetReference(which, texture);
  };
  switch (number) {
    case 24: SetAlpha(reader.Float()); return;
    // Returned as the stored float, on the same 0 to 1 scale as method 24.
    case 25: StoreResult(result, colours.diffuse.a); return;
    case 26: SetFirstMode(reader.Int()); return;
    case 27: StoreResult(result, m_shader.GetFirstMode()); return;
    case 28: takeTexture(REF_FIRST); return;
    case 29: returnReference(REF_FIRST); return;
    case 30: takeTexture(REF_FIFTH); return;
    case 31: returnReference(REF_FIFTH); return;
    case 32: SetPackedColor(static_cast<uint32_t>(reader.Int())); return;
    case 33: StoreResult(result, GetPackedColor()); return;
    case 34: takeTexture(REF_SECOND); return;
    case 35: returnReference(REF_SECOND); return;
    case 36: takeTexture(REF_THIRD); return;
    case 37: returnReference(REF_THIRD); return;
    // An unknown number returns without writing to the result.
    default: return;
  }
}

// ---------------------------------------------------------------- image

void PRELIT_MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<PRELIT_MATERIAL>;
  MATERIAL_ABC::BuildImageLayout(layout);
  layout.AddField(F::Embedded<&PRELIT_MATERIAL::m_shader, &KCORE::PRELIT_SHADER::GetImageLayout>(80));
  AddMaterialReferenceFields<PRELIT_MATERIAL, &PRELIT_MATERIAL::m_references>(
      layout, 304, std::make_integer_sequence<int32_t, REFERENCE_COUNT>());
}

}  // namespace VYN::M3D

/*
 * Implements two materials that each embed a shader and hold the texture references it draws with.
 * File-level descriptors register the classes, and image layouts describe their stored form. The
 * per-vertex material takes its settings from a chunk, script methods or a stored image; the
 * cartoon one registers neither chunk readers nor methods. The references are the lasting state,
 * and the shader's textures are derived from them by UpdateShader or SetReference. ReadChunk only
 * stores references, so UpdateShader has to run afterwards for newly read maps to be bound.
 */
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"

#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Material/MaterialClassSupport.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialImage.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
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

// Declared ahead because each descriptor below takes the address of its init function, while that
// function names the descriptor as a template argument.
void InitColorPerVertexClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitCartoonClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The instance size comes from sizeof and follows the members by itself, whereas the class's
// IMAGE_SIZE is a constant kept by hand.
KCOM::COMMUNICATOR_DESCRIPTOR s_colorPerVertexDescriptor(VYN_STRING(""), COLOR_PER_VERTEX_MATERIAL::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(COLOR_PER_VERTEX_MATERIAL)),
                                                         &InitColorPerVertexClass, VYN_STRING(""),
                                                         MATERIAL_ABC::GetDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_cartoonDescriptor(VYN_STRING(""), CARTOON_MATERIAL::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(CARTOON_MATERIAL)), &InitCartoonClass,
                                                  VYN_STRING(""), MATERIAL_ABC::GetDescriptor());

// Must agree with CallMethod, where 21 and 23 are the two cases that hand back a reference instead
// of a plain value or nothing.
bool ColorPerVertexReturnsTexture(int32_t method) { return method == 21 || method == 23; }

void InitColorPerVertexClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<COLOR_PER_VERTEX_MATERIAL, &s_colorPerVertexDescriptor>(descriptor);
  // The sequence yields 0 to 6, the same range that GetChunkSize and ReadChunk accept and that the
  // layout table covers; a new version has to extend all four.
  MATERIAL_CLASS::AddChunkReaders<COLOR_PER_VERTEX_MATERIAL>(descriptor, "COLPVMAT",
                                                             std::make_integer_sequence<int32_t, 7>());
  // Six indexes, 0 to 5, stand for the six methods; a further method needs a longer sequence as
  // well as a case in CallMethod.
  MATERIAL_CLASS::AddMethods<COLOR_PER_VERTEX_MATERIAL>(descriptor, std::make_integer_sequence<int32_t, 6>(),
                                                        &ColorPerVertexReturnsTexture);  // 18 to 23
}

void InitCartoonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<CARTOON_MATERIAL, &s_cartoonDescriptor>(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_colorPerVertexImage(KCORE::IMAGE_FAMILY_CLASS,
                                                           COLOR_PER_VERTEX_MATERIAL::CLASS_ID,
                                                           COLOR_PER_VERTEX_MATERIAL::IMAGE_SIZE,
                                                           "COLOR_PER_VERTEX_MATERIAL",
                                                           &COLOR_PER_VERTEX_MATERIAL::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_cartoonImage(KCORE::IMAGE_FAMILY_CLASS, CARTOON_MATERIAL::CLASS_ID,
                                                    CARTOON_MATERIAL::IMAGE_SIZE, "CARTOON_MATERIAL",
                                                    &CARTOON_MATERIAL::BuildImageLayout);

// Indexed by chunk version. Versions 3 and 4 share a layout, since version 4 differs only by its
// second texture reference, which lies outside the common block.
constexpr MATERIAL_ABC::COMMON_LAYOUT kColorPerVertexLayouts[7] = {
    MATERIAL_ABC::LAYOUT_B, MATERIAL_ABC::LAYOUT_C, MATERIAL_ABC::LAYOUT_D, MATERIAL_ABC::LAYOUT_E,
    MATERIAL_ABC::LAYOUT_E, MATERIAL_ABC::LAYOUT_F, MATERIAL_ABC::LAYOUT_G};

}  // namespace

// ---------------------------------------------------------------- colour per vertex

COLOR_PER_VERTEX_MATERIAL::COLOR_PER_VERTEX_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MATERIAL_ABC(descriptor, handle) {}

COLOR_PER_VERTEX_MATERIAL::~COLOR_PER_VERTEX_MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor() { return &s_colorPerVertexDescriptor; }

void COLOR_PER_VERTEX_MATERIAL::InstanciateReferences(int32_t platform) {
  for (COM_INSTANCE& reference : m_references) reference.InstanciateFromPackedID();
  MATERIAL_ABC::InstanciateReferences(platform);
}

void COLOR_PER_VERTEX_MATERIAL::ReleaseReferences() {
  for (COM_INSTANCE& reference : m_references) reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

// Derives one shader texture from its reference. The reference itself is not changed, so a second
// map hidden by the option comes back at the next bind once the option is on.
void COLOR_PER_VERTEX_MATERIAL::BindSlot(REFERENCE which, bool prepareTextures) {
  if (which == REF_FIRST) {
    m_shader.SetTexture(TextureOf(m_references[REF_FIRST], prepareTextures, true));
    return;
  }
  // Passing null while the option is off removes a map bound earlier, rather than leaving it in
  // the shader.
  m_shader.SetSecondTexture(IsSecondMapOn() ? TextureOf(m_references[REF_SECOND], prepareTextures) : nullptr);
}

void COLOR_PER_VERTEX_MATERIAL::UpdateShader(bool prepareTextures) {
  // The shader's transparent bit is a copy of the material's blended flag, which SetBlendMode
  // keeps.
  SetShaderBit(KCORE::SHADER_ABC::FLAG_TRANSPARENT, (GetMaterialFlags() & FLAG_BLENDED) != 0);
  BindSlot(REF_FIRST, prepareTextures);
  BindSlot(REF_SECOND, prepareTextures);
}

void COLOR_PER_VERTEX_MATERIAL::SetReference(REFERENCE which, const COM_INSTANCE& texture) {
  m_references[which] = texture;
  // The filter has to run between storing and binding, so that BindSlot sees a texture or null and
  // not an object of another class.
  KeepTextureReference(m_references[which]);
  // Just the changed slot is bound again; the other keeps its present binding.
  BindSlot(which, true);
}

void COLOR_PER_VERTEX_MATERIAL::SetBlendMode(int32_t mode) {
  m_shader.SetBlendMode(mode);
  // Mode 0 is the one unblended mode: setting 2 raises the flag, and going back to 0 clears it.
  SetMaterialFlag(FLAG_BLENDED, mode != 0);
}

uint32_t COLOR_PER_VERTEX_MATERIAL::GetChunkSize(int32_t version) {
  if (version < 0 || version > 6) return 0;
  // After the common block come 4 bytes of blend mode and 8 per reference: 12 bytes up to version
  // 3 with one map, 20 from version 4 with two.
  return GetCommonBlockSize(kColorPerVertexLayouts[version]) + 4 + (version >= 4 ? 16 : 8);
}

bool COLOR_PER_VERTEX_MATERIAL::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (version < 0 || version > 6) return false;
  // The length is checked before the first read, so a short chunk cannot leave the material half
  // changed.
  if (BytesLeft(stream) < GetChunkSize(version)) {
    LogWarning("COLPVMAT version %d: the chunk is cut short (%u bytes left); the material keeps its settings",
               version, BytesLeft(stream));
    return false;
  }
  ReadCommonBlock(stream, kColorPerVertexLayouts[version]);
  uint32_t mode = 0;
  stream.GetUInt(mode);
  // Goes through the setter so that the blended flag matches the mode just read.
  SetBlendMode(static_cast<int32_t>(mode));
  ReadTextureReference(stream, m_references[REF_FIRST]);
  // Versions 0 to 3 carry no second reference, and the slot is left as it was.
  if (version >= 4) ReadTextureReference(stream, m_references[REF_SECOND]);
  return true;
}

void COLOR_PER_VERTEX_MATERIAL::CallMethod(int32_t number, const void* arguments, void* result) {
  // Numbers below 18 belong to the base class, which gets the untouched argument block because no
  // reader has been started on it yet.
  if (number < 18) {
    MATERIAL_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  const auto returnReference = [&](REFERENCE which) {
    KSERV::StoreReferenceResult(result, m_references[which]);
  };
  // A slot takes a texture or none: any other object is refused, warned,
  // and the slot keeps its texture.
  const auto takeTexture = [&](REFERENCE which) {
    if (COM_INSTANCE texture; ReadTextureArgument(reader, texture)) SetReference(which, texture);
  };
  switch (number) {
    case 18: SetBlendMode(reader.Int()); return;
    case 19: KSERV::StoreResult(result, m_shader.GetBlendMode()); return;
    case 20: takeTexture(REF_FIRST); return;
    case 21: returnReference(REF_FIRST); return;
    case 22: takeTexture(REF_SECOND); return;
    case 23: returnReference(REF_SECOND); return;
    // An unknown number is ignored and the result is not written.
    default: return;
  }
}

void COLOR_PER_VERTEX_MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<COLOR_PER_VERTEX_MATERIAL>;
  using SELF = COLOR_PER_VERTEX_MATERIAL;
  // The offsets are positions in stored data, so they may not move when members are added. The
  // references start where the shader ends: 80 + 128 = 208.
  MATERIAL_ABC::BuildImageLayout(layout);
  layout.AddField(F::Embedded<&SELF::m_shader, &KCORE::COLOR_PER_VERTEX_SHADER::GetImageLayout>(80));
  AddMaterialReferenceFields<SELF, &SELF::m_references>(layout, 208,
                                                        std::make_integer_sequence<int32_t, REFERENCE_COUNT>());
}

// ---------------------------------------------------------------- cartoon

CARTOON_MATERIAL::CARTOON_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MATERIAL_ABC(descriptor, handle) {}

CARTOON_MATERIAL::~CARTOON_MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* CARTOON_MATERIAL::GetClassDescriptor() { return &s_cartoonDescriptor; }

void CARTOON_MATERIAL::InstanciateReferences(int32_t platform) {
  // The packed id is resolved before the base class does its own part.
  m_reference.InstanciateFromPackedID();
  MATERIAL_ABC::InstanciateReferences(platform);
}

void CARTOON_MATERIAL::ReleaseReferences() {
  m_reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

void CARTOON_MATERIAL::UpdateShader(bool prepareTextures) {
  SetShaderBit(KCORE::SHADER_ABC::FLAG_TRANSPARENT, (GetMaterialFlags() & FLAG_BLENDED) != 0);
  // There is a single map, so no display option is consulted, and a null reference replaces
  // whatever was bound.
  m_shader.SetTexture(TextureOf(m_reference, prepareTextures));
}

void CARTOON_MATERIAL::SetReference(const COM_INSTANCE& texture) {
  m_reference = texture;
  KeepTextureReference(m_reference);
  // Runs the full update, which also refreshes the transparent bit, as there are no separate slots
  // to bind.
  UpdateShader(true);
}

void CARTOON_MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<CARTOON_MATERIAL>;
  MATERIAL_ABC::BuildImageLayout(layout);
  // The shader occupies 192 bytes from 80, which puts the reference at 272.
  layout.AddField(F::Embedded<&CARTOON_MATERIAL::m_shader, &KCORE::CARTOON_SHADER::GetImageLayout>(80));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CARTOON_MATERIAL, &CARTOON_MATERIAL::m_reference>(272));
}

}  // namespace VYN::M3D

/*
 * Holds what the materials have in common: settings split between material flags and shader flags,
 * the common block of their chunks, texture references and the drawing of collected primitives.
 * SubmitPrimitives is the main path: it draws the primitives at once or passes them to the glow or
 * transparent lists, and empties the collection either way. The shader belongs to the derived
 * class and is reached through GetShader, which may return null. Derived classes resolve their own
 * references before calling InstanciateReferences here, as it may run their UpdateShader.
 */
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/TextureDx.h"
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

void InitMaterialAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_materialAbcDescriptor(VYN_STRING(""), MATERIAL_ABC::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(MATERIAL_ABC)),
                                                                &InitMaterialAbcClass, VYN_STRING(""),
                                                                KCOM::GetCommunicatorContainerDescriptor());

// The property callbacks receive a pointer to an object reference, not to the material itself. An
// object of another class gives null through the cast.
MATERIAL_ABC* MaterialFromReference(void* self) {
  if (self == nullptr) return nullptr;
  return dynamic_cast<MATERIAL_ABC*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
}

// If the object is no material the result is left unwritten, and the return value is 0 in that
// case too.
int32_t GetDoubleSidedProperty(void* self, void* result, void*) {
  if (const MATERIAL_ABC* material = MaterialFromReference(self))
    KSERV::StoreBoolResult(result, material->IsDoubleSided());
  return 0;
}

int32_t SetDoubleSidedProperty(void* self, void*, void* value) {
  MATERIAL_ABC* material = MaterialFromReference(self);
  if (material != nullptr && value != nullptr) material->SetDoubleSided(KSERV::ARGUMENT_READER(value).Bool());
  return 0;
}

void InitMaterialAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The property and script methods 16 and 17 reach the same double-sided setting by two routes.
  KSERV::AddScriptProperty(descriptor, "_bDoubleSided", GetBoolType(), &GetDoubleSidedProperty,
                           &SetDoubleSidedProperty);
  KSERV::AddScriptMethod(descriptor, 16, &KCOM::CLASS_REGISTRATION::Method<MATERIAL_ABC, 16>);
  KSERV::AddScriptMethod(descriptor, 17, &KCOM::CLASS_REGISTRATION::Method<MATERIAL_ABC, 17>);
}

// Shared by all materials, so a file full of foreign references gives one warning per run instead
// of one for each.
bool s_foreignReferenceLogged = false;

}  // namespace

MATERIAL_ABC::MATERIAL_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

MATERIAL_ABC::~MATERIAL_ABC() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MATERIAL_ABC::GetDescriptor() { return &s_materialAbcDescriptor; }

void MATERIAL_ABC::InstanciateReferences(int32_t platform) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(platform);
  // The glow flag of the material and the write-alpha bit of its shader must agree, and this
  // brings the shader back in line after loading.
  if (KCORE::SHADER_ABC* shader = GetShader())
    shader->SetFlags(IsGlow() ? (shader->GetFlags() | KCORE::SHADER_ABC::FLAG_WRITE_ALPHA)
                              : (shader->GetFlags() & ~KCORE::SHADER_ABC::FLAG_WRITE_ALPHA));
  COM_HANDLE* handle = GetHandle();
  // Only the handle's current instance, or a material without a handle, updates its shader;
  // another instance under the same handle leaves its own alone. Textures are prepared for
  // platform 1 only.
  if (handle == nullptr || handle->GetInstance() == this) UpdateShader(platform == 1);
}

void MATERIAL_ABC::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->GetInstance() == this) {
    // The copy's shader must stop pointing at this instance's textures.
    if (auto* copy = dynamic_cast<MATERIAL_ABC*>(handle->GetFirstCopy())) copy->UpdateShader(false);
  }
  COMMUNICATOR_CONTAINER::ReleaseReferences();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<PRIMITIVE>().swap(m_primitives);
}

// Two flags are set together: SubmitPrimitives reads the material's, while drawing uses the
// shader's. Setting one alone would let them drift apart.
void MATERIAL_ABC::SetGlow(bool on) {
  SetMaterialFlag(FLAG_GLOW, on);
  SetShaderBit(KCORE::SHADER_ABC::FLAG_WRITE_ALPHA, on);
}

// Does nothing without a shader, so ReadCommonBlock can call it for every bool and still advance
// through the stream.
void MATERIAL_ABC::SetShaderBit(uint32_t bit, bool on) {
  KCORE::SHADER_ABC* shader = GetShader();
  if (shader == nullptr) return;
  shader->SetFlags(on ? (shader->GetFlags() | bit) : (shader->GetFlags() & ~bit));
}

bool MATERIAL_ABC::GetShaderBit(uint32_t bit) const {
  const KCORE::SHADER_ABC* shader = GetShaderConst();
  return shader != nullptr && (shader->GetFlags() & bit) != 0;
}

void MATERIAL_ABC::SetShaderParameter(float value) {
  if (KCORE::SHADER_ABC* shader = GetShader()) shader->SetFogIntensity(value);
}

// Picks one of three ways for the whole collection: the glow list, the transparent lists, or
// drawing now. The order of the tests matters: a glowing, blended material goes to the glow list
// if the viewport shows glow and is otherwise treated as a blended one.
void MATERIAL_ABC::SubmitPrimitives(DISPLAY_PARAMETERS& parameters) {
  KCORE::SHADER_ABC* shader = GetShader();
  const bool alphaTested = IsAlphaTested();
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  const uint32_t viewportFlags = display != nullptr ? display->GetCurrentViewportFlags() : 0;

  // Both the material and the viewport must ask for glow; without the viewport's bit the material
  // is handled as if it did not glow.
  if ((m_flags & FLAG_GLOW) != 0 && (viewportFlags & VIEWPORT_GLOW) != 0) {
    const bool writeAlpha = GetShaderBit(KCORE::SHADER_ABC::FLAG_CONSTRUCTED);
    if (parameters.lists != nullptr)
      for (const PRIMITIVE& p : m_primitives) parameters.lists->AddGlowObject({p.node, p.index, writeAlpha});
    m_primitives.clear();
    return;
  }

  // Alpha-tested materials and those with their own alpha reference are drawn now even when
  // blended, since the test rejects pixels one by one and they need no place in the transparent
  // lists.
  if (!alphaTested && (m_flags & FLAG_BLENDED) != 0 && (m_flags & FLAG_OWN_ALPHA_REFERENCE) == 0) {
    if (parameters.lists != nullptr) {
      for (const PRIMITIVE& p : m_primitives) {
        if ((m_flags & FLAG_DEPTH_SORTED) != 0) {
          ENTITY_ABC* entity = p.node != nullptr ? p.node->GetEntity() : nullptr;
          // The distance is asked per primitive, as parts of one entity can lie at different
          // depths. A primitive without a node or entity gets depth 0.
          const float depth = entity != nullptr ? entity->GetCameraDistance(p.index, p.node) : 0.0f;
          parameters.lists->AddSortedTransparent({depth, p.node, p.index});
        } else {
          parameters.lists->AddUnsortedTransparent({0.0f, p.node, p.index});
        }
      }
    }
    m_primitives.clear();
    return;
  }

  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context != nullptr) {
    if ((m_flags & FLAG_OWN_ALPHA_REFERENCE) != 0 || alphaTested) {
      context->GetStateCache().SetAlphaTestEnable(true);
      context->SetAlphaFunc(ALPHA_GREATER_EQUAL);
      // The material's own reference comes first. With a reference of 128, pixels of alpha 128 and
      // above are kept; without one the value is 255, and only fully opaque pixels pass.
      context->SetAlphaRef((m_flags & FLAG_OWN_ALPHA_REFERENCE) != 0 ? m_alphaReference : 255);
    } else {
      // Set explicitly, so the draw does not depend on what an earlier one left in the state
      // cache.
      context->GetStateCache().SetAlphaTestEnable(false);
    }
    // Counts one change and applies the shader only when it differs.
    context->SetShader(shader);
    context->SetVertexBlend(3, false);
  }
  // The side setting and, in the loop, the current node are written to the shared parameters
  // before each DrawPrimitive, so they describe the primitive being drawn.
  parameters.doubleSided = GetShaderBit(KCORE::SHADER_ABC::FLAG_TWO_SIDED);
  for (const PRIMITIVE& p : m_primitives) {
    parameters.currentNode = p.node;
    ENTITY_ABC* entity = p.node != nullptr ? p.node->GetEntity() : nullptr;
    if (entity != nullptr) entity->DrawPrimitive(*p.node, p.index);
  }
  if (context != nullptr) {
    // Leaves the test off and the reference at 0, so that whatever is drawn next is not cut by
    // this material's alpha.
    context->GetStateCache().SetAlphaTestEnable(false);
    context->SetAlphaRef(0);
  }
  // Empties the list but keeps its memory for the next collection; ReleaseReferences is where it
  // is freed.
  m_primitives.clear();
}

// ---------------------------------------------------------------- common block

uint32_t MATERIAL_ABC::GetCommonBlockSize(COMMON_LAYOUT layout) {
  // Sizes in bytes, indexed by layout, and they must match the reads in ReadCommonBlock. LAYOUT_A
  // is a 4-byte word and two bools, 6 in all; LAYOUT_C has a bool in place of the word and one
  // more for glow, so 4; LAYOUT_D adds a bool and a float to that, giving 9.
  static constexpr uint32_t sizes[] = {6, 7, 4, 9, 10, 12, 14};
  return layout >= LAYOUT_A && layout <= LAYOUT_G ? sizes[layout] : 0;
}

uint32_t MATERIAL_ABC::BytesLeft(KCORE::IO_STREAM& stream) {
  const int32_t left = stream.GetSize() - stream.GetPos();
  // A position beyond the end counts as nothing left; cast directly, the negative difference would
  // become a huge size and pass every length test.
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Later layouts extend earlier ones, so each test below adds the fields that came with that
// layout. The reads follow the stored order and cannot be rearranged. The size is checked before
// the first one, so a refused block changes no setting.
bool MATERIAL_ABC::ReadCommonBlock(KCORE::IO_STREAM& stream, COMMON_LAYOUT layout) {
  if (BytesLeft(stream) < GetCommonBlockSize(layout)) {
    LogWarning("Material: the common block is cut short (%u bytes left); the chunk is refused", BytesLeft(stream));
    return false;
  }
  bool value = false;
  const auto shaderBool = [&](uint32_t bit) {
    stream.GetBool(value);
    SetShaderBit(bit, value);
  };
  // The first two layouts start with a word that is read only to step over it; from LAYOUT_C on,
  // the depth-sorting bool stands there.
  if (layout <= LAYOUT_B) {
    uint32_t ignored = 0;
    stream.GetUInt(ignored);
  } else {
    stream.GetBool(value);
    SetDepthSorted(value);
  }
  shaderBool(KCORE::SHADER_ABC::FLAG_TWO_SIDED);
  shaderBool(KCORE::SHADER_ABC::FLAG_SHADOWING);
  if (layout >= LAYOUT_B) {
    stream.GetBool(value);
    SetGlow(value);
  }
  if (layout >= LAYOUT_D) {
    shaderBool(KCORE::SHADER_ABC::FLAG_KEEP_FOG);
    float parameter = 1.0f;
    stream.GetFloat(parameter);
    SetShaderParameter(parameter);
  }
  if (layout >= LAYOUT_E) shaderBool(KCORE::SHADER_ABC::FLAG_CONSTRUCTED);
  if (layout >= LAYOUT_F) {
    shaderBool(KCORE::SHADER_ABC::FLAG_BUMP_ENVIRONMENT);
    shaderBool(KCORE::SHADER_ABC::FLAG_BUMP_ROTATES);
  }
  // The reference byte is stored whether or not the bool before it is on, so it is read in both
  // cases to leave the stream at the end of the block.
  if (layout >= LAYOUT_G) {
    stream.GetBool(value);
    SetOwnAlphaReference(value);
    uint8_t reference = 0;
    stream.GetUChar(reference);
    m_alphaReference = reference;
  }
  return true;
}

// ---------------------------------------------------------------- textures

bool MATERIAL_ABC::KeepTextureReference(COM_INSTANCE& reference) {
  if (reference.IsNull()) return false;
  COM_HANDLE* handle = reference.GetHandle();
  KCOM::CLASS_DESCRIPTOR* descriptor = handle != nullptr ? handle->GetClassDescriptor() : nullptr;
  // With a descriptor, classes derived from the texture class are accepted too; without one, only
  // the exact class number counts.
  const bool texture = descriptor != nullptr ? descriptor->IsKindOf(KSERV::TEXTURE_NEW::CLASS_ID)
                                             : (handle != nullptr && handle->GetClassId() == KSERV::TEXTURE_NEW::CLASS_ID);
  if (texture) return true;
  if (!s_foreignReferenceLogged) {
    s_foreignReferenceLogged = true;
    LogWarning("Material: a texture reference names an object of class %d; it is ignored",
               handle != nullptr ? handle->GetClassId() : -1);
  }
  reference.Clear();
  return false;
}

bool MATERIAL_ABC::ReadTextureArgument(KSERV::ARGUMENT_READER& reader, COM_INSTANCE& texture) {
  bool refused = false;
  // The separate flag tells a wrong object from an empty argument, which the resulting reference
  // alone could not show.
  texture = reader.ObjectOfClass(KSERV::TEXTURE_NEW::CLASS_ID, &refused);
  return !refused;
}

void MATERIAL_ABC::ReadTextureReference(KCORE::IO_STREAM& stream, COM_INSTANCE& reference) {
  ReadComInstance(stream, reference);
  KeepTextureReference(reference);
}

// Follows the reference to its texture object and on to the device texture, giving null if a step
// is missing. Without prepare it only looks the texture up, so it is cheap enough to ask before
// each draw.
KCORE::TEXTURE_DX* MATERIAL_ABC::TextureOf(const COM_INSTANCE& reference, bool prepare, bool reducible) {
  if (reference.IsNull()) return nullptr;
  auto* texture = KCOM::OfClass<KSERV::TEXTURE_NEW>(reference.GetCommunicator(0));
  KCORE::TEXTURE_DX* device = texture != nullptr ? texture->GetMainTexture() : nullptr;
  if (device == nullptr || !prepare) return device;
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  // The reduced upload needs all of these at once: the caller allows it, the texture is marked for
  // it, a display exists with a texture quality other than 0, and HD textures are off. Otherwise
  // the texture is uploaded in full.
  if (reducible && (device->GetFlags() & KCORE::TEXTURE_FLAG_REDUCIBLE) != 0 && display != nullptr &&
      display->GetTextureQuality() != 0 && !DISPLAY_DEVICE::Get().AreHdTexturesOn())
    device->UploadReduced(1);
  else
    device->Upload(255);
  return device;
}

// With no display manager the second and third maps count as on, while IsDetailOn answers false.
bool MATERIAL_ABC::IsSecondMapOn() {
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  return display == nullptr || display->GetDetailMap();
}

bool MATERIAL_ABC::IsThirdMapOn() {
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  return display == nullptr || display->GetBumpEnvironmentMap();
}

bool MATERIAL_ABC::IsDetailOn() {
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  return display != nullptr && display->GetLightingQuality() != 0;
}

uint32_t MATERIAL_ABC::PackColor(const COLOR_FLOAT& colour) { return COLOR().SetFromColorFloat(colour).value; }

COLOR_FLOAT MATERIAL_ABC::WithAlphaByte(const COLOR_FLOAT& colour, float alpha) {
  // The limits keep the value within one byte for the shift below. A NaN fails both comparisons
  // and becomes 0.
  const float clamped = alpha > 255.0f ? 255.0f : (alpha > 0.0f ? alpha : 0.0f);
  COLOR packed(PackColor(colour));
  packed.value = (packed.value & 0x00FFFFFFu) | (static_cast<uint32_t>(clamped) << 24);
  return ColorFromBytes(packed);
}


COLOR_FLOAT MATERIAL_ABC::ColorFromBytes(COLOR c) {
  // One over 255, which maps byte 0 to 0 and byte 255 to 1 within float precision.
  constexpr float kByte = 0.003921569f;
  return COLOR_FLOAT(c.GetA() * kByte, c.GetR() * kByte, c.GetG() * kByte, c.GetB() * kByte);
}

bool MATERIAL_ABC::HasOneBitAlpha(const COM_INSTANCE& reference) {
  // An object not yet instantiated answers false, so its material is not treated as alpha-tested
  // until the texture is there.
  if (reference.IsNull() || reference.GetHandle() == nullptr || reference.GetHandle()->GetInstance() == nullptr)
    return false;
  // Looks the texture up without uploading it, as this is only a question about its format.
  const KCORE::TEXTURE_DX* device = TextureOf(reference, false);
  return device != nullptr && device->HasOneBitAlpha();
}

// ---------------------------------------------------------------- script

void MATERIAL_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: SetDoubleSided(reader.Bool()); return;
    case 17: KSERV::StoreBoolResult(result, IsDoubleSided()); return;
    // An unknown number is ignored and the result stays unwritten.
    default: return;
  }
}

// ---------------------------------------------------------------- image

void MATERIAL_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<MATERIAL_ABC>;
  // Derived layouts start from this one. The collected primitives have no field, as they last only
  // until the next submit.
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(F::Value<&MATERIAL_ABC::m_flags>(IMAGE_FLAGS_OFFSET));
  layout.AddField(F::Value<&MATERIAL_ABC::m_alphaReference>(IMAGE_ALPHA_REFERENCE_OFFSET));
}

}  // namespace VYN::M3D

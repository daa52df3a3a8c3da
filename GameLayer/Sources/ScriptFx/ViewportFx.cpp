/*
 * Runs a timed colour fade on a quad laid over a script viewport and registers the effect class
 * with the engine. Script calls enter through small per-method functions that end in one switch
 * and change plain fields; chunk readers and the stored image fill the same fields. Start chooses
 * the quad, puts it on the viewport and stores the duration. Update then adds the game time step
 * and recolours the quad, until the duration is reached and it calls Stop. Stop needs the viewport
 * and quad that Start used in order to undo its work. Loaded references must pass through
 * InstanciateReferences before Start.
 */
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::SINT {

namespace {

// The index is the blend mode, so the order must follow BLEND_ALPHA (0) to BLEND_REV_SUBTRACT (3).
// BlendModeName and BlendModeFromName both use a literal bound of 4 that has to grow with this
// table.
constexpr const char* kViewportFxBlendNames[] = {"AlphaBlend", "Additive", "Subtract", "RevSubtract"};

// Method number, argument letters, then '-'. The letters must agree with what ViewportFxMethod
// reads: i goes with Int, r with Handle, b with Bool. Numbers 16 to 18 have no case in that switch
// and are not added by InitViewportFxClass.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE VIEWPORT_FX_METHODS[] = {
    {16, "", '-'},  {17, "", '-'},  {18, "i", '-'}, {19, "r", '-'}, {20, "i", '-'}, {21, "i", '-'},
    {22, "i", '-'}, {23, "i", '-'}, {24, "i", '-'}, {25, "r", '-'}, {26, "b", '-'}, {27, "b", '-'},
};

// Declared early because the descriptor below takes its address, while its body needs the
// functions defined further down.
void InitViewportFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the native C++ object; the stored image has its own fixed size,
// IMAGE_SIZE.
KCOM::COMMUNICATOR_DESCRIPTOR s_viewportFxDescriptor(VYN_STRING(""), VIEWPORT_FX::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(VIEWPORT_FX)), &InitViewportFxClass,
                                                     VYN_STRING(""), SCRIPT_FX_ABC::GetClassDescriptor());

// The last field is the byte at offset 65, so the content ends at 66 and is padded to the 68 bytes
// given here.
const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportFxImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FX::CLASS_ID,
                                                       VIEWPORT_FX::IMAGE_SIZE, "VIEWPORT_FX",
                                                       &VIEWPORT_FX::BuildImageLayout);

// Builds the effect in storage the caller supplies; the arguments pointer is the object's handle.
int32_t ConstructViewportFx(void* self, void*, void* arguments) {
  new (self) VIEWPORT_FX(&s_viewportFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only and does not free the storage, matching the placement new above. The
// pointer is taken as a COMMUNICATOR first and then cast down to the effect.
int32_t DestructViewportFx(void* self, void*, void*) {
  static_cast<VIEWPORT_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT_FX();
  return 0;
}

// Here self is the address of a COM_INSTANCE, not of the effect itself as in the construct and
// destruct functions. Null results make ViewportFxMethod do nothing.
VIEWPORT_FX* ViewportFxOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return VIEWPORT_FX::From(reference);
}

// The reference argument of method 19 or 25 when it names an object of the
// class (or none: a null reference); false, warned, for another class.
bool ViewportFxReferenceArgument(KSERV::ARGUMENT_READER& in, int32_t classId, int32_t method, int32_t effectId,
                                 COM_INSTANCE& out) {
  COM_HANDLE* handle = in.Handle();
  // An address that is not a handle's counts as no object too. The answer is still true, so the
  // setter runs with an empty reference and clears the field instead of keeping the old one.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) {
    out = COM_INSTANCE();
    return true;
  }
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
  // An object without a class descriptor is refused as well and is logged as class 0.
  if (descriptor == nullptr || !descriptor->IsKindOf(classId)) {
    LogWarning("VIEWPORT_FX %d, method %d : the object (class %d) is not of class %d; nothing changes", effectId,
               method, descriptor != nullptr ? descriptor->GetClassId() : 0, classId);
    return false;
  }
  out = COM_INSTANCE(handle);
  return true;
}

// Common body of the script methods. Each case reads one argument, and the result is 0 whether or
// not anything changed.
int32_t ViewportFxMethod(void* self, int32_t number, void* arguments) {
  VIEWPORT_FX* effect = ViewportFxOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  const COM_HANDLE* own = effect->GetHandle();
  // The id serves only the warnings; it is 0 when the effect has no handle.
  const int32_t effectId = own != nullptr ? own->GetObjectId() : 0;
  COM_INSTANCE reference;
  switch (number) {
    case VIEWPORT_FX::METHOD_SET_VIEWPORT:
      if (ViewportFxReferenceArgument(in, SCRIPT_VIEWPORT::CLASS_ID, number, effectId, reference))
        effect->SetViewport(reference);
      break;
    case VIEWPORT_FX::METHOD_SET_FADE_OUT_TIME:
      effect->SetFadeOutTime(in.Int());
      break;
    case VIEWPORT_FX::METHOD_SET_FADE_IN_TIME:
      effect->SetFadeInTime(in.Int());
      break;
    case VIEWPORT_FX::METHOD_SET_COLOR:
      // The colour word arrives as a signed integer, so opaque black, 0xFF000000, comes in as
      // -16777216; the cast to unsigned restores the same bits.
      effect->SetColor(COLOR(static_cast<uint32_t>(in.Int())));
      break;
    case VIEWPORT_FX::METHOD_SET_BLEND_MODE:
      // The mode is stored without a range check. ComputeColor's default case takes the values it
      // has no ramp for.
      effect->SetBlendMode(in.Int());
      break;
    case VIEWPORT_FX::METHOD_SET_HOLD_TIME:
      effect->SetHoldTime(in.Int());
      break;
    case VIEWPORT_FX::METHOD_SET_TEXTURE:
      if (ViewportFxReferenceArgument(in, KSERV::TEXTURE_NEW::CLASS_ID, number, effectId, reference))
        effect->SetTexture(reference);
      break;
    case VIEWPORT_FX::METHOD_SET_SHARED:
      effect->SetShared(in.Bool());
      break;
    case VIEWPORT_FX::METHOD_SET_HIDE_AT_END:
      effect->SetHideAtEnd(in.Bool());
      break;
    default:
      break;
  }
  return 0;
}

// The registered function receives no method number, so the number is fixed at compile time,
// giving one function per method.
template <int32_t Number>
int32_t ViewportFxMethodOf(void* self, void*, void* arguments) {
  return ViewportFxMethod(self, Number, arguments);
}

// A new script method needs an entry here, a case in ViewportFxMethod and a row in
// VIEWPORT_FX_METHODS. The chunk versions have separate readers because the reader callback is not
// told the version.
void InitViewportFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewportFx, &DestructViewportFx);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_VIEWPORT,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_VIEWPORT>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_FADE_OUT_TIME,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_FADE_OUT_TIME>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_FADE_IN_TIME,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_FADE_IN_TIME>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_COLOR, &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_COLOR>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_BLEND_MODE,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_BLEND_MODE>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_HOLD_TIME,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_HOLD_TIME>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_TEXTURE,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_TEXTURE>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_SHARED,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_SHARED>);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_FX::METHOD_SET_HIDE_AT_END,
                         &ViewportFxMethodOf<VIEWPORT_FX::METHOD_SET_HIDE_AT_END>);
  descriptor->AddChunkReader("VP_FX", 1, &VIEWPORT_FX::ReadChunkV1);
  descriptor->AddChunkReader("VP_FX", 2, &VIEWPORT_FX::ReadChunkV2);
  descriptor->AddChunkReader("VP_FX", 3, &VIEWPORT_FX::ReadChunkV3);
}

// A computed channel truncated toward zero into a byte.
uint8_t ViewportFxByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  // The cap comes before the cast because converting a float beyond the byte range is undefined.
  // Fractions are dropped: 127.5 gives 127.
  return static_cast<uint8_t>(std::min(value, 255.0f));
}

}  // namespace

// The quad is made at construction, so an effect created by script can start without passing
// through InstanciateReferences.
VIEWPORT_FX::VIEWPORT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_FX_ABC(descriptor, handle) {
  PrepareFadeElement();
}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_FX::GetClassDescriptor() { return &s_viewportFxDescriptor; }

VIEWPORT_FX* VIEWPORT_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<VIEWPORT_FX>(handle->GetCommunicator(0));
}

// Replaces m_fadeElement with a fresh quad and its own material, so this effect can recolour it
// without touching another's. If the new reference does not resolve to a quad it stays stored, and
// Start and SetElementColor skip it by their own checks.
void VIEWPORT_FX::PrepareFadeElement() {
  COM_INSTANCE quadReference(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
  COM_INSTANCE materialReference(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()->CreateInstance());
  m_fadeElement = quadReference;
  auto* quad = M3D::IHM_ELEMENT_QUAD::From(quadReference);
  if (quad == nullptr) return;
  // The corners go row by row, not round the edge; both axes run from 0 to 100 to cover the whole
  // viewport.
  static const float kCorners[4][2] = {{0.0f, 0.0f}, {100.0f, 0.0f}, {0.0f, 100.0f}, {100.0f, 100.0f}};
  quad->SetPoints(kCorners);
  quad->SetMaterial(materialReference);
  // The value 1 set below is what Start works out for BLEND_ALPHA, 0 + 1; Start sets it again from
  // the mode then in force.
  if (auto* material = KCOM::OfClass<M3D::COLOR_PER_VERTEX_MATERIAL>(materialReference.GetCommunicator(0))) {
    // The blend value 1; the transparency flag follows it.
    material->SetBlendMode(1);
  }
}

void VIEWPORT_FX::InstanciateReferences(int32_t) {
  m_viewport.InstanciateFromPackedID();
  m_texture.InstanciateFromPackedID();
  m_fadeElement.InstanciateFromPackedID();
  // A loaded effect never drives a quad it finds in the data: the one it
  // was saved with may belong to the viewport by now.
  PrepareFadeElement();
}

// Nothing is taken off the viewport here. Stop does that and needs both the viewport and the quad,
// so a running effect must be stopped before its references are released.
void VIEWPORT_FX::ReleaseReferences() {
  m_fadeElement.Clear();
  m_viewport.Clear();
  m_texture.Clear();
}

void VIEWPORT_FX::CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) {
  // Only the texture is reported as a child; the viewport and the quad are not.
  if (container == nullptr || m_texture.IsNull() || !m_texture.IsDatabankObject()) return;
  container->AddChild(m_texture.GetHandle(), true);
}

int32_t VIEWPORT_FX::GetDuration() const {
  // The first operand is widened, so both additions are done in 64 bits and cannot overflow; only
  // the narrowing back can lose bits. The default times give 1000 + 1000 + 1000 = 3000.
  const int32_t duration = static_cast<int32_t>(static_cast<int64_t>(m_fadeOutTime) + m_fadeInTime + m_holdTime);
  // Although const, the method writes m_duration, which Update compares against. A call during a
  // run therefore replaces a duration set in another way.
  const_cast<VIEWPORT_FX*>(this)->m_duration = duration;
  return duration;
}

void VIEWPORT_FX::SetElementColor(COLOR color) {
  auto* quad = M3D::IHM_ELEMENT_QUAD::From(m_fadeElement);
  if (quad == nullptr) return;
  const COLOR colours[4] = {color, color, color, color};
  quad->SetVertexColors(colours);
}

const char* VIEWPORT_FX::BlendModeName(int32_t mode) {
  return mode >= 0 && mode < 4 ? kViewportFxBlendNames[mode] : "unknown";
}

int32_t VIEWPORT_FX::BlendModeFromName(const char* name) {
  if (name == nullptr) return BLEND_NONE;
  for (int32_t mode = 0; mode < 4; ++mode)
    if (std::strcmp(name, kViewportFxBlendNames[mode]) == 0) return mode;
  return BLEND_NONE;
}

// ---------------------------------------------------------------- run

void VIEWPORT_FX::Start() {
  // The viewport may be null: the steps that place the quad are then skipped, but the effect still
  // starts and runs its time.
  SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport);
  if (m_shared) {
    // 1.1 One shared quad cannot both come and go in one effect.
    if (m_fadeOutTime != 0 && m_fadeInTime != 0) {
      LogWarning(
          "VIEWPORT_FX %d : a shared fade has both a fade-in (%d ms) and a fade-out (%d ms); it does not "
          "start",
          LogId(), m_fadeInTime, m_fadeOutTime);
      // Marked stopped, so that whoever waits for its end (a movie's action)
      // is not left waiting.
      SetStopped(true);
      return;
    }
    if (viewport != nullptr) {
      // Both tests are needed: a shown but empty item would leave this effect with no quad. Taking
      // over the shown quad drops the private one; otherwise the private quad becomes the
      // viewport's item, ready for the next shared fade.
      if (viewport->IsEffectItemShown() && !viewport->GetEffectItem().IsNull()) {
        // 1.2 Drive the quad already on screen.
        m_fadeElement = viewport->GetEffectItem();
      } else {
        // 1.3
        viewport->SetEffectItem(m_fadeElement);
        viewport->ShowEffectItem();
      }
    }
    // This overwrites the stored mode, so it still holds if the effect is later started unshared.
    m_blendMode = BLEND_ALPHA;
  } else {
    if (viewport != nullptr) viewport->AddDisplayItem(m_fadeElement);
    // Stop takes a private quad off whatever the flag says. Setting it here replaces the value a
    // script or chunk gave.
    m_hideAtEnd = true;
  }
  SCRIPT_FX_ABC::Start();
  // 4.
  if (auto* quad = M3D::IHM_ELEMENT_QUAD::From(m_fadeElement)) {
    // The material is reached through the quad because the quad may be the viewport's, still
    // carrying the blending and texture of an earlier effect; both are set anew here.
    if (auto* material = KCOM::OfClass<M3D::COLOR_PER_VERTEX_MATERIAL>(quad->GetMaterialSlot().GetCommunicator(0))) {
      // The addition is unsigned so that the largest int32 cannot overflow. Mode -1 gives 0 and
      // mode 3 gives 4.
      material->SetBlendMode(static_cast<int32_t>(static_cast<uint32_t>(m_blendMode) + 1u));
      material->SetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST, m_texture);
      material->Refresh();
    }
  }
  // 5.
  m_elapsed = 0.0f;
  // Called for its side effect: it stores the duration from the times as they are now, and the
  // returned value is not needed.
  GetDuration();
}

// Works from the fields alone and changes nothing. With 1000 ms per phase and alpha 200 in
// AlphaBlend, 500 ms gives 200 * 500 / 1000 = 100, 1500 ms gives 200, and 2500 ms gives a factor
// of 0.5 and again 100.
COLOR VIEWPORT_FX::ComputeColor(float elapsed) const {
  const float e = elapsed;
  const float fadeIn = static_cast<float>(m_fadeInTime);
  const float hold = static_cast<float>(m_holdTime);
  const float fadeOut = static_cast<float>(m_fadeOutTime);
  enum PHASE { FADE_IN, HOLD, FADE_OUT } phase = HOLD;
  // With a fade-in time of 0, no elapsed time of 0 or more lands in FADE_IN, so the divisions by
  // fadeIn below are not reached.
  if (e < fadeIn)
    phase = FADE_IN;
  else if (e >= fadeIn + hold)
    phase = FADE_OUT;
  // The fade-out factor, kept at 0 once the fade-out is over (a duration
  // lengthened past the phases) and within [0, 1] whatever the times.
  float f = 1.0f;
  // A fade-out time of 0 leaves the factor at 1 and avoids the division. At 3500 ms with 1000 ms
  // phases the raw value is 1 - 1.5 = -0.5, which is clamped to 0.
  if (phase == FADE_OUT && m_fadeOutTime != 0) f = std::clamp(1.0f - (e - fadeIn - hold) / fadeOut, 0.0f, 1.0f);
  const uint8_t a = m_color.GetA();
  const uint8_t r = m_color.GetR();
  const uint8_t g = m_color.GetG();
  const uint8_t b = m_color.GetB();
  switch (m_blendMode) {
    case BLEND_ALPHA: {
      const float alpha = static_cast<float>(a);
      if (phase == FADE_IN) return COLOR(ViewportFxByte(alpha * e / fadeIn), r, g, b);
      // Without a fade-out the full colour stays even after the hold has passed.
      if (phase == HOLD || m_fadeOutTime == 0) return m_color;
      return COLOR(ViewportFxByte(alpha * f), r, g, b);
    }
    case BLEND_ADDITIVE: {
      // The colour's alpha is passed on unchanged and only the halved channels ramp: 200 shows as
      // 50 halfway through the fade-in and 100 during the hold.
      auto channel = [&](uint8_t c) {
        const float half = static_cast<float>(c) * 0.5f;
        if (phase == FADE_IN) return ViewportFxByte(e * half / fadeIn);
        if (phase == HOLD) return ViewportFxByte(half);
        return ViewportFxByte(f * half);
      };
      return COLOR(a, channel(r), channel(g), channel(b));
    }
    case BLEND_REV_SUBTRACT: {
      // Same ramp as the additive case but on the whole channel, so the hold can return the byte
      // as it is.
      auto channel = [&](uint8_t c) {
        const float whole = static_cast<float>(c);
        if (phase == FADE_IN) return ViewportFxByte(whole * e / fadeIn);
        if (phase == HOLD) return c;
        return ViewportFxByte(whole * f);
      };
      return COLOR(a, channel(r), channel(g), channel(b));
    }
    default:
      return m_color;
  }
}

void VIEWPORT_FX::Update() {
  // 1. and 2.
  m_elapsed += GetGameTimeStepMs();
  // The test includes equality, and the stopping update sets no colour. With 3000 ms and steps of
  // 16 ms, update 187 (2992 ms) still colours the quad and update 188 (3008 ms) stops. A duration
  // of 0 stops at the first update, before a colour is set.
  if (static_cast<float>(m_duration) <= m_elapsed) {
    Stop();
    return;
  }
  // 3. to 5.
  SetElementColor(ComputeColor(m_elapsed));
}

void VIEWPORT_FX::Stop() {
  // Uses the viewport and quad as they stand now, so both must still be the ones Start worked
  // with.
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport)) {
    if (!m_shared) {
      viewport->RemoveDisplayItem(m_fadeElement);
    } else if (m_fadeOutTime != 0) {
      // A shared fade-out hides the quad whatever m_hideAtEnd says. If the viewport holds another
      // effect item by now, that one is left alone and only this effect's quad is taken off the
      // display list.
      if (m_fadeElement == viewport->GetEffectItem())
        viewport->HideEffectItem();
      else
        viewport->RemoveDisplayItem(m_fadeElement);
    } else if (m_hideAtEnd) {
      // A shared fade without a fade-out reaches this only when asked to hide; otherwise the quad
      // stays on screen for a following fade to take over.
      viewport->HideEffectItem();
    }
  }
  // The base class is told in each case, with or without a viewport, so the effect counts as
  // ended.
  SCRIPT_FX_ABC::Stop();
}

// ---------------------------------------------------------------- data

void VIEWPORT_FX::ReadChunk(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  auto* self = static_cast<VIEWPORT_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Nine integers make 36 bytes; version 2 adds two flag bytes for 38, and version 3 a four-byte
  // blend mode for 42. The check comes before the first read, so a short chunk cannot leave the
  // effect half changed.
  const int64_t needed = 36 + (version >= 2 ? 2 : 0) + (version >= 3 ? 4 : 0);
  if (static_cast<int64_t>(stream->GetSize()) - stream->GetPos() < needed) {
    LogWarning("VIEWPORT_FX %d : \"VP_FX\" version %d chunk cut short; nothing changes", self->LogId(), version);
    return;
  }
  // The locals start from the current values, so what an older version does not hold stays as it
  // was. Version 3 puts the mode ahead of the other values, so it must be read first.
  int32_t blendMode = self->m_blendMode;
  if (version >= 3) stream->GetInt(blendMode);
  // In stream order: fade-out, fade-in, hold, the colour's alpha, red, green and blue, then the
  // texture's class id and object id.
  int32_t values[9] = {};
  for (int32_t& value : values) stream->GetInt(value);
  bool shared = self->m_shared;
  bool hideAtEnd = self->m_hideAtEnd;
  if (version >= 2) {
    char byte = 0;
    stream->GetChar(byte);
    shared = byte != 0;
    stream->GetChar(byte);
    hideAtEnd = byte != 0;
  }
  self->m_blendMode = blendMode;
  self->m_fadeOutTime = values[0];
  self->m_fadeInTime = values[1];
  self->m_holdTime = values[2];
  // Each colour part takes a full integer in the chunk and only its low byte is kept.
  self->m_color = COLOR(static_cast<uint8_t>(values[3]), static_cast<uint8_t>(values[4]),
                        static_cast<uint8_t>(values[5]), static_cast<uint8_t>(values[6]));
  const int32_t textureClass = values[7];
  const int32_t textureObject = values[8];
  // If either id is 0 the chunk names no texture, and the current one is kept, not cleared.
  if (textureClass != 0 && textureObject != 0) {
    const KCOM::CLASS_DESCRIPTOR* descriptor = FindClassDescriptor(textureClass);
    if (descriptor == nullptr || !descriptor->IsKindOf(KSERV::TEXTURE_NEW::CLASS_ID)) {
      LogWarning("VIEWPORT_FX %d : \"VP_FX\" names a texture of class %d, which is no texture; the texture stays",
                 self->LogId(), textureClass);
    } else {
      COM_INSTANCE texture;
      texture.SetFromID(textureClass, textureObject);
      self->m_texture = texture;
    }
  }
  self->m_shared = shared;
  self->m_hideAtEnd = hideAtEnd;
}

void VIEWPORT_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) { ReadChunk(stream, instance, 1); }
void VIEWPORT_FX::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) { ReadChunk(stream, instance, 2); }
void VIEWPORT_FX::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) { ReadChunk(stream, instance, 3); }

// Each field has an explicit offset, so the image does not depend on the order or size of the C++
// members. The base class adds its own fields first. A new field needs a free offset and, past
// byte 67, a larger IMAGE_SIZE.
void VIEWPORT_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT_FX>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(ReferenceField<VIEWPORT_FX, &VIEWPORT_FX::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(ReferenceField<VIEWPORT_FX, &VIEWPORT_FX::m_texture>(TEXTURE_OFFSET));
  layout.AddField(ReferenceField<VIEWPORT_FX, &VIEWPORT_FX::m_fadeElement>(FADE_ELEMENT_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_FX::m_color>(COLOR_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_FX::m_fadeOutTime>(FADE_OUT_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_FX::m_fadeInTime>(FADE_IN_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_FX::m_holdTime>(HOLD_OFFSET));
  layout.AddField(FIELDS::Value<&VIEWPORT_FX::m_blendMode>(BLEND_MODE_OFFSET));
  layout.AddField(FIELDS::Bool<&VIEWPORT_FX::m_shared>(SHARED_OFFSET));
  layout.AddField(FIELDS::Bool<&VIEWPORT_FX::m_hideAtEnd>(HIDE_AT_END_OFFSET));
}

// Hands out the static table, which the caller must not free, and sets count to its 12 rows.
const KSERV::SCRIPT_METHOD_SIGNATURE* VIEWPORT_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(VIEWPORT_FX_METHODS) / sizeof(VIEWPORT_FX_METHODS[0]));
  return VIEWPORT_FX_METHODS;
}

}  // namespace VYN::SINT

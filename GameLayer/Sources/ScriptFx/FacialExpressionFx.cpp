/*
 * Drives one blend-shape channel of a character to a weight, holds it, and optionally brings it
 * back to 0. The chunk readers fill in the character, channel, weight and times, and SetTimes
 * derives the effect's duration from the times. Start sends the first target and Update at most
 * one more, the return to 0; the character does the blending in between, so this code only keeps
 * time. A negative hold or fade-out time means that no return is sent and the weight is left as it
 * is.
 */
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"

#include <cstdint>
#include <limits>
#include <new>

#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

constexpr KSERV::SCRIPT_METHOD_SIGNATURE FACIAL_EXPRESSION_METHODS[] = {
    {16, "", '-'},
    {17, "", '-'},
    {18, "i", '-'},
};

// Character ids, channel, weight.
constexpr int32_t kFacialCommonBytes = 16;
// Fade-in, hold, fade-out.
constexpr int32_t kFacialTimesBytes = 12;

// Declared ahead for the descriptor, which takes its address before the body can be written.
void InitFacialExpressionFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_facialExpressionFxDescriptor(VYN_STRING(""), FACIAL_EXPRESSION_FX::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(FACIAL_EXPRESSION_FX)),
                                                             &InitFacialExpressionFxClass, VYN_STRING(""),
                                                             SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_facialExpressionFxImage(KCORE::IMAGE_FAMILY_CLASS,
                                                               FACIAL_EXPRESSION_FX::CLASS_ID,
                                                               FACIAL_EXPRESSION_FX::IMAGE_SIZE,
                                                               "FACIAL_EXPRESSION_FX",
                                                               &FACIAL_EXPRESSION_FX::BuildImageLayout);

// Constructs in place in the caller's memory, with the object's own handle as the argument.
int32_t ConstructFacialExpressionFx(void* self, void*, void* arguments) {
  new (self) FACIAL_EXPRESSION_FX(&s_facialExpressionFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Ends the object's life without freeing its memory, which belongs to the caller.
int32_t DestructFacialExpressionFx(void* self, void*, void*) {
  static_cast<FACIAL_EXPRESSION_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FACIAL_EXPRESSION_FX();
  return 0;
}

// Both chunk versions share one name and are told apart by number, so data without times stays
// readable beside data with them.
void InitFacialExpressionFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFacialExpressionFx, &DestructFacialExpressionFx);
  descriptor->AddChunkReader("FACEX_FX", 1, &FACIAL_EXPRESSION_FX::ReadChunkV1);
  descriptor->AddChunkReader("FACEX_FX", 2, &FACIAL_EXPRESSION_FX::ReadChunkV2);
}

// A time in ms as the character's blend time (thirtieths of a second).
float FacialBlendFrames(int32_t ms) { return static_cast<float>(ms) * 30.0f / 1000.0f; }

}  // namespace

FACIAL_EXPRESSION_FX::FACIAL_EXPRESSION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* FACIAL_EXPRESSION_FX::GetClassDescriptor() { return &s_facialExpressionFxDescriptor; }

FACIAL_EXPRESSION_FX* FACIAL_EXPRESSION_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<FACIAL_EXPRESSION_FX>(handle->GetCommunicator(0));
}

// Null when no character is set or the referenced object is not one; callers then skip the blend
// but keep counting time.
CHARACTER* FACIAL_EXPRESSION_FX::Character() const {
  return m_character.IsNull() ? nullptr : CHARACTER::From(m_character);
}

void FACIAL_EXPRESSION_FX::ReleaseReferences() {
  m_character.Clear();
  // With the reference gone there is nothing left to drive, so the effect ends too.
  Stop();
}

// Keeps the duration in step with the three times: 200, 1000, 300 gives 1500, while 200, -1, 300
// gives 200, because without a return only the fade-in has to be waited for.
void FACIAL_EXPRESSION_FX::SetTimes(int32_t fadeIn, int32_t hold, int32_t fadeOut) {
  m_fadeIn = fadeIn;
  m_hold = hold;
  m_fadeOut = fadeOut;
  // Added up in 64 bits, since three large int32 values can exceed the range; the sum is then
  // capped at the int32 maximum.
  int64_t duration = fadeIn;
  if (hold >= 0 && fadeOut >= 0) duration += static_cast<int64_t>(hold) + fadeOut;
  if (duration > std::numeric_limits<int32_t>::max()) duration = std::numeric_limits<int32_t>::max();
  SetDuration(static_cast<int32_t>(duration));
}

// The fade-in time goes to the character in thirtieths of a second: 500 ms becomes 15. Without a
// character the effect still starts and runs its time.
void FACIAL_EXPRESSION_FX::Start() {
  SCRIPT_FX_ABC::Start();
  m_time = 0.0f;
  m_fadingOut = false;
  if (CHARACTER* character = Character())
    character->ScriptSetBlendShapeWeightForKey(m_channel, m_weight, FacialBlendFrames(m_fadeIn), 0);
}

void FACIAL_EXPRESSION_FX::Update() {
  m_time += GetGameTimeStepMs();
  // The strict test fires on the first update past fade-in plus hold, so with 200 and 1000 once
  // the time exceeds 1200; the 64-bit sum keeps large values from overflowing. m_fadingOut ensures
  // the return is sent once per start.
  if (!m_fadingOut && m_hold >= 0 && m_fadeOut >= 0 &&
      m_time > static_cast<float>(static_cast<int64_t>(m_fadeIn) + m_hold)) {
    m_fadingOut = true;
    if (CHARACTER* character = Character())
      character->ScriptSetBlendShapeWeightForKey(m_channel, 0.0f, FacialBlendFrames(m_fadeOut), 0);
  }
  // Comes after the fade-out test, so one long frame that jumps past both limits still sends the
  // return to 0 before stopping. A duration of 0 does not mean endless here: the first update with
  // a time above 0 stops the effect.
  if (static_cast<float>(GetDuration()) < m_time) Stop();
}

bool FACIAL_EXPRESSION_FX::ReadCommon(KCORE::IO_STREAM* stream, int32_t version, int32_t extraBytes) {
  // The whole chunk is measured before anything is read: 16 bytes for version 1, 16 + 12 = 28 for
  // version 2. A short chunk thus cannot leave the fields half replaced.
  if (stream->GetSize() - stream->GetPos() < kFacialCommonBytes + extraBytes) {
    LogWarning("FACIAL_EXPRESSION_FX %d : \"FACEX_FX\" chunk (version %d) cut short; nothing changes", LogId(),
               version);
    return false;
  }
  int32_t classId = 0, objectId = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  stream->GetInt(m_channel);
  stream->GetFloat(m_weight);
  m_character.Clear();
  // An id of 0 stands for no character. The result is still true, so the channel and weight just
  // read are kept and version 2 goes on to its times.
  if (classId == 0 || objectId == 0) return true;
  const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  // Classes derived from CHARACTER pass as well. An unknown or unrelated class leaves the
  // reference empty, yet reading goes on.
  if (descriptor == nullptr || !descriptor->IsKindOf(CHARACTER::CLASS_ID)) {
    LogWarning("FACIAL_EXPRESSION_FX %d : \"FACEX_FX\" chunk names a character of class %d, not of class %d; none "
               "is taken",
               LogId(), classId, CHARACTER::CLASS_ID);
    return true;
  }
  m_character.SetFromID(classId, objectId);
  return true;
}

void FACIAL_EXPRESSION_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<FACIAL_EXPRESSION_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  if (!self->ReadCommon(stream, 1, 0)) return;
  // Version 1 carries no times, so the duration the effect has at this moment serves as the
  // fade-in; it must therefore be set before this chunk is read. The two -1 values below switch
  // the return to 0 off.
  self->m_fadeIn = self->m_duration;
  self->m_hold = -1;
  self->m_fadeOut = -1;
}

void FACIAL_EXPRESSION_FX::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<FACIAL_EXPRESSION_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  if (!self->ReadCommon(stream, 2, kFacialTimesBytes)) return;
  // Read into locals because SetTimes needs all three together; it replaces whatever duration was
  // set before.
  int32_t fadeIn = 0, hold = 0, fadeOut = 0;
  stream->GetInt(fadeIn);
  stream->GetInt(hold);
  stream->GetInt(fadeOut);
  self->SetTimes(fadeIn, hold, fadeOut);
}

void FACIAL_EXPRESSION_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FACIAL_EXPRESSION_FX>;
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<FACIAL_EXPRESSION_FX, &FACIAL_EXPRESSION_FX::m_character>(
      CHARACTER_OFFSET));
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_channel>(CHANNEL_OFFSET));
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_weight>(WEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_fadeIn>(FADE_IN_OFFSET));
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_hold>(HOLD_OFFSET));
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_fadeOut>(FADE_OUT_OFFSET));
  // The running time and the fading flag are stored beside the parameters, so the image also
  // records how far the expression has got and whether its return was already sent.
  layout.AddField(FIELDS::Value<&FACIAL_EXPRESSION_FX::m_time>(TIME_OFFSET));
  layout.AddField(FIELDS::Bool<&FACIAL_EXPRESSION_FX::m_fadingOut>(FADING_OUT_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* FACIAL_EXPRESSION_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(FACIAL_EXPRESSION_METHODS) / sizeof(FACIAL_EXPRESSION_METHODS[0]));
  return FACIAL_EXPRESSION_METHODS;
}

}  // namespace VYN::SINT

/*
 * Holds one shot entry of an anim action: a reference to a SHOT, a length and a forward and a
 * backward rate. The setters check what they are given and keep the old value on refusal, whereas
 * a chunk's values are stored as read. A shot that arrives through a chunk also has its speed
 * points and duration overwritten with the anim actions' own constants. The class descriptor and
 * the image layout are registered by static objects, so creation, chunk reading and the stored
 * image all depend on those objects being constructed first.
 */
#include "GameLayer/Sources/AnimAction/AnimActionShot.h"

#include <cmath>
#include <vector>

#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body names that
// descriptor as a template argument.
void InitAnimActionShotClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animActionShotDescriptor(VYN_STRING(""), ANIM_ACTION_SHOT::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(ANIM_ACTION_SHOT)),
                                                         &InitAnimActionShotClass, VYN_STRING(""), nullptr);

void InitAnimActionShotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_ACTION_SHOT, &s_animActionShotDescriptor>(descriptor);
  // Only version 1 of the chunk gets a reader.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ANIM_ACTION_SHOT>(descriptor, "AAC_SHOT",
                                                              std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_animActionShotImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_SHOT::CLASS_ID,
                                                           ANIM_ACTION_SHOT::IMAGE_SIZE, "ANIM_ACTION_SHOT",
                                                           &ANIM_ACTION_SHOT::BuildImageLayout);

// Decides on the handle's class id alone, without asking for the communicator. A class derived
// from SHOT passes; a null handle, an address that is no handle or an unknown class id does not.
bool IsShotReference(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return false;
  const KCOM::CLASS_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(handle->GetClassId());
  return descriptor != nullptr && descriptor->IsKindOf(SHOT::CLASS_ID);
}

// Every speed point at the anim actions' speed, and their duration.
void AdjustLoadedShot(SHOT& shot) {
  // The positions are copied out before the clear, which drops the points they are read from.
  // Points at 0, 40 and 100 come back at 0, 40 and 100, each with LOADED_SPEED in place of its own
  // speed.
  std::vector<float> positions;
  for (int32_t i = 0; i < shot.GetSpeedPointCount(); ++i) positions.push_back(shot.GetSpeedPoint(i)->position);
  shot.ClearSpeedPoints();
  for (float position : positions) shot.AddSpeedPoint(position, ANIM_ACTION_SHOT::LOADED_SPEED);
  shot.SetDuration(ANIM_ACTION_SHOT::LOADED_DURATION_MS);
}

}  // namespace

ANIM_ACTION_SHOT::ANIM_ACTION_SHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

ANIM_ACTION_SHOT::~ANIM_ACTION_SHOT() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ACTION_SHOT::GetClassDescriptor() { return &s_animActionShotDescriptor; }

ANIM_ACTION_SHOT* ANIM_ACTION_SHOT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ACTION_SHOT>(reference.GetCommunicator(0));
}

// A failed creation gives a null reference, so callers must test the result.
COM_INSTANCE ANIM_ACTION_SHOT::Create() {
  COM_INSTANCE entry;
  if (!entry.CreateNewFromDescriptor(&s_animActionShotDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  return entry;
}

void ANIM_ACTION_SHOT::InstanciateReferences(int32_t) { m_shot.InstanciateFromPackedID(); }

void ANIM_ACTION_SHOT::ReleaseReferences() { m_shot.Clear(); }

// A null reference is refused too, so the entry cannot be emptied this way; ReleaseReferences does
// that.
bool ANIM_ACTION_SHOT::SetShot(const COM_INSTANCE& shot) {
  if (!IsShotReference(shot)) {
    LogWarning("ANIM_ACTION_SHOT %d : SetShot refused: %s", LogId(),
               shot.IsNull() ? "no shot" : "the object is not a shot");
    return false;
  }
  m_shot = shot;
  return true;
}

bool ANIM_ACTION_SHOT::SetLength(float length) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // along with 0 and negatives; isfinite then stops infinity.
  if (!(length > 0.0f) || !std::isfinite(length)) {
    LogWarning("ANIM_ACTION_SHOT %d : SetLength refused: %f; a length must be above 0", LogId(),
               static_cast<double>(length));
    return false;
  }
  m_length = length;
  return true;
}

// Unlike SetLength, a refused rate is dropped without a warning or a result, and the previous rate
// stays.
void ANIM_ACTION_SHOT::SetForwardRate(float rate) {
  if (rate > 0.0f && std::isfinite(rate)) m_forwardRate = rate;
}

void ANIM_ACTION_SHOT::SetBackwardRate(float rate) {
  if (rate > 0.0f && std::isfinite(rate)) m_backwardRate = rate;
}

// Null when the entry holds no shot, which a chunk with class id 0 can bring about.
SHOT* ANIM_ACTION_SHOT::GetShot() const { return IsShotReference(m_shot) ? SHOT::From(m_shot) : nullptr; }

// Assigns the members directly, so values that a chunk stored unchecked carry over unchanged. No
// new SHOT is made here.
void ANIM_ACTION_SHOT::CopyFrom(const ANIM_ACTION_SHOT& other) {
  if (&other == this) return;
  m_shot = other.m_shot;
  m_length = other.m_length;
  m_forwardRate = other.m_forwardRate;
  m_backwardRate = other.m_backwardRate;
}

// ---------------------------------------------------------------- chunk

void ANIM_ACTION_SHOT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  COM_INSTANCE shot;
  // The embedded shot comes first and moves the stream on, so the 12 bytes of the three floats are
  // counted after it. Everything goes into locals until both tests pass, which keeps a damaged
  // chunk from leaving the entry half changed.
  if (!shot.ReadEmbedded(stream, SHOT::CLASS_ID) || SEQUENCE_CHUNKS::BytesLeft(stream) < 12) {
    LogWarning("ANIM_ACTION_SHOT %d : \"AAC_SHOT\" version %d chunk cut short or damaged; the entry is left as it was",
               LogId(), version);
    return;
  }
  float length = 0.0f;
  float forward = 0.0f;
  float backward = 0.0f;
  stream.GetFloat(length);
  stream.GetFloat(forward);
  stream.GetFloat(backward);
  // Everything as stored (no shot for class id 0), without the setters'
  // checks.
  m_shot = shot;
  m_length = length;
  m_forwardRate = forward;
  m_backwardRate = backward;
  // Changes the loaded SHOT object itself, not this entry.
  if (SHOT* loaded = shot.IsNull() ? nullptr : SHOT::From(shot)) AdjustLoadedShot(*loaded);
}

// ---------------------------------------------------------------- image

void ANIM_ACTION_SHOT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ACTION_SHOT>;
  layout.AddField(FIELDS::VTable(0));
  // Stored as a packed id, which InstanciateReferences later resolves.
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<ANIM_ACTION_SHOT, &ANIM_ACTION_SHOT::m_shot>(SHOT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SHOT::m_length>(LENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SHOT::m_forwardRate>(FORWARD_RATE_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ACTION_SHOT::m_backwardRate>(BACKWARD_RATE_OFFSET));
}

}  // namespace VYN::SINT

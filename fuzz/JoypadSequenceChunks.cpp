// Fuzzes what the interactive sequences read: entity animations
// ("JP_ENT_AN" versions 1 to 5), joypad tracks ("JP_TRCK" versions 1 to 3,
// with their embedded displays, data, entity animation and extra displays)
// and joypad sequences ("JP_SQ_ACT" versions 1 and 2, with their embedded
// tracks). The first byte picks the class (modulo 3) and the form (divided
// by 3, modulo 4): a stored chunk stream read through the class's
// registered readers, a chunk body of the version the second byte picks, an
// embedded object (class id, then its chunks) read as a field of that class
// reads it, or the stored image decoded through the registered layout (a
// sequence has none: its body again). Whatever the bytes, nothing is read
// outside them, no more keys or tracks are made than the bytes hold, a
// refused embedded object leaves nothing alive, and the object can still be
// asked, copied and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::ENTITY_ANIM;
using SINT::JOYPAD_SEQUENCE_ACTION_ABC;
using SINT::JOYPAD_TRACK;
using SINT::JOYPAD_TRACK_KEY;

// A concrete sequence for the harness (the base class is abstract).
class FUZZ_SEQUENCE : public JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6553;
  FUZZ_SEQUENCE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}
  bool IsInputStarted() override { return false; }
  int32_t GetKind() override { return 0; }
};

void InitFuzzSequence(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_fuzzSequence(VYN_STRING("FUZZ_SEQUENCE"), FUZZ_SEQUENCE::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(FUZZ_SEQUENCE)), &InitFuzzSequence,
                                                       VYN_STRING(""), JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());
void InitFuzzSequence(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FUZZ_SEQUENCE, &s_fuzzSequence>(descriptor);
}

void ExercisePair(ENTITY_ANIM& pair) {
  pair.IsValid();
  pair.IsCurrentAnimFinished();
  pair.GetAnimation();
  pair.GetEndAnimation();
  ENTITY_ANIM copy(ENTITY_ANIM::GetClassDescriptor(), nullptr);
  copy.CopyFrom(pair);
  copy.ReleaseReferences();
}

void ReadPairForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(ENTITY_ANIM::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (ENTITY_ANIM* pair = ENTITY_ANIM::From(reference)) ExercisePair(*pair);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(ENTITY_ANIM::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      ENTITY_ANIM* pair = ENTITY_ANIM::From(reference);
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      pair->ReadChunk(stream, 1 + version % 5);
      if (stream.GetPos() > length) __builtin_trap();
      ExercisePair(*pair);
      pair->ReleaseReferences();
      break;
    }
    case 2: {
      const int32_t before = ENTITY_ANIM::GetClassDescriptor()->GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, ENTITY_ANIM::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (!object.IsNull() && ENTITY_ANIM::From(object) == nullptr) __builtin_trap();
      if (ENTITY_ANIM* pair = ENTITY_ANIM::From(object)) ExercisePair(*pair);
      object.Clear();
      if (ENTITY_ANIM::GetClassDescriptor()->GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      ENTITY_ANIM pair(ENTITY_ANIM::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(pair, ENTITY_ANIM::CLASS_ID, bytes);
      pair.InstanciateReferences(0);
      ExercisePair(pair);
      pair.ReleaseReferences();
      break;
    }
  }
}

void ExerciseTrack(JOYPAD_TRACK& track, int32_t length) {
  // A key takes at least 16 bytes of its chunk.
  if (track.GetKeyCount() > length / 16 + 1) __builtin_trap();
  JOYPAD_TRACK_KEY key;
  for (float time : {-1.0f, 0.0f, 100.0f, 1e9f}) track.FindKeyAtTime(time, key);
  track.GetTotalDuration();
  track.IsReady();
  track.MoveDisplays(1.0f, 1.0f);
  for (int32_t i = 0; i < track.GetKeyCount(); ++i) track.GetKeyEndTime(i);
  JOYPAD_TRACK copy(JOYPAD_TRACK::GetClassDescriptor(), nullptr);
  copy.CopyFrom(track);
  if (copy.GetKeyCount() != track.GetKeyCount()) __builtin_trap();
  copy.ReleaseReferences();
}

void ReadTrackForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(JOYPAD_TRACK::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (JOYPAD_TRACK* track = JOYPAD_TRACK::From(reference)) ExerciseTrack(*track, length);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(JOYPAD_TRACK::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      JOYPAD_TRACK* track = JOYPAD_TRACK::From(reference);
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      track->ReadChunk(stream, 1 + version % 3);
      if (stream.GetPos() > length) __builtin_trap();
      ExerciseTrack(*track, length);
      track->ReleaseReferences();
      break;
    }
    case 2: {
      const int32_t before = JOYPAD_TRACK::GetClassDescriptor()->GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, JOYPAD_TRACK::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (JOYPAD_TRACK* track = JOYPAD_TRACK::From(object)) ExerciseTrack(*track, length);
      object.Clear();
      if (JOYPAD_TRACK::GetClassDescriptor()->GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      JOYPAD_TRACK track(JOYPAD_TRACK::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(track, JOYPAD_TRACK::CLASS_ID, bytes);
      track.InstanciateReferences(0);
      ExerciseTrack(track, 1 << 20);
      track.ReleaseReferences();
      break;
    }
  }
}

void ReadSequenceForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(&s_fuzzSequence, VYN_STRING(""))) __builtin_trap();
  JOYPAD_SEQUENCE_ACTION_ABC* sequence = JOYPAD_SEQUENCE_ACTION_ABC::From(reference);
  if (sequence == nullptr) __builtin_trap();
  if (form == 0) {
    reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
  } else {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
    sequence->ReadChunk(stream, 1 + version % 2);
    if (stream.GetPos() > length) __builtin_trap();
  }
  // A track takes at least its 4-byte class id.
  if (sequence->GetTrackCount() > length / 4 + 1) __builtin_trap();
  VYN_STRING error;
  sequence->IsValid(error);
  sequence->GetResult();
  sequence->FindTrackForInput(nullptr);
  sequence->SampleStick(nullptr, nullptr);
  for (int32_t i = 0; i < sequence->GetTrackCount(); ++i) {
    sequence->GetTrackKeyDisplay(i, 0);
    if (JOYPAD_TRACK* track = sequence->GetTrack(i)) ExerciseTrack(*track, length);
  }
  sequence->PrepareDisplays();
  sequence->ReleaseReferences();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)ready;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 2 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  const uint8_t form = static_cast<uint8_t>(data[0] / 3 % 4);
  switch (data[0] % 3) {
    case 0: ReadPairForms(form, data[1], bytes); break;
    case 1: ReadTrackForms(form, data[1], bytes); break;
    default: ReadSequenceForms(form, data[1], bytes); break;
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}

// Fuzzes what the anim actions and their parts read: each row of the table below takes the
// bytes after the first (which picks the row) as one object's chunk or
// stored image. Whatever the bytes, nothing is read outside them, embedded
// objects of the wrong family are never made, a shot entry holds a shot or
// nothing (its length and rates are whatever the bytes say), and an
// unroller filled from the bytes runs a few frames with its progress and
// camera progress inside [0, 100] and stops and clears cleanly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/AnimActionShot.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::ANIM_ACTION_SCRIPT_FX;
using SINT::ANIM_ACTION_SCRIPT_TOP;
using SINT::ANIM_ACTION_SHOT;
using SINT::ANIM_ACTION_SOUND;
using SINT::ANIM_ACTION_UNROLLER;

bool Usable(float value) { return value > 0.0f && std::isfinite(value); }

void CheckShot(const ANIM_ACTION_SHOT& entry) {
  if (!entry.GetShotReference().IsNull() && entry.GetShot() == nullptr) __builtin_trap();
}

void ShotChunk(std::vector<uint8_t>& bytes) {
  ANIM_ACTION_SHOT entry(ANIM_ACTION_SHOT::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  entry.ReadChunk(stream, 1);
  CheckShot(entry);
}

// A stored image decoded and encoded again; its references are never bound
// here, and nothing they hold is released.
template <typename T>
void Image(std::vector<uint8_t>& bytes, int32_t classId) {
  T object(T::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(object, classId, bytes);
  object.ReleaseReferences();
  SetComInstanceReleaseDisabled(false);
}

template <typename T, void (T::*READ)(KCORE::IO_STREAM&, int32_t), int32_t V>
void TopChunk(std::vector<uint8_t>& bytes) {
  T top(T::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  (top.*READ)(stream, V);
  // Firing without a target does nothing; with one read from the bytes it
  // plays, starts or calls what the bytes made.
  top.Pass(0.0f, 100.0f);
  top.Pass(100.0f, 0.0f);
  top.ReleaseReferences();
}

void PositionChunk(std::vector<uint8_t>& bytes) {
  ANIM_ACTION_SOUND top(ANIM_ACTION_SOUND::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  top.ReadChunk(stream, 1);
  if (bytes.size() < 4 && top.GetPosition() != SINT::ANIM_ACTION_TOP::DEFAULT_POSITION) __builtin_trap();
}

// Runs an unroller read from the bytes for a few frames.
void Run(ANIM_ACTION_UNROLLER& unroller) {
  for (int32_t i = 0; i < unroller.GetShotCount(); ++i)
    if (ANIM_ACTION_SHOT* entry = unroller.GetShotEntry(i)) CheckShot(*entry);
  if (!Usable(unroller.GetSpeed()) || !Usable(unroller.GetSmoothingWindow())) __builtin_trap();
  unroller.AreAnimationsValid();
  unroller.Begin();
  for (float target : {30.0f, 100.0f, 100.0f, -5.0f, 250.0f, 0.0f}) {
    unroller.Update(target, 33.333f);
    const float progress = unroller.GetProgress();
    if (unroller.GetEntityAnimCount() > 0 && !(progress >= 0.0f && progress <= 100.0f)) __builtin_trap();
    const float camera = unroller.GetCameraProgress();
    if (unroller.GetEntityAnimCount() > 0 && !(camera >= 0.0f && camera <= 100.0f)) __builtin_trap();
  }
  unroller.Stop();
  unroller.Clear();
  if (unroller.GetEntityAnimCount() != 0 || unroller.GetShotCount() != 0 || unroller.GetSoundCount() != 0)
    __builtin_trap();
}

template <void (ANIM_ACTION_UNROLLER::*READ)(KCORE::IO_STREAM&, int32_t), int32_t V>
void UnrollerChunk(std::vector<uint8_t>& bytes) {
  ANIM_ACTION_UNROLLER unroller(ANIM_ACTION_UNROLLER::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  (unroller.*READ)(stream, V);
  Run(unroller);
}

// The anim actions: a chunk of the base read into an action, which keeps an
// unroller and a tolerance within [0, 100] whatever the bytes.
template <int32_t V>
void ActionBaseChunk(std::vector<uint8_t>& bytes) {
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(SINT::ANIM_ACTION::GetClassDescriptor(), VYN_STRING(""))) return;
  SINT::ANIM_ACTION* action = SINT::ANIM_ACTION::From(reference);
  if (action == nullptr) return;
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  action->ReadChunk(stream, V);
  if (action->GetUnroller() == nullptr) __builtin_trap();
  const float tolerance = action->GetNoMovementTolerance();
  if (!(tolerance >= 0.0f && tolerance <= 100.0f)) __builtin_trap();
  action->ResetAll();
}

// A whole action embedded (class id, then its chunks: the sequence's, the
// base's and its own), then reset, checked and emptied.
void EmbeddedAction(std::vector<uint8_t>& bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE reference;
  if (!reference.ReadEmbedded(stream, SINT::ANIM_ACTION_ABC::CLASS_ID) || reference.IsNull()) return;
  SINT::ANIM_ACTION_ABC* action = SINT::ANIM_ACTION_ABC::From(reference);
  if (action == nullptr) __builtin_trap();
  VYN_STRING error;
  action->IsValid(error);
  action->Reset();
  action->ClearAll();
}

// An action's stored image: the references the constructor made go first,
// those of the image are never bound.
template <typename T>
void ActionImage(std::vector<uint8_t>& bytes, int32_t classId) {
  T object(T::GetClassDescriptor(), nullptr);
  object.ReleaseReferences();
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(object, classId, bytes);
  object.ReleaseReferences();
  SetComInstanceReleaseDisabled(false);
}

// One row per chunk or image; rows are only ever appended, so that a seed's
// first byte keeps naming its row.
struct ANIM_ACTION_ROW {
  const char* name;
  void (*run)(std::vector<uint8_t>& bytes);
};

const ANIM_ACTION_ROW kAnimActionRows[] = {
    {"AAC_SHOT 1", &ShotChunk},
    {"ANIM_ACTION_SHOT image",
     [](std::vector<uint8_t>& bytes) { Image<ANIM_ACTION_SHOT>(bytes, ANIM_ACTION_SHOT::CLASS_ID); }},
    {"AACT_TOP 1", &PositionChunk},
    {"AA_SND 1", &TopChunk<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 1>},
    {"AA_SND 2", &TopChunk<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 2>},
    {"AA_SND 3", &TopChunk<ANIM_ACTION_SOUND, &ANIM_ACTION_SOUND::ReadSoundChunk, 3>},
    {"AASCPTTP 1", &TopChunk<ANIM_ACTION_SCRIPT_TOP, &ANIM_ACTION_SCRIPT_TOP::ReadScriptTopChunk, 1>},
    {"AASCPTFX 1", &TopChunk<ANIM_ACTION_SCRIPT_FX, &ANIM_ACTION_SCRIPT_FX::ReadScriptFxChunk, 1>},
    {"ANIM_ACTION_SOUND image",
     [](std::vector<uint8_t>& bytes) { Image<ANIM_ACTION_SOUND>(bytes, ANIM_ACTION_SOUND::CLASS_ID); }},
    {"ANIM_ACTION_SCRIPT_TOP image",
     [](std::vector<uint8_t>& bytes) { Image<ANIM_ACTION_SCRIPT_TOP>(bytes, ANIM_ACTION_SCRIPT_TOP::CLASS_ID); }},
    {"ANIM_ACTION_SCRIPT_FX image",
     [](std::vector<uint8_t>& bytes) { Image<ANIM_ACTION_SCRIPT_FX>(bytes, ANIM_ACTION_SCRIPT_FX::CLASS_ID); }},
    {"ANMUNRL 1", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 1>},
    {"ANMUNRL 2", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 2>},
    {"ANMUNRL 3", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 3>},
    {"ANMUNRL 4", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 4>},
    {"ANMUNRL 5", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 5>},
    {"ANMUNRL 6", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 6>},
    {"ANMUNRL 7", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadChunk, 7>},
    {"ANMNRLFX 1", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadEffectsChunk, 1>},
    {"ANMNRLFE 1", &UnrollerChunk<&ANIM_ACTION_UNROLLER::ReadReexportChunk, 1>},
    {"ANIM_ACTION_UNROLLER image",
     [](std::vector<uint8_t>& bytes) {
       ANIM_ACTION_UNROLLER unroller(ANIM_ACTION_UNROLLER::GetClassDescriptor(), nullptr);
       SetComInstanceReleaseDisabled(true);
       VYN::FUZZ::DecodeStoredImage(unroller, ANIM_ACTION_UNROLLER::CLASS_ID, bytes);
       unroller.ReleaseReferences();
       SetComInstanceReleaseDisabled(false);
       // What the image held of the progress is only numbers: a run from
       // them stays within its bounds.
       unroller.SetSpeed(1.0f);
       unroller.SetSmoothingWindow(200.0f);
       Run(unroller);
     }},
    {"JP_AA_ABC 1", &ActionBaseChunk<1>},
    {"JP_AA_ABC 2", &ActionBaseChunk<2>},
    {"JP_AA_ABC 3", &ActionBaseChunk<3>},
    {"JP_AA_ABC 4", &ActionBaseChunk<4>},
    {"embedded ANIM_ACTION or MULTI_ANIM_ACTION", &EmbeddedAction},
    {"ANIM_ACTION image",
     [](std::vector<uint8_t>& bytes) { ActionImage<SINT::ANIM_ACTION>(bytes, SINT::ANIM_ACTION::CLASS_ID); }},
    {"MULTI_ANIM_ACTION image",
     [](std::vector<uint8_t>& bytes) {
       ActionImage<SINT::MULTI_ANIM_ACTION>(bytes, SINT::MULTI_ANIM_ACTION::CLASS_ID);
     }},
    {"MULTI_ANIM_ACTION_TRACK_DATA image",
     [](std::vector<uint8_t>& bytes) {
       Image<SINT::MULTI_ANIM_ACTION_TRACK_DATA>(bytes, SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID);
     }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 14)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  constexpr size_t kRows = sizeof(kAnimActionRows) / sizeof(kAnimActionRows[0]);
  kAnimActionRows[data[0] % kRows].run(bytes);
  return 0;
}

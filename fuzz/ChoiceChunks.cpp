// Fuzzes what the choices and their prompts read: the button displays
// ("BBD_CHK" 1 and 2, "BABD_CHK", "FBD_CHK", with the joypad display's
// "JDA_CHK"), the choice track ("CAT_TRCK" 1 to 4 with the track's
// "JP_TRCK"), the choice data ("CADTDT") and the choose action ("CA_PAR"
// with the sequence's "JP_SQ_ACT"); the stick displays ("BSD_CHK",
// "FAD_ST_D"), the gesture track ("JP_TRCK" with weights, "AAMVTDT") and
// the multi choose action ("MCA_PAR" with "JP_SQ_ACT"); the stick input
// effect ("SCPT_FX", "STINPFX"). The first byte picks a row of the table
// below (modulo its size), the second byte the form: 0 a chunk stream read
// through the class's registered readers, 1 the stored image decoded
// through the registered layout. Whatever the bytes, nothing is read
// outside them and the object can still be used as its owners use it.
// Other readers of the same family: append a row (never reorder: a seed's
// first byte names its row).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/MovementData.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

void ExerciseButton(KCOM::COMMUNICATOR* object) {
  auto* display = dynamic_cast<SINT::JOYPAD_DISPLAY_ABC*>(object);
  if (display == nullptr) __builtin_trap();
  display->SetDuration(400.0f);
  display->Show();
  for (int32_t i = 0; i < 5; ++i) display->Update(100.0f, 1, nullptr, nullptr, nullptr);
  display->SetPosition(POINT2D(50.0f, 50.0f));
  display->Move(1.0f, 1.0f);
  COM_INSTANCE clone = display->Clone();
  display->Hide();
  clone.Clear();
}

void ExerciseTrack(KCOM::COMMUNICATOR* object) {
  auto* track = dynamic_cast<SINT::CHOOSE_ACTION_TRACK*>(object);
  if (track == nullptr) __builtin_trap();
  track->AssignButtons();
  track->SetupDisplays();
  track->StartDisplays();
  for (int32_t i = 0; i < track->GetKeyCount() + 1; ++i) {
    track->GetChoiceWindow(i);
    track->UpdateTrackDisplays(static_cast<float>(i) * 300.0f, 300.0f, nullptr, nullptr, nullptr);
  }
  track->AdvanceSegment();
  track->StopDisplays();
}

void ExerciseData(KCOM::COMMUNICATOR* object) {
  auto* data = dynamic_cast<SINT::CHOOSE_ACTION_DATA*>(object);
  if (data == nullptr) __builtin_trap();
  data->GetWindowMs();
}

void ExerciseChoice(KCOM::COMMUNICATOR* object) {
  auto* action = dynamic_cast<SINT::CHOOSE_ACTION*>(object);
  if (action == nullptr) __builtin_trap();
  action->Start();
  for (int32_t i = 0; i < 4; ++i) {
    action->Update(250.0f, nullptr, nullptr, nullptr);
    action->UpdateDisplays(250.0f, nullptr, nullptr, nullptr);
  }
  action->TakeChoice(-2, 1);
  action->CountMissedChoices();
  action->GetChoiceTrackDuration();
  action->Stop();
}

void ExerciseStick(KCOM::COMMUNICATOR* object) {
  auto* display = dynamic_cast<SINT::JOYPAD_DISPLAY_ABC*>(object);
  if (display == nullptr) __builtin_trap();
  display->SetDuration(400.0f);
  display->Show();
  for (int32_t i = 0; i < 5; ++i) display->Update(100.0f, 1 + i * 4, nullptr, nullptr, nullptr);
  display->SetPosition(POINT2D(50.0f, 50.0f));
  display->Move(1.0f, 1.0f);
  COM_INSTANCE clone = display->Clone();
  display->Hide();
  for (int32_t i = 0; i < 3; ++i) display->Update(100.0f, 2, nullptr, nullptr, nullptr);
  clone.Clear();
}

void ExerciseGestureTrack(KCOM::COMMUNICATOR* object) {
  auto* track = dynamic_cast<SINT::ANIM_ACTION_INPUT_TRACK*>(object);
  if (track == nullptr) __builtin_trap();
  track->IsReady();
  track->LayoutGestureDisplays();
  track->StartMatching();
  const SINT::STICK_SAMPLE path[] = {{0, 0}, {0, 60}, {0, 97}, {50, 85}, {99, 10}, {0, 0}};
  for (size_t i = 1; i < sizeof(path) / sizeof(path[0]); ++i) {
    track->MatchSegment(path[i - 1], path[i], 45.0f);
    track->GetProgress(path[i]);
    track->UpdateTrackDisplays(static_cast<float>(i) * 200.0f, 200.0f, nullptr, nullptr, nullptr);
    track->AdvanceSegment();
  }
  COM_INSTANCE copy;
  if (copy.CreateNewFromDescriptor(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(), VYN_STRING("")))
    if (SINT::ANIM_ACTION_INPUT_TRACK* other = SINT::ANIM_ACTION_INPUT_TRACK::From(copy))
      other->BuildGestureDisplaysFrom(track);
  track->StopMatching();
}

void ExerciseWeight(KCOM::COMMUNICATOR* object) {
  if (dynamic_cast<SINT::MOVEMENT_DATA*>(object) == nullptr) __builtin_trap();
}

void ExerciseMultiChoice(KCOM::COMMUNICATOR* object) {
  auto* action = dynamic_cast<SINT::MULTI_CHOOSE_ACTION*>(object);
  if (action == nullptr) __builtin_trap();
  action->Start();
  for (int32_t i = 0; i < 4; ++i) {
    action->Update(250.0f, nullptr, nullptr, nullptr);
    action->UpdateDisplays(250.0f, nullptr, nullptr, nullptr);
  }
  action->FollowChosenGesture(nullptr, 45.0f);
  action->Stop();
}

// A stick input effect ("SCPT_FX" and "STINPFX") started, run through the
// effects' walk and its stick-input pass, and stopped.
void ExerciseStickInput(KCOM::COMMUNICATOR* object) {
  auto* effect = dynamic_cast<SINT::STICK_INPUT_FX*>(object);
  if (effect == nullptr) __builtin_trap();
  effect->Start();
  for (int32_t i = 0; i < 4; ++i) SINT::UpdateScriptFx();
  effect->Stop();
  if (effect->IsRunning()) __builtin_trap();
  if (SINT::GetPendingStickInputCount(-1) != 0 || SINT::GetPendingStickInputCount(-2) != 0) __builtin_trap();
  SINT::ReleaseStickInputResources();
}

struct CHOICE_FUZZ_ROW {
  KCOM::COMMUNICATOR_DESCRIPTOR* (*descriptor)();
  int32_t classId;
  void (*exercise)(KCOM::COMMUNICATOR* object);
};

KCOM::COMMUNICATOR_DESCRIPTOR* ChoiceTrackDescriptor() { return SINT::CHOOSE_ACTION_TRACK::GetClassDescriptor(); }
KCOM::COMMUNICATOR_DESCRIPTOR* ChooseActionDescriptor() { return SINT::CHOOSE_ACTION::GetClassDescriptor(); }
KCOM::COMMUNICATOR_DESCRIPTOR* GestureTrackDescriptor() { return SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(); }
KCOM::COMMUNICATOR_DESCRIPTOR* MultiChooseDescriptor() { return SINT::MULTI_CHOOSE_ACTION::GetClassDescriptor(); }

const CHOICE_FUZZ_ROW kChoiceRows[] = {
    {&SINT::BASIC_BUTTON_DISPLAY::GetClassDescriptor, SINT::BASIC_BUTTON_DISPLAY::CLASS_ID, &ExerciseButton},
    {&SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor, SINT::FADING_BUTTON_DISPLAY::CLASS_ID, &ExerciseButton},
    {&SINT::BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor, SINT::BASIC_ANIM_BUTTON_DISPLAY::CLASS_ID,
     &ExerciseButton},
    {&ChoiceTrackDescriptor, SINT::CHOOSE_ACTION_TRACK::CLASS_ID, &ExerciseTrack},
    {&SINT::CHOOSE_ACTION_DATA::GetClassDescriptor, SINT::CHOOSE_ACTION_DATA::CLASS_ID, &ExerciseData},
    {&ChooseActionDescriptor, SINT::CHOOSE_ACTION::CLASS_ID, &ExerciseChoice},
    {&SINT::BASIC_STICK_DISPLAY::GetClassDescriptor, SINT::BASIC_STICK_DISPLAY::CLASS_ID, &ExerciseStick},
    {&SINT::FADING_STICK_DISPLAY::GetClassDescriptor, SINT::FADING_STICK_DISPLAY::CLASS_ID, &ExerciseStick},
    {&GestureTrackDescriptor, SINT::ANIM_ACTION_INPUT_TRACK::CLASS_ID, &ExerciseGestureTrack},
    {&SINT::MOVEMENT_DATA::GetClassDescriptor, SINT::MOVEMENT_DATA::CLASS_ID, &ExerciseWeight},
    {&MultiChooseDescriptor, SINT::MULTI_CHOOSE_ACTION::CLASS_ID, &ExerciseMultiChoice},
    {&SINT::STICK_INPUT_FX::GetClassDescriptor, SINT::STICK_INPUT_FX::CLASS_ID, &ExerciseStickInput},
};

void ReadChoiceRow(const CHOICE_FUZZ_ROW& row, uint8_t form, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(row.descriptor(), VYN_STRING(""))) __builtin_trap();
  KCOM::COMMUNICATOR* object = reference.GetCommunicator(0);
  if (object == nullptr) __builtin_trap();
  if (form % 2 == 0) {
    reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
  } else {
    // The image's slots may name anything: they are resolved, not loaded.
    // An image too short is not decoded: the slots keep what the
    // construction made, which no packed-id resolution may take.
    if (VYN::FUZZ::DecodeStoredImage(*object, row.classId, bytes)) object->InstanciateReferences(0);
  }
  row.exercise(object);
  object->ReleaseReferences();
  SINT::ClearRunningUserActions();
  SINT::ClearChooseActionState();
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
  constexpr size_t kRows = sizeof(kChoiceRows) / sizeof(kChoiceRows[0]);
  ReadChoiceRow(kChoiceRows[data[0] % kRows], data[1], bytes);
  DATABASE::DeleteDynamicDatabase();
  return 0;
}

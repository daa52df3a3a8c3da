/*
 * Runs the game layer's frame as one engine module. Creating the singleton calls the construct
 * callback, which builds the subsystems and registers the class; the module loop then reaches
 * Update through a static callback, and destruction empties the lists before the module is
 * unregistered. Steps on a subsystem's list go through OnList, while those on the worlds, display
 * and loading screen go through WORLD_STEPS. Three file-level bytes hold the pause state that
 * Pause and Resume switch, and the functions at the end turn the main clock's frame delta into
 * bounded milliseconds.
 */
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"

#include <algorithm>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Time/Time.h"

namespace VYN::SINT {

namespace {

uint8_t s_userActionsPaused = 0;
uint8_t s_cameraSystemsFrozen = 0;
uint8_t s_choiceInputPaused = 0;

// Runs the operation on the subsystem's list when it is installed.
template <typename LIST, typename OPERATION>
void OnList(OPERATION operation) {
  // The list is looked up afresh at each call, so a step whose subsystem is absent is skipped and
  // the steps after it still run.
  if (LIST* list = LIST::Get()) (list->*operation)();
}

// The module is registered only after the steps that build the subsystems, so the frame callback
// cannot run before the camera list, the input manager and the display have been set up.
int32_t ConstructScriptManager(void*, void*, void*) {
  // 1.
  GAME_CONFIG::Instance();
  // 2.
  OnList<TARGET_FOLLOWING_CAMERAS>(&TARGET_FOLLOWING_CAMERAS::CreateTargetCameraList);
  // 3.
  SCRIPT_MANAGER::WORLD_STEPS::GetDisplay();
  OnList<GAME_INPUT>(&GAME_INPUT::CreateInputManager);
  // 4.
  SCRIPT_MANAGER::WORLD_STEPS::InstallLoadingScreen();
  // 5.
  OnList<GAME_INPUT>(&GAME_INPUT::CreatePathWorkPool);
  // 6.
  OnList<RUNNING_USER_ACTIONS>(&RUNNING_USER_ACTIONS::ReserveRunningUserActions);
  // 7. No instance: the module loop calls Update with null, and
  // UnregisterModule finds the entry through the singleton's instance.
  RegisterModule(SCRIPT_MANAGER::MODULE_PRIORITY, SCRIPT_MANAGER::GetDescriptor(), nullptr);
  // 8.
  RegisterPausableClass(SCRIPT_MANAGER::GetDescriptor());
  return 0;
}

// The lists are emptied before the entry is taken out; ClearAll is static and needs nothing from
// the instance.
int32_t DestroyScriptManager(void* self, void*, void*) {
  SCRIPT_MANAGER::ClearAll();
  UnregisterModule(self);
  return 0;
}

// The module was registered with a null instance, so this callback must not use its first argument
// and goes to the static Update instead.
int32_t UpdateScriptManager(void*, void*, void*) {
  SCRIPT_MANAGER::Update();
  return 0;
}

int32_t UpdateScriptManager2(void*, void*, void*) { return 0; }

int32_t PauseScriptManager(void*, void*, void*) {
  SCRIPT_MANAGER::Pause();
  return 0;
}

int32_t ResumeScriptManager(void*, void*, void*) {
  SCRIPT_MANAGER::Resume();
  return 0;
}

void InitScriptManagerDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptManager, &DestroyScriptManager);
  descriptor->SetUpdateCallback(&UpdateScriptManager);
  descriptor->SetUpdate2Callback(&UpdateScriptManager2);
  // The two ids given here must be the ones bound to callbacks by the AddMethod calls below, or a
  // pause request would name a method the class does not have.
  descriptor->SetPauseMethods(SCRIPT_MANAGER::METHOD_PAUSE, SCRIPT_MANAGER::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  descriptor->AddMethod(SCRIPT_MANAGER::METHOD_PAUSE, new METHOD_DESCRIPTOR(), &PauseScriptManager);
  descriptor->AddMethod(SCRIPT_MANAGER::METHOD_RESUME, new METHOD_DESCRIPTOR(), &ResumeScriptManager);
  // The cast holds because this function is handed only to the SINGLETON_DESCRIPTOR built in
  // GetDescriptor; it must not be used to initialise a plain class descriptor.
  auto* singleton = static_cast<KCOM::SINGLETON_DESCRIPTOR*>(descriptor);
  RegisterGlobalVariable(SCRIPT_MANAGER::CLASS_ID, VYN_STRING("SCRIPT_MANAGER"), descriptor,
                         singleton->GetInstancePointer());
}

// The descriptor exists from static initialisation on, like every class of
// the program.
KCOM::SINGLETON_DESCRIPTOR* const s_scriptManagerDescriptorMade = SCRIPT_MANAGER::GetDescriptor();

}  // namespace

// ---------------------------------------------------------------- life

KCOM::SINGLETON_DESCRIPTOR* SCRIPT_MANAGER::GetDescriptor() {
  // An instance without data: the descriptor allocates one byte.
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("SCRIPT_MANAGER"), CLASS_ID, nullptr,
                                     static_cast<int32_t>(sizeof(SCRIPT_MANAGER)), &InitScriptManagerDescriptor,
                                     VYN_STRING(""), nullptr);
  // The function-local static is built on the first call, so a caller in another unit's static
  // initialisation gets a complete descriptor whatever the order of the units. It is never deleted
  // and stays valid while the program shuts down.
  return descriptor;
}

SCRIPT_MANAGER* SCRIPT_MANAGER::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<SCRIPT_MANAGER*>(descriptor->GetInstance());
}

SCRIPT_MANAGER* SCRIPT_MANAGER::GetInstancePointer() {
  return static_cast<SCRIPT_MANAGER*>(GetDescriptor()->GetInstancePointer());
}

void SCRIPT_MANAGER::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// ---------------------------------------------------------------- frame

void SCRIPT_MANAGER::Update() {
  // 1.
  OnList<RUNNING_DIALOG_AUTOMATS>(&RUNNING_DIALOG_AUTOMATS::UpdateDialogAutomats);
  // 2.
  OnList<RUNNING_MOVIES>(&RUNNING_MOVIES::UpdateMovies);
  // 3.
  OnList<RUNNING_SHOTS>(&RUNNING_SHOTS::UpdateShots);
  // 4.
  OnList<MOVIE_SOUND_LISTS>(&MOVIE_SOUND_LISTS::UpdateMovieSounds);
  // 5.
  OnList<ENTITY_BEHAVIOUR_UPDATES>(&ENTITY_BEHAVIOUR_UPDATES::UpdateEntityBehaviours);
  // 6.
  WORLD_STEPS::UpdateWorlds();
  // 7.
  OnList<RUNNING_USER_ACTIONS>(&RUNNING_USER_ACTIONS::UpdateRunningUserActions);
  // 8.
  OnList<SCRIPT_TEXTS>(&SCRIPT_TEXTS::UpdateScriptTexts);
  // 9.
  OnList<SCRIPT_TIMERS>(&SCRIPT_TIMERS::UpdateScriptTimers);
  // 10.
  OnList<TARGET_FOLLOWING_CAMERAS>(&TARGET_FOLLOWING_CAMERAS::UpdateTargetFollowingCameras);
  // 11.
  OnList<MOUSE_MANIPULATORS>(&MOUSE_MANIPULATORS::UpdateMouseManipulators);
  // 12.
  OnList<POLY_NODES>(&POLY_NODES::UpdatePolyNodes);
  // 13.
  OnList<SCRIPT_FXS>(&SCRIPT_FXS::UpdateScriptFx);
  // 14.
  WORLD_STEPS::UpdateDisplay();
  // 15.
  OnList<CAMERA_SYSTEMS>(&CAMERA_SYSTEMS::UpdateCameraSystems);
  // 16.
  OnList<GAMEPLAYS>(&GAMEPLAYS::UpdateGameplays);
  // 17.
  OnList<CAMERA_ICONS>(&CAMERA_ICONS::UpdateCameraIcons);
  // 18.
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) config->AdvanceGameClock();
}

// The flags are plain bytes and not counters, so two calls of Pause are undone by a single Resume.
// Update tests none of them itself.
void SCRIPT_MANAGER::Pause() {
  SetUserActionsPaused(1);
  SetCameraSystemsFrozen(1);
  SetChoiceInputPaused(1);
  OnList<RUNNING_DIALOG_AUTOMATS>(&RUNNING_DIALOG_AUTOMATS::PauseDialogAutomats);
}

void SCRIPT_MANAGER::Resume() {
  SetUserActionsPaused(0);
  SetCameraSystemsFrozen(0);
  SetChoiceInputPaused(0);
  OnList<RUNNING_DIALOG_AUTOMATS>(&RUNNING_DIALOG_AUTOMATS::ResumeDialogAutomats);
}

// Steps 1, 2, 3 and 9 delete what construct steps 2 to 4 made: the target camera list, the
// display, the input manager and the loading screen. The other steps clear or stop what a
// subsystem holds.
void SCRIPT_MANAGER::ClearAll() {
  // 1.
  OnList<TARGET_FOLLOWING_CAMERAS>(&TARGET_FOLLOWING_CAMERAS::DeleteTargetCameraList);
  // 2.
  WORLD_STEPS::DeleteDisplay();
  // 3.
  OnList<GAME_INPUT>(&GAME_INPUT::DeleteInputManager);
  // 4.
  OnList<RUNNING_MOVIES>(&RUNNING_MOVIES::ClearRunningMovies);
  OnList<RUNNING_SHOTS>(&RUNNING_SHOTS::ClearRunningShots);
  OnList<MOVIE_SOUND_LISTS>(&MOVIE_SOUND_LISTS::ClearMovieSoundLists);
  // 5.
  OnList<RUNNING_USER_ACTIONS>(&RUNNING_USER_ACTIONS::ClearRunningUserActions);
  // 6.
  OnList<RUNNING_DIALOG_AUTOMATS>(&RUNNING_DIALOG_AUTOMATS::StopAllDialogAutomats);
  // 7.
  OnList<CAMERA_SYSTEMS>(&CAMERA_SYSTEMS::ClearCameraSystems);
  OnList<CAMERA_ICONS>(&CAMERA_ICONS::ClearCameraIcons);
  // 8.
  OnList<SCRIPT_TIMERS>(&SCRIPT_TIMERS::ClearScriptTimers);
  OnList<MOUSE_MANIPULATORS>(&MOUSE_MANIPULATORS::ClearMouseManipulators);
  OnList<POLY_NODES>(&POLY_NODES::ClearPolyNodes);
  OnList<ENTITY_BEHAVIOUR_UPDATES>(&ENTITY_BEHAVIOUR_UPDATES::ClearBehaviourUpdateList);
  // 9.
  WORLD_STEPS::DeleteLoadingScreen();
  // 10.
  OnList<SCRIPT_FXS>(&SCRIPT_FXS::ClearStickInputState);
  // 11.
  OnList<SCRIPT_FXS>(&SCRIPT_FXS::ClearChooseActionState);
}

// ---------------------------------------------------------------- flags

bool AreUserActionsPaused() { return s_userActionsPaused != 0; }
// The byte is stored as given, and any value other than 0 reads back as paused.
void SetUserActionsPaused(uint8_t on) { s_userActionsPaused = on; }
bool AreCameraSystemsFrozen() { return s_cameraSystemsFrozen != 0; }
void SetCameraSystemsFrozen(uint8_t on) { s_cameraSystemsFrozen = on; }
bool IsChoiceInputPaused() { return s_choiceInputPaused != 0; }
void SetChoiceInputPaused(uint8_t on) { s_choiceInputPaused = on; }

// ---------------------------------------------------------------- time step

namespace {

// The delta counts frames of a thirtieth of a second, so 1.0 stands for 33.33 ms. Without a time
// source it is 0, which both conversions below turn into a step of 0 ms.
float MainClockScaledDelta() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetMainClock().GetDeltaFrames() : 0.0f;
}

}  // namespace

float GameTimeStepOf(float scaledDelta) {
  // The upper bound keeps a long stall from moving the game by more than three frames at once. A
  // delta of 0.5 gives 16.67 ms, a delta of 10 is cut to 3 and gives 100 ms, and a negative one
  // gives 0.
  const double clamped = std::clamp(static_cast<double>(scaledDelta), 0.0, 3.0);
  // Multiplying before dividing keeps the top value exact: 3 x 1000 is 3000, and 3000 / 30 is 100.
  return static_cast<float>(clamped * 1000.0 / 30.0);
}

float ClampedFrameTimeOf(float scaledDelta) {
  const float clamped = std::clamp(scaledDelta, 0.0f, 3.0f);
  // The factor lies just below 100 / 3, so a delta of 3 stays under 100 here while GameTimeStepOf
  // reaches it. The two results can differ in their last digits and should not be compared for
  // equality.
  return clamped * 33.33332824707031f;
}

float GetGameTimeStepMs() { return GameTimeStepOf(MainClockScaledDelta()); }
float GetClampedFrameTimeMs() { return ClampedFrameTimeOf(MainClockScaledDelta()); }

uint32_t GetGameFrameNumber() {
  const KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetFrameNumber() : 0;
}

}  // namespace VYN::SINT

#pragma once
// The game layer's per-frame lists, as the script manager drives them.
//
// The script manager's frame update, pause and clear-all reach the lists of
// the game layer's other subsystems (dialogue automata, movies and shots,
// entity behaviours, user actions, texts and timers, cameras, effects,
// gameplays, the input manager) through one small interface per subsystem.
// Each subsystem installs its own at start-up; while one is not installed
// its list does not exist, so its steps do nothing. The interfaces are not
// owned. Main thread only.
//
// Each operation walks its list as its subsystem specifies; the pause flags
// (ScriptManager.h) are read by the lists themselves: the running user
// actions, the camera systems and the choice-input step stand still while
// theirs is set.

#include <cstdint>

namespace VYN::SINT {

class SHOT;

// Running dialogue automata (DIALOG_AUTOMAT).
// Installed at start-up by the running list of the dialogue automata
// (Automat/RunningDialogAutomats.h, InstallRunningDialogAutomats).
class RUNNING_DIALOG_AUTOMATS {
 public:
  static RUNNING_DIALOG_AUTOMATS* Get();
  static void Install(RUNNING_DIALOG_AUTOMATS* list);
  virtual ~RUNNING_DIALOG_AUTOMATS() = default;
  // Every running automaton, last to first.
  virtual void UpdateDialogAutomats() = 0;
  virtual void PauseDialogAutomats() = 0;
  virtual void ResumeDialogAutomats() = 0;
  // Stops every running automaton and empties the list, last to first.
  virtual void StopAllDialogAutomats() = 0;
};

// Running movies (MOVIE).
// Installed at start-up by the cut-scenes' movie playback
// (Movie/RunningMovies.h, InstallRunningMovies).
class RUNNING_MOVIES {
 public:
  static RUNNING_MOVIES* Get();
  static void Install(RUNNING_MOVIES* list);
  virtual ~RUNNING_MOVIES() = default;
  // Every running movie, last to first, then those that stopped finished.
  virtual void UpdateMovies() = 0;
  virtual void ClearRunningMovies() = 0;
};

// Running shots (SHOT).
// Installed at start-up by the cut-scenes' running shots
// (Movie/RunningShots.h, InstallRunningShots).
class RUNNING_SHOTS {
 public:
  static RUNNING_SHOTS* Get();
  static void Install(RUNNING_SHOTS* list);
  virtual ~RUNNING_SHOTS() = default;
  virtual void UpdateShots() = 0;
  virtual void ClearRunningShots() = 0;
  // Appends a counted reference to the shot (also when it is listed
  // already); SHOT::Start's last step before its first update.
  virtual void AddRunningShot(SHOT* shot) = 0;
  // Erases the first entry that refers to the shot; nothing when none does.
  virtual void RemoveRunningShot(SHOT* shot) = 0;
};

// The behaviour-update list of the script entities (SCRIPT_ENTITY_ABC).
// Installed at start-up by the script entities (behaviours and their update list).
class ENTITY_BEHAVIOUR_UPDATES {
 public:
  static ENTITY_BEHAVIOUR_UPDATES* Get();
  static void Install(ENTITY_BEHAVIOUR_UPDATES* list);
  virtual ~ENTITY_BEHAVIOUR_UPDATES() = default;
  virtual void UpdateEntityBehaviours() = 0;
  virtual void ClearBehaviourUpdateList() = 0;
};

// Running user actions and their three input snapshots (USER_ACTION_ABC).
// Installed at start-up by the interactive sequences' user actions.
class RUNNING_USER_ACTIONS {
 public:
  static RUNNING_USER_ACTIONS* Get();
  static void Install(RUNNING_USER_ACTIONS* list);
  virtual ~RUNNING_USER_ACTIONS() = default;
  // Room for 32 entries, made when the game layer is built.
  virtual void ReserveRunningUserActions() = 0;
  // Nothing runs while the user actions are paused.
  virtual void UpdateRunningUserActions() = 0;
  virtual void ClearRunningUserActions() = 0;
};

// Displayed script texts (SCRIPT_TEXT).
// Installed at start-up by the script texts (InstallScriptTextHooks,
// Text/ScriptText.h): the shown texts advance by the game time step.
class SCRIPT_TEXTS {
 public:
  static SCRIPT_TEXTS* Get();
  static void Install(SCRIPT_TEXTS* list);
  virtual ~SCRIPT_TEXTS() = default;
  virtual void UpdateScriptTexts() = 0;
};

// Script timers (SCRIPT_TIMER).
// Installed at start-up by the cut-scenes' script timers
// (ScriptTimer/ScriptTimer.h, InstallScriptTimers).
class SCRIPT_TIMERS {
 public:
  static SCRIPT_TIMERS* Get();
  static void Install(SCRIPT_TIMERS* list);
  virtual ~SCRIPT_TIMERS() = default;
  virtual void UpdateScriptTimers() = 0;
  virtual void ClearScriptTimers() = 0;
};

// The target-following cameras (SCRIPT_CAMERA), kept by the input manager's
// unit.
// Installed at start-up by the script cameras (target following).
class TARGET_FOLLOWING_CAMERAS {
 public:
  static TARGET_FOLLOWING_CAMERAS* Get();
  static void Install(TARGET_FOLLOWING_CAMERAS* list);
  virtual ~TARGET_FOLLOWING_CAMERAS() = default;
  // An empty list when there is none.
  virtual void CreateTargetCameraList() = 0;
  virtual void UpdateTargetFollowingCameras() = 0;
  // The list and its references go.
  virtual void DeleteTargetCameraList() = 0;
};

// Mouse manipulators (MOUSE_MANIPULATOR).
// Installed at start-up by the mouse manipulator
// (Manipulator/MouseManipulator.h, InstallMouseManipulators).
class MOUSE_MANIPULATORS {
 public:
  static MOUSE_MANIPULATORS* Get();
  static void Install(MOUSE_MANIPULATORS* list);
  virtual ~MOUSE_MANIPULATORS() = default;
  virtual void UpdateMouseManipulators() = 0;
  virtual void ClearMouseManipulators() = 0;
};

// Poly nodes (SCRIPT_POLY_NODE).
// Installed at start-up by the script entities' poly nodes.
class POLY_NODES {
 public:
  static POLY_NODES* Get();
  static void Install(POLY_NODES* list);
  virtual ~POLY_NODES() = default;
  virtual void UpdatePolyNodes() = 0;
  virtual void ClearPolyNodes() = 0;
};

// Running script effects and the choice input (SCRIPT_FX_ABC,
// CHOOSE_ACTION, STICK_INPUT_FX).
// Installed at start-up by the script effects (InstallScriptFxHooks,
// ScriptFx/ScriptFxAbc.h).
class SCRIPT_FXS {
 public:
  static SCRIPT_FXS* Get();
  static void Install(SCRIPT_FXS* list);
  virtual ~SCRIPT_FXS() = default;
  // The running effects, then the stick input effects' pass: unless the
  // choice input is paused, its private snapshots' events answer the
  // pending prompts; the snapshots drop their events every frame.
  virtual void UpdateScriptFx() = 0;
  // The stick-input pass's snapshots and feedback sounds are released (the
  // pending prompts stay).
  virtual void ClearStickInputState() = 0;
  // The choose actions' shared state is released.
  virtual void ClearChooseActionState() = 0;
};

// Camera systems (CAM_SYSTEM_ABC).
// Installed at start-up by the camera systems' base (CAM_SYSTEM_LIST,
// CameraSystem/CamSystemLinks.h).
class CAMERA_SYSTEMS {
 public:
  static CAMERA_SYSTEMS* Get();
  static void Install(CAMERA_SYSTEMS* list);
  virtual ~CAMERA_SYSTEMS() = default;
  // Nothing while the camera systems are frozen.
  virtual void UpdateCameraSystems() = 0;
  // Empties the list without releasing the systems.
  virtual void ClearCameraSystems() = 0;
};

// Gameplays (GAMEPLAY_ABC).
// Installed at start-up by the gameplays' base (GAMEPLAY_LIST,
// Gameplay/GameplayLinks.h).
class GAMEPLAYS {
 public:
  static GAMEPLAYS* Get();
  static void Install(GAMEPLAYS* list);
  virtual ~GAMEPLAYS() = default;
  virtual void UpdateGameplays() = 0;
};

// Camera icons (SCRIPT_CAMERA_ICO).
// Installed at start-up by the script cameras' camera icon.
class CAMERA_ICONS {
 public:
  static CAMERA_ICONS* Get();
  static void Install(CAMERA_ICONS* list);
  virtual ~CAMERA_ICONS() = default;
  virtual void UpdateCameraIcons() = 0;
  // Empties the list without releasing anything.
  virtual void ClearCameraIcons() = 0;
};

// The input manager (INPUT_MANAGER, class id 4036), its pads and the path
// search's work objects.
// Installed at start-up by the script input manager.
class GAME_INPUT {
 public:
  static GAME_INPUT* Get();
  static void Install(GAME_INPUT* input);
  virtual ~GAME_INPUT() = default;
  // The INPUT_MANAGER singleton, created when there is none.
  virtual void CreateInputManager() = 0;
  virtual void DeleteInputManager() = 0;
  // 64 path-search work objects, made when the game layer is built.
  virtual void CreatePathWorkPool() = 0;
  // Binds every connected joypad again (PAD::OpenJoypad), which applies the
  // configuration's vibration flag to its device.
  virtual void ReopenJoypads() = 0;
  // The pad layer's shared flag (PAD::SetSharedFlag, PAD::GetSharedFlag).
  virtual void SetPadSharedFlag(bool on) = 0;
  virtual bool GetPadSharedFlag() = 0;
};

}  // namespace VYN::SINT

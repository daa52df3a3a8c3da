#pragma once
// Recording stand-ins for the game layer's per-frame lists
// (GameLayer/Sources/ScriptManager/GameLayerLists.h) and the movie-sound
// lists: every call is appended to one list of names, in call order. The
// steps that stand still while a pause flag is set record the flag they saw
// (" paused"), as their subsystems read it. Header only: the game layer's
// tests include it; INSTALLED_GAME_LAYER_LISTS installs every one for its
// lifetime and then puts back what it found.

#include <cstdint>
#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "TestKit/Sources/RestoredInstalls.h"

namespace VYN::TEST {

class RECORDING_GAME_LAYER_LISTS : public SINT::RUNNING_DIALOG_AUTOMATS,
                                   public SINT::RUNNING_MOVIES,
                                   public SINT::RUNNING_SHOTS,
                                   public SINT::MOVIE_SOUND_LISTS,
                                   public SINT::ENTITY_BEHAVIOUR_UPDATES,
                                   public SINT::RUNNING_USER_ACTIONS,
                                   public SINT::SCRIPT_TEXTS,
                                   public SINT::SCRIPT_TIMERS,
                                   public SINT::TARGET_FOLLOWING_CAMERAS,
                                   public SINT::MOUSE_MANIPULATORS,
                                   public SINT::POLY_NODES,
                                   public SINT::SCRIPT_FXS,
                                   public SINT::CAMERA_SYSTEMS,
                                   public SINT::GAMEPLAYS,
                                   public SINT::CAMERA_ICONS,
                                   public SINT::GAME_INPUT {
 public:
  // Dialogue automata.
  void UpdateDialogAutomats() override { Record(automatsPaused ? "UpdateDialogAutomats paused" : "UpdateDialogAutomats"); }
  void PauseDialogAutomats() override {
    automatsPaused = true;
    Record("PauseDialogAutomats");
  }
  void ResumeDialogAutomats() override {
    automatsPaused = false;
    Record("ResumeDialogAutomats");
  }
  void StopAllDialogAutomats() override { Record("StopAllDialogAutomats"); }
  // Movies, shots, movie sounds.
  void UpdateMovies() override { Record("UpdateMovies"); }
  void ClearRunningMovies() override { Record("ClearRunningMovies"); }
  void UpdateShots() override { Record("UpdateShots"); }
  void ClearRunningShots() override { Record("ClearRunningShots"); }
  void AddRunningShot(SINT::SHOT*) override { Record("AddRunningShot"); }
  void RemoveRunningShot(SINT::SHOT*) override { Record("RemoveRunningShot"); }
  void AddRunningSound(SINT::SCRIPT_SOUND*) override { Record("AddRunningSound"); }
  void RemoveRunningSound(SINT::SCRIPT_SOUND*) override { Record("RemoveRunningSound"); }
  void StartSoundFade(SINT::SCRIPT_SOUND*, int32_t, int32_t, int32_t) override { Record("StartSoundFade"); }
  void RemoveMappedSoundOf(SINT::SCRIPT_SOUND*) override { Record("RemoveMappedSoundOf"); }
  void PlaySoundAtPoint(float, float, float, float, SINT::SCRIPT_SOUND*) override { Record("PlaySoundAtPoint"); }
  void PlayMappedSound(SINT::SCRIPT_SOUND*, const COM_INSTANCE&, float) override { Record("PlayMappedSound"); }
  void SetSoundListener(const COM_INSTANCE&) override { Record("SetSoundListener"); }
  void UpdateMovieSounds() override { Record("UpdateMovieSounds"); }
  void ClearMovieSoundLists() override { Record("ClearMovieSoundLists"); }
  // Entity behaviours.
  void UpdateEntityBehaviours() override { Record("UpdateEntityBehaviours"); }
  void ClearBehaviourUpdateList() override { Record("ClearBehaviourUpdateList"); }
  // User actions.
  void ReserveRunningUserActions() override { Record("ReserveRunningUserActions"); }
  void UpdateRunningUserActions() override {
    Record(SINT::AreUserActionsPaused() ? "UpdateRunningUserActions paused" : "UpdateRunningUserActions");
  }
  void ClearRunningUserActions() override { Record("ClearRunningUserActions"); }
  // Texts, timers.
  void UpdateScriptTexts() override { Record("UpdateScriptTexts"); }
  void UpdateScriptTimers() override { Record("UpdateScriptTimers"); }
  void ClearScriptTimers() override { Record("ClearScriptTimers"); }
  // Cameras, manipulators, poly nodes.
  void CreateTargetCameraList() override { Record("CreateTargetCameraList"); }
  void UpdateTargetFollowingCameras() override { Record("UpdateTargetFollowingCameras"); }
  void DeleteTargetCameraList() override { Record("DeleteTargetCameraList"); }
  void UpdateMouseManipulators() override { Record("UpdateMouseManipulators"); }
  void ClearMouseManipulators() override { Record("ClearMouseManipulators"); }
  void UpdatePolyNodes() override { Record("UpdatePolyNodes"); }
  void ClearPolyNodes() override { Record("ClearPolyNodes"); }
  // Effects and the choice input.
  void UpdateScriptFx() override { Record(SINT::IsChoiceInputPaused() ? "UpdateScriptFx paused" : "UpdateScriptFx"); }
  void ClearStickInputState() override { Record("ClearStickInputState"); }
  void ClearChooseActionState() override { Record("ClearChooseActionState"); }
  // Camera systems, gameplays, camera icons.
  void UpdateCameraSystems() override {
    Record(SINT::AreCameraSystemsFrozen() ? "UpdateCameraSystems paused" : "UpdateCameraSystems");
  }
  void ClearCameraSystems() override { Record("ClearCameraSystems"); }
  void UpdateGameplays() override { Record("UpdateGameplays"); }
  void UpdateCameraIcons() override { Record("UpdateCameraIcons"); }
  void ClearCameraIcons() override { Record("ClearCameraIcons"); }
  // Input manager and pads.
  void CreateInputManager() override { Record("CreateInputManager"); }
  void DeleteInputManager() override { Record("DeleteInputManager"); }
  void CreatePathWorkPool() override { Record("CreatePathWorkPool"); }
  void ReopenJoypads() override { Record("ReopenJoypads"); }
  void SetPadSharedFlag(bool on) override {
    padSharedFlag = on;
    Record("SetPadSharedFlag");
  }
  bool GetPadSharedFlag() override { return padSharedFlag; }

  void Record(const char* name) { calls.emplace_back(name); }

  std::vector<std::string> calls;
  bool automatsPaused = false;
  bool padSharedFlag = false;
};

// Puts back, when it goes, every per-frame list installed when it was made.
using RESTORED_GAME_LAYER_LISTS =
    RESTORED_INSTALLS<SINT::RUNNING_DIALOG_AUTOMATS, SINT::RUNNING_MOVIES, SINT::RUNNING_SHOTS, SINT::MOVIE_SOUND_LISTS,
                      SINT::ENTITY_BEHAVIOUR_UPDATES, SINT::RUNNING_USER_ACTIONS, SINT::SCRIPT_TEXTS,
                      SINT::SCRIPT_TIMERS, SINT::TARGET_FOLLOWING_CAMERAS, SINT::MOUSE_MANIPULATORS, SINT::POLY_NODES,
                      SINT::SCRIPT_FXS, SINT::CAMERA_SYSTEMS, SINT::GAMEPLAYS, SINT::CAMERA_ICONS, SINT::GAME_INPUT>;

// Installs one recording fake as every list for its lifetime, then puts
// back the lists it found.
class INSTALLED_GAME_LAYER_LISTS {
 public:
  INSTALLED_GAME_LAYER_LISTS() { Install(&lists); }
  INSTALLED_GAME_LAYER_LISTS(const INSTALLED_GAME_LAYER_LISTS&) = delete;
  INSTALLED_GAME_LAYER_LISTS& operator=(const INSTALLED_GAME_LAYER_LISTS&) = delete;

 private:
  const RESTORED_GAME_LAYER_LISTS m_found;  // made first, restores last

 public:
  RECORDING_GAME_LAYER_LISTS lists;

  // Installs l (or, with null, no list) as every per-frame list at once.
  static void Install(RECORDING_GAME_LAYER_LISTS* l) {
    SINT::RUNNING_DIALOG_AUTOMATS::Install(l);
    SINT::RUNNING_MOVIES::Install(l);
    SINT::RUNNING_SHOTS::Install(l);
    SINT::MOVIE_SOUND_LISTS::Install(l);
    SINT::ENTITY_BEHAVIOUR_UPDATES::Install(l);
    SINT::RUNNING_USER_ACTIONS::Install(l);
    SINT::SCRIPT_TEXTS::Install(l);
    SINT::SCRIPT_TIMERS::Install(l);
    SINT::TARGET_FOLLOWING_CAMERAS::Install(l);
    SINT::MOUSE_MANIPULATORS::Install(l);
    SINT::POLY_NODES::Install(l);
    SINT::SCRIPT_FXS::Install(l);
    SINT::CAMERA_SYSTEMS::Install(l);
    SINT::GAMEPLAYS::Install(l);
    SINT::CAMERA_ICONS::Install(l);
    SINT::GAME_INPUT::Install(l);
  }
};

}  // namespace VYN::TEST

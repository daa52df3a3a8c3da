#pragma once
// The gameplays' side of the links that lower parts reach them through:
//
// GAMEPLAY_LIST (GAMEPLAYS): the script manager's frame walk
// (GAMEPLAY_ABC::UpdateGameplays).
//
// GAMEPLAY_WORLD_LINK (WORLD_PLAYER_LINK): the camera systems' part as
// CAM_SYSTEM_WORLD_LINK gives it, and the gameplay part: a new player
// becomes the controlled entity (SetEntity) and the four axis inputs are
// zeroed (ResetInputs); a player that goes is released (ReleaseEntity).
// Indexes are list indexes; a place emptied during a walk answers an empty
// reference and takes nothing.
//
// GAMEPLAY_SHELL_LINK (SHELL_GAMEPLAY_LINK, its GAMEPLAY_ABC part): the
// shell's gameplay switches; the camera-icon mode is the free look
// (SetFreeLookEnabled). The pad-based gameplay the shell creates is made by
// the default (the class registered under 4114).
//
// Installed by InstallGameplayHooks (GameplayAbc.h). Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"

namespace VYN::SINT {

class GAMEPLAY_LIST : public GAMEPLAYS {
 public:
  void UpdateGameplays() override;
  static GAMEPLAY_LIST& Instance();
};

class GAMEPLAY_WORLD_LINK : public CAM_SYSTEM_WORLD_LINK {
 public:
  int32_t GetGameplayCount() override;
  COM_INSTANCE GetControlledEntity(int32_t index) override;
  void SetControlledEntity(int32_t index, const COM_INSTANCE& entity) override;
  void ResetInputs(int32_t index) override;
  void ReleaseControlledEntity(int32_t index) override;
  static GAMEPLAY_WORLD_LINK& Instance();
};

class GAMEPLAY_SHELL_LINK : public SHELL_GAMEPLAY_LINK {
 public:
  void SetActive(const COM_INSTANCE& gameplay, bool active) override;
  COM_INSTANCE GetCameraSystem(const COM_INSTANCE& gameplay) override;
  void SetCameraSystem(const COM_INSTANCE& gameplay, const COM_INSTANCE& system) override;
  COM_INSTANCE GetControlledEntity(const COM_INSTANCE& gameplay) override;
  void SetControlledEntity(const COM_INSTANCE& gameplay, const COM_INSTANCE& entity) override;
  void SetCameraIconMode(const COM_INSTANCE& gameplay, bool on) override;
  static GAMEPLAY_SHELL_LINK& Instance();
};

}  // namespace VYN::SINT

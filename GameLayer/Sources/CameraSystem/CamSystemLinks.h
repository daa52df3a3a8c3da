#pragma once
// The camera systems' side of the links that lower parts reach them through:
//
// CAM_SYSTEM_LIST (CAMERA_SYSTEMS): the script manager's frame walk
// (CAM_SYSTEM_ABC::UpdateCameraSystems, nothing while frozen) and its
// clear-all (the list emptied, the systems untouched).
//
// CAM_SYSTEM_WORLD_LINK (WORLD_PLAYER_LINK, its camera-system part): the
// world's player changes. A new target goes through SetTarget; an empty one
// through SetTargetHandle (the player went away); a reset request marks the
// system changed; a camera is assigned with SetCamera. Indexes are list
// indexes; a place emptied during a walk answers empty references and takes
// nothing. The gameplays derive their link from it and install theirs in its
// place.
//
// CAM_SYSTEM_SHELL_LINK (SHELL_CAMERA_LINK, deriving from the camera banks'
// side): the shell's questions about a camera system's camera and its bank.
//
// Installed by InstallCameraSystemHooks (CamSystemAbc.h). Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankLinks.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/World/WorldLinks.h"

namespace VYN::SINT {

class CAM_SYSTEM_LIST : public CAMERA_SYSTEMS {
 public:
  void UpdateCameraSystems() override;
  void ClearCameraSystems() override;
  static CAM_SYSTEM_LIST& Instance();
};

class CAM_SYSTEM_WORLD_LINK : public WORLD_PLAYER_LINK {
 public:
  int32_t GetCameraSystemCount() override;
  COM_INSTANCE GetCameraSystemTarget(int32_t index) override;
  COM_INSTANCE GetCameraSystemCamera(int32_t index) override;
  void SetCameraSystemTarget(int32_t index, const COM_INSTANCE& entity) override;
  void SetCameraSystemCamera(int32_t index, const COM_INSTANCE& camera) override;
  void RequestCameraSystemReset(int32_t index) override;
  static CAM_SYSTEM_WORLD_LINK& Instance();
};

class CAM_SYSTEM_SHELL_LINK : public CAM_BANK_SHELL_LINK {
 public:
  bool HasCamera(const COM_INSTANCE& system) override;
  COM_INSTANCE GetCameraHandle(const COM_INSTANCE& system) override;
  void SetCamera(const COM_INSTANCE& system, const COM_INSTANCE& camera) override;
  void SetBank(const COM_INSTANCE& system, const COM_INSTANCE& bank) override;
  static CAM_SYSTEM_SHELL_LINK& Instance();
};

}  // namespace VYN::SINT

#pragma once
// The camera banks' side of the shell's camera link: the kind of a bank
// (CAM_BANK_ABC::GetBankKind; -1 for a reference that is no loaded camera
// bank). It derives from the script cameras' side, and the camera systems'
// side (CameraSystem/CamSystemLinks.h) derives from it and is installed in
// its place at start-up, after it.

#include "GameLayer/Sources/Camera/CameraLinks.h"

namespace VYN::SINT {

class CAM_BANK_SHELL_LINK : public SCRIPT_CAMERA_SHELL_LINK {
 public:
  int32_t GetBankKind(const COM_INSTANCE& bank) override;
};

// Installs CAM_BANK_SHELL_LINK as the shell's camera link; called once at
// start-up, after InstallCameraHooks.
void InstallCameraBankHooks();

}  // namespace VYN::SINT

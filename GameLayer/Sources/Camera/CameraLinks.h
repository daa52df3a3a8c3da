#pragma once
// What the script cameras use of the classes above them in the game layer:
//
// FOLLOWING_CAMERA_LIST: the list of target-following cameras, an ordered
// list of camera references kept by the input manager's unit (which also
// walks it once a frame, TARGET_FOLLOWING_CAMERAS in GameLayerLists.h,
// calling SCRIPT_CAMERA::UpdateAttachment first to last). A camera appends
// itself when it starts following and erases its first entry when it stops
// or goes. Installed at start-up by the input manager; until then (and after
// the script manager's clear-all has destroyed the list) adding and removing
// do nothing.
//
// CAMERA_SHOT_LINK: the cut-scenes' running shots (StopShotsUsingCamera, for
// script method 133). Installed at start-up by the cut-scenes' running
// shots (Movie/RunningShots.h); without it (tests) it does nothing.
//
// Install(null) restores the default. Not owned. Main thread only.

#include "GameLayer/Sources/Shell/ShellLinks.h"

namespace VYN {
class COM_INSTANCE;
namespace SINT {

class FOLLOWING_CAMERA_LIST {
 public:
  virtual ~FOLLOWING_CAMERA_LIST() = default;
  // Appends the reference at the end of the list.
  virtual void AddFollowingCamera(const COM_INSTANCE& camera) {}
  // Erases the first entry that refers to the camera; the others keep their
  // order. Nothing when it is not listed.
  virtual void RemoveFollowingCamera(const COM_INSTANCE& camera) {}

  static FOLLOWING_CAMERA_LIST& Get();
  static void Install(FOLLOWING_CAMERA_LIST* list);
};

class CAMERA_SHOT_LINK {
 public:
  virtual ~CAMERA_SHOT_LINK() = default;
  // Stops every running shot that uses the camera.
  virtual void StopShotsUsingCamera(const COM_INSTANCE& camera) {}

  static CAMERA_SHOT_LINK& Get();
  static void Install(CAMERA_SHOT_LINK* link);
};

// The script cameras' side of the shell's camera link: the free-camera
// behaviour on a camera. The camera banks' side (CameraBank/CamBankLinks.h)
// derives from it, the camera systems' side from that, each installed in
// the place of the one before at start-up.
class SCRIPT_CAMERA_SHELL_LINK : public SHELL_CAMERA_LINK {
 public:
  void AttachFreeCamBehaviour(const COM_INSTANCE& camera) override;
};

// Installs the script cameras' own hooks (CAMERA_ICONS, the camera icons'
// frame pass and clear-all; SCRIPT_CAMERA_SHELL_LINK); called once at
// start-up.
void InstallCameraHooks();

}  // namespace SINT
}  // namespace VYN

#pragma once
// Stand-ins for what the script cameras use of the classes above them
// (GameLayer/Sources/Camera/CameraLinks.h): a plain list of target-following
// cameras that also walks them as the input manager's pass does, and a shot
// link that records the cameras whose shots were to stop.
// INSTALLED_CAMERA_FAKES installs both for its lifetime. Header only: its
// users link the game layer.

#include <vector>

#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::TEST {

class RECORDING_FOLLOWING_CAMERA_LIST : public SINT::FOLLOWING_CAMERA_LIST {
 public:
  void AddFollowingCamera(const COM_INSTANCE& camera) override { cameras.push_back(camera); }
  void RemoveFollowingCamera(const COM_INSTANCE& camera) override {
    for (auto it = cameras.begin(); it != cameras.end(); ++it)
      if (*it == camera) {
        cameras.erase(it);
        return;
      }
  }
  // The input manager's pass: UpdateAttachment on every listed camera, first
  // to last (on a copy: the tests' cameras do not leave during a step).
  void UpdateTargetFollowingCameras() {
    const std::vector<COM_INSTANCE> walk = cameras;
    for (const COM_INSTANCE& camera : walk)
      if (SINT::SCRIPT_CAMERA* c = SINT::SCRIPT_CAMERA::From(camera)) c->UpdateAttachment();
  }
  int32_t CountOf(const COM_INSTANCE& camera) const {
    int32_t n = 0;
    for (const COM_INSTANCE& c : cameras) n += c == camera ? 1 : 0;
    return n;
  }

  std::vector<COM_INSTANCE> cameras;
};

class RECORDING_CAMERA_SHOT_LINK : public SINT::CAMERA_SHOT_LINK {
 public:
  void StopShotsUsingCamera(const COM_INSTANCE& camera) override { stopped.push_back(camera); }

  std::vector<COM_INSTANCE> stopped;
};

struct INSTALLED_CAMERA_FAKES {
  INSTALLED_CAMERA_FAKES() {
    SINT::FOLLOWING_CAMERA_LIST::Install(&following);
    SINT::CAMERA_SHOT_LINK::Install(&shots);
  }
  ~INSTALLED_CAMERA_FAKES() {
    following.cameras.clear();
    SINT::FOLLOWING_CAMERA_LIST::Install(nullptr);
    SINT::CAMERA_SHOT_LINK::Install(nullptr);
  }
  INSTALLED_CAMERA_FAKES(const INSTALLED_CAMERA_FAKES&) = delete;
  INSTALLED_CAMERA_FAKES& operator=(const INSTALLED_CAMERA_FAKES&) = delete;

  RECORDING_FOLLOWING_CAMERA_LIST following;
  RECORDING_CAMERA_SHOT_LINK shots;
};

}  // namespace VYN::TEST

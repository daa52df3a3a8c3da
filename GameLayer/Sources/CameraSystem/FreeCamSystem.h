#pragma once
// SINT::FREE_CAM_SYSTEM (class id 4129, system kind 5): hands its camera to
// the engine's free-camera behaviour while it is active and does nothing
// itself each frame (the gameplays give it no camera update either).
// Activate attaches the behaviour to the camera (SCRIPT_CAMERA::
// AttachFreeCamBehaviour); Deactivate clears the animations of the camera's
// node, which removes it. Without a camera only the active flag changes.
//
// No fields and no script methods of its own. Made at run time, never
// stored: no chunk and no image. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"

namespace VYN {
namespace SINT {

class FREE_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4129;

  FREE_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FREE_CAM_SYSTEM() override;

  // ---- overrides ----
  // The base's, then the free-camera behaviour attached to the camera.
  void Activate() override;
  // The base's, then, with a camera, its node's animations cleared.
  void Deactivate() override;
  int32_t GetSystemKind() override { return KIND_FREE_CAMERA; }
  void FrameUpdate() override {}
  void ComputeCamera() override {}
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static FREE_CAM_SYSTEM* From(const COM_INSTANCE& reference);
};

}  // namespace SINT
}  // namespace VYN

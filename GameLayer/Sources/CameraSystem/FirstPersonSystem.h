#pragma once
// SINT::FIRST_PERSON_SYSTEM (class id 4121, system kind 4): the camera at the
// target's eyes. Each update puts the camera at the eye height above the
// target's node, a forward offset ahead of it along its horizontal heading,
// facing that heading, with a 60-degree focal angle. While the game
// configuration's free-heading flag is clear, the character's heading
// follows the camera from the third update after activation on (the first
// two place the camera without turning the character): the node's global
// rotation becomes a turn about Y by the camera's heading plus pi, which is
// kept as the camera heading (a gameplay that replaces this system sets the
// new system's mode from it).
//
// A camera icon (SCRIPT_CAMERA_ICO) as the camera has its free-look mode
// switched on by Activate (its look offsets restarted) and off by
// Deactivate.
//
// Save games: after the base's placement, the camera heading, the update
// count, the eye height and the forward offset (OWN_STATE_VALUES floats): a
// game saved once the character follows the camera goes on so once loaded.
//
// Script methods 50 to 52 after the base's 16 to 49: set the eye height,
// set and get the forward offset. Made at run time, never stored: no chunk
// and no image. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"

namespace VYN {
namespace SINT {

class FIRST_PERSON_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4121;
  static constexpr float DEFAULT_EYE_HEIGHT = 170.0f;
  static constexpr float DEFAULT_FORWARD_OFFSET = 20.0f;
  static constexpr float FOCAL_ANGLE = 1.0471976f;
  // The heading is copied once the update count exceeds this; the count is
  // then held there.
  static constexpr int32_t UPDATES_BEFORE_HEADING = 2;

  enum METHOD : int32_t {
    METHOD_SET_EYE_HEIGHT = 50,
    METHOD_SET_FORWARD_OFFSET,
    METHOD_GET_FORWARD_OFFSET,
  };
  static_assert(METHOD_GET_FORWARD_OFFSET == 52);

  static constexpr int32_t OWN_STATE_VALUES = 4;

  FIRST_PERSON_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FIRST_PERSON_SYSTEM() override;

  void WriteState(KCORE::IO_STREAM& stream) override;
  void ReadState(KCORE::IO_STREAM& stream) override;

  // ---- overrides ----
  // Runs CheckView (the placement).
  void Update() override;
  // The first-person placement: update count, the heading copy, the eye,
  // the orientation, the look-at point and the focal angle. Nothing without
  // camera or a target with a node.
  void CheckView() override;
  void ComputeCamera() override {}
  // The base's, the update count 0, a camera icon's free look on.
  void Activate() override;
  // A camera icon's free look off, then the base's.
  void Deactivate() override;
  int32_t GetSystemKind() override { return KIND_FIRST_PERSON; }
  // Update when active and the target triggers zones.
  void FrameUpdate() override;
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}

  // ---- own state ----
  // Radians: the camera's heading plus pi, last given to the character.
  float GetCameraHeading() const { return m_cameraHeading; }
  int32_t GetUpdateCount() const { return m_updateCount; }
  float GetEyeHeight() const { return m_eyeHeight; }
  void SetEyeHeight(float height) { m_eyeHeight = height; }
  float GetForwardOffset() const { return m_forwardOffset; }
  void SetForwardOffset(float offset) { m_forwardOffset = offset; }

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  // Methods 50 to 52.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static FIRST_PERSON_SYSTEM* From(const COM_INSTANCE& reference);

 private:
  float m_cameraHeading = 0.0f;
  int32_t m_updateCount = 0;
  float m_eyeHeight = DEFAULT_EYE_HEIGHT;
  float m_forwardOffset = DEFAULT_FORWARD_OFFSET;
};

}  // namespace SINT
}  // namespace VYN

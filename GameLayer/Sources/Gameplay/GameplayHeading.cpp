// GAMEPLAY_ABC: the camera-relative heading and the steps that the
// gameplays driving a character share (the camera's rotation and its
// change, turning round on the stairs, the collision state while moving).

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

namespace {

constexpr float HEADING_DEGREES_PER_RADIAN = 57.29578f;

}  // namespace

// q and -q are the same rotation, and the sign of w makes both give the same yaw: (y 0.7071, w
// 0.7071) and (y -0.7071, w -0.7071) both come out at about 90 degrees, while (y 0.7071, w
// -0.7071) gives -90.
float GAMEPLAY_ABC::YawDegrees(const QUATERNION& rotation) {
  // A normalised quaternion's component can round past 1.
  const float half = std::asin(std::clamp(rotation.y, -1.0f, 1.0f));
  return 2.0f * half * (rotation.w < 0.0f ? -1.0f : 1.0f) * HEADING_DEGREES_PER_RADIAN;
}

bool GAMEPLAY_ABC::GetCameraRotation(QUATERNION& rotation) const {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  SCRIPT_CAMERA* camera = system != nullptr ? system->GetCamera() : nullptr;
  if (camera == nullptr) return false;
  rotation = camera->GetGlobalRotation();
  rotation.Normalize();
  return true;
}

bool GAMEPLAY_ABC::TakeCameraChange() {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return false;
  // When the flag answers first the view-check count is not consumed, so a count other than 0
  // stays pending for a later call.
  if (system->IsModeChangedThisFrame()) return true;
  if (system->GetViewCheckCount() == 0) return false;
  system->SetViewCheckCount(0);
  return true;
}

float GAMEPLAY_ABC::GetCameraRelativeHeading(const QUATERNION& frame, const VECTOR& direction) {
  QUATERNION stick;
  stick.SetRotationArc(VECTOR(0.0f, 0.0f, 1.0f), direction);
  stick.Normalize();
  // Without an entity, facing keeps its default value and the heading depends on frame and
  // direction alone.
  QUATERNION facing;
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) {
    facing = entity->GetGlobalRotation();
    facing.Normalize();
    facing.Invert();
    facing.Normalize();
  }
  QUATERNION turn;
  // The order matters, since quaternion products do not commute. With an identity frame and
  // direction +z, an entity turned by 90 degrees gives -90, the turn that brings it back.
  turn.SetProduct(frame, stick);
  turn.Mul(facing);
  turn.Normalize();
  return YawDegrees(turn);
}

void GAMEPLAY_ABC::ReverseOnStairs() {
  m_facingUp = !m_facingUp;
  m_secondZoneActive = false;
  // Two calls negate the quaternion, which is the same rotation, so the frame and facing up are
  // both restored; the second zone's flag stays cleared.
  m_stairsFrame.Mul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f));
}

void GAMEPLAY_ABC::SetEntityCollisionState(int32_t state) {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (manager == nullptr || entity == nullptr) return;
  const COM_INSTANCE& node = entity->GetNodeHandle();
  if (!node.IsNull()) manager->SetEntityState(node, state);
}

}  // namespace VYN::SINT

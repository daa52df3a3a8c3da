// The behaviours' heading to a target, directly and through a scratch
// character.
#include "GameLayer/Sources/ScriptEntity/BehaviourHeading.h"

#include <cmath>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

float HeadingOfRotations(const QUATERNION& facing, const QUATERNION& rotation) {
  QUATERNION inverse = rotation;
  inverse.Invert();
  QUATERNION turn;
  turn.SetMul(facing, inverse);
  // q and -q are the same turn: the one with w >= 0 turns by at most a half
  // turn, and the straight-ahead identity comes out exactly 0.
  if (turn.w < 0.0f) turn.Set(-turn.w, -turn.x, -turn.y, -turn.z);
  // The axis-angle angle, 2 acos(w), from atan2: acos near 1 rounds small
  // turns away (up to 0.04 degree).
  const float sine = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
  const float angle = 2.0f * std::atan2(sine, turn.w);
  const float sign = turn.y < 0.0f ? -1.0f : turn.y > 0.0f ? 1.0f : 0.0f;
  float heading = angle * kDegreesPerRadian * sign;
  if (heading < -180.0f)
    heading += 360.0f;
  else if (heading > 180.0f)
    heading -= 360.0f;
  return heading;
}

float BehaviourHeading(SCRIPT_ENTITY_ABC& entity, const POINT3D& target) {
  M3D::NODE* node = entity.GetNode();
  if (node == nullptr) {
    entity.WarnNoNode("BehaviourHeading");
    return 0.0f;
  }
  // The look-at of the horizontal direction and the half turn together: the
  // turn about y that takes +z onto that direction.
  const VECTOR position = node->GetGlobalPosition();
  const QUATERNION facing(VECTOR::UNIT_Y, std::atan2(target.x - position.x, target.z - position.z));
  return HeadingOfRotations(facing, entity.GetGlobalRotation());
}

float ScratchCharacterHeading(SCRIPT_ENTITY_ABC& entity, const COM_INSTANCE& address) {
  if (entity.GetNode() == nullptr) {
    entity.WarnNoNode("ScratchCharacterHeading");
    return 0.0f;
  }
  if (ADDRESS::From(address) == nullptr) return 0.0f;
  // Held by this reference only: let go when the call returns.
  const COM_INSTANCE scratch(CHARACTER::GetClassDescriptor()->CreateInstance());
  CHARACTER* character = CHARACTER::From(scratch);
  if (character == nullptr) return 0.0f;
  character->SetGlobalPosition(entity.GetGlobalPosition());
  character->TurnTowardsAddress(address);
  return HeadingOfRotations(character->GetGlobalRotation(), entity.GetGlobalRotation());
}

}  // namespace VYN::SINT

#pragma once
// The heading that the turn-to and go-to behaviours steer a character by:
// the signed turn, in degrees within [-180, 180], that would make the
// entity face the target about the vertical axis (positive turns the
// positive way about +y). It is the request angle of the motion kit's
// locomotion requests.
//
// Both forms take R = F x Q^-1, Q the entity's global rotation and F the
// rotation of a character at the entity's position turned towards the
// target (SCRIPT_ENTITY_ABC::TurnTowardsAddress: a look-at, then a half
// turn about y), and give R's axis-angle angle in degrees signed by its
// axis's y (0 when that is 0), brought into [-180, 180]. The angle is taken
// from R with w >= 0 through atan2, which keeps small turns that acos of a
// w near 1 would round away; straight ahead is exactly 0.
// - BehaviourHeading builds F directly as the turn about y that takes +z
//   onto the target's horizontal direction (what the look-at and the half
//   turn make of a target at the entity's height): a target above or below
//   would add its pitch to the turn and, once the entity faced it, make the
//   heading jump between plus and minus that pitch.
// - ScratchCharacterHeading places and turns a scratch run-time CHARACTER
//   (made and let go at every call) to read F from its node, the target at
//   its own height included. On level targets both agree within a
//   thousandth of a degree; it is kept to check and measure the direct
//   form against.
// An entity without a node faces nowhere: both answer 0 (the node lookup
// warns). Main thread only.

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN::SINT {

class SCRIPT_ENTITY_ABC;

float BehaviourHeading(SCRIPT_ENTITY_ABC& entity, const POINT3D& target);
// The address's position is the target (0 when the reference names no
// address).
float ScratchCharacterHeading(SCRIPT_ENTITY_ABC& entity, const COM_INSTANCE& address);
// R = facing x rotation^-1: its signed angle in degrees, in [-180, 180].
float HeadingOfRotations(const QUATERNION& facing, const QUATERNION& rotation);

}  // namespace VYN::SINT

// GAMEPLAY_ABC: the stairs frame kept from the zone events of the
// character's two bone cameras.

#include <cmath>

#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

constexpr float STAIRS_PI = 3.1415927f;
constexpr float STAIRS_TWO_PI = 6.2831855f;
constexpr float STAIRS_DEGREES_PER_RADIAN = 57.29578f;

// Zero gives 0, not 1, so GetStairsHeadingOffset reports no offset when the rotation axis has no
// vertical part.
float SignOf(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

}  // namespace

// Answers 0 or 1 for the character's first or second bone camera, matched by handle, and -1 for a
// null sender, a foreign sender or an entity that is not a CHARACTER. The zone events drop
// anything negative.
int32_t GAMEPLAY_ABC::BoneCameraIndex(const COM_INSTANCE& sender) const {
  if (sender.IsNull()) return -1;
  auto* character = KCOM::OfClass<CHARACTER>(GetEntityObject());
  if (character == nullptr) return -1;
  if (character->GetFirstBoneCameraHandle()->GetHandle() == sender.GetHandle()) return 0;
  if (character->GetSecondBoneCameraHandle()->GetHandle() == sender.GetHandle()) return 1;
  return -1;
}

// The frame is built only when both bone cameras are in the zone: the first one to enter just sets
// its flag, the second one completes the pair. While a frame is active, further enter events
// change nothing but the flags.
void GAMEPLAY_ABC::EnterStairsZone(const COM_INSTANCE& zone, const COM_INSTANCE& sender, bool onStairs) {
  if (!m_active) return;
  const int32_t which = BoneCameraIndex(sender);
  if (which < 0) return;
  (which == 0 ? m_boneCam1InZone : m_boneCam2InZone) = true;
  if (!m_boneCam1InZone || !m_boneCam2InZone || m_stairsFrameActive) return;
  SCRIPT_ZONE* stairs = SCRIPT_ZONE::From(zone);
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (stairs == nullptr || entity == nullptr) {
    LogWarning("GAMEPLAY_ABC %d : a stairs zone event without a zone or an entity; no stairs frame", LogId());
    return;
  }
  // The frame: a rotation about the vertical axis by the zone trigger's
  // reference angle plus a half turn.
  float angle = stairs->GetTriggerAngle() + STAIRS_PI;
  // Brings the sum back into -pi to pi. A trigger angle of 2.0 gives 5.14, which wraps to -1.14;
  // one correction is enough for trigger angles within a full turn either way.
  if (angle > STAIRS_PI)
    angle -= STAIRS_TWO_PI;
  else if (angle < -STAIRS_PI)
    angle += STAIRS_TWO_PI;
  m_stairsFrame.SetAxisAngle(VECTOR(0.0f, 1.0f, 0.0f), angle);
  m_stairsFrame.Normalize();
  // Facing down the stairs turns the frame round.
  VECTOR f, g;
  m_stairsFrame.TransformVector(f, VECTOR(0.0f, 0.0f, 1.0f));
  entity->GetGlobalRotation().TransformVector(g, VECTOR(0.0f, 0.0f, 1.0f));
  // Compares the forward axes of frame and entity. A product of exactly 0, an entity square across
  // the stairs, counts as facing down.
  if (f.Dot(g) > 0.0f) {
    m_facingUp = true;
  } else {
    m_facingUp = false;
    m_stairsFrame.PostMul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f));
  }
  if (onStairs) m_onStairs = true;
  m_stairsFrameActive = true;
  const COM_INSTANCE kit = GetEntityMotionKit();
  if (kit.IsNull()) return;
  if (SCRIPT_ENTITY_ABC* driven = GetEntityObject()) {
    // The old setting is kept for OnStairsZoneExit to put back. The check of m_stairsFrameActive
    // above stops a repeated enter event from saving the false written on the next line.
    m_savedAttitudes = driven->IsMotionAttitudesAllowed();
    driven->AllowMotionAttitudes(false);
  }
}

void GAMEPLAY_ABC::OnStairsZoneEnter(const COM_INSTANCE& zone, const COM_INSTANCE& sender) {
  EnterStairsZone(zone, sender, true);
}

// Builds the same frame as OnStairsZoneEnter but leaves m_onStairs as it was.
void GAMEPLAY_ABC::OnZoneEnter(const COM_INSTANCE& zone, const COM_INSTANCE& sender) {
  EnterStairsZone(zone, sender, false);
}

void GAMEPLAY_ABC::OnStairsZoneExit(const COM_INSTANCE&, const COM_INSTANCE& sender) {
  if (!m_active) return;
  const int32_t which = BoneCameraIndex(sender);
  if (which < 0) return;
  (which == 0 ? m_boneCam1InZone : m_boneCam2InZone) = false;
  // The frame outlives the first camera's exit. If that camera comes back before the other one
  // leaves, the old frame and facing stay in use.
  if (m_boneCam1InZone || m_boneCam2InZone) return;
  m_onStairs = false;
  if (!m_stairsFrameActive) return;
  m_stairsFrameActive = false;
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity != nullptr && !entity->GetMotionKit().IsNull()) entity->AllowMotionAttitudes(m_savedAttitudes);
}

void GAMEPLAY_ABC::OnSecondZoneEnter(const COM_INSTANCE&, const COM_INSTANCE& sender) {
  const int32_t which = BoneCameraIndex(sender);
  if (which < 0) return;
  (which == 0 ? m_boneCam1InZone2 : m_boneCam2InZone2) = true;
  // One camera is enough here, unlike the stairs zone, but only while a stairs frame is active;
  // leaving takes both cameras.
  if (!m_stairsFrameActive) return;
  m_inSecondZone = true;
  m_secondZoneActive = true;
}

void GAMEPLAY_ABC::OnSecondZoneExit(const COM_INSTANCE&, const COM_INSTANCE& sender) {
  const int32_t which = BoneCameraIndex(sender);
  if (which < 0) return;
  (which == 0 ? m_boneCam1InZone2 : m_boneCam2InZone2) = false;
  if (m_boneCam1InZone2 || m_boneCam2InZone2) return;
  m_inSecondZone = false;
  if (m_stairsFrameActive) m_secondZoneActive = false;
}

// The per-camera flags are not touched, so with both still set the next enter event from either
// camera can build a new frame at once.
void GAMEPLAY_ABC::ClearZoneState() {
  m_onStairs = false;
  m_inSecondZone = false;
  m_secondZoneActive = false;
  m_stairsFrameActive = false;
}

// Signed angle in degrees between the entity's rotation and the stairs frame, taken from the
// rotation that separates them. The sign comes from the axis's vertical part, and the result is
// wrapped: 270 degrees about the upward axis becomes -90.
float GAMEPLAY_ABC::GetStairsHeadingOffset() {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return 0.0f;
  QUATERNION q;
  q.SetInverse(entity->GetGlobalRotation());
  QUATERNION r;
  r.SetProduct(m_stairsFrame, q);
  r.Normalize();
  VECTOR axis(0.0f, 0.0f, 0.0f);
  float angle = 0.0f;
  r.GetAxisAngle(axis, angle);
  float degrees = angle * SignOf(axis.y) * STAIRS_DEGREES_PER_RADIAN;
  if (degrees > 180.0f)
    degrees -= 360.0f;
  else if (degrees < -180.0f)
    degrees += 360.0f;
  return degrees;
}

void GAMEPLAY_ABC::StrafeOnStairs(float degrees) {
  // Written as a negated less-than so that a NaN is turned away as well as a heading at or past
  // the limit.
  if (!(std::fabs(degrees) < STRAFE_LIMIT_DEGREES)) return;
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  VECTOR side;
  m_stairsFrame.TransformVector(side, VECTOR(1.0f, 0.0f, 0.0f));
  side.SetUnitLength();
  // The shift grows linearly with the heading: half the limit moves the entity half of
  // STRAFE_STEP, and the sign picks the side. It is a step per call, not scaled by frame time.
  side *= degrees / STRAFE_LIMIT_DEGREES * STRAFE_STEP;
  POINT3D position = entity->GetGlobalPosition();
  position += side;
  entity->SetGlobalPosition(position);
}

}  // namespace VYN::SINT

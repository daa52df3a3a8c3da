/*
 * Steps one channel of a look-at. Update measures the turn still left, either from the target
 * direction or from what the children passed up, picks a speed, moves and clamps the stored
 * angles, and hands the remainder to the parent through the owning node. A channel also reads its
 * parent's angles, limits and limited flag. Children therefore have to be stepped before their
 * parent: it needs their turns, and they work with the state it left one step earlier. Passed
 * turns are not cleared here.
 */
#include "3DEngine/Sources/Behavior/TargetAnim/TargetTrack.h"

#include <cmath>

#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"

namespace VYN::M3D {

namespace {

constexpr float TRACK_PI = 3.14159265f;
constexpr float TRACK_EPSILON = 1e-6f;
const VECTOR FORWARD_AXIS(0.0f, 0.0f, 1.0f);
// Reach limits of a root channel: (pitch, heading) while following, and
// the lower pair it must come back under once it gave up.
constexpr float REACH_PITCH = 1.0995574f;      // 63 degrees
constexpr float REACH_HEADING = 2.1991148f;    // 126 degrees
constexpr float RETURN_PITCH = 1.0210176f;     // 58.5 degrees
constexpr float RETURN_HEADING = 2.042035f;    // 117 degrees

struct TRACK_STATE {
  QUATERNION rotation;
  QUATERNION current;
  VECTOR delta{0.0f, 0.0f, 0.0f};
  VECTOR newAngles{0.0f, 0.0f, 0.0f};
  float goalPitch = 0.0f;
  float goalHeading = 0.0f;
  float factor = 0.0f;
  VECTOR absolute{0.0f, 0.0f, 0.0f};
};

// An arc angle has no sign of its own, so the X or Y part of its axis supplies one. That is exact
// when the direction lies in the plane square to that axis, as both callers arrange.
float ArcAngleAbout(const VECTOR& to, bool aboutY) {
  QUATERNION arc;
  arc.SetRotationArc(FORWARD_AXIS, to);
  VECTOR axis;
  float angle = 0.0f;
  arc.GetAxisAngle(axis, angle);
  return ((aboutY ? axis.y : axis.x) < 0.0f) ? -angle : angle;
}

// Scales a speed down as the turn left (in half turns) gets small.
float SlowDown(float r) {
  // Example: r = 0.05 (9 degrees) gives 0.5, and r = 0.015 gives 0.15 * 0.5 = 0.075.
  float k = 1.0f;
  if (r < 0.1f) k *= 1.0f - (0.1f - r) / 0.1f;
  if (r < 0.03f) k *= 1.0f - (0.03f - r) / 0.03f;
  return k;
}

VECTOR TranslationOfMatrix(const MATRIX& m) { return VECTOR(m.m[3][0], m.m[3][1], m.m[3][2]); }

}  // namespace

QUATERNION TARGET_TRACK::QuaternionFromAngles(float x, float y, float z) {
  QUATERNION qx(VECTOR(1.0f, 0.0f, 0.0f), x);
  QUATERNION qy(VECTOR(0.0f, 1.0f, 0.0f), y);
  QUATERNION qz(VECTOR(0.0f, 0.0f, 1.0f), z);
  QUATERNION out;
  out.SetMul(qz, qy);
  out.SetMul(out, qx);
  return out;
}

VECTOR TARGET_TRACK::QuaternionToPitchHeading(const QUATERNION& q) {
  VECTOR d;
  q.TransformVector(d, FORWARD_AXIS);
  VECTOR flat(d.x, 0.0f, d.z);
  QUATERNION heading;
  float h = 0.0f;
  // A direction straight up or down has no heading; it stays 0 instead of being taken from a
  // near-zero vector.
  if (flat.GetLength() > TRACK_EPSILON) {
    flat.SetUnitLength();
    heading.SetRotationArc(FORWARD_AXIS, flat);
    h = ArcAngleAbout(flat, true);
  }
  // Undoing the heading brings the direction into the YZ plane, where the angle left is pure
  // pitch. Roll is lost, since a direction cannot show it.
  QUATERNION inverse = heading;
  inverse.Invert();
  VECTOR level;
  inverse.TransformVector(level, d);
  level.SetUnitLength();
  return VECTOR(ArcAngleAbout(level, false), h, 0.0f);
}

MATRIX TARGET_TRACK::GetRootFrame(TARGET_ANIM_STRUCT& node) const {
  // Directions of the whole chain are measured in one frame: channel 0's bone with its offset
  // undone.
  const TARGET_TRACK* first = node.GetTrack(0);
  const int32_t b = first != nullptr ? first->boneIndex : -1;
  MATRIX inverseOffset;
  inverseOffset.SetInverseAffine(node.GetBoneOffsetMatrix(b));
  MATRIX frame;
  frame.SetMulAffine(inverseOffset, node.GetBoneMatrix(b));
  frame.m[0][3] = frame.m[1][3] = frame.m[2][3] = 0.0f;
  frame.m[3][3] = 1.0f;
  return frame;
}

MATRIX TARGET_TRACK::GetChannelFrame(TARGET_ANIM_STRUCT& node) const {
  MATRIX inverseRoot;
  inverseRoot.SetInverseAffine(GetRootFrame(node));
  MATRIX frame;
  frame.SetMulAffine(inverseRoot, node.GetBoneMatrix(boneIndex));
  return frame;
}

void TARGET_TRACK::Update(const VECTOR& target, float step, TARGET_ANIM_STRUCT& node) {
  TRACK_STATE s;
  s.factor = step;
  TARGET_TRACK* parentTrack = parent >= 0 ? node.GetTrack(parent) : nullptr;

  // The direction of the target in the root frame, from this channel's bone.
  auto directionOfTarget = [&]() {
    const VECTOR v = target - TranslationOfMatrix(node.GetBoneMatrix(boneIndex));
    MATRIX inverseRoot;
    inverseRoot.SetInverseAffine(GetRootFrame(node));
    VECTOR dir;
    inverseRoot.TransformVector(v, dir);
    dir.SetUnitLength();
    return dir;
  };

  // Aim.
  if (aimsAtTarget != 0) {
    const VECTOR dir = directionOfTarget();
    QUATERNION frameRotation;
    GetChannelFrame(node).GetQuaternion(frameRotation);
    const VECTOR current = QuaternionToPitchHeading(frameRotation);
    s.rotation.SetRotationArc(FORWARD_AXIS, dir);
    const VECTOR aim = QuaternionToPitchHeading(s.rotation);
    s.delta.Set(aim.x - current.x, aim.y - current.y, aim.z - current.z);
  } else {
    passed.Normalize();
    s.rotation = passed;
    s.delta = QuaternionToPitchHeading(passed);
    // A root's reach is judged by the straight line to the target, because the passed turn is only
    // a remainder.
    if (parentTrack == nullptr) {
      QUATERNION arc;
      arc.SetRotationArc(FORWARD_AXIS, directionOfTarget());
      s.absolute = QuaternionToPitchHeading(arc);
    }
  }
  s.newAngles = angles;
  s.current = QuaternionFromAngles(angles.x, angles.y, angles.z);

  // Share with the parent, or test the reach.
  if (parentTrack == nullptr) {
    const int32_t was = limited;
    limited = 0;
    if (std::fabs(s.absolute.x) > limits.x || std::fabs(s.absolute.y) > limits.y) {
      limited = 1;
      // At a heading of 120 degrees, past its limits, a root that was following carries on (under
      // 126) but one that had given up stays so (over 117). Without the gap, a target near the
      // edge could flip the state every frame.
      const float a = was != 0 ? RETURN_PITCH : REACH_PITCH;
      const float b = was != 0 ? RETURN_HEADING : REACH_HEADING;
      if (std::fabs(s.absolute.x) > a || std::fabs(s.absolute.y) > b) {
        s.delta.x = -0.25f * angles.x;
        s.delta.y = -0.25f * angles.y;
      } else {
        limited = 0;
      }
    }
    s.goalPitch = s.delta.x;
    s.goalHeading = s.delta.y;
  } else {
    const VECTOR& pl = parentTrack->limits;
    const VECTOR& pa = parentTrack->angles;
    const float sumX = limits.x + pl.x;
    const float sumY = limits.y + pl.y;
    const float shareX = sumX != 0.0f ? limits.x / sumX : 0.0f;
    const float shareY = sumY != 0.0f ? limits.y / sumY : 0.0f;
    // The goal is the mean of two turns: the one that takes this channel to its share of the
    // combined angle, and all that is left. With limits of 30 here and 60 on the parent, both at 0
    // and 30 degrees left, it is (10 + 30) / 2 = 20.
    s.goalPitch = 0.5f * (shareX * (pa.x + angles.x + s.delta.x) - angles.x) + 0.5f * s.delta.x;
    s.goalHeading = 0.5f * (shareY * (pa.y + angles.y + s.delta.y) - angles.y) + 0.5f * s.delta.y;
  }

  // Speeds.
  VECTOR g(s.goalPitch, s.goalHeading, 0.0f);
  const float a = g.GetLength();
  if (a > TRACK_EPSILON) g.SetUnitLength();
  const float k = SlowDown(a / TRACK_PI);
  speed.Set(maxSpeed.x * g.x * k, maxSpeed.y * g.y * k, 0.0f);

  // Integration.
  const float f = s.factor;
  float rollDelta = s.delta.z;
  s.newAngles.z += speed.z * f;
  rollDelta -= speed.z * f;
  // A step at least as long as the turn left lands exactly on it and stops the axis. Otherwise
  // delta keeps the rest for the parent.
  auto integrate = [f](float& angle, float& delta, float& axisSpeed) {
    const float stepAngle = axisSpeed * f;
    if (std::fabs(stepAngle) >= std::fabs(delta)) {
      angle += delta;
      delta = 0.0f;
      axisSpeed = 0.0f;
    } else {
      angle += stepAngle;
      delta -= stepAngle;
    }
  };
  integrate(s.newAngles.x, s.delta.x, speed.x);
  integrate(s.newAngles.y, s.delta.y, speed.y);
  // A remainder above 90 degrees is halved before it goes up: 120 becomes 60.
  if (std::fabs(s.delta.x) > TRACK_PI * 0.5f) s.delta.x *= 0.5f;
  if (std::fabs(s.delta.y) > TRACK_PI * 0.5f) s.delta.y *= 0.5f;
  s.rotation = QuaternionFromAngles(s.delta.x, s.delta.y, rollDelta);
  float* newAxis[3] = {&s.newAngles.x, &s.newAngles.y, &s.newAngles.z};
  const float limit[3] = {limits.x, limits.y, limits.z};
  float* axisSpeed[3] = {&speed.x, &speed.y, &speed.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(*newAxis[i]) > limit[i]) {
      *newAxis[i] = std::copysign(limit[i], *newAxis[i]);
      *axisSpeed[i] = 0.0f;
    }
  }
  // A parent that gave up overrides the aim: pitch and heading step from their old values toward
  // 0, slowing near rest. The remainder in s.rotation is still passed up.
  if (parentTrack != nullptr && parentTrack->limited != 0) {
    VECTOR v(-angles.x, -angles.y, 0.0f);
    const float b = v.GetLength();
    if (b > TRACK_EPSILON) v.SetUnitLength();
    const float r = b / TRACK_PI;
    float sx = maxSpeed.x * v.x;
    float sy = maxSpeed.y * v.y;
    const float kk = SlowDown(r);
    sx *= kk;
    sy *= kk;
    s.newAngles.x = angles.x + f * sx;
    s.newAngles.y = angles.y + f * sy;
  }
  rotation = QuaternionFromAngles(s.newAngles.x, s.newAngles.y, s.newAngles.z);
  angles = s.newAngles;

  // What is left goes up to the parent.
  if (parentTrack != nullptr) {
    QUATERNION q;
    q.SlerpFromIdentityNoFlip(passingWeight, s.rotation);
    node.AddPassedRotation(parent, q);
  }
}

}  // namespace VYN::M3D

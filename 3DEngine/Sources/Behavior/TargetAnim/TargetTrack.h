#pragma once
// TARGET_TRACK: one channel of a look-at. It turns one bone towards a point
// (or follows what its child channels pass up), in pitch (about X) and
// heading (about Y), at a bounded angular speed that slows near the goal,
// within per-axis angle limits. A child shares its turn with its parent in
// proportion to their limits; a root channel gives up on a target beyond
// reach (with hysteresis) and its children then return to rest.
//
// Limits that sum to 0 with the parent's share nothing (no 0/0). Angles in
// radians. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace M3D {

class TARGET_ANIM_STRUCT;

class TARGET_TRACK {
 public:
  static constexpr float DEFAULT_MAX_SPEED = 0.05235988f;  // 3 degrees

  // One frame; step is the anim node's time delta (speeds are per unit).
  void Update(const VECTOR& target, float step, TARGET_ANIM_STRUCT& node);
  void ResetMotion() {
    speed.Set(0.0f, 0.0f, 0.0f);
    angles.Set(0.0f, 0.0f, 0.0f);
  }
  void CopyMotionState(const TARGET_TRACK& other) {
    rotationSetting = other.rotationSetting;
    speed = other.speed;
    angles = other.angles;
  }
  void AddPassedRotation(const QUATERNION& q) { passed.Mul(q); }
  void ResetPassedRotation() { passed.SetIdentity(); }

  void SetMaxSpeed(const VECTOR& v) { maxSpeed = v; }
  void SetLimits(const VECTOR& v) { limits = v; }
  void SetRotationSetting(const VECTOR& v) { rotationSetting = v; }
  void SetPassingWeight(float w) { passingWeight = w; }
  // Asks the channel to follow its children (stored negated).
  void SetFollowChildren(bool follow) { aimsAtTarget = follow ? 0 : 1; }
  void SetBoneId(int32_t id) { boneId = id; }

  static QUATERNION QuaternionFromAngles(float x, float y, float z);
  // (pitch, heading, 0).
  static VECTOR QuaternionToPitchHeading(const QUATERNION& q);

  QUATERNION rotation;
  QUATERNION passed;
  VECTOR rotationSetting{0.0f, 0.0f, 0.0f};
  VECTOR speed{0.0f, 0.0f, 0.0f};
  VECTOR maxSpeed{DEFAULT_MAX_SPEED, DEFAULT_MAX_SPEED, 0.0f};
  VECTOR limits{0.0f, 0.0f, 0.0f};
  VECTOR angles{0.0f, 0.0f, 0.0f};
  float passingWeight = 1.0f;
  int32_t boneId = -1;
  int32_t boneIndex = -1;
  int32_t parent = -1;
  int32_t aimsAtTarget = 0;
  float unused = 1.0f;
  int32_t limited = 0;

 private:
  MATRIX GetRootFrame(TARGET_ANIM_STRUCT& node) const;
  MATRIX GetChannelFrame(TARGET_ANIM_STRUCT& node) const;
};

}  // namespace M3D
}  // namespace VYN

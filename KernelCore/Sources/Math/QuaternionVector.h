#pragma once
// QUATERNION_VECTOR: a rigid transform, rotation q then translation t
// (p -> q p q* + t). t lies in its own 16-byte slot.

#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN {

struct QUATERNION_VECTOR {
  QUATERNION q;
  VECTOR t;

  // No rotation, t uninitialised.
  QUATERNION_VECTOR() = default;
  QUATERNION_VECTOR(const QUATERNION& rotation, const VECTOR& translation) : q(rotation), t(translation) {}

  void SetIdentity() {
    q.SetIdentity();
    t = VECTOR::ZERO;
  }
  // q p q* + t
  VECTOR& TransformPoint(VECTOR& out, const VECTOR& p) const {
    q.TransformVector(out, p);
    out += t;
    return out;
  }

  // out = this after other: rotation this.q x other.q, translation this.q
  // applied to other.t plus this.t. out may be this or other.
  QUATERNION_VECTOR& Compose(QUATERNION_VECTOR& out, const QUATERNION_VECTOR& other) const;
  // The transform that undoes this one.
  void Invert();
  // this = this after other (other applied first).
  void ComposeWith(const QUATERNION_VECTOR& other) { Compose(*this, other); }
  // out = inverse of reference after this: this transform in the reference's frame.
  QUATERNION_VECTOR& GetRelativeTo(QUATERNION_VECTOR& out, const QUATERNION_VECTOR& reference) const;
  // Rotation by QUATERNION::SlerpNoFlip, translation linear. this may be a or b.
  void Interpolate(float s, const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b);
  // The same with QUATERNION::Slerp (shorter arc).
  void InterpolateShortest(float s, const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b);
  // From no rotation and no translation to a.
  void InterpolateFromIdentity(float s, const QUATERNION_VECTOR& a);
  void InterpolateFromIdentityNoFlip(float s, const QUATERNION_VECTOR& a);
};

static_assert(sizeof(QUATERNION_VECTOR) == 32);

}  // namespace VYN

/*
 * Chains, inverts and blends rigid transforms. Compose is the base: GetRelativeTo inverts a copy
 * of the reference and composes that with this transform, while the interpolators blend rotation
 * and translation separately. Inputs are copied before the first write, so a result may overlay
 * its operands.
 */
#include "KernelCore/Sources/Math/QuaternionVector.h"

namespace VYN {

QUATERNION_VECTOR& QUATERNION_VECTOR::Compose(QUATERNION_VECTOR& out, const QUATERNION_VECTOR& other) const {
  const QUATERNION_VECTOR a = *this;
  const QUATERNION_VECTOR b = other;
  out.q.SetMul(a.q, b.q);
  a.q.TransformVector(out.t, b.t);
  out.t += a.t;
  return out;
}

void QUATERNION_VECTOR::Invert() {
  // The rotation goes first because the new translation is the old one turned by the inverted q,
  // then negated. A quarter turn about z with t = (1, 0, 0) becomes the reverse turn with t = (0,
  // 1, 0).
  q.Invert();
  VECTOR moved;
  q.TransformVector(moved, t);
  t = -moved;
}

QUATERNION_VECTOR& QUATERNION_VECTOR::GetRelativeTo(QUATERNION_VECTOR& out,
                                                    const QUATERNION_VECTOR& reference) const {
  const QUATERNION_VECTOR self = *this;
  QUATERNION_VECTOR inverse = reference;
  inverse.Invert();
  return inverse.Compose(out, self);
}

void QUATERNION_VECTOR::Interpolate(float s, const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b) {
  const VECTOR ta = a.t, tb = b.t;
  q.SlerpNoFlip(s, a.q, b.q);
  t.SetLerp(s, ta, tb);
}

void QUATERNION_VECTOR::InterpolateShortest(float s, const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b) {
  const VECTOR ta = a.t, tb = b.t;
  q.Slerp(s, a.q, b.q);
  t.SetLerp(s, ta, tb);
}

void QUATERNION_VECTOR::InterpolateFromIdentity(float s, const QUATERNION_VECTOR& a) {
  const VECTOR ta = a.t;
  q.SlerpFromIdentity(s, a.q);
  t.SetScaled(ta, s);
}

void QUATERNION_VECTOR::InterpolateFromIdentityNoFlip(float s, const QUATERNION_VECTOR& a) {
  const VECTOR ta = a.t;
  q.SlerpFromIdentityNoFlip(s, a.q);
  t.SetScaled(ta, s);
}

}  // namespace VYN

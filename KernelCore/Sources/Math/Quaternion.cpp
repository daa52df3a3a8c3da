/*
 * Converts, interpolates, streams and packs rotations. Log turns a unit quaternion into its axis
 * times half its angle and Exp turns that back; Pow, SlerpLogExp, Squad and SquadControlPoint are
 * built on this pair. The other slerps weigh their two ends by sines and fall back to linear
 * weights where the sine is too small to divide by. GetEulerAngles peels off one rotation after
 * another with SetRotationArc and reads each angle through GetAxisAngle.
 */
#include "KernelCore/Sources/Math/Quaternion.h"

#include <cmath>

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {

// The angle of a rotation with its sign taken from one axis component.
float SignedAngle(const QUATERNION& q, int component) {
  // GetAxisAngle makes the sum of the axis components non-negative, yet one component can still be
  // negative, like y in (0.8, -0.6, 0). The angle then changes sign, so that it counts about the
  // positive axis.
  VECTOR axis;
  float angle = 0.0f;
  q.GetAxisAngle(axis, angle);
  const float c = component == 0 ? axis.x : component == 1 ? axis.y : axis.z;
  return c < 0.0f ? -angle : angle;
}

}  // namespace

// ---- algebra

QUATERNION& QUATERNION::Exp(QUATERNION& out, const QUATERNION& src) {
  // src is expected with w = 0, as Log leaves it, so that its norm is the half angle.
  const float theta = std::sqrt(src.GetSquareNorm());
  const float s = std::sin(theta);
  // Covers theta = 0, where s / theta has no value, and theta near MATH_PI, where the result would
  // be -1, the same rotation as the identity.
  if (std::fabs(s) < 0.000001f) {
    out.SetIdentity();
    return out;
  }
  const float k = s / theta;
  out.Set(std::cos(theta), src.x * k, src.y * k, src.z * k);
  return out;
}

QUATERNION& QUATERNION::Log(QUATERNION& out, const QUATERNION& src) {
  // The copy is needed because out, which may be src, is cleared before the components are read.
  const QUATERNION q = src;
  out.Set(0.0f, 0.0f, 0.0f, 0.0f);
  float theta;
  // Rounding can push w slightly past 1 or -1, where acos gives NaN.
  if (q.w >= 1.0f)
    theta = 0.0f;
  else if (q.w <= -1.0f)
    theta = MATH_PI;
  else
    theta = std::acos(q.w);
  const float s = std::sin(theta);
  if (std::fabs(s) >= 0.000001f) {
    const float k = theta / s;
    out.x = q.x * k;
    out.y = q.y * k;
    out.z = q.z * k;
  }
  return out;
}

QUATERNION& QUATERNION::Pow(QUATERNION& out, const QUATERNION& q, float t) {
  QUATERNION l;
  // For a quarter turn about Z the log has z = 0.7854; t = 0.5 makes it 0.3927, and Exp returns an
  // eighth of a turn.
  Log(l, q);
  l.Scale(t);
  return Exp(out, l);
}

// ---- conversions

void QUATERNION::SetAxisAngle(const VECTOR& axis, float angle) {
  const float length = axis.GetLength();
  if (length <= 0.000001f) {
    SetIdentity();
    return;
  }
  // Dividing by the length here normalises the axis: (0, 0, 2) with angle MATH_PI gives k = 0.5
  // and z = 1.
  const float k = std::sin(angle * 0.5f) / length;
  Set(std::cos(angle * 0.5f), axis.x * k, axis.y * k, axis.z * k);
}

void QUATERNION::GetAxisAngle(VECTOR& axis, float& angle) const {
  float h;
  if (w >= 1.0f) {
    axis.Set(x, y, z);
    h = 0.0f;
  } else {
    h = w <= -1.0f ? MATH_PI : std::acos(w);
    if (h == 0.0f) {
      axis.Set(x, y, z);
    } else {
      const float k = 1.0f / std::sin(h);
      axis.Set(x * k, y * k, z * k);
    }
  }
  // Negating both axis and angle keeps the rotation. For z = -0.7071, w = 0.7071 the axis (0, 0,
  // -1) becomes (0, 0, 1) and the angle -1.5708. A negative w is not folded back, so the angle can
  // exceed a half turn: w = -0.5 gives a magnitude of 4.189.
  if (axis.x + axis.y + axis.z < 0.0f) {
    axis.Negate();
    h = -h;
  }
  angle = 2.0f * h;
}

void QUATERNION::SetAngles(const ANGLE3D& a) {
  const float cx = std::cos(a.x * 0.5f), sx = std::sin(a.x * 0.5f);
  const float cy = std::cos(a.y * 0.5f), sy = std::sin(a.y * 0.5f);
  const float cz = std::cos(a.z * 0.5f), sz = std::sin(a.z * 0.5f);
  // The three-factor product multiplied out. With only a.x set it reduces to x = sx, w = cx and y
  // = z = 0.
  x = cz * cy * sx - cx * sz * sy;
  y = cx * cz * sy + sz * cy * sx;
  z = sz * cy * cx - sx * cz * sy;
  w = sx * sz * sy + cz * cy * cx;
}

void QUATERNION::SetFromAxesAngles(float ax, float ay, float az) {
  const QUATERNION qx(VECTOR::UNIT_X, ax);
  const QUATERNION qy(VECTOR::UNIT_Y, ay);
  const QUATERNION qz(VECTOR::UNIT_Z, az);
  QUATERNION r;
  // The factor order differs from that of SetAngles, so the same three angles generally give
  // another rotation there.
  r.SetProduct(qy, qx);
  SetProduct(r, qz);
}

void QUATERNION::SetFromMatrix(const MATRIX& m) { m.GetQuaternion(*this); }

void QUATERNION::SetRotationArc(const VECTOR& from, const VECTOR& to) {
  VECTOR c;
  c.Cross(from, to);
  float d;
  VECTOR axis;
  if (c.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
    // Nearly parallel directions: the angle comes from the unit directions.
    VECTOR f, t;
    f.SetNormalized(from);
    t.SetNormalized(to);
    d = f.Dot(t);
    // The short cross product still names the axis unless the directions are
    // exactly parallel. For exactly opposite directions any axis at right
    // angles to them does: the Y axis for directions across it (the half turn
    // the engine has always made), else the perpendicular of the direction.
    VECTOR n = c;
    if (n.Normalize(1.0f) != 0.0f) {
      axis = n;
    } else if (std::fabs(f.y) < 0.000001f || d > 0.0f) {
      // When d is positive the angle is practically 0 and the choice of axis has no real effect.
      axis = VECTOR::UNIT_Y;
    } else {
      f.GetPerpendicular(axis);
      axis.SetUnitLength();
    }
  } else {
    axis = c;
    axis.SetUnitLength();
    // Uses the vectors as given, so d is the cosine only when both have unit length. X to Y gives
    // d = 0, axis Z, and w = z = 0.7071.
    d = from.Dot(to);
  }
  const float theta = d >= 1.0f ? 0.0f : d <= -1.0f ? MATH_PI : ClampedACos(d);
  const float s = std::sin(theta * 0.5f);
  Set(std::cos(theta * 0.5f), axis.x * s, axis.y * s, axis.z * s);
}

void QUATERNION::GetEulerAngles(float& aboutX, float& aboutY, float& aboutZ) const {
  VECTOR v;
  TransformVector(v, VECTOR::UNIT_Z);
  // Dropping y leaves the heading of the rotated Z axis. If that axis points straight up or down
  // nothing is left, and yaw stays the identity it was constructed as.
  VECTOR f(v.x, 0.0f, v.z);
  QUATERNION yaw;
  if (f.GetLength() > 0.000001f) {
    f.SetUnitLength();
    yaw.SetRotationArc(VECTOR::UNIT_Z, f);
  }
  QUATERNION yawInverse;
  yawInverse.SetInverse(yaw);
  VECTOR u;
  // With yaw undone the direction lies in the YZ plane, so the arc from Z to it is a turn about X
  // alone.
  yawInverse.TransformVector(u, v);
  QUATERNION pitch;
  pitch.SetRotationArc(VECTOR::UNIT_Z, u);
  aboutX = SignedAngle(pitch, 0);
  aboutY = SignedAngle(yaw, 1);
  QUATERNION yp;
  yp.SetProduct(yaw, pitch);
  // What remains after removing yaw x pitch is the turn about Z. The rotation is thus yaw x pitch
  // x rest, the order SetFromAxesAngles builds.
  yp.Invert();
  QUATERNION rest;
  rest.SetProduct(yp, *this);
  aboutZ = SignedAngle(rest, 2);
}

void QUATERNION::DecomposeHeadingPitchRoll(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationFromQuaternion(*this);
  m.DecomposeHeadingPitchRoll(pitch, heading, rest);
}

// ---- interpolations

void QUATERNION::Lerp(float t, const QUATERNION& a, const QUATERNION& b, bool normalise) {
  // IsEqual also accepts b = -a, whose blend at t = 0.5 would be all zeros and could not be
  // normalised.
  if (a.IsEqual(b)) {
    *this = a;
    return;
  }
  const float k0 = 1.0f - t;
  Set(k0 * a.w + t * b.w, k0 * a.x + t * b.x, k0 * a.y + t * b.y, k0 * a.z + t * b.z);
  if (normalise) Normalize();
}

namespace {

// Whether a slerp whose dot product is d weighs its ends by sines: then its
// angle and the angle's sine. Otherwise the weights stay linear.
inline bool SineWeighted(float d, float& theta, float& s) {
  // The negated comparison sends a NaN d to the linear weights too.
  if (!(std::fabs(1.0f - d) > 0.000001f)) return false;
  theta = ClampedACos(d);
  s = std::sin(theta);
  // Also refuses d = -1, where the angle is MATH_PI and its sine almost 0.
  return std::fabs(s) > 0.000001f;
}

// k0 and k1 on the arc of angle theta whose sine is s.
inline void SineWeights(float t, float theta, float s, float& k0, float& k1) {
  // For a right angle and t = 0.5 both weights are 0.7071; linear weights of 0.5 would shorten the
  // result.
  k0 = std::sin((1.0f - t) * theta) / s;
  k1 = std::sin(t * theta) / s;
}

inline void SetWeighted(QUATERNION& out, float k0, const QUATERNION& qa, float k1, const QUATERNION& qb) {
  out.Set(k0 * qa.w + k1 * qb.w, k0 * qa.x + k1 * qb.x, k0 * qa.y + k1 * qb.y, k0 * qa.z + k1 * qb.z);
}

}  // namespace

void QUATERNION::SlerpNoFlip(float t, const QUATERNION& a, const QUATERNION& b) {
  const QUATERNION qa = a, qb = b;
  float k0 = 1.0f - t, k1 = t;
  float theta, s;
  // theta and s are read only after a true answer, as a false one can leave them unset.
  if (SineWeighted(qa.Dot(qb), theta, s)) SineWeights(t, theta, s, k0, k1);
  SetWeighted(*this, k0, qa, k1, qb);
}

SLERP_ARC QUATERNION::NoFlipArc(const QUATERNION& a, const QUATERNION& b) {
  // Each product of the dot product is the same either way round.
  SLERP_ARC arc;
  float theta, s;
  if (SineWeighted(a.Dot(b), theta, s)) arc = {theta, s};
  return arc;
}

// t may vary from call to call, but a and b must be the pair the arc was made from, in either
// order.
void QUATERNION::SlerpNoFlipOnArc(float t, const QUATERNION& a, const QUATERNION& b, const SLERP_ARC& arc) {
  const QUATERNION qa = a, qb = b;
  float k0 = 1.0f - t, k1 = t;
  // A sine-weighted arc's sine is never 0.
  if (arc.sine != 0.0f) SineWeights(t, arc.angle, arc.sine, k0, k1);
  SetWeighted(*this, k0, qa, k1, qb);
}

namespace {
void SlerpFromIdentityWith(QUATERNION& self, float t, const QUATERNION& source, bool flip) {
  const QUATERNION q = source;
  // The dot product with the identity is simply q.w.
  const float c = flip ? std::fabs(q.w) : q.w;
  float k0 = 1.0f - t, k1 = t;
  if (1.0f - c > 0.000001f) {
    const float theta = ClampedACos(c);
    const float s = std::sin(theta);
    if (s != 0.0f) {
      k0 = std::sin((1.0f - t) * theta) / s;
      k1 = std::sin(t * theta) / s;
    }
  }
  // The starting end is 1 or -1 in w, matching the sign of q.w; both are the identity rotation.
  const float w = q.w >= 0.0f ? k1 * q.w + k0 : k1 * q.w - k0;
  self.Set(w, k1 * q.x, k1 * q.y, k1 * q.z);
}
}  // namespace

void QUATERNION::SlerpFromIdentity(float t, const QUATERNION& q) { SlerpFromIdentityWith(*this, t, q, true); }

void QUATERNION::SlerpFromIdentityNoFlip(float t, const QUATERNION& q) {
  SlerpFromIdentityWith(*this, t, q, false);
}

void QUATERNION::BlendFromIdentity(float t, const QUATERNION& q, bool normalise) {
  const QUATERNION s = q;
  const float rest = 1.0f - t;
  // Adding rest with the sign of w avoids cancellation: w = -0.6 at t = 0.5 gives -0.8 instead of
  // 0.2.
  const float nw = s.w >= 0.0f ? t * s.w + rest : t * s.w - rest;
  Set(nw, t * s.x, t * s.y, t * s.z);
  if (normalise) Normalize();
}

QUATERNION& QUATERNION::SlerpLogExp(QUATERNION& out, float t, const QUATERNION& a, const QUATERNION& b) {
  const QUATERNION qa = a;
  QUATERNION inverse;
  inverse.SetInverse(qa);
  QUATERNION relative;
  // The turn that leads from a to b. At t = 1 it is applied whole and gives b; at t = 0 the result
  // is a. Its sign is not changed, so a negative w takes the longer way.
  relative.SetProduct(b, inverse);
  QUATERNION l;
  Log(l, relative);
  l.Scale(t);
  QUATERNION e;
  Exp(e, l);
  out.SetProduct(e, qa);
  return out;
}

QUATERNION& QUATERNION::Squad(QUATERNION& out, float t, const QUATERNION& q1, const QUATERNION& a,
                              const QUATERNION& b, const QUATERNION& q2) {
  QUATERNION p, s;
  SlerpLogExp(p, t, q1, q2);
  p.Normalize();
  SlerpLogExp(s, t, a, b);
  s.Normalize();
  // The blend factor is 0 at t = 0 and t = 1, so the curve passes through q1 and q2, and peaks at
  // 0.5 halfway, where the control points pull hardest.
  return SlerpLogExp(out, 2.0f * t * (1.0f - t), p, s);
}

void QUATERNION::SquadControlPoint(const QUATERNION& prev, const QUATERNION& cur, const QUATERNION& next,
                                   QUATERNION& out) {
  const QUATERNION c = cur;
  QUATERNION inverse;
  inverse.SetInverse(c);
  QUATERNION toNext, toPrev, logNext, logPrev;
  // Both neighbours are expressed relative to cur, with the inverse on the left, which is why the
  // correction e is multiplied on the right below. For evenly spaced keys about one axis the two
  // logs cancel, and the control point is cur itself.
  toNext.SetProduct(inverse, next);
  toPrev.SetProduct(inverse, prev);
  Log(logNext, toNext);
  Log(logPrev, toPrev);
  QUATERNION sum;
  logNext.Add(sum, logPrev);
  sum.Scale(-0.25f);
  QUATERNION e;
  Exp(e, sum);
  out.SetProduct(c, e);
  out.Normalize();
}

// ---- stream form

KCORE::IO_STREAM& QUATERNION::Read(KCORE::IO_STREAM& stream) {
  // w comes first in the stream but last in memory, so the four floats cannot be read as one
  // block.
  stream.GetFloat(w);
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  return stream;
}

KCORE::IO_STREAM& QUATERNION::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(w);
  stream.PutFloat(x);
  stream.PutFloat(y);
  stream.PutFloat(z);
  return stream;
}

// ---- packed form

namespace {
// Maps -1 to 0, 0 to 32767 and 1 to 65534; 0.5 gives 49150.5, cut to 49150. Components must stay
// within -1 to 1: -1.0001 yields -3, which wraps to 65533 and unpacks as nearly 1.
uint16_t PackComponent(float c) {
  return static_cast<uint16_t>(TruncateToInt64((static_cast<double>(c) + 1.0) * 32767.0));
}
// Truncation costs less than one step of 1/32767: 49150 comes back as 0.499985, while -1, 0 and 1
// return exactly.
float UnpackComponent(uint16_t v) { return static_cast<float>(v / 32767.0 - 1.0); }
}  // namespace

void PACKED_QUATERNION::Set(const QUATERNION& q) {
  x = PackComponent(q.x);
  y = PackComponent(q.y);
  z = PackComponent(q.z);
  w = PackComponent(q.w);
}

// Components are cut separately and not renormalised here, so the norm can be slightly off 1.
QUATERNION& PACKED_QUATERNION::Get(QUATERNION& out) const {
  out.Set(UnpackComponent(w), UnpackComponent(x), UnpackComponent(y), UnpackComponent(z));
  return out;
}

}  // namespace VYN

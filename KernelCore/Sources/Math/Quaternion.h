#pragma once
// QUATERNION: the engine's rotation value, four floats in memory order
// x, y, z, w. Wherever a quaternion is given as four numbers (constructor,
// Set, stream form) the order is w, x, y, z.
//
// A rotation by angle a about a unit axis n is (n sin(a/2), cos(a/2)); q and
// -q are the same rotation. Products are Hamilton products, the rotation of a
// vector is q v q*, and the rotation of a x b applies b first, then a (its
// matrix is M(b) x M(a)).
//
// Every operation reads its operands before writing, so the result may be
// one of them.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct MATRIX;
struct ANGLE3D;

// The arc of a spherical interpolation between two unit quaternions: its
// angle and the angle's sine, the sine 0 where the weights stay linear.
struct SLERP_ARC {
  float angle = 0.0f;
  float sine = 0.0f;
};

struct QUATERNION {
  float x, y, z, w;

  // The identity (0, 0, 0, 1).
  constexpr QUATERNION() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  constexpr QUATERNION(float aw, float ax, float ay, float az) : x(ax), y(ay), z(az), w(aw) {}
  QUATERNION(const VECTOR& axis, float angle) { SetAxisAngle(axis, angle); }

  // ---- construction and access
  QUATERNION& Set(float aw, float ax, float ay, float az) {
    x = ax;
    y = ay;
    z = az;
    w = aw;
    return *this;
  }
  void Get(float& ow, float& ox, float& oy, float& oz) const {
    ow = w;
    ox = x;
    oy = y;
    oz = z;
  }
  float GetX() const { return x; }
  float GetY() const { return y; }
  float GetZ() const { return z; }
  float GetW() const { return w; }
  // Component i in memory order: 0 x, 1 y, 2 z, 3 w.
  float GetComponent(int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  float& Component(int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  void SetIdentity() { Set(1.0f, 0.0f, 0.0f, 0.0f); }
  void Copy(const QUATERNION& q) { *this = q; }
  QUATERNION& Assign(const QUATERNION& q) {
    if (&q != this) *this = q;
    return *this;
  }
  VECTOR GetVectorPart() const { return VECTOR(x, y, z); }

  // ---- algebra
  // this = a x b
  void SetProduct(const QUATERNION& a, const QUATERNION& b) {
    const float rw = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    const float rx = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    const float ry = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    const float rz = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    Set(rw, rx, ry, rz);
  }
  void SetMul(const QUATERNION& a, const QUATERNION& b) { SetProduct(a, b); }
  // this = this x q
  void PostMul(const QUATERNION& q) { SetProduct(*this, q); }
  void Mul(const QUATERNION& q) { SetProduct(*this, q); }
  QUATERNION& MulInto(QUATERNION& out, const QUATERNION& q) const {
    out.SetProduct(*this, q);
    return out;
  }
  QUATERNION& GetScaled(QUATERNION& out, float s) const {
    out.Set(w * s, x * s, y * s, z * s);
    return out;
  }
  QUATERNION& Scale(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  QUATERNION& Add(QUATERNION& out, const QUATERNION& q) const {
    out.Set(w + q.w, x + q.x, y + q.y, z + q.z);
    return out;
  }
  float Dot(const QUATERNION& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
  float GetSquareNorm() const { return x * x + y * y + z * z + w * w; }
  float GetNorm() const { return std::sqrt(GetSquareNorm()); }
  // Scales to unit norm; a zero quaternion is left as it is.
  void Normalize() {
    const float norm = GetNorm();
    if (norm == 0.0f) return;
    Scale(1.0f / norm);
  }
  void SetUnitLength() { Normalize(); }
  // Inverse (conjugate over the square norm); a zero quaternion is left as it is.
  QUATERNION& Invert() {
    const float sq = GetSquareNorm();
    if (sq == 0.0f) return *this;
    Set(w / sq, -x / sq, -y / sq, -z / sq);
    return *this;
  }
  void SetInverse(const QUATERNION& q) {
    *this = q;
    Invert();
  }
  bool IsUnit() const { return std::fabs(GetSquareNorm() - 1.0f) < 0.000001f; }
  bool IsIdentity() const { return IsUnit() && std::fabs(w - 1.0f) < 0.000001f; }
  // Equal within 0.00001 per component; q and -q compare equal.
  bool IsEqual(const QUATERNION& q) const {
    const float e = MATH_EQUALITY_TOLERANCE;
    // Both ways need the magnitudes of w and q.w within e: their difference
    // is the smaller of |w - q.w| and |-w - q.w|, rounded alike. Most pairs
    // stop at this one test.
    if (!FloatEqualsWithin(__builtin_fabsf(w), __builtin_fabsf(q.w), e)) return false;
    if (FloatEqualsWithin(w, q.w, e) && FloatEqualsWithin(x, q.x, e) && FloatEqualsWithin(y, q.y, e) &&
        FloatEqualsWithin(z, q.z, e))
      return true;
    return FloatEqualsWithin(-w, q.w, e) && FloatEqualsWithin(-x, q.x, e) && FloatEqualsWithin(-y, q.y, e) &&
           FloatEqualsWithin(-z, q.z, e);
  }
  // out = q v q* (for a unit q the rotation of v; v may be out).
  VECTOR& TransformVector(VECTOR& out, const VECTOR& v) const {
    const float vx = v.x, vy = v.y, vz = v.z;
    const float k0 = w * w - (x * x + y * y + z * z);
    const float k1 = 2.0f * (x * vx + y * vy + z * vz);
    const float k2 = 2.0f * w;
    const float cx = y * vz - z * vy, cy = z * vx - x * vz, cz = x * vy - y * vx;
    out.x = k0 * vx + k1 * x + k2 * cx;
    out.y = k0 * vy + k1 * y + k2 * cy;
    out.z = k0 * vz + k1 * z + k2 * cz;
    return out;
  }
  VECTOR& RotateVector(VECTOR& out, const VECTOR& v) const { return TransformVector(out, v); }
  static QUATERNION& Exp(QUATERNION& out, const QUATERNION& src);
  static QUATERNION& Log(QUATERNION& out, const QUATERNION& src);
  // out = exp(t x log(q))
  static QUATERNION& Pow(QUATERNION& out, const QUATERNION& q, float t);

  // ---- conversions
  // Axis of any length; an axis shorter than 0.000001 gives the identity.
  void SetAxisAngle(const VECTOR& axis, float angle);
  // The axis is returned with a non-negative component sum (the angle takes
  // the sign instead); the identity gives the axis (0, 0, 0) and angle 0.
  void GetAxisAngle(VECTOR& axis, float& angle) const;
  // The rotation of MATRIX::SetRotationXYZ: qz x qy x qx.
  void SetAngles(const ANGLE3D& a);
  // qy(ay) x qx(ax) x qz(az): Z applied first, then X, then Y.
  void SetFromAxesAngles(float ax, float ay, float az);
  void SetFromMatrix(const MATRIX& m);
  // Shortest rotation taking direction from to direction to.
  void SetRotationArc(const VECTOR& from, const VECTOR& to);
  void GetEulerAngles(float& aboutX, float& aboutY, float& aboutZ) const;
  void DecomposeHeadingPitchRoll(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const;

  // ---- interpolations (t in [0, 1])
  void Lerp(float t, const QUATERNION& a, const QUATERNION& b, bool normalise);
  // Spherical, along the shorter arc. Inline, so that loops of it overlap
  // their arc cosine and sine calls (the compiler's built-ins are the C
  // library's float functions; no math header needed here).
  void Slerp(float t, const QUATERNION& a, const QUATERNION& b) {
    if (a.IsEqual(b)) {
      *this = a;
      return;
    }
    const QUATERNION qa = a;
    QUATERNION qb = b;
    float d = qa.Dot(qb);
    if (d < 0.0f) {
      d = -d;
      qb.Scale(-1.0f);
    }
    float k0 = 1.0f - t, k1 = t;
    // d is not negative here. The weights stay linear within 0.000001 of 1
    // and above it (where the clamped arc cosine gives 0 and so does its
    // sine), and for a NaN d. Below, the angle is at least 0.0014, so its
    // sine is far from 0: one test, and no wait on a sine before the next
    // call.
    if (1.0f - d > 0.000001f) {
      const float theta = __builtin_acosf(d);
      const float s = __builtin_sinf(theta);
      k0 = __builtin_sinf((1.0f - t) * theta) / s;
      k1 = __builtin_sinf(t * theta) / s;
    }
    Set(k0 * qa.w + k1 * qb.w, k0 * qa.x + k1 * qb.x, k0 * qa.y + k1 * qb.y, k0 * qa.z + k1 * qb.z);
  }
  // Spherical, without the shorter-arc choice and the equality shortcut.
  void SlerpNoFlip(float t, const QUATERNION& a, const QUATERNION& b);
  // SlerpNoFlip in two halves, for keys interpolated many times over: the
  // arc between a and b (the same for b and a), worked out once, then the
  // interpolation on it, which gives SlerpNoFlip's bits.
  static SLERP_ARC NoFlipArc(const QUATERNION& a, const QUATERNION& b);
  void SlerpNoFlipOnArc(float t, const QUATERNION& a, const QUATERNION& b, const SLERP_ARC& arc);
  void SlerpFromIdentity(float t, const QUATERNION& q);
  void SlerpFromIdentityNoFlip(float t, const QUATERNION& q);
  void BlendFromIdentity(float t, const QUATERNION& q, bool normalise);
  // out = exp(t x log(b x a^-1)) x a
  static QUATERNION& SlerpLogExp(QUATERNION& out, float t, const QUATERNION& a, const QUATERNION& b);
  // Spherical quadrangle between keys q1 and q2 with control points a and b.
  static QUATERNION& Squad(QUATERNION& out, float t, const QUATERNION& q1, const QUATERNION& a,
                           const QUATERNION& b, const QUATERNION& q2);
  // The control point of key cur.
  static void SquadControlPoint(const QUATERNION& prev, const QUATERNION& cur, const QUATERNION& next,
                                QUATERNION& out);

  // Stream form: four floats w, x, y, z.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(QUATERNION) == 16);

inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const QUATERNION& q) { return q.Write(stream); }
inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, QUATERNION& q) { return q.Read(stream); }

// A unit quaternion packed in 8 bytes: each component c as the 16-bit value
// trunc((c + 1) x 32767), memory order x, y, z, w.
struct PACKED_QUATERNION {
  uint16_t x, y, z, w;

  void Set(const QUATERNION& q);
  // The quaternion the packed values stand for (c = value / 32767 - 1).
  QUATERNION& Get(QUATERNION& out) const;
  bool IsEqual(const PACKED_QUATERNION& other) const {
    return x == other.x && y == other.y && z == other.z && w == other.w;
  }
  bool IsDifferent(const PACKED_QUATERNION& other) const { return !IsEqual(other); }
};

static_assert(sizeof(PACKED_QUATERNION) == 8);

}  // namespace VYN

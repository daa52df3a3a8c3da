#pragma once
// VECTOR: a direction or displacement of three floats. The type is aligned on
// 16 bytes, so vectors in arrays and records lie 16 bytes apart; the fourth
// float of each slot is padding that no operation reads or writes.
//
// Coordinates are Y up and left-handed; vectors are row vectors multiplied on
// the left of a MATRIX.

#include <cmath>
#include <cstdint>
#include <new>

#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct PLANE;

struct alignas(16) VECTOR {
  float x, y, z;

  // Leaves the components uninitialised.
  VECTOR() = default;
  constexpr VECTOR(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  static const VECTOR& UNIT_X;
  static const VECTOR& UNIT_Y;
  static const VECTOR& UNIT_Z;
  static const VECTOR& NEG_UNIT_X;
  static const VECTOR& NEG_UNIT_Y;
  static const VECTOR& NEG_UNIT_Z;
  static const VECTOR& MAX_VECTOR;
  static const VECTOR& MIN_VECTOR;
  static const VECTOR ZERO;

  // Copies x, y and z unless other is this vector.
  VECTOR& Assign(const VECTOR& other) {
    if (&other != this) {
      x = other.x;
      y = other.y;
      z = other.z;
    }
    return *this;
  }
  static void CopyConstruct(VECTOR* destination, const VECTOR& source) {
    new (static_cast<void*>(destination)) VECTOR(source.x, source.y, source.z);
  }

  VECTOR& Set(float ax, float ay, float az) {
    x = ax;
    y = ay;
    z = az;
    return *this;
  }
  void SetX(float v) { x = v; }
  void SetY(float v) { y = v; }
  void SetZ(float v) { z = v; }
  float GetX() const { return x; }
  float GetY() const { return y; }
  float GetZ() const { return z; }

  bool IsNull(float tolerance) const {
    return std::fabs(x) <= tolerance && std::fabs(y) <= tolerance && std::fabs(z) <= tolerance;
  }
  // True when at least two components are below 0.000001 in magnitude.
  bool IsAxisAligned() const {
    int small = (std::fabs(x) < 0.000001f) + (std::fabs(y) < 0.000001f) + (std::fabs(z) < 0.000001f);
    return small >= 2;
  }
  // Every component within 0.001 of the other's (strict, absolute).
  bool IsEqual(const VECTOR& other) const {
    return FloatEqualsWithin(x, other.x, 0.001f) && FloatEqualsWithin(y, other.y, 0.001f) &&
           FloatEqualsWithin(z, other.z, 0.001f);
  }
  bool IsDifferent(const VECTOR& other) const { return !IsEqual(other); }

  float GetSquareLength() const { return x * x + y * y + z * z; }
  float GetLength() const { return std::sqrt(GetSquareLength()); }

  // Scales the vector to the given length and returns the length it had. A
  // vector shorter than 0.000001 is left as it is and 0 is returned.
  float Normalize(float length) {
    const float current = GetLength();
    if (current < MATH_NORMALIZE_EPSILON) return 0.0f;
    const float k = length / current;
    x *= k;
    y *= k;
    z *= k;
    return current;
  }
  float SetUnitLength() { return Normalize(1.0f); }
  float SetNormalized(const VECTOR& v) {
    Assign(v);
    return Normalize(1.0f);
  }

  float Dot(const VECTOR& v) const { return x * v.x + y * v.y + z * v.z; }
  // The plane through this point with the given normal.
  PLANE ToPlane(const VECTOR& normal) const;
  // this . (a x b)
  float TripleProduct(const VECTOR& a, const VECTOR& b) const {
    return x * (a.y * b.z - a.z * b.y) + y * (a.z * b.x - a.x * b.z) + z * (a.x * b.y - a.y * b.x);
  }
  // this = a x b; a or b may be this vector.
  void Cross(const VECTOR& a, const VECTOR& b) {
    const float cx = a.y * b.z - a.z * b.y;
    const float cy = a.z * b.x - a.x * b.z;
    const float cz = a.x * b.y - a.y * b.x;
    x = cx;
    y = cy;
    z = cz;
  }

  VECTOR& Add(VECTOR& out, const VECTOR& v) const {
    out.Set(x + v.x, y + v.y, z + v.z);
    return out;
  }
  VECTOR& Sub(VECTOR& out, const VECTOR& v) const {
    out.Set(x - v.x, y - v.y, z - v.z);
    return out;
  }
  void SetSub(const VECTOR& a, const VECTOR& b) { Set(a.x - b.x, a.y - b.y, a.z - b.z); }
  // this = b - a
  void SetDifference(const VECTOR& a, const VECTOR& b) { Set(b.x - a.x, b.y - a.y, b.z - a.z); }
  void SetScaled(const VECTOR& v, float s) { Set(v.x * s, v.y * s, v.z * s); }
  // this += v * s
  void AddScaled(const VECTOR& v, float s) {
    x += v.x * s;
    y += v.y * s;
    z += v.z * s;
  }
  VECTOR& MulAssign(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  // Multiplies by 1 / s; a zero divisor leaves the vector unchanged.
  VECTOR& DivAssign(float s) {
    if (s == 0.0f) return *this;
    return MulAssign(1.0f / s);
  }
  void Negate() {
    x = -x;
    y = -y;
    z = -z;
  }
  // this = a + t (b - a)
  void SetLerp(float t, const VECTOR& a, const VECTOR& b) {
    Set((b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z);
  }
  // A vector at right angles to this one (not normalised): the component of
  // smallest magnitude becomes 0 and the other two swap with one sign change.
  VECTOR& GetPerpendicular(VECTOR& out) const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
      out.Set(1.0f, 0.0f, 0.0f);
    } else if (ay >= ax && az >= ax) {
      out.Set(0.0f, z, -y);
    } else if (ay <= ax && ay <= az) {
      out.Set(-z, 0.0f, x);
    } else {
      out.Set(y, -x, 0.0f);
    }
    return out;
  }

  VECTOR& operator+=(const VECTOR& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  VECTOR& operator-=(const VECTOR& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  VECTOR& operator*=(float s) { return MulAssign(s); }
  VECTOR operator+(const VECTOR& v) const { return VECTOR(x + v.x, y + v.y, z + v.z); }
  VECTOR operator-(const VECTOR& v) const { return VECTOR(x - v.x, y - v.y, z - v.z); }
  VECTOR operator-() const { return VECTOR(-x, -y, -z); }
  VECTOR operator*(float s) const { return VECTOR(x * s, y * s, z * s); }

  // Stream form: x, y, z as 32-bit floats.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(VECTOR) == 16 && alignof(VECTOR) == 16);

// The named constants, contiguous in this order.
inline constexpr VECTOR VECTOR_CONSTANTS[8] = {
    {1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},
    {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f},
    {MATH_MAX_FLOAT, MATH_MAX_FLOAT, MATH_MAX_FLOAT},
    {-MATH_MAX_FLOAT, -MATH_MAX_FLOAT, -MATH_MAX_FLOAT},
};
inline const VECTOR& VECTOR::UNIT_X = VECTOR_CONSTANTS[0];
inline const VECTOR& VECTOR::UNIT_Y = VECTOR_CONSTANTS[1];
inline const VECTOR& VECTOR::UNIT_Z = VECTOR_CONSTANTS[2];
inline const VECTOR& VECTOR::NEG_UNIT_X = VECTOR_CONSTANTS[3];
inline const VECTOR& VECTOR::NEG_UNIT_Y = VECTOR_CONSTANTS[4];
inline const VECTOR& VECTOR::NEG_UNIT_Z = VECTOR_CONSTANTS[5];
inline const VECTOR& VECTOR::MAX_VECTOR = VECTOR_CONSTANTS[6];
inline const VECTOR& VECTOR::MIN_VECTOR = VECTOR_CONSTANTS[7];
inline constexpr VECTOR VECTOR::ZERO{0.0f, 0.0f, 0.0f};

inline VECTOR operator*(float s, const VECTOR& v) { return v * s; }

inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const VECTOR& v) { return v.Write(stream); }
inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, VECTOR& v) { return v.Read(stream); }

// Exchanges two vectors (the same object is allowed).
inline void SwapVectors(VECTOR& a, VECTOR& b) {
  const VECTOR copy = a;
  a = b;
  b = copy;
}

}  // namespace VYN

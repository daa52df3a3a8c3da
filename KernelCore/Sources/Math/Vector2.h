#pragma once
// VECTOR2: a 2D vector of two floats with its arithmetic.

#include <cmath>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct VECTOR2 {
  float x, y;

  VECTOR2() = default;
  constexpr VECTOR2(float ax, float ay) : x(ax), y(ay) {}

  void Set(float ax, float ay) {
    x = ax;
    y = ay;
  }
  void SetDifference(const VECTOR2& a, const VECTOR2& b) { Set(a.x - b.x, a.y - b.y); }
  void Subtract(const VECTOR2& a) { Set(x - a.x, y - a.y); }
  void SetSum(const VECTOR2& a, const VECTOR2& b) { Set(a.x + b.x, a.y + b.y); }
  void Add(const VECTOR2& a) { Set(x + a.x, y + a.y); }
  void Scale(float s) { Set(x * s, y * s); }

  float GetSquaredLength() const { return x * x + y * y; }
  float GetLength() const { return std::sqrt(GetSquaredLength()); }
  float Dot(const VECTOR2& b) const { return x * b.x + y * b.y; }
  float Cross(const VECTOR2& b) const { return x * b.y - y * b.x; }

  // Scales to unit length; a zero vector is left unchanged.
  void Normalize();
  // this := the part of a along b; the rest of a. A zero b gives zero
  // (projection) and a (rejection).
  void SetProjection(const VECTOR2& a, const VECTOR2& b);
  void SetRejection(const VECTOR2& a, const VECTOR2& b);
  // Inside or on the edges of a triangle whose corners run clockwise (x to
  // the right, y up).
  bool IsInTriangle(const VECTOR2& a, const VECTOR2& b, const VECTOR2& c) const;

  // Stream form: x, y as float32.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(VECTOR2) == 8);

}  // namespace VYN

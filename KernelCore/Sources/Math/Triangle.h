#pragma once
// TRIANGLE: three vertices in 16-byte slots. Its winding defines its normal
// (v1 - v0) x (v2 - v0).

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct MATRIX;

struct TRIANGLE {
  VECTOR v0, v1, v2;

  TRIANGLE() = default;
  constexpr TRIANGLE(const VECTOR& a, const VECTOR& b, const VECTOR& c) : v0(a), v1(b), v2(c) {}

  // Copies the three vertices unless other is this triangle.
  TRIANGLE& Assign(const TRIANGLE& other) {
    if (&other != this) {
      v0 = other.v0;
      v1 = other.v1;
      v2 = other.v2;
    }
    return *this;
  }
  const VECTOR& GetVertex(int i) const { return i == 0 ? v0 : i == 1 ? v1 : v2; }

  // Stream form: the three vertices, three float32 each (a tab between
  // vertices in the text form).
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
  // Each vertex as a point.
  void Transform(const MATRIX& m);
  // A point of the triangle drawn from the engine's random numbers.
  VECTOR RandomPoint() const;
};

static_assert(sizeof(TRIANGLE) == 48);

}  // namespace VYN

#pragma once
// TRIANGLE: three vertices in 16-byte slots. Its winding defines its normal
// (v1 - v0) x (v2 - v0).

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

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
};

static_assert(sizeof(TRIANGLE) == 48);

}  // namespace VYN

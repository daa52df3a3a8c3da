#pragma once
// VERTICAL_RAY: finds the nearest downward-facing triangle above a point and
// the nearest upward-facing triangle below it (the scene code uses it to find
// the zone that holds a position).
//
// above holds the height of the nearest accepted triangle over the point plus
// one unit (a triangle up to one unit below the point still counts as above);
// below holds minus the depth of the nearest accepted triangle under the
// point plus one unit.

#include <cstdint>

#include "KernelCore/Sources/Math/Triangle.h"

namespace VYN {

struct VERTICAL_RAY {
  VECTOR point;
  float above;
  float below;

  VERTICAL_RAY() : point(VECTOR::ZERO), above(MATH_MAX_FLOAT), below(-MATH_MAX_FLOAT) {}
  explicit VERTICAL_RAY(const VECTOR& p) : point(p), above(MATH_MAX_FLOAT), below(-MATH_MAX_FLOAT) {}
  VERTICAL_RAY(const VERTICAL_RAY& other) = default;
  VERTICAL_RAY& operator=(const VERTICAL_RAY& other) = default;
  VERTICAL_RAY& Assign(const VERTICAL_RAY& other) {
    if (&other != this) point = other.point;
    above = other.above;
    below = other.below;
    return *this;
  }

  // Upward test; on success updates above.
  bool IntersectTriangleAbove(const TRIANGLE& t);
  // Downward test; on success updates below.
  bool IntersectTriangleBelow(const TRIANGLE& t);
  // Both tests: the flags are set to 1 on success and never cleared. Answers
  // the downward result.
  bool IntersectTriangle(const TRIANGLE& t, uint8_t& aboveFlag, uint8_t& belowFlag);
};

static_assert(sizeof(VERTICAL_RAY) == 32);

}  // namespace VYN

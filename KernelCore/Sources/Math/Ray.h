#pragma once
// RAY: a half-line, origin and direction in 16-byte slots. The direction's
// length is free; distances along the ray are counted in units of it.

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct MATRIX;

struct RAY {
  VECTOR origin;
  VECTOR direction;

  RAY() = default;
  constexpr RAY(const VECTOR& o, const VECTOR& dir) : origin(o), direction(dir) {}

  RAY& Assign(const RAY& other) {
    if (&other != this) {
      origin = other.origin;
      direction = other.direction;
    }
    return *this;
  }
  // Origin copied, direction copied and normalised to length 1.
  void Set(const VECTOR& o, const VECTOR& dir) {
    origin.Assign(o);
    direction.Assign(dir);
    direction.Normalize(1.0f);
  }
  // The ray along a segment: origin at start, direction end - start
  // normalised to length 1 (a direction shorter than 1e-6 stays as it is).
  void SetFromSegment(const VECTOR& start, const VECTOR& end) { Set(start, end - start); }
  // Origin as a point, direction as a vector (not renormalised, so a ray
  // parameter keeps its meaning across the transform).
  void Transform(const MATRIX& m);
  // origin + t direction
  VECTOR GetPoint(float t) const { return origin + direction * t; }

  // Stream form: origin then direction, each x, y, z.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(RAY) == 32);

}  // namespace VYN

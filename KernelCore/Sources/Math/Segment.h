#pragma once
// SEGMENT: the finite line between p0 and p1 (16-byte slots).

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct SEGMENT {
  VECTOR p0;
  VECTOR p1;

  SEGMENT() = default;
  constexpr SEGMENT(const VECTOR& a, const VECTOR& b) : p0(a), p1(b) {}

  float GetSquareLength() const { return (p1 - p0).GetSquareLength(); }
  float GetLength() const { return std::sqrt(GetSquareLength()); }
  // Squared distance from the point to the nearest point of the segment.
  float SquareDistanceToPoint(const VECTOR& point) const;
  // True when the point lies beside the segment: |w x d|^2 < 1, it projects
  // ahead of p0 and it is nearer to p0 than the segment is long (d = p1 - p0,
  // w = point - p0).
  bool IsPointNear(const VECTOR& point) const;
  // Kept for the collision code, which calls it on each segment it builds.
  void Prepare(int32_t) {}

  // Stream form: p0 then p1, each x, y, z.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(SEGMENT) == 32);

}  // namespace VYN

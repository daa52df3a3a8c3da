#pragma once
// OBR: a rectangle placed in 3D space, a centre, two axes U and V and the
// half extents along them. Its corners are centre +- e0 U +- e1 V. Portals
// fit one around their outline and build from it the planes that bound what
// the eye sees through them.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
struct MATRIX;
struct PLANE;

struct OBR {
  VECTOR centre{0.0f, 0.0f, 0.0f};
  VECTOR u{0.0f, 0.0f, 0.0f};
  VECTOR v{0.0f, 0.0f, 0.0f};
  float e0 = 0.0f;
  float e1 = 0.0f;

  // 0 points: empty at the origin with axes X and Y; 1: empty at that point;
  // 2: the segment between them (V zero); more: Fit.
  void Build(int32_t count, const VECTOR* points, float epsilon);
  // Principal-axis fit. The X and Y axes are taken when the points do not
  // spread or the power iteration does not settle.
  void Fit(int32_t count, const VECTOR* points, float epsilon);
  // Centre as a point, axes as vectors; extents unchanged.
  void Transform(const MATRIX& m);
  float GetArea() const;
  // The four planes through the eye and the edges (+e0 U, -e1 V, -e0 U,
  // +e1 V), the rectangle on their negative side. False (nothing written)
  // when the eye lies in the rectangle's plane.
  bool BuildViewPlanes(const VECTOR& eye, PLANE planes[4]) const;
  // The record's 64 bytes as they lie in memory (memory images only).
  void WriteRaw(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(OBR) == 64);

}  // namespace VYN

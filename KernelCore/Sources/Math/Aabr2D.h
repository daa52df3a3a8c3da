#pragma once
// AABR2D: an axis-aligned rectangle of the plane, minimum and maximum corners.
// TRIANGLE2D: a triangle of the plane, vertices P, Q, R. The 2D shape family
// grows around these records; the 2D intersection tests rely only on them.

#include "KernelCore/Sources/Math/Point2D.h"

namespace VYN::KCORE {

struct AABR2D {
  POINT2D min;
  POINT2D max;

  AABR2D() = default;
  constexpr AABR2D(float minX, float minY, float maxX, float maxY) : min(minX, minY), max(maxX, maxY) {}

  float GetCenterX() const { return (min.x + max.x) * 0.5f; }
  float GetCenterY() const { return (min.y + max.y) * 0.5f; }
};

struct TRIANGLE2D {
  POINT2D p;
  POINT2D q;
  POINT2D r;
};

}  // namespace VYN::KCORE

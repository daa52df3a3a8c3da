#pragma once
// AABR2D: an axis-aligned rectangle of the plane, minimum and maximum corners.
// TRIANGLE2D: a triangle of the plane, vertices P, Q, R. The 2D shape family
// grows around these records; the 2D intersection tests rely only on them.

#include <cstdint>

#include "KernelCore/Sources/Math/Point2D.h"

namespace VYN::KCORE {

class IO_STREAM;

// Polymorphic: the quadtree cells derive from it and store themselves
// through Read and Write.
struct AABR2D {
  POINT2D min;
  POINT2D max;

  AABR2D() = default;
  constexpr AABR2D(float minX, float minY, float maxX, float maxY) : min(minX, minY), max(maxX, maxY) {}
  AABR2D(const AABR2D&) = default;
  AABR2D& operator=(const AABR2D&) = default;
  virtual ~AABR2D() = default;

  // Stream form: min x, min y, max x, max y as float32.
  virtual IO_STREAM& Read(IO_STREAM& stream);
  virtual IO_STREAM& Write(IO_STREAM& stream) const;

  float GetCenterX() const { return (min.x + max.x) * 0.5f; }
  float GetCenterY() const { return (min.y + max.y) * 0.5f; }
  POINT2D GetMin() const { return min; }
  POINT2D GetMax() const { return max; }
  float GetArea() const { return (max.y - min.y) * (max.x - min.x); }

  // Edge i: 0 bottom, 1 right, 2 top, 3 left; any other number as 0.
  void GetEdge(int32_t i, POINT2D& a, POINT2D& b) const;
  // Grows the rectangle to contain the point (both corners of the other).
  void Extend(const POINT2D& p);
  void Extend(const AABR2D& other);
  // Area of the part of the triangle inside the rectangle; 0 for a
  // triangle with two equal corners.
  float GetIntersectionArea(const POINT2D& a, const POINT2D& b, const POINT2D& c) const;
};

struct TRIANGLE2D {
  POINT2D p;
  POINT2D q;
  POINT2D r;
};

}  // namespace VYN::KCORE

/*
 * Streams, grows and measures an axis-aligned rectangle. The overlap area with a triangle comes
 * from clipping the triangle to the rectangle through IntersectConvex2D and summing the pieces of
 * the resulting polygon.
 */
#include "KernelCore/Sources/Math/Aabr2D.h"

#include <cmath>

#include "KernelCore/Sources/Math/Intersection2D.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

namespace {

constexpr float kAabr2DCornerTolerance = 0.00001f;

bool AreCornersEqual(const POINT2D& p, const POINT2D& q) {
  return std::fabs(p.x - q.x) < kAabr2DCornerTolerance && std::fabs(p.y - q.y) < kAabr2DCornerTolerance;
}

}  // namespace

IO_STREAM& AABR2D::Read(IO_STREAM& stream) {
  stream.GetFloat(min.x);
  stream.GetFloat(min.y);
  stream.GetFloat(max.x);
  stream.GetFloat(max.y);
  return stream;
}

IO_STREAM& AABR2D::Write(IO_STREAM& stream) const {
  stream.PutFloat(min.x);
  stream.PutComment("\t");
  stream.PutFloat(min.y);
  stream.PutComment("\t");
  stream.PutFloat(max.x);
  stream.PutComment("\t");
  stream.PutFloat(max.y);
  return stream;
}

// Edges run towards the larger coordinate, not round the outline: the top goes from min x to max
// x, the left from min y to max y.
void AABR2D::GetEdge(int32_t i, POINT2D& a, POINT2D& b) const {
  switch (i) {
    case 1:
      a = POINT2D(max.x, min.y);
      b = POINT2D(max.x, max.y);
      return;
    case 2:
      a = POINT2D(min.x, max.y);
      b = POINT2D(max.x, max.y);
      return;
    case 3:
      a = POINT2D(min.x, min.y);
      b = POINT2D(min.x, max.y);
      return;
    default:
      a = POINT2D(min.x, min.y);
      b = POINT2D(max.x, min.y);
      return;
  }
}

void AABR2D::Extend(const POINT2D& p) {
  // The minimum and maximum tests are independent, so one point can move both when the rectangle
  // starts inverted.
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
}

void AABR2D::Extend(const AABR2D& other) {
  Extend(other.min);
  Extend(other.max);
}

float AABR2D::GetIntersectionArea(const POINT2D& a, const POINT2D& b, const POINT2D& c) const {
  if (AreCornersEqual(a, b) || AreCornersEqual(b, c) || AreCornersEqual(a, c)) return 0.0f;
  const POINT2D triangle[3] = {a, b, c};
  POINT2D polygon[8];
  // Passes in the room in polygon; a triangle cut by four sides has at most 3 + 4 = 7 corners.
  int32_t count = 8;
  if (!IntersectConvex2D(*this, triangle, polygon, 3, count) || count < 3) return 0.0f;
  float area = 0.0f;
  // Fans the convex polygon out from point 0. The square (0,0), (2,0), (2,2), (0,2) gives 2 + 2 =
  // 4; fabs makes the winding irrelevant.
  for (int32_t i = 1; i + 1 < count; ++i) {
    const float ux = polygon[i].x - polygon[0].x, uy = polygon[i].y - polygon[0].y;
    const float vx = polygon[i + 1].x - polygon[0].x, vy = polygon[i + 1].y - polygon[0].y;
    area += std::fabs(ux * vy - uy * vx) * 0.5f;
  }
  return area;
}

}  // namespace VYN::KCORE

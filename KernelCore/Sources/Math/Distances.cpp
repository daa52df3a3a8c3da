/*
 * Measures how far a point is from a plane, a half-line or a line; the last two results are
 * squared.
 */
#include "KernelCore/Sources/Math/Distances.h"

namespace VYN {

float DistancePointPlaneNormalized(const PLANE& plane, const VECTOR& point) {
  const float length = plane.GetNormal().GetLength();
  if (length == 0.0f) return 0.0f;
  return static_cast<float>(static_cast<double>(plane.GetDistance(point)) / static_cast<double>(length));
}

float SquareDistancePointRay(const RAY& ray, const VECTOR& point) {
  VECTOR w = point - ray.origin;
  const float s = ray.direction.Dot(w);
  // A negative projection puts the point behind the origin, so w stays the full offset from it.
  if (s >= 0.0f) {
    const double squareLength = static_cast<double>(ray.direction.x) * ray.direction.x +
                                static_cast<double>(ray.direction.y) * ray.direction.y +
                                static_cast<double>(ray.direction.z) * ray.direction.z;
    if (squareLength > 0.0) {
      // Dividing by the squared length allows a direction of another length: (2, 0, 0) with offset
      // (3, 4, 0) gives 6 / 4 = 1.5, leaving (0, 4, 0).
      const float k = static_cast<float>(s / squareLength);
      w -= ray.direction * k;
    }
  }
  return w.x * w.x + w.y * w.y + w.z * w.z;
}

float SquareDistancePointLine(const RAY& ray, const VECTOR& point) {
  VECTOR c;
  c.Cross(ray.origin - point, ray.direction);
  return c.GetSquareLength();
}

}  // namespace VYN

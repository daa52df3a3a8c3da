/*
 * Tests, projects, intersects and moves geometry against the plane n . p + d = 0. The normal need
 * not have unit length: projection and both intersections divide its scale out again, while
 * PushPointInFront and AreAllPointsInFront count on a unit normal. Transform rebuilds the plane
 * from a point of it, found by GetPointOnPlane, and its normal.
 */
#include "KernelCore/Sources/Math/Plane.h"

#include <cmath>
#include <limits>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

PLANE& PLANE::SetFromTriangle(const TRIANGLE& t) {
  SetFromPoints(t.v0, t.v1, t.v2);
  return *this;
}

bool PLANE::Normalize() {
  const VECTOR n = GetNormal();
  if (n.IsNull(MATH_NULL_VECTOR_TOLERANCE)) return true;
  const float k = 1.0f / n.GetLength();
  // d is scaled with the normal so that the plane stays where it is: (0, 2, 0, -6) becomes (0, 1,
  // 0, -3).
  a *= k;
  b *= k;
  c *= k;
  d *= k;
  return false;
}

bool PLANE::AreAllPointsInFront(int32_t count, const VECTOR* points) const {
  const VECTOR n = GetNormal();
  const VECTOR o = n * -d;
  for (int32_t i = 0; i < count; ++i)
    if (n.Dot(points[i] - o) < 0.0f) return false;
  return true;
}

VECTOR& PLANE::GetPointOnPlane(VECTOR& out) const {
  // Dividing by the largest component keeps the divisor away from 0. On a tie x goes before y and
  // y before z. For (0, 2, 0, -6) the point is (0, 3, 0).
  const float aa = std::fabs(a), ab = std::fabs(b), ac = std::fabs(c);
  if (aa == 0.0f && ab == 0.0f && ac == 0.0f) {
    out = VECTOR::ZERO;
  } else if (ab <= aa && aa >= ac) {
    out.Set(-d / a, 0.0f, 0.0f);
  } else if (ab > aa && ab >= ac) {
    out.Set(0.0f, -d / b, 0.0f);
  } else {
    out.Set(0.0f, 0.0f, -d / c);
  }
  return out;
}

void PLANE::ProjectPoint(const VECTOR& p, VECTOR& out) const {
  const VECTOR n = GetNormal();
  const float nn = n.Dot(n);
  if (nn == 0.0f) {
    out = p;
    return;
  }
  // Distance and normal both carry the normal's length, hence the division by its square. With (0,
  // 2, 0, -6) and p = (1, 5, 0), k = 4 / 4 and out = (1, 3, 0).
  const float k = GetDistance(p) / nn;
  out = p - n * k;
}

void PLANE::GetBasis(VECTOR& u, VECTOR& v) const {
  const VECTOR n = GetNormal();
  VECTOR first;
  // The cross product vanishes when the normal runs along the chosen axis, so the next axis is
  // tried. A normal (1, 0, 0) fails with X and gives u = (0, 0, 1), v = (0, -1, 0) with Y.
  first.Cross(n, VECTOR::UNIT_X);
  if (first.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
    first.Cross(n, VECTOR::UNIT_Y);
    if (first.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
      first.Cross(n, VECTOR::UNIT_Z);
      if (first.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
        u = first;
        return;
      }
    }
  }
  VECTOR second;
  second.Cross(n, first);
  first.Normalize(1.0f);
  second.Normalize(1.0f);
  u = first;
  v = second;
}

float PLANE::GetIntersectionParameter(const VECTOR& p, const VECTOR& q) const {
  const float distance = GetDistance(p);
  // This is the distance of p minus that of q, as d cancels: distances 3 and -1 give 3 / 4 = 0.75.
  const float denominator = GetNormal().Dot(p - q);
  if (denominator == 0.0f) {
    if (distance == 0.0f) return 0.0f;
    return distance > 0.0f ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return distance / denominator;
}

bool PLANE::IntersectLine(const VECTOR& point, const VECTOR& direction, VECTOR& out) const {
  const float e = GetDistance(point);
  // Tested before the parallel case, so a line lying in the plane answers true with its own point.
  if (std::fabs(e) < 0.000001f) {
    out = point;
    return true;
  }
  const float l = GetNormal().Dot(direction);
  if (std::fabs(l) < 0.000001f) return false;
  out = point + direction * (-e / l);
  return true;
}

bool PLANE::PushPointInFront(const VECTOR& p, VECTOR& out, float margin) const {
  const float e = GetDistance(p);
  if (e >= 0.0f) return false;
  // At distance -2 with margin 0.5 the point moves 2.5 along the normal. Points already in front
  // stay, even when nearer than margin.
  out = p + GetNormal() * (margin - e);
  return true;
}

void PLANE::Transform(const MATRIX& m) {
  VECTOR p;
  // Both the point and the normal must be taken before Set overwrites the coefficients.
  GetPointOnPlane(p);
  m.TransformPointInPlace(p);
  VECTOR n;
  m.TransformVector(GetNormal(), n);
  Set(n.x, n.y, n.z, -n.Dot(p));
}

KCORE::IO_STREAM& PLANE::Read(KCORE::IO_STREAM& stream) {
  VECTOR n;
  n.Read(stream);
  a = n.x;
  b = n.y;
  c = n.z;
  stream.GetFloat(d);
  return stream;
}

KCORE::IO_STREAM& PLANE::Write(KCORE::IO_STREAM& stream) const {
  GetNormal().Write(stream);
  stream.PutFloat(d);
  return stream;
}

PLANE VECTOR::ToPlane(const VECTOR& normal) const { return PLANE::PLANE_PointNormal(*this, normal); }

}  // namespace VYN

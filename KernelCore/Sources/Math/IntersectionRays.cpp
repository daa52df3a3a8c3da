/*
 * Answers ray, segment and line queries by solving for a parameter along a direction and checking
 * it against the allowed range. The segment test reduces to the two-sided triangle test, and the
 * plane point query to the plane distance query. ComputePlanesEdges chains two others:
 * IntersectPlanePlane turns plane pairs into lines, then IntersectRayRay finds where those lines
 * cross. Both of these can answer true with flag 1, meaning coincidence, and then leave the line
 * or point unwritten, so callers must check the flag before using it.
 */
#include "KernelCore/Sources/Math/IntersectionRays.h"

#include <cmath>

#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Segment.h"
#include "KernelCore/Sources/Math/Triangle.h"

namespace VYN {

namespace {

constexpr float RAY_EPSILON = 1e-6f;

VECTOR Cross(const VECTOR& a, const VECTOR& b) {
  VECTOR out;
  out.Cross(a, b);
  return out;
}

}  // namespace

// Solves origin + t * direction = v0 + u * e1 + v * e2 by Cramer's rule. For v0 (0,0,0), v1
// (1,0,0), v2 (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1), det is 1, u and v are 0.25 and
// t is 1.
bool IntersectRayTriangle(const RAY& ray, const TRIANGLE& tri, float& t) {
  const VECTOR e1 = tri.v1 - tri.v0;
  const VECTOR e2 = tri.v2 - tri.v0;
  const VECTOR p = Cross(ray.direction, e2);
  const float det = e1.Dot(p);
  // A ray parallel to the triangle, or a triangle without area, brings det to zero and would break
  // the division below. The sign of det tells the face, so the absolute value admits both.
  if (std::fabs(det) < RAY_EPSILON) return false;
  const float inv = 1.0f / det;
  const VECTOR tv = ray.origin - tri.v0;
  const float u = tv.Dot(p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const VECTOR q = Cross(tv, e1);
  const float v = ray.direction.Dot(q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float distance = e2.Dot(q) * inv;
  if (distance < RAY_EPSILON) return false;
  t = distance;
  return true;
}

bool IntersectRayTriangleCulled(const RAY& ray, const TRIANGLE& tri, float& t) {
  const VECTOR e1 = tri.v1 - tri.v0;
  const VECTOR e2 = tri.v2 - tri.v0;
  const VECTOR p = Cross(ray.direction, e2);
  const float det = e1.Dot(p);
  // Without the absolute value, back faces (negative det) drop out together with parallel rays.
  if (det < RAY_EPSILON) return false;
  const VECTOR tv = ray.origin - tri.v0;
  // u and v stay multiplied by det here and are compared with det instead of 1, which puts off the
  // division until a hit is nearly certain.
  const float u = tv.Dot(p);
  if (u < 0.0f || u > det) return false;
  const VECTOR q = Cross(tv, e1);
  const float v = ray.direction.Dot(q);
  if (v < 0.0f || u + v > det) return false;
  const float distance = e2.Dot(q) * (1.0f / det);
  if (distance < RAY_EPSILON) return false;
  t = distance;
  return true;
}

bool IntersectSegmentTriangle(const SEGMENT& segment, const TRIANGLE& triangle) {
  RAY ray;
  ray.origin = segment.p0;
  ray.direction = segment.p1 - segment.p0;
  // A unit direction makes t a length, comparable with the segment's own. The comparison is
  // strict, so a hit exactly at p1 does not count.
  ray.direction.Normalize(1.0f);
  float t = 0.0f;
  return IntersectRayTriangle(ray, triangle, t) && segment.GetLength() > t;
}

bool IsPointInsideTriangle(const VECTOR& point, const TRIANGLE& tri) {
  PLANE plane;
  plane.SetFromTriangle(tri);
  const VECTOR n = plane.GetNormal();
  // A triangle without area keeps a normal that is not of unit length.
  if (n.GetSquareLength() < 0.5f) return false;
  if (!plane.IsOnPlane(point)) return false;
  // The two coordinates kept for the planar test.
  int keep0, keep1;
  // The dropped axis needs a nonzero normal component, not the largest one; otherwise the
  // projected triangle would collapse to a line. Each branch guarantees that for a unit normal.
  if (std::fabs(n.z) > std::fabs(n.y)) {
    keep0 = 0, keep1 = 1;  // drop z
  } else if (std::fabs(n.x) < std::fabs(n.y)) {
    keep0 = 0, keep1 = 2;  // drop y
  } else {
    keep0 = 1, keep1 = 2;  // drop x
  }
  auto coordinate = [](const VECTOR& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
  const VECTOR* vertices[3] = {&tri.v0, &tri.v1, &tri.v2};
  float s[3];
  for (int i = 0; i < 3; ++i) {
    const VECTOR& a = *vertices[i];
    const VECTOR& b = *vertices[(i + 1) % 3];
    const float eu = coordinate(b, keep0) - coordinate(a, keep0);
    const float ev = coordinate(b, keep1) - coordinate(a, keep1);
    const float wu = coordinate(a, keep0) - coordinate(point, keep0);
    const float wv = coordinate(a, keep1) - coordinate(point, keep1);
    // Planar cross product whose sign tells the side of edge a-b the point is on. For (0,0),
    // (1,0), (0,1) and the point (0.25,0.25) the three values are -0.25, -0.5 and -0.25: one sign,
    // so inside.
    s[i] = eu * wv - ev * wu;
  }
  return (s[0] >= 0.0f && s[1] >= 0.0f && s[2] >= 0.0f) || (s[0] <= 0.0f && s[1] <= 0.0f && s[2] <= 0.0f);
}

bool IntersectRayPlaneDistance(const PLANE& plane, const RAY& ray, float& t) {
  const float a = plane.GetDistance(ray.origin);
  // Tested before the parallel case, so a ray lying in the plane answers t = 0 instead of false.
  if (std::fabs(a) < RAY_EPSILON) {
    t = 0.0f;
    return true;
  }
  const float den = plane.GetNormal().Dot(ray.direction);
  if (std::fabs(den) < RAY_EPSILON) return false;
  const float distance = -a / den;
  if (distance < 0.0f) return false;
  t = distance;
  return true;
}

bool IntersectRayPlane(const PLANE& plane, const RAY& ray, VECTOR& point) {
  float t = 0.0f;
  if (!IntersectRayPlaneDistance(plane, ray, t)) return false;
  const VECTOR origin = ray.origin;
  point = origin + ray.direction * t;
  return true;
}

bool IntersectRayVolume(const RAY& ray, const KCORE::BOUNDING_VOLUME& volume, int32_t& count, VECTOR& point1,
                        VECTOR& point2) {
  const VECTOR& o = ray.origin;
  const VECTOR& dir = ray.direction;
  const float r = volume.GetRadius();
  const float a = dir.Dot(dir);
  if (r < 0.0f || a == 0.0f) {
    count = 0;
    return false;
  }
  const VECTOR oc = o - volume.GetCenter();
  const float b = 2.0f * dir.Dot(oc);
  const float c = oc.GetSquareLength() - r * r;
  // Discriminant of |o + t * dir - centre|^2 = r^2. From (0,0,0) along (1,0,0) to a sphere at
  // (5,0,0) of radius 2: a = 1, b = -10, c = 21, disc = 16, giving t = 7 for point1 and t = 3 for
  // point2.
  const float disc = b * b - 4.0f * a * c;
  if (disc < -RAY_EPSILON) {
    count = 0;
    return false;
  }
  if (disc > RAY_EPSILON) {
    const float s = std::sqrt(disc);
    count = 2;
    point1 = o + dir * ((s - b) / (2.0f * a));
    point2 = o + dir * ((-b - s) / (2.0f * a));
    return true;
  }
  // A discriminant within the threshold of zero counts as a tangent; point2 is not written.
  count = 1;
  point1 = o + dir * (-b / (2.0f * a));
  return true;
}

bool IntersectRayRay(const RAY& rayA, const RAY& rayB, VECTOR& point, uint8_t& flag) {
  const VECTOR& oA = rayA.origin;
  const VECTOR& dA = rayA.direction;
  const VECTOR& oB = rayB.origin;
  const VECTOR& dB = rayB.direction;
  const VECTOR c = Cross(dA, dB);
  const VECTOR t = oB - oA;
  if (c.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
    // The directions are parallel, so the lines coincide exactly when the offset between the
    // origins is parallel to them too.
    flag = Cross(dA, t).IsNull(MATH_NULL_VECTOR_TOLERANCE) ? 1 : 0;
    return flag == 1;
  }
  flag = 0;
  const double skew = static_cast<double>(c.x) * t.x + static_cast<double>(c.y) * t.y +
                      static_cast<double>(c.z) * t.z;
  if (std::fabs(skew) > 0.01) return false;

  // Coplanar and not parallel: walk line A from P1 toward P0 until it meets
  // line B, measuring the distance to B within the common plane.
  const VECTOR p1 = oA + dA;
  const VECTOR p0 = oA - dA;
  VECTOR w = -dA;
  w.Normalize(1.0f);
  VECTOR u = dB;
  u.Normalize(1.0f);
  const VECTOR onB = oB + dB;
  VECTOR normal = p1 - onB;
  // Removing the part along B leaves the perpendicular from line B to P1, the direction in which
  // heights above B are measured.
  normal.AddScaled(u, -normal.Dot(u));
  if (normal.Normalize(1.0f) == 0.0f) {
    point = p1;  // P1 lies on line B
    return true;
  }
  const float h1 = normal.Dot(p1 - onB);
  const float h0 = normal.Dot(p0 - onB);
  if (h1 == h0) return false;
  // The height falls linearly from h1 at P1 to h0 at P0, two units away, hence the factor 2 and
  // the need for unit directions. With h1 = 4 and h0 = 2, s is 4.
  const float s = 2.0f * h1 / (h1 - h0);
  if (!std::isfinite(s)) return false;
  point = p1 + w * s;
  return true;
}

bool IntersectPlanePlane(const PLANE& p1, const PLANE& p2, RAY& line, uint8_t& flag) {
  const VECTOR l = Cross(p1.GetNormal(), p2.GetNormal());
  VECTOR p;
  p1.GetPointOnPlane(p);
  if (l.IsNull(MATH_NULL_VECTOR_TOLERANCE)) {
    flag = p2.IsOnPlane(p) ? 1 : 0;
    return flag == 1;
  }
  VECTOR q(1.0f, 0.0f, 0.0f), r(0.0f, 1.0f, 0.0f);
  p1.GetBasis(q, r);
  // Walking inside plane 1 reaches plane 2 only if the walk is not parallel to the common line, so
  // the other basis vector takes over when q is.
  const VECTOR k = Cross(l, q).IsNull(MATH_NULL_VECTOR_TOLERANCE) ? r : q;
  VECTOR point;
  if (!p2.IntersectLine(p, k, point)) return false;
  line.origin = point;
  line.direction = l;
  line.direction.Normalize(1.0f);
  flag = 0;
  return true;
}

PLANE_EDGE* ComputePlanesEdges(int32_t count, const PLANE* planes, int32_t& edgeCount) {
  edgeCount = 0;
  if (count < 2 || planes == nullptr) return nullptr;
  // One slot per plane pair: 4 planes give 6. The product is formed in size_t because it can
  // exceed 32 bits.
  const size_t room = static_cast<size_t>(count) * static_cast<size_t>(count - 1) / 2;
  RAY* lines = new RAY[room];
  int32_t lineCount = 0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    for (int32_t j = i + 1; j < count; ++j) {
      uint8_t flag = 0;
      RAY line;
      // Coincident planes also answer true but fill no line, so the flag must be checked as well.
      if (IntersectPlanePlane(planes[i], planes[j], line, flag) && flag == 0) lines[lineCount++] = line;
    }
  }
  // A line yields at most one edge, so lineCount slots suffice. With no lines this is still a
  // non-null array to be freed.
  PLANE_EDGE* edges = new PLANE_EDGE[static_cast<size_t>(lineCount)];
  for (int32_t i = 0; i < lineCount; ++i) {
    bool first = true;
    VECTOR start;
    for (int32_t j = 0; j < lineCount; ++j) {
      if (j == i) continue;
      VECTOR crossing;
      uint8_t flag = 0;
      if (!IntersectRayRay(lines[i], lines[j], crossing, flag) || flag != 0) continue;
      // Several lines may cross at one corner, so later crossings at the start point are passed
      // over until a distinct one closes the edge. Three planes meeting in a single point thus
      // give no edge.
      if (first) {
        start = crossing;
        first = false;
      } else if (Distance(start, crossing) > RAY_EPSILON) {
        edges[edgeCount].start = start;
        edges[edgeCount].end = crossing;
        ++edgeCount;
        break;
      }
    }
  }
  delete[] lines;
  return edges;
}

// The cross product also vanishes for opposed normals, so planes facing opposite ways can
// coincide.
bool ArePlanesCoincident(const PLANE& p1, const PLANE& p2, uint8_t& flag) {
  const VECTOR l = Cross(p1.GetNormal(), p2.GetNormal());
  if (!l.IsNull(MATH_NULL_VECTOR_TOLERANCE)) return false;
  VECTOR p;
  p1.GetPointOnPlane(p);
  flag = p2.IsOnPlane(p) ? 1 : 0;
  return flag == 1;
}

}  // namespace VYN

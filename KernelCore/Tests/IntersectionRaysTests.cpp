// Rays, lines and segments against triangles, planes and spheres; two lines;
// two planes; the edges of a region of planes.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Segment.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN {
namespace {

using bvtest::Near;
using KCORE::SPHERE;

// In the plane z = 0, its normal (v1 - v0) x (v2 - v0) pointing to +Z.
const TRIANGLE kTriangle(VECTOR(0, 0, 0), VECTOR(2, 0, 0), VECTOR(0, 2, 0));

TEST(IntersectionRays, TrianglesFromBothSidesAndFrontOnly) {
  const RAY fromFront(VECTOR(0.5f, 0.5f, 3), VECTOR(0, 0, -1));  // against the normal
  const RAY fromBehind(VECTOR(0.5f, 0.5f, -3), VECTOR(0, 0, 1));
  float t = 0.0f;
  ASSERT_TRUE(IntersectRayTriangle(fromFront, kTriangle, t));
  EXPECT_FLOAT_EQ(t, 3.0f);
  ASSERT_TRUE(IntersectRayTriangle(fromBehind, kTriangle, t));
  EXPECT_FLOAT_EQ(t, 3.0f);
  ASSERT_TRUE(IntersectRayTriangleCulled(fromFront, kTriangle, t));
  EXPECT_FLOAT_EQ(t, 3.0f);
  EXPECT_FALSE(IntersectRayTriangleCulled(fromBehind, kTriangle, t));
  // Edges and vertices count.
  EXPECT_TRUE(IntersectRayTriangle(RAY(VECTOR(1, 0, 3), VECTOR(0, 0, -1)), kTriangle, t));
  EXPECT_TRUE(IntersectRayTriangle(RAY(VECTOR(0, 2, 3), VECTOR(0, 0, -1)), kTriangle, t));
  EXPECT_FALSE(IntersectRayTriangle(RAY(VECTOR(1.1f, 1.1f, 3), VECTOR(0, 0, -1)), kTriangle, t));
  // In the triangle's plane, or closer than 1e-6: no hit.
  EXPECT_FALSE(IntersectRayTriangle(RAY(VECTOR(-1, 0.5f, 0), VECTOR(1, 0, 0)), kTriangle, t));
  EXPECT_FALSE(IntersectRayTriangle(RAY(VECTOR(0.5f, 0.5f, 0), VECTOR(0, 0, -1)), kTriangle, t));
  // Distances in units of the direction.
  ASSERT_TRUE(IntersectRayTriangle(RAY(VECTOR(0.5f, 0.5f, 3), VECTOR(0, 0, -2)), kTriangle, t));
  EXPECT_FLOAT_EQ(t, 1.5f);
}

TEST(IntersectionRays, SegmentsStopAtTheirEnd) {
  EXPECT_TRUE(IntersectSegmentTriangle(SEGMENT(VECTOR(0.5f, 0.5f, 1), VECTOR(0.5f, 0.5f, -1)), kTriangle));
  EXPECT_FALSE(IntersectSegmentTriangle(SEGMENT(VECTOR(0.5f, 0.5f, 3), VECTOR(0.5f, 0.5f, 1)), kTriangle));
}

TEST(IntersectionRays, PointsInTriangles) {
  EXPECT_TRUE(IsPointInsideTriangle(VECTOR(0.5f, 0.5f, 0.09f), kTriangle));  // within 0.1 of the plane
  EXPECT_FALSE(IsPointInsideTriangle(VECTOR(0.5f, 0.5f, 0.2f), kTriangle));
  EXPECT_TRUE(IsPointInsideTriangle(VECTOR(1, 1, 0), kTriangle));  // on an edge
  EXPECT_TRUE(IsPointInsideTriangle(VECTOR(2, 0, 0), kTriangle));  // a vertex
  EXPECT_FALSE(IsPointInsideTriangle(VECTOR(1.5f, 1.5f, 0), kTriangle));
  const TRIANGLE reversed(kTriangle.v0, kTriangle.v2, kTriangle.v1);
  EXPECT_TRUE(IsPointInsideTriangle(VECTOR(0.5f, 0.5f, 0), reversed));
  // A vertical triangle (normal along X) is tested in y, z.
  const TRIANGLE wall(VECTOR(0, 0, 0), VECTOR(0, 2, 0), VECTOR(0, 0, 2));
  EXPECT_TRUE(IsPointInsideTriangle(VECTOR(0.05f, 0.5f, 0.5f), wall));
  EXPECT_FALSE(IsPointInsideTriangle(VECTOR(0, 1.5f, 1.5f), wall));
  // A triangle without area contains nothing, not even points on its line.
  const TRIANGLE flat(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(2, 0, 0));
  EXPECT_FALSE(IsPointInsideTriangle(VECTOR(0.5f, 0, 0), flat));
  EXPECT_FALSE(IsPointInsideTriangle(VECTOR(0, 5, 5), flat));
}

TEST(IntersectionRays, Planes) {
  const PLANE ground(0, 1, 0, 0);
  float t = -1.0f;
  EXPECT_TRUE(IntersectRayPlaneDistance(ground, RAY(VECTOR(5, 0, 0), VECTOR(1, 0, 0)), t));  // origin on it
  EXPECT_EQ(t, 0.0f);
  EXPECT_FALSE(IntersectRayPlaneDistance(ground, RAY(VECTOR(0, 1, 0), VECTOR(1, 0, 0)), t));  // parallel
  EXPECT_FALSE(IntersectRayPlaneDistance(ground, RAY(VECTOR(0, 1, 0), VECTOR(0, 1, 0)), t));  // behind
  ASSERT_TRUE(IntersectRayPlaneDistance(ground, RAY(VECTOR(0, 4, 0), VECTOR(0, -2, 0)), t));
  EXPECT_FLOAT_EQ(t, 2.0f);
  RAY ray(VECTOR(1, 4, 1), VECTOR(1, -1, 0));
  ASSERT_TRUE(IntersectRayPlane(ground, ray, ray.origin));  // the out point may be the origin itself
  EXPECT_TRUE(Near(ray.origin, VECTOR(5, 0, 1)));
}

TEST(IntersectionRays, LinesThroughSpheres) {
  const SPHERE s(VECTOR(0, 0, 0), 1.0f);
  int32_t count = -1;
  VECTOR p1, p2;
  // The origin beyond the sphere: both crossings lie behind it.
  ASSERT_TRUE(IntersectRayVolume(RAY(VECTOR(0, 0, 5), VECTOR(0, 0, 1)), s, count, p1, p2));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(Near(p1, VECTOR(0, 0, 1)));  // the larger parameter first
  EXPECT_TRUE(Near(p2, VECTOR(0, 0, -1)));
  p2.Set(9, 9, 9);
  ASSERT_TRUE(IntersectRayVolume(RAY(VECTOR(1, 0, 5), VECTOR(0, 0, 1)), s, count, p1, p2));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(Near(p1, VECTOR(1, 0, 0)));
  EXPECT_EQ(p2.x, 9.0f);
  EXPECT_FALSE(IntersectRayVolume(RAY(VECTOR(2, 0, 5), VECTOR(0, 0, 1)), s, count, p1, p2));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(IntersectRayVolume(RAY(VECTOR(0, 0, 5), VECTOR(0, 0, 0)), s, count, p1, p2));
  EXPECT_FALSE(IntersectRayVolume(RAY(VECTOR(0, 0, 5), VECTOR(0, 0, 1)), SPHERE(), count, p1, p2));
}

TEST(IntersectionRays, TwoLines) {
  RAY a, b;
  VECTOR point(9, 9, 9);
  uint8_t flag = 7;
  a.Set(VECTOR(0, 0, 0), VECTOR(1, 0, 0));
  b.Set(VECTOR(3, -2, 0), VECTOR(0, 1, 0));
  ASSERT_TRUE(IntersectRayRay(a, b, point, flag));
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(Near(point, VECTOR(3, 0, 0)));
  b.Set(VECTOR(0, 1, 0), VECTOR(-1, 0, 0));  // parallel, distinct
  point.Set(9, 9, 9);
  EXPECT_FALSE(IntersectRayRay(a, b, point, flag));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(point.x, 9.0f);
  EXPECT_TRUE(IntersectRayRay(a, a, point, flag));  // the same line
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(point.x, 9.0f);
  b.Set(VECTOR(3, 0, 1), VECTOR(0, 1, 0));  // skew
  EXPECT_FALSE(IntersectRayRay(a, b, point, flag));
  // A crossing at P1 = oA + dA itself.
  b.Set(VECTOR(1, -1, 0), VECTOR(0, 1, 0));
  ASSERT_TRUE(IntersectRayRay(a, b, point, flag));
  EXPECT_TRUE(Near(point, VECTOR(1, 0, 0)));
  // A crossing at P0 = oA - dA.
  b.Set(VECTOR(-1, 3, 0), VECTOR(0, 1, 0));
  ASSERT_TRUE(IntersectRayRay(a, b, point, flag));
  EXPECT_TRUE(Near(point, VECTOR(-1, 0, 0)));
}

TEST(IntersectionRays, TwoPlanesAndTheEdgesOfARegion) {
  RAY line;
  uint8_t flag = 7;
  ASSERT_TRUE(IntersectPlanePlane(PLANE(1, 0, 0, -1), PLANE(0, 1, 0, -2), line, flag));
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(std::fabs(line.direction.z), 1.0f, 1e-5f);
  EXPECT_NEAR(line.origin.x, 1.0f, 1e-5f);
  EXPECT_NEAR(line.origin.y, 2.0f, 1e-5f);
  EXPECT_FALSE(IntersectPlanePlane(PLANE(1, 0, 0, -1), PLANE(1, 0, 0, -2), line, flag));
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(IntersectPlanePlane(PLANE(1, 0, 0, -1), PLANE(1, 0, 0, -1.05f), line, flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(ArePlanesCoincident(PLANE(0, 1, 0, -1), PLANE(0, 1, 0, -1), flag));
  flag = 7;
  EXPECT_FALSE(ArePlanesCoincident(PLANE(0, 1, 0, -1), PLANE(1, 0, 0, -1), flag));
  EXPECT_EQ(flag, 7);

  int32_t count = -1;
  EXPECT_EQ(ComputePlanesEdges(1, nullptr, count), nullptr);
  EXPECT_EQ(count, 0);
  // Three planes of a corner x = 0, y = 0, z = 0: three lines through the
  // origin, each crossing the other two only there, so no edge has two
  // distinct ends.
  const PLANE corner[3] = {PLANE(1, 0, 0, 0), PLANE(0, 1, 0, 0), PLANE(0, 0, 1, 0)};
  PLANE_EDGE* edges = ComputePlanesEdges(3, corner, count);
  ASSERT_NE(edges, nullptr);
  EXPECT_EQ(count, 0);
  delete[] edges;
  // Four planes x = 0, x = 1, y = 0, z = 0: the lines y = z = 0 ... give spans.
  const PLANE four[4] = {PLANE(1, 0, 0, 0), PLANE(1, 0, 0, -1), PLANE(0, 1, 0, 0), PLANE(0, 0, 1, 0)};
  edges = ComputePlanesEdges(4, four, count);
  ASSERT_NE(edges, nullptr);
  ASSERT_GT(count, 0);
  for (int32_t i = 0; i < count; ++i) EXPECT_GT(Distance(edges[i].start, edges[i].end), 0.5f);
  delete[] edges;
}

}  // namespace
}  // namespace VYN

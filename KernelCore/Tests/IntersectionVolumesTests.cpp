// Points, point sets and planes; volumes seen as spheres against planes,
// boxes and cylinders; the triangle/box axis tests.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/IntersectionVolumes.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN {
namespace {

using KCORE::AABB;
using KCORE::CYLINDER;
using KCORE::OBB;
using KCORE::SPHERE;

TEST(IntersectionPoints, PointAndPlanes) {
  const PLANE ground(0, 1, 0, 0);
  uint8_t side = 9;
  // A point 0.05 from the plane counts as lying on it, and side is still written: 1 in front, 0
  // behind.
  EXPECT_TRUE(IntersectPointPlane(VECTOR(0, 0.05f, 0), ground, side));
  EXPECT_EQ(side, 1);
  EXPECT_FALSE(IntersectPointPlane(VECTOR(0, -0.5f, 0), ground, side));
  EXPECT_EQ(side, 0);
  // The region's planes face inwards: x >= 0 and y >= 0.
  const PLANE region[2] = {PLANE(1, 0, 0, 0), PLANE(0, 1, 0, 0)};
  EXPECT_TRUE(IsPointInsidePlanes(VECTOR(1, 1, 0), 2, region));
  EXPECT_TRUE(IsPointInsidePlanes(VECTOR(-0.1f, 1, 0), 2, region));  // up to 0.1 behind
  EXPECT_FALSE(IsPointInsidePlanes(VECTOR(-0.2f, 1, 0), 2, region));
  // With no planes nothing can reject the point, so an empty region contains everything.
  EXPECT_TRUE(IsPointInsidePlanes(VECTOR(-5, -5, 0), 0, region));
}

TEST(IntersectionPoints, PointSetsAndPlanes) {
  const VECTOR above[2] = {VECTOR(0, 1, 0), VECTOR(3, 2, 0)};
  const VECTOR across[2] = {VECTOR(0, 1, 0), VECTOR(3, -2, 0)};
  const PLANE ground(0, 1, 0, 0);
  uint8_t side = 9;
  EXPECT_TRUE(IntersectPointsPlane(2, across, ground, side));
  EXPECT_EQ(side, 9);  // not written when the set straddles
  EXPECT_FALSE(IntersectPointsPlane(2, above, ground, side));
  EXPECT_EQ(side, 1);
  // An empty set gives the same answer as one wholly behind the plane, false with side 0, so a
  // caller that must tell them apart has to check the count.
  EXPECT_FALSE(IntersectPointsPlane(0, above, ground, side));
  EXPECT_EQ(side, 0);
  // The second plane is x = 10, and the points at x = 0 and x = 3 are 10 and 7 behind it.
  const PLANE planes[2] = {PLANE(0, 1, 0, 0), PLANE(1, 0, 0, -10)};  // the set lies behind the second
  EXPECT_FALSE(IntersectPointsPlanes(2, above, 2, planes));
  // Being wholly in front of a plane passes here, while the single-plane test above returned false
  // for the same points and plane. This function asks whether the set reaches into the region, not
  // whether it straddles.
  EXPECT_TRUE(IntersectPointsPlanes(2, above, 1, planes));
}

TEST(IntersectionVolumePlanes, SpheresAgainstPlanes) {
  const SPHERE s(VECTOR(0, 2, 0), 1.0f);
  EXPECT_FALSE(IntersectVolumePlane(PLANE(0, 1, 0, 0), s));
  // The raw value at the centre is 2 * 2 - 2 = 2, and dividing by the normal's length 2 gives 1.
  // That equals the radius, so a sphere that just touches the plane counts.
  EXPECT_TRUE(IntersectVolumePlane(PLANE(0, 2, 0, -2), s));  // distances are normalised
  uint8_t side = 9;
  EXPECT_FALSE(IntersectVolumePlaneSide(PLANE(0, -1, 0, 0), s, side));
  EXPECT_EQ(side, 0);
  EXPECT_FALSE(IntersectVolumePlane(PLANE(0, 1, 0, -2), SPHERE()));  // the empty sphere

  // Region x >= 0, y >= 0, z >= 0 (normals inwards).
  const PLANE region[3] = {PLANE(1, 0, 0, 0), PLANE(0, 1, 0, 0), PLANE(0, 0, 1, 0)};
  int32_t count = -1;
  // Needs room for one index per plane, because a sphere near a corner can cross them all.
  int32_t indices[3] = {-1, -1, -1};
  // The centre is 0.5 from each plane, less than the radius 1.
  const SPHERE corner(VECTOR(0.5f, 0.5f, 0.5f), 1.0f);  // crosses every plane
  EXPECT_TRUE(IntersectVolumePlanes(corner, 3, region));
  EXPECT_TRUE(IntersectVolumePlanesList(corner, 3, region, count, indices));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(indices[2], 2);
  const SPHERE behind(VECTOR(-5, 0.5f, 0.5f), 1.0f);  // wholly behind the first plane
  EXPECT_FALSE(IntersectVolumePlanes(behind, 3, region));
  EXPECT_FALSE(IntersectVolumePlanesList(behind, 3, region, count, indices));
  // The sphere does cross the other two planes, at distance 0.5, but rejection by one plane leaves
  // the list count at 0.
  EXPECT_EQ(count, 0);
}

TEST(IntersectionVolumePlanes, CylinderAgainstPlanes) {
  // The first point is the centre of the base, not the middle: the axis runs from y = 0 to y = 10
  // with radius 1. The plane y = 9.5 therefore cuts it and y = 10.5 misses.
  const CYLINDER c(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 1.0f, 10.0f);
  EXPECT_TRUE(IntersectPlaneCylinder(PLANE(0, 1, 0, -9.5f), c));
  EXPECT_FALSE(IntersectPlaneCylinder(PLANE(0, 1, 0, -10.5f), c));
  // This plane is parallel to the axis, so only the radius matters: 0.9 is within 1, 1.1 is not.
  EXPECT_TRUE(IntersectPlaneCylinder(PLANE(1, 0, 0, -0.9f), c));
  EXPECT_FALSE(IntersectPlaneCylinder(PLANE(1, 0, 0, -1.1f), c));
}

TEST(IntersectionBoxes, AxisAlignedBoxes) {
  const AABB a(0, 0, 0, 1, 1, 1);
  EXPECT_TRUE(IntersectAABBAABB(a, AABB(1, 0, 0, 2, 1, 1)));  // sharing a face counts here
  EXPECT_FALSE(IntersectAABBAABB(a, AABB(1.01f, 0, 0, 2, 1, 1)));
  EXPECT_TRUE(IntersectAABBAABBMargin(a, AABB(1.05f, 0, 0, 2, 1, 1), 0.1f));
  // A point on a face is outside, unlike two boxes sharing a face, which do intersect; a small
  // margin brings the point in.
  EXPECT_FALSE(IsPointInsideAABB(VECTOR(1, 0.5f, 0.5f), a));
  EXPECT_TRUE(IsPointInsideAABBMargin(VECTOR(1, 0.5f, 0.5f), a, 0.01f));
  EXPECT_FALSE(IntersectVolumeAABB(SPHERE(VECTOR(2, 0.5f, 0.5f), 1.0f), a));  // touching only
  EXPECT_TRUE(IntersectVolumeAABB(SPHERE(VECTOR(1.9f, 0.5f, 0.5f), 1.0f), a));
  EXPECT_FALSE(IntersectVolumeAABB(SPHERE(), a));
}

TEST(IntersectionBoxes, OrientedBoxesSeparatedOnlyAlongAnEdgeAxis) {
  // Thin slabs turned about different axes, meeting edge to edge: the face
  // axes all overlap; only the full test finds the edge-cross axis.
  bvtest::Random random(77);
  // Counts pairs that the face axes alone let through but the full test separates. One is proof
  // enough, so the loop stops there, and 20000 tries bound the search.
  int facesOnlyKept = 0;
  for (int i = 0; i < 20000 && facesOnlyKept == 0; ++i) {
    const MATRIX ra = random.Rotation(), rb = random.Rotation();
    OBB a, b;
    a.Set(VECTOR(0, 0, 0), ra.GetRow3(0), ra.GetRow3(1), ra.GetRow3(2), 3, 3, 0.2f);
    // The sizes are half extents, so each slab is 6 by 6 and 0.4 thick.
    b.Set(random.Vector(4.0f), rb.GetRow3(0), rb.GetRow3(1), rb.GetRow3(2), 3, 3, 0.2f);
    if (IntersectOBBOBBFaces(a, b) && !IntersectOBBOBB(a, b)) ++facesOnlyKept;
  }
  EXPECT_GT(facesOnlyKept, 0);
  OBB a;
  // The axes are deliberately permuted: half extent 1 goes with Y, 2 with Z and 3 with X. The
  // point (2.9, 0.9, 1.9) is inside only if each extent is paired with its own axis; in plain x,
  // y, z order 2.9 would exceed 1.
  a.Set(VECTOR(0, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), VECTOR(1, 0, 0), 1, 2, 3);
  EXPECT_TRUE(IsPointInsideOBB(a, VECTOR(2.9f, 0.9f, 1.9f)));
  EXPECT_FALSE(IsPointInsideOBB(a, VECTOR(0, 1.0f, 0)));  // on a face
}

TEST(IntersectionBoxes, VolumesAgainstCylinders) {
  const CYLINDER c(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 1.0f, 10.0f);
  // Seen from the side, the sphere hits while its centre is closer to the axis than both radii
  // together: 1.5 is less than 2, and 2.01 is not.
  EXPECT_TRUE(IntersectVolumeCylinder(SPHERE(VECTOR(1.5f, 5, 0), 1.0f), c));
  EXPECT_FALSE(IntersectVolumeCylinder(SPHERE(VECTOR(2.01f, 5, 0), 1.0f), c));
  // The centre is 0.9 above the top at y = 10, within the radius; the next sphere lies 1.1 below
  // the base and misses.
  EXPECT_TRUE(IntersectVolumeCylinder(SPHERE(VECTOR(0, 10.9f, 0), 1.0f), c));
  EXPECT_FALSE(IntersectVolumeCylinder(SPHERE(VECTOR(0, -1.1f, 0), 1.0f), c));
  EXPECT_FALSE(IntersectVolumeCylinder(SPHERE(), c));
}

TEST(IntersectionBoxes, TriangleBoxAxisTests) {
  const VECTOR h(1, 1, 1);
  // Projections (p, q) against the radius fa h.y + fb h.z = 2.
  EXPECT_TRUE(TriangleBoxAxisTestX(1, 0, 1, 1, VECTOR(0, 1.5f, 0), VECTOR(0, 3, 0), h));
  EXPECT_FALSE(TriangleBoxAxisTestX(1, 0, 1, 1, VECTOR(0, 2.5f, 0), VECTOR(0, 3, 0), h));
  EXPECT_FALSE(TriangleBoxAxisTestY(1, 0, 1, 1, VECTOR(2.5f, 0, 0), VECTOR(3, 0, 0), h));
  // Both projections are beyond the radius, but on opposite sides, so the triangle's span covers
  // the whole box. Checking each end on its own would wrongly report a separation.
  EXPECT_TRUE(TriangleBoxAxisTestY(1, 0, 1, 1, VECTOR(-2.5f, 0, 0), VECTOR(3, 0, 0), h));
  // The weights are swapped here, 0 and 1, so it is the second one that picks up the y values 2.5
  // and 3.
  EXPECT_FALSE(TriangleBoxAxisTestZ(0, 1, 1, 1, VECTOR(0, 2.5f, 0), VECTOR(0, 3, 0), h));
}

}  // namespace
}  // namespace VYN

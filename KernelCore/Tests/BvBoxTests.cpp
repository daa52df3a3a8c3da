// The axis-aligned box and the oriented box: containment, overlap, growth,
// rays, pushing out, fitting and their corner orders.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Near;

// ---- AABB

TEST(BvAabb, FacesAreOutsideButInsideAnyMargin) {
  // A face coordinate is outside because the comparison is strict. A margin moves the faces
  // outward: x = 1 lies below 1.001 and is inside, 1.002 is not.
  const AABB box(0, 0, 0, 1, 1, 1);
  EXPECT_TRUE(box.IsPointInside(VECTOR(0.5f, 0.5f, 0.5f)));
  EXPECT_FALSE(box.IsPointInside(VECTOR(1, 0.5f, 0.5f)));
  EXPECT_TRUE(box.IsPointInsideMargin(VECTOR(1, 0.5f, 0.5f), 0.001f));
  EXPECT_FALSE(box.IsPointInsideMargin(VECTOR(1.002f, 0.5f, 0.5f), 0.001f));
  EXPECT_FALSE(box.IntersectsAABB(AABB(1, 0, 0, 2, 1, 1)));  // sharing a face
  EXPECT_TRUE(box.IntersectsAABB(AABB(0.99f, 0.99f, 0.99f, 2, 2, 2)));
}

TEST(BvAabb, EmptyAndGrowing) {
  AABB box;
  EXPECT_TRUE(box.IsEmpty());
  // The first point replaces the empty state, so minimum and maximum are both that point. The size
  // is then zero but the box is not empty: emptiness must not be judged by size.
  box.AddPoint(VECTOR(1, 2, 3));
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_TRUE(Near(box.GetMinimum(), VECTOR(1, 2, 3)));
  EXPECT_TRUE(Near(box.GetSizeVector(), VECTOR(0, 0, 0)));
  box.SetEmpty();
  EXPECT_TRUE(box.IsEmpty());

  // Each component of the minimum comes from a different point, so taking one whole point as the
  // minimum would fail. The centre is the midpoint: x is (-2 + 1) / 2 = -0.5.
  const VECTOR points[3] = {VECTOR(1, -1, 0), VECTOR(-2, 5, 1), VECTOR(0, 0, -3)};
  const AABB tight(3, points);
  EXPECT_TRUE(Near(tight.GetMinimum(), VECTOR(-2, -1, -3)));
  EXPECT_TRUE(Near(tight.GetMaximum(), VECTOR(1, 5, 1)));
  EXPECT_TRUE(Near(tight.GetCenter(), VECTOR(-0.5f, 2, -1)));

  AABB axes(0, 0, 0, 2, 2, 2);
  axes.AddX(4);  // the size follows, the centre does not
  EXPECT_EQ(axes.GetSizeX(), 4.0f);
  EXPECT_EQ(axes.GetCenter().x, 1.0f);
  // Inflating moves both faces of each axis by 1, so the Y size grows from 2 to 4.
  axes.Inflate(1);
  EXPECT_TRUE(Near(axes.GetMinimum(), VECTOR(-1, -1, -1)));
  EXPECT_EQ(axes.GetSizeY(), 4.0f);
}

TEST(BvAabb, AddingAnOrientedBoxContainsItsCorners) {
  OBB turned;
  // A turn of 45 degrees about Y. A corner then reaches c + s, the square root of 2, along X,
  // which is further than the half extent of 1.
  const float c = std::cos(0.785398f), s = std::sin(0.785398f);
  turned.Set(VECTOR(0, 0, 0), VECTOR(c, 0, -s), VECTOR(0, 1, 0), VECTOR(s, 0, c), 1.0f, 1.0f, 1.0f);
  AABB box;
  box.AddBoundingVolume(turned);
  VECTOR corners[8];
  turned.GetCorners(corners);
  for (const VECTOR& corner : corners) EXPECT_TRUE(box.IsPointInsideMargin(corner, 1e-4f));
  // The corner check alone would accept a box that is far too large; the exact width shows that it
  // is also tight.
  EXPECT_NEAR(box.GetSizeX(), 2.0f * std::sqrt(2.0f), 1e-4f);
}

TEST(BvAabb, CornerOrderFollowsTheBits) {
  // The sides differ, so each corner shows which axis a bit selects: bit 0 takes the maximum of Z,
  // bit 1 of Y and bit 2 of X.
  const AABB box(0, 0, 0, 1, 2, 3);
  VECTOR corners[8];
  box.GetCorners(corners);
  EXPECT_TRUE(Near(corners[0], VECTOR(0, 0, 0)));
  EXPECT_TRUE(Near(corners[1], VECTOR(0, 0, 3)));
  EXPECT_TRUE(Near(corners[2], VECTOR(0, 2, 0)));
  EXPECT_TRUE(Near(corners[4], VECTOR(1, 0, 0)));
  EXPECT_TRUE(Near(corners[7], VECTOR(1, 2, 3)));
  // The largest face is the one spanned by Y and Z, 2 * 3 = 6.
  EXPECT_FLOAT_EQ(box.GetLargestFaceArea(), 6.0f);
  EXPECT_FLOAT_EQ(box.GetSize(), 3.0f);
}

TEST(BvAabb, Rays) {
  const AABB box(0, 0, 0, 2, 2, 2);
  VECTOR hit;
  ASSERT_TRUE(box.IntersectRay(RAY(VECTOR(1, 1, 1), VECTOR(1, 0, 0)), hit));  // from inside: the origin
  EXPECT_TRUE(Near(hit, VECTOR(1, 1, 1)));
  // A parallel ray never meets the Y faces, so its origin must be compared with the slab directly:
  // y = 3 is outside 0 to 2.
  EXPECT_FALSE(box.IntersectRay(RAY(VECTOR(-1, 3, 1), VECTOR(1, 0, 0)), hit));  // parallel, outside the slab
  ASSERT_TRUE(box.IntersectRay(RAY(VECTOR(-3, 1, 1), VECTOR(1, 0, 0)), hit));
  EXPECT_TRUE(Near(hit, VECTOR(0, 1, 1)));
  EXPECT_FALSE(box.IntersectRay(RAY(VECTOR(-3, 1, 1), VECTOR(-1, 0, 0)), hit));  // pointing away
  float distance = 0.0f;
  // The ray starts at x = -3 and enters at x = 0, so the distance is 3.
  ASSERT_TRUE(box.IntersectRayDistance(RAY(VECTOR(-3, 1, 1), VECTOR(1, 0, 0)), distance));
  EXPECT_FLOAT_EQ(distance, 3.0f);  // the distance itself, as for the sphere
}

TEST(BvAabb, PushOutPutsThePointBackBeforeTheFaceItCrossed) {
  const AABB box(0, 0, 0, 4, 4, 4);
  // The faces are prepared once before the PushOut calls below. Keep this order.
  box.PrepareFaces();
  VECTOR result;
  // Entered through x = 0 moving along +X: back to 0.1 before that face.
  ASSERT_TRUE(box.PushOut(VECTOR(1, 2, 2), result, VECTOR(2, 0, 0), 0.0f, 0.0f));
  // The third argument is the motion that led to the point, so the start was (1 - 2, 2, 2) = (-1,
  // 2, 2), outside the face x = 0.
  EXPECT_TRUE(Near(result, VECTOR(-0.1f, 2, 2)));
  // With a sideways part the point slides along the face.
  ASSERT_TRUE(box.PushOut(VECTOR(1, 3, 2), result, VECTOR(2, 2, 0), 0.0f, 0.0f));
  // The start was (-1, 1, 2). X must end in front of the face, while y above the starting 1 shows
  // that the sideways motion was not lost.
  EXPECT_LT(result.x, 0.0f);
  EXPECT_GT(result.y, 1.0f);
  // Outside: unchanged, false.
  EXPECT_FALSE(box.PushOut(VECTOR(5, 2, 2), result, VECTOR(1, 0, 0), 0.0f, 0.0f));
  // Even when nothing is pushed the result is written, so a caller may use it without looking at
  // the return value.
  EXPECT_TRUE(Near(result, VECTOR(5, 2, 2)));
  // Already inside before the motion: sent back to where it was.
  ASSERT_TRUE(box.PushOut(VECTOR(2, 2, 2), result, VECTOR(0.5f, 0, 0), 0.0f, 0.0f));
  // The start, 2 - 0.5 = 1.5, was already inside, so no face was crossed and there is no side to
  // push towards.
  EXPECT_TRUE(Near(result, VECTOR(1.5f, 2, 2)));
  // A motion too short to have a direction crosses no face.
  ASSERT_TRUE(box.PushOut(VECTOR(2, 2, 2), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  // The return value is still true, because the point is inside, although it has not moved.
  EXPECT_TRUE(Near(result, VECTOR(2, 2, 2)));
}

TEST(BvAabb, SphereVerticalRayAndPlaneQueries) {
  const AABB box(0, 0, 0, 1, 1, 1);
  // The nearest point of the box is (1, 0.5, 0.5), exactly one radius away. Touching counts here,
  // unlike between two boxes.
  EXPECT_TRUE(box.IntersectsSphere(SPHERE(VECTOR(2, 0.5f, 0.5f), 1.0f)));  // touching
  // On each of X and Y the centre is only 0.8 from the box, less than the radius, but together
  // that is about 1.13. Testing axis by axis would wrongly accept it.
  EXPECT_FALSE(box.IntersectsSphere(SPHERE(VECTOR(1.8f, 1.8f, 0.5f), 1.0f)));
  VERTICAL_RAY ray(VECTOR(0.5f, 3, 0.5f));
  EXPECT_TRUE(box.IntersectsVerticalRay(ray));
  // From y = 3 the ray now reaches down to y = 2 and stops above the top face at 1.
  ray.below = -1.0f;  // only looks 1 unit down
  EXPECT_FALSE(box.IntersectsVerticalRay(ray));
  EXPECT_FALSE(box.IntersectsVerticalRay(VERTICAL_RAY(VECTOR(1.5f, 3, 0.5f))));
  // The radius is the sum of half sizes times normal components, 0.5 * 1 + 0.5 * 1 = 1; the normal
  // is used without being scaled to unit length.
  EXPECT_FLOAT_EQ(box.GetProjectedRadius(PLANE(1, 1, 0, 0)), 1.0f);
  // The face x = 0 lies in the plane itself and still counts as in front.
  EXPECT_TRUE(box.IsInFrontOfPlane(PLANE(1, 0, 0, 0)));
  EXPECT_TRUE(box.IntersectsPlaneCorners(PLANE(1, 0, 0, -0.5f)));
  // The corners give 0 - 0.5 = -0.5 and 0.005 - 0.5 = -0.495, both on the same side, so the plane
  // does not cut the box.
  EXPECT_FALSE(box.IntersectsPlaneCorners(PLANE(0.005f, 0, 0, -0.5f)));
  EXPECT_TRUE(box.IsInsideAABB(AABB(0, 0, 0, 1, 1, 1)));
  // A box lies inside an equal one, but not once a margin of 0.1 is asked for.
  EXPECT_FALSE(box.IsInsideAABBMargin(AABB(0, 0, 0, 1, 1, 1), 0.1f));
}

// ---- OBB

TEST(BvObb, FittingTheCornersOfAUnitCube) {
  // The corners of a cube spread equally in every direction, so no axis stands out. The fit must
  // then settle on the world axes, in order.
  VECTOR corners[8];
  AABB(0, 0, 0, 1, 1, 1).GetCorners(corners);
  const OBB box(8, corners);
  EXPECT_TRUE(Near(box.GetAxis(0), VECTOR(1, 0, 0)));
  EXPECT_TRUE(Near(box.GetAxis(1), VECTOR(0, 1, 0)));
  EXPECT_TRUE(Near(box.GetAxis(2), VECTOR(0, 0, 1)));
  // Extents are half lengths: a side of 1 gives 0.5.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(box.GetExtent(i), 0.5f, 1e-5f);
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(0.5f, 0.5f, 0.5f)));
}

TEST(BvObb, FittingCoincidentPointsAndNoPoints) {
  const VECTOR same[3] = {VECTOR(2, 3, 4), VECTOR(2, 3, 4), VECTOR(2, 3, 4)};
  OBB box(3, same);
  EXPECT_TRUE(Near(box.GetAxis(0), VECTOR(1, 0, 0)));
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(2, 3, 4)));
  EXPECT_EQ(box.GetExtent(1), 0.0f);
  // Fitting no points must overwrite the earlier fit. Centre and axes become zero, whereas
  // coincident points still get a usable frame.
  box.SetFromPoints(0, same);
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(0, 0, 0), 0.0f));
  EXPECT_TRUE(Near(box.GetAxis(0), VECTOR(0, 0, 0), 0.0f));
}

TEST(BvObb, FittedBoxesHoldTheirPoints) {
  // The fixed seed makes a failure repeatable.
  bvtest::Random random(11);
  for (int round = 0; round < 30; ++round) {
    const MATRIX rotation = random.Rotation();
    const VECTOR centre = random.Vector(10);
    std::vector<VECTOR> points;
    for (int i = 0; i < 50; ++i) {
      // The cloud is long, flat and thin in its own frame, then turned and moved, so the fit
      // cannot succeed by using the world axes.
      VECTOR local(random.Uniform(-4, 4), random.Uniform(-1, 1), random.Uniform(-0.3f, 0.3f));
      VECTOR p;
      rotation.TransformVector(local, p);
      points.push_back(p + centre);
    }
    const OBB box(static_cast<int32_t>(points.size()), points.data());
    for (const VECTOR& p : points) EXPECT_TRUE(box.IsPointInsideMargin(p, 1e-3f));
    // The frame is orthonormal and the long axis comes first.
    EXPECT_NEAR(box.GetAxis(0).Dot(box.GetAxis(1)), 0.0f, 1e-3f);
    // First and third extents are compared because they differ clearly, about 4 against 0.3.
    EXPECT_GT(box.GetExtent(0), box.GetExtent(2));
  }
}

TEST(BvObb, FittingFourGroundPoints) {
  OBB box;
  // The first argument is the height and the rest are x, z pairs, so the centre is (1, 5, 1). The
  // third extent is 0 because the points lie flat.
  box.SetFromQuad(5, 0, 0, 2, 0, 2, 2, 0, 2);
  EXPECT_TRUE(Near(box.GetAxis(0), VECTOR(1, 0, 0)));
  EXPECT_TRUE(Near(box.GetAxis(1), VECTOR(0, 0, 1)));
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(1, 5, 1)));
  EXPECT_FLOAT_EQ(box.GetExtent(0), 1.0f);
  EXPECT_FLOAT_EQ(box.GetExtent(1), 1.0f);
  EXPECT_EQ(box.GetExtent(2), 0.0f);
  // A long strip along the diagonal takes the diagonal as its first axis.
  box.SetFromQuad(0, 0, 0, 10, 10, 10.5f, 9.5f, 0.5f, -0.5f);
  // An axis may point either way along the diagonal, so only the size of its components is
  // checked.
  EXPECT_NEAR(std::fabs(box.GetAxis(0).x), std::sqrt(0.5f), 1e-3f);
  EXPECT_NEAR(std::fabs(box.GetAxis(0).z), std::sqrt(0.5f), 1e-3f);
}

TEST(BvObb, GrowthKeepsCentreAndAxes) {
  OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 1, 1, 1);
  // The centre stays put, so the extent grows on both sides: reaching y = 3 also extends the box
  // to y = -3.
  box.AddPoint(VECTOR(0, 3, 0));
  EXPECT_EQ(box.GetExtent(0), 1.0f);
  EXPECT_EQ(box.GetExtent(1), 3.0f);
  EXPECT_TRUE(Near(box.GetScaledAxis(1), VECTOR(0, 3, 0)));
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(0, 0, 0)));
  bool inFront = false;
  EXPECT_FALSE(box.IntersectsPlane(PLANE(1, 0, 0, -2), inFront));
  // The plane lies at x = 2. Extent 1 falls short of it, and after inflating extent 2 just
  // touches, which counts as an intersection.
  box.Inflate(1.0f);
  EXPECT_TRUE(box.IntersectsPlane(PLANE(1, 0, 0, -2), inFront));
  // The extents are now 2, 4 and 2, so the sides are 4, 8 and 4 and the largest face is 8 * 4 =
  // 32.
  EXPECT_FLOAT_EQ(box.GetLargestFaceArea(), 4.0f * 4.0f * 2.0f);
}

TEST(BvObb, CornersRandomPointsAndTransforms) {
  OBB box;
  box.Set(VECTOR(10, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 1, 2, 3);
  VECTOR corners[8];
  box.GetCorners(corners);
  EXPECT_TRUE(Near(corners[0], VECTOR(11, 2, 3)));   // all plus
  EXPECT_TRUE(Near(corners[1], VECTOR(11, 2, -3)));  // bit 0 flips the third axis
  EXPECT_TRUE(Near(corners[4], VECTOR(9, 2, 3)));    // bit 2 flips the first
  // Seeding the shared generator makes the 50 points the same on every run.
  VYN::srand(5);
  for (int i = 0; i < 50; ++i) {
    VECTOR p;
    box.GetRandomPoint(p);
    EXPECT_TRUE(box.IsPointInsideMargin(p, 1e-4f));  // in world space, around the centre
  }
  MATRIX m = MATRIX::IDENTITY;
  // A quarter turn about Y takes +X to -Z. The centre turns about the world origin, and the scaled
  // axis turns too but keeps its length of 1.
  m.SetRotationY(1.5707964f);
  box.Transform(m);
  EXPECT_TRUE(Near(box.GetCenter(), VECTOR(0, 0, -10), 1e-3f));
  EXPECT_TRUE(Near(box.GetScaledAxis(0), VECTOR(0, 0, -1), 1e-3f));
}

TEST(BvObb, HexahedronOfABox) {
  OBB box;
  box.Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 1, 2, 3);
  HEXAHEDRON h;
  h.SetFromOBB(box);
  EXPECT_TRUE(h.IsPointInside(VECTOR(0.9f, 1.9f, 2.9f)));
  EXPECT_FALSE(h.IsPointInside(VECTOR(1.1f, 0, 0)));
  VECTOR centre;
  // The result is checked first, since the centre is only meaningful when the call succeeds.
  ASSERT_TRUE(h.GetCenter(centre));
  EXPECT_TRUE(Near(centre, VECTOR(0, 0, 0)));
  EXPECT_TRUE(h.ComputeCorners());
}

}  // namespace
}  // namespace VYN::KCORE

// The cylinder: pushing points out of its capped shape, containment, the box
// around it, its frame, random points and containment in hexahedra.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Near;

// Base at the origin, axis up, radius 35 and height 180. The rounded cap therefore starts at 180 -
// 35 = 145, the height used in the tests below.
const CYLINDER kBody(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 35.0f, 180.0f);

TEST(BvCylinder, PushOutOntoTheMantleOrTheCap) {
  VECTOR result;
  ASSERT_TRUE(kBody.PushOut(VECTOR(10, 50, 0), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  // Below the cap the push is sideways only: the distance from the axis grows from 10 to 35 and
  // the height of 50 stays.
  EXPECT_TRUE(Near(result, VECTOR(35, 50, 0)));
  ASSERT_TRUE(kBody.PushOut(VECTOR(0, 170, 10), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  // Above 145 the push goes away from the cap centre (0, 145, 0), so the result lies one radius
  // from it.
  EXPECT_NEAR(Distance(result, VECTOR(0, 145, 0)), 35.0f, 1e-3f);
  // A marker value: the three refused calls below must leave the result untouched, unlike the box,
  // which writes it in any case.
  result.Set(7, 7, 7);
  // Just above the base, at 0.005, a point still counts as outside.
  EXPECT_FALSE(kBody.PushOut(VECTOR(0, 0.005f, 0), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  EXPECT_FALSE(kBody.PushOut(VECTOR(40, 50, 0), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  EXPECT_FALSE(kBody.PushOut(VECTOR(0, 181, 0), result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  EXPECT_EQ(result.x, 7.0f);
}

TEST(BvCylinder, InsideExactlyWhereItPushesOut) {
  bvtest::Random random(21);
  for (int i = 0; i < 2000; ++i) {
    // The ranges reach past the body on every side, so both answers are sampled. Containment must
    // follow the capped shape, not a plain cylinder with a flat top.
    const VECTOR p(random.Uniform(-45, 45), random.Uniform(-5, 190), random.Uniform(-45, 45));
    VECTOR result;
    EXPECT_EQ(kBody.IsPointInside(p), kBody.PushOut(p, result, VECTOR(0, 0, 0), 0.0f, 0.0f));
  }
}

TEST(BvCylinder, TheBoxAroundItFollowsItsAxis) {
  const CYLINDER lying(VECTOR(0, 0, 0), VECTOR(0, 0, 1), 1.0f, 10.0f);
  // The box of an upright cylinder would reach these; the lying one does not.
  EXPECT_FALSE(lying.IntersectsAABB(AABB(-0.5f, 4.5f, -0.5f, 0.5f, 5.5f, 0.5f)));
  EXPECT_TRUE(lying.IntersectsAABB(AABB(-0.5f, -0.5f, 4.5f, 0.5f, 0.5f, 5.5f)));
  EXPECT_FALSE(lying.IntersectsAABB(AABB(-0.5f, -0.5f, 10.5f, 0.5f, 0.5f, 11.5f)));
  // A tilted axis: the box of the segment widened by the end discs.
  const CYLINDER tilted(VECTOR(0, 0, 0), VECTOR(1, 1, 0), 1.0f, 10.0f);
  // The far end lies near (7.07, 7.07, 0), as the axis is scaled to unit length and multiplied by
  // the height of 10.
  EXPECT_TRUE(tilted.IntersectsAABB(AABB(6.5f, 6.5f, -0.1f, 7.5f, 7.5f, 0.1f)));
  // The Y ranges overlap, so only X separates the two: the end disc reaches to about -0.71, while
  // this box ends at -2.
  EXPECT_FALSE(tilted.IntersectsAABB(AABB(-3, 5, -1, -2, 6, 1)));
}

TEST(BvCylinder, TheFrameTurnsWithTheAxis) {
  CYLINDER c;
  EXPECT_TRUE(Near(c.GetCenter(), VECTOR(0, 0, 0)));
  // The length of 2 must be scaled away, or heights measured along the axis would double.
  c.SetAxis(VECTOR(0, 2, 0));
  EXPECT_TRUE(Near(c.GetAxis(), VECTOR(0, 1, 0)));
  VECTOR xy;
  xy.Cross(c.GetXAxis(), c.GetYAxis());
  EXPECT_TRUE(Near(xy, c.GetAxis()));  // still X x Y = axis
  EXPECT_NEAR(c.GetXAxis().Dot(c.GetAxis()), 0.0f, 1e-5f);
  EXPECT_NEAR(c.GetYAxis().GetLength(), 1.0f, 1e-5f);
  c.SetAxis(VECTOR(0, 0, 0));  // no direction: nothing changes
  EXPECT_TRUE(Near(c.GetAxis(), VECTOR(0, 1, 0)));
  const CYLINDER copy(kBody);
  EXPECT_TRUE(copy.IsEqual(kBody));
  CYLINDER moved;
  // Radius and height are set to those of kBody first, so the comparison depends on the shift of
  // 0.0005 alone.
  moved.SetRadius(35.0f);
  moved.SetHeight(180.0f);
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(VECTOR(0, 0.0005f, 0));
  moved.SetTransformed(kBody, m);
  EXPECT_TRUE(moved.IsEqual(kBody));  // within 0.001
  moved.SetHeight(180.5f);
  EXPECT_FALSE(moved.IsEqual(kBody));
}

TEST(BvCylinder, RandomPointsLieInTheCylinderInWorldSpace) {
  // The base is away from the origin and the axis is not the default one, so points left in local
  // space would fail.
  const CYLINDER c(VECTOR(10, 20, 30), VECTOR(1, 0, 0), 2.0f, 8.0f);
  VYN::srand(9);
  for (int i = 0; i < 100; ++i) {
    VECTOR p;
    c.GetRandomPoint(p);
    const VECTOR d = p - c.GetBase();
    const float h = d.Dot(c.GetAxis());
    EXPECT_GE(h, -1e-4f);
    EXPECT_LE(h, 8.0f + 1e-4f);
    // Removing the part along the axis leaves the distance from it, which the radius limits.
    EXPECT_LE((d - c.GetAxis() * h).GetLength(), 2.0f + 1e-4f);
  }
}

TEST(BvCylinder, ContainmentInAHexahedronUsesItsProjectedRadius) {
  OBB room;
  room.Set(VECTOR(0, 0, 0), VECTOR::UNIT_X, VECTOR::UNIT_Y, VECTOR::UNIT_Z, 10, 10, 10);
  HEXAHEDRON h;
  h.SetFromOBB(room);
  EXPECT_TRUE(CYLINDER(VECTOR(0, -5, 0), VECTOR(0, 1, 0), 2.0f, 10.0f).IsInsideHexahedron(h));
  // The axis itself is inside at x = 8.5, but 8.5 + 2 = 10.5 passes the wall at 10.
  EXPECT_FALSE(CYLINDER(VECTOR(8.5f, -5, 0), VECTOR(0, 1, 0), 2.0f, 10.0f).IsInsideHexahedron(h));
  // The top is at -5 + 16 = 11, above the wall at 10, although the base is inside.
  EXPECT_FALSE(CYLINDER(VECTOR(0, -5, 0), VECTOR(0, 1, 0), 2.0f, 16.0f).IsInsideHexahedron(h));
}

}  // namespace
}  // namespace VYN::KCORE

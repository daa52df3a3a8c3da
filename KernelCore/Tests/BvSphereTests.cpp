// The sphere: the empty sphere, growth, overlap tests, rays, pushing out,
// view angles, random points and the debug drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Tests/BvTestSupport.h"

namespace VYN::KCORE {
namespace {

using bvtest::Near;

// An empty sphere is marked by the most negative float as its radius. Squaring that value loses
// the sign and overflows to infinity, so a bare comparison of squared distances would accept
// everything. These checks make sure that each test deals with the negative radius first.
TEST(BvSphere, TheEmptySphereContainsAndMeetsNothing) {
  SPHERE empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetRadius(), -3.4028235e38f);
  for (const VECTOR& p : {VECTOR(0, 0, 0), VECTOR(1e6f, 0, 0), VECTOR(-3, 2, 1)}) EXPECT_FALSE(empty.IsPointInside(p));
  EXPECT_FALSE(empty.IntersectsSphere(SPHERE(VECTOR(0, 0, 0), 10.0f)));
  // Both directions are asked, because the empty sphere may be either the asking volume or the
  // argument. The same holds for the box pair below.
  EXPECT_FALSE(SPHERE(VECTOR(0, 0, 0), 10.0f).IntersectsSphere(empty));
  EXPECT_FALSE(empty.IntersectsAABB(AABB(-1, -1, -1, 1, 1, 1)));
  EXPECT_FALSE(AABB(-1, -1, -1, 1, 1, 1).IntersectsSphere(empty));
  const CONE cone{VECTOR(0, 0, -5), VECTOR(0, 0, 1), 0.0f, 0.0f, std::cos(0.3f), std::sin(0.3f)};
  EXPECT_FALSE(empty.IntersectsCone(cone));
  VECTOR hit;
  EXPECT_FALSE(empty.IntersectRay(RAY(VECTOR(0, 0, -5), VECTOR(0, 0, 1)), hit));
  float nearDepth = 0, centreDepth = 0;
  EXPECT_EQ(empty.ComputeViewAngle(VECTOR(0, 0, -5), 0.0f, nearDepth, centreDepth, VECTOR(0, 0, 1)), 0.0f);
  VECTOR result;
  EXPECT_FALSE(empty.PushOut(VECTOR(0, 0, 0), result, VECTOR(0, 0, 0), 0.0f, 1.0f));
}

// The first point turns the empty sphere into one of radius 0. Adding (3, 1, 1) to a zero sphere
// at (1, 1, 1) gives a distance of 2, hence a radius of (0 + 2) / 2 = 1 and a centre moved
// halfway, to (2, 1, 1).
TEST(BvSphere, AddPointGrowsToTouchTheOldFarSideAndThePoint) {
  SPHERE s;
  EXPECT_TRUE(s.AddPoint(VECTOR(1, 1, 1)));
  EXPECT_EQ(s.GetRadius(), 0.0f);
  EXPECT_TRUE(Near(s.GetCenter(), VECTOR(1, 1, 1)));
  s.AddPoint(VECTOR(3, 1, 1));
  EXPECT_FLOAT_EQ(s.GetRadius(), 1.0f);
  EXPECT_TRUE(Near(s.GetCenter(), VECTOR(2, 1, 1)));
  s.AddPoint(VECTOR(2, 1.5f, 1));  // inside: nothing changes
  EXPECT_FLOAT_EQ(s.GetRadius(), 1.0f);
}

TEST(BvSphere, AddSphereContainsBothSpheres) {
  bvtest::Random random(7);
  for (int i = 0; i < 200; ++i) {
    SPHERE a(random.Vector(5), random.Uniform(0.1f, 3.0f));
    const SPHERE b(random.Vector(5), random.Uniform(0.1f, 3.0f));
    // AddSphere changes a in place, so the original is copied first to be checked for containment
    // afterwards.
    const SPHERE before = a;
    a.AddSphere(b);
    for (const SPHERE* s : {&before, &b}) {
      for (int k = 0; k < 6; ++k) {
        const VECTOR far = s->GetCenter() + random.Unit() * s->GetRadius();
        // Points on the surface are the farthest a sphere reaches, so testing them covers its
        // interior. The slack has a relative and an absolute part to absorb float rounding at
        // different radii.
        EXPECT_LE(Distance(far, a.GetCenter()), a.GetRadius() * 1.0001f + 1e-4f);
      }
    }
  }
}

TEST(BvSphere, AddSphereOfConcentricEmptyAndIntoEmptySpheres) {
  SPHERE small(VECTOR(1, 2, 3), 1.0f);
  // 3.0000001f rounds to exactly 3.0f, so the centres coincide and there is no direction along
  // which to grow. The result must come from comparing the radii instead.
  small.AddSphere(SPHERE(VECTOR(1, 2, 3.0000001f), 5.0f));  // same centre: the larger radius holds both
  EXPECT_FLOAT_EQ(small.GetRadius(), 5.0f);
  SPHERE kept(VECTOR(1, 2, 3), 2.0f);
  kept.AddSphere(SPHERE());  // an empty sphere adds nothing
  EXPECT_EQ(kept.GetRadius(), 2.0f);
  EXPECT_TRUE(Near(kept.GetCenter(), VECTOR(1, 2, 3)));
  // Here the empty sphere is the receiver: it takes over the other's radius rather than combining
  // it with its own negative one.
  SPHERE empty;
  empty.AddSphere(kept);
  EXPECT_EQ(empty.GetRadius(), 2.0f);
}

// The comparison is strict: with two unit radii, a distance of exactly 2.0 is only a touch and
// does not count. The box test further down treats touching the other way.
TEST(BvSphere, SpheresOverlapWhenTheirCentresAreCloserThanTheSummedRadii) {
  const struct {
    float distance;
    bool overlap;
  } cases[] = {{1.4f, true}, {1.5f, true}, {1.99f, true}, {2.0f, false}, {2.1f, false}};
  const SPHERE a(VECTOR(0, 0, 0), 1.0f);
  for (const auto& c : cases) {
    EXPECT_EQ(a.IntersectsSphere(SPHERE(VECTOR(c.distance, 0, 0), 1.0f)), c.overlap) << c.distance;
  }
  EXPECT_TRUE(a.IntersectsSphere(SPHERE(VECTOR(2.5f, 0, 0), 2.0f)));  // unequal radii
}

// Treating the sphere as its surrounding cube can accept a box that the ball itself misses. The
// corner (0.8, 0.8, 0.8) is about 1.39 from the centre, beyond the radius of 1, yet within the
// cube's reach of 1 on each axis.
TEST(BvSphere, BoxOverlapComparesTheBoxWithTheCubeAroundTheSphere) {
  const SPHERE s(VECTOR(0, 0, 0), 1.0f);
  EXPECT_TRUE(s.IntersectsAABB(AABB(1, -1, -1, 2, 1, 1)));  // touching counts
  EXPECT_TRUE(s.IntersectsAABB(AABB(0.8f, 0.8f, 0.8f, 2, 2, 2)));  // a corner of the cube, not of the ball
  EXPECT_FALSE(s.IntersectsAABB(AABB(1.01f, -1, -1, 2, 1, 1)));
}

TEST(BvSphere, ConeCases) {
  const SPHERE s(VECTOR(0, 0, 10), 1.0f);
  // Cosine and sine are stored separately in the cone and must belong to the same half angle, so
  // the helper derives both from one value.
  auto cone = [](VECTOR apex, VECTOR axis, float range, float halfAngle) {
    return CONE{apex, axis, range, 0.0f, std::cos(halfAngle), std::sin(halfAngle)};
  };
  EXPECT_TRUE(s.IntersectsCone(cone(VECTOR(0, 0, 10.5f), VECTOR(1, 0, 0), 0.0f, 0.1f)));  // apex inside
  EXPECT_TRUE(s.IntersectsCone(cone(VECTOR(0, 0, 0), VECTOR(0, 0, 1), 0.0f, 0.1f)));      // centre in the cone
  // The centre is 1.5 off the axis at depth 10, where the cone is 10 * tan(0.1), about 1.0, wide.
  // The remaining gap of about 0.5 is less than the radius. With the apex at x = 5, as in the next
  // case, the gap is about 4.
  EXPECT_TRUE(s.IntersectsCone(cone(VECTOR(1.5f, 0, 0), VECTOR(0, 0, 1), 0.0f, 0.1f)));   // the rim reaches it
  EXPECT_FALSE(s.IntersectsCone(cone(VECTOR(5, 0, 0), VECTOR(0, 0, 1), 0.0f, 0.1f)));     // beside
  EXPECT_FALSE(s.IntersectsCone(cone(VECTOR(0, 0, 0), VECTOR(0, 0, -1), 0.0f, 0.3f)));    // behind
  // The nearest point of the sphere is 9 units from the apex, beyond the range of 5. The cases
  // above pass a range of 0, which sets no limit.
  EXPECT_FALSE(s.IntersectsCone(cone(VECTOR(0, 0, 0), VECTOR(0, 0, 1), 5.0f, 0.3f)));     // out of range
}

// From outside, the hit is the entry at 10 - 2 = 8. From the centre, the entry lies behind the
// origin, so the exit at 10 + 2 = 12 is reported. A ray offset by 3 passes a sphere of radius 2.
TEST(BvSphere, RaysHitTheNearSurfaceOrTheExitFromInside) {
  const SPHERE s(VECTOR(0, 0, 10), 2.0f);
  VECTOR hit;
  ASSERT_TRUE(s.IntersectRay(RAY(VECTOR(0, 0, 0), VECTOR(0, 0, 1)), hit));
  EXPECT_TRUE(Near(hit, VECTOR(0, 0, 8)));
  ASSERT_TRUE(s.IntersectRay(RAY(VECTOR(0, 0, 10), VECTOR(0, 0, 1)), hit));
  EXPECT_TRUE(Near(hit, VECTOR(0, 0, 12)));
  EXPECT_FALSE(s.IntersectRay(RAY(VECTOR(0, 0, 0), VECTOR(0, 0, -1)), hit));
  EXPECT_FALSE(s.IntersectRay(RAY(VECTOR(3, 0, 0), VECTOR(0, 0, 1)), hit));
  float distance = 0.0f;
  // The direction has length 2, yet the expected result is the true distance 8 and not the ray
  // parameter 4.
  ASSERT_TRUE(s.IntersectRayDistance(RAY(VECTOR(0, 0, 0), VECTOR(0, 0, 2)), distance));
  EXPECT_NEAR(distance, 8.0f, 1e-4f);
}

TEST(BvSphere, PushOutMovesInsidePointsToTheSurfacePlusTheMargin) {
  const SPHERE s(VECTOR(1, 0, 0), 2.0f);
  VECTOR result(7, 7, 7);
  ASSERT_TRUE(s.PushOut(VECTOR(1, 0, 0), result, VECTOR(0, 0, 0), 0.0f, 0.5f));
  EXPECT_TRUE(Near(result, VECTOR(1, 0, 0)));  // the exact centre has no direction
  // The point is 1 above the centre, so it moves along +Y to the radius plus the margin: 2 + 0.5 =
  // 2.5.
  ASSERT_TRUE(s.PushOut(VECTOR(1, 1, 0), result, VECTOR(0, 0, 0), 0.0f, 0.5f));
  EXPECT_TRUE(Near(result, VECTOR(1, 2.5f, 0)));
  // The marker is restored because the earlier calls overwrote it. The next point, 2.6 from the
  // centre, is already beyond 2.5 and must leave it unchanged.
  result.Set(7, 7, 7);
  EXPECT_FALSE(s.PushOut(VECTOR(1, 2.6f, 0), result, VECTOR(0, 0, 0), 0.0f, 0.5f));
  EXPECT_EQ(result.x, 7.0f);
}

// The signed distance is the normal times the centre plus d, compared with the radius. For the
// plane with d = -5.5 it is 5 - 5.5 = -0.5, within the radius of 1, so the sphere straddles it.
TEST(BvSphere, PlaneTests) {
  const SPHERE s(VECTOR(0, 5, 0), 1.0f);
  bool inFront = false;
  EXPECT_FALSE(s.IntersectsPlane(PLANE(0, 1, 0, 0), inFront));
  EXPECT_TRUE(inFront);
  inFront = true;
  EXPECT_FALSE(s.IntersectsPlane(PLANE(0, -1, 0, 0), inFront));
  EXPECT_FALSE(inFront);
  EXPECT_TRUE(s.IntersectsPlane(PLANE(0, 1, 0, -5.5f), inFront));
  inFront = true;
  // A null normal yields "no" with inFront false, the same result as lying behind the plane. That
  // is how a containment test built on this call comes to ignore such planes.
  EXPECT_FALSE(s.IntersectsPlane(PLANE(0.005f, 0, 0, 1), inFront));  // null normal
  EXPECT_FALSE(inFront);
  EXPECT_TRUE(s.IsInFrontOfPlane(PLANE(0, 1, 0, -4)));  // touching counts
  EXPECT_FALSE(s.IsInFrontOfPlane(PLANE(0, 1, 0, -4.5f)));
  EXPECT_FALSE(s.IsInFrontOfPlane(PLANE(0.005f, 0, 0, 100)));
}

TEST(BvSphere, ViewAngle) {
  const SPHERE s(VECTOR(0, 0, 10), 1.0f);
  float nearDepth = -1, centreDepth = -1;
  const float angle = s.ComputeViewAngle(VECTOR(0, 0, 0), 0.0f, nearDepth, centreDepth, VECTOR(0, 0, 1));
  // The angle is twice asin(radius / distance) = asin(1 / 10). The near depth is the centre depth
  // less the radius, 10 - 1 = 9.
  EXPECT_NEAR(angle, 2.0f * std::asin(0.1f), 1e-5f);
  EXPECT_NEAR(nearDepth, 9.0f, 1e-5f);
  EXPECT_NEAR(centreDepth, 10.0f, 1e-5f);
  // Looking away beyond the allowed angle.
  EXPECT_EQ(s.ComputeViewAngle(VECTOR(0, 0, 0), 0.5f, nearDepth, centreDepth, VECTOR(1, 0, 0)), 0.0f);
  // From inside: nothing written.
  nearDepth = centreDepth = -1;
  // The eye is 0.5 from the centre, so radius / distance would be 2, outside the domain of asin.
  // The zero angle is therefore returned before either depth is written.
  EXPECT_EQ(s.ComputeViewAngle(VECTOR(0, 0, 10.5f), 0.0f, nearDepth, centreDepth, VECTOR(0, 0, 1)), 0.0f);
  EXPECT_EQ(nearDepth, -1.0f);
  EXPECT_EQ(centreDepth, -1.0f);
}

TEST(BvSphere, TransformMovesTheCentreAndKeepsTheRadius) {
  SPHERE s(VECTOR(1, 0, 0), 3.0f);
  MATRIX m = MATRIX::IDENTITY;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
  m.SetTranslation(VECTOR(0, 1, 0));
  s.Transform(m);
  // Scaling by 2 takes (1, 0, 0) to (2, 0, 0), and the translation then adds 1 in y.
  EXPECT_TRUE(Near(s.GetCenter(), VECTOR(2, 1, 0)));
  EXPECT_EQ(s.GetRadius(), 3.0f);
}

TEST(BvSphere, PointSetsGiveTheMeanAndTheLargestDistance) {
  const VECTOR points[4] = {VECTOR(0, 0, 0), VECTOR(2, 0, 0), VECTOR(0, 2, 0), VECTOR(2, 2, 0)};
  SPHERE s;
  s.SetFromPointArray(4, points);
  EXPECT_TRUE(Near(s.GetCenter(), VECTOR(1, 1, 0)));
  EXPECT_FLOAT_EQ(s.GetRadius(), std::sqrt(2.0f));
  // The sphere still holds the previous result here, so a count of zero must actively reset it to
  // empty.
  s.SetFromPointArray(0, points);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(BvSphere, RandomPointsLieInTheSphereAndFollowTheSeed) {
  const SPHERE s(VECTOR(5, 5, 5), 2.0f);
  VYN::srand(3);
  VECTOR first;
  s.GetRandomPoint(first);
  for (int i = 0; i < 100; ++i) {
    VECTOR p;
    s.GetRandomPoint(p);
    EXPECT_LE(Distance(p, s.GetCenter()), 2.0f + 1e-4f);
  }
  // The generator is shared state and has moved on by the draws in the loop. Only seeding it again
  // makes the next point equal the first.
  VYN::srand(3);
  VECTOR again;
  s.GetRandomPoint(again);
  EXPECT_TRUE(Near(first, again, 0.0f));
}

class BvSphereDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager is global, so it is released before it is created, to start with an empty
    // triangle record. TearDown releases it too, so Release must tolerate being called twice in a
    // row. The context pointer is fetched anew for each test.
    RENDER_MANAGER::Release();
    context = RENDER_MANAGER::Create()->GetRenderContext();
  }
  void TearDown() override { RENDER_MANAGER::Release(); }
  RENDER_CONTEXT* context = nullptr;
};

TEST_F(BvSphereDraw, DrawsPolesRingsAndBandsInTheColour) {
  const SPHERE s(VECTOR(1, 2, 3), 2.0f);
  // The first component is alpha: red is the second argument, which is why colour[0] is 1 and
  // colour[1] is 0 below.
  const COLOR_FLOAT red(1.0f, 1.0f, 0.0f, 0.0f);
  s.Draw(red, 3);
  const auto& triangles = context->GetRecordedTriangles();
  // With 3 subdivisions the poles take 2 * 3 = 6 triangles and the bands 2 * 3 * 3 = 18, 24 in
  // all. The assertion stops the test before the indexed reads below if the count is wrong.
  ASSERT_EQ(triangles.size(), 2u * 3u + 2u * 3u * 3u);
  // The first triangle starts at the top pole; the second at the bottom pole.
  EXPECT_FLOAT_EQ(triangles[0].vertices[0][1], 4.0f);
  EXPECT_FLOAT_EQ(triangles[1].vertices[0][1], 0.0f);
  for (const RECORDED_TRIANGLE& t : triangles) {
    EXPECT_EQ(t.colour[0], 1.0f);
    EXPECT_EQ(t.colour[1], 0.0f);
    for (const auto& v : t.vertices) {
      const float d = std::sqrt((v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2) + (v[2] - 3) * (v[2] - 3));
      EXPECT_NEAR(d, 2.0f, 1e-4f);
    }
  }
  // Destination blend by mode 0, source blend by mode 1.
  RENDER_CONTEXT reference;
  // The modes are set on a separate context, which translates them into factors without disturbing
  // the one that recorded the drawing.
  reference.SetDestBlendByMode(0);
  reference.SetSourceBlendByMode(1);
  EXPECT_EQ(triangles[0].sourceBlend, reference.GetSourceBlendFactor());
  EXPECT_EQ(triangles[0].destBlend, reference.GetDestBlendFactor());
}

TEST_F(BvSphereDraw, NoSubdivisionsDrawNothing) {
  const SPHERE s(VECTOR(0, 0, 0), 1.0f);
  s.Draw(COLOR_FLOAT(1, 1, 1, 1), 0);
  // A negative count must behave like zero and record nothing.
  s.Draw(COLOR_FLOAT(1, 1, 1, 1), -4);
  EXPECT_TRUE(context->GetRecordedTriangles().empty());
}

}  // namespace
}  // namespace VYN::KCORE

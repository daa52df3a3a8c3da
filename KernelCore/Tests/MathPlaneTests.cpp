/*
 * Checks PLANE and HEXAHEDRON against hand-worked geometry and random rigid motions. The plane
 * tests rest on a*x + b*y + c*z + d being positive in front of the plane and scaled by the length
 * of its normal. The hexahedron tests build on that: normals point outward, so a point is inside
 * when it lies strictly behind all six planes. Several of them start from the same extruded box
 * and then query, damage or move it. Out-parameters are often preset to odd values, so that a
 * refused call which still writes to them is caught.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::Random;
using mathtest::RecordingStream;
using mathtest::VectorNear;

namespace {

// The box [-1, 1] x [0, 2] x [-3, 3] as an extruded quadrilateral.
HEXAHEDRON Box() {
  HEXAHEDRON h;
  // For this winding (p2 - p1) x (p3 - p1) points to -y, yet a height of +2 extrudes to +y. EXPECT
  // is used because a fatal ASSERT cannot appear in a function that returns a value.
  EXPECT_TRUE(h.SetFromPoints(VECTOR(-1, 0, -3), VECTOR(1, 0, -3), VECTOR(1, 0, 3), VECTOR(-1, 0, 3), 2.0f));
  return h;
}

bool AllNormalsUnit(const HEXAHEDRON& h) {
  for (const PLANE& p : h.planes)
    if (std::fabs(p.GetNormal().GetLength() - 1.0f) > 1e-5f) return false;
  return true;
}

}  // namespace

// ---- planes

TEST(MathPlane, ConstructionKeepsOrNormalisesTheNormalAsNamed) {
  const VECTOR p1(0, 1, 0), p2(0, 1, 2), p3(3, 1, 0);
  // The three-point factory keeps the raw cross product, whose length 6 also scales d: -(6 * 1) =
  // -6. SetFromPoints divides both by 6, giving d = -1.
  const PLANE raw = PLANE::PLANE_ThreePoints(p1, p2, p3);
  EXPECT_TRUE(VectorNear(raw.GetNormal(), VECTOR(0, 6, 0), 0.0f));  // (p2 - p1) x (p3 - p1)
  EXPECT_EQ(raw.d, -6.0f);
  PLANE unit;
  unit.SetFromPoints(p1, p2, p3);
  EXPECT_TRUE(VectorNear(unit.GetNormal(), VECTOR::UNIT_Y, 0.0f));
  EXPECT_EQ(unit.d, -1.0f);
  PLANE fromTriangle;
  EXPECT_EQ(&fromTriangle.SetFromTriangle(TRIANGLE(p1, p2, p3)), &fromTriangle);
  EXPECT_EQ(fromTriangle.b, 1.0f);
  // The normal stays at length 2, so d = -(3 * 2) = -6 although the plane is z = 3.
  const PLANE pn = PLANE::PLANE_PointNormal(VECTOR(1, 2, 3), VECTOR(0, 0, 2));
  EXPECT_EQ(pn.d, -6.0f);
  PLANE flipped = pn;
  // Flipping must negate d along with the normal; otherwise the plane would move to the other side
  // of the origin.
  flipped.Flip();
  EXPECT_EQ(flipped.c, -2.0f);
  EXPECT_EQ(flipped.d, 6.0f);
}

TEST(MathPlane, NormalizeAnswersTrueOnlyForANullNormal) {
  // A length of 0.005 already counts as null, and the plane must come back unscaled.
  PLANE nearlyNull(0, 0, 0.005f, 1);
  EXPECT_TRUE(nearlyNull.Normalize());
  EXPECT_EQ(nearlyNull.c, 0.005f);
  EXPECT_EQ(nearlyNull.d, 1.0f);
  PLANE null(0, 0, 0, 4);
  EXPECT_TRUE(null.Normalize());
  EXPECT_EQ(null.d, 4.0f);

  PLANE p(0, 3, 4, 10);
  // False is the success answer here. The length is 5, and d is divided by it too: 10 / 5 = 2.
  EXPECT_FALSE(p.Normalize());
  EXPECT_FLOAT_EQ(p.b, 0.6f);
  EXPECT_FLOAT_EQ(p.c, 0.8f);
  EXPECT_FLOAT_EQ(p.d, 2.0f);
}

TEST(MathPlane, PointTestsAndTheirTolerances) {
  const PLANE p(0, 1, 0, 0);  // y = 0, facing up
  struct Case {
    float y;
    bool onPlane, inFront;
    int32_t side;  // tolerance 0.5
  };
  // The rows bracket each limit. IsOnPlane accepts 0.09 but not 0.11 on its default tolerance,
  // IsInFront has no tolerance and counts 0 as in front, and Classify still gives 0 at exactly
  // -0.5.
  const Case cases[] = {
      {0.09f, true, true, 0},   {-0.09f, true, false, 0}, {0.11f, false, true, 0},
      {0.0f, true, true, 0},    {-0.5f, false, false, 0}, {-0.6f, false, false, -1},
      {0.6f, false, true, 1},
  };
  for (const Case& c : cases) {
    const VECTOR point(3, c.y, -2);
    EXPECT_EQ(p.IsOnPlane(point), c.onPlane) << c.y;
    EXPECT_EQ(p.IsInFront(point), c.inFront) << c.y;
    // Starts as the wrong answer, so the check fails if the call leaves the flag unwritten.
    bool inFront = !c.inFront;
    EXPECT_EQ(p.IsOnPlaneWithSide(point, inFront), c.onPlane);
    EXPECT_EQ(inFront, c.inFront);
    int32_t side = 7;
    p.Classify(point, side, 0.5f);
    EXPECT_EQ(side, c.side) << c.y;
  }
}

TEST(MathPlane, PointInFrontUsesThePlanesNearestPoint) {
  const PLANE p(0, 0, 1, -2);  // z = 2
  EXPECT_TRUE(p.IsPointInFront(VECTOR(5, 5, 2)));
  EXPECT_FALSE(p.IsPointInFront(VECTOR(0, 0, 1.9f)));
  const VECTOR points[3] = {{0, 0, 2}, {1, 1, 3}, {-4, 2, 9}};
  EXPECT_TRUE(p.AreAllPointsInFront(3, points));
  // With a count of zero the answer is true and the null array must not be read.
  EXPECT_TRUE(p.AreAllPointsInFront(0, nullptr));
  const VECTOR mixed[2] = {{0, 0, 3}, {0, 0, 1}};
  EXPECT_FALSE(p.AreAllPointsInFront(2, mixed));
}

TEST(MathPlane, PointOnPlaneProjectionAndBasis) {
  VECTOR out;
  // The point lies on the axis where the normal is largest in magnitude: x = -d / a = 2 / 1.
  // Dividing by the largest component avoids dividing by zero for any normal that is not null.
  EXPECT_TRUE(VectorNear(PLANE(1, 1, 0, -2).GetPointOnPlane(out), VECTOR(2, 0, 0), 0.0f));  // tie picks X
  EXPECT_TRUE(VectorNear(PLANE(0, -2, 1, 4).GetPointOnPlane(out), VECTOR(0, 2, 0), 0.0f));
  EXPECT_TRUE(VectorNear(PLANE(0.5f, 1, 1, 3).GetPointOnPlane(out), VECTOR(0, -3, 0), 0.0f));
  EXPECT_TRUE(VectorNear(PLANE(0, 0, 0, 3).GetPointOnPlane(out), VECTOR::ZERO, 0.0f));  // no division by 0

  // The normal is not unit, so the step must be divided by its squared length: (2 * 7 - 4) / 4 =
  // 2.5 normals, or 5 units down from y = 7 to 2.
  PLANE(0, 2, 0, -4).ProjectPoint(VECTOR(1, 7, 3), out);
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 2, 3), 1e-6f));
  // A null normal gives no direction to project along, so the point comes back unchanged.
  PLANE(0, 0, 0, 1).ProjectPoint(VECTOR(1, 7, 3), out);
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 7, 3), 0.0f));

  VECTOR u, v;
  PLANE(1, 0, 0, 0).GetBasis(u, v);
  EXPECT_TRUE(VectorNear(u, VECTOR(0, 0, 1), 0.0f));
  EXPECT_TRUE(VectorNear(v, VECTOR(0, -1, 0), 0.0f));
  Random rnd;
  for (int i = 0; i < 50; ++i) {
    const VECTOR n = rnd.UnitVector();
    PLANE(n.x, n.y, n.z, 1).GetBasis(u, v);
    EXPECT_NEAR(u.Dot(n), 0.0f, 1e-6f);
    EXPECT_NEAR(v.Dot(n), 0.0f, 1e-6f);
    EXPECT_NEAR(u.Dot(v), 0.0f, 1e-6f);
    EXPECT_NEAR(u.GetLength(), 1.0f, 1e-6f);
  }
  v.Set(9, 9, 9);
  PLANE(0, 0, 0, 1).GetBasis(u, v);
  EXPECT_TRUE(VectorNear(v, VECTOR(9, 9, 9), 0.0f));  // no basis for a null normal
}

TEST(MathPlane, LinesAndSegmentsMeetingThePlane) {
  const PLANE p(0, 1, 0, -1);  // y = 1
  VECTOR out;
  // The second argument is a direction, not an end point: from y = 5 with step 2 the plane is met
  // at t = -2.
  EXPECT_TRUE(p.IntersectLine(VECTOR(2, 5, 0), VECTOR(0, 2, 0), out));
  EXPECT_TRUE(VectorNear(out, VECTOR(2, 1, 0), 1e-6f));
  EXPECT_TRUE(p.IntersectLine(VECTOR(2, -3, 0), VECTOR(0, 2, 0), out));  // both sides of the point count
  EXPECT_TRUE(VectorNear(out, VECTOR(2, 1, 0), 1e-6f));
  out.Set(7, 7, 7);
  EXPECT_FALSE(p.IntersectLine(VECTOR(0, 3, 0), VECTOR(1, 0, 1), out));  // parallel
  EXPECT_TRUE(VectorNear(out, VECTOR(7, 7, 7), 0.0f));
  EXPECT_TRUE(p.IntersectLine(VECTOR(4, 1, 4), VECTOR(1, 0, 1), out));  // on the plane
  EXPECT_TRUE(VectorNear(out, VECTOR(4, 1, 4), 0.0f));

  // Here both arguments are end points. Their distances are 2 and -2, so the crossing is at 2 / (2
  // + 2) = 0.5.
  EXPECT_FLOAT_EQ(p.GetIntersectionParameter(VECTOR(0, 3, 0), VECTOR(0, -1, 0)), 0.5f);
  EXPECT_EQ(p.GetIntersectionParameter(VECTOR(0, 1, 0), VECTOR(5, 1, 0)), 0.0f);  // within the plane
  // A segment parallel to the plane but off it yields infinity, which callers must expect before
  // scaling by the result.
  EXPECT_TRUE(std::isinf(p.GetIntersectionParameter(VECTOR(0, 3, 0), VECTOR(5, 3, 0))));
}

TEST(MathPlane, PushPointInFrontMovesToTheMargin) {
  const PLANE p(0, 0, 1, 0);
  VECTOR out(9, 9, 9);
  EXPECT_TRUE(p.PushPointInFront(VECTOR(1, 1, -2), out, 0.5f));
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 1, 0.5f), 1e-6f));
  out.Set(9, 9, 9);
  // The margin sets where a point lands, not which points move: one on the plane is left alone
  // although it is closer than 0.5.
  EXPECT_FALSE(p.PushPointInFront(VECTOR(1, 1, 0), out, 0.5f));
  EXPECT_TRUE(VectorNear(out, VECTOR(9, 9, 9), 0.0f));

  PLANE(0, 1, 0, -3).GetHeightAt(VECTOR(1, 50, 2), out);
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 3, 2), 0.0f));
  // Solves for y and ignores the input's own y: -(0.5 * 2 + 0.25 * 4 - 3) / 1 = 1.
  PLANE(0.5f, 1, 0.25f, -3).GetHeightAt(VECTOR(2, 0, 4), out);
  EXPECT_EQ(out.y, 1.0f);
}

TEST(MathPlane, TransformKeepsDistancesUnderRigidMotion) {
  Random rnd;
  for (int i = 0; i < 100; ++i) {
    const VECTOR n = rnd.UnitVector();
    PLANE p(n.x, n.y, n.z, rnd.Uniform(-5, 5));
    const VECTOR q = rnd.Vector(5);
    // A rigid motion applied to both plane and point must leave their signed distance as it was.
    const float before = p.GetDistance(q);
    const MATRIX m = rnd.Rigid();
    p.Transform(m);
    VECTOR moved;
    m.TransformPoint(q, moved);
    EXPECT_NEAR(p.GetDistance(moved), before, 1e-4f) << i;
  }
}

TEST(MathPlane, StreamFormIsNormalThenD) {
  RecordingStream s;
  s << PLANE(1, 2, 3, 4);
  EXPECT_EQ(s.bytes, FloatBytes({1, 2, 3, 4}));
  PLANE back;
  s >> back;
  EXPECT_EQ(back.d, 4.0f);
  EXPECT_EQ(back.b, 2.0f);
}

// ---- hexahedra

TEST(MathHexahedron, FaceIndicesSelectPlanes) {
  HEXAHEDRON h;
  // Each plane carries its own index in a, so the lookup below shows which one was picked.
  for (int i = 0; i < 6; ++i) h.planes[i].Set(float(i), 0, 0, 0);
  // Face numbers are offset from plane indices: faces 0 to 3 map to planes 2 to 5, and faces 4 and
  // 5 to planes 0 and 1. Out-of-range faces fall back to plane 2, the same as face 0.
  const int expected[8] = {2, 3, 4, 5, 0, 1, 2, 2};
  const int faces[8] = {0, 1, 2, 3, 4, 5, 6, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.GetFacePlane(faces[i]).a, float(expected[i])) << faces[i];
  const HEXAHEDRON fresh;
  EXPECT_EQ(fresh.planes[3].d, 0.0f);
}

TEST(MathHexahedron, ExtrudedQuadrilateralIsAClosedBox) {
  const HEXAHEDRON h = Box();
  EXPECT_TRUE(AllNormalsUnit(h));
  EXPECT_TRUE(h.ComputeCorners());
  VECTOR centre;
  ASSERT_TRUE(h.GetCenter(centre));
  EXPECT_TRUE(VectorNear(centre, VECTOR(0, 1, 0), 1e-5f));

  struct Case {
    VECTOR p;
    bool inside;
  };
  const Case cases[] = {{{0, 1, 0}, true},       {{0.9f, 1.9f, 2.9f}, true}, {{1.1f, 1, 0}, false},
                        {{0, -0.1f, 0}, false},  {{0, 2.1f, 0}, false},      {{0, 1, -3.1f}, false},
                        {{-1.01f, 1, 0}, false}, {{1, 1, 0}, false}};  // on a face: outside
  for (const Case& c : cases) {
    EXPECT_EQ(h.IsPointInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(IsPointInsideHexahedron(h.planes, c.p), c.inside);
  }

  std::vector<VECTOR> corners;
  h.GetCornerList(corners);
  ASSERT_EQ(corners.size(), 8u);
  for (const VECTOR& c : corners) {
    EXPECT_NEAR(std::fabs(c.x), 1.0f, 1e-5f);
    EXPECT_TRUE(std::fabs(c.y) < 1e-5f || std::fabs(c.y - 2.0f) < 1e-5f);
    EXPECT_NEAR(std::fabs(c.z), 3.0f, 1e-5f);
  }
  // Corner 0 lies on faces 0, 2 and 4; corner 7 on the opposite ones.
  for (int f : {0, 2, 4}) EXPECT_NEAR(h.GetFacePlane(f).GetDistance(corners[0]), 0.0f, 1e-5f);
  for (int f : {1, 3, 5}) EXPECT_NEAR(h.GetFacePlane(f).GetDistance(corners[7]), 0.0f, 1e-5f);
  // Negative distances to the opposite faces confirm that the normals point outward.
  for (int f : {1, 3, 5}) EXPECT_LT(h.GetFacePlane(f).GetDistance(corners[0]), -0.5f);
}

TEST(MathHexahedron, FlatOrDegenerateQuadrilateralsAreRefused) {
  HEXAHEDRON h = Box();
  const HEXAHEDRON before = h;
  // Refused for a height that is too small, and next for a first edge only 0.01 long. The memcmp
  // shows that a refusal leaves the old planes intact.
  EXPECT_FALSE(h.SetFromPoints(VECTOR(-1, 0, -3), VECTOR(1, 0, -3), VECTOR(1, 0, 3), VECTOR(-1, 0, 3), 0.0005f));
  EXPECT_FALSE(h.SetFromPoints(VECTOR(0, 0, 0), VECTOR(0.01f, 0, 0), VECTOR(1, 0, 3), VECTOR(-1, 0, 3), 2.0f));
  EXPECT_EQ(std::memcmp(&h, &before, sizeof(h)), 0);
  // A negative height extrudes downward and still gives outward normals.
  EXPECT_TRUE(h.SetFromPoints(VECTOR(-1, 0, -3), VECTOR(1, 0, -3), VECTOR(1, 0, 3), VECTOR(-1, 0, 3), -2.0f));
  EXPECT_TRUE(h.IsPointInside(VECTOR(0, -1, 0)));
  EXPECT_TRUE(h.ComputeCorners());
}

TEST(MathHexahedron, CornersOfParallelFacesDoNotExist) {
  const HEXAHEDRON h = Box();
  VECTOR out(5, 5, 5);
  // Two of the three indices name opposite, parallel faces, so there is no common point and out
  // stays as it was.
  EXPECT_FALSE(h.GetCorner(out, 0, 1, 2));
  EXPECT_TRUE(VectorNear(out, VECTOR(5, 5, 5), 0.0f));
  EXPECT_TRUE(h.GetCorner(out, 1, 3, 5));

  HEXAHEDRON open = h;
  open.planes[0] = open.planes[2];  // planes of two pairs made parallel: corners vanish
  EXPECT_FALSE(open.ComputeCorners());
  EXPECT_FALSE(open.GetCenter(out));
  std::vector<VECTOR> corners;
  // The list has eight entries even when corners are missing, so its size says nothing about
  // validity; ComputeCorners does.
  open.GetCornerList(corners);
  EXPECT_EQ(corners.size(), 8u);
  // A plane turned inside out makes the hexahedron ill formed.
  HEXAHEDRON inverted = h;
  inverted.planes[1].Flip();
  EXPECT_FALSE(inverted.ComputeCorners());
}

TEST(MathHexahedron, ReadingOrientsAndNormalisesThePlanes) {
  // The unit cube [0, 1]^3 with every normal pointing inward and not unit.
  const PLANE inward[6] = {{2, 0, 0, 0}, {-2, 0, 0, 2}, {0, 3, 0, 0},
                           {0, -3, 0, 3}, {0, 0, 1, 0},  {0, 0, -1, 1}};
  RecordingStream s;
  for (const PLANE& p : inward) s << p;
  // Six planes of four 4-byte floats make 96 bytes, with no header or count.
  ASSERT_EQ(s.bytes.size(), 96u);
  HEXAHEDRON h;
  h.Read(s);
  EXPECT_FALSE(s.overrun);
  EXPECT_TRUE(AllNormalsUnit(h));
  EXPECT_TRUE(h.IsPointInside(VECTOR(0.5f, 0.5f, 0.5f)));
  EXPECT_FALSE(h.IsPointInside(VECTOR(1.5f, 0.5f, 0.5f)));
  // The stored normal was (2, 0, 0); reading both scales it to unit length and turns it outward.
  EXPECT_TRUE(VectorNear(h.planes[0].GetNormal(), VECTOR(-1, 0, 0), 1e-6f));
  EXPECT_TRUE(h.ComputeCorners());

  RecordingStream out;
  h.Write(out);
  EXPECT_EQ(out.bytes.size(), 96u);
}

TEST(MathHexahedron, TransformMovesTheVolume) {
  Random rnd;
  HEXAHEDRON h = Box();
  const MATRIX m = rnd.Rigid();
  h.Transform(m);
  for (int i = 0; i < 100; ++i) {
    // The ranges reach half a unit beyond the box on each side, so both inside and outside points
    // are drawn.
    const VECTOR p(rnd.Uniform(-1.5f, 1.5f), rnd.Uniform(-0.5f, 2.5f), rnd.Uniform(-3.5f, 3.5f));
    VECTOR moved;
    m.TransformPoint(p, moved);
    // The expected answer comes from the untransformed point and the box limits, independently of
    // the planes under test.
    const bool inside = std::fabs(p.x) < 1 && p.y > 0 && p.y < 2 && std::fabs(p.z) < 3;
    const float margin = std::min({std::fabs(std::fabs(p.x) - 1), std::fabs(p.y), std::fabs(p.y - 2),
                                   std::fabs(std::fabs(p.z) - 3)});
    // Points within 0.001 of a face plane are skipped, because rounding in the transform could put
    // them on either side.
    if (margin > 1e-3f) {
      EXPECT_EQ(h.IsPointInside(moved), inside) << i;
    }
  }
  HEXAHEDRON copy;
  EXPECT_EQ(&copy.Assign(h), &copy);
  // Assigning to itself must leave the contents intact, which the memcmp then confirms.
  EXPECT_EQ(&copy.Assign(copy), &copy);
  EXPECT_EQ(std::memcmp(&copy, &h, sizeof(h)), 0);
}

// Plane geometry: points in rectangles and triangles, segment and line
// intersections with their collinear classification, and clipping polygons
// by a rectangle.
#include <gtest/gtest.h>

#include <vector>

#include "KernelCore/Sources/Math/Intersection2D.h"

namespace VYN {
namespace {

using KCORE::AABR2D;
using KCORE::TRIANGLE2D;

SEGMENT2D Seg(float ax, float ay, float bx, float by) { return SEGMENT2D{POINT2D(ax, ay), POINT2D(bx, by)}; }

TEST(Intersection2D, PointsInRectanglesAndTriangles) {
  // The four numbers are the low corner followed by the high corner, so the centre is (1, 0.5).
  const AABR2D box(0, 0, 2, 1);
  EXPECT_FLOAT_EQ(box.GetCenterX(), 1.0f);
  EXPECT_FLOAT_EQ(box.GetCenterY(), 0.5f);
  EXPECT_TRUE(IsPointInsideAABR2D(POINT2D(2, 1), box));  // a corner
  EXPECT_FALSE(IsPointInsideAABR2D(POINT2D(2.01f, 0.5f), box));
  // The margin widens the box on its sides: 2.01 is beyond x = 2 but within 2 + 0.02.
  EXPECT_TRUE(IsPointInsideAABR2DMargin(POINT2D(2.01f, 0.5f), box, 0.02f));
  const TRIANGLE2D t{POINT2D(0, 0), POINT2D(2, 0), POINT2D(0, 2)};
  // Same corners in the opposite winding. Both go through the loop below because the answer must
  // not depend on the order of the vertices.
  const TRIANGLE2D reversed{POINT2D(0, 0), POINT2D(0, 2), POINT2D(2, 0)};
  for (const TRIANGLE2D* tri : {&t, &reversed}) {
    EXPECT_TRUE(IsPointInsideTriangle2D(POINT2D(2, 0), *tri));  // a vertex
    EXPECT_TRUE(IsPointInsideTriangle2D(POINT2D(0.5f, 0.5f), *tri));
    EXPECT_TRUE(IsPointInsideTriangle2D(POINT2D(1, 1), *tri));  // on the long edge
    // The long edge is x + y = 2, and 1.1 + 1.1 = 2.2 falls just beyond it.
    EXPECT_FALSE(IsPointInsideTriangle2D(POINT2D(1.1f, 1.1f), *tri));
  }
}

TEST(Intersection2D, StrictSegmentsExcludeTheirEnds) {
  POINT2D point(9, 9);
  // Starts at a value no check expects, so the 0 read after the first call shows that status is
  // written even when the result is false.
  int32_t status = -1;
  // Meeting at an end point.
  EXPECT_FALSE(IntersectSegmentsStrict2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(1, 0), POINT2D(1, 1), point, status));
  EXPECT_EQ(status, 0);
  // The non-strict test accepts the very pair refused above, so the two functions are not
  // interchangeable where segments share an end.
  EXPECT_TRUE(DoSegmentsIntersect2D(Seg(0, 0, 1, 0), Seg(1, 0, 1, 1)));
  // Crossing inside both.
  ASSERT_TRUE(IntersectSegmentsStrict2D(POINT2D(0, 0), POINT2D(2, 2), POINT2D(0, 2), POINT2D(2, 0), point, status));
  EXPECT_EQ(status, 1);
  EXPECT_FLOAT_EQ(point.x, 1.0f);
  EXPECT_FLOAT_EQ(point.y, 1.0f);
  // The line through the first segment would cross x = 2, but the segment itself ends at x = 1.
  EXPECT_FALSE(DoSegmentsIntersect2D(Seg(0, 0, 1, 0), Seg(2, -1, 2, 1)));
}

TEST(Intersection2D, LinesMeetingParallelAndCollinear) {
  POINT2D point(9, 9), parameters(9, 9);
  int32_t status = -1;
  // Both lines are infinite, so a meeting point beyond the given points counts. On the first, 0 +
  // 3 * 1 = 3 gives parameter 3; on the second, y = -1 + 2 * 0.5 = 0 gives parameter 0.5.
  ASSERT_TRUE(IntersectLines2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(3, -1), POINT2D(3, 1), point, status, parameters));
  EXPECT_EQ(status, LINES2D_POINT);
  EXPECT_FLOAT_EQ(point.x, 3.0f);
  EXPECT_FLOAT_EQ(parameters.x, 3.0f);
  EXPECT_FLOAT_EQ(parameters.y, 0.5f);
  // Put back to 9 so that the check after the parallel call can tell an untouched point from a
  // written one.
  point.Set(9, 9);
  EXPECT_FALSE(IntersectLines2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1), point, status, parameters));
  EXPECT_EQ(status, LINES2D_NONE);
  EXPECT_EQ(point.x, 9.0f);
  EXPECT_FALSE(IntersectLines2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(5, 0), POINT2D(7, 0), point, status, parameters));
  EXPECT_EQ(status, LINES2D_COLLINEAR);
  // The second line starting where the first does, and lines of very
  // different lengths, are collinear too.
  EXPECT_FALSE(IntersectLines2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 0), POINT2D(3, 0), point, status, parameters));
  EXPECT_EQ(status, LINES2D_COLLINEAR);
  // The two directions differ in length by a factor of about a million, so a parallel test with a
  // fixed tolerance on unscaled values could misjudge them.
  EXPECT_FALSE(IntersectLines2D(POINT2D(0, 0), POINT2D(1000, 0), POINT2D(2, 0), POINT2D(2.001f, 0), point, status,
                                parameters));
  EXPECT_EQ(status, LINES2D_COLLINEAR);
  // This variant returns an integer code instead of a bool: -3 for these parallel lines and 1 for
  // a single meeting point. Since -3 is also non-zero, callers must compare the code rather than
  // test it as true or false.
  EXPECT_EQ(IntersectLinesPoint2D(POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1), point), -3);
  ASSERT_EQ(IntersectLinesPoint2D(POINT2D(0, 0), POINT2D(1, 1), POINT2D(0, 2), POINT2D(2, 0), point), 1);
  EXPECT_FLOAT_EQ(point.x, 1.0f);
}

TEST(Intersection2D, SegmentClassification) {
  struct Case {
    SEGMENT2D first, second;
    int32_t result;
  };
  // Collinear pairs are tried on both sides of the first segment. Sharing just one end gives a
  // point, a gap gives apart, and a shared stretch gives overlap. The last segment, of zero
  // length, lies on the second one at (1, 1) and still yields none.
  const Case cases[] = {
      {Seg(0, 0, 1, 0), Seg(1, 0, 2, 0), SEGMENTS2D_POINT},
      {Seg(0, 0, 1, 0), Seg(-1, 0, 0, 0), SEGMENTS2D_POINT},
      {Seg(0, 0, 1, 0), Seg(2, 0, 3, 0), SEGMENTS2D_COLLINEAR_APART},
      {Seg(0, 0, 1, 0), Seg(-3, 0, -2, 0), SEGMENTS2D_COLLINEAR_APART},
      {Seg(0, 0, 2, 0), Seg(1, 0, 3, 0), SEGMENTS2D_OVERLAP},
      {Seg(0, 0, 2, 2), Seg(0, 2, 2, 0), SEGMENTS2D_POINT},
      {Seg(0, 0, 1, 0), Seg(0, 1, 1, 1), SEGMENTS2D_NONE},
      {Seg(0, 0, 0, 2), Seg(0, 1, 0, 3), SEGMENTS2D_OVERLAP},  // along y
      {Seg(1, 1, 1, 1), Seg(0, 0, 2, 2), SEGMENTS2D_NONE},     // a first segment without length
  };
  for (const Case& c : cases) {
    SEGMENT2D overlap{POINT2D(9, 9), POINT2D(9, 9)};
    POINT2D point(9, 9);
    EXPECT_EQ(IntersectSegments2D(c.first, c.second, overlap, point), c.result)
        << c.first.a.x << "," << c.first.a.y << " " << c.second.a.x << "," << c.second.a.y;
  }
  SEGMENT2D overlap{};
  POINT2D point(9, 9);
  // The literal codes 1 and 2 here pin the numeric values of the point and overlap results, for
  // callers that compare with numbers.
  ASSERT_EQ(IntersectSegments2D(Seg(0, 0, 1, 0), Seg(1, 0, 2, 0), overlap, point), 1);
  EXPECT_FLOAT_EQ(point.x, 1.0f);
  // The second segment runs backwards, from 3 to 1, yet the shared stretch comes back from 1 to 2,
  // in the direction of the first.
  ASSERT_EQ(IntersectSegments2D(Seg(0, 0, 2, 0), Seg(3, 0, 1, 0), overlap, point), 2);
  EXPECT_FLOAT_EQ(overlap.a.x, 1.0f);
  EXPECT_FLOAT_EQ(overlap.b.x, 2.0f);
}

TEST(Intersection2D, ClippingByARectangle) {
  const AABR2D box(0, 0, 10, 10);
  const POINT2D inside[3] = {POINT2D(1, 1), POINT2D(5, 1), POINT2D(3, 4)};
  // Cutting a convex polygon by one side adds at most one vertex, so four sides turn 4 vertices
  // into at most 8, and 16 leaves ample room.
  POINT2D out[16];
  // Goes in as the capacity of the destination and comes out as the number of vertices written, so
  // it must be set again before each call.
  int32_t count = 16;
  ASSERT_TRUE(IntersectConvex2D(box, inside, out, 3, count));
  ASSERT_EQ(count, 3);
  // A polygon wholly inside keeps its vertices in the same order, starting from the same one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out[i].x, inside[i].x);
    EXPECT_FLOAT_EQ(out[i].y, inside[i].y);
  }

  const POINT2D outside[3] = {POINT2D(20, 20), POINT2D(30, 20), POINT2D(25, 30)};
  count = 16;
  EXPECT_FALSE(IntersectConvex2D(box, outside, out, 3, count));
  EXPECT_EQ(count, 0);

  // A square over the corner (10, 10): clipped to the square (8..10)^2.
  const POINT2D across[4] = {POINT2D(8, 8), POINT2D(12, 8), POINT2D(12, 12), POINT2D(8, 12)};
  count = 16;
  ASSERT_TRUE(IntersectConvex2D(box, across, out, 4, count));
  ASSERT_EQ(count, 4);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(out[i].x, 8.0f - 1e-4f);
    EXPECT_LE(out[i].x, 10.0f + 1e-4f);
    EXPECT_LE(out[i].y, 10.0f + 1e-4f);
  }
  // Too little room for the clipped polygon: false, the destination untouched.
  POINT2D small[3] = {POINT2D(-1, -1), POINT2D(-1, -1), POINT2D(-1, -1)};
  // The clipped square needs 4 vertices, one more than this capacity.
  count = 3;
  EXPECT_FALSE(IntersectConvex2D(box, across, small, 4, count));
  // The value -1 lies outside the rectangle, so no clipped vertex could have produced it.
  EXPECT_EQ(small[0].x, -1.0f);
  // A triangle cut by two sides: what is left lies in the rectangle.
  const POINT2D big[3] = {POINT2D(-5, 5), POINT2D(5, -5), POINT2D(5, 5)};
  count = 16;
  ASSERT_TRUE(IntersectConvex2D(box, big, out, 3, count));
  // The slanted edge x + y = 0 passes exactly through the corner (0, 0), where clipping may
  // produce the same vertex twice. The count is therefore only bounded from below by the 4 corners
  // of the remaining square.
  EXPECT_GE(count, 4);
  for (int i = 0; i < count; ++i) EXPECT_TRUE(IsPointInsideAABR2DMargin(out[i], AABR2D(0, 0, 5, 5), 1e-4f));
}

}  // namespace
}  // namespace VYN

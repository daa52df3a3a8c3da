/*
 * Checks the mapping curve, the 2D vectors and boxes, the small shapes and the oriented rectangle
 * against values that can be worked out by hand. Shapes with a stream form are written, rewound
 * and read into a second object that starts with other values. The curve tests depend on how
 * points are numbered: the two fixed ends count as points, so the first key is point 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Math/Aabr2D.h"
#include "KernelCore/Sources/Math/Mapping.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Shapes2D.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Math/Vector2.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"

using namespace VYN;
using KCORE::AABR2D;
using KCORE::MEM_STREAM;

namespace {

// Writes with one object, rewinds and reads into another.
template <typename W, typename R>
void RoundTrip(const W& writer, R& reader) {
  MEM_STREAM stream;
  writer.Write(stream);
  stream.SetModeRead();
  ASSERT_TRUE(stream.Rewind());
  reader.Read(stream);
}

// Rises from 0 to 1 by x = 0.2, stays at 1 until 0.8 and falls back to 0. Its two keys and two
// ends make four points.
MAPPING Envelope() {
  MAPPING m;
  m.Reset(0, 0);
  m.AddKey(0.2f, 1);
  m.AddKey(0.8f, 1);
  return m;
}

}  // namespace

// ---- mapping curves

TEST(Mapping, EvaluatesTheTabledCurves) {
  MAPPING ramp;
  ramp.Reset(0, 1);
  const MAPPING envelope = Envelope();
  const MAPPING empty;
  // Outside 0 to 1 the nearest segment is extended. For the envelope at 1.1 the last slope is (0 -
  // 1) / 0.2 = -5, so the value is 1 - 5 * 0.3 = -0.5.
  struct CASE {
    const MAPPING* curve;
    float x;
    float expected;
  } cases[] = {
      {&empty, 0.0f, 0.0f},     {&empty, 0.5f, 0.0f},     {&empty, 1.0f, 0.0f},   {&ramp, 0.25f, 0.25f},
      {&envelope, 0.1f, 0.5f},  {&envelope, 0.5f, 1.0f},  {&envelope, 0.9f, 0.5f},
      {&ramp, -0.5f, -0.5f},  // below 0 the first segment continues
      {&ramp, 1.5f, 1.5f},    // above 1 the last segment continues
      {&envelope, 1.1f, -0.5f},
  };
  for (const CASE& c : cases) EXPECT_NEAR(c.curve->Evaluate(c.x), c.expected, 1e-5f) << c.x;
  // Without the flag the curve gives 1 at this x, so the 0 comes from the second argument.
  EXPECT_EQ(envelope.Evaluate(0.5f, true), 0.0f);
}

TEST(Mapping, KeysAreClampedFoldedAndKeptInOrder) {
  MAPPING m;
  // The flags switch the lower and upper limit separately. Here only the upper one is active, so 3
  // is stored as 1; later only the lower one is, and -4 becomes 2.
  m.SetClamp(false, true, 0, 1);
  m.AddKey(0.5f, 3);
  EXPECT_EQ(m.GetPointValue(1), 1.0f);
  m.SetClamp(true, false, 2, 0);  // already stored values stay
  EXPECT_EQ(m.GetPointValue(1), 1.0f);
  m.SetKeyValue(1, -4);
  EXPECT_EQ(m.GetPointValue(1), 2.0f);

  MAPPING ends;
  // A key this close to an end is folded into it: the end takes the value and the key count stays
  // 0. The same happens just below 1.
  ends.AddKey(0.00005f, 7);
  EXPECT_EQ(ends.GetKeyCount(), 0);
  EXPECT_EQ(ends.GetFirstValue(), 7.0f);
  ends.AddKey(0.99995f, 5);
  EXPECT_EQ(ends.GetLastValue(), 5.0f);

  MAPPING pair;
  pair.AddKey(0.5f, 0);
  pair.AddKey(0.50005f, 2);
  ASSERT_EQ(pair.GetKeyCount(), 2);
  // Plain interpolation would give 0.6 * 2 = 1.2 here. Across so narrow a gap the curve gives 1,
  // the mean of the two values.
  EXPECT_NEAR(pair.Evaluate(0.50003f), 1.0f, 1e-5f);
  pair.AddKey(0.50002f, 9);  // within 0.0001 of the next key: that key takes it
  EXPECT_EQ(pair.GetKeyCount(), 2);
  EXPECT_EQ(pair.GetPointValue(2), 9.0f);

  MAPPING moved;
  moved.AddKey(0.3f, 1);
  moved.AddKey(0.6f, 1);
  // A key cannot pass its neighbour. The wanted 0.9 stops at the next key's 0.6, while the value
  // is taken as given.
  moved.SetKey(1, 0.9f, 4);
  EXPECT_EQ(moved.GetPointX(1), 0.6f);
  EXPECT_EQ(moved.GetPointValue(1), 4.0f);
  moved.SetKey(3, 0.2f, 6);  // the last point takes only the value
  EXPECT_EQ(moved.GetPointX(3), 1.0f);
  EXPECT_EQ(moved.GetLastValue(), 6.0f);
  moved.SetKey(9, 0.5f, 1);  // out of range: nothing
  moved.RemoveKey(1);
  EXPECT_EQ(moved.GetKeyCount(), 1);
  // Reading a point that does not exist gives 0 on either side of the range.
  EXPECT_EQ(moved.GetPointX(7), 0.0f);
  EXPECT_EQ(moved.GetPointValue(-1), 0.0f);
}

TEST(Mapping, WrapIndexReflects) {
  const MAPPING m = Envelope();  // 4 points
  const int32_t count = m.GetKeyCount();
  struct CASE {
    // The end points repeat at each turn. With four points, 4 gives 3, 5 gives 2 and 7 gives 0,
    // then 8 starts over at 0. A negative n is treated as -n - 1, so -2 gives 1 and -9 gives 0.
    int32_t n, point;
  } cases[] = {{-1, 0}, {0, 0}, {3, 3}, {count + 2, count + 1}, {5, 2}, {7, 0}, {8, 0}, {-2, 1}, {-8, 0}, {-9, 0}};
  for (const CASE& c : cases) EXPECT_EQ(m.WrapIndex(c.n), c.point) << c.n;
  float x = -1, v = -1;
  m.GetPoint(-2, x, v);
  EXPECT_EQ(x, 0.2f);
  EXPECT_EQ(v, 1.0f);
}

TEST(Mapping, StreamFormRoundTripsAndRefusesShortData) {
  MAPPING m = Envelope();
  m.SetClamp(true, true, -1, 2);
  MEM_STREAM stream;
  m.Write(stream);
  // The key count follows 18 bytes of other data, and each key takes 8 bytes, which makes 38 in
  // all.
  EXPECT_EQ(stream.GetSize(), 4 + 4 + 1 + 1 + 4 + 4 + 4 + 2 * 8);
  stream.SetModeRead();
  ASSERT_TRUE(stream.Rewind());
  MAPPING copy;
  copy.AddKey(0.4f, 3);  // replaced by the read
  ASSERT_TRUE(copy.Read(stream));
  EXPECT_EQ(copy.GetKeyCount(), 2);
  for (float x : {0.1f, 0.5f, 0.9f}) EXPECT_EQ(copy.Evaluate(x), m.Evaluate(x));

  // A key count beyond the bytes left, and a negative one.
  for (int32_t announced : {3, 1 << 28, -1}) {
    // The buffer has room for two keys. Three would need 24 bytes where 16 are left, and 1 << 28
    // keys need 2^31 bytes, which no longer fits a signed 32-bit size.
    std::vector<uint8_t> bytes(18 + 4 + 16);
    std::memcpy(bytes.data() + 18, &announced, 4);
    MEM_STREAM shortStream(bytes.data(), int32_t(bytes.size()));
    MAPPING target;
    EXPECT_FALSE(target.Read(shortStream)) << announced;
    EXPECT_EQ(target.GetKeyCount(), 0);
  }
}

// ---- 2D vectors and small shapes

TEST(Vector2, ProjectionRejectionNormalizeAndTriangles) {
  VECTOR2 p;
  p.SetProjection(VECTOR2(2, 3), VECTOR2(1, 0));
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 0.0f);
  p.SetRejection(VECTOR2(2, 3), VECTOR2(1, 0));
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 3.0f);
  p.SetRejection(VECTOR2(2, 3), VECTOR2(0, 0));  // nothing to project on
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 3.0f);

  VECTOR2 zero(0, 0);
  zero.Normalize();
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  VECTOR2 n(3, 4);
  n.Normalize();
  EXPECT_NEAR(n.GetLength(), 1.0f, 1e-6f);
  EXPECT_EQ(VECTOR2(1, 2).Cross(VECTOR2(3, 4)), -2.0f);
  EXPECT_EQ(VECTOR2(1, 2).Dot(VECTOR2(3, 4)), 11.0f);

  const VECTOR2 q(0.25f, 0.25f);
  // The order of the corners matters: this one is accepted, while the reversed order below is
  // refused for the same point.
  EXPECT_TRUE(q.IsInTriangle(VECTOR2(0, 0), VECTOR2(0, 1), VECTOR2(1, 0)));
  EXPECT_FALSE(q.IsInTriangle(VECTOR2(0, 0), VECTOR2(1, 0), VECTOR2(0, 1)));
  EXPECT_TRUE(VECTOR2(0, 0.5f).IsInTriangle(VECTOR2(0, 0), VECTOR2(0, 1), VECTOR2(1, 0)));  // an edge
}

TEST(Aabr2D, EdgesExtendAndTriangleArea) {
  AABR2D box(0, 0, 1, 1);
  box.Extend(POINT2D(5, -1));
  EXPECT_EQ(box.min.x, 0.0f);
  EXPECT_EQ(box.min.y, -1.0f);
  EXPECT_EQ(box.max.x, 5.0f);
  EXPECT_EQ(box.max.y, 1.0f);
  EXPECT_EQ(box.GetArea(), 10.0f);
  box.Extend(AABR2D(-2, 0, 0, 3));
  EXPECT_EQ(box.GetMin().x, -2.0f);
  EXPECT_EQ(box.GetMax().y, 3.0f);

  const AABR2D unit(0, 0, 1, 2);
  struct CASE {
    int32_t i;
    // Edges 0 to 3 are the low-y, high-x, high-y and low-x sides, each running towards the larger
    // coordinate. An index outside that range gives edge 0.
    float ax, ay, bx, by;
  } cases[] = {{0, 0, 0, 1, 0}, {1, 1, 0, 1, 2}, {2, 0, 2, 1, 2}, {3, 0, 0, 0, 2}, {7, 0, 0, 1, 0}, {-1, 0, 0, 1, 0}};
  for (const CASE& c : cases) {
    POINT2D a, b;
    unit.GetEdge(c.i, a, b);
    EXPECT_EQ(a.x, c.ax) << c.i;
    EXPECT_EQ(a.y, c.ay) << c.i;
    EXPECT_EQ(b.x, c.bx) << c.i;
    EXPECT_EQ(b.y, c.by) << c.i;
  }

  const AABR2D square(0, 0, 2, 2);
  // The long side runs along x + y = 4 and just touches the corner (2, 2), so the whole square of
  // area 4 lies inside.
  EXPECT_NEAR(square.GetIntersectionArea(POINT2D(0, 0), POINT2D(4, 0), POINT2D(0, 4)), 4.0f, 1e-4f);
  EXPECT_EQ(square.GetIntersectionArea(POINT2D(1, 1), POINT2D(1, 1), POINT2D(0, 4)), 0.0f);
  EXPECT_EQ(square.GetIntersectionArea(POINT2D(5, 5), POINT2D(6, 5), POINT2D(5, 6)), 0.0f);
  // A triangle cut by all four sides (a seven-cornered remainder).
  EXPECT_GT(AABR2D(-1, -1, 1, 1).GetIntersectionArea(POINT2D(-3, -0.5f), POINT2D(3, -1.5f), POINT2D(0, 3)), 3.0f);
}

TEST(SmallShapes, StreamFormsRoundTrip) {
  AABR2D box(1, 2, 3, 4), boxBack;
  RoundTrip(box, boxBack);
  EXPECT_EQ(boxBack.min.x, 1.0f);
  EXPECT_EQ(boxBack.max.y, 4.0f);

  VECTOR2 v(5, -6), vBack(0, 0);
  RoundTrip(v, vBack);
  EXPECT_EQ(vBack.y, -6.0f);

  const TRIANGLE t(VECTOR(1, 2, 3), VECTOR(4, 5, 6), VECTOR(7, 8, 9));
  TRIANGLE tBack(VECTOR(0, 0, 0), VECTOR(0, 0, 0), VECTOR(0, 0, 0));
  RoundTrip(t, tBack);
  EXPECT_EQ(tBack.v2.z, 9.0f);

  CIRCLE c, cBack;
  c.centre = POINT2D(1, -1);
  c.radius = 2.5f;
  RoundTrip(c, cBack);
  EXPECT_EQ(cBack.centre.y, -1.0f);
  EXPECT_EQ(cBack.radius, 2.5f);

  DISC d, dBack;
  d.centre = VECTOR(1, 2, 3);
  d.radius = 4;
  d.normal = VECTOR(0, 1, 0);
  RoundTrip(d, dBack);
  EXPECT_EQ(dBack.radius, 4.0f);
  EXPECT_EQ(dBack.normal.y, 1.0f);

  const FACE fresh;
  EXPECT_EQ(fresh.index[0], -1);
  EXPECT_EQ(fresh.index[2], -1);
  FACE f(3, 4, 5), fBack;
  RoundTrip(f, fBack);
  EXPECT_EQ(fBack.index[1], 4);
  MEM_STREAM sizes;
  // The forms hold the bare numbers: three indices, then seven, three and nine floats, 88 bytes
  // together.
  f.Write(sizes);
  d.Write(sizes);
  c.Write(sizes);
  t.Write(sizes);
  EXPECT_EQ(sizes.GetSize(), 12 + 28 + 12 + 36);
}

TEST(Triangle, TransformAndRandomPointsInside) {
  TRIANGLE t(VECTOR(0, 0, 0), VECTOR(2, 0, 0), VECTOR(0, 2, 0));
  MATRIX m;
  m.SetIdentity();
  m.SetTranslation(VECTOR(0, 0, 5));
  t.Transform(m);
  EXPECT_EQ(t.v1.z, 5.0f);
  // A fixed seed makes the 200 points the same on every run.
  VYN::srand(7);
  // Moved to z = 5, the triangle still covers x >= 0, y >= 0 and x + y <= 2, so these four checks
  // describe its inside.
  for (int i = 0; i < 200; ++i) {
    const VECTOR p = t.RandomPoint();
    EXPECT_NEAR(p.z, 5.0f, 1e-5f);
    EXPECT_GE(p.x, -1e-5f);
    EXPECT_GE(p.y, -1e-5f);
    EXPECT_LE(p.x + p.y, 2.0f + 1e-4f);
  }
}

// ---- oriented rectangles

TEST(Obr, BuildsFromFewAndManyPoints) {
  OBR empty;
  // With no points the pointer is not needed, and the result is the X and Y axes with no extent.
  empty.Build(0, nullptr, 1e-5f);
  EXPECT_EQ(empty.u.x, 1.0f);
  EXPECT_EQ(empty.v.y, 1.0f);
  EXPECT_EQ(empty.e0, 0.0f);

  const VECTOR two[2] = {VECTOR(0, 0, 0), VECTOR(4, 0, 0)};
  OBR segment;
  // Two points fix only one direction. The first extent is half their distance, and the second
  // axis is left a zero vector.
  segment.Build(2, two, 1e-5f);
  EXPECT_EQ(segment.centre.x, 2.0f);
  EXPECT_EQ(segment.u.x, 1.0f);
  EXPECT_EQ(segment.e0, 2.0f);
  EXPECT_EQ(segment.v.GetLength(), 0.0f);
  EXPECT_EQ(segment.e1, 0.0f);

  const VECTOR four[4] = {VECTOR(0, 0, 0), VECTOR(4, 0, 0), VECTOR(0, 1, 0), VECTOR(4, 1, 0)};
  OBR rect;
  rect.Build(4, four, 1e-6f);
  // A fitted axis may point either way, so only its size along the expected direction is compared.
  EXPECT_NEAR(std::fabs(rect.u.x), 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(rect.v.y), 1.0f, 1e-4f);
  EXPECT_NEAR(rect.e0, 2.0f, 1e-4f);
  EXPECT_NEAR(rect.e1, 0.5f, 1e-4f);
  EXPECT_NEAR(rect.centre.x, 2.0f, 1e-4f);
  EXPECT_NEAR(rect.centre.y, 0.5f, 1e-4f);
  // The extents are half sizes, so the area is 4 * 2 * 0.5 = 4.
  EXPECT_NEAR(rect.GetArea(), 4.0f, 1e-3f);

  // Three equal points: no spread, the X and Y axes.
  const VECTOR same[3] = {VECTOR(1, 1, 1), VECTOR(1, 1, 1), VECTOR(1, 1, 1)};
  OBR point;
  point.Fit(3, same, 1e-5f);
  EXPECT_EQ(point.u.x, 1.0f);
  EXPECT_EQ(point.v.y, 1.0f);
  // An epsilon the iteration can never meet: still the X and Y axes.
  OBR unsettled;
  unsettled.Fit(4, four, -1.0f);
  EXPECT_EQ(unsettled.u.x, 1.0f);
  EXPECT_EQ(unsettled.v.y, 1.0f);
  EXPECT_NEAR(unsettled.e0, 2.0f, 1e-5f);
}

TEST(Obr, ViewPlanesAreaTransformAndRawImage) {
  OBR r;
  r.centre = VECTOR(0, 0, 1);
  r.u = VECTOR(1, 0, 0);
  r.v = VECTOR(0, 1, 0);
  r.e0 = r.e1 = 1;
  PLANE planes[4];
  ASSERT_TRUE(r.BuildViewPlanes(VECTOR(0, 0, 0), planes));
  // All four planes pass through the eye at the origin, hence d = 0. Their normals are not scaled
  // to length 1: for the first, the centre (0, 0, 1) gives 0 - 1 = -1, which is not the true
  // distance.
  const float expected[4][4] = {{1, 0, -1, 0}, {0, -1, -1, 0}, {-1, 0, -1, 0}, {0, 1, -1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(planes[i].a, expected[i][0], 1e-6f) << i;
    EXPECT_NEAR(planes[i].b, expected[i][1], 1e-6f) << i;
    EXPECT_NEAR(planes[i].c, expected[i][2], 1e-6f) << i;
    EXPECT_NEAR(planes[i].d, expected[i][3], 1e-6f) << i;
    EXPECT_NEAR(planes[i].GetDistance(r.centre), -1.0f, 1e-6f) << i;
  }
  // From behind, the rectangle still lies on the negative side.
  ASSERT_TRUE(r.BuildViewPlanes(VECTOR(0, 0, 3), planes));
  for (const PLANE& p : planes) EXPECT_LT(p.GetDistance(r.centre), 0.0f);
  PLANE untouched[4] = {};
  // An eye in the rectangle's own plane, here z = 1, spans no view volume. The call returns false
  // and leaves the planes as they were.
  EXPECT_FALSE(r.BuildViewPlanes(VECTOR(5, 5, 1), untouched));
  EXPECT_EQ(untouched[0].a, 0.0f);

  OBR wide = r;
  wide.e0 = 2;
  wide.e1 = 3;
  EXPECT_NEAR(wide.GetArea(), 24.0f, 1e-5f);
  MATRIX m;
  m.SetIdentity();
  m.SetTranslation(VECTOR(1, 2, 3));
  wide.Transform(m);
  EXPECT_EQ(wide.centre.z, 4.0f);
  EXPECT_EQ(wide.u.x, 1.0f);  // axes move as vectors
  EXPECT_EQ(wide.e1, 3.0f);

  // The plane lies at y = 2 and faces up, so a point at y = 5 is 3 in front of it.
  const PLANE through = VECTOR(0, 2, 0).ToPlane(VECTOR(0, 1, 0));
  EXPECT_NEAR(through.GetDistance(VECTOR(3, 5, 1)), 3.0f, 1e-6f);

  MEM_STREAM raw;
  wide.WriteRaw(raw);
  EXPECT_EQ(raw.GetSize(), 64);
}

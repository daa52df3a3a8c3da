/*
 * Checks rays, vertical rays, segments, distance functions, covariance matrices and colours on
 * small inputs whose answers can be worked out by hand, with random rounds where a general
 * property is the point. Each test stands alone and builds its own objects; the random ones draw
 * from a local generator. Much of the attention goes to edges: directions of no length, empty
 * sets, NaN channels, points exactly at an end. Where a type has a stream form, its exact bytes
 * are checked first and then read back, since layout is part of what the tests hold fixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/CovarianceMatrix.h"
#include "KernelCore/Sources/Math/Distances.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Segment.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::Random;
using mathtest::RecordingStream;
using mathtest::VectorNear;

// ---- rays

TEST(MathRay, SetNormalisesAndTransformKeepsTheParameter) {
  RAY r;
  r.Set(VECTOR(1, 2, 3), VECTOR(0, 0, -4));
  EXPECT_TRUE(VectorNear(r.direction, VECTOR(0, 0, -1), 0.0f));
  EXPECT_TRUE(VectorNear(r.origin, VECTOR(1, 2, 3), 0.0f));
  // The arguments are references to the ray's own members, so Set must not spoil one of them
  // before it has read it.
  r.Set(r.origin, r.direction);  // the same objects
  EXPECT_TRUE(VectorNear(r.origin, VECTOR(1, 2, 3), 0.0f));

  Random rnd;
  for (int i = 0; i < 50; ++i) {
    const RAY ray(rnd.Vector(5), rnd.Vector(2));
    const MATRIX m = rnd.Affine();
    const float t = rnd.Uniform(-3, 3);
    RAY moved = ray;
    // The point at parameter t must map to the point at the same t. That holds only if Transform
    // leaves the new direction at whatever length the matrix gives it; normalising again would
    // shift t under scaling.
    moved.Transform(m);
    VECTOR expected;
    m.TransformPoint(ray.GetPoint(t), expected);
    EXPECT_TRUE(VectorNear(moved.GetPoint(t), expected, 1e-4f)) << i;
  }

  RAY copy;
  EXPECT_EQ(&copy.Assign(r), &copy);
  // Assigning a ray to itself must leave it intact and still return the same object.
  EXPECT_EQ(&copy.Assign(copy), &copy);
  EXPECT_TRUE(VectorNear(copy.direction, r.direction, 0.0f));
}

TEST(MathRay, StreamFormIsOriginThenDirection) {
  RecordingStream s;
  // The constructor keeps (4, 5, 6) as given, unlike Set, and Read does not normalise either.
  // Stored rays therefore come back with their original direction length.
  RAY(VECTOR(1, 2, 3), VECTOR(4, 5, 6)).Write(s);
  EXPECT_EQ(s.bytes, FloatBytes({1, 2, 3, 4, 5, 6}));
  RAY back;
  back.Read(s);
  EXPECT_TRUE(VectorNear(back.direction, VECTOR(4, 5, 6), 0.0f));

  RecordingStream seg;
  SEGMENT(VECTOR(1, 2, 3), VECTOR(4, 5, 6)).Write(seg);
  // A segment writes its two end points in the same 24-byte form, so a ray and a segment built
  // from the same vectors cannot be told apart in a stream.
  EXPECT_EQ(seg.bytes, s.bytes);
  SEGMENT sb;
  sb.Read(seg);
  EXPECT_TRUE(VectorNear(sb.p1, VECTOR(4, 5, 6), 0.0f));
}

// ---- vertical rays

TEST(MathVerticalRay, FindsTheFloorBelowAndTheCeilingAbove) {
  // A floor two units below the point, facing up (normal (v1 - v0) x (v2 - v0) has y > 0).
  const TRIANGLE floor(VECTOR(-5, -2, -5), VECTOR(-5, -2, 5), VECTOR(5, -2, -5));
  VERTICAL_RAY ray(VECTOR(0, 0, 0));
  // The limits start at the largest and the lowest finite float, so the first hit in either
  // direction is nearer than what is stored.
  EXPECT_EQ(ray.above, 3.4028235e38f);
  EXPECT_EQ(ray.below, -3.4028235e38f);
  EXPECT_TRUE(ray.IntersectTriangleBelow(floor));
  // Below is measured from one unit above the point: -2 - (0 + 1) = -3. The point also projects
  // onto the slanted edge of the triangle, from (-5, 5) to (5, -5) in x and z, so an edge counts
  // as a hit.
  EXPECT_FLOAT_EQ(ray.below, -3.0f);
  EXPECT_FALSE(ray.IntersectTriangleAbove(floor));  // wrong facing
  EXPECT_EQ(ray.above, 3.4028235e38f);

  // A ceiling facing down, half a unit below the point: still counts as above.
  const TRIANGLE ceiling(VECTOR(-5, -0.5f, -5), VECTOR(5, -0.5f, -5), VECTOR(-5, -0.5f, 5));
  VERTICAL_RAY up(VECTOR(0, 0, 0));
  EXPECT_TRUE(up.IntersectTriangleAbove(ceiling));
  // Above is measured from one unit below the point: -0.5 - (0 - 1) = 0.5. This is why a ceiling
  // slightly under the point is still found.
  EXPECT_FLOAT_EQ(up.above, 0.5f);
  // A farther ceiling does not replace the nearer one.
  const TRIANGLE high(VECTOR(-5, 4, -5), VECTOR(5, 4, -5), VECTOR(-5, 4, 5));
  // The high ceiling would give 4 + 1 = 5, which is not nearer than 0.5. The return value thus
  // means that the stored limit was improved, not merely that the triangle was crossed.
  EXPECT_FALSE(up.IntersectTriangleAbove(high));
  EXPECT_FLOAT_EQ(up.above, 0.5f);
  // More than one unit below is not above any more.
  VERTICAL_RAY over(VECTOR(0, 1, 0));
  // The measuring start is y = 0 here, and the ceiling at -0.5 is already under it.
  EXPECT_FALSE(over.IntersectTriangleAbove(ceiling));

  // Outside the triangle's footprint.
  VERTICAL_RAY aside(VECTOR(8, 0, 8));
  EXPECT_FALSE(aside.IntersectTriangleBelow(floor));
}

TEST(MathVerticalRay, CombinedTestSetsButNeverClearsItsFlags) {
  const TRIANGLE floor(VECTOR(-5, -2, -5), VECTOR(-5, -2, 5), VECTOR(5, -2, -5));
  const TRIANGLE edgeOn(VECTOR(-5, -2, 0), VECTOR(5, -2, 0), VECTOR(0, 3, 0));
  VERTICAL_RAY ray(VECTOR(0, 0, 0));
  // The flags are only ever raised by the call, so a caller must clear them before the first
  // triangle and can then collect hits over many.
  uint8_t above = 0, below = 0;
  EXPECT_TRUE(ray.IntersectTriangle(floor, above, below));
  EXPECT_EQ(above, 0);
  EXPECT_EQ(below, 1);
  // This triangle stands in the plane z = 0 and contains the vertical line itself. Its normal has
  // no y part, so there is no single height to solve for; it must count as a miss and leave the
  // stored limit finite.
  EXPECT_FALSE(ray.IntersectTriangle(edgeOn, above, below));
  EXPECT_EQ(below, 1);
  EXPECT_TRUE(std::isfinite(ray.below));

  VERTICAL_RAY copy(VECTOR(7, 7, 7));
  EXPECT_EQ(&copy.Assign(ray), &copy);
  EXPECT_EQ(copy.below, ray.below);
  EXPECT_EQ(copy.point.x, 0.0f);
  VERTICAL_RAY fresh;
  EXPECT_TRUE(VectorNear(fresh.point, VECTOR::ZERO, 0.0f));
}

// ---- segments

TEST(MathSegment, DistanceToTheNearestPoint) {
  const SEGMENT s(VECTOR(0, 0, 0), VECTOR(4, 0, 0));
  EXPECT_EQ(s.GetSquareLength(), 16.0f);
  EXPECT_EQ(s.GetLength(), 4.0f);
  struct Case {
    VECTOR p;
    float square;
  };
  // Past an end the distance is taken to that end: (7, 0, 0) is 3 beyond x = 4, giving 9, and (5,
  // 0, 1) gives 1 + 1 = 2. Between the ends only the sideways offset counts, as for (2, 3, 0).
  const Case cases[] = {{{0, 0, 0}, 0},  {{4, 0, 0}, 0},   {{7, 0, 0}, 9}, {{-2, 0, 0}, 4},
                        {{2, 3, 0}, 9},  {{5, 0, 1}, 2},   {{1, -1, 1}, 2}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(s.SquareDistanceToPoint(c.p), c.square) << c.p.x << " " << c.p.y;

  // A segment of no length measures from its single point.
  const SEGMENT point(VECTOR(1, 1, 1), VECTOR(1, 1, 1));
  EXPECT_FLOAT_EQ(point.SquareDistanceToPoint(VECTOR(1, 4, 5)), 25.0f);
  // With no length there is no direction to project on, so the answer is false even for the point
  // itself, although its distance is 0.
  EXPECT_FALSE(point.IsPointNear(VECTOR(1, 1, 1)));
  EXPECT_FALSE(point.IsPointNear(VECTOR(1.1f, 1, 1)));
}

TEST(MathSegment, PointNearTheSegment) {
  const SEGMENT s(VECTOR(0, 0, 0), VECTOR(1, 0, 0));
  EXPECT_FALSE(s.IsPointNear(VECTOR(0, 0, 0)));      // d . w = 0
  EXPECT_TRUE(s.IsPointNear(VECTOR(0.5f, 0, 0)));
  EXPECT_TRUE(s.IsPointNear(VECTOR(0.99f, 0, 0)));
  EXPECT_FALSE(s.IsPointNear(VECTOR(1.0f, 0, 0)));   // as far as the segment is long
  EXPECT_TRUE(s.IsPointNear(VECTOR(0.3f, 0.9f, 0)));
  EXPECT_FALSE(s.IsPointNear(VECTOR(0.3f, 1.1f, 0)));
  // The distance from the start is sqrt(0.25 + 0.81), about 1.03, which exceeds the length 1. The
  // earlier (0.3, 0.9, 0) passes with about 0.95.
  EXPECT_FALSE(s.IsPointNear(VECTOR(0.5f, 0.9f, 0)));  // within reach of the line, but beyond the length
  // The tolerance scales with the length: a long segment accepts only points close to it.
  const SEGMENT longer(VECTOR(0, 0, 0), VECTOR(100, 0, 0));
  // The accepted and the refused offset here lie on either side of 0.01, which fits a reach of 1 /
  // length: 0.01 for a length of 100 and 1 for the unit segment above.
  EXPECT_TRUE(longer.IsPointNear(VECTOR(50, 0.009f, 0)));
  EXPECT_FALSE(longer.IsPointNear(VECTOR(50, 0.011f, 0)));
}

// ---- distances

TEST(MathDistances, PointToPlane) {
  const PLANE unit(0, 1, 0, -2), scaled(0, 3, 0, -6);
  const VECTOR below(5, -1, 5);
  EXPECT_EQ(DistancePointPlane(unit, below), -3.0f);
  EXPECT_EQ(DistancePointPlaneNormalized(unit, below), -3.0f);
  // The plain form evaluates 3 * -1 - 6 = -9 and is a true distance only for a unit normal. The
  // normalised form divides by the normal's length 3 and gets -3 again.
  EXPECT_EQ(DistancePointPlane(scaled, below), -9.0f);
  EXPECT_EQ(DistancePointPlaneNormalized(scaled, below), -3.0f);
  EXPECT_EQ(DistancePointPlaneNormalized(PLANE(0, 0, 0, 5), below), 0.0f);  // null normal
}

TEST(MathDistances, PointToRayAndLine) {
  const RAY ray(VECTOR(1, 0, 0), VECTOR(2, 0, 0));
  EXPECT_FLOAT_EQ(SquareDistancePointRay(ray, VECTOR(-2, 4, 0)), 25.0f);  // behind: to the origin
  EXPECT_FLOAT_EQ(SquareDistancePointRay(ray, VECTOR(9, 0, 0)), 0.0f);
  EXPECT_FLOAT_EQ(SquareDistancePointRay(ray, VECTOR(5, 3, -4)), 25.0f);
  EXPECT_FLOAT_EQ(SquareDistancePointLine(RAY(VECTOR(1, 0, 0), VECTOR(1, 0, 0)), VECTOR(-2, 4, 0)), 16.0f);
  // The line form does not divide by the direction's squared length: the true value 16 comes out
  // as 16 * 4 = 64 for a direction of length 2. Pass a unit direction to get a real distance.
  EXPECT_FLOAT_EQ(SquareDistancePointLine(ray, VECTOR(-2, 4, 0)), 64.0f);  // times the squared length

  const RAY null(VECTOR(1, 1, 1), VECTOR(0, 0, 0));
  // A ray without direction is treated as its origin, so the result is 9 + 16 = 25 instead of a
  // division by zero.
  const float d = SquareDistancePointRay(null, VECTOR(1, 4, 5));
  EXPECT_FLOAT_EQ(d, 25.0f);
}

// ---- covariance

TEST(MathCovariance, ComputeAndTests) {
  const VECTOR same[3] = {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}};
  COVARIANCE_MATRIX c;
  c.Compute(3, same);
  EXPECT_TRUE(c.IsZero(0.001f));
  EXPECT_TRUE(c.IsDiagonal(0.001f));

  const VECTOR line[4] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
  c.Compute(4, line);
  // The mean is 1.5 and the squared deviations add up to 5; divided by the count 4 this is 1.25.
  // The divisor is the number of points, not one less.
  EXPECT_FLOAT_EQ(c.xx, 1.25f);
  EXPECT_FLOAT_EQ(c.xy, 1.25f);
  EXPECT_FLOAT_EQ(c.zz, 0.0f);
  EXPECT_FALSE(c.IsDiagonal(0.001f));
  // Every term is divided by the largest, 1.25, which leaves the eigenvectors as they were. The
  // sign of an eigenvector is arbitrary, hence the absolute values below.
  c.Normalize();
  EXPECT_FLOAT_EQ(c.xx, 1.0f);
  VECTOR axis(9, 9, 9);
  ASSERT_TRUE(c.GetEigenVector(0.00001f, axis));
  EXPECT_NEAR(std::fabs(axis.x), std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(std::fabs(axis.y), std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(axis.z, 0.0f, 1e-6f);

  c.Compute(0, nullptr);  // an empty set gives the null matrix
  EXPECT_TRUE(c.IsZero(1e-30f));
  COVARIANCE_MATRIX tiny{0.000001f, 0, 0, 0.000002f, 0, 0};
  tiny.Normalize();  // largest term within 0.00001 of 0: unchanged
  EXPECT_EQ(tiny.yy, 0.000002f);
}

TEST(MathCovariance, PowerIteration) {
  // The first value is xx and the fourth is yy, so 5 is the dominant eigenvalue and the iteration
  // must settle on the Y axis.
  const COVARIANCE_MATRIX diagonal{1, 0, 0, 5, 0, 2};
  VECTOR axis;
  ASSERT_TRUE(diagonal.GetEigenVector(0.00001f, axis));
  EXPECT_TRUE(VectorNear(VECTOR(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z)), VECTOR::UNIT_Y, 1e-5f));

  // Dominant eigenvalues +1 and -1: the iteration swings between two axes.
  const COVARIANCE_MATRIX swinging{0, 1, 0, 0, 0, 0};
  VECTOR untouched(7, 7, 7);
  // This matrix swaps x and y on every step, so the vector does not settle. The call must give up,
  // return false and leave the output alone.
  EXPECT_FALSE(swinging.GetEigenVector(0.00001f, untouched));
  EXPECT_TRUE(VectorNear(untouched, VECTOR(7, 7, 7), 0.0f));

  // A negative dominant eigenvalue flips the vector each step; the flip is undone.
  const COVARIANCE_MATRIX negative{-5, 0, 0, 1, 0, 1};
  ASSERT_TRUE(negative.GetEigenVector(0.00001f, axis));
  EXPECT_NEAR(std::fabs(axis.x), 1.0f, 1e-6f);

  Random rnd;
  for (int i = 0; i < 50; ++i) {
    VECTOR points[32];
    const VECTOR direction = rnd.UnitVector();
    // The points spread up to 10 along the direction with small noise across it, so the dominant
    // axis must be nearly that direction: a dot product above 0.99 allows about 8 degrees.
    for (VECTOR& p : points) p = direction * rnd.Uniform(-10, 10) + rnd.Vector(0.5f);
    COVARIANCE_MATRIX c;
    c.Compute(32, points);
    c.Normalize();
    VECTOR found;
    ASSERT_TRUE(c.GetEigenVector(0.00001f, found)) << i;
    EXPECT_GT(std::fabs(found.Dot(direction)), 0.99f) << i;
    EXPECT_NEAR(found.GetLength(), 1.0f, 1e-5f);
  }
}

// ---- colours

TEST(MathColor, PackedLayoutAndStreamBytes) {
  const COLOR c(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(c.value, 0x11223344u);
  RecordingStream s;
  s << c;
  // Alpha sits in the top byte of the packed value, so the little-endian stream starts with blue.
  EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  c.WriteText(s);
  EXPECT_EQ(s.bytes.size(), 8u);
  COLOR back(0u);
  s >> back;
  EXPECT_EQ(back.value, 0x11223344u);
  EXPECT_EQ(back.GetR(), 0x22);
}

TEST(MathColor, FloatConversionsBothWays) {
  COLOR_FLOAT f;
  f.FromColor(COLOR(128, 255, 0, 0));
  EXPECT_NEAR(f.r, 1.0f, 1e-6f);
  EXPECT_EQ(f.g, 0.0f);
  EXPECT_NEAR(f.a, 0.50196f, 1e-5f);

  struct Case {
    COLOR_FLOAT in;
    uint32_t packed;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {COLOR_FLOAT(1, 1, 1, 1), 0xFFFFFFFFu},
      {COLOR_FLOAT(0.5f, 2.0f, -1.0f, 0.25f), 0x7FFF003Fu},  // clamped, truncated
      {COLOR_FLOAT(nan, nan, 0.999f, 1e30f), 0x0000FEFFu},
  };
  for (const Case& c : cases) {
    COLOR out(0u);
    EXPECT_EQ(out.FromColorFloat(c.in).value, c.packed);
  }
  // Every byte survives the trip to float and back.
  for (uint32_t b = 0; b < 256; ++b) {
    // Because the way back truncates, a product that rounded to just under b would come out as b -
    // 1. Trying all 256 values rules that out.
    COLOR_FLOAT channel;
    channel.FromColor(COLOR(uint8_t(b), uint8_t(b), uint8_t(b), uint8_t(b)));
    COLOR back(0u);
    back.FromColorFloat(channel);
    EXPECT_EQ(back.GetB(), b);
  }
}

TEST(MathColor, FloatColourEqualityAndStreamOrder) {
  const COLOR_FLOAT a(0.4f, 0.1f, 0.2f, 0.3f);  // a, r, g, b
  EXPECT_EQ(a.r, 0.1f);
  EXPECT_TRUE(a.IsEqual(COLOR_FLOAT(0.4f, 0.1f + 0.000005f, 0.2f, 0.3f)));
  EXPECT_FALSE(a.IsEqual(COLOR_FLOAT(0.4f, 0.1f, 0.2f, 0.3f + 0.00002f)));

  RecordingStream s;
  s << a;
  EXPECT_EQ(s.bytes, FloatBytes({0.4f, 0.1f, 0.2f, 0.3f}));
  COLOR_FLOAT back;
  s >> back;
  // Compared by bits, since IsEqual would accept a small difference in any channel.
  EXPECT_EQ(std::memcmp(&back, &a, sizeof(a)), 0);

  RecordingStream ints;
  COLOR_INT ci{-1, 2, 3, 4};
  ci.Write(ints);
  EXPECT_EQ(ints.bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  COLOR_INT cb{};
  cb.Read(ints);
  EXPECT_EQ(cb.a, -1);
  EXPECT_EQ(cb.b, 4);
}

TEST(MathColor, MaterialColoursDefaults) {
  const MATERIAL_COLORS m;
  float raw[17];
  // The raw comparison reads the object as four colours of four floats and one power, which holds
  // only while the structure has no padding and no other member.
  static_assert(sizeof(raw) == sizeof(MATERIAL_COLORS));
  std::memcpy(raw, &m, sizeof(raw));
  const float expected[17] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(raw[i], expected[i]) << i;

  const MATERIAL_COLORS given(COLOR_FLOAT(0.5f, 0.1f, 0.2f, 0.3f), COLOR_FLOAT(0, 0, 0, 0),
                              COLOR_FLOAT(0, 0.2f, 0.2f, 0.2f), 12.0f);
  EXPECT_EQ(given.diffuse.a, 0.5f);
  // The constructor is not given an ambient colour; it stays at the default of 1 in each channel.
  EXPECT_EQ(given.ambient.r, 1.0f);
  EXPECT_EQ(given.ambient.a, 1.0f);
  EXPECT_EQ(given.specularPower, 12.0f);
}

/*
 * Checks the math value types for memory layout, constants, arithmetic and binary stream form.
 * VECTOR keeps three floats in 16 bytes, and several tests guard that gap: copies must leave the
 * fourth float alone, and the stream form carries only the 12 bytes in use. Arithmetic results go
 * through VectorNear, with a tolerance of 0 where the inputs give exact floats and a small one
 * where rounding enters. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Scale3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::RecordingStream;
using mathtest::VectorNear;

TEST(MathVector, ValueTypesHaveTheirStoredSizes) {
  static_assert(sizeof(VECTOR) == 16 && alignof(VECTOR) == 16);
  static_assert(sizeof(POINT3D) == 16 && alignof(POINT3D) == 16);
  static_assert(sizeof(ANGLE3D) == 12);
  static_assert(sizeof(POINT2D) == 8);
  static_assert(sizeof(SCALE3D) == 16);
  VECTOR array[3];
  EXPECT_EQ(reinterpret_cast<char*>(&array[1]) - reinterpret_cast<char*>(&array[0]), 16);
  EXPECT_EQ(offsetof(VECTOR, z), 8u);
}

TEST(MathVector, ConstantsAreContiguousInTheirOrder) {
  // The constants are read as one array starting at UNIT_X, so reordering them or placing another
  // between them breaks this test. ZERO is not among the eight and is checked by itself.
  const VECTOR* first = &VECTOR::UNIT_X;
  const VECTOR expected[8] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
                              {3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                              {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(first[i].x, expected[i].x) << i;
    EXPECT_EQ(first[i].y, expected[i].y) << i;
    EXPECT_EQ(first[i].z, expected[i].z) << i;
  }
  EXPECT_EQ(&VECTOR::MIN_VECTOR, first + 7);
  EXPECT_EQ(VECTOR::MAX_VECTOR.x, std::numeric_limits<float>::max());
  EXPECT_TRUE(VECTOR::ZERO.IsNull(0.0f));
}

TEST(MathVector, NormalizeReturnsThePreviousLengthAndSkipsShortVectors) {
  // A length of 5e-7 counts as too short to scale: the call returns 0 instead of the length and
  // leaves the components as they were.
  VECTOR tiny(0.0f, 0.0f, 5e-7f);
  EXPECT_EQ(tiny.Normalize(1.0f), 0.0f);
  EXPECT_EQ(tiny.z, 5e-7f);

  // The argument is the wanted length: 3-4-5 has length 5, so scaling to 2 gives 3 * 2 / 5 = 1.2
  // and 4 * 2 / 5 = 1.6.
  VECTOR v(3.0f, 0.0f, 4.0f);
  EXPECT_FLOAT_EQ(v.Normalize(2.0f), 5.0f);
  EXPECT_TRUE(VectorNear(v, VECTOR(1.2f, 0.0f, 1.6f), 1e-6f));

  VECTOR u;
  EXPECT_FLOAT_EQ(u.SetNormalized(VECTOR(0.0f, -2.0f, 0.0f)), 2.0f);
  EXPECT_TRUE(VectorNear(u, VECTOR::NEG_UNIT_Y, 0.0f));
}

TEST(MathVector, NullAndAxisAlignedTests) {
  struct Case {
    VECTOR v;
    float tolerance;
    bool isNull;
  };
  // The tolerance is inclusive and applies per component, not to the length: (0.01, -0.01, 0) is
  // about 0.014 long and still null at 0.01.
  const Case nullCases[] = {
      {{0.0f, -0.0f, 0.0f}, 0.0f, true},      {{1e-30f, 0.0f, 0.0f}, 0.0f, false},
      {{0.01f, -0.01f, 0.0f}, 0.01f, true},   {{0.0101f, 0.0f, 0.0f}, 0.01f, false},
      {{0.0f, 0.0f, -0.02f}, 0.01f, false},
  };
  for (const Case& c : nullCases) EXPECT_EQ(c.v.IsNull(c.tolerance), c.isNull) << c.v.x << " " << c.v.y << " " << c.v.z;

  EXPECT_TRUE(VECTOR(0, 0, 5).IsAxisAligned());
  EXPECT_TRUE(VECTOR(1e-7f, -1e-7f, 3).IsAxisAligned());
  EXPECT_TRUE(VECTOR(0, 0, 0).IsAxisAligned());
  EXPECT_FALSE(VECTOR(0, 2, 5).IsAxisAligned());
  EXPECT_FALSE(VECTOR(0.000001f, 0, 5).IsAxisAligned());  // strictly below 0.000001
}

TEST(MathVector, IsEqualUsesAThousandthPerComponent) {
  const VECTOR a(1.0f, 2.0f, 3.0f);
  // Two components off by 0.0009 still pass, though the distance is about 0.0013, because no
  // single difference reaches a thousandth.
  EXPECT_TRUE(a.IsEqual(VECTOR(1.0009f, 1.9991f, 3.0f)));
  EXPECT_FALSE(a.IsEqual(VECTOR(1.0f, 2.0f, 3.0011f)));
  EXPECT_TRUE(a.IsDifferent(VECTOR(1.0f, 2.0f, 3.0011f)));
}

TEST(MathVector, PerpendicularZeroesTheSmallestComponent) {
  struct Case {
    VECTOR v, expected;
  };
  // Smallest means by magnitude, and a tie goes to the earlier component: (2, 1, 1) zeroes y,
  // swaps the other two and negates one, giving (-1, 0, 2). Near-null input yields (1, 0, 0).
  const Case cases[] = {
      {{1, 1, 1}, {0, 1, -1}},      {{2, 1, 1}, {-1, 0, 2}},     {{3, 1, 0}, {1, -3, 0}},
      {{0.005f, 0, 0}, {1, 0, 0}},  {{0, 0, 0}, {1, 0, 0}},      {{-4, 0.5f, 2}, {-2, 0, -4}},
  };
  for (const Case& c : cases) {
    VECTOR out;
    EXPECT_EQ(&c.v.GetPerpendicular(out), &out);
    EXPECT_TRUE(VectorNear(out, c.expected, 0.0f)) << c.v.x << " " << c.v.y << " " << c.v.z;
    // The fallback for near-null input is not perpendicular: (0.005, 0, 0) against (1, 0, 0) has a
    // dot product of 0.005.
    if (!c.v.IsNull(0.01f)) {
      EXPECT_EQ(out.Dot(c.v), 0.0f);
    }
  }
}

TEST(MathVector, ArithmeticFollowsTheLeftHandedCrossProduct) {
  VECTOR c;
  c.Cross(VECTOR::UNIT_X, VECTOR::UNIT_Y);
  EXPECT_TRUE(VectorNear(c, VECTOR::UNIT_Z, 0.0f));
  c.Cross(VECTOR::UNIT_Z, VECTOR::UNIT_X);
  EXPECT_TRUE(VectorNear(c, VECTOR::UNIT_Y, 0.0f));

  // Operands may alias the result.
  VECTOR a(1, 2, 3);
  // Writing x = -3 into a before y is computed would make y 3 * 4 - (-3) * 6 = 30 instead of 6.
  a.Cross(a, VECTOR(4, 5, 6));
  EXPECT_TRUE(VectorNear(a, VECTOR(-3, 6, -3), 0.0f));

  VECTOR out;
  EXPECT_TRUE(VectorNear(VECTOR(1, 2, 3).Add(out, VECTOR(1, 1, 1)), VECTOR(2, 3, 4), 0.0f));
  EXPECT_TRUE(VectorNear(VECTOR(1, 2, 3).Sub(out, VECTOR(1, 1, 1)), VECTOR(0, 1, 2), 0.0f));
  // SetSub takes the second operand from the first, SetDifference the first from the second, so
  // the same operands give opposite signs.
  out.SetSub(VECTOR(5, 5, 5), VECTOR(1, 2, 3));
  EXPECT_TRUE(VectorNear(out, VECTOR(4, 3, 2), 0.0f));
  out.SetDifference(VECTOR(5, 5, 5), VECTOR(1, 2, 3));
  EXPECT_TRUE(VectorNear(out, VECTOR(-4, -3, -2), 0.0f));
  out.SetLerp(0.25f, VECTOR(0, 0, 0), VECTOR(4, -8, 2));
  EXPECT_TRUE(VectorNear(out, VECTOR(1, -2, 0.5f), 0.0f));
  out.Set(2, 4, 6).DivAssign(2.0f);
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 2, 3), 0.0f));
  out.DivAssign(0.0f);  // a zero divisor leaves the vector
  EXPECT_TRUE(VectorNear(out, VECTOR(1, 2, 3), 0.0f));
  out.AddScaled(VECTOR(1, 1, 1), 2.0f);
  EXPECT_TRUE(VectorNear(out, VECTOR(3, 4, 5), 0.0f));
  EXPECT_FLOAT_EQ(VECTOR(1, 0, 0).TripleProduct(VECTOR(0, 1, 0), VECTOR(0, 0, 1)), 1.0f);
}

TEST(MathVector, CopiesAndAssignmentsNeverTouchTheFourthFloat) {
  // Slot 3 is the fourth float of v[0]; a copy of all 16 bytes would overwrite its 99. The alignas
  // meets VECTOR's 16-byte alignment.
  alignas(16) float slots[8] = {0, 0, 0, 99.0f, 0, 0, 0, 77.0f};
  VECTOR* v = reinterpret_cast<VECTOR*>(slots);
  v[0].Assign(VECTOR(1, 2, 3));
  VECTOR::CopyConstruct(&v[1], VECTOR(4, 5, 6));
  v[0].Normalize(1.0f);
  v[0].Cross(v[0], v[1]);
  EXPECT_EQ(slots[3], 99.0f);
  EXPECT_EQ(slots[4], 4.0f);
}

TEST(MathVector, StreamFormsAreTheFloatsBackToBack) {
  RecordingStream out;
  VECTOR(1.5f, -2.0f, 3.25f).Write(out);
  POINT2D(7.0f, -8.0f).Write(out);
  ANGLE3D(0.1f, 0.2f, 0.3f).Write(out);
  EXPECT_EQ(out.bytes, FloatBytes({1.5f, -2.0f, 3.25f, 7.0f, -8.0f, 0.1f, 0.2f, 0.3f}));

  RecordingStream in(out.bytes);
  VECTOR v;
  POINT2D p;
  ANGLE3D a;
  in >> v >> p;
  a.Read(in);
  EXPECT_FALSE(in.overrun);
  EXPECT_TRUE(in.IsEndOfStream());
  // Only 12 bytes are compared, since the fourth float of v never comes from the stream.
  EXPECT_EQ(std::memcmp(&v, out.bytes.data(), 12), 0);
  EXPECT_EQ(p.x, 7.0f);
  EXPECT_EQ(p.y, -8.0f);
  EXPECT_EQ(a.z, 0.3f);
}

TEST(MathVector, BinaryRoundTripKeepsEveryBit) {
  const float specials[] = {-0.0f, 1e-45f, std::numeric_limits<float>::infinity(), 3.4028235e38f};
  RecordingStream s;
  VECTOR(specials[0], specials[1], specials[2]).Write(s);
  VECTOR(specials[3], -specials[2], 0.0f).Write(s);
  VECTOR a, b;
  s >> a >> b;
  // -0.0f compares equal to 0.0f, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(a.x));
  EXPECT_EQ(a.y, 1e-45f);
  EXPECT_EQ(a.z, specials[2]);
  EXPECT_EQ(b.x, specials[3]);
  EXPECT_EQ(b.y, -specials[2]);
}

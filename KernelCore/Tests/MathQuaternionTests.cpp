/*
 * Checks the quaternion, packed quaternion and quaternion-with-translation types by known values
 * and by properties that must hold for random input. Fixed cases pin the storage order, the
 * tolerance edges and the degenerate inputs, while the random loops compare one operation with
 * another route to the same answer, such as a product against two separate transforms. As q and -q
 * are the same rotation, comparisons go through SameRotation or AngleBetween where either sign
 * will do, and through components or raw bytes where the sign or the last bit matters. Each test
 * builds its own generator and values, so the tests need no particular order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Tests/MathTestSupport.h"

using namespace VYN;
using mathtest::FloatBytes;
using mathtest::Random;
using mathtest::RecordingStream;
using mathtest::RotationMatrix;
using mathtest::SameRotation;
using mathtest::VectorNear;

namespace {

// Rounds for most of the random loops. Each loop starts from the same default seed, so the index
// printed on a failure leads back to the same inputs on the next run.
constexpr int kQuaternionRounds = 200;

// The rotation angle between two unit quaternions, in [0, pi].
float AngleBetween(const QUATERNION& a, const QUATERNION& b) {
  // The absolute value treats q and -q as one rotation, and the dot is the cosine of half the
  // angle: turns 0.2 apart give cos(0.1), then 2 x 0.1.
  const float d = std::fabs(a.Dot(b));
  // Rounding can lift the dot of two unit quaternions just above 1, where acos gives NaN, hence
  // the clamp. Close to 1 acos is steep: a dot short by 0.0000001 already reads as about 0.0009
  // radians, which is why callers compare angles with a wide tolerance.
  return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}

}  // namespace

TEST(MathQuaternion, LayoutAndNumberOrder) {
  // These are checked at compile time, so a member added to one of the types stops the build.
  static_assert(sizeof(QUATERNION) == 16 && sizeof(PACKED_QUATERNION) == 8);
  static_assert(sizeof(QUATERNION_VECTOR) == 32 && offsetof(QUATERNION_VECTOR, t) == 16);
  const QUATERNION q(1, 2, 3, 4);  // w, x, y, z
  // Component numbers run x, y, z, w although the constructor takes w first: number 0 is x = 2 and
  // number 3 is w = 1.
  EXPECT_EQ(q.GetComponent(0), 2.0f);
  EXPECT_EQ(q.GetComponent(3), 1.0f);
  const QUATERNION identity;
  EXPECT_EQ(identity.w, 1.0f);
  EXPECT_TRUE(identity.IsIdentity());
}

TEST(MathQuaternion, StreamFormIsWFirst) {
  RecordingStream s;
  s << QUATERNION(0.5f, 1.5f, 2.5f, 3.5f);
  EXPECT_EQ(s.bytes, FloatBytes({0.5f, 1.5f, 2.5f, 3.5f}));
  // Filled with a value that is not in the stream, so a component the read fails to write would
  // show.
  QUATERNION back(9, 9, 9, 9);
  s >> back;
  EXPECT_EQ(back.w, 0.5f);
  EXPECT_EQ(back.x, 1.5f);
  EXPECT_EQ(back.z, 3.5f);
}

TEST(MathQuaternion, EqualityAcceptsTheOppositeSign) {
  // The tolerance is bracketed here: a difference of 0.000005 passes and 0.00002 does not. In the
  // last pair x keeps its sign while w, y and z change theirs, so neither the quaternion nor its
  // negative matches.
  EXPECT_TRUE(QUATERNION(0.5f, 0.5f, 0.5f, 0.5f).IsEqual(QUATERNION(-0.5f, -0.5f, -0.5f, -0.5f)));
  EXPECT_FALSE(QUATERNION().IsEqual(QUATERNION(1, 0, 0, 0.00002f)));
  EXPECT_TRUE(QUATERNION().IsEqual(QUATERNION(1, 0, 0, 0.000005f)));
  EXPECT_FALSE(QUATERNION(0.5f, 0.5f, 0.5f, 0.5f).IsEqual(QUATERNION(-0.5f, 0.5f, -0.5f, -0.5f)));
}

// Pairs at the edge of the tolerance, with w's magnitudes alike or not, in
// either sign: the answer is the component-by-component one.
TEST(MathQuaternion, EqualityHoldsWithinTheToleranceEitherWay) {
  struct CASE {
    QUATERNION a, b;
    bool equal;
  };
  // The tolerance sits near 0.00001: w differs by 0.000009 in the accepted rows and by 0.000011 in
  // the refused ones. The rows with mixed signs make sure that one sign is chosen for the whole
  // quaternion and not for each component, and the rows with w at or near zero that the choice
  // does not hang on the sign of w.
  const CASE cases[] = {
      {{0.3f, 0.1f, 0.2f, 0.4f}, {0.300009f, 0.1f, 0.2f, 0.4f}, true},
      {{0.3f, 0.1f, 0.2f, 0.4f}, {-0.300009f, -0.1f, -0.2f, -0.4f}, true},
      {{0.3f, 0.1f, 0.2f, 0.4f}, {0.300011f, 0.1f, 0.2f, 0.4f}, false},
      {{0.3f, 0.1f, 0.2f, 0.4f}, {-0.300011f, -0.1f, -0.2f, -0.4f}, false},
      {{0.3f, 0.1f, 0.2f, 0.4f}, {-0.3f, 0.1f, 0.2f, 0.4f}, false},     // |w| alike, sign of w alone
      {{0.3f, 0.1f, 0.2f, 0.4f}, {0.3f, -0.1f, -0.2f, -0.4f}, false},   // |w| alike, the rest negated
      {{0.3f, 0.1f, 0.2f, 0.4f}, {0.3f, 0.1f, 0.2f, 0.40002f}, false},  // w equal, z apart
      {{0.0f, 1.0f, 0.0f, 0.0f}, {-0.0f, -1.0f, 0.0f, 0.0f}, true},
      {{0.0f, 1.0f, 0.0f, 0.0f}, {0.000005f, 1.0f, 0.0f, 0.0f}, true},
      {{0.0f, 1.0f, 0.0f, 0.0f}, {-0.000005f, -1.0f, 0.0f, 0.0f}, true},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(c.a.IsEqual(c.b), c.equal) << c.b.w << " " << c.b.x << " " << c.b.y << " " << c.b.z;
    // The answer must not depend on which operand comes first.
    EXPECT_EQ(c.b.IsEqual(c.a), c.equal) << c.b.w << " " << c.b.x << " " << c.b.y << " " << c.b.z;
  }
}

TEST(MathQuaternion, AxisAngleConversions) {
  // Starts away from the identity, so the zero axis must write a result and not leave the old one.
  QUATERNION q(3, 3, 3, 3);
  q.SetAxisAngle(VECTOR(0, 0, 0), 1.0f);
  EXPECT_TRUE(q.IsIdentity());
  // The axis has length 2 and is brought to unit length: half the angle is pi / 2, so w = cos = 0
  // and y = sin = 1.
  q.SetAxisAngle(VECTOR(0, 2, 0), MATH_PI);
  EXPECT_TRUE(SameRotation(q, QUATERNION(0, 0, 1, 0), 1e-6f));

  struct Case {
    QUATERNION q;
    VECTOR axis;
    float angle;
  };
  // The identity has no axis, so a zero axis and a zero angle are expected. A quaternion of -1 has
  // none either, but its angle is 2 x acos(-1) = 2 pi. A turn of 1 about -Y comes back as -1 about
  // +Y, which is the same rotation.
  const Case cases[] = {
      {QUATERNION(), {0, 0, 0}, 0.0f},
      {QUATERNION(VECTOR(0, -1, 0), 1.0f), {0, 1, 0}, -1.0f},  // the axis is turned to a positive sum
      {QUATERNION(VECTOR(1, 0, 0), 2.0f), {1, 0, 0}, 2.0f},
      {QUATERNION(-1, 0, 0, 0), {0, 0, 0}, 2.0f * MATH_PI},
  };
  for (const Case& c : cases) {
    VECTOR axis;
    // Not an angle any row expects, so the zero of the first row has to be written by the call.
    float angle = 99.0f;
    c.q.GetAxisAngle(axis, angle);
    EXPECT_TRUE(VectorNear(axis, c.axis, 1e-6f));
    EXPECT_NEAR(angle, c.angle, 1e-6f);
  }
}

TEST(MathQuaternion, AxisAngleRoundTrip) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    VECTOR axis;
    float angle;
    q.GetAxisAngle(axis, angle);
    // Negating both axis and angle leaves a rotation unchanged, so the pair must rebuild q
    // whichever way its axis was turned.
    EXPECT_TRUE(SameRotation(QUATERNION(axis, angle), q, 1e-5f)) << i;
  }
}

TEST(MathQuaternion, ProductAppliesTheRightOperandFirst) {
  // Quarter turns about different axes do not commute, so the results below tell the orders apart:
  // with X first, Z would go to -Y and stay there, instead of ending on X.
  const QUATERNION aboutX(VECTOR::UNIT_X, MATH_HALF_PI), aboutY(VECTOR::UNIT_Y, MATH_HALF_PI);
  QUATERNION xy;
  xy.SetProduct(aboutX, aboutY);  // Y first, then X
  VECTOR out;
  xy.TransformVector(out, VECTOR::UNIT_Z);  // Z -> X (about Y) -> X (about X)
  EXPECT_TRUE(VectorNear(out, VECTOR::UNIT_X, 1e-6f));
  xy.TransformVector(out, VECTOR::UNIT_Y);  // Y -> Y -> Z
  EXPECT_TRUE(VectorNear(out, VECTOR::UNIT_Z, 1e-6f));

  QUATERNION into;
  // The call returns its destination, not the left operand, so calls can be chained on the result.
  EXPECT_EQ(&aboutX.MulInto(into, aboutY), &into);
  // Raw bytes are compared because the forms of the product must agree to the last bit, not just
  // closely.
  EXPECT_EQ(std::memcmp(&into, &xy, sizeof(xy)), 0);
  QUATERNION self = aboutX;
  // The destination is also the left operand here, so a component overwritten before its last use
  // would change the bytes.
  self.PostMul(aboutY);
  EXPECT_EQ(std::memcmp(&self, &xy, sizeof(xy)), 0);
}

TEST(MathQuaternion, InverseUndoesTheRotation) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    // The scale makes the length matter. For a quaternion of length 2 the conjugate alone would
    // give a product of length 4, so the inverse has to divide by the squared length.
    const QUATERNION q = rnd.UnitQuaternion().Scale(rnd.Uniform(0.5f, 2.0f));  // also for non-unit
    QUATERNION inverse, product;
    inverse.SetInverse(q);
    product.SetMul(q, inverse);
    EXPECT_TRUE(product.IsEqual(QUATERNION())) << i;
  }
  // A zero quaternion has no inverse and no direction, and dividing by its length would spread
  // NaN.
  QUATERNION zero(0, 0, 0, 0);
  zero.Invert();
  zero.Normalize();
  EXPECT_EQ(zero.GetSquareNorm(), 0.0f);  // left as it is, no NaN
}

TEST(MathQuaternion, AnglesMatchTheMatrixAngleRotationAndTheAxisOrders) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const float ax = rnd.Uniform(-3, 3), ay = rnd.Uniform(-3, 3), az = rnd.Uniform(-3, 3);
    QUATERNION q;
    // The two setters use different axis orders. SetAngles equals z * y * x and so turns about X
    // first, then Y, then Z, while SetFromAxesAngles equals y * x * z and turns about Z first,
    // then X, then Y. Swapping one for the other gives another rotation as soon as more than one
    // angle is set.
    q.SetAngles(ANGLE3D(ax, ay, az));
    QUATERNION qx(VECTOR::UNIT_X, ax), qy(VECTOR::UNIT_Y, ay), qz(VECTOR::UNIT_Z, az);
    QUATERNION zyx;
    zyx.SetMul(qz, qy);
    zyx.Mul(qx);
    EXPECT_TRUE(SameRotation(q, zyx, 2e-6f));

    QUATERNION yxz;
    yxz.SetFromAxesAngles(ax, ay, az);
    QUATERNION expected;
    expected.SetMul(qy, qx);
    expected.Mul(qz);
    EXPECT_TRUE(SameRotation(yxz, expected, 2e-6f));
  }
}

TEST(MathQuaternion, EulerAnglesInvertTheAxesAnglesRotation) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    // The X angle stays short of a quarter turn (1.4 against about 1.57), because there the Y and
    // Z turns share an axis and can no longer be told apart. The other two stay within pi either
    // way, so the angles come back as given and not a full turn off.
    const float ax = rnd.Uniform(-1.4f, 1.4f), ay = rnd.Uniform(-3.0f, 3.0f), az = rnd.Uniform(-3.0f, 3.0f);
    QUATERNION q;
    q.SetFromAxesAngles(ax, ay, az);
    float bx, by, bz;
    q.GetEulerAngles(bx, by, bz);
    EXPECT_NEAR(bx, ax, 2e-3f) << i;
    EXPECT_NEAR(by, ay, 2e-3f) << i;
    EXPECT_NEAR(bz, az, 2e-3f) << i;
  }
}

TEST(MathQuaternion, RotationArcTakesOneDirectionToTheOther) {
  struct Case {
    const char* name;
    VECTOR from, to;
  };
  // Equal and opposite directions both have a zero cross product, so the axis cannot come from it.
  // Opposite ones also leave the choice of axis open, so the loop checks where the direction lands
  // and not which quaternion was chosen. The "nearly" rows lie close to those special cases, where
  // a small cross product loses precision.
  const Case cases[] = {
      {"equal", {0, 0, 1}, {0, 0, 1}},
      {"opposite across Y", {1, 0, 0}, {-1, 0, 0}},
      {"opposite along Y", {0, 1, 0}, {0, -1, 0}},
      {"opposite, general", {0.6f, 0.8f, 0}, {-0.6f, -0.8f, 0}},
      {"nearly equal", {0, 0, 1}, {-0.005f, 0, 0.9999875f}},
      {"nearly opposite", {0, 1, 0}, {0.005f, -0.9999875f, 0}},
      {"nearly equal, off the axes", {0.6f, 0.8f, 0}, {0.6036f, 0.7973f, 0}},
      {"right angle", {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    QUATERNION q;
    q.SetRotationArc(c.from, c.to);
    // Checked before the transform, since a quaternion that is not of unit length has no claim to
    // be a pure rotation.
    EXPECT_TRUE(q.IsUnit()) << c.name;
    VECTOR out, unitTo = c.to;
    // Some targets are written with few digits and are not quite unit: 0.6036 and 0.7973 give a
    // squared length of about 1.00002. A rotation keeps the length of the source, so the target is
    // normalised before comparing.
    unitTo.SetUnitLength();
    q.TransformVector(out, c.from);
    EXPECT_TRUE(VectorNear(out, unitTo, 1e-4f)) << c.name;
  }
  QUATERNION q;
  q.SetRotationArc(VECTOR::UNIT_X, VECTOR::NEG_UNIT_X);
  // Here the axis itself is pinned. SameRotation accepts both signs, as a half turn either way
  // round is the same.
  EXPECT_TRUE(SameRotation(q, QUATERNION(0, 0, 1, 0), 1e-6f));  // a half turn about Y
  q.SetRotationArc(VECTOR::UNIT_Z, VECTOR::UNIT_Z);
  EXPECT_TRUE(q.IsEqual(QUATERNION()));

  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const VECTOR from = rnd.UnitVector(), to = rnd.UnitVector();
    q.SetRotationArc(from, to);
    VECTOR out;
    q.TransformVector(out, from);
    EXPECT_TRUE(VectorNear(out, to, 1e-5f)) << i;
  }
}

TEST(MathQuaternion, SlerpEndPointsAndShorterArc) {
  Random rnd;
  const QUATERNION a = rnd.UnitQuaternion();
  QUATERNION negated = a;
  negated.Scale(-1.0f);
  QUATERNION r;
  // The dot of a and -a is -1, so the second key is flipped and becomes a again. With both ends
  // equal the result must be exactly a, hence the comparison without a tolerance.
  r.Slerp(0.3f, a, negated);
  EXPECT_EQ(r.w, a.w);
  EXPECT_EQ(r.x, a.x);

  for (int i = 0; i < kQuaternionRounds; ++i) {
    const QUATERNION p = rnd.UnitQuaternion(), q = rnd.UnitQuaternion();
    r.Slerp(0.0f, p, q);
    EXPECT_TRUE(r.IsEqual(p));
    r.Slerp(1.0f, p, q);
    // Slerp negates the second key when the dot is negative, so at t = 1 it may arrive at -q. The
    // same flip is made here to know which one to expect.
    QUATERNION nearer = q;
    if (p.Dot(q) < 0.0f) nearer.Scale(-1.0f);
    EXPECT_NEAR(r.Dot(nearer), 1.0f, 2e-5f);  // b or -b, whichever is nearer to a
    // Constant speed along the shorter arc.
    const float t = rnd.Uniform(0, 1);
    r.Slerp(t, p, q);
    EXPECT_NEAR(r.GetNorm(), 1.0f, 1e-5f);
    // With keys 2 radians apart and t = 0.25 the result must lie 0.5 radians from the first key.
    EXPECT_NEAR(AngleBetween(p, r), t * AngleBetween(p, q), 2e-3f) << i;
  }
}

TEST(MathQuaternion, SlerpWeighsLinearlyWhereTheDotReachesOne) {
  // Pairs that are not equal but whose dot product (after the shorter-arc
  // flip) is 1 or more, or within 0.000001 of 1: the weights are 1 - t and t.
  const struct {
    QUATERNION a, b;
    float t;
  } cases[] = {
      {QUATERNION(0.5f, 0.5f, 0.5f, 0.5f), QUATERNION(1.0f, 1.0f, 1.0f, 1.0f), 0.25f},            // dot 2
      {QUATERNION(0.5f, 0.5f, 0.5f, 0.5f), QUATERNION(-0.75f, -0.75f, -0.75f, -0.75f), 0.6f},     // dot -1.5
      {QUATERNION(1.0f, 0.0f, 0.0f, 0.0f), QUATERNION(1.0f, 0.0f, 0.0f, 0.001f), 0.3f},           // dot 1
      {QUATERNION(1.0f, 0.0f, 0.0f, 0.0f), QUATERNION(1.0000005f, 0.0f, 0.001f, 0.0f), 0.7f},     // just above 1
      {QUATERNION(1.0f, 0.0f, 0.0f, 0.0f), QUATERNION(0.9999995f, 0.0f, -0.001f, 0.0f), 0.45f},   // just below 1
      {QUATERNION(-1.0f, 0.0f, 0.0f, 0.0f), QUATERNION(0.9999995f, 0.002f, 0.0f, 0.0f), 0.9f},    // flipped
  };
  for (const auto& c : cases) {
    // A pair that counts as equal could be answered without weighing, so the table must hold none.
    ASSERT_FALSE(c.a.IsEqual(c.b));
    QUATERNION qb = c.b;
    // Repeats the flip of the shorter arc: in the second row the dot is -1.5, so the key becomes
    // 0.75 in each component and t = 0.6 gives 0.4 x 0.5 + 0.6 x 0.75 = 0.65.
    if (c.a.Dot(c.b) < 0.0f) qb.Scale(-1.0f);
    // The comparison is exact, so the weights are formed and applied in this very shape; a + t (b
    // - a) is equal on paper but may round differently. The result is not normalised either: the
    // first row gives 0.75 x 0.5 + 0.25 x 1 = 0.625 in each component, a length of 1.25.
    const float k0 = 1.0f - c.t, k1 = c.t;
    QUATERNION r;
    r.Slerp(c.t, c.a, c.b);
    EXPECT_EQ(r.w, k0 * c.a.w + k1 * qb.w) << c.t;
    EXPECT_EQ(r.x, k0 * c.a.x + k1 * qb.x) << c.t;
    EXPECT_EQ(r.y, k0 * c.a.y + k1 * qb.y) << c.t;
    EXPECT_EQ(r.z, k0 * c.a.z + k1 * qb.z) << c.t;
  }
}

TEST(MathQuaternion, NoFlipSlerpFollowsTheLongerArcWhenAsked) {
  const QUATERNION a;
  // The direct path from a to b spans pi - 0.2 on the quaternion sphere, the path to -b just 0.2.
  // Halfway, the shorter one has turned by 0.2 radians and the longer one by about 2.94.
  const QUATERNION b(-std::cos(0.2f), 0, std::sin(0.2f), 0);  // dot with a is negative
  QUATERNION shorter, longer;
  shorter.Slerp(0.5f, a, b);
  longer.SlerpNoFlip(0.5f, a, b);
  EXPECT_LT(AngleBetween(a, shorter), AngleBetween(a, longer));
  longer.SlerpNoFlip(1.0f, a, b);
  EXPECT_NEAR(longer.w, b.w, 1e-5f);  // b itself, not -b
  // Equal keys give an arc whose sine is zero, which must not end in a division.
  longer.SlerpNoFlip(0.0f, a, a);
  EXPECT_TRUE(longer.IsEqual(a));
}

TEST(MathQuaternion, NoFlipSlerpOnAnArcWorkedOutEitherWayGivesTheSameBits) {
  // Keys interpolated many times keep the arc of each pair of neighbours;
  // players walking backwards take it with the keys the other way round.
  Random rnd;
  // The flag says that the arc is expected to carry a sine of 0, which marks the pairs weighed
  // with 1 - t and t.
  struct PAIR {
    QUATERNION a, b;
    bool linear;
  };
  // The last row is close but still a true arc: cos(0.003) is about 0.0000045 below 1, outside the
  // 0.000001 that counts as linear.
  std::vector<PAIR> pairs = {
      {QUATERNION(), QUATERNION(), true},                                                   // equal
      {QUATERNION(1.0f, 0.0f, 0.0f, 0.0f), QUATERNION(0.9999995f, 0.0f, -0.001f, 0.0f), true},  // dot within 1e-6
      {QUATERNION(0.5f, 0.5f, 0.5f, 0.5f), QUATERNION(1.0f, 1.0f, 1.0f, 1.0f), true},          // dot 2
      {QUATERNION(), QUATERNION(-1.0f, 0.0f, 0.0f, 0.0f), true},                              // opposite: sine 0
      {QUATERNION(), QUATERNION(std::nanf(""), 0.0f, 0.0f, 0.0f), true},                      // a NaN
      {QUATERNION(), QUATERNION(-std::cos(0.2f), 0, std::sin(0.2f), 0), false},                // the longer arc
      {QUATERNION(), QUATERNION(std::cos(0.003f), 0, std::sin(0.003f), 0), false},             // close keys
  };
  for (int i = 0; i < kQuaternionRounds; ++i) pairs.push_back({rnd.UnitQuaternion(), rnd.UnitQuaternion(), false});
  for (const PAIR& p : pairs) {
    const SLERP_ARC ab = QUATERNION::NoFlipArc(p.a, p.b);
    const SLERP_ARC ba = QUATERNION::NoFlipArc(p.b, p.a);
    // The arc must not depend on the order of the keys, so both are compared as bytes. That also
    // works for a NaN, which never compares equal to itself as a float.
    EXPECT_EQ(std::memcmp(&ab, &ba, sizeof(ab)), 0);
    EXPECT_EQ(ab.sine == 0.0f, p.linear) << p.b.w;
    for (float t : {0.0f, 0.125f, 0.5f, 0.8f, 1.0f}) {
      QUATERNION expected, onArc;
      expected.SlerpNoFlip(t, p.a, p.b);
      // The arc taken from b to a is used on purpose to go from a to b, as a player moving the
      // other way would.
      onArc.SlerpNoFlipOnArc(t, p.a, p.b, ba);
      EXPECT_EQ(std::memcmp(&onArc, &expected, sizeof(expected)), 0) << t;
      if (p.linear) {
        // x is finite in every linear row, even in the one whose w is NaN, so the expected
        // weighing can be written out. Comparing bytes also catches a zero of the wrong sign.
        EXPECT_EQ(FloatBytes({onArc.x}), FloatBytes({(1.0f - t) * p.a.x + t * p.b.x})) << t;
      }
      // Into either operand.
      QUATERNION intoA = p.a, intoB = p.b;
      // Fresh copies are made for each t because the call overwrites its operand. A component
      // stored before it was read for the last time would make the bytes differ.
      intoA.SlerpNoFlipOnArc(t, intoA, p.b, ab);
      intoB.SlerpNoFlipOnArc(t, p.a, intoB, ab);
      EXPECT_EQ(std::memcmp(&intoA, &expected, sizeof(expected)), 0) << t;
      EXPECT_EQ(std::memcmp(&intoB, &expected, sizeof(expected)), 0) << t;
    }
  }
}

TEST(MathQuaternion, InterpolationsFromIdentityMatchSlerpFromIdentity) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    const float t = rnd.Uniform(0, 1);
    QUATERNION expected, actual;
    expected.Slerp(t, QUATERNION(), q);
    actual.SlerpFromIdentity(t, q);
    EXPECT_TRUE(SameRotation(actual, expected, 2e-5f)) << i;

    QUATERNION blended;
    blended.BlendFromIdentity(t, q, true);
    EXPECT_NEAR(blended.GetNorm(), 1.0f, 1e-5f);
    // The blend is not compared with slerp but held to bounds: unit length, and no further from
    // the identity than q itself.
    EXPECT_LE(AngleBetween(QUATERNION(), blended), AngleBetween(QUATERNION(), q) + 1e-4f);

    // The dot of the identity with q is q.w. When that is negative Slerp flips q and the other
    // form does not, so they follow the same arc just for w of 0 or more.
    if (q.w >= 0.0f) {
      QUATERNION noFlip;
      noFlip.SlerpFromIdentityNoFlip(t, q);
      EXPECT_TRUE(SameRotation(noFlip, expected, 2e-5f)) << i;
    }
  }
  QUATERNION r;
  r.SlerpFromIdentity(0.0f, QUATERNION(VECTOR::UNIT_Y, 2.0f));
  EXPECT_TRUE(r.IsEqual(QUATERNION()));
}

TEST(MathQuaternion, LerpShortcutsEqualKeysAndNormalisesWhenAsked) {
  const QUATERNION a, b(VECTOR::UNIT_Z, 1.0f);
  QUATERNION r;
  // Without normalising, the midpoint lies on the chord: w = (1 + cos 0.5) / 2, about 0.939, and
  // the length is cos(0.25), about 0.969.
  r.Lerp(0.5f, a, b, false);
  EXPECT_NEAR(r.w, 0.5f * (1.0f + b.w), 1e-6f);
  EXPECT_LT(r.GetNorm(), 1.0f);
  r.Lerp(0.5f, a, b, true);
  EXPECT_NEAR(r.GetNorm(), 1.0f, 1e-6f);
  // The keys differ by less than the equality tolerance, so the first one is returned unchanged.
  // Weighing them would have moved w by about 0.0000005 and failed the exact check.
  r.Lerp(0.5f, b, QUATERNION(b.w + 0.000001f, b.x, b.y, b.z), false);
  EXPECT_EQ(r.w, b.w);
}

TEST(MathQuaternion, LogAndExp) {
  QUATERNION out(5, 5, 5, 5);
  // The log of the identity is zero and the exp of zero is the identity. Both lack an axis, so
  // neither can come from dividing by the length of the vector part.
  QUATERNION::Log(out, QUATERNION());
  EXPECT_EQ(out.GetSquareNorm(), 0.0f);
  QUATERNION::Exp(out, QUATERNION(0, 0, 0, 0));
  EXPECT_TRUE(out.IsIdentity());

  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    QUATERNION l, e;
    QUATERNION::Log(l, q);
    // The log of a unit quaternion is a pure vector, the axis times half the angle, so w must be
    // exactly 0.
    EXPECT_EQ(l.w, 0.0f);
    QUATERNION::Exp(e, l);
    EXPECT_TRUE(SameRotation(e, q, 2e-5f)) << i;

    QUATERNION half, square;
    // The power 0.5 halves the angle, so applying the result twice must give q back.
    QUATERNION::Pow(half, q, 0.5f);
    square.SetMul(half, half);
    EXPECT_TRUE(SameRotation(square, q, 2e-5f)) << i;

    // The log-exp form of slerp agrees with slerp on the shorter arc.
    QUATERNION p = rnd.UnitQuaternion(), viaLog, slerp;
    // Flipping p before both calls makes the dot non-negative, so the two forms follow the same
    // arc.
    if (p.Dot(q) < 0.0f) p.Scale(-1.0f);
    const float t = rnd.Uniform(0, 1);
    QUATERNION::SlerpLogExp(viaLog, t, p, q);
    slerp.Slerp(t, p, q);
    EXPECT_TRUE(SameRotation(viaLog, slerp, 5e-5f)) << i;
  }
}

TEST(MathQuaternion, SquadPassesThroughItsKeys) {
  Random rnd;
  for (int i = 0; i < 50; ++i) {
    QUATERNION k0 = rnd.UnitQuaternion(), k1 = rnd.UnitQuaternion(), k2 = rnd.UnitQuaternion(),
               k3 = rnd.UnitQuaternion();
    // Keys on the same hemisphere, as animation data keeps them.
    if (k1.Dot(k0) < 0) k1.Scale(-1);
    // Each key is compared with its neighbour after that one may have been flipped, so the order
    // matters: testing k2 against the old k1 could leave them on opposite sides.
    if (k2.Dot(k1) < 0) k2.Scale(-1);
    if (k3.Dot(k2) < 0) k3.Scale(-1);
    QUATERNION a, b, out;
    // A control point is made from a key and both of its neighbours, so a belongs to k1 and b to
    // k2. At t = 0 and t = 1 they must drop out and leave the key.
    QUATERNION::SquadControlPoint(k0, k1, k2, a);
    QUATERNION::SquadControlPoint(k1, k2, k3, b);
    EXPECT_NEAR(a.GetNorm(), 1.0f, 1e-5f);
    QUATERNION::Squad(out, 0.0f, k1, a, b, k2);
    EXPECT_TRUE(SameRotation(out, k1, 1e-4f)) << i;
    QUATERNION::Squad(out, 1.0f, k1, a, b, k2);
    EXPECT_TRUE(SameRotation(out, k2, 1e-4f)) << i;
  }
  // With their control points, consecutive squad segments meet without a kink.
  for (int i = 0; i < 20; ++i) {
    QUATERNION k[4];
    k[0] = rnd.UnitQuaternion();
    for (int j = 1; j < 4; ++j) {
      // Steps of 0.3 to 0.8 radians keep the dot of neighbours at cos(0.4), about 0.92, or more,
      // so no key needs flipping here.
      QUATERNION step(rnd.UnitVector(), rnd.Uniform(0.3f, 0.8f));
      k[j].SetMul(step, k[j - 1]);
    }
    QUATERNION c1, c2, before, after;
    QUATERNION::SquadControlPoint(k[0], k[1], k[2], c1);
    QUATERNION::SquadControlPoint(k[1], k[2], k[3], c2);
    // Segment k0-k1 needs the control point of k0: take the key itself (its tangent there does not matter).
    const float h = 0.001f;
    QUATERNION::Squad(before, 1.0f - h, k[0], k[0], c1, k[1]);
    QUATERNION::Squad(after, h, k[1], c1, c2, k[2]);
    QUATERNION inverse, dBefore, dAfter;
    // Removing the key from the samples on either side leaves just the small turn between each
    // sample and the key.
    inverse.SetInverse(k[1]);
    dBefore.SetMul(inverse, before);
    dAfter.SetMul(inverse, after);
    // With w positive the vector part describes the small turn and not the one the long way round.
    if (dBefore.w < 0) dBefore.Scale(-1);
    if (dAfter.w < 0) dAfter.Scale(-1);
    // Angular velocity just before and just after the key.
    const VECTOR vBefore = dBefore.GetVectorPart() * (-2.0f / h), vAfter = dAfter.GetVectorPart() * (2.0f / h);
    // The vector part of a small turn is half its angle along the axis, so 2 / h makes it a speed,
    // with a minus for the sample that lies before the key. The tolerance is 2% of the speed plus
    // a small floor: 0.012 at a speed of 0.5.
    EXPECT_TRUE(VectorNear(vBefore, vAfter, 0.02f * (vAfter.GetLength() + 0.1f))) << i;
  }

  // Keys at an even pace about one axis: each key is its own control point.
  const QUATERNION p(VECTOR::UNIT_Y, 0.2f), c(VECTOR::UNIT_Y, 0.5f), n(VECTOR::UNIT_Y, 0.8f);
  QUATERNION control;
  // The neighbours lie 0.3 before and 0.3 after the middle key, so their pulls cancel and the
  // control point falls on the key.
  QUATERNION::SquadControlPoint(p, c, n, control);
  EXPECT_TRUE(SameRotation(control, c, 1e-5f));
}

TEST(MathQuaternion, PackedFormUsesAnOffsetOf32767) {
  PACKED_QUATERNION packed;
  packed.Set(QUATERNION());
  // Each component is stored as (value + 1) x 32767: 0 becomes 32767 and 1 becomes 65534.
  EXPECT_EQ(packed.x, 32767);
  EXPECT_EQ(packed.y, 32767);
  EXPECT_EQ(packed.z, 32767);
  EXPECT_EQ(packed.w, 65534);

  PACKED_QUATERNION other;
  // The fraction is cut off: 0.00002 is about 0.66 of a step and vanishes, while 0.0001 is about
  // 3.3 steps and changes the stored z.
  other.Set(QUATERNION(1.0f, 0.0f, 0.0f, 0.00002f));
  EXPECT_TRUE(packed.IsEqual(other));  // below one step
  other.Set(QUATERNION(1.0f, 0.0f, 0.0f, 0.0001f));
  EXPECT_TRUE(packed.IsDifferent(other));

  // Values outside [-1, 1] and NaN have a defined packing.
  other.Set(QUATERNION(std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.5f, -3.0f));
  // The constructor takes w first, so NaN is in w and packs to 0, and -1 is in x and lands on 0 by
  // the formula. For z, (-3 + 1) x 32767 = -65534, whose low 16 bits are 2.
  EXPECT_EQ(other.w, 0);
  EXPECT_EQ(other.x, 0);
  EXPECT_EQ(other.y, uint16_t(81917));  // 2.5 x 32767 = 81917.5, low 16 bits
  EXPECT_EQ(other.z, uint16_t(-65534));

  Random rnd;
  for (int i = 0; i < 50; ++i) {
    const QUATERNION q = rnd.UnitQuaternion();
    packed.Set(q);
    QUATERNION back;
    packed.Get(back);
    // Cutting off the fraction can lose up to one step of 1 / 32767; the rest allows for float
    // rounding.
    EXPECT_NEAR(back.x, q.x, 1.0f / 32767.0f + 1e-6f);
    EXPECT_NEAR(back.w, q.w, 1.0f / 32767.0f + 1e-6f);
  }
}

// ---- quaternion-vectors

TEST(MathQuaternionVector, InvertOfAHalfTurn) {
  QUATERNION_VECTOR qv(QUATERNION(0, 0, 1, 0), VECTOR(1, 2, 3));
  // The inverse translation is the old one turned back and negated: a half turn about Y takes (1,
  // 2, 3) to (-1, 2, -3), and its negative is (1, -2, 3).
  qv.Invert();
  EXPECT_TRUE(SameRotation(qv.q, QUATERNION(0, 0, -1, 0), 1e-7f));
  EXPECT_TRUE(VectorNear(qv.t, VECTOR(1, -2, 3), 1e-6f));
}

TEST(MathQuaternionVector, CompositionAppliesTheOtherTransformFirst) {
  Random rnd;
  for (int i = 0; i < kQuaternionRounds; ++i) {
    const QUATERNION_VECTOR a(rnd.UnitQuaternion(), rnd.Vector(5)), b(rnd.UnitQuaternion(), rnd.Vector(5));
    const VECTOR p = rnd.Vector(5);
    QUATERNION_VECTOR ab;
    a.Compose(ab, b);
    VECTOR viaB, expected, actual;
    // The expected point comes from applying b and then a separately, without using the
    // composition under test.
    b.TransformPoint(viaB, p);
    a.TransformPoint(expected, viaB);
    ab.TransformPoint(actual, p);
    EXPECT_TRUE(VectorNear(actual, expected, 1e-4f)) << i;

    QUATERNION_VECTOR composed = a;
    composed.ComposeWith(b);
    // A tolerance of 0 asks for equal values: composing in place must not read a part it has
    // already overwritten.
    EXPECT_TRUE(VectorNear(composed.t, ab.t, 0.0f));

    // Relative to a reference: reference after relative is the transform itself.
    QUATERNION_VECTOR relative, back;
    a.GetRelativeTo(relative, b);
    b.Compose(back, relative);
    EXPECT_TRUE(SameRotation(back.q, a.q, 2e-6f));
    EXPECT_TRUE(VectorNear(back.t, a.t, 1e-4f));

    QUATERNION_VECTOR inverse = a, identity;
    inverse.Invert();
    a.Compose(identity, inverse);
    // IsEqual also accepts a product of -1, which is the same rotation.
    EXPECT_TRUE(identity.q.IsEqual(QUATERNION()));
    EXPECT_TRUE(VectorNear(identity.t, VECTOR::ZERO, 1e-4f));
  }
}

TEST(MathQuaternionVector, InterpolationsMayWriteIntoAnOperand) {
  const QUATERNION_VECTOR a(QUATERNION(VECTOR::UNIT_Y, 0.4f), VECTOR(0, 0, 0));
  const QUATERNION_VECTOR b(QUATERNION(VECTOR::UNIT_Y, 1.2f), VECTOR(4, 8, -2));
  QUATERNION_VECTOR r = a;
  // r is both the destination and the first key. Halfway from 0.4 to 1.2 is 0.8, and the
  // translation is halved.
  r.Interpolate(0.5f, r, b);
  EXPECT_TRUE(SameRotation(r.q, QUATERNION(VECTOR::UNIT_Y, 0.8f), 1e-6f));
  EXPECT_TRUE(VectorNear(r.t, VECTOR(2, 4, -1), 1e-6f));

  r = b;
  // Now the second key is the destination: 0.4 + 0.25 x 0.8 = 0.6, and a quarter of (4, 8, -2) is
  // (1, 2, -0.5).
  r.InterpolateShortest(0.25f, a, r);
  EXPECT_TRUE(SameRotation(r.q, QUATERNION(VECTOR::UNIT_Y, 0.6f), 1e-6f));
  EXPECT_TRUE(VectorNear(r.t, VECTOR(1, 2, -0.5f), 1e-6f));

  r = b;
  // The start is the identity, with no turn and no translation, so half of b remains: 1.2 becomes
  // 0.6.
  r.InterpolateFromIdentity(0.5f, r);
  EXPECT_TRUE(SameRotation(r.q, QUATERNION(VECTOR::UNIT_Y, 0.6f), 1e-6f));
  EXPECT_TRUE(VectorNear(r.t, VECTOR(2, 4, -1), 1e-6f));
  r = b;
  r.InterpolateFromIdentityNoFlip(1.0f, r);
  EXPECT_TRUE(SameRotation(r.q, b.q, 1e-6f));
}

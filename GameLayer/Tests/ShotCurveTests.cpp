// The derived curves of a shot, on plain shots: Kochanek-Bartels tangents
// (even spacing, tension 1, two keys, coincident keys, end-key bias),
// segment lengths that borrow, the rounded-corner build, the clamps of the
// position samplers, the rotation curve (opposite and negated keys, squad
// against slerp) and the sampled lengths.
#include <gtest/gtest.h>

#include <cmath>

#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Spline/EvaluateHermite.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::TEST {
namespace {

using SINT::SHOT;
using SINT::SHOT_KEY;

QUATERNION AboutY(float degrees) {
  const float h = degrees * 0.5f * 0.017453292f;
  return QUATERNION(std::cos(h), 0.0f, std::sin(h), 0.0f);
}

SHOT_KEY Key(float x, float y, float z, const QUATERNION& rotation = QUATERNION(), float fov = 1.0f) {
  SHOT_KEY key;
  key.position = VECTOR(x, y, z);
  key.rotation = rotation;
  key.fov = fov;
  key.nearDistance = 1.0f;
  key.farDistance = 1000.0f;
  return key;
}

void ExpectVector(const VECTOR& v, float x, float y, float z, float tolerance = 1e-3f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

bool SameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-5f) {
  return std::fabs(std::fabs(a.Dot(b)) - 1.0f) < tolerance;
}

TEST(ShotCurves, InteriorTangentsFollowTensionContinuityAndBias) {
  struct CASE {
    const char* name;
    float tension;
    VECTOR in;
    VECTOR out;
  };
  const CASE cases[] = {
      {"even spacing: the mean of the chords", 0.0f, VECTOR(50.0f, 50.0f, 0.0f), VECTOR(50.0f, 50.0f, 0.0f)},
      {"tension 1: a corner", 1.0f, VECTOR(0.0f, 0.0f, 0.0f), VECTOR(0.0f, 0.0f, 0.0f)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SHOT shot;
    shot.AddKey(Key(0, 0, 0));
    shot.AddKey(Key(100, 0, 0));
    shot.AddKey(Key(100, 100, 0));
    shot.SetKeyTension(1, c.tension);
    shot.ComputeTangents();
    ExpectVector(shot.GetKey(1)->inTangent, c.in.x, c.in.y, c.in.z);
    ExpectVector(shot.GetKey(1)->outTangent, c.out.x, c.out.y, c.out.z);
  }
}

TEST(ShotCurves, UnevenSpacingScalesTheTangentsByTheSegmentLengths) {
  SHOT shot;
  shot.AddKey(Key(0, 0, 0));
  shot.AddKey(Key(100, 0, 0));
  shot.AddKey(Key(100, 300, 0));
  shot.ComputeTangents();
  // (D1 + D2) / 2 = (50, 150, 0), times 2 x 100 / 400 and 2 x 300 / 400.
  ExpectVector(shot.GetKey(1)->inTangent, 25.0f, 75.0f, 0.0f);
  ExpectVector(shot.GetKey(1)->outTangent, 75.0f, 225.0f, 0.0f);
  // End keys: along their chord, as long as the neighbouring tangent.
  const float in = std::sqrt(25.0f * 25.0f + 75.0f * 75.0f);
  const float out = std::sqrt(75.0f * 75.0f + 225.0f * 225.0f);
  ExpectVector(shot.GetKey(0)->outTangent, in, 0.0f, 0.0f);
  ExpectVector(shot.GetKey(2)->inTangent, 0.0f, out, 0.0f);
}

TEST(ShotCurves, TwoKeysMakeAStraightHermiteSegment) {
  SHOT shot;
  shot.AddKey(Key(0, 0, 0));
  shot.AddKey(Key(300, 0, 0));
  shot.BuildCurves();
  ExpectVector(shot.GetKey(1)->inTangent, 300.0f, 0.0f, 0.0f);
  ExpectVector(shot.GetKey(0)->outTangent, 300.0f, 0.0f, 0.0f);
  for (float d : {0.0f, 75.0f, 150.0f, 299.0f}) ExpectVector(shot.HermitePositionAt(d), d, 0.0f, 0.0f);
}

TEST(ShotCurves, AnEndKeyBiasBendsItsTangentSideways) {
  SHOT shot;
  shot.AddKey(Key(0, 0, 0));
  shot.AddKey(Key(0, 0, -300));
  shot.SetKeyBias(0, 1.0f);
  shot.ComputeTangents();
  // Bias 1: wholly along the x axis of a node at the key looking at its
  // neighbour (down -z: the node's x axis is world x), as long as the chord.
  const VECTOR& t = shot.GetKey(0)->outTangent;
  EXPECT_NEAR(t.GetLength(), 300.0f, 1e-2f);
  EXPECT_NEAR(std::fabs(t.x), 300.0f, 1e-2f);
  EXPECT_NEAR(t.z, 0.0f, 1e-2f);
}

TEST(ShotCurves, CoincidentKeysGetZeroTangentsAndBorrowTheirLength) {
  {
    // Two keys at one place: the segment counts 1000 and the path stays on
    // the point.
    SHOT shot;
    shot.AddKey(Key(5, 6, 7));
    shot.AddKey(Key(5, 6, 7));
    shot.BuildCurves();
    EXPECT_EQ(shot.SegmentLength(1), 1000.0f);
    EXPECT_EQ(shot.PathLength(), 1000.0f);
    for (int k = 0; k < 2; ++k) {
      ExpectVector(shot.GetKey(k)->inTangent, 0, 0, 0);
      ExpectVector(shot.GetKey(k)->outTangent, 0, 0, 0);
    }
    for (float d : {0.0f, 300.0f, 999.0f, 1500.0f}) ExpectVector(shot.HermitePositionAt(d), 5, 6, 7);
  }
  {
    // Keys 0 and 1 coincide, key 2 lies 50 further: segment 1 borrows the
    // distance from key 1 to key 2.
    SHOT shot;
    shot.AddKey(Key(0, 0, 0));
    shot.AddKey(Key(0, 0, 0));
    shot.AddKey(Key(50, 0, 0));
    EXPECT_EQ(shot.SegmentLength(1), 50.0f);
    EXPECT_EQ(shot.SegmentLength(2), 50.0f);
    EXPECT_EQ(shot.DistanceToKey(2), 100.0f);
    shot.ComputeTangents();
    ExpectVector(shot.GetKey(0)->outTangent, 0, 0, 0);
    ExpectVector(shot.GetKey(1)->outTangent, 0, 0, 0);
  }
  {
    // A zero segment after a real one borrows the earlier length.
    SHOT shot;
    shot.AddKey(Key(0, 0, 0));
    shot.AddKey(Key(30, 0, 0));
    shot.AddKey(Key(30, 0, 0));
    EXPECT_EQ(shot.SegmentLength(2), 30.0f);
    EXPECT_EQ(shot.SegmentLength(0), 0.0f);
  }
}

TEST(ShotCurves, TheRoundedBuildPlacesItsCornersByStraightness) {
  struct CASE {
    float straightness;
    VECTOR entry;
    VECTOR exit;
  };
  // Keys (0,0,0), (100,0,0), (100,100,0): the corner at key 1.
  const CASE cases[] = {
      {1.0f, VECTOR(100, 0, 0), VECTOR(100, 0, 0)},
      {0.0f, VECTOR(0, 0, 0), VECTOR(100, 100, 0)},
      {0.8f, VECTOR(80, 0, 0), VECTOR(100, 20, 0)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.straightness);
    SHOT shot;
    shot.AddKey(Key(0, 0, 0, AboutY(0), 1.0f));
    shot.AddKey(Key(100, 0, 0, AboutY(40), 2.0f));
    shot.AddKey(Key(100, 100, 0, AboutY(80), 3.0f));
    shot.SetKeyStraightness(1, c.straightness);
    shot.BuildRoundedCurves();
    const auto& keys = shot.GetPositionCurve().keys;
    ASSERT_EQ(keys.size(), 4u);
    ExpectVector(keys[1].point, c.entry.x, c.entry.y, c.entry.z);
    ExpectVector(keys[2].point, c.exit.x, c.exit.y, c.exit.z);
    EXPECT_NEAR(keys[1].distance, 100.0f * c.straightness, 1e-3f);
    EXPECT_NEAR(keys[2].distance, 100.0f + 100.0f * (1.0f - c.straightness), 1e-3f);
    EXPECT_EQ(keys[3].distance, 200.0f);
    // The rotation and field of view keep their keys, at the keys' distances.
    ASSERT_EQ(shot.GetRotationCurve().keys.size(), 3u);
    EXPECT_EQ(shot.GetRotationCurve().keys[1].distance, 100.0f);
    EXPECT_EQ(shot.GetFovTrack().keys[1].time, 100.0f);
  }
}

TEST(ShotCurves, ThePositionSamplersHoldTheEndsOutsideThePath) {
  SHOT shot;
  shot.AddKey(Key(0, 0, 0));
  shot.AddKey(Key(100, 0, 0));
  shot.AddKey(Key(100, 100, 0));
  shot.BuildCurves();
  for (float d : {-50.0f, 0.0f}) {
    ExpectVector(shot.PositionAt(d), 0, 0, 0);
    ExpectVector(shot.HermitePositionAt(d), 0, 0, 0);
  }
  for (float d : {200.0f, 1e6f}) {
    ExpectVector(shot.PositionAt(d), 100, 100, 0);
    ExpectVector(shot.HermitePositionAt(d), 100, 100, 0);
  }
  ExpectVector(shot.PositionAt(150.0f), 100, 50, 0);
  // Inside: the shared Hermite point of the segment's keys and tangents.
  const SHOT_KEY& k1 = *shot.GetKey(1);
  const SHOT_KEY& k2 = *shot.GetKey(2);
  const VECTOR expected = SINT::EvaluateHermite(k1.position, k2.position, k1.outTangent, k2.inTangent, 0.25f);
  ExpectVector(shot.HermitePositionAt(125.0f), expected.x, expected.y, expected.z);
}

TEST(ShotCurves, OppositeQuaternionsOfOneOrientationStayConstant) {
  SHOT shot;
  const QUATERNION q = AboutY(70.0f);
  QUATERNION negated = q;
  negated.Scale(-1.0f);
  shot.AddKey(Key(0, 0, 0, q));
  shot.AddKey(Key(100, 0, 0, negated));
  shot.AddKey(Key(200, 0, 0, q));
  shot.BuildCurves();
  for (float d : {0.0f, 30.0f, 100.0f, 170.0f, 200.0f}) EXPECT_TRUE(SameRotation(shot.RotationAt(d), q)) << d;
}

TEST(ShotCurves, ARotationAcrossTheHemisphereIsNegatedBeforeTheTangents) {
  SHOT shot;
  QUATERNION far = AboutY(100.0f);
  far.Scale(-1.0f);  // dot with the identity below 0
  shot.AddKey(Key(0, 0, 0, AboutY(0.0f)));
  shot.AddKey(Key(100, 0, 0, far));
  shot.AddKey(Key(200, 0, 0, AboutY(200.0f)));
  shot.BuildCurves();
  const auto& keys = shot.GetRotationCurve().keys;
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_GE(keys[0].rotation.Dot(keys[1].rotation), 0.0f);
  EXPECT_GE(keys[1].rotation.Dot(keys[2].rotation), 0.0f);
  EXPECT_EQ(keys[1].rotation.w, -far.w);
  // Halfway along the first segment the short way round: 50 degrees.
  EXPECT_TRUE(SameRotation(shot.RotationAt(50.0f), AboutY(50.0f), 1e-3f));
}

TEST(ShotCurves, EvenRotationsAboutOneAxisTurnEvenly) {
  // Equal segments and equal steps about Y: the squad of the tangents is
  // the plain slerp of each segment.
  SHOT shot;
  shot.AddKey(Key(0, 0, 0, AboutY(0)));
  shot.AddKey(Key(100, 0, 0, AboutY(30)));
  shot.AddKey(Key(200, 0, 0, AboutY(60)));
  shot.AddKey(Key(300, 0, 0, AboutY(90)));
  shot.BuildCurves();
  for (float d : {0.0f, 25.0f, 100.0f, 140.0f, 250.0f, 300.0f})
    EXPECT_TRUE(SameRotation(shot.RotationAt(d), AboutY(0.3f * d), 1e-4f)) << d;
  // One key: its rotation.
  SHOT single;
  single.AddKey(Key(0, 0, 0, AboutY(12)));
  single.BuildCurves();
  EXPECT_TRUE(SameRotation(single.RotationAt(55.0f), AboutY(12)));
}

TEST(ShotCurves, SampledLengthsFollowTheHermitePath) {
  SHOT shot;
  shot.AddKey(Key(0, 0, 0));
  shot.AddKey(Key(100, 0, 0));
  shot.AddKey(Key(100, 100, 0));
  EXPECT_EQ(shot.SampledSegmentLength(0, 10), 0.0f);
  // Ten chords a segment: a little short of a fine sampling of the curve,
  // which bulges past the chords of its keys.
  const float sampled = shot.SampledPathLength();
  float fine = 0.0f;
  for (int32_t j = 0; j < 2000; ++j)
    fine += (shot.HermitePositionAt(0.1f * static_cast<float>(j + 1)) - shot.HermitePositionAt(0.1f * j)).GetLength();
  EXPECT_LE(sampled, fine + 1e-3f);
  EXPECT_GT(sampled, 0.99f * fine);
  EXPECT_GT(sampled, 200.0f);
  shot.SetHermite(false);
  EXPECT_EQ(shot.SampledPathLength(), 200.0f);
}

}  // namespace
}  // namespace VYN::TEST

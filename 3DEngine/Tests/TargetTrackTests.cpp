// Target tracks and the look-at node: goals reached at a bounded speed
// without overshoot, the reach hysteresis of a root channel, the share of a
// turn between a child and its parent, and the look-at's fades.
#include <gtest/gtest.h>

#include <cmath>

#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetTrack.h"

namespace VYN::TEST {
namespace {

using M3D::TARGET_ANIM_STRUCT;
using M3D::TARGET_TRACK;

constexpr float DEG = 3.14159265f / 180.0f;

// A look-at whose bones are at the origin and turn as their channels do:
// bone i + 1's world matrix is the rotation of channel i, which is also its
// offset (the turn the look-at applied), so the root frame stays still.
class BONE_LOOK_AT : public TARGET_ANIM_STRUCT {
 public:
  const MATRIX& GetBoneMatrix(int32_t bone) override {
    m_bone.SetIdentity();
    if (bone > 0 && bone <= GetTrackCount()) m_bone.SetRotation(GetTrack(bone - 1)->rotation);
    return m_bone;
  }
  const MATRIX& GetBoneOffsetMatrix(int32_t bone) override {
    m_offset.SetIdentity();
    if (bone > 0 && bone <= GetTrackCount()) m_offset.SetRotation(GetTrack(bone - 1)->rotation);
    return m_offset;
  }
  // Channel i drives bone i + 1 (bone 0 is the unmoving root frame).
  void AddChannel(int32_t parent, const VECTOR& limits, bool aims) {
    const int32_t i = GetTrackCount();
    SetChannelSlot(i, i);
    TARGET_TRACK* track = GetTrack(i);
    track->boneIndex = i + 1;
    track->parent = parent;
    track->SetLimits(limits);
    track->SetFollowChildren(!aims);
  }
  void Step(const VECTOR& target) {
    for (int32_t i = GetTrackCount() - 1; i >= 0; --i) {
      if (GetTrack(i)->aimsAtTarget == 0) GetTrack(i)->ResetPassedRotation();
    }
    for (int32_t i = GetTrackCount() - 1; i >= 0; --i) GetTrack(i)->Update(target, 1.0f, *this);
  }

 private:
  MATRIX m_bone;
  MATRIX m_offset;
};

VECTOR AtHeading(float degrees) { return VECTOR(std::sin(degrees * DEG), 0.0f, std::cos(degrees * DEG)) * 10.0f; }
VECTOR AtPitch(float degrees) { return VECTOR(0.0f, -std::sin(degrees * DEG), std::cos(degrees * DEG)) * 10.0f; }

TEST(TargetTrackTest, AnglesConvertBothWays) {
  for (auto [pitch, heading] : {std::pair{0.0f, 30.0f}, std::pair{20.0f, -45.0f}, std::pair{-10.0f, 0.0f}}) {
    const VECTOR back = TARGET_TRACK::QuaternionToPitchHeading(
        TARGET_TRACK::QuaternionFromAngles(pitch * DEG, heading * DEG, 0.0f));
    EXPECT_NEAR(back.x, pitch * DEG, 1e-4f) << pitch << " " << heading;
    EXPECT_NEAR(back.y, heading * DEG, 1e-4f) << pitch << " " << heading;
  }
}

TEST(TargetTrackTest, DefaultLimitsKeepTheChannelAtRest) {
  BONE_LOOK_AT look;
  look.AddChannel(-1, VECTOR(0.0f, 0.0f, 0.0f), true);
  for (int i = 0; i < 5; ++i) look.Step(AtHeading(40.0f));
  EXPECT_FLOAT_EQ(look.GetTrack(0)->angles.y, 0.0f);
  EXPECT_TRUE(look.GetTrack(0)->rotation.IsIdentity());
}

TEST(TargetTrackTest, TenDegreeGoalAtThreeDegreesAStepLandsWithoutOvershoot) {
  BONE_LOOK_AT look;
  look.AddChannel(-1, VECTOR(1.0f, 1.0f, 0.0f), true);
  look.Step(AtHeading(10.0f));
  // r = 10/180 < 0.1: the speed is scaled by 10/18.
  EXPECT_NEAR(look.GetTrack(0)->angles.y, 3.0f * DEG * 10.0f / 18.0f, 1e-4f);
  float previous = look.GetTrack(0)->angles.y;
  for (int i = 0; i < 200; ++i) {
    look.Step(AtHeading(10.0f));
    const float angle = look.GetTrack(0)->angles.y;
    EXPECT_LE(angle, 10.0f * DEG + 1e-5f) << i;
    EXPECT_GE(angle, previous - 1e-6f) << i;
    previous = angle;
  }
  EXPECT_NEAR(previous, 10.0f * DEG, 0.5f * DEG);
  // A target straight ahead gives no motion.
  BONE_LOOK_AT ahead;
  ahead.AddChannel(-1, VECTOR(1.0f, 1.0f, 0.0f), true);
  ahead.Step(VECTOR(0.0f, 0.0f, 10.0f));
  EXPECT_NEAR(ahead.GetTrack(0)->angles.y, 0.0f, 1e-6f);
}

TEST(TargetTrackTest, RootChannelGivesUpBeyondReachWithHysteresis) {
  BONE_LOOK_AT look;
  // A root channel driven by a child: its reach is tested on the target.
  look.AddChannel(-1, VECTOR(45.0f * DEG, 45.0f * DEG, 0.0f), false);
  look.AddChannel(0, VECTOR(20.0f * DEG, 20.0f * DEG, 0.0f), true);
  look.GetTrack(0)->angles.x = 20.0f * DEG;
  look.Step(AtPitch(70.0f));
  EXPECT_EQ(look.GetTrack(0)->limited, 1);
  // Beyond 58.5 degrees it stays limited once limited ...
  look.Step(AtPitch(60.0f));
  EXPECT_EQ(look.GetTrack(0)->limited, 1);
  // ... and follows again below it.
  look.Step(AtPitch(57.0f));
  EXPECT_EQ(look.GetTrack(0)->limited, 0);
  // Not limited before, 60 degrees is within 63.
  BONE_LOOK_AT fresh;
  fresh.AddChannel(-1, VECTOR(45.0f * DEG, 45.0f * DEG, 0.0f), false);
  fresh.Step(AtPitch(60.0f));
  EXPECT_EQ(fresh.GetTrack(0)->limited, 0);
}

TEST(TargetTrackTest, LimitsThatSumToZeroShareNothing) {
  BONE_LOOK_AT look;
  look.AddChannel(-1, VECTOR(0.0f, 0.0f, 0.0f), false);
  look.AddChannel(0, VECTOR(0.0f, 0.0f, 0.0f), true);
  look.Step(AtHeading(30.0f));
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(std::isnan(look.GetTrack(i)->rotation.w)) << i;
    EXPECT_FALSE(std::isnan(look.GetTrack(i)->angles.y)) << i;
  }
}

TEST(TargetTrackTest, LookAtFadesReverseFromTheirWeightAndStopAtOnceWithoutSmooth) {
  BONE_LOOK_AT look;
  look.AddChannel(-1, VECTOR(1.0f, 1.0f, 0.0f), true);
  look.SetState(true, false);
  EXPECT_EQ(look.GetLookAtState(), 1);
  EXPECT_FALSE(look.IsBlending());
  look.GetTrack(0)->angles.y = 0.3f;
  look.SetState(false, false);
  EXPECT_EQ(look.GetLookAtState(), 0);
  EXPECT_FLOAT_EQ(look.GetTrack(0)->angles.y, 0.0f);

  look.SetState(true, true);
  float dt = 9.0f;
  look.GetBlendTimer().Update(&dt);  // 30 % in
  look.SetState(false, true);        // fading out from 70 % elapsed
  EXPECT_FLOAT_EQ(look.GetBlendTimer().GetElapsed(), 21.0f);
  look.SetState(true, true);  // and back in from 30 %
  EXPECT_FLOAT_EQ(look.GetBlendTimer().GetElapsed(), 9.0f);
  EXPECT_TRUE(look.IsBlending());
}

}  // namespace
}  // namespace VYN::TEST

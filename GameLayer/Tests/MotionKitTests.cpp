// Motion kits: turning speeds (4.9, 47.5 and 90 degrees; 10.5 degrees a
// frame at dt = 1; 60 degrees a second on stairs), candidate selection with
// sectors across +-180, every open window collected, phase 0 and unscaled
// blend lengths for degenerate windows, orient limits, the stand-attitude
// variant as the only candidate, idle delays from the engine's rand, the
// script methods, and a character walked from STAND through START_WALK,
// WALK and STOP_WALK back to STAND on a "MOT_KIT" fixture with real
// animations, idling into a variation at 5,000 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/MotionKitFixture.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::HUMAN_MOTION_KIT;
using KIT = SINT::HUMAN_MOTION_KIT;

// Fixture for kits built from small hand-written data. m_held owns the references behind the raw
// pointers that Kit and the tests use, so those pointers stay good until TearDown.
class MotionKitTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    // A set seed makes random draws in the kit the same on each run.
    VYN::srand(7);
  }
  // References go first, then the behavior manager, then the handles from user to used: kit, kit
  // data, run-time animation, databank animation. The base fixture is torn down last.
  void TearDown() override {
    m_held.clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DropClassHandles(HUMAN_MOTION_KIT::GetClassDescriptor());
    DropClassHandles(SINT::MOTION_KIT_DATA::GetClassDescriptor());
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DropClassHandles(M3D::HIPS_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  COM_INSTANCE Hold(int32_t classId) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    return m_held.back();
  }
  // Kit data read from the fixture chunk (TestKit MotionKitFixture.h).
  COM_INSTANCE Data(const std::vector<KIT_ANIM_ENTRY>& specs) {
    // The fixture function gets m_held as well, so that objects made along the way are kept for
    // the length of the test.
    const COM_INSTANCE reference = KitFixtureData(specs, m_held);
    EXPECT_FALSE(reference.IsNull());
    return reference;
  }
  // Builds a kit through the link interface: the entity is set before the data arrives. The entity
  // may be left null for tests that use just the selection, the turn speeds or the idle delay.
  KIT* Kit(const COM_INSTANCE& data, const COM_INSTANCE& entity = COM_INSTANCE()) {
    const COM_INSTANCE reference = SINT::MOTION_ENTITY_LINK::Instance().CreateHumanMotionKit();
    m_held.push_back(reference);
    SINT::MOTION_ENTITY_LINK::Instance().SetEntity(reference, entity);
    SINT::MOTION_ENTITY_LINK::Instance().OnDataChanged(reference, data);
    return KIT::From(reference);
  }
  COM_INSTANCE Walker() {
    const COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
    m_held.push_back(entity);
    // The entity needs its node before a kit can turn it or run an animation on it.
    SINT::SCRIPT_ENTITY_ABC::From(entity)->CreateNode();
    return entity;
  }
  // Reads the angle about the y axis in degrees and holds for rotations about that axis alone. A
  // quarter turn has y and w both near 0.7071, so atan2 gives 45 degrees and doubling gives 90.
  static float Heading(SINT::SCRIPT_ENTITY_ABC* entity) {
    const QUATERNION q = entity->GetGlobalRotation();
    return 2.0f * std::atan2(q.y, q.w) * 57.29578f;
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(MotionKitTest, TurningSpeedsFollowTheErrorAndOneFrameAtNinetyTurnsTenAndAHalf) {
  KIT* kit = Kit(Data({{KIT::STAND, 0.0f, 0.0f, 30, true, {}}}));
  ASSERT_NE(kit, nullptr);
  const struct {
    float error, speed;
  } speeds[] = {{4.9f, 180.0f}, {-4.9f, 180.0f}, {5.0f, 180.0f}, {47.5f, 247.5f}, {-47.5f, 247.5f},
                {90.0f, 315.0f}, {135.0f, 315.0f}};
  for (const auto& s : speeds) EXPECT_FLOAT_EQ(kit->GetTurnSpeed(s.error), s.speed) << s.error;

  const COM_INSTANCE entity = Walker();
  KIT* turning = Kit(Data({{KIT::STAND, 0.0f, 0.0f, 30, true, {}}}), entity);
  SINT::SCRIPT_ENTITY_ABC* walker = SINT::SCRIPT_ENTITY_ABC::From(entity);
  const struct {
    float x, dt, turned;
  } frames[] = {{90.0f, 1.0f, 10.5f}, {-90.0f, 1.0f, -10.5f}, {4.0f, 1.0f, 4.0f}, {47.5f, 3.0f, 24.75f}};
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << "x " << f.x << " dt " << f.dt);
    // Each case starts from heading 0, so the heading read afterwards is the amount turned.
    walker->SetGlobalRotation(QUATERNION());
    turning->UpdateTurnBy(f.x, true, true, f.dt);
    EXPECT_NEAR(Heading(walker), f.turned, 1e-3f);
  }
  // The speed scale multiplies the speed; turn off leaves the rotation.
  turning->SetSpeedScale(2.0f);
  walker->SetGlobalRotation(QUATERNION());
  turning->UpdateTurnBy(90.0f, true, true, 1.0f);
  EXPECT_NEAR(Heading(walker), 21.0f, 1e-3f);
  turning->UpdateTurnBy(90.0f, false, true, 1.0f);
  EXPECT_NEAR(Heading(walker), 21.0f, 1e-3f);
}

TEST_F(MotionKitTest, SelectionWrapsOnceAndCollectsEveryOpenWindow) {
  std::vector<std::vector<float>> twelve;
  // Twelve windows open over the whole phase, told apart by their blend lengths.
  for (int32_t i = 0; i < 12; ++i) twelve.push_back({0.0f, 1.0f, 0.0f, 1.0f, float(i)});
  const COM_INSTANCE data = Data({
      {KIT::STAND, 0.0f, 0.0f, 30, true, {{1, twelve}, {2, {{0.5f, 0.5f, 0.2f, 0.8f, 10.0f}}}}},
      {KIT::START_WALK, 170.0f, 30.0f, 30, false, {}},
      {KIT::START_WALK, -20.0f, 40.0f, 30, false, {}},
      {KIT::ORIENT, -90.0f, 45.0f, 30, false, {}},
      {KIT::ORIENT, 30.0f, 60.0f, 30, false, {}},
  });
  KIT* kit = Kit(data);
  // The sector 170 + 30 passes 180, so -170 has to be compared as 190 to be found inside it.
  EXPECT_EQ(kit->SelectAnimations(KIT::START_WALK, -170.0f), 1) << "[170, 200] holds -170";
  EXPECT_EQ(kit->GetCandidates()[0], 1);
  EXPECT_EQ(kit->SelectAnimations(KIT::START_WALK, 190.0f), 1) << "190 wraps to -170";
  // Record 2 covers -20 to 20, and record 1 does not reach 0, so there is a single candidate.
  EXPECT_EQ(kit->SelectAnimations(KIT::START_WALK, 0.0f), 1);
  EXPECT_EQ(kit->GetCandidates()[0], 2);
  EXPECT_EQ(kit->SelectAnimations(KIT::START_WALK, 90.0f), 0);
  // Cleared so that the warning counted below comes from the 530 call. 530 - 360 = 170, the very
  // edge of the first sector, which still counts as inside.
  m_failures.Clear();
  EXPECT_EQ(kit->SelectAnimations(KIT::START_WALK, 530.0f), 1) << "wrapped once: 170";
  EXPECT_EQ(m_failures.Warnings(), 1);

  // Every open window is collected, not ten of them.
  kit->SelectAnimations(KIT::START_WALK, 180.0f);
  EXPECT_EQ(kit->CollectBlendWindows(0), 12);
  float negative = 0.0f;
  float positive = 0.0f;
  // The limits are the sector edges nearest to straight ahead: -90 + 45 = -45 on the negative side
  // and 30 on the positive one.
  kit->GetOrientLimits(negative, positive);
  EXPECT_EQ(negative, -45.0f);
  EXPECT_EQ(positive, 30.0f);
}

TEST_F(MotionKitTest, DegenerateWindowsGivePhaseZeroAndUnscaledBlends) {
  const COM_INSTANCE entity = Walker();
  const COM_INSTANCE data = Data({
      {KIT::STAND, 0.0f, 0.0f, 30, true, {{1, {{0.0f, 0.0f, 0.25f, 0.75f, 12.0f}}}}},
      {KIT::START_WALK, 0.0f, 0.0f, 40, false, {}},
  });
  SINT::MOTION_KIT_DATA::From(data)->GetRecord(0)->GetAnim()->SetSpeed(0.0f);
  KIT* kit = Kit(data, entity);
  // The kit has to be standing, with its blend infos updated, before windows can be collected:
  // this order makes STAND the current animation at index 0.
  kit->ResetToStand();
  kit->UpdateBlendInfos();
  ASSERT_EQ(kit->GetCurrentIndex(), 0);
  kit->SelectAnimations(KIT::START_WALK, 0.0f);
  ASSERT_EQ(kit->CollectBlendWindows(0), 1);
  const float change = kit->StartBlend(0);
  // A phase computed as 0 / 0 would carry NaN into the result and into the start time.
  EXPECT_FALSE(std::isnan(change));
  SINT::SCRIPT_ENTITY_ABC* walker = SINT::SCRIPT_ENTITY_ABC::From(entity);
  const M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&walker->GetAnimNode());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetTime().GetStart(), 10.0f) << "phase 0 of the window: the target's 0.25 of 40 frames";
  EXPECT_EQ(run->GetTime().GetDuration(), 12.0f) << "a source speed of 0 leaves the blend length as it is";
  // The handle's own settings are given back.
  EXPECT_EQ(SINT::MOTION_KIT_DATA::From(data)->GetRecord(1)->GetAnim()->GetStartFrame(), 0.0f);
}

TEST_F(MotionKitTest, AStandAttitudeVariantIsItsTransitionsOnlyCandidate) {
  const COM_INSTANCE entity = Walker();
  const COM_INSTANCE data = Data({
      {KIT::STAND, 0.0f, 0.0f, 30, true,
       {{1, {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f}}}, {2, {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f}}},
        {3, {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f}}}}},
      {KIT::WALK, -180.0f, 360.0f, 30, true, {}},
      {KIT::STAND_ATTITUDE, 0.0f, 0.0f, 30, false, {}},
      {KIT::STAND_ATTITUDE, 0.0f, 0.0f, 30, false, {}},
  });
  KIT* kit = Kit(data, entity);
  EXPECT_EQ(kit->GetStandAttitudeCount(), 2);
  m_failures.Clear();
  EXPECT_FALSE(kit->SetStandAttitudeVariant(-2));
  EXPECT_EQ(m_failures.Warnings(), 1);
  // Variants count from 0 among the STAND_ATTITUDE records. These are records 2 and 3, so variant
  // 1 is record 3.
  EXPECT_TRUE(kit->SetStandAttitudeVariant(1));
  kit->ResetToStand();
  kit->UpdateBlendInfos();
  // A stale selection (a walk) is not blended into: the variant alone is.
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    kit->SelectAnimations(KIT::WALK, 0.0f);
    ASSERT_TRUE(kit->TryTransition(0, KIT::STAND_ATTITUDE, 0.0f));
    EXPECT_EQ(kit->GetChosenIndex(), 3);
  }
  // The setter accepts 2 although there are just variants 0 and 1. The transition is what fails,
  // having no record to blend into.
  EXPECT_TRUE(kit->SetStandAttitudeVariant(2));
  EXPECT_FALSE(kit->TryTransition(0, KIT::STAND_ATTITUDE, 0.0f)) << "no third variation";
}

TEST_F(MotionKitTest, IdleDelaysAreDrawnWithTheEnginesRandAndScriptMethodsReachTheKit) {
  KIT* kit = Kit(Data({{KIT::STAND, 0.0f, 0.0f, 30, true, {}}}));
  EXPECT_EQ(kit->GetIdleDelay(), 5000) << "minimum and maximum both 5000";
  kit->SetIdleDelayRange(1000, 2000);
  VYN::srand(1);
  // Same formula as the kit, with the span 2000 - 1000 = 1000: delays go from 1000 to 1990 in
  // steps of 10.
  const int32_t expected = int32_t(1000.0f * float(VYN::rand() % 100) / 100.0f + 1000.0f);
  // Seeded again so that DrawIdleDelay gets the same number as the line above.
  VYN::srand(1);
  kit->DrawIdleDelay();
  EXPECT_EQ(kit->GetIdleDelay(), expected);

  COM_INSTANCE self(kit);
  const float speed = 200.0f;
  // Script calls pass the result address third and the arguments fourth, and a method without one
  // of them gets null there. The cast is needed because the argument pointer is not const.
  kit->GetDescriptor()->CallMethod(KIT::METHOD_SET_MIN_TURN_SPEED, &self, nullptr, const_cast<float*>(&speed));
  EXPECT_EQ(kit->GetMinTurnSpeed(), 200.0f);
  // Starts at -1 so that a count of 0 proves the method wrote its result.
  int32_t count = -1;
  kit->GetDescriptor()->CallMethod(KIT::METHOD_GET_STAND_ATTITUDE_COUNT, &self, &count, nullptr);
  EXPECT_EQ(count, 0);
  const float scale = 0.5f;
  // A method id of the base class, called through the descriptor of the derived kit.
  kit->GetDescriptor()->CallMethod(SINT::MOTION_KIT::METHOD_SET_SPEED_SCALE, &self, nullptr,
                                   const_cast<float*>(&scale));
  EXPECT_EQ(kit->GetSpeedScale(), 0.5f);
  EXPECT_TRUE(SINT::MOTION_ENTITY_LINK::Instance().IsHumanMotionKit(self));
  // This kit has neither an entity nor a WALK record, and the request reports false.
  EXPECT_FALSE(kit->RequestAttitude(VYN_STRING("WALK"), 0.0f, false, false));
}

TEST_F(MotionKitTest, ACharacterWalksStopsIdlesAndTurnsOnStairs) {
  // Every frame is one thirtieth of a second.
  FAKE_TIME* time = FAKE_TIME::Install(0.0f);
  time->GetMainClock().SetFixedStep(true);
  float now = 0.0f;
  const COM_INSTANCE entity = Walker();
  KIT* kit = Kit(Data(WalkingKit()), entity);
  SINT::SCRIPT_ENTITY_ABC* walker = SINT::SCRIPT_ENTITY_ABC::From(entity);
  std::vector<int32_t> attitudes;
  // One frame: the clock first, then the node hierarchy that runs the animations, then a look at
  // the attitude. An attitude is noted when it differs from the last one, so the list shows the
  // order of changes and not their length.
  auto frame = [&] {
    now += 1000.0f / 30.0f;
    time->UpdateAt(now);
    walker->GetNode()->UpdateHierarchy(1.0f);
    const int32_t attitude = kit->GetCurrentAttitude();
    if (attitudes.empty() || attitudes.back() != attitude) attitudes.push_back(attitude);
  };
  ASSERT_FLOAT_EQ(SINT::MOTION_KIT::GetFrameStep(), 0.0f);
  kit->ResetToStand();
  frame();
  for (int32_t i = 0; i < 45; ++i) {
    // The request is repeated before each frame, as a game loop would. 45 frames are 1.5 seconds,
    // enough to pass through START_WALK into WALK.
    kit->Walk(0.0f);
    frame();
  }
  for (int32_t i = 0; i < 30; ++i) {
    kit->StopMoving(0.0f);
    frame();
  }
  EXPECT_EQ(attitudes, (std::vector<int32_t>{KIT::STAND, KIT::START_WALK, KIT::WALK, KIT::STOP_WALK, KIT::STAND}));
  EXPECT_EQ(kit->GetRequestedAttitude(), KIT::STAND);

  // Standing: 33 ms a stop request (the sum truncated), a variation once
  // the idle time reaches the 5,000 ms delay, then STAND again.
  attitudes.clear();
  int32_t calls = 0;
  // The call limit ends the loop if the idle time ever stops growing; the checks after it would
  // then fail instead of the test hanging.
  while (kit->GetIdleTime() < 5000 && calls < 1000) {
    const int32_t before = kit->GetIdleTime();
    kit->StopMoving(0.0f);
    // A step is 33.33 ms and the sum is cut to an integer, so each call adds 33 and the fraction
    // is lost.
    ASSERT_EQ(kit->GetIdleTime(), before + 33);
    ++calls;
    frame();
  }
  EXPECT_GE(kit->GetIdleTime(), 5000);
  // The loop's last call began below 5000 and added 33, so the result cannot reach 5033.
  EXPECT_LT(kit->GetIdleTime(), 5033);
  EXPECT_EQ(attitudes, (std::vector<int32_t>{KIT::STAND}));
  // This request finds the delay reached: it starts the variation and sets the idle time back to
  // 0.
  kit->StopMoving(0.0f);
  EXPECT_EQ(kit->GetIdleTime(), 0);
  EXPECT_EQ(kit->GetRequestedAttitude(), KIT::STAND) << "the variation, then STAND chained";
  for (int32_t i = 0; i < 40; ++i) frame();
  EXPECT_EQ(attitudes, (std::vector<int32_t>{KIT::STAND, KIT::STAND_ATTITUDE, KIT::STAND}));

  // On stairs the turn is 60 degrees a second whatever the error, times the
  // speed scale: 2 degrees a frame, 3 at a scale of 1.5.
  EXPECT_TRUE(kit->WalkUpstairs(0.0f) || kit->GetRequestedAttitude() == KIT::WALK_UPSTAIRS);
  frame();
  ASSERT_EQ(kit->GetCurrentAttitude(), KIT::WALK_UPSTAIRS);
  const struct {
    float x, scale, turned;
  } turns[] = {{90.0f, 1.0f, 2.0f}, {4.0f, 1.0f, 2.0f}, {-90.0f, 1.5f, -3.0f}};
  for (const auto& t : turns) {
    SCOPED_TRACE(testing::Message() << "x " << t.x << " scale " << t.scale);
    kit->SetSpeedScale(t.scale);
    walker->SetGlobalRotation(QUATERNION());
    kit->UpdateTurnBy(t.x, true, true, 1.0f);
    EXPECT_NEAR(Heading(walker), t.turned, 1e-3f);
  }
}

}  // namespace
}  // namespace VYN::TEST

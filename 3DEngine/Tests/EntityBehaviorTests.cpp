// Entity behaviours on blend-shape controllers: blinks that meet their peak
// and their end whatever the frame lengths, periodic blinks on the engine's
// rand, interpolations, animations with start, end, repeats and fades; the
// behaviour factory locating the blend shape on a node or a child, and
// ending behaviours safely, also after their controller went.
#include <cmath>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::TEST {
namespace {

using M3D::BLEND_SHAPE_ANIMATION;
using M3D::BLEND_SHAPE_BLINK;
using M3D::BLEND_SHAPE_CONTROLLER;
using M3D::BLEND_SHAPE_INTERPOLATION;
using M3D::BLEND_SHAPE_PC;
using M3D::BLEND_SHAPE_PERIODIC_BLINK;
using M3D::ENTITY_BEHAVIOR_ABC;
using M3D::ENTITY_BEHAVIOR_FACTORY;
using M3D::ENTITY_CONTROLLER_FACTORY;

// A controller with two targets carries one blink on target 1, and the checks go by the blink's
// own clock rather than by a frame number. That lets one loop judge even and uneven frames alike:
// rising before 5, 0.8 at 5, falling after it.
TEST(BlendShapeBlinkTest, PeaksAtHalfAndEndsAtTheDurationWhateverTheFrames) {
  struct CASE {
    const char* what;
    std::vector<float> frames;  // the first ones sum to 5, all of them to 10
  };
  // Each frame length is a multiple of 0.25, so the float sums are exact: 1.5 + 0.25 + 2 + 1.25
  // gives exactly 5. A length such as 0.1 could miss the exact comparison with 5 below, and the
  // peak would go unchecked.
  const CASE cases[] = {
      {"even", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"uneven", {1.5f, 0.25f, 2.0f, 1.25f, 0.5f, 3.0f, 1.5f}},
      {"one long frame each half", {5, 5}},
      {"a frame of no time at the peak", {2.5f, 2.5f, 0.0f, 5.0f}},
  };
  for (const CASE& c : cases) {
    BLEND_SHAPE_CONTROLLER controller(2);
    // Adding the blink hands it to the controller, which deletes the behaviours still listed when
    // it goes. The raw pointer is therefore not deleted here and is valid only while the
    // controller of this case lives.
    auto* blink = new BLEND_SHAPE_BLINK(1, 0.8f, 10.0f);
    controller.AddBehaviour(blink);
    float previous = 0.0f;
    for (float dt : c.frames) {
      controller.Update(dt);
      const float t = blink->GetTime();
      const float w = controller.GetWeight(1);
      ASSERT_FALSE(std::isnan(w)) << c.what << " t " << t;
      if (t == 5.0f) {
        EXPECT_FLOAT_EQ(w, 0.8f) << c.what;
      } else if (t < 5.0f) {
        EXPECT_GE(w, previous) << c.what << " rises, t " << t;
      } else {
        EXPECT_LE(w, previous) << c.what << " falls, t " << t;
      }
      EXPECT_FLOAT_EQ(controller.GetWeight(0), 0.0f) << c.what;
      previous = w;
    }
    EXPECT_NEAR(controller.GetWeight(1), 0.0f, 1e-6f) << c.what << ": 0 at the duration";
    controller.Update(3.0f);
    EXPECT_EQ(controller.GetWeight(1), 0.0f) << c.what << ": stays 0";
    EXPECT_FALSE(blink->IsFinished()) << c.what << ": a blink never finishes on its own";
  }
}

TEST(BlendShapePeriodicBlinkTest, BlinksAreCentredOnScheduledTimes) {
  // Half duration 1: each blink rises over [n - 1, n] and falls over
  // [n, n + 1]; the first is centred on 0.
  BLEND_SHAPE_CONTROLLER controller(1);
  auto* blink = new BLEND_SHAPE_PERIODIC_BLINK(0, 1.0f, 2.0f, 10.0f, 0.0f);
  controller.AddBehaviour(blink);
  std::vector<float> peaks;
  // 80 frames of 0.5 bring the clock to 40, so the peak at 40 falls on the very last frame. The
  // blink centred on 0 adds no entry, because the first sample is taken at 0.5, when it is already
  // falling.
  for (int32_t frame = 1; frame <= 80; ++frame) {
    controller.Update(0.5f);
    const float t = blink->GetTime();
    const float w = controller.GetWeight(0);
    if (w > 0.99f) peaks.push_back(t);
    // This is the distance to the nearest multiple of 10: at 13.5 it is 3.5, at 9.5 it is 0.5.
    // Beyond the half duration of 1 the weight must be exactly 0; a distance of exactly 1 is left
    // out.
    const float fromBlink = std::fabs(t - std::round(t / 10.0f) * 10.0f);
    if (fromBlink > 1.0f) {
      EXPECT_EQ(w, 0.0f) << "t " << t;
    }
  }
  EXPECT_EQ(peaks, (std::vector<float>{10, 20, 30, 40})) << "random interval 0: every minimum interval";

  // With a random interval the next time comes from the engine's rand.
  VYN::srand(7);
  const float r1 = float(VYN::rand()) / 32767.0f;
  const float r2 = float(VYN::rand()) / 32767.0f;
  // Seeding again with the same number makes the behaviour draw r1 and r2 in its turn. It must
  // come before the behaviour is built and stepped, and nothing else may draw in between.
  VYN::srand(7);
  BLEND_SHAPE_CONTROLLER other(1);
  auto* random = new BLEND_SHAPE_PERIODIC_BLINK(0, 1.0f, 2.0f, 10.0f, 4.0f);
  other.AddBehaviour(random);
  std::vector<float> schedule;
  for (int32_t frame = 0; frame < 60; ++frame) {
    other.Update(0.5f);
    // A time is stored only when it differs from the last one stored, so 60 frames shrink to the
    // list of scheduled times. Entry 0 is the time in force after the first update.
    if (schedule.empty() || schedule.back() != random->GetNextBlinkTime()) schedule.push_back(random->GetNextBlinkTime());
  }
  ASSERT_GE(schedule.size(), 3u);
  EXPECT_FLOAT_EQ(schedule[1], 10.0f + 4.0f * r1);
  // The interval is added to the previous scheduled time, not to the clock at which the draw was
  // made, so a late frame does not delay the schedule.
  EXPECT_FLOAT_EQ(schedule[2], schedule[1] + 10.0f + 4.0f * r2);
}

TEST(BlendShapeInterpolationTest, ReachesItsValueByTheEndTime) {
  BLEND_SHAPE_CONTROLLER controller(1);
  auto* interpolation = new BLEND_SHAPE_INTERPOLATION(0, 1.0f, 4.0f);
  controller.AddBehaviour(interpolation);
  for (float expected : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
    controller.Update(1.0f);
    EXPECT_FLOAT_EQ(controller.GetWeight(0), expected);
  }
  // A time step of 0 right at the end moves nothing and yields no NaN.
  BLEND_SHAPE_INTERPOLATION still(0, 2.0f, 0.0f);
  still.Step(0.0f);
  EXPECT_EQ(still.GetValue(), 2.0f);
}

// ---- the factory, on nodes ----

class BehaviorFactoryTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    KCOM::SetClassIdTableEntry(Entities()[M3D::SKELETON::CLASS_ID].get());
    BLEND_SHAPE_PC::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    // The held references and then the handles of the class are dropped while releases are
    // disabled. The flag must be set back afterwards, or releases would stay disabled for the base
    // TearDown.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(BLEND_SHAPE_PC::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    KCOM::SetClassIdTableEntry(M3D::SKELETON::GetClassDescriptor());
    AnimationTest::TearDown();
  }
  ENTITY_BEHAVIOR_FACTORY& Factory() { return *ENTITY_BEHAVIOR_FACTORY::GetInstance(); }
  // A node carrying a blend shape of that many targets.
  NODE* BlendShapeNode(int32_t targets, int32_t key = 0) {
    NODE* node = NewNode(2039);
    FakeOf(node)->targetCount = targets;
    FakeOf(node)->blendShapeKey = key;
    return node;
  }
  // A loaded blend-shape animation of rows of weights.
  COM_INSTANCE Table(const std::vector<std::vector<float>>& rows) {
    COM_INSTANCE reference = New(BLEND_SHAPE_PC::GetClassDescriptor());
    std::vector<float> values;
    // The rows are laid end to end, and the last argument of SetWeights tells where to cut them:
    // five rows of two weights become ten values with a width of 2. There must be at least one
    // row, and all rows need the length of the first.
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    auto* table = dynamic_cast<BLEND_SHAPE_PC*>(reference.GetCommunicatorConst());
    table->SetWeights(values.data(), int32_t(values.size()), int32_t(rows.front().size()));
    table->SetFrameRate(30.0f);
    return reference;
  }
  static BLEND_SHAPE_CONTROLLER* ControllerOf(NODE* node, int32_t key = 0) {
    return ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(node, key);
  }
};

TEST_F(BehaviorFactoryTest, TheBlendShapeIsFoundOnTheNodeOrAChild) {
  struct CASE {
    const char* what;
    int32_t key;
    int32_t holder;  // 0 the node, 1 or 2 a child, -1 nobody
  };
  const CASE cases[] = {
      {"the node's own blend shape, whatever the key", 5, 0},
      {"the skeleton child's skin shape with the key", 7, 2},
      {"no skin shape with that key: the first blend-shape child", 9, 1},
  };
  for (const CASE& c : cases) {
    for (bool nodeHasShape : {true, false}) {
      if (nodeHasShape != (c.holder == 0)) continue;
      NODE* node = nodeHasShape ? BlendShapeNode(3) : NewNode(2009);
      NODE* mesh = NewNode(2009);
      NODE* shapeChild = BlendShapeNode(4);
      NODE* skeleton = NewSkeletonNode();
      skeleton->SetEntityReference(NewEntity(2013));
      FAKE_ENTITY* skin = Fake(NewEntity(2039));
      skin->blendShapeKey = 7;
      skin->targetCount = 6;
      FakeOf(skeleton)->skinShapes = {skin};
      node->AttachChild(Ref(mesh), false);
      // The child expected to win is attached ahead of the other candidate, with the plain mesh
      // before both, so the search also has to step over a child without a blend shape.
      if (c.key == 7) {
        node->AttachChild(Ref(skeleton), false);
        node->AttachChild(Ref(shapeChild), false);
      } else {
        node->AttachChild(Ref(shapeChild), false);
        node->AttachChild(Ref(skeleton), false);
      }
      NODE* holder = c.holder == 0 ? node : c.key == 7 ? skeleton : shapeChild;
      // The request goes to the parent node in each case, even when a child holds the shape. The
      // target counts 3, 6 and 4 all differ, so the controller's count shows which entity it was
      // made from.
      Factory().SetBlendShapeWeight(Ref(node), 1, 0.5f, 0.0f, c.key);
      BLEND_SHAPE_CONTROLLER* controller = ControllerOf(holder, c.key);
      ASSERT_NE(controller, nullptr) << c.what;
      EXPECT_EQ(controller->GetTargetCount(), c.holder == 0 ? 3 : c.key == 7 ? 6 : 4) << c.what;
      for (NODE* other : {node, mesh, shapeChild, static_cast<NODE*>(skeleton)})
        if (other != holder) {
          EXPECT_EQ(ControllerOf(other, c.key), nullptr) << c.what;
        }
      holder->UpdateEntityController(1.0f);
      EXPECT_FLOAT_EQ(Factory().GetBlendShapeWeight(Ref(node), 1, c.key), 0.5f) << c.what;
      EXPECT_EQ(Factory().GetBlendShapeWeight(Ref(node), 99, c.key), 0.0f) << c.what;
      EXPECT_EQ(Factory().GetBlendShapeWeight(Ref(node), -1, c.key), 0.0f) << c.what;
    }
  }
  // Nothing below: every operation does nothing.
  NODE* bare = NewNode(2009);
  NODE* grandChildHolder = NewNode(2009);
  bare->AttachChild(Ref(grandChildHolder), false);
  grandChildHolder->AttachChild(Ref(BlendShapeNode(2)), false);
  EXPECT_EQ(Factory().StartBlendShapeBehavior(Ref(bare), Table({{1.0f}}), false, 0, 1, 0, 0, 1, 0), nullptr);
  Factory().SetBlendShapeBlink(Ref(bare), 0, 1.0f, 2.0f, 0);
  Factory().SetBlendShapePeriodicBlink(Ref(bare), 0, 1.0f, 2.0f, 5.0f, 1.0f, 0);
  Factory().SetBlendShapeWeight(Ref(bare), 0, 1.0f, 2.0f, 0);
  EXPECT_EQ(Factory().GetBlendShapeWeight(Ref(bare), 0, 0), 0.0f);
  EXPECT_FALSE(bare->HasEntityController());
  EXPECT_FALSE(grandChildHolder->HasEntityController()) << "only the node's own children are searched";
  EXPECT_EQ(Factory().GetBlendShapeWeight(COM_INSTANCE(), 0, 0), 0.0f);
}

TEST_F(BehaviorFactoryTest, RetriggeringUpdatesTheBehaviourOfTheTarget) {
  NODE* node = BlendShapeNode(2);
  const COM_INSTANCE ref = Ref(node);
  Factory().SetBlendShapeBlink(ref, 0, 1.0f, 10.0f, 0);
  Factory().SetBlendShapeBlink(ref, 1, 1.0f, 10.0f, 0);
  BLEND_SHAPE_CONTROLLER* controller = ControllerOf(node);
  ASSERT_NE(controller, nullptr);
  std::vector<float> first;
  for (int32_t i = 0; i < 10; ++i) {
    node->UpdateEntityController(1.0f);
    first.push_back(controller->GetWeight(0));
  }
  // The same curve again, from the start.
  Factory().SetBlendShapeBlink(ref, 0, 1.0f, 10.0f, 0);
  for (int32_t i = 0; i < 10; ++i) {
    node->UpdateEntityController(1.0f);
    EXPECT_FLOAT_EQ(controller->GetWeight(0), first[size_t(i)]) << i;
  }
  EXPECT_EQ(controller->GetBehaviourCount(), 2) << "one blink per target";

  // An interpolation moves on from its current value.
  Factory().SetBlendShapeWeight(ref, 1, 1.0f, 0.0f, 0);
  // The blink on target 1 is still listed but long past its duration, so it adds 0 and the weight
  // comes from the new interpolation alone.
  node->UpdateEntityController(1.0f);
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 1.0f) << "duration 0: set at the next update";
  // The same interpolation gets a new goal and duration and starts from the 1 it has reached:
  // after one of two time units it is at 0.5, after two at 0.
  Factory().SetBlendShapeWeight(ref, 1, 0.0f, 2.0f, 0);
  node->UpdateEntityController(1.0f);
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 0.5f);
  node->UpdateEntityController(1.0f);
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 0.0f);
  EXPECT_EQ(controller->GetBehaviourCount(), 3);

  Factory().SetBlendShapePeriodicBlink(ref, 0, 1.0f, 2.0f, 4.0f, 0.0f, 0);
  Factory().SetBlendShapePeriodicBlink(ref, 0, 0.5f, 2.0f, 4.0f, 0.0f, 0);
  EXPECT_EQ(controller->GetBehaviourCount(), 4);
  auto* periodic = dynamic_cast<BLEND_SHAPE_PERIODIC_BLINK*>(controller->FindPeriodicBlink(0));
  ASSERT_NE(periodic, nullptr);
  // The behaviour is stepped directly, past the node and its controller. The minimum interval is 4
  // with no random part, so the fourth step of 1 lands on a peak.
  for (int32_t i = 0; i < 4; ++i) periodic->Step(1.0f);
  EXPECT_FLOAT_EQ(periodic->GetValue(), 0.5f) << "the second call's peak";
}

TEST_F(BehaviorFactoryTest, AnimationsPlayTheirRepeatsAndFadeInOnlyOnTheFirst) {
  struct CASE {
    const char* what;
    int32_t repeat;
    bool fade;
    float fadeDuration;
    int32_t finishesAfter;  // updates; 0: never (within 100)
  };
  // Four frames of weight 0.5: each play samples t = 1, 2, 3 and restarts
  // or finishes at t = 4.
  const CASE cases[] = {
      {"repeat 0 loops for ever", 0, true, 3.0f, 0},
      {"repeat 1 plays once", 1, true, 3.0f, 4},
      {"repeat 3 plays three times", 3, true, 3.0f, 12},
      {"a fade of 0 is no fade", 3, true, 0.0f, 12},
      {"a negative fade is no fade", 1, true, -2.0f, 4},
      {"no fade", 1, false, 3.0f, 4},
  };
  for (const CASE& c : cases) {
    NODE* node = BlendShapeNode(1);
    BLEND_SHAPE_CONTROLLER* controller = ENTITY_CONTROLLER_FACTORY::GetInstance()->EnsureBlendShapeController(0, node);
    controller->SetWeight(0, 1.0f);  // the fade starts from the current weights
    BLEND_SHAPE_ANIMATION* animation = Factory().StartBlendShapeBehavior(
        Ref(node), Table({{0.5f}, {0.5f}, {0.5f}, {0.5f}}), c.fade, c.fadeDuration, 1.0f, 0.0f, 0.0f, c.repeat, 0);
    ASSERT_NE(animation, nullptr) << c.what;
    const bool fading = c.fade && c.fadeDuration > 0.0f;
    int32_t finishedAt = 0;
    std::vector<float> atOne;
    for (int32_t update = 1; update <= 100 && finishedAt == 0; ++update) {
      node->UpdateEntityController(1.0f);
      const float w = controller->GetWeight(0);
      ASSERT_FALSE(std::isnan(w)) << c.what;
      if (animation->IsFinished()) {
        finishedAt = update;
        break;
      }
      if (animation->GetTime() == 1.0f) atOne.push_back(w);
    }
    EXPECT_EQ(finishedAt, c.finishesAfter) << c.what;
    ASSERT_FALSE(atOne.empty()) << c.what;
    // One unit into a fade of 3 the mix is two thirds of the old weight and one third of the
    // animation: 2/3 + 0.5/3 = 0.833. Without a fade the animation's 0.5 stands at once.
    EXPECT_FLOAT_EQ(atOne[0], fading ? 1.0f * (2.0f / 3) + 0.5f * (1.0f / 3) : 0.5f) << c.what << ": first play";
    for (size_t play = 1; play < atOne.size(); ++play)
      EXPECT_FLOAT_EQ(atOne[play], 0.5f) << c.what << ": play " << play + 1 << " does not fade in";
    if (finishedAt == 0) {
      // A play takes four updates, so 100 updates hold 25 plays, sampled at updates 1, 5 and so on
      // up to 97.
      EXPECT_EQ(atOne.size(), 25u) << c.what;
      Factory().RemoveBehavior(Ref(node), animation, 0);  // stopped early
      EXPECT_FALSE(Factory().IsAlive(animation)) << c.what;
      EXPECT_TRUE(controller->HasNoBehaviours()) << c.what;
      continue;
    }
    EXPECT_TRUE(controller->HasNoBehaviours()) << c.what << ": finished, unlinked";
    EXPECT_TRUE(Factory().IsAlive(animation)) << c.what << ": not destroyed";
    EXPECT_EQ(controller->IsFading(), fading) << c.what << ": ends into the controller's fade";
    // Once finished, the animation is no longer listed, so the controller will not delete it. The
    // removal does that, and without it the object would be left over.
    Factory().RemoveBehavior(Ref(node), animation, 0);
    EXPECT_FALSE(Factory().IsAlive(animation)) << c.what;
  }
}

TEST_F(BehaviorFactoryTest, StartEndSpeedAndTheAdditiveBehavioursBelow) {
  NODE* node = BlendShapeNode(2);
  const COM_INSTANCE table = Table({{0.0f, 0.1f}, {0.0f, 0.2f}, {0.0f, 0.3f}, {0.0f, 0.4f}, {0.0f, 0.5f}});
  Factory().SetBlendShapeWeight(Ref(node), 0, 0.25f, 0.0f, 0);
  Factory().SetBlendShapeWeight(Ref(node), 1, 0.25f, 0.0f, 0);
  struct CASE {
    float start, end, speed;
    float startTime, endTime;
  };
  // The table has 5 frames. A start beyond 5 or below 0 becomes 0, and an end of 0 or beyond 5
  // becomes 5, as the second and third rows show. A start equal to 5 is still accepted and leaves
  // an empty range.
  const CASE cases[] = {{2.0f, 4.0f, 1.0f, 2.0f, 4.0f},
                        {7.0f, 0.0f, 1.0f, 0.0f, 5.0f},
                        {-1.0f, 9.0f, 2.0f, 0.0f, 5.0f},
                        {5.0f, 5.0f, 1.0f, 5.0f, 5.0f}};
  for (const CASE& c : cases) {
    BLEND_SHAPE_ANIMATION* animation =
        Factory().StartBlendShapeBehavior(Ref(node), table, false, 0, c.speed, c.start, c.end, 1, 0);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->GetStartTime(), c.startTime);
    EXPECT_EQ(animation->GetTime(), c.startTime);
    EXPECT_EQ(animation->GetEndTime(), c.endTime);
    Factory().RemoveBehavior(Ref(node), animation, 0);
  }
  BLEND_SHAPE_ANIMATION* animation = Factory().StartBlendShapeBehavior(Ref(node), table, false, 0, 2.0f, 0, 0, 1, 0);
  animation->SetInterpolate(false);
  // The step of 0.5 at speed 2 brings the clock to 1, and frame 1 holds the weights 0 and 0.2. On
  // target 1 the 0.2 replaces the additive 0.25 instead of making 0.45.
  node->UpdateEntityController(0.5f);
  BLEND_SHAPE_CONTROLLER* controller = ControllerOf(node);
  EXPECT_FLOAT_EQ(controller->GetWeight(0), 0.25f) << "a weight of 0 leaves the additive value";
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 0.2f) << "speed 2: frame 1";
  Factory().RemoveBehavior(Ref(node), animation, 0);

  // Data of another class plays nothing and finishes at once.
  BLEND_SHAPE_ANIMATION* nothing = Factory().StartBlendShapeBehavior(Ref(node), NewEntity(2009), true, 2.0f, 1, 0, 0, 1, 0);
  ASSERT_NE(nothing, nullptr);
  // The caller still gets an animation, but with no frames and no stream. One update finishes it,
  // and although a fade of 2 was asked for, the weight is the interpolation's plain 0.25.
  EXPECT_EQ(nothing->GetFrameCount(), 0);
  EXPECT_EQ(nothing->GetStreamHandle(), nullptr);
  node->UpdateEntityController(1.0f);
  EXPECT_TRUE(nothing->IsFinished());
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 0.25f);
  Factory().RemoveBehavior(Ref(node), nothing, 0);
}

TEST_F(BehaviorFactoryTest, RemovingABehaviourAfterItsControllerWentIsHarmless) {
  NODE* node = BlendShapeNode(1);
  BLEND_SHAPE_ANIMATION* animation =
      Factory().StartBlendShapeBehavior(Ref(node), Table({{0.5f}, {0.5f}}), false, 0, 1, 0, 0, 0, 0);
  Factory().SetBlendShapeBlink(Ref(node), 0, 1.0f, 2.0f, 0);
  ENTITY_BEHAVIOR_ABC* blink = ControllerOf(node)->FindBlink(0);
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(blink, nullptr);
  EXPECT_TRUE(Factory().IsAlive(animation));
  EXPECT_TRUE(Factory().IsAlive(blink));
  // Both behaviours are still listed, so they are deleted along with the controller. From here on
  // the two pointers dangle: they may be passed to IsAlive and RemoveBehavior, but must not be
  // followed.
  node->DeleteControllers();  // deletes what the controller lists
  EXPECT_FALSE(Factory().IsAlive(animation));
  EXPECT_FALSE(Factory().IsAlive(blink));
  Factory().RemoveBehavior(Ref(node), animation, 0);
  Factory().RemoveBehavior(Ref(node), blink, 0);
  Factory().RemoveBehavior(Ref(node), nullptr, 0);
  EXPECT_FALSE(node->HasEntityController());

  // A finished animation outlives its controller and is destroyed by the
  // removal, with no controller to apply to.
  BLEND_SHAPE_ANIMATION* done =
      Factory().StartBlendShapeBehavior(Ref(node), Table({{0.5f}, {0.5f}}), false, 0, 1, 0, 0, 1, 0);
  ASSERT_NE(done, nullptr);
  // With two frames and one play, the second update finishes the animation and unlinks it. The
  // third runs without it.
  for (int32_t i = 0; i < 3; ++i) node->UpdateEntityController(1.0f);
  ASSERT_TRUE(done->IsFinished());
  node->DeleteControllers();
  EXPECT_TRUE(Factory().IsAlive(done));
  Factory().RemoveBehavior(Ref(node), done, 0);
  EXPECT_FALSE(Factory().IsAlive(done));
}

TEST_F(BehaviorFactoryTest, RemovalWithAnotherKeyStillUnlinksTheBehaviour) {
  M3D::SKL_NODE* node = NewSkeletonNode();
  node->SetEntityReference(NewEntity(2013));
  FAKE_ENTITY* seven = Fake(NewEntity(2039));
  seven->blendShapeKey = 7;
  seven->targetCount = 2;
  FAKE_ENTITY* nine = Fake(NewEntity(2039));
  nine->blendShapeKey = 9;
  nine->targetCount = 2;
  FakeOf(node)->skinShapes = {seven, nine};
  Factory().SetBlendShapeBlink(Ref(node), 0, 1.0f, 4.0f, 7);
  Factory().SetBlendShapeWeight(Ref(node), 1, 0.5f, 0.0f, 9);
  BLEND_SHAPE_CONTROLLER* controller7 = ControllerOf(node, 7);
  BLEND_SHAPE_CONTROLLER* controller9 = ControllerOf(node, 9);
  ASSERT_NE(controller7, nullptr);
  ASSERT_NE(controller9, nullptr);
  ENTITY_BEHAVIOR_ABC* blink = controller7->FindBlink(0);
  // The blink belongs to the controller of key 7 but is removed with key 9. It has to leave the
  // list of its real owner, otherwise that controller would keep a pointer to a destroyed object.
  Factory().RemoveBehavior(Ref(node), blink, 9);
  EXPECT_TRUE(controller7->HasNoBehaviours()) << "its own controller let it go";
  EXPECT_EQ(controller9->GetBehaviourCount(), 1);
  // Weights are built up anew at each update, so whatever the removal added to the controller of
  // key 9 is gone after this one, and only the interpolation's 0.5 on target 1 is left.
  node->UpdateEntityController(1.0f);
  EXPECT_FLOAT_EQ(controller9->GetWeight(1), 0.5f);
  EXPECT_FLOAT_EQ(controller9->GetWeight(0), 0.0f) << "the removed blink added its last value once, nothing since";
}

}  // namespace
}  // namespace VYN::TEST

// Entity controllers: the behaviour list (order, ownership, finished
// behaviours), blend-shape weights from additive behaviours and overwriting
// animations, the cross-fade, the kind searches; the controller factory on
// blend-shape, skeleton and plain nodes.
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Tests/AnimationTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::BLEND_SHAPE_CONTROLLER;
using M3D::ENTITY_BEHAVIOR_ABC;
using M3D::ENTITY_CONTROLLER_FACTORY;

// The kind decides which of the kind queries answers true; ADD answers to none of them, so the
// kind searches do not find it. ANIMATION also switches Apply from adding to overwriting.
enum class KIND { ADD, BLINK, PERIODIC, INTERPOLATION, ANIMATION };

// A behaviour of a chosen kind: additive kinds add their value to their
// target; an animation overwrites the targets to which it gives a positive
// weight. Its steps and destruction are recorded.
class SCRIPTED_BEHAVIOR : public ENTITY_BEHAVIOR_ABC {
 public:
  // The counter and the order list belong to the test and may be null. They must outlive the
  // behaviour, since the destructor still writes to the counter.
  SCRIPTED_BEHAVIOR(KIND kind, int32_t target, float value, std::vector<float> weights = {},
                    int32_t* destroyed = nullptr, std::vector<int32_t>* order = nullptr, int32_t tag = 0)
      : value(value), weights(std::move(weights)), m_kind(kind), m_target(target), m_destroyed(destroyed),
        m_order(order), m_tag(tag) {}
  ~SCRIPTED_BEHAVIOR() override {
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  // The clock has already moved by speed times dt when this runs, while dt arrives unscaled; both
  // are kept so that a test can compare them. A finishAt of 0 means the behaviour does not finish
  // by itself.
  void Update(float dt) override {
    lastDt = dt;
    timeAtUpdate = GetTime();
    if (finishAt > 0.0f && GetTime() >= finishAt) SetFinished(true);
  }
  void Apply(BLEND_SHAPE_CONTROLLER* c) override {
    if (m_order != nullptr) m_order->push_back(m_tag);
    if (m_kind != KIND::ANIMATION) {
      c->AddToWeight(m_target, value);
      return;
    }
    // Weights of 0 or less are skipped, which leaves the additive sum of that target in place. The
    // list may be longer than the controller's targets, because SetWeight refuses an index out of
    // range.
    for (size_t i = 0; i < weights.size(); ++i)
      if (weights[i] > 0.0f) c->SetWeight(static_cast<int32_t>(i), weights[i]);
  }
  bool IsAnimation() const override { return m_kind == KIND::ANIMATION; }
  bool IsInterpolation() const override { return m_kind == KIND::INTERPOLATION; }
  bool IsBlink() const override { return m_kind == KIND::BLINK; }
  bool IsPeriodicBlink() const override { return m_kind == KIND::PERIODIC; }
  // An animation can drive several targets and so reports -1, whatever target it was built with.
  int32_t GetTarget() const override { return m_kind == KIND::ANIMATION ? -1 : m_target; }

  float value;
  std::vector<float> weights;
  float finishAt = 0.0f;
  float lastDt = -1.0f;
  float timeAtUpdate = -1.0f;

 private:
  KIND m_kind;
  int32_t m_target;
  int32_t* m_destroyed;
  std::vector<int32_t>* m_order;
  int32_t m_tag;
};

std::vector<float> WeightsOf(const BLEND_SHAPE_CONTROLLER& c) {
  return std::vector<float>(c.GetWeights(), c.GetWeights() + c.GetTargetCount());
}

TEST(BlendShapeControllerTest, AdditiveBehavioursAndOverwritingAnimations) {
  struct CASE {
    const char* what;
    std::vector<float> additive;   // one additive behaviour per entry, on target i
    std::vector<float> animation;  // empty: none
    std::vector<float> expected;
  };
  const CASE cases[] = {
      {"nothing", {}, {}, {0, 0, 0}},
      {"additive only", {0.25f, 0.5f, -0.5f}, {}, {0.25f, 0.5f, -0.5f}},
      {"0 from the animation leaves the sum", {0.25f, 0.5f, 0.125f}, {0.0f, 0.75f, 0.0f}, {0.25f, 0.75f, 0.125f}},
      {"negative from the animation leaves the sum", {0.25f, 0, 0}, {-1.0f, 0, 0.5f}, {0.25f, 0, 0.5f}},
      {"the animation's extra targets are ignored", {}, {0, 0, 1, 1, 1}, {0, 0, 1}},
  };
  for (const CASE& c : cases) {
    BLEND_SHAPE_CONTROLLER controller(3);
    // The 9 must be gone after the update, since each update starts its sum from 0. Left in, it
    // would turn the first case into 0, 9, 0.
    controller.SetWeight(1, 9.0f);  // the last update's weights do not carry over
    // The animation goes in first and still applies after the additive ones.
    if (!c.animation.empty())
      EXPECT_TRUE(controller.AddBehaviour(new SCRIPTED_BEHAVIOR(KIND::ANIMATION, 0, 0, c.animation)));
    // One additive behaviour is made per entry, entry i on target i. In the third case the sums
    // are 0.25, 0.5 and 0.125, and the animation's 0.75 then replaces the middle one rather than
    // making 1.25.
    for (size_t i = 0; i < c.additive.size(); ++i)
      controller.AddBehaviour(new SCRIPTED_BEHAVIOR(KIND::ADD, static_cast<int32_t>(i), c.additive[i]));
    controller.Update(1.0f);
    EXPECT_EQ(WeightsOf(controller), c.expected) << c.what;
  }
}

TEST(BlendShapeControllerTest, ListOrderStepsAndOwnership) {
  int32_t destroyed = 0;
  std::vector<int32_t> order;
  auto* controller = new BLEND_SHAPE_CONTROLLER(2);
  auto* animation = new SCRIPTED_BEHAVIOR(KIND::ANIMATION, 0, 0, {}, &destroyed, &order, 1);
  auto* blink = new SCRIPTED_BEHAVIOR(KIND::BLINK, 0, 0, {}, &destroyed, &order, 2);
  auto* late = new SCRIPTED_BEHAVIOR(KIND::ANIMATION, 0, 0, {}, &destroyed, &order, 3);
  auto* add = new SCRIPTED_BEHAVIOR(KIND::ADD, 1, 0.5f, {}, &destroyed, &order, 4);
  for (ENTITY_BEHAVIOR_ABC* b : std::vector<ENTITY_BEHAVIOR_ABC*>{animation, blink, late, add})
    EXPECT_TRUE(controller->AddBehaviour(b));
  EXPECT_FALSE(controller->AddBehaviour(blink)) << "listed once";
  EXPECT_FALSE(controller->AddBehaviour(nullptr));
  EXPECT_EQ(controller->GetBehaviourCount(), 4);
  // At speed 2 a step of 0.5 moves the clock by 1, which reaches finishAt within the single update
  // below.
  add->SetSpeed(2.0f);
  add->finishAt = 1.0f;
  controller->Update(0.5f);
  // Behaviours 1, 2, 3 and 4 are added in that order: 2 goes before 1, 3 goes to the end, 4 goes
  // to the front, which gives 4, 2, 1, 3. Animations thus apply last and can overwrite the
  // completed sums.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 1, 3})) << "others at the front, animations at the back";
  EXPECT_FLOAT_EQ(add->lastDt, 0.5f);
  EXPECT_FLOAT_EQ(add->timeAtUpdate, 1.0f) << "the clock moves by speed x dt before the update";
  EXPECT_FLOAT_EQ(controller->GetWeight(1), 0.5f) << "a behaviour that finishes still applies that frame";
  // Unlinking is a step of its own after the update, so a finished behaviour can still apply in
  // the frame in which it finishes. A node's UpdateEntityController covers both steps.
  controller->AfterUpdate();
  EXPECT_EQ(controller->GetBehaviourCount(), 3);
  EXPECT_EQ(destroyed, 0) << "a finished behaviour is unlinked, not destroyed";
  EXPECT_TRUE(controller->RemoveBehaviour(late));
  EXPECT_FALSE(controller->RemoveBehaviour(late));
  EXPECT_FALSE(controller->HasNoBehaviours());
  delete controller;
  EXPECT_EQ(destroyed, 2) << "what is still listed dies with the controller";
  // The finished behaviour and the removed one no longer belong to the controller, so the test has
  // to delete them itself.
  delete add;
  delete late;
}

TEST(BlendShapeControllerTest, CrossFade) {
  struct CASE {
    const char* what;
    float duration;
    std::vector<float> from;
    int32_t fromCount;
    // Weights after each update; the live weights are 0.5 on every target.
    std::vector<std::vector<float>> frames;
    int32_t fadingFrames;
  };
  const float live = 0.5f;
  auto blend = [&](float start, float d) { return start * (1.0f - d) + live * d; };
  // With steps of 1, update k mixes with d = k / (duration + 1). For duration 2, a start of 1
  // gives 0.833, then 0.667, then the live 0.5. The starts of 0 and -1 in the same case are not
  // blended at all: those targets show 0.5 from the first update, so a start weight of 0 or less
  // takes no part.
  const CASE cases[] = {
      {"duration 2: d = 1/3, 2/3, then the live weights",
       2.0f,
       {1.0f, 0.0f, -1.0f},
       3,
       {{blend(1, 1.0f / 3), live, live}, {blend(1, 2.0f / 3), live, live}, {live, live, live}},
       2},
      {"duration 0 blends nothing", 0.0f, {1.0f, 1.0f, 1.0f}, 3, {{live, live, live}}, 0},
      {"negative duration blends nothing", -3.0f, {1.0f, 1.0f, 1.0f}, 3, {{live, live, live}}, 0},
      {"a shorter start list fades only its targets",
       1.0f,
       {2.0f},
       1,
       {{blend(2, 0.5f), live, live}, {live, live, live}},
       1},
      {"a longer start list is cut", 1.0f, {0, 0, 0, 4, 4}, 5, {{live, live, live}}, 1},
      {"no start list", 1.0f, {}, 3, {{live, live, live}}, 1},
  };
  for (const CASE& c : cases) {
    BLEND_SHAPE_CONTROLLER controller(3);
    for (int32_t t = 0; t < 3; ++t) controller.AddBehaviour(new SCRIPTED_BEHAVIOR(KIND::ADD, t, live));
    controller.StartFade(true, c.duration, c.from.empty() ? nullptr : c.from.data(), c.fromCount);
    // The fade counts as running right after the call, even with a duration of 0 or less; the
    // first update then ends it.
    EXPECT_TRUE(controller.IsFading());
    for (size_t f = 0; f < c.frames.size(); ++f) {
      controller.Update(1.0f);
      const std::vector<float> weights = WeightsOf(controller);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(weights[i], c.frames[f][i], 1e-6f) << c.what << " frame " << f;
      EXPECT_EQ(controller.IsFading(), static_cast<int32_t>(f) + 1 < c.fadingFrames) << c.what << " frame " << f;
    }
  }
  BLEND_SHAPE_CONTROLLER controller(1);
  const float one = 1.0f;
  controller.StartFade(true, 5.0f, &one, 1);
  // The second call cancels the first. Still running, the fade would give 1 * (1 - 1/6), about
  // 0.83, because the controller has no behaviours and its live weight is 0.
  controller.StartFade(false, 5.0f, &one, 1);
  controller.Update(1.0f);
  EXPECT_FLOAT_EQ(controller.GetWeight(0), 0.0f) << "a fade switched off blends nothing";
}

TEST(BlendShapeControllerTest, WeightAccessStaysWithinTheTargets) {
  BLEND_SHAPE_CONTROLLER controller(2);
  struct CASE {
    int32_t index;
    bool inside;
  };
  // With two targets only 0 and 1 are valid. Outside them both calls return false and the weight
  // reads 0. Inside, 0.75 and not 1.25 shows that SetWeight replaces what AddToWeight put there.
  for (const CASE& c : {CASE{-1, false}, CASE{0, true}, CASE{1, true}, CASE{2, false}}) {
    EXPECT_EQ(controller.AddToWeight(c.index, 0.5f), c.inside) << c.index;
    EXPECT_EQ(controller.SetWeight(c.index, 0.75f), c.inside) << c.index;
    EXPECT_FLOAT_EQ(controller.GetWeight(c.index), c.inside ? 0.75f : 0.0f) << c.index;
  }
  float out[4] = {9, 9, 9, 9};
  // The return value is the number of weights copied, the smaller of the target count and the room
  // given. A null buffer copies none.
  EXPECT_EQ(controller.CopyWeights(out, 4), 2);
  EXPECT_FLOAT_EQ(out[1], 0.75f);
  EXPECT_FLOAT_EQ(out[2], 9.0f) << "copies stop at the smaller count";
  EXPECT_EQ(controller.CopyWeights(out, 1), 1);
  EXPECT_EQ(controller.CopyWeights(nullptr, 4), 0);
  BLEND_SHAPE_CONTROLLER none(-4);
  EXPECT_EQ(none.GetTargetCount(), 0);
  none.Update(1.0f);
  EXPECT_TRUE(none.IsBlendShapeController());
}

TEST(BlendShapeControllerTest, KindSearchesTakeTheFirstInListOrder) {
  BLEND_SHAPE_CONTROLLER controller(4);
  auto* blink1 = new SCRIPTED_BEHAVIOR(KIND::BLINK, 1, 0);
  auto* periodic1 = new SCRIPTED_BEHAVIOR(KIND::PERIODIC, 1, 0);
  auto* interpolation2 = new SCRIPTED_BEHAVIOR(KIND::INTERPOLATION, 2, 0);
  auto* laterBlink1 = new SCRIPTED_BEHAVIOR(KIND::BLINK, 1, 0);
  // Each non-animation goes to the front, so the list ends up as blink1, periodic1,
  // interpolation2, laterBlink1 and then the animation. The search for a blink on target 1 meets
  // blink1 first, although laterBlink1 was added before it.
  controller.AddBehaviour(laterBlink1);
  controller.AddBehaviour(interpolation2);
  controller.AddBehaviour(periodic1);
  controller.AddBehaviour(blink1);  // now first in the list
  controller.AddBehaviour(new SCRIPTED_BEHAVIOR(KIND::ANIMATION, 1, 0));
  struct CASE {
    ENTITY_BEHAVIOR_ABC* (BLEND_SHAPE_CONTROLLER::*find)(int32_t) const;
    int32_t target;
    ENTITY_BEHAVIOR_ABC* expected;
  };
  // Kind and target must both match. The last row asks for -1, the target the animation reports,
  // and still finds nothing because an animation is not an interpolation.
  const CASE cases[] = {{&BLEND_SHAPE_CONTROLLER::FindBlink, 1, blink1},
                        {&BLEND_SHAPE_CONTROLLER::FindBlink, 2, nullptr},
                        {&BLEND_SHAPE_CONTROLLER::FindPeriodicBlink, 1, periodic1},
                        {&BLEND_SHAPE_CONTROLLER::FindInterpolation, 2, interpolation2},
                        {&BLEND_SHAPE_CONTROLLER::FindInterpolation, 1, nullptr},
                        {&BLEND_SHAPE_CONTROLLER::FindInterpolation, -1, nullptr}};
  for (const CASE& c : cases) EXPECT_EQ((controller.*c.find)(c.target), c.expected) << c.target;
}

// ---- the factory and the nodes ----

class ControllerFactoryTest : public AnimationTest {
 protected:
  // Skeleton entities are stand-ins here, so that their skin can be set.
  void SetUp() override {
    AnimationTest::SetUp();
    KCOM::SetClassIdTableEntry(Entities()[M3D::SKELETON::CLASS_ID].get());
  }
  void TearDown() override {
    KCOM::SetClassIdTableEntry(M3D::SKELETON::GetClassDescriptor());
    AnimationTest::TearDown();
  }
  ENTITY_CONTROLLER_FACTORY& Factory() { return *ENTITY_CONTROLLER_FACTORY::GetInstance(); }
  // A blend-shape entity (not on a node) with that key and target count.
  M3D::BLEND_SHAPE_ENTITY* NewSkinShape(int32_t key, int32_t targets) {
    FAKE_ENTITY* shape = Fake(NewEntity(2039));
    shape->blendShapeKey = key;
    shape->targetCount = targets;
    return shape;
  }
};

TEST_F(ControllerFactoryTest, ControllersComeFromTheEntityOfTheNode) {
  struct CASE {
    const char* what;
    int32_t entityClass;  // 0: none; 2105: a skeleton node with a skeleton
    int32_t key;
    int32_t targets;  // expected target count, -1: no controller
  };
  const CASE cases[] = {
      {"no entity", 0, 7, -1},
      {"a mesh", 2009, 7, -1},
      {"a blend shape, whatever the key", 2039, 99, 4},
      {"a skeleton on a plain node, key found", 2013, 7, 3},
      {"a skeleton on a plain node, key not found", 2013, 8, -1},
      {"a skeleton node, key found", 2105, 7, 3},
      {"a skeleton node, other key", 2105, 9, 5},
      {"a skeleton node, key not found", 2105, 8, -1},
  };
  for (const CASE& c : cases) {
    // The list is emptied for each case, so the count of 1 below speaks of this node alone.
    m_manager.controllerAdds.clear();
    NODE* node = nullptr;
    if (c.entityClass == 2105) {
      node = NewSkeletonNode();
      node->SetEntityReference(NewEntity(2013));
    } else {
      node = NewNode(c.entityClass);
    }
    // Every entity gets a target count of 4 and the two skin shapes, even the mesh. The result
    // therefore depends on the class of the entity: the mesh gives no controller, the blend shape
    // its own 4, the skeleton the count of the matching skin shape. A node without an entity gives
    // null here.
    if (FAKE_ENTITY* entity = FakeOf(node)) {
      entity->targetCount = 4;
      entity->skinShapes = {NewSkinShape(7, 3), NewSkinShape(9, 5)};
    }
    BLEND_SHAPE_CONTROLLER* controller = Factory().EnsureBlendShapeController(c.key, node);
    if (c.targets < 0) {
      EXPECT_EQ(controller, nullptr) << c.what;
      EXPECT_FALSE(node->HasEntityController()) << c.what;
      continue;
    }
    ASSERT_NE(controller, nullptr) << c.what;
    EXPECT_EQ(controller->GetTargetCount(), c.targets) << c.what;
    EXPECT_EQ(node->GetEntityController(c.key), controller) << c.what;
    EXPECT_EQ(m_manager.controllerAdds.size(), 1u) << c.what << ": the node steps with the manager";
    EXPECT_EQ(Factory().EnsureBlendShapeController(c.key, node), controller) << c.what << ": made once";
  }
  EXPECT_EQ(Factory().EnsureBlendShapeController(7, nullptr), nullptr);
}

TEST_F(ControllerFactoryTest, ASkeletonNodeKeepsOneControllerPerKey) {
  M3D::SKL_NODE* node = NewSkeletonNode();
  node->SetEntityReference(NewEntity(2013));
  FakeOf(node)->skinShapes = {NewSkinShape(7, 3), NewSkinShape(9, 5)};
  BLEND_SHAPE_CONTROLLER* seven = Factory().EnsureBlendShapeController(7, node);
  BLEND_SHAPE_CONTROLLER* nine = Factory().EnsureBlendShapeController(9, node);
  ASSERT_NE(seven, nullptr);
  ASSERT_NE(nine, nullptr);
  EXPECT_NE(seven, nine);
  EXPECT_EQ(node->GetBoneControllerCount(), 2);
  // The node's step runs the update, then unlinks the finished behaviours.
  auto* done = new SCRIPTED_BEHAVIOR(KIND::ADD, 0, 0.5f);
  // The step of 1 passes 0.5, so the behaviour finishes in that very update, adds its value one
  // last time and is unlinked. It then belongs to the test, which deletes it.
  done->finishAt = 0.5f;
  seven->AddBehaviour(done);
  node->UpdateEntityController(1.0f);
  EXPECT_FLOAT_EQ(seven->GetWeight(0), 0.5f);
  EXPECT_TRUE(seven->HasNoBehaviours());
  delete done;
}

TEST_F(ControllerFactoryTest, AControllerOfAnotherKindIsNotReplaced) {
  NODE* node = NewNode(2039);
  FakeOf(node)->targetCount = 2;
  auto* other = new COUNTING_CONTROLLER();
  node->SetEntityController(other);
  // The node's place is taken by a controller that is not for blend shapes. The factory gives null
  // rather than replacing it, and the lookup must not hand it out as a blend-shape controller
  // either.
  EXPECT_EQ(Factory().EnsureBlendShapeController(0, node), nullptr);
  EXPECT_EQ(node->GetEntityController(0), other);
  EXPECT_EQ(ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(node, 0), nullptr);
}

}  // namespace
}  // namespace VYN::TEST

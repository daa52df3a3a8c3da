// The AI-based gameplay on a way-point graph of real script way points, its
// character a script entity with a real human motion kit: the two reach
// radii (a target beside the start done in the first frame), the signed
// heading from the character's facing on either side, characters that walk
// and run to targets on the left and on the right through the graph (the
// kit's own turn and a stride along the facing standing in for the kit's
// animations), move orders without a graph or a path logged once per order
// while they wait, play orders that end with the character's animation and
// the animation speed they get, methods 54 to 68 through the descriptor,
// the class's registration and the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::COMMON_AIBASED_ARCADE_GAMEPLAY;
using SINT::GAMEPLAY_ABC;
using SINT::HUMAN_MOTION_KIT;
using AI_GAMEPLAY = SINT::COMMON_AIBASED_ARCADE_GAMEPLAY;
using AI_LINES = std::vector<std::string>;

constexpr float AI_PI = 3.14159265f;

// Degrees to the nearest whole one (a half turn as 180).
std::string AiDegrees(float v) {
  float whole = std::round(v) + 0.0f;
  if (whole == -180.0f) whole = 180.0f;
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(whole));
  return text;
}

QUATERNION AiYaw(float degrees) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * AI_PI / 180.0f); }

// The real kits' link with the locomotion requests noted ("Walk 90"). While
// strides are on, a walk or run request does what the kit's animations
// would: the kit turns the character towards the heading (its own turning
// step, one frame) and the character moves one stride along its facing.
class AI_MOTION_LINK : public SINT::MOTION_ENTITY_LINK {
 public:
  void ResetToStand(const COM_INSTANCE&) override { calls.push_back("ResetToStand"); }
  bool StopMoving(const COM_INSTANCE&, float v) override {
    calls.push_back("StopMoving " + AiDegrees(v));
    return true;
  }
  bool Walk(const COM_INSTANCE& kit, float v) override {
    calls.push_back("Walk " + AiDegrees(v));
    Stride(kit, v, WALK_STRIDE);
    return true;
  }
  bool Run(const COM_INSTANCE& kit, float v) override {
    calls.push_back("Run " + AiDegrees(v));
    Stride(kit, v, RUN_STRIDE);
    return true;
  }

  void Stride(const COM_INSTANCE& kit, float heading, float length) {
    HUMAN_MOTION_KIT* human = HUMAN_MOTION_KIT::From(kit);
    if (!strides || human == nullptr || walker == nullptr) return;
    human->UpdateTurnBy(heading, true, false, 1.0f);
    VECTOR forward;
    walker->GetGlobalRotation().TransformVector(forward, VECTOR(0.0f, 0.0f, 1.0f));
    POINT3D position = walker->GetGlobalPosition();
    position += forward * length;
    walker->SetGlobalPosition(position);
  }

  static constexpr float WALK_STRIDE = 5.0f;
  static constexpr float RUN_STRIDE = 8.0f;
  AI_LINES calls;
  bool strides = false;
  SINT::SCRIPT_ENTITY_ABC* walker = nullptr;
};

// ---------------------------------------------------------------- fixture

class AiBasedGameplayTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::ENTITY_MOTION_LINK::Install(&m_link);
    m_graphRef = New(SINT::WAY_POINT_GRAPH::GetClassDescriptor());
    m_graph = SINT::WAY_POINT_GRAPH::From(m_graphRef);
  }
  void TearDown() override {
    m_gameplay.Clear();
    m_held.clear();
    m_graphRef.Clear();
    SINT::ENTITY_MOTION_LINK::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE object;
    EXPECT_TRUE(object.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(object);
    return object;
  }

  // A way point of radius 1 in the graph.
  SINT::SCRIPT_WAY_POINT* WayPoint(float x, float z) {
    m_held.emplace_back(SINT::SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
    SINT::SCRIPT_WAY_POINT* wayPoint = SINT::SCRIPT_WAY_POINT::From(m_held.back());
    wayPoint->SetGlobalPosition(POINT3D(x, 0.0f, z));
    wayPoint->SetRadius(1.0f);
    EXPECT_TRUE(m_graph->AddWayPoint(m_held.back()));
    return wayPoint;
  }
  // One link far along x: every point near the origin lies nearest to it,
  // so a path from there is its target alone.
  void OneLink() { ASSERT_TRUE(m_graph->AddLink(WayPoint(-1000.0f, 0.0f), WayPoint(1000.0f, 0.0f))); }

  // The gameplay driving a script entity with a human kit (speed scale 1),
  // switched on, at the origin facing +z; the graph given.
  AI_GAMEPLAY* NewGameplay(bool withGraph = true) {
    EXPECT_TRUE(m_gameplay.CreateNewFromDescriptor(AI_GAMEPLAY::GetClassDescriptor(), VYN_STRING("")));
    AI_GAMEPLAY* g = AI_GAMEPLAY::From(m_gameplay);
    if (g == nullptr) return nullptr;
    m_entity = PLAIN_SCRIPT_ENTITY::Create();
    m_held.push_back(m_entity);
    SINT::SCRIPT_ENTITY_ABC* entity = Entity();
    entity->CreateNode();
    entity->SetMotionKit(New(HUMAN_MOTION_KIT::GetClassDescriptor()));
    m_link.walker = entity;
    Place(0.0f, 0.0f, 0.0f);
    g->SetEntity(m_entity);
    g->SetActive(true);
    if (withGraph) g->SetWayPointGraph(m_graphRef);
    m_link.calls.clear();
    return g;
  }
  SINT::SCRIPT_ENTITY_ABC* Entity() { return SINT::SCRIPT_ENTITY_ABC::From(m_entity); }
  HUMAN_MOTION_KIT* Kit() { return HUMAN_MOTION_KIT::From(Entity()->GetMotionKit()); }
  void Place(float x, float z, float yawDegrees) {
    Entity()->SetGlobalPosition(POINT3D(x, 0.0f, z));
    Entity()->SetGlobalRotation(AiYaw(yawDegrees));
  }
  // The distance on the ground (x and z).
  float GroundDistanceTo(const POINT3D& target) {
    const VECTOR d = Entity()->GetGlobalPosition() - target;
    return std::sqrt(d.x * d.x + d.z * d.z);
  }

  // One frame: the gameplays' walk, then the character's animations.
  void Frame() {
    GAMEPLAY_ABC::UpdateGameplays();
    if (M3D::NODE* node = Entity()->GetNode()) node->UpdateHierarchy(1.0f);
  }
  AI_LINES TakeCalls() {
    AI_LINES calls = m_link.calls;
    m_link.calls.clear();
    return calls;
  }
  int32_t Logged(const std::string& part) {
    int32_t count = 0;
    for (const std::string& text : m_failures.Texts()) count += text.find(part) != std::string::npos ? 1 : 0;
    return count;
  }

  // An animation clip of the frames, its root's base pose at the point.
  COM_INSTANCE Clip(uint32_t frames, const VECTOR& start = VECTOR(0.0f, 0.0f, 0.0f)) {
    const COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
    auto* pc = dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicator(0));
    std::vector<TRACK_DATA> tracks(1);
    tracks[0].SetBasePose(QUATERNION(), start);
    pc->SetTracks(std::move(tracks));
    pc->SetNbFrames(frames);
    return clip;
  }

  AI_MOTION_LINK m_link;
  COM_INSTANCE m_graphRef;
  SINT::WAY_POINT_GRAPH* m_graph = nullptr;
  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_entity;
  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- move orders

TEST_F(AiBasedGameplayTest, APointWithinTheReachOfItsOrderIsDoneInTheFirstFrame) {
  OneLink();
  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // Walking reaches within 50, running within 70, on the ground: a point
  // above or below the character counts by its x and z alone. A point out
  // of reach gets the heading towards it.
  const struct {
    bool run;
    POINT3D target;
    AI_LINES expected;
  } rows[] = {
      {false, POINT3D(0, 0, 49), {"StopMoving 0"}},
      {false, POINT3D(0, 0, 51), {"Walk 0"}},
      {false, POINT3D(30, 0, -30), {"StopMoving 0"}},
      {false, POINT3D(0, 51, 0), {"StopMoving 0"}},
      {false, POINT3D(30, -400, -30), {"StopMoving 0"}},
      {false, POINT3D(0, 80, 51), {"Walk 0"}},
      {true, POINT3D(0, 500, 69), {"StopMoving 0"}},
      {false, POINT3D(-60, 0, 0), {"Walk -90"}},
      {true, POINT3D(-60, 0, 0), {"StopMoving 0"}},
      {true, POINT3D(0, 0, 69), {"StopMoving 0"}},
      {true, POINT3D(0, 0, 71), {"Run 0"}},
      {true, POINT3D(50, 0, 50), {"Run 45"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.run ? "run " : "walk ") << row.target.x << " " << row.target.y << " "
                                    << row.target.z);
    if (row.run)
      g->RunTo(row.target);
    else
      g->WalkTo(row.target);
    ASSERT_TRUE(g->HasOrders());
    Frame();
    EXPECT_EQ(TakeCalls(), row.expected);
    const bool done = row.expected[0] == "StopMoving 0";
    EXPECT_EQ(g->HasOrders(), !done);
    EXPECT_EQ(g->GetPath().size(), done ? 0u : 1u);
    g->ClearOrders();
    EXPECT_TRUE(g->GetPath().empty());
  }
}

TEST_F(AiBasedGameplayTest, TheHeadingIsTheSignedTurnFromTheCharactersFacing) {
  OneLink();
  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // A facing turned about -y is a facing to the other side: its heading
  // change has the opposite sign to the same turn about +y. The change is
  // brought into [-180, 180]. A character leaning forward or sideways
  // (pitch about x, then roll about z) faces where its forward axis points.
  const struct {
    float facing;
    float bearing;  // of the target from the character, about +y from +z
    const char* expected;
    float pitch = 0.0f, roll = 0.0f;
  } rows[] = {
      {0.0f, 90.0f, "Walk 90"},
      {0.0f, -90.0f, "Walk -90"},
      {90.0f, 0.0f, "Walk -90"},
      {-90.0f, 0.0f, "Walk 90"},
      {-90.0f, 90.0f, "Walk 180"},
      {-45.0f, -135.0f, "Walk -90"},
      {170.0f, -170.0f, "Walk 20"},
      {-170.0f, 170.0f, "Walk -20"},
      {135.0f, 135.0f, "Walk 0"},
      {-90.0f, 0.0f, "Walk 90", 25.0f, 0.0f},
      {-60.0f, 30.0f, "Walk 90", -20.0f, 15.0f},
      {120.0f, 0.0f, "Walk -120", 10.0f, -30.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "facing " << row.facing << " bearing " << row.bearing << " pitch "
                                    << row.pitch << " roll " << row.roll);
    Place(0.0f, 0.0f, row.facing);
    QUATERNION lean;
    lean.SetMul(QUATERNION(VECTOR(1.0f, 0.0f, 0.0f), row.pitch * AI_PI / 180.0f),
                QUATERNION(VECTOR(0.0f, 0.0f, 1.0f), row.roll * AI_PI / 180.0f));
    QUATERNION rotation;
    rotation.SetMul(AiYaw(row.facing), lean);
    Entity()->SetGlobalRotation(rotation);
    EXPECT_NEAR(AI_GAMEPLAY::GetFacingDegrees(Entity()->GetGlobalRotation()), row.facing, 1e-3f);
    const float b = row.bearing * AI_PI / 180.0f;
    g->WalkTo(POINT3D(400.0f * std::sin(b), 0.0f, 400.0f * std::cos(b)));
    Frame();
    EXPECT_EQ(TakeCalls(), AI_LINES{row.expected});
    g->ClearOrders();
  }
}

TEST_F(AiBasedGameplayTest, CharactersWalkAndRunThroughTheGraphToTargetsOnEitherSide) {
  // A T of way points: a stem from the origin to (0, 400), arms to either
  // side. The character starts behind the stem's foot facing +z; targets
  // lie beyond the end of each arm, on the ground or on a floor above or
  // below it.
  SINT::SCRIPT_WAY_POINT* foot = WayPoint(0.0f, 0.0f);
  SINT::SCRIPT_WAY_POINT* top = WayPoint(0.0f, 400.0f);
  ASSERT_TRUE(m_graph->AddLink(foot, top));
  ASSERT_TRUE(m_graph->AddLink(top, WayPoint(-400.0f, 400.0f)));
  ASSERT_TRUE(m_graph->AddLink(top, WayPoint(400.0f, 400.0f)));
  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  m_link.strides = true;
  const struct {
    bool run;
    POINT3D target;
  } rows[] = {
      {false, POINT3D(-430, 0, 420)},
      {false, POINT3D(430, 0, 420)},
      {true, POINT3D(-430, 0, 420)},
      {true, POINT3D(430, 0, 420)},
      {false, POINT3D(-430, 60, 420)},
      {true, POINT3D(430, -300, 420)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.run ? "run to " : "walk to ") << row.target.x << " " << row.target.y);
    Place(0.0f, -20.0f, 0.0f);
    if (row.run)
      g->RunTo(row.target);
    else
      g->WalkTo(row.target);
    // About 840 units of way: well within 400 frames at either stride.
    int32_t frames = 0;
    while (g->HasOrders() && frames < 400) {
      Frame();
      ++frames;
    }
    ASSERT_FALSE(g->HasOrders()) << "the character never reached the target";
    EXPECT_LT(GroundDistanceTo(row.target), row.run ? AI_GAMEPLAY::RUN_REACH : AI_GAMEPLAY::WALK_REACH);
    // Every frame asked for the same motion, and the order ended with a
    // stop.
    AI_LINES calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "StopMoving 0");
    calls.pop_back();
    for (const std::string& call : calls) EXPECT_EQ(call.rfind(row.run ? "Run " : "Walk ", 0), 0u) << call;
    // The way led past the top of the stem.
    EXPECT_GT(Entity()->GetGlobalPosition().z, 350.0f);
  }
}

TEST_F(AiBasedGameplayTest, AMoveOrderWithoutAGraphOrAPathIsLoggedOncePerOrderAndWaits) {
  AI_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  m_failures.Clear();
  g->WalkTo(POINT3D(0, 0, 500));
  for (int32_t i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Logged("waits for a way-point graph"), 1);
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_TRUE(TakeCalls().empty()) << "no request for a waiting order";
  EXPECT_TRUE(g->HasOrders());

  // Two pieces of graph: the target's cannot be reached from the start's.
  ASSERT_TRUE(m_graph->AddLink(WayPoint(-100.0f, 0.0f), WayPoint(100.0f, 0.0f)));
  SINT::SCRIPT_WAY_POINT* gap = WayPoint(100.0f, 500.0f);
  ASSERT_TRUE(m_graph->AddLink(gap, WayPoint(-100.0f, 500.0f)));
  g->SetWayPointGraph(m_graphRef);
  for (int32_t i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Logged("Go to fail! Can't find a path for character"), 1);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(g->HasOrders());
  // A new order is logged again, once.
  g->ClearOrders();
  g->RunTo(POINT3D(0, 0, 500));
  for (int32_t i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Logged("Go to fail! Can't find a path for character"), 2);
  // Once the pieces are joined the waiting order is searched again and
  // followed: first towards the way point at (100, 0).
  ASSERT_TRUE(m_graph->AddLink(m_graph->GetWayPoint(1), gap));
  Frame();
  EXPECT_EQ(TakeCalls(), AI_LINES{"Run 90"});
  EXPECT_EQ(Logged("Go to fail!"), 2);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AiBasedGameplayTest, OrdersGoToTheStartOfAnAnimationOrAreRefusedWithAWarning) {
  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->WalkToAnimationStart(Clip(10, VECTOR(30.0f, 0.0f, 40.0f))));
  EXPECT_TRUE(g->RunToAnimationStart(Clip(10, VECTOR(-5.0f, 1.0f, 2.0f))));
  // A clip without tracks starts at the origin.
  const COM_INSTANCE bare = New(M3D::ANIM_PC::GetClassDescriptor());
  EXPECT_TRUE(g->WalkToAnimationStart(bare));
  m_failures.Clear();
  EXPECT_FALSE(g->WalkToAnimationStart(COM_INSTANCE()));
  EXPECT_FALSE(g->RunToAnimationStart(m_graphRef));
  EXPECT_FALSE(g->PlayAnimation(COM_INSTANCE(), 1, false));
  EXPECT_FALSE(g->PlayAnimation(m_graphRef, 1, false));
  EXPECT_EQ(m_failures.Warnings(), 4);
  const auto& orders = g->GetOrders();
  ASSERT_EQ(orders.size(), 3u);
  const struct {
    int32_t kind;
    float x, y, z;
  } expected[] = {{AI_GAMEPLAY::ORDER_WALK, 30, 0, 40}, {AI_GAMEPLAY::ORDER_RUN, -5, 1, 2}, {AI_GAMEPLAY::ORDER_WALK, 0, 0, 0}};
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(orders[i].kind, expected[i].kind);
    EXPECT_FLOAT_EQ(orders[i].target.x, expected[i].x);
    EXPECT_FLOAT_EQ(orders[i].target.y, expected[i].y);
    EXPECT_FLOAT_EQ(orders[i].target.z, expected[i].z);
    EXPECT_TRUE(orders[i].animation.IsNull());
  }
}

// ---------------------------------------------------------------- play orders

TEST_F(AiBasedGameplayTest, APlayOrderEndsWithTheCharactersAnimationAtTheGameplaysSpeed) {
  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  const COM_INSTANCE clip = Clip(10);
  ASSERT_TRUE(g->PlayAnimation(clip, 1, false));
  ASSERT_TRUE(g->PlayAnimation(clip, 0, true));
  ASSERT_EQ(g->GetOrders().size(), 2u);
  // The handles' settings: B, C and D on, A as given, held for a count of 0.
  const struct {
    bool a, hold;
    int32_t repeat;
  } settings[] = {{false, false, 1}, {true, true, 0}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const AI_GAMEPLAY::ORDER& order = g->GetOrders()[i];
    EXPECT_EQ(order.kind, AI_GAMEPLAY::ORDER_PLAY);
    auto* anim = dynamic_cast<SINT::ANIM*>(order.animation.GetCommunicator(0));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->GetAnimation().GetHandle(), clip.GetHandle());
    EXPECT_TRUE(anim->GetFlagB() && anim->GetFlagC() && anim->GetFlagD());
    EXPECT_EQ(anim->GetFlagA(), settings[i].a);
    EXPECT_EQ(anim->GetHoldFlag(), settings[i].hold);
    EXPECT_EQ(anim->GetRepeatCount(), settings[i].repeat);
  }

  // The kit's speed scale times the gameplay's factor sets the speed of
  // the animation that plays.
  Kit()->SetSpeedScale(1.5f);
  g->SetSpeedFactor(2.0f);
  const COM_INSTANCE first = g->GetOrders()[0].animation;
  Frame();
  EXPECT_EQ(g->GetCurrentAnimation().GetHandle(), first.GetHandle());
  const COM_INSTANCE node = Entity()->GetCurrentAnimNode();
  M3D::ANIM_NODE_STRUCT* player = M3D::ANIM_NODE::GetAnimNodeStruct(&node);
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->GetTime().GetSpeed(), 3.0f);
  EXPECT_TRUE(TakeCalls().empty());
  // Three frames of the clip at speed 3 pass at every frame: done within a
  // few frames, and not at once.
  int32_t frames = 0;
  while (g->GetOrders().size() == 2 && frames < 60) {
    Frame();
    ++frames;
  }
  EXPECT_GE(frames, 2);
  EXPECT_LT(frames, 60);
  EXPECT_EQ(TakeCalls(), AI_LINES{"StopMoving 0"});
  EXPECT_TRUE(g->GetCurrentAnimation().IsNull());
  // The held animation starts and never ends.
  Frame();
  EXPECT_EQ(g->GetCurrentAnimation().GetHandle(), g->GetOrders()[0].animation.GetHandle());
  for (int32_t i = 0; i < 60; ++i) Frame();
  EXPECT_TRUE(g->HasOrders());
}

// ---------------------------------------------------------------- switches and script methods

TEST_F(AiBasedGameplayTest, MethodsFiftyFourToSixtyEightDriveTheQueue) {
  OneLink();
  AI_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  KCOM::COMMUNICATOR_DESCRIPTOR* d = AI_GAMEPLAY::GetClassDescriptor();
  COM_INSTANCE self(m_gameplay);
  auto call = [&](int32_t number, std::vector<uint8_t> block = {}, void* result = nullptr) {
    d->CallMethod(number, &self, result, block.empty() ? nullptr : block.data());
  };
  auto word = [](const COM_INSTANCE& reference) {
    const uint32_t raw = P32<COM_HANDLE>(reference.GetHandle()).Raw();
    std::vector<uint8_t> block(4);
    std::memcpy(block.data(), &raw, 4);
    return block;
  };
  auto point = [](float x, float y, float z) {
    const float v[4] = {x, y, z, 0.0f};
    std::vector<uint8_t> block(16);
    std::memcpy(block.data(), v, 16);
    return block;
  };
  auto number = [](float f) {
    std::vector<uint8_t> block(4);
    std::memcpy(block.data(), &f, 4);
    return block;
  };
  uint8_t has = 0xAA;

  call(AI_GAMEPLAY::METHOD_SET_WAY_POINT_GRAPH, word(m_graphRef));
  EXPECT_EQ(g->GetWayPointGraph().GetHandle(), m_graphRef.GetHandle());
  call(AI_GAMEPLAY::METHOD_HAS_ORDERS, {}, &has);
  EXPECT_EQ(has, 0);
  call(AI_GAMEPLAY::METHOD_WALK_TO, point(0, 0, 300));
  call(AI_GAMEPLAY::METHOD_RUN_TO, point(-300, 0, 0));
  call(AI_GAMEPLAY::METHOD_WALK_TO_ANIMATION_START, word(Clip(5, VECTOR(7.0f, 0.0f, 9.0f))));
  call(AI_GAMEPLAY::METHOD_RUN_TO_ANIMATION_START, word(Clip(5)));
  std::vector<uint8_t> play = word(Clip(5));
  const int32_t repeat = 2;
  play.resize(9);
  std::memcpy(&play[4], &repeat, 4);
  play[8] = 1;
  call(AI_GAMEPLAY::METHOD_PLAY_ANIMATION, play);
  ASSERT_EQ(g->GetOrders().size(), 5u);
  EXPECT_EQ(g->GetOrders()[1].kind, AI_GAMEPLAY::ORDER_RUN);
  EXPECT_FLOAT_EQ(g->GetOrders()[2].target.z, 9.0f);
  EXPECT_EQ(g->GetOrders()[3].kind, AI_GAMEPLAY::ORDER_RUN);
  auto* anim = dynamic_cast<SINT::ANIM*>(g->GetOrders()[4].animation.GetCommunicator(0));
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->GetRepeatCount(), 2);
  EXPECT_TRUE(anim->GetFlagA());
  call(AI_GAMEPLAY::METHOD_HAS_ORDERS, {}, &has);
  EXPECT_EQ(has, 1);

  Frame();
  EXPECT_EQ(TakeCalls(), AI_LINES{"Walk 0"});
  // Paused: told to stop every frame, the queue and the path kept.
  call(AI_GAMEPLAY::METHOD_PAUSE_ORDERS);
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), (AI_LINES{"StopMoving 0", "StopMoving 0"}));
  EXPECT_EQ(g->GetOrders().size(), 5u);
  EXPECT_EQ(g->GetPath().size(), 1u);
  call(AI_GAMEPLAY::METHOD_RESUME_ORDERS);
  Frame();
  EXPECT_EQ(TakeCalls(), AI_LINES{"Walk 0"});
  call(AI_GAMEPLAY::METHOD_STOP_CHARACTER, number(2.0f));
  EXPECT_EQ(TakeCalls(), AI_LINES{"StopMoving 2"});

  float factor = 0.0f;
  call(AI_GAMEPLAY::METHOD_SET_SPEED_FACTOR, number(0.75f));
  call(AI_GAMEPLAY::METHOD_GET_SPEED_FACTOR, {}, &factor);
  EXPECT_EQ(factor, 0.75f);

  // Disabled: no orders, no path, no update at all.
  call(AI_GAMEPLAY::METHOD_DISABLE);
  EXPECT_FALSE(g->HasOrders());
  EXPECT_TRUE(g->GetPath().empty());
  g->WalkTo(POINT3D(0, 0, 300));
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
  call(AI_GAMEPLAY::METHOD_ENABLE);
  EXPECT_EQ(TakeCalls(), AI_LINES{"ResetToStand"});
  Frame();
  EXPECT_EQ(TakeCalls(), AI_LINES{"Walk 0"});
  call(AI_GAMEPLAY::METHOD_CLEAR_ORDERS);
  EXPECT_FALSE(g->HasOrders());
  Frame();
  EXPECT_EQ(TakeCalls(), AI_LINES{"StopMoving 0"});

  // A graph argument of another class is null (warned); the gameplays'
  // own methods reach the base.
  m_failures.Clear();
  call(AI_GAMEPLAY::METHOD_SET_WAY_POINT_GRAPH, word(m_entity));
  EXPECT_TRUE(g->GetWayPointGraph().IsNull());
  EXPECT_EQ(m_failures.Warnings(), 1);
  call(GAMEPLAY_ABC::METHOD_PAUSE);
  EXPECT_TRUE(g->IsPaused());
  EXPECT_FALSE(g->AreOrdersPaused());
}

TEST_F(AiBasedGameplayTest, TheClassIsAPausableGameplayWithAPadAndSwitchingOnStandsTheCharacter) {
  KCOM::COMMUNICATOR_DESCRIPTOR* d = AI_GAMEPLAY::GetClassDescriptor();
  for (int32_t n = 16; n <= 68; ++n) {
    if (n == GAMEPLAY_ABC::METHOD_RESERVED_41) continue;
    EXPECT_NE(d->GetMethodDescriptor(n), nullptr) << n;
  }
  EXPECT_FALSE(d->IsAbstract());
  EXPECT_TRUE(d->IsKindOf(GAMEPLAY_ABC::CLASS_ID));
  bool pausable = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) pausable = pausable || GetPausableClass(i) == d;
  EXPECT_TRUE(pausable);
  bool registered = false;
  for (int32_t i = 0; i < SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptorCount(); ++i)
    registered = registered || SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptor(i) == d;
  EXPECT_TRUE(registered);

  AI_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  SINT::PAD* pad = SINT::PAD::From(g->GetPad());
  ASSERT_NE(pad, nullptr);
  // The gameplay observes its pad: taking its entry out succeeds once.
  EXPECT_TRUE(pad->RemoveObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, g));
  EXPECT_FALSE(pad->RemoveObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, g));
  g->SetActive(false);
  EXPECT_TRUE(TakeCalls().empty());
  g->SetActive(true);
  EXPECT_EQ(TakeCalls(), AI_LINES{"ResetToStand"});
  EXPECT_TRUE(Entity()->HasFlag(SINT::SEF_GAMEPLAY_CONTROLLED));
  // Inactive: the gameplays' walk passes it by.
  g->WalkTo(POINT3D(0, 0, 300));
  g->SetActive(false);
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
}

// ---------------------------------------------------------------- stored image

TEST_F(AiBasedGameplayTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, AI_GAMEPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), AI_GAMEPLAY::IMAGE_SIZE);
  // A character and a graph from which the stored gameplay finds its path
  // (the target alone); both are let go before the image is written.
  OneLink();
  ASSERT_NE(NewGameplay(), nullptr);
  constexpr int32_t kId = 47;
  DATABANK_WRITER writer;
  {
    AI_GAMEPLAY stored(AI_GAMEPLAY::GetClassDescriptor(), nullptr);
    stored.SetEntity(m_entity);
    stored.SetWayPointGraph(m_graphRef);
    stored.FollowPath(POINT3D(12, 3, 300), false);
    ASSERT_EQ(stored.GetPath().size(), 1u);
    stored.Disable();
    EXPECT_TRUE(stored.GetPath().empty()) << "disabling drops the path";
    stored.FollowPath(POINT3D(12, 3, 300), false);
    ASSERT_EQ(stored.GetPath().size(), 1u);
    // A stored gameplay names no run-time objects.
    stored.SetEntity(COM_INSTANCE());
    stored.SetWayPointGraph(COM_INSTANCE());
    stored.SetPad(COM_INSTANCE());
    stored.SetSpeedFactor(1.25f);
    stored.Pause();
    stored.SetMoveState(GAMEPLAY_ABC::MOVE_WALK);
    stored.WalkTo(POINT3D(1, 2, 3));
    const int32_t object = writer.AddObject(AI_GAMEPLAY::CLASS_ID, kId, &stored);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), AI_GAMEPLAY::IMAGE_SIZE);
    float f = 0.0f;
    std::memcpy(&f, &image[AI_GAMEPLAY::SPEED_FACTOR_OFFSET], 4);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(image[AI_GAMEPLAY::PAUSED_ORDERS_OFFSET], 1);
    EXPECT_EQ(image[AI_GAMEPLAY::ENABLED_OFFSET], 0);
    // The order list is run-time state.
    for (uint32_t i = AI_GAMEPLAY::ORDERS_OFFSET; i < AI_GAMEPLAY::GRAPH_OFFSET; ++i) EXPECT_EQ(image[i], 0) << i;
  }
  m_database->AddObject(AI_GAMEPLAY::CLASS_ID, kId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kId, AI_GAMEPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<AI_GAMEPLAY*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  // The loaded gameplay has a pad of its own, which it observes.
  SINT::PAD* pad = SINT::PAD::From(loaded->GetPad());
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(pad->RemoveObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, loaded));
  EXPECT_EQ(loaded->GetSpeedFactor(), 1.25f);
  EXPECT_TRUE(loaded->AreOrdersPaused());
  EXPECT_FALSE(loaded->IsEnabled());
  EXPECT_EQ(loaded->GetMoveState(), GAMEPLAY_ABC::MOVE_WALK);
  EXPECT_FALSE(loaded->HasOrders());
  EXPECT_TRUE(loaded->GetWayPointGraph().IsNull());
  ASSERT_EQ(loaded->GetPath().size(), 1u);
  EXPECT_EQ(loaded->GetPath()[0].x, 12.0f);
  EXPECT_EQ(loaded->GetPath()[0].y, 3.0f);
  EXPECT_EQ(loaded->GetPath()[0].z, 300.0f);
}

}  // namespace
}  // namespace VYN::TEST

// The engine object's frame (update order, frame time, frame cap, scene and
// present), its roots and script methods, and the display manager's lists,
// deferred deletes and stacks, on a context that records scene calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/M3D/Moteur3DLinks.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace {

using M3D::MOTEUR_3D;

// A device-less context that records the scene calls.
class SCENE_CONTEXT : public RENDER_CONTEXT {
 public:
  // Records the attempt before its outcome is known, so a failed begin still shows up in the log.
  // The in-scene flag follows beginSucceeds: a refused begin leaves the context outside a scene,
  // and no EndScene is expected for it.
  bool BeginScene() override {
    calls.push_back("BeginScene");
    SetInSceneFlag(beginSucceeds);
    return beginSucceeds;
  }
  void EndScene() override {
    calls.push_back("EndScene");
    SetInSceneFlag(false);
  }
  // Leaves the in-scene flag alone, because a frame is presented after EndScene and also after a
  // begin that failed.
  int32_t Present() override {
    calls.push_back("Present");
    return 0;
  }
  bool IsActive() const override { return active; }
  // One list for all three scene calls, so a test can compare their order across several frames
  // and not just their number.
  std::vector<std::string> calls;
  bool beginSucceeds = true;
  bool active = true;
};

// The frame time the engine reads through FrameSeconds. It has to be reachable from a plain
// function, hence file scope. SetUp does not reset it, so a test that calls Update sets it first.
float s_frameSeconds = 0.0f;
float FrameSeconds() { return s_frameSeconds; }

// Fixture that prepares the clock, the context and the frame-time source but makes no engine. The
// first call of Engine() constructs it, which lets a test look at the construction itself;
// TearDown deletes it in the reverse order of what it stands on.
class EngineTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The clock starts at 1000 ms and moves on by 0.5 ms at each reading. The first reading gives
    // 1000, the second 1000.5 if nothing else advances it, so time passes even in a loop that only
    // polls the clock.
    m_time = STEPPING_TIME::Install(0.5f, 1000.0f);
    // Handed to the render manager on the next line; the pointer kept here only lets the tests
    // read the log and set the switches.
    m_context = new SCENE_CONTEXT;
    RENDER_MANAGER::Create(m_context);
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    // The frame start is static and would otherwise carry over from the test before. Zero lies
    // 1000 ms before the stepping clock's first reading, so the first display finds the frame cap
    // long reached.
    MOTEUR_3D::SetPreviousFrameStart(0.0f);
    MOTEUR_3D::SetFrameSecondsSource(&FrameSeconds);
    DISPLAY_MANAGER::ResetRequestFlags();
  }
  void TearDown() override {
    // Releases of instances are switched off only while the engine is deleted. The switch is
    // global, so it must be turned on again before the rest of the teardown and the next test.
    SetComInstanceReleaseDisabled(true);
    MOTEUR_3D::DeleteInstance();
    SetComInstanceReleaseDisabled(false);
    // The source is static too and outlives the engine, so the pointer to the test's function is
    // withdrawn. The render manager and the clock go only after the engine that uses them.
    MOTEUR_3D::SetFrameSecondsSource(nullptr);
    RENDER_MANAGER::Release();
    KCORE::TIME::Release();
    SceneTest::TearDown();
  }
  MOTEUR_3D* Engine() { return MOTEUR_3D::Instance(); }
  // A 2D element (the display lists and a 3D interface take no other
  // object), its priority the fake's.
  COM_INSTANCE Element(float priority) {
    // The class descriptor has to be initialised before an instance is made from it; each call
    // does so again, which lets a test make as many elements as it likes.
    M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor()->Init();
    COM_INSTANCE element = New(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor());
    // The fake looks priorities up by handle, so the entry can only be written once the element
    // exists.
    m_fakes.elements.priorities[element.GetHandle()] = priority;
    return element;
  }
  // Takes the script's way in: the method number goes through the class descriptor instead of a
  // direct C++ call. The arguments are a raw block laid out as the method reads it, and both
  // pointers may stay null for methods that need neither.
  int32_t Call(int32_t method, void* arguments = nullptr, void* result = nullptr) {
    return MOTEUR_3D::GetDescriptor()->CallMethod(method, Engine(), result, arguments);
  }

  // A member, so the fakes exist before SetUp and until after TearDown. Managers created or
  // deleted by the engine at either end therefore still reach them.
  INSTALLED_ENGINE_FAKES m_fakes;
  STEPPING_TIME* m_time = nullptr;
  SCENE_CONTEXT* m_context = nullptr;
};

// Three frames cover both ends and the middle of the range: -0.5 s becomes 0, 7 s becomes 3, and
// 0.25 s passes unchanged.
TEST_F(EngineTest, FrameTimeIsClampedToZeroToThreeSecondsAndManagersRunInOrder) {
  MOTEUR_3D* engine = Engine();
  // Constructing the engine has already recorded the creation of its managers; without this the
  // first three entries would be those and not the frame's updates.
  m_fakes.managers.calls.clear();
  for (float seconds : {-0.5f, 7.0f, 0.25f}) {
    s_frameSeconds = seconds;
    engine->Update();
  }
  EXPECT_EQ(m_fakes.managers.behaviorSeconds, (std::vector<float>{0.0f, 3.0f, 0.25f}));
  // Three frames were run, so the log holds several rounds; the first three entries are the first
  // frame's and show the order within one.
  const std::vector<std::string> frame(m_fakes.managers.calls.begin(), m_fakes.managers.calls.begin() + 3);
  EXPECT_EQ(frame, (std::vector<std::string>{"UpdateBehaviors", "UpdateInterfaces", "UpdatePhysics"}));

  // Inactive window: nothing advances.
  m_fakes.managers.calls.clear();
  // The flag is static and stays false when this test ends; the next SetUp sets it to true again.
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  m_context->SetMinimized(true);
  engine->Update();
  m_context->SetMinimized(false);
  EXPECT_TRUE(m_fakes.managers.calls.empty());
}

// Zone particles that count their updates and the time they were given.
class COUNTING_ZONE_PARTICLES : public M3D::ZONE_PARTICLES {
 public:
  // Has the plain function form SetFactory takes. Objects made here enter the list of living ones,
  // which the destructor relies on.
  static ZONE_PARTICLES* Make() {
    auto* made = new COUNTING_ZONE_PARTICLES;
    Made().push_back(made);
    return made;
  }
  // The list is shared by all tests of the process and created at first use. Since each object
  // takes itself out when it dies, its size is the number alive now, not the number ever made.
  static std::vector<COUNTING_ZONE_PARTICLES*>& Made() {
    static std::vector<COUNTING_ZONE_PARTICLES*> made;
    return made;
  }
  // Needs the object to be in the list: erasing the end position that find gives for a missing one
  // would be undefined. Make is therefore the way to create one.
  ~COUNTING_ZONE_PARTICLES() override { Made().erase(std::find(Made().begin(), Made().end(), this)); }
  // Does not call the base class, so nothing is simulated: the number of entries is the number of
  // updates, and each entry is the time given.
  void Update(float seconds) override { updates.push_back(seconds); }
  void ClearEmitters() override {}
  void ClearAll() override {}
  std::vector<float> updates;
};

// The counting particles of a zone node's zone.
COUNTING_ZONE_PARTICLES* ParticlesOf(NODE* node) {
  // The node's entity must be a zone and its particles must have been made while the counting
  // factory was set, for the second cast is unchecked. A scene graph node works as well, because
  // its entity also casts to a zone.
  return static_cast<COUNTING_ZONE_PARTICLES*>(dynamic_cast<M3D::ZONE*>(node->GetEntity())->GetParticles());
}

// The engine's frame gives every zone of a registered scene graph, and the
// scene graph itself, its entity update once, with the main clock's frame
// delta in seconds; a scene graph that is not registered is left alone.
TEST_F(EngineTest, EachFrameUpdatesTheZonesOfTheRegisteredSceneGraphsOnce) {
  // Must come before the nodes: zones made while no factory is set would not get counting
  // particles. It is withdrawn again once the last zone exists.
  M3D::ZONE_PARTICLES::SetFactory(&COUNTING_ZONE_PARTICLES::Make);
  COM_INSTANCE sceneRef, otherRef;
  NODE* scene = NewNode(M3D::SCENE_GRAPH::CLASS_ID, &sceneRef);
  NODE* other = NewNode(M3D::SCENE_GRAPH::CLASS_ID, &otherRef);
  NODE* zones[2] = {NewZoneNode(-10, 10), NewZoneNode(20, 30)};
  for (NODE* zone : zones) ASSERT_TRUE(scene->AttachChild(Ref(zone), false));
  NODE* elsewhere = NewZoneNode(-5, 5);
  ASSERT_TRUE(other->AttachChild(Ref(elsewhere), false));
  M3D::ZONE_PARTICLES::SetFactory(nullptr);
  // Two scene graphs and three zones, five in all: each scene graph has particles of its own
  // besides those of its child zones.
  ASSERT_EQ(COUNTING_ZONE_PARTICLES::Made().size(), 5u);
  MOTEUR_3D* engine = Engine();
  // Only the first scene graph is registered. The second is built the same way, so the missing
  // registration is the one difference that can explain its lack of updates.
  engine->AddNode(sceneRef);
  // Deliberately far from the clock's delta of about 40 ms: if zones were given this frame time
  // instead of the clock's delta, the comparison would fail.
  s_frameSeconds = 1.0f;
  std::vector<float> deltas;
  for (int frame = 0; frame < 2; ++frame) {
    // The order matters: the time is advanced, the clock then works out its delta from it, and the
    // engine's frame hands that delta on.
    m_time->Advance(40.0f);
    m_time->Update();
    engine->Update();
    // Read back from the clock instead of being written as 0.04, since each reading of the
    // stepping time adds its own half millisecond.
    deltas.push_back(KCORE::TIME::Instance()->GetMainClock().GetDeltaSeconds());
  }
  // Comparing the whole vectors checks two things at once: one update per frame, so two entries,
  // and the right delta in each.
  for (NODE* node : {scene, zones[0], zones[1]}) EXPECT_EQ(ParticlesOf(node)->updates, deltas);
  for (NODE* node : {other, elsewhere}) EXPECT_TRUE(ParticlesOf(node)->updates.empty());
}

// A node leaves every list of the zone it joined, whatever its fathers or
// its entity become: a node without an entity between the scene graph and a
// listed child takes a zone entity (script method 38) and so becomes the
// child's nearest zone, or the child is given an entity of another kind by
// the engine; the child then leaves and goes. No list of the scene graph
// names it afterwards, the next node made (which may take its memory) is
// listed nowhere, and the engine's frame walks the zone list safely. One row
// per list a zone keeps of nodes.
TEST_F(EngineTest, ANodeLeavesTheListsItJoinedWhateverItsFathersOrEntityBecome) {
  using K = M3D::ZONE::CONTAINER_KIND;
  // One case: the entity to give the child, the flags that influence which lists it joins, and the
  // lists it is expected in right after it is attached.
  struct ROW {
    const char* name;
    int32_t classId;
    uint32_t meshFlags;
    uint32_t lightFlags;
    bool dynamicSkeleton;
    std::vector<K> lists;
    // The scene graph's list of zone nodes is not one of the container kinds, so it needs a field
    // of its own.
    bool zoneNodeList;
  };
  // Some rows expect two lists for one node: a mesh with flag 0x80 joins the meshes and the
  // dynamics, a light with flag 1 both light lists. A node that left only one of its two would be
  // caught.
  const ROW rows[] = {
      {"mesh", 2009, 0, 0, false, {K::MESHES}, false},
      {"dynamic mesh", 2009, 0x80, 0, false, {K::MESHES, K::DYNAMICS}, false},
      {"force field", 2011, 0, 0, false, {K::FORCE_FIELDS}, false},
      {"dynamic skeleton", 2013, 0, 0, true, {K::SKELETONS, K::DYNAMICS}, false},
      {"twin portal", 2015, 0, 0, false, {K::PORTALS, K::PORTAL_LIST}, false},
      {"trigger", 2017, 0, 0, false, {K::TRIGGERS}, false},
      {"emitter", 2019, 0, 0, false, {K::EMITTERS}, false},
      {"light, flag 1", 2049, 0, 1, false, {K::LIGHTS, K::SECOND_LIGHTS}, false},
      {"glow", 2072, 0, 0, false, {K::GLOWS}, false},
      {"primitive set", 2090, 0, 0, false, {K::PRIMITIVE_SETS}, false},
      {"collision mesh", 2107, 0, 0, false, {K::COLLISION_MESHES}, false},
      {"way point", 2108, 0, 0, false, {K::WAY_POINTS}, false},
      {"mesh group", 2109, 0, 0, false, {K::MESH_GROUPS}, false},
      {"zone", M3D::ZONE::CLASS_ID, 0, 0, false, {}, true},
  };
  // One engine serves all 28 passes, 14 rows in two variants, so each pass must take its scene out
  // again at the end.
  MOTEUR_3D* engine = Engine();
  s_frameSeconds = 1.0f;
  // True turns the node between scene and child into a zone; false leaves the tree alone and
  // replaces the child's entity. The first changes where a search upwards ends, the second what
  // the child seems to be.
  for (const bool fatherBecomesZone : {true, false})
  for (const ROW& row : rows) {
    const std::string name = std::string(row.name) + (fatherBecomesZone ? ", father made a zone" : ", entity changed");
    COM_INSTANCE sceneRef;
    NODE* scene = NewNode(M3D::SCENE_GRAPH::CLASS_ID, &sceneRef);
    auto* graph = dynamic_cast<M3D::SCENE_GRAPH*>(scene->GetEntity());
    engine->AddNode(sceneRef);
    // Has no entity yet, so when the child is attached its nearest zone is the scene graph, whose
    // lists it joins.
    NODE* between = NewNode();
    ASSERT_TRUE(scene->AttachChild(Ref(between), false));
    // The child is held by its father and by this reference only.
    COM_INSTANCE childRef(NODE::GetClassDescriptor()->CreateInstance());
    NODE* child = NODE::From(childRef);
    child->SetEntityReference(row.classId == M3D::ZONE::CLASS_ID ? New(M3D::ZONE::GetClassDescriptor())
                                                                 : NewEntity(row.classId));
    // The real zone gives no fake here and is passed over. The flags have to be in place before
    // the child is attached, because the lists it joins depend on them.
    if (FAKE_ENTITY* fake = FakeOf(child)) {
      fake->meshFlags = row.meshFlags;
      fake->lightFlags = row.lightFlags;
      fake->dynamic = row.dynamicSkeleton;
    }
    ASSERT_TRUE(between->AttachChild(childRef, false));
    // Gives the numbers of the lists that name the node, in ascending order. CONTAINER_COUNT, one
    // past the last kind, stands for the list of zone nodes, so a single vector can be compared.
    // The lambda never reads through the pointer itself, which matters when the node is gone.
    const auto listed = [&](const NODE* node) {
      std::vector<int32_t> found;
      for (int32_t kind = 0; kind < M3D::ZONE::CONTAINER_COUNT; ++kind)
        if (graph->Contains(static_cast<K>(kind), node)) found.push_back(kind);
      const std::vector<NODE*>& zones = graph->GetZoneNodes();
      if (std::find(zones.begin(), zones.end(), node) != zones.end()) found.push_back(M3D::ZONE::CONTAINER_COUNT);
      return found;
    };
    std::vector<int32_t> expected(row.lists.begin(), row.lists.end());
    if (row.zoneNodeList) expected.push_back(M3D::ZONE::CONTAINER_COUNT);
    // The rows name their lists in any order, while the lambda finds them by rising number;
    // sorting makes the two comparable.
    std::sort(expected.begin(), expected.end());
    // Also guards the later check: had the child never been listed, finding it in no list after
    // its removal would prove nothing.
    ASSERT_EQ(listed(child), expected) << name;

    if (fatherBecomesZone) {
      // The script call needs a reference word, so the zone entity is made first and kept alive by
      // this local until the call is over.
      const COM_INSTANCE zoneEntity = New(M3D::ZONE::GetClassDescriptor());
      // The argument block is two 32-bit words: the handle packed into one word, then zero.
      std::unique_ptr<uint32_t[]> words(new uint32_t[2]{P32<COM_HANDLE>(zoneEntity.GetHandle()).Raw(), 0});
      Ref(between).CallMethod(38, words.get(), nullptr);
      ASSERT_EQ(between->FindZoneFatherNode(), scene);
      // The heart of this variant: the child still stands in the scene graph's lists, but a search
      // upwards now ends at the node between. A removal that looked for the lists that way would
      // go to the wrong zone and leave the old entries behind.
      ASSERT_EQ(child->FindZoneFatherNode(), between) << name;
    } else {
      // The new entity is of a kind that no longer matches the row, so the lists to leave cannot
      // be worked out from the entity the child has now.
      child->SetEntityReference(NewEntity(2016));
    }

    // Taken after all other nodes are made, so that the child's end is the only thing that can
    // change the count.
    const int32_t nodes = NODE::GetClassDescriptor()->GetHandleCount();
    // The father's hold goes first, since the call needs the reference; clearing that reference
    // then drops the last hold and destroys the child.
    between->RemoveChild(childRef);
    childRef.Clear();
    ASSERT_EQ(NODE::GetClassDescriptor()->GetHandleCount(), nodes - 1) << name << ": the child went";
    // From here on this is only an address to compare with the entries of the lists; the object
    // behind it no longer exists.
    const NODE* gone = child;
    EXPECT_TRUE(listed(gone).empty()) << name << ": a list still names the node gone";

    COM_INSTANCE nextRef(NODE::GetClassDescriptor()->CreateInstance());
    EXPECT_TRUE(listed(NODE::From(nextRef)).empty()) << name << ": the next node made is listed";
    m_time->Advance(40.0f);
    m_time->Update();
    engine->Update();
    // Takes this pass's scene out of the shared engine, so that the next row's frame walks its own
    // scene alone.
    engine->RemoveNode(sceneRef);
  }
}

// A scene graph released while a second object of its handle exists (the
// copy then takes its place) hands its list of zone nodes to that copy, as
// a zone hands over its lights: the engine's frame updates the zones
// through the copy, and a zone node that leaves and goes leaves the copy's
// list, so that the next node made is listed nowhere.
TEST_F(EngineTest, ASceneGraphReleasedWithASecondCopyHandsItsZoneNodesOver) {
  // Set while both the scene graph and the zone are made, so each gets counting particles; it is
  // withdrawn before anything is released.
  M3D::ZONE_PARTICLES::SetFactory(&COUNTING_ZONE_PARTICLES::Make);
  COM_INSTANCE sceneRef;
  NODE* scene = NewNode(M3D::SCENE_GRAPH::CLASS_ID, &sceneRef);
  // The zone node is held by its father and by this reference only.
  COM_INSTANCE zoneRef(NODE::GetClassDescriptor()->CreateInstance());
  NODE* zoneNode = NODE::From(zoneRef);
  zoneNode->SetEntityReference(New(M3D::ZONE::GetClassDescriptor()));
  ASSERT_TRUE(scene->AttachChild(zoneRef, false));
  M3D::ZONE_PARTICLES::SetFactory(nullptr);
  auto* graph = dynamic_cast<M3D::SCENE_GRAPH*>(scene->GetEntity());
  ASSERT_NE(graph, nullptr);
  // Fixes the starting point: exactly one zone node is listed, so the same list found in the copy
  // must have been handed over.
  ASSERT_EQ(graph->GetZoneNodes(), std::vector<NODE*>{zoneNode});

  // The result is the object that now answers for the scene graph's handle. The old pointer is not
  // used again after this call.
  M3D::SCENE_GRAPH* copy = ReleasedForACopy(graph);
  // The node reaches its entity through the handle, so it must now find the copy without having
  // been told.
  ASSERT_EQ(scene->GetEntity(), copy);
  EXPECT_EQ(copy->GetZoneNodes(), std::vector<NODE*>{zoneNode}) << "the copy lists the zone node";

  MOTEUR_3D* engine = Engine();
  engine->AddNode(sceneRef);
  s_frameSeconds = 1.0f;
  // Same order as a running program: time, then clock, then engine. Each call is one frame and
  // should add one update to each zone it reaches.
  const auto frame = [&] {
    m_time->Advance(40.0f);
    m_time->Update();
    engine->Update();
  };
  frame();
  EXPECT_EQ(ParticlesOf(zoneNode)->updates.size(), 1u) << "the frame updates the zone through the copy";

  const int32_t nodes = NODE::GetClassDescriptor()->GetHandleCount();
  // The father lets go first, then the last reference, so the node really dies and the copy has to
  // drop it from its list.
  scene->RemoveChild(zoneRef);
  zoneRef.Clear();
  ASSERT_EQ(NODE::GetClassDescriptor()->GetHandleCount(), nodes - 1) << "the zone node went";
  EXPECT_TRUE(copy->GetZoneNodes().empty()) << "the copy still lists the node gone";
  COM_INSTANCE nextRef(NODE::GetClassDescriptor()->CreateInstance());
  // Fetched after the new node exists: if the node made next got the old one's memory, a stale
  // entry would now appear to name it.
  const std::vector<NODE*>& listed = copy->GetZoneNodes();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), NODE::From(nextRef)), listed.end()) << "the next node is listed";
  // A second frame after the zone node's end: the engine walks the copy's list again and would run
  // into the dead node if it were still there.
  frame();
  engine->RemoveNode(sceneRef);
}

// The cap is 10 ms from frame start to frame start. The first display starts at 1000; the second
// asks at 1004, sleeps for the missing 6 ms and starts at 1010 or at most one clock step later.
TEST_F(EngineTest, DisplaysFourMillisecondsApartWaitUntilTenAfterTheFirstStart) {
  MOTEUR_3D* engine = Engine();
  engine->Display();
  const float first = MOTEUR_3D::GetPreviousFrameStart();
  EXPECT_EQ(first, 1000.0f) << "the first display never waits";
  // The first display's reading already moved the clock by 0.5 ms, so 3.5 more bring the next
  // reading to exactly 4 ms after the first start.
  m_time->Advance(4.0f - 0.5f);
  engine->Display();
  const float second = MOTEUR_3D::GetPreviousFrameStart();
  EXPECT_GE(second, first + 10.0f);
  // The upper bound is one clock step, which shows the wait ends as soon as a reading reaches the
  // cap.
  EXPECT_LT(second, first + 10.5f);
  // The wait slept for what was left each time it found the cap not reached.
  const std::vector<float>& sleeps = m_time->GetSleeps();
  ASSERT_FALSE(sleeps.empty());
  EXPECT_FLOAT_EQ(sleeps.front(), 10.0f - 4.0f);
  // Even the last sleep asks for a positive time: once nothing is left, the wait ends instead of
  // sleeping for zero.
  EXPECT_GT(sleeps.back(), 0.0f);
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"BeginScene", "EndScene", "Present", "BeginScene",
                                                        "EndScene", "Present"}));
}

TEST_F(EngineTest, WithoutTheFrameCapADisplayDoesNotWait) {
  MOTEUR_3D* engine = Engine();
  // The switch is static and outlasts the engine, so the test turns it on again itself; other
  // tests count on the cap.
  MOTEUR_3D::SetFrameCapEnabled(false);
  engine->Display();
  const float first = MOTEUR_3D::GetPreviousFrameStart();
  m_time->Advance(4.0f - 0.5f);
  engine->Display();
  const float second = MOTEUR_3D::GetPreviousFrameStart();
  MOTEUR_3D::SetFrameCapEnabled(true);
  // The exact value proves a single reading: 1000 plus the 0.5 ms step plus 3.5 is 1004. A second
  // reading would have given 1004.5.
  EXPECT_EQ(second, first + 4.0f) << "one reading of the clock, no wait";
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"BeginScene", "EndScene", "Present", "BeginScene",
                                                        "EndScene", "Present"}));
  // Switched on again, the cap holds from the frame before.
  engine->Display();
  // The frame start was kept up to date while the cap was off, so this display waits from 1004 and
  // starts no earlier than 1014.
  EXPECT_GE(MOTEUR_3D::GetPreviousFrameStart(), second + 10.0f);
}

TEST_F(EngineTest, AFailedBeginSceneSkipsTheDrawingButStillPresents) {
  MOTEUR_3D* engine = Engine();
  m_context->beginSucceeds = false;
  auto* display = DISPLAY_MANAGER::GetInstance();
  // Needs no behaviour of its own; its age in the deferred list tells whether the display
  // manager's frame ran.
  struct PROBE : DISPLAY_MANAGER::DEFERRED_OBJECT {};
  display->DeferDelete(new PROBE);
  engine->Display();
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"BeginScene", "Present"}));
  // Still listed with age 0: a display that ran would have aged the entry, as the deferred delete
  // test shows.
  EXPECT_EQ(display->GetDeferredDeletes().size(), 1u);
  EXPECT_EQ(display->GetDeferredDeletes()[0].age, 0) << "the display manager did not run";

  // An inactive context neither draws nor presents, nor moves the frame start.
  m_context->calls.clear();
  m_context->active = false;
  // Kept to show that a skipped display does not count as a frame: otherwise the next real one
  // would wait for a frame that was never shown.
  const float start = MOTEUR_3D::GetPreviousFrameStart();
  engine->Display();
  EXPECT_TRUE(m_context->calls.empty());
  EXPECT_EQ(MOTEUR_3D::GetPreviousFrameStart(), start);
}

TEST_F(EngineTest, RootsListTwiceAndRemoveTakesTheFirstEntryOnly) {
  MOTEUR_3D* engine = Engine();
  COM_INSTANCE node;
  NewNode(0, &node);
  COM_INSTANCE other;
  NewNode(0, &other);
  // A script passes a node as one packed 32-bit word, so the address of this word is the whole
  // argument block. The cast is needed only because Call takes a pointer to non-const.
  const uint32_t word = P32<COM_HANDLE>(node.GetHandle()).Raw();
  Call(MOTEUR_3D::METHOD_ADD_NODE, const_cast<uint32_t*>(&word));
  engine->AddNode(other);
  Call(MOTEUR_3D::METHOD_ADD_NODE, const_cast<uint32_t*>(&word));
  ASSERT_EQ(engine->GetRoots().size(), 3u);
  Call(MOTEUR_3D::METHOD_REMOVE_NODE, const_cast<uint32_t*>(&word));
  // The list was node, other, node. Removing the first match leaves other, node, so the order of
  // the rest is kept and the second entry still holds the node.
  ASSERT_EQ(engine->GetRoots().size(), 2u);
  EXPECT_EQ(engine->GetRoots()[0], other);
  EXPECT_EQ(engine->GetRoots()[1], node);
  // A node that is not listed: nothing.
  COM_INSTANCE stranger;
  NewNode(0, &stranger);
  engine->RemoveNode(stranger);
  EXPECT_EQ(engine->GetRoots().size(), 2u);
  // Method 11 is reserved and does nothing.
  EXPECT_EQ(Call(MOTEUR_3D::METHOD_RESERVED_11), 0);
}

// The roots hold a father with one child and a node on its own, so the snapshot has entries both
// with and without a father to return to.
TEST_F(EngineTest, SnapshotRestoresMatricesAndReattachesOnlyNodesThatHadAFather) {
  MOTEUR_3D* engine = Engine();
  COM_INSTANCE root, child, loose;
  NODE* rootNode = NewNode(2064, &root);
  NODE* childNode = NewNode(2009, &child);
  NODE* looseNode = NewNode(2009, &loose);
  rootNode->AttachChild(child, false);
  engine->AddNode(root);
  engine->AddNode(loose);
  MATRIX moved = MATRIX::IDENTITY;
  // The child and the loose node are moved along different cells, m[3][0] and m[3][1], so one
  // matrix put back on the wrong node would be noticed.
  moved.m[3][0] = 5.0f;
  childNode->SetGlobalMatrix(moved);
  engine->SnapshotMeshNodes();
  // Three entries from two roots: the snapshot goes down into the children. The order is root,
  // child, loose node, so index 2 is the one without a father.
  ASSERT_EQ(engine->GetSnapshotNodes().size(), 3u);
  EXPECT_TRUE(engine->GetSnapshotFathers()[2].IsNull());

  // Undoes everything the snapshot should bring back: the child loses its father and its matrix,
  // and the loose node is moved.
  rootNode->RemoveChild(child);
  childNode->SetGlobalMatrix(MATRIX::IDENTITY);
  MATRIX elsewhere = MATRIX::IDENTITY;
  elsewhere.m[3][1] = 9.0f;
  looseNode->SetGlobalMatrix(elsewhere);
  // The result matches the number of snapshot entries, including those that have no father to be
  // attached to.
  EXPECT_EQ(engine->RestoreMeshNodes(), 3);
  EXPECT_EQ(childNode->GetFatherNode(), rootNode);
  EXPECT_EQ(childNode->GetGlobalMatrix().m[3][0], 5.0f);
  EXPECT_EQ(looseNode->GetFatherNode(), nullptr);
  // The loose node was at the identity when the snapshot was taken, so the 9 set afterwards must
  // be gone.
  EXPECT_EQ(looseNode->GetGlobalMatrix().m[3][1], 0.0f);
  engine->ClearSnapshot();
  EXPECT_TRUE(engine->GetSnapshotNodes().empty());
}

// Clears the log before the engine exists, so the four creations seen are those of the
// constructor, in its order. Other modules may be registered as well, so the test searches both
// update lists for this engine at priority 2000.
TEST_F(EngineTest, ConstructionRegistersBothPassesAndDestructionLeavesThem) {
  m_fakes.managers.calls.clear();
  MOTEUR_3D* engine = Engine();
  EXPECT_EQ(m_fakes.managers.calls,
            (std::vector<std::string>{"CreateBehaviorManager", "CreateInterfaceManager", "CreatePhysicManager",
                                      "CreateCollisionManager"}));
  bool first = false, second = false;
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i)
    first |= GetUpdateModule(i)->object == engine && GetUpdateModulePriority(i) == 2000;
  for (int32_t i = 0; i < GetUpdateModule2Count(); ++i)
    second |= GetUpdateModule2(i)->object == engine && GetUpdateModule2Priority(i) == 2000;
  EXPECT_TRUE(first && second);
  EXPECT_NE(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
  m_fakes.managers.calls.clear();
  // The engine is deleted here to look at the result. TearDown will call DeleteInstance once more,
  // with no engine left.
  SetComInstanceReleaseDisabled(true);
  MOTEUR_3D::DeleteInstance();
  SetComInstanceReleaseDisabled(false);
  EXPECT_EQ(m_fakes.managers.calls,
            (std::vector<std::string>{"DeleteBehaviorManager", "DeletePhysicManager", "DeleteInterfaceManager"}));
  EXPECT_EQ(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
  // The engine is gone by now; its address is only compared with the entries and not followed.
  for (int32_t i = 0; i < GetUpdateModule2Count(); ++i) EXPECT_NE(GetUpdateModule2(i)->object, engine);
}

TEST_F(EngineTest, DisplayablesGoByDescendingPriorityEqualOnesInArrivalOrder) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // Two elements share priority 5, which is what makes the arrival order visible: a was added
  // before c and must stay before it, between 9 and 1.
  const COM_INSTANCE a = Element(5), b = Element(9), c = Element(5), d = Element(1);
  for (const COM_INSTANCE& e : {a, b, c, d}) display->AddDisplayable(e, true);
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{b, a, c, d}));
  // Adding a listed element moves it (here to the over-interface list).
  m_fakes.elements.overOnly[a.GetHandle()] = true;
  // The flag asks for the under list as before, yet the element's own setting sends it to the
  // other one. It must also leave its old place, or it would be drawn twice.
  display->AddDisplayable(a, true);
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{b, c, d}));
  EXPECT_EQ(display->GetOverInterfaces(), (std::vector<COM_INSTANCE>{a}));
  // The overlays are a list apart: being among the over interfaces does not make an element an
  // overlay, so there is nothing to remove.
  EXPECT_FALSE(display->RemoveOverlay(a));
  // Area 73 marks the element dirty.
  m_fakes.game.area1 = 73;
  display->AddDisplayable(d, false);
  EXPECT_EQ(m_fakes.elements.dirtied[d.GetHandle()], 1);
  // Non-persistent elements leave both lists.
  m_fakes.elements.persistent[c.GetHandle()] = true;
  // Only c was marked persistent, so b leaves the under list and the over list is emptied
  // completely.
  display->RemoveNonPersistent();
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{c}));
  EXPECT_TRUE(display->GetOverInterfaces().empty());
}

// The first display only ages the entry and the second deletes it, so an object deferred during a
// frame outlives the display that follows.
TEST_F(EngineTest, ADeferredDeleteSurvivesOneDisplayAndGoesAtTheNext) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // A member function of a local class cannot use the test's ordinary locals, so the counter is
  // static. It is reset by hand because it keeps its value if the test runs again in the same
  // process.
  static int32_t s_deleted = 0;
  s_deleted = 0;
  struct COUNTED : DISPLAY_MANAGER::DEFERRED_OBJECT {
    ~COUNTED() override { ++s_deleted; }
  };
  display->DeferDelete(new COUNTED);
  display->DeferDelete(nullptr);
  display->Display();
  EXPECT_EQ(s_deleted, 0);
  display->Display();
  EXPECT_EQ(s_deleted, 1);
  EXPECT_TRUE(display->GetDeferredDeletes().empty());
  display->DeferDelete(new COUNTED);
  // A flush does not look at the age: an object that has seen no display yet is deleted at once.
  display->FlushDeferredDeletes();
  EXPECT_EQ(s_deleted, 2);
  // With display disabled nothing changes, not even the ages.
  display->DeferDelete(new COUNTED);
  display->SetDisplayEnabled(false);
  display->Display();
  EXPECT_EQ(display->GetDeferredDeletes()[0].age, 0);
  display->SetDisplayEnabled(true);
}

// The pushes carry 0, 1, 0. The first active list becomes index 1 at the second push and stays
// there through the third; it returns to 0 only when the list pushed with 1 is popped. Each pop is
// given the value of its push.
TEST_F(EngineTest, CullingPushesAndPopsTrackTheFirstActiveList) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->PushCullingVolumes(0);
  display->PushCullingVolumes(1);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 1);
  display->PushCullingVolumes(0);
  int volume = 0;
  display->AddCullingVolume(&volume);
  // A new volume goes to the list on top, here index 2, and not to the first active one.
  EXPECT_EQ(display->GetCullingList(2).size(), 1u);
  display->PopCullingVolumes(0);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 1);
  display->PopCullingVolumes(1);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 0);
  EXPECT_EQ(display->GetCullingListCount(), 1);
  display->PopCullingVolumes(0);
  display->PopCullingVolumes(1);  // an empty stack: nothing
  EXPECT_EQ(display->GetCullingListCount(), 0);

  // The record stack holds bare addresses, so two local ints are enough to tell its entries apart;
  // an empty stack answers with null.
  int a = 0, b = 0;
  EXPECT_EQ(display->GetTopRenderRecord(), nullptr);
  display->PushRenderRecord(&a);
  display->PushRenderRecord(&b);
  EXPECT_EQ(display->GetTopRenderRecord(), &b);
  display->PopRenderRecord();
  EXPECT_EQ(display->GetTopRenderRecord(), &a);
}

TEST_F(EngineTest, MarkedAndPhysicalListsHoldEachHandleOnce) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  COM_INSTANCE node;
  NODE* n = NewNode(0, &node);
  display->AddMarkedNode(node);
  display->AddMarkedNode(node);
  EXPECT_EQ(display->GetMarkedNodes().size(), 1u);
  // The bit is set by hand, as no pass has drawn the node, and is added to the flags already
  // there. The node is still on the marked list when the flags are cleared.
  n->SetFlags(n->GetFlags() | DISPLAY_MANAGER::NODE_DISPLAYED_IN_PASS);
  display->ClearNodeDisplayFlags();
  EXPECT_FALSE(n->HasFlag(DISPLAY_MANAGER::NODE_DISPLAYED_IN_PASS));
  display->RemoveMarkedNode(node);
  EXPECT_TRUE(display->GetMarkedNodes().empty());
  display->AddPhysicalEntity(node);
  display->AddPhysicalEntity(node);
  EXPECT_EQ(display->GetPhysicalEntities().size(), 1u);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// The engine as the application starts, draws and stops it, on the recording
// device: an empty frame is a scene begun, ended and presented.
TEST(EngineLinkTest, TheApplicationLinkDrawsAnEmptyFrameAndStopsCleanly) {
  // Declared first and so destroyed last, after the link and the context that may still call into
  // the fakes.
  INSTALLED_ENGINE_FAKES fakes;
  RENDER_TEST_CONTEXT context;
  ASSERT_TRUE(context.IsOpen());
  M3D::ENGINE_3D_APPLICATION_LINK link;
  // The link accepts settings and even a display step before Create, as an application may send
  // them while it starts.
  link.SetShadows(false);
  link.SelectResolution(0);
  link.DisplayStep();
  link.Create();
  ASSERT_NE(M3D::MOTEUR_3D::GetInstancePointer(), nullptr);
  // The static frame start may still hold the value of an earlier test; zero keeps the frame cap
  // from delaying this first frame.
  M3D::MOTEUR_3D::SetPreviousFrameStart(0.0f);
  // Creation writes to the device log too; clearing it leaves only what the one frame does.
  context.DeviceLog().clear();
  link.DisplayFrame();
  std::vector<std::string> scene;
  // The device logs more than scene calls, so the three that matter are picked out and their order
  // is kept.
  for (const std::string& line : context.DeviceLog())
    if (line == "BeginScene" || line == "EndScene" || line == "Present") scene.push_back(line);
  EXPECT_EQ(scene, (std::vector<std::string>{"BeginScene", "EndScene", "Present"}));

  // A window size asked through the link waits for the display manager's
  // next display step, which applies it.
  link.RequestWindowSize(1024, 768);
  // The request is only stored: the size is kept and flagged until a display step takes it up.
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->IsWindowSizeChangeRequested());
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetRequestedWidth(), 1024);
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetRequestedHeight(), 768);
  link.DisplayStep();
  EXPECT_FALSE(DISPLAY_MANAGER::GetInstance()->IsWindowSizeChangeRequested());

  // The script machine's restart reaches the engine.
  M3D::ENGINE_RESTART_HOOKS hooks;
  static int32_t s_gone = 0;
  s_gone = 0;
  struct GONE : DISPLAY_MANAGER::DEFERRED_OBJECT {
    ~GONE() override { ++s_gone; }
  };
  DISPLAY_MANAGER::GetInstance()->DeferDelete(new GONE);
  // The flush must delete the object at once, without the two displays a deferred delete otherwise
  // takes.
  hooks.PurgeBehaviors();
  hooks.FlushDeferredDeletions();
  EXPECT_EQ(s_gone, 1);
  // The purge is the last manager call on record, so the flush that followed it made none.
  EXPECT_EQ(fakes.managers.calls.back(), "PurgeBehaviors");

  // Deleting the link's engine comes before the shutdown hook; after the two, neither the engine
  // nor the display manager may be left.
  link.Delete();
  link.ShutdownHook();
  EXPECT_EQ(M3D::MOTEUR_3D::GetInstancePointer(), nullptr);
  EXPECT_EQ(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// A video player whose video ends when the test says so.
class FAKE_PLAYER : public KCORE::VIDEO_MANAGER_ABC {
 public:
  // With endAtUpdate set, the video closes within the display manager's own step, so the manager
  // finds it open before the update and closed after it.
  void Update() override {
    ++updates;
    if (endAtUpdate) m_open = 0;
  }
  // Notes every attempt as folder, bar, name, for example GER|intro, even one it refuses, so a
  // test sees the order in which folders are tried. Only acceptedFolder opens; the answer is 0 for
  // success and -1 for failure.
  int32_t Open(const char* folder, const char* name, bool loop) override {
    opens.push_back(std::string(folder) + "|" + name);
    m_open = std::string(folder) == acceptedFolder ? 1 : 0;
    return m_open ? 0 : -1;
  }
  void Close() override { m_open = 0; }
  void Pause() override {}
  void Resume() override {}
  void SetVolume(int32_t volume) override { this->volume = volume; }
  void GetSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
  void DestroyTexture() override {}
  int32_t updates = 0;
  bool endAtUpdate = false;
  std::string acceptedFolder = "UK";
  std::vector<std::string> opens;
  // A value no test expects, so a volume that was never set cannot pass for one that was.
  int32_t volume = -1;
};

// Points to the player the factory made last, so a test can steer it. It is set to null when the
// fixture is torn down, as the player does not outlive its render manager's use here.
FAKE_PLAYER* s_player = nullptr;
KCORE::VIDEO_MANAGER_ABC* NewFakePlayer() { return s_player = new FAKE_PLAYER; }
RENDER_CONTEXT* NewSceneContext() { return new SCENE_CONTEXT; }

// Answers the isLoaded hook. SetUp does not reset it, so a test that sets it to false puts it
// back.
bool s_listLoaded = true;
int32_t s_listDisplays = 0;

// Replaces the render manager of the base fixture by one built through factories, since these
// tests need a video player beside the recording context.
class VideoDisplayTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The base fixture's manager came without a factory-made player. Its m_context must not be
    // used between this release and the new assignment below.
    RENDER_MANAGER::Release();
    RENDER_MANAGER::SetContextFactory(&NewSceneContext);
    RENDER_MANAGER::SetVideoManagerFactory(&NewFakePlayer);
    // Both factories have to be set before this call, which makes the context through them.
    ASSERT_TRUE(RENDER_MANAGER::GetInstance()->CreateContext(0));
    // The mode is global and decides which folder a missing video falls back to, so it is saved,
    // forced to a known value and put back at the end.
    m_usMode = KERNEL::IsUSMode();
    KERNEL::SetUSMode(false);
    // The cast holds because the context factory makes nothing but SCENE_CONTEXT objects.
    m_context = static_cast<SCENE_CONTEXT*>(RENDER_MANAGER::Instance()->GetRenderContext());
    DISPLAY_MANAGER::VIEWPORT_LIST_HOOKS hooks;
    hooks.isLoaded = [](const COM_INSTANCE&) { return s_listLoaded; };
    hooks.display = [](const COM_INSTANCE&) { ++s_listDisplays; };
    DISPLAY_MANAGER::SetViewportListHooks(hooks);
    s_listDisplays = 0;
  }
  void TearDown() override {
    // The hooks are static and count into this file's variables; empty ones are put back so that
    // later tests do not call them.
    DISPLAY_MANAGER::SetViewportListHooks({});
    KERNEL::SetUSMode(m_usMode);
    EngineTest::TearDown();
    RENDER_MANAGER::SetContextFactory(nullptr);
    RENDER_MANAGER::SetVideoManagerFactory(nullptr);
    s_player = nullptr;
  }
  bool m_usMode = false;
};

TEST_F(VideoDisplayTest, AVideoEndingDuringTheDisplaySkipsThe2DPassButFinishesTheFrame) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // The size is set first and the old resources released, so that the ones made next belong to a
  // client area of 800 x 600.
  m_context->SetClientRect(0, 0, 800, 600);
  display->ReleaseScreenResources();
  display->InitScreenResources();
  const COM_INSTANCE list = NewEntity(2016), viewport = NewEntity(2016), element = Element(1);
  display->SetViewportList(list);
  display->AddDisplayable(element, false);

  // A frame without video: the list, then the 2D pass.
  display->SetCurrentViewport(viewport);
  display->Display();
  EXPECT_EQ(s_listDisplays, 1);
  EXPECT_EQ(m_fakes.elements.displayed.size(), 1u);
  EXPECT_TRUE(display->GetCurrentViewport().IsNull());
  EXPECT_EQ(m_fakes.device.stretches, 1);

  // The video ends at this frame's step: no 2D pass, but the current
  // viewport is reset and the off-screen frame copied all the same.
  ASSERT_EQ(display->PlayVideo(false, "clip"), 0);
  // The video opens normally and closes at its first update, in the middle of the next display.
  s_player->endAtUpdate = true;
  m_fakes.elements.displayed.clear();
  display->SetCurrentViewport(viewport);
  display->Display();
  EXPECT_EQ(s_player->updates, 1);
  EXPECT_TRUE(m_fakes.elements.displayed.empty());
  EXPECT_TRUE(display->GetCurrentViewport().IsNull());
  EXPECT_EQ(m_fakes.device.stretches, 2);

  // No list loaded: nothing drawn, the frame still finished.
  s_listLoaded = false;
  // The list count stays at 2: one for the plain frame, one for the frame in which the video
  // ended, none for this one. The copy of the off-screen frame is still made, the third.
  display->Display();
  s_listLoaded = true;
  EXPECT_EQ(s_listDisplays, 2);
  EXPECT_EQ(m_fakes.device.stretches, 3);
}

TEST_F(VideoDisplayTest, VideosFallBackToTheEnglishFolderAndRefuseNamesLeavingIt) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // GetTextLanguage gives a reference to the global setting, so a copy is taken here to restore it
  // at the end.
  const VYN_STRING language = GetTextLanguage();
  GetTextLanguage() = VYN_STRING("GER");
  EXPECT_EQ(display->PlayVideo(true, "intro"), 0);
  // The language's own folder is tried first and the fallback only after it fails; the player
  // accepts UK, so the second attempt ends the search.
  EXPECT_EQ(s_player->opens, (std::vector<std::string>{"GER|intro", "UK|intro"}));
  EXPECT_EQ(s_player->volume, 32768);
  // In US mode the second try is the "ENG" folder.
  KERNEL::SetUSMode(true);
  s_player->acceptedFolder = "ENG";
  s_player->opens.clear();
  EXPECT_EQ(display->PlayVideo(true, "intro"), 0);
  EXPECT_EQ(s_player->opens, (std::vector<std::string>{"GER|intro", "ENG|intro"}));
  s_player->acceptedFolder = "none";
  s_player->opens.clear();
  EXPECT_EQ(display->PlayVideo(false, "missing"), -1);
  // Two attempts and no more: a name found in neither folder gives -1.
  EXPECT_EQ(s_player->opens.size(), 2u);
  s_player->opens.clear();
  // The name is refused before the player is asked, so not even a failed attempt is recorded.
  EXPECT_EQ(display->PlayVideo(false, "../../secret"), -1);
  EXPECT_TRUE(s_player->opens.empty());
  GetTextLanguage() = language;
}

// The same request goes both ways: the first display switches to full screen, the second back.
// Each display uses up the request, so it must be made anew.
TEST_F(EngineTest, TheFullScreenFlagFollowsTheSwitchOutcome) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  m_context->RequestFullScreenSwitch();
  display->Display();
  EXPECT_TRUE(display->IsFullScreen());
  EXPECT_FALSE(m_context->IsFullScreenSwitchRequested());
  m_context->RequestFullScreenSwitch();
  display->Display();
  EXPECT_FALSE(display->IsFullScreen());
}

TEST_F(EngineTest, ACursorTextureOverThirtyTwoPixelsIsRefusedOnlyInFullScreen) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  KSERV::TEXTURE_NEW::GetDescriptor()->Init();
  const COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
  // One row of 64 pixels at 4 bytes each. All 32 row pointers name it, and it is wide enough for
  // the 32-pixel image further down as well.
  static uint8_t s_row[64 * 4];
  std::vector<const uint8_t*> rows(32, s_row);
  auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->SetFromRows(rows.data(), 64, 32, DISPLAY_MANAGER::ENGINE_FORMAT_A8R8G8B8, false));
  // The image is 64 x 32, so its width alone breaks the limit. The same texture is then offered
  // again in a window, which leaves the mode as the only difference.
  m_context->SetFullScreenFlag(true);
  display->SetCursorTexture(texture, 1, 2);
  EXPECT_TRUE(display->GetCursorTexture().IsNull());
  m_context->SetFullScreenFlag(false);
  display->SetCursorTexture(texture, 1, 2);
  EXPECT_EQ(display->GetCursorTexture(), texture);

  // The software cursor of a 32 x 32 image at 1280 x 720 is placed through
  // the 4:3 correction.
  ASSERT_TRUE(image->SetFromRows(rows.data(), 32, 32, DISPLAY_MANAGER::ENGINE_FORMAT_A8R8G8B8, false));
  // At 720 lines a 4:3 picture is 960 wide, which leaves 160 on each side. So x is 160 + 100 * 960
  // / 1280 = 235, less the hot spot's 1; y is 72 - 2 = 70. The rectangle is in percent of the
  // screen: left 18.28, top 9.72, bottom 14.17.
  display->PlaceSoftwareCursor(100, 72, 1280, 720);
  ASSERT_TRUE(display->IsSoftwareCursorShown());
  EXPECT_FLOAT_EQ(display->GetSoftwareCursorRect()[0], (235 - 1) * 100.0f / 1280.0f);
  EXPECT_FLOAT_EQ(display->GetSoftwareCursorRect()[1], 70 * 100.0f / 720.0f);
  EXPECT_FLOAT_EQ(display->GetSoftwareCursorRect()[3], (70 + 32) * 100.0f / 720.0f);
  // The cursor's reference, the references the fixture holds and the class's handles go in this
  // order with releases switched off; the switch is turned on again before TearDown.
  SetComInstanceReleaseDisabled(true);
  display->SetCursorTexture(COM_INSTANCE(), 0, 0);
  m_held.clear();
  DropClassHandles(KSERV::TEXTURE_NEW::GetDescriptor());
  SetComInstanceReleaseDisabled(false);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// Follows calls from a raw argument block to the display manager, the clock and the managers, as a
// script would make them.
TEST_F(EngineTest, ScriptMethodsReachTheDisplayListsTheClockAndTheTextSymbols) {
  MOTEUR_3D* engine = Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  const COM_INSTANCE a = Element(2), b = Element(7);
  // Argument blocks: a reference word, then (method 15) a bool byte.
  auto block = [](const COM_INSTANCE& element, int flag = -1) {
    // The reference word is copied in byte by byte since the vector has no 32-bit elements. A
    // negative flag means no fifth byte; methods that want only a reference can be given either
    // form.
    std::vector<uint8_t> bytes(4);
    const uint32_t word = P32<COM_HANDLE>(element.GetHandle()).Raw();
    std::memcpy(bytes.data(), &word, 4);
    if (flag >= 0) bytes.push_back(static_cast<uint8_t>(flag));
    return bytes;
  };
  std::vector<uint8_t> first = block(a), second = block(b, 0);
  Call(MOTEUR_3D::METHOD_ADD_DISPLAYABLE, first.data());
  Call(MOTEUR_3D::METHOD_ADD_DISPLAYABLE_FLAGGED, second.data());
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{a}));
  // The flag byte 0 puts b into the over list, while the method without a flag puts a into the
  // under list.
  EXPECT_EQ(display->GetOverInterfaces(), (std::vector<COM_INSTANCE>{b}));
  Call(MOTEUR_3D::METHOD_REMOVE_DISPLAYABLE, first.data());
  EXPECT_TRUE(display->GetUnderInterfaces().empty());
  Call(MOTEUR_3D::METHOD_REMOVE_NON_PERSISTENT);
  EXPECT_TRUE(display->GetOverInterfaces().empty());
  Call(MOTEUR_3D::METHOD_ADD_OVERLAY, first.data());
  Call(MOTEUR_3D::METHOD_ADD_OVERLAY, second.data());
  Call(MOTEUR_3D::METHOD_ADD_OVERLAY, first.data());
  // Adding a listed overlay again moves it to the end: a, then a b, then b a. It is not listed
  // twice.
  EXPECT_EQ(display->GetOverlays(), (std::vector<COM_INSTANCE>{b, a}));
  Call(MOTEUR_3D::METHOD_REMOVE_OVERLAY, second.data());
  EXPECT_EQ(display->GetOverlays(), (std::vector<COM_INSTANCE>{a}));
  Call(MOTEUR_3D::METHOD_CLEAR_OVERLAYS);
  EXPECT_TRUE(display->GetOverlays().empty());

  CLOCK& clock = KCORE::TIME::Instance()->GetMainClock();
  Call(MOTEUR_3D::METHOD_PAUSE);
  EXPECT_TRUE(clock.IsPaused());
  Call(MOTEUR_3D::METHOD_RESUME);
  EXPECT_FALSE(clock.IsPaused());
  // The descriptor names the two methods itself, so code that only knows the descriptor can pause
  // and resume the engine.
  EXPECT_EQ(MOTEUR_3D::GetDescriptor()->GetPauseMethod(), MOTEUR_3D::METHOD_PAUSE);
  EXPECT_EQ(MOTEUR_3D::GetDescriptor()->GetResumeMethod(), MOTEUR_3D::METHOD_RESUME);

  m_fakes.managers.calls.clear();
  Call(MOTEUR_3D::METHOD_PURGE_BEHAVIORS);
  Call(MOTEUR_3D::METHOD_CLEAR_TEXT_SYMBOLS);
  EXPECT_EQ(m_fakes.managers.calls, (std::vector<std::string>{"PurgeBehaviors", "ClearTextSymbols"}));
  // Method numbers start at 0, so the count is one more than the last number.
  EXPECT_EQ(MOTEUR_3D::GetDescriptor()->GetMethodCount(), MOTEUR_3D::LAST_METHOD + 1);
  (void)engine;
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// The near plane's distance decides. At 1 it lies before the fog start of 50 and the plane is set;
// at 60 the fog would begin before the near plane, and the plane is switched off.
TEST_F(EngineTest, TheFogStartPlaneLiesAtTheFogStartAlongTheViewWhenTheNearPlaneIsCloser) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  m_context->GetStateCache().SetFogStart(50.0f);
  const float normal[3] = {0.0f, 0.0f, 1.0f};
  const float camera[3] = {1.0f, 2.0f, 3.0f};
  display->SetFogStartPlane(normal, camera, 1.0f);
  ASSERT_TRUE(display->IsFogStartPlaneActive());
  // P = camera - 50 n = (1, 2, -47); d = -(n . P) = 47.
  EXPECT_FLOAT_EQ(display->GetFogStartPlane()[2], 1.0f);
  EXPECT_FLOAT_EQ(display->GetFogStartPlane()[3], 47.0f);
  display->SetFogStartPlane(normal, camera, 60.0f);
  EXPECT_FALSE(display->IsFogStartPlaneActive());
}

int32_t s_picks = 0;

TEST_F(EngineTest, PickingGoesToTheViewportListAndLeavesTheRecordAloneWithoutOne) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  DISPLAY_MANAGER::VIEWPORT_LIST_HOOKS hooks;
  // The hook returns a mix of both coordinates through the record, so 3 and 4 giving 7 shows that
  // both arrived and that the caller's own record was written.
  hooks.pick = [](const COM_INSTANCE&, int32_t x, int32_t y, void* result) {
    ++s_picks;
    *static_cast<int32_t*>(result) = x + y;
    return true;
  };
  DISPLAY_MANAGER::SetViewportListHooks(hooks);
  int32_t record = -1;
  // No viewport list is set yet: the hook is not called, which the single pick counted at the end
  // confirms, and the record keeps its -1.
  EXPECT_FALSE(display->Pick(3, 4, &record));
  EXPECT_EQ(record, -1);
  display->SetViewportList(NewEntity(2016));
  EXPECT_TRUE(display->Pick(3, 4, &record));
  EXPECT_EQ(record, 7);
  EXPECT_EQ(s_picks, 1);
  DISPLAY_MANAGER::SetViewportListHooks({});
}

TEST_F(EngineTest, OnlyUpdateSceneCatalogsRunsAScenesBlockCatalogues) {
  M3D::BLOC_CAT::GetClassDescriptor()->Init();
  COM_INSTANCE reference = New(M3D::BLOC_CAT::GetClassDescriptor());
  auto* catalog = dynamic_cast<M3D::BLOC_CAT*>(reference.GetCommunicatorConst());
  ASSERT_NE(catalog, nullptr);
  // Three cells of 10 in each direction fill the bounds from 0 to 30 exactly.
  catalog->SetGridSize(M3D::BLOC_CAT::CELL{3, 3, 3});
  catalog->SetCellSize(VECTOR(10, 10, 10));
  catalog->SetBounds(KCORE::AABB(0, 0, 0, 30, 30, 30));
  COM_INSTANCE scene;
  NewNode(SCENE_GRAPH::CLASS_ID, &scene);
  NODE* player = NewNode();
  // The point (15, 15, 15) lies in the middle cell of the grid, so all 3 * 3 * 3 = 27 cells are
  // that cell and its neighbours, the number of slots expected below.
  player->SetLocalPosition(VECTOR(15, 15, 15));
  ASSERT_TRUE(catalog->AttachToSceneNode(scene));
  ASSERT_TRUE(catalog->SetTrackedNode(Ref(player)));
  s_frameSeconds = 0.1f;
  Engine()->Update();
  EXPECT_EQ(catalog->GetSlotCount(), 0) << "the frame's update leaves catalogues alone";
  Engine()->UpdateSceneCatalogs(scene);
  EXPECT_EQ(catalog->GetSlotCount(), 27);
  // The catalogue's references and handles are dropped with releases switched off, before TearDown
  // takes the engine away.
  SetComInstanceReleaseDisabled(true);
  m_held.clear();
  DropClassHandles(M3D::BLOC_CAT::GetClassDescriptor());
  SetComInstanceReleaseDisabled(false);
}

// A scene test puts stand-in entities under the engine's entity class ids;
// when it ends, the entries it replaced are back, so that the tests after it
// in the same process find the engine's own classes.
TEST(SceneTestSupport, TheClassIdEntriesItReplacedAreBackWhenTheTestEnds) {
  // A fixture used as a plain object: the empty body only makes it concrete, and Run goes through
  // set-up and teardown without the test framework.
  struct CYCLE : SceneTest {
    void TestBody() override {}
    void Run() {
      SetUp();
      TearDown();
    }
  };
  CYCLE().Run();  // installs the engine's bucket when no test did yet
  const int32_t ids[] = {2007, 2024, 2110};
  // The class id table is given bare pointers, so these owners must outlive their entries.
  std::vector<std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR>> owners;
  for (int32_t id : ids) {
    owners.push_back(std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING(""), id, nullptr, 8, nullptr, VYN_STRING(""), nullptr));
    KCOM::SetClassIdTableEntry(owners.back().get());
  }
  // The second cycle is the one tested: it starts with the test's own descriptors in the table and
  // has to put exactly those back.
  CYCLE().Run();
  for (size_t i = 0; i < owners.size(); ++i) {
    EXPECT_EQ(KCOM::GetClassIdTableEntry(ids[i]), owners[i].get()) << "class id " << ids[i];
    // Each entry is cleared before its owner goes out of scope, so the table keeps no pointer to a
    // deleted descriptor.
    KCOM::ClearClassIdTableEntry(owners[i].get());
  }
}

}  // namespace
}  // namespace VYN::TEST

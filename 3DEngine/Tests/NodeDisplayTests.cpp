// The node's display calls, linked nodes displayed once per viewport, the
// zone passes, the shadow chains and the light passes that fill the render
// pipeline's shadow-map and projected-light records.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/ShadowRecordAccess.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using VIEW = ::VYN::DISPLAY_PARAMETERS;
using M3D::LIGHT_ABC;
using M3D::POINT_LIGHT;

// Records are plain numbers handed out per light and registry; every
// operation is logged.
class RECORDING_SHADOW_RECORDS : public KCORE::SHADOW_RECORD_ACCESS {
 public:
  KCORE::SHADOW_MAP_REF* GetShadowMapRecord(const COM_INSTANCE& light) override { return Record(light, 0); }
  KCORE::SHADOW_MAP_REF* GetProjectedLightRecord(const COM_INSTANCE& light) override { return Record(light, 1); }
  void Fill(KCORE::SHADOW_MAP_REF* record, const KCORE::SHADOW_LIGHT_SETUP& setup) override {
    // Calls are kept in order with a copy of their setup, so a test can index fills by call. The
    // record pointer is stored as given and not read through.
    fills.push_back({record, setup});
  }
  // A record not seen before is inserted as false by operator[], so it reads as having no frustum
  // yet.
  bool IsFrustumSet(KCORE::SHADOW_MAP_REF* record) override { return frustumSet[record]; }
  // The frustum itself is dropped. The counter goes up on each call, even for a record that
  // already has one, so a count of 1 after two receivers shows that the second store was skipped.
  void SetFrustum(KCORE::SHADOW_MAP_REF* record, const FRUSTRUM&) override {
    frustumSet[record] = true;
    ++frustumsStored;
  }
  void SetReceiver(KCORE::SHADOW_MAP_REF* record, bool on) override { receiver[record] = on; }

  // Returns the same record for the same light handle and registry, and makes one up on first use.
  // The address comes from the number of records so far: 0x1000, then 0x1010, then 0x1020. Nothing
  // is erased from the map, so no two records share an address. There is no object behind these
  // pointers: they may be compared or used as keys, but not dereferenced.
  KCORE::SHADOW_MAP_REF* Record(const COM_INSTANCE& light, int registry) {
    // The handle identifies the light, so different COM_INSTANCE values for one light meet in the
    // same record, while the registry number keeps its shadow map apart from its projected record.
    const auto key = std::make_pair(light.GetHandle(), registry);
    auto it = records.find(key);
    if (it == records.end())
      it = records.emplace(key, reinterpret_cast<KCORE::SHADOW_MAP_REF*>(uintptr_t(0x1000 + 16 * records.size())))
               .first;
    return it->second;
  }
  struct FILL {
    KCORE::SHADOW_MAP_REF* record;
    KCORE::SHADOW_LIGHT_SETUP setup;
  };
  std::map<std::pair<COM_HANDLE*, int>, KCORE::SHADOW_MAP_REF*> records;
  std::vector<FILL> fills;
  std::map<KCORE::SHADOW_MAP_REF*, bool> frustumSet;
  std::map<KCORE::SHADOW_MAP_REF*, bool> receiver;
  int32_t frustumsStored = 0;
};

// Counts the links from the given head to the terminating null; an empty chain gives 0.
int32_t ChainLength(const KCORE::SHADOW_MAP_LINK* link) {
  int32_t n = 0;
  for (; link != nullptr; link = link->next) ++n;
  return n;
}

// Fixture for the display tests. Fake entities write their calls as "name:Call" into m_log, and
// the record access installed here collects what the light passes ask of the shadow records, so a
// test checks order through the log and values through m_records.
class NodeDisplayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The access is handed over as a pointer to a member, so TearDown has to install null again
    // before the fixture is destroyed.
    KCORE::SHADOW_RECORD_ACCESS::Install(&m_records);
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : LightDescriptors()) {
      // The descriptor is initialised before it goes into the class-id table, so that a lookup by
      // class id finds one that is ready.
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
  }
  void TearDown() override {
    KCORE::SHADOW_RECORD_ACCESS::Install(nullptr);
    // Releasing stays off while the held instances and the handles of the light classes are
    // dropped, and comes back on before the base class does its own cleanup. The table entries are
    // cleared only after their handles are gone.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : LightDescriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  // SetUp and TearDown both walk this list, so a light class added here is registered and cleared
  // alike.
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> LightDescriptors() {
    return {M3D::SPOT_LIGHT::GetClassDescriptor(), POINT_LIGHT::GetClassDescriptor(),
            M3D::DIRECTIONAL_LIGHT::GetClassDescriptor()};
  }
  // A node whose fake entity logs under the name.
  NODE* Logged(int32_t classId, const char* name, bool visible = false) {
    NODE* node = NewNode(classId);
    FAKE_ENTITY* fake = FakeOf(node);
    // The fake keeps a pointer to the fixture's vector. Tests empty it with clear() between steps,
    // which leaves that pointer valid.
    fake->log = &m_log;
    fake->name = name;
    fake->visible = visible;
    return node;
  }
  // A point light of range 20 on its own node.
  NODE* NewPointLightNode(POINT_LIGHT** out) {
    NODE* node = NewNode();
    COM_INSTANCE light = New(POINT_LIGHT::GetClassDescriptor());
    node->SetEntityReference(light);
    auto* point = dynamic_cast<POINT_LIGHT*>(light.GetCommunicator(0));
    // The fade test asserts the resulting radius of 20 before it relies on it, because its
    // distances are chosen relative to that value.
    point->SetAttenuation(1);
    point->SetFlags(LIGHT_ABC::FLAG_SHADOW_BUILDING);
    // Its shadow: full strength, in a dark blue the records take (its light
    // is white at intensity 1, which they must not).
    point->SetShadowColour(COLOR(0xFF101030u));
    // One receiver entry without a node: the projected path only needs the
    // list not to be empty.
    point->GetShadowReceivers().emplace_back();
    *out = point;
    return node;
  }

  std::vector<std::string> m_log;
  RECORDING_SHADOW_RECORDS m_records;
  VIEW m_view;
};

// Compares the two preparation variants on a visible node, a hidden one and one without an entity.
// The log order also fixes that visibility is asked before the display data is released.
TEST_F(NodeDisplayTest, PreparationSetsVisibilityAndReleasesByVariant) {
  NODE* shown = Logged(2009, "mesh", true);
  NODE* hidden = Logged(2009, "hidden", false);
  NODE* empty = NewNode();
  // Both flags are raised first; otherwise the check below would pass even if preparation left a
  // node without an entity untouched.
  empty->SetFlags(empty->GetFlags() | NODE::FLAG_DISPLAYED | NODE::FLAG_SUBTREE_DISPLAYED);

  shown->PrepareDisplay(m_view);
  hidden->PrepareDisplayNoEnd(m_view);
  empty->PrepareDisplay(m_view);
  EXPECT_TRUE(shown->HasFlag(NODE::FLAG_DISPLAYED));
  EXPECT_FALSE(hidden->HasFlag(NODE::FLAG_DISPLAYED));
  EXPECT_FALSE(empty->HasFlag(NODE::FLAG_DISPLAYED | NODE::FLAG_SUBTREE_DISPLAYED));
  EXPECT_EQ(m_log, (std::vector<std::string>{"mesh:IsVisible", "mesh:Release", "hidden:IsVisible"}))
      << "the variant without end keeps the display data";
  // The node without an entity was prepared after this one, yet the context still names the hidden
  // node: an empty node does not take its place.
  EXPECT_EQ(m_view.GetPointer<NODE>(VIEW::WORD_CURRENT_NODE), hidden) << "the last node prepared is the context's node";
}

// Runs the subtree calls on a chain of three whose middle node is invisible, to show that a hidden
// node does not cut off its descendants.
TEST_F(NodeDisplayTest, SubtreeCallsReachEveryDescendant) {
  NODE* root = Logged(2009, "root", true);
  NODE* child = Logged(2009, "child", false);
  NODE* grandchild = Logged(2009, "grandchild", true);
  ASSERT_TRUE(root->AttachChild(Ref(child), false));
  ASSERT_TRUE(child->AttachChild(Ref(grandchild), false));
  root->PrepareSubtreeDisplay(m_view);
  EXPECT_FALSE(child->HasFlag(NODE::FLAG_DISPLAYED));
  EXPECT_TRUE(grandchild->HasFlag(NODE::FLAG_DISPLAYED));
  m_log.clear();
  // This pass follows the flags the preparation left: the child, not displayed, takes the hidden
  // path while the nodes above and below it are displayed.
  root->DisplaySubtreeVisibleOrShadow(m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"root:Display", "child:Hidden", "grandchild:Display"}));
  m_log.clear();
  // Marking raises the flags without asking the entities whether they are visible, so the child
  // that was hidden above counts as displayed from here on.
  root->MarkSubtreeDisplayed();
  EXPECT_EQ(m_log, (std::vector<std::string>{"root:Release", "child:Release", "grandchild:Release"}));
  EXPECT_TRUE(child->HasFlag(NODE::FLAG_DISPLAYED | NODE::FLAG_SUBTREE_DISPLAYED));
  m_log.clear();
  root->DisplaySubtree(m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"root:Display", "child:Display", "grandchild:Display"}));
}

// A node with links is drawn once until the viewport flags are cleared, while a node without links
// is drawn on each call. The other node has no log, so the expected lists hold the calls of the
// two named nodes alone.
TEST_F(NodeDisplayTest, LinkedNodeIsDisplayedOncePerViewport) {
  NODE* linked = Logged(2009, "linked", true);
  NODE* plain = Logged(2009, "plain", true);
  NODE* other = NewNode(2009);
  linked->AddAttachedDisplayable(Ref(other));
  linked->AddAttachedDisplayable(Ref(other));
  ASSERT_EQ(linked->GetLinkedNodes().size(), 1u) << "the same node added twice is listed once";
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  ASSERT_EQ(display->GetMarkedNodes().size(), 1u);

  // Both rounds fall in the same viewport: the second call on the linked node finds the mark from
  // the first and logs nothing, which leaves three entries for four calls.
  for (int i = 0; i < 2; ++i) {
    linked->DisplayEntity(m_view);
    plain->DisplayEntity(m_view);
  }
  EXPECT_EQ(m_log, (std::vector<std::string>{"linked:Display", "plain:Display", "plain:Display"}));
  EXPECT_TRUE(other->HasFlag(NODE::FLAG_IN_VIEWPORT)) << "the linked node is marked with it";

  // Clearing the marks stands for the start of the next viewport. The link itself stays, so the
  // node is displayed once more.
  display->ClearNodeDisplayFlags();
  m_log.clear();
  linked->DisplayEntity(m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"linked:Display"})) << "the next viewport displays it again";

  // One removal is enough although the node was added twice, because the second add made no second
  // entry. It also takes the node off the display manager's list.
  linked->RemoveAttachedDisplayable(Ref(other));
  EXPECT_TRUE(linked->GetLinkedNodes().empty());
  EXPECT_TRUE(display->GetMarkedNodes().empty());
}

// Linking two nodes also links their children that share an index. Here a has children 0 and 1 and
// b has only child 0, so the links made are a with b and a0 with b0.
TEST_F(NodeDisplayTest, LinksPairChildrenByIndex) {
  NODE* a = NewNode(2009);
  NODE* b = NewNode(2009);
  NODE* a0 = NewNode(2009);
  NODE* a1 = NewNode(2009);
  NODE* b0 = NewNode(2009);
  ASSERT_TRUE(a->AttachChild(Ref(a0), false));
  ASSERT_TRUE(a->AttachChild(Ref(a1), false));
  ASSERT_TRUE(b->AttachChild(Ref(b0), false));
  a->AddAttachedDisplayable(Ref(b));
  ASSERT_EQ(a0->GetLinkedNodes().size(), 1u);
  EXPECT_EQ(a0->GetLinkedNodes()[0], Ref(b0));
  EXPECT_TRUE(a1->GetLinkedNodes().empty()) << "a child index the other node lacks is not paired";
  // The two marked nodes are a and a0, the sides that received a link; a1 found no partner and is
  // not listed.
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetMarkedNodes().size(), 2u);
  // Removing the link at the parents undoes the child pair too, so callers need not walk the
  // children.
  a->RemoveAttachedDisplayable(Ref(b));
  EXPECT_TRUE(a0->GetLinkedNodes().empty());
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetMarkedNodes().empty());
}

// Runs the two display calls over nodes of several kinds. visibleOrShadow is the log expected from
// DisplayVisibleOrShadow, meshPass the one from DisplayOrShadowPass. They differ for the hidden
// skeleton, which casts its shadow in the first call and does nothing in the second.
TEST_F(NodeDisplayTest, HiddenNodesTakeTheirKindsShadowPath) {
  struct CASE {
    const char* name;
    int32_t classId;
    bool visible;
    std::vector<std::string> visibleOrShadow;
    std::vector<std::string> meshPass;
  } cases[] = {
      {"visible mesh", 2009, true, {"n:Display"}, {"n:Display"}},
      {"hidden mesh", 2009, false, {"n:Hidden"}, {"n:Hidden"}},
      {"hidden skeleton", 2013, false, {"n:Shadow"}, {}},
      {"hidden emitter", 2019, false, {"n:Display"}, {"n:Display"}},
      {"hidden trigger", 2017, false, {}, {}},
  };
  for (const CASE& c : cases) {
    NODE* node = Logged(c.classId, "n", c.visible);
    // The variant without end is used so that the display data is still there for the calls below.
    // The log is cleared after it to drop the visibility query.
    node->PrepareDisplayNoEnd(m_view);
    m_log.clear();
    node->DisplayVisibleOrShadow(m_view);
    EXPECT_EQ(m_log, c.visibleOrShadow) << c.name;
    m_log.clear();
    node->DisplayOrShadowPass(m_view);
    EXPECT_EQ(m_log, c.meshPass) << c.name << " in a mesh list";
  }
}

// Fills a zone's containers and checks the order of its three passes. The nodes are added meshes
// first, but the display pass draws the group before them, so the order comes from the pass and
// not from the order of adding.
TEST_F(NodeDisplayTest, ZonePassesWalkTheContainersInOrder) {
  NODE* zoneNode = NewZoneNode(-100.0f, 100.0f);
  ZONE* zone = ZoneOf(zoneNode);
  NODE* mesh = Logged(2009, "mesh", true);
  NODE* hiddenMesh = Logged(2009, "hiddenMesh", false);
  NODE* group = Logged(2109, "group", false);
  NODE* skeleton = Logged(2013, "skeleton", false);
  NODE* portal = Logged(2015, "portal", true);
  NODE* glow = Logged(2072, "glow");
  NODE* emitter = Logged(2019, "emitter");
  zone->AddMeshNode(mesh);
  zone->AddMeshNode(hiddenMesh);
  zone->AddMeshGroupNode(group);
  zone->AddSkeletonNode(skeleton);
  zone->AddPortalListNode(portal);
  zone->AddGlowNode(glow);
  zone->AddEmitterNode(emitter);

  // The glow and the emitter are not asked for their visibility here. Among the hidden nodes, the
  // group and the skeleton are released while the hidden mesh keeps its display data.
  zone->CullNodes(&m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"mesh:IsVisible", "hiddenMesh:IsVisible", "group:IsVisible",
                                             "group:Release", "skeleton:IsVisible", "skeleton:Release",
                                             "portal:IsVisible"}));
  m_log.clear();
  // The hidden group is still displayed, the hidden mesh takes its hidden path and the hidden
  // skeleton its shadow. The emitter is absent because it waits for the particle pass.
  zone->DisplayNodes(&m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"group:Display", "mesh:Display", "hiddenMesh:Hidden", "skeleton:Shadow",
                                             "portal:Display", "glow:Display"}));
  m_log.clear();
  zone->DisplayParticles(&m_view);
  EXPECT_EQ(m_log, (std::vector<std::string>{"emitter:Particles:1"}));
}

// Adds one record as caster to nodes of five kinds, through both chain sets, and checks which
// chain each kind uses: a mesh takes both, a skeleton only the second, a group passes the record
// on to its sub-meshes and a trigger takes none.
TEST_F(NodeDisplayTest, CastersJoinTheChainOfTheirKind) {
  NODE* mesh = Logged(2009, "mesh", true);
  NODE* missed = Logged(2009, "missed", true);
  // Makes this node's volume test fail, so it stays out of the chains although it is displayed.
  FakeOf(missed)->volumeHit = false;
  NODE* group = Logged(2109, "group", true);
  NODE* skeleton = Logged(2013, "skeleton", true);
  // Three items, two of them with the same number: the count of 3 below shows that such items are
  // not merged.
  FakeOf(skeleton)->skinMeshes = {{COM_INSTANCE(), 1}, {COM_INSTANCE(), 1}, {COM_INSTANCE(), 2}};
  NODE* trigger = Logged(2017, "trigger", true);
  for (NODE* node : {mesh, missed, group, skeleton, trigger}) node->PrepareDisplayNoEnd(m_view);
  m_log.clear();
  // A made-up address. The chains store and compare the pointer here, and no record stands behind
  // it.
  auto* record = reinterpret_cast<KCORE::SHADOW_MAP_REF*>(uintptr_t(0x40));
  const std::vector<int32_t> indices = {0, 1, 2};

  for (NODE* node : {mesh, missed, group, skeleton, trigger}) node->AddCasterShadowA(record, m_view, indices);
  EXPECT_EQ(ChainLength(mesh->GetCasterShadowsA()), 1);
  EXPECT_EQ(ChainLength(missed->GetCasterShadowsA()), 0) << "a volume that misses the light's is no caster";
  EXPECT_EQ(ChainLength(skeleton->GetCasterShadowsA()), 0);
  EXPECT_EQ(ChainLength(trigger->GetCasterShadowsA()), 0) << "an unexpected kind is reported, not added";
  for (NODE* node : {mesh, missed, group, skeleton, trigger}) node->AddCasterShadowB(record, m_view, indices);
  EXPECT_EQ(ChainLength(mesh->GetCasterShadowsB()), 1);
  EXPECT_EQ(ChainLength(skeleton->GetCasterShadowsB()), 3) << "once per item of the skin";
  // Index 1 is offered in both runs but does not show up, so the sub-meshes 0 and 2 are the
  // accepted ones. The last figure is 1 for the first set of calls and 0 for the second.
  EXPECT_EQ(m_log, (std::vector<std::string>{"group:SubMesh:0:1", "group:SubMesh:2:1", "group:SubMesh:0:0",
                                             "group:SubMesh:2:0"}))
      << "accepted sub-meshes get the record on their second chain, then on their first";

  EXPECT_EQ(mesh->GetCasterShadowsA()->map, record);
  mesh->PrepareDisplayNoEnd(m_view);
  EXPECT_EQ(mesh->GetCasterShadowsA(), nullptr) << "preparation gives the chains back";
  EXPECT_EQ(mesh->GetCasterShadowsB(), nullptr);

  missed->SetFlag(NODE::FLAG_DISPLAYED, false);
  missed->AddCasterShadowB(record, m_view, indices);
  // With the volume hit restored, the cleared displayed flag is the one thing left that can keep
  // the node out, so the next call tests that condition by itself.
  FakeOf(missed)->volumeHit = true;
  missed->AddCasterShadowB(record, m_view, indices);
  EXPECT_EQ(ChainLength(missed->GetCasterShadowsB()), 0) << "the second set takes only displayed nodes";
}

// The light keeps its full strength up to 12 of its radius of 20, then falls in a straight line to
// zero at 20. The factor is (20 - d) / 8, held at 1 below 12, and is multiplied by the 0.5 passed
// in: distance 16 gives 0.5 * 0.5 = 0.25, and distance 6 stays at 0.5. At 20 a record is still
// filled, with intensity 0.
TEST_F(NodeDisplayTest, PointLightFadesOverTheOuterFortyPercentOfItsRadius) {
  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  ASSERT_FLOAT_EQ(point->GetSphere().GetRadius(), 20.0f);
  const FRUSTRUM view(1.0f, 1.0f, 1000.0f, 1.0f);
  struct CASE {
    float distance;
    bool lit;
    float intensity;
  } cases[] = {{12.0f, true, 0.5f}, {16.0f, true, 0.25f}, {6.0f, true, 0.5f}, {20.0f, true, 0.0f}};
  for (const CASE& c : cases) {
    // The same light serves all cases, so the fills of the previous distance must go for the count
    // of 1 and the index 0 to hold.
    m_records.fills.clear();
    NODE* receiver = NewNode(2009);
    receiver->SetFlag(NODE::FLAG_DISPLAYED, true);
    receiver->SetGlobalMatrix(Translation(c.distance, 0.0f, 0.0f));
    const KCORE::SPHERE volume(VECTOR(c.distance, 0.0f, 0.0f), 1.0f);
    receiver->ComputeEntityLighting(volume, {lightNode}, view, 0, 0.5f);
    ASSERT_EQ(m_records.fills.size(), 1u) << c.distance;
    const KCORE::SHADOW_LIGHT_SETUP& setup = m_records.fills[0].setup;
    EXPECT_NEAR(setup.intensity, c.intensity, 1e-5f) << "the shadow's, faded at " << c.distance << " of 20";
    EXPECT_NEAR(setup.colour.b, 0x30 / 255.0f, 1e-5f) << "the shadow's colour";
    EXPECT_EQ(setup.receiver, 1);
    EXPECT_FALSE(setup.shadowMap);
    EXPECT_FLOAT_EQ(setup.farDistance, setup.nearDistance + 1000.0f);
    EXPECT_NEAR(setup.secondPosition.x, c.distance, 1e-5f);
    EXPECT_EQ(ChainLength(receiver->GetProjectedShadows()), 1);
    // Starting from zero shows that the values read back come from the light, where the lighting
    // call stored them.
    float fov = 0.0f, nearDistance = 0.0f, farDistance = 0.0f, aspect = 0.0f;
    point->GetShadowProjection(fov, nearDistance, farDistance, aspect);
    EXPECT_FLOAT_EQ(fov, setup.fieldOfView) << "the projection is written back into the light";
    EXPECT_FLOAT_EQ(aspect, 1.0f);
  }
}

// The light turns toward its receivers while it hangs under a father moved by 100. Aiming works in
// global space but must respect the father: an aimed global matrix stored as the local one would
// put the light at 200 after the first receiver and 300 after the second.
TEST_F(NodeDisplayTest, LightUnderAMovingFatherIsAimedInPlace) {
  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  NODE* father = NewNode();
  father->SetLocalMatrix(Translation(100.0f, 0.0f, 0.0f));
  ASSERT_TRUE(father->AttachChild(Ref(lightNode), false));
  lightNode->SetLocalMatrix(MATRIX::IDENTITY);
  ASSERT_NEAR(lightNode->GetGlobalMatrix().m[3][0], 100.0f, 1e-4f);
  const FRUSTRUM view(1.0f, 1.0f, 1000.0f, 1.0f);
  // One receiver on each side of the light, so that the second turns it right round; the final
  // matrix then proves that it was aimed again.
  for (float x : {110.0f, 90.0f}) {
    NODE* receiver = NewNode(2009);
    receiver->SetFlag(NODE::FLAG_DISPLAYED, true);
    receiver->SetGlobalMatrix(Translation(x, 0.0f, 0.0f));
    receiver->ComputeEntityLighting(KCORE::SPHERE(VECTOR(x, 0.0f, 0.0f), 1.0f), {lightNode}, view, 0, 1.0f);
  }
  const MATRIX& global = lightNode->GetGlobalMatrix();
  EXPECT_NEAR(global.m[3][0], 100.0f, 1e-4f) << "the light stays where its father puts it";
  EXPECT_NEAR(global.m[3][1], 0.0f, 1e-4f);
  // The direction from 100 to 90 is -X. The light looks along -Z, so its Z axis, row 2 of the
  // matrix, points to +X. After the first receiver alone the sign would be the opposite.
  EXPECT_NEAR(global.m[2][0], 1.0f, 1e-4f) << "-Z aims at the last receiver, on its -X side";
  ASSERT_EQ(m_records.fills.size(), 2u);
  EXPECT_NEAR(m_records.fills[1].setup.position.x, 100.0f, 1e-4f);
}

// Two receivers lit by one shadow-map light must share its record, and the frustum is stored for
// the first of them only.
TEST_F(NodeDisplayTest, ShadowMapLightsKeepTheirFrustumOncePerFrame) {
  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  // The dynamic shadow together with a shadow object moves the light from the projected-light path
  // to the shadow-map path.
  point->SetDynamicShadow(true);
  point->SetShadowTexture(NewEntity(2009));
  const FRUSTRUM view(1.0f, 1.0f, 1000.0f, 1.0f);
  NODE* first = NewNode(2009);
  NODE* second = NewNode(2009);
  for (NODE* receiver : {first, second})
    receiver->ComputeEntityLighting(KCORE::SPHERE(VECTOR(0.0f, 0.0f, -5.0f), 1.0f), {lightNode}, view, 0, 1.0f);
  EXPECT_EQ(m_records.frustumsStored, 1) << "the first receiver of the frame stores the light's frustum";
  EXPECT_EQ(ChainLength(first->GetProjectedShadows()), 1);
  EXPECT_EQ(first->GetProjectedShadows()->map, second->GetProjectedShadows()->map) << "one record per light";
  EXPECT_TRUE(m_records.fills.empty()) << "shadow maps are filled by the light pass";
}

// Runs a zone's light pass over one shadow-map light with one caster, and follows the light's
// frustum, matrix, shadow colour and picture into the filled record. Two more passes then change
// the shadow object and switch the light off.
TEST_F(NodeDisplayTest, LightPassFillsTheShadowMapAndHandsItToTheCasters) {
  NODE* zoneNode = NewZoneNode(-100.0f, 100.0f);
  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  point->SetDynamicShadow(true);
  // Its shadow object: a picture, which the map starts from.
  KCOM::COMMUNICATOR_DESCRIPTOR* pictures = KSERV::TEXTURE_NEW::GetDescriptor();
  // The picture class is not among the fixture's light classes, so this test registers it by hand
  // and undoes that at its end.
  pictures->Init();
  KCOM::SetClassIdTableEntry(pictures);
  COM_INSTANCE picture = New(pictures);
  auto* image = static_cast<KSERV::TEXTURE_NEW*>(picture.GetCommunicator(0));
  static const uint8_t s_row[2 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The same white row is used twice, which gives a picture of 2 by 2.
  const uint8_t* rows[2] = {s_row, s_row};
  ASSERT_TRUE(image->SetFromRows(rows, 2, 2, 3, false));
  point->SetShadowTexture(picture);
  // The top byte is the alpha, which the record takes as its intensity: 0x80 / 255 is about 0.502.
  // The other three bytes are red 0x20, green 0x30 and blue 0x40.
  point->SetShadowColour(COLOR(0x80203040u));
  point->SetDynamicShadowIntensity(0.25f);
  // Field of view 1, near 2, far 50, aspect 2. The half height at the near plane is 2 * tan(0.5),
  // about 1.093, and the half width twice that, so the checks below get back 1 for the angle and 2
  // for the ratio.
  point->GetFrustum().Set(1.0f, 2.0f, 50.0f, 2.0f);
  lightNode->SetGlobalMatrix(Translation(0.0f, 5.0f, 0.0f));
  ZoneOf(zoneNode)->AddLightNode(lightNode);
  NODE* caster = Logged(2009, "caster", true);
  point->GetShadowCasters().push_back({Ref(caster), {}});

  m_view.GetFrustum().Set(1.0f, 1.0f, 1000.0f, 1.0f);
  // Kept for comparison after the pass, whose light has a far distance of 50 against the view's
  // 1000.
  const float viewFar = m_view.GetFrustum().farDistance;
  zoneNode->DisplayLights(m_view);
  ASSERT_EQ(m_records.fills.size(), 1u);
  const KCORE::SHADOW_LIGHT_SETUP& setup = m_records.fills[0].setup;
  EXPECT_TRUE(setup.shadowMap);
  EXPECT_FLOAT_EQ(setup.nearDistance, 2.0f);
  EXPECT_FLOAT_EQ(setup.farDistance, 50.0f);
  EXPECT_NEAR(setup.fieldOfView, 1.0f, 1e-5f) << "2 atan(half height / near)";
  EXPECT_NEAR(setup.fourth, 2.0f, 1e-5f) << "half width / half height";
  EXPECT_FLOAT_EQ(setup.position.y, 5.0f);
  EXPECT_FLOAT_EQ(setup.view.m[3][1], -5.0f) << "the inverse of the light's matrix";
  // The shadow's colour and intensity (its alpha), not the light's white.
  EXPECT_NEAR(setup.colour.r, 0x20 / 255.0f, 1e-5f);
  EXPECT_NEAR(setup.colour.b, 0x40 / 255.0f, 1e-5f);
  EXPECT_NEAR(setup.intensity, 0x80 / 255.0f, 1e-5f);
  EXPECT_FLOAT_EQ(setup.secondValue, 0.25f);
  EXPECT_EQ(setup.projectionTexture, image->GetMainTexture()) << "the shadow object's picture";
  EXPECT_NE(setup.projectionTexture, nullptr);
  EXPECT_EQ(ChainLength(caster->GetCasterShadowsA()), 1);
  EXPECT_FLOAT_EQ(m_view.GetFrustum().farDistance, viewFar) << "the view frustum is put back";

  // A shadow object that is no picture gives the map none.
  point->SetShadowTexture(NewEntity(2009));
  m_records.fills.clear();
  zoneNode->DisplayLights(m_view);
  ASSERT_EQ(m_records.fills.size(), 1u);
  EXPECT_EQ(m_records.fills[0].setup.projectionTexture, nullptr);

  point->SwitchOn(false);
  m_records.fills.clear();
  zoneNode->DisplayLights(m_view);
  EXPECT_TRUE(m_records.fills.empty()) << "a light switched off casts nothing";
  // The local reference goes first, while releasing still works. The remaining handles of the
  // class are then dropped with releasing off, before the class leaves the table, in the same
  // order as in TearDown.
  picture.Clear();
  SetComInstanceReleaseDisabled(true);
  DropClassHandles(pictures);
  KCOM::ClearClassIdTableEntry(pictures);
  SetComInstanceReleaseDisabled(false);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// Without an installed access the records come from the render pipeline of
// the (recording) render context.
class PipelineShadowRecordTest : public NodeDisplayTest {
 protected:
  void SetUp() override {
    NodeDisplayTest::SetUp();
    // The base class has just installed its recorder; taking it out again makes the lighting calls
    // reach the pipeline's own records.
    KCORE::SHADOW_RECORD_ACCESS::Install(nullptr);
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    // A skip here prevents the test body from running, but TearDown still follows.
    if (!m_screen->IsOpen()) GTEST_SKIP() << "the recording context did not open";
  }
  void TearDown() override {
    // The render context is closed before the base class takes down the scene.
    m_screen.reset();
    NodeDisplayTest::TearDown();
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

// Repeats the projected and the shadow-map case against real records, reading the values back
// through their getters. At distance 16 of 20 the fade is (20 - 16) / 8 = 0.5, and with a strength
// of 1 that is the expected intensity.
TEST_F(PipelineShadowRecordTest, TheLightsSettingsReachThePipelinesRecords) {
  ASSERT_NE(KCORE::RENDER_PIPELINE_ABC::GetCurrent(), nullptr);
  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  const FRUSTRUM view(1.0f, 1.0f, 1000.0f, 1.0f);
  NODE* receiver = NewNode(2009);
  receiver->SetFlag(NODE::FLAG_DISPLAYED, true);
  receiver->SetGlobalMatrix(Translation(16.0f, 0.0f, 0.0f));
  receiver->ComputeEntityLighting(KCORE::SPHERE(VECTOR(16.0f, 0.0f, 0.0f), 1.0f), {lightNode}, view, 0, 1.0f);
  ASSERT_EQ(ChainLength(receiver->GetProjectedShadows()), 1);
  KCORE::SHADOW_MAP_REF* projected = receiver->GetProjectedShadows()->map;
  EXPECT_NEAR(projected->GetReceiverIntensity(), 0.5f, 1e-5f) << "the shadow's intensity times the fade at 80 %";
  EXPECT_NEAR(projected->GetCasterColor().g, 0x10 / 255.0f, 1e-5f) << "the shadow's colour";
  EXPECT_FLOAT_EQ(projected->GetShadowTarget().x, 16.0f) << "the receiver's position";
  EXPECT_EQ(projected->GetSpare(1), 1) << "the receiver byte of a point light";
  EXPECT_FLOAT_EQ(projected->GetProjection()[3], 1.0f);

  // The same light now takes the shadow-map path, so its next record comes from the other registry
  // and must differ from the projected one above.
  point->SetDynamicShadow(true);
  point->SetShadowTexture(NewEntity(2009));
  NODE* first = NewNode(2009);
  NODE* second = NewNode(2009);
  for (NODE* node : {first, second})
    node->ComputeEntityLighting(KCORE::SPHERE(VECTOR(0.0f, 0.0f, -5.0f), 1.0f), {lightNode}, view, 0, 1.0f);
  KCORE::SHADOW_MAP_REF* map = first->GetProjectedShadows()->map;
  EXPECT_EQ(second->GetProjectedShadows()->map, map) << "one keyed record per light";
  EXPECT_NE(map, projected);
  EXPECT_EQ(map->GetSpare(0), 1) << "the frustum is set";
  EXPECT_EQ(map->GetSpare(1), 0) << "no receiver byte for a shadow map";

  // The light pass hands the map its picture; the map lets it go with the
  // frame.
  KCORE::TEXTURE_DX picture(false);
  // The fill is called directly with just the kind and the picture set, as no light pass runs in
  // this test.
  KCORE::SHADOW_LIGHT_SETUP setup;
  setup.shadowMap = true;
  setup.projectionTexture = &picture;
  KCORE::SHADOW_RECORD_ACCESS::Get()->Fill(map, setup);
  EXPECT_EQ(map->GetProjectionTexture(), &picture);
  // The picture is a local object, so the map has to give up its pointer before the test ends.
  map->Reset();
  EXPECT_EQ(map->GetProjectionTexture(), nullptr);
}


// The meshes' display hooks that the engine fills from the node's chains: a
// mesh's reference goes to the receivers of the lit records (the lights
// projected onto it, found through the lighting hook), to the casters of the
// caster records, and, only when asked, to the second casters of the pass
// records, which take the mesh's flag; blended references go to the blended
// list of each pair.
TEST_F(PipelineShadowRecordTest, MeshReferencesAreFiledIntoTheNodesRecords) {
  // The hooks are global. They are saved, replaced, copied and put back at once, so the test calls
  // the new ones through its own copy while the installed set is the old one again.
  const M3D::MESH_DISPLAY_HOOKS saved = M3D::GetMeshDisplayHooks();
  M3D::InstallNodeShadowRecordHooks();
  const M3D::MESH_DISPLAY_HOOKS hooks = M3D::GetMeshDisplayHooks();
  M3D::InstallMeshDisplayHooks(saved);
  ASSERT_NE(hooks.computeEntityLighting, nullptr);
  ASSERT_NE(hooks.linkReference, nullptr);
  EXPECT_EQ(hooks.addReference, saved.addReference) << "the other hooks are kept";

  POINT_LIGHT* point = nullptr;
  NODE* lightNode = NewPointLightNode(&point);
  NODE* node = Logged(2009, "mesh", true);
  node->PrepareDisplayNoEnd(m_view);
  node->SetGlobalMatrix(Translation(16.0f, 0.0f, 0.0f));
  EXPECT_FALSE(hooks.hasLitOrCasterRecords(*node));
  EXPECT_FALSE(hooks.hasPassRecords(*node));

  std::vector<VECTOR> corners;
  // The bits of i choose the corner: bit 0 picks x 15 or 17, bit 1 y -1 or 1, bit 2 z -1 or 1.
  // Corner 5, for instance, is (17, -1, 1). The box is centred on the node at x 16, within the
  // light's range of 20.
  for (int32_t i = 0; i < 8; ++i)
    corners.emplace_back(i & 1 ? 17.0f : 15.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
  const KCORE::OBB box(8, corners.data());
  hooks.computeEntityLighting(*node, box, {COM_INSTANCE(lightNode)}, FRUSTRUM(1.0f, 1.0f, 1000.0f, 1.0f));
  ASSERT_EQ(ChainLength(node->GetProjectedShadows()), 1) << "the light projected onto the mesh";
  KCORE::SHADOW_MAP_REF* lit = node->GetProjectedShadows()->map;
  EXPECT_TRUE(hooks.hasLitOrCasterRecords(*node));
  // These two records live on the stack while the node's chains point at them, so the chains must
  // be emptied before the test returns.
  KCORE::SHADOW_MAP_REF caster, pass;
  node->AddCasterShadowA(&caster, m_view, {});
  node->AddCasterShadowB(&pass, m_view, {});
  ASSERT_TRUE(hooks.hasPassRecords(*node));

  KCORE::GEOMETRY_REF opaque, blended;
  // Marked as free by hand, so that the check below shows that filing a reference takes the record
  // into use.
  lit->SetFree(true);
  hooks.linkReference(*node, &opaque, false, false, true);
  using MAP = KCORE::SHADOW_MAP_REF;
  // Gives the reference at the front of a list, or null when the list is empty.
  auto head = [](const MAP& record, int32_t list) {
    return record.GetList(list) != nullptr ? record.GetList(list)->ref : nullptr;
  };
  EXPECT_EQ(head(*lit, MAP::LIST_C), &opaque);
  EXPECT_EQ(head(caster, MAP::LIST_A), &opaque);
  EXPECT_FALSE(lit->IsFree()) << "a record that receives a reference is in use";
  EXPECT_FALSE(caster.IsFree());
  EXPECT_EQ(head(pass, MAP::LIST_B), nullptr) << "pass records only when asked";
  EXPECT_TRUE(pass.IsFree());

  // This call files a blended reference and asks for the pass records as well. Each record has a
  // pair of lists, opaque and blended: C and F for the lit record, A and D for the caster, B and E
  // for the pass.
  hooks.linkReference(*node, &blended, true, true, true);
  EXPECT_EQ(head(*lit, MAP::LIST_F), &blended);
  EXPECT_EQ(head(caster, MAP::LIST_D), &blended);
  EXPECT_EQ(head(pass, MAP::LIST_E), &blended);
  EXPECT_EQ(head(*lit, MAP::LIST_C), &opaque) << "the opaque list keeps its reference";
  EXPECT_FALSE(pass.IsFree());
  EXPECT_EQ(pass.GetPassFlags(), 1);
  pass.Reset();
  EXPECT_EQ(pass.GetPassFlags(), 0);
  // Preparing the node gives its chains back, so it no longer points at the local records when
  // they go out of scope.
  node->PrepareDisplayNoEnd(m_view);
  caster.Reset();
  lit->Reset();
}

}  // namespace
}  // namespace VYN::TEST

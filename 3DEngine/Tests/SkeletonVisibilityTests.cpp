// Skeleton visibility: the bone box culled against the view of the zone
// being rendered in each culling mode (the display manager's culling-volume
// stack, the portal frustum, the view frustum), its boundary flags, the
// node's fog flag, and the shadow-caster test that leaves the fog alone.
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Tests/SkinTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::MESH_DISPLAY_HOOKS;
using M3D::MESH_VIEW;
using M3D::SKELETON;

// The view the fake sorted portal zone hands out, and the volume tests the
// culling stack was asked for (by the portal test or the volume test).
MESH_VIEW g_skeletonView;
int32_t g_portalTests = 0;
int32_t g_volumeTests = 0;

// Copies the global at each query, so a test can change mode, portal or fog plane between calls
// without installing the hooks again.
bool SkeletonFakeView(MESH_VIEW& view) {
  view = g_skeletonView;
  return true;
}

// The volume arrives untyped and the cast is unchecked, so tests that install this hook may push
// only HEXAHEDRON pointers. The result says whether the box touches the volume; `crosses` goes
// back to the caller, while `inside` is dropped.
bool SkeletonFakeVolumeTest(const void* volume, const KCORE::OBB& box, bool portalTest, bool& crosses) {
  ++(portalTest ? g_portalTests : g_volumeTests);
  bool inside = false;
  return box.TestHexahedron(*static_cast<const HEXAHEDRON*>(volume), inside, crosses);
}

// `half` is half the edge length: CubeAround(0, 0, -50, 20) spans z -70 to -30 and so encloses the
// default box, which spans z -55 to -45.
HEXAHEDRON CubeAround(float x, float y, float z, float half) {
  KCORE::OBB box;
  box.Set(VECTOR(x, y, z), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), half, half, half);
  HEXAHEDRON h;
  h.SetFromOBB(box);
  return h;
}

class SkeletonVisibilityTest : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    COM_INSTANCE skeleton = New(SKELETON::GetClassDescriptor());
    m_node = NewNode();
    m_node->SetEntityReference(skeleton);
    m_skeleton = dynamic_cast<SKELETON*>(skeleton.GetCommunicator(0));
    // A freshly made skin is enough, since visibility asks for a skin object and these tests give
    // it no clusters.
    m_skeleton->SetSkinReference(New(SKIN::GetDescriptor()));
    // Marks the bounds as current, so the culling works on the box that PlaceBox sets by hand.
    m_skeleton->SetBoundsDirty(false);
    PlaceBox(-50.0f);
    // The eye at the origin looking along -z, near plane at 1.
    m_view.GetFrustum().Set(1.0f, 1.0f, 1000.0f, 1.0f);
    // Slot 0 carries the node the visibility tests read; without it they answer false.
    m_view.SetPointer(0, m_node);
    m_saved = M3D::GetMeshDisplayHooks();
    // Starts from a copy of the installed hooks, so only the two replaced below differ and
    // TearDown can put the whole set back.
    MESH_DISPLAY_HOOKS hooks = m_saved;
    hooks.getView = &SkeletonFakeView;
    hooks.testCullingVolume = &SkeletonFakeVolumeTest;
    M3D::InstallMeshDisplayHooks(hooks);
    g_skeletonView = MESH_VIEW{};
    g_portalTests = g_volumeTests = 0;
  }
  void TearDown() override {
    M3D::InstallMeshDisplayHooks(m_saved);
    // The display manager is a shared instance, so lists left on its stack would cull boxes in
    // later tests.
    DISPLAY_MANAGER::GetInstance()->ClearCullingVolumes();
    // Also drops the portal pointer, which may still point to a frustum local to the finished
    // culling test.
    g_skeletonView = MESH_VIEW{};
    m_screen.reset();
    SkinTest::TearDown();
  }
  // A 10-unit box centred on (0, 0, z).
  void PlaceBox(float z, float half = 5.0f) {
    KCORE::AABB box;
    box.SetMinMax(-half, half, -half, half, z - half, z + half);
    m_skeleton->SetBoundingBox(box);
  }
  // Not a pure query: besides the answer, a call updates the skeleton's clipping flag and, when
  // the box is visible, the node's fog flag.
  bool Visible() { return m_skeleton->TestVisibility(&m_view); }

  NODE* m_node = nullptr;
  SKELETON* m_skeleton = nullptr;
  ::VYN::DISPLAY_PARAMETERS m_view;
  MESH_DISPLAY_HOOKS m_saved;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

TEST_F(SkeletonVisibilityTest, NothingWithoutALoadedSkinOrANode) {
  // The complete setup is visible, so each false below comes from the one thing taken away.
  EXPECT_TRUE(Visible());
  EXPECT_TRUE(m_skeleton->IsVisible(&m_view)) << "the entity slot runs the same test";
  EXPECT_FALSE(m_skeleton->TestVisibility(nullptr));
  ::VYN::DISPLAY_PARAMETERS noNode(m_view);
  noNode.SetPointer<NODE>(0, nullptr);
  EXPECT_FALSE(m_skeleton->TestVisibility(&noNode));
  EXPECT_FALSE(m_skeleton->TestShadowVisibility(&noNode));
  EXPECT_FALSE(static_cast<M3D::SKELETON_ENTITY&>(*m_skeleton).TestShadowVolume(&noNode));
  m_skeleton->SetSkinReference(COM_INSTANCE());
  EXPECT_FALSE(Visible());
  EXPECT_FALSE(m_skeleton->TestShadowVisibility(&m_view));
  // A reference whose object is not a skin is no skin.
  m_skeleton->SetSkinReference(New(SKELETON::GetClassDescriptor()));
  EXPECT_FALSE(Visible());
}

TEST_F(SkeletonVisibilityTest, CullingModesAgainstTheVolumeStackAndTheFrustums) {
  // `everywhere` reaches from -200 to 200 on each axis and holds the box at both z -50 and z 50,
  // so a rejection in its rows must come from the view frustum.
  const HEXAHEDRON around = CubeAround(0, 0, -50, 20), elsewhere = CubeAround(300, 0, 0, 20),
                   everywhere = CubeAround(0, 0, 0, 200);
  // The portal entry's frustum: wide, or one whose far plane stops short of
  // the box.
  const FRUSTRUM wide(1.0f, 1.0f, 1000.0f, 1.0f), shortSighted(1.0f, 1.0f, 20.0f, 1.0f);
  struct LIST {
    int32_t kind;  // 1 starts the active lists
    std::vector<const HEXAHEDRON*> volumes;
  };
  struct CASE {
    const char* what;
    int32_t mode;
    // No lists at all means no stack, and the frustum decides; a list without volumes is
    // different, as nothing in it can be touched and it fails.
    std::vector<LIST> lists;
    // Null means no portal entry. `shortSighted` ends at depth 20, while the nearest face of the
    // default box lies at depth 45.
    const FRUSTRUM* portal;
    float boxZ;
    bool visible;
    bool portalTestsUsed;
  };
  // Within a list one touched volume is enough; across lists mode 0 needs a touch in each, from
  // the first active one on. So {elsewhere, around} as one list passes, but {around} and
  // {elsewhere} as two lists fail. Mode 1 stops after the first active list.
  const CASE cases[] = {
      {"mode 0, no stack: the view frustum", 0, {}, nullptr, -50, true, false},
      {"mode 0, behind the camera", 0, {}, nullptr, 50, false, false},
      {"mode 0, the list misses", 0, {{1, {&elsewhere}}}, nullptr, -50, false, false},
      {"mode 0, one volume of the list touches", 0, {{1, {&elsewhere, &around}}}, nullptr, -50, true, false},
      {"mode 0, every list must touch", 0, {{1, {&around}}, {0, {&elsewhere}}}, nullptr, -50, false, false},
      {"mode 0, a list without volumes fails", 0, {{1, {&around}}, {0, {}}}, nullptr, -50, false, false},
      {"mode 0, lists before the first active one are left out",
       0,
       {{0, {&elsewhere}}, {1, {&around}}},
       nullptr,
       -50,
       true,
       false},
      {"mode 0, then the portal frustum", 0, {{1, {&around}}}, &shortSighted, -50, false, false},
      {"mode 0, inside the portal frustum", 0, {{1, {&around}}}, &wide, -50, true, false},
      {"mode 1, the first active list by the portal test", 1, {{1, {&elsewhere, &around}}}, &wide, -50, true, true},
      {"mode 1, only the first active list counts",
       1,
       {{1, {&around}}, {0, {&elsewhere}}},
       &wide,
       -50,
       true,
       true},
      {"mode 1, the list misses", 1, {{1, {&elsewhere}}}, &wide, -50, false, true},
      {"mode 1, then the portal frustum", 1, {{1, {&around}}}, &shortSighted, -50, false, true},
      {"mode 1 without a portal entry: the list", 1, {{1, {&elsewhere}}}, nullptr, -50, false, true},
      {"mode 1 without a portal entry: then the view frustum", 1, {{1, {&everywhere}}}, nullptr, 50, false, true},
      {"mode 1 without a portal entry, in view", 1, {{1, {&everywhere}}}, nullptr, -50, true, true},
      {"mode 1 without a stack: the view frustum", 1, {}, nullptr, -50, true, false},
      {"other modes: the view frustum alone", 2, {{1, {&elsewhere}}}, &shortSighted, -50, true, false},
      {"other modes, behind the camera", 5, {}, nullptr, 50, false, false},
  };
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    display->ClearCullingVolumes();
    for (const LIST& list : c.lists) {
      // Push comes before add, because volumes go into the list pushed last.
      display->PushCullingVolumes(list.kind);
      for (const HEXAHEDRON* volume : list.volumes) display->AddCullingVolume(volume);
    }
    g_skeletonView.cullingMode = c.mode;
    g_skeletonView.portalFrustum = c.portal;
    // The counts cover all three queries below. Only zero or non-zero is checked, so the number of
    // volumes tried before a decision does not matter.
    g_portalTests = g_volumeTests = 0;
    PlaceBox(c.boxZ);
    EXPECT_EQ(Visible(), c.visible);
    EXPECT_EQ(m_skeleton->TestShadowVisibility(&m_view), c.visible) << "the shadow test culls the same way";
    // The node's shadow passes ask it through the skeleton interface.
    M3D::SKELETON_ENTITY& entity = *m_skeleton;
    EXPECT_EQ(entity.TestShadowVolume(&m_view), c.visible) << "the shadow passes are not answered";
    EXPECT_EQ(g_portalTests > 0, c.portalTestsUsed);
    // Holds because each mode 0 row with lists has a volume in its first active list; a row with
    // only empty or inactive lists would need another expectation.
    EXPECT_EQ(g_volumeTests > 0, c.mode == 0 && !c.lists.empty());
  }
}

TEST_F(SkeletonVisibilityTest, BoundaryFlagsGoToClippingOrShadowClipping) {
  PlaceBox(-50.0f);
  ASSERT_TRUE(Visible());
  EXPECT_FALSE(m_skeleton->GetClipping());
  // Across the near plane.
  PlaceBox(-1.0f);
  // The box now spans z -6 to 4 across the near plane at z -1: visible, but cut. The shadow test
  // runs first, while the clipping flag is still false, to show that it leaves that flag alone.
  ASSERT_TRUE(m_skeleton->TestShadowVisibility(&m_view));
  EXPECT_TRUE(m_skeleton->IsShadowClipping());
  EXPECT_FALSE(m_skeleton->GetClipping()) << "the shadow test keeps its own flag";
  ASSERT_TRUE(Visible());
  EXPECT_TRUE(m_skeleton->GetClipping());
  PlaceBox(-50.0f);
  ASSERT_TRUE(m_skeleton->TestShadowVisibility(&m_view));
  EXPECT_FALSE(m_skeleton->IsShadowClipping());
  // Still true from the last Visible() call, although the box no longer crosses a plane: only the
  // shadow flag was refreshed.
  EXPECT_TRUE(m_skeleton->GetClipping());
}

TEST_F(SkeletonVisibilityTest, FogPlaneCutsOnlyBoxesWhollyInFrontOfIt) {
  // The box spans z -55 to -45; the fog plane z + d = 0 faces the camera.
  struct CASE {
    float d;
    bool fog;
  };
  // z + d over the box runs from d - 55 to d - 45. For 60 that is 5 to 15, wholly in front, so no
  // fog; for 55 it starts at 0, and touching still counts as in front; for 50 it is -5 to 5, so
  // the box gets fog.
  const CASE cases[] = {{60.0f, false}, {55.0f, false}, {50.0f, true}, {30.0f, true}};
  g_skeletonView.fogPlaneOn = true;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.d);
    g_skeletonView.fogPlane[2] = 1.0f;
    g_skeletonView.fogPlane[3] = c.d;
    // Starts from the opposite value, so the check passes only if the call really writes the flag.
    m_node->SetFlag(NODE::FLAG_FOG, !c.fog);
    ASSERT_TRUE(Visible());
    EXPECT_EQ(m_node->HasFlag(NODE::FLAG_FOG), c.fog);
    // The shadow test leaves the flag as it is.
    m_node->SetFlag(NODE::FLAG_FOG, !c.fog);
    ASSERT_TRUE(m_skeleton->TestShadowVisibility(&m_view));
    EXPECT_EQ(m_node->HasFlag(NODE::FLAG_FOG), !c.fog);
  }
  // Not visible: the flag is not decided.
  g_skeletonView.fogPlane[3] = 30.0f;
  m_node->SetFlag(NODE::FLAG_FOG, false);
  PlaceBox(50.0f);
  EXPECT_FALSE(Visible());
  EXPECT_FALSE(m_node->HasFlag(NODE::FLAG_FOG));
}

// SetUp resets the view, which leaves the fog plane off, so the decision falls to the state cache
// of the current context.
TEST_F(SkeletonVisibilityTest, WithoutAFogPlaneTheRenderContextsFogDecides) {
  m_node->SetFlag(NODE::FLAG_FOG, true);
  // Runs only when no context is current yet, so it must come before the test creates its own.
  if (RENDER_MANAGER::CurrentContext() == nullptr) {
    ASSERT_TRUE(Visible());
    EXPECT_FALSE(m_node->HasFlag(NODE::FLAG_FOG)) << "no context, no fog";
  }
  m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
  if (!m_screen->IsOpen()) GTEST_SKIP() << "no recording device";
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  // The second true shows that fog comes back after having been switched off.
  for (bool on : {true, false, true}) {
    context->GetStateCache().SetFogEnable(on);
    m_node->SetFlag(NODE::FLAG_FOG, !on);
    ASSERT_TRUE(Visible());
    EXPECT_EQ(m_node->HasFlag(NODE::FLAG_FOG), on);
  }
  context->GetStateCache().SetFogEnable(false);
}

}  // namespace
}  // namespace VYN::TEST

// Skeleton lighting: the lights of its zone gathered once a frame with the
// cap of counted lights and replacement by brightness, shadow lights, the
// timed cross-fade between light sets, and the shadow fade by screen
// coverage with the items' draw flags, and the LOD distance.
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Display/LightSource.h"

namespace VYN::TEST {
namespace {

using M3D::DIRECTIONAL_LIGHT;
using M3D::LIGHT_ABC;
using M3D::POINT_LIGHT;
using M3D::SKELETON;

class SkeletonLightingTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Lights()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    m_zoneNode = NewNode(ZONE::CLASS_ID);
    COM_INSTANCE skeleton = New(SKELETON::GetClassDescriptor());
    m_node = NewNode();
    m_node->SetEntityReference(skeleton);
    EXPECT_TRUE(m_zoneNode->AttachChild(Ref(m_node), false));
    m_skeleton = dynamic_cast<SKELETON*>(skeleton.GetCommunicator(0));
    m_skeleton->SetNeedsLights(true, true);
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Lights()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    AnimationTest::TearDown();
  }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Lights() {
    return {POINT_LIGHT::GetClassDescriptor(), DIRECTIONAL_LIGHT::GetClassDescriptor()};
  }
  ZONE* Zone() { return ZoneOf(m_zoneNode); }
  // A light of the zone's dynamic (or static) list whose brightness at the
  // skeleton is its diffuse red.
  template <typename LIGHT>
  NODE* Light(float brightness, bool counted, bool staticList = false, uint32_t flags = 0) {
    COM_INSTANCE reference = New(LIGHT::GetClassDescriptor());
    NODE* node = NewNode();
    node->SetEntityReference(reference);
    EXPECT_TRUE(m_zoneNode->AttachChild(Ref(node), false));
    auto* light = dynamic_cast<LIGHT*>(reference.GetCommunicator(0));
    light->SetColour(COLOR(255, 255, 255, 255));
    light->SetFlags(flags);
    KCORE::LIGHT_SOURCE& record = light->GetRecord();
    record.SetDiffuse(COLOR_FLOAT(1.0f, brightness, 0.0f, 0.0f));
    record.SetAmbient(COLOR_FLOAT(1.0f, brightness, 0.0f, 0.0f));
    record.SetAttenuation(1.0f, 0.0f, 0.0f);
    record.SetCounted(counted);
    if (staticList) {
      Zone()->RemoveLightNode(node);
      Zone()->AddSecondLightNode(node);
    }
    return node;
  }
  static LIGHT_ABC* LightOf(NODE* node) { return dynamic_cast<LIGHT_ABC*>(node->GetEntity()); }
  void Gather(float frameMs = 0.0f) {
    m_skeleton->SetLightsGathered(false);
    m_skeleton->GatherLights(m_node, Zone(), frameMs);
  }
  // The diffuse reds of the dynamic records, in order.
  std::vector<float> DynamicReds() const {
    std::vector<float> reds;
    for (const KCORE::LIGHT_SOURCE& r : m_skeleton->GetDynamicLightRecords()) reds.push_back(r.GetDiffuse().r);
    return reds;
  }

  NODE* m_zoneNode = nullptr;
  NODE* m_node = nullptr;
  SKELETON* m_skeleton = nullptr;
};

TEST_F(SkeletonLightingTest, ThreeCountedLightsAndReplacementOfTheDimmest) {
  struct CASE {
    const char* what;
    std::vector<float> counted;  // counted point lights, in zone order
    float fourth;
    bool fourthDirectional;
    std::vector<float> expected;
    // After a fifth counted point light of 0.9: it replaces the dimmest
    // point light (a directional one is never replaced).
    std::vector<float> afterFifth;
  };
  const CASE cases[] = {
      {"a dimmer fourth is left out", {0.5f, 0.2f, 0.8f}, 0.1f, false, {0.5f, 0.2f, 0.8f}, {0.5f, 0.9f, 0.8f}},
      {"a brighter fourth replaces the dimmest",
       {0.5f, 0.2f, 0.8f},
       0.3f,
       false,
       {0.5f, 0.3f, 0.8f},
       {0.5f, 0.9f, 0.8f}},
      {"as bright as the dimmest: left out", {0.5f, 0.2f, 0.8f}, 0.2f, false, {0.5f, 0.2f, 0.8f}, {0.5f, 0.9f, 0.8f}},
      {"a directional fourth replaces at once",
       {0.5f, 0.2f, 0.8f},
       0.01f,
       true,
       {0.5f, 0.01f, 0.8f},
       {0.9f, 0.01f, 0.8f}},
  };
  for (const CASE& c : cases) {
    for (NODE* n : std::vector<NODE*>(Zone()->GetContainer(ZONE::LIGHTS))) Zone()->RemoveLightNode(n);
    for (float b : c.counted) Light<POINT_LIGHT>(b, true);
    if (c.fourthDirectional)
      Light<DIRECTIONAL_LIGHT>(c.fourth, true);
    else
      Light<POINT_LIGHT>(c.fourth, true);
    Gather();
    EXPECT_EQ(DynamicReds(), c.expected) << c.what;
    Light<POINT_LIGHT>(0.9f, true);
    Gather();
    EXPECT_EQ(DynamicReds(), c.afterFifth) << c.what;
    EXPECT_EQ(m_skeleton->GetDynamicLightNodes().size(), 3u) << c.what;
  }
}

TEST_F(SkeletonLightingTest, UncountedLightsJoinAndOnlyBlackShadowedPointLightsAreReplaced) {
  Light<POINT_LIGHT>(0.5f, true);
  NODE* red = Light<POINT_LIGHT>(0.1f, true);
  LightOf(red)->GetRecord().SetPackedColor(COLOR(0, 255, 0, 0));  // a coloured shadow: kept
  Light<POINT_LIGHT>(0.3f, true);
  Light<POINT_LIGHT>(0.05f, false);
  Light<POINT_LIGHT>(0.6f, true);   // replaces 0.3, not the red-shadowed 0.1
  Light<POINT_LIGHT>(0.07f, false);  // joins whatever the count
  NODE* off = Light<POINT_LIGHT>(5.0f, true);
  LightOf(off)->SwitchOn(false);
  Gather();
  EXPECT_EQ(DynamicReds(), (std::vector<float>{0.5f, 0.1f, 0.6f, 0.05f, 0.07f}));

  // Uncounted lights count towards the cap: after two of them only one
  // counted light is taken freely.
  for (NODE* n : std::vector<NODE*>(Zone()->GetContainer(ZONE::LIGHTS))) Zone()->RemoveLightNode(n);
  Light<POINT_LIGHT>(0.05f, false);
  Light<POINT_LIGHT>(0.06f, false);
  Light<POINT_LIGHT>(0.4f, true);
  Light<POINT_LIGHT>(0.2f, true);  // dimmer than 0.4: out
  Light<POINT_LIGHT>(0.7f, true);  // replaces 0.4
  Gather();
  EXPECT_EQ(DynamicReds(), (std::vector<float>{0.05f, 0.06f, 0.7f}));
}

TEST_F(SkeletonLightingTest, ShadowLightsStaticLightsAndOncePerFrame) {
  Zone()->SetStaticAmbient(COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f));
  NODE* builder = Light<POINT_LIGHT>(0.5f, true, false, 0x4);
  NODE* plain = Light<POINT_LIGHT>(0.5f, true);
  NODE* darkDirectional = Light<DIRECTIONAL_LIGHT>(0.5f, false, false, 0x4);
  LightOf(darkDirectional)->SetColour(COLOR(255, 0, 0, 0));  // reaches nothing
  NODE* staticLight = Light<POINT_LIGHT>(0.25f, false, true);
  Gather();
  EXPECT_EQ(m_skeleton->GetShadowLightNodes(), (std::vector<COM_INSTANCE>{Ref(builder), Ref(darkDirectional)}));
  EXPECT_EQ(m_skeleton->GetDynamicLightNodes(), (std::vector<COM_INSTANCE>{Ref(builder), Ref(plain)}));
  EXPECT_EQ(m_skeleton->GetStaticLightNodes(), (std::vector<COM_INSTANCE>{Ref(staticLight)}));
  EXPECT_FLOAT_EQ(m_skeleton->GetStaticAmbient().b, 0.75f);

  // Gathered once a frame: a new light waits for the mark to be cleared.
  Light<POINT_LIGHT>(0.5f, false);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, m_node);
  m_skeleton->GatherLights(&parameters);
  EXPECT_EQ(m_skeleton->GetDynamicLightNodes().size(), 2u);
  m_skeleton->SetLightsGathered(false);
  m_skeleton->GatherLights(&parameters);
  EXPECT_EQ(m_skeleton->GetDynamicLightNodes().size(), 3u) << "the context's node finds its zone";

  // Lights that are not needed are not gathered.
  m_skeleton->SetNeedsLights(false, false);
  Gather();
  EXPECT_TRUE(m_skeleton->GetDynamicLightNodes().empty());
  EXPECT_TRUE(m_skeleton->GetStaticLightNodes().empty());
}

TEST_F(SkeletonLightingTest, ATransitionCrossFadesFromTheFrozenSet) {
  Zone()->SetDynamicAmbient(COLOR_FLOAT(1.0f, 1.0f, 0.0f, 0.0f));
  NODE* before = Light<POINT_LIGHT>(0.8f, true);
  Gather(40.0f);
  EXPECT_EQ(m_skeleton->GetLightingFadeRemaining(), 0.0f);
  for (float bad : {0.0f, -5.0f}) {
    m_skeleton->StartLightingTransition(bad);
    EXPECT_EQ(m_skeleton->GetLightingFadeRemaining(), 0.0f) << bad << " starts no fade";
  }
  m_skeleton->StartLightingTransition(100.0f);
  m_skeleton->StartLightingTransition(500.0f);
  EXPECT_EQ(m_skeleton->GetLightingFadeRemaining(), 100.0f) << "a second transition is ignored";

  Zone()->RemoveLightNode(before);
  Light<POINT_LIGHT>(0.4f, true);
  Zone()->SetDynamicAmbient(COLOR_FLOAT(1.0f, 0.0f, 1.0f, 0.0f));
  for (float t : {1.0f, 0.75f, 0.5f, 0.25f}) {
    Gather(25.0f);
    const float k = 1.0f - t;
    const std::vector<float> reds = DynamicReds();
    ASSERT_EQ(reds.size(), 2u) << t;
    EXPECT_NEAR(reds[0], 0.4f * k, 1e-6f) << t;
    EXPECT_NEAR(reds[1], 0.8f * t, 1e-6f) << t;
    EXPECT_EQ(m_skeleton->GetDynamicLightNodes()[1], Ref(before)) << t;
    EXPECT_NEAR(m_skeleton->GetDynamicAmbient().r, t, 1e-6f) << t;
    EXPECT_NEAR(m_skeleton->GetDynamicAmbient().g, k, 1e-6f) << t;
  }
  EXPECT_EQ(m_skeleton->GetLightingFadeRemaining(), 0.0f);
  Gather(25.0f);
  EXPECT_EQ(DynamicReds(), (std::vector<float>{0.4f})) << "the fade is over";
  m_skeleton->StartLightingTransition(50.0f);
  EXPECT_EQ(m_skeleton->GetLightingFadeRemaining(), 50.0f) << "the next transition starts";
}

TEST_F(SkeletonLightingTest, LodDistanceFollowsTheCameraAndItsFieldOfView) {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  EXPECT_EQ(SKELETON::GetLodDistance(m_node), 0.0f) << "no camera";
  NODE* eye = NewNode();
  eye->SetLocalMatrix(Translation(0.0f, 100.0f, -1000.0f));
  m_node->SetLocalMatrix(Translation(0.0f, 0.0f, 0.0f));
  M3D::CAMERA::GetClassDescriptor()->Init();
  M3D::CAMERA camera(M3D::CAMERA::GetClassDescriptor(), nullptr);
  manager->SetCurrentCameraNode(eye);
  manager->SetCurrentCamera(&camera);
  struct CASE {
    float fov;
    float expected;
  };
  const float pi = 3.14159265f;
  for (const CASE& c : {CASE{pi / 3, 1000.0f}, CASE{pi / 6, 1000.0f / 2.75f}, CASE{pi / 2, 2400.0f}}) {
    camera.SetFocalAngle(c.fov);
    EXPECT_NEAR(SKELETON::GetLodDistance(m_node), c.expected, 0.05f) << c.fov;
  }
  manager->SetCurrentCamera(nullptr);
  EXPECT_NEAR(SKELETON::GetLodDistance(m_node), 1000.0f, 0.05f) << "no camera entity: pi/3";
  manager->SetCurrentCameraNode(nullptr);
}

// The skeleton's box (60 x 180 x 60 from the node) seen by a camera with a
// field of view of pi/2 and a square aspect at eye height 90 on the z axis:
// its near face spans 60 / (d - 30) by 180 / (d - 30) of the 2 x 2 screen,
// so 270000 / (d - 30)^2 percent.
TEST_F(SkeletonLightingTest, ScreenCoverageDrivesTheShadowFade) {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  m_node->SetLocalMatrix(Translation(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(m_skeleton->ComputeScreenCoverage(m_node), 0.0f) << "no camera";
  NODE* eye = NewNode();
  M3D::CAMERA::GetClassDescriptor()->Init();
  M3D::CAMERA camera(M3D::CAMERA::GetClassDescriptor(), nullptr);
  camera.SetFocalAngle(3.14159265f / 2.0f);
  camera.SetAspectRatio(1.0f);
  manager->SetCurrentCameraNode(eye);
  manager->SetCurrentCamera(&camera);
  m_skeleton->SetFadeShadowsByCoverage(true);
  struct CASE {
    float distance;  // along +z; negative puts the skeleton behind the camera
    float coverage;
    float strength;
    uint32_t flags;
  };
  const CASE cases[] = {
      {180.0f, 12.0f, 0.16f, 128},                       // 12 % of the screen
      {30.0f + 129.9038f, 16.0f, 1.0f, 128},             // 16 %
      {30.0f + 183.7117f, 8.0f, 1.0f, 0},                // 8 %: no shadow bit
      {-180.0f, 0.0f, 1.0f, 0},                          // wholly behind the camera
      {31.0f, 100.0f, 1.0f, 128},                        // filling the screen, not beyond
  };
  for (const CASE& c : cases) {
    eye->SetLocalMatrix(Translation(0.0f, 90.0f, c.distance));
    const float coverage = m_skeleton->ComputeScreenCoverage(m_node);
    EXPECT_NEAR(coverage, c.coverage, 0.01f) << c.distance;
    EXPECT_NEAR(m_skeleton->UpdateShadowFade(coverage), c.strength, 1e-3f) << c.distance;
    EXPECT_EQ(m_skeleton->GetItemDrawFlags(), c.flags) << c.distance;
  }
  // Turned about y by pi, the camera at -180 looks at the skeleton again.
  MATRIX turned = Translation(0.0f, 90.0f, -180.0f);
  turned.SetRotationY(3.14159265f);
  eye->SetLocalMatrix(turned);
  EXPECT_NEAR(m_skeleton->ComputeScreenCoverage(m_node), 12.0f, 0.01f);

  // Without a skin the lighting update leaves everything as it was.
  m_skeleton->SetLightsGathered(false);
  const float before = m_skeleton->GetScreenCoverage();
  DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, m_node);
  m_skeleton->UpdateLighting(&parameters);
  EXPECT_FALSE(m_skeleton->AreLightsGathered());
  EXPECT_EQ(m_skeleton->GetScreenCoverage(), before);
  manager->SetCurrentCamera(nullptr);
  manager->SetCurrentCameraNode(nullptr);
}

TEST(SkeletonShadowFadeTest, StrengthAndDrawFlagsFollowTheCoverage) {
  struct CASE {
    float coverage;
    float strength;
    uint32_t flags;
  };
  const CASE cases[] = {{12.0f, 0.16f, 128}, {16.0f, 1.0f, 128}, {8.0f, 1.0f, 0}, {10.0f, 1.0f, 128}, {14.0f, 0.64f, 128}};
  for (const CASE& c : cases) {
    SKELETON skeleton(SKELETON::GetClassDescriptor(), nullptr);
    skeleton.SetFadeShadowsByCoverage(true);
    EXPECT_NEAR(skeleton.UpdateShadowFade(c.coverage), c.strength, 1e-6f) << c.coverage;
    EXPECT_EQ(skeleton.GetScreenCoverage(), c.coverage);
    EXPECT_EQ(skeleton.GetItemDrawFlags(), c.flags) << c.coverage;
    skeleton.SetShadowMark(true);
    EXPECT_EQ(skeleton.GetItemDrawFlags(), c.flags != 0 ? c.flags | 0x2000u : 0u) << c.coverage;
    skeleton.SetShadowsEnabled(false);
    EXPECT_EQ(skeleton.GetItemDrawFlags(), 0u) << c.coverage;
  }
  SKELETON plain(SKELETON::GetClassDescriptor(), nullptr);
  EXPECT_EQ(plain.UpdateShadowFade(3.0f), 1.0f);
  EXPECT_EQ(plain.GetScreenCoverage(), 100.0f) << "without the fade the coverage is the whole screen";
  EXPECT_EQ(plain.GetItemDrawFlags(), 128u);
}

}  // namespace
}  // namespace VYN::TEST

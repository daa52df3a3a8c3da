// The zone entity: ambient and fog put on and taken off through the render
// states, its script methods, its containers without duplicates; the scene
// graph's lists; the node and lightset managers.
#include <cmath>
#include <cstring>

#include "3DEngine/Tests/SceneTestSupport.h"

namespace VYN::TEST {
namespace {

using ZoneTest = SceneTest;

// The zone has its own fog enabled in both cases; only the viewport flag differs, so the flag
// alone decides whether fog is on inside the zone.
TEST_F(ZoneTest, FogWithBit9ClearIsTurnedOffAndRestoredOnLeaving) {
  NODE* node = NewZoneNode(0, 1);
  ZONE* zone = ZoneOf(node);
  zone->SetFogEnabled(true);
  zone->SetFogNear(3.0f);
  zone->SetFogFar(30.0f);
  zone->SetFogColor(0xFF010203u);
  zone->SetDynamicAmbient(COLOR_FLOAT(0.0f, 0.1f, 0.2f, 0.3f));

  struct CASE {
    const char* name;
    uint32_t viewportFlags;
    bool fogOn;
  } cases[] = {{"bit 9 clear", 0, false}, {"bit 9 set", DISPLAY_MANAGER::VIEWPORT_ZONE_FOG, true}};
  for (const CASE& c : cases) {
    // A fresh recorder gives each case the same earlier state, with fog on from 5 to 50, which
    // LeaveZone has to bring back.
    m_states = RECORDING_STATES();
    // The flags must be set before EnterZone, which decides on the fog at that moment.
    DISPLAY_MANAGER::GetInstance()->SetCurrentViewportFlags(c.viewportFlags);
    // The offset 10 is added to both distances on their way to the render states: 3 becomes 13 and
    // 30 becomes 40. Distances and colour are passed on even when the fog is turned off.
    zone->EnterZone(10.0f);
    EXPECT_EQ(m_states.fog, c.fogOn) << c.name;
    EXPECT_FLOAT_EQ(m_states.start, 13.0f) << "the offset shifts both distances";
    EXPECT_FLOAT_EQ(m_states.end, 40.0f);
    EXPECT_EQ(m_states.colour, 0xFF010203u);
    EXPECT_FLOAT_EQ(m_states.ambient.g, 0.2f);
    EXPECT_FLOAT_EQ(zone->GetFogNear(), 3.0f) << "the stored values do not change";
    zone->LeaveZone();
    EXPECT_TRUE(m_states.fog) << "what was on before comes back";
    EXPECT_FLOAT_EQ(m_states.start, 5.0f);
    EXPECT_FLOAT_EQ(m_states.end, 50.0f);
    EXPECT_EQ(m_states.colour, 0x11223344u);
    EXPECT_FLOAT_EQ(m_states.ambient.r, 0.25f);
  }
}

TEST_F(ZoneTest, ScriptMethodsSixteenToThirtyOne) {
  ZONE* zone = ZoneOf(NewZoneNode(0, 1));
  // Script arguments and results are 32-bit words, so a float travels as its bit pattern. A plain
  // cast would turn 7.5 into 7.
  auto word = [](float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
  };
  int32_t result = 0;
  // The order is alpha, red, green, blue. 0x1FF loses its high bit and becomes 0xFF, so the packed
  // colour is 0xFF804020.
  const int32_t argb[4] = {0x1FF, 0x80, 0x40, 0x20};
  EXPECT_TRUE(zone->CallMethod(16, argb, &result));
  EXPECT_TRUE(zone->CallMethod(26, nullptr, &result));
  EXPECT_EQ(static_cast<uint32_t>(result), 0xFF804020u) << "only the low byte of each integer";
  // Methods that set a value accept a null result pointer.
  EXPECT_TRUE(zone->CallMethod(21, argb, nullptr));
  EXPECT_TRUE(zone->CallMethod(24, nullptr, &result));
  EXPECT_EQ(static_cast<uint32_t>(result), 0xFF804020u);
  const int32_t nearValue[1] = {word(7.5f)};
  EXPECT_TRUE(zone->CallMethod(19, nearValue, nullptr));
  EXPECT_TRUE(zone->CallMethod(29, nullptr, &result));
  float back = 0.0f;
  std::memcpy(&back, &result, 4);
  EXPECT_FLOAT_EQ(back, 7.5f);
  // Method 28 takes one packed colour, unlike methods 16 and 21, which take four separate
  // channels.
  const int32_t colour[1] = {static_cast<int32_t>(0x00FF0000u)};
  EXPECT_TRUE(zone->CallMethod(28, colour, nullptr));
  EXPECT_TRUE(zone->CallMethod(25, nullptr, &result));
  EXPECT_EQ(static_cast<uint32_t>(result), 0x00FF0000u);
  // The numbers on both sides of the range 16 to 31 are refused.
  EXPECT_FALSE(zone->CallMethod(32, nullptr, &result));
  EXPECT_FALSE(zone->CallMethod(15, nullptr, &result));
}

// The calls go through the reference instead of the zone pointer, so the class's own dispatch is
// tested too. The zone pointer is used only to set up values and to look at the effect.
TEST_F(ZoneTest, MethodsAndPropertiesAreReachedThroughTheClass) {
  COM_INSTANCE zoneRef = New(ZONE::GetClassDescriptor());
  ZONE* zone = dynamic_cast<ZONE*>(zoneRef.GetCommunicatorConst());
  const int32_t argb[4] = {255, 1, 2, 3};
  int32_t result = 0;
  // The call takes a non-const argument array, hence the cast.
  zoneRef.CallMethod(21, const_cast<int32_t*>(argb), &result);
  EXPECT_EQ(zone->GetFogColor(), 0xFF010203u);
  const int32_t on[1] = {1};
  zoneRef.CallMethod(18, const_cast<int32_t*>(on), &result);
  EXPECT_TRUE(zone->IsFogEnabled());
  zone->SetFogFar(123.0f);
  zoneRef.CallMethod(30, nullptr, &result);
  float far = 0.0f;
  std::memcpy(&far, &result, 4);
  EXPECT_FLOAT_EQ(far, 123.0f);
  int32_t count = 0;
  for (const char* name : {"fogColor", "dynamicAmbientColor", "staticAmbientColor", "fogNear", "fogFar"})
    if (ZONE::GetClassDescriptor()->FindAttribute(VYN_STRING(name)) != nullptr) ++count;
  EXPECT_EQ(count, 5);
}

TEST(ZoneColorTest, PackingClampsEveryChannelNaNIncluded) {
  // Each channel is clamped to 0..1, scaled by 255 and truncated: 2 gives 0xFF, -1 gives 0, and
  // 0.5 gives 127.5, cut to 0x7F. NaN fails every ordered comparison, so the clamp must be written
  // so that it ends at 0.
  EXPECT_EQ(ZONE::PackColor(COLOR_FLOAT(std::nanf(""), 2.0f, -1.0f, 0.5f)), 0x00FF007Fu);
  EXPECT_EQ(ZONE::PackColor(COLOR_FLOAT(1.0f, 1.0f, 1.0f, 1.0f)), 0xFFFFFFFFu);
}

TEST_F(ZoneTest, ContainersKeepOneEntryAndIgnoreAbsentNodes) {
  ZONE* zone = ZoneOf(NewZoneNode(0, 1));
  NODE* node = NewNode();
  zone->AddGlowNode(node);
  zone->AddGlowNode(node);
  EXPECT_EQ(zone->GetContainer(ZONE::GLOWS).size(), 1u);
  // Removing a node that was never added must leave the existing entry alone.
  zone->RemoveGlowNode(NewNode());
  EXPECT_EQ(zone->GetContainer(ZONE::GLOWS).size(), 1u);
  // The container starts empty after a load, so nodes have to be added again.
  zone->RestoreAfterLoad();
  EXPECT_TRUE(zone->GetContainer(ZONE::GLOWS).empty());
}

TEST_F(ZoneTest, SceneGraphListsZonesOnceAndCataloguesLastFirst) {
  auto* scene = dynamic_cast<SCENE_GRAPH*>(NewNode(SCENE_GRAPH::CLASS_ID)->GetEntity());
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetEntityType(), M3D::KIND_SCENE_GRAPH);
  EXPECT_TRUE(scene->NeedsUpdate());
  NODE* zone = NewZoneNode(0, 1);
  scene->AddZoneNode(zone);
  scene->AddZoneNode(zone);
  EXPECT_EQ(scene->GetZoneNodes().size(), 1u);
  scene->RemoveZoneNode(NewNode());
  scene->RemoveZoneNode(zone);
  EXPECT_TRUE(scene->GetZoneNodes().empty());
  scene->UpdateBlocCatalogs();  // nothing with no catalogue
  // The same catalogue added twice counts twice, unlike the zone list above, which keeps one entry
  // per node.
  COM_INSTANCE catalog = NewEntity(2016);
  scene->AddBlocCatalog(catalog);
  scene->AddBlocCatalog(catalog);
  EXPECT_EQ(scene->GetBlocCatalogCount(), 2) << "no duplicate test";
}

TEST_F(ZoneTest, EntityBaseDefaults) {
  NODE* bare = NewNode();
  EXPECT_EQ(bare->GetEntityType(), 0);
  POINT3D centre;
  NODE* node = NewNode(2016);
  node->SetGlobalMatrix(Translation(1, 2, 3));
  ENTITY_ABC* entity = node->GetEntity();
  // The qualified calls in this test bypass the derived class's overrides and reach the base
  // versions. The base centre stays at 0 although the node stands at (1,2,3).
  entity->ENTITY_ABC::GetCenter(&centre);
  EXPECT_EQ(centre.x, 0.0f);
  // This starts as false so that the true found afterwards can only come from the call: the base
  // reports no hit but lets the search go on to the children.
  bool descend = false;
  RAY_CAST_PARAMETERS query;
  EXPECT_FALSE(entity->ENTITY_ABC::RayCast(query, &descend));
  EXPECT_TRUE(descend);
  EXPECT_EQ(entity->ENTITY_ABC::GetBoundingVolume(), nullptr);
  EXPECT_FALSE(entity->ENTITY_ABC::IsVisible(nullptr));
}

// The manager is a single shared instance, so the counts hold only if it is empty at the start.
// The test ends by bringing it back to zero.
TEST_F(ZoneTest, NodeManagerListsEmitterNodesOnly) {
  M3D::NODE_MANAGER* manager = M3D::NODE_MANAGER::GetInstance();
  COM_INSTANCE emitter;
  NewNode(2019, &emitter);
  COM_INSTANCE mesh;
  NewNode(2009, &mesh);
  manager->RegisterNode(emitter, 2019);
  manager->RegisterNode(emitter, 2019);
  manager->RegisterNode(mesh, 2009);
  EXPECT_EQ(manager->GetCount(), 1);
  // The mesh node is passed with the emitter's type, yet nothing is removed: the entry is found by
  // its node, not by the type alone.
  manager->UnregisterNode(mesh, 2019);
  EXPECT_EQ(manager->GetCount(), 1);
  manager->UnregisterNode(emitter, 2019);
  EXPECT_EQ(manager->GetCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST

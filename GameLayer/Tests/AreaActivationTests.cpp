// Areas moving between their conditions on real scene-graph nodes, zones,
// meshes and the real collision manager, with a real world: the state table
// (each transition repeated does nothing), sub-entities entering the own
// scene, the environment pushed into the zones, orphan catalogue nodes under
// the root, collision registration through the transform above each mesh,
// and the area's script started and killed through the script machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldRecord.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/MeshChunkWriter.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "TestKit/Sources/RestoredInstalls.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/ZoneFakes.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/TestClass.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using M3D::ZONE;
using SINT::AREA;
using SINT::WORLD;
using E = TEST_SCRIPT_ENTITY;

// An engine entity of one kind and nothing more (the kinds the engine has no
// class of here: transforms, skeletons, collision meshes).
template <int32_t KIND, int32_t ID>
class KIND_ENTITY : public M3D::ENTITY_ABC {
 public:
  KIND_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, KIND) {}
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<KIND_ENTITY>::Descriptor(ID, nullptr, M3D::ENTITY_ABC::GetClassDescriptor());
  }
};
using TRANSFORM_ENTITY = KIND_ENTITY<M3D::KIND_TRANSFORM, 9561>;
using SKELETON_ENTITY = KIND_ENTITY<M3D::KIND_SKELETON, 9562>;
using COLLISION_MESH_ENTITY = KIND_ENTITY<M3D::KIND_COLLISION_MESH, 9563>;

class AreaActivation : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  }
  void TearDown() override {
    // Areas joined without the world's list go while their world exists;
    // the worlds then let theirs go.
    m_areas.clear();
    m_worlds.clear();
    m_objects.clear();
    M3D::COLLISION_MANAGER::DestroyInstance();
    m_fakes.reset();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_worlds.push_back(world);
    return WORLD::From(world);
  }
  AREA* NewArea(const COM_INSTANCE& catalog = COM_INSTANCE(), COM_INSTANCE* out = nullptr) {
    COM_INSTANCE area;
    EXPECT_TRUE(area.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("Hall")));
    m_areas.push_back(area);
    if (out != nullptr) *out = area;
    AREA* a = AREA::From(area);
    if (a != nullptr && !catalog.IsNull()) a->SetCatalog(catalog);
    return a;
  }
  COM_INSTANCE Hold(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const char* name = "") {
    COM_INSTANCE object;
    EXPECT_TRUE(object.CreateNewFromDescriptor(descriptor, VYN_STRING(name)));
    return Hold(object);
  }
  // A node carrying the entity (none when empty), under the father when
  // one is given.
  COM_INSTANCE Node(const char* name, const COM_INSTANCE& entity, const COM_INSTANCE& father = COM_INSTANCE()) {
    COM_INSTANCE node = New(NODE::GetClassDescriptor(), name);
    if (!entity.IsNull()) NODE::From(node)->SetEntityReference(entity);
    if (!father.IsNull()) NODE::From(father)->AttachChild(node, false);
    return node;
  }
  // A zone node whose zone has the fog far value and, when lo < hi, the box
  // [lo, hi] on every axis.
  COM_INSTANCE ZoneNode(const char* name, float fogFar, float lo = 0.0f, float hi = 0.0f) {
    COM_INSTANCE zone = New(ZONE::GetClassDescriptor());
    ZoneOf(zone)->SetFogFar(fogFar);
    if (lo < hi) ZoneOf(zone)->SetBox(KCORE::AABB(lo, lo, lo, hi, hi, hi));
    return Node(name, zone);
  }
  // A mesh with a collision box whose flags word is the given one.
  COM_INSTANCE MeshNode(const char* name, uint32_t flags, const COM_INSTANCE& father) {
    COM_INSTANCE mesh = New(M3D::MESH::GetClassDescriptor());
    MESH_INFO_CHUNK info;
    info.collisionKind = 0;
    std::vector<uint8_t> bytes = MeshInfoChunk(5, info);
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto* m = dynamic_cast<M3D::MESH*>(mesh.GetCommunicator(0));
    EXPECT_TRUE(m != nullptr && m->ReadInfo(stream, 5));
    if (m != nullptr) m->SetFlags(flags);
    return Node(name, mesh, father);
  }
  // A twin portal with the box [-h, -h, -0.1] to [h, h, 0.1] as its volume.
  COM_INSTANCE PortalNode(const char* name, float h, const COM_INSTANCE& father) {
    COM_INSTANCE portal = New(M3D::TWIN_PORTAL::GetClassDescriptor());
    PORTAL_CHUNK_DATA data = MakeSquarePortal(h);
    data.flags = M3D::PORTAL_ABC::FLAG_AABB;
    std::vector<uint8_t> bytes = PortalBodyBytes(data, 10, true);
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto* p = dynamic_cast<M3D::TWIN_PORTAL*>(portal.GetCommunicator(0));
    EXPECT_TRUE(p != nullptr && p->ReadChunkBody(stream, 10));
    return Node(name, portal, father);
  }
  static M3D::TWIN_PORTAL* PortalOf(const COM_INSTANCE& node) {
    return dynamic_cast<M3D::TWIN_PORTAL*>(NODE::From(node)->GetEntity());
  }
  COM_INSTANCE Catalog(const std::vector<COM_INSTANCE>& nodes) {
    COM_INSTANCE catalog = New(KCOM::GetCatalogDescriptor());
    auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
    for (const COM_INSTANCE& node : nodes) container->AddChild(node.GetHandle(), true);
    return catalog;
  }
  COM_INSTANCE SubEntity(AREA& area, bool zone = false, bool active = false) {
    COM_INSTANCE entity = Hold(E::Create());
    E::Of(entity)->zone = zone;
    E::Of(entity)->active = active;
    area.AddSubEntity(entity);
    return entity;
  }
  static ZONE* ZoneOf(const COM_INSTANCE& zoneOrNode) {
    if (auto* zone = dynamic_cast<ZONE*>(zoneOrNode.GetCommunicator(0))) return zone;
    NODE* node = NODE::From(zoneOrNode);
    return node != nullptr ? dynamic_cast<ZONE*>(node->GetEntity()) : nullptr;
  }
  static NODE* FatherOf(const COM_INSTANCE& node) { return NODE::From(node)->GetFatherNode(); }
  static NODE* Root(WORLD& world) { return NODE::From(world.GetRootNode()); }
  static std::string Text(const COM_INSTANCE& object) {
    VYN_STRING text;
    return object.ToString(text).GetBuffer();
  }
  static std::string Id(const COM_INSTANCE& object) { return std::to_string(object.GetHandle()->GetObjectId()); }
  static std::vector<std::string> EventsFrom(size_t first) {
    const std::vector<std::string>& all = WorldEvents();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
  }
  static bool HasEvent(const std::string& event) {
    const std::vector<std::string>& all = WorldEvents();
    return std::find(all.begin(), all.end(), event) != all.end();
  }

  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  std::vector<COM_INSTANCE> m_worlds;
  std::vector<COM_INSTANCE> m_areas;
  std::vector<COM_INSTANCE> m_objects;
  VM_LOG_CAPTURE m_log;
};

// ---------------------------------------------------------------- the state table

TEST_F(AreaActivation, TheStateTableAndRepeatedTransitionsDoNothing) {
  WORLD* world = NewWorld();
  const COM_INSTANCE zone = ZoneNode("Zone", 100.0f, -1.0f, 1.0f);
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({zone}), &reference);
  ASSERT_NE(area, nullptr);

  struct STEP {
    const char* name;
    std::function<void()> run;
    bool prepared, active, attached;
    // Run twice: the second run changes nothing.
    bool repeat;
  };
  const STEP steps[] = {
      {"Prepare", [&] { area->Prepare(); }, true, false, false, true},
      // Refused without a world: nothing changes but a warning.
      {"Activate without a world", [&] { area->Activate(0, false); }, true, false, false, true},
      {"SetWorld", [&] { area->SetWorld(world, false); }, true, false, true, false},
      {"Activate", [&] { area->Activate(0, false); }, true, true, true, true},
      {"Deactivate", [&] { area->Deactivate(0, false); }, true, false, true, true},
      // Unloading keeps the world: the area stays in it.
      {"Unload", [&] { area->Unload(); }, false, false, true, true},
      {"SetWorld again", [&] { area->SetWorld(world, false); }, false, false, true, false},
      {"Activate unprepared: preparation first", [&] { area->Activate(0, false); }, true, true, true, true},
      {"Unload while active", [&] { area->Unload(); }, false, false, true, true},
      {"AddToWorldAndActivate", [&] { world->AddArea(reference, false, false); }, true, true, true, true},
      {"RemoveFromWorld", [&] { world->RemoveArea(reference); }, false, false, false, true},
  };
  auto expectState = [&](const STEP& step) {
    EXPECT_EQ(area->IsPrepared(), step.prepared);
    EXPECT_EQ(area->IsActive(), step.active);
    EXPECT_EQ(area->GetWorld() != nullptr, step.attached);
    // Active zones hang under the root; inactive ones nowhere.
    EXPECT_EQ(FatherOf(zone), step.active ? Root(*world) : nullptr);
  };
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.name);
    m_log.Clear();
    step.run();
    expectState(step);
    if (!step.repeat) continue;
    const size_t events = WorldEvents().size();
    step.run();
    EXPECT_EQ(EventsFrom(events), std::vector<std::string>());
    expectState(step);
  }
  // Refused twice, each time warned with the area's name.
  m_log.Clear();
  area->Activate(1, true);
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_TRUE(m_log.Contains(Text(reference)));
  EXPECT_EQ(m_log.Failures(), 0);
  EXPECT_EQ(area->GetScriptThreadId(), -1);
}

TEST_F(AreaActivation, ACatalogueThatDoesNotBindLeavesTheAreaUnpreparedWithAWarning) {
  WORLD* world = NewWorld();
  COM_INSTANCE reference;
  AREA* area = NewArea(COM_INSTANCE(), &reference);
  area->SetCatalogObjectId(4321);
  area->SetWorld(world, false);
  area->Activate(1, true);
  EXPECT_FALSE(area->IsPrepared());
  EXPECT_FALSE(area->IsActive());
  EXPECT_EQ(m_log.Failures(), 0);
  EXPECT_TRUE(m_log.Contains("3_4321"));
  EXPECT_TRUE(m_log.Contains(Text(reference)));
}

// ---------------------------------------------------------------- scenes and sub-entities

TEST_F(AreaActivation, SubEntitiesEnterTheOwnSceneWithTheAddMode) {
  WORLD* world = NewWorld();
  struct CASE {
    const char* how;
    int32_t mode;
  };
  for (const CASE& c : {CASE{"joining a world", 1}, CASE{"activated by script", 0}}) {
    SCOPED_TRACE(c.how);
    COM_INSTANCE reference;
    AREA* area = NewArea(Catalog({ZoneNode("Zone", 10.0f)}), &reference);
    const COM_INSTANCE first = SubEntity(*area);
    const COM_INSTANCE second = SubEntity(*area);
    const size_t events = WorldEvents().size();
    if (c.mode == 1) {
      world->AddArea(reference, false, false);
    } else {
      world->AttachArea(reference, false);
      SINT::WORLD_AREA_LINK::Get().Activate(reference, 0, true);
    }
    ASSERT_TRUE(area->IsActive());
    const std::string own = Id(area->GetOwnScene());
    const std::string mode = " 1 " + std::to_string(c.mode);
    const std::vector<std::string> expected = {
        "scene.AddEntity " + own + " entity " + Id(first) + mode,
        "scene.AddEntity " + own + " entity " + Id(second) + mode, "scene.Activate " + own};
    std::vector<std::string> seen;
    for (const std::string& event : EventsFrom(events))
      if (event.rfind("scene.AddEntity", 0) == 0 || event.rfind("scene.Activate", 0) == 0) seen.push_back(event);
    EXPECT_EQ(seen, expected);
    world->RemoveArea(reference);
  }
}

TEST_F(AreaActivation, ZoneSubEntitiesTriggerInTheWorldWhileTheAreaIsInIt) {
  WORLD* world = NewWorld();
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({ZoneNode("Zone", 10.0f)}), &reference);
  const COM_INSTANCE active = SubEntity(*area, true, true);
  const COM_INSTANCE idle = SubEntity(*area, true, false);
  world->AttachArea(reference, false);
  EXPECT_EQ(E::Of(active)->world, world);
  EXPECT_EQ(E::Of(idle)->world, world);
  EXPECT_EQ(world->GetZoneCount(), 1);
  EXPECT_FALSE(area->IsActive());
  // Taken by another world: the first one lets it go.
  WORLD* other = NewWorld();
  other->AddArea(reference, false, false);
  EXPECT_TRUE(world->GetAreas().empty());
  EXPECT_EQ(world->GetZoneCount(), 0);
  EXPECT_EQ(other->GetZoneCount(), 1);
  EXPECT_EQ(E::Of(active)->world, other);
  EXPECT_EQ(area->GetWorld(), other);
  EXPECT_TRUE(area->IsActive());
  other->RemoveArea(reference);
  EXPECT_EQ(E::Of(active)->world, nullptr);
  EXPECT_EQ(other->GetZoneCount(), 0);
}

// An area unloaded while its world lists it (a databank's unload, the
// object's destruction) stays that world's: activated again it hangs its
// zones under that world's root, and when it leaves, its zone sub-entities
// leave the world with it.
TEST_F(AreaActivation, AnAreaUnloadedInAWorldStaysInItUntilItLeaves) {
  WORLD* world = NewWorld();
  const COM_INSTANCE zone = ZoneNode("Zone", 10.0f, -1.0f, 1.0f);
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({zone}), &reference);
  const COM_INSTANCE active = SubEntity(*area, true, true);
  world->AddArea(reference, false, false);
  ASSERT_TRUE(area->IsActive());
  ASSERT_EQ(world->GetZoneCount(), 1);
  area->Unload();
  EXPECT_FALSE(area->IsPrepared());
  ASSERT_EQ(world->GetAreas().size(), 1u);
  EXPECT_EQ(area->GetWorld(), world);
  area->Activate(0, false);
  EXPECT_TRUE(area->IsActive());
  EXPECT_EQ(FatherOf(zone), Root(*world));
  world->RemoveArea(reference);
  EXPECT_EQ(area->GetWorld(), nullptr);
  EXPECT_EQ(E::Of(active)->world, nullptr);
  EXPECT_EQ(world->GetZoneCount(), 0);
  EXPECT_EQ(m_log.Failures(), 0);
}

TEST_F(AreaActivation, TheCurrentScene) {
  WORLD* world = NewWorld();
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({ZoneNode("Zone", 10.0f)}), &reference);
  const COM_INSTANCE listed = Hold(TEST_SCENE::Create());
  const COM_INSTANCE other = Hold(TEST_SCENE::Create());
  const COM_INSTANCE outside = Hold(TEST_SCENE::Create());
  area->AddScene(listed);
  area->AddScene(other);
  area->SetStartScene(listed);
  world->AddArea(reference, true, false);
  // The start scene became current, attached to the active area.
  ASSERT_NE(area->GetCurrentScene(), nullptr);
  EXPECT_EQ(*area->GetCurrentScene(), listed);
  EXPECT_TRUE(TEST_SCENE::Of(listed)->attached);
  EXPECT_EQ(TEST_SCENE::Of(listed)->areaId, reference.GetHandle()->GetComId());
  EXPECT_EQ(TEST_SCENE::Of(listed)->linkedWorld, world);
  // Again: attached again; outside the list: ignored.
  size_t events = WorldEvents().size();
  area->SetCurrentScene(listed, false);
  EXPECT_EQ(EventsFrom(events), std::vector<std::string>{"scene.Attach " + Id(listed) + " 0 1"});
  events = WorldEvents().size();
  area->SetCurrentScene(outside, true);
  EXPECT_EQ(EventsFrom(events), std::vector<std::string>());
  // Another listed scene: the old one detached and unlinked, the new one is
  // also the start scene.
  area->SetCurrentScene(other, true);
  EXPECT_FALSE(TEST_SCENE::Of(listed)->attached);
  EXPECT_EQ(TEST_SCENE::Of(listed)->linkedWorld, nullptr);
  EXPECT_EQ(*area->GetCurrentScene(), other);
  EXPECT_EQ(*area->GetStartScene(), other);
  EXPECT_TRUE(TEST_SCENE::Of(other)->attached);
  world->RemoveArea(reference);
  EXPECT_TRUE(HasEvent("scene.KillScript " + Id(other)));
}

// ---------------------------------------------------------------- environment

TEST_F(AreaActivation, EnvironmentSetBeforePreparationIsPushedAtTheNextActivation) {
  WORLD* world = NewWorld();
  const COM_INSTANCE first = ZoneNode("First", 700.0f);
  const COM_INSTANCE second = ZoneNode("Second", 800.0f);
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({first, second}), &reference);
  ZoneOf(first)->SetFogNear(3.0f);
  const COLOR_FLOAT ambientBefore = ZoneOf(first)->GetDynamicAmbient();
  area->SetFogNear(12.5f);
  area->SetAmbientColor(COLOR(255, 51, 102, 204));
  // Not stored: lost before preparation.
  area->SetStaticAmbientColor(255, 255, 255);
  area->Prepare();
  // Stored only: no zone has them yet.
  EXPECT_FLOAT_EQ(ZoneOf(first)->GetFogNear(), 3.0f);
  EXPECT_FLOAT_EQ(ZoneOf(first)->GetDynamicAmbient().r, ambientBefore.r);
  area->SetWorld(world, false);
  area->Activate(0, false);
  for (const COM_INSTANCE& zone : {first, second}) {
    EXPECT_FLOAT_EQ(ZoneOf(zone)->GetFogNear(), 12.5f);
    const COLOR_FLOAT& ambient = ZoneOf(zone)->GetDynamicAmbient();
    EXPECT_FLOAT_EQ(ambient.r, 0.2f);
    EXPECT_FLOAT_EQ(ambient.g, 0.4f);
    EXPECT_FLOAT_EQ(ambient.b, 0.8f);
    EXPECT_FLOAT_EQ(ambient.a, 1.0f);
    EXPECT_FLOAT_EQ(ZoneOf(zone)->GetStaticAmbient().r, 0.0f);
  }
  // Never set: never written (the area's own default is 5000).
  EXPECT_FLOAT_EQ(ZoneOf(first)->GetFogFar(), 700.0f);
  EXPECT_FLOAT_EQ(ZoneOf(second)->GetFogFar(), 800.0f);
  EXPECT_FALSE(ZoneOf(first)->IsFogEnabled());
  // Prepared: every setter writes at once; the static ambient is not kept.
  area->SetFogEnabled(true);
  area->SetFogColor(COLOR(0xFF102030u));
  area->SetFogFar(900.0f);
  area->SetStaticAmbientColor(0, 51, 255);
  for (const COM_INSTANCE& zone : {first, second}) {
    EXPECT_TRUE(ZoneOf(zone)->IsFogEnabled());
    EXPECT_EQ(ZoneOf(zone)->GetFogColor(), 0xFF102030u);
    EXPECT_FLOAT_EQ(ZoneOf(zone)->GetFogFar(), 900.0f);
    const COLOR_FLOAT& ambient = ZoneOf(zone)->GetStaticAmbient();
    EXPECT_FLOAT_EQ(ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(ambient.g, 0.2f);
    EXPECT_FLOAT_EQ(ambient.b, 1.0f);
    EXPECT_FLOAT_EQ(ambient.a, 1.0f);
  }
}

// ---------------------------------------------------------------- nodes under the world's root

TEST_F(AreaActivation, WithoutZonesTheCataloguesOrphanNodesHangUnderTheRoot) {
  WORLD* world = NewWorld();
  const COM_INSTANCE top = Node("Top", COM_INSTANCE());
  const COM_INSTANCE child = Node("Child", COM_INSTANCE(), top);
  const COM_INSTANCE lone = Node("Lone", COM_INSTANCE());
  const COM_INSTANCE skeleton = Node("Skeleton", New(SKELETON_ENTITY::Descriptor()));
  const COM_INSTANCE elsewhere = Node("Elsewhere", COM_INSTANCE());
  const COM_INSTANCE outsideFather = Node("OutsideFather", COM_INSTANCE());
  NODE::From(outsideFather)->AttachChild(elsewhere, false);
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({top, child, lone, skeleton, elsewhere}), &reference);
  world->AddArea(reference, false, false);
  ASSERT_TRUE(area->IsActive());
  EXPECT_TRUE(area->GetZoneNodes().empty());
  NODE* root = Root(*world);
  EXPECT_EQ(FatherOf(top), root);
  EXPECT_EQ(FatherOf(lone), root);
  EXPECT_EQ(FatherOf(child), NODE::From(top));
  EXPECT_EQ(FatherOf(skeleton), nullptr);
  EXPECT_EQ(FatherOf(elsewhere), NODE::From(outsideFather));
  // Leaving: the catalogue nodes hanging at the root go, with their
  // subtrees taken apart; the rest stays.
  area->Deactivate(0, false);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(FatherOf(top), nullptr);
  EXPECT_EQ(FatherOf(child), nullptr);
  EXPECT_EQ(FatherOf(elsewhere), NODE::From(outsideFather));
}

TEST_F(AreaActivation, ZoneNodesHangUnderTheRootWhileActiveAndTakeTheBoundsBelowThem) {
  WORLD* world = NewWorld();
  const COM_INSTANCE boxed = ZoneNode("Boxed", 10.0f, -50.0f, 50.0f);
  const COM_INSTANCE open = ZoneNode("Open", 10.0f);
  const COM_INSTANCE door = PortalNode("Door", 2.0f, open);
  const COM_INSTANCE window = PortalNode("Window", 1.0f, boxed);
  const COM_INSTANCE elsewhere = Node("Elsewhere", COM_INSTANCE());
  ASSERT_TRUE(PortalOf(window)->SetTwinNode(elsewhere));
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({boxed, door, open, window}), &reference);
  area->Prepare();
  EXPECT_EQ(area->GetZoneNodes(), (std::vector<COM_INSTANCE>{boxed, open}));
  EXPECT_EQ(area->GetPortalNodes(), (std::vector<COM_INSTANCE>{door, window}));
  // A portal's twin is forgotten: the portal linking joins twins again.
  EXPECT_EQ(PortalOf(window)->GetTwinNode(), nullptr);
  // A zone with a box keeps it; an empty one takes its subtree's bounds.
  EXPECT_FLOAT_EQ(ZoneOf(boxed)->GetBox().GetMaximum().x, 50.0f);
  ASSERT_FALSE(ZoneOf(open)->GetBox().IsEmpty());
  EXPECT_FLOAT_EQ(ZoneOf(open)->GetBox().GetMinimum().x, -2.0f);
  EXPECT_FLOAT_EQ(ZoneOf(open)->GetBox().GetMaximum().y, 2.0f);
  EXPECT_FLOAT_EQ(ZoneOf(open)->GetBox().GetMaximum().z, 0.1f);
  // A zone node hanging elsewhere stays there.
  const COM_INSTANCE holder = Node("Holder", COM_INSTANCE());
  NODE::From(holder)->AttachChild(boxed, false);
  world->AttachArea(reference, false);
  area->Activate(0, false);
  EXPECT_EQ(FatherOf(boxed), NODE::From(holder));
  EXPECT_EQ(FatherOf(open), Root(*world));
  EXPECT_EQ(FatherOf(door), NODE::From(open));
  area->Deactivate(0, false);
  EXPECT_EQ(FatherOf(open), nullptr);
  EXPECT_EQ(FatherOf(door), NODE::From(open));
  EXPECT_EQ(Root(*world)->GetChildCount(), 0);
  // Leaving the world unloads: the zones leave their fathers with their
  // subtrees taken apart.
  area->Activate(0, false);
  world->RemoveArea(reference);
  EXPECT_EQ(FatherOf(open), nullptr);
  EXPECT_EQ(FatherOf(door), nullptr);
  EXPECT_EQ(FatherOf(boxed), nullptr);
  EXPECT_EQ(Root(*world)->GetChildCount(), 0);
}

TEST_F(AreaActivation, AnEntitysNodeJoinsTheZoneItsAreaGivesIt) {
  WORLD* world = NewWorld();
  struct CASE {
    const char* name;
    int32_t zones;
    bool portal;
  };
  for (const CASE& c : {CASE{"no zone: the root", 0, false}, CASE{"one zone: that zone", 1, false},
                        CASE{"zones: the portal's zone", 2, true}, CASE{"zones, no portal: left alone", 2, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<COM_INSTANCE> nodes;
    for (int32_t i = 0; i < c.zones; ++i) nodes.push_back(ZoneNode("Zone", 10.0f));
    // The portal hangs under a group in the second zone.
    COM_INSTANCE portal;
    if (c.zones == 2) portal = PortalNode("Door", 1.0f, Node("Group", COM_INSTANCE(), nodes[1]));
    COM_INSTANCE reference;
    AREA* area = NewArea(Catalog(nodes), &reference);
    world->AddArea(reference, false, false);
    const COM_INSTANCE entity = Hold(E::Create());
    E::Of(entity)->MakeNode(30.0f, 0.0f);
    const COM_INSTANCE node = E::Of(entity)->node;
    if (c.portal) m_fakes->areaEntities.AddPortalObject(entity, portal);
    area->AttachEntityNode(entity);
    NODE* expected = c.zones == 0 ? Root(*world) : c.zones == 1 ? NODE::From(nodes[0]) : c.portal ? NODE::From(nodes[1]) : nullptr;
    EXPECT_EQ(FatherOf(node), expected);
    if (c.zones < 2) EXPECT_FLOAT_EQ(NODE::From(node)->GetGlobalPosition().x, 30.0f);
    world->RemoveArea(reference);
    NODE::From(node)->DetachFromFather();
  }
}

// ---------------------------------------------------------------- collision

TEST_F(AreaActivation, MeshesCollideThroughTheTransformAboveThem) {
  WORLD* world = NewWorld();
  const COM_INSTANCE transform = Node("Crate", New(TRANSFORM_ENTITY::Descriptor()));
  const COM_INSTANCE group = Node("Group", COM_INSTANCE(), transform);
  // Two meshes under one transform: the second registration is refused.
  const COM_INSTANCE first = MeshNode("CrateMesh", 0x2, group);
  const COM_INSTANCE second = MeshNode("CrateLid", 0x2, transform);
  const COM_INSTANCE loose = MeshNode("LooseMesh", 0x2, Node("Plain", COM_INSTANCE()));
  const COM_INSTANCE still = MeshNode("StillMesh", 0x0, transform);
  const COM_INSTANCE floor = Node("Floor", New(COLLISION_MESH_ENTITY::Descriptor()));
  COM_INSTANCE reference;
  AREA* area = NewArea(Catalog({transform, group, first, second, loose, still, floor}), &reference);
  area->Prepare();
  EXPECT_EQ(area->GetCollidableMeshNodes(), (std::vector<COM_INSTANCE>{first, second, loose}));
  EXPECT_EQ(area->GetCollisionMeshNodes(), std::vector<COM_INSTANCE>{floor});

  world->AddArea(reference, false, false);
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  M3D::COLLISION_ENTITY* entity = manager->FindEntityByReference(transform);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(manager->GetEntityCount(), 1);
  EXPECT_EQ(entity->GetReferenceNode(), first);
  EXPECT_EQ(manager->GetEntityParam(transform), 5);
  EXPECT_EQ(manager->GetEntityMode(transform), 2);
  EXPECT_EQ(entity->GetGravityFlag(), 0);
  // The refused entry is dropped; the one without a transform stays, warned
  // with its name.
  EXPECT_EQ(area->GetCollidableMeshNodes(), (std::vector<COM_INSTANCE>{first, loose}));
  EXPECT_EQ(m_log.Failures(), 0);
  EXPECT_TRUE(m_log.Contains(Text(loose)));
  EXPECT_EQ(manager->GetMeshEntryCount(), 1);

  m_log.Clear();
  area->Deactivate(0, false);
  EXPECT_EQ(manager->GetEntityCount(), 0);
  EXPECT_EQ(manager->GetMeshEntryCount(), 0);
  EXPECT_TRUE(m_log.Contains(Text(loose)));
  EXPECT_EQ(m_log.Failures(), 0);
  world->RemoveArea(reference);
}


// ---------------------------------------------------------------- the area's script

class AreaScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    m_database = std::make_unique<FAKE_DATABASE>();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  }
  void TearDown() override {
    m_worlds.clear();
    m_areas.clear();
    LOADINGS_RECORDER::SetRecording(false);
    LOADINGS_RECORDER::Release();
    std::vector<COM_INSTANCE> banks;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      banks.emplace_back(KCOM::DATA_BANK::GetLoadedHandle(i));
    for (COM_INSTANCE& bank : banks) bank.GetHandle()->Unload();
    banks.clear();
    KCOM::DATA_BANK::ClearCurrent();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(AREA::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK_IDX::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK_RAW::GetClassDescriptor())})
      DropClassHandles(descriptor);
    m_fakes.reset();
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_worlds.push_back(world);
    return WORLD::From(world);
  }
  // An area with the script GUID stored in a databank and read back.
  COM_INSTANCE StoredArea(int32_t objectId, const GUID& guid) {
    DATABANK_WRITER writer;
    {
      // Made without an own scene: a run-time scene has no stored id.
      SINT::AREA_SCENE_LINK::Install(nullptr);
      AREA area(AREA::GetClassDescriptor(), nullptr);
      SINT::AREA_SCENE_LINK::Install(&m_fakes->scenes);
      area.SetScriptGuid(guid);
      EXPECT_GE(writer.AddObject(AREA::CLASS_ID, objectId, &area), 0);
    }
    m_database->AddObject(AREA::CLASS_ID, objectId, std::vector<uint8_t>(16, 0));
    writer.StoreIn(*m_database, 3);
    const COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
    EXPECT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    COM_INSTANCE area(COM_SERVICE::FindHandle(AREA::CLASS_ID, objectId));
    m_areas.push_back(area);
    return area;
  }

  std::unique_ptr<FAKE_DATABASE> m_database;
  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  std::vector<COM_INSTANCE> m_worlds;
  std::vector<COM_INSTANCE> m_areas;
  bool m_wasConnected = false;
};

TEST_F(AreaScript, AnAreaFromADatabankRunsTheMethodNamedByItsGuidWhileItIsInAWorld) {
  // The area's script stores 5 in the boot class's word 0, then sleeps.
  Boot(R"(
boot 0
class 0 Boot
  statics 4
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
class 1 AreaScript
  method 0 entry
    59.38 i32 5
    59.47 i16 0
    59.46
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
)");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  GUID guid;
  ASSERT_TRUE(guid.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str()));
  const COM_INSTANCE reference = StoredArea(71, guid);
  AREA* area = AREA::From(reference);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(reference.GetHandle()->IsDatabankObject());
  ASSERT_EQ(area->GetScriptGuid(), guid);
  WORLD* world = NewWorld();

  struct CASE {
    const char* how;
    std::function<void()> join;
  };
  const CASE cases[] = {
      {"attached", [&] { world->AttachArea(reference, false); }},
      // Its catalogue does not bind (warned): the script runs all the same.
      {"added and activated", [&] { world->AddArea(reference, false, true); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.how);
    std::memset(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, 0, 4);
    c.join();
    const int32_t thread = area->GetScriptThreadId();
    ASSERT_GE(thread, 0);
    EXPECT_EQ(Static(0, 0), 5);
    EXPECT_TRUE(VM::SCHEDULER::IsThreadSleeping(thread));
    // Joining again while it runs starts no other thread.
    area->SetWorld(world, false);
    EXPECT_EQ(area->GetScriptThreadId(), thread);

    LOADINGS_RECORDER::SetRecording(true);
    world->RemoveArea(reference);
    LOADINGS_RECORDER::SetRecording(false);
    EXPECT_EQ(area->GetScriptThreadId(), -1);
    ASSERT_NE(VM::SCHEDULER::FindThread(thread), nullptr);
    EXPECT_EQ(VM::SCHEDULER::FindThread(thread)->GetState(), VM::INTERPRETER::DEAD);
    // Leaving is recorded as the end of the area's use.
    ASSERT_FALSE(LOADINGS_RECORDER::Instance()->GetEvents().empty());
    const LOADING_EVENT& last = LOADINGS_RECORDER::Instance()->GetEvents().back();
    EXPECT_EQ(last._nType, LOADINGS_RECORDER::STOP_USE);
    EXPECT_EQ(last._Id, reference.GetHandle()->GetComId());
    LOADINGS_RECORDER::Instance()->Clear();
    VM::SCHEDULER::Update();
  }

  // A run-time area with the same GUID starts nothing.
  COM_INSTANCE made;
  ASSERT_TRUE(made.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("")));
  m_areas.push_back(made);
  AREA::From(made)->SetScriptGuid(guid);
  world->AttachArea(made, false);
  EXPECT_EQ(AREA::From(made)->GetScriptThreadId(), -1);
}

// The first run of an area's script happens inside the area's joining: a
// script that takes its area out of the world there (the area's stop finds
// no thread yet) leaves no thread running for an area in no world; one
// that also attaches it again (whose joining starts the script once more)
// leaves one thread, the second, and the first one's exit method runs. The
// joining under way leaves the rest to the one the first run made: the
// area's activation event is raised once, whichever way it joined.
TEST_F(AreaScript, AScriptThatTakesItsAreaOutOfTheWorldAtItsFirstRunLeavesNoThreadBehind) {
  // Boot words: 0 the world, 1 the area (its script's object), 2 whether
  // the script attaches the area again, 3 the script's first run done, 4
  // an exit method ran, 5 the activation events raised.
  const auto at = &StaticWordAddress;
  auto word = [&](int32_t w) { return at(w) + "    59.10\n"; };
  auto call = [&](int32_t method) {
    return at(0) + "    59.11\n" + word(1) + "    60.0 i32 " + std::to_string(WORLD::CLASS_ID) + " i32 " +
           std::to_string(method) + " i32 4\n";
  };
  const std::string mark = "    59.38 i32 1\n";
  const std::string release = at(1) + "    59.11\n    54.4\n";
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n";
  const std::string activated = std::to_string(AREA::METHOD_ON_ACTIVATED);
  Boot("boot 0\nclass 0 Boot\n  statics 24\n  method 0 entry\n" + CreateInStaticWord(0, WORLD::CLASS_ID) + sleep +
       "    4.7\nclass 1 AreaScript\n  statics 4\n  engine " + std::to_string(AREA::CLASS_ID) +
       "\n  event 999 999\n  event " + activated + " " + activated + "\n  method 0 entry\n" + at(3) +
       "    4.2 rel asleep\n" + mark + at(3) + "    59.46\n" + at(1) + "    60.3 i32 1 i32 0\n" +
       call(WORLD::METHOD_REMOVE_AREA) + at(2) + "    4.2 rel again\n" + release + "    4.0 rel asleep\nagain:\n" +
       call(WORLD::METHOD_ATTACH_AREA) + release + "asleep:\n" + sleep + "    4.7\n  method 1 exit\n" + mark + at(4) +
       "    59.46\n    4.7\n  method 999\n    4.7\n  method " + activated + "\n" + word(5) + "    59.9 i32 1\n" +
       at(5) + "    59.46\n    4.7\n");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  const COM_INSTANCE worldReference(StaticHandle(0, 0));
  WORLD* world = WORLD::From(worldReference);
  ASSERT_NE(world, nullptr);
  GUID guid;
  ASSERT_TRUE(guid.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str()));
  const COM_INSTANCE reference = StoredArea(72, guid);
  AREA* area = AREA::From(reference);
  ASSERT_NE(area, nullptr);

  // The joinings the program makes (the script attaches again with its
  // event).
  struct JOIN {
    const char* how;
    std::function<void()> join;
  };
  const JOIN joins[] = {
      {"attached", [&] { world->AttachArea(reference, false); }},
      {"attached with its event", [&] { world->AttachArea(reference, true); }},
      {"added and activated", [&] { world->AddArea(reference, true, true); }},
  };
  uint8_t* statics = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  for (const JOIN& join : joins)
    for (const bool again : {false, true}) {
      SCOPED_TRACE(std::string(join.how) + (again ? ", attached again" : ", taken out"));
      const int32_t flags[] = {again ? 1 : 0, 0, 0, 0};
      std::memcpy(statics + 8, flags, sizeof(flags));
      Passes(1);
      const int32_t threads = VM::SCHEDULER::GetThreadCount();
      join.join();
      EXPECT_EQ(Static(0, 3), 1) << "the script ran";
      EXPECT_TRUE(VM::SCHEDULER::GetRunFlag());
      EXPECT_EQ(Static(0, 4), 1) << "the first thread ended";
      EXPECT_EQ(world->GetAreas().size(), again ? 1u : 0u);
      EXPECT_EQ(Static(0, 5), again ? 1 : 0) << "the activation events raised";
      const int32_t thread = area->GetScriptThreadId();
      if (again) {
        ASSERT_GE(thread, 0);
        EXPECT_TRUE(VM::SCHEDULER::IsThreadSleeping(thread));
      } else {
        EXPECT_EQ(thread, -1);
      }
      Passes(1);
      EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), threads + (again ? 1 : 0)) << "the threads left running";
      if (again) world->RemoveArea(reference);
      EXPECT_EQ(area->GetScriptThreadId(), -1);
    }
  ReleaseStaticReferences(0, 2);
}

// ---------------------------------------------------------------- portals of an unloaded databank

// Two areas whose catalogues list a portal node each, the nodes and their
// portals stored in a databank: the areas join the portals when both are
// active in a world. Then the databank goes (its objects are destroyed, the
// areas still listing their nodes), as it does while the program shuts
// down: the areas leave the world without loading any of those nodes again
// (a load would look for them in the databases and warn that they are in
// none).
class AreaStoredPortals : public AreaScript {
 protected:
  static constexpr int32_t kBank = 4;
  static constexpr int32_t kNodes[2] = {811, 812};
  static constexpr int32_t kPortals[2] = {821, 822};
  static constexpr int32_t kCatalogs[2] = {831, 832};

  // The databank: each node (the second turned half a turn, both at the
  // origin) carries its portal; each catalogue lists one node.
  void StoreAndLoad() {
    for (int32_t i = 0; i < 2; ++i) {
      m_database->AddObject(M3D::TWIN_PORTAL::CLASS_ID, kPortals[i], std::vector<uint8_t>(16, 0));
      m_database->AddObject(NODE::CLASS_ID, kNodes[i], std::vector<uint8_t>(16, 0));
      m_database->AddObject(KCOM::CLASS_ID_CATALOG, kCatalogs[i], std::vector<uint8_t>(16, 0));
    }
    DATABANK_WRITER writer;
    for (int32_t i = 0; i < 2; ++i) {
      M3D::TWIN_PORTAL portal(M3D::TWIN_PORTAL::GetClassDescriptor(), nullptr);
      PORTAL_CHUNK_DATA data = MakeSquarePortal(1.0f);
      data.flags = M3D::PORTAL_ABC::FLAG_AABB;
      std::vector<uint8_t> bytes = PortalBodyBytes(data, 10, true);
      KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
      ASSERT_TRUE(portal.ReadChunkBody(stream, 10));
      ASSERT_GE(writer.AddObject(M3D::TWIN_PORTAL::CLASS_ID, kPortals[i], &portal), 0);

      NODE node(NODE::GetClassDescriptor(), nullptr);
      MATRIX place = MATRIX::IDENTITY;
      if (i == 1) {
        place.m[0][0] = -1.0f;
        place.m[2][2] = -1.0f;
      }
      node.SetLocalMatrix(place);
      node.UpdateGlobalMatrix();
      node.SetEntityReference(COM_INSTANCE(M3D::TWIN_PORTAL::CLASS_ID, kPortals[i]));
      ASSERT_GE(writer.AddObject(NODE::CLASS_ID, kNodes[i], &node), 0);
      node.SetEntityReference(COM_INSTANCE());

      KCOM::CATALOG catalog;
      const COM_INSTANCE listed(NODE::CLASS_ID, kNodes[i]);
      catalog.AddChild(listed.GetHandle(), true);
      ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_CATALOG, kCatalogs[i], &catalog), 0);
      catalog.ClearChildren();
    }
    writer.StoreIn(*m_database, kBank);
    m_bank = COM_INSTANCE(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, kBank));
    ASSERT_NE(m_bank.GetCommunicatorNoArgs(), nullptr);
  }
  static M3D::TWIN_PORTAL* PortalOf(int32_t nodeId) {
    NODE* node = NODE::From(COM_INSTANCE(NODE::CLASS_ID, nodeId));
    return node != nullptr ? dynamic_cast<M3D::TWIN_PORTAL*>(node->GetEntity()) : nullptr;
  }

  COM_INSTANCE m_bank;
};

TEST_F(AreaStoredPortals, AreasLeavingTheWorldAfterTheirNodesDatabankWentLoadNoNodeAgain) {
  ASSERT_NO_FATAL_FAILURE(StoreAndLoad());
  WORLD* world = NewWorld();
  COM_INSTANCE areas[2];
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(areas[i].CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("")));
    m_areas.push_back(areas[i]);
    AREA::From(areas[i])->SetCatalog(COM_INSTANCE(KCOM::CLASS_ID_CATALOG, kCatalogs[i]));
    world->AddArea(areas[i], false, true);
  }
  ASSERT_NE(PortalOf(kNodes[0]), nullptr);
  ASSERT_EQ(PortalOf(kNodes[0])->GetTwinNode(), NODE::From(COM_INSTANCE(NODE::CLASS_ID, kNodes[1])));

  const COM_INSTANCE node(NODE::CLASS_ID, kNodes[0]);
  m_bank.GetHandle()->Unload();
  ASSERT_FALSE(node.GetHandle()->IsLoaded());
  VM_LOG_CAPTURE log;
  for (const COM_INSTANCE& area : areas) world->RemoveArea(area);
  EXPECT_EQ(log.Warnings(), 0);
  EXPECT_FALSE(log.Contains("is not loaded"));
  EXPECT_FALSE(node.GetHandle()->IsLoaded()) << "not loaded again";
}

// Saving a world walks its areas while each raises its "saved" event (51),
// which may attach an area (world method 43), take one out (19) or let the
// world go: the walk calls the areas present when it starts, each while it
// is still in the world, and the world lives until the save is over; so it
// does while its load raises the areas' "loaded" event (52). The script
// makes the world and three areas (A of a script class answering the
// event), attaches A and B, saves the world (instruction 54.9) and loads it
// back (54.10).
TEST_F(AreaScript, AnAreasSavedEventChangesTheWorldBeingSaved) {
  const auto at = &StaticWordAddress;
  auto word = [&](int32_t w) { return at(w) + "    59.10\n"; };
  auto call = [&](int32_t method, const std::string& argument) {
    return at(0) + "    59.11\n" + argument + "    60.0 i32 " + std::to_string(WORLD::CLASS_ID) + " i32 " +
           std::to_string(method) + " i32 " + std::to_string(argument.empty() ? 0 : 4) + "\n";
  };
  const auto create = &CreateInStaticWord;
  const std::string boot = "boot 0\nclass 0 Saver\n  statics 16\n  method 0 entry\n" + create(0, WORLD::CLASS_ID) +
                           at(1) + "    60.3 i32 1 i32 0\n" + create(2, AREA::CLASS_ID) + create(3, AREA::CLASS_ID) +
                           call(WORLD::METHOD_ATTACH_AREA, word(1)) + call(WORLD::METHOD_ATTACH_AREA, word(2)) +
                           at(0) + "    59.11\n" + TerminatedTextValueCode("world") + "    59.38 i32 2\n    54.9\n" +
                           at(0) + "    59.11\n" + TerminatedTextValueCode("world") + "    59.38 i32 2\n    54.10\n" +
                           "    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n    4.7\n";
  struct CASE {
    const char* name;
    int32_t event;  // saved (51) or loaded (52)
    std::string handler;
    std::vector<int32_t> saved;  // the words of the areas the record lists
    bool worldLives;
  };
  const std::string letTheWorldGo = at(0) + "    59.11\n    54.4\n";
  const std::string saveTheWorld =
      at(0) + "    59.11\n" + TerminatedTextValueCode("world") + "    59.38 i32 2\n    54.9\n";
  const CASE cases[] = {
      {"saved: attaches C, which waits for the next save", AREA::METHOD_ON_SAVED,
       call(WORLD::METHOD_ATTACH_AREA, word(3)), {1, 2}, true},
      {"saved: takes B out before its turn", AREA::METHOD_ON_SAVED, call(WORLD::METHOD_REMOVE_AREA, word(2)), {1},
       true},
      {"saved: lets the world go", AREA::METHOD_ON_SAVED, letTheWorldGo, {1, 2}, false},
      {"loaded: lets the world go", AREA::METHOD_ON_LOADED, letTheWorldGo, {1, 2}, false},
      {"loaded: saves the world over the record it is read from", AREA::METHOD_ON_LOADED, saveTheWorld, {1, 2},
       true},
  };
  // The world's record ends with the movie sounds, as in the program.
  const RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> programSoundLists;
  SINT::InstallMovieSounds();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCRATCH_SAVE_GAME scratch;
    SAVE_GAME_MANAGER* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(manager = scratch.Enter("vyn-area-save-"));
    const std::string event = std::to_string(c.event);
    Boot(boot + "class 1 AreaA\n  statics 4\n  engine " + std::to_string(AREA::CLASS_ID) + "\n  event " + event +
         " " + event + "\n  method " + event + "\n" + c.handler + "    4.7\n");
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    // The boot thread makes, attaches and saves.
    Passes(1);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    std::vector<COM_ID> ids;
    for (int32_t w = 1; w <= 3; ++w) ids.push_back(StaticHandle(0, w) != nullptr ? StaticHandle(0, w)->GetComId() : COM_ID());
    EXPECT_EQ(WORLD::GetWorlds().size(), c.worldLives ? 1u : 0u);

    SAVE_SECTION* section = manager->GetSection(VYN_STRING("world"), false);
    ASSERT_NE(section, nullptr);
    KCORE::MEM_STREAM& stream = section->GetData(2);
    stream.SetModeRead();
    stream.Rewind();
    SINT::WORLD_RECORD record;
    ASSERT_TRUE(record.Read(stream));
    std::vector<COM_ID> listed;
    for (const SINT::WORLD_AREA_RECORD& area : record.areas) listed.push_back(area.id);
    std::vector<COM_ID> expected;
    for (int32_t w : c.saved) expected.push_back(ids[static_cast<size_t>(w - 1)]);
    EXPECT_EQ(listed, expected);

    ReleaseStaticReferences(0, 3);
    VM::SCHEDULER::Update();
    VM::SCHEDULER::SetRunFlag(false);
    VM::VM_OBJECT::DeleteInstance();
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    FreeMachineStores();
    scratch.Leave();
  }
}

// An area's "activated" event (the area joined to a world by a script,
// world method 43 or 18) that takes the area into another world the same
// way: the inner join links the area's zones to the other world, and the
// outer one, which goes on after the event, links nothing more. Linked
// twice, a zone stayed in the other world's list (a pointer nothing counts)
// after the area left it.
TEST_F(AreaScript, AnAreaMovedToAnotherWorldByItsActivatedEventLinksItsZonesThereOnce) {
  const auto at = &StaticWordAddress;
  auto join = [&](int32_t method, int32_t world, int32_t area) {
    return at(world) + "    59.11\n" + at(area) + "    59.10\n    60.0 i32 " + std::to_string(WORLD::CLASS_ID) +
           " i32 " + std::to_string(method) + " i32 4\n";
  };
  const auto create = &CreateInStaticWord;
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n";
  const std::string activated = std::to_string(AREA::METHOD_ON_ACTIVATED);
  struct CASE {
    const char* name;
    int32_t method;
  };
  for (const CASE& c : {CASE{"attached", WORLD::METHOD_ATTACH_AREA}, CASE{"added", WORLD::METHOD_ADD_AREA}}) {
    SCOPED_TRACE(c.name);
    Boot("boot 0\nclass 0 Mover\n  statics 16\n  method 0 entry\n" + create(0, WORLD::CLASS_ID) +
         create(2, WORLD::CLASS_ID) + at(1) + "    60.3 i32 1 i32 0\n" + sleep + join(c.method, 0, 1) +
         "    59.38 i32 1\n" + at(3) + "    59.46\n    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n    4.7\n" +
         "class 1 AreaA\n  statics 4\n  engine " + std::to_string(AREA::CLASS_ID) + "\n  event " + activated + " " +
         activated + "\n  method " + activated + "\n" + join(c.method, 2, 1) + "    4.7\n");
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    const COM_INSTANCE area(StaticHandle(0, 1));
    WORLD* first = WORLD::From(COM_INSTANCE(StaticHandle(0, 0)));
    WORLD* other = WORLD::From(COM_INSTANCE(StaticHandle(0, 2)));
    ASSERT_TRUE(AREA::From(area) != nullptr && first != nullptr && other != nullptr);
    const COM_INSTANCE zone = E::Create();
    E::Of(zone)->zone = true;
    E::Of(zone)->active = true;
    AREA::From(area)->AddSubEntity(zone);

    m_time->Advance(200.0f);
    Passes(1);
    EXPECT_EQ(Static(0, 3), 1) << "the join ended";
    EXPECT_EQ(AREA::From(area)->GetWorld(), other);
    EXPECT_TRUE(first->GetAreas().empty());
    EXPECT_EQ(first->GetZoneCount(), 0);
    EXPECT_EQ(other->GetZoneCount(), 1);
    other->RemoveArea(area);
    EXPECT_EQ(other->GetZoneCount(), 0) << "the zone leaves with its area";

    ReleaseStaticReferences(0, 2);
    VM::SCHEDULER::Update();
    VM::SCHEDULER::SetRunFlag(false);
    VM::VM_OBJECT::DeleteInstance();
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    FreeMachineStores();
  }
}

// An area's "activated" event (36) that takes the area out of its world and
// attaches it again (world methods 19 and 43), or attaches it to a second
// world and back: the inner join links the area's zones to the world, and
// the outer one, which goes on after the event, finds them listed. The
// zones are real script zones and the frame is the worlds' own: the world
// lists the zone once, none once the area left, and the record the zone
// held once freed is no entry of the world's (a zone that later takes it
// raises nothing from a world it is not in).
class AreaZonesScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
    ZoneEventLog().clear();
  }
  void TearDown() override {
    WORLD::ClearZoneEvents();
    m_objects.clear();
    SINT::WORLD_AREA_LINK::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  // A zone around the origin (a box of half size 50) with a tolerance of
  // 0.5 around the heading pi.
  COM_INSTANCE NewZone() {
    const COM_INSTANCE zone = RECORDING_ZONE::Create();
    RECORDING_ZONE::From(zone)->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50.0f,
                                       50.0f, 50.0f);
    RECORDING_ZONE::From(zone)->SetAngleTolerance(0.5f);
    return zone;
  }
  // An entity at the origin, facing the zones' heading, that triggers
  // zones (a camera), added to the world.
  COM_INSTANCE NewCameraIn(WORLD& world) {
    COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(entity);
    PLAIN_SCRIPT_ENTITY::From(entity)->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    PLAIN_SCRIPT_ENTITY::From(entity)->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    PLAIN_SCRIPT_ENTITY::From(entity)->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
    PLAIN_SCRIPT_ENTITY::From(entity)->GetNode()->SetGlobalAngles(0.0f, 3.14159265f, 0.0f);
    world.AddEntity(entity);
    return entity;
  }
  // The entity leaves the world, and the program ends: the objects class
  // 0's words first to last name let go, the machine gone.
  void EndProgram(WORLD& world, const COM_INSTANCE& entity, int32_t first, int32_t last) {
    world.RemoveEntity(entity);
    m_objects.clear();
    ReleaseStaticReferences(first, last);
    VM::SCHEDULER::Update();
    VM::SCHEDULER::SetRunFlag(false);
    VM::VM_OBJECT::DeleteInstance();
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    FreeMachineStores();
  }

  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(AreaZonesScript, AnAreaThatLeavesAndRejoinsInItsActivatedEventLeavesItsZoneListedOnce) {
  // Words of class 0: the world, the area (class 1), a second world, the
  // join's end and the event's mark.
  enum : int32_t { FIRST, AREA_WORD, SECOND, JOINED, RAN };
  const auto at = &StaticWordAddress;
  auto call = [&](int32_t method, int32_t world) {
    return at(world) + "    59.11\n" + at(AREA_WORD) + "    59.10\n    60.0 i32 " + std::to_string(WORLD::CLASS_ID) +
           " i32 " + std::to_string(method) + " i32 4\n";
  };
  const auto create = &CreateInStaticWord;
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n";
  const std::string activated = std::to_string(AREA::METHOD_ON_ACTIVATED);
  struct CASE {
    const char* name;
    std::string event;
  };
  const CASE cases[] = {
      {"taken out and attached again", call(WORLD::METHOD_REMOVE_AREA, FIRST) + call(WORLD::METHOD_ATTACH_AREA, FIRST)},
      {"added again", call(WORLD::METHOD_REMOVE_AREA, FIRST) + call(WORLD::METHOD_ADD_AREA, FIRST)},
      {"attached to a second world and back",
       call(WORLD::METHOD_ATTACH_AREA, SECOND) + call(WORLD::METHOD_ATTACH_AREA, FIRST)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneEventLog().clear();
    // The event runs once: the joins it makes raise it again.
    Boot("boot 0\nclass 0 Joiner\n  statics 20\n  method 0 entry\n" + create(FIRST, WORLD::CLASS_ID) +
         create(SECOND, WORLD::CLASS_ID) + at(AREA_WORD) + "    60.3 i32 1 i32 0\n" + sleep +
         call(WORLD::METHOD_ATTACH_AREA, FIRST) + "    59.38 i32 1\n" + at(JOINED) +
         "    59.46\n    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n    4.7\n" +
         "class 1 AreaA\n  statics 4\n  engine " + std::to_string(AREA::CLASS_ID) + "\n  event " + activated + " " +
         activated + "\n  method " + activated + "\n" + at(RAN) + "    4.2 rel done\n    59.38 i32 1\n" + at(RAN) +
         "    59.46\n" + c.event + "done:\n    4.7\n");
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    const COM_INSTANCE area(StaticHandle(0, AREA_WORD));
    WORLD* first = WORLD::From(COM_INSTANCE(StaticHandle(0, FIRST)));
    WORLD* second = WORLD::From(COM_INSTANCE(StaticHandle(0, SECOND)));
    ASSERT_TRUE(AREA::From(area) != nullptr && first != nullptr && second != nullptr);
    COM_INSTANCE zone = NewZone();
    AREA::From(area)->AddSubEntity(zone);
    // An entity at the origin that triggers zones, in the first world.
    const COM_INSTANCE entity = NewCameraIn(*first);

    m_time->Advance(200.0f);
    Passes(1);
    EXPECT_EQ(Static(0, JOINED), 1) << "the join ended";
    EXPECT_EQ(Static(0, RAN), 1) << "the event ran";
    EXPECT_EQ(AREA::From(area)->GetWorld(), first);
    EXPECT_EQ(RECORDING_ZONE::From(zone)->GetZoneWorld(), first);
    EXPECT_EQ(first->GetZoneCount(), 1) << "the zone is listed once";
    EXPECT_EQ(second->GetZoneCount(), 0);
    WORLD::UpdateWorlds();
    const std::string id = std::to_string(entity.GetHandle()->GetObjectId());
    EXPECT_EQ(ZoneEventLog(), (std::vector<std::string>{"occupied " + id + " 3", "enter " + id + " 3"}));
    ZoneEventLog().clear();

    first->RemoveArea(area);
    EXPECT_EQ(first->GetZoneCount(), 0) << "the zone leaves with its area";
    // The zone goes; a zone in no world made after it (which may take its
    // record) around the entity is tested by no world.
    AREA::From(area)->ClearSubEntities();
    zone.Clear();
    const COM_INSTANCE later = NewZone();
    WORLD::UpdateWorlds();
    WORLD::UpdateWorlds();
    EXPECT_TRUE(ZoneEventLog().empty()) << ZoneEventLog().front();
    EXPECT_EQ(first->GetZoneCount(), 0);

    EndProgram(*first, entity, FIRST, SECOND);
  }
}

// A zone two areas hold (a sub-entity of both), both attached by a script
// (world method 43), then one taken out (world method 19): the zone stays
// in the world of the area that holds it, listed once, and a camera inside
// it is told it entered (the occupied event); it leaves with the last area
// that holds it. In one world, or in two: the second world's join takes the
// zone, and the first world's area leaves a zone that is no longer its
// world's; or the second world's area leaves, and the zone goes back to the
// first world, where the other area holds it still.
TEST_F(AreaZonesScript, AZoneTwoAreasHoldStaysInTheWorldUntilBothLeft) {
  enum : int32_t { FIRST, AREA_A, AREA_B, DONE, SECOND };
  const auto at = &StaticWordAddress;
  auto call = [&](int32_t world, int32_t method, int32_t area) {
    return at(world) + "    59.11\n" + at(area) + "    59.10\n    60.0 i32 " + std::to_string(WORLD::CLASS_ID) +
           " i32 " + std::to_string(method) + " i32 4\n";
  };
  const auto create = &CreateInStaticWord;
  struct CASE {
    const char* name;
    int32_t leaver;
    int32_t leaverWorld;  // the world the leaving area joins, then leaves
    int32_t stayer;
    int32_t stayerWorld;  // the world the staying area joins
  };
  const CASE cases[] = {{"the first to join leaves", AREA_A, FIRST, AREA_B, FIRST},
                        {"the last to join leaves", AREA_B, FIRST, AREA_A, FIRST},
                        {"two worlds, the first world's area leaves", AREA_A, FIRST, AREA_B, SECOND},
                        {"two worlds, the second world's area leaves", AREA_B, SECOND, AREA_A, FIRST}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneEventLog().clear();
    const int32_t aWorld = c.leaver == AREA_A ? c.leaverWorld : c.stayerWorld;
    const int32_t bWorld = c.leaver == AREA_B ? c.leaverWorld : c.stayerWorld;
    Boot("boot 0\nclass 0 Joiner\n  statics 20\n  method 0 entry\n" + create(FIRST, WORLD::CLASS_ID) +
         create(SECOND, WORLD::CLASS_ID) + create(AREA_A, AREA::CLASS_ID) + create(AREA_B, AREA::CLASS_ID) +
         "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n" + call(aWorld, WORLD::METHOD_ATTACH_AREA, AREA_A) +
         call(bWorld, WORLD::METHOD_ATTACH_AREA, AREA_B) + call(c.leaverWorld, WORLD::METHOD_REMOVE_AREA, c.leaver) +
         "    59.38 i32 1\n" + at(DONE) + "    59.46\n    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n    4.7\n");
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    WORLD* first = WORLD::From(COM_INSTANCE(StaticHandle(0, FIRST)));
    WORLD* other = WORLD::From(COM_INSTANCE(StaticHandle(0, c.stayerWorld == FIRST ? SECOND : FIRST)));
    WORLD* world = WORLD::From(COM_INSTANCE(StaticHandle(0, c.stayerWorld)));
    const COM_INSTANCE leaver(StaticHandle(0, c.leaver));
    const COM_INSTANCE stayer(StaticHandle(0, c.stayer));
    ASSERT_TRUE(first != nullptr && world != nullptr && AREA::From(leaver) != nullptr &&
                AREA::From(stayer) != nullptr);
    COM_INSTANCE zone = NewZone();
    AREA::From(leaver)->AddSubEntity(zone);
    AREA::From(stayer)->AddSubEntity(zone);

    m_time->Advance(200.0f);
    Passes(1);
    ASSERT_EQ(Static(0, DONE), 1) << "the joins and the leave ended";
    EXPECT_EQ(AREA::From(leaver)->GetWorld(), nullptr);
    EXPECT_EQ(AREA::From(stayer)->GetWorld(), world);
    EXPECT_EQ(RECORDING_ZONE::From(zone)->GetZoneWorld(), world);
    EXPECT_EQ(world->GetZoneCount(), 1) << "the zone is listed once";
    EXPECT_EQ(other->GetZoneCount(), 0);
    const COM_INSTANCE entity = NewCameraIn(*world);
    WORLD::UpdateWorlds();
    const std::string id = std::to_string(entity.GetHandle()->GetObjectId());
    EXPECT_EQ(ZoneEventLog(), (std::vector<std::string>{"occupied " + id + " 3", "enter " + id + " 3"}));

    world->RemoveArea(stayer);
    EXPECT_EQ(world->GetZoneCount(), 0) << "the zone leaves with the last area that holds it";
    EXPECT_EQ(RECORDING_ZONE::From(zone)->GetZoneWorld(), nullptr);

    EndProgram(*world, entity, FIRST, SECOND);
  }
}

// A scene made current (area method 35) whose start event makes another
// scene of the area current: the inner call links the new current scene's
// zones to the world, and the outer one links nothing more of the scene
// that is no longer current. Linked, the first scene's zone stayed in the
// world's list (a pointer nothing counts) after the area left the world.
TEST_F(AreaScript, ASceneWhoseStartEventMakesAnotherCurrentLeavesOnlyThatOnesZonesInTheWorld) {
  const auto at = &StaticWordAddress;
  auto call = [&](int32_t self, int32_t classId, int32_t method, int32_t argument) {
    return at(self) + "    59.11\n" + at(argument) + "    59.10\n    60.0 i32 " + std::to_string(classId) + " i32 " +
           std::to_string(method) + " i32 4\n";
  };
  const auto create = &CreateInStaticWord;
  enum { WORLD_WORD, AREA_WORD, FIRST, SECOND, DONE };
  const std::string start = std::to_string(SINT::SCENE::METHOD_ON_START);
  Boot("boot 0\nclass 0 Scenes\n  statics 20\n  method 0 entry\n" + create(WORLD_WORD, WORLD::CLASS_ID) +
       create(AREA_WORD, AREA::CLASS_ID) + at(FIRST) + "    60.3 i32 1 i32 0\n" +
       create(SECOND, SINT::SCENE::CLASS_ID) + call(AREA_WORD, AREA::CLASS_ID, AREA::METHOD_ADD_SCENE, FIRST) +
       call(AREA_WORD, AREA::CLASS_ID, AREA::METHOD_ADD_SCENE, SECOND) +
       call(WORLD_WORD, WORLD::CLASS_ID, WORLD::METHOD_ATTACH_AREA, AREA_WORD) +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n" +
       call(AREA_WORD, AREA::CLASS_ID, AREA::METHOD_SET_CURRENT_SCENE, FIRST) + "    59.38 i32 1\n" + at(DONE) +
       "    59.46\n    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n    4.7\n" +
       "class 1 FirstScene\n  statics 4\n  engine " + std::to_string(SINT::SCENE::CLASS_ID) + "\n  event " + start +
       " " + start + "\n  method " + start + "\n" +
       call(AREA_WORD, AREA::CLASS_ID, AREA::METHOD_SET_CURRENT_SCENE, SECOND) + "    4.7\n");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  // The area's scenes are real scenes here.
  SINT::InstallSceneHooks();
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  WORLD* world = WORLD::From(COM_INSTANCE(StaticHandle(0, WORLD_WORD)));
  const COM_INSTANCE area(StaticHandle(0, AREA_WORD));
  ASSERT_TRUE(world != nullptr && AREA::From(area) != nullptr);
  std::vector<COM_INSTANCE> zones;
  for (int32_t w : {FIRST, SECOND}) {
    auto* scene = KCOM::OfClass<SINT::SCENE>(COM_INSTANCE(StaticHandle(0, w)).GetCommunicator(0));
    ASSERT_NE(scene, nullptr);
    zones.push_back(E::Create());
    E::Of(zones.back())->zone = true;
    E::Of(zones.back())->active = true;
    scene->AddSubEntity(zones.back());
  }

  m_time->Advance(200.0f);
  Passes(1);
  EXPECT_EQ(Static(0, DONE), 1) << "the call ended";
  const COM_INSTANCE* current = AREA::From(area)->GetCurrentScene();
  EXPECT_TRUE(current != nullptr && current->GetHandle() == StaticHandle(0, SECOND)) << "the start event's choice";
  EXPECT_EQ(world->GetZoneCount(), 1) << "the current scene's zone";
  world->RemoveArea(area);
  EXPECT_EQ(world->GetZoneCount(), 0) << "the zones leave with their area";

  SINT::AREA_SCENE_LINK::Install(&m_fakes->scenes);
  ReleaseStaticReferences(WORLD_WORD, SECOND);
}

}  // namespace
}  // namespace VYN::TEST

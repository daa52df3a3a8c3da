// Scenes with a real world, real areas and real script entities: adding
// and removing entities (no area, duplicates, entities of a world or of
// another area), nodes linked into the world while scene and area are
// active, activation and attachment repeated, zone registration, "SCN_CHK"
// (new GUIDs, members listed once, counts refused), the script methods,
// the stored image through a databank, and the script of a databank scene
// started and killed through the script machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/TestClass.h"
#include "TestKit/Sources/WorldFakes.h"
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
using SINT::AREA;
using SINT::SCENE;
using SINT::SCRIPT_ENTITY_ABC;
using SINT::WORLD;

// What the scene entities saw, "<object id>.<operation>".
std::vector<std::string>& SceneEntityLog() {
  // One log serves every entity and SceneRecordRequest. It outlives a test, so the SceneTest and
  // SceneImageTest fixtures clear it in SetUp; without that, the counts would include earlier
  // tests' lines.
  static std::vector<std::string> log;
  return log;
}

// A script entity that notes the operations a scene calls on it.
class SCENE_TEST_ENTITY : public SCRIPT_ENTITY_ABC {
 public:
  // SceneImageTest::Object also uses this id for its database records and handles, so the
  // descriptor and the fake database must agree on it.
  static constexpr int32_t CLASS_ID = 6470;
  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;

  // Has to be set before the entity is added to an active scene, because the add already chooses
  // where the node goes.
  bool portal = false;

  // These overrides replace the base bodies and don't call them. A line in the log therefore shows
  // that the operation was requested, not that it had an effect; tests check effects through the
  // node's father or the entity's ids.
  void OnSceneEnter() override { Note("enter"); }
  void OnSceneLeave() override { Note("leave"); }
  void OnNodeAttached() override { Note("attached"); }
  void OnNodeDetached() override { Note("detached"); }
  void DeactivateNode() override { Note("deactivate"); }
  // The two kinds of load get different texts, so a test can tell an immediate load from a
  // deferred one.
  void LoadResources(void*, bool now) override { Note(now ? "load now" : "load"); }
  bool IsPortalObject() override { return portal; }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<SCENE_TEST_ENTITY, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, nullptr, SCRIPT_ENTITY_ABC::GetClassDescriptor());
  }
  // Gives null for a null reference and, through the dynamic_cast, for an object of another class.
  // Callers that dereference the result directly must pass one of these test entities.
  static SCENE_TEST_ENTITY* Of(const COM_INSTANCE& reference) {
    return reference.IsNull() ? nullptr : dynamic_cast<SCENE_TEST_ENTITY*>(reference.GetCommunicator(0));
  }

 private:
  // Entity 12 noting "enter" writes "12.enter". SceneNote builds the same text from outside, so
  // the two formats must change together.
  void Note(const char* what) {
    SceneEntityLog().push_back(std::to_string(GetHandle()->GetObjectId()) + "." + what);
  }
};

// Takes the object id from the reference's handle, so the reference must not be null.
std::string SceneNote(const COM_INSTANCE& entity, const char* what) {
  return std::to_string(entity.GetHandle()->GetObjectId()) + "." + what;
}

// Compares whole lines: a count of "load" does not include "load now", and entity 1 is not
// confused with entity 11.
int32_t SceneNoteCount(const COM_INSTANCE& entity, const char* what) {
  int32_t n = 0;
  for (const std::string& line : SceneEntityLog())
    if (line == SceneNote(entity, what)) ++n;
  return n;
}

// Both scene fixtures, the script fixture and the zone test call this, in whatever order the tests
// run. The function-local static lets the first call do the work and turns later ones into no-ops.
// The engine's descriptors come first because the test entity's descriptor is built on that of
// SCRIPT_ENTITY_ABC.
void InitSceneTestClasses() {
  static const bool initialised = [] {
    InitAllClassDescriptors();
    SCENE_TEST_ENTITY::Descriptor();
    return true;
  }();
  (void)initialised;
}

// Fixture for scenes made at run time. The helpers hand out raw pointers, which hold no reference,
// so each object made is also kept in one of the vectors until TearDown. TearDown drops the
// objects while the hooks are still installed, then takes the hooks off in the reverse order of
// SetUp.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSceneTestClasses();
    SINT::InstallScriptEntityHooks();
    SINT::InstallSceneHooks();
    SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
    SceneEntityLog().clear();
  }
  void TearDown() override {
    // The objects go before the hooks, so that whatever their release runs still finds the links
    // it was set up with.
    m_entities.clear();
    m_areas.clear();
    m_scenes.clear();
    m_worlds.clear();
    m_objects.clear();
    // The manager is a singleton that would outlast the fixture. It is destroyed once the
    // fixture's references to worlds, areas and entities are gone.
    M3D::COLLISION_MANAGER::DestroyInstance();
    SINT::WORLD_AREA_LINK::Install(nullptr);
    SINT::UninstallSceneHooks();
    SINT::UninstallScriptEntityHooks();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    // EXPECT is used in the helpers because an ASSERT returns without a value and compiles only in
    // functions returning void. After a failed creation the helper therefore carries on.
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_worlds.push_back(world);
    return WORLD::From(world);
  }
  // An area with an empty catalogue (it can be prepared and activated).
  AREA* NewArea(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE area;
    EXPECT_TRUE(area.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("Hall")));
    m_areas.push_back(area);
    if (out != nullptr) *out = area;
    COM_INSTANCE catalog;
    EXPECT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
    m_objects.push_back(catalog);
    AREA* a = AREA::From(area);
    // A failed EXPECT above does not leave the function, hence the null check. The caller then
    // receives the null pointer.
    if (a != nullptr) a->SetCatalog(catalog);
    return a;
  }
  COM_INSTANCE NewScene() {
    COM_INSTANCE scene;
    EXPECT_TRUE(scene.CreateNewFromDescriptor(SCENE::GetClassDescriptor(), VYN_STRING("")));
    m_scenes.push_back(scene);
    return scene;
  }
  // A scene of the area, made current.
  SCENE* CurrentScene(AREA& area, COM_INSTANCE* out = nullptr) {
    const COM_INSTANCE scene = NewScene();
    // The scene is put in the area's list first and made current second. Becoming current gives it
    // the area's id, and in an active area it is activated as well.
    area.AddScene(scene);
    area.SetCurrentScene(scene, false);
    if (out != nullptr) *out = scene;
    return SCENE::From(scene);
  }
  // A script entity with a run-time node.
  COM_INSTANCE NewEntity() {
    COM_INSTANCE entity;
    EXPECT_TRUE(entity.CreateNewFromDescriptor(SCENE_TEST_ENTITY::Descriptor(), VYN_STRING("")));
    m_entities.push_back(entity);
    // Without this call NodeOf would have no node to offer, and the tests on father nodes could
    // not tell a placed entity from one that isn't.
    SCENE_TEST_ENTITY::Of(entity)->CreateNode();
    return entity;
  }
  static SCRIPT_ENTITY_ABC* Entity(const COM_INSTANCE& reference) { return SCRIPT_ENTITY_ABC::From(reference); }
  static NODE* NodeOf(const COM_INSTANCE& entity) { return Entity(entity)->GetLoadedNode(); }
  // Reads through the handle, so the reference must not be null. A default COM_ID() is what the
  // tests compare with for "no area" and "no world".
  static COM_ID IdOf(const COM_INSTANCE& object) { return object.GetHandle()->GetComId(); }

  std::vector<COM_INSTANCE> m_entities;
  std::vector<COM_INSTANCE> m_scenes;
  std::vector<COM_INSTANCE> m_areas;
  std::vector<COM_INSTANCE> m_worlds;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- adding and removing

TEST_F(SceneTest, AnEntityNeedsTheScenesAreaAndIsListedOnce) {
  // The same entity is offered to the scene without an area and then to one with an area. The
  // second add succeeds only if the refused one left no area id behind.
  const COM_INSTANCE entity = NewEntity();
  // No area: nothing happens.
  const COM_INSTANCE loose = NewScene();
  SCENE::From(loose)->AddEntity(entity, true, true);
  EXPECT_FALSE(SCENE::From(loose)->ContainsEntity(entity));
  EXPECT_TRUE(SceneEntityLog().empty());

  COM_INSTANCE areaReference;
  AREA* area = NewArea(&areaReference);
  SCENE* scene = CurrentScene(*area);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetAreaId(), IdOf(areaReference));
  scene->AddEntity(entity, true, true);
  // The repeat is deliberate: the list must still hold one entry, and the single "enter" below
  // shows that the entity is not told a second time.
  scene->AddEntity(entity, true, true);
  EXPECT_EQ(scene->GetEntities(), std::vector<COM_INSTANCE>{entity});
  EXPECT_EQ(Entity(entity)->GetAreaId(), IdOf(areaReference));
  // An entity held by a scene carries the area's id and no world id, even though it counts as
  // being in the world.
  EXPECT_EQ(Entity(entity)->GetWorldId(), COM_ID());
  EXPECT_TRUE(Entity(entity)->IsInWorld());
  EXPECT_EQ(SceneNoteCount(entity, "enter"), 1);
  // An inactive area: listed and stamped, not placed.
  EXPECT_EQ(NodeOf(entity)->GetFatherNode(), nullptr);
  EXPECT_EQ(SceneNoteCount(entity, "attached"), 0);

  // The entity belongs to an area now: another scene does not take it.
  const COM_INSTANCE other = NewScene();
  area->AddScene(other);
  // This scene is not the current one, so the id is set by hand. Without it the refusal would come
  // from the rule that a scene needs an area, checked above, and not from the entity already
  // belonging to one.
  SCENE::From(other)->SetAreaId(IdOf(areaReference));
  SCENE::From(other)->AddEntity(entity, true, true);
  EXPECT_FALSE(SCENE::From(other)->ContainsEntity(entity));

  // Without the in-world mark it is listed but never activated.
  const COM_INSTANCE unmarked = NewEntity();
  // The mark is cleared first so that the check after the add shows that an add with false leaves
  // it clear.
  Entity(unmarked)->SetFlag(SINT::SEF_IN_WORLD, false);
  scene->AddEntity(unmarked, false, false);
  EXPECT_TRUE(scene->ContainsEntity(unmarked));
  EXPECT_FALSE(Entity(unmarked)->IsInWorld());
  EXPECT_EQ(SceneNoteCount(unmarked, "enter"), 0);
}

TEST_F(SceneTest, AnEntityOfAWorldLeavesItAndTakesTheScenesArea) {
  WORLD* world = NewWorld();
  const COM_INSTANCE entity = NewEntity();
  world->AddEntity(entity);
  ASSERT_TRUE(world->ContainsEntity(entity));
  // Makes sure the entity really carries a world id, so that the null id after the move is the
  // work of the scene's add.
  ASSERT_NE(Entity(entity)->GetWorldId(), COM_ID());

  COM_INSTANCE areaReference;
  SCENE* scene = CurrentScene(*NewArea(&areaReference));
  // An entity that already has an area is refused, but one of a world is taken over: it leaves the
  // world's list, its world id is cleared and it gets the area's id.
  scene->AddEntity(entity, true, true);
  EXPECT_FALSE(world->ContainsEntity(entity));
  EXPECT_TRUE(scene->ContainsEntity(entity));
  EXPECT_EQ(Entity(entity)->GetWorldId(), COM_ID());
  EXPECT_EQ(Entity(entity)->GetAreaId(), IdOf(areaReference));
}

TEST_F(SceneTest, RemovingGoesFromTheLastEntityToTheFirstAndClearsTheirArea) {
  SCENE* scene = CurrentScene(*NewArea());
  const std::vector<COM_INSTANCE> entities = {NewEntity(), NewEntity(), NewEntity()};
  // With false as the last argument the entities are listed without the "enter" call, so the log
  // is still empty when the removals that change nothing are checked.
  for (const COM_INSTANCE& entity : entities) scene->AddEntity(entity, true, false);
  // Removing one that is not listed changes nothing.
  const COM_INSTANCE stranger = NewEntity();
  // Neither an unlisted entity nor a null reference may shorten the list or reach an entity's
  // hooks.
  scene->RemoveEntity(stranger, true);
  scene->RemoveEntity(COM_INSTANCE(), true);
  EXPECT_EQ(scene->GetEntityListSize(), 3);
  EXPECT_TRUE(SceneEntityLog().empty());

  scene->RemoveAllEntities();
  EXPECT_EQ(scene->GetEntityListSize(), 0);
  std::vector<std::string> leaves;
  // Each removal notes a "deactivate" as well, so the leaves are filtered out to compare their
  // order alone: for entities 0, 1, 2 the expected order is 2, 1, 0.
  for (const std::string& line : SceneEntityLog())
    if (line.find(".leave") != std::string::npos) leaves.push_back(line);
  EXPECT_EQ(leaves, (std::vector<std::string>{SceneNote(entities[2], "leave"), SceneNote(entities[1], "leave"),
                                                SceneNote(entities[0], "leave")}));
  for (const COM_INSTANCE& entity : entities) {
    EXPECT_EQ(Entity(entity)->GetAreaId(), COM_ID());
    EXPECT_EQ(SceneNoteCount(entity, "deactivate"), 1);
    // The in-world mark stays as it was.
    EXPECT_TRUE(Entity(entity)->IsInWorld());
  }
}

// ---------------------------------------------------------------- the scene graph

TEST_F(SceneTest, EntitiesOfAnActiveSceneHangInTheWorldAndLeaveItWithTheArea) {
  WORLD* world = NewWorld();
  COM_INSTANCE areaReference;
  AREA* area = NewArea(&areaReference);
  world->AddArea(areaReference, false, false);
  // Adding the area to the world is enough to activate it. The scene made current next is then
  // activated straight away, with no call of its own.
  ASSERT_TRUE(area->IsActive());
  COM_INSTANCE sceneReference;
  SCENE* scene = CurrentScene(*area, &sceneReference);
  EXPECT_TRUE(scene->IsActivated());

  const COM_INSTANCE plain = NewEntity();
  const COM_INSTANCE child = NewEntity();
  COM_INSTANCE parent;
  // This parent is a plain node that the test never links into the world. Finding it as the
  // child's father shows that an entity's own parent wins over the world's root.
  ASSERT_TRUE(parent.CreateNewFromDescriptor(NODE::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(parent);
  Entity(child)->SetParentNode(parent);
  // Raised beforehand so that the check below can see the add take it away from a node that hangs
  // under its own parent.
  NodeOf(child)->SetFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES, true);
  scene->AddEntity(plain, true, true);
  scene->AddEntity(child, true, true);

  NODE* root = NODE::From(world->GetRootNode());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), root);
  EXPECT_EQ(NodeOf(child)->GetFatherNode(), NODE::From(parent));
  EXPECT_FALSE((NodeOf(child)->GetFlags() & SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES) != 0);
  EXPECT_EQ(SceneNoteCount(plain, "attached"), 1);

  area->Deactivate(1, false);
  EXPECT_FALSE(scene->IsActivated());
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), nullptr);
  // Deactivation unhooks the child from its own parent too, not just the nodes that hang under the
  // root.
  EXPECT_EQ(NodeOf(child)->GetFatherNode(), nullptr);
  EXPECT_EQ(SceneNoteCount(plain, "detached"), 1);
  // Still listed: the area's next activation places them again.
  EXPECT_TRUE(scene->ContainsEntity(plain));
  area->Activate(1, false);
  EXPECT_TRUE(scene->IsActivated());
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), root);
  // One attachment from the add and one from the new activation, with the single detachment in
  // between.
  EXPECT_EQ(SceneNoteCount(plain, "attached"), 2);
  // The area is taken out of the world while both are still alive, because TearDown releases the
  // areas before the worlds.
  world->RemoveArea(areaReference);
}

TEST_F(SceneTest, PortalObjectsArePlacedByTheAreaAndOrphanNodesReattachedUnderTheRoot) {
  WORLD* world = NewWorld();
  COM_INSTANCE areaReference;
  AREA* area = NewArea(&areaReference);
  world->AddArea(areaReference, false, false);
  SCENE* scene = CurrentScene(*area);
  const COM_INSTANCE portal = NewEntity();
  const COM_INSTANCE plain = NewEntity();
  const COM_INSTANCE unmarked = NewEntity();
  // Set before the add: in this active scene AddEntity places the node at once and needs to know
  // by then whether the area has to do it.
  SCENE_TEST_ENTITY::Of(portal)->portal = true;
  scene->AddEntity(portal, true, false);
  scene->AddEntity(plain, true, false);
  scene->AddEntity(unmarked, false, false);
  NODE* root = NODE::From(world->GetRootNode());
  // An area without zone nodes puts a portal object under the world's root.
  EXPECT_EQ(NodeOf(portal)->GetFatherNode(), root);
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), root);
  // The scene is active here, so the absent in-world mark is the one thing that keeps this node
  // out of the graph.
  EXPECT_EQ(NodeOf(unmarked)->GetFatherNode(), nullptr);

  // Nodes that lost their father come back, except the portal object's and
  // those not in the world.
  for (const COM_INSTANCE& entity : {portal, plain}) NodeOf(entity)->DetachFromFather();
  // Goes through the area, which reaches its current scene. The inactive case further down calls
  // ReattachEntities on the scene itself, so that only the scene's own state decides.
  area->RefreshScenes();
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), root);
  EXPECT_EQ(NodeOf(portal)->GetFatherNode(), nullptr);
  EXPECT_EQ(NodeOf(unmarked)->GetFatherNode(), nullptr);
  // An inactive scene re-attaches nothing.
  scene->SetActivated(false);
  NodeOf(plain)->DetachFromFather();
  scene->ReattachEntities();
  EXPECT_EQ(NodeOf(plain)->GetFatherNode(), nullptr);
  world->RemoveArea(areaReference);
}

TEST_F(SceneTest, ActivationAndDeactivationRepeatedDoNothing) {
  WORLD* world = NewWorld();
  COM_INSTANCE areaReference;
  AREA* area = NewArea(&areaReference);
  const COM_INSTANCE sceneReference = NewScene();
  SCENE* scene = SCENE::From(sceneReference);
  const COM_INSTANCE sub = NewEntity();
  // Sub-entities are kept apart from the entity list. Activation brings them into that list, which
  // is why GetEntities shows this one later without any AddEntity in the test.
  scene->AddSubEntity(sub);

  // Never activated: deactivation does nothing.
  scene->Deactivate(true, true);
  EXPECT_TRUE(SceneEntityLog().empty());

  world->AddArea(areaReference, false, false);
  area->AddScene(sceneReference);
  area->SetCurrentScene(sceneReference, false);
  ASSERT_TRUE(scene->IsActivated());
  EXPECT_EQ(scene->GetEntities(), std::vector<COM_INSTANCE>{sub});
  // Added once and activated once more by the whole list's activation.
  EXPECT_EQ(SceneNoteCount(sub, "attached"), 2);
  // The scene is already active, so neither the attachments nor the list may grow: two notes and
  // one entry remain.
  scene->Activate();
  EXPECT_EQ(SceneNoteCount(sub, "attached"), 2);
  EXPECT_EQ(scene->GetEntityListSize(), 1);

  // Unlike the area's deactivation in the test above, which leaves an ordinary entity listed, this
  // takes the sub-entity out of the list again. A later activation can then add it afresh.
  scene->Deactivate(true, true);
  EXPECT_FALSE(scene->IsActivated());
  EXPECT_FALSE(scene->ContainsEntity(sub));
  EXPECT_EQ(SceneNoteCount(sub, "leave"), 1);
  scene->Deactivate(true, true);
  // The count stays at one because the first call cleared the activated state, and that state is
  // checked before anything else is done.
  EXPECT_EQ(SceneNoteCount(sub, "leave"), 1);
  world->RemoveArea(areaReference);
}

TEST_F(SceneTest, DetachingStampsTheNullAreaAndKeepsTheActivatedBit) {
  COM_INSTANCE areaReference;
  AREA* area = NewArea(&areaReference);
  COM_INSTANCE first;
  SCENE* scene = CurrentScene(*area, &first);
  const COM_INSTANCE entity = NewEntity();
  scene->AddEntity(entity, true, false);
  // The area is in no world and thus inactive, so the bit is set by hand. This is the state whose
  // survival is checked after the switch.
  scene->SetActivated(true);

  // Another scene becomes current: the first is detached.
  const COM_INSTANCE second = NewScene();
  area->AddScene(second);
  // Making the second scene current detaches the first: the null id replaces the area's id in the
  // scene and in its entities, but the entities stay in its list.
  area->SetCurrentScene(second, false);
  EXPECT_EQ(scene->GetAreaId(), COM_ID());
  EXPECT_EQ(Entity(entity)->GetAreaId(), COM_ID());
  EXPECT_EQ(Entity(entity)->GetWorldId(), COM_ID());
  EXPECT_TRUE(scene->IsActivated());
  EXPECT_TRUE(scene->ContainsEntity(entity));
  EXPECT_EQ(SCENE::From(second)->GetAreaId(), IdOf(areaReference));
  EXPECT_TRUE(SCENE::From(second)->IsCurrentSceneOfArea());
  EXPECT_FALSE(scene->IsCurrentSceneOfArea());
}

// A scene whose data gives no area id: a warning naming the scene, never a
// failure report, and the attachment goes on.
TEST_F(SceneTest, AttachingWithoutAnAreaIdIsWarnedWithTheSceneAndGoesOn) {
  VM_LOG_CAPTURE log;
  const COM_INSTANCE sceneReference = NewScene();
  SCENE::From(sceneReference)->AttachToArea(false, true);
  EXPECT_EQ(log.Failures(), 0);
  VYN_STRING scene;
  // The object id is assigned at run time, so the scene's printed form is taken from its handle
  // and not written into the expected text.
  BORROWED_INSTANCE(sceneReference.GetHandle()).ToString(scene);
  EXPECT_TRUE(log.Contains(std::string("[WARNING] : SCENE ") + scene.GetBuffer() +
                           " : Attaching scene to an area, but no area id has been definied !"));
  // The missing id does not break off the attachment: the activation asked for in the call still
  // happens.
  EXPECT_TRUE(SCENE::From(sceneReference)->IsActivated());
}

// ---------------------------------------------------------------- zones

TEST(SceneZones, ActiveZoneSubEntitiesJoinAndLeaveTheWorldsZoneList) {
  // This test uses the world fakes in place of the SceneTest fixture, so it has to register the
  // classes itself.
  InitSceneTestClasses();
  // Declared ahead of the references so that it is destroyed after them: locals go in reverse
  // order, and the world must not outlive the links it works through.
  INSTALLED_WORLD_FAKES fakes;
  COM_INSTANCE worldReference;
  ASSERT_TRUE(worldReference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
  WORLD* world = WORLD::From(worldReference);
  COM_INSTANCE sceneReference;
  ASSERT_TRUE(sceneReference.CreateNewFromDescriptor(SCENE::GetClassDescriptor(), VYN_STRING("")));
  SCENE* scene = SCENE::From(sceneReference);
  const COM_INSTANCE active = TEST_SCRIPT_ENTITY::Create();
  const COM_INSTANCE inactive = TEST_SCRIPT_ENTITY::Create();
  const COM_INSTANCE plain = TEST_SCRIPT_ENTITY::Create();
  TEST_SCRIPT_ENTITY::Of(active)->zone = true;
  TEST_SCRIPT_ENTITY::Of(active)->active = true;
  TEST_SCRIPT_ENTITY::Of(inactive)->zone = true;
  for (const COM_INSTANCE& entity : {active, inactive, plain}) scene->AddSubEntity(entity);

  // A null world must leave the zones untouched, including the one that is active.
  scene->RegisterZones(nullptr);
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(active)->world, nullptr);
  scene->RegisterZones(world);
  // Of three sub-entities two are zones, and both are given the world, but only the active one
  // enters the world's list: hence a count of 1 with two world pointers set.
  EXPECT_EQ(world->GetZoneCount(), 1);
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(active)->world, world);
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(inactive)->world, world);
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(plain)->world, nullptr);
  scene->UnregisterZones(world);
  EXPECT_EQ(world->GetZoneCount(), 0);
  // Unregistering takes the world pointer back from the inactive zone as well, though it was never
  // in the list.
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(active)->world, nullptr);
  EXPECT_EQ(TEST_SCRIPT_ENTITY::Of(inactive)->world, nullptr);
}

// ---------------------------------------------------------------- "SCN_CHK"

std::vector<uint8_t> SceneChunkBytes(const GUID* guid, const std::vector<int32_t>& words) {
  // Writes the GUID, if there is one, and then the words in the order given, with no check that
  // they make a valid chunk. The tests for refused chunks rely on that.
  KCORE::MEM_STREAM stream;
  if (guid != nullptr) guid->Write(stream);
  for (int32_t word : words) stream.PutInt(word);
  const uint8_t* data = stream.GetBuffer();
  // The bytes are copied out while the stream still exists, since the pointer refers to its
  // buffer.
  return std::vector<uint8_t>(data, data + stream.GetSize());
}

// The bytes are taken by value so that the stream reads from a copy that lives until the read is
// over. An empty vector is passed as a null pointer with size 0, because data() of an empty vector
// need not be null.
void ReadSceneChunk(SCENE& scene, int32_t version, std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  scene.ReadSceneChunk(stream, version);
}

TEST_F(SceneTest, TheChunkGivesTheGuidAndTheMembersOnce) {
  const COM_INSTANCE sceneReference = NewScene();
  SCENE* scene = SCENE::From(sceneReference);
  // Version 1: a new GUID at every load.
  ReadSceneChunk(*scene, 1, {});
  const GUID first = scene->GetScriptGuid();
  ReadSceneChunk(*scene, 1, {});
  EXPECT_TRUE(first.IsSet());
  EXPECT_TRUE(scene->GetScriptGuid().IsSet());
  EXPECT_NE(scene->GetScriptGuid(), first);

  GUID guid;
  guid.Set(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  // Version 2 carries the GUID alone, so no count follows it.
  ReadSceneChunk(*scene, 2, SceneChunkBytes(&guid, {}));
  EXPECT_EQ(scene->GetScriptGuid(), guid);
  // Shows how the four words map to the text: the first stands alone, the second splits into
  // 0506-0708, the third into 090A and 0B0C, and the fourth follows directly, giving 0B0C0D0E0F10
  // as the last group.
  EXPECT_EQ(std::string(guid.ToString().GetBuffer()), "01020304-0506-0708-090A-0B0C0D0E0F10");

  // Version 3: a member listed twice is added once.
  const COM_INSTANCE a = NewEntity();
  const COM_INSTANCE b = NewEntity();
  const COM_ID ia = IdOf(a);
  const COM_ID ib = IdOf(b);
  GUID other;
  // A GUID different from the one just loaded, so that the comparison proves version 3 reads its
  // own.
  other.Set(7, 8, 9, 10);
  // The count is the number of stored pairs, repeats included: 3, then class id and object id of
  // a, b and a again. The scene ends up with the two references a and b, in the order of their
  // first appearance.
  ReadSceneChunk(*scene, 3,
                 SceneChunkBytes(&other, {3, ia.GetClassId(), ia.GetObjectId(), ib.GetClassId(), ib.GetObjectId(),
                                          ia.GetClassId(), ia.GetObjectId()}));
  EXPECT_EQ(scene->GetScriptGuid(), other);
  EXPECT_EQ(scene->GetEntityReferences(), (std::vector<COM_INSTANCE>{a, b}));
  // Members are not the scene's entities.
  EXPECT_EQ(scene->GetEntityListSize(), 0);
}

TEST_F(SceneTest, AChunkWithAWrongCountOrCutShortIsRefusedWhole) {
  const COM_INSTANCE sceneReference = NewScene();
  SCENE* scene = SCENE::From(sceneReference);
  GUID kept;
  // Kept and offered differ in each word, so a GUID taken from a refused chunk could not pass
  // unnoticed.
  kept.Set(1, 1, 1, 1);
  GUID offered;
  offered.Set(2, 2, 2, 2);
  const COM_ID id = IdOf(NewEntity());
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> bytes;
  };
  // Each chunk breaks one rule. A count of 2 with a single pair runs past the end; 0x7FFFFFFF
  // pairs of two 4-byte words come to about 17,000 million bytes, beyond what 32 bits hold, so the
  // size check must not wrap; 15 bytes are one short of a GUID; and version 4 comes with data that
  // would be valid for version 3.
  const CASE cases[] = {
      {"negative count", 3, SceneChunkBytes(&offered, {-1, id.GetClassId(), id.GetObjectId()})},
      {"count past the end", 3, SceneChunkBytes(&offered, {2, id.GetClassId(), id.GetObjectId()})},
      {"huge count", 3, SceneChunkBytes(&offered, {0x7FFFFFFF})},
      {"no count", 3, SceneChunkBytes(&offered, {})},
      {"short GUID", 2, std::vector<uint8_t>(15, 0xAB)},
      {"unknown version", 4, SceneChunkBytes(&offered, {0})},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for every case, so that the expected single warning is that of this chunk.
    VM_LOG_CAPTURE log;
    // Put back on each pass, so that one case cannot affect the result of the next.
    scene->SetScriptGuid(kept);
    ReadSceneChunk(*scene, c.version, c.bytes);
    // The GUID comes before the count in the data. Finding the old one still in place shows that
    // the scene changes nothing until the whole chunk has been accepted.
    EXPECT_EQ(scene->GetScriptGuid(), kept);
    EXPECT_TRUE(scene->GetEntityReferences().empty());
    EXPECT_EQ(log.Warnings(), 1);
    EXPECT_EQ(log.Failures(), 0);
  }
}

// ---------------------------------------------------------------- script methods

TEST_F(SceneTest, MethodsTwentyFourToTwentyNineAddAndRemoveAsTwentyAndTwentyOne) {
  SCENE* scene = CurrentScene(*NewArea());
  COM_INSTANCE self(scene->GetHandle());
  KCOM::CLASS_DESCRIPTOR* descriptor = SCENE::GetClassDescriptor();
  // Tries all sixteen pairs, so any of the adding methods can be undone by any of the removing
  // ones.
  for (int32_t add : {20, 24, 25, 26}) {
    for (int32_t remove : {21, 27, 28, 29}) {
      SCOPED_TRACE(std::to_string(add) + " then " + std::to_string(remove));
      // A new entity on each pass keeps the "enter" and "leave" counts at exactly one per pair.
      const COM_INSTANCE entity = NewEntity();
      // Script methods get their arguments as 32-bit words, so the entity is passed as the word of
      // its reference, by address.
      uint32_t word = entity.GetWord();
      descriptor->CallMethod(add, &self, nullptr, &word);
      EXPECT_TRUE(scene->ContainsEntity(entity));
      EXPECT_TRUE(Entity(entity)->IsInWorld());
      EXPECT_EQ(SceneNoteCount(entity, "enter"), 1);
      descriptor->CallMethod(remove, &self, nullptr, &word);
      EXPECT_FALSE(scene->ContainsEntity(entity));
      EXPECT_EQ(SceneNoteCount(entity, "leave"), 1);
    }
  }
  // A word that names no script entity counts as null, warned.
  VM_LOG_CAPTURE log;
  // The scene's own word serves as the wrong argument: it names a live object, but not a script
  // entity.
  uint32_t word = self.GetWord();
  descriptor->CallMethod(20, &self, nullptr, &word);
  EXPECT_EQ(scene->GetEntityListSize(), 0);
  EXPECT_EQ(log.Warnings(), 1);
  // Method 22 loads every listed entity's resources at once.
  const COM_INSTANCE entity = NewEntity();
  scene->AddEntity(entity, true, false);
  int32_t context = 3;
  descriptor->CallMethod(22, &self, nullptr, &context);
  EXPECT_EQ(SceneNoteCount(entity, "load now"), 1);
}

// ---------------------------------------------------------------- stored image and script

int32_t SceneRecordRequest(void*, void* result, void* arguments) {
  // Answers the service's request in place of a script machine. It notes the group asked for,
  // reports success in a single byte when the caller gives a place for a result, and returns 0.
  SceneEntityLog().push_back(std::string("group ") + static_cast<VYN_STRING*>(arguments)->GetBuffer());
  if (result != nullptr) *static_cast<uint8_t*>(result) = 1;
  return 0;
}

// Fixture for a scene stored in a databank and read back. The recording callback replaces the real
// request, so the log shows which script group a loaded scene asks for.
class SceneImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitSceneTestClasses();
    SceneEntityLog().clear();
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, &SceneRecordRequest, nullptr, nullptr);
  }
  void TearDown() override {
    // The callback is removed before anything is unloaded, so the clean-up cannot reach it.
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The objects are unloaded first and their handles dropped afterwards, all before the base
    // fixture takes its database away.
    UnloadEverything();
    DropHandles(SCENE::GetClassDescriptor());
    DropHandles(SCENE_TEST_ENTITY::Descriptor());
    DATABANK_TEST::TearDown();
  }
  COM_INSTANCE Object(int32_t objectId) {
    // The record has no content. A member reference needs an id that the database knows and a
    // handle, not a loaded entity.
    m_database->AddObject(SCENE_TEST_ENTITY::CLASS_ID, objectId, {});
    return COM_INSTANCE(m_database->CreateObjectHandle(SCENE_TEST_ENTITY::CLASS_ID, objectId, EmptyVynString(),
                                                       SCENE_TEST_ENTITY::Descriptor()));
  }
};

TEST_F(SceneImageTest, TheStoredImageRoundTripsAndAsksForTheGuidsGroup) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCENE::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCENE::IMAGE_SIZE);
  // The literal pins the size of the stored format: changing the constant and the layout together
  // would still pass the check above, but not this one.
  EXPECT_EQ(SCENE::IMAGE_SIZE, 120u);

  constexpr int32_t kSceneId = 81;
  const COM_INSTANCE member = Object(83);
  GUID guid;
  guid.Set(0xCAFE0001, 0x00020003, 0x04050607, 0x08090A0B);
  DATABANK_WRITER writer;
  {
    // The source scene lives in its own scope and is gone before the bank is read, so the values
    // checked later can come from nowhere but the stored image.
    SCENE scene(SCENE::GetClassDescriptor(), nullptr);
    scene.SetScriptGuid(guid);
    scene.SetAreaId(COM_ID(AREA::CLASS_ID, 5));
    scene.AddEntityReference(member);
    // The thread id and the activated flag are set to values a fresh scene does not have. The
    // image does carry the 12, so the checks after the load show that reading it ignores them.
    scene.SetScriptThreadId(12);
    scene.SetFlags(SCENE::FLAG_ACTIVATED);
    const int32_t object = writer.AddObject(SCENE::CLASS_ID, kSceneId, &scene);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), SCENE::IMAGE_SIZE);
    int32_t word = 0;
    // Copied with memcpy because the image is a plain byte array, from which an int may not be
    // read through a cast pointer. The first word of a stored id is its class id.
    std::memcpy(&word, &image[SCENE::AREA_ID_OFFSET], 4);
    EXPECT_EQ(word, AREA::CLASS_ID);
    std::memcpy(&word, &image[SCENE::GUID_OFFSET], 4);
    EXPECT_EQ(static_cast<uint32_t>(word), 0xCAFE0001u);
    std::memcpy(&word, &image[SCENE::THREAD_ID_OFFSET], 4);
    EXPECT_EQ(word, 12);
    // Thread 12 was never started, so the scene must not still claim it when it is destroyed at
    // the end of the scope.
    scene.SetScriptThreadId(-1);
  }
  // The database has a record of its own for the scene's id, without the scene's values. What is
  // checked below has to come from the bank.
  m_database->AddObject(SCENE::CLASS_ID, kSceneId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kSceneId, SCENE::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* scene = dynamic_cast<SCENE*>(handle->GetInstance());
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetScriptGuid(), guid);
  EXPECT_EQ(scene->GetAreaId(), COM_ID(AREA::CLASS_ID, 5));
  EXPECT_EQ(scene->GetEntityReferences(), std::vector<COM_INSTANCE>{member});
  // The run's own state is not taken back.
  EXPECT_EQ(scene->GetScriptThreadId(), -1);
  EXPECT_FALSE(scene->IsActivated());
  // Comparing the whole log shows that the load made exactly one request, naming the group by the
  // GUID's text.
  EXPECT_EQ(SceneEntityLog(), std::vector<std::string>{"group " + std::string(guid.ToString().GetBuffer())});
}

// The databank tests' handle clean-up, for a fixture of the script machine.
struct SCENE_HANDLES : DATABANK_TEST {
  using DATABANK_TEST::DropHandles;
};

// A databank scene whose GUID names a script class: the class's method 0
// stores 7 in the boot class's word 0, then sleeps.
class SceneScript : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitSceneTestClasses();
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    // The connection state is global to the process, so it is remembered here and restored in
    // TearDown.
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    m_database = std::make_unique<FAKE_DATABASE>();
    SINT::InstallScriptEntityHooks();
    SINT::InstallSceneHooks();
  }
  void TearDown() override {
    // The test's own references are released first, so that they do not hold scenes and areas
    // through the unloading below.
    m_scenes.clear();
    m_areas.clear();
    // Switched off again here in case a test ended while it was recording; the recorder is then
    // released so that its events do not reach the next test.
    LOADINGS_RECORDER::SetRecording(false);
    LOADINGS_RECORDER::Release();
    // The loaded banks are collected before the first is unloaded, since unloading may change the
    // list that the index runs over. The references are dropped again before the handles are
    // removed.
    std::vector<COM_INSTANCE> banks;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      banks.emplace_back(KCOM::DATA_BANK::GetLoadedHandle(i));
    for (COM_INSTANCE& bank : banks) bank.GetHandle()->Unload();
    banks.clear();
    KCOM::DATA_BANK::ClearCurrent();
    // The casts give the braced list a single element type. DropHandles is a member of the
    // databank fixture, from which this one does not derive, so it is reached through
    // SCENE_HANDLES.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(SCENE::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK_IDX::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::DATA_BANK_RAW::GetClassDescriptor())})
      SCENE_HANDLES::DropHandles(descriptor);
    SINT::UninstallSceneHooks();
    SINT::UninstallScriptEntityHooks();
    // The fake database outlives the handles, and goes before the connection state is put back.
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }

  // Builds a scene that counts as a databank object: it is written to bank 4, the bank is loaded,
  // and the scene's handle is then looked up. A scene made directly from the descriptor would not
  // start its script.
  COM_INSTANCE StoredScene(int32_t objectId, const GUID& guid) {
    DATABANK_WRITER writer;
    {
      SCENE scene(SCENE::GetClassDescriptor(), nullptr);
      scene.SetScriptGuid(guid);
      EXPECT_GE(writer.AddObject(SCENE::CLASS_ID, objectId, &scene), 0);
    }
    m_database->AddObject(SCENE::CLASS_ID, objectId, std::vector<uint8_t>(16, 0));
    writer.StoreIn(*m_database, 4);
    // The number must match the one given to StoreIn. Asking the bank for its communicator is what
    // loads it, so this precedes the search for the scene.
    const COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 4));
    EXPECT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    COM_INSTANCE scene(COM_SERVICE::FindHandle(SCENE::CLASS_ID, objectId));
    m_scenes.push_back(scene);
    return scene;
  }
  AREA* NewArea(COM_INSTANCE& out) {
    EXPECT_TRUE(out.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING("")));
    m_areas.push_back(out);
    return AREA::From(out);
  }

  std::unique_ptr<FAKE_DATABASE> m_database;
  std::vector<COM_INSTANCE> m_scenes;
  std::vector<COM_INSTANCE> m_areas;
  bool m_wasConnected = false;
};

TEST_F(SceneScript, ADatabankSceneRunsTheMethodNamedByItsGuidWhileItIsCurrent) {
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
class 1 SceneScript
  method 0 entry
    59.38 i32 7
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
  // The assembler's default GUID for class 1 is the link between the scene and the script class in
  // the text above. Moving that class to another number would break it.
  ASSERT_TRUE(guid.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str()));
  const COM_INSTANCE reference = StoredScene(91, guid);
  SCENE* scene = SCENE::From(reference);
  ASSERT_NE(scene, nullptr);
  // A precondition of the whole test: the last case shows that a scene that is not from a databank
  // starts nothing, even with the right GUID.
  ASSERT_TRUE(reference.GetHandle()->IsDatabankObject());
  ASSERT_EQ(scene->GetScriptGuid(), guid);

  COM_INSTANCE areaReference;
  AREA* area = NewArea(areaReference);
  area->AddScene(reference);
  area->SetCurrentScene(reference, false);
  const int32_t thread = scene->GetScriptThreadId();
  ASSERT_GE(thread, 0);
  // No scheduler pass lies between the switch and this check, so the 7 shows that the new thread
  // ran up to its sleep inside SetCurrentScene.
  EXPECT_EQ(Static(0, 0), 7);
  EXPECT_TRUE(VM::SCHEDULER::IsThreadSleeping(thread));
  // A second start while it runs starts nothing.
  scene->StartScriptThread();
  // Choosing the scene that is already current must neither kill its thread nor start another.
  area->SetCurrentScene(reference, false);
  EXPECT_EQ(scene->GetScriptThreadId(), thread);

  // Dropped as the current scene: the thread is killed, the end of its use
  // recorded.
  const COM_INSTANCE other = [&] {
    COM_INSTANCE made;
    EXPECT_TRUE(made.CreateNewFromDescriptor(SCENE::GetClassDescriptor(), VYN_STRING("")));
    m_scenes.push_back(made);
    return made;
  }();
  area->AddScene(other);
  // Recording covers the switch alone, so the last event belongs to the change of scenes.
  LOADINGS_RECORDER::SetRecording(true);
  area->SetCurrentScene(other, false);
  LOADINGS_RECORDER::SetRecording(false);
  EXPECT_EQ(scene->GetScriptThreadId(), -1);
  // The scheduler has not been updated since the kill, so the thread can still be found by its id,
  // marked DEAD.
  ASSERT_NE(VM::SCHEDULER::FindThread(thread), nullptr);
  EXPECT_EQ(VM::SCHEDULER::FindThread(thread)->GetState(), VM::INTERPRETER::DEAD);
  ASSERT_FALSE(LOADINGS_RECORDER::Instance()->GetEvents().empty());
  const LOADING_EVENT& last = LOADINGS_RECORDER::Instance()->GetEvents().back();
  EXPECT_EQ(last._nType, LOADINGS_RECORDER::STOP_USE);
  EXPECT_EQ(last._Id, reference.GetHandle()->GetComId());
  VM::SCHEDULER::Update();

  // A run-time scene with the same GUID starts nothing.
  SCENE::From(other)->SetScriptGuid(guid);
  area->SetCurrentScene(other, false);
  SCENE::From(other)->StartScriptThread();
  EXPECT_EQ(SCENE::From(other)->GetScriptThreadId(), -1);
}

// Class 1 derives from the scene and gives hooks 23, 30 and 31 bodies that
// store their numbers in its static words 0, 1 and 2; class 0 makes one.
TEST_F(SceneScript, TheStartSaveAndRestoreHooksRunThroughTheScenesScriptClass) {
  Boot(R"(
boot 0
class 0 Boot
  statics 16
  method 0 entry
    59.47 i16 0
    60.3 i32 1 i32 0
    4.7
class 1 SceneHooks
  statics 16
  engine 4011
  event 23 23
  event 30 30
  event 31 31
  method 23
    59.38 i32 23
    59.47 i16 1
    59.46
    4.7
  method 30
    59.38 i32 30
    59.47 i16 1
    59.9 i32 4
    59.46
    4.7
  method 31
    59.38 i32 31
    59.47 i16 1
    59.9 i32 8
    59.46
    4.7
)");
  VM::SCHEDULER::SetRunFlag(true);
  // One pass runs the boot method, which creates the scene and leaves its reference in the boot
  // class's word 0.
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  const uint32_t word = static_cast<uint32_t>(Static(0, 0));
  ASSERT_NE(word, 0u);
  COM_INSTANCE reference;
  // The word is a machine reference, so it is turned into a native address before it is used as a
  // handle.
  reference.SetHandle(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(word)));
  SCENE* scene = SCENE::From(reference);
  ASSERT_NE(scene, nullptr);
  scene->FireStartEvent();
  EXPECT_EQ(Static(1, 0), 23);
  // Still 0 after the start event: each hook writes a word of its own, so the one for saving
  // cannot have run yet.
  EXPECT_EQ(Static(1, 1), 0);
  scene->SaveState(VYN_STRING("4011_1"), -1);
  EXPECT_EQ(Static(1, 1), 30);
  scene->LoadState(VYN_STRING("4011_1"), -1);
  EXPECT_EQ(Static(1, 2), 31);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  // The threads end first, then the test's reference is cleared, and last the script's own
  // reference in the static word is given up by putting 0 in its place.
  VM::SCHEDULER::KillAllThreads();
  reference.Clear();
  VM::BindReference(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData, word, 0);
}

// Class 1's exit method makes the scene of the boot class's word 1 current in
// the area of word 0 (the area's method, as a script calls it). It runs when
// the area drops the stored scene for another: the scene it made current
// stays current, attached, and the one the area was asked for is not.
TEST_F(SceneScript, ASceneTheExitMethodMakesCurrentStaysCurrent) {
  // The class id and method number come from the engine's constants, so the script follows them if
  // they change. The line break at the end matters, because the text after it starts with the next
  // instruction.
  const std::string setCurrent = std::to_string(AREA::CLASS_ID) + " i32 " +
                                 std::to_string(AREA::METHOD_SET_CURRENT_SCENE) + " i32 8\n";
  Boot(R"(
boot 0
class 0 Boot
  statics 8
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
class 1 SceneScript
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
  method 1 exit
    59.47 i16 0
    59.11
    59.47 i16 0
    59.9 i32 4
    59.10
    59.38 i32 0
    60.0 i32 )" + setCurrent + R"(    4.7
)");
  ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
  VM::SCHEDULER::SetRunFlag(true);
  GUID guid;
  ASSERT_TRUE(guid.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str()));
  const COM_INSTANCE stored = StoredScene(92, guid);
  COM_INSTANCE areaReference;
  AREA* area = NewArea(areaReference);
  COM_INSTANCE asked, chosen;
  for (COM_INSTANCE* scene : {&asked, &chosen}) {
    ASSERT_TRUE(scene->CreateNewFromDescriptor(SCENE::GetClassDescriptor(), VYN_STRING("")));
    m_scenes.push_back(*scene);
  }
  // All three are listed in the area beforehand, so the exit method can make its choice while the
  // area is still busy with the test's own request.
  for (const COM_INSTANCE& scene : {stored, asked, chosen}) area->AddScene(scene);
  // These are the boot class's static words, which exist once Boot has loaded the classes. Word 0
  // gets the area and word 1, four bytes on, the chosen scene, where the exit method looks for
  // them.
  uint8_t* statics = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  const COM_INSTANCE* words[] = {&areaReference, &chosen};
  for (int32_t w = 0; w < 2; ++w)
    VM::BindReference(statics + 4 * w, 0, P32<COM_HANDLE>(words[w]->GetHandle()).Raw());

  area->SetCurrentScene(stored, false);
  // The stored scene needs a running thread, since the exit method is run when that scene is
  // dropped.
  ASSERT_GE(SCENE::From(stored)->GetScriptThreadId(), 0);
  // Two calls are nested here: dropping the stored scene runs the exit method, which calls
  // SetCurrentScene for the chosen one before this call has finished. The outer call must then
  // notice the change and leave it alone.
  area->SetCurrentScene(asked, false);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(SCENE::From(stored)->GetScriptThreadId(), -1);
  ASSERT_NE(area->GetCurrentScene(), nullptr);
  EXPECT_TRUE(*area->GetCurrentScene() == chosen) << "the exit method's choice was overridden";
  EXPECT_EQ(SCENE::From(chosen)->GetAreaId(), areaReference.GetHandle()->GetComId());
  // A null area id shows that the scene asked for was not attached at all, rather than attached
  // and then replaced.
  EXPECT_EQ(SCENE::From(asked)->GetAreaId(), COM_ID());

  VM::SCHEDULER::KillAllThreads();
  // BindReference takes the place, the word it holds and the word to put there. The references
  // bound above are given up this way before TearDown releases the area and the scenes.
  for (int32_t w = 0; w < 2; ++w)
    VM::BindReference(statics + 4 * w, static_cast<uint32_t>(Static(0, w)), 0);
}

}  // namespace
}  // namespace VYN::TEST

// Worlds: entities and zones entering and leaving, zone triggering by
// channel with retrigger, the zone-event queue dispatched after all worlds,
// the current area pair, the debug grid, the player with its camera systems
// and gameplays, script methods by number, and the save record through the
// real save-game manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldRecord.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/TestClass.h"
#include "TestKit/Sources/WorldFakes.h"

namespace VYN::TEST {
namespace {

using SINT::WORLD;
using E = TEST_SCRIPT_ENTITY;
constexpr float kPi = 3.14159265f;

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    ASSERT_TRUE(WORLD::GetWorlds().empty());
    m_fakes = std::make_unique<INSTALLED_WORLD_FAKES>();
  }
  void TearDown() override {
    WORLD::ClearZoneEvents();
    m_worlds.clear();
    m_objects.clear();
    m_fakes.reset();
    EXPECT_TRUE(WORLD::GetWorlds().empty());
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_worlds.push_back(world);
    return WORLD::From(world);
  }
  // An entity with a node at x, facing (heading 0) or not (pi).
  COM_INSTANCE Entity(float x, bool facing, uint32_t flags = WORLD::ENTITY_TRIGGERS_ZONES) {
    COM_INSTANCE e = E::Create();
    E::Of(e)->flags = flags;
    E::Of(e)->MakeNode(x, facing ? 0.0f : kPi);
    m_objects.push_back(e);
    return e;
  }
  COM_INSTANCE Zone(float minX, float maxX, bool active = true) {
    COM_INSTANCE z = E::Create();
    E* zone = E::Of(z);
    zone->zone = true;
    zone->active = active;
    zone->minX = minX;
    zone->maxX = maxX;
    m_objects.push_back(z);
    return z;
  }
  static std::string Id(const COM_INSTANCE& object) { return std::to_string(object.GetHandle()->GetObjectId()); }
  // The events other than the zone tests, then cleared.
  static std::vector<std::string> Take(bool withTests = false) {
    std::vector<std::string> events;
    for (const std::string& event : WorldEvents())
      if (withTests || event.rfind("Test ", 0) != 0) events.push_back(event);
    WorldEvents().clear();
    return events;
  }
  static std::vector<std::string> Handlers(const COM_INSTANCE& zone, const COM_INSTANCE& entity, int32_t code,
                                           std::vector<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) out.push_back(std::string(name) + " " + Id(zone) + " by " + Id(entity) + " " +
                                                 std::to_string(code));
    return out;
  }

  std::unique_ptr<INSTALLED_WORLD_FAKES> m_fakes;
  std::vector<COM_INSTANCE> m_worlds;
  std::vector<COM_INSTANCE> m_objects;
};

// Adding runs the entity's steps in order; a second add does nothing; a
// zone learns its world and, when active, joins the zone list; adding to a
// second world takes it out of the first.
TEST_F(WorldTest, EntitiesEnterAndLeaveInOrder) {
  WORLD* a = NewWorld();
  WORLD* b = NewWorld();
  const COM_INSTANCE e = Entity(0.0f, true);
  a->AddEntity(e);
  a->AddEntity(e);
  const std::string id = Id(e);
  EXPECT_EQ(Take(), (std::vector<std::string>{"AttachToParent " + id + " 0 1", "ActivateNode " + id,
                                              "OnEnterWorld " + id, "OnAddedToWorld " + id}));
  EXPECT_EQ(a->GetEntities().size(), 1u);
  EXPECT_EQ(E::Of(e)->worldId, a->GetHandle()->GetComId());
  EXPECT_EQ(a->GetTriggeringEntityCount(), 1);

  b->AddEntity(e);
  const std::vector<std::string> moved = Take();
  ASSERT_GE(moved.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(moved.begin(), moved.begin() + 4),
            (std::vector<std::string>{"OnRemovedFromWorld " + id, "PauseAnimation " + id, "DeactivateNode " + id,
                                      "OnLeaveWorld " + id}));
  EXPECT_TRUE(a->GetEntities().empty());
  EXPECT_EQ(a->GetTriggeringEntityCount(), 0);
  EXPECT_EQ(b->GetTriggeringEntityCount(), 1);
  EXPECT_EQ(E::Of(e)->worldId, b->GetHandle()->GetComId());

  const COM_INSTANCE z = Zone(0.0f, 10.0f);
  const COM_INSTANCE off = Zone(0.0f, 10.0f, false);
  b->AddEntity(z);
  b->AddEntity(off);
  EXPECT_EQ(E::Of(z)->world, b);
  EXPECT_EQ(E::Of(off)->world, b);
  EXPECT_EQ(b->GetZoneCount(), 1);
  b->RemoveEntity(z);
  EXPECT_EQ(E::Of(z)->world, nullptr);
  EXPECT_EQ(b->GetZoneCount(), 0);
  // Removing what the world does not hold does nothing.
  Take();
  b->RemoveEntity(z);
  EXPECT_TRUE(Take().empty());
}

// An entity of an area but of no world stays in the vector, inactive.
TEST_F(WorldTest, AnAreasEntityIsLeftToItsArea) {
  WORLD* world = NewWorld();
  const COM_INSTANCE e = Entity(0.0f, true);
  E::Of(e)->areaId = COM_ID(4000, 3);
  world->AddEntity(e);
  EXPECT_EQ(world->GetEntities().size(), 1u);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(E::Of(e)->worldId, COM_ID());
  EXPECT_EQ(world->GetTriggeringEntityCount(), 0);
}

// Entering while facing gives one event 3 (occupied, then enter), dispatched
// after every world was tested; standing still gives nothing; a retrigger
// gives 3 facing and 4 not facing at the next dispatch.
TEST_F(WorldTest, ZoneEventsAreDispatchedAfterAllWorlds) {
  WORLD* a = NewWorld();
  WORLD* b = NewWorld();
  const COM_INSTANCE zone = Zone(0.0f, 10.0f), otherZone = Zone(100.0f, 110.0f);
  const COM_INSTANCE walker = Entity(-5.0f, true), other = Entity(0.0f, true);
  a->AddEntity(zone);
  a->AddEntity(walker);
  b->AddEntity(otherZone);
  b->AddEntity(other);
  WORLD::UpdateWorlds();
  Take();

  E::Of(walker)->Place(5.0f, 0.0f);
  WORLD::UpdateWorlds();
  std::vector<std::string> expected = {"Test " + Id(zone) + " with " + Id(walker),
                                       "Test " + Id(otherZone) + " with " + Id(other)};
  for (const std::string& h : Handlers(zone, walker, 3, {"OnZoneOccupied", "OnEntityEnter"})) expected.push_back(h);
  EXPECT_EQ(Take(true), expected);
  EXPECT_EQ(WORLD::GetZoneEventCount(), 0);

  WORLD::UpdateWorlds();
  EXPECT_TRUE(Take().empty()) << "standing still";

  a->RetriggerZones(walker);
  EXPECT_EQ(WORLD::GetZoneEventCount(), 1);
  EXPECT_TRUE(Take().empty()) << "queued, not dispatched";
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, walker, 3, {"OnZoneOccupied", "OnEntityEnter"}));

  // Turning away inside: 6; a retrigger then gives 4.
  E::Of(walker)->Place(5.0f, kPi);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, walker, 6, {"OnEntityExit"}));
  a->RetriggerZones(walker);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, walker, 4, {"OnZoneOccupied"}));

  // Leaving while not facing: 8; forgotten zones treat the entity as outside.
  E::Of(walker)->Place(50.0f, kPi);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, walker, 8, {"OnZoneEmptied"}));
  E::Of(walker)->Place(5.0f, 0.0f);
  WORLD::UpdateWorlds();
  Take();
  a->ForgetEntityInZones(walker);
  WORLD::UpdateWorlds();
  const std::vector<std::string> again = Take();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()),
            Handlers(zone, walker, 3, {"OnZoneOccupied", "OnEntityEnter"}));

  // A retrigger of an entity that is not registered changes nothing.
  a->RetriggerZones(other);
  EXPECT_EQ(WORLD::GetZoneEventCount(), 0);
}

TEST_F(WorldTest, OtherChannelsNeverTrigger) {
  WORLD* world = NewWorld();
  const COM_INSTANCE zone = Zone(0.0f, 10.0f);
  const COM_INSTANCE e = Entity(-5.0f, true);
  E::Of(e)->channel = 2;
  world->AddEntity(zone);
  world->AddEntity(e);
  Take();
  E::Of(e)->Place(5.0f, 0.0f);
  WORLD::UpdateWorlds();
  world->RetriggerZones(e);
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Take(true).empty());
}

// A handler that queues an event, or starts a dispatch, during the dispatch:
// the event is dropped with the queue and the nested dispatch does nothing.
TEST_F(WorldTest, EventsQueuedDuringDispatchAreDropped) {
  WORLD* world = NewWorld();
  const COM_INSTANCE zone = Zone(0.0f, 10.0f);
  const COM_INSTANCE e = Entity(-5.0f, true);
  world->AddEntity(zone);
  world->AddEntity(e);
  WORLD::UpdateWorlds();
  Take();
  m_fakes->entities.onEnter = [](const SINT::ZONE_EVENT& event) {
    WORLD::QueueZoneEvent(event.entity, event.zone, 8);
    WORLD::DispatchZoneEvents();
  };
  E::Of(e)->Place(5.0f, 0.0f);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, e, 3, {"OnZoneOccupied", "OnEntityEnter"}));
  EXPECT_EQ(WORLD::GetZoneEventCount(), 0);
  m_fakes->entities.onEnter = nullptr;
  // With no world the queue is still dispatched.
  WORLD::QueueZoneEvent(e, zone, 5);
  m_worlds.clear();
  Take();
  WORLD::UpdateWorlds();
  EXPECT_EQ(Take(), Handlers(zone, e, 5, {"OnEntityEnter"}));
  EXPECT_EQ(WORLD::GetCurrentAreaId(0), 0);
}

// The current area pair: the first and second areas of the worlds in
// order; the last non-negative id wins, a negative one stays only while
// nothing else was stored.
TEST_F(WorldTest, CurrentAreaIds) {
  struct CASE {
    std::vector<std::vector<int32_t>> worlds;
    int32_t first, second;
  };
  const CASE cases[] = {
      {{{12}, {7}}, 7, 0},
      {{{12, 3}, {7, -4}}, 7, 3},
      {{{-3}}, -3, 0},
      {{{-3}, {5}}, 5, 0},
      {{{5}, {-3}}, 5, 0},
      {{{-2, -6}, {-9, -1}}, -2, -6},
      {{}, 0, 0},
  };
  int32_t next = 0;
  for (const CASE& c : cases) {
    for (const std::vector<int32_t>& ids : c.worlds) {
      WORLD* world = NewWorld();
      for (int32_t id : ids) {
        const COM_INSTANCE area = TEST_AREA::CreateWithId(id);
        TEST_AREA::Of(area)->catalog = ++next;
        world->AddArea(area, true, true);
      }
    }
    WORLD::UpdateWorlds();
    EXPECT_EQ(WORLD::GetCurrentAreaId(0), c.first);
    EXPECT_EQ(WORLD::GetCurrentAreaId(1), c.second);
    for (const COM_INSTANCE& w : m_worlds) WORLD::From(w)->Clear();
    m_worlds.clear();
  }
}

TEST_F(WorldTest, AreasOnceEachAndRemovedInOrder) {
  WORLD* world = NewWorld();
  const COM_INSTANCE a = TEST_AREA::CreateWithId(21), b = TEST_AREA::CreateWithId(22),
                     sameCatalog = TEST_AREA::CreateWithId(23), c = TEST_AREA::CreateWithId(24);
  TEST_AREA::Of(a)->catalog = 5;
  TEST_AREA::Of(sameCatalog)->catalog = 5;
  world->AddArea(a, true, false);
  world->AddArea(a, true, true);
  world->AddArea(sameCatalog, true, true);
  world->AttachArea(b, true);
  world->AttachArea(c, false);
  EXPECT_EQ(world->GetAreas().size(), 3u);
  EXPECT_EQ(Take(), (std::vector<std::string>{"AddToWorldAndActivate 21 1 0", "SetWorld 22 1", "SetWorld 24 0"}));
  world->RemoveArea(sameCatalog);
  world->RemoveArea(b);
  world->Clear();
  EXPECT_EQ(Take(), (std::vector<std::string>{"RemoveFromWorld 22 0", "RemoveFromWorld 21 1", "RemoveFromWorld 24 1"}));
  EXPECT_TRUE(world->GetAreas().empty());
}

// A grid of 1000 and 10 divisions: the two axes, interior lines every 100
// and the four borders, drawn under the root node while shown.
TEST_F(WorldTest, DebugGrid) {
  const std::vector<SINT::GRID_LINE> lines = WORLD::ComputeGridLines(1000.0f, 10);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].x0, 0.0f);
  EXPECT_EQ(lines[0].z0, -500.0f);
  EXPECT_EQ(lines[1].x0, -500.0f);
  for (int32_t i = 0; i < 9; ++i) {
    const float p = -400.0f + 100.0f * static_cast<float>(i);
    EXPECT_FLOAT_EQ(lines[2 + 2 * i].x0, p);
    EXPECT_FLOAT_EQ(lines[3 + 2 * i].z0, p);
  }
  EXPECT_EQ(lines[20].x0, 500.0f);
  EXPECT_EQ(lines[23].z1, -500.0f);
  // Divisions a script gets wrong draw the axes and the border only.
  EXPECT_EQ(WORLD::ComputeGridLines(1000.0f, 0).size(), 6u);
  EXPECT_EQ(WORLD::ComputeGridLines(1000.0f, -3).size(), 6u);
  EXPECT_EQ(WORLD::ComputeGridLines(1000.0f, 2000000000).size(), 6u + 2u * 10000u);

  WORLD* world = NewWorld();
  EXPECT_EQ(world->GetGridSize(), 1000.0f);
  EXPECT_EQ(world->GetGridDivisions(), 10);
  COM_INSTANCE self(static_cast<KCOM::COMMUNICATOR*>(world));
  self.CallMethod(WORLD::METHOD_SHOW_GRID, nullptr, nullptr);
  const COM_INSTANCE set = world->GetGridPrimitiveSet();
  ASSERT_NE(E::Of(set), nullptr);
  EXPECT_EQ(E::Of(set)->lines.size(), 24u);
  EXPECT_EQ(m_fakes->entities.lastLineColour, 0xFFFFFFFFu);
  M3D::NODE* node = M3D::NODE::From(E::Of(set)->node);
  EXPECT_EQ(node->GetFatherReference(), world->GetRootNode());
  int32_t divisions = 4;
  self.CallMethod(WORLD::METHOD_SET_GRID_DIVISIONS, &divisions, nullptr);
  EXPECT_EQ(E::Of(set)->lines.size(), 6u + 6u);
  self.CallMethod(WORLD::METHOD_HIDE_GRID, nullptr, nullptr);
  EXPECT_TRUE(node->GetFatherReference().IsNull());
  EXPECT_FALSE(world->IsGridShown());
}

// SetPlayer needs flag 0x10000; the camera systems following the old
// player (with a loaded camera) and the gameplays controlling it move to the
// new one; ClearPlayer lets go of it.
TEST_F(WorldTest, PlayerWithCamerasAndGameplays) {
  WORLD* world = NewWorld();
  const COM_INSTANCE first = Entity(0.0f, true, WORLD::ENTITY_MAY_BE_PLAYER);
  const COM_INSTANCE second = Entity(0.0f, true, WORLD::ENTITY_MAY_BE_PLAYER);
  const COM_INSTANCE plain = Entity(0.0f, true, 0);
  const COM_INSTANCE camera = Entity(0.0f, true, 0);
  RECORDING_WORLD_PLAYER_LINK& f = m_fakes->followers;
  ASSERT_TRUE(world->SetPlayer(first));
  f.cameraSystems = {{first, camera, 0}, {first, COM_INSTANCE(), 0}, {plain, camera, 0}};
  f.gameplays = {{first, 0, 0}, {plain, 0, 0}};

  COM_INSTANCE self(static_cast<KCOM::COMMUNICATOR*>(world));
  uint32_t word = plain.GetWord();
  uint8_t accepted = 7;
  self.CallMethod(WORLD::METHOD_SET_PLAYER, &word, &accepted);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(world->GetPlayer(), first);
  EXPECT_EQ(f.cameraSystems[0].target, first);

  EXPECT_TRUE(world->SetPlayer(second));
  EXPECT_EQ(f.cameraSystems[0].target, second);
  EXPECT_EQ(f.cameraSystems[0].resets, 1);
  EXPECT_EQ(f.cameraSystems[1].target, first) << "its camera is not loaded";
  EXPECT_EQ(f.cameraSystems[2].target, plain);
  EXPECT_EQ(f.gameplays[0].controlled, second);
  EXPECT_EQ(f.gameplays[0].resets, 1);
  EXPECT_EQ(f.gameplays[1].controlled, plain);
  COM_INSTANCE read;
  self.CallMethod(WORLD::METHOD_GET_PLAYER, nullptr, &read);
  EXPECT_EQ(read, second);

  self.CallMethod(WORLD::METHOD_CLEAR_PLAYER, nullptr, nullptr);
  EXPECT_TRUE(world->GetPlayer().IsNull());
  EXPECT_TRUE(f.cameraSystems[0].target.IsNull());
  EXPECT_TRUE(f.gameplays[0].controlled.IsNull());
  EXPECT_EQ(f.gameplays[0].releases, 1);
  EXPECT_EQ(f.cameraSystems[2].target, plain);
}

// Method 22 answers the root node, which carries the world's scene graph;
// fog and ambient go there; method 21 centres an entity on the world's.
TEST_F(WorldTest, RootNodeSceneSettingsAndCentring) {
  WORLD* world = NewWorld();
  COM_INSTANCE self(static_cast<KCOM::COMMUNICATOR*>(world));
  COM_INSTANCE root;
  self.CallMethod(WORLD::METHOD_GET_ROOT_NODE, nullptr, &root);
  ASSERT_EQ(root, world->GetRootNode());
  M3D::NODE* node = M3D::NODE::From(root);
  ASSERT_NE(node, nullptr);
  auto* scene = dynamic_cast<M3D::ZONE*>(node->GetEntity());
  ASSERT_NE(scene, nullptr);
  uint32_t colour = 0x80FF4000u;
  self.CallMethod(WORLD::METHOD_SET_AMBIENT_COLOR, &colour, nullptr);
  EXPECT_FLOAT_EQ(scene->GetDynamicAmbient().a, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(scene->GetDynamicAmbient().r, 1.0f);
  EXPECT_FLOAT_EQ(scene->GetDynamicAmbient().g, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(scene->GetDynamicAmbient().b, 0.0f);
  uint8_t on = 1;
  self.CallMethod(WORLD::METHOD_SET_FOG_ENABLED, &on, nullptr);
  float near = 5.0f, far = 50.0f;
  self.CallMethod(WORLD::METHOD_SET_FOG_NEAR, &near, nullptr);
  self.CallMethod(WORLD::METHOD_SET_FOG_FAR, &far, nullptr);
  self.CallMethod(WORLD::METHOD_SET_FOG_COLOR, &colour, nullptr);
  EXPECT_TRUE(scene->IsFogEnabled());
  EXPECT_EQ(scene->GetFogNear(), 5.0f);
  EXPECT_EQ(scene->GetFogFar(), 50.0f);
  EXPECT_EQ(scene->GetFogColor(), 0x80FF4000u);

  const COM_INSTANCE a = Entity(-20.0f, true, 0), b = Entity(40.0f, true, 0), mover = Entity(0.0f, true, 0);
  uint32_t word = a.GetWord();
  self.CallMethod(WORLD::METHOD_ADD_ENTITY, &word, nullptr);
  word = b.GetWord();
  self.CallMethod(WORLD::METHOD_ADD_ENTITY3, &word, nullptr);
  Take();
  word = mover.GetWord();
  self.CallMethod(WORLD::METHOD_CENTER_ENTITY, &word, nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SetGlobalPosition " + Id(mover) + " 10 0 0"}));
  word = a.GetWord();
  self.CallMethod(WORLD::METHOD_REMOVE_ENTITY4, &word, nullptr);
  EXPECT_EQ(world->GetEntities().size(), 1u);
}

// ---------------------------------------------------------------- save games

class WorldSaveTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(m_manager = m_scratch.Enter("vyn-world-"));
  }
  void TearDown() override {
    m_scratch.Leave();
    WorldTest::TearDown();
  }
  // Writes the current game to its file, then reads it back in a new
  // manager.
  void SaveAndReload() {
    ASSERT_EQ(m_manager->GetStorage().SaveCurrentGame(), SAVE_MONO_FILE::RESULT_OK);
    m_manager->GetStorage().WaitQueue();
    SAVE_GAME_MANAGER::DeleteInstance();
    m_manager = SAVE_GAME_MANAGER::Instance();
    EXPECT_EQ(m_manager->GetSection(VYN_STRING("world"), false), nullptr);
    m_manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
    ASSERT_EQ(m_manager->GetStorage().LoadGame(VYN_STRING("slot")), 1);
    ASSERT_NE(m_manager->GetSection(VYN_STRING("world"), false), nullptr);
  }
  // Stores the bytes under the key of the section "world".
  void StoreRecord(const std::vector<uint8_t>& bytes, int32_t key) {
    KCORE::MEM_STREAM stream(64);
    stream.SetWriteMode(true);
    if (!bytes.empty()) stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    m_manager->GetSection(VYN_STRING("world"), true)->AddData(key, stream);
  }

  SCRATCH_SAVE_GAME m_scratch;
  SAVE_GAME_MANAGER* m_manager = nullptr;
};

TEST_F(WorldSaveTest, RoundTripThroughTheSaveGameManager) {
  WORLD* world = NewWorld();
  const COM_INSTANCE active = TEST_AREA::CreateWithId(12), idle = TEST_AREA::CreateWithId(7);
  TEST_AREA::Of(active)->catalog = 1;
  TEST_AREA::Of(idle)->catalog = 2;
  world->AddArea(active, true, true);
  world->AddArea(idle, true, false);
  TEST_AREA::Of(active)->activated = true;
  const COM_INSTANCE player = E::CreateWithId(5), linked = E::CreateWithId(9), skin = E::CreateWithId(3);
  E::Of(player)->flags = WORLD::ENTITY_MAY_BE_PLAYER;
  E::Of(player)->linkedObject = linked.GetHandle()->GetComId();
  E::Of(player)->skin = skin.GetHandle()->GetComId();
  ASSERT_TRUE(world->SetPlayer(player));
  Take();
  world->SaveState(VYN_STRING("world"), 2);
  EXPECT_EQ(Take(), (std::vector<std::string>{"area.SaveState 9400_12 -1", "area.SaveState 9400_7 -1"}));
  SaveAndReload();

  WORLD* copy = NewWorld();
  E::Of(player)->linkedObject = E::Of(player)->skin = COM_ID();
  TEST_AREA::Of(active)->activated = false;
  copy->LoadState(VYN_STRING("world"), 2);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SetWorld 12 0", "area.LoadState 9400_12 -1", "SetWorld 7 0",
                                              "area.LoadState 9400_7 -1", "Activate 12 0 1",
                                              "SetLinkedObject 5 to 9", "SetSkin 5 to 3", "ActivateNode 5"}));
  EXPECT_EQ(copy->GetAreas().size(), 2u);
  EXPECT_EQ(copy->GetPlayer(), player);
  EXPECT_EQ(E::Of(player)->linkedObject, linked.GetHandle()->GetComId());

  // A missing section or key changes nothing.
  WORLD* empty = NewWorld();
  empty->LoadState(VYN_STRING("nothing"), 2);
  empty->LoadState(VYN_STRING("world"), 99);
  EXPECT_TRUE(empty->GetAreas().empty());
  EXPECT_TRUE(empty->GetPlayer().IsNull());
}

// A record that ends early keeps what it read whole and leaves the rest
// (here the player) as it was; a databank that does not exist is warned and
// the load goes on.
TEST_F(WorldSaveTest, ShortRecordsAndMissingObjects) {
  const COM_INSTANCE area = TEST_AREA::CreateWithId(31);
  const COM_INSTANCE keep = E::CreateWithId(6);
  E::Of(keep)->flags = WORLD::ENTITY_MAY_BE_PLAYER;
  auto record = [](std::vector<int32_t> words, bool withByte) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    if (withByte) bytes.push_back(1);
    return bytes;
  };
  // No databanks, two areas announced, one present.
  StoreRecord(record({0, 2, 9400, 31}, true), 1);
  // A databank that does not exist, then no area and a cut player.
  StoreRecord(record({1, 1, 777, 0, 9458}, false), 2);
  // A count beyond the bytes.
  StoreRecord(record({1000000, 1, 1}, false), 3);
  WORLD* world = NewWorld();
  ASSERT_TRUE(world->SetPlayer(keep));
  for (int32_t key : {1, 2, 3}) world->LoadState(VYN_STRING("world"), key);
  EXPECT_TRUE(world->GetAreas().empty());
  EXPECT_EQ(world->GetPlayer(), keep);
  EXPECT_TRUE(Take().empty());

  SINT::WORLD_RECORD parsed;
  KCORE::MEM_STREAM stream(64);
  stream.SetWriteMode(true);
  const std::vector<uint8_t> bytes = record({0, 1, 9400, 31}, true);
  stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetModeRead();
  stream.Rewind();
  EXPECT_FALSE(parsed.Read(stream));
  EXPECT_TRUE(parsed.hasAreas);
  EXPECT_FALSE(parsed.hasPlayer);
  ASSERT_EQ(parsed.areas.size(), 1u);
  EXPECT_EQ(parsed.areas[0].id, COM_ID(9400, 31));
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

int32_t ShellWorld(void* self, void* result, void*);
int32_t ShellCamera(void* self, void* result, void*);

// A shell whose method 16 answers the world the test gave it, 17 the
// camera: the viewer's link calls them only on a shell.
class TEST_SHELL : public SINT::SHELL {
 public:
  static constexpr int32_t CLASS_ID = 9438;
  using SHELL::SHELL;
  COM_INSTANCE world, camera;

  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<TEST_SHELL>::Descriptor(CLASS_ID, &Init, SINT::SHELL::GetClassDescriptor());
  }
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    return reference;
  }
  static TEST_SHELL* Of(const COM_INSTANCE& reference) {
    if (reference.IsNull() || !reference.GetHandle()->IsLoaded()) return nullptr;
    return dynamic_cast<TEST_SHELL*>(reference.GetHandle()->GetInstance());
  }

 private:
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->OverrideMethod(SINT::SHELL::METHOD_GET_WORLD, &ShellWorld);
    descriptor->OverrideMethod(SINT::SHELL::METHOD_GET_CAMERA_ICON, &ShellCamera);
  }
};

int32_t ShellWorld(void* self, void* result, void*) {
  TEST_SHELL* shell = TEST_SHELL::Of(*static_cast<COM_INSTANCE*>(self));
  if (shell != nullptr && result != nullptr) new (result) COM_INSTANCE(shell->world);
  return 0;
}
int32_t ShellCamera(void* self, void* result, void*) {
  TEST_SHELL* shell = TEST_SHELL::Of(*static_cast<COM_INSTANCE*>(self));
  if (shell != nullptr && result != nullptr) new (result) COM_INSTANCE(shell->camera);
  return 0;
}

// The debug viewer's link reaches the shell's world: it centres the shell's
// camera on the world and releases what the world holds. The 3D engine reads
// the area pair through the game-layer state.
TEST_F(WorldTest, EngineAndViewerLinks) {
  WORLD::InstallEngineLinks();
  WORLD* world = NewWorld();
  const COM_INSTANCE area = TEST_AREA::CreateWithId(44);
  world->AddArea(area, true, true);
  WORLD::UpdateWorlds();
  EXPECT_EQ(M3D::GAME_LAYER_STATE::Get().GetAreaNumber(0), 44);
  EXPECT_EQ(M3D::GAME_LAYER_STATE::Get().GetAreaNumber(1), 0);

  const COM_INSTANCE a = Entity(-10.0f, true, 0), b = Entity(30.0f, true, 0), camera = Entity(0.0f, true, 0);
  world->AddEntity(a);
  world->AddEntity(b);
  const COM_INSTANCE shell = TEST_SHELL::Create();
  TEST_SHELL::Of(shell)->world = m_worlds.back();
  TEST_SHELL::Of(shell)->camera = camera;
  Take();
  STOOLS::VIEWER_GAME_LINK::Get().CenterCamera(shell);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SetGlobalPosition " + Id(camera) + " 10 0 0"}));
  STOOLS::VIEWER_GAME_LINK::Get().ReleaseWorld(shell);
  EXPECT_TRUE(world->GetEntities().empty());
  EXPECT_TRUE(world->GetAreas().empty());
  // A shell without a world: nothing.
  TEST_SHELL::Of(shell)->world.Clear();
  STOOLS::VIEWER_GAME_LINK::Get().ReleaseWorld(shell);

  WORLD::UninstallEngineLinks();
  EXPECT_EQ(M3D::GAME_LAYER_STATE::Get().GetAreaNumber(0), 0);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// The script manager builds the display and the loading screen with the
// worlds' engine links, runs the worlds' step in the module loop's frame and
// takes them down when it goes; the classes resolve by id.
TEST_F(WorldTest, TheScriptManagerRunsTheWorldsStep) {
  FAKE_TIME* time = FAKE_TIME::Install(1000.0f);
  time->UpdateAt(1000.0f);
  EXPECT_EQ(FindClassDescriptor(WORLD::CLASS_ID), WORLD::GetClassDescriptor());
  EXPECT_EQ(FindClassDescriptor(SINT::DISPLAY::CLASS_ID), SINT::DISPLAY::GetDescriptor());
  EXPECT_EQ(FindClassDescriptor(SINT::SCRIPT_LOADING_SCREEN::CLASS_ID), SINT::SCRIPT_LOADING_SCREEN::GetDescriptor());
  SINT::SCRIPT_MANAGER::Instance();
  EXPECT_NE(SINT::DISPLAY::GetInstancePointer(), nullptr);
  EXPECT_NE(SINT::SCRIPT_LOADING_SCREEN::GetInstancePointer(), nullptr);
  EXPECT_TRUE(LOADING_SCREEN_SERVICE::IsEnabled());
  const auto& state = M3D::GAME_LAYER_STATE::Get();
  EXPECT_NE(typeid(state), typeid(M3D::GAME_LAYER_STATE));

  WORLD* world = NewWorld();
  const COM_INSTANCE zone = Zone(0.0f, 10.0f);
  const COM_INSTANCE e = Entity(-5.0f, true);
  world->AddEntity(zone);
  world->AddEntity(e);
  world->AddArea(TEST_AREA::CreateWithId(61), true, true);
  E::Of(e)->Place(5.0f, 0.0f);
  Take();
  time->UpdateAt(1040.0f);
  UpdateModules();
  EXPECT_EQ(Take(), Handlers(zone, e, 3, {"OnZoneOccupied", "OnEntityEnter"}));
  EXPECT_EQ(M3D::GAME_LAYER_STATE::Get().GetAreaNumber(0), 61);

  SINT::SCRIPT_MANAGER::DeleteInstance();
  EXPECT_EQ(SINT::DISPLAY::GetInstancePointer(), nullptr);
  EXPECT_EQ(SINT::SCRIPT_LOADING_SCREEN::GetInstancePointer(), nullptr);
  EXPECT_FALSE(LOADING_SCREEN_SERVICE::IsEnabled());
  EXPECT_EQ(M3D::GAME_LAYER_STATE::Get().GetAreaNumber(0), 0);
  // The frame callback is gone with it.
  E::Of(e)->Place(50.0f, 0.0f);
  UpdateModules();
  EXPECT_TRUE(Take(true).empty());
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  SINT::GAME_CONFIG::DeleteInstance();
  KCORE::TIME::Release();
}

}  // namespace
}  // namespace VYN::TEST

// Script zones with the game core's real world and the real trigger: the
// event table through the world's frame (entering, turning, leaving,
// retriggering, zone groups, deactivation), camera banks told first, the
// chunk "SCZN_CHK" 1 to 7 with its blocks and refusals, the active flag in
// save games, prisms, corners and world-space editing, the camera lists,
// methods by number and the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/ZoneFakes.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_ZONE;
using SINT::WORLD;
constexpr float kZonePi = 3.14159265f;

// A script camera stand-in for the lists while no camera class is built:
// a plain script entity under the camera's class id.
class STAND_IN_CAMERA : public SINT::SCRIPT_ENTITY_ABC {
 public:
  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;
  static int32_t Construct(void* self, void*, void* arguments);
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<STAND_IN_CAMERA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STAND_IN_CAMERA();
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
  static inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* s_descriptor = nullptr;
};
int32_t STAND_IN_CAMERA::Construct(void* self, void*, void* arguments) {
  new (self) STAND_IN_CAMERA(s_descriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Chunk bytes, little-endian.
class ZONE_BYTES {
 public:
  ZONE_BYTES() { m_out.SetWriteMode(true); }
  ZONE_BYTES& Byte(uint8_t value) {
    m_out.PutUChar(value);
    return *this;
  }
  ZONE_BYTES& Int(int32_t value) {
    m_out.PutInt(value);
    return *this;
  }
  ZONE_BYTES& Float(float value) {
    m_out.PutFloat(value);
    return *this;
  }
  // The node matrix at (x, y, z).
  ZONE_BYTES& At(float x, float y, float z) {
    MATRIX m = MATRIX::IDENTITY;
    m.SetTranslation(VECTOR(x, y, z));
    m.Write(m_out);
    return *this;
  }
  ZONE_BYTES& Guid(uint32_t first) {
    m_out.PutInt(static_cast<int32_t>(first));
    m_out.PutUShort(2);
    m_out.PutUShort(3);
    for (uint8_t b = 0; b < 8; ++b) m_out.PutUChar(b);
    return *this;
  }
  // A list part: settings 10 to 13, then the lists 1, 0, 2, 3 with the
  // given numbers of empty camera blocks.
  ZONE_BYTES& Lists(int32_t count1, int32_t count0, int32_t count2, int32_t count3) {
    for (int32_t s : {10, 11, 12, 13}) Int(s);
    for (int32_t count : {count1, count0, count2, count3}) {
      Int(count);
      for (int32_t i = 0; i < count; ++i) Int(0);
    }
    return *this;
  }
  ZONE_BYTES& Block(const std::vector<uint8_t>& bytes) {
    Int(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) m_out.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    return *this;
  }
  ZONE_BYTES& Stream(const std::function<void(KCORE::IO_STREAM&)>& write) {
    write(m_out);
    return *this;
  }
  std::vector<uint8_t> Bytes() {
    const uint8_t* data = m_out.GetBuffer();
    return std::vector<uint8_t>(data, data + m_out.GetSize());
  }

 private:
  KCORE::MEM_STREAM m_out{64};
};

void ReadZoneChunk(SCRIPT_ZONE& zone, int32_t version, std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  void* instance = static_cast<KCOM::COMMUNICATOR*>(&zone);
  switch (version) {
    case 1: SCRIPT_ZONE::ReadChunk1(&stream, instance); break;
    case 2: SCRIPT_ZONE::ReadChunk2(&stream, instance); break;
    case 3: SCRIPT_ZONE::ReadChunk3(&stream, instance); break;
    case 4: SCRIPT_ZONE::ReadChunk4(&stream, instance); break;
    case 5: SCRIPT_ZONE::ReadChunk5(&stream, instance); break;
    case 6: SCRIPT_ZONE::ReadChunk6(&stream, instance); break;
    default: SCRIPT_ZONE::ReadChunk7(&stream, instance); break;
  }
}

std::vector<float> ZoneXyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

void ExpectZoneNear(const VECTOR& a, const VECTOR& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

class ScriptZoneTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    if (KCOM::FindCommunicatorDescriptor(SCRIPT_ZONE::CAMERA_CLASS_ID) == nullptr) {
      m_cameraClass = std::make_unique<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>(
          VYN_STRING("STAND_IN_CAMERA"), SCRIPT_ZONE::CAMERA_CLASS_ID, nullptr,
          static_cast<int32_t>(sizeof(STAND_IN_CAMERA)), &STAND_IN_CAMERA::InitClass, VYN_STRING(),
          SINT::SCRIPT_ENTITY_ABC::GetClassDescriptor());
      STAND_IN_CAMERA::s_descriptor = m_cameraClass.get();
      m_cameraClass->Init();
    }
    SINT::InstallScriptEntityHooks();
    ZoneEventLog().clear();
  }
  void TearDown() override {
    WORLD::ClearZoneEvents();
    m_objects.clear();
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    if (m_cameraClass != nullptr) {
      DropHandles(m_cameraClass.get());
      STAND_IN_CAMERA::s_descriptor = nullptr;
      m_cameraClass.reset();
    }
    DATABANK_TEST::TearDown();
  }

  WORLD* NewWorld() {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(world);
    return WORLD::From(world);
  }
  // A recording zone around the origin (a box of half size 50) with a
  // tolerance of 0.5 around the heading pi.
  RECORDING_ZONE* NewZone(COM_INSTANCE* reference = nullptr) {
    const COM_INSTANCE zone = RECORDING_ZONE::Create();
    m_objects.push_back(zone);
    if (reference != nullptr) *reference = zone;
    RECORDING_ZONE* object = RECORDING_ZONE::From(zone);
    object->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50.0f, 50.0f, 50.0f);
    object->SetAngleTolerance(0.5f);
    return object;
  }
  // A zone-triggering entity with a node at x.
  PLAIN_SCRIPT_ENTITY* NewEntity(float x, bool facing, COM_INSTANCE* reference) {
    *reference = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(*reference);
    PLAIN_SCRIPT_ENTITY* entity = PLAIN_SCRIPT_ENTITY::From(*reference);
    // The world tests only entities whose node carries an engine entity.
    entity->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    entity->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    Place(*entity, x, facing);
    return entity;
  }
  static void Place(SINT::SCRIPT_ENTITY_ABC& entity, float x, bool facing) {
    entity.SetGlobalPositionXYZ(x, 0.0f, 0.0f);
    entity.GetNode()->SetGlobalAngles(0.0f, facing ? kZonePi : 0.0f, 0.0f);
  }
  COM_INSTANCE NewCamera() {
    COM_INSTANCE camera;
    EXPECT_TRUE(camera.CreateNewFromDescriptor(KCOM::FindCommunicatorDescriptor(SCRIPT_ZONE::CAMERA_CLASS_ID),
                                               VYN_STRING("")));
    m_objects.push_back(camera);
    return camera;
  }
  static std::string Id(const COM_INSTANCE& object) { return std::to_string(object.GetHandle()->GetObjectId()); }
  static std::vector<std::string> Events() {
    std::vector<std::string> events = ZoneEventLog();
    ZoneEventLog().clear();
    return events;
  }
  static std::vector<std::string> Expect(std::initializer_list<std::string> lines) { return lines; }

  std::unique_ptr<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR> m_cameraClass;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- triggering

TEST_F(ScriptZoneTest, TheWorldsFrameRaisesTheEntryPointsOfTheTable) {
  INSTALLED_ZONE_BANK_LINK banks;
  WORLD* world = NewWorld();
  COM_INSTANCE zoneRef, a, b, bank;
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  ASSERT_TRUE(bank.CreateNewFromDescriptor(PLAIN_SCRIPT_ENTITY::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(bank);
  // Registering a bank twice keeps one id.
  EXPECT_EQ(zone->FindBankElement(bank), 0);
  EXPECT_EQ(zone->FindBankElement(bank), 0);
  EXPECT_EQ(zone->GetBankIds().size(), 1u);
  world->AddEntity(zoneRef);
  EXPECT_EQ(zone->GetZoneWorld(), world);
  EXPECT_EQ(world->GetZoneCount(), 1);
  PLAIN_SCRIPT_ENTITY* first = NewEntity(200.0f, true, &a);
  PLAIN_SCRIPT_ENTITY* second = NewEntity(200.0f, false, &b);
  world->AddEntity(a);
  world->AddEntity(b);
  ASSERT_EQ(world->GetTriggeringEntityCount(), 2);
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Events().empty());

  const std::string A = Id(a), B = Id(b), bankLine = "bank occupied " + Id(bank);
  struct STEP {
    const char* what;
    PLAIN_SCRIPT_ENTITY* entity;
    float x;
    bool facing;
    std::vector<std::string> events;
  };
  const STEP steps[] = {
      {"A enters facing (3)", first, 0.0f, true, {bankLine, "occupied " + A + " 3", "enter " + A + " 3"}},
      {"A stays (1)", first, 0.0f, true, {}},
      {"A turns away (6)", first, 0.0f, false, {"exit " + A + " 6"}},
      {"A turns back (5)", first, 0.0f, true, {"enter " + A + " 5"}},
      {"A leaves facing (7)", first, 200.0f, true,
       {"exit " + A + " 7", "bank emptied " + Id(bank), "emptied " + A + " 7"}},
      {"B enters facing away (4)", second, 0.0f, false, {bankLine, "occupied " + B + " 4"}},
      {"B leaves facing away (8)", second, 200.0f, false, {"bank emptied " + Id(bank), "emptied " + B + " 8"}},
  };
  for (const STEP& step : steps) {
    Place(*step.entity, step.x, step.facing);
    WORLD::UpdateWorlds();
    EXPECT_EQ(Events(), step.events) << step.what;
  }
  // Two entities raise their own events: the first leaving empties the
  // zone although the second is inside.
  zone->ClearBanks();
  Place(*first, 0.0f, false);
  Place(*second, 0.0f, false);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 4", "occupied " + B + " 4"}));
  Place(*first, 200.0f, false);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"emptied " + A + " 8"}));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptZoneTest, RetriggerGroupsAndDeactivation) {
  WORLD* world = NewWorld();
  COM_INSTANCE zoneRef, a;
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  world->AddEntity(zoneRef);
  PLAIN_SCRIPT_ENTITY* entity = NewEntity(0.0f, true, &a);
  world->AddEntity(a);
  WORLD::UpdateWorlds();
  const std::string A = Id(a);
  ASSERT_EQ(Events(), Expect({"occupied " + A + " 3", "enter " + A + " 3"}));

  // A retrigger announces an entity already inside again: 1 as 3, 2 as 4.
  entity->RetestZones();
  WORLD::DispatchZoneEvents();
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 3", "enter " + A + " 3"}));
  Place(*entity, 0.0f, false);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"exit " + A + " 6"}));
  entity->RetestZones();
  WORLD::DispatchZoneEvents();
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 4"}));

  // Deactivation takes the zone off the world's list and forgets the
  // entity without an event; reactivation reports it entering again.
  zone->SetActive(false);
  EXPECT_EQ(world->GetZoneCount(), 0);
  EXPECT_FALSE(zone->IsActive());
  EXPECT_EQ(zone->GetTrigger()->GetObjectStateCount(), 0);
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Events().empty());
  zone->SetActive(true);
  zone->SetActive(true);
  EXPECT_EQ(world->GetZoneCount(), 1);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 4"}));

  // Another zone group is never tested.
  Place(*entity, 200.0f, false);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"emptied " + A + " 8"}));
  entity->SetZoneGroup(2);
  Place(*entity, 0.0f, true);
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Events().empty());
  zone->SetZoneGroup(2);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 3", "enter " + A + " 3"}));

  // Leaving the world takes the zone off the list.
  world->RemoveEntity(zoneRef);
  EXPECT_EQ(world->GetZoneCount(), 0);
  EXPECT_EQ(zone->GetZoneWorld(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A zone among an area's sub-entities joins the world's zone list while the
// area is in the world, and leaves it with the area.
TEST_F(ScriptZoneTest, AZoneOfAnAreaTriggersWhileTheAreaIsInTheWorld) {
  SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  WORLD* world = NewWorld();
  COM_INSTANCE areaRef, zoneRef, a;
  ASSERT_TRUE(areaRef.CreateNewFromDescriptor(SINT::AREA::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(areaRef);
  SINT::AREA* area = SINT::AREA::From(areaRef);
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  area->AddSubEntity(zoneRef);
  PLAIN_SCRIPT_ENTITY* entity = NewEntity(0.0f, true, &a);
  world->AddEntity(a);
  world->AttachArea(areaRef, false);
  EXPECT_EQ(zone->GetZoneWorld(), world);
  EXPECT_EQ(world->GetZoneCount(), 1);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"occupied " + Id(a) + " 3", "enter " + Id(a) + " 3"}));
  world->RemoveArea(areaRef);
  EXPECT_EQ(zone->GetZoneWorld(), nullptr);
  EXPECT_EQ(world->GetZoneCount(), 0);
  Place(*entity, 200.0f, true);
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Events().empty());
  SINT::WORLD_AREA_LINK::Install(nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A zone that two areas list, each in a world of its own: the world that
// links it last takes it from the other's list (a zone is listed by its own
// world alone), so once both areas let it go and it is destroyed, which
// takes it off its world's list, no world names its record.
TEST_F(ScriptZoneTest, AZoneLinkedByASecondWorldLeavesTheFirstsListAndNoneNamesItOnceItGoes) {
  SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  WORLD* first = NewWorld();
  WORLD* second = NewWorld();
  COM_INSTANCE areas[2], zoneRef;
  for (COM_INSTANCE& area : areas) {
    ASSERT_TRUE(area.CreateNewFromDescriptor(SINT::AREA::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(area);
  }
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  m_objects.pop_back();
  for (const COM_INSTANCE& area : areas) SINT::AREA::From(area)->AddSubEntity(zoneRef);
  first->AttachArea(areas[0], false);
  EXPECT_EQ(first->GetZoneCount(), 1);
  second->AttachArea(areas[1], false);
  EXPECT_EQ(zone->GetZoneWorld(), second);
  EXPECT_EQ(second->GetZoneCount(), 1);
  EXPECT_EQ(first->GetZoneCount(), 0) << "listed by its own world alone";

  const COM_ID id = zoneRef.GetHandle()->GetComId();
  zoneRef.Clear();
  for (const COM_INSTANCE& area : areas) SINT::AREA::From(area)->ClearSubEntities();
  ASSERT_EQ(RECORDING_ZONE::GetClassDescriptor()->FindHandle(id.GetObjectId()), nullptr) << "the zone went";
  EXPECT_EQ(first->GetZoneCount(), 0);
  EXPECT_EQ(second->GetZoneCount(), 0);
  WORLD::UpdateWorlds();
  for (const COM_INSTANCE& area : areas) SINT::AREA::From(area)->GetWorld()->RemoveArea(area);
  SINT::WORLD_AREA_LINK::Install(nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A zone two areas hold, each in a world of its own: the second world's
// join takes it, and when it leaves that world (its area taken out, or the
// world let go) it goes back to the first, where the other area holds it
// still, and an entity there is told it entered.
TEST_F(ScriptZoneTest, AZoneLeavingTheWorldAHolderTookItToGoesBackWhereAnotherHolderIs) {
  SINT::WORLD_AREA_LINK::Install(&SINT::AREA_WORLD_LINK::Instance());
  for (const bool worldLetGo : {false, true}) {
    SCOPED_TRACE(worldLetGo ? "the second world let go" : "the area taken out");
    WORLD* first = NewWorld();
    COM_INSTANCE secondRef;
    ASSERT_TRUE(secondRef.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    WORLD* second = WORLD::From(secondRef);
    COM_INSTANCE areas[2], zoneRef, a;
    for (COM_INSTANCE& area : areas) {
      ASSERT_TRUE(area.CreateNewFromDescriptor(SINT::AREA::GetClassDescriptor(), VYN_STRING("")));
      m_objects.push_back(area);
    }
    RECORDING_ZONE* zone = NewZone(&zoneRef);
    for (const COM_INSTANCE& area : areas) SINT::AREA::From(area)->AddSubEntity(zoneRef);
    NewEntity(0.0f, true, &a);
    first->AddEntity(a);
    first->AttachArea(areas[0], false);
    second->AttachArea(areas[1], false);
    ASSERT_EQ(zone->GetZoneWorld(), second);
    ASSERT_EQ(first->GetZoneCount(), 0);

    if (worldLetGo) {
      secondRef.Clear();
      EXPECT_EQ(SINT::AREA::From(areas[1])->GetWorld(), nullptr);
    } else {
      second->RemoveArea(areas[1]);
      EXPECT_EQ(second->GetZoneCount(), 0);
    }
    EXPECT_EQ(zone->GetZoneWorld(), first);
    EXPECT_EQ(first->GetZoneCount(), 1);
    Events();
    WORLD::UpdateWorlds();
    EXPECT_EQ(Events(), Expect({"occupied " + Id(a) + " 3", "enter " + Id(a) + " 3"}));

    first->RemoveArea(areas[0]);
    EXPECT_EQ(zone->GetZoneWorld(), nullptr);
    EXPECT_EQ(first->GetZoneCount(), 0);
    first->RemoveEntity(a);
    secondRef.Clear();
  }
  SINT::WORLD_AREA_LINK::Install(nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// One frame tests every entity against every zone of its channel, in
// entity order, reading each zone where it is and as it is shaped in that
// frame: a zone moved or reshaped between frames is met at its new place.
TEST_F(ScriptZoneTest, EachFrameTestsTheZonesOfTheEntitysChannelWhereTheyAreThen) {
  WORLD* world = NewWorld();
  COM_INSTANCE nearRef, farRef, a, b, c, d;
  RECORDING_ZONE* near = NewZone(&nearRef);
  RECORDING_ZONE* far = NewZone(&farRef);
  far->SetZoneGroup(2);
  far->SetGlobalPositionXYZ(1000.0f, 0.0f, 0.0f);
  world->AddEntity(nearRef);
  world->AddEntity(farRef);
  struct PLACED {
    COM_INSTANCE* reference;
    float x;
    int32_t group;
  };
  for (const PLACED& placed : {PLACED{&a, 0.0f, 1}, PLACED{&b, 1000.0f, 2}, PLACED{&c, 1000.0f, 1},
                               PLACED{&d, 0.0f, 2}}) {
    NewEntity(placed.x, true, placed.reference)->SetZoneGroup(placed.group);
    world->AddEntity(*placed.reference);
  }
  const std::string A = Id(a), B = Id(b), D = Id(d);
  WORLD::UpdateWorlds();
  // C and D stand in zones of the other channel.
  EXPECT_EQ(Events(), Expect({"occupied " + A + " 3", "enter " + A + " 3", "occupied " + B + " 3",
                              "enter " + B + " 3"}));
  far->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"exit " + B + " 7", "emptied " + B + " 7", "occupied " + D + " 3",
                              "enter " + D + " 3"}));
  near->SetBox(VECTOR(500, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 10.0f, 10.0f, 10.0f);
  WORLD::UpdateWorlds();
  EXPECT_EQ(Events(), Expect({"exit " + A + " 7", "emptied " + A + " 7"}));
  WORLD::UpdateWorlds();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptZoneTest, ATestAtOnceAndEntitiesWithoutNodes) {
  COM_INSTANCE zoneRef, a, bare;
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  NewEntity(0.0f, true, &a);
  ASSERT_TRUE(bare.CreateNewFromDescriptor(PLAIN_SCRIPT_ENTITY::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(bare);
  EXPECT_EQ(zone->UpdateEntityState(bare), 0);
  WORLD::DispatchZoneStateNow(zoneRef, bare);
  EXPECT_TRUE(Events().empty());
  WORLD::DispatchZoneStateNow(zoneRef, a);
  EXPECT_EQ(Events(), Expect({"occupied " + Id(a) + " 3", "enter " + Id(a) + " 3"}));
  // Forgotten without an event, then entering again.
  zone->RemoveEntityState(a);
  EXPECT_EQ(zone->UpdateEntityState(a), 3);
  EXPECT_TRUE(Events().empty());
  // The point and node tests carry the volumes by the node's matrix.
  zone->SetGlobalPositionXYZ(1000.0f, 0.0f, 0.0f);
  EXPECT_TRUE(zone->ContainsNode(VECTOR(1040.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(zone->ContainsNode(VECTOR(40.0f, 0.0f, 0.0f)));
  PLAIN_SCRIPT_ENTITY::From(a)->SetGlobalPositionXYZ(1055.0f, 0.0f, 0.0f);
  EXPECT_TRUE(zone->ContainsNodeBounds(PLAIN_SCRIPT_ENTITY::From(a)->GetNodeHandle()));
}

// ---------------------------------------------------------------- chunks

TEST_F(ScriptZoneTest, ChunkVersionsAndTheListOrder) {
  // Version 7 with the list part: settings as stored, the lists read in
  // the order 1, 0, 2, 3 (their counts tell them apart).
  {
    RECORDING_ZONE* zone = NewZone();
    ReadZoneChunk(*zone, 7,
                  ZONE_BYTES().Block({}).At(5, 6, 7).Guid(0xABCD).Byte(1).Lists(1, 2, 0, 3).Byte(0).Bytes());
    EXPECT_EQ(zone->GetGuid().data1, 0xABCDu);
    EXPECT_EQ(zone->GetGuidString().GetBuffer(), std::string("0000ABCD-0002-0003-0001-020304050607"));
    EXPECT_EQ(ZoneXyz(zone->GetGlobalPosition()), (std::vector<float>{5, 6, 7}));
    EXPECT_TRUE(zone->GetListsPresent());
    EXPECT_EQ(zone->GetMemberCount(0), 2);
    EXPECT_EQ(zone->GetMemberCount(1), 1);
    EXPECT_EQ(zone->GetMemberCount(2), 0);
    EXPECT_EQ(zone->GetMemberCount(3), 3);
    for (int32_t list = 0; list < 4; ++list) EXPECT_EQ(zone->GetListSetting(list), 10 + list);
    EXPECT_FALSE(zone->IsStartActive());
    // An empty trigger block makes a trigger without volumes.
    ASSERT_NE(zone->GetTrigger(), nullptr);
    EXPECT_EQ(zone->GetVolumeCount(), 0);
  }
  // The initially-active byte: version 6 only inside the list part, version
  // 7 always; true only above 0.
  struct CASE {
    int32_t version;
    bool lists;
    int32_t byte;  // -1: none
    bool initiallyActive;
  };
  const CASE cases[] = {
      {6, false, -1, true}, {6, true, 0, false}, {6, true, 1, true},   {7, false, 0, false},
      {7, false, 0xFF, false}, {7, false, 1, true}, {7, true, 0x7F, true}, {5, true, -1, true},
  };
  for (const CASE& c : cases) {
    RECORDING_ZONE* zone = NewZone();
    zone->SetStartActive(!c.initiallyActive);
    if (c.version == 5 || (c.version == 6 && !c.lists)) zone->SetStartActive(true);
    ZONE_BYTES bytes;
    bytes.Block({}).At(0, 0, 0).Guid(1).Byte(c.lists ? 1 : 0);
    if (c.lists) bytes.Lists(0, 0, 0, 0);
    if (c.byte >= 0) bytes.Byte(static_cast<uint8_t>(c.byte));
    ReadZoneChunk(*zone, c.version, bytes.Bytes());
    EXPECT_EQ(zone->IsStartActive(), c.initiallyActive) << c.version << " " << c.lists << " " << c.byte;
    EXPECT_EQ(zone->GetGuid().data1, 1u) << c.version;
  }
  // Versions 3 and 4 carry the active byte; 1 and 2 leave the flag.
  for (int32_t version : {1, 2, 3, 4}) {
    RECORDING_ZONE* zone = NewZone();
    const COM_INSTANCE trigger = zone->GetEntityHandle();
    ZONE_BYTES bytes;
    if (version <= 3)
      bytes.Int(trigger.GetHandle()->GetObjectId());
    else
      bytes.Block({});
    bytes.At(1, 2, 3).Guid(9);
    if (version >= 3) bytes.Byte(0);
    if (version >= 2) bytes.Byte(0);
    ReadZoneChunk(*zone, version, bytes.Bytes());
    EXPECT_EQ(zone->GetGuid().data1, 9u) << version;
    EXPECT_EQ(zone->IsActive(), version < 3) << version;
    if (version <= 3) EXPECT_EQ(zone->GetEntityHandle().GetHandle(), trigger.GetHandle()) << version;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptZoneTest, BadBlockSizesAndCountsRefuseTheWholeChunk) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"negative trigger block", ZONE_BYTES().Int(-1).At(0, 0, 0).Guid(7).Byte(0).Byte(1).Bytes()},
      {"trigger block past the end", ZONE_BYTES().Int(500).At(0, 0, 0).Guid(7).Byte(0).Byte(1).Bytes()},
      {"negative camera count",
       ZONE_BYTES().Block({}).At(0, 0, 0).Guid(7).Byte(1).Int(1).Int(2).Int(3).Int(4).Int(-1).Byte(1).Bytes()},
      {"camera count past the end",
       ZONE_BYTES().Block({}).At(0, 0, 0).Guid(7).Byte(1).Int(1).Int(2).Int(3).Int(4).Int(1000000).Byte(1).Bytes()},
      {"camera block past the end",
       ZONE_BYTES().Block({}).At(0, 0, 0).Guid(7).Byte(1).Int(1).Int(2).Int(3).Int(4).Int(1).Int(64).Int(0).Bytes()},
      {"negative camera block",
       ZONE_BYTES().Block({}).At(0, 0, 0).Guid(7).Byte(1).Int(1).Int(2).Int(3).Int(4).Int(1).Int(-4).Int(0).Bytes()},
      {"cut short", ZONE_BYTES().Block({}).At(0, 0, 0).Guid(7).Byte(1).Int(1).Bytes()},
      {"matrix not finite", ZONE_BYTES().Block({}).Stream([](KCORE::IO_STREAM& out) {
                              for (int i = 0; i < 16; ++i) out.PutFloat(i == 3 ? NAN : 1.0f);
                            }).Guid(7).Byte(0).Byte(1).Bytes()},
  };
  for (const auto& [what, bytes] : cases) {
    RECORDING_ZONE* zone = NewZone();
    const COM_INSTANCE camera = NewCamera();
    zone->AddMember(0, camera);
    zone->SetListSetting(0, 55);
    zone->SetGlobalPositionXYZ(8.0f, 0.0f, 0.0f);
    const GUID before = zone->GetGuid();
    const COM_HANDLE* trigger = zone->GetEntityHandle().GetHandle();
    const int32_t warnings = m_failures.Warnings();
    ReadZoneChunk(*zone, 7, bytes);
    EXPECT_EQ(m_failures.Warnings(), warnings + 1) << what;
    EXPECT_TRUE(m_failures.Contains("SCZN_CHK version 7")) << what;
    EXPECT_EQ(zone->GetGuid(), before) << what;
    EXPECT_EQ(zone->GetEntityHandle().GetHandle(), trigger) << what;
    EXPECT_EQ(zone->GetMemberCount(0), 1) << what;
    EXPECT_EQ(zone->GetListSetting(0), 55) << what;
    EXPECT_FALSE(zone->GetListsPresent()) << what;
    EXPECT_EQ(ZoneXyz(zone->GetGlobalPosition()), (std::vector<float>{8, 0, 0})) << what;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptZoneTest, TheWritersBlocksReadBack) {
  RECORDING_ZONE* source = NewZone();
  source->ClearVolumes();
  ASSERT_TRUE(source->AddPrismVolume(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(10, 0, 10), VECTOR(0, 0, 10), 5.0f));
  source->SetTriggerAngle(1.25f);
  const COM_INSTANCE first = NewCamera(), second = NewCamera();
  source->AddMember(1, first);
  source->AddMember(1, second);
  source->AddMember(3, first);
  for (int32_t list = 0; list < 4; ++list) source->SetListSetting(list, 20 + list);
  ZONE_BYTES bytes;
  bytes.Stream([&](KCORE::IO_STREAM& out) { source->WriteTriggerBlock(out); }).At(3, 0, 0).Guid(5).Byte(1);
  for (int32_t list = 0; list < 4; ++list) bytes.Int(20 + list);
  for (int32_t list : {1, 0, 2, 3}) bytes.Stream([&](KCORE::IO_STREAM& out) { source->WriteMemberList(list, out); });
  bytes.Byte(1);

  RECORDING_ZONE* target = NewZone();
  target->ClearVolumes();
  ReadZoneChunk(*target, 7, bytes.Bytes());
  ASSERT_NE(target->GetTrigger(), nullptr);
  EXPECT_NE(target->GetTrigger(), source->GetTrigger());
  EXPECT_EQ(target->GetVolumeCount(), 1);
  EXPECT_FLOAT_EQ(target->GetTriggerAngle(), 1.25f);
  EXPECT_NEAR(target->GetVolumeHeight(0), 5.0f, 1e-4f);
  EXPECT_EQ(target->GetMemberCount(1), 2);
  EXPECT_EQ(target->GetMemberCount(3), 1);
  EXPECT_EQ(target->GetMemberCount(0), 0);
  COM_INSTANCE member;
  ASSERT_TRUE(target->GetMember(1, 0, member));
  EXPECT_NE(member.GetHandle(), first.GetHandle());  // a new camera read from the block
  EXPECT_EQ(target->GetListSetting(2), 22);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- save games

class ScriptZoneSaveTest : public ScriptZoneTest {
 protected:
  void SetUp() override {
    ScriptZoneTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(m_manager = m_scratch.Enter("vyn-zone-"));
  }
  void TearDown() override {
    m_scratch.Leave();
    ScriptZoneTest::TearDown();
  }
  SCRATCH_SAVE_GAME m_scratch;
  SAVE_GAME_MANAGER* m_manager = nullptr;
};

TEST_F(ScriptZoneSaveTest, TheActiveFlagIsSavedReplacedByASaveAgainAndAMissingKeyDeactivates) {
  const VYN_STRING section("zones");
  RECORDING_ZONE* zone = NewZone();
  // No section: loading changes nothing.
  zone->LoadState(section, 4);
  EXPECT_TRUE(zone->IsActive());
  zone->SetActive(false);
  zone->SaveState(section, 4);
  zone->SetActive(true);
  zone->SaveState(section, 6);
  zone->LoadState(section, 4);
  EXPECT_FALSE(zone->IsActive());
  zone->LoadState(section, 6);
  EXPECT_TRUE(zone->IsActive());
  // The section exists but lacks the key.
  zone->LoadState(section, 5);
  EXPECT_FALSE(zone->IsActive());
  // Saved again under a key: the new flag is the one that comes back.
  zone->SetActive(true);
  zone->SaveState(section, 4);
  zone->SetActive(false);
  zone->LoadState(section, 4);
  EXPECT_TRUE(zone->IsActive());
  ASSERT_NE(m_manager->GetSection(section, false), nullptr);
  EXPECT_EQ(m_manager->GetSection(section, false)->GetEntryCount(), 2);
}

// ---------------------------------------------------------------- volumes

TEST_F(ScriptZoneTest, PrismsCornersAndTheirRefusals) {
  RECORDING_ZONE* zone = NewZone();
  zone->ClearVolumes();
  const VECTOR a(0, 1, 0), b(10, 1, 0), c(10, 1, 10), d(0, 1, 10);
  // Refused: no height, two base points 0.01 apart.
  EXPECT_FALSE(zone->AddPrismVolume(a, b, c, d, 0.0f));
  EXPECT_FALSE(zone->AddPrismVolume(a, VECTOR(0.01f, 1, 0), c, d, 4.0f));
  EXPECT_EQ(zone->GetVolumeCount(), 0);
  ASSERT_TRUE(zone->AddPrismVolume(a, b, c, d, 4.0f));
  EXPECT_TRUE(zone->IsVolumeClosed(0));
  EXPECT_NEAR(zone->GetVolumeHeight(0), 4.0f, 1e-4f);
  EXPECT_EQ(zone->GetTrigger()->GetVolumeDisplayColor(0).value != 0, true);

  // Corners in world coordinates, the node moved by (100, 0, 0); faces 7
  // and -1 act as face 0.
  zone->SetGlobalPositionXYZ(100.0f, 0.0f, 0.0f);
  const VECTOR shift(100, 0, 0);
  struct CORNER {
    int32_t f1, f2, f3;
    VECTOR expected;
  };
  const CORNER corners[] = {
      {3, 4, 0, a + shift}, {3, 5, 0, b + shift}, {3, 5, 1, c + shift}, {3, 4, 1, d + shift},
      {2, 4, 0, a + shift + VECTOR(0, 4, 0)}, {3, 4, 7, a + shift}, {-1, 3, 4, a + shift},
  };
  for (const CORNER& k : corners) {
    VECTOR out;
    ASSERT_TRUE(zone->GetGlobalCorner(0, k.f1, k.f2, k.f3, out)) << k.f1 << k.f2 << k.f3;
    ExpectZoneNear(out, k.expected, "corner");
  }
  VECTOR base[4];
  ASSERT_TRUE(zone->GetVolumeBaseCorners(0, base[0], base[1], base[2], base[3]));
  ExpectZoneNear(base[2], c + shift, "base C");

  // Faces that do not meet, and a volume that does not exist: (0, 0, 0)
  // by value, warned; method 137 answers the same.
  VECTOR out(9, 9, 9);
  EXPECT_FALSE(zone->GetGlobalCorner(0, 3, 2, 0, out));
  EXPECT_EQ(ZoneXyz(out), (std::vector<float>{0, 0, 0}));
  out = VECTOR(9, 9, 9);
  EXPECT_FALSE(zone->GetGlobalCorner(5, 3, 4, 0, out));
  EXPECT_EQ(ZoneXyz(out), (std::vector<float>{0, 0, 0}));
  const int32_t args[4] = {0, 3, 2, 0};
  float result[3] = {9, 9, 9};
  zone->CallMethod(SCRIPT_ZONE::METHOD_GET_GLOBAL_CORNER, args, result);
  EXPECT_EQ(std::vector<float>(result, result + 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(m_failures.Failures(), 0);

  // Method 131 takes D's x and z only.
  const float prism[12] = {0, 0, 0, 5, 0, 0, 5, 0, 5, 0, 5, 3};
  uint8_t added = 0;
  zone->CallMethod(SCRIPT_ZONE::METHOD_ADD_PRISM_VOLUME, prism, &added);
  EXPECT_EQ(added, 1);
  const float flat[12] = {0, 0, 0, 5, 0, 0, 5, 0, 5, 0, 5, 0};
  zone->CallMethod(SCRIPT_ZONE::METHOD_ADD_PRISM_VOLUME, flat, &added);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(zone->GetVolumeCount(), 2);

  // Every volume's value at once; an index out of range is ignored.
  zone->SetVolumeValue(-1, 0xFF00FF00u);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(zone->GetTrigger()->GetVolumeDisplayColor(i).value, 0xFF00FF00u);
  zone->RemoveVolume(7);
  EXPECT_EQ(zone->GetVolumeCount(), 2);
  zone->ClearVolumes();
  EXPECT_FALSE(zone->CenterNodeOnVolumes());
}

TEST_F(ScriptZoneTest, WorldSpaceEditingCentringMergingAndCopying) {
  RECORDING_ZONE* zone = NewZone();
  zone->ClearVolumes();
  // A turned node away from the origin.
  zone->GetNode()->SetGlobalAngles(0.0f, 0.7f, 0.0f);
  zone->SetGlobalPositionXYZ(40.0f, 0.0f, -20.0f);
  const VECTOR a(100, 0, 100), b(120, 0, 100), c(120, 0, 130), d(100, 0, 130);
  ASSERT_TRUE(zone->AddVolumeFromPoints(a, b, c, d, 6.0f));
  // The node sits at the prism's centre, unturned, and the prism is where
  // it was given.
  ExpectZoneNear(zone->GetGlobalPosition(), VECTOR(110, 3, 115), "centre");
  VECTOR base[4];
  ASSERT_TRUE(zone->GetVolumeBaseCorners(0, base[0], base[1], base[2], base[3]));
  ExpectZoneNear(base[0], a, "A");
  ExpectZoneNear(base[2], c, "C");
  EXPECT_FALSE(zone->AddVolumeFromPoints(a, a, c, d, 6.0f));
  EXPECT_EQ(zone->GetVolumeCount(), 1);
  ASSERT_TRUE(zone->SetVolumeFromPoints(0, a + VECTOR(0, 10, 0), b + VECTOR(0, 10, 0), c + VECTOR(0, 10, 0),
                                        d + VECTOR(0, 10, 0), 2.0f));
  ExpectZoneNear(zone->GetGlobalPosition(), VECTOR(110, 11, 115), "centre after set");
  EXPECT_FALSE(zone->SetVolumeFromPoints(3, a, b, c, d, 2.0f));

  // Merging a turned zone keeps every volume where it was in the world.
  RECORDING_ZONE* other = NewZone();
  other->ClearVolumes();
  other->GetNode()->SetGlobalAngles(0.0f, 1.1f, 0.0f);
  other->SetGlobalPositionXYZ(-50.0f, 0.0f, 0.0f);
  ASSERT_TRUE(other->AddPrismVolume(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(10, 0, 10), VECTOR(0, 0, 10), 3.0f));
  VECTOR otherBase[4];
  ASSERT_TRUE(other->GetVolumeBaseCorners(0, otherBase[0], otherBase[1], otherBase[2], otherBase[3]));
  zone->GetNode()->SetGlobalAngles(0.0f, -0.4f, 0.0f);
  ASSERT_TRUE(zone->GetVolumeBaseCorners(0, base[0], base[1], base[2], base[3]));
  zone->MergeZone(*other);
  ASSERT_EQ(zone->GetVolumeCount(), 2);
  VECTOR merged[4];
  ASSERT_TRUE(zone->GetVolumeBaseCorners(0, merged[0], merged[1], merged[2], merged[3]));
  for (int i = 0; i < 4; ++i) ExpectZoneNear(merged[i], base[i], "own volume");
  ASSERT_TRUE(zone->GetVolumeBaseCorners(1, merged[0], merged[1], merged[2], merged[3]));
  for (int i = 0; i < 4; ++i) ExpectZoneNear(merged[i], otherBase[i], "merged volume");
  VECTOR unchanged[4];
  ASSERT_TRUE(other->GetVolumeBaseCorners(0, unchanged[0], unchanged[1], unchanged[2], unchanged[3]));
  for (int i = 0; i < 4; ++i) ExpectZoneNear(unchanged[i], otherBase[i], "other zone");

  // A copy takes GUID, lists, placement and trigger, not the initial
  // state, the banks or the world.
  const COM_INSTANCE camera = NewCamera();
  zone->AddMember(2, camera);
  zone->SetListSetting(2, 7);
  COM_INSTANCE bank;
  ASSERT_TRUE(bank.CreateNewFromDescriptor(PLAIN_SCRIPT_ENTITY::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(bank);
  zone->FindBankElement(bank);
  zone->SetStartActive(false);
  RECORDING_ZONE* copy = NewZone();
  copy->CopyZone(*zone);
  EXPECT_EQ(copy->GetGuid(), zone->GetGuid());
  EXPECT_EQ(copy->GetMemberCount(2), 1);
  EXPECT_EQ(copy->GetListSetting(2), 7);
  EXPECT_TRUE(copy->IsStartActive());
  EXPECT_TRUE(copy->GetBankIds().empty());
  EXPECT_EQ(copy->GetVolumeCount(), 2);
  ExpectZoneNear(copy->GetGlobalPosition(), zone->GetGlobalPosition(), "copy placement");
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- camera lists

TEST_F(ScriptZoneTest, CameraListsAppendReplaceAndRefuseBadNumbers) {
  RECORDING_ZONE* zone = NewZone();
  const COM_INSTANCE x = NewCamera(), y = NewCamera(), z = NewCamera();
  zone->AddMember(0, x);
  zone->AddMember(0, x);
  EXPECT_EQ(zone->GetMemberCount(0), 1);
  // An index equal to the length, or -1, appends.
  zone->SetMember(0, 1, y);
  zone->SetMember(0, -1, z);
  EXPECT_EQ(zone->GetMemberCount(0), 3);
  // Out of range with a camera already listed: nothing changes.
  zone->SetMember(0, 9, x);
  EXPECT_EQ(zone->GetMemberCount(0), 3);
  // A valid index replaces (the list may then hold a camera twice).
  zone->SetMember(0, 2, x);
  COM_INSTANCE member;
  ASSERT_TRUE(zone->GetMember(0, 2, member));
  EXPECT_EQ(member.GetHandle(), x.GetHandle());
  zone->RemoveMember(0, x);
  ASSERT_TRUE(zone->GetMember(0, 0, member));
  EXPECT_EQ(member.GetHandle(), y.GetHandle());
  EXPECT_TRUE(zone->HasNoNullMember());
  zone->SetMember(3, 0, COM_INSTANCE());
  EXPECT_FALSE(zone->HasNoNullMember());

  // Bad list numbers and indices: warned, the fallbacks.
  const int32_t warnings = m_failures.Warnings();
  member = z;
  EXPECT_FALSE(zone->GetMember(4, 0, member));
  EXPECT_EQ(member.GetHandle(), z.GetHandle());
  EXPECT_FALSE(zone->GetMember(0, 5, member));
  EXPECT_EQ(zone->GetMemberCount(-1), -1);
  EXPECT_EQ(zone->GetListSetting(4), 0);
  zone->AddMember(4, x);
  zone->SetListSetting(7, 3);
  EXPECT_EQ(m_failures.Warnings(), warnings + 6);
  EXPECT_EQ(m_failures.Failures(), 0);

  // By number: 133 refuses a non-camera (as null), 136 leaves the result
  // alone for a bad index.
  zone->ClearMembers(1);
  COM_INSTANCE notCamera;
  ASSERT_TRUE(notCamera.CreateNewFromDescriptor(PLAIN_SCRIPT_ENTITY::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(notCamera);
  const int32_t add[2] = {1, static_cast<int32_t>(notCamera.GetWord())};
  zone->CallMethod(SCRIPT_ZONE::METHOD_ADD_MEMBER, add, nullptr);
  ASSERT_EQ(zone->GetMemberCount(1), 1);
  ASSERT_TRUE(zone->GetMember(1, 0, member));
  EXPECT_TRUE(member.IsNull());
  const int32_t get[2] = {1, 3};
  uint32_t slot = 0x1234;
  zone->CallMethod(SCRIPT_ZONE::METHOD_GET_MEMBER, get, &slot);
  EXPECT_EQ(slot, 0x1234u);
}

TEST_F(ScriptZoneTest, MethodsByNumber) {
  COM_INSTANCE zoneRef;
  RECORDING_ZONE* zone = NewZone(&zoneRef);
  uint8_t active = 9;
  const uint8_t off = 0;
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_SET_ACTIVE, const_cast<uint8_t*>(&off), nullptr);
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_IS_ACTIVE, nullptr, &active);
  EXPECT_EQ(active, 0);
  float angle = -7.0f * kZonePi / 2.0f;  // wrapped into [0, 2 pi)
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_SET_TRIGGER_ANGLE, &angle, nullptr);
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_GET_TRIGGER_ANGLE, nullptr, &angle);
  EXPECT_NEAR(angle, kZonePi / 2.0f, 1e-4f);
  float tolerance = 9.0f;  // clamped to pi
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_SET_ANGLE_TOLERANCE, &tolerance, nullptr);
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_GET_ANGLE_TOLERANCE, nullptr, &tolerance);
  EXPECT_NEAR(tolerance, kZonePi, 1e-4f);
  // 125: one box of half sizes along the axes.
  const float box[19] = {1, 2, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6};
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_SET_BOX, const_cast<float*>(box), nullptr);
  EXPECT_EQ(zone->GetVolumeCount(), 1);
  EXPECT_TRUE(zone->ContainsNode(VECTOR(4.9f, 2, 3)));
  EXPECT_FALSE(zone->ContainsNode(VECTOR(5.1f, 2, 3)));
  int32_t list[2] = {2, 41};
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_SET_LIST_SETTING, list, nullptr);
  int32_t setting = 0;
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_GET_LIST_SETTING, list, &setting);
  EXPECT_EQ(setting, 41);
  // 141: the GUID's text.
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_GET_GUID_STRING, nullptr, text);
  auto* guid = reinterpret_cast<VYN_STRING*>(text);
  EXPECT_EQ(std::string(guid->GetBuffer()), std::string(zone->GetGuidString().GetBuffer()));
  EXPECT_EQ(std::strlen(guid->GetBuffer()), 36u);
  guid->~VYN_STRING();
  // 142 logs the text as it stands: a format in it is not expanded.
  VYN_STRING line("50%s done %n%d");
  zoneRef.CallMethod(SCRIPT_ZONE::METHOD_LOG_TEXT, &line, nullptr);
  EXPECT_TRUE(m_failures.Contains("50%s done %n%d"));
  // The events' engine bodies and the placeholder do nothing.
  for (int32_t number : {120, 132, 140}) zoneRef.CallMethod(number, nullptr, nullptr);
  const KCOM::CLASS_DESCRIPTOR* descriptor = SCRIPT_ZONE::GetClassDescriptor();
  for (int32_t number = 121; number <= 124; ++number) {
    const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(number);
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(method->HasFlag800());
    EXPECT_EQ(method->GetReferenceArgumentCount(), 2);
    EXPECT_EQ(method->GetReferenceArgumentOffset(0), 0);
    EXPECT_EQ(method->GetReferenceArgumentOffset(1), 4);
  }
  EXPECT_TRUE(descriptor->GetMethodDescriptor(SCRIPT_ZONE::METHOD_LOG_TEXT)->HasFlag800());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- stored image

TEST_F(ScriptZoneTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_ZONE::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_ZONE::IMAGE_SIZE);
  constexpr int32_t kZoneId = 33;
  // Stored objects: their packed ids come back as the same handles.
  m_database->AddObject(SCRIPT_ZONE::CAMERA_CLASS_ID, 77, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE camera(m_database->CreateObjectHandle(SCRIPT_ZONE::CAMERA_CLASS_ID, 77, EmptyVynString(),
                                                           KCOM::FindCommunicatorDescriptor(SCRIPT_ZONE::CAMERA_CLASS_ID)));
  DATABANK_WRITER writer;
  {
    SCRIPT_ZONE zone(SCRIPT_ZONE::GetClassDescriptor(), nullptr, true);
    GUID guid;
    guid.Set(1, 2, 3, 4);
    zone.SetGuid(guid);
    zone.SetStartActive(false);
    zone.AddMember(2, camera);
    zone.SetListSetting(3, -6);
    m_database->AddObject(PLAIN_SCRIPT_ENTITY::CLASS_ID, 88, std::vector<uint8_t>(16, 0));
    const COM_INSTANCE bank(m_database->CreateObjectHandle(PLAIN_SCRIPT_ENTITY::CLASS_ID, 88, EmptyVynString(),
                                                           PLAIN_SCRIPT_ENTITY::GetClassDescriptor()));
    zone.FindBankElement(bank);
    zone.SetZoneGroup(4);
    const int32_t object = writer.AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, &zone);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), SCRIPT_ZONE::IMAGE_SIZE);
    uint32_t word = 0;
    std::memcpy(&word, &image[SCRIPT_ZONE::GUID_OFFSET], 4);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(image[SCRIPT_ZONE::INITIALLY_ACTIVE_OFFSET], 0);
    std::memcpy(&word, &image[SCRIPT_ZONE::LIST_SETTINGS_OFFSET + 12], 4);
    EXPECT_EQ(static_cast<int32_t>(word), -6);
    zone.ClearMembers(2);
    zone.ClearBanks();
  }
  m_database->AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kZoneId, SCRIPT_ZONE::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* zone = dynamic_cast<SCRIPT_ZONE*>(handle->GetInstance());
  ASSERT_NE(zone, nullptr);
  GUID expected;
  expected.Set(1, 2, 3, 4);
  EXPECT_EQ(zone->GetGuid(), expected);
  EXPECT_FALSE(zone->IsStartActive());
  EXPECT_EQ(zone->GetListSetting(3), -6);
  EXPECT_EQ(zone->GetZoneGroup(), 4);
  ASSERT_EQ(zone->GetMemberCount(2), 1);
  COM_INSTANCE member;
  ASSERT_TRUE(zone->GetMember(2, 0, member));
  EXPECT_EQ(member.GetHandle(), camera.GetHandle());
  ASSERT_EQ(zone->GetBankIds().size(), 1u);
  EXPECT_EQ(zone->GetBankIds()[0], COM_ID(PLAIN_SCRIPT_ENTITY::CLASS_ID, 88));
  EXPECT_EQ(zone->GetZoneWorld(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A zone built from its stored image takes its node from the image: its
// construction makes no node and no trigger of its own, which the image's
// node reference would only replace.
TEST_F(ScriptZoneTest, AZoneBuiltFromItsImageMakesNoNodeOrTriggerOfItsOwn) {
  constexpr int32_t kZoneId = 34;
  constexpr int32_t kNodeId = 35;
  m_database->AddObject(M3D::NODE::CLASS_ID, kNodeId, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    SCRIPT_ZONE zone(SCRIPT_ZONE::GetClassDescriptor(), nullptr, true);
    zone.SetNodeReference(COM_INSTANCE(m_database->CreateObjectHandle(M3D::NODE::CLASS_ID, kNodeId, EmptyVynString(),
                                                                      M3D::NODE::GetClassDescriptor())));
    ASSERT_GE(writer.AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, &zone), 0);
    zone.SetNodeReference(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, std::vector<uint8_t>(16, 0));
  // Every run-time object takes the next dynamic id: none is made between
  // the two probes.
  const int32_t before = NextDynamicObjectId();
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kZoneId, SCRIPT_ZONE::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* zone = dynamic_cast<SCRIPT_ZONE*>(handle->GetInstance());
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(NextDynamicObjectId(), before - 1) << "run-time objects were made for the zone read from its image";
  EXPECT_EQ(zone->GetNodeObjectId(), kNodeId);
  // A zone made at run time still comes with a node of its own that carries
  // a trigger.
  COM_INSTANCE made;
  ASSERT_TRUE(made.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
  M3D::NODE* node = SCRIPT_ZONE::From(made)->GetNode();
  ASSERT_NE(node, nullptr);
  EXPECT_NE(dynamic_cast<M3D::TRIGGER*>(node->GetEntity()), nullptr);
}

}  // namespace
}  // namespace VYN::TEST

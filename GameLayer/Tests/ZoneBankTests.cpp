// Zone banks with the game core's real world, real zones and the zones'
// installed link: the active stack as an entity walks through two zones,
// repeated and foreign events, the zone rectangle and its order, the kind
// mapping of the zone's camera lists, a bank read from data linked to active
// zones, the script methods that link a bank to a world, retriggering,
// unlinking on destruction, and the stored images through a databank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_ZONE;
using SINT::WORLD;
using SINT::ZONE_BANK;
using SINT::ZONE_BANK_ELM;

class ZoneBankTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    SINT::InstallZoneBankHooks();
  }
  void TearDown() override {
    WORLD::ClearZoneEvents();
    m_objects.clear();
    SINT::ZONE_BANK_LINK::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }

  ZONE_BANK* NewBank(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE bank;
    EXPECT_TRUE(bank.CreateNewFromDescriptor(ZONE_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(bank);
    if (reference != nullptr) *reference = bank;
    return ZONE_BANK::From(bank);
  }
  // An element whose own zone is a box of half sizes (hx, 50, hz) around
  // (x, 0, z); added to the bank.
  ZONE_BANK_ELM* AddElement(ZONE_BANK& bank, float x, float z, float hx = 50.0f, float hz = 50.0f) {
    COM_INSTANCE element;
    bank.CreateElement(element);
    ZONE_BANK_ELM* e = ZONE_BANK_ELM::From(element);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return nullptr;
    e->GetZone()->SetBox(VECTOR(x, 0, z), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), hx, 50.0f, hz);
    e->UpdateZoneRect();
    bank.AddElement(element);
    return e;
  }
  WORLD* NewWorld(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(world);
    if (reference != nullptr) *reference = world;
    return WORLD::From(world);
  }
  // A zone-triggering entity at (x, 0, 0).
  PLAIN_SCRIPT_ENTITY* NewEntity(float x, COM_INSTANCE* reference) {
    *reference = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(*reference);
    PLAIN_SCRIPT_ENTITY* entity = PLAIN_SCRIPT_ENTITY::From(*reference);
    entity->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    entity->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    entity->SetGlobalPositionXYZ(x, 0.0f, 0.0f);
    return entity;
  }
  // Method n with a reference argument.
  static void Call(const COM_INSTANCE& bank, int32_t number, const COM_INSTANCE& argument) {
    uint32_t word = P32<COM_HANDLE>(argument.GetHandle()).Raw();
    COM_INSTANCE self(bank);
    ZONE_BANK::GetClassDescriptor()->CallMethod(number, &self, nullptr, &word);
  }
  static bool Linked(ZONE_BANK_ELM& element, const COM_INSTANCE& bank) {
    for (const COM_ID& id : element.GetZone()->GetBankIds())
      if (id == bank.GetHandle()->GetComId()) return true;
    return false;
  }

  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- the active stack

TEST_F(ZoneBankTest, AnEntityWalkingThroughTwoZonesMovesTheCurrentElement) {
  COM_INSTANCE bankRef, worldRef, walker;
  ZONE_BANK* bank = NewBank(&bankRef);
  WORLD* world = NewWorld(&worldRef);
  // A around x = 0, B around x = 80 (overlapping A from 30 to 50), C far.
  ZONE_BANK_ELM* a = AddElement(*bank, 0, 0);
  ZONE_BANK_ELM* b = AddElement(*bank, 80, 0);
  AddElement(*bank, 1000, 0);
  // Linked and added to the world by method 20.
  Call(bankRef, ZONE_BANK::METHOD_LINK_TO_WORLD, worldRef);
  EXPECT_TRUE(Linked(*a, bankRef));
  EXPECT_EQ(world->GetZoneCount(), 3);
  PLAIN_SCRIPT_ENTITY* entity = NewEntity(-500.0f, &walker);
  world->AddEntity(walker);
  WORLD::UpdateWorlds();
  EXPECT_FALSE(bank->HasCurrentElement());
  EXPECT_EQ(bank->GetCurrentElement(), nullptr);
  EXPECT_EQ(bank->GetCurrentPosition(), -1);

  struct STEP {
    const char* what;
    float x;
    ZONE_BANK_ELM* current;
    int32_t position;
    int32_t active;
  };
  const STEP steps[] = {
      {"into A", 0.0f, a, 0, 1},
      {"into B as well", 40.0f, b, 1, 2},
      {"B empties: A again", 10.0f, a, 0, 1},
      {"back into B", 40.0f, b, 1, 2},
      {"A empties: B stays", 100.0f, b, 1, 1},
      {"B empties: none", 500.0f, nullptr, -1, 0},
  };
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.what);
    bank->ClearChanged();
    entity->SetGlobalPositionXYZ(step.x, 0.0f, 0.0f);
    WORLD::UpdateWorlds();
    EXPECT_EQ(bank->GetCurrentElement(), step.current);
    EXPECT_EQ(bank->GetCurrentPosition(), step.position);
    EXPECT_EQ(bank->GetActiveElementCount(), step.active);
    EXPECT_EQ(bank->HasCurrentElement(), step.current != nullptr);
    EXPECT_TRUE(bank->HasChanged());
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ZoneBankTest, RepeatedEmptiedAndForeignEventsFollowTheirOwnRules) {
  COM_INSTANCE bankRef;
  ZONE_BANK* bank = NewBank(&bankRef);
  ZONE_BANK_ELM* a = AddElement(*bank, 0, 0);
  // A second element on A's zone is never activated.
  COM_INSTANCE twin;
  bank->CreateElement(twin);
  ZONE_BANK_ELM::From(twin)->SetZone(a->GetZoneReference());
  bank->AddElement(twin);
  ZONE_BANK_ELM* b = AddElement(*bank, 500, 0);
  const COM_INSTANCE zoneA = a->GetZoneReference(), zoneB = b->GetZoneReference();
  COM_INSTANCE foreign;
  ASSERT_TRUE(foreign.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));

  bank->OnZoneOccupied(zoneA);
  EXPECT_EQ(bank->GetCurrentElement(), a);
  bank->ClearChanged();
  // Occupied again: nothing changes, Changed stays clear.
  bank->OnZoneOccupied(zoneA);
  EXPECT_EQ(bank->GetActiveElementCount(), 1);
  EXPECT_FALSE(bank->HasChanged());
  // A zone with no element: nothing at all.
  bank->OnZoneOccupied(foreign);
  bank->OnZoneEmptied(foreign);
  EXPECT_EQ(bank->GetActiveElementCount(), 1);
  EXPECT_FALSE(bank->HasChanged());
  // An emptied event for a zone without active element still sets Changed.
  bank->OnZoneEmptied(zoneB);
  EXPECT_TRUE(bank->HasChanged());
  EXPECT_EQ(bank->GetCurrentElement(), a);
  // Contains and IndexOf compare zones, the first element wins.
  EXPECT_TRUE(bank->Contains(zoneA));
  EXPECT_FALSE(bank->Contains(foreign));
  EXPECT_EQ(bank->IndexOf(zoneA), 0);
  EXPECT_EQ(bank->IndexOf(zoneB), 2);
  EXPECT_EQ(bank->IndexOf(foreign), -1);
  EXPECT_EQ(bank->FindElementByZone(zoneB), b);
  EXPECT_EQ(bank->GetBankKind(), SINT::CAM_BANK_ABC::KIND_ZONE);
  // Releasing the references empties the stack.
  bank->ReleaseReferences();
  EXPECT_FALSE(bank->HasCurrentElement());
}

// ---------------------------------------------------------------- the element

TEST_F(ZoneBankTest, TheRectangleStartsAtZeroAndIsAnsweredMaxFirst) {
  COM_INSTANCE element;
  ASSERT_TRUE(element.CreateNewFromDescriptor(ZONE_BANK_ELM::GetClassDescriptor(), VYN_STRING("")));
  ZONE_BANK_ELM* e = ZONE_BANK_ELM::From(element);
  ASSERT_NE(e->GetZone(), nullptr);
  float r[4] = {9, 9, 9, 9};
  e->GetZoneRect(r[0], r[1], r[2], r[3]);
  EXPECT_EQ(std::vector<float>(r, r + 4), std::vector<float>({0, 0, 0, 0}));
  // A zone without volume keeps a zero rectangle, without complaint.
  VM_LOG_CAPTURE log;
  e->UpdateZoneRect();
  EXPECT_EQ(log.Warnings(), 0);
  // The rectangle x 5..15, z 12..28 raised by 100: three of its bottom
  // corners give the rectangle.
  ASSERT_TRUE(e->GetZone()->AddPrismVolume(VECTOR(5, 0, 12), VECTOR(15, 0, 12), VECTOR(15, 0, 28), VECTOR(5, 0, 28),
                                           100.0f));
  e->SetZone(e->GetZoneReference());
  e->GetZoneRect(r[0], r[1], r[2], r[3]);
  EXPECT_EQ(std::vector<float>(r, r + 4), std::vector<float>({15, 28, 5, 12}));
  EXPECT_EQ(e->GetMinX(), 5.0f);
  EXPECT_EQ(e->GetMaxZ(), 28.0f);
  // The tests are the zone's: a point inside, a point beside, never along.
  EXPECT_TRUE(e->ContainsPoint(VECTOR(12, 50, 25)));
  EXPECT_TRUE(e->ContainsCoords(12, 50, 25));
  EXPECT_FALSE(e->ContainsPoint(VECTOR(16, 50, 25)));
  EXPECT_FALSE(e->MatchAlongPoint(VECTOR(12, 50, 25), VECTOR(1, 0, 0)));
  // A copy shares the zone and takes the rectangle.
  COM_INSTANCE copyRef;
  ASSERT_TRUE(copyRef.CreateNewFromDescriptor(ZONE_BANK_ELM::GetClassDescriptor(), VYN_STRING("")));
  ZONE_BANK_ELM* copy = ZONE_BANK_ELM::From(copyRef);
  copy->CopyFrom(e);
  EXPECT_EQ(copy->GetZone(), e->GetZone());
  EXPECT_EQ(copy->GetMaxX(), 15.0f);
}

TEST_F(ZoneBankTest, KindsReadTheZonesListsTwoThreeOneZero) {
  COM_INSTANCE element;
  ASSERT_TRUE(element.CreateNewFromDescriptor(ZONE_BANK_ELM::GetClassDescriptor(), VYN_STRING("")));
  ZONE_BANK_ELM* e = ZONE_BANK_ELM::From(element);
  SCRIPT_ZONE* zone = e->GetZone();
  std::vector<COM_INSTANCE> cameras;
  for (int32_t list = 0; list < 4; ++list) {
    cameras.push_back(PLAIN_SCRIPT_ENTITY::Create());
    zone->AddMember(list, cameras.back());
    zone->SetListSetting(list, list);
  }
  struct CASE {
    int32_t kind;
    int32_t list;
  };
  const CASE cases[] = {{0, 2}, {1, 3}, {2, 1}, {3, 0}, {4, -1}, {-1, -1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.kind);
    COM_INSTANCE member = PLAIN_SCRIPT_ENTITY::Create();
    e->GetZoneMember(c.kind, 0, member);
    if (c.list < 0) {
      EXPECT_TRUE(member.IsNull());
      EXPECT_EQ(e->GetZoneListSetting(c.kind), 0);
      continue;
    }
    EXPECT_EQ(member.GetHandle(), cameras[static_cast<size_t>(c.list)].GetHandle());
    EXPECT_EQ(e->GetZoneMember(c.kind, 0).GetHandle(), member.GetHandle());
    EXPECT_EQ(e->GetZoneListSetting(c.kind), c.list);
  }
  // A setting above 3 (or negative, taken unsigned) reads as 0.
  zone->SetListSetting(2, 4);
  EXPECT_EQ(e->GetZoneListSetting(0), 0);
  zone->SetListSetting(2, -1);
  EXPECT_EQ(e->GetZoneListSetting(0), 0);
}

// ---------------------------------------------------------------- linking

TEST_F(ZoneBankTest, ABankReadFromDataIsLinkedToItsZonesAndEveryZoneIsActive) {
  // Two element records, each a "ZBE_CHK" holding a zone's chunk stream
  // (the zone itself made inactive by its own stored flag).
  const std::vector<uint8_t> zone = OBJECT_DATA();
  const std::vector<uint8_t> record = OBJECT_DATA().Chunk("ZBE_CHK", 1, BYTES().Int(int32_t(zone.size())).Raw(zone));
  const std::vector<uint8_t> data =
      OBJECT_DATA()
          .Chunk("CBA_CHK", 1, BYTES().Int(2).Int(int32_t(record.size())).Raw(record).Int(int32_t(record.size())).Raw(record))
          .Chunk("ZBC_CHK", 1);
  COM_INSTANCE bankRef;
  ZONE_BANK* bank = NewBank(&bankRef);
  VM_LOG_CAPTURE log;
  bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(log.Warnings(), 0);
  ASSERT_EQ(bank->GetElementCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* element = dynamic_cast<ZONE_BANK_ELM*>(bank->GetElement(i));
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->GetZone(), nullptr);
    EXPECT_TRUE(Linked(*element, bankRef)) << i;
    EXPECT_TRUE(element->GetZone()->IsActive()) << i;
  }
  EXPECT_NE(dynamic_cast<ZONE_BANK_ELM*>(bank->GetElement(0))->GetZone(),
            dynamic_cast<ZONE_BANK_ELM*>(bank->GetElement(1))->GetZone());
  // A zone record longer than its chunk is refused.
  COM_INSTANCE element;
  bank->CreateElement(element);
  SCRIPT_ZONE* before = ZONE_BANK_ELM::From(element)->GetZone();
  const std::vector<uint8_t> cut = OBJECT_DATA().Chunk("ZBE_CHK", 1, BYTES().Int(40).Int(0));
  element.GetHandle()->ReadChunksReportMissing(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(ZONE_BANK_ELM::From(element)->GetZone(), before);
}

TEST_F(ZoneBankTest, RetriggeringTellsTheBankWhereAnEntityAlreadyStands) {
  COM_INSTANCE bankRef, worldRef, walker;
  ZONE_BANK* bank = NewBank(&bankRef);
  WORLD* world = NewWorld(&worldRef);
  ZONE_BANK_ELM* a = AddElement(*bank, 0, 0);
  AddElement(*bank, 500, 0);
  for (int32_t i = 0; i < 2; ++i) world->AddEntity(*dynamic_cast<ZONE_BANK_ELM*>(bank->GetElement(i))->GetZoneRef());
  // An entity standing in A before any triggering: the bank knows nothing.
  NewEntity(0.0f, &walker);
  Call(bankRef, ZONE_BANK::METHOD_LINK_TO_WORLD, worldRef);
  EXPECT_FALSE(bank->HasCurrentElement());
  bank->RetriggerZones(walker);
  EXPECT_EQ(bank->GetCurrentElement(), a);
  EXPECT_EQ(bank->GetActiveElementCount(), 1);
  // Asked again, the zones find the entity where it was: nothing changes.
  bank->ClearChanged();
  bank->RetriggerZones(walker);
  EXPECT_EQ(bank->GetActiveElementCount(), 1);
  EXPECT_FALSE(bank->HasChanged());
}

TEST_F(ZoneBankTest, UnlinkingAndDestructionTakeTheBankOutOfItsZones) {
  COM_INSTANCE worldRef, firstRef, secondRef;
  WORLD* world = NewWorld(&worldRef);
  ZONE_BANK* first = NewBank(&firstRef);
  ZONE_BANK_ELM* own = AddElement(*first, 0, 0);
  ZONE_BANK_ELM* shared = AddElement(*first, 500, 0);
  ZONE_BANK* second = NewBank(&secondRef);
  COM_INSTANCE sharing;
  second->CreateElement(sharing);
  ZONE_BANK_ELM::From(sharing)->SetZone(shared->GetZoneReference());
  second->AddElement(sharing);
  Call(firstRef, ZONE_BANK::METHOD_LINK_TO_WORLD, worldRef);
  Call(secondRef, ZONE_BANK::METHOD_LINK_TO_WORLD, worldRef);
  ASSERT_EQ(world->GetZoneCount(), 2);
  ASSERT_EQ(shared->GetZone()->GetBankIds().size(), 2u);
  // Method 21 unlinks the second bank and takes its zone out of the world.
  Call(secondRef, ZONE_BANK::METHOD_UNLINK_FROM_WORLD, worldRef);
  EXPECT_EQ(shared->GetZone()->GetBankIds().size(), 1u);
  EXPECT_EQ(world->GetZoneCount(), 1);
  Call(secondRef, ZONE_BANK::METHOD_LINK_TO_WORLD, worldRef);
  ASSERT_EQ(world->GetZoneCount(), 2);

  // The first bank goes: its own zone (no other bank) leaves the world, the
  // shared one stays with the second bank's id only.
  const COM_INSTANCE ownZone = own->GetZoneReference(), sharedZone = shared->GetZoneReference();
  const COM_ID secondId = secondRef.GetHandle()->GetComId();
  std::erase_if(m_objects, [&](const COM_INSTANCE& o) { return o.GetHandle() == firstRef.GetHandle(); });
  firstRef.Clear();
  SCRIPT_ZONE* ownZoneObject = SCRIPT_ZONE::From(ownZone);
  SCRIPT_ZONE* sharedZoneObject = SCRIPT_ZONE::From(sharedZone);
  EXPECT_TRUE(ownZoneObject->GetBankIds().empty());
  EXPECT_EQ(ownZoneObject->GetZoneWorld(), nullptr);
  EXPECT_EQ(sharedZoneObject->GetBankIds(), std::vector<COM_ID>({secondId}));
  EXPECT_EQ(sharedZoneObject->GetZoneWorld(), world);
  EXPECT_EQ(world->GetZoneCount(), 1);
}

// ---------------------------------------------------------------- stored images

TEST_F(ZoneBankTest, TheBankAndItsElementRoundTripThroughADatabank) {
  constexpr int32_t kBankId = 91, kElementId = 92, kZoneId = 93;
  auto stored = [&](int32_t classId, int32_t id, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, id, EmptyVynString(), descriptor));
  };
  DATABANK_WRITER writer;
  {
    SCRIPT_ZONE zone(SCRIPT_ZONE::GetClassDescriptor(), nullptr, true);
    ASSERT_GE(writer.AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, &zone), 0);

    // The rectangle from a live zone, then the stored zone in its place.
    COM_INSTANCE live;
    ASSERT_TRUE(live.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
    ASSERT_TRUE(SCRIPT_ZONE::From(live)->AddPrismVolume(VECTOR(5, 0, 12), VECTOR(15, 0, 12), VECTOR(15, 0, 28),
                                                         VECTOR(5, 0, 28), 100.0f));
    ZONE_BANK_ELM element(ZONE_BANK_ELM::GetClassDescriptor(), nullptr);
    element.SetName(VYN_STRING("hall"));
    element.SetZone(live);
    *element.GetZoneRef() = stored(SCRIPT_ZONE::CLASS_ID, kZoneId, SCRIPT_ZONE::GetClassDescriptor());
    ASSERT_GE(writer.AddObject(ZONE_BANK_ELM::CLASS_ID, kElementId, &element), 0);
    element.GetZoneRef()->Clear();

    ZONE_BANK bank(ZONE_BANK::GetClassDescriptor(), nullptr);
    bank.SetInfo(VYN_STRING("north"));
    bank.AddElement(stored(ZONE_BANK_ELM::CLASS_ID, kElementId, ZONE_BANK_ELM::GetClassDescriptor()));
    ASSERT_GE(writer.AddObject(ZONE_BANK::CLASS_ID, kBankId, &bank), 0);
    bank.ClearElements();
  }
  m_database->AddObject(SCRIPT_ZONE::CLASS_ID, kZoneId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(ZONE_BANK_ELM::CLASS_ID, kElementId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(ZONE_BANK::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kBankId, ZONE_BANK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<ZONE_BANK*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_STREQ(bank->GetInfo().GetBuffer(), "north");
  ASSERT_EQ(bank->GetElementCount(), 1);
  auto* element = dynamic_cast<ZONE_BANK_ELM*>(bank->GetElement(0));
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetName().GetBuffer(), "hall");
  ASSERT_NE(element->GetZone(), nullptr);
  EXPECT_EQ(element->GetZone()->GetHandle()->GetObjectId(), kZoneId);
  float r[4] = {};
  element->GetZoneRect(r[0], r[1], r[2], r[3]);
  EXPECT_EQ(std::vector<float>(r, r + 4), std::vector<float>({15, 28, 5, 12}));
  // The stored bank learns of its zone like any other.
  EXPECT_FALSE(bank->HasCurrentElement());
  bank->OnZoneOccupied(element->GetZoneReference());
  EXPECT_EQ(bank->GetCurrentElement(), element);
}

// A box zone keeps the faces of a prism zone whichever of its axes is
// upright: faces 2 and 3 are its top and bottom, so the rectangle taken from
// three bottom corners covers its whole floor (half sizes 100 along x and
// 200 along z round (10, 0, 20)), and the box holds the same points.
TEST_F(ZoneBankTest, ABoxZoneHasTheRectangleOfItsFloorWhicheverAxisIsUpright) {
  const VECTOR x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const struct {
    const char* name;
    VECTOR axes[3];
    float extents[3];
  } rows[] = {
      {"second axis upright", {x, y, z}, {100, 50, 200}},
      {"third axis upright", {x, z, y}, {100, 200, 50}},
      {"first axis upright", {y, z, x}, {50, 200, 100}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    COM_INSTANCE element;
    ASSERT_TRUE(element.CreateNewFromDescriptor(ZONE_BANK_ELM::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(element);
    ZONE_BANK_ELM* e = ZONE_BANK_ELM::From(element);
    SINT::SCRIPT_ZONE* zone = e->GetZone();
    ASSERT_NE(zone, nullptr);
    zone->SetBox(VECTOR(10, 0, 20), row.axes[0], row.axes[1], row.axes[2], row.extents[0], row.extents[1],
                 row.extents[2]);
    e->UpdateZoneRect();
    float r[4] = {};
    e->GetZoneRect(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(std::vector<float>(r, r + 4), std::vector<float>({110, 220, -90, -180}));
    // Face 3 is the floor: the corner of faces 3, 4, 0 lies at the bottom.
    VECTOR corner;
    ASSERT_TRUE(zone->GetGlobalCorner(0, 3, 4, 0, corner));
    EXPECT_EQ(corner.y, -50.0f);
    for (const VECTOR& p : {VECTOR(109, 49, 219), VECTOR(-89, -49, -179)}) EXPECT_TRUE(zone->ContainsNode(p));
    for (const VECTOR& p : {VECTOR(111, 0, 20), VECTOR(10, 51, 20), VECTOR(10, 0, 221)})
      EXPECT_FALSE(zone->ContainsNode(p));
  }
}

}  // namespace
}  // namespace VYN::TEST

// Areas: construction defaults and the own scene, "AREA_CHK" versions 1 to 4
// (cut chunks refused where they end), the catalogue, scenes and entities,
// the entity enumeration through the scenes, camera banks (methods 43 to
// 49), the save record with the current scene's own save and the events
// called through the area's actual class, the other script methods, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/ScratchSaveFolder.h"

namespace VYN::TEST {
namespace {

using SINT::AREA;
using SINT::AREA_SAVE_RECORD;
using E = TEST_SCRIPT_ENTITY;

// A script class derived from the area: it records the events it receives.
std::vector<int32_t>& DerivedAreaEvents() {
  // One list lives for the whole process, created at the first call. It outlasts each fixture, so
  // AreaTest::SetUp empties it; a test that looks at one step alone clears it again just before
  // that step.
  static std::vector<int32_t> events;
  return events;
}

// The callback's parameters don't say which method was called, so the number is fixed at compile
// time: each instantiation pushes its own N. Overriding a slot with another slot's instantiation
// would record the wrong event.
template <int32_t N>
int32_t RecordDerivedAreaEvent(void*, void*, void*) {
  DerivedAreaEvents().push_back(N);
  return 0;
}

constexpr int32_t kDerivedAreaClass = 6412;

// Builds the descriptor at the first call and returns the same one afterwards; it is not deleted.
// The construct callback calls this function again, so no object of the class may be created while
// the static is still being initialised: that would re-enter the initialiser.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* DerivedAreaClass() {
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = [] {
    // The derived class adds no fields, so the size of AREA is enough for its objects. A class
    // with members of its own would have to pass its own size here.
    auto* d = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
        VYN_STRING(""), kDerivedAreaClass, nullptr, static_cast<int32_t>(sizeof(AREA)),
        [](KCOM::CLASS_DESCRIPTOR* self) {
          // Construction and destruction work on storage the caller provides: placement new starts
          // the object there and the explicit destructor call ends it without freeing the memory.
          self->SetConstructDestruct(
              [](void* object, void*, void* arguments) {
                // The area is given the derived descriptor, not AREA's own. That is what lets an
                // event called through the object's actual class arrive at the overrides below.
                new (object) AREA(DerivedAreaClass(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* object, void*, void*) {
                // The untyped pointer is first taken as a COMMUNICATOR and then cast down, so the
                // compiler applies any offset between that base and AREA before the destructor
                // runs.
                static_cast<AREA*>(static_cast<KCOM::COMMUNICATOR*>(object))->~AREA();
                return 0;
              });
          // Each override pairs a slot with the instantiation for the same number, so the events
          // list can be compared directly with the METHOD_ON_ constants.
          self->OverrideMethod(AREA::METHOD_ON_ACTIVATED, &RecordDerivedAreaEvent<AREA::METHOD_ON_ACTIVATED>);
          self->OverrideMethod(AREA::METHOD_ON_SAVED, &RecordDerivedAreaEvent<AREA::METHOD_ON_SAVED>);
          self->OverrideMethod(AREA::METHOD_ON_LOADED, &RecordDerivedAreaEvent<AREA::METHOD_ON_LOADED>);
        },
        VYN_STRING(""), AREA::GetClassDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

// What the script machine is asked for.
std::vector<std::string>& MachineRequests() {
  static std::vector<std::string> requests;
  return requests;
}

// Installed as the fifth callback of VM_SERVICE by AreaImageTest. The argument is the group's name
// as a VYN_STRING, and the answer is a single byte set to 1; a caller that wants no answer may
// pass a null result. A request is recorded as "group " followed by the name.
int32_t RecordByteCodeRequest(void*, void* result, void* arguments) {
  MachineRequests().push_back(std::string("group ") + static_cast<VYN_STRING*>(arguments)->GetBuffer());
  if (result != nullptr) *static_cast<uint8_t*>(result) = 1;
  return 0;
}

// Installed as the second callback by the StopScript test. The argument points at the thread id,
// so killing thread 12 is recorded as "kill 12".
int32_t RecordKill(void*, void*, void* arguments) {
  MachineRequests().push_back("kill " + std::to_string(*static_cast<int32_t*>(arguments)));
  return 0;
}

// Keeps every object a test makes through its helpers alive until TearDown, with the fake scenes
// and entities installed for that whole time. Tests can therefore hold plain AREA pointers without
// counting references themselves.
class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's descriptors come first, because DerivedAreaClass passes AREA's descriptor to
    // its own constructor.
    InitAllClassDescriptorsOnce();
    E::Descriptor();
    TEST_SCENE::Descriptor();
    DerivedAreaClass();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    DerivedAreaEvents().clear();
    MachineRequests().clear();
  }
  // The order matters: the callbacks go first, so releasing objects reaches no recorder, and the
  // objects go before the fakes, because an area still holds an own scene that the fakes supplied.
  void TearDown() override {
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_objects.clear();
    m_fakes.reset();
  }

  // Creates an object of the given class and returns the stored reference, so it can be passed on
  // as the object of a method call. EXPECT is used because the fatal ASSERT macros cannot be used
  // in a function that returns a value.
  COM_INSTANCE& NewArea(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = AREA::GetClassDescriptor()) {
    m_objects.emplace_back();
    EXPECT_TRUE(m_objects.back().CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return m_objects.back();
  }
  // Stores a further reference to the object, which keeps it alive after the caller's own
  // reference has gone.
  COM_INSTANCE& Keep(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return m_objects.back();
  }
  // Makes a scene holding the given number of new entities, in creation order, so tests can
  // compare positions in the area's enumeration with positions in the scene's list.
  COM_INSTANCE NewScene(int32_t entities = 0) {
    COM_INSTANCE scene = Keep(TEST_SCENE::Create());
    for (int32_t i = 0; i < entities; ++i) TEST_SCENE::Of(scene)->entities.push_back(Keep(E::Create()));
    return scene;
  }

  // Feeds the body of a chunk to the reader; the version travels beside it and is not part of the
  // bytes. After writing, the stream is switched to reading and rewound, otherwise the reader
  // would begin behind the data. An empty vector is skipped because its data pointer may be null.
  static void ReadChunk(AREA* area, int32_t version, const std::vector<uint8_t>& bytes) {
    KCORE::MEM_STREAM stream;
    if (!bytes.empty()) stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetModeRead();
    stream.Rewind();
    area->ReadAreaChunk(stream, version);
  }

  // Calls method n on the area; the result's bytes are returned.
  template <typename RESULT>
  static RESULT Call(COM_INSTANCE& area, int32_t method, EXEC_STACK* arguments = nullptr) {
    // The result starts as zero, so a method that writes nothing answers 0. RESULT has to be as
    // wide as what the method writes: the yes/no methods are called with uint8_t. The call goes
    // through AREA's descriptor whatever the object's class, so overrides of the derived class are
    // not looked up here.
    RESULT result{};
    AREA::GetClassDescriptor()->CallMethod(method, &area, &result,
                                           arguments != nullptr ? arguments->GetData() : nullptr);
    return result;
  }
  static COM_INSTANCE CallForReference(COM_INSTANCE& area, int32_t method) {
    // The result is built in raw, zeroed storage, so no live COM_INSTANCE is overwritten. A char
    // buffer runs no destructor by itself: the reference is copied out and then destroyed by hand,
    // which gives back the one the method made.
    alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)] = {};
    AREA::GetClassDescriptor()->CallMethod(method, &area, storage, nullptr);
    COM_INSTANCE* result = std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
    COM_INSTANCE found = *result;
    result->~COM_INSTANCE();
    return found;
  }
  // Counts the events that begin with the prefix: rfind with position 0 can match at the start
  // only. "scene.SaveState" thus counts an event such as "scene.SaveState 100_7 -1", whatever
  // follows the name.
  static int32_t CountEvents(const std::string& prefix) {
    int32_t n = 0;
    for (const std::string& event : WorldEvents())
      if (event.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  // Catches what is logged, so tests can tell warnings from failures and search the text. Tests
  // clear it before a step whose messages they count.
  FAILURE_CAPTURE m_log;
  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
  // A deque: references to its elements stay valid as it grows.
  std::deque<COM_INSTANCE> m_objects;
};

// Two kinds of empty answer appear here: the current and start scene come back as null pointers,
// while the catalogue comes back as a reference that is null.
TEST_F(AreaTest, ANewAreaHasItsDefaultsAndAnOwnScene) {
  AREA* area = AREA::From(NewArea());
  ASSERT_NE(area, nullptr);
  EXPECT_NE(TEST_SCENE::Of(area->GetOwnScene()), nullptr);
  EXPECT_FALSE(area->IsPrepared());
  EXPECT_FALSE(area->IsActive());
  EXPECT_EQ(area->GetWorld(), nullptr);
  EXPECT_EQ(area->GetScriptThreadId(), -1);
  EXPECT_FALSE(area->GetScriptGuid().IsSet());
  EXPECT_FALSE(area->IsFogEnabled());
  EXPECT_EQ(area->GetFogColor().value, 0xFF7F7F7Fu);
  EXPECT_EQ(area->GetAmbientColor().value, 0xFF7F7F7Fu);
  EXPECT_EQ(area->GetFogNear(), 0.0f);
  EXPECT_EQ(area->GetFogFar(), 5000.0f);
  EXPECT_EQ(area->GetCameraBankId(), COM_ID());
  EXPECT_EQ(area->GetCurrentScene(), nullptr);
  EXPECT_EQ(area->GetStartScene(), nullptr);
  EXPECT_TRUE(area->GetCatalog().IsNull());
  EXPECT_EQ(area->GetEntityCount(), 0);
  // The own scene is the one scene made for a new area; none of the getters above created another.
  EXPECT_EQ(m_fakes->scenes.scenesCreated, 1);
}

// ---------------------------------------------------------------- "AREA_CHK"

TEST_F(AreaTest, VersionOneMakesANewScriptGuidAtEveryRead) {
  AREA* area = AREA::From(NewArea());
  // A version 1 body has no GUID: it is the catalogue's class and object number, both zero,
  // followed by a scene count of zero.
  const std::vector<uint8_t> chunk = BYTES().Int(0).Int(0).Int(0).Get();
  ReadChunk(area, 1, chunk);
  // Held as a copy, so the second read cannot change the value it is compared with.
  const GUID first = area->GetScriptGuid();
  EXPECT_TRUE(first.IsSet());
  ReadChunk(area, 1, chunk);
  EXPECT_TRUE(area->GetScriptGuid().IsSet());
  EXPECT_NE(area->GetScriptGuid(), first);
}

TEST_F(AreaTest, TheVersionsReadTheirFieldsAndAppendTheScenes) {
  const COM_INSTANCE a = NewScene(), b = NewScene();
  const COM_INSTANCE entity = Keep(E::Create()), other = Keep(E::Create());
  const COM_ID ida = a.GetHandle()->GetComId(), idb = b.GetHandle()->GetComId();
  const COM_ID ide = entity.GetHandle()->GetComId(), ido = other.GetHandle()->GetComId();
  const COM_ID bank(9458, 31);
  // Ids are stored as two words, the class first and the object number second.
  auto pair = [](BYTES& bytes, const COM_ID& id) { bytes.Int(id.GetClassId()).Int(id.GetObjectId()); };

  struct CASE {
    int32_t version;
    uint8_t cameraByte;
    bool bankSet;
  };
  // Only a camera byte of 1 announces a bank. With 0, 2 or 7 no id follows, and the reader must go
  // straight on to the next field. Version 2 has no camera byte at all, so its value in the table
  // is not written.
  for (const CASE& c : {CASE{2, 0, false}, CASE{3, 1, true}, CASE{3, 0, false}, CASE{3, 2, false},
                        CASE{4, 1, true}, CASE{4, 7, false}}) {
    SCOPED_TRACE(std::to_string(c.version) + " camera byte " + std::to_string(c.cameraByte));
    COM_INSTANCE& reference = NewArea();
    AREA* area = AREA::From(reference);
    BYTES bytes;
    bytes.Int(0).Int(0);                                              // no catalogue
    if (c.version >= 2) bytes.Int(0x11223344).Int(0x55667788).Int(0x0).Int(0x7F);  // GUID
    bytes.Int(2);
    pair(bytes, ida);
    pair(bytes, idb);
    if (c.version >= 3) {
      bytes.Byte(c.cameraByte);
      if (c.cameraByte == 1) pair(bytes, bank);
    }
    if (c.version >= 4) {
      // The first entity is listed twice on purpose, to show what becomes of a repeated reference.
      bytes.Int(3);
      pair(bytes, ide);
      pair(bytes, ido);
      pair(bytes, ide);
    }
    // Reading the same bytes twice into one area separates the fields that are replaced from the
    // lists that grow. The scenes become a, b, a, b: 2 + 2 = 4, with b at index 3.
    ReadChunk(area, c.version, bytes);
    ReadChunk(area, c.version, bytes);
    // The four words fill the GUID in memory order. The low half of the second word, 0x55667788,
    // becomes data2, hence 0x7788, and the lowest byte of the fourth word, 0x7F, lands in
    // data4[4].
    EXPECT_EQ(area->GetScriptGuid().data1, 0x11223344u);
    EXPECT_EQ(area->GetScriptGuid().data2, 0x7788u);
    EXPECT_EQ(area->GetScriptGuid().data4[4], 0x7Fu);
    // The readers append and never empty the list.
    ASSERT_EQ(area->GetSceneCount(), 4);
    EXPECT_EQ(area->GetScenes()[0], a);
    EXPECT_EQ(area->GetScenes()[3], b);
    EXPECT_EQ(area->IsCameraBankSet(), c.bankSet);
    EXPECT_EQ(area->GetCameraBankId(), c.bankSet ? bank : COM_ID());
    // A bank can be set and still be none of the three kinds: the class in its id, 9458, matches
    // none of them.
    EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_SHOT_BANK), 0);
    EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_PLANE_BANK), 0);
    EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_ZONE_BANK), 0);
    // Unlike scenes, entity references are not repeated. Two reads bring in six references, but
    // just the two different entities remain, in the order they first appeared, so index 1 is the
    // second one.
    EXPECT_EQ(area->GetEntityCount(), c.version >= 4 ? 2 : 0);
    if (c.version >= 4) EXPECT_EQ(area->GetEntityAt(1), other);
  }
  EXPECT_EQ(m_log.Warnings(), 0);
}

TEST_F(AreaTest, ACutChunkKeepsWhatWasWholeAndWarns) {
  const COM_INSTANCE scene = NewScene();
  const COM_ID id = scene.GetHandle()->GetComId();
  // Offsets of the whole chunk: catalogue 0 to 8, GUID to 24, scene count to 28, the one scene to
  // 36, camera byte to 37, bank id to 45, reference count to 49, the reference to 57. A case's
  // length tells which field is cut: 34 ends inside the scene, 36 just behind it, and 47 has the
  // full bank but half a reference count.
  const std::vector<uint8_t> whole =
      BYTES().Int(0).Int(0).Int(1).Int(2).Int(3).Int(4).Int(1).Int(id.GetClassId()).Int(id.GetObjectId()).Byte(1)
          .Int(9458).Int(5).Int(1).Int(9458).Int(6).Get();
  struct CASE {
    size_t bytes;
    bool guid;
    int32_t scenes;
    bool bank;
  };
  // Cut in the catalogue, the GUID, the scene count, the scenes, the camera
  // bank, the reference count, the references.
  for (const CASE& c : {CASE{6, false, 0, false}, CASE{20, false, 0, false}, CASE{26, true, 0, false},
                        CASE{34, true, 0, false}, CASE{36, true, 1, false}, CASE{40, true, 1, false},
                        CASE{47, true, 1, true}, CASE{52, true, 1, true}}) {
    SCOPED_TRACE(c.bytes);
    AREA* area = AREA::From(NewArea());
    m_log.Clear();
    // Takes the first c.bytes bytes, so everything before the cut is identical in all cases.
    ReadChunk(area, 4, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
    // Exactly one warning: reading stops at the first cut field, and the fields behind it are not
    // tried and reported in turn.
    EXPECT_EQ(m_log.Warnings(), 1);
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_EQ(area->GetScriptGuid().IsSet(), c.guid);
    EXPECT_EQ(area->GetSceneCount(), c.scenes);
    EXPECT_EQ(area->IsCameraBankSet(), c.bank);
    EXPECT_EQ(area->GetEntityCount(), 0);
  }
  // A count larger than the chunk refuses the list at once.
  AREA* area = AREA::From(NewArea());
  m_log.Clear();
  // One complete scene id follows the count, yet it is not taken either. The count also tests the
  // arithmetic: 0x10000000 ids of 8 bytes are 0x80000000 bytes, one more than a signed 32-bit
  // number can hold.
  ReadChunk(area, 2, BYTES().Int(0).Int(0).Int(1).Int(2).Int(3).Int(4).Int(0x10000000).Int(id.GetClassId())
                         .Int(id.GetObjectId()));
  EXPECT_EQ(area->GetSceneCount(), 0);
  EXPECT_EQ(m_log.Warnings(), 1);
}

TEST_F(AreaTest, TheCatalogueIsReboundFromItsIdWhenEmpty) {
  COM_INSTANCE catalog;
  ASSERT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
  Keep(catalog);
  const int32_t id = catalog.GetHandle()->GetObjectId();
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  // The chunk carries the catalogue as an id only, then four zero words of GUID and a scene count
  // of zero. The first GetCatalog call has to turn that id into the reference.
  ReadChunk(area, 2, BYTES().Int(AREA::CATALOG_CLASS_ID).Int(id).Int(0).Int(0).Int(0).Int(0).Int(0));
  EXPECT_EQ(area->GetCatalog(), catalog);
  EXPECT_EQ(area->GetCatalogObjectId(), id);
  EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_CATALOG_LOADED), 1);

  // The save record's loading empties the reference; it re-binds on use.
  AREA_SAVE_RECORD record;
  record.catalogObjectId = id;
  area->ApplySaveRecord(record);
  EXPECT_EQ(area->GetCatalog(), catalog);

  // Method 20 stores the reference and its id.
  EXEC_STACK none;
  // Setting an empty reference also resets the stored number to 0. Without that, the next use
  // would bind the old catalogue again from its id.
  none.PushComInstance(COM_INSTANCE());
  Call<int32_t>(reference, AREA::METHOD_SET_CATALOG, &none);
  EXPECT_EQ(area->GetCatalogObjectId(), 0);
  EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_CATALOG_LOADED), 0);
  // A new block for the second call, so that the catalogue is its one argument.
  EXEC_STACK set;
  set.PushComInstance(catalog);
  Call<int32_t>(reference, AREA::METHOD_SET_CATALOG, &set);
  EXPECT_EQ(area->GetCatalogObjectId(), id);
  EXPECT_EQ(m_log.Warnings(), 0);
}

// ---------------------------------------------------------------- scenes and entities

TEST_F(AreaTest, ScenesAreListedAndRemovedWithTheirAreaIdCleared) {
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  const COM_INSTANCE scene = NewScene();
  EXEC_STACK arguments;
  arguments.PushComInstance(scene);
  Call<int32_t>(reference, AREA::METHOD_ADD_SCENE, &arguments);
  // The list does not filter duplicates: adding the same scene twice gives two entries. The
  // removal further down takes out one of them, leaving 1, and still clears the scene's area id.
  Call<int32_t>(reference, AREA::METHOD_ADD_SCENE, &arguments);
  EXPECT_EQ(area->GetSceneCount(), 2);
  // The area id is set by hand, so that the empty id after the removal is a change made by the
  // area and not the scene's initial state.
  TEST_SCENE::Of(scene)->areaId = reference.GetHandle()->GetComId();
  Call<int32_t>(reference, AREA::METHOD_REMOVE_SCENE, &arguments);
  EXPECT_EQ(area->GetSceneCount(), 1);
  EXPECT_EQ(TEST_SCENE::Of(scene)->areaId, COM_ID());

  // Method 50 stores the start scene only; 59 empties it.
  Call<int32_t>(reference, AREA::METHOD_SET_START_SCENE, &arguments);
  ASSERT_NE(area->GetStartScene(), nullptr);
  EXPECT_EQ(*area->GetStartScene(), scene);
  EXPECT_EQ(area->GetCurrentScene(), nullptr);
  Call<int32_t>(reference, AREA::METHOD_CLEAR_START_SCENE);
  EXPECT_EQ(area->GetStartScene(), nullptr);
}

TEST_F(AreaTest, EntitiesGoToTheOwnSceneWithFlagsOneAndOne) {
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  const COM_INSTANCE entity = Keep(E::Create());
  const int32_t id = entity.GetHandle()->GetObjectId();
  const std::string own = std::to_string(area->GetOwnScene().GetHandle()->GetObjectId());
  EXEC_STACK arguments;
  arguments.PushComInstance(entity);
  // The four adding methods behave alike: each leads to a single AddEntity on the own scene, with
  // both flags 1. Clearing the events before each call makes entry 0 belong to the method under
  // test.
  for (int32_t method : {AREA::METHOD_ADD_ENTITY, AREA::METHOD_ADD_ENTITY2, AREA::METHOD_ADD_ENTITY3,
                         AREA::METHOD_ADD_ENTITY4}) {
    WorldEvents().clear();
    Call<int32_t>(reference, method, &arguments);
    ASSERT_EQ(WorldEvents().size(), 1u) << method;
    EXPECT_EQ(WorldEvents()[0], "scene.AddEntity " + own + " entity " + std::to_string(id) + " 1 1");
  }
  EXPECT_TRUE(area->ContainsEntity(entity));
  // The order of the two methods matters. The first finds the entity in the own scene and removes
  // it, giving one event; the second then finds nothing to remove and gives none. One removal is
  // enough although the entity was added four times.
  for (int32_t method : {AREA::METHOD_REMOVE_ENTITY, AREA::METHOD_REMOVE_ENTITY2}) {
    WorldEvents().clear();
    Call<int32_t>(reference, method, &arguments);
    // Only an entity of the own scene is removed.
    EXPECT_EQ(WorldEvents().size(), method == AREA::METHOD_REMOVE_ENTITY ? 1u : 0u);
  }
  EXPECT_FALSE(area->ContainsEntity(entity));

  // Called directly, AddEntity passes its flags on as given: the 0 arrives in the event as "1 0".
  area->AddEntity(entity, 1, 0);
  EXPECT_EQ(WorldEvents().back(), "scene.AddEntity " + own + " entity " + std::to_string(id) + " 1 0");
}

TEST_F(AreaTest, TheEnumerationAddsTheStartSceneWithoutACurrentScene) {
  AREA* area = AREA::From(NewArea());
  const COM_INSTANCE a = Keep(E::Create()), b = Keep(E::Create());
  area->AddEntityReference(a);
  area->AddEntityReference(b);
  EXPECT_EQ(area->GetEntityCount(), 2);
  const COM_INSTANCE scene = NewScene(3);
  area->SetStartScene(scene);
  // The area's own references come first, then the scene's entities: 2 + 3 = 5. Index 2 is
  // therefore the scene's entity 0 and index 4 its entity 2, while index 5, one past the end,
  // answers an empty reference.
  ASSERT_EQ(area->GetEntityCount(), 5);
  EXPECT_EQ(area->GetEntityAt(1), b);
  EXPECT_EQ(area->GetEntityAt(2), TEST_SCENE::Of(scene)->entities[0]);
  EXPECT_EQ(area->GetEntityAt(4), TEST_SCENE::Of(scene)->entities[2]);
  EXPECT_TRUE(area->GetEntityAt(5).IsNull());

  // A current scene counts instead of the start scene.
  const COM_INSTANCE current = NewScene(1);
  area->AddScene(current);
  area->SetCurrentScene(current, false);
  ASSERT_NE(area->GetCurrentScene(), nullptr);
  // The start scene's three entities drop out and the current scene's one takes their place: 2 + 1
  // = 3. The area's own references keep indices 0 and 1.
  ASSERT_EQ(area->GetEntityCount(), 3);
  EXPECT_EQ(area->GetEntityAt(2), TEST_SCENE::Of(current)->entities[0]);
}

TEST_F(AreaTest, CollectedChildrenAreTheEntitiesTheCatalogueAndTheCameraBank) {
  COM_INSTANCE catalog;
  ASSERT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
  Keep(catalog);
  AREA* area = AREA::From(NewArea());
  const COM_INSTANCE entity = Keep(E::Create()), bank = Keep(E::Create());
  area->AddEntityReference(entity);
  area->SetCatalog(catalog);
  area->SetCameraBank(bank);
  area->CollectChildren();
  // The order is fixed: entity references, then the catalogue, then the camera bank.
  ASSERT_EQ(area->GetChildCount(), 3);
  EXPECT_EQ(area->GetChild(0), entity);
  EXPECT_EQ(area->GetChild(1), catalog);
  EXPECT_EQ(area->GetChild(2), bank);
  // Queueing uses up the collected list, so the children have to be collected again before another
  // round.
  area->QueueChildrenReadTasks(nullptr);
  EXPECT_EQ(area->GetChildCount(), 0);
}

// ---------------------------------------------------------------- camera banks

TEST_F(AreaTest, CameraBankGettersWarnOnAnotherClassAndAnswerTheBoundBank) {
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  // Unset: every getter warns, naming the area, and answers empty.
  for (int32_t method : {AREA::METHOD_GET_SHOT_BANK, AREA::METHOD_GET_PLANE_BANK, AREA::METHOD_GET_ZONE_BANK}) {
    m_log.Clear();
    EXPECT_TRUE(CallForReference(reference, method).IsNull());
    EXPECT_EQ(m_log.Warnings(), 1);
    // The warning carries the area's object number, which is how a log reader finds the area
    // concerned.
    EXPECT_TRUE(m_log.Contains(std::to_string(reference.GetHandle()->GetObjectId())));
  }
  // Method 43 stores the bank's id; a bank of another class is answered
  // anyway, warned.
  const COM_INSTANCE bank = Keep(E::Create());
  EXEC_STACK arguments;
  arguments.PushComInstance(bank);
  Call<int32_t>(reference, AREA::METHOD_SET_CAMERA_BANK, &arguments);
  EXPECT_EQ(area->GetCameraBankId(), bank.GetHandle()->GetComId());
  m_log.Clear();
  // The getters and the yes/no methods differ for a bank of another class: the getter warns and
  // still hands it over, while the yes/no method below answers 0.
  EXPECT_EQ(CallForReference(reference, AREA::METHOD_GET_ZONE_BANK), bank);
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_ZONE_BANK), 0);

  struct CASE {
    int32_t classId;
    int32_t is;
  };
  for (const CASE& c : {CASE{AREA::SHOT_BANK_CLASS_ID, AREA::METHOD_IS_SHOT_BANK},
                        CASE{AREA::PLANE_BANK_CLASS_ID, AREA::METHOD_IS_PLANE_BANK},
                        CASE{AREA::ZONE_BANK_CLASS_ID, AREA::METHOD_IS_ZONE_BANK}}) {
    // Just the id is set here and no bank is bound. The yes/no methods decide from the class in
    // the id, so exactly one of the three answers 1 for each class.
    area->SetCameraBankId(COM_ID(c.classId, 5));
    for (int32_t is : {AREA::METHOD_IS_SHOT_BANK, AREA::METHOD_IS_PLANE_BANK, AREA::METHOD_IS_ZONE_BANK})
      EXPECT_EQ(Call<uint8_t>(reference, is), is == c.is ? 1 : 0) << c.classId;
    // An id with a zero number is not set.
    area->SetCameraBankId(COM_ID(c.classId, 0));
    EXPECT_EQ(Call<uint8_t>(reference, c.is), 0);
  }
  EXPECT_EQ(m_log.Failures(), 0);
}

// ---------------------------------------------------------------- save games

class AreaSaveTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    // A fatal failure inside Enter would return from Enter alone. The wrapper ends this SetUp as
    // well, so it does not carry on with a manager that was not obtained.
    ASSERT_NO_FATAL_FAILURE(m_manager = m_scratch.Enter("vyn-area-"));
  }
  // Undoes SetUp in reverse: the scratch folder is left first, then the base fixture releases its
  // objects.
  void TearDown() override {
    m_scratch.Leave();
    AreaTest::TearDown();
  }
  // Looks the section up without creating it, so asking leaves no trace in the save game. An
  // absent section gives an empty vector; otherwise the stored bytes are copied out of the
  // manager's stream.
  std::vector<uint8_t> Saved(const char* section, int32_t key) {
    SAVE_SECTION* source = m_manager->GetSection(VYN_STRING(section), false);
    if (source == nullptr) return {};
    KCORE::MEM_STREAM& stream = source->GetData(key);
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  }
  // Puts hand-made bytes into a section, creating it if needed. This lets a test load records that
  // SaveState would not write itself, such as a shortened one.
  void Store(const char* section, int32_t key, const std::vector<uint8_t>& bytes) {
    KCORE::MEM_STREAM stream(64);
    stream.SetWriteMode(true);
    if (!bytes.empty()) stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    m_manager->GetSection(VYN_STRING(section), true)->AddData(key, stream);
  }

  SCRATCH_SAVE_GAME m_scratch;
  SAVE_GAME_MANAGER* m_manager = nullptr;
};

TEST_F(AreaSaveTest, AStartSceneAloneIsSavedAndRestoredWithoutAttaching) {
  COM_INSTANCE& reference = NewArea(DerivedAreaClass());
  AREA* area = AREA::From(reference);
  const COM_INSTANCE scene = NewScene();
  area->AddScene(scene);
  area->SetStartScene(scene);
  area->SetCatalogObjectId(42);
  area->SaveState(VYN_STRING("areas"), 3);
  const COM_ID id = scene.GetHandle()->GetComId();
  // The record is 21 bytes: the id of the current scene, the id of the start scene, the active
  // byte and the catalogue's number. Without a current scene the first two words are zero.
  EXPECT_EQ(Saved("areas", 3), BYTES().Int(0).Int(0).Int(id.GetClassId()).Int(id.GetObjectId()).Byte(0).Int(42).Get());
  EXPECT_EQ(DerivedAreaEvents(), std::vector<int32_t>{AREA::METHOD_ON_SAVED});
  // No current scene: no scene saves itself.
  EXPECT_EQ(CountEvents("scene.SaveState"), 0);

  // The second area has the same class, so both events end up in one list: saved from the first
  // area, loaded from this one.
  COM_INSTANCE& copy = NewArea(DerivedAreaClass());
  AREA* loaded = AREA::From(copy);
  loaded->AddScene(scene);
  WorldEvents().clear();
  loaded->LoadState(VYN_STRING("areas"), 3);
  ASSERT_NE(loaded->GetStartScene(), nullptr);
  EXPECT_EQ(*loaded->GetStartScene(), scene);
  EXPECT_EQ(loaded->GetCurrentScene(), nullptr);
  EXPECT_EQ(loaded->GetCatalogObjectId(), 42);
  // Restoring a start scene just stores it. Attaching belongs to the current scene, as the next
  // test shows.
  EXPECT_EQ(CountEvents("scene.Attach"), 0);
  EXPECT_EQ(DerivedAreaEvents(), (std::vector<int32_t>{AREA::METHOD_ON_SAVED, AREA::METHOD_ON_LOADED}));
}

TEST_F(AreaSaveTest, TheCurrentSceneSavesAndLoadsItselfUnderItsId) {
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  const COM_INSTANCE scene = NewScene();
  area->AddScene(scene);
  area->SetCurrentScene(scene, false);
  ASSERT_NE(area->GetCurrentScene(), nullptr);
  WorldEvents().clear();
  area->SaveState(VYN_STRING("areas"), 4);
  const COM_ID id = scene.GetHandle()->GetComId();
  // The scene keeps its state in a section of its own, named from its class and object number,
  // with key -1. A scene of class 100 and number 7 would use "100_7".
  const std::string section = std::to_string(id.GetClassId()) + "_" + std::to_string(id.GetObjectId());
  EXPECT_EQ(CountEvents("scene.SaveState " + section + " -1"), 1);
  // Both id pairs name the scene although SetStartScene was not called: making a scene current
  // leaves it as the start scene in the record too.
  EXPECT_EQ(Saved("areas", 4),
            BYTES().Int(id.GetClassId()).Int(id.GetObjectId()).Int(id.GetClassId()).Int(id.GetObjectId()).Byte(0)
                .Int(0).Get());

  AREA* loaded = AREA::From(NewArea());
  loaded->AddScene(scene);
  WorldEvents().clear();
  loaded->LoadState(VYN_STRING("areas"), 4);
  ASSERT_NE(loaded->GetCurrentScene(), nullptr);
  EXPECT_EQ(*loaded->GetCurrentScene(), scene);
  // Loading a record with a current scene attaches that scene once and then has it load its own
  // section.
  EXPECT_EQ(CountEvents("scene.Attach"), 1);
  EXPECT_EQ(CountEvents("scene.LoadState " + section + " -1"), 1);
}

TEST_F(AreaSaveTest, TheActiveByteIsIgnoredAndAShortRecordChangesNothing) {
  const COM_INSTANCE scene = NewScene();
  const COM_ID id = scene.GetHandle()->GetComId();
  const std::vector<uint8_t> record =
      BYTES().Int(0).Int(0).Int(id.GetClassId()).Int(id.GetObjectId()).Byte(1).Int(77).Get();
  Store("areas", 1, record);
  // 20 of the 21 bytes: everything but the last byte of the catalogue's number.
  Store("areas", 2, std::vector<uint8_t>(record.begin(), record.end() - 1));
  AREA* area = AREA::From(NewArea(DerivedAreaClass()));
  area->LoadState(VYN_STRING("areas"), 1);
  // The stored active byte is 1, yet the area stays inactive; the other fields of the same record
  // are applied.
  EXPECT_FALSE(area->IsActive());
  EXPECT_EQ(area->GetCatalogObjectId(), 77);
  ASSERT_NE(area->GetStartScene(), nullptr);

  AREA* other = AREA::From(NewArea(DerivedAreaClass()));
  other->SetCatalogObjectId(5);
  // The load above has already recorded its event, so the list is emptied to show that the short
  // record raises none.
  DerivedAreaEvents().clear();
  m_log.Clear();
  other->LoadState(VYN_STRING("areas"), 2);
  EXPECT_EQ(other->GetCatalogObjectId(), 5);
  // The start scene's id is complete in the short record and is still not applied: a record takes
  // effect as a whole or not at all.
  EXPECT_EQ(other->GetStartScene(), nullptr);
  EXPECT_TRUE(DerivedAreaEvents().empty());
  EXPECT_EQ(m_log.Warnings(), 1);

  // A missing section leaves the area as it is, without a word.
  m_log.Clear();
  other->LoadState(VYN_STRING("nowhere"), 1);
  EXPECT_EQ(other->GetCatalogObjectId(), 5);
  EXPECT_EQ(m_log.Warnings(), 0);
}

TEST_F(AreaTest, TheActivatedEventRunsThroughTheActualClassThenTheCurrentScene) {
  COM_INSTANCE& reference = NewArea(DerivedAreaClass());
  AREA::From(reference)->RunActivatedEvent();
  EXPECT_EQ(DerivedAreaEvents(), std::vector<int32_t>{AREA::METHOD_ON_ACTIVATED});
  EXPECT_EQ(CountEvents("scene.RunActivatedEvent"), 0);
  const COM_INSTANCE scene = NewScene();
  AREA::From(reference)->AddScene(scene);
  AREA::From(reference)->SetCurrentScene(scene, false);
  DerivedAreaEvents().clear();
  AREA::From(reference)->RunActivatedEvent();
  EXPECT_EQ(DerivedAreaEvents(), std::vector<int32_t>{AREA::METHOD_ON_ACTIVATED});
  // The world's events were not cleared after the scene was set, so a count of one also shows that
  // SetCurrentScene, called with false, did not run the event by itself.
  EXPECT_EQ(CountEvents("scene.RunActivatedEvent"), 1);
  // The engine's own events do nothing.
  DerivedAreaEvents().clear();
  // A plain AREA keeps the engine's own method in this slot, so the recorder is not reached.
  Call<int32_t>(NewArea(), AREA::METHOD_ON_ACTIVATED);
  EXPECT_TRUE(DerivedAreaEvents().empty());
}

// ---------------------------------------------------------------- other methods

TEST_F(AreaTest, ActivationByScriptNeedsALoadedCatalogueAndAWorldWithDatabanks) {
  COM_INSTANCE& reference = NewArea();
  // Without a world and without a catalogue: nothing happens.
  Call<int32_t>(reference, AREA::METHOD_ACTIVATE);
  Call<int32_t>(reference, AREA::METHOD_DEACTIVATE);
  EXPECT_EQ(Call<uint8_t>(reference, AREA::METHOD_IS_ACTIVE), 0);
  EXPECT_TRUE(WorldEvents().empty());
  // Reserved methods do nothing.
  Call<int32_t>(reference, 56);
  Call<int32_t>(reference, 57);
  // The methods are numbered 0 to 59, so 56 and 57 are valid slots that can be called, and not
  // numbers beyond the table.
  EXPECT_EQ(AREA::GetClassDescriptor()->GetMethodCount(), 60);
  EXPECT_EQ(m_log.Failures(), 0);
}

TEST_F(AreaTest, StopScriptKillsTheThreadOnce) {
  VM_SERVICE::RegisterCallbacks(nullptr, &RecordKill, nullptr, nullptr, nullptr, nullptr, nullptr);
  AREA* area = AREA::From(NewArea());
  // A new area has thread id -1, so the first stop asks for nothing. With 12 set, the second asks
  // for the kill and puts the id back to -1, which makes the third do nothing again.
  area->StopScript();
  area->SetScriptThreadId(12);
  area->StopScript();
  area->StopScript();
  EXPECT_EQ(MachineRequests(), std::vector<std::string>{"kill 12"});
  EXPECT_EQ(area->GetScriptThreadId(), -1);
}

TEST_F(AreaTest, ReleasingAnAttachedAreaTakesItOutOfItsWorld) {
  COM_INSTANCE world;
  ASSERT_TRUE(world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
  COM_INSTANCE& reference = NewArea();
  AREA* area = AREA::From(reference);
  SINT::WORLD::From(world)->AddArea(reference, false, false);
  ASSERT_EQ(SINT::WORLD::From(world)->GetAreas().size(), 1u);
  // Called with these arguments, AddArea enters the area in the world's list; the area's own
  // pointer back to the world is set separately here, so that releasing finds a world to leave.
  area->SetWorldPointer(SINT::WORLD::From(world));
  area->ReleaseReferences();
  EXPECT_TRUE(SINT::WORLD::From(world)->GetAreas().empty());
  EXPECT_TRUE(area->GetOwnScene().IsNull());
  // The local world reference goes at the end of this test, while the area stays in m_objects
  // until TearDown. The plain pointer is cleared so that it does not outlast the world.
  area->SetWorldPointer(nullptr);
}

TEST_F(AreaTest, CopyToCarriesEveryFieldButTheQuadtrees) {
  AREA* area = AREA::From(NewArea());
  AREA* copy = AREA::From(NewArea());
  const COM_INSTANCE scene = NewScene();
  const COM_INSTANCE entity = Keep(E::Create());
  area->AddScene(scene);
  area->SetStartScene(scene);
  area->AddEntityReference(entity);
  area->SetCatalogObjectId(9);
  area->SetCameraBankId(COM_ID(AREA::SHOT_BANK_CLASS_ID, 3));
  area->SetScriptThreadId(4);
  GUID guid;
  guid.Set(1, 2, 3, 4);
  area->SetScriptGuid(guid);
  area->CopyTo(*copy);
  EXPECT_EQ(copy->GetSceneCount(), 1);
  ASSERT_NE(copy->GetStartScene(), nullptr);
  EXPECT_EQ(copy->GetEntityCount(), 1);
  EXPECT_EQ(copy->GetCatalogObjectId(), 9);
  EXPECT_EQ(copy->GetCameraBankId(), COM_ID(AREA::SHOT_BANK_CLASS_ID, 3));
  EXPECT_EQ(copy->GetScriptThreadId(), 4);
  EXPECT_EQ(copy->GetScriptGuid(), guid);
  // The own scene is shared and not duplicated: the copy gives up the one it was created with and
  // refers to the source's.
  EXPECT_EQ(copy->GetOwnScene(), area->GetOwnScene());
  // Both areas now hold thread id 4. The copy lets go of it, so just one area still names that
  // thread.
  copy->SetScriptThreadId(-1);
}

// ---------------------------------------------------------------- stored image

class AreaImageTest : public DATABANK_TEST {
 protected:
  // Adds the class descriptors and the fakes to the databank fixture, and installs the byte-code
  // callback so that the request made while loading is recorded and answered with yes.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    TEST_SCENE::Descriptor();
    E::Descriptor();
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
    MachineRequests().clear();
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, &RecordByteCodeRequest, nullptr, nullptr);
  }
  // Unloading comes while the fakes are still installed, since loaded areas hold own scenes from
  // them. The handles are dropped before the base fixture goes, because these tests use fixed
  // object numbers.
  void TearDown() override {
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    UnloadEverything();
    DropHandles(AREA::GetClassDescriptor());
    DropHandles(TEST_SCENE::Descriptor());
    DropHandles(E::Descriptor());
    m_fakes.reset();
    DATABANK_TEST::TearDown();
  }
  // Registers an object without data in the database and returns a reference to its handle. That
  // gives the tests an identity to store in an image and to compare with after loading.
  COM_INSTANCE Object(int32_t classId, int32_t objectId, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    m_database->AddObject(classId, objectId, {});
    return COM_INSTANCE(m_database->CreateObjectHandle(classId, objectId, EmptyVynString(), descriptor));
  }

  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
};

TEST_F(AreaImageTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, AREA::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), AREA::IMAGE_SIZE);
  const KCORE::IMAGE_LAYOUT* base =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::SCRIPT_ENTITY_CONTAINER::CLASS_ID);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetImageSize(), SINT::SCRIPT_ENTITY_CONTAINER::IMAGE_SIZE);

  constexpr int32_t kAreaId = 61;
  const COM_INSTANCE scene = Object(TEST_SCENE::CLASS_ID, 62, TEST_SCENE::Descriptor());
  const COM_INSTANCE entity = Object(TEST_SCENE::CLASS_ID, 63, TEST_SCENE::Descriptor());
  const COM_INSTANCE sub = Object(TEST_SCENE::CLASS_ID, 64, TEST_SCENE::Descriptor());
  GUID guid;
  // Four different words, so that a swapped or lost part of the GUID would show in the comparison.
  guid.Set(0xA1B2C3D4, 0x11112222, 0x33334444, 0x55556666);
  DATABANK_WRITER writer;
  {
    // This area has no handle and serves just as the source of the image. It ends with the block,
    // before the databank is stored, so whatever is checked afterwards has come from the image.
    AREA area(AREA::GetClassDescriptor(), nullptr);
    area.SetCatalogObjectId(65);
    area.AddScene(scene);
    area.SetStartScene(scene);
    area.AddEntityReference(entity);
    area.AddSubEntity(sub);
    area.SetScriptGuid(guid);
    area.SetCameraBankId(COM_ID(AREA::ZONE_BANK_CLASS_ID, 66));
    const int32_t object = writer.AddObject(AREA::CLASS_ID, kAreaId, &area);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // The image may be longer than the fixed part, as the area's lists have to be stored as well;
    // the offsets checked below lie inside the fixed part.
    ASSERT_GE(image.size(), AREA::IMAGE_SIZE);
    int32_t word = 0;
    // Words are copied out with memcpy because the image is a plain byte vector; reading it
    // through an int32_t pointer would break the aliasing rules. Offset 80 holds the catalogue's
    // number, 248 the script thread, 256 the object number of the camera bank and 212 the far fog
    // distance.
    std::memcpy(&word, &image[80], 4);
    EXPECT_EQ(word, 65);
    std::memcpy(&word, &image[248], 4);
    EXPECT_EQ(word, -1);
    std::memcpy(&word, &image[256], 4);
    EXPECT_EQ(word, 66);
    std::memcpy(&word, &image[180], 4);
    EXPECT_EQ(word, 0);
    float far = 0.0f;
    std::memcpy(&far, &image[212], 4);
    EXPECT_EQ(far, 5000.0f);
    area.ClearStartScene();
    // Run-time state in the image is not taken back: prepared, active, the
    // script thread.
    writer.SetWord(object, 184, 1);
    writer.SetWord(object, 220, 1);
    writer.SetWord(object, 248, 7);
  }
  // Read after the source area has made its own scene, so any increase from here on comes from
  // loading.
  const int32_t scenesBefore = m_fakes->scenes.scenesCreated;
  m_database->AddObject(AREA::CLASS_ID, kAreaId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kAreaId, AREA::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast checks that the object built from the image really is an AREA, before its fields are
  // read.
  auto* area = dynamic_cast<AREA*>(handle->GetInstance());
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetCatalogObjectId(), 65);
  ASSERT_EQ(area->GetSceneCount(), 1);
  EXPECT_EQ(area->GetScenes()[0], scene);
  ASSERT_EQ(area->GetEntityCount(), 1);
  EXPECT_EQ(area->GetEntityAt(0), entity);
  ASSERT_EQ(area->GetSubEntityCount(), 1);
  EXPECT_EQ(area->GetSubEntityAt(0), sub);
  EXPECT_EQ(area->GetScriptGuid(), guid);
  EXPECT_EQ(area->GetCameraBankId(), COM_ID(AREA::ZONE_BANK_CLASS_ID, 66));
  EXPECT_EQ(area->GetFogFar(), 5000.0f);
  EXPECT_EQ(area->GetFogColor().value, 0xFF7F7F7Fu);
  // The image says 7 at this point, the loaded area -1: a thread id from an earlier run names no
  // thread here. The prepared and active flags, stored as 1, are reset in the same way.
  EXPECT_EQ(area->GetScriptThreadId(), -1);
  EXPECT_FALSE(area->IsPrepared());
  EXPECT_FALSE(area->IsActive());
  EXPECT_EQ(area->GetWorld(), nullptr);
  // A new run-time own scene, and the script's byte-code group asked for.
  EXPECT_NE(TEST_SCENE::Of(area->GetOwnScene()), nullptr);
  EXPECT_GT(m_fakes->scenes.scenesCreated, scenesBefore);
  // Loading asks once for the byte-code group named by the GUID's text. It does not start the
  // script: the thread id above is still -1.
  EXPECT_EQ(MachineRequests(), std::vector<std::string>{"group " + std::string(guid.ToString().GetBuffer())});
}

}  // namespace
}  // namespace VYN::TEST

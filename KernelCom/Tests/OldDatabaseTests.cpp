/*
 * Checks the older object database from the inside out: entries in type lists, lists in a
 * database, databases and big files behind their handlers, and the manager and container reader on
 * top. The fixture makes one type known, because a database creates the object of a new entry
 * through its type. The fake objects count their release and destruction in two globals, which
 * show who was told and who was freed. Tests on files first write a big file into a scratch folder
 * and set the static service, and those using the databank name clear it at the end. Cursor and
 * query tests need no fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/BigFileHandler.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseHandler.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/DataQuery.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCom/Sources/OldCom/TypeRegistry.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCom/Tests/TableTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/OldObjectFake.h"

namespace VYN {
namespace {

using KCOM::INDEX;
using KCOM::INDEX_BY_TYPE;
using KCOM::OLD_DATABASE;
using TEST::BYTE_VECTOR;
using WRITER = TEST::TABLE_FILE_WRITER;

constexpr int32_t THING = 0x30001;
// Both counters live outside the objects because they are read after the objects are gone. SetUp
// sets them back to zero.
int32_t g_destroyed = 0;
int32_t g_released = 0;

class THING_TYPE : public KCOM::DESC {
 public:
  THING_TYPE() : DESC(THING, "thing", 1, 0, "an old thing") {}
  bool ExecuteCommand(KCOM::COM_OBJECT*, int32_t, PARAMETER_ARRAY&) override { return false; }
  // The object gets the addresses of the two counters. It is freed by the entry that owns it, not
  // by a test.
  KCOM::COM_OBJECT* CreateObject() override { return new TEST::FAKE_OLD_OBJECT(this, &g_destroyed, &g_released); }
};

// The old type "thing" (0x30001) known to the type manager.
class OldDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    g_released = 0;
    // The slot must exist before the type can be added. The type's id 0x30001 belongs to the
    // registry key 0x30000, and without this AddIndex gives no entry.
    m_registry.Init(1);
    m_registry.AddType(&m_type);
    TYPE_MANAGER::Instance()->AddRegistry(&m_registry);
  }
  // The manager outlives the fixture and holds a pointer to its registry, so the registry has to
  // leave before the members are destroyed.
  void TearDown() override { TYPE_MANAGER::Instance()->RemoveRegistry(&m_registry); }

  // Builds the head of stored data: the tag filled up to 8 letters with underscores, then the
  // version, then one more number if asked. That makes 12 bytes, or 16 with the extra one.
  static BYTE_VECTOR Header(const char* tag, int32_t version, bool extra = false) {
    BYTE_VECTOR bytes;
    std::string letters(tag);
    letters.resize(8, '_');
    bytes.insert(bytes.end(), letters.begin(), letters.end());
    WRITER::PutInt(bytes, version);
    if (extra) WRITER::PutInt(bytes, 77);
    return bytes;
  }

  // Declared first, so it is made before the type and the registry and destroyed after them.
  TEST::FAILURE_CAPTURE m_failures;
  THING_TYPE m_type;
  KCOM::TYPE_REGISTRY m_registry{0x30000};
};

TEST_F(OldDatabase, EntriesLiveInBucketsOfTheirIdAndOwnTheirObjects) {
  // The bucket follows the size of the id without its sign, so 17 and -17 share bucket 1.
  // INT32_MIN has no positive counterpart in 32 bits and still has to give a valid bucket.
  EXPECT_EQ(INDEX_BY_TYPE::Bucket(17), 1);
  EXPECT_EQ(INDEX_BY_TYPE::Bucket(-17), 1);
  EXPECT_EQ(INDEX_BY_TYPE::Bucket(0), 0);
  EXPECT_EQ(INDEX_BY_TYPE::Bucket(INT32_MIN), 0);

  OLD_DATABASE database;
  // The first entry of a type creates its list. The other two join it, so there is one list with
  // three entries.
  INDEX* lamp = database.AddIndex("lamp", THING, 17);
  INDEX* dynamic = database.AddIndex("", THING, -17);
  INDEX* zero = database.AddIndex("zero", THING, 0);
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(dynamic, nullptr);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(database.GetTypeListCount(), 1);
  EXPECT_EQ(database.CountIndexes(), 3);

  INDEX_BY_TYPE* list = database.FindTypeList(THING);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetDatabase(), &database);
  // The list keeps two orders. The chain runs newest first: zero, dynamic, lamp. Positions follow
  // the buckets, and within bucket 1 the older lamp comes before dynamic.
  EXPECT_EQ(list->GetFirst(), zero);  // newest first
  EXPECT_EQ(list->NextIndex(zero), dynamic);
  EXPECT_EQ(list->GetCount(), 3);
  // Buckets laid end to end: bucket 0 (id 0), then bucket 1 (17, -17).
  EXPECT_EQ(list->GetAt(0), zero);
  EXPECT_EQ(list->GetAt(1), lamp);
  EXPECT_EQ(list->GetAt(2), dynamic);
  EXPECT_EQ(list->GetAt(3), nullptr);
  EXPECT_EQ(list->GetAt(-1), nullptr);
  EXPECT_EQ(database.FindIndex(THING, -17), dynamic);
  EXPECT_EQ(database.FindIndexByName(THING, "lamp"), lamp);

  // The entry gives its object identity and name; the object is loaded.
  KCOM::COM_OBJECT* object = lamp->GetObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetObjectId(), 17);
  EXPECT_EQ(object->GetTypeId(), THING);
  EXPECT_EQ(object->GetNameSource(), lamp);
  EXPECT_STREQ(object->GetName(), "lamp");
  EXPECT_TRUE(object->IsLoaded());
  EXPECT_TRUE(list->HasIndexOf(object));
  EXPECT_TRUE(lamp->GetFlag0());
  // An entry made at run time has no stored data, which -1 marks for both position and size.
  EXPECT_EQ(lamp->GetDataPosition(), -1);
  EXPECT_EQ(lamp->GetDataSize(), -1);
  EXPECT_EQ(lamp->GetDatabase(), &database);
  // The sign of the id decides: -17 is dynamic, 17 is not.
  EXPECT_TRUE(dynamic->IsDynamic());
  EXPECT_FALSE(lamp->IsDynamic());
  // Without a name of its own, the entry has none (no entity names here).
  EXPECT_EQ(dynamic->GetName(), nullptr);
  // The type counted one run-time object and two stored ones.
  EXPECT_EQ(m_type.GetCounter(0), 1);
  EXPECT_EQ(m_type.GetCounter(1), 2);
  EXPECT_EQ(m_type.GetObjectCount(), 3);

  // A use is counted only while the object is in use.
  lamp->AddUse();
  object->SetRegistered(true);
  lamp->AddUse();
  object->SetRegistered(false);
  // Of the two calls, the first came before the object was registered and did not count.
  EXPECT_EQ(lamp->GetUseCount(), 1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(OldDatabase, RemovingTheLastEntryDropsItsTypeList) {
  OLD_DATABASE database;
  // The live count covers the whole process, so the test compares with its value before the first
  // entry and not with zero.
  const int32_t live = INDEX::GetLiveCount();
  ASSERT_NE(database.AddIndex("a", THING, 5), nullptr);
  ASSERT_NE(database.AddIndex("b", THING, 21), nullptr);  // same bucket
  EXPECT_TRUE(database.RemoveIndex(THING, 5));
  EXPECT_FALSE(database.RemoveIndex(THING, 5));
  // Ids 5 and 21 share a bucket. Taking 5 out must leave 21 reachable there.
  EXPECT_EQ(database.FindIndex(THING, 21)->GetObjectId(), 21);
  EXPECT_EQ(database.GetTypeListCount(), 1);
  EXPECT_TRUE(database.RemoveIndex(THING, 21));
  // A list without entries is not kept. The entries took their objects with them, so two are
  // destroyed below.
  EXPECT_EQ(database.GetTypeListCount(), 0);
  EXPECT_EQ(database.FindTypeList(THING), nullptr);
  EXPECT_FALSE(database.RemoveIndex(THING, 21));
  EXPECT_EQ(INDEX::GetLiveCount(), live);
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(m_type.GetObjectCount(), 0);

  // An unknown type gives no entry (a warning, no failure).
  EXPECT_EQ(database.AddIndex("x", 0x40001, 1), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  // An entry destroyed while in use is reported; it goes all the same.
  INDEX* busy = database.AddIndex("busy", THING, 3);
  // Set by hand so that the removal meets an entry in use. The report does not stop the removal,
  // and the live count is back where it began.
  busy->SetInUse(true);
  EXPECT_TRUE(database.RemoveIndex(THING, 3));
  EXPECT_EQ(m_failures.Failures(), 1);
  EXPECT_EQ(INDEX::GetLiveCount(), live);
}

TEST_F(OldDatabase, EntryHeadersGiveThePositionAndSizeOfTheData) {
  // The size is the length of the header that was read: 8 letters and a version make 12, and
  // version 3 adds a number for 16. A header that is refused leaves -1.
  const struct {
    const char* what;
    BYTE_VECTOR bytes;
    bool read;
    int32_t size;
  } cases[] = {
      {"HDATA version 2", Header("HDATA", 2), true, 12},
      {"HDATA version 3", Header("HDATA", 3, true), true, 16},
      {"HDATA version 1", Header("HDATA", 1), false, -1},
      {"HDATA version 9", Header("HDATA", 9), false, -1},
      {"another tag", Header("NEXTOBJ", 1), true, 12},
      {"version 3 cut short", Header("HDATA", 3), false, -1},
      {"header cut short", BYTE_VECTOR{'H', 'D', 'A'}, false, -1},
  };
  for (const auto& c : cases) {
    // Four bytes in front put the header at a place other than zero, so the expected 4 must come
    // from the stream's position.
    BYTE_VECTOR bytes{0, 0, 0, 0};
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SeekTo(4);
    // Entries come from New and go back through Delete, so the pointer needs this deleter and not
    // the usual one.
    std::unique_ptr<INDEX, void (*)(INDEX*)> entry(INDEX::New(stream), &INDEX::Delete);
    EXPECT_EQ(entry->ReadHeader(stream), c.read) << c.what;
    // The position is noted before the header is judged, so it is set even where reading fails.
    EXPECT_EQ(entry->GetDataPosition(), 4) << c.what;
    EXPECT_EQ(entry->GetDataSize(), c.size) << c.what;
  }
  EXPECT_EQ(m_failures.Failures(), 0);

  // A stored entry joins its type list only when its header was read.
  OLD_DATABASE database;
  BYTE_VECTOR good;
  WRITER::PutInt(good, THING);
  WRITER::PutInt(good, 8);
  const BYTE_VECTOR header = Header("HDATA", 2);
  good.insert(good.end(), header.begin(), header.end());
  KCORE::MEM_STREAM goodStream(good.data(), static_cast<int32_t>(good.size()));
  EXPECT_TRUE(database.ReadIndex(goodStream));
  ASSERT_NE(database.FindIndex(THING, 8), nullptr);
  // Type and id take 4 bytes each, so the header begins at 8. Its 12 bytes are the size.
  EXPECT_EQ(database.FindIndex(THING, 8)->GetDataPosition(), 8);
  EXPECT_EQ(database.FindIndex(THING, 8)->GetDataSize(), 12);
  BYTE_VECTOR old;
  WRITER::PutInt(old, THING);
  WRITER::PutInt(old, 9);
  const BYTE_VECTOR obsolete = Header("HDATA", 1);
  old.insert(old.end(), obsolete.begin(), obsolete.end());
  KCORE::MEM_STREAM oldStream(old.data(), static_cast<int32_t>(old.size()));
  EXPECT_FALSE(database.ReadIndex(oldStream));
  // The refused entry with id 9 was not added. The count is still that of id 8.
  EXPECT_EQ(database.CountIndexes(), 1);
}

TEST_F(OldDatabase, StoredTypeListsAreCheckedBeforeUse) {
  BYTE_VECTOR bytes;
  WRITER::PutInt(bytes, THING);
  WRITER::PutInt(bytes, 2);
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  INDEX_BY_TYPE list(stream);
  EXPECT_EQ(list.GetTypeId(), THING);
  // GetListCount gives the number from the stream, GetCount what the buckets hold. They differ
  // until entries are really added.
  EXPECT_EQ(list.GetListCount(), 2);
  EXPECT_EQ(list.GetCount(), 0);  // read entries are not in the buckets
  KCORE::MEM_STREAM written;
  list.Write(written);
  // Type and count are written back, 4 bytes each.
  EXPECT_EQ(written.GetSize(), 8);

  // The values just outside both ends of the range. The same list is read again, so a count of 0
  // also shows that the earlier 2 is not kept after a failure.
  for (const int32_t count : {-1, INDEX_BY_TYPE::MAX_STORED_COUNT + 1}) {
    BYTE_VECTOR bad;
    WRITER::PutInt(bad, THING);
    WRITER::PutInt(bad, count);
    KCORE::MEM_STREAM badStream(bad.data(), static_cast<int32_t>(bad.size()));
    EXPECT_FALSE(list.Read(badStream)) << count;
    EXPECT_EQ(list.GetListCount(), 0) << count;
  }
  BYTE_VECTOR cut{1, 2, 3};
  KCORE::MEM_STREAM cutStream(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_FALSE(list.Read(cutStream));
  // A stored list's damage is warned, never reported.
  EXPECT_EQ(m_failures.Failures(), 0);
  // One warning for each of the two bad counts and one for the stream that ends inside its first
  // number.
  EXPECT_EQ(m_failures.Warnings(), 3);
}

TEST_F(OldDatabase, HandlersSearchTheNewestListFirstAndDropByName) {
  DATABASE_HANDLER handler;
  EXPECT_EQ(handler.AddDatabase(VYN_STRING("a")), 0);
  EXPECT_EQ(handler.AddDatabase(VYN_STRING("b")), 1);
  // Names may repeat. A new database is appended even if one with that name exists, and its
  // position is returned.
  EXPECT_EQ(handler.AddDatabase(VYN_STRING("a")), 2);
  INDEX* oldest = handler.GetDatabase(0)->AddIndex("", THING, 4);
  INDEX* newest = handler.GetDatabase(2)->AddIndex("", THING, 4);
  handler.GetDatabase(1)->AddIndex("named", THING, 6);
  EXPECT_EQ(handler.GetCurrentDatabase(), handler.GetDatabase(0));
  // Databases 0 and 2 both have id 4. The search starts at the end, while the current database is
  // the first one.
  EXPECT_EQ(handler.FindIndex(THING, 4), newest);
  EXPECT_EQ(handler.FindIndexByName(THING, "named")->GetObjectId(), 6);
  EXPECT_EQ(handler.CountIndexes(), 3);
  // Removal goes oldest first and stops at the first list that had it.
  EXPECT_TRUE(handler.RemoveIndex(THING, 4));
  // The entry removed was the one in database 0, so the search from the other end still gives the
  // entry of database 2.
  EXPECT_EQ(handler.FindIndex(THING, 4), newest);
  EXPECT_NE(oldest, nullptr);
  EXPECT_TRUE(handler.HasDatabase(VYN_STRING("b")));

  // This drops "b" and keeps both called "a". The next removal then takes the two together.
  handler.RemoveDatabasesNotNamed(VYN_STRING("a"));
  EXPECT_EQ(handler.GetDatabaseCount(), 2);
  EXPECT_FALSE(handler.HasDatabase(VYN_STRING("b")));
  handler.RemoveDatabasesNamed(VYN_STRING("a"));
  EXPECT_EQ(handler.GetDatabaseCount(), 0);
  EXPECT_EQ(handler.GetCurrentDatabase(), nullptr);
  EXPECT_EQ(handler.FindIndex(THING, 4), nullptr);
}

TEST_F(OldDatabase, BigFileHandlerAnswersWithTheNewestBigFile) {
  TEST::TABLE_SCRATCH scratch;
  // The service is static, so what an earlier test left in it is cleared before the files are
  // used.
  DATABASE_SERVICE::Reset();
  DATABASE_SERVICE::SetDatabaseConnect(false);
  for (const char* name : {"first", "second"}) {
    TEST::BIG_FILE_WRITER writer(scratch / name);
    writer.AddObject(THING, 1, BYTE_VECTOR{1, 2, 3});
    // Id 1 is in both files and id 2 just in the older. One lookup thus tests the order, the other
    // the fallback to an older file.
    if (std::string(name) == "first") writer.AddObject(THING, 2, BYTE_VECTOR{4});
    ASSERT_TRUE(writer.Write());
  }
  BIG_FILE_HANDLER handler;
  EXPECT_EQ(handler.AddBigFile(VYN_STRING((scratch / "first").c_str())), 0);
  EXPECT_EQ(handler.AddBigFile(VYN_STRING((scratch / "second").c_str())), 1);
  ASSERT_TRUE(handler.GetBigFile(0)->Reload());
  ASSERT_TRUE(handler.GetBigFile(1)->Reload());
  INDEX_CURSOR cursor;
  // The result is the position of the file, or -1 if none lists the object. The cursor starts
  // invalid and is set by the hit. Passing null is allowed where the place is not wanted.
  EXPECT_EQ(handler.FindEntry(THING, 1, &cursor), 1);
  EXPECT_TRUE(cursor.IsValid());
  EXPECT_EQ(handler.FindEntry(THING, 2, nullptr), 0);
  EXPECT_EQ(handler.FindEntry(THING, 3, nullptr), -1);
  EXPECT_TRUE(handler.HasEntry(THING, 2));
  EXPECT_FALSE(handler.HasEntry(THING, 3));
  handler.RemoveBigFilesNotNamed(VYN_STRING((scratch / "second").c_str()));
  EXPECT_EQ(handler.GetBigFileCount(), 1);
  // Id 2 was in the file that has now been dropped.
  EXPECT_FALSE(handler.HasEntry(THING, 2));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(OldDatabase, ManagerResolvesOldReferencesAndKeepsNamedEntries) {
  TEST::TABLE_SCRATCH scratch;
  DATABASE_SERVICE::Reset();
  DATABASE_SERVICE::SetDatabaseConnect(false);
  TEST::BIG_FILE_WRITER writer(scratch / "bank");
  writer.AddObject(THING, 5, BYTE_VECTOR{1});
  writer.AddObject(THING, 6, BYTE_VECTOR{2});
  ASSERT_TRUE(writer.Write());
  // The name is static, and it is set before the manager is made. It is set back to empty at the
  // end for the tests that follow.
  DATABASE::SetDatabankName(VYN_STRING((scratch / "bank").c_str()));
  {
    KCOM::DATABASE_MANAGER manager;
    EXPECT_EQ(KCOM::DATABASE_MANAGER::GetInstance(), &manager);
    // The three ids cover the cases: 5 is in the big file and has an entry, 6 is in the file
    // alone, and 7 is in neither.
    INDEX* entry = manager.GetDatabankHandler()->GetCurrentDatabase()->AddIndex("five", THING, 5);

    // Only objects a big file lists are looked up; 6 has no entry.
    OBJECT_CONTAINER list;
    list.AddId(THING, 5);
    list.AddId(THING, 6);
    list.AddId(THING, 7);
    manager.ResolveObjectList(&list);
    // The list keeps its places. An object that cannot be resolved leaves a null there and does
    // not stop the others.
    EXPECT_EQ(list.GetData(0), entry);
    EXPECT_EQ(list.GetData(1), nullptr);
    EXPECT_EQ(list.GetData(2), nullptr);

    // A name starting with "DYN_" gives no entry, and nothing is reported as a failure.
    EXPECT_EQ(manager.CreateNamedEntry("DYN_thing", THING, 40, 0), nullptr);
    INDEX* kept = manager.CreateNamedEntry("thing", THING, 41, 3);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(manager.CreateNamedEntry("short", THING, 42, -1), nullptr);
    EXPECT_EQ(manager.GetAutomaticDeleteCount(), 1);
    EXPECT_EQ(manager.FindEntryByName(THING, "thing"), kept);
    // An entry made by name is found by its name but not through the search for created entries,
    // though type and id match.
    EXPECT_EQ(manager.FindCreatedEntry(THING, 41), nullptr);
    manager.ResetRuntimeList();
    // The reset takes the named entries with it, and the automatic count falls back to 0.
    EXPECT_EQ(manager.FindEntryByName(THING, "thing"), nullptr);
    EXPECT_EQ(manager.GetAutomaticDeleteCount(), 0);

    // A claim returns the slot's position, and the slot then holds the claimed value: 9 goes to
    // slot 0, 8 to slot 1. The value 0 cannot be claimed.
    EXPECT_EQ(manager.ClaimSlot(9), 0);
    EXPECT_EQ(manager.ClaimSlot(8), 1);
    EXPECT_EQ(manager.ClaimSlot(0), -1);
    EXPECT_EQ(manager.GetSlot(1), 8);
    EXPECT_EQ(manager.GetEntityStateById(THING, 5), KCOM::DATABASE_MANAGER::ENTITY_IN_BIG_FILE);
    EXPECT_EQ(manager.GetEntityStateById(THING, 7), KCOM::DATABASE_MANAGER::ENTITY_NOWHERE);
  }
  // The manager announces itself as the instance when made and withdraws on destruction, which is
  // why it lives in a block of its own.
  EXPECT_EQ(KCOM::DATABASE_MANAGER::GetInstance(), nullptr);
  DATABASE::SetDatabankName(VYN_STRING());
  FILES_MANAGER::Release();
  EXPECT_EQ(m_failures.Failures(), 0);

  // The digits after the last "V" count, so "V1xV7" gives 7. No "V", no digits after it, or a null
  // text gives 0.
  const struct {
    const char* text;
    int32_t number;
  } versions[] = {{"Bank_V12", 12}, {"V1xV7", 7}, {"none", 0}, {"V", 0}, {nullptr, 0}};
  for (const auto& v : versions) EXPECT_EQ(KCOM::DATABASE_MANAGER::ReadVersionNumber(v.text), v.number);
}

// "OCOMCONT" then "LOADCONT": version 2 attaches each old object that the
// older database knows (once), version 1 looks the entries up as handles
// and attaches none; unknown entries are passed over.
TEST_F(OldDatabase, LoadContainerAttachesTheOldObjectsTheOlderDatabaseKnows) {
  TEST::TABLE_SCRATCH scratch;
  DATABASE_SERVICE::Reset();
  DATABASE_SERVICE::SetDatabaseConnect(false);
  TEST::BIG_FILE_WRITER writer(scratch / "bank");
  writer.AddObject(THING, 5, BYTE_VECTOR{1});
  ASSERT_TRUE(writer.Write());
  DATABASE::SetDatabankName(VYN_STRING((scratch / "bank").c_str()));
  KCOM::GetCommunicatorContainerDescriptor()->Init();
  {
    KCOM::DATABASE_MANAGER manager;
    INDEX* five = manager.GetDatabankHandler()->GetCurrentDatabase()->AddIndex("five", THING, 5);
    INDEX* six = manager.GetDatabankHandler()->GetCurrentDatabase()->AddIndex("six", THING, 6);
    BYTE_VECTOR entries;
    // The count comes first, then four numbers for each entry: type, id and two zeros. That makes
    // 4 + 4 * 16 = 68 bytes.
    WRITER::PutInt(entries, 4);
    // Id 7 has no entry and 5 comes twice, so {five, six} remains. Id 6 is attached without being
    // in the big file: an entry in the older database is enough here.
    for (int32_t id : {5, 7, 6, 5}) {
      WRITER::PutInt(entries, THING);
      WRITER::PutInt(entries, id);
      WRITER::PutInt(entries, 0);
      WRITER::PutInt(entries, 0);
    }
    const struct {
      int32_t version;
      std::vector<INDEX*> attached;
    } cases[] = {{2, {five, six}}, {1, {}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.version);
      KCOM::COMMUNICATOR_CONTAINER container(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
      // The readers take the instance as a void pointer. The step to COMMUNICATOR before it fixes
      // which address is passed, since a base part need not begin where the whole object does.
      void* instance = static_cast<KCOM::COMMUNICATOR*>(&container);
      KCORE::MEM_STREAM stream(entries.data(), static_cast<int32_t>(entries.size()));
      // The first step attaches nothing. It sets the entries aside for the load step, which is why
      // that step can do without a stream.
      KCOM::COMMUNICATOR_CONTAINER::ReadOldContainer(&stream, instance);
      ASSERT_NE(container.GetPendingOldObjects(), nullptr);
      if (c.version == 2) {
        KCOM::COMMUNICATOR_CONTAINER::ReadLoadContainerV2(nullptr, instance);
      } else {
        KCOM::COMMUNICATOR_CONTAINER::ReadLoadContainerV1(nullptr, instance);
      }
      // Both versions use up the entries set aside, even version 1, which attaches none.
      EXPECT_EQ(container.GetPendingOldObjects(), nullptr);
      std::vector<INDEX*> attached;
      for (int32_t i = 0; i < container.GetOldObjectCount(); ++i) attached.push_back(container.GetOldObject(i));
      EXPECT_EQ(attached, c.attached);
    }
  }
  DATABASE::SetDatabankName(VYN_STRING());
  FILES_MANAGER::Release();
}

TEST_F(OldDatabase, FreshDatabaseIsSharedWithItsVersionTag) {
  OLD_DATABASE database;
  EXPECT_EQ(database.GetShareFlag(), 1);
  EXPECT_EQ(database.GetStatus(), 0);
  uint32_t tag = database.GetVersionTag();
  char bytes[4];
  // Copying the bytes compares the tag as it lies in memory, not as a number.
  std::memcpy(bytes, &tag, 4);
  EXPECT_EQ(std::string(bytes, 4), "3.1V");
  EXPECT_EQ(database.GetPartFileCount(), 0);
  EXPECT_EQ(database.FindIndex(THING, 1), nullptr);  // no list of that type
  EXPECT_EQ(database.FindTypeOf(nullptr), 0);
}

TEST_F(OldDatabase, ThreePartsWithTheSecondMissing) {
  TEST::TABLE_SCRATCH scratch;
  DATABASE_SERVICE::Reset();
  DATABASE_SERVICE::SetDatabaseConnect(false);
  TEST::BIG_FILE_WRITER writer(scratch / "bank");
  // Objects 1, 2 and 3 go to parts 0, 1 and 2, so that a file is written for each part.
  for (int32_t part = 0; part < 3; ++part) writer.AddObject(THING, part + 1, BYTE_VECTOR{1, 2}, part);
  ASSERT_TRUE(writer.Write());
  BIG_FILE bank(VYN_STRING((scratch / "bank").c_str()));
  ASSERT_EQ(bank.GetPartCount(), 3);
  ASSERT_EQ(std::remove(writer.GetPartPath(1).c_str()), 0);
  OLD_DATABASE database;
  // The missing part makes the result false but does not end the loop: part 2 is still opened, and
  // part 1 keeps a null so that position and part number stay equal.
  EXPECT_FALSE(database.OpenPartFiles(&bank));
  ASSERT_EQ(database.GetPartFileCount(), 3);
  EXPECT_NE(database.GetPartFile(0), nullptr);
  EXPECT_EQ(database.GetPartFile(1), nullptr);
  EXPECT_NE(database.GetPartFile(2), nullptr);
  EXPECT_EQ(database.GetStatus(), OLD_DATABASE::STATUS_PART_MISSING);
  // Null parts are skipped on closing; the list is emptied.
  database.ClosePartFiles();
  EXPECT_EQ(database.GetPartFileCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(OldDatabase, TypeListsFindTheirTypeAndNotifyTheirEntries) {
  {
    OLD_DATABASE database;
    INDEX* lamp = database.AddIndex("lamp", THING, 17);
    INDEX* door = database.AddIndex("door", THING, 4);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(database.FindTypeOf(lamp), THING);
    OLD_DATABASE other;
    INDEX* stranger = other.AddIndex("stranger", THING, 99);
    // The type is found by looking for the entry in this database's own lists. The stranger has
    // the same type but lives in another database, so the answer is 0.
    EXPECT_EQ(database.FindTypeOf(stranger), 0);

    INDEX_BY_TYPE* list = database.FindTypeList(THING);
    EXPECT_EQ(list->GetOwner(), &database);
    EXPECT_TRUE(list->HasId(lamp));
    EXPECT_FALSE(list->HasId(stranger));
    list->NotifyEntries();
    // One call for each of the two objects. Visiting the entries tells them once more, which makes
    // 4.
    EXPECT_EQ(g_released, 2);
    list->VisitEntries();
    EXPECT_EQ(g_released, 4);

    // An entry read from a stream goes to the head of the list only.
    KCORE::MEM_STREAM stream;
    // The stream is empty: this entry has no object and no place in a bucket. The list takes it
    // over, so the test does not delete it.
    INDEX* read = INDEX::New(stream);
    ASSERT_NE(read, nullptr);
    const int32_t before = list->GetListCount();
    list->AddEntry(read);
    EXPECT_EQ(list->GetFirst(), read);
    // The door was added last and was the head until now, so it becomes the second.
    EXPECT_EQ(read->GetNext(), door);
    EXPECT_EQ(door->GetPrevious(), read);
    EXPECT_EQ(list->GetListCount(), before + 1);
    list->NotifyEntries();  // an entry without an object is skipped
    EXPECT_EQ(g_released, 6);
    // Back to zero, so that the count after the block comes from the destructors alone: lamp, door
    // and stranger.
    g_released = 0;
  }
  // The destructor told the three objects of both databases, then freed the
  // lists and the objects.
  EXPECT_EQ(g_released, 3);
  EXPECT_EQ(g_destroyed, 3);
}

// Checks the cursor's moves one by one. A fresh cursor is invalid and needs Reset before it stands
// on the first entry of the first list.
TEST(IndexCursor, Operations) {
  INDEX_CURSOR cursor;
  EXPECT_FALSE(cursor.IsValid());
  cursor.Reset();
  EXPECT_TRUE(cursor.IsValid());
  EXPECT_EQ(cursor.GetList(), 0);
  EXPECT_EQ(cursor.GetPosition(), 0);
  // The argument is a count, not an index: position 0 is the last of 1 entry but not the last of
  // 2.
  EXPECT_TRUE(cursor.IsLast(1));
  EXPECT_FALSE(cursor.IsLast(2));
  cursor.Next();
  EXPECT_EQ(cursor.GetPosition(), 1);
  EXPECT_TRUE(cursor.IsLast(2));
  cursor.NextList();
  EXPECT_EQ(cursor.GetList(), 1);
  // Moving to another list starts at its first entry, whether by stepping on or by choosing a
  // list.
  EXPECT_EQ(cursor.GetPosition(), 0);
  EXPECT_TRUE(cursor.IsLastList(2));
  cursor.SetList(5);
  EXPECT_EQ(cursor.GetList(), 5);
  EXPECT_EQ(cursor.GetPosition(), 0);
  // A negative position alone makes the cursor invalid, even with a usable list number.
  cursor.Set(2, -1);
  EXPECT_FALSE(cursor.IsValid());
  cursor.Invalidate();
  EXPECT_EQ(cursor.GetList(), -1);
  EXPECT_EQ(cursor.GetPosition(), -1);
}

TEST(IndexCursor, WalksEveryEntryOfEveryListByTheCounts) {
  // The scan's pattern over lists of 2, 1 and 3 entries.
  const std::vector<int32_t> sizes = {2, 1, 3};
  INDEX_CURSOR cursor;
  std::vector<std::pair<int32_t, int32_t>> visited;
  if (!cursor.IsValid() && !sizes.empty()) cursor.Reset();
  while (cursor.IsValid()) {
    // The place is noted before the counts are looked at, so this pattern expects at least one
    // entry in each list.
    visited.emplace_back(cursor.GetList(), cursor.GetPosition());
    // Entries come before lists, and the end comes last. From (0, 1), the last of 2, it goes to
    // (1, 0), then at once to (2, 0), and after (2, 2) the cursor becomes invalid and the loop
    // ends.
    if (!cursor.IsLast(sizes[static_cast<size_t>(cursor.GetList())]))
      cursor.Next();
    else if (!cursor.IsLastList(static_cast<int32_t>(sizes.size())))
      cursor.NextList();
    else
      cursor.Invalidate();
  }
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
  EXPECT_EQ(visited, expected);
}

TEST(DataQuery, RecordsAnswerByPositionAndByObject) {
  DATA_QUERY query;
  query.Add(7, 1, 10, 20);
  query.Add(7, 2, 11, 21);
  // The same type and object again: the query keeps it as a third record and does not merge it
  // with the first.
  query.Add(7, 1, 12, 22);
  EXPECT_EQ(query.GetCount(), 3);
  EXPECT_EQ(query.GetObjectId(1), 2);
  // The first matching record answers, hence 10 and not 12. Without a match the answer is -1.
  EXPECT_EQ(query.FindWordA(7, 1), 10);
  EXPECT_EQ(query.FindWordB(7, 1), 20);
  EXPECT_EQ(query.FindWordA(8, 1), -1);
  EXPECT_TRUE(query.SetResultByKey(7, 1, 5));
  EXPECT_EQ(query.GetResult(0), 5);
  // Setting by key changed just the first match, so the later record of the same object keeps its
  // 0.
  EXPECT_EQ(query.GetResult(2), 0);
  EXPECT_FALSE(query.SetResultByKey(9, 9, 5));
  query.SetResult(3, 1);  // outside: nothing
  EXPECT_EQ(query.GetTypeId(3), 0);
}

}  // namespace
}  // namespace VYN

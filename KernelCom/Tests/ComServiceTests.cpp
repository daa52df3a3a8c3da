/*
 * Checks how a class id with an object id or a name becomes a handle, and what is warned when no
 * database has the object. The tests store objects in the fixture's database, add a second
 * database where the search order matters, and read the outcome from the handle, the captured log
 * texts and a counter of searches. The last test needs no database: it fills a list of objects by
 * hand and checks how locations find their entries.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::HANDLE_TEST;
using TEST::TEST_OBJECT_CLASS;

class ComServiceTest : public HANDLE_TEST {};

TEST_F(ComServiceTest, TheDatabaseRegisteredLastHoldsTheObjectFirst) {
  TEST::FAKE_DATABASE second("SecondBank", false);
  // Both databases hold object 4, with value 1 here and value 2 in the later one, so the value
  // read at the end tells which of them served it.
  Store(4, ValueData(1));
  IDX_ID* newer = second.AddObject(TEST_OBJECT_CLASS, 4, ValueData(2));

  COM_HANDLE* handle = COM_SERVICE::GetHandle(TEST_OBJECT_CLASS, 4);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetDatabase(), &second);
  EXPECT_EQ(handle->GetIndexRecord(), newer);
  // Known now: answered from the class table, without a search.
  const int32_t searches = second.GetLocateCount();
  EXPECT_EQ(COM_SERVICE::GetHandle(TEST_OBJECT_CLASS, 4), handle);
  EXPECT_EQ(second.GetLocateCount(), searches);
  COM_INSTANCE reference(handle);
  EXPECT_EQ(Object(COM_INSTANCE(reference.GetCommunicatorNoArgs()))->value, 2);
}

TEST_F(ComServiceTest, UnknownObjectsAndClassesGiveNoHandle) {
  EXPECT_EQ(COM_SERVICE::GetHandle(TEST_OBJECT_CLASS, 404), nullptr);
  EXPECT_EQ(COM_SERVICE::GetHandle(4444, 1), nullptr);
  EXPECT_EQ(COM_SERVICE::FindHandle(4444, 1), nullptr);
  EXPECT_EQ(COM_SERVICE::GetHandleByName(TEST_OBJECT_CLASS, VYN_STRING("Named")), nullptr);
  // Four lookups, three warnings: the two misses in the known class warn once each, as the next
  // test shows by their texts, so the two lookups of class 4444 give one between them.
  EXPECT_EQ(m_failures.Warnings(), 3);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_objects->GetHandleCount(), 0);
}

// The warning that an object is in no database names the catalogues
// searched, in their order: a big file's catalogue as the file layer finds
// it (with slashes, however the data named it), else the database's name.
TEST_F(ComServiceTest, AnObjectInNoDatabaseIsWarnedWithTheCataloguesSearched) {
  // The big file goes with the database searched first, not the main one,
  // whose catalogue a failed lookup loads again.
  BIG_FILE bigFile(VYN_STRING("Data\\Bank"));
  TEST::FAKE_DATABASE second("SecondBank", false);
  second.SetHandler(&bigFile);
  // Data\Bank is expected as Data/Bank.idx, and it stands before FakeDatabank because the database
  // registered last is searched first.
  const std::string searched = "is in no database (searched Data/Bank.idx, FakeDatabank)";
  EXPECT_EQ(COM_SERVICE::GetHandle(TEST_OBJECT_CLASS, 404), nullptr);
  EXPECT_TRUE(m_failures.Contains("COM_SERVICE::GetHandle : " + std::to_string(TEST_OBJECT_CLASS) +
                                  " TEST_OBJECT 404 " + searched))
      << testing::PrintToString(m_failures.Texts());
  // The two extra arguments come back in brackets after the object id.
  EXPECT_EQ(COM_SERVICE::GetHandleChecked(TEST_OBJECT_CLASS, 405, 1, 2), nullptr);
  EXPECT_TRUE(m_failures.Contains("TEST_OBJECT 405 (1, 2) " + searched));
  EXPECT_EQ(COM_SERVICE::GetHandleByName(TEST_OBJECT_CLASS, VYN_STRING("Named")), nullptr);
  EXPECT_TRUE(m_failures.Contains("TEST_OBJECT Named " + searched));
  EXPECT_EQ(m_failures.Warnings(), 3);
  EXPECT_EQ(m_failures.Failures(), 0);
  // Takes the local big file off the database before either of them is destroyed.
  second.SetHandler(nullptr);
}

TEST_F(ComServiceTest, ObjectNamesComeFromTheCatalogueOnlyForObjectsNotInMemory) {
  Store(5, ValueData(1), TEST_OBJECT_CLASS, "Lamp");
  EXPECT_EQ(COM_SERVICE::GetObjectName(TEST_OBJECT_CLASS, 5), "Lamp");
  EXPECT_EQ(COM_SERVICE::GetObjectName(TEST_OBJECT_CLASS, 6), "");
  // The reference makes the object known in memory; from here the same question gives an empty
  // text instead of "Lamp".
  COM_INSTANCE reference(TEST_OBJECT_CLASS, 5);
  EXPECT_EQ(COM_SERVICE::GetObjectName(TEST_OBJECT_CLASS, 5), "");
  EXPECT_EQ(COM_SERVICE::GetTypeName(TEST_OBJECT_CLASS), "TEST_OBJECT");
}

TEST_F(ComServiceTest, ObjectListBindsKnownAndLocatedObjectsOnly) {
  Store(1, ValueData(1));
  COM_INSTANCE known;
  known.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  // Three cases: an object that already has a handle, one that is only stored, and id 2, which is
  // nowhere. The first has a negative run-time id, so it cannot clash with 1 or 2.
  OBJECT_CONTAINER list;
  list.AddId(TEST_OBJECT_CLASS, known.GetHandle()->GetObjectId());
  list.AddId(TEST_OBJECT_CLASS, 1);
  list.AddId(TEST_OBJECT_CLASS, 2);
  COM_SERVICE::LoadObjectList(&list);
  EXPECT_EQ(list.GetHandle(0), known.GetHandle());
  ASSERT_NE(list.GetHandle(1), nullptr);
  EXPECT_NE(list.GetHandle(1)->GetIndexRecord(), nullptr);
  // Locating an entry gives it a handle with an index record but does not load the object.
  EXPECT_EQ(list.GetHandle(1)->GetInstance(), nullptr);
  EXPECT_EQ(list.GetHandle(2), nullptr);
  COM_INSTANCE bound(list.GetHandle(1));
}

TEST(ObjectContainer, EntriesAndTheirLocations) {
  OBJECT_CONTAINER list;
  list.AddId(7, 1);
  list.Add(7, 2, 10, 20, 0, nullptr, nullptr);
  // The same key again makes an entry of its own, hence a count of 3.
  list.AddId(7, 1);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetWordA(0), -1);
  EXPECT_EQ(list.GetWordB(0), -1);
  EXPECT_EQ(list.GetFlag(0), 1);
  EXPECT_EQ(list.GetWordA(1), 10);
  EXPECT_EQ(list.GetFlag(1), 0);

  IDX_ID first(1, 0, 8, 0);
  IDX_ID second(2, 8, 8, 0);
  list.SetLocationByKey(7, 1, &first, VYN_STRING("one"));
  EXPECT_EQ(list.GetIndexRecord(0), &first);
  // The search by ids stops at the first match, so the duplicate at position 2 stays without a
  // record.
  EXPECT_EQ(list.GetIndexRecord(2), nullptr);
  // A position whose entry has other ids falls back to the search by ids.
  list.SetLocation(0, 7, 2, &second, VYN_STRING("two"));
  // Position 0 holds key 7, 1 but the call named 7, 2: entry 1 gets the record and entry 0 keeps
  // its name.
  EXPECT_EQ(list.GetIndexRecord(1), &second);
  EXPECT_EQ(list.GetName(1), "two");
  EXPECT_EQ(list.GetName(0), "one");
  // A position past the end or below zero answers 0 or null.
  EXPECT_EQ(list.GetTypeId(9), 0);
  EXPECT_EQ(list.GetHandle(-1), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
}  // namespace VYN

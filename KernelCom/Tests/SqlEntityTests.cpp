// The entity, version and check-out record sets on a database made by the
// TestKit writer through the test's data source (SQLite by default,
// PostgreSQL in the server run).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCom/Tests/AuthoringDbTestSupport.h"
#include "KernelCom/Sources/SqlDb/Entity.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {
namespace {

using AuthoringDbEntity = AUTHORING_DB_FIXTURE;
constexpr int32_t k_mesh = AUTHORING_DB_FIXTURE::MESH;

TEST_F(AuthoringDbEntity, InsertAndLookUpByIdAndByName) {
  // The fixture's AddEntity also writes a version 0 row to DataHistoryTable, from which the
  // version tests below start.
  AddEntity(1, "Door");
  ENTITY entity(m_sql);
  ASSERT_TRUE(entity.OpenByName(k_mesh, VYN_STRING("Door")));
  ASSERT_FALSE(entity.IsEmpty());
  EXPECT_EQ(entity.GetTypeId(), k_mesh);
  EXPECT_EQ(entity.GetEntityId(), 1);
  EXPECT_EQ(entity.GetCreatorId(), 1);
  EXPECT_EQ(entity.GetLastDataId(), 0);
  EXPECT_FALSE(entity.IsChecked());
  EXPECT_EQ(entity.CountRows(), 1);
  // The setters change the fields only.
  entity.SetLastNamedId(VYN_STRING("Other"));
  // The new name lives in the open record only; opening the row again brings the stored Door back.
  EXPECT_STREQ(entity.GetLastNamedId(), "Other");
  ASSERT_TRUE(entity.OpenById(k_mesh, 1));
  EXPECT_STREQ(entity.GetLastNamedId(), "Door");
  EXPECT_TRUE(entity.IncrementLastDataId(k_mesh, 1));
  // The count is raised in the table, so the row is opened again to read it.
  ASSERT_TRUE(entity.OpenById(k_mesh, 1));
  EXPECT_EQ(entity.GetLastDataId(), 1);
  // Opening succeeds even when no row matches, so the result tells whether the query ran and
  // IsEmpty tells whether something was found.
  ASSERT_TRUE(entity.OpenById(k_mesh, 2));
  EXPECT_TRUE(entity.IsEmpty());
  EXPECT_EQ(entity.CountRows(), 0);
  // Unique key (type, entity id): a second row with the same id fails with the driver's text.
  EXPECT_FALSE(entity.Insert(k_mesh, 1, 1, VYN_STRING("Again")));
  EXPECT_NE(entity.GetErrorText(), nullptr);
  // An entity without a database cannot run the query, and here the opening itself returns false.
  ENTITY unbound;
  EXPECT_FALSE(unbound.OpenById(k_mesh, 1));
}

TEST_F(AuthoringDbEntity, HostileNamesAreBoundAndLeaveTheTablesAsTheyWere) {
  // Each name would change the statement or match too much if it were pasted into the SQL text: a
  // quote, a closing parenthesis with a second statement, wildcards with backslashes, and double
  // quotes.
  const char* names[] = {"a'b", "x'); DELETE FROM EntityIdTable; --", "%_\\\\", "\"q\""};
  int32_t id = 1;
  for (const char* name : names) AddEntity(id++, name);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM EntityIdTable"), std::vector<std::string>{"4"});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataHistoryTable"), std::vector<std::string>{"4"});
  // Ids were given in the order of the array, so the second loop counts along from 1 again to know
  // which entity each name must find.
  id = 1;
  for (const char* name : names) {
    ENTITY entity(m_sql);
    ASSERT_TRUE(entity.OpenByName(k_mesh, VYN_STRING(name)));
    EXPECT_EQ(entity.GetEntityId(), id) << name;
    EXPECT_STREQ(entity.GetLastNamedId(), name);
    GET_ENTITY get(m_sql);
    get.OpenLatestByName(k_mesh, VYN_STRING(name));
    ASSERT_FALSE(get.IsEmpty()) << name;
    EXPECT_EQ(get.GetNamedId(), name);
    ++id;
  }
  ENTITY entity(m_sql);
  ASSERT_TRUE(entity.OpenByName(k_mesh, VYN_STRING("%")));
  EXPECT_TRUE(entity.IsEmpty());  // '%' is a plain character in an equality
}

TEST_F(AuthoringDbEntity, NewVersionsPerPlatform) {
  AddEntity(1, "Door");
  DATA_HISTORY data(m_sql);
  // A new XBOX version of version 0: data id 1, version 1, counters 0, 0, 1,
  // the default path as base and XBOX folder.
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 0, PLATFORM_XBOX)) << data.GetErrorText();
  // Read straight from the table, so the check covers the stored row and not what the record set
  // believes it wrote.
  EXPECT_EQ(Rows("SELECT DataId, VersionNumber, PCVersionNumber, PS2VersionNumber, XBOXVersionNumber, PathId, PCPathId, "
                 "PS2PathId, XBOXPathId, SourceFileId, ModificatorId, NamedId FROM DataHistoryTable WHERE VersionNumber=1"),
            (std::vector<std::string>{"1", "1", "0", "0", "1", "3", "0", "0", "3", std::to_string(m_fileId), "1", "Door"}));
  // Then a PC version of version 1 keeps the XBOX counter and folder.
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 1, PLATFORM_PC));
  // The row starts from version 1, and only the counter of the requested platform goes up: PC from
  // 0 to 1, while XBOX stays at 1. The data id follows the entity's own count and becomes 2.
  EXPECT_EQ(Rows("SELECT DataId, PCVersionNumber, PS2VersionNumber, XBOXVersionNumber, PCPathId, XBOXPathId FROM "
                 "DataHistoryTable WHERE VersionNumber=2"),
            (std::vector<std::string>{"2", "1", "0", "1", "3", "3"}));
  EXPECT_TRUE(data.Exists(k_mesh, 1, 2));
  // Missing, deleted and unknown platform: nothing written.
  EXPECT_FALSE(data.NewVersion(k_mesh, 1, 9, PLATFORM_PC));
  EXPECT_STREQ(data.GetErrorText(), "Unknown Data");
  EXPECT_FALSE(data.Exists(k_mesh, 1, 9));
  // Deletion is a mark on the row. The row stays in the table but can no longer serve as the base
  // of a new version.
  ASSERT_TRUE(m_writer.Execute("UPDATE DataHistoryTable SET IsDeleted=1 WHERE VersionNumber=2"));
  EXPECT_FALSE(data.NewVersion(k_mesh, 1, 2, PLATFORM_PS2));
  EXPECT_STREQ(data.GetErrorText(), "Unknown Data");
  EXPECT_FALSE(data.NewVersion(k_mesh, 1, 1, 3));
  EXPECT_STREQ(data.GetErrorText(), "Unknown Platform");
  // Versions 0, 1 and 2: the marked row still counts, and the refused calls added none.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataHistoryTable"), std::vector<std::string>{"3"});
}

TEST_F(AuthoringDbEntity, HistoryListsLiveVersionsWithTheirAuthors) {
  AddEntity(1, "Door");
  DATA_HISTORY data(m_sql);
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 0, PLATFORM_PC));
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 1, PLATFORM_PS2));
  // A fixed date makes the text checkable; 2005-12-01 09:05:00 is shown day first, without
  // seconds, as 01/12/05 09:05.
  ASSERT_TRUE(m_writer.Execute("UPDATE DataHistoryTable SET ModificationDate='2005-12-01 09:05:00' WHERE VersionNumber=1"));
  ENTITY_HISTORY history(m_sql);
  ASSERT_TRUE(history.Open(k_mesh, 1, true)) << history.GetErrorText();
  int32_t version = -1, pc = -1, ps2 = -1, xbox = -1;
  VYN_STRING trigramme, date;
  std::vector<int32_t> order;
  // Both calls return a reference to a name and fill the outputs for that row. An empty name, not
  // a null pointer, marks the end of the list.
  for (const VYN_STRING* name = &history.FirstVersion(&version, &pc, &ps2, &xbox, &trigramme, &date);
       name->GetBuffer()[0] != '\0'; name = &history.NextVersion(&version, &pc, &ps2, &xbox, &trigramme, &date)) {
    EXPECT_STREQ(name->GetBuffer(), "Door");
    EXPECT_STREQ(trigramme.GetBuffer(), "ABC");
    order.push_back(version);
    if (version == 1) {
      EXPECT_STREQ(date.GetBuffer(), "01/12/05 09:05");
      EXPECT_EQ(pc, 1);
      EXPECT_EQ(ps2, 0);
    }
  }
  // Newest version first.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
  // Past the end: empty, the outputs untouched.
  version = 77;
  EXPECT_STREQ(history.NextVersion(&version, &pc, &ps2, &xbox, &trigramme, &date).GetBuffer(), "");
  EXPECT_EQ(version, 77);
  ASSERT_TRUE(history.OpenLatest(k_mesh, 1));
  // Outputs the caller does not want may be null.
  history.FirstVersion(&version, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(version, 2);
  // Unlike ENTITY, the history answers false when there is no row and sets an error text.
  EXPECT_FALSE(history.Open(k_mesh, 5, false));
  EXPECT_STREQ(history.GetErrorText(), "Unknown Data");
  EXPECT_TRUE(history.IsEmpty());
}

TEST_F(AuthoringDbEntity, VersionLookups) {
  AddEntity(1, "Door");
  GET_ENTITY get(m_sql);
  // Only version 0 so far: nothing published.
  get.OpenLatestPublishedByName(k_mesh, VYN_STRING("Door"));
  // Version 0 exists but does not count as published, so the set is empty although the entity is
  // there.
  EXPECT_TRUE(get.IsEmpty());
  get.OpenLatestById(k_mesh, 1);
  ASSERT_FALSE(get.IsEmpty());
  EXPECT_EQ(get.GetVersionNumber(), 0);
  EXPECT_EQ(get.GetTypeName(), "Mesh");
  EXPECT_EQ(get.GetSourceFileName(), "scenes/hall.mb");
  // Version 0 has no base path yet; NewVersion is what enters the default path.
  EXPECT_EQ(get.GetPathName(), "");
  DATA_HISTORY data(m_sql);
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 0, PLATFORM_PS2));
  ASSERT_TRUE(data.NewVersion(k_mesh, 1, 1, PLATFORM_PS2));
  get.OpenLatestPublishedById(k_mesh, 1);
  ASSERT_FALSE(get.IsEmpty());
  // Two PS2 versions were made one after the other, so the version number and the PS2 counter have
  // both reached 2.
  EXPECT_EQ(get.GetVersionNumber(), 2);
  EXPECT_EQ(get.GetPS2VersionNumber(), 2);
  EXPECT_EQ(get.GetPathName(), "\\\\server\\data\\");
  EXPECT_EQ(get.GetPS2PathName(), "\\\\server\\data\\");
  // No PC version was made, so there is no PC folder to name.
  EXPECT_EQ(get.GetPCPathName(), "");
  EXPECT_FALSE(get.IsStateTwo());
  get.OpenPlatformVersion(k_mesh, 1, PLATFORM_PS2, 1);
  ASSERT_FALSE(get.IsEmpty());
  EXPECT_EQ(get.GetVersionNumber(), 1);
  // Stamps the version that is open, which is version 1, and leaves the other rows without an
  // access date.
  EXPECT_TRUE(get.TouchAccessDate()) << get.GetErrorText();
  const std::vector<std::string> touched = Rows("SELECT VersionNumber FROM DataHistoryTable WHERE LastAccessDate IS NOT NULL");
  EXPECT_EQ(touched, std::vector<std::string>{"1"});
  get.OpenPlatformVersion(k_mesh, 1, 5, 1);
  EXPECT_TRUE(get.IsEmpty());
  // An unknown platform number gives an empty set with an error text, so no row of the previous
  // lookup remains readable.
  EXPECT_STREQ(get.GetErrorText(), "Unknown Platform");
  // Deleted versions never qualify; a tagged one is not published.
  ASSERT_TRUE(m_writer.Execute("UPDATE DataHistoryTable SET IsDeleted=1 WHERE VersionNumber=2"));
  ASSERT_TRUE(m_writer.Execute("UPDATE DataHistoryTable SET TagId=4 WHERE VersionNumber=1"));
  get.OpenLatestPublishedByName(k_mesh, VYN_STRING("Door"));
  // Version 2 is deleted, version 1 is tagged and version 0 was never published, so nothing is
  // left to find.
  EXPECT_TRUE(get.IsEmpty());
  get.OpenLatestByName(k_mesh, VYN_STRING("Door"));
  ASSERT_FALSE(get.IsEmpty());
  // The plain lookup of the latest version skips deleted rows but takes no notice of the tag.
  EXPECT_EQ(get.GetVersionNumber(), 1);
}

TEST_F(AuthoringDbEntity, CheckOutBelongsToTheConnectionsUser) {
  AddEntity(1, "Door");
  CHECK_ENTITY check(m_sql);
  check.Open(k_mesh, 1);
  // The error text may be null, and streaming a null character pointer is not allowed, hence the
  // fallback to an empty text.
  ASSERT_FALSE(check.IsEmpty()) << (check.GetErrorText() ? check.GetErrorText() : "");
  EXPECT_FALSE(check.IsChecked());
  // The user id and the login are those of the connection, known before anything is checked out.
  EXPECT_EQ(check.GetUserId(), 1);
  EXPECT_EQ(check.GetLogin(), "ABC");
  ASSERT_TRUE(check.CheckOut());
  EXPECT_EQ(Rows("SELECT Checked, CheckUserId FROM EntityIdTable"), (std::vector<std::string>{"1", "1"}));
  // Opened again, because the record read earlier still shows the state before the check-out.
  check.Open(k_mesh, 1);
  EXPECT_TRUE(check.IsChecked());
  EXPECT_EQ(check.GetCheckUserId(), 1);
  ASSERT_TRUE(check.SetStateTwo());
  GET_ENTITY get(m_sql);
  get.OpenLatestById(k_mesh, 1);
  EXPECT_TRUE(get.IsStateTwo());
  ASSERT_TRUE(check.ClearChecked());
  // ClearChecked takes back the mark but keeps the user who had it; Release below resets both to
  // 0.
  EXPECT_EQ(Rows("SELECT Checked, CheckUserId FROM EntityIdTable"), (std::vector<std::string>{"0", "1"}));
  ASSERT_TRUE(check.CheckOut());
  ASSERT_TRUE(check.Release());
  EXPECT_EQ(Rows("SELECT Checked, CheckUserId FROM EntityIdTable"), (std::vector<std::string>{"0", "0"}));
  check.Open(k_mesh, 2);
  EXPECT_TRUE(check.IsEmpty());
  // With no row open there is nothing to check out, so the call fails.
  EXPECT_FALSE(check.CheckOut());
}

}  // namespace
}  // namespace VYN::KCOM

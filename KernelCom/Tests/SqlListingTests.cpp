// The listing, count and tag record sets on a database made by the TestKit
// writer through the test's data source (SQLite by default, PostgreSQL in
// the server run).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KernelCom/Sources/SqlDb/GetEntities.h"
#include "KernelCom/Sources/SqlDb/Tag.h"
#include "KernelCom/Tests/AuthoringDbTestSupport.h"

namespace VYN::KCOM {
namespace {

using AuthoringDbListing = AUTHORING_DB_FIXTURE;
using AuthoringDbTag = AUTHORING_DB_FIXTURE;
// The mesh type of the fixture, passed wherever a listing, request or new version asks for a type.
constexpr int32_t k_listingMesh = AUTHORING_DB_FIXTURE::MESH;

// Door (1, versions 0 to 2 on PC), Lamp (2, version 0 only), Wall (3,
// version 1 on PS2), the current data row named by LastDataId.
void AddThreeEntities(AUTHORING_DB_FIXTURE* fixture, SQL_DATABASE* sql) {
  (void)fixture;
  // Versions are made in pairs of calls: NewVersion adds the data row after the given base
  // version, then IncrementLastDataId makes it the entity's current one. For Door, base 0 gives 1
  // and base 1 gives 2. Without the second call the listing of current rows would still show the
  // older version.
  ENTITY entity(sql);
  DATA_HISTORY data(sql);
  ASSERT_TRUE(data.NewVersion(k_listingMesh, 1, 0, PLATFORM_PC));
  ASSERT_TRUE(entity.IncrementLastDataId(k_listingMesh, 1));
  ASSERT_TRUE(data.NewVersion(k_listingMesh, 1, 1, PLATFORM_PC));
  ASSERT_TRUE(entity.IncrementLastDataId(k_listingMesh, 1));
  ASSERT_TRUE(data.NewVersion(k_listingMesh, 3, 0, PLATFORM_PS2));
  ASSERT_TRUE(entity.IncrementLastDataId(k_listingMesh, 3));
}

// Fills the database for the listing tests. AddEntity gives each entity its version 0, which must
// be there before AddThreeEntities can build further versions on it.
class AuthoringDbListingRows : public AUTHORING_DB_FIXTURE {
 protected:
  void SetUp() override {
    AUTHORING_DB_FIXTURE::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AddEntity(1, "Door");
    AddEntity(2, "Lamp");
    AddEntity(3, "Wall");
    AddThreeEntities(this, m_sql);
  }
  // Returns pairs of entity id and version in the order of the list. First starts from the top, so
  // the same open list can be walked again afterwards.
  static std::vector<std::pair<int32_t, int32_t>> Walk(GET_ENTITIES& list) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (bool more = list.First(); more; more = list.Next())
      rows.emplace_back(list.GetEntityId(), list.GetVersionNumber());
    return rows;
  }
};

// Requests are collected first and opened as one query. They survive the opening, so one set of
// requests serves several queries.
TEST_F(AuthoringDbListingRows, RequestsByIdAndByName) {
  GET_ENTITIES list(m_sql);
  list.AddRequestById(k_listingMesh, 1);
  list.AddRequestByName(k_listingMesh, VYN_STRING("Wall"));
  list.AddRequestById(k_listingMesh, 2);
  ASSERT_EQ(list.GetRequestCount(), 3);
  int32_t type = 0, entity = -1;
  // Index 1 is the request by name. Its entity id reads 0 because only the name is known at this
  // point. Valid indexes are 0 to 2, so 3 is refused.
  ASSERT_TRUE(list.GetRequest(1, &type, &entity));
  EXPECT_EQ(type, k_listingMesh);
  EXPECT_EQ(entity, 0);
  EXPECT_FALSE(list.GetRequest(3, &type, &entity));
  // The current data row of each entity.
  ASSERT_TRUE(list.OpenRequestedEntities(false)) << list.GetErrorText();
  // A set, since the order of the current rows is not part of what is checked here; the next
  // listing is compared as a vector because its order is.
  std::set<std::pair<int32_t, int32_t>> current;
  for (const auto& row : Walk(list)) current.insert(row);
  EXPECT_EQ(current, (std::set<std::pair<int32_t, int32_t>>{{1, 2}, {2, 0}, {3, 1}}));
  // Every data row, newest first within each entity.
  ASSERT_TRUE(list.OpenRequestedEntities(true)) << list.GetErrorText();
  // Entities ascend by id, although Wall was requested before Lamp, and the versions of each
  // descend.
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 1}, {1, 0}, {2, 0}, {3, 1}, {3, 0}}));
  ASSERT_TRUE(list.First());
  EXPECT_STREQ(list.GetTypeName(), "Mesh");
  EXPECT_STREQ(list.GetLastNamedId(), "Door");
  EXPECT_STREQ(list.GetPCPathName(), "\\\\server\\data\\");
  EXPECT_STREQ(list.GetFileName(), "scenes/hall.mb");
  // A deleted entity is not listed; the requests stay until cleared.
  ASSERT_TRUE(m_writer.Execute("UPDATE EntityIdTable SET IsDeleted=1 WHERE EntityId=2"));
  ASSERT_TRUE(list.OpenRequestedEntities(false));
  // Lamp has dropped out, leaving Door and Wall, without any request being added again.
  EXPECT_EQ(Walk(list).size(), 2u);
  list.ClearRequests();
  EXPECT_FALSE(list.OpenRequestedEntities(false));
  EXPECT_STREQ(list.GetErrorText(), "No entity requested");
  // The failed open also closes the record set that was open before it.
  EXPECT_FALSE(list.IsOpen());
}

// A request can name a version, and the platform chosen at opening decides which requests find a
// row. The second half tries the limit on bound parameters.
TEST_F(AuthoringDbListingRows, RequestedVersionsPerPlatform) {
  GET_ENTITIES list(m_sql);
  list.AddRequest(k_listingMesh, 1, 2, 1);
  list.AddRequest(k_listingMesh, 3, 1, 1);
  ASSERT_TRUE(list.OpenRequestedVersions(PLATFORM_PS2)) << list.GetErrorText();
  // Door has no PS2 data, so only Wall remains. GetVersionNumber gives 0 in this listing; the
  // version that was asked for is read from GetPS2VersionNumber, which is 1.
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
  ASSERT_TRUE(list.First());
  EXPECT_EQ(list.GetPS2VersionNumber(), 1);
  EXPECT_STREQ(list.GetPS2PathName(), "\\\\server\\data\\");
  // Wall was published for PS2 alone, so its PC path is empty.
  EXPECT_STREQ(list.GetPCPathName(), "");
  ASSERT_TRUE(list.OpenRequestedVersions(PLATFORM_PC));
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  EXPECT_FALSE(list.OpenRequestedVersions(3));
  EXPECT_STREQ(list.GetErrorText(), "Unknown Platform");
  // Many requests stay a shallow expression; beyond what the backend can
  // bind: a clear text, nothing sent.
  list.ClearRequests();
  // Up to the limit on PostgreSQL (whose client library caps a statement's
  // parameters well below SQLite's), 3,500 requests on SQLite.
  const int32_t requests = std::min(m_sql->GetMaxBoundParameters() / 2, 3500);
  for (int32_t i = 0; i < requests; ++i) list.AddRequestById(k_listingMesh, i + 1);
  ASSERT_TRUE(list.OpenRequestedEntities(false)) << list.GetErrorText();
  // Ids 1 up to the number of requests were asked for, but only 1, 2 and 3 exist.
  EXPECT_EQ(Walk(list).size(), 3u);
  while (list.GetRequestCount() * 2 <= m_sql->GetMaxBoundParameters()) list.AddRequestByName(k_listingMesh, VYN_STRING("Door"));
  // The loop above stops as soon as two parameters per request exceed the limit, so this is the
  // smallest list that has to be refused.
  EXPECT_FALSE(list.OpenRequestedEntities(false));
  EXPECT_EQ(std::string(list.GetErrorText()).rfind("Too many requests: ", 0), 0u) << list.GetErrorText();
  EXPECT_FALSE(list.IsOpen());
}

// Rows are fetched in blocks, so the change from one block to the next is where a row could be
// lost or read twice.
TEST_F(AuthoringDbListing, FolderListingReadsEveryRowOnceAcrossRowsets) {
  // 2,001 versions in the folder 7, more than one rowset of 2,000.
  ASSERT_TRUE(m_writer.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
      "INSERT INTO DataHistoryTable(DataId, TypeId, EntityId, NamedId, PCPathId, PathId) "
      "SELECT 0, 40, i, 'N' || i, 7, 3 FROM n"))
      << m_writer.GetLastFailure();
  AddEntity(5000, "Elsewhere");  // folder 0
  GET_ENTITIES list(m_sql);
  // The folder text belongs to path id 7, the one given to the inserted rows.
  ASSERT_TRUE(list.OpenByFolder(PLATFORM_PC, VYN_STRING("\\\\server\\old\\"))) << list.GetErrorText();
  // The counter and the set work together: 2,001 rows read and 2,001 different ids mean no
  // repeats, and with the smallest 1 and the largest 2,001 none is missing.
  std::set<int32_t> seen;
  int32_t rows = 0;
  for (bool more = list.First(); more; more = list.Next()) {
    ++rows;
    seen.insert(list.GetEntityId());
    // ASSERT instead of EXPECT ends the walk at the first wrong row and avoids thousands of equal
    // failures.
    ASSERT_STREQ(list.GetPCPathName(), "\\\\server\\old\\");
  }
  EXPECT_EQ(rows, 2001);
  EXPECT_EQ(seen.size(), 2001u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 2001);
  // First again after the walk starts over.
  ASSERT_TRUE(list.First());
  // The walk ended in the second block, so First has to fetch the first one again.
  EXPECT_EQ(list.GetEntityId(), 1);
  // An unknown folder lists the rows whose folder is 0.
  ASSERT_TRUE(list.OpenByFolder(PLATFORM_PC, VYN_STRING("\\server\\old\\")));
  ASSERT_TRUE(list.First());
  // The text passed has a single leading backslash and so names no stored folder. "Elsewhere" is
  // the one row with folder 0.
  EXPECT_EQ(list.GetEntityId(), 5000);
  EXPECT_FALSE(list.Next());
}

TEST_F(AuthoringDbListingRows, ParseEntityListsLiveEntitiesWithData) {
  PARSE_ENTITY parse(m_sql);
  // Type 0 is refused and leaves nothing open.
  EXPECT_FALSE(parse.Open(0));
  EXPECT_FALSE(parse.IsOpen());
  ASSERT_TRUE(parse.Open(k_listingMesh));
  int32_t id = 0;
  std::vector<std::string> names;
  // This reader ends with an empty string, so the loop tests the first character;
  // CUSTOM_PARSE_ENTITY ends with null and needs another loop.
  for (const char* name = parse.FirstName(&id); *name; name = parse.NextName(&id)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Door", "Wall"}));  // Lamp has no data yet
  parse.Close();
  EXPECT_STREQ(parse.NextName(&id), "");
}

// Runs the same pattern through the listing and the count, which must apply the same filter for
// their results to agree.
TEST_F(AuthoringDbListingRows, CustomParseAndCountsAgree) {
  AddEntity(4, "desk");
  AddEntity(5, "x'); DELETE FROM EntityIdTable; --");
  CUSTOM_PARSE_ENTITY parse(m_sql);
  COUNT count(m_sql);
  struct CASE {
    const char* pattern;
    bool published;
    std::vector<std::string> names;
  };
  // An empty pattern does not filter. Published keeps entities with a version above 0, so Lamp,
  // desk and the quoted name drop out. The underscore stands for one character, so "_a%" finds
  // Lamp and Wall. Names sort by byte value, which puts "desk" after "Wall".
  const CASE cases[] = {
      {"", false, {"Door", "Lamp", "Wall", "desk", "x'); DELETE FROM EntityIdTable; --"}},
      {"", true, {"Door", "Wall"}},
      {"d%", false, {"Door", "desk"}},  // ASCII case ignored
      {"D%", true, {"Door"}},
      {"_a%", false, {"Lamp", "Wall"}},
      {"x'%", false, {"x'); DELETE FROM EntityIdTable; --"}},
      {"%\\%", false, {}},
      {"nothing", false, {}},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(parse.OpenByType(k_listingMesh, VYN_STRING(c.pattern), c.published)) << parse.GetErrorText();
    std::vector<std::string> names;
    int32_t type = 0, entity = 0, version = -1, pc = -1, ps2 = -1, xbox = -1;
    VYN_STRING date;
    for (const char* name = parse.First(&type, &entity, &version, &pc, &ps2, &xbox, &date); name;
         name = parse.Next(&type, &entity, &version, &pc, &ps2, &xbox, &date)) {
      names.push_back(name);
      // Ten characters is the length of a date without its time.
      EXPECT_EQ(std::string(date.GetBuffer()).size(), 10u) << name;
    }
    EXPECT_EQ(names, c.names) << c.pattern;
    EXPECT_EQ(count.CountByType(k_listingMesh, VYN_STRING(c.pattern), c.published),
              static_cast<int32_t>(c.names.size()))
        << c.pattern;
  }
  // The name with DELETE in it was both stored and used in a pattern; all five entities are still
  // there, so it was treated as data.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM EntityIdTable"), std::vector<std::string>{"5"});
  // By source file: seven columns, an empty date text.
  ASSERT_TRUE(parse.OpenBySourceFile(VYN_STRING("scenes/hall.mb"))) << parse.GetErrorText();
  int32_t version = -1;
  // Filled beforehand so that the check can tell a date set to empty from one left untouched.
  VYN_STRING date("x");
  ASSERT_NE(parse.First(nullptr, nullptr, &version, nullptr, nullptr, nullptr, &date), nullptr);
  EXPECT_STREQ(date.GetBuffer(), "");
  EXPECT_EQ(count.CountBySourceFile(VYN_STRING("scenes/hall.mb")), 5);
  // File names are compared exactly here: the percent sign is no wildcard and matches nothing.
  EXPECT_EQ(count.CountBySourceFile(VYN_STRING("scenes/%")), 0);
  ASSERT_TRUE(parse.OpenById(k_listingMesh, 3, true));
  ASSERT_NE(parse.First(nullptr, nullptr, &version, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(version, 1);
  // Lamp has no published version. The open succeeds and First returns null, so the two results
  // must be tested separately.
  ASSERT_TRUE(parse.OpenById(k_listingMesh, 2, true));
  EXPECT_EQ(parse.First(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  // Once Lamp is marked deleted, the lookup by name yields no row and the one for deleted entities
  // finds it.
  ASSERT_TRUE(m_writer.Execute("UPDATE EntityIdTable SET IsDeleted=1 WHERE EntityId=2"));
  ASSERT_TRUE(parse.OpenByName(k_listingMesh, VYN_STRING("Lamp")));
  EXPECT_EQ(parse.First(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_TRUE(parse.OpenDeletedByName(k_listingMesh, VYN_STRING("Lamp")));
  int32_t entity = 0;
  ASSERT_NE(parse.First(nullptr, &entity, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(entity, 2);
}

// The files differ in the ending of their names and in whether their data row is deleted; each of
// the two lists must pick only its own.
TEST_F(AuthoringDbListing, SceneFilesOfLiveAndDeletedData) {
  struct FILE_CASE {
    const char* name;
    bool deleted;
  };
  // "B.MA" shows that the ending is matched in either case, and "c_ma" that the character before
  // it need not be a dot. "mb" has no character before the ending and is left out, as is "d.txt".
  const FILE_CASE files[] = {{"a.mb", false}, {"B.MA", false}, {"c_ma", true}, {"d.txt", false}, {"mb", false}};
  int32_t id = 10;
  for (const FILE_CASE& f : files) {
    const int32_t fileId = m_writer.AddFile(f.name);
    // id++ gives every data row its own entity id from 10 upwards, while the file id links the row
    // to the name just added.
    ASSERT_TRUE(m_writer.Execute("INSERT INTO DataHistoryTable(TypeId, EntityId, SourceFileId, IsDeleted) VALUES(40, ?, ?, ?)",
                                 {id++, fileId, f.deleted ? 1 : 0}));
  }
  CUSTOM_PARSE_FILE parse(m_sql);
  const auto list = [&parse] {
    std::vector<std::string> names;
    int32_t fileId = 0;
    for (std::string name = parse.FirstFile(&fileId); !name.empty(); name = parse.NextFile(&fileId))
      names.push_back(name);
    return names;
  };
  ASSERT_TRUE(parse.OpenLiveSourceFiles()) << parse.GetErrorText();
  // Upper case sorts before lower case, so "B.MA" precedes "a.mb".
  EXPECT_EQ(list(), (std::vector<std::string>{"B.MA", "a.mb"}));
  ASSERT_TRUE(parse.OpenDeletedSourceFiles());
  EXPECT_EQ(list(), (std::vector<std::string>{"c_ma"}));
  ASSERT_TRUE(m_writer.Execute("DELETE FROM DataHistoryTable"));
  // With no data rows left the open still succeeds; the emptiness shows only in the first name.
  ASSERT_TRUE(parse.OpenLiveSourceFiles());
  EXPECT_EQ(list(), std::vector<std::string>{});
}

TEST_F(AuthoringDbTag, TagsAreCreatedOnceAndListed) {
  TAG tag(m_sql);
  ASSERT_TRUE(tag.OpenAll());
  int32_t tagId = -1;
  VYN_STRING date, trigramme;
  EXPECT_STREQ(tag.NextTag(&tagId, &date, &trigramme).GetBuffer(), "");
  // At the end of the list the outputs are not written, so the id keeps the -1 it was given.
  EXPECT_EQ(tagId, -1);
  EXPECT_TRUE(tag.CreateTag(VYN_STRING("Beta"), 1));
  // The name alone must be unique: a different user as second argument does not make it a new tag.
  EXPECT_FALSE(tag.CreateTag(VYN_STRING("Beta"), 2));
  EXPECT_TRUE(tag.CreateTag(VYN_STRING("O'Neil"), 2));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagTable"), std::vector<std::string>{"2"});
  // Both tags were created moments apart, so one is dated back to make the order certain. The list
  // runs from newest to oldest, which puts O'Neil first.
  ASSERT_TRUE(m_writer.Execute("UPDATE TagTable SET TagDate='2005-12-01 10:00:00' WHERE TagName='Beta'"));
  ASSERT_TRUE(tag.OpenAll());
  EXPECT_STREQ(tag.NextTag(&tagId, &date, &trigramme).GetBuffer(), "O'Neil");
  EXPECT_STREQ(trigramme.GetBuffer(), "ZED");
  EXPECT_STREQ(tag.NextTag(&tagId, &date, &trigramme).GetBuffer(), "Beta");
  // The stored 2005-12-01 is returned with the day first and without the time.
  EXPECT_STREQ(date.GetBuffer(), "01/12/2005");
  EXPECT_STREQ(trigramme.GetBuffer(), "ABC");
  EXPECT_STREQ(tag.NextTag(&tagId, &date, &trigramme).GetBuffer(), "");
  ASSERT_TRUE(tag.OpenByName(VYN_STRING("O'Neil")));
  EXPECT_STREQ(tag.NextTag(&tagId, nullptr, nullptr).GetBuffer(), "O'Neil");
}

// The first five values (tag, type, entity and two version numbers) identify a member; the last
// two are its contents and are overwritten when the key returns.
TEST_F(AuthoringDbTag, MembersAreReplacedRemovedAndOrdered) {
  TAG tag(m_sql);
  ASSERT_TRUE(tag.CreateTag(VYN_STRING("One"), 1));
  ASSERT_TRUE(tag.CreateTag(VYN_STRING("Two"), 1));
  TAG_HISTORY members(m_sql);
  ASSERT_TRUE(members.AddMember(1, 40, 7, 3, 3, 0, 5)) << members.GetErrorText();
  ASSERT_TRUE(members.AddMember(1, 40, 7, 3, 3, 2, 1));  // same key: replaces
  ASSERT_TRUE(members.AddMember(1, 40, 8, 1, 1, 0, 9));
  ASSERT_TRUE(members.AddMember(1, 40, 8, 1, 2, 0, 9));
  ASSERT_TRUE(members.AddMember(2, 40, 7, 3, 3, 0, 0));
  // Five additions, one of them a replacement, leave four rows.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagHistoryTable"), std::vector<std::string>{"4"});
  ASSERT_TRUE(members.OpenByTagName(VYN_STRING("One")));
  std::vector<std::vector<int32_t>> rows;
  int32_t v[7];
  while (members.NextMember(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6])) rows.emplace_back(v, v + 7);
  // Rows come in descending order: entity 8 before 7, and within 8 the fifth value 2 before 1. The
  // row of entity 7 carries 2 and 1 from the second call.
  EXPECT_EQ(rows, (std::vector<std::vector<int32_t>>{
                      {1, 40, 8, 1, 2, 0, 9}, {1, 40, 8, 1, 1, 0, 9}, {1, 40, 7, 3, 3, 2, 1}}));
  EXPECT_TRUE(members.IsVersionTagged(40, 7, 3, 3));
  EXPECT_FALSE(members.IsVersionTagged(40, 7, 3, 4));
  // No tag is given, so the version leaves every tag. Of the four rows the two of entity 7 go, and
  // the two of entity 8 account for the final count.
  ASSERT_TRUE(members.RemoveVersion(40, 7, 3));  // from both tags
  EXPECT_FALSE(members.IsVersionTagged(40, 7, 3, 3));
  // Opening a member that no longer exists succeeds; NextMember then reports that there is no row.
  ASSERT_TRUE(members.OpenMember(2, 40, 7));
  EXPECT_FALSE(members.NextMember(&v[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagHistoryTable"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace VYN::KCOM

// The authoring database interface over SQL on a database made by the
// TestKit writer (SQLite by default, PostgreSQL in the server run), and the
// database service and manager reaching it through the factory.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/SqlDatabaseInterface.h"
#include "KernelCom/Tests/AuthoringDbTestSupport.h"
#include "Platform/Sources/MessageBox.h"

namespace VYN::KCOM {
namespace {

// The fixture's type table holds this one type, listed as "Mesh". CreateEntity refuses ids without
// a row there, which is why 99 serves below as the unknown type.
constexpr int32_t k_interfaceMesh = AUTHORING_DB_FIXTURE::MESH;

// The fixture's database reached through a connected interface (the login
// given, ABC by default).
class AuthoringDbInterface : public AUTHORING_DB_FIXTURE {
 protected:
  // The base class makes the database and may skip the test or fail fatally. A fatal assertion
  // leaves only the function it stands in, so both outcomes are tested here before a connection is
  // tried.
  void SetUp() override {
    AUTHORING_DB_FIXTURE::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SQL_DATABASE::Release();
    ConnectAs("abc");
  }
  // Can be called again within a test to change user: the rows stay in the database, while the
  // interface and the shared SQL_DATABASE are made anew. The old interface ends before the shared
  // object is released, and the login is set before Connect, which takes the user from it ("abc"
  // becomes trigram ABC).
  void ConnectAs(const char* login) {
    m_db.reset();
    SQL_DATABASE::Release();
    DATABASE_SERVICE::SetUserLogin(VYN_STRING(login));
    m_db = std::make_unique<SQL_DATABASE_INTERFACE>();
    ASSERT_TRUE(m_db->Connect(VYN_STRING(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str())))
        << m_db->GetErrorText().GetBuffer();
    // The instance held before was released above, so the fixture's pointer must be taken again
    // after each connection.
    m_sql = SQL_DATABASE::Instance();
  }
  // Reverse of SetUp: the interface ends first, while the database it was opened on still stands.
  void TearDown() override {
    m_db.reset();
    AUTHORING_DB_FIXTURE::TearDown();
  }
  // Returns a copy, so the text can still be compared after a later call has changed the
  // interface's own. Needs a live m_db.
  std::string Error() { return m_db->GetErrorText().GetBuffer(); }
  // Every table's rows, to show that nothing changed.
  std::vector<std::string> Everything() {
    // Rows yields one string per cell, so the five tables become one flat list. Comparing two such
    // lists reveals a changed cell as well as an added or lost row. Tables not named here, such as
    // those of tags, are not covered.
    std::vector<std::string> all;
    for (const char* table : {"EntityIdTable", "DataHistoryTable", "TypeTable", "FileTable", "UserTable"})
      for (const std::string& cell : Rows(std::string("SELECT * FROM ") + table)) all.push_back(cell);
    return all;
  }
  // Owned by the fixture and replaced by each ConnectAs. Null once a test has reset it, after
  // which Error() may not be called.
  std::unique_ptr<SQL_DATABASE_INTERFACE> m_db;
};

// A valid name starts with an ASCII letter or underscore and goes on with letters, digits or
// underscores. The texts are compared character by character, spelling included, so a change of
// wording in the interface must be made here too.
TEST_F(AuthoringDbInterface, ValidateNamedId) {
  struct CASE {
    const char* name;
    bool valid;
    const char* error;
  };
  const CASE cases[] = {
      {"_a1", true, "No Error"},
      {"A", true, "No Error"},
      {"1a", false, "First caracter of NamedId must be between 'a..z' or between 'A..Z' or '_'"},
      {"a-b", false, "Forbidden Charater(s) in NamedId"},
      {"a\xE9", false, "Forbidden Charater(s) in NamedId"},
      {"", false, "NamedId is empty"},
  };
  for (const CASE& c : cases) {
    // A new interface for each case: the text then comes from this call and not from the case
    // before, and the check is shown to need no connection.
    SQL_DATABASE_INTERFACE fresh;
    EXPECT_EQ(fresh.ValidateNamedId(VYN_STRING(c.name)), c.valid) << c.name;
    EXPECT_STREQ(fresh.GetErrorText().GetBuffer(), c.error) << c.name;
  }
}

// CreateEntity returns the new entity's id, or 0 when it fails. The test makes it fail at three
// points (unknown type, bad name, last insert) and each time expects the tables as they were.
TEST_F(AuthoringDbInterface, CreateEntityIsAllOrNothing) {
  EXPECT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("scenes/hall.mb")), 1) << Error();
  EXPECT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Lamp"), VYN_STRING("scenes/new.mb")), 2) << Error();
  // The type's row counts its entities: two were created, so it reads 2. A failed creation has to
  // restore this counter as well as remove rows.
  EXPECT_EQ(Rows("SELECT TypeOccurence FROM TypeTable"), std::vector<std::string>{"2"});
  ASSERT_TRUE(m_db->SelectEntityByName(k_interfaceMesh, VYN_STRING("Lamp")));
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_ENTITY);
  EXPECT_EQ(m_db->GetRowEntityId(), 2);
  EXPECT_STREQ(m_db->GetRowSourceFileName().GetBuffer(), "scenes/new.mb");
  EXPECT_STREQ(m_db->GetRowTypeName().GetBuffer(), "Mesh");
  m_db->CloseEntity();
  // With the selection closed the getters answer 0 or an empty text instead of the last row's
  // values.
  EXPECT_EQ(m_db->GetRowEntityId(), 0);
  // Taken after the two good creations and used twice: once for the refused arguments and again
  // for the insert that fails midway.
  const std::vector<std::string> before = Everything();
  // A type missing from the type table is refused.
  EXPECT_EQ(m_db->CreateEntity(99, VYN_STRING("Ghost"), VYN_STRING("scenes/hall.mb")), 0);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test and the
  // rest of the message is free to vary.
  EXPECT_EQ(Error().rfind("Unknown Type", 0), 0u) << Error();
  // A hostile name is refused before any statement.
  EXPECT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("x'); DELETE FROM TypeTable; --"), VYN_STRING("f.mb")), 0);
  EXPECT_EQ(Everything(), before);
  // The last insert fails: nothing stays, the occurrence is as it was.
  if (m_writer.GetBackend() == PLATFORM::ODBC_BACKEND::POSTGRESQL) {
    // PostgreSQL triggers call a function, so it is created first. It refuses the one name 'Boom'
    // and returns NEW for others, which lets the creation of "Wall" pass while the trigger is
    // still in place.
    ASSERT_TRUE(m_writer.Execute("CREATE OR REPLACE FUNCTION vyn_refuse() RETURNS trigger AS $$ BEGIN IF NEW.NamedId = "
                                 "'Boom' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"))
        << m_writer.GetLastFailure();
    ASSERT_TRUE(m_writer.Execute("CREATE TRIGGER vyn_refuse BEFORE INSERT ON DataHistoryTable FOR EACH ROW EXECUTE "
                                 "FUNCTION vyn_refuse()"))
        << m_writer.GetLastFailure();
  } else {
    // In SQLite, RAISE(ABORT) undoes the failing statement alone and keeps what the transaction
    // wrote before it. The disappearance of the earlier rows therefore depends on the rollback
    // made by CreateEntity.
    ASSERT_TRUE(m_writer.Execute("CREATE TRIGGER vyn_refuse BEFORE INSERT ON DataHistoryTable WHEN NEW.NamedId = "
                                 "'Boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"))
        << m_writer.GetLastFailure();
  }
  EXPECT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Boom"), VYN_STRING("scenes/boom.mb")), 0);
  EXPECT_NE(Error().find("refused"), std::string::npos) << Error();
  EXPECT_EQ(Everything(), before);
  // The file name was new to the database, so its row too would have been written by the failed
  // call and must be gone.
  EXPECT_FALSE(m_db->FileExists(VYN_STRING("scenes/boom.mb")));
  // The connection works on after the rollback.
  EXPECT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Wall"), VYN_STRING("scenes/hall.mb")), 3) << Error();
  // Id 3 follows 2 directly: the failed "Boom" used up no id.
  EXPECT_EQ(m_db->GetEntityId(k_interfaceMesh, VYN_STRING("Wall")), 3);
  EXPECT_STREQ(m_db->GetEntityName(k_interfaceMesh, 3), "Wall");
}

// Follows one entity from creation to its first published version, then shows which calls act on
// the open selection.
TEST_F(AuthoringDbInterface, VersionsSelectsAndTouch) {
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("scenes/hall.mb")), 1) << Error();
  // CreateEntity alone publishes nothing, so the versioned select finds no row. A select without a
  // result leaves no mode set and empty getters.
  EXPECT_FALSE(m_db->SelectVersionedEntityByName(k_interfaceMesh, VYN_STRING("Door")));
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_NONE);
  EXPECT_EQ(m_db->GetRowEntityId(), 0);
  EXPECT_STREQ(m_db->GetRowNamedId(), "");
  // The third argument names the existing version to build on: from 0 comes version 1, with Xbox
  // version 1. Asking for base 7 fails, as the entity has no such data row.
  ASSERT_TRUE(m_db->CreateVersion(k_interfaceMesh, 1, 0, PLATFORM_XBOX)) << Error();
  EXPECT_FALSE(m_db->CreateVersion(k_interfaceMesh, 1, 7, PLATFORM_PC));
  EXPECT_EQ(Error(), "Unknown Data");
  ASSERT_TRUE(m_db->SelectVersionedEntity(k_interfaceMesh, 1));
  EXPECT_EQ(m_db->GetRowVersionNumber(), 1);
  EXPECT_EQ(m_db->GetRowXBOXVersionNumber(), 1);
  EXPECT_STREQ(m_db->GetRowXBOXPathName(), "\\\\server\\data\\");
  EXPECT_STREQ(m_db->GetRowNamedId(), "Door");
  // TouchEntity and SetSourceFile take no id; they work on the selected entity. After CloseEntity
  // the same TouchEntity call returns false.
  EXPECT_TRUE(m_db->TouchEntity()) << Error();
  ASSERT_TRUE(m_db->SetSourceFile(VYN_STRING("scenes/moved.mb"))) << Error();
  m_db->CloseEntity();
  // Selecting again reads the moved file name back from the database, not from the selection that
  // was just changed.
  ASSERT_TRUE(m_db->SelectEntityVersion(k_interfaceMesh, 1, 1, PLATFORM_XBOX));
  EXPECT_STREQ(m_db->GetRowSourceFileName().GetBuffer(), "scenes/moved.mb");
  m_db->CloseEntity();
  EXPECT_FALSE(m_db->TouchEntity());
  // One successful CreateVersion moved LastDataId from 0 to 1; the refused one left it alone.
  EXPECT_EQ(Rows("SELECT LastDataId FROM EntityIdTable"), std::vector<std::string>{"1"});
}

// Deleting marks rows and keeps them. Two entities share a.mb and a third lies in b.mb, so the
// flags show exactly which rows a call reached.
TEST_F(AuthoringDbInterface, DeletionByFileSparesOtherFiles) {
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb")), 1) << Error();
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Lamp"), VYN_STRING("a.mb")), 2);
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Wall"), VYN_STRING("b.mb")), 3);
  ASSERT_TRUE(m_db->DeleteEntitiesOfFile(VYN_STRING("a.mb"))) << Error();
  // Read in threes: entities 1 and 2 are marked deleted by user 1, and entity 3 still has 0 for
  // both columns.
  EXPECT_EQ(Rows("SELECT EntityId, IsDeleted, DeletorId FROM EntityIdTable ORDER BY EntityId"),
            (std::vector<std::string>{"1", "1", "1", "2", "1", "1", "3", "0", "0"}));
  // The mark is carried to the data rows of the same entities.
  EXPECT_EQ(Rows("SELECT EntityId, IsDeleted FROM DataHistoryTable ORDER BY EntityId"),
            (std::vector<std::string>{"1", "1", "2", "1", "3", "0"}));
  // These calls return the number of matches, so one name counts as 1 among the deleted and 0
  // among the live.
  EXPECT_EQ(m_db->ParseDeletedEntityByName(k_interfaceMesh, VYN_STRING("Lamp")), 1);
  EXPECT_EQ(m_db->ParseLiveEntityByName(k_interfaceMesh, VYN_STRING("Lamp")), 0);
  ASSERT_TRUE(m_db->UndeleteEntitiesOfFile(VYN_STRING("a.mb")));
  // Undeleting clears the flag but leaves DeleteDate in place, hence two live rows that still have
  // a date.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM EntityIdTable WHERE IsDeleted=0 AND DeleteDate IS NOT NULL"),
            std::vector<std::string>{"2"});
  ASSERT_TRUE(m_db->DeleteEntity(k_interfaceMesh, VYN_STRING("Wall")));
  EXPECT_EQ(Rows("SELECT EntityId FROM EntityIdTable WHERE IsDeleted=1"), std::vector<std::string>{"3"});
  // A quote in a file name is bound like any character.
  ASSERT_TRUE(m_db->DeleteEntitiesOfFile(VYN_STRING("a.mb' OR '1'='1")));
  // Had the quote ended the literal, the OR would have matched every row and marked 1 and 2 as
  // well. The call still returned true: a file name that matches nothing is no error.
  EXPECT_EQ(Rows("SELECT EntityId FROM EntityIdTable WHERE IsDeleted=1"), std::vector<std::string>{"3"});
}

// Each call needs its own right of the connected user. The entity is made as ABC first, so that
// the later refusals concern something that really exists.
TEST_F(AuthoringDbInterface, RightsAreCheckedBeforeAnyStatement) {
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb")), 1) << Error();
  ConnectAs("zed");  // access only
  const std::vector<std::string> before = Everything();
  EXPECT_FALSE(m_db->DeleteEntity(k_interfaceMesh, VYN_STRING("Door")));
  EXPECT_EQ(Error(), "The current user may not delete entities");
  EXPECT_FALSE(m_db->UndeleteEntitiesOfFile(VYN_STRING("a.mb")));
  EXPECT_FALSE(m_db->CreateUser(VYN_STRING("NEW"), true, false, false, false, false));
  EXPECT_EQ(Error(), "The current user may not add users");
  // Without the right to change users, ZED cannot raise even its own rights.
  EXPECT_FALSE(m_db->UpdateUserRights(VYN_STRING("ZED"), true, true, true, true, true));
  EXPECT_EQ(Everything(), before);
}

TEST_F(AuthoringDbInterface, UsersAreAddedAndTheirRightsChanged) {
  // PostgreSQL roles belong to the whole server, not to one database, so the role may remain from
  // an earlier run; the block ignores that duplicate.
  if (m_writer.GetBackend() == PLATFORM::ODBC_BACKEND::POSTGRESQL)
    ASSERT_TRUE(m_writer.Execute("DO $$ BEGIN CREATE ROLE \"NEW\"; EXCEPTION WHEN duplicate_object THEN NULL; END $$"))
        << m_writer.GetLastFailure();
  // Each entry breaks the rule in one way: lower case, too short, too long, and a character that
  // is no letter.
  for (const char* bad : {"new", "NE", "NEWS", "N'W"}) {
    EXPECT_FALSE(m_db->CreateUser(VYN_STRING(bad), true, false, false, false, false)) << bad;
    EXPECT_EQ(Error(), "A user's trigram is three letters A to Z");
  }
  ASSERT_TRUE(m_db->CreateUser(VYN_STRING("NEW"), true, false, true, false, false)) << Error();
  // The first and third flags passed to CreateUser arrive in rAccess and rDelete.
  EXPECT_EQ(Rows("SELECT Trigramme, rAccess, rDelete FROM UserTable WHERE Trigramme='NEW'"),
            (std::vector<std::string>{"NEW", "1", "1"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KZDSRightTable"), std::vector<std::string>{"1"});
  EXPECT_TRUE(m_db->UpdateUserRights(VYN_STRING("ZED"), true, false, true, false, false)) << Error();
  // Taking the access of the login itself fails the repeated check.
  EXPECT_FALSE(m_db->UpdateUserRights(VYN_STRING("ABC"), false, true, true, true, true));
  EXPECT_EQ(Error(), "User ABC has no access to database!");
}

// Goes through the record sets in turn. Those opened for entities set the query mode, and the row
// getters answer according to it.
TEST_F(AuthoringDbInterface, ListsChecksAndTags) {
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb")), 1) << Error();
  ASSERT_TRUE(m_db->CreateVersion(k_interfaceMesh, 1, 0, PLATFORM_PC));
  // A list that matches nothing.
  m_db->AddRequestById(k_interfaceMesh, 5);
  // No entity has id 5. The statement itself works but yields no row, so the interface reports
  // that and returns to MODE_NONE; a failing statement leaves MODE_LIST instead, as a later test
  // shows.
  EXPECT_FALSE(m_db->RetrieveLatest(false));
  EXPECT_EQ(Error(), "No Entities to retrieve");
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_NONE);
  // A list whose open fails: false with the record set's text, empty getters.
  m_db->ClearRequests();
  EXPECT_FALSE(m_db->RetrieveLatest(false));
  EXPECT_EQ(Error(), "No entity requested");
  EXPECT_EQ(m_db->GetRowEntityId(), 0);
  EXPECT_STREQ(m_db->GetRowNamedId(), "");
  m_db->AddRequestByName(k_interfaceMesh, VYN_STRING("Door"));
  // True asks for all data rows of the entity, so version 1 is followed by 0. False would list the
  // current row alone.
  ASSERT_TRUE(m_db->RetrieveLatest(true)) << Error();
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_LIST);
  std::vector<int32_t> versions;
  // MoveFirstEntity both positions the list and tells whether there is a row, so the loop body is
  // not entered for an empty list.
  for (bool more = m_db->MoveFirstEntity(); more; more = m_db->MoveNextEntity())
    versions.push_back(m_db->GetRowVersionNumber());
  EXPECT_EQ(versions, (std::vector<int32_t>{1, 0}));
  m_db->CloseEntityList();
  // Check-out for the connection's user.
  ASSERT_TRUE(m_db->OpenCheckState(k_interfaceMesh, 1));
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_CHECK);
  // In MODE_CHECK the entity getters have no row to read and answer 0, although the check state of
  // entity 1 is open.
  EXPECT_EQ(m_db->GetRowEntityId(), 0);
  EXPECT_FALSE(m_db->IsCheckedOut());
  ASSERT_TRUE(m_db->CheckOut());
  // Opened again so that the state is read from the database after CheckOut has written it.
  ASSERT_TRUE(m_db->OpenCheckState(k_interfaceMesh, 1));
  EXPECT_TRUE(m_db->IsCheckedOut());
  EXPECT_EQ(m_db->GetCheckUserId(), m_db->GetHostUserId());
  ASSERT_TRUE(m_db->CheckIn());
  m_db->CloseCheckState();
  // Listings.
  ASSERT_TRUE(m_db->ParseEntities(k_interfaceMesh));
  int32_t id = 0;
  EXPECT_STREQ(m_db->GetFirstParsedEntity(&id), "Door");
  m_db->CloseParsedEntities();
  // The end of the list, like a closed one, is an empty string and not null, so callers test the
  // first character.
  EXPECT_STREQ(m_db->GetNextParsedEntity(&id), "");
  EXPECT_EQ(m_db->ParseEntitiesLike(k_interfaceMesh, VYN_STRING("d%"), true), 1);
  EXPECT_EQ(m_db->ParseEntitiesOfFile(VYN_STRING("a.mb")), 1);
  // No match gives 0; -1 is kept for a statement that fails.
  EXPECT_EQ(m_db->ParseEntitiesLike(k_interfaceMesh, VYN_STRING("zz%"), false), 0);
  ASSERT_TRUE(m_db->ParseSceneFiles());
  EXPECT_STREQ(m_db->GetFirstSceneFile(&id), "a.mb");
  // With no deleted scene file the call returns false, so here false can simply mean an empty
  // list.
  EXPECT_FALSE(m_db->ParseDeletedSceneFiles());
  ASSERT_TRUE(m_db->OpenEntityHistory(k_interfaceMesh, 1, true));
  int32_t version = -1;
  // The newest version comes first: 1, ahead of the 0 the entity was created with. Output pointers
  // that are not wanted may be null.
  EXPECT_STREQ(m_db->GetFirstHistoryVersion(&version, nullptr, nullptr, nullptr, nullptr, nullptr), "Door");
  EXPECT_EQ(version, 1);
  // Tags.
  ASSERT_TRUE(m_db->CreateTag(VYN_STRING("Beta")));
  EXPECT_FALSE(m_db->CreateTag(VYN_STRING("Beta")));
  ASSERT_TRUE(m_db->OpenTag(VYN_STRING("Beta")));
  // CreateTag reports only success, so the id needed for adding members is read from the listing.
  int32_t tagId = 0;
  EXPECT_STREQ(m_db->GetNextTag(&tagId, nullptr, nullptr).GetBuffer(), "Beta");
  ASSERT_TRUE(m_db->SetTaggedVersion(tagId, k_interfaceMesh, 1, 1, 1, 0, 0));
  // Same tag, entity and versions as the call before, so the row is replaced: the history then
  // gives file index 4 once and ends.
  ASSERT_TRUE(m_db->SetTaggedVersion(tagId, k_interfaceMesh, 1, 1, 1, 4, 2));
  ASSERT_TRUE(m_db->OpenTagHistory(VYN_STRING("Beta")));
  int32_t fileIndex = -1;
  EXPECT_TRUE(m_db->GetNextTaggedVersion(nullptr, nullptr, nullptr, nullptr, nullptr, &fileIndex, nullptr));
  EXPECT_EQ(fileIndex, 4);
  EXPECT_FALSE(m_db->GetNextTaggedVersion(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(m_db->RemoveTaggedVersions(k_interfaceMesh, 1, 1));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM TagHistoryTable"), std::vector<std::string>{"0"});
  EXPECT_GE(m_db->MeasureQueryTime(), 0.0f) << Error();
  int32_t typeId = 0;
  EXPECT_STREQ(m_db->GetFirstType(&typeId), "Mesh");
  EXPECT_EQ(typeId, k_interfaceMesh);
  // Past the last type the name is empty and the id is set to 0, not left at its former value.
  EXPECT_STREQ(m_db->GetNextType(&typeId), "");
  EXPECT_EQ(typeId, 0);
}

// Checks the file table and its links, then what the interface reports about its connection and
// user.
TEST_F(AuthoringDbInterface, FilesLinksAndConnectionFacts) {
  EXPECT_TRUE(m_db->AddFile(VYN_STRING("scenes/main.mb")));
  EXPECT_TRUE(m_db->AddFile(VYN_STRING("scenes/main.mb")));  // found, not added again
  EXPECT_TRUE(m_db->AddFile(VYN_STRING("props/lamp.ma")));
  // Two files were added here, one of them asked for twice; the third row was there when the test
  // began.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM FileTable"), std::vector<std::string>{"3"});
  EXPECT_FALSE(m_db->FileExists(VYN_STRING("props/none.ma")));
  EXPECT_EQ(Error(), "Unknown File");
  // Linking does not add a missing file; it fails like a lookup.
  EXPECT_FALSE(m_db->LinkFiles(VYN_STRING("scenes/main.mb"), VYN_STRING("props/none.ma")));
  EXPECT_EQ(Error(), "Unknown File");
  ASSERT_TRUE(m_db->LinkFiles(VYN_STRING("scenes/main.mb"), VYN_STRING("props/lamp.ma"))) << Error();
  // The main file was the first argument of LinkFiles; this lookup goes the other way, from the
  // linked file to its main one.
  EXPECT_STREQ(m_db->GetMainFileOfLink(VYN_STRING("props/lamp.ma")), "scenes/main.mb");
  // The time itself cannot be foreseen, so only the length is checked: 19 characters, as in
  // 2005-12-01 10:00:00.
  EXPECT_EQ(std::string(m_db->GetServerDate()).size(), 19u) << m_db->GetServerDate();
  EXPECT_STREQ(m_db->GetDefaultPathName(), "\\\\server\\data\\");
  EXPECT_STREQ(m_db->GetCurrentUserTrigram(), "ABC");
  EXPECT_TRUE(m_db->CanAccess() && m_db->CanAddUser() && m_db->CanDelete() && m_db->CanPurge() && m_db->CanUpdate());
  EXPECT_EQ(m_db->GetUserCount(), 2);
  EXPECT_EQ(m_db->GetDataSourceName(), VYN_STRING(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str()));
  m_db->SetTimingQueries(true);
  EXPECT_TRUE(m_db->IsTimingQueries());
  m_db->SetTimingQueries(false);
}

// Tables are dropped under a connected interface to make its statements fail. Calls must then
// return their failure value with the driver's text, and the getters must stay empty.
TEST_F(AuthoringDbInterface, FailingStatementsAnswerWithTheDriversText) {
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb")), 1) << Error();
  ASSERT_TRUE(m_db->CreateVersion(k_interfaceMesh, 1, 0, PLATFORM_PC));
  ASSERT_TRUE(m_writer.Execute("DROP TABLE DataHistoryTable"));
  m_db->AddRequestById(k_interfaceMesh, 1);
  EXPECT_FALSE(m_db->RetrieveLatest(false));
  // The driver's text names the table (PostgreSQL in lower case).
  const auto names = [this](const char* table) {
    std::string text = Error(), lower = table;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(lower) != std::string::npos;
  };
  EXPECT_TRUE(names("DataHistoryTable")) << Error();
  // The mode remains MODE_LIST after the failed open, yet there is no row, so the getters and
  // MoveFirstEntity must cope with that state.
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_LIST);
  EXPECT_EQ(m_db->GetRowEntityId(), 0);
  EXPECT_STREQ(m_db->GetRowNamedId(), "");
  EXPECT_FALSE(m_db->MoveFirstEntity());
  ASSERT_TRUE(m_writer.Execute("DROP TABLE EntityIdTable"));
  EXPECT_FALSE(m_db->ParseEntities(k_interfaceMesh));
  EXPECT_TRUE(names("EntityIdTable")) << Error();
  EXPECT_STREQ(m_db->GetNextParsedEntity(nullptr), "");
  EXPECT_EQ(m_db->ParseEntitiesLike(k_interfaceMesh, VYN_STRING(""), false), -1);
  EXPECT_FALSE(m_db->SelectEntity(k_interfaceMesh, 1));
  // A failed single select ends in MODE_NONE, unlike the failed list above.
  EXPECT_EQ(m_db->GetQueryMode(), SQL_DATABASE_INTERFACE::MODE_NONE);
}

// Connect on a connected interface returns false and must not disturb the connection in use, which
// the creation and select afterwards prove.
TEST_F(AuthoringDbInterface, SecondConnectKeepsTheRecordSets) {
  EXPECT_FALSE(m_db->Connect(VYN_STRING(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str())));
  ASSERT_EQ(m_db->CreateEntity(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb")), 1) << Error();
  EXPECT_TRUE(m_db->SelectEntity(k_interfaceMesh, 1));
}

// Set to 0 by the test right after it installs the handler, so the count covers that test alone.
int32_t g_interfaceBoxes = 0;
// Takes the place of the real message box, so that no dialog waits for an answer; it counts the
// call and replies with cancel.
int32_t CountInterfaceBox(void*, const char*, const char*, uint32_t) {
  ++g_interfaceBoxes;
  return PLATFORM::IDCANCEL;
}

// The path runs from the service through the installed factory to a new SQL interface, and the
// manager then uses that connection. All of these settings are global, so the test sets them
// itself and puts them back at the end.
TEST_F(AuthoringDbInterface, ServiceAndManagerReachTheDatabaseThroughTheFactory) {
  // The fixture's own interface is dropped so that the connection tested is the one the service
  // makes.
  m_db.reset();
  ASSERT_TRUE(m_writer.AddDatabaseVersion("Database", "7"));
  // Reset comes before the login and expected version are set, so nothing from an earlier test is
  // mixed with them.
  DATABASE_SERVICE::Reset();
  DATABASE_SERVICE::SetUserLogin(VYN_STRING("abc"));
  DATABASE_SERVICE::SetExpectedVersion(VYN_STRING("7"));
  // Cleared first, so that a working connection can only come from InstallFactory.
  DATABASE_INTERFACE::SetFactory(nullptr);
  SQL_DATABASE_INTERFACE::InstallFactory();
  const PLATFORM::MESSAGE_BOX_HANDLER previous = PLATFORM::SetMessageBoxHandler(CountInterfaceBox);
  g_interfaceBoxes = 0;
  const VYN_STRING source(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str());
  EXPECT_TRUE(DATABASE_SERVICE::Connect(source)) << DATABASE_SERVICE::GetLastError().GetBuffer();
  {
    // The inner block ends the manager's life before the connection state is checked.
    DATABASE_MANAGER manager;
    const int32_t id = manager.CreateID(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("a.mb"));
    EXPECT_EQ(id, 1);
    // "A.MB" finds the entity stored with "a.mb": the file name is compared without regard to
    // case, and the existing id 1 is returned.
    EXPECT_EQ(manager.CreateID(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("A.MB")), 1);  // found again
    EXPECT_EQ(manager.CreateID(k_interfaceMesh, VYN_STRING("Door"), VYN_STRING("b.mb")), 0);  // in another file
  }
  EXPECT_FALSE(DATABASE_SERVICE::IsConnected());  // the manager disconnects as it ends
  // A wrong version: refused with the service's box.
  DATABASE_SERVICE::SetExpectedVersion(VYN_STRING("8"));
  EXPECT_FALSE(DATABASE_SERVICE::Connect(source));
  // Counted since before the first Connect, so the good connection and the refused CreateID opened
  // no box.
  EXPECT_EQ(g_interfaceBoxes, 1);
  PLATFORM::SetMessageBoxHandler(previous);
  DATABASE_INTERFACE::SetFactory(nullptr);
  DATABASE_SERVICE::Reset();
}

}  // namespace
}  // namespace VYN::KCOM

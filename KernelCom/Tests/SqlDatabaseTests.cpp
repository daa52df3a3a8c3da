// The authoring connection, its user rights and the reference record sets on
// a database made by the TestKit writer through the test's data source
// (SQLite by default, PostgreSQL in the server run).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/DatabaseVersion.h"
#include "KernelCom/Sources/SqlDb/Files.h"
#include "KernelCom/Sources/SqlDb/LinkFile.h"
#include "KernelCom/Sources/SqlDb/Path.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCom/Sources/SqlDb/System.h"
#include "KernelCom/Sources/SqlDb/Type.h"
#include "KernelCom/Sources/SqlDb/User.h"
#include "KernelCom/Sources/SqlDb/UserInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/AuthoringDbWriter.h"
#include "TestKit/Sources/OdbcTestSource.h"

namespace VYN::KCOM {
namespace {

using TEST::AUTHORING_DB_WRITER;
using TEST::ODBC_TEST_SOURCE;

// Collects log lines for as long as it lives: the constructor registers it and the destructor
// takes it out again. Declare it after the steps whose output should not be counted and before
// those that should.
class SqlDbLogSink : public KRN::I_OUTPUT {
 public:
  SqlDbLogSink() { RegisterOutput(this); }
  ~SqlDbLogSink() { UnregisterOutput(this); }
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// A fresh authoring database with three users (ZED without access, ABC,
// "low" stored in lower case), a default path and a few types.
class AuthoringDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VYN_USE_ODBC_TEST_SOURCE();
    std::string reason;
    ASSERT_TRUE(m_writer.Open(ODBC_TEST_SOURCE::GetDataSource(), &reason)) << reason;
    ASSERT_TRUE(m_writer.CreateSchema(&reason)) << reason;
    // Added first, because the tests expect ABC to have user id 1. The five numbers come back from
    // GetUserInfo as access, add user, delete, purge and update, here 1, 1, 0, 1, 0.
    ASSERT_TRUE(m_writer.AddUser("ABC", 1, 1, 0, 1, 0)) << m_writer.GetLastFailure();
    // The 2 is what denies access: a login as zed is refused for that reason, while low has a 1
    // and fails on its case instead.
    ASSERT_TRUE(m_writer.AddUser("ZED", 2));
    ASSERT_TRUE(m_writer.AddUser("low", 1));
    // The last argument marks the default path, which is path 3 alone. The ids 3, 7 and 9 leave
    // gaps, so stepping from path to path cannot pass by simply adding one.
    ASSERT_TRUE(m_writer.AddPath(3, "\\\\server\\data\\", 1));
    ASSERT_TRUE(m_writer.AddPath(7, "\\\\server\\old\\", 0));
    ASSERT_TRUE(m_writer.AddPath(9, "\\\\server\\new\\", 0));
    // Has to be set before a test connects, since Connect checks this login against the user
    // table.
    DATABASE_SERVICE::SetUserLogin(VYN_STRING("abc"));
  }
  void TearDown() override {
    // The connection is a shared instance that would outlive the test, so it is released here, and
    // the login is emptied so that the next test does not inherit it.
    SQL_DATABASE::Release();
    DATABASE_SERVICE::SetUserLogin(VYN_STRING(""));
  }
  // Uses EXPECT because ASSERT cannot return from a function that has a result. A failed connect
  // is therefore recorded, and the test goes on with the unopened connection.
  SQL_DATABASE* ConnectOrFail() {
    SQL_DATABASE* sql = SQL_DATABASE::Instance();
    EXPECT_TRUE(sql->Connect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str()))) << sql->GetErrorText();
    return sql;
  }
  // Reaches the tables without going through SQL_DATABASE, so a test can change rows behind an
  // open connection and check what was really stored.
  AUTHORING_DB_WRITER m_writer;
};

TEST_F(AuthoringDb, ConnectLoadsUsersRightsAndTheDefaultPath) {
  SQL_DATABASE* sql = SQL_DATABASE::Instance();
  EXPECT_STREQ(sql->GetErrorText(), "No Error");
  // -1 stands for a path that has not been looked up yet; a connect that finds no default path
  // leaves 0 instead.
  EXPECT_EQ(sql->GetDefaultPathId(), -1);
  ASSERT_TRUE(sql->Connect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str()))) << sql->GetErrorText();
  EXPECT_TRUE(sql->IsOpen());
  EXPECT_EQ(sql->GetQueryTimeout(), 45);
  EXPECT_EQ(sql->GetDefaultPathId(), 3);
  EXPECT_STREQ(sql->GetDefaultPathName().GetBuffer(), "\\\\server\\data\\");
  EXPECT_EQ(sql->GetDataSourceName(), ODBC_TEST_SOURCE::GetDataSource());
  // Ordered by trigram, descending (byte order: lower case first).
  ASSERT_EQ(sql->GetUserCount(), 3);
  std::vector<std::string> order;
  for (int32_t i = 0; i < 3; ++i) order.push_back(sql->GetUserInfo(i, nullptr, nullptr, nullptr, nullptr, nullptr).GetBuffer());
  // The first letters have the byte values l = 108, Z = 90 and A = 65, which gives this descending
  // order.
  EXPECT_EQ(order, (std::vector<std::string>{"low", "ZED", "ABC"}));
  // Each flag starts at the opposite of the value expected for ABC, so an output that is not
  // written makes the test fail.
  bool access = false, addUser = false, del = true, purge = false, update = true;
  EXPECT_STREQ(sql->GetUserInfo(2, &access, &addUser, &del, &purge, &update).GetBuffer(), "ABC");
  EXPECT_TRUE(access && addUser && purge);
  EXPECT_FALSE(del || update);
  ASSERT_NE(sql->GetCurrentUser(), nullptr);
  EXPECT_STREQ(sql->GetCurrentUser()->GetTrigramme().GetBuffer(), "ABC");
  EXPECT_EQ(sql->GetCurrentUserId(), 1);
  // One past the last index answers an empty text and accepts null outputs.
  EXPECT_STREQ(sql->GetUserInfo(3, nullptr, nullptr, nullptr, nullptr, nullptr).GetBuffer(), "");

  // A second connect changes nothing.
  EXPECT_FALSE(sql->Connect(VYN_STRING("VynNoSuchSource")));
  EXPECT_TRUE(sql->IsOpen());
  // The refused second connect returns false without setting an error text, so the result has to
  // be checked and not the text alone.
  EXPECT_STREQ(sql->GetErrorText(), "No Error");
  EXPECT_EQ(sql->GetUserCount(), 3);
}

TEST_F(AuthoringDb, ReconnectClosesFirstAndLoadsAgain) {
  SQL_DATABASE* sql = ConnectOrFail();
  // Creates the shared type record set, so that the close inside Reconnect has something to
  // release.
  TYPE::Instance();
  // Written while the connection is open: the loaded list still has three users, and the fourth
  // appears only because Reconnect loads again.
  ASSERT_TRUE(m_writer.AddUser("NEW", 1));
  EXPECT_TRUE(sql->Reconnect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str()))) << sql->GetErrorText();
  EXPECT_TRUE(sql->IsOpen());
  EXPECT_EQ(sql->GetUserCount(), 4);
  EXPECT_FALSE(TYPE::Exists());  // released by the close
  // The old connection is closed before the new source is tried, so a failure leaves neither the
  // connection nor its users.
  EXPECT_FALSE(sql->Reconnect(VYN_STRING("VynNoSuchSource")));
  EXPECT_FALSE(sql->IsOpen());
  EXPECT_EQ(sql->GetUserCount(), 0);
  EXPECT_NE(std::string(sql->GetErrorText()).find("VynNoSuchSource"), std::string::npos) << sql->GetErrorText();
}

TEST_F(AuthoringDb, LoginChecks) {
  struct CASE {
    const char* login;
    bool connects;
    const char* error;
  };
  // The login is raised to upper case and then compared exactly. AbC becomes ABC and matches; low
  // becomes LOW, which does not match the stored lower-case name and is reported like the unknown
  // xyz.
  const CASE cases[] = {
      {"abc", true, "No Error"},
      {"AbC", true, "No Error"},
      {"low", false, "User LOW is not valid, see admin!"},
      {"zed", false, "User ZED has no access to database!"},
      {"xyz", false, "User XYZ is not valid, see admin!"},
      {"", false, "No user login is set (ini key UserDBLogin)"},
  };
  for (const CASE& c : cases) {
    DATABASE_SERVICE::SetUserLogin(VYN_STRING(c.login));
    SQL_DATABASE* sql = SQL_DATABASE::Instance();
    EXPECT_EQ(sql->Connect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str())), c.connects) << c.login;
    EXPECT_STREQ(sql->GetErrorText(), c.error) << c.login;
    EXPECT_EQ(sql->IsOpen(), c.connects) << c.login;
    // A refused login leaves no user behind, not even those that were read to check it.
    if (!c.connects) {
      EXPECT_EQ(sql->GetCurrentUser(), nullptr);
      EXPECT_EQ(sql->GetUserCount(), 0);
    }
    // An open connection refuses another Connect, so each case needs a new instance.
    SQL_DATABASE::Release();
  }
}

TEST_F(AuthoringDb, NoDefaultPathFailsWithTheSourceStillOpen) {
  ASSERT_TRUE(m_writer.Execute("UPDATE PathTable SET PathDefault=0"));
  SQL_DATABASE* sql = SQL_DATABASE::Instance();
  EXPECT_FALSE(sql->Connect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str())));
  EXPECT_STREQ(sql->GetErrorText(), "Unknow Serveur Path");
  // A false result from Connect does not mean that the source is closed: a refused login closes
  // it, but here it stays open.
  EXPECT_TRUE(sql->IsOpen());
  // 0 rather than the initial -1: the lookup ran and found no default.
  EXPECT_EQ(sql->GetDefaultPathId(), 0);
}

TEST_F(AuthoringDb, UnreadableUserTableFailsWithTheDriversText) {
  ASSERT_TRUE(m_writer.Execute("DROP TABLE UserTable"));
  SQL_DATABASE* sql = SQL_DATABASE::Instance();
  EXPECT_FALSE(sql->Connect(VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str())));
  const std::string error = sql->GetErrorText();
  // A table that cannot be read must not be reported as an unknown user, which would send the
  // reader to the wrong cause.
  EXPECT_EQ(error.find("is not valid"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  EXPECT_NE(error.find("[") , std::string::npos) << error;  // the driver's diagnostic
  EXPECT_FALSE(sql->IsOpen());
}

TEST_F(AuthoringDb, ConnectFailuresNameTheDataSource) {
  // The text in inText must appear somewhere in the error, so the rest of the message may differ
  // from driver to driver.
  struct CASE {
    std::string name;
    std::string inText;
  };
  // The first three names fail when the source is opened. The last two are refused for their form:
  // one adds a connection attribute after a semicolon, the other is wrapped in braces.
  const CASE cases[] = {
      {"VynNoSuchSource", "VynNoSuchSource"},
      {ODBC_TEST_SOURCE::NO_DRIVER_SOURCE, ODBC_TEST_SOURCE::NO_DRIVER_SOURCE},
      {ODBC_TEST_SOURCE::MISSING_FILE_SOURCE, "missing.db"},
      {ODBC_TEST_SOURCE::GetDataSource() + ";NoCreat=0", "refused"},
      {"{VynTest}", "refused"},
  };
  for (const CASE& c : cases) {
    SQL_DATABASE* sql = SQL_DATABASE::Instance();
    EXPECT_FALSE(sql->Connect(VYN_STRING(c.name.c_str()))) << c.name;
    EXPECT_FALSE(sql->IsOpen());
    const std::string error = sql->GetErrorText();
    EXPECT_NE(error.find(c.inText), std::string::npos) << c.name << ": " << error;
    // The general sentence alone would not tell which source failed.
    EXPECT_NE(error, "Connection to the data source failed");
    SQL_DATABASE::Release();
  }
}

TEST_F(AuthoringDb, TimingFlagLogsEveryQuery) {
  SQL_DATABASE* sql = ConnectOrFail();
  sql->SetTimingQueries(true);
  // Registered after the connect, so the queries of the connect itself are not collected.
  SqlDbLogSink log;
  FILES files(sql);
  // The table is empty at first, so this one call looks the name up, inserts it and looks it up
  // again for its id: two record sets opened and one statement run.
  files.GetOrCreateFileId(VYN_STRING("timed.txt"));
  int32_t opens = 0, statements = 0;
  for (const std::string& line : log.lines) {
    // Searching backwards from position 0 matches at the start of the line only, so this is a
    // prefix test. Of the remaining lines, those with TOTAL are counted as record sets opened and
    // the others as statements.
    if (line.rfind("SQL QUERY : ", 0) != 0) continue;
    (line.find("TOTAL") != std::string::npos ? opens : statements)++;
  }
  EXPECT_EQ(opens, 2);  // the lookup and the lookup after the insertion
  EXPECT_EQ(statements, 1);
  sql->SetTimingQueries(false);
  log.lines.clear();
  // The same kind of lookup as before, now with the flag off, must log nothing.
  files.GetFileId(VYN_STRING("timed.txt"));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(AuthoringDb, FileNamesMatchExactly) {
  SQL_DATABASE* sql = ConnectOrFail();
  // Pairs that a pattern match would confuse: a%b would also find axb, and _x would find 1x. The
  // quote and the single and double backslashes check that names are stored and compared
  // unchanged.
  const std::vector<std::string> names = {"a%b", "axb", "it's.txt", "c:\\dir\\file.txt", "c:\\\\dir", "_x", "1x"};
  FILES files(sql);
  std::vector<int32_t> ids;
  for (const std::string& name : names) {
    ids.push_back(files.GetOrCreateFileId(VYN_STRING(name.c_str())));
    EXPECT_GT(ids.back(), 0) << name;
  }
  EXPECT_STREQ(files.GetErrorText(), "Unknown File");  // of the first lookups
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(files.GetFileId(VYN_STRING(names[i].c_str())), ids[i]) << names[i];
    EXPECT_STREQ(files.GetFileName(ids[i]), names[i].c_str());
    EXPECT_EQ(files.GetOrCreateFileId(VYN_STRING(names[i].c_str())), ids[i]) << names[i];
  }
  // Seven names and seven rows: asking again for a known name returned its id and inserted
  // nothing.
  EXPECT_EQ(m_writer.Query("SELECT COUNT(*) FROM FileTable"), std::vector<std::string>{std::to_string(names.size())});
  // As a pattern this name would match both a%b and axb; compared as plain text it matches no row
  // and gives 0.
  EXPECT_EQ(files.GetFileId(VYN_STRING("a_b")), 0);
  EXPECT_STREQ(files.GetFileName(9999), "");
  EXPECT_STREQ(files.GetErrorText(), "Unknown File");
}

TEST_F(AuthoringDb, LinksPathsAndVersions) {
  SQL_DATABASE* sql = ConnectOrFail();
  const int32_t main = m_writer.AddFile("main.max");
  const int32_t linked = m_writer.AddFile("part'1.max");
  LINK_FILE links(sql);
  EXPECT_STREQ(links.GetMainFileName(VYN_STRING("part'1.max")).GetBuffer(), "");
  EXPECT_TRUE(links.AddLink(main, linked));
  EXPECT_STREQ(links.GetMainFileName(VYN_STRING("part'1.max")).GetBuffer(), "main.max");
  // A link leads from the linked file to its main file and not back.
  EXPECT_STREQ(links.GetMainFileName(VYN_STRING("main.max")).GetBuffer(), "");

  PATH path(sql);
  // Steps upward through the ids: 0 asks for the first one, and 0 as the answer marks the end.
  EXPECT_EQ(path.GetNextPathId(0), 3);
  EXPECT_EQ(path.GetNextPathId(3), 7);
  EXPECT_EQ(path.GetNextPathId(7), 9);
  EXPECT_EQ(path.GetNextPathId(9), 0);
  EXPECT_EQ(path.GetPathId(VYN_STRING("\\\\server\\old\\")), 7);
  EXPECT_STREQ(path.GetPathName(9), "\\\\server\\new\\");
  // Null until a lookup fails, so a caller has to test it before using it as text.
  EXPECT_EQ(path.GetErrorText(), nullptr);
  EXPECT_STREQ(path.GetPathName(4), "");
  EXPECT_STREQ(path.GetErrorText(), "Unknown Path");
  // The percent sign is not a wildcard here either; otherwise this name would find one of the
  // three server paths.
  EXPECT_EQ(path.GetPathId(VYN_STRING("\\\\server\\%")), 0);
  EXPECT_STREQ(path.GetErrorText(), "No Default Path");

  ASSERT_TRUE(m_writer.AddDatabaseVersion("Database", "1.7"));
  DATABASE_VERSION version(sql);
  EXPECT_STREQ(version.GetVersionName(VYN_STRING("Database")).GetBuffer(), "1.7");
  EXPECT_EQ(version.GetErrorText(), nullptr);
  // An unknown name gives a text that is not empty, so a caller has to look at the error text to
  // tell it from a real version.
  EXPECT_STREQ(version.GetVersionName(VYN_STRING("Other")).GetBuffer(), "Invalid Version");
  EXPECT_STREQ(version.GetErrorText(), "Invalid Soft Name");
}

TEST_F(AuthoringDb, TypeTableStaysOpenAndRequeriesOnlyForOccurrences) {
  SQL_DATABASE* sql = ConnectOrFail();
  {
    TYPE* empty = TYPE::Instance();
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_FALSE(empty->HasType(1));
    // -1 means that there is no such type, whereas a type that exists but has not been used yet
    // gives 0.
    EXPECT_EQ(empty->GetTypeOccurence(1), -1);
    // The shared record set stays open on the rows it has read, so it is released for the next
    // Instance call to read the types added below.
    TYPE::Release();
  }
  ASSERT_TRUE(m_writer.AddType(20, "Mesh", 4));
  ASSERT_TRUE(m_writer.AddType(10, "Actor", 0));
  ASSERT_TRUE(m_writer.AddType(30, "actor", 2));
  TYPE* type = TYPE::Instance();
  EXPECT_EQ(type, TYPE::Instance());
  EXPECT_EQ(type->GetCount(), 3);
  // A successful HasType also moves the set to that row, which the two current-type getters then
  // read.
  EXPECT_TRUE(type->HasType(20));
  EXPECT_EQ(type->GetCurrentTypeId(), 20);
  EXPECT_STREQ(type->GetCurrentTypeName(), "Mesh");
  EXPECT_STREQ(type->GetTypeName(10), "Actor");
  EXPECT_STREQ(type->GetTypeName(11), "");
  // Actor and actor are two types, and ACTOR is neither: names are compared with their case.
  EXPECT_EQ(type->GetTypeId(VYN_STRING("actor")), 30);
  EXPECT_EQ(type->GetTypeId(VYN_STRING("ACTOR")), 0);
  // Ordered by name: Actor, Mesh, actor.
  EXPECT_EQ(type->GetNextTypeId(0), 10);
  // The order follows byte values, A = 65, M = 77, a = 97, and so not the ids 10, 20, 30 as such.
  EXPECT_EQ(type->GetNextTypeId(10), 20);
  EXPECT_EQ(type->GetNextTypeId(20), 30);
  EXPECT_EQ(type->GetNextTypeId(30), 0);
  // An unknown id answers 0, the same as the end of the list.
  EXPECT_EQ(type->GetNextTypeId(99), 0);
  EXPECT_TRUE(type->InsertType(40, VYN_STRING("Sound")));
  EXPECT_FALSE(type->HasType(40));
  // Raises the stored count of Mesh from 4 to 5; the next GetTypeOccurence queries the table again
  // and sees it.
  EXPECT_TRUE(type->IncrementTypeOccurence(20));
  EXPECT_EQ(type->GetTypeOccurence(20), 5);
  EXPECT_EQ(type->GetTypeOccurence(40), 0);
  // The row inserted above was not visible at first; the query made for the occurrences has
  // brought it into the open set.
  EXPECT_TRUE(type->HasType(40));
  // The id 40 is taken, so the insertion fails and leaves an error text.
  EXPECT_FALSE(type->InsertType(40, VYN_STRING("Again")));
  EXPECT_NE(type->GetErrorText(), nullptr);
  // Closing the connection releases the shared record sets.
  sql->Close();
  EXPECT_FALSE(TYPE::Exists());
}

// The local time read before and after the server's, as the server prints
// it ("YYYY-MM-DD HH:MM:SS", which sorts as the times do).
// The local time now, to the second. Read from the precise clock, as the
// server reads it: time() may answer a coarse clock that lags the second's
// change by a tick, so that a server asked after it could answer a second
// later than time() read after the server.
std::string LocalTimeText() {
  const time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The server's date is the local time at the moment it is asked, whatever
// the day: it lies between the local times read before and after.
TEST_F(AuthoringDb, ServerDateIsTheSourcesLocalTime) {
  // The result is not needed, but the connection has to be open: SYSTEM is given no database and
  // asks the shared one.
  ConnectOrFail();
  const std::string before = LocalTimeText();
  const std::string date = SYSTEM::Instance()->GetServerDate().GetBuffer();
  const std::string after = LocalTimeText();
  PLATFORM::ODBC_TIMESTAMP t;
  // The server's text is parsed and printed again in the form of LocalTimeText, so the comparison
  // does not depend on how the source writes its date.
  ASSERT_TRUE(PLATFORM::ParseTimestampText(date.c_str(), &t)) << date;
  char server[32];
  std::snprintf(server, sizeof(server), "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.year),
                static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                static_cast<int>(t.minute), static_cast<int>(t.second));
  // Equality is allowed because all three times are cut to the second: when they fall within the
  // same second, the texts are equal.
  EXPECT_LE(before, std::string(server)) << date;
  EXPECT_LE(std::string(server), after) << date;
  EXPECT_STREQ(SYSTEM::GetFixedCode().GetBuffer(), "DEV");
}

TEST_F(AuthoringDb, UserRecordSetOnAFailingSourceKeepsItsErrorText) {
  SQL_DATABASE* sql = ConnectOrFail();
  // Dropped after the connect, so the three users are already loaded when the reads below fail.
  ASSERT_TRUE(m_writer.Execute("DROP TABLE UserTable"));
  USER users(sql);
  std::string failure;
  EXPECT_FALSE(users.OpenAll(&failure));
  // The reason comes back through the argument; the record set's own error text stays null.
  EXPECT_EQ(users.GetErrorText(), nullptr);
  EXPECT_FALSE(failure.empty());
  EXPECT_FALSE(sql->LoadUsers());
  // A reload that fails empties the list instead of keeping the three users from the connect, and
  // the current user goes with it.
  EXPECT_EQ(sql->GetUserCount(), 0);
  EXPECT_EQ(sql->GetCurrentUser(), nullptr);
}

TEST(SqlDbRecordSets, NullDatabaseIsOnlyLogged) {
  SqlDbLogSink log;
  FILES files(nullptr);
  DATABASE_VERSION version(nullptr);
  // Each constructor logs one line and returns normally, so a null database shows up in the log
  // and nowhere else at this point.
  ASSERT_EQ(log.lines.size(), 2u);
  // The searched word has an accented letter, so this file and the log text must use the same
  // encoding.
  EXPECT_NE(log.lines[0].find("relancée"), std::string::npos);
  EXPECT_NE(log.lines[1].find("relancer"), std::string::npos);
}

}  // namespace
}  // namespace VYN::KCOM

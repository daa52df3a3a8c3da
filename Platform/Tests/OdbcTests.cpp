// The ODBC layer on the real driver manager and the test's data source
// (SQLite by default, PostgreSQL in the server run).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "Platform/Sources/Odbc.h"
#include "TestKit/Sources/OdbcTestSource.h"

namespace VYN::PLATFORM {
namespace {

// Lets a test look for a name in a driver's text whatever letter case the driver gives it.
std::string OdbcLower(std::string text) {
  // The cast to unsigned char comes first because tolower is undefined for a negative value, which
  // a char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using TEST::ODBC_TEST_SOURCE;

// Each test gets a new fixture object, and so its own connection and an empty OdbcLayerTable. Run
// and Select make a statement for the one call on that shared connection, so what they do falls
// inside a transaction the test has begun on m_connection.
class OdbcLayer : public ::testing::Test {
 protected:
  // A fatal failure here, also one raised inside Run, makes GoogleTest skip the test's body, so no
  // test works on a missing connection or table. The drop comes first because a table left by an
  // earlier test would make the CREATE fail.
  void SetUp() override {
    VYN_USE_ODBC_TEST_SOURCE();
    ODBC_FAILURE failure;
    ASSERT_TRUE(m_connection.OpenDataSource(ODBC_TEST_SOURCE::GetDataSource(), &failure)) << failure.text;
    Run("DROP TABLE IF EXISTS OdbcLayerTable");
    Run("CREATE TABLE OdbcLayerTable (Id INTEGER, Name VARCHAR(64), Stamp TIMESTAMP)");
  }

  // ASSERT_TRUE leaves only this helper: after a failed statement the calling test is marked as
  // failed but runs on.
  void Run(const std::string& sql, const std::vector<ODBC_PARAM>& params = {}) {
    ODBC_STATEMENT statement(m_connection);
    ODBC_FAILURE failure;
    ASSERT_TRUE(statement.Execute(sql, params, &failure)) << sql << ": " << failure.text;
  }

  // EXPECT rather than ASSERT, which needs a function returning void. The rows are read by the
  // tests after the statement is gone, so the snapshot must hold its own cells.
  ODBC_SNAPSHOT Select(const std::string& sql, const std::vector<ODBC_PARAM>& params = {}) {
    ODBC_STATEMENT statement(m_connection);
    ODBC_FAILURE failure;
    ODBC_SNAPSHOT rows;
    EXPECT_TRUE(statement.Execute(sql, params, &failure)) << failure.text;
    EXPECT_TRUE(statement.FetchAll(&rows, &failure)) << failure.text;
    return rows;
  }

  ODBC_CONNECTION m_connection;
};

TEST_F(OdbcLayer, BoundTextsComeBackExactlyAndMatchOnlyThemselves) {
  // Texts that break when pasted into SQL or taken as a pattern: quotes, backslashes, wildcards, a
  // statement end and the empty text. Were "%" matched as a pattern, it would find all eight rows
  // instead of one.
  const std::vector<std::string> names = {"it's", "a\\b\\\\c", "100%", "%", "_x", "'; DROP TABLE OdbcLayerTable; --",
                                          "", "double \"quote\""};
  for (size_t i = 0; i < names.size(); ++i)
    Run("INSERT INTO OdbcLayerTable(Id, Name) VALUES(?, ?)", {static_cast<int32_t>(i), names[i]});
  for (size_t i = 0; i < names.size(); ++i) {
    const ODBC_SNAPSHOT rows = Select("SELECT Id, Name FROM OdbcLayerTable WHERE Name=?", {names[i]});
    ASSERT_EQ(rows.GetRowCount(), 1) << names[i];
    // Id is an INTEGER column, but a snapshot gives its cells as text: the third name comes back
    // with "2".
    EXPECT_EQ(rows.GetText(0, 0), std::to_string(i));
    EXPECT_EQ(rows.GetText(0, 1), names[i]);
  }
  // All eight rows are still there, so the text holding a DROP TABLE was stored and not run.
  EXPECT_EQ(Select("SELECT Id FROM OdbcLayerTable").GetRowCount(), static_cast<int32_t>(names.size()));
}

TEST_F(OdbcLayer, SnapshotKeepsNullsApartAndLongTexts) {
  const std::string longText(1500, 'x');
  Run("INSERT INTO OdbcLayerTable(Id, Name) VALUES(?, ?)", {ODBC_PARAM::Null(), ODBC_PARAM::Null()});
  Run("DROP TABLE IF EXISTS OdbcLayerLong");
  Run("CREATE TABLE OdbcLayerLong (Body VARCHAR(4000))");
  Run("INSERT INTO OdbcLayerLong(Body) VALUES(?)", {longText});
  const ODBC_SNAPSHOT nulls = Select("SELECT Id, Name FROM OdbcLayerTable");
  ASSERT_EQ(nulls.GetRowCount(), 1);
  EXPECT_TRUE(nulls.IsNull(0, 0));
  // A NULL reads as the empty text, so IsNull is the only way to tell it from a stored "".
  EXPECT_EQ(nulls.GetText(0, 1), "");
  EXPECT_EQ(Select("SELECT Body FROM OdbcLayerLong").GetText(0, 0), longText);
  // Outside the result: "" and NULL, never a read past the cells.
  EXPECT_EQ(nulls.GetText(5, 0), "");
  EXPECT_TRUE(nulls.IsNull(0, 9));
}

TEST_F(OdbcLayer, BulkFetchWalksRowsetsWithIndicators) {
  // Row i holds i + 2 times the letter 'a' + i: "aa" for 0, "cccc" for 2, "eeeeee" for 4. Row 3
  // has a NULL name.
  for (int32_t i = 0; i < 7; ++i)
    Run("INSERT INTO OdbcLayerTable(Id, Name, Stamp) VALUES(?, ?, '2004-03-05 10:11:12')",
        {i, i == 3 ? ODBC_PARAM::Null() : ODBC_PARAM(std::string(static_cast<size_t>(i) + 2, 'a' + i))});
  ODBC_STATEMENT statement(m_connection);
  ODBC_FAILURE failure;
  // The order matters: the checks below expect the Id of each row to equal the count of rows seen
  // before it.
  ASSERT_TRUE(statement.Execute("SELECT Id, Name, Stamp FROM OdbcLayerTable ORDER BY Id", {}, &failure)) << failure.text;
  using K = ODBC_BULK_COLUMN::KIND;
  // Rowsets of three rows. The text width of 5 counts the terminator, so "eeeeee" comes back as
  // "eeee".
  ASSERT_TRUE(statement.BindBulk(3, {{K::INTEGER, 0}, {K::TEXT, 5}, {K::TIMESTAMP, 0}}, &failure)) << failure.text;
  std::vector<int32_t> perFetch;
  // Runs on across the rowsets, while r starts again at 0 in each: Id 4 is row 1 of the second
  // rowset.
  int32_t seen = 0;
  for (;;) {
    const ODBC_STATEMENT::FETCH result = statement.FetchRowset(&failure);
    ASSERT_NE(result, ODBC_STATEMENT::FETCH::FAILED) << failure.text;
    if (result == ODBC_STATEMENT::FETCH::END) break;
    perFetch.push_back(statement.GetRowsFetched());
    for (int32_t r = 0; r < statement.GetRowsFetched(); ++r, ++seen) {
      EXPECT_EQ(statement.GetBulkInteger(0, r), seen);
      const std::string name = statement.GetBulkText(1, r);
      if (seen == 3) {
        EXPECT_TRUE(statement.IsBulkNull(1, r));
        EXPECT_EQ(name, "");
      } else {
        // Width 5: at most 4 characters.
        EXPECT_EQ(name, std::string(std::min<size_t>(static_cast<size_t>(seen) + 2, 4), 'a' + seen));
      }
      const ODBC_TIMESTAMP t = statement.GetBulkTimestamp(2, r);
      EXPECT_EQ(t.year, 2004);
      EXPECT_EQ(t.month, 3);
      EXPECT_EQ(t.day, 5);
      EXPECT_EQ(t.second, 12);
    }
  }
  // Seven rows in rowsets of three: the last is partly filled, and GetRowsFetched must say 1
  // there, not 3.
  EXPECT_EQ(perFetch, (std::vector<int32_t>{3, 3, 1}));
  // Outside the rowset reads as nothing.
  EXPECT_EQ(statement.GetBulkInteger(0, 5), 0);
  // Only columns 0 to 2 are bound.
  EXPECT_STREQ(statement.GetBulkText(7, 0), "");
}

TEST_F(OdbcLayer, RollbackDropsAndCommitKeeps) {
  ODBC_FAILURE failure;
  ASSERT_TRUE(m_connection.BeginTransaction(&failure)) << failure.text;
  Run("INSERT INTO OdbcLayerTable(Id) VALUES(?)", {1});
  ASSERT_TRUE(m_connection.Rollback(&failure)) << failure.text;
  EXPECT_EQ(Select("SELECT Id FROM OdbcLayerTable").GetRowCount(), 0);
  ASSERT_TRUE(m_connection.BeginTransaction(&failure));
  Run("INSERT INTO OdbcLayerTable(Id) VALUES(?)", {2});
  ASSERT_TRUE(m_connection.Commit(&failure)) << failure.text;
  // The ids differ so that "2" in the first row shows the committed row, not one left from the
  // rollback.
  EXPECT_EQ(Select("SELECT Id FROM OdbcLayerTable").GetText(0, 0), "2");
  // The first Commit ended the transaction, so a second has nothing to commit and reports failure.
  EXPECT_FALSE(m_connection.Commit(&failure));
}

TEST_F(OdbcLayer, ConnectionTellsItsBackendAndName) {
  EXPECT_NE(m_connection.GetBackend(), ODBC_BACKEND::UNKNOWN);
  EXPECT_EQ(m_connection.GetBackend(), ODBC_TEST_SOURCE::GetBackend());
  const std::string name = m_connection.GetDataSourceName();
  // The name is expected to be cut at 39 characters; a shorter source name is compared whole.
  EXPECT_EQ(name, ODBC_TEST_SOURCE::GetDataSource().substr(0, 39));
  ODBC_FAILURE failure;
  // SetUp has already opened this connection, and opening it again is refused.
  EXPECT_FALSE(m_connection.OpenDataSource(ODBC_TEST_SOURCE::GetDataSource(), &failure));
}

TEST_F(OdbcLayer, StatementFailureCarriesTheDriverText) {
  ODBC_STATEMENT statement(m_connection);
  ODBC_FAILURE failure;
  EXPECT_FALSE(statement.Execute("SELECT Id FROM NoSuchTable", {}, &failure));
  EXPECT_EQ(failure.returnCode, ODBC_RC_ERROR);
  // Compared in lower case because backends treat an unquoted name differently: PostgreSQL folds
  // it to lower case, SQLite keeps it as written.
  EXPECT_NE(OdbcLower(failure.text).find("nosuchtable"), std::string::npos) << failure.text;
}

TEST(OdbcConnect, RefusesAndNamesTheDataSource) {
  VYN_USE_ODBC_TEST_SOURCE();
  struct CASE {
    std::string name;
    std::string inText;
  };
  // inText is a piece the failure text must contain. Names with a semicolon or braces, which have
  // a meaning in a connection string, must be refused rather than passed on as extra settings.
  const std::vector<CASE> cases = {
      {"VynNoSuchSource", "VynNoSuchSource"},
      {ODBC_TEST_SOURCE::NO_DRIVER_SOURCE, ODBC_TEST_SOURCE::NO_DRIVER_SOURCE},
      {ODBC_TEST_SOURCE::MISSING_FILE_SOURCE, "missing.db"},
      {"VynTest;Database=/tmp/other.db", "refused"},
      {"VynTest;NoCreat=0", "refused"},
      {"{VynTest}", "refused"},
      {"", "empty"},
  };
  for (const CASE& c : cases) {
    // A new connection and failure for each case, so neither an open state nor a text from the
    // case before can satisfy the checks.
    ODBC_CONNECTION connection;
    ODBC_FAILURE failure;
    EXPECT_FALSE(connection.OpenDataSource(c.name, &failure)) << c.name;
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_NE(failure.returnCode, ODBC_RC_SUCCESS) << c.name;
    EXPECT_NE(failure.text.find(c.inText), std::string::npos) << c.name << ": " << failure.text;
  }
  // The missing file was not created by the attempt.
  EXPECT_NE(access((ODBC_TEST_SOURCE::GetFolder() + "/missing.db").c_str(), F_OK), 0);
}

TEST(OdbcTimestampText, ReadsTheDriversFormsAndRefusesTheRest) {
  struct CASE {
    const char* text;
    bool ok;
    ODBC_TIMESTAMP expected;
  };
  // Missing time parts read as 0, and the fraction is in billionths of a second: ".5" gives
  // 500000000. Refused are values out of range (month 13, day 0, hour 24), a point without digits,
  // one-digit months and days, and text left over at the end.
  const CASE cases[] = {
      {"2004-03-05 10:11:12", true, {2004, 3, 5, 10, 11, 12, 0}},
      {"2004-03-05T10:11:12.5", true, {2004, 3, 5, 10, 11, 12, 500000000}},
      {"2004-03-05", true, {2004, 3, 5, 0, 0, 0, 0}},
      {"1999-12-31 23:59", true, {1999, 12, 31, 23, 59, 0, 0}},
      {"2004-13-05 10:11:12", false, {}},
      {"2004-03-00", false, {}},
      {"2004-03-05 24:00:00", false, {}},
      {"2004-03-05 10:11:12.", false, {}},
      {"2004-3-5", false, {}},
      {"", false, {}},
      {"2004-03-05 10:11:12 junk", false, {}},
  };
  for (const CASE& c : cases) {
    // Every field starts at 1, so a refused text must have set them all to 0 to match the empty
    // expected value; an untouched result would fail.
    ODBC_TIMESTAMP t{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ParseTimestampText(c.text, &t), c.ok) << c.text;
    EXPECT_EQ(t.year, c.expected.year) << c.text;
    EXPECT_EQ(t.month, c.expected.month) << c.text;
    EXPECT_EQ(t.day, c.expected.day) << c.text;
    EXPECT_EQ(t.hour, c.expected.hour) << c.text;
    EXPECT_EQ(t.minute, c.expected.minute) << c.text;
    EXPECT_EQ(t.second, c.expected.second) << c.text;
    EXPECT_EQ(t.fraction, c.expected.fraction) << c.text;
  }
}

}  // namespace
}  // namespace VYN::PLATFORM

// The framework database wrappers on the real ODBC layer (the test's data
// source), their error tables, timing on a stepping time source, and the
// button and file-dialog wrappers.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"
#include "MFC_Wrapper/Sources/Database/Database.h"
#include "MFC_Wrapper/Sources/Database/DateText.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"
#include "MFC_Wrapper/Sources/Wnd/Button.h"
#include "MFC_Wrapper/Sources/Wnd/FileDialog.h"
#include "TestKit/Sources/OdbcTestSource.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::WMFC {
namespace {

std::string WrapperLower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using PLATFORM::ODBC_BULK_COLUMN;
using PLATFORM::ODBC_PARAM;
using TEST::ODBC_TEST_SOURCE;

// Collects the log lines written during its lifetime. It registers itself on construction and must
// unregister on destruction, or the log would keep a pointer to a dead object.
class WrapperLogSink : public KRN::I_OUTPUT {
 public:
  WrapperLogSink() { RegisterOutput(this); }
  ~WrapperLogSink() { UnregisterOutput(this); }
  // Each line is copied into a string, so the test can read it after the caller's buffer is gone.
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

TEST(DbErrorTables, EveryCodeInBothTables) {
  struct CASE {
    int32_t code;
    const char* recordSet;  // prefix of the text
    const char* connection;
  };
  // The rows cover the codes with a wording per table (-2, 1004), the gaps 1016 and 1017, codes
  // outside the range, and one above 16 bits that must be read as 1001. Code -1 must give the
  // driver's text from both tables.
  const CASE cases[] = {
      {-2, "Function failed due to an invalid environment handle", "Function failed due to an invalid environment"},
      {-1, "driver says no", "driver says no"},
      {1001, "Connection to the data source failed. You passed a NULL", "Connection to the data source failed. You"},
      {1004, " The type of an RFX function", "The type of an RFX function"},
      {1013, "A call to CRecordset::Open requesting a snapshot failed.", "A call to CRecordset::Open requesting a"},
      {1016, "Unknown error has occured.", "Unknown error"},
      {1017, "Unknown error has occured.", "Unknown error"},
      {1021, "You requested more data than you have provided storage for.", "You requested more data"},
      {0, "Unknown error has occured.", "Unknown error"},
      {4242, "Unknown error has occured.", "Unknown error"},
      {0x10000 + 1001, "Connection to the data source failed. You passed", "Connection to the data source failed."},
  };
  for (const CASE& c : cases) {
    const DB_EXCEPTION e(c.code, "driver says no");
    const std::string a = GetDbErrorText(e, DB_ERROR_TABLE::RECORD_SET);
    const std::string b = GetDbErrorText(e, DB_ERROR_TABLE::CONNECTION);
    // A result of 0 from rfind with start 0 means the text begins with the expected prefix, so the
    // leading space of the record set's 1004 text is checked too.
    EXPECT_EQ(a.rfind(c.recordSet, 0), 0u) << c.code << ": " << a;
    EXPECT_EQ(b.rfind(c.connection, 0), 0u) << c.code << ": " << b;
  }
  const DB_EXCEPTION unknown(4242, "");
  // Compared in full because "Unknown error" is also the beginning of the other table's text; the
  // prefix test above could not tell the two apart.
  EXPECT_EQ(GetDbErrorText(unknown, DB_ERROR_TABLE::CONNECTION), "Unknown error");
  // The two texts for -2 start alike and differ only in their last words, so the ending is
  // searched for here.
  EXPECT_NE(std::string(GetDbErrorTableText(-2, DB_ERROR_TABLE::CONNECTION)).find("from ::SQLError."),
            std::string::npos);
  EXPECT_NE(std::string(GetDbErrorTableText(-2, DB_ERROR_TABLE::RECORD_SET)).find("the ODBC function SQLError."),
            std::string::npos);
  // The dash is the single byte 0x97 in the text. The space after it also ends the hex escape,
  // which would otherwise take in any hex digits that follow.
  EXPECT_NE(std::string(GetDbErrorTableText(1013, DB_ERROR_TABLE::RECORD_SET)).find("library \x97 ODBCCURS.DLL \x97 is"),
            std::string::npos);
}

TEST(DbErrorTables, RecordSetKeepsItsOwnCopyOfTheDriverText) {
  // A null database is enough here, since no query runs and only Run looks at it.
  RECORD_SET set(nullptr);
  EXPECT_EQ(set.GetErrorText(), nullptr);
  {
    // The exception dies with this block, so the check after it would read freed text if the
    // record set kept only a pointer.
    const DB_EXCEPTION e(-1, "[HY000] gone soon");
    set.SetErrorFromException(&e);
  }
  EXPECT_STREQ(set.GetErrorText(), "[HY000] gone soon");
}

// A bulk record set for the test table. The text width of 4 leaves room for three characters and
// the terminator, so "abcdef" reads as "abc".
class BulkNames : public RECORD_SET {
 public:
  using RECORD_SET::RECORD_SET;
  // The order must match the select list Id, Name, Stamp, because columns are bound by position.
  // Every bulk query in these tests selects exactly these three.
  std::vector<ODBC_BULK_COLUMN> BulkColumns() const override {
    return {{ODBC_BULK_COLUMN::KIND::INTEGER, 0}, {ODBC_BULK_COLUMN::KIND::TEXT, 4},
            {ODBC_BULK_COLUMN::KIND::TIMESTAMP, 0}};
  }
};

// Gives each test an open database and an empty WrapperTable.
class DatabaseWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    VYN_USE_ODBC_TEST_SOURCE();
    ASSERT_TRUE(m_database.Open("ODBC;DSN=" + ODBC_TEST_SOURCE::GetDataSource()));
    // The table may be left over from an earlier test, as TearDown does not drop it; without this
    // the CREATE would fail.
    m_database.ExecuteSQL("DROP TABLE IF EXISTS WrapperTable", {}, false);
    m_database.ExecuteSQL("CREATE TABLE WrapperTable (Id INTEGER, Name VARCHAR(400), Stamp TIMESTAMP)", {}, false);
  }
  // Releases the time source after every test, so the stepping one installed by the timing test
  // does not carry over to the next.
  void TearDown() override { KCORE::TIME::Release(); }
  // Every row gets the same stamp, which is why the tests expect hour 7, day 5 or "05/03/2004"
  // whatever the row.
  void Insert(int32_t id, ODBC_PARAM name) {
    m_database.ExecuteSQL("INSERT INTO WrapperTable(Id, Name, Stamp) VALUES(?, ?, '2004-03-05 07:08:09')",
                          {id, std::move(name)}, false);
  }
  DATABASE m_database;
};

TEST_F(DatabaseWrappers, SnapshotWalksRowsAndReadsNullsAsZero) {
  RECORD_SET empty(&m_database);
  ASSERT_TRUE(empty.Open(RECORD_SET::SNAPSHOT, "SELECT Id, Name FROM WrapperTable", {}, 0, false));
  EXPECT_TRUE(empty.IsBOF());
  EXPECT_TRUE(empty.IsEOF());
  EXPECT_EQ(empty.GetRecordCount(), 0);

  Insert(1, "one");
  Insert(2, ODBC_PARAM::Null());
  // 300 characters are longer than the 255 a single-row text may have, so the third row shows the
  // cut.
  Insert(3, std::string(300, 'z'));
  RECORD_SET set(&m_database);
  ASSERT_TRUE(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id, Name, Stamp FROM WrapperTable WHERE Id>=? ORDER BY Id",
                       {1}, 0, false));
  EXPECT_EQ(set.GetRecordCount(), 3);
  EXPECT_FALSE(set.IsBOF());
  EXPECT_EQ(set.GetLong(0), 1);
  EXPECT_STREQ(set.GetText(1), "one");
  EXPECT_EQ(set.GetDate(2).hour, 7);
  set.Move(1, RECORD_SET::FETCH_NEXT);
  EXPECT_EQ(set.GetLong(0), 2);
  EXPECT_STREQ(set.GetText(1), "");
  set.Move(1, RECORD_SET::FETCH_NEXT);
  EXPECT_EQ(std::string(set.GetText(1)), std::string(255, 'z'));
  set.Move(1, RECORD_SET::FETCH_NEXT);
  // Three moves from the first of three rows put the cursor at index 3, equal to the row count,
  // which is the end. Reading there gives 0 and does not throw.
  EXPECT_TRUE(set.IsEOF());
  EXPECT_EQ(set.GetLong(0), 0);
  // The snapshot is still held, so going back from the end only resets the cursor and runs no
  // query.
  set.Move(1, RECORD_SET::FETCH_FIRST);
  EXPECT_EQ(set.GetLong(0), 1);
}

TEST_F(DatabaseWrappers, BulkWalksRowsetsAndCutsTexts) {
  for (int32_t i = 0; i < 5; ++i) Insert(i, i == 1 ? ODBC_PARAM::Null() : ODBC_PARAM("abcdef"));
  BulkNames set(&m_database);
  // Five rows in rowsets of two arrive as 2, 2 and 1, so the last rowset is only partly filled and
  // the inner loop must go by GetRowsFetched.
  set.SetRowsetSize(2);
  ASSERT_TRUE(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id, Name, Stamp FROM WrapperTable ORDER BY Id", {},
                       RECORD_SET::BULK_OPTIONS, false));
  std::vector<int32_t> ids;
  while (!set.IsEOF()) {
    for (int32_t r = 0; r < set.GetRowsFetched(); ++r) {
      ids.push_back(set.GetBulkLong(0, r));
      EXPECT_STREQ(set.GetBulkText(1, r), ids.back() == 1 ? "" : "abc");
      EXPECT_EQ(FormatDateText(set.GetBulkDate(2, r)), "05/03/2004");
    }
    set.Move(1, RECORD_SET::FETCH_NEXT);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Past the end the count is 0, not the size of the last rowset.
  EXPECT_EQ(set.GetRowsFetched(), 0);
}

TEST_F(DatabaseWrappers, ListingWalksRowsetsOfTwoThousandRows) {
  // One transaction holds all 4500 inserts, so they are committed together and not one at a time.
  ASSERT_TRUE(m_database.BeginTrans());
  for (int32_t i = 0; i < 4500; ++i) Insert(i, i % 7 == 0 ? ODBC_PARAM::Null() : ODBC_PARAM("n" + std::to_string(i)));
  ASSERT_TRUE(m_database.CommitTrans());
  BulkNames set(&m_database);
  set.SetRowsetSize(2000);
  ASSERT_TRUE(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id, Name, Stamp FROM WrapperTable ORDER BY Id", {},
                       RECORD_SET::BULK_OPTIONS, false));
  // Open has already fetched the first rowset, before FirstRow is called.
  EXPECT_EQ(set.GetRowsFetched(), 2000);
  int32_t expected = 0;
  std::vector<int32_t> rowsets;
  // The counter rises after each row handled, so it is the expected Id inside the loop and the
  // number of rows seen after it.
  for (bool row = set.FirstRow(); row; row = set.NextRow(), ++expected) {
    // True at rows 0, 2000 and 4000, the first row of each rowset, which records the sizes 2000,
    // 2000 and 500.
    if (expected % 2000 == 0) rowsets.push_back(set.GetRowsFetched());
    ASSERT_EQ(set.GetLong(0), expected);
    const std::string name = set.GetText(1);
    // Every seventh name is NULL and reads as "". The others are cut to three characters: row 1234
    // gives "n12", while row 5 keeps "n5".
    ASSERT_EQ(name, expected % 7 == 0 ? std::string() : ("n" + std::to_string(expected)).substr(0, 3));
    ASSERT_EQ(set.GetDate(2).day, 5);
  }
  EXPECT_EQ(expected, 4500);
  EXPECT_EQ(rowsets, (std::vector<int32_t>{2000, 2000, 500}));
  // Asking again after the end must stay false and must not start over.
  EXPECT_FALSE(set.NextRow());

  // An empty result ends at once.
  BulkNames empty(&m_database);
  empty.SetRowsetSize(2000);
  // The Ids start at 0, so the condition Id < 0 matches no row.
  ASSERT_TRUE(empty.Open(RECORD_SET::SNAPSHOT, "SELECT Id, Name, Stamp FROM WrapperTable WHERE Id < ?", {0},
                         RECORD_SET::BULK_OPTIONS, false));
  EXPECT_FALSE(empty.FirstRow());
  EXPECT_TRUE(empty.IsEOF());
}

TEST_F(DatabaseWrappers, FailuresAreThrownWithTheDriversText) {
  RECORD_SET set(&m_database);
  try {
    set.Open(RECORD_SET::SNAPSHOT, "SELECT Id FROM NoSuchWrapperTable", {}, 0, false);
    FAIL() << "no exception";
  } catch (const DB_EXCEPTION& e) {
    // Code -1 has no fixed text, so SetErrorFromException keeps the driver's own message, and that
    // message must name the missing table.
    EXPECT_EQ(e.GetReturnCode(), -1);
    set.SetErrorFromException(&e);
  }
  // Lower case on both sides, as drivers may change the case of a table name in their messages.
  EXPECT_NE(WrapperLower(set.GetErrorText()).find("nosuchwrappertable"), std::string::npos) << set.GetErrorText();
  EXPECT_THROW(m_database.ExecuteSQL("INSERT INTO NoSuchWrapperTable VALUES(1)", {}, true), DB_EXCEPTION);
  DATABASE other;
  // Neither string has the accepted form: the first carries a second attribute and the second
  // names a driver instead of a data source.
  EXPECT_THROW(other.Open("DSN=VynTest;NoCreat=0"), DB_EXCEPTION);
  EXPECT_THROW(other.Open("DRIVER=SQLite3;Database=/tmp/x.db"), DB_EXCEPTION);
  // Opening a database that is already open answers false and does not throw.
  EXPECT_FALSE(m_database.Open("ODBC;DSN=" + ODBC_TEST_SOURCE::GetDataSource()));
}

TEST_F(DatabaseWrappers, TimedOpenAddsToTheTotalAndExecuteLogsItsOwnSeconds) {
  // Two readings around a call lie 250 milliseconds apart, so each timed call must report 0.25
  // seconds.
  TEST::STEPPING_TIME::Install(250.0f);
  RECORD_SET::SetTotalQuerySeconds(1.5f);
  WrapperLogSink log;
  RECORD_SET set(&m_database);
  ASSERT_TRUE(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id FROM WrapperTable", {}, 0, true));
  m_database.ExecuteSQL("DELETE FROM WrapperTable", {}, true);
  ASSERT_TRUE(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id FROM WrapperTable", {}, 0, false));
  // A timed open that fails must neither log nor add to the total.
  EXPECT_THROW(set.Open(RECORD_SET::SNAPSHOT, "SELECT Id FROM NoSuchWrapperTable", {}, 0, true), DB_EXCEPTION);
  // Only the timed Open and the timed ExecuteSQL that succeeded leave a line. The total goes from
  // 1.5 to 1.75, as the time of ExecuteSQL is not added to it.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "SQL QUERY : 0.250000 Sec, TOTAL 1.750000 Sec");
  EXPECT_EQ(log.lines[1], "SQL QUERY : 0.250000 Sec");
  EXPECT_FLOAT_EQ(RECORD_SET::GetTotalQuerySeconds(), 1.75f);
}

TEST(FrameworkControls, ButtonCheckStatesAndFileDialogArguments) {
  BUTTON button;
  EXPECT_FALSE(button.IsChecked());
  button.SetCheck(true);
  EXPECT_TRUE(button.IsChecked());
  // The third state answers 2 to BM_GETCHECK. IsChecked accepts only 1, so a test for non-zero
  // would wrongly report it as checked.
  button.SendMessage(PLATFORM::BM_SETCHECK, PLATFORM::BST_INDETERMINATE);
  EXPECT_FALSE(button.IsChecked());
  EXPECT_EQ(button.SendMessage(PLATFORM::BM_GETCHECK), 2);
  button.SetCheck(false);
  EXPECT_EQ(button.SendMessage(PLATFORM::BM_GETCHECK), 0);

  // Each argument has a distinct value, so two swapped in the constructor would show up in the
  // checks below.
  FILE_DIALOG dialog(true, "dbk", "start.dbk", 0x1004, "Databanks|*.dbk||", nullptr);
  EXPECT_TRUE(dialog.IsOpenDialog());
  EXPECT_EQ(dialog.GetDefaultExtension(), "dbk");
  EXPECT_EQ(dialog.GetFileName(), "start.dbk");
  EXPECT_EQ(dialog.GetFlags(), 0x1004u);
  EXPECT_EQ(dialog.GetFilter(), "Databanks|*.dbk||");
  EXPECT_EQ(dialog.GetParent(), nullptr);
  EXPECT_EQ(dialog.GetStructureSize(), 0u);
}

TEST(DateTexts, DayMonthYearAndTimeFormat) {
  struct CASE {
    PLATFORM::ODBC_TIMESTAMP date;
    const char* dayMonthYear;
    const char* formatted;
  };
  // Besides two ordinary dates, the rows take the extremes: a zero date prints its year as "0"
  // without padding, and 65535 is written out in full because two digits are a minimum width.
  const CASE cases[] = {
      {{2004, 3, 5, 7, 8, 9, 0}, "05/03/2004", "2004-03-05 07:08:09"},
      {{1999, 12, 31, 23, 59, 59, 0}, "31/12/1999", "1999-12-31 23:59:59"},
      {{0, 0, 0, 0, 0, 0, 0}, "00/00/0", "0-00-00 00:00:00"},
      {{-32768, 65535, 65535, 65535, 65535, 65535, 0}, "65535/65535/-32768", "-32768-65535-65535 65535:65535:65535"},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(FormatDateText(c.date), c.dayMonthYear);
    EXPECT_EQ(FormatTimestamp(c.date, "%Y-%m-%d %H:%M:%S"), c.formatted);
  }
  // The format splits into "%y", "%%", "%q" and a lone "%", giving "04", "%", "%q" and "%". An
  // unknown code keeps its percent sign.
  EXPECT_EQ(FormatTimestamp({2004, 3, 5, 0, 0, 0, 0}, "%y%%%q%"), "04%%q%");
}

}  // namespace
}  // namespace VYN::WMFC

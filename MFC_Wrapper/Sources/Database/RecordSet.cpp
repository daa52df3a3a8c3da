/*
 * Runs a query and walks its rows in one of two modes, chosen by the options given to Open. Open
 * stores the statement, parameters and mode, and Run executes them; Requery and a bulk move to the
 * first row go through Run again. A snapshot fills m_rows and moves m_row over it, while a bulk
 * result keeps one rowset in the statement and m_bulkRow picks a row of it. FirstRow and NextRow
 * walk across rowsets, and FirstRow must come first because it sets the counters NextRow relies
 * on.
 */
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

#include <cstdlib>

#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "MFC_Wrapper/Sources/Database/Database.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::WMFC {

namespace {
float g_recordSetTotalSeconds = 0.0f;

int32_t RecordSetParseLong(const std::string& text) {
  // Integers come back as text in a snapshot; anything else reads as 0.
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // No digits were read, as with "" or "abc". A number followed by other text keeps its leading
  // part, so "12abc" gives 12.
  if (end == text.c_str()) return 0;
  // Values outside 32 bits are clamped, not wrapped: "3000000000" gives 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
}  // namespace

RECORD_SET::RECORD_SET(DATABASE* database) : m_database(database) {}

// The qualified name makes plain that no override of Close runs here: the derived part is already
// destroyed at this point.
RECORD_SET::~RECORD_SET() { RECORD_SET::Close(); }

float RECORD_SET::GetTotalQuerySeconds() { return g_recordSetTotalSeconds; }
void RECORD_SET::SetTotalQuerySeconds(float seconds) { g_recordSetTotalSeconds = seconds; }

void RECORD_SET::Run() {
  if (!m_database || !m_database->IsOpen())
    throw DB_EXCEPTION(1001, "The record set has no open database");
  if (!m_statement) m_statement = std::make_unique<PLATFORM::ODBC_STATEMENT>(m_database->GetConnection());
  // The state is reset before anything can throw, and m_open is set only at the end, so a failed
  // run leaves the record set closed.
  m_open = false;
  m_rows.Clear();
  m_row = 0;
  m_bulkRow = 0;
  m_bulkEnd = false;
  PLATFORM::ODBC_FAILURE failure;
  if (!m_statement->Execute(m_sql, m_params, &failure)) throw DB_EXCEPTION(failure.returnCode, failure.text);
  if (m_bulk) {
    const std::vector<PLATFORM::ODBC_BULK_COLUMN> columns = BulkColumns();
    if (columns.empty()) throw DB_EXCEPTION(1003, "no bound column");
    if (!m_statement->BindBulk(m_rowsetSize, columns, &failure)) throw DB_EXCEPTION(failure.returnCode, failure.text);
    // The first rowset is fetched at once, so that IsEOF and GetRowsFetched are meaningful right
    // after Open.
    const PLATFORM::ODBC_STATEMENT::FETCH fetched = m_statement->FetchRowset(&failure);
    if (fetched == PLATFORM::ODBC_STATEMENT::FETCH::FAILED) throw DB_EXCEPTION(failure.returnCode, failure.text);
    m_bulkEnd = fetched == PLATFORM::ODBC_STATEMENT::FETCH::END;
  } else {
    if (!m_statement->FetchAll(&m_rows, &failure)) throw DB_EXCEPTION(failure.returnCode, failure.text);
  }
  m_open = true;
}

bool RECORD_SET::Open(uint32_t openType, const char* sql, const std::vector<PLATFORM::ODBC_PARAM>& params,
                      uint32_t options, bool timed) {
  (void)openType;  // every record set is a snapshot
  KCORE::TIME* time = timed ? KCORE::TIME::Instance() : nullptr;
  // The clock is read before Close, so closing the old result, executing and the first fetch all
  // count towards the time.
  const float before = time ? time->GetTime() : 0.0f;
  Close();
  m_sql = sql ? sql : "";
  m_params = params;
  m_options = options;
  m_bulk = (options & USE_MULTI_ROW_FETCH) != 0;
  Run();
  if (time) {
    // The time source counts in milliseconds: a difference of 250 gives 0.25 seconds. When Run
    // throws, this block is skipped.
    const float seconds = (time->GetTime() - before) / 1000.0f;
    g_recordSetTotalSeconds += seconds;
    LogMessage("SQL QUERY : %f Sec, TOTAL %f Sec", static_cast<double>(seconds),
               static_cast<double>(g_recordSetTotalSeconds));
  }
  return true;
}

void RECORD_SET::Requery() { Run(); }

void RECORD_SET::Close() {
  if (m_statement) m_statement->CloseResult();
  m_rows.Clear();
  m_open = false;
  m_row = 0;
  m_bulkRow = 0;
  m_bulkEnd = false;
}

// m_open is tested before the statement is used, because m_statement is null until the first run.
int32_t RECORD_SET::GetRowsFetched() const { return (m_bulk && m_open && !m_bulkEnd) ? m_statement->GetRowsFetched() : 0; }

int32_t RECORD_SET::GetRecordCount() const {
  if (!m_open) return 0;
  // In bulk mode this is the size of the current rowset, not of the whole result.
  return m_bulk ? GetRowsFetched() : m_rows.GetRowCount();
}

bool RECORD_SET::IsEOF() const {
  if (!m_open) return true;
  if (m_bulk) return m_bulkEnd;
  return m_row >= m_rows.GetRowCount();
}

bool RECORD_SET::IsBOF() const {
  if (!m_open) return true;
  if (m_bulk) return m_bulkEnd && GetRowsFetched() == 0;
  return m_rows.GetRowCount() == 0 || m_row < 0;
}

void RECORD_SET::Move(int32_t rows, int16_t fetchType) {
  if (!m_open) throw DB_EXCEPTION(1002, "the record set is not open");
  if (m_bulk) {
    if (fetchType == FETCH_FIRST) {
      // Going back to the first row in bulk mode executes the statement again, so the rows may
      // differ from those of the first pass.
      Run();
      return;
    }
    // Moving on after the end does nothing, so NextRow can be called again there and still answers
    // false.
    if (m_bulkEnd) return;
    PLATFORM::ODBC_FAILURE failure;
    const PLATFORM::ODBC_STATEMENT::FETCH fetched = m_statement->FetchRowset(&failure);
    if (fetched == PLATFORM::ODBC_STATEMENT::FETCH::FAILED) throw DB_EXCEPTION(failure.returnCode, failure.text);
    m_bulkEnd = fetched == PLATFORM::ODBC_STATEMENT::FETCH::END;
    m_bulkRow = 0;
    return;
  }
  if (fetchType == FETCH_FIRST)
    m_row = 0;
  else if (m_row < m_rows.GetRowCount())
    m_row += rows > 0 ? rows : 1;
}

int32_t RECORD_SET::GetLong(int32_t column) const {
  if (m_bulk) return GetBulkLong(column, m_bulkRow);
  if (IsEOF() || m_rows.IsNull(m_row, column)) return 0;
  return RecordSetParseLong(m_rows.GetText(m_row, column));
}

const char* RECORD_SET::GetText(int32_t column) const {
  if (m_bulk) return GetBulkText(column, m_bulkRow);
  if (IsEOF()) return "";
  const std::string& text = m_rows.GetText(m_row, column);
  if (text.size() <= static_cast<size_t>(MAX_TEXT)) return text.c_str();
  // One buffer serves all columns, so a pointer to a cut text holds only until the next text that
  // has to be cut.
  m_cutText = text.substr(0, MAX_TEXT);
  return m_cutText.c_str();
}

PLATFORM::ODBC_TIMESTAMP RECORD_SET::GetDate(int32_t column) const {
  if (m_bulk) return GetBulkDate(column, m_bulkRow);
  PLATFORM::ODBC_TIMESTAMP t;
  if (!IsEOF()) PLATFORM::ParseTimestampText(m_rows.GetText(m_row, column), &t);
  return t;
}

// Starts on the rowset already fetched and does not rewind. m_nextRow is the index NextRow will
// show, hence 1 once row 0 is current.
bool RECORD_SET::FirstRow() {
  m_rowsInRowset = GetRowsFetched();
  m_nextRow = 0;
  if (m_rowsInRowset == 0) return false;
  SetRowsetCursorPosition(0);
  m_nextRow = 1;
  return true;
}

bool RECORD_SET::NextRow() {
  if (!m_bulk || !m_open) return false;
  // With 4500 rows in rowsets of 2000, a fetch happens after rows 2000, 4000 and 4500, and the
  // last one finds the end.
  if (m_nextRow >= m_rowsInRowset) {
    try {
      Move(1, FETCH_NEXT);
    } catch (const DB_EXCEPTION&) {
      return false;
    }
    if (IsEOF()) return false;
    m_rowsInRowset = GetRowsFetched();
    m_nextRow = 0;
    if (m_rowsInRowset == 0) return false;
  }
  SetRowsetCursorPosition(m_nextRow);
  ++m_nextRow;
  return true;
}

int32_t RECORD_SET::GetBulkLong(int32_t column, int32_t row) const {
  return (m_bulk && m_open) ? m_statement->GetBulkInteger(column, row) : 0;
}
const char* RECORD_SET::GetBulkText(int32_t column, int32_t row) const {
  return (m_bulk && m_open) ? m_statement->GetBulkText(column, row) : "";
}
PLATFORM::ODBC_TIMESTAMP RECORD_SET::GetBulkDate(int32_t column, int32_t row) const {
  return (m_bulk && m_open) ? m_statement->GetBulkTimestamp(column, row) : PLATFORM::ODBC_TIMESTAMP();
}

void RECORD_SET::SetErrorFromException(const DB_EXCEPTION* exception) {
  // A null exception leaves an earlier error in place, whereas SetErrorText with null clears it.
  if (!exception) return;
  m_errorText = GetDbErrorText(*exception, DB_ERROR_TABLE::RECORD_SET);
  m_hasError = true;
}

void RECORD_SET::SetErrorText(const char* text) {
  m_errorText = text ? text : "";
  m_hasError = text != nullptr;
}

}  // namespace VYN::WMFC

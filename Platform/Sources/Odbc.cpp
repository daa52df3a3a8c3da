/*
 * Wraps the ODBC driver manager for SQLite and PostgreSQL: connections, transactions, prepared
 * statements and two ways of reading results. A statement runs Execute first; its rows are then
 * read either by FetchAll into a snapshot of texts, or by BindBulk followed by repeated
 * FetchRowset calls and the GetBulk readers. The driver keeps raw pointers into the statement's
 * parameter and column buffers, so much of the ordering here keeps those buffers in place while
 * they are bound. Failures return a code and text through an optional ODBC_FAILURE. Destroy
 * statements before closing their connection, since disconnecting releases their handles.
 */
#include "Platform/Sources/Odbc.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace VYN::PLATFORM {

namespace {

// The one environment handle of the process, made on first use.
SQLHENV OdbcEnvironment() {
  // The initializer runs once, so a failed allocation is remembered too and later connections
  // report that the driver manager cannot be used.
  static SQLHENV environment = [] {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return SQLHENV(SQL_NULL_HENV);
    // The version must be set before a connection handle is allocated; the driver manager refuses
    // the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
  }();
  return environment;
}

// Every diagnostic record of a handle, one after the other.
std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  // Joins records as "[state] message", separated by blanks, and stops after 19. Call it before
  // any other ODBC call on the same handle, because that call would discard the records.
  std::string text;
  if (!handle) return text;
  for (SQLSMALLINT record = 1; record < 20; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    // A message longer than the buffer comes back cut with SQL_SUCCESS_WITH_INFO, which still
    // counts as success here.
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof(message), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!text.empty()) text += ' ';
    text += '[';
    text += reinterpret_cast<const char*>(state);
    text += "] ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

// Callers may pass null when they need only the true or false result.
void OdbcSetFailure(ODBC_FAILURE* failure, int16_t rc, std::string text) {
  if (!failure) return;
  failure->returnCode = rc;
  failure->text = std::move(text);
}

// An empty string stands for a failed query as well as for an empty value. The buffer size must be
// at least 1, because the last byte is overwritten with a terminator.
std::string OdbcInfoText(SQLHDBC connection, SQLUSMALLINT type, size_t bufferSize) {
  std::vector<char> buffer(bufferSize, 0);
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(connection, type, buffer.data(), static_cast<SQLSMALLINT>(bufferSize), &length)))
    return std::string();
  buffer.back() = 0;
  return std::string(buffer.data());
}

// Only the text is lowered, so the word must be given in lower case.
bool OdbcContainsNoCase(const std::string& text, const char* word) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(word) != std::string::npos;
}

// Reads exactly count digits. The position and the value change only on success; nine digits are
// the most that surely fit the 32-bit value.
bool OdbcReadDigits(std::string_view text, size_t* at, size_t count, uint32_t* value) {
  if (*at + count > text.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  *at += count;
  *value = v;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

bool ParseTimestampText(std::string_view text, ODBC_TIMESTAMP* timestamp) {
  *timestamp = ODBC_TIMESTAMP();
  // Filled separately, so a failed parse leaves the caller's timestamp at its default and not half
  // set.
  ODBC_TIMESTAMP t;
  size_t at = 0;
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  auto expect = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!OdbcReadDigits(text, &at, 4, &year) || !expect('-') || !OdbcReadDigits(text, &at, 2, &month) || !expect('-') ||
      !OdbcReadDigits(text, &at, 2, &day))
    return false;
  // A date alone is complete and means midnight. Once a separator follows, hour and minute are
  // required, while seconds and fraction stay optional.
  if (at < text.size()) {
    if (text[at] != ' ' && text[at] != 'T') return false;
    ++at;
    if (!OdbcReadDigits(text, &at, 2, &hour) || !expect(':') || !OdbcReadDigits(text, &at, 2, &minute)) return false;
    if (at < text.size()) {
      if (!expect(':') || !OdbcReadDigits(text, &at, 2, &second)) return false;
      if (at < text.size()) {
        if (!expect('.')) return false;
        // Up to nine digits of fraction, read as nanoseconds.
        size_t digits = 0;
        while (at < text.size() && digits < 9 && text[at] >= '0' && text[at] <= '9') {
          fraction = fraction * 10 + static_cast<uint32_t>(text[at] - '0');
          ++at;
          ++digits;
        }
        // A point needs at least one digit after it, and a tenth digit or any other trailing
        // character fails the whole text.
        if (digits == 0 || at != text.size()) return false;
        // Scales to nanoseconds: ".25" reads as 25 with two digits, then seven multiplications by
        // ten give 250000000.
        for (; digits < 9; ++digits) fraction *= 10;
      }
    }
  }
  // Seconds run to 61, the ODBC range, which leaves room for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 61) return false;
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.fraction = fraction;
  *timestamp = t;
  return true;
}

// The name is pasted into "DSN=..." by OpenDataSource, so characters with a meaning in a
// connection string are refused there. The reason is written only on refusal and may be null.
bool CheckDataSourceName(std::string_view name, std::string* reason) {
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (name.empty()) return refuse("the data source name is empty");
  if (name.size() > SQL_MAX_DSN_LENGTH) return refuse("the data source name is longer than 32 characters");
  for (const char c : name) {
    if (c == ';' || c == '{' || c == '}' || c == '=')
      return refuse("the data source name holds ';', '{', '}' or '=', which would add connection attributes");
    // The cast matters where char is signed: bytes of UTF-8 text would otherwise be negative and
    // count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refuse("the data source name holds a control character");
  }
  if (name.front() == ' ' || name.back() == ' ') return refuse("the data source name begins or ends with a blank");
  return true;
}

// Looks the key up in the section of odbc.ini named after the data source. A missing entry and an
// empty one both give an empty string.
std::string GetDataSourceAttribute(const std::string& dataSource, const std::string& key) {
  char value[1024] = {};
  const int n = SQLGetPrivateProfileString(dataSource.c_str(), key.c_str(), "", value, sizeof(value), "odbc.ini");
  if (n <= 0) return std::string();
  value[sizeof(value) - 1] = 0;
  return std::string(value);
}

// ---------------------------------------------------------------------------

ODBC_CONNECTION::ODBC_CONNECTION() = default;
ODBC_CONNECTION::~ODBC_CONNECTION() { Close(); }

// The checks run before any driver is loaded: no open connection, an acceptable name, then an
// existing database file for SQLite.
bool ODBC_CONNECTION::OpenDataSource(const std::string& dataSource, ODBC_FAILURE* failure) {
  if (IsOpen()) {
    OdbcSetFailure(failure, ODBC_RC_ERROR, "Data source \"" + dataSource + "\": a connection is already open");
    return false;
  }
  std::string reason;
  if (!CheckDataSourceName(dataSource, &reason)) {
    OdbcSetFailure(failure, ODBC_RC_ERROR, "Data source \"" + dataSource + "\" refused: " + reason);
    return false;
  }
  // The SQLite driver creates a missing database file, empty, unless its
  // entry says NoCreat: never let a mistyped path become a new database.
  const std::string driver = GetDataSourceAttribute(dataSource, "Driver");
  const std::string file = GetDataSourceAttribute(dataSource, "Database");
  // An in-memory database has no file to look for, and an entry without a Database value is left
  // for the driver to judge.
  if (OdbcContainsNoCase(driver, "sqlite") && !file.empty() && file != ":memory:") {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      OdbcSetFailure(failure, ODBC_RC_ERROR,
                     "Data source \"" + dataSource + "\": the database file \"" + file + "\" does not exist");
      return false;
    }
  }
  return Connect("DSN=" + dataSource, dataSource, failure);
}

bool ODBC_CONNECTION::OpenConnectString(const std::string& connectString, ODBC_FAILURE* failure) {
  if (IsOpen()) {
    OdbcSetFailure(failure, ODBC_RC_ERROR, "a connection is already open");
    return false;
  }
  // The empty data source name leaves the prefix off Connect's failure texts.
  return Connect(connectString, std::string(), failure);
}

// Shared end of both open methods. The members are set only after the driver has connected, and an
// unsupported database system is closed again, so a false result leaves no connection open.
bool ODBC_CONNECTION::Connect(const std::string& connectString, const std::string& dataSource,
                              ODBC_FAILURE* failure) {
  const std::string prefix = dataSource.empty() ? std::string() : "Data source \"" + dataSource + "\": ";
  SQLHENV env = OdbcEnvironment();
  if (!env) {
    OdbcSetFailure(failure, ODBC_RC_INVALID_HANDLE, prefix + "the ODBC driver manager cannot be used");
    return false;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    OdbcSetFailure(failure, ODBC_RC_INVALID_HANDLE, prefix + OdbcDiagnostics(SQL_HANDLE_ENV, env));
    return false;
  }
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  // SQL_DRIVER_NOPROMPT makes an incomplete connection string fail instead of opening a dialog.
  const SQLRETURN rc =
      SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectString.c_str())),
                       static_cast<SQLSMALLINT>(connectString.size()), out, sizeof(out), &outLength,
                       SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics belong to the handle, so they are read before it is freed.
    std::string text = OdbcDiagnostics(SQL_HANDLE_DBC, dbc);
    if (text.empty()) text = "the connection failed";
    OdbcSetFailure(failure, static_cast<int16_t>(rc), prefix + text);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return false;
  }
  // Stored before the backend is known, so that Close can undo the connection if the system is not
  // supported.
  m_connection = dbc;
  m_dbmsName = OdbcInfoText(dbc, SQL_DBMS_NAME, 256);
  if (OdbcContainsNoCase(m_dbmsName, "sqlite"))
    m_backend = ODBC_BACKEND::SQLITE;
  else if (OdbcContainsNoCase(m_dbmsName, "postgres"))
    m_backend = ODBC_BACKEND::POSTGRESQL;
  else {
    // Close clears m_dbmsName, and the failure text still needs the name.
    const std::string name = m_dbmsName;
    Close();
    OdbcSetFailure(failure, ODBC_RC_ERROR,
                   prefix + "the database system \"" + name + "\" is not supported (SQLite or PostgreSQL)");
    return false;
  }
  return true;
}

// Does nothing when already closed, so the destructor can call it after an explicit Close.
void ODBC_CONNECTION::Close() {
  if (!m_connection) return;
  SQLHDBC dbc = static_cast<SQLHDBC>(m_connection);
  // ODBC refuses to disconnect while a transaction is open, so the rollback has to come first.
  // Work that was not committed is dropped.
  if (m_inTransaction) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  m_inTransaction = false;
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  m_connection = nullptr;
  m_backend = ODBC_BACKEND::UNKNOWN;
  m_dbmsName.clear();
}

std::string ODBC_CONNECTION::GetDataSourceName() const {
  if (!m_connection) return std::string();
  // The classic 40-byte buffer: at most 39 characters.
  return OdbcInfoText(static_cast<SQLHDBC>(m_connection), SQL_DATA_SOURCE_NAME, 40);
}

// ODBC has no begin call: with autocommit off, the next statement starts the transaction.
// Transactions do not nest, so a second begin fails and leaves the first one open.
bool ODBC_CONNECTION::BeginTransaction(ODBC_FAILURE* failure) {
  if (!m_connection || m_inTransaction) {
    OdbcSetFailure(failure, ODBC_RC_ERROR, m_connection ? "a transaction is already open" : "no open connection");
    return false;
  }
  SQLHDBC dbc = static_cast<SQLHDBC>(m_connection);
  const SQLRETURN rc =
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (!SQL_SUCCEEDED(rc)) {
    OdbcSetFailure(failure, static_cast<int16_t>(rc), OdbcDiagnostics(SQL_HANDLE_DBC, dbc));
    return false;
  }
  m_inTransaction = true;
  return true;
}

bool ODBC_CONNECTION::Commit(ODBC_FAILURE* failure) { return EndTransaction(true, failure); }
bool ODBC_CONNECTION::Rollback(ODBC_FAILURE* failure) { return EndTransaction(false, failure); }

bool ODBC_CONNECTION::EndTransaction(bool commit, ODBC_FAILURE* failure) {
  if (!m_connection || !m_inTransaction) {
    OdbcSetFailure(failure, ODBC_RC_ERROR, "no open transaction");
    return false;
  }
  SQLHDBC dbc = static_cast<SQLHDBC>(m_connection);
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  std::string text;
  // Taken now because the SQLSetConnectAttr call below would replace the diagnostics of a failed
  // commit or rollback.
  if (!SQL_SUCCEEDED(rc)) text = OdbcDiagnostics(SQL_HANDLE_DBC, dbc);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // Cleared even when the end failed, so a second Commit or Rollback reports that no transaction
  // is open.
  m_inTransaction = false;
  if (!SQL_SUCCEEDED(rc)) {
    OdbcSetFailure(failure, static_cast<int16_t>(rc), text);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool ODBC_SNAPSHOT::IsNull(int32_t row, int32_t column) const {
  // A cell outside the snapshot reads as null instead of failing.
  if (row < 0 || column < 0 || column >= m_columns || row >= GetRowCount()) return true;
  // Cells lie row after row: with 3 columns, row 2 and column 1 are at index 2 * 3 + 1 = 7.
  return m_nulls[static_cast<size_t>(row) * m_columns + column];
}

const std::string& ODBC_SNAPSHOT::GetText(int32_t row, int32_t column) const {
  // Static because the method returns a reference, which must outlive the call. Null cells also
  // read as empty text, so IsNull is needed to tell them apart.
  static const std::string empty;
  if (row < 0 || column < 0 || column >= m_columns || row >= GetRowCount()) return empty;
  return m_cells[static_cast<size_t>(row) * m_columns + column];
}

// ---------------------------------------------------------------------------

struct ODBC_STATEMENT::BULK_BUFFER {
  ODBC_BULK_COLUMN column;
  size_t cellSize = 0;
  std::vector<char> values;
  std::vector<SQLLEN> indicators;
};

ODBC_STATEMENT::ODBC_STATEMENT(ODBC_CONNECTION& connection) : m_connection(connection) {}

ODBC_STATEMENT::~ODBC_STATEMENT() {
  // Runs before the members are destroyed, so the driver lets go of the parameter and column
  // buffers while they still exist.
  if (m_statement) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_statement));
}

// Builds the failure from the statement's diagnostics, with the given text as a stand-by when the
// driver offers none. It returns false so that callers can return its result directly.
bool ODBC_STATEMENT::Failed(int16_t rc, const char* what, ODBC_FAILURE* failure) const {
  std::string text = OdbcDiagnostics(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_statement));
  if (text.empty()) text = what;
  OdbcSetFailure(failure, rc == SQL_SUCCESS ? ODBC_RC_ERROR : rc, text);
  return false;
}

// Makes the handle ready for another execution or another way of reading. It is harmless without a
// result, since SQL_CLOSE ignores a missing cursor.
void ODBC_STATEMENT::CloseResult() {
  if (m_statement) {
    SQLHSTMT stmt = static_cast<SQLHSTMT>(m_statement);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The columns are unbound before m_bulk is cleared below, because the driver would otherwise
    // keep pointers to freed memory.
    SQLFreeStmt(stmt, SQL_UNBIND);
    // Back to one row per fetch: FetchAll relies on SQLFetch moving a single row, which a larger
    // rowset left from BindBulk would break.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }
  m_bulk.clear();
  m_rowsetSize = 0;
  m_rowsFetched = 0;
  m_rowsFetchedWide = 0;
}

// Prepares, binds and runs one statement. The handle is made on the first call and reused later,
// so whatever the previous run left on it is cleared first.
bool ODBC_STATEMENT::Execute(std::string_view sql, const std::vector<ODBC_PARAM>& params, ODBC_FAILURE* failure) {
  if (!m_connection.IsOpen()) {
    OdbcSetFailure(failure, ODBC_RC_INVALID_HANDLE, "no open connection");
    return false;
  }
  if (!m_statement) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_connection.GetHandle()), &stmt);
    if (!SQL_SUCCEEDED(rc)) {
      OdbcSetFailure(failure, static_cast<int16_t>(rc),
                     OdbcDiagnostics(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_connection.GetHandle())));
      return false;
    }
    m_statement = stmt;
  }
  CloseResult();
  SQLHSTMT stmt = static_cast<SQLHSTMT>(m_statement);
  // Drops the old parameter bindings before m_params is replaced, since they point into its
  // previous contents.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  if (m_connection.GetQueryTimeout() > 0)
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_connection.GetQueryTimeout())), 0);
  // The length is passed because a string_view need not end in a terminator.
  SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                            static_cast<SQLINTEGER>(sql.size()));
  if (!SQL_SUCCEEDED(rc)) return Failed(static_cast<int16_t>(rc), "the statement could not be prepared", failure);
  // The parameters are kept until the next Execute: the driver reads them
  // from here when the statement runs.
  m_params = params;
  // Sized once before binding: growing it inside the loop could move the indicators whose
  // addresses the driver already holds.
  m_paramIndicators.assign(m_params.size(), 0);
  // Bound last to first: a driver that grows its table of bindings to the
  // highest number bound so far then makes it once, not once a parameter
  // (thousands of parameters copied their table thousands of times).
  for (size_t i = m_params.size(); i-- > 0;) {
    ODBC_PARAM& p = m_params[i];
    // The slots are handed over as SQLLEN, so the element type of m_paramIndicators must have the
    // same size.
    SQLLEN* indicator = reinterpret_cast<SQLLEN*>(&m_paramIndicators[i]);
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    switch (p.GetKind()) {
      case ODBC_PARAM::KIND::INTEGER:
        *indicator = 0;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                              const_cast<int32_t*>(p.GetIntegerAddress()), 0, indicator);
        break;
      case ODBC_PARAM::KIND::TEXT: {
        const std::string& text = p.GetText();
        *indicator = static_cast<SQLLEN>(text.size());
        // "abc" gives column size 3, buffer length 4 and indicator 3. Empty text declares size 1,
        // because drivers can refuse a zero size, while its indicator of 0 keeps the value empty.
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              std::max<SQLULEN>(text.size(), 1), 0, const_cast<char*>(text.c_str()),
                              static_cast<SQLLEN>(text.size() + 1), indicator);
        break;
      }
      case ODBC_PARAM::KIND::NULL_VALUE:
        *indicator = SQL_NULL_DATA;
        // The null mark in the indicator makes the driver ignore the value, so no buffer is
        // needed.
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, indicator);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) return Failed(static_cast<int16_t>(rc), "a parameter could not be bound", failure);
  }
  rc = SQLExecute(stmt);
  if (rc == SQL_NO_DATA) return true;  // an UPDATE or DELETE that touched no row
  if (!SQL_SUCCEEDED(rc)) return Failed(static_cast<int16_t>(rc), "the statement failed", failure);
  return true;
}

// Zero also covers statements without a result set, such as an UPDATE, which is how FetchAll
// recognizes them.
int32_t ODBC_STATEMENT::GetColumnCount() const {
  if (!m_statement) return 0;
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(static_cast<SQLHSTMT>(m_statement), &columns))) return 0;
  return columns;
}

// Answers -1 when the count is not known; a driver may report that for a SELECT too.
int64_t ODBC_STATEMENT::GetRowsAffected() const {
  if (!m_statement) return -1;
  SQLLEN rows = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(static_cast<SQLHSTMT>(m_statement), &rows))) return -1;
  return rows;
}

// Reads the remaining rows as text and then closes the result. On failure the snapshot is emptied,
// so a caller never sees part of a result. A statement without columns succeeds with no rows.
bool ODBC_STATEMENT::FetchAll(ODBC_SNAPSHOT* snapshot, ODBC_FAILURE* failure) {
  snapshot->Clear();
  const int32_t columns = GetColumnCount();
  snapshot->m_columns = columns;
  if (columns <= 0) return true;
  SQLHSTMT stmt = static_cast<SQLHSTMT>(m_statement);
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      snapshot->Clear();
      return Failed(static_cast<int16_t>(rc), "a row could not be fetched", failure);
    }
    for (int32_t c = 1; c <= columns; ++c) {
      std::string cell;
      bool isNull = false;
      char chunk[512];
      // Long cells arrive in pieces of up to 511 characters plus a terminator. A text of 1200
      // characters takes three calls, giving 511, 511 and 178, with indicators 1200, 689 and 178
      // where the driver knows the length.
      for (;;) {
        SQLLEN indicator = 0;
        rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, chunk, sizeof(chunk), &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          snapshot->Clear();
          return Failed(static_cast<int16_t>(rc), "a cell could not be read", failure);
        }
        if (indicator == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        // A cut piece fills the chunk; otherwise the indicator is its length.
        const size_t piece = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(chunk)))
                                 ? sizeof(chunk) - 1
                                 : static_cast<size_t>(indicator);
        cell.append(chunk, strnlen(chunk, piece));
        // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means there may be more, so the
        // loop asks again until a full success or SQL_NO_DATA.
        if (rc == SQL_SUCCESS) break;
      }
      // Both lists grow together, one entry per cell, which keeps the index used by IsNull and
      // GetText valid.
      snapshot->m_cells.push_back(std::move(cell));
      snapshot->m_nulls.push_back(isNull);
    }
  }
  CloseResult();
  return true;
}

// Call it after Execute and before FetchRowset. The entries map to result columns by position, the
// first to column 1, and their kinds decide the type the driver converts to.
bool ODBC_STATEMENT::BindBulk(int32_t rowsetSize, const std::vector<ODBC_BULK_COLUMN>& columns,
                              ODBC_FAILURE* failure) {
  if (!m_statement || rowsetSize <= 0) {
    OdbcSetFailure(failure, ODBC_RC_INVALID_HANDLE, "no result to bind");
    return false;
  }
  SQLHSTMT stmt = static_cast<SQLHSTMT>(m_statement);
  // All buffers exist before the first one is bound, so none moves afterwards.
  m_bulk.assign(columns.size(), BULK_BUFFER());
  m_rowsetSize = rowsetSize;
  m_rowsFetched = 0;
  m_rowsFetchedWide = 0;
  SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  if (SQL_SUCCEEDED(rc))
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rowsetSize)), 0);
  // The driver writes the row count through this pointer on later fetches, so the statement object
  // must stay at the same address while bound.
  if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &m_rowsFetchedWide, 0);
  if (!SQL_SUCCEEDED(rc)) return Failed(static_cast<int16_t>(rc), "the rowset could not be set up", failure);
  for (size_t c = 0; c < columns.size(); ++c) {
    BULK_BUFFER& b = m_bulk[c];
    b.column = columns[c];
    SQLSMALLINT type = SQL_C_SLONG;
    switch (b.column.kind) {
      case ODBC_BULK_COLUMN::KIND::INTEGER:
        b.cellSize = sizeof(SQLINTEGER);
        type = SQL_C_SLONG;
        break;
      case ODBC_BULK_COLUMN::KIND::TEXT:
        // The width counts the terminator, so at least one byte is needed.
        b.column.width = std::max(b.column.width, 1);
        b.cellSize = static_cast<size_t>(b.column.width);
        type = SQL_C_CHAR;
        break;
      case ODBC_BULK_COLUMN::KIND::TIMESTAMP:
        b.cellSize = sizeof(SQL_TIMESTAMP_STRUCT);
        type = SQL_C_TYPE_TIMESTAMP;
        break;
    }
    // A text width of 20 with 100 rows takes 2000 bytes, and row 3 starts at byte 60.
    b.values.assign(b.cellSize * static_cast<size_t>(rowsetSize), 0);
    b.indicators.assign(static_cast<size_t>(rowsetSize), SQL_NULL_DATA);
    rc = SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), type, b.values.data(),
                    static_cast<SQLLEN>(b.cellSize), b.indicators.data());
    if (!SQL_SUCCEEDED(rc)) return Failed(static_cast<int16_t>(rc), "a column could not be bound", failure);
  }
  return true;
}

// Replaces the previous rowset in the same buffers. With a rowset size of 100, a result of 250
// rows gives 100, 100 and 50 rows, then END.
ODBC_STATEMENT::FETCH ODBC_STATEMENT::FetchRowset(ODBC_FAILURE* failure) {
  // Reset first, so after END or a failure the bulk readers find no rows and return their defaults
  // instead of old values.
  m_rowsFetched = 0;
  if (!m_statement || m_bulk.empty()) {
    OdbcSetFailure(failure, ODBC_RC_INVALID_HANDLE, "no bound result");
    return FETCH::FAILED;
  }
  // Marks all cells null beforehand, so one the driver does not fill reads as null and not as the
  // previous rowset's value.
  for (BULK_BUFFER& b : m_bulk) std::fill(b.indicators.begin(), b.indicators.end(), SQL_NULL_DATA);
  m_rowsFetchedWide = 0;
  const SQLRETURN rc = SQLFetchScroll(static_cast<SQLHSTMT>(m_statement), SQL_FETCH_NEXT, 0);
  if (rc == SQL_NO_DATA) return FETCH::END;
  if (!SQL_SUCCEEDED(rc)) {
    Failed(static_cast<int16_t>(rc), "a rowset could not be fetched", failure);
    return FETCH::FAILED;
  }
  // Limits the driver's count to the rows the buffers were sized for, which also makes it fit 32
  // bits.
  m_rowsFetched = static_cast<int32_t>(std::min<uint64_t>(m_rowsFetchedWide, static_cast<uint64_t>(m_rowsetSize)));
  return m_rowsFetched > 0 ? FETCH::ROWS : FETCH::END;
}

// The shared range check of the readers. It returns the whole column's buffer; the row is only
// checked against the rows last fetched, and the caller still has to apply it.
const ODBC_STATEMENT::BULK_BUFFER* ODBC_STATEMENT::Bulk(int32_t column, int32_t row) const {
  if (column < 0 || static_cast<size_t>(column) >= m_bulk.size() || row < 0 || row >= m_rowsFetched) return nullptr;
  return &m_bulk[static_cast<size_t>(column)];
}

bool ODBC_STATEMENT::IsBulkNull(int32_t column, int32_t row) const {
  const BULK_BUFFER* b = Bulk(column, row);
  return !b || b->indicators[static_cast<size_t>(row)] == SQL_NULL_DATA;
}

// For text this is the full length in bytes, or SQL_NO_TOTAL if unknown. A value of at least the
// column's width therefore shows that the text was cut.
int64_t ODBC_STATEMENT::GetBulkIndicator(int32_t column, int32_t row) const {
  const BULK_BUFFER* b = Bulk(column, row);
  return b ? b->indicators[static_cast<size_t>(row)] : SQL_NULL_DATA;
}

// Null, a column of another kind and a row out of range all give 0, so use IsBulkNull to tell a
// stored 0 from a null.
int32_t ODBC_STATEMENT::GetBulkInteger(int32_t column, int32_t row) const {
  const BULK_BUFFER* b = Bulk(column, row);
  if (!b || b->column.kind != ODBC_BULK_COLUMN::KIND::INTEGER || IsBulkNull(column, row)) return 0;
  SQLINTEGER value = 0;
  // Copied because the values lie in a plain char array, which may not be read through an integer
  // pointer.
  std::memcpy(&value, b->values.data() + b->cellSize * static_cast<size_t>(row), sizeof(value));
  return value;
}

// The pointer leads into the column's buffer: copy the text before the next FetchRowset, BindBulk,
// CloseResult or Execute.
const char* ODBC_STATEMENT::GetBulkText(int32_t column, int32_t row) const {
  const BULK_BUFFER* b = Bulk(column, row);
  if (!b || b->column.kind != ODBC_BULK_COLUMN::KIND::TEXT || IsBulkNull(column, row)) return "";
  // The driver cuts a long text to width - 1 characters and terminates it;
  // terminate again in case a driver does not.
  char* cell = const_cast<char*>(b->values.data()) + b->cellSize * static_cast<size_t>(row);
  cell[b->cellSize - 1] = 0;
  return cell;
}

// Returns a default ODBC_TIMESTAMP for a null, a column of another kind or a row out of range.
ODBC_TIMESTAMP ODBC_STATEMENT::GetBulkTimestamp(int32_t column, int32_t row) const {
  ODBC_TIMESTAMP t;
  const BULK_BUFFER* b = Bulk(column, row);
  if (!b || b->column.kind != ODBC_BULK_COLUMN::KIND::TIMESTAMP || IsBulkNull(column, row)) return t;
  SQL_TIMESTAMP_STRUCT s{};
  std::memcpy(&s, b->values.data() + b->cellSize * static_cast<size_t>(row), sizeof(s));
  t.year = s.year;
  t.month = s.month;
  t.day = s.day;
  t.hour = s.hour;
  t.minute = s.minute;
  t.second = s.second;
  // ODBC counts the fraction in billionths of a second, the same unit ParseTimestampText produces,
  // so no scaling is needed.
  t.fraction = s.fraction;
  return t;
}

}  // namespace VYN::PLATFORM

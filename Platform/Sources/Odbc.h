#pragma once
// The ODBC layer: the only code that talks to the driver manager (unixODBC).
//
// ODBC_CONNECTION opens a data source by name ("DSN=" + name, never any other
// connection attribute taken from outside), tells the backend apart by the
// database system's name (SQLite or PostgreSQL; any other is refused) and
// runs transactions. ODBC_STATEMENT runs one statement with bound parameters
// ('?' markers; no value is ever pasted into the text) and reads its result
// either whole, kept client-side as a snapshot of text cells, or by column
// binding, a rowset of many rows per fetch with a length indicator per cell.
//
// Every failure answers false with an ODBC_FAILURE: the return code and the
// driver manager's or driver's own text, copied (owned), never a pointer into
// the driver. Objects of this layer belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VYN::PLATFORM {

// ODBC return codes as the layer reports them.
constexpr int16_t ODBC_RC_SUCCESS = 0;
constexpr int16_t ODBC_RC_ERROR = -1;
constexpr int16_t ODBC_RC_INVALID_HANDLE = -2;
constexpr int16_t ODBC_RC_NO_DATA = 100;

// A failure: the return code and the diagnostic texts of the driver manager
// and the driver ("[state] text", one after the other).
struct ODBC_FAILURE {
  int16_t returnCode = ODBC_RC_SUCCESS;
  std::string text;
};

enum class ODBC_BACKEND { UNKNOWN, SQLITE, POSTGRESQL };

// A date and time of day as the drivers exchange it.
struct ODBC_TIMESTAMP {
  int16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint32_t fraction = 0;  // nanoseconds
};
static_assert(sizeof(ODBC_TIMESTAMP) == 16, "the driver's timestamp structure");

// Reads "YYYY-MM-DD[ HH:MM[:SS[.fraction]]]" (a 'T' may stand for the blank).
// False, with a zero timestamp, for anything else or an impossible value
// (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-61).
bool ParseTimestampText(std::string_view text, ODBC_TIMESTAMP* timestamp);

// A bound parameter: a 32-bit integer, a text or NULL.
class ODBC_PARAM {
 public:
  enum class KIND { NULL_VALUE, INTEGER, TEXT };
  ODBC_PARAM() = default;
  ODBC_PARAM(int32_t value) : m_kind(KIND::INTEGER), m_integer(value) {}  // NOLINT: implicit by design
  ODBC_PARAM(const char* text) : m_kind(KIND::TEXT), m_text(text ? text : "") {}
  ODBC_PARAM(std::string text) : m_kind(KIND::TEXT), m_text(std::move(text)) {}
  static ODBC_PARAM Null() { return ODBC_PARAM(); }

  KIND GetKind() const { return m_kind; }
  int32_t GetInteger() const { return m_integer; }
  // Where the value lives, for binding.
  const int32_t* GetIntegerAddress() const { return &m_integer; }
  const std::string& GetText() const { return m_text; }

 private:
  KIND m_kind = KIND::NULL_VALUE;
  int32_t m_integer = 0;
  std::string m_text;
};

// Checks a data source name before it goes into a connect string: not
// empty, at most 32 characters, and none of ';', '{', '}', '=' or a control
// character, any of which would add connection attributes of its own.
// False with the reason in *reason.
bool CheckDataSourceName(std::string_view name, std::string* reason);

// A value of the data source's entry in the odbc.ini files ("" when the
// entry or the key is missing).
std::string GetDataSourceAttribute(const std::string& dataSource, const std::string& key);

class ODBC_CONNECTION {
 public:
  ODBC_CONNECTION();
  ~ODBC_CONNECTION();
  ODBC_CONNECTION(const ODBC_CONNECTION&) = delete;
  ODBC_CONNECTION& operator=(const ODBC_CONNECTION&) = delete;

  // Connects with "DSN=" + name. Refused before the driver is asked: a name
  // that CheckDataSourceName refuses, and, for an SQLite entry, a database
  // file that does not exist (the driver would otherwise create it empty).
  // A connection whose database system is neither SQLite nor PostgreSQL is
  // closed again and refused. Failure texts name the data source. False
  // when already open.
  bool OpenDataSource(const std::string& dataSource, ODBC_FAILURE* failure);
  // Connects with a whole connect string, for tools and tests that make a
  // database (the same backend check).
  bool OpenConnectString(const std::string& connectString, ODBC_FAILURE* failure);
  void Close();
  bool IsOpen() const { return m_connection != nullptr; }

  ODBC_BACKEND GetBackend() const { return m_backend; }
  const std::string& GetDbmsName() const { return m_dbmsName; }
  // The driver's data source name of the open connection (at most 39
  // characters); "" when closed or when the driver cannot tell.
  std::string GetDataSourceName() const;

  // Query time-out in seconds for the statements made from now on (0: none).
  void SetQueryTimeout(int32_t seconds) { m_queryTimeout = seconds; }
  int32_t GetQueryTimeout() const { return m_queryTimeout; }

  // Transactions: statements run in auto-commit mode until BeginTransaction,
  // and again after Commit or Rollback.
  bool BeginTransaction(ODBC_FAILURE* failure);
  bool Commit(ODBC_FAILURE* failure);
  bool Rollback(ODBC_FAILURE* failure);
  bool IsInTransaction() const { return m_inTransaction; }

  // For ODBC_STATEMENT.
  void* GetHandle() const { return m_connection; }

 private:
  bool Connect(const std::string& connectString, const std::string& dataSource, ODBC_FAILURE* failure);
  bool EndTransaction(bool commit, ODBC_FAILURE* failure);

  void* m_connection = nullptr;
  ODBC_BACKEND m_backend = ODBC_BACKEND::UNKNOWN;
  std::string m_dbmsName;
  int32_t m_queryTimeout = 0;
  bool m_inTransaction = false;
};

// One column of a bulk (column-bound) result.
struct ODBC_BULK_COLUMN {
  enum class KIND { INTEGER, TEXT, TIMESTAMP };
  KIND kind = KIND::INTEGER;
  int32_t width = 0;  // text buffer per cell, terminating zero included
};

// A result kept client-side: every row, every cell as text (NULL kept apart).
class ODBC_SNAPSHOT {
 public:
  int32_t GetRowCount() const { return m_columns ? static_cast<int32_t>(m_cells.size() / m_columns) : 0; }
  int32_t GetColumnCount() const { return m_columns; }
  bool IsNull(int32_t row, int32_t column) const;
  // The cell's text; "" for NULL or outside the result.
  const std::string& GetText(int32_t row, int32_t column) const;
  void Clear() {
    m_columns = 0;
    m_cells.clear();
    m_nulls.clear();
  }

 private:
  friend class ODBC_STATEMENT;
  int32_t m_columns = 0;
  std::vector<std::string> m_cells;
  std::vector<bool> m_nulls;
};

class ODBC_STATEMENT {
 public:
  explicit ODBC_STATEMENT(ODBC_CONNECTION& connection);
  ~ODBC_STATEMENT();
  ODBC_STATEMENT(const ODBC_STATEMENT&) = delete;
  ODBC_STATEMENT& operator=(const ODBC_STATEMENT&) = delete;

  // Prepares the text with its '?' markers, binds the parameters in order and
  // runs it (the connection's query time-out applies). Closes an earlier
  // result first.
  bool Execute(std::string_view sql, const std::vector<ODBC_PARAM>& params, ODBC_FAILURE* failure);
  // Columns of the current result (0 when the statement has none).
  int32_t GetColumnCount() const;
  // Rows changed by the last INSERT, UPDATE or DELETE (-1 when unknown).
  int64_t GetRowsAffected() const;

  // Reads the rest of the result into the snapshot.
  bool FetchAll(ODBC_SNAPSHOT* snapshot, ODBC_FAILURE* failure);

  // Binds the result by column, rowsetSize rows per fetch. Columns of the
  // result beyond those given are left unbound.
  bool BindBulk(int32_t rowsetSize, const std::vector<ODBC_BULK_COLUMN>& columns, ODBC_FAILURE* failure);
  enum class FETCH { ROWS, END, FAILED };
  // Fetches the next rowset into the bound buffers.
  FETCH FetchRowset(ODBC_FAILURE* failure);
  int32_t GetRowsFetched() const { return m_rowsFetched; }
  // Cells of the current rowset (row below GetRowsFetched). NULL cells read
  // as 0, "" and a zero timestamp; a text longer than its width is cut to
  // width - 1 characters. IsBulkNull tells NULL apart.
  int32_t GetBulkInteger(int32_t column, int32_t row) const;
  const char* GetBulkText(int32_t column, int32_t row) const;
  ODBC_TIMESTAMP GetBulkTimestamp(int32_t column, int32_t row) const;
  bool IsBulkNull(int32_t column, int32_t row) const;
  // The length indicator of a cell as the driver set it.
  int64_t GetBulkIndicator(int32_t column, int32_t row) const;

  // Ends the result and frees the bound buffers; the statement can run again.
  void CloseResult();

 private:
  struct BULK_BUFFER;
  bool Failed(int16_t rc, const char* what, ODBC_FAILURE* failure) const;
  const BULK_BUFFER* Bulk(int32_t column, int32_t row) const;

  ODBC_CONNECTION& m_connection;
  void* m_statement = nullptr;
  std::vector<ODBC_PARAM> m_params;
  std::vector<int64_t> m_paramIndicators;
  std::vector<BULK_BUFFER> m_bulk;
  int32_t m_rowsetSize = 0;
  uint64_t m_rowsFetchedWide = 0;
  int32_t m_rowsFetched = 0;
};

}  // namespace VYN::PLATFORM

#pragma once
// The framework's record set over the ODBC layer, with the error text and
// the optional timing that every query of the authoring database uses.
//
// Open runs one statement with bound parameters on the record set's
// database. Without the multi-row option the whole result is kept
// client-side (snapshot): the cursor stands on the first row, Move goes to
// the first or the next row, IsBOF and IsEOF both hold on an empty result.
// With it (options 0x2200) the columns a derived class declares in
// BulkColumns are bound by column and fetched GetRowsetSize rows at a time;
// Move next fetches the next rowset. NULL cells read as 0, "" and a zero
// date; a single-row text is cut to 255 characters and a bulk text to its
// width - 1.
//
// Failures are thrown as DB_EXCEPTION, as the framework does; the callers
// catch them and keep a text through SetErrorFromException, an owned copy.
// A timed Open reads the engine's time source before and after the call,
// adds the seconds to the process-wide total and logs
// "SQL QUERY : %f Sec, TOTAL %f Sec". Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sources/Odbc.h"

namespace VYN::WMFC {

class DATABASE;
class DB_EXCEPTION;

class RECORD_SET {
 public:
  static constexpr uint32_t SNAPSHOT = 1;
  static constexpr uint32_t EXECUTE_DIRECT = 0x200;
  static constexpr uint32_t USE_MULTI_ROW_FETCH = 0x2000;
  static constexpr uint32_t BULK_OPTIONS = USE_MULTI_ROW_FETCH | EXECUTE_DIRECT;
  static constexpr int16_t FETCH_NEXT = 1;
  static constexpr int16_t FETCH_FIRST = 2;
  static constexpr int32_t MAX_TEXT = 255;

  explicit RECORD_SET(DATABASE* database);
  virtual ~RECORD_SET();
  RECORD_SET(const RECORD_SET&) = delete;
  RECORD_SET& operator=(const RECORD_SET&) = delete;

  // Throws DB_EXCEPTION (nothing logged nor added then).
  bool Open(uint32_t openType, const char* sql, const std::vector<PLATFORM::ODBC_PARAM>& params, uint32_t options,
            bool timed);
  virtual void Close();
  bool IsOpen() const { return m_open; }
  DATABASE* GetDatabase() const { return m_database; }
  // Runs the last statement again with its parameters (throws).
  void Requery();

  // ---- current row (single-row and bulk alike) ----
  int32_t GetRecordCount() const;
  bool IsBOF() const;
  bool IsEOF() const;
  // One row forward or back to the first (FETCH_NEXT, FETCH_FIRST); in bulk
  // mode the next rowset. Throws on a failed fetch.
  void Move(int32_t rows, int16_t fetchType);
  int32_t GetLong(int32_t column) const;
  const char* GetText(int32_t column) const;
  PLATFORM::ODBC_TIMESTAMP GetDate(int32_t column) const;

  // ---- bulk ----
  void SetRowsetSize(int32_t rows) { m_rowsetSize = rows > 0 ? rows : 1; }
  int32_t GetRowsetSize() const { return m_rowsetSize; }
  int32_t GetRowsFetched() const;
  // Puts the current row of GetLong/GetText/GetDate on a row of the rowset.
  void SetRowsetCursorPosition(int32_t row) { m_bulkRow = row; }
  // The listings' walk over a bulk result: FirstRow puts the current row on
  // the first row of the first rowset; NextRow on the next row, fetching the
  // next rowset when the current one is used up. False at the end (and on a
  // failed fetch, which is thrown away: the walk just ends).
  bool FirstRow();
  bool NextRow();
  int32_t GetBulkLong(int32_t column, int32_t row) const;
  const char* GetBulkText(int32_t column, int32_t row) const;
  PLATFORM::ODBC_TIMESTAMP GetBulkDate(int32_t column, int32_t row) const;

  // ---- errors ----
  void SetErrorFromException(const DB_EXCEPTION* exception);
  // The error text; null while nothing was set.
  const char* GetErrorText() const { return m_hasError ? m_errorText.c_str() : nullptr; }
  void SetErrorText(const char* text);

  // The seconds of every timed open, added up (never reset by the program;
  // tests set it).
  static float GetTotalQuerySeconds();
  static void SetTotalQuerySeconds(float seconds);

 protected:
  // The columns a bulk record set binds, in select-list order.
  virtual std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const { return {}; }

 private:
  void Run();

  DATABASE* m_database;
  std::unique_ptr<PLATFORM::ODBC_STATEMENT> m_statement;
  PLATFORM::ODBC_SNAPSHOT m_rows;
  std::string m_sql;
  std::vector<PLATFORM::ODBC_PARAM> m_params;
  uint32_t m_options = 0;
  bool m_open = false;
  bool m_bulk = false;
  bool m_bulkEnd = false;
  int32_t m_row = 0;
  int32_t m_bulkRow = 0;
  int32_t m_rowsetSize = 1;
  int32_t m_rowsInRowset = 0;
  int32_t m_nextRow = 0;
  mutable std::string m_cutText;
  std::string m_errorText;
  bool m_hasError = false;
};

}  // namespace VYN::WMFC

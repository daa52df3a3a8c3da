#pragma once
// The framework's database connection over the ODBC layer.
//
// Open takes the framework's connect string, "ODBC;DSN=" + name (or
// "DSN=" + name) and nothing else: the name goes through the layer's checks
// and no other attribute can be given. Every failure of Open and ExecuteSQL
// is thrown as a DB_EXCEPTION that carries the driver's text naming the data
// source; the wrappers catch nothing. ExecuteSQL can time its statement and
// log "SQL QUERY : %f Sec" (readings of the engine's time source around the
// call only). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sources/Odbc.h"

namespace VYN::WMFC {

class DATABASE {
 public:
  DATABASE();
  virtual ~DATABASE();
  DATABASE(const DATABASE&) = delete;
  DATABASE& operator=(const DATABASE&) = delete;

  // Opens the data source of the connect string. Throws DB_EXCEPTION on
  // failure (a connect string of another form included); false when already
  // open.
  bool Open(const std::string& connect);
  void Close();
  bool IsOpen() const;

  void SetQueryTimeout(int32_t seconds);
  int32_t GetQueryTimeout() const;

  // Runs a statement without a result set, with its bound parameters.
  // Throws DB_EXCEPTION on failure (nothing is logged then).
  void ExecuteSQL(const char* sql, const std::vector<PLATFORM::ODBC_PARAM>& params, bool timed);

  bool BeginTrans();
  bool CommitTrans();
  bool Rollback();

  PLATFORM::ODBC_BACKEND GetBackend() const;
  // The driver's name for the open data source ("" when closed).
  std::string GetDriverDataSourceName() const;
  PLATFORM::ODBC_CONNECTION& GetConnection() { return *m_connection; }

  // The data source name of a framework connect string ("ODBC;DSN=name" or
  // "DSN=name"); false for any other form.
  static bool ParseConnectString(const std::string& connect, std::string* dataSource);

 private:
  std::unique_ptr<PLATFORM::ODBC_CONNECTION> m_connection;
};

}  // namespace VYN::WMFC

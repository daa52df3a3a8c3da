#pragma once
// The ODBC data sources of the tests, written by the test itself.
//
// Prepare (once per process) writes, in a folder of its own, an odbcinst.ini
// naming the SQLite3 and PostgreSQL drivers found on this machine and an
// odbc.ini with the test's entries, and points ODBCSYSINI and ODBCINI at
// them. The entries:
// - GetDataSource(): the database the tests use. By default "VynTest", an
//   SQLite file (NoCreat=1) that Prepare creates empty. When the environment
//   names another one (VYN_TEST_ODBC_DSN, its entry in the file named by
//   VYN_TEST_ODBC_DSN_FILE, as the PostgreSQL run does), that one.
// - MISSING_FILE_SOURCE: an SQLite entry whose file does not exist.
// - NO_DRIVER_SOURCE: an entry whose driver is not installed.
// A machine without the SQLite driver makes Prepare fail with the reason,
// for the tests to skip.

#include <string>

#include "Platform/Sources/Odbc.h"

namespace VYN::TEST {

class ODBC_TEST_SOURCE {
 public:
  static constexpr const char* MISSING_FILE_SOURCE = "VynTestMissingFile";
  static constexpr const char* NO_DRIVER_SOURCE = "VynTestNoDriver";

  // True when the data sources are ready; false with the reason.
  static bool Prepare(std::string* reason);
  static const std::string& GetDataSource();
  // The backend the data source runs on (known once Prepare succeeded).
  static PLATFORM::ODBC_BACKEND GetBackend();
  // The folder Prepare wrote to.
  static const std::string& GetFolder();
  // The SQLite file of the default data source ("" on another backend).
  static const std::string& GetDatabaseFile();
  // Writes an extra entry into the test's odbc.ini ("[name]" and the lines),
  // for tests of odd names. Use it before the first connection to it.
  static bool AddEntry(const std::string& name, const std::string& lines);
  // The driver library found for SQLite3 ("" when none).
  static std::string FindSqliteDriver();
  // True when the run named a data source of its own (VYN_TEST_ODBC_DSN):
  // then a data source that cannot be used fails the tests.
  static bool IsRequired();
};

// In a test or fixture set-up: skips with the reason when the data sources
// cannot be prepared, or fails when the run required them.
#define VYN_USE_ODBC_TEST_SOURCE()                                          \
  do {                                                                      \
    std::string vynOdbcReason;                                              \
    if (!::VYN::TEST::ODBC_TEST_SOURCE::Prepare(&vynOdbcReason)) {          \
      if (::VYN::TEST::ODBC_TEST_SOURCE::IsRequired()) FAIL() << vynOdbcReason; \
      GTEST_SKIP() << vynOdbcReason;                                        \
    }                                                                       \
  } while (0)

}  // namespace VYN::TEST

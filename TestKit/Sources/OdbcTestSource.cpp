/*
 * Sets up a private ODBC configuration in a temporary folder so that tests can open a real data
 * source through the driver manager. The first Prepare finds the drivers, writes the two ini
 * files, points the environment at them and proves the source with a trial connection. Its outcome
 * is kept in one process-wide state, which the getters and AddEntry read, so Prepare has to come
 * first. The folder goes when that state is destroyed at exit.
 */
#include "TestKit/Sources/OdbcTestSource.h"

#include <glob.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VYN::TEST {

namespace {

struct ODBC_TEST_STATE {
  bool tried = false;
  bool ready = false;
  std::string reason;
  std::string folder;
  std::string dataSource;
  std::string databaseFile;
  PLATFORM::ODBC_BACKEND backend = PLATFORM::ODBC_BACKEND::UNKNOWN;
  ~ODBC_TEST_STATE() {
    // With an error code remove_all reports failure there instead of throwing, which in a
    // destructor would end the process.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

ODBC_TEST_STATE& OdbcTestState() {
  static ODBC_TEST_STATE state;
  return state;
}

// Tries the folders in order and returns the first match, or an empty string; a * stands for one
// path level, such as the architecture folder.
std::string OdbcTestFindLibrary(const char* name) {
  const char* patterns[] = {"/usr/lib/*/odbc/", "/usr/lib/odbc/", "/usr/lib64/", "/usr/local/lib/", "/usr/lib/*/"};
  for (const char* dir : patterns) {
    const std::string pattern = std::string(dir) + name;
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
      std::string path = found.gl_pathv[0];
      globfree(&found);
      return path;
    }
    globfree(&found);
  }
  return std::string();
}

bool OdbcTestWrite(const std::string& path, const std::string& text, bool append) {
  std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Each early return leaves its reason in the state. The SQLite driver is required even when the
// environment names another data source, because it is looked up first.
bool OdbcTestPrepareOnce(ODBC_TEST_STATE& s) {
  const std::string sqlite = ODBC_TEST_SOURCE::FindSqliteDriver();
  if (sqlite.empty()) {
    s.reason = "the SQLite3 ODBC driver (libsqlite3odbc.so, package libsqliteodbc) is not installed";
    return false;
  }
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/vyn-odbc-XXXXXX";
  if (!mkdtemp(pattern)) {
    s.reason = "no temporary folder for the ODBC files";
    return false;
  }
  // Stored at once, so the folder is removed even if a later step fails.
  s.folder = pattern;
  std::string drivers = "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + sqlite + "\n";
  const std::string postgres = OdbcTestFindLibrary("psqlodbcw.so");
  if (!postgres.empty()) drivers += "\n[PostgreSQL Unicode]\nDriver=" + postgres + "\n";
  s.databaseFile = s.folder + "/authoring.db";
  // NoCreat stops the driver from creating a missing database, so the file must exist before the
  // trial connection.
  std::string sources = "[VynTest]\nDriver=SQLite3\nDatabase=" + s.databaseFile + "\nNoCreat=1\nTimeout=2000\n\n";
  // Nothing creates missing.db, so opening this source fails at the file, while the next one fails
  // at its unknown driver.
  sources += std::string("[") + ODBC_TEST_SOURCE::MISSING_FILE_SOURCE + "]\nDriver=SQLite3\nDatabase=" + s.folder +
             "/missing.db\nNoCreat=1\n\n";
  sources += std::string("[") + ODBC_TEST_SOURCE::NO_DRIVER_SOURCE + "]\nDriver=VynNoSuchDriver\n\n";
  s.dataSource = "VynTest";
  // The PostgreSQL run names its own data source and the file of its entry.
  const char* other = getenv("VYN_TEST_ODBC_DSN");
  const char* otherFile = getenv("VYN_TEST_ODBC_DSN_FILE");
  if (other && *other) {
    // An unset file variable becomes an empty path, which fails to open and ends in the reason
    // below.
    std::ifstream in(otherFile ? otherFile : "");
    if (!in) {
      s.reason = std::string("VYN_TEST_ODBC_DSN is set but VYN_TEST_ODBC_DSN_FILE cannot be read");
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    sources += text.str() + "\n";
    s.dataSource = other;
    // An empty path skips making the SQLite file below and tells callers there is none.
    s.databaseFile.clear();
  }
  if (!OdbcTestWrite(s.folder + "/odbcinst.ini", drivers, false) ||
      !OdbcTestWrite(s.folder + "/odbc.ini", sources, false)) {
    s.reason = "the ODBC files could not be written in " + s.folder;
    return false;
  }
  if (!s.databaseFile.empty() && !OdbcTestWrite(s.databaseFile, "", false)) {
    s.reason = "the SQLite file could not be made";
    return false;
  }
  // Both must be set before the probe: unixODBC looks for odbcinst.ini in the ODBCSYSINI folder
  // and reads the data sources from the ODBCINI file. They replace any earlier values for the
  // whole process.
  setenv("ODBCSYSINI", s.folder.c_str(), 1);
  setenv("ODBCINI", (s.folder + "/odbc.ini").c_str(), 1);
  PLATFORM::ODBC_CONNECTION probe;
  PLATFORM::ODBC_FAILURE failure;
  if (!probe.OpenDataSource(s.dataSource, &failure)) {
    s.reason = "the test data source cannot be opened: " + failure.text;
    return false;
  }
  s.backend = probe.GetBackend();
  return true;
}

}  // namespace

// True when the environment names a data source; an empty value counts as unset, as in the
// preparation.
bool ODBC_TEST_SOURCE::IsRequired() {
  const char* other = getenv("VYN_TEST_ODBC_DSN");
  return other && *other;
}

std::string ODBC_TEST_SOURCE::FindSqliteDriver() { return OdbcTestFindLibrary("libsqlite3odbc.so"); }

bool ODBC_TEST_SOURCE::Prepare(std::string* reason) {
  ODBC_TEST_STATE& s = OdbcTestState();
  if (!s.tried) {
    // A failure is remembered too: later calls return the same answer and reason without trying
    // again.
    s.tried = true;
    s.ready = OdbcTestPrepareOnce(s);
  }
  if (!s.ready && reason) *reason = s.reason;
  return s.ready;
}

const std::string& ODBC_TEST_SOURCE::GetDataSource() { return OdbcTestState().dataSource; }
PLATFORM::ODBC_BACKEND ODBC_TEST_SOURCE::GetBackend() { return OdbcTestState().backend; }
const std::string& ODBC_TEST_SOURCE::GetFolder() { return OdbcTestState().folder; }
const std::string& ODBC_TEST_SOURCE::GetDatabaseFile() { return OdbcTestState().databaseFile; }

// Appends a section to the ini file in use, keeping the earlier entries; it returns false until
// Prepare has succeeded.
bool ODBC_TEST_SOURCE::AddEntry(const std::string& name, const std::string& lines) {
  ODBC_TEST_STATE& s = OdbcTestState();
  if (!s.ready) return false;
  return OdbcTestWrite(s.folder + "/odbc.ini", "[" + name + "]\n" + lines + "\n\n", true);
}

}  // namespace VYN::TEST

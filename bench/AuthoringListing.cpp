// Listing 100,000 entities of one type through the entity parse record set
// (PARSE_ENTITY: the statement bound, the rows fetched 10,000 at a time into
// column buffers, each name handed out by FirstName / NextName) against a
// minimal loop on the driver manager running the same statement on the same
// SQLite file (SQLExecDirect, column binding, SQLFetchScroll over rowsets of
// the same size), in one run. Both read every name; the file is made once
// by the TestKit writer through the test's data source.
// Run pinned: taskset -c 2 bench_AuthoringListing --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/GetEntities.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/AuthoringDbWriter.h"
#include "TestKit/Sources/OdbcTestSource.h"

// The driver manager's headers last: they define names of their own (BOOL).
#include <sql.h>
#include <sqlext.h>

namespace {

using namespace VYN;

// Both benchmarks check their row count against this value. The insert in Prepare spells out
// 100000 and the type id 40 as literals, so a change here or to LISTED_TYPE has to be made in that
// SQL text too.
constexpr int32_t ENTITIES = 100000;
constexpr int32_t LISTED_TYPE = 40;
// At 10,000 rows a fetch, the raw loop gets its 100,000 rows in ten full rowsets, and an eleventh
// fetch finds no data and ends it.
constexpr SQLULEN ROWSET = 10000;

// Turns true only after the last insert has succeeded; until then a benchmark skips itself with
// the text in g_failure.
bool g_ready = false;
std::string g_failure;

// The file, once: the type's 100,000 entities with data.
void Prepare() {
  // The library may call a benchmark function several times, and either benchmark can be run
  // alone, so both call Prepare. The flag is set before the work starts: a failed attempt is not
  // repeated, and later calls report the same failure.
  static bool done = false;
  if (done) return;
  done = true;
  TEST::AUTHORING_DB_WRITER writer;
  if (!TEST::ODBC_TEST_SOURCE::Prepare(&g_failure) ||
      !writer.Open(TEST::ODBC_TEST_SOURCE::GetDataSource(), &g_failure) || !writer.CreateSchema(&g_failure))
    return;
  writer.AddUser("ABC", 1);
  writer.AddPath(3, "\\\\server\\data\\", 1);
  writer.AddType(LISTED_TYPE, "Mesh", ENTITIES);
  // The recursion starts at 1 and adds a row while i is below 100000, so the ids run from 1 to
  // 100000 and the names from Entity_1 to Entity_100000.
  if (!writer.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                      "INSERT INTO EntityIdTable(TypeId, EntityId, LastDataId, LastNamedId) "
                      "SELECT 40, i, 1, 'Entity_' || i FROM n",
                      {}, &g_failure))
    return;
  g_ready = true;
}

void BM_ParseEntity(benchmark::State& state) {
  Prepare();
  if (!g_ready) {
    state.SkipWithError(g_failure.c_str());
    return;
  }
  DATABASE_SERVICE::SetUserLogin(VYN_STRING("abc"));
  KCOM::SQL_DATABASE* sql = KCOM::SQL_DATABASE::Instance();
  if (!sql->Connect(VYN_STRING(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str()))) {
    state.SkipWithError(sql->GetErrorText());
    return;
  }
  {
    // The inner scope destroys the record set, which was built on this database object, before
    // Release is called.
    KCOM::PARSE_ENTITY parse(sql);
    for (auto _ : state) {
      if (!parse.Open(LISTED_TYPE)) {
        state.SkipWithError("the listing did not open");
        break;
      }
      int32_t rows = 0;
      size_t characters = 0;
      int32_t id = 0;
      // An empty name marks the end of the listing. Every stored name starts with Entity_, so none
      // can stop the loop early.
      for (const char* name = parse.FirstName(&id); *name; name = parse.NextName(&id)) {
        ++rows;
        characters += std::strlen(name);
      }
      parse.Close();
      benchmark::DoNotOptimize(characters);
      if (rows != ENTITIES) {
        state.SkipWithError("wrong row count");
        break;
      }
    }
  }
  KCOM::SQL_DATABASE::Release();
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ENTITIES, benchmark::Counter::kIsRate);
}

void BM_RawOdbc(benchmark::State& state) {
  Prepare();
  if (!g_ready) {
    state.SkipWithError(g_failure.c_str());
    return;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC requires the version to be set on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connect = "DSN=" + TEST::ODBC_TEST_SOURCE::GetDataSource();
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    state.SkipWithError("no connection");
    return;
  }
  const char* text = KCOM::GetSqlText(KCOM::SQL_TEXT::PARSE_BY_TYPE, PLATFORM::ODBC_BACKEND::SQLITE);
  std::vector<SQLINTEGER> types(ROWSET), ids(ROWSET);
  // One block holds all names in slots of 128 bytes, so row 2 starts at byte 256. The stride in
  // the strlen loop and the length given to SQLBindCol must stay equal to this slot size.
  std::vector<char> names(ROWSET * 128);
  std::vector<SQLLEN> typeLengths(ROWSET), idLengths(ROWSET), nameLengths(ROWSET);
  for (auto _ : state) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLINTEGER type = LISTED_TYPE;
    // The driver reads the parameter through this address when the statement executes, so the
    // variable must still be alive then.
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &type, 0, nullptr);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    // The row count travels as an integer inside the pointer argument, whereas the next attribute
    // takes a real address, which each fetch fills with its number of rows.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(ROWSET), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS))) {
      state.SkipWithError("the statement failed");
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      break;
    }
    SQLBindCol(stmt, 1, SQL_C_SLONG, types.data(), 0, typeLengths.data());
    SQLBindCol(stmt, 2, SQL_C_SLONG, ids.data(), 0, idLengths.data());
    SQLBindCol(stmt, 3, SQL_C_CHAR, names.data(), 128, nameLengths.data());
    int32_t rows = 0;
    size_t characters = 0;
    // The loop ends on an error as well as at the end of the data; the row count check below tells
    // the two apart.
    while (SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
      for (SQLULEN row = 0; row < fetched; ++row) characters += std::strlen(&names[row * 128]);
      rows += static_cast<int32_t>(fetched);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    benchmark::DoNotOptimize(characters);
    if (rows != ENTITIES) {
      state.SkipWithError("wrong row count");
      break;
    }
  }
  // ODBC demands this order: disconnect, free the connection, then free its environment.
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ENTITIES, benchmark::Counter::kIsRate);
}

// The library passes one value per repetition, so five repetitions give the smallest of five. The
// dereference needs a vector that is not empty.
double ListingSmallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double ListingLargest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

BENCHMARK(BM_ParseEntity)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", ListingSmallest)
    ->ComputeStatistics("max", ListingLargest);
BENCHMARK(BM_RawOdbc)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", ListingSmallest)
    ->ComputeStatistics("max", ListingLargest);

}  // namespace

int main(int argc, char** argv) {
  OS::SetLogOutputActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

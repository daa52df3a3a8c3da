/*
 * Wraps one ODBC connection in a database object: Open takes the data source name out of a connect
 * string, and statements and transactions then run on that connection. Open and ExecuteSQL report
 * failures by throwing DB_EXCEPTION with a return code and a text, while the transaction calls
 * just answer false and drop the details.
 */
#include "MFC_Wrapper/Sources/Database/Database.h"

#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::WMFC {

DATABASE::DATABASE() : m_connection(std::make_unique<PLATFORM::ODBC_CONNECTION>()) {}
DATABASE::~DATABASE() { Close(); }

// "ODBC;DSN=stock" and "DSN=stock" both give "stock". The match is case-sensitive, and everything
// after "DSN=" is taken as the name, later semicolons included. On false, dataSource is left as it
// was.
bool DATABASE::ParseConnectString(const std::string& connect, std::string* dataSource) {
  std::string rest = connect;
  if (rest.rfind("ODBC;", 0) == 0) rest = rest.substr(5);
  if (rest.rfind("DSN=", 0) != 0) return false;
  *dataSource = rest.substr(4);
  return true;
}

bool DATABASE::Open(const std::string& connect) {
  // False means just that a connection is already open; a bad string or a failed connection
  // throws.
  if (IsOpen()) return false;
  std::string dataSource;
  if (!ParseConnectString(connect, &dataSource))
    throw DB_EXCEPTION(PLATFORM::ODBC_RC_ERROR, "Connect string \"" + connect + "\" is not of the form ODBC;DSN=name");
  PLATFORM::ODBC_FAILURE failure;
  if (!m_connection->OpenDataSource(dataSource, &failure)) throw DB_EXCEPTION(failure.returnCode, failure.text);
  return true;
}

void DATABASE::Close() { m_connection->Close(); }
bool DATABASE::IsOpen() const { return m_connection->IsOpen(); }
void DATABASE::SetQueryTimeout(int32_t seconds) { m_connection->SetQueryTimeout(seconds); }
int32_t DATABASE::GetQueryTimeout() const { return m_connection->GetQueryTimeout(); }
PLATFORM::ODBC_BACKEND DATABASE::GetBackend() const { return m_connection->GetBackend(); }
std::string DATABASE::GetDriverDataSourceName() const { return m_connection->GetDataSourceName(); }

void DATABASE::ExecuteSQL(const char* sql, const std::vector<PLATFORM::ODBC_PARAM>& params, bool timed) {
  KCORE::TIME* time = timed ? KCORE::TIME::Instance() : nullptr;
  const float before = time ? time->GetTime() : 0.0f;
  PLATFORM::ODBC_STATEMENT statement(*m_connection);
  PLATFORM::ODBC_FAILURE failure;
  // A null sql runs as an empty statement. A failure throws here, so no time is logged for it.
  if (!statement.Execute(sql ? sql : "", params, &failure)) throw DB_EXCEPTION(failure.returnCode, failure.text);
  if (time) {
    const float after = time->GetTime();
    LogMessage("SQL QUERY : %f Sec", static_cast<double>((after - before) / 1000.0f));
  }
}

bool DATABASE::BeginTrans() { return m_connection->BeginTransaction(nullptr); }
bool DATABASE::CommitTrans() { return m_connection->Commit(nullptr); }
bool DATABASE::Rollback() { return m_connection->Rollback(nullptr); }

}  // namespace VYN::WMFC

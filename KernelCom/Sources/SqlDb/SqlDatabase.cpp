/*
 * Holds the process's single database connection, the list of users read from it and the login
 * matched against that list. Opening runs in a fixed order: connect, load the users, set the
 * time-out, match the login, read the default path; the login check searches the users loaded
 * before it. Record sets then fetch their statement text for the open backend here and run it with
 * bound values. Closing drops the SYSTEM and TYPE singletons and the user records before the
 * connection itself goes.
 */
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"

#include <cctype>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/Path.h"
#include "KernelCom/Sources/SqlDb/System.h"
#include "KernelCom/Sources/SqlDb/Type.h"
#include "KernelCom/Sources/SqlDb/User.h"
#include "KernelCom/Sources/SqlDb/UserInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

namespace {
SQL_DATABASE* g_sqlDatabase = nullptr;
}  // namespace

void WarnRecordSetWithoutDatabase(const WMFC::DATABASE* database, bool versionWording) {
  // The two messages differ only in the spelling of one word; versionWording picks between them.
  if (database) return;
  if (versionWording)
    LogWarning("Creation d'un RecordSet avec Pointeur Database à NULL!!! La Connection est relancer à chaque création");
  else
    LogWarning("Creation d'un RecordSet avec Pointeur Database à NULL!!! La Connection est relancée à chaque création");
}

SQL_DATABASE* SQL_DATABASE::Instance() {
  if (!g_sqlDatabase) g_sqlDatabase = new SQL_DATABASE();
  return g_sqlDatabase;
}

void SQL_DATABASE::Release() {
  delete g_sqlDatabase;
  g_sqlDatabase = nullptr;
}

bool SQL_DATABASE::Exists() { return g_sqlDatabase != nullptr; }

SQL_DATABASE::~SQL_DATABASE() {
  if (SYSTEM::Exists()) SYSTEM::Release();
  if (TYPE::Exists()) TYPE::Release();
  DeleteUsers();
}

void SQL_DATABASE::DeleteUsers() {
  for (USER_INFO* user : m_users) delete user;
  m_users.clear();
  // Never keep a pointer to a deleted record.
  m_currentUser = nullptr;
}

// Turns "abc" into "ABC". The cast to unsigned char is needed because toupper is undefined for
// negative char values, which bytes above 127 can be.
std::string SQL_DATABASE::NormaliseLogin(const char* login) {
  std::string text(login ? login : "");
  if (text.size() > 64) text.resize(64);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool SQL_DATABASE::Connect(const VYN_STRING& dataSource) {
  // Refuses to replace an open connection; Reconnect closes first and is the call for that.
  if (IsOpen()) return false;
  return OpenAndCheck(dataSource);
}

bool SQL_DATABASE::Reconnect(const VYN_STRING& dataSource) {
  Close();
  return OpenAndCheck(dataSource);
}

bool SQL_DATABASE::OpenAndCheck(const VYN_STRING& dataSource) {
  try {
    if (!WMFC::DATABASE::Open(std::string("ODBC;DSN=") + dataSource.GetBuffer())) {
      m_errorText = "Connection to the data source failed";
      return false;
    }
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
  std::string failure;
  if (!LoadUsers(&failure)) {
    // The user table is unreadable: say so with the driver's text rather
    // than blaming the login.
    m_errorText = "The user table of data source \"" + std::string(dataSource.GetBuffer()) +
                  "\" cannot be read: " + failure;
    Close();
    return false;
  }
  SetQueryTimeout(QUERY_TIMEOUT);
  if (!CheckUser()) return false;
  return ReadDefaultPath();
}

// The singletons go while the connection is still open, and the user records with them, so
// GetCurrentUser answers null after Close.
void SQL_DATABASE::Close() {
  if (SYSTEM::Exists()) SYSTEM::Release();
  if (TYPE::Exists()) TYPE::Release();
  DeleteUsers();
  if (IsOpen()) WMFC::DATABASE::Close();
}

const std::string& SQL_DATABASE::GetDataSourceName() {
  m_dataSourceName = GetDriverDataSourceName();
  return m_dataSourceName;
}

bool SQL_DATABASE::LoadUsers(std::string* failure) {
  // Starts by deleting the old records, which also clears m_currentUser. After a successful reload
  // CheckUser must run again, otherwise GetCurrentUserId answers 0. A failure part-way deletes the
  // rows already read, so the list is whole or empty.
  DeleteUsers();
  USER users(this);
  if (!users.OpenAll(failure)) return false;
  try {
    while (!users.IsEOF()) {
      m_users.push_back(new USER_INFO(users.GetUserId(), users.GetTrigramme(), users.HasAccessRight(),
                                      users.HasAddUserRight(), users.HasDeleteRight(), users.HasPurgeRight(),
                                      users.HasUpdateRight()));
      users.MoveNext();
    }
  } catch (const WMFC::DB_EXCEPTION& e) {
    if (failure) *failure = WMFC::GetDbErrorText(e, WMFC::DB_ERROR_TABLE::CONNECTION);
    DeleteUsers();
    return false;
  }
  return true;
}

bool SQL_DATABASE::CheckUser() {
  const VYN_STRING& stored = DATABASE_SERVICE::GetUserLogin();
  if (stored.IsEmpty()) {
    m_errorText = "No user login is set (ini key UserDBLogin)";
    Close();
    return false;
  }
  // The login is upper-cased but the stored trigram is compared as it is, so "abc" matches a user
  // stored as "ABC" and no other spelling.
  const std::string login = NormaliseLogin(stored.GetBuffer());
  m_currentUser = nullptr;
  for (USER_INFO* user : m_users) {
    if (login == user->GetTrigramme().GetBuffer()) {
      m_currentUser = user;
      break;
    }
  }
  if (!m_currentUser)
    m_errorText = "User " + login + " is not valid, see admin!";
  else if (m_currentUser->HasAccessRight())
    return true;
  else
    m_errorText = "User " + login + " has no access to database!";
  // Reached for an unknown login or one without access. Close deletes the user records and clears
  // m_currentUser, but leaves the message set above.
  Close();
  return false;
}

int32_t SQL_DATABASE::GetCurrentUserId() const { return m_currentUser ? m_currentUser->GetUserId() : 0; }

VYN_STRING SQL_DATABASE::GetUserInfo(int32_t index, bool* access, bool* addUser, bool* deleteRight, bool* purge,
                                     bool* update) const {
  // An index outside the list leaves the rights outputs unwritten; a null output pointer is
  // skipped.
  if (index < 0 || index >= GetUserCount()) return VYN_STRING();
  const USER_INFO* user = m_users[static_cast<size_t>(index)];
  if (access) *access = user->HasAccessRight();
  if (addUser) *addUser = user->HasAddUserRight();
  if (deleteRight) *deleteRight = user->HasDeleteRight();
  if (purge) *purge = user->HasPurgeRight();
  if (update) *update = user->HasUpdateRight();
  return user->GetTrigramme();
}

bool SQL_DATABASE::ReadDefaultPath() {
  // Two queries fetch the id and the name of the default folder. Both are needed: an id of 0 or an
  // empty name fails with this one text, given instead of PATH's own.
  PATH path(this);
  m_defaultPathId = path.GetDefaultPathId();
  m_defaultPathName = path.GetDefaultPathName();
  if (m_defaultPathId == 0 || m_defaultPathName.IsEmpty()) {
    m_errorText = "Unknow Serveur Path";
    return false;
  }
  return true;
}

void SQL_DATABASE::SetErrorFromException(const WMFC::DB_EXCEPTION* exception) {
  if (exception) m_errorText = WMFC::GetDbErrorText(*exception, WMFC::DB_ERROR_TABLE::CONNECTION);
}

const char* SQL_DATABASE::GetStatement(SQL_TEXT statement) const {
  // Throwing here means a missing text is handled by the same catch blocks as a failed query, and
  // nothing is sent.
  const char* text = GetSqlText(statement, GetBackend());
  if (!text) throw WMFC::DB_EXCEPTION(PLATFORM::ODBC_RC_ERROR, "No statement for this database system");
  return text;
}

void SQL_DATABASE::OpenRecordSet(WMFC::RECORD_SET& set, SQL_TEXT statement,
                                 const std::vector<PLATFORM::ODBC_PARAM>& params, uint32_t options) {
  set.Open(WMFC::RECORD_SET::SNAPSHOT, GetStatement(statement), params, options, m_timing);
}

void SQL_DATABASE::Execute(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  ExecuteSQL(GetStatement(statement), params, m_timing);
}

bool SQL_DATABASE::TryOpen(WMFC::RECORD_SET& set, SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params,
                           uint32_t options) {
  // The failure's text goes to the record set, not to this connection's m_errorText, so callers
  // read it from the set.
  try {
    OpenRecordSet(set, statement, params, options);
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    set.SetErrorFromException(&e);
    return false;
  }
}

bool SQL_DATABASE::TryExecute(WMFC::RECORD_SET& set, SQL_TEXT statement,
                              const std::vector<PLATFORM::ODBC_PARAM>& params) {
  try {
    Execute(statement, params);
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    set.SetErrorFromException(&e);
    return false;
  }
}

void SQL_DATABASE::OpenComposed(WMFC::RECORD_SET& set, const std::string& sql,
                                const std::vector<PLATFORM::ODBC_PARAM>& params, uint32_t options) {
  set.Open(WMFC::RECORD_SET::SNAPSHOT, sql.c_str(), params, options, m_timing);
}

int32_t SQL_DATABASE::GetMaxBoundParameters() {
  // SQLite's default host-parameter limit. On PostgreSQL the client library
  // takes the server's description of a statement's parameters (4 bytes
  // each) only up to 30,000 bytes and loses the connection past it.
  return GetConnection().GetBackend() == PLATFORM::ODBC_BACKEND::POSTGRESQL ? 7000 : 32766;
}

}  // namespace VYN::KCOM

#pragma once
// The one connection of the program to the studio's authoring database.
//
// Connect opens the data source ("ODBC;DSN=" + name; a name that would add
// connection attributes, an unknown data source, a missing driver or a
// missing SQLite file fails with a text naming the data source), loads the
// users, sets the 45-second query time-out, checks the login kept by the
// database service (DATABASE_SERVICE::GetUserLogin, the ini key UserDBLogin)
// and reads the server's default path. Every failure leaves a text in
// GetErrorText (owned by the connection) and answers false.
//
// The record sets of the authoring database open their statements through
// OpenRecordSet and run changes through Execute: the text for the
// connection's backend (SQLite or PostgreSQL) with bound parameters, timed
// when the timing flag is set. Both throw WMFC::DB_EXCEPTION like the
// framework. Main thread only; one instance per process.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/Database.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"

namespace VYN::WMFC {
class DB_EXCEPTION;
class RECORD_SET;
}  // namespace VYN::WMFC

namespace VYN::KCOM {

class USER_INFO;

class SQL_DATABASE : public WMFC::DATABASE {
 public:
  static constexpr int32_t QUERY_TIMEOUT = 45;

  static SQL_DATABASE* Instance();
  static void Release();
  static bool Exists();

  bool Connect(const VYN_STRING& dataSource);
  bool Reconnect(const VYN_STRING& dataSource);
  void Close();
  // The driver's name for the open data source (at most 39 characters; ""
  // when it cannot tell). The same string object is refreshed by each call.
  const std::string& GetDataSourceName();

  // ---- users and rights ----
  // False, with the driver's text in *failure, when the user table cannot
  // be read.
  bool LoadUsers(std::string* failure = nullptr);
  bool CheckUser();
  USER_INFO* GetCurrentUser() const { return m_currentUser; }
  int32_t GetCurrentUserId() const;
  int32_t GetUserCount() const { return static_cast<int32_t>(m_users.size()); }
  // The trigram of user index (below GetUserCount) and its rights; "" for
  // an index outside the list.
  VYN_STRING GetUserInfo(int32_t index, bool* access, bool* addUser, bool* deleteRight, bool* purge,
                         bool* update) const;

  // ---- default path ----
  bool ReadDefaultPath();
  int32_t GetDefaultPathId() const { return m_defaultPathId; }
  VYN_STRING GetDefaultPathName() const { return m_defaultPathName; }

  // ---- errors and timing ----
  const char* GetErrorText() const { return m_errorText.c_str(); }
  void SetErrorText(std::string text) { m_errorText = std::move(text); }
  void SetErrorFromException(const WMFC::DB_EXCEPTION* exception);
  void SetTimingQueries(bool on) { m_timing = on; }
  bool IsTimingQueries() const { return m_timing; }

  // ---- statements ----
  // The statement's text for the open backend; throws when there is none.
  const char* GetStatement(SQL_TEXT statement) const;
  void OpenRecordSet(WMFC::RECORD_SET& set, SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params,
                     uint32_t options);
  void Execute(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  // OpenRecordSet and Execute for a record set that keeps the failure's
  // text: false after a database failure, nothing thrown.
  bool TryOpen(WMFC::RECORD_SET& set, SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params,
               uint32_t options);
  bool TryExecute(WMFC::RECORD_SET& set, SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  // A statement put together from the list's texts (a listing with one
  // condition per request); throws like OpenRecordSet.
  void OpenComposed(WMFC::RECORD_SET& set, const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params,
                    uint32_t options);
  // The most parameters one statement may bind on the open backend.
  int32_t GetMaxBoundParameters();

  // "User %s is not valid, see admin!" and the like: the upper-cased login
  // of a login text, cut to 64 characters so that a message stays bounded.
  static std::string NormaliseLogin(const char* login);

  ~SQL_DATABASE() override;

 private:
  SQL_DATABASE() = default;
  bool OpenAndCheck(const VYN_STRING& dataSource);
  void DeleteUsers();

  std::string m_errorText = "No Error";
  int32_t m_defaultPathId = -1;
  VYN_STRING m_defaultPathName;
  bool m_timing = false;
  USER_INFO* m_currentUser = nullptr;
  std::vector<USER_INFO*> m_users;
  std::string m_dataSourceName;
};

// Logs the warning of a record set made without a database (the record set
// is then unusable).
void WarnRecordSetWithoutDatabase(const WMFC::DATABASE* database, bool versionWording = false);

}  // namespace VYN::KCOM

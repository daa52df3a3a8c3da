#pragma once
// Makes an authoring database through the ODBC layer, on either backend:
// the schema from the repository's DDL file of the backend (every table
// dropped and made again), then the rows a test needs. All values are bound.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Sources/Odbc.h"

namespace VYN::TEST {

class AUTHORING_DB_WRITER {
 public:
  // Opens the data source. False with the reason.
  bool Open(const std::string& dataSource, std::string* failure);
  void Close() { m_connection.Close(); }
  PLATFORM::ODBC_BACKEND GetBackend() const { return m_connection.GetBackend(); }

  bool CreateSchema(std::string* failure);
  // The DDL file of a backend in the source tree ("" for an unknown one).
  static std::string GetSchemaPath(PLATFORM::ODBC_BACKEND backend);

  // Rights are stored as given (1 grants; any other value refuses).
  bool AddUser(const std::string& trigramme, int32_t access, int32_t addUser = 0, int32_t deleteRight = 0,
               int32_t purge = 0, int32_t update = 0);
  bool AddPath(int32_t pathId, const std::string& name, int32_t isDefault);
  bool AddType(int32_t typeId, const std::string& name, int32_t occurrence = 0);
  // The new file's id, 0 on failure.
  int32_t AddFile(const std::string& name);
  bool AddLink(int32_t mainFileId, int32_t linkedFileId);
  bool AddDatabaseVersion(const std::string& soft, const std::string& version);
  bool Execute(const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params = {},
               std::string* failure = nullptr);
  // The cells of a query, row after row.
  std::vector<std::string> Query(const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params = {});
  const std::string& GetLastFailure() const { return m_lastFailure; }

 private:
  PLATFORM::ODBC_CONNECTION m_connection;
  std::string m_lastFailure;
};

}  // namespace VYN::TEST

/*
 * Creates and fills an authoring database over ODBC, so that tests can start from known rows. Open
 * comes first, then CreateSchema, which runs the schema script of the connected backend; the Add
 * methods then insert single rows. Inserts and schema statements go through Execute, while Query
 * reads results back as text. Both leave the SQL and the driver's message in m_lastFailure when
 * they fail, and a later success does not clear it.
 */
#include "TestKit/Sources/AuthoringDbWriter.h"

#include <fstream>
#include <sstream>

#include "TestKit/Sources/SourceTree.h"

namespace VYN::TEST {

// Other backends get an empty path, which CreateSchema then reports as a missing schema file.
std::string AUTHORING_DB_WRITER::GetSchemaPath(PLATFORM::ODBC_BACKEND backend) {
  const std::string dir = SourceTreePath("KernelCom/Sources/SqlDb/Schema/");
  switch (backend) {
    case PLATFORM::ODBC_BACKEND::SQLITE: return dir + "AuthoringSqlite.sql";
    case PLATFORM::ODBC_BACKEND::POSTGRESQL: return dir + "AuthoringPostgresql.sql";
    default: return std::string();
  }
}

bool AUTHORING_DB_WRITER::Open(const std::string& dataSource, std::string* failure) {
  PLATFORM::ODBC_FAILURE f;
  // An open connection counts as success whatever dataSource says, so a second call does not
  // switch databases.
  if (m_connection.IsOpen() || m_connection.OpenDataSource(dataSource, &f)) return true;
  if (failure) *failure = f.text;
  return false;
}

bool AUTHORING_DB_WRITER::CreateSchema(std::string* failure) {
  std::ifstream in(GetSchemaPath(GetBackend()));
  if (!in) {
    if (failure) *failure = "no schema file for this backend";
    return false;
  }
  // Statements end with ';' at the end of a line; "--" lines are comments.
  // One transaction: the whole schema or nothing, and one write to disk.
  PLATFORM::ODBC_FAILURE f;
  if (!m_connection.BeginTransaction(&f)) {
    if (failure) *failure = f.text;
    return false;
  }
  std::string line, statement;
  while (std::getline(in, line)) {
    // Only lines with the dashes in the first column are skipped; an indented comment stays part
    // of the statement.
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    // The semicolon must be the very last character. With a space after it the text keeps
    // collecting into the next statement, and whatever is left without a closing semicolon at the
    // end of the file is not run.
    if (!line.empty() && line.back() == ';') {
      // Cuts the semicolon and the line break added after it, so the driver gets the bare
      // statement.
      statement.erase(statement.find_last_of(';'));
      if (!Execute(statement, {}, failure)) {
        // Execute has already filled in the failure text, so the outcome of the rollback is not
        // asked for and cannot overwrite it.
        m_connection.Rollback(nullptr);
        return false;
      }
      statement.clear();
    }
  }
  if (m_connection.Commit(&f)) return true;
  if (failure) *failure = f.text;
  return false;
}

bool AUTHORING_DB_WRITER::Execute(const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params,
                                  std::string* failure) {
  PLATFORM::ODBC_STATEMENT statement(m_connection);
  PLATFORM::ODBC_FAILURE f;
  if (statement.Execute(sql, params, &f)) return true;
  m_lastFailure = sql + ": " + f.text;
  if (failure) *failure = m_lastFailure;
  return false;
}

// Returns the cells row by row in one flat list: with 3 columns, the first cell of the second row
// is at index 3. An empty list can mean no rows or a failure.
std::vector<std::string> AUTHORING_DB_WRITER::Query(const std::string& sql,
                                                    const std::vector<PLATFORM::ODBC_PARAM>& params) {
  std::vector<std::string> cells;
  PLATFORM::ODBC_STATEMENT statement(m_connection);
  PLATFORM::ODBC_FAILURE f;
  PLATFORM::ODBC_SNAPSHOT rows;
  if (!statement.Execute(sql, params, &f) || !statement.FetchAll(&rows, &f)) {
    m_lastFailure = sql + ": " + f.text;
    return cells;
  }
  for (int32_t r = 0; r < rows.GetRowCount(); ++r)
    for (int32_t c = 0; c < rows.GetColumnCount(); ++c) cells.push_back(rows.GetText(r, c));
  return cells;
}

bool AUTHORING_DB_WRITER::AddUser(const std::string& trigramme, int32_t access, int32_t addUser, int32_t deleteRight,
                                  int32_t purge, int32_t update) {
  // Values are bound to the question marks rather than pasted into the text, so quotes in a name
  // need no escaping.
  return Execute("INSERT INTO UserTable(Trigramme, rAccess, rAddUser, rDelete, rPurge, rUpdate) VALUES(?,?,?,?,?,?)",
                 {trigramme, access, addUser, deleteRight, purge, update});
}

bool AUTHORING_DB_WRITER::AddPath(int32_t pathId, const std::string& name, int32_t isDefault) {
  return Execute("INSERT INTO PathTable(PathId, PathName, PathDefault) VALUES(?,?,?)", {pathId, name, isDefault});
}

bool AUTHORING_DB_WRITER::AddType(int32_t typeId, const std::string& name, int32_t occurrence) {
  return Execute("INSERT INTO TypeTable(TypeId, TypeName, TypeOccurence) VALUES(?,?,?)", {typeId, name, occurrence});
}

int32_t AUTHORING_DB_WRITER::AddFile(const std::string& name) {
  if (!Execute("INSERT INTO FileTable(FileName) VALUES(?)", {name})) return 0;
  // The same name may be in the table more than once; the highest id is taken as the row just
  // added. A return of 0 means the insert or the lookup failed.
  const std::vector<std::string> id = Query("SELECT MAX(FileId) FROM FileTable WHERE FileName=?", {name});
  return id.empty() ? 0 : std::stoi(id[0]);
}

bool AUTHORING_DB_WRITER::AddLink(int32_t mainFileId, int32_t linkedFileId) {
  return Execute("INSERT INTO LinkFileTable(MainFileId, LinkedFileId) VALUES(?,?)", {mainFileId, linkedFileId});
}

bool AUTHORING_DB_WRITER::AddDatabaseVersion(const std::string& soft, const std::string& version) {
  return Execute("INSERT INTO DatabaseVersionTable(Soft, VersionName) VALUES(?,?)", {soft, version});
}

}  // namespace VYN::TEST

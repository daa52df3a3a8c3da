#include "KernelCom/Sources/SqlDb/SqlStatements.h"

namespace VYN::KCOM {

namespace {

// In SQL_TEXT order.
const char* const k_sqliteTexts[] = {
    "SELECT UserId, Trigramme, rAccess, rAddUser, rDelete, rPurge, rUpdate FROM UserTable ORDER BY Trigramme DESC",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathDefault=1",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId=?",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathName=?",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId >= ? ORDER BY PathId LIMIT 1",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId >= ? ORDER BY PathId LIMIT 2",
    "SELECT FileId,FileName FROM FileTable WHERE FileName=?",
    "SELECT FileId,FileName FROM FileTable WHERE FileId=?",
    "INSERT INTO FileTable(FileName) VALUES(?)",
    "INSERT INTO LinkFileTable(MainFileId,LinkedFileId) VALUES(?,?)",
    "SELECT lf.MainFileId,lf.LinkedFileId,f2.FileName FROM LinkFileTable AS lf LEFT JOIN FileTable AS f1 ON "
    "f1.FileId=lf.LinkedFileId LEFT JOIN FileTable AS f2 ON f2.FileId=lf.MainFileId WHERE f1.FileName=?",
    "SELECT Soft,VersionName FROM DatabaseVersionTable WHERE Soft=?",
    "SELECT datetime('now', 'localtime')",
    "SELECT TypeId,TypeName,TypeOccurence FROM TypeTable ORDER BY TypeName",
    "INSERT INTO TypeTable(TypeId,TypeName,TypeOccurence) VALUES(?,?,?)",
    "UPDATE TypeTable SET TypeOccurence = TypeOccurence + 1 WHERE TypeId=?",
};

// The same statements in PostgreSQL's dialect (text columns ordered byte-wise,
// as SQLite orders them).
const char* const k_postgresqlTexts[] = {
    "SELECT UserId, Trigramme, rAccess, rAddUser, rDelete, rPurge, rUpdate FROM UserTable ORDER BY Trigramme COLLATE \"C\" DESC",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathDefault=1",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId=?",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathName=?",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId >= ? ORDER BY PathId LIMIT 1",
    "SELECT PathId,PathName,PathDefault FROM PathTable WHERE PathId >= ? ORDER BY PathId LIMIT 2",
    "SELECT FileId,FileName FROM FileTable WHERE FileName=?",
    "SELECT FileId,FileName FROM FileTable WHERE FileId=?",
    "INSERT INTO FileTable(FileName) VALUES(?)",
    "INSERT INTO LinkFileTable(MainFileId,LinkedFileId) VALUES(?,?)",
    "SELECT lf.MainFileId,lf.LinkedFileId,f2.FileName FROM LinkFileTable AS lf LEFT JOIN FileTable AS f1 ON "
    "f1.FileId=lf.LinkedFileId LEFT JOIN FileTable AS f2 ON f2.FileId=lf.MainFileId WHERE f1.FileName=?",
    "SELECT Soft,VersionName FROM DatabaseVersionTable WHERE Soft=?",
    "SELECT to_char(LOCALTIMESTAMP, 'YYYY-MM-DD HH24:MI:SS')",
    "SELECT TypeId,TypeName,TypeOccurence FROM TypeTable ORDER BY TypeName COLLATE \"C\"",
    "INSERT INTO TypeTable(TypeId,TypeName,TypeOccurence) VALUES(?,?,?)",
    "UPDATE TypeTable SET TypeOccurence = TypeOccurence + 1 WHERE TypeId=?",
};

static_assert(sizeof(k_sqliteTexts) / sizeof(k_sqliteTexts[0]) == static_cast<size_t>(SQL_TEXT::COUNT),
              "one SQLite text per statement");
static_assert(sizeof(k_postgresqlTexts) / sizeof(k_postgresqlTexts[0]) == static_cast<size_t>(SQL_TEXT::COUNT),
              "one PostgreSQL text per statement");

}  // namespace

const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend) {
  const auto index = static_cast<size_t>(statement);
  if (index >= static_cast<size_t>(SQL_TEXT::COUNT)) return nullptr;
  switch (backend) {
    case PLATFORM::ODBC_BACKEND::SQLITE:
      return k_sqliteTexts[index];
    case PLATFORM::ODBC_BACKEND::POSTGRESQL:
      return k_postgresqlTexts[index];
    default:
      return nullptr;
  }
}

}  // namespace VYN::KCOM

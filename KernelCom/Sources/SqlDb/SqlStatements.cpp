#include "KernelCom/Sources/SqlDb/SqlStatements.h"

#include <cstring>
#include <string>
#include <vector>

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

// The texts from ENTITY_INSERT on, the same for both backends but for the
// marks GetSqlText replaces.
const char* const k_sharedTexts[] = {
    "INSERT INTO EntityIdTable(TypeId,EntityId,CreatorId,CreateDate,LastDataId,LastTagedDataId,LastNamedI"
    "d,Checked,CheckUserId) VALUES(?,?,?,{NOW},0,0,?,0,0)",
    "SELECT AutoIncrementId,TypeId,EntityId,CreatorId,CreateDate,LastDataId,LastTagedDataId,LastNamedId,C"
    "hecked,CheckUserId FROM EntityIdTable WHERE TypeId=? AND EntityId=?",
    "SELECT AutoIncrementId,TypeId,EntityId,CreatorId,CreateDate,LastDataId,LastTagedDataId,LastNamedId,C"
    "hecked,CheckUserId FROM EntityIdTable WHERE TypeId=? AND LastNamedId=?",
    "UPDATE EntityIdTable SET LastDataId=LastDataId+1 WHERE TypeId=? AND EntityId=?",
    "SELECT AutoIncrementId,DataId,TypeId,EntityId,NamedId,StateId,PathId,PCPathId,PS2PathId,XBOXPathId,S"
    "ourceFileId,TagId,ModificatorId,ModificationDate,VersionNumber,PCVersionNumber,PS2VersionNumber,XBOX"
    "VersionNumber,CommentId,LastAccessDate FROM DataHistoryTable WHERE TypeId=? AND EntityId=? AND Versi"
    "onNumber=? AND IsDeleted=0",
    "INSERT INTO DataHistoryTable(DataId,TypeId,EntityId,NamedId,StateId,PathId,PCPathId,PS2PathId,XBOXPa"
    "thId,SourceFileId,TagId,ModificatorId,ModificationDate,VersionNumber,PCVersionNumber,PS2VersionNumbe"
    "r,XBOXVersionNumber,CommentId) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,{NOW},?,?,?,?,?)",
    "SELECT d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,d.NamedId,d.TagId,u."
    "Trigramme,d.ModificationDate FROM DataHistoryTable d LEFT OUTER JOIN UserTable u ON u.UserId=d.Modif"
    "icatorId WHERE d.TypeId=? AND d.EntityId=? AND d.IsDeleted=0 ORDER BY d.VersionNumber ASC",
    "SELECT d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,d.NamedId,d.TagId,u."
    "Trigramme,d.ModificationDate FROM DataHistoryTable d LEFT OUTER JOIN UserTable u ON u.UserId=d.Modif"
    "icatorId WHERE d.TypeId=? AND d.EntityId=? AND d.IsDeleted=0 ORDER BY d.VersionNumber DESC",
    "SELECT d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,d.NamedId,d.TagId,u."
    "Trigramme,d.ModificationDate FROM DataHistoryTable d LEFT OUTER JOIN UserTable u ON u.UserId=d.Modif"
    "icatorId WHERE d.TypeId=? AND d.EntityId=? AND d.IsDeleted=0 ORDER BY d.VersionNumber DESC LIMIT 1",
    "SELECT e.TypeId, e.EntityId, e.Checked, e.CheckUserId, u.Trigramme, u.UserId FROM EntityIdTable e LE"
    "FT OUTER JOIN UserTable u ON u.UserId = ? WHERE e.TypeId=? AND e.EntityId=?",
    "UPDATE EntityIdTable SET Checked=0,CheckUserId=0 WHERE TypeId=? AND EntityId=?",
    "UPDATE EntityIdTable SET Checked=1,CheckUserId=? WHERE TypeId=? AND EntityId=?",
    "UPDATE EntityIdTable SET Checked=2 WHERE TypeId=? AND EntityId=?",
    "UPDATE EntityIdTable SET Checked=0 WHERE TypeId=? AND EntityId=?",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.EntityId=? AND d.TagId=0 AND d.VersionNumber>0 A"
    "ND d.IsDeleted=0 ORDER BY d.VersionNumber DESC LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.NamedId=? AND d.TagId=0 AND d.VersionNumber>0 AN"
    "D d.IsDeleted=0 ORDER BY d.VersionNumber DESC LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.EntityId=? AND d.IsDeleted=0 ORDER BY d.VersionN"
    "umber DESC LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.NamedId=? AND d.IsDeleted=0 ORDER BY d.VersionNu"
    "mber DESC LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.EntityId=? AND d.PCVersionNumber=? AND d.IsDelet"
    "ed=0 LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.EntityId=? AND d.PS2VersionNumber=? AND d.IsDele"
    "ted=0 LIMIT 1",
    "SELECT d.TypeId,d.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,d.NamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName,e.Checked FROM "
    "DataHistoryTable d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER JOIN PathTable p ON p"
    ".PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pP"
    "S2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTE"
    "R JOIN FileTable f ON f.FileId=d.SourceFileId LEFT OUTER JOIN EntityIdTable e ON e.TypeId = d.TypeId"
    " AND e.EntityId = d.EntityId WHERE d.TypeId=? AND d.EntityId=? AND d.XBOXVersionNumber=? AND d.IsDel"
    "eted=0 LIMIT 1",
    "UPDATE DataHistoryTable SET LastAccessDate={NOW} WHERE TypeId=? AND EntityId=? AND VersionNumber=?",
};

constexpr size_t k_firstSharedText = static_cast<size_t>(SQL_TEXT::ENTITY_INSERT);

static_assert(sizeof(k_sharedTexts) / sizeof(k_sharedTexts[0]) ==
                  static_cast<size_t>(SQL_TEXT::COUNT) - k_firstSharedText,
              "one shared text per later statement");

// A shared text with its marks replaced for one backend.
std::string ExpandSharedText(const char* text, PLATFORM::ODBC_BACKEND backend) {
  const bool sqlite = backend == PLATFORM::ODBC_BACKEND::SQLITE;
  struct MARK {
    const char* mark;
    const char* sqlite;
    const char* postgresql;
  };
  static const MARK k_marks[] = {
      {"{NOW}", "datetime('now', 'localtime')", "LOCALTIMESTAMP(0)"},
      {"{C}", "", " COLLATE \"C\""},
  };
  std::string out = text;
  for (const MARK& mark : k_marks) {
    const std::string with = sqlite ? mark.sqlite : mark.postgresql;
    for (size_t at = out.find(mark.mark); at != std::string::npos; at = out.find(mark.mark, at + with.size()))
      out.replace(at, std::strlen(mark.mark), with);
  }
  return out;
}

// Both backends' expansions, made once.
const std::vector<std::string>& ExpandedTexts(PLATFORM::ODBC_BACKEND backend) {
  static const std::vector<std::string> k_expanded[2] = {
      [] {
        std::vector<std::string> texts;
        for (const char* text : k_sharedTexts) texts.push_back(ExpandSharedText(text, PLATFORM::ODBC_BACKEND::SQLITE));
        return texts;
      }(),
      [] {
        std::vector<std::string> texts;
        for (const char* text : k_sharedTexts)
          texts.push_back(ExpandSharedText(text, PLATFORM::ODBC_BACKEND::POSTGRESQL));
        return texts;
      }(),
  };
  return k_expanded[backend == PLATFORM::ODBC_BACKEND::SQLITE ? 0 : 1];
}

static_assert(sizeof(k_sqliteTexts) / sizeof(k_sqliteTexts[0]) == k_firstSharedText,
              "one SQLite text per statement");
static_assert(sizeof(k_postgresqlTexts) / sizeof(k_postgresqlTexts[0]) == k_firstSharedText,
              "one PostgreSQL text per statement");

}  // namespace

const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend) {
  const auto index = static_cast<size_t>(statement);
  if (index >= static_cast<size_t>(SQL_TEXT::COUNT)) return nullptr;
  if (index >= k_firstSharedText) {
    if (backend != PLATFORM::ODBC_BACKEND::SQLITE && backend != PLATFORM::ODBC_BACKEND::POSTGRESQL) return nullptr;
    return ExpandedTexts(backend)[index - k_firstSharedText].c_str();
  }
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

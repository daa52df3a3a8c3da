/*
 * Turns a statement identifier and a database backend into the SQL text to run. Statements before
 * ENTITY_INSERT have one literal per backend in two parallel tables; those from ENTITY_INSERT on
 * have a single shared literal, in which marks in braces stand for the places where the dialects
 * differ. GetSqlText checks the identifier, chooses between the two schemes and returns a pointer
 * to text that this code owns. Shared texts are expanded for both backends on the first request
 * for one of them, then kept and only read. Position is the sole link between an identifier and
 * its text, so the order of the tables must follow SQL_TEXT exactly.
 */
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
    ("SELECT lf.MainFileId,lf.LinkedFileId,f2.FileName FROM LinkFileTable AS lf LEFT JOIN FileTable AS f1 ON "
     "f1.FileId=lf.LinkedFileId LEFT JOIN FileTable AS f2 ON f2.FileId=lf.MainFileId WHERE f1.FileName=?"),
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
    ("SELECT lf.MainFileId,lf.LinkedFileId,f2.FileName FROM LinkFileTable AS lf LEFT JOIN FileTable AS f1 ON "
     "f1.FileId=lf.LinkedFileId LEFT JOIN FileTable AS f2 ON f2.FileId=lf.MainFileId WHERE f1.FileName=?"),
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
    "SELECT d.TypeId,d.EntityId,0,d.PCVersionNumber,0,0,t.TypeName,d.NamedId,p.PathName,pPC.PathName,'','"
    "',f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER "
    "JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OU"
    "TER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE ",
    "SELECT d.TypeId,d.EntityId,0,0,d.PS2VersionNumber,0,t.TypeName,d.NamedId,p.PathName,'',pPS2.PathName"
    ",'',f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTE"
    "R JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pPS2 ON pPS2.PathId=d.PS2PathId LE"
    "FT OUTER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE ",
    "SELECT d.TypeId,d.EntityId,0,0,0,d.XBOXVersionNumber,t.TypeName,d.NamedId,p.PathName,'','',pXBOX.Pat"
    "hName,f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OU"
    "TER JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPath"
    "Id LEFT OUTER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE ",
    "( d.TypeId=? AND d.EntityId=? AND d.PCVersionNumber=? AND d.IsDeleted=0 )",
    "( d.TypeId=? AND d.EntityId=? AND d.PS2VersionNumber=? AND d.IsDeleted=0 )",
    "( d.TypeId=? AND d.EntityId=? AND d.XBOXVersionNumber=? AND d.IsDeleted=0 )",
    " GROUP BY d.TypeId,d.EntityId,d.PCVersionNumber,t.TypeName,d.NamedId,p.PathName,pPC.PathName,f.FileN"
    "ame",
    " GROUP BY d.TypeId,d.EntityId,d.PS2VersionNumber,t.TypeName,d.NamedId,p.PathName,pPS2.PathName,f.Fil"
    "eName",
    " GROUP BY d.TypeId,d.EntityId,d.XBOXVersionNumber,t.TypeName,d.NamedId,p.PathName,pXBOX.PathName,f.F"
    "ileName",
    "SELECT e.TypeId,e.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,e.LastNamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName FROM Entity"
    "IdTable e LEFT OUTER JOIN DataHistoryTable d ON d.TypeId = e.TypeId AND d.EntityId = e.EntityId LEFT"
    " OUTER JOIN TypeTable t ON t.TypeId=e.TypeId LEFT OUTER JOIN PathTable p ON p.PathId=d.PathId LEFT O"
    "UTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable pPS2 ON pPS2.PathId=d.PS2"
    "PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT OUTER JOIN FileTable f ON f"
    ".FileId=d.SourceFileId WHERE ",
    "SELECT e.TypeId,e.EntityId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOXVersionNumber,"
    "t.TypeName,e.LastNamedId,p.PathName,pPC.PathName,pPS2.PathName,pXBOX.PathName,f.FileName FROM Entity"
    "IdTable e LEFT OUTER JOIN DataHistoryTable d ON d.TypeId = e.TypeId AND d.EntityId = e.EntityId AND "
    "d.DataId=e.LastDataId LEFT OUTER JOIN TypeTable t ON t.TypeId=e.TypeId LEFT OUTER JOIN PathTable p O"
    "N p.PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OUTER JOIN PathTable"
    " pPS2 ON pPS2.PathId=d.PS2PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPathId LEFT O"
    "UTER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE ",
    "( e.TypeId=? AND e.EntityId=? AND e.IsDeleted=0 )",
    "( e.TypeId=? AND e.LastNamedId=? AND e.IsDeleted=0 )",
    " ORDER BY e.TypeId,e.EntityId,d.VersionNumber DESC",
    "SELECT d.TypeId,d.EntityId,0,d.PCVersionNumber,0,0,t.TypeName,d.NamedId,p.PathName,pPC.PathName,'','"
    "',f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTER "
    "JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pPC ON pPC.PathId=d.PCPathId LEFT OU"
    "TER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE d.PCPathId=? GROUP BY d.TypeId,d.EntityId,d.PC"
    "VersionNumber,t.TypeName,d.NamedId,p.PathName,pPC.PathName,f.FileName ORDER BY d.TypeId,d.EntityId,d"
    ".PCVersionNumber",
    "SELECT d.TypeId,d.EntityId,0,0,d.PS2VersionNumber,0,t.TypeName,d.NamedId,p.PathName,'',pPS2.PathName"
    ",'',f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OUTE"
    "R JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pPS2 ON pPS2.PathId=d.PS2PathId LE"
    "FT OUTER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE d.PS2PathId=? GROUP BY d.TypeId,d.EntityI"
    "d,d.PS2VersionNumber,t.TypeName,d.NamedId,p.PathName,pPS2.PathName,f.FileName ORDER BY d.TypeId,d.En"
    "tityId,d.PS2VersionNumber",
    "SELECT d.TypeId,d.EntityId,0,0,0,d.XBOXVersionNumber,t.TypeName,d.NamedId,p.PathName,'','',pXBOX.Pat"
    "hName,f.FileName FROM DataHistoryTable AS d LEFT OUTER JOIN TypeTable t ON t.TypeId=d.TypeId LEFT OU"
    "TER JOIN PathTable p ON p.PathId=d.PathId LEFT OUTER JOIN PathTable pXBOX ON pXBOX.PathId=d.XBOXPath"
    "Id LEFT OUTER JOIN FileTable f ON f.FileId=d.SourceFileId WHERE d.XBOXPathId=? GROUP BY d.TypeId,d.E"
    "ntityId,d.XBOXVersionNumber,t.TypeName,d.NamedId,p.PathName,pXBOX.PathName,f.FileName ORDER BY d.Typ"
    "eId,d.EntityId,d.XBOXVersionNumber",
    "SELECT TypeId,EntityId,LastNamedId FROM EntityIdTable WHERE TypeId=? AND LastDataId>0 AND IsDeleted="
    "0 ORDER BY LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.IsDelete"
    "d=0 AND d.VersionNumber > 0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.IsDelete"
    "d=0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.IsDelete"
    "d=0 AND e.LastNamedId {LIKE} ?{ESC} AND d.VersionNumber > 0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.LastName"
    "dId {LIKE} ?{ESC} AND e.IsDeleted=0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.EntityId"
    "=? AND e.IsDeleted=0 AND d.VersionNumber > 0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber,d.ModificationDate FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.Typ"
    "eId = e.TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.EntityId"
    "=? AND e.IsDeleted=0 ORDER BY e.LastNamedId{C}",
    "SELECT e.TypeId,e.EntityId,e.LastNamedId,d.VersionNumber,d.PCVersionNumber,d.PS2VersionNumber,d.XBOX"
    "VersionNumber FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable d ON d.TypeId = e.TypeId AND "
    "d.EntityId = e.EntityId AND d.DataId=e.LastDataId LEFT OUTER JOIN FileTable f ON f.FileId = d.Source"
    "FileId WHERE f.FileName=? ORDER BY e.LastNamedId{C}",
    "SELECT TypeId, EntityId, LastNamedId, 0, 0 ,0 ,0 FROM EntityIdTable WHERE TypeId=? AND LastNamedId=?"
    " AND IsDeleted=0",
    "SELECT TypeId, EntityId, LastNamedId, 0, 0 ,0 ,0 FROM EntityIdTable WHERE TypeId=? AND LastNamedId=?"
    " AND IsDeleted=1",
    "SELECT f.FileId, f.FileName FROM FileTable f LEFT JOIN DataHistoryTable d ON d.SourceFileId = f.File"
    "Id WHERE f.FileName {LIKE} '%_mb'{ESC} AND d.IsDeleted=1 OR f.FileName {LIKE} '%_ma'{ESC} AND d.IsDe"
    "leted=1 OR f.FileName {LIKE} '%.mb'{ESC} AND d.IsDeleted=1 OR f.FileName {LIKE} '%.ma'{ESC} AND d.Is"
    "Deleted=1 GROUP BY f.FileId, f.FileName ORDER BY f.FileName{C}",
    "SELECT f.FileId, f.FileName FROM FileTable f LEFT JOIN DataHistoryTable d ON d.SourceFileId = f.File"
    "Id WHERE f.FileName {LIKE} '%_mb'{ESC} AND d.IsDeleted=0 OR f.FileName {LIKE} '%_ma'{ESC} AND d.IsDe"
    "leted=0 OR f.FileName {LIKE} '%.mb'{ESC} AND d.IsDeleted=0 OR f.FileName {LIKE} '%.ma'{ESC} AND d.Is"
    "Deleted=0 GROUP BY f.FileId, f.FileName ORDER BY f.FileName{C}",
    "SELECT Count(*) AS Nbr FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable AS d ON d.TypeId = e"
    ".TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.IsDeleted = 0 A"
    "ND d.VersionNumber > 0",
    "SELECT Count(*) AS Nbr FROM EntityIdTable WHERE TypeId=? AND IsDeleted = 0",
    "SELECT Count(*) AS Nbr FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable AS d ON d.TypeId = e"
    ".TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId WHERE e.TypeId=? AND e.IsDeleted = 0 A"
    "ND d.VersionNumber > 0 AND e.LastNamedId {LIKE} ?{ESC}",
    "SELECT Count(*) AS Nbr FROM EntityIdTable WHERE TypeId=? AND LastNamedId {LIKE} ?{ESC} AND IsDeleted"
    " = 0",
    "SELECT Count(*) AS Nbr FROM EntityIdTable AS e LEFT OUTER JOIN DataHistoryTable AS d ON d.TypeId = e"
    ".TypeId AND d.EntityId = e.EntityId AND d.DataId=e.LastDataId LEFT OUTER JOIN FileTable AS f ON f.Fi"
    "leId = d.SourceFileId WHERE f.FileName=?",
    "SELECT t.TagId, t.TagName, t.TagDate, u.Trigramme FROM TagTable AS t LEFT JOIN UserTable AS u ON u.U"
    "serId = t.UserId ORDER BY t.TagDate DESC, t.TagId DESC",
    "SELECT t.TagId, t.TagName, t.TagDate, u.Trigramme FROM TagTable AS t LEFT JOIN UserTable AS u ON u.U"
    "serId = t.UserId WHERE t.TagName=?",
    "INSERT INTO TagTable(TagName, UserId, TagDate) VALUES(?,?,{NOW})",
    "SELECT th.TagId, th.TypeId, th.EntityId, th.Version, th.VersionNumber, th.FileIndex, th.Position FRO"
    "M TagHistoryTable AS th LEFT JOIN TagTable AS t ON t.TagId = th.TagId WHERE t.TagName=? ORDER BY th."
    "FileIndex, th.Position, th.TypeId, th.EntityId, th.Version, th.VersionNumber DESC",
    "SELECT TagId, TypeId, EntityId, Version, VersionNumber, FileIndex, Position FROM TagHistoryTable WHE"
    "RE TagId = ? AND TypeId = ? AND EntityId = ?",
    "{UPSERT} INTO TagHistoryTable(TagId, TypeId, EntityId, Version, VersionNumber, FileIndex, Position) "
    "VALUES(?, ?, ?, ?, ?, ?, ?){ON_TAG_MEMBER}",
    "DELETE FROM TagHistoryTable WHERE TypeId = ? AND EntityId = ? AND Version = ?",
    "SELECT TagId, TypeId, EntityId, Version, VersionNumber, FileIndex, Position FROM TagHistoryTable WHE"
    "RE TypeId = ? AND EntityId = ? AND Version = ? AND VersionNumber = ?",
    "INSERT INTO UserTable(Trigramme, rAccess, rAddUser, rDelete, rPurge, rUpdate) VALUES (?, ?, ?, ?, ?,"
    " ?)",
    "INSERT INTO KZDSUserTable(UserTrigramme) VALUES (?)",
    "INSERT INTO KZDSRightTable(UserId,FolderId,rRead,rWrite,rDelete,rPurge,rMove,rShare,rAdmin) SELECT U"
    "serId, 0, 1, 1, 1, 0, 0, 0, 0 FROM KZDSUserTable WHERE UserTrigramme=?",
    "UPDATE UserTable SET rAccess=?, rAddUser=?, rDelete=?, rPurge=?, rUpdate=? WHERE Trigramme=?",
    "UPDATE EntityIdTable SET IsDeleted=?, DeletorId=?, DeleteDate={NOW} WHERE TypeId=? AND LastNamedId=?",
    "UPDATE DataHistoryTable SET IsDeleted=?, DeletorId=?, DeleteDate={NOW} WHERE TypeId=? AND NamedId=?",
    "UPDATE EntityIdTable SET IsDeleted=?, DeletorId=?, DeleteDate={NOW} WHERE EXISTS (SELECT 1 FROM Data"
    "HistoryTable d JOIN FileTable f ON f.FileId = d.SourceFileId WHERE d.TypeId = EntityIdTable.TypeId A"
    "ND d.EntityId = EntityIdTable.EntityId AND f.FileName = ?)",
    "UPDATE DataHistoryTable SET IsDeleted=?, DeletorId=?, DeleteDate={NOW} WHERE EXISTS (SELECT 1 FROM F"
    "ileTable f WHERE f.FileId = DataHistoryTable.SourceFileId AND f.FileName = ?)",
    "UPDATE DataHistoryTable SET SourceFileId = ? WHERE TypeId = ? AND EntityId = ?",
};

// The index at which lookup passes from the dialect tables to the shared table. The dialect tables
// hold 16 texts each and the asserts below tie that count to this value, so it is 16: identifier
// 15 is the last with two literals, and identifier 16 is entry 0 of k_sharedTexts. A statement
// added to SQL_TEXT before ENTITY_INSERT raises this value by one and needs a new text in both
// dialect tables, while k_sharedTexts stays as it is.
constexpr size_t k_firstSharedText = static_cast<size_t>(SQL_TEXT::ENTITY_INSERT);

// Only the number of texts is checked, not their order: two swapped entries still compile and each
// identifier then gets the other's SQL. The check does catch a missing comma, since adjacent
// literals would join into one entry and leave the table one short. Removing or adding a text in
// the middle shifts all later ones, so SQL_TEXT has to change at the same position.
static_assert(sizeof(k_sharedTexts) / sizeof(k_sharedTexts[0]) ==
                  static_cast<size_t>(SQL_TEXT::COUNT) - k_firstSharedText,
              "one shared text per later statement");

// A shared text with its marks replaced for one backend.
std::string ExpandSharedText(const char* text, PLATFORM::ODBC_BACKEND backend) {
  // This is a two-way choice: a value other than SQLITE selects the PostgreSQL column. GetSqlText
  // turns other backends away before it gets here, and a third backend would need its own column
  // in MARK as well as a change to this test.
  const bool sqlite = backend == PLATFORM::ODBC_BACKEND::SQLITE;
  // One row of the replacement table: a mark and what it becomes in each dialect. Rows are filled
  // by position, so the order of the fields must match the initialisers below.
  struct MARK {
    // Includes the braces, which keep the mark {LIKE} distinct from an ordinary LIKE in the SQL. A
    // misspelt mark in a shared text matches no row and stays in the statement as it is, and
    // neither the compiler nor the asserts notice it.
    const char* mark;
    const char* sqlite;
    // Texts put {C}, {ESC} and {ON_TAG_MEMBER} directly after the preceding word or parenthesis,
    // so these replacements bring their own leading space. For example, "ORDER BY LastNamedId{C}"
    // becomes "ORDER BY LastNamedId COLLATE "C""; without that space the column name and the
    // keyword would run together.
    const char* postgresql;
  };
  // {NOW} is local time to the second, computed by the database and not bound by the caller. In
  // PostgreSQL it is the start of the transaction, so rows written in one transaction share it.
  // {LIKE} becomes ILIKE because SQLite's LIKE ignores ASCII case by default, while PostgreSQL's
  // does not. {ESC} follows each pattern because PostgreSQL treats a backslash in it as an escape
  // by default and SQLite does not. The ON CONFLICT clause needs a unique index or constraint on
  // exactly its five columns, or PostgreSQL rejects the statement; only FileIndex and Position are
  // then overwritten.
  static const MARK k_marks[] = {
      {"{NOW}", "datetime('now', 'localtime')", "LOCALTIMESTAMP(0)"},
      {"{C}", "", " COLLATE \"C\""},
      {"{LIKE}", "LIKE", "ILIKE"},
      {"{ESC}", "", " ESCAPE ''"},
      {"{UPSERT}", "INSERT OR REPLACE", "INSERT"},
      {"{ON_TAG_MEMBER}", "",
       " ON CONFLICT (TagId, TypeId, EntityId, Version, VersionNumber) DO UPDATE SET FileIndex = EXCLUDED.FileIndex, "
       "Position = EXCLUDED.Position"},
  };
  // The replacements are made in a copy, as the table entries are string literals and must not be
  // written to.
  std::string out = text;
  // Every row is tried on every text, and a text without marks comes out unchanged. The order of
  // the rows does not matter as long as no replacement contains another row's mark, which holds
  // for the rows above; a replacement that did would be expanded only if that other row came
  // later.
  for (const MARK& mark : k_marks) {
    // Held as a std::string because the loop below needs its length to know where to go on
    // searching.
    const std::string with = sqlite ? mark.sqlite : mark.postgresql;
    // Replaces each occurrence, not just the first: the statements that look for the '%_mb' and
    // '%_ma' endings hold {LIKE} four times. The search resumes just past the inserted text. With
    // {LIKE} at position 40, the six characters become the five of ILIKE and the next search
    // starts at 45, the first character after it. Starting there also means inserted text is never
    // scanned again for the same mark, so the loop ends even if a replacement contained its own
    // mark.
    for (size_t at = out.find(mark.mark); at != std::string::npos; at = out.find(mark.mark, at + with.size()))
      out.replace(at, std::strlen(mark.mark), with);
  }
  return out;
}

// Both backends' expansions, made once.
const std::vector<std::string>& ExpandedTexts(PLATFORM::ODBC_BACKEND backend) {
  // A function-local static, so the first call builds both lists, whichever backend it asks for,
  // and later calls only index into them. C++ guarantees that concurrent first calls build it
  // once. The strings are const and the vectors never grow afterwards, which keeps the c_str()
  // pointers handed out by GetSqlText valid until static objects are destroyed at exit. Changing
  // or rebuilding these strings at run time would leave callers with dangling pointers.
  static const std::vector<std::string> k_expanded[2] = {
      [] {
        // The first element is the SQLite list; the index expression in the return statement below
        // relies on this order. Each lambda is called on the spot, so the array stores the
        // finished vector and not the function.
        std::vector<std::string> texts;
        // Appending in table order keeps entry n of the list equal to entry n of k_sharedTexts,
        // which is what lets GetSqlText use one offset for both.
        for (const char* text : k_sharedTexts) texts.push_back(ExpandSharedText(text, PLATFORM::ODBC_BACKEND::SQLITE));
        return texts;
      }(),
      [] {
        std::vector<std::string> texts;
        // Walks the same table as the SQLite list, so both lists have the same length and an
        // offset means the same statement in either. A text added to k_sharedTexts appears in both
        // without a change here.
        for (const char* text : k_sharedTexts)
          texts.push_back(ExpandSharedText(text, PLATFORM::ODBC_BACKEND::POSTGRESQL));
        return texts;
      }(),
  };
  // A value other than SQLITE falls to the PostgreSQL list, so the caller must have checked the
  // backend first. The result is a reference to the static list; returning a copy would make the
  // pointer that GetSqlText takes from it dangle at once.
  return k_expanded[backend == PLATFORM::ODBC_BACKEND::SQLITE ? 0 : 1];
}

// Ties the dialect table to the position of ENTITY_INSERT, so an index below k_firstSharedText is
// always inside the table. As with the shared table, this proves the count and not the order. The
// parentheses around the one text split over two lines mark it as a single entry.
static_assert(sizeof(k_sqliteTexts) / sizeof(k_sqliteTexts[0]) == k_firstSharedText,
              "one SQLite text per statement");
// Checked separately from the SQLite table so that a statement added for one backend only does not
// compile. Entry n must answer the same question in both tables, with the same parameters and
// result columns, since callers pass the same identifier for either backend.
static_assert(sizeof(k_postgresqlTexts) / sizeof(k_postgresqlTexts[0]) == k_firstSharedText,
              "one PostgreSQL text per statement");

}  // namespace

// Returns null for an identifier out of range or a backend other than SQLite and PostgreSQL, so
// callers must check before use. The pointer is not theirs to free. Question marks are bound in
// the order they appear in the text: the DataHistoryTable insert takes 17, twelve before {NOW} and
// five after it. Some texts are fragments: a SELECT ending in "WHERE ", a condition in
// parentheses, and a GROUP BY or ORDER BY tail. The caller joins them and binds each condition's
// parameters again, so two conditions on PCVersionNumber take six values.
const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend) {
  // Converting to an unsigned type lets the single comparison below cover both ends of the range,
  // as a negative value would turn into a very large index.
  const auto index = static_cast<size_t>(statement);
  // COUNT is one past the last statement and has no text, hence the test with >= and not >. This
  // has to come before any table is indexed, because neither lookup below checks its upper bound
  // again.
  if (index >= static_cast<size_t>(SQL_TEXT::COUNT)) return nullptr;
  // Must be decided before the switch: the dialect tables end at index 15, so a shared statement
  // reaching them would read past the end.
  if (index >= k_firstSharedText) {
    // ExpandedTexts would give PostgreSQL's text to an unknown backend. Refusing it here makes
    // shared statements answer null just as the switch does for the earlier ones.
    if (backend != PLATFORM::ODBC_BACKEND::SQLITE && backend != PLATFORM::ODBC_BACKEND::POSTGRESQL) return nullptr;
    // The shared lists start again at zero, hence the subtraction: identifier 18 gives 18 - 16 =
    // 2, the EntityIdTable lookup by TypeId and LastNamedId. The first call to get here pays for
    // expanding all the shared texts.
    return ExpandedTexts(backend)[index - k_firstSharedText].c_str();
  }
  // Only indexes 0 to 15 arrive here, and these texts need no expansion: the pointers returned are
  // to string literals, which live as long as the program.
  switch (backend) {
    case PLATFORM::ODBC_BACKEND::SQLITE:
      return k_sqliteTexts[index];
    // The same index as for SQLite picks the matching PostgreSQL text. At index 12, for instance,
    // SQLite gets datetime('now', 'localtime') and PostgreSQL gets to_char over LOCALTIMESTAMP,
    // both producing a string in the form year-month-day hours:minutes:seconds.
    case PLATFORM::ODBC_BACKEND::POSTGRESQL:
      return k_postgresqlTexts[index];
    // A backend added to ODBC_BACKEND ends up here without a compile error, so supporting it means
    // a case here, a table of its own, and changes to the check above, to MARK and to
    // ExpandedTexts.
    default:
      return nullptr;
  }
}

}  // namespace VYN::KCOM

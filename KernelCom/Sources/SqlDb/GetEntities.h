#pragma once
// The listing record sets of the authoring database:
// - GET_ENTITIES, entities or versions asked for by a request list (one
//   condition per request), or every version in one folder, with their
//   type, names, folders and source file; rowsets of 2,000 rows;
// - PARSE_ENTITY, the names of the live entities of a type that have data;
// - CUSTOM_PARSE_ENTITY, entities by type and name pattern, by id, by name
//   or by source file, with their current version numbers and date;
// - CUSTOM_PARSE_FILE, the scene files (names ending in mb or ma) of live or
//   deleted data;
// - COUNT, what the type and file listings return, counted.
// The listings are bulk record sets read with a first and a next operation;
// texts handed out point into the rowset buffers and stay valid until the
// next rowset is fetched. Every value is bound; name patterns use LIKE's
// wildcards ('%' any text, '_' one character), ignore ASCII case and have
// no escape character, on both backends.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

// One requested entity: by id (empty name) or by name (entity id 0).
struct IDENTIFIANT {
  int32_t typeId = 0;
  int32_t entityId = 0;
  VYN_STRING name;
  int32_t version = -1;
  int32_t platformVersion = 0;
};

class GET_ENTITIES : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 2000;
  explicit GET_ENTITIES(SQL_DATABASE* database);
  ~GET_ENTITIES() override;

  void AddRequest(int32_t typeId, int32_t entityId, int32_t version, int32_t platformVersion);
  void AddRequestById(int32_t typeId, int32_t entityId);
  void AddRequestByName(int32_t typeId, const VYN_STRING& name);
  int32_t GetRequestCount() const { return static_cast<int32_t>(m_requests.size()); }
  // False for an index outside the list.
  bool GetRequest(int32_t index, int32_t* typeId, int32_t* entityId) const;
  void ClearRequests() { m_requests.clear(); }

  // The open operations answer true when the statement ran. An empty request
  // list, a platform other than 0, 1 and 2, and more requests than the
  // backend can bind values for fail with a text and send nothing.
  bool OpenRequestedVersions(int32_t platform);
  bool OpenRequestedEntities(bool allVersions);
  // The folder's name as stored (bound as given); an unknown folder lists
  // the rows whose platform folder is 0.
  bool OpenByFolder(int32_t platform, const VYN_STRING& folder);

  // First / next row of the result: false at the end.
  bool First();
  bool Next();
  bool IsEmpty() const { return GetRecordCount() == 0; }

  int32_t GetTypeId() const { return GetLong(0); }
  int32_t GetEntityId() const { return GetLong(1); }
  int32_t GetVersionNumber() const { return GetLong(2); }
  int32_t GetPCVersionNumber() const { return GetLong(3); }
  int32_t GetPS2VersionNumber() const { return GetLong(4); }
  int32_t GetXBOXVersionNumber() const { return GetLong(5); }
  const char* GetTypeName() const { return GetText(6); }
  const char* GetLastNamedId() const { return GetText(7); }
  const char* GetPathName() const { return GetText(8); }
  const char* GetPCPathName() const { return GetText(9); }
  const char* GetPS2PathName() const { return GetText(10); }
  const char* GetXBOXPathName() const { return GetText(11); }
  const char* GetFileName() const { return GetText(12); }

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  bool OpenText(const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params);
  // The conditions of the requests [begin, end) joined by OR, nested in
  // halves so that the expression stays shallow however many there are.
  void AppendConditions(size_t begin, size_t end, int32_t platform, bool versions, std::string* sql,
                        std::vector<PLATFORM::ODBC_PARAM>* params) const;
  bool CheckRequests(int32_t valuesPerRequest);

  SQL_DATABASE* m_sql;
  std::vector<IDENTIFIANT> m_requests;
  bool m_pastFirstRowset = false;
  int32_t m_index = 0;
};

class PARSE_ENTITY : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 10000;
  explicit PARSE_ENTITY(SQL_DATABASE* database);
  ~PARSE_ENTITY() override;

  // False for a type id below 1 (nothing sent) and when the open failed
  // (its text kept).
  bool Open(int32_t typeId);
  // The name ("" at the end) and its entity id.
  const char* FirstName(int32_t* entityId);
  const char* NextName(int32_t* entityId);
  bool IsEmpty() const { return GetRecordCount() == 0; }

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  const char* ReadName(bool found, int32_t* entityId);
  SQL_DATABASE* m_sql;
};

class CUSTOM_PARSE_ENTITY : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 10000;
  explicit CUSTOM_PARSE_ENTITY(SQL_DATABASE* database);
  ~CUSTOM_PARSE_ENTITY() override;

  // An empty pattern lists the type's live entities; onlyPublished keeps
  // those whose current version number is above 0.
  bool OpenByType(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished);
  bool OpenById(int32_t typeId, int32_t entityId, bool onlyPublished);
  // Seven columns: the date text of these rows is empty.
  bool OpenBySourceFile(const VYN_STRING& fileName);
  bool OpenByName(int32_t typeId, const VYN_STRING& name);
  bool OpenDeletedByName(int32_t typeId, const VYN_STRING& name);

  // The row's name, null at the end (outputs untouched then).
  const char* First(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                    int32_t* xboxVersion, VYN_STRING* dateText);
  const char* Next(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                   int32_t* xboxVersion, VYN_STRING* dateText);
  bool IsEmpty() const { return GetRecordCount() == 0; }

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  bool OpenColumns(int32_t columns, SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  const char* ReadRow(bool found, int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion,
                      int32_t* ps2Version, int32_t* xboxVersion, VYN_STRING* dateText);

  SQL_DATABASE* m_sql;
  int32_t m_columns = 8;
  std::string m_dateText;
};

class CUSTOM_PARSE_FILE : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 10000;
  explicit CUSTOM_PARSE_FILE(SQL_DATABASE* database);
  ~CUSTOM_PARSE_FILE() override;

  bool OpenDeletedSourceFiles();
  bool OpenLiveSourceFiles();
  // The file name ("" at the end) and its id.
  const std::string& FirstFile(int32_t* fileId);
  const std::string& NextFile(int32_t* fileId);
  bool IsEmpty() const { return GetRecordCount() == 0; }

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  bool OpenFiles(bool deleted);
  const std::string& ReadFile(bool found, int32_t* fileId);

  SQL_DATABASE* m_sql;
  std::string m_name;
};

class COUNT : public WMFC::RECORD_SET {
 public:
  explicit COUNT(SQL_DATABASE* database);
  ~COUNT() override;

  // 0 after a database failure (its text kept).
  int32_t CountByType(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished);
  int32_t CountBySourceFile(const VYN_STRING& fileName);

 private:
  int32_t CountRows(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  SQL_DATABASE* m_sql;
};

}  // namespace VYN::KCOM

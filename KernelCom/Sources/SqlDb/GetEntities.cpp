/*
 * Builds and walks the list queries of the authoring database: entities by request, folder, type,
 * name or source file, plus matching row counts. The list classes declare their column layout in
 * BulkColumns, open a statement with the bulk options and are then read with a first/next pair
 * until no row is left. GET_ENTITIES composes its SQL from collected requests, while the others
 * run fixed statements with bound values. Database exceptions caught here become an error text
 * with a false or 0 answer.
 */
#include "KernelCom/Sources/SqlDb/GetEntities.h"

#include <string>

#include "KernelCom/Sources/SqlDb/Entity.h"
#include "KernelCom/Sources/SqlDb/Path.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DateText.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {

using LIST_COLUMN = PLATFORM::ODBC_BULK_COLUMN;

constexpr LIST_COLUMN k_listInteger{LIST_COLUMN::KIND::INTEGER, 0};

LIST_COLUMN ListText(int32_t width) { return LIST_COLUMN{LIST_COLUMN::KIND::TEXT, width}; }

// The range test relies on the platform codes being contiguous, 0 to 2.
bool ValidPlatform(int32_t platform) { return platform >= PLATFORM_PC && platform <= PLATFORM_XBOX; }

// Steps from the PC entry to the platform's own, so the PC, PS2 and XBOX entries of a statement
// must stay consecutive and in that order in SQL_TEXT. Platform 2 with GETS_FOLDER_PC gives the
// entry two places further on. The code must be validated first, or the sum lands on an unrelated
// statement.
SQL_TEXT PlatformText(SQL_TEXT pc, int32_t platform) {
  return static_cast<SQL_TEXT>(static_cast<int32_t>(pc) + platform);
}

}  // namespace

// ---------------------------------------------------------------- GET_ENTITIES

GET_ENTITIES::GET_ENTITIES(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

GET_ENTITIES::~GET_ENTITIES() { Close(); }

// Thirteen columns, six integers and then seven texts, in the same order as the getters of
// GET_ENTITY. Every statement opened through OpenText has to select its columns in this order and
// with these kinds.
std::vector<PLATFORM::ODBC_BULK_COLUMN> GET_ENTITIES::BulkColumns() const {
  return {k_listInteger, k_listInteger, k_listInteger, k_listInteger, k_listInteger, k_listInteger,
          ListText(52),  ListText(128), ListText(102), ListText(102), ListText(102), ListText(102),
          ListText(256)};
}

void GET_ENTITIES::AddRequest(int32_t typeId, int32_t entityId, int32_t version, int32_t platformVersion) {
  IDENTIFIANT request;
  request.typeId = typeId;
  request.entityId = entityId;
  request.version = version;
  request.platformVersion = platformVersion;
  m_requests.push_back(request);
}

// Version -1 and platform version 0 are fillers: the conditions for requested entities read
// neither.
void GET_ENTITIES::AddRequestById(int32_t typeId, int32_t entityId) { AddRequest(typeId, entityId, -1, 0); }

// Entity id 0 marks a request by name; AppendConditions tests it to choose between the id and the
// name condition.
void GET_ENTITIES::AddRequestByName(int32_t typeId, const VYN_STRING& name) {
  AddRequest(typeId, 0, -1, 0);
  m_requests.back().name = name;
}

// Either output may be null, and both stay untouched when the index is out of range. A request by
// name reports entity id 0.
bool GET_ENTITIES::GetRequest(int32_t index, int32_t* typeId, int32_t* entityId) const {
  if (index < 0 || index >= GetRequestCount()) return false;
  if (typeId) *typeId = m_requests[static_cast<size_t>(index)].typeId;
  if (entityId) *entityId = m_requests[static_cast<size_t>(index)].entityId;
  return true;
}

bool GET_ENTITIES::OpenText(const std::string& sql, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  // The position is reset before the open, so a walk over the new result doesn't inherit the
  // rowset state of the previous one.
  m_pastFirstRowset = false;
  m_index = 0;
  try {
    SetRowsetSize(ROWSET_SIZE);
    m_sql->OpenComposed(*this, sql, params, BULK_OPTIONS);
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// Closes the previous result first, so a refused call doesn't leave old rows to be walked. The
// empty list has to be stopped here because AppendConditions would split an empty range forever.
bool GET_ENTITIES::CheckRequests(int32_t valuesPerRequest) {
  Close();
  if (m_requests.empty()) {
    SetErrorText("No entity requested");
    return false;
  }
  // Counted before any SQL is built, in 64 bits so the product can't overflow. With a limit of
  // 2000 and 3 values per request, 666 requests bind 1998 values and pass, while 667 bind 2001 and
  // are refused.
  const int64_t values = static_cast<int64_t>(m_requests.size()) * valuesPerRequest;
  const int32_t limit = m_sql->GetMaxBoundParameters();
  if (values > limit) {
    SetErrorText(("Too many requests: " + std::to_string(m_requests.size()) + " requests bind " +
                  std::to_string(values) + " values, the data source takes at most " + std::to_string(limit))
                     .c_str());
    return false;
  }
  return true;
}

// Joins the conditions of requests begin to end - 1 with OR by halving the range, which must not
// be empty. Three requests give (c0 OR (c1 OR c2)). Halving keeps the parentheses shallow: 1000
// requests nest 10 deep, where adding one at a time would nest 999 deep. The left half is written
// first in both the text and the values, because ODBC binds parameters by position.
void GET_ENTITIES::AppendConditions(size_t begin, size_t end, int32_t platform, bool versions, std::string* sql,
                                    std::vector<PLATFORM::ODBC_PARAM>* params) const {
  if (end - begin == 1) {
    const IDENTIFIANT& request = m_requests[begin];
    // Each version condition binds three values and each entity condition two. These numbers must
    // agree with the ones passed to CheckRequests. The version form identifies the entity by id
    // and doesn't read the request's name.
    if (versions) {
      *sql += m_sql->GetStatement(PlatformText(SQL_TEXT::GETS_VERSION_CONDITION_PC, platform));
      params->insert(params->end(), {request.typeId, request.entityId, request.platformVersion});
    } else if (request.entityId != 0) {
      *sql += m_sql->GetStatement(SQL_TEXT::GETS_CONDITION_BY_ID);
      params->insert(params->end(), {request.typeId, request.entityId});
    } else {
      *sql += m_sql->GetStatement(SQL_TEXT::GETS_CONDITION_BY_NAME);
      params->insert(params->end(), {request.typeId, request.name.GetBuffer()});
    }
    return;
  }
  const size_t middle = begin + (end - begin) / 2;
  *sql += '(';
  AppendConditions(begin, middle, platform, versions, sql, params);
  *sql += " OR ";
  AppendConditions(middle, end, platform, versions, sql, params);
  *sql += ')';
}

// Composes the statement from three parts: the platform's opening text, the conditions and the
// platform's grouping text. Both texts and the conditions between them are picked with the same
// platform code.
bool GET_ENTITIES::OpenRequestedVersions(int32_t platform) {
  if (!ValidPlatform(platform)) {
    Close();
    SetErrorText("Unknown Platform");
    return false;
  }
  if (!CheckRequests(3)) return false;
  std::string sql;
  std::vector<PLATFORM::ODBC_PARAM> params;
  try {
    sql = m_sql->GetStatement(PlatformText(SQL_TEXT::GETS_VERSIONS_PC, platform));
    AppendConditions(0, m_requests.size(), platform, true, &sql, &params);
    sql += m_sql->GetStatement(PlatformText(SQL_TEXT::GETS_VERSIONS_GROUP_PC, platform));
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
  return OpenText(sql, params);
}

bool GET_ENTITIES::OpenRequestedEntities(bool allVersions) {
  if (!CheckRequests(2)) return false;
  std::string sql;
  std::vector<PLATFORM::ODBC_PARAM> params;
  try {
    sql = m_sql->GetStatement(allVersions ? SQL_TEXT::GETS_ENTITIES_ALL : SQL_TEXT::GETS_ENTITIES_CURRENT);
    // Platform 0 is only a placeholder, since it is read for version conditions alone.
    AppendConditions(0, m_requests.size(), 0, false, &sql, &params);
    // The ordering text has to follow the conditions, and only the form with all versions has one.
    if (allVersions) sql += m_sql->GetStatement(SQL_TEXT::GETS_ENTITIES_ALL_ORDER);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
  return OpenText(sql, params);
}

// Ignores the collected requests: the folder name is first resolved to its id through PATH, and
// that id is the only bound value.
bool GET_ENTITIES::OpenByFolder(int32_t platform, const VYN_STRING& folder) {
  Close();
  if (!ValidPlatform(platform)) {
    SetErrorText("Unknown Platform");
    return false;
  }
  PATH path(m_sql);
  const int32_t folderId = path.GetPathId(folder);
  try {
    // OpenText catches its own database exceptions; the outer catch covers GetStatement, which
    // runs before OpenText is entered.
    return OpenText(m_sql->GetStatement(PlatformText(SQL_TEXT::GETS_FOLDER_PC, platform)), {folderId});
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

bool GET_ENTITIES::First() {
  if (!IsOpen()) return false;
  // While the walk is still in the first rowset its rows are already in memory, so rewinding needs
  // no fetch. After that the first rowset must be fetched again. If this fails the flag stays set,
  // and a later call tries the fetch once more.
  if (m_pastFirstRowset) {
    try {
      Move(1, FETCH_FIRST);
    } catch (const WMFC::DB_EXCEPTION& e) {
      SetErrorFromException(&e);
      return false;
    }
    m_pastFirstRowset = false;
  }
  m_index = 0;
  return FirstRow();
}

bool GET_ENTITIES::Next() {
  // The walk fetches the next rowset once this one is used up.
  if (m_index + 1 >= GetRowsFetched()) {
    m_pastFirstRowset = true;
    m_index = 0;
  } else {
    ++m_index;
  }
  return NextRow();
}

// ---------------------------------------------------------------- PARSE_ENTITY

PARSE_ENTITY::PARSE_ENTITY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

PARSE_ENTITY::~PARSE_ENTITY() { Close(); }

std::vector<PLATFORM::ODBC_BULK_COLUMN> PARSE_ENTITY::BulkColumns() const {
  return {k_listInteger, k_listInteger, ListText(128)};
}

bool PARSE_ENTITY::Open(int32_t typeId) {
  // Type ids start at 1; a lower one is refused before the record set is touched and without
  // setting an error text.
  if (typeId < 1) return false;
  return m_sql->TryOpen(*this, SQL_TEXT::PARSE_BY_TYPE, {typeId}, BULK_OPTIONS);
}

// Shared by FirstName and NextName. At the end it gives "" and leaves the output as it was. Column
// 0 is bound by the layout but not read.
const char* PARSE_ENTITY::ReadName(bool found, int32_t* entityId) {
  if (!found) return "";
  if (entityId) *entityId = GetLong(1);
  return GetText(2);
}

// The open test comes first, so FirstRow isn't called on a closed record set.
const char* PARSE_ENTITY::FirstName(int32_t* entityId) { return ReadName(IsOpen() && FirstRow(), entityId); }

const char* PARSE_ENTITY::NextName(int32_t* entityId) { return ReadName(NextRow(), entityId); }

// ---------------------------------------------------------------- CUSTOM_PARSE_ENTITY

CUSTOM_PARSE_ENTITY::CUSTOM_PARSE_ENTITY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

CUSTOM_PARSE_ENTITY::~CUSTOM_PARSE_ENTITY() { Close(); }

std::vector<PLATFORM::ODBC_BULK_COLUMN> CUSTOM_PARSE_ENTITY::BulkColumns() const {
  std::vector<PLATFORM::ODBC_BULK_COLUMN> columns = {k_listInteger, k_listInteger, ListText(128), k_listInteger,
                                                     k_listInteger, k_listInteger, k_listInteger};
  // Only the layout with 8 columns ends with a date; the bound columns must match what the opened
  // statement selects.
  if (m_columns == 8) columns.push_back(LIST_COLUMN{LIST_COLUMN::KIND::TIMESTAMP, 0});
  return columns;
}

// The old result is closed before m_columns changes, since its rows were bound with the old
// layout. The new count is stored before the open because BulkColumns depends on it.
bool CUSTOM_PARSE_ENTITY::OpenColumns(int32_t columns, SQL_TEXT statement,
                                      const std::vector<PLATFORM::ODBC_PARAM>& params) {
  Close();
  m_columns = columns;
  return m_sql->TryOpen(*this, statement, params, BULK_OPTIONS);
}

bool CUSTOM_PARSE_ENTITY::OpenByType(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished) {
  // An empty pattern selects the statement that filters by type alone and binds one value;
  // otherwise the pattern is bound second, after the type.
  if (pattern.GetBuffer()[0] == '\0')
    return OpenColumns(8, onlyPublished ? SQL_TEXT::CUSTOM_BY_TYPE_PUBLISHED : SQL_TEXT::CUSTOM_BY_TYPE, {typeId});
  return OpenColumns(8, onlyPublished ? SQL_TEXT::CUSTOM_LIKE_PUBLISHED : SQL_TEXT::CUSTOM_LIKE,
                     {typeId, pattern.GetBuffer()});
}

bool CUSTOM_PARSE_ENTITY::OpenById(int32_t typeId, int32_t entityId, bool onlyPublished) {
  return OpenColumns(8, onlyPublished ? SQL_TEXT::CUSTOM_BY_ID_PUBLISHED : SQL_TEXT::CUSTOM_BY_ID,
                     {typeId, entityId});
}

// This and the two opens below use the layout with 7 columns, so their rows deliver an empty date
// text.
bool CUSTOM_PARSE_ENTITY::OpenBySourceFile(const VYN_STRING& fileName) {
  return OpenColumns(7, SQL_TEXT::CUSTOM_BY_FILE, {fileName.GetBuffer()});
}

bool CUSTOM_PARSE_ENTITY::OpenByName(int32_t typeId, const VYN_STRING& name) {
  return OpenColumns(7, SQL_TEXT::CUSTOM_BY_NAME, {typeId, name.GetBuffer()});
}

bool CUSTOM_PARSE_ENTITY::OpenDeletedByName(int32_t typeId, const VYN_STRING& name) {
  return OpenColumns(7, SQL_TEXT::CUSTOM_DELETED_BY_NAME, {typeId, name.GetBuffer()});
}

// Each output may be null and is then skipped. The end of the list is a null pointer here, unlike
// the "" of PARSE_ENTITY, and the outputs stay untouched. The name returned is column 2.
const char* CUSTOM_PARSE_ENTITY::ReadRow(bool found, int32_t* typeId, int32_t* entityId, int32_t* version,
                                         int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                         VYN_STRING* dateText) {
  if (!found) return nullptr;
  if (typeId) *typeId = GetLong(0);
  if (entityId) *entityId = GetLong(1);
  if (version) *version = GetLong(3);
  if (pcVersion) *pcVersion = GetLong(4);
  if (ps2Version) *ps2Version = GetLong(5);
  if (xboxVersion) *xboxVersion = GetLong(6);
  // Column 7 exists only in the layout with 8 columns, so the count is tested before the date is
  // read.
  m_dateText = m_columns == 8 ? WMFC::FormatDateText(GetDate(7)) : std::string();
  if (dateText) *dateText = VYN_STRING(m_dateText.c_str());
  return GetText(2);
}

const char* CUSTOM_PARSE_ENTITY::First(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion,
                                       int32_t* ps2Version, int32_t* xboxVersion, VYN_STRING* dateText) {
  return ReadRow(IsOpen() && FirstRow(), typeId, entityId, version, pcVersion, ps2Version, xboxVersion, dateText);
}

const char* CUSTOM_PARSE_ENTITY::Next(int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* pcVersion,
                                      int32_t* ps2Version, int32_t* xboxVersion, VYN_STRING* dateText) {
  return ReadRow(NextRow(), typeId, entityId, version, pcVersion, ps2Version, xboxVersion, dateText);
}

// ---------------------------------------------------------------- CUSTOM_PARSE_FILE

CUSTOM_PARSE_FILE::CUSTOM_PARSE_FILE(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

CUSTOM_PARSE_FILE::~CUSTOM_PARSE_FILE() { Close(); }

std::vector<PLATFORM::ODBC_BULK_COLUMN> CUSTOM_PARSE_FILE::BulkColumns() const {
  return {k_listInteger, ListText(256)};
}

// One opener for both lists; the flag only picks the statement, and neither statement binds a
// value.
bool CUSTOM_PARSE_FILE::OpenFiles(bool deleted) {
  try {
    SetRowsetSize(ROWSET_SIZE);
    m_sql->OpenRecordSet(*this, deleted ? SQL_TEXT::FILES_DELETED_SCENES : SQL_TEXT::FILES_LIVE_SCENES, {},
                         BULK_OPTIONS);
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

bool CUSTOM_PARSE_FILE::OpenDeletedSourceFiles() { return OpenFiles(true); }
bool CUSTOM_PARSE_FILE::OpenLiveSourceFiles() { return OpenFiles(false); }

// Returns a reference to m_name, which every call clears first. A caller that needs a name after
// the next FirstFile or NextFile has to copy it. At the end the result is "" and fileId is left
// alone.
const std::string& CUSTOM_PARSE_FILE::ReadFile(bool found, int32_t* fileId) {
  m_name.clear();
  if (!found) return m_name;
  if (fileId) *fileId = GetLong(0);
  m_name = GetText(1);
  return m_name;
}

const std::string& CUSTOM_PARSE_FILE::FirstFile(int32_t* fileId) { return ReadFile(IsOpen() && FirstRow(), fileId); }

const std::string& CUSTOM_PARSE_FILE::NextFile(int32_t* fileId) { return ReadFile(NextRow(), fileId); }

// ---------------------------------------------------------------- COUNT

COUNT::COUNT(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) { WarnRecordSetWithoutDatabase(database); }

COUNT::~COUNT() { Close(); }

// Reads the first column without testing for a row, so the statement must always yield one. A
// result of 0 stands for no match as well as for a failure, and only the failure sets the error
// text here.
int32_t COUNT::CountRows(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  try {
    m_sql->OpenRecordSet(*this, statement, params, 0);
    const int32_t count = GetLong(0);
    Close();
    return count;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

// Chooses by the same empty pattern test as CUSTOM_PARSE_ENTITY::OpenByType. The two should be
// changed together, so that a count keeps matching the list it belongs to.
int32_t COUNT::CountByType(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished) {
  if (pattern.GetBuffer()[0] == '\0')
    return CountRows(onlyPublished ? SQL_TEXT::COUNT_TYPE_PUBLISHED : SQL_TEXT::COUNT_TYPE, {typeId});
  return CountRows(onlyPublished ? SQL_TEXT::COUNT_LIKE_PUBLISHED : SQL_TEXT::COUNT_LIKE,
                   {typeId, pattern.GetBuffer()});
}

int32_t COUNT::CountBySourceFile(const VYN_STRING& fileName) {
  return CountRows(SQL_TEXT::COUNT_FILE, {fileName.GetBuffer()});
}

}  // namespace VYN::KCOM

/*
 * Gives the rest of the program one object for working with the authoring database, hiding the
 * record sets behind it. Connect opens the SQL_DATABASE singleton and makes one long-lived record
 * set per kind of work; operations that query first pass RequireConnection. m_mode records which
 * of them holds the current row, so the GetRow methods read a selected entity or a list through
 * the same calls. Texts handed out as pointers are copied into slots in m_texts, and failures into
 * m_errorText. Use follows the order connect, open or select, read, close.
 */
#include "KernelCom/Sources/SqlDb/SqlDatabaseInterface.h"

#include <vector>

#include "KernelCom/Sources/SqlDb/DatabaseVersion.h"
#include "KernelCom/Sources/SqlDb/Entity.h"
#include "KernelCom/Sources/SqlDb/Files.h"
#include "KernelCom/Sources/SqlDb/GetEntities.h"
#include "KernelCom/Sources/SqlDb/LinkFile.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCom/Sources/SqlDb/System.h"
#include "KernelCom/Sources/SqlDb/Tag.h"
#include "KernelCom/Sources/SqlDb/Type.h"
#include "KernelCom/Sources/SqlDb/UserInfo.h"
#include "KernelCore/Sources/Time/Time.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {

constexpr const char* k_interfaceNotConnected = "The authoring database is not connected";

// The slots of the texts the operations hand out.
enum INTERFACE_TEXT : int32_t {
  // Each value picks the string in m_texts that holds a returned text. Separate slots let a caller
  // hold a row's name and its three platform folders at once, while a second call for the same
  // slot overwrites the first text.
  INTERFACE_SLOT_SERVER_DATE,
  INTERFACE_SLOT_DEFAULT_PATH,
  INTERFACE_SLOT_TRIGRAM,
  INTERFACE_SLOT_TYPE,
  INTERFACE_SLOT_ENTITY_NAME,
  INTERFACE_SLOT_MAIN_FILE,
  INTERFACE_SLOT_ROW_NAME,
  INTERFACE_SLOT_ROW_PC_PATH,
  INTERFACE_SLOT_ROW_PS2_PATH,
  INTERFACE_SLOT_ROW_XBOX_PATH,
  INTERFACE_SLOT_PARSED,
  INTERFACE_SLOT_CUSTOM,
  INTERFACE_SLOT_SCENE_FILE,
  INTERFACE_SLOT_HISTORY,
};

DATABASE_INTERFACE* MakeSqlDatabaseInterface() { return new SQL_DATABASE_INTERFACE(); }

}  // namespace

void SQL_DATABASE_INTERFACE::InstallFactory() {
  if (!DATABASE_INTERFACE::HasFactory()) DATABASE_INTERFACE::SetFactory(&MakeSqlDatabaseInterface);
}

SQL_DATABASE_INTERFACE::SQL_DATABASE_INTERFACE() = default;

SQL_DATABASE_INTERFACE::~SQL_DATABASE_INTERFACE() {
  // The record sets go first because they hold the pointer to the connection that is deleted
  // below. Exists is tested so that Instance does not create a new connection only to close it.
  DeleteRecordSets();
  // Only an interface that connected owns the connection.
  if (m_sql && SQL_DATABASE::Exists()) {
    SQL_DATABASE::Instance()->Close();
    SQL_DATABASE::Release();
  }
}

// Deleting null is allowed, so this also works when Connect never succeeded. The pointers are
// reset because methods such as CloseTags test them, and the mode is reset because the GetRow
// methods use the record sets unchecked once the mode names one.
void SQL_DATABASE_INTERFACE::DeleteRecordSets() {
  delete m_getEntity;
  delete m_getEntities;
  delete m_checkEntity;
  delete m_parseEntity;
  delete m_customParseEntity;
  delete m_entityHistory;
  delete m_tag;
  delete m_tagHistory;
  delete m_customParseFile;
  m_getEntity = nullptr;
  m_getEntities = nullptr;
  m_checkEntity = nullptr;
  m_parseEntity = nullptr;
  m_customParseEntity = nullptr;
  m_entityHistory = nullptr;
  m_tag = nullptr;
  m_tagHistory = nullptr;
  m_customParseFile = nullptr;
  m_mode = MODE_NONE;
}

void SQL_DATABASE_INTERFACE::KeepError(const char* text) { m_errorText = text ? text : "Unknown database error"; }

// The returned pointer belongs to the slot and stays valid until the slot is written again.
// Copying lets callers pass text from a temporary or from a rowset buffer that the next fetch
// overwrites; null becomes an empty string.
const char* SQL_DATABASE_INTERFACE::Keep(std::string* slot, const char* text) {
  *slot = text ? text : "";
  return slot->c_str();
}

// IsOpen is tested as well as IsConnected because a failed Reconnect closes the connection while
// the record sets from Connect stay in place. Methods that call this can use m_sql and the record
// sets without testing them for null.
bool SQL_DATABASE_INTERFACE::RequireConnection() {
  if (IsConnected() && m_sql->IsOpen()) return true;
  KeepError(k_interfaceNotConnected);
  return false;
}

// ---------------------------------------------------------------- connection

bool SQL_DATABASE_INTERFACE::Connect(const VYN_STRING& dataSource) {
  // Set before the attempt, so after a failed connection the destructor still closes and releases
  // the singleton and the timing flag can still be set.
  m_sql = SQL_DATABASE::Instance();
  if (!m_sql->Connect(dataSource)) {
    KeepError(m_sql->GetErrorText());
    return false;
  }
  // Made once: a later Connect on the same interface keeps the record sets, which already hold the
  // pointer to this singleton.
  if (!IsConnected()) {
    m_getEntity = new GET_ENTITY(m_sql);
    m_getEntities = new GET_ENTITIES(m_sql);
    m_checkEntity = new CHECK_ENTITY(m_sql);
    m_parseEntity = new PARSE_ENTITY(m_sql);
    m_customParseEntity = new CUSTOM_PARSE_ENTITY(m_sql);
    m_entityHistory = new ENTITY_HISTORY(m_sql);
    m_tag = new TAG(m_sql);
    m_tagHistory = new TAG_HISTORY(m_sql);
    m_customParseFile = new CUSTOM_PARSE_FILE(m_sql);
  }
  return true;
}

bool SQL_DATABASE_INTERFACE::Reconnect(const VYN_STRING& dataSource) {
  // Works on the same SQL_DATABASE object as before, so the pointer held by the record sets stays
  // valid while the data source changes underneath.
  if (!m_sql) m_sql = SQL_DATABASE::Instance();
  return m_sql->Reconnect(dataSource);
}

VYN_STRING SQL_DATABASE_INTERFACE::GetDataSourceName() {
  return VYN_STRING(m_sql && m_sql->IsOpen() ? m_sql->GetDataSourceName().c_str() : "");
}

void SQL_DATABASE_INTERFACE::SetTimingQueries(bool on) {
  if (m_sql) m_sql->SetTimingQueries(on);
}

bool SQL_DATABASE_INTERFACE::IsTimingQueries() const { return m_sql && m_sql->IsTimingQueries(); }

const char* SQL_DATABASE_INTERFACE::GetServerDate() {
  if (!RequireConnection()) return "";
  return Keep(&m_texts[INTERFACE_SLOT_SERVER_DATE], SYSTEM::Instance()->GetServerDate().GetBuffer());
}

const char* SQL_DATABASE_INTERFACE::GetDefaultPathName() {
  return Keep(&m_texts[INTERFACE_SLOT_DEFAULT_PATH], m_sql ? m_sql->GetDefaultPathName().GetBuffer() : "");
}

VYN_STRING SQL_DATABASE_INTERFACE::GetDatabaseVersion(const VYN_STRING& softwareName) {
  if (!RequireConnection()) return VYN_STRING("");
  DATABASE_VERSION version(m_sql);
  return version.GetVersionName(softwareName);
}

float SQL_DATABASE_INTERFACE::MeasureQueryTime() {
  // -1 stands for a failed measurement. The list is a local record set, so the requests and the
  // current row held by m_getEntities are left as they are.
  if (!RequireConnection()) return -1.0f;
  GET_ENTITIES list(m_sql);
  // Builds 300 requests, two for each i. The first round asks for ids 654 and 1226 with platform
  // version 1; the last, i = 149, for ids 803 and 1375 with platform versions 3 and 5.
  for (int32_t i = 0; i < 150; ++i) {
    list.AddRequest(2009, 654 + i, -1, 1 + i % 3);
    list.AddRequest(2002, 1226 + i, -1, 1 + i % 5);
  }
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float before = time->GetTime();
  const bool opened = list.OpenRequestedVersions(PLATFORM_PC);
  const float elapsed = time->GetTime() - before;
  if (!opened) {
    KeepError(list.GetErrorText());
    return -1.0f;
  }
  return elapsed;
}

// ---------------------------------------------------------------- users

bool SQL_DATABASE_INTERFACE::CreateUser(const VYN_STRING& trigram, bool access, bool addUser, bool deleteRight,
                                        bool purge, bool update) {
  // CanAddUser reads the loaded user record, so up to the trigram check nothing is sent to the
  // database and a refusal leaves it unchanged.
  if (!RequireConnection()) return false;
  if (!CanAddUser()) {
    KeepError("The current user may not add users");
    return false;
  }
  const std::string code = trigram.GetBuffer();
  // Exactly three capitals pass: "ABC" does, "abc", "AB" and "A1C" do not. This must stay ahead of
  // the GRANT below, where the code is joined into the statement and a double quote in it would
  // end the identifier.
  bool letters = code.size() == 3;
  for (char c : code) letters = letters && c >= 'A' && c <= 'Z';
  if (!letters) {
    KeepError("A user's trigram is three letters A to Z");
    return false;
  }
  try {
    // SQLite has no GRANT, so this step is for PostgreSQL alone. The quotes keep the capitals, as
    // PostgreSQL folds unquoted names to lower case. It comes before the inserts: a role the
    // server does not know raises an exception here and no user row is written.
    if (m_sql->GetConnection().GetBackend() == PLATFORM::ODBC_BACKEND::POSTGRESQL) {
      // An identifier cannot be bound; the trigram is three capitals, quoted.
      const std::string grant =
          "GRANT DELETE, INSERT, SELECT, UPDATE ON UserTable, EntityIdTable, DataHistoryTable, TagTable, "
          "TagHistoryTable, TypeTable, FileTable, LinkFileTable, PathTable, DatabaseVersionTable, KZDSUserTable, "
          "KZDSRightTable TO \"" +
          code + "\"";
      m_sql->ExecuteSQL(grant.c_str(), {}, m_sql->IsTimingQueries());
    }
    m_sql->Execute(SQL_TEXT::USER_INSERT, {code, access ? 1 : 0, addUser ? 1 : 0, deleteRight ? 1 : 0, purge ? 1 : 0,
                                           update ? 1 : 0});
    m_sql->Execute(SQL_TEXT::KZDS_USER_INSERT, {code});
    m_sql->Execute(SQL_TEXT::KZDS_RIGHT_INSERT, {code});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    m_sql->SetErrorFromException(&e);
    KeepError(m_sql->GetErrorText());
    return false;
  }
}

bool SQL_DATABASE_INTERFACE::UpdateUserRights(const VYN_STRING& trigram, bool access, bool addUser, bool deleteRight,
                                              bool purge, bool update) {
  if (!RequireConnection()) return false;
  if (!CanAddUser()) {
    KeepError("The current user may not change users");
    return false;
  }
  try {
    m_sql->Execute(SQL_TEXT::USER_UPDATE_RIGHTS, {access ? 1 : 0, addUser ? 1 : 0, deleteRight ? 1 : 0, purge ? 1 : 0,
                                                  update ? 1 : 0, trigram.GetBuffer()});
  } catch (const WMFC::DB_EXCEPTION& e) {
    m_sql->SetErrorFromException(&e);
    KeepError(m_sql->GetErrorText());
    return false;
  }
  std::string failure;
  // Rights are answered from records in memory, so the users are read again after the change.
  // LoadUsers clears the current user and CheckUser finds it anew. A user who takes away their own
  // access is disconnected by CheckUser, and false is returned although the update ran.
  if (!m_sql->LoadUsers(&failure)) {
    KeepError(failure.c_str());
    return false;
  }
  if (!m_sql->CheckUser()) {
    KeepError(m_sql->GetErrorText());
    return false;
  }
  return true;
}

// This and the four methods after it read the rights loaded with the user list and send no query.
// Without a connection or a matched user the answer is false.
bool SQL_DATABASE_INTERFACE::CanAccess() const {
  return m_sql && m_sql->GetCurrentUser() && m_sql->GetCurrentUser()->HasAccessRight();
}
bool SQL_DATABASE_INTERFACE::CanAddUser() const {
  return m_sql && m_sql->GetCurrentUser() && m_sql->GetCurrentUser()->HasAddUserRight();
}
bool SQL_DATABASE_INTERFACE::CanDelete() const {
  return m_sql && m_sql->GetCurrentUser() && m_sql->GetCurrentUser()->HasDeleteRight();
}
bool SQL_DATABASE_INTERFACE::CanPurge() const {
  return m_sql && m_sql->GetCurrentUser() && m_sql->GetCurrentUser()->HasPurgeRight();
}
bool SQL_DATABASE_INTERFACE::CanUpdate() const {
  return m_sql && m_sql->GetCurrentUser() && m_sql->GetCurrentUser()->HasUpdateRight();
}

const char* SQL_DATABASE_INTERFACE::GetCurrentUserTrigram() {
  const USER_INFO* user = m_sql ? m_sql->GetCurrentUser() : nullptr;
  return Keep(&m_texts[INTERFACE_SLOT_TRIGRAM], user ? user->GetTrigramme().GetBuffer() : "");
}

int32_t SQL_DATABASE_INTERFACE::GetUserCount() const { return m_sql ? m_sql->GetUserCount() : 0; }

VYN_STRING SQL_DATABASE_INTERFACE::GetUserInfo(int32_t index, bool* access, bool* addUser, bool* deleteRight,
                                               bool* purge, bool* update) const {
  return m_sql ? m_sql->GetUserInfo(index, access, addUser, deleteRight, purge, update) : VYN_STRING("");
}

// ---------------------------------------------------------------- types

bool SQL_DATABASE_INTERFACE::HasType(int32_t typeId) { return RequireConnection() && TYPE::Instance()->HasType(typeId); }

bool SQL_DATABASE_INTERFACE::AddType(int32_t typeId, const VYN_STRING& typeName) {
  if (!RequireConnection()) return false;
  TYPE* type = TYPE::Instance();
  if (type->InsertType(typeId, typeName)) return true;
  KeepError(type->GetErrorText());
  return false;
}

// Runs the listing again, so types added since the last walk are included. The cursor is that of
// the shared TYPE object, and GetNextType continues from it. An empty table, a failure and a
// missing connection all give an empty string with *typeId set to 0.
const char* SQL_DATABASE_INTERFACE::GetFirstType(int32_t* typeId) {
  if (typeId) *typeId = 0;
  if (!RequireConnection()) return "";
  TYPE* type = TYPE::Instance();
  try {
    type->Requery();
    if (type->IsBOF() && type->IsEOF()) return Keep(&m_texts[INTERFACE_SLOT_TYPE], "");
    type->Move(1, WMFC::RECORD_SET::FETCH_FIRST);
    if (typeId) *typeId = type->GetCurrentTypeId();
    return Keep(&m_texts[INTERFACE_SLOT_TYPE], type->GetCurrentTypeName());
  } catch (const WMFC::DB_EXCEPTION& e) {
    type->SetErrorFromException(&e);
    KeepError(type->GetErrorText());
    return Keep(&m_texts[INTERFACE_SLOT_TYPE], "");
  }
}

const char* SQL_DATABASE_INTERFACE::GetNextType(int32_t* typeId) {
  if (typeId) *typeId = 0;
  if (!RequireConnection()) return "";
  TYPE* type = TYPE::Instance();
  try {
    // A call without GetFirstType before it, or one after the end, answers the empty string
    // instead of moving a closed or finished cursor.
    if (!type->IsOpen() || type->IsEOF()) return Keep(&m_texts[INTERFACE_SLOT_TYPE], "");
    type->Move(1, WMFC::RECORD_SET::FETCH_NEXT);
    if (type->IsEOF()) return Keep(&m_texts[INTERFACE_SLOT_TYPE], "");
    if (typeId) *typeId = type->GetCurrentTypeId();
    return Keep(&m_texts[INTERFACE_SLOT_TYPE], type->GetCurrentTypeName());
  } catch (const WMFC::DB_EXCEPTION& e) {
    type->SetErrorFromException(&e);
    KeepError(type->GetErrorText());
    return Keep(&m_texts[INTERFACE_SLOT_TYPE], "");
  }
}

// ---------------------------------------------------------------- entities

bool SQL_DATABASE_INTERFACE::ValidateNamedId(const VYN_STRING& name) {
  // Accepts what a C identifier may look like: "_Box2" passes, "2Box" fails on its first character
  // and "Box-2" on the hyphen. The ranges are plain ASCII, so accented letters are refused
  // whatever the locale.
  const auto* text = reinterpret_cast<const unsigned char*>(name.GetBuffer());
  const auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (text[0] == 0) {
    KeepError("NamedId is empty");
    return false;
  }
  if (!letter(text[0])) {
    KeepError("First caracter of NamedId must be between 'a..z' or between 'A..Z' or '_'");
    return false;
  }
  for (const unsigned char* c = text + 1; *c; ++c) {
    if (!letter(*c) && !(*c >= '0' && *c <= '9')) {
      KeepError("Forbidden Charater(s) in NamedId");
      return false;
    }
  }
  return true;
}

// Answers the new id, or 0 after a failure with its text kept. The name is checked before the
// transaction begins, so a bad name changes nothing in the database.
int32_t SQL_DATABASE_INTERFACE::CreateEntity(int32_t typeId, const VYN_STRING& name, const VYN_STRING& sourceFile) {
  if (!RequireConnection() || !ValidateNamedId(name)) return 0;
  PLATFORM::ODBC_CONNECTION& connection = m_sql->GetConnection();
  PLATFORM::ODBC_FAILURE failure;
  if (!connection.BeginTransaction(&failure)) {
    KeepError(failure.text.c_str());
    return 0;
  }
  // Everything or nothing: a failure rolls back the raised occurrence and
  // every row written so far.
  const auto fail = [this, &connection](const char* text) {
    KeepError(text);
    PLATFORM::ODBC_FAILURE ignored;
    connection.Rollback(&ignored);
    return 0;
  };
  TYPE* type = TYPE::Instance();
  // The occurrence is raised before it is read, so that two clients never
  // take the same id.
  if (!type->IncrementTypeOccurence(typeId)) return fail(type->GetErrorText());
  const int32_t entityId = type->GetTypeOccurence(typeId);
  // Valid ids start at 1. -1 stands for an unknown type and gets its own message; another value
  // below 1 takes the text kept by TYPE.
  if (entityId < 1) return fail(entityId == -1 ? "Unknown Type: add the type before its entities" : type->GetErrorText());
  ENTITY entity(m_sql);
  if (!entity.Insert(typeId, entityId, m_sql->GetCurrentUserId(), name)) return fail(entity.GetErrorText());
  FILES files(m_sql);
  // The file row is found or added inside the same transaction, so a file added for an entity that
  // fails later is rolled back with it. The id must be known before the history row, which is
  // given it.
  const int32_t fileId = files.GetOrCreateFileId(sourceFile);
  if (fileId == 0) return fail(files.GetErrorText());
  DATA_HISTORY data(m_sql);
  if (!data.InsertFirst(0, typeId, entityId, name, fileId)) return fail(data.GetErrorText());
  if (!connection.Commit(&failure)) return fail(failure.text.c_str());
  m_errorText = type->GetErrorText() ? type->GetErrorText() : "";
  return entityId;
}

bool SQL_DATABASE_INTERFACE::CreateVersion(int32_t typeId, int32_t entityId, int32_t version, int32_t platform) {
  if (!RequireConnection()) return false;
  DATA_HISTORY data(m_sql);
  // The history row comes first: when it cannot be written, the entity's last data id is not
  // raised.
  if (!data.NewVersion(typeId, entityId, version, platform)) {
    KeepError(data.GetErrorText());
    return false;
  }
  ENTITY entity(m_sql);
  if (!entity.IncrementLastDataId(typeId, entityId)) {
    KeepError(entity.GetErrorText());
    return false;
  }
  return true;
}

int32_t SQL_DATABASE_INTERFACE::GetEntityId(int32_t typeId, const VYN_STRING& name) {
  if (!RequireConnection()) return 0;
  ENTITY entity(m_sql);
  return entity.OpenByName(typeId, name) && !entity.IsEmpty() ? entity.GetEntityId() : 0;
}

const char* SQL_DATABASE_INTERFACE::GetEntityName(int32_t typeId, int32_t entityId) {
  // Cleared first, so an unknown entity answers an empty string and not the name found by the
  // previous call.
  m_texts[INTERFACE_SLOT_ENTITY_NAME].clear();
  if (!RequireConnection()) return "";
  ENTITY entity(m_sql);
  if (entity.OpenById(typeId, entityId) && !entity.IsEmpty()) m_texts[INTERFACE_SLOT_ENTITY_NAME] = entity.GetLastNamedId();
  return m_texts[INTERFACE_SLOT_ENTITY_NAME].c_str();
}

// Common path of the four delete and undelete methods. The flag is changed in the entity rows and
// in the data rows, one statement each, keyed by file name or by type and name. How many rows
// changed is not looked at, so true means that both statements ran.
bool SQL_DATABASE_INTERFACE::SetDeleted(bool byFile, int32_t typeId, const VYN_STRING& text, bool deleted) {
  if (!RequireConnection()) return false;
  if (!CanDelete()) {
    KeepError(deleted ? "The current user may not delete entities" : "The current user may not undelete entities");
    return false;
  }
  // For a current user with id 7, deleting binds 1 and 7 and undeleting binds 0 and 0, which also
  // wipes the recorded deleter.
  const int32_t flag = deleted ? 1 : 0;
  const int32_t deletor = deleted ? m_sql->GetCurrentUserId() : 0;
  try {
    if (byFile) {
      m_sql->Execute(SQL_TEXT::ENTITY_DELETED_BY_FILE, {flag, deletor, text.GetBuffer()});
      m_sql->Execute(SQL_TEXT::DATA_DELETED_BY_FILE, {flag, deletor, text.GetBuffer()});
    } else {
      m_sql->Execute(SQL_TEXT::ENTITY_DELETED_BY_NAME, {flag, deletor, typeId, text.GetBuffer()});
      m_sql->Execute(SQL_TEXT::DATA_DELETED_BY_NAME, {flag, deletor, typeId, text.GetBuffer()});
    }
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    m_sql->SetErrorFromException(&e);
    KeepError(m_sql->GetErrorText());
    return false;
  }
}

bool SQL_DATABASE_INTERFACE::DeleteEntity(int32_t typeId, const VYN_STRING& name) {
  return SetDeleted(false, typeId, name, true);
}
bool SQL_DATABASE_INTERFACE::UndeleteEntity(int32_t typeId, const VYN_STRING& name) {
  return SetDeleted(false, typeId, name, false);
}
bool SQL_DATABASE_INTERFACE::DeleteEntitiesOfFile(const VYN_STRING& sourceFile) {
  return SetDeleted(true, 0, sourceFile, true);
}
bool SQL_DATABASE_INTERFACE::UndeleteEntitiesOfFile(const VYN_STRING& sourceFile) {
  return SetDeleted(true, 0, sourceFile, false);
}

bool SQL_DATABASE_INTERFACE::SetSourceFile(const VYN_STRING& fileName) {
  if (!RequireConnection()) return false;
  if (m_mode != MODE_ENTITY || m_getEntity->IsEmpty()) {
    KeepError("No entity selected");
    return false;
  }
  FILES files(m_sql);
  const int32_t fileId = files.GetOrCreateFileId(fileName);
  if (fileId == 0) {
    KeepError(files.GetErrorText());
    return false;
  }
  try {
    m_sql->Execute(SQL_TEXT::DATA_SET_SOURCE_FILE, {fileId, m_getEntity->GetTypeId(), m_getEntity->GetEntityId()});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    m_sql->SetErrorFromException(&e);
    KeepError(m_sql->GetErrorText());
    return false;
  }
}

// ---------------------------------------------------------------- files

bool SQL_DATABASE_INTERFACE::AddFile(const VYN_STRING& fileName) {
  if (!RequireConnection()) return false;
  FILES files(m_sql);
  if (files.GetOrCreateFileId(fileName) != 0) return true;
  KeepError(files.GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::FileExists(const VYN_STRING& fileName) {
  if (!RequireConnection()) return false;
  FILES files(m_sql);
  if (files.GetFileId(fileName) != 0) return true;
  KeepError(files.GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::LinkFiles(const VYN_STRING& mainFile, const VYN_STRING& linkedFile) {
  if (!RequireConnection()) return false;
  FILES files(m_sql);
  const int32_t mainId = files.GetFileId(mainFile);
  // The second lookup is skipped when the first fails, so one test of linkedId covers both and the
  // kept text belongs to the lookup that failed. Neither file is added here; both must exist.
  const int32_t linkedId = mainId != 0 ? files.GetFileId(linkedFile) : 0;
  if (linkedId == 0) {
    KeepError(files.GetErrorText());
    return false;
  }
  LINK_FILE link(m_sql);
  if (link.AddLink(mainId, linkedId)) return true;
  KeepError(link.GetErrorText());
  return false;
}

const char* SQL_DATABASE_INTERFACE::GetMainFileOfLink(const VYN_STRING& linkedFile) {
  if (!RequireConnection()) return "";
  LINK_FILE link(m_sql);
  // GetMainFileName answers one string shared by all LINK_FILE objects, so it is copied before the
  // next call overwrites it.
  return Keep(&m_texts[INTERFACE_SLOT_MAIN_FILE], link.GetMainFileName(linkedFile).GetBuffer());
}

// ---------------------------------------------------------------- current row

int32_t SQL_DATABASE_INTERFACE::GetRowTypeId() {
  // The pattern of the GetRow methods: read the selected entity in MODE_ENTITY, the list's row in
  // MODE_LIST, and answer 0 or an empty string otherwise. The record sets are not tested for null,
  // because those two modes are set only after RequireConnection has passed.
  if (m_mode == MODE_ENTITY) return m_getEntity->GetTypeId();
  return m_mode == MODE_LIST ? m_getEntities->GetTypeId() : 0;
}

int32_t SQL_DATABASE_INTERFACE::GetRowEntityId() {
  if (m_mode == MODE_ENTITY) return m_getEntity->GetEntityId();
  return m_mode == MODE_LIST ? m_getEntities->GetEntityId() : 0;
}

const char* SQL_DATABASE_INTERFACE::GetRowNamedId() {
  // A list's name points into the rowset buffer, which the next rowset overwrites, so the text is
  // copied into its slot.
  if (m_mode == MODE_ENTITY) return Keep(&m_texts[INTERFACE_SLOT_ROW_NAME], m_getEntity->GetNamedId().c_str());
  return Keep(&m_texts[INTERFACE_SLOT_ROW_NAME], m_mode == MODE_LIST ? m_getEntities->GetLastNamedId() : "");
}

VYN_STRING SQL_DATABASE_INTERFACE::GetRowTypeName() {
  if (m_mode == MODE_ENTITY) return VYN_STRING(m_getEntity->GetTypeName().c_str());
  return VYN_STRING(m_mode == MODE_LIST ? m_getEntities->GetTypeName() : "");
}

const char* SQL_DATABASE_INTERFACE::GetRowPCPathName() {
  if (m_mode == MODE_ENTITY) return Keep(&m_texts[INTERFACE_SLOT_ROW_PC_PATH], m_getEntity->GetPCPathName().c_str());
  return Keep(&m_texts[INTERFACE_SLOT_ROW_PC_PATH], m_mode == MODE_LIST ? m_getEntities->GetPCPathName() : "");
}

const char* SQL_DATABASE_INTERFACE::GetRowPS2PathName() {
  if (m_mode == MODE_ENTITY) return Keep(&m_texts[INTERFACE_SLOT_ROW_PS2_PATH], m_getEntity->GetPS2PathName().c_str());
  return Keep(&m_texts[INTERFACE_SLOT_ROW_PS2_PATH], m_mode == MODE_LIST ? m_getEntities->GetPS2PathName() : "");
}

const char* SQL_DATABASE_INTERFACE::GetRowXBOXPathName() {
  if (m_mode == MODE_ENTITY) return Keep(&m_texts[INTERFACE_SLOT_ROW_XBOX_PATH], m_getEntity->GetXBOXPathName().c_str());
  return Keep(&m_texts[INTERFACE_SLOT_ROW_XBOX_PATH], m_mode == MODE_LIST ? m_getEntities->GetXBOXPathName() : "");
}

VYN_STRING SQL_DATABASE_INTERFACE::GetRowSourceFileName() {
  if (m_mode == MODE_ENTITY) return VYN_STRING(m_getEntity->GetSourceFileName().c_str());
  return VYN_STRING(m_mode == MODE_LIST ? m_getEntities->GetFileName() : "");
}

int32_t SQL_DATABASE_INTERFACE::GetRowVersionNumber() {
  if (m_mode == MODE_ENTITY) return m_getEntity->GetVersionNumber();
  return m_mode == MODE_LIST ? m_getEntities->GetVersionNumber() : 0;
}

int32_t SQL_DATABASE_INTERFACE::GetRowPCVersionNumber() {
  if (m_mode == MODE_ENTITY) return m_getEntity->GetPCVersionNumber();
  return m_mode == MODE_LIST ? m_getEntities->GetPCVersionNumber() : 0;
}

int32_t SQL_DATABASE_INTERFACE::GetRowPS2VersionNumber() {
  if (m_mode == MODE_ENTITY) return m_getEntity->GetPS2VersionNumber();
  return m_mode == MODE_LIST ? m_getEntities->GetPS2VersionNumber() : 0;
}

int32_t SQL_DATABASE_INTERFACE::GetRowXBOXVersionNumber() {
  if (m_mode == MODE_ENTITY) return m_getEntity->GetXBOXVersionNumber();
  return m_mode == MODE_LIST ? m_getEntities->GetXBOXVersionNumber() : 0;
}

// ---------------------------------------------------------------- one entity

template <typename OPEN>
bool SQL_DATABASE_INTERFACE::SelectWith(OPEN open) {
  // The argument is a lambda that opens m_getEntity in one particular way; the mode handling
  // around it is shared by the five Select methods. The result of the open call is not used,
  // because FinishSelect judges by whether a row is there.
  if (!RequireConnection()) return false;
  m_mode = MODE_ENTITY;
  open();
  return FinishSelect();
}

bool SQL_DATABASE_INTERFACE::FinishSelect() {
  // Without a row the mode goes back to none, so the GetRow methods do not read an empty record
  // set. No error text is kept for a missing entity.
  if (!m_getEntity->IsEmpty()) return true;
  m_getEntity->Close();
  m_mode = MODE_NONE;
  return false;
}

bool SQL_DATABASE_INTERFACE::SelectVersionedEntity(int32_t typeId, int32_t entityId) {
  return SelectWith([&] { m_getEntity->OpenLatestPublishedById(typeId, entityId); });
}

bool SQL_DATABASE_INTERFACE::SelectVersionedEntityByName(int32_t typeId, const VYN_STRING& name) {
  return SelectWith([&] { m_getEntity->OpenLatestPublishedByName(typeId, name); });
}

bool SQL_DATABASE_INTERFACE::SelectEntity(int32_t typeId, int32_t entityId) {
  return SelectWith([&] { m_getEntity->OpenLatestById(typeId, entityId); });
}

bool SQL_DATABASE_INTERFACE::SelectEntityByName(int32_t typeId, const VYN_STRING& name) {
  return SelectWith([&] { m_getEntity->OpenLatestByName(typeId, name); });
}

bool SQL_DATABASE_INTERFACE::SelectEntityVersion(int32_t typeId, int32_t entityId, int32_t version,
                                                 int32_t platform) {
  // OpenPlatformVersion takes the platform before the version, the reverse of this method's own
  // order. Both are int32_t, so the compiler would not notice a swap.
  return SelectWith([&] { m_getEntity->OpenPlatformVersion(typeId, entityId, platform, version); });
}

// The mode is one field shared by the entity, the list and the check state: closing the entity
// also stops the GetRow methods from reading an open list.
void SQL_DATABASE_INTERFACE::CloseEntity() {
  if (m_getEntity) m_getEntity->Close();
  m_mode = MODE_NONE;
}

bool SQL_DATABASE_INTERFACE::TouchEntity() {
  if (!RequireConnection()) return false;
  // Outside MODE_ENTITY the record set is not touched, and the text says that no entity is
  // selected.
  if (m_mode == MODE_ENTITY && m_getEntity->TouchAccessDate()) return true;
  KeepError(m_mode == MODE_ENTITY ? m_getEntity->GetErrorText() : "No entity selected");
  return false;
}

// ---------------------------------------------------------------- entity lists

void SQL_DATABASE_INTERFACE::AddRequest(int32_t typeId, int32_t entityId, int32_t version, int32_t platformVersion) {
  if (m_getEntities) m_getEntities->AddRequest(typeId, entityId, version, platformVersion);
}
void SQL_DATABASE_INTERFACE::AddRequestById(int32_t typeId, int32_t entityId) {
  if (m_getEntities) m_getEntities->AddRequestById(typeId, entityId);
}
void SQL_DATABASE_INTERFACE::AddRequestByName(int32_t typeId, const VYN_STRING& name) {
  if (m_getEntities) m_getEntities->AddRequestByName(typeId, name);
}
int32_t SQL_DATABASE_INTERFACE::GetRequestCount() const { return m_getEntities ? m_getEntities->GetRequestCount() : 0; }
bool SQL_DATABASE_INTERFACE::GetRequest(int32_t index, int32_t* typeId, int32_t* entityId) const {
  return m_getEntities && m_getEntities->GetRequest(index, typeId, entityId);
}
void SQL_DATABASE_INTERFACE::ClearRequests() {
  if (m_getEntities) m_getEntities->ClearRequests();
}

bool SQL_DATABASE_INTERFACE::FinishRetrieve(bool opened) {
  // A failed open and an empty result both answer false, but with different texts; the empty one
  // also closes the list and drops the mode.
  if (!opened) {
    KeepError(m_getEntities->GetErrorText());
    return false;
  }
  if (m_getEntities->GetRowsFetched() != 0) return true;
  KeepError("No Entities to retrieve");
  m_getEntities->Close();
  m_mode = MODE_NONE;
  return false;
}

bool SQL_DATABASE_INTERFACE::RetrieveRequestedVersions(int32_t platform) {
  if (!RequireConnection()) return false;
  // Set before the open, so after success the GetRow methods read the list and no longer the
  // selected entity. FinishRetrieve takes it back for an empty result.
  m_mode = MODE_LIST;
  return FinishRetrieve(m_getEntities->OpenRequestedVersions(platform));
}

bool SQL_DATABASE_INTERFACE::RetrieveByFolder(int32_t platform, const VYN_STRING& folder) {
  if (!RequireConnection()) return false;
  m_mode = MODE_LIST;
  return FinishRetrieve(m_getEntities->OpenByFolder(platform, folder));
}

bool SQL_DATABASE_INTERFACE::RetrieveLatest(bool allVersions) {
  if (!RequireConnection()) return false;
  m_mode = MODE_LIST;
  return FinishRetrieve(m_getEntities->OpenRequestedEntities(allVersions));
}

bool SQL_DATABASE_INTERFACE::MoveFirstEntity() { return m_getEntities && m_getEntities->First(); }
bool SQL_DATABASE_INTERFACE::MoveNextEntity() { return m_getEntities && m_getEntities->Next(); }

void SQL_DATABASE_INTERFACE::CloseEntityList() {
  if (m_getEntities) m_getEntities->Close();
  m_mode = MODE_NONE;
}

// ---------------------------------------------------------------- check-out

bool SQL_DATABASE_INTERFACE::OpenCheckState(int32_t typeId, int32_t entityId) {
  if (!RequireConnection()) return false;
  // As with a selection, the presence of a row decides. MODE_CHECK replaces the earlier mode, so
  // while the check state is open the GetRow methods answer 0 or an empty string.
  m_checkEntity->Open(typeId, entityId);
  if (m_checkEntity->IsEmpty()) {
    m_checkEntity->Close();
    m_mode = MODE_NONE;
    return false;
  }
  m_mode = MODE_CHECK;
  return true;
}

bool SQL_DATABASE_INTERFACE::IsCheckedOut() { return m_checkEntity && m_checkEntity->IsChecked(); }
int32_t SQL_DATABASE_INTERFACE::GetCheckUserId() { return m_checkEntity ? m_checkEntity->GetCheckUserId() : 0; }
int32_t SQL_DATABASE_INTERFACE::GetHostUserId() { return m_checkEntity ? m_checkEntity->GetUserId() : 0; }

bool SQL_DATABASE_INTERFACE::CheckOut() {
  // Takes no id: the entity is the one last opened with OpenCheckState.
  if (!RequireConnection()) return false;
  if (m_checkEntity->CheckOut()) return true;
  KeepError(m_checkEntity->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::CheckIn() {
  if (!RequireConnection()) return false;
  // Release is the counterpart of CheckOut and does not delete the record set, which is still
  // asked for its text below.
  if (m_checkEntity->Release()) return true;
  KeepError(m_checkEntity->GetErrorText());
  return false;
}

void SQL_DATABASE_INTERFACE::CloseCheckState() {
  if (m_checkEntity) m_checkEntity->Close();
  m_mode = MODE_NONE;
}

// ---------------------------------------------------------------- listings

bool SQL_DATABASE_INTERFACE::ParseEntities(int32_t typeId) {
  // Apart from a missing connection, false has three causes: a type id below 1 or an empty
  // listing, which keep no text, and a failed open, which does. An empty listing is closed at
  // once, so there is nothing for the caller to close.
  if (!RequireConnection() || typeId < 1) return false;
  if (!m_parseEntity->Open(typeId)) {
    KeepError(m_parseEntity->GetErrorText());
    return false;
  }
  if (!m_parseEntity->IsEmpty()) return true;
  m_parseEntity->Close();
  return false;
}

const char* SQL_DATABASE_INTERFACE::GetFirstParsedEntity(int32_t* entityId) {
  // Copied because the name points into a rowset that is replaced after 10,000 rows; an empty
  // string marks the end.
  return Keep(&m_texts[INTERFACE_SLOT_PARSED], m_parseEntity ? m_parseEntity->FirstName(entityId) : "");
}

const char* SQL_DATABASE_INTERFACE::GetNextParsedEntity(int32_t* entityId) {
  return Keep(&m_texts[INTERFACE_SLOT_PARSED], m_parseEntity ? m_parseEntity->NextName(entityId) : "");
}

void SQL_DATABASE_INTERFACE::CloseParsedEntities() {
  if (m_parseEntity && m_parseEntity->IsOpen()) m_parseEntity->Close();
}

// Turns an open into the listings' common answer: -1 for a failure, 0 for no rows with the record
// set closed, otherwise the count the caller passed.
int32_t SQL_DATABASE_INTERFACE::FinishCustomParse(bool opened, int32_t count) {
  if (!opened) {
    KeepError(m_customParseEntity->GetErrorText());
    return -1;
  }
  if (m_customParseEntity->IsEmpty()) {
    m_customParseEntity->Close();
    return 0;
  }
  return count;
}

int32_t SQL_DATABASE_INTERFACE::ParseEntitiesLike(int32_t typeId, const VYN_STRING& pattern, bool onlyPublished) {
  if (!RequireConnection()) return -1;
  const bool opened = m_customParseEntity->OpenByType(typeId, pattern, onlyPublished);
  if (!opened || m_customParseEntity->IsEmpty()) return FinishCustomParse(opened, 0);
  // A rowset holds at most 10,000 rows, so with 25,000 matches the first fetch cannot tell the
  // total. A second record set counts with the same filter and leaves the listing open; both calls
  // must be given the same arguments.
  COUNT count(m_sql);
  return count.CountByType(typeId, pattern, onlyPublished);
}

int32_t SQL_DATABASE_INTERFACE::ParseEntitiesOfFile(const VYN_STRING& fileName) {
  if (!RequireConnection()) return -1;
  const bool opened = m_customParseEntity->OpenBySourceFile(fileName);
  if (!opened || m_customParseEntity->IsEmpty()) return FinishCustomParse(opened, 0);
  COUNT count(m_sql);
  return count.CountBySourceFile(fileName);
}

int32_t SQL_DATABASE_INTERFACE::ParseEntityById(int32_t typeId, int32_t entityId, bool onlyPublished) {
  if (!RequireConnection()) return -1;
  // A lookup by id is reported as 1 when a row is there; nothing is counted. The two lookups by
  // name below work the same way.
  return FinishCustomParse(m_customParseEntity->OpenById(typeId, entityId, onlyPublished), 1);
}

int32_t SQL_DATABASE_INTERFACE::ParseLiveEntityByName(int32_t typeId, const VYN_STRING& name) {
  if (!RequireConnection()) return -1;
  return FinishCustomParse(m_customParseEntity->OpenByName(typeId, name), 1);
}

int32_t SQL_DATABASE_INTERFACE::ParseDeletedEntityByName(int32_t typeId, const VYN_STRING& name) {
  if (!RequireConnection()) return -1;
  return FinishCustomParse(m_customParseEntity->OpenDeletedByName(typeId, name), 1);
}

const char* SQL_DATABASE_INTERFACE::GetFirstCustomEntity(int32_t* typeId, int32_t* entityId, int32_t* version,
                                                         int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                                         VYN_STRING* dateText) {
  // A null name marks the end and becomes an empty string. The outputs are not written then, so a
  // caller must test the name before it uses the ids and versions.
  const char* name = m_customParseEntity ? m_customParseEntity->First(typeId, entityId, version, pcVersion, ps2Version,
                                                                      xboxVersion, dateText)
                                         : nullptr;
  return Keep(&m_texts[INTERFACE_SLOT_CUSTOM], name);
}

const char* SQL_DATABASE_INTERFACE::GetNextCustomEntity(int32_t* typeId, int32_t* entityId, int32_t* version,
                                                        int32_t* pcVersion, int32_t* ps2Version, int32_t* xboxVersion,
                                                        VYN_STRING* dateText) {
  const char* name = m_customParseEntity ? m_customParseEntity->Next(typeId, entityId, version, pcVersion, ps2Version,
                                                                     xboxVersion, dateText)
                                         : nullptr;
  return Keep(&m_texts[INTERFACE_SLOT_CUSTOM], name);
}

void SQL_DATABASE_INTERFACE::CloseCustomEntities() {
  if (m_customParseEntity) m_customParseEntity->Close();
}

bool SQL_DATABASE_INTERFACE::ParseSceneFiles() {
  if (!RequireConnection()) return false;
  // Live and deleted listings share m_customParseFile, so opening one replaces the other. An empty
  // listing is closed and answers false without a text, unlike a failed open.
  if (!m_customParseFile->OpenLiveSourceFiles()) {
    KeepError(m_customParseFile->GetErrorText());
    return false;
  }
  if (!m_customParseFile->IsEmpty()) return true;
  m_customParseFile->Close();
  return false;
}

bool SQL_DATABASE_INTERFACE::ParseDeletedSceneFiles() {
  if (!RequireConnection()) return false;
  if (!m_customParseFile->OpenDeletedSourceFiles()) {
    KeepError(m_customParseFile->GetErrorText());
    return false;
  }
  if (!m_customParseFile->IsEmpty()) return true;
  m_customParseFile->Close();
  return false;
}

const char* SQL_DATABASE_INTERFACE::GetFirstSceneFile(int32_t* fileId) {
  return Keep(&m_texts[INTERFACE_SLOT_SCENE_FILE], m_customParseFile ? m_customParseFile->FirstFile(fileId).c_str() : "");
}

const char* SQL_DATABASE_INTERFACE::GetNextSceneFile(int32_t* fileId) {
  return Keep(&m_texts[INTERFACE_SLOT_SCENE_FILE], m_customParseFile ? m_customParseFile->NextFile(fileId).c_str() : "");
}

void SQL_DATABASE_INTERFACE::CloseSceneFiles() {
  if (m_customParseFile) m_customParseFile->Close();
}

bool SQL_DATABASE_INTERFACE::OpenEntityHistory(int32_t typeId, int32_t entityId, bool newestFirst) {
  if (!RequireConnection()) return false;
  // The record set stays open for the two version readers below; after a failure the text is kept
  // before the record set is closed.
  if (m_entityHistory->Open(typeId, entityId, newestFirst)) return true;
  KeepError(m_entityHistory->GetErrorText());
  m_entityHistory->Close();
  return false;
}

bool SQL_DATABASE_INTERFACE::OpenLatestEntityHistory(int32_t typeId, int32_t entityId) {
  if (!RequireConnection()) return false;
  if (m_entityHistory->OpenLatest(typeId, entityId)) return true;
  KeepError(m_entityHistory->GetErrorText());
  m_entityHistory->Close();
  return false;
}

const char* SQL_DATABASE_INTERFACE::GetFirstHistoryVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                                                           int32_t* xboxVersion, VYN_STRING* trigramme,
                                                           VYN_STRING* dateText) {
  if (!m_entityHistory) return "";
  return Keep(&m_texts[INTERFACE_SLOT_HISTORY],
              m_entityHistory->FirstVersion(version, pcVersion, ps2Version, xboxVersion, trigramme, dateText).GetBuffer());
}

const char* SQL_DATABASE_INTERFACE::GetNextHistoryVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                                                          int32_t* xboxVersion, VYN_STRING* trigramme,
                                                          VYN_STRING* dateText) {
  if (!m_entityHistory) return "";
  return Keep(&m_texts[INTERFACE_SLOT_HISTORY],
              m_entityHistory->NextVersion(version, pcVersion, ps2Version, xboxVersion, trigramme, dateText).GetBuffer());
}

void SQL_DATABASE_INTERFACE::CloseEntityHistory() {
  if (m_entityHistory) m_entityHistory->Close();
}

// ---------------------------------------------------------------- tags

bool SQL_DATABASE_INTERFACE::OpenTags() {
  if (!RequireConnection()) return false;
  // There is no first-row call for tags: after OpenTags or OpenTag the walk is made with
  // GetNextTag alone, and a new open on the same m_tag replaces it.
  if (m_tag->OpenAll()) return true;
  KeepError(m_tag->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::OpenTag(const VYN_STRING& tagName) {
  if (!RequireConnection()) return false;
  if (m_tag->OpenByName(tagName)) return true;
  KeepError(m_tag->GetErrorText());
  return false;
}

VYN_STRING SQL_DATABASE_INTERFACE::GetNextTag(int32_t* tagId, VYN_STRING* dateText, VYN_STRING* trigramme) {
  return m_tag ? m_tag->NextTag(tagId, dateText, trigramme) : VYN_STRING("");
}

void SQL_DATABASE_INTERFACE::CloseTags() {
  if (m_tag) m_tag->Close();
}

bool SQL_DATABASE_INTERFACE::OpenTagHistory(const VYN_STRING& tagName) {
  if (!RequireConnection()) return false;
  // GetNextTaggedVersion walks whatever this or OpenTagHistoryOfEntity opened last, as both use
  // m_tagHistory.
  if (m_tagHistory->OpenByTagName(tagName)) return true;
  KeepError(m_tagHistory->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::OpenTagHistoryOfEntity(int32_t tagId, int32_t typeId, int32_t entityId) {
  if (!RequireConnection()) return false;
  if (m_tagHistory->OpenMember(tagId, typeId, entityId)) return true;
  KeepError(m_tagHistory->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::GetNextTaggedVersion(int32_t* tagId, int32_t* typeId, int32_t* entityId,
                                                  int32_t* version, int32_t* versionNumber, int32_t* fileIndex,
                                                  int32_t* position) {
  return m_tagHistory && m_tagHistory->NextMember(tagId, typeId, entityId, version, versionNumber, fileIndex, position);
}

void SQL_DATABASE_INTERFACE::CloseTagHistory() {
  if (m_tagHistory) m_tagHistory->Close();
}

bool SQL_DATABASE_INTERFACE::CreateTag(const VYN_STRING& tagName) {
  if (!RequireConnection()) return false;
  if (m_tag->CreateTag(tagName, m_sql->GetCurrentUserId())) return true;
  // A refusal that left no text of its own keeps m_errorText as it was, where KeepError would have
  // replaced it with its fixed sentence.
  if (m_tag->GetErrorText()) KeepError(m_tag->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::SetTaggedVersion(int32_t tagId, int32_t typeId, int32_t entityId, int32_t version,
                                              int32_t versionNumber, int32_t fileIndex, int32_t position) {
  if (!RequireConnection()) return false;
  if (m_tagHistory->AddMember(tagId, typeId, entityId, version, versionNumber, fileIndex, position)) return true;
  KeepError(m_tagHistory->GetErrorText());
  return false;
}

bool SQL_DATABASE_INTERFACE::RemoveTaggedVersions(int32_t typeId, int32_t entityId, int32_t version) {
  if (!RequireConnection()) return false;
  // No tag id is passed, so the version is named by type, entity and version number alone.
  if (m_tagHistory->RemoveVersion(typeId, entityId, version)) return true;
  KeepError(m_tagHistory->GetErrorText());
  return false;
}

}  // namespace VYN::KCOM

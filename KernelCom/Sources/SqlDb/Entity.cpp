/*
 * Reads and writes entities, their data versions and their check state with SQL_TEXT statements
 * run through a shared SQL_DATABASE. An opening method makes the object itself the result set, and
 * calls such as ReadRow, RunOnRow and TouchAccessDate then work on the row under its cursor, so
 * the opening has to come first. InsertFirst leaves its failures to TryExecute; the other
 * statements run in try blocks that store a DB_EXCEPTION as the object's error, which the methods
 * with a bool result also answer with false.
 */
#include "KernelCom/Sources/SqlDb/Entity.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DateText.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {
constexpr const char* k_entityUnknownData = "Unknown Data";
constexpr const char* k_entityUnknownPlatform = "Unknown Platform";
}  // namespace

// ---------------------------------------------------------------- ENTITY

ENTITY::ENTITY() : RECORD_SET(nullptr), m_sql(nullptr) {}

ENTITY::ENTITY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

ENTITY::~ENTITY() { Close(); }

bool ENTITY::Insert(int32_t typeId, int32_t entityId, int32_t creatorId, const VYN_STRING& name) {
  try {
    // A default-constructed ENTITY has no database. Throwing sends that case through the same
    // catch as a failed statement, so the caller gets false and an error to read either way.
    if (!m_sql) throw WMFC::DB_EXCEPTION(1001, "The record set has no open database");
    m_sql->Execute(SQL_TEXT::ENTITY_INSERT, {typeId, entityId, creatorId, name.GetBuffer()});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// Shared by OpenById and OpenByName. True means that the statement ran, not that a row was found:
// with an empty result m_row keeps the defaults set here. Resetting it first also keeps the values
// of an earlier entity from surviving a failed opening.
bool ENTITY::OpenRow(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  m_row = FIELDS();
  try {
    if (!m_sql) throw WMFC::DB_EXCEPTION(1001, "The record set has no open database");
    m_sql->OpenRecordSet(*this, statement, params, 0);
    if (!IsEmpty()) {
      m_row.typeId = GetLong(1);
      m_row.entityId = GetLong(2);
      m_row.creatorId = GetLong(3);
      // Column 4 is passed over, so the field order and the column numbers part from here on.
      m_row.lastDataId = GetLong(5);
      m_row.lastTagedDataId = GetLong(6);
      m_row.lastNamedId = GetText(7);
      m_row.checked = GetLong(8);
      m_row.checkUserId = GetLong(9);
    }
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

bool ENTITY::OpenById(int32_t typeId, int32_t entityId) {
  return OpenRow(SQL_TEXT::ENTITY_BY_ID, {typeId, entityId});
}

bool ENTITY::OpenByName(int32_t typeId, const VYN_STRING& name) {
  return OpenRow(SQL_TEXT::ENTITY_BY_NAME, {typeId, name.GetBuffer()});
}

// Counts by walking the cursor from the first row to the end. With three rows the first fetch and
// two more each add one, and the next fetch meets the end, giving 3. The cursor stays at the end,
// so a row must be fetched again before columns are read. An error on the way ends the walk with
// the count reached so far.
int32_t ENTITY::CountRows() {
  if (IsEmpty()) return 0;
  int32_t count = 0;
  try {
    for (Move(1, FETCH_FIRST); !IsEOF(); Move(1, FETCH_NEXT)) ++count;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return count;
}

// The increment happens in the database only: m_row.lastDataId keeps the value read at the last
// opening until the entity is opened again.
bool ENTITY::IncrementLastDataId(int32_t typeId, int32_t entityId) {
  try {
    if (!m_sql) throw WMFC::DB_EXCEPTION(1001, "The record set has no open database");
    m_sql->Execute(SQL_TEXT::ENTITY_INCREMENT_DATA, {typeId, entityId});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// ---------------------------------------------------------------- DATA_HISTORY

DATA_HISTORY::DATA_HISTORY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

DATA_HISTORY::~DATA_HISTORY() { Close(); }

// Fills the same seventeen parameters as the insert in NewVersion: state 1, the default path and
// the three platform paths 0, version 0, the three platform counters 0 and no comment id.
// NewVersion counts on from that version 0.
bool DATA_HISTORY::InsertFirst(int32_t dataId, int32_t typeId, int32_t entityId, const VYN_STRING& name,
                               int32_t sourceFileId) {
  return m_sql->TryExecute(*this, SQL_TEXT::DATA_INSERT, {dataId, typeId, entityId, name.GetBuffer(), 1, 0, 0, 0, 0, sourceFileId, 0,
                                           m_sql->GetCurrentUserId(), 0, 0, 0, 0, 0});
}

// Adds a row derived from the given version and leaves that version's own row as it is. The name,
// state, source file and comment carry over; only the chosen platform gets the default path and a
// higher counter.
bool DATA_HISTORY::NewVersion(int32_t typeId, int32_t entityId, int32_t version, int32_t platform) {
  // The platform indexes the three-element arrays below, so it is checked before anything is
  // opened.
  if (platform < PLATFORM_PC || platform > PLATFORM_XBOX) {
    SetErrorText(k_entityUnknownPlatform);
    return false;
  }
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::DATA_BY_VERSION, {typeId, entityId, version}, 0);
    // Cursor before the first and past the last row at once means that the select found nothing.
    if (IsBOF() && IsEOF()) {
      SetErrorText(k_entityUnknownData);
      Close();
      return false;
    }
    // Columns of the version select: 1 DataId, 4 NamedId, 5 StateId, 7-9
    // the platform paths, 10 SourceFileId, 15-17 the platform counters,
    // 18 CommentId.
    const int32_t dataId = GetLong(1);
    const std::string name = GetText(4);
    const int32_t stateId = GetLong(5);
    int32_t paths[3] = {GetLong(7), GetLong(8), GetLong(9)};
    const int32_t sourceFileId = GetLong(10);
    int32_t counters[3] = {GetLong(15), GetLong(16), GetLong(17)};
    const int32_t commentId = GetLong(18);
    const int32_t defaultPath = m_sql->GetDefaultPathId();
    // With counters 4, 2, 1 and PLATFORM_PC, the new row gets 5, 2, 1 and the default path as its
    // PC path; the other two paths are copied.
    ++counters[platform];
    paths[platform] = defaultPath;
    // Both numbers derive from the row just read: DataId 57 at version 3 gives DataId 58 at
    // version 4. The version comes from the argument, the DataId from column 1.
    m_sql->Execute(SQL_TEXT::DATA_INSERT,
                   {dataId + 1, typeId, entityId, name, stateId, defaultPath, paths[0], paths[1], paths[2],
                    sourceFileId, 0, m_sql->GetCurrentUserId(), version + 1, counters[0], counters[1], counters[2],
                    commentId});
    Close();
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// Opens and closes this record set for the test, so a result opened on the object before is not
// kept. False stands for a missing version as well as for a database failure; the error tells
// which.
bool DATA_HISTORY::Exists(int32_t typeId, int32_t entityId, int32_t version) {
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::DATA_BY_VERSION, {typeId, entityId, version}, 0);
    const bool found = !(IsBOF() && IsEOF());
    if (!found) SetErrorText(k_entityUnknownData);
    Close();
    return found;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// ---------------------------------------------------------------- ENTITY_HISTORY

ENTITY_HISTORY::ENTITY_HISTORY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

ENTITY_HISTORY::~ENTITY_HISTORY() { Close(); }

// An empty result answers false with an error text, unlike ENTITY::OpenRow, which answers true. On
// success the set stays open for FirstVersion and NextVersion.
bool ENTITY_HISTORY::OpenStatement(SQL_TEXT statement, int32_t typeId, int32_t entityId) {
  try {
    m_sql->OpenRecordSet(*this, statement, {typeId, entityId}, 0);
    if (!IsEmpty()) return true;
    SetErrorText(k_entityUnknownData);
    return false;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

// The direction is fixed by the statement chosen here; FirstVersion and NextVersion just follow
// the order of the rows.
bool ENTITY_HISTORY::Open(int32_t typeId, int32_t entityId, bool newestFirst) {
  return OpenStatement(newestFirst ? SQL_TEXT::HISTORY_DESCENDING : SQL_TEXT::HISTORY_ASCENDING, typeId, entityId);
}

bool ENTITY_HISTORY::OpenLatest(int32_t typeId, int32_t entityId) {
  return OpenStatement(SQL_TEXT::HISTORY_LATEST, typeId, entityId);
}

// Copies the current row to the outputs that are not null. The name comes back as a reference to
// m_name, which the next read overwrites, so a caller that needs it longer has to copy it.
const VYN_STRING& ENTITY_HISTORY::ReadRow(int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                                          int32_t* xboxVersion, VYN_STRING* trigramme, VYN_STRING* dateText) {
  // Without a row the outputs keep their earlier values and the empty name is the sign to stop.
  if (!IsOpen() || IsEOF()) {
    m_name = VYN_STRING("");
    return m_name;
  }
  if (version) *version = GetLong(0);
  if (pcVersion) *pcVersion = GetLong(1);
  if (ps2Version) *ps2Version = GetLong(2);
  if (xboxVersion) *xboxVersion = GetLong(3);
  if (trigramme) *trigramme = VYN_STRING(GetText(6));
  // Day, month and two-digit year, then hours and minutes: 5 March 2004, 14:07 gives "05/03/04
  // 14:07".
  if (dateText) *dateText = VYN_STRING(WMFC::FormatTimestamp(GetDate(7), "%d/%m/%y %H:%M").c_str());
  m_name = VYN_STRING(GetText(4));
  return m_name;
}

const VYN_STRING& ENTITY_HISTORY::FirstVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                                               int32_t* xboxVersion, VYN_STRING* trigramme, VYN_STRING* dateText) {
  try {
    if (IsOpen()) Move(1, FETCH_FIRST);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return ReadRow(version, pcVersion, ps2Version, xboxVersion, trigramme, dateText);
}

const VYN_STRING& ENTITY_HISTORY::NextVersion(int32_t* version, int32_t* pcVersion, int32_t* ps2Version,
                                              int32_t* xboxVersion, VYN_STRING* trigramme, VYN_STRING* dateText) {
  try {
    if (IsOpen()) Move(1, FETCH_NEXT);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return ReadRow(version, pcVersion, ps2Version, xboxVersion, trigramme, dateText);
}

// ---------------------------------------------------------------- CHECK_ENTITY

CHECK_ENTITY::CHECK_ENTITY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

CHECK_ENTITY::~CHECK_ENTITY() { Close(); }

// Returns nothing: a failure shows only in the stored error, or later when RunOnRow finds no open
// row. The current user's id is bound ahead of the entity's two ids.
void CHECK_ENTITY::Open(int32_t typeId, int32_t entityId) {
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::CHECK_OPEN, {m_sql->GetCurrentUserId(), typeId, entityId}, 0);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
}

// Runs a statement on the entity of the current row, whose columns 0 and 1 are its keys. With
// withUser, GetUserId() is bound before them, so the flag has to match the parameters the
// statement expects.
bool CHECK_ENTITY::RunOnRow(SQL_TEXT statement, bool withUser) {
  try {
    // A missing row is thrown to the catch below, so it is reported like a failed statement.
    if (!IsOpen() || IsEOF()) throw WMFC::DB_EXCEPTION(1002, "the record set is not open");
    if (withUser)
      m_sql->Execute(statement, {GetUserId(), GetLong(0), GetLong(1)});
    else
      m_sql->Execute(statement, {GetLong(0), GetLong(1)});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

bool CHECK_ENTITY::Release() { return RunOnRow(SQL_TEXT::CHECK_RELEASE, false); }
// The only one of the four that binds a user id.
bool CHECK_ENTITY::CheckOut() { return RunOnRow(SQL_TEXT::CHECK_OUT, true); }
bool CHECK_ENTITY::SetStateTwo() { return RunOnRow(SQL_TEXT::CHECK_STATE_TWO, false); }
bool CHECK_ENTITY::ClearChecked() { return RunOnRow(SQL_TEXT::CHECK_CLEAR, false); }

// ---------------------------------------------------------------- GET_ENTITY

GET_ENTITY::GET_ENTITY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

GET_ENTITY::~GET_ENTITY() { Close(); }

// Common end of the Open methods. They return nothing, so a caller learns the outcome from the
// stored error and the state of the record set.
void GET_ENTITY::OpenStatement(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  try {
    m_sql->OpenRecordSet(*this, statement, params, 0);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
}

void GET_ENTITY::OpenLatestPublishedById(int32_t typeId, int32_t entityId) {
  OpenStatement(SQL_TEXT::GET_PUBLISHED_BY_ID, {typeId, entityId});
}

void GET_ENTITY::OpenLatestPublishedByName(int32_t typeId, const VYN_STRING& name) {
  OpenStatement(SQL_TEXT::GET_PUBLISHED_BY_NAME, {typeId, name.GetBuffer()});
}

void GET_ENTITY::OpenLatestById(int32_t typeId, int32_t entityId) {
  OpenStatement(SQL_TEXT::GET_LATEST_BY_ID, {typeId, entityId});
}

void GET_ENTITY::OpenLatestByName(int32_t typeId, const VYN_STRING& name) {
  OpenStatement(SQL_TEXT::GET_LATEST_BY_NAME, {typeId, name.GetBuffer()});
}

void GET_ENTITY::OpenPlatformVersion(int32_t typeId, int32_t entityId, int32_t platform, int32_t platformVersion) {
  // Indexed by platform, so the order has to follow the platform constants: PC, PS2, Xbox.
  static const SQL_TEXT k_getEntityPlatformTexts[] = {SQL_TEXT::GET_PC_VERSION, SQL_TEXT::GET_PS2_VERSION,
                                                      SQL_TEXT::GET_XBOX_VERSION};
  if (platform < PLATFORM_PC || platform > PLATFORM_XBOX) {
    // Closing drops the result of an earlier opening, so that its row cannot be taken for the
    // answer to this request.
    Close();
    SetErrorText(k_entityUnknownPlatform);
    return;
  }
  OpenStatement(k_getEntityPlatformTexts[platform], {typeId, entityId, platformVersion});
}

// Works on the version under the cursor, identified by type, entity and version number, so one of
// the Open methods must have found a row first.
bool GET_ENTITY::TouchAccessDate() {
  try {
    if (!IsOpen() || IsEOF()) throw WMFC::DB_EXCEPTION(1002, "the record set is not open");
    m_sql->Execute(SQL_TEXT::GET_TOUCH, {GetTypeId(), GetEntityId(), GetVersionNumber()});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

}  // namespace VYN::KCOM

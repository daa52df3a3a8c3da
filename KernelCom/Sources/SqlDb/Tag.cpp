/*
 * Runs the tag statements through two record sets, one for the tags and one for their members. An
 * Open method binds its values and fetches the result in rowsets; the matching Next method then
 * hands out one row per call, with m_started telling the first call from the later ones.
 * Statements without a result go through TryExecute on the same record set.
 */
#include "KernelCom/Sources/SqlDb/Tag.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DateText.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {
using TAG_BULK = PLATFORM::ODBC_BULK_COLUMN;
constexpr TAG_BULK k_tagInteger{TAG_BULK::KIND::INTEGER, 0};
}  // namespace

// ---------------------------------------------------------------- TAG

TAG::TAG(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

TAG::~TAG() { Close(); }

std::vector<PLATFORM::ODBC_BULK_COLUMN> TAG::BulkColumns() const {
  // The order and kinds must match the columns of the tag statements, since NextTag reads them by
  // position: 0 the id, 1 the name, 2 the date, 3 the trigram.
  return {k_tagInteger, TAG_BULK{TAG_BULK::KIND::TEXT, 256}, TAG_BULK{TAG_BULK::KIND::TIMESTAMP, 0},
          TAG_BULK{TAG_BULK::KIND::TEXT, 4}};
}

bool TAG::OpenTags(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  // Without this reset a reopened set would begin with NextRow and pass over its first row.
  m_started = false;
  return m_sql->TryOpen(*this, statement, params, BULK_OPTIONS);
}

bool TAG::OpenAll() { return OpenTags(SQL_TEXT::TAG_ALL, {}); }

bool TAG::OpenByName(const VYN_STRING& tagName) { return OpenTags(SQL_TEXT::TAG_BY_NAME, {tagName.GetBuffer()}); }

VYN_STRING TAG::NextTag(int32_t* tagId, VYN_STRING* dateText, VYN_STRING* trigramme) {
  // IsOpen is asked before the first row only, so a call after a failed open reports the end.
  const bool found = m_started ? NextRow() : (IsOpen() && FirstRow());
  m_started = true;
  if (!found) return VYN_STRING("");
  if (tagId) *tagId = GetLong(0);
  if (dateText) *dateText = VYN_STRING(WMFC::FormatDateText(GetDate(2)).c_str());
  if (trigramme) *trigramme = VYN_STRING(GetText(3));
  return VYN_STRING(GetText(1));
}

bool TAG::CreateTag(const VYN_STRING& tagName, int32_t userId) {
  // A failed lookup must not pass for a free name, so it ends here without an insert.
  if (!OpenByName(tagName)) {
    Close();
    return false;
  }
  // The lookup needs only the name: an empty one means that no row came back.
  const VYN_STRING found = NextTag(nullptr, nullptr, nullptr);
  Close();
  if (found.GetBuffer()[0] != '\0') return false;
  return m_sql->TryExecute(*this, SQL_TEXT::TAG_INSERT, {tagName.GetBuffer(), userId});
}

// ---------------------------------------------------------------- TAG_HISTORY

TAG_HISTORY::TAG_HISTORY(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
  SetRowsetSize(ROWSET_SIZE);
}

TAG_HISTORY::~TAG_HISTORY() { Close(); }

std::vector<PLATFORM::ODBC_BULK_COLUMN> TAG_HISTORY::BulkColumns() const {
  // Seven integers, one for each output of NextMember and in the same order.
  return std::vector<PLATFORM::ODBC_BULK_COLUMN>(7, k_tagInteger);
}

bool TAG_HISTORY::OpenMembers(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  m_started = false;
  return m_sql->TryOpen(*this, statement, params, BULK_OPTIONS);
}

bool TAG_HISTORY::OpenByTagName(const VYN_STRING& tagName) {
  return OpenMembers(SQL_TEXT::TAG_MEMBERS_BY_TAG_NAME, {tagName.GetBuffer()});
}

bool TAG_HISTORY::OpenMember(int32_t tagId, int32_t typeId, int32_t entityId) {
  return OpenMembers(SQL_TEXT::TAG_MEMBER, {tagId, typeId, entityId});
}

bool TAG_HISTORY::NextMember(int32_t* tagId, int32_t* typeId, int32_t* entityId, int32_t* version,
                             int32_t* versionNumber, int32_t* fileIndex, int32_t* position) {
  const bool found = m_started ? NextRow() : (IsOpen() && FirstRow());
  m_started = true;
  if (!found) return false;
  int32_t* outputs[] = {tagId, typeId, entityId, version, versionNumber, fileIndex, position};
  // A null output skips its column, so a caller asks just for what it needs.
  for (int32_t column = 0; column < 7; ++column)
    if (outputs[column]) *outputs[column] = GetLong(column);
  return true;
}

bool TAG_HISTORY::RunStatement(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  return m_sql->TryExecute(*this, statement, params);
}

bool TAG_HISTORY::AddMember(int32_t tagId, int32_t typeId, int32_t entityId, int32_t version, int32_t versionNumber,
                            int32_t fileIndex, int32_t position) {
  return RunStatement(SQL_TEXT::TAG_MEMBER_ADD, {tagId, typeId, entityId, version, versionNumber, fileIndex, position});
}

bool TAG_HISTORY::RemoveVersion(int32_t typeId, int32_t entityId, int32_t version) {
  return RunStatement(SQL_TEXT::TAG_VERSION_REMOVE, {typeId, entityId, version});
}

bool TAG_HISTORY::IsVersionTagged(int32_t typeId, int32_t entityId, int32_t version, int32_t versionNumber) {
  if (!OpenMembers(SQL_TEXT::TAG_VERSION_TAGGED, {typeId, entityId, version, versionNumber})) return true;
  // One fetched row is proof enough, so no member is read.
  const bool tagged = GetRowsFetched() != 0;
  Close();
  return tagged;
}

}  // namespace VYN::KCOM

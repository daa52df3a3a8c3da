#pragma once
// The tag record sets. TAG lists the tags (newest first) or the tag of a
// name, and creates a tag once per name. TAG_HISTORY lists a tag's members,
// adds a member (one of the same key is replaced), removes a version from
// every tag and tells whether a version is tagged. Both are bulk record sets
// (rowsets of 10,000 rows); every value is bound.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class TAG : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 10000;
  explicit TAG(SQL_DATABASE* database);
  ~TAG() override;

  bool OpenAll();
  bool OpenByName(const VYN_STRING& tagName);
  // The next tag's name ("" at the end, outputs untouched) with its id, its
  // date as "dd/mm/yyyy" and its creator's trigram.
  VYN_STRING NextTag(int32_t* tagId, VYN_STRING* dateText, VYN_STRING* trigramme);
  // True when a tag of that name was inserted for the user; false when it
  // exists already or on a failure.
  bool CreateTag(const VYN_STRING& tagName, int32_t userId);

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  bool OpenTags(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  SQL_DATABASE* m_sql;
  bool m_started = false;
};

class TAG_HISTORY : public WMFC::RECORD_SET {
 public:
  static constexpr int32_t ROWSET_SIZE = 10000;
  explicit TAG_HISTORY(SQL_DATABASE* database);
  ~TAG_HISTORY() override;

  // Ordered by file index, position, type, entity and version, newest
  // version number first.
  bool OpenByTagName(const VYN_STRING& tagName);
  bool OpenMember(int32_t tagId, int32_t typeId, int32_t entityId);
  // False at the end (outputs untouched).
  bool NextMember(int32_t* tagId, int32_t* typeId, int32_t* entityId, int32_t* version, int32_t* versionNumber,
                  int32_t* fileIndex, int32_t* position);
  bool AddMember(int32_t tagId, int32_t typeId, int32_t entityId, int32_t version, int32_t versionNumber,
                 int32_t fileIndex, int32_t position);
  bool RemoveVersion(int32_t typeId, int32_t entityId, int32_t version);
  // True after a database failure too (its text kept).
  bool IsVersionTagged(int32_t typeId, int32_t entityId, int32_t version, int32_t versionNumber);

 protected:
  std::vector<PLATFORM::ODBC_BULK_COLUMN> BulkColumns() const override;

 private:
  bool OpenMembers(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  bool RunStatement(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);
  SQL_DATABASE* m_sql;
  bool m_started = false;
};

}  // namespace VYN::KCOM

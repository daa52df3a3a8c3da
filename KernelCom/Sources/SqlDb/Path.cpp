/*
 * Answers questions about storage folders with one short query each: open this record set, read
 * the first row, close it again. Column 0 of a row is the id and column 1 the name. A missing row
 * and a database exception both give 0 or an empty string, and the kept error text tells them
 * apart.
 */
#include "KernelCom/Sources/SqlDb/Path.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

PATH::PATH(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) { WarnRecordSetWithoutDatabase(database); }

int32_t PATH::LookupId(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params) {
  try {
    m_sql->OpenRecordSet(*this, statement, params, 0);
    int32_t id = 0;
    if (GetRecordCount() != 0)
      id = GetLong(0);
    else
      SetErrorText("No Default Path");
    Close();
    return id;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

int32_t PATH::GetDefaultPathId() { return LookupId(SQL_TEXT::PATH_DEFAULT, {}); }

VYN_STRING PATH::GetDefaultPathName() {
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::PATH_DEFAULT, {}, 0);
    VYN_STRING name;
    if (GetRecordCount() != 0)
      name = GetText(1);
    else
      SetErrorText("No Default Path");
    Close();
    return name;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return VYN_STRING();
  }
}

const char* PATH::GetPathName(int32_t pathId) {
  // The name is copied into m_name before Close, so the returned pointer does not depend on the
  // open row; clearing it first makes each failure answer an empty string.
  m_name.clear();
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::PATH_BY_ID, {pathId}, 0);
    if (GetRecordCount() != 0)
      m_name = GetText(1);
    else
      SetErrorText("Unknown Path");
    Close();
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return m_name.c_str();
}

// An unknown name keeps the default-path lookups' text.
int32_t PATH::GetPathId(const VYN_STRING& pathName) {
  return LookupId(SQL_TEXT::PATH_BY_NAME, {pathName.GetBuffer()});
}

int32_t PATH::GetNextPathId(int32_t pathId) {
  try {
    m_sql->OpenRecordSet(*this, pathId == 0 ? SQL_TEXT::PATH_NEXT_FIRST : SQL_TEXT::PATH_NEXT, {pathId}, 0);
    int32_t id = 0;
    if (GetRecordCount() == 0) {
      SetErrorText("Unknown Path");
    } else if (pathId == 0) {
      id = GetLong(0);
    } else {
      // With ids 1, 3 and 7, asking for 3 opens on the row of 3 and moves on to 7; asking for 7
      // ends past the last row and gives 0.
      Move(1, FETCH_NEXT);
      // No later path: the row after the given one is missing, or is the
      // given one itself.
      id = IsEOF() ? 0 : GetLong(0);
      if (id == pathId) id = 0;
    }
    Close();
    return id;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

}  // namespace VYN::KCOM

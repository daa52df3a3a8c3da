/*
 * Maps source file names to ids and back through single-row queries on one shared record set. Each
 * lookup opens the set, copies what it needs out of the row and closes it again, so results
 * outlive the cursor.
 */
#include "KernelCom/Sources/SqlDb/Files.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

FILES::FILES(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) { WarnRecordSetWithoutDatabase(database); }

int32_t FILES::GetFileId(const VYN_STRING& fileName) {
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::FILE_BY_NAME, {fileName.GetBuffer()}, 0);
    int32_t id = 0;
    // The error text is set only here, so a 0 can be told apart by its text: unknown name or
    // database failure.
    if (GetRecordCount() != 0)
      id = GetLong(0);
    else
      SetErrorText("Unknown File");
    Close();
    return id;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

int32_t FILES::GetOrCreateFileId(const VYN_STRING& fileName) {
  const int32_t known = GetFileId(fileName);
  if (known != 0) return known;
  try {
    m_sql->Execute(SQL_TEXT::FILE_INSERT, {fileName.GetBuffer()});
    // The insert hands back no id, so the new row is read again by name.
    m_sql->OpenRecordSet(*this, SQL_TEXT::FILE_BY_NAME, {fileName.GetBuffer()}, 0);
    const int32_t id = GetRecordCount() != 0 ? GetLong(0) : 0;
    Close();
    return id;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

const char* FILES::GetFileName(int32_t fileId) {
  m_name.clear();
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::FILE_BY_ID, {fileId}, 0);
    if (GetRecordCount() != 0)
      m_name = GetText(1);
    else
      SetErrorText("Unknown File");
    Close();
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return m_name.c_str();
}

}  // namespace VYN::KCOM

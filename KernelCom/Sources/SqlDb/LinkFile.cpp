/*
 * Writes links between two file ids and reads back a linked file's main file name through the
 * shared connection, turning database exceptions into a kept error text.
 */
#include "KernelCom/Sources/SqlDb/LinkFile.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

LINK_FILE::LINK_FILE(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

bool LINK_FILE::AddLink(int32_t mainFileId, int32_t linkedFileId) {
  try {
    m_sql->Execute(SQL_TEXT::LINK_INSERT, {mainFileId, linkedFileId});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

const VYN_STRING& LINK_FILE::GetMainFileName(const VYN_STRING& linkedFileName) {
  static VYN_STRING s_mainFileName;
  // Cleared first, so a missing link or a failed query answers an empty string rather than the
  // name left by the previous call.
  s_mainFileName = VYN_STRING();
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::LINK_MAIN_NAME, {linkedFileName.GetBuffer()}, 0);
    if (GetRecordCount() != 0) s_mainFileName = GetText(2);
    Close();
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return s_mainFileName;
}

}  // namespace VYN::KCOM

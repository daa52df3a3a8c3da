/*
 * Asks the data source for its current local time through one lazily created record set, reading
 * the first column of the answer.
 */
#include "KernelCom/Sources/SqlDb/System.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {
SYSTEM* g_systemRecordSet = nullptr;
}  // namespace

SYSTEM::SYSTEM(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database);
}

SYSTEM* SYSTEM::Instance() {
  if (!g_systemRecordSet) g_systemRecordSet = new SYSTEM(SQL_DATABASE::Instance());
  return g_systemRecordSet;
}

// Deleting null does nothing, so this may be called twice, and a later Instance starts afresh.
void SYSTEM::Release() {
  delete g_systemRecordSet;
  g_systemRecordSet = nullptr;
}

bool SYSTEM::Exists() { return g_systemRecordSet != nullptr; }

// An empty result keeps the previous text, as a failure does.
const VYN_STRING& SYSTEM::GetServerDate() {
  static VYN_STRING s_serverDate;
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::SERVER_DATE, {}, 0);
    if (GetRecordCount() != 0) s_serverDate = GetText(0);
    Close();
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
  }
  return s_serverDate;
}

const VYN_STRING& SYSTEM::GetFixedCode() {
  static const VYN_STRING s_fixedCode(FIXED_CODE);
  return s_fixedCode;
}

}  // namespace VYN::KCOM

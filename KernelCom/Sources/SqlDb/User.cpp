/*
 * Opens the user table as a record set whose rows the caller then steps through and reads column
 * by column.
 */
#include "KernelCom/Sources/SqlDb/User.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

USER::USER(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) { WarnRecordSetWithoutDatabase(database); }

bool USER::OpenAll(std::string* failure) {
  try {
    // Thrown so that a missing database reaches *failure the same way as a driver error.
    if (!m_sql) throw WMFC::DB_EXCEPTION(1001, "no database");
    m_sql->OpenRecordSet(*this, SQL_TEXT::USER_ALL, {}, 0);
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    if (failure) *failure = WMFC::GetDbErrorText(e, WMFC::DB_ERROR_TABLE::CONNECTION);
    return false;
  }
}

const VYN_STRING& USER::GetTrigramme() {
  m_trigramme = VYN_STRING(GetText(1));
  return m_trigramme;
}

}  // namespace VYN::KCOM

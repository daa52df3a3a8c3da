/*
 * Looks up, by software name, the database version the software expects, and keeps a missing row
 * apart from a database failure by the text returned.
 */
#include "KernelCom/Sources/SqlDb/DatabaseVersion.h"

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

DATABASE_VERSION::DATABASE_VERSION(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) {
  WarnRecordSetWithoutDatabase(database, true);
}

VYN_STRING DATABASE_VERSION::GetVersionName(const VYN_STRING& softwareName) {
  try {
    m_sql->OpenRecordSet(*this, SQL_TEXT::VERSION_BY_SOFT, {softwareName.GetBuffer()}, 0);
    // A missing row is no exception: it sets its own error text and still reaches Close below.
    VYN_STRING version;
    if (GetRecordCount() != 0) {
      version = GetText(1);
    } else {
      SetErrorText("Invalid Soft Name");
      version = "Invalid Version";
    }
    Close();
    return version;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return VYN_STRING();
  }
}

}  // namespace VYN::KCOM

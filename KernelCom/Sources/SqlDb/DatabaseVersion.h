#pragma once
// The record set of the expected database versions (DatabaseVersionTable).

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class DATABASE_VERSION : public WMFC::RECORD_SET {
 public:
  explicit DATABASE_VERSION(SQL_DATABASE* database);

  // The version the software expects; "Invalid Version" (error text
  // "Invalid Soft Name") without a row; "" after a database failure.
  VYN_STRING GetVersionName(const VYN_STRING& softwareName);

 private:
  SQL_DATABASE* m_sql;
};

}  // namespace VYN::KCOM

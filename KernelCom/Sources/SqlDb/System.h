#pragma once
// The server-clock record set, one shared instance: the data source's
// current local date and time in its own text form, and the fixed user code
// (the default of the ini key UserDBLogin).

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class SYSTEM : public WMFC::RECORD_SET {
 public:
  static constexpr const char* FIXED_CODE = "DEV";

  static SYSTEM* Instance();
  static void Release();
  static bool Exists();

  // Shared; keeps its previous value after a database failure ("" at first).
  const VYN_STRING& GetServerDate();
  static const VYN_STRING& GetFixedCode();

 private:
  explicit SYSTEM(SQL_DATABASE* database);
  SQL_DATABASE* m_sql;
};

}  // namespace VYN::KCOM

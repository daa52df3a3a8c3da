#pragma once
// The record set of the storage folders (PathTable): the default path, a
// path's name by id and id by name, and the walk from one path id to the
// next. Not-found answers keep "No Default Path" or "Unknown Path" as error
// text; database failures keep the driver's text and answer 0 or "".

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCom/Sources/SqlDb/SqlStatements.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class PATH : public WMFC::RECORD_SET {
 public:
  explicit PATH(SQL_DATABASE* database);

  int32_t GetDefaultPathId();
  VYN_STRING GetDefaultPathName();
  // The name; valid until the record set is used again.
  const char* GetPathName(int32_t pathId);
  int32_t GetPathId(const VYN_STRING& pathName);
  // 0: the lowest id. Another id: the next higher id, or 0 when there is
  // none.
  int32_t GetNextPathId(int32_t pathId);

 private:
  // The first row's PathId; 0 with "No Default Path" without a row.
  int32_t LookupId(SQL_TEXT statement, const std::vector<PLATFORM::ODBC_PARAM>& params);

  SQL_DATABASE* m_sql;
  std::string m_name;
};

}  // namespace VYN::KCOM

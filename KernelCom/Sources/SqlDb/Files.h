#pragma once
// The record set of the source files (FileTable): a file's id by exact name
// (quotes, backslashes, '%' and '_' are plain characters), its name by id,
// and the id of a name inserted when missing. Not-found answers keep
// "Unknown File" as error text.

#include <cstdint>
#include <string>

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class FILES : public WMFC::RECORD_SET {
 public:
  explicit FILES(SQL_DATABASE* database);

  // 0 when unknown or after a failure.
  int32_t GetFileId(const VYN_STRING& fileName);
  int32_t GetOrCreateFileId(const VYN_STRING& fileName);
  // "" when unknown; valid until the record set is used again.
  const char* GetFileName(int32_t fileId);

 private:
  SQL_DATABASE* m_sql;
  std::string m_name;
};

}  // namespace VYN::KCOM

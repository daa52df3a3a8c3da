#pragma once
// The record set of the links between source files (LinkFileTable).

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class LINK_FILE : public WMFC::RECORD_SET {
 public:
  explicit LINK_FILE(SQL_DATABASE* database);

  bool AddLink(int32_t mainFileId, int32_t linkedFileId);
  // The name of the main file of a linked file; "" when it has no link. The
  // string is shared by every call and overwritten by the next.
  const VYN_STRING& GetMainFileName(const VYN_STRING& linkedFileName);

 private:
  SQL_DATABASE* m_sql;
};

}  // namespace VYN::KCOM

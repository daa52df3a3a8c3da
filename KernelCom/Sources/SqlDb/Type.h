#pragma once
// The type-table record set, one shared instance that keeps the whole type
// table open (ordered by name, byte-wise) for the program's lifetime and
// searches it by moving its cursor; only GetTypeOccurence queries again.
// A database failure records its text and answers false, 0, -1 or "".

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class TYPE : public WMFC::RECORD_SET {
 public:
  // On first use opens the table and counts its rows.
  static TYPE* Instance();
  static void Release();
  static bool Exists();

  int32_t GetCount() const { return m_count; }
  int32_t GetCurrentTypeId() const { return GetLong(0); }
  const char* GetCurrentTypeName() const { return GetText(1); }
  // True with that row current.
  bool HasType(int32_t typeId);
  // The open result shows the new row only after it is queried again.
  bool InsertType(int32_t typeId, const VYN_STRING& typeName);
  const char* GetTypeName(int32_t typeId);
  // 0: the first type's id; else the id of the row after that type, 0 at
  // the end or when the type is unknown.
  int32_t GetNextTypeId(int32_t typeId);
  // Queries again; -1 for an unknown type.
  int32_t GetTypeOccurence(int32_t typeId);
  bool IncrementTypeOccurence(int32_t typeId);
  // The id of the first type of that name (case-sensitive); 0 when none.
  int32_t GetTypeId(const VYN_STRING& typeName);

  ~TYPE() override;

 private:
  explicit TYPE(SQL_DATABASE* database);
  bool Find(int32_t typeId);

  SQL_DATABASE* m_sql;
  int32_t m_count = 0;
};

}  // namespace VYN::KCOM

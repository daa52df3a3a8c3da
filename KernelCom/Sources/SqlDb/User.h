#pragma once
// The record set of the user table: every user, ordered by trigram,
// descending. A right is granted only when its column holds exactly 1.

#include <cstdint>
#include <string>

#include "KernelCore/Sources/Tools/VynString.h"
#include "MFC_Wrapper/Sources/Database/RecordSet.h"

namespace VYN::KCOM {

class SQL_DATABASE;

class USER : public WMFC::RECORD_SET {
 public:
  explicit USER(SQL_DATABASE* database);

  // Opens every row. False after a database failure, with the driver's text
  // in *failure when given; the record set's error text is not touched.
  bool OpenAll(std::string* failure = nullptr);
  void MoveNext() { Move(1, FETCH_NEXT); }

  int32_t GetUserId() const { return GetLong(0); }
  // A copy of the current row's trigram, kept by the record set.
  const VYN_STRING& GetTrigramme();
  bool HasAccessRight() const { return GetLong(2) == 1; }
  bool HasAddUserRight() const { return GetLong(3) == 1; }
  bool HasDeleteRight() const { return GetLong(4) == 1; }
  bool HasPurgeRight() const { return GetLong(5) == 1; }
  bool HasUpdateRight() const { return GetLong(6) == 1; }

 private:
  SQL_DATABASE* m_sql;
  VYN_STRING m_trigramme;
};

}  // namespace VYN::KCOM

/*
 * Keeps the type table open as one result and answers questions by walking it from the first row.
 * The searches share one cursor, so a lookup also changes what GetCurrentTypeId and
 * GetCurrentTypeName return. Inserts and increments go straight to the database and leave the open
 * result as it was until Requery.
 */
#include "KernelCom/Sources/SqlDb/Type.h"

#include <cstring>

#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::KCOM {

namespace {
TYPE* g_typeRecordSet = nullptr;
}  // namespace

TYPE::TYPE(SQL_DATABASE* database) : RECORD_SET(database), m_sql(database) { WarnRecordSetWithoutDatabase(database); }

TYPE::~TYPE() { Close(); }

TYPE* TYPE::Instance() {
  if (g_typeRecordSet) return g_typeRecordSet;
  TYPE* type = new TYPE(SQL_DATABASE::Instance());
  // Stored before the open, so after a failure the same empty instance is returned until Release;
  // the open is not tried again.
  g_typeRecordSet = type;
  try {
    type->m_sql->OpenRecordSet(*type, SQL_TEXT::TYPE_ALL, {}, 0);
    // BOF and EOF together mean an empty result, in which there is no row to move to.
    if (!(type->IsBOF() && type->IsEOF())) {
      type->Move(1, FETCH_FIRST);
      while (!type->IsEOF()) {
        ++type->m_count;
        type->Move(1, FETCH_NEXT);
      }
    }
  } catch (const WMFC::DB_EXCEPTION& e) {
    type->SetErrorFromException(&e);
    type->m_count = 0;
  }
  return type;
}

void TYPE::Release() {
  delete g_typeRecordSet;
  g_typeRecordSet = nullptr;
}

bool TYPE::Exists() { return g_typeRecordSet != nullptr; }

// Leaves the cursor on the matching row, on which GetTypeName, GetNextTypeId and GetTypeOccurence
// rely; exceptions are left to the callers.
bool TYPE::Find(int32_t typeId) {
  if (!IsOpen() || (IsBOF() && IsEOF())) return false;
  for (Move(1, FETCH_FIRST); !IsEOF(); Move(1, FETCH_NEXT))
    if (GetLong(0) == typeId) return true;
  return false;
}

bool TYPE::HasType(int32_t typeId) {
  try {
    return Find(typeId);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

bool TYPE::InsertType(int32_t typeId, const VYN_STRING& typeName) {
  try {
    m_sql->Execute(SQL_TEXT::TYPE_INSERT, {typeId, typeName.GetBuffer(), 0});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

const char* TYPE::GetTypeName(int32_t typeId) { return HasType(typeId) ? GetText(1) : ""; }

int32_t TYPE::GetNextTypeId(int32_t typeId) {
  try {
    if (!IsOpen() || (IsBOF() && IsEOF())) return 0;
    Move(1, FETCH_FIRST);
    // With ids 7, 3, 9 in name order, 0 gives 7, 7 gives 3 and 9 gives 0, which ends the walk.
    if (typeId == 0) return GetLong(0);
    if (!Find(typeId)) return 0;
    Move(1, FETCH_NEXT);
    return IsEOF() ? 0 : GetLong(0);
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

int32_t TYPE::GetTypeOccurence(int32_t typeId) {
  try {
    // Needed to see increments made since the last query; m_count is not counted again.
    Requery();
    return Find(typeId) ? GetLong(2) : -1;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return -1;
  }
}

bool TYPE::IncrementTypeOccurence(int32_t typeId) {
  try {
    m_sql->Execute(SQL_TEXT::TYPE_INCREMENT, {typeId});
    return true;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return false;
  }
}

int32_t TYPE::GetTypeId(const VYN_STRING& typeName) {
  try {
    if (!IsOpen() || (IsBOF() && IsEOF())) return 0;
    for (Move(1, FETCH_FIRST); !IsEOF(); Move(1, FETCH_NEXT))
      if (std::strcmp(GetText(1), typeName.GetBuffer()) == 0) return GetLong(0);
    return 0;
  } catch (const WMFC::DB_EXCEPTION& e) {
    SetErrorFromException(&e);
    return 0;
  }
}

}  // namespace VYN::KCOM

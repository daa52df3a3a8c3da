/*
 * Writes the phrase that tells which stored object a warning is about, into a buffer the caller
 * supplies.
 */
#include "KernelCom/Sources/ComBasis/StoredObjectSource.h"

#include <cstdio>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

void DescribeStoredObject(char* out, size_t size, const char* part, int32_t classId, int32_t objectId,
                          int32_t databankId, const char* file) {
  if (out == nullptr || size == 0) return;
  const VYN_STRING typeName = COM_SERVICE::GetTypeName(classId);
  // Stays empty for databank 0. The longest suffix, 13 characters and an 11-character number,
  // needs 25 bytes with its terminator, so 32 hold it.
  char databank[32] = "";
  if (databankId != 0) std::snprintf(databank, sizeof(databank), " of databank %d", databankId);
  std::snprintf(out, size, "in the %s of %s(%d)::%d%s (from %s)", part, typeName.GetBuffer(), classId, objectId,
                databank, file);
}

const char* StoredObjectFile(const COM_HANDLE* handle) {
  const DATABASE* database = handle != nullptr ? handle->GetDatabase() : nullptr;
  return database != nullptr ? database->GetName().GetBuffer() : "no database";
}

void STORED_OBJECT_SOURCE::DescribeLogSource(char* out, size_t size) const {
  if (m_handle == nullptr) {
    // Without a handle the buffer still gets a terminator, so the caller reads an empty text and
    // not leftover bytes.
    if (out != nullptr && size > 0) out[0] = '\0';
    return;
  }
  DescribeStoredObject(out, size, m_part, m_handle->GetClassId(), m_handle->GetObjectId(), 0,
                       StoredObjectFile(m_handle));
}

}  // namespace VYN

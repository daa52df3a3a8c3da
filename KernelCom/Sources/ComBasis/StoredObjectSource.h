#pragma once
// The name of an object of stored data in the warnings raised while it is
// read: set as the thread's log source (LOG_SOURCE_SCOPE, Log.h) where a
// loader reads an object's chunks or decodes its image, so that every
// warning of the readers below, whatever their own text, ends with
// "in the chunks of TYPE(class)::id (from FILE)". The file is the name of
// the object's database; an object of none says "no database". Reading the
// handle's fields only, it never logs.

#include <cstddef>
#include <cstdint>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

class COM_HANDLE;

// Writes "in the PART of TYPE(class)::id" and, with a databank id other than
// 0, " of databank N", then " (from FILE)" into out (cut to size - 1).
void DescribeStoredObject(char* out, size_t size, const char* part, int32_t classId, int32_t objectId,
                          int32_t databankId, const char* file);
// The name of the handle's database, "no database" without one.
const char* StoredObjectFile(const COM_HANDLE* handle);

class STORED_OBJECT_SOURCE final : public LOG_SOURCE {
 public:
  // part names what is read of the object: "chunks", "image", "data".
  STORED_OBJECT_SOURCE(const COM_HANDLE* handle, const char* part) : m_handle(handle), m_part(part) {}
  void DescribeLogSource(char* out, size_t size) const override;

 private:
  const COM_HANDLE* m_handle;
  const char* m_part;
};

}  // namespace VYN

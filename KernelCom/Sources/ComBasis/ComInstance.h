#pragma once
// Reference to an object through its handle: exactly 4 bytes, as argument
// blocks, script stacks and stored images see it. In data just read, the same
// word holds the object's packed id until it is resolved.
//
// Only the slot is defined here; the counting operations (construction from
// ids and handles, copies, release, loading on use, calls by method number)
// belong to the handle layer.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

class COM_HANDLE;

class COM_INSTANCE {
 public:
  COM_INSTANCE() = default;
  // Copies must count a reference: not available on the bare slot.
  COM_INSTANCE(const COM_INSTANCE&) = delete;
  COM_INSTANCE& operator=(const COM_INSTANCE&) = delete;

  COM_HANDLE* GetHandle() const { return m_handle.Get(); }
  bool IsNull() const { return m_handle.Raw() == 0; }
  // The 4-byte word as stored (a handle address or a packed id).
  uint32_t GetWord() const { return m_handle.Raw(); }

 protected:
  P32<COM_HANDLE> m_handle;
};

static_assert(sizeof(COM_INSTANCE) == 4, "a reference takes one 4-byte slot");

}  // namespace VYN

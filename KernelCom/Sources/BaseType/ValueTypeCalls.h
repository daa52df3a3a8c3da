#pragma once
// What the system-method callbacks of the value types (the base types and
// the geometric types) share: values read and written at an offset with
// memcpy (argument blocks and result storage have no alignment), the text
// argument of a from-text call, the text result of a to-text call, and the
// one-byte "converted" result.

#include <cstdint>
#include <cstring>
#include <new>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::VALUE_TYPE_CALLS {

template <typename T>
T Load(const void* address, int offset = 0) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(address) + offset, sizeof(T));
  return value;
}

template <typename T>
void Store(void* address, T value, int offset = 0) {
  std::memcpy(static_cast<uint8_t*>(address) + offset, &value, sizeof(T));
}

// The one-byte result of a from-text call (nothing without result storage).
inline void SetConverted(void* result, bool converted) {
  if (result != nullptr) Store<uint8_t>(result, converted ? 1 : 0);
}

// The text at the start of an argument block: a second view of the caller's
// string, copied word for word into aligned storage and never destroyed.
class ARGUMENT_TEXT {
 public:
  explicit ARGUMENT_TEXT(const void* arguments) {
    if (arguments != nullptr)
      std::memcpy(m_storage, arguments, sizeof(VYN_STRING));
    else
      new (m_storage) VYN_STRING();
  }
  const VYN_STRING& Get() const { return *std::launder(reinterpret_cast<const VYN_STRING*>(m_storage)); }
  const char* GetText() const { return Get().GetBuffer(); }

 private:
  alignas(VYN_STRING) unsigned char m_storage[sizeof(VYN_STRING)];
};

// The text result of a to-text call, constructed in the result storage.
inline VYN_STRING* ConstructText(void* result) { return new (result) VYN_STRING(); }

}  // namespace VYN::VALUE_TYPE_CALLS

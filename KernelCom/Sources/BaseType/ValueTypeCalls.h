#pragma once
// What the system-method callbacks of the value types (the base types and
// the geometric types) share: values read and written at an offset with
// memcpy (argument blocks and result storage have no alignment), the text
// argument of a from-text call, the value a by-address argument names, the
// text result of a to-text call, and the one-byte "converted" result.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ScriptWords.h"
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

// The text at the start of an argument block: a copy of the caller's text
// when its three words are sound (SCRIPT_WORDS), the empty text, warned,
// otherwise.
class ARGUMENT_TEXT {
 public:
  explicit ARGUMENT_TEXT(const void* arguments)
      : m_text(arguments != nullptr ? SCRIPT_WORDS::Text(arguments) : VYN_STRING()) {}
  const VYN_STRING& Get() const { return m_text; }
  const char* GetText() const { return m_text.GetBuffer(); }

 private:
  VYN_STRING m_text;
};

// The text result of a to-text call, constructed in the result storage,
// which need not be aligned (nothing without storage).
inline void StoreText(void* result, VYN_STRING text) {
  if (result != nullptr) ConstructInSlot<VYN_STRING>(result, std::move(text));
}

// A value of n bytes whose address is the first word of the argument block,
// when script memory holds it whole there (SCRIPT_WORDS); null otherwise.
inline void* AddressArgument(const void* arguments, int32_t n) {
  return arguments != nullptr ? SCRIPT_WORDS::Address(Load<uint32_t>(arguments), n) : nullptr;
}

}  // namespace VYN::VALUE_TYPE_CALLS

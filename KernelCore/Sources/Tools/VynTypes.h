#pragma once
// Basic widths of the engine's stored data, and the 4-byte pointer.
//
// The engine's data, script byte code and script-visible memory were laid out
// for 4-byte pointers. Every slot that scripts, argument blocks or stored
// images see keeps 4 bytes here: such a slot holds a P32<T>, which can only
// address the low 4 GB, where the engine heap and the static data live.

#include <cstddef>
#include <cstdint>

namespace VYN {

using BOOL = int32_t;  // 4-byte boolean of the stored data
constexpr BOOL VYN_TRUE = 1;
constexpr BOOL VYN_FALSE = 0;

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;

namespace P32Detail {
// Reports a pointer that does not fit a 4-byte slot. Never returns normally
// with a truncated value: the caller stores 0 after the report.
[[gnu::cold]] void ReportHighPointer(const void* address);
}  // namespace P32Detail

// A pointer stored in 4 bytes. Converting a pointer at or above 4 GB is a
// programming error: it is reported and the slot becomes null.
template <typename T>
class P32 {
 public:
  constexpr P32() = default;
  constexpr P32(std::nullptr_t) {}
  P32(T* pointer) : m_value(Encode(pointer)) {}

  P32& operator=(T* pointer) {
    m_value = Encode(pointer);
    return *this;
  }
  P32& operator=(std::nullptr_t) {
    m_value = 0;
    return *this;
  }

  T* Get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(m_value)); }
  operator T*() const { return Get(); }
  T* operator->() const { return Get(); }
  template <typename U = T>
  U& operator*() const { return *Get(); }
  explicit operator bool() const { return m_value != 0; }

  uint32_t Raw() const { return m_value; }
  void SetRaw(uint32_t value) { m_value = value; }
  static P32 FromRaw(uint32_t value) {
    P32 p;
    p.m_value = value;
    return p;
  }

  // True when the pointer can be held in 4 bytes.
  static bool Fits(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer) <= UINT32_MAX;
  }

 private:
  static uint32_t Encode(const void* pointer) {
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    if (value > UINT32_MAX) [[unlikely]] {
      P32Detail::ReportHighPointer(pointer);
      return 0;
    }
    return static_cast<uint32_t>(value);
  }

  uint32_t m_value = 0;
};

static_assert(sizeof(P32<char>) == 4);
static_assert(sizeof(BOOL) == 4);

}  // namespace VYN

#pragma once
// The engine's 8-bit string: an owning value with a growable, zero-terminated
// buffer. Buffers of 8 to 512 bytes come from seven size-class pools, larger
// ones from the engine heap. A string without buffer reads as "".
//
// Stored form (Write / Read): a signed 32-bit length, then exactly that many
// bytes; no terminator.

#include <cstdarg>
#include <cstdint>

#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

class VYN_STRING {
 public:
  // Tag of the constructor that only reserves room: VYN_STRING(VYN_STRING::Reserved, 64).
  struct RESERVE_TAG {};
  static constexpr RESERVE_TAG Reserved{};

  static constexpr int32_t FORMAT_BUFFER_SIZE = 20480;
  static constexpr int32_t LARGEST_POOLED = 512;

  // An empty string, returned by reference by lookups that find nothing.
  static const VYN_STRING EMPTY_STRING;

  // ---- construction ----
  constexpr VYN_STRING() = default;
  VYN_STRING(RESERVE_TAG, int32_t capacity);
  VYN_STRING(const char* text);
  VYN_STRING(const char* text, int32_t max);
  VYN_STRING(char fill, int32_t count);
  VYN_STRING(const VYN_STRING& other);
  VYN_STRING(VYN_STRING&& other) noexcept
      : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity) {
    other.m_buffer = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
  }
  explicit VYN_STRING(int32_t value);
  explicit VYN_STRING(float value);
  explicit VYN_STRING(double value);
  explicit VYN_STRING(bool value);
  // In line: most strings destroyed are empty or moved from, with nothing
  // to give back.
  ~VYN_STRING() {
    if (m_buffer) ReleaseOwnBuffer();
  }

  // ---- storage ----
  void Reserve(int32_t n);
  void Grow(int32_t n);
  void FreeBuffer();
  void Assign(const char* bytes, int32_t n);
  void Clear(bool keepBuffer = false);
  void Resize(int32_t n, char fill = 0);
  void SetLength(int32_t n);
  void UpdateLength();
  static void ReleasePools();
  static int32_t GetPoolMemory();
  static int32_t GetPoolFreeMemory();
  // True when buffer is a string buffer of that capacity in use now (the
  // room a string's buffer and capacity words name).
  static bool IsLiveBuffer(const void* buffer, int32_t capacity);
  bool IsValid() const;

  // ---- assignment and concatenation ----
  VYN_STRING& operator=(const VYN_STRING& other);
  VYN_STRING& operator=(VYN_STRING&& other) noexcept;
  VYN_STRING& operator=(const char* text);
  VYN_STRING& operator+=(const VYN_STRING& other);
  VYN_STRING& operator+=(const char* text);
  VYN_STRING& operator+=(char c);
  VYN_STRING& operator+=(int32_t value);
  VYN_STRING& operator+=(float value);
  VYN_STRING& operator+=(double value);
  VYN_STRING& operator+=(bool value);
  VYN_STRING operator+(const VYN_STRING& other) const;
  VYN_STRING operator+(char c) const;

  // ---- access ----
  const char* GetBuffer() const { return m_buffer ? m_buffer.Get() : s_emptyText; }
  char* GetWritableBuffer() { return m_buffer ? m_buffer.Get() : s_emptyText; }
  char* GetRawBuffer() const { return m_buffer.Get(); }
  int32_t GetSize() const { return m_length; }
  int32_t GetCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_length == 0; }
  char& operator[](int32_t i) { return GetWritableBuffer()[i]; }
  const char& operator[](int32_t i) const { return GetBuffer()[i]; }
  char& At(int32_t i) { return GetWritableBuffer()[i]; }
  const char& At(int32_t i) const { return GetBuffer()[i]; }
  char* CharAddress(int32_t i) { return GetWritableBuffer() + i; }
  char GetChar(int32_t i) const { return GetBuffer()[i]; }
  void SetChar(int32_t i, char c) { GetWritableBuffer()[i] = c; }

  // ---- comparison (unsigned bytes) ----
  bool operator==(const VYN_STRING& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const VYN_STRING& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }
  bool EqualsNoCase(const VYN_STRING& other) const;
  bool EqualsNoCaseText(const char* text) const;
  bool operator<(const VYN_STRING& other) const;
  bool operator<(const char* text) const;
  bool operator<=(const VYN_STRING& other) const;
  bool operator<=(const char* text) const;
  bool operator>(const VYN_STRING& other) const { return !(*this <= other); }
  bool operator>(const char* text) const { return !(*this <= text); }
  bool operator>=(const VYN_STRING& other) const { return !(*this < other); }
  bool operator>=(const char* text) const { return !(*this < text); }

  // ---- search (-1: not found) ----
  int32_t Find(const char* pattern, int32_t start = 0) const;
  int32_t Find(const VYN_STRING& pattern, int32_t start = 0) const { return Find(pattern.GetBuffer(), start); }
  int32_t FindChar(char c, int32_t start = 0) const;
  int32_t ReverseFind(const char* pattern, int32_t start = 0) const;
  int32_t ReverseFind(const VYN_STRING& pattern, int32_t start = 0) const {
    return ReverseFind(pattern.GetBuffer(), start);
  }
  int32_t ReverseFindChar(char c, int32_t start = 0) const;
  int32_t Count(const char* pattern, int32_t start = 0) const;
  int32_t CountChar(char c, int32_t start = 0) const;

  // ---- sub-strings (new strings) ----
  VYN_STRING ExtractMid(int32_t start, int32_t count) const;
  VYN_STRING ExtractLeft(int32_t n) const;
  VYN_STRING ExtractRight(int32_t n) const;
  VYN_STRING ExtractFrom(int32_t start) const;
  VYN_STRING EraseMid(int32_t start, int32_t count) const;
  VYN_STRING EraseLeft(int32_t n) const;
  VYN_STRING EraseRight(int32_t n) const;
  VYN_STRING EraseFrom(int32_t start) const;
  bool SplitPath(VYN_STRING& directory, VYN_STRING& name) const;
  int32_t Replace(const char* from, const char* to);
  int32_t Replace(const VYN_STRING& from, const VYN_STRING& to) {
    return Replace(from.GetBuffer(), to.GetBuffer());
  }

  // ---- case, trimming, order ----
  void ToUpper();
  void ToLower();
  VYN_STRING GetUpper() const;
  VYN_STRING GetLower() const;
  void Reverse();
  int32_t TrimLeft(char extra = 0);
  int32_t TrimRight(char extra = 0);

  // ---- conversions ----
  int32_t ToInt() const;
  int32_t ToLong() const;
  float ToFloat() const;
  bool ToBool() const;
  VYN_STRING& FromInt(int32_t value);
  VYN_STRING& FromFloat(float value);
  VYN_STRING& FromDouble(double value);
  VYN_STRING& FromBool(bool value);
  VYN_STRING& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  VYN_STRING& FormatV(const char* format, va_list arguments);
  VYN_STRING& FormatTime(int32_t milliseconds);
  VYN_STRING& FormatSize(int32_t bytes);

  // ---- stored form ----
  void Write(KCORE::IO_STREAM& stream) const;
  // False (string left empty) on a negative length or one beyond the bytes
  // the stream still holds.
  bool Read(KCORE::IO_STREAM& stream);

 private:
  static char s_emptyText[1];

  // Gives the buffer back to its pool or the heap (the destructor's work).
  void ReleaseOwnBuffer();

  P32<char> m_buffer;
  int32_t m_length = 0;
  int32_t m_capacity = 0;
};

static_assert(sizeof(VYN_STRING) == 12);

// The shared empty string (object names that handles do not keep).
const VYN_STRING& EmptyVynString();
const VYN_STRING& EmptyVynString(const void* object);

}  // namespace VYN

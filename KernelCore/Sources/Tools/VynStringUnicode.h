#pragma once
// The engine's 16-bit string, the twin of VYN_STRING for localised texts: an
// owning value with a growable, zero-terminated buffer of char16_t code units
// (no surrogate handling). Buffers of 8 to 512 bytes come from seven
// size-class pools, larger ones from the engine heap. A string without buffer
// reads as the shared empty text.
//
// Lengths and positions are in characters; the capacity field counts bytes
// (always even) while GetCapacity answers characters. Texts of any length are
// measured whole: nothing is cut at a fixed size.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

class VYN_STRING;

class VYN_STRING_UNICODE {
 public:
  // Tag of the constructor that only reserves room for n characters.
  struct RESERVE_TAG {};
  static constexpr RESERVE_TAG Reserved{};

  static constexpr int32_t LARGEST_POOLED = 512;

  // Characters before the first zero of a 16-bit text (0 for null).
  static int32_t GetTextLength(const char16_t* text);

  // ---- construction ----
  constexpr VYN_STRING_UNICODE() = default;
  VYN_STRING_UNICODE(RESERVE_TAG, int32_t capacity);
  VYN_STRING_UNICODE(const char16_t* text);
  VYN_STRING_UNICODE(const VYN_STRING_UNICODE& other);
  VYN_STRING_UNICODE(VYN_STRING_UNICODE&& other) noexcept;
  explicit VYN_STRING_UNICODE(const VYN_STRING& text);
  ~VYN_STRING_UNICODE();

  // ---- storage ----
  // Room for n characters (terminator included); a smaller n below the
  // length cuts the string to n.
  void Reserve(int32_t n);
  // Room for n characters with a quarter more, when there is less.
  void Grow(int32_t n);
  void FreeBuffer();
  // The string becomes the n characters at text (which may lie in its own
  // buffer).
  void Assign(const char16_t* text, int32_t n);
  void Clear(bool keepBuffer = false);
  // Cuts to n, or lengthens to n with fill (a zero fill only makes room).
  void Resize(int32_t n, char16_t fill = 0);
  // Sets the length and writes the terminator; n must fit the buffer.
  void SetLength(int32_t n);
  // The length recomputed from the terminator after direct writes.
  void UpdateLength();
  bool IsValid() const;

  // ---- assignment and concatenation ----
  VYN_STRING_UNICODE& operator=(const VYN_STRING_UNICODE& other);
  VYN_STRING_UNICODE& operator=(VYN_STRING_UNICODE&& other) noexcept;
  VYN_STRING_UNICODE& operator=(const char16_t* text);
  VYN_STRING_UNICODE& operator=(const VYN_STRING& text);
  // Every byte zero-extended to one character; an empty source leaves the
  // string as it is.
  void AssignString(const VYN_STRING& text);
  VYN_STRING_UNICODE& operator+=(const VYN_STRING_UNICODE& other);
  VYN_STRING_UNICODE& operator+=(const char16_t* text);
  // The zero character appends nothing.
  VYN_STRING_UNICODE& operator+=(char16_t c);
  VYN_STRING_UNICODE operator+(const VYN_STRING_UNICODE& other) const;

  // ---- access ----
  const char16_t* GetBuffer() const { return m_buffer ? m_buffer.Get() : s_emptyText; }
  char16_t* GetWritableBuffer() { return m_buffer ? m_buffer.Get() : s_emptyText; }
  char16_t* GetRawBuffer() const { return m_buffer.Get(); }
  int32_t GetSize() const { return m_length; }
  // In characters.
  int32_t GetCapacity() const { return m_capacity / 2; }
  int32_t GetCapacityBytes() const { return m_capacity; }
  bool IsEmpty() const { return m_length == 0; }
  char16_t& operator[](int32_t i) { return GetWritableBuffer()[i]; }
  const char16_t& operator[](int32_t i) const { return GetBuffer()[i]; }
  char16_t& At(int32_t i) { return GetWritableBuffer()[i]; }
  const char16_t& At(int32_t i) const { return GetBuffer()[i]; }
  char16_t* CharAddress(int32_t i) { return GetWritableBuffer() + i; }
  char16_t GetChar(int32_t i) const { return GetBuffer()[i]; }
  void SetChar(int32_t i, char16_t c) { GetWritableBuffer()[i] = c; }

  // ---- comparison ----
  bool operator==(const VYN_STRING_UNICODE& other) const;
  bool operator!=(const VYN_STRING_UNICODE& other) const { return !(*this == other); }
  // An empty string equals the empty text (and null).
  bool EqualsText(const char16_t* text) const;

  // ---- conversions ----
  // The low byte of every character; a character whose low byte is 0 adds
  // nothing.
  VYN_STRING ToString() const;
  // out becomes this text with typographic characters replaced by plain ones:
  // U+0153 "oe", U+2013 "-", U+2018 and U+2019 "'", U+201C and U+201D '"',
  // U+2026 "...".
  void SimplifyTypography(VYN_STRING_UNICODE& out) const;

 private:
  void AppendText(const char16_t* text, int32_t n);

  static char16_t s_emptyText[1];

  P32<char16_t> m_buffer;
  int32_t m_length = 0;
  int32_t m_capacity = 0;  // bytes
};

static_assert(sizeof(VYN_STRING_UNICODE) == 12);

}  // namespace VYN

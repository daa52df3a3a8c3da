/*
 * Holds 16-bit text in an owned, zero-terminated buffer and converts it to and from the engine's
 * 8-bit strings. m_length counts characters without the terminator while m_capacity counts bytes,
 * which is why m_capacity / 2 appears throughout. New room is obtained in Reserve alone; Reserve
 * and FreeBuffer are the two places that give it back. Assigning and appending check first whether
 * the source lies in the string's own buffer, because growing would release it.
 */
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

#include <climits>
#include <cstring>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/SizeClassPools.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

char16_t VYN_STRING_UNICODE::s_emptyText[1] = {0};

namespace {

// ------------------------------------------------------- size-class pools

// Named "VYNStringUnicode" in the pool registry, each class with a line of
// its own.
constinit SIZE_CLASS_POOLS g_pools("VYNStringUnicode", {{64, 32, __LINE__},
                                              {160, 32, __LINE__},
                                              {160, 32, __LINE__},
                                              {64, 64, __LINE__},
                                              {192, 64, __LINE__},
                                              {32, 8, __LINE__},
                                              {16, 8, __LINE__}});

// The largest character count whose byte size still fits 32 bits.
constexpr int32_t MAX_CHARACTERS = INT32_MAX / 2;

// A buffer of at least `bytes` bytes (bytes > 0, even): the smallest class
// that holds them, or exactly that many bytes from the heap above 512.
char16_t* AllocateBuffer(int32_t bytes, int32_t& capacity) {
  return static_cast<char16_t*>(g_pools.Allocate(bytes, capacity));
}

void ReleaseBuffer(char16_t* buffer, int32_t capacity) { g_pools.Release(buffer, capacity); }

// n characters and a quarter more, kept within the largest count.
int32_t QuarterMore(int64_t n) {
  // Computed in 64 bits, as n * 5 could overflow 32. 10 becomes 12, and 3 stays 3; where the extra
  // quarter would pass the limit, the exact count is used.
  int64_t room = (n * 5) / 4;
  if (room > MAX_CHARACTERS) room = n;
  return static_cast<int32_t>(room);
}

bool Overlaps(const char16_t* text, const char16_t* buffer, int32_t capacityBytes) {
  // The pointers step in characters, so the byte capacity is halved. Without a buffer nothing
  // overlaps.
  return buffer && text >= buffer && text < buffer + capacityBytes / 2;
}

}  // namespace

int32_t VYN_STRING_UNICODE::GetTextLength(const char16_t* text) {
  // Null counts as empty text. The scan stops at MAX_CHARACTERS - 1, so that length plus
  // terminator still fits the largest count.
  if (!text) return 0;
  int32_t n = 0;
  while (text[n] != 0 && n < MAX_CHARACTERS - 1) ++n;
  return n;
}

// ---------------------------------------------------------- construction

VYN_STRING_UNICODE::VYN_STRING_UNICODE(RESERVE_TAG, int32_t capacity) { Reserve(capacity); }

VYN_STRING_UNICODE::VYN_STRING_UNICODE(const char16_t* text) {
  const int32_t n = GetTextLength(text);
  if (n == 0) return;
  // Takes room for the text and its terminator without the extra quarter that Assign adds.
  Reserve(n + 1);
  std::memcpy(m_buffer.Get(), text, static_cast<size_t>(n) * 2);
  m_buffer.Get()[n] = 0;
  m_length = n;
}

VYN_STRING_UNICODE::VYN_STRING_UNICODE(const VYN_STRING_UNICODE& other) {
  // An empty source is skipped because Assign would allocate a buffer just for the terminator.
  if (!other.IsEmpty()) Assign(other.GetBuffer(), other.m_length);
}

VYN_STRING_UNICODE::VYN_STRING_UNICODE(VYN_STRING_UNICODE&& other) noexcept
    : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity) {
  // The source must let go of the buffer, or both destructors would release it.
  other.m_buffer = nullptr;
  other.m_length = 0;
  other.m_capacity = 0;
}

VYN_STRING_UNICODE::VYN_STRING_UNICODE(const VYN_STRING& text) { AssignString(text); }

VYN_STRING_UNICODE::~VYN_STRING_UNICODE() { FreeBuffer(); }

// --------------------------------------------------------------- storage

void VYN_STRING_UNICODE::Reserve(int32_t n) {
  // n includes the terminator. The limit is tested before n * 2 is formed below, which would
  // otherwise overflow. A refused request leaves the string as it was, so callers that write
  // afterwards must keep n within the limit themselves.
  if (n > MAX_CHARACTERS) {
    LogWarning("VYN_STRING_UNICODE::Reserve: %d characters do not fit a string", n);
    return;
  }
  if (n > m_capacity / 2) {
    int32_t capacity = 0;
    char16_t* buffer = AllocateBuffer(n * 2, capacity);
    if (m_buffer)
      std::memcpy(buffer, m_buffer.Get(), (static_cast<size_t>(m_length) + 1) * 2);
    else
      buffer[0] = 0;
    // The old buffer goes back only after its text and terminator were copied, and with its own
    // capacity, before m_capacity is overwritten.
    ReleaseBuffer(m_buffer.Get(), m_capacity);
    m_buffer = buffer;
    m_capacity = capacity;
  } else if (n >= 0 && n < m_length) {
    // A request below the current length cuts the text but keeps the buffer: Reserve(3) on
    // "abcdef" leaves "abc".
    m_length = n;
    m_buffer.Get()[n] = 0;
  }
}

void VYN_STRING_UNICODE::Grow(int32_t n) {
  // n is the total number of characters wanted, terminator included, not the number to add.
  if (m_capacity / 2 < n) Reserve(QuarterMore(n));
}

void VYN_STRING_UNICODE::FreeBuffer() {
  if (!m_buffer) return;
  ReleaseBuffer(m_buffer.Get(), m_capacity);
  m_buffer = nullptr;
  m_length = 0;
  m_capacity = 0;
}

void VYN_STRING_UNICODE::Assign(const char16_t* text, int32_t n) {
  // Bad arguments leave the string unchanged. Null is accepted with n = 0, which gives an empty
  // text that owns a buffer.
  if (n < 0 || n >= MAX_CHARACTERS || (n > 0 && !text)) return;
  if (Overlaps(text, m_buffer.Get(), m_capacity) && m_capacity / 2 < n + 1) {
    // The source lies in the buffer about to be replaced: copy it first.
    VYN_STRING_UNICODE copy;
    copy.Assign(text, n);
    *this = static_cast<VYN_STRING_UNICODE&&>(copy);
    return;
  }
  if (m_capacity / 2 < n + 1) Reserve(QuarterMore(static_cast<int64_t>(n) + 1));
  // memmove, since the source may lie in this buffer: Assign(GetBuffer() + 2, 3) on "abcde" shifts
  // "cde" to the front.
  if (n > 0) std::memmove(m_buffer.Get(), text, static_cast<size_t>(n) * 2);
  m_buffer.Get()[n] = 0;
  m_length = n;
}

void VYN_STRING_UNICODE::Clear(bool keepBuffer) {
  m_length = 0;
  if (m_buffer) m_buffer.Get()[0] = 0;
  if (!keepBuffer) FreeBuffer();
}

void VYN_STRING_UNICODE::Resize(int32_t n, char16_t fill) {
  if (n < 0 || n >= MAX_CHARACTERS) return;
  const int32_t old = m_length;
  // One more than n for the terminator. When shrinking, this may already cut the text to n + 1
  // characters, and SetLength removes the last one.
  Reserve(n + 1);
  if (n < old) {
    SetLength(n);
  } else if (n > old && fill != 0) {
    char16_t* buffer = m_buffer.Get();
    for (int32_t i = old; i < n; ++i) buffer[i] = fill;
    SetLength(n);
  }
}

void VYN_STRING_UNICODE::SetLength(int32_t n) {
  // The terminator needs a slot of its own, so a 16-byte buffer accepts lengths 0 to 7. Without a
  // buffer only 0 passes. Raising the length does not initialise the characters it uncovers.
  if (n < 0 || (m_buffer ? n >= m_capacity / 2 : n != 0)) {
    LogWarning("VYN_STRING_UNICODE::SetLength: length %d does not fit the capacity %d", n, m_capacity / 2);
    return;
  }
  m_length = n;
  if (m_buffer) m_buffer.Get()[n] = 0;
}

void VYN_STRING_UNICODE::UpdateLength() {
  if (!m_buffer) {
    m_length = 0;
    return;
  }
  // Recounts up to the first zero, for use after the buffer was written directly. The capacity
  // bounds the scan in case the terminator was overwritten.
  const char16_t* buffer = m_buffer.Get();
  const int32_t characters = m_capacity / 2;
  int32_t n = 0;
  while (n < characters && buffer[n] != 0) ++n;
  if (n == characters) {
    // No terminator within the buffer: keep the invariant.
    n = characters - 1;
    m_buffer.Get()[n] = 0;
  }
  m_length = n;
}

bool VYN_STRING_UNICODE::IsValid() const {
  EngineHeapCheck();
  if (!m_buffer) return m_length == 0 && m_capacity == 0;
  if (m_capacity <= 1 || (m_capacity & 1) != 0 || m_length < 0 || m_length >= m_capacity / 2) return false;
  const char16_t* buffer = m_buffer.Get();
  int32_t n = 0;
  while (n < m_capacity / 2 && buffer[n] != 0) ++n;
  // The first zero must sit exactly at m_length, so a zero inside the text makes the string
  // invalid too.
  return n == m_length;
}

// ----------------------------------------------- assignment, concatenation

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator=(const VYN_STRING_UNICODE& other) {
  // Self-assignment has to leave here, as FreeBuffer would destroy the source before it is copied.
  if (&other == this) return *this;
  m_length = 0;
  FreeBuffer();
  if (!other.IsEmpty()) Assign(other.GetBuffer(), other.m_length);
  return *this;
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator=(VYN_STRING_UNICODE&& other) noexcept {
  if (&other == this) return *this;
  FreeBuffer();
  m_buffer = other.m_buffer;
  m_length = other.m_length;
  m_capacity = other.m_capacity;
  other.m_buffer = nullptr;
  other.m_length = 0;
  other.m_capacity = 0;
  return *this;
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator=(const char16_t* text) {
  const char16_t* own = m_buffer.Get();
  if (own && text == own) return *this;
  // Text from the middle of this buffer, as in s = s.GetBuffer() + 2, would be gone after
  // FreeBuffer, so it is copied out first.
  if (Overlaps(text, own, m_capacity)) {
    VYN_STRING_UNICODE copy(text);
    return *this = static_cast<VYN_STRING_UNICODE&&>(copy);
  }
  m_length = 0;
  FreeBuffer();
  const int32_t n = GetTextLength(text);
  if (n > 0) Assign(text, n);
  return *this;
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator=(const VYN_STRING& text) {
  m_length = 0;
  FreeBuffer();
  AssignString(text);
  return *this;
}

void VYN_STRING_UNICODE::AssignString(const VYN_STRING& text) {
  const int32_t n = text.GetSize();
  // Empty text returns without touching the string, so the caller must have emptied it beforehand,
  // as operator= does.
  if (n == 0 || n >= MAX_CHARACTERS) return;
  if (m_capacity / 2 < n + 1) Reserve(QuarterMore(static_cast<int64_t>(n) + 1));
  // Read as unsigned so that bytes from 0x80 up are not sign-extended: 0xE9 becomes U+00E9, not
  // U+FFE9. Each byte becomes one character, with no code page involved.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.GetBuffer());
  char16_t* buffer = m_buffer.Get();
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(bytes[i]);
  buffer[n] = 0;
  m_length = n;
}

void VYN_STRING_UNICODE::AppendText(const char16_t* text, int32_t n) {
  if (n <= 0) return;
  // Summed in 64 bits, so two long texts cannot overflow before the limit is checked.
  const int64_t total = static_cast<int64_t>(m_length) + n;
  if (total >= MAX_CHARACTERS) {
    LogWarning("VYN_STRING_UNICODE: %lld characters do not fit a string", static_cast<long long>(total));
    return;
  }
  if (m_capacity / 2 < total + 1) {
    // Reserve would release the buffer that text points into, as in s += s on a full string. The
    // nested call reads from the copy, which does not overlap, and so goes straight on to Reserve.
    if (Overlaps(text, m_buffer.Get(), m_capacity)) {
      VYN_STRING_UNICODE copy;
      copy.Assign(text, n);
      AppendText(copy.GetBuffer(), n);
      return;
    }
    Reserve(QuarterMore(total + 1));
  }
  char16_t* buffer = m_buffer.Get();
  std::memmove(buffer + m_length, text, static_cast<size_t>(n) * 2);
  buffer[total] = 0;
  m_length = static_cast<int32_t>(total);
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator+=(const VYN_STRING_UNICODE& other) {
  AppendText(other.GetBuffer(), other.m_length);
  return *this;
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator+=(const char16_t* text) {
  AppendText(text, GetTextLength(text));
  return *this;
}

VYN_STRING_UNICODE& VYN_STRING_UNICODE::operator+=(char16_t c) {
  // A zero would be counted in the length yet end the text, breaking the rule IsValid checks.
  if (c != 0) AppendText(&c, 1);
  return *this;
}

VYN_STRING_UNICODE VYN_STRING_UNICODE::operator+(const VYN_STRING_UNICODE& other) const {
  VYN_STRING_UNICODE result(*this);
  result += other;
  return result;
}

// ------------------------------------------------------------ comparison

bool VYN_STRING_UNICODE::operator==(const VYN_STRING_UNICODE& other) const {
  if (m_length != other.m_length) return false;
  return m_length == 0 || std::memcmp(GetBuffer(), other.GetBuffer(), static_cast<size_t>(m_length) * 2) == 0;
}

bool VYN_STRING_UNICODE::EqualsText(const char16_t* text) const {
  // Null compares equal to an empty string, since its length is taken as 0.
  const int32_t n = GetTextLength(text);
  if (n != m_length) return false;
  return n == 0 || std::memcmp(GetBuffer(), text, static_cast<size_t>(n) * 2) == 0;
}

// ----------------------------------------------------------- conversions

VYN_STRING VYN_STRING_UNICODE::ToString() const {
  VYN_STRING result;
  if (m_length == 0) return result;
  result.Reserve(m_length + 1);
  const char16_t* text = GetBuffer();
  int32_t n = 0;
  char* out = result.GetRawBuffer();
  for (int32_t i = 0; i < m_length; ++i) {
    // Keeps the low byte only: U+00E9 survives as 0xE9, while U+20AC turns into 0xAC. A character
    // such as U+0100 has a zero low byte and is dropped, as it would end the 8-bit text early. The
    // result can therefore be shorter than m_length, but never longer.
    const char c = static_cast<char>(text[i] & 0xFF);
    if (c != 0) out[n++] = c;
  }
  out[n] = 0;
  if (n == 0)
    result.FreeBuffer();
  else
    result.SetLength(n);
  return result;
}

void VYN_STRING_UNICODE::SimplifyTypography(VYN_STRING_UNICODE& out) const {
  if (&out == this) {
    // Simplifying in place: read from a copy, since out is emptied first.
    const VYN_STRING_UNICODE source(*this);
    source.SimplifyTypography(out);
    return;
  }
  // The result is built from empty, so earlier content of out is lost.
  out.FreeBuffer();
  const char16_t* text = GetBuffer();
  for (int32_t i = 0; i < m_length; ++i) {
    // The output can outgrow the source, since an ellipsis becomes three characters and the oe
    // ligature two. Characters without a case here are copied unchanged.
    switch (text[i]) {
      case u'\u0153': out += u"oe"; break;
      case u'\u2013': out += u'-'; break;
      case u'\u2018':
      case u'\u2019': out += u'\''; break;
      case u'\u201C':
      case u'\u201D': out += u'"'; break;
      case u'\u2026': out += u"..."; break;
      default: out += text[i]; break;
    }
  }
}

}  // namespace VYN

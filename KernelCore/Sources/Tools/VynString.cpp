/*
 * Implements a byte string that owns one buffer taken from shared size-class pools. Either there
 * is no buffer and length and capacity are 0, or the length is below the capacity and a zero byte
 * stands at the length; IsValid tests this rule. Reserve allocates and moves the text, and appends
 * ask it for about a quarter more than they need, so that a run of appends moves the text less
 * often. Assignments and appends accept a text from the string's own buffer and copy it before
 * that buffer is released.
 */
#include "KernelCore/Sources/Tools/VynString.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/SizeClassPools.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynStringPools.h"

namespace VYN {

char VYN_STRING::s_emptyText[1] = {0};
const VYN_STRING VYN_STRING::EMPTY_STRING;

// ------------------------------------------------------- size-class pools

// Named "VynString" in the pool registry, each class with a line of its own.
constinit SIZE_CLASS_POOLS g_vynStringPools("VynString", {{1536, 32, __LINE__},
                                                          {1056, 32, __LINE__},
                                                          {1056, 32, __LINE__},
                                                          {768, 32, __LINE__},
                                                          {256, 64, __LINE__},
                                                          {32, 8, __LINE__},
                                                          {16, 8, __LINE__}});

namespace {

// A buffer of at least n bytes (n > 0): the smallest class that holds n, or
// exactly n bytes from the heap above 512.
[[gnu::always_inline]] inline char* AllocateBuffer(int32_t n, int32_t& capacity) {
  // Sets capacity to the room really obtained, which may exceed n. It must be stored with the
  // buffer, because ReleaseBuffer needs it again.
  return static_cast<char*>(g_vynStringPools.Allocate(n, capacity));
}

[[gnu::always_inline]] inline void ReleaseBuffer(char* buffer, int32_t capacity) {
  g_vynStringPools.Release(buffer, capacity);
}

// Copies n bytes. Texts of up to 32 bytes, the most common, are moved by
// two overlapping words of the widest size that fits, without a call.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    // For n = 20 the head covers bytes 0 to 15 and the tail bytes 4 to 19; the bytes in both are
    // written twice with the same values. For n = 32 the two halves just meet.
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Room to ask for when n bytes are needed (n > 0) and a quarter more is
// given.
int32_t QuarterMore(int64_t n) {
  // n = 21 gives 105 >> 2 = 26. The product is made in 64 bits; where a quarter more would pass
  // INT32_MAX, n itself is asked for. Callers must keep n within int32_t.
  const uint64_t room = (static_cast<uint64_t>(n) * 5) >> 2;
  return room > INT32_MAX ? static_cast<int32_t>(n) : static_cast<int32_t>(room);
}

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Folds the ASCII letters alone and ignores the locale; bytes from 0x80 up, such as those of UTF-8
// sequences, stay as they are.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Compared as unsigned bytes, so that bytes from 0x80 up sort after ASCII, as strcmp does.
    auto ca = static_cast<unsigned char>(FoldLower(*a));
    auto cb = static_cast<unsigned char>(FoldLower(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// ---------------------------------------------------------- construction

VYN_STRING::VYN_STRING(RESERVE_TAG, int32_t capacity) { Reserve(capacity); }

VYN_STRING::VYN_STRING(const char* text) {
  // A null or empty text leaves the string without a buffer.
  if (!text || !text[0]) return;
  size_t n = std::strlen(text);
  // The terminator needs one byte more, and n + 1 must still fit int32_t; a longer text leaves the
  // string empty.
  if (n >= INT32_MAX) return;
  Reserve(static_cast<int32_t>(n + 1));
  std::memcpy(m_buffer.Get(), text, n + 1);
  m_length = static_cast<int32_t>(n);
}

VYN_STRING::VYN_STRING(const char* text, int32_t max) {
  if (!text || max <= 0) return;
  // Reads max bytes at most, so the text needs no terminator within them. The copy below brings
  // none either, and SetLength writes it.
  size_t n = strnlen(text, static_cast<size_t>(max));
  if (n == 0) return;
  Reserve(static_cast<int32_t>(n + 1));
  std::memcpy(m_buffer.Get(), text, n);
  SetLength(static_cast<int32_t>(n));
}

VYN_STRING::VYN_STRING(char fill, int32_t count) {
  // INT32_MAX is refused because the terminator would push the size past int32_t.
  if (count <= 0 || count == INT32_MAX) return;
  Reserve(QuarterMore(static_cast<int64_t>(count) + 1));
  std::memset(m_buffer.Get(), fill, static_cast<size_t>(count));
  SetLength(count);
}

VYN_STRING::VYN_STRING(const VYN_STRING& other) {
  if (!other.IsEmpty()) Assign(other.GetBuffer(), other.m_length);
}

VYN_STRING::VYN_STRING(int32_t value) { FromInt(value); }
VYN_STRING::VYN_STRING(float value) { FromFloat(value); }
VYN_STRING::VYN_STRING(double value) { FromDouble(value); }
VYN_STRING::VYN_STRING(bool value) { FromBool(value); }

// Leaves the members as they are, unlike FreeBuffer, so the string must not be used afterwards
// until they are set anew.
void VYN_STRING::ReleaseOwnBuffer() { ReleaseBuffer(m_buffer.Get(), m_capacity); }

// --------------------------------------------------------------- storage

void VYN_STRING::Reserve(int32_t n) {
  // n counts the terminator. A larger n moves the text to a new buffer; an n between the length
  // and the capacity changes nothing.
  if (n > m_capacity) {
    int32_t capacity = 0;
    char* buffer = AllocateBuffer(n, capacity);
    if (m_buffer)
      std::memcpy(buffer, m_buffer.Get(), static_cast<size_t>(m_length) + 1);
    else
      buffer[0] = 0;
    // Released after the copy, since the text was read from it. On the first allocation this
    // passes null and a capacity of 0.
    ReleaseBuffer(m_buffer.Get(), m_capacity);
    m_buffer = buffer;
    m_capacity = capacity;
  } else if (n >= 0 && n < m_length) {
    // A request below the length cuts the text: Reserve(5) on ten bytes of text leaves the first
    // five. Code that only wants room must compare with the capacity first, as Grow does.
    m_length = n;
    m_buffer.Get()[n] = 0;
  }
}

// Unlike Reserve this cannot shorten the text, because a sufficient capacity ends it at once.
void VYN_STRING::Grow(int32_t n) {
  if (m_capacity < n) Reserve(QuarterMore(n));
}

void VYN_STRING::FreeBuffer() {
  if (!m_buffer) return;
  ReleaseBuffer(m_buffer.Get(), m_capacity);
  m_buffer = nullptr;
  m_length = 0;
  m_capacity = 0;
}

void VYN_STRING::Assign(const char* bytes, int32_t n) {
  // Refused without a change to the string; with INT32_MAX, the sum n + 1 in the tests below would
  // overflow.
  if (n < 0 || n == INT32_MAX) return;
  const char* own = m_buffer.Get();
  if (own && bytes >= own && bytes < own + m_capacity && m_capacity < n + 1) {
    // The source lies in the buffer about to be replaced: copy it first.
    VYN_STRING copy(bytes, n);
    Assign(copy.GetBuffer(), copy.m_length);
    return;
  }
  // The existing buffer is kept when it is large enough. An n of 0 on a string without a buffer
  // still allocates one, for the terminator.
  if (m_capacity < n + 1) Reserve(QuarterMore(static_cast<int64_t>(n) + 1));
  // The bytes may overlap the destination when they come from this string's own buffer, hence
  // memmove. An n of 0 allows bytes to be null.
  if (n > 0) std::memmove(m_buffer.Get(), bytes, static_cast<size_t>(n));
  m_buffer.Get()[n] = 0;
  m_length = n;
}

void VYN_STRING::Clear(bool keepBuffer) {
  m_length = 0;
  if (m_buffer) m_buffer.Get()[0] = 0;
  // With keepBuffer the capacity stays for the next text; otherwise the string returns to having
  // no buffer.
  if (!keepBuffer) FreeBuffer();
}

void VYN_STRING::Resize(int32_t n, char fill) {
  if (n < 0 || n == INT32_MAX) return;
  int32_t old = m_length;
  // With fill 0 a larger n gives room alone and leaves the length: "abc" stays "abc" after
  // Resize(6, 0), while Resize(6, 'x') makes it "abcxxx".
  Reserve(n + 1);
  if (n < old) {
    SetLength(n);
  } else if (n > old && fill != 0) {
    std::memset(m_buffer.Get() + old, fill, static_cast<size_t>(n - old));
    SetLength(n);
  }
}

void VYN_STRING::SetLength(int32_t n) {
  // One byte must remain for the terminator: a capacity of 16 takes a length of 15 at most, and a
  // string without a buffer takes 0 alone. A refused length changes nothing.
  if (n < 0 || (m_buffer ? n >= m_capacity : n != 0)) {
    LogWarning("VYN_STRING::SetLength: length %d does not fit the capacity %d", n, m_capacity);
    return;
  }
  // A greater length takes in whatever the buffer holds there, so callers write the bytes before
  // they set it.
  m_length = n;
  if (m_buffer) m_buffer.Get()[n] = 0;
}

// Finds the length again from the first zero byte, for use after the buffer's bytes were written
// directly.
void VYN_STRING::UpdateLength() {
  if (!m_buffer) {
    m_length = 0;
    return;
  }
  m_length = static_cast<int32_t>(strnlen(m_buffer.Get(), static_cast<size_t>(m_capacity)));
  if (m_length == m_capacity) {
    // No terminator within the buffer: keep the invariant.
    m_length = m_capacity - 1;
    m_buffer.Get()[m_length] = 0;
  }
}

void VYN_STRING::ReleasePools() {}

int32_t VYN_STRING::GetPoolMemory() { return g_vynStringPools.GetPoolMemory(); }

int32_t VYN_STRING::GetPoolFreeMemory() { return g_vynStringPools.GetPoolFreeMemory(); }
bool VYN_STRING::IsLiveBuffer(const void* buffer, int32_t capacity) { return IsLiveStringBuffer(buffer, capacity); }

bool VYN_STRING::IsValid() const {
  EngineHeapCheck();
  if (!m_buffer) return m_length == 0 && m_capacity == 0;
  if (m_capacity <= 0 || m_length < 0 || m_length >= m_capacity) return false;
  // A zero byte inside the text also fails here, because strnlen stops before the stored length.
  return static_cast<int32_t>(strnlen(m_buffer.Get(), static_cast<size_t>(m_capacity))) == m_length;
}

// ----------------------------------------------- assignment, concatenation

VYN_STRING& VYN_STRING::operator=(const VYN_STRING& other) {
  // Without this test a self-assignment would free the text it is about to copy.
  if (&other == this) return *this;
  m_length = 0;
  // The old buffer is given up even if it is large enough, so an empty source leaves no buffer
  // behind.
  FreeBuffer();
  if (!other.IsEmpty()) Assign(other.GetBuffer(), other.m_length);
  return *this;
}

VYN_STRING& VYN_STRING::operator=(VYN_STRING&& other) noexcept {
  if (&other == this) return *this;
  // Takes over the other's buffer without copying the text. The other's members are then reset, or
  // both strings would release the same buffer.
  FreeBuffer();
  m_buffer = other.m_buffer;
  m_length = other.m_length;
  m_capacity = other.m_capacity;
  other.m_buffer = nullptr;
  other.m_length = 0;
  other.m_capacity = 0;
  return *this;
}

VYN_STRING& VYN_STRING::operator=(const char* text) {
  const char* own = m_buffer.Get();
  // The start of the own buffer is the text already held.
  if (own && text == own) return *this;
  if (own && text > own && text < own + m_capacity) {
    // A text inside this string's own buffer: copy it before releasing.
    VYN_STRING copy(text);
    return *this = copy;
  }
  m_length = 0;
  FreeBuffer();
  if (text && text[0]) {
    size_t n = std::strlen(text);
    if (n < INT32_MAX) Assign(text, static_cast<int32_t>(n));
  }
  return *this;
}

VYN_STRING& VYN_STRING::operator+=(const VYN_STRING& other) {
  if (other.IsEmpty()) return *this;
  if (&other == this) {
    // Source and destination would meet at the terminator's byte, which memcpy does not allow.
    VYN_STRING copy(other);
    return *this += copy;
  }
  const int64_t total = static_cast<int64_t>(m_length) + other.m_length;
  // A sum too long for int32_t leaves the string as it was, with no report. The limit also keeps
  // total + 1 within range.
  if (total >= INT32_MAX) return *this;
  if (m_capacity < total + 1) Reserve(QuarterMore(total + 1));
  std::memcpy(m_buffer.Get() + m_length, other.GetBuffer(), static_cast<size_t>(other.m_length) + 1);
  m_length = static_cast<int32_t>(total);
  return *this;
}

VYN_STRING& VYN_STRING::operator+=(const char* text) {
  if (!text || !text[0]) return *this;
  const char* own = m_buffer.Get();
  // Such a text would be lost when Reserve replaces the buffer, so it is copied first.
  if (own && text >= own && text < own + m_capacity) {
    VYN_STRING copy(text);
    return *this += copy;
  }
  size_t n = std::strlen(text);
  const int64_t total = static_cast<int64_t>(m_length) + static_cast<int64_t>(n);
  if (total >= INT32_MAX) return *this;
  if (m_capacity < total + 1) Reserve(QuarterMore(total + 1));
  std::memcpy(m_buffer.Get() + m_length, text, n + 1);
  m_length = static_cast<int32_t>(total);
  return *this;
}

VYN_STRING& VYN_STRING::operator+=(char c) {
  // A zero character makes an empty text, so nothing is appended.
  const char text[2] = {c, 0};
  return *this += text;
}

// Appends the number's digits: the integer 65 adds "65", while the character 'A' adds the letter.
VYN_STRING& VYN_STRING::operator+=(int32_t value) { return *this += VYN_STRING(value); }
VYN_STRING& VYN_STRING::operator+=(float value) { return *this += VYN_STRING(value); }
VYN_STRING& VYN_STRING::operator+=(double value) { return *this += VYN_STRING(value); }
VYN_STRING& VYN_STRING::operator+=(bool value) { return *this += VYN_STRING(value); }

VYN_STRING VYN_STRING::operator+(const VYN_STRING& other) const {
  const int64_t total = static_cast<int64_t>(m_length) + other.m_length;
  // Here the append does the special cases. If the sum is too long it adds nothing, and the result
  // is a copy of the left side.
  if (IsEmpty() || other.IsEmpty() || total >= INT32_MAX) {
    VYN_STRING result(*this);
    result += other;
    return result;
  }
  // One buffer of the room that a copy of this string and then the append
  // would end with: the copy's own room when the whole text fits it (its
  // class is then found once, for both the test and the pools).
  const int32_t copyRequest = QuarterMore(static_cast<int64_t>(m_length) + 1);
  VYN_STRING result;
  // For lengths 10 and 5, 16 bytes are needed and the copy asks for 13. If the class for 13 has
  // room for 16 it is used; otherwise QuarterMore(16) asks for 20. The capacity is written
  // straight into the result.
  char* buffer = SIZE_CLASS_POOLS::RoomFor(copyRequest) >= total + 1
                     ? AllocateBuffer(copyRequest, result.m_capacity)
                     : AllocateBuffer(QuarterMore(total + 1), result.m_capacity);
  CopyBytes(buffer, m_buffer.Get(), static_cast<size_t>(m_length));
  // One byte more than the length takes the terminator along.
  CopyBytes(buffer + m_length, other.m_buffer.Get(), static_cast<size_t>(other.m_length) + 1);
  result.m_buffer = buffer;
  result.m_length = static_cast<int32_t>(total);
  return result;
}

VYN_STRING VYN_STRING::operator+(char c) const {
  VYN_STRING result(*this);
  result += c;
  return result;
}

// ------------------------------------------------------------ comparison

bool VYN_STRING::operator==(const VYN_STRING& other) const {
  // Unequal lengths decide without reading the texts. Zero bytes inside the text take part in
  // memcmp, whereas the comparison with a C text stops at the first one.
  if (m_length != other.m_length) return false;
  return m_length == 0 || std::memcmp(GetBuffer(), other.GetBuffer(), static_cast<size_t>(m_length)) == 0;
}

bool VYN_STRING::operator==(const char* text) const {
  // A null text counts as empty here and in the other comparisons with a C text.
  text = OrEmpty(text);
  // Without a buffer of its own the text reads as empty.
  if (IsEmpty() || !m_buffer) return text[0] == 0;
  return std::strcmp(m_buffer.Get(), text) == 0;
}

bool VYN_STRING::EqualsNoCase(const VYN_STRING& other) const {
  if (m_length != other.m_length) return false;
  return CompareNoCase(GetBuffer(), other.GetBuffer()) == 0;
}

bool VYN_STRING::EqualsNoCaseText(const char* text) const {
  text = OrEmpty(text);
  if (IsEmpty()) return text[0] == 0;
  return CompareNoCase(GetBuffer(), text) == 0;
}

bool VYN_STRING::operator<(const VYN_STRING& other) const { return *this < other.GetBuffer(); }

bool VYN_STRING::operator<(const char* text) const {
  text = OrEmpty(text);
  // The empty string comes before every text but another empty one.
  if (IsEmpty()) return text[0] != 0;
  return std::strcmp(GetBuffer(), text) < 0;
}

bool VYN_STRING::operator<=(const VYN_STRING& other) const { return *this <= other.GetBuffer(); }

bool VYN_STRING::operator<=(const char* text) const {
  if (IsEmpty()) return true;
  return std::strcmp(GetBuffer(), OrEmpty(text)) <= 0;
}

// ---------------------------------------------------------------- search

int32_t VYN_STRING::Find(const char* pattern, int32_t start) const {
  // A start equal to the length is allowed, which lets Count go on from a hit on the last byte. An
  // empty string gives -1 even for an empty pattern.
  if (IsEmpty() || start < 0 || start > m_length) return -1;
  if (!pattern || !pattern[0]) return start;
  const char* hit = std::strstr(GetBuffer() + start, pattern);
  return hit ? static_cast<int32_t>(hit - GetBuffer()) : -1;
}

int32_t VYN_STRING::FindChar(char c, int32_t start) const {
  if (IsEmpty() || start < 0 || start > m_length) return -1;
  // Searches the stored length, so it also passes over zero bytes, where Find stops.
  const void* hit = std::memchr(GetBuffer() + start, c, static_cast<size_t>(m_length - start));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - GetBuffer()) : -1;
}

int32_t VYN_STRING::ReverseFind(const char* pattern, int32_t start) const {
  // start is the lowest position accepted, not the one to search back from: in "a\b\c" a backslash
  // is found at 3 with start 0, and not at all with start 4.
  if (start < 0 || start >= m_length) return -1;
  if (!pattern || !pattern[0]) return m_length - 1;
  const size_t n = std::strlen(pattern);
  // Besides saving the search, this keeps the cast of n to int32_t within range.
  if (n > static_cast<size_t>(m_length - start)) return -1;
  const char* text = GetBuffer();
  // The last occurrence that starts at or after start.
  for (int32_t i = m_length - static_cast<int32_t>(n); i >= start; --i)
    if (std::memcmp(text + i, pattern, n) == 0) return i;
  return -1;
}

int32_t VYN_STRING::ReverseFindChar(char c, int32_t start) const {
  if (IsEmpty() || start < 0 || start > m_length) return -1;
  const char* text = GetBuffer();
  for (int32_t i = m_length - 1; i >= start; --i)
    if (text[i] == c) return i;
  return -1;
}

int32_t VYN_STRING::Count(const char* pattern, int32_t start) const {
  if (!pattern || !pattern[0]) return 0;
  int32_t count = 0;
  // Moves on by one byte from each hit, so overlapping hits count: "aaa" holds "aa" twice. Replace
  // steps over the whole hit and would find it once.
  for (int32_t hit = Find(pattern, start); hit >= 0; hit = Find(pattern, hit + 1)) ++count;
  return count;
}

int32_t VYN_STRING::CountChar(char c, int32_t start) const {
  const char text[2] = {c, 0};
  return Count(text, start);
}

// ------------------------------------------------------------ sub-strings

VYN_STRING VYN_STRING::ExtractMid(int32_t start, int32_t count) const {
  if (start < 0) start = 0;
  if (start > m_length) start = m_length;
  if (count < 0) count = 0;
  // The start is clamped first, because the count is limited by what remains after it: "abcdef"
  // with start 4 and count 10 gives "ef". A negative start becomes 0 without reducing the count.
  if (count > m_length - start) count = m_length - start;
  VYN_STRING result(Reserved, count + 1);
  std::memcpy(result.m_buffer.Get(), GetBuffer() + start, static_cast<size_t>(count));
  result.SetLength(count);
  return result;
}

VYN_STRING VYN_STRING::ExtractLeft(int32_t n) const { return ExtractMid(0, n); }
// An n beyond the length makes the start negative, and the clamping then yields the whole text; a
// negative n yields an empty one.
VYN_STRING VYN_STRING::ExtractRight(int32_t n) const { return ExtractMid(m_length - n, n); }
VYN_STRING VYN_STRING::ExtractFrom(int32_t start) const { return ExtractMid(start, m_length - start); }

VYN_STRING VYN_STRING::EraseMid(int32_t start, int32_t count) const {
  if (start < 0) start = 0;
  if (start > m_length) start = m_length;
  if (count < 0) count = 0;
  if (count > m_length - start) count = m_length - start;
  // "abcdef" with start 1 and count 2 leaves n = 4: one byte from the front, then the three after
  // the gap, giving "adef". This string is not changed.
  const int32_t n = m_length - count;
  VYN_STRING result(Reserved, n + 1);
  std::memcpy(result.m_buffer.Get(), GetBuffer(), static_cast<size_t>(start));
  std::memcpy(result.m_buffer.Get() + start, GetBuffer() + start + count, static_cast<size_t>(n - start));
  result.SetLength(n);
  return result;
}

VYN_STRING VYN_STRING::EraseLeft(int32_t n) const { return EraseMid(0, n); }
VYN_STRING VYN_STRING::EraseRight(int32_t n) const { return EraseMid(m_length - n, n); }
VYN_STRING VYN_STRING::EraseFrom(int32_t start) const { return EraseMid(start, m_length - start); }

bool VYN_STRING::SplitPath(VYN_STRING& directory, VYN_STRING& name) const {
  const int32_t slash = ReverseFind("\\");
  if (slash < 0) {
    // directory may be this very string, so the text is copied before directory is emptied.
    VYN_STRING whole(*this);
    directory = "";
    name = whole;
    return false;
  }
  // "a\b\c" gives "a\b" and "c"; the last backslash goes to neither, and '/' does not separate.
  // Both parts exist before either output is assigned, as an output may be this string.
  VYN_STRING left = ExtractLeft(slash);
  VYN_STRING right = ExtractFrom(slash + 1);
  directory = left;
  name = right;
  return true;
}

int32_t VYN_STRING::Replace(const char* from, const char* to) {
  if (IsEmpty() || !from || !from[0]) return 0;
  to = OrEmpty(to);
  const size_t fromLength = std::strlen(from);
  const size_t toLength = std::strlen(to);

  // Count first, to size the result.
  int32_t count = 0;
  for (const char* p = std::strstr(GetBuffer(), from); p; p = std::strstr(p + fromLength, from)) ++count;
  if (count == 0) return 0;

  // "a-b-c" with "-" replaced by "::" has 5 + 2 * (2 - 1) = 7 bytes. A result too long is reported
  // as 0 replacements with the text unchanged.
  const int64_t length =
      m_length + static_cast<int64_t>(count) * (static_cast<int64_t>(toLength) - static_cast<int64_t>(fromLength));
  if (length >= INT32_MAX) return 0;
  if (length == 0) {
    Clear(false);
    return count;
  }
  // Built apart from the source, so from and to may point into this string's own buffer; that
  // buffer is not written until Assign.
  VYN_STRING result(Reserved, static_cast<int32_t>(length) + 1);
  char* out = result.m_buffer.Get();
  const char* in = GetBuffer();
  // The search resumes after the replaced part and in the old text, so a replacement that contains
  // from is not replaced again.
  for (const char* p = std::strstr(in, from); p; p = std::strstr(in, from)) {
    std::memcpy(out, in, static_cast<size_t>(p - in));
    out += p - in;
    std::memcpy(out, to, toLength);
    out += toLength;
    in = p + fromLength;
  }
  std::strcpy(out, in);
  result.m_length = static_cast<int32_t>(length);
  Assign(result.GetBuffer(), result.m_length);
  return count;
}

// ------------------------------------------------- case, trimming, order

void VYN_STRING::ToUpper() {
  char* text = m_buffer.Get();
  // Without a buffer the length is 0 and the null pointer is not touched.
  for (int32_t i = 0; i < m_length; ++i) text[i] = FoldUpper(text[i]);
}

void VYN_STRING::ToLower() {
  char* text = m_buffer.Get();
  for (int32_t i = 0; i < m_length; ++i) text[i] = FoldLower(text[i]);
}

VYN_STRING VYN_STRING::GetUpper() const {
  VYN_STRING copy(*this);
  copy.ToUpper();
  return copy;
}

VYN_STRING VYN_STRING::GetLower() const {
  VYN_STRING copy(*this);
  copy.ToLower();
  return copy;
}

void VYN_STRING::Reverse() {
  char* text = m_buffer.Get();
  // Swaps single bytes from both ends, so characters of several bytes do not survive.
  for (int32_t i = 0, j = m_length - 1; i < j; ++i, --j) {
    char c = text[i];
    text[i] = text[j];
    text[j] = c;
  }
}

int32_t VYN_STRING::TrimLeft(char extra) {
  const char* text = GetBuffer();
  int32_t n = 0;
  while (n < m_length && (IsBlank(text[n]) || (extra != 0 && text[n] == extra))) ++n;
  if (n > 0) {
    // Moves the terminator along with the rest. Something was trimmed, so there is a buffer.
    std::memmove(m_buffer.Get(), text + n, static_cast<size_t>(m_length - n) + 1);
    m_length -= n;
  }
  return n;
}

// Blanks and the extra character may come in any mixture: with '-' as extra, "ab -\n" becomes "ab"
// and the result is 3. An extra of 0 means none.
int32_t VYN_STRING::TrimRight(char extra) {
  const char* text = GetBuffer();
  int32_t end = m_length;
  while (end > 0 && (IsBlank(text[end - 1]) || (extra != 0 && text[end - 1] == extra))) --end;
  const int32_t n = m_length - end;
  if (n > 0) SetLength(end);
  return n;
}

// ----------------------------------------------------------- conversions

int32_t VYN_STRING::ToInt() const {
  errno = 0;
  // Takes the leading number and ignores the rest: "12ab" gives 12, and a text without digits
  // gives 0. The tests below saturate where long is wider than 32 bits.
  long value = std::strtol(GetBuffer(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t VYN_STRING::ToLong() const { return ToInt(); }

float VYN_STRING::ToFloat() const { return static_cast<float>(std::strtod(GetBuffer(), nullptr)); }

bool VYN_STRING::ToBool() const {
  VYN_STRING copy(*this);
  copy.TrimLeft();
  copy.TrimRight();
  copy.ToLower();
  // " True\n" is true; any other word, and "1" too, is false.
  return copy == "true";
}

VYN_STRING& VYN_STRING::FromInt(int32_t value) { return Format("%d", value); }
// %g keeps six significant digits, so 1234567 becomes "1.23457e+06" and reading it back need not
// give the same value.
VYN_STRING& VYN_STRING::FromFloat(float value) { return Format("%g", static_cast<double>(value)); }
VYN_STRING& VYN_STRING::FromDouble(double value) { return Format("%g", value); }
VYN_STRING& VYN_STRING::FromBool(bool value) { return Format("%s", value ? "true" : "false"); }

VYN_STRING& VYN_STRING::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatV(format, arguments);
  va_end(arguments);
  return *this;
}

VYN_STRING& VYN_STRING::FormatV(const char* format, va_list arguments) {
  // Short texts are formatted on the stack; a longer one gets a buffer of
  // exactly its size, so nothing is ever cut or overrun.
  char local[512];
  va_list again;
  // The first vsnprintf uses the argument list up, so the second pass for long texts needs a copy.
  va_copy(again, arguments);
  int n = std::vsnprintf(local, sizeof(local), OrEmpty(format), arguments);
  // A format error leaves an empty text but keeps the buffer.
  if (n < 0 || n == INT_MAX) {
    va_end(again);
    Clear(true);
    return *this;
  }
  // n leaves out the terminator: 511 bytes still fit the local buffer, 512 do not.
  if (static_cast<size_t>(n) < sizeof(local)) {
    Assign(local, n);
  } else {
    char* text = new char[static_cast<size_t>(n) + 1];
    std::vsnprintf(text, static_cast<size_t>(n) + 1, OrEmpty(format), again);
    // This string is written after the formatting is done, so the arguments may point to its own
    // text.
    Assign(text, n);
    delete[] text;
  }
  va_end(again);
  return *this;
}

VYN_STRING& VYN_STRING::FormatTime(int32_t milliseconds) {
  const int32_t m = milliseconds / 60000;
  const int32_t s = (milliseconds / 1000) % 60;
  const int32_t ms = milliseconds % 1000;
  // Parts that are zero at either end are left out: 83045 gives "1m23s045", 60005 gives
  // "1m00s005", 5000 gives "5s" and 0 gives "0m".
  if (ms != 0) {
    if (m > 0) return Format("%dm%02ds%03d", m, s, ms);
    if (s > 0) return Format("%ds%03d", s, ms);
    return Format("0s%03d", ms);
  }
  if (s != 0) {
    if (m > 0) return Format("%dm%02ds", m, s);
    return Format("%ds", s);
  }
  return Format("%dm", m);
}

VYN_STRING& VYN_STRING::FormatSize(int32_t bytes) {
  if (bytes < 0) return Format("%s", "error : negative file size");
  const int32_t mb = bytes / 1048576;
  const int32_t kb = (bytes / 1024) % 1024;
  const int32_t b = bytes % 1024;
  // The two decimals are cut, not rounded: 1536 bytes give 512 * 100 / 1024 = 50 and so "1.50 Kb",
  // and 1048575 bytes give "1023.99 Kb".
  if (mb > 0) return Format("%d.%02d Mb", mb, kb * 100 / 1024);
  if (kb > 0) return Format("%d.%02d Kb", kb, b * 100 / 1024);
  return Format("%d bytes", b);
}

// ------------------------------------------------------------ stored form

void VYN_STRING::Write(KCORE::IO_STREAM& stream) const {
  // The length goes first and no terminator follows, so "abc" takes a four-byte length and three
  // bytes. Read relies on this order.
  stream.PutInt(m_length);
  if (m_length > 0) stream.PutBytes(GetBuffer(), m_length);
}

bool VYN_STRING::Read(KCORE::IO_STREAM& stream) {
  const int64_t left = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  // Stays -1 when fewer than four bytes are left, which leads into the failure branch.
  int32_t n = -1;
  if (left >= 4) stream.GetInt(n);
  // The length is checked against the stream before anything is reserved, so a damaged value
  // cannot cause a huge allocation.
  if (n < 0 || n > left - 4) {
    if (left < 4)
      LogWarning("VYN_STRING::Read: no room for a string length (%lld bytes left)", static_cast<long long>(left));
    else
      LogWarning("VYN_STRING::Read: string length %d does not fit the %lld bytes left", n,
                 static_cast<long long>(left - 4));
    Clear(true);
    return false;
  }
  if (n == 0) {
    Clear(true);
    return true;
  }
  Reserve(n + 1);
  stream.GetBytes(m_buffer.Get(), n);
  // Writes the terminator, which the stream does not hold.
  SetLength(n);
  return true;
}

// ------------------------------------------------------- shared empty string

const VYN_STRING& EmptyVynString() {
  // Built on the first call, so it can be used from other files' static initialisers, whatever
  // order they run in.
  static const VYN_STRING empty;
  return empty;
}

const VYN_STRING& EmptyVynString(const void*) { return EmptyVynString(); }

}  // namespace VYN

/*
 * Keeps a byte array with one position and one size, and moves typed values, text and raw bytes
 * through it. A write works out its end position, asks GrowTo for room, copies the bytes and then
 * raises the size if the position has passed it; a refused growth leaves the content as it was.
 * Reads stop at the size instead of failing, so callers see a short read only in the position or
 * in a value left unchanged. As reads and writes share the position, content just written has to
 * be sought back to before it can be read.
 */
#include "KernelCore/Sources/Stream/MemStream.h"

#include <zlib.h>

#include <bit>
#include <cstring>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

// ------------------------------------------------------------ construction

MEM_STREAM::MEM_STREAM() : MEM_STREAM(DEFAULT_GROW_STEP) {}

MEM_STREAM::MEM_STREAM(int32_t capacity) {
  if (capacity < 0) {
    LogWarning("MEM_STREAM: capacity %d is not valid, the stream starts without buffer", capacity);
    capacity = 0;
  }
  // With capacity 0 the buffer stays null and IsValid gives false until the first write makes
  // GrowTo allocate one.
  if (capacity > 0) {
    m_buffer = new uint8_t[static_cast<size_t>(capacity)];
    m_capacity = capacity;
  }
}

// The size is set to the whole view at once, so the bytes can be read from position 0 without any
// write first.
MEM_STREAM::MEM_STREAM(void* buffer, int32_t size) {
  if (size < 0) {
    LogWarning("MEM_STREAM: view size %d is not valid, 0 is used", size);
    size = 0;
  }
  m_flags = FLAG_READ | FLAG_EXTERNAL;
  // The parentheses after the array size zero the new bytes, so such a view reads as zeros until
  // it is filled.
  if (!buffer && size > 0) {
    // Nobody else owns this one: the stream frees it, though it never grows
    // or replaces it.
    buffer = new uint8_t[static_cast<size_t>(size)]();
    m_ownsExternal = true;
  }
  m_buffer = static_cast<uint8_t*>(buffer);
  m_size = static_cast<uint32_t>(size);
  m_capacity = size;
}

MEM_STREAM::~MEM_STREAM() { ReleaseBuffer(); }

// Leaves m_size, m_position and the external flag as they were; a caller that goes on using the
// stream has to set them to match its next buffer.
void MEM_STREAM::ReleaseBuffer() {
  if (!IsExternalBuffer() || m_ownsExternal) delete[] m_buffer;
  m_buffer = nullptr;
  m_capacity = 0;
  m_ownsExternal = false;
}

// ------------------------------------------------------------------ growth

bool MEM_STREAM::GrowTo(int64_t needed) {
  // Tested before the external check, so a view still accepts writes that stay inside its
  // capacity.
  if (needed <= m_capacity) return true;
  if (IsExternalBuffer()) {
    LogWarning("MEM_STREAM: a write of %lld bytes does not fit the external buffer of %d bytes",
               static_cast<long long>(needed), m_capacity);
    return false;
  }
  if (needed > INT32_MAX) {
    LogWarning("MEM_STREAM: a memory stream cannot hold %lld bytes", static_cast<long long>(needed));
    return false;
  }
  // At least twice the old capacity, so that many small writes copy the
  // content a logarithmic number of times; always a multiple of the step.
  int64_t target = needed;
  // With capacity 4096 and step 4096, a need of 4097 bytes gives a target of 8192, while a need of
  // 10000 stays 10000 and is rounded up to 12288.
  if (target < static_cast<int64_t>(m_capacity) * 2) target = static_cast<int64_t>(m_capacity) * 2;
  const int64_t step = m_growStep;
  int64_t capacity = (target + step - 1) / step * step;
  // Doubling and rounding can pass the 32-bit limit although the need itself fits; the exact need
  // is then allocated.
  if (capacity > INT32_MAX) capacity = needed;
  auto* buffer = new uint8_t[static_cast<size_t>(capacity)];
  // Bytes past the size are not carried over and the new ones are not cleared. The size test also
  // keeps a null m_buffer out of memcpy.
  if (m_size > 0) std::memcpy(buffer, m_buffer, m_size);
  // Pointers taken earlier from GetBuffer or GetCurrentPointer end here and must be fetched again
  // after a write that grows the buffer.
  delete[] m_buffer;
  m_buffer = buffer;
  m_capacity = static_cast<int32_t>(capacity);
  return true;
}

bool MEM_STREAM::ReplaceBuffer(int32_t n, const char* operation) {
  if (IsExternalBuffer()) {
    LogWarning("MEM_STREAM::%s: the buffer of this stream is external and cannot be replaced", operation);
    return false;
  }
  // The old content is not wanted, so it is freed before the new allocation and the two buffers
  // never exist together.
  ReleaseBuffer();
  if (n > 0) {
    m_buffer = new uint8_t[static_cast<size_t>(n)];
    m_capacity = n;
  }
  m_size = 0;
  m_position = 0;
  SetModeWrite();
  return true;
}

// ------------------------------------------------------------------ state

bool MEM_STREAM::IsEndOfStream() { return m_position == m_size; }

bool MEM_STREAM::IsValid() { return m_buffer != nullptr && m_capacity > 0; }

void MEM_STREAM::SetGrowStep(int32_t step) {
  // GrowTo divides by the step, so it has to stay above 0.
  if (step <= 0) {
    LogWarning("MEM_STREAM::SetGrowStep: step %d is not valid, the step stays %d", step, m_growStep);
    return;
  }
  m_growStep = step;
}

// Each mode clears the other's bit and leaves FLAG_EXTERNAL alone, so changing the mode never
// changes who owns the buffer.
void MEM_STREAM::SetModeRead() { m_flags = (m_flags & ~FLAG_WRITE) | FLAG_READ; }
void MEM_STREAM::SetModeWrite() { m_flags = (m_flags & ~FLAG_READ) | FLAG_WRITE; }

// Passing false selects the opposite mode; it does not leave the stream without one.
void MEM_STREAM::SetReadMode(bool on) {
  if (on)
    SetModeRead();
  else
    SetModeWrite();
}

void MEM_STREAM::SetWriteMode(bool on) {
  if (on)
    SetModeWrite();
  else
    SetModeRead();
}

// Refused in write mode: after writing, call SetModeRead first, or use SeekTo(0), which does not
// look at the mode.
bool MEM_STREAM::Rewind() {
  if (m_flags & FLAG_WRITE) return false;
  m_position = 0;
  return true;
}

// The buffer and its capacity are kept, so a stream filled again to a similar length needs no new
// allocation.
void MEM_STREAM::Reset() {
  m_size = 0;
  m_position = 0;
  SetModeWrite();
}

// Each call empties the same stream, so a caller must be done with its content before anything
// else asks for it. The grow step is not reset.
MEM_STREAM& MEM_STREAM::GetSharedStream() {
  static MEM_STREAM shared;
  shared.Reset();
  return shared;
}

// ---------------------------------------------------------------- seeking

void MEM_STREAM::ClampSeek(int64_t target, const char* operation) {
  // A target equal to the size is valid and means the end. With size 100 and position 90,
  // SeekForward(20) aims at 110 and is set to 100.
  if (target < 0 || target > m_size) {
    LogWarning("MEM_STREAM::%s: position %lld lies outside the %u bytes of the stream", operation,
               static_cast<long long>(target), m_size);
    target = target < 0 ? 0 : m_size;
  }
  m_position = static_cast<uint32_t>(target);
}

// The sum is made in 64 bits, so a large n cannot wrap round before ClampSeek compares it.
void MEM_STREAM::SeekForward(int32_t n) { ClampSeek(static_cast<int64_t>(m_position) + n, "SeekForward"); }
void MEM_STREAM::SeekBackward(int32_t n) { ClampSeek(static_cast<int64_t>(m_position) - n, "SeekBackward"); }
void MEM_STREAM::SeekTo(int32_t n) { ClampSeek(n, "SeekTo"); }

// ----------------------------------------------------------------- writes

void MEM_STREAM::PutRaw(const void* data, int32_t n) {
  if (n <= 0) return;
  const int64_t end = static_cast<int64_t>(m_position) + n;
  // A refused write leaves position and size untouched; AlignTo relies on this to notice that it
  // cannot go on.
  if (!GrowTo(end)) return;
  std::memcpy(m_buffer + m_position, data, static_cast<size_t>(n));
  m_position = static_cast<uint32_t>(end);
  // Overwriting inside the content keeps its length: 8 bytes at position 40 of 100 move the
  // position to 48 and leave the size 100.
  if (m_position > m_size) m_size = m_position;
}

// The parameter type of each Put method fixes the stored width, so changing one changes the data
// format and needs the same change in its Get method.
template <typename T>
MEM_STREAM& MEM_STREAM::PutValue(T value) {
  // The stored bytes are the value's own, least significant first.
  static_assert(std::endian::native == std::endian::little);
  PutRaw(&value, sizeof(T));
  return *this;
}

MEM_STREAM& MEM_STREAM::PutString(const char* text) {
  // Null is stored as an empty string, a single zero byte, so GetString still finds a terminator
  // there.
  if (!text) text = "";
  // The terminator is counted and stored: "abc" takes 4 bytes.
  const size_t n = std::strlen(text) + 1;
  if (n > INT32_MAX) return *this;
  PutRaw(text, static_cast<int32_t>(n));
  return *this;
}

MEM_STREAM& MEM_STREAM::PutDouble(double value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutFloat(float value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutUChar(uint8_t value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutUShort(uint16_t value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutULong(uint32_t value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutUInt(uint32_t value) { return PutValue(value); }
// Goes through uint8_t so that exactly 0 or 1 is stored in one byte, whatever the compiler's bool
// looks like.
MEM_STREAM& MEM_STREAM::PutBool(bool value) { return PutValue<uint8_t>(value ? 1 : 0); }
MEM_STREAM& MEM_STREAM::PutChar(char value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutShort(int16_t value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutLong(int32_t value) { return PutValue(value); }
MEM_STREAM& MEM_STREAM::PutInt(int32_t value) { return PutValue(value); }

MEM_STREAM& MEM_STREAM::PutLine(const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  if (n > INT32_MAX - 2) return *this;
  // Room for the text and its line end is made in one go, so an external buffer that is too small
  // gets neither, rather than text without its end.
  if (!GrowTo(static_cast<int64_t>(m_position) + static_cast<int64_t>(n) + 2)) return *this;
  PutRaw(text, static_cast<int32_t>(n));
  // Carriage return and line feed, the pair ReadLine takes as one line end. No zero byte is stored
  // after them.
  static const char lineEnd[2] = {13, 10};
  PutRaw(lineEnd, 2);
  return *this;
}

MEM_STREAM& MEM_STREAM::PutBytes(const void* data, int32_t n) {
  // Null data is accepted when n is 0, as nothing is then read from it.
  if (n < 0 || (n > 0 && !data)) {
    LogWarning("MEM_STREAM::PutBytes: %d bytes from %p cannot be written", n, data);
    return *this;
  }
  PutRaw(data, n);
  return *this;
}

MEM_STREAM& MEM_STREAM::PutBlock(const void* data, int32_t n) {
  if (n < 0 || (n > 0 && !data)) {
    LogWarning("MEM_STREAM::PutBlock: %d bytes from %p cannot be written", n, data);
    return *this;
  }
  PutRaw(data, n);
  return *this;
}

MEM_STREAM& MEM_STREAM::PutZeros(int32_t n) {
  if (n < 0) {
    LogWarning("MEM_STREAM::PutZeros: %d bytes cannot be written", n);
    return *this;
  }
  if (n == 0) return *this;
  const int64_t end = static_cast<int64_t>(m_position) + n;
  if (!GrowTo(end)) return *this;
  // The bytes have to be cleared here, since GrowTo leaves new ones unset and the position may lie
  // over older content.
  std::memset(m_buffer + m_position, 0, static_cast<size_t>(n));
  m_position = static_cast<uint32_t>(end);
  if (m_position > m_size) m_size = m_position;
  return *this;
}

MEM_STREAM& MEM_STREAM::PutStreamBytes(IO_STREAM& source, int32_t n) {
  if (n < 0) {
    LogWarning("MEM_STREAM::PutStreamBytes: %d bytes cannot be copied", n);
    return *this;
  }
  if (&source == this) {
    LogWarning("MEM_STREAM::PutStreamBytes: a stream cannot be copied into itself");
    return *this;
  }
  if (n == 0) return *this;
  const int64_t end = static_cast<int64_t>(m_position) + n;
  // Room is made before the source is read, so a refused write does not use up any of the source's
  // bytes.
  if (!GrowTo(end)) return *this;
  int32_t got = source.ReadAvailable(m_buffer + m_position, n);
  if (got < 0) got = 0;
  if (got < n) {
    // The layout keeps its n bytes; what the source lacked reads as zeros.
    LogWarning("MEM_STREAM::PutStreamBytes: the source held %d of the %d bytes asked for", got, n);
    std::memset(m_buffer + m_position + got, 0, static_cast<size_t>(n - got));
  }
  // The position moves by the full n even after a short read: 10 of 16 bytes received are followed
  // by 6 zeros, and the next field still starts 16 bytes on.
  m_position = static_cast<uint32_t>(end);
  if (m_position > m_size) m_size = m_position;
  return *this;
}

MEM_STREAM& MEM_STREAM::PutStream(IO_STREAM& source) {
  if (&source == this) {
    LogWarning("MEM_STREAM::PutStream: a stream cannot be copied into itself");
    return *this;
  }
  // Copies from the source's current position to its end, so a source just written has to be moved
  // back to its start first.
  const int64_t m = static_cast<int64_t>(source.GetSize()) - source.GetPos();
  if (m <= 0) return *this;
  if (m > INT32_MAX) return *this;
  const int64_t end = static_cast<int64_t>(m_position) + m;
  if (!GrowTo(end)) return *this;
  int32_t got = source.ReadAvailable(m_buffer + m_position, static_cast<int32_t>(m));
  if (got < 0) got = 0;
  // Unlike PutStreamBytes, it moves on only by what arrived, with no zeros to fill a gap.
  m_position += static_cast<uint32_t>(got);
  if (m_position > m_size) m_size = m_position;
  return *this;
}

// With n 4 and position 10, two characters are written and the position becomes 12; at 12 nothing
// is written. Inside existing content the filler overwrites what is there.
void MEM_STREAM::AlignTo(int32_t n) {
  if (n <= 0) return;
  while (m_position % static_cast<uint32_t>(n) != 0) {
    const uint32_t before = m_position;
    PutChar('-');
    if (m_position == before) return;  // refused (external buffer full)
  }
}

// ------------------------------------------------------------------ reads

void MEM_STREAM::GetRaw(void* buffer, int32_t n) {
  if (n <= 0 || m_position >= m_size) return;
  // With size 10 and position 7, a request for 8 bytes copies 3 and leaves the position at 10.
  uint32_t count = m_size - m_position;
  if (static_cast<uint32_t>(n) < count) count = static_cast<uint32_t>(n);
  std::memcpy(buffer, m_buffer + m_position, count);
  m_position += count;
}

// At the end of the data the value keeps what the caller had in it, so set a default before the
// call. If 2 bytes are left for a 4-byte value, only its two low bytes are replaced.
template <typename T>
MEM_STREAM& MEM_STREAM::GetValue(T& value) {
  // A whole value left is copied with its size known; a cut one as GetRaw
  // takes what is there.
  if (m_position < m_size && m_size - m_position >= sizeof(T)) {
    std::memcpy(&value, m_buffer + m_position, sizeof(T));
    m_position += static_cast<uint32_t>(sizeof(T));
  } else {
    GetRaw(&value, sizeof(T));
  }
  return *this;
}

MEM_STREAM& MEM_STREAM::GetDouble(double& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetFloat(float& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetUChar(uint8_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetUShort(uint16_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetULong(uint32_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetUInt(uint32_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetChar(char& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetShort(int16_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetLong(int32_t& value) { return GetValue(value); }
MEM_STREAM& MEM_STREAM::GetInt(int32_t& value) { return GetValue(value); }

MEM_STREAM& MEM_STREAM::GetBool(bool& value) {
  // Only a stored 1 reads as true; 0, 2 or 255 give false. At the end of the data the value is
  // left alone.
  if (m_position < m_size) value = m_buffer[m_position++] == 1;
  return *this;
}

void MEM_STREAM::GetBytes(void* buffer, int32_t n) {
  if (n < 0) {
    LogWarning("MEM_STREAM::GetBytes: %d bytes cannot be read", n);
    return;
  }
  // A null buffer reads nothing and does not skip the bytes either: the position stays.
  if (n > 0 && !buffer) return;
  GetRaw(buffer, n);
}

// The count is taken from how far the position moved, so a negative n, a null buffer and the end
// of the data all give 0.
int32_t MEM_STREAM::ReadAvailable(void* buffer, int32_t n) {
  const uint32_t before = m_position;
  if (n != 0) GetBytes(buffer, n);
  return static_cast<int32_t>(m_position - before);
}

MEM_STREAM& MEM_STREAM::GetString(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return *this;
  int32_t stored = 0;
  while (m_position < m_size) {
    const char c = static_cast<char>(m_buffer[m_position++]);
    if (c == 0) break;
    // Reading goes on to the terminator when the buffer is full, so the next field is found:
    // "abcdef" read with size 4 stores "abc" and moves the position 7 bytes.
    if (stored < size - 1) buffer[stored++] = c;
  }
  buffer[stored] = 0;
  return *this;
}

MEM_STREAM& MEM_STREAM::ReadLine(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return *this;
  int32_t stored = 0;
  // A full buffer stops the read and leaves the rest for the next call, unlike GetString. With
  // size 4, "abcdef" comes back as "abc", then "def", and a third call takes the line end and
  // gives an empty line.
  while (stored < size - 1 && m_position < m_size) {
    const uint8_t c = m_buffer[m_position++];
    if (c == 13) {
      // A line feed right after the carriage return belongs to this line end.
      if (m_position < m_size && m_buffer[m_position] == 10) ++m_position;
      break;
    }
    if (c == 0) break;
    buffer[stored++] = static_cast<char>(c);
  }
  buffer[stored] = 0;
  return *this;
}

MEM_STREAM& MEM_STREAM::ReadLineUntil(char* buffer, int32_t size, char delimiter) {
  if (!buffer || size <= 0) return *this;
  int32_t stored = 0;
  for (int32_t i = 0; i < size - 1 && m_position < m_size; ++i) {
    const char c = static_cast<char>(m_buffer[m_position++]);
    // The delimiter or zero byte is consumed but not stored, so the next call starts behind it.
    // Line ends count as ordinary characters here.
    if (c == delimiter || c == 0) break;
    buffer[stored++] = c;
  }
  buffer[stored] = 0;
  return *this;
}

int32_t MEM_STREAM::Find(const char* text) {
  if (!text || !text[0] || m_position >= m_size) return -1;
  const size_t n = std::strlen(text);
  const uint8_t* start = m_buffer + m_position;
  const size_t left = m_size - m_position;
  // Searches by length, not by terminator, because the content may hold zero bytes and has none at
  // its end.
  const void* hit = memmem(start, left, text, n);
  if (!hit) return -1;
  // The offset counts from the buffer's start, not from the position: "cd" in "abcdef" gives 2 + 2
  // - 1 = 3, and SeekTo(4) then lands just behind the match.
  return static_cast<int32_t>(static_cast<const uint8_t*>(hit) - m_buffer + static_cast<std::ptrdiff_t>(n) - 1);
}

MEM_STREAM& MEM_STREAM::GetStream(IO_STREAM& destination) {
  if (&destination == this) {
    LogWarning("MEM_STREAM::GetStream: a stream cannot be copied into itself");
    return *this;
  }
  if (m_position >= m_size) return *this;
  const uint32_t n = m_size - m_position;
  destination.PutBytes(m_buffer + m_position, static_cast<int32_t>(n));
  m_position = m_size;
  return *this;
}

// ------------------------------------------------------- buffer handling

void MEM_STREAM::EnsureCapacity(int32_t n) {
  // A buffer that is large enough is kept with its content, size and position; otherwise all of it
  // is lost. Call this before filling the stream.
  if (m_capacity >= n) return;
  ReplaceBuffer(n, "EnsureCapacity");
}

// The other stream stays the owner, so it has to outlive this view and must not grow or replace
// its buffer meanwhile. The size is copied once and does not follow later writes.
void MEM_STREAM::ShareBuffer(MEM_STREAM& other) {
  if (&other == this) return;
  ReleaseBuffer();
  m_buffer = other.m_buffer;
  m_size = other.m_size;
  m_capacity = other.m_capacity;
  m_position = 0;
  m_flags = FLAG_READ | FLAG_EXTERNAL;
}

// ------------------------------------------------------------ compression

int32_t MEM_STREAM::Compress(MEM_STREAM& destination) {
  if (&destination == this) {
    LogWarning("MEM_STREAM::Compress: a stream cannot be compressed into itself");
    return 0;
  }
  const uLong n = m_size;
  // Room for the worst case in one pass.
  uLong bound = static_cast<uLong>(static_cast<double>(n) * 1.1 + 16);
  // compressBound is zlib's own upper limit for the output, and the larger of the two estimates is
  // used; 1000 bytes get room for at least 1116.
  if (bound < compressBound(n)) bound = compressBound(n);
  if (bound > INT32_MAX) {
    LogWarning("MEM_STREAM::Compress: %lu bytes are too many to compress", n);
    destination.m_size = 0;
    destination.m_position = 0;
    return 0;
  }
  // An external destination is refused even if it is large enough. An owned buffer with enough
  // capacity is used again without a new allocation.
  if (destination.IsExternalBuffer() ||
      (destination.m_capacity < static_cast<int32_t>(bound) &&
       !destination.ReplaceBuffer(static_cast<int32_t>(bound), "Compress"))) {
    if (destination.IsExternalBuffer())
      LogWarning("MEM_STREAM::Compress: the destination's buffer is external and cannot receive the data");
    destination.m_size = 0;
    destination.m_position = 0;
    return 0;
  }
  // Goes in as the room available and comes back as the number of bytes written.
  uLongf length = static_cast<uLongf>(destination.m_capacity);
  // An empty stream may have no buffer, and zlib still gets a valid pointer. Empty input also
  // produces a zlib header and checksum, so success never returns 0.
  static const Bytef nothing = 0;
  const int result = compress2(destination.m_buffer, &length, m_buffer ? m_buffer : &nothing, n,
                               Z_DEFAULT_COMPRESSION);
  destination.m_position = 0;
  if (result != Z_OK) {
    destination.m_size = 0;
    destination.SetModeWrite();
    return 0;
  }
  // zlib wrote straight into the buffer, so the size is set by hand; with the position at 0 the
  // result can be read at once.
  destination.m_size = static_cast<uint32_t>(length);
  return static_cast<int32_t>(length);
}

// The caller has to know an upper limit for the inflated length, since a zlib stream does not
// store it. The result may be shorter than size.
int32_t MEM_STREAM::Uncompress(MEM_STREAM& destination, int32_t size) {
  if (&destination == this || size < 0) {
    LogWarning("MEM_STREAM::Uncompress: cannot expand into %s with room for %d bytes",
               &destination == this ? "the source itself" : "a stream", size);
    // When source and destination are the same stream its content is left alone, as clearing it
    // would destroy the source.
    if (&destination != this) {
      destination.m_size = 0;
      destination.m_position = 0;
    }
    return 0;
  }
  if (destination.IsExternalBuffer() ||
      (destination.m_capacity < size && !destination.ReplaceBuffer(size, "Uncompress"))) {
    if (destination.IsExternalBuffer())
      LogWarning("MEM_STREAM::Uncompress: the destination's buffer is external and cannot receive the data");
    destination.m_size = 0;
    destination.m_position = 0;
    return 0;
  }
  // The limit is size, not the capacity: data that inflates to more fails even if a reused buffer
  // is larger.
  uLongf length = static_cast<uLongf>(size);
  // With size 0 the destination may have no buffer; zlib then gets this byte's address and a
  // length of 0.
  Bytef scratch = 0;
  static const Bytef nothing = 0;
  const int result = uncompress(destination.m_buffer ? destination.m_buffer : &scratch, &length,
                                m_buffer ? m_buffer : &nothing, m_size);
  destination.m_position = 0;
  if (result != Z_OK) {
    // Whatever zlib wrote before it failed is hidden by the size of 0.
    destination.m_size = 0;
    destination.SetModeWrite();
    return 0;
  }
  destination.m_size = static_cast<uint32_t>(length);
  return static_cast<int32_t>(length);
}

}  // namespace VYN::KCORE

/*
 * Decodes integers, tags, raw bytes and strings from a stream through one checked path. The typed
 * reads end in Bytes, which asks Need whether the count fits before it touches the stream, and
 * Need compares with Left. The reader keeps no cursor of its own, so other code may move the
 * stream between two reads. Fail records a failure once, so callers can chain reads and look at
 * the outcome at the end.
 */
#include "VM/Sources/ByteCode/ByteCodeInput.h"

#include <cstring>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::VM {

BYTE_CODE_INPUT::BYTE_CODE_INPUT(KCORE::IO_STREAM& stream) : m_stream(stream), m_end(stream.GetSize()) {}

BYTE_CODE_INPUT::BYTE_CODE_INPUT(KCORE::IO_STREAM& stream, int32_t end) : m_stream(stream), m_end(end) {
  if (m_end > stream.GetSize()) m_end = stream.GetSize();
}

int32_t BYTE_CODE_INPUT::GetPos() const { return m_stream.GetPos(); }

int32_t BYTE_CODE_INPUT::Left() const {
  // Negative once the stream has been moved past the end; that counts as nothing left.
  const int32_t left = m_end - m_stream.GetPos();
  return left > 0 ? left : 0;
}

bool BYTE_CODE_INPUT::Fail(const char* why) {
  if (!m_failed) m_error = why;
  m_failed = true;
  return false;
}

bool BYTE_CODE_INPUT::Need(int32_t n, const char* what) {
  if (m_failed) return false;
  if (n < 0 || n > Left()) return Fail(what);
  return true;
}

bool BYTE_CODE_INPUT::Bytes(void* buffer, int32_t n) {
  if (!Need(n, "truncated")) return false;
  if (n == 0) return true;
  if (m_stream.ReadAvailable(buffer, n) != n) return Fail("read error");
  return true;
}

// Lowest byte first whatever the host: 01 02 00 00 gives 1 + 2 * 256 = 513. On failure value keeps
// what it held.
bool BYTE_CODE_INPUT::Int32(int32_t& value) {
  uint8_t bytes[4];
  if (!Bytes(bytes, 4)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

bool BYTE_CODE_INPUT::Int16(int16_t& value) {
  uint8_t bytes[2];
  if (!Bytes(bytes, 2)) return false;
  value = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
  return true;
}

bool BYTE_CODE_INPUT::UInt8(uint8_t& value) { return Bytes(&value, 1); }

bool BYTE_CODE_INPUT::Code(std::vector<uint8_t>& out, int32_t n) {
  // Checked before the resize, so a corrupt size cannot cause a huge allocation.
  if (!Need(n, "code size beyond the data")) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n));
  return Bytes(out.data() + at, n);
}

bool BYTE_CODE_INPUT::Tag(int32_t n, const char* expected) {
  char text[32];
  // A longer tag does not fit the buffer and is passed over uncompared, even when expected is
  // given.
  if (n > static_cast<int32_t>(sizeof(text))) return Skip(n);
  if (!Bytes(text, n)) return false;
  if (expected && std::memcmp(text, expected, static_cast<size_t>(n)) != 0) return Fail("wrong tag");
  return true;
}

bool BYTE_CODE_INPUT::Skip(int32_t n) {
  if (!Need(n, "truncated")) return false;
  m_stream.SeekForward(n);
  return true;
}

bool BYTE_CODE_INPUT::String(VYN_STRING& out) {
  int32_t length = 0;
  if (!Int32(length)) return false;
  if (!Need(length, "string length beyond the data")) return false;
  std::vector<char> text(static_cast<size_t>(length) + 1, 0);
  if (!Bytes(text.data(), length)) return false;
  out.Assign(text.data(), length);
  return true;
}

bool BYTE_CODE_INPUT::Count(int32_t& value, int32_t itemSize) {
  if (!Int32(value)) return false;
  if (value < 0) return Fail("negative count");
  // The product is taken in 64 bits: 1,000,000,000 items of 8 bytes would overflow an int32.
  if (itemSize > 0 && static_cast<int64_t>(value) * itemSize > Left()) return Fail("count beyond the data");
  return true;
}

}  // namespace VYN::VM

#pragma once
// Bounded reading of byte-code files: every value, tag, count and length is
// checked against the bytes left before it is read, so a truncated or
// corrupt file is refused instead of read past its end. The first failure
// sticks: later reads answer false and deliver nothing. The limit is the
// end of the stream or an end set by the caller (a section inside a group).

#include <cstdint>
#include <vector>

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}
}  // namespace VYN

namespace VYN::VM {

class BYTE_CODE_INPUT {
 public:
  explicit BYTE_CODE_INPUT(KCORE::IO_STREAM& stream);
  BYTE_CODE_INPUT(KCORE::IO_STREAM& stream, int32_t end);

  bool Int32(int32_t& value);
  bool Int16(int16_t& value);
  bool UInt8(uint8_t& value);
  // n raw bytes into buffer.
  bool Bytes(void* buffer, int32_t n);
  // n bytes appended to out (n bounded by the bytes left).
  bool Code(std::vector<uint8_t>& out, int32_t n);
  // A tag of n characters read over its length; with expected, compared.
  bool Tag(int32_t n, const char* expected = nullptr);
  bool Skip(int32_t n);
  // An int32 length and that many characters.
  bool String(VYN_STRING& out);
  // A count whose items take at least itemSize bytes each.
  bool Count(int32_t& value, int32_t itemSize);

  int32_t Left() const;
  int32_t GetPos() const;
  int32_t GetEnd() const { return m_end; }
  bool IsFailed() const { return m_failed; }
  // Why it failed (a short phrase), empty before.
  const char* GetError() const { return m_error; }
  bool Fail(const char* why);

 private:
  bool Need(int32_t n, const char* what);

  KCORE::IO_STREAM& m_stream;
  int32_t m_end;
  bool m_failed = false;
  const char* m_error = "";
};

}  // namespace VYN::VM

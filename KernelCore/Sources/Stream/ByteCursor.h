#pragma once
// BYTE_CURSOR: little-endian reads, in order, over bytes held elsewhere (a
// chunk's bytes taken out of its stream first). A read past the end reads
// nothing, yields zero and leaves the cursor failed, so that every later
// read fails too: a reader checks Ok once, after its last read.
// ReadRemainingBytes: the rest of a stream, from its position to its end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCORE {

class IO_STREAM;

class BYTE_CURSOR {
 public:
  // The bytes must outlive the cursor; null data reads as no bytes.
  explicit BYTE_CURSOR(const std::vector<uint8_t>& bytes) : m_data(bytes.data()), m_size(bytes.size()) {}
  BYTE_CURSOR(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

  bool Ok() const { return m_ok; }
  size_t Left() const { return m_size - m_at; }
  size_t Position() const { return m_at; }
  // Whether n more bytes can still be read.
  bool Fits(uint64_t n) const { return m_ok && Left() >= n; }
  // The next unread byte (Left() of them follow).
  const uint8_t* Here() const { return m_data + m_at; }
  // Leaves the cursor failed: what a reader does on a value it refuses.
  void Fail() { m_ok = false; }

  // n bytes copied out, or none and the cursor failed.
  void Bytes(void* out, size_t n) {
    if (!m_ok || Left() < n) {
      m_ok = false;
      return;
    }
    std::memcpy(out, m_data + m_at, n);
    m_at += n;
  }

  uint8_t Byte() {
    uint8_t value = 0;
    Bytes(&value, 1);
    return value;
  }
  // A boolean is true only when its byte is 1.
  bool Bool() { return Byte() == 1; }
  uint16_t Short() {
    uint16_t value = 0;
    Bytes(&value, 2);
    return value;
  }
  int32_t Int() {
    int32_t value = 0;
    Bytes(&value, 4);
    return value;
  }
  float Float() {
    float value = 0.0f;
    Bytes(&value, 4);
    return value;
  }
  // Sixteen floats, element 15 first.
  MATRIX Matrix() {
    MATRIX m = MATRIX::IDENTITY;
    float* e = &m.m[0][0];
    for (int k = 15; k >= 0; --k) e[k] = Float();
    return m;
  }
  // A block {int32 size, size bytes}; false (cursor failed, reason set) for
  // a negative size or one larger than the bytes left.
  bool Block(std::vector<uint8_t>& out, const char*& why);

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_ok = true;
};

// Empty for a null stream or one at its end.
std::vector<uint8_t> ReadRemainingBytes(IO_STREAM* stream);

}  // namespace VYN::KCORE

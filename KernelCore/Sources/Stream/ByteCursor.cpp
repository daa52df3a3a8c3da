/*
 * Holds the two reads that fill a vector: a size-prefixed block from a cursor, and the rest of a
 * stream.
 */
#include "KernelCore/Sources/Stream/ByteCursor.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

bool BYTE_CURSOR::Block(std::vector<uint8_t>& out, const char*& why) {
  const int32_t size = Int();
  // If the size itself can't be read, why is left as it was.
  if (!m_ok) return false;
  if (size < 0) {
    why = "a block size is negative";
    m_ok = false;
    return false;
  }
  if (static_cast<size_t>(size) > Left()) {
    why = "a block is larger than the bytes left";
    m_ok = false;
    return false;
  }
  out.assign(Here(), Here() + size);
  m_at += static_cast<size_t>(size);
  return true;
}

std::vector<uint8_t> ReadRemainingBytes(IO_STREAM* stream) {
  std::vector<uint8_t> bytes;
  if (stream == nullptr) return bytes;
  const int64_t left = int64_t(stream->GetSize()) - stream->GetPos();
  if (left <= 0) return bytes;
  bytes.resize(static_cast<size_t>(left));
  // The second resize trims the vector to the count really read, so a short read leaves no zero
  // bytes at the end.
  bytes.resize(static_cast<size_t>(stream->ReadAvailable(bytes.data(), static_cast<int32_t>(left))));
  return bytes;
}

}  // namespace VYN::KCORE

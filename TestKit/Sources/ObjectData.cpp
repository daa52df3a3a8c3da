/*
 * Builds byte images of stored objects by chained appends, each of which returns its own builder.
 * Chunk payloads are put together in a byte builder and then copied behind a header into the
 * object's own buffer, so call order is byte order. The stored form carries a size per chunk; the
 * embedded form has none, so its reader must know each payload's length.
 */
#include "TestKit/Sources/ObjectData.h"

#include <cstring>

namespace VYN::TEST {

BYTES& BYTES::Int(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Shifting the unsigned copy puts the low byte first on any host: -2 gives FE FF FF FF.
  for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<uint8_t>(v >> shift));
  return *this;
}

BYTES& BYTES::Byte(uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}

BYTES& BYTES::Float(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return Int(bits);
}

BYTES& BYTES::Raw(const std::vector<uint8_t>& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

BYTES& BYTES::Tag(const char* tag) {
  size_t n = 0;
  for (; n < 8 && tag[n] != '\0'; ++n) m_bytes.push_back(static_cast<uint8_t>(tag[n]));
  // Fills to eight bytes without a terminator: "REC_FX" becomes "REC_FX__", and longer tags are
  // cut.
  for (; n < 8; ++n) m_bytes.push_back('_');
  return *this;
}

OBJECT_DATA& OBJECT_DATA::Chunk(const char* tag, int32_t version, const std::vector<uint8_t>& data) {
  return ChunkWithSize(tag, version, static_cast<int32_t>(data.size()), data);
}

OBJECT_DATA& OBJECT_DATA::ChunkWithSize(const char* tag, int32_t version, int32_t size,
                                        const std::vector<uint8_t>& data) {
  BYTES header;
  header.Tag(tag).Int(version).Int(size).Raw(data);
  m_bytes.insert(m_bytes.end(), header.Get().begin(), header.Get().end());
  return *this;
}

OBJECT_DATA& OBJECT_DATA::Children(int32_t version, std::initializer_list<CHILD_ID> children) {
  BYTES data;
  data.Int(static_cast<int32_t>(children.size()));
  for (const CHILD_ID& child : children) {
    data.Int(child.classId).Int(child.objectId);
    // Only version 2 has this byte, so an entry takes 17 bytes instead of 16.
    if (version == 2) data.Byte(child.owned);
    data.Int(0).Int(0);
  }
  return Chunk("COM_CONT", version, data);
}

EMBEDDED_DATA::EMBEDDED_DATA(int32_t classId) : m_classId(classId) {}

EMBEDDED_DATA& EMBEDDED_DATA::Chunk(const char* tag, int32_t version, const std::vector<uint8_t>& data) {
  BYTES chunk;
  chunk.Tag(tag).Int(version).Raw(data);
  m_chunks.insert(m_chunks.end(), chunk.Get().begin(), chunk.Get().end());
  ++m_count;
  return *this;
}

std::vector<uint8_t> EMBEDDED_DATA::Get() const {
  BYTES bytes;
  // The count precedes the chunks, hence the separate buffer until now.
  bytes.Int(m_classId).Int(m_count).Raw(m_chunks);
  return bytes.Get();
}

}  // namespace VYN::TEST

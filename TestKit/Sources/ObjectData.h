#pragma once
// Builds an object's stored data for tests: chunks in the stored form (8 tag
// bytes '_'-padded, version, size, data) or in the embedded form (a count,
// then tag, version and data without size), with the data written by a
// small little-endian byte builder.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace VYN::TEST {

// Little-endian bytes.
class BYTES {
 public:
  BYTES& Int(int32_t value);
  BYTES& Byte(uint8_t value);
  BYTES& Float(float value);
  BYTES& Raw(const std::vector<uint8_t>& bytes);
  BYTES& Tag(const char* tag);
  const std::vector<uint8_t>& Get() const { return m_bytes; }
  operator const std::vector<uint8_t>&() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// A "COM_CONT" entry.
struct CHILD_ID {
  int32_t classId;
  int32_t objectId;
  uint8_t owned = 1;
};

class OBJECT_DATA {
 public:
  // One stored-form chunk.
  OBJECT_DATA& Chunk(const char* tag, int32_t version, const std::vector<uint8_t>& data = {});
  // A chunk whose size field says size, whatever the data.
  OBJECT_DATA& ChunkWithSize(const char* tag, int32_t version, int32_t size, const std::vector<uint8_t>& data);
  // The container chunks: "COM_CONT" (version 1 or 2) with the children,
  // and "LOADCONT".
  OBJECT_DATA& Children(int32_t version, std::initializer_list<CHILD_ID> children);
  OBJECT_DATA& LoadContainer(int32_t version = 1) { return Chunk("LOADCONT", version); }
  const std::vector<uint8_t>& Get() const { return m_bytes; }
  operator const std::vector<uint8_t>&() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// The embedded form: a chunk count, then per chunk tag, version and data.
class EMBEDDED_DATA {
 public:
  explicit EMBEDDED_DATA(int32_t classId);
  EMBEDDED_DATA& Chunk(const char* tag, int32_t version, const std::vector<uint8_t>& data = {});
  // The class id, the chunk count and the chunks.
  std::vector<uint8_t> Get() const;

 private:
  int32_t m_classId;
  int32_t m_count = 0;
  std::vector<uint8_t> m_chunks;
};

}  // namespace VYN::TEST

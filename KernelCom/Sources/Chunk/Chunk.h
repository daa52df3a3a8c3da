#pragma once
// Chunk header and chunk registration.
//
// Object data is a sequence of chunks, each named by an 8-byte tag (a shorter
// name padded with '_', a longer one cut after 8 characters) and a 32-bit
// version. The same record serves as a plain header read from a stream and as
// a class's registration of a reader or writer callback for (tag, version).

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN::KCOM {

class CHUNK {
 public:
  static constexpr int32_t TAG_SIZE = 8;
  static constexpr char TAG_PAD = '_';

  // Tag "________", version 0, no callback.
  CHUNK();
  CHUNK(const char* tag, int32_t version, CHUNK_CALLBACK callback = nullptr);
  CHUNK(const CHUNK& other) = default;
  CHUNK& operator=(const CHUNK& other) = default;
  // Reads 8 tag bytes one by one, then the version.
  explicit CHUNK(KCORE::IO_STREAM& stream);
  virtual ~CHUNK() = default;

  // Equal when all 8 tag bytes and the version are equal.
  bool operator==(const CHUNK& other) const;
  bool operator!=(const CHUNK& other) const { return !(*this == other); }

  // Writes the stored header: the 8 tag bytes, then the version.
  void Write(KCORE::IO_STREAM& stream) const;
  void WriteHeader(KCORE::IO_STREAM& stream) const { Write(stream); }
  // Reads 8 tag bytes one by one, then the version. What the stream does not
  // hold leaves the tag padding and the version as they were.
  void ReadHeader(KCORE::IO_STREAM& stream);
  // The tag from text (cut after 8 characters, padded with '_') and the
  // version; the callback is kept.
  void SetTag(const char* text, int32_t version);

  // The 8 tag bytes (not terminated).
  const char* GetTag() const { return m_tag; }
  // The 8 tag characters, padding included.
  VYN_STRING GetTagString() const;
  int32_t GetVersion() const { return m_version; }
  // The callback of a registration (reader or writer), null in a header.
  CHUNK_CALLBACK GetReader() const { return m_callback; }

  // Copies a tag text into 8 bytes: cut after 8 characters, padded with '_'.
  static void MakeTag(const char* text, char tag[TAG_SIZE]);

 private:
  int32_t m_version = 0;
  char m_tag[TAG_SIZE];
  CHUNK_CALLBACK m_callback = nullptr;
};

}  // namespace VYN::KCOM

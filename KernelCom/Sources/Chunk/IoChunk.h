#pragma once
// Walker and assembler of chunk sequences.
//
// A chunk record is the 8-byte tag ('_'-padded), the int32 version, the int32
// size of the data, then the data; a sequence is records back to back, with
// no count and no terminator, ending where the block ends.
//
// Reading: IO_CHUNK(buffer, n) stands on the first chunk; GetChunk and GetSize
// describe the current one, GetChunkStream gives a stream over its data
// (null when no byte is left: a size-0 chunk at the very end of the block),
// NextChunk moves on. A header that does not fit in the bytes left, or a size
// that is negative or larger than the bytes left, ends the walk: the chunk
// is reported, IsValid turns false, GetChunkStream answers null and NextChunk
// false, so corrupt data never leads a reader past the block.
//
// Writing: IO_CHUNK() collects one chunk at a time: BeginWriteChunk hands out
// a growable stream for the data, EndWriteChunk writes header, size and data
// to the output, DiscardChunk drops the data stream for the next chunk.

#include <cstdint>

#include "KernelCom/Sources/Chunk/Chunk.h"

namespace VYN::KCORE {
class MEM_STREAM;
}

namespace VYN::KCOM {

class IO_CHUNK {
 public:
  // Mode bits.
  static constexpr int32_t MODE_READ = 1;
  static constexpr int32_t MODE_WRITE = 2;
  static constexpr int32_t MODE_WRITING_CHUNK = 4;
  // Tag, version and size in front of every chunk's data.
  static constexpr int32_t RECORD_HEADER_SIZE = 16;

  // Reading a block of n bytes that the caller keeps alive (not copied).
  IO_CHUNK(const void* buffer, int32_t n);
  // Reading one chunk from a stream: its data is copied into a stream of
  // the chunk's own.
  explicit IO_CHUNK(KCORE::IO_STREAM& source);
  // Writing.
  IO_CHUNK();
  IO_CHUNK(const IO_CHUNK&) = delete;
  IO_CHUNK& operator=(const IO_CHUNK&) = delete;
  virtual ~IO_CHUNK();

  // ---- reading ----
  const CHUNK& GetChunk() const { return m_header; }
  int32_t GetSize() const { return m_size; }
  // False once a header or size did not fit the block.
  bool IsValid() const { return m_valid; }
  // A new stream over the current chunk's data (not copied, not owned), null
  // when the position is at the end of the block or the chunk is invalid.
  KCORE::MEM_STREAM* GetChunkStream();
  static void DeleteChunkStream(KCORE::MEM_STREAM* stream);
  // Moves to the next chunk; false at the end of the block (the current
  // chunk's data reaches it) or on an invalid chunk.
  bool NextChunk();
  // Position of the current chunk's data in the block.
  int32_t GetDataPosition() const;

  // ---- writing ----
  // In writing mode with no chunk open: a fresh growable stream for the data
  // of a chunk with that header. Otherwise the open stream (or null), and the
  // header stays.
  KCORE::MEM_STREAM* BeginWriteChunk(const CHUNK& header);
  // Header, size and data of the open chunk, appended to output.
  void EndWriteChunk(KCORE::IO_STREAM& output);
  // Drops the open chunk's stream.
  void DiscardChunk();
  KCORE::MEM_STREAM* GetWriteStream() const { return m_mode & MODE_WRITE ? m_stream : nullptr; }

  // The names the object handles use for the three writing steps.
  KCORE::MEM_STREAM* BeginChunk(const CHUNK& header) { return BeginWriteChunk(header); }
  void WriteChunkTo(KCORE::IO_STREAM& output) { EndWriteChunk(output); }
  void EndChunk() { DiscardChunk(); }

  int32_t GetMode() const { return m_mode; }

 private:
  // Reads the header and size at the stream's position and checks them.
  void ReadRecordHeader();

  CHUNK m_header;
  int32_t m_size = 0;
  int32_t m_mode = 0;
  KCORE::MEM_STREAM* m_stream = nullptr;
  bool m_valid = true;
};

}  // namespace VYN::KCOM

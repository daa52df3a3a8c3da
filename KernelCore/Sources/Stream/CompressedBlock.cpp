/*
 * Inflates one zlib stream stored inside a file, reading the next compressed piece while the
 * current one is being unpacked. PIECE_READER alternates two buffers, one being filled by the file
 * and one being read by inflate. ReadCompressedBlock passes the pieces on until the zlib stream
 * ends, and returns the unpacked size or -1. FILE_ABC::ReadCompressed turns a count of pieces into
 * a byte count for it.
 */
#include "KernelCore/Sources/Stream/CompressedBlock.h"

#include <zlib.h>
#include <unistd.h>

#include <new>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// zlib's allocation callbacks: the engine heap.
voidpf EngineAlloc(voidpf, uInt items, uInt size) {
  // Dividing keeps the test itself from overflowing: 65536 items of 65536 bytes are refused, as
  // 65536 is above 65535.
  if (size != 0 && items > UINT32_MAX / size) return Z_NULL;
  // zlib expects null on failure, and an exception must not pass through its C code.
  return new (std::nothrow) uint8_t[static_cast<size_t>(items) * size];
}

void EngineFree(voidpf, voidpf address) { delete[] static_cast<uint8_t*>(address); }

bool WaitIdle(FILE_ABC& file) {
  while (!file.IsIdle()) ::usleep(1000);
  // The error is read only once the file is idle, when the outcome of the read is known.
  return file.GetError() == FILE_OK;
}

class PIECE_READER {
 public:
  PIECE_READER(FILE_ABC& file, int32_t offset, int32_t total) : m_file(file), m_offset(offset), m_total(total) {}
  ~PIECE_READER() {
    // A read in flight must not land in freed buffers.
    if (m_inFlight) {
      m_file.Cancel();
      while (!m_file.IsIdle()) ::usleep(1000);
    }
    delete[] m_buffers[0];
    delete[] m_buffers[1];
  }

  bool Init() {
    m_buffers[0] = new (std::nothrow) uint8_t[COMPRESSED_PIECE_SIZE];
    m_buffers[1] = new (std::nothrow) uint8_t[COMPRESSED_PIECE_SIZE];
    // The first read starts here, since Next only hands out a piece that is already in flight.
    return m_buffers[0] && m_buffers[1] && Start();
  }

  // Waits for the piece in flight, starts the next one into the other
  // buffer, and hands out the finished piece; false at the end or on error.
  bool Next(const uint8_t*& data, int32_t& size, bool& failed) {
    failed = false;
    if (!m_inFlight) return false;
    // Cleared before the wait, so after a failed read Next returns false and the destructor has
    // nothing to cancel.
    m_inFlight = false;
    if (!WaitIdle(m_file)) {
      failed = true;
      return false;
    }
    // Taken before Start, which overwrites m_pieceSize. The piece is valid only until the next
    // call, which may start a read into the same buffer.
    data = m_buffers[m_current];
    size = m_pieceSize;
    m_current ^= 1;
    if (m_done < m_total && !Start()) {
      failed = true;
      return false;
    }
    return true;
  }

 private:
  bool Start() {
    m_pieceSize = m_total - m_done < COMPRESSED_PIECE_SIZE ? m_total - m_done : COMPRESSED_PIECE_SIZE;
    if (!m_file.Read(m_buffers[m_current], m_offset + m_done, m_pieceSize, FILE_NO_WAIT)) return false;
    // Counts bytes requested, not bytes arrived: once it equals m_total no further read starts,
    // and the Next after the last piece returns false.
    m_done += m_pieceSize;
    m_inFlight = true;
    return true;
  }

  FILE_ABC& m_file;
  int32_t m_offset;
  int32_t m_total;
  int32_t m_done = 0;
  int32_t m_pieceSize = 0;
  int32_t m_current = 0;
  bool m_inFlight = false;
  uint8_t* m_buffers[2] = {nullptr, nullptr};
};

}  // namespace

int32_t ReadCompressedBlock(FILE_ABC& file, int32_t offset, int32_t compressedSize, void* destination,
                            int32_t capacity) {
  // The sum is made in 64 bits, so a large offset plus size can't wrap around and pass the test.
  if (offset < 0 || compressedSize <= 0 || capacity < 0 || (!destination && capacity > 0) ||
      static_cast<int64_t>(offset) + compressedSize > FILE_MAX_SIZE) {
    LogWarning("ReadCompressedBlock : %d bytes at %d into %d bytes : bad arguments", compressedSize, offset,
               capacity);
    return -1;
  }
  z_stream stream = {};
  stream.zalloc = EngineAlloc;
  stream.zfree = EngineFree;
  stream.opaque = Z_NULL;
  stream.next_out = static_cast<Bytef*>(destination);
  stream.avail_out = static_cast<uInt>(capacity);
  if (inflateInit_(&stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    LogWarning("ReadCompressedBlock : inflate can't start");
    return -1;
  }
  int32_t result = -1;
  const char* problem = "the compressed data ends early";
  {
    // Leaving this scope cancels a read still in flight when inflate stopped before the last
    // piece.
    PIECE_READER reader(file, offset, compressedSize);
    if (!reader.Init()) {
      problem = "can't read the compressed data";
    } else {
      const uint8_t* piece = nullptr;
      int32_t pieceSize = 0;
      bool readFailed = false;
      bool inflateFailed = false;
      while (result < 0 && !inflateFailed && reader.Next(piece, pieceSize, readFailed)) {
        stream.next_in = const_cast<Bytef*>(piece);
        stream.avail_in = static_cast<uInt>(pieceSize);
        while (stream.avail_in > 0) {
          int status = inflate(&stream, Z_SYNC_FLUSH);
          // Bytes after the end of the zlib stream are ignored, so compressedSize may be larger
          // than the stream. ReadCompressed relies on this, as it asks for whole pieces.
          if (status == Z_STREAM_END) {
            result = static_cast<int32_t>(stream.total_out);
            break;
          }
          if (status == Z_OK) continue;
          // Z_BUF_ERROR means that inflate could make no progress; with input left and no output
          // space, the destination is full.
          problem = (status == Z_BUF_ERROR && stream.avail_out == 0) ? "the data does not fit"
                                                                      : "the compressed data is corrupt";
          inflateFailed = true;
          break;
        }
      }
      // Next returns false both at the end and on a failed read; the flag tells them apart and
      // replaces the default message.
      if (readFailed) problem = "can't read the compressed data";
    }
  }
  inflateEnd(&stream);
  if (result < 0) LogWarning("ReadCompressedBlock : %d bytes at %d : %s", compressedSize, offset, problem);
  return result;
}

bool FILE_ABC::ReadCompressed(void* destination, int32_t offset, int32_t pieces, int32_t capacity, int32_t) {
  if (pieces <= 0 || offset < 0 || offset >= GetSize()) return false;
  int64_t bytes = static_cast<int64_t>(pieces) * COMPRESSED_PIECE_SIZE;
  // The last piece may be cut short by the end of the file.
  if (bytes > static_cast<int64_t>(GetSize()) - offset) bytes = static_cast<int64_t>(GetSize()) - offset;
  // A stream that unpacks to 0 bytes counts as success.
  return ReadCompressedBlock(*this, offset, static_cast<int32_t>(bytes), destination, capacity) >= 0;
}

}  // namespace VYN::KCORE

/*
 * Walks chunk records in a memory block, lifts a single record out of a stream, or assembles
 * records for output. When reading, the internal stream rests at the start of the current chunk's
 * data, and moving on skips that data and checks the next header. When writing, data is gathered
 * in a temporary stream first, because its size goes in front of it in the output.
 */
#include "KernelCom/Sources/Chunk/IoChunk.h"

#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

IO_CHUNK::IO_CHUNK(const void* buffer, int32_t n) : m_mode(MODE_READ) {
  // A negative length or a null buffer with bytes becomes an empty block, which ReadRecordHeader
  // then marks invalid.
  if (n < 0 || (!buffer && n > 0)) {
    LogWarning("IO_CHUNK : a block of %d bytes cannot be walked", n);
    n = 0;
    buffer = nullptr;
  }
  m_stream = new KCORE::MEM_STREAM(const_cast<void*>(buffer), n);
  ReadRecordHeader();
}

IO_CHUNK::IO_CHUNK(KCORE::IO_STREAM& source) : m_mode(MODE_READ) {
  const int32_t left = source.GetSize() - source.GetPos();
  if (left < RECORD_HEADER_SIZE) {
    if (left > 0) LogWarning("IO_CHUNK : chunk header cut short (%d bytes left)", left);
    m_valid = false;
    return;
  }
  m_header.ReadHeader(source);
  int32_t size = 0;
  source.GetInt(size);
  // With 40 bytes left the data may take at most 24. Subtracting the header from left, not adding
  // it to size, keeps a huge size from overflowing.
  if (size < 0 || size > left - RECORD_HEADER_SIZE) {
    LogWarning("IO_CHUNK : chunk %.8s of %d bytes does not fit the %d bytes left", m_header.GetTag(), size,
               left - RECORD_HEADER_SIZE);
    m_valid = false;
    return;
  }
  m_size = size;
  // A stream of its own over exactly the chunk's data, read from its start.
  m_stream = new KCORE::MEM_STREAM(nullptr, size);
  if (size > 0) source.GetBytes(m_stream->GetBuffer(), size);
}

IO_CHUNK::IO_CHUNK() : m_mode(MODE_WRITE) {}

IO_CHUNK::~IO_CHUNK() { delete m_stream; }

void IO_CHUNK::ReadRecordHeader() {
  const int32_t left = m_stream->GetSize() - m_stream->GetPos();
  m_size = 0;
  if (left < RECORD_HEADER_SIZE) {
    if (left > 0) LogWarning("IO_CHUNK : chunk header cut short (%d bytes left)", left);
    m_valid = false;
    return;
  }
  m_header.ReadHeader(*m_stream);
  int32_t size = 0;
  m_stream->GetInt(size);
  if (size < 0 || size > left - RECORD_HEADER_SIZE) {
    LogWarning("IO_CHUNK : chunk %.8s of %d bytes does not fit the %d bytes left", m_header.GetTag(), size,
               left - RECORD_HEADER_SIZE);
    m_valid = false;
    return;
  }
  m_size = size;
}

KCORE::MEM_STREAM* IO_CHUNK::GetChunkStream() {
  if (!(m_mode & MODE_READ) || !m_stream || !m_valid) return nullptr;
  if (m_stream->GetPos() == m_stream->GetSize()) return nullptr;
  // The new stream has its own position, so reading it does not move m_stream and NextChunk can
  // still skip by m_size.
  return new KCORE::MEM_STREAM(m_stream->GetCurrentPointer(), m_size);
}

void IO_CHUNK::DeleteChunkStream(KCORE::MEM_STREAM* stream) { delete stream; }

bool IO_CHUNK::NextChunk() {
  if (!(m_mode & MODE_READ) || !m_stream || !m_valid) return false;
  // In a 40-byte block whose first chunk holds 8 bytes, 16 + 8 is below 40, so the walk seeks to
  // 24 and reads a header there. The sum is 64-bit so that it cannot overflow.
  if (static_cast<int64_t>(m_stream->GetPos()) + m_size >= m_stream->GetSize()) return false;
  m_stream->SeekForward(m_size);
  ReadRecordHeader();
  return m_valid;
}

int32_t IO_CHUNK::GetDataPosition() const { return m_stream ? m_stream->GetPos() : 0; }

KCORE::MEM_STREAM* IO_CHUNK::BeginWriteChunk(const CHUNK& header) {
  if (!(m_mode & MODE_WRITE)) return nullptr;
  if (m_stream) return m_stream;
  m_stream = new KCORE::MEM_STREAM();
  m_header = header;
  m_mode |= MODE_WRITING_CHUNK;
  return m_stream;
}

// The stream stays open afterwards. Call DiscardChunk before the next BeginWriteChunk, which would
// otherwise return the same stream with the old data.
void IO_CHUNK::EndWriteChunk(KCORE::IO_STREAM& output) {
  if (!(m_mode & MODE_WRITE) || !m_stream) return;
  m_header.WriteHeader(output);
  m_stream->SetModeRead();
  m_stream->Rewind();
  const int32_t size = m_stream->GetSize();
  output.PutInt(size);
  if (size > 0) output.PutBlock(m_stream->GetBuffer(), size);
}

void IO_CHUNK::DiscardChunk() {
  if (!(m_mode & MODE_WRITE) || !m_stream) return;
  m_mode &= ~MODE_WRITING_CHUNK;
  delete m_stream;
  m_stream = nullptr;
}

}  // namespace VYN::KCOM

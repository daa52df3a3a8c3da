// The memory stream's file transfers: a whole range of a file in one
// sector-aligned read, or the whole content in one write.

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

bool MEM_STREAM::ReadFromFile(FILE_ABC* file, int32_t size, int32_t wait, int32_t offset) {
  if (!file || size < 0 || offset < 0) {
    LogWarning("MEM_STREAM::ReadFromFile: cannot read %d bytes at %d from file %p", size, offset,
               static_cast<void*>(file));
    return false;
  }
  SetModeRead();
  uint32_t alignedOffset = 0, alignedSize = 0;
  file->AlignRange(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), alignedOffset, alignedSize);
  // Distance from the aligned start to the requested one: if offset 5000 is aligned down to 4096,
  // it is 904.
  const uint32_t lead = static_cast<uint32_t>(offset) - alignedOffset;
  if (alignedSize > static_cast<uint32_t>(INT32_MAX) || alignedSize < lead + static_cast<uint32_t>(size)) {
    LogWarning("MEM_STREAM::ReadFromFile: the range of %d bytes at %d cannot be aligned", size, offset);
    return false;
  }
  // The old content is dropped without a copy, since the read fills the buffer anew.
  if (m_capacity < static_cast<int32_t>(alignedSize)) {
    if (IsExternalBuffer()) {
      LogWarning("MEM_STREAM::ReadFromFile: the external buffer of %d bytes cannot hold %u bytes", m_capacity,
                 alignedSize);
      return false;
    }
    ReleaseBuffer();
    m_buffer = new uint8_t[alignedSize];
    m_capacity = static_cast<int32_t>(alignedSize);
  }
  // The last sector of a file is usually short: read no further than its end,
  // but always the requested bytes.
  uint32_t readSize = alignedSize;
  // A negative file size gives no end to compare with, so the full aligned size is read.
  if (file->GetSize() >= 0) {
    const int64_t toEnd = static_cast<int64_t>(file->GetSize()) - alignedOffset;
    if (toEnd < static_cast<int64_t>(readSize)) {
      // With aligned offset 4096, lead 904 and size 100, a file of 6000 bytes gives a read of
      // 1904. A file of 5050 has only 954 left, so the needed 1004 are still asked for and Read
      // decides the result.
      readSize = toEnd > static_cast<int64_t>(lead) + size ? static_cast<uint32_t>(toEnd) : lead + static_cast<uint32_t>(size);
    }
  }
  // An empty range succeeds without calling the file.
  const bool result = readSize == 0 ||
                      file->Read(m_buffer, static_cast<int32_t>(alignedOffset), static_cast<int32_t>(readSize), wait);
  m_size = static_cast<uint32_t>(size);
  // Keeps the position within the new size; otherwise it stays where it was, so call Rewind to
  // read from the start.
  if (m_position > m_size) m_position = m_size;
  return result;
}

bool MEM_STREAM::WriteToFile(FILE_ABC* file, int32_t wait, int32_t offset) {
  if (!file || offset < 0) {
    LogWarning("MEM_STREAM::WriteToFile: cannot write at %d to file %p", offset, static_cast<void*>(file));
    return false;
  }
  // Allows Rewind afterwards. The whole content is written whatever the position, which does not
  // move.
  SetModeRead();
  return file->Write(m_buffer, offset, static_cast<int32_t>(m_size), wait);
}

}  // namespace VYN::KCORE

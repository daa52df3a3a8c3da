/*
 * Serves the same file interface through a C library stream laid over the descriptor that
 * OpenHostFile returns. A read with FILE_WAIT is done on the spot by ReadNow; any other is
 * recorded in m_transfer and fetched piece by piece, again by ReadNow, as IsIdle is polled. Both
 * kinds leave their progress in m_transfer, where GetTransferred finds it.
 */
#include "KernelCore/Sources/File/FilePcW98.h"

#include <unistd.h>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// The mode has to agree with the flags OpenHostFile used, or fdopen may refuse the descriptor.
// Here "w" does not empty the file, since fdopen never truncates; the open has done that already.
const char* StdioMode(int32_t mode) {
  switch (mode) {
    case FILE_MODE_READ: return "rb";
    case FILE_MODE_WRITE: return "wb";
    case FILE_MODE_READ_WRITE: return "r+b";
    case FILE_MODE_CREATE_READ_WRITE: return "w+b";
    default: return nullptr;
  }
}
}  // namespace

FILE_PC_W98::~FILE_PC_W98() {
  if (m_file) std::fclose(m_file);
}

bool FILE_PC_W98::IsIdle() {
  if (!m_transfer.IsComplete()) StepEmulatedRead(EMULATED_TRANSFER::Now());
  return m_transfer.IsComplete();
}

bool FILE_PC_W98::Open(const char* path, int32_t mode, bool share) {
  m_path = path;
  int fd = -1;
  int32_t size = 0;
  if (!CheckNotOpen("FILE_PC_W98", m_path.GetBuffer()) || !OpenHostFile(path, mode, fd, size)) return false;
  std::FILE* file = ::fdopen(fd, StdioMode(mode));
  if (!file) {
    LogMessage("Can't open File %s : %s", path, HostErrorText());
    ::close(fd);
    return false;
  }
  m_file = file;
  MarkOpened(size);
  m_transfer = EMULATED_TRANSFER();
  return true;
}

bool FILE_PC_W98::Close() {
  if (!IsOpen()) return false;
  // Buffered writes may reach the system only now, so a full disk can first show here. The stream
  // is gone even when this fails.
  int result = std::fclose(m_file);
  m_file = nullptr;
  ClearFlag(FILE_FLAG_OPEN);
  return result == 0;
}

bool FILE_PC_W98::Exists(const char* path) { return HostExists(path); }

bool FILE_PC_W98::IsReadOnly(const char* path) { return HostIsReadOnly(path); }

bool FILE_PC_W98::ReadNow(void* buffer, int32_t offset, int32_t size) {
  if (size == 0) return true;
  // Seeking each time also meets the C rule that a stream open for both needs a repositioning
  // between writing and reading.
  if (std::fseek(m_file, offset, SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, static_cast<size_t>(size), m_file) == static_cast<size_t>(size);
}

bool FILE_PC_W98::Read(void* buffer, int32_t offset, int32_t size, int32_t wait) {
  if (!CheckTransfer("FILE_PC_W98::Read()", m_path.GetBuffer(), buffer, offset, size)) {
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  SetError(FILE_OK);
  if (wait == FILE_WAIT) {
    m_transfer = EMULATED_TRANSFER();
    m_transfer.offset = offset;
    bool ok = ReadNow(buffer, offset, size);
    // Only offset and done are filled in, for GetTransferred: 100 bytes read at 512 give 612.
    if (ok) m_transfer.done = size;
    else SetError(FILE_ERROR_TRANSFER);
    return ok;
  }
  Seek(0, offset);
  m_transfer.Start(buffer, offset, size, EMULATED_TRANSFER::Now());
  return true;
}

void FILE_PC_W98::StepEmulatedRead(float now) {
  if (!m_transfer.Step(now, EMULATED_RATE, [this](uint8_t* to, int32_t at, int32_t n) { return ReadNow(to, at, n); }))
    SetError(FILE_ERROR_TRANSFER);
}

bool FILE_PC_W98::Write(const void* data, int32_t offset, int32_t size, int32_t wait) {
  if (!CheckTransfer("FILE_PC_W98::Write()", m_path.GetBuffer(), data, offset, size)) {
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  SetError(FILE_OK);
  // fwrite answers 0 for an item of no bytes, which the check below would take for a failure.
  if (size == 0) return true;
  if (std::fseek(m_file, offset, SEEK_SET) != 0 || std::fwrite(data, static_cast<size_t>(size), 1, m_file) != 1) {
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  if (offset + size > m_size) m_size = offset + size;
  return true;
}

bool FILE_PC_W98::Delete(const char* path) { return HostDeleteFile(path); }

int32_t FILE_PC_W98::GetTransferred() { return m_transfer.offset + m_transfer.done; }

bool FILE_PC_W98::Cancel() {
  if (!m_transfer.IsComplete()) m_transfer.total = m_transfer.done;
  return true;
}

}  // namespace VYN::KCORE

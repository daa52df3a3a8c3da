/*
 * Reads and writes a file through a descriptor at the offset given with each call, so the
 * descriptor's own position plays no part. Read, ReadInPlaces and the emulated steps end in
 * ReadParts, which loops until the wanted bytes are in or an error stops it, and leaves its
 * progress in m_lastOffset and m_lastTransferred. Under PS2 emulation Read just records the
 * request in m_transfer, and polling IsIdle brings the bytes in. A transfer needs a successful
 * Open first.
 */
#include "KernelCore/Sources/File/FilePcW2k.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// Engine message-box flags: yes/no buttons, error icon.
constexpr uint32_t BOX_YESNO = 1u << 4;
constexpr uint32_t BOX_ICONERROR = 1u << 12;
}  // namespace

FILE_PC_W2K::~FILE_PC_W2K() {
  if (m_fd >= 0) ::close(m_fd);
}

bool FILE_PC_W2K::IsIdle() {
  if (!m_transfer.IsComplete()) StepEmulatedRead(EMULATED_TRANSFER::Now());
  return m_transfer.IsComplete();
}

bool FILE_PC_W2K::Open(const char* path, int32_t mode, bool share) {
  m_path = path;
  int fd = -1;
  int32_t size = 0;
  if (!CheckNotOpen("FILE_PC_W2K", m_path.GetBuffer()) || !OpenHostFile(path, mode, fd, size)) return false;
  // Set only after both checks have passed, so a refused second open cannot overwrite the
  // descriptor still in use.
  m_fd = fd;
  MarkOpened(size);
  m_transfer = EMULATED_TRANSFER();
  return true;
}

bool FILE_PC_W2K::Close() {
  if (!IsOpen()) return false;
  int result = ::close(m_fd);
  // Forgotten even when close reports an error: Linux has released the number by then, and closing
  // it again could hit a descriptor opened since.
  m_fd = -1;
  ClearFlag(FILE_FLAG_OPEN);
  return result == 0;
}

bool FILE_PC_W2K::Exists(const char* path) { return HostExists(path); }

bool FILE_PC_W2K::IsReadOnly(const char* path) { return HostIsReadOnly(path); }

bool FILE_PC_W2K::Read(void* buffer, int32_t offset, int32_t size, int32_t wait) {
  if (!CheckTransfer("FILE_PC_W2K::Read()", m_path.GetBuffer(), buffer, offset, size)) {
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  SetError(FILE_OK);
  Seek(0, offset);
  if (!FILES_MANAGER_ABC::IsPS2Emulation()) {
    m_transfer = EMULATED_TRANSFER();
    bool ok = ReadInternal(buffer, offset, size);
    if (!ok) SetError(FILE_ERROR_TRANSFER);
    return ok;
  }
  // The buffer must stay valid until IsIdle answers true. Without FILE_WAIT, true means only that
  // the read was started; a later failure shows in the error state.
  m_transfer.Start(buffer, offset, size, EMULATED_TRANSFER::Now());
  if (wait != FILE_WAIT) return true;
  while (!IsIdle()) ::usleep(1000);
  return !m_transfer.failed;
}

// Answers 1 when all bytes are in, -1 on an error, and 0 when the request does not suit, with the
// error state and position left alone so that the caller can read another way. For offset 100,
// size 30 and places of 16 bytes at 100 and 8 at 120, the parts are 16 kept, 4 dropped, 8 kept and
// 2 dropped.
int32_t FILE_PC_W2K::ReadInPlaces(const READ_PLACE* places, int32_t count, int32_t offset, int32_t size) {
  if (FILES_MANAGER_ABC::IsPS2Emulation() || places == nullptr || count <= 0 || count > MAX_READ_PLACES) return 0;
  // Each kept range after the bytes before it, with at most MAX_DROPPED_BYTES
  // dropped on its way; the tail is checked after the loop.
  int64_t at = offset;
  // Serves only as the pointer CheckTransfer looks at; no byte goes through it. One non-empty
  // place without data turns it null for the whole request.
  const void* buffer = this;  // nothing kept needs no buffer
  for (int32_t i = 0; i < count; ++i) {
    const READ_PLACE& place = places[i];
    if (place.size < 0 || place.offset < at || place.offset - at > MAX_DROPPED_BYTES) return 0;
    if (place.size > 0 && place.data == nullptr) buffer = nullptr;
    at = static_cast<int64_t>(place.offset) + place.size;
  }
  const int64_t end = static_cast<int64_t>(offset) + size;
  if (size < 0 || at > end || end - at > MAX_DROPPED_BYTES) return 0;
  if (!CheckTransfer("FILE_PC_W2K::Read()", m_path.GetBuffer(), buffer, offset, size)) {
    SetError(FILE_ERROR_TRANSFER);
    return -1;
  }
  SetError(FILE_OK);
  Seek(0, offset);
  m_transfer = EMULATED_TRANSFER();
  // Every dropped stretch goes to the same scratch block: nobody reads it.
  uint8_t dropped[MAX_DROPPED_BYTES];
  ::iovec parts[2 * MAX_READ_PLACES + 1];
  int32_t used = 0;
  at = offset;
  for (int32_t i = 0; i < count; ++i) {
    const READ_PLACE& place = places[i];
    if (place.offset > at) parts[used++] = {dropped, static_cast<size_t>(place.offset - at)};
    if (place.size > 0) parts[used++] = {place.data, static_cast<size_t>(place.size)};
    at = static_cast<int64_t>(place.offset) + place.size;
  }
  if (end > at) parts[used++] = {dropped, static_cast<size_t>(end - at)};
  if (ReadParts(parts, used, offset, size)) return 1;
  SetError(FILE_ERROR_TRANSFER);
  return -1;
}

bool FILE_PC_W2K::ReadInternal(void* buffer, int32_t offset, int32_t size) {
  ::iovec part = {buffer, static_cast<size_t>(size)};
  return ReadParts(&part, 1, offset, size);
}

bool FILE_PC_W2K::ReadParts(::iovec* parts, int32_t count, int32_t offset, int32_t total) {
  m_lastOffset = offset;
  m_lastTransferred = 0;
  int32_t tries = 0;
  while (m_lastTransferred < total) {
    // An empty part must not reach pread: its result of 0 would be taken for the end of the file.
    while (count > 0 && parts->iov_len == 0) {
      ++parts;
      --count;
    }
    const off_t at = static_cast<off_t>(offset) + m_lastTransferred;
    ssize_t got = count == 1 ? ::pread(m_fd, parts->iov_base, parts->iov_len, at) : ::preadv(m_fd, parts, count, at);
    if (got > 0) {
      m_lastTransferred += static_cast<int32_t>(got);
      // Uses up the parts by what arrived. With parts of 16 and 8 bytes and 20 received, the first
      // is passed over and the second goes on 4 bytes in, with 4 left.
      for (size_t left = static_cast<size_t>(got); left > 0 && count > 0;) {
        const size_t taken = left < parts->iov_len ? left : parts->iov_len;
        parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + taken;
        parts->iov_len -= taken;
        left -= taken;
        if (parts->iov_len == 0) {
          ++parts;
          --count;
        }
      }
      continue;
    }
    if (got == 0) {
      LogWarning("FILE_PC_W2K::ReadInternal() %s : %s", "unexpected end of file", PathFileName(m_path.GetBuffer()));
      return false;
    }
    if (errno == EINTR || errno == EAGAIN) {
      // Counted over the whole call, not reset by progress. If every pass gives EAGAIN, the 10 ms
      // sleeps add up to about 20 seconds before the read fails.
      if (++tries >= MAX_READ_TRIES) {
        ReportFailure("File %s is locked can't read", m_path.GetBuffer());
        return false;
      }
      if (errno == EAGAIN) ::usleep(10000);
      continue;
    }
    ReportFailure("FILE_PC_W2K::ReadInternal() %s : %s", HostErrorText(), PathFileName(m_path.GetBuffer()));
    return false;
  }
  return true;
}

void FILE_PC_W2K::StepEmulatedRead(float now) {
  if (!m_transfer.Step(now, EMULATED_RATE, [this](uint8_t* to, int32_t at, int32_t n) { return ReadInternal(to, at, n); }))
    SetError(FILE_ERROR_TRANSFER);
}

bool FILE_PC_W2K::Write(const void* data, int32_t offset, int32_t size, int32_t wait) {
  if (!CheckTransfer("FILE_PC_W2K::Write()", m_path.GetBuffer(), data, offset, size)) {
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  SetError(FILE_OK);
  Seek(0, offset);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  int32_t tries = 0;
  int32_t asks = 0;
  while (done < size) {
    ssize_t put = ::pwrite(m_fd, bytes + done, static_cast<size_t>(size - done), static_cast<off_t>(offset) + done);
    if (put > 0) {
      done += static_cast<int32_t>(put);
      continue;
    }
    int error = put == 0 ? ENOSPC : errno;
    if ((error == EINTR || error == EAGAIN) && ++tries < MAX_READ_TRIES) continue;
    if (error == ENOSPC || error == EDQUOT) {
      // Each yes tries again from done, so bytes already written are not repeated. After three
      // retries a full disk fails without another question.
      if (asks < MAX_DISK_FULL_RETRIES &&
          EngineMessageBox(nullptr, "There is not enough space on the disk. Retry?", "ERROR",
                           BOX_YESNO | BOX_ICONERROR) == EMB_YES) {
        ++asks;
        continue;
      }
    }
    // The calls since the write, the message box among them, may have changed errno, which the
    // report needs.
    errno = error;
    ReportFailure("FILE_PC_W2K::Write() %s : %s", HostErrorText(), PathFileName(m_path.GetBuffer()));
    SetError(FILE_ERROR_TRANSFER);
    return false;
  }
  if (offset + size > m_size) m_size = offset + size;
  return true;
}

bool FILE_PC_W2K::Delete(const char* path) { return HostDeleteFile(path); }

int32_t FILE_PC_W2K::GetTransferred() {
  // A position in the file, not a count: 100 bytes read from offset 4096 give 4196. The emulated
  // transfer goes first because its steps run through ReadInternal and overwrite the m_last fields
  // with their own piece.
  if (m_transfer.total > 0 || m_transfer.failed) return m_transfer.offset + m_transfer.done;
  return m_lastOffset + m_lastTransferred;
}

bool FILE_PC_W2K::Cancel() {
  if (!m_transfer.IsComplete()) m_transfer.total = m_transfer.done;
  return true;
}

bool FILE_PC_W2K::MakeBackup(const char* path) {
  if (!path || !*path) return false;
  std::string backup = std::string(path) + ".bak";
  return HostCopyFile(path, backup.c_str(), false);
}

}  // namespace VYN::KCORE

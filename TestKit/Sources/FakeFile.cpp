/*
 * Serves reads from a byte vector through a single pending-transfer slot. Read records the
 * request, then either completes it at once or leaves it for IsIdle polls, SetTransferred or
 * Complete to move on. m_transferred is an absolute file offset, not a byte count, and marks where
 * the next copy resumes.
 */
#include "TestKit/Sources/FakeFile.h"

#include <cstring>

namespace VYN::TEST {

FAKE_FILE::FAKE_FILE(std::vector<uint8_t> content, int32_t sectorSize)
    : m_content(std::move(content)), m_sectorSize(sectorSize) {
  Open("", KCORE::FILE_MODE_READ, false);
}

bool FAKE_FILE::Open(const char*, int32_t, bool) {
  SetFlag(KCORE::FILE_FLAG_OPEN);
  SetSize(static_cast<int32_t>(m_content.size()));
  SetPosition(0);
  return true;
}

bool FAKE_FILE::Close() {
  ClearFlag(KCORE::FILE_FLAG_OPEN);
  return true;
}

bool FAKE_FILE::Read(void* buffer, int32_t offset, int32_t size, int32_t wait) {
  ++m_reads;
  m_lastOffset = offset;
  m_lastSize = size;
  if (m_failNextIssue) {
    // The refusal is used up here, so a retry of the same read goes through.
    m_failNextIssue = false;
    SetError(KCORE::FILE_ERROR_TRANSFER);
    return false;
  }
  SetError(KCORE::FILE_OK);
  m_destination = static_cast<uint8_t*>(buffer);
  m_transferred = offset;
  m_pending = true;
  m_polls = 0;
  // The failure is bound to this read as it is issued; a later FailNextTransfer affects the read
  // after it, not the one pending.
  m_pendingFails = m_failNextTransfer;
  m_failNextTransfer = false;
  if (!m_asynchronous || wait == KCORE::FILE_WAIT) Complete();
  return true;
}

void FAKE_FILE::Complete() {
  if (!m_pending) return;
  m_pending = false;
  const int64_t end = static_cast<int64_t>(m_lastOffset) + m_lastSize;
  const int64_t available = static_cast<int64_t>(m_content.size());
  // Reading 100 bytes at offset 950 from 1000 bytes of content gives end 1050 and stop 1000: 50
  // bytes are copied and the short read ends with the transfer error.
  const int64_t stop = end < available ? end : available;
  if (m_pendingFails) {
    SetError(KCORE::FILE_ERROR_TRANSFER);
    return;
  }
  // Bytes from where the transfer stands (a test may have moved it) to the
  // end of the request or of the content.
  const int64_t from = m_transferred > m_lastOffset ? m_transferred : m_lastOffset;
  if (stop > from)
    std::memcpy(m_destination + (from - m_lastOffset), m_content.data() + from, static_cast<size_t>(stop - from));
  if (m_transferred < m_lastOffset) m_transferred = m_lastOffset;
  m_transferred = static_cast<int32_t>(stop > m_transferred ? stop : m_transferred);
  if (stop < end) SetError(KCORE::FILE_ERROR_TRANSFER);
}

void FAKE_FILE::SetTransferred(int32_t position) {
  if (!m_pending) return;
  const int64_t end = static_cast<int64_t>(m_lastOffset) + m_lastSize;
  int64_t stop = position < end ? position : end;
  if (stop > static_cast<int64_t>(m_content.size())) stop = static_cast<int64_t>(m_content.size());
  const int64_t from = m_transferred > m_lastOffset ? m_transferred : m_lastOffset;
  if (stop > from)
    std::memcpy(m_destination + (from - m_lastOffset), m_content.data() + from, static_cast<size_t>(stop - from));
  m_transferred = position;
}

bool FAKE_FILE::IsIdle() {
  // With m_pollsPerRead at 2, two polls answer false; the third completes the read and answers
  // true.
  if (m_pending && m_pollsPerRead >= 0 && ++m_polls > m_pollsPerRead) Complete();
  return !m_pending;
}

bool FAKE_FILE::Write(const void* data, int32_t offset, int32_t size, int32_t) {
  if (offset < 0 || size < 0) return false;
  if (static_cast<size_t>(offset) + size > m_content.size()) m_content.resize(static_cast<size_t>(offset) + size);
  if (size > 0) std::memcpy(m_content.data() + offset, data, static_cast<size_t>(size));
  SetSize(static_cast<int32_t>(m_content.size()));
  return true;
}

bool FAKE_FILE::Cancel() {
  ++m_cancels;
  // With the pending flag down, a later Complete or SetTransferred returns early and no longer
  // writes to the caller's buffer.
  m_pending = false;
  return true;
}

}  // namespace VYN::TEST

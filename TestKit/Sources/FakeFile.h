#pragma once
// A file whose transfers the test drives: the bytes come from memory, a read
// stays pending until the test completes it (or a set number of IsIdle polls
// have passed), and the test can make the next transfer fail or stop short.
// For read tasks, partition reads and anything that polls a FILE_ABC.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"

namespace VYN::TEST {

class FAKE_FILE : public KCORE::FILE_ABC {
 public:
  explicit FAKE_FILE(std::vector<uint8_t> content = {}, int32_t sectorSize = 512);

  // ---- test controls ----
  // Reads complete at once (the default) or stay pending until Complete.
  void SetAsynchronous(bool on) { m_asynchronous = on; }
  // A pending read completes by itself after this many IsIdle polls (-1:
  // never by itself).
  void SetPollsPerRead(int32_t polls) { m_pollsPerRead = polls; }
  // Delivers the pending read's bytes up to file offset end (all by
  // default) and ends it.
  void Complete();
  // Delivers the pending read's bytes up to file offset position, as a
  // transfer that has got that far.
  void SetTransferred(int32_t position);
  // The next read is refused (Read answers false).
  void FailNextIssue() { m_failNextIssue = true; }
  // The next read ends with an error word.
  void FailNextTransfer() { m_failNextTransfer = true; }
  std::vector<uint8_t>& Content() { return m_content; }
  int32_t GetReadCount() const { return m_reads; }
  int32_t GetCancelCount() const { return m_cancels; }
  bool HasPendingRead() const { return m_pending; }
  int32_t GetLastReadOffset() const { return m_lastOffset; }
  int32_t GetLastReadSize() const { return m_lastSize; }

  // ---- FILE_ABC ----
  int32_t GetSectorSize() override { return m_sectorSize; }
  bool IsIdle() override;
  bool Open(const char*, int32_t, bool) override;
  bool Close() override;
  bool Exists(const char*) override { return true; }
  bool IsReadOnly(const char*) override { return false; }
  bool Read(void* buffer, int32_t offset, int32_t size, int32_t wait) override;
  bool Write(const void* data, int32_t offset, int32_t size, int32_t wait) override;
  bool Delete(const char*) override { return false; }
  int32_t GetTransferred() override { return m_transferred; }
  bool Cancel() override;

 private:
  std::vector<uint8_t> m_content;
  int32_t m_sectorSize;
  bool m_asynchronous = false;
  int32_t m_pollsPerRead = -1;
  int32_t m_polls = 0;
  bool m_pending = false;
  uint8_t* m_destination = nullptr;
  int32_t m_lastOffset = 0;
  int32_t m_lastSize = 0;
  int32_t m_transferred = 0;
  bool m_failNextIssue = false;
  bool m_failNextTransfer = false;
  bool m_pendingFails = false;
  int32_t m_reads = 0;
  int32_t m_cancels = 0;
};

}  // namespace VYN::TEST

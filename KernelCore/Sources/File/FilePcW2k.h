#pragma once
// The default file back end: a POSIX descriptor with explicit-offset
// transfers (pread/pwrite), completed before each call returns. While the
// PS2-emulation switch is on (FILES_MANAGER_ABC::SetPS2Emulation), reads are
// emulated slow transfers of 1 MiB per second, stepped by IsIdle.

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Tools/VynString.h"

struct iovec;

namespace VYN::KCORE {

class FILE_PC_W2K : public FILE_ABC {
 public:
  static constexpr float EMULATED_RATE = 1.0f;  // MiB per second
  // Passes of a read that the system keeps interrupting before it is
  // reported as locked and fails.
  static constexpr int32_t MAX_READ_TRIES = 2000;
  // Times the user is asked to retry a write on a full disk.
  static constexpr int32_t MAX_DISK_FULL_RETRIES = 3;

  FILE_PC_W2K() = default;
  ~FILE_PC_W2K() override;

  bool IsIdle() override;
  bool Open(const char* path, int32_t mode, bool share) override;
  bool Close() override;
  bool Exists(const char* path) override;
  bool IsReadOnly(const char* path) override;
  bool Read(void* buffer, int32_t offset, int32_t size, int32_t wait) override;
  // In one vectored transfer, the dropped bytes into a scratch block; 0
  // while the PS2-emulation switch is on.
  int32_t ReadInPlaces(const READ_PLACE* places, int32_t count, int32_t offset, int32_t size) override;
  bool Write(const void* data, int32_t offset, int32_t size, int32_t wait) override;
  bool Delete(const char* path) override;
  int32_t GetTransferred() override;
  bool Cancel() override;

  const VYN_STRING& GetPath() const { return m_path; }
  void SetPath(const char* path) { m_path = path; }
  // Copies the file at path over path + ".bak".
  bool MakeBackup(const char* path);

  // One step of the emulated transfer at time now (milliseconds of the time
  // source); IsIdle runs it with the current time.
  void StepEmulatedRead(float now);
  const EMULATED_TRANSFER& GetEmulatedTransfer() const { return m_transfer; }

 private:
  bool ReadInternal(void* buffer, int32_t offset, int32_t size);
  // Reads the parts' bytes, one after the other, from offset on; total is
  // the sum of their sizes. The parts are used up as bytes arrive.
  bool ReadParts(::iovec* parts, int32_t count, int32_t offset, int32_t total);

  int m_fd = -1;
  VYN_STRING m_path;
  EMULATED_TRANSFER m_transfer;
  int32_t m_lastOffset = 0;
  int32_t m_lastTransferred = 0;
};

}  // namespace VYN::KCORE

#pragma once
// The buffered file back end: C library files. Reads with the wait flag 1 are
// immediate; any other read is an emulated slow transfer of 3 MiB per second
// that IsIdle steps. Kept for older set-ups and for the memory-card services,
// which follow the back end chosen at start-up.

#include <cstdio>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

class FILE_PC_W98 : public FILE_ABC {
 public:
  static constexpr float EMULATED_RATE = 3.0f;  // MiB per second

  FILE_PC_W98() = default;
  ~FILE_PC_W98() override;

  bool IsIdle() override;
  bool Open(const char* path, int32_t mode, bool share) override;
  bool Close() override;
  bool Exists(const char* path) override;
  bool IsReadOnly(const char* path) override;
  bool Read(void* buffer, int32_t offset, int32_t size, int32_t wait) override;
  bool Write(const void* data, int32_t offset, int32_t size, int32_t wait) override;
  bool Delete(const char* path) override;
  int32_t GetTransferred() override;
  bool Cancel() override;

  const VYN_STRING& GetPath() const { return m_path; }
  void SetPath(const char* path) { m_path = path; }
  // This back end keeps no backups.
  bool MakeBackup(const char* path) { return false; }

  void StepEmulatedRead(float now);
  const EMULATED_TRANSFER& GetEmulatedTransfer() const { return m_transfer; }

 private:
  bool ReadNow(void* buffer, int32_t offset, int32_t size);

  std::FILE* m_file = nullptr;
  VYN_STRING m_path;
  EMULATED_TRANSFER m_transfer;
};

}  // namespace VYN::KCORE

#pragma once
// The two read tasks of databanks.
//
// READ_DATA_BANK reads a databank's data in one piece into the databank's
// own 64-byte aligned buffer, then binds its objects from inside its
// OnRead, a slice per step within the databank's time budget: OnRead asks
// for more steps until every object is built. It is the one interruptible
// kind: a more urgent read may pause it and it resumes into the same
// buffer. When the databank goes away during the read, the task is
// cancelled and takes the buffer over, so that the transfer never writes
// into freed memory; it frees the buffer when it is deleted.
//
// READ_DATA_BANK_RAW reads one raw databank's data into its buffer and
// hands the buffer to the raw databank when the read completes.

#include <cstdint>

#include "KernelCom/Sources/File/ReadTask.h"

namespace VYN::KCOM {

class READ_DATA_BANK : public READ_TASK {
 public:
  // The read of the databank handle at the priority it is queued with.
  READ_DATA_BANK(COM_HANDLE* handle, int32_t priority);
  // Frees the allocation when the task owns it; the databank forgets it.
  ~READ_DATA_BANK() override;

  // True when the handle has an instance; makes it the current databank.
  bool Start() override;
  // One step of the databank's binding; asks for more steps until it ends.
  void OnRead() override;
  // Marks the databank loaded, or its read failed.
  void OnFinished() override;
  void Pause() override;
  KCORE::FILE_ABC* GetFile() override;
  bool IsInterruptible() override { return true; }

  // The databank's allocation (the buffer lies in it), not owned at first.
  void SetAllocation(uint8_t* allocation) { m_pAllocation = allocation; }
  uint8_t* GetAllocation() const { return m_pAllocation; }
  // From now on the task frees the allocation (the databank is gone).
  void TakeAllocation() { m_bOwnsAllocation = true; }
  bool OwnsAllocation() const { return m_bOwnsAllocation; }
  int32_t GetQueuedPriority() const { return m_nPriority; }
  // The whole range has arrived (OnRead has run once).
  bool IsTransferComplete() const { return m_bTransferComplete; }

  // Tasks alive.
  static int32_t GetLiveCount();

 private:
  uint8_t* m_pAllocation = nullptr;
  int32_t m_nPriority;
  bool m_bOwnsAllocation = false;
  bool m_bTransferComplete = false;
};

class READ_DATA_BANK_RAW : public READ_TASK {
 public:
  READ_DATA_BANK_RAW();
  // Frees the buffer when the task owns it; the raw databank forgets it.
  ~READ_DATA_BANK_RAW() override;

  // Marks the raw databank's handle loaded (or its read failed) and hands
  // it the buffer.
  void OnRead() override;
  KCORE::FILE_ABC* GetFile() override;

  // From now on the task frees the buffer (the raw databank is gone).
  void TakeBuffer() { m_bOwnsBuffer = true; }
  bool OwnsBuffer() const { return m_bOwnsBuffer; }

 private:
  bool m_bOwnsBuffer = false;
  bool m_bHandedOver = false;
};

}  // namespace VYN::KCOM

#pragma once
// The read task of one partition of a partitioned communicator: reads the
// partition's byte range from the part file of the object's catalogue entry
// and hands the bytes to the object, which keeps them as a loaded partition.
//
// The partition owner creates the task, gives it the object's handle
// (SetHandle, which also fetches the object) and either lets the task
// allocate its buffer or hands it a 64-byte aligned buffer inside a raw
// block of its own (SetPartitionBuffer). When the owner gives up a
// partition whose read is still queued, it cancels the task, detaches the
// handle and lets the task own the raw block (SetOwnsBuffer), which the task
// then frees when it is deleted; the data is never delivered.
//
// Data is delivered only when it arrived whole, to the object, through the
// receiver that the partition class installs (SetReceiver), while the
// object's handle is loaded. Tasks come from a pool of 48 that grows by 48.

#include <cstdint>

#include "KernelCom/Sources/File/ReadTask.h"

namespace VYN::KCOM {

class COMMUNICATOR;

class READ_PARTITION : public READ_TASK {
 public:
  // Receives the bytes of one partition (the partition class's
  // OnPartitionRead).
  using RECEIVER = void (*)(COMMUNICATOR* partitioned, READ_PARTITION* task, const uint8_t* buffer, int32_t size);

  // A constructed task from the pool: no handle, no object, no file, not
  // owning a buffer.
  static READ_PARTITION* New();
  static void SetReceiver(RECEIVER receiver);
  static RECEIVER GetReceiver();
  // Live tasks (tests and statistics).
  static int32_t GetLiveCount();

  READ_PARTITION(const READ_PARTITION&) = delete;
  READ_PARTITION& operator=(const READ_PARTITION&) = delete;

  void Delete() override;
  bool IsReadPartition() override { return true; }
  bool Start() override { return true; }
  void OnRead() override;
  // With a handle: the part file its catalogue entry names, as the handle's
  // database gives it; without: the cached file.
  KCORE::FILE_ABC* GetFile() override;
  // A handle and a file.
  bool IsReady() override;

  // Attaches the handle; when not null, also the object (its instance, not
  // waited for) and the file.
  void SetHandle(COM_HANDLE* handle);
  COMMUNICATOR* GetPartitioned() const { return m_partitioned; }
  // The data goes straight into aligned, inside raw (a block of new
  // uint8_t[]); the task frees raw only once it owns it.
  void SetPartitionBuffer(void* raw, void* aligned);
  void* GetRawBlock() const { return m_rawBlock; }
  void SetOwnsBuffer(bool on) { m_ownsBuffer = on; }
  bool IsOwningBuffer() const { return m_ownsBuffer; }
  bool IsDelivered() const { return m_delivered; }

 protected:
  READ_PARTITION();
  // Frees the raw block when the task owns it.
  ~READ_PARTITION() override;

 private:
  COMMUNICATOR* m_partitioned = nullptr;
  void* m_rawBlock = nullptr;
  bool m_ownsBuffer = false;
  bool m_delivered = false;
};

}  // namespace VYN::KCOM

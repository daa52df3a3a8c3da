#pragma once
// The read task of one communicator: reads the object's chunk data into its
// already created instance, queues the reads of a container's children under
// itself, and marks the handle loaded when everything below it is done.
//
// A read whose data did not arrive, or whose chunks could not all be read
// (a chunk without reader, a size that does not fit), leaves the object not
// loaded and marks its handle's read as failed, so that whoever waits for it
// is released. A task whose handle goes away before it runs forgets the
// handle and does nothing.
//
// Tasks come from a pool of 128 that grows by 128.

#include <cstdint>

#include "KernelCom/Sources/File/ReadTask.h"

namespace VYN::KCOM {

class READ_COMMUNICATOR : public READ_TASK {
 public:
  // A constructed task from the pool: no handle, no file, not skipped.
  static READ_COMMUNICATOR* New();
  // Every live task that reads for the handle forgets it (the handle is
  // being freed).
  static void DetachHandle(COM_HANDLE* handle);
  // Live tasks (tests and statistics).
  static int32_t GetLiveCount();

  READ_COMMUNICATOR(const READ_COMMUNICATOR&) = delete;
  READ_COMMUNICATOR& operator=(const READ_COMMUNICATOR&) = delete;

  // Back to the pool.
  void Delete() override;
  bool IsReadCommunicator() override { return true; }
  bool Start() override { return true; }
  void OnRead() override;
  void OnFinished() override;
  void OnPostLoad() override;
  // With a handle: the part file its catalogue entry names, as the handle's
  // database gives it; without: the cached file.
  KCORE::FILE_ABC* GetFile() override;
  bool IsReady() override;

  COM_HANDLE* GetReadHandle() const { return GetHandle(); }
  bool IsSkipped() const { return m_skipped; }
  bool IsReadFailed() const { return m_failed; }

 protected:
  READ_COMMUNICATOR();
  ~READ_COMMUNICATOR() override;

 private:
  bool m_skipped = false;
  bool m_failed = false;
  READ_COMMUNICATOR* m_previousLive = nullptr;
  READ_COMMUNICATOR* m_nextLive = nullptr;
};

}  // namespace VYN::KCOM

#pragma once
// A read task: one byte range of one file, read without blocking and then
// handed to the code that builds an object from it. FILES_MANAGER keeps the
// tasks in queues and steps them every frame within a time budget.
//
// The same class, with no range, is a queue head: a queue is a task whose
// children are the queued tasks, and a task with children is itself a small
// queue (an object read queues its children's reads under itself). Children
// are stepped after the task's own data was read and before its OnFinished,
// depth first.
//
// Life of a task: not started -> Start and the read issued -> transfer
// complete, data copied out, OnRead -> children stepped -> OnFinished ->
// taken off its queue -> OnPostLoad -> Delete. A task whose Start answers
// false is dropped unread. A paused task goes back to "not started" with the
// rest of its range.
//
// A read that fails (no file, the transfer refused or reported failed, a range
// outside the file) completes as failed: it is reported once, IsFailed turns
// true, no bytes are copied out, and the task still runs OnRead and
// OnFinished like a cancelled one, so that whoever waits for it is released.
// Kinds look at HasData before they use the buffer.

#include <cstdint>

namespace VYN {
class COM_HANDLE;
namespace KCORE {
class FILE_ABC;
}
}  // namespace VYN

namespace VYN::KCOM {

class READ_TASK {
 public:
  READ_TASK();
  READ_TASK(const READ_TASK&) = delete;
  READ_TASK& operator=(const READ_TASK&) = delete;

  // ---- virtual operations, in slot order ----
  // Frees the data buffer unless it is external, and the staging block.
  virtual ~READ_TASK();
  // Returns the task to where it came from (a pool for the pooled kinds); the
  // base deletes it.
  virtual void Delete();
  virtual bool IsReadCommunicator() { return false; }
  virtual bool IsReadPartition() { return false; }
  // False when there is nothing to read: the task is then dropped.
  virtual bool Start() { return true; }
  // The data is in the buffer (or, when HasData is false, is not).
  virtual void OnRead() {}
  // After the task's own read and all its children.
  virtual void OnFinished() {}
  // After OnFinished, once the task has left its queue.
  virtual void OnPostLoad() {}
  // Interrupts a running read; the rest of the range is read later.
  virtual void Pause();
  // The file to read from; in the base the file set with SetCachedFile
  // (null unless set).
  virtual KCORE::FILE_ABC* GetFile() { return _pCachedFile; }
  virtual bool IsReady() { return true; }
  // Only tasks that answer true are paused by the scheduler.
  virtual bool IsInterruptible() { return false; }

  // ---- setting up ----
  // The range [offset, offset + size). Without an external buffer the task
  // makes its own data buffer of size bytes when it issues the read, once the
  // file is known to hold the range; with one, the caller stores it with
  // SetBuffer. A negative offset or size, or a range the file does not hold,
  // makes the task fail when it runs, with nothing allocated.
  void Init(int32_t offset, int32_t size, bool externalBuffer);
  // The form used by the object handles: the mode byte is kept for
  // GetModeByte; the two other words are not used.
  void Init(int32_t offset, int32_t size, int32_t unused1, uint8_t modeByte, int32_t unused2,
            bool externalBuffer);
  uint8_t GetModeByte() const { return _nModeByte; }
  void SetModeByte(uint8_t mode) { _nModeByte = mode; }

  // Attaches the handle of the object read and, when not null, caches the
  // file that GetFile answers at that moment.
  void SetHandle(COM_HANDLE* handle);
  COM_HANDLE* GetHandle() const { return _pHandle; }
  KCORE::FILE_ABC* GetCachedFile() const { return _pCachedFile; }
  void SetCachedFile(KCORE::FILE_ABC* file) { _pCachedFile = file; }
  // The priority the task was queued with (-1 before FILES_MANAGER saw it).
  int32_t GetPriority() const { return _nPriority; }
  void SetPriority(int32_t priority) { _nPriority = priority; }

  // ---- stepping ----
  // One step (see FILES_MANAGER); 0: stop stepping for now (a transfer is
  // pending, or OnRead asked for more time), 1: progress, look again.
  int32_t Step(READ_TASK* parent);

  // ---- queue operations (this task as the queue) ----
  READ_TASK* GetFirst() const { return _pFirstChild; }
  READ_TASK* GetLast() const { return _pLastChild; }
  bool IsEmpty() const { return _pFirstChild == nullptr; }
  void Append(READ_TASK* task);
  void PushFront(READ_TASK* task);
  // Before the first queued task that may not jump; appended when all may.
  void InsertJumper(READ_TASK* task);
  READ_TASK* RemoveFirst();
  // Unlinks the task wherever it is in this queue; false when not found.
  bool Remove(READ_TASK* task);
  bool Contains(const READ_TASK* task) const;
  int32_t GetChildCount() const;
  void SetNext(READ_TASK* task) { _pNext = task; }
  READ_TASK* GetNext() const { return _pNext; }
  void SetPrevious(READ_TASK* task) { _pPrevious = task; }
  READ_TASK* GetPrevious() const { return _pPrevious; }

  // ---- flags ----
  bool IsStarted() const { return _bStarted; }
  bool IsDataRead() const { return _bDataRead; }
  // A kind clears it from OnRead to ask for more steps.
  void SetDataRead(bool on) { _bDataRead = on; }
  // True without a file read, when cancelled or failed, else the file's
  // transfer-complete test.
  bool IsReadComplete();
  bool IsFileRead() const { return _bFileRead; }
  void SetMayJump(bool on) { _bMayJump = on; }
  bool IsMayJump() const { return _bMayJump; }
  void SetCancelled(bool on) { _bCancelled = on; }
  bool IsCancelled() const { return _bCancelled; }
  bool IsCancelledBeforeRead() const { return _bCancelledBeforeRead; }
  bool IsFailed() const { return _bFailed; }
  // The buffer holds the range: read, not cancelled, not failed.
  bool HasData() const { return _bDataRead && !_bCancelled && !_bFailed; }
  bool IsExternalBuffer() const { return _bExternalBuffer; }

  // ---- buffers and range ----
  uint8_t* GetBuffer() const { return _pBuffer; }
  void SetBuffer(void* buffer) { _pBuffer = static_cast<uint8_t*>(buffer); }
  uint8_t* GetAlignedBuffer() const { return _pAlignedBuffer; }
  // A raw block handed over by an owner that allocates the buffer itself
  // (freed by the kind that owns it, not by the base).
  void SetAlignedBuffer(void* block) { _pAlignedBuffer = static_cast<uint8_t*>(block); }
  int32_t GetSize() const { return _nSize; }
  int32_t GetStartSize() const { return _nStartSize; }
  int32_t GetPosition() const { return _nPosition; }
  int32_t GetStartPosition() const { return _nStartPosition; }
  int32_t GetPausedPosition() const { return _nPausedPosition; }

 protected:
  // Marks the task failed and reports why (once).
  void Fail(const char* why);

  // File offset of the next read; equals _nStartPosition until a pause.
  int32_t _nPosition = -1;
  int32_t _nStartPosition = -1;
  // Where an interrupted read resumes; -1 when not paused.
  int32_t _nPausedPosition = -1;
  // Bytes still to read from _nPosition, and the size of the whole range.
  int32_t _nSize = -1;
  int32_t _nStartSize = -1;
  // Staging block (owned) and its first 64-byte boundary strictly above its
  // start, for tasks that own their data buffer.
  uint8_t* _pAlignedAlloc = nullptr;
  uint8_t* _pAlignedBuffer = nullptr;
  uint8_t* _pBuffer = nullptr;
  bool _bFileRead = false;
  bool _bStarted = false;
  bool _bDataRead = false;
  bool _bExternalBuffer = false;
  bool _bMayJump = false;
  bool _bCancelled = false;
  bool _bCancelledBeforeRead = false;
  bool _bFailed = false;
  uint8_t _nModeByte = 0;
  // The transfer issued by this task was seen to end (by this task, or by
  // another task that needed the same file), and whether it ended short or
  // with an error.
  bool _bTransferSettled = false;
  // The task is inside its own OnRead or OnFinished: a nested pump of the
  // scheduler that reaches it waits instead of stepping it again.
  bool _bBusy = false;
  bool _bTransferError = false;
  // File offset at which the issued transfer ends when every byte arrived,
  // and the file it was issued on while it is not settled.
  int32_t _nExpectedEnd = -1;
  KCORE::FILE_ABC* _pTransferFile = nullptr;
  // Set when an earlier task's in-place read brought this task's whole range
  // from this file into its data buffer: its own read then reads nothing.
  KCORE::FILE_ABC* _pJoinedFile = nullptr;
  int32_t _nPriority = -1;
  COM_HANDLE* _pHandle = nullptr;
  KCORE::FILE_ABC* _pCachedFile = nullptr;
  READ_TASK* _pFirstChild = nullptr;
  READ_TASK* _pLastChild = nullptr;
  READ_TASK* _pNext = nullptr;
  READ_TASK* _pPrevious = nullptr;

 private:
  // Issues the transfer after a successful Start.
  void IssueRead();
  // Copies the staged bytes to the data buffer and frees the staging block.
  void CopyOut();
  // The staging block for the widened range (plus 64 bytes).
  void AllocAligned(int32_t size);
  void FreeAligned();
  // Finishing: OnFinished, off the parent's queue, OnPostLoad, Delete.
  void Finish(READ_TASK* parent);
  // The transfer issued by this task has ended (or there is none).
  bool IsTransferDone(KCORE::FILE_ABC* file);
  // Records how the transfer ended and gives the file free for others.
  void SettleTransfer(KCORE::FILE_ABC* file);
  // Gives up a transfer still held by this task (pause, deletion).
  void DropTransfer();
  // The in-place read of the whole range, widened to [fullOffset, fullOffset
  // + fullSize), joined by the following queued tasks that read their own
  // buffers from the same file close after it (see READ_PLACE); the answer
  // of FILE_ABC::ReadInPlaces.
  int32_t ReadInPlaceJoined(KCORE::FILE_ABC* file, int32_t fullOffset, int32_t fullSize);
  // Not started, a fresh whole range of at least a byte read into a buffer of
  // its own that is not made yet: an earlier task's read may bring it.
  bool MayJoinRead() const;
  // Widened (sector) range of the current read, cut at the end of the file.
  void GetStagedRange(KCORE::FILE_ABC* file, int32_t position, int32_t size, int32_t& alignedOffset,
                      int32_t& alignedSize);

};

}  // namespace VYN::KCOM

/*
 * Fills a stored object's instance from its chunk data, driven by READ_TASK::Step: OnRead feeds
 * the buffer to the handle, the children queued there are stepped next, and OnFinished then
 * reports the outcome to the handle. OnPostLoad follows once the task has left its queue. Two
 * flags carry the result between these calls: m_skipped leaves the handle untouched, m_failed
 * marks its read as failed. A list of live tasks lets DetachHandle reach them in whatever queue
 * they sit.
 */
#include "KernelCom/Sources/File/ReadCommunicator.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/StoredObjectSource.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

constexpr int32_t POOL_FIRST_COUNT = 128;
constexpr int32_t POOL_GROW_COUNT = 128;

MEM_POOL_HEADER* s_pool = nullptr;
READ_COMMUNICATOR* s_firstLive = nullptr;
int32_t s_liveCount = 0;

MEM_POOL_HEADER* Pool() {
  if (s_pool == nullptr)
    s_pool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(READ_COMMUNICATOR)), __FILE__, __LINE__,
                                 POOL_FIRST_COUNT, POOL_GROW_COUNT);
  return s_pool;
}

// Sets the priority lock for the length of a scope unless it is set already.
class PRIORITY_LOCK_SCOPE {
 public:
  // A nested scope finds the lock set, keeps m_set false and leaves the release to the outer
  // scope.
  PRIORITY_LOCK_SCOPE() : m_set(!FILES_MANAGER::IsPriorityLocked()) {
    if (m_set) FILES_MANAGER::SetPriorityLock(true);
  }
  ~PRIORITY_LOCK_SCOPE() {
    if (m_set) FILES_MANAGER::SetPriorityLock(false);
  }
  PRIORITY_LOCK_SCOPE(const PRIORITY_LOCK_SCOPE&) = delete;
  PRIORITY_LOCK_SCOPE& operator=(const PRIORITY_LOCK_SCOPE&) = delete;

 private:
  bool m_set;
};

// Children are read, and missing readers reported, only in full reads.
bool IsFullRead() { return FILES_MANAGER::IsFullRead() && FILES_MANAGER::IsLoadChildren(); }

}  // namespace

READ_COMMUNICATOR* READ_COMMUNICATOR::New() {
  void* memory = Pool()->Allocate();
  if (memory == nullptr) return nullptr;
  return new (memory) READ_COMMUNICATOR();
}

READ_COMMUNICATOR::READ_COMMUNICATOR() {
  m_nextLive = s_firstLive;
  if (s_firstLive != nullptr) s_firstLive->m_previousLive = this;
  s_firstLive = this;
  ++s_liveCount;
}

READ_COMMUNICATOR::~READ_COMMUNICATOR() {
  // New tasks go to the head, so after A, B and C the list runs C, B, A. Deleting C, which has no
  // previous task, moves the head to B.
  if (m_previousLive != nullptr) {
    m_previousLive->m_nextLive = m_nextLive;
  } else {
    s_firstLive = m_nextLive;
  }
  if (m_nextLive != nullptr) m_nextLive->m_previousLive = m_previousLive;
  --s_liveCount;
}

void READ_COMMUNICATOR::Delete() {
  // New built the task in a pool block, so it is destroyed in place. The base destructor frees
  // buffers and gives up a pending transfer, which must happen before the block goes back.
  this->~READ_COMMUNICATOR();
  Pool()->Free(this);
}

void READ_COMMUNICATOR::DetachHandle(COM_HANDLE* handle) {
  if (handle == nullptr) return;
  // The walk goes on after a match because several tasks may read for one handle.
  for (READ_COMMUNICATOR* task = s_firstLive; task != nullptr; task = task->m_nextLive) {
    if (task->GetHandle() != handle) continue;
    task->SetHandle(nullptr);
    task->m_skipped = true;
  }
}

int32_t READ_COMMUNICATOR::GetLiveCount() { return s_liveCount; }

KCORE::FILE_ABC* READ_COMMUNICATOR::GetFile() {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetPartFile() : GetCachedFile();
}

bool READ_COMMUNICATOR::IsReady() {
  COM_HANDLE* handle = GetHandle();
  return READ_TASK::IsReady() && handle != nullptr && GetFile() != nullptr && handle->IsValid();
}

void READ_COMMUNICATOR::OnRead() {
  COM_HANDLE* handle = GetHandle();
  // An instance already loaded is not read over, and m_skipped keeps OnFinished from marking its
  // handle again.
  if (m_skipped || handle == nullptr || handle->GetInstance() == nullptr || handle->IsLoaded()) {
    m_skipped = true;
    return;
  }
  if (!HasData()) {
    // The transfer failed or was cancelled (the task reported why).
    m_failed = true;
    return;
  }

  // Taken once, so that reading the chunks and queuing the children follow the same mode even if
  // the flags change in between.
  const bool full = IsFullRead();
  bool complete = false;
  {
    // What the chunks' readers warn of names the object and its file.
    const STORED_OBJECT_SOURCE source(handle, "chunks");
    const LOG_SOURCE_SCOPE named(&source);
    if (full) {
      PRIORITY_LOCK_SCOPE lock;
      complete = handle->ReadChunksReportMissing(GetBuffer(), GetSize());
    } else {
      complete = handle->ReadChunks(GetBuffer(), GetSize());
    }
  }
  // What the chunks' reading runs (a stored script event among it) may
  // unload the object, which lets go of this read: warned, skipped.
  if (GetHandle() != handle) {
    LogWarning("READ_COMMUNICATOR::OnRead : the handle changed while its chunks were read; the read is dropped");
    m_skipped = true;
    LOADING_SCREEN_SERVICE::Update();
    return;
  }
  if (!complete) {
    m_failed = true;
  } else if (full && handle->IsContainerClass()) {
    // Children queued under this task are stepped before its OnFinished, so the handle is not
    // marked loaded ahead of them.
    handle->QueueChildrenReadTasks(this);
  }
  LOADING_SCREEN_SERVICE::Update();
}

void READ_COMMUNICATOR::OnFinished() {
  COM_HANDLE* handle = GetHandle();
  if (m_skipped || handle == nullptr) return;
  // Cancelled reads end here too, since HasData is false for them in OnRead.
  if (m_failed) {
    handle->MarkReadFailed();
    return;
  }
  handle->MarkLoaded();
  if (handle->IsContainerClass()) handle->NotifyContainerLoaded();
}

void READ_COMMUNICATOR::OnPostLoad() {
  COM_HANDLE* handle = GetHandle();
  if (m_skipped || m_failed || handle == nullptr || handle->GetInstance() == nullptr) return;
  PRIORITY_LOCK_SCOPE lock;
  handle->GetInstance()->OnLoaded();
}

}  // namespace VYN::KCOM

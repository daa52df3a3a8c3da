#include "KernelCom/Sources/DataBank/DataBankRead.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"

namespace VYN::KCOM {

namespace {

int32_t s_liveDatabankReads = 0;

// The part file that the handle's catalogue entry names.
KCORE::FILE_ABC* PartFileOf(COM_HANDLE* handle) {
  DATABASE* database = handle->GetDatabase();
  IDX_ID* record = handle->GetIndexRecord();
  if (database == nullptr || record == nullptr) return nullptr;
  return database->GetPartFile(record->GetPart());
}

}  // namespace

// ---- READ_DATA_BANK ----

READ_DATA_BANK::READ_DATA_BANK(COM_HANDLE* handle, int32_t priority) : m_nPriority(priority) {
  ++s_liveDatabankReads;
  _pHandle = handle;
}

READ_DATA_BANK::~READ_DATA_BANK() {
  --s_liveDatabankReads;
  if (COM_HANDLE* handle = GetHandle()) {
    if (DATA_BANK* databank = DATA_BANK::From(handle->GetInstance())) {
      if (databank->GetReadTask() == this) databank->SetReadTask(nullptr);
    }
  }
  // The buffer lies inside the allocation: the base must not free it.
  _pBuffer = nullptr;
  if (m_bOwnsAllocation) EngineHeapFree(m_pAllocation);
  m_pAllocation = nullptr;
}

int32_t READ_DATA_BANK::GetLiveCount() { return s_liveDatabankReads; }

bool READ_DATA_BANK::Start() {
  COM_HANDLE* handle = GetHandle();
  DATA_BANK* databank = handle != nullptr ? DATA_BANK::From(handle->GetInstance()) : nullptr;
  if (databank == nullptr) return false;
  DATA_BANK::SetCurrent(databank);
  return true;
}

void READ_DATA_BANK::OnRead() {
  _bDataRead = false;
  COM_HANDLE* handle = GetHandle();
  DATA_BANK* databank = handle != nullptr ? DATA_BANK::From(handle->GetInstance()) : nullptr;
  if (databank == nullptr || IsCancelled()) {
    // The databank is gone: the task only finishes.
    _bDataRead = true;
    return;
  }
  m_bTransferComplete = true;
  DATA_BANK::SetCurrent(databank);
  // Under the priority lock, what the objects load while they are built
  // goes on top of this list and is served at once, before this read is
  // stepped again.
  const bool lock = !FILES_MANAGER::IsPriorityLocked();
  if (lock) FILES_MANAGER::SetPriorityLock(true);
  if (IsFailed()) {
    // The transfer failed (reported by the task): the databank is refused.
    databank->AbandonRead();
    _bDataRead = true;
  } else {
    _bDataRead = handle->LoadPartitionIfStreamed(m_nPriority);
  }
  if (lock) FILES_MANAGER::SetPriorityLock(false);
  LOADING_SCREEN_SERVICE::Update();
}

void READ_DATA_BANK::OnFinished() {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr || IsCancelled()) return;
  DATA_BANK* databank = DATA_BANK::From(handle->GetInstance());
  if (databank == nullptr || databank->IsFailed() || IsFailed()) {
    handle->MarkReadFailed();
    return;
  }
  handle->MarkLoaded();
}

void READ_DATA_BANK::Pause() {
  READ_TASK::Pause();
  DATA_BANK::ClearCurrent();
}

KCORE::FILE_ABC* READ_DATA_BANK::GetFile() {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? PartFileOf(handle) : GetCachedFile();
}

// ---- READ_DATA_BANK_RAW ----

READ_DATA_BANK_RAW::READ_DATA_BANK_RAW() = default;

READ_DATA_BANK_RAW::~READ_DATA_BANK_RAW() {
  if (COM_HANDLE* handle = GetHandle()) {
    if (DATA_BANK_RAW* raw = DATA_BANK_RAW::From(handle->GetInstance())) {
      if (raw->GetReadTask() == this) raw->SetReadTask(nullptr);
    }
  }
  if (m_bOwnsBuffer && !m_bHandedOver) delete[] _pBuffer;
  // The buffer is external: the base does not free it.
  _pBuffer = nullptr;
}

void READ_DATA_BANK_RAW::OnRead() {
  COM_HANDLE* handle = GetHandle();
  DATA_BANK_RAW* raw = handle != nullptr ? DATA_BANK_RAW::From(handle->GetInstance()) : nullptr;
  if (raw == nullptr || IsCancelled() || m_bHandedOver) return;
  // The raw databank owns the buffer from now on, even when the read failed.
  const bool valid = !IsFailed();
  raw->SetBuffer(_pBuffer, GetSize(), valid);
  raw->SetReadTask(nullptr);
  m_bHandedOver = true;
  if (valid) {
    handle->MarkLoaded();
  } else {
    handle->MarkReadFailed();
  }
  LOADING_SCREEN_SERVICE::Update();
}

KCORE::FILE_ABC* READ_DATA_BANK_RAW::GetFile() {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? PartFileOf(handle) : GetCachedFile();
}

}  // namespace VYN::KCOM

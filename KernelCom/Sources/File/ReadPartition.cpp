/*
 * Reads one partition's bytes and passes them to a receiver function shared by all tasks of this
 * kind. SetHandle remembers the object, READ_TASK does the transfer, and OnRead picks the instance
 * to deliver to. Nothing is delivered after a cancelled or failed read, without a loaded handle,
 * or while no receiver is installed.
 */
#include "KernelCom/Sources/File/ReadPartition.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::KCOM {

namespace {

constexpr int32_t POOL_FIRST_COUNT = 48;
constexpr int32_t POOL_GROW_COUNT = 48;

MEM_POOL_HEADER* s_pool = nullptr;
READ_PARTITION::RECEIVER s_receiver = nullptr;
int32_t s_liveCount = 0;

MEM_POOL_HEADER* Pool() {
  if (s_pool == nullptr)
    s_pool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(READ_PARTITION)), __FILE__, __LINE__, POOL_FIRST_COUNT,
                                 POOL_GROW_COUNT);
  return s_pool;
}

}  // namespace

READ_PARTITION* READ_PARTITION::New() {
  void* memory = Pool()->Allocate();
  if (memory == nullptr) return nullptr;
  return new (memory) READ_PARTITION();
}

void READ_PARTITION::SetReceiver(RECEIVER receiver) { s_receiver = receiver; }
READ_PARTITION::RECEIVER READ_PARTITION::GetReceiver() { return s_receiver; }
int32_t READ_PARTITION::GetLiveCount() { return s_liveCount; }

READ_PARTITION::READ_PARTITION() { ++s_liveCount; }

READ_PARTITION::~READ_PARTITION() {
  if (m_ownsBuffer) delete[] static_cast<uint8_t*>(m_rawBlock);
  m_rawBlock = nullptr;
  --s_liveCount;
}

void READ_PARTITION::Delete() {
  this->~READ_PARTITION();
  Pool()->Free(this);
}

void READ_PARTITION::SetHandle(COM_HANDLE* handle) {
  // The base SetHandle is not virtual, so a call through a READ_TASK pointer leaves m_partitioned
  // unset; OnRead then falls back to the handle's instance.
  m_partitioned = handle != nullptr ? handle->GetInstance() : nullptr;
  READ_TASK::SetHandle(handle);
}

void READ_PARTITION::SetPartitionBuffer(void* raw, void* aligned) {
  // Both addresses are kept because delete[] needs the start of the block, while the read needs
  // the aligned place in it. Call this after Init, which clears the buffer pointer.
  m_rawBlock = raw;
  SetBuffer(aligned);
}

KCORE::FILE_ABC* READ_PARTITION::GetFile() {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetPartFile() : GetCachedFile();
}

bool READ_PARTITION::IsReady() { return GetHandle() != nullptr && GetFile() != nullptr; }

void READ_PARTITION::OnRead() {
  COM_HANDLE* handle = GetHandle();
  if (IsCancelled() || handle == nullptr) return;
  // Bytes of a failed transfer are never handed on.
  if (HasData() && handle->IsLoaded() && s_receiver != nullptr) {
    COMMUNICATOR* partitioned = m_partitioned;
    // The object may have been made again since the task was set up.
    if (partitioned == nullptr || !handle->IsInChain(partitioned)) partitioned = handle->GetInstance();
    if (partitioned != nullptr) {
      s_receiver(partitioned, this, GetBuffer(), GetSize());
      // Set after the receiver returns, so IsDelivered still answers false during the first
      // delivery.
      m_delivered = true;
    }
  }
  LOADING_SCREEN_SERVICE::Update();
}

}  // namespace VYN::KCOM

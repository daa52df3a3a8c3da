/*
 * Loads and unloads numbered pieces of an object's data on demand. LoadPartition finds the piece
 * through the offset table, adds a record and queues a read task; when the task has its bytes, the
 * installed receiver passes them to OnPartitionRead, which fills the record and calls
 * OnPartitionData. The records are the shared state: one exists from the request until the unload,
 * whether its data has come or not. Whether a read is still pending decides who frees its buffer,
 * this object or the cancelled task. A request of priority 0 runs the files manager until its
 * record is loaded or lost.
 */
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadPartition.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

void InitPartitionClass(CLASS_DESCRIPTOR* descriptor) { COMMUNICATOR_PARTITION::RegisterChunks(descriptor); }

COMMUNICATOR_PARTITION_DESCRIPTOR s_partitionDescriptor(VYN_STRING(""), CLASS_ID_COMMUNICATOR_PARTITION, nullptr,
                                                        static_cast<int32_t>(sizeof(COMMUNICATOR_PARTITION)),
                                                        InitPartitionClass,
                                                        VYN_STRING("a CommunicatorPartition object"));

// Total over all objects of the raw buffers held by records. It counts heap block sizes, not
// requested lengths, so a buffer must be subtracted with EngineHeapGetBlockSize, just as it was
// added.
int32_t s_streamingMemory = 0;

// Deep enough for any queue of the scheduler (an object read's children).
constexpr int32_t MAX_QUEUE_DEPTH = 64;

// Builds the object in memory that the caller provides; DestructPartition accordingly runs the
// destructor without freeing that memory.
int32_t ConstructPartition(void* self, void*, void* arguments) {
  new (self) COMMUNICATOR_PARTITION(&s_partitionDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPartition(void* self, void*, void*) {
  static_cast<COMMUNICATOR_PARTITION*>(static_cast<COMMUNICATOR*>(self))->~COMMUNICATOR_PARTITION();
  return 0;
}

// Null when the instance is of a class not derived from COMMUNICATOR_PARTITION; the chunk readers
// then do nothing.
COMMUNICATOR_PARTITION* AsPartitioned(void* instance) {
  return dynamic_cast<COMMUNICATOR_PARTITION*>(static_cast<COMMUNICATOR*>(instance));
}

// What the partition read tasks deliver to.
void ReceivePartition(COMMUNICATOR* partitioned, READ_PARTITION* task, const uint8_t* buffer, int32_t size) {
  if (auto* object = dynamic_cast<COMMUNICATOR_PARTITION*>(partitioned))
    object->OnPartitionRead(task, buffer, size);
}

// Called at class registration and again before each load, so that the receiver is in place
// whenever a read is queued.
void InstallReceiver() {
  if (READ_PARTITION::GetReceiver() != &ReceivePartition) READ_PARTITION::SetReceiver(&ReceivePartition);
}

// The task is only compared by address and never read, because it may already have been deleted.
// Children are searched to a depth of 64 below the first queue; anything deeper counts as not
// found.
bool IsQueuedUnder(const READ_TASK* queue, const READ_TASK* task, int32_t depth) {
  if (depth > MAX_QUEUE_DEPTH) return false;
  for (const READ_TASK* at = queue->GetFirst(); at != nullptr; at = at->GetNext()) {
    if (at == task) return true;
    if (!at->IsEmpty() && IsQueuedUnder(at, task, depth + 1)) return true;
  }
  return false;
}

// A task stays in its queue until it has finished (its data delivered or
// not) and is deleted right after: a task found in no queue is gone.
bool IsTaskQueued(const READ_TASK* task) {
  if (task == nullptr) return false;
  // Each priority has a chain of heads. The heads themselves are not compared, only the tasks
  // queued under them.
  for (int32_t p = 0; p < FILES_MANAGER::PRIORITY_COUNT; ++p)
    for (const READ_TASK* head = FILES_MANAGER::GetTopHead(p); head != nullptr; head = head->GetNext())
      if (IsQueuedUnder(head, task, 0)) return true;
  for (int32_t b = 0; b < 2; ++b)
    if (const READ_TASK* queue = FILES_MANAGER::GetBackgroundQueue(b))
      if (IsQueuedUnder(queue, task, 0)) return true;
  return false;
}

// The record's read is still on its way: queued, and still the read of this
// record (a pooled task's memory may serve another read once deleted).
bool IsReadPending(const PARTITION_RECORD& record, const COM_HANDLE* handle) {
  // The order of the tests matters: the task may be dereferenced only after IsTaskQueued has found
  // it, since until then the pointer may be stale.
  return record.loaded == 0 && IsTaskQueued(record.task) && record.task->GetHandle() == handle &&
         record.task->GetStartPosition() == record.filePosition;
}

int32_t ReadInt32(const uint8_t* at) {
  int32_t value = 0;
  // Copied byte by byte because the address in a read buffer need not be aligned for an integer.
  std::memcpy(&value, at, sizeof(value));
  return value;
}

float ReadFloat32(const uint8_t* at) {
  float value = 0.0f;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

int32_t BytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

}  // namespace

COMMUNICATOR_PARTITION_DESCRIPTOR* COMMUNICATOR_PARTITION::GetClassDescriptor() { return &s_partitionDescriptor; }

// Describes only the virtual table, the offset table reference and the flags. The partition
// records and the writer exist at run time only and have no field here.
void COMMUNICATOR_PARTITION::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<COMMUNICATOR_PARTITION>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(DATA_BANK_IMAGE::ReferenceField<COMMUNICATOR_PARTITION, &COMMUNICATOR_PARTITION::m_offsetTable>(
      OFFSET_TABLE_OFFSET));
  layout.AddField(FIELDS::Value<&COMMUNICATOR_PARTITION::m_flags>(FLAGS_OFFSET));
}

namespace {
const KCORE::REGISTERED_IMAGE_LAYOUT s_partitionImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_COMMUNICATOR_PARTITION,
                                                      COMMUNICATOR_PARTITION::IMAGE_SIZE, "COMMUNICATOR_PARTITION",
                                                      &COMMUNICATOR_PARTITION::BuildImageLayout);
}  // namespace

void COMMUNICATOR_PARTITION::RegisterChunks(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPartition, &DestructPartition);
  // The reader of PARTITIO leaves its content unread. The two versions of PARTOFFS differ in
  // length: version 1 holds two integers, version 2 holds four.
  descriptor->AddChunkReader("PARTITIO", 1, &COMMUNICATOR_PARTITION::ReadPartitionChunk);
  descriptor->AddChunkReader("PARTOFFS", 1, &COMMUNICATOR_PARTITION::ReadOffsetsV1);
  descriptor->AddChunkReader("PARTOFFS", 2, &COMMUNICATOR_PARTITION::ReadOffsetsV2);
  InstallReceiver();
}

int32_t COMMUNICATOR_PARTITION::GetStreamingMemory() { return s_streamingMemory; }

COMMUNICATOR_PARTITION::COMMUNICATOR_PARTITION(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

COMMUNICATOR_PARTITION::~COMMUNICATOR_PARTITION() {
  // Comes first, while the handle and the records can still be used: pending reads are detached
  // here, so none of them can deliver to a destroyed object.
  UnloadAllPartitions();
  DeleteWriter();
  m_offsetTable.Clear();
}

// ---- virtual operations ----

void COMMUNICATOR_PARTITION::InstanciateReferences(int32_t) {
  // The table reference is resolved from its packed id, then all partitions are dropped; they have
  // to be requested again afterwards.
  m_offsetTable.InstanciateFromPackedID();
  UnloadAllPartitions();
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr || !handle->IsDatabankObject()) return;
  // The handle stands for another instance, so there is no instance pointer of this object to
  // preserve.
  if (handle->GetInstance() != this) {
    COM_SERVICE::LocateHandle(handle);
    return;
  }
  // Locating may touch the handle's instance: it is put back afterwards.
  COMMUNICATOR* instance = handle->GetInstance();
  // A failed search is only reported; the instance is put back in either case.
  if (!COM_SERVICE::LocateHandle(handle)) {
    VYN_STRING text;
    text.Format("Missing DATA %s(%d)::%d", COM_SERVICE::GetTypeName(handle->GetClassId()).GetBuffer(),
                handle->GetClassId(), handle->GetObjectId());
    EngineMessageBox(nullptr, text.GetBuffer(), "DATABASE MESSAGE", 2);
  }
  handle->SetInstance(instance);
}

void COMMUNICATOR_PARTITION::ReleaseReferences() { UnloadAllPartitions(); }

void COMMUNICATOR_PARTITION::OnPartitionRead(READ_PARTITION* task, const uint8_t* buffer, int32_t size) {
  COM_HANDLE* handle = GetHandle();
  const int32_t classId = handle != nullptr ? handle->GetClassId() : 0;
  const int32_t objectId = handle != nullptr ? handle->GetObjectId() : 0;
  // The data begins with its partition index. A null or too short buffer gives -1, which matches
  // no record because LoadPartition refuses negative indices, so it ends in the warning below.
  const int32_t k = buffer != nullptr && size >= 4 ? ReadInt32(buffer) : -1;
  PARTITION_RECORD* record = FindRecord(k);
  // Only the record's own read may fill it, once.
  if (record == nullptr || record->loaded != 0 || (task != nullptr && record->task != task)) {
    LogWarning("COMMUNICATOR_PARTITION::OnPartitionRead : %s(%d)::%s(%d) received data of partition %d, which it "
               "does not wait for",
               COM_SERVICE::GetTypeName(classId).GetBuffer(), classId, "", objectId, k);
    SetUnexpectedDataFlag(true);
    return;
  }

  KCORE::MEM_STREAM* stream = nullptr;
  if (record->recordedSize == 0) {
    // A recorded size of 0 means that the record has no buffer of its own: the header is cut off
    // and the payload is copied into a stream that owns its bytes.
    const int32_t payload = record->readSize - OFFSET_PARTITION::UNSIZED_HEADER_SIZE;
    // After a short read the record stays unloaded. Once the task has left its queue, the next
    // LoadPartition or a running wait finds that the record is no longer pending and forgets it.
    if (payload < 0 || size < record->readSize) {
      LogWarning("COMMUNICATOR_PARTITION::OnPartitionRead : partition %d of %d_%d came with %d of %d bytes; it is "
                 "not delivered",
                 k, classId, objectId, size, record->readSize);
      return;
    }
    stream = new KCORE::MEM_STREAM(payload);
    if (payload > 0) stream->PutBytes(buffer + OFFSET_PARTITION::UNSIZED_HEADER_SIZE, payload);
  } else {
    // The data was read straight into the record's aligned buffer.
    if (buffer != record->alignedBuffer || size < record->recordedSize) {
      ReportFailure("COMMUNICATOR_PARTITION::OnPartitionRead : partition %d of %d_%d came outside its buffer", k,
                    classId, objectId);
      return;
    }
    // Only recordedSize bytes are required and used, even if the read itself was longer; the
    // stream covers what follows the header.
    stream = new KCORE::MEM_STREAM(record->alignedBuffer + OFFSET_PARTITION::SIZED_HEADER_SIZE,
                                   record->recordedSize - OFFSET_PARTITION::SIZED_HEADER_SIZE);
  }
  // Both kinds of partition start alike: the index at byte 0, the start time at byte 4 and the end
  // time at byte 8.
  record->startTime = ReadFloat32(buffer + 4);
  record->endTime = ReadFloat32(buffer + 8);
  record->stream = stream;
  // Set before the call at the end, so that the derived class already sees the partition as loaded
  // and a second delivery is refused.
  record->loaded = 1;
  // The read is done with the record: it is deleted once it returns.
  record->task = nullptr;
  // Filling the stream may have left it in write mode at its end; the derived class must find it
  // readable from the first byte.
  if (stream->IsWriteMode()) stream->SetModeRead();
  stream->Rewind();

  // The derived class may change the records: nothing of the record is used
  // after this call.
  OnPartitionData(k, record->startTime, record->endTime, stream->GetBuffer(), stream->GetSize());
}

// ---- partitions ----

namespace {

// Works from three numbers alone, so the files manager can build the name later without touching
// the object.
VYN_STRING PartitionLoadingName(int32_t classId, int32_t objectId, int32_t k) {
  VYN_STRING name;
  name.Format("%s(%d)::%s(%d) Partition %d", COM_SERVICE::GetTypeName(classId).GetBuffer(), classId, "", objectId,
              k);
  return name;
}

// The wait's name, written only if somebody reads it.
void SetPartitionLoadingName(const COM_HANDLE* handle, int32_t k) {
  FILES_MANAGER::SetLoadingName(&PartitionLoadingName, handle != nullptr ? handle->GetClassId() : 0,
                                handle != nullptr ? handle->GetObjectId() : 0, k);
}

}  // namespace

VYN_STRING COMMUNICATOR_PARTITION::MakeLoadingName(int32_t k) const {
  COM_HANDLE* handle = GetHandle();
  return PartitionLoadingName(handle != nullptr ? handle->GetClassId() : 0,
                              handle != nullptr ? handle->GetObjectId() : 0, k);
}

// With a priority other than 0, true means only that the read is queued or already done, so the
// caller has to ask IsPartitionLoaded. With priority 0 the call waits, and true means that the
// data is there. A partition that already has a live record is never read twice.
bool COMMUNICATOR_PARTITION::LoadPartition(int32_t k, int32_t priority, bool urgent) {
  InstallReceiver();
  int32_t position = FindLoadedRecord(k);
  if (position >= 0) {
    const PARTITION_RECORD& record = m_records[static_cast<size_t>(position)];
    if (record.loaded == 0 && !IsReadPending(record, GetHandle())) {
      // An earlier read ended without its data: ask again.
      ForgetRecordAt(static_cast<size_t>(position));
      position = -1;
    }
  }
  if (position >= 0) {
    // A pending read stays where it was queued; the new priority is not applied to it.
    if (priority != 0) return true;
    if (m_records[static_cast<size_t>(position)].loaded != 0) return true;
    SetPartitionLoadingName(GetHandle(), k);
    // Done only on this path, where the read was queued by an earlier call and possibly at another
    // priority. The path below queues its own read at priority 0.
    FILES_MANAGER::ForceBackgroundSwitch(true);
    return WaitForPartition(k);
  }

  COM_HANDLE* handle = GetHandle();
  const int32_t classId = handle != nullptr ? handle->GetClassId() : 0;
  const int32_t objectId = handle != nullptr ? handle->GetObjectId() : 0;
  OFFSET_PARTITION* table = GetOffsetTable();
  const int32_t count = table != nullptr ? table->GetPartitionCount() : 0;
  // A table that is not loaded yet also counts as 0 partitions, so the request is refused, not
  // postponed.
  if (count <= 0) {
    LogWarning("COMMUNICATOR_PARTITION::LoadPartition : %d_%d has no partition table; partition %d is not read",
               classId, objectId, k);
    return false;
  }
  if (k < 0 || k >= count) {
    LogWarning("COMMUNICATOR_PARTITION::LoadPartition : %d_%d has no partition %d of %d; it is not read", classId,
               objectId, k, count);
    return false;
  }
  // The index record tells where the object's data lies in its file and how long it is; both
  // values are needed for the range check below.
  IDX_ID* entry = handle != nullptr ? handle->GetIndexRecord() : nullptr;
  if (entry == nullptr) {
    LogWarning("COMMUNICATOR_PARTITION::LoadPartition : %d_%d has no data in a database; partition %d is not read",
               classId, objectId, k);
    return false;
  }

  const int32_t length = table->GetPartitionLength(k);
  const int32_t recordedSize = table->GetPartitionSize(k);
  // The table's offsets count from a base inside the object's data, and that base differs between
  // partitions with and without a recorded size.
  const int32_t base = recordedSize == 0 ? UNSIZED_PARTITION_BASE : SIZED_PARTITION_BASE;
  const int64_t relative = static_cast<int64_t>(base) + table->GetOffset(k);
  // Summed in 64 bits, so that a large offset cannot wrap before it is compared with INT32_MAX.
  const int64_t filePosition = static_cast<int64_t>(entry->GetOffset()) + relative;
  // The partition must end within the object's data. With data at 1000 of 500 bytes and a relative
  // position of 420, the read starts at 1420; a length of 80 ends exactly at 500 and is accepted,
  // while 81 is refused.
  if (entry->GetOffset() < 0 || relative + length > entry->GetSize() || filePosition > INT32_MAX) {
    LogWarning("COMMUNICATOR_PARTITION::LoadPartition : partition %d of %d_%d (%d bytes at %lld) lies outside its "
               "%d bytes of data; it is not read",
               k, classId, objectId, length, static_cast<long long>(relative), entry->GetSize());
    return false;
  }

  READ_PARTITION* task = READ_PARTITION::New();
  if (task == nullptr) {
    // Memory refused: the heap has said so (a failure, or a warning for a
    // request made on a script's behalf); the partition is not read.
    LogWarning("COMMUNICATOR_PARTITION::LoadPartition : no read task for partition %d of %d_%d; it is not read", k,
               classId, objectId);
    return false;
  }
  PARTITION_RECORD record;
  record.partitionIndex = k;
  record.task = task;
  record.filePosition = static_cast<int32_t>(filePosition);
  record.readSize = length;
  record.recordedSize = recordedSize;
  if (recordedSize == 0) {
    task->Init(record.filePosition, length, false);
  } else {
    // One whole alignment is allocated on top of the length, because the step to the aligned
    // address is between 1 and BUFFER_ALIGNMENT bytes. If the alignment were 32, a raw address of
    // 100 would move by 28 to 128, and a raw address of 128 by 32 to 160. The raw pointer is kept
    // because only it can be given to delete[].
    record.rawBuffer = new uint8_t[static_cast<size_t>(length) + BUFFER_ALIGNMENT];
    const uintptr_t raw = reinterpret_cast<uintptr_t>(record.rawBuffer);
    record.alignedBuffer = record.rawBuffer + (BUFFER_ALIGNMENT - raw % BUFFER_ALIGNMENT);
    s_streamingMemory += EngineHeapGetBlockSize(record.rawBuffer);
    task->Init(record.filePosition, length, true);
    task->SetPartitionBuffer(record.rawBuffer, record.alignedBuffer);
  }
  // Must precede AddReadTask: data that arrives without a record is refused as unexpected.
  m_records.push_back(record);

  // IsReadPending compares this handle with the object's own; without it the record would be taken
  // for one whose read has ended.
  task->SetHandle(handle);
  task->SetMayJump(true);
  // A request that waits is always urgent, whatever the caller passed.
  FILES_MANAGER::AddReadTask(priority, task, priority == 0 ? true : urgent);

  if (priority != 0) return true;
  // The read may already have been carried out while it was being added, and then there is nothing
  // to wait for.
  if (IsPartitionLoaded(k)) return true;
  SetPartitionLoadingName(GetHandle(), k);
  return WaitForPartition(k);
}

// Runs the files manager until the record is loaded, has disappeared or has lost its read. The
// record is looked up again on each turn, because Update can change m_records and so invalidate
// positions and references.
bool COMMUNICATOR_PARTITION::WaitForPartition(int32_t k) {
  for (;;) {
    const int32_t position = FindLoadedRecord(k);
    // The reads the wait runs may run the objects' stored script events,
    // which may unload the partition: warned, it is not loaded.
    if (position < 0) {
      LogWarning("COMMUNICATOR_PARTITION::LoadPartition : %s was dropped while it was waited for; it is not loaded",
                 MakeLoadingName(k).GetBuffer());
      return false;
    }
    const PARTITION_RECORD& record = m_records[static_cast<size_t>(position)];
    if (record.loaded != 0) return true;
    // The read has ended without delivering. The record is removed, so that a later request starts
    // a new read.
    if (!IsReadPending(record, GetHandle())) {
      LogWarning("COMMUNICATOR_PARTITION::LoadPartition : %s could not be read", MakeLoadingName(k).GetBuffer());
      ForgetRecordAt(static_cast<size_t>(position));
      return false;
    }
    FILES_MANAGER::Update();
  }
}

// Requires that no read is pending, since the buffer is freed at once and a running read would
// write into freed memory. UnloadPartitionAt handles the pending case.
void COMMUNICATOR_PARTITION::ForgetRecordAt(size_t position) {
  if (position >= m_records.size()) return;
  // A copy, because erasing destroys the element while its stream and buffer still have to be
  // freed. The stream goes first, as it was made over the buffer.
  const PARTITION_RECORD record = m_records[position];
  m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(position));
  delete record.stream;
  if (record.rawBuffer != nullptr) {
    s_streamingMemory -= EngineHeapGetBlockSize(record.rawBuffer);
    delete[] record.rawBuffer;
  }
}

int32_t COMMUNICATOR_PARTITION::GetPartitionCount() {
  OFFSET_PARTITION* table = GetOffsetTable();
  return table != nullptr ? table->GetPartitionCount() : 0;
}

// Null while the reference is unset, refers to an object of another class or is not loaded yet.
// The class test is what permits the static cast at the end.
OFFSET_PARTITION* COMMUNICATOR_PARTITION::GetOffsetTable() {
  if (m_offsetTable.IsNull()) return nullptr;
  COMMUNICATOR* table = m_offsetTable.GetCommunicator(0);
  // Told by the class descriptor (a player asks every frame).
  if (!IsOfClass(table, CLASS_ID_OFFSET_PARTITION) || !m_offsetTable.GetHandle()->IsLoaded()) return nullptr;
  return static_cast<OFFSET_PARTITION*>(table);
}

bool COMMUNICATOR_PARTITION::IsPartitionLoaded(int32_t k) const {
  const PARTITION_RECORD* record = FindRecord(k);
  return record != nullptr && record->loaded != 0;
}

// An object with a single partition needs only partition 0; from two partitions on, both 0 and 1
// must be there. Without a usable table the count is 0, and partition 0 alone decides.
bool COMMUNICATOR_PARTITION::AreFirstPartitionsLoaded() {
  if (!IsPartitionLoaded(0)) return false;
  return GetPartitionCount() <= 1 || IsPartitionLoaded(1);
}

// Finds a record whether its data has arrived or not, so callers test loaded themselves. There is
// at most one record per partition, because LoadPartition adds one only when this search fails.
// Gives -1 when there is none.
int32_t COMMUNICATOR_PARTITION::FindLoadedRecord(int32_t k) const {
  for (size_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].partitionIndex == k) return static_cast<int32_t>(i);
  return -1;
}

// The pointer is valid only until a record is added or removed.
PARTITION_RECORD* COMMUNICATOR_PARTITION::FindRecord(int32_t k) {
  const int32_t position = FindLoadedRecord(k);
  return position >= 0 ? &m_records[static_cast<size_t>(position)] : nullptr;
}

const PARTITION_RECORD* COMMUNICATOR_PARTITION::FindRecord(int32_t k) const {
  const int32_t position = FindLoadedRecord(k);
  return position >= 0 ? &m_records[static_cast<size_t>(position)] : nullptr;
}

void COMMUNICATOR_PARTITION::UnloadPartitionByKey(int32_t k) {
  const int32_t position = FindLoadedRecord(k);
  if (position >= 0) UnloadPartitionAt(position);
}

// Removing a record moves the later ones down by one position, so a caller that unloads several
// should go from the last to the first.
void COMMUNICATOR_PARTITION::UnloadPartitionAt(int32_t position) {
  if (position < 0 || position >= GetRecordCount()) return;
  const PARTITION_RECORD record = m_records[static_cast<size_t>(position)];
  if (!IsReadPending(record, GetHandle())) {
    // Nothing reads into the buffer any more: it is freed here.
    ForgetRecordAt(static_cast<size_t>(position));
    return;
  }
  m_records.erase(m_records.begin() + position);
  delete record.stream;
  // The read still runs: it is cancelled and detached, so that its data is
  // never delivered, and frees the buffer itself when it is deleted.
  READ_PARTITION* task = record.task;
  task->SetCancelled(true);
  if (record.rawBuffer != nullptr) {
    // Subtracted now, although the memory is freed later: the task that takes over the buffer does
    // not belong to this count.
    s_streamingMemory -= EngineHeapGetBlockSize(record.rawBuffer);
    task->SetOwnsBuffer(true);
  }
  task->SetHandle(nullptr);
}

// Goes from the end, so no record has to be moved; each call removes exactly one, which ends the
// loop.
void COMMUNICATOR_PARTITION::UnloadAllPartitions() {
  while (!m_records.empty()) UnloadPartitionAt(GetRecordCount() - 1);
}

// Null without a record, with both times untouched. A record still waiting for its data also has
// no stream, so null does not tell the two cases apart. The stream belongs to the record and is
// deleted with it.
KCORE::MEM_STREAM* COMMUNICATOR_PARTITION::GetPartitionInfo(int32_t k, float& startTime, float& endTime) const {
  const PARTITION_RECORD* record = FindRecord(k);
  if (record == nullptr) return nullptr;
  startTime = record->startTime;
  endTime = record->endTime;
  return record->stream;
}

KCORE::MEM_STREAM* COMMUNICATOR_PARTITION::GetPartitionStream(int32_t k) const {
  const PARTITION_RECORD* record = FindRecord(k);
  return record != nullptr ? record->stream : nullptr;
}

// Does nothing without a record. The mark lives in the record, so a partition that is unloaded and
// loaded again starts unmarked.
void COMMUNICATOR_PARTITION::MarkBlockMade(int32_t k) {
  if (PARTITION_RECORD* record = FindRecord(k)) record->blockMade = 1;
}

void COMMUNICATOR_PARTITION::MarkPartitionUsed(int32_t k) {
  if (PARTITION_RECORD* record = FindRecord(k)) record->used = 1;
}

// ---- records by position ----

int32_t COMMUNICATOR_PARTITION::GetRecordPartition(int32_t position) const {
  // A position out of range gives 0, which is also a valid partition index; check the position
  // against GetRecordCount first.
  return position >= 0 && position < GetRecordCount() ? m_records[static_cast<size_t>(position)].partitionIndex : 0;
}

bool COMMUNICATOR_PARTITION::IsRecordLoaded(int32_t position) const {
  return position >= 0 && position < GetRecordCount() && m_records[static_cast<size_t>(position)].loaded != 0;
}

bool COMMUNICATOR_PARTITION::IsRecordBlockMade(int32_t position) const {
  return position >= 0 && position < GetRecordCount() && m_records[static_cast<size_t>(position)].blockMade != 0;
}

bool COMMUNICATOR_PARTITION::IsRecordUsed(int32_t position) const {
  return position >= 0 && position < GetRecordCount() && m_records[static_cast<size_t>(position)].used != 0;
}

KCORE::MEM_STREAM* COMMUNICATOR_PARTITION::GetRecordStream(int32_t position) const {
  return position >= 0 && position < GetRecordCount() ? m_records[static_cast<size_t>(position)].stream : nullptr;
}

float COMMUNICATOR_PARTITION::GetRecordStartTime(int32_t position) const {
  return position >= 0 && position < GetRecordCount() ? m_records[static_cast<size_t>(position)].startTime : 0.0f;
}

float COMMUNICATOR_PARTITION::GetRecordEndTime(int32_t position) const {
  return position >= 0 && position < GetRecordCount() ? m_records[static_cast<size_t>(position)].endTime : 0.0f;
}

// ---- offset table ----

bool COMMUNICATOR_PARTITION::ReadOffsetReference(KCORE::IO_STREAM& stream) {
  COM_HANDLE* handle = GetHandle();
  // Two integers of 4 bytes each; checking before the first read means that a reference is never
  // taken over half read.
  if (BytesLeft(stream) < 8) {
    LogWarning("COMMUNICATOR_PARTITION : the offset table reference of %d is cut short; it is not read",
               handle != nullptr ? handle->GetObjectId() : 0);
    return false;
  }
  int32_t classId = 0;
  int32_t objectId = 0;
  stream.GetInt(classId);
  stream.GetInt(objectId);
  // The integers are consumed in any case, so the stream stands behind them, but only an object
  // with a positive id takes over the reference.
  if (handle != nullptr && handle->GetObjectId() > 0)
    m_offsetTable.SetHandle(COM_SERVICE::GetHandle(classId, objectId));
  return true;
}

bool COMMUNICATOR_PARTITION::ReadCheckedOffsetReference(KCORE::IO_STREAM& stream) {
  COM_HANDLE* handle = GetHandle();
  // Four integers here: the class and object ids, then two words that are handed on to
  // GetHandleChecked.
  if (BytesLeft(stream) < 16) {
    LogWarning("COMMUNICATOR_PARTITION : the offset table reference of %d is cut short; it is not read",
               handle != nullptr ? handle->GetObjectId() : 0);
    return false;
  }
  int32_t classId = 0;
  int32_t objectId = 0;
  int32_t wordA = 0;
  int32_t wordB = 0;
  stream.GetInt(classId);
  stream.GetInt(objectId);
  stream.GetInt(wordA);
  stream.GetInt(wordB);
  if (handle != nullptr && handle->GetObjectId() > 0)
    m_offsetTable.SetHandle(COM_SERVICE::GetHandleChecked(classId, objectId, wordA, wordB));
  return true;
}

void COMMUNICATOR_PARTITION::ReadPartitionChunk(KCORE::IO_STREAM*, void*) {}

void COMMUNICATOR_PARTITION::ReadOffsetsV1(KCORE::IO_STREAM* stream, void* instance) {
  COMMUNICATOR_PARTITION* object = AsPartitioned(instance);
  if (object == nullptr) return;
  // A missing stream is replaced by one of 0 bytes, so it fails the length check and is logged
  // like a chunk cut short.
  KCORE::MEM_STREAM empty(0);
  object->ReadOffsetReference(stream != nullptr ? *stream : empty);
}

void COMMUNICATOR_PARTITION::ReadOffsetsV2(KCORE::IO_STREAM* stream, void* instance) {
  COMMUNICATOR_PARTITION* object = AsPartitioned(instance);
  if (object == nullptr) return;
  KCORE::MEM_STREAM empty(0);
  object->ReadCheckedOffsetReference(stream != nullptr ? *stream : empty);
}

// ---- export ----

void COMMUNICATOR_PARTITION::SetWriter(PARTITION_WRITER* writer) {
  // Without this test, setting the same writer again would delete the one in use.
  if (writer == m_writer) return;
  PARTITION_WRITER* previous = m_writer;
  m_writer = writer;
  // May give back the last reference to this object: nothing after it.
  delete previous;
}

void COMMUNICATOR_PARTITION::DeleteWriter() {
  PARTITION_WRITER* writer = m_writer;
  // Cleared before the delete, so that anything the writer's destructor calls on this object finds
  // no writer.
  m_writer = nullptr;
  delete writer;
}

// ---- state ----

void COMMUNICATOR_PARTITION::SetUnexpectedDataFlag(bool on) {
  m_flags = on ? (m_flags | FLAG_UNEXPECTED_DATA) : (m_flags & ~FLAG_UNEXPECTED_DATA);
}

// Moves the loaded partitions rather than copying them: afterwards this object has no records. The
// offset table reference is not handed over, and the memory total stays the same because the
// buffers only change owner.
void COMMUNICATOR_PARTITION::CopyPartitionState(COMMUNICATOR_PARTITION& other) {
  // Otherwise the object would unload its own partitions before assigning them to itself.
  if (&other == this) return;
  // A pending read delivers to the instance it was set up for: it is not
  // handed over.
  for (int32_t i = GetRecordCount() - 1; i >= 0; --i)
    if (m_records[static_cast<size_t>(i)].loaded == 0) UnloadPartitionAt(i);
  // The receiver's own streams and buffers must be released first, since the assignment below
  // overwrites the records that point to them.
  other.UnloadAllPartitions();
  other.m_records = m_records;
  other.m_flags = m_flags;
  // The buffers now belong to the receiver alone.
  m_records.clear();
}

void COMMUNICATOR_PARTITION::ClearPartitionState() {
  m_offsetTable.Clear();
  m_records.clear();
}

}  // namespace VYN::KCOM

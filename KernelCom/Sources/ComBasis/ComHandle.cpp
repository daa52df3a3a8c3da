#include "KernelCom/Sources/ComBasis/ComHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadCommunicator.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

constexpr int32_t HANDLE_POOL_LINE = 111;
constexpr int32_t HANDLE_POOL_FIRST_COUNT = 13874;
constexpr int32_t HANDLE_POOL_GROW_COUNT = 128;
// Bytes in front of a partition class's object data that the object read
// skips: the first chunk's tag, version and size.
constexpr int32_t PARTITION_HEADER_SIZE = 16;

DATABANK_HOOKS s_databankHooks;
MEM_POOL_HEADER* s_handlePool = nullptr;
int32_t s_handleBytes = 0;
// Retired records, linked through their first bytes (a retired record is no
// handle: nothing reads it as one).
void* s_retiredHandles = nullptr;
// Words of records kept from the sweeps until the machine's stop.
std::unordered_set<uint32_t>* s_keptForRun = nullptr;
bool s_copyMode = false;
bool s_errorOnForceLoad = true;
// Destructions and destroying releases on the native stack.
int32_t s_destroying = 0;

const char* TypeName(int32_t classId, VYN_STRING& storage) {
  storage = COM_SERVICE::GetTypeName(classId);
  return storage.GetBuffer();
}

// A retired record's word spread over the sweep's table.
inline uint32_t RetiredWordHash(uint32_t word) { return (word >> 3) * 0x9E3779B1u >> 7; }

// The next retired record after one (its first bytes).
void* NextRetired(void* record) {
  void* next = nullptr;
  std::memcpy(&next, record, sizeof(next));
  return next;
}

void Retire(void* record) {
  static_assert(sizeof(COM_HANDLE) >= sizeof(void*));
  std::memcpy(record, &s_retiredHandles, sizeof(s_retiredHandles));
  s_retiredHandles = record;
  ++RetiredHandles::s_count;
}

}  // namespace

const DATABANK_HOOKS& GetDatabankHooks() { return s_databankHooks; }
void SetDatabankHooks(const DATABANK_HOOKS& hooks) { s_databankHooks = hooks; }

// ---- pool ----

void CreateComHandlePool() {
  if (s_handlePool != nullptr) return;
  s_handlePool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(COM_HANDLE)), "ComHandle", HANDLE_POOL_LINE,
                                     HANDLE_POOL_FIRST_COUNT, HANDLE_POOL_GROW_COUNT);
}

MEM_POOL_HEADER* CloneComHandlePool() { return s_handlePool != nullptr ? s_handlePool->Clone() : nullptr; }

MEM_POOL_HEADER* GetComHandlePool() {
  CreateComHandlePool();
  return s_handlePool;
}

int32_t GetComHandleBytes() { return s_handleBytes; }

int32_t ReturnRetiredComHandles() {
  const int32_t returned = RetiredHandles::s_count;
  while (s_retiredHandles != nullptr) {
    void* record = s_retiredHandles;
    s_retiredHandles = NextRetired(record);
    s_handlePool->GiveBack(record);
  }
  RetiredHandles::s_count = 0;
  RetiredHandles::s_sweepAbove = RetiredHandles::MIN_RECORDS;
  delete s_keptForRun;
  s_keptForRun = nullptr;
  // The chunks that held only records of the run go back to the heap.
  if (s_handlePool != nullptr) s_handlePool->ReleaseFreeChunks();
  return returned;
}

int32_t GetRetiredComHandleCount() { return RetiredHandles::s_count; }

void KeepHandleRecordsNamedIn(const void* bytes, int64_t size) {
  if (bytes == nullptr || size < 4 || s_handlePool == nullptr) return;
  const auto* at = static_cast<const uint8_t*>(bytes);
  const uint8_t* const last = at + (size - 4);
  for (; at <= last; ++at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    const void* record = reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
    if (word == 0 || word % alignof(COM_HANDLE) != 0 || !s_handlePool->Contains(record)) continue;
    try {
      if (s_keptForRun == nullptr) s_keptForRun = new std::unordered_set<uint32_t>();
      s_keptForRun->insert(word);
    } catch (const std::bad_alloc&) {
      // Without the room the record may come back: logged, as the heap's
      // refusal is.
      LogWarning("A handle record named in saved bytes could not be kept for the run (memory refused)");
      return;
    }
  }
}

// ---- retired records' sweep ----

RETIRED_HANDLE_SWEEP::RETIRED_HANDLE_SWEEP() {
  const int32_t count = RetiredHandles::s_count;
  if (count == 0) return;
  // At most half full: probes stay short. Without the room (the heap
  // refusing), nothing goes back this time.
  uint32_t size = 1;
  while (size < 2u * static_cast<uint32_t>(count)) size <<= 1;
  try {
    m_words.assign(size, 0);
    m_named.assign(size, 0);
  } catch (const std::bad_alloc&) {
    m_words.clear();
    m_named.clear();
    return;
  }
  m_mask = size - 1;
  uint32_t low = UINT32_MAX, high = 0;
  for (void* record = s_retiredHandles; record != nullptr; record = NextRetired(record)) {
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    uint32_t at = RetiredWordHash(word) & m_mask;
    while (m_words[at] != 0) at = (at + 1) & m_mask;
    m_words[at] = word;
    low = std::min(low, word);
    high = std::max(high, word);
  }
  m_low = low;
  m_span = high - low;
}

RETIRED_HANDLE_SWEEP::~RETIRED_HANDLE_SWEEP() {
  if (!m_finished) Finish();
}

void RETIRED_HANDLE_SWEEP::Scan(const void* bytes, int64_t size) {
  if (bytes == nullptr || size <= 0) return;
  m_scanned += size;
  if (m_words.empty() || size < 4) return;
  const auto* at = static_cast<const uint8_t*>(bytes);
  const uint8_t* const last = at + (size - 4);
  constexpr uint32_t ALIGNMENT_BITS = alignof(COM_HANDLE) - 1;
  for (; at <= last; ++at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    // Most words are no record's: not aligned as one, or outside them all
    // (one test of both, a branch seldom taken).
    const bool candidate = ((word & ALIGNMENT_BITS) == 0) & (word - m_low <= m_span);
    if (!candidate) [[likely]]
      continue;
    for (uint32_t place = RetiredWordHash(word) & m_mask; m_words[place] != 0; place = (place + 1) & m_mask) {
      if (m_words[place] == word) {
        m_named[place] = 1;
        break;
      }
    }
  }
}

int32_t RETIRED_HANDLE_SWEEP::Finish() {
  m_finished = true;
  int32_t returned = 0;
  if (!m_words.empty()) {
    // The records named stay retired, relinked; the others go back.
    s_retiredHandles = nullptr;
    RetiredHandles::s_count = 0;
    for (uint32_t place = 0; place <= m_mask; ++place) {
      void* record = reinterpret_cast<void*>(static_cast<uintptr_t>(m_words[place]));
      if (record == nullptr) continue;
      if (m_named[place] != 0 || (s_keptForRun != nullptr && s_keptForRun->count(m_words[place]) != 0)) {
        Retire(record);
        continue;
      }
      try {
        s_handlePool->GiveBack(record);
        ++returned;
      } catch (const std::bad_alloc&) {
        // The pool found no room for it on its free stack: it stays
        // retired, for the next sweep.
        Retire(record);
      }
    }
  }
  const int64_t paid = std::max<int64_t>(RetiredHandles::MIN_RECORDS, m_scanned / RetiredHandles::BYTES_PER_RECORD);
  RetiredHandles::s_sweepAbove =
      static_cast<int32_t>(std::min<int64_t>(INT32_MAX / 2, RetiredHandles::s_count + paid));
  return returned;
}

void BeginCopyMode(const COM_ID&) {
  COM_HANDLE::NoteInstanceChange();
  s_copyMode = true;
}
void EndCopyMode() {
  COM_HANDLE::NoteInstanceChange();
  s_copyMode = false;
}
bool IsCopyMode() { return s_copyMode; }

void SetErrorOnForceLoad(bool on) { s_errorOnForceLoad = on; }
bool IsErrorOnForceLoad() { return s_errorOnForceLoad; }

// ---- creation ----

// The kind flags of a handle of the database (none without database).
uint16_t COM_HANDLE::KindFlags(const DATABASE* database) {
  if (database == nullptr) return 0;
  return database->HasDynamicObjects() ? FLAG_DYNAMIC_OBJECT : FLAG_DATABANK_OBJECT;
}

COM_HANDLE::COM_HANDLE(DATABASE* database, int32_t classId, int32_t objectId)
    : m_id(classId, objectId), m_flags(KindFlags(database)), m_database(database) {}

COM_HANDLE* COM_HANDLE::Create(DATABASE* database, int32_t classId, int32_t objectId) {
  void* memory = (s_handlePool != nullptr ? s_handlePool : GetComHandlePool())->Allocate();
  if (memory == nullptr) {
    ReportFailure("COM_HANDLE::Create : no memory for the handle of %d_%d", classId, objectId);
    return nullptr;
  }
  s_handleBytes += static_cast<int32_t>(sizeof(COM_HANDLE));
  return new (memory) COM_HANDLE(database, classId, objectId);
}

void COM_HANDLE::Destroy(COM_HANDLE* handle) {
  if (handle == nullptr) return;
  // A read still queued for the object must not reach the freed record.
  KCOM::READ_COMMUNICATOR::DetachHandle(handle);
  const bool scriptWord = handle->IsScriptWord();
  handle->~COM_HANDLE();
  s_handleBytes -= static_cast<int32_t>(sizeof(COM_HANDLE));
  if (s_handlePool == nullptr) return;
  if (scriptWord && s_handlePool->Withhold(handle)) {
    Retire(handle);
    return;
  }
  s_handlePool->Free(handle);
}

bool COM_HANDLE::IsHandleAddress(const void* address) {
  // A word that falls inside the pool off a record's start (a packed id of
  // a damaged image, a script's word) is not a handle, nor is a record that
  // was freed (a stale word naming an unloaded object).
  return address != nullptr && s_handlePool != nullptr &&
         reinterpret_cast<uintptr_t>(address) % alignof(COM_HANDLE) == 0 && s_handlePool->IsHandedOut(address);
}

// A record of the handle pool that was freed (declared where it is used,
// in ComInstance.cpp).
bool IsFreedHandleRecord(const void* address) {
  // A record of a chunk the pool gave back is freed as well.
  return address != nullptr && s_handlePool != nullptr &&
         reinterpret_cast<uintptr_t>(address) % alignof(COM_HANDLE) == 0 &&
         ((s_handlePool->Contains(address) && !s_handlePool->IsHandedOut(address)) ||
          s_handlePool->WasGivenBack(address));
}

const VYN_STRING& COM_HANDLE::GetName() const { return EmptyVynString(); }

void COM_HANDLE::SetDatabase(DATABASE* database) {
  m_database = database;
  if (database != nullptr)
    m_flags = static_cast<uint16_t>((m_flags & ~(FLAG_DATABANK_OBJECT | FLAG_DYNAMIC_OBJECT)) | KindFlags(database));
}

void COM_HANDLE::SetDatabankObject(bool on) {
  SetFlag(FLAG_DATABANK_OBJECT, on);
  SetFlag(FLAG_DYNAMIC_OBJECT, !on);
}

void COM_HANDLE::SetDynamicObject(bool on) {
  SetFlag(FLAG_DYNAMIC_OBJECT, on);
  SetFlag(FLAG_DATABANK_OBJECT, !on);
}

void COM_HANDLE::MarkLoaded() {
  NoteInstanceChange();
  m_flags = static_cast<uint16_t>((m_flags | FLAG_LOADED) & ~(FLAG_READ_QUEUED | FLAG_READ_FAILED));
}

void COM_HANDLE::MarkReadFailed() {
  m_flags = static_cast<uint16_t>((m_flags | FLAG_READ_FAILED) & ~FLAG_READ_QUEUED);
}

bool COM_HANDLE::IsValid() const {
  return GetClassId() != 0 && GetObjectId() != 0 && m_database != nullptr && !(IsLoaded() && m_instance == nullptr);
}

KCOM::CLASS_DESCRIPTOR* COM_HANDLE::GetClassDescriptor() const {
  return KCOM::FindCommunicatorDescriptor(GetClassId());
}

KCOM::CLASS_DESCRIPTOR* COM_HANDLE::GetNativeDescriptor() const {
  if (m_instance != nullptr) return m_instance->GetDescriptor(true);
  KCOM::CLASS_DESCRIPTOR* descriptor = GetClassDescriptor();
  return descriptor != nullptr ? descriptor->GetNativeDescriptor() : nullptr;
}

// ---- references ----

void COM_HANDLE::ReportCountAtLimit() const {
  // The object stays pinned rather than being freed under its holders.
  ReportFailure("COM_HANDLE::AddReference : the reference count of %d_%d is at its limit", GetClassId(),
                GetObjectId());
}

bool COM_HANDLE::IsDestroying() { return s_destroying > 0; }
COM_HANDLE::DESTROYING::DESTROYING() { ++s_destroying; }
COM_HANDLE::DESTROYING::~DESTROYING() { --s_destroying; }

uint32_t COM_HANDLE::Release() {
  if (m_referenceCount == MAX_REFERENCE_COUNT) return m_referenceCount;
  if (m_referenceCount == 0) {
    // Reached again while the handle goes away (a reference cycle between
    // objects being destroyed): nothing more to do. Otherwise a release
    // without a reference.
    if (!IsUnloading() && !IsReleased())
      ReportFailure("COM_HANDLE::Release : %d_%d has no reference to release", GetClassId(), GetObjectId());
    return 0;
  }
  if (--m_referenceCount != 0) return m_referenceCount;
  if (IsUnloading() || IsReleased()) return 0;

  const DESTROYING destroying;
  SetReleased(true);
  DestroyInstance();
  // Another instance may have been made while the first was destroyed.
  if (!HasFlag(FLAG_IN_DATABANK_IMAGE)) DestroyInstance();
  // The class table forgets this very record (also for a handle that has no
  // database, which would otherwise stay in the table once freed).
  if (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(GetClassId()))
    descriptor->RemoveHandle(this);
  Destroy(this);
  return 0;
}

// ---- loading ----

KCOM::COMMUNICATOR* COM_HANDLE::CreateInstance() {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(GetClassId());
  if (descriptor == nullptr) {
    ReportFailure("COM_HANDLE::GetCommunicator : class %d has no communicator descriptor (object %d)",
                  GetClassId(), GetObjectId());
    return nullptr;
  }
  if (descriptor->IsAbstract()) {
    // A reference to an abstract class (damaged data): its construction
    // makes no object.
    LogWarning("COM_HANDLE::GetCommunicator : class %d is abstract; object %d is not made", GetClassId(),
               GetObjectId());
    return nullptr;
  }
  // The class id comes from stored data: a class that was never completed
  // in this program, or whose construction makes no object, is refused
  // (memory that nothing constructs is no object).
  if ((descriptor->GetState() & KCOM::CLASS_DESCRIPTOR::STATE_INIT_PENDING) != 0) {
    LogWarning("COM_HANDLE::GetCommunicator : class %d is not initialised; object %d is not made", GetClassId(),
               GetObjectId());
    return nullptr;
  }
  if (descriptor->GetMethodCallback(KCOM::METHOD_CONSTRUCT) == nullptr ||
      descriptor->GetInstanceSize() < static_cast<int32_t>(sizeof(KCOM::COMMUNICATOR))) {
    LogWarning("COM_HANDLE::GetCommunicator : class %d has no construction method (object %d); it is not made",
               GetClassId(), GetObjectId());
    return nullptr;
  }
  void* memory = descriptor->AllocateInstance();
  if (memory == nullptr) {
    ReportFailure("COM_HANDLE::GetCommunicator : no memory for %d_%d", GetClassId(), GetObjectId());
    return nullptr;
  }
  // Every object begins with its virtual-table word: a construction that
  // leaves it empty built nothing (a base class that only its derived
  // classes make), and the memory goes back unread.
  void* vtable = nullptr;
  std::memcpy(memory, &vtable, sizeof(vtable));
  descriptor->CallMethod(KCOM::METHOD_CONSTRUCT, memory, nullptr, this);
  std::memcpy(&vtable, memory, sizeof(vtable));
  if (vtable == nullptr) {
    LogWarning("COM_HANDLE::GetCommunicator : the construction of class %d makes no object; object %d is not made",
               GetClassId(), GetObjectId());
    descriptor->FreeInstance(memory);
    return nullptr;
  }
  auto* instance = static_cast<KCOM::COMMUNICATOR*>(memory);
  NoteInstanceChange();
  m_instance = instance;
  instance->SetHandle(this);
  return instance;
}

KCOM::COMMUNICATOR* COM_HANDLE::GetCommunicator(int32_t priority) {
  if (s_copyMode && m_instance != nullptr) {
    KCOM::COMMUNICATOR* last = m_instance;
    while (last->GetNextInstance() != nullptr) last = last->GetNextInstance();
    return last;
  }

  if (m_instance == nullptr) {
    const bool createNow = GetClassId() == KCOM::CLASS_ID_DATA_BANK || FILES_MANAGER::IsPriorityLocked() ||
                           !DATABASE_SERVICE::IsDatabankEnabled() || s_copyMode || !IsDatabankObject();
    if (!createNow) {
      // Databanks being read may bring the object with them.
      COM_SERVICE::WaitForHandle(GetClassId(), GetObjectId());
      if (m_instance != nullptr) return m_instance;
    }
    KCOM::COMMUNICATOR* instance = CreateInstance();
    if (instance == nullptr) return nullptr;
    PushReadTask(priority);
    return m_instance;
  }

  if (!IsLoaded() && priority == 0 && !IsReadFailed()) {
    KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
    if (native != nullptr && native->GetClassId() == KCOM::CLASS_ID_DATA_BANK) {
      WaitForDatabank();
    } else {
      PushReadTask(0);
    }
  }
  return m_instance;
}

void COM_HANDLE::WaitForDatabank() {
  KCOM::READ_TASK* task = GetDatabankHooks().pendingTask != nullptr
                              ? GetDatabankHooks().pendingTask(m_instance)
                              : nullptr;
  if (task == nullptr) {
    // No read of the databank is pending: nothing can load it.
    ReportFailure("COM_HANDLE::GetCommunicator : databank %d_%d has no pending read", GetClassId(), GetObjectId());
    return;
  }
  if (!FILES_MANAGER::IsCurrentTask(task)) FILES_MANAGER::CancelReadTask(task);
  KCOM::COMMUNICATOR::WaitUntilLoaded(m_instance);
}

void COM_HANDLE::WarnNoIndexRecord() {
  // Stored data that names an object its database does not hold (a
  // damaged databank or catalogue): the object is not loaded, the program
  // goes on.
  VYN_STRING typeName;
  LogWarning("COM_HANDLE::PushReadTask() : _pIdxId is NULL : %s(%d)::%s(%d) (not in %s); it is not loaded",
             TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(),
             m_database != nullptr ? m_database->GetName().GetBuffer() : "any database");
  MarkReadFailed();
}

KCORE::FILE_ABC* COM_HANDLE::GetPartFile() const {
  if (m_database == nullptr || m_pIdxId == nullptr) return nullptr;
  return m_database->GetPartFile(m_pIdxId->GetPart());
}

bool COM_HANDLE::HoldsStoredRange() {
  if (m_pIdxId == nullptr) return false;
  const int32_t part = m_pIdxId->GetPart();
  const int32_t offset = m_pIdxId->GetOffset();
  const int32_t size = m_pIdxId->GetSize();
  KCORE::FILE_ABC* file = GetPartFile();
  const int64_t fileSize = file != nullptr ? file->GetSize() : -1;
  if (file != nullptr && offset >= 0 && size >= 0 &&
      (fileSize < 0 || static_cast<int64_t>(offset) + size <= fileSize))
    return true;
  // The catalogue's fault (a damaged entry or a cut or missing part file).
  BIG_FILE* bigFile = m_database != nullptr ? m_database->GetHandler() : nullptr;
  const VYN_STRING partName = bigFile != nullptr ? bigFile->BuildPartName(part) : VYN_STRING();
  char where[512];
  if (partName.IsEmpty()) {
    std::snprintf(where, sizeof where, "part %d of %s", part,
                  m_database != nullptr ? m_database->GetName().GetBuffer() : "no database");
  } else {
    std::snprintf(where, sizeof where, "%s", partName.GetBuffer());
  }
  VYN_STRING typeName;
  if (file == nullptr) {
    LogWarning("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) lies in %s, which is not open; it is not loaded",
               TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(), where);
  } else {
    LogWarning("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) : %d bytes at %d do not lie in the %lld bytes of %s; it is "
               "not loaded",
               TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(), size, offset,
               static_cast<long long>(fileSize), where);
  }
  MarkReadFailed();
  return false;
}

void COM_HANDLE::PushReadTask(int32_t priority) {
  SetFlag(FLAG_READ_QUEUED, true);
  if (!IsDatabankObject()) return;

  VYN_STRING typeName;
  if (m_pIdxId == nullptr) {
    WarnNoIndexRecord();
    return;
  }
  // Nothing is read, and no buffer is asked for, beyond what the file holds.
  if (!HoldsStoredRange()) return;
  if (m_instance == nullptr) {
    ReportFailure("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) has no instance", TypeName(GetClassId(), typeName),
                  GetClassId(), "", GetObjectId());
    MarkReadFailed();
    return;
  }

  int32_t offset = m_pIdxId->GetOffset();
  int32_t size = m_pIdxId->GetSize();
  KCOM::CLASS_DESCRIPTOR* native = m_instance->GetDescriptor(true);
  KCOM::COMMUNICATOR_DESCRIPTOR* nativeCommunicator = KCOM::AsCommunicatorDescriptor(native);
  const bool databankRead = nativeCommunicator != nullptr && nativeCommunicator->IsDatabankRead();
  const bool partition = m_instance->GetDescriptor(false)->IsPartitionClass();

  KCOM::READ_TASK* task = nullptr;
  if (databankRead && !partition) {
    if (GetDatabankHooks().createRead != nullptr) task = GetDatabankHooks().createRead(this, priority, offset, size);
    if (task == nullptr) {
      ReportFailure("COM_HANDLE::PushReadTask() : no databank read for %s(%d)::%s(%d)",
                    TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId());
      MarkReadFailed();
      return;
    }
  } else {
    if (partition) {
      // The first chunk of a partition class holds the partition data, which
      // is loaded separately: the object read starts after it.
      KCORE::FILE_ABC* file = GetPartFile();
      uint8_t header[PARTITION_HEADER_SIZE];
      int32_t firstSize = -1;
      if (file != nullptr && size >= PARTITION_HEADER_SIZE) {
        uint32_t alignedOffset = 0;
        uint32_t alignedSize = 0;
        file->AlignRange(static_cast<uint32_t>(offset), PARTITION_HEADER_SIZE, alignedOffset, alignedSize);
        // No byte past the end of the file can be read: the last sector is
        // read only as far as the file goes.
        const int64_t headerEnd = static_cast<int64_t>(offset) + PARTITION_HEADER_SIZE;
        if (file->GetSize() >= 0 && static_cast<int64_t>(alignedOffset) + alignedSize > file->GetSize())
          alignedSize = static_cast<uint32_t>(std::max<int64_t>(file->GetSize(), headerEnd) - alignedOffset);
        std::vector<uint8_t> sectors(alignedSize);
        if (file->Read(sectors.data(), static_cast<int32_t>(alignedOffset), static_cast<int32_t>(alignedSize),
                       KCORE::FILE_WAIT) &&
            file->GetError() == KCORE::FILE_OK) {
          const uint8_t* at = sectors.data() + (static_cast<uint32_t>(offset) - alignedOffset);
          for (int32_t i = 0; i < PARTITION_HEADER_SIZE; ++i) header[i] = at[i];
          firstSize = static_cast<int32_t>(static_cast<uint32_t>(header[12]) | static_cast<uint32_t>(header[13]) << 8 |
                                           static_cast<uint32_t>(header[14]) << 16 |
                                           static_cast<uint32_t>(header[15]) << 24);
        }
      }
      if (firstSize < 0 || firstSize > size - PARTITION_HEADER_SIZE) {
        // The data's fault (a damaged or cut part file): the object does not
        // load, and the program goes on.
        LogWarning("COM_HANDLE::PushReadTask() : bad partition header of %s(%d)::%s(%d); it is not loaded",
                   TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId());
        MarkReadFailed();
        return;
      }
      offset += PARTITION_HEADER_SIZE + firstSize;
      size -= PARTITION_HEADER_SIZE + firstSize;
    }
    KCOM::READ_COMMUNICATOR* read = KCOM::READ_COMMUNICATOR::New();
    read->Init(offset, size, 0, 0, 0, false);
    read->SetHandle(this);
    task = read;
  }

  FILES_MANAGER::AddReadTask(priority, task, false);
  if (priority == 0 && m_instance != nullptr) KCOM::COMMUNICATOR::WaitUntilLoaded(m_instance);
}

void COM_HANDLE::AppendReadTask(KCOM::READ_TASK* parent) {
  if (m_instance != nullptr || parent == nullptr) return;
  if (CreateInstance() == nullptr) return;
  // Objects without stored data (dynamic objects) are complete once made.
  if (!IsDatabankObject()) return;
  if (m_pIdxId == nullptr) {
    WarnNoIndexRecord();
    return;
  }
  if (!HoldsStoredRange()) return;
  KCOM::READ_COMMUNICATOR* read = KCOM::READ_COMMUNICATOR::New();
  read->Init(m_pIdxId->GetOffset(), m_pIdxId->GetSize(), 0, parent->GetModeByte(), 0, false);
  read->SetHandle(this);
  parent->Append(read);
}

void COM_HANDLE::Reload() {
  DestroyInstance();
  SetFlag(FLAG_READ_FAILED, false);
  GetCommunicator(0);
}

bool COM_HANDLE::LoadPartitionIfStreamed(int32_t argument) {
  if (m_instance == nullptr) return false;
  KCOM::COMMUNICATOR_DESCRIPTOR* native = KCOM::AsCommunicatorDescriptor(m_instance->GetDescriptor(true));
  if (native == nullptr || !native->IsDatabankRead()) return false;
  if (GetDatabankHooks().processStep == nullptr) return false;
  return GetDatabankHooks().processStep(m_instance, argument);
}

bool COM_HANDLE::IsContainerClass() const {
  return m_instance != nullptr && m_instance->GetDescriptor(false)->IsContainerClass();
}

bool COM_HANDLE::IsPartitionClass() const {
  return m_instance != nullptr && m_instance->GetDescriptor(false)->IsPartitionClass();
}

void COM_HANDLE::QueueChildrenReadTasks(KCOM::READ_TASK* parent) {
  if (!IsContainerClass()) return;
  static_cast<KCOM::COMMUNICATOR_CONTAINER*>(m_instance)->QueueChildrenReadTasks(parent);
}

void COM_HANDLE::LoadAndQueueChildren(KCOM::READ_TASK* parent) {
  GetCommunicator(0);
  QueueChildrenReadTasks(parent);
}

void COM_HANDLE::NotifyContainerLoaded() {
  if (!IsContainerClass()) return;
  static_cast<KCOM::COMMUNICATOR_CONTAINER*>(m_instance)->OnContainerLoaded();
}

// ---- unloading ----

void COM_HANDLE::Unload() {
  SetUnloading(true);
  if (!IsDatabankObject()) {
    VYN_STRING typeName;
    ReportFailure("COM_HANDLE::Unload : %s(%d) is not a databank object", TypeName(GetClassId(), typeName),
                  GetClassId());
  }
  if (IsLoaded() && m_instance != nullptr && !HasFlag(FLAG_IN_DATABANK_IMAGE)) m_instance->PrepareUnload();
  DestroyInstance();
  SetUnloading(false);
  if (!HasFlag(FLAG_IN_DATABANK_IMAGE)) {
    DestroyInstance();
    SetUnloading(false);
  }
}

void COM_HANDLE::DestroyInstance() {
  if (m_instance == nullptr) return;
  if (IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::UNLOADING, &m_id);

  if (HasFlag(FLAG_IN_DATABANK_IMAGE)) {
    // The databank owns the images: only the chain is undone.
    NoteInstanceChange();
    for (KCOM::COMMUNICATOR* c = m_instance; c != nullptr;) {
      KCOM::COMMUNICATOR* next = c->GetNextInstance();
      c->SetNextInstance(nullptr);
      c = next;
    }
    return;
  }

  SetFlag(FLAG_LOADED, false);
  SetFlag(FLAG_READ_FAILED, false);
  KCOM::COMMUNICATOR* instance = m_instance;
  // Cleared first: code that runs inside the destructor sees no half-destroyed
  // instance through the handle.
  NoteInstanceChange();
  m_instance = nullptr;
  KCOM::CLASS_DESCRIPTOR* descriptor = instance->GetDescriptor(false);
  const DESTROYING destroying;
  descriptor->CallMethod(KCOM::METHOD_DESTRUCT, instance, nullptr, nullptr);
  descriptor->FreeInstance(instance);
}

// ---- instance chain ----

KCOM::COMMUNICATOR* COM_HANDLE::GetFirstCopy() const {
  return m_instance != nullptr ? m_instance->GetNextInstance() : nullptr;
}

int32_t COM_HANDLE::GetCopyCount() const {
  int32_t count = 0;
  for (KCOM::COMMUNICATOR* c = GetFirstCopy(); c != nullptr; c = c->GetNextInstance()) ++count;
  return count;
}

bool COM_HANDLE::IsInChain(const KCOM::COMMUNICATOR* communicator) const {
  for (KCOM::COMMUNICATOR* c = m_instance; c != nullptr; c = c->GetNextInstance())
    if (c == communicator) return true;
  return false;
}

void COM_HANDLE::AppendCopy(KCOM::COMMUNICATOR* communicator) {
  if (communicator == nullptr) return;
  if (m_instance == nullptr) {
    ReportFailure("COM_HANDLE::AppendCopy : %d_%d has no instance to append to", GetClassId(), GetObjectId());
    return;
  }
  if (IsInChain(communicator)) return;
  NoteInstanceChange();
  KCOM::COMMUNICATOR* last = m_instance;
  while (last->GetNextInstance() != nullptr) last = last->GetNextInstance();
  last->SetNextInstance(communicator);
  communicator->SetNextInstance(nullptr);
}

void COM_HANDLE::RemoveCopy(KCOM::COMMUNICATOR* communicator) {
  if (communicator == nullptr || m_instance == nullptr) return;
  NoteInstanceChange();
  if (communicator == m_instance) {
    if (m_instance->GetNextInstance() == nullptr) {
      m_instance = nullptr;
      SetFlag(FLAG_LOADED, false);
    } else {
      m_instance = m_instance->GetNextInstance();
    }
    communicator->SetNextInstance(nullptr);
    return;
  }
  for (KCOM::COMMUNICATOR* c = m_instance; c->GetNextInstance() != nullptr; c = c->GetNextInstance()) {
    if (c->GetNextInstance() == communicator) {
      c->SetNextInstance(communicator->GetNextInstance());
      communicator->SetNextInstance(nullptr);
      return;
    }
  }
}

}  // namespace VYN

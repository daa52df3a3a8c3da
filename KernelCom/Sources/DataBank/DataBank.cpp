#include "KernelCom/Sources/DataBank/DataBank.h"

#include <algorithm>
#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/ComBasis/StoredObjectSource.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/DataBank/DataBankRead.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN::KCOM {

using namespace DATA_BANK_IMAGE;

namespace {

constexpr uint32_t NO_PLACE = 0xFFFFFFFFu;
constexpr uint32_t PLACE_ALIGNMENT = 16;
constexpr int64_t RELOCATION_PREFETCH = 1024;
constexpr int32_t PERSISTENT_BIT = 0x1;

void InitDataBankClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_DESCRIPTOR s_dataBankDescriptor(VYN_STRING(""), CLASS_ID_DATA_BANK, nullptr,
                                             static_cast<int32_t>(sizeof(DATA_BANK)), InitDataBankClass,
                                             VYN_STRING(""));

// One record of the loaded-databank list.
struct LOADED_RECORD {
  COM_INSTANCE handle;
  int32_t size = 0;
  uint8_t* allocation = nullptr;
  int32_t flags = 0;
};

// Process-wide state. The lists are never destroyed: their references must
// not be released after the handle pool is gone at exit.
std::vector<LOADED_RECORD>& LoadedList() {
  static auto* list = new std::vector<LOADED_RECORD>();
  return *list;
}
std::vector<std::pair<const CLASS_DESCRIPTOR*, uint8_t>>& ReleaseOrders() {
  static auto* orders = new std::vector<std::pair<const CLASS_DESCRIPTOR*, uint8_t>>();
  return *orders;
}
int32_t s_loadedCount = 0;
int32_t s_loadedSize = 0;
DATA_BANK* s_current = nullptr;
int32_t s_currentMode = 0;
// The object id of the databank binding its objects; 0 outside a binding,
// which s_binding tells from a databank of id 0.
int32_t s_bindingId = 0;
bool s_binding = false;
// The bands of run-time ids (ClassDescriptor.h) that the stored objects of
// the databanks bound in the run hold: their own, and those of stored ids
// beyond a band's 1,000,000. Kept for the run: a databank bound again binds
// the same ids. Static storage rather than a table made on first use: the
// run-time id counter asks about each band it enters, and the object whose
// id enters one takes no memory that stays.
std::bitset<2148> s_boundBands;
std::bitset<2148>& BoundBands() { return s_boundBands; }
static_assert(DYNAMIC_ID_STRIDE == DYNAMIC_ID_BAND_SIZE, "a databank's run-time objects fill one band");

float Now() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetTime() : 0.0f;
}

uint32_t AlignPlace(uint32_t size) { return (size + PLACE_ALIGNMENT - 1) / PLACE_ALIGNMENT * PLACE_ALIGNMENT; }

// The reference kept in the first word of an entry.
COM_INSTANCE* EntryReference(uint8_t* entry) { return reinterpret_cast<COM_INSTANCE*>(entry); }

// Stores a counted reference in the first word of an entry (which holds a
// class id until then).
void BindEntryReference(uint8_t* entry, COM_HANDLE* handle) {
  WriteUint32(entry, 0);
  new (entry) COM_INSTANCE(handle);
}

// Releases the reference of an entry's first word, as a reference going away
// does, and clears the word.
void ReleaseEntryReference(uint8_t* entry) {
  EntryReference(entry)->~COM_INSTANCE();
  WriteUint32(entry, 0);
}

const KCORE::IMAGE_LAYOUT* FindLayout(int32_t classId) {
  return KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
}

// The live object of a word holding its 32-bit address.
COMMUNICATOR* ObjectOfWord(uint32_t word) {
  return reinterpret_cast<COMMUNICATOR*>(static_cast<uintptr_t>(word));
}

// ---- hooks of the object handles ----

READ_TASK* CreateRead(COM_HANDLE* handle, int32_t priority, int32_t offset, int32_t size) {
  DATA_BANK* databank = handle != nullptr ? DATA_BANK::From(handle->GetInstance()) : nullptr;
  if (databank == nullptr || databank->GetReadTask() != nullptr) return nullptr;
  // The size comes from the catalogue: COM_HANDLE::PushReadTask, the only
  // caller, has checked that the part file holds it.
  void* buffer = databank->AllocateLoadBuffer(size);
  if (buffer == nullptr) return nullptr;
  auto* task = new READ_DATA_BANK(handle, priority);
  task->Init(offset, size, true);
  task->SetBuffer(buffer);
  task->SetAllocation(databank->GetBufferAllocation());
  task->SetMayJump(true);
  task->SetHandle(handle);
  databank->SetReadTask(task);
  return task;
}

READ_TASK* PendingTask(COMMUNICATOR* communicator) {
  DATA_BANK* databank = DATA_BANK::From(communicator);
  return databank != nullptr ? databank->GetReadTask() : nullptr;
}

bool ProcessStep(COMMUNICATOR* communicator, int32_t priority) {
  DATA_BANK* databank = DATA_BANK::From(communicator);
  return databank != nullptr && databank->ProcessReadStep(priority);
}

bool ToLocalDynamicId(int32_t classId, int32_t& objectId) {
  const int32_t stored = objectId;
  if (!DATA_BANK::ToGlobalDynamicId(objectId)) {
    LogWarning("DATA_BANK : run-time object %d_%d of databank %d has no id in the run (past the smallest int, or a "
               "databank id below 1): its reference stays empty",
               classId, stored, s_bindingId);
    return false;
  }
  if (objectId == stored) return true;
  const COM_HANDLE* handle = COM_SERVICE::FindHandle(classId, objectId);
  if (handle != nullptr && DATA_BANK::IsMadeAtRunTime(*handle)) {
    LogWarning("DATA_BANK : run-time object %d_%d of databank %d takes the id %d an object made in the run holds: "
               "its reference stays empty",
               classId, stored, s_bindingId, objectId);
    return false;
  }
  return true;
}

bool DynamicIdBandTaken(int32_t band) {
  if (band > 0 && static_cast<size_t>(band) < BoundBands().size() && BoundBands().test(static_cast<size_t>(band)))
    return true;
  // A databank that exists, or that a catalogue lists, may be bound later.
  if (s_dataBankDescriptor.FindHandle(band) != nullptr) return true;
  OBJECT_LOCATION location;
  return COM_SERVICE::LocateObject(CLASS_ID_DATA_BANK, band, location);
}

int32_t LiveReadCount() { return READ_DATA_BANK::GetLiveCount(); }

// ---- class methods ----

int32_t ConstructDataBank(void* self, void*, void* arguments) {
  new (self) DATA_BANK(&s_dataBankDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructDataBank(void* self, void*, void*) {
  static_cast<DATA_BANK*>(static_cast<COMMUNICATOR*>(self))->~DATA_BANK();
  return 0;
}

int32_t UnloadDatabanksMethod(void*, void*, void*) {
  DATA_BANK::UnloadDatabanks();
  return 0;
}

int32_t RestoreAllRawDependenciesMethod(void*, void*, void*) {
  DATA_BANK::RestoreAllRawDependencies();
  return 0;
}

// Self is a reference to the databank; the argument a bool byte. The
// databank is not loaded for this. A script may ask it of a databank not
// yet loaded or unloaded already: warned, nothing changes.
int32_t SetPersistantMethod(void* self, void*, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  uint8_t on = 0;
  if (arguments != nullptr) on = *static_cast<const uint8_t*>(arguments);
  COM_HANDLE* handle = reference != nullptr ? reference->GetHandle() : nullptr;
  DATA_BANK* databank = handle != nullptr ? DATA_BANK::From(handle->GetInstance()) : nullptr;
  if (databank == nullptr) {
    LogWarning("%s : DATA_BANK::SetDatabankPersistant : the databank %d isn't loaded; nothing is changed",
               SCRIPT_WORDS::DescribeCall().GetBuffer(), handle != nullptr ? handle->GetObjectId() : 0);
    return 0;
  }
  databank->SetDatabankPersistant(on != 0);
  return 0;
}

// The stored chunk of the class carries nothing.
void ReadNothing(KCORE::IO_STREAM*, void*) {}

void InitDataBankClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDataBank, &DestructDataBank);
  static_cast<COMMUNICATOR_DESCRIPTOR*>(descriptor)->SetDatabankRead(true);
  descriptor->AddChunkReader("DATABANK", 1, &ReadNothing);
  descriptor->AddMethod(DATA_BANK::METHOD_UNLOAD_DATABANKS, new METHOD_DESCRIPTOR(), &UnloadDatabanksMethod);
  descriptor->AddMethod(DATA_BANK::METHOD_RESTORE_ALL_RAW_DEPENDENCIES, new METHOD_DESCRIPTOR(),
                        &RestoreAllRawDependenciesMethod);
  descriptor->AddMethod(DATA_BANK::METHOD_SET_PERSISTANT, new METHOD_DESCRIPTOR(), &SetPersistantMethod);

  DATABANK_HOOKS hooks;
  hooks.createRead = &CreateRead;
  hooks.pendingTask = &PendingTask;
  hooks.processStep = &ProcessStep;
  hooks.toLocalDynamicId = &ToLocalDynamicId;
  hooks.dynamicIdBandTaken = &DynamicIdBandTaken;
  hooks.liveReadCount = &LiveReadCount;
  SetDatabankHooks(hooks);
}

// Holds the binding state of one ProcessRead: the databank's id for its
// dynamic ids and the copy mode, both given back as they were, so that a
// databank bound from inside another's step leaves the outer one intact.
class BINDING_SCOPE {
 public:
  explicit BINDING_SCOPE(bool& processing)
      : m_processing(processing), m_previousId(s_bindingId), m_previousBinding(s_binding) {
    m_processing = true;
  }
  ~BINDING_SCOPE() {
    if (m_copyMode) {
      if (m_previousCopyMode) {
        BeginCopyMode(COM_ID());
      } else {
        EndCopyMode();
      }
    }
    s_bindingId = m_previousId;
    s_binding = m_previousBinding;
    m_processing = false;
  }
  BINDING_SCOPE(const BINDING_SCOPE&) = delete;
  BINDING_SCOPE& operator=(const BINDING_SCOPE&) = delete;

  void BeginCopy(const COM_ID& id) {
    if (m_copyMode) return;
    m_previousCopyMode = IsCopyMode();
    m_copyMode = true;
    BeginCopyMode(id);
  }

 private:
  bool& m_processing;
  int32_t m_previousId;
  bool m_previousBinding;
  bool m_copyMode = false;
  bool m_previousCopyMode = false;
};

}  // namespace

// ---- the decoder of a databank's images ----

// Turns the relocated and patched slots of an image into live pointers: a
// slot that points at the start of an object's image gives that object's
// live counterpart, any other place in the buffer stays that place (data
// the databank keeps); a raw-data slot must point into the payload of one of
// the databank's dependencies. Anything else gives null, reported.
//
// The decoder of one object's image is also what the warnings raised while
// the object is built name (the thread's log source, Log.h): its class and
// id, its databank and the file.
class DATA_BANK_DECODER final : public KCORE::IMAGE_DECODE_CONTEXT, public LOG_SOURCE {
 public:
  explicit DATA_BANK_DECODER(DATA_BANK& databank) : m_databank(databank) {}
  // The decoder of one object's image, which its warnings name.
  DATA_BANK_DECODER(DATA_BANK& databank, int32_t classId, int32_t objectId)
      : m_databank(databank), m_classId(classId), m_objectId(objectId) {}

  void DescribeLogSource(char* out, size_t size) const override {
    DescribeStoredObject(out, size, "image", m_classId, m_objectId, Id(), m_databank.GetSourceName());
  }

  void WarnObjectField(const char* text) override {
    if (GetLogSource() == this) {
      LogWarning("%s", text);
      return;
    }
    char source[256];
    DescribeLogSource(source, sizeof(source));
    LogWarning("%s, %s", text, source);
  }

  void* ResolvePointer(uint32_t stored) override {
    if (stored == 0) return nullptr;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(stored));
    const uint8_t* buffer = m_databank.m_pBuffer;
    if (buffer == nullptr || at < buffer || at > buffer + m_databank.m_nSize) {
      m_databank.ReportObject("DATA_BANK : a pointer of databank %d (0x%08X) lies outside its data", Id(), stored);
      return nullptr;
    }
    const auto offset = static_cast<int32_t>(at - buffer);
    if (offset >= m_databank.m_nImagesStart) {
      // The first entry whose image starts there, if any.
      const int32_t low = FirstImageAtOrAfter(offset);
      bool starts = false;
      for (int32_t i = low; i < m_databank.m_nObjectCount && ImageOffset(i) == offset; ++i) {
        starts = true;
        const uint32_t place = m_databank.m_liveOffsets[static_cast<size_t>(i)];
        if (place != NO_PLACE) return m_databank.m_pObjects + place;
      }
      // An object that cannot be built has no live counterpart.
      if (starts) return nullptr;
    }
    return const_cast<uint8_t*>(at);
  }

  // The first entry whose image starts at or after the offset (the count
  // when none). Images lie in entry order and pointers mostly lead near the
  // object being built: the search gallops out from it, then halves.
  int32_t FirstImageAtOrAfter(int32_t offset) const {
    const int32_t count = m_databank.m_nObjectCount;
    int32_t hint = m_databank.m_nNextObject;
    if (hint < 0) hint = 0;
    if (hint > count) hint = count;
    int32_t low = 0;
    int32_t high = count;
    if (hint < count && ImageOffset(hint) < offset) {
      low = hint + 1;
      high = low;
      for (int32_t step = 1; high < count && ImageOffset(high) < offset; step *= 2) {
        low = high + 1;
        high = high + step;
      }
      if (high > count) high = count;
    } else {
      high = hint;
      int32_t below = high - 1;
      for (int32_t step = 1; below >= 0 && ImageOffset(below) >= offset; step *= 2) {
        high = below;
        below -= step;
      }
      low = below < 0 ? 0 : below + 1;
    }
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      if (ImageOffset(middle) < offset) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(m_databank.m_pBuffer);
    const uintptr_t low = buffer + static_cast<uintptr_t>(m_databank.m_nImagesStart);
    const uintptr_t high = buffer + static_cast<uintptr_t>(m_databank.m_nReadEnd);
    // Blocks lie in the images that have been read.
    if (buffer != 0 && stored >= low && stored <= high && size <= high - stored)
      return m_databank.m_pBuffer + (stored - buffer);
    m_databank.ReportObject("DATA_BANK : a block of %u bytes of databank %d (0x%08X) lies outside its images", size,
                            Id(), stored);
    return nullptr;
  }

  const char* ResolveText(uint32_t stored, uint32_t& length) override {
    length = 0;
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(m_databank.m_pBuffer);
    const uintptr_t low = buffer + static_cast<uintptr_t>(m_databank.m_nImagesStart);
    const uintptr_t high = buffer + static_cast<uintptr_t>(m_databank.m_nReadEnd);
    // A text and its zero lie in the images that have been read.
    if (buffer != 0 && stored >= low && stored < high) {
      const uint8_t* at = m_databank.m_pBuffer + (stored - buffer);
      const void* zero = std::memchr(at, 0, high - stored);
      if (zero != nullptr) {
        length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - at);
        return reinterpret_cast<const char*>(at);
      }
    }
    m_databank.ReportObject("DATA_BANK : a text of databank %d (0x%08X) does not end inside its images", Id(),
                            stored);
    return nullptr;
  }

  void* ResolveRawPatch(uint32_t stored) override {
    if (stored == 0) return nullptr;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(stored));
    for (int32_t i = 0; i < m_databank.GetDependencyCount(); ++i) {
      if (i >= static_cast<int32_t>(m_databank.m_heldDependencies.size()) ||
          m_databank.m_heldDependencies[static_cast<size_t>(i)] == 0)
        continue;
      COM_HANDLE* handle = m_databank.GetDependencyHandle(i);
      DATA_BANK_RAW* raw = handle != nullptr ? DATA_BANK_RAW::From(handle->GetInstance()) : nullptr;
      if (raw != nullptr && raw->IsInPayload(at)) return const_cast<uint8_t*>(at);
    }
    m_databank.ReportObject("DATA_BANK : a raw-data pointer of databank %d (0x%08X) lies in no dependency", Id(),
                            stored);
    return nullptr;
  }

 private:
  int32_t ImageOffset(int32_t i) const {
    return ReadInt32(m_databank.Entry(i) + ENTRY_IMAGE_OFFSET * 4);
  }
  int32_t Id() const {
    COM_HANDLE* handle = m_databank.GetHandle();
    return handle != nullptr ? handle->GetObjectId() : 0;
  }

  DATA_BANK& m_databank;
  int32_t m_classId = 0;
  int32_t m_objectId = 0;
};

// ---- construction ----

COMMUNICATOR_DESCRIPTOR* DATA_BANK::GetClassDescriptor() { return &s_dataBankDescriptor; }

DATA_BANK* DATA_BANK::From(COMMUNICATOR* communicator) {
  if (communicator == nullptr || communicator->GetDescriptor(true) != &s_dataBankDescriptor) return nullptr;
  return static_cast<DATA_BANK*>(communicator);
}

DATA_BANK::DATA_BANK(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

DATA_BANK::~DATA_BANK() {
  ReleaseReferences();
  UnloadRawDependencies();
  for (int32_t i = 0; i < m_nBoundDependencies; ++i) ReleaseEntryReference(DependencyEntry(i));
  m_nBoundDependencies = 0;
  if (s_current == this) s_current = nullptr;
  if (m_pReadTask != nullptr) {
    // The transfer may still be writing into the buffer: the cancelled read
    // frees it when it is deleted.
    m_pReadTask->SetCancelled(true);
    m_pReadTask->TakeAllocation();
    m_pReadTask->SetHandle(nullptr);
    m_pReadTask = nullptr;
  } else {
    EngineHeapFree(m_pBufferAlloc);
  }
  m_pBufferAlloc = nullptr;
  m_pBuffer = nullptr;
  EngineHeapFree(m_pObjects);
  m_pObjects = nullptr;
}

void* DATA_BANK::AllocateLoadBuffer(int32_t size) {
  COM_HANDLE* handle = GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  // The size is the catalogue's: one no buffer is made for is warned.
  if (m_pBufferAlloc != nullptr || size < 0 || size > std::numeric_limits<int32_t>::max() - 128) {
    LogWarning("DATA_BANK::AllocateLoadBuffer : no buffer of %d bytes for databank %d", size, id);
    return nullptr;
  }
  // The read fills the buffer: no fill of fresh memory first. A size the
  // heap refuses is warned here, not reported by the heap.
  const ENGINE_HEAP_REFUSALS_WARNED refusalsWarned;
  auto* allocation = static_cast<uint8_t*>(EngineHeapAllocFor(static_cast<size_t>(size) + 64, HEAP_ALLOC_NO_FILL, 32));
  if (allocation == nullptr || !P32<uint8_t>::Fits(allocation + size + 64)) {
    LogWarning("DATA_BANK::AllocateLoadBuffer : no memory for the %d bytes of databank %d", size, id);
    EngineHeapFree(allocation);
    return nullptr;
  }
  m_pBufferAlloc = allocation;
  // The first multiple of 64 strictly above the allocation.
  const auto start = reinterpret_cast<uintptr_t>(allocation);
  m_pBuffer = allocation + ((start / 64 + 1) * 64 - start);
  m_nSize = size;
  if (handle != nullptr && handle->IsDatabankObject()) {
    s_loadedSize += size;
    ++s_loadedCount;
    LOADED_RECORD record;
    record.handle.SetHandle(handle);
    record.size = size + 64;
    record.allocation = allocation;
    LoadedList().push_back(std::move(record));
    m_bListed = true;
  }
  return m_pBuffer;
}

// ---- failure ----

void DATA_BANK::Fail(const char* format, ...) {
  if (m_bFailed) return;
  m_bFailed = true;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // Damaged data never ends the game: the databank is refused and its
  // waiters return.
  if (GetLogSource() != nullptr) {
    LogWarning("%s", text);
  } else {
    LogWarning("%s (from %s)", text, GetSourceName());
  }
}

const char* DATA_BANK::GetSourceName() const {
  const COM_HANDLE* handle = GetHandle();
  const DATABASE* database = handle != nullptr ? handle->GetDatabase() : nullptr;
  return database != nullptr ? database->GetName().GetBuffer() : "no database";
}

void DATA_BANK::ReportObject(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // Every damaged object of a databank is a warning, the first one included:
  // the others still bind. While an object is built, the warning names it
  // and the file already.
  if (GetLogSource() != nullptr) {
    LogWarning("%s", text);
  } else {
    LogWarning("%s (from %s)", text, GetSourceName());
  }
}

void DATA_BANK::AbandonRead() {
  COM_HANDLE* handle = GetHandle();
  Fail("DATA_BANK : the data of databank %d could not be read", handle != nullptr ? handle->GetObjectId() : 0);
  if (s_current == this) ClearCurrent();
  UnloadRawDependencies();
}

// ---- the tables ----

uint8_t* DATA_BANK::Entry(int32_t i) const { return m_pBuffer + HEADER_SIZE + i * ENTRY_SIZE; }

uint8_t* DATA_BANK::DependencyEntry(int32_t i) const {
  return m_pBuffer + HEADER_SIZE + (m_nObjectCount + i) * ENTRY_SIZE;
}

int32_t DATA_BANK::ImageEnd(int32_t i) const {
  return i + 1 < m_nObjectCount ? ReadInt32(Entry(i + 1) + ENTRY_IMAGE_OFFSET * 4) : m_nSize;
}

bool DATA_BANK::IsBuilt(int32_t i) const {
  if (m_nNextEntryOffset == 0 || i < 0 || i >= m_nObjectCount) return false;
  if (i > m_nNextObject || (i == m_nNextObject && !m_bObjectPending)) return false;
  return ReadUint32(Entry(i) + ENTRY_OBJECT_ID * 4) != 0;
}

COM_HANDLE* DATA_BANK::GetObjectEntry(int32_t i) const {
  return IsBuilt(i) ? EntryReference(Entry(i))->GetHandle() : nullptr;
}

COMMUNICATOR* DATA_BANK::GetObjectEntryInstance(int32_t i) const {
  return IsBuilt(i) ? ObjectOfWord(ReadUint32(Entry(i) + ENTRY_OBJECT_ID * 4)) : nullptr;
}

COM_HANDLE* DATA_BANK::GetDependencyHandle(int32_t i) const {
  if (i < 0 || i >= m_nBoundDependencies) return nullptr;
  return EntryReference(DependencyEntry(i))->GetHandle();
}

int32_t DATA_BANK::ReadEndOffset() const {
  if (m_pReadTask != nullptr && !m_pReadTask->IsTransferComplete()) {
    // While the transfer runs: as far as the file has delivered.
    KCORE::FILE_ABC* file = m_pReadTask->GetFile();
    if (file == nullptr) return 0;
    const int64_t read = static_cast<int64_t>(file->GetTransferred()) - m_pReadTask->GetStartPosition();
    return read >= 0 && read <= m_nSize ? static_cast<int32_t>(read) : 0;
  }
  return m_nSize;
}

bool DATA_BANK::ParseHeader() {
  COM_HANDLE* handle = GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  const int32_t objects = ReadInt16(m_pBuffer + OBJECT_COUNT_OFFSET);
  const int32_t dependencies = ReadInt16(m_pBuffer + DEPENDENCY_COUNT_OFFSET);
  const int32_t mode = ReadInt32(m_pBuffer + MODE_OFFSET);
  int32_t firstRelocation = ReadInt32(m_pBuffer + FIRST_RELOCATION_OFFSET);
  const int32_t version = ReadInt32(m_pBuffer + VERSION_OFFSET);
  s_currentMode = mode;

  if (version != VERSION) {
    Fail("DATA_BANK : databank %d has format version %d, not %d", id, version, VERSION);
    return false;
  }
  if (objects < 0 || dependencies < 0) {
    Fail("DATA_BANK : databank %d counts %d objects and %d dependencies", id, objects, dependencies);
    return false;
  }
  const int32_t tablesEnd = HEADER_SIZE + (objects + dependencies) * ENTRY_SIZE;
  if (tablesEnd > m_nSize) {
    Fail("DATA_BANK : the tables of databank %d (%d bytes) pass the end of its %d bytes", id, tablesEnd, m_nSize);
    return false;
  }
  // The tables are parsed once they have arrived.
  if (m_nReadEnd < tablesEnd) return false;

  // Images lie after the tables, in entry order, inside the data.
  int32_t previous = tablesEnd;
  for (int32_t i = 0; i < objects; ++i) {
    const int32_t offset = ReadInt32(m_pBuffer + HEADER_SIZE + i * ENTRY_SIZE + ENTRY_IMAGE_OFFSET * 4);
    if (offset < previous || offset > m_nSize) {
      Fail("DATA_BANK : the image of object %d of databank %d lies at %d, outside [%d, %d]", i, id, offset, previous,
           m_nSize);
      return false;
    }
    previous = offset;
  }

  m_nObjectCount = objects;
  m_nDependencyCount = dependencies;
  m_nTablesEnd = tablesEnd;
  m_nImagesStart = objects > 0 ? ReadInt32(Entry(0) + ENTRY_IMAGE_OFFSET * 4) : m_nSize;
  m_pLongRelocations = m_pBuffer + tablesEnd;
  s_bindingId = id;
  s_binding = handle != nullptr;
  TakeDynamicIdBands();
  // The word at FIRST_IMAGE_OFFSET_WORD is the first entry's image offset,
  // checked above; with no objects it is no offset at all (it belongs to the
  // dependency table, or lies past the data), and the images start at the
  // end. Compared in 64 bits: the lowest words would overflow.
  if (static_cast<int64_t>(firstRelocation) == static_cast<int64_t>(m_nImagesStart) - RELOCATION_BASE)
    firstRelocation = 0;
  m_nNextRelocation = firstRelocation;

  // The place of every object that can be built: what decides it is the
  // class's, worked out once per class.
  ResolveEntryClasses();
  struct CLASS_PLACE {
    bool buildable;
    uint32_t imageSize;
    uint32_t placeSize;
    int32_t count;
  };
  std::vector<CLASS_PLACE> places(m_classes.size());
  for (size_t c = 0; c < m_classes.size(); ++c) {
    COMMUNICATOR_DESCRIPTOR* descriptor = m_classes[c].descriptor;
    const KCORE::IMAGE_LAYOUT* layout = m_classes[c].layout;
    CLASS_PLACE& place = places[c];
    place.buildable = descriptor != nullptr && layout != nullptr &&
                      descriptor->GetMethodCallback(METHOD_CONSTRUCT) != nullptr &&
                      descriptor->GetInstanceSize() >= static_cast<int32_t>(sizeof(COMMUNICATOR));
    place.imageSize = place.buildable ? layout->GetImageSize() : 0;
    place.placeSize = place.buildable ? AlignPlace(static_cast<uint32_t>(descriptor->GetInstanceSize())) : 0;
    place.count = 0;
  }
  // Every entry's place is written below: no fill first.
  m_liveOffsets.reset(new uint32_t[static_cast<size_t>(objects > 0 ? objects : 1)]);
  uint64_t total = 0;
  for (int32_t i = 0; i < objects; ++i) {
    CLASS_PLACE& place = places[m_entryClassIndex[static_cast<size_t>(i)]];
    const int32_t imageSize = ImageEnd(i) - ReadInt32(Entry(i) + ENTRY_IMAGE_OFFSET * 4);
    if (!place.buildable || static_cast<uint32_t>(imageSize) < place.imageSize) {
      m_liveOffsets[static_cast<size_t>(i)] = NO_PLACE;
      continue;
    }
    m_liveOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(total);
    total += place.placeSize;
    ++place.count;
  }
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    Fail("DATA_BANK : the objects of databank %d need %llu bytes", id, static_cast<unsigned long long>(total));
    return false;
  }
  if (total > 0) {
    // Every object is built in its place: no fill of fresh memory first.
    m_pObjects = static_cast<uint8_t*>(EngineHeapAllocFor(static_cast<size_t>(total), HEAP_ALLOC_NO_FILL, 32));
    if (m_pObjects == nullptr || !P32<uint8_t>::Fits(m_pObjects + total)) {
      Fail("DATA_BANK : no memory for the %llu bytes of the objects of databank %d",
           static_cast<unsigned long long>(total), id);
      return false;
    }
  }
  // Each class's handle index takes the handles of its objects without
  // growing step by step on the way.
  for (size_t c = 0; c < m_classes.size(); ++c)
    if (places[c].count > 0) m_classes[c].descriptor->ReserveHandles(places[c].count);
  m_nNextEntryOffset = HEADER_SIZE;
  m_nNextObject = 0;

  // Every dependency is a raw databank known to a database.
  m_heldDependencies.assign(static_cast<size_t>(dependencies), 0);
  for (int32_t i = 0; i < dependencies; ++i) {
    uint8_t* entry = DependencyEntry(i);
    const int32_t classId = ReadInt32(entry + ENTRY_CLASS_ID * 4);
    const int32_t objectId = ReadInt32(entry + ENTRY_OBJECT_ID * 4);
    if (classId != CLASS_ID_DATA_BANK_RAW) {
      Fail("DATA_BANK : dependency %d of databank %d is of class %d, not a raw databank", i, id, classId);
      return false;
    }
    // A dependency that no database holds is this databank's one warning.
    OBJECT_LOCATION location;
    COM_HANDLE* dependency = COM_SERVICE::FindHandle(classId, objectId) != nullptr ||
                                     COM_SERVICE::LocateObject(classId, objectId, location)
                                 ? COM_SERVICE::GetHandle(classId, objectId)
                                 : nullptr;
    BindEntryReference(entry, dependency);
    m_nBoundDependencies = i + 1;
    if (dependency == nullptr) {
      Fail("DATA_BANK : dependency %d_%d of databank %d is in no database", classId, objectId, id);
      return false;
    }
  }
  QueueDependencyReads(m_pReadTask != nullptr ? m_pReadTask->GetQueuedPriority() : 0);
  return true;
}

void DATA_BANK::ResolveClass(ENTRY_CLASS& entryClass) {
  entryClass.descriptor = FindCommunicatorDescriptor(entryClass.classId);
  entryClass.layout = FindLayout(entryClass.classId);
}

void DATA_BANK::ResolveEntryClasses() {
  m_classGeneration = GetClassLookupGeneration();
  m_layoutGeneration = KCORE::IMAGE_LAYOUT::GetGeneration();
  m_classes.clear();
  // Every entry's class index is written below: no fill first.
  m_entryClassIndex.reset(new uint16_t[static_cast<size_t>(m_nObjectCount > 0 ? m_nObjectCount : 1)]);
  // Class id -> the index slot of the first entry of that class. Entries of
  // one class mostly come in runs: the previous entry's class is tried first.
  KCORE::ID_TABLE<uint16_t> firstOfClass;
  int32_t previousClassId = 0;
  uint16_t previousIndex = 0;
  for (int32_t i = 0; i < m_nObjectCount; ++i) {
    const int32_t classId = ReadInt32(Entry(i) + ENTRY_CLASS_ID * 4);
    uint16_t& index = m_entryClassIndex[static_cast<size_t>(i)];
    if (i > 0 && classId == previousClassId) {
      index = previousIndex;
      continue;
    }
    const uint64_t key = KCORE::ID_TABLE<uint16_t>::Key(classId);
    if (const uint16_t* first = firstOfClass.Find(key)) {
      index = *first;
    } else {
      // At most one class per entry, and a databank counts its entries in
      // 16 bits: the index fits.
      index = static_cast<uint16_t>(m_classes.size());
      ENTRY_CLASS& entryClass = m_classes.emplace_back();
      entryClass.classId = classId;
      ResolveClass(entryClass);
      firstOfClass.Set(key, &index);
    }
    previousClassId = classId;
    previousIndex = index;
  }
}

const DATA_BANK::ENTRY_CLASS& DATA_BANK::GetEntryClass(int32_t i) {
  if (m_classGeneration != GetClassLookupGeneration() || m_layoutGeneration != KCORE::IMAGE_LAYOUT::GetGeneration()) {
    // A class or layout came or went since the header was parsed: the
    // entries' classes are looked up again.
    m_classGeneration = GetClassLookupGeneration();
    m_layoutGeneration = KCORE::IMAGE_LAYOUT::GetGeneration();
    for (ENTRY_CLASS& entryClass : m_classes) ResolveClass(entryClass);
  }
  return m_classes[m_entryClassIndex[static_cast<size_t>(i)]];
}

// ---- dependencies ----

void DATA_BANK::QueueDependencyReads(int32_t priority) {
  if (m_pBuffer == nullptr) return;
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0;
  for (int32_t i = 0; i < m_nBoundDependencies; ++i) {
    if (m_heldDependencies[static_cast<size_t>(i)] != 0) continue;
    COM_HANDLE* handle = GetDependencyHandle(i);
    if (handle == nullptr) continue;
    if (COMMUNICATOR* instance = handle->GetInstance()) {
      // Another databank has it in memory or is reading it: share it.
      DATA_BANK_RAW* raw = DATA_BANK_RAW::From(instance);
      if (raw == nullptr) {
        LogWarning("DATA_BANK : dependency %d of databank %d is no raw databank", handle->GetObjectId(), id);
        handle->MarkReadFailed();
        continue;
      }
      raw->AddUser();
      m_heldDependencies[static_cast<size_t>(i)] = 1;
      continue;
    }
    IDX_ID* record = handle->GetIndexRecord();
    if (record == nullptr || record->GetSize() < 0) {
      // The catalogue does not hold it (damaged or incomplete data): the
      // databank is refused like one whose dependency cannot be read.
      const DATABASE* database = handle->GetDatabase();
      LogWarning("COM_HANDLE::PushReadTask() : _pIdxId is NULL : %s(%d)::%s(%d) (not in %s); it is not loaded",
                 "DATA_BANK_RAW", handle->GetClassId(), "", handle->GetObjectId(),
                 database != nullptr ? database->GetName().GetBuffer() : "any database");
      handle->MarkReadFailed();
      continue;
    }
    // The buffer is bounded by what the part file holds (a damaged entry
    // is warned and its read failed, which refuses the databank).
    if (!handle->HoldsStoredRange()) continue;
    const int32_t size = record->GetSize();
    auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
    if (buffer == nullptr || !P32<uint8_t>::Fits(buffer + size)) {
      LogWarning("DATA_BANK : no memory for the %d bytes of raw databank %d", size, handle->GetObjectId());
      delete[] buffer;
      handle->MarkReadFailed();
      continue;
    }
    COMMUNICATOR_DESCRIPTOR* descriptor = DATA_BANK_RAW::GetClassDescriptor();
    void* memory = descriptor->AllocateInstance();
    if (memory == nullptr) {
      delete[] buffer;
      handle->MarkReadFailed();
      continue;
    }
    descriptor->CallMethod(METHOD_CONSTRUCT, memory, nullptr, handle);
    auto* raw = static_cast<DATA_BANK_RAW*>(static_cast<COMMUNICATOR*>(memory));
    handle->SetInstance(raw);
    raw->SetHandle(handle);
    raw->SetPatchBase(m_pBuffer + m_nImagesStart);
    raw->AddUser();
    m_heldDependencies[static_cast<size_t>(i)] = 1;
    handle->SetFlag(COM_HANDLE::FLAG_LOADED, false);
    handle->SetFlag(COM_HANDLE::FLAG_READ_FAILED, false);
    handle->SetFlag(COM_HANDLE::FLAG_READ_QUEUED, true);

    auto* task = new READ_DATA_BANK_RAW();
    task->Init(record->GetOffset(), size, true);
    task->SetBuffer(buffer);
    task->SetMayJump(true);
    task->SetHandle(handle);
    raw->SetReadTask(task);
    // A databank stepped from a background queue waits there for its
    // dependencies: they go ahead of it in the same queue, where they run.
    bool queued = false;
    for (int32_t which = 0; which < 2 && !queued && m_pReadTask != nullptr; ++which) {
      READ_TASK* queue = FILES_MANAGER::GetBackgroundQueue(which);
      if (queue != nullptr && queue->Contains(m_pReadTask)) {
        queue->PushFront(task);
        queued = true;
      }
    }
    if (!queued) FILES_MANAGER::AddReadTask(priority, task, true);
  }
}

bool DATA_BANK::AreDependenciesLoaded() const {
  for (int32_t i = 0; i < m_nDependencyCount; ++i) {
    COM_HANDLE* handle = GetDependencyHandle(i);
    if (handle == nullptr || !handle->IsLoaded()) return false;
  }
  return true;
}

bool DATA_BANK::HasFailedDependency() const {
  for (int32_t i = 0; i < m_nDependencyCount; ++i) {
    COM_HANDLE* handle = GetDependencyHandle(i);
    if (handle == nullptr || handle->IsReadFailed()) return true;
    // Loaded, but its data did not arrive whole.
    if (handle->IsLoaded()) {
      DATA_BANK_RAW* raw = DATA_BANK_RAW::From(handle->GetInstance());
      if (raw == nullptr || !raw->HasValidData()) return true;
    }
  }
  return false;
}

bool DATA_BANK::ApplyRawPatches() {
  if (m_bRawPatched) return true;
  if (m_pBuffer == nullptr) return false;
  uint8_t* base = m_pBuffer + m_nImagesStart;
  // Patches land in the images only.
  const uint8_t* low = m_pBuffer + m_nImagesStart;
  const uint8_t* high = m_pBuffer + m_nSize;
  for (int32_t i = 0; i < m_nBoundDependencies; ++i) {
    COM_HANDLE* handle = GetDependencyHandle(i);
    if (handle == nullptr || !handle->IsLoaded()) continue;
    DATA_BANK_RAW* raw = DATA_BANK_RAW::From(handle->GetInstance());
    if (raw == nullptr) continue;
    if (!raw->ApplyPatches(base, low, high)) {
      Fail("DATA_BANK : the patches of raw databank %d do not fit databank %d", handle->GetObjectId(),
           GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0);
      return false;
    }
  }
  m_bRawPatched = true;
  return true;
}

void DATA_BANK::UnloadRawDependencies() {
  for (int32_t i = 0; i < m_nBoundDependencies && i < static_cast<int32_t>(m_heldDependencies.size()); ++i) {
    if (m_heldDependencies[static_cast<size_t>(i)] == 0) continue;
    m_heldDependencies[static_cast<size_t>(i)] = 0;
    COM_HANDLE* handle = GetDependencyHandle(i);
    if (handle == nullptr) continue;
    DATA_BANK_RAW* raw = DATA_BANK_RAW::From(handle->GetInstance());
    // The last databank that uses the data unloads it.
    if (raw != nullptr && raw->ReleaseUser() > 0) continue;
    handle->Unload();
    handle->SetFlag(COM_HANDLE::FLAG_READ_QUEUED, false);
    handle->SetFlag(COM_HANDLE::FLAG_READ_FAILED, false);
  }
  m_bRawPatched = false;
}

void DATA_BANK::UnloadAllRawDependencies() {
  for (LOADED_RECORD& record : LoadedList()) {
    COM_HANDLE* handle = record.handle.GetHandle();
    if (DATA_BANK* databank = handle != nullptr ? From(handle->GetInstance()) : nullptr)
      databank->UnloadRawDependencies();
  }
}

void DATA_BANK::RestoreAllRawDependencies() {
  // Held while the read tasks are pumped: a databank unloaded meanwhile
  // keeps its handle.
  std::vector<COM_INSTANCE> databanks;
  for (LOADED_RECORD& record : LoadedList()) {
    COM_HANDLE* handle = record.handle.GetHandle();
    if (handle != nullptr && handle->IsLoaded()) databanks.emplace_back(record.handle);
  }
  for (COM_INSTANCE& reference : databanks) {
    DATA_BANK* databank = From(reference.GetHandle()->GetInstance());
    if (databank == nullptr || databank->m_bFailed || databank->m_nNextEntryOffset == 0) continue;
    databank->UnloadRawDependencies();
    databank->QueueDependencyReads(0);
    while (!databank->AreDependenciesLoaded() && !databank->HasFailedDependency() &&
           !FILES_MANAGER::AreAllQueuesEmpty()) {
      FILES_MANAGER::Update();
      databank = From(reference.GetHandle()->GetInstance());
      if (databank == nullptr) break;
    }
    if (databank == nullptr) continue;
    if (!databank->AreDependenciesLoaded() || databank->HasFailedDependency()) {
      // A dependency's file damaged or gone since the databank was loaded:
      // the databank stays without its raw data, as its raw data's unload
      // leaves it.
      LogWarning("DATA_BANK::RestoreAllRawDependencies : the dependencies of databank %d could not be read again; "
                 "its patches are not made again",
                 reference.GetHandle()->GetObjectId());
      continue;
    }
    if (!databank->ApplyRawPatches()) continue;
    // The built objects take the new raw-data addresses.
    DATA_BANK_DECODER decoder(*databank);
    for (int32_t i = 0; i < databank->GetObjectEntryCount(); ++i) {
      COMMUNICATOR* object = databank->GetObjectEntryInstance(i);
      COM_HANDLE* handle = databank->GetObjectEntry(i);
      if (object == nullptr || handle == nullptr) continue;
      const KCORE::IMAGE_LAYOUT* layout = FindLayout(handle->GetClassId());
      if (layout == nullptr) continue;
      const int32_t offset = ReadInt32(databank->Entry(i) + ENTRY_IMAGE_OFFSET * 4);
      layout->DecodeKind(object, databank->m_pBuffer + offset, static_cast<uint32_t>(databank->ImageEnd(i) - offset),
                         KCORE::IMAGE_FIELD_KIND::RAW_PATCH, &decoder);
    }
  }
}

// ---- relocation ----

bool DATA_BANK::ApplyRelocations() {
  if (m_nNextRelocation == 0) return true;
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0;
  int64_t slot = static_cast<int64_t>(RELOCATION_BASE) + m_nNextRelocation;
  for (;;) {
    // Slots lie in the images.
    if (slot < m_nImagesStart || slot + 4 > m_nSize) {
      Fail("DATA_BANK : relocation slot %lld of databank %d lies outside its images [%d, %d)",
           static_cast<long long>(slot), id, m_nImagesStart, m_nSize);
      return false;
    }
    if (slot + 4 > m_nReadEnd) {
      // Not read yet: the chain resumes here on a later step.
      m_nNextRelocation = static_cast<int32_t>(slot - RELOCATION_BASE);
      return true;
    }
    // The chain runs forwards through the images: the lines ahead are asked
    // for while this slot is read.
    if (slot + RELOCATION_PREFETCH < m_nReadEnd) __builtin_prefetch(m_pBuffer + slot + RELOCATION_PREFETCH);
    const uint32_t word = ReadUint32(m_pBuffer + slot);
    const uint32_t low = word & 0xFFFFu;
    const uint32_t high = word >> 16;
    int64_t target = 0;
    int64_t next = 0;
    if (high == LONG_RELOCATION_MARK) {
      const int64_t entry = m_nTablesEnd + static_cast<int64_t>(low) * LONG_RELOCATION_SIZE;
      if (entry + LONG_RELOCATION_SIZE > m_nImagesStart) {
        Fail("DATA_BANK : long relocation %u of databank %d lies outside its table", low, id);
        return false;
      }
      next = ReadInt32(m_pBuffer + entry);
      target = slot + ReadInt32(m_pBuffer + entry + 4);
    } else {
      next = static_cast<int64_t>(high) * 4;
      target = slot + static_cast<int64_t>(low) * 4;
    }
    if (target < 0 || target > m_nSize) {
      Fail("DATA_BANK : relocation slot %lld of databank %d points outside its data (%lld)",
           static_cast<long long>(slot), id, static_cast<long long>(target));
      return false;
    }
    if (next < 0 || (next > 0 && next < 4)) {
      Fail("DATA_BANK : relocation slot %lld of databank %d is followed by a step of %lld bytes",
           static_cast<long long>(slot), id, static_cast<long long>(next));
      return false;
    }
    WriteUint32(m_pBuffer + slot, P32<uint8_t>(m_pBuffer + target).Raw());
    if (next == 0) {
      m_nNextRelocation = 0;
      return true;
    }
    slot += next;
  }
}

// ---- binding ----

bool DATA_BANK::ProcessReadStep(int32_t priority) {
  const bool unsliced = DATABASE_SERVICE::IsDatabaseConnect() || LOADING_SCREEN_SERVICE::IsEnabled();
  // A databank somebody waits for is not sliced either: its step binds all
  // it can at once, without a clock reading per object, and a second pass
  // takes up what a nested binding left for it.
  ProcessRead(unsliced || priority == 0 ? UNLIMITED_BUDGET : BACKGROUND_BUDGET);
  if (priority == 0) ProcessRead(UNLIMITED_BUDGET);
  if (m_bFirstStep) {
    m_rFirstStepTime = Now();
    m_bFirstStep = false;
  }
  if (Now() - m_rFirstStepTime > SLOW_LOAD_LIMIT) {
    LogBareWarning();
    ProcessRead(UNLIMITED_BUDGET);
  }
  if (m_bFailed || m_nNextObject >= m_nObjectCount) {
    if (s_current == this) ClearCurrent();
    UnloadRawDependencies();
    return true;
  }
  return false;
}

bool DATA_BANK::PollPending(float start, float budget) {
  COMMUNICATOR* object = GetObjectEntryInstance(m_nNextObject);
  // What the object's own loading warns of names it.
  const STORED_OBJECT_SOURCE source(object != nullptr ? object->GetHandle() : nullptr, "data");
  const LOG_SOURCE_SCOPE named(object != nullptr ? &source : nullptr);
  while (object != nullptr && !object->PollLoad()) {
    if (Now() - start > budget || s_current == nullptr) return false;
    object = GetObjectEntryInstance(m_nNextObject);
  }
  m_nNextEntryOffset += ENTRY_SIZE;
  ++m_nNextObject;
  m_bObjectPending = false;
  return true;
}

bool DATA_BANK::InstantiateObject(int32_t i) {
  uint8_t* entry = Entry(i);
  const int32_t imageOffset = ReadInt32(entry + ENTRY_IMAGE_OFFSET * 4);
  const int32_t imageEnd = ImageEnd(i);
  if (m_nReadEnd < imageEnd) return false;

  COM_HANDLE* own = GetHandle();
  const int32_t bankId = own != nullptr ? own->GetObjectId() : 0;
  const int32_t classId = ReadInt32(entry + ENTRY_CLASS_ID * 4);
  const int32_t storedId = ReadInt32(entry + ENTRY_OBJECT_ID * 4);
  auto skip = [&](const char* why) {
    ReportObject("DATA_BANK : object %d_%d of databank %d is not built: %s", classId, storedId, bankId, why);
    WriteUint32(entry + ENTRY_CLASS_ID * 4, 0);
    WriteUint32(entry + ENTRY_OBJECT_ID * 4, 0);
    m_nNextEntryOffset += ENTRY_SIZE;
    ++m_nNextObject;
    m_bObjectPending = false;
    return true;
  };
  const uint32_t place = m_liveOffsets[static_cast<size_t>(i)];
  if (place == NO_PLACE) return skip("its class cannot be built from an image of that size");
  const ENTRY_CLASS& entryClass = GetEntryClass(i);
  COMMUNICATOR_DESCRIPTOR* descriptor = entryClass.descriptor;
  const KCORE::IMAGE_LAYOUT* layout = entryClass.layout;
  if (descriptor == nullptr || layout == nullptr) return skip("its class is gone");

  int32_t objectId = storedId;
  DATABASE* database = own != nullptr ? own->GetDatabase() : nullptr;
  if (objectId < 0) {
    if (!ToGlobalDynamicId(objectId)) return skip("its run-time id has no id in the run (past the smallest int, or a databank id below 1)");
    database = DATABASE::GetDynamicDatabase();
  }
  COM_HANDLE* handle = descriptor->FindHandle(objectId);
  // An object the run made holds the id (the counter passed the databank's
  // band before the databank was known): it is no copy of this one.
  if (handle != nullptr && storedId < 0 && IsMadeAtRunTime(*handle)) {
    char why[96];
    std::snprintf(why, sizeof why, "its id %d is held by an object made in the run", objectId);
    return skip(why);
  }
  if (handle == nullptr && database != nullptr)
    handle = database->CreateObjectHandle(classId, objectId, EmptyVynString(), descriptor);
  if (handle == nullptr) return skip("no handle");

  // The entry holds the databank's reference from here on.
  BindEntryReference(entry, handle);
  uint8_t* memory = m_pObjects + place;
  descriptor->CallMethod(METHOD_CONSTRUCT, memory, DATA_BANK_IMAGE::ImageConstructionMark(), handle);
  auto* object = static_cast<COMMUNICATOR*>(static_cast<void*>(memory));
  object->SetHandle(handle);
  DATA_BANK_DECODER decoder(*this, classId, objectId);
  const LOG_SOURCE_SCOPE named(&decoder);
  layout->Decode(object, m_pBuffer + imageOffset, static_cast<uint32_t>(imageEnd - imageOffset), &decoder);

  handle->SetFlag(COM_HANDLE::FLAG_PROTECTED, false);
  if (handle->GetInstance() == nullptr) {
    handle->SetInstance(object);
    handle->SetFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE, true);
  } else {
    // Another instance is there already: this one is chained behind it. The
    // handle's 0x10 flag is left as it is: it tells whether the handle owns
    // its head instance, and setting it for a copy behind a head that was
    // read from chunks would leave that head to nobody (never destroyed).
    handle->AppendCopy(object);
  }
  handle->SetFlag(COM_HANDLE::FLAG_LOADED, true);
  handle->SetFlag(COM_HANDLE::FLAG_READ_QUEUED, false);
  handle->SetFlag(COM_HANDLE::FLAG_READ_FAILED, false);
  WriteUint32(entry + ENTRY_OBJECT_ID * 4, P32<COMMUNICATOR>(object).Raw());
  m_bObjectPending = true;
  object->InstanciateReferences(s_currentMode);
  // The object may have gone with a reference it let go of.
  if (GetObjectEntryInstance(i) == object) DropUnresolvedReferences(*layout, object, &decoder);
  return true;
}

void DATA_BANK::ProcessRead(float budget) {
  if (m_bProcessing || m_bFailed || m_bReleasing || m_pBuffer == nullptr) return;
  BINDING_SCOPE scope(m_bProcessing);
  SetCurrent(this);
  const float start = Now();
  COM_HANDLE* own = GetHandle();
  const int32_t id = own != nullptr ? own->GetObjectId() : 0;

  m_nReadEnd = ReadEndOffset();
  if (m_nReadEnd < MIN_SIZE) {
    if (m_nReadEnd >= m_nSize)
      Fail("DATA_BANK : databank %d is %d bytes long, under the %d bytes of a databank", id, m_nSize, MIN_SIZE);
    return;
  }
  if (m_nNextEntryOffset == 0 && !ParseHeader()) return;
  if (m_bFailed) return;
  s_bindingId = id;
  s_binding = own != nullptr;

  if (HasFailedDependency()) {
    Fail("DATA_BANK : a dependency of databank %d cannot be loaded", id);
    return;
  }
  if (!AreDependenciesLoaded()) return;
  // Raw patches may land anywhere in the images: with dependencies the
  // whole data is in before the first patch and the first object.
  if (m_nDependencyCount > 0 && m_nReadEnd < m_nSize) return;
  if (!ApplyRelocations()) return;
  if (!ApplyRawPatches()) return;

  scope.BeginCopy(COM_ID(CLASS_ID_DATA_BANK, id));
  if (m_bObjectPending && !PollPending(start, budget)) return;
  while (m_nNextObject < m_nObjectCount) {
    if (!InstantiateObject(m_nNextObject)) return;
    if (m_bFailed || m_bReleasing) return;
    if (m_bObjectPending && !PollPending(start, budget)) return;
    // An unlimited budget never runs out: no clock reading per object.
    if (s_current == nullptr || (budget < UNLIMITED_BUDGET && Now() - start > budget)) return;
  }
}

// ---- release ----

void DATA_BANK::ReleaseObject(int32_t i) {
  uint8_t* entry = Entry(i);
  COMMUNICATOR* object = ObjectOfWord(ReadUint32(entry + ENTRY_OBJECT_ID * 4));
  if (object == nullptr) return;
  // Cleared first: a nested release does not reach the object again.
  WriteUint32(entry + ENTRY_OBJECT_ID * 4, 0);
  {
    // The object's release and destruction: no script code runs there.
    const COM_HANDLE::DESTROYING destroying;
    object->ReleaseReferences();
    COM_HANDLE* handle = EntryReference(entry)->GetHandle();
    if (handle != nullptr) {
      handle->RemoveCopy(object);
      if (handle->GetInstance() == nullptr) handle->SetFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE, false);
    }
    CLASS_DESCRIPTOR* descriptor = object->GetDescriptor(false);
    if (descriptor != nullptr && descriptor->GetMethodCallback(METHOD_DESTRUCT) != nullptr) {
      descriptor->CallMethod(METHOD_DESTRUCT, object, nullptr, nullptr);
    } else {
      object->~COMMUNICATOR();
    }
  }
  // The databank's reference goes last.
  ReleaseEntryReference(entry);
}

void DATA_BANK::ReleaseReferences() {
  if (m_bReleasing) return;
  m_bReleasing = true;
  const int32_t count = GetObjectEntryCount();
  // Pass 0: classes without release order; 1: second or third flag; 2: the
  // first flag, whatever the others say.
  for (int32_t pass = 0; pass < 3; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      COMMUNICATOR* object = GetObjectEntryInstance(i);
      if (object == nullptr) continue;
      const uint8_t flags = GetReleaseOrderFlags(object->GetDescriptor(true));
      const int32_t objectPass = (flags & RELEASE_LAST) != 0 ? 2 : (flags & (RELEASE_SECOND | RELEASE_SECOND_TOO)) != 0 ? 1 : 0;
      if (objectPass == pass) ReleaseObject(i);
    }
  }
  if (m_bObjectPending) {
    // The object waited for is gone: the binding goes on with the next one.
    m_bObjectPending = false;
    m_nNextEntryOffset += ENTRY_SIZE;
    ++m_nNextObject;
  }
  Unlist();
  m_bReleasing = false;
}

void DATA_BANK::Unlist() {
  if (!m_bListed) return;
  m_bListed = false;
  s_loadedSize -= m_nSize;
  --s_loadedCount;
  std::vector<LOADED_RECORD>& list = LoadedList();
  COM_HANDLE* handle = GetHandle();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].handle.GetHandle() != handle) continue;
    // Released once the list is consistent again.
    COM_INSTANCE reference(std::move(list[i].handle));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// ---- the loaded databanks ----

void DATA_BANK::SetDatabankPersistant(bool persistent) {
  for (LOADED_RECORD& record : LoadedList()) {
    if (record.handle.GetHandle() != GetHandle() || GetHandle() == nullptr) continue;
    record.flags = persistent ? (record.flags | PERSISTENT_BIT) : (record.flags & ~PERSISTENT_BIT);
    return;
  }
  LogWarning("%s : DATA_BANK::SetDatabankPersistant : the databank %d isn't loaded; nothing is changed",
             SCRIPT_WORDS::DescribeCall().GetBuffer(), GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0);
}

bool DATA_BANK::IsPersistant() const {
  for (const LOADED_RECORD& record : LoadedList())
    if (record.handle.GetHandle() == GetHandle() && GetHandle() != nullptr) return (record.flags & PERSISTENT_BIT) != 0;
  return false;
}

void DATA_BANK::UnloadDatabanks() {
  std::vector<COM_INSTANCE> unloaded;
  for (LOADED_RECORD& record : LoadedList()) {
    COM_HANDLE* handle = record.handle.GetHandle();
    if (handle == nullptr || (record.flags & PERSISTENT_BIT) != 0 || handle->GetInstance() == nullptr) continue;
    if (handle->IsLoaded() || handle->IsReadFailed()) unloaded.emplace_back(record.handle);
  }
  for (COM_INSTANCE& reference : unloaded) reference.GetHandle()->Unload();
}

void DATA_BANK::CancelPendingReads() {
  std::vector<COM_INSTANCE> pending;
  for (LOADED_RECORD& record : LoadedList()) {
    COM_HANDLE* handle = record.handle.GetHandle();
    if (handle == nullptr || handle->GetInstance() == nullptr || handle->IsLoaded() || handle->IsReadFailed()) continue;
    pending.emplace_back(record.handle);
  }
  for (COM_INSTANCE& reference : pending) reference.GetHandle()->Unload();
}

int32_t DATA_BANK::GetLoadedCount() { return s_loadedCount; }
int32_t DATA_BANK::GetLoadedSize() { return s_loadedSize; }
int32_t DATA_BANK::GetLoadedListCount() { return static_cast<int32_t>(LoadedList().size()); }

const VYN_STRING& DATA_BANK::GetLoadedName(int32_t i) {
  COM_HANDLE* handle = GetLoadedHandle(i);
  return handle != nullptr ? handle->GetName() : EmptyVynString();
}

COM_HANDLE* DATA_BANK::GetLoadedHandle(int32_t i) {
  std::vector<LOADED_RECORD>& list = LoadedList();
  return i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)].handle.GetHandle() : nullptr;
}

int32_t DATA_BANK::GetLoadedBufferSize(int32_t i) {
  std::vector<LOADED_RECORD>& list = LoadedList();
  return i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)].size : 0;
}

DATA_BANK* DATA_BANK::GetCurrent() { return s_current; }
void DATA_BANK::SetCurrent(DATA_BANK* databank) { s_current = databank; }
void DATA_BANK::ClearCurrent() { s_current = nullptr; }
int32_t DATA_BANK::GetCurrentMode() { return s_currentMode; }

bool DATA_BANK::GetCurrentLoadFlag(const DATA_BANK* databank) {
  return databank != nullptr && databank->m_bLoadFlag;
}

bool DATA_BANK::ToGlobalDynamicId(int32_t& objectId) {
  if (objectId >= 0 || !s_binding) return true;
  // Band 0 is the run's own: a databank of id 0 or below has none for its
  // run-time objects.
  if (s_bindingId <= 0) return false;
  // In 64 bits, where neither factor nor the difference can overflow: a
  // run-time id lies in [the smallest int, -1].
  const int64_t global = static_cast<int64_t>(objectId) - static_cast<int64_t>(s_bindingId) * DYNAMIC_ID_STRIDE;
  if (global < std::numeric_limits<int32_t>::min() || global >= 0) return false;
  objectId = static_cast<int32_t>(global);
  return true;
}

bool DATA_BANK::IsMadeAtRunTime(const COM_HANDLE& handle) {
  // A databank's object lives in its image; one the run made owns its own.
  return handle.IsDynamicObject() && handle.GetInstance() != nullptr &&
         !handle.HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE);
}

void DATA_BANK::TakeDynamicIdBands() const {
  std::bitset<2148>& bands = BoundBands();
  // The databank's own band, by its first local id.
  int32_t first = -1;
  if (ToGlobalDynamicId(first)) bands.set(static_cast<size_t>(DynamicIdBand(first)));
  for (int32_t i = 0; i < m_nObjectCount; ++i) {
    int32_t objectId = ReadInt32(m_pBuffer + HEADER_SIZE + i * ENTRY_SIZE + ENTRY_OBJECT_ID * 4);
    if (objectId < 0 && ToGlobalDynamicId(objectId)) bands.set(static_cast<size_t>(DynamicIdBand(objectId)));
  }
  NoteDynamicIdBandsChanged();
}

void DATA_BANK::SetReleaseOrderFlags(const CLASS_DESCRIPTOR* descriptor, uint8_t flags) {
  if (descriptor == nullptr) return;
  for (auto& order : ReleaseOrders()) {
    if (order.first == descriptor) {
      order.second = flags;
      return;
    }
  }
  ReleaseOrders().emplace_back(descriptor, flags);
}

uint8_t DATA_BANK::GetReleaseOrderFlags(const CLASS_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return 0;
  for (const auto& order : ReleaseOrders())
    if (order.first == descriptor) return order.second;
  return 0;
}

}  // namespace VYN::KCOM

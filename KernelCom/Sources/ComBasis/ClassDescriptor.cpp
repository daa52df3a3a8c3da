#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

#include <algorithm>
#include <cstdint>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/ComBasis/EnumDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/Log.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYN_INSTANCE_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VYN_INSTANCE_POOL_ASAN)
#define VYN_INSTANCE_POOL_ASAN 1
#endif
#if defined(VYN_INSTANCE_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define INSTANCE_POISON(address, bytes) ASAN_POISON_MEMORY_REGION((address), static_cast<size_t>(bytes))
#define INSTANCE_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION((address), static_cast<size_t>(bytes))
#else
#define INSTANCE_POISON(address, bytes) ((void)(address), (void)(bytes))
#define INSTANCE_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace VYN {

namespace {

constexpr size_t DESCRIPTOR_LIST_RESERVE = 2000;
constexpr int32_t INSTANCE_POOL_FIRST_COUNT = 64;
constexpr int32_t INSTANCE_POOL_GROW_COUNT = 32;
// Set while a descriptor's Init runs: a chain of parents that comes back to
// the descriptor is refused instead of recursing without end.
constexpr uint32_t STATE_INIT_RUNNING = 0x2;

int32_t s_nextDynamicObjectId = -1;
// Set once the counter may reach ids that live objects hold: it went round,
// or was set.
bool s_dynamicIdsMayRepeat = false;
// The band of the counter's ids found free of databanks, and whether the
// bands changed since (a databank bound).
int32_t s_freeBand = 0;
bool s_dynamicIdBandsChanged = false;
int32_t s_classInitMemory = 0;

// The first id from id on (id's band past band 0) in a band no databank's
// stored run-time objects have or may have: the next bands' first ids, and
// past the smallest int the ids from -2 on (band 0 is the run's own). At
// most one step a band.
int32_t FirstIdOfAFreeBand(int32_t id) {
  s_dynamicIdBandsChanged = false;
  const auto taken = GetDatabankHooks().dynamicIdBandTaken;
  int32_t band = DynamicIdBand(id);
  while (band > 0 && taken != nullptr && taken(band)) {
    if (band >= DynamicIdBand(INT32_MIN)) {
      id = -2;
      band = 0;
      s_dynamicIdsMayRepeat = true;
      break;
    }
    ++band;
    // Band 2,147 at most: its first id, -2,147,000,001, is an int.
    id = -band * DYNAMIC_ID_BAND_SIZE - 1;
  }
  s_freeBand = band;
  return id;
}

// The system methods 0 to 6 and the placeholder, shared by every root class.
// Each is held once by this table until ReleaseAllClassDescriptors.
METHOD_DESCRIPTOR* s_systemMethods[KCOM::SYSTEM_METHOD_COUNT] = {};
METHOD_DESCRIPTOR* s_placeholderMethod = nullptr;

void CreateSharedMethodDescriptors() {
  if (s_placeholderMethod != nullptr) return;
  for (int32_t n = 0; n < KCOM::SYSTEM_METHOD_COUNT; ++n) {
    auto* method = new METHOD_DESCRIPTOR();
    if (n == KCOM::METHOD_TO_STRING) {
      method->SetSystemReturnType("sReturnedString", "The instance converted to a string", GetStringType());
    } else if (n == KCOM::METHOD_FROM_STRING) {
      // The text parameter ("sString") is declared and dropped; a boolean
      // result ("bConverted") needs no record.
      (void)GetStringType();
      method->SetSystemReturnType("bConverted", nullptr, GetBoolType());
    }
    method->AddHolder();
    s_systemMethods[n] = method;
  }
  s_placeholderMethod = new METHOD_DESCRIPTOR();
  s_placeholderMethod->AddHolder();
}

void ReleaseSharedMethodDescriptors() {
  for (METHOD_DESCRIPTOR*& method : s_systemMethods) {
    if (method != nullptr) method->DropHolder();
    method = nullptr;
  }
  if (s_placeholderMethod != nullptr) s_placeholderMethod->DropHolder();
  s_placeholderMethod = nullptr;
}

// Used span of the engine heaps (first to last block, summed over the heaps),
// for the start-up memory statistic.
int32_t GetHeapUsedSpan() {
  ENGINE_HEAP_STATISTICS statistics{};
  EngineHeapGetStatistics(&statistics);
  return statistics.currentSpan;
}

}  // namespace

namespace KCOM {

// The descriptor of CLASS_DESCRIPTOR itself.
static CLASS_DESCRIPTOR s_classDescriptorDescriptor(VYN_STRING(), CLASS_ID_CLASS_DESCRIPTOR, nullptr,
                                                    static_cast<int32_t>(sizeof(CLASS_DESCRIPTOR)), nullptr,
                                                    VYN_STRING(), nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);

CLASS_DESCRIPTOR* CLASS_DESCRIPTOR::GetDescriptor() { return &s_classDescriptorDescriptor; }

CLASS_DESCRIPTOR::CLASS_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid,
                                   int32_t instanceSize, INIT_FUNCTION initFunction,
                                   const VYN_STRING& description, CLASS_DESCRIPTOR* parent,
                                   int32_t poolSetting, uint32_t accessRights)
    : ACCESS_RIGHTS_INTERFACE(accessRights),
      m_name(name),
      m_description(description),
      m_state(STATE_INIT_PENDING),
      m_parent(parent),
      m_initFunction(initFunction),
      m_instanceSize(instanceSize),
      m_classId(classId),
      m_objectId(NextDynamicObjectId()),
      m_classGuid(classGuid),
      m_poolSetting(poolSetting) {
  AddClassDescriptor(this);
}

CLASS_DESCRIPTOR::~CLASS_DESCRIPTOR() {
  ClearMethods();
  if (m_togetherCount == 0) delete m_instancePool;
  m_instancePool = nullptr;
  RemoveClassDescriptor(this);
  ClearClassIdTableEntry(this);
  ForgetModuleClass(this);
  ClearEnumValues();
  ClearAttributes();
  ReleaseChunks();
}

int32_t CLASS_DESCRIPTOR::CallMethod(int32_t n, void* self, void* result, void* arguments) {
  return CallTableMethod(n, self, result, arguments);
}

int32_t CLASS_DESCRIPTOR::CallWithBlock(int32_t n, void* self, void* result, void* block, int32_t) {
  return CallMethod(n, self, result, block);
}

int32_t CLASS_DESCRIPTOR::ReportUncallableMethod(int32_t n) const {
  if (n < 0 || n >= GetMethodCount()) {
    ReportFailure("CLASS_DESCRIPTOR::CallMethod: class %d has no method %d (%d methods)", m_classId, n,
                  GetMethodCount());
  } else {
    ReportFailure("CLASS_DESCRIPTOR::CallMethod: method %d of class %d has no callback", n, m_classId);
  }
  return 0;
}

MEM_POOL_HEADER* CLASS_DESCRIPTOR::GetInstancePool() {
  if (m_instancePool == nullptr) {
    const bool together = m_togetherCount > 0;
    m_instancePool = new MEM_POOL_HEADER(std::max(m_instanceSize, 1), __FILE__, __LINE__,
                                         together ? m_togetherCount : INSTANCE_POOL_FIRST_COUNT,
                                         together ? m_togetherCount : INSTANCE_POOL_GROW_COUNT);
    m_instancePool->SetLowestFirst(together);
  }
  return m_instancePool;
}

void* CLASS_DESCRIPTOR::AllocateInstance() {
  ++m_liveInstances;
  if (m_togetherCount > 0) {
    void* memory = GetInstancePool()->Allocate();
    INSTANCE_UNPOISON(memory, m_instanceSize);
    return memory;
  }
  if (GetPoolSetting() == POOL_FROM_HEAP) return new uint8_t[std::max(m_instanceSize, 0)];
  return GetInstancePool()->Allocate();
}

void CLASS_DESCRIPTOR::FreeInstance(void* memory) {
  if (memory == nullptr) return;
  --m_liveInstances;
  if (m_togetherCount > 0 && m_instancePool != nullptr && m_instancePool->IsHandedOut(memory)) {
    // A given-back instance is out of bounds for the sanitizer until the
    // pool hands it out again.
    m_instancePool->Free(memory);
    INSTANCE_POISON(memory, m_instanceSize);
  } else if (GetPoolSetting() == POOL_FROM_HEAP) {
    delete[] static_cast<uint8_t*>(memory);
  } else if (m_instancePool != nullptr) {
    m_instancePool->Free(memory);
  }
}

bool CLASS_DESCRIPTOR::CallOnLoadedObjects(int32_t, bool) { return false; }

void CLASS_DESCRIPTOR::SetConstructDestruct(METHOD_CALLBACK construct, METHOD_CALLBACK destruct) {
  SetMethodCallback(METHOD_CONSTRUCT, construct);
  SetMethodCallback(METHOD_DESTRUCT, destruct);
}

void CLASS_DESCRIPTOR::SetToFromString(METHOD_CALLBACK toString, METHOD_CALLBACK fromString) {
  SetMethodCallback(METHOD_TO_STRING, toString);
  SetMethodCallback(METHOD_FROM_STRING, fromString);
}

void CLASS_DESCRIPTOR::SetUpdateCallback(METHOD_CALLBACK callback) { SetMethodCallback(METHOD_UPDATE, callback); }

void CLASS_DESCRIPTOR::SetUpdate2Callback(METHOD_CALLBACK callback) {
  SetMethodCallback(METHOD_UPDATE2, callback);
}

void CLASS_DESCRIPTOR::SetRestoreVTable(METHOD_CALLBACK callback) {
  SetMethodCallback(METHOD_RESTORE_VTABLE, callback);
}

void CLASS_DESCRIPTOR::AddMethod(int32_t, METHOD_DESCRIPTOR* descriptor, METHOD_CALLBACK callback) {
  if (descriptor != nullptr) {
    // A descriptor another table holds already (an inherited method, a
    // system method, the placeholder) is shared: the class marks a copy of
    // its own, so that one static class leaves the others' methods as they
    // are.
    if ((IsStaticClass() || (!IsCommunicatorClass() && m_instanceSize == 0)) && !descriptor->IsStatic()) {
      if (descriptor->GetHolderCount() > 0) descriptor = descriptor->Duplicate();
      descriptor->SetStatic(true);
    }
    descriptor->AddHolder();
  }
  m_methods.push_back({descriptor, callback});
}

METHOD_DESCRIPTOR* CLASS_DESCRIPTOR::GetOwnMethodDescriptor(int32_t n) {
  if (n < 0 || n >= GetMethodCount()) return nullptr;
  METHOD_DESCRIPTOR*& descriptor = m_methods[static_cast<size_t>(n)].descriptor;
  if (descriptor == nullptr || descriptor->GetHolderCount() <= 1) return descriptor;
  METHOD_DESCRIPTOR* own = descriptor->Duplicate();
  own->AddHolder();
  descriptor->DropHolder();
  descriptor = own;
  return own;
}

void CLASS_DESCRIPTOR::OverrideMethod(int32_t n, METHOD_CALLBACK callback) {
  if (n < 0 || n >= GetMethodCount()) {
    ReportFailure("CLASS_DESCRIPTOR::OverrideMethod: class %d has no method %d", m_classId, n);
    return;
  }
  m_methods[n].callback = callback;
  if (METHOD_DESCRIPTOR* own = GetOwnMethodDescriptor(n)) own->SetFlag200(true);
}

void CLASS_DESCRIPTOR::SetMethodCallback(int32_t n, METHOD_CALLBACK callback) {
  if (n < 0 || n >= GetMethodCount()) {
    ReportFailure("CLASS_DESCRIPTOR::SetMethodCallback: class %d has no method %d", m_classId, n);
    return;
  }
  m_methods[n].callback = callback;
}

void CLASS_DESCRIPTOR::ClearMethodCallback(int32_t n) {
  if (n >= 0 && n < GetMethodCount()) m_methods[n].callback = nullptr;
}

void CLASS_DESCRIPTOR::AddAttribute(ATTRIBUTE_DESCRIPTOR* attribute) { m_attributes.push_back(attribute); }

void CLASS_DESCRIPTOR::AddEnumValue(const VYN_STRING& name, int32_t value, const VYN_STRING& description) {
  ENUM_DESCRIPTOR* record = ENUM_DESCRIPTOR::Create(name, value, description);
  record->AddHolder();
  m_enumValues.push_back(record);
}

void CLASS_DESCRIPTOR::AddEnumValueNext(const VYN_STRING& name, const VYN_STRING& description) {
  const int32_t value = m_enumValues.empty() ? 0 : m_enumValues.back()->GetValue() + 1;
  AddEnumValue(name, value, description);
}

void CLASS_DESCRIPTOR::AddChunkReader(const char* tag, int32_t version, CHUNK_CALLBACK reader) {
  m_chunkReaders.push_back(new CHUNK(tag, version, reader));
}

void CLASS_DESCRIPTOR::AddChunkWriter(const char* tag, int32_t version, CHUNK_CALLBACK writer) {
  m_chunkWriters.push_back(new CHUNK(tag, version, writer));
}

void CLASS_DESCRIPTOR::SetPauseMethods(int32_t pause, int32_t resume, int32_t latePause) {
  m_pauseMethod = pause;
  m_resumeMethod = resume;
  m_latePauseMethod = latePause;
}

int32_t CLASS_DESCRIPTOR::Nop(void*, void*, void*) { return 0; }

void CLASS_DESCRIPTOR::Init() {
  if ((m_state & STATE_INIT_PENDING) == 0) return;
  if ((m_state & STATE_INIT_RUNNING) != 0) {
    ReportFailure("CLASS_DESCRIPTOR::Init: class %d is its own ancestor", m_classId);
    return;
  }
  m_state |= STATE_INIT_RUNNING;

  if (m_parent != nullptr) {
    m_parent->Init();
    // Inherited methods keep their numbers and share the parent's descriptors.
    const std::vector<METHOD_ENTRY> inherited = m_parent->m_methods;
    for (size_t i = 0; i < inherited.size(); ++i)
      AddMethod(static_cast<int32_t>(i), inherited[i].descriptor, inherited[i].callback);
    // Construction and destruction are never inherited.
    ClearMethodCallback(METHOD_CONSTRUCT);
    ClearMethodCallback(METHOD_DESTRUCT);
    for (ATTRIBUTE_DESCRIPTOR* attribute : m_parent->m_attributes) m_attributes.push_back(attribute);
    for (ENUM_DESCRIPTOR* record : m_parent->m_enumValues) {
      record->AddHolder();
      m_enumValues.push_back(record);
    }
    // Inherited readers stand before the class's own; writers are not inherited.
    for (CHUNK* reader : m_parent->m_chunkReaders) m_chunkReaders.push_back(new CHUNK(*reader));
    m_pauseMethod = m_parent->m_pauseMethod;
    m_resumeMethod = m_parent->m_resumeMethod;
    m_latePauseMethod = m_parent->m_latePauseMethod;
  } else {
    AddSystemMethods();
  }

  if (m_initFunction != nullptr) m_initFunction(this);
  m_state &= ~(STATE_INIT_PENDING | STATE_INIT_RUNNING);
}

void CLASS_DESCRIPTOR::AddSystemMethods() {
  CreateSharedMethodDescriptors();
  for (int32_t n = 0; n < SYSTEM_METHOD_COUNT; ++n) AddMethod(n, s_systemMethods[n], nullptr);
}

METHOD_DESCRIPTOR* CLASS_DESCRIPTOR::GetPlaceholderMethod() {
  CreateSharedMethodDescriptors();
  return s_placeholderMethod;
}

METHOD_CALLBACK CLASS_DESCRIPTOR::GetMethodCallback(int32_t n) const {
  if (n < 0 || n >= GetMethodCount()) return nullptr;
  return m_methods[n].callback;
}

METHOD_DESCRIPTOR* CLASS_DESCRIPTOR::GetMethodDescriptor(int32_t n) const {
  if (n < 0 || n >= GetMethodCount()) return nullptr;
  return m_methods[n].descriptor;
}

int32_t CLASS_DESCRIPTOR::FindMethodIndex(const VYN_STRING& text) const {
  // Method descriptors keep no names: every one answers the shared empty name.
  for (int32_t i = 0; i < GetMethodCount(); ++i)
    if (METHOD_DESCRIPTOR::GetName() == text) return i;
  return -1;
}

ATTRIBUTE_DESCRIPTOR* CLASS_DESCRIPTOR::GetAttribute(int32_t n) const {
  if (n < 0 || n >= GetAttributeCount()) return nullptr;
  return m_attributes[n];
}

int32_t CLASS_DESCRIPTOR::FindAttributeIndex(const VYN_STRING& text) const {
  for (int32_t i = 0; i < GetAttributeCount(); ++i)
    if (m_attributes[i] != nullptr && m_attributes[i]->GetName() == text) return i;
  return -1;
}

ATTRIBUTE_DESCRIPTOR* CLASS_DESCRIPTOR::FindAttribute(const VYN_STRING& text) const {
  const int32_t i = FindAttributeIndex(text);
  return i >= 0 ? m_attributes[i] : nullptr;
}

int32_t CLASS_DESCRIPTOR::CallAttributeAccessor(int32_t n, void* self, void* result, void* value) {
  ATTRIBUTE_DESCRIPTOR* attribute = GetAttribute(n);
  if (attribute == nullptr) {
    ReportFailure("CLASS_DESCRIPTOR::CallAttributeAccessor: class %d has no attribute %d", m_classId, n);
    return 0;
  }
  return attribute->CallSetter(self, result, value);
}

int32_t CLASS_DESCRIPTOR::CallAttributeGetter(int32_t n, void* self, void* result, void* arguments) {
  ATTRIBUTE_DESCRIPTOR* attribute = GetAttribute(n);
  if (attribute == nullptr) {
    ReportFailure("CLASS_DESCRIPTOR::CallAttributeGetter: class %d has no attribute %d", m_classId, n);
    return 0;
  }
  return attribute->CallGetter(self, result, arguments);
}

ENUM_DESCRIPTOR* CLASS_DESCRIPTOR::GetEnumRecord(int32_t n) const {
  if (n < 0 || n >= GetEnumValueCount()) return nullptr;
  return m_enumValues[n];
}

const VYN_STRING& CLASS_DESCRIPTOR::GetEnumName(int32_t n) const {
  const ENUM_DESCRIPTOR* record = GetEnumRecord(n);
  return record != nullptr ? record->GetName() : VYN_STRING::EMPTY_STRING;
}

const VYN_STRING& CLASS_DESCRIPTOR::GetEnumDescription(int32_t n) const {
  const ENUM_DESCRIPTOR* record = GetEnumRecord(n);
  return record != nullptr ? record->GetDescription() : VYN_STRING::EMPTY_STRING;
}

int32_t CLASS_DESCRIPTOR::GetEnumValue(int32_t n) const {
  const ENUM_DESCRIPTOR* record = GetEnumRecord(n);
  return record != nullptr ? record->GetValue() : 0;
}

int32_t CLASS_DESCRIPTOR::FindEnumIndex(const VYN_STRING& text) const {
  for (int32_t i = 0; i < GetEnumValueCount(); ++i)
    if (m_enumValues[i]->GetName() == text) return i;
  return -1;
}

CHUNK* CLASS_DESCRIPTOR::GetChunkReader(int32_t n) const {
  if (n < 0 || n >= GetChunkReaderCount()) return nullptr;
  return m_chunkReaders[n];
}

CHUNK_CALLBACK CLASS_DESCRIPTOR::FindChunkReader(const CHUNK& header) const {
  for (const CHUNK* reader : m_chunkReaders)
    if (*reader == header) return reader->GetReader();
  return nullptr;
}

CHUNK* CLASS_DESCRIPTOR::GetChunkWriter(int32_t n) const {
  if (n < 0 || n >= GetChunkWriterCount()) return nullptr;
  return m_chunkWriters[n];
}

CHUNK_CALLBACK CLASS_DESCRIPTOR::GetChunkWriterCallback(int32_t n) const {
  const CHUNK* writer = GetChunkWriter(n);
  return writer != nullptr ? writer->GetReader() : nullptr;
}

void CLASS_DESCRIPTOR::ClearMethods() {
  // A shared descriptor goes back to its pool when its last holder lets go.
  std::vector<METHOD_ENTRY> methods;
  methods.swap(m_methods);
  for (const METHOD_ENTRY& entry : methods)
    if (entry.descriptor != nullptr) entry.descriptor->DropHolder();
}

void CLASS_DESCRIPTOR::ClearEnumValues() {
  std::vector<ENUM_DESCRIPTOR*> records;
  records.swap(m_enumValues);
  for (ENUM_DESCRIPTOR* record : records) record->DropHolder();
}

void CLASS_DESCRIPTOR::ClearAttributes() { m_attributes.clear(); }

void CLASS_DESCRIPTOR::ReleaseChunks() {
  for (CHUNK* chunk : m_chunkReaders) delete chunk;
  for (CHUNK* chunk : m_chunkWriters) delete chunk;
  m_chunkReaders.clear();
  m_chunkWriters.clear();
}

void CLASS_DESCRIPTOR::Reset() {
  ClearMethods();
  ClearEnumValues();
  ClearAttributes();
  m_name.Clear();
  m_description.Clear();
}

}  // namespace KCOM

std::vector<KCOM::CLASS_DESCRIPTOR*>& GetClassDescriptorList() {
  // Created on first use (the first static descriptor) and kept to the end
  // of the process, after the last descriptor has removed itself.
  static std::vector<KCOM::CLASS_DESCRIPTOR*>* list = [] {
    auto* created = new std::vector<KCOM::CLASS_DESCRIPTOR*>();
    created->reserve(DESCRIPTOR_LIST_RESERVE);
    return created;
  }();
  return *list;
}

int32_t GetClassDescriptorCount() { return static_cast<int32_t>(GetClassDescriptorList().size()); }

KCOM::CLASS_DESCRIPTOR* GetClassDescriptorAt(int32_t i) {
  const auto& list = GetClassDescriptorList();
  if (i < 0 || i >= static_cast<int32_t>(list.size())) return nullptr;
  return list[i];
}

namespace {

// Class id -> the first descriptor of the list with that id, kept with the
// list so that a lookup outside the class-id table is constant time too.
KCORE::ID_TABLE<KCOM::CLASS_DESCRIPTOR>& ListIndex() {
  static auto* index = new KCORE::ID_TABLE<KCOM::CLASS_DESCRIPTOR>();
  return *index;
}

}  // namespace

void AddClassDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  GetClassDescriptorList().push_back(descriptor);
  const uint64_t key = KCORE::ID_TABLE<KCOM::CLASS_DESCRIPTOR>::Key(descriptor->GetClassId());
  if (ListIndex().Find(key) == nullptr) ListIndex().Set(key, descriptor);
  KCOM::ChangeClassLookupGeneration();
}

void RemoveClassDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  auto& list = GetClassDescriptorList();
  auto it = std::find(list.begin(), list.end(), descriptor);
  if (it == list.end()) return;
  list.erase(it);
  KCOM::ChangeClassLookupGeneration();
  const int32_t classId = descriptor->GetClassId();
  const uint64_t key = KCORE::ID_TABLE<KCOM::CLASS_DESCRIPTOR>::Key(classId);
  if (ListIndex().Find(key) != descriptor) return;
  // The next of the list with that id takes its place.
  KCOM::CLASS_DESCRIPTOR* next = nullptr;
  for (KCOM::CLASS_DESCRIPTOR* other : list) {
    if (other->GetClassId() == classId) {
      next = other;
      break;
    }
  }
  ListIndex().Set(key, next);
}

KCOM::CLASS_DESCRIPTOR* FindListedClassDescriptor(int32_t classId) {
  return ListIndex().Find(KCORE::ID_TABLE<KCOM::CLASS_DESCRIPTOR>::Key(classId));
}

KCOM::CLASS_DESCRIPTOR* FindClassDescriptor(int32_t classId) {
  if (KCOM::CLASS_DESCRIPTOR* entry = KCOM::GetClassIdTableEntry(classId)) return entry;
  return FindListedClassDescriptor(classId);
}

KCOM::CLASS_DESCRIPTOR* FindClassDescriptorByName(const VYN_STRING& text) {
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList())
    if (descriptor->GetName() == text) return descriptor;
  return nullptr;
}

bool IsClassRegistered(const KCOM::CLASS_DESCRIPTOR* descriptor) {
  return descriptor != nullptr && FindClassDescriptor(descriptor->GetClassId()) != nullptr;
}

void InitAllClassDescriptors() {
  const int32_t spanBefore = GetHeapUsedSpan();
  const int32_t count = GetClassDescriptorCount();
  for (int32_t i = 0; i < count; ++i) {
    KCOM::CLASS_DESCRIPTOR* descriptor = GetClassDescriptorAt(i);
    if (descriptor == nullptr) break;
    descriptor->Init();
    KCOM::SetClassIdTableEntry(descriptor);
  }
  s_classInitMemory = GetHeapUsedSpan() - spanBefore;
}

void ReleaseAllClassDescriptors() {
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) descriptor->Reset();
  ReleaseSharedMethodDescriptors();
}

int32_t GetClassInitMemory() { return s_classInitMemory; }

int32_t NextDynamicObjectId() {
  int32_t id = s_nextDynamicObjectId;
  // Below band 0 the band is asked about when the counter enters it, and
  // again once a databank was bound.
  if (id < -DYNAMIC_ID_BAND_SIZE && (s_dynamicIdBandsChanged || DynamicIdBand(id) != s_freeBand))
    id = FirstIdOfAFreeBand(id);
  if (id < 0 && id > INT32_MIN) {
    s_nextDynamicObjectId = id - 1;
  } else {
    // Run-time objects are counted by what scripts do, so going round is no
    // fault. -1 went to the first descriptor and names no object where an
    // id is kept without its object: the ids go on from -2.
    s_nextDynamicObjectId = -2;
    s_dynamicIdsMayRepeat = true;
  }
  return id;
}

void SetNextDynamicObjectId(int32_t next) {
  s_nextDynamicObjectId = next;
  s_dynamicIdsMayRepeat = true;
}

bool DynamicObjectIdsMayRepeat() { return s_dynamicIdsMayRepeat; }

int32_t DynamicIdBand(int32_t id) {
  return id < 0 ? static_cast<int32_t>((-static_cast<int64_t>(id) - 1) / DYNAMIC_ID_BAND_SIZE) : -1;
}

void NoteDynamicIdBandsChanged() { s_dynamicIdBandsChanged = true; }

}  // namespace VYN

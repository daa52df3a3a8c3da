#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

int32_t BucketOf(int32_t objectId) { return objectId & (COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT - 1); }

CLASS_DESCRIPTOR* DefaultParent(CLASS_DESCRIPTOR* parent, const COMMUNICATOR_DESCRIPTOR* self) {
  if (parent != nullptr) return parent;
  COMMUNICATOR_DESCRIPTOR* root = COMMUNICATOR::GetClassDescriptor();
  return self == root ? nullptr : root;
}

}  // namespace

COMMUNICATOR_DESCRIPTOR::COMMUNICATOR_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid,
                                                 int32_t instanceSize, INIT_FUNCTION initFunction,
                                                 const VYN_STRING& description, CLASS_DESCRIPTOR* parent,
                                                 int32_t poolSetting, uint32_t accessRights)
    : CLASS_DESCRIPTOR(name, classId, classGuid, instanceSize, initFunction, description,
                       DefaultParent(parent, this), poolSetting, accessRights) {}

COMMUNICATOR_DESCRIPTOR::~COMMUNICATOR_DESCRIPTOR() = default;

bool COMMUNICATOR_DESCRIPTOR::CallOnLoadedObjects(int32_t n, bool throughReference) {
  if (m_handleCount == 0) return true;
  // The objects present when the walk starts, by id, each found again before
  // its call: a call (a script event answering through the reference) may
  // let objects of the class go, the next ones included, or make new ones,
  // which wait for the next walk.
  std::vector<int32_t> ids;
  ids.reserve(static_cast<size_t>(m_handleCount));
  COM_ITERATOR iterator;
  GetLastHandleIterator(iterator);
  for (COM_HANDLE* next = iterator.GetCurrentHandle(); next != nullptr;
       next = (!iterator.IsAtEnd() && iterator.Previous()) ? iterator.GetCurrentHandle() : nullptr)
    ids.push_back(next->GetObjectId());
  for (const int32_t id : ids) {
    COM_HANDLE* handle = FindHandle(id);
    if (handle == nullptr || !handle->IsLoaded() || handle->GetInstance() == nullptr) continue;
    BORROWED_INSTANCE reference(handle);
    if (throughReference) {
      reference.CallMethod(n, nullptr, nullptr);
    } else if (METHOD_CALLBACK callback = GetMethodCallback(n)) {
      callback(&reference, nullptr, nullptr);
    }
  }
  return true;
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::AddHandle(COM_HANDLE* handle) {
  if (handle == nullptr) return nullptr;
  COM_HANDLE*& head = m_buckets[BucketOf(handle->GetObjectId())];
  handle->SetPreviousInBucket(nullptr);
  handle->SetNextInBucket(head);
  if (head != nullptr) head->SetPreviousInBucket(handle);
  head = handle;
  ++m_handleCount;
  // The newest handle of an id is the first of its chain.
  if (m_index.Set(HANDLE_INDEX::Key(handle->GetObjectId()), handle) != nullptr) ++m_sharedIds;
  return handle;
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::FindOtherWithId(const COM_HANDLE* handle) const {
  const int32_t objectId = handle->GetObjectId();
  for (COM_HANDLE* other = m_buckets[BucketOf(objectId)]; other != nullptr; other = other->GetNextInBucket())
    if (other != handle && other->GetObjectId() == objectId) return other;
  return nullptr;
}

bool COMMUNICATOR_DESCRIPTOR::RemoveHandle(COM_HANDLE* handle) {
  if (handle == nullptr) return false;
  const uint64_t key = HANDLE_INDEX::Key(handle->GetObjectId());
  if (m_sharedIds == 0) {
    // Each id has one handle: the indexed one is the only one that can be
    // in the table.
    if (m_index.EraseIf(key, handle) != handle) return false;
    UnlinkHandle(handle);
    return true;
  }
  COM_HANDLE* indexed = m_index.Find(key);
  if (indexed == nullptr) return false;
  if (indexed != handle) {
    // Only a handle sharing its id with the indexed one can be in the table.
    if (m_sharedIds == 0) return false;
    COM_HANDLE* found = m_buckets[BucketOf(handle->GetObjectId())];
    while (found != nullptr && found != handle) found = found->GetNextInBucket();
    if (found == nullptr) return false;
  } else if (m_sharedIds > 0) {
    m_index.Set(key, FindOtherWithId(handle));
  } else {
    m_index.Erase(key);
  }
  UnlinkHandle(handle);
  return true;
}

void COMMUNICATOR_DESCRIPTOR::UnlinkHandle(COM_HANDLE* handle) {
  COM_HANDLE*& head = m_buckets[BucketOf(handle->GetObjectId())];
  if (handle->GetPreviousInBucket() != nullptr) {
    handle->GetPreviousInBucket()->SetNextInBucket(handle->GetNextInBucket());
  } else {
    head = handle->GetNextInBucket();
  }
  if (handle->GetNextInBucket() != nullptr) handle->GetNextInBucket()->SetPreviousInBucket(handle->GetPreviousInBucket());
  handle->SetPreviousInBucket(nullptr);
  handle->SetNextInBucket(nullptr);
  if (--m_handleCount == 0) m_sharedIds = 0;
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::FindHandle(int32_t objectId) const {
  // A miss is mostly followed by AddHandle of that id.
  return m_index.FindOrMark(HANDLE_INDEX::Key(objectId));
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::FindHandleByName(const VYN_STRING& name) const {
  if (!name.IsEmpty()) return nullptr;
  COM_ITERATOR iterator;
  GetHandleIterator(iterator);
  return iterator.GetCurrentHandle();
}

void COMMUNICATOR_DESCRIPTOR::GetHandleIterator(COM_ITERATOR& iterator) const {
  iterator.Attach(m_buckets, &m_handleCount);
  iterator.First();
}

void COMMUNICATOR_DESCRIPTOR::GetLastHandleIterator(COM_ITERATOR& iterator) const {
  iterator.Attach(m_buckets, &m_handleCount);
  iterator.Last();
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::GetBucketHead(int32_t bucket) const {
  return bucket >= 0 && bucket < BUCKET_COUNT ? m_buckets[bucket] : nullptr;
}

void COMMUNICATOR_DESCRIPTOR::CountHandles(int32_t& dynamic, int32_t& databank, int32_t& loaded,
                                           int32_t& loadedDatabank) const {
  dynamic = databank = loaded = loadedDatabank = 0;
  for (COM_HANDLE* head : m_buckets) {
    for (COM_HANDLE* handle = head; handle != nullptr; handle = handle->GetNextInBucket()) {
      if (handle->IsDynamicObject()) ++dynamic;
      if (handle->IsDatabankObject()) ++databank;
      if (handle->IsLoaded()) ++loaded;
      if (handle->IsDatabankObject() && handle->IsLoaded()) ++loadedDatabank;
    }
  }
}

void COMMUNICATOR_DESCRIPTOR::SumMemorySize(int32_t& dynamicBytes, int32_t& loadedDatabankBytes) {
  dynamicBytes = loadedDatabankBytes = 0;
  for (COM_HANDLE* head : m_buckets) {
    for (COM_HANDLE* handle = head; handle != nullptr; handle = handle->GetNextInBucket()) {
      if (handle->IsDynamicObject()) {
        if (COMMUNICATOR* communicator = handle->GetCommunicator(0)) dynamicBytes += communicator->GetMemorySize();
      } else if (handle->IsDatabankObject() && handle->IsLoaded()) {
        if (COMMUNICATOR* communicator = handle->GetCommunicator(0))
          loadedDatabankBytes += communicator->GetMemorySize();
      }
    }
  }
}

COM_HANDLE* COMMUNICATOR_DESCRIPTOR::CreateInstance(DATABASE* database) {
  // An id a handle of the class holds is passed over (the object is found
  // by its id): a live object's once the counter has gone round, or one a
  // databank's reference made before its object. A class holds fewer
  // handles than there are ids.
  int32_t objectId = NextDynamicObjectId();
  while (FindHandle(objectId) != nullptr) objectId = NextDynamicObjectId();
  VYN_STRING name;
  MakeDynamicObjectName(name, objectId);
  if (database == nullptr) database = DATABASE::GetDynamicDatabase();
  if (database == nullptr) return nullptr;
  COM_HANDLE* handle = database->CreateObjectHandle(GetClassId(), objectId, name, this);
  if (handle == nullptr) return nullptr;
  handle->SetDatabase(database);
  // Made here, never read: also in a databank's database the object is a
  // run-time one, which no catalogue holds.
  handle->SetDynamicObject(true);
  if (handle->GetCommunicator(0) == nullptr) {
    // No instance could be made: the handle goes again.
    RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
    return nullptr;
  }
  handle->MarkLoaded();
  return handle;
}

COMMUNICATOR_DESCRIPTOR* AsCommunicatorDescriptor(CLASS_DESCRIPTOR* descriptor) {
  return descriptor != nullptr ? descriptor->AsCommunicator() : nullptr;
}

COMMUNICATOR_DESCRIPTOR* SearchCommunicatorDescriptor(int32_t classId) {
  COMMUNICATOR_DESCRIPTOR* found = AsCommunicatorDescriptor(GetClassIdTableEntry(classId));
  if (found == nullptr) found = AsCommunicatorDescriptor(FindListedClassDescriptor(classId));
  t_lastCommunicatorLookup = {GetClassLookupGeneration() + 1, classId, found};
  return found;
}

COMMUNICATOR_DESCRIPTOR* FindCommunicatorDescriptorByName(const VYN_STRING& name) {
  for (CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList())
    if (descriptor->GetName() == name) return AsCommunicatorDescriptor(descriptor);
  return nullptr;
}

int32_t GetClassIdByName(const VYN_STRING& name) {
  COMMUNICATOR_DESCRIPTOR* descriptor = FindCommunicatorDescriptorByName(name);
  return descriptor != nullptr ? descriptor->GetClassId() : 0;
}

int32_t GetCommunicatorClassCount() {
  int32_t count = 0;
  // A script class answers as the engine class it extends but keeps no
  // table of its own: it is not counted.
  for (CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList())
    if (descriptor->AsCommunicator()) ++count;
  return count;
}

COMMUNICATOR_DESCRIPTOR* GetCommunicatorClassAt(int32_t i) {
  if (i < 0) return nullptr;
  for (CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
    if (!descriptor->AsCommunicator()) continue;
    if (i-- == 0) return descriptor->AsCommunicator();
  }
  return nullptr;
}

const VYN_STRING& GetClassNameOfId(int32_t classId) {
  COMMUNICATOR_DESCRIPTOR* descriptor = FindCommunicatorDescriptor(classId);
  return descriptor != nullptr ? descriptor->GetName() : EmptyVynString();
}

VYN_STRING& MakeDynamicObjectName(VYN_STRING& text, int32_t objectId) {
  text.Format("DYNAMIC_OBJECT_%d", objectId);
  return text;
}

}  // namespace VYN::KCOM

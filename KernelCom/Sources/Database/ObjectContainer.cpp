/*
 * Holds a list of heap-allocated entries and fills in what is learned about them, reached either
 * by position or by the pair of class id and object id. The container owns the entries but not
 * what they point to: index records, handles and data are plain pointers that Clear leaves alone.
 * Positions stay stable until Clear, as entries are only appended.
 */
#include "KernelCom/Sources/Database/ObjectContainer.h"

namespace VYN {

OBJECT_CONTAINER::~OBJECT_CONTAINER() { Clear(); }

void OBJECT_CONTAINER::AddEntry(OBJECT_CONTAINER_ENTRY* entry) {
  if (entry == nullptr) return;
  // Grows in steps of 100: at 100 entries with a capacity of 100 it asks for 200. Only the pointer
  // array moves, so entry pointers already handed out stay valid.
  if (m_entries.size() == m_entries.capacity()) m_entries.reserve(m_entries.size() + CAPACITY_STEP);
  m_entries.push_back(entry);
}

void OBJECT_CONTAINER::AddId(int32_t typeId, int32_t objectId) {
  auto* entry = new OBJECT_CONTAINER_ENTRY();
  entry->typeId = typeId;
  entry->objectId = objectId;
  AddEntry(entry);
}

void OBJECT_CONTAINER::Add(int32_t typeId, int32_t objectId, int32_t wordA, int32_t wordB, uint8_t flag,
                           COM_HANDLE* handle, KCOM::INDEX* data) {
  auto* entry = new OBJECT_CONTAINER_ENTRY();
  entry->typeId = typeId;
  entry->objectId = objectId;
  entry->wordA = wordA;
  entry->wordB = wordB;
  entry->flag = flag;
  entry->handle = handle;
  entry->data = data;
  AddEntry(entry);
}

OBJECT_CONTAINER_ENTRY* OBJECT_CONTAINER::FindByKey(int32_t typeId, int32_t objectId) const {
  // AddEntry refuses null, so each element can be read without a check. With duplicate ids the
  // earliest entry wins.
  for (OBJECT_CONTAINER_ENTRY* entry : m_entries)
    if (entry->typeId == typeId && entry->objectId == objectId) return entry;
  return nullptr;
}

void OBJECT_CONTAINER::SetLocationByKey(int32_t typeId, int32_t objectId, IDX_ID* record, const VYN_STRING& name) {
  if (OBJECT_CONTAINER_ENTRY* entry = FindByKey(typeId, objectId)) {
    entry->indexRecord = record;
    entry->name = name;
  }
}

void OBJECT_CONTAINER::SetLocation(int32_t i, int32_t typeId, int32_t objectId, IDX_ID* record,
                                   const VYN_STRING& name) {
  OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  // The position is a shortcut and the ids decide. If entry 2 holds (7, 30) and the call names (7,
  // 31), the whole list is searched for (7, 31). With duplicates, a matching position picks that
  // copy rather than the first one.
  if (entry == nullptr || entry->typeId != typeId || entry->objectId != objectId) entry = FindByKey(typeId, objectId);
  if (entry == nullptr) return;
  entry->indexRecord = record;
  entry->name = name;
}

void OBJECT_CONTAINER::SetHandle(int32_t i, COM_HANDLE* handle) {
  if (OBJECT_CONTAINER_ENTRY* entry = GetEntry(i)) entry->handle = handle;
}

void OBJECT_CONTAINER::SetData(int32_t i, KCOM::INDEX* data) {
  if (OBJECT_CONTAINER_ENTRY* entry = GetEntry(i)) entry->data = data;
}

OBJECT_CONTAINER_ENTRY* OBJECT_CONTAINER::GetEntry(int32_t i) const {
  return i >= 0 && i < GetCount() ? m_entries[i] : nullptr;
}

int32_t OBJECT_CONTAINER::GetTypeId(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->typeId : 0;
}

int32_t OBJECT_CONTAINER::GetObjectId(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->objectId : 0;
}

const VYN_STRING& OBJECT_CONTAINER::GetName(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->name : EmptyVynString();
}

int32_t OBJECT_CONTAINER::GetWordA(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->wordA : -1;
}

int32_t OBJECT_CONTAINER::GetWordB(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->wordB : -1;
}

IDX_ID* OBJECT_CONTAINER::GetIndexRecord(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->indexRecord : nullptr;
}

COM_HANDLE* OBJECT_CONTAINER::GetHandle(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->handle : nullptr;
}

KCOM::INDEX* OBJECT_CONTAINER::GetData(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  return entry != nullptr ? entry->data : nullptr;
}

uint8_t OBJECT_CONTAINER::GetFlag(int32_t i) const {
  const OBJECT_CONTAINER_ENTRY* entry = GetEntry(i);
  // The 0 for a position outside the list differs from the default of an entry, which is 1.
  return entry != nullptr ? entry->flag : 0;
}

void OBJECT_CONTAINER::Clear() {
  // Pointers from GetEntry and references from GetName end here. The list is emptied after the
  // deletes, so that the destructor or a second Clear does not delete the entries again.
  for (OBJECT_CONTAINER_ENTRY* entry : m_entries) delete entry;
  m_entries.clear();
}

}  // namespace VYN

/*
 * Keeps queries in the order they were added and lets their results be filled in later, by
 * position or by the pair of type id and object id. Lookups by pair scan from the front, so of two
 * records with the same pair only the first is reached that way.
 */
#include "KernelCom/Sources/OldCom/DataQuery.h"

#include <cstddef>

namespace VYN {

void DATA_QUERY::Add(int32_t typeId, int32_t objectId, int32_t wordA, int32_t wordB) {
  // Grows in fixed steps: a full list of 500 gets room for at least 1000. Growing moves the
  // records, so a RECORD pointer must not be kept across Add.
  if (m_records.size() == m_records.capacity()) m_records.reserve(m_records.size() + GROW_STEP);
  m_records.push_back({typeId, objectId, wordB, wordA, 0});
}

const DATA_QUERY::RECORD* DATA_QUERY::At(int32_t i) const {
  return i >= 0 && i < GetCount() ? &m_records[static_cast<std::size_t>(i)] : nullptr;
}

const DATA_QUERY::RECORD* DATA_QUERY::Find(int32_t typeId, int32_t objectId) const {
  for (const RECORD& record : m_records)
    if (record.typeId == typeId && record.objectId == objectId) return &record;
  return nullptr;
}

int32_t DATA_QUERY::GetTypeId(int32_t i) const { return At(i) != nullptr ? At(i)->typeId : 0; }
int32_t DATA_QUERY::GetObjectId(int32_t i) const { return At(i) != nullptr ? At(i)->objectId : 0; }
int32_t DATA_QUERY::GetResult(int32_t i) const { return At(i) != nullptr ? At(i)->result : 0; }

void DATA_QUERY::SetResult(int32_t i, int32_t value) {
  if (i >= 0 && i < GetCount()) m_records[static_cast<std::size_t>(i)].result = value;
}

int32_t DATA_QUERY::FindWordA(int32_t typeId, int32_t objectId) const {
  const RECORD* record = Find(typeId, objectId);
  // A stored word of -1 looks the same as a missing record.
  return record != nullptr ? record->wordA : -1;
}

int32_t DATA_QUERY::FindWordB(int32_t typeId, int32_t objectId) const {
  const RECORD* record = Find(typeId, objectId);
  return record != nullptr ? record->wordB : -1;
}

bool DATA_QUERY::SetResultByKey(int32_t typeId, int32_t objectId, int32_t value) {
  const RECORD* record = Find(typeId, objectId);
  if (record == nullptr) return false;
  // Find is const and so returns a const pointer, but the record lives in this non-const object's
  // own vector, so writing to it is allowed.
  const_cast<RECORD*>(record)->result = value;
  return true;
}

}  // namespace VYN

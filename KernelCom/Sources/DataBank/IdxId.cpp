#include "KernelCom/Sources/DataBank/IdxId.h"

namespace VYN {

IDX_TYPE::~IDX_TYPE() {
  for (IDX_ID* entry : _entries) delete entry;
}

IDX_ID* IDX_TYPE::Add(int32_t objectId, int32_t offset, int32_t size, int32_t part) {
  IDX_ID* entry = new IDX_ID(objectId, offset, size, part);
  _entries.push_back(entry);
  if (!_firstPositions.empty()) _firstPositions.try_emplace(objectId, static_cast<int32_t>(_entries.size() - 1));
  return entry;
}

int32_t IDX_TYPE::Scan(size_t from, int32_t objectId) const {
  for (size_t i = from; i < _entries.size(); ++i)
    if (_entries[i]->_nObjectId == objectId) return static_cast<int32_t>(i);
  return -1;
}

int32_t IDX_TYPE::Find(int32_t objectId) const {
  // Removed entries all carry id 0: those are found along the list.
  if (_entries.size() <= LINEAR_FIND_COUNT || objectId == 0) return Scan(0, objectId);
  if (_firstPositions.empty()) {
    _firstPositions.reserve(_entries.size());
    for (size_t i = 0; i < _entries.size(); ++i)
      _firstPositions.try_emplace(_entries[i]->_nObjectId, static_cast<int32_t>(i));
  }
  const auto found = _firstPositions.find(objectId);
  if (found == _firstPositions.end()) return -1;
  // No entry before the first one added with the id can carry it (ids only
  // change by being cleared to 0); once that one is cleared, a later
  // duplicate may.
  const size_t first = static_cast<size_t>(found->second);
  return _entries[first]->_nObjectId == objectId ? found->second : Scan(first + 1, objectId);
}

IDX_ID* IDX_TYPE::Get(int32_t position) const {
  if (position < 0 || position >= GetCount()) return nullptr;
  return _entries[static_cast<size_t>(position)];
}

int32_t IDX_TYPE::GetOffset(int32_t position) const {
  const IDX_ID* entry = Get(position);
  return entry ? entry->_nOffset : 0;
}

int32_t IDX_TYPE::GetSize(int32_t position) const {
  const IDX_ID* entry = Get(position);
  return entry ? entry->_nSize : 0;
}

int32_t IDX_TYPE::GetPart(int32_t position) const {
  const IDX_ID* entry = Get(position);
  return entry ? entry->_nPart : 0;
}

void IDX_TYPE::Clear(int32_t position) {
  if (IDX_ID* entry = Get(position)) entry->Clear();
}

}  // namespace VYN

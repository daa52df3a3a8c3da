#pragma once
// Lookups shared by the tables that keep one entry list per class (the index
// and the debug table): a list by position, a class's position, and an
// object's place as a cursor.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseInterface.h"

namespace VYN {

template <typename TYPE>
TYPE* GetTableClass(const std::vector<TYPE*>& classes, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(classes.size())) return nullptr;
  return classes[static_cast<size_t>(index)];
}

template <typename TYPE>
int32_t FindTableClassIndex(const std::vector<TYPE*>& classes, int32_t classId) {
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i]->GetClassId() == classId) return static_cast<int32_t>(i);
  return -1;
}

template <typename TYPE>
INDEX_CURSOR FindTableObject(const std::vector<TYPE*>& classes, int32_t classId, int32_t objectId) {
  const int32_t list = FindTableClassIndex(classes, classId);
  if (list < 0) return INDEX_CURSOR();
  return INDEX_CURSOR(list, classes[static_cast<size_t>(list)]->Find(objectId));
}

}  // namespace VYN

#include "KernelCore/Sources/Memory/SizeClassPools.h"

#include <cstddef>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN {

int32_t SIZE_CLASS_POOLS::ClassIndex(int32_t bytes) {
  int32_t size = 8;
  for (int32_t i = 0; i < CLASS_COUNT; ++i, size *= 2)
    if (bytes <= size) return i;
  return -1;
}

MEM_POOL_HEADER* SIZE_CLASS_POOLS::GetPool(int32_t index) {
  MEM_POOL_HEADER*& pool = m_pools[index];
  if (pool == nullptr) {
    const CLASS_SETUP& setup = m_classes[index];
    pool = new MEM_POOL_HEADER(8 << index, m_creator, setup.line, setup.initialCount, setup.growCount);
  }
  return pool;
}

void* SIZE_CLASS_POOLS::Allocate(int32_t bytes, int32_t& capacity) {
  const int32_t index = ClassIndex(bytes);
  capacity = RoomFor(bytes);
  if (index < 0) return new char[static_cast<size_t>(bytes)];
  return GetPool(index)->Allocate();
}

void SIZE_CLASS_POOLS::Release(void* buffer, int32_t capacity) {
  if (buffer == nullptr) return;
  const int32_t index = ClassIndex(capacity);
  if (index < 0) {
    delete[] static_cast<char*>(buffer);
  } else {
    GetPool(index)->Free(buffer);
  }
}

bool SIZE_CLASS_POOLS::HoldsBuffer(const void* buffer, int32_t capacity) const {
  if (buffer == nullptr || capacity <= 0) return false;
  const int32_t index = ClassIndex(capacity);
  if (index < 0) {
    HEAP_BLOCK_INFO info;
    return EngineHeapGetBlockInfo(buffer, &info) && (info.flags & HEAP_BLOCK_USED) != 0 && info.data == buffer &&
           info.size >= static_cast<uint32_t>(capacity);
  }
  return capacity == (8 << index) && m_pools[index] != nullptr && m_pools[index]->IsHandedOut(buffer);
}

int32_t SIZE_CLASS_POOLS::GetPoolMemory() const {
  int32_t total = 0;
  for (const MEM_POOL_HEADER* pool : m_pools)
    if (pool != nullptr) total += pool->GetCapacity() * pool->GetElementSize();
  return total;
}

int32_t SIZE_CLASS_POOLS::GetPoolFreeMemory() const {
  int32_t total = 0;
  for (const MEM_POOL_HEADER* pool : m_pools)
    if (pool != nullptr) total += pool->GetFreeCount() * pool->GetElementSize();
  return total;
}

}  // namespace VYN

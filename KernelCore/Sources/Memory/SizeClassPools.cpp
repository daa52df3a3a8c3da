#include "KernelCore/Sources/Memory/SizeClassPools.h"

#include <cstddef>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN {

MEM_POOL_HEADER* SIZE_CLASS_POOLS::GetPool(int32_t index) {
  MEM_POOL_HEADER*& pool = m_pools[index];
  if (pool == nullptr) {
    const CLASS_SETUP& setup = m_classes[index];
    pool = new MEM_POOL_HEADER(8 << index, m_creator, setup.line, setup.initialCount, setup.growCount);
  }
  return pool;
}

void* SIZE_CLASS_POOLS::AllocateLarge(int32_t bytes, int32_t& capacity) {
  capacity = bytes;
  return new char[static_cast<size_t>(bytes)];
}

void SIZE_CLASS_POOLS::ReleaseLarge(void* buffer) { delete[] static_cast<char*>(buffer); }

bool SIZE_CLASS_POOLS::HoldsLargeBuffer(const void* buffer, int32_t capacity) {
  HEAP_BLOCK_INFO info;
  return EngineHeapGetBlockInfo(buffer, &info) && (info.flags & HEAP_BLOCK_USED) != 0 && info.data == buffer &&
         info.size >= static_cast<uint32_t>(capacity);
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

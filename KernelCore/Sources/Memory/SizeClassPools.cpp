/*
 * Keeps buffers in pools whose element sizes double from 8 bytes, each pool made on first use,
 * while large buffers come straight from new[]. A buffer can also be claimed: a pooled one carries
 * the claim in its mark byte, a large one in a table of addresses created by the first large
 * claim. Releasing a large buffer ends its claim too. The memory totals count the pools alone, not
 * large buffers.
 */
#include "KernelCore/Sources/Memory/SizeClassPools.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

MEM_POOL_HEADER* SIZE_CLASS_POOLS::GetPool(int32_t index) {
  // A reference to the table slot, so the pool created below is stored for later calls.
  MEM_POOL_HEADER*& pool = m_pools[index];
  if (pool == nullptr) {
    const CLASS_SETUP& setup = m_classes[index];
    // Index 0 gives elements of 8 bytes, index 3 gives 8 << 3 = 64.
    pool = new MEM_POOL_HEADER(8 << index, m_creator, setup.line, setup.initialCount, setup.growCount);
  }
  return pool;
}

void* SIZE_CLASS_POOLS::AllocateLarge(int32_t bytes, int32_t& capacity) {
  // The exact request, not rounded up to a power of two.
  capacity = bytes;
  return new char[static_cast<size_t>(bytes)];
}

// Sorted addresses: a claim and its end are a search and an insertion or
// an erasure, and a block that was never claimed (most) costs a search of
// an empty table.
struct SIZE_CLASS_POOLS::CLAIMED_BLOCKS {
  std::vector<uintptr_t> addresses;
};

void SIZE_CLASS_POOLS::ReleaseLarge(void* buffer) {
  if (m_claimedBlocks != nullptr && !m_claimedBlocks->addresses.empty()) {
    std::vector<uintptr_t>& addresses = m_claimedBlocks->addresses;
    const auto at = std::lower_bound(addresses.begin(), addresses.end(), reinterpret_cast<uintptr_t>(buffer));
    // The claim must go with the block: a later block given the same address would otherwise count
    // as claimed.
    if (at != addresses.end() && *at == reinterpret_cast<uintptr_t>(buffer)) addresses.erase(at);
  }
  delete[] static_cast<char*>(buffer);
}

void SIZE_CLASS_POOLS::ReportForeignRelease(const void* buffer, int32_t capacity) const {
  LogWarning("SIZE_CLASS_POOLS::Release: %p of %d bytes is no buffer of the %s pools", buffer, capacity, m_creator);
}

bool SIZE_CLASS_POOLS::IsClaimedLarge(const void* buffer) const {
  if (m_claimedBlocks == nullptr) return false;
  const std::vector<uintptr_t>& addresses = m_claimedBlocks->addresses;
  return std::binary_search(addresses.begin(), addresses.end(), reinterpret_cast<uintptr_t>(buffer));
}

void SIZE_CLASS_POOLS::Claim(const void* buffer, int32_t capacity) {
  if (capacity > LARGEST) {
    if (!HoldsLargeBuffer(buffer, capacity)) return;
    if (m_claimedBlocks == nullptr) m_claimedBlocks = new CLAIMED_BLOCKS();
    std::vector<uintptr_t>& addresses = m_claimedBlocks->addresses;
    const auto at = std::lower_bound(addresses.begin(), addresses.end(), reinterpret_cast<uintptr_t>(buffer));
    // Inserting at the lower bound keeps the order the binary searches rely on, and a repeated
    // claim adds no second entry.
    if (at == addresses.end() || *at != reinterpret_cast<uintptr_t>(buffer))
      addresses.insert(at, reinterpret_cast<uintptr_t>(buffer));
    return;
  }
  POOLED_BUFFER found;
  // Overwrites the element's mark in place; a buffer the pools do not hold is left alone.
  if (HoldsBuffer(buffer, capacity, &found)) *found.mark = CLAIMED;
}

int32_t SIZE_CLASS_POOLS::GetClaimedLargeCount() const {
  return m_claimedBlocks != nullptr ? static_cast<int32_t>(m_claimedBlocks->addresses.size()) : 0;
}

bool SIZE_CLASS_POOLS::HoldsLargeBuffer(const void* buffer, int32_t capacity) {
  HEAP_BLOCK_INFO info;
  // An address inside a block fails, as does a block smaller than the stated capacity.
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

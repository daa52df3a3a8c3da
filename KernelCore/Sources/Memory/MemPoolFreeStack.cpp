/*
 * Steps a stack of free elements from one linked block to the next and adds or drops blocks at the
 * end of the chain. Pop, Push, Reserve, Shrink and SetCount change the block in use through Use,
 * which sets its top, base and limit together. Push finds only room that an earlier Reserve
 * linked.
 */
#include "KernelCore/Sources/Memory/MemPoolFreeStack.h"

#include <algorithm>
#include <new>

namespace VYN {

MEM_POOL_FREE_STACK::~MEM_POOL_FREE_STACK() {
  for (BLOCK* block = m_first; block != nullptr;) {
    BLOCK* next = block->next;
    block->~BLOCK();
    delete[] reinterpret_cast<char*>(block);
    block = next;
  }
}

bool MEM_POOL_FREE_STACK::Pop(ENTRY& entry) {
  // Also true before the first Reserve, when both are null; m_block is then null too.
  if (m_top == m_base) {
    if (m_block == nullptr || m_block->previous == nullptr) return false;
    // The block below is full.
    Use(m_block->previous, m_block->previous->room);
  }
  entry = *--m_top;
  return true;
}

bool MEM_POOL_FREE_STACK::Push(const ENTRY& entry) {
  if (m_top == m_limit) {
    if (m_block == nullptr || m_block->next == nullptr) return false;
    Use(m_block->next, 0);
  }
  *m_top++ = entry;
  return true;
}

int64_t MEM_POOL_FREE_STACK::GetBytes() const {
  return static_cast<int64_t>(m_blockCount) * static_cast<int64_t>(sizeof(BLOCK)) +
         static_cast<int64_t>(m_room) * static_cast<int64_t>(sizeof(ENTRY));
}

void MEM_POOL_FREE_STACK::Reserve(int32_t room) {
  // With a room of 10, Reserve(11) adds max(1, 10) = 10 entries, while Reserve(100) adds 90.
  while (m_room < room) {
    // As large as the blocks before together, within a block's most, and
    // no larger than the room asked needs.
    const int32_t entries = std::min(BLOCK_ENTRIES, std::max(room - m_room, m_room));
    char* bytes = new char[sizeof(BLOCK) + static_cast<size_t>(entries) * sizeof(ENTRY)];
    // m_room still counts only the earlier blocks here, which is what the new block's before must
    // hold.
    auto* block = new (bytes) BLOCK{m_last, nullptr, entries, m_room};
    if (m_last != nullptr) {
      m_last->next = block;
    } else {
      m_first = block;
    }
    m_last = block;
    m_room += entries;
    ++m_blockCount;
    // Push follows m_block->next, so the first block has to be in use at once.
    if (m_block == nullptr) Use(block, 0);
  }
}

void MEM_POOL_FREE_STACK::Shrink(int32_t room) {
  const int32_t needed = std::max(room, GetCount());
  // Blocks of 10, 10 and 20 with 15 needed: the 20 goes (20 remain), the second 10 stays.
  while (m_last != nullptr && m_room - m_last->room >= needed) {
    BLOCK* block = m_last;
    // The stack's entries all lie below it.
    if (block == m_block) {
      if (block->previous != nullptr) {
        Use(block->previous, block->previous->room);
      } else {
        m_block = nullptr;
        m_top = m_base = m_limit = nullptr;
      }
    }
    m_last = block->previous;
    if (m_last != nullptr) {
      m_last->next = nullptr;
    } else {
      m_first = nullptr;
    }
    m_room -= block->room;
    --m_blockCount;
    block->~BLOCK();
    delete[] reinterpret_cast<char*>(block);
  }
}

MEM_POOL_FREE_STACK::PLACE MEM_POOL_FREE_STACK::PlaceOf(int32_t i) const {
  BLOCK* block = m_first;
  while (i >= block->before + block->room) block = block->next;
  return {block, i - block->before};
}

void MEM_POOL_FREE_STACK::SetCount(int32_t count) {
  if (m_first == nullptr) return;
  // The first block whose end reaches the count (the first one for none).
  BLOCK* block = m_first;
  while (count > block->before + block->room) block = block->next;
  // A count on a boundary leaves the lower block full: 10 in blocks of 10 and 10 gives the first,
  // and the next Push steps on.
  Use(block, count - block->before);
}

void MEM_POOL_FREE_STACK::Use(BLOCK* block, int32_t count) {
  m_block = block;
  m_base = block->Entries();
  m_limit = m_base + block->room;
  m_top = m_base + count;
}

}  // namespace VYN

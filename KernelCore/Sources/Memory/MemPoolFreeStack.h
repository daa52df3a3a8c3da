#pragma once
// The stack of free elements of a fixed-size element pool (MEM_POOL_HEADER).
//
// The entries lie in blocks linked in order: the first block as large as the
// first room asked, each further one as large as all before it together (up
// to BLOCK_ENTRIES, 64 KiB of entries, past which every block has that size),
// so that a small pool keeps a small stack and a large one grows by a block
// at a time. Room is added by blocks and no entry stored ever moves: growth
// copies nothing, whatever the stack holds. The blocks before the one in use
// are full; the entry on top is popped and a new one pushed in line while
// the block in use has one or room for one, the step to the neighbouring
// block comes out of line. Reserve takes its blocks from the engine heap and
// throws std::bad_alloc when it refuses (the blocks linked until then stay);
// nothing else asks the heap, nor throws. One thread at a time, as its pool.

#include <cstdint>

namespace VYN {

class MEM_POOL_FREE_STACK {
 public:
  // A free element with its in-use byte.
  struct ENTRY {
    void* element;
    uint8_t* mark;
  };
  // The most entries a block holds.
  static constexpr int32_t BLOCK_ENTRIES = (64 << 10) / static_cast<int32_t>(sizeof(ENTRY));

  MEM_POOL_FREE_STACK() = default;
  ~MEM_POOL_FREE_STACK();
  MEM_POOL_FREE_STACK(const MEM_POOL_FREE_STACK&) = delete;
  MEM_POOL_FREE_STACK& operator=(const MEM_POOL_FREE_STACK&) = delete;

  // The block in use holds an entry: PopInBlock takes the top one.
  [[gnu::always_inline]] bool CanPopInBlock() const { return m_top != m_base; }
  [[gnu::always_inline]] const ENTRY& PopInBlock() { return *--m_top; }
  // The block in use has room for an entry: PushInBlock puts it on top.
  [[gnu::always_inline]] bool CanPushInBlock() const { return m_top != m_limit; }
  [[gnu::always_inline]] void PushInBlock(const ENTRY& entry) { *m_top++ = entry; }

  // Takes the top entry, from the block below when the one in use is
  // empty; false when the stack is.
  bool Pop(ENTRY& entry);
  // Puts an entry on top, in the next block when the one in use is full;
  // false when there is no room.
  bool Push(const ENTRY& entry);

  int32_t GetCount() const { return m_block != nullptr ? m_block->before + static_cast<int32_t>(m_top - m_base) : 0; }
  int32_t GetRoom() const { return m_room; }
  int32_t GetBlockCount() const { return m_blockCount; }
  // Bytes the blocks take, their headers included.
  int64_t GetBytes() const;

  // Room for at least room entries, in blocks added at the end.
  void Reserve(int32_t room);
  // Frees the blocks at the end that neither room entries nor those the
  // stack holds need.
  void Shrink(int32_t room);

  // Calls visit(entry) for each entry, from the bottom up.
  template <typename VISIT>
  void ForEach(VISIT visit) const;
  // Keeps only the entries for which keep(entry) is true, in their order.
  template <typename KEEP>
  void KeepIf(KEEP keep);
  // Puts count entries, make(i) for i from 0 up, below those the stack
  // holds (which move up by as many places). The room must be there (false,
  // nothing changed, when it is not).
  template <typename MAKE>
  bool InsertAtBottom(int32_t count, MAKE make);

 private:
  struct BLOCK {
    BLOCK* previous;
    BLOCK* next;
    int32_t room;
    // The entries of the blocks before it.
    int32_t before;
    ENTRY* Entries() { return reinterpret_cast<ENTRY*>(this + 1); }
  };
  static_assert(sizeof(BLOCK) % alignof(ENTRY) == 0);
  // An entry's place: its block and its index there.
  struct PLACE {
    BLOCK* block;
    int32_t index;
    ENTRY& Entry() const { return block->Entries()[index]; }
    void Forward() {
      if (++index == block->room && block->next != nullptr) {
        block = block->next;
        index = 0;
      }
    }
    void Back() {
      if (--index < 0) {
        block = block->previous;
        index = block->room - 1;
      }
    }
  };
  // The place of entry i (0 the bottom; below the room).
  PLACE PlaceOf(int32_t i) const;
  // The stack holds count entries (at most the room): the top goes to the
  // block that holds the last of them.
  void SetCount(int32_t count);
  void Use(BLOCK* block, int32_t count);

  // The top of the stack, the start and the end of the block in use.
  ENTRY* m_top = nullptr;
  ENTRY* m_base = nullptr;
  ENTRY* m_limit = nullptr;
  BLOCK* m_block = nullptr;
  BLOCK* m_first = nullptr;
  BLOCK* m_last = nullptr;
  int32_t m_room = 0;
  int32_t m_blockCount = 0;
};

template <typename VISIT>
void MEM_POOL_FREE_STACK::ForEach(VISIT visit) const {
  for (BLOCK* block = m_first; block != nullptr; block = block->next) {
    const bool last = block == m_block;
    const ENTRY* const end = last ? m_top : block->Entries() + block->room;
    for (const ENTRY* entry = block->Entries(); entry != end; ++entry) visit(*entry);
    if (last) break;
  }
}

template <typename KEEP>
void MEM_POOL_FREE_STACK::KeepIf(KEEP keep) {
  if (m_block == nullptr) return;
  // The entries kept are written from the bottom up, never above one not
  // read yet.
  PLACE to{m_first, 0};
  int32_t kept = 0;
  ForEach([&](const ENTRY& entry) {
    if (!keep(entry)) return;
    to.Entry() = entry;
    to.Forward();
    ++kept;
  });
  SetCount(kept);
}

template <typename MAKE>
bool MEM_POOL_FREE_STACK::InsertAtBottom(int32_t count, MAKE make) {
  const int32_t held = GetCount();
  if (count <= 0) return true;
  if (count > m_room - held) return false;
  // From the top down, each entry count places up.
  if (held > 0) {
    PLACE from = PlaceOf(held - 1);
    PLACE to = PlaceOf(held - 1 + count);
    for (int32_t i = 0; i < held; ++i) {
      to.Entry() = from.Entry();
      if (i + 1 < held) {
        from.Back();
        to.Back();
      }
    }
  }
  PLACE to{m_first, 0};
  for (int32_t i = 0; i < count; ++i) {
    to.Entry() = make(i);
    to.Forward();
  }
  SetCount(held + count);
  return true;
}

}  // namespace VYN

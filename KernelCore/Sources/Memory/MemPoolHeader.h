#pragma once
// Fixed-size element pools.
//
// A pool hands out elements of one size from chunks taken from the engine
// heap, keeps its free elements on a stack of pointers and grows by a further
// chunk when the stack runs empty. Handed-out elements never move. The
// elements of the newest chunk that were never handed out are not written to
// the stack: they are the stack's bottom, handed out from the highest index
// down by a count (a chunk added while the stack is not empty goes onto the
// stack as before). The stack takes its room, for every element of the
// pool, when an element is handed out that it has no room for, not when the
// pool grows (a pool that grows inside a load touches no stack) and never
// when an element goes back: a free never asks the heap, nor throws. The
// stack's room grows by blocks (MEM_POOL_FREE_STACK): no free entry it holds
// is copied when it grows, however many. Chunks are indexed by
// address in a balanced tree (a chunk added or given back costs a
// logarithm of their number); growth is silent. Every pool
// records the source position that created it and enters a global registry,
// so that the application can list every pool with its peak use when it quits.

#include <cstdint>

#include "KernelCore/Sources/Memory/MemPoolFreeStack.h"

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

// One chunk of a pool: element count x element size bytes.
class MEM_POOL {
 public:
  MEM_POOL(int32_t elementSize, int32_t elementCount);
  ~MEM_POOL();
  MEM_POOL(const MEM_POOL&) = delete;
  MEM_POOL& operator=(const MEM_POOL&) = delete;

  int32_t GetElementSize() const { return m_elementSize; }
  int32_t GetElementCount() const { return m_elementCount; }
  char* GetData() const { return m_data; }
  char* GetElement(int32_t index) const { return m_data + static_cast<intptr_t>(index) * m_elementSize; }

  // Bytes of every chunk that exists.
  static int32_t GetTotalChunkBytes();

 private:
  int32_t m_elementSize;
  int32_t m_elementCount;
  char* m_data;
};

class MEM_POOL_HEADER {
 public:
  static constexpr int32_t FILE_NAME_SIZE = 256;

  // A negative grow count grows by the initial count. file and line name the
  // source position that creates the pool (listed by DumpAll).
  MEM_POOL_HEADER(int32_t elementSize, const char* file, int32_t line, int32_t initialCount,
                  int32_t growCount = -1);
  ~MEM_POOL_HEADER();
  MEM_POOL_HEADER(const MEM_POOL_HEADER&) = delete;
  MEM_POOL_HEADER& operator=(const MEM_POOL_HEADER&) = delete;

  // The hot members below are always in line, in every build: Allocate,
  // Free and the handed-out test are a few loads and tests each, and their
  // callers are themselves the hot paths of strings and handles.

  // Hands out a free element, adding a chunk first when none is free.
  [[gnu::always_inline]] void* Allocate() {
    if (!m_freeStack.CanPopInBlock()) return AllocateOutOfBlock();
    const FREE_ENTRY& entry = m_freeStack.PopInBlock();
    *entry.mark = 1;
    CountHandedOut();
    return entry.element;
  }
  // Gives an element back. An address that is not an element of this pool,
  // or an element that is already free, is reported and ignored.
  [[gnu::always_inline]] void Free(void* element) {
    // In line: an element in use of the chunk found last.
    const CHUNK_RANGE& range = m_hintRange;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(element) - range.start;
    uintptr_t index = 0;
    if (offset < range.bytes && ElementIndex(offset, index) && range.inUse[index] != 0) {
      FreeMarked(element, range.inUse + index);
      return;
    }
    FreeOrReport(element);
  }
  // Gives back an element in use whose in-use byte a handed-out test
  // (HandedOutMark) found, with nothing handed out or given back since: no
  // second search.
  [[gnu::always_inline]] void FreeMarked(void* element, uint8_t* mark) {
    if (m_freeStack.CanPushInBlock() && m_freeCount < m_capacity) {
      *mark = 0;
      m_freeStack.PushInBlock({element, mark});
      ++m_freeCount;
      --m_allocatedCount;
      return;
    }
    // A stack whose next block takes it, or counts that no longer agree
    // (reported).
    FreeOrReport(element);
  }
  // Takes an element in use out of use without freeing it: it is no longer
  // handed out (the handed-out test answers false, Contains still true),
  // and it is not handed out again until GiveBack frees it; it still counts
  // as allocated. False (reported) when the address is no element in use.
  bool Withhold(void* element);
  // Frees an element that Withhold took out of use, as Free frees one in
  // use. Only the withholder knows which elements those are: an element
  // that was freed is no withheld one.
  void GiveBack(void* element);
  // Adds a chunk: the initial count for the first, the grow count after.
  void AddMemPool();
  // Gives every chunk but the first whose elements are all free (none
  // handed out, none withheld) back to the engine heap. Answers how many
  // went. Their addresses stay known (WasGivenBack).
  int32_t ReleaseFreeChunks();
  // True when address lies in a chunk that ReleaseFreeChunks gave back and
  // in no chunk of the pool now: a pointer to an element freed with it.
  bool WasGivenBack(const void* address) const;
  // True when address lies between the start of a chunk and the start of
  // its last element, inclusive.
  bool Contains(const void* address) const;
  // True when address is the start of an element of the pool that is
  // handed out now.
  [[gnu::always_inline]] bool IsHandedOut(const void* address) const { return HandedOutMark(address) != nullptr; }
  // The in-use byte of the element starting at address when it is handed
  // out now; null otherwise. FreeMarked gives it back without a search.
  [[gnu::always_inline]] uint8_t* HandedOutMark(const void* address) const {
    const CHUNK_RANGE& range = m_hintRange;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - range.start;
    uintptr_t index = 0;
    if (offset >= range.bytes) return HandedOutMarkElsewhere(address);
    return ElementIndex(offset, index) && range.inUse[index] != 0 ? range.inUse + index : nullptr;
  }

  // HandedOutMark for a pool whose element size is a power of two: the
  // element's index is a shift of its offset.
  [[gnu::always_inline]] uint8_t* HandedOutMarkPowerOfTwo(const void* address) const {
    const CHUNK_RANGE& range = m_hintRange;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - range.start;
    if (offset >= range.bytes) return HandedOutMarkElsewhere(address);
    if ((offset & m_sizeLowMask) != 0) return nullptr;
    const uintptr_t index = offset >> m_sizeShift;
    return range.inUse[index] != 0 ? range.inUse + index : nullptr;
  }

  int32_t GetElementSize() const { return m_elementSize; }
  int32_t GetInitialCount() const { return m_initialCount; }
  int32_t GetGrowCount() const { return m_growCount; }
  int32_t GetFreeCount() const { return m_freeCount; }
  int32_t GetCapacity() const;
  int32_t GetFreeMemory() const { return m_freeCount * m_elementSize; }
  int32_t GetAllocatedCount() const { return m_allocatedCount; }
  int32_t GetPeak() const { return m_peak; }
  int32_t GetLine() const { return m_line; }
  const char* GetFile() const { return m_file; }
  int32_t GetChunkCount() const;
  // The elements of each chunk added from now on are handed out from the
  // lowest address up instead of the highest down, so that objects made one
  // after another lie in the order they were made (a walk over them in that
  // order reads memory forwards). Given-back elements still go first. The
  // chunk being handed out takes the new order too when none of it went
  // yet; else what is left of it is stacked as it stands first.
  void SetLowestFirst(bool lowestFirst);

  // Writes the pool's totals, then every element in use read as a text
  // (at most one element's bytes each).
  void Dump(KCORE::IO_STREAM& stream) const;
  // Prints every registered pool with its creator and peak to standard output.
  static void DumpAll();
  // A new pool with the same sizes, chunks, contents and free elements.
  MEM_POOL_HEADER* Clone() const;

  // Bytes of every chunk plus every free stack.
  static int32_t GetTotalPoolMemory();
  // Bytes of every free element (element size + 4 per free element).
  static int32_t GetTotalFreeMemory();
  // Registered pools, in creation order.
  static int32_t GetPoolCount();
  static MEM_POOL_HEADER* GetPool(int32_t index);

 private:
  struct CHUNK_NODE {
    MEM_POOL* chunk;
    CHUNK_NODE* next;
    uint8_t* inUse;  // one byte per element: 1 while handed out
    int32_t freeTally = 0;  // ReleaseFreeChunks' count of its free elements
  };
  using FREE_ENTRY = MEM_POOL_FREE_STACK::ENTRY;

  [[gnu::always_inline]] void CountHandedOut() {
    --m_freeCount;
    if (++m_allocatedCount > m_peak) m_peak = m_allocatedCount;
  }
  // Allocate when the stack's block in use is empty: the top of the block
  // below, else (the stack empty) AllocateFromChunk.
  void* AllocateOutOfBlock();
  // Allocate when the stack is empty: the next element of the newest chunk,
  // a chunk added first when none is left.
  void* AllocateFromChunk();
  // Room on the stack for every element of the pool.
  void ReserveStack();
  // The newest chunk's elements not handed out yet go onto the stack's
  // bottom, where they belong (before a chunk is added onto a stack that
  // is not empty).
  void SpillFreshElements();
  // The index of the element at place i (0 the bottom) when a chunk of
  // count elements lies on the stack whole: the highest index on top, or the
  // lowest for a pool handing out lowest first.
  int32_t StackedIndex(int32_t i, int32_t count) const { return m_lowestFirst ? count - 1 - i : i; }

  // A chunk's place among the others: where its bytes start, how many
  // there are, and its in-use bytes, side by side so that finding an
  // element's mark reads one entry.
  struct CHUNK_RANGE {
    uintptr_t start;
    uintptr_t bytes;
    uint8_t* inUse;
    CHUNK_NODE* node;
  };

  // The chunks by start address, and the ranges of chunks given back
  // (MemPoolHeader.cpp).
  struct CHUNK_INDEX;

  // The chunk whose bytes hold the address; null when none. Successive
  // addresses mostly lie in the chunk found last (m_hintRange): Free and
  // the handed-out test try that one in line, the search comes only when it
  // fails.
  const CHUNK_RANGE* FindRange(uintptr_t address) const;
  // The same by a search of the chunk index (which it remembers).
  const CHUNK_RANGE* SearchRange(uintptr_t address) const;
  // Chunk holding element, with its index; null when element is not one.
  CHUNK_NODE* FindElement(const void* element, int32_t& index) const;
  // HandedOutMark for an address outside the chunk found last.
  uint8_t* HandedOutMarkElsewhere(const void* address) const;
  // Free's other cases: null, an element of another chunk, an address that
  // is no element or a free one (reported), or a stack that needs room.
  void FreeOrReport(void* element);
  CHUNK_NODE* AppendChunk(int32_t count);
  // Enters a new chunk in the index.
  void IndexChunk(CHUNK_NODE* node);
  // Takes a wholly free chunk out of the list, the index and the stack, and
  // frees it.
  void DropChunk(CHUNK_NODE* node, CHUNK_NODE* previous);
  // The index of the element offset bytes into a chunk; false when the
  // offset is not a multiple of the element size. No division: the size is
  // a power of two times an odd number, whose inverse modulo 2^64 turns an
  // exact division into a multiplication.
  [[gnu::always_inline]] bool ElementIndex(uintptr_t offset, uintptr_t& index) const {
    if ((offset & m_sizeLowMask) != 0) return false;
    index = (offset >> m_sizeShift) * m_sizeInverse;
    return index <= m_sizeQuotientLimit;
  }

  // First the members that every Allocate, Free and handed-out test reads.
  // The entry of the chunk found last, copied here so that the in-line
  // tests read it from the pool itself, one load fewer in their chain; then
  // the index of the chunks by address, for finding the chunk of an element.
  mutable CHUNK_RANGE m_hintRange{};
  CHUNK_INDEX* m_index = nullptr;
  // The element size as 2^m_sizeShift x an odd number: the low bits a
  // multiple must clear, the odd number's inverse, and the largest quotient
  // of an exact division (larger products come from inexact ones).
  uint32_t m_sizeShift = 0;
  uintptr_t m_sizeLowMask = 0;
  uintptr_t m_sizeInverse = 1;
  uintptr_t m_sizeQuotientLimit = ~uintptr_t(0);
  MEM_POOL_FREE_STACK m_freeStack;
  // Free elements: those on the stack plus the newest chunk's fresh ones.
  int32_t m_freeCount = 0;
  int32_t m_capacity = 0;
  int32_t m_allocatedCount = 0;
  int32_t m_peak = 0;

  int32_t m_elementSize;
  int32_t m_initialCount;
  int32_t m_growCount;
  int32_t m_chunkCount = 0;
  CHUNK_NODE* m_chunks = nullptr;
  CHUNK_NODE* m_lastChunk = nullptr;
  // Elements 0 .. m_freshCount - 1 of m_freshChunk were never handed out.
  CHUNK_NODE* m_freshChunk = nullptr;
  int32_t m_freshCount = 0;
  bool m_lowestFirst = false;
  int32_t m_line;
  char m_file[FILE_NAME_SIZE];
};

}  // namespace VYN

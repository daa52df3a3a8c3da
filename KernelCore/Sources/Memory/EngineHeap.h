#pragma once
// The engine heap: every allocation of the engine and the game (the global
// operators new and delete, the memory pools, the string buffers) comes from
// it. It reserves large regions ("heaps", at least 32 MB each) in the low
// 4 GB of the address space, so that any engine address fits a 4-byte slot,
// and carves them into blocks with 32-byte headers, splitting and
// coalescing. Free blocks are found in constant time: 32 classes by the
// highest bit of the size, each cut into 8 finer classes, two bitmaps telling
// which lists hold blocks, and a request takes the first block of the first
// class whose every block fits it.
//
// Small blocks (up to HEAP_SMALL_BLOCK_LIMIT bytes) freed by EngineHeapFree
// are neither merged nor listed: they wait, marked free and cached, on a list
// of the freeing thread, from which the next request that fits them takes
// them without any lock. Blocks of up to HEAP_EXACT_BLOCK_LIMIT bytes wait on
// the list of their exact size; larger ones take the room of their finer
// size class (below), wait on the list of their class and serve any request
// of that class, their header still holding the size asked for. A block
// that a shrinking resize cut to half its room or less lies where a much
// larger one lay, next to free memory: freed, it is merged at once instead,
// so that the small blocks left behind by shrinking do not keep the free
// memory in pieces. A thread's
// lists are bounded and go back to the heap (merged as usual) when the
// thread ends: at most 2048 blocks a list, and a list of blocks above 512
// bytes holds at most 256 KB of them.
//
// One lock (not recursive: a thread inside a heap operation is known by its
// own depth count) guards the heaps, their lists and statistics; the heap can
// be used from any thread and during static initialisation. Every free, the
// lock-free ones included, checks the block's own header first: a pointer
// that is no used block of the heap (a second free, an address of another
// allocator or of the middle of a block) is reported and left alone.
//
// Every header and every data address is 32-byte aligned. The data of a block
// starts right after its header; the next block starts at
// header + 32 + size rounded up to 32, except after a used block of more than
// HEAP_EXACT_BLOCK_LIMIT and at most HEAP_SMALL_BLOCK_LIMIT bytes: that one
// takes the room of its size raised to the next boundary of the finer
// classes (an eighth of its power of two), and the rest of that room is its
// slack, which a resize within the class uses without moving anything.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace VYN {

// Block flags (header word 4).
constexpr uint32_t HEAP_BLOCK_FREE = 0x1;
constexpr uint32_t HEAP_BLOCK_USED = 0x4;
constexpr uint32_t HEAP_BLOCK_RESERVED = 0x8;  // never set
constexpr uint32_t HEAP_BLOCK_LAST = 0x10;     // highest block of its heap
constexpr uint32_t HEAP_BLOCK_ARRAY = 0x10000;  // allocated by operator new[]
constexpr uint32_t HEAP_BLOCK_MARKED = 0x20000;
// A free small block waiting on a thread's list of its size (with
// HEAP_BLOCK_FREE): it is neither merged nor taken by another list.
constexpr uint32_t HEAP_BLOCK_CACHED = 0x40;
// Flags that describe the heap's structure; callers cannot change them.
constexpr uint32_t HEAP_BLOCK_STRUCTURE_FLAGS =
    HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_RESERVED | HEAP_BLOCK_LAST | HEAP_BLOCK_CACHED;
// A request flag of EngineHeapAllocFor, never stored: the caller overwrites
// the whole block at once, so memory handed out for the first time is not
// filled with 0x5A.
constexpr uint32_t HEAP_ALLOC_NO_FILL = 0x80000000u;

// Free-list word of a block that is kept out of the free lists.
constexpr uint32_t HEAP_LIST_MARK_NONE = 0xFFFFFFFFu;

constexpr int32_t HEAP_BLOCK_HEADER_SIZE = 32;
constexpr int32_t HEAP_ALIGNMENT = 32;
constexpr int32_t HEAP_SIZE_CLASS_COUNT = 32;
// Each class of the highest bit is cut into 2^3 finer classes.
constexpr int32_t HEAP_SIZE_SUBCLASS_BITS = 3;
// Blocks of up to this many bytes (rounded) are cached per thread when freed.
constexpr int32_t HEAP_SMALL_BLOCK_LIMIT = 65536;
// Up to this many bytes, by exact size; above, used blocks take the room of
// their finer size class and are cached by class.
constexpr int32_t HEAP_EXACT_BLOCK_LIMIT = 2048;
constexpr int32_t HEAP_MIN_REGION_SIZE = 0x2000000;  // 32 MB
constexpr int32_t HEAP_REGION_EXTRA = 128;           // added to a request that needs its own heap
constexpr int32_t HEAP_DEFERRED_FREE_SLOTS = 256;
// Largest request a heap can serve.
constexpr int32_t HEAP_MAX_REQUEST = 0x7FFFFF00;

// The 32 bytes in front of every block's data. Addresses are stored in
// 32 bits: every heap lies below 4 GB.
struct HEAP_BLOCK_HEADER {
  uint32_t size;      // bytes of the data area (a multiple of 32 for handed-out blocks)
  uint32_t flags;     // HEAP_BLOCK_*
  uint32_t prev;      // header of the block physically below, 0 for the first
  uint32_t nextFree;  // next block of the same free list, 0 at its end; HEAP_LIST_MARK_NONE
                      // for a block kept out of the free lists
  uint32_t prevFree;  // previous element of the free list (a block or the class's head); of a used
                      // block, 0, or 1 once a shrinking resize cut it to half its room or
                      // less (merged when freed)
  uint32_t reserved;  // of a used block, and of a block cached on a thread's list: a check word
                      // derived from its address, size and neighbour below
  uint32_t word24;    // cleared when the block is handed out; of a block cached on a thread's
                      // list, the block two places further on it (the next one for larger blocks)
  uint32_t word28;    // cleared when the block is handed out

  // The words that a thread moving its own block between its user and its
  // lists without the lock (size, flags) and a thread working under the lock
  // on the block's neighbour (prev, reserved, and reading the others) use at
  // once: read and written as relaxed atomics, which are the plain loads and
  // stores on x86-64, so that a thread checker sees every such access as
  // intended. Inlined whole into the heap's own code, whose reads of
  // poisoned headers AddressSanitizer leaves unchecked.
  [[gnu::always_inline]] uint32_t LoadSize() const { return Load(size); }
  [[gnu::always_inline]] void StoreSize(uint32_t value) { Store(size, value); }
  [[gnu::always_inline]] uint32_t LoadFlags() const { return Load(flags); }
  [[gnu::always_inline]] void StoreFlags(uint32_t value) { Store(flags, value); }
  [[gnu::always_inline]] uint32_t LoadPrev() const { return Load(prev); }
  [[gnu::always_inline]] void StorePrev(uint32_t value) { Store(prev, value); }
  [[gnu::always_inline]] uint32_t LoadReserved() const { return Load(reserved); }
  [[gnu::always_inline]] void StoreReserved(uint32_t value) { Store(reserved, value); }

 private:
  [[gnu::always_inline, gnu::flatten]] static uint32_t Load(const uint32_t& word) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_relaxed);
  }
  [[gnu::always_inline, gnu::flatten]] static void Store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
  }
};
static_assert(sizeof(HEAP_BLOCK_HEADER) == 32);
static_assert(sizeof(HEAP_BLOCK_HEADER) == HEAP_BLOCK_HEADER_SIZE);

// Statistics summed over all heaps (largestFree is a maximum). Each heap's
// figures are those of its last consistent validation. Sums are kept within
// the 32-bit range.
struct ENGINE_HEAP_STATISTICS {
  int32_t totalSize;        // bytes requested for the heaps' regions
  int32_t largestFree;      // size of the largest free block
  int32_t freeBytes;        // sum of the free blocks' sizes
  int32_t usedBytes;        // sum of the used blocks' sizes
  int32_t blockCount;       // number of blocks
  int32_t peakSpan;         // highest span ever seen
  int32_t currentSpan;      // distance from the first to the last block header
  int32_t totalBlockBytes;  // sum of rounded size + 32 over all blocks
  int32_t overhead;         // sum of 32 + rounded size - size over all blocks
};
static_assert(sizeof(ENGINE_HEAP_STATISTICS) == 36);

// What one block looks like, for diagnostics and tests.
struct HEAP_BLOCK_INFO {
  void* data;          // the block's data address
  uint32_t size;       // header size field
  uint32_t flags;      // header flags
  bool listed;         // a free block that sits in its class's free list
  void* previousData;  // data address of the block physically below, null for the first
  void* nextData;      // data address of the block physically above, null for the last
};

// Allocation. n < 0 gives null; n = 0 counts as 1. Serves from the existing
// heaps in creation order, then from a new heap; null (after a failure
// report) when the system refuses the memory.
void* EngineHeapAlloc(int32_t n);
// Like EngineHeapAlloc, but takes the highest free block of each heap that
// fits and cuts the block from its top. Such blocks stay out of the free
// lists, also once freed.
void* EngineHeapAllocHigh(int32_t n);
// Frees a block; null and pointers that are not blocks of the engine heap
// are ignored. A free that arrives while the same thread is inside a heap
// operation is deferred to the next free.
void EngineHeapFree(void* p);
// A growing block moves into a block of the new size waiting on the thread's
// list when there is one (no lock); otherwise resizes in place when it can,
// else moves (the old block is freed). Null, with the block untouched, when p
// is not a used block or memory runs out.
void* EngineHeapRealloc(void* p, int32_t n);
// EngineHeapAlloc, then the n bytes cleared.
void* EngineHeapCalloc(int32_t n);
// Moves a block into a lower free block that can hold it; returns its
// (possibly unchanged) address.
void* EngineHeapMoveLower(void* p);

// Block queries. A pointer that is not a block of the engine heap answers 0.
int32_t EngineHeapGetBlockSize(const void* p);  // the rounded size
void EngineHeapSetBlockFlags(void* p, uint32_t mask, uint32_t value);
uint32_t EngineHeapGetBlockFlags(const void* p, uint32_t mask);
void EngineHeapMarkBlock(void* p);
bool EngineHeapGetBlockInfo(const void* p, HEAP_BLOCK_INFO* info);
// True when p lies inside one of the heaps' regions.
bool EngineHeapContains(const void* p);

// Consistency. level < 0 answers true without checking.
bool EngineHeapCheck(int32_t level = 0);
bool EngineHeapValidateAll();
void EngineHeapGetStatistics(ENGINE_HEAP_STATISTICS* record);
int64_t EngineHeapTotalSize();
int32_t EngineHeapGetHeapCount();

// Returns every heap's memory to the system. Only for a final release:
// every block handed out before becomes invalid.
void EngineHeapFreeAll();
// Enters and leaves the heap lock: waits for any heap operation of another
// thread to end.
void EngineHeapSync();
// Holds the heap lock as a heap operation does, so that heap calls of the
// same thread run as re-entrant calls until EngineHeapUnlock. Answers true
// when the thread was already inside a heap operation.
bool EngineHeapLock();
void EngineHeapUnlock();

// Writes "MemStats_%03d.txt" (the number rises with every dump) in the
// current directory: one 32-character line per block of the given heap,
// "address size flags state", in address order, in 512-byte sectors, the
// last one filled up with blanks. False when the file cannot be written or
// the heap does not exist.
bool EngineHeapDumpStats(int32_t heapIndex = 0);

// While one lives on a thread, a request the heap refuses on that thread is
// a warning in the log instead of a failure report: memory asked for on a
// script's behalf, whose size the script gave, and whose refusal the caller
// (the script machine's engine call) makes a script error.
class ENGINE_HEAP_REFUSALS_WARNED {
 public:
  ENGINE_HEAP_REFUSALS_WARNED();
  ~ENGINE_HEAP_REFUSALS_WARNED();
  ENGINE_HEAP_REFUSALS_WARNED(const ENGINE_HEAP_REFUSALS_WARNED&) = delete;
  ENGINE_HEAP_REFUSALS_WARNED& operator=(const ENGINE_HEAP_REFUSALS_WARNED&) = delete;
};

// What a caller of EngineHeapAllocFor does with a request the heap refused
// (after the heap has reported why), outside the heap's lock: its answer is
// the allocation's. The throwing operators new run the new-handler and try
// again, or throw.
using ENGINE_HEAP_REFUSAL = void* (*)(size_t n, uint32_t userFlags, size_t alignment);

// The global operators' entry points. EngineHeapAllocFor takes any size (a
// request above HEAP_MAX_REQUEST is refused like memory the system refuses),
// sets the given caller flags (such as HEAP_BLOCK_ARRAY) on the block and
// honours an alignment that is a power of two; a refused request gives null,
// or the answer of `refused` when one is given. EngineHeapFreeAligned frees
// what it returned for an alignment above 32.
void* EngineHeapAllocFor(size_t n, uint32_t userFlags, size_t alignment, ENGINE_HEAP_REFUSAL refused = nullptr);
// EngineHeapAllocFor for the plain and the array operator new: no caller
// flags, or HEAP_BLOCK_ARRAY, and the default alignment of new.
void* EngineHeapNew(size_t n, ENGINE_HEAP_REFUSAL refused);
void* EngineHeapNewArray(size_t n, ENGINE_HEAP_REFUSAL refused);
// EngineHeapFree for the operators delete, shaped for objects: the blocks of
// up to HEAP_EXACT_BLOCK_LIMIT bytes take the shortest path, the others one
// out of line.
void EngineHeapDelete(void* p);
void EngineHeapFreeAligned(void* p);

// Allocation functions shaped like the run-time library's. EngineMalloc and
// EngineFreeCounted keep a running count of the bytes of the blocks they
// handle; EngineCallocCount refuses a count x size that overflows.
void* EngineMalloc(size_t n);
void EngineFreeCounted(void* p);
void* EngineCallocCount(size_t count, size_t size);
void* EngineReallocCount(void* p, size_t n);
int64_t EngineMallocByteCount();

}  // namespace VYN

// The engine's debug forms of operators new and delete, which name the
// allocating source position; the position is not used.
void* operator new(size_t n, const char* file, int line);
void* operator new[](size_t n, const char* file, int line);
void operator delete(void* p, const char* file, int line) noexcept;
void operator delete[](void* p, const char* file, int line) noexcept;

#include "KernelCore/Sources/Memory/EngineHeap.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

// AddressSanitizer does not know the blocks of this heap. In sanitizer builds
// the heap poisons every block header and the data of every free block, so
// that use after free and overflows into headers are still caught; the heap's
// own code reads headers without instrumentation. LeakSanitizer is told to
// scan the heaps' regions, which hold most of the program's pointers.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYN_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VYN_HEAP_ASAN)
#define VYN_HEAP_ASAN 1
#endif

#if defined(VYN_HEAP_ASAN) || defined(VYN_SANITIZE)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(address, bytes) ASAN_POISON_MEMORY_REGION((address), (bytes))
#define HEAP_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION((address), (bytes))
#else
// Nothing is evaluated: a size read from a header is an atomic load, which
// the compiler would keep even unused.
#define HEAP_POISON(address, bytes) ((void)sizeof(address), (void)sizeof(bytes))
#define HEAP_UNPOISON(address, bytes) ((void)sizeof(address), (void)sizeof(bytes))
#endif
#if defined(VYN_HEAP_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#define HEAP_NOASAN __attribute__((no_sanitize_address))

namespace VYN {

namespace {

constexpr uint32_t kHeaderSize = HEAP_BLOCK_HEADER_SIZE;
constexpr uint32_t kAlignMask = HEAP_ALIGNMENT - 1;

// Free lists: 32 classes by the highest bit of the size, each cut in 8.
constexpr int32_t kSubclassBits = HEAP_SIZE_SUBCLASS_BITS;
constexpr int32_t kSubclasses = 1 << kSubclassBits;
constexpr int32_t kListCount = HEAP_SIZE_CLASS_COUNT * kSubclasses;

// Small blocks cached per thread: one list per size of 32 to
// HEAP_EXACT_BLOCK_LIMIT bytes, then one per finer class up to
// HEAP_SMALL_BLOCK_LIMIT, each holding at most kCachedPerSize blocks, and a
// list of blocks above kCachedCountedLimit bytes at most kCachedListBytes of
// them. Each list is bounded by its own count alone, so that lists of
// different sizes never wait for one another's updates.
constexpr uint32_t kExactLimit = HEAP_EXACT_BLOCK_LIMIT;
constexpr uint32_t kCachedLimit = HEAP_SMALL_BLOCK_LIMIT;
constexpr int32_t kExactSizes = kExactLimit / HEAP_ALIGNMENT;
constexpr int32_t kExactLimitBit = __builtin_ctz(kExactLimit);
constexpr int32_t kCachedLimitBit = __builtin_ctz(kCachedLimit);
static_assert((kExactLimit & (kExactLimit - 1)) == 0 && (kCachedLimit & (kCachedLimit - 1)) == 0 &&
              kExactLimit > HEAP_ALIGNMENT << kSubclassBits && kExactLimit < kCachedLimit);
constexpr int32_t kCacheLists = kExactSizes + (kCachedLimitBit - kExactLimitBit) * kSubclasses;
constexpr uint16_t kCachedPerSize = 2048;
constexpr uint32_t kCachedCountedLimit = 512;
constexpr uint32_t kCachedListBytes = 256u << 10;

// The check word of a used block's header: blocks write it when they are
// handed out and clear it when they are freed into the heap, so a free finds
// a real used block from its own header (flags used, check word right). A
// block waiting on a thread's list keeps it, written for its room, so that a
// request that takes it back at that size need not write it again.
constexpr uint32_t kCheckKey = 0x5EB10C4Bu;

// The free-list word of a used block (prevFree) that a shrinking resize cut
// to half its room or less: the block lies where a much larger one lay, next
// to free memory, so when freed it is merged under the lock instead of
// waiting on a thread's list, where it would keep the free memory around it
// in pieces. Never an address.
constexpr uint32_t kMergeWhenFreed = 1;

// Heaps whose ranges the lock-free paths know (a heap is at least 32 MB, so
// these cover the whole low 4 GB).
constexpr int32_t kMaxRangedHeaps = 160;

// Where heaps are reserved: from 1 GB upwards, then from 256 MB, then
// wherever the system places a 32-bit mapping. Under AddressSanitizer the
// low application memory ends where its shadow begins.
constexpr uintptr_t kPreferredStart = 0x40000000u;
constexpr uintptr_t kSecondaryStart = 0x10000000u;
constexpr uintptr_t kReservationStep = 0x1000000u;  // 16 MB
#if defined(VYN_HEAP_ASAN)
constexpr uintptr_t kLowLimit = 0x7FFF8000u;
#else
constexpr uintptr_t kLowLimit = 0x100000000u;
#endif

// The words an over-aligned allocation leaves in front of the address it
// hands out, pointing back to its block. Their flags are neither free nor
// used, so the marker can never be taken for a block.
constexpr uint32_t kAlignedMarkerSize = 0xA11C0DE5u;
constexpr uint32_t kAlignedMarkerFlags = 0x40000000u;

// One heap: its record sits in the first pages of its own reservation, so
// that the free-list heads, like the blocks, have 32-bit addresses.
struct ENGINE_HEAP {
  uint8_t* base;                // start of the region
  uint32_t size;                // bytes requested for the region
  HEAP_BLOCK_HEADER* first;     // lowest block
  HEAP_BLOCK_HEADER* last;      // highest block (the one with the last flag)
  uint64_t recordedBlockBytes;  // sum of rounded size + 32 over all blocks, fixed at creation
  uint64_t fillMark;            // memory below has been handed out or written by the heap
  // Figures of the last consistent validation.
  int64_t largestFree;
  int64_t freeBytes;
  int64_t usedBytes;
  int64_t blockCount;
  int64_t peakSpan;
  int64_t currentSpan;
  int64_t totalBlockBytes;
  int64_t overhead;
  uint8_t busy;                 // set while an operation works inside this heap
  ENGINE_HEAP* next;            // the heap list, in creation order
  uint32_t nonEmptyClasses;     // bit i set while a list of class i is not empty
  uint8_t nonEmptyLists[HEAP_SIZE_CLASS_COUNT];  // per class: bit j set while its list j is not empty
  void* mapping;
  size_t mappingSize;
  alignas(32) HEAP_BLOCK_HEADER freeHeads[kListCount];
};

// One list of a thread's small blocks.
struct CACHE_LIST {
  uint32_t head;       // the first block's header, 0 for none
  uint32_t vacancies;  // blocks the list may still take: its bound less the blocks it holds
};

// The small blocks a thread has freed, by size (32-byte steps, then by finer
// class), linked through their nextFree words. Plain data: thread-local storage without a
// constructor costs nothing to reach.
struct THREAD_CACHE {
  // What g_gate holds while the lock-free paths may use the lists: the
  // lists' epoch (GateOf) while they are in use and the thread is outside
  // heap operations, 0 otherwise.
  uint32_t gate;
  CACHE_LIST lists[kCacheLists];
  uint32_t epoch;  // the heaps' epoch the lists belong to; 0 unless CACHE_ACTIVE
  uint8_t state;   // CACHE_NEW, CACHE_ACTIVE or CACHE_GONE
};
constexpr uint8_t CACHE_NEW = 0;
constexpr uint8_t CACHE_ACTIVE = 1;
constexpr uint8_t CACHE_GONE = 2;  // the thread is ending: only the locked paths

struct HEAP_RANGE {
  uint32_t low;   // first block header
  uint32_t high;  // end of the last block
};

// Reports wait until the thread leaves its outermost heap operation: a
// report logs and may allocate, which must not happen inside the lock.
struct PENDING_REPORTS {
  bool any;
  bool reentry;
  bool busyHeap;
  bool deferredDropped;
  bool installTranslator;  // the first heap was created: install the fault translator
  uint64_t refusedBytes;  // a request the system refused, 0 for none
  const void* badPointer;  // a free of an address inside a heap that is no used block
};

// ---- process-wide state (constant-initialised: usable before any static
// constructor has run) ----
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Heap operations in progress on this thread: the thread holds the lock
// while it is not 0.
thread_local int32_t t_depth = 0;
thread_local THREAD_CACHE t_cache = {};
// Rises when every heap is given back (EngineHeapFreeAll): cached lists of
// an older epoch are dropped. Never 0, the epoch of lists not in use.
std::atomic<uint32_t> g_epoch{1};
// The lock-free paths' one test: a thread's lists serve them while its gate
// word equals this one, which is the heaps' epoch (GateOf), plus
// kGateDeferred while a deferred free waits (the frees then take the lock,
// which carries it out).
constexpr uint32_t kGateDeferred = 1;
constexpr uint32_t GateOf(uint32_t epoch) { return epoch << 2 | 2; }
std::atomic<uint32_t> g_gate{GateOf(1)};
HEAP_RANGE g_ranges[kMaxRangedHeaps] = {};
// The low 4 GB in 16 MB granules: the block ranges of the (at most two) heaps
// that share each granule, so that the lock-free paths test a block's
// address against two ranges whatever the number of heaps. An empty range
// holds no address.
constexpr int32_t kGranuleBits = 24;
struct GRANULE_RANGES {
  HEAP_RANGE ranges[2];
};
GRANULE_RANGES g_granules[(uint64_t{1} << 32) >> kGranuleBits] = {};
// The block range of the first heap, which holds most blocks: tested first,
// on its own, in one comparison. A data address p is that of a 32-byte
// aligned header inside the range when p - bias, rotated right by five bits
// (the alignment bits become high bits), is below `units`; an address below
// the bias wraps to a large value. Without a first heap the bias is half
// the address space, which leaves every address of the program at least
// 2^58 after the rotation, and `units` is 0: a thread that reads one word
// of the range before the other is set or cleared refuses every address.
constexpr uint64_t kNoHeapBias = uint64_t{1} << 63;
struct FIRST_HEAP_RANGE {
  uint64_t bias;   // first header + 32
  uint64_t units;  // headers' 32-byte steps from the first header to the end of the range
};
static_assert(HEAP_ALIGNMENT == 1 << 5 && HEAP_BLOCK_HEADER_SIZE == HEAP_ALIGNMENT);
FIRST_HEAP_RANGE g_firstRange = {kNoHeapBias, 0};
ENGINE_HEAP* g_rangeHeaps[kMaxRangedHeaps] = {};
std::atomic<int32_t> g_rangeCount{0};
ENGINE_HEAP* g_firstHeap = nullptr;
ENGINE_HEAP* g_lastHeap = nullptr;
int32_t g_heapCount = 0;
void* g_deferred[HEAP_DEFERRED_FREE_SLOTS] = {};
std::atomic<int32_t> g_deferredCount{0};
uintptr_t g_nextReservation = kPreferredStart;
bool g_forkHandlersInstalled = false;
bool g_heapEverCreated = false;
std::atomic<int64_t> g_countedBytes{0};
std::atomic<int32_t> g_dumpCounter{0};

thread_local PENDING_REPORTS t_pending = {};
// Scopes of ENGINE_HEAP_REFUSALS_WARNED open on the thread.
thread_local int32_t t_refusalsWarned = 0;

// ---- addresses ----
inline uint32_t Addr(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline HEAP_BLOCK_HEADER* Hdr(uint64_t address) {
  return reinterpret_cast<HEAP_BLOCK_HEADER*>(static_cast<uintptr_t>(address));
}
inline uint64_t Rounded(uint64_t size) { return (size + kAlignMask) & ~uint64_t{kAlignMask}; }
inline void* DataOf(HEAP_BLOCK_HEADER* block) { return block + 1; }

// The room a used block of `rounded` bytes takes: those bytes, or for a size
// cached by class, the size raised to the next boundary of its finer class.
constexpr uint64_t RoomFor(uint64_t rounded) {
  if (rounded - (kExactLimit + 1) >= kCachedLimit - kExactLimit) return rounded;
  const int32_t sizeClass = 31 - __builtin_clz(static_cast<uint32_t>(rounded) - 1);
  const uint64_t step = uint64_t{1} << (sizeClass - kSubclassBits);
  return (rounded + step - 1) & ~(step - 1);
}

// Free and available to merges, splits and the lists: a cached block is free
// but belongs to its thread's list.
HEAP_NOASAN inline bool IsFree(const HEAP_BLOCK_HEADER* block) {
  return (block->LoadFlags() & (HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED)) == HEAP_BLOCK_FREE;
}

// The bytes from the end of a block's header to the next header: a free
// block's size (rounded), a used or cached block's room. A used block's size
// rounds up to its room and a cached block's size is its room, so that a
// thread reading the size and the flags while the block's own thread moves
// it between its user and its lists without the lock (each move writes the
// two words one after the other) finds the room whichever moment of the
// move each word shows.
HEAP_NOASAN inline uint64_t RoomOf(const HEAP_BLOCK_HEADER* block) {
  const uint64_t rounded = Rounded(block->LoadSize());
  return IsFree(block) ? rounded : RoomFor(rounded);
}

HEAP_NOASAN inline uint64_t EndOf(const HEAP_BLOCK_HEADER* block) {
  return uint64_t{Addr(block)} + kHeaderSize + RoomOf(block);
}
HEAP_NOASAN inline HEAP_BLOCK_HEADER* NextOf(const HEAP_BLOCK_HEADER* block) {
  return Hdr(EndOf(block));
}
HEAP_NOASAN inline HEAP_BLOCK_HEADER* PrevOf(const HEAP_BLOCK_HEADER* block) {
  const uint32_t below = block->LoadPrev();
  return below ? Hdr(below) : nullptr;
}
// Of the block's address, room and neighbour below: a header that is
// damaged, or left behind inside another block, does not match it. A block
// keeps it while its size changes within its room (a thread's list by class
// taking it or taking it back, a resize in place, all without the lock), so
// that only the locked paths write it, and so that a change of the
// neighbour below, made under the lock while the block's own thread moves
// it between its lists and its user, seals it anew without a race.
// RoomWord: the same for a size of the lists by exact size (its own room).
HEAP_NOASAN inline uint32_t RoomWord(const HEAP_BLOCK_HEADER* block, uint32_t room) {
  return Addr(block) ^ (room * 0x9E3779B1u) ^ (block->LoadPrev() * 0x85EBCA6Bu) ^ kCheckKey;
}
HEAP_NOASAN inline uint32_t CheckWordFor(const HEAP_BLOCK_HEADER* block, uint32_t size) {
  return RoomWord(block, static_cast<uint32_t>(RoomFor(Rounded(size))));
}
HEAP_NOASAN inline uint32_t CheckWord(const HEAP_BLOCK_HEADER* block) { return CheckWordFor(block, block->LoadSize()); }
// Writes the check word of a used block after its size or neighbour changed.
HEAP_NOASAN inline void Seal(HEAP_BLOCK_HEADER* block) { block->StoreReserved(CheckWord(block)); }
HEAP_NOASAN inline bool IsListed(const HEAP_BLOCK_HEADER* block) {
  return block->nextFree != HEAP_LIST_MARK_NONE;
}

// The list of a free block of that many bytes (at least 32): its class by
// the highest bit, and the next three bits below it.
inline int32_t ListIndexOf(uint32_t value) {
  if (value < static_cast<uint32_t>(HEAP_ALIGNMENT)) return 0;
  const int32_t sizeClass = OS::GetHighestBitIndex(value);
  return sizeClass * kSubclasses + static_cast<int32_t>((value >> (sizeClass - kSubclassBits)) & (kSubclasses - 1));
}
inline int32_t ListIndex(uint64_t size) {
  const uint64_t rounded = Rounded(size);
  return ListIndexOf(static_cast<uint32_t>(rounded > UINT32_MAX ? UINT32_MAX : rounded));
}

// The first list whose every block holds `rounded` bytes: the size raised
// to the next boundary of the finer classes (the size's own list when it
// lies on one).
inline int32_t FittingListIndex(uint32_t rounded) {
  const int32_t sizeClass = OS::GetHighestBitIndex(rounded);
  const uint64_t raised = uint64_t{rounded} + (uint64_t{1} << (sizeClass - kSubclassBits)) - 1;
  return raised > UINT32_MAX ? kListCount : ListIndexOf(static_cast<uint32_t>(raised));
}

// ---- poisoning ----
HEAP_NOASAN inline void PoisonBlock(HEAP_BLOCK_HEADER* block) {
  // Header and data: a free block.
  HEAP_POISON(block, kHeaderSize + Rounded(block->LoadSize()));
}
HEAP_NOASAN inline void ExposeData(HEAP_BLOCK_HEADER* block) {
  HEAP_POISON(block, kHeaderSize);
  HEAP_UNPOISON(DataOf(block), Rounded(block->LoadSize()));
}

// Fills with 0x5A the data of a block, from `from` on, that lies above the
// fill mark: memory handed out for the first time. The mark follows blocks
// that start at or below it.
HEAP_NOASAN inline void FillFresh(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block, uint64_t from, bool fill = true) {
  uint64_t end = EndOf(block);
  uint64_t start = from > heap->fillMark ? from : heap->fillMark;
  if (fill && start < end) {
    // A used block's room past its data stays poisoned: it is filled
    // through a moment's unpoisoning.
    HEAP_UNPOISON(Hdr(start), end - start);
    memset(Hdr(start), 0x5A, end - start);
    const uint64_t exposed = uint64_t{Addr(block)} + kHeaderSize + Rounded(block->LoadSize());
    const uint64_t slack = exposed > start ? exposed : start;
    if (slack < end) HEAP_POISON(Hdr(slack), end - slack);
  }
  if (Addr(block) <= heap->fillMark && heap->fillMark < end) heap->fillMark = end;
}

// ---- reports ----
void EmitPendingReports() {
  PENDING_REPORTS pending = t_pending;
  t_pending = {};
  if (pending.installTranslator) OS::InstallExceptionTranslator();
  if (pending.refusedBytes && t_refusalsWarned > 0)
    LogWarning("EngineHeap: the system refused memory for a request of %llu bytes",
               static_cast<unsigned long long>(pending.refusedBytes));
  else if (pending.refusedBytes)
    ReportFailure("EngineHeap: the system refused memory for a request of %llu bytes",
                  static_cast<unsigned long long>(pending.refusedBytes));
  if (pending.reentry) ReportFailure("EngineHeap: heap operation entered again by the thread running one");
  if (pending.busyHeap) ReportFailure("EngineHeap: heap busy");
  if (pending.deferredDropped) LogWarning("EngineHeap: deferred-free table full, a block stays allocated");
  if (pending.badPointer) LogWarning("EngineHeap: %p is not an allocated block", pending.badPointer);
}

// ---- the lock ----
// The thread leaves its outermost heap operation: its lists serve the
// lock-free paths again when they are in use.
inline void OpenGate() { t_cache.gate = t_cache.epoch ? GateOf(t_cache.epoch) : 0; }

void ForkPrepare() { pthread_mutex_lock(&g_lock); }
void ForkParent() { pthread_mutex_unlock(&g_lock); }
// Only the forking thread survives in the child; it took the lock for the
// fork and releases it there as a lock, so that a thread checker follows the
// child's heap operations after it.
void ForkChild() { pthread_mutex_unlock(&g_lock); }

// Enters the lock for one heap operation. A non-zero depth on entry means the
// same thread is already inside an operation and holds the lock.
class HEAP_OPERATION {
 public:
  explicit HEAP_OPERATION(bool reportReentry) {
    m_reentered = t_depth > 0;
    if (!m_reentered) {
      pthread_mutex_lock(&g_lock);
      t_cache.gate = 0;
    }
    ++t_depth;
    if (m_reentered && reportReentry) {
      t_pending.reentry = true;
      t_pending.any = true;
    }
  }
  ~HEAP_OPERATION() {
    bool outermost = --t_depth == 0;
    if (!outermost) return;
    OpenGate();
    bool installForkHandlers = !g_forkHandlersInstalled && g_firstHeap;
    if (installForkHandlers) g_forkHandlersInstalled = true;
    pthread_mutex_unlock(&g_lock);
    if (installForkHandlers) pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    if (outermost && t_pending.any) EmitPendingReports();
  }
  HEAP_OPERATION(const HEAP_OPERATION&) = delete;
  HEAP_OPERATION& operator=(const HEAP_OPERATION&) = delete;

  bool Reentered() const { return m_reentered; }

 private:
  bool m_reentered;
};

// Marks a heap busy for the duration of a scope.
class BUSY_SCOPE {
 public:
  explicit BUSY_SCOPE(ENGINE_HEAP* heap) : m_heap(heap) { heap->busy = 1; }
  ~BUSY_SCOPE() { m_heap->busy = 0; }
  BUSY_SCOPE(const BUSY_SCOPE&) = delete;
  BUSY_SCOPE& operator=(const BUSY_SCOPE&) = delete;

 private:
  ENGINE_HEAP* m_heap;
};

void NoteBusyHeap() {
  t_pending.busyHeap = true;
  t_pending.any = true;
}

// ---- free lists ----
HEAP_NOASAN void InsertFree(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  // Free blocks have sizes that are multiples of 32.
  const int32_t list = ListIndexOf(block->LoadSize());
  HEAP_BLOCK_HEADER* head = &heap->freeHeads[list];
  block->nextFree = head->nextFree;
  block->prevFree = Addr(head);
  if (head->nextFree) Hdr(head->nextFree)->prevFree = Addr(block);
  head->nextFree = Addr(block);
  heap->nonEmptyClasses |= 1u << (list / kSubclasses);
  heap->nonEmptyLists[list / kSubclasses] |= static_cast<uint8_t>(1u << (list % kSubclasses));
}

HEAP_NOASAN void RemoveFree(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  uint32_t previous = block->prevFree;
  Hdr(previous)->nextFree = block->nextFree;
  if (block->nextFree) {
    Hdr(block->nextFree)->prevFree = previous;
  } else {
    // The last element went; when the head came before it, the list is empty.
    uint32_t heads = Addr(&heap->freeHeads[0]);
    uint32_t offset = previous - heads;
    if (offset < sizeof heap->freeHeads) {
      const uint32_t list = offset / kHeaderSize;
      uint8_t& lists = heap->nonEmptyLists[list / kSubclasses];
      lists = static_cast<uint8_t>(lists & ~(1u << (list % kSubclasses)));
      if (lists == 0) heap->nonEmptyClasses &= ~(1u << (list / kSubclasses));
    }
  }
  block->nextFree = 0;
  block->prevFree = 0;
}

HEAP_NOASAN inline void RemoveIfListed(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  if (IsListed(block)) RemoveFree(heap, block);
}

// Links the block above `block` back to it, or makes `block` the heap's last.
HEAP_NOASAN inline void LinkFollower(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  if (block->LoadFlags() & HEAP_BLOCK_LAST) {
    heap->last = block;
  } else {
    HEAP_BLOCK_HEADER* above = NextOf(block);
    above->StorePrev(Addr(block));
    // A used block above is sealed again, and so is a block waiting on a
    // thread's list, which keeps its check word for the request that takes
    // it; the choice is made without a branch, which would follow the
    // unpredictable state of the neighbour.
    static_assert(HEAP_BLOCK_USED == 1u << 2 && HEAP_BLOCK_CACHED == 1u << 6);
    const uint32_t flags = above->LoadFlags();
    const uint32_t sealed = 0u - (((flags >> 2) | (flags >> 6)) & 1u);
    above->StoreReserved((CheckWord(above) & sealed) | (above->LoadReserved() & ~sealed));
  }
}

// ---- block lookup ----
enum class LOOKUP { NOT_IN_HEAP, NOT_A_BLOCK, BLOCK };

// Checks that a header inside the heap's block range is a real block: sane
// flags, and neighbours that agree with it. Every read stays inside the heap.
HEAP_NOASAN bool IsPlausibleBlock(const ENGINE_HEAP* heap, const HEAP_BLOCK_HEADER* block) {
  uint32_t flags = block->LoadFlags();
  bool free = flags & HEAP_BLOCK_FREE;
  bool used = flags & HEAP_BLOCK_USED;
  if (free == used || (flags & HEAP_BLOCK_RESERVED)) return false;
  uint64_t end = EndOf(block);
  if (flags & HEAP_BLOCK_LAST) {
    if (block != heap->last) return false;
  } else {
    if (block == heap->last || end > Addr(heap->last)) return false;
    if (Hdr(end)->LoadPrev() != Addr(block)) return false;
  }
  if (block->LoadPrev() == 0) return block == heap->first;
  if (block == heap->first) return false;
  uint32_t below = block->LoadPrev();
  if ((below & kAlignMask) || below < Addr(heap->first) || below >= Addr(block)) return false;
  return EndOf(Hdr(below)) == Addr(block);
}

HEAP_NOASAN LOOKUP FindBlock(const void* p, ENGINE_HEAP** heapOut, HEAP_BLOCK_HEADER** blockOut) {
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  if (address < kHeaderSize || address > UINT32_MAX) return LOOKUP::NOT_IN_HEAP;
  uint32_t header = static_cast<uint32_t>(address - kHeaderSize);
  // Every heap is tested (they do not overlap), so that no branch depends
  // on which of them holds the block.
  ENGINE_HEAP* holder = nullptr;
  for (ENGINE_HEAP* heap = g_firstHeap; heap; heap = heap->next)
    holder = header - Addr(heap->first) <= Addr(heap->last) - Addr(heap->first) ? heap : holder;
  if (!holder) return LOOKUP::NOT_IN_HEAP;
  HEAP_BLOCK_HEADER* block = Hdr(header);
  if (header & kAlignMask) return LOOKUP::NOT_A_BLOCK;
  // A used block proves itself by its own header (flags and check word);
  // anything else is checked against its neighbours.
  const int provenUsed =
      int((block->LoadFlags() & (HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_RESERVED | HEAP_BLOCK_CACHED)) ==
          HEAP_BLOCK_USED) &
      int(block->LoadReserved() == CheckWord(block)) &
      int(EndOf(block) <= uint64_t{Addr(holder->first)} + holder->recordedBlockBytes);
  if (!provenUsed && !IsPlausibleBlock(holder, block)) return LOOKUP::NOT_A_BLOCK;
  *heapOut = holder;
  *blockOut = block;
  return LOOKUP::BLOCK;
}

HEAP_NOASAN bool FindUsedBlock(const void* p, ENGINE_HEAP** heapOut, HEAP_BLOCK_HEADER** blockOut) {
  return FindBlock(p, heapOut, blockOut) == LOOKUP::BLOCK && ((*blockOut)->LoadFlags() & HEAP_BLOCK_USED);
}

// ---- validation ----
HEAP_NOASAN bool IsListElement(const ENGINE_HEAP* heap, uint32_t address) {
  uint32_t heads = Addr(&heap->freeHeads[0]);
  if (address >= heads && address < heads + sizeof heap->freeHeads) return ((address - heads) & kAlignMask) == 0;
  return !(address & kAlignMask) && address >= Addr(heap->first) && address <= Addr(heap->last);
}

// Walks the blocks and the free lists. A consistent heap stores its figures.
HEAP_NOASAN bool ValidateHeap(ENGINE_HEAP* heap) {
  const uint64_t start = Addr(heap->first);
  const uint64_t end = start + heap->recordedBlockBytes;
  int64_t largest = 0, freeBytes = 0, usedBytes = 0, count = 0, total = 0, overhead = 0, listedBlocks = 0;
  uint32_t expectedPrev = 0;
  bool previousFree = false;
  uint64_t at = start;
  for (;;) {
    if (at + kHeaderSize > end) return false;
    HEAP_BLOCK_HEADER* block = Hdr(at);
    if (block->LoadPrev() != expectedPrev) return false;
    // Another thread may take this block from its lists or put it on them
    // meanwhile, without the lock: its flags and size are read until the
    // flags stay the same across the reads. Taking a block writes its flags
    // before its size, putting one its size (its room) before its flags, so
    // that the size read between two equal reads of the flags is that of
    // the block in the state they say, or, for a used block, its room.
    uint32_t flags = 0, size = 0;
    for (int32_t tries = 0; tries < 1000; ++tries) {
      flags = block->LoadFlags();
      std::atomic_signal_fence(std::memory_order_acquire);
      size = block->LoadSize();
      std::atomic_signal_fence(std::memory_order_acquire);
      if (block->LoadFlags() == flags) break;
    }
    bool free = flags & HEAP_BLOCK_FREE;
    bool cached = flags & HEAP_BLOCK_CACHED;
    if (free == bool(flags & HEAP_BLOCK_USED) || (flags & HEAP_BLOCK_RESERVED) || (cached && !free)) return false;
    // RoomOf of the values read.
    uint64_t rounded = Rounded(size);
    if (flags & HEAP_BLOCK_USED) rounded = RoomFor(rounded);
    if (at + kHeaderSize + rounded > end) return false;
    if (cached) {
      // Waiting on a thread's list of its size or class: free, but never
      // merged; its size is the room it takes.
      if (rounded == 0 || rounded > kCachedLimit || RoomFor(rounded) != rounded) return false;
      // It waits sealed, so that its check word serves the request taking it.
      if (block->LoadReserved() != CheckWordFor(block, size)) return false;
      if (size > largest) largest = size;
      freeBytes += size;
      free = false;
    } else if (free) {
      if (previousFree) return false;  // two free neighbours: a missed merge
      if (size > largest) largest = size;
      freeBytes += size;
      if (IsListed(block)) {
        // Linked into a list: the element before it must point to it.
        if (!IsListElement(heap, block->prevFree) || Hdr(block->prevFree)->nextFree != at) return false;
        ++listedBlocks;
      }
    } else {
      usedBytes += size;
    }
    ++count;
    total += rounded + kHeaderSize;
    overhead += kHeaderSize + rounded - size;
    previousFree = free;
    if (flags & HEAP_BLOCK_LAST) {
      if (block != heap->last) return false;
      break;
    }
    if (block == heap->last) return false;
    expectedPrev = static_cast<uint32_t>(at);
    at += kHeaderSize + rounded;
  }
  if (static_cast<uint64_t>(total) != heap->recordedBlockBytes) return false;

  // Every list holds distinct free blocks of its class, linked both ways; with
  // the count above, every listed free block is in its list.
  int64_t inLists = 0;
  for (int32_t list = 0; list < kListCount; ++list) {
    const HEAP_BLOCK_HEADER* head = &heap->freeHeads[list];
    uint32_t previous = Addr(head);
    for (uint32_t element = head->nextFree; element; element = Hdr(element)->nextFree) {
      if (++inLists > listedBlocks) return false;  // also ends a cycle
      if (!IsListElement(heap, element) || element < start) return false;
      const HEAP_BLOCK_HEADER* block = Hdr(element);
      if (!IsFree(block) || !IsListed(block) || block->prevFree != previous) return false;
      if (ListIndex(block->LoadSize()) != list) return false;
      previous = element;
    }
    bool nonEmpty = heap->nonEmptyLists[list / kSubclasses] & (1u << (list % kSubclasses));
    if (nonEmpty != (head->nextFree != 0)) return false;
  }
  for (int32_t sizeClass = 0; sizeClass < HEAP_SIZE_CLASS_COUNT; ++sizeClass)
    if (bool(heap->nonEmptyClasses & (1u << sizeClass)) != (heap->nonEmptyLists[sizeClass] != 0)) return false;
  if (inLists != listedBlocks) return false;

  heap->largestFree = largest;
  heap->freeBytes = freeBytes;
  heap->usedBytes = usedBytes;
  heap->blockCount = count;
  heap->totalBlockBytes = total;
  heap->overhead = overhead;
  heap->currentSpan = static_cast<int64_t>((Addr(heap->last) - start) & ~uint64_t{kAlignMask});
  if (heap->currentSpan > heap->peakSpan) heap->peakSpan = heap->currentSpan;
  return true;
}

HEAP_NOASAN bool ValidateAllLocked() {
  bool consistent = true;
  for (ENGINE_HEAP* heap = g_firstHeap; heap; heap = heap->next)
    if (!ValidateHeap(heap)) consistent = false;
  return consistent;
}

// ---- heap creation ----
void* TryMapAt(uintptr_t address, size_t bytes) {
  void* mapping = mmap(reinterpret_cast<void*>(address), bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a
  // hint and may map elsewhere: only memory below the limit will do.
  if (reinterpret_cast<uintptr_t>(mapping) + bytes > kLowLimit) {
    munmap(mapping, bytes);
    return nullptr;
  }
  return mapping;
}

void* ReserveLowMemory(size_t bytes) {
  if (bytes >= kLowLimit) return nullptr;
  for (uintptr_t at = g_nextReservation; at + bytes <= kLowLimit; at += kReservationStep) {
    if (void* mapping = TryMapAt(at, bytes)) {
      g_nextReservation = (reinterpret_cast<uintptr_t>(mapping) + bytes + kReservationStep - 1) & ~(kReservationStep - 1);
      return mapping;
    }
  }
  for (uintptr_t at = kSecondaryStart; at < kPreferredStart && at + bytes <= kLowLimit; at += kReservationStep)
    if (void* mapping = TryMapAt(at, bytes)) return mapping;
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  if (reinterpret_cast<uintptr_t>(mapping) + bytes > kLowLimit) {
    munmap(mapping, bytes);
    return nullptr;
  }
  return mapping;
}

// A new heap able to serve a request of `request` bytes.
HEAP_NOASAN ENGINE_HEAP* CreateHeap(uint64_t request) {
  uint64_t regionSize = request + HEAP_REGION_EXTRA;
  if (regionSize < static_cast<uint64_t>(HEAP_MIN_REGION_SIZE)) regionSize = HEAP_MIN_REGION_SIZE;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t recordBytes = (sizeof(ENGINE_HEAP) + page - 1) & ~(page - 1);
  const uint64_t mappingSize = (recordBytes + regionSize + page - 1) & ~uint64_t(page - 1);
  if (mappingSize >= kLowLimit) return nullptr;
  void* mapping = ReserveLowMemory(static_cast<size_t>(mappingSize));
  if (!mapping) return nullptr;

  // Fresh memory reads 0x5A. The region is filled as it is first handed out
  // (FillFresh), not at once: a heap costs no time and no resident memory
  // for the part the program never uses (counted in the kernel's huge pages
  // where it gives them). Huge pages, where the kernel has them, let the
  // first touch of 2 MB map all of it in one fault instead of one fault per
  // 4 KB page (a databank's buffer and objects, a pool's chunks), and the
  // blocks spread over them take fewer TLB entries. The advice comes before
  // anything is written: the kernel maps a 2 MB range touched before it in
  // 4 KB pages, one fault each.
#if defined(MADV_HUGEPAGE)
  madvise(mapping, static_cast<size_t>(mappingSize), MADV_HUGEPAGE);
#endif

  ENGINE_HEAP* heap = new (mapping) ENGINE_HEAP{};
  heap->mapping = mapping;
  heap->mappingSize = static_cast<size_t>(mappingSize);
  heap->base = static_cast<uint8_t*>(mapping) + recordBytes;
  heap->size = static_cast<uint32_t>(regionSize);

  // One free block covers the region: from its first 32-byte boundary to the
  // 32-byte boundary at or above (region end - 33).
  uint64_t first = Rounded(reinterpret_cast<uintptr_t>(heap->base));
  uint64_t blockEnd = Rounded(reinterpret_cast<uintptr_t>(heap->base) + regionSize - 33);
  HEAP_BLOCK_HEADER* block = Hdr(first);
  *block = HEAP_BLOCK_HEADER{};
  block->StoreSize(static_cast<uint32_t>(blockEnd - first - kHeaderSize));
  block->StoreFlags(HEAP_BLOCK_FREE | HEAP_BLOCK_LAST);
  block->StorePrev(0);
  heap->first = block;
  heap->last = block;
  heap->recordedBlockBytes = blockEnd - first;
  heap->fillMark = first + kHeaderSize;
  InsertFree(heap, block);
  ValidateHeap(heap);

  HEAP_POISON(heap->base, regionSize);
#if defined(VYN_HEAP_ASAN)
  __lsan_register_root_region(heap->base, regionSize);
#endif
  return heap;
}

void AppendHeap(ENGINE_HEAP* heap) {
  if (g_lastHeap)
    g_lastHeap->next = heap;
  else
    g_firstHeap = heap;
  g_lastHeap = heap;
  ++g_heapCount;
  // Made known to the lock-free paths once complete.
  const int32_t ranged = g_rangeCount.load(std::memory_order_relaxed);
  if (ranged < kMaxRangedHeaps) {
    g_ranges[ranged].low = Addr(heap->first);
    g_ranges[ranged].high = static_cast<uint32_t>(Addr(heap->first) + heap->recordedBlockBytes);
    g_rangeHeaps[ranged] = heap;
    g_rangeCount.store(ranged + 1, std::memory_order_release);
  }
  // A heap is larger than a granule: a granule meets the end of one heap and
  // the start of the next at most. A heap that found no free place stays
  // unknown to the lock-free paths there (the locked paths serve it).
  const HEAP_RANGE range = {Addr(heap->first), static_cast<uint32_t>(Addr(heap->first) + heap->recordedBlockBytes)};
  if (g_firstRange.units == 0)
    g_firstRange = {uint64_t{range.low} + kHeaderSize, (range.high - range.low) / kHeaderSize};
  for (uint32_t granule = range.low >> kGranuleBits; granule <= (range.high - 1) >> kGranuleBits; ++granule) {
    for (HEAP_RANGE& slot : g_granules[granule].ranges) {
      if (slot.low != slot.high) continue;
      slot = range;
      break;
    }
  }
}

// The heap whose blocks cover the header address, for the lock-free paths;
// null when none.
inline ENGINE_HEAP* RangedHeapOf(uint32_t header) {
  const int32_t count = g_rangeCount.load(std::memory_order_acquire);
  for (int32_t i = 0; i < count; ++i)
    if (header >= g_ranges[i].low && header < g_ranges[i].high) return g_rangeHeaps[i];
  return nullptr;
}

// True when the header address lies in the blocks of a heap the lock-free
// paths know. Both ranges of its granule are tested, so that the branch the
// caller takes does not depend on which heap holds the block.
inline bool IsInRangedHeap(uint32_t header) {
  const HEAP_RANGE* ranges = g_granules[header >> kGranuleBits].ranges;
  return (header - ranges[0].low < ranges[0].high - ranges[0].low) |
         (header - ranges[1].low < ranges[1].high - ranges[1].low);
}

// True when p is the data address of a block header inside the first heap's
// block range (null and unaligned addresses are not).
inline bool IsFirstHeapData(const void* p) {
  return std::rotr(reinterpret_cast<uintptr_t>(p) - g_firstRange.bias, 5) < g_firstRange.units;
}

// The same for every heap the lock-free paths know.
inline bool IsRangedHeapData(const void* p) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  if ((address & kAlignMask) || address < kHeaderSize || address > UINT32_MAX) return false;
  return IsInRangedHeap(static_cast<uint32_t>(address - kHeaderSize));
}

// ---- inside one heap ----
// Takes the room of a used block of `rounded` bytes from the front of a free
// block (taken out of its list by the caller); the rest stays a free block in
// its list.
HEAP_NOASAN void CarveFront(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block, uint32_t rounded, bool fill = true) {
  const uint64_t room = RoomFor(rounded);
  uint64_t available = Rounded(block->LoadSize());
  uint32_t last = block->LoadFlags() & HEAP_BLOCK_LAST;
  if (available > room) {
    HEAP_BLOCK_HEADER* rest = Hdr(uint64_t{Addr(block)} + kHeaderSize + room);
    rest->StoreSize(static_cast<uint32_t>(available - room - kHeaderSize));
    rest->StoreFlags(HEAP_BLOCK_FREE | last);
    rest->StorePrev(Addr(block));
    rest->StoreReserved(0);
    LinkFollower(heap, rest);
    InsertFree(heap, rest);
    last = 0;
  }
  block->StoreSize(rounded);
  block->StoreFlags(HEAP_BLOCK_USED | last);
  block->nextFree = 0;
  block->prevFree = 0;
  Seal(block);
  block->word24 = 0;
  block->word28 = 0;
  ExposeData(block);
  FillFresh(heap, block, uint64_t{Addr(block)} + kHeaderSize, fill);
}

// Good fit in constant time: the first block of the first non-empty list
// whose every block holds the request. When no such list exists, the
// request's own list is walked for a block that happens to be large enough.
HEAP_NOASAN HEAP_BLOCK_HEADER* AllocInHeap(ENGINE_HEAP* heap, uint32_t size, bool fill) {
  const uint32_t rounded = static_cast<uint32_t>(RoomFor(size));
  const uint32_t first = heap->freeHeads[ListIndexOf(rounded)].nextFree;
  const int32_t fitting = FittingListIndex(rounded);
  int32_t list = -1;
  if (fitting < kListCount) {
    const int32_t sizeClass = fitting / kSubclasses;
    const uint32_t lists = heap->nonEmptyLists[sizeClass] & (~0u << (fitting % kSubclasses)) & 0xFFu;
    if (lists != 0) {
      list = sizeClass * kSubclasses + __builtin_ctz(lists);
    } else if (sizeClass + 1 < HEAP_SIZE_CLASS_COUNT) {
      const uint32_t classes = heap->nonEmptyClasses & (~0u << (sizeClass + 1));
      if (classes != 0) {
        const int32_t higher = __builtin_ctz(classes);
        list = higher * kSubclasses + __builtin_ctz(heap->nonEmptyLists[higher]);
      }
    }
  }
  // The first block of the request's own list, when it fits, leaves the
  // smallest rest; else the first block of the list found above. The choice
  // takes no branch (an empty list reads its sentinel, of size 0).
  const HEAP_BLOCK_HEADER* firstHeader = first ? Hdr(first) : &heap->freeHeads[0];
  const uint32_t fitted = list >= 0 ? heap->freeHeads[list].nextFree : 0;
  const uint32_t chosen = firstHeader->LoadSize() >= rounded ? first : fitted;
  HEAP_BLOCK_HEADER* block = nullptr;
  if (chosen) {
    block = Hdr(chosen);
  } else {
    for (uint32_t element = heap->freeHeads[ListIndexOf(rounded)].nextFree; element && !block;
         element = Hdr(element)->nextFree)
      if (Rounded(Hdr(element)->LoadSize()) >= rounded) block = Hdr(element);
    if (!block) return nullptr;
  }
  RemoveFree(heap, block);
  CarveFront(heap, block, size, fill);
  return block;
}

// Top-down: the highest free block that fits gives its top part.
HEAP_NOASAN HEAP_BLOCK_HEADER* AllocHighInHeap(ENGINE_HEAP* heap, uint32_t size) {
  const uint32_t rounded = static_cast<uint32_t>(RoomFor(size));
  for (HEAP_BLOCK_HEADER* block = heap->last; block; block = PrevOf(block)) {
    if (!IsFree(block) || Rounded(block->LoadSize()) < rounded) continue;
    uint64_t available = Rounded(block->LoadSize());
    HEAP_BLOCK_HEADER* taken = block;
    if (available == rounded) {
      RemoveIfListed(heap, block);
      block->StoreFlags(HEAP_BLOCK_USED | (block->LoadFlags() & HEAP_BLOCK_LAST));
    } else {
      bool listed = IsListed(block);
      if (listed) RemoveFree(heap, block);
      taken = Hdr(uint64_t{Addr(block)} + available - rounded);
      taken->StoreSize(size);
      taken->StoreFlags(HEAP_BLOCK_USED | (block->LoadFlags() & HEAP_BLOCK_LAST));
      taken->StorePrev(Addr(block));
      LinkFollower(heap, taken);
      block->StoreSize(static_cast<uint32_t>(available - rounded - kHeaderSize));
      block->StoreFlags(HEAP_BLOCK_FREE);
      if (listed) InsertFree(heap, block);
    }
    taken->StoreSize(size);
    taken->nextFree = HEAP_LIST_MARK_NONE;
    taken->prevFree = 0;
    Seal(taken);
    taken->word24 = 0;
    taken->word28 = 0;
    ExposeData(taken);
    FillFresh(heap, taken, uint64_t{Addr(taken)} + kHeaderSize);
    return taken;
  }
  return nullptr;
}

// Frees a used block and merges it with its free neighbours. A block taken
// from the top stays out of the free lists once freed, and so does a merge of
// such blocks; a merge that takes in a listed block is listed, so that no
// listed free memory ever drops out of reach of EngineHeapAlloc.
// A freed block of at least this many bytes gives its whole pages back to
// the system (they read zeros when handed out again): the memory of a peak
// (a large block, many threads' stacks) does not stay with the process once
// it is freed, while the frees of common sizes make no system call.
constexpr uint64_t kReleaseLimit = 256u << 10;
constexpr uint64_t kReleasePage = 4096;
HEAP_NOASAN void ReleasePages(uint64_t first, uint64_t end) {
  first = (first + kReleasePage - 1) & ~(kReleasePage - 1);
  end &= ~(kReleasePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(static_cast<uintptr_t>(first)), end - first, MADV_DONTNEED);
}

HEAP_NOASAN void FreeInHeap(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  // A header that a merge leaves inside a larger block must not pass for a
  // used block later.
  block->StoreReserved(0);
  HEAP_BLOCK_HEADER* below = PrevOf(block);
  HEAP_BLOCK_HEADER* above = (block->LoadFlags() & HEAP_BLOCK_LAST) ? nullptr : NextOf(block);
  bool belowFree = below && IsFree(below);
  bool aboveFree = above && IsFree(above);
  uint64_t size = RoomOf(block);
  // Free neighbours are poisoned already, headers included: only the block's
  // own bytes change, so that freeing a run of neighbours one by one costs
  // each its own size, not the size of the free block they have grown.
  const uint64_t ownBytes = kHeaderSize + size;
  uint32_t last = block->LoadFlags() & HEAP_BLOCK_LAST;
  bool listed = IsListed(block);
  HEAP_BLOCK_HEADER* merged = block;
  if (aboveFree) {
    listed = listed || IsListed(above);
    RemoveIfListed(heap, above);
    size += kHeaderSize + Rounded(above->LoadSize());
    last = above->LoadFlags() & HEAP_BLOCK_LAST;
  }
  if (belowFree) {
    listed = listed || IsListed(below);
    RemoveIfListed(heap, below);
    size += kHeaderSize + Rounded(below->LoadSize());
    merged = below;
  }
  merged->StoreSize(static_cast<uint32_t>(size));
  merged->StoreFlags(HEAP_BLOCK_FREE | last);
  merged->prevFree = 0;
  merged->nextFree = listed ? 0 : HEAP_LIST_MARK_NONE;
  LinkFollower(heap, merged);
  if (listed) InsertFree(heap, merged);
  HEAP_POISON(block, ownBytes);
  if (ownBytes >= kReleaseLimit) ReleasePages(uint64_t{Addr(block)} + kHeaderSize, uint64_t{Addr(block)} + ownBytes);
}

// The space from `at` up to the end of `limit` (a block) becomes one free
// block whose previous block is `below`, merged with a free block above it.
HEAP_NOASAN void FreeTail(ENGINE_HEAP* heap, uint64_t at, HEAP_BLOCK_HEADER* below, uint64_t end, uint32_t last) {
  HEAP_BLOCK_HEADER* tail = Hdr(at);
  HEAP_BLOCK_HEADER* above = last ? nullptr : Hdr(end);
  // A free block above is poisoned already.
  const uint64_t ownEnd = end;
  if (above && IsFree(above)) {
    RemoveIfListed(heap, above);
    end = EndOf(above);
    last = above->LoadFlags() & HEAP_BLOCK_LAST;
  }
  tail->StoreSize(static_cast<uint32_t>(end - at - kHeaderSize));
  tail->StoreFlags(HEAP_BLOCK_FREE | last);
  tail->StorePrev(Addr(below));
  tail->nextFree = 0;
  tail->prevFree = 0;
  tail->StoreReserved(0);
  LinkFollower(heap, tail);
  InsertFree(heap, tail);
  HEAP_POISON(tail, ownEnd - at);
}

// Grows a used block into the free block above it when that gives enough room.
HEAP_NOASAN bool GrowInPlace(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block, uint32_t wanted) {
  if (block->LoadFlags() & HEAP_BLOCK_LAST) return false;
  HEAP_BLOCK_HEADER* above = NextOf(block);
  if (!IsFree(above)) return false;
  uint64_t room = RoomOf(block) + kHeaderSize + Rounded(above->LoadSize());
  if (room < RoomFor(wanted)) return false;
  uint64_t end = EndOf(above);
  uint32_t last = above->LoadFlags() & HEAP_BLOCK_LAST;
  bool listed = IsListed(above);
  RemoveIfListed(heap, above);
  uint32_t userFlags = block->LoadFlags() & ~HEAP_BLOCK_STRUCTURE_FLAGS;
  uint64_t oldEnd = EndOf(block);
  block->StoreSize(wanted);
  if (room == RoomFor(wanted)) {
    block->StoreFlags(HEAP_BLOCK_USED | userFlags | last);
    LinkFollower(heap, block);
  } else {
    block->StoreFlags(HEAP_BLOCK_USED | userFlags);
    HEAP_BLOCK_HEADER* rest = Hdr(EndOf(block));
    rest->StoreSize(static_cast<uint32_t>(end - Addr(rest) - kHeaderSize));
    rest->StoreFlags(HEAP_BLOCK_FREE | last);
    rest->StorePrev(Addr(block));
    rest->nextFree = listed ? 0 : HEAP_LIST_MARK_NONE;
    rest->prevFree = 0;
    rest->StoreReserved(0);
    LinkFollower(heap, rest);
    if (listed) InsertFree(heap, rest);
    PoisonBlock(rest);
  }
  Seal(block);
  ExposeData(block);
  FillFresh(heap, block, oldEnd);
  return true;
}

// Gives a used block `wanted` (rounded) bytes that its room holds; the
// address stays, and the room left over beyond the new size's own room is
// freed.
HEAP_NOASAN void ResizeInPlace(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block, uint32_t wanted) {
  const uint64_t current = RoomOf(block);
  block->StoreSize(wanted);
  const uint64_t room = RoomOf(block);
  Seal(block);
  if (current > room) {
    uint32_t last = block->LoadFlags() & HEAP_BLOCK_LAST;
    uint64_t end = uint64_t{Addr(block)} + kHeaderSize + current;
    block->StoreFlags(block->LoadFlags() & ~HEAP_BLOCK_LAST);
    FreeTail(heap, uint64_t{Addr(block)} + kHeaderSize + room, block, end, last);
    if (room * 2 <= current) block->prevFree = kMergeWhenFreed;
  }
  HEAP_POISON(static_cast<uint8_t*>(DataOf(block)) + wanted, room - wanted);
  ExposeData(block);
}

// Moves a used block down into the free block right below it; the space
// freed above it becomes a free block. Answers the moved block.
HEAP_NOASAN HEAP_BLOCK_HEADER* SlideDown(ENGINE_HEAP* heap, HEAP_BLOCK_HEADER* block) {
  HEAP_BLOCK_HEADER* below = PrevOf(block);
  uint64_t size = Rounded(block->LoadSize());
  uint64_t end = EndOf(block);
  uint32_t last = block->LoadFlags() & HEAP_BLOCK_LAST;
  HEAP_BLOCK_HEADER saved = *block;
  // The old header ends up inside the moved data or the freed tail.
  block->StoreReserved(0);
  RemoveIfListed(heap, below);
  HEAP_UNPOISON(below, kHeaderSize + size);
  memmove(DataOf(below), DataOf(block), size);
  below->StoreSize(saved.size);
  below->StoreFlags(saved.flags & ~HEAP_BLOCK_LAST);
  below->nextFree = saved.nextFree;
  below->prevFree = saved.prevFree;
  Seal(below);
  below->word24 = saved.word24;
  below->word28 = saved.word28;
  FreeTail(heap, EndOf(below), below, end, last);
  ExposeData(below);
  return below;
}

// ---- the threads' small-block lists (no lock) ----

void FlushThreadCache();
void FreeSlow(void* p);

// Gives the thread's cached blocks back to the heap when the thread ends.
struct THREAD_CACHE_OWNER {
  ~THREAD_CACHE_OWNER() { FlushThreadCache(); }
};

// The thread's list of the blocks of that room: by exact size up to
// HEAP_EXACT_BLOCK_LIMIT, then by finer class.
constexpr uint32_t CacheListOf(uint32_t room) {
  if (room <= kExactLimit) return room / HEAP_ALIGNMENT - 1;
  const int32_t sizeClass = 31 - __builtin_clz(room - 1);
  return kExactSizes + static_cast<uint32_t>(sizeClass - kExactLimitBit) * kSubclasses +
         ((room - (1u << sizeClass)) >> (sizeClass - kSubclassBits)) - 1;
}

// The list of every size the lists take, by (size - 1) / 32, and the room
// of the blocks of every list: the lock-free paths look both up (one load,
// no branch on the size, a 2 KB table).
static_assert(kCacheLists <= 256);
constexpr std::array<uint8_t, kCachedLimit / HEAP_ALIGNMENT> kCacheListOf = [] {
  std::array<uint8_t, kCachedLimit / HEAP_ALIGNMENT> lists{};
  for (uint32_t units = 0; units < lists.size(); ++units)
    lists[units] = static_cast<uint8_t>(CacheListOf(static_cast<uint32_t>(RoomFor((units + 1) * HEAP_ALIGNMENT))));
  return lists;
}();
constexpr std::array<uint32_t, kCacheLists> kCacheListRoom = [] {
  std::array<uint32_t, kCacheLists> rooms{};
  for (uint32_t rounded = HEAP_ALIGNMENT; rounded <= kCachedLimit; rounded += HEAP_ALIGNMENT)
    rooms[CacheListOf(static_cast<uint32_t>(RoomFor(rounded)))] = static_cast<uint32_t>(RoomFor(rounded));
  return rooms;
}();
static_assert(kCacheListOf.back() == kCacheLists - 1 && kCacheListRoom.back() == kCachedLimit);
// A cached block of a list by exact size (up to HEAP_EXACT_BLOCK_LIMIT
// bytes) holds in its word24 the block two places further on its list: runs
// of requests of one size take the blocks one after the other, and each
// fetches the header that the one after next reads, so that the run does
// not wait for every header in turn. The free of such a block, the
// operators' commonest, thus makes no choice on its list. A block of a list
// by class holds the next one: its list is not worth a read of the list's
// first block when it is freed.
constexpr uint32_t kSkipLists = CacheListOf(kExactLimit) + 1;

// The most blocks each list holds: kCachedPerSize, and for blocks above
// kCachedCountedLimit bytes as many as kCachedListBytes hold (at least one).
constexpr std::array<uint16_t, kCacheLists> kCacheListBound = [] {
  std::array<uint16_t, kCacheLists> bounds{};
  for (int32_t list = 0; list < kCacheLists; ++list) {
    const uint32_t room = kCacheListRoom[list];
    const uint32_t bound = room > kCachedCountedLimit ? (kCachedListBytes + room - 1) / room : kCachedPerSize;
    bounds[list] = static_cast<uint16_t>(bound < kCachedPerSize ? bound : kCachedPerSize);
  }
  return bounds;
}();

// Makes the thread's lists usable (first use, or heaps given back since);
// false when the thread is ending.
HEAP_NOASAN __attribute__((noinline)) bool StartCache(THREAD_CACHE& cache) {
  if (cache.state == CACHE_GONE) return false;
  if (cache.state == CACHE_NEW) {
    // Registers the flush at thread exit (the C library's own memory).
    static thread_local THREAD_CACHE_OWNER owner;
    (void)owner;
    cache.state = CACHE_ACTIVE;
  }
  // Lists of an earlier epoch point into heaps that were given back.
  for (int32_t list = 0; list < kCacheLists; ++list) cache.lists[list] = {0, kCacheListBound[list]};
  cache.epoch = g_epoch.load(std::memory_order_relaxed);
  cache.gate = t_depth == 0 ? GateOf(cache.epoch) : 0;
  return true;
}

// The thread's lists are in use and belong to the heaps as they are. The
// lock-free paths only use lists in this state; the locked halves of
// allocation and free start them. Lists not in use hold epoch 0: one
// comparison tells both.
inline bool IsCacheCurrent(const THREAD_CACHE& cache) {
  return cache.epoch == g_epoch.load(std::memory_order_relaxed);
}

HEAP_NOASAN inline bool ReadyCache(THREAD_CACHE& cache) {
  if (__builtin_expect(IsCacheCurrent(cache), 1)) return true;
  return StartCache(cache);
}

// A block for a request of `last` + 1 bytes (at most HEAP_SMALL_BLOCK_LIMIT)
// from the thread's list of its size or class; null when the list is empty.
// Taking the request's last byte lets one unsigned comparison of the callers
// refuse both 0 and the sizes the lists do not take. kExact: the request is
// of at most HEAP_EXACT_BLOCK_LIMIT bytes, whose list is its size's own.
template <bool kExact>
HEAP_NOASAN inline __attribute__((always_inline)) void* TakeFromList(size_t last, uint32_t userFlags) {
  THREAD_CACHE& cache = t_cache;
  static_assert(kCacheListOf[kExactSizes - 1] == kExactSizes - 1);
  const size_t list = kExact ? last / HEAP_ALIGNMENT : kCacheListOf[last / HEAP_ALIGNMENT];
  const uint32_t head = cache.lists[list].head;
  if (__builtin_expect(!head, 0)) return nullptr;
  HEAP_BLOCK_HEADER* block = Hdr(head);
  cache.lists[list].head = block->nextFree;
  // A later request of this size reads the header of the block after the
  // next (of the next, for larger blocks): on its way now, it does not wait
  // for it then.
  __builtin_prefetch(Hdr(block->word24), 1);
  ++cache.lists[list].vacancies;
  // A cached block's flags are free and cached, and perhaps last: one
  // exclusive or makes them used, the last flag kept.
  block->StoreFlags((block->LoadFlags() ^ (HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED | HEAP_BLOCK_USED)) |
                    (userFlags & ~(HEAP_BLOCK_STRUCTURE_FLAGS | HEAP_ALLOC_NO_FILL)));
  // The block waited sealed for its room, which is the size of every
  // request of a list by exact size; a request of a list by class writes
  // its size, after the flags (see ValidateHeap), in the same room.
  if (!kExact) {
    std::atomic_signal_fence(std::memory_order_release);
    block->StoreSize(static_cast<uint32_t>(last | kAlignMask) + 1);
  }
  block->nextFree = 0;  // prevFree stays 0 while cached
  // word24 and word28 side by side, cleared at once.
  static_assert(offsetof(HEAP_BLOCK_HEADER, word28) == offsetof(HEAP_BLOCK_HEADER, word24) + 4);
  const uint64_t cleared = 0;
  memcpy(&block->word24, &cleared, sizeof cleared);
  ExposeData(block);
  return DataOf(block);
}

// The same from lists in use, for `rounded` bytes.
HEAP_NOASAN inline __attribute__((always_inline)) void* TakeCached(uint32_t rounded, uint32_t userFlags) {
  if (!IsCacheCurrent(t_cache)) return nullptr;
  return TakeFromList<false>(rounded - 1, userFlags);
}

// The lock-free allocation of `last` + 1 bytes: only outside heap
// operations, from lists in use (a deferred free does not matter here).
template <bool kExact>
HEAP_NOASAN inline __attribute__((always_inline)) void* AllocCached(size_t last, uint32_t userFlags) {
  if (__builtin_expect((t_cache.gate ^ g_gate.load(std::memory_order_relaxed)) > kGateDeferred, 0)) return nullptr;
  return TakeFromList<kExact>(last, userFlags);
}

// Nonzero unless a header inside a heap proves a used block: flags used
// (neither free, reserved nor cached) and the check word right.
// UnprovenWith: the same for the flags read and the check word of the size
// read, so that each word is read once.
HEAP_NOASAN inline uint32_t UnprovenWith(const HEAP_BLOCK_HEADER* block, uint32_t flags, uint32_t word) {
  const uint32_t states = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_RESERVED | HEAP_BLOCK_CACHED;
  return ((flags & states) ^ HEAP_BLOCK_USED) | (block->LoadReserved() ^ word);
}
HEAP_NOASAN inline uint32_t Unproven(const HEAP_BLOCK_HEADER* block) {
  return UnprovenWith(block, block->LoadFlags(), CheckWord(block));
}

// True when p is the data address of a block header inside the heaps the
// lock-free paths know: not another allocator's memory, not an address off
// the headers' 32-byte steps.
HEAP_NOASAN inline __attribute__((always_inline)) bool IsKnownHeapData(const void* p) {
  return __builtin_expect(IsFirstHeapData(p), 1) || IsRangedHeapData(p);
}

// The used block a pointer names when its own header proves it; null for
// anything else, read without the lock: another allocator's memory, a
// pointer into a block, a block already free.
HEAP_NOASAN inline __attribute__((always_inline)) HEAP_BLOCK_HEADER* ProvenUsedBlock(const void* p) {
  if (!IsKnownHeapData(p)) return nullptr;
  HEAP_BLOCK_HEADER* block = Hdr(reinterpret_cast<uintptr_t>(p) - kHeaderSize);
  return Unproven(block) ? nullptr : block;
}

// A used block's list words are 0 or HEAP_LIST_MARK_NONE (nextFree) and 0
// or kMergeWhenFreed (prevFree): both 0 for a block the lists take. They sit
// side by side and are read at once.
HEAP_NOASAN inline uint64_t ListWordsOf(const HEAP_BLOCK_HEADER* block) {
  static_assert(offsetof(HEAP_BLOCK_HEADER, prevFree) == offsetof(HEAP_BLOCK_HEADER, nextFree) + 4);
  uint64_t listWords;
  memcpy(&listWords, &block->nextFree, sizeof listWords);
  return listWords;
}

// Nonzero unless the size is a multiple of 32 from 32 to `limit` (a power of
// two).
constexpr uint32_t OutsideSizes(uint32_t size, uint32_t limit) {
  return (size - HEAP_ALIGNMENT) & ~(limit - HEAP_ALIGNMENT);
}

// Makes a block whose header is ready the first of the thread's list.
HEAP_NOASAN inline __attribute__((always_inline)) void LinkOnList(THREAD_CACHE& cache, size_t list,
                                                                  HEAP_BLOCK_HEADER* block) {
  const uint32_t head = cache.lists[list].head;
  block->nextFree = head;  // prevFree is 0 already
  // The block to fetch when this one is taken (word24): the one after the
  // next, read from the next, or for a block of a list by class and the
  // first of a list, the next, read from the block itself. Chosen without a
  // branch.
  uint32_t source = head ? head : Addr(block);
  source = list < kSkipLists ? source : Addr(block);
  block->word24 = Hdr(source)->nextFree;
  cache.lists[list].head = Addr(block);
  PoisonBlock(block);
}

// Puts a used block the lists take (of `size` bytes) on the thread's list
// of its size or class; false, with nothing changed, when the list is full.
// The block waits sealed for its room: a block of a list by exact size keeps
// the check word it has, and a request of that size takes it back as it is.
// Written for every block alike, without a branch, which would follow the
// sizes freed.
HEAP_NOASAN inline __attribute__((always_inline)) bool PushOnList(HEAP_BLOCK_HEADER* block, uint32_t flags,
                                                                  uint32_t size) {
  THREAD_CACHE& cache = t_cache;
  const size_t list = kCacheListOf[size_t{size - HEAP_ALIGNMENT} / HEAP_ALIGNMENT];
  if (__builtin_expect(cache.lists[list].vacancies == 0, 0)) return false;
  --cache.lists[list].vacancies;
  // A cached block's size is its room: any request of its class fits. The
  // size is written before the flags (see ValidateHeap). Its check word, of
  // its room, stays.
  block->StoreSize(kCacheListRoom[list]);
  std::atomic_signal_fence(std::memory_order_release);
  block->StoreFlags(HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED | (flags & HEAP_BLOCK_LAST));
  LinkOnList(cache, list, block);
  return true;
}

// Puts a used block of the heap on the thread's list of its size or class.
// False, with nothing changed, for anything else (the locked free then
// decides): a block kept out of the lists, a block a shrinking resize cut to
// half its room or less, a size the lists do not take, a full list.
HEAP_NOASAN inline __attribute__((always_inline)) bool PushToList(HEAP_BLOCK_HEADER* block) {
  const uint32_t size = block->LoadSize();
  if (__builtin_expect(ListWordsOf(block) | OutsideSizes(size, kCachedLimit), 0)) return false;
  return PushOnList(block, block->LoadFlags(), size);
}

// The same onto lists in use.
HEAP_NOASAN inline __attribute__((always_inline)) bool PushCached(HEAP_BLOCK_HEADER* block) {
  return IsCacheCurrent(t_cache) && PushToList(block);
}

// The lock-free free: only outside heap operations, onto lists in use, and
// while no deferred free waits to be carried out. The block's checks, and
// whether the lists take it, are one test.
HEAP_NOASAN inline __attribute__((always_inline)) bool FreeCached(void* p) {
  if (__builtin_expect(t_cache.gate != g_gate.load(std::memory_order_relaxed), 0)) return false;
  if (!IsKnownHeapData(p)) return false;
  HEAP_BLOCK_HEADER* block = Hdr(reinterpret_cast<uintptr_t>(p) - kHeaderSize);
  const uint32_t flags = block->LoadFlags();
  const uint32_t size = block->LoadSize();
  if (__builtin_expect(UnprovenWith(block, flags, CheckWordFor(block, size)) | ListWordsOf(block) |
                           OutsideSizes(size, kCachedLimit),
                       0))
    return false;
  return PushOnList(block, flags, size);
}

// The blocks FreeSmallCached does not put on a list by exact size.
HEAP_NOASAN __attribute__((noinline)) bool FreeLargerCached(HEAP_BLOCK_HEADER* block) {
  return !Unproven(block) && PushToList(block);
}

// FreeCached for the operators delete, shaped for objects, most of them
// small: a block of a list by exact size, its check word kept, only changes
// its flags and joins the list; the others take an out-of-line path.
HEAP_NOASAN inline __attribute__((always_inline)) bool FreeSmallCached(void* p) {
  if (__builtin_expect(t_cache.gate != g_gate.load(std::memory_order_relaxed), 0)) return false;
  if (!IsKnownHeapData(p)) return false;
  HEAP_BLOCK_HEADER* block = Hdr(reinterpret_cast<uintptr_t>(p) - kHeaderSize);
  const uint32_t flags = block->LoadFlags();
  const uint32_t size = block->LoadSize();
  // A size of the lists by exact size is its own room; any other fails
  // OutsideSizes and takes the full proof.
  if (__builtin_expect(UnprovenWith(block, flags, RoomWord(block, size)) | ListWordsOf(block) |
                           OutsideSizes(size, kExactLimit),
                       0))
    return FreeLargerCached(block);
  THREAD_CACHE& cache = t_cache;
  static_assert(kCacheListOf[kExactSizes - 1] == kExactSizes - 1);
  const size_t list = size_t{size - HEAP_ALIGNMENT} / HEAP_ALIGNMENT;
  if (__builtin_expect(cache.lists[list].vacancies == 0, 0)) return false;
  --cache.lists[list].vacancies;
  // Its size is its room already, and its check word the one written for it.
  block->StoreFlags(HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED | (flags & HEAP_BLOCK_LAST));
  LinkOnList(cache, list, block);
  return true;
}

// Grows a used block without the lock when the thread's list of the new
// size holds a block: the data moves into it, and the old block goes to its
// own list (or is freed under the lock). Null, with nothing changed, when the
// list is empty or the block is not one the lists take.
HEAP_NOASAN inline void* GrowFromCache(HEAP_BLOCK_HEADER* block, uint64_t wanted) {
  if (wanted <= block->LoadSize() || wanted > kCachedLimit ||
      block->nextFree == HEAP_LIST_MARK_NONE || g_deferredCount.load(std::memory_order_relaxed) > 0)
    return nullptr;
  void* moved = TakeCached(static_cast<uint32_t>(wanted), block->LoadFlags() & ~HEAP_BLOCK_STRUCTURE_FLAGS);
  if (!moved) return nullptr;
  memcpy(moved, DataOf(block), block->LoadSize());
  if (!PushCached(block)) FreeSlow(DataOf(block));
  return moved;
}

// ---- across heaps (lock held) ----
HEAP_NOASAN void* AllocLocked(uint64_t n, uint32_t userFlags, bool high) {
  const bool fill = !(userFlags & HEAP_ALLOC_NO_FILL);
  userFlags &= ~HEAP_ALLOC_NO_FILL;
  if (n == 0) n = 1;
  if (n > static_cast<uint64_t>(HEAP_MAX_REQUEST)) {
    t_pending.refusedBytes = n;
    t_pending.any = true;
    return nullptr;
  }
  uint32_t rounded = static_cast<uint32_t>(Rounded(n));
  HEAP_BLOCK_HEADER* block = nullptr;
  for (ENGINE_HEAP* heap = g_firstHeap; heap && !block; heap = heap->next) {
    if (heap->busy) {
      NoteBusyHeap();
      continue;
    }
    BUSY_SCOPE busy(heap);
    block = high ? AllocHighInHeap(heap, rounded) : AllocInHeap(heap, rounded, fill);
  }
  if (!block) {
    ENGINE_HEAP* heap = CreateHeap(n);
    if (!heap) {
      t_pending.refusedBytes = n;
      t_pending.any = true;
      return nullptr;
    }
    if (!g_heapEverCreated) {
      g_heapEverCreated = true;
#if !defined(VYN_SANITIZE)
      // Sanitizer and fuzzing builds leave the fault signals to the
      // sanitizers: their report names the bad access, and libFuzzer keeps
      // the input that caused it.
      t_pending.installTranslator = true;
      t_pending.any = true;
#endif
    }
    AppendHeap(heap);
    BUSY_SCOPE busy(heap);
    block = high ? AllocHighInHeap(heap, rounded) : AllocInHeap(heap, rounded, fill);
    if (!block) return nullptr;
  }
  block->StoreFlags(block->LoadFlags() | (userFlags & ~HEAP_BLOCK_STRUCTURE_FLAGS));
  return DataOf(block);
}

HEAP_NOASAN void FreeLocked(void* p) {
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  LOOKUP found = FindBlock(p, &heap, &block);
  if (found == LOOKUP::NOT_IN_HEAP) return;
  if (found == LOOKUP::NOT_A_BLOCK || !(block->LoadFlags() & HEAP_BLOCK_USED)) {
    t_pending.badPointer = p;
    t_pending.any = true;
    return;
  }
  if (heap->busy) {
    NoteBusyHeap();
    return;
  }
  BUSY_SCOPE busy(heap);
  FreeInHeap(heap, block);
}

HEAP_NOASAN void FlushDeferredLocked() {
  for (int32_t slot = 0; slot < HEAP_DEFERRED_FREE_SLOTS && g_deferredCount.load(std::memory_order_relaxed) > 0;
       ++slot) {
    if (!g_deferred[slot]) continue;
    void* p = g_deferred[slot];
    g_deferred[slot] = nullptr;
    g_deferredCount.fetch_sub(1, std::memory_order_relaxed);
    FreeLocked(p);
  }
  if (g_deferredCount.load(std::memory_order_relaxed) == 0)
    g_gate.fetch_and(~kGateDeferred, std::memory_order_relaxed);
}

// Copies a block into a new one; the old one is freed. Null, with the old
// block untouched, when no memory is left.
HEAP_NOASAN void* MoveToNewBlock(HEAP_BLOCK_HEADER* block, uint64_t n) {
  // The thread's lists serve the new block and take the old one when they
  // can, as the lock-free paths would.
  const uint32_t userFlags = block->LoadFlags() & ~HEAP_BLOCK_STRUCTURE_FLAGS;
  void* moved = n <= kCachedLimit ? TakeCached(static_cast<uint32_t>(Rounded(n)), userFlags) : nullptr;
  if (!moved) moved = AllocLocked(n, userFlags, false);
  if (!moved) return nullptr;
  const uint64_t size = block->LoadSize();
  const uint64_t copy = size < n ? size : n;
  memcpy(moved, DataOf(block), copy);
  if (!IsInRangedHeap(Addr(block)) || !PushCached(block)) FreeLocked(DataOf(block));
  return moved;
}

HEAP_NOASAN void* MoveLowerLocked(void* p) {
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (!FindUsedBlock(p, &heap, &block)) return nullptr;
  if (heap->busy) {
    NoteBusyHeap();
    return p;
  }
  uint64_t size = RoomOf(block);
  for (HEAP_BLOCK_HEADER* at = heap->first;; at = NextOf(at)) {
    if (at == block) {
      HEAP_BLOCK_HEADER* below = PrevOf(block);
      if (!below || !IsFree(below)) return p;
      BUSY_SCOPE busy(heap);
      return DataOf(SlideDown(heap, block));
    }
    if (IsFree(at) && Rounded(at->LoadSize()) >= size) {
      // The lowest free block that can hold the data receives it.
      BUSY_SCOPE busy(heap);
      RemoveIfListed(heap, at);
      uint32_t userFlags = block->LoadFlags() & ~HEAP_BLOCK_STRUCTURE_FLAGS;
      CarveFront(heap, at, static_cast<uint32_t>(Rounded(block->LoadSize())));
      at->StoreFlags(at->LoadFlags() | userFlags);
      at->StoreSize(block->LoadSize());
      Seal(at);
      memcpy(DataOf(at), DataOf(block), block->LoadSize());
      FreeInHeap(heap, block);
      return DataOf(at);
    }
    if (at->LoadFlags() & HEAP_BLOCK_LAST) return p;
  }
}

HEAP_NOASAN void* ReallocLocked(void* p, uint64_t n) {
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (!FindUsedBlock(p, &heap, &block)) return nullptr;
  if (n == 0) n = 1;
  if (n > static_cast<uint64_t>(HEAP_MAX_REQUEST)) {
    t_pending.refusedBytes = n;
    t_pending.any = true;
    return nullptr;
  }
  if (heap->busy) {
    NoteBusyHeap();
    return nullptr;
  }
  uint32_t wanted = static_cast<uint32_t>(Rounded(n));
  if (block->LoadSize() >= n || RoomFor(wanted) <= RoomOf(block)) {
    BUSY_SCOPE busy(heap);
    ResizeInPlace(heap, block, wanted);
    return p;
  }
  {
    BUSY_SCOPE busy(heap);
    if (GrowInPlace(heap, block, wanted)) return p;
    // The free block below, the block and a free block above together.
    HEAP_BLOCK_HEADER* below = PrevOf(block);
    if (below && IsFree(below)) {
      uint64_t room = Rounded(below->LoadSize()) + kHeaderSize + RoomOf(block);
      if (!(block->LoadFlags() & HEAP_BLOCK_LAST) && IsFree(NextOf(block)))
        room += kHeaderSize + Rounded(NextOf(block)->LoadSize());
      if (room >= RoomFor(wanted)) {
        block = SlideDown(heap, block);
        if (GrowInPlace(heap, block, wanted)) return DataOf(block);
      }
    }
  }
  return MoveToNewBlock(block, n);
}

}  // namespace

// ---- public operations ----

ENGINE_HEAP_REFUSALS_WARNED::ENGINE_HEAP_REFUSALS_WARNED() { ++t_refusalsWarned; }
ENGINE_HEAP_REFUSALS_WARNED::~ENGINE_HEAP_REFUSALS_WARNED() { --t_refusalsWarned; }

namespace {

// The locked halves of the commonest calls, kept out of line so that their
// lock-free halves stay short.
HEAP_NOASAN __attribute__((noinline)) void* AllocSlow(uint64_t n, uint32_t userFlags) {
  // A thread's first allocation (or the first after the heaps were given
  // back) starts its lists.
  if (t_depth == 0) ReadyCache(t_cache);
  HEAP_OPERATION operation(false);
  return AllocLocked(n, userFlags, false);
}

HEAP_NOASAN __attribute__((noinline)) void FreeSlow(void* p) {
  // Lists not started yet: started, the free may take the lock-free path.
  if (t_depth == 0 && !IsCacheCurrent(t_cache) && ReadyCache(t_cache) && FreeCached(p)) return;
  HEAP_OPERATION operation(false);
  if (operation.Reentered()) {
    // The thread is inside a heap operation: the free waits for the next one.
    for (int32_t slot = 0; slot < HEAP_DEFERRED_FREE_SLOTS; ++slot) {
      if (!g_deferred[slot]) {
        g_deferred[slot] = p;
        g_deferredCount.fetch_add(1, std::memory_order_relaxed);
        g_gate.fetch_or(kGateDeferred, std::memory_order_relaxed);
        return;
      }
    }
    t_pending.deferredDropped = true;
    t_pending.any = true;
    return;
  }
  FreeLocked(p);
  if (g_deferredCount.load(std::memory_order_relaxed) > 0) FlushDeferredLocked();
}

}  // namespace

HEAP_NOASAN void* EngineHeapAlloc(int32_t n) {
  if (n < 0) return nullptr;
  // Any size of the lists, without a branch on the kind of list.
  if (n <= HEAP_SMALL_BLOCK_LIMIT)
    if (void* p = AllocCached<false>(n == 0 ? 0 : static_cast<size_t>(n - 1), 0)) return p;
  return AllocSlow(static_cast<uint64_t>(n), 0);
}

HEAP_NOASAN void* EngineHeapAllocHigh(int32_t n) {
  if (n < 0) return nullptr;
  HEAP_OPERATION operation(false);
  return AllocLocked(static_cast<uint64_t>(n), 0, true);
}

namespace {

// Over-aligned: room for the alignment, and a marker in front of the aligned
// address that leads back to the block. Out of line, so that the common
// requests take no stack frame.
HEAP_NOASAN __attribute__((noinline)) void* AllocOverAligned(size_t n, uint32_t userFlags, size_t alignment) {
  if ((alignment & (alignment - 1)) || alignment > static_cast<size_t>(HEAP_MAX_REQUEST) / 2 ||
      n > static_cast<size_t>(HEAP_MAX_REQUEST) - alignment) {
    HEAP_OPERATION operation(false);
    t_pending.refusedBytes = n;
    t_pending.any = true;
    return nullptr;
  }
  HEAP_OPERATION operation(false);
  void* data = AllocLocked(n + alignment, userFlags, false);
  if (!data) return nullptr;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(data) + alignment - 1) & ~(alignment - 1);
  if (aligned != reinterpret_cast<uintptr_t>(data)) {
    // aligned - data is at least 32: the marker lies inside the block.
    HEAP_BLOCK_HEADER* marker = Hdr(aligned - kHeaderSize);
    *marker = HEAP_BLOCK_HEADER{};
    marker->StoreSize(kAlignedMarkerSize);
    marker->StoreFlags(kAlignedMarkerFlags);
    marker->StorePrev(Addr(data) - kHeaderSize);
    marker->nextFree = static_cast<uint32_t>(aligned);
    HEAP_POISON(data, aligned - reinterpret_cast<uintptr_t>(data));
  }
  return reinterpret_cast<void*>(aligned);
}

// The requests the thread's lists do not serve. A refused one goes to the
// caller's refusal once the lock is left and the heap's reports are out.
HEAP_NOASAN __attribute__((noinline)) void* AllocSlowFor(size_t n, uint32_t userFlags, size_t alignment,
                                                          ENGINE_HEAP_REFUSAL refused) {
  // A request of 0 bytes is one of 1 byte, which the lists may serve, and
  // the lists by class serve those above HEAP_EXACT_BLOCK_LIMIT bytes.
  if (alignment <= static_cast<size_t>(HEAP_ALIGNMENT) && (n == 0 || (n > kExactLimit && n <= kCachedLimit)))
    if (void* p = AllocCached<false>(n == 0 ? 0 : n - 1, userFlags)) return p;
  void* p = alignment > static_cast<size_t>(HEAP_ALIGNMENT) ? AllocOverAligned(n, userFlags, alignment)
                                                            : AllocSlow(n, userFlags);
  if (p || !refused) return p;
  return refused(n, userFlags, alignment);
}

// EngineHeapAllocFor, written out in each entry point so that the constant
// flags and alignment of the operators' own entries fold into their
// lock-free path.
HEAP_NOASAN inline __attribute__((always_inline)) void* AllocFor(size_t n, uint32_t userFlags, size_t alignment,
                                                                 ENGINE_HEAP_REFUSAL refused) {
  // A cached block has been handed out before: it is never filled. The
  // lists by exact size are served here, those by class out of line.
  if (__builtin_expect(alignment <= static_cast<size_t>(HEAP_ALIGNMENT) && n - 1 < size_t{kExactLimit}, 1))
    if (void* p = AllocCached<true>(n - 1, userFlags)) return p;
  return AllocSlowFor(n, userFlags, alignment, refused);
}

}  // namespace

HEAP_NOASAN void* EngineHeapAllocFor(size_t n, uint32_t userFlags, size_t alignment, ENGINE_HEAP_REFUSAL refused) {
  return AllocFor(n, userFlags, alignment, refused);
}

HEAP_NOASAN void* EngineHeapNew(size_t n, ENGINE_HEAP_REFUSAL refused) {
  return AllocFor(n, 0, alignof(std::max_align_t), refused);
}

HEAP_NOASAN void* EngineHeapNewArray(size_t n, ENGINE_HEAP_REFUSAL refused) {
  return AllocFor(n, HEAP_BLOCK_ARRAY, alignof(std::max_align_t), refused);
}

HEAP_NOASAN void EngineHeapFreeAligned(void* p) {
  if (!p) return;
  void* owner = p;
  {
    HEAP_OPERATION operation(false);
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    if (EngineHeapContains(p) && !(address & kAlignMask) && address >= 2 * kHeaderSize) {
      const HEAP_BLOCK_HEADER* marker = Hdr(address - kHeaderSize);
      if (marker->LoadSize() == kAlignedMarkerSize && marker->LoadFlags() == kAlignedMarkerFlags &&
          marker->nextFree == static_cast<uint32_t>(address)) {
        ENGINE_HEAP* heap;
        HEAP_BLOCK_HEADER* block;
        void* data = Hdr(marker->LoadPrev()) + 1;
        if (FindUsedBlock(data, &heap, &block) && address > Addr(data) && address < EndOf(block)) {
          HEAP_UNPOISON(data, address - Addr(data));
          owner = data;
        }
      }
    }
  }
  EngineHeapFree(owner);
}

HEAP_NOASAN void EngineHeapFree(void* p) {
  if (__builtin_expect(FreeCached(p), 1) || !p) return;
  FreeSlow(p);
}

HEAP_NOASAN void EngineHeapDelete(void* p) {
  if (__builtin_expect(FreeSmallCached(p), 1) || !p) return;
  FreeSlow(p);
}

HEAP_NOASAN void* EngineHeapRealloc(void* p, int32_t n) {
  if (n < 0) return nullptr;
  if (t_depth == 0)
    if (HEAP_BLOCK_HEADER* block = ProvenUsedBlock(p)) {
      // A used block whose room holds the new size as exactly as a new block
      // of it would keeps its address and only changes its size; a growing
      // one moves into a block of the thread's list of the new size when one
      // waits there. Neither needs the lock.
      const uint64_t wanted = Rounded(n == 0 ? 1 : n);
      if (RoomFor(wanted) == RoomOf(block)) {
        block->StoreSize(static_cast<uint32_t>(wanted));  // the same room: the same check word
        HEAP_POISON(static_cast<uint8_t*>(p) + wanted, RoomOf(block) - wanted);
        ExposeData(block);
        return p;
      }
      if (void* moved = GrowFromCache(block, wanted)) return moved;
    }
  HEAP_OPERATION operation(true);
  return ReallocLocked(p, static_cast<uint64_t>(n));
}

HEAP_NOASAN void* EngineHeapCalloc(int32_t n) {
  if (n < 0) return nullptr;
  HEAP_OPERATION operation(true);
  // Cleared at once: fresh memory needs no fill first.
  void* p = AllocLocked(static_cast<uint64_t>(n), HEAP_ALLOC_NO_FILL, false);
  if (p) memset(p, 0, static_cast<size_t>(n));
  return p;
}

HEAP_NOASAN void* EngineHeapMoveLower(void* p) {
  HEAP_OPERATION operation(true);
  return MoveLowerLocked(p);
}

HEAP_NOASAN int32_t EngineHeapGetBlockSize(const void* p) {
  HEAP_OPERATION operation(true);
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (FindBlock(p, &heap, &block) != LOOKUP::BLOCK) return 0;
  return static_cast<int32_t>(Rounded(block->LoadSize()));
}

HEAP_NOASAN void EngineHeapSetBlockFlags(void* p, uint32_t mask, uint32_t value) {
  HEAP_OPERATION operation(true);
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (!FindUsedBlock(p, &heap, &block)) return;
  // The structure flags belong to the heap.
  mask &= ~HEAP_BLOCK_STRUCTURE_FLAGS;
  block->StoreFlags((value & mask) | (block->LoadFlags() & ~mask));
}

HEAP_NOASAN uint32_t EngineHeapGetBlockFlags(const void* p, uint32_t mask) {
  HEAP_OPERATION operation(true);
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (FindBlock(p, &heap, &block) != LOOKUP::BLOCK) return 0;
  return block->LoadFlags() & mask;
}

void EngineHeapMarkBlock(void* p) { EngineHeapSetBlockFlags(p, HEAP_BLOCK_MARKED, HEAP_BLOCK_MARKED); }

HEAP_NOASAN bool EngineHeapGetBlockInfo(const void* p, HEAP_BLOCK_INFO* info) {
  HEAP_OPERATION operation(true);
  ENGINE_HEAP* heap;
  HEAP_BLOCK_HEADER* block;
  if (!info || FindBlock(p, &heap, &block) != LOOKUP::BLOCK) return false;
  info->data = DataOf(block);
  info->size = block->LoadSize();
  info->flags = block->LoadFlags();
  info->listed = IsFree(block) && IsListed(block);
  HEAP_BLOCK_HEADER* below = PrevOf(block);
  info->previousData = below ? DataOf(below) : nullptr;
  info->nextData = (info->flags & HEAP_BLOCK_LAST) ? nullptr : DataOf(NextOf(block));
  return true;
}

HEAP_NOASAN bool EngineHeapContains(const void* p) {
  HEAP_OPERATION operation(false);
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  for (ENGINE_HEAP* heap = g_firstHeap; heap; heap = heap->next) {
    uintptr_t base = reinterpret_cast<uintptr_t>(heap->base);
    if (address >= base && address < base + heap->size) return true;
  }
  return false;
}

HEAP_NOASAN bool EngineHeapCheck(int32_t level) {
  if (level < 0) return true;
  HEAP_OPERATION operation(true);
  return ValidateAllLocked();
}

HEAP_NOASAN bool EngineHeapValidateAll() {
  HEAP_OPERATION operation(true);
  return ValidateAllLocked();
}

HEAP_NOASAN void EngineHeapGetStatistics(ENGINE_HEAP_STATISTICS* record) {
  if (!record) return;
  int64_t sums[9] = {};
  {
    HEAP_OPERATION operation(false);
    ValidateAllLocked();
    for (ENGINE_HEAP* heap = g_firstHeap; heap; heap = heap->next) {
      sums[0] += heap->size;
      if (heap->largestFree > sums[1]) sums[1] = heap->largestFree;
      sums[2] += heap->freeBytes;
      sums[3] += heap->usedBytes;
      sums[4] += heap->blockCount;
      sums[5] += heap->peakSpan;
      sums[6] += heap->currentSpan;
      sums[7] += heap->totalBlockBytes;
      sums[8] += heap->overhead;
    }
  }
  auto clamp = [](int64_t value) { return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value); };
  record->totalSize = clamp(sums[0]);
  record->largestFree = clamp(sums[1]);
  record->freeBytes = clamp(sums[2]);
  record->usedBytes = clamp(sums[3]);
  record->blockCount = clamp(sums[4]);
  record->peakSpan = clamp(sums[5]);
  record->currentSpan = clamp(sums[6]);
  record->totalBlockBytes = clamp(sums[7]);
  record->overhead = clamp(sums[8]);
}

int64_t EngineHeapTotalSize() {
  HEAP_OPERATION operation(false);
  int64_t total = 0;
  for (ENGINE_HEAP* heap = g_firstHeap; heap; heap = heap->next) total += heap->size;
  return total;
}

int32_t EngineHeapGetHeapCount() {
  HEAP_OPERATION operation(false);
  return g_heapCount;
}

HEAP_NOASAN void EngineHeapFreeAll() {
  HEAP_OPERATION operation(true);
  ENGINE_HEAP* heap = g_firstHeap;
  g_firstHeap = g_lastHeap = nullptr;
  g_heapCount = 0;
  g_nextReservation = kPreferredStart;
  memset(g_deferred, 0, sizeof g_deferred);
  g_deferredCount.store(0, std::memory_order_relaxed);
  // Every thread's cached blocks go with the heaps.
  g_rangeCount.store(0, std::memory_order_release);
  memset(g_granules, 0, sizeof g_granules);
  g_firstRange = {kNoHeapBias, 0};
  if (g_epoch.fetch_add(1, std::memory_order_relaxed) + 1 == 0) g_epoch.fetch_add(1, std::memory_order_relaxed);
  g_gate.store(GateOf(g_epoch.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  while (heap) {
    ENGINE_HEAP* next = heap->next;
    HEAP_UNPOISON(heap->base, heap->size);
#if defined(VYN_HEAP_ASAN)
    __lsan_unregister_root_region(heap->base, heap->size);
#endif
    munmap(heap->mapping, heap->mappingSize);
    heap = next;
  }
}

void EngineHeapSync() { HEAP_OPERATION operation(true); }

bool EngineHeapLock() {
  const bool inside = t_depth > 0;
  if (!inside) {
    pthread_mutex_lock(&g_lock);
    t_cache.gate = 0;
  }
  ++t_depth;
  return inside;
}

void EngineHeapUnlock() {
  if (t_depth <= 0) return;
  if (--t_depth > 0) return;
  OpenGate();
  pthread_mutex_unlock(&g_lock);
  if (t_pending.any) EmitPendingReports();
}

namespace {

// The thread's cached blocks go back to their heaps, merged as any free.
HEAP_NOASAN void FlushThreadCache() {
  THREAD_CACHE& cache = t_cache;
  const bool current = IsCacheCurrent(cache);
  cache.state = CACHE_GONE;
  cache.epoch = 0;
  cache.gate = 0;
  if (!current) return;
  HEAP_OPERATION operation(false);
  for (int32_t list = 0; list < kCacheLists; ++list) {
    uint32_t element = cache.lists[list].head;
    cache.lists[list].head = 0;
    cache.lists[list].vacancies = 0;
    while (element) {
      HEAP_BLOCK_HEADER* block = Hdr(element);
      element = block->nextFree;
      ENGINE_HEAP* heap = RangedHeapOf(Addr(block));
      if (!heap || heap->busy) continue;  // kept: never lost to another list
      BUSY_SCOPE busy(heap);
      block->StoreFlags(HEAP_BLOCK_USED | (block->LoadFlags() & HEAP_BLOCK_LAST));
      block->nextFree = 0;
      FreeInHeap(heap, block);
    }
  }
}

}  // namespace

namespace {

constexpr size_t kDumpSector = 512;
constexpr size_t kDumpRecord = 32;

// One 32-character line per block: "address size flags state\n".
HEAP_NOASAN size_t FormatDump(ENGINE_HEAP* heap, char* out, size_t capacity) {
  size_t used = 0;
  for (HEAP_BLOCK_HEADER* block = heap->first; used + kDumpRecord <= capacity; block = NextOf(block)) {
    char record[kDumpRecord + 1];
    const uint32_t flags = block->LoadFlags();
    snprintf(record, sizeof record, "%08X %08X %08X %s\n", Addr(DataOf(block)), block->LoadSize(), flags,
             (flags & HEAP_BLOCK_FREE) ? "FREE" : "USED");
    memcpy(out + used, record, kDumpRecord);
    used += kDumpRecord;
    if (flags & HEAP_BLOCK_LAST) break;
  }
  return used;
}

bool WriteAllBytes(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

// The dump describes the heap as it was at one moment: the lines are made
// inside the lock into memory of their own, and written after it, so that
// neither writing nor the file layer's allocations disturb the walk.
HEAP_NOASAN bool EngineHeapDumpStats(int32_t heapIndex) {
  char name[32];
  snprintf(name, sizeof name, "MemStats_%03d.txt", static_cast<int>(g_dumpCounter.fetch_add(1)));
  char* text = nullptr;
  size_t textSize = 0, mapped = 0;
  {
    HEAP_OPERATION operation(false);
    ENGINE_HEAP* heap = g_firstHeap;
    for (int32_t i = 0; heap && i < heapIndex; ++i) heap = heap->next;
    if (!heap || heapIndex < 0) return false;
    BUSY_SCOPE busy(heap);
    size_t blocks = 0;
    for (HEAP_BLOCK_HEADER* block = heap->first;; block = NextOf(block)) {
      ++blocks;
      if (block->LoadFlags() & HEAP_BLOCK_LAST) break;
    }
    mapped = (blocks * kDumpRecord + kDumpSector - 1) / kDumpSector * kDumpSector;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    text = static_cast<char*>(memory);
    textSize = FormatDump(heap, text, mapped);
  }
  // The last sector is filled up with blanks.
  memset(text + textSize, ' ', mapped - textSize);
  bool written = false;
  int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor >= 0) {
    written = true;
    for (size_t offset = 0; offset < mapped && written; offset += kDumpSector)
      written = WriteAllBytes(descriptor, text + offset, kDumpSector);
    if (close(descriptor) != 0) written = false;
  }
  munmap(text, mapped);
  return written;
}

// ---- run-time-library shaped functions ----

void* EngineMalloc(size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
  void* p = EngineHeapAlloc(static_cast<int32_t>(n));
  if (p) g_countedBytes.fetch_add(EngineHeapGetBlockSize(p), std::memory_order_relaxed);
  return p;
}

void EngineFreeCounted(void* p) {
  if (!p) return;
  g_countedBytes.fetch_sub(EngineHeapGetBlockSize(p), std::memory_order_relaxed);
  EngineHeapFree(p);
}

void* EngineCallocCount(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(INT32_MAX) / size) return nullptr;
  return EngineHeapCalloc(static_cast<int32_t>(count * size));
}

void* EngineReallocCount(void* p, size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
  return EngineHeapRealloc(p, static_cast<int32_t>(n));
}

int64_t EngineMallocByteCount() { return g_countedBytes.load(std::memory_order_relaxed); }

}  // namespace VYN

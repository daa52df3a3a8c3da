#include "KernelCore/Sources/Memory/EngineHeap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/Random.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TESTS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HEAP_TESTS_ASAN)
#define HEAP_TESTS_ASAN 1
#endif
#if defined(HEAP_TESTS_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace VYN {
namespace {

// Made while the static objects are built, before main.
std::vector<int>* g_staticInitVector = new std::vector<int>(1000, 7);

bool IsLow(const void* p) { return reinterpret_cast<uintptr_t>(p) <= UINT32_MAX; }
bool IsAligned32(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 31) == 0; }

HEAP_BLOCK_INFO Info(const void* p) {
  HEAP_BLOCK_INFO info{};
  EXPECT_TRUE(EngineHeapGetBlockInfo(p, &info)) << p;
  return info;
}

// Collects what the heap reports while it is installed; failure reports
// return to the caller (log mode) instead of asking the user.
class REPORT_CAPTURE : public KRN::I_OUTPUT {
 public:
  REPORT_CAPTURE() {
    m_wasLogMode = OS::IsLogOutputActive();
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~REPORT_CAPTURE() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasLogMode);
  }
  void Output(const char* text, int32_t level) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_texts.emplace_back(text ? text : "");
  }
  bool Contains(const std::string& part) {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const std::string& text : m_texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_texts.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  bool m_wasLogMode = false;
};

// Three adjacent blocks cut from the top of the highest free block:
// [free below] [low] [middle] [high]. Blocks taken from the top stay out of
// the free lists; the free block below them stays in its list.
struct HIGH_STACK {
  void* high = nullptr;
  void* middle = nullptr;
  void* low = nullptr;
  HEAP_BLOCK_INFO below{};

  HIGH_STACK(int32_t highSize, int32_t middleSize, int32_t lowSize) {
    high = EngineHeapAllocHigh(highSize);
    middle = EngineHeapAllocHigh(middleSize);
    low = EngineHeapAllocHigh(lowSize);
    below = Info(Info(low).previousData);
  }
};

// ---- layout and sizes ----

TEST(EngineHeap, BlockHeaderIsThirtyTwoBytesWithTheStoredWordOrder) {
  EXPECT_EQ(sizeof(HEAP_BLOCK_HEADER), 32u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, size), 0u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, flags), 4u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, prev), 8u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, nextFree), 12u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, prevFree), 16u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, word24), 24u);
  EXPECT_EQ(offsetof(HEAP_BLOCK_HEADER, word28), 28u);
  EXPECT_EQ(sizeof(ENGINE_HEAP_STATISTICS), 36u);
}

TEST(EngineHeap, RequestsAreRoundedToThirtyTwoBytes) {
  const struct {
    int32_t request;
    int32_t blockSize;
  } cases[] = {{0, 32}, {1, 32}, {31, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 96}, {1000, 1024}, {4096, 4096}};
  for (const auto& c : cases) {
    void* p = EngineHeapAlloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_TRUE(IsAligned32(p)) << c.request;
    EXPECT_TRUE(IsLow(p)) << c.request;
    EXPECT_EQ(EngineHeapGetBlockSize(p), c.blockSize) << c.request;
    HEAP_BLOCK_INFO info = Info(p);
    EXPECT_EQ(info.flags & (HEAP_BLOCK_USED | HEAP_BLOCK_FREE), HEAP_BLOCK_USED);
    EngineHeapFree(p);
  }
  // operator new rounds the same way, 0 as 1, and a block freed waits on the
  // thread's list of its size for the next request of that size.
  for (const auto& c : cases) {
    void* p = ::operator new(static_cast<size_t>(c.request));
    EXPECT_EQ(EngineHeapGetBlockSize(p), c.blockSize) << c.request;
    ::operator delete(p);
    void* again = ::operator new(static_cast<size_t>(c.request));
    EXPECT_EQ(again, p) << c.request;
    ::operator delete(again);
  }
  EXPECT_EQ(EngineHeapAlloc(-1), nullptr);
  EXPECT_EQ(EngineHeapAlloc(INT32_MIN), nullptr);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, ArrayAllocationsCarryTheArrayFlag) {
  char* array = new char[100];
  int* single = new int(5);
  EXPECT_EQ(EngineHeapGetBlockFlags(array, HEAP_BLOCK_ARRAY), HEAP_BLOCK_ARRAY);
  EXPECT_EQ(EngineHeapGetBlockFlags(single, HEAP_BLOCK_ARRAY), 0u);
  EXPECT_EQ(EngineHeapGetBlockFlags(single, 0xFFFFFFFF), HEAP_BLOCK_USED | (Info(single).flags & HEAP_BLOCK_LAST));
  char* debugArray = new (__FILE__, __LINE__) char[10];
  EXPECT_EQ(EngineHeapGetBlockFlags(debugArray, HEAP_BLOCK_ARRAY), HEAP_BLOCK_ARRAY);
  delete[] debugArray;
  delete[] array;
  delete single;
}

// ---- everything of the program lands in the low 4 GB ----

TEST(EngineHeap, OrdinaryAllocationsComeFromTheEngineHeap) {
  std::vector<const void*> addresses;
  addresses.push_back(g_staticInitVector->data());  // allocated before main
  auto single = std::make_unique<int>(3);
  addresses.push_back(single.get());
  std::vector<double> numbers(5000, 1.0);
  addresses.push_back(numbers.data());
  std::string text(300, 'x');
  addresses.push_back(text.data());
  auto shared = std::make_shared<std::string>(200, 'y');
  addresses.push_back(shared.get());
  addresses.push_back(shared->data());
  std::map<int, int> tree{{1, 2}, {3, 4}};
  addresses.push_back(&*tree.begin());
  const void* fromThread = nullptr;
  std::thread worker([&] {
    static thread_local std::vector<char> perThread(100);
    fromThread = new char[64];
    addresses.push_back(perThread.data());
  });
  worker.join();
  addresses.push_back(fromThread);
  for (const void* p : addresses) {
    EXPECT_TRUE(IsLow(p)) << p;
    EXPECT_TRUE(EngineHeapContains(p)) << p;
  }
  // Blocks handed out by new are heap blocks with a header.
  EXPECT_GT(EngineHeapGetBlockSize(single.get()), 0);
  EXPECT_GT(EngineHeapGetBlockSize(numbers.data()), 0);
  delete[] static_cast<const char*>(fromThread);
}

TEST(EngineHeap, OverAlignedNewHonoursTheAlignment) {
  struct alignas(256) WIDE {
    char bytes[300];
  };
  std::vector<WIDE*> objects;
  for (int i = 0; i < 20; ++i) {
    WIDE* object = new WIDE;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 256, 0u);
    EXPECT_TRUE(IsLow(object));
    memset(object->bytes, i, sizeof object->bytes);
    objects.push_back(object);
  }
  WIDE* array = new WIDE[3];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 256, 0u);
  void* raw = ::operator new(100, std::align_val_t{4096}, std::nothrow);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % 4096, 0u);
  EXPECT_TRUE(EngineHeapCheck(0));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(objects[i]->bytes[299], static_cast<char>(i));
    delete objects[i];
  }
  delete[] array;
  ::operator delete(raw, std::align_val_t{4096});
  EXPECT_TRUE(EngineHeapCheck(0));
}

// ---- failure paths ----

TEST(EngineHeap, ImpossibleRequestsAreReportedThenRefused) {
  REPORT_CAPTURE reports;
  const size_t huge = size_t{1} << 40;
  EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
  EXPECT_THROW((void)::operator new[](huge), std::bad_alloc);
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_TRUE(reports.Contains("EngineHeap"));

  // A new-handler runs before the request fails for good.
  static int handlerCalls;
  handlerCalls = 0;
  std::new_handler previous = std::set_new_handler([] {
    if (++handlerCalls == 3) std::set_new_handler(nullptr);
  });
  EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
  EXPECT_EQ(handlerCalls, 3);
  std::set_new_handler(previous);

  EXPECT_EQ(EngineCallocCount(size_t{1} << 33, size_t{1} << 33), nullptr);  // count x size overflows
  EXPECT_EQ(EngineCallocCount(0x10000, 0x10000), nullptr);                  // beyond one block
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, PointersThatAreNoUsedBlockAreLeftAlone) {
  REPORT_CAPTURE reports;
  int onStack = 0;
  std::vector<int> fromVector(10);
  HIGH_STACK stack(64, 64, 64);  // the middle block has used neighbours
  char* middle = static_cast<char*>(stack.middle);

  EngineHeapFree(nullptr);
  EngineHeapFree(&onStack);
  EngineHeapFree(middle + 32);  // inside a block, on a 32-byte boundary
  EngineHeapFree(middle + 3);
  EXPECT_EQ(Info(middle).flags & HEAP_BLOCK_USED, HEAP_BLOCK_USED);
  EngineHeapFree(middle);
  EXPECT_EQ(Info(middle).flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EngineHeapFree(middle);  // a second free changes nothing
  // An address above 4 GB whose low 32 bits are those of a used block is no
  // block: neither read nor taken for the block.
  EngineHeapFree(static_cast<char*>(stack.low) + (uintptr_t{1} << 32));
  EXPECT_EQ(Info(stack.low).flags & HEAP_BLOCK_USED, HEAP_BLOCK_USED);
  EXPECT_TRUE(reports.Contains("is not an allocated block"));
  EXPECT_TRUE(EngineHeapCheck(0));

  EXPECT_EQ(EngineHeapGetBlockSize(&onStack), 0);
  EXPECT_EQ(EngineHeapGetBlockSize(nullptr), 0);
  EXPECT_EQ(EngineHeapGetBlockFlags(&onStack, 0xFFFFFFFF), 0u);
  EXPECT_EQ(EngineHeapRealloc(nullptr, 10), nullptr);
  EXPECT_EQ(EngineHeapRealloc(&onStack, 10), nullptr);
  EXPECT_EQ(EngineHeapRealloc(middle, 10), nullptr);  // freed
  EXPECT_EQ(EngineHeapMoveLower(&onStack), nullptr);
  EngineHeapSetBlockFlags(&onStack, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(onStack, 0);

  EngineHeapFree(stack.low);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, CallersCannotChangeTheStructureFlags) {
  HIGH_STACK stack(64, 64, 64);
  EngineHeapSetBlockFlags(stack.middle, 0xFFFFFFFF, 0);
  EXPECT_EQ(EngineHeapGetBlockFlags(stack.middle, HEAP_BLOCK_USED), HEAP_BLOCK_USED);
  EngineHeapSetBlockFlags(stack.middle, HEAP_BLOCK_FREE | HEAP_BLOCK_LAST, HEAP_BLOCK_FREE | HEAP_BLOCK_LAST);
  EXPECT_EQ(EngineHeapGetBlockFlags(stack.middle, HEAP_BLOCK_FREE | HEAP_BLOCK_LAST), 0u);
  EngineHeapMarkBlock(stack.middle);
  EXPECT_EQ(EngineHeapGetBlockFlags(stack.middle, HEAP_BLOCK_MARKED), HEAP_BLOCK_MARKED);
  EngineHeapSetBlockFlags(stack.middle, HEAP_BLOCK_MARKED, 0);
  EXPECT_EQ(EngineHeapGetBlockFlags(stack.middle, HEAP_BLOCK_MARKED), 0u);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.middle);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// ---- splitting and coalescing ----

TEST(EngineHeap, BlocksCutFromTheTopAreAdjacent) {
  HIGH_STACK stack(96, 64, 128);
  EXPECT_EQ(Info(stack.low).nextData, stack.middle);
  EXPECT_EQ(Info(stack.middle).nextData, stack.high);
  EXPECT_EQ(Info(stack.middle).previousData, stack.low);
  EXPECT_EQ(static_cast<char*>(stack.middle) - static_cast<char*>(stack.low), 128 + 32);
  EXPECT_EQ(stack.below.flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.middle);
  EngineHeapFree(stack.high);
}

TEST(EngineHeap, FreeingBetweenTwoFreeBlocksLeavesOneBlock) {
  HIGH_STACK stack(96, 64, 128);
  HEAP_BLOCK_INFO high = Info(stack.high);
  EngineHeapFree(stack.high);  // used neighbours below: stays alone, out of the lists
  HEAP_BLOCK_INFO freedHigh = Info(stack.high);
  EXPECT_EQ(freedHigh.flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EXPECT_FALSE(freedHigh.listed);
  EngineHeapFree(stack.low);  // merges into the free block below
  HEAP_BLOCK_INFO grown = Info(stack.below.data);
  EXPECT_EQ(grown.size, stack.below.size + 32 + 128);
  EXPECT_EQ(grown.nextData, stack.middle);
  EXPECT_TRUE(EngineHeapCheck(0));

  EngineHeapFree(stack.middle);  // between two free blocks
  HEAP_BLOCK_INFO all = Info(stack.below.data);
  EXPECT_EQ(all.size, stack.below.size + 3 * 32 + 128 + 64 + 96);
  EXPECT_EQ(all.flags & (HEAP_BLOCK_FREE | HEAP_BLOCK_LAST), HEAP_BLOCK_FREE | (high.flags & HEAP_BLOCK_LAST));
  EXPECT_EQ(all.nextData, high.nextData);
  EXPECT_EQ(all.listed, stack.below.listed);  // the three were taken from the top
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, AMergeWithAListedFreeBlockStaysInTheLists) {
  // [low] [middle] [high] [tail]: the tail, freed by shrinking, is listed.
  HIGH_STACK stack(128, 64, 64);
  ASSERT_EQ(EngineHeapRealloc(stack.high, 64), stack.high);
  HEAP_BLOCK_INFO tail = Info(Info(stack.high).nextData);
  ASSERT_EQ(tail.flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EXPECT_TRUE(tail.listed);
  EngineHeapFree(stack.middle);  // used neighbours: stays out of the lists
  EXPECT_FALSE(Info(stack.middle).listed);
  // The middle block takes in the high block and the listed tail: the merge
  // must stay reachable by ordinary allocations.
  EngineHeapFree(stack.high);
  HEAP_BLOCK_INFO merged = Info(stack.middle);
  EXPECT_EQ(merged.size, 64u + 32 + 64 + 32 + tail.size);
  EXPECT_TRUE(merged.listed);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(stack.low);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, ShrinkingKeepsTheAddressAndFreesTheTail) {
  // Used block above: the tail becomes a free block of its own.
  HIGH_STACK stack(64, 64, 256);
  memset(stack.low, 0x3C, 256);
  EXPECT_EQ(EngineHeapRealloc(stack.low, 64), stack.low);
  HEAP_BLOCK_INFO shrunk = Info(stack.low);
  EXPECT_EQ(shrunk.size, 64u);
  HEAP_BLOCK_INFO tail = Info(shrunk.nextData);
  EXPECT_EQ(tail.size, 160u);
  EXPECT_EQ(tail.flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EXPECT_EQ(tail.nextData, stack.middle);
  EXPECT_EQ(static_cast<unsigned char*>(stack.low)[63], 0x3C);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.middle);
  EngineHeapFree(stack.high);

  // Free block above: the tail merges with it.
  HIGH_STACK merged(64, 64, 256);
  EngineHeapFree(merged.middle);
  EXPECT_EQ(EngineHeapRealloc(merged.low, 64), merged.low);
  HEAP_BLOCK_INFO mergedTail = Info(Info(merged.low).nextData);
  EXPECT_EQ(mergedTail.size, 160u + 32 + 64);
  EXPECT_EQ(mergedTail.nextData, merged.high);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(merged.low);
  EngineHeapFree(merged.high);

  // Equal size: nothing moves.
  void* p = EngineHeapAlloc(100);
  EXPECT_EQ(EngineHeapRealloc(p, 128), p);
  EXPECT_EQ(EngineHeapGetBlockSize(p), 128);
  EngineHeapFree(p);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A resize that keeps the rounded size leaves the block as it is, without the
// lock; everything else still goes the checked way: a freed block, another
// allocator's memory, and a call made inside a heap operation.
TEST(EngineHeap, AResizeWithinTheRoundedSizeLeavesTheBlockAsItIs) {
  REPORT_CAPTURE reports;
  auto* p = static_cast<unsigned char*>(EngineHeapAlloc(100));
  ASSERT_NE(p, nullptr);
  memset(p, 0x6B, 100);
  const HEAP_BLOCK_INFO before = Info(p);
  for (int32_t n : {97, 128, 100}) {
    EXPECT_EQ(EngineHeapRealloc(p, n), p) << n;
    HEAP_BLOCK_INFO after = Info(p);
    EXPECT_EQ(after.size, 128u) << n;
    EXPECT_EQ(after.flags, before.flags) << n;
    EXPECT_EQ(after.nextData, before.nextData) << n;
  }
  EXPECT_EQ(p[99], 0x6B);

  void* freed = EngineHeapAlloc(200);
  EngineHeapFree(freed);
  EXPECT_EQ(EngineHeapRealloc(freed, 200), nullptr);
  EXPECT_EQ(Info(freed).flags & HEAP_BLOCK_USED, 0u);
  int onStack = 0;
  EXPECT_EQ(EngineHeapRealloc(&onStack, 4), nullptr);
  EXPECT_EQ(onStack, 0);

  EXPECT_FALSE(EngineHeapLock());
  EXPECT_EQ(EngineHeapRealloc(p, 128), p);  // inside an operation: reported
  EngineHeapUnlock();
  EXPECT_TRUE(reports.Contains("entered again"));
  EngineHeapFree(p);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, GrowingUsesTheFreeBlockAboveWhenItIsLargeEnough) {
  HIGH_STACK stack(64, 64, 64);
  memset(stack.low, 0x11, 64);
  EngineHeapFree(stack.middle);
  // 64 + 32 + 64 bytes of room; 128 wanted leaves a free block of size 0.
  EXPECT_EQ(EngineHeapRealloc(stack.low, 120), stack.low);
  HEAP_BLOCK_INFO grown = Info(stack.low);
  EXPECT_EQ(grown.size, 128u);
  HEAP_BLOCK_INFO rest = Info(grown.nextData);
  EXPECT_EQ(rest.size, 0u);
  EXPECT_EQ(rest.flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EXPECT_EQ(rest.nextData, stack.high);
  // Exactly the room that is left: the free block disappears.
  EXPECT_EQ(EngineHeapRealloc(stack.low, 160), stack.low);
  EXPECT_EQ(Info(stack.low).nextData, stack.high);
  EXPECT_EQ(static_cast<unsigned char*>(stack.low)[63], 0x11);
  EXPECT_TRUE(EngineHeapCheck(0));

  // No room: the block moves and keeps its bytes.
  void* moved = EngineHeapRealloc(stack.low, 100000);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, stack.low);
  EXPECT_EQ(static_cast<unsigned char*>(moved)[0], 0x11);
  EXPECT_EQ(static_cast<unsigned char*>(moved)[63], 0x11);
  EXPECT_GE(EngineHeapGetBlockSize(moved), 100000);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(moved);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, GrowingSlidesIntoAFreeBlockBelow) {
  HIGH_STACK stack(64, 64, 64);
  for (int i = 0; i < 64; ++i) static_cast<unsigned char*>(stack.middle)[i] = static_cast<unsigned char>(i);
  EngineHeapFree(stack.low);  // merges into the large free block below
  void* moved = EngineHeapRealloc(stack.middle, 1000);
  ASSERT_NE(moved, nullptr);
  EXPECT_LT(moved, stack.middle);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(moved)[i], i);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(moved);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, MoveLowerTakesALowerFreeBlock) {
  HIGH_STACK stack(64, 64, 64);
  for (int i = 0; i < 64; ++i) static_cast<unsigned char*>(stack.low)[i] = static_cast<unsigned char>(200 - i);
  EngineHeapMarkBlock(stack.low);
  void* moved = EngineHeapMoveLower(stack.low);
  ASSERT_NE(moved, nullptr);
  EXPECT_LT(moved, stack.low);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(moved)[i], 200 - i);
  EXPECT_EQ(EngineHeapGetBlockFlags(moved, HEAP_BLOCK_MARKED), HEAP_BLOCK_MARKED);
  EXPECT_TRUE(EngineHeapCheck(0));
  // A block with no free block below it stays.
  void* again = EngineHeapMoveLower(moved);
  EXPECT_LE(again, moved);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(again);
  EngineHeapFree(stack.middle);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, CallocClearsAndTheCountedFunctionsCount) {
  std::vector<void*> dirty;
  for (int i = 0; i < 16; ++i) {
    dirty.push_back(EngineHeapAlloc(500));
    memset(dirty.back(), 0xEE, 500);
  }
  for (void* p : dirty) EngineHeapFree(p);
  for (int i = 0; i < 16; ++i) {
    auto* p = static_cast<unsigned char*>(EngineHeapCalloc(500));
    ASSERT_NE(p, nullptr);
    for (int j = 0; j < 500; ++j) ASSERT_EQ(p[j], 0) << j;
    EngineHeapFree(p);
  }
  EXPECT_EQ(EngineHeapCalloc(-5), nullptr);

  int64_t before = EngineMallocByteCount();
  void* counted = EngineMalloc(100);
  EXPECT_EQ(EngineMallocByteCount() - before, 128);
  void* larger = EngineReallocCount(counted, 300);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(EngineHeapGetBlockSize(larger), 320);
  EngineFreeCounted(larger);
  EXPECT_EQ(EngineMallocByteCount() - before, 128 - 320);  // reallocs are not counted
  void* zeroed = EngineCallocCount(10, 12);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(EngineHeapGetBlockSize(zeroed), 128);
  EngineHeapFree(zeroed);
}

// ---- small blocks ----

// A freed small block waits, free and cached, on the thread's list of its
// size, and the next request of that size takes it back. A second free, a
// free of its middle and a free of a block in a thread's list are reported
// and change nothing, whatever path the free takes.
TEST(EngineHeap, SmallBlocksComeBackFromTheThreadsListsAndBadFreesAreCaught) {
  REPORT_CAPTURE reports;
  void* keep = EngineHeapAlloc(96);
  auto* block = static_cast<char*>(EngineHeapAlloc(96));
  ASSERT_NE(block, nullptr);
  EngineHeapFree(block);
  HEAP_BLOCK_INFO cached = Info(block);
  EXPECT_EQ(cached.flags & (HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED), HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED);
  EXPECT_EQ(cached.size, 96u);
  EXPECT_TRUE(EngineHeapCheck(0));

  EngineHeapFree(block);       // a second free
  EngineHeapFree(block + 32);  // the middle of a block, on a 32-byte boundary
  EXPECT_TRUE(reports.Contains("is not an allocated block"));
  EXPECT_EQ(Info(block).flags & HEAP_BLOCK_CACHED, HEAP_BLOCK_CACHED);
  EXPECT_EQ(EngineHeapRealloc(block, 10), nullptr);

  // The same size comes back from the list, used, with its words cleared.
  void* again = EngineHeapAlloc(70);
  EXPECT_EQ(again, block);
  HEAP_BLOCK_INFO used = Info(again);
  EXPECT_EQ(used.flags & (HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED), HEAP_BLOCK_USED);
  EXPECT_EQ(EngineHeapGetBlockSize(again), 96);
  EXPECT_TRUE(EngineHeapCheck(0));
  EngineHeapFree(again);
  EngineHeapFree(keep);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// The operators delete and EngineHeapFree take different lock-free paths
// for blocks of up to 2 KB and for larger ones: on every path a freed block
// waits on the thread's list, a second free, a free of its middle and a free
// of a pointer of another allocator are reported or ignored and change
// nothing, and the block comes back, used, for the next request of its size.
TEST(EngineHeap, EveryFreePathCachesABlockAndCatchesBadFrees) {
  constexpr uint32_t kStates = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED;
  const struct {
    const char* name;
    void (*release)(void*);
  } frees[] = {{"EngineHeapFree", [](void* p) { EngineHeapFree(p); }},
               {"operator delete", [](void* p) { ::operator delete(p); }},
               {"nothrow operator delete", [](void* p) { ::operator delete(p, std::nothrow); }}};
  const int32_t sizes[] = {32, 96, 2048, 2080, 2500, 20000, 65536};
  std::thread worker([&] {  // a thread of its own: its lists hold only what the test puts there
    for (const auto& f : frees) {
      for (int32_t size : sizes) {
        REPORT_CAPTURE reports;
        auto* block = static_cast<char*>(::operator new(static_cast<size_t>(size)));
        ASSERT_NE(block, nullptr);
        const int32_t blockSize = EngineHeapGetBlockSize(block);
        f.release(block);
        EXPECT_EQ(Info(block).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED) << f.name << " " << size;
        EXPECT_TRUE(EngineHeapCheck(0)) << f.name << " " << size;

        int local = 0;
        void* foreign = std::malloc(64);
        f.release(&local);
        f.release(foreign);
        EXPECT_EQ(reports.Count(), 0u) << f.name << " " << size;
        std::free(foreign);
        f.release(block);       // a second free
        f.release(block + 32);  // the middle of a block, on a 32-byte boundary
        EXPECT_TRUE(reports.Contains("is not an allocated block")) << f.name << " " << size;
        EXPECT_EQ(Info(block).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED) << f.name << " " << size;
        EXPECT_TRUE(EngineHeapCheck(0)) << f.name << " " << size;

        void* again = ::operator new(static_cast<size_t>(size));
        EXPECT_EQ(again, block) << f.name << " " << size;
        EXPECT_EQ(Info(again).flags & kStates, HEAP_BLOCK_USED) << f.name << " " << size;
        EXPECT_EQ(EngineHeapGetBlockSize(again), blockSize) << f.name << " " << size;
        f.release(again);
        EXPECT_EQ(Info(block).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED) << f.name << " " << size;
        EXPECT_TRUE(EngineHeapCheck(0)) << f.name << " " << size;
      }
    }
  });
  worker.join();
}

// A growing resize takes a block waiting on the thread's list of the new
// size: the data and the caller's flags move into it, and the old block waits
// on its own list. With nothing waiting, the block grows the usual way.
TEST(EngineHeap, AGrowingResizeTakesABlockWaitingOnTheThreadsList) {
  constexpr uint32_t kStates = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED;
  std::thread worker([] {  // a thread of its own: its lists hold only what the test puts there
    void* keep = EngineHeapAlloc(64);
    void* waiting = EngineHeapAlloc(200);  // 224 bytes
    EngineHeapFree(waiting);
    auto* p = static_cast<unsigned char*>(EngineHeapAlloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
    EngineHeapMarkBlock(p);

    auto* grown = static_cast<unsigned char*>(EngineHeapRealloc(p, 210));
    EXPECT_EQ(grown, waiting);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i) << i;
    HEAP_BLOCK_INFO moved = Info(grown);
    EXPECT_EQ(moved.size, 224u);
    EXPECT_EQ(moved.flags & (kStates | HEAP_BLOCK_MARKED), HEAP_BLOCK_USED | HEAP_BLOCK_MARKED);
    EXPECT_EQ(Info(p).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED);
    EXPECT_EQ(EngineHeapRealloc(p, 300), nullptr);  // the old block is gone
    EXPECT_TRUE(EngineHeapCheck(0));

    // Nothing waits on the list of 352 bytes.
    auto* again = static_cast<unsigned char*>(EngineHeapRealloc(grown, 340));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(EngineHeapGetBlockSize(again), 352);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(again[i], i) << i;
    EXPECT_TRUE(EngineHeapCheck(0));
    EngineHeapFree(again);
    EngineHeapFree(keep);
  });
  worker.join();
  EXPECT_TRUE(EngineHeapCheck(0));
}

// Blocks above 2 KB and up to 64 KB take the room of their finer size class:
// the header keeps the size asked for, a resize within the room keeps the
// block as it is, and a freed block waits on its thread's list of the class
// for any request of that class.
TEST(EngineHeap, BlocksOfTwoToSixtyFourKilobytesTakeTheRoomOfTheirClass) {
  constexpr uint32_t kStates = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED;
  std::thread worker([] {  // a thread of its own: its lists hold only what the test puts there
    struct ROOM_CASE {
      int32_t request;
      int32_t size;  // the size the block reports
      int32_t room;  // from its data to the next header
    };
    const ROOM_CASE cases[] = {{2048, 2048, 2048},
                               {2049, 2080, 2304},
                               {16384, 16384, 16384},
                               {16385, 16416, 18432},
                               {40000, 40000, 40960},
                               {65536, 65536, 65536},
                               {65537, 65568, 65568}};
    void* keep = EngineHeapAlloc(64);
    for (const ROOM_CASE& c : cases) {
      auto* p = static_cast<char*>(EngineHeapAlloc(c.request));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(EngineHeapGetBlockSize(p), c.size) << c.request;
      EXPECT_EQ(Info(p).nextData, p + c.room + HEAP_BLOCK_HEADER_SIZE) << c.request;
      EngineHeapFree(p);
    }
    EXPECT_TRUE(EngineHeapCheck(0));

    auto* p = static_cast<unsigned char*>(EngineHeapAlloc(20000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 19000; ++i) p[i] = static_cast<unsigned char>(i % 251);
    void* above = Info(p).nextData;
    // Within the room of 20480 bytes: nothing moves.
    EXPECT_EQ(EngineHeapRealloc(p, 20400), p);
    EXPECT_EQ(EngineHeapGetBlockSize(p), 20416);
    EXPECT_EQ(EngineHeapRealloc(p, 19000), p);
    EXPECT_EQ(EngineHeapGetBlockSize(p), 19008);
    EXPECT_EQ(Info(p).nextData, above);
    // Shrinking to a smaller class keeps the address and frees the rest of
    // the room.
    EXPECT_EQ(EngineHeapRealloc(p, 17000), p);
    HEAP_BLOCK_INFO shrunk = Info(p);
    EXPECT_EQ(shrunk.size, 17024u);
    EXPECT_EQ(shrunk.nextData, p + 18432 + HEAP_BLOCK_HEADER_SIZE);
    EXPECT_EQ(Info(shrunk.nextData).flags & kStates, HEAP_BLOCK_FREE);
    for (int i = 0; i < 17000; ++i) ASSERT_EQ(p[i], i % 251) << i;
    EXPECT_TRUE(EngineHeapCheck(0));

    // Freed, it waits on the list of its class and serves another size of it.
    EngineHeapFree(p);
    HEAP_BLOCK_INFO cached = Info(p);
    EXPECT_EQ(cached.flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED);
    EXPECT_EQ(cached.size, 18432u);
    EXPECT_EQ(EngineHeapRealloc(p, 17000), nullptr);  // freed: no block any more
    void* again = EngineHeapAlloc(16500);
    EXPECT_EQ(again, p);
    EXPECT_EQ(EngineHeapGetBlockSize(again), 16512);
    EXPECT_TRUE(EngineHeapCheck(0));
    EngineHeapFree(again);
    EngineHeapFree(again);  // a second free is caught and changes nothing
    EXPECT_EQ(Info(again).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED);
    EngineHeapFree(keep);
    EXPECT_TRUE(EngineHeapCheck(0));
    ENGINE_HEAP_STATISTICS stats{};
    EngineHeapGetStatistics(&stats);
    EXPECT_EQ(int64_t{stats.freeBytes} + stats.usedBytes + stats.overhead, stats.totalBlockBytes);
  });
  worker.join();
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A block whose room a shrinking resize cut to half or less lies next to
// the freed rest: freed, it merges with it under the lock instead of waiting
// on a list. A smaller cut, or a resize within the room, leaves a block that
// is cached as usual. Either way a second free is caught.
TEST(EngineHeap, ABlockThatAShrinkingResizeHalvedIsMergedWhenFreed) {
  constexpr uint32_t kStates = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED;
  REPORT_CAPTURE reports;
  std::thread worker([&reports] {  // a thread of its own: its lists hold only what the test puts there
    struct SHRINK_CASE {
      int32_t request;
      int32_t resized;
      bool cut;     // the resize frees part of the room
      bool merged;  // the block is merged when freed
    };
    const SHRINK_CASE cases[] = {{300, 100, true, true},       {3000, 64, true, true},
                                 {40000, 20000, true, true},   {40000, 5000, true, true},
                                 {40000, 39000, false, false}, {20000, 17000, true, false},
                                 {20000, 100, true, true},     {3000, 1600, true, false}};
    void* keep = EngineHeapAlloc(64);
    for (const SHRINK_CASE& c : cases) {
      auto* p = static_cast<unsigned char*>(EngineHeapAlloc(c.request));
      ASSERT_NE(p, nullptr);
      memset(p, 0x2D, static_cast<size_t>(c.resized));
      SCOPED_TRACE(std::to_string(c.request) + " -> " + std::to_string(c.resized));
      const void* above = Info(p).nextData;
      ASSERT_EQ(EngineHeapRealloc(p, c.resized), p);
      EXPECT_EQ(Info(p).nextData != above, c.cut);
      EXPECT_EQ(p[c.resized - 1], 0x2D);
      EngineHeapFree(p);
      HEAP_BLOCK_INFO freed = Info(p);
      if (c.merged) {
        EXPECT_EQ(freed.flags & kStates, HEAP_BLOCK_FREE);
        EXPECT_TRUE(freed.listed);
        EXPECT_GT(freed.size, static_cast<uint32_t>(c.resized) + HEAP_BLOCK_HEADER_SIZE);
      } else {
        EXPECT_EQ(freed.flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED);
      }
      // A second free is reported and changes nothing (the report itself may
      // take memory of a merged block).
      const size_t reported = reports.Count();
      EngineHeapFree(p);
      EXPECT_GT(reports.Count(), reported);
      if (!c.merged) {
        EXPECT_EQ(Info(p).flags, freed.flags);
      }
      EXPECT_TRUE(EngineHeapCheck(0));
    }
    EngineHeapFree(keep);
  });
  worker.join();
  EXPECT_TRUE(EngineHeapCheck(0));
}

// The blocks a thread cached go back to the heap, merged, when it ends.
TEST(EngineHeap, AThreadsCachedBlocksReturnWhenItEnds) {
  std::vector<void*> blocks;
  std::thread worker([&] {
    for (int i = 0; i < 64; ++i) blocks.push_back(EngineHeapAlloc(32 + (i % 16) * 32));
    for (void* p : blocks) EngineHeapFree(p);
    for (void* p : blocks) EXPECT_EQ(Info(p).flags & HEAP_BLOCK_CACHED, HEAP_BLOCK_CACHED);
  });
  worker.join();
  size_t stillCached = 0;
  for (void* p : blocks) {
    HEAP_BLOCK_INFO info{};
    if (EngineHeapGetBlockInfo(p, &info) && (info.flags & HEAP_BLOCK_CACHED)) ++stillCached;
  }
  EXPECT_EQ(stillCached, 0u);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// Blocks above 512 bytes are cached too, but a thread keeps only a bounded
// amount of them: the rest are freed and merged at once.
TEST(EngineHeap, LargerCachedBlocksAreBoundedPerThread) {
  constexpr int32_t kSize = HEAP_SMALL_BLOCK_LIMIT;
  constexpr size_t kCount = (12u << 20) / kSize;
  size_t cached = 0, merged = 0;
  void* reused = nullptr;
  void* lastFreed = nullptr;
  std::thread worker([&] {
    std::vector<void*> blocks;
    for (size_t i = 0; i < kCount; ++i) blocks.push_back(EngineHeapAlloc(kSize));
    for (void* p : blocks) {
      EngineHeapFree(p);
      HEAP_BLOCK_INFO info{};
      if (!EngineHeapGetBlockInfo(p, &info)) continue;  // merged into a neighbour below
      if (info.flags & HEAP_BLOCK_CACHED) {
        ++cached;
        lastFreed = p;
      }
    }
    merged = kCount - cached;
    EXPECT_TRUE(EngineHeapCheck(0));
    reused = EngineHeapAlloc(kSize - 20);  // rounded to the same size
    EngineHeapFree(reused);
  });
  worker.join();
  EXPECT_GT(cached, 0u);
  EXPECT_GT(merged, 0u);
  EXPECT_LE(cached * kSize, size_t{8} << 20);
  EXPECT_EQ(reused, lastFreed);  // the thread's list of that size served it
  EXPECT_TRUE(EngineHeapCheck(0));
}

// ---- statistics and heaps ----

TEST(EngineHeap, StatisticsAddUp) {
  ENGINE_HEAP_STATISTICS stats{};
  EngineHeapGetStatistics(&stats);
  EXPECT_EQ(stats.totalSize, EngineHeapTotalSize());
  EXPECT_GE(stats.totalSize, HEAP_MIN_REGION_SIZE);
  EXPECT_EQ(int64_t{stats.freeBytes} + stats.usedBytes + stats.overhead, stats.totalBlockBytes);
  EXPECT_GE(stats.peakSpan, stats.currentSpan);
  EXPECT_LE(stats.largestFree, stats.freeBytes);
  EXPECT_GT(stats.blockCount, 0);

  // A block cut from the top of a large free block.
  void* p = EngineHeapAllocHigh(1000);
  ENGINE_HEAP_STATISTICS after{};
  EngineHeapGetStatistics(&after);
  EXPECT_EQ(after.usedBytes - stats.usedBytes, 1024);
  EXPECT_EQ(after.freeBytes - stats.freeBytes, -(1024 + 32));
  EXPECT_EQ(after.blockCount - stats.blockCount, 1);
  EXPECT_EQ(after.overhead - stats.overhead, 32);
  EXPECT_EQ(after.totalBlockBytes, stats.totalBlockBytes);
  EngineHeapFree(p);
  ENGINE_HEAP_STATISTICS back{};
  EngineHeapGetStatistics(&back);
  EXPECT_EQ(back.usedBytes, stats.usedBytes);
  EXPECT_EQ(back.blockCount, stats.blockCount);
}

TEST(EngineHeap, ARequestLargerThanAnyFreeBlockGetsAHeapOfItsOwn) {
  ENGINE_HEAP_STATISTICS stats{};
  EngineHeapGetStatistics(&stats);
  int32_t request = std::max(stats.largestFree, HEAP_MIN_REGION_SIZE) + 0x100000 + 7;
  int64_t totalBefore = EngineHeapTotalSize();
  int32_t heapsBefore = EngineHeapGetHeapCount();
  void* p = EngineHeapAlloc(request);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(IsLow(static_cast<char*>(p) + request - 1));
  EXPECT_EQ(EngineHeapGetHeapCount(), heapsBefore + 1);
  EXPECT_EQ(EngineHeapTotalSize() - totalBefore, int64_t{request} + HEAP_REGION_EXTRA);
  // Memory handed out for the first time reads 0x5A.
  auto* bytes = static_cast<unsigned char*>(p);
  for (int32_t i = 0; i < request; i += 4093) ASSERT_EQ(bytes[i], 0x5A) << i;
  EXPECT_EQ(bytes[request - 1], 0x5A);
  memset(p, 1, static_cast<size_t>(request));
  EngineHeapFree(p);
  // Heaps stay for the life of the program.
  EXPECT_EQ(EngineHeapGetHeapCount(), heapsBefore + 1);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A caller that overwrites its block at once asks for no fill: fresh memory
// of a heap of its own then reads as the system gave it (zero).
TEST(EngineHeap, BlocksAskedWithoutFillAreNotFilled) {
  ENGINE_HEAP_STATISTICS stats{};
  EngineHeapGetStatistics(&stats);
  const size_t request = static_cast<size_t>(std::max(stats.largestFree, HEAP_MIN_REGION_SIZE)) + 0x100000;
  auto* bytes = static_cast<unsigned char*>(EngineHeapAllocFor(request, HEAP_ALLOC_NO_FILL, 32));
  ASSERT_NE(bytes, nullptr);
  for (size_t i = 0; i < request; i += 4093) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(EngineHeapGetBlockFlags(bytes, HEAP_ALLOC_NO_FILL), 0u);  // never stored
  EngineHeapFree(bytes);
  // Nor on a block that the thread's list of its size hands out.
  void* waiting = EngineHeapAlloc(100);
  EngineHeapFree(waiting);
  void* again = EngineHeapAllocFor(100, HEAP_ALLOC_NO_FILL | HEAP_BLOCK_MARKED, 32);
  EXPECT_EQ(again, waiting);
  EXPECT_EQ(EngineHeapGetBlockFlags(again, ~HEAP_BLOCK_LAST), HEAP_BLOCK_USED | HEAP_BLOCK_MARKED);
  EngineHeapFree(again);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// Lets the test write a block's header as memory corruption would.
class RAW_HEADER {
 public:
  explicit RAW_HEADER(void* data) : m_header(static_cast<HEAP_BLOCK_HEADER*>(data) - 1) {
#if defined(HEAP_TESTS_ASAN)
    __asan_unpoison_memory_region(m_header, sizeof *m_header);
#endif
    m_saved = *m_header;
  }
  ~RAW_HEADER() {
    *m_header = m_saved;
#if defined(HEAP_TESTS_ASAN)
    __asan_poison_memory_region(m_header, sizeof *m_header);
#endif
  }
  HEAP_BLOCK_HEADER* operator->() { return m_header; }

 private:
  HEAP_BLOCK_HEADER* m_header;
  HEAP_BLOCK_HEADER m_saved;
};

TEST(EngineHeap, ValidationFindsCorruptHeadersWithoutFaulting) {
  REPORT_CAPTURE reports;
  HIGH_STACK stack(64, 64, 64);
  ASSERT_TRUE(EngineHeapCheck(0));
  const std::function<void(RAW_HEADER&)> corruptions[] = {
      [](RAW_HEADER& h) { h->size = 0x7FFFFFE0; },         // runs past the heap's end
      [](RAW_HEADER& h) { h->size += 32; },                 // overlaps its neighbour
      [](RAW_HEADER& h) { h->flags = 0; },                  // neither free nor used
      [](RAW_HEADER& h) { h->flags |= HEAP_BLOCK_FREE; },   // both
      [](RAW_HEADER& h) { h->prev = 0x12345660; },          // wrong neighbour below
  };
  for (size_t i = 0; i < std::size(corruptions); ++i) {
    {
      RAW_HEADER header(stack.middle);
      corruptions[i](header);
      EXPECT_FALSE(EngineHeapCheck(0)) << "corruption " << i;
      EngineHeapFree(stack.middle);  // refused: not a sound block
      EXPECT_EQ(EngineHeapGetBlockSize(stack.middle), 0) << "corruption " << i;
    }
    EXPECT_TRUE(EngineHeapCheck(0)) << "corruption " << i;
  }
  // A listed free block (the tail of a shrunk block) whose list links break.
  ASSERT_EQ(EngineHeapRealloc(stack.high, 32), stack.high);
  void* tail = Info(stack.high).nextData;
  ASSERT_TRUE(Info(tail).listed);
  {
    RAW_HEADER header(tail);
    header->prevFree = 0x1000;  // outside every heap
    EXPECT_FALSE(EngineHeapCheck(0));
  }
  {
    RAW_HEADER header(tail);
    header->nextFree = 0xFFFFFFE0u;  // points outside every heap
    EXPECT_FALSE(EngineHeapCheck(0));
  }
  {
    RAW_HEADER header(tail);
    header->nextFree = HEAP_LIST_MARK_NONE;  // claims to be out of the lists, but is in one
    EXPECT_FALSE(EngineHeapCheck(0));
  }
  EXPECT_TRUE(EngineHeapCheck(0));
  EXPECT_TRUE(reports.Contains("is not an allocated block"));
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.middle);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A block waiting on a thread's list keeps its check word, written for its
// room, and has it written again when the block below it changes (here the
// block under it is cut by a shrinking resize, whose tail becomes a free block
// of its own): taken back by a request of its list, by exact size or by
// class, it is a used block whose free takes the lock-free path and waits on
// the list again, instead of being refused by that path and merged.
// Validation checks the word of every waiting block.
TEST(EngineHeap, ACachedBlockKeepsItsCheckWordThroughAChangeBelowIt) {
  constexpr uint32_t kStates = HEAP_BLOCK_FREE | HEAP_BLOCK_USED | HEAP_BLOCK_CACHED;
  const struct {
    int32_t upper;    // the cached block
    int32_t request;  // what takes it back
  } cases[] = {{96, 70}, {160, 160}, {2048, 2048}, {2500, 2500}, {2500, 2400}, {20000, 19000}};
  std::thread worker([&] {  // a thread of its own: its lists hold only what the test puts there
    for (const auto& c : cases) {
      // Two neighbours of one size: the lower one is shrunk later. The first
      // takes the smallest free block that holds it and the second the rest
      // of it, unless that is too small: the blocks of a miss stay in use, so
      // that the free blocks too small for two run out.
      void* lower = nullptr;
      void* upper = nullptr;
      std::vector<void*> misses;
      for (int attempt = 0; attempt < 4096 && upper == nullptr; ++attempt) {
        void* a = EngineHeapAlloc(c.upper);
        void* b = EngineHeapAlloc(c.upper);
        if (Info(b).previousData == a) {
          lower = a;
          upper = b;
        } else {
          misses.push_back(a);
          misses.push_back(b);
        }
      }
      ASSERT_NE(upper, nullptr) << c.upper;
      EngineHeapFree(upper);
      ASSERT_EQ(Info(upper).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED) << c.upper;
      ASSERT_EQ(EngineHeapRealloc(lower, 32), lower);
      const HEAP_BLOCK_INFO tail = Info(Info(lower).nextData);
      EXPECT_EQ(tail.flags & kStates, HEAP_BLOCK_FREE) << c.upper;
      EXPECT_EQ(tail.nextData, upper) << c.upper;
      EXPECT_TRUE(EngineHeapCheck(0)) << c.upper;
      {
        RAW_HEADER header(upper);
        header->reserved ^= 0x100;
        EXPECT_FALSE(EngineHeapCheck(0)) << c.upper;
      }
      EXPECT_TRUE(EngineHeapCheck(0)) << c.upper;

      void* again = EngineHeapAlloc(c.request);
      ASSERT_EQ(again, upper) << c.upper;
      EXPECT_EQ(Info(again).previousData, tail.data) << c.upper;
      EXPECT_EQ(Info(again).flags & kStates, HEAP_BLOCK_USED) << c.upper;
      EngineHeapFree(again);
      EXPECT_EQ(Info(upper).flags & kStates, HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED) << c.upper;
      EXPECT_TRUE(EngineHeapCheck(0)) << c.upper;
      EngineHeapFree(lower);
      for (void* miss : misses) EngineHeapFree(miss);
    }
  });
  worker.join();
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A block above 2 KB moves between its user and its thread's list by class
// without the lock: put there, it gets its room for size, then its flags
// (free and cached); taken back, it gets its flags (used), then the size
// asked for. A thread working under the lock meanwhile may read the size of
// one moment and the flags of another: whichever it reads, the block ends
// at the end of its room, where the next block starts.
TEST(EngineHeap, ABlocksEndIsFoundWhateverMomentOfAMoveToOrFromItsListIsRead) {
  const struct {
    int32_t request;
    uint32_t size;  // the size the block reports while used
    uint32_t room;
  } cases[] = {{2100, 2112, 2304}, {20000, 20000, 20480}, {40000, 40000, 40960}};
  constexpr uint32_t kCached = HEAP_BLOCK_FREE | HEAP_BLOCK_CACHED;
  for (const auto& c : cases) {
    auto* p = static_cast<char*>(EngineHeapAlloc(c.request));
    ASSERT_NE(p, nullptr);
    char* const end = p + c.room + HEAP_BLOCK_HEADER_SIZE;
    ASSERT_EQ(Info(p).nextData, end) << c.request;  // the block is not the heap's last
    const struct {
      uint32_t flags;
      uint32_t size;
    } moments[] = {{HEAP_BLOCK_USED, c.size}, {HEAP_BLOCK_USED, c.room}, {kCached, c.size}, {kCached, c.room}};
    for (const auto& moment : moments) {
      RAW_HEADER header(p);
      header->flags = moment.flags;
      header->size = moment.size;
      HEAP_BLOCK_INFO info{};
      EXPECT_TRUE(EngineHeapGetBlockInfo(p, &info)) << c.request << " " << moment.flags << " " << moment.size;
      EXPECT_EQ(info.nextData, end) << c.request << " " << moment.flags << " " << moment.size;
    }
    EngineHeapFree(p);
  }
  EXPECT_TRUE(EngineHeapCheck(0));
}

TEST(EngineHeap, ChecksOfANegativeLevelAreSkipped) {
  EXPECT_TRUE(EngineHeapCheck(-1));
  EXPECT_TRUE(EngineHeapCheck(0));
  EXPECT_TRUE(EngineHeapValidateAll());
}

TEST(EngineHeap, DumpWritesOneLinePerBlockInSectors) {
  namespace fs = std::filesystem;
  fs::path previous = fs::current_path();
  fs::path folder = fs::temp_directory_path() / ("heapdump_" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::current_path(folder);
  ASSERT_TRUE(EngineHeapDumpStats());
  ASSERT_TRUE(EngineHeapDumpStats(0));
  EXPECT_FALSE(EngineHeapDumpStats(1000));
  EXPECT_FALSE(EngineHeapDumpStats(-1));
  fs::current_path(previous);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(names[0].size(), std::string("MemStats_000.txt").size());
  EXPECT_EQ(names[0].rfind("MemStats_", 0), 0u);
  EXPECT_EQ(std::stoi(names[1].substr(9, 3)), std::stoi(names[0].substr(9, 3)) + 1);

  std::ifstream file(folder / names[0], std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.size() % 512, 0u);
  // Lines in address order, each 32 characters; the first is the heap's
  // lowest block; blanks fill the last sector.
  uint32_t previousAddress = 0;
  size_t lines = 0;
  bool sawLast = false;
  for (size_t at = 0; at + 32 <= content.size() && content[at] != ' '; at += 32, ++lines) {
    std::string line = content.substr(at, 32);
    ASSERT_EQ(line[31], '\n') << line;
    uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
    uint32_t flags = static_cast<uint32_t>(std::stoul(line.substr(18, 8), nullptr, 16));
    EXPECT_GT(address, previousAddress);
    if (lines == 0) {
      EXPECT_EQ(Info(reinterpret_cast<void*>(uintptr_t{address})).previousData, nullptr);
    }
    std::string state = line.substr(27, 4);
    EXPECT_TRUE(state == "USED" || state == "FREE") << line;
    EXPECT_EQ(state == "FREE", (flags & HEAP_BLOCK_FREE) != 0) << line;
    sawLast = (flags & HEAP_BLOCK_LAST) != 0;
    previousAddress = address;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_TRUE(sawLast);
  for (size_t at = lines * 32; at < content.size(); ++at) ASSERT_EQ(content[at], ' ');
  fs::remove_all(folder);
}

// ---- locking ----

TEST(EngineHeap, AFreeInsideAHeapOperationIsDeferredToTheNextFree) {
  REPORT_CAPTURE reports;
  HIGH_STACK stack(64, 64, 64);
  void* other = EngineHeapAlloc(64);
  EXPECT_FALSE(EngineHeapLock());
  EngineHeapFree(stack.middle);  // same thread, inside an operation: deferred
  void* inside = EngineHeapAlloc(64);  // allocation may re-enter
  EXPECT_NE(inside, nullptr);
  EXPECT_EQ(EngineHeapGetBlockFlags(stack.middle, HEAP_BLOCK_USED), HEAP_BLOCK_USED);  // reports the re-entry
  EngineHeapUnlock();
  EXPECT_TRUE(reports.Contains("entered again"));
  EXPECT_EQ(Info(stack.middle).flags & HEAP_BLOCK_USED, HEAP_BLOCK_USED);

  EngineHeapFree(other);  // carries out the deferred free
  EXPECT_EQ(Info(stack.middle).flags & HEAP_BLOCK_FREE, HEAP_BLOCK_FREE);
  EXPECT_TRUE(EngineHeapCheck(0));

  // The lock is free again: another thread gets through.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EngineHeapFree(EngineHeapAlloc(10));
    done = true;
  });
  worker.join();
  EXPECT_TRUE(done);
  EngineHeapFree(inside);
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// A deferred free waits for the next free of any thread, also one whose
// block the thread's lists would take without the lock; once the thread that
// deferred it leaves the heap operation, its own lists serve it again.
TEST(EngineHeap, ADeferredFreeIsCarriedOutByTheNextFreeOfAnyThread) {
  HIGH_STACK stack(64, 64, 64);
  EXPECT_FALSE(EngineHeapLock());
  EngineHeapFree(stack.middle);  // deferred
  EngineHeapUnlock();
  EXPECT_EQ(Info(stack.middle).flags & HEAP_BLOCK_USED, HEAP_BLOCK_USED);

  std::thread worker([] {
    void* p = EngineHeapAlloc(96);
    EngineHeapFree(p);
  });
  worker.join();
  EXPECT_EQ(Info(stack.middle).flags & (HEAP_BLOCK_FREE | HEAP_BLOCK_USED), HEAP_BLOCK_FREE);
  EXPECT_TRUE(EngineHeapCheck(0));

  void* cached = EngineHeapAlloc(160);
  EngineHeapFree(cached);
  EXPECT_EQ(Info(cached).flags & HEAP_BLOCK_CACHED, HEAP_BLOCK_CACHED);
  EXPECT_FALSE(EngineHeapLock());
  EngineHeapUnlock();
  void* again = EngineHeapAlloc(160);
  EXPECT_EQ(again, cached);
  EngineHeapFree(again);
  EngineHeapFree(stack.low);
  EngineHeapFree(stack.high);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// ---- randomised use ----

// Blocks filled with a byte of their own, checked before every change.
class BLOCK_SET {
 public:
  explicit BLOCK_SET(size_t slots) : m_slots(slots) {}

  void Step(uint32_t choice, uint32_t sizeDraw, bool useOperators) {
    Slot& slot = m_slots[choice % m_slots.size()];
    int32_t size = DrawSize(sizeDraw);
    if (!slot.p) {
      slot.p = useOperators ? static_cast<unsigned char*>(::operator new(static_cast<size_t>(size)))
                            : static_cast<unsigned char*>(EngineHeapAlloc(size));
      ASSERT_NE(slot.p, nullptr);
      slot.size = size;
      slot.fill = static_cast<unsigned char>(choice * 7 + 1);
      slot.fromOperator = useOperators;
      memset(slot.p, slot.fill, static_cast<size_t>(size));
      ASSERT_TRUE(IsAligned32(slot.p));
      ASSERT_TRUE(IsLow(slot.p + size));
      return;
    }
    Verify(slot);
    if (!slot.fromOperator && (sizeDraw & 3) == 0) {
      auto* moved = static_cast<unsigned char*>(EngineHeapRealloc(slot.p, size));
      ASSERT_NE(moved, nullptr);
      slot.p = moved;
      if (size > slot.size) memset(slot.p + slot.size, slot.fill, static_cast<size_t>(size - slot.size));
      slot.size = size;
      Verify(slot);
      return;
    }
    Release(slot);
  }

  void ReleaseAll() {
    for (Slot& slot : m_slots)
      if (slot.p) {
        Verify(slot);
        Release(slot);
      }
  }

 private:
  struct Slot {
    unsigned char* p = nullptr;
    int32_t size = 0;
    unsigned char fill = 0;
    bool fromOperator = false;
  };

  static int32_t DrawSize(uint32_t draw) {
    switch (draw % 8) {
      case 0: return 0;
      case 1:
      case 2:
      case 3: return static_cast<int32_t>(draw % 64) + 1;
      case 4:
      case 5: return static_cast<int32_t>(draw % 1024);
      case 6: return static_cast<int32_t>(draw % 16384);
      default: return static_cast<int32_t>(draw % 200000);
    }
  }

  static void Verify(const Slot& slot) {
    for (int32_t i = 0; i < slot.size; i += 7) ASSERT_EQ(slot.p[i], slot.fill);
    if (slot.size > 0) {
      ASSERT_EQ(slot.p[slot.size - 1], slot.fill);
    }
  }

  static void Release(Slot& slot) {
    if (slot.fromOperator)
      ::operator delete(slot.p);
    else
      EngineHeapFree(slot.p);
    slot = Slot{};
  }

  std::vector<Slot> m_slots;
};

TEST(EngineHeap, RandomisedSequencesKeepTheHeapConsistent) {
  srand(20240613);
  BLOCK_SET blocks(400);
  for (int step = 0; step < 30000; ++step) {
    uint32_t choice = static_cast<uint32_t>(rand());
    uint32_t sizeDraw = static_cast<uint32_t>(rand()) << 15 | static_cast<uint32_t>(rand());
    blocks.Step(choice, sizeDraw, (choice & 16) != 0);
    if (HasFatalFailure()) return;
    if (step % 1000 == 0) {
      ASSERT_TRUE(EngineHeapCheck(0)) << "step " << step;
    }
  }
  ASSERT_TRUE(EngineHeapCheck(0));
  blocks.ReleaseAll();
  EXPECT_TRUE(EngineHeapCheck(0));
  ENGINE_HEAP_STATISTICS stats{};
  EngineHeapGetStatistics(&stats);
  EXPECT_EQ(int64_t{stats.freeBytes} + stats.usedBytes + stats.overhead, stats.totalBlockBytes);
}

TEST(EngineHeap, SeveralThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      srand(1000u + static_cast<uint32_t>(t));
      BLOCK_SET blocks(200);
      for (int step = 0; step < 15000; ++step) {
        uint32_t choice = static_cast<uint32_t>(rand());
        uint32_t sizeDraw = static_cast<uint32_t>(rand()) << 15 | static_cast<uint32_t>(rand());
        blocks.Step(choice, sizeDraw % 40000, (choice & 16) != 0);
        if (step % 500 == 0 && !EngineHeapCheck(0)) ++failures;
      }
      blocks.ReleaseAll();
      // Ordinary C++ allocations from every thread.
      std::vector<std::string> texts;
      for (int i = 0; i < 500; ++i) texts.emplace_back(100 + i % 50, 'a');
      for (const std::string& text : texts)
        if (!IsLow(text.data())) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(HasFailure());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(EngineHeapCheck(0));
}

// Random steps of a block set on each of the threads, the heap checked
// after: whether every step went well.
bool StepOnThreads(int threads, int steps, uint32_t seed) {
  std::atomic<int> failures{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([t, steps, seed, &failures] {
      srand(seed + static_cast<uint32_t>(t));
      BLOCK_SET blocks(100);
      for (int step = 0; step < steps; ++step) {
        uint32_t choice = static_cast<uint32_t>(rand());
        uint32_t sizeDraw = static_cast<uint32_t>(rand()) << 15 | static_cast<uint32_t>(rand());
        blocks.Step(choice, sizeDraw % 40000, (choice & 16) != 0);
      }
      blocks.ReleaseAll();
      // Ordinary C++ allocations too.
      std::vector<std::string> texts(100, std::string(300, 'c'));
      for (const std::string& text : texts)
        if (!IsLow(text.data())) ++failures;
    });
  }
  for (std::thread& thread : running) thread.join();
  return failures.load() == 0 && EngineHeapCheck(0);
}

// A child forked after threads used the heap uses it from threads of its
// own: the fork holds the heap's lock, which the child releases as a lock.
// In a build with the thread checker (VYN_THREAD_SANITIZER), the child's
// exit status carries its reports (a child forked while other threads run
// is not checked: the threads are joined first).
TEST(EngineHeap, AChildForkedAfterThreadsUsedTheHeapUsesItFromThreadsOfItsOwn) {
  for (int round = 0; round < 3 && !HasFailure(); ++round) {
    ASSERT_TRUE(StepOnThreads(3, 3000, 3000u + 10u * static_cast<uint32_t>(round)));
    const pid_t child = ::fork();
    if (child == 0) _exit(StepOnThreads(3, 3000, 4000u) ? 0 : 1);
    int status = -1;
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
  }
  EXPECT_FALSE(HasFailure());
  EXPECT_TRUE(EngineHeapCheck(0));
}

// ---- final release ----

TEST(EngineHeapDeathTest, FreeAllReturnsEveryHeapAndStartsAfresh) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EngineHeapFreeAll();
        bool released = EngineHeapGetHeapCount() == 0 && EngineHeapTotalSize() == 0;
        void* p = EngineHeapAlloc(100);
        bool fresh = p && EngineHeapGetHeapCount() == 1 && EngineHeapCheck(0) && IsLow(p);
        _exit(released && fresh ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#if defined(HEAP_TESTS_ASAN)
// AddressSanitizer sees the engine heap's blocks: freed data and headers
// are poisoned.
TEST(EngineHeapDeathTest, SanitizerSeesUseAfterFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing may allocate between the free and the write, or the block could
  // be handed out again.
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(EngineHeapAlloc(64));
        EngineHeapFree(const_cast<char*>(p));
        p[10] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* p = new char[5000];
        delete[] p;
        static_cast<volatile char*>(p)[4000] = 1;
      },
      "use-after-poison");
}

TEST(EngineHeapDeathTest, SanitizerSeesOverflowIntoAHeader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* p = static_cast<volatile char*>(EngineHeapAlloc(64));
  EXPECT_DEATH(p[64] = 1, "use-after-poison");
  EXPECT_DEATH(p[-1] = 1, "use-after-poison");
  p[63] = 1;
  EngineHeapFree(const_cast<char*>(p));
}
#endif

}  // namespace
}  // namespace VYN

namespace {
// The process's resident pages, from the system's own count.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}
}  // namespace

// A large block, once freed, gives its pages back to the system: a peak of
// memory (a script's large blocks, many threads' stacks) does not stay with
// the process. Its room serves the heap again, reading zeros.
TEST(EngineHeap, AFreedLargeBlockGivesItsPagesBack) {
  constexpr size_t SIZE = 16u << 20;
  auto* block = static_cast<uint8_t*>(VYN::EngineHeapAlloc(static_cast<int32_t>(SIZE)));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x77, SIZE);
  const int64_t touched = ResidentBytes();
  VYN::EngineHeapFree(block);
  const int64_t freed = ResidentBytes();
  EXPECT_GT(touched - freed, static_cast<int64_t>(SIZE) * 3 / 4);
  auto* again = static_cast<uint8_t*>(VYN::EngineHeapAlloc(static_cast<int32_t>(SIZE)));
  ASSERT_NE(again, nullptr);
  std::memset(again, 0x11, SIZE);
  EXPECT_EQ(again[SIZE / 2], 0x11);
  VYN::EngineHeapFree(again);
}

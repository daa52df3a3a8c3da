#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Memory/SizeClassPools.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Tests/FileTestSupport.h"

using VYN::MEM_POOL_HEADER;
using VYN::SIZE_CLASS_POOLS;

namespace {

char* AsBytes(void* p) { return static_cast<char*>(p); }

// While it lives: the texts the log receives, kept, and the terminal
// showing warnings only, so that a pool's growth lines stay off it.
class GROWTH_LOG {
 public:
  GROWTH_LOG() : m_level(VYN::GetTerminalLevel()) { VYN::SetTerminalLevel(1); }
  ~GROWTH_LOG() { VYN::SetTerminalLevel(m_level); }
  GROWTH_LOG(const GROWTH_LOG&) = delete;
  GROWTH_LOG& operator=(const GROWTH_LOG&) = delete;
  // The messages (not warnings) received, a line each.
  std::string Lines() const { return m_log.Messages(); }

 private:
  VYN::TEST::LOG_CAPTURE m_log;
  int32_t m_level;
};

bool IsRegistered(const MEM_POOL_HEADER* pool) {
  for (int32_t i = 0; i < MEM_POOL_HEADER::GetPoolCount(); ++i)
    if (MEM_POOL_HEADER::GetPool(i) == pool) return true;
  return false;
}

}  // namespace

// A chunk added is no line of the log: a pool that grows a chunk at a time
// for a long game would fill it.
TEST(MemPool, HandsOutHighestIndexFirstThenGrowsSilently) {
  MEM_POOL_HEADER pool(16, "PoolOrder.cpp", 12, 4, 2);
  char* e[4];
  for (char*& p : e) p = AsBytes(pool.Allocate());
  // Elements 3, 2, 1, 0 of one chunk.
  EXPECT_EQ(e[0] - e[1], 16);
  EXPECT_EQ(e[1] - e[2], 16);
  EXPECT_EQ(e[2] - e[3], 16);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_EQ(pool.GetChunkCount(), 1);

  auto growth = std::make_unique<GROWTH_LOG>();
  char* fifth = AsBytes(pool.Allocate());
  EXPECT_EQ(growth->Lines(), "");
  growth.reset();
  EXPECT_EQ(pool.GetChunkCount(), 2);
  EXPECT_EQ(pool.GetCapacity(), 6);
  EXPECT_EQ(pool.GetFreeCount(), 1);
  EXPECT_FALSE(fifth >= e[3] && fifth <= e[0]);
  // Elements handed out before the growth did not move.
  std::memset(e[0], 'x', 16);
  char* sixth = AsBytes(pool.Allocate());
  EXPECT_EQ(fifth - sixth, 16);
  EXPECT_EQ(pool.GetAllocatedCount(), 6);
}

TEST(MemPool, GrowCountRules) {
  struct Case {
    int32_t initial, grow, expectedGrowth;
  } cases[] = {{3, -1, 3}, {3, 0, 3}, {3, 5, 5}};
  for (const Case& c : cases) {
    MEM_POOL_HEADER pool(8, __FILE__, __LINE__, c.initial, c.grow);
    auto quiet = std::make_unique<GROWTH_LOG>();
    for (int32_t i = 0; i <= c.initial; ++i) pool.Allocate();
    quiet.reset();
    EXPECT_EQ(pool.GetCapacity(), c.initial + c.expectedGrowth) << c.grow;
  }
}

TEST(MemPool, FreeThenAllocateReturnsTheSameElementAndPeakStays) {
  MEM_POOL_HEADER pool(24, __FILE__, __LINE__, 8, 8);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  void* c = pool.Allocate();
  EXPECT_EQ(pool.GetPeak(), 3);
  pool.Free(b);
  EXPECT_EQ(pool.GetAllocatedCount(), 2);
  EXPECT_EQ(pool.Allocate(), b);
  pool.Free(a);
  pool.Free(b);
  pool.Free(c);
  EXPECT_EQ(pool.GetAllocatedCount(), 0);
  EXPECT_EQ(pool.GetPeak(), 3);
  EXPECT_EQ(pool.GetFreeCount(), 8);
  EXPECT_EQ(pool.GetFreeMemory(), 8 * 24);
}

// A withheld element is no longer handed out but is not free either: the
// pool grows rather than hand it out again, a second withhold or a free of
// it is refused, and it comes back, first, once given back.
TEST(MemPool, AWithheldElementIsHandedOutAgainOnlyOnceGivenBack) {
  VYN::TEST::LOG_CAPTURE log;
  MEM_POOL_HEADER pool(24, __FILE__, __LINE__, 2, 2);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  EXPECT_TRUE(pool.Withhold(a));
  EXPECT_FALSE(pool.IsHandedOut(a));
  EXPECT_TRUE(pool.Contains(a));
  EXPECT_EQ(pool.GetAllocatedCount(), 2);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_FALSE(pool.Withhold(a));
  pool.Free(a);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  std::set<void*> handed;
  for (int i = 0; i < 4; ++i) handed.insert(pool.Allocate());
  EXPECT_EQ(handed.count(a), 0u);
  EXPECT_EQ(pool.GetChunkCount(), 3);

  pool.GiveBack(a);
  EXPECT_EQ(pool.GetAllocatedCount(), 5);
  EXPECT_EQ(pool.Allocate(), a);
  // An element in use is no withheld one: refused.
  pool.GiveBack(a);
  EXPECT_TRUE(pool.IsHandedOut(a));
  EXPECT_EQ(pool.GetAllocatedCount(), 6);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_EQ(log.Count("Withhold"), 1);
  EXPECT_EQ(log.Count("GiveBack"), 1);
  for (void* element : handed) pool.Free(element);
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.GetAllocatedCount(), 0);
}

// The chunks whose elements are all free go back to the heap, the first
// excepted; a chunk holding an element in use or withheld stays. An address
// in a chunk given back is known as such, and the pool goes on: what it
// hands out after comes from the chunks that stayed, then new ones, each
// element once.
TEST(MemPool, WhollyFreeChunksGoBackAndThePoolGoesOn) {
  VYN::TEST::LOG_CAPTURE log;
  MEM_POOL_HEADER pool(32, __FILE__, __LINE__, 2, 2);
  std::vector<void*> chunk[4];
  for (auto& elements : chunk)
    for (int i = 0; i < 2; ++i) elements.push_back(pool.Allocate());
  // A fifth chunk, half handed out (the other half fresh).
  void* fifth = pool.Allocate();
  ASSERT_EQ(pool.GetChunkCount(), 5);
  for (void* e : chunk[0]) pool.Free(e);
  for (void* e : chunk[1]) pool.Free(e);
  pool.Free(chunk[2][0]);
  ASSERT_TRUE(pool.Withhold(chunk[2][1]));
  pool.Free(chunk[3][1]);
  pool.Free(fifth);

  EXPECT_EQ(pool.ReleaseFreeChunks(), 2) << "the second and the fifth";
  EXPECT_EQ(pool.GetChunkCount(), 3);
  EXPECT_EQ(pool.GetCapacity(), 6);
  EXPECT_EQ(pool.GetFreeCount(), 4);
  EXPECT_EQ(pool.GetAllocatedCount(), 2);
  EXPECT_TRUE(pool.WasGivenBack(chunk[1][0]));
  EXPECT_TRUE(pool.WasGivenBack(fifth));
  EXPECT_FALSE(pool.Contains(chunk[1][1]));
  EXPECT_FALSE(pool.WasGivenBack(chunk[0][0]));
  EXPECT_FALSE(pool.WasGivenBack(chunk[2][1]));
  EXPECT_TRUE(pool.IsHandedOut(chunk[3][0]));
  EXPECT_EQ(pool.ReleaseFreeChunks(), 0);

  std::set<void*> handed{chunk[3][0]};
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(handed.insert(pool.Allocate()).second) << i;
  EXPECT_EQ(handed.count(chunk[2][1]), 0u) << "withheld";
  pool.GiveBack(chunk[2][1]);
  for (void* e : handed) pool.Free(e);
  EXPECT_EQ(pool.GetAllocatedCount(), 0);
  EXPECT_EQ(pool.GetChunkCount(), 5);
  EXPECT_EQ(pool.ReleaseFreeChunks(), 4);
  EXPECT_EQ(pool.GetChunkCount(), 1);
  EXPECT_EQ(pool.GetCapacity(), 2);
  EXPECT_EQ(pool.GetFreeCount(), 2);
  EXPECT_EQ(log.Warnings(), 0);
}

TEST(MemPool, ContainsSpansFirstByteToLastElementStart) {
  MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 4, 4);
  char* last = AsBytes(pool.Allocate());  // element 3
  for (int i = 0; i < 3; ++i) pool.Allocate();
  char* first = last - 3 * 16;  // element 0: the chunk's first byte
  EXPECT_TRUE(pool.Contains(first));
  EXPECT_TRUE(pool.Contains(last));
  EXPECT_TRUE(pool.Contains(last - 1));
  EXPECT_FALSE(pool.Contains(last + 1));  // inside the last element, past its start
  EXPECT_FALSE(pool.Contains(last + 16));
  EXPECT_FALSE(pool.Contains(first - 1));
}

TEST(MemPool, FreeRefusesForeignAndDoubleFreedElements) {
  MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 4, 4);
  MEM_POOL_HEADER other(16, __FILE__, __LINE__, 4, 4);
  char* a = AsBytes(pool.Allocate());
  char* b = AsBytes(pool.Allocate());
  char stack[16];

  pool.Free(other.Allocate());  // another pool's element
  pool.Free(stack);             // not a pool element at all
  pool.Free(a + 4);             // inside an element, not its start
  EXPECT_EQ(pool.GetAllocatedCount(), 2);
  EXPECT_EQ(pool.GetFreeCount(), 2);

  pool.Free(a);
  pool.Free(a);  // twice
  EXPECT_EQ(pool.GetAllocatedCount(), 1);
  EXPECT_EQ(pool.GetFreeCount(), 3);

  // No element is handed out twice.
  char* x = AsBytes(pool.Allocate());
  char* y = AsBytes(pool.Allocate());
  char* z = AsBytes(pool.Allocate());
  EXPECT_EQ(x, a);
  EXPECT_NE(y, a);
  EXPECT_NE(z, a);
  EXPECT_NE(y, z);
  EXPECT_NE(y, b);
  EXPECT_NE(z, b);
  pool.Free(nullptr);  // ignored silently
}

TEST(MemPool, ElementsOfEverySizeAreKnownByTheirStartOnly) {
  // Odd, even and power-of-two sizes: an element is found from its address
  // without a division, which must agree with one for every size.
  for (int32_t size : {1, 3, 7, 12, 16, 24, 40, 56, 96, 100}) {
    MEM_POOL_HEADER pool(size, __FILE__, __LINE__, 5, 3);
    auto quiet = std::make_unique<GROWTH_LOG>();
    std::vector<char*> elements;
    for (int32_t i = 0; i < 8; ++i) elements.push_back(AsBytes(pool.Allocate()));
    quiet.reset();
    int32_t inUse = 8;
    for (char* element : elements) {
      for (int32_t inside = 1; inside < size; ++inside) pool.Free(element + inside);
      EXPECT_EQ(pool.GetAllocatedCount(), inUse--) << size;
      pool.Free(element);
      pool.Free(element);  // twice
    }
    EXPECT_EQ(pool.GetAllocatedCount(), 0) << size;
    EXPECT_EQ(pool.GetFreeCount(), 8) << size;
    // Each element comes back once.
    std::vector<char*> again;
    for (int32_t i = 0; i < 8; ++i) again.push_back(AsBytes(pool.Allocate()));
    std::sort(elements.begin(), elements.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, elements) << size;
  }
}

TEST(MemPool, StatisticsFollowChunksAndFreeElements) {
  const int32_t total0 = MEM_POOL_HEADER::GetTotalPoolMemory();
  const int32_t free0 = MEM_POOL_HEADER::GetTotalFreeMemory();
  {
    MEM_POOL_HEADER pool(32, __FILE__, __LINE__, 10, 5);
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalPoolMemory() - total0, 10 * 32 + 10 * 4);
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalFreeMemory() - free0, 10 * (32 + 4));
    void* p = pool.Allocate();
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalFreeMemory() - free0, 9 * (32 + 4));
    auto quiet = std::make_unique<GROWTH_LOG>();
    for (int i = 0; i < 10; ++i) pool.Allocate();
    quiet.reset();
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalPoolMemory() - total0, 15 * 32 + 15 * 4);
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalFreeMemory() - free0, 4 * (32 + 4));
    pool.Free(p);
    EXPECT_EQ(MEM_POOL_HEADER::GetTotalFreeMemory() - free0, 5 * (32 + 4));
  }
  EXPECT_EQ(MEM_POOL_HEADER::GetTotalPoolMemory(), total0);
  EXPECT_EQ(MEM_POOL_HEADER::GetTotalFreeMemory(), free0);
}

TEST(MemPool, RegistryAndDumpAll) {
  auto pool = std::make_unique<MEM_POOL_HEADER>(8, "Some\\Dir\\Creator.cpp", 77, 4, 4);
  pool->Allocate();
  pool->Allocate();
  EXPECT_TRUE(IsRegistered(pool.get()));
  EXPECT_EQ(MEM_POOL_HEADER::GetPool(MEM_POOL_HEADER::GetPoolCount() - 1), pool.get());
  EXPECT_EQ(MEM_POOL_HEADER::GetPool(-1), nullptr);

  // The list is logged (the terminal has the messages here).
  const std::string line = "MEM_POOL_HEADER File : Some\\Dir\\Creator.cpp, line : 77, count : 2\n";
  testing::internal::CaptureStderr();
  MEM_POOL_HEADER::DumpAll();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(line), std::string::npos);

  MEM_POOL_HEADER* raw = pool.get();
  pool.reset();
  EXPECT_FALSE(IsRegistered(raw));
  testing::internal::CaptureStderr();
  MEM_POOL_HEADER::DumpAll();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(line), std::string::npos);
}

TEST(MemPool, AnAbsoluteCreatorPathKeepsOnlyItsFileName) {
  MEM_POOL_HEADER pool(8, "/home/builder/src/KernelCore/Sources/Memory/Creator.cpp", 3, 1, 1);
  EXPECT_STREQ(pool.GetFile(), "Creator.cpp");
}

TEST(MemPool, LongCreatorPathIsCut) {
  std::string path(400, 'p');
  MEM_POOL_HEADER pool(8, path.c_str(), 1, 1, 1);
  EXPECT_EQ(std::strlen(pool.GetFile()), 255u);
}

TEST(MemPool, DumpWritesTotalsThenElementsInUseBoundedByTheirSize) {
  MEM_POOL_HEADER pool(8, __FILE__, __LINE__, 4, 4);
  char* a = AsBytes(pool.Allocate());
  char* b = AsBytes(pool.Allocate());
  char* c = AsBytes(pool.Allocate());
  std::memcpy(a, "one", 4);
  std::memcpy(b, "12345678", 8);  // fills the element: no terminator
  std::memcpy(c, "gone", 5);
  pool.Free(c);

  VYN::KCORE::MEM_STREAM out;
  pool.Dump(out);
  std::string text(reinterpret_cast<char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
  // In-use elements in chunk order: b (index 2) before a (index 3).
  EXPECT_EQ(text, "Total: 4 Allocated: 2 Free: 2\n\r\n12345678\r\none\r\n");
}

TEST(MemPool, CloneCopiesEveryChunkAndTheFreeElements) {
  MEM_POOL_HEADER pool(8, __FILE__, __LINE__, 2, 3);
  char* e[5];
  {
    GROWTH_LOG quiet;
    for (int i = 0; i < 5; ++i) {
      e[i] = AsBytes(pool.Allocate());
      std::snprintf(e[i], 8, "item%d", i);
    }
  }
  pool.Free(e[1]);
  pool.Free(e[3]);
  ASSERT_EQ(pool.GetChunkCount(), 2);

  auto growth = std::make_unique<GROWTH_LOG>();
  std::unique_ptr<MEM_POOL_HEADER> copy(pool.Clone());
  EXPECT_EQ(growth->Lines(), "");
  growth.reset();
  EXPECT_TRUE(IsRegistered(copy.get()));
  EXPECT_NE(std::string(copy->GetFile()).find("MemPoolHeader"), std::string::npos);
  EXPECT_EQ(copy->GetElementSize(), 8);
  EXPECT_EQ(copy->GetInitialCount(), 2);
  EXPECT_EQ(copy->GetGrowCount(), 3);
  EXPECT_EQ(copy->GetChunkCount(), 2);
  EXPECT_EQ(copy->GetCapacity(), 5);
  EXPECT_EQ(copy->GetAllocatedCount(), 3);
  EXPECT_EQ(copy->GetPeak(), 5);

  VYN::KCORE::MEM_STREAM a, b;
  pool.Dump(a);
  copy->Dump(b);
  ASSERT_EQ(a.GetSize(), b.GetSize());
  EXPECT_EQ(std::memcmp(a.GetBuffer(), b.GetBuffer(), static_cast<size_t>(a.GetSize())), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(b.GetBuffer()), static_cast<size_t>(b.GetSize())).find("item4"),
            std::string::npos);

  // The copy hands out its own elements, the freed ones first.
  char* x = AsBytes(copy->Allocate());
  EXPECT_TRUE(copy->Contains(x));
  EXPECT_FALSE(pool.Contains(x));
  EXPECT_EQ(std::string(x), "item3");
}

// A pool grows without a message, and so does its copy.
TEST(MemPool, APoolAndItsCopyGrowWithoutALine) {
  MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 2, 2);
  auto growth = std::make_unique<GROWTH_LOG>();
  for (int i = 0; i < 3; ++i) pool.Allocate();
  EXPECT_EQ(pool.GetChunkCount(), 2);
  std::unique_ptr<MEM_POOL_HEADER> copy(pool.Clone());
  for (int i = 0; i < 3; ++i) copy->Allocate();
  EXPECT_EQ(copy->GetChunkCount(), 3);
  EXPECT_EQ(growth->Lines(), "");
}

// A chunk's elements that were never handed out sit at the bottom of the
// free stack: freed elements come back first (last freed first), then the
// chunk's remaining ones from the highest index down. A chunk added while
// elements are free goes on top of them, its highest index first.
TEST(MemPool, FreedElementsComeBackBeforeUntouchedOnesAndAnAddedChunkBeforeBoth) {
  MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 6, 3);
  char* e5 = AsBytes(pool.Allocate());
  char* e4 = AsBytes(pool.Allocate());
  char* e3 = AsBytes(pool.Allocate());
  ASSERT_EQ(e5 - e4, 16);
  pool.Free(e4);
  pool.Free(e5);
  EXPECT_EQ(pool.GetFreeCount(), 5);

  auto growth = std::make_unique<GROWTH_LOG>();
  pool.AddMemPool();
  EXPECT_EQ(growth->Lines(), "");
  growth.reset();
  char* n2 = AsBytes(pool.Allocate());
  char* n1 = AsBytes(pool.Allocate());
  char* n0 = AsBytes(pool.Allocate());
  EXPECT_EQ(n2 - n1, 16);
  EXPECT_EQ(n1 - n0, 16);
  EXPECT_FALSE(n0 >= e3 - 3 * 16 && n0 <= e5);
  EXPECT_EQ(pool.Allocate(), e5);
  EXPECT_EQ(pool.Allocate(), e4);
  EXPECT_EQ(AsBytes(pool.Allocate()), e3 - 16);
  EXPECT_EQ(AsBytes(pool.Allocate()), e3 - 32);
  EXPECT_EQ(AsBytes(pool.Allocate()), e3 - 48);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_EQ(pool.GetAllocatedCount(), 9);

  // Untouched elements were never handed out: freeing one is refused.
  MEM_POOL_HEADER fresh(16, __FILE__, __LINE__, 4, 4);
  char* top = AsBytes(fresh.Allocate());
  fresh.Free(top - 16);
  EXPECT_EQ(fresh.GetFreeCount(), 3);
  EXPECT_EQ(AsBytes(fresh.Allocate()), top - 16);
}

// A pool set to hand out lowest first gives a chunk's elements in address
// order. Freed elements still come back first; a chunk added while elements
// are free goes on top of them from its lowest element up, and the untouched
// elements of the chunk before come after them, the lowest left first. A
// copy goes on the same way: the untouched elements left after one handed
// out come from the lowest up, never the one handed out again.
TEST(MemPool, ALowestFirstPoolHandsEachChunkOutInAddressOrder) {
  MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 6, 3);
  pool.SetLowestFirst(true);
  char* e0 = AsBytes(pool.Allocate());
  char* e1 = AsBytes(pool.Allocate());
  char* e2 = AsBytes(pool.Allocate());
  EXPECT_EQ(e1 - e0, 16);
  EXPECT_EQ(e2 - e1, 16);
  pool.Free(e1);
  pool.Free(e0);
  pool.AddMemPool();
  char* n0 = AsBytes(pool.Allocate());
  char* n1 = AsBytes(pool.Allocate());
  char* n2 = AsBytes(pool.Allocate());
  EXPECT_EQ(n1 - n0, 16);
  EXPECT_EQ(n2 - n1, 16);
  EXPECT_FALSE(n0 >= e0 && n0 <= e0 + 5 * 16);
  EXPECT_EQ(AsBytes(pool.Allocate()), e0);
  EXPECT_EQ(AsBytes(pool.Allocate()), e1);
  for (int32_t i = 3; i < 6; ++i) EXPECT_EQ(AsBytes(pool.Allocate()), e0 + i * 16) << i;
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_EQ(pool.GetAllocatedCount(), 9);

  MEM_POOL_HEADER fresh(16, __FILE__, __LINE__, 4, 4);
  fresh.SetLowestFirst(true);
  char* first = AsBytes(fresh.Allocate());
  std::unique_ptr<MEM_POOL_HEADER> copy(fresh.Clone());
  char* previous = nullptr;
  for (int32_t i = 1; i < 4; ++i) {
    char* next = AsBytes(copy->Allocate());
    if (previous != nullptr) EXPECT_EQ(next - previous, 16) << i;
    previous = next;
  }
  EXPECT_EQ(copy->GetFreeCount(), 0);
  EXPECT_EQ(AsBytes(fresh.Allocate()) - first, 16);
}

// The order switched while a chunk is partly handed out: the elements left
// are each handed out once, none of them one already in use.
TEST(MemPool, TheOrderSwitchedInAChunkHandsOutEachElementOnce) {
  for (const bool lowestFirst : {false, true}) {
    MEM_POOL_HEADER pool(16, __FILE__, __LINE__, 4, 4);
    pool.SetLowestFirst(lowestFirst);
      std::set<char*> handedOut{AsBytes(pool.Allocate())};
    pool.SetLowestFirst(!lowestFirst);
    for (int32_t i = 1; i < 4; ++i) EXPECT_TRUE(handedOut.insert(AsBytes(pool.Allocate())).second) << i;
    EXPECT_EQ(pool.GetFreeCount(), 0) << lowestFirst;
    EXPECT_EQ(pool.GetAllocatedCount(), 4) << lowestFirst;
  }
}

TEST(MemPool, CloneKeepsTheUntouchedElementsInTheirPlace) {
  MEM_POOL_HEADER pool(8, __FILE__, __LINE__, 4, 4);
  char* a = AsBytes(pool.Allocate());
  char* b = AsBytes(pool.Allocate());
  std::snprintf(a, 8, "a");
  std::snprintf(b, 8, "b");
  pool.Free(a);

  std::unique_ptr<MEM_POOL_HEADER> copy(pool.Clone());
  EXPECT_EQ(copy->GetFreeCount(), 3);
  EXPECT_EQ(copy->GetAllocatedCount(), 1);
  // The freed element first, then the two never handed out, highest first.
  char* x = AsBytes(copy->Allocate());
  char* y = AsBytes(copy->Allocate());
  char* z = AsBytes(copy->Allocate());
  EXPECT_EQ(std::string(x), "a");
  EXPECT_EQ(x - y, 16);
  EXPECT_EQ(y - z, 8);
  EXPECT_TRUE(copy->Contains(z));
  EXPECT_EQ(copy->GetFreeCount(), 0);
}

// A long random mix of handing out, giving back (also twice) and added
// chunks, with runs that grow the pool over many chunks before anything
// goes back: no element is out twice, the counts agree with the elements
// held, and in the end every element of every chunk comes back once.
TEST(MemPool, RandomUseHandsEachElementOutOnce) {
  MEM_POOL_HEADER pool(24, __FILE__, __LINE__, 5, 3);
  std::vector<char*> held;
  std::vector<char*> given;
  uint32_t state = 12345;
  auto draw = [&state](uint32_t n) {
    state = state * 214013u + 2531011u;
    return ((state >> 16) & 0x7FFF) % n;
  };
  auto quiet = std::make_unique<GROWTH_LOG>();
  for (int32_t step = 0; step < 6000; ++step) {
    const uint32_t action = draw(16);
    if (action < 8 || held.empty()) {
      // Now and then a run that only hands out.
      const int32_t run = action == 0 ? 40 : 1;
      for (int32_t i = 0; i < run; ++i) {
        char* element = AsBytes(pool.Allocate());
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(std::find(held.begin(), held.end(), element), held.end()) << step;
        held.push_back(element);
        given.erase(std::remove(given.begin(), given.end(), element), given.end());
      }
    } else if (action < 14) {
      const size_t at = draw(static_cast<uint32_t>(held.size()));
      char* element = held[at];
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
      pool.Free(element);
      if (action == 13) pool.Free(element);  // twice: refused
      given.push_back(element);
    } else if (action == 14 && !given.empty()) {
      pool.Free(given[draw(static_cast<uint32_t>(given.size()))]);  // long given back: refused
    } else {
      pool.AddMemPool();
    }
    ASSERT_EQ(pool.GetAllocatedCount(), static_cast<int32_t>(held.size())) << step;
    ASSERT_EQ(pool.GetFreeCount(), pool.GetCapacity() - pool.GetAllocatedCount()) << step;
  }
  for (char* element : held) pool.Free(element);
  std::vector<char*> all;
  for (int32_t i = pool.GetCapacity(); i > 0; --i) all.push_back(AsBytes(pool.Allocate()));
  quiet.reset();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (char* element : all) EXPECT_TRUE(pool.Contains(element));
  EXPECT_EQ(pool.GetFreeCount(), 0);
}

TEST(MemPool, HandedOutAnswersForElementsOfEveryChunkInAnyOrder) {
  // Several chunks, asked about in an order that jumps between them: the
  // chunk found last must never answer for an address outside it. For a
  // power-of-two size, the test by shift answers as the general one.
  for (int32_t size : {12, 16, 32}) {
    const bool powerOfTwo = (size & (size - 1)) == 0;
    MEM_POOL_HEADER pool(size, __FILE__, __LINE__, 3, 2);
    auto quiet = std::make_unique<GROWTH_LOG>();
    std::vector<char*> elements;
    for (int32_t i = 0; i < 11; ++i) elements.push_back(AsBytes(pool.Allocate()));
    quiet.reset();
    std::vector<bool> held(elements.size(), true);
    for (size_t i = 0; i < elements.size(); i += 3) {
      pool.Free(elements[i]);
      held[i] = false;
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < elements.size(); ++i) order.push_back((i * 7) % elements.size());
    for (int32_t round = 0; round < 2; ++round) {
      for (size_t i : order) {
        char* element = elements[i];
        EXPECT_EQ(pool.IsHandedOut(element), held[i]) << size << " " << i;
        EXPECT_FALSE(pool.IsHandedOut(element + 1)) << size << " " << i;
        EXPECT_FALSE(pool.IsHandedOut(element + size - 1)) << size << " " << i;
        EXPECT_TRUE(pool.Contains(element)) << size << " " << i;
        if (powerOfTwo) {
          for (int32_t offset : {0, 1, size / 2, size - 1, size, -size})
            EXPECT_EQ(pool.HandedOutMarkPowerOfTwo(element + offset), pool.HandedOutMark(element + offset))
                << size << " " << i << " " << offset;
        }
      }
    }
    // The bytes just outside each chunk belong to none.
    std::vector<char*> sorted = elements;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      const bool chunkStart = i == 0 || sorted[i] - sorted[i - 1] != size;
      const bool chunkEnd = i + 1 == sorted.size() || sorted[i + 1] - sorted[i] != size;
      if (chunkStart) {
        EXPECT_FALSE(pool.Contains(sorted[i] - 1)) << size << " " << i;
      }
      if (chunkEnd) {
        EXPECT_FALSE(pool.IsHandedOut(sorted[i] + size)) << size << " " << i;
        EXPECT_FALSE(pool.Contains(sorted[i] + 1)) << size << " " << i;
      }
    }
    char outside[16];
    EXPECT_FALSE(pool.IsHandedOut(outside));
    EXPECT_FALSE(pool.IsHandedOut(nullptr));
    if (powerOfTwo) {
      EXPECT_EQ(pool.HandedOutMarkPowerOfTwo(outside), nullptr);
      EXPECT_EQ(pool.HandedOutMarkPowerOfTwo(nullptr), nullptr);
    }
  }
}

TEST(MemPool, AnElementFoundHandedOutGoesBackThroughItsMarkAsThroughFree) {
  // Two pools used alike, one giving back through Free, the other through
  // the mark its handed-out test found: the same elements come back out in
  // the same order, over several chunks and a stack that needs room.
  for (int32_t size : {12, 16, 24}) {
    MEM_POOL_HEADER byFree(size, __FILE__, __LINE__, 3, 2);
    MEM_POOL_HEADER byMark(size, __FILE__, __LINE__, 3, 2);
    auto quiet = std::make_unique<GROWTH_LOG>();
    std::vector<char*> freed, marked;
    for (int32_t i = 0; i < 9; ++i) {
      freed.push_back(AsBytes(byFree.Allocate()));
      marked.push_back(AsBytes(byMark.Allocate()));
    }
    for (size_t k = 0; k < 9; k += 2) {
      const size_t i = (k * 5) % 9;
      byFree.Free(freed[i]);
      uint8_t* mark = byMark.HandedOutMark(marked[i]);
      ASSERT_NE(mark, nullptr) << size << " " << i;
      EXPECT_EQ(byMark.HandedOutMark(marked[i] + 1), nullptr) << size << " " << i;
      byMark.FreeMarked(marked[i], mark);
      EXPECT_EQ(byMark.HandedOutMark(marked[i]), nullptr) << size << " " << i;
      EXPECT_EQ(byMark.GetAllocatedCount(), byFree.GetAllocatedCount()) << size << " " << i;
      EXPECT_EQ(byMark.GetFreeCount(), byFree.GetFreeCount()) << size << " " << i;
    }
    char outside[32];
    EXPECT_EQ(byMark.HandedOutMark(outside), nullptr);
    EXPECT_EQ(byMark.HandedOutMark(nullptr), nullptr);
    // An element given back by its mark is free: Free refuses it again.
    byMark.Free(marked[0]);
    EXPECT_EQ(byMark.GetAllocatedCount(), byFree.GetAllocatedCount());
    const auto indexOf = [](const std::vector<char*>& elements, void* element) {
      return std::find(elements.begin(), elements.end(), static_cast<char*>(element)) - elements.begin();
    };
    while (byFree.GetFreeCount() > 0) {
      void* a = byFree.Allocate();
      void* b = byMark.Allocate();
      if (indexOf(freed, a) == 9) break;  // the pools grew: new elements
      EXPECT_EQ(indexOf(freed, a), indexOf(marked, b)) << size;
    }
    quiet.reset();
  }
}

TEST(SizeClassPools, ABufferFoundInUseTellsItsPoolAndGoesBackThroughIt) {
  SIZE_CLASS_POOLS pools("SizeClassPoolsTest", {{4, 4, 1}, {4, 4, 2}, {4, 4, 3}, {4, 4, 4}, {4, 4, 5}, {4, 4, 6},
                                                {4, 4, 7}});
  struct CASE {
    int32_t request;
    bool pooled;  // a class's buffer (heap blocks above the largest class are not)
  };
  for (const CASE& c : {CASE{1, true}, CASE{24, true}, CASE{100, true}, CASE{512, true}, CASE{513, false},
                        CASE{4000, false}}) {
    int32_t capacity = 0;
    void* buffer = pools.Allocate(c.request, capacity);
    SIZE_CLASS_POOLS::POOLED_BUFFER found{reinterpret_cast<MEM_POOL_HEADER*>(&capacity), nullptr};
    ASSERT_TRUE(pools.HoldsBuffer(buffer, capacity, &found)) << c.request;
    EXPECT_EQ(found.pool != nullptr, c.pooled) << c.request;
    EXPECT_EQ(found.mark != nullptr, c.pooled) << c.request;
    // Another room, or an address inside the buffer, is no buffer in use.
    SIZE_CLASS_POOLS::POOLED_BUFFER none{};
    EXPECT_FALSE(pools.HoldsBuffer(buffer, capacity * 2, &none)) << c.request;
    EXPECT_FALSE(pools.HoldsBuffer(static_cast<char*>(buffer) + 1, capacity, &none)) << c.request;
    EXPECT_EQ(none.pool, nullptr) << c.request;
    if (!c.pooled) {
      pools.Release(buffer, capacity);
      continue;
    }
    SIZE_CLASS_POOLS::ReleasePooled(buffer, found);
    EXPECT_FALSE(pools.HoldsBuffer(buffer, capacity)) << c.request;
    int32_t again = 0;
    EXPECT_EQ(pools.Allocate(c.request, again), buffer) << c.request;
    EXPECT_EQ(again, capacity) << c.request;
    pools.Release(buffer, capacity);
  }
}

// Giving an element back never asks the heap: under a heap that refuses
// every request, each way back (a free, a free through the element's mark,
// a withheld element given back, a buffer of a class whose pool was never
// made) goes without a request and without an exception, and the element
// comes back by the next allocation. A pool's first free of a chunk's
// element used to take the stack's room with the heap's new[]: a refused
// heap threw std::bad_alloc out of any destructor that freed a text.
TEST(MemPool, AFreeNeverAsksTheHeap) {
  VYN::TEST::LOG_CAPTURE log;
  struct CASE {
    const char* name;
    int32_t initialCount;
    int32_t growCount;
    int32_t handedOut;  // elements handed out before the refusal (the last is freed)
    void (*free)(MEM_POOL_HEADER& pool, void* element);
  };
  const CASE cases[] = {
      {"a free of the first chunk's element", 8, 8, 1, [](MEM_POOL_HEADER& pool, void* e) { pool.Free(e); }},
      {"a free of a grown chunk's element", 2, 4, 3, [](MEM_POOL_HEADER& pool, void* e) { pool.Free(e); }},
      {"a free through the element's mark", 8, 8, 1,
       [](MEM_POOL_HEADER& pool, void* e) { pool.FreeMarked(e, pool.HandedOutMark(e)); }},
      {"a withheld element given back", 8, 8, 1,
       [](MEM_POOL_HEADER& pool, void* e) {
         pool.Withhold(e);
         pool.GiveBack(e);
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_unique<MEM_POOL_HEADER>(24, "MemPoolTests", __LINE__, c.initialCount, c.growCount);
    void* element = nullptr;
    for (int32_t i = 0; i < c.handedOut; ++i) element = pool->Allocate();
    VYN::EngineHeapRefuseRequest(1);
    EXPECT_NO_THROW(c.free(*pool, element));
    EXPECT_EQ(VYN::EngineHeapRequestsBeforeRefusal(), 1) << "the free asked the heap";
    VYN::EngineHeapRefuseRequest(0);
    EXPECT_EQ(pool->GetAllocatedCount(), c.handedOut - 1);
    EXPECT_EQ(pool->Allocate(), element);
  }
  // Buffers of the size classes: a class whose pool was never made holds
  // no buffer, and its free makes none.
  SIZE_CLASS_POOLS pools("SizeClassPoolsTest", {{4, 4, 1}, {4, 4, 2}, {4, 4, 3}, {4, 4, 4}, {4, 4, 5}, {4, 4, 6},
                                                {4, 4, 7}});
  int32_t capacity = 0;
  void* text = pools.Allocate(20, capacity);
  char foreign[64] = {};
  VYN::EngineHeapRefuseRequest(1);
  EXPECT_NO_THROW(pools.Release(text, capacity));
  EXPECT_EQ(VYN::EngineHeapRequestsBeforeRefusal(), 1) << "a release asked the heap";
  VYN::EngineHeapRefuseRequest(0);
  EXPECT_EQ(pools.GetPool(2)->GetAllocatedCount(), 0);
  // Reported (the report may write to the log), and no pool is made.
  const int32_t poolCount = MEM_POOL_HEADER::GetPoolCount();
  pools.Release(foreign, 64);
  EXPECT_EQ(MEM_POOL_HEADER::GetPoolCount(), poolCount);
  EXPECT_EQ(log.Count("no buffer of the SizeClassPoolsTest pools"), 1);
}

namespace {

int64_t HeapUsedBytes() {
  VYN::ENGINE_HEAP_STATISTICS heap{};
  VYN::EngineHeapGetStatistics(&heap);
  return heap.usedBytes;
}

}  // namespace

// The free stack takes its room a block at a time, and what it holds stays
// where it is: however many elements the pool has, an allocation that adds
// a chunk asks the heap for the chunk and at most one block of 64 KiB of
// stack, and so does a chunk added over a stack holding every element. (The
// stack grew by doubling: all its room asked anew, filled by the heap, and
// what it held copied into it; at a million elements a pause of some 50 ms.)
TEST(MemPool, TheFreeStackTakesItsRoomABlockAtATime) {
  constexpr int32_t SIZE = 16;
  constexpr int32_t GROW = 1024;
  constexpr int32_t ELEMENTS = 256 * GROW;
  // The chunk, its in-use bytes, a block of the stack, and the chunk's
  // entries in the pool's lists and the heap's headers.
  constexpr int64_t MOST = SIZE * GROW + GROW + (64 << 10) + 1024;
  MEM_POOL_HEADER pool(SIZE, "MemPoolTests", __LINE__, GROW, GROW);
  std::vector<void*> handed;
  handed.reserve(ELEMENTS);
  int64_t grown = 0;
  while (static_cast<int32_t>(handed.size()) < ELEMENTS) {
    // Only an allocation that finds no free element grows the pool.
    if (pool.GetFreeCount() != 0) {
      handed.push_back(pool.Allocate());
      continue;
    }
    const int64_t before = HeapUsedBytes();
    handed.push_back(pool.Allocate());
    grown = std::max(grown, HeapUsedBytes() - before);
  }
  EXPECT_LE(grown, MOST);
  for (void* element : handed) pool.Free(element);
  ASSERT_EQ(pool.GetFreeCount(), ELEMENTS);
  const int64_t before = HeapUsedBytes();
  pool.AddMemPool();
  EXPECT_LE(HeapUsedBytes() - before, MOST) << "a chunk added over a full stack";
  // The chunk added comes first, then the elements freed, last freed first.
  const std::set<void*> known(handed.begin(), handed.end());
  for (int32_t i = 0; i < GROW; ++i) EXPECT_EQ(known.count(pool.Allocate()), 0u);
  for (auto at = handed.rbegin(); at != handed.rend() && !testing::Test::HasFailure(); ++at)
    EXPECT_EQ(pool.Allocate(), *at);
}

// A small pool keeps a small stack: its room is as large as the pool, not
// a block of 64 KiB, so that the many small pools of a long game keep the
// heap flat.
TEST(MemPool, ASmallPoolKeepsASmallStack) {
  std::vector<void*> handed;
  handed.reserve(64);
  const int64_t before = HeapUsedBytes();
  MEM_POOL_HEADER pool(24, "MemPoolTests", __LINE__, 8, 8);
  for (int32_t i = 0; i < 64; ++i) handed.push_back(pool.Allocate());
  for (void* element : handed) pool.Free(element);
  // The elements, their in-use bytes and their entries on the stack,
  // twice over, and the pool's own bookkeeping.
  EXPECT_LE(HeapUsedBytes() - before, 2 * 64 * (24 + 1 + 16) + 4096);
}

// Free elements over several blocks of the stack keep their order in a copy
// of the pool and once wholly free chunks went back: each hands them out
// last freed first, those of the chunks given back left out.
TEST(MemPool, TheFreeElementsKeepTheirOrderOverTheStacksBlocks) {
  constexpr int32_t COUNT = 6000;
  MEM_POOL_HEADER pool(16, "MemPoolTests", __LINE__, COUNT, COUNT);
  std::vector<char*> handed;
  for (int32_t i = 0; i < 2 * COUNT; ++i) {
    handed.push_back(AsBytes(pool.Allocate()));
    std::snprintf(handed.back(), 16, "%d", i);
  }
  // The whole second chunk and every third element of the first, in an
  // order of their own, freed.
  std::vector<int32_t> freed;
  for (int32_t i = 0; i < 2 * COUNT; ++i)
    if (i >= COUNT || i % 3 == 0) freed.push_back(i);
  uint32_t seed = 7;
  for (size_t i = freed.size() - 1; i > 0; --i) {
    seed = seed * 214013u + 2531011u;
    std::swap(freed[i], freed[(seed >> 16) % (i + 1)]);
  }
  for (int32_t i : freed) pool.Free(handed[static_cast<size_t>(i)]);
  std::unique_ptr<MEM_POOL_HEADER> copy(pool.Clone());
  EXPECT_EQ(pool.ReleaseFreeChunks(), 1);
  const auto handOut = [](MEM_POOL_HEADER& from, int32_t count) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < count; ++i) order.push_back(std::atoi(AsBytes(from.Allocate())));
    return order;
  };
  const std::vector<int32_t> lastFirst(freed.rbegin(), freed.rend());
  EXPECT_EQ(handOut(*copy, static_cast<int32_t>(freed.size())), lastFirst);
  std::vector<int32_t> kept;
  for (int32_t i : lastFirst)
    if (i < COUNT) kept.push_back(i);
  EXPECT_EQ(handOut(pool, static_cast<int32_t>(kept.size())), kept);
  EXPECT_EQ(pool.GetFreeCount(), 0);
}

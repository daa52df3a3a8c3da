// The main heap's preparation, checked where it can be seen: in a program
// built without the sanitizers (their heap replaces the C library's, whose
// large pages and pages mapped ahead these tests look at). The sanitizer
// build makes it too, from this file and the one source it checks
// (vyn_plain_tests in cmake/Vyn.cmake).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "Platform/Sources/Process.h"

namespace VYN::PLATFORM {
namespace {

// The flags of the mapping that holds the address, from /proc/self/smaps.
std::string MappingFlags(uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) inside = low <= address && address < high;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

// The heap is prepared as the program's start does it, in a process of its
// own: earlier tests leave this one's heap with free blocks in the middle,
// where the first block of the preparation would be carved from.
TEST(Process, TheMainHeapGrowsInLargePages) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PrepareMainHeap();
        PrepareMainHeap();  // again: nothing breaks
        // A block of a few megabytes, as a graphics surface is, comes from
        // the heap and is usable.
        constexpr size_t kSize = size_t{6} << 20;
        auto* block = static_cast<unsigned char*>(std::malloc(kSize));
        if (block == nullptr) std::_Exit(4);
        std::memset(block, 0x5A, kSize);
        if (block[kSize - 1] != 0x5A) std::_Exit(3);
        const bool large = MappingFlags(reinterpret_cast<uintptr_t>(block) + kSize / 2).find(" hg") != std::string::npos;
        std::_Exit(large ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The break starts at a random place: another mapping may lie just above
// it (the engine heap's low reservation may), and the heap's reservation is
// then mapped elsewhere. It is taken as the heap's room all the same.
TEST(Process, TheMainHeapGrowsInLargePagesWhereItsBreakCannotGrow) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t above = (reinterpret_cast<uintptr_t>(sbrk(0)) + page - 1) & ~(page - 1);
        void* wall = mmap(reinterpret_cast<void*>(above), page, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (wall != reinterpret_cast<void*>(above)) std::_Exit(3);
        PrepareMainHeap();
        constexpr size_t kSize = size_t{6} << 20;
        auto* block = static_cast<unsigned char*>(std::malloc(kSize));
        if (block == nullptr) std::_Exit(4);
        std::memset(block, 0x5A, kSize);
        const bool beyondTheBreak = reinterpret_cast<uintptr_t>(block) > above;
        const bool large = MappingFlags(reinterpret_cast<uintptr_t>(block) + kSize / 2).find(" hg") != std::string::npos;
        std::_Exit(!beyondTheBreak ? 2 : large ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// How many of the pages of [start, start + bytes) are in memory.
size_t ResidentPages(const void* start, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(start), bytes, flags.data()) != 0) return 0;
  size_t resident = 0;
  for (unsigned char flag : flags) resident += flag & 1;
  return resident;
}

TEST(Process, PagesMappedAheadAreInMemoryWithTheirBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kPages = 48;
  void* memory = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(memory);
  std::memset(bytes + 5 * page, 0xA7, page);  // one page written before
  ASSERT_EQ(ResidentPages(memory, kPages * page), 1u);
  if (!MapPagesAhead(bytes + page, (kPages - 1) * page)) {
    munmap(memory, kPages * page);
    GTEST_SKIP() << "this kernel cannot map pages ahead (before Linux 5.14)";
  }
  EXPECT_EQ(ResidentPages(memory, kPages * page), kPages - 1);  // all but the first
  EXPECT_EQ(bytes[5 * page], 0xA7);
  EXPECT_EQ(bytes[6 * page - 1], 0xA7);
  EXPECT_EQ(bytes[page], 0);
  EXPECT_EQ(bytes[kPages * page - 1], 0);
  // Nothing to map, or memory that cannot be written: false, nothing changes.
  EXPECT_FALSE(MapPagesAhead(nullptr, page));
  EXPECT_FALSE(MapPagesAhead(memory, 0));
  ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
  EXPECT_FALSE(MapPagesAhead(memory, page));
  EXPECT_EQ(ResidentPages(memory, page), 0u);
  munmap(memory, kPages * page);
}

TEST(Process, AThreadsHeapPreparedAheadServesItsBlocks) {
  PrepareMainHeap();  // the trim threshold that keeps the room
  std::thread([] {
    PrepareThreadHeap(size_t{4} << 20);
    constexpr size_t kSize = size_t{1} << 20;
    auto* block = static_cast<unsigned char*>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    // The block's pages are in memory before anything is written to them
    // (when the kernel can map ahead).
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* inner = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool canMapAhead = MapPagesAhead(probe, page);
    munmap(probe, page);
    if (canMapAhead) EXPECT_EQ(ResidentPages(inner, kSize - page), (kSize - page) / page);
    std::memset(block, 0x3C, kSize);
    EXPECT_EQ(block[kSize - 1], 0x3C);
    std::free(block);
  }).join();
}

}  // namespace
}  // namespace VYN::PLATFORM

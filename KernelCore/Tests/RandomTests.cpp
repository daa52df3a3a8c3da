/*
 * Pins the random generator to an exact sequence, so that seeded results stay repeatable. Each
 * draw multiplies a 32-bit state by 214013, adds 2531011 and returns bits 16 to 30; seed 1 gives
 * 2745024, whose high part is 41.
 */
#include "KernelCore/Sources/Tools/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace VYN {
namespace {

TEST(Random, SeedOneGivesTheKnownSequence) {
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  srand(1);
  for (int32_t value : expected) EXPECT_EQ(rand(), value);
}

TEST(Random, ReseedingRestartsTheSequence) {
  srand(12345);
  std::vector<int32_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(rand());
  srand(12345);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(rand(), first[i]) << "draw " << i;
}

TEST(Random, SeedsAreTakenAsUnsigned32BitValues) {
  // Seed 0 yields the increment's high bits; a seed above 2^31 must not be
  // reduced or sign-extended on its way into the state.
  srand(0);
  EXPECT_EQ(rand(), static_cast<int32_t>((2531011u >> 16) & 0x7FFF));
  srand(0xFFFFFFFFu);
  // Unsigned arithmetic wraps here: the seed acts as -1, leaving 2316998 and a first draw of 35.
  uint32_t state = 0xFFFFFFFFu * 214013u + 2531011u;
  EXPECT_EQ(rand(), static_cast<int32_t>((state >> 16) & 0x7FFF));
}

TEST(Random, ValuesStayWithinRangeAndCoverIt) {
  // The fixed seed makes the coverage check below repeatable.
  srand(7);
  int32_t low = VYN_RAND_MAX, high = 0;
  for (int i = 0; i < 200000; ++i) {
    int32_t value = rand();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, VYN_RAND_MAX);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, VYN_RAND_MAX);
}

TEST(Random, EachThreadStartsFromSeedOne) {
  srand(999);
  rand();
  int32_t other = -1;
  std::thread worker([&] { other = rand(); });
  // Joining first makes the worker's write to other visible here.
  worker.join();
  EXPECT_EQ(other, 41);
}

}  // namespace
}  // namespace VYN

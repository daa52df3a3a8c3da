#include <gtest/gtest.h>

#include <map>

#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::KCORE {
namespace {

// A long random run of sets, replacements and erasures over keys that alias
// power-of-two masks and run in sequences: the table answers as an ordinary
// map does after every step (erasure shifts slots back, growth rehashes).
TEST(IdTable, AnswersLikeAMapThroughGrowthAndErasure) {
  ID_TABLE<int> table;
  std::map<uint64_t, int*> reference;
  static int values[64];
  VYN::srand(7);
  for (int step = 0; step < 60000; ++step) {
    const int draw = VYN::rand();
    const int32_t objectId = (draw % 3 == 0) ? (draw % 512) * 1024 : (draw % 700) - 200;
    const uint64_t key = ID_TABLE<int>::Key(draw % 5 == 0 ? 2 : 0, objectId);
    if (VYN::rand() % 3 == 0) {
      auto it = reference.find(key);
      EXPECT_EQ(table.Erase(key), it == reference.end() ? nullptr : it->second);
      if (it != reference.end()) reference.erase(it);
    } else {
      int* value = &values[VYN::rand() % 64];
      auto it = reference.find(key);
      EXPECT_EQ(table.Set(key, value), it == reference.end() ? nullptr : it->second);
      reference[key] = value;
    }
    if (step % 997 == 0) {
      for (const auto& [k, v] : reference) ASSERT_EQ(table.Find(k), v);
    }
  }
  EXPECT_EQ(table.GetCount(), static_cast<int32_t>(reference.size()));
  for (const auto& [k, v] : reference) EXPECT_EQ(table.Find(k), v);
  EXPECT_EQ(table.Find(ID_TABLE<int>::Key(1, 1)), nullptr);
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.Find(reference.begin()->first), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::KCORE {
namespace {

// A long random run of sets, replacements and erasures over keys that alias
// power-of-two masks and run in sequences: the table answers as an ordinary
// map does after every step (erasure shifts slots back, growth rehashes).
// Narrow tables take 32-bit keys only.
template <bool NARROW>
void AnswerLikeAMap() {
  ID_TABLE<int, NARROW> table;
  std::map<uint64_t, int*> reference;
  static int values[64];
  VYN::srand(7);
  for (int step = 0; step < 60000; ++step) {
    const int draw = VYN::rand();
    const int32_t objectId = (draw % 3 == 0) ? (draw % 512) * 1024 : (draw % 700) - 200;
    const uint64_t key = NARROW ? ID_TABLE<int, NARROW>::Key(objectId)
                                : ID_TABLE<int, NARROW>::Key(draw % 5 == 0 ? 2 : 0, objectId);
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
  EXPECT_EQ(table.Find(ID_TABLE<int, NARROW>::Key(1, 1)), nullptr);
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.Find(reference.begin()->first), nullptr);
}

TEST(IdTable, AnswersLikeAMapThroughGrowthAndErasure) { AnswerLikeAMap<false>(); }
TEST(IdTable, NarrowTablesAnswerLikeAMapThroughGrowthAndErasure) { AnswerLikeAMap<true>(); }

// The insert-after-miss pattern: a FindOrMark miss mostly followed by a Set
// of that key (which fills the marked slot), sometimes by a Set of another
// key, an erasure or a conditional erasure first (after which the mark must
// not be used), across growth. Runs of neighbouring ids and aliasing ids
// make the marked slot lie inside runs of taken slots.
template <bool NARROW>
void MarkedMissesAnswerLikeAMap() {
  ID_TABLE<int, NARROW> table;
  std::map<uint64_t, int*> reference;
  static int values[64];
  auto keyOf = [](int draw) {
    const int32_t objectId = (draw % 4 == 0) ? (draw % 300) * 4096 : (draw % 900) - 100;
    return ID_TABLE<int, NARROW>::Key(objectId);
  };
  auto set = [&](uint64_t key) {
    int* value = &values[VYN::rand() % 64];
    auto it = reference.find(key);
    ASSERT_EQ(table.Set(key, value), it == reference.end() ? nullptr : it->second);
    reference[key] = value;
  };
  VYN::srand(11);
  for (int step = 0; step < 60000; ++step) {
    const uint64_t key = keyOf(VYN::rand());
    auto it = reference.find(key);
    ASSERT_EQ(table.FindOrMark(key), it == reference.end() ? nullptr : it->second);
    switch (VYN::rand() % 8) {
      case 0: {
        // Another key's erasure between the miss and the insert.
        const uint64_t other = keyOf(VYN::rand());
        auto found = reference.find(other);
        ASSERT_EQ(table.Erase(other), found == reference.end() ? nullptr : found->second);
        if (found != reference.end()) reference.erase(found);
        set(key);
        break;
      }
      case 1: {
        // A conditional erasure with the right value erases; with another
        // value it answers the value held and leaves it.
        const uint64_t other = keyOf(VYN::rand());
        auto found = reference.find(other);
        int* held = found == reference.end() ? nullptr : found->second;
        const int* expected = VYN::rand() % 2 == 0 ? held : &values[VYN::rand() % 64];
        ASSERT_EQ(table.EraseIf(other, expected), held);
        if (held != nullptr && (expected == nullptr || expected == held)) reference.erase(found);
        set(key);
        break;
      }
      case 2:
        // Another key is set first.
        set(keyOf(VYN::rand()));
        set(key);
        break;
      case 3:
        break;
      default:
        set(key);
        break;
    }
    if (step % 997 == 0) {
      for (const auto& [k, v] : reference) ASSERT_EQ(table.Find(k), v);
    }
  }
  EXPECT_EQ(table.GetCount(), static_cast<int32_t>(reference.size()));
  for (const auto& [k, v] : reference) EXPECT_EQ(table.Find(k), v);
}

TEST(IdTable, MarkedMissesAndConditionalErasuresAnswerLikeAMap) {
  MarkedMissesAnswerLikeAMap<false>();
  MarkedMissesAnswerLikeAMap<true>();
}

// Reserving room rehashes what the table holds (every entry is still found)
// and drops the mark of a miss made before it: the Set that follows enters
// the key by its own search. A smaller count than the table holds, or an
// empty table, changes nothing that can be seen.
template <bool NARROW>
void ReserveKeepsEntries() {
  using TABLE = ID_TABLE<int, NARROW>;
  TABLE table;
  std::map<uint64_t, int*> reference;
  static int values[16];
  table.Reserve(0);
  EXPECT_EQ(table.Find(TABLE::Key(3)), nullptr);
  for (int32_t i = 0; i < 300; ++i) {
    // Runs of neighbouring ids and ids that alias the low bits.
    const uint64_t key = TABLE::Key(i % 3 == 0 ? i * 4096 : i);
    table.Set(key, &values[i % 16]);
    reference[key] = &values[i % 16];
  }
  for (const uint32_t count : {10u, 300u, 301u, 5000u, 70000u}) {
    const uint64_t missing = TABLE::Key(static_cast<int32_t>(count) + 1000000);
    ASSERT_EQ(table.FindOrMark(missing), nullptr);
    table.Reserve(count);
    EXPECT_EQ(table.Set(missing, &values[count % 16]), nullptr);
    reference[missing] = &values[count % 16];
    EXPECT_EQ(table.GetCount(), static_cast<int32_t>(reference.size()));
    for (const auto& [k, v] : reference) ASSERT_EQ(table.Find(k), v);
  }
}

TEST(IdTable, ReservingRoomKeepsTheEntriesAndDropsAMarkedMiss) {
  ReserveKeepsEntries<false>();
  ReserveKeepsEntries<true>();
}

// A narrow table holds its values in 4 bytes: one above 4 GB is refused,
// not cut to a wrong address; keys of more than 32 bits are refused too.
// Keeps what is reported while it lives; reports return to the caller.
class NARROW_TABLE_REPORTS : public KRN::I_OUTPUT {
 public:
  NARROW_TABLE_REPORTS() : m_wasLogMode(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~NARROW_TABLE_REPORTS() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasLogMode);
  }
  void Output(const char* text, int32_t) override { m_texts += text != nullptr ? text : ""; }
  const std::string& Texts() const { return m_texts; }

 private:
  bool m_wasLogMode;
  std::string m_texts;
};

TEST(IdTable, NarrowTablesRefuseWhatTheirSlotsCannotHold) {
  NARROW_TABLE_REPORTS reports;
  ID_TABLE<int, true> table;
  static int low = 0;
  int* high = reinterpret_cast<int*>(uintptr_t(1) << 33);
  EXPECT_EQ(table.Set(ID_TABLE<int, true>::Key(5), high), nullptr);
  EXPECT_NE(reports.Texts().find("above 4 GB"), std::string::npos);
  EXPECT_EQ(table.Set(ID_TABLE<int, true>::Key(1, 5), &low), nullptr);
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.Find(ID_TABLE<int, true>::Key(5)), nullptr);
  EXPECT_EQ(table.Set(ID_TABLE<int, true>::Key(5), &low), nullptr);
  EXPECT_EQ(table.Find(ID_TABLE<int, true>::Key(5)), &low);
  EXPECT_EQ(table.Find(ID_TABLE<int, true>::Key(1, 5)), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE

// The walked list: what a walk reaches when its calls remove, add or clear
// entries (earlier and later ones, itself, nested walks), in both
// directions, and how the list closes up afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN::KCORE {
namespace {

struct ENTRY {
  char name;
  // What the walk does when it reaches this entry.
  std::function<void()> onCall;
};

using LIST = WALKED_LIST<ENTRY>;

std::string Names(const LIST& list) {
  std::string names;
  for (int32_t i = 0; i < list.GetPlaceCount(); ++i) names += list.GetAt(i) != nullptr ? list.GetAt(i)->name : '.';
  return names;
}

struct FIXTURE {
  ENTRY a{'a', nullptr}, b{'b', nullptr}, c{'c', nullptr}, d{'d', nullptr}, e{'e', nullptr};
  LIST list;
  std::string reached;
  FIXTURE() {
    for (ENTRY* entry : {&a, &b, &c, &d}) list.Append(entry);
  }
  void Walk(bool reverse) {
    auto call = [this](ENTRY& entry) {
      reached += entry.name;
      if (entry.onCall) entry.onCall();
    };
    if (reverse)
      list.ForEachReverse(call);
    else
      list.ForEach(call);
  }
};

// Each case: the entry whose call acts, what it does, and what a forward
// and a reverse walk reach; the list afterwards is the same either way.
TEST(WalkedListTest, ChangesMadeByTheCallsOfAWalk) {
  enum ACTION { REMOVE_LATER, REMOVE_EARLIER, REMOVE_SELF, ADD_NEW, READD_REMOVED, CLEAR, NESTED_REMOVE };
  const struct {
    const char* name;
    ACTION action;
    const char* forward;
    const char* reverse;
    const char* after;
  } cases[] = {
      // b's call removes d (forward: later; reverse: already reached) ...
      {"remove another", REMOVE_LATER, "abc", "dcba", "abc"},
      // ... b's call removes a (forward: already reached; reverse: later).
      {"remove an earlier one", REMOVE_EARLIER, "abcd", "dcb", "bcd"},
      {"remove itself", REMOVE_SELF, "abcd", "dcba", "acd"},
      {"add a new one", ADD_NEW, "abcd", "dcba", "abcde"},
      // b's call removes then appends c again: one place emptied, one
      // added beyond the walk.
      {"remove and add again", READD_REMOVED, "ab" "d", "dcba", "abdc"},
      {"clear", CLEAR, "ab", "dcb", ""},
      // b's call walks the list again and removes c and a from the inner
      // walk; the outer walk neither repeats nor skips the others.
      {"a nested walk removes", NESTED_REMOVE, "ab" "abcd" "d", "dcb" "abcd", "bd"},
  };
  for (const auto& row : cases) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (reverse ? ", last to first" : ", first to last"));
      FIXTURE f;
      f.b.onCall = [&f, &row] {
        switch (row.action) {
          case REMOVE_LATER: f.list.RemoveFirst(&f.d); break;
          case REMOVE_EARLIER: f.list.RemoveFirst(&f.a); break;
          case REMOVE_SELF: f.list.RemoveFirst(&f.b); break;
          case ADD_NEW: f.list.Append(&f.e); break;
          case READD_REMOVED:
            f.list.RemoveFirst(&f.c);
            f.list.Append(&f.c);
            break;
          case CLEAR: f.list.Clear(); break;
          case NESTED_REMOVE: {
            f.b.onCall = nullptr;
            f.c.onCall = [&f] { f.list.RemoveFirst(&f.c); };
            f.d.onCall = [&f] { f.list.RemoveFirst(&f.a); };
            f.Walk(false);
            f.c.onCall = nullptr;
            f.d.onCall = nullptr;
            break;
          }
        }
      };
      f.Walk(reverse);
      EXPECT_EQ(f.reached, reverse ? row.reverse : row.forward);
      EXPECT_FALSE(f.list.IsWalking());
      EXPECT_EQ(Names(f.list), row.after) << "closed up when the walk ended";
    }
  }
}

TEST(WalkedListTest, DuringAWalkRemovedPlacesReadEmptyAndCountsSkipThem) {
  FIXTURE f;
  f.list.Append(&f.b);
  f.b.onCall = [&f] {
    f.b.onCall = nullptr;
    EXPECT_TRUE(f.list.RemoveLast(&f.b)) << "the later of the two b";
    EXPECT_TRUE(f.list.RemoveFirst(&f.c));
    EXPECT_FALSE(f.list.RemoveFirst(&f.c)) << "an emptied place holds nothing to remove";
    EXPECT_FALSE(f.list.RemoveAt(2));
    EXPECT_EQ(Names(f.list), "ab.d.");
    EXPECT_EQ(f.list.GetPlaceCount(), 5);
    EXPECT_EQ(f.list.GetEntryCount(), 3);
    EXPECT_EQ(f.list.GetEntry(2), &f.d);
    EXPECT_EQ(f.list.GetEntry(3), nullptr);
    EXPECT_FALSE(f.list.Contains(&f.c));
    EXPECT_TRUE(f.list.IsWalking());
  };
  f.Walk(false);
  EXPECT_EQ(f.reached, "abd");
  EXPECT_EQ(Names(f.list), "abd");
}

TEST(WalkedListTest, OutsideAWalkRemovalClosesUpAtOnceAndNullIsNoEntry) {
  FIXTURE f;
  f.list.Append(nullptr);
  f.list.Append(&f.a);
  EXPECT_EQ(Names(f.list), "abcda");
  EXPECT_EQ(f.list.FindFirst(&f.a), 0);
  EXPECT_EQ(f.list.FindLast(&f.a), 4);
  EXPECT_EQ(f.list.FindFirst(nullptr), -1);
  EXPECT_TRUE(f.list.RemoveLast(&f.a));
  EXPECT_TRUE(f.list.RemoveAt(1));
  EXPECT_FALSE(f.list.RemoveAt(3));
  EXPECT_FALSE(f.list.RemoveAt(-1));
  EXPECT_EQ(Names(f.list), "acd");
  EXPECT_EQ(f.list.GetAt(7), nullptr);
  f.list.Clear();
  EXPECT_EQ(f.list.GetPlaceCount(), 0);
}

}  // namespace
}  // namespace VYN::KCORE

/*
 * Checks the order and skipping rules of the two update lists, the pausing of classes and the
 * listing of modules. The callbacks append strings to s_calls, so a test registers entries, runs a
 * pass and compares what was recorded. ModuleTest supplies classes A and B, and ModuleListTest
 * adds X, whose callback edits the list while a pass is running. The registered lists and the
 * recorded calls outlive a single test, so tests must take out the entries they put in and clear
 * the records they read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/ModuleUpdateList.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;
using TEST::NewClass;
using Ptr = std::unique_ptr<CLASS_DESCRIPTOR>;

// Each callback records "<class letter><pass>:<object tag>".
std::vector<std::string> s_calls;

// A non-null object must point to a std::string, because the cast is not checked. Null gives "-",
// which is how a singleton entry without an object shows up as "B1:-".
std::string Tag(void* object) { return object != nullptr ? *static_cast<std::string*>(object) : "-"; }

// The comma expression records the call and then yields 0 as the callback's result.
int32_t UpdateA(void* self, void*, void*) { return s_calls.push_back("A1:" + Tag(self)), 0; }
int32_t UpdateA2(void* self, void*, void*) { return s_calls.push_back("A2:" + Tag(self)), 0; }
int32_t UpdateB(void* self, void*, void*) { return s_calls.push_back("B1:" + Tag(self)), 0; }
int32_t UpdateB2(void* self, void*, void*) { return s_calls.push_back("B2:" + Tag(self)), 0; }

void InitA(CLASS_DESCRIPTOR* d) {
  d->SetUpdateCallback(UpdateA);
  d->SetUpdate2Callback(UpdateA2);
}
void InitB(CLASS_DESCRIPTOR* d) {
  d->SetUpdateCallback(UpdateB);
  d->SetUpdate2Callback(UpdateB2);
}

// Entries are unregistered by object pointer, so TearDown can clear both lists without knowing
// which classes or priorities a test used, as long as it used these four tags. A test that
// registers another object must remove it, or destroy its class, before TearDown, or the count
// checks fail. The classes themselves go later, with the fixture's members.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_calls.clear();
    m_a.reset(NewClass(20300, 4, InitA));
    m_b.reset(NewClass(20301, 4, InitB));
    m_a->Init();
    m_b->Init();
  }
  void TearDown() override {
    for (std::string* tag : {&m_1, &m_2, &m_3, &m_4}) {
      UnregisterModule(tag);
      UnregisterModule2(tag);
    }
    EXPECT_EQ(GetUpdateModuleCount(), 0);
    EXPECT_EQ(GetUpdateModule2Count(), 0);
  }

  Ptr m_a;
  Ptr m_b;
  std::string m_1 = "1", m_2 = "2", m_3 = "3", m_4 = "4";
};

// Sorting gives 2, 1, 3, 4: object 1 stays ahead of 3 because both have priority 2000 and 1 came
// first. The callbacks alternate between B and A, so none is skipped as a repeat.
TEST_F(ModuleTest, EqualPrioritiesKeepRegistrationOrder) {
  RegisterModule(2000, m_a.get(), &m_1);
  RegisterModule(1000, m_b.get(), &m_2);
  RegisterModule(2000, m_b.get(), &m_3);
  RegisterModule(4000, m_a.get(), &m_4);
  ASSERT_EQ(GetUpdateModuleCount(), 4);
  EXPECT_EQ(GetUpdateModulePriority(0), 1000);
  EXPECT_EQ(GetUpdateModule(1)->object, &m_1);
  EXPECT_EQ(GetUpdateModule(2)->object, &m_3);
  EXPECT_EQ(GetUpdateModulePriority(3), 4000);
  // An index equal to the count is past the end and gives null.
  EXPECT_EQ(GetUpdateModule(4), nullptr);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"B1:2", "A1:1", "B1:3", "A1:4"}));
}

// UpdateModules compares an entry's callback with the last one it called and skips an equal one,
// so "A1:2" is missing. UpdateModules2 makes no such comparison and calls both entries.
TEST_F(ModuleTest, FirstPassSkipsARepeatedCallbackSecondPassDoesNot) {
  // One class registered twice in a row in both lists (two instances).
  RegisterModule(2000, m_a.get(), &m_1);
  RegisterModule(2000, m_a.get(), &m_2);
  RegisterModule2(2000, m_a.get(), &m_1);
  RegisterModule2(2000, m_a.get(), &m_2);
  UpdateModules();
  UpdateModules2();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"A1:1", "A2:1", "A2:2"}));
}

// Only the last callback called counts, not those called earlier in the pass: B in between lets A
// run a second time.
TEST_F(ModuleTest, CallbackRunsAgainAfterAnotherOne) {
  RegisterModule(1000, m_a.get(), &m_1);
  RegisterModule(1000, m_b.get(), &m_2);
  RegisterModule(1000, m_a.get(), &m_3);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"A1:1", "B1:2", "A1:3"}));
}

// An entry without a callback does not reset the memory of the last call. UpdateA is still the
// last one called when object 3 is reached, so 3 is skipped.
TEST_F(ModuleTest, EntryWithoutCallbackKeepsTheLastCalled) {
  Ptr silent(NewClass(20302, 4, nullptr));
  silent->Init();
  RegisterModule(1000, m_a.get(), &m_1);
  RegisterModule(1000, silent.get(), &m_2);
  RegisterModule(1000, m_a.get(), &m_3);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"A1:1"}));
}

std::string s_late = "late";
int32_t RegisterDuringPass(void*, void*, void*) {
  s_calls.push_back("R");
  // Priority 5000 sorts behind the running entry at 1000, so a pass that simply walked to the end
  // of the list would reach the new entry at once.
  RegisterModule(5000, FindClassDescriptor(20300), &s_late);
  return 0;
}

TEST_F(ModuleTest, EntriesAddedDuringAPassWaitForTheNext) {
  Ptr registering(NewClass(20303, 4, nullptr));
  registering->Init();
  registering->SetUpdateCallback(RegisterDuringPass);
  RegisterModule(1000, registering.get(), &m_1);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"R"}));
  EXPECT_EQ(GetUpdateModuleCount(), 2);
  // s_late is not one of the fixture's tags, so TearDown would not remove it.
  UnregisterModule(&s_late);
}

// Serves as both constructor and destructor, for classes whose instance memory is never looked at.
int32_t ConstructNothing(void*, void*, void*) { return 0; }
void InitSingleton(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(ConstructNothing, ConstructNothing);
  d->SetUpdateCallback(UpdateB);
}

// These entries hold a null object, so comparing object pointers with the instance would miss
// them. Unregistering the instance must still remove them from both lists and leave the entry of
// object 1 alone.
TEST_F(ModuleTest, UnregisteringASingletonInstanceRemovesItsNullObjectEntries) {
  KCOM::SINGLETON_DESCRIPTOR engine("", 20304, nullptr, 8, InitSingleton, VYN_STRING(), nullptr);
  engine.Init();
  void* instance = engine.GetInstance();
  RegisterModule(2000, &engine, nullptr);
  RegisterModule2(2000, &engine, nullptr);
  RegisterModule(3000, m_a.get(), &m_1);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"B1:-", "A1:1"}));
  UnregisterModule(instance);
  UnregisterModule2(instance);
  EXPECT_EQ(GetUpdateModuleCount(), 1);
  EXPECT_EQ(GetUpdateModule2Count(), 0);
  engine.DeleteInstance();
}

TEST_F(ModuleTest, DestroyedClassLeavesNoEntries) {
  // A raw pointer, because the delete in the middle of the test is the step being checked.
  auto* doomed = NewClass(20305, 4, InitB);
  doomed->Init();
  RegisterModule(1000, doomed, &m_1);
  RegisterModule2(1000, doomed, &m_1);
  RegisterModule(2000, m_a.get(), &m_2);
  // The pausable list may already hold other classes, so the count is compared with its value
  // before the registration.
  const int32_t pausable = GetPausableClassCount();
  RegisterPausableClass(doomed);
  delete doomed;
  EXPECT_EQ(GetUpdateModuleCount(), 1);
  EXPECT_EQ(GetUpdateModule2Count(), 0);
  EXPECT_EQ(GetPausableClassCount(), pausable);
  UpdateModules();
  // Adds no call: the second list's only entry went away with its class.
  UpdateModules2();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"A1:2"}));
}

// ---- order and removal, before and during a pass ----

// Steps on the first list: "<class><priority> <tag>" registers the tag's
// object for class A, B or X (whose update runs, once, the steps kept for
// its object), "-<tag>" removes the tag's object.
std::string s_tags[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
std::map<std::string, std::vector<std::string>> s_actions;
void RunSteps(const std::vector<std::string>& steps);

// Lets a test change the list from inside a running pass. An object without kept steps only
// records its call.
int32_t UpdateX(void* self, void*, void*) {
  s_calls.push_back("X1:" + Tag(self));
  const auto action = s_actions.find(Tag(self));
  if (action == s_actions.end()) return 0;
  // The steps are copied first, since erasing the map entry destroys the vector. Erasing before
  // running them makes an object act only once, so the second pass shows the settled list.
  const std::vector<std::string> steps = action->second;
  s_actions.erase(action);
  RunSteps(steps);
  return 0;
}

void InitX(CLASS_DESCRIPTOR* d) { d->SetUpdateCallback(UpdateX); }

// The last character picks the object, so tags are single digits. Removing an object that is not
// registered, such as "-5" in one of the cases, changes nothing.
void RunSteps(const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    std::string* object = &s_tags[step.back() - '0'];
    if (step[0] == '-') {
      UnregisterModule(object);
      continue;
    }
    // Any letter other than A or B means X, whose class exists only in ModuleListTest.
    const int32_t classId = step[0] == 'A' ? 20300 : step[0] == 'B' ? 20301 : 20306;
    // stoi stops at the space, so "A2000 1" gives priority 2000.
    RegisterModule(std::stoi(step.substr(1)), FindClassDescriptor(classId), object);
  }
}

// One scenario for the first list. Two passes are compared, because an entry added during the
// first must show up only in the second.
struct LIST_CASE {
  const char* name;
  std::vector<std::string> steps;
  std::map<std::string, std::vector<std::string>> actions;  // an X entry's tag: its steps
  std::vector<std::string> first;                          // the calls of the first pass
  std::vector<std::string> next;                           // the calls of the next pass
  std::vector<std::string> order;                          // "<priority>:<tag>" after both
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LIST_CASE& c, std::ostream* os) { *os << c.name; }

class ModuleListTest : public ModuleTest, public ::testing::WithParamInterface<LIST_CASE> {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    m_x.reset(NewClass(20306, 4, InitX));
    m_x->Init();
  }
  // The objects in s_tags have to leave before the base class checks that the lists are empty, and
  // steps that never ran must not reach the next case.
  void TearDown() override {
    s_actions.clear();
    for (std::string& tag : s_tags) UnregisterModule(&tag);
    ModuleTest::TearDown();
  }

  Ptr m_x;
};

TEST_P(ModuleListTest, PassesCallTheEntriesInOrder) {
  const LIST_CASE& c = GetParam();
  s_actions = c.actions;
  RunSteps(c.steps);
  UpdateModules();
  EXPECT_EQ(s_calls, c.first);
  // Without this the second comparison would also see the calls of the first pass.
  s_calls.clear();
  UpdateModules();
  EXPECT_EQ(s_calls, c.next);
  std::vector<std::string> order;
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i)
    order.push_back(std::to_string(GetUpdateModulePriority(i)) + ":" + Tag(GetUpdateModule(i)->object));
  EXPECT_EQ(order, c.order);
  EXPECT_EQ(GetUpdateModule(GetUpdateModuleCount()), nullptr);
}

using CALLS = std::vector<std::string>;
// The expected calls combine ordering with the skipping of a repeated callback. In the case where
// what lies between is removed, entries 1, 2, 3 and 4 are X, X, A, X and the call for 1 removes 2
// and 3. Entry 4 then has the callback just called, so both passes record only "X1:1", although
// the list still holds 1 and 4. The case names become test names, so they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, ModuleListTest,
    ::testing::Values(
        LIST_CASE{"PrioritiesAscendEqualOnesInRegistrationOrder",
                  {"A2000 1", "B1000 2", "B2000 3", "A500 4", "A2000 5"},
                  {},
                  CALLS{"A1:4", "B1:2", "A1:1", "B1:3", "A1:5"},
                  CALLS{"A1:4", "B1:2", "A1:1", "B1:3", "A1:5"},
                  CALLS{"500:4", "1000:2", "2000:1", "2000:3", "2000:5"}},
        LIST_CASE{"RemovingAnObjectRemovesEachOfItsEntries",
                  {"A1000 1", "B2000 2", "B3000 1", "A4000 3", "-1"},
                  {},
                  CALLS{"B1:2", "A1:3"},
                  CALLS{"B1:2", "A1:3"},
                  CALLS{"2000:2", "4000:3"}},
        LIST_CASE{"ARegistrationAfterARemovalGoesAfterItsEquals",
                  {"A1000 1", "B1000 2", "-1", "A1000 1", "-5"},
                  {},
                  CALLS{"B1:2", "A1:1"},
                  CALLS{"B1:2", "A1:1"},
                  CALLS{"1000:2", "1000:1"}},
        LIST_CASE{"RemovingMostEntriesKeepsTheOthersInOrder",
                  {"A1000 1", "B1000 2", "A1000 3", "B1000 4", "A1000 5", "B1000 6", "A900 7", "-1", "-2",
                   "-4", "-5", "-7"},
                  {},
                  CALLS{"A1:3", "B1:6"},
                  CALLS{"A1:3", "B1:6"},
                  CALLS{"1000:3", "1000:6"}},
        LIST_CASE{"AnEntryRemovingItselfCostsTheNextNoTurn",
                  {"X1000 1", "A1000 2", "B1000 3"},
                  {{"1", {"-1"}}},
                  CALLS{"X1:1", "A1:2", "B1:3"},
                  CALLS{"A1:2", "B1:3"},
                  CALLS{"1000:2", "1000:3"}},
        LIST_CASE{"RemovingAnEarlierEntryCostsTheNextNoTurn",
                  {"A1000 1", "X2000 2", "B3000 3"},
                  {{"2", {"-1"}}},
                  CALLS{"A1:1", "X1:2", "B1:3"},
                  CALLS{"X1:2", "B1:3"},
                  CALLS{"2000:2", "3000:3"}},
        LIST_CASE{"AnEntryRemovedDuringAPassIsNotCalledAfter",
                  {"X1000 1", "A1000 2", "B2000 3"},
                  {{"1", {"-3"}}},
                  CALLS{"X1:1", "A1:2"},
                  CALLS{"X1:1", "A1:2"},
                  CALLS{"1000:1", "1000:2"}},
        LIST_CASE{"AnEntryAddedBeforeTheRunningOneWaitsForTheNextPass",
                  {"X1000 1", "B1000 2"},
                  {{"1", {"A500 4"}}},
                  CALLS{"X1:1", "B1:2"},
                  CALLS{"A1:4", "X1:1", "B1:2"},
                  CALLS{"500:4", "1000:1", "1000:2"}},
        LIST_CASE{"AnEntryAddedAfterTheRunningOneWaitsForTheNextPass",
                  {"X1000 1", "B1500 2"},
                  {{"1", {"A2000 4", "A1000 5"}}},
                  CALLS{"X1:1", "B1:2"},
                  CALLS{"X1:1", "A1:5", "B1:2", "A1:4"},
                  CALLS{"1000:1", "1000:5", "1500:2", "2000:4"}},
        LIST_CASE{"AnEntryRemovedAndAddedAgainDuringAPassWaits",
                  {"X1000 1", "A1000 2", "B1000 3"},
                  {{"1", {"-2", "A1000 2"}}},
                  CALLS{"X1:1", "B1:3"},
                  CALLS{"X1:1", "B1:3", "A1:2"},
                  CALLS{"1000:1", "1000:3", "1000:2"}},
        LIST_CASE{"AnEntryRemovingItselfLeavesItsCallbackTheLastCalled",
                  {"X1000 1", "X1000 2", "X1000 3"},
                  {{"1", {"-1"}}},
                  CALLS{"X1:1"},
                  CALLS{"X1:2"},
                  CALLS{"1000:2", "1000:3"}},
        LIST_CASE{"RemovingWhatLiesBetweenTwoEntriesOfOneClassSkipsTheSecond",
                  {"X1000 1", "X1000 2", "A1000 3", "X1000 4"},
                  {{"1", {"-2", "-3"}}},
                  CALLS{"X1:1"},
                  CALLS{"X1:1"},
                  CALLS{"1000:1", "1000:4"}},
        LIST_CASE{"AnEntryAddedAfterTheRemovedOnesOfItsClassWaits",
                  {"X1000 1", "A1000 2"},
                  {{"1", {"-2", "A1000 3"}}},
                  CALLS{"X1:1"},
                  CALLS{"X1:1", "A1:3"},
                  CALLS{"1000:1", "1000:3"}}),
    [](const ::testing::TestParamInfo<LIST_CASE>& info) { return info.param.name; });

TEST_F(ModuleTest, ManyObjectsLeaveInAnyOrderAndTheOthersKeepTheirOrder) {
  // Objects in one array (neighbouring addresses), some registered twice,
  // removed in a scrambled order; after each tenth removal the list is
  // compared with the entries a plain list keeps.
  constexpr int32_t OBJECTS = 3000;
  // The addresses lie one byte apart. No pass may run on these entries, since the callbacks would
  // read each object as a std::string.
  std::vector<char> objects(OBJECTS);
  struct KEPT {
    int32_t priority;
    void* object;
  };
  std::vector<KEPT> kept;
  // The plain model of the list: a new entry goes in front of the first one with a higher
  // priority, hence behind its equals.
  const auto keep = [&kept](int32_t priority, void* object) {
    auto at = std::find_if(kept.begin(), kept.end(), [priority](const KEPT& k) { return k.priority > priority; });
    kept.insert(at, KEPT{priority, object});
  };
  uint32_t seed = 7;
  // A fixed seed repeats the same sequence in each run. The shift keeps the upper 16 bits, so
  // values go up to 65535, enough for 3000 indexes.
  const auto next = [&seed] { return (seed = seed * 214013u + 2531011u) >> 16; };
  for (int32_t i = 0; i < OBJECTS; ++i) {
    const int32_t priority = 1000 + static_cast<int32_t>(next() % 4) * 1000;
    RegisterModule(priority, i % 2 == 0 ? m_a.get() : m_b.get(), &objects[i]);
    keep(priority, &objects[i]);
    // Objects 0, 7, 14 and so on get a second entry 500 higher, so one removal must find entries
    // at two priorities.
    if (i % 7 == 0) {
      RegisterModule(priority + 500, m_a.get(), &objects[i]);
      keep(priority + 500, &objects[i]);
    }
  }
  std::vector<int32_t> order(OBJECTS);
  for (int32_t i = 0; i < OBJECTS; ++i) order[i] = i;
  // A shuffle from the back: each position is swapped with a random one at or before it, so each
  // object still occurs exactly once.
  for (int32_t i = OBJECTS - 1; i > 0; --i) std::swap(order[i], order[next() % (i + 1)]);
  for (int32_t n = 0; n < OBJECTS; ++n) {
    void* object = &objects[order[n]];
    UnregisterModule(object);
    std::erase_if(kept, [object](const KEPT& k) { return k.object == object; });
    // The comparison walks the whole list, so it is made only after removals 1, 11, 21 and so on.
    if (n % 10 != 0) continue;
    ASSERT_EQ(GetUpdateModuleCount(), static_cast<int32_t>(kept.size())) << "after " << n + 1;
    for (int32_t i = 0; i < GetUpdateModuleCount(); ++i) {
      ASSERT_EQ(GetUpdateModule(i)->object, kept[i].object) << "entry " << i << " after " << n + 1;
      ASSERT_EQ(GetUpdateModulePriority(i), kept[i].priority);
    }
  }
  EXPECT_EQ(GetUpdateModuleCount(), 0);
}

int32_t UpdateSwitching(void* self, void*, void*) {
  s_calls.push_back("S1:" + Tag(self));
  // Replaces the class's callback while the pass is still on the first of its three entries.
  FindClassDescriptor(20307)->SetUpdateCallback(UpdateA);
  return 0;
}

// The callback is read anew for each entry. Object 1 runs UpdateSwitching, object 2 finds UpdateA,
// which differs from the last call and runs, and object 3 finds UpdateA again and is skipped.
TEST_F(ModuleTest, ACallbackChangedByItsCallRunsForTheClassesNextEntry) {
  Ptr switching(NewClass(20307, 4, nullptr));
  switching->Init();
  switching->SetUpdateCallback(UpdateSwitching);
  RegisterModule(1000, switching.get(), &m_1);
  RegisterModule(1000, switching.get(), &m_2);
  RegisterModule(1000, switching.get(), &m_3);
  UpdateModules();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"S1:1", "A1:2"}));
  UnregisterModule(&m_1);
  UnregisterModule(&m_2);
  UnregisterModule(&m_3);
}

TEST_F(ModuleTest, APassLooksAtTheEntriesItCallsNotAtTheListsLength) {
  // Twenty thousand objects of a class beside a few others, in each list: a
  // pass looks at a few stretches and entries, whatever the runs' length
  // and the objects let go before it.
  constexpr int32_t MANY = 20000;
  constexpr int32_t LET_GO = 8000;
  // The bound on the steps of one pass. The first list holds 60002 entries and the second 40002,
  // so a pass that visited each entry would exceed it by far.
  constexpr int64_t FEW = 24;
  Ptr silent(NewClass(20305, 4, nullptr));
  silent->Init();
  // Sized once and never grown, because the lists keep pointers to these strings.
  std::vector<std::string> tags(MANY * 2 + 3);
  for (size_t i = 0; i < tags.size(); ++i) tags[i] = std::to_string(i);
  KCOM::MODULE_UPDATE_LIST first;
  KCOM::MODULE_UPDATE_LIST second;
  // At priority 1000 the first list gets a long run of A, a single B and another long run of A.
  // The B makes the second run due for a call of its own.
  for (int32_t i = 0; i < MANY; ++i) first.Insert(1000, m_a.get(), &tags[i]);
  first.Insert(1000, m_b.get(), &tags[MANY]);
  for (int32_t i = MANY + 1; i <= MANY * 2; ++i) first.Insert(1000, m_a.get(), &tags[i]);
  // The same objects as in the first run, now at priority 2000 with a class that has no callback;
  // the pass must get past them without looking at each.
  for (int32_t i = 0; i < MANY; ++i) first.Insert(2000, silent.get(), &tags[i]);
  first.Insert(3000, m_b.get(), &tags[MANY * 2 + 1]);
  for (int32_t i = 0; i < MANY; ++i) second.Insert(1000, silent.get(), &tags[i]);
  second.Insert(1000, m_a.get(), &tags[MANY * 2 + 1]);
  second.Insert(1000, m_a.get(), &tags[MANY * 2 + 2]);
  for (int32_t i = MANY; i < MANY * 2; ++i) second.Insert(1000, silent.get(), &tags[i]);

  first.CallEach(KCOM::METHOD_UPDATE, true);
  // Without the skipping of repeats, both A entries between the two silent runs are called.
  second.CallEach(KCOM::METHOD_UPDATE2, false);
  EXPECT_EQ(s_calls,
            (std::vector<std::string>{"A1:0", "B1:20000", "A1:20001", "B1:40001", "A2:40001", "A2:40002"}));
  EXPECT_LE(first.GetStepsOfLastPass(), FEW);
  EXPECT_LE(second.GetStepsOfLastPass(), FEW);

  // The first objects and the one between the stretches let go (in an order
  // that leaves the first one for last), the list not closed up.
  s_calls.clear();
  // Runs from 7999 down to 1 and leaves object 0, the head of the run, for line-by-line removal
  // after the single B.
  for (int32_t i = LET_GO; i-- > 1;) first.Remove(&tags[i]);
  first.Remove(&tags[MANY]);
  first.Remove(&tags[0]);
  first.CallEach(KCOM::METHOD_UPDATE, true);
  // With the B gone, the two runs of A meet. Object 8000 is called as the first one left, and
  // 20001 is skipped because its callback was the last called.
  EXPECT_EQ(s_calls, (std::vector<std::string>{"A1:8000", "B1:40001"}));
  EXPECT_LE(first.GetStepsOfLastPass(), FEW);
  // Each of the 8000 objects had two entries and the B had one, so 60002 - 16001 = 44001 remain.
  EXPECT_EQ(first.GetCount(), MANY * 3 + 2 - (LET_GO * 2 + 1));  // the first ones at two priorities
  // Many of these tags are in only one of the lists, or already gone from it, so Remove must
  // accept an object it does not hold.
  for (std::string& tag : tags) {
    first.Remove(&tag);
    second.Remove(&tag);
  }
  EXPECT_EQ(first.GetCount(), 0);
  EXPECT_EQ(second.GetCount(), 0);
}

// ---- pause and resume ----

std::vector<std::string> s_pauses;
int32_t Pause(void*, void*, void*) { return s_pauses.push_back("pause"), 0; }
int32_t Resume(void*, void*, void*) { return s_pauses.push_back("resume"), 0; }

void InitPausable(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(ConstructNothing, ConstructNothing);
  d->AddMethod(7, new METHOD_DESCRIPTOR(), Pause);
  d->AddMethod(8, new METHOD_DESCRIPTOR(), Resume);
  // The ids name the pause method, the resume method and the late pause, in that order; -1 stands
  // for no late pause.
  d->SetPauseMethods(7, 8, -1);
}

// A second registration is ignored, so a single unregistration takes the class out, and the next
// one returns 0.
TEST(PausableClasses, RegisteredOnce) {
  Ptr d(NewClass(20310, 4, nullptr));
  const int32_t before = GetPausableClassCount();
  RegisterPausableClass(d.get());
  RegisterPausableClass(d.get());
  EXPECT_EQ(GetPausableClassCount(), before + 1);
  EXPECT_EQ(GetPausableClass(before), d.get());
  EXPECT_EQ(UnregisterPausableClass(d.get()), 1);
  EXPECT_EQ(UnregisterPausableClass(d.get()), 0);
  EXPECT_EQ(GetPausableClassCount(), before);
}

// Pausing must not create the instance: the first PauseAllClasses records nothing, and the same
// call after GetInstance records "pause".
TEST(PausableClasses, SingletonIsPausedOnlyWhenItsInstanceExists) {
  s_pauses.clear();
  KCOM::SINGLETON_DESCRIPTOR service("", 20311, nullptr, 8, InitPausable, VYN_STRING(), nullptr);
  service.Init();
  RegisterPausableClass(&service);
  PauseAllClasses();
  EXPECT_TRUE(s_pauses.empty());
  service.GetInstance();
  PauseAllClasses();
  ResumeAllClasses();
  EXPECT_EQ(s_pauses, (std::vector<std::string>{"pause", "resume"}));
  service.DeleteInstance();
  UnregisterPausableClass(&service);
}

// Three different ids, so the recorded walks show which method each step used.
void InitCommunicatorPause(CLASS_DESCRIPTOR* d) { d->SetPauseMethods(9, 10, 11); }

TEST(PausableClasses, CommunicatorClassesWalkTheirLoadedObjects) {
  using WALK = TEST::FAKE_COMMUNICATOR_DESCRIPTOR::WALK;
  TEST::FAKE_COMMUNICATOR_DESCRIPTOR objects(20312, InitCommunicatorPause);
  objects.Init();
  RegisterPausableClass(&objects);
  PauseAllClasses();
  // The pause method with the class's own callback, then the late pause
  // through references.
  EXPECT_EQ(objects.walks, (std::vector<WALK>{{9, false}, {11, true}}));
  objects.walks.clear();
  ResumeAllClasses();
  EXPECT_EQ(objects.walks, (std::vector<WALK>{{10, false}}));
  UnregisterPausableClass(&objects);
}

// A plain class has neither a singleton instance nor loaded objects to call, so each configured
// method ends in a reported failure instead of a call.
TEST(PausableClasses, ClassWithoutObjectsIsReported) {
  TEST::FAILURE_CAPTURE capture;
  Ptr plain(NewClass(20313, 4, nullptr));
  // No resume method, but a late pause, so one PauseAllClasses makes two attempts.
  plain->SetPauseMethods(7, -1, 8);
  RegisterPausableClass(plain.get());
  PauseAllClasses();
  EXPECT_EQ(capture.Failures(), 2);  // the pause, then the late pause
  UnregisterPausableClass(plain.get());
}

// ---- modules ----

TEST(Modules, ConstructionListsTheModuleAndReservesItsDescriptors) {
  struct TEST_MODULE : KCOM::MODULE_ABC {};
  TEST::FAILURE_CAPTURE capture;
  const int32_t before = GetModuleCount();
  {
    TEST_MODULE module;
    EXPECT_EQ(GetModuleCount(), before + 1);
    EXPECT_EQ(GetModule(before), &module);
    Ptr a(NewClass(20320, 4, nullptr));
    Ptr b(NewClass(20321, 4, nullptr));
    // Reserves room for one descriptor. The second AddDescriptor is reported as a failure and
    // dropped, so the count stays 1 and index 1 gives null.
    module.Init(1);
    module.AddDescriptor(a.get());
    module.AddDescriptor(b.get());  // beyond the reserved room
    EXPECT_EQ(capture.Failures(), 1);
    EXPECT_EQ(module.GetDescriptorCount(), 1);
    EXPECT_EQ(module.GetDescriptor(0), a.get());
    EXPECT_EQ(module.GetDescriptor(1), nullptr);
  }
  EXPECT_EQ(GetModuleCount(), before);
}

}  // namespace
}  // namespace VYN

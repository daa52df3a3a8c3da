/*
 * Tests the timer manager in two ways. The ManualTimers tests start it without a timer thread and
 * step it with Tick, so callbacks run on the test thread and each call can be matched to an exact
 * tick number. There, a callback's argument selects an action from a shared recorder, which lets a
 * callback change the list, throw or tick again in the middle of a walk. The TimerThread tests
 * start the real timer and use atomic counters, since callbacks then arrive from another thread.
 * The manager is a single shared instance, so the tests release it before they start and when they
 * finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Timer/WinmmTimer.h"

namespace VYN {
namespace {

using KCORE::TIMER_MANAGER;

// ---- callbacks of the manual-tick tests (they run on the test thread) ----

// What a callback does besides recording its call, by argument.
struct ACTION {
  // TICK calls the manager's Tick from inside a callback. THROW_ONCE throws on its first call only
  // and behaves like NONE afterwards.
  enum KIND { NONE, REMOVE, ADD, THROW_ONCE, TICK } kind = NONE;
  uintptr_t target = 0;  // key removed or added
  int32_t period = 0;
  int32_t repeat = -1;
  uint32_t argument = 0;  // argument of an added entry
};

// State shared by the fixture and the callbacks. It has no lock, so it suits only the tests whose
// callbacks run on the test thread.
struct RECORDER {
  // Number of the tick in progress, counted from 1 by the fixture's Tick.
  int tick = 0;
  std::vector<std::pair<uint32_t, int>> calls;  // argument, tick
  // Indexed by callback argument. An argument past the end, such as 100, has no action and is only
  // recorded.
  std::vector<ACTION> actions;
  // Runs parallel to actions: both must grow together, because THROW_ONCE uses the same index in
  // each.
  std::vector<bool> thrown;
} g_recorder;

void Act(uint32_t argument);

void Record(uint32_t argument) { g_recorder.calls.emplace_back(argument, g_recorder.tick); }

// Records the call before acting, so a call that throws or removes its own entry still shows up in
// the results.
void Act(uint32_t argument) {
  Record(argument);
  if (argument >= g_recorder.actions.size()) return;
  const ACTION& action = g_recorder.actions[argument];
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  switch (action.kind) {
    case ACTION::NONE:
      break;
    case ACTION::REMOVE:
      manager->RemoveTimer(action.target);
      break;
    case ACTION::ADD:
      // The added entry calls Act too, so its argument decides in turn whether it merely records
      // or has an action of its own.
      manager->AddTimer(action.period, &Act, action.argument, action.target, action.repeat);
      break;
    case ACTION::THROW_ONCE:
      if (!g_recorder.thrown[argument]) {
        // Set before the throw, which leaves the function at once; set later, the callback would
        // throw on each tick.
        g_recorder.thrown[argument] = true;
        throw std::runtime_error("callback failure");
      }
      break;
    case ACTION::TICK:
      manager->Tick();
      break;
  }
}

class ManualTimers : public testing::Test {
 protected:
  // Starts every test with an empty recorder and a new manager in manual mode, where time advances
  // only through Tick. The recorder is reset first, so arguments from WithAction count from 0
  // again in each test.
  void SetUp() override {
    g_recorder = RECORDER{};
    TIMER_MANAGER::Release();
    m_manager = TIMER_MANAGER::Instance();
    ASSERT_TRUE(m_manager->InitManual());
  }
  void TearDown() override { TIMER_MANAGER::Release(); }

  // Callback argument with an action.
  static uint32_t WithAction(const ACTION& action) {
    g_recorder.actions.push_back(action);
    g_recorder.thrown.push_back(false);
    return static_cast<uint32_t>(g_recorder.actions.size() - 1);
  }
  void Add(uintptr_t key, int32_t period, int32_t repeat, uint32_t argument) {
    m_manager->AddTimer(period, &Act, argument, key, repeat);
  }
  // The number goes up before the manager ticks, so callbacks of the first tick record 1.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      ++g_recorder.tick;
      m_manager->Tick();
    }
  }
  static std::vector<int> TicksOf(uint32_t argument) {
    std::vector<int> ticks;
    for (const auto& call : g_recorder.calls) {
      if (call.first == argument) ticks.push_back(call.second);
    }
    return ticks;
  }
  // The keys come in list order, which is also the order in which a tick visits the entries.
  std::vector<uintptr_t> Keys() const { return m_manager->GetBackEnd()->GetKeys(); }

  TIMER_MANAGER* m_manager = nullptr;
};

TEST_F(ManualTimers, PeriodAndRepeatDecideTheTicksOfTheCallbacks) {
  // The period counts the ticks skipped between calls, so calls come every period + 1 ticks:
  // period 2 gives 3, 6 and 9. A repeat of -1 goes on without end, and 0 never calls.
  struct Case {
    int32_t period;
    int32_t repeat;
    int ticks;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, 3, 6, {1, 2, 3}},
      {2, -1, 10, {3, 6, 9}},
      {1, 2, 10, {2, 4}},
      {100, 1, 205, {101}},
      {0, 0, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " repeat " << c.repeat);
    // Run by hand for a new manager and tick count; otherwise the rows after the first would start
    // late and find the old entry.
    TearDown();
    SetUp();
    Add(1, c.period, c.repeat, 7);
    Tick(c.ticks);
    EXPECT_EQ(TicksOf(7), c.expected);
    // Running out of repeats does not remove the entry.
    EXPECT_EQ(m_manager->GetBackEnd()->GetEntryCount(), 1);
  }
}

TEST_F(ManualTimers, EntryWithoutCallbackStillCounts) {
  m_manager->AddTimer(0, nullptr, 0, 1, 2);
  // The first two ticks use up the two repeats and the third must leave the count at 0, not take
  // it to -1, which would mean endless.
  Tick(3);
  TIMER_ENTRY entry;
  ASSERT_TRUE(m_manager->GetBackEnd()->GetEntry(1, entry));
  EXPECT_EQ(entry.repeat, 0);
}

TEST_F(ManualTimers, ReAddingAKeyReplacesItsEntryAtTheEnd) {
  Add(10, 2, -1, 1);
  Add(20, 2, -1, 2);
  Tick(2);
  // Key 10 is one tick short of its first call here. The new entry starts over after tick 2 and
  // calls at 2 + 3 = 5, while key 20 keeps its rhythm of 3 and 6.
  Add(10, 2, -1, 3);
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{20, 10}));
  EXPECT_EQ(m_manager->GetBackEnd()->GetEntryCount(), 2);
  Tick(4);
  EXPECT_TRUE(TicksOf(1).empty());
  EXPECT_EQ(TicksOf(2), (std::vector<int>{3, 6}));
  EXPECT_EQ(TicksOf(3), (std::vector<int>{5}));  // a fresh countdown
}

TEST_F(ManualTimers, PausedEntryKeepsItsCountdown) {
  Add(1, 3, -1, 1);
  // Takes the countdown from 3 to 1. The five paused ticks, 3 to 7, must not touch it.
  Tick(2);
  m_manager->PauseTimer(1);
  Tick(5);
  TIMER_ENTRY entry;
  ASSERT_TRUE(m_manager->GetBackEnd()->GetEntry(1, entry));
  EXPECT_EQ(entry.countdown, 1);
  EXPECT_TRUE(entry.flags & TIMER_ENTRY::FLAG_PAUSED);
  EXPECT_TRUE(TicksOf(1).empty());
  m_manager->ResumeTimer(1);
  // Tick 8 brings the countdown to 0 and tick 9 makes the call.
  Tick(2);
  EXPECT_EQ(TicksOf(1), (std::vector<int>{9}));
}

TEST_F(ManualTimers, PauseAllAndResumeAll) {
  Add(1, 0, -1, 1);
  Add(2, 0, -1, 2);
  m_manager->PauseAll();
  Tick(3);
  EXPECT_TRUE(g_recorder.calls.empty());
  m_manager->ResumeAll();
  // The calls missed during the pause are not made up: each entry is called once, at tick 4.
  Tick(1);
  EXPECT_EQ(TicksOf(1), (std::vector<int>{4}));
  EXPECT_EQ(TicksOf(2), (std::vector<int>{4}));
}

TEST_F(ManualTimers, RemovingAKeyWithoutEntryDoesNothing) {
  Add(1, 0, -1, 1);
  // Neither removing nor pausing an unknown key may create an entry or disturb the existing one.
  m_manager->RemoveTimer(99);
  m_manager->PauseTimer(99);
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{1}));
  m_manager->RemoveTimer(1);
  EXPECT_TRUE(Keys().empty());
  Tick(2);
  EXPECT_TRUE(g_recorder.calls.empty());
}

// Instance alone creates a manager without a back end. Until one of the Init methods has run,
// timers can be neither kept nor called, but the calls must still be harmless.
TEST(TimerManager, WithoutBackEndEveryOperationIsIgnored) {
  TIMER_MANAGER::Release();
  EXPECT_FALSE(TIMER_MANAGER::Exists());
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  ASSERT_TRUE(TIMER_MANAGER::Exists());
  EXPECT_EQ(manager->GetBackEnd(), nullptr);
  g_recorder = RECORDER{};
  manager->AddTimer(0, &Record, 1, 1, -1);
  manager->PauseAll();
  manager->RemoveTimer(1);
  manager->Tick();
  EXPECT_EQ(manager->GetBackEnd(), nullptr);
  EXPECT_TRUE(g_recorder.calls.empty());
  // An entry added before Init is not kept.
  ASSERT_TRUE(manager->InitManual());
  manager->Tick();
  EXPECT_EQ(manager->GetBackEnd()->GetEntryCount(), 0);
  TIMER_MANAGER::Release();
  EXPECT_FALSE(TIMER_MANAGER::Exists());
}

// ---- changes to the list made by callbacks during a tick ----

TEST_F(ManualTimers, CallbackRemovesItsOwnEntry) {
  uint32_t self = WithAction({ACTION::REMOVE, 1});
  Add(1, 0, -1, self);
  Add(2, 0, -1, 100);
  // The entry disappears while its own callback is running, and the walk must still find key 2 in
  // the same tick.
  Tick(3);
  EXPECT_EQ(TicksOf(self), (std::vector<int>{1}));
  EXPECT_EQ(TicksOf(100), (std::vector<int>{1, 2, 3}));  // the walk went on
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{2}));
}

TEST_F(ManualTimers, CallbackRemovesALaterEntryBeforeTheWalkReachesIt) {
  Add(1, 0, -1, WithAction({ACTION::REMOVE, 2}));
  Add(2, 0, -1, 100);
  Add(3, 0, -1, 101);
  // Key 1 asks for the removal again in the second tick, when key 2 is already gone; that must
  // have no effect.
  Tick(2);
  EXPECT_TRUE(TicksOf(100).empty());
  EXPECT_EQ(TicksOf(101), (std::vector<int>{1, 2}));
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{1, 3}));
}

TEST_F(ManualTimers, CallbackRemovesAnEarlierEntry) {
  Add(1, 0, -1, 100);
  Add(2, 0, -1, WithAction({ACTION::REMOVE, 1}));
  // Key 1 comes first in the list, so it gets its call in tick 1 before key 2 removes it.
  Tick(3);
  EXPECT_EQ(TicksOf(100), (std::vector<int>{1}));
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{2}));
}

TEST_F(ManualTimers, EntryAddedByACallbackStartsWithTheNextTick) {
  // The values are kind, key, period, repeat and argument. With period 0 the new entry would be
  // due at once, so a first call at tick 2 shows that the running walk leaves it out.
  ACTION add{ACTION::ADD, 3, 0, -1, 100};
  Add(1, 0, 1, WithAction(add));  // adds once
  Add(2, 0, -1, 101);
  Tick(3);
  EXPECT_EQ(TicksOf(100), (std::vector<int>{2, 3}));
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{1, 2, 3}));
}

TEST_F(ManualTimers, CallbackReAddsItsOwnKey) {
  // The old entry goes, the new one waits at the end with a fresh countdown.
  ACTION readd{ACTION::ADD, 1, 1, 1, 100};
  Add(1, 0, -1, WithAction(readd));
  Add(2, 0, -1, 101);
  // The new entry is added during tick 1 with period 1, so it calls at 1 + 2 = 3, and only once
  // because its repeat is 1.
  Tick(4);
  EXPECT_EQ(TicksOf(100), (std::vector<int>{3}));
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{2, 1}));
  EXPECT_EQ(TicksOf(101), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ManualTimers, CallbackRemovesTheLastEntryAndAddsAnother) {
  uint32_t remove = WithAction({ACTION::REMOVE, 2});
  uint32_t add = WithAction({ACTION::ADD, 3, 0, -1, 100});
  Add(1, 0, 1, add);
  Add(4, 0, 1, remove);
  Add(2, 0, -1, 101);
  // In tick 1, key 1 appends key 3, and then key 4 removes key 2, which was last when the walk
  // began. The walk must neither call the removed entry nor run on into the new one, whose first
  // call is at tick 2.
  Tick(2);
  EXPECT_TRUE(TicksOf(101).empty());
  EXPECT_EQ(TicksOf(100), (std::vector<int>{2}));
  EXPECT_EQ(Keys(), (std::vector<uintptr_t>{1, 4, 3}));
}

TEST_F(ManualTimers, TickFromACallbackIsIgnored) {
  Add(1, 0, 2, WithAction({ACTION::TICK}));
  Add(2, 0, -1, 100);
  // If the inner tick walked the list, argument 100 would be recorded more than once for a tick.
  Tick(2);
  EXPECT_EQ(TicksOf(100), (std::vector<int>{1, 2}));
}

TEST_F(ManualTimers, ThrowingCallbackEndsOnlyThatTicksWalk) {
  Add(1, 0, -1, WithAction({ACTION::THROW_ONCE}));
  Add(2, 0, -1, 100);
  // The exception must not leave Tick, or the test itself would fail. Tick 1 ends before reaching
  // key 2; the later ticks visit both entries again. Argument 0 below is the throwing callback,
  // the first action registered.
  Tick(3);
  EXPECT_EQ(TicksOf(0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(TicksOf(100), (std::vector<int>{2, 3}));
}

// ---- the timer thread ----

std::atomic<int> g_threadCalls{0};
void CountCall(uint32_t) { g_threadCalls.fetch_add(1); }

// Waits until the counter reaches the given total, and gives up after ten seconds so that a timer
// that never fires fails the test instead of hanging it.
bool WaitForCalls(int count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_threadCalls.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TimerThread, InitTwiceStartsTheTimerOnce) {
  TIMER_MANAGER::Release();
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  ASSERT_TRUE(manager->Init());
  WINMM_TIMER* backEnd = manager->GetBackEnd();
  ASSERT_NE(backEnd, nullptr);
  EXPECT_TRUE(backEnd->IsRunning());
  uint32_t id = backEnd->GetTimerId();
  EXPECT_NE(id, 0u);
  // A second Init reports success but must keep the same back end and timer id, not start another
  // timer.
  EXPECT_TRUE(manager->Init());
  EXPECT_EQ(manager->GetBackEnd(), backEnd);
  EXPECT_EQ(backEnd->GetTimerId(), id);
  TIMER_MANAGER::Release();
}

TEST(TimerThread, NoCallbackRunsOnceRemoveOrReleaseHasReturned) {
  TIMER_MANAGER::Release();
  g_threadCalls = 0;
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  ASSERT_TRUE(manager->Init());
  manager->AddTimer(0, &CountCall, 0, 1, -1);
  ASSERT_TRUE(WaitForCalls(3));
  manager->RemoveTimer(1);
  // Read only after RemoveTimer has returned. From here on even one more call is an error,
  // including one that was already under way, so the removal has to wait for a running callback.
  int after = g_threadCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(g_threadCalls.load(), after);

  manager->AddTimer(0, &CountCall, 0, 2, -1);
  // The counter is not reset between the steps, so each wait asks for two calls more than the last
  // reading.
  ASSERT_TRUE(WaitForCalls(after + 2));
  manager->PauseAll();
  after = g_threadCalls.load();
  // Gives a stray call time to show itself before the counter is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(g_threadCalls.load(), after);

  manager->ResumeAll();
  ASSERT_TRUE(WaitForCalls(after + 2));
  TIMER_MANAGER::Release();
  after = g_threadCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(g_threadCalls.load(), after);
}

// Callbacks of the concurrency test change the list from the timer thread.
std::atomic<int> g_churnCalls{0};
// Depending on its argument, removes itself, removes another key, adds another key, or pauses one
// and resumes itself. It calls the manager from inside a callback, so the manager must allow that
// on the thread that is ticking.
void Churn(uint32_t argument) {
  g_churnCalls.fetch_add(1);
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  // Picks a partner key between 0 and 15: argument 1 gives 8 and argument 2 gives 13. Keeping to
  // these 16 keys is what makes the entry limit checked at the end of the test valid.
  uintptr_t other = (argument * 5 + 3) % 16;
  switch (argument % 4) {
    case 0: manager->RemoveTimer(argument); break;  // itself
    case 1: manager->RemoveTimer(other); break;
    case 2: manager->AddTimer(0, &Churn, static_cast<uint32_t>(other), other, 2); break;
    default: manager->PauseTimer(other); manager->ResumeTimer(argument); break;
  }
}

TEST(TimerThread, ListChangesFromEveryThreadDuringTicks) {
  TIMER_MANAGER::Release();
  g_churnCalls = 0;
  TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
  ASSERT_TRUE(manager->Init());

  // Steps through the same 16 keys as Churn, so the threads keep colliding on the same entries.
  // The seed shifts both key and operation: at i = 0, seed 1 removes key 1 while seed 2 pauses key
  // 2.
  auto changeList = [manager](uint32_t seed) {
    for (uint32_t i = 0; i < 3000; ++i) {
      uint32_t key = (i * 7 + seed) % 16;
      switch ((i + seed) % 5) {
        case 0: manager->AddTimer(static_cast<int32_t>(i % 2), &Churn, key, key, -1); break;
        case 1: manager->RemoveTimer(key); break;
        case 2: manager->PauseTimer(key); break;
        case 3: manager->ResumeTimer(key); break;
        default: manager->Tick(); break;  // a manual tick beside the thread's
      }
      // Leaves gaps for the timer thread to tick in; without them the loops could finish before it
      // has run.
      if (i % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  std::thread other(changeList, 1u);
  // Runs on the test thread beside the other one, with the timer thread as a third source of
  // changes.
  changeList(2u);
  other.join();

  EXPECT_GT(g_churnCalls.load(), 0);
  // The timer is still running and its callbacks may still change the list, so only rules that
  // hold at any moment are checked: at most one entry per key, and no key outside the 16.
  EXPECT_LE(manager->GetBackEnd()->GetEntryCount(), 16);
  // A single copy of the keys, so the pairs compared below belong to the same moment.
  std::vector<uintptr_t> keys = manager->GetBackEnd()->GetKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]);
  }
  TIMER_MANAGER::Release();
}

TEST(TimerThread, InitAgainAfterRelease) {
  for (int round = 0; round < 3; ++round) {
    TIMER_MANAGER::Release();
    // Reset after the release, so a late call from the round before cannot count towards this one.
    g_threadCalls = 0;
    TIMER_MANAGER* manager = TIMER_MANAGER::Instance();
    ASSERT_TRUE(manager->Init());
    manager->AddTimer(0, &CountCall, 0, 1, 2);
    ASSERT_TRUE(WaitForCalls(2));
  }
  TIMER_MANAGER::Release();
  // The last round's entry has two repeats, so the total must be exactly 2: no third call, and
  // none left over from earlier rounds.
  EXPECT_EQ(g_threadCalls.load(), 2);
}

}  // namespace
}  // namespace VYN

/*
 * Drives a timer class from its script methods through expiry to its event. A test timer is
 * created through a class descriptor of its own, started, paused and stopped by method number
 * through a reference, and moved on by ticks of the timer manager. A tick just marks the timer
 * due; the event runs later, in TIMER::DispatchDueTimers, on the thread that calls it, so a test
 * needs a tick and then a dispatch to see a call. The manager is shared by all tests in the
 * process, so the fixture sets it up and releases it around each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelServ/Sources/Timer/Timer.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN::KSERV {
namespace {

// A class derived from the timer, as a script class is: its event counts
// the calls and notes the thread they come on.
class COUNTING_TIMER : public TIMER {
 public:
  using TIMER::TIMER;
  bool OnTick() override {
    ++ticks;
    threads.push_back(std::this_thread::get_id());
    return true;
  }
  int32_t ticks = 0;
  std::vector<std::thread::id> threads;
};

// Declared ahead because InitCounting names it, while its body needs CountingClass, which in turn
// names InitCounting.
int32_t Construct(void* self, void*, void* arguments);

int32_t Destruct(void* self, void*, void*) {
  // Runs the destructor alone: the object was built by placement new in storage this code did not
  // allocate, so it must not delete it.
  static_cast<COUNTING_TIMER*>(self)->~COUNTING_TIMER();
  return 0;
}

void InitCounting(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(Construct, Destruct); }

// Built at the first call and kept for the rest of the process. The size given must be that of
// COUNTING_TIMER, since Construct builds the whole derived object in the storage it receives.
KCOM::COMMUNICATOR_DESCRIPTOR* CountingClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("COUNTING_TIMER"), 3931, nullptr,
                                                static_cast<int32_t>(sizeof(COUNTING_TIMER)), InitCounting,
                                                VYN_STRING(), TIMER::GetDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

int32_t Construct(void* self, void*, void* arguments) {
  new (self) COUNTING_TIMER(CountingClass(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

class ScriptTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    // Started without a thread of its own, so ticks come just from the test and can be counted
    // exactly.
    KCORE::TIMER_MANAGER::Instance()->InitManual();
    m_reference = COM_INSTANCE(CountingClass()->CreateInstance());
    ASSERT_FALSE(m_reference.IsNull());
  }
  void TearDown() override {
    // The timer goes before the manager, because its destruction takes its entry out of the
    // manager.
    m_reference.Clear();
    KCORE::TIMER_MANAGER::Release();
  }

  // The pointer is borrowed: it must not be used once m_reference is cleared.
  COUNTING_TIMER* Timer() { return static_cast<COUNTING_TIMER*>(m_reference.GetCommunicator(0)); }

  // The script methods, called through the reference.
  void Start(int32_t period, int32_t count) {
    EXEC_STACK arguments;
    arguments.PushInt(period);
    arguments.PushInt(count);
    // Starts at 0, so the 1 expected below shows that the method wrote its answer.
    uint8_t result = 0;
    m_reference.CallMethod(TIMER::METHOD_START, arguments.GetData(), &result);
    EXPECT_EQ(result, 1);
  }
  void Call(int32_t method) {
    uint8_t result = 0;
    m_reference.CallMethod(method, nullptr, &result);
    EXPECT_EQ(result, 1);
  }
  // n ticks of the timer thread, each followed by a frame's dispatch;
  // answers the calls made during each frame.
  std::vector<int32_t> Frames(int32_t n) {
    std::vector<int32_t> calls;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t before = Timer()->ticks;
      KCORE::TIMER_MANAGER::Instance()->Tick();
      TIMER::DispatchDueTimers();
      calls.push_back(Timer()->ticks - before);
    }
    return calls;
  }

  COM_INSTANCE m_reference;
};

TEST_F(ScriptTimer, PeriodZeroCountThreeCallsOnThreeConsecutiveTicks) {
  Start(0, 3);
  EXPECT_EQ(Frames(5), (std::vector<int32_t>{1, 1, 1, 0, 0}));
}

TEST_F(ScriptTimer, TheFirstCallComesPeriodPlusOneTicksAfterTheStart) {
  Start(2, -1);
  // With period 2, two ticks pass and the third calls: ticks 3, 6 and 9. The count of -1 sets no
  // end.
  EXPECT_EQ(Frames(9), (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  Call(TIMER::METHOD_PAUSE);
  EXPECT_EQ(Frames(4), (std::vector<int32_t>{0, 0, 0, 0}));
  Call(TIMER::METHOD_RESUME);
  Call(TIMER::METHOD_STOP);
  EXPECT_EQ(Frames(6), (std::vector<int32_t>(6, 0)));
}

TEST_F(ScriptTimer, StartingAgainRestartsTheCountdownAndCountZeroChangesNothing) {
  Start(3, -1);
  // Uses up two of the four ticks; without the restart the call would come on the second tick of
  // the next run, not the fourth.
  Frames(2);
  Start(3, -1);  // replaces the entry: three more ticks before the call
  EXPECT_EQ(Frames(4), (std::vector<int32_t>{0, 0, 0, 1}));
  Start(0, 0);   // leaves the running entry alone
  EXPECT_EQ(Frames(4), (std::vector<int32_t>{0, 0, 0, 1}));
}

TEST_F(ScriptTimer, EventsRunOnTheMainThreadInTheFrame) {
  // The timer's own thread ticks every 10 ms; its callback only marks the
  // timer due.
  KCORE::TIMER_MANAGER::Release();
  ASSERT_TRUE(KCORE::TIMER_MANAGER::Instance()->Init());
  Start(0, 5);
  // Waits for five expiries, giving up after 200 sleeps of 5 ms, about a second.
  for (int i = 0; i < 200 && Timer()->GetDueCount() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Timer()->ticks, 0);
  EXPECT_EQ(Timer()->GetDueCount(), 5);
  TIMER::DispatchDueTimers();
  // One dispatch makes up for all five expiries.
  EXPECT_EQ(Timer()->ticks, 5);
  for (const std::thread::id& id : Timer()->threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ScriptTimer, StoppingDropsExpiriesNotYetDispatched) {
  Start(0, -1);
  KCORE::TIMER_MANAGER::Instance()->Tick();
  KCORE::TIMER_MANAGER::Instance()->Tick();
  EXPECT_EQ(Timer()->GetDueCount(), 2);
  Call(TIMER::METHOD_STOP);
  TIMER::DispatchDueTimers();
  EXPECT_EQ(Timer()->ticks, 0);
}

TEST_F(ScriptTimer, ADestroyedTimerLeavesNoEntry) {
  Start(0, -1);
  ASSERT_EQ(KCORE::TIMER_MANAGER::Instance()->GetBackEnd()->GetEntryCount(), 1);
  m_reference.Clear();
  EXPECT_EQ(KCORE::TIMER_MANAGER::Instance()->GetBackEnd()->GetEntryCount(), 0);
  KCORE::TIMER_MANAGER::Instance()->Tick();
  // Nothing is compared here: the tick and the dispatch just have to get by without the destroyed
  // timer.
  TIMER::DispatchDueTimers();
}

}  // namespace
}  // namespace VYN::KSERV

// Script timers on the stepping time source, with a test class standing in
// for a script class derived from the timer (its method 24 records the
// time-outs and runs what a test gives it): when a timer times out (a delay
// of 0 waits on a frame of 0), two time-outs of one frame in list order,
// handlers that restart their own timer, stop an earlier one and start
// another (none skipped, none repeated), PauseAll then Start, Kill on a
// stopped timer, ClearScriptTimers, the methods by number, the saved record
// (applied only when whole) directly and through a save game, the script
// manager's hook and the stored image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace SCRIPT_TIMER_TESTS {

using SINT::SCRIPT_TIMER;

constexpr int32_t kScriptTimerClass = 6890;

// The names of the timers whose time-out ran, in order, and what each
// timer's handler does besides.
std::vector<std::string>& TimeOuts() {
  static std::vector<std::string> calls;
  return calls;
}
std::map<const COM_HANDLE*, std::string>& Names() {
  static std::map<const COM_HANDLE*, std::string> names;
  return names;
}
std::map<const COM_HANDLE*, std::function<void()>>& Handlers() {
  static std::map<const COM_HANDLE*, std::function<void()>> handlers;
  return handlers;
}

// Method 24 of the stand-in script class: records the timer it ran on
// (which has left the list by then) and runs its handler.
int32_t ScriptOnTimeOut(void* self, void*, void*) {
  const COM_HANDLE* handle = static_cast<COM_INSTANCE*>(self)->GetHandle();
  const SCRIPT_TIMER* timer = SCRIPT_TIMER::From(*static_cast<COM_INSTANCE*>(self));
  TimeOuts().push_back(Names()[handle] + (timer != nullptr && (timer->IsRunning() || timer->IsListed()) ? " listed" : ""));
  auto handler = Handlers().find(handle);
  if (handler != Handlers().end() && handler->second) handler->second();
  return 0;
}

KCOM::COMMUNICATOR_DESCRIPTOR* s_scriptTimers = nullptr;

void InitScriptTimerSubclass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        new (self) SCRIPT_TIMER(s_scriptTimers, static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      [](void* self, void*, void*) -> int32_t {
        static_cast<SCRIPT_TIMER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_TIMER();
        return 0;
      });
  descriptor->OverrideMethod(SCRIPT_TIMER::METHOD_ON_TIME_OUT, &ScriptOnTimeOut);
}

// What the script machine was asked to end: (class id, object id).
std::vector<std::pair<int32_t, int32_t>>& EndedThreads() {
  static std::vector<std::pair<int32_t, int32_t>> ended;
  return ended;
}
int32_t RecordEndedThreads(void*, void* result, void* arguments) {
  const auto* ids = static_cast<const int32_t*>(arguments);
  EndedThreads().emplace_back(ids[0], ids[1]);
  if (result != nullptr) *static_cast<int32_t*>(result) = 0;
  return 0;
}

class ScriptTimerTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      s_scriptTimers = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("TEST_SCRIPT_TIMER"), kScriptTimerClass, nullptr, static_cast<int32_t>(sizeof(SCRIPT_TIMER)),
          &InitScriptTimerSubclass, VYN_STRING(""), SCRIPT_TIMER::GetClassDescriptor());
      s_scriptTimers->Init();
      return true;
    }();
    (void)ready;
    TimeOuts().clear();
    Names().clear();
    Handlers().clear();
    EndedThreads().clear();
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    Handlers().clear();
    SCRIPT_TIMER::StopAll();
    SCRIPT_TIMER::ResumeAll();
    SINT::ClearScriptTimers();
    m_held.clear();
    KCORE::TIME::Release();
    EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 0);
    DATABANK_TEST::TearDown();
  }

  // A timer of the stand-in script class, named for the records.
  SCRIPT_TIMER* NewTimer(const std::string& name, int32_t delay = -1, COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE timer;
    EXPECT_TRUE(timer.CreateNewFromDescriptor(s_scriptTimers, VYN_STRING("")));
    m_held.push_back(timer);
    Names()[timer.GetHandle()] = name;
    if (reference != nullptr) *reference = timer;
    SCRIPT_TIMER* object = SCRIPT_TIMER::From(timer);
    if (object != nullptr) object->SetDelay(delay);
    return object;
  }
  static void OnTimeOut(const SCRIPT_TIMER* timer, std::function<void()> handler) {
    Handlers()[timer->GetHandle()] = std::move(handler);
  }
  // One frame of ms milliseconds of game time (0: a frame clamped to 0),
  // then the script manager's timer step.
  void Frame(float ms = 1000.0f / 30.0f) {
    m_now += ms;
    m_time->UpdateAt(m_now);
    SINT::UpdateScriptTimers();
  }
  static std::vector<std::string> Take() {
    std::vector<std::string> calls = TimeOuts();
    TimeOuts().clear();
    return calls;
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
};

using CALLS = std::vector<std::string>;

TEST_F(ScriptTimerTest, ATimerTimesOutAtTheFirstUpdateStrictlyPastItsDelay) {
  struct CASE {
    const char* what;
    int32_t delay;
    std::vector<float> frames;  // ms of each frame
    int32_t firesAt;            // 1-based frame; 0: not within them
  };
  const CASE cases[] = {
      {"a delay of 0 waits on a frame of 0", 0, {0.0f, 0.0f, 1000.0f / 30.0f}, 3},
      {"a delay of -1 times out on a frame of 0", -1, {0.0f}, 1},
      {"a negative delay at the first update", -500, {1000.0f / 30.0f}, 1},
      {"66 ms: the second frame (66.7)", 66, {1000.0f / 30.0f, 1000.0f / 30.0f, 1000.0f / 30.0f}, 2},
      {"67 ms: the third frame", 67, {1000.0f / 30.0f, 1000.0f / 30.0f, 1000.0f / 30.0f}, 3},
      {"a long delay", 5000, {1000.0f / 30.0f, 1000.0f / 30.0f}, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRIPT_TIMER* timer = NewTimer("t", c.delay);
    timer->Start();
    int32_t fired = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      Frame(c.frames[i]);
      const CALLS calls = Take();
      if (!calls.empty()) {
        EXPECT_EQ(calls, CALLS{"t"}) << "the timer has left the list when its handler runs";
        if (fired == 0) fired = static_cast<int32_t>(i) + 1;
      }
    }
    EXPECT_EQ(fired, c.firesAt);
    EXPECT_EQ(timer->IsRunning(), c.firesAt == 0);
    timer->Stop();
  }
}

TEST_F(ScriptTimerTest, TimeOutsOfOneFrameRunInListOrder) {
  SCRIPT_TIMER* b = NewTimer("b", 10);
  SCRIPT_TIMER* a = NewTimer("a", 10);
  SCRIPT_TIMER* c = NewTimer("c", 20);
  SCRIPT_TIMER* late = NewTimer("late", 1000);
  b->Start();
  late->Start();
  a->Start();
  c->Start();
  Frame();
  EXPECT_EQ(Take(), (CALLS{"b", "a", "c"}));
  EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 1);
  EXPECT_EQ(SINT::GetRunningScriptTimer(0), late);
  // Start on a running timer begins again from 0 at the end of the list.
  b->SetDelay(1000);
  b->Start();
  Frame();
  EXPECT_TRUE(Take().empty());
  EXPECT_NEAR(late->GetElapsed(), 2000.0f / 30.0f, 1e-3f);
  late->Start();
  ASSERT_EQ(SINT::GetRunningScriptTimerCount(), 2);
  EXPECT_EQ(SINT::GetRunningScriptTimer(1), late);
  EXPECT_EQ(late->GetElapsed(), 0.0f);
  // A delay changed while running takes effect at the next update.
  b->SetDelay(10);
  Frame();
  EXPECT_EQ(Take(), (CALLS{"b"}));
}

TEST_F(ScriptTimerTest, HandlersThatStopStartOrRestartMakeNoTimerSkipOrRepeat) {
  SCRIPT_TIMER* waiting = NewTimer("waiting", 100000);
  SCRIPT_TIMER* a = NewTimer("a", 10);
  SCRIPT_TIMER* b = NewTimer("b", 10);
  SCRIPT_TIMER* c = NewTimer("c", 10);
  SCRIPT_TIMER* d = NewTimer("d", 10);
  COM_INSTANCE goneReference;
  SCRIPT_TIMER* gone = NewTimer("gone", 10, &goneReference);
  for (SCRIPT_TIMER* timer : {waiting, a, b, gone, c}) timer->Start();
  // a stops the timer before it, restarts itself, starts d and destroys
  // the timer after b.
  OnTimeOut(a, [&] {
    waiting->Stop();
    a->Start();
    d->Start();
    m_held.erase(std::find(m_held.begin(), m_held.end(), goneReference));
    goneReference.Clear();
  });
  Frame();
  EXPECT_EQ(Take(), (CALLS{"a", "b", "c"}));
  EXPECT_FALSE(waiting->IsRunning());
  // The restarted timer began a new delay from 0 and waited for this frame,
  // as did the started one.
  ASSERT_EQ(SINT::GetRunningScriptTimerCount(), 2);
  EXPECT_EQ(SINT::GetRunningScriptTimer(0), a);
  EXPECT_EQ(SINT::GetRunningScriptTimer(1), d);
  EXPECT_EQ(a->GetElapsed(), 0.0f);
  Handlers().clear();
  Frame();
  EXPECT_EQ(Take(), (CALLS{"a", "d"}));

  // A handler that clears the list or stops every timer: the others of the
  // walk are not called.
  struct CASE {
    const char* what;
    std::function<void()> step;
    CALLS calls;
  };
  const CASE cases[] = {
      {"StopAll", [] { SCRIPT_TIMER::StopAll(); }, {"a"}},
      {"ClearScriptTimers", [] { SINT::ClearScriptTimers(); }, {"a"}},
      {"Kill of the next", [&] { b->Kill(); }, {"a", "c"}},
  };
  for (const CASE& c2 : cases) {
    SCOPED_TRACE(c2.what);
    for (SCRIPT_TIMER* timer : {a, b, c}) timer->Start();
    OnTimeOut(a, c2.step);
    Frame();
    EXPECT_EQ(Take(), c2.calls);
    Handlers().clear();
    for (SCRIPT_TIMER* timer : {a, b, c}) timer->Stop();
    SINT::ClearScriptTimers();
  }

  // A timer whose time-out lets its last reference go: it goes in its own
  // call, and the walk goes on to the next.
  COM_INSTANCE selfReference;
  SCRIPT_TIMER* self = NewTimer("self", 10, &selfReference);
  const int32_t selfId = selfReference.GetHandle()->GetObjectId();
  for (SCRIPT_TIMER* timer : {self, b}) timer->Start();
  OnTimeOut(self, [&] {
    m_held.erase(std::find(m_held.begin(), m_held.end(), selfReference));
    selfReference.Clear();
  });
  Frame();
  EXPECT_EQ(Take(), (CALLS{"self", "b"}));
  EXPECT_EQ(s_scriptTimers->FindHandle(selfId), nullptr);
  Handlers().clear();
}

TEST_F(ScriptTimerTest, PausesFreezeTheElapsedTime) {
  SCRIPT_TIMER* timer = NewTimer("t", 200);
  SCRIPT_TIMER::PauseAll();
  timer->Start();
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_TRUE(timer->IsListed());
  for (int32_t i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(timer->GetElapsed(), 0.0f);
  EXPECT_FALSE(timer->IsPaused()) << "the switch changes no flag";
  SCRIPT_TIMER::ResumeAll();
  Frame();
  EXPECT_NEAR(timer->GetElapsed(), 1000.0f / 30.0f, 1e-3f);
  // One timer paused keeps its time; Resume goes on from it.
  timer->Pause();
  EXPECT_TRUE(timer->IsPaused());
  for (int32_t i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(timer->GetElapsed(), 1000.0f / 30.0f, 1e-3f);
  timer->Resume();
  Frame();
  EXPECT_NEAR(timer->GetElapsed(), 2000.0f / 30.0f, 1e-3f);
  // Stop clears paused; Pause and Resume need a running timer.
  timer->Pause();
  timer->Stop();
  EXPECT_FALSE(timer->IsPaused());
  timer->Pause();
  EXPECT_FALSE(timer->IsPaused());
  EXPECT_TRUE(Take().empty());
}

TEST_F(ScriptTimerTest, KillEndsTheTimersThreadsWhetherItRanOrNot) {
  VM_SERVICE::ENTRY saved[VM_SERVICE::SLOT_COUNT];
  for (int32_t slot = 1; slot <= VM_SERVICE::SLOT_COUNT; ++slot) saved[slot - 1] = VM_SERVICE::GetCallback(slot);
  VM_SERVICE::RegisterCallbacks(saved[0], saved[1], saved[2], saved[3], saved[4], &RecordEndedThreads, saved[6],
                                saved[7], saved[8]);
  COM_INSTANCE reference;
  SCRIPT_TIMER* timer = NewTimer("t", 100, &reference);
  const std::pair<int32_t, int32_t> ids{kScriptTimerClass, reference.GetHandle()->GetObjectId()};
  timer->Kill();
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_FALSE(timer->IsPaused());
  EXPECT_EQ(timer->GetDelay(), 100);
  EXPECT_EQ(EndedThreads(), (std::vector<std::pair<int32_t, int32_t>>{ids}));
  // By number, on a running, paused timer.
  timer->Start();
  timer->Pause();
  reference.CallMethod(SCRIPT_TIMER::METHOD_KILL, nullptr, nullptr);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_FALSE(timer->IsPaused());
  EXPECT_FALSE(timer->IsListed());
  EXPECT_EQ(EndedThreads().size(), 2u);
  VM_SERVICE::RegisterCallbacks(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5], saved[6], saved[7],
                                saved[8]);
}

TEST_F(ScriptTimerTest, ClearingTheListLeavesTheTimersReportingRunning) {
  SCRIPT_TIMER* timer = NewTimer("t", 10);
  timer->Start();
  SINT::ClearScriptTimers();
  EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 0);
  EXPECT_TRUE(timer->IsRunning());
  Frame();
  EXPECT_EQ(timer->GetElapsed(), 0.0f);
  EXPECT_TRUE(Take().empty());
  timer->Start();
  Frame();
  EXPECT_EQ(Take(), CALLS{"t"});
  // The script manager's hook is the timers' own (installed at start-up;
  // tests of the script manager may have taken it out since).
  SINT::InstallScriptTimers();
  ASSERT_NE(SINT::SCRIPT_TIMERS::Get(), nullptr);
  timer->Start();
  m_time->UpdateAt(m_now);  // a frame of 0
  SINT::SCRIPT_TIMERS::Get()->UpdateScriptTimers();
  EXPECT_TRUE(timer->IsRunning()) << "no time passed";
  SINT::SCRIPT_TIMERS::Get()->ClearScriptTimers();
  EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 0);
  timer->Stop();
  // A running timer that goes leaves the list.
  COM_INSTANCE reference;
  NewTimer("u", 10, &reference)->Start();
  EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 1);
  m_held.pop_back();
  reference.Clear();
  EXPECT_EQ(SINT::GetRunningScriptTimerCount(), 0);
}

TEST_F(ScriptTimerTest, MethodsByNumber) {
  COM_INSTANCE reference;
  SCRIPT_TIMER* timer = NewTimer("t", -1, &reference);
  uint8_t flag = 7;
  int32_t value = 250;
  float elapsed = -1.0f;
  reference.CallMethod(SCRIPT_TIMER::METHOD_SET_DELAY, &value, nullptr);
  value = 0;
  reference.CallMethod(SCRIPT_TIMER::METHOD_GET_DELAY, nullptr, &value);
  EXPECT_EQ(value, 250);
  reference.CallMethod(SCRIPT_TIMER::METHOD_START, nullptr, nullptr);
  reference.CallMethod(SCRIPT_TIMER::METHOD_IS_RUNNING, nullptr, &flag);
  EXPECT_EQ(flag, 1);
  Frame();
  reference.CallMethod(SCRIPT_TIMER::METHOD_GET_ELAPSED, nullptr, &elapsed);
  EXPECT_NEAR(elapsed, 1000.0f / 30.0f, 1e-3f);
  reference.CallMethod(SCRIPT_TIMER::METHOD_PAUSE, nullptr, nullptr);
  reference.CallMethod(SCRIPT_TIMER::METHOD_IS_PAUSED, nullptr, &flag);
  EXPECT_EQ(flag, 1);
  reference.CallMethod(SCRIPT_TIMER::METHOD_RESUME, nullptr, nullptr);
  EXPECT_FALSE(timer->IsPaused());
  // The class-wide ones need no object.
  KCOM::CLASS_DESCRIPTOR* descriptor = SCRIPT_TIMER::GetClassDescriptor();
  const auto callStatic = [&](int32_t number) {
    METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(number);
    ASSERT_NE(method, nullptr);
    descriptor->CallMethod(number, nullptr, nullptr, nullptr);
  };
  callStatic(SCRIPT_TIMER::METHOD_PAUSE_ALL);
  EXPECT_TRUE(SCRIPT_TIMER::IsAllPaused());
  callStatic(SCRIPT_TIMER::METHOD_RESUME_ALL);
  EXPECT_FALSE(SCRIPT_TIMER::IsAllPaused());
  callStatic(SCRIPT_TIMER::METHOD_STOP_ALL);
  EXPECT_FALSE(timer->IsRunning());
  reference.CallMethod(SCRIPT_TIMER::METHOD_STOP, nullptr, nullptr);
  // The time-out is an event a script class answers; the engine's does
  // nothing.
  METHOD_DESCRIPTOR* timeOut = descriptor->GetMethodDescriptor(SCRIPT_TIMER::METHOD_ON_TIME_OUT);
  ASSERT_NE(timeOut, nullptr);
  EXPECT_TRUE(timeOut->HasFlag800());
  COM_INSTANCE plain;
  ASSERT_TRUE(plain.CreateNewFromDescriptor(SCRIPT_TIMER::GetClassDescriptor(), VYN_STRING("")));
  m_held.push_back(plain);
  SCRIPT_TIMER::From(plain)->SetDelay(0);
  SCRIPT_TIMER::From(plain)->Start();
  Frame();
  EXPECT_FALSE(SCRIPT_TIMER::From(plain)->IsRunning());
  EXPECT_TRUE(Take().empty());
}

TEST_F(ScriptTimerTest, TheSavedRecordIsAppliedOnlyWhenWhole) {
  SCRIPT_TIMER* source = NewTimer("s", 300);
  source->Start();
  Frame();
  source->Pause();
  KCORE::MEM_STREAM written;
  source->WriteRecord(written);
  ASSERT_EQ(written.GetSize(), SCRIPT_TIMER::RECORD_BYTES);
  const std::vector<uint8_t> whole(written.GetBuffer(), written.GetBuffer() + written.GetSize());
  EXPECT_EQ(whole[4], 3) << "bit 0 running, bit 1 paused";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct CASE {
    const char* what;
    std::vector<uint8_t> record;
    bool applied;
    float elapsed;
    bool running, paused;
  };
  const CASE cases[] = {
      {"the written record", whole, true, 1000.0f / 30.0f, true, true},
      {"running only", BYTES().Float(12.5f).Byte(1).Get(), true, 12.5f, true, false},
      {"paused only, other bits ignored", BYTES().Float(3.0f).Byte(0xFE).Get(), true, 3.0f, false, true},
      {"cut short", BYTES().Float(99.0f).Get(), false, 7.0f, false, false},
      {"an elapsed time that is no number", BYTES().Float(nan).Byte(1).Get(), false, 7.0f, false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRIPT_TIMER* target = NewTimer("r", 42);
    // A recognisable time first.
    KCORE::MEM_STREAM seven;
    seven.PutFloat(7.0f);
    seven.PutChar(0);
    seven.SetModeRead();
    seven.Rewind();
    ASSERT_TRUE(target->ReadRecord(seven));
    std::vector<uint8_t> bytes = c.record;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(target->ReadRecord(stream), c.applied);
    EXPECT_NEAR(target->GetElapsed(), c.elapsed, 1e-3f);
    EXPECT_EQ(target->IsRunning(), c.running);
    EXPECT_EQ(target->IsPaused(), c.paused);
    EXPECT_EQ(target->GetDelay(), 42) << "the delay is not saved";
    EXPECT_FALSE(target->IsListed()) << "a restored timer is not listed";
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptTimerTest, TheStateGoesThroughASaveGameSection) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
  const std::string folder = ::testing::TempDir() + "vyn-script-timer-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  const char* hadUser = std::getenv("VYN_PLATFORM_USER");
  const std::string oldUser = hadUser != nullptr ? hadUser : "";
  ::setenv("VYN_PLATFORM_USER", "Ann", 1);

  SCRIPT_TIMER* source = NewTimer("s", 500);
  source->Start();
  Frame();
  Frame();
  source->SaveState(VYN_STRING("timers"), 3);  // no save game yet: nothing
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::Instance();
  EXPECT_EQ(manager->GetSection(VYN_STRING("timers"), false), nullptr);
  manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
  ASSERT_EQ(manager->GetStorage().NewGame(VYN_STRING("slot")), 1);
  source->SaveState(VYN_STRING("timers"), 3);
  ASSERT_NE(manager->GetSection(VYN_STRING("timers"), false), nullptr);

  SCRIPT_TIMER* copy = NewTimer("c", 77);
  copy->LoadState(VYN_STRING("timers"), 3);
  EXPECT_NEAR(copy->GetElapsed(), 2000.0f / 30.0f, 1e-3f);
  EXPECT_TRUE(copy->IsRunning());
  EXPECT_FALSE(copy->IsListed());
  EXPECT_EQ(copy->GetDelay(), 77);
  // Another key, another section: nothing changes; no section is made.
  SCRIPT_TIMER* other = NewTimer("o", 5);
  other->LoadState(VYN_STRING("timers"), 4);
  other->LoadState(VYN_STRING("elsewhere"), 3);
  EXPECT_FALSE(other->IsRunning());
  EXPECT_EQ(other->GetElapsed(), 0.0f);
  EXPECT_EQ(manager->GetSection(VYN_STRING("elsewhere"), false), nullptr);
  // A restored timer that reports running starts its delay anew.
  copy->Start();
  EXPECT_EQ(copy->GetElapsed(), 0.0f);
  EXPECT_TRUE(copy->IsListed());

  SAVE_GAME_MANAGER::DeleteInstance();
  if (hadUser != nullptr) {
    ::setenv("VYN_PLATFORM_USER", oldUser.c_str(), 1);
  } else {
    ::unsetenv("VYN_PLATFORM_USER");
  }
  ASSERT_EQ(::chdir(previous), 0);
  std::filesystem::remove_all(folder);
}

TEST_F(ScriptTimerTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_TIMER::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_TIMER::IMAGE_SIZE);
  constexpr int32_t kTimerId = 76;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    SCRIPT_TIMER stored(SCRIPT_TIMER::GetClassDescriptor(), nullptr);
    stored.SetDelay(1234);
    KCORE::MEM_STREAM record;
    record.PutFloat(56.5f);
    record.PutChar(2);
    record.SetModeRead();
    record.Rewind();
    ASSERT_TRUE(stored.ReadRecord(record));
    const int32_t index = imageWriter.AddObject(SCRIPT_TIMER::CLASS_ID, kTimerId, &stored);
    ASSERT_GE(index, 0);
    image = imageWriter.Image(index);
    ASSERT_GE(image.size(), SCRIPT_TIMER::IMAGE_SIZE);
    int32_t delay = 0;
    std::memcpy(&delay, &image[SCRIPT_TIMER::DELAY_OFFSET], 4);
    EXPECT_EQ(delay, 1234);
    EXPECT_EQ(image[SCRIPT_TIMER::PAUSED_OFFSET], 1);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(SCRIPT_TIMER::CLASS_ID, kTimerId, image), 0);
  m_database->AddObject(SCRIPT_TIMER::CLASS_ID, kTimerId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kTimerId, SCRIPT_TIMER::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<SCRIPT_TIMER*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDelay(), 1234);
  EXPECT_EQ(loaded->GetElapsed(), 56.5f);
  EXPECT_TRUE(loaded->IsPaused());
  EXPECT_FALSE(loaded->IsRunning());
  EXPECT_FALSE(loaded->IsListed());
}

}  // namespace SCRIPT_TIMER_TESTS
}  // namespace VYN::TEST

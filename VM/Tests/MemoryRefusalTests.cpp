// Memory a script asks for through its instructions: a text longer than a
// script's bound is a script error, and so is a request the heap refuses in
// any instruction, also inside an event the engine raises; the scopes the
// machine opened for the run (the windows over the engine's storage, the
// current thread, the thread's run) are closed whatever ended it.

#include <gtest/gtest.h>

#include <string>

#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

std::string RefusalByteAt(int32_t byte) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n"; }
// The text at byte becomes a copy of the 600-letter literal.
std::string LongText(int32_t byte) {
  return RefusalByteAt(byte) + "    59.11\n" + TEST::Literal(2, std::string(600, 'L')) + "    17.58\n";
}

class MemoryRefusal : public EngineCall {
 protected:
  void TearDown() override {
    EngineHeapRefuseRequest(0);
    EngineCall::TearDown();
  }
};

// A text doubled again and again stops at the bound of a script's text
// (2^24 letters), by 17.9 and by 17.29: a script error naming the script,
// the text left as it was.
TEST_F(MemoryRefusal, AScriptsTextStopsAtItsBound) {
  for (const char* op : {"17.9", "17.29"}) {
    SCOPED_TRACE(op);
    m_log.Clear();
    // S at byte 0 becomes "ab", then is doubled 24 times (into itself).
    const std::string doubled = std::string(op) == "17.9"
                                    ? RefusalByteAt(0) + "    59.11\n" + RefusalByteAt(0) + "    17.9\n"
                                    : RefusalByteAt(0) + RefusalByteAt(0) + RefusalByteAt(0) + "    17.29\n";
    Boot("boot 0\nclass 0 Doubler\n  statics 64\n  method 0 entry\n" + RefusalByteAt(0) + "    59.11\n" +
         TEST::Literal(2, "ab") + "    17.58\n    59.58 i32 24\nloop:\n" + doubled + "    59.59 rel loop i32 0\n" +
         SleepAndEnd());
    Passes(1);
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    EXPECT_TRUE(m_log.Contains("longer than a script's text may be"));
    EXPECT_TRUE(m_log.Contains("Doubler"));
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_EQ(reinterpret_cast<const VYN_STRING*>(CLASS_VM::GetClass(0)->GetStatics()->m_staticData)->GetSize(),
              1 << 24);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A text copied into eight slots with the heap refusing one request after
// another: each refusal inside an instruction is a script error naming the
// script; the program goes on.
TEST_F(MemoryRefusal, ARefusalInAStringInstructionIsAScriptError) {
  std::string code = LongText(0);
  for (int32_t slot = 1; slot <= 8; ++slot) code += RefusalByteAt(12 * slot) + "    59.11\n" + RefusalByteAt(0) + "    17.58\n";
  code += "    59.38 i32 1\n" + RefusalByteAt(120) + "    59.46\n";
  int32_t errors = 0;
  for (int64_t n = 1; n <= 100; ++n) {
    SCOPED_TRACE(n);
    m_log.Clear();
    Boot("boot 0\nclass 0 Copier\n  statics 128\n  method 0 entry\n" + code + SleepAndEnd());
    // The boot thread's run, as the scheduler's pass makes it.
    INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
    ASSERT_NE(thread, nullptr);
    EngineHeapRefuseRequest(n);
    SCHEDULER::RunThread(thread, 0);
    const bool refused = EngineHeapRequestsBeforeRefusal() == 0;
    EngineHeapRefuseRequest(0);
    SCHEDULER::AfterRun(thread);
    EXPECT_EQ(m_log.Failures(), 0);
    if (refused && SCHEDULER::IsBreaked()) {
      ++errors;
      EXPECT_TRUE(m_log.Contains("more memory than there is"));
      EXPECT_TRUE(m_log.Contains("Copier"));
      EXPECT_EQ(Static(0, 30), 0);
    }
    if (!refused) EXPECT_EQ(Static(0, 30), 1);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    if (!refused) break;
  }
  EXPECT_GE(errors, 8);
}

// A class file asking for more instance data than a class's object may
// take (4 MB) starts no thread, warned with the class's name; at the bound
// the thread starts.
TEST_F(MemoryRefusal, AClassAskingForHugeInstanceDataStartsNoThread) {
  for (const int32_t size : {CLASS_VM::MAX_INSTANCE_DATA_SIZE + 1, CLASS_VM::MAX_INSTANCE_DATA_SIZE}) {
    SCOPED_TRACE(size);
    m_log.Clear();
    Boot("boot 0\nclass 0 Huge\n  instance " + std::to_string(size) + "\n  method 0 entry\n    4.7\n");
    const bool started = size <= CLASS_VM::MAX_INSTANCE_DATA_SIZE;
    EXPECT_EQ(SCHEDULER::GetThreadCount(), started ? 1 : 0);
    EXPECT_EQ(m_log.Contains("Huge asks for"), !started);
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// Class 1 extends TEST_1 with event 17: a copy of a long text, then 42 as
// its result.
std::string EventProgram() {
  return "boot 0\nclass 0 Boot\n  statics 64\n  method 0 entry\n" + RefusalByteAt(0) + "    60.3 i32 1 i32 0\n    4.7\n" +
         "class 1 Over\n  statics 64\n  engine 9\n  event 17 17\n  method 17\n" + LongText(0) +
         "    59.38 i32 42\n    59.17\n    59.46\n    4.7\n";
}

// The engine raises an event whose result storage lies in the engine's heap
// (a window of script memory while the call lasts) with the heap refusing
// each request of the raise in turn. Whatever the refusal hits, the window
// is closed after the raise, no thread is left running or writing the
// storage, and the thread that ran is no longer current; a refusal inside
// the event's run is a script error, not an exception through the raise.
TEST_F(MemoryRefusal, AnEventsScopesCloseWhateverEndsItsRun) {
  Boot(EventProgram());
  Passes(1);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  COM_INSTANCE object;
  object.SetHandle(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(static_cast<uint32_t>(Static(0, 0)))));
  ASSERT_NE(object.GetCommunicator(0), nullptr);
  int32_t refusedInRun = 0;
  for (int64_t n = 1; n <= 100; ++n) {
    SCOPED_TRACE(n);
    m_log.Clear();
    SCHEDULER::SetRunFlag(true);
    auto* result = new int32_t(0);
    const int32_t windows = SCRIPT_MEMORY::GetWindowCount();
    const int32_t threads = SCHEDULER::GetThreadCount();
    bool escaped = false;
    EngineHeapRefuseRequest(n);
    try {
      object.CallMethod(17, nullptr, result);
    } catch (const std::bad_alloc&) {
      escaped = true;
    }
    const bool refused = EngineHeapRequestsBeforeRefusal() == 0;
    EngineHeapRefuseRequest(0);
    EXPECT_EQ(SCRIPT_MEMORY::GetWindowCount(), windows);
    EXPECT_FALSE(SCRIPT_MEMORY::Contains(result, 4));
    EXPECT_EQ(SCHEDULER::GetCurrentThread(), nullptr);
    EXPECT_EQ(SCRIPT_MEMORY::s_running, nullptr);
    for (int32_t i = 0; i < SCHEDULER::GetThreadCount(); ++i) {
      const INTERPRETER* thread = SCHEDULER::GetThreadAt(i);
      EXPECT_NE(thread->GetState(), INTERPRETER::RUN) << thread->GetName().GetBuffer();
      EXPECT_NE(thread->m_result, reinterpret_cast<uint8_t*>(result)) << thread->GetName().GetBuffer();
    }
    // Only the raise's own requests, outside the thread's run, reach the
    // engine that raised it; a thread listed by then is ended.
    if (escaped && SCHEDULER::GetThreadCount() > threads)
      EXPECT_EQ(SCHEDULER::GetThreadAt(SCHEDULER::GetThreadCount() - 1)->GetState(), INTERPRETER::END);
    if (refused && !escaped && SCHEDULER::GetThreadCount() > threads) {
      INTERPRETER* thread = SCHEDULER::GetThreadAt(SCHEDULER::GetThreadCount() - 1);
      if (thread->GetState() == INTERPRETER::BREAKED) {
        ++refusedInRun;
        EXPECT_EQ(*result, 0);
      }
    }
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    delete result;
    if (!refused) {
      EXPECT_FALSE(escaped);
      break;
    }
  }
  EXPECT_GT(refusedInRun, 0);
  object.Clear();
  const uint32_t word = static_cast<uint32_t>(Static(0, 0));
  if (COM_HANDLE::IsHandleAddress(OPERAND::Address(word)))
    BindReference(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, word, 0);
}

// The scheduler's pass with the heap refusing each of its requests in turn:
// whatever the refusal hits, the pass returns to the frame that made it (a
// refusal outside every thread's run is a warning, one inside a run a
// script error), and the next pass runs the machine again.
TEST_F(MemoryRefusal, ARefusalInTheSchedulersPassLeavesTheFrameGoingOn) {
  // The boot thread sleeps through every pass; a child started on each
  // pass ends in the next, so that the pass also cleans up.
  const std::string program = "boot 0\nclass 0 Passes\n  statics 64\n  method 0 entry\n    59.58 i32 1000\nloop:\n"
                              "    59.11\n    59.12\n    59.13\n" +
                              Text("0") + Text("1") + "    59.47 i16 0\n    57.1\n" +
                              "    59.11\n    59.12\n    59.38 i32 0\n    57.0\n" +
                              "    59.59 rel loop i32 0\n    4.7\n  method 1\n    4.7\n";
  int32_t warned = 0;
  for (int64_t n = 1; n <= 200; ++n) {
    SCOPED_TRACE(n);
    Boot(program);
    Passes(2);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    m_log.Clear();
    bool escaped = false;
    EngineHeapRefuseRequest(n);
    try {
      SCHEDULER::Update();
    } catch (const std::exception&) {
      escaped = true;
    }
    const bool refused = EngineHeapRequestsBeforeRefusal() == 0;
    EngineHeapRefuseRequest(0);
    EXPECT_FALSE(escaped);
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_EQ(SCHEDULER::GetCurrentThread(), nullptr);
    // Skipped, the pass stops no script.
    if (m_log.Contains("no script thread runs in this frame")) {
      ++warned;
      EXPECT_TRUE(SCHEDULER::GetRunFlag());
    }
    // The next frame's pass runs as any other.
    SCHEDULER::SetRunFlag(true);
    m_log.Clear();
    EXPECT_NO_THROW(Passes(2));
    EXPECT_EQ(m_log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    if (!refused) break;
  }
  EXPECT_GT(warned, 0);
}

}  // namespace
}  // namespace VYN::VM

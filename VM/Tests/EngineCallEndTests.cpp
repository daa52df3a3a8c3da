// Engine calls from assembled programs that end the calling thread or fail
// for want of memory: a thread killed inside its own engine call (by itself,
// by a thread the call runs at once, by the event of its object's script
// class, by the engine method) keeps its stack until the call has written
// its result and returned, and then runs its exit method; a method whose
// allocation the heap refuses is a script error naming the class and the
// method, and the game goes on. What a run holds while it lasts: dynamic
// blocks freed inside a call count against the scripts' bound until they
// go, an event's thread that ended goes with its raise, and no event's
// thread takes a listed thread's id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using KCOM::TEST_1;

// The address of static word w of class c, and a store of a value there.
std::string WordAt(int32_t c, int32_t w) {
  return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(4 * w) + "\n";
}
std::string PutWord(int32_t value, int32_t c, int32_t w) {
  return "    59.38 i32 " + std::to_string(value) + "\n" + WordAt(c, w) + "    59.46\n";
}
// An engine call: reference code, result code, argument code of n bytes.
std::string CallCode(int32_t classId, int32_t method, const std::string& reference, const std::string& result,
                 const std::string& arguments, int32_t n) {
  return reference + result + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) +
         " i32 " + std::to_string(n) + "\n";
}
// The machine's Kill (its class, method 8) of the thread whose id class 0's
// static word 1 holds.
std::string KillOfWord1() {
  return CallCode(VM_OBJECT::CLASS_ID, 8, "    59.11\n", "    59.11\n", WordAt(0, 1) + "    59.10\n", 4);
}

// A communicator class whose method declares a reference result (a TEST_1):
// it ends the thread whose id it was given, then makes the object.
constexpr int32_t ENDER_CLASS_ID = 777080;
class ENDER final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("ENDER"), ENDER_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(ENDER)), &Init, VYN_STRING(""),
                                                    nullptr);
    return &descriptor;
  }
  static int32_t Method() { return Descriptor()->GetMethodCount() - 1; }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) ENDER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<ENDER*>(self)->~ENDER();
    return 0;
  }
  static int32_t EndThenMake(void*, void* result, void* arguments) {
    int32_t id = -1;
    if (arguments) std::memcpy(&id, arguments, 4);
    VM_OBJECT::KillAndFinishThread(id);
    if (result) ConstructInSlot<COM_INSTANCE>(result, TEST_1::GetDescriptor()->CreateInstance());
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    auto* method = new METHOD_DESCRIPTOR();
    method->SetReturnType(nullptr, nullptr, TEST_1::GetDescriptor());
    descriptor->AddMethod(descriptor->GetMethodCount(), method, &EndThenMake);
  }
};

class EngineCallEnd : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    VM_OBJECT::GetDescriptor()->Init();
    ENDER::Descriptor()->Init();
  }
  // Ends a case: the threads, the objects of static words 0 and 5, the
  // stores and the run flag.
  static void EndCase() {
    SCHEDULER::KillAllThreads();
    for (int32_t w : {0, 5}) {
      uint8_t* slot = CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4 * w;
      const uint32_t word = static_cast<uint32_t>(Static(0, w));
      if (word != 0 && COM_HANDLE::IsHandleAddress(OPERAND::Address(word))) BindReference(slot, word, 0);
    }
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
  // Boots the program with the boot thread's id in class 0's static word 1
  // and runs one pass.
  void RunWithId(const std::string& program) {
    Boot(program);
    const int32_t id = SCHEDULER::GetBootThreadId();
    std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4, &id, 4);
    Passes(1);
  }
};

// Class 0's entry makes 16 bytes of locals, then makes the call whose result
// lies in them (at the frame, or one byte further), then marks word 2 (it
// went on); its exit method marks word 3. Class 1's entry kills the thread
// of word 1. Class 2 extends TEST_1 with an event for method 16 that does
// the same.
std::string EndingProgram(const std::string& before, const std::string& call) {
  return "boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n    59.1 i16 16\n" + before + call + PutWord(1, 0, 2) +
         "    4.7\n  method 1 exit\n" + PutWord(1, 0, 3) + "    4.7\n" + "class 1 Killer\n  method 0 entry\n" +
         KillOfWord1() + "    4.7\n" + "class 2 Over\n  engine 9\n  event 16 16\n  method 16\n" + KillOfWord1() +
         "    4.7\n";
}

// Whatever ends the thread inside its engine call, the call writes its
// result into the thread's stack, which stays until the call returned; the
// thread then goes no further, runs its exit method, and whatever the
// result held goes with it.
TEST_F(EngineCallEnd, AThreadEndedInsideItsEngineCallKeepsItsStackUntilTheCallReturns) {
  const std::string killer = TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1);
  struct CASE {
    const char* name;
    std::string before;  // code before the call
    std::string call;    // its result is the address pushed last by RESULT
  };
  const std::string RESULT = "RESULT";
  const CASE cases[] = {
      {"the machine's Kill of the thread itself", "",
       CallCode(VM_OBJECT::CLASS_ID, 8, "    59.11\n", RESULT, WordAt(0, 1) + "    59.10\n", 4)},
      {"the machine's CallScript, whose thread kills the caller", "",
       CallCode(VM_OBJECT::CLASS_ID, 7, "    59.11\n", RESULT,
            TEST::TerminatedTextValueCode(killer) + "    59.11\n    59.38 i32 -1\n", 20)},
      {"an event of the object's script class, run at once, kills the caller",
       WordAt(0, 0) + "    60.3 i32 2 i32 0\n", CallCode(9, TEST_1::METHOD_FIRST, WordAt(0, 0), RESULT, "", 0)},
      {"an object method with a reference result ends the caller",
       WordAt(0, 5) + "    59.11\n    60.1 i32 " + std::to_string(ENDER_CLASS_ID) + " i32 0\n",
       CallCode(ENDER_CLASS_ID, ENDER::Method(), WordAt(0, 5), RESULT, WordAt(0, 1) + "    59.10\n", 4)},
  };
  for (const CASE& c : cases) {
    for (const int32_t offset : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (offset ? ", result at an odd address" : ", result aligned"));
      std::string call = c.call;
      call.replace(call.find(RESULT), RESULT.size(), "    59.24 i16 " + std::to_string(offset) + "\n");
      RunWithId(EndingProgram(c.before, call));
      EXPECT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_EQ(Static(0, 2), 0) << "the thread went on after its end";
      EXPECT_EQ(Static(0, 3), 1) << "the exit method did not run";
      Passes(1);
      EXPECT_FALSE(SCHEDULER::ThreadExists(SCHEDULER::GetBootThreadId()));
      // The reference result went with the thread: only the object of word 5
      // (the ENDER) or 0 (the script class's object) is left.
      EXPECT_EQ(Live(), c.before.find("60.3") != std::string::npos ? 1 : 0);
      EndCase();
    }
  }
}

// ---- storage given back inside a call ----

// Class 0's entry makes its before code, then the call whose result lies
// where class 0's static word 2 says (one byte further with an odd offset),
// then marks word 3 (it went on). Class 1's entry sleeps with 16 bytes of
// locals; class 2's entry kills the thread of word 1 with the machine's Kill;
// class 3 extends TEST_1 with an event for method 16 that frees the dynamic
// block of word 2, then stores 42 as its result; class 4's entry frees that
// block.
std::string GivingBackProgram(const std::string& before, const std::string& call) {
  return "boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + before + call + PutWord(1, 0, 3) + "    4.7\n" +
         "class 1 Sleeper\n  method 0 entry\n    59.1 i16 16\n    59.11\n    59.12\n    59.38 i32 100000\n    57.0\n"
         "    4.7\n" +
         "class 2 Killer\n  method 0 entry\n" + KillOfWord1() + "    4.7\n" +
         "class 3 Freer\n  engine 9\n  event 16 16\n  method 16\n" + WordAt(0, 2) + "    59.10\n    59.61\n" +
         "    59.38 i32 42\n    59.17\n    59.46\n    4.7\n" +
         "class 4 BlockFreer\n  method 0 entry\n" + WordAt(0, 2) + "    59.10\n    59.61\n    4.7\n";
}

// The ways a script's engine call sees the storage of its result given back
// while it lasts: a dynamic block the event of the object's script class
// frees, the stack of a sleeping thread that the machine's Kill finishes, at
// once or from a thread that the machine's CallScript runs.
struct GIVING_BACK {
  const char* name;
  std::string before;  // code before the call
  std::string call;    // its result is the address pushed by RESULT
  bool sleeper;        // word 1 the id of a sleeping thread, word 2 its stack
  bool eventStores;    // the event of class 3 frees the block and stores into it
};
const std::string RESULT_MARK = "RESULT";
std::vector<GIVING_BACK> GivingBackCases() {
  const std::string killer = TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2);
  const std::string blockFreer = TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(4);
  const std::string block = "    59.60 i32 64\n" + WordAt(0, 2) + "    59.46\n";
  return {
      {"an event frees the dynamic block", WordAt(0, 0) + "    60.3 i32 3 i32 0\n" + block,
       CallCode(9, TEST_1::METHOD_FIRST, WordAt(0, 0), RESULT_MARK, "", 0), false, true},
      {"the machine's CallScript runs a thread that frees the dynamic block", block,
       CallCode(VM_OBJECT::CLASS_ID, 7, "    59.11\n", RESULT_MARK,
                TEST::TerminatedTextValueCode(blockFreer) + "    59.11\n    59.38 i32 -1\n", 20),
       false, false},
      {"the machine's Kill finishes the thread whose stack it is", "",
       CallCode(VM_OBJECT::CLASS_ID, 8, "    59.11\n", RESULT_MARK, WordAt(0, 1) + "    59.10\n", 4), true, false},
      {"the machine's CallScript runs a thread that finishes the thread whose stack it is", "",
       CallCode(VM_OBJECT::CLASS_ID, 7, "    59.11\n", RESULT_MARK,
                TEST::TerminatedTextValueCode(killer) + "    59.11\n    59.38 i32 -1\n", 20),
       true, false},
  };
}

class StorageGivenBack : public EngineCallEnd {
 protected:
  void TearDown() override {
    EngineHeapRefuseRequest(0);
    EngineCallEnd::TearDown();
  }
  // Boots the case's program with the result offset bytes into the storage
  // and runs the boot thread as the scheduler's pass does, the heap refusing
  // its refuse-th request from the run's start when refuse is not 0;
  // whether it refused one.
  bool Run(const GIVING_BACK& c, int32_t offset, int64_t refuse = 0) {
    m_log.Clear();
    std::string call = c.call;
    call.replace(call.find(RESULT_MARK), RESULT_MARK.size(),
                 WordAt(0, 2) + "    59.10\n    59.9 i32 " + std::to_string(offset) + "\n");
    Boot(GivingBackProgram(c.before, call));
    if (c.sleeper) {
      INTERPRETER* sleeper = SCHEDULER::StartMethodThread(1, 0);
      EXPECT_NE(sleeper, nullptr);
      if (!sleeper) return false;
      const int32_t id = sleeper->GetId();
      const uint32_t stack = OPERAND::WordOf(sleeper->m_stackBase);
      std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 4, &id, 4);
      std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 8, &stack, 4);
    }
    INTERPRETER* boot = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
    EXPECT_NE(boot, nullptr);
    if (!boot) return false;
    EngineHeapRefuseRequest(refuse);
    SCHEDULER::RunThread(boot, 0);
    const bool refused = refuse != 0 && EngineHeapRequestsBeforeRefusal() == 0;
    EngineHeapRefuseRequest(0);
    if (SCHEDULER::FindThread(SCHEDULER::GetBootThreadId()) == boot) SCHEDULER::AfterRun(boot);
    return refused;
  }
};

// The storage is no longer script memory from then on, so the event's store
// into it is a script error; its bytes stay until the call is over, so that
// what the engine method and the call write on their way back (an odd-placed
// result copied back) lands in memory that is still there. The caller goes
// on.
TEST_F(StorageGivenBack, InsideACallItLastsUntilTheCallIsOver) {
  for (const GIVING_BACK& c : GivingBackCases()) {
    for (const int32_t offset : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (offset ? ", result at an odd address" : ", result aligned"));
      Run(c, offset);
      EXPECT_EQ(Static(0, 3), 1) << "the caller did not go on";
      EXPECT_EQ(m_log.Failures(), 0);
      if (c.sleeper) EXPECT_FALSE(SCHEDULER::IsBreaked());
      // An odd-placed result is the call's stand-in, not the block: there
      // the event's store is sound.
      if (c.eventStores && offset == 0)
        EXPECT_TRUE(m_log.Contains("Script error in Freer")) << "the event wrote the freed block";
      EndCase();
    }
  }
}

// The same with the heap refusing each request of the pass in turn, the
// note of a block given back among them: a refusal is a script error or a
// block kept for good, never memory freed under the call.
TEST_F(StorageGivenBack, UnderAHeapThatRefusesEachRequestNothingIsFreedUnderTheCall) {
  int32_t refusals = 0;
  for (const GIVING_BACK& c : GivingBackCases()) {
    for (int64_t n = 1; n <= 400; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", request " + std::to_string(n) + " refused");
      const bool refused = Run(c, 1, n);
      EXPECT_EQ(m_log.Failures(), 0);
      EndCase();
      if (!refused) break;
      ++refusals;
    }
  }
  EXPECT_GT(refusals, 10);
}

// ---- what a run holds while it lasts ----

// A static class whose methods note, each time a script calls them, the
// most the engine heap (method 7) or the scheduler's list (method 8) held
// until then; method 9 notes what the heap holds when a loop starts, after
// what the program made first (a pool's first chunk among it).
constexpr int32_t WATCH_CLASS_ID = 777140;
constexpr int32_t WATCH_HEAP = 7;
constexpr int32_t WATCH_THREADS = 8;
constexpr int32_t WATCH_START = 9;
struct WATCH {
  static inline int64_t s_startUsed = 0;
  static inline int64_t s_peakUsed = 0;
  static inline int32_t s_peakThreads = 0;
  static int64_t Used() {
    ENGINE_HEAP_STATISTICS heap{};
    EngineHeapGetStatistics(&heap);
    return heap.usedBytes;
  }
  static int32_t Heap(void*, void*, void*) {
    s_peakUsed = std::max(s_peakUsed, Used());
    return 0;
  }
  static int32_t Threads(void*, void*, void*) {
    s_peakThreads = std::max(s_peakThreads, SCHEDULER::GetThreadCount());
    return 0;
  }
  static int32_t Start(void*, void*, void*) {
    s_startUsed = s_peakUsed = Used();
    return 0;
  }
  // The most the heap held over what it held when the loop started.
  static int64_t PeakGrowth() { return s_peakUsed - s_startUsed; }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->AddMethod(WATCH_HEAP, new METHOD_DESCRIPTOR(), &Heap);
    descriptor->AddMethod(WATCH_THREADS, new METHOD_DESCRIPTOR(), &Threads);
    descriptor->AddMethod(WATCH_START, new METHOD_DESCRIPTOR(), &Start);
  }
};
std::string Watch(int32_t method) { return CallCode(WATCH_CLASS_ID, method, "    59.11\n", "    59.11\n", "", 0); }

class RunHoldings : public EngineCallEnd {
 protected:
  void SetUp() override {
    EngineCallEnd::SetUp();
    m_watch = std::make_unique<KCOM::CLASS_DESCRIPTOR>(VYN_STRING("WATCH"), WATCH_CLASS_ID, nullptr, 0, &WATCH::Init,
                                                        VYN_STRING(""), nullptr);
    m_watch->Init();
    WATCH::s_startUsed = WATCH::s_peakUsed = 0;
    WATCH::s_peakThreads = 0;
  }
  void TearDown() override {
    m_watch.reset();
    EngineCallEnd::TearDown();
  }
  // A program whose loop body runs in class 0's entry, or in the event of
  // the object's script class (class 1, over TEST_1, events 16 and 17) that
  // the entry's engine call raises; the entry then marks word 3 (it went
  // on). Word 2 counts the rounds; the loop's object is word 0's. The heap
  // is watched from the loop's start. entryFirst runs first in the entry,
  // loopFirst before the loop, where the loop runs.
  static std::string LoopProgram(int32_t rounds, const std::string& body, bool inEvent,
                                 const std::string& entryFirst = "", const std::string& loopFirst = "") {
    const std::string loop = loopFirst + Watch(WATCH_START) + "    59.58 i32 " + std::to_string(rounds) + "\nround:\n" + body +
                             WordAt(0, 2) + "    59.10\n    59.9 i32 1\n" + WordAt(0, 2) +
                             "    59.46\n    59.59 rel round i32 0\n";
    return "boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + entryFirst + WordAt(0, 0) + "    60.3 i32 1 i32 0\n" +
           (inEvent ? CallCode(9, TEST_1::METHOD_FIRST, WordAt(0, 0), "    59.11\n", "", 0) : loop) +
           PutWord(1, 0, 3) + "    4.7\nclass 1 Over\n  engine 9\n  event 16 16\n  event 17 17\n  method 16\n" +
           (inEvent ? loop : std::string()) + "    4.7\n  method 17\n    4.7\n";
  }

  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> m_watch;
};

// Dynamic blocks that a loop makes and frees, holding one at a time: in
// the outermost run each freed block goes when its instruction is over; in
// an event an engine call runs, a block made there goes when it is freed
// (nothing outside the event's run knows it), so the loop is never refused,
// however much it churns. A block older than the event's run, freed in it,
// waits until the call is over and counts against the bound of the blocks
// scripts hold until then: a block past the bound is a script error (the
// script is named), never the heap's refusal, and the heap never holds much
// more than the bound.
TEST_F(RunHoldings, BlocksFreedInsideACallCountAgainstTheBoundUntilTheyGo) {
  constexpr int32_t MIB = 1024 * 1024;
  // Word 4 holds a 60 MiB block the entry makes before the loop's run, and
  // the loop frees first.
  const std::string olderBlock = "    59.60 i32 " + std::to_string(60 * MIB) + "\n" + WordAt(0, 4) + "    59.46\n";
  const std::string freeOlder = WordAt(0, 4) + "    59.10\n    59.61\n";
  struct CASE {
    const char* name;
    int32_t bytes;
    bool inEvent;
    bool older;      // the 60 MiB block made before, freed first
    int32_t rounds;  // asked
    int32_t done;    // done before the bound stops the loop
  };
  const CASE cases[] = {
      {"1 MiB blocks in the outermost run", MIB, false, false, 200, 200},
      {"1 MiB blocks in an event an engine call runs", MIB, true, false, 200, 200},
      {"60 MiB blocks in an event an engine call runs", 60 * MIB, true, false, 200, 200},
      {"1 KiB blocks in an event an engine call runs", 1024, true, false, 70000, 70000},
      {"an older block freed in the outermost run", 10 * MIB, false, true, 200, 200},
      {"an older block freed in an event an engine call runs", 10 * MIB, true, true, 200, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    const std::string heap = c.bytes >= MIB ? Watch(WATCH_HEAP) : std::string();
    Boot(LoopProgram(c.rounds, "    59.60 i32 " + std::to_string(c.bytes) + "\n    59.61\n" + heap, c.inEvent,
                     c.older ? olderBlock : "", c.older ? freeOlder : ""));
    Passes(1);
    EXPECT_EQ(Static(0, 2), c.done);
    // A script error stops every script thread.
    EXPECT_EQ(SCHEDULER::GetRunFlag(), c.done == c.rounds);
    if (c.done < c.rounds) {
      EXPECT_TRUE(m_log.Contains("dynamic memory exhausted"));
      EXPECT_TRUE(m_log.Contains("Over"));
    } else {
      EXPECT_FALSE(m_log.Contains("dynamic memory exhausted"));
    }
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_LE(WATCH::PeakGrowth(), DYNAMIC_ALLOCATOR::MAX_TOTAL_SIZE + MIB);
    EXPECT_EQ(DYNAMIC_ALLOCATOR::GetTotalSize(), 0);
    EXPECT_EQ(SCRIPT_MEMORY::GetDynamicBytesGivenBack(), 0);
    EndCase();
  }
}

// An event's thread that ends goes when its raise returns, its stack with
// it: raised in a loop of 2,000 rounds, in the outermost run or in an
// event an engine call runs, the ended threads never pile up on the
// scheduler's list, nor their stacks in the heap (2,000 would hold 34 MB).
TEST_F(RunHoldings, AnEventsThreadGoesWhenItsRaiseReturns) {
  for (const bool inEvent : {false, true}) {
    SCOPED_TRACE(inEvent ? "raised in an event" : "raised in the outermost run");
    m_log.Clear();
    WATCH::s_peakThreads = 0;
    Boot(LoopProgram(2000, CallCode(9, TEST_1::METHOD_FIRST + 1, WordAt(0, 0), "    59.11\n", "", 0) +
                               Watch(WATCH_THREADS) + Watch(WATCH_HEAP),
                     inEvent));
    Passes(1);
    // A few threads' stacks, and the lists' room.
    EXPECT_LT(WATCH::PeakGrowth(), 10 * INTERPRETER::GetDefaultStackSize());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 2), 2000);
    EXPECT_EQ(Static(0, 3), 1);
    // The boot thread, and the event's thread that runs the loop.
    EXPECT_EQ(WATCH::s_peakThreads, inEvent ? 2 : 1);
    EXPECT_EQ(m_log.Failures(), 0);
    EndCase();
  }
}

// A thread that the machine's CallScript runs at once and that ends there
// goes when the call returns when its end does nothing but free (its class
// has no exit method, it has no event source): called in a loop of 2,000
// rounds, in the outermost run or in an event an engine call runs, the
// ended threads never pile up on the scheduler's list, nor their stacks and
// objects in the heap. A thread with an exit method keeps its end, which
// scripts see, for the clean-up after the pass, as before.
TEST_F(RunHoldings, AThreadCallScriptRunsGoesWhenItsCallReturns) {
  const std::string shortClass = TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2);
  const std::string callScript =
      CallCode(VM_OBJECT::CLASS_ID, 7, "    59.11\n", "    59.11\n",
               TEST::TerminatedTextValueCode(shortClass) + "    59.11\n    59.38 i32 -1\n", 20);
  // Word 5 counts the entries, word 4 the exit methods; word 6 notes the
  // exits counted when the loop's last entry ran.
  const std::string entry = "class 2 Short\n  method 0 entry\n" + WordAt(0, 5) + "    59.10\n    59.9 i32 1\n" +
                            WordAt(0, 5) + "    59.46\n" + WordAt(0, 4) + "    59.10\n" + WordAt(0, 6) +
                            "    59.46\n    4.7\n";
  const std::string exit = "  method 1 exit\n" + WordAt(0, 4) + "    59.10\n    59.9 i32 1\n" + WordAt(0, 4) +
                           "    59.46\n    4.7\n";
  for (const bool withExit : {false, true}) {
    for (const bool inEvent : {false, true}) {
      SCOPED_TRACE(std::string(withExit ? "with an exit method, " : "without an exit method, ") +
                   (inEvent ? "called in an event" : "called in the outermost run"));
      m_log.Clear();
      WATCH::s_peakThreads = 0;
      Boot(LoopProgram(2000, callScript + Watch(WATCH_THREADS) + Watch(WATCH_HEAP), inEvent) + entry +
           (withExit ? exit : std::string()));
      Passes(1);
      EXPECT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_EQ(Static(0, 2), 2000);
      EXPECT_EQ(Static(0, 3), 1);
      EXPECT_EQ(Static(0, 5), 2000);
      EXPECT_EQ(Static(0, 6), 0) << "an exit method ran before the pass's clean-up";
      EXPECT_EQ(Static(0, 4), withExit ? 2000 : 0);
      if (!withExit) {
        // The boot thread, and the event's thread that runs the loop.
        EXPECT_EQ(WATCH::s_peakThreads, inEvent ? 2 : 1);
        // A few threads' stacks and objects, and the lists' room.
        EXPECT_LT(WATCH::PeakGrowth(), 10 * INTERPRETER::GetDefaultStackSize());
      }
      EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
      EXPECT_EQ(m_log.Failures(), 0);
      EndCase();
    }
  }
}

// An event's thread that started a child and ended keeps its end for the
// clean-up, as before: raised by the engine outside the scheduler's pass,
// its child runs in the next pass (its end would end the child before it
// ever ran). Without a child, the ended thread goes with its raise.
TEST_F(RunHoldings, AnEventsThreadWithAChildKeepsItsEndForTheCleanUp) {
  for (const bool child : {false, true}) {
    SCOPED_TRACE(child ? "the event starts a child" : "the event starts none");
    m_log.Clear();
    // The child of class 2 marks word 3; its id goes to word 2.
    const std::string start = "    59.11\n    59.12\n    59.13\n" + TEST::VM_MACHINE_TEST::Text("2") +
                              TEST::VM_MACHINE_TEST::Text("0") + WordAt(0, 2) + "    57.1\n";
    Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + WordAt(0, 0) + "    60.3 i32 1 i32 0\n" +
         "    59.11\n    59.12\n    59.38 i32 100000\n    57.0\n    4.7\n" +
         "class 1 Over\n  engine 9\n  event 16 16\n  method 16\n" + PutWord(1, 0, 4) + (child ? start : "") +
         "    4.7\nclass 2 Child\n  method 0 entry\n" + PutWord(1, 0, 3) + "    4.7\n");
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    const int32_t listed = SCHEDULER::GetThreadCount();
    COM_INSTANCE object(StaticHandle(0, 0));
    ASSERT_FALSE(object.IsNull());
    object.CallMethod(TEST_1::METHOD_FIRST, nullptr, nullptr);
    EXPECT_EQ(Static(0, 4), 1) << "the event did not run";
    // The event's thread stays with its child until the clean-up.
    EXPECT_EQ(SCHEDULER::GetThreadCount(), listed + (child ? 2 : 0));
    m_time->Advance(1.0f);
    Passes(1);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 3), child ? 1 : 0) << "the child never ran";
    EXPECT_EQ(SCHEDULER::GetThreadCount(), listed);
    EXPECT_EQ(m_log.Failures(), 0);
    object.Clear();
    EndCase();
  }
}

// A thread's id is counted by what scripts do (every raise makes one): in
// the events-single-run mode, a raise whose id counter stands at the id
// of the thread that makes the call, or at -1 before it, gives its event's
// thread another id; the caller goes on, and no failure is reported.
TEST_F(RunHoldings, AnEventsThreadNeverTakesTheIdOfAListedThread) {
  for (const bool atMinusOne : {false, true}) {
    SCOPED_TRACE(atMinusOne ? "the counter at -1" : "the counter at the caller's id");
    m_log.Clear();
    // The machine starts: its boot thread takes id 0.
    INTERPRETER::ResetIds();
    Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + WordAt(0, 0) + "    60.3 i32 1 i32 0\n" +
         CallCode(9, TEST_1::METHOD_FIRST, WordAt(0, 0), "    59.11\n", "", 0) + PutWord(1, 0, 3) +
         "    4.7\nclass 1 Over\n  engine 9\n  event 16 16\n  method 16\n" + PutWord(1, 0, 4) + "    4.7\n");
    const int32_t boot = SCHEDULER::GetBootThreadId();
    // The counter goes round past -1 to 0: there the boot thread's id.
    ASSERT_TRUE(!atMinusOne || boot == 0);
    INTERPRETER::ResetIds(atMinusOne ? -1 : boot);
    SCHEDULER::SetEventsSingleRun(true);
    Passes(1);
    SCHEDULER::SetEventsSingleRun(false);
    EXPECT_EQ(Static(0, 4), 1) << "the event did not run";
    EXPECT_EQ(Static(0, 3), 1) << "the caller was ended inside its own call";
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(m_log.Failures(), 0);
    EndCase();
  }
}

// ---- memory a method cannot get ----

// A method that sizes a container by the count it is given: a count the
// heap cannot hold throws from the allocation inside the method.
constexpr int32_t GREEDY_CLASS_ID = 777081;
struct GREEDY {
  static inline int32_t s_sized = 0;
  static int32_t Size(void*, void* result, void* arguments) {
    int32_t count = 0;
    if (arguments) std::memcpy(&count, arguments, 4);
    std::vector<uint64_t> track;
    track.resize(static_cast<size_t>(count > 0 ? count : 0) * 2);
    s_sized = static_cast<int32_t>(track.size());
    if (result) std::memcpy(result, &s_sized, 4);
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->AddMethod(7, new METHOD_DESCRIPTOR(), &Size); }
};

// The heap refuses 0x7FFFFFFF x 16 bytes: the call is a script error naming
// the class and the method, warned with the script's name, and the machine
// runs on at the next start of the scripts.
TEST_F(EngineCallEnd, AnAllocationTheHeapRefusesIsAScriptError) {
  KCOM::CLASS_DESCRIPTOR greedy(VYN_STRING("GREEDY"), GREEDY_CLASS_ID, nullptr, 0, &GREEDY::Init, VYN_STRING(""),
                                nullptr);
  greedy.Init();
  struct CASE {
    int32_t count;
    bool refused;
  };
  for (const CASE& c : {CASE{16, false}, CASE{0x7FFFFFFF, true}, CASE{0x40000000, true}}) {
    SCOPED_TRACE(c.count);
    m_log.Clear();
    GREEDY::s_sized = -1;
    const std::string count = "    59.38 i32 " + std::to_string(c.count) + "\n";
    RunCode({-1}, Call(GREEDY_CLASS_ID, 7, count, 4, "    59.11\n", Address(0)) + PutWord(1, 0, 1));
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.refused);
    EXPECT_EQ(Static(0, 0), c.refused ? -1 : 32);
    EXPECT_EQ(Static(0, 1), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_TRUE(m_log.Contains("GREEDY"));
      EXPECT_TRUE(m_log.Contains("method 7"));
      EXPECT_TRUE(m_log.Contains("Calls"));
    }
    // The heap's refusal of a script's request is a warning, no failure
    // report (which would end a program without boxes).
    EXPECT_EQ(m_log.Failures(), 0);
    EndCase();
  }
}

}  // namespace
}  // namespace VYN::VM

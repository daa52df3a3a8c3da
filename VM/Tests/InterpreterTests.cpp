// The interpreter and scheduler running assembled programs: calls and
// returns, thread ends and exit methods, sleeping, pausing, children,
// script errors, restarts, loops, inline data, object constants and the
// fixed patches; the verifier and the bounds every handler keeps.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "TestKit/Sources/RestartHooksFake.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {
namespace {

using MACHINE_TEST = TEST::VM_MACHINE_TEST;

const char* const CALLS = TEST::CALLS_PROGRAM;

TEST_F(MACHINE_TEST, CallsVirtualCallsAndReturns) {
  Boot(CALLS);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 10);
  // The object's class index names Child: its method 2 ran.
  EXPECT_EQ(Static(0, 1), 222);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
  EXPECT_TRUE(SCHEDULER::GetRunFlag());
}

const char* const EXIT = R"(
boot 0
class 0 Owner
  instance 4
  statics 4
  method 0 entry
    59.11
    59.12
    59.38 i32 0
    57.0
    59.47 i16 0
    59.10
    59.9 i32 1
    59.47 i16 0
    59.46
    4.7
  method 1 exit
    59.47 i16 0
    59.10
    59.9 i32 100
    59.47 i16 0
    59.46
    59.11
    59.12
    59.38 i32 50
    57.0
    4.7
)";

TEST_F(MACHINE_TEST, SleepZeroResumesNextPassAndTheExitMethodRunsOnce) {
  Boot(EXIT);
  Passes(1);
  // Slept with 0: due again at the next pass.
  EXPECT_EQ(Static(0, 0), 0);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  EXPECT_EQ(SCHEDULER::GetThreadAt(0)->GetState(), INTERPRETER::SLEEP);
  Passes(1);
  // It returned at the stack base: the thread ended, its exit method ran
  // once on its object (its sleep ignored) and the thread is gone.
  EXPECT_EQ(Static(0, 0), 101);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
  Passes(3);
  EXPECT_EQ(Static(0, 0), 101);
}

const char* const SLEEPER = R"(
boot 0
class 0 Sleeper
  statics 4
  method 0 entry
    59.11
    59.12
    59.38 i32 100
    57.0
    59.38 i32 7
    59.47 i16 0
    59.46
    4.7
)";

TEST_F(MACHINE_TEST, APauseShiftsWakeTimes) {
  Boot(SLEEPER);
  Passes(1);
  ASSERT_EQ(SCHEDULER::GetThreadAt(0)->m_wakeTime, 1100u);
  SCHEDULER::Pause();
  m_time->SetTime(1500.0f);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 0);
  SCHEDULER::Resume();
  EXPECT_EQ(SCHEDULER::GetThreadAt(0)->m_wakeTime, 1600u);
  m_time->SetTime(1599.0f);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 0);
  m_time->SetTime(1600.0f);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 7);
}

// Main starts a child at Worker.0 and kills the id its static word 1 holds.
std::string Family(const std::string& killed) {
  return R"(
boot 0
class 0 Main
  statics 8
  method 0 entry
    59.11
    59.12
    59.13
)" + TEST::VM_MACHINE_TEST::Text("1") +
         TEST::VM_MACHINE_TEST::Text("0") + R"(
    59.47 i16 0
    57.1
    59.11
    59.12
    59.38 i32 )" + killed + R"(
    57.3
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
class 1 Worker
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
)";
}

TEST_F(MACHINE_TEST, ThreadIdsGoOnPastTheLargestInt) {
  INTERPRETER::ResetIds(INT32_MAX);
  const auto last = std::make_unique<INTERPRETER>(64);
  const auto next = std::make_unique<INTERPRETER>(64);
  INTERPRETER::ResetIds();
  EXPECT_EQ(last->GetId(), INT32_MAX);
  EXPECT_EQ(next->GetId(), INT32_MIN);
}

// Past -1, which names no thread, the ids start again from 0, with no
// failure report (scripts drive the count), and every id a listed thread
// holds is passed over.
TEST_F(MACHINE_TEST, ThreadIdsGoRoundPastMinusOneAndPassOverListedOnes) {
  struct CASE {
    const char* name;
    int32_t first;
    std::vector<int32_t> listed;
    std::vector<int32_t> expected;
  };
  const CASE cases[] = {
      {"past -1", -2, {}, {-2, 0, 1}},
      {"past -1 and the listed 0, 1 and 3", -1, {0, 1, 3}, {2, 4, 5}},
      {"set onto a listed id", 7, {7, 8}, {9, 10}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    for (const int32_t id : c.listed) {
      INTERPRETER::ResetIds(id);
      SCHEDULER::AddThread(new INTERPRETER(64));
    }
    INTERPRETER::ResetIds(c.first);
    std::vector<std::unique_ptr<INTERPRETER>> made;
    for (size_t i = 0; i < c.expected.size(); ++i) made.push_back(std::make_unique<INTERPRETER>(64));
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(made[i]->GetId(), c.expected[i]) << "record " << i;
    EXPECT_EQ(log.Failures(), 0);
    made.clear();
    SCHEDULER::KillAllThreads();
  }
}

TEST_F(MACHINE_TEST, ChildrenEndWithTheirFatherAndKillingOneselfIsAnError) {
  Boot(Family("99"));
  Passes(1);
  // Killing an id that is not listed is a script error: every thread stops.
  EXPECT_FALSE(SCHEDULER::GetRunFlag());
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 2);
  INTERPRETER* main = SCHEDULER::GetThreadAt(0);
  INTERPRETER* child = SCHEDULER::GetThreadAt(1);
  EXPECT_EQ(Static(0, 0), child->GetId());
  EXPECT_EQ(child->GetFather(), main->GetId());
  EXPECT_EQ(main->GetState(), INTERPRETER::BREAKED);
  // No pass runs anything until the static constructors run again.
  m_time->Advance(5000.0f);
  Passes(2);
  EXPECT_EQ(child->GetState(), INTERPRETER::START);
  // Ending the father ends the child in the same call.
  main->End();
  EXPECT_EQ(child->GetState(), INTERPRETER::END);
  SCHEDULER::KillAllThreads();
  // A thread that kills itself (id 0: the boot thread of a program that
  // starts the machine) breaks.
  TEST::FreeMachineStores();
  INTERPRETER::ResetIds();
  Boot(Family("0"));
  Passes(1);
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  EXPECT_EQ(SCHEDULER::GetBreakedThread(), SCHEDULER::FindThread(0));
  // The static constructors set the run flag again.
  VM_OBJECT::RunStaticConstructors();
  EXPECT_TRUE(SCHEDULER::GetRunFlag());
}

// A father keeps the ids of its children while they are listed, and a
// child its father's while it is: a thread that starts a child every pass
// keeps the ids of the listed ones only. An ended child's id kept would
// grow the father's list without bound and, once the ids went round and a
// thread made later took it, name that thread, which the father's end
// would end.
TEST_F(MACHINE_TEST, AFatherKeepsTheIdsOfItsListedChildrenOnly) {
  Boot(R"(
boot 0
class 0 Main
  statics 8
  method 0 entry
again:
    59.11
    59.12
    59.13
)" + TEST::VM_MACHINE_TEST::Text("1") +
       TEST::VM_MACHINE_TEST::Text("0") + R"(
    59.47 i16 0
    57.1
    59.11
    59.12
    59.38 i32 1
    57.0
    4.0 rel again
    4.7
class 1 Worker
  method 0 entry
    4.7
class 2 Sleeper
  method 0 entry
    59.11
    59.12
    59.38 i32 100000
    57.0
    4.7
)");
  constexpr int32_t PASSES = 200;
  int32_t gone = -1;
  for (int32_t pass = 0; pass < PASSES; ++pass) {
    m_time->Advance(1.0f);
    Passes(1);
    if (pass == PASSES - 2) gone = Static(0, 0);
  }
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  INTERPRETER* main = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
  ASSERT_NE(main, nullptr);
  EXPECT_LE(main->GetChildren().size(), 2u);
  // The child made in the pass before the last ran in the last and went.
  ASSERT_NE(gone, -1);
  ASSERT_FALSE(SCHEDULER::ThreadExists(gone));
  INTERPRETER::ResetIds(gone);
  INTERPRETER* later = SCHEDULER::StartMethodThread(2, 0);
  ASSERT_NE(later, nullptr);
  ASSERT_EQ(later->GetId(), gone);
  main->End();
  EXPECT_NE(later->GetState(), INTERPRETER::END) << "the father's end ended a thread made after its child went";
  SCHEDULER::KillAllThreads();
}

const char* const LOOPS = R"(
boot 0
class 0 Loops
  statics 12
  method 0 entry
    59.58 i32 1
  one:
    59.47 i16 0
    59.10
    59.9 i32 1
    59.47 i16 0
    59.46
    59.59 rel one i32 1
    59.58 i32 -3
  two:
    59.47 i16 0
    59.9 i32 4
    59.10
    59.9 i32 1
    59.47 i16 0
    59.9 i32 4
    59.46
    59.59 rel two i32 1
    59.58 i32 5
  three:
    59.53
    59.47 i16 0
    59.9 i32 8
    59.46
    59.59 rel three i32 2
    59.58 i32 -2147483648
  four:
    59.47 i16 0
    59.10
    59.9 i32 1
    59.47 i16 0
    59.46
    59.59 rel four i32 0
    4.7
)";

TEST_F(MACHINE_TEST, LoopsOfOneOrLessRunOnceAndIndexesStep) {
  Boot(LOOPS);
  Passes(1);
  // The first loop and the one of the lowest count each ran once.
  EXPECT_EQ(Static(0, 0), 2);
  EXPECT_EQ(Static(0, 1), 1);
  // Five rounds: index 1 was 0, 2, 4, 6, 8 when stored.
  EXPECT_EQ(Static(0, 2), 8);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
}

const char* const CACHES = R"(
boot 0
class 0 Cache
  statics 8
  method 0 entry
    59.58 i32 2
  again:
    59.36 i16 5 i16 3 i8 0 hex 000000 hex 4142434445 hex 000000
    59.47 i16 0
    59.46
    59.59 rel again i32 0
    59.37 i16 4 i16 0 hex 2A000000
    59.47 i16 0
    59.9 i32 4
    59.46
    4.7
)";

TEST_F(MACHINE_TEST, InlineDataIsAlignedOnceAndPushed) {
  Boot(CACHES);
  CLASS_VM* record = CLASS_VM::GetClass(0);
  ASSERT_TRUE(record->IsLoaded());
  uint8_t* code = record->GetInfo()->GetMethod(0, false, 0)->GetBlock()->GetData();
  Passes(1);
  // The data sits at a 4-byte boundary; the flag says it was moved once.
  uint8_t* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(Static(0, 0))));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 4, 0u);
  EXPECT_EQ(std::memcmp(data, "ABCDE", 5), 0);
  EXPECT_EQ(code[8 + 8], 1);
  EXPECT_EQ(Static(0, 1), 42);
}

TEST_F(MACHINE_TEST, TheVerifierRefusesWhatCouldLeaveTheBlock) {
  struct CASE {
    const char* name;
    const char* code;
    bool valid;
  };
  const CASE cases[] = {
      {"plain", "59.38 i32 1\n59.48\n4.7\n", true},
      {"empty", "", true},
      {"unknown group", "8.0\n", false},
      {"index beyond the group", "4.14 i32 0\n", false},
      {"no handler group", "0.0\n", false},
      {"cut operand", "59.38 i16 1\n", false},
      {"jump into an operand", "4.0 i32 2\n4.7\n", false},
      {"jump past the end", "4.0 i32 8\n", false},
      {"jump before the start", "4.7\n4.0 i32 -8\n", false},
      {"jump to an instruction", "4.0 i32 8\n4.7\n", true},
      {"loop target", "59.58 i32 2\nx:\n59.59 rel x i32 0\n4.7\n", true},
      {"loop into an operand", "59.58 i32 2\n59.59 i32 -2 i32 0\n", false},
      {"inline data beyond", "59.37 i16 40 i16 0 hex 01020304\n", false},
      {"negative inline length", "59.37 i16 -4 i16 0\n", false},
      {"old-model 56.7 counts 4 bytes", "56.7\n4.7\n", true},
      {"group 61", "61.0\n", false},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> code;
    std::string error;
    ASSERT_TRUE(TEST::BYTE_CODE_ASSEMBLER::AssembleCode(c.code, code, &error)) << c.name << ": " << error;
    EXPECT_EQ(INSTRUCTION_TABLE::VerifyCode(code.data(), static_cast<int32_t>(code.size())), c.valid) << c.name;
  }
  // A class whose code does not verify is refused whole.
  Files("class 0 Bad\n  method 0 entry\n    4.0 i32 2\n    4.7\n");
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_FALSE(CLASS_VM::Load(0));
  EXPECT_EQ(CLASS_VM::GetClass(0)->GetInfo(), nullptr);
}

// Each program does one thing that must be a script error, never a fault;
// the thread breaks with the stack inside its block.
TEST_F(MACHINE_TEST, BadOperandsAreScriptErrors) {
  struct CASE {
    const char* name;
    const char* code;
  };
  const CASE cases[] = {
      {"error instruction", "59.0\n4.7\n"},
      {"running off the block", "59.11\n59.48\n"},
      {"stack underflow", "59.48\n4.7\n"},
      {"release beyond the stack", "59.1 i16 -8\n4.7\n"},
      {"stack overflow", "59.6 i32 100000000\n4.7\n"},
      {"load through address 1", "59.38 i32 1\n59.10\n4.7\n"},
      {"load through a high address", "59.38 i32 -16\n59.42\n4.7\n"},
      {"store through null", "59.11\n59.11\n59.46\n4.7\n"},
      {"copy to null", "59.11\n59.11\n59.44 i16 4\n4.7\n"},
      {"unknown class", "59.11\n4.5 i16 40 i16 0\n4.7\n"},
      {"unknown method", "59.11\n4.5 i16 0 i16 77\n4.7\n"},
      {"null object", "59.11\n59.11\n4.3 i16 0 i16 0\n4.7\n"},
      {"loop without record", "59.53\n4.7\n"},
      {"index check", "59.38 i32 3\n59.50 i32 3\n4.7\n"},
      {"impossible size", "59.60 i32 -1\n4.7\n"},
      {"free of a stack address", "59.25\n59.61\n4.7\n"},
      {"unknown global", "59.62 i32 123456789\n4.7\n"},
      {"static data of class 9", "59.47 i16 9\n4.7\n"},
      {"return with a forged address", "59.47 i16 0\n4.5 i16 0 i16 1\n4.7\n"},
      {"service call without its block", "57.0\n4.7\n"},
      {"text outside script memory", "59.11\n59.12\n59.38 i32 16\n59.38 i32 4\n59.38 i32 4\n59.12\n57.2\n4.7\n"},
  };
  const std::string startNine = "59.11\n59.12\n" + Text("9") + "59.12\n57.2\n4.7\n";
  std::vector<CASE> all(std::begin(cases), std::end(cases));
  all.push_back({"start of class 9", startNine.c_str()});
  for (const CASE& c : all) {
    std::string program = "boot 0\nclass 0 Bad\n  statics 4\n  method 0 entry\n" + std::string(c.code) +
                          "  method 1\n    59.25\n    59.9 i32 -20\n    59.38 i32 0\n    59.46\n    4.6 i16 4\n";
    Boot(program);
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1) << c.name;
    const int32_t id = SCHEDULER::GetThreadAt(0)->GetId();
    Passes(1);
    EXPECT_TRUE(SCHEDULER::IsBreaked()) << c.name;
    INTERPRETER* thread = SCHEDULER::FindThread(id);
    ASSERT_NE(thread, nullptr) << c.name;
    EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED) << c.name;
    EXPECT_GE(thread->m_sp, thread->m_stackBase) << c.name;
    EXPECT_LE(thread->m_sp, thread->m_stackBase + thread->m_stackSize) << c.name;
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// The loads, stores, pushes, int operations, jumps and loop steps the loop
// runs in line break with the handler's message at the faulting instruction
// itself, also after a thousand rounds run in line (whose stores and loads
// leave their count in the static word).
TEST_F(MACHINE_TEST, InLineInstructionsBreakAtTheirOwnInstruction) {
  struct CASE {
    const char* name;
    const char* code;
    const char* error;
    int64_t offset;  // of the faulting instruction in the method's block
    uint32_t count;  // the static word afterwards
  };
  const char* const outside = "typed operand outside script memory";
  const CASE cases[] = {
      {"int add through address 1", "59.38 i32 1\n59.11\n59.38 i32 1\n11.9\n4.7\n", outside, 20, 0},
      {"int compare into address 1", "59.47 i16 0\n59.38 i32 1\n59.47 i16 0\n11.25\n4.7\n", outside, 20, 0},
      {"int sum with two operands", "59.47 i16 0\n59.47 i16 0\n11.29\n4.7\n", "stack underflow", 12, 0},
      {"jump on address 1", "59.38 i32 1\n4.1 rel stop\nstop:\n4.7\n", "condition address outside script memory",
       8, 0},
      {"add of a popped word to nothing", "59.11\n59.49\n4.7\n", "stack underflow", 4, 0},
      {"store without its value", "59.47 i16 0\n59.46\n4.7\n", "stack underflow", 6, 0},
      {"loop step without record", "top:\n59.59 rel top i32 1\n4.7\n", "loop instruction without a loop", 0, 0},
      {"load through address 1 after a loop",
       "59.58 i32 1000\ntop:\n59.47 i16 0\n59.10\n59.9 i32 1\n59.47 i16 0\n59.46\n59.59 rel top i32 1\n"
       "59.38 i32 1\n59.10\n4.7\n",
       "load through an address outside script memory", 56, 1000},
      {"int step through address 1", "59.38 i32 1\n59.47 i16 0\n11.52\n4.7\n", outside, 14, 0},
      {"return of a frame no call made", "59.3\n4.7\n", "return without a call", 4, 0},
      {"call of a method the class lacks", "59.11\n4.5 i16 0 i16 9\n4.7\n", "call of an unknown script method",
       4, 0},
      {"call without its result slot", "4.5 i16 0 i16 0\n4.7\n", "call block beyond the stack", 0, 0},
      // A variable's address with what follows it, the address in the heap
      // header in front of the static data.
      {"load of a variable outside", "59.47 i16 0\n59.9 i32 -8\n59.10\n4.7\n",
       "load through an address outside script memory", 14, 0},
      {"store into a variable outside", "59.38 i32 5\n59.47 i16 0\n59.9 i32 -8\n59.46\n4.7\n",
       "store through an address outside script memory", 22, 0},
      {"compound add into a variable outside", "59.47 i16 0\n59.9 i32 -8\n59.11\n59.47 i16 0\n11.9\n4.7\n",
       outside, 24, 0},
      {"compound add of a variable outside", "59.47 i16 0\n59.11\n59.47 i16 0\n59.9 i32 -8\n11.9\n4.7\n",
       outside, 24, 0},
      {"step of a variable outside", "59.47 i16 0\n59.9 i32 -8\n59.47 i16 0\n11.52\n4.7\n", outside, 20, 0},
      {"sum into a variable outside", "59.47 i16 0\n59.47 i16 0\n59.9 i32 -8\n59.47 i16 0\n11.29\n4.7\n",
       outside, 26, 0},
      {"comparison into a variable outside",
       "59.47 i16 0\n59.47 i16 0\n59.9 i32 -8\n59.47 i16 0\n11.25\n4.7\n", outside, 26, 0},
      {"store into a variable outside after a loop of steps into a local",
       "59.1 i16 4\n59.58 i32 1000\ntop:\n59.47 i16 0\n59.24 i16 0\n11.52\n59.59 rel top i32 1\n"
       "59.38 i32 5\n59.47 i16 0\n59.9 i32 -8\n59.46\n4.7\n",
       "store through an address outside script memory", 64, 1000},
  };
  for (const CASE& c : cases) {
    Boot("boot 0\nclass 0 Bad\n  statics 4\n  method 0 entry\n" + std::string(c.code));
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1) << c.name;
    const int32_t id = SCHEDULER::GetThreadAt(0)->GetId();
    Passes(1);
    INTERPRETER* thread = SCHEDULER::FindThread(id);
    ASSERT_NE(thread, nullptr) << c.name;
    EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED) << c.name;
    EXPECT_STREQ(thread->GetLastError(), c.error) << c.name;
    EXPECT_EQ(thread->m_instruction - thread->m_codeStart, c.offset) << c.name;
    uint32_t count = 0;
    std::memcpy(&count, CLASS_VM::GetClass(0)->GetStatics()->m_staticData, 4);
    EXPECT_EQ(count, c.count) << c.name;
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A run of joined instructions does the same wherever it lies: ending the
// block, where each of its steps checks that it lies whole in the block, or
// with more code after it, where the whole run is checked once. Each snippet
// runs as the method's last code and again with 48 bytes of code after its
// return; the end state, the error, the instruction it stopped at, the stack
// words and the static words are the same. The snippets take every joined
// form with sound operands and with an operand outside script memory (the
// heap header in front of the static data, 8 bytes below it).
TEST_F(MACHINE_TEST, AJoinedRunDoesTheSameAtTheBlocksEndAndBeforeMoreCode) {
  const char* const inside = "59.47 i16 0\n59.9 i32 4\n";
  const char* const outside = "59.47 i16 0\n59.9 i32 -8\n";
  const char* const local = "59.24 i16 0\n";
  struct SNIPPET {
    const char* name;
    std::string code;
    bool reachesIt = true;  // reads or writes through the variable's address
  };
  const auto snippets = [&](const char* a) {
    const std::string v(a), s0 = "59.47 i16 0\n";
    return std::vector<SNIPPET>{
        {"load", v + "59.10\n59.48\n"},
        {"store", "59.38 i32 9\n" + v + "59.46\n"},
        {"compound multiply", v + "59.11\n" + s0 + "11.12\n"},
        {"compound add of it", s0 + "59.11\n" + v + "11.9\n"},
        {"step into it", s0 + v + "11.52\n"},
        {"step of it", v + s0 + "11.51\n"},
        {"sum into it", s0 + v + s0 + "11.29\n"},
        {"comparison into it", s0 + v + s0 + "11.25\n"},
        {"three pushes", v + "59.11\n" + s0 + "59.48\n59.48\n59.48\n", false},
        {"two addresses", v + s0 + "59.48\n59.48\n", false},
        {"three addresses", v + s0 + s0 + "59.48\n59.48\n59.48\n", false},
        {"loop index into it", "59.58 i32 2\ntop:\n59.53\n" + v + "59.46\n59.59 rel top i32 1\n"},
    };
  };
  struct OUTCOME {
    int32_t state;
    std::string error;
    int64_t instruction;
    int64_t sp;
    std::vector<uint8_t> stack;
    std::vector<int32_t> statics;
  };
  const auto run = [&](const std::string& code) {
    Boot("boot 0\nclass 0 Joined\n  statics 8\n  method 0 entry\n    59.1 i16 4\n" + code);
    INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
    const int32_t id = thread->GetId();
    std::memset(thread->m_stackBase, 0x55, 64);
    int32_t words[2] = {5, 7};
    std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, words, sizeof(words));
    Passes(1);
    thread = SCHEDULER::FindThread(id);
    OUTCOME outcome{-1, "", -1, -1, {}, {Static(0, 0), Static(0, 1)}};
    if (thread) {
      outcome.state = thread->GetState();
      outcome.error = thread->GetLastError();
      outcome.instruction = thread->m_instruction - thread->m_codeStart;
      outcome.sp = thread->m_sp - thread->m_stackBase;
      // The words the run pushed, as offsets where they are addresses.
      for (int32_t i = 0; i < 16; ++i) {
        uint32_t word = OPERAND::Word(thread->m_stackBase + 4 * i);
        const uint32_t statics = OPERAND::WordOf(CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
        if (word - statics + 8 < 16) word = 0xA0000000u | (word - statics + 8);
        if (word - OPERAND::WordOf(thread->m_stackBase) < 64) word = 0xB0000000u | (word - OPERAND::WordOf(thread->m_stackBase));
        for (int32_t b = 0; b < 4; ++b) outcome.stack.push_back(static_cast<uint8_t>(word >> (8 * b)));
      }
    }
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    return outcome;
  };
  std::string padding;
  for (int32_t i = 0; i < 12; ++i) padding += "59.11\n";
  for (const char* variable : {inside, outside, local}) {
    for (const SNIPPET& snippet : snippets(variable)) {
      SCOPED_TRACE(std::string(snippet.name) + (variable == outside ? " (outside)" : variable == local ? " (local)" : ""));
      const OUTCOME atTheEnd = run(snippet.code + "59.1 i16 -4\n4.7\n");
      const OUTCOME beforeMore = run(snippet.code + "59.1 i16 -4\n4.7\n" + padding);
      EXPECT_EQ(atTheEnd.state, beforeMore.state);
      EXPECT_EQ(atTheEnd.error, beforeMore.error);
      EXPECT_EQ(atTheEnd.instruction, beforeMore.instruction);
      EXPECT_EQ(atTheEnd.sp, beforeMore.sp);
      EXPECT_EQ(atTheEnd.stack, beforeMore.stack);
      EXPECT_EQ(atTheEnd.statics, beforeMore.statics);
      EXPECT_EQ(atTheEnd.state == INTERPRETER::BREAKED, variable == outside && snippet.reachesIt);
    }
  }
}

// The loop runs a variable's address together with the load, store or int
// operation that follows it, a loop index stored into a variable, and
// addresses pushed together. Under an instruction limit it stops after
// exactly that many instructions, wherever they fall in such a run: after
// every Execute the instruction pointer, the stack (the words above its
// pointer too) and the static words are those of the same number of
// instructions run one at a time.
TEST_F(MACHINE_TEST, AnInstructionLimitStopsInsideARunOfJoinedInstructions) {
  const std::string program =
      "boot 0\nclass 0 Joined\n  statics 16\n  method 0 entry\n"
      "    59.1 i16 8\n"                                                      // two local words
      "    59.38 i32 7\n    59.47 i16 0\n    59.46\n"                          // s0 = 7
      "    59.38 i32 3\n    59.47 i16 0\n    59.9 i32 4\n    59.46\n"         // s1 = 3
      "    59.47 i16 0\n    59.9 i32 4\n    59.10\n    59.48\n"              // load s1, dropped
      "    59.47 i16 0\n    59.11\n    59.47 i16 0\n    59.9 i32 4\n    11.12\n"  // s0 *= s1
      "    59.47 i16 0\n    59.47 i16 0\n    59.9 i32 8\n    11.52\n"        // s2 = s0++
      "    59.47 i16 0\n    59.47 i16 0\n    59.9 i32 12\n    59.47 i16 0\n    59.9 i32 4\n    11.29\n"  // s3 = s0 + s1
      "    59.47 i16 0\n    59.24 i16 4\n    59.47 i16 0\n    59.9 i32 4\n    11.25\n"  // byte local = s0 < s1
      "    59.24 i16 0\n    59.11\n    59.47 i16 0\n    11.9\n"             // local += s0
      "    59.24 i16 0\n    59.10\n    59.47 i16 0\n    59.9 i32 12\n    59.46\n"  // s3 = local
      "    59.58 i32 3\ntop:\n    59.53\n    59.24 i16 4\n    59.46\n    59.59 rel top i32 1\n"  // local = index
      "    59.47 i16 0\n    59.11\n    59.24 i16 0\n    59.48\n    59.48\n    59.48\n"  // pushes alone
      "    59.47 i16 0\n    59.24 i16 4\n    59.48\n    59.48\n"
      "    59.47 i16 0\n    59.9 i32 8\n    59.24 i16 0\n    59.47 i16 0\n    59.48\n    59.48\n    59.48\n"
      "    59.1 i16 -8\n    4.7\n";
  struct STATE {
    int64_t ip;
    int64_t sp;
    int32_t state;
    std::vector<uint32_t> stack;
    std::vector<uint8_t> statics;
  };
  const auto same = [](const STATE& a, const STATE& b, size_t instructions) {
    SCOPED_TRACE("after " + std::to_string(instructions) + " instructions");
    EXPECT_EQ(a.ip, b.ip);
    EXPECT_EQ(a.sp, b.sp);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.stack, b.stack);
    EXPECT_EQ(a.statics, b.statics);
  };
  // The state after every Execute of the boot thread under the limit.
  const auto run = [&](int64_t limit) {
    Boot(program);
    INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
    // The words above the stack pointer as the program finds them.
    std::memset(thread->m_sp, 0x77, static_cast<size_t>(thread->m_stackBase + 64 - thread->m_sp));
    INTERPRETER::SetInstructionLimit(limit);
    std::vector<STATE> states;
    for (int32_t i = 0; i < 200 && thread->GetState() != INTERPRETER::END && thread->GetState() != INTERPRETER::BREAKED;
         ++i) {
      SCHEDULER::RunThread(thread, 0);
      const uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
      // Addresses of the static data and the stack as offsets (each boot
      // places them anew).
      std::vector<uint32_t> stack(16);
      std::memcpy(stack.data(), thread->m_stackBase, 64);
      for (uint32_t& word : stack) {
        if (word - OPERAND::WordOf(statics) < 16) word = 0xA0000000u | (word - OPERAND::WordOf(statics));
        if (word - OPERAND::WordOf(thread->m_stackBase) < 64) word = 0xB0000000u | (word - OPERAND::WordOf(thread->m_stackBase));
      }
      states.push_back({thread->m_ip - thread->m_codeStart, thread->m_sp - thread->m_stackBase, thread->GetState(),
                        stack, std::vector<uint8_t>(statics, statics + 16)});
    }
    INTERPRETER::SetInstructionLimit(-1);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    return states;
  };
  const std::vector<STATE> steps = run(1);
  ASSERT_GT(steps.size(), 30u);
  EXPECT_EQ(steps.back().state, INTERPRETER::END);
  const std::vector<STATE> whole = run(-1);
  ASSERT_EQ(whole.size(), 1u);
  same(whole[0], steps.back(), steps.size());
  int32_t s[4];
  std::memcpy(s, steps.back().statics.data(), 16);
  EXPECT_EQ(s[0], 22);
  EXPECT_EQ(s[1], 3);
  EXPECT_EQ(s[2], 21);
  for (int64_t limit : {2, 3, 4, 5, 6, 7, 11}) {
    SCOPED_TRACE(limit);
    const std::vector<STATE> states = run(limit);
    ASSERT_EQ(states.size(), (steps.size() + static_cast<size_t>(limit) - 1) / static_cast<size_t>(limit));
    for (size_t i = 0; i < states.size(); ++i) {
      const size_t n = std::min((i + 1) * static_cast<size_t>(limit), steps.size()) - 1;
      same(states[i], steps[n], n + 1);
    }
  }
}

// Runs a program whole and one instruction at a time, and compares where
// its thread ended.
class WHOLE_AND_STEPS_TEST : public MACHINE_TEST {
 protected:
  struct OUTCOME {
    int32_t state;
    int64_t ip;
    int64_t sp;
    std::vector<uint32_t> stack;
    std::vector<int32_t> statics;
    uint32_t codeWord;
  };
  // Boots the program, writes class 0's four static words (and, with
  // patchAt set, the code word at that byte of method 0 so that it names
  // the word at patchTarget), runs the thread under the instruction limit
  // until it ends or breaks, and answers what it left: its first 16 stack
  // words with the addresses of the static data and of the code as offsets
  // (each boot places them anew), and the patched word's target.
  OUTCOME RunToEnd(const std::string& program, const int32_t (&words)[4], int64_t limit, int32_t patchAt = -1,
                   int32_t patchTarget = -1) {
    Boot(program);
    INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
    std::memset(thread->m_stackBase, 0x77, 64);
    uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    std::memcpy(statics, words, sizeof(words));
    const BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, 0)->GetBlock();
    uint8_t* code = block->GetData();
    if (patchAt >= 0) OPERAND::SetWord(code + patchAt, OPERAND::WordOf(code + patchTarget) - OPERAND::WordOf(statics));
    INTERPRETER::SetInstructionLimit(limit);
    for (int32_t i = 0; i < 500 && thread->GetState() != INTERPRETER::END && thread->GetState() != INTERPRETER::BREAKED;
         ++i)
      SCHEDULER::RunThread(thread, 0);
    INTERPRETER::SetInstructionLimit(-1);
    OUTCOME outcome{thread->GetState(),
                    thread->m_ip - thread->m_codeStart,
                    thread->m_sp - thread->m_stackBase,
                    std::vector<uint32_t>(16),
                    {Static(0, 0), Static(0, 1), Static(0, 2), Static(0, 3)},
                    patchAt >= 0 ? OPERAND::Word(code + patchTarget) : 0};
    std::memcpy(outcome.stack.data(), thread->m_stackBase, 64);
    for (uint32_t& word : outcome.stack) {
      if (word - OPERAND::WordOf(statics) < 16) word = 0xA0000000u | (word - OPERAND::WordOf(statics));
      if (word - OPERAND::WordOf(code) < static_cast<uint32_t>(block->GetSize()))
        word = 0xB0000000u | (word - OPERAND::WordOf(code));
    }
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
    return outcome;
  }
  static void ExpectSameEnd(const OUTCOME& whole, const OUTCOME& steps) {
    EXPECT_EQ(whole.state, steps.state);
    EXPECT_EQ(whole.ip, steps.ip);
    EXPECT_EQ(whole.sp, steps.sp);
    EXPECT_EQ(whole.stack, steps.stack);
    EXPECT_EQ(whole.statics, steps.statics);
    EXPECT_EQ(whole.codeWord, steps.codeWord);
  }
};

// Runs kept from one round of a loop to the next end as their instructions
// run one at a time do: a load with an add or a multiply of the top, the
// loop's index added to the word below it, operations that follow one
// another, the index stored and a step right after. The program runs with
// no limit, one instruction per Execute and two: the state, the stack (the
// words above its pointer too) and the static words are the same.
TEST_F(WHOLE_AND_STEPS_TEST, KeptRunsEndAsTheirInstructionsOneByOne) {
  static constexpr int32_t kWords[4] = {2, 3, 5, 0};
  struct CASE {
    const char* name;
    const char* body;  // the loop's body, three rounds
  };
  const CASE cases[] = {
      {"load and add", "59.47 i16 0\n59.10\n59.9 i32 5\n59.47 i16 0\n59.46\n"},
      {"load and multiply", "59.47 i16 0\n59.9 i32 4\n59.10\n59.51 i32 3\n59.47 i16 0\n59.9 i32 4\n59.46\n"},
      {"index added", "59.47 i16 0\n59.10\n59.53\n59.49\n59.47 i16 0\n59.46\n"},
      {"index added and the sum dropped", "59.47 i16 0\n59.10\n59.53\n59.49\n59.48\n"},
      {"operations one after another",
       "59.47 i16 0\n59.11\n59.47 i16 0\n59.9 i32 4\n11.12\n59.47 i16 0\n59.11\n59.47 i16 0\n59.9 i32 8\n11.9\n"},
      {"index stored and a step", "59.53\n59.47 i16 0\n59.9 i32 8\n59.46\n59.47 i16 0\n59.47 i16 0\n59.9 i32 12\n11.52\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("boot 0\nclass 0 Kept\n  statics 16\n  method 0 entry\n    59.58 i32 3\n  top:\n") +
                                c.body + "    59.59 rel top i32 1\n    4.7\n";
    const OUTCOME whole = RunToEnd(program, kWords, -1);
    EXPECT_EQ(whole.state, INTERPRETER::END);
    for (int64_t limit : {1, 2}) {
      SCOPED_TRACE(limit);
      ExpectSameEnd(whole, RunToEnd(program, kWords, limit));
    }
  }
}

// A kept run of static data words finds its class's static data again when
// the thread runs next: the data moved between two Execute calls (here to
// eight bytes further into the same block) is where the second round adds.
TEST_F(MACHINE_TEST, AKeptRunFollowsStaticDataThatMoved) {
  Boot("boot 0\nclass 0 Moved\n  statics 16\n  method 0 entry\n    59.58 i32 2\n  top:\n"
       "    59.47 i16 0\n    59.10\n    59.9 i32 1\n    59.47 i16 0\n    59.46\n    59.59 rel top i32 1\n    4.7\n");
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  CLASS_VM_STATICS* statics = CLASS_VM::GetClass(0)->GetStatics();
  uint8_t* const data = statics->m_staticData;
  // The loop's start and one round.
  INTERPRETER::SetInstructionLimit(7);
  SCHEDULER::RunThread(thread, 0);
  INTERPRETER::SetInstructionLimit(-1);
  EXPECT_EQ(thread->m_ip - thread->m_codeStart, 8);
  statics->m_staticData = data + 8;
  SCHEDULER::RunThread(thread, 0);
  statics->m_staticData = data;
  EXPECT_EQ(thread->GetState(), INTERPRETER::END);
  EXPECT_EQ(Static(0, 0), 1);
  EXPECT_EQ(Static(0, 2), 1);
}

// A counted loop whose body is made of operations on static data words runs
// its rounds without dispatch when no instruction limit counts them. It
// leaves what its instructions leave one at a time (limits of 1 and 2):
// state, registers, the stack words they pushed, the static data and the
// code. Its words are proved once for the loop: a body that writes into its
// own code (the add's first address is patched to the second one's
// operand, so each round reads the word the last one made it name) is run
// as its new bytes each round.
TEST_F(WHOLE_AND_STEPS_TEST, ACountedLoopRunWholeEndsAsItsInstructionsOneByOne) {
  struct CASE {
    const char* name;
    std::string code;  // method 0 before its return
    int32_t words[4];  // the static data before
    int32_t expected[4];
    // The code word at this byte is patched to name the code word at
    // patchTarget (-1: none); its value after is codeWord.
    int32_t patchAt, patchTarget, codeWord;
  };
  const std::string step = "    59.59 rel top i32 1\n";
  const CASE cases[] = {
      // Rounds of i = 0, 3, ... 12: w0 = i; w1 ^= w0; w3 = w1 + w0; w3 = ++w2;
      // w2's low byte = w1 >= w0.
      {"every kind of operation",
       "    59.58 i32 5\n  top:\n    59.53\n    59.47 i16 0\n    59.46\n"
       "    59.47 i16 0\n    59.9 i32 4\n    59.11\n    59.47 i16 0\n    11.4\n"
       "    59.47 i16 0\n    59.9 i32 4\n    59.47 i16 0\n    59.9 i32 12\n    59.47 i16 0\n    11.29\n"
       "    59.47 i16 0\n    59.9 i32 8\n    59.47 i16 0\n    59.9 i32 12\n    11.46\n"
       "    59.47 i16 0\n    59.9 i32 4\n    59.47 i16 0\n    59.9 i32 8\n    59.47 i16 0\n    11.22\n"
       "    59.59 rel top i32 3\n",
       {2, 3, 5, 0},
       {12, 3, 0, 2},
       -1, -1, 0},
      {"two rounds", "    59.58 i32 2\n  top:\n    59.47 i16 0\n    59.11\n    59.47 i16 0\n    59.9 i32 4\n    11.12\n" + step,
       {2, 3, 5, 0}, {18, 3, 5, 0}, -1, -1, 0},
      {"nothing in the body", "    59.58 i32 4\n  top:\n" + step, {2, 3, 5, 0}, {2, 3, 5, 0}, -1, -1, 0},
      // The inner loop adds its indexes 0 to 3 into w1 on each of the
      // outer one's three rounds; the outer one adds its indexes 0, 2, 4.
      {"a loop inside a loop",
       "    59.58 i32 3\n  outer:\n    59.58 i32 4\n  top:\n    59.53\n    59.47 i16 0\n    59.46\n"
       "    59.47 i16 0\n    59.9 i32 4\n    59.11\n    59.47 i16 0\n    11.9\n" + step +
           "    59.53\n    59.47 i16 0\n    59.9 i32 8\n    59.46\n"
           "    59.47 i16 0\n    59.9 i32 12\n    59.11\n    59.47 i16 0\n    59.9 i32 8\n    11.9\n"
           "    59.59 rel outer i32 2\n",
       {2, 3, 5, 0}, {3, 21, 4, 6}, -1, -1, 0},
      // The add's operand at byte 36 becomes 4 + 4, then 8 + 4, then 12 + 0.
      {"a body that writes into its own code",
       "    59.58 i32 3\n  top:\n    59.47 i16 0\n    59.9 i32 0\n    59.11\n    59.47 i16 0\n    59.9 i32 4\n"
       "    11.9\n" + step,
       {0, 4, 4, 0}, {0, 4, 4, 0}, 18, 36, 12},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("boot 0\nclass 0 Whole\n  statics 16\n  method 0 entry\n") + c.code + "    4.7\n";
    const OUTCOME whole = RunToEnd(program, c.words, -1, c.patchAt, c.patchTarget);
    EXPECT_EQ(whole.state, INTERPRETER::END);
    EXPECT_EQ(whole.statics, std::vector<int32_t>(c.expected, c.expected + 4));
    EXPECT_EQ(whole.codeWord, static_cast<uint32_t>(c.codeWord));
    for (int64_t limit : {1, 2}) {
      SCOPED_TRACE(limit);
      ExpectSameEnd(whole, RunToEnd(program, c.words, limit, c.patchAt, c.patchTarget));
    }
  }
}

// Code blocks are script memory: a script can write over its own code. Opcode
// bytes that name no instruction, or an instruction that no longer lies whole
// in its block, are script errors at that instruction, and nothing runs
// there. The store writes the word through the address of the aligned inline
// data at byte 20: at byte 36, the method's next instruction, or at byte 54
// after a proved store of a static word (the form that dispatches the
// instruction after it even within the longest in-line form of the block's
// end), where an instruction that lies whole in the block runs before the
// code runs off its end.
TEST_F(MACHINE_TEST, CodeAScriptWroteOverBreaksAtTheInstruction) {
  struct CASE {
    const char* name;
    bool afterStoredStatic;
    int32_t word;      // written over the instruction at byte 36 or 54
    const char* last;  // the instruction there before
    const char* error;
    int32_t stackUse;
  };
  const CASE cases[] = {
      {"an opcode of no group", false, 0xFF, "59.11\n4.7\n", "unknown instruction", 0},
      {"an index its group lacks", false, 0xFF3B, "59.11\n4.7\n", "unknown instruction", 0},
      {"a loop step of 12 bytes in the last 4", false, 0x3B3B, "4.7\n", "the code ran off its block", 0},
      {"after a stored static, an opcode of no group", true, 0xFF, "59.11\n4.7\n", "unknown instruction", 0},
      {"after a stored static, an index its group lacks", true, 0xFF3B, "59.11\n4.7\n", "unknown instruction", 0},
      {"after a stored static, a loop step of 12 bytes in the last 4", true, 0x3B3B, "4.7\n",
       "the code ran off its block", 0},
      {"after a stored static, a return of 6 bytes in the last 4", true, 0x0604, "4.7\n",
       "the code ran off its block", 0},
      {"after a stored static, a pushed zero in the last 4", true, 0x0B3B, "4.7\n", "the code ran off its block", 4},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t at = c.afterStoredStatic ? 54 : 36;
    Boot("boot 0\nclass 0 Over\n  statics 4\n  method 0 entry\n    59.38 i32 " + std::to_string(c.word) +
         "\n    59.36 i16 4 i16 0 i8 0 hex 000000 hex 00000000\n    59.9 i32 " + std::to_string(at - 20) +
         "\n    59.46\n" + (c.afterStoredStatic ? "    59.38 i32 7\n    59.47 i16 0\n    59.46\n" : "") + c.last);
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
    ASSERT_EQ(OPERAND::WordOf(CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, 0)->GetBlock()->GetData()) % 4,
              0u);
    const int32_t id = SCHEDULER::GetThreadAt(0)->GetId();
    Passes(1);
    INTERPRETER* thread = SCHEDULER::FindThread(id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
    EXPECT_STREQ(thread->GetLastError(), c.error);
    EXPECT_EQ(thread->m_instruction - thread->m_codeStart, at);
    EXPECT_EQ(OPERAND::Word(thread->m_codeStart + at), static_cast<uint32_t>(c.word));
    if (c.afterStoredStatic) EXPECT_EQ(OPERAND::Word(CLASS_VM::GetClass(0)->GetStatics()->m_staticData), 7u);
    EXPECT_EQ(thread->GetStackUse(), c.stackUse);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A joined run that a script's write made run past its block's end breaks
// where the single instructions would: the method's last instruction, right
// after a variable's address, becomes the first word of a longer one (a
// second address of 6 bytes, an add of 8, a loop step of 12) with only its
// 4 bytes left in the block. The address is pushed alone and the error
// names the instruction that no longer fits, at byte 42; nothing is read
// beyond the block.
TEST_F(MACHINE_TEST, AJoinedRunThatAWriteMadeLeaveItsBlockBreaksAtTheInstruction) {
  struct CASE {
    const char* name;
    int32_t word;  // written over the return at byte 42
  };
  const CASE cases[] = {
      {"a second address of 6 bytes", 0x2F3B}, {"an add of 8 bytes", 0x093B}, {"a loop step of 12 bytes", 0x3B3B}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Boot("boot 0\nclass 0 Over\n  statics 4\n  method 0 entry\n    59.38 i32 " + std::to_string(c.word) +
         "\n    59.36 i16 4 i16 0 i8 0 hex 000000 hex 00000000\n    59.9 i32 22\n    59.46\n"
         "    59.47 i16 0\n    4.7\n");
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
    const int32_t id = SCHEDULER::GetThreadAt(0)->GetId();
    Passes(1);
    INTERPRETER* thread = SCHEDULER::FindThread(id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
    EXPECT_STREQ(thread->GetLastError(), "the code ran off its block");
    EXPECT_EQ(thread->m_instruction - thread->m_codeStart, 42);
    EXPECT_EQ(thread->m_codeEnd - thread->m_codeStart, 46);
    EXPECT_EQ(OPERAND::Word(thread->m_codeStart + 42), static_cast<uint32_t>(c.word));
    // The address alone was pushed.
    EXPECT_EQ(thread->GetStackUse(), 4);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

// A joined run that has run once and that the script then writes over runs
// as its new bytes the next time round. The loop's first round steps static
// word 0 into word 1 (a run of 26 bytes: two addresses, the second with an
// add of 4, and a pre-increment), then stores a word into the code through
// the address kept in word 3; the second round runs what the write left. No
// handler runs in the loop. The step's run comes first in the loop, or right
// after the loop's index stored into word 2.
TEST_F(MACHINE_TEST, AJoinedRunWrittenOverAfterItRanRunsAsItsNewBytes) {
  struct CASE {
    const char* name;
    int32_t at;    // the byte written, from the step's run
    int32_t word;  // what is written there
    int32_t word0, word1;
  };
  const CASE cases[] = {
      // 11.45: a pre-decrement: word 0 and word 1 back to 0.
      {"the step becomes a decrement", 20, 0x2D0B, 0, 0},
      // The add's operand 0: word 0 stepped into itself.
      {"the add's operand becomes 0", 16, 0, 2, 1},
      // 11.51: a post-decrement: word 0 back to 0, word 1 keeps 1.
      {"the step becomes a post-decrement", 20, 0x330B, 0, 1},
  };
  struct HEAD {
    const char* name;
    const char* code;
    int32_t bytes;
  };
  const HEAD heads[] = {{"first in the loop", "", 0},
                        {"after the index's store", "    59.53\n    59.47 i16 0\n    59.9 i32 8\n    59.46\n", 22}};
  for (const HEAD& head : heads) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(head.name) + ": " + c.name);
      Boot("boot 0\nclass 0 Over\n  statics 16\n  method 0 entry\n    59.58 i32 2\n  top:\n" + std::string(head.code) +
           "    59.47 i16 0\n    59.47 i16 0\n    59.9 i32 4\n    11.46\n"
           "    59.38 i32 " + std::to_string(c.word) +
           "\n    59.47 i16 0\n    59.9 i32 12\n    59.10\n    59.46\n    59.59 rel top i32 1\n    4.7\n");
      ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
      // The step's run lies at byte 8 + head.bytes.
      const uint32_t target =
          OPERAND::WordOf(CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, 0)->GetBlock()->GetData() + 8 +
                          head.bytes + c.at);
      std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 12, &target, 4);
      const int32_t id = SCHEDULER::GetThreadAt(0)->GetId();
      Passes(1);
      const INTERPRETER* thread = SCHEDULER::FindThread(id);
      ASSERT_TRUE(thread == nullptr || thread->GetState() == INTERPRETER::END) << thread->GetLastError();
      EXPECT_EQ(Static(0, 0), c.word0);
      EXPECT_EQ(Static(0, 1), c.word1);
      EXPECT_EQ(Static(0, 2), head.bytes ? 1 : 0);
      SCHEDULER::KillAllThreads();
      TEST::FreeMachineStores();
    }
  }
}

// Memory the machine never gave a script is not script memory, wherever it
// lies below 4 GB: an engine-heap block of its own, the program's static
// data, the heap block header in front of a class's static data, a dynamic
// block already freed.
// A load, a store and an int step through it are script errors, and nothing
// there is written.
uint32_t s_programWord = 0x600DF00D;

TEST_F(MACHINE_TEST, OnlyTheMachinesOwnBlocksAreScriptMemory) {
  uint32_t* heapWords = new uint32_t[4]{0x600DF00D, 0x600DF00D, 0x600DF00D, 0x600DF00D};
  ASSERT_LT(reinterpret_cast<uintptr_t>(heapWords), uintptr_t(1) << 32);
  const auto constant = [](const void* address) {
    return "59.38 i32 " + std::to_string(static_cast<int32_t>(OPERAND::WordOf(address))) + "\n";
  };
  struct TARGET {
    const char* name;
    std::string push;  // code that pushes the address
  };
  const TARGET targets[] = {
      {"an engine-heap block", constant(heapWords + 1)},
      {"the program's static data", constant(&s_programWord)},
      {"the heap header in front of the static data", "59.47 i16 0\n59.9 i32 -8\n"},
      // Allocated, its address kept in static word 0, freed.
      {"a freed dynamic block", "59.60 i32 64\n59.47 i16 0\n59.46\n59.47 i16 0\n59.10\n59.61\n59.47 i16 0\n59.10\n"},
  };
  struct OPERATION {
    const char* name;
    const char* before;
    const char* after;  // the code around the push
  };
  const OPERATION operations[] = {
      {"load", "", "59.10\n59.48\n"},
      {"store", "59.38 i32 7\n", "59.46\n"},
      {"int step", "", "59.47 i16 0\n11.46\n59.48\n"},
      {"copy into it", "59.47 i16 0\n", "59.44 i16 4\n"},
  };
  for (const TARGET& target : targets) {
    for (const OPERATION& operation : operations) {
      SCOPED_TRACE(std::string(target.name) + ", " + operation.name);
      Boot("boot 0\nclass 0 Foreign\n  statics 4\n  method 0 entry\n" + std::string(operation.before) +
           target.push + operation.after + "4.7\n");
      Passes(1);
      EXPECT_TRUE(SCHEDULER::IsBreaked());
      SCHEDULER::KillAllThreads();
      TEST::FreeMachineStores();
    }
  }
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(heapWords[i], 0x600DF00Du);
  EXPECT_EQ(s_programWord, 0x600DF00Du);
  delete[] heapWords;
}

// A script error's warning names the script class and the method (or the
// static constructor) where the thread failed, the byte of that code and
// the byte-code file it was read from (the class file for a method, the
// boot file for a static constructor, with slashes as the file layer finds
// them), then the thread; the load through memory the machine never gave
// the script is the failing instruction in both.
TEST_F(MACHINE_TEST, AScriptErrorsWarningNamesTheClassMethodAndByte) {
  uint32_t* heapWord = new uint32_t(0x600DF00D);
  const std::string wild =
      "    59.38 i32 " + std::to_string(static_cast<int32_t>(OPERAND::WordOf(heapWord))) + "\n    59.10\n    59.48\n";
  struct CASE {
    const char* name;
    std::string description;
    std::string warning;
  } cases[] = {
      {"a method",
       "boot 0\nclass 0 Foreign\n  statics 4\n  method 0 entry\n    59.38 i32 1\n    59.48\n" + wild + "    4.7\n",
       "Script error in Foreign::Foreign_m0() at byte 20 of its code in " + PathOf("CLSS0000.BTC") +
           ": load through an address outside script memory; every script thread stops (thread Foreign_ID"},
      {"a static constructor",
       "boot 0\nclass 0 Foreign\n  statics 4\n  ctor\n" + wild + "    4.7\n  dtor\n    4.7\n  method 0 entry\n    4.7\n",
       "Script error in Foreign:: - Static constructor at byte 8 of its code in " + PathOf("BOOT.BTC") +
           ": load through an address outside script memory; every script thread stops (thread "
           "STATIC_CONSTRUCT_Foreign_ID"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    Boot(c.description);
    Passes(1);
    EXPECT_TRUE(SCHEDULER::IsBreaked());
    EXPECT_TRUE(m_log.Contains(c.warning));
    EXPECT_EQ(m_log.Warnings(), 1);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
  EXPECT_EQ(*heapWord, 0x600DF00Du);
  delete heapWord;
}

// Blocks a script frees inside a run wait on a list until the outermost
// instruction is over; the list's room is taken when a block is made, so
// that a free never asks the heap: under a heap that refuses, every block
// freed is still noted, counted and freed at the end. (A refusal lost the
// block for good, uncounted.) A free finds its block however many a script
// holds.
TEST_F(MACHINE_TEST, BlocksFreedInsideARunNeverAskTheHeap) {
  constexpr int32_t BLOCKS = 5000;
  constexpr int32_t SIZE = 8;
  std::vector<uint8_t*> blocks;
  for (int32_t i = 0; i < BLOCKS; ++i) blocks.push_back(DYNAMIC_ALLOCATOR::Allocate(SIZE));
  ASSERT_EQ(DYNAMIC_ALLOCATOR::GetTotalSize(), BLOCKS * SIZE);
  SCRIPT_MEMORY::s_runDepth = 1;
  VYN::EngineHeapRefuseRequest(1);
  for (uint8_t* block : blocks) EXPECT_TRUE(DYNAMIC_ALLOCATOR::Free(block));
  EXPECT_EQ(VYN::EngineHeapRequestsBeforeRefusal(), 1) << "a free asked the heap";
  VYN::EngineHeapRefuseRequest(0);
  EXPECT_EQ(SCRIPT_MEMORY::GetDynamicBytesGivenBack(), int64_t{BLOCKS} * SIZE);
  EXPECT_EQ(DYNAMIC_ALLOCATOR::GetTotalSize(), 0);
  EXPECT_EQ(DYNAMIC_ALLOCATOR::GetCount(), 0);
  SCRIPT_MEMORY::s_runDepth = 0;
  SCRIPT_MEMORY::FreeGivenBack();
  EXPECT_EQ(SCRIPT_MEMORY::GetDynamicBytesGivenBack(), 0);
}

TEST_F(MACHINE_TEST, DynamicBlocksOutliveTheirThreadAndFreeOnce) {
  Boot(R"(
boot 0
class 0 Memory
  statics 8
  method 0 entry
    59.60 i32 16
    59.47 i16 0
    59.46
    59.60 i32 8
    59.61
    4.7
)");
  Passes(1);
  EXPECT_EQ(DYNAMIC_ALLOCATOR::GetCount(), 1);
  EXPECT_EQ(DYNAMIC_ALLOCATOR::GetTotalSize(), 16);
  void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(Static(0, 0))));
  EXPECT_TRUE(DYNAMIC_ALLOCATOR::Free(block));
  EXPECT_FALSE(DYNAMIC_ALLOCATOR::Free(block));
  DYNAMIC_ALLOCATOR::FreeAll();
  EXPECT_EQ(DYNAMIC_ALLOCATOR::GetTotalSize(), 0);
}

TEST_F(MACHINE_TEST, TheCallStackTextNamesEveryFrame) {
  Boot(R"(
boot 0
class 0 Outer
  method 0 entry
    59.11
    4.5 i16 0 i16 1
    4.7
  method 1
    59.11
    59.12
    59.38 i32 100
    57.0
    4.6 i16 4
)");
  ASSERT_TRUE(MAP_FILE::Instance().IsLoaded());
  Passes(1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  EXPECT_EQ(thread->GetCallStack(), "Outer::Outer_m1()\n\tOuter::Outer_m0()");
  EXPECT_EQ(SCHEDULER::GetCallStackText(), "In C++ Call");
}

// The registers of the frames out from the current one come from the
// headers the calls saved: one level out is the caller as it was at the
// call, two levels out lies beyond the entry method.
TEST_F(MACHINE_TEST, FrameRegistersOutwardComeFromTheSavedHeaders) {
  Boot(R"(
boot 0
class 0 Outer
  method 0 entry
    59.11
    4.5 i16 0 i16 1
    4.7
  method 1
    59.11
    59.12
    59.38 i32 100
    57.0
    4.6 i16 4
)");
  Passes(1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  ASSERT_EQ(thread->GetCallDepth(), 1);
  for (int32_t n : {0, -3}) {
    EXPECT_EQ(thread->GetFrameIP(n), thread->m_ip);
    EXPECT_EQ(thread->GetFrameFP(n), thread->m_fp);
    EXPECT_EQ(thread->GetFrameArgs(n), thread->m_args);
    EXPECT_EQ(thread->GetFrameThis(n), thread->m_object);
  }
  // The entry method's registers, saved by the call just below the frame.
  const uint8_t* header = thread->m_fp - INTERPRETER::FRAME_HEADER_SIZE;
  ASSERT_GE(header, thread->m_stackBase);
  EXPECT_EQ(thread->GetFrameIP(1), thread->GetReturnAddress());
  EXPECT_NE(thread->GetFrameIP(1), nullptr);
  EXPECT_EQ(thread->GetFrameIP(1), OPERAND::Address(OPERAND::Word(header)));
  EXPECT_EQ(thread->GetFrameFP(1), OPERAND::Address(OPERAND::Word(header + 4)));
  EXPECT_EQ(thread->GetFrameThis(1), OPERAND::Address(OPERAND::Word(header + 8)));
  EXPECT_EQ(thread->GetFrameArgs(1), OPERAND::Address(OPERAND::Word(header + 12)));
  EXPECT_LE(thread->GetFrameFP(1), header);
  for (int32_t n : {2, 9}) {
    EXPECT_EQ(thread->GetFrameIP(n), nullptr);
    EXPECT_EQ(thread->GetFrameFP(n), nullptr);
    EXPECT_EQ(thread->GetFrameArgs(n), nullptr);
    EXPECT_EQ(thread->GetFrameThis(n), nullptr);
  }
}

// A static constructor that adds one to its class's static word 0: it
// counts the boots that ran it.
const char* const COUNTING_CONSTRUCTOR = R"(
  ctor
    59.47 i16 0
    59.10
    59.9 i32 1
    59.47 i16 0
    59.46
    4.7
)";

TEST_F(MACHINE_TEST, ARestartBootsAgain) {
  Boot(R"(
boot 0
class 0 Restarter
  statics 4)" + std::string(COUNTING_CONSTRUCTOR) + R"(
  dtor
    4.7
  method 0 entry
    59.11
    59.12
    57.17
    59.12
    4.1 rel stop
    59.11
    59.12
    57.5
  stop:
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
)");
  EXPECT_TRUE(SCHEDULER::IsFirstBoot());
  const int32_t firstBoot = SCHEDULER::GetBootThreadId();
  TEST::RECORDING_RESTART_HOOKS hooks;
  RESTART_HOOKS::Install(&hooks);
  Passes(1);
  RESTART_HOOKS::Install(nullptr);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"PurgeBehaviors", "FlushDeferredDeletions"}));
  // The restart freed and loaded everything again: the statics are new,
  // the constructor ran once on them, and a new boot thread waits.
  EXPECT_FALSE(SCHEDULER::IsFirstBoot());
  EXPECT_TRUE(SCHEDULER::GetRunFlag());
  EXPECT_EQ(Static(0, 0), 1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  EXPECT_EQ(SCHEDULER::GetBootThreadId(), SCHEDULER::GetThreadAt(0)->GetId());
  EXPECT_NE(SCHEDULER::GetBootThreadId(), firstBoot);
  Passes(1);
  EXPECT_EQ(SCHEDULER::GetThreadAt(0)->GetState(), INTERPRETER::SLEEP);
}

// A restart asked for by a program that has stopped (here its static
// destructor, run at its stop) is not the next program's: that one boots and
// runs its first pass without restarting.
TEST_F(MACHINE_TEST, ARestartAskedAtAStopIsNotTheNextProgramsToDo) {
  const std::string program = R"(
boot 0
class 0 Counter
  statics 4)" + std::string(COUNTING_CONSTRUCTOR) + R"(
  dtor
    59.11
    59.12
    57.5
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
)";
  Boot(program);
  Passes(1);
  SCHEDULER::KillAllThreads();
  SCHEDULER::SetRunFlag(true);
  SCHEDULER::RunStaticDestructors();
  EXPECT_TRUE(SCHEDULER::IsRestartRequested());
  SCHEDULER::KillAllThreads();
  VM_OBJECT::Shutdown();

  Boot(program);
  const int32_t boot = SCHEDULER::GetBootThreadId();
  TEST::RECORDING_RESTART_HOOKS hooks;
  RESTART_HOOKS::Install(&hooks);
  Passes(1);
  RESTART_HOOKS::Install(nullptr);
  EXPECT_TRUE(hooks.calls.empty());
  EXPECT_FALSE(SCHEDULER::IsRestartRequested());
  EXPECT_EQ(SCHEDULER::GetBootThreadId(), boot);
  EXPECT_EQ(Static(0, 0), 1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  EXPECT_EQ(SCHEDULER::GetThreadAt(0)->GetState(), INTERPRETER::SLEEP);
}

// A restart frees every store of script memory, and the counts the stores
// still held go with them: a reference its script never deleted, and one
// whose word a reference made a byte before it wrote over (no word is left
// that names the first object). An object the engine holds too stays, no
// longer the scripts'. (After ARestartBootsAgain, which needs the first
// boot.)
TEST_F(MACHINE_TEST, ARestartGivesBackTheCountsTheFreedStoresHeld) {
  KCOM::COMMUNICATOR_DESCRIPTOR* const objects = KCOM::TEST_1::GetDescriptor();
  objects->Init();
  const auto made = [objects](int32_t byte) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n    59.11\n    60.1 i32 " +
           std::to_string(objects->GetClassId()) + " i32 0\n";
  };
  struct CASE {
    const char* name;
    std::string code;
    int32_t made;      // objects the code made
    bool engineHolds;  // the engine takes the object at static byte 4
  };
  const CASE cases[] = {
      {"a reference never deleted", made(4), 1, false},
      {"a reference written over by one made a byte before it", made(5) + made(4), 2, false},
      {"an object the engine holds too", made(4), 1, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t live = objects->GetHandleCount();
    Boot("boot 0\nclass 0 Holder\n  statics 16\n  method 0 entry\n" + c.code + "    4.7\n");
    Passes(1);
    ASSERT_EQ(objects->GetHandleCount(), live + c.made);
    COM_INSTANCE engines;
    if (c.engineHolds) engines = COM_INSTANCE(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(Static(0, 1))));
    // The program booted again waits for its next pass.
    SCHEDULER::Restart();
    EXPECT_EQ(objects->GetHandleCount(), live + (c.engineHolds ? 1 : 0))
        << "no object is left that only freed script memory held";
    if (c.engineHolds) EXPECT_EQ(engines.GetHandle()->GetScriptHoldCount(), 0u);
    engines.Clear();
    EXPECT_EQ(objects->GetHandleCount(), live);
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM

namespace VYN::VM {
namespace {

using PATCH_TEST = TEST::VM_MACHINE_TEST;

// Class c's method at position 18 puts a true condition before an
// and-chain jump that starts at byte 13158 (so that it ends at 13166):
// word 1 of its statics is 3 when the jump was taken, 2 when not.
std::string AndChainProgram(int32_t c) {
  std::string text = "boot " + std::to_string(c) + "\n";
  for (int32_t i = 0; i <= c; ++i) text += "class " + std::to_string(i) + " C" + std::to_string(i) + "\n  statics 8\n";
  const std::string self = std::to_string(c);
  text += "  method 0 entry\n    59.38 i32 1\n    59.47 i16 " + self + "\n    59.46\n    59.11\n    4.5 i16 " + self +
          " i16 18\n    4.7\n";
  for (int32_t m = 1; m < 18; ++m) text += "  method " + std::to_string(m) + "\n    4.7\n";
  const int32_t n = 13136;
  text += "  method 18\n    59.36 i16 " + std::to_string(n) + " i16 0 i8 1 hex 000000 hex " +
          std::string(static_cast<size_t>(2 * n), '0') + "\n    59.48\n    59.47 i16 " + self +
          "\n    4.12 rel taken\n    59.38 i32 2\n    59.47 i16 " + self +
          "\n    59.9 i32 4\n    59.46\n    4.6 i16 4\n  taken:\n    59.48\n    59.38 i32 3\n    59.47 i16 " + self +
          "\n    59.9 i32 4\n    59.46\n    4.6 i16 4\n";
  return text;
}

TEST_F(PATCH_TEST, TheAndChainPatchHoldsAtItsPlaceOnly) {
  Boot(AndChainProgram(79));
  Passes(1);
  EXPECT_EQ(Static(79, 1), 3);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
  SCHEDULER::KillAllThreads();
  TEST::FreeMachineStores();
  Boot(AndChainProgram(78));
  Passes(1);
  EXPECT_EQ(Static(78, 1), 2);
}

// Class 0's methods 457 and 458 sleep 100 ms and then store 1 in words 0
// and 1 of the statics: only the sleep of the method at position 458 is
// skipped.
TEST_F(PATCH_TEST, TheSkippedSleepIsMethod458OfClass0Only) {
  std::string text = "boot 0\nclass 0 Big\n  statics 8\n  method 0 entry\n    59.11\n    4.5 i16 0 i16 457\n"
                     "    59.11\n    4.5 i16 0 i16 458\n    4.7\n";
  for (int32_t m = 1; m < 457; ++m) text += "  method " + std::to_string(m) + "\n    4.7\n";
  for (int32_t m : {457, 458})
    text += "  method " + std::to_string(m) +
            "\n    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    59.38 i32 1\n    59.47 i16 0\n    59.9 i32 " +
            std::to_string(4 * (m - 457)) + "\n    59.46\n    4.6 i16 4\n";
  Boot(text);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 0);
  m_time->Advance(100.0f);
  Passes(1);
  // Method 457 slept; 458 ran through in the same slice.
  EXPECT_EQ(Static(0, 0), 1);
  EXPECT_EQ(Static(0, 1), 1);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
}

TEST_F(PATCH_TEST, ObjectConstantsAreLookedUpOnce) {
  Boot(R"(
boot 0
class 0 Constants
  statics 8
  method 0 entry
    59.58 i32 2
  again:
    59.39 i32 -1 i32 77001 i32 5 i16 0 i16 0
    59.47 i16 0
    59.46
    59.59 rel again i32 0
    4.7
)");
  BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, 0)->GetBlock();
  Passes(1);
  // No such object: the reference is null, but the constant exists once and
  // the instruction remembers its place.
  EXPECT_EQ(block->GetObjectCount(), 1);
  int32_t cached = -1;
  std::memcpy(&cached, block->GetData() + 8 + 4, 4);
  EXPECT_EQ(cached, 0);
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 0)), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block->GetObject(0))));
}

}  // namespace
}  // namespace VYN::VM

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using MODULE_TEST = TEST::VM_MACHINE_TEST;

TEST_F(MODULE_TEST, TheModuleAnswersTheEngineThroughVmService) {
  Boot(R"(
boot 0
class 0 Boot
  statics 4
  method 0 entry
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
class 1 Event
  method 0 entry
    59.38 i32 5
    59.47 i16 0
    59.46
    59.11
    59.12
    59.38 i32 1000
    57.0
    4.7
)");
  ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  const VYN_STRING event(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str());
  // Method 7 runs the new thread within the call, up to its first sleep.
  const int32_t id = VM_SERVICE::CallScriptMethod(event, COM_INSTANCE(), -1);
  ASSERT_GE(id, 0);
  EXPECT_EQ(Static(0, 0), 5);
  EXPECT_TRUE(SCHEDULER::IsThreadSleeping(id));
  EXPECT_FALSE(VM_SERVICE::LoadScriptClass(event));
  EXPECT_EQ(VM_SERVICE::GetScriptCallStack(), "In C++ Call");
  EXPECT_FALSE(VM_SERVICE::IsByteCodeGroupLoaded(event));
  VM_SERVICE::KillThread(id);
  // Ended and finished: dead, removed by the next clean-up.
  EXPECT_EQ(SCHEDULER::FindThread(id)->GetState(), INTERPRETER::DEAD);
  SCHEDULER::SetRunFlag(false);
  EXPECT_EQ(VM_SERVICE::CallScriptMethod(event, COM_INSTANCE(), -1), -1);
  // A thread bound to an engine object that is gone ends when it is run.
  SCHEDULER::SetRunFlag(true);
  INTERPRETER* bound = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
  ASSERT_NE(bound, nullptr);
  bound->m_boundObject = COM_ID(4321, 7);
  m_time->Advance(2000.0f);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::ThreadExists(SCHEDULER::GetBootThreadId()));
  const VM_MEMORY_STATS stats = VM_OBJECT::GetMemoryStats();
  EXPECT_EQ(stats.classes, 2);
  EXPECT_EQ(stats.loadedClasses, 2);
  EXPECT_EQ(stats.threads, SCHEDULER::GetThreadCount());
  EXPECT_GT(stats.byteCodeBytes, 0);
  VM_OBJECT::DeleteInstance();
  EXPECT_EQ(VM_SERVICE::CallScriptMethod(event, COM_INSTANCE(), -1), -1);
}

// A script method that the VM's method 7 runs at once (no delay) runs on
// the caller's native stack, as an event does: one that asks for itself
// again nests to the events' bound, where the call is a script error naming
// the class, instead of running out of native stack.
TEST_F(MODULE_TEST, AScriptMethodRunAtOnceThatRunsItselfAgainStopsAtTheBound) {
  const std::string again = "    59.11\n    59.11\n" + Text(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1)) +
                            "    59.38 i32 0\n    59.38 i32 -1\n    60.0 i32 9000 i32 7 i32 20\n";
  Boot("boot 0\nclass 0 Boot\n  statics 4\n  method 0 entry\n" + again +
       "    59.11\n    59.12\n    59.38 i32 1000\n    57.0\n    4.7\nclass 1 Again\n  method 0 entry\n" + again +
       "    4.7\n");
  ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  TEST::VM_LOG_CAPTURE log;
  SCHEDULER::SetRunFlag(true);
  Passes(1);
  EXPECT_TRUE(log.Contains("refused: events nest")) << "the refusal";
  EXPECT_TRUE(log.Contains(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1))) << "the class named";
  EXPECT_EQ(EVENT_RAISE::GetDepth(), 0);
  EVENT_RAISE::ReleaseHeld();
  EXPECT_EQ(EVENT_RAISE::GetHeldCount(), 0);
  VM_OBJECT::DeleteInstance();
}

}  // namespace
}  // namespace VYN::VM

namespace VYN::VM {
namespace {

using SERVICE_TEST = TEST::VM_MACHINE_TEST;

// The platform text lands in a slot that is not 4-byte aligned; the thread
// records it and releases it when it ends.
TEST_F(SERVICE_TEST, ThePlatformTextIsATrackedLocalString) {
  Boot(R"(
boot 0
class 0 Texts
  statics 16
  method 0 entry
    59.11
    59.47 i16 0
    59.9 i32 1
    57.13
    59.11
    59.12
    59.38 i32 100
    57.0
    4.7
)");
  Passes(1);
  uint8_t* slot = CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 1;
  alignas(VYN_STRING) unsigned char copy[sizeof(VYN_STRING)];
  std::memcpy(copy, slot, sizeof(VYN_STRING));
  EXPECT_STREQ(std::launder(reinterpret_cast<VYN_STRING*>(copy))->GetBuffer(), "PC");
  m_time->Advance(100.0f);
  Passes(1);
  uint32_t first = 0;
  std::memcpy(&first, slot, 4);
  EXPECT_EQ(first, INTERPRETER::WORD_RELEASED);
}

}  // namespace
}  // namespace VYN::VM

namespace VYN::VM {
namespace {

using SERVICE_TEST = TEST::VM_MACHINE_TEST;

// The same slot asked for the platform text again: the first text goes
// before the second is made, and the thread's end frees the last. Three
// requests leave the string pools as one does.
TEST_F(SERVICE_TEST, ThePlatformTextAskedAgainInOneSlotLeavesNothingBehind) {
  const auto poolGrowth = [this](int32_t requests) {
    std::string program = "boot 0\nclass 0 Texts\n  statics 16\n  method 0 entry\n";
    for (int32_t i = 0; i < requests; ++i) program += "    59.11\n    59.47 i16 0\n    57.13\n";
    Boot(program + "    4.7\n");
    const int32_t before = VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory();
    Passes(1);
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
    const int32_t growth = VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory() - before;
    TEST::FreeMachineStores();
    return growth;
  };
  const int32_t once = poolGrowth(1);
  EXPECT_EQ(poolGrowth(3), once);
}

// Class 1 is queued for unloading (a holding call and its releasing return
// take its use count back to 0), then the boot thread makes a plain call
// of its method 1, which stores 7 after a sleep, either sleeping there
// itself or in a method of class 0 that it calls (its code then only a
// return address away). However long the sleep, the unload passes leave
// the class loaded under the thread, which wakes in its code and goes on;
// once the thread has left, the class goes after its idle passes.
TEST_F(SERVICE_TEST, AClassIsNotUnloadedUnderAThreadInItsCode) {
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 100000\n    57.0\n";
  const std::string store = "    59.38 i32 7\n    59.47 i16 0\n    59.46\n";
  for (const bool inCalledMethod : {false, true}) {
    SCOPED_TRACE(inCalledMethod ? "asleep in a method it called" : "asleep in its own method");
    m_log.Clear();
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n"
         "    59.13\n    59.47 i16 0\n    4.10 i16 1 i16 2\n"
         "    59.13\n    59.47 i16 0\n    4.3 i16 1 i16 1\n    4.7\n"
         "  method 3\n" + sleep + "    4.6 i16 8\n"
         "class 1 Called\n  method 1\n" +
         (inCalledMethod ? "    59.13\n    59.47 i16 0\n    4.3 i16 0 i16 3\n" : sleep) + store +
         "    4.6 i16 8\n  method 2\n    4.11 i32 1\n");
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_EQ(CLASS_VM::GetUnloadQueueLength(), 1);
    Passes(2 * CLASS_VM::UNLOAD_IDLE_PASSES);
    EXPECT_TRUE(CLASS_VM::GetClass(1)->IsLoaded());
    m_time->Advance(200000.0f);
    Passes(1);
    EXPECT_EQ(Static(0, 0), 7);
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
    EXPECT_EQ(m_log.Failures(), 0);
    Passes(CLASS_VM::UNLOAD_IDLE_PASSES + 1);
    EXPECT_FALSE(CLASS_VM::GetClass(1)->IsLoaded());
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM

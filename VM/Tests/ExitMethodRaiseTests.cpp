// Script code that the machine runs at once inside engine code, other than
// an event: the exit method of a thread ended by a kill (the machine's Kill
// from a script, the engine's VM_SERVICE::KillThread), a thread run by
// CallScript, a link's engine-to-script entry. Each passes the raise: it
// counts toward the nesting bound, and the exit method holds the engine
// object its thread was started for until the machine's next pass. Past
// the bound an exit method waits for the next pass; the others are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/RestartHooksFake.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Module/ComObjectVm.h"
#include "VM/Sources/Module/TypeRegistryVm.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using KCOM::TEST_1;

// The address of static word w of class c, and a store of a value there.
std::string StaticWordCode(int32_t c, int32_t w) {
  return "    59.47 i16 " + std::to_string(c) + "\n    59.9 i32 " + std::to_string(4 * w) + "\n";
}
std::string StoreCode(int32_t value, int32_t c, int32_t w) {
  return "    59.38 i32 " + std::to_string(value) + "\n" + StaticWordCode(c, w) + "    59.46\n";
}
// Adds one to static word w of class c.
std::string CountCode(int32_t c, int32_t w) {
  return StaticWordCode(c, w) + "    59.10\n    59.9 i32 1\n" + StaticWordCode(c, w) + "    59.46\n";
}
std::string SleepCode() { return "    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n"; }
// A call of the machine's method: reference, result address, arguments of
// n bytes.
std::string MachineCallCode(int32_t method, const std::string& result, const std::string& arguments, int32_t n) {
  return "    59.11\n" + result + arguments + "    60.0 i32 " + std::to_string(VM_OBJECT::CLASS_ID) + " i32 " +
         std::to_string(method) + " i32 " + std::to_string(n) + "\n";
}
// A thread of class c started, its id into static word w of class `into`:
// by the start instruction (57.2, its entry not run yet) or by the
// machine's CallScript (method 7, its entry run at once), with the object
// of class 0's static word `source` as its source (none when -1).
std::string StartCode(int32_t c, int32_t into, int32_t w, bool callScript, int32_t source = -1) {
  if (!callScript)
    return "    59.11\n    59.12\n" + TEST::TextValueCode(std::to_string(c)) + StaticWordCode(into, w) + "    57.2\n";
  const std::string from = source < 0 ? "    59.11\n" : StaticWordCode(0, source) + "    59.10\n";
  return MachineCallCode(7, StaticWordCode(into, w),
                         TEST::TerminatedTextValueCode(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(c)) + from +
                             "    59.38 i32 -1\n",
                         20);
}
// The machine's Kill (method 8) of the thread whose id static word w of
// class c holds.
std::string KillCode(int32_t c, int32_t w) {
  return MachineCallCode(8, "    59.11\n", StaticWordCode(c, w) + "    59.10\n", 4);
}

class ExitMethodRaise : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    // The machine's module answers VM_SERVICE.
    ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  }
  void TearDown() override {
    while (EVENT_RAISE::GetDepth() > 0) EVENT_RAISE::Close();
    SCHEDULER::KillAllThreads();
    EVENT_RAISE::ReleaseHeld();
    VM_OBJECT::DeleteInstance();
    EngineCall::TearDown();
  }
};

// Class 1's exit method counts its runs (its word 0), starts a thread of
// its own class (its id into its word 1) and finishes it with the machine's
// Kill, whose exit method does the same: without a bound the exit methods
// nest until the native stack is gone. The first thread of class 1 is
// started by the boot thread (class 0), and ended by the boot thread's Kill
// or by the engine. Class 1's entry sleeps.
TEST_F(ExitMethodRaise, ExitMethodsThatEndThreadsOfTheirOwnClassNestToTheBound) {
  struct CASE {
    const char* name;
    bool callScript;  // threads start through CallScript (else 57.2)
    bool engineKill;  // the first is ended by VM_SERVICE::KillThread (else by the boot thread's Kill)
  };
  const CASE cases[] = {
      {"57.2, the machine's Kill from a script", false, false},
      {"57.2, an engine kill", false, true},
      {"CallScript, the machine's Kill from a script", true, false},
      {"CallScript, an engine kill", true, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    const std::string program = "boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" +
                                StartCode(1, 1, 1, c.callScript) + (c.engineKill ? "" : KillCode(1, 1)) + SleepCode() +
                                "    4.7\nclass 1 Nester\n  statics 8\n  method 0 entry\n" + SleepCode() +
                                "    4.7\n  method 1 exit\n" + CountCode(1, 0) + StartCode(1, 1, 1, c.callScript) +
                                KillCode(1, 1) + "    4.7\n";
    Boot(program);
    Passes(1);
    if (c.engineKill) {
      ASSERT_EQ(Static(1, 0), 0);
      VM_SERVICE::KillThread(Static(1, 1));
    }
    EXPECT_EQ(EVENT_RAISE::GetDepth(), 0);
    const int32_t first = Static(1, 0);
    EXPECT_GT(first, 0);
    // One exit method per level up to the bound; the kill's pass may run
    // the exit methods that waited once more.
    EXPECT_LE(first, 2 * EVENT_RAISE::MAX_NESTING);
    if (c.callScript) {
      // At the bound, the exit method's CallScript is refused: a script
      // error, and every script stops.
      EXPECT_TRUE(log.Contains("refused: events nest")) << "the refusal";
      EXPECT_FALSE(SCHEDULER::GetRunFlag());
    } else {
      // At the bound, the exit method waits for the next pass, which runs
      // it (and, from it, as many as the bound lets).
      EXPECT_TRUE(log.Contains("waits for the next pass")) << "the deferral";
      EXPECT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_TRUE(SCHEDULER::GetRunFlag());
      Passes(1);
      EXPECT_GT(Static(1, 0), first);
      EXPECT_LE(Static(1, 0), first + 2 * EVENT_RAISE::MAX_NESTING);
      EXPECT_EQ(EVENT_RAISE::GetDepth(), 0);
    }
    SCHEDULER::KillAllThreads();
    EVENT_RAISE::ReleaseHeld();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// A thread run by CallScript for an engine object (its source) whose exit
// method lets go of the script's only reference to the object: the kill
// that runs the exit method holds the object until the machine's next
// pass, as an event's raise holds its raiser, so the engine code that
// killed the thread goes on with it.
TEST_F(ExitMethodRaise, AKillHoldsTheObjectTheThreadWasStartedForUntilTheNextPass) {
  struct CASE {
    const char* name;
    bool engineKill;  // VM_SERVICE::KillThread, else the boot thread's Kill after its sleep
  };
  const CASE cases[] = {{"an engine kill", true}, {"the machine's Kill from a script", false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Class 0's word 0 holds the object; word 1 the thread's id.
    const std::string program = "boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" +
                                StartCode(1, 0, 1, true, 0) + "    59.11\n    59.12\n    59.38 i32 10\n    57.0\n" +
                                (c.engineKill ? "" : KillCode(0, 1)) + SleepCode() +
                                "    4.7\nclass 1 Source\n  method 0 entry\n" + SleepCode() +
                                "    4.7\n  method 1 exit\n" + StaticWordCode(0, 0) + "    59.11\n    54.4\n    4.7\n";
    Boot(program);
    // The script's count is the object's only one.
    COM_HANDLE* made = TEST_1::GetDescriptor()->CreateInstance();
    SCRIPT_WORDS::TakeScriptCount(made);
    const uint32_t word = OPERAND::WordOf(made);
    std::memcpy(CLASS_VM::GetClass(0)->GetStatics()->m_staticData, &word, 4);
    Passes(1);
    // What the CallScript's raise held goes.
    EVENT_RAISE::ReleaseHeld();
    ASSERT_EQ(Live(), 1);
    ASSERT_TRUE(SCHEDULER::IsThreadSleeping(Static(0, 1)));
    if (c.engineKill) {
      VM_SERVICE::KillThread(Static(0, 1));
    } else {
      m_time->Advance(20.0f);
      Passes(1);
    }
    EXPECT_EQ(Static(0, 0), 0) << "the exit method let go of the object";
    EXPECT_EQ(Live(), 1) << "held by the kill";
    Passes(1);
    EXPECT_EQ(Live(), 0);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// An engine object (a TEST_1) keeps the id of the thread CallScript started
// for it (class 1: its entry sleeps, its exit method counts its runs in its
// word 0) and later stops the thread by that id, as the automaton, the
// movie, the scene, the area and the anim actions do. By then the id may
// name another thread: the program asked for a restart (57.5, once its boot
// thread's first sleep is over) and the next program's threads came, or the
// ids went round and a thread a script or another object started took it.
// The stop ends the thread started for the object, and no other.
TEST_F(ExitMethodRaise, AnObjectsStopEndsOnlyTheThreadStartedForIt) {
  enum TAKER { NONE, RESTART_STARTED, RESTART_BOOT, ROUND_SCRIPT, ROUND_OTHER_OBJECT };
  struct CASE {
    const char* name;
    TAKER taker;
  };
  const CASE cases[] = {
      {"its own thread", NONE},
      {"after a restart, a thread the next program's boot thread started", RESTART_STARTED},
      {"after a restart, the next program's boot thread", RESTART_BOOT},
      {"the ids went round, a thread a script started", ROUND_SCRIPT},
      {"the ids went round, a thread started for another object", ROUND_OTHER_OBJECT},
  };
  const std::string forever = "    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const bool restart = c.taker == RESTART_STARTED || c.taker == RESTART_BOOT;
    // Class 0's entry: in the first program (the script integer 1, which
    // it sets to 0), a sleep of 10 ms, then the restart or a thread of
    // class 2 (its id into word 3); in the next one, a thread of class 2.
    // Then it sleeps.
    const std::string program =
        "boot 0\nclass 0 Boot\n  statics 16\n" +
        std::string(c.taker == RESTART_BOOT ? "  ctor\n    4.7\n  dtor\n    4.7\n" : "") +
        "  method 0 entry\n    59.11\n" + StaticWordCode(0, 2) + "    57.20\n" + StaticWordCode(0, 2) +
        "    4.1 rel next\n    59.11\n    59.12\n    59.38 i32 0\n    57.19\n" +
        "    59.11\n    59.12\n    59.38 i32 10\n    57.0\n" + (restart ? "    59.11\n    59.12\n    57.5\n" : "") +
        (c.taker == ROUND_SCRIPT ? StartCode(2, 0, 3, false) : "") + forever + "    4.7\nnext:\n" +
        (c.taker == RESTART_STARTED ? StartCode(2, 0, 3, false) : "") + forever +
        "    4.7\nclass 1 Object\n  statics 4\n  method 0 entry\n" + forever + "    4.7\n  method 1 exit\n" +
        CountCode(1, 0) + "    4.7\nclass 2 Started\n  method 0 entry\n" + forever + "    4.7\n";
    const int32_t scriptInteger = ScriptIntegerSlot();
    ScriptIntegerSlot() = 1;
    Boot(program);
    Passes(1);
    const COM_INSTANCE object(TEST_1::GetDescriptor()->CreateInstance());
    const COM_INSTANCE other(TEST_1::GetDescriptor()->CreateInstance());
    const VYN_STRING guid(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str());
    const int32_t id = VM_SERVICE::CallScriptMethod(guid, object, -1);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(SCHEDULER::IsThreadSleeping(id));
    if (c.taker == ROUND_SCRIPT || c.taker == ROUND_OTHER_OBJECT) {
      // The object's thread ended meanwhile (a script's Kill), and the
      // counter came round to its id.
      VM_SERVICE::KillThread(id);
      Passes(1);
      ASSERT_FALSE(SCHEDULER::ThreadExists(id));
      INTERPRETER::ResetIds(id);
    }
    if (c.taker == ROUND_OTHER_OBJECT) ASSERT_EQ(VM_SERVICE::CallScriptMethod(guid, other, -1), id);
    TEST::RECORDING_RESTART_HOOKS hooks;
    RESTART_HOOKS::Install(&hooks);
    m_time->Advance(20.0f);
    Passes(restart ? 3 : 2);
    RESTART_HOOKS::Install(nullptr);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_EQ(hooks.calls.empty(), !restart) << "the restart";
    if (c.taker == ROUND_SCRIPT) ASSERT_EQ(Static(0, 3), id);
    if (c.taker == RESTART_STARTED) ASSERT_TRUE(SCHEDULER::IsThreadSleeping(Static(0, 3)));
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < SCHEDULER::GetThreadCount(); ++i) listed.push_back(SCHEDULER::GetThreadAt(i)->GetId());
    const int32_t exits = Static(1, 0);

    // The object's stop.
    VM_SERVICE::KillThreadOf(id, object.GetHandle());
    Passes(1);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    if (c.taker == NONE) {
      EXPECT_FALSE(SCHEDULER::ThreadExists(id));
      EXPECT_EQ(Static(1, 0), exits + 1) << "its exit method ran";
    } else {
      EXPECT_EQ(Static(1, 0), exits) << "no exit method ran";
      EXPECT_EQ(SCHEDULER::GetThreadCount(), static_cast<int32_t>(listed.size()));
      for (int32_t listedId : listed) {
        EXPECT_TRUE(SCHEDULER::IsThreadSleeping(listedId)) << "thread " << listedId;
      }
      EXPECT_TRUE(SCHEDULER::ThreadExists(SCHEDULER::GetBootThreadId()));
    }
    ScriptIntegerSlot() = scriptInteger;
    SCHEDULER::KillAllThreads();
    EVENT_RAISE::ReleaseHeld();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// Script code that engine code runs at once while events nest as deep as
// the bound lets them: an exit method at an engine kill waits for the
// machine's next pass; a thread run by CallScript and a link's
// engine-to-script entry (old-model ExecuteCommand) are refused. Class 1's
// entry sleeps and its exit method marks class 0's word 0; class 2's entry
// marks word 1; class 3's class block marks word 2.
TEST_F(ExitMethodRaise, ScriptCodeRunAtOnceCountsTowardTheBound) {
  enum WAY { ENGINE_KILL, CALL_SCRIPT, LINK_COMMAND };
  struct CASE {
    const char* name;
    WAY way;
    int32_t mark;  // the word the code marks
    bool later;    // runs at the next pass
  };
  const CASE cases[] = {
      {"an exit method at an engine kill", ENGINE_KILL, 0, true},
      {"a thread run by CallScript", CALL_SCRIPT, 1, false},
      {"a link's engine-to-script entry", LINK_COMMAND, 2, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" + StartCode(1, 0, 3, false) + SleepCode() +
         "    4.7\nclass 1 Marked\n  method 0 entry\n" + SleepCode() + "    4.7\n  method 1 exit\n" +
         StoreCode(1, 0, 0) + "    4.7\nclass 2 Called\n  method 0 entry\n" + StoreCode(1, 0, 1) +
         "    4.7\nclass 3 Linked\n  block\n" + StoreCode(1, 0, 2) + "    4.7\n");
    // The thread started in the first pass runs up to its sleep in the second.
    Passes(2);
    EVENT_RAISE::ReleaseHeld();
    const int32_t thread = Static(0, 3);
    ASSERT_TRUE(SCHEDULER::IsThreadSleeping(thread));
    for (int32_t i = 0; i < EVENT_RAISE::MAX_NESTING; ++i) ASSERT_TRUE(EVENT_RAISE::Open(nullptr, "nesting"));
    switch (c.way) {
      case ENGINE_KILL: VM_SERVICE::KillThread(thread); break;
      case CALL_SCRIPT:
        EXPECT_EQ(VM_SERVICE::CallScriptMethod(VYN_STRING(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2).c_str()),
                                               COM_INSTANCE(), -1),
                  -1);
        break;
      case LINK_COMMAND: {
        TYPE_REGISTRY_VM::Instance();
        KCOM::DESC* type = TYPE_MANAGER::Instance()->FindTypeById(DESC_LINK_VM::TYPE_ID);
        ASSERT_NE(type, nullptr);
        auto* link = static_cast<COM_OBJECT_LINK_VM*>(type->CreateObject());
        link->SetClassIndex(3);
        link->SetObjectPointer(CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
        PARAMETER_ARRAY parameters;
        EXPECT_TRUE(type->ExecuteCommand(link, 31, parameters));
        type->ReleaseObject(link);
        TYPE_REGISTRY_VM::Destroy();
        break;
      }
    }
    EXPECT_EQ(Static(0, c.mark), 0) << "ran past the bound";
    EXPECT_TRUE(log.Contains("events nest 32 deep"));
    while (EVENT_RAISE::GetDepth() > 0) EVENT_RAISE::Close();
    SCHEDULER::SetRunFlag(true);
    Passes(1);
    EXPECT_EQ(Static(0, c.mark), c.later ? 1 : 0);
    if (c.way == ENGINE_KILL) EXPECT_FALSE(SCHEDULER::ThreadExists(thread));
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}


// Class 1's exit method counts its runs (its word 0) and ends two threads
// of its own class, each started and finished with the machine's Kill: every
// level doubles the exit methods, so the bound on the nesting alone lets a
// pass run 2^32 of them. Once one waits for the next pass, those asked
// after it wait too, in the order asked: a raise runs one chain to the
// bound.
// The raises opened first leave room for LEVELS levels; the first thread of
// class 1 is ended by the engine, or by the boot thread's Kill in its pass.
TEST_F(ExitMethodRaise, ExitMethodsThatEndTwoThreadsEachRunAChainNotATree) {
  constexpr int32_t LEVELS = 8;
  struct CASE {
    const char* name;
    bool engineKill;  // VM_SERVICE::KillThread, else the boot thread's Kill
  };
  const CASE cases[] = {{"an engine kill", true}, {"the machine's Kill from a script", false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" + StartCode(1, 1, 1, false) + SleepCode() +
         (c.engineKill ? "" : KillCode(1, 1)) + SleepCode() + "    4.7\nclass 1 Doubler\n  statics 12\n" +
         "  method 0 entry\n" + SleepCode() + "    4.7\n  method 1 exit\n" + CountCode(1, 0) +
         StartCode(1, 1, 1, false) + KillCode(1, 1) + StartCode(1, 1, 2, false) + KillCode(1, 2) + "    4.7\n");
    Passes(1);
    ASSERT_EQ(Static(1, 0), 0);
    for (int32_t i = 0; i < EVENT_RAISE::MAX_NESTING - LEVELS; ++i) ASSERT_TRUE(EVENT_RAISE::Open(nullptr, "nesting"));
    if (c.engineKill) {
      VM_SERVICE::KillThread(Static(1, 1));
    } else {
      m_time->Advance(2000000.0f);
      Passes(1);
    }
    EXPECT_GE(Static(1, 0), LEVELS);
    EXPECT_LE(Static(1, 0), 2 * LEVELS) << "one chain to the bound, not a tree";
    EXPECT_TRUE(log.Contains("waits for the next pass"));
    EXPECT_TRUE(SCHEDULER::GetRunFlag());
    // The machine's stop runs the exit methods that wait, and those of the
    // threads they start and end, to its bound: the tree ends there.
    while (EVENT_RAISE::GetDepth() > 0) EVENT_RAISE::Close();
    const int32_t ran = Static(1, 0);
    const int32_t listed = SCHEDULER::GetThreadCount();
    SCHEDULER::KillAllThreads();
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
    EXPECT_LE(Static(1, 0), ran + listed + SCHEDULER::EXIT_METHODS_STARTED_AT_STOP);
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// A static engine class that counts the exit methods that call it, across a
// restart too; its answer (a bool) says whether the count is below the cap.
// Two more methods count the starts and the exit methods of the threads
// that the exit methods leave sleeping.
constexpr int32_t COUNTER_CLASS_ID = 777091;
constexpr int32_t COUNTER_COUNT = 7;
constexpr int32_t COUNTER_SLEEPER_STARTS = 8;
constexpr int32_t COUNTER_SLEEPER_EXITS = 9;
struct COUNTER {
  static inline int32_t s_count = 0;
  static inline int32_t s_cap = 0;
  static inline int32_t s_sleeperStarts = 0;
  static inline int32_t s_sleeperExits = 0;
  static int32_t Count(void*, void* result, void*) {
    ++s_count;
    if (result) *static_cast<uint8_t*>(result) = s_count < s_cap ? 1 : 0;
    return 0;
  }
  static int32_t SleeperStarts(void*, void*, void*) { return ++s_sleeperStarts, 0; }
  static int32_t SleeperExits(void*, void*, void*) { return ++s_sleeperExits, 0; }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    auto* method = new METHOD_DESCRIPTOR();
    method->SetReturnType(nullptr, nullptr, GetBoolType());
    descriptor->AddMethod(COUNTER_COUNT, method, &Count);
    descriptor->AddMethod(COUNTER_SLEEPER_STARTS, new METHOD_DESCRIPTOR(), &SleeperStarts);
    descriptor->AddMethod(COUNTER_SLEEPER_EXITS, new METHOD_DESCRIPTOR(), &SleeperExits);
  }
  // A call of the counter's method without a result.
  static std::string CallCode(int32_t method) {
    return "    59.11\n    59.11\n    60.0 i32 " + std::to_string(COUNTER_CLASS_ID) + " i32 " +
           std::to_string(method) + " i32 0\n";
  }
};

// Exit methods that cannot run at once (asked past the nesting bound, or
// while others wait) wait in one queue, which the scheduler's pass runs in
// the order asked, to a bound a pass; a restart (57.5) and the machine's
// stop run it to its end before they remove the threads. Class 1's exit
// method counts itself (COUNTER) and, while the count is below the case's
// cap, starts a thread of its own class and ends it with the machine's
// Kill: one (a chain), or two (a tree); itself, or from script code its
// raise runs at once (the route): class 3's entry run by CallScript, or the
// event 16 of the object of class 2 (over TEST_1) in class 0's word 0. The
// bounds count every thread started or ended under an exit method, however
// deep. The first thread of class 1 is started by the boot thread (its id
// in class 0's word 1), for the object of class 2 in the rows with an
// object, whose event 16 marks word 2, sleeps, then marks word 3.
// In the rows with sleepers each link of the chain, through the route, also
// starts a thread of class 4 that sleeps 10 ms and returns (CallScript runs
// its entry at once): once the chain is over, passes later, those threads
// are the game's as any other, and their ends (by themselves in one pass,
// or at a restart or the stop, more than either bound) run every exit
// method, whatever a chain left waiting at the stop before them.
TEST_F(ExitMethodRaise, WaitingExitMethodsRunFromOneQueue) {
  enum DRIVE { PASSES, RESTART, STOP };
  enum ROUTE { ITSELF, CALL_SCRIPT, EVENT };
  struct CASE {
    const char* name;
    bool tree;
    int32_t cap;
    // The first thread is ended by the engine, past the nesting bound
    // (its exit method waits), or at the bottom of the native stack; or
    // (neither) by the restart or the stop itself.
    bool killPastBound;
    bool killAtBottom;
    DRIVE drive;
    bool withObject;  // its event raised after the kill
    int32_t ran;      // exit methods run (-1: the tree's bounds)
    // The exit method raises the object's event itself (none raised after
    // the kill): the event's thread ends with the thread's end.
    bool exitRaises = false;
    ROUTE route = ITSELF;
    bool sleepers = false;
    int32_t passesFirst = 0;  // passes run before the drive
  };
  constexpr int32_t NONE = -1;
  // No cap in the script: the counter answers yes to this many, far past
  // every bound (the test's own stop, so that a machine without the bound
  // fails the row instead of running without end).
  constexpr int32_t NO_CAP = 4 * SCHEDULER::EXIT_METHODS_STARTED_AT_STOP;
  // More sleepers than the stop's bound, and the passes the chain that
  // starts them takes, a bound of exit methods a pass.
  constexpr int32_t SLEEPERS = SCHEDULER::EXIT_METHODS_STARTED_AT_STOP + 76;
  constexpr int32_t CHAIN_PASSES = SLEEPERS / SCHEDULER::EXIT_METHODS_PER_PASS + 4;
  const CASE cases[] = {
      {"a chain over passes", false, 40, false, true, PASSES, false, 40},
      {"a tree over passes", true, 5000, false, true, PASSES, false, NONE},
      {"a chain at a restart", false, 40, false, false, RESTART, false, 40},
      {"a chain waiting at a restart", false, 40, true, false, RESTART, false, 40},
      {"a chain at the stop", false, 40, false, false, STOP, false, 40},
      {"a chain waiting at the stop", false, 40, true, false, STOP, false, 40},
      {"a tree at the stop", true, 5000, false, false, STOP, false, NONE},
      {"a late exit method, an event raised after the kill", false, 1, true, false, PASSES, true, 1},
      {"an exit method at once, an event raised after the kill", false, 1, false, true, PASSES, true, 1},
      {"an exit method at once raises its object's event", false, 1, false, true, PASSES, true, 1, true},
      {"a late exit method raises its object's event", false, 1, true, false, PASSES, true, 1, true},
      {"a chain over passes, no cap", false, NO_CAP, false, true, PASSES, false, NONE},
      {"a chain at a restart, no cap", false, NO_CAP, false, false, RESTART, false, NONE},
      {"a chain at the stop, no cap", false, NO_CAP, false, false, STOP, false, NONE},
      {"a chain through CallScript over passes", false, 40, false, true, PASSES, false, 40, false, CALL_SCRIPT},
      {"a chain through CallScript over passes, no cap", false, NO_CAP, false, true, PASSES, false, NONE, false,
       CALL_SCRIPT},
      {"a chain through CallScript at a restart", false, 40, false, false, RESTART, false, 40, false, CALL_SCRIPT},
      {"a chain through CallScript at a restart, no cap", false, NO_CAP, false, false, RESTART, false, NONE, false,
       CALL_SCRIPT},
      {"a chain through CallScript at the stop", false, 40, false, false, STOP, false, 40, false, CALL_SCRIPT},
      {"a chain through CallScript at the stop, no cap", false, NO_CAP, false, false, STOP, false, NONE, false,
       CALL_SCRIPT},
      {"a chain through an event over passes", false, 40, false, true, PASSES, false, 40, false, EVENT},
      {"a chain through an event over passes, no cap", false, NO_CAP, false, true, PASSES, false, NONE, false, EVENT},
      {"a chain through an event at a restart", false, 40, false, false, RESTART, false, 40, false, EVENT},
      {"a chain through an event at a restart, no cap", false, NO_CAP, false, false, RESTART, false, NONE, false,
       EVENT},
      {"a chain through an event at the stop", false, 40, false, false, STOP, false, 40, false, EVENT},
      {"a chain through an event at the stop, no cap", false, NO_CAP, false, false, STOP, false, NONE, false, EVENT},
      {"sleepers a chain left end in a pass", false, SLEEPERS, false, true, PASSES, false, SLEEPERS, false, ITSELF,
       true, CHAIN_PASSES},
      {"sleepers a chain through CallScript left end in a pass", false, SLEEPERS, false, true, PASSES, false,
       SLEEPERS, false, CALL_SCRIPT, true, CHAIN_PASSES},
      {"sleepers a chain through an event left end in a pass", false, SLEEPERS, false, true, PASSES, false, SLEEPERS,
       false, EVENT, true, CHAIN_PASSES},
      {"sleepers a chain left end at a restart", false, SLEEPERS, false, true, RESTART, false, SLEEPERS, false, ITSELF,
       true, CHAIN_PASSES},
      {"sleepers a chain through CallScript left end at a restart", false, SLEEPERS, false, true, RESTART, false,
       SLEEPERS, false, CALL_SCRIPT, true, CHAIN_PASSES},
      {"sleepers a chain through an event left end at a restart", false, SLEEPERS, false, true, RESTART, false,
       SLEEPERS, false, EVENT, true, CHAIN_PASSES},
      {"sleepers a chain left end at the stop", false, SLEEPERS, false, true, STOP, false, SLEEPERS, false, ITSELF,
       true, CHAIN_PASSES},
      {"sleepers a chain through CallScript left end at the stop", false, SLEEPERS, false, true, STOP, false, SLEEPERS,
       false, CALL_SCRIPT, true, CHAIN_PASSES},
      {"sleepers a chain through an event left end at the stop", false, SLEEPERS, false, true, STOP, false, SLEEPERS,
       false, EVENT, true, CHAIN_PASSES},
      {"sleepers a tree left end at the stop behind what it left waiting", true, 5000, false, true, STOP, false, NONE,
       false, ITSELF, true, CHAIN_PASSES},
  };
  KCOM::CLASS_DESCRIPTOR counter(VYN_STRING("COUNTER"), COUNTER_CLASS_ID, nullptr, 0, &COUNTER::Init, VYN_STRING(""),
                                 nullptr);
  counter.Init();
  const std::string shortSleep = "    59.11\n    59.12\n    59.38 i32 10\n    57.0\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    COUNTER::s_count = 0;
    COUNTER::s_cap = c.cap;
    COUNTER::s_sleeperStarts = COUNTER::s_sleeperExits = 0;
    // An object of class 2 in class 0's word 0: the first thread's source,
    // or the raiser of the chain's events.
    const bool object = c.withObject || c.route == EVENT;
    const std::string made = object ? StaticWordCode(0, 0) + "    60.3 i32 2 i32 0\n" : "";
    const std::string first = made + (c.withObject ? StartCode(1, 0, 1, true, 0) : StartCode(1, 0, 1, false));
    const std::string restart = c.drive == RESTART ? shortSleep + "    59.11\n    59.12\n    57.5\n" : "";
    const std::string raise = StaticWordCode(0, 0) + "    59.11\n    60.0 i32 " +
                              std::to_string(KCOM::CLASS_ID_NON_REGRESSION) + " i32 " +
                              std::to_string(TEST_1::METHOD_FIRST) + " i32 0\n";
    // The next thread of class 1, started and ended.
    const std::string next =
        StartCode(1, 1, 1, false) + KillCode(1, 1) + (c.tree ? StartCode(1, 1, 2, false) + KillCode(1, 2) : "");
    const std::string onward = c.route == CALL_SCRIPT ? StartCode(3, 1, 2, true) : c.route == EVENT ? raise : next;
    // A sleeper of class 4, started through the route.
    const std::string sleeper = !c.sleepers ? "" : StartCode(4, 4, 0, c.route == CALL_SCRIPT);
    std::string program = "boot 0\nclass 0 Boot\n  statics 32\n  method 0 entry\n" + first + restart + SleepCode() +
                          "    4.7\nclass 1 Ender\n  statics 12\n  method 0 entry\n" + SleepCode() +
                          "    4.7\n  method 1 exit\n" + (c.exitRaises ? raise : "") +
                          (c.route != EVENT ? sleeper : "") + "    59.11\n" + StaticWordCode(1, 0) + "    60.0 i32 " +
                          std::to_string(COUNTER_CLASS_ID) + " i32 " + std::to_string(COUNTER_COUNT) + " i32 0\n" +
                          StaticWordCode(1, 0) + "    4.1 rel done\n" + onward + "done:\n    4.7\n";
    if (c.withObject)
      program += "class 2 Over\n  engine 9\n  event 16 16\n  method 16\n" + StoreCode(1, 0, 2) + shortSleep +
                 StoreCode(1, 0, 3) + "    4.7\n";
    else if (c.route == EVENT)
      program += "class 2 Over\n  engine 9\n  event 16 16\n  method 16\n" + sleeper + next + "    4.7\n";
    if (c.route == CALL_SCRIPT) program += "class 3 Relay\n  method 0 entry\n" + next + "    4.7\n";
    if (c.sleepers)
      program += "class 4 Sleeper\n  statics 4\n  method 0 entry\n" + COUNTER::CallCode(COUNTER_SLEEPER_STARTS) +
                 shortSleep + "    4.7\n  method 1 exit\n" + COUNTER::CallCode(COUNTER_SLEEPER_EXITS) + "    4.7\n";
    Boot(program);
    // The first thread runs to its sleep.
    Passes(2);
    EVENT_RAISE::ReleaseHeld();
    const int32_t thread = Static(0, 1);
    ASSERT_TRUE(SCHEDULER::IsThreadSleeping(thread));
    if (c.killPastBound || c.killAtBottom) {
      const int32_t nesting = c.killPastBound ? EVENT_RAISE::MAX_NESTING : 0;
      for (int32_t i = 0; i < nesting; ++i) ASSERT_TRUE(EVENT_RAISE::Open(nullptr, "nesting"));
      VM_SERVICE::KillThread(thread);
      EXPECT_EQ(COUNTER::s_count > 0, c.killAtBottom) << "runs at once only below the bound";
      while (EVENT_RAISE::GetDepth() > 0) EVENT_RAISE::Close();
    }
    if (c.withObject && !c.exitRaises) {
      // The script raises its object's event after the kill: the event's
      // thread sleeps, bound to the object the killed thread was started for.
      COM_INSTANCE object(StaticHandle(0, 0));
      ASSERT_FALSE(object.IsNull());
      object.CallMethod(TEST_1::METHOD_FIRST, nullptr, nullptr);
      EXPECT_EQ(Static(0, 2), 1) << "the event ran";
    }
    // A tree, or a chain without a cap, runs until a bound stops it.
    const bool endless = c.tree || c.cap == NO_CAP;
    if (c.killAtBottom && endless) EXPECT_LE(COUNTER::s_count, EVENT_RAISE::MAX_NESTING) << "the raise's bound";
    for (int32_t pass = 0; pass < c.passesFirst; ++pass) Passes(1);
    if (c.sleepers) {
      ASSERT_GT(COUNTER::s_sleeperStarts, c.tree ? SCHEDULER::EXIT_METHODS_STARTED_AT_STOP
                                                  : SCHEDULER::EXIT_METHODS_STARTED_AT_STOP + 64);
      ASSERT_EQ(COUNTER::s_sleeperExits, 0) << "the sleepers sleep";
    }
    const int32_t beforeDrive = COUNTER::s_count;
    switch (c.drive) {
      case PASSES:
        if (endless) {
          // A pass runs a bounded number of the waiting exit methods, and
          // the rest wait in order: the waiting threads grow by a bound a
          // pass, never as a tree.
          for (int32_t pass = 1; pass <= 4; ++pass) {
            const int32_t before = COUNTER::s_count;
            Passes(1);
            ASSERT_GT(COUNTER::s_count, before) << "pass " << pass << ": the queue runs";
            ASSERT_LE(COUNTER::s_count - before, SCHEDULER::EXIT_METHODS_PER_PASS) << "pass " << pass;
            const int32_t bound = 2 * EVENT_RAISE::MAX_NESTING + 2 * pass * SCHEDULER::EXIT_METHODS_PER_PASS;
            ASSERT_LE(SCHEDULER::GetThreadCount(), bound) << "pass " << pass;
          }
        } else {
          Passes(1);
          m_time->Advance(20.0f);
          Passes(1);
        }
        break;
      case RESTART:
        // The boot thread wakes and asks for the restart.
        m_time->Advance(20.0f);
        Passes(1);
        EXPECT_FALSE(SCHEDULER::IsFirstBoot()) << "restarted";
        EXPECT_EQ(SCHEDULER::GetThreadCount(), 1) << "the new boot thread only";
        break;
      case STOP:
        SCHEDULER::KillAllThreads();
        SCHEDULER::RunStaticDestructors();
        EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
        break;
    }
    if (c.ran != NONE) EXPECT_EQ(COUNTER::s_count, c.ran);
    if (endless && c.drive != PASSES) {
      // The stop (a restart's too) runs them to its end: past its bound on
      // the threads the exit methods start, the rest go unrun, named.
      EXPECT_GE(COUNTER::s_count - beforeDrive, SCHEDULER::EXIT_METHODS_STARTED_AT_STOP);
      EXPECT_LE(COUNTER::s_count - beforeDrive, SCHEDULER::EXIT_METHODS_STARTED_AT_STOP + 8);
      EXPECT_TRUE(log.Contains("exit methods unrun"));
    } else if (c.sleepers) {
      EXPECT_FALSE(log.Contains("exit methods unrun"));
    }
    // (A sleeper the last pass started, its entry not run yet, is ended by
    // the stop too, and its exit method runs.)
    if (c.sleepers) EXPECT_GE(COUNTER::s_sleeperExits, COUNTER::s_sleeperStarts) << "every sleeper's exit method ran";
    if (c.exitRaises) {
      EXPECT_EQ(Static(0, 2), 1) << "the exit method's event ran";
      EXPECT_EQ(Static(0, 3), 0) << "the event's thread ended with the thread's end";
    } else if (c.withObject) {
      EXPECT_EQ(Static(0, 3), 1) << "the event's thread woke: the late exit method left it alone";
    }
    if (!endless || c.drive != PASSES) EXPECT_EQ(SCHEDULER::GetWaitingExitCount(), 0);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(log.Failures(), 0);
    // A restart gave the statics' counts back with the statics; after the
    // stop the program's end does.
    if (object && c.drive == PASSES) ReleaseStaticReferences(0, 0);
    if (object && c.drive == STOP) SCRIPT_WORDS::GiveBackEveryScriptCount();
    SCHEDULER::KillAllThreads();
    EVENT_RAISE::ReleaseHeld();
    SCHEDULER::SetRunFlag(false);
    // The machine shuts down: the next case boots the first time again.
    VM_OBJECT::Shutdown();
    TEST::FreeMachineStores();
  }
}

// The engine heap's used bytes now.
int32_t EngineHeapUsed() {
  EngineHeapValidateAll();
  ENGINE_HEAP_STATISTICS heap{};
  EngineHeapGetStatistics(&heap);
  return heap.usedBytes;
}

// A static engine class that samples the engine heap's used bytes: the
// growth since its first call, at its largest.
constexpr int32_t HEAP_PROBE_CLASS_ID = 777092;
constexpr int32_t HEAP_PROBE_SAMPLE = 7;
struct HEAP_PROBE {
  static inline int32_t s_first = -1;
  static inline int32_t s_peak = 0;
  static int32_t Sample(void*, void*, void*) {
    const int32_t used = EngineHeapUsed();
    if (s_first < 0) s_first = used;
    if (used - s_first > s_peak) s_peak = used - s_first;
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->AddMethod(HEAP_PROBE_SAMPLE, new METHOD_DESCRIPTOR(), &Sample);
  }
};

// A loop of the machine's CallScript (method 7) on a class whose entry
// returns at once and whose exit method counts its runs and then ends the
// thread CallScript ran last (the thread whose exit method runs then ends
// itself): each thread's end waits for the clean-up, where a thread's end
// takes place, but its stack goes with its call, so that the loop keeps
// records, not stacks. The loop runs in a listed thread's run, in the run
// of a thread CallScript ran (nested in an instruction of the boot thread),
// and in an exit method the pass's clean-up runs; every exit method runs
// later, on a stack of its own.
TEST_F(ExitMethodRaise, ThreadsCallScriptRanGiveBackTheirStacksWithTheCall) {
  enum WHERE { IN_A_RUN, IN_A_CALLED_RUN, IN_AN_EXIT_METHOD };
  struct CASE {
    const char* name;
    WHERE where;
  };
  const CASE cases[] = {{"in a listed thread's run", IN_A_RUN},
                        {"in the run of a thread CallScript ran", IN_A_CALLED_RUN},
                        {"in an exit method of the pass's clean-up", IN_AN_EXIT_METHOD}};
  constexpr int32_t CALLS = 64;
  KCOM::CLASS_DESCRIPTOR probe(VYN_STRING("HEAP_PROBE"), HEAP_PROBE_CLASS_ID, nullptr, 0, &HEAP_PROBE::Init,
                               VYN_STRING(""), nullptr);
  probe.Init();
  const std::string sample = "    59.11\n    59.11\n    60.0 i32 " + std::to_string(HEAP_PROBE_CLASS_ID) + " i32 " +
                             std::to_string(HEAP_PROBE_SAMPLE) + " i32 0\n";
  const std::string loop = sample + "    59.58 i32 " + std::to_string(CALLS) + "\nloop:\n" + StartCode(1, 0, 1, true) +
                           sample + "    59.59 rel loop i32 0\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    HEAP_PROBE::s_first = -1;
    HEAP_PROBE::s_peak = 0;
    const std::string entry = c.where == IN_A_RUN          ? loop
                              : c.where == IN_A_CALLED_RUN ? StartCode(2, 0, 2, true)
                                                           : StartCode(3, 0, 2, false);
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" + entry + SleepCode() +
         "    4.7\nclass 1 Ended\n  statics 4\n  method 0 entry\n    4.7\n  method 1 exit\n" + CountCode(1, 0) +
         KillCode(0, 1) + "    4.7\nclass 2 Looper\n  method 0 entry\n" + loop +
         "    4.7\nclass 3 Exiting\n  method 0 entry\n    4.7\n  method 1 exit\n" + loop + "    4.7\n");
    Passes(1);
    if (c.where == IN_AN_EXIT_METHOD) Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    ASSERT_GE(HEAP_PROBE::s_first, 0) << "the loop ran";
    EXPECT_LT(HEAP_PROBE::s_peak, CALLS * INTERPRETER::GetDefaultStackSize() / 4) << "stacks kept";
    Passes(3);
    EXPECT_EQ(Static(1, 0), CALLS) << "every exit method ran";
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 1) << "the boot thread";
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// A link's engine-to-script entry that takes a text parameter (on its stack,
// the thread's until it is popped) and sleeps, then is killed: by the
// machine's stop, or by the engine with its clean-up after. The kill ends
// the thread, and the clean-up ends an ended thread again: the text still
// on the stack is given back when the thread goes, however often it was
// ended.
TEST_F(ExitMethodRaise, AKilledLinkThreadGivesBackTheTextOnItsStack) {
  struct CASE {
    const char* name;
    bool stop;  // the machine's stop (else an engine kill and a pass)
  };
  const CASE cases[] = {{"the machine's stop", true}, {"an engine kill and a pass", false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" + SleepCode() +
         "    4.7\nclass 3 Linked\n  block\n    56.5\n    56.8 i16 0\n" + SleepCode() + "    4.7\n");
    Passes(1);
    INTERPRETER::SetDynamicTracking(true);
    TYPE_REGISTRY_VM::Instance();
    KCOM::DESC* type = TYPE_MANAGER::Instance()->FindTypeById(DESC_LINK_VM::TYPE_ID);
    ASSERT_NE(type, nullptr);
    auto* link = static_cast<COM_OBJECT_LINK_VM*>(type->CreateObject());
    link->SetClassIndex(3);
    link->SetObjectPointer(CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
    constexpr int32_t TEXT_BYTES = 256 * 1024;
    const int32_t before = EngineHeapUsed();
    {
      PARAMETER_ARRAY parameters(1);
      const PARAMETER_DESC declaration(KRN::TYPE_STRING, 1, PARAMETER_DESC::DIRECTION_IN);
      parameters.SetEntry(0, &declaration, PARAMETER::OWNED, nullptr);
      ASSERT_TRUE(parameters.SetString(0, VYN_STRING(std::string(TEXT_BYTES, 'x').c_str())));
      EXPECT_TRUE(type->ExecuteCommand(link, 31, parameters));
    }
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 2) << "the link's thread sleeps";
    ASSERT_GT(EngineHeapUsed(), before + TEXT_BYTES / 2) << "its text lies on its stack";
    if (c.stop) {
      SCHEDULER::KillAllThreads();
    } else {
      VM_SERVICE::KillThread(SCHEDULER::GetThreadAt(1)->GetId());
      Passes(1);
      EXPECT_EQ(SCHEDULER::GetThreadCount(), 1);
    }
    EXPECT_LT(EngineHeapUsed(), before + TEXT_BYTES / 2) << "the text went with the thread";
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    type->ReleaseObject(link);
    TYPE_REGISTRY_VM::Destroy();
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// A thread that a static destructor starts (by the start instruction, or by
// CallScript, whose entry runs at once and sleeps) at the machine's stop or
// a restart (the same steps, then a boot) ends with the program whose
// classes it runs, its exit method run while its class is there: the next
// program's passes would run the freed code of a thread left listed, and
// its end would read its freed class.
TEST_F(ExitMethodRaise, ThreadsAStaticDestructorStartsEndBeforeTheClassesGo) {
  struct CASE {
    const char* name;
    bool callScript;  // started by CallScript (else 57.2)
  };
  const CASE cases[] = {{"57.2", false}, {"CallScript", true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    const std::string program = "boot 0\nclass 0 Boot\n  statics 16\n  ctor\n    4.7\n  dtor\n" +
                                StartCode(1, 0, 1, c.callScript) + "    4.7\n  method 0 entry\n" + SleepCode() +
                                "    4.7\nclass 1 Started\n  statics 4\n  method 0 entry\n" + SleepCode() +
                                "    4.7\n  method 1 exit\n" + CountCode(1, 0) + "    4.7\n";
    Boot(program);
    Passes(1);
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
    // The machine's stop.
    SCHEDULER::KillAllThreads();
    SCHEDULER::RunStaticDestructors();
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
    EXPECT_EQ(EVENT_RAISE::GetHeldCount(), 0);
    VM_OBJECT::Shutdown();
    // The next program, whose passes would wake a thread left from the one
    // before.
    Boot(program);
    ASSERT_EQ(SCHEDULER::GetThreadCount(), 1) << "the new boot thread only";
    m_time->Advance(2000000.0f);
    Passes(2);
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_FALSE(log.Contains("Script error"));
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
}

// A restart (57.5) asked by script code that runs outside the pass's runs
// of the listed threads: an exit method the pass's clean-up runs (the boot
// thread ran to its end, the last thread listed), or a script the engine
// runs between passes (CallScript) while every listed thread sleeps. The
// next pass restarts, whether a listed thread wakes in it or not.
TEST_F(ExitMethodRaise, ARestartAskedOutsideThePassRunsIsDoneAtTheNextPass) {
  struct CASE {
    const char* name;
    bool byExitMethod;  // else by a script the engine runs
  };
  const CASE cases[] = {{"an exit method the clean-up runs", true}, {"a script the engine runs", false}};
  const std::string restart = "    59.11\n    59.12\n    57.5\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Class 0's entry sleeps 10 ms and ends (its exit method asks for the
    // restart), or sleeps for good.
    const std::string entry = c.byExitMethod ? "    59.11\n    59.12\n    59.38 i32 10\n    57.0\n" : SleepCode();
    Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n" + entry + "    4.7\n  method 1 exit\n" +
         (c.byExitMethod ? restart : "") + "    4.7\nclass 1 Restarter\n  method 0 entry\n" + restart + "    4.7\n");
    Passes(1);
    ASSERT_TRUE(SCHEDULER::IsFirstBoot());
    if (c.byExitMethod) {
      m_time->Advance(20.0f);
      Passes(1);
      ASSERT_EQ(SCHEDULER::GetThreadCount(), 0) << "the boot thread ended";
    } else {
      VM_SERVICE::CallScriptMethod(VYN_STRING(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str()), COM_INSTANCE(), -1);
    }
    ASSERT_TRUE(SCHEDULER::IsRestartRequested());
    Passes(1);
    EXPECT_FALSE(SCHEDULER::IsFirstBoot()) << "restarted";
    EXPECT_FALSE(SCHEDULER::IsRestartRequested());
    EXPECT_EQ(SCHEDULER::GetThreadCount(), 1) << "the new boot thread";
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    SCHEDULER::KillAllThreads();
    SCHEDULER::DropRestartRequest();
    SCHEDULER::SetRunFlag(false);
    VM_OBJECT::Shutdown();
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM

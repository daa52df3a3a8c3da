// The break-point table and the stepping loop: toggling, hit and skip
// counts, one-shot points, explicit addresses kept through a class's debug
// information, and assembled threads stopping at break points, after a step
// out and after a step into without debug records.

#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Debug/InfoDebug.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {
namespace {

// The table is static and outlives a single test, so it is cleared on both sides of each one. That
// lets the tests rely on indexes starting at 0 and leaves no point behind for the stepping tests.
class BreakPointTable : public ::testing::Test {
 protected:
  void SetUp() override { BREAK_POINT_MANAGER::Clear(); }
  void TearDown() override { BREAK_POINT_MANAGER::Clear(); }
  // Add takes the line by pointer, so a local holds it. Points made here share file and line and
  // differ only in address and counts; the result is the index of the new point.
  static int32_t AddAt(const void* address, int32_t hits, int32_t skips) {
    int32_t line = 3;
    return BREAK_POINT_MANAGER::Add("a.vs", &line, hits, skips, address);
  }
};

TEST_F(BreakPointTable, TheLaterOfTwoAtOneAddressIsFound) {
  static const uint8_t code[16] = {};
  EXPECT_EQ(AddAt(code + 4, 0, 0), 0);
  EXPECT_EQ(AddAt(code + 8, 0, 0), 1);
  // The same file, line and address as the first point, yet a third entry appears: a point given
  // an explicit address is not toggled off by a repeat.
  EXPECT_EQ(AddAt(code + 4, 0, 0), 2);
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByAddress(code + 4), 2);
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByAddress(code + 8), 1);
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByAddress(code), -1);
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByAddress(nullptr), -1);
  // Both lookups meet duplicates but answer differently: by address the newest wins (2), by file
  // and line the oldest (0). File names are compared with case.
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByFileAndLine("a.vs", 3), 0);
  EXPECT_EQ(BREAK_POINT_MANAGER::FindByFileAndLine("A.vs", 3), -1);
}

TEST_F(BreakPointTable, AddingByFileAndLineTwiceTogglesItOff) {
  int32_t line = 12;
  // No block keeps a record: the point stays unresolved, its line unchanged.
  EXPECT_EQ(BREAK_POINT_MANAGER::Add("b.vs", &line, 0, 0, nullptr), 0);
  EXPECT_EQ(line, 12);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetData(0)->address, nullptr);
  // Another line is another point.
  line = 13;
  EXPECT_EQ(BREAK_POINT_MANAGER::Add("b.vs", &line, 0, 0, nullptr), 1);
  line = 12;
  EXPECT_EQ(BREAK_POINT_MANAGER::Add("b.vs", &line, 0, 0, nullptr), -1);
  ASSERT_EQ(BREAK_POINT_MANAGER::GetCount(), 1);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetLine(0), 13);
  EXPECT_STREQ(BREAK_POINT_MANAGER::GetFileName(0), "b.vs");
}

// Each answer is one arrival at the point. Skips are used up first and answer false; after that
// each hit answers true and counts down, and the point removes itself on the last one. With skip 2
// and hit 1 the answers are false, false, true, and the table is empty. A hit count of 0 means no
// limit, so such a point stays.
TEST_F(BreakPointTable, HitAndSkipCounts) {
  static const uint8_t code[4] = {};
  struct CASE {
    const char* name;
    int32_t hits;
    int32_t skips;
    std::vector<bool> answers;
    bool staysAfter;
  };
  const CASE cases[] = {
      {"skip 2, hit 1", 1, 2, {false, false, true}, false},
      {"hit 0 stays", 0, 0, {true, true, true, true}, true},
      {"hit 3 counts down", 3, 0, {true, true, true}, false},
      {"skip 1, hit 0", 0, 1, {false, true, true}, true},
  };
  for (const CASE& c : cases) {
    BREAK_POINT_MANAGER::Clear();
    ASSERT_EQ(AddAt(code, c.hits, c.skips), 0);
    // One-shot depends on the hit count alone: the first case is one-shot although two skips still
    // lie before its hit.
    EXPECT_EQ(BREAK_POINT_MANAGER::IsOneShot(0), c.hits == 1) << c.name;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      // Checked before every arrival, because a point removed too early would also answer false
      // and could pass for a skip.
      ASSERT_EQ(BREAK_POINT_MANAGER::GetCount(), 1) << c.name << " arrival " << i;
      EXPECT_EQ(BREAK_POINT_MANAGER::Hit(0), c.answers[i]) << c.name << " arrival " << i;
    }
    EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), c.staysAfter ? 1 : 0) << c.name;
    // The configured skip count is kept apart from the running one: in the last case it still
    // reads 1 after that skip has been spent.
    if (c.staysAfter) EXPECT_EQ(BREAK_POINT_MANAGER::GetData(0)->initialSkipCount, c.skips) << c.name;
  }
}

TEST_F(BreakPointTable, IndexesOutsideTheTableAreRefused) {
  static const uint8_t code[4] = {};
  AddAt(code, 0, 0);
  // With one point only index 0 is valid; these are below the range, just past its end and far
  // outside it.
  for (int32_t index : {-1, 1, 1000}) {
    EXPECT_FALSE(BREAK_POINT_MANAGER::Hit(index));
    EXPECT_FALSE(BREAK_POINT_MANAGER::Remove(index));
    EXPECT_EQ(BREAK_POINT_MANAGER::GetData(index), nullptr);
    EXPECT_STREQ(BREAK_POINT_MANAGER::GetFileName(index), "");
    EXPECT_EQ(BREAK_POINT_MANAGER::GetLine(index), -1);
    EXPECT_FALSE(BREAK_POINT_MANAGER::IsOneShot(index));
  }
  EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), 1);
  EXPECT_TRUE(BREAK_POINT_MANAGER::Remove(0));
  EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), 0);
}

TEST_F(BreakPointTable, ResolvingKeepsExplicitAddresses) {
  static const uint8_t code[4] = {};
  AddAt(code, 0, 0);
  int32_t line = 7;
  BREAK_POINT_MANAGER::Add("c.vs", &line, 0, 0, nullptr);
  // No block has debug records here, so neither point can be found by file and line. The first
  // must keep the address it was given, and the second stays null with its line unchanged.
  BREAK_POINT_MANAGER::ResolveAll();
  EXPECT_EQ(BREAK_POINT_MANAGER::GetData(0)->address, code);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetData(1)->address, nullptr);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetLine(1), 7);
}

// Runs assembled programs under the scheduler. The debug mode and the break points are static, so
// they are reset around each test as well as the machine itself.
class STEPPING_TEST : public TEST::VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    TEST::VM_MACHINE_TEST::SetUp();
    BREAK_POINT_MANAGER::Clear();
  }
  // Points hold raw addresses into byte code, so they are dropped, and debugging is switched off,
  // before the base fixture takes the machine down.
  void TearDown() override {
    SCHEDULER::SetDebugMode(0);
    BREAK_POINT_MANAGER::Clear();
    TEST::VM_MACHINE_TEST::TearDown();
  }
  // The address of the n-th instruction (from 0) of a method's block.
  static uint8_t* Instruction(int32_t classIndex, int32_t method, int32_t n) {
    CLASS_VM* record = CLASS_VM::GetClass(classIndex);
    BYTE_CODE* block = record->GetInfo()->GetMethod(method, false, classIndex)->GetBlock();
    uint8_t* at = block->GetData();
    // Instructions differ in length, so the n-th can only be reached by walking from the start.
    // The second argument is the number of bytes left in the block. The caller must keep n within
    // the method, as the loop does not check it.
    for (int32_t i = 0; i < n; ++i)
      at += INSTRUCTION_TABLE::GetInstructionLength(at, static_cast<int32_t>(block->GetData() + block->GetSize() - at));
    return at;
  }
};

// Instructions 0 to 2 put 7 into the first static word and 3 to 6 put 9 into the second. Stopping
// at instruction 3 therefore falls exactly between the stores, which the tests see as 7 and 0.
const char* const TWO_STORES = R"(
boot 0
class 0 Main
  statics 8
  method 0 entry
    59.38 i32 7
    59.47 i16 0
    59.46
    59.38 i32 9
    59.47 i16 0
    59.9 i32 4
    59.46
    4.7
)";

TEST_F(STEPPING_TEST, AnExplicitAddressBreakPointStopsTheThread) {
  Boot(TWO_STORES);
  uint8_t* second = Instruction(0, 0, 3);
  int32_t line = -1;
  // An empty file name and line -1 leave the address as the only thing that identifies the point.
  BREAK_POINT_MANAGER::Add("", &line, 0, 0, second);
  SCHEDULER::SetDebugMode(3);
  Passes(1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
  // The check comes before execution: the thread rests on the marked instruction, with the first
  // store done and the second not begun.
  EXPECT_EQ(thread->m_ip, second);
  EXPECT_EQ(Static(0, 0), 7);
  EXPECT_EQ(Static(0, 1), 0);
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  EXPECT_FALSE(SCHEDULER::GetRunFlag());
  // Without debug records the place is unknown.
  EXPECT_EQ(SCHEDULER::GetBreakFile(), "");
  EXPECT_EQ(SCHEDULER::GetBreakLine(), -1);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), 1);
}

TEST_F(STEPPING_TEST, ASkippedArrivalEndsTheTurnAndTheNextTurnGoesOn) {
  Boot(TWO_STORES);
  int32_t line = -1;
  // Hit count 0 with one skip: the first arrival is passed over and any later one would break.
  BREAK_POINT_MANAGER::Add("", &line, 0, 1, Instruction(0, 0, 3));
  SCHEDULER::SetDebugMode(3);
  Passes(1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  EXPECT_EQ(SCHEDULER::GetThreadAt(0)->GetState(), INTERPRETER::RUN);
  EXPECT_EQ(Static(0, 1), 0);
  EXPECT_TRUE(SCHEDULER::GetRunFlag());
  // The next turn starts with the instruction it stopped before.
  Passes(1);
  // The skip is spent, so a second check at this address would have stopped the thread. Reaching 9
  // shows that a turn runs its first instruction without asking the table again.
  EXPECT_EQ(Static(0, 1), 9);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
}

// Main calls Inner, which sleeps inside, then stores 5; back in Main, 3.
const char* const NESTED = R"(
boot 0
class 0 Main
  statics 8
  method 0 entry
    59.11
    4.5 i16 0 i16 1
    59.38 i32 3
    59.47 i16 0
    59.9 i32 4
    59.46
    4.7
  method 1
    59.11
    59.12
    59.38 i32 100
    57.0
    59.38 i32 5
    59.47 i16 0
    59.46
    4.6 i16 4
)";

TEST_F(STEPPING_TEST, StepOutStopsAtTheCallersReturnAddress) {
  Boot(NESTED);
  Passes(1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  ASSERT_EQ(thread->GetState(), INTERPRETER::SLEEP);
  ASSERT_EQ(thread->GetCallDepth(), 1);
  // Set while the thread sleeps inside Inner, at depth 1, so that there is a caller to step out
  // to.
  SCHEDULER::SetDebugMode(6);
  // Inner sleeps for 100; without moving the clock the next pass would find the thread still
  // asleep.
  m_time->Advance(100.0f);
  Passes(1);
  EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
  // Instruction 1 of Main is the call, so 2 is its return address. Inner has finished and stored
  // 5, while Main has not yet stored 3.
  EXPECT_EQ(thread->m_ip, Instruction(0, 0, 2));
  EXPECT_EQ(thread->GetCallDepth(), 0);
  EXPECT_EQ(Static(0, 0), 5);
  EXPECT_EQ(Static(0, 1), 0);
  // The planted point was one-shot.
  EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), 0);
}

TEST_F(STEPPING_TEST, BreakNowStopsAfterOneInstruction) {
  Boot(TWO_STORES);
  SCHEDULER::SetDebugMode(7);
  Passes(1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
  // No break point is involved: the mode lets instruction 0 run and stops before instruction 1.
  EXPECT_EQ(thread->m_ip, Instruction(0, 0, 1));
  EXPECT_EQ(thread->GetCallStack(), "Main::Main_m0()");
}

TEST_F(STEPPING_TEST, StepIntoWithoutDebugRecordsBreaksAtTheNextInstruction) {
  Boot(TWO_STORES);
  SCHEDULER::SetDebugMode(5);
  Passes(1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED);
  // First instruction: no record, the mode becomes break now; the second
  // runs, then it stops.
  EXPECT_EQ(thread->m_ip, Instruction(0, 0, 2));
  EXPECT_EQ(thread->m_debugRunMode, 7);
}

TEST_F(STEPPING_TEST, StepOverRunsTheCalledMethodWhole) {
  Boot(TEST::CALLS_PROGRAM);
  int32_t line = -1;
  uint8_t* call = Instruction(0, 0, 9);
  // Hit count 1 makes the point vanish when it stops the thread, so the empty table at the end
  // also proves that the planted point is gone.
  BREAK_POINT_MANAGER::Add("", &line, 1, 0, call);
  SCHEDULER::SetDebugMode(3);
  Passes(1);
  INTERPRETER* thread = SCHEDULER::GetThreadAt(0);
  ASSERT_EQ(thread->GetState(), INTERPRETER::BREAKED);
  ASSERT_EQ(thread->m_ip, call);
  EXPECT_EQ(Static(0, 1), 0);
  // Stepping over the virtual call plants a one-shot point at its return
  // address. Without debug records the call's place and the return's are
  // both unknown, hence equal: the step goes on from there.
  SCHEDULER::SetRunFlag(true);
  SCHEDULER::SetDebugMode(4);
  Passes(1);
  EXPECT_EQ(Static(0, 1), 222);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetCount(), 0);
  EXPECT_EQ(SCHEDULER::GetThreadCount(), 0);
}

TEST(InstructionDescriptions, NoInstructionHasADescription) {
  TEST::VM_LOG_CAPTURE log;
  const uint8_t code[8] = {59, 38, 0, 0, 1, 0, 0, 0};
  char buffer[64] = "x";
  EXPECT_FALSE(INSTRUCTION_TABLE::DescribeInstruction(code, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "ERROR_READING_OPCODE");
  EXPECT_EQ(log.Warnings(), 1);
  // Six bytes hold five characters and the terminator, so the text is cut to fit and still ends
  // properly.
  char small[6] = {};
  EXPECT_FALSE(INSTRUCTION_TABLE::DescribeInstruction(code, small, sizeof(small)));
  EXPECT_STREQ(small, "ERROR");
  int32_t group = 0;
  int32_t index = 0;
  INSTRUCTION_TABLE::DecodeOpcode(code, group, index);
  EXPECT_EQ(group, 59);
  EXPECT_EQ(index, 38);
}

TEST(SourceLocations, FromARecordAndAnOffset) {
  INFO_DEBUG record;
  record.sourceName = "a.vs";
  record.lines = {{0, 10}, {12, 11}};
  struct CASE {
    int32_t offset;
    const char* file;
    int32_t line;
  };
  for (const CASE& c : {CASE{0, "a.vs", 10}, CASE{11, "a.vs", 10}, CASE{12, "a.vs", 11}, CASE{-4, "", -1}}) {
    // Filled with stale values so that a failed lookup must overwrite both outputs, with an empty
    // name and -1.
    VYN_STRING file = "old";
    int32_t line = 99;
    INTERPRETER::GetSourceLocation(&record, c.offset, file, line);
    EXPECT_EQ(file, c.file) << c.offset;
    EXPECT_EQ(line, c.line) << c.offset;
  }
  VYN_STRING file = "old";
  int32_t line = 99;
  INTERPRETER::GetSourceLocation(static_cast<const INFO_DEBUG*>(nullptr), 0, file, line);
  EXPECT_EQ(file, "");
  EXPECT_EQ(line, -1);
}

}  // namespace
}  // namespace VYN::VM

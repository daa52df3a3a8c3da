// Every instruction of the table run through the script machine over
// hostile operands and under a heap that refuses, as the method sweep does
// for the engine's methods. Each instruction of the table has a row saying
// what it takes from the stack and whether it may ask the heap for memory;
// an instruction without a row fails the sweep.
//
// One program per instruction: its entry method interns a literal, makes a
// text of its own, then pushes sixteen words chosen by the test (a fill)
// and runs the instruction once, its immediates zero (a jump's target the
// next instruction, a literal's text "keep"). The fills name what a script
// may hand an instruction that is no operand of its kind: a literal and its
// words, the thread's object, its stack and an event's buffer, an engine
// text and its words, a freed text's words, odd addresses and the last
// bytes of script memory. Each run must end without a sanitizer report,
// failure report or exception, leave the engine's text and (for the text
// instructions) the literal as they were, and close every scope it opened.
// The same programs with a sound text as every operand then run under a
// heap that refuses the Nth request, for each N up to the run's last
// request: a refusal is a script error and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Memory/EngineHeapRefusal.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionTable.h"
#include "TestKit/Sources/FakeSaveSections.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {
namespace {

// What an instruction takes from the stack (besides plain numbers).
enum OPERANDS : uint8_t {
  NOTHING = 0,          // works on registers, immediates or the thread only
  WORDS = 1,            // numbers and stack words
  ADDRESSES = 2,        // addresses of values it reads or writes
  TEXTS = 3,            // texts: their addresses, or their words by value
  REFERENCES = 4,       // engine-object references (their addresses)
  VALUES = 5,           // engine values (their addresses)
  BLOCK = 6,            // an argument block (a service call's, or an engine call's)
  // Asks the scheduler's pass to restart the whole machine, reading nothing:
  // not run here (the machine's own tests restart it).
  RESTART = 7,
};

struct ROW {
  int32_t group;
  int32_t first;
  int32_t last;
  OPERANDS operands;
  bool allocates;  // may ask the heap for memory on the script's behalf
  const char* what;
};

// Every instruction of the table, by group and index range.
constexpr ROW ROWS[] = {
    {4, 0, 2, WORDS, false, "jumps, conditional on a popped byte"},
    {4, 3, 5, ADDRESSES, true, "calls (object address popped; the call's shadow record)"},
    {4, 6, 9, WORDS, false, "returns"},
    {4, 10, 10, ADDRESSES, true, "call holding its class"},
    {4, 11, 11, WORDS, false, "return releasing its class"},
    {4, 12, 13, WORDS, false, "and / or jumps"},
    {5, 0, 255, ADDRESSES, false, "bool operations"},
    {6, 0, 255, ADDRESSES, true, "bool conversions (to a text among them) and save, load"},
    {7, 0, 255, ADDRESSES, true, "bool conversions (repeated) and save, load"},
    {11, 0, 255, ADDRESSES, false, "int operations"},
    {12, 0, 255, ADDRESSES, true, "int conversions (to a text among them) and save, load"},
    {13, 0, 255, ADDRESSES, true, "int conversions (repeated) and save, load"},
    {14, 0, 255, ADDRESSES, false, "float operations"},
    {15, 0, 255, ADDRESSES, true, "float conversions (to a text among them) and save, load"},
    {16, 0, 255, ADDRESSES, true, "float conversions (repeated) and save, load"},
    {17, 0, 255, TEXTS, true, "generic string operations: assign, append, concatenate, compare, construct, destroy, copy"},
    {18, 0, 2, TEXTS, true, "string literals (interned into their block on the first run)"},
    {18, 3, 255, TEXTS, true, "own string operations: conversions, index, change, case, find, save, load"},
    {19, 0, 255, TEXTS, true, "own string operations (repeated from 18.3)"},
    {20, 0, 255, ADDRESSES, false, "pointer operations"},
    {23, 0, 255, REFERENCES, true, "reference operations (to a text among them)"},
    {26, 0, 255, VALUES, true, "value types and object ids: operations, conversions to texts, save, load"},
    {27, 0, 255, VALUES, true, ""},
    {28, 0, 255, VALUES, true, ""},
    {29, 0, 255, VALUES, true, ""},
    {30, 0, 255, VALUES, true, ""},
    {31, 0, 255, VALUES, true, ""},
    {32, 0, 255, VALUES, true, ""},
    {33, 0, 255, VALUES, true, ""},
    {34, 0, 255, VALUES, true, ""},
    {35, 0, 255, VALUES, true, ""},
    {36, 0, 255, VALUES, true, ""},
    {37, 0, 255, VALUES, true, ""},
    {38, 0, 255, VALUES, true, ""},
    {39, 0, 255, VALUES, true, ""},
    {40, 0, 255, VALUES, true, ""},
    {41, 0, 255, VALUES, true, ""},
    {42, 0, 255, VALUES, true, ""},
    {43, 0, 255, VALUES, true, ""},
    {44, 0, 255, VALUES, true, ""},
    {45, 0, 255, VALUES, true, ""},
    {46, 0, 255, VALUES, true, ""},
    {47, 0, 255, VALUES, true, ""},
    {48, 0, 255, VALUES, true, ""},
    {49, 0, 255, VALUES, true, ""},
    {50, 0, 255, VALUES, true, ""},
    {51, 0, 255, VALUES, true, ""},
    {52, 0, 255, VALUES, true, ""},
    {53, 0, 255, REFERENCES, true, "engine-object references: assign, compare, construct, destroy, conversions"},
    {54, 0, 255, REFERENCES, true, "engine-object references: own operations, script classes moved"},
    {55, 0, 255, REFERENCES, true, "engine-object references: own operations (third table)"},
    {56, 0, 255, BLOCK, true, "old-model commands: begin, parameters, link, create, destroy"},
    {57, 0, 1, BLOCK, true, "thread services: sleep, child thread"},
    {57, 2, 2, BLOCK, true, "thread services: start a class's thread"},
    {57, 3, 4, BLOCK, false, "thread services: kill, clock"},
    {57, 5, 5, RESTART, false, "thread services: restart (asked, run by the scheduler's pass)"},
    {57, 6, 23, BLOCK, false, "thread services: waits, queries, pause, integers, event threads, times"},
    {57, 24, 24, BLOCK, true, "thread services: child of another thread"},
    {58, 0, 255, BLOCK, true, "debug services: message box, print, authoring output and log"},
    {59, 0, 35, WORDS, false, "stack, registers and offsets"},
    {59, 36, 37, NOTHING, false, "data in the code"},
    {59, 38, 40, WORDS, false, "values and constants"},
    {59, 41, 46, ADDRESSES, false, "loads, stores and copies through addresses"},
    {59, 47, 51, WORDS, false, "static data, drops, index arithmetic"},
    {59, 52, 57, WORDS, false, "loop indices"},
    {59, 58, 59, WORDS, true, "loops (the loop record)"},
    {59, 60, 61, WORDS, true, "blocks a script allocates and frees"},
    {59, 62, 62, WORDS, false, "engine globals"},
    {60, 0, 255, BLOCK, true, "engine methods and engine objects (the engine call)"},
};

const ROW* RowOf(int32_t group, int32_t index) {
  for (const ROW& row : ROWS)
    if (row.group == group && index >= row.first && index <= row.last) return &row;
  return nullptr;
}

// Every instruction of the table: group and index.
std::vector<std::pair<int32_t, int32_t>> Instructions() {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (int32_t group = 0; group < INSTRUCTION_TABLE::GROUP_COUNT; ++group)
    for (int32_t index = 0; index < INSTRUCTION_TABLE::GetGroupSize(group) && index < 256; ++index)
      if (INSTRUCTION_TABLE::GetEntry(group, index)) list.emplace_back(group, index);
  return list;
}

// The static words of the sweep's class (statics 256): 0 to 14 written by
// the test before each run, 15 to 26 by the program's prologue, the text T
// at byte 160 (words 40 to 42), the fill's sixteen offsets at words 44 to 59.
enum WORD : int32_t {
  W_OBJECT = 0,        // the thread's own object
  W_STACK = 1,         // its stack's base
  W_EVENT = 2,         // an event buffer of the thread
  W_ENGINE_WORDS = 3,  // 3 to 5: the words of an engine text (600 letters)
  W_ENGINE = 6,        // the engine text's address
  W_FREED_WORDS = 7,   // 7 to 9: the words of a text freed since
  W_ODD = 10,          // the object's address + 1
  W_OBJECT_LAST = 11,  // the object's last byte
  W_OBJECT_END4 = 12,  // the object's last word
  W_STACK_LAST = 13,   // the stack's last two bytes
  W_UNMADE = 14,       // a value never made (the fill pattern)
  W_LITERAL = 15,      // the literal "keep"
  W_LITERAL_WORDS = 16,  // 16 to 18: its words
  W_TEXT = 19,         // T, a text of the script (600 letters)
  W_TEXT_WORDS = 24,   // 24 to 26: T's words
  W_ZERO = 27,         // 0
  W_OBJECT_TEXT = 28,  // 28 to 30: words naming the thread's object {object, 0, 600}
  W_OBJECT_TEXT_AT = 31,  // their address
  W_DONE = 32,         // 1 once the instruction returned without a script error
  W_FILL = 44,
};
constexpr int32_t INSTANCE_SIZE = 640;
constexpr int32_t TEXT_BYTE = 160;

// The sixteen stack words of a run, deepest first, as static words.
struct FILL {
  std::string name;
  std::vector<int32_t> words;
};

// A pattern of words repeated over the sixteen slots.
FILL Repeated(const char* name, const std::vector<int32_t>& pattern) {
  FILL fill{name, {}};
  for (size_t k = 0; k < 16; ++k) fill.words.push_back(pattern[k % pattern.size()]);
  return fill;
}

// Addresses and words by value that are no operand of their kind.
const struct {
  const char* name;
  int32_t word;
} HOSTILE_ADDRESSES[] = {
    {"the thread's object", W_OBJECT},
    {"a literal", W_LITERAL},
    {"the thread's stack", W_STACK},
    {"an event's buffer", W_EVENT},
    {"an engine text", W_ENGINE},
    {"an odd address", W_ODD},
    {"the last byte of the object", W_OBJECT_LAST},
    {"the last word of the object", W_OBJECT_END4},
    {"the last bytes of the stack", W_STACK_LAST},
    {"a value never made", W_UNMADE},
    {"words naming the thread's object", W_OBJECT_TEXT_AT},
};
const struct {
  const char* name;
  int32_t first;
} HOSTILE_WORDS[] = {
    {"a literal's words", W_LITERAL_WORDS},
    {"an engine text's words", W_ENGINE_WORDS},
    {"a freed text's words", W_FREED_WORDS},
    {"the thread's object's words", W_OBJECT_TEXT},
};

// Every slot the same hostile word, and every slot hostile words by value
// at each of their three alignments against the top (the first program of
// each instruction runs the thread's object first: see LiteralKept).
std::vector<FILL> HostileFills() {
  std::vector<FILL> fills;
  for (const auto& a : HOSTILE_ADDRESSES) fills.push_back(Repeated(a.name, {a.word}));
  for (const auto& w : HOSTILE_WORDS)
    for (int32_t shift = 0; shift < 3; ++shift)
      fills.push_back(Repeated(w.name, {w.first + shift % 3, w.first + (shift + 1) % 3, w.first + (shift + 2) % 3}));
  return fills;
}

// The operand shapes of a text instruction: up to four operands from the
// top, each T's address (A), a zero word (N) or T's words by value (V);
// deeper slots hold zeros. A shape the instruction runs without a script
// error is one of its sound shapes.
std::vector<std::string> Shapes() {
  std::vector<std::string> shapes;
  std::vector<std::string> last = {""};
  for (int32_t depth = 1; depth <= 4; ++depth) {
    std::vector<std::string> longer;
    for (const std::string& shape : last)
      for (char token : {'A', 'N', 'V'}) longer.push_back(token + shape);
    shapes.insert(shapes.end(), longer.begin(), longer.end());
    last = longer;
  }
  return shapes;
}
// The fill of a shape (tokens deepest first); substitute, when not negative,
// replaces token `at`: an A by the static word `hostile`, a V by the three
// words from `hostile`.
FILL ShapeFill(const std::string& shape, int32_t at = -1, int32_t hostile = 0) {
  std::vector<int32_t> words;
  for (int32_t i = 0; i < static_cast<int32_t>(shape.size()); ++i) {
    const bool swap = i == at;
    if (shape[static_cast<size_t>(i)] == 'A') words.push_back(swap ? hostile : W_TEXT);
    if (shape[static_cast<size_t>(i)] == 'N') words.push_back(W_ZERO);
    if (shape[static_cast<size_t>(i)] == 'V')
      for (int32_t k = 0; k < 3; ++k) words.push_back((swap ? hostile : W_TEXT_WORDS) + k);
  }
  FILL fill{"shape " + shape, std::vector<int32_t>(16 - words.size(), W_ZERO)};
  fill.words.insert(fill.words.end(), words.begin(), words.end());
  return fill;
}

std::string SweepAt(int32_t byte) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n"; }
std::string SweepStore(int32_t byte) { return SweepAt(byte) + "    59.46\n"; }

// The instruction's line: immediates zero, a jump to the next instruction.
std::string InstructionLine(int32_t group, int32_t index) {
  if (group == 18 && index <= 2) return TEST::Literal(index, "keep");
  uint8_t bytes[64] = {static_cast<uint8_t>(group), static_cast<uint8_t>(index)};
  const int32_t length = INSTRUCTION_TABLE::GetInstructionLength(bytes, sizeof(bytes));
  const INSTRUCTION_ENTRY* entry = INSTRUCTION_TABLE::GetEntry(group, index);
  std::string line = "    " + std::to_string(group) + "." + std::to_string(index);
  int32_t rest = length - 4;
  if (entry->kind == INSTRUCTION_ENTRY::JUMP) {
    line += " i32 " + std::to_string(length);
    rest -= 4;
  }
  if (rest > 0) line += " hex " + std::string(static_cast<size_t>(2 * rest), '0');
  return line + "\n";
}

std::string SweepProgram(int32_t group, int32_t index) {
  std::string code;
  // The literal's address and words; T a copy of a 600-letter literal, its
  // address and words.
  code += TEST::Literal(2, "keep") + SweepStore(4 * W_LITERAL);
  for (int32_t k = 0; k < 3; ++k)
    code += SweepAt(4 * W_LITERAL) + "    59.10\n    59.9 i32 " + std::to_string(4 * k) + "\n    59.10\n" +
            SweepStore(4 * (W_LITERAL_WORDS + k));
  code += SweepAt(TEXT_BYTE) + "    59.11\n" + TEST::Literal(2, std::string(600, 'T')) + "    17.58\n";
  code += SweepAt(TEXT_BYTE) + SweepStore(4 * W_TEXT);
  for (int32_t k = 0; k < 3; ++k) code += SweepAt(TEXT_BYTE + 4 * k) + "    59.10\n" + SweepStore(4 * (W_TEXT_WORDS + k));
  // The fill: static word (offset at word W_FILL + k) for each slot.
  for (int32_t k = 0; k < 16; ++k)
    code += SweepAt(4 * (W_FILL + k)) + "    59.10\n    59.47 i16 0\n    59.49\n    59.10\n";
  code += InstructionLine(group, index);
  code += "    59.38 i32 1\n" + SweepStore(4 * W_DONE) + "    4.7\n";
  return "boot 0\nclass 0 Sweep\n  instance " + std::to_string(INSTANCE_SIZE) +
         "\n  statics 256\n  method 0 entry\n" + code;
}

class InstructionSweep : public TEST::VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    m_wasTracking = INTERPRETER::IsDynamicTracking();
    m_scriptOutput = VM_OBJECT::GetScriptOutput();
    INTERPRETER::SetDynamicTracking(true);
    INTERPRETER::SetInstructionLimit(2000);
    // A saved text under T's text as section name and key 0, for the loads.
    m_sections.m_sections[std::string(600, 'T')][0].data = {2, 0, 0, 0, 'Z', 'Z'};
  }
  void TearDown() override {
    EngineHeapRefuseRequest(0);
    INTERPRETER::SetInstructionLimit(-1);
    INTERPRETER::SetDynamicTracking(m_wasTracking);
    VM_OBJECT::SetScriptOutput(m_scriptOutput);
    VM_MACHINE_TEST::TearDown();
  }
  static uint8_t* Statics() { return CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }
  static void Put(int32_t word, uint32_t value) { std::memcpy(Statics() + 4 * word, &value, 4); }
  static uint32_t Get(int32_t word) {
    uint32_t value;
    std::memcpy(&value, Statics() + 4 * word, 4);
    return value;
  }
  static uint32_t WordOf(const void* p) { return OPERAND::WordOf(p); }

  // A new thread of the entry method, the test's words written for it; null
  // when none could be started.
  INTERPRETER* Start(const FILL& fill) {
    INTERPRETER* thread = SCHEDULER::StartMethodThread(0, 0);
    if (!thread) return nullptr;
    uint8_t* object = thread->m_object;
    Put(W_OBJECT, WordOf(object));
    Put(W_STACK, WordOf(thread->m_stackBase));
    Put(W_EVENT, WordOf(thread->EventBuffer(64)));
    const uint32_t engine[3] = {WordOf(m_engineText.GetRawBuffer()), static_cast<uint32_t>(m_engineText.GetSize()),
                                static_cast<uint32_t>(m_engineText.GetCapacity())};
    for (int32_t k = 0; k < 3; ++k) Put(W_ENGINE_WORDS + k, engine[k]);
    Put(W_ENGINE, WordOf(&m_engineText));
    for (int32_t k = 0; k < 3; ++k) Put(W_FREED_WORDS + k, m_freedWords[k]);
    Put(W_ODD, WordOf(object + 1));
    Put(W_OBJECT_LAST, WordOf(object + INSTANCE_SIZE - 1));
    Put(W_OBJECT_END4, WordOf(object + INSTANCE_SIZE - 4));
    Put(W_STACK_LAST, WordOf(thread->m_stackBase + thread->m_stackSize - 2));
    Put(W_UNMADE, INTERPRETER::WORD_RESERVED);
    Put(W_ZERO, 0);
    Put(W_DONE, 0);
    Put(W_OBJECT_TEXT, WordOf(object));
    Put(W_OBJECT_TEXT + 1, 0);
    Put(W_OBJECT_TEXT + 2, 600);
    Put(W_OBJECT_TEXT_AT, WordOf(Statics() + 4 * W_OBJECT_TEXT));
    object[0] = 0;
    for (int32_t k = 0; k < 16; ++k) Put(W_FILL + k, static_cast<uint32_t>(4 * fill.words[static_cast<size_t>(k)]));
    return thread;
  }
  // The end of a run: every thread gone, the run flag back, pause undone.
  void EndRun() {
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(true);
    if (SCHEDULER::IsPaused()) SCHEDULER::Resume();
    ResumeAllClasses();
  }
  // The literal's characters where its words named them before the
  // instruction ran (its words are script memory a plain store may change;
  // its characters are the text a string instruction must leave alone).
  // Its buffer is taken after the first run of a program, whose fill (the
  // thread's object) cannot reach the literal.
  bool LiteralKept() {
    if (m_literalBuffer == 0) m_literalBuffer = Get(W_LITERAL_WORDS);
    return m_literalBuffer != 0 && std::memcmp(OPERAND::Address(m_literalBuffer), "keep", 5) == 0;
  }
  void Boot(int32_t group, int32_t index) {
    m_literalBuffer = 0;
    VM_MACHINE_TEST::Boot(SweepProgram(group, index));
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(true);
  }

  // One run of the program over a fill, checked (the literal too for a
  // text instruction); whether the run was a script error.
  bool RunFill(const FILL& fill, const std::string& trace, bool text) {
    m_log.Clear();
    INTERPRETER* thread = Start(fill);
    EXPECT_NE(thread, nullptr) << trace;
    if (!thread) return true;
    const int32_t id = thread->GetId();
    const int32_t windows = SCRIPT_MEMORY::GetWindowCount();
    SCHEDULER::RunThread(thread, 0);
    const bool breaked = Get(W_DONE) != 1;
    if (SCHEDULER::FindThread(id) == thread) SCHEDULER::AfterRun(thread);
    EXPECT_EQ(m_log.Failures(), 0) << trace;
    EXPECT_EQ(SCRIPT_MEMORY::GetWindowCount(), windows) << trace;
    EXPECT_EQ(SCRIPT_MEMORY::s_running, nullptr) << trace;
    EXPECT_EQ(SCHEDULER::GetCurrentThread(), nullptr) << trace;
    EXPECT_EQ(m_engineText.GetRawBuffer(), m_engineBuffer) << trace;
    EXPECT_EQ(std::string(m_engineText.GetBuffer()), std::string(600, 'E')) << trace;
    if (text) EXPECT_TRUE(LiteralKept()) << trace << ": the literal was changed";
    EndRun();
    return breaked;
  }
  // The shapes the program's instruction runs without a script error, none
  // of them a deeper copy of another (deeper operands are not read).
  std::vector<std::string> SoundShapes(const std::vector<std::string>& shapes) {
    std::vector<std::string> sound;
    for (const std::string& shape : shapes) {
      bool longer = false;
      for (const std::string& found : sound)
        longer = longer || (shape.size() > found.size() && shape.compare(shape.size() - found.size(), found.size(),
                                                                         found) == 0);
      if (longer) continue;
      if (!RunFill(ShapeFill(shape), "shape " + shape, true)) sound.push_back(shape);
    }
    return sound;
  }
  void EndProgram() {
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }

  void SetFreedWords() {
    VYN_STRING freed(std::string(600, 'F').c_str());
    m_freedWords[0] = WordOf(freed.GetRawBuffer());
    m_freedWords[1] = static_cast<uint32_t>(freed.GetSize());
    m_freedWords[2] = static_cast<uint32_t>(freed.GetCapacity());
  }

  TEST::FAKE_SAVE_SECTIONS m_sections;
  bool m_wasTracking = false;
  bool m_scriptOutput = false;
  uint32_t m_literalBuffer = 0;
  VYN_STRING m_engineText{std::string(600, 'E').c_str()};
  const char* m_engineBuffer = m_engineText.GetRawBuffer();
  uint32_t m_freedWords[3] = {};
};

// Each instruction of the table has exactly one row, and each row names
// instructions of the table.
TEST_F(InstructionSweep, EveryInstructionHasARow) {
  for (const auto& [group, index] : Instructions()) {
    int32_t rows = 0;
    for (const ROW& row : ROWS) rows += row.group == group && index >= row.first && index <= row.last;
    EXPECT_EQ(rows, 1) << "instruction " << group << "." << index << " has " << rows << " rows in the sweep";
  }
  for (const ROW& row : ROWS) {
    bool names = false;
    for (int32_t index = row.first; index <= row.last && index < 256 && !names; ++index)
      names = INSTRUCTION_TABLE::GetEntry(row.group, index) != nullptr;
    EXPECT_TRUE(names) << "row " << row.group << "." << row.first << "-" << row.last << " names no instruction";
  }
}

TEST_F(InstructionSweep, HostileOperandsAreScriptErrorsOrHarmless) {
  SetFreedWords();
  const std::vector<FILL> fills = HostileFills();
  const std::vector<std::string> shapes = Shapes();
  int32_t soundShapes = 0;
  for (const auto& [group, index] : Instructions()) {
    const ROW* row = RowOf(group, index);
    ASSERT_NE(row, nullptr) << group << "." << index;
    const std::string name = std::to_string(group) + "." + std::to_string(index);
    if (row->operands == RESTART) continue;
    Boot(group, index);
    for (const FILL& fill : fills) {
      RunFill(fill, name + " over " + fill.name, row->operands == TEXTS);
      if (::testing::Test::HasFailure()) break;
    }
    // A text instruction also gets each hostile operand in one place of
    // each shape it runs without error, its other operands sound.
    if (row->operands == TEXTS && !::testing::Test::HasFailure()) {
      for (const std::string& shape : SoundShapes(shapes)) {
        ++soundShapes;
        for (int32_t at = 0; at < static_cast<int32_t>(shape.size()); ++at) {
          const char token = shape[static_cast<size_t>(at)];
          if (token == 'A')
            for (const auto& a : HOSTILE_ADDRESSES)
              RunFill(ShapeFill(shape, at, a.word), name + " with " + a.name + " for operand " + std::to_string(at) +
                                                      " of shape " + shape,
                      true);
          if (token == 'V')
            for (const auto& w : HOSTILE_WORDS)
              RunFill(ShapeFill(shape, at, w.first), name + " with " + w.name + " for operand " +
                                                         std::to_string(at) + " of shape " + shape,
                      true);
          if (::testing::Test::HasFailure()) break;
        }
      }
    }
    EndProgram();
    if (::testing::Test::HasFailure()) break;
  }
  // Every text instruction but the literals' and the construct and destroy
  // pairs takes operands: most of them found a sound shape.
  EXPECT_GT(soundShapes, 40);
}

// With sound operands (for a text instruction its sound shapes; for the
// others T's address or words in every slot), the run is repeated with the
// heap refusing its first request, then its second, and so on up to the
// last request the run makes: each refusal is a script error that names
// the script, or a request the code lives without; nothing escapes the run.
TEST_F(InstructionSweep, ARefusedRequestIsAScriptError) {
  const std::vector<std::string> shapes = Shapes();
  int32_t refusals = 0;
  for (const auto& [group, index] : Instructions()) {
    const std::string name = std::to_string(group) + "." + std::to_string(index);
    if (RowOf(group, index)->operands == RESTART) continue;
    Boot(group, index);
    std::vector<FILL> fills;
    if (RowOf(group, index)->operands == TEXTS) {
      for (const std::string& shape : SoundShapes(shapes)) fills.push_back(ShapeFill(shape));
    } else {
      fills.push_back(Repeated("T's address", {W_TEXT}));
      for (int32_t shift = 0; shift < 3; ++shift)
        fills.push_back(Repeated("T's words", {W_TEXT_WORDS + shift % 3, W_TEXT_WORDS + (shift + 1) % 3,
                                               W_TEXT_WORDS + (shift + 2) % 3}));
    }
    for (const FILL& fill : fills) {
      for (int64_t n = 1; n <= 200; ++n) {
        const std::string trace = name + " over " + fill.name + ", request " + std::to_string(n) + " refused";
        m_log.Clear();
        INTERPRETER* thread = Start(fill);
        ASSERT_NE(thread, nullptr) << trace;
        const int32_t id = thread->GetId();
        EngineHeapRefuseRequest(n);
        SCHEDULER::RunThread(thread, 0);
        const bool refused = EngineHeapRequestsBeforeRefusal() == 0;
        EngineHeapRefuseRequest(0);
        const bool breaked = SCHEDULER::FindThread(id) == thread && thread->GetState() == INTERPRETER::BREAKED;
        if (SCHEDULER::FindThread(id) == thread) SCHEDULER::AfterRun(thread);
        EXPECT_EQ(m_log.Failures(), 0) << trace;
        EXPECT_EQ(SCRIPT_MEMORY::GetWindowCount(), 0) << trace;
        EXPECT_EQ(SCHEDULER::GetCurrentThread(), nullptr) << trace;
        if (refused && breaked && m_log.Contains("more memory than there is"))
          EXPECT_TRUE(m_log.Contains("Sweep")) << trace << ": the script is not named";
        refusals += refused;
        EndRun();
        if (!refused || ::testing::Test::HasFailure()) break;
      }
      if (::testing::Test::HasFailure()) break;
    }
    EndProgram();
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(refusals, 0);
}

}  // namespace
}  // namespace VYN::VM

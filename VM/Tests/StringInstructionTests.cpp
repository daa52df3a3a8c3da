// The string instructions run in assembled programs: strings built from
// literals into static data, one table of cases for the operations of
// groups 17 to 19 (result, script error, stack left at its base), the pad
// glyphs of concatenation, index and damaged-string errors, literal
// interning and the ownership of constructed strings.

#include "KernelCore/Sources/Tools/PadButtonGlyph.h"
#include "TestKit/Sources/FakeSaveSections.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {
namespace {

// Static data: string S0 at byte 0, S1 at 12, S2 at 24, a result word at 36.
std::string At(int32_t byte) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n"; }
using TEST::Hex;
using TEST::Literal;
// S at byte becomes a local copy of text.
std::string Make(int32_t byte, const std::string& text) { return At(byte) + "    59.11\n" + Literal(2, text) + "    17.58\n"; }
// A string passed by value: the three words of S at byte.
std::string Value(int32_t byte) { return At(byte) + "    59.41 i16 12\n"; }
std::string Word(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
const char* const SLEEP_AND_END = "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n";

class STRING_TEST : public TEST::VM_MACHINE_TEST {
 protected:
  // instance: the size of the thread's own object (0: the least).
  void Run(const std::string& code, int32_t instance = 0) {
    Boot("boot 0\nclass 0 Strings\n" + (instance > 0 ? "  instance " + std::to_string(instance) + "\n" : std::string()) +
         "  statics 48\n  method 0 entry\n" + code + SLEEP_AND_END);
    Passes(1);
  }
  static const VYN_STRING& S(int32_t byte) {
    return *reinterpret_cast<const VYN_STRING*>(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + byte);
  }
  void End() {
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
};

struct STRING_CASE {
  const char* name;
  std::string code;
  int32_t textAt;  // -1: no string checked
  const char* text;
  int32_t word = -99;  // expected result word (masked), -99: none
  int32_t mask = -1;
  bool error = false;
};

TEST_F(STRING_TEST, OperationsTable) {
  const std::string ab = Make(0, "ab") + Make(24, "cd");
  const auto binary = [](const char* op) { return At(0) + At(12) + At(24) + "    " + op + "\n"; };
  const auto compare = [](const char* op) { return At(0) + At(36) + At(24) + "    " + op + "\n"; };
  const auto unary = [](const char* op) { return At(0) + At(36) + "    " + op + "\n"; };
  const auto indexed = [](const char* op, int32_t index, int32_t result) {
    return At(0) + At(result) + Word(index) + "    " + op + "\n";
  };
  const auto setChar = [](int32_t index) { return At(0) + "    59.11\n" + Word(index) + Value(24) + "    18.9\n"; };
  const auto find = [](const char* op) { return At(0) + At(36) + Value(24) + "    " + op + "\n"; };
  const STRING_CASE cases[] = {
      {"concatenation", ab + binary("17.29"), 12, "abcd"},
      {"pad glyph of BTN 1", Make(0, "BTN ") + Make(24, "1") + binary("17.29"), 12, "(A)"},
      {"pad glyph of BTN 16", Make(0, "BTN 1") + Make(24, "6") + binary("17.29"), 12, "(LEFT)"},
      {"no glyph for 12", Make(0, "BTN 1") + Make(24, "2") + binary("17.29"), 12, "BTN 12"},
      {"(1) needs BTN", Make(0, "(1") + Make(24, ")") + binary("17.29"), 12, "(1)"},
      {"add assign appends", ab + At(0) + "    59.11\n" + At(24) + "    17.9\n", 0, "abcd"},
      {"add assign to itself", Make(0, "ab") + At(0) + "    59.11\n" + At(0) + "    17.9\n", 0, "abab"},
      {"assign copies", ab + At(12) + "    59.11\n" + At(0) + "    17.13\n", 12, "ab"},
      {"assign to itself", ab + At(0) + "    59.11\n" + At(0) + "    17.13\n", 0, "ab"},
      {"equal", Make(0, "x") + Make(24, "x") + compare("17.21"), -1, nullptr, 1, 0xFF},
      {"not equal", Make(0, "x") + Make(24, "x") + compare("17.20"), -1, nullptr, 0, 0xFF},
      {"empty is less", Make(24, "a") + compare("17.25"), -1, nullptr, 1, 0xFF},
      {"greater", Make(0, "b") + Make(24, "a") + compare("17.23"), -1, nullptr, 1, 0xFF},
      {"greater equal is case-sensitive", Make(0, "B") + Make(24, "a") + compare("17.22"), -1, nullptr, 0, 0xFF},
      {"less equal", Make(0, "a") + Make(24, "a") + compare("17.24"), -1, nullptr, 1, 0xFF},
      {"to bool ignores case", Make(0, "TrUe") + unary("18.3"), -1, nullptr, 1, 0xFF},
      {"to bool of yes", Make(0, "yes") + unary("19.0"), -1, nullptr, 0, 0xFF},
      {"to char", Make(0, "321") + unary("18.4"), -1, nullptr, 65, 0xFF},
      {"to int takes the leading number", Make(0, "42abc") + unary("18.5"), -1, nullptr, 42},
      {"to int without number", Make(0, "abc") + unary("19.2"), -1, nullptr, 0},
      {"to float", Make(0, "2.5") + unary("18.6"), -1, nullptr, 0x40200000},
      {"length", Make(0, "hello") + unary("18.7"), -1, nullptr, 5},
      {"char at", Make(0, "abc") + indexed("18.8", 1, 12), 12, "b"},
      {"char at beyond is a blank", Make(0, "abc") + indexed("18.8", 4, 12), 12, " ", -99, -1, true},
      {"char at negative", Make(0, "abc") + indexed("18.8", -1, 12), 12, " ", -99, -1, true},
      {"char at of an empty string", indexed("18.8", 1, 12), 12, " ", -99, -1, true},
      {"char code above 127 is negative", Make(0, "\xE9") + indexed("18.18", 0, 36), -1, nullptr, -23},
      {"char code at the length", Make(0, "ab") + indexed("18.18", 2, 36), -1, nullptr, 0},
      {"char code of an empty string", indexed("19.15", 0, 36), -1, nullptr, 0},
      {"char code beyond", Make(0, "ab") + indexed("18.18", 3, 36), -1, nullptr, -1, -1, true},
      {"char code negative", Make(0, "ab") + indexed("18.18", -5, 36), -1, nullptr, -1, -1, true},
      {"set char", Make(0, "abc") + Make(24, "X") + setChar(1), 0, "aXc"},
      {"set char of two characters", Make(0, "abc") + Make(24, "XY") + setChar(2), 0, "abX", -99, -1, true},
      {"set char of an empty text", Make(0, "abc") + setChar(2), 0, "abc", -99, -1, true},
      {"set char at the length", Make(0, "abc") + Make(24, "X") + setChar(3), 0, "abc", -99, -1, true},
      {"set char negative", Make(0, "abc") + Make(24, "X") + setChar(-1), 0, "abc", -99, -1, true},
      {"find", Make(0, "hello") + Make(24, "ll") + find("18.13"), -1, nullptr, 2},
      {"find absent", Make(0, "hello") + Make(24, "x") + find("18.13"), -1, nullptr, -1},
      {"find empty in a text", Make(0, "hello") + find("18.13"), -1, nullptr, 0},
      {"find empty in empty", find("19.10"), -1, nullptr, -1},
      {"upper copy", Make(0, "aBc") + At(0) + At(12) + "    18.14\n", 12, "ABC"},
      {"lower copy", Make(0, "aBc") + At(0) + At(12) + "    18.15\n", 12, "abc"},
      {"make upper", Make(0, "aBc") + At(0) + "    59.11\n    18.16\n", 0, "ABC"},
      {"make lower", Make(0, "aBc") + At(0) + "    59.11\n    19.14\n", 0, "abc"},
      {"damaged string", Word(16) + At(0) + "    59.46\n" + Word(4) + At(4) + "    59.46\n" + Word(8) + At(8) +
                             "    59.46\n" + unary("18.7"),
       -1, nullptr, 0, -1, true},
      {"unconstructed string", Word(static_cast<int32_t>(INTERPRETER::WORD_RESERVED)) + At(24) + "    59.46\n" +
                                   Make(0, "a") + compare("17.21"),
       -1, nullptr, 0, -1, true},
  };
  for (const STRING_CASE& c : cases) {
    Run(c.code);
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.error) << c.name;
    if (c.textAt >= 0) {
      EXPECT_STREQ(S(c.textAt).GetBuffer(), c.text) << c.name;
    }
    if (c.word != -99) {
      int32_t word;
      std::memcpy(&word, CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 36, 4);
      EXPECT_EQ(word & c.mask, c.word & c.mask) << c.name;
    }
    if (!c.error) {
      ASSERT_EQ(SCHEDULER::GetThreadCount(), 1) << c.name;
      EXPECT_EQ(SCHEDULER::GetThreadAt(0)->GetStackUse(), 0) << c.name << " stack effect";
    }
    End();
  }
}

TEST_F(STRING_TEST, CharAtTheLengthIsTheTerminator) {
  Run(Make(0, "ab") + At(0) + At(12) + Word(2) + "    18.8\n");
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_EQ(S(12).GetSize(), 1);
  EXPECT_EQ(S(12).GetChar(0), 0);
  End();
}

// A literal run twice is interned once; the same text in a second
// instruction gets its own entry; the instruction keeps its index.
TEST_F(STRING_TEST, LiteralsAreInternedOnce) {
  const std::string code = "    59.58 i32 3\nloop:\n" + Literal(2, "same") + "    59.48\n    59.59 rel loop i32 0\n" +
                           Literal(0, "same") + "    59.48\n    59.48\n    59.48\n" + At(0) + "    59.11\n" + Literal(2, "same") +
                           "    17.58\n";
  Run(code);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, -1)->GetBlock();
  ASSERT_EQ(block->GetStringCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_STREQ(block->GetString(i)->GetBuffer(), "same");
  EXPECT_STREQ(S(0).GetBuffer(), "same");
  // The first instruction of the loop body now holds index 0.
  int32_t index;
  std::memcpy(&index, block->GetData() + 8 + 8, 4);
  EXPECT_EQ(index, 0);
  End();
}

// A literal is the byte code's own text: a script reads it through its
// words but never frees or changes its characters, however it names it. A
// destroy forgets the words it is given (nothing is freed); a change is a
// script error and the literal stays as it was. Either way the literal's
// block ends whole.
TEST_F(STRING_TEST, ALiteralIsNeverFreedOrChangedByAScript) {
  const std::string keep = Literal(2, "keep") + "    59.11\n";
  const struct {
    const char* name;
    std::string code;
    bool refused;
  } cases[] = {
      {"destroyed", keep + "    17.36 i32 0\n", false},
      {"destroyed as a local", keep + "    17.36 i32 1\n", false},
      {"assigned to", keep + Literal(2, "ZZZZ") + "    17.13\n", true},
      {"appended to", keep + Literal(2, "ZZZZ") + "    17.9\n", true},
      {"made upper case", Literal(2, "keep") + "    18.16\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    Run(c.code);
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.refused);
    EXPECT_EQ(log.Failures(), 0);
    BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, -1)->GetBlock();
    ASSERT_GE(block->GetStringCount(), 1);
    if (c.refused) {
      EXPECT_STREQ(block->GetString(0)->GetBuffer(), "keep");
      EXPECT_EQ(block->GetString(0)->GetSize(), 4);
    }
    End();
  }
}

// CONSTRUCT kind 1 registers a local string (released at the thread's end),
// kind 3 registers nothing; DESTROY of kind 1 unregisters and destroys.
TEST_F(STRING_TEST, ConstructAndDestroyFollowTheirKind) {
  Run(At(0) + "    59.11\n    17.37 i32 1\n" + At(12) + "    59.11\n    17.37 i32 3\n" + Make(24, "gone") + At(24) +
      "    59.11\n    17.36 i32 1\n");
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  int32_t words[12];
  std::memcpy(words, CLASS_VM::GetClass(0)->GetStatics()->m_staticData, sizeof(words));
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(static_cast<uint32_t>(words[6]), INTERPRETER::WORD_RELEASED);
  SCHEDULER::KillAllThreads();
  std::memcpy(words, CLASS_VM::GetClass(0)->GetStatics()->m_staticData, sizeof(words));
  EXPECT_EQ(static_cast<uint32_t>(words[0]), INTERPRETER::WORD_RELEASED);
  EXPECT_EQ(words[3], 0);
  TEST::FreeMachineStores();
}

// A local string written again, wherever it stands in the thread's list
// (oldest, middle or newest), gives its old buffer back and stays listed
// once: forty rounds hold no more pool memory than two, and the thread's end
// releases every slot. Each round writes the middle entry by a
// concatenation, then the oldest and the newest by copies.
TEST_F(STRING_TEST, LocalStringsWrittenAgainStayListedOnce) {
  const auto inUse = [] { return VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory(); };
  const auto copy = [](int32_t to, int32_t from) { return At(to) + "    59.11\n" + At(from) + "    17.58\n"; };
  int32_t held[2] = {0, 0};
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t before = inUse();
    Run(Make(0, "a") + Make(12, "b") + Make(24, "c") + "    59.58 i32 " + (pass == 0 ? "2" : "40") + "\nloop:\n" +
        At(0) + At(12) + At(24) + "    17.29\n" + copy(0, 24) + copy(24, 0) + "    59.59 rel loop i32 1\n");
    ASSERT_FALSE(SCHEDULER::IsBreaked()) << pass;
    EXPECT_STREQ(S(12).GetBuffer(), "cc") << pass;
    EXPECT_STREQ(S(0).GetBuffer(), "c") << pass;
    EXPECT_STREQ(S(24).GetBuffer(), "c") << pass;
    held[pass] = inUse() - before;
    SCHEDULER::KillAllThreads();
    int32_t words[9];
    std::memcpy(words, CLASS_VM::GetClass(0)->GetStatics()->m_staticData, sizeof(words));
    for (int32_t slot = 0; slot < 3; ++slot)
      EXPECT_EQ(static_cast<uint32_t>(words[3 * slot]), INTERPRETER::WORD_RELEASED) << pass << " " << slot;
    TEST::FreeMachineStores();
  }
  EXPECT_EQ(held[1], held[0]);
}

// An upper or lower case copy (18.14, 18.15) is a local text like any text an
// instruction makes: written again and again into one slot, it gives the
// former copy's buffer back (forty rounds hold no more than two), and the
// thread's end releases it.
TEST_F(STRING_TEST, ACaseCopyIsALocalText) {
  const auto inUse = [] { return VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory(); };
  for (const char* op : {"18.14", "18.15"}) {
    int32_t held[2] = {0, 0};
    for (int32_t pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(std::string(op) + (pass ? ", forty rounds" : ", two rounds"));
      const int32_t before = inUse();
      Run(Make(0, "aBc") + "    59.58 i32 " + (pass == 0 ? "2" : "40") + "\nloop:\n" + At(0) + At(12) + "    " + op +
          "\n    59.59 rel loop i32 1\n");
      ASSERT_FALSE(SCHEDULER::IsBreaked());
      EXPECT_STREQ(S(12).GetBuffer(), std::string(op) == "18.14" ? "ABC" : "abc");
      held[pass] = inUse() - before;
      SCHEDULER::KillAllThreads();
      int32_t word;
      std::memcpy(&word, CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 12, 4);
      EXPECT_EQ(static_cast<uint32_t>(word), INTERPRETER::WORD_RELEASED);
      TEST::FreeMachineStores();
    }
    EXPECT_EQ(held[1], held[0]) << op;
  }
}

// An attribute text constructed again (17.37 of kind 2) over the text it
// holds, as a loop that makes an object's member anew each round: the
// former text goes, as a local text's does when its slot is written again.
// After the thread's end, which releases the slot, forty rounds hold no
// more pool memory than two.
TEST_F(STRING_TEST, AnAttributeTextConstructedAgainGivesItsFormerTextBack) {
  const auto inUse = [] { return VYN_STRING::GetPoolMemory() - VYN_STRING::GetPoolFreeMemory(); };
  int32_t held[2] = {0, 0};
  for (int32_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "two rounds" : "forty rounds");
    m_log.Clear();
    const int32_t before = inUse();
    Run("    59.58 i32 " + std::string(pass == 0 ? "2" : "40") + "\nloop:\n" + At(0) + "    59.11\n    17.37 i32 2\n" +
        At(0) + "    59.11\n" + Literal(2, "member") + "    17.13\n    59.59 rel loop i32 1\n");
    ASSERT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_STREQ(S(0).GetBuffer(), "member");
    SCHEDULER::KillAllThreads();
    EXPECT_EQ(Static(0, 0), static_cast<int32_t>(INTERPRETER::WORD_RELEASED));
    held[pass] = inUse() - before;
    EXPECT_EQ(m_log.Failures(), 0);
    TEST::FreeMachineStores();
  }
  EXPECT_EQ(held[1], held[0]);
}

// Values saved under keys of a named section and loaded again: int through
// groups 12 and 13, float, bool and string; a load from a missing section
// leaves the value as it was, warned with the section's name (no failure
// report: a save of an older game lacks sections), a save that gets no
// section writes nothing.
TEST_F(STRING_TEST, ValuesSaveAndLoadThroughTheirSections) {
  TEST::FAKE_SAVE_SECTIONS sections;
  const auto save = [](int32_t byte, const char* section, int32_t key, const char* op) {
    return At(byte) + "    59.11\n" + Literal(0, section) + Word(key) + "    " + op + "\n";
  };
  const auto store = [](int32_t byte, int32_t value) { return Word(value) + At(byte) + "    59.46\n"; };
  std::string code = store(36, 42) + save(36, "Sect", 7, "12.13") + store(36, 0) + save(36, "Sect", 7, "13.5");
  code += store(40, 0x40200000) + save(40, "Sect", 8, "15.3") + store(44, 0) + save(44, "Sect", 8, "16.4");
  code += store(12, 1) + save(12, "Flags", 1, "6.3") + store(16, 0x100) + save(16, "Flags", 1, "7.4");
  code += Make(0, "hello") + save(0, "Sect", 9, "18.11") + save(24, "Sect", 9, "19.9");
  code += store(20, 5) + save(20, "None", 1, "12.14");
  Run(code);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  const uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  int32_t words[12];
  std::memcpy(words, statics, sizeof(words));
  EXPECT_EQ(words[9], 42);
  EXPECT_EQ(words[11], 0x40200000);
  EXPECT_EQ(words[4], 0x101);
  EXPECT_EQ(words[5], 5);
  EXPECT_STREQ(S(24).GetBuffer(), "hello");
  EXPECT_EQ(sections.m_sections.count("None"), 0u);
  EXPECT_EQ(sections.m_sections["Sect"][7].i, 42);
  EXPECT_TRUE(m_log.Contains("save section None")) << "the missing section is not named";
  EXPECT_EQ(m_log.Failures(), 0);
  End();

  // The value types as data entries: a vector at 0, a quaternion at 12, a
  // colour at 28 and an angle at 32, each saved, cleared and loaded again.
  const int32_t values[11] = {0x3F800000, 0x40000000, 0x40400000, 0x3DCCCCCD, 0x3E4CCCCD, 0x3E99999A,
                              0x3ECCCCCD, static_cast<int32_t>(0x80FF1020u), 0x3F000000, 0x3E800000, 0x3E000000};
  code.clear();
  for (int32_t i = 0; i < 11; ++i) code += store(4 * i, values[i]);
  code += save(0, "V", 1, "48.16") + save(12, "V", 2, "42.19") + save(28, "V", 3, "30.10") + save(32, "V", 4, "27.14");
  for (int32_t i = 0; i < 11; ++i) code += store(4 * i, 0);
  code += save(0, "V", 1, "49.17") + save(12, "V", 2, "43.20") + save(28, "V", 3, "31.11") + save(32, "V", 4, "28.15");
  Run(code);
  ASSERT_FALSE(SCHEDULER::IsBreaked());
  std::memcpy(words, CLASS_VM::GetClass(0)->GetStatics()->m_staticData, sizeof(words));
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(words[i], values[i]) << i;
  End();

  sections.m_sections.clear();
  sections.m_create = false;
  Run(store(36, 3) + save(36, "Sect", 1, "12.13"));
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  EXPECT_TRUE(sections.m_sections.empty());
  End();
}

// A load reads the saved text in over the string's own buffer and makes
// that buffer a text of the scripts: only a string with no buffer or with
// one the machine made for a script's text takes it. A literal (2, 10 and
// 600 letters: its own characters, a pool's element or a heap block if the
// load took them) and words naming the thread's own object are refused as
// a script error that changes and frees nothing, by 18.12 and by 19.9. A
// save only reads its text: a literal is saved as any text is.
TEST_F(STRING_TEST, ALoadGoesOnlyIntoTheScriptsOwnTexts) {
  TEST::FAKE_SAVE_SECTIONS sections;
  const auto saveOrLoad = [](const std::string& target, int32_t key, const char* op) {
    return target + "    59.11\n" + Literal(0, "Sect") + Word(key) + "    " + op + "\n";
  };
  // The texts saved first: key 1 two letters, key 2 ten, key 3 600.
  const std::string saved = Make(24, "ZZ") + saveOrLoad(At(24), 1, "18.11") + Make(24, std::string(10, 'Y')) +
                            saveOrLoad(At(24), 2, "18.11") + Make(24, std::string(600, 'X')) +
                            saveOrLoad(At(24), 3, "18.11");
  // S0's words become {the thread's object (of 640 bytes, a terminator
  // first), 0, 600}.
  const std::string objectWords = Word(0) + "    59.13\n    59.46\n" + "    59.13\n" + At(0) + "    59.46\n" + Word(0) + At(4) + "    59.46\n" + Word(600) +
                                  At(8) + "    59.46\n";
  struct CASE {
    const char* name;
    std::string code;
    bool refused;
    const char* literal;  // the literal that must read as it was, or null
  };
  const std::string keep = Literal(2, "keep");
  const CASE cases[] = {
      {"18.12 of 2 letters over a literal", saved + saveOrLoad(keep, 1, "18.12"), true, "keep"},
      {"18.12 of 10 letters over a literal", saved + saveOrLoad(keep, 2, "18.12"), true, "keep"},
      {"19.9 of 600 letters over a literal", saved + saveOrLoad(keep, 3, "19.9"), true, "keep"},
      {"18.12 over the thread's object, then a destroy",
       saved + objectWords + saveOrLoad(At(0), 3, "18.12") + At(0) + "    59.11\n    17.36 i32 0\n" + Word(7) +
           "    59.13\n    59.46\n",
       true, nullptr},
      {"19.9 over the thread's object", saved + objectWords + saveOrLoad(At(0), 1, "19.9"), true, nullptr},
      {"18.12 into a script's text", saved + Make(0, "old") + saveOrLoad(At(0), 2, "18.12"), false, nullptr},
      {"19.9 into a string never given a text", saved + saveOrLoad(At(0), 3, "19.9"), false, nullptr},
      {"18.11 saves a literal", keep + "    59.11\n" + Literal(0, "Sect") + Word(4) + "    18.11\n" +
                                    saveOrLoad(At(0), 4, "18.12"),
       false, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    Run(c.code, 640);
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.refused);
    EXPECT_EQ(m_log.Failures(), 0);
    EXPECT_FALSE(m_log.Contains("not an element of the pool"));
    EXPECT_FALSE(m_log.Contains("not an allocated block"));
    if (c.refused) {
      EXPECT_TRUE(m_log.Contains("Strings")) << "the script is not named";
    } else if (std::string(c.name).find("literal") != std::string::npos) {
      EXPECT_STREQ(S(0).GetBuffer(), "keep");
    } else {
      EXPECT_EQ(S(0).GetSize(), std::string(c.name).find("19.9") == 0 ? 600 : 10);
    }
    if (c.literal) {
      bool found = false;
      BYTE_CODE* block = CLASS_VM::GetClass(0)->GetInfo()->GetMethod(0, false, -1)->GetBlock();
      for (int32_t i = 0; i < block->GetStringCount(); ++i)
        found = found || std::string(block->GetString(i)->GetBuffer()) == c.literal;
      EXPECT_TRUE(found) << "the literal was changed";
    }
    End();
  }
}

// A saved text is bound as the texts a script makes are: a save (a player's
// file) holding a longer one is a script error naming the script, and the
// string keeps its text; a text of the bound's length loads.
TEST_F(STRING_TEST, ALoadedTextKeepsTheScriptsLengthBound) {
  TEST::FAKE_SAVE_SECTIONS sections;
  const auto saved = [&sections](int32_t key, int32_t length) {
    std::vector<uint8_t>& data = sections.m_sections["Sect"][key].data;
    data.assign(4 + static_cast<size_t>(length), 'L');
    std::memcpy(data.data(), &length, 4);
  };
  saved(1, SCRIPT_TEXT_MAX_LENGTH + 1);
  saved(2, SCRIPT_TEXT_MAX_LENGTH);
  struct CASE {
    const char* op;
    int32_t key;
    bool refused;
  };
  const CASE cases[] = {{"18.12", 1, true}, {"19.9", 1, true}, {"18.12", 2, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " of key " + std::to_string(c.key));
    m_log.Clear();
    Run(Make(0, "old") + At(0) + "    59.11\n" + Literal(0, "Sect") + Word(c.key) + "    " + c.op + "\n");
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.refused);
    EXPECT_EQ(m_log.Failures(), 0);
    if (c.refused) {
      EXPECT_TRUE(m_log.Contains("Strings")) << "the script is not named";
      EXPECT_TRUE(m_log.Contains("longer than a script's text may be"));
      ASSERT_EQ(S(0).GetSize(), 3);
      EXPECT_STREQ(S(0).GetBuffer(), "old");
    } else {
      EXPECT_EQ(S(0).GetSize(), SCRIPT_TEXT_MAX_LENGTH);
    }
    End();
  }
}

// Two slots naming one buffer (the second a byte copy of the first's
// words), one of them then freed, grown, loaded into or written again, the
// buffer perhaps taken by a new text meanwhile, for a pooled and a heap
// buffer: each step frees or changes only a buffer a script's text holds
// then (a stale slot is a script error or is forgotten), nothing is freed
// twice, and the thread's end frees no buffer it does not hold.
TEST_F(STRING_TEST, SlotsSharingABufferFreeOnlyWhatAScriptsTextHolds) {
  const auto share = [](int32_t from, int32_t to) { return At(from) + At(to) + "    59.44 i16 12\n"; };
  const auto destroy = [](int32_t byte, int32_t kind) {
    return At(byte) + "    59.11\n    17.36 i32 " + std::to_string(kind) + "\n";
  };
  const auto upper = [](int32_t byte) { return At(byte) + "    59.11\n    18.16\n"; };
  const auto append = [](int32_t to, int32_t from) { return At(to) + "    59.11\n" + At(from) + "    17.9\n"; };
  for (const std::string& text : {std::string("abc"), std::string(600, 'a')}) {
    const std::string other = text.size() == 3 ? "xyz" : std::string(600, 'x');
    const struct {
      const char* name;
      std::string code;
    } cases[] = {
        {"freed then the other destroyed", Make(0, text) + share(0, 12) + destroy(0, 1) + destroy(12, 1)},
        {"freed, reused, the other changed",
         Make(0, text) + share(0, 12) + destroy(0, 1) + Make(24, other) + upper(12) + destroy(12, 0)},
        {"grown, the other appended", Make(0, text) + share(0, 12) + append(0, 0) + append(12, 12)},
        {"grown, reused, the other destroyed twice",
         Make(0, text) + share(0, 12) + append(0, 0) + Make(24, other) + destroy(12, 0) + destroy(12, 0)},
        {"written again by a copy", Make(0, text) + share(0, 12) + Make(0, other) + Make(24, text) + upper(12)},
        {"a load over the shared one", Make(0, text) + share(0, 12) + At(12) + "    59.11\n" + Literal(0, "Sect") +
                                           Word(1) + "    18.12\n" + destroy(0, 1)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(text.size()) + " letters");
      TEST::FAKE_SAVE_SECTIONS sections;
      sections.m_sections["Sect"][1].data = {2, 0, 0, 0, 'Z', 'Z'};
      m_log.Clear();
      Run(c.code, 0);
      SCHEDULER::KillAllThreads();
      EXPECT_EQ(m_log.Failures(), 0);
      EXPECT_FALSE(m_log.Contains("already free"));
      EXPECT_FALSE(m_log.Contains("not an element"));
      EXPECT_FALSE(m_log.Contains("not an allocated block"));
      End();
    }
  }
}
TEST(PadButtonGlyph, ButtonTextsAndNumbersGiveTheirGlyphs) {
  EXPECT_STREQ(PadButtonGlyph("BTN 1"), "(A)");
  EXPECT_STREQ(PadButtonGlyph("(1)"), "(A)");
  EXPECT_STREQ(PadButtonGlyph("BTN 8"), "(START)");
  EXPECT_STREQ(PadButtonGlyph("(11)"), "(HOME)");
  EXPECT_STREQ(PadButtonGlyph("BTN 13"), "(UP)");
  EXPECT_EQ(PadButtonGlyph("BTN 12"), nullptr);
  EXPECT_EQ(PadButtonGlyph("(12)"), nullptr);
  EXPECT_EQ(PadButtonGlyph("BTN 1 "), nullptr);
  EXPECT_EQ(PadButtonGlyph(nullptr), nullptr);
}

}  // namespace
}  // namespace VYN::VM

// Engine calls from assembled programs whose words the engine must not take
// as they stand: values by address and texts of the value types and of the
// engine classes that lie outside script memory, a result checked against
// the method of the class that really runs, and texts and references
// written where script memory is not aligned for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using KCOM::TEST_1;

constexpr int32_t STATIC_BYTES = 64;

// The address of byte b of class 0's static data.
std::string ByteOfStatics(int32_t b) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(b) + "\n"; }
std::string PushedWord(uint32_t word) { return "    59.38 i32 " + std::to_string(static_cast<int32_t>(word)) + "\n"; }
// The three words of a text pushed as they stand.
std::string TextWords(const void* buffer, int32_t length, int32_t capacity) {
  return PushedWord(OPERAND::WordOf(buffer)) + PushedWord(static_cast<uint32_t>(length)) + PushedWord(static_cast<uint32_t>(capacity));
}
// The text whose words lie at byte b of class 0's static data.
std::string StaticText(int32_t b) {
  STRING_SLOT slot;
  slot.Load(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + b);
  return slot.Get().GetBuffer();
}

class EngineCallWords : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    for (KCOM::CLASS_DESCRIPTOR* type : {GetPoint3DType(), GetVectorType(), GetAngle3DType(), GetPoint2DType(),
                                         GetQuaternionType(), GetStringType()})
      type->Init();
  }
  // Ends the case: threads, stores and the run flag.
  static void EndCase() {
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
  static const uint8_t* Statics() { return CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }
  // Bytes of the engine's memory that no script was given, below 4 GB.
  uint8_t* Engine(const char* bytes, size_t n) {
    m_engine.emplace_back(new uint8_t[n]);
    uint8_t* block = m_engine.back().get();
    std::memcpy(block, bytes, n);
    EXPECT_LT(reinterpret_cast<uintptr_t>(block), uintptr_t(1) << 32);
    return block;
  }

  std::vector<std::unique_ptr<uint8_t[]>> m_engine;
};

// Static words 0 to 3: the value a copy writes (0x11 bytes); 8 to 15 the
// bytes a copy may read.
std::vector<int32_t> CopyWords() {
  std::vector<int32_t> words(16, 0x11111111);
  for (int32_t i = 8; i < 16; ++i) words[static_cast<size_t>(i)] = 0x04030201 + 0x04040404 * (i - 8);
  return words;
}

// Method 7 of the value types copies the value whose address it is given:
// from script memory at any alignment, and from nowhere else. An address of
// the engine's memory, or one whose value runs past the end of the script's
// block, leaves the value as it was, warned, and the script goes on.
TEST_F(EngineCallWords, ValueCopiesReadOnlyAWholeValueOfScriptMemory) {
  const uint8_t* engine = Engine("engine's own words", 16);
  struct TYPE {
    KCOM::CLASS_DESCRIPTOR* (*type)();
    int32_t bytes;
  };
  const TYPE types[] = {{&GetPoint3DType, 12}, {&GetVectorType, 12}, {&GetAngle3DType, 12},
                        {&GetPoint2DType, 8},  {&GetQuaternionType, 16}};
  for (const TYPE& type : types) {
    struct SOURCE {
      const char* name;
      std::string code;
      int32_t at;  // its static byte; -1: none of the scripts'
    };
    const int32_t last = STATIC_BYTES - type.bytes + 4;
    const SOURCE sources[] = {
        {"script memory", ByteOfStatics(32), 32},
        {"script memory at an odd address", ByteOfStatics(33), 33},
        {"the engine's memory", PushedWord(OPERAND::WordOf(engine)), -1},
        {"a value running past the script's block", ByteOfStatics(last), -1},
    };
    for (const SOURCE& source : sources) {
      SCOPED_TRACE(std::to_string(type.type()->GetClassId()) + ", " + source.name);
      m_log.Clear();
      RunCode(CopyWords(), Call(type.type()->GetClassId(), 7, source.code, 4));
      EXPECT_FALSE(SCHEDULER::IsBreaked());
      std::vector<uint8_t> expected(16, 0x11);
      if (source.at >= 0) std::memcpy(expected.data(), Statics() + source.at, static_cast<size_t>(type.bytes));
      EXPECT_EQ(std::vector<uint8_t>(Statics(), Statics() + 16), expected);
      EXPECT_EQ(m_log.Contains("is not in script memory"), source.at < 0);
      EndCase();
    }
  }
}

// The value types and the engine classes read a text only when its words
// are sound: a buffer of the engine's memory gives them the empty text,
// warned, whatever it holds; the script's own text is read.
TEST_F(EngineCallWords, TextsAreReadOnlyFromTheScriptsTexts) {
  const char bytes[16] = "(5, 6, 7)";
  const uint8_t* engine = Engine(bytes, sizeof(bytes));
  const std::string foreign = TextWords(engine, 9, 16);
  const std::string own = TEST::TerminatedTextValueCode("(5, 6, 7)");
  const int32_t vector = GetVectorType()->GetClassId();
  for (const bool script : {true, false}) {
    SCOPED_TRACE(script ? "the script's text" : "a text in the engine's memory");
    // A vector from the text: converted flag at byte 16.
    m_log.Clear();
    RunCode({0, 0, 0, 0, -1}, Call(vector, KCOM::METHOD_FROM_STRING, script ? own : foreign, 12, Address(0), Address(4)));
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(Static(0, 4) & 0xFF, script ? 1 : 0);
    EXPECT_EQ(FloatOf(Static(0, 0)), script ? 5.0f : 0.0f);
    EXPECT_EQ(m_log.Contains("is not a text of the scripts"), !script);
    EndCase();

    // An engine object's text.
    m_log.Clear();
    RunCode({RESERVED}, Create(0, 1) + Call(9, TEST_1::METHOD_SET_TEXT, script ? own : foreign, 12), SleepAndEnd());
    ASSERT_NE(Object(0), nullptr);
    EXPECT_STREQ(Object(0)->GetText(), script ? "(5, 6, 7)" : "");
    EXPECT_EQ(m_log.Contains("is not a text of the scripts"), !script);
    EndCase();
  }
  // Lengths beyond the buffer, or a buffer without its terminator, read
  // nothing of the engine's memory.
  const char unended[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  const uint8_t* open = Engine(unended, sizeof(unended));
  for (const std::string& words : {TextWords(open, 0x7FFFFFF0, 0x7FFFFFF1), TextWords(open, 3, 16)}) {
    RunCode({RESERVED}, Create(0, 1) + Call(9, TEST_1::METHOD_SET_TEXT, words, 12), SleepAndEnd());
    ASSERT_NE(Object(0), nullptr);
    EXPECT_STREQ(Object(0)->GetText(), "");
    EndCase();
  }
}

// The communicator's assignment takes the address of a script's reference:
// one outside script memory is passed over (warned), and a word there that
// names no object gives the reference none (warned), where the engine's
// bytes would have been taken. (The script's word 1 is a plain copy of the
// handle's word; word 0 is a local reference, released when the thread
// ends.)
TEST_F(EngineCallWords, AnAssignmentTakesOnlyAScriptsReferenceToAnObject) {
  const COM_INSTANCE held(TEST_1::GetDescriptor()->CreateInstance());
  const uint32_t words[1] = {OPERAND::WordOf(held.GetHandle())};
  const uint8_t* engine = Engine(reinterpret_cast<const char*>(words), sizeof(words));
  enum OUTCOME { ASSIGNED, UNCHANGED, NONE };
  struct CASE {
    const char* name;
    std::vector<int32_t> words;
    std::string address;
    OUTCOME outcome;
  };
  const CASE cases[] = {
      {"a script's reference", {RESERVED, static_cast<int32_t>(words[0])}, Address(1), ASSIGNED},
      {"a reference in the engine's memory", {RESERVED}, PushedWord(OPERAND::WordOf(engine)), UNCHANGED},
      {"a word of script memory that names no object", {RESERVED, 16}, Address(1), NONE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    RunCode(c.words, Create(0, 1) + Call(9, KCOM::COMMUNICATOR::METHOD_ASSIGN, c.address, 4), SleepAndEnd());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    const uint32_t now = static_cast<uint32_t>(Static(0, 0));
    EXPECT_EQ(now == words[0], c.outcome == ASSIGNED);
    EXPECT_EQ(now == 0, c.outcome == NONE);
    EXPECT_EQ(m_log.Warnings() > 0, c.outcome != ASSIGNED);
    EndCase();
  }
}

// ---- the class whose method runs ----

// Communicator classes whose first method of their own writes a result of
// WIDTH bytes (0x5A) and declares it; a class with a PARENT inherits it.
constexpr int32_t NARROW_CLASS_ID = 777070;
constexpr int32_t NARROWER_CLASS_ID = 777071;
constexpr int32_t WIDE_CLASS_ID = 777072;

template <int32_t CLASS_ID, int32_t WIDTH, KCOM::COMMUNICATOR_DESCRIPTOR* (*PARENT)() = nullptr>
class RESULT_OBJECT final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(
        VYN_STRING(CLASS_ID == WIDE_CLASS_ID ? "WIDE" : CLASS_ID == NARROW_CLASS_ID ? "NARROW" : "NARROWER"), CLASS_ID,
        nullptr, static_cast<int32_t>(sizeof(RESULT_OBJECT)), &Init, VYN_STRING(""),
        PARENT != nullptr ? PARENT() : nullptr);
    return &descriptor;
  }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) RESULT_OBJECT(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<RESULT_OBJECT*>(self)->~RESULT_OBJECT();
    return 0;
  }
  static int32_t Result(void*, void* result, void*) {
    if (result) std::memset(result, PROBE_RESULT_BYTE, WIDTH);
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    if (PARENT != nullptr) return;
    auto* method = new METHOD_DESCRIPTOR();
    method->SetResultSize(WIDTH);
    // The first number after the communicators' own methods.
    descriptor->AddMethod(descriptor->GetMethodCount(), method, &Result);
  }
};
using NARROW = RESULT_OBJECT<NARROW_CLASS_ID, 4>;
using NARROWER = RESULT_OBJECT<NARROWER_CLASS_ID, 4, &NARROW::Descriptor>;
using WIDE = RESULT_OBJECT<WIDE_CLASS_ID, 16>;

// A call names NARROW's method (a result of 4 bytes) through a reference to
// an object of another class. A class derived from it runs its own method
// of that number, whose result must fit the storage the script gave; a
// class of another kind, whose method would read an argument block of
// another shape and write a result of another size (16 bytes, with room
// for them or aimed at the last 4 bytes of the script's block), is a
// script error naming both classes, with nothing written.
TEST_F(EngineCallWords, TheResultMustFitTheMethodThatRuns) {
  NARROW::Descriptor()->Init();
  NARROWER::Descriptor()->Init();
  WIDE::Descriptor()->Init();
  const int32_t method = NARROW::Descriptor()->GetMethodCount() - 1;
  ASSERT_EQ(WIDE::Descriptor()->GetMethodCount() - 1, method);
  struct CASE {
    const char* name;
    int32_t held;
    int32_t at;  // the result's static byte
    int32_t written;
  };
  const CASE cases[] = {
      {"the named class", NARROW_CLASS_ID, STATIC_BYTES - 4, 4},
      {"a class derived from it", NARROWER_CLASS_ID, STATIC_BYTES - 4, 4},
      {"another class with room for its result", WIDE_CLASS_ID, STATIC_BYTES - 16, 0},
      {"another class without room for its result", WIDE_CLASS_ID, STATIC_BYTES - 4, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    const std::string create = Address(0) + "    59.11\n    60.1 i32 " + std::to_string(c.held) + " i32 1\n";
    RunCode({RESERVED}, create + Call(NARROW_CLASS_ID, method, "", 0, Address(0), ByteOfStatics(c.at)));
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.written == 0);
    const int32_t written = static_cast<int32_t>(std::count(Statics() + 4, Statics() + STATIC_BYTES, PROBE_RESULT_BYTE));
    EXPECT_EQ(written, c.written);
    if (c.written == 0) {
      EXPECT_TRUE(m_log.Contains("NARROW"));
      EXPECT_TRUE(m_log.Contains("WIDE"));
    }
    EndCase();
  }
  for (KCOM::COMMUNICATOR_DESCRIPTOR* d : {NARROW::Descriptor(), NARROWER::Descriptor(), WIDE::Descriptor()})
    EXPECT_EQ(d->GetHandleCount(), 0);
}

// ---- texts and references where script memory is not aligned ----

// Script memory is packed: a text result, a text value or a reference the
// engine makes may lie at any address. Each case leaves a text at byte 17
// (or 1) that must read back whole, and no reference behind.
TEST_F(EngineCallWords, TextsAndReferencesAtOddAddresses) {
  VM_OBJECT::GetDescriptor()->Init();
  const int32_t vector = GetVectorType()->GetClassId();
  const int32_t text = GetStringType()->GetClassId();
  struct CASE {
    const char* name;
    std::vector<int32_t> words;
    std::string code;
    int32_t at;
    std::string expected;  // a prefix of the text at byte at
  };
  const float one = 1.0f, two = 2.0f, three = 3.0f;
  const CASE cases[] = {
      {"a value's text", {Bits(one), Bits(two), Bits(three)},
       Call(vector, KCOM::METHOD_TO_STRING, "", 0, Address(0), ByteOfStatics(17)), 17, "(1.000000, 2.000000, 3.000000)"},
      {"a text value made, set from a text and turned to text", {},
       ByteOfStatics(1) + "    59.11\n    60.1 i32 " + std::to_string(text) + " i32 0\n" +
           Call(text, KCOM::METHOD_FROM_STRING, TEST::TerminatedTextValueCode("\"door\""), 12, ByteOfStatics(1),
                "    59.11\n") +
           Call(text, KCOM::METHOD_TO_STRING, "", 0, ByteOfStatics(1), ByteOfStatics(17)),
       1, "door"},
      {"an engine object's text", {RESERVED},
       Create(0, 1) + Call(9, TEST_1::METHOD_SET_TEXT, TEST::TerminatedTextValueCode("lantern"), 12) +
           Call(9, TEST_1::METHOD_GET_TEXT, "", 0, Address(0), ByteOfStatics(17)),
       17, "lantern"},
      {"the machine's call stack", {},
       Call(VM_OBJECT::CLASS_ID, 10, "", 0, "    59.11\n", ByteOfStatics(17)), 17, "Calls::"},
      {"a local reference", {}, ByteOfStatics(13) + "    59.11\n    60.1 i32 9 i32 1\n", -1, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RunCode(c.words, c.code, SleepAndEnd());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    if (c.at >= 0) EXPECT_EQ(StaticText(c.at).rfind(c.expected, 0), 0u) << StaticText(c.at);
    if (c.at == 1) INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 1));
    EndCase();
    EXPECT_EQ(Live(), 0);
  }
}


// A script pushes one word where the method reads 256 bytes, its call block
// ever nearer the top of the thread's stack, up to the last word: the method
// is given a block that holds the 256 bytes, on the stack (the word, then
// stale stack bytes) or, near the stack's end, a stand-in (the word, then
// zeros); it never reads past the stack's end.
TEST_F(EngineCallWords, AMethodReadingMoreThanWasPushedNeverReadsPastTheStack) {
  int32_t called = 0;
  int32_t overflowed = 0;
  int32_t onTheStack = 0;
  for (int32_t words = 200; words <= 300; ++words) {
    SCOPED_TRACE(words);
    PROBE::s_firstWord = 0;
    PROBE::s_wideRoom = 0;
    const int32_t before = PROBE::s_wideReads;
    std::string fill;
    for (int32_t i = 0; i < words; ++i) fill += "    59.38 i32 0\n";
    Boot("boot 0 stack 16\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + fill +
         Call(PROBE_CLASS_ID, PROBE_WIDE_READ, "    59.38 i32 4660\n", 4) + "    4.7\n");
    Passes(1);
    if (PROBE::s_wideReads > before) {
      ++called;
      EXPECT_EQ(PROBE::s_firstWord, 4660);
      if (PROBE::s_wideRoom >= 0)
        ++onTheStack;
      else
        EXPECT_TRUE(PROBE::s_wideZeros) << "a stand-in holds zeros after the arguments";
    } else {
      ++overflowed;
      EXPECT_EQ(PROBE::s_wideRoom, 0) << "the method was given a block " << PROBE::s_wideRoom
                                      << " bytes before the stack's end";
    }
    EndCase();
  }
  EXPECT_GT(called - onTheStack, 0) << "no call near the stack's end was given a stand-in";
  EXPECT_GT(overflowed, 0) << "no call reached the stack's top";
}

}  // namespace
}  // namespace VYN::VM

// The door of a script's engine call and what it keeps apart: the value a
// method of a value class runs on (in script memory for every method,
// whichever other class set its descriptors up), a result slot lying over
// the reference slot or the value, and the bytes of an engine singleton,
// which no script reaches as memory of its own (a script class's event over
// it, a global variable naming it).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "VM/Sources/Class/VmDescriptor.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

using KCOM::TEST_1;

constexpr int32_t SLOT_SINGLETON_CLASS_ID = 777110;
constexpr int32_t SLOT_SINGLETON_BYTES = 16;
constexpr uint8_t SINGLETON_FILL = 0xC3;
// A global variable of the singleton class: the key scripts push it by.
constexpr int32_t SLOT_SINGLETON_GLOBAL = 777111;

int32_t FillSingleton(void* self, void*, void*) {
  std::memset(self, SINGLETON_FILL, SLOT_SINGLETON_BYTES);
  return 0;
}

void InitSlotSingleton(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&FillSingleton, &KCOM::CLASS_DESCRIPTOR::Nop);
  descriptor->AddMethod(descriptor->GetMethodCount(), new METHOD_DESCRIPTOR(), &KCOM::CLASS_DESCRIPTOR::Nop);
}

// A singleton class of raw bytes, made once for the process (the global
// variable naming it is never removed).
KCOM::SINGLETON_DESCRIPTOR* SlotSingleton() {
  static KCOM::SINGLETON_DESCRIPTOR* descriptor = [] {
    auto* made = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("SLOT_SINGLETON"), SLOT_SINGLETON_CLASS_ID, nullptr,
                                                SLOT_SINGLETON_BYTES, &InitSlotSingleton, VYN_STRING(""), nullptr);
    made->Init();
    RegisterGlobalVariable(SLOT_SINGLETON_GLOBAL, VYN_STRING("SLOT_SINGLETON"), made, nullptr);
    return made;
  }();
  return descriptor;
}

class EngineCallSlots : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    // A singleton class set up before the value classes are called: its
    // methods are static, which no other class's methods become.
    SlotSingleton();
    GetPoint3DType()->Init();
    GetStringType()->Init();
  }
  void TearDown() override {
    SlotSingleton()->DeleteInstance();
    EngineCall::TearDown();
  }
  static const uint8_t* SingletonBytes() {
    return static_cast<const uint8_t*>(SlotSingleton()->GetInstancePointer());
  }
  static bool SingletonKeptItsFill() {
    const uint8_t* bytes = SingletonBytes();
    for (int32_t i = 0; i < SLOT_SINGLETON_BYTES; ++i)
      if (bytes[i] != SINGLETON_FILL) return false;
    return true;
  }
  static std::string Word(const void* address) {
    return "    59.38 i32 " + std::to_string(static_cast<int32_t>(OPERAND::WordOf(address))) + "\n";
  }
};

// Methods 2 (to text) and 3 (from text) of a value class run on the value
// as every other method does: a value word naming engine memory is a
// script error, nothing there read or written; an engine text's words are
// no text of the scripts. The same calls on a value in script memory run.
TEST_F(EngineCallSlots, MethodsTwoAndThreeOfAValueClassRunOnlyOnAScriptsValue) {
  EXPECT_FALSE(GetPoint3DType()->GetMethodDescriptor(KCOM::METHOD_TO_STRING)->IsStatic());
  EXPECT_FALSE(GetPoint3DType()->GetMethodDescriptor(KCOM::METHOD_FROM_STRING)->IsStatic());
  constexpr uint8_t ENGINE_FILL = 0x3C;
  std::unique_ptr<uint8_t[]> engine(new uint8_t[32]);
  auto* engineText = new VYN_STRING("an engine text");
  const int32_t point = GetPoint3DType()->GetClassId();
  const int32_t text = GetStringType()->GetClassId();
  const std::string floats = TEST::TerminatedTextValueCode("1 2 3");
  struct CASE {
    const char* name;
    int32_t classId;
    int32_t method;
    std::string arguments;
    int32_t argumentBytes;
    const void* value;  // null: the script's static word 8
  };
  const CASE cases[] = {
      {"a point's from-text on engine memory", point, KCOM::METHOD_FROM_STRING, floats, 12, engine.get()},
      {"a point's to-text on engine memory", point, KCOM::METHOD_TO_STRING, "", 0, engine.get()},
      {"a point's from-text on the script's value", point, KCOM::METHOD_FROM_STRING, floats, 12, nullptr},
      {"a point's to-text on the script's value", point, KCOM::METHOD_TO_STRING, "", 0, nullptr},
      {"a text's from-text on an engine text", text, KCOM::METHOD_FROM_STRING, floats, 12, engineText},
      {"a text's to-text on an engine text", text, KCOM::METHOD_TO_STRING, "", 0, engineText},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(engine.get(), ENGINE_FILL, 32);
    TEST::VM_LOG_CAPTURE log;
    // The script's value (word 8 on) is zeros: a point at the origin, an
    // empty text.
    const std::string value = c.value ? Word(c.value) : Address(8);
    RunCode({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            value + Address(4) + c.arguments + "    60.0 i32 " + std::to_string(c.classId) + " i32 " +
                std::to_string(c.method) + " i32 " + std::to_string(c.argumentBytes) + "\n");
    EXPECT_EQ(SCHEDULER::IsBreaked(), c.value != nullptr);
    if (c.value != nullptr) EXPECT_TRUE(log.Contains("value outside script memory"));
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(engine[static_cast<size_t>(i)], ENGINE_FILL) << "byte " << i;
    EXPECT_STREQ(engineText->GetBuffer(), "an engine text");
    EXPECT_EQ(log.Failures(), 0);
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    TEST::FreeMachineStores();
  }
  delete engineText;
}

// A script class over the text class runs the text class's methods: its
// value is a text like any other, whose words must be a text of the
// scripts before a method, or a deletion, reads or frees its buffer. Words
// copied from an engine text are refused, the engine's text left whole.
TEST_F(EngineCallSlots, AScriptClassOverTheTextClassTakesOnlyAScriptsText) {
  VM_DESCRIPTOR script(GetStringType(), 0);
  script.Init();
  const int32_t over = script.GetClassId();
  struct CASE {
    const char* name;
    std::string code;
  };
  const CASE cases[] = {
      {"from-text", Address(8) + Address(4) + TEST::TerminatedTextValueCode("\"replaced\"") + "    60.0 i32 " +
                        std::to_string(over) + " i32 " + std::to_string(KCOM::METHOD_FROM_STRING) + " i32 12\n"},
      {"to-text", Address(8) + Address(4) + "    60.0 i32 " + std::to_string(over) + " i32 " +
                      std::to_string(KCOM::METHOD_TO_STRING) + " i32 0\n"},
      {"delete", Address(8) + "    59.11\n    60.2 i32 " + std::to_string(over) + " i32 0\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    auto* engineText = new VYN_STRING("an engine text");
    int32_t words[3];
    std::memcpy(words, engineText, sizeof(words));
    RunCode({0, 0, 0, 0, 0, 0, 0, 0, words[0], words[1], words[2], 0}, c.code);
    EXPECT_STREQ(engineText->GetBuffer(), "an engine text");
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    TEST::FreeMachineStores();
    // The engine's buffer is still the engine's: it goes once, here.
    delete engineText;
    EXPECT_FALSE(log.Contains("already free"));
    EXPECT_EQ(log.Failures(), 0);
  }
}

// A text result's slot may lie over the reference slot the call names: the
// door takes the object from the reference before it marks the slot, and
// the method runs on that object; the slot then holds the text. The count
// the slot held goes with the call: the slot held the object's only one.
TEST_F(EngineCallSlots, ATextResultOverTheReferenceSlotRunsOnTheObjectTheSlotHeld) {
  // The reference in word 3; the text's three words from word 1, 2 or 3.
  for (const int32_t first : {3, 2, 1}) {
    SCOPED_TRACE("the text from word " + std::to_string(first));
    TEST::VM_LOG_CAPTURE log;
    const int32_t live = Live();
    RunCode({0, 0, 0, RESERVED, 0, 0},
            Create(3, 0) + Call(9, TEST_1::METHOD_SET_TEXT, TEST::TerminatedTextValueCode("held"), 12, Address(3)) +
                Call(9, TEST_1::METHOD_GET_TEXT, "", 0, Address(3), Address(first)),
            SleepAndEnd());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(TextAt(4 * first), "held");
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(Live(), live) << "the object the slot held went when the call returned";
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    TEST::FreeMachineStores();
  }
}

// A result of any kind over the reference slot takes the slot: the count
// the slot held goes when the call returns, called after call, and a
// method that writes no result leaves the slot empty.
TEST_F(EngineCallSlots, AResultOverTheReferenceSlotLetsTheSlotsCountGo) {
  struct CASE {
    const char* name;
    int32_t method;
  };
  const CASE cases[] = {{"a number's slot, written by no method", 16}, {"a text's slot", TEST_1::METHOD_GET_TEXT}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TEST::VM_LOG_CAPTURE log;
    const int32_t live = Live();
    // Three objects made and called, each with the result over its only
    // reference (words 3, 6 and 9; a text takes three words).
    std::string code;
    for (const int32_t word : {3, 6, 9})
      code += Create(word, 0) + Call(9, c.method, "", 0, Address(word), Address(word));
    RunCode({0, 0, 0, 0, 0, 0}, code, SleepAndEnd());
    EXPECT_FALSE(SCHEDULER::IsBreaked());
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(Live(), live) << "no object is left with a count nothing holds";
    if (c.method == 16)
      for (const int32_t word : {3, 6, 9}) EXPECT_EQ(Static(0, word), 0) << "word " << word;
    SCHEDULER::KillAllThreads();
    SCHEDULER::CleanUpEndedThreads();
    TEST::FreeMachineStores();
  }
}

// A value is read and changed in place: a text result over a text value
// (the text's to-text on itself) is a script error, the value left whole.
TEST_F(EngineCallSlots, ATextResultOverTheValueItIsCalledOnIsAScriptError) {
  const int32_t text = GetStringType()->GetClassId();
  TEST::VM_LOG_CAPTURE log;
  RunCode({0, 0, 0, 0, 0, 0},
          Address(1) + Address(1) + "    60.0 i32 " + std::to_string(text) + " i32 " +
              std::to_string(KCOM::METHOD_TO_STRING) + " i32 0\n",
          SleepAndEnd());
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  EXPECT_TRUE(log.Contains("lies over the value it is called on"));
  EXPECT_EQ(Static(0, 1), 0);
  EXPECT_EQ(log.Failures(), 0);
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
}

// A script class over a singleton engine class: its event runs with no
// object of its own, never with the singleton's bytes as script memory.
TEST_F(EngineCallSlots, AScriptClassOverASingletonHasNoObjectInItsEvents) {
  Boot("boot 0\nclass 0 Boot\n  statics 16\n  method 0 entry\n    4.7\nclass 1 Over\n  statics 16\n  engine " +
       std::to_string(SLOT_SINGLETON_CLASS_ID) +
       "\n  event 16 16\n  method 16\n    59.38 i32 305419896\n    59.13\n    59.46\n    4.7\n");
  Passes(1);
  ASSERT_TRUE(CLASS_VM::Load(1));
  VM_DESCRIPTOR* over = CLASS_VM::GetClass(1)->GetInfo()->GetDescriptor();
  ASSERT_NE(over, nullptr);
  ASSERT_TRUE(over->IsSingletonClass());
  void* instance = SlotSingleton()->GetInstance();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(SingletonKeptItsFill());
  TEST::VM_LOG_CAPTURE log;
  SCHEDULER::SetRunFlag(true);
  over->CallMethod(16, instance, nullptr, nullptr);
  EXPECT_TRUE(SingletonKeptItsFill());
  EXPECT_TRUE(log.Contains("outside script memory"));
  EXPECT_FALSE(SCRIPT_MEMORY::Contains(instance, 1));
  EXPECT_EQ(log.Failures(), 0);
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
  SCHEDULER::SetRunFlag(false);
  TEST::FreeMachineStores();
}

// A global variable naming a singleton hands the script its address, a
// word naming the object and never memory of the script's: a store there
// is a script error.
TEST_F(EngineCallSlots, AGlobalVariableOfASingletonIsNoScriptMemory) {
  void* instance = SlotSingleton()->GetInstance();
  ASSERT_NE(instance, nullptr);
  TEST::VM_LOG_CAPTURE log;
  RunCode({}, "    59.38 i32 305419896\n    59.62 i32 " + std::to_string(SLOT_SINGLETON_GLOBAL) + "\n    59.46\n");
  EXPECT_TRUE(SCHEDULER::IsBreaked());
  EXPECT_TRUE(SingletonKeptItsFill());
  EXPECT_FALSE(SCRIPT_MEMORY::Contains(instance, 1));
  EXPECT_EQ(log.Failures(), 0);
  SCHEDULER::KillAllThreads();
  SCHEDULER::CleanUpEndedThreads();
}

}  // namespace
}  // namespace VYN::VM

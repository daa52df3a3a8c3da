// Texts from assembled programs whose buffers the scripts do not own: a
// script that keeps the three words of a text it freed, whose buffer an
// engine object's copy of another text then takes, may neither change,
// free nor read that buffer through the string instructions (a script
// error, nothing changed) nor hand it to the engine (the engine takes the
// empty text, warned). The script's own texts, literals and the texts the
// engine hands it as results keep working.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "VM/Tests/EngineCallTestSupport.h"

namespace VYN::VM {
namespace {

// An engine object that keeps a copy of the text it is given (method
// SET) and hands a copy back (method GET, a text result).
constexpr int32_t KEEPER_CLASS_ID = 777090;
class KEEPER final : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("KEEPER"), KEEPER_CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(KEEPER)), &Init, VYN_STRING(""),
                                                    nullptr);
    return &descriptor;
  }
  static inline int32_t SET = 0;
  static inline int32_t GET = 0;
  const VYN_STRING& Text() const { return m_text; }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) KEEPER(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<KEEPER*>(self)->~KEEPER();
    return 0;
  }
  static int32_t Set(void* self, void*, void* arguments) {
    auto* keeper = static_cast<KEEPER*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
    if (keeper && arguments) keeper->m_text = SCRIPT_WORDS::Text(arguments);
    return 0;
  }
  static int32_t Get(void* self, void* result, void*) {
    auto* keeper = static_cast<KEEPER*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
    if (keeper && result) ConstructInSlot<VYN_STRING>(result, keeper->m_text);
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    SET = descriptor->GetMethodCount();
    descriptor->AddMethod(SET, new METHOD_DESCRIPTOR(), &Set);
    GET = SET + 1;
    auto* get = new METHOD_DESCRIPTOR();
    get->SetReturnType(nullptr, nullptr, GetStringType());
    descriptor->AddMethod(GET, get, &Get);
  }

  VYN_STRING m_text;
};

// Static data: word 0 the keeper, the text T at byte 4 (words 1 to 3), the
// words kept of it at byte 16 (words 4 to 6), a text U at byte 28 (words 7
// to 9), a result at byte 40 (word 10), word 12 marks the code's end.
std::string ByteAt(int32_t byte) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(byte) + "\n"; }
// Copies the three words at byte from to byte to.
std::string CopyText(int32_t from, int32_t to) {
  std::string code;
  for (int32_t k = 0; k < 3; ++k) code += ByteAt(from + 4 * k) + "    59.10\n" + ByteAt(to + 4 * k) + "    59.46\n";
  return code;
}

class TextOwners : public EngineCall {
 protected:
  void SetUp() override {
    EngineCall::SetUp();
    GetStringType()->Init();
    KEEPER::Descriptor()->Init();
  }
  static KEEPER* Keeper() {
    const uint32_t word = static_cast<uint32_t>(Static(0, 0));
    if (!COM_HANDLE::IsHandleAddress(OPERAND::Address(word))) return nullptr;
    return static_cast<KEEPER*>(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(word))->GetCommunicator(0));
  }
  static void EndCase() {
    SCHEDULER::KillAllThreads();
    uint8_t* slot = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    const uint32_t word = static_cast<uint32_t>(Static(0, 0));
    if (COM_HANDLE::IsHandleAddress(OPERAND::Address(word))) BindReference(slot, word, 0);
    SCHEDULER::SetRunFlag(false);
    TEST::FreeMachineStores();
  }
  // The keeper made, T a text of the script (a copy of the literal), its
  // words kept, T destroyed, the keeper given a text of T's length (its copy
  // takes T's freed buffer), then the kept words written back over T.
  static std::string StaleWords(const std::string& text, const std::string& kept) {
    return ByteAt(0) + "    59.11\n    60.1 i32 " + std::to_string(KEEPER_CLASS_ID) + " i32 0\n" + ByteAt(4) +
           "    59.11\n    17.37 i32 0\n" + ByteAt(4) + "    59.11\n" + TEST::Literal(2, text) + "    17.13\n" +
           CopyText(4, 16) + ByteAt(4) + "    59.11\n    17.36 i32 0\n" +
           Call(KEEPER_CLASS_ID, KEEPER::SET, TEST::TerminatedTextValueCode(kept), 12) + CopyText(16, 4);
  }
};

// Each instruction on words naming the buffer of the keeper's text is a
// script error that changes nothing: the keeper's text reads as it was, in
// its own buffer. Handed to the engine, the words give the empty text,
// warned, and the script goes on. The words are those of a text the script
// freed, whose pool element the keeper's copy took, or words written over
// a script's text that name the keeper's buffer (a pool element for 10
// letters, a heap block for 600).
TEST_F(TextOwners, AScriptNeverTakesABufferAnotherOwnerHolds) {
  struct CASE {
    const char* name;
    std::string code;
    bool error;
  };
  const auto lit = [](const std::string& text) { return TEST::Literal(2, text); };
  struct SCENE {
    const char* name;
    int32_t letters;
    bool freed;  // the words of a freed text; else words written over T
  };
  for (const SCENE& scene : {SCENE{"kept words of a freed text", 10, true}, SCENE{"words written over", 10, false},
                             SCENE{"words written over", 600, false}}) {
    const std::string text(static_cast<size_t>(scene.letters), 'A');
    const std::string kept(static_cast<size_t>(scene.letters), 'K');
    const CASE cases[] = {
        {"17.13 assigns to them", ByteAt(4) + "    59.11\n" + lit("ZZZZZZZZZZ") + "    17.13\n", true},
        {"17.9 appends to them", ByteAt(4) + "    59.11\n" + lit("ZZZZZZZZZZ") + "    17.9\n", true},
        {"17.29 reads them into a new text", ByteAt(4) + ByteAt(28) + ByteAt(4) + "    17.29\n", true},
        {"17.36 destroys them", ByteAt(4) + "    59.11\n    17.36 i32 0\n", true},
        {"17.21 compares them", ByteAt(4) + ByteAt(40) + ByteAt(4) + "    17.21\n", true},
        {"18.16 makes them upper case", ByteAt(4) + "    59.11\n    18.16\n", true},
        {"17.58 copies them", ByteAt(28) + "    59.11\n" + ByteAt(4) + "    17.58\n", true},
        {"the engine is handed them", Call(KEEPER_CLASS_ID, KEEPER::SET, ByteAt(4) + "    59.41 i16 12\n", 12), false},
    };
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(scene.name) + ", " + std::to_string(scene.letters) + " letters, " + c.name);
      m_log.Clear();
      const std::string sceneCode =
          scene.freed ? StaleWords(text, kept)
                      : ByteAt(0) + "    59.11\n    60.1 i32 " + std::to_string(KEEPER_CLASS_ID) + " i32 0\n" +
                            Call(KEEPER_CLASS_ID, KEEPER::SET, TEST::TerminatedTextValueCode(kept), 12);
      Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + sceneCode +
           "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n" + c.code + "    59.38 i32 1\n" + ByteAt(48) +
           "    59.46\n" + SleepAndEnd());
      uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
      Passes(1);
      KEEPER* keeper = Keeper();
      ASSERT_NE(keeper, nullptr);
      const VYN_STRING& held = keeper->Text();
      const uint32_t words[3] = {OPERAND::WordOf(held.GetRawBuffer()), static_cast<uint32_t>(held.GetSize()),
                                 static_cast<uint32_t>(held.GetCapacity())};
      if (scene.freed) {
        // The scene is set: the keeper's copy holds the freed buffer.
        ASSERT_EQ(std::memcmp(statics + 4, words, sizeof(words)), 0);
      } else {
        std::memcpy(statics + 4, words, sizeof(words));
      }
      const char* const buffer = held.GetRawBuffer();
      m_time->Advance(200.0f);
      Passes(1);
      EXPECT_EQ(SCHEDULER::IsBreaked(), c.error);
      EXPECT_EQ(Static(0, 12), c.error ? 0 : 1);
      if (c.error) {
        EXPECT_TRUE(m_log.Contains("Calls"));
        EXPECT_TRUE(m_log.Contains("not a text of the scripts"));
        EXPECT_EQ(std::string(keeper->Text().GetBuffer()), kept);
        EXPECT_EQ(keeper->Text().GetRawBuffer(), buffer);
      } else {
        EXPECT_TRUE(m_log.Contains("is not a text of the scripts"));
        EXPECT_EQ(std::string(keeper->Text().GetBuffer()), "");
      }
      EndCase();
    }
  }
}

// What scripts rely on: their own texts (copies, appends, assignments),
// literals read in place and the texts an engine method hands them are
// read, changed and freed as before, the thread's end frees them, and
// nothing is warned.
TEST_F(TextOwners, TheScriptsOwnTextsAndTheEnginesResultsKeepWorking) {
  const std::string long600(600, 'L');
  const std::string code =
      ByteAt(0) + "    59.11\n    60.1 i32 " + std::to_string(KEEPER_CLASS_ID) + " i32 0\n" +
      // T: a copy of a literal, appended to, made upper case.
      ByteAt(4) + "    59.11\n" + TEST::Literal(2, "abc") + "    17.58\n" + ByteAt(4) + "    59.11\n" +
      TEST::Literal(2, "def") + "    17.9\n" + ByteAt(4) + "    59.11\n    18.16\n" +
      // The keeper is given T, and its copy comes back as a result into U.
      Call(KEEPER_CLASS_ID, KEEPER::SET, ByteAt(4) + "    59.41 i16 12\n", 12) +
      Call(KEEPER_CLASS_ID, KEEPER::GET, "", 0, ByteAt(0), ByteAt(28)) +
      // U is appended to and assigned a long literal, then destroyed; T is
      // assigned the result of GET again.
      ByteAt(28) + "    59.11\n" + TEST::Literal(2, "!") + "    17.9\n" + ByteAt(28) + ByteAt(40) + ByteAt(28) +
      "    17.21\n" + ByteAt(28) + "    59.11\n" + TEST::Literal(2, long600) + "    17.13\n" + ByteAt(28) +
      "    59.11\n    17.36 i32 1\n" + "    59.38 i32 1\n" + ByteAt(48) + "    59.46\n";
  m_log.Clear();
  Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + code + SleepAndEnd());
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked()) << SCHEDULER::GetBreakFile().GetBuffer();
  EXPECT_EQ(Static(0, 12), 1);
  ASSERT_NE(Keeper(), nullptr);
  EXPECT_EQ(std::string(Keeper()->Text().GetBuffer()), "ABCDEF");
  EXPECT_EQ(TextAt(4), "ABCDEF");
  EXPECT_EQ(Static(0, 10) & 0xFF, 1);  // U == U
  EXPECT_EQ(m_log.Warnings(), 0);
  EndCase();
}

}  // namespace
}  // namespace VYN::VM

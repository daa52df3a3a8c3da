// The long game's tests: events, threads, texts, blocks and held results,
// then objects made and let go too (the game itself in LongGameSupport.h).

#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Tests/LongGameSupport.h"

namespace VYN::VM {
namespace {

TEST_F(LongGame, EventsThreadsTextsBlocksAndHeldResultsStayBounded) { Play(false); }

// Each object a script was handed keeps its handle record until the records
// no word names come back.
TEST_F(LongGame, ObjectsMadeAndLetGoStayBoundedToo) {
  Play(true);
}

class LongGameWithTheMachine : public LongGame {
 protected:
  // The machine's module answers its methods (Kill, CallScript).
  void SetUp() override {
    LongGame::SetUp();
    ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  }
  void TearDown() override {
    SCHEDULER::KillAllThreads();
    VM_OBJECT::DeleteInstance();
    LongGame::TearDown();
  }
};

// Each round kills a thread whose exit method runs the next link of a chain
// through the machine's CallScript (its script starts a thread of the
// first class and kills it), four exit methods a round; the program
// restarts every 69 rounds. Class 0's words of the mix: 10 and 11 the
// threads killed, 12 the exit methods run, 13 the links left, 14
// CallScript's answer.
TEST_F(LongGameWithTheMachine, AChainThroughCallScriptInAnExitMethodStaysBoundedToo) {
  const std::string machine = " i32 " + std::to_string(VM_OBJECT::CLASS_ID);
  const auto startAndKill = [&](int32_t w) {
    return "    59.11\n    59.12\n" + TEST::VM_MACHINE_TEST::Text("3") + GameWord(w) + "    57.2\n    59.11\n    59.11\n" +
           GameWord(w) + "    59.10\n    60.0" + machine + " i32 8 i32 4\n";
  };
  const std::string sleep = "    59.11\n    59.12\n    59.38 i32 1000000\n    57.0\n";
  LONG_GAME_MIX mix;
  mix.round = "    59.38 i32 3\n" + GameWord(13) + "    59.46\n" + startAndKill(10);
  mix.classes = "class 3 Link\n  method 0 entry\n" + sleep + "    4.7\n  method 1 exit\n" + CountInWord(12) +
                GameWord(13) + "    4.1 rel done\n" + GameWord(13) + "    59.10\n    59.9 i32 -1\n" + GameWord(13) +
                "    59.46\n    59.11\n" + GameWord(14) +
                TEST::TerminatedTextValueCode(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(4)) +
                "    59.11\n    59.38 i32 -1\n    60.0" + machine + " i32 7 i32 20\ndone:\n    4.7\n" +
                "class 4 Relay\n  method 0 entry\n" + startAndKill(11) + "    4.7\n";
  mix.restartEvery = 69;
  Play(false, mix);
  EXPECT_EQ(Static(0, 12), 4 * Static(0, 20)) << "four exit methods a round";
}

}  // namespace
}  // namespace VYN::VM

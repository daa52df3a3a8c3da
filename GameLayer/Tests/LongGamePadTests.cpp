// The long game with a pad and restarts in its mix: each round parks the
// word of an object it makes and lets go in a pad's user list and reads
// back the oldest (the list keeps the last four), and every 69 rounds the
// program restarts the machine, its static destructor letting go of the
// pad and of what the game holds. Over thousands of rounds the engine
// heap, the pools, the handle records and the live objects stay where they
// were.

#include <gtest/gtest.h>

#include <string>

#include "GameLayer/Sources/Pad/Pad.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Tests/LongGameSupport.h"

namespace VYN::VM {
namespace {

using SINT::PAD;

// Class 0's words of the mix: the pad, the object whose word is parked,
// the word read back.
constexpr int32_t PAD_WORD = 10;
constexpr int32_t PARKED_WORD = 11;
constexpr int32_t READ_WORD = 12;

// Method m of the pad with one int argument's code, the result into the
// word (none for -1).
std::string PadCall(int32_t method, const std::string& argument, int32_t resultWord = -1) {
  return GameWord(PAD_WORD) + (resultWord < 0 ? "    59.11\n" : GameWord(resultWord)) + argument + "    60.0 i32 " +
         std::to_string(PAD::CLASS_ID) + " i32 " + std::to_string(method) + " i32 4\n";
}
std::string IntCode(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }

TEST_F(LongGame, APadsUserListAndRestartsStayBoundedToo) {
  InitAllClassDescriptorsOnce();
  const int32_t test1 = TEST_1::GetDescriptor()->GetClassId();
  LONG_GAME_MIX mix;
  mix.start = MakeInWord(PAD_WORD, PAD::CLASS_ID, 0);
  for (int32_t i = 0; i < 3; ++i) mix.start += PadCall(PAD::METHOD_ADD_USER_VALUE, IntCode(0));
  mix.round = MakeInWord(PARKED_WORD, test1, 0) +
              PadCall(PAD::METHOD_ADD_USER_VALUE, GameWord(PARKED_WORD) + "    59.10\n") +
              DeleteInWord(PARKED_WORD, test1, 0) + PadCall(PAD::METHOD_GET_USER_VALUE, IntCode(0), READ_WORD) +
              PadCall(PAD::METHOD_REMOVE_USER_VALUE, IntCode(0));
  mix.stop = DeleteInWord(PAD_WORD, PAD::CLASS_ID, 0);
  // 70 passes a program: the checks fall between two restarts.
  mix.restartEvery = 69;
  mix.references = {PAD_WORD};
  Play(true, mix);
  EXPECT_EQ(PAD::GetClassDescriptor()->GetHandleCount(), 1) << "the pads of the programs before the last one went";
}

}  // namespace
}  // namespace VYN::VM

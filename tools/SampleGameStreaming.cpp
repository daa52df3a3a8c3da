// The alcove's databank streamed in behind the loading screen
// (SampleGameStreaming.h).
#include "tools/SampleGameStreaming.h"

#include <string>

#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"

namespace VYN::SAMPLE {
namespace {

using B = SAMPLE_BOOT;
using SCREEN = SINT::SCRIPT_LOADING_SCREEN;

std::string Store(int32_t value, int32_t word) { return B::Word(value) + B::Slot(word) + "    59.46\n"; }
std::string Screen(int32_t method) { return B::Call("", SCREEN::CLASS_ID, method, "", 0); }
std::string Movie(const SAMPLE_GAME_WORDS& game, int32_t method) {
  return game.startMovie < 0 ? std::string()
                             : B::Call(B::Slot(game.startMovie), SINT::MOVIE::CLASS_ID, method, "", 0);
}

}  // namespace

bool AddGameStreaming(SAMPLE_CONTENT& content, std::string* why) {
  (void)why;
  if (content.alcoveDatabank.GetObjectCount() == 0) return true;
  SAMPLE_BOOT& boot = content.boot;
  if (content.alcoveLoaded < 0) content.alcoveLoaded = boot.AddStatic();
  const int32_t steps = boot.AddStatic(), shown = boot.AddStatic(), done = boot.AddStatic(), in = boot.AddStatic();
  constexpr int32_t kBank = TEST::DATABANK_WRITER::DATA_BANK_CLASS;

  // The loading phase opens; the databank's read is queued.
  boot.Constructor() += Screen(SCREEN::METHOD_USE_DEFAULT_INTERFACE) + Screen(SCREEN::METHOD_BEGIN_LOADING) +
                        Movie(content.game, SINT::MOVIE::METHOD_PAUSE) + B::ObjectAddress(kBank, ALCOVE_DATABANK_ID) +
                        "    59.11\n" + B::Word(ALCOVE_READ_PRIORITY) + "    54.3\n";

  // Once the screen has been up long enough: the rest of the read waited
  // for, the phase closed, the alcove attached when it came in.
  std::string& step = boot.FrameStep();
  step += B::Slot(done) + "    4.2 rel streaming_done\n" + B::Slot(steps) + B::Slot(shown) + "    11.46\n" +
          B::Slot(steps) + B::Slot(shown) + "    12.7 i32 " + std::to_string(LOADING_SCREEN_FRAMES) + "\n" +
          B::JumpUnless(shown, "streaming_done") + Store(1, done) + B::LoadAtOnce(kBank, ALCOVE_DATABANK_ID, in) +
          Screen(SCREEN::METHOD_END_LOADING) + Movie(content.game, SINT::MOVIE::METHOD_RESUME) +
          B::JumpUnless(in, "streaming_done") + content.alcoveAttach + Store(1, content.alcoveLoaded) +
          "  streaming_done:\n";
  return true;
}

}  // namespace VYN::SAMPLE

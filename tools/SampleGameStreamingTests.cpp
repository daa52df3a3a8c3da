// The alcove's databank streamed behind the loading screen, played: the
// screen covers the first frames and is gone after, the alcove's area is
// then in the world; a damaged alcove databank is warned naming the big
// file, and the game goes on without the alcove.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameStreaming.h"

namespace VYN::SAMPLE {
namespace {

// The frames of a play: the loading screen's, a few after.
constexpr int32_t kFrames = LOADING_SCREEN_FRAMES + 6;
constexpr int32_t kLoadingFrame = 2;
constexpr int32_t kGameFrame = kFrames;

// After each frame, in the child: whether a loading phase is open with the
// built-in screen as its interface, whether the alcove's databank is in,
// and how many areas the world holds.
void NoteStreaming(SAMPLE_GAME_FRAME& f) {
  const std::string frame = std::to_string(f.frame);
  const SINT::SCRIPT_LOADING_SCREEN* screen = SINT::SCRIPT_LOADING_SCREEN::GetInstancePointer();
  const bool basic = screen != nullptr && !screen->GetInterface().IsNull() &&
                     screen->GetInterface().GetHandle()->GetClassId() == SINT::BASIC_LOADING_SCREEN_UI::CLASS_ID;
  f.Note("loading" + frame, screen != nullptr && screen->IsLoading() ? (basic ? "basic" : "other") : "no");
  bool alcove = false;
  for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedCount(); ++i) {
    const COM_HANDLE* handle = KCOM::DATA_BANK::GetLoadedHandle(i);
    alcove = alcove || (handle != nullptr && handle->GetObjectId() == ALCOVE_DATABANK_ID && handle->IsLoaded());
  }
  f.Note("alcove" + frame, alcove ? "in" : "out");
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  f.Note("areas" + frame, worlds.empty() ? "no world" : std::to_string(worlds.front()->GetAreas().size()));
}

SAMPLE_GAME_RESULT PlayStreaming(const std::string& sample) {
  SAMPLE_GAME_PLAY play;
  play.sample = sample;
  play.frames = kFrames;
  play.captures = {kLoadingFrame, kGameFrame};
  play.afterFrame = NoteStreaming;
  return PlaySampleGame(play);
}

// The byte offset of the alcove's databank in the big file's part, read
// from the catalogue: after a group header {class, count}, the entries
// {id, offset, size, part}; -1 when it is not listed.
int64_t AlcoveDatabankOffset(const std::string& sample) {
  const std::vector<uint8_t> bytes = GAME_RUN_DETAIL::ReadBytes(std::filesystem::path(sample) / "BigFile_PC.idx");
  std::vector<int32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != TEST::DATABANK_WRITER::DATA_BANK_CLASS || words[i + 1] <= 0) continue;
    for (size_t entry = i + 2, k = 0; k < static_cast<size_t>(words[i + 1]) && entry + 3 < words.size(); ++k, entry += 4)
      if (words[entry] == ALCOVE_DATABANK_ID) return words[entry + 1];
  }
  return -1;
}

TEST(SampleGameStreaming, TheLoadingScreenCoversTheFirstFramesWhileTheAlcoveStreamsIn) {
  const SAMPLE_GAME_RESULT run = PlayStreaming("");
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  for (int32_t frame = 1; frame <= kFrames; ++frame) {
    const std::string at = std::to_string(frame);
    EXPECT_EQ(run.Note("loading" + at), frame < LOADING_SCREEN_FRAMES ? "basic" : "no") << "frame " << frame;
  }
  EXPECT_EQ(run.Note("alcove" + std::to_string(kFrames)), "in");
  EXPECT_EQ(run.Note("areas" + std::to_string(kFrames)), "2") << "the alcove's area is not in the world";
  const FRAME_IMAGE* loading = run.Frame(kLoadingFrame);
  const FRAME_IMAGE* game = run.Frame(kGameFrame);
  ASSERT_TRUE(loading != nullptr && game != nullptr);
  EXPECT_TRUE(FramesDiffer(ReducedFrame(*loading), ReducedFrame(*game), 0.5))
      << "the loading screen does not cover the game's frame";
  // Beside the spinner, at the left of the screen's middle, the backdrop
  // (the room's texture under the vignette) shows, not the black clear.
  int32_t sum = 0;
  const int32_t x0 = loading->width / 20, y0 = loading->height / 2;
  for (int32_t y = y0 - 2; y <= y0 + 2; ++y)
    for (int32_t x = x0 - 2; x <= x0 + 2; ++x)
      for (int32_t c = 0; c < 3; ++c) sum += loading->rgb[(static_cast<size_t>(y) * loading->width + x) * 3 + c];
  EXPECT_GT(sum / 25, 60) << "no backdrop beside the spinner";
}

TEST(SampleGameStreaming, ADamagedAlcoveDatabankIsNamedAndTheGameGoesOnWithoutIt) {
  const std::string copy = CopySample("damaged-alcove");
  const int64_t at = AlcoveDatabankOffset(copy);
  ASSERT_GE(at, 0) << "the catalogue lists no alcove databank";
  // The databank's format version: the reader refuses the databank.
  ASSERT_TRUE(FlipFileByte(copy + "/BigFile_PC.dat", static_cast<uint64_t>(at) + 28));
  const SAMPLE_GAME_RESULT run = PlayStreaming(copy);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  const std::vector<std::string> messages = run.Messages();
  ASSERT_FALSE(messages.empty()) << "the damage was not reported";
  EXPECT_NE(messages.front().find("BigFile_PC"), std::string::npos) << run.Summary();
  for (const std::string& message : messages)
    EXPECT_EQ(message.rfind("[WARNING]", 0), 0u) << "more than warnings: " << run.Summary();
  const std::string last = std::to_string(kFrames);
  EXPECT_EQ(run.Note("loading" + last), "no") << "the loading screen stays up";
  EXPECT_EQ(run.Note("alcove" + last), "out");
  EXPECT_EQ(run.Note("areas" + last), "1");
}

}  // namespace
}  // namespace VYN::SAMPLE

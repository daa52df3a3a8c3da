// The alcove's databank streamed behind the loading screen, played: the
// screen (its slate backdrop and its wheel turning in the top right)
// covers the first frames and is gone, with nothing left over the movie,
// from the first frame after; the alcove's area is then in the world; a
// damaged alcove databank is warned naming the big file, and the game goes
// on without the alcove.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The frames of a play: the loading screen's, the movie's after it (the
// first of them, a few later, and 1.2 s into the game, where the quality
// banner of the display would show at its full strength).
constexpr int32_t kLoadingFrame = 2;
constexpr int32_t kMovieFrame = LOADING_SCREEN_FRAMES;
constexpr int32_t kGameFrame = LOADING_SCREEN_FRAMES + 6;
constexpr int32_t kFrames = 30;

uint8_t Channel(const FRAME_IMAGE& image, int32_t x, int32_t y, int32_t c) {
  return image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c];
}

// The number of near-white pixels (every channel above 200) in a part of
// the frame given in fractions of its width and height.
int32_t Brightest(const FRAME_IMAGE& image, double left, double right, double top, double bottom) {
  int32_t count = 0;
  for (int32_t y = static_cast<int32_t>(top * image.height); y < static_cast<int32_t>(bottom * image.height); ++y)
    for (int32_t x = static_cast<int32_t>(left * image.width); x < static_cast<int32_t>(right * image.width); ++x)
      count += Channel(image, x, y, 0) > 200 && Channel(image, x, y, 1) > 200 && Channel(image, x, y, 2) > 200 ? 1 : 0;
  return count;
}

// What a player would not read as the loading screen, "" when nothing: the
// backdrop is an even slate blue (no texture of the scene), the wheel's
// dots show round the spinner's middle (69.8 % across, 10.6 % down) and
// nothing bright lies anywhere else.
std::string LoadingScreenFaults(const FRAME_IMAGE& image) {
  std::string faults;
  // Beside the wheel, left of the screen's middle: the backdrop, even.
  const int32_t x0 = image.width / 4, y0 = image.height / 2;
  int32_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (int32_t y = y0 - 20; y <= y0 + 20; ++y)
    for (int32_t x = x0 - 20; x <= x0 + 20; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        low[c] = std::min<int32_t>(low[c], Channel(image, x, y, c));
        high[c] = std::max<int32_t>(high[c], Channel(image, x, y, c));
      }
  if (!(low[2] > low[0] + 4 && high[2] > 15 && high[2] < 120)) faults += "no slate backdrop; ";
  for (int32_t c = 0; c < 3; ++c)
    if (high[c] - low[c] > 12) faults += "the backdrop is not even; ";
  // The wheel: bright dots within its circle, none elsewhere.
  const double cx = 0.698 * image.width, cy = 0.106 * image.height;
  const double reach = 0.13 * image.height;
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      if (Channel(image, x, y, 0) < 80 || Channel(image, x, y, 1) < 80 || Channel(image, x, y, 2) < 80) continue;
      (std::hypot(x - cx, y - cy) < reach ? inside : outside) += 1;
    }
  if (inside < 40) faults += "no wheel at the spinner's middle (" + std::to_string(inside) + " bright pixels); ";
  if (outside > 0) faults += std::to_string(outside) + " bright pixels away from the wheel; ";
  // Its middle is clear: the backdrop shows through.
  if (Channel(image, static_cast<int32_t>(cx), static_cast<int32_t>(cy), 0) > 100)
    faults += "the wheel's middle is filled; ";
  return faults;
}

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
  play.captures = {kLoadingFrame, kMovieFrame, kGameFrame, kFrames};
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
  const FRAME_IMAGE* movie = run.Frame(kMovieFrame);
  const FRAME_IMAGE* game = run.Frame(kGameFrame);
  ASSERT_TRUE(loading != nullptr && movie != nullptr && game != nullptr && run.Frame(kFrames) != nullptr);
  EXPECT_TRUE(FramesDiffer(ReducedFrame(*loading), ReducedFrame(*game), 0.5))
      << "the loading screen does not cover the game's frame";
  EXPECT_TRUE(MatchesReference(loading, "loading-screen"));
  EXPECT_TRUE(MatchesReference(movie, "loading-over"));
  EXPECT_EQ(LoadingScreenFaults(*loading), "");
  // The movie's frames: nothing of the loading screen or any other picture
  // over them, where the wheel turned and in the top right.
  for (int32_t frame : {kMovieFrame, kGameFrame, kFrames})
    EXPECT_EQ(Brightest(*run.Frame(frame), 0.55, 0.95, 0.0, 0.25), 0)
        << "something white is left over the movie in frame " << frame;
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

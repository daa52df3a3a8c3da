// The sample game as a player plays it: the program headless on the sample
// that make-sample writes, on a fixed step, with scripted input; what it
// draws, plays and logs, and what its saves bring back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/SampleGameRun.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {
namespace {

// The intact sample plays its frames and quits with 0 without a message;
// a captured frame is the window's size and not one flat colour; two plays
// of the same input draw the same frames and render the same sound (the
// fixed step and the loopback device rendered by the frames' clock).
TEST(SampleGamePlay, TwoPlaysOfTheSameInputDrawAndSoundAlike) {
  SAMPLE_GAME_PLAY play;
  play.frames = 60;
  play.captures = {1, 60};
  play.sound = true;
  const SAMPLE_GAME_RESULT first = PlaySampleGame(play);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  EXPECT_TRUE(first.Messages().empty()) << first.Summary();
  const SAMPLE_GAME_RESULT second = PlaySampleGame(play);
  ASSERT_TRUE(second.Finished()) << second.Summary();

  for (int32_t frame : play.captures) {
    const FRAME_IMAGE* a = first.Frame(frame);
    const FRAME_IMAGE* b = second.Frame(frame);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->width, 640);
    EXPECT_EQ(a->height, 480);
    bool flat = true;
    for (size_t i = 3; i < a->rgb.size() && flat; ++i) flat = a->rgb[i] == a->rgb[i % 3];
    EXPECT_FALSE(flat) << "frame " << frame << " is one colour";
    EXPECT_FALSE(FramesDiffer(ReducedFrame(*a), ReducedFrame(*b))) << "frame " << frame;
  }
  // 60 frames of 40 ms: 2.4 s of stereo sound, something heard, the same
  // both times.
  ASSERT_EQ(first.sound.size(), static_cast<size_t>(2.4 * PLAY_SOUND_RATE) * 2);
  ASSERT_EQ(second.sound.size(), first.sound.size());
  EXPECT_GT(SoundRms(first.sound, 0, 0.0, FrameTime(60)), 0.001);
  EXPECT_NEAR(SoundRms(first.sound, 0, 0.0, FrameTime(60)), SoundRms(second.sound, 0, 0.0, FrameTime(60)), 1e-4);

  // The speech line the boot code plays once at the start is heard there,
  // over the ambience, and nowhere after its end.
  std::vector<SAMPLE_SOUND> sounds;
  std::string why;
  ASSERT_TRUE(BuildSampleSounds(sounds, &why)) << why;
  ASSERT_EQ(sounds.size(), 2u);
  const SAMPLE_SOUND& speech = sounds[1];
  EXPECT_GT(SoundLikeness(first.sound, speech.pcm, SOUND_RATE, 0.0, 0.5), 0.8);
  std::vector<int16_t> half(speech.pcm.begin(), speech.pcm.begin() + static_cast<std::ptrdiff_t>(speech.pcm.size() / 2));
  EXPECT_LT(SoundLikeness(first.sound, half, SOUND_RATE, speech.seconds + 0.1, FrameTime(60) - speech.seconds / 2), 0.3);
}

// Scripted keys reach the program: with "--escape-quits", Escape pressed
// before frame 10 ends the play there with 0, long before its frame limit.
TEST(SampleGamePlay, EscapeQuitsWhereItIsPressed) {
  SAMPLE_GAME_PLAY play;
  play.frames = 400;
  play.options = {"--escape-quits"};
  play.beforeFrame = [](SAMPLE_GAME_FRAME& f) { f.Hold(KEY_ESCAPE, f.frame >= 10); };
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    f.Note("last frame", std::to_string(f.frame));
    if (f.frame == 5) f.Capture("before Escape");
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Summary();
  const int32_t last = std::atoi(run.Note("last frame").c_str());
  EXPECT_GE(last, 10);
  EXPECT_LE(last, 12) << "Escape went unheard";
  // A frame captured by name on the way is read back.
  const FRAME_IMAGE* before = run.Captured("before Escape");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->width, 640);
}

// The saves live in the profile folder of the documents folder: a play
// that shares the folder finds what the first made, and loads it without a
// message.
TEST(SampleGamePlay, APlaySharingTheDocumentsFolderLoadsTheSave) {
  SAMPLE_GAME_PLAY play;
  play.frames = 20;
  play.documents = FreshDocuments();
  const SAMPLE_GAME_RESULT first = PlaySampleGame(play);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  bool saved = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(play.documents))
    saved = saved || entry.path().extension() == ".dat";
  ASSERT_TRUE(saved) << "no save file under " << play.documents;
  const SAMPLE_GAME_RESULT second = PlaySampleGame(play);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  EXPECT_TRUE(second.Messages().empty()) << second.Summary();
}

// A damaged copy: its first message names the damaged file, and the play
// still ends with 0.
TEST(SampleGamePlay, ADamagedCopyNamesTheDamagedFile) {
  const std::string copy = CopySample("cut-boot");
  ASSERT_FALSE(copy.empty());
  ASSERT_TRUE(CutFile(copy + "/Obj/BOOT.BTC", 100));
  SAMPLE_GAME_PLAY play;
  play.sample = copy;
  play.frames = 10;
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Summary();
  const std::vector<std::string> messages = run.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.front().find("BOOT.BTC"), std::string::npos) << messages.front();
}

// Work run apart reports back through notes and failures, whatever the
// texts hold, and leaves the test process without threads of its own.
TEST(SampleGamePlay, WorkRunApartReportsItsNotesAndFailures) {
  const SAMPLE_GAME_RESULT run = RunApart([](APART& apart) {
    apart.Note("text", "a\tb\nc\\");
    apart.Fail("failed\twith a tab");
  });
  EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Summary();
  EXPECT_EQ(run.Note("text"), "a\tb\nc\\");
  EXPECT_EQ(run.failures, std::vector<std::string>{"failed\twith a tab"});
  EXPECT_EQ(ParentIsTouched(), "");
}

}  // namespace
}  // namespace VYN::SAMPLE

// The two answers of the question at the doorway, as a player sees and
// hears them: "Yes, light it" switches the alcove's lantern on and the
// alcove is drawn brighter, "No, leave it" leaves it dark; each answer's
// line is heard, its subtitle drawn, and the figure's wave played to its
// end before the keys steer the figure again. A game resumed from the
// checkpoint saved after the answer has the lantern as the answer left it.
// Played on the fixed step with scripted keys (the start movie skipped).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "tools/SampleGameDoorwayWalk.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameSaves.h"
#include "tools/SampleScene.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {
namespace {

// Frames after the answer's key: the subtitle is looked at, then the scene
// once the line, the subtitle and the wave are over.
constexpr int32_t kSubtitleLook = 15;
constexpr int32_t kSceneLook = 90;
// The arm's bone of the figure, and how high its axis must point (the sine
// of its angle above the horizontal) to count as raised: standing, it
// hangs 72 degrees below; the wave swings it 15 to 90 degrees above (a
// little less with the chest's sway).
constexpr int32_t kArmBone = 3;
constexpr float kRaised = 0.0f;
// The wave's length in the game's frames (its clip: 60 frames at 30 a
// second, 2 s).
constexpr int32_t kWaveFrames = 2000 / SAMPLE_FRAME_STEP_MS;

// "on", "off", or "none" without the lantern.
std::string LanternState() {
  auto* lantern = dynamic_cast<M3D::LIGHT_ABC*>(
      COM_INSTANCE(M3D::POINT_LIGHT::CLASS_ID, ALCOVE_LANTERN_ID).GetCommunicator(0));
  return lantern == nullptr ? "none" : lantern->IsSwitchedOn() ? "on" : "off";
}

// Whether the figure's arm is raised in the frame just played.
bool ArmRaised() {
  auto* hero = dynamic_cast<SINT::CHARACTER*>(
      COM_INSTANCE(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID).GetCommunicator(0));
  M3D::SKL_NODE* skeleton = hero != nullptr ? hero->GetSkeletonNode() : nullptr;
  const MATRIX* arm = skeleton != nullptr ? skeleton->GetGlobalMatrixPtr(kArmBone) : nullptr;
  if (arm == nullptr) return false;
  const float length = std::sqrt(arm->m[0][0] * arm->m[0][0] + arm->m[0][1] * arm->m[0][1] + arm->m[0][2] * arm->m[0][2]);
  return length > 0.0f && arm->m[0][1] / length > kRaised;
}

// The mean of the red, green and blue of every pixel.
double MeanLevel(const FRAME_IMAGE& frame) {
  double sum = 0.0;
  for (uint8_t value : frame.rgb) sum += value;
  return frame.rgb.empty() ? 0.0 : sum / static_cast<double>(frame.rgb.size());
}

// Pixels near white in a band of rows (percent of the height): the
// subtitles are the only white on screen once the question is gone.
int32_t WhiteInBand(const FRAME_IMAGE& frame, double fromPercent, double toPercent) {
  int32_t count = 0;
  for (int y = static_cast<int>(frame.height * fromPercent / 100.0); y < static_cast<int>(frame.height * toPercent / 100.0);
       ++y)
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++count;
    }
  return count;
}

// The walk to the doorway and the answer; the moments noted, the frames
// captured: "before" (the frame before the key), "subtitle" and "scene".
SAMPLE_GAME_PLAY AnswerPlay(int32_t answer, const std::string& documents, int32_t frames) {
  auto walk = std::make_shared<DOORWAY_WALK>();
  walk->answer = answer;
  SAMPLE_GAME_PLAY play;
  play.documents = documents;
  play.frames = frames;
  play.sound = true;
  play.beforeFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Keys(f); };
  play.afterFrame = [walk](SAMPLE_GAME_FRAME& f) {
    walk->Watch(f);
    const int32_t pressed = walk->Pressed();
    if (pressed == 0) return;
    if (f.frame == pressed - 1) {
      f.Note("pressed", std::to_string(pressed));
      f.Note("lantern before", LanternState());
      f.Capture("before");
    }
    if (f.frame == pressed + kSubtitleLook) f.Capture("subtitle");
    if (f.frame == pressed + kSceneLook) {
      f.Note("lantern", LanternState());
      f.Capture("scene");
    }
    // The frames the arm is raised in, and the last of them.
    if (f.frame >= pressed && ArmRaised()) {
      f.Note("raised " + std::to_string(f.frame), "1");
      f.Note("last raised", std::to_string(f.frame));
    }
  };
  return play;
}


// Each answer as its words say: the first switches the lantern on and the
// frame is brighter than the second's, whose lantern stays off and whose
// frame is as dark as before the answer; each answer's line is heard after
// its key, not the other's; its subtitle is drawn under the figure, and
// gone once its time is over; the wave is played whole: the arm raised in
// most of the wave's frames, one after another, before the figure stands
// again.
TEST(SampleGameAnswers, EachAnswerChangesTheSceneAsItsWordsSayWithItsLineSubtitleAndWave) {
  constexpr int32_t kFrames = 330;
  std::vector<SAMPLE_SOUND> lines;
  std::string why;
  ASSERT_TRUE(BuildAnswerSounds(lines, &why)) << why;
  ASSERT_EQ(lines.size(), 2u);
  SAMPLE_GAME_RESULT runs[2];
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE("answer " + std::to_string(answer));
    SAMPLE_GAME_RESULT& run = runs[answer - 1] = PlaySampleGame(AnswerPlay(answer, FreshDocuments(), kFrames));
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_TRUE(run.Messages().empty()) << run.Summary();
    const int32_t pressed = run.NoteNumber("pressed");
    ASSERT_GT(pressed, 0) << "the walk never opened the choice\n" << run.Summary();
    ASSERT_LT(pressed + kSceneLook, kFrames);
    EXPECT_EQ(run.Note("lantern before"), "off");
    EXPECT_EQ(run.Note("lantern"), answer == 1 ? "on" : "off");

    const double from = FrameTime(pressed) - 0.1, to = FrameTime(pressed) + 1.0;
    EXPECT_GT(SoundLikeness(run.sound, lines[size_t(answer - 1)].pcm, SOUND_RATE, from, to), 0.6) << "its line unheard";
    EXPECT_LT(SoundLikeness(run.sound, lines[size_t(2 - answer)].pcm, SOUND_RATE, from, to), 0.35)
        << "the other answer's line heard";

    const FRAME_IMAGE* subtitle = run.Captured("subtitle");
    const FRAME_IMAGE* scene = run.Captured("scene");
    ASSERT_TRUE(subtitle != nullptr && scene != nullptr);
    EXPECT_GT(WhiteInBand(*subtitle, 78.0, 90.0), 200) << "no subtitle drawn";
    EXPECT_EQ(WhiteInBand(*scene, 78.0, 90.0), 0) << "the subtitle stays";
    // Readable over the figure and the alcove behind it: the question and
    // the answers' row in the frame before the key, the subtitle after it.
    const FRAME_IMAGE* asked = run.Captured("before");
    ASSERT_NE(asked, nullptr);
    EXPECT_GT(DarkAroundLetters(*asked, 0.0, 25.0), READABLE_SHARE) << "the question or an answer is hard to read";
    EXPECT_GT(DarkAroundLetters(*subtitle, 78.0, 90.0), READABLE_SHARE) << "the subtitle is hard to read";

    // The wave: raised from soon after the key, for most of its length,
    // without a break; then the figure stands with its arm down.
    int32_t raised = 0, first = 0, breaks = 0;
    for (int32_t frame = pressed; frame <= run.NoteNumber("last raised"); ++frame) {
      const bool up = run.Note("raised " + std::to_string(frame)) == "1";
      if (up && first == 0) first = frame;
      raised += up ? 1 : 0;
      breaks += first > 0 && !up ? 1 : 0;
    }
    EXPECT_GT(first, 0) << "the arm was never raised";
    EXPECT_LE(first - pressed, 10) << "the wave came late";
    EXPECT_GE(raised, kWaveFrames * 2 / 3) << "the wave was cut short: raised in " << raised << " frames";
    EXPECT_EQ(breaks, 0) << "the wave was broken off and taken up again";
    EXPECT_LT(run.NoteNumber("last raised"), pressed + kSceneLook) << "the arm stays raised";
  }
  const FRAME_IMAGE* lit = runs[0].Captured("scene");
  const FRAME_IMAGE* dark = runs[1].Captured("scene");
  const FRAME_IMAGE* before = runs[1].Captured("before");
  ASSERT_TRUE(lit != nullptr && dark != nullptr && before != nullptr);
  EXPECT_GT(MeanLevel(*lit), MeanLevel(*dark) + 10.0) << "the lantern does not light the alcove";
  EXPECT_NEAR(MeanLevel(*dark), MeanLevel(*before), 3.0) << "the second answer changed the light";
}

// A game resumed from the checkpoint saved after the answer has the
// lantern as the answer left it, lit or dark, and draws it so; it plays no
// opening line and does not wave again.
TEST(SampleGameAnswers, AResumedGameHasTheLanternAsTheAnswerLeftItAndNoOpeningLine) {
  // Frames of the run that answers: the checkpoint is saved in the frame
  // after the answer's state starts.
  constexpr int32_t kAnswering = 300;
  constexpr int32_t kResumedLook = 30;
  std::vector<SAMPLE_SOUND> sounds;
  std::string why;
  ASSERT_TRUE(BuildSampleSounds(sounds, &why)) << why;
  ASSERT_EQ(sounds.size(), 2u);
  const SAMPLE_SOUND& opening = sounds[1];
  SAMPLE_GAME_RESULT resumed[2];
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE("answer " + std::to_string(answer));
    const std::string documents = FreshDocuments();
    const SAMPLE_GAME_RESULT first = PlaySampleGame(AnswerPlay(answer, documents, kAnswering));
    ASSERT_TRUE(first.Finished()) << first.Summary();
    ASSERT_GT(first.NoteNumber("pressed"), 0) << "the walk never opened the choice\n" << first.Summary();

    SAMPLE_GAME_PLAY play;
    play.documents = documents;
    play.frames = kResumedLook + 10;
    play.sound = true;
    play.captures = {kResumedLook};
    play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
      if (f.frame == kResumedLook) f.Note("lantern", LanternState());
      if (ArmRaised()) f.Note("raised", std::to_string(f.frame));
    };
    SAMPLE_GAME_RESULT& run = resumed[answer - 1] = PlaySampleGame(play);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_TRUE(run.Messages().empty()) << run.Summary();
    EXPECT_EQ(run.Note("lantern"), answer == 1 ? "on" : "off");
    EXPECT_EQ(run.Note("raised"), "") << "the resumed figure waves again";
    EXPECT_LT(SoundLikeness(run.sound, opening.pcm, SOUND_RATE, 0.0, FrameTime(play.frames) - opening.seconds), 0.3)
        << "the resumed game plays the opening line";
  }
  const FRAME_IMAGE* lit = resumed[0].Frame(kResumedLook);
  const FRAME_IMAGE* dark = resumed[1].Frame(kResumedLook);
  ASSERT_TRUE(lit != nullptr && dark != nullptr);
  EXPECT_GT(MeanLevel(*lit), MeanLevel(*dark) + 10.0) << "the resumed game draws the alcove unlit";
}

}  // namespace
}  // namespace VYN::SAMPLE

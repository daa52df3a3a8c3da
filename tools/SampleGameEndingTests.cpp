// The sample scene's end as a player sees it: after the answer, once the
// figure has stood a while, the closing shot flies the camera back across
// the room, the picture fades to black and stays black, and the program
// quits by itself with status 0. Played on the fixed step with scripted
// keys (the start movie skipped); a resumed game comes to the same end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "tools/SampleGameDoorwayWalk.h"
#include "tools/SampleGameEnding.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {
namespace {

// Frames the plays may take at most: the walk to the doorway, the answer,
// the standing, the closing movie.
constexpr int32_t kLimit = 700;
constexpr int32_t kMovieFrames = static_cast<int32_t>(ENDING_SHOT_MS) / SAMPLE_FRAME_STEP_MS;
constexpr int32_t kFadeFrames = (ENDING_FADE_MS + ENDING_FADE_HOLD_MS) / SAMPLE_FRAME_STEP_MS;
constexpr int32_t kStillFrames = static_cast<int32_t>(ENDING_STILL_MS) / SAMPLE_FRAME_STEP_MS;
// How close the eye comes to the shot's poses (scene units): within a
// frame's move of the shot.
constexpr float kOnPose = 12.0f;

bool ClosingMoviePlays() {
  SINT::MOVIE* movie = SINT::MOVIE::From(COM_INSTANCE(SINT::MOVIE::CLASS_ID, ENDING_IDS::MOVIE));
  return movie != nullptr && movie->IsPlaying();
}

std::string EyeText() {
  POINT3D eye;
  if (!ShownEye(eye)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", eye.x, eye.y, eye.z);
  return text;
}

float DistanceTo(const std::string& text, const float (&point)[3]) {
  float p[3] = {NAN, NAN, NAN};
  std::sscanf(text.c_str(), "%f %f %f", &p[0], &p[1], &p[2]);
  return std::sqrt((p[0] - point[0]) * (p[0] - point[0]) + (p[1] - point[1]) * (p[1] - point[1]) +
                   (p[2] - point[2]) * (p[2] - point[2]));
}

// The mean and the largest of the red, green and blue of every pixel.
double MeanOf(const FRAME_IMAGE& frame) {
  double sum = 0.0;
  for (uint8_t value : frame.rgb) sum += value;
  return frame.rgb.empty() ? 0.0 : sum / static_cast<double>(frame.rgb.size());
}
int LargestOf(const FRAME_IMAGE& frame) {
  return frame.rgb.empty() ? 0 : *std::max_element(frame.rgb.begin(), frame.rgb.end());
}

// What a play notes and captures of the end: the frame the closing movie
// started in ("closing") and its eye, the frame before it ("before"), the
// frame before the fade ("unfaded"), the movie's last frame and every
// frame after it ("black N"), the eye at the movie's end.
void WatchTheEnd(SAMPLE_GAME_FRAME& f, int32_t& closing, bool& ended) {
  f.Note("last frame", std::to_string(f.frame));
  const bool plays = ClosingMoviePlays();
  if (closing == 0 && !plays) {
    // The frame before the end is kept until the end comes.
    if (f.frame % 10 == 0) f.Note("standing eye", EyeText());
    return;
  }
  if (closing == 0) {
    closing = f.frame;
    f.Note("closing", std::to_string(f.frame));
    f.Note("closing eye", EyeText());
    f.Capture("closing");
  }
  if (f.frame == closing + kMovieFrames - kFadeFrames - 2) f.Capture("unfaded");
  if (plays) {
    f.Note("movie eye", EyeText());
    f.Note("movie last", std::to_string(f.frame));
  }
  if (!plays || f.frame >= closing + kMovieFrames - 1) {
    if (!plays && !ended) {
      ended = true;
      f.Note("movie ended", std::to_string(f.frame));
    }
    f.Capture("black " + std::to_string(f.frame));
  }
}

SAMPLE_GAME_PLAY EndingPlay(int32_t answer, const std::string& documents) {
  auto walk = std::make_shared<DOORWAY_WALK>();
  walk->answer = answer;
  auto closing = std::make_shared<int32_t>(0);
  auto ended = std::make_shared<bool>(false);
  SAMPLE_GAME_PLAY play;
  play.documents = documents;
  play.frames = kLimit;
  play.endsByItself = true;
  play.sound = true;
  play.beforeFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Keys(f); };
  play.afterFrame = [walk, closing, ended](SAMPLE_GAME_FRAME& f) {
    walk->Watch(f);
    if (walk->Pressed() > 0 && f.frame == walk->Pressed()) f.Note("pressed", std::to_string(f.frame));
    WatchTheEnd(f, *closing, *ended);
  };
  return play;
}


// The end of each answer's scene: the closing movie starts once the figure
// has stood ENDING_STILL_MS after its wave, flies the eye from behind the
// figure back across the room, fades the picture to black over its last
// frames, and the program quits by itself with status 0 in the frames
// after, every one of them black, while the sound fades out with the
// picture; the alcove lit by the first answer shows in the closing shot
// brighter than the second's.
TEST(SampleGameEnding, AfterTheAnswerTheClosingShotAndAFadeToBlackEndTheProgramWithStatus0) {
  const CAMERA_POSE from = EndingPose(0), to = EndingPose(1);
  SAMPLE_GAME_RESULT runs[2];
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE("answer " + std::to_string(answer));
    SAMPLE_GAME_RESULT& run = runs[answer - 1] = PlaySampleGame(EndingPlay(answer, FreshDocuments()));
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Messages().empty()) << run.Summary();
    const int32_t pressed = run.NoteNumber("pressed"), closing = run.NoteNumber("closing");
    ASSERT_GT(pressed, 0) << "the walk never opened the choice\n" << run.Summary();
    ASSERT_GT(closing, 0) << "no closing movie\n" << run.Summary();
    // The wave (2 s), then the figure's standing.
    EXPECT_GE(closing - pressed, 2000 / SAMPLE_FRAME_STEP_MS + kStillFrames) << "the end came before its time";
    EXPECT_LE(closing - pressed, 2000 / SAMPLE_FRAME_STEP_MS + kStillFrames + 20) << "the end came late";

    // The shot: from its first pose (beside the game's camera in the
    // doorway) to its last, far back across the room.
    EXPECT_LT(DistanceTo(run.Note("closing eye"), from.position), kOnPose) << run.Note("closing eye");
    EXPECT_LT(DistanceTo(run.Note("movie eye"), to.position), kOnPose) << run.Note("movie eye");
    EXPECT_GT(DistanceTo(run.Note("standing eye"), to.position), 5.0f * METRE) << run.Note("standing eye");
    // The movie plays its length, then the program ends within two frames.
    const int32_t movieEnded = run.NoteNumber("movie ended"), last = run.NoteNumber("last frame");
    EXPECT_GE(run.NoteNumber("movie last") - closing + 1, kMovieFrames - 1);
    EXPECT_LE(run.NoteNumber("movie last") - closing + 1, kMovieFrames + 1);
    ASSERT_GT(movieEnded, 0) << run.Summary();
    EXPECT_LE(last - movieEnded, 2) << "the program goes on after the end";

    // Bright before the fade; black from the movie's last frame to the
    // program's end.
    const FRAME_IMAGE* unfaded = run.Captured("unfaded");
    ASSERT_NE(unfaded, nullptr);
    EXPECT_GT(MeanOf(*unfaded), 30.0) << "the closing shot is dark before its fade";
    int32_t blacks = 0;
    for (int32_t frame = closing; frame <= last; ++frame) {
      const FRAME_IMAGE* black = run.Captured("black " + std::to_string(frame));
      if (black == nullptr) continue;
      ++blacks;
      EXPECT_LE(LargestOf(*black), 2) << "frame " << frame << " is not black";
    }
    EXPECT_GE(blacks, 2) << "the last frames were not looked at";

    // The sound fades out with the picture: the ambience at its level until
    // the fade starts, lower in each third of the fade, and silent from the
    // black picture to the program's end (no click as it stops).
    const double fadeStart = FrameTime(closing) + (ENDING_SHOT_MS - ENDING_FADE_MS - ENDING_FADE_HOLD_MS) / 1000.0;
    const double fade = ENDING_FADE_MS / 1000.0;
    ASSERT_GE(run.sound.size() / 2, static_cast<size_t>(FrameTime(last) * PLAY_SOUND_RATE)) << "the sound was not kept";
    const double level = SoundRms(run.sound, 0, fadeStart - 1.0, fadeStart);
    ASSERT_GT(level, 0.01) << "no ambience before the fade";
    double previous = level;
    for (int third = 0; third < 3; ++third) {
      const double heard = SoundRms(run.sound, 0, fadeStart + fade * third / 3.0, fadeStart + fade * (third + 1) / 3.0);
      EXPECT_LT(heard, previous * 0.95) << "the sound does not fall in the fade's third " << third + 1;
      previous = heard;
    }
    EXPECT_LT(SoundRms(run.sound, 0, fadeStart + fade + 0.08, FrameTime(last)), level * 0.02)
        << "the sound plays on over the black picture";
  }
  const FRAME_IMAGE* lit = runs[0].Captured("closing");
  const FRAME_IMAGE* dark = runs[1].Captured("closing");
  ASSERT_TRUE(lit != nullptr && dark != nullptr);
  EXPECT_GT(MeanOf(*lit), MeanOf(*dark) + 5.0) << "the closing shot shows no lit alcove";
}

// A game resumed from the checkpoint comes to the same end: the figure
// stands, the closing movie plays, and the program quits with status 0.
TEST(SampleGameEnding, AResumedGameComesToTheSameEnd) {
  const std::string documents = FreshDocuments();
  const SAMPLE_GAME_RESULT first = PlaySampleGame(EndingPlay(1, documents));
  ASSERT_TRUE(first.Finished()) << first.Summary();
  SAMPLE_GAME_PLAY play;
  play.documents = documents;
  play.frames = kLimit;
  play.endsByItself = true;
  auto closing = std::make_shared<int32_t>(0);
  auto ended = std::make_shared<bool>(false);
  play.afterFrame = [closing, ended](SAMPLE_GAME_FRAME& f) { WatchTheEnd(f, *closing, *ended); };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  const int32_t closingFrame = run.NoteNumber("closing");
  ASSERT_GT(closingFrame, kStillFrames) << run.Summary();
  EXPECT_LE(closingFrame, kStillFrames + 20) << "the resumed game's end came late";
  EXPECT_LE(run.NoteNumber("last frame") - run.NoteNumber("movie ended"), 2);
}

}  // namespace
}  // namespace VYN::SAMPLE

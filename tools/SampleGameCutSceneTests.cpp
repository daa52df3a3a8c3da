// The sample game's start movie, in the started sample: its objects bind
// back from the sample databank through the real loader; it plays from the
// first frame for its length and ends, handing control to the player; the
// fade makes the first frames dark, the quake moves the camera off the
// shot's path while it runs, and the subtitle is drawn while the movie
// plays, in the language the settings force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "tools/SampleGameCutScene.h"
#include "tools/SampleGameRun.h"

namespace VYN::SAMPLE {
namespace {

// The loaded object of the sample databank, null when it is not in memory.
template <typename T>
T* Loaded(int32_t classId, int32_t objectId) {
  COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId);
  return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
}

SINT::MOVIE* StartMovie() { return Loaded<SINT::MOVIE>(SINT::MOVIE::CLASS_ID, START_MOVIE_ID); }

std::string Text(float value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Mean brightness (0 to 255) of the frame's pixels in the band of rows
// [top, bottom) given in percent of its height.
double Brightness(const FRAME_IMAGE& frame, double top = 0.0, double bottom = 100.0) {
  const int from = static_cast<int>(frame.height * top / 100.0), to = static_cast<int>(frame.height * bottom / 100.0);
  double sum = 0.0;
  int64_t count = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 3;
      sum += (frame.rgb[at] + frame.rgb[at + 1] + frame.rgb[at + 2]) / 3.0;
      ++count;
    }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Pixels of the band (rows in percent of the height) that are nearly white.
int64_t WhitePixels(const FRAME_IMAGE& frame, double top, double bottom) {
  const int from = static_cast<int>(frame.height * top / 100.0), to = static_cast<int>(frame.height * bottom / 100.0);
  int64_t count = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 3;
      if (frame.rgb[at] > 220 && frame.rgb[at + 1] > 220 && frame.rgb[at + 2] > 220) ++count;
    }
  return count;
}

// A copy of the sample whose settings force the language.
std::string SampleInLanguage(const std::string& language) {
  const std::string copy = CopySample("language-" + language);
  if (copy.empty()) return "";
  std::ifstream in(copy + "/Sample.ini", std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = ini.find("ForceLanguage=");
  if (at == std::string::npos) return "";
  ini.replace(at, ini.find('\r', at) - at, "ForceLanguage=" + language);
  std::ofstream(copy + "/Sample.ini", std::ios::binary) << ini;
  return copy;
}

// The stored objects, as the started program bound them from the databank.
TEST(SampleGameCutScene, TheStartMovieBindsBackFromTheDatabank) {
  SAMPLE_GAME_PLAY play;
  play.frames = 2;
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    if (f.frame != 1) return;
    SINT::MOVIE* movie = StartMovie();
    if (movie == nullptr) return f.Fail("the start movie is not loaded");
    f.Note("events", std::to_string(movie->GetEventCount()));
    for (int32_t i = 0; i < movie->GetEventCount(); ++i) {
      const SINT::MOVIE_EVENT* event = movie->GetEvent(i);
      auto* shot = dynamic_cast<SINT::SHOT*>(event->GetEntity().GetCommunicator(0));
      const bool action = dynamic_cast<SINT::PLAY_SHOT_ACTION*>(event->GetAction().GetCommunicator(0)) != nullptr;
      f.Note("event" + std::to_string(i),
             Text(event->GetStart()) + (shot != nullptr ? " shot " + Text(shot->GetDuration()) : " no shot") +
                 (action ? " action" : " no action"));
    }
    f.Note("effects", std::to_string(movie->GetFxCount()));
    if (movie->GetFxCount() == 2) {
      auto* fade = dynamic_cast<SINT::VIEWPORT_FADE_FX_ACTION*>(movie->GetFx(0)->GetEffect().GetCommunicator(0));
      auto* quake = dynamic_cast<SINT::CAMERA_QUAKE_FX_ACTION*>(movie->GetFx(1)->GetEffect().GetCommunicator(0));
      if (fade != nullptr && fade->GetFade() != nullptr)
        f.Note("fade", Text(movie->GetFx(0)->GetStart()) + " " + Text(fade->GetDuration()) + " " +
                           std::to_string(fade->GetFade()->GetColor().value));
      if (quake != nullptr && quake->GetQuake() != nullptr)
        f.Note("quake", Text(movie->GetFx(1)->GetStart()) + " " + Text(quake->GetDuration()));
    }
    movie->ComputeDuration();
    f.Note("duration", Text(movie->GetDuration()));
    auto* subtitle = Loaded<SINT::SCRIPT_TEXT>(SINT::SCRIPT_TEXT::CLASS_ID, INTRO_SUBTITLE_ID);
    if (subtitle != nullptr)
      f.Note("subtitle", std::to_string(subtitle->GetAlignment()) + " " + std::to_string(subtitle->GetElementCount()));
    COM_INSTANCE texts;
    if (texts.SetFromID(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAMPLE_TEXTS_ID))
      if (auto* container = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(texts.GetCommunicator(0)))
        for (const char* code : {"ENG", "FRA"}) {
          VYN_STRING_UNICODE text;
          container->GetText(VYN_STRING(code), VYN_STRING(INTRO_KEY), text);
          f.Note(code, text.ToString().GetBuffer());
        }
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  EXPECT_EQ(run.Note("events"), "2");
  EXPECT_EQ(run.Note("event0"), "0 shot " + Text(INTRO_SHOT_MS) + " action");
  EXPECT_EQ(run.Note("event1"), Text(INTRO_SHOT_MS) + " shot " + Text(INTRO_SHOT_MS) + " action");
  EXPECT_EQ(run.Note("effects"), "2");
  EXPECT_EQ(run.Note("fade"), "0 " + Text(INTRO_FADE_HOLD_MS + INTRO_FADE_OUT_MS) + " " + std::to_string(0xFF000000u));
  EXPECT_EQ(run.Note("quake"), Text(INTRO_QUAKE_START_MS) + " " + Text(INTRO_QUAKE_MS));
  EXPECT_EQ(run.Note("duration"), Text(INTRO_MOVIE_MS));
  EXPECT_EQ(run.Note("subtitle"), std::to_string(SINT::SCRIPT_TEXT::ALIGN_CENTRE) + " 1");
  EXPECT_EQ(run.Note("ENG"), INTRO_TEXT_ENG);
  EXPECT_EQ(run.Note("FRA"), INTRO_TEXT_FRA);
}

// What the player may use while the movie plays: "paused" when every
// gameplay is paused and every camera system inactive, "free" when none
// is, "mixed" otherwise ("none" without either).
std::string PlayerControl() {
  int32_t held = 0, free = 0;
  for (int32_t i = 0; i < SINT::GAMEPLAY_ABC::GetGameplayCount(); ++i)
    if (const SINT::GAMEPLAY_ABC* gameplay = SINT::GAMEPLAY_ABC::GetGameplay(i)) ++(gameplay->IsPaused() ? held : free);
  for (int32_t i = 0; i < SINT::CAM_SYSTEM_ABC::GetCameraSystemCount(); ++i)
    if (const SINT::CAM_SYSTEM_ABC* system = SINT::CAM_SYSTEM_ABC::GetCameraSystem(i)) ++(system->IsActive() ? free : held);
  if (held + free == 0) return "none";
  return free == 0 ? "paused" : held == 0 ? "free" : "mixed";
}

// The movie runs from the first frame for its length, the player waiting;
// then it ends and the player has control.
TEST(SampleGameCutScene, TheMoviePlaysForItsLengthThenHandsOverToThePlayer) {
  SAMPLE_GAME_PLAY play;
  play.startMovie = true;
  play.frames = 160;
  play.afterFrame = [advancing = false](SAMPLE_GAME_FRAME& f) mutable {
    const SINT::MOVIE* movie = StartMovie();
    const bool running = movie != nullptr && movie->IsRunning();
    if (f.frame == 1) f.Note("running at 1", running ? "yes" : "no");
    if (running) {
      // The loading screen holds it first.
      if (movie->GetCurrentTime() > 0.0f && !advancing) {
        advancing = true;
        f.Note("advancing from", std::to_string(f.frame));
      }
      f.Note("last running", std::to_string(f.frame));
      f.Note("control while running", PlayerControl());
    } else {
      f.Note("control after", PlayerControl());
    }
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  EXPECT_EQ(run.Note("running at 1"), "yes");
  const int32_t from = std::atoi(run.Note("advancing from").c_str()), last = std::atoi(run.Note("last running").c_str());
  ASSERT_GT(from, 0);
  ASSERT_LT(last, play.frames) << "the movie ends";
  // Its length in 40 ms frames, and the step that finds it ended.
  EXPECT_GE(last - from + 1, static_cast<int32_t>(INTRO_MOVIE_MS / 40.0f) - 1);
  EXPECT_LE(last - from + 1, static_cast<int32_t>(INTRO_MOVIE_MS / 40.0f) + 2);
  EXPECT_EQ(run.Note("control while running"), "paused");
  EXPECT_EQ(run.Note("control after"), "free");
}

// Captures the frame under the name the first time the movie's time
// reaches the moment (ms); true once captured.
bool CaptureAt(SAMPLE_GAME_FRAME& f, const SINT::MOVIE& movie, float moment, const std::string& name, bool& taken) {
  if (taken || movie.GetCurrentTime() < moment) return false;
  taken = true;
  f.Capture(name);
  return true;
}

// The fade: black at first, then gone; a frame half-way falls in between.
TEST(SampleGameCutScene, TheFadeBringsThePictureInFromBlack) {
  SAMPLE_GAME_PLAY play;
  play.startMovie = true;
  play.frames = 100;
  play.afterFrame = [taken = std::vector<bool>(3, false)](SAMPLE_GAME_FRAME& f) mutable {
    const SINT::MOVIE* movie = StartMovie();
    if (movie == nullptr || !movie->IsRunning()) return;
    // Two steps in (the hold), half-way through the fade, and after it.
    const float moments[3] = {80.0f, INTRO_FADE_HOLD_MS + INTRO_FADE_OUT_MS * 0.5f,
                              INTRO_FADE_HOLD_MS + INTRO_FADE_OUT_MS + 120.0f};
    const char* names[3] = {"black", "half", "clear"};
    for (int i = 0; i < 3; ++i) {
      bool done = taken[static_cast<size_t>(i)];
      CaptureAt(f, *movie, moments[i], names[i], done);
      taken[static_cast<size_t>(i)] = done;
    }
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  for (const char* name : {"black", "half", "clear"}) ASSERT_NE(run.Captured(name), nullptr) << name;
  const double black = Brightness(*run.Captured("black")), half = Brightness(*run.Captured("half")),
               clear = Brightness(*run.Captured("clear"));
  EXPECT_LT(black, 2.0);
  EXPECT_GT(clear, 20.0);
  EXPECT_GT(half, black + 0.25 * (clear - black));
  EXPECT_LT(half, clear - 0.25 * (clear - black));
}

// The camera follows the shot's path but while the quake runs, which moves
// it off the path and stops at its end.
TEST(SampleGameCutScene, TheQuakeShakesTheCameraOffTheShotsPath) {
  SAMPLE_GAME_PLAY play;
  play.startMovie = true;
  play.frames = 140;
  // The largest distances so far (the play runs in a process of its own).
  play.afterFrame = [offBefore = 0.0f, offQuaking = 0.0f](SAMPLE_GAME_FRAME& f) mutable {
    SINT::MOVIE* movie = StartMovie();
    if (movie == nullptr || !movie->IsRunning() || movie->GetEventCount() != INTRO_SHOT_COUNT) return;
    const float t = movie->GetCurrentTime();
    auto* shot = dynamic_cast<SINT::SHOT*>(movie->GetEvent(t < INTRO_SHOT_MS ? 0 : 1)->GetEntity().GetCommunicator(0));
    auto* camera = dynamic_cast<SINT::SCRIPT_ENTITY_ABC*>(movie->GetCamera().GetCommunicator(0));
    if (shot == nullptr || camera == nullptr) return f.Fail("no shot or no camera");
    const POINT3D at = camera->GetGlobalPosition();
    // Until the shot's first step the camera is not on it yet.
    if (shot->GetElapsedTime() <= 0.0f) return;
    const VECTOR path =
        shot->IsHermite() ? shot->HermitePositionAt(shot->GetDistance()) : shot->PositionAt(shot->GetDistance());
    const float off = std::sqrt((at.x - path.x) * (at.x - path.x) + (at.y - path.y) * (at.y - path.y) +
                                (at.z - path.z) * (at.z - path.z));
    // Frames wholly inside the quake, and frames before it.
    const bool quaking = t > INTRO_QUAKE_START_MS + 40.0f && t < INTRO_QUAKE_START_MS + INTRO_QUAKE_MS - 40.0f;
    if (quaking) {
      offQuaking = std::max(offQuaking, off);
      f.Note("off while quaking", Text(offQuaking));
    } else if (t < INTRO_QUAKE_START_MS) {
      offBefore = std::max(offBefore, off);
      f.Note("off before", Text(offBefore));
    }
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  ASSERT_FALSE(run.Note("off before").empty());
  ASSERT_FALSE(run.Note("off while quaking").empty());
  EXPECT_LT(std::atof(run.Note("off before").c_str()), INTRO_QUAKE_AMPLITUDE * 0.01);
  EXPECT_GT(std::atof(run.Note("off while quaking").c_str()), INTRO_QUAKE_AMPLITUDE * 0.3);
  EXPECT_LT(std::atof(run.Note("off while quaking").c_str()), INTRO_QUAKE_AMPLITUDE * 2.0);
}

// The subtitle's text comes from the localisation container in the
// language the settings force.
TEST(SampleGameCutScene, TheSubtitleTakesItsTextInTheForcedLanguage) {
  struct CASE {
    const char* language;
    const char* text;
  };
  for (const CASE& c : {CASE{"ENG", INTRO_TEXT_ENG}, CASE{"FRA", INTRO_TEXT_FRA}}) {
    SCOPED_TRACE(c.language);
    SAMPLE_GAME_PLAY play;
    play.sample = SampleInLanguage(c.language);
    ASSERT_FALSE(play.sample.empty());
    play.startMovie = true;
    play.frames = 60;
    play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
      const SINT::MOVIE* movie = StartMovie();
      auto* subtitle = Loaded<SINT::SCRIPT_TEXT>(SINT::SCRIPT_TEXT::CLASS_ID, INTRO_SUBTITLE_ID);
      if (movie != nullptr && subtitle != nullptr && movie->IsRunning() && movie->GetCurrentTime() >= 1000.0f)
        f.Note("text", subtitle->GetText().ToString().GetBuffer());
    };
    const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_EQ(run.Note("text"), c.text);
  }
}

// The subtitle is drawn while the movie plays and is gone after.
TEST(SampleGameCutScene, TheSubtitleIsDrawnWhileTheMoviePlays) {
  SAMPLE_GAME_PLAY play;
  play.startMovie = true;
  play.frames = 130;
  play.afterFrame = [during = false, after = false](SAMPLE_GAME_FRAME& f) mutable {
    const SINT::MOVIE* movie = StartMovie();
    auto* subtitle = Loaded<SINT::SCRIPT_TEXT>(SINT::SCRIPT_TEXT::CLASS_ID, INTRO_SUBTITLE_ID);
    if (movie == nullptr || subtitle == nullptr || !movie->IsRunning()) return;
    for (auto [moment, name, taken] : {std::tuple<float, const char*, bool*>{1000.0f, "during", &during},
                                       {INTRO_SUBTITLE_MS + 200.0f, "after", &after}})
      if (CaptureAt(f, *movie, moment, name, *taken)) f.Note(std::string("shown ") + name, subtitle->IsShown() ? "yes" : "no");
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  EXPECT_EQ(run.Note("shown during"), "yes");
  EXPECT_EQ(run.Note("shown after"), "no");
  ASSERT_NE(run.Captured("during"), nullptr);
  ASSERT_NE(run.Captured("after"), nullptr);
  // Its white letters, in the band it is centred in.
  const double top = INTRO_SUBTITLE_Y - 6.0, bottom = INTRO_SUBTITLE_Y + 6.0;
  EXPECT_GT(WhitePixels(*run.Captured("during"), top, bottom), WhitePixels(*run.Captured("after"), top, bottom) + 100);
  // Readable over the lit room behind it.
  EXPECT_GT(DarkAroundLetters(*run.Captured("during"), top, bottom), READABLE_SHARE) << "the subtitle is hard to read";
}

}  // namespace
}  // namespace VYN::SAMPLE

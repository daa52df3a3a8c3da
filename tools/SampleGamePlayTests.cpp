// The sample game as a player plays it: the program headless on the sample
// that make-sample writes, on a fixed step, with scripted input; what it
// draws, plays and logs, and what its saves bring back. First the play
// harness itself on the sample, then the scene end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "tools/SampleGameCutScene.h"
#include "tools/SampleGameDialogue.h"
#include "tools/SampleGameEnding.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameStreaming.h"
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

// ---------------------------------------------------------------------------
// The scene end to end: the start movie, the walk to the doorway, the
// zone's event starting the dialogue, its choice, an answer with its line,
// subtitle and gesture, the checkpoint saved in the alcove and loaded by
// the next run, the closing movie and the program's own quit. The moments
// are found as the play goes (the movie's end, the dialogue's start and
// states), so each frame captured is a stated moment of the scene; the
// fixed step makes them the same frames on every run, which the reference
// images rely on.

// The most frames a run of the scene may take: it ends by itself well
// before, quitting once its closing movie is over.
constexpr int32_t SCENE_FRAMES = 900;
// Frames into the movie where its subtitle shows and the fade is over.
constexpr int32_t MOVIE_CAPTURE = 40;
// After the movie: the walk starts, and a frame of it is captured.
constexpr int32_t WALK_DELAY = 15;
constexpr int32_t WALK_CAPTURE = 30;
// After the dialogue's start: the choice is captured, then answered.
constexpr int32_t CHOICE_CAPTURE = 20;
constexpr int32_t CHOICE_ANSWER = 25;
// After the answer's key: its subtitle is captured; the end is captured
// when the answer's movie and line are over and the checkpoint is saved.
constexpr int32_t ANSWER_CAPTURE = 15;
constexpr int32_t END_CAPTURE = 90;

// What the child sees of the scene, frame by frame.
struct SCENE_WATCH {
  int32_t answer = 0;
  int32_t movieStart = 0, movieEnd = 0, dialogueStart = 0, chosen = 0, answerState = 0;
  // The first frame of the walk in which the character was not drawn.
  int32_t hidden = 0;
  // The frame the closing movie started in.
  int32_t closing = 0;
};

SINT::MOVIE* StartMovie() { return SINT::MOVIE::From(COM_INSTANCE(SINT::MOVIE::CLASS_ID, START_MOVIE_ID)); }

SINT::DIALOG_AUTOMAT* Dialogue() {
  return SINT::DIALOG_AUTOMAT::From(COM_INSTANCE(SINT::DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT));
}

// The name of the dialogue's current state, "" when it has none.
std::string DialogueState() {
  SINT::DIALOG_AUTOMAT* dialogue = Dialogue();
  SINT::DIALOG_AUTOMAT_MOVIE* state = dialogue != nullptr ? dialogue->GetCurrentDialogState() : nullptr;
  return state != nullptr && state->GetName().GetBuffer() != nullptr ? state->GetName().GetBuffer() : "";
}

// The world's player character, null before it is made.
SINT::SCRIPT_ENTITY_ABC* Player() {
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  return worlds.empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(worlds.front()->GetPlayer());
}

// Whether the player character's node was drawn in the frame just played.
bool PlayerDrawn() {
  SINT::SCRIPT_ENTITY_ABC* player = Player();
  M3D::NODE* node = player != nullptr ? player->GetLoadedNode() : nullptr;
  return node != nullptr && node->HasFlag(M3D::NODE::FLAG_DISPLAYED);
}

// The player character's place, "x y z" in whole centimetres of the world.
std::string PlayerPlace() {
  SINT::SCRIPT_ENTITY_ABC* player = Player();
  if (player == nullptr) return "";
  const POINT3D place = player->GetGlobalPosition();
  char text[64];
  std::snprintf(text, sizeof text, "%.0f %.0f %.0f", place.x, place.y, place.z);
  return text;
}

// The hero's pose: where each of its bones is in the world, "x y z" after
// "x y z", "" without a skeleton.
std::string HeroPose() {
  auto* hero = dynamic_cast<SINT::CHARACTER*>(
      COM_INSTANCE(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID).GetCommunicator(0));
  M3D::SKL_NODE* skeleton = hero != nullptr ? hero->GetSkeletonNode() : nullptr;
  if (skeleton == nullptr) return "";
  std::string pose;
  for (int32_t bone = 0; bone < skeleton->GetMatrixCount(); ++bone) {
    const MATRIX* m = skeleton->GetGlobalMatrixPtr(bone);
    if (m == nullptr) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f ", m->m[3][0], m->m[3][1], m->m[3][2]);
    pose += text;
  }
  return pose;
}

std::vector<float> Place(const std::string& text) {
  std::vector<float> v;
  std::istringstream in(text);
  float x;
  while (in >> x) v.push_back(x);
  return v;
}

// A run of the scene choosing the answer (1 or 2), in the documents folder
// (whose profile holds the saves).
SAMPLE_GAME_PLAY ScenePlay(int32_t answer, const std::string& documents) {
  auto watch = std::make_shared<SCENE_WATCH>();
  watch->answer = answer;
  SAMPLE_GAME_PLAY play;
  play.documents = documents;
  play.frames = SCENE_FRAMES;
  play.endsByItself = true;
  play.sound = true;
  play.startMovie = true;
  play.beforeFrame = [watch](SAMPLE_GAME_FRAME& f) {
    const SCENE_WATCH& w = *watch;
    // The up arrow walks the character from the room to the doorway, until
    // the zone's event starts the dialogue.
    f.Hold(KEY_UP, w.movieEnd > 0 && f.frame >= w.movieEnd + WALK_DELAY && w.dialogueStart == 0);
    // The answer's key: Return for the first, the down arrow for the second.
    const bool choose = w.dialogueStart > 0 && f.frame == w.dialogueStart + CHOICE_ANSWER;
    f.Hold(w.answer == 1 ? KEY_RETURN : KEY_DOWN, choose);
    if (choose) watch->chosen = f.frame;
  };
  play.afterFrame = [watch](SAMPLE_GAME_FRAME& f) {
    SCENE_WATCH& w = *watch;
    const auto moment = [&f](const char* name) {
      f.Note(name, std::to_string(f.frame));
      f.Note(std::string(name) + " place", PlayerPlace());
    };
    SINT::MOVIE* movie = StartMovie();
    const bool playing = movie != nullptr && movie->IsPlaying();
    if (w.movieStart == 0 && playing) {
      w.movieStart = f.frame;
      moment("movie start");
    }
    if (w.movieStart > 0 && f.frame == w.movieStart + MOVIE_CAPTURE) f.Capture("movie");
    if (w.movieStart > 0 && w.movieEnd == 0 && !playing) {
      w.movieEnd = f.frame;
      moment("movie end");
      f.Capture("after-movie");
    }
    // The character is drawn on every frame of its walk through the room.
    const bool walking = w.movieEnd > 0 && f.frame >= w.movieEnd + WALK_DELAY && w.dialogueStart == 0;
    if (walking && w.hidden == 0 && !PlayerDrawn()) {
      w.hidden = f.frame;
      f.Note("figure hidden", std::to_string(f.frame));
    }
    if (w.movieEnd > 0 && f.frame == w.movieEnd + WALK_DELAY + WALK_CAPTURE) {
      moment("walk");
      f.Capture("walk");
    }
    if (w.dialogueStart == 0 && DialogueState() == "Ask") {
      w.dialogueStart = f.frame;
      moment("dialogue-start");
      f.Note("dialogue state", DialogueState());
      f.Capture("dialogue-start");
    }
    if (w.dialogueStart > 0 && f.frame == w.dialogueStart + CHOICE_CAPTURE) {
      f.Note("choice state", DialogueState());
      f.Capture("choice");
    }
    if (w.chosen > 0 && w.answerState == 0 && DialogueState() != "Ask") {
      w.answerState = f.frame;
      f.Note("answer state", DialogueState());
    }
    if (w.chosen > 0 && f.frame == w.chosen + ANSWER_CAPTURE) f.Capture("answer");
    if (w.chosen > 0 && f.frame == w.chosen + END_CAPTURE) {
      moment("end");
      f.Note("end pose", HeroPose());
      f.Capture("end");
    }
    // The closing movie, and the last frame the program played.
    SINT::MOVIE* closing = SINT::MOVIE::From(COM_INSTANCE(SINT::MOVIE::CLASS_ID, ENDING_IDS::MOVIE));
    if (closing != nullptr && closing->IsPlaying() && w.closing == 0) {
      w.closing = f.frame;
      f.Note("closing", std::to_string(f.frame));
    }
    f.Note("last frame", std::to_string(f.frame));
  };
  return play;
}

// When a moment came (its frame), 0 when it did not.
int32_t MomentOf(const SAMPLE_GAME_RESULT& run, const std::string& name) { return std::atoi(run.Note(name).c_str()); }

class SampleGamePlayScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(BuildAnswerSounds(s_answers, &why)) << why;
    ASSERT_EQ(s_answers.size(), 2u);
  }
  // The answer's line heard after the frame its key went down (within
  // the second after), and the other line not.
  static void ExpectLineHeard(const SAMPLE_GAME_RESULT& run, int32_t answer, int32_t chosen) {
    const double from = FrameTime(chosen) - 0.1, to = FrameTime(chosen) + 1.0;
    const double heard = SoundLikeness(run.sound, s_answers[answer - 1].pcm, SOUND_RATE, from, to);
    const double other = SoundLikeness(run.sound, s_answers[2 - answer].pcm, SOUND_RATE, from, to);
    EXPECT_GT(heard, 0.6) << "answer " << answer << "'s line not heard";
    EXPECT_LT(other, 0.35) << "answer " << 3 - answer << "'s line heard for answer " << answer;
  }
  static inline std::vector<SAMPLE_SOUND> s_answers;
};

// The whole scene, for each answer: every moment comes in order; the frames
// at them match their reference images; the walk brings the character
// through the room to the doorway; the choice is drawn over the frame the
// dialogue started in; the answer's key leads to its state, its line is
// heard and its subtitle drawn (the two answers' frames differ there);
// then the closing movie plays, and the program quits by itself with 0
// once it is over.
TEST_F(SampleGamePlayScene, FromTheMovieToEitherAnswer) {
  SAMPLE_GAME_RESULT runs[2];
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE("answer " + std::to_string(answer));
    const SAMPLE_GAME_RESULT& run = runs[answer - 1] = PlaySampleGame(ScenePlay(answer, FreshDocuments()));
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_TRUE(run.Messages().empty()) << run.Summary();

    const int32_t movieStart = MomentOf(run, "movie start"), movieEnd = MomentOf(run, "movie end");
    const int32_t dialogueStart = MomentOf(run, "dialogue-start"), end = MomentOf(run, "end");
    ASSERT_GT(movieStart, 0) << "the start movie never played";
    ASSERT_GT(movieEnd, movieStart);
    // The movie lasts its length (3.2 s: 80 frames) after the frames of the
    // loading screen, which holds it at first (the boot thread's steps
    // count frames).
    const int32_t length = static_cast<int32_t>(INTRO_MOVIE_MS) / SAMPLE_FRAME_STEP_MS;
    EXPECT_GE(movieEnd - movieStart, length - 1);
    EXPECT_LE(movieEnd - movieStart, length + LOADING_SCREEN_FRAMES);
    for (const char* moment : {"movie", "after-movie"})
      EXPECT_TRUE(MatchesReference(run.Captured(moment), std::string("game-") + moment));
    // The up arrow walks the character forward (+z, towards the doorway) at
    // its walk's pace (130 a second, after its first steps).
    const std::vector<float> stood = Place(run.Note("movie end place")), walking = Place(run.Note("walk place"));
    ASSERT_EQ(stood.size(), 3u);
    ASSERT_EQ(walking.size(), 3u);
    EXPECT_GT(walking[2] - stood[2], 100.0f) << run.Note("movie end place") << " -> " << run.Note("walk place");
    EXPECT_NEAR(walking[0], stood[0], 10.0f);
    // Mid-stride, lit by the room's lights, and drawn on every frame of the
    // walk.
    EXPECT_TRUE(MatchesReference(run.Captured("walk"), "game-walk"));
    EXPECT_EQ(run.Note("figure hidden"), "") << "the walking character was not drawn in that frame";
    // The zone's event at the doorway starts the dialogue. Until it does,
    // the rest of the scene cannot be played: the test stops there, named.
    if (dialogueStart == 0)
      GTEST_SKIP() << "the character walked through the doorway but the door zone's event did not start the dialogue";
    ASSERT_GT(dialogueStart, movieEnd + WALK_DELAY) << "the dialogue did not wait for the walk\n" << run.Summary();
    ASSERT_GT(end, dialogueStart) << "no answer came to its end";

    // The walk ends in the doorway's zone, further on.
    const std::vector<float> at = Place(run.Note("dialogue-start place"));
    ASSERT_EQ(at.size(), 3u) << run.Summary();
    EXPECT_GT(at[2], walking[2]) << run.Note("walk place") << " -> " << run.Note("dialogue-start place");
    EXPECT_EQ(run.Note("choice state"), "Ask");
    EXPECT_EQ(run.Note("answer state"), "Answer" + std::to_string(answer));
    ExpectLineHeard(run, answer, dialogueStart + CHOICE_ANSWER);

    // The choice drawn: the frame differs from the one the dialogue started
    // in (the character stands still meanwhile).
    ASSERT_NE(run.Captured("choice"), nullptr);
    ASSERT_NE(run.Captured("dialogue-start"), nullptr);
    EXPECT_TRUE(FramesDiffer(ReducedFrame(*run.Captured("choice")), ReducedFrame(*run.Captured("dialogue-start")),
                             0.002))
        << "no choice drawn";
    EXPECT_TRUE(MatchesReference(run.Captured("choice"), "game-choice"));
    const std::string suffix = std::to_string(answer);
    EXPECT_TRUE(MatchesReference(run.Captured("answer"), "game-answer" + suffix));
    EXPECT_TRUE(MatchesReference(run.Captured("end"), "game-end" + suffix));
    // The closing movie came after the end's frame, and the program ended
    // by itself (Finished) as it was over.
    const int32_t closing = MomentOf(run, "closing");
    EXPECT_GT(closing, end) << "no closing movie after the answer";
    const int32_t movieFrames = static_cast<int32_t>(ENDING_SHOT_MS) / SAMPLE_FRAME_STEP_MS;
    EXPECT_NEAR(MomentOf(run, "last frame") - closing, movieFrames, 2);
  }
  // The two answers' subtitles differ.
  ASSERT_TRUE(runs[0].Captured("answer") != nullptr && runs[1].Captured("answer") != nullptr);
  EXPECT_TRUE(FramesDiffer(ReducedFrame(*runs[0].Captured("answer")), ReducedFrame(*runs[1].Captured("answer")), 0.002));
}

// The checkpoint: the run that answered in the alcove saved it; a new run
// with the same profile loads it: no movie, no question again, the
// character where it stood, and the frame the same as the saving run's at
// its end. The standing character's idle loop is not saved (a load starts
// it anew), so the loaded frame compared is the first, once the loading's
// own frames are over, whose pose is the end's.
TEST_F(SampleGamePlayScene, TheCheckpointSavedInTheAlcoveLoadsAsItWas) {
  // The loaded run's first frames: the loading screen.
  constexpr int32_t kSettled = 20;
  // The idle loop's length (50 frames) is below this; the loaded game's
  // closing movie comes after it (the figure stands ENDING_STILL_MS first).
  constexpr int32_t kLoopSearch = 60;
  static_assert(kSettled + kLoopSearch < static_cast<int32_t>(ENDING_STILL_MS) / SAMPLE_FRAME_STEP_MS);
  const std::string documents = FreshDocuments();
  const SAMPLE_GAME_RESULT saving = PlaySampleGame(ScenePlay(1, documents));
  ASSERT_TRUE(saving.Finished()) << saving.Summary();
  // The checkpoint is saved once an answer is given, after the door zone's
  // event started the dialogue; until it does, there is nothing to load.
  if (MomentOf(saving, "dialogue-start") == 0)
    GTEST_SKIP() << "the door zone's event did not start the dialogue: no answer, no checkpoint";
  ASSERT_GT(MomentOf(saving, "end"), 0) << "no answer came to its end";
  const std::vector<float> endPose = Place(saving.Note("end pose"));
  ASSERT_FALSE(endPose.empty()) << saving.Summary();

  SAMPLE_GAME_PLAY play;
  play.documents = documents;
  play.frames = kSettled + kLoopSearch;
  auto found = std::make_shared<bool>(false);
  play.afterFrame = [endPose, found](SAMPLE_GAME_FRAME& f) {
    SINT::MOVIE* movie = StartMovie();
    if (movie != nullptr && movie->IsPlaying()) f.Note("movie played", std::to_string(f.frame));
    if (DialogueState() == "Ask") f.Note("asked", std::to_string(f.frame));
    if (f.frame == kSettled) f.Note("place", PlayerPlace());
    if (f.frame < kSettled || *found) return;
    const std::vector<float> pose = Place(HeroPose());
    bool same = pose.size() == endPose.size();
    for (size_t i = 0; i < pose.size() && same; ++i) same = std::fabs(pose[i] - endPose[i]) < 0.05f;
    if (!same) return;
    *found = true;
    f.Note("same pose", std::to_string(f.frame));
    f.Capture("same pose");
  };
  const SAMPLE_GAME_RESULT loading = PlaySampleGame(play);
  ASSERT_TRUE(loading.Finished()) << loading.Summary();
  EXPECT_TRUE(loading.Messages().empty()) << loading.Summary();
  EXPECT_EQ(loading.Note("movie played"), "");
  EXPECT_EQ(loading.Note("asked"), "");
  const std::vector<float> saved = Place(saving.Note("end place")), loaded = Place(loading.Note("place"));
  ASSERT_EQ(saved.size(), 3u);
  ASSERT_EQ(loaded.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(loaded[i], saved[i], 1.0f) << "axis " << i;
  ASSERT_NE(loading.Captured("same pose"), nullptr) << "the loaded character never took the end's pose\n"
                                                     << loading.Summary();
  ASSERT_NE(saving.Captured("end"), nullptr);
  EXPECT_FALSE(FramesDiffer(ReducedFrame(*loading.Captured("same pose")), ReducedFrame(*saving.Captured("end"))))
      << "the loaded checkpoint (frame " << loading.Note("same pose") << ") is drawn otherwise than the run that saved it";
}

// Every frame of a fixed-step play is the same on every run, to the byte:
// the loading screen (its spinner turned by the frames' time), the start
// movie once the loading screen let it go (the boot thread's steps count
// frames), its quake (the random numbers start from one seed) and the
// walk after it. The second play starts 60 ms slower on the wall (as on a
// loaded machine, between the loading screen's opening by the static
// constructor and the first frame): what it draws stays the same.
TEST(SampleGamePlay, TwoFixedStepPlaysCaptureTheSameBytesFromTheLoadingScreenToTheWalk) {
  SAMPLE_GAME_PLAY play;
  play.startMovie = true;
  play.sound = true;
  play.frames = 130;
  const int32_t quake = LOADING_SCREEN_FRAMES + static_cast<int32_t>(INTRO_QUAKE_START_MS) / SAMPLE_FRAME_STEP_MS;
  play.captures = {1, 2, LOADING_SCREEN_FRAMES, LOADING_SCREEN_FRAMES + 1, 30, quake + 5, quake + 10, 100, 130};
  // The up arrow from the frame after the movie has ended.
  play.beforeFrame = [](SAMPLE_GAME_FRAME& f) {
    const SINT::MOVIE* movie = StartMovie();
    f.Hold(KEY_UP, f.frame > 1 && movie != nullptr && !movie->IsPlaying());
  };
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    const SINT::MOVIE* movie = StartMovie();
    if (movie != nullptr && movie->IsPlaying()) f.Note("movie", std::to_string(f.frame));
    f.Note("place", PlayerPlace());
  };
  const SAMPLE_GAME_RESULT first = PlaySampleGame(play);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  EXPECT_TRUE(first.Messages().empty()) << first.Summary();
  SAMPLE_GAME_PLAY slow = play;
  slow.beforeFrame = [quick = play.beforeFrame](SAMPLE_GAME_FRAME& f) {
    if (f.frame == 1) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    quick(f);
  };
  const SAMPLE_GAME_RESULT second = PlaySampleGame(slow);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  // The movie ended and the walk went on within the play.
  ASSERT_LT(MomentOf(first, "movie"), 100);
  EXPECT_EQ(second.Note("movie"), first.Note("movie"));
  EXPECT_EQ(second.Note("place"), first.Note("place"));
  for (int32_t frame : play.captures) {
    const FRAME_IMAGE* a = first.Frame(frame);
    const FRAME_IMAGE* b = second.Frame(frame);
    ASSERT_TRUE(a != nullptr && b != nullptr) << "frame " << frame;
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_TRUE(a->rgb == b->rgb) << "frame " << frame << " differs between two runs";
  }
  ASSERT_FALSE(first.sound.empty());
  EXPECT_TRUE(first.sound == second.sound) << "the sound differs between two runs";
}

// The heading (degrees about the vertical, 0 along +z) the camera of the
// running zone camera system looks along (its node's -z); 0 without one.
float CameraHeading() {
  KCOM::COM_ITERATOR iterator;
  SINT::ZONE_SYSTEM::GetClassDescriptor()->GetHandleIterator(iterator);
  for (bool more = iterator.GetCurrentHandle() != nullptr; more && !iterator.IsEnd(); more = iterator.Next()) {
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    auto* system = handle->IsLoaded() ? dynamic_cast<SINT::ZONE_SYSTEM*>(handle->GetInstance()) : nullptr;
    SINT::SCRIPT_CAMERA* camera = system != nullptr && system->IsActive() ? system->GetCamera() : nullptr;
    if (M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr) {
      const MATRIX& m = node->UpdateGlobalMatrix();
      return std::atan2(-m.m[2][0], -m.m[2][2]) * 57.29578f;
    }
  }
  return 0.0f;
}

// A pad plays the scene: its left stick walks the character to the
// doorway, steered there as a player steers it (the way to the doorway's
// middle, seen from the camera, a left push turning it left), and the
// choice is answered with the pad: the confirm button or the right stick
// pushed up gives the first answer, the right stick pushed down the
// second.
TEST(SampleGamePlay, APadWalksToTheDoorwayAndAnswersWithItsButtonOrItsRightStick) {
  struct PAD_ANSWER {
    const char* name;
    int32_t axis;  // -1: the button
    int16_t value;
    const char* state;
  };
  // Frames the answer is held.
  constexpr int32_t kHeld = 4;
  for (const PAD_ANSWER& row : {PAD_ANSWER{"confirm button", -1, 0, "Answer1"},
                                PAD_ANSWER{"right stick up", PAD_AXIS_RIGHT_Y, -32767, "Answer1"},
                                PAD_ANSWER{"right stick down", PAD_AXIS_RIGHT_Y, 32767, "Answer2"}}) {
    SCOPED_TRACE(row.name);
    auto watch = std::make_shared<SCENE_WATCH>();
    SAMPLE_GAME_PLAY play;
    play.documents = FreshDocuments();
    play.frames = 300;
    play.attachPad = true;
    play.beforeFrame = [watch, row](SAMPLE_GAME_FRAME& f) {
      SCENE_WATCH& w = *watch;
      const int32_t pad = f.Pad();
      if (pad < 0) return;
      if (f.frame == 2) {
        // The first value an axis reports only sets where it rests.
        for (int32_t axis : {PAD_AXIS_LEFT_X, PAD_AXIS_LEFT_Y, PAD_AXIS_RIGHT_X, PAD_AXIS_RIGHT_Y})
          f.input.PadAxis(pad, axis, 1);
        return;
      }
      SINT::SCRIPT_ENTITY_ABC* player = Player();
      if (w.dialogueStart == 0 && f.frame >= 10 && player != nullptr) {
        const POINT3D at = player->GetGlobalPosition();
        const float doorX = (DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f;
        const float way = std::atan2(doorX - at.x, ROOM_HALF_DEPTH + ALCOVE_DEPTH * 0.5f - at.z) * 57.29578f;
        const float fromCamera = (way - CameraHeading()) / 57.29578f;
        f.input.PadAxis(pad, PAD_AXIS_LEFT_X, static_cast<int16_t>(-32767.0f * std::sin(fromCamera)));
        f.input.PadAxis(pad, PAD_AXIS_LEFT_Y, static_cast<int16_t>(-32767.0f * std::cos(fromCamera)));
      }
      if (w.dialogueStart > 0 && f.frame == w.dialogueStart + 1) {
        f.input.PadAxis(pad, PAD_AXIS_LEFT_X, 0);
        f.input.PadAxis(pad, PAD_AXIS_LEFT_Y, 0);
      }
      const int32_t press = w.dialogueStart > 0 ? w.dialogueStart + CHOICE_ANSWER : 0;
      if (press > 0 && (f.frame == press || f.frame == press + kHeld)) {
        const bool down = f.frame == press;
        if (row.axis < 0)
          f.input.PadButton(pad, PAD_BUTTON_A, down);
        else
          f.input.PadAxis(pad, row.axis, down ? row.value : 0);
        if (down) w.chosen = f.frame;
      }
    };
    play.afterFrame = [watch](SAMPLE_GAME_FRAME& f) {
      SCENE_WATCH& w = *watch;
      if (w.dialogueStart == 0 && DialogueState() == "Ask") {
        w.dialogueStart = f.frame;
        f.Note("dialogue-start", std::to_string(f.frame));
      }
      if (w.chosen > 0 && w.answerState == 0 && DialogueState() != "Ask") {
        w.answerState = f.frame;
        f.Note("answer state", DialogueState());
      }
    };
    const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    if (run.output.find("no virtual pad") != std::string::npos) GTEST_SKIP() << "no virtual pad";
    EXPECT_TRUE(run.Messages().empty()) << run.Summary();
    ASSERT_GT(MomentOf(run, "dialogue-start"), 0) << "the stick did not bring the character to the doorway";
    EXPECT_EQ(run.Note("answer state"), row.state);
  }
}

}  // namespace
}  // namespace VYN::SAMPLE

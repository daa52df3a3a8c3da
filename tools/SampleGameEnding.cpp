// The sample game's end: the closing movie in the sample databank and the
// boot code that plays it and quits (SampleGameEnding.h).
#include "tools/SampleGameEnding.h"

#include <cstdint>
#include <string>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameCutScene.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleObjects.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {

namespace {

using B = SAMPLE_BOOT;

constexpr int32_t kMovieClass = SINT::MOVIE::CLASS_ID;
constexpr int32_t kCharacterClass = SINT::CHARACTER::CLASS_ID;
constexpr int32_t kKernelClass = KERNEL::CLASS_ID;

// The movie: the shot from its start, the fade over its end.
bool AddMovie(TEST::DATABANK_WRITER& databank, std::string* why) {
  SINT::MOVIE movie;
  movie.SetFlags(SINT::MOVIE::DEFAULT_FLAGS & ~SINT::MOVIE::FLAG_KEEP_DURATION);
  const COM_INSTANCE shot(SINT::SHOT::CLASS_ID, ENDING_IDS::SHOT);
  const COM_INSTANCE action(SINT::PLAY_SHOT_ACTION::CLASS_ID, ENDING_IDS::SHOT_ACTION);
  const COM_INSTANCE fade(SINT::VIEWPORT_FADE_FX_ACTION::CLASS_ID, ENDING_IDS::FADE_ACTION);
  if (shot.IsNull() || action.IsNull() || fade.IsNull()) return Fail(why, "a handle of the closing movie was not made");
  const COM_ID key(-1, 1);
  movie.AddEntityTrackWithKey(shot, key);
  movie.AddEvent(shot, key, 0.0f, action);
  movie.AddFx(ENDING_SHOT_MS - static_cast<float>(ENDING_FADE_MS + ENDING_FADE_HOLD_MS), fade);
  movie.SetFlags(SINT::MOVIE::DEFAULT_FLAGS);
  if (movie.GetEventCount() != 1 || movie.GetFxCount() != 1) return Fail(why, "the closing movie did not take its records");
  return AddLive(databank, kMovieClass, ENDING_IDS::MOVIE, &movie, why);
}

bool AddObjects(TEST::DATABANK_WRITER& databank, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleEnding", false);
  ids.AddObject(SINT::SHOT::CLASS_ID, ENDING_IDS::SHOT, {});
  ids.AddObject(SINT::PLAY_SHOT_ACTION::CLASS_ID, ENDING_IDS::SHOT_ACTION, {});
  ids.AddObject(SINT::VIEWPORT_FADE_FX_ACTION::CLASS_ID, ENDING_IDS::FADE_ACTION, {});
  if (!AddCameraShot(databank, ENDING_IDS::SHOT, EndingPose(0), EndingPose(1), ENDING_SHOT_MS, why)) return false;
  SINT::PLAY_SHOT_ACTION action(SINT::PLAY_SHOT_ACTION::GetClassDescriptor(), nullptr);
  if (!AddLive(databank, SINT::PLAY_SHOT_ACTION::CLASS_ID, ENDING_IDS::SHOT_ACTION, &action, why)) return false;
  // To black, and left black: the viewport's own fade quad, not hidden at
  // the fade's end.
  SAMPLE_FADE fade;
  fade.inMs = ENDING_FADE_MS;
  fade.holdMs = ENDING_FADE_HOLD_MS;
  fade.shared = true;
  fade.hideAtEnd = false;
  return AddViewportFade(databank, ENDING_IDS::FADE, ENDING_IDS::FADE_ACTION, fade, why) && AddMovie(databank, why);
}

// A byte word set: the word holds 1.
std::string SetByte(int32_t word) { return B::Word(1) + B::Slot(word) + "    59.46\n"; }
// A bool argument: false (one byte).
std::string FalseByte() { return "    59.37 i16 1 i16 3 hex 00000000\n"; }

void AddBootCode(SAMPLE_CONTENT& content) {
  SAMPLE_BOOT& boot = content.boot;
  const SAMPLE_GAME_WORDS& game = content.game;
  // still: the game time (ms, a float) the figure has stood; delta: the
  // last frame's; limit: ENDING_STILL_MS.
  const int32_t still = boot.AddStatic(), delta = boot.AddStatic(), limit = boot.AddStatic(),
                standing = boot.AddStatic(), enough = boot.AddStatic(), ending = boot.AddStatic(),
                playing = boot.AddStatic(), quitting = boot.AddStatic();
  boot.Constructor() += B::Float(ENDING_STILL_MS) + B::Slot(limit) + "    59.46\n";

  // The ambience fades out with the picture: from the fade's start, counted
  // in game time from the movie's start (in `still`, from 0 again), to
  // silence when the picture is black.
  const int32_t fadeAt = boot.AddStatic(), fading = boot.AddStatic(), faded = boot.AddStatic();
  boot.Constructor() += B::Float(ENDING_SHOT_MS - static_cast<float>(ENDING_FADE_MS + ENDING_FADE_HOLD_MS)) +
                        B::Slot(fadeAt) + "    59.46\n";

  const std::string movie = B::ObjectAddress(kMovieClass, ENDING_IDS::MOVIE);
  std::string& step = boot.FrameStep();
  step += B::JumpUnless(content.databankLoaded, "ending_done") + B::JumpUnless(game.replied, "ending_done") +
          B::JumpUnless(ending, "ending_wait");
  if (game.ambience >= 0)
    step += B::Slot(faded) + "    4.2 rel ending_sound_done\n" +
            B::Call("", kKernelClass, KERNEL::METHOD_GET_FRAME_DELTA, "", 0, B::Slot(delta)) + B::Slot(still) +
            "    59.11\n" + B::Slot(delta) + "    14.9\n" + B::Slot(still) + B::Slot(fading) + B::Slot(fadeAt) +
            "    14.22\n" + B::JumpUnless(fading, "ending_sound_done") +
            ScriptSoundFadedOutCode(game.ambience, ENDING_FADE_MS) + SetByte(faded) + "  ending_sound_done:\n";
  // The closing movie plays; once it has ended, the quit (asked once).
  step += B::Call(movie, kMovieClass, SINT::MOVIE::METHOD_IS_PLAYING, "", 0, B::Slot(playing)) + B::Slot(playing) +
          "    4.2 rel ending_done\n" + B::Slot(quitting) + "    4.2 rel ending_done\n" + SetByte(quitting) +
          B::Call("", kKernelClass, KERNEL::METHOD_QUIT, "", 0) + "    4.0 rel ending_done\n";
  // The time the figure stands, counted in game time.
  step += "  ending_wait:\n" +
          B::Call(B::Slot(game.character), kCharacterClass, SINT::SCRIPT_ENTITY_ABC::METHOD_IS_STANDING, "", 0,
                  B::Slot(standing)) +
          B::JumpUnless(standing, "ending_moving") +
          B::Call("", kKernelClass, KERNEL::METHOD_GET_FRAME_DELTA, "", 0, B::Slot(delta)) + B::Slot(still) +
          "    59.11\n" + B::Slot(delta) + "    14.9\n" + B::Slot(still) + B::Slot(enough) + B::Slot(limit) +
          "    14.22\n" + B::JumpUnless(enough, "ending_done");
  // The end: the figure stands, the camera is the movie's.
  step += HeroHaltedCode(game);
  if (game.cameraSystem >= 0)
    step += B::Call(B::Slot(game.cameraSystem), SINT::CAM_SYSTEM_ABC::CLASS_ID, SINT::CAM_SYSTEM_ABC::METHOD_DEACTIVATE,
                    "", 0);
  step += B::Call(movie, kMovieClass, SINT::MOVIE::METHOD_PLAY, B::Value(game.viewport) + FalseByte(), 5) +
          SetByte(ending) + B::Float(0.0f) + B::Slot(still) + "    59.46\n" + "    4.0 rel ending_done\n";
  step += "  ending_moving:\n" + B::Float(0.0f) + B::Slot(still) + "    59.46\n";
  step += "  ending_done:\n";
}

}  // namespace

CAMERA_POSE EndingPose(int32_t key) {
  const float doorX = (DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f;
  // From behind the figure in the doorway, looking into the alcove; then
  // back across the room and up, the doorway framed from afar.
  const CAMERA_POSE poses[2] = {
      {{doorX, 1.7f * METRE, ROOM_HALF_DEPTH - 2.4f * METRE}, {doorX, 1.0f * METRE, ROOM_HALF_DEPTH + ALCOVE_DEPTH}},
      {{-1.5f * METRE, 2.5f * METRE, -2.5f * METRE}, {doorX, 1.0f * METRE, ROOM_HALF_DEPTH + ALCOVE_DEPTH * 0.5f}},
  };
  return poses[key <= 0 ? 0 : 1];
}

bool AddGameEnding(SAMPLE_CONTENT& content, std::string* why) {
  // The end needs the answer's words, the hero and the viewport.
  if (content.game.replied < 0 || content.game.character < 0 || content.game.viewport < 0) return true;
  if (!AddObjects(content.databank, why)) return false;
  AddBootCode(content);
  return true;
}

}  // namespace VYN::SAMPLE

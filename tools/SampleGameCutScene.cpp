/*
 * Makes the sample's start movie and the script code that plays it. AddGameCutScene stores camera
 * shots, a fade, a quake, the movie that times them and a subtitle in the databank, lists the
 * subtitle's texts among the big file's objects, and adds the boot code last, once each object has
 * been stored. The constructor code takes control from the player and starts the movie; the frame
 * step polls it, shows the subtitle once and gives control back at the end. The viewport and
 * camera system words are read while the code is generated, so the pieces that set them must run
 * first.
 */
#include "tools/SampleGameCutScene.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"
#include "tools/SampleBoot.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleObjects.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

namespace {

using B = SAMPLE_BOOT;

// ---- the shots ----

// A key of a shot: the pose, the sample camera's projection.
SINT::SHOT_KEY ShotKey(const CAMERA_POSE& pose) {
  SINT::SHOT_KEY key;
  const VECTOR position(pose.position[0], pose.position[1], pose.position[2]);
  // The matrix serves only to get the rotation. It is moved to the eye before LookAt, which is
  // given the target but not the eye.
  MATRIX placement = MATRIX::IDENTITY;
  placement.SetTranslation(position);
  placement.LookAt(VECTOR(pose.target[0], pose.target[1], pose.target[2]), false);
  key.position = position;
  key.rotation.SetFromMatrix(placement);
  // The lens and the clip planes are the same in every key, so only the pose changes along a shot.
  key.fov = CAMERA_FOCAL_ANGLE;
  key.nearDistance = CAMERA_NEAR;
  key.farDistance = CAMERA_FAR;
  return key;
}

// Lets the intro's poses go to AddCameraShot, which takes CAMERA_POSE.
CAMERA_POSE PoseOf(const INTRO_KEY_POSE& key) {
  return CAMERA_POSE{{key.position[0], key.position[1], key.position[2]}, {key.target[0], key.target[1], key.target[2]}};
}

// ---- the effects ----

// An effect action whose stored effect is the databank object effectId.
template <typename ACTION>
bool AddEffectAction(TEST::DATABANK_WRITER& databank, int32_t actionId, int32_t effectClassId, int32_t effectId,
                     std::string* why) {
  ACTION action(ACTION::GetClassDescriptor(), nullptr);
  if (!AddLive(databank, ACTION::CLASS_ID, actionId, &action, why)) return false;
  // The live action has no effect set; the reference is written into its stored image as a packed
  // class and id. The action is found as the last object of the databank, so nothing may be added
  // between AddLive and this call.
  databank.SetWord(databank.GetObjectCount() - 1, SINT::FX_ACTION_ABC::EFFECT_OFFSET,
                   PACKED_COM_ID::Pack(effectClassId, effectId).GetValue());
  return true;
}

// In from black: opaque black held, then faded away.
bool AddFade(TEST::DATABANK_WRITER& databank, std::string* why) {
  SAMPLE_FADE fade;
  fade.holdMs = INTRO_FADE_HOLD_MS;
  fade.outMs = INTRO_FADE_OUT_MS;
  return AddViewportFade(databank, INTRO_FADE_ID, INTRO_FADE_ACTION_ID, fade, why);
}

// A sideways and vertical shake, no turn.
bool AddQuake(TEST::DATABANK_WRITER& databank, std::string* why) {
  using Q = SINT::CAMERA_QUAKE_FX;
  Q quake(Q::GetClassDescriptor(), nullptr);
  quake.SetDuration(INTRO_QUAKE_MS);
  // Clears each channel from ROTATION_X to the end of the enumeration. The translation ranges are
  // set after the loop, so it cannot wipe them.
  for (int32_t channel = Q::ROTATION_X; channel < Q::CHANNEL_COUNT; ++channel) {
    quake.SetAmplitudeRange(channel, 0.0f, 0.0f);
    quake.SetPeriodRange(channel, 0, 0);
    quake.SetChangeInterval(channel, 0, 0);
  }
  // The vertical shake is the weaker one (0.4 to 0.7 of the amplitude against 0.5 to 1), and its
  // periods differ, which keeps the two axes from swinging in step.
  quake.SetAmplitudeRange(Q::TRANSLATION_X, INTRO_QUAKE_AMPLITUDE * 0.5f, INTRO_QUAKE_AMPLITUDE);
  quake.SetPeriodRange(Q::TRANSLATION_X, 90, 140);
  quake.SetChangeInterval(Q::TRANSLATION_X, 200, 100);
  quake.SetAmplitudeRange(Q::TRANSLATION_Y, INTRO_QUAKE_AMPLITUDE * 0.4f, INTRO_QUAKE_AMPLITUDE * 0.7f);
  quake.SetPeriodRange(Q::TRANSLATION_Y, 110, 170);
  quake.SetChangeInterval(Q::TRANSLATION_Y, 250, 100);
  // The action refers to the quake by the id it is stored under here. If the first store fails the
  // second is not tried, so the reason given is that of the first failure.
  return AddLive(databank, Q::CLASS_ID, INTRO_QUAKE_ID, &quake, why) &&
         AddEffectAction<SINT::CAMERA_QUAKE_FX_ACTION>(databank, INTRO_QUAKE_ACTION_ID, Q::CLASS_ID, INTRO_QUAKE_ID,
                                                       why);
}

// ---- the movie ----

bool AddMovie(TEST::DATABANK_WRITER& databank, std::string* why) {
  SINT::MOVIE movie;
  // The records are added without asking the stored objects for their
  // lengths; every start computes the duration.
  movie.SetFlags(SINT::MOVIE::DEFAULT_FLAGS & ~SINT::MOVIE::FLAG_KEEP_DURATION);
  for (int32_t i = 0; i < INTRO_SHOT_COUNT; ++i) {
    // These handles are made from class and id alone. They resolve through the id database that
    // AddGameCutScene keeps alive during this call, so an object referenced here needs an entry
    // there.
    const COM_INSTANCE shot(SINT::SHOT::CLASS_ID, INTRO_SHOT_ID + i);
    const COM_INSTANCE action(SINT::PLAY_SHOT_ACTION::CLASS_ID, INTRO_SHOT_ACTION_ID + i);
    if (shot.IsNull() || action.IsNull()) return Fail(why, "a shot's handle was not made");
    // The same key goes to the track and to its event and ties the two together; keys count from
    // 1, one per shot.
    const COM_ID key(-1, i + 1);
    movie.AddEntityTrackWithKey(shot, key);
    // Shots follow each other without a gap: shot 0 starts at 0, shot 1 at INTRO_SHOT_MS. This
    // relies on AddCameraShot having made each one that long, to within 1 ms.
    movie.AddEvent(shot, key, INTRO_SHOT_MS * static_cast<float>(i), action);
  }
  const COM_INSTANCE fade(SINT::VIEWPORT_FADE_FX_ACTION::CLASS_ID, INTRO_FADE_ACTION_ID);
  const COM_INSTANCE quake(SINT::CAMERA_QUAKE_FX_ACTION::CLASS_ID, INTRO_QUAKE_ACTION_ID);
  if (fade.IsNull() || quake.IsNull()) return Fail(why, "an effect's handle was not made");
  // Starts with the first shot, so that the black covers the picture from the movie's first
  // moment.
  movie.AddFx(0.0f, fade);
  movie.AddFx(INTRO_QUAKE_START_MS, quake);
  // The flags are put back before storing, so that the change made for adding the records does not
  // reach the databank.
  movie.SetFlags(SINT::MOVIE::DEFAULT_FLAGS);
  // The results of the add calls are not looked at one by one; the counts stand for them: one
  // event per shot, and the fade and the quake.
  if (movie.GetEventCount() != INTRO_SHOT_COUNT || movie.GetFxCount() != 2)
    return Fail(why, "the movie did not take its records");
  return AddLive(databank, SINT::MOVIE::CLASS_ID, START_MOVIE_ID, &movie, why);
}

// The subtitle: centred; its font, text and place are given when it is
// shown.
bool AddSubtitle(TEST::DATABANK_WRITER& databank, std::string* why) {
  SINT::SCRIPT_TEXT text(SINT::SCRIPT_TEXT::GetClassDescriptor(), nullptr);
  text.SetAlignment(SINT::SCRIPT_TEXT::ALIGN_CENTRE);
  // The frame step sets the same position again before it shows the text.
  text.SetPosition(INTRO_SUBTITLE_X, INTRO_SUBTITLE_Y);
  return AddLive(databank, SINT::SCRIPT_TEXT::CLASS_ID, INTRO_SUBTITLE_ID, &text, why);
}

// "LOCALIZ" version 1: the subtitle's text in English and French.
TEST::BYTE_VECTOR LocalisationData() {
  // A string is its length in bytes, then the bytes, with no terminator.
  const auto text = [](TEST::BYTES& bytes, const std::string& value) {
    bytes.Int(static_cast<int32_t>(value.size()));
    for (char c : value) bytes.Byte(static_cast<uint8_t>(c));
  };
  // The length counts bytes, not characters, and each char becomes a low byte and a zero byte:
  // "Hi" is stored as 4, then 48 00 69 00 (hex). The value must therefore hold one byte per
  // character; a multi-byte character would come out as several.
  const auto wide = [](TEST::BYTES& bytes, const std::string& value) {
    bytes.Int(static_cast<int32_t>(2 * value.size()));
    for (char c : value) bytes.Byte(static_cast<uint8_t>(c)).Byte(0);
  };
  TEST::BYTES body;
  // A further language only needs a row here, as the count written below follows the table.
  const std::pair<const char*, const char*> languages[] = {{"ENG", INTRO_TEXT_ENG}, {"FRA", INTRO_TEXT_FRA}};
  body.Int(static_cast<int32_t>(std::size(languages)));
  for (const auto& [code, value] : languages) {
    text(body, code);
    body.Int(1);
    text(body, INTRO_KEY);
    wide(body, value);
    body.Int(0);
  }
  return TEST::OBJECT_DATA().Chunk("LOCALIZ", 1, body);
}

// ---- the boot code ----

constexpr int32_t kMovieClass = SINT::MOVIE::CLASS_ID;
constexpr int32_t kTextClass = SINT::SCRIPT_TEXT::CLASS_ID;
constexpr int32_t kConfigClass = SINT::GAME_CONFIG::CLASS_ID;
// Method numbers of the configuration class, used where the other calls take a class's METHOD_
// constant.
constexpr int32_t kConfigGetTextLanguage = 8;
constexpr int32_t kConfigGetFontA = 20;
constexpr int32_t kCameraSystemClass = SINT::CAM_SYSTEM_ABC::CLASS_ID;

// A byte word set: the word holds 1.
std::string SetByte(int32_t word) { return B::Word(1) + B::Slot(word) + "    59.46\n"; }
// A bool argument: false (one byte).
std::string FalseByte() { return "    59.37 i16 1 i16 3 hex 00000000\n"; }
// The three words of a text, pushed as an argument.
std::string TextValue(int32_t word) { return B::Value(word) + B::Value(word + 1) + B::Value(word + 2); }

// Reserves the static words, then appends to the constructor and to the frame step. Both are
// shared with the other pieces, so the code is only added at their end and its labels carry the
// cut_scene prefix.
void AddBootCode(SAMPLE_CONTENT& content) {
  SAMPLE_BOOT& boot = content.boot;
  SAMPLE_GAME_WORDS& game = content.game;
  game.startMovie = boot.AddStatic();
  game.movieDone = boot.AddStatic();
  const int32_t playing = boot.AddStatic(), paused = boot.AddStatic(), shown = boot.AddStatic(),
                font = boot.AddStatic(), fontSet = boot.AddStatic(), textsLoaded = boot.AddStatic();
  // A text takes three consecutive words, which TextValue pushes as word, word + 1 and word + 2.
  // The two unnamed words after language, and those after subtitle, belong to them; no other
  // AddStatic may come in between.
  const int32_t language = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();
  const int32_t subtitle = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();

  // The static constructor: the movie plays in the game's viewport, the
  // player waits for its end. Without the databank nothing plays and the
  // player has control at once.
  std::string& setUp = boot.Constructor();
  // Without the databank, movieDone is set at once and the frame step below then skips all of its
  // work.
  setUp += B::JumpUnless(content.databankLoaded, "cut_scene_no_movie");
  setUp += B::Slot(game.startMovie) + "    59.11\n" + B::ObjectAddress(kMovieClass, START_MOVIE_ID) + "    53.13\n";
  // Control is taken before the play call, so that the hero and the camera system are already
  // stopped when the movie starts.
  setUp += StartMovieHandOverCode(game, false);
  // The call is generated only when a viewport word exists. Its arguments take 5 bytes: the
  // viewport's word (4) and the one-byte bool.
  if (game.viewport >= 0)
    setUp += B::Call(B::Slot(game.startMovie), kMovieClass, SINT::MOVIE::METHOD_PLAY,
                     B::Value(game.viewport) + FalseByte(), 5);
  // Jumps past the branch without a movie; falling into it would mark the movie as done while it
  // plays.
  setUp += "    4.0 rel cut_scene_set_up\n";
  setUp += "  cut_scene_no_movie:\n" + SetByte(game.movieDone);
  setUp += "  cut_scene_set_up:\n";

  // Each step until the movie has ended: the subtitle once the movie runs
  // (not paused), then the hand-over when it no longer plays.
  std::string& step = boot.FrameStep();
  // JumpUnless leaves when the word is not set, so "skip when set" is written as a jump over a
  // plain jump. The same pair comes back for shown and paused below.
  step += B::JumpUnless(game.movieDone, "cut_scene_running");
  step += "    4.0 rel cut_scene_over\n";
  step += "  cut_scene_running:\n";
  // Asked in each step until the movie is done, also after the subtitle has been shown, since this
  // answer is what leads to the hand-over.
  step += B::Call(B::Slot(game.startMovie), kMovieClass, SINT::MOVIE::METHOD_IS_PLAYING, "", 0, B::Slot(playing));
  step += B::JumpUnless(playing, "cut_scene_ended");
  step += B::JumpUnless(shown, "cut_scene_subtitle");
  step += "    4.0 rel cut_scene_over\n";
  step += "  cut_scene_subtitle:\n";
  step += B::Call(B::Slot(game.startMovie), kMovieClass, SINT::MOVIE::METHOD_IS_PAUSED, "", 0, B::Slot(paused));
  step += B::JumpUnless(paused, "cut_scene_show");
  step += "    4.0 rel cut_scene_over\n";
  // Set before the texts and the font are checked, so there is a single attempt: if either is
  // absent, later steps do not try again. A paused movie leaves before this point, and the
  // subtitle is then tried in the next step.
  step += "  cut_scene_show:\n" + SetByte(shown);
  // The text in the text language.
  step += B::LoadAtOnce(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAMPLE_TEXTS_ID, textsLoaded);
  step += B::JumpUnless(textsLoaded, "cut_scene_over");
  step += B::Call("", kConfigClass, kConfigGetTextLanguage, "", 0, B::Slot(language));
  // The 24 bytes of arguments are two texts of 12: the language and the key. The answer fills the
  // three words that start at subtitle.
  step += B::Call(B::ObjectAddress(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAMPLE_TEXTS_ID),
                  KSERV::LOCALIZATION_CONTAINER::CLASS_ID, KSERV::LOCALIZATION_CONTAINER::METHOD_GET_TEXT,
                  TextValue(language) + B::Text(INTRO_KEY), 24, B::Slot(subtitle));
  const std::string text = B::ObjectAddress(kTextClass, INTRO_SUBTITLE_ID);
  step += B::Call(text, kTextClass, SINT::SCRIPT_TEXT::METHOD_SET_TEXT, TextValue(subtitle), 12);
  // Shown with the settings' subtitle font; without one, not shown.
  step += B::Call("", kConfigClass, kConfigGetFontA, "", 0, B::Slot(font));
  step += B::Slot(font) + B::Slot(fontSet) + "    54.5\n";
  step += B::JumpUnless(fontSet, "cut_scene_over");
  step += B::Call(text, kTextClass, SINT::SCRIPT_TEXT::METHOD_SET_FONT, B::Value(font), 4);
  step += B::Call(text, kTextClass, SINT::SCRIPT_TEXT::METHOD_SET_POSITION,
                  B::Float(INTRO_SUBTITLE_X) + B::Float(INTRO_SUBTITLE_Y), 8);
  step += B::Call(text, kTextClass, SINT::SCRIPT_TEXT::METHOD_SHOW, B::Float(INTRO_SUBTITLE_MS), 4);
  step += "    4.0 rel cut_scene_over\n";
  // Reached once, because the hand-over sets movieDone, which sends the following steps straight
  // to the end label.
  step += "  cut_scene_ended:\n" + StartMovieHandOverCode(game, true);
  // Has to stay the last line: code that other pieces append to the frame step follows this label,
  // so leaving the cut scene early does not skip theirs.
  step += "  cut_scene_over:\n";
}

}  // namespace

// One function for both directions: false pauses the hero's gameplays and deactivates the camera
// system, true marks the movie as done and undoes both. A part whose word is negative is left out
// of the code, so a sample without a camera system still gets the rest.
std::string StartMovieHandOverCode(const SAMPLE_GAME_WORDS& game, bool toPlayer) {
  std::string code = toPlayer && game.movieDone >= 0 ? SetByte(game.movieDone) : "";
  code += HeroGameplaysPausedCode(game, !toPlayer);
  if (game.cameraSystem >= 0)
    code += B::Call(B::Slot(game.cameraSystem), kCameraSystemClass,
                    toPlayer ? SINT::CAM_SYSTEM_ABC::METHOD_ACTIVATE : SINT::CAM_SYSTEM_ABC::METHOD_DEACTIVATE, "", 0);
  return code;
}

bool AddCameraShot(TEST::DATABANK_WRITER& databank, int32_t objectId, const CAMERA_POSE& from, const CAMERA_POSE& to,
                   float durationMs, std::string* why) {
  SINT::SHOT shot;
  shot.AddKey(ShotKey(from));
  shot.AddKey(ShotKey(to));
  // The duration goes nearly as the inverse of a constant speed: a few
  // rescalings bring it to the length wanted.
  float speed = 0.001f;
  // For example, if 4000 ms are wanted and the first pass measures 8000, the speed doubles to
  // 0.002 and the next pass comes out near 4000. The loop ends as soon as the length is within 1
  // ms.
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    // The points of the previous pass must go first, or they would add up; the two new ones give
    // the same speed at both ends of the shot.
    shot.ClearSpeedPoints();
    shot.AddSpeedPoint(0.0f, speed);
    shot.AddSpeedPoint(1.0f, speed);
    const float duration = shot.GetDuration();
    // Written as a negation so that a NaN is refused as well as zero. Either would spoil the speed
    // computed below.
    if (!(duration > 0.0f)) return Fail(why, "shot " + std::to_string(objectId) + " has no length");
    if (std::fabs(duration - durationMs) <= 1.0f) break;
    speed *= duration / durationMs;
  }
  // The loop may also end by running out of passes, so the length is measured again; a shot of the
  // wrong length would not fit the movie's fixed start times.
  if (std::fabs(shot.GetDuration() - durationMs) > 1.0f)
    return Fail(why, "shot " + std::to_string(objectId) + " lasts " + std::to_string(shot.GetDuration()) + " ms");
  return AddLive(databank, SINT::SHOT::CLASS_ID, objectId, &shot, why);
}

bool AddViewportFade(TEST::DATABANK_WRITER& databank, int32_t effectId, int32_t actionId, const SAMPLE_FADE& fade,
                     std::string* why) {
  SINT::VIEWPORT_FX effect(SINT::VIEWPORT_FX::GetClassDescriptor(), nullptr);
  effect.SetColor(COLOR(fade.colour));
  effect.SetFadeInTime(fade.inMs);
  effect.SetHoldTime(fade.holdMs);
  effect.SetFadeOutTime(fade.outMs);
  effect.SetBlendMode(0);
  effect.SetShared(fade.shared);
  effect.SetHideAtEnd(fade.hideAtEnd);
  // The effect lasts as long as its three phases together: 0 in, 500 held and 1000 out give 1500
  // ms. Any change to a phase has to go through this sum.
  effect.SetDuration(fade.inMs + fade.holdMs + fade.outMs);
  return AddLive(databank, SINT::VIEWPORT_FX::CLASS_ID, effectId, &effect, why) &&
         AddEffectAction<SINT::VIEWPORT_FADE_FX_ACTION>(databank, actionId, SINT::VIEWPORT_FX::CLASS_ID, effectId, why);
}

INTRO_KEY_POSE IntroKeyPose(int32_t key) {
  // From where the game's view starts along the room, then from the right
  // back to it: the movie ends where the player takes over.
  const CAMERA_POSE start = CameraPose(0);
  // Used as both the first and the last key, so the start and the end of the movie cannot drift
  // apart when the game's view is changed.
  const INTRO_KEY_POSE begin{{start.position[0], start.position[1], start.position[2]},
                             {start.target[0], start.target[1], start.target[2]}};
  // Keys go in pairs, the start and the end of a shot: 0 and 1 for the first, 2 and 3 for the
  // second. Between keys 1 and 2 the eye jumps from x = 0.2 m to 2.6 m, which is a cut.
  const INTRO_KEY_POSE poses[2 * INTRO_SHOT_COUNT] = {
      begin,
      {{0.2f * METRE, 1.8f * METRE, -4.0f * METRE}, {-0.8f * METRE, 1.2f * METRE, ROOM_HALF_DEPTH}},
      {{2.6f * METRE, 1.8f * METRE, -4.2f * METRE}, {-0.5f * METRE, 1.1f * METRE, ROOM_HALF_DEPTH}},
      begin,
  };
  // A key out of range is clamped to the nearest one: -1 gives the first pose, 2 *
  // INTRO_SHOT_COUNT the last.
  if (key < 0) key = 0;
  if (key >= 2 * INTRO_SHOT_COUNT) key = 2 * INTRO_SHOT_COUNT - 1;
  return poses[key];
}

bool AddGameCutScene(SAMPLE_CONTENT& content, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleCutScene", false);
  // The entries carry no data, as AddMovie only needs handles with the right class and id. The ids
  // must be those the objects are stored under below.
  for (int32_t i = 0; i < INTRO_SHOT_COUNT; ++i) {
    ids.AddObject(SINT::SHOT::CLASS_ID, INTRO_SHOT_ID + i, {});
    ids.AddObject(SINT::PLAY_SHOT_ACTION::CLASS_ID, INTRO_SHOT_ACTION_ID + i, {});
  }
  ids.AddObject(SINT::VIEWPORT_FADE_FX_ACTION::CLASS_ID, INTRO_FADE_ACTION_ID, {});
  ids.AddObject(SINT::CAMERA_QUAKE_FX_ACTION::CLASS_ID, INTRO_QUAKE_ACTION_ID, {});

  TEST::DATABANK_WRITER& databank = content.databank;
  for (int32_t i = 0; i < INTRO_SHOT_COUNT; ++i) {
    if (!AddCameraShot(databank, INTRO_SHOT_ID + i, PoseOf(IntroKeyPose(2 * i)), PoseOf(IntroKeyPose(2 * i + 1)),
                       INTRO_SHOT_MS, why))
      return false;
    // The action itself names no shot; the movie's event pairs it with one.
    SINT::PLAY_SHOT_ACTION action(SINT::PLAY_SHOT_ACTION::GetClassDescriptor(), nullptr);
    if (!AddLive(databank, SINT::PLAY_SHOT_ACTION::CLASS_ID, INTRO_SHOT_ACTION_ID + i, &action, why))
      return false;
  }
  if (!AddFade(databank, why) || !AddQuake(databank, why) || !AddMovie(databank, why) ||
      !AddSubtitle(databank, why))
    return false;
  // The texts do not go to the databank: the frame step loads them by this class and id when the
  // subtitle is due.
  content.bigFileObjects.push_back(
      {KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAMPLE_TEXTS_ID, LocalisationData()});
  AddBootCode(content);
  return true;
}

}  // namespace VYN::SAMPLE

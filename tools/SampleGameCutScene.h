#pragma once
// The sample game's start movie: a SINT::MOVIE of the sample databank that
// the static constructor plays in game.viewport when the game starts. Two
// shots fly the viewport's script camera (game.camera) over the room, a
// viewport fade brings the picture in from black and a camera quake shakes
// it on the second shot. While the movie plays, a SCRIPT_TEXT shows the
// subtitle "SAMPLE_INTRO" of the localisation container in the text
// language, with GAME_CONFIG's font A (none without that font).
//
// The pieces set up before this one (the hero's gameplays, the camera
// system) are paused while the movie plays: the movie's code pauses them
// when it starts it, and the boot thread, which asks the movie each step
// whether it still plays, resumes them and sets the byte of
// game.movieDone when it has ended.

#include <cstdint>
#include <string>

#include "tools/SampleContent.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

// Catalogue ids (the cut-scenes' block, sample databank).
constexpr int32_t START_MOVIE_ID = 4000;
constexpr int32_t INTRO_SHOT_ID = 4001;         // and 4002
constexpr int32_t INTRO_SHOT_ACTION_ID = 4011;  // and 4012
constexpr int32_t INTRO_FADE_ACTION_ID = 4021;
constexpr int32_t INTRO_FADE_ID = 4022;
constexpr int32_t INTRO_QUAKE_ACTION_ID = 4031;
constexpr int32_t INTRO_QUAKE_ID = 4032;
constexpr int32_t INTRO_SUBTITLE_ID = 4041;
// The localisation container (a big-file object of "LOCALIZ" chunks).
constexpr int32_t SAMPLE_TEXTS_ID = 4051;

// The movie's timeline, in milliseconds. Each shot lasts SHOT_MS; the
// second starts when the first ends.
constexpr float INTRO_SHOT_MS = 1600.0f;
constexpr int32_t INTRO_SHOT_COUNT = 2;
constexpr float INTRO_MOVIE_MS = INTRO_SHOT_MS * INTRO_SHOT_COUNT;
// The fade: black held FADE_HOLD_MS, then gone over FADE_OUT_MS.
constexpr int32_t INTRO_FADE_HOLD_MS = 200;
constexpr int32_t INTRO_FADE_OUT_MS = 1000;
// The quake, on the second shot.
constexpr float INTRO_QUAKE_START_MS = 2000.0f;
constexpr int32_t INTRO_QUAKE_MS = 800;
// Largest shake along x and y (12 cm, in the scene's units).
constexpr float INTRO_QUAKE_AMPLITUDE = 0.12f * METRE;
// How long the subtitle stays, from the movie's first step.
constexpr float INTRO_SUBTITLE_MS = 2400.0f;
// Where the subtitle is centred (screen percent) and its colour.
constexpr float INTRO_SUBTITLE_X = 50.0f;
constexpr float INTRO_SUBTITLE_Y = 85.0f;

// The subtitle's key and its texts.
constexpr const char* INTRO_KEY = "SAMPLE_INTRO";
constexpr const char* INTRO_TEXT_ENG = "Evening falls on the quiet room.";
constexpr const char* INTRO_TEXT_FRA = "Le soir tombe sur la salle.";

// The camera poses the shots fly between: shot i goes from key 2i to key
// 2i + 1. The first and the last are the pose the game's view starts from.
struct INTRO_KEY_POSE {
  float position[3];
  float target[3];
};
INTRO_KEY_POSE IntroKeyPose(int32_t key);

// The code that gives the player control once the start movie is over (or
// takes it while it plays): the gameplays resumed and game.cameraSystem
// activated (or paused and deactivated); with toPlayer, game.movieDone's
// byte set, so that the frame step's own hand-over is not made again.
// A loaded game hands over this way before its states are read back.
std::string StartMovieHandOverCode(const SAMPLE_GAME_WORDS& game, bool toPlayer);

// A camera shot (SINT::SHOT) flying the viewport's camera from one pose to
// the other at one speed, so that it lasts durationMs (the sample camera's
// projection), into the databank under objectId. False, with the reason,
// when it cannot be made so or stored.
bool AddCameraShot(TEST::DATABANK_WRITER& databank, int32_t objectId, const CAMERA_POSE& from, const CAMERA_POSE& to,
                   float durationMs, std::string* why);

// A viewport fade (SINT::VIEWPORT_FX, blended by alpha) and the movie
// action that starts it, into the databank.
struct SAMPLE_FADE {
  uint32_t colour = 0xFF000000u;  // ARGB
  int32_t inMs = 0, holdMs = 0, outMs = 0;
  // Shared: the viewport's own fade quad, which a fade-in that does not
  // hide it at its end leaves on screen at full colour.
  bool shared = false;
  bool hideAtEnd = true;
};
bool AddViewportFade(TEST::DATABANK_WRITER& databank, int32_t effectId, int32_t actionId, const SAMPLE_FADE& fade,
                     std::string* why);

// The movie's objects into content.databank, its localisation container
// into content.bigFileObjects, its code into the boot program; fills
// game.startMovie and game.movieDone. False, with the reason, when an
// object could not be written.
bool AddGameCutScene(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE

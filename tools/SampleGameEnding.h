#pragma once
// The sample game's end: once the answer to the question has played out
// (game.replied) and the player has left the figure standing for
// ENDING_STILL_MS of game time (walking, turning or waving starts the
// count again), the closing movie plays in game.viewport: one shot
// (SINT::SHOT) flies the camera from behind the figure in the doorway back
// across the room and up, the alcove lit or dark beyond the figure, while
// a shared viewport fade (SINT::VIEWPORT_FX) takes the picture to black
// before its end and leaves it black; the ambience (game.ambience) fades
// out with the picture, from the fade's start to silence when the picture
// is black, so that the sound does not stop at full level with a click
// when the program ends. Meanwhile the hero
// stands, its gameplays paused, and the camera system rests. The step
// after the movie has ended asks the kernel to quit (its script method 8):
// the program ends with status 0.
//
// A game resumed from the checkpoint (saved once the answer has played
// out) comes to the same end once the figure stands for ENDING_STILL_MS.
//
// Catalogue ids 7000 - 7099 (the sample databank): ENDING_IDS below.

#include <cstdint>
#include <string>

#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;

struct ENDING_IDS {
  static constexpr int32_t MOVIE = 7000;
  static constexpr int32_t SHOT = 7001;
  static constexpr int32_t SHOT_ACTION = 7002;
  static constexpr int32_t FADE = 7003;
  static constexpr int32_t FADE_ACTION = 7004;
};

// Game time the figure stands before the end comes.
constexpr float ENDING_STILL_MS = 4000.0f;
// The closing shot's length (the movie's), and the fade to black at its
// end: faded in over ENDING_FADE_MS, then held black for the movie's last
// ENDING_FADE_HOLD_MS (the fade's last update gives the quad its colour,
// which stays when the fade ends: within the hold, opaque black).
constexpr float ENDING_SHOT_MS = 4000.0f;
constexpr int32_t ENDING_FADE_MS = 1200;
constexpr int32_t ENDING_FADE_HOLD_MS = 200;

// The closing shot's first and last poses.
CAMERA_POSE EndingPose(int32_t key);

// The movie's objects into content.databank and its code into the boot
// program (after the dialogue's, whose words it reads). False, with the
// reason, when an object could not be written.
bool AddGameEnding(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE

#pragma once
// What make-sample's content pieces share while they are put together: the
// boot program they add to, the databanks their objects go into, the big
// file's other objects, and the static words that one piece fills and the
// pieces after it read.
//
// The pieces run in a fixed order (MakeSample), and so does their code in
// the boot program's static constructor: a piece reads only the words of
// the pieces before it. A word is -1 until its piece has made it.
//
// The game scene's objects take catalogue ids from one block per piece:
//
//   1000 - 1999   the world: the display, the world, its areas, the zones,
//                 the way-point graph
//   2000 - 2999   the hero: the character, its motion kit, the gameplays
//   3000 - 3999   the cameras: the camera system and its shots
//   4000 - 4999   the cut-scenes: the start movie, the fade, the quake
//   5000 - 5999   the dialogue: the automaton, its choice and answers
//   6000 - 6999   the alcove's streaming, the loading screen, the saves
//   7000 - 7999   the end: the closing shot and the fade to black

#include <cstdint>
#include <string>
#include <vector>

#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/TableFileWriter.h"
#include "tools/SampleBoot.h"

namespace VYN::SAMPLE {

// An object of the big file outside the databanks.
struct BIG_FILE_OBJECT {
  int32_t classId;
  int32_t objectId;
  TEST::BYTE_VECTOR data;
};

// Static words of the game scene, each filled by its piece's code in the
// static constructor (a reference to the object named).
struct SAMPLE_GAME_WORDS {
  // The world piece.
  int32_t world = -1;        // SINT::WORLD
  int32_t roomArea = -1;     // the room's area
  int32_t alcoveArea = -1;   // the alcove's area
  int32_t doorZone = -1;     // the script zone at the doorway
  int32_t doorEntered = -1;  // a byte, set for one frame step after an
                             // entity entered doorZone
  int32_t wayPoints = -1;    // the way-point graph over the floor
  int32_t viewport = -1;     // the full-screen script viewport
  int32_t camera = -1;       // the script camera it looks through
  // The hero piece.
  int32_t character = -1;          // the player's character
  int32_t keyboardGameplay = -1;   // the keyboard-and-mouse gameplay
  int32_t padGameplay = -1;        // the pad gameplay
  int32_t heroPaused = -1;         // a byte, set while the gameplays are paused
  // The cameras piece.
  int32_t cameraSystem = -1;
  // The cut-scene piece.
  int32_t startMovie = -1;
  // A byte, set once the start movie has ended and control went to the
  // player.
  int32_t movieDone = -1;
  // The dialogue piece.
  int32_t dialogue = -1;
  int32_t answered = -1;     // a byte, set once the player has chosen an answer
  int32_t choice = -1;       // int: the answer chosen (1 or 2)
  int32_t alcoveLit = -1;    // int: 1 once the alcove's lantern is switched on
  int32_t replied = -1;      // a byte, set once the answer's gesture is over
                             // and the figure is the player's again
  // The sounds (make-sample's own): the script sound of the endless
  // ambience.
  int32_t ambience = -1;
  // The saves piece: a byte, set when the game resumed from the checkpoint
  // (before the frame steps start).
  int32_t resumed = -1;
};

// Catalogue ids of the two databanks: the sample's (the room, the hero and
// all else) and the alcove's, which the game streams in.
constexpr int32_t SAMPLE_DATABANK_ID = 1;
constexpr int32_t ALCOVE_DATABANK_ID = 2;

struct SAMPLE_CONTENT {
  SAMPLE_BOOT boot;
  TEST::DATABANK_WRITER databank;
  // The alcove's objects (its area and what only the alcove uses); written
  // to the big file when it holds any.
  TEST::DATABANK_WRITER alcoveDatabank;
  std::vector<BIG_FILE_OBJECT> bigFileObjects;
  // A byte, set when the sample databank is loaded: a piece whose objects
  // come from it leaves its set-up out otherwise (the damaged or missing
  // big file was reported already).
  int32_t databankLoaded = -1;
  // A byte, set once the alcove's databank is loaded and its area attached.
  int32_t alcoveLoaded = -1;
  // Code that attaches the alcove's area to the world (the world piece's):
  // the streaming piece runs it once, when the alcove's databank is in.
  std::string alcoveAttach;
  // Code that runs once the opening load is over (the loading screen,
  // which mutes the sound while it is up, has closed): the streaming piece
  // runs it then, or at the end of the static constructor when nothing is
  // streamed.
  std::string afterLoading;
  // Code that runs once a game resumed from the checkpoint has its saved
  // states and words back (the saves piece runs it in the static
  // constructor): what the words say is made so again.
  std::string afterResume;
  // The door zone's script class (an index of the boot program's classes)
  // and a byte its entry event sets (game.doorEntered takes it at the next
  // frame step).
  int32_t doorZoneClass = -1;
  int32_t doorPending = -1;
  // The script keyboard class that notes presses of the hero's turn round
  // key (an index of the boot program's classes).
  int32_t turnKeyClass = -1;
  SAMPLE_GAME_WORDS game;
};

}  // namespace VYN::SAMPLE

#pragma once
// The player's saves in the sample game. The static constructor's last
// set-up selects the save user "Sample" (its files "Sample.idx" and
// "Sample.dat" in the profile folder) and:
//   - when the user holds no save "Sample": starts a new game of that name
//     and saves it at once (no checkpoint reached yet);
//   - when it holds one that loads: when the save holds the checkpoint, the
//     start movie is stopped and the player given control (as at the
//     movie's end), then the world, the character, the camera system and
//     the dialogue automaton take back their saved states (the scene goes
//     on from the checkpoint, framed as it was saved), and the code the
//     pieces left in content.afterResume runs (the alcove's lantern is
//     switched on again when the answer lit it);
//   - when the user's files are refused or the save does not load (damaged
//     files, warned once by the save storage naming the user's file: the
//     files are not read further): starts a new game of that name
//     without saving, so that the damaged files stay as they are until the
//     next checkpoint replaces them.
//
// The checkpoint: once the dialogue's answer has played out (its line
// and gesture given, game.replied), the boot thread's step makes the game
// anew and saves into it the checkpoint flag and the
// states of the objects above, then writes the save. Once a run: a run
// that loaded the checkpoint does not save it again.
//
// Save sections: CHECKPOINT_SECTION holds the int CHECKPOINT_KEY (1 once
// the checkpoint is reached, 0 in the new game's save) and each object's
// state under its own key (STATE_KEYS order).

#include <cstdint>
#include <string>

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;

constexpr const char* SAMPLE_SAVE_USER = "Sample";
constexpr const char* SAMPLE_SAVE_NAME = "Sample";
constexpr const char* CHECKPOINT_SECTION = "SampleCheckpoint";
constexpr int32_t CHECKPOINT_KEY = 0;
// The data keys of the saved objects' states in CHECKPOINT_SECTION.
enum SAMPLE_STATE_KEY : int32_t {
  STATE_KEY_WORLD = 1,
  STATE_KEY_CHARACTER,
  STATE_KEY_CAMERA_SYSTEM,
  STATE_KEY_DIALOGUE,
  // The script's own words of the choice (ints).
  STATE_KEY_ANSWERED,
  STATE_KEY_CHOICE,
  // Whether the alcove's lantern was switched on (an int). The engine's
  // lights keep no saved state of their own: the game's script keeps the
  // switch it made, and switches the light again when the game resumes.
  STATE_KEY_ALCOVE_LIT,
};

// Adds the saves' static words and code to the boot program: the load or
// new game at the end of the static constructor, the checkpoint in the
// boot thread's step. Reads the words of the pieces before it (those
// still -1 are left out).
bool AddGameSaves(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE

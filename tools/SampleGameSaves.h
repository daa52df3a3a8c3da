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
// The player is told in the picture (the storage's warnings go to the
// terminal and the log only), by a notice shown for NOTICE_MS at the top
// of the screen in the text language:
//   - NOTICE_UNWRITABLE when the user had no index before the selection
//     (IsUserExist: there was never a save) and its files could not be
//     made (the selection's result is not 0): the profile folder cannot
//     be written, or something else holds the files' names; or, right
//     after a selection that answered 0, when the profile folder is held
//     by another program of the game (IsMemoryCardReady is not 0): the
//     saves load, but nothing of this session is kept;
//   - NOTICE_UNREAD when an earlier save did not come back: the files of a
//     user that had an index were refused, the save did not load, or the
//     user had an index before the selection and holds no save "Sample"
//     after it (its damaged files went aside and the user was made anew);
//   - NOTICE_UNSAVED when a save the game wrote (the new game's or the
//     checkpoint's) failed: once the storage has finished its writes
//     (IsSaveFinish), its result (GetResult) is not 0; unless
//     NOTICE_UNWRITABLE told already that this session is not kept (its
//     saves fail as the start's files did, and no log file was made where
//     the files could not be).
// Both read only the save-game manager's result codes and answers. Without
// the sample databank (which holds the texts and the font) nothing shows.
// Save sections: CHECKPOINT_SECTION holds the int CHECKPOINT_KEY (1 once
// the checkpoint is reached, 0 in the new game's save) and each object's
// state under its own key (STATE_KEYS order).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SampleGameDialogue.h"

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

// The notices: script texts of the sample databank and their lines, in a
// localisation container of the big file.
constexpr int32_t SAVE_NOTICE_TEXTS_ID = 6500;
constexpr int32_t NOTICE_UNREAD_TEXT_ID = 6501;
constexpr int32_t NOTICE_UNSAVED_TEXT_ID = 6502;
constexpr int32_t NOTICE_UNWRITABLE_TEXT_ID = 6503;
constexpr const char* NOTICE_UNREAD_KEY = "SAMPLE_SAVE_UNREAD";
constexpr const char* NOTICE_UNSAVED_KEY = "SAMPLE_SAVE_UNSAVED";
constexpr const char* NOTICE_UNWRITABLE_KEY = "SAMPLE_SAVE_UNWRITABLE";
constexpr float NOTICE_MS = 7000.0f;
// Their places on the screen: the bottom of each one's rectangle, in
// percent of its height (one under the other, should two show at once:
// the unread and the unwritable ones never do), and the rectangles'
// height.
constexpr float NOTICE_UNREAD_Y = 17.0f;
constexpr float NOTICE_UNSAVED_Y = 34.0f;
constexpr float NOTICE_UNWRITABLE_Y = 17.0f;
constexpr float NOTICE_HEIGHT = 16.0f;
// The notices' lines (language, key, text), English first.
const std::vector<DIALOGUE_LINE>& SaveNoticeLines();

// Adds the saves' static words and code to the boot program: the load or
// new game at the end of the static constructor, the checkpoint and the
// save's outcome in the boot thread's step; the notices' texts to the
// databank and the big file. Reads the words of the pieces before it
// (those still -1 are left out).
bool AddGameSaves(SAMPLE_CONTENT& content, std::string* why);

}  // namespace VYN::SAMPLE

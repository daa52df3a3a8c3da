#pragma once
// The sample game's dialogue: when the player's character enters the zone
// at the doorway, a dialogue automaton (SINT::DIALOG_AUTOMAT, word
// game.dialogue) asks a two-way choice through the 2D interface, and each
// answer plays its own speech line, subtitle and animation.
//
// The automaton, in the sample databank, has three states, each playing a
// movie of its own:
//   "Ask"      a looping movie; two choice events (par-success events whose
//              sequences are multi choose actions of one stick gesture:
//              up for the first answer, down for the second; a pad's right
//              stick draws them, and the pad's confirm button gives the
//              first too) lead to "Answer1" and "Answer2". Their
//              texts come from the automaton's texts under EVENTKEY_Ask_1
//              and EVENTKEY_Ask_2. The keyboard's Return and down arrow
//              stand in for the two gestures (the game configuration's
//              stick keys, which the boot code sets).
//   "Answer1", "Answer2"
//              a movie of ANSWER_MOVIE_MS whose end (an end-of-movie event
//              without target) ends the run.
// The automaton's texts are a localisation container of the big file (the
// choice texts, the question and the two subtitles, in English and
// French); make-sample writes the same lines into the localisation table
// (override.txt), which the lookups consult first.
//
// Each choice's prompt shows the pictures of the game configuration, which
// the boot code fills from the sample databank (SampleGamePrompts.h).
//
// The question and the two subtitles are script texts of the databank
// (centred, white, in the sample's font). The boot code (all through
// script methods): at set-up the texts take their lines from the
// automaton's texts in the text language and the two speech lines (script
// sounds) are made; the frame step starts the
// automaton in game.viewport once the doorway zone was entered, stops the
// hero and pauses its gameplays (the down arrow answers rather than turns
// the figure round), shows the
// question while the choice is open and, when an answer's state starts
// (its movie plays), hides the question, for the first answer switches the
// alcove's lantern on (the engine light's method 23; game.alcoveLit 1),
// plays that answer's speech line, shows its subtitle for SUBTITLE_MS,
// plays the hero's wave on game.character, sets game.answered and the
// choice word (1 or 2). The gameplays stay paused while the wave plays
// (their stop of every frame without a key would put the figure back to
// standing at once): the steps after ask the hero whether an animation
// still plays, and once the wave is over resume them and set
// game.replied. A game resumed from the checkpoint switches the lantern
// on again when game.alcoveLit says so, and sets game.replied
// (content.afterResume).
//
// Catalogue ids: 5000 - 5099 (DIALOGUE_IDS below).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SampleContent.h"

namespace VYN::TEST {
class FAKE_DATABASE;
}

namespace VYN::SAMPLE {

struct DIALOGUE_IDS {
  static constexpr int32_t AUTOMAT = 5000;
  // The automaton's texts (a localisation container of the big file).
  static constexpr int32_t TEXTS = 5001;
  // Ask, Answer1, Answer2: the states, their movies.
  static constexpr int32_t STATES[3] = {5010, 5011, 5012};
  static constexpr int32_t MOVIES[3] = {5020, 5021, 5022};
  // The two choice events of Ask, their sequences (big-file objects);
  // the end-of-movie events of the answers.
  static constexpr int32_t CHOICES[2] = {5030, 5031};
  static constexpr int32_t SEQUENCES[2] = {5040, 5041};
  static constexpr int32_t ENDS[2] = {5050, 5051};
  // The script texts shown: the question, the two answers' subtitles.
  static constexpr int32_t TEXTS_SHOWN[3] = {5060, 5061, 5062};
};

// The stick gestures of the answers (1 up, 3 down), on the left and the
// right stick slot (each slot and direction has its own stand-in key), and
// the keys that stand in for them: Return and the down arrow.
constexpr int32_t ANSWER_GESTURES[2] = {1, 3};
constexpr int32_t ANSWER_STICKS[2] = {-1, -2};
constexpr int32_t ANSWER_KEYS[2] = {28, 208};
// A pad's confirm button (its first, A, which the pads' default remap
// numbers 3) gives the first answer too; the second has no button.
constexpr int32_t ANSWER_BUTTONS[2] = {3, -1};
constexpr float ANSWER_MOVIE_MS = 2000.0f;
constexpr float ASK_MOVIE_MS = 1000.0f;
constexpr float SUBTITLE_MS = 2500.0f;

// The localisation keys.
constexpr const char* QUESTION_KEY = "SAMPLE_QUESTION";
constexpr const char* SUBTITLE_KEYS[2] = {"SAMPLE_ANSWER_1_LINE", "SAMPLE_ANSWER_2_LINE"};
// The choice texts' keys (EVENTKEY_<state>_<suffix>).
constexpr const char* CHOICE_KEYS[2] = {"EVENTKEY_Ask_1", "EVENTKEY_Ask_2"};

// One localised text: language code, key, text.
struct DIALOGUE_LINE {
  const char* language;
  const char* key;
  const char* text;
};
const std::vector<DIALOGUE_LINE>& DialogueLines();

// The automaton's texts: a localisation container's stored chunks
// ("LOCALIZ" version 2) with every line above.
std::vector<uint8_t> DialogueTexts();
// A localisation container's stored chunks ("LOCALIZ" version 2) holding
// the lines, their languages in the order the lines first name them.
std::vector<uint8_t> LocalisedTexts(const std::vector<DIALOGUE_LINE>& lines);

// A script text of the databank as the dialogue's are: centred on the
// point (50, y) of the screen (y its bottom line, in percent), white, in the
// sample's font (whose handle `ids` gives). With a height above 0 it is
// placed by the rectangle from x 5 to 95 and from y - height to y instead,
// so that a long text breaks into lines inside the screen.
bool AddSampleText(TEST::DATABANK_WRITER& databank, TEST::FAKE_DATABASE& ids, int32_t objectId, float y,
                   std::string* why, float height = 0.0f);
// Boot code: the stored script text `textId` takes the text of `key` from
// the localisation container `containerId` in the language held by the
// three static words from `language` (the lookup goes through the three
// static words from `lookup`).
std::string LocalisedTextCode(int32_t containerId, int32_t language, int32_t lookup, int32_t textId, const char* key);
// A choice's sequence: a multi choose action's stored chunks with a choice
// track of one key (the stick and the gesture) and its stick display, and,
// for a button of 0 or more, a second track of that button alone.
std::vector<uint8_t> ChoiceSequence(int32_t stick, int32_t gesture, int32_t button);

// The objects (databank, big file, sound files in folder) and the boot
// code. Reads game.viewport and game.doorZone's entry (the words of the
// world piece); fills game.dialogue and game.answered.
bool AddGameDialogue(SAMPLE_CONTENT& content, const std::string& folder, std::string* why);

}  // namespace VYN::SAMPLE

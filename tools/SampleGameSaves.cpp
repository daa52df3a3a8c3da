// The sample game's saves: the new game or the checkpoint's load at the end
// of the static constructor, the checkpoint's save in the boot thread's step
// (SampleGameSaves.h).
#include "tools/SampleGameSaves.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameCutScene.h"

namespace VYN::SAMPLE {
namespace {

using B = SAMPLE_BOOT;
using MANAGER = SAVE_GAME_MANAGER;
// The game configuration's script method that answers the text language.
constexpr int32_t kConfigTextLanguageMethod = 8;

// Save instructions: a script's own int value (12.13 save, 12.14 load) and
// an object's state (54.9 save, 54.10 load), each with the section's name
// and a data key.
std::string SaveOperands(int32_t word, const char* section, int32_t key) {
  return B::Slot(word) + "    59.11\n" + TEST::TerminatedTextValueCode(section) + B::Word(key);
}
std::string SaveInt(int32_t word, int32_t key) { return SaveOperands(word, CHECKPOINT_SECTION, key) + "    12.13\n"; }
std::string LoadInt(int32_t word, int32_t key) { return SaveOperands(word, CHECKPOINT_SECTION, key) + "    12.14\n"; }
std::string SaveObject(int32_t word, int32_t key) { return SaveOperands(word, CHECKPOINT_SECTION, key) + "    54.9\n"; }
std::string LoadObject(int32_t word, int32_t key) { return SaveOperands(word, CHECKPOINT_SECTION, key) + "    54.10\n"; }
std::string Store(int32_t value, int32_t word) { return B::Word(value) + B::Slot(word) + "    59.46\n"; }
std::string Manager(int32_t method, const std::string& arguments, int32_t bytes, const std::string& result = "") {
  return B::Call("", MANAGER::CLASS_ID, method, arguments, bytes, result);
}

using WORD_KEYS = std::vector<std::pair<int32_t, int32_t>>;

// The words (with their keys) that the pieces before made.
WORD_KEYS Made(std::initializer_list<std::pair<int32_t, int32_t>> all) {
  WORD_KEYS made;
  for (const auto& word : all)
    if (word.first >= 0) made.push_back(word);
  return made;
}

// The saved objects, in the order they are saved and loaded: the world
// first (its areas, the databanks they came from and its player), then what
// lives in it.
WORD_KEYS SavedObjects(const SAMPLE_GAME_WORDS& game) {
  return Made({{game.world, STATE_KEY_WORLD},
               {game.character, STATE_KEY_CHARACTER},
               {game.cameraSystem, STATE_KEY_CAMERA_SYSTEM},
               {game.dialogue, STATE_KEY_DIALOGUE}});
}

// The script's own words saved beside them, as ints.
WORD_KEYS SavedWords(const SAMPLE_GAME_WORDS& game) {
  return Made({{game.answered, STATE_KEY_ANSWERED},
               {game.choice, STATE_KEY_CHOICE},
               {game.alcoveLit, STATE_KEY_ALCOVE_LIT}});
}

// The log is in the profile folder, unless that cannot be written (the
// terminal shows the warnings either way); the terminal names it at the
// start (Runtime.log, or Runtime-2.log ... beside another program's).
const std::vector<DIALOGUE_LINE> kNoticeLines = {
    {"ENG", NOTICE_UNREAD_KEY,
     "The saved game could not be read: a new game begins. Its files, and the log if written, are in the profile "
     "folder."},
    {"ENG", NOTICE_UNSAVED_KEY,
     "The game could not be saved: this session will not be kept. The terminal, and the log it names, tell why."},
    {"ENG", NOTICE_UNWRITABLE_KEY,
     "The game cannot be saved in the profile folder: this session will not be kept. The terminal tells why."},
    {"FRA", NOTICE_UNREAD_KEY,
     "La partie sauvegardee n'a pas pu etre lue : une nouvelle partie commence. Ses fichiers, et le journal s'il "
     "a pu etre ecrit, sont dans le dossier du profil."},
    {"FRA", NOTICE_UNSAVED_KEY,
     "La partie n'a pas pu etre sauvegardee : cette session ne sera pas gardee. Le terminal, et le journal qu'il "
     "nomme, disent pourquoi."},
    {"FRA", NOTICE_UNWRITABLE_KEY,
     "La partie ne peut pas etre sauvegardee dans le dossier du profil : cette session ne sera pas gardee. Le "
     "terminal dit pourquoi."},
};

// The words of the notices.
struct NOTICE_WORDS {
  int32_t ready;     // a byte, set once the texts are set up
  int32_t language;  // three words: the text language
  int32_t lookup;    // three words: the text looked up last
  int32_t saving;    // a byte, set while a save's outcome is awaited
  int32_t finished;  // a byte: the storage's writes are over
  int32_t result;    // int: the save-game manager's result
  int32_t unkept;    // a byte: the player was told that this session is not kept
};

// Shows the notice (the script text textId) when the texts are set up;
// `label` names the end of this code (unique in its block).
std::string ShowNotice(const NOTICE_WORDS& w, int32_t textId, const std::string& label) {
  return B::JumpUnless(w.ready, label) +
         B::Call(B::ObjectAddress(SINT::SCRIPT_TEXT::CLASS_ID, textId), SINT::SCRIPT_TEXT::CLASS_ID,
                 SINT::SCRIPT_TEXT::METHOD_SHOW, B::Float(NOTICE_MS), 4) +
         "  " + label + ":\n";
}

// The texts in the databank and the big file.
bool AddNoticeObjects(SAMPLE_CONTENT& content, std::string* why) {
  TEST::FAKE_DATABASE ids("SampleSaves", false);
  if (!AddSampleText(content.databank, ids, NOTICE_UNREAD_TEXT_ID, NOTICE_UNREAD_Y, why, NOTICE_HEIGHT) ||
      !AddSampleText(content.databank, ids, NOTICE_UNSAVED_TEXT_ID, NOTICE_UNSAVED_Y, why, NOTICE_HEIGHT) ||
      !AddSampleText(content.databank, ids, NOTICE_UNWRITABLE_TEXT_ID, NOTICE_UNWRITABLE_Y, why, NOTICE_HEIGHT))
    return false;
  content.bigFileObjects.push_back(
      {KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAVE_NOTICE_TEXTS_ID, LocalisedTexts(kNoticeLines)});
  return true;
}

// The static constructor's set-up of the notices: their texts in the text
// language, once the databank is in.
std::string NoticeSetUpCode(const SAMPLE_CONTENT& content, const NOTICE_WORDS& w, int32_t textsLoaded) {
  std::string code = B::JumpUnless(content.databankLoaded, "saves_no_notices");
  code += B::LoadAtOnce(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, SAVE_NOTICE_TEXTS_ID, textsLoaded) +
          B::JumpUnless(textsLoaded, "saves_no_notices");
  code += B::Call("", SINT::GAME_CONFIG::CLASS_ID, kConfigTextLanguageMethod, "", 0, B::Slot(w.language));
  for (const auto& [textId, key] : {std::pair{NOTICE_UNREAD_TEXT_ID, NOTICE_UNREAD_KEY},
                                    std::pair{NOTICE_UNSAVED_TEXT_ID, NOTICE_UNSAVED_KEY},
                                    std::pair{NOTICE_UNWRITABLE_TEXT_ID, NOTICE_UNWRITABLE_KEY}})
    code += LocalisedTextCode(SAVE_NOTICE_TEXTS_ID, w.language, w.lookup, textId, key);
  code += Store(1, w.ready) + "  saves_no_notices:\n";
  return code;
}

// The frame step's watch over a save: once the storage's writes are over,
// a result other than 0 shows NOTICE_UNSAVED, unless the player was told
// already that this session is not kept (NOTICE_UNWRITABLE at the start).
std::string SaveOutcomeCode(const NOTICE_WORDS& w) {
  return B::JumpUnless(w.saving, "saves_outcome_done") +
         Manager(MANAGER::METHOD_IS_SAVE_FINISH, "", 0, B::Slot(w.finished)) +
         B::JumpUnless(w.finished, "saves_outcome_done") + Store(0, w.saving) +
         Manager(MANAGER::METHOD_GET_RESULT, "", 0, B::Slot(w.result)) +
         B::JumpUnless(w.result, "saves_outcome_done") + B::Slot(w.unkept) + "    4.2 rel saves_outcome_done\n" +
         ShowNotice(w, NOTICE_UNSAVED_TEXT_ID, "saves_outcome_shown") + "  saves_outcome_done:\n";
}

// Writes the current game; the step watches its outcome.
std::string SaveGameCode(const NOTICE_WORDS& w) {
  return Manager(MANAGER::METHOD_SAVE_CURRENT_GAME, "", 0) + Store(1, w.saving);
}

}  // namespace

const std::vector<DIALOGUE_LINE>& SaveNoticeLines() { return kNoticeLines; }

bool AddGameSaves(SAMPLE_CONTENT& content, std::string* why) {
  if (!AddNoticeObjects(content, why)) return false;
  SAMPLE_BOOT& boot = content.boot;
  const int32_t found = boot.AddStatic(), loaded = boot.AddStatic(), reached = boot.AddStatic(),
                saved = boot.AddStatic(), existed = boot.AddStatic(), textsLoaded = boot.AddStatic();
  NOTICE_WORDS notice{};
  notice.ready = boot.AddStatic();
  notice.language = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();
  notice.lookup = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();
  notice.saving = boot.AddStatic();
  notice.finished = boot.AddStatic();
  notice.result = boot.AddStatic();
  notice.unkept = boot.AddStatic();
  const int32_t held = boot.AddStatic();
  const WORD_KEYS objects = SavedObjects(content.game);
  const WORD_KEYS words = SavedWords(content.game);
  const std::string name = B::Text(SAMPLE_SAVE_NAME);
  const std::string user = B::Text(SAMPLE_SAVE_USER);

  // The new game, or the save's load. Whether the user had files before
  // its selection tells a user made anew over damaged files (kept aside)
  // from a new one.
  std::string& start = boot.Constructor();
  start += NoticeSetUpCode(content, notice, textsLoaded);
  start += Manager(MANAGER::METHOD_IS_USER_EXIST, user, 12, B::Slot(existed)) +
           Manager(MANAGER::METHOD_SET_CURRENT_USER, user, 12) +
           Manager(MANAGER::METHOD_GET_RESULT, "", 0, B::Slot(found)) + B::Slot(found) + "    4.2 rel saves_refused\n";
  // The saves read, but another program of the game holds the profile
  // folder: nothing of this session is kept, told now rather than at the
  // first save.
  start += Manager(MANAGER::METHOD_IS_MEMORY_CARD_READY, B::Word(0), 4, B::Slot(held)) +
           B::JumpUnless(held, "saves_card_ready") +
           ShowNotice(notice, NOTICE_UNWRITABLE_TEXT_ID, "saves_held_shown") + Store(1, notice.unkept) +
           "  saves_card_ready:\n" +
           Manager(MANAGER::METHOD_IS_GAME_EXIST, name, 12, B::Slot(found)) + B::JumpUnless(found, "saves_new_game") +
           Manager(MANAGER::METHOD_LOAD_GAME, name, 12, B::Slot(loaded)) + B::JumpUnless(loaded, "saves_damaged") +
           LoadInt(reached, CHECKPOINT_KEY) + B::JumpUnless(reached, "saves_done");
  // The start movie is over and the player has control before the states
  // come back, so that nothing the hand-over does (the camera system's
  // activation places its camera afresh) undoes them.
  if (content.game.startMovie >= 0)
    start += B::Call(B::Slot(content.game.startMovie), SINT::MOVIE::CLASS_ID, SINT::MOVIE::METHOD_STOP, "", 0) +
             StartMovieHandOverCode(content.game, true);
  for (const auto& [word, key] : objects) start += LoadObject(word, key);
  for (const auto& [word, key] : words) start += LoadInt(word, key);
  // What the words say is made so again (the alcove's lantern).
  start += content.afterResume;
  // The checkpoint is where this run starts: it is not saved again.
  start += Store(1, saved);
  if (content.game.resumed >= 0) start += Store(1, content.game.resumed);
  start += "    4.0 rel saves_done\n";
  // Refused files of a user that had none before: there was never a save,
  // and none can be made.
  start += "  saves_refused:\n" + B::JumpUnless(existed, "saves_unwritable");
  start += "  saves_damaged:\n" + Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) +
           "    4.0 rel saves_unread\n";
  start += "  saves_unwritable:\n" + Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) +
           ShowNotice(notice, NOTICE_UNWRITABLE_TEXT_ID, "saves_unwritable_shown") + Store(1, notice.unkept) +
           "    4.0 rel saves_done\n";
  start += "  saves_new_game:\n" + Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) +
           Store(0, reached) + SaveInt(reached, CHECKPOINT_KEY) + SaveGameCode(notice) +
           B::JumpUnless(existed, "saves_done");
  start += "  saves_unread:\n" + ShowNotice(notice, NOTICE_UNREAD_TEXT_ID, "saves_unread_shown") +
           "  saves_done:\n";

  // Each step: the outcome of a save under way.
  boot.FrameStep() += SaveOutcomeCode(notice);

  // The checkpoint, once the answer has played out (its gesture over, the
  // figure the player's again), or once it is chosen when nothing tells.
  const int32_t answered = content.game.replied >= 0 ? content.game.replied : content.game.answered;
  if (answered >= 0) {
    std::string& step = boot.FrameStep();
    step += B::JumpUnless(answered, "saves_no_checkpoint") + B::Slot(saved) +
            "    4.2 rel saves_no_checkpoint\n" + Store(1, saved) +
            Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) + Store(1, reached) +
            SaveInt(reached, CHECKPOINT_KEY);
    for (const auto& [word, key] : objects) step += SaveObject(word, key);
    for (const auto& [word, key] : words) step += SaveInt(word, key);
    step += SaveGameCode(notice) + "  saves_no_checkpoint:\n";
  }
  return true;
}

}  // namespace VYN::SAMPLE

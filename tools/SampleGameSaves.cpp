// The sample game's saves: the new game or the checkpoint's load at the end
// of the static constructor, the checkpoint's save in the boot thread's step
// (SampleGameSaves.h).
#include "tools/SampleGameSaves.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameCutScene.h"

namespace VYN::SAMPLE {
namespace {

using B = SAMPLE_BOOT;
using MANAGER = SAVE_GAME_MANAGER;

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

}  // namespace

bool AddGameSaves(SAMPLE_CONTENT& content, std::string* why) {
  (void)why;
  SAMPLE_BOOT& boot = content.boot;
  const int32_t found = boot.AddStatic(), loaded = boot.AddStatic(), reached = boot.AddStatic(),
                saved = boot.AddStatic();
  const WORD_KEYS objects = SavedObjects(content.game);
  const WORD_KEYS words = SavedWords(content.game);
  const std::string name = B::Text(SAMPLE_SAVE_NAME);

  // The new game, or the save's load.
  std::string& start = boot.Constructor();
  start += Manager(MANAGER::METHOD_SET_CURRENT_USER, B::Text(SAMPLE_SAVE_USER), 12) +
           Manager(MANAGER::METHOD_GET_RESULT, "", 0, B::Slot(found)) + B::Slot(found) + "    4.2 rel saves_damaged\n" +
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
  start += "  saves_damaged:\n" + Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) +
           "    4.0 rel saves_done\n";
  start += "  saves_new_game:\n" + Manager(MANAGER::METHOD_NEW_GAME, name, 12, B::Slot(loaded)) +
           Store(0, reached) + SaveInt(reached, CHECKPOINT_KEY) + Manager(MANAGER::METHOD_SAVE_CURRENT_GAME, "", 0) +
           "  saves_done:\n";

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
    step += Manager(MANAGER::METHOD_SAVE_CURRENT_GAME, "", 0) + "  saves_no_checkpoint:\n";
  }
  return true;
}

}  // namespace VYN::SAMPLE

/*
 * Makes the sample's question with two answers: its sounds, its databank objects and the boot
 * program's code that runs it, added in that order by AddGameDialogue. At play time the
 * constructor's code readies the texts and sounds, and the frame step's code then moves on by
 * static words: doorEntered lets the question start, a playing answer movie tells which choice was
 * taken, answered and choice record it, and replied ends the work. The ids in DIALOGUE_IDS tie the
 * stored objects to that code, so both sides must index them alike.
 */
#include "tools/SampleGameDialogue.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"
#include "tools/SampleBoot.h"
#include "tools/SampleFont.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGamePrompts.h"
#include "tools/SampleObjects.h"
#include "tools/SampleScene.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {

namespace {

using SINT::DIALOG_AUTOMAT;
using SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE;
using SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS;
using SINT::DIALOG_AUTOMAT_MOVIE;
using SINT::MOVIE;
using TEST::BYTES;

// Indexed like DIALOGUE_IDS::STATES and MOVIES: 0 asks, i + 1 answers choice i. A choice event
// stores its target state by this name, so both sides must take the string from here.
constexpr const char* kStateNames[3] = {"Ask", "Answer1", "Answer2"};
constexpr const char* kChoiceSuffixes[2] = {"1", "2"};
constexpr const char* kLabel = "SampleChoice";

const std::vector<DIALOGUE_LINE> kLines = {
    {"ENG", QUESTION_KEY, "Shall we light the alcove?"},
    {"ENG", CHOICE_KEYS[0], "Yes, light it"},
    {"ENG", CHOICE_KEYS[1], "No, leave it"},
    {"ENG", SUBTITLE_KEYS[0], "Then let there be light."},
    {"ENG", SUBTITLE_KEYS[1], "The dark suits it well."},
    {"FRA", QUESTION_KEY, "On allume l'alcove ?"},
    {"FRA", CHOICE_KEYS[0], "Oui, allume"},
    {"FRA", CHOICE_KEYS[1], "Non, laisse"},
    {"FRA", SUBTITLE_KEYS[0], "Que la lumiere soit."},
    {"FRA", SUBTITLE_KEYS[1], "L'ombre lui va bien."},
};

// Script methods the boot code calls.
constexpr int32_t kGameConfigGetTextLanguage = 8;
constexpr int32_t kGameConfigSetStickKey = 76;
constexpr int32_t kTextShow = SINT::SCRIPT_TEXT::METHOD_SHOW;
constexpr int32_t kTextHide = SINT::SCRIPT_TEXT::METHOD_HIDE;
constexpr int32_t kTextSetText = SINT::SCRIPT_TEXT::METHOD_SET_TEXT;
constexpr int32_t kContainerGetText = KSERV::LOCALIZATION_CONTAINER::METHOD_GET_TEXT;
constexpr int32_t kMovieIsPlaying = MOVIE::METHOD_IS_PLAYING;
// This method and the next are SCRIPT_ENTITY_ABC's, but the code calls them with the character's
// class id, on the reference in game.character.
constexpr int32_t kEntityPlayAnimation = SINT::SCRIPT_ENTITY_ABC::METHOD_PLAY_ANIMATION_WITH_BLEND;
constexpr int32_t kEntityIsAnimationPlaying = SINT::SCRIPT_ENTITY_ABC::METHOD_IS_ANIMATION_PLAYING;
// The engine light's script method that switches it on or off (a bool).
constexpr int32_t kLightSwitchOn = 23;
constexpr int32_t kLanternClass = M3D::POINT_LIGHT::CLASS_ID;
constexpr int32_t kCharacterClass = SINT::CHARACTER::CLASS_ID;
constexpr int32_t kAnimClass = SINT::ANIM::CLASS_ID;
// Frames of the blend into the answer's gesture.
constexpr float kGestureBlend = 8.0f;
// The question under the choices' row (its prompts and texts take the top
// eighth of the screen); the subtitles low; white, centred, in the
// sample's font. A text's place is its bottom line.
constexpr float kTextY[3] = {21.0f, 86.0f, 86.0f};
constexpr float kTextSize = 100.0f;
constexpr uint32_t kTextColour = 0xFFFFFFFFu;

void AddString(BYTES& bytes, const std::string& text) {
  // The length goes first, in bytes and without a terminator: "ENG" is stored as 3, then its three
  // letters.
  bytes.Int(static_cast<int32_t>(text.size()));
  for (char c : text) bytes.Byte(static_cast<uint8_t>(c));
}

void AddWideString(BYTES& bytes, const std::string& text) {
  // The length is in bytes, not characters: "Oui" gives 6, then each letter followed by a zero
  // byte. Widening byte by byte holds only for plain ASCII, so the texts passed in must keep to
  // it, as the unaccented "lumiere" does.
  bytes.Int(static_cast<int32_t>(text.size() * 2));
  for (char c : text) bytes.Byte(static_cast<uint8_t>(c)).Byte(0);
}

// ---- boot code ----

using B = SAMPLE_BOOT;

// Stores the value into static word `word`.
std::string SetWord(int32_t word, int32_t value) { return B::Word(value) + B::Slot(word) + "    59.46\n"; }
// Pushes the three words of the text held by static words word .. word + 2.
std::string TextValue(int32_t word) { return B::Value(word) + B::Value(word + 1) + B::Value(word + 2); }

// Indices of static words in the boot program, not the values they hold at run time. For a text
// the field is the first of three consecutive words, which TextValue reads as word, word + 1 and
// word + 2.
struct BOOT_WORDS {
  int32_t language;  // three words: the text language
  int32_t lookup;    // three words: the last text looked up
  int32_t sounds[2];
  int32_t started;
  // Scratch: the frame step writes the answer of an "is playing" call here and tests it at once,
  // for the gesture and for both movies. Nothing may rely on it from one step to the next.
  int32_t playing;
};

// Index 0 is the question, 1 and 2 are the subtitles of the first and second answer.
std::string TextAddress(int32_t index) { return B::ObjectAddress(SINT::SCRIPT_TEXT::CLASS_ID, DIALOGUE_IDS::TEXTS_SHOWN[index]); }

// The stored script text `index` takes the text of key in the text
// language.
std::string TextSetUp(const BOOT_WORDS& w, int32_t index, const char* key) {
  return LocalisedTextCode(DIALOGUE_IDS::TEXTS, w.language, w.lookup, DIALOGUE_IDS::TEXTS_SHOWN[index], key);
}

std::string ShowText(int32_t index, float ms) {
  // The last number is the size of the pushed arguments in bytes: 4 here for one float, 8 for the
  // gesture's two words, 12 for a text's three. It must change along with the arguments.
  return B::Call(TextAddress(index), SINT::SCRIPT_TEXT::CLASS_ID, kTextShow, B::Float(ms), 4);
}

// Used for the question, which leaves when an answer starts; the subtitles are shown with a time
// of their own, SUBTITLE_MS.
std::string HideText(int32_t index) {
  return B::Call(TextAddress(index), SINT::SCRIPT_TEXT::CLASS_ID, kTextHide, "", 0);
}

// The character's gesture for an answer: the hero's wave, played once in
// place; nothing without the hero.
std::string Gesture(const SAMPLE_GAME_WORDS& game) {
  // A negative index means that no word was reserved for the hero. The frame step then leaves out
  // its wait for the animation too, so the step after the answer goes straight to resuming the
  // gameplays.
  if (game.character < 0) return "";
  return B::Call(B::Slot(game.character), kCharacterClass, kEntityPlayAnimation,
                 B::ObjectValue(kAnimClass, HERO_WAVE_ANIM_ID) + B::Float(kGestureBlend), 8);
}

// The alcove's lantern switched on or off (an object of the alcove's
// databank, which is in by the time the question is asked).
std::string LanternSwitched(bool on) {
  return B::Call(B::ObjectAddress(kLanternClass, ALCOVE_LANTERN_ID), kLanternClass, kLightSwitchOn, B::Word(on ? 1 : 0),
                 4);
}

// Appends to the constructor, the frame step and the code run after a resume. The tests on
// game.character, game.viewport and game.doorEntered are made now, while the text is joined, so
// the pieces that reserve those words must have done so before. The sounds must hold one entry per
// answer, in the answers' order.
void AddBootCode(SAMPLE_CONTENT& content, const std::vector<SAMPLE_SOUND>& sounds) {
  SAMPLE_BOOT& boot = content.boot;
  SAMPLE_GAME_WORDS& game = content.game;
  BOOT_WORDS w{};
  // Only the first index of each text is kept, so its three words must be reserved in a row:
  // another AddStatic between these calls would make TextValue read a foreign word.
  w.language = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();
  w.lookup = boot.AddStatic();
  boot.AddStatic();
  boot.AddStatic();
  for (int32_t& sound : w.sounds) sound = boot.AddStatic();
  w.started = boot.AddStatic();
  w.playing = boot.AddStatic();
  // These words live in content.game, not in w, so that other pieces can read or set them; a
  // resumed game's code sets replied, for one.
  game.dialogue = boot.AddStatic();
  game.answered = boot.AddStatic();
  game.choice = boot.AddStatic();
  game.alcoveLit = boot.AddStatic();
  game.replied = boot.AddStatic();
  // Another piece may have reserved this word already. It is kept then, since a new index here
  // would leave the two pieces looking at different words.
  if (game.doorEntered < 0) game.doorEntered = boot.AddStatic();

  // Set-up: the automaton's reference, the texts and the sounds.
  std::string& ctor = boot.Constructor();
  // The text language is fetched before the first TextSetUp, because each look-up pushes those
  // three words as its argument. Without the databank the whole set-up is jumped over, and the
  // frame step makes the same test before it touches the objects.
  ctor += B::JumpUnless(content.databankLoaded, "no_dialogue") + B::Slot(game.dialogue) + "    59.11\n" +
          B::ObjectAddress(DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT) + "    53.13\n" +
          B::Call("", SINT::GAME_CONFIG::CLASS_ID, kGameConfigGetTextLanguage, "", 0, B::Slot(w.language)) +
          TextSetUp(w, 0, QUESTION_KEY) + PromptPicturesBootCode(ANSWER_GESTURES);
  // Answer i ties its stick and gesture to a key, then readies its subtitle and its sound. The
  // subtitle is text i + 1, since text 0 is the question.
  for (int32_t i = 0; i < 2; ++i)
    ctor += B::Call("", SINT::GAME_CONFIG::CLASS_ID, kGameConfigSetStickKey,
                    B::Word(ANSWER_STICKS[i]) + B::Word(ANSWER_GESTURES[i]) + B::Word(ANSWER_KEYS[i]), 12) +
            TextSetUp(w, i + 1, SUBTITLE_KEYS[i]) + ScriptSoundMadeCode(w.sounds[i], sounds[static_cast<size_t>(i)].objectId);
  ctor += "  no_dialogue:\n";

  // The frame step: the start once the doorway was entered, then the
  // answer once its state plays, then the figure handed back once the
  // answer's gesture is over; nothing more after that.
  std::string& step = boot.FrameStep();
  // A loaded save may bring the answer back (the resumed game's code sets
  // game.replied then).
  step += B::JumpUnless(content.databankLoaded, "dialogue_done") + B::JumpUnless(game.answered, "dialogue_asking") +
          B::Slot(game.replied) + "    4.2 rel dialogue_done\n";
  // The gameplays steer the figure again only once the gesture has played
  // to its end: their every frame's stop would cut it short.
  if (game.character >= 0)
    step += B::Call(B::Slot(game.character), kCharacterClass, kEntityIsAnimationPlaying, "", 0, B::Slot(w.playing)) +
            B::Slot(w.playing) + "    4.2 rel dialogue_done\n";
  // Happens once: with replied set here, later steps leave at the test above.
  step += HeroGameplaysPausedCode(game, false) + SetWord(game.replied, 1) + "    4.0 rel dialogue_done\n";
  // Reached while no answer is recorded. Until started is set, the step goes on to the start
  // instead of asking the movies.
  step += "  dialogue_asking:\n" + B::JumpUnless(w.started, "dialogue_start");
  // The choice is read from the movies, not from the automaton: MOVIES[1] playing means the first
  // answer, MOVIES[2] the second. An answer's movie must therefore last long enough for a frame
  // step to find it playing.
  for (int32_t i = 0; i < 2; ++i) {
    const std::string next = "dialogue_answer_" + std::to_string(i + 2);
    // Setting answered in the same step keeps the sound, subtitle and gesture from starting again
    // while the movie plays on. The choice is stored counted from 1, so the second answer gives 2.
    // When movie i + 1 is not playing, the jump leads to the next label: dialogue_answer_2 asks
    // the second movie, dialogue_answer_3 falls to the jump below.
    step += B::Call(B::ObjectAddress(MOVIE::CLASS_ID, DIALOGUE_IDS::MOVIES[i + 1]), MOVIE::CLASS_ID, kMovieIsPlaying,
                    "", 0, B::Slot(w.playing)) +
            B::JumpUnless(w.playing, next) + HideText(0) +
            // The first answer lights the alcove, the second leaves it dark.
            (i == 0 ? LanternSwitched(true) + SetWord(game.alcoveLit, 1) : std::string()) +
            ScriptSoundPlayedCode(w.sounds[i], sounds[static_cast<size_t>(i)]) + ShowText(i + 1, SUBTITLE_MS) +
            Gesture(game) + SetWord(game.choice, i + 1) + SetWord(game.answered, 1) + "    4.0 rel dialogue_done\n" +
            "  " + next + ":\n";
  }
  // Neither answer plays yet: leaving here keeps a question already asked from running into the
  // start code again.
  step += "    4.0 rel dialogue_done\n"
          "  dialogue_start:\n" +
          B::JumpUnless(game.doorEntered, "dialogue_done");
  if (game.viewport >= 0)
    step += B::Call(B::Slot(game.dialogue), DIALOG_AUTOMAT::CLASS_ID, DIALOG_AUTOMAT::METHOD_START,
                    B::Value(game.viewport), 4);
  // The arrows and the sticks answer now: the figure stops, not steered
  // until the answer is given.
  step += HeroHaltedCode(game);
  // The question is shown with -1 instead of a length and is taken off by HideText(0) once an
  // answer plays. Setting started makes this the only step that asks it.
  step += ShowText(0, -1.0f) + SetWord(w.started, 1) + "  dialogue_done:\n";

  // A game resumed after the answer: the lantern as it was, the gesture
  // not played again.
  content.afterResume += B::JumpUnless(game.alcoveLit, "dialogue_resumed_dark") + LanternSwitched(true) +
                         "  dialogue_resumed_dark:\n" + SetWord(game.replied, 1);
}

// ---- databank objects ----

struct DIALOGUE_HANDLES {
  DIALOGUE_HANDLES() : ids("SampleDialogue", false) {}
  TEST::FAKE_DATABASE ids;
};

// Registers an empty object under the id, then refers to it. The reference needs only the class
// and the id, so objects can point at one another whatever the order in which their real data is
// stored.
COM_INSTANCE Reference(TEST::FAKE_DATABASE& ids, int32_t classId, int32_t objectId) {
  ids.AddObject(classId, objectId, {});
  return COM_INSTANCE(classId, objectId);
}

// Stores a movie with flags and a length but no events added: it serves as a timer for its state,
// and the frame step asks whether it plays.
bool AddMovie(TEST::DATABANK_WRITER& databank, int32_t objectId, float durationMs, std::string* why) {
  ZEROED<MOVIE> live(MOVIE::GetClassDescriptor(), nullptr);
  live->SetFlags(MOVIE::DEFAULT_FLAGS | MOVIE::FLAG_DIALOG_AUTOMAT);
  const int32_t object = databank.AddObject(MOVIE::CLASS_ID, objectId, &*live);
  if (object < 0) return Fail(why, "the movie has no stored-image layout");
  uint32_t bits = 0;
  // SetWord takes a raw word, so the float's bits are copied. 1600.0f must arrive as 0x44C80000; a
  // plain conversion would store the integer 1600 instead.
  std::memcpy(&bits, &durationMs, 4);
  databank.SetWord(object, MOVIE::DURATION_OFFSET, bits);
  return true;
}

bool AddObjects(SAMPLE_CONTENT& content, std::string* why) {
  if (!AddPromptPictures(content.databank, why)) return false;
  // Declared before the references, so it is destroyed after them.
  DIALOGUE_HANDLES handles;
  TEST::FAKE_DATABASE& ids = handles.ids;
  TEST::DATABANK_WRITER& databank = content.databank;
  COM_INSTANCE states[3], sequences[2], choices[2], ends[2], movies[3];
  for (int32_t i = 0; i < 3; ++i) {
    states[i] = Reference(ids, DIALOG_AUTOMAT_MOVIE::CLASS_ID, DIALOGUE_IDS::STATES[i]);
    movies[i] = Reference(ids, MOVIE::CLASS_ID, DIALOGUE_IDS::MOVIES[i]);
  }
  for (int32_t i = 0; i < 2; ++i) {
    sequences[i] = Reference(ids, SINT::MULTI_CHOOSE_ACTION::CLASS_ID, DIALOGUE_IDS::SEQUENCES[i]);
    choices[i] = Reference(ids, DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID, DIALOGUE_IDS::CHOICES[i]);
    ends[i] = Reference(ids, DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, DIALOGUE_IDS::ENDS[i]);
  }
  const COM_INSTANCE texts = Reference(ids, KSERV::LOCALIZATION_CONTAINER::CLASS_ID, DIALOGUE_IDS::TEXTS);
  {
    ZEROED<DIALOG_AUTOMAT> live(DIALOG_AUTOMAT::GetClassDescriptor(), nullptr);
    live->SetLabel(VYN_STRING(kLabel));
    live->SetTexts(texts);
    for (const COM_INSTANCE& state : states) live->AddState(state);
    const bool added = AddLive(databank, DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT, &*live, why);
    // Released before the result is tested, so that a failed write drops the references as well.
    // The other blocks that set references keep this order.
    live->ReleaseReferences();
    if (!added) return false;
  }
  for (int32_t i = 0; i < 3; ++i) {
    ZEROED<DIALOG_AUTOMAT_MOVIE> live(DIALOG_AUTOMAT_MOVIE::GetClassDescriptor(), nullptr);
    live->SetName(VYN_STRING(kStateNames[i]));
    live->SetMovie(movies[i]);
    // The asking state gets both choices as events. An answer state gets one end-of-movie event of
    // its own: state 1 takes ends[0], state 2 takes ends[1].
    if (i == 0) {
      for (const COM_INSTANCE& choice : choices) live->AddEvent(choice);
    } else {
      live->AddEvent(ends[i - 1]);
    }
    const bool added = AddLive(databank, DIALOG_AUTOMAT_MOVIE::CLASS_ID, DIALOGUE_IDS::STATES[i], &*live, why);
    live->ReleaseReferences();
    if (!added || !AddMovie(databank, DIALOGUE_IDS::MOVIES[i], i == 0 ? ASK_MOVIE_MS : ANSWER_MOVIE_MS, why))
      return false;
  }
  for (int32_t i = 0; i < 2; ++i) {
    {
      ZEROED<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS> live(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetClassDescriptor(), nullptr);
      // The text it made is the running object's own: the image holds none.
      live->ReleaseReferences();
      live->SetName(VYN_STRING(CHOICE_KEYS[i]));
      // Choice 0 leads to "Answer1" and choice 1 to "Answer2", as state 0 is the question itself.
      live->SetTargetState(VYN_STRING(kStateNames[i + 1]));
      live->SetSequence(sequences[i]);
      live->SetKeyedText(true);
      live->SetKeySuffix(VYN_STRING(kChoiceSuffixes[i]));
      const bool added =
          AddLive(databank, DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID, DIALOGUE_IDS::CHOICES[i], &*live, why);
      live->ReleaseReferences();
      if (!added) return false;
    }
    {
      ZEROED<DIALOG_AUTOMAT_EVENT_END_MOVIE> live(DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor(), nullptr);
      live->SetName(VYN_STRING("End"));
      if (!AddLive(databank, DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID, DIALOGUE_IDS::ENDS[i], &*live, why))
        return false;
    }
    // The sequence goes in as ready bytes among the big-file objects, not into the databank. Its
    // class and id must match the reference given to the choice above.
    content.bigFileObjects.push_back(
        {SINT::MULTI_CHOOSE_ACTION::CLASS_ID, DIALOGUE_IDS::SEQUENCES[i],
         ChoiceSequence(ANSWER_STICKS[i], ANSWER_GESTURES[i], ANSWER_BUTTONS[i])});
  }
  // Stored without any text: the constructor's code sets it once the language is known.
  for (int32_t i = 0; i < 3; ++i)
    if (!AddSampleText(databank, ids, DIALOGUE_IDS::TEXTS_SHOWN[i], kTextY[i], why)) return false;
  content.bigFileObjects.push_back({KSERV::LOCALIZATION_CONTAINER::CLASS_ID, DIALOGUE_IDS::TEXTS, DialogueTexts()});
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may only reach the disk here and a full disk
  // would show no earlier. A folder that could not be made shows up in the same check, as the file
  // then fails to open.
  file.close();
  return file.good() || Fail(why, "cannot write " + path.string());
}

}  // namespace

const std::vector<DIALOGUE_LINE>& DialogueLines() { return kLines; }

std::vector<uint8_t> DialogueTexts() { return LocalisedTexts(kLines); }

// Groups the lines by language, languages in order of first appearance and lines in their given
// order. The dialogue's table gives 2, then "ENG", 5 and its five pairs of key and text, a zero,
// then the same for "FRA". Keys are stored as bytes, texts as wide characters.
std::vector<uint8_t> LocalisedTexts(const std::vector<DIALOGUE_LINE>& lines) {
  std::vector<std::string> languages;
  for (const DIALOGUE_LINE& line : lines)
    if (std::find(languages.begin(), languages.end(), line.language) == languages.end())
      languages.emplace_back(line.language);
  BYTES data;
  data.Int(static_cast<int32_t>(languages.size()));
  for (const std::string& language : languages) {
    AddString(data, language);
    int32_t count = 0;
    // The count stands before the entries, so the lines are gone through once to count and once
    // more to write.
    for (const DIALOGUE_LINE& line : lines) count += language == line.language ? 1 : 0;
    data.Int(count);
    for (const DIALOGUE_LINE& line : lines) {
      if (language != line.language) continue;
      AddString(data, line.key);
      AddWideString(data, line.text);
    }
    data.Int(0);  // no objects
  }
  return TEST::OBJECT_DATA().Chunk("LOCALIZ", 2, data.Get()).Get();
}

bool AddSampleText(TEST::DATABANK_WRITER& databank, TEST::FAKE_DATABASE& ids, int32_t objectId, float y,
                   std::string* why, float height) {
  const COM_INSTANCE font = Reference(ids, M3D::DISPLAY_FONT::CLASS_ID, SAMPLE_FONT_ID);
  ZEROED<SINT::SCRIPT_TEXT> live(SINT::SCRIPT_TEXT::GetClassDescriptor(), nullptr);
  live->SetFont(font);
  live->SetAlignment(SINT::SCRIPT_TEXT::ALIGN_CENTRE);
  // With a height the text gets a box that ends at y: y 86 and height 10 give 76 to 86, from 5 to
  // 95 across. Otherwise it is placed at 50, y. In both cases y is the bottom line.
  if (height > 0.0f) live->SetRect(5.0f, 95.0f, y - height, y);
  else live->SetPosition(50.0f, y);
  live->SetPackedColor(COLOR(kTextColour));
  live->SetSize(kTextSize);
  const bool added = AddLive(databank, SINT::SCRIPT_TEXT::CLASS_ID, objectId, &*live, why);
  live->ReleaseReferences();
  return added;
}

// Two calls in a row: the container writes the text for language and key into the three lookup
// words, and the script text then takes it from there. The 24 bytes are two texts of three words
// each. Lookup is overwritten by each use, so several texts can share it.
std::string LocalisedTextCode(int32_t containerId, int32_t language, int32_t lookup, int32_t textId, const char* key) {
  return B::Call(B::ObjectAddress(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, containerId),
                 KSERV::LOCALIZATION_CONTAINER::CLASS_ID, kContainerGetText, TextValue(language) + B::Text(key), 24,
                 B::Slot(lookup)) +
         B::Call(B::ObjectAddress(SINT::SCRIPT_TEXT::CLASS_ID, textId), SINT::SCRIPT_TEXT::CLASS_ID, kTextSetText,
                 TextValue(lookup), 12);
}

std::vector<uint8_t> ChoiceSequence(int32_t stick, int32_t gesture, int32_t button) {
  // The key's stick display, with no chunks of its own: the choice sets it
  // up when it opens.
  const std::vector<uint8_t> display = TEST::EMBEDDED_DATA(SINT::BASIC_STICK_DISPLAY::CLASS_ID).Get();
  // Writes a track of one key: the count, the code and value, the display, then a closing zero.
  const auto track = [](int32_t code, int32_t value, const std::vector<uint8_t>& keyDisplay) {
    BYTES keys;
    keys.Int(1).Int(code).Int(value);
    // A key without a display still fills its place with a zero, which keeps the fields in step.
    if (keyDisplay.empty()) keys.Int(0);
    else keys.Raw(keyDisplay);
    keys.Int(0);
    return TEST::EMBEDDED_DATA(SINT::CHOOSE_ACTION_TRACK::CLASS_ID)
        .Chunk("JP_TRCK", 1, keys.Get())
        .Chunk("CAT_TRCK", 1, BYTES().Int(0).Get())
        .Get();
  };
  BYTES sequence;
  // The number of tracks must match what follows: a negative button means the stick's track alone,
  // otherwise the button's is the second.
  sequence.Float(SINT::JOYPAD_SEQUENCE_ACTION_ABC::DEFAULT_DEAD_ZONE_RADIUS).Int(button >= 0 ? 2 : 1);
  sequence.Raw(track(stick, gesture, display));
  if (button >= 0) sequence.Raw(track(button, 0, {}));
  return TEST::OBJECT_DATA().Chunk("JP_SQ_ACT", 2, sequence.Get()).Chunk("MCA_PAR", 1).Get();
}

// Stops at the first failure, but what was added to content or written to the folder by then
// stays, so a caller must not go on with that content. The boot code comes last, so none is
// appended unless every object was stored.
bool AddGameDialogue(SAMPLE_CONTENT& content, const std::string& folder, std::string* why) {
  std::vector<SAMPLE_SOUND> sounds;
  if (!BuildAnswerSounds(sounds, why)) return false;
  for (const SAMPLE_SOUND& sound : sounds) {
    if (!WriteFile(std::filesystem::path(folder) / sound.file, sound.ogg, why)) return false;
    // Each sound needs two big-file objects, its table and its data; the boot code refers to it by
    // the data's objectId.
    content.bigFileObjects.push_back({SOUND_TABLE_CLASS, sound.tableId, sound.tableData});
    content.bigFileObjects.push_back({SOUND_DATA_CLASS, sound.objectId, sound.objectData});
  }
  if (!AddObjects(content, why)) return false;
  AddBootCode(content, sounds);
  return true;
}

}  // namespace VYN::SAMPLE

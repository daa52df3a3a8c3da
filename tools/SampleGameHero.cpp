// The hero of the sample game: its objects in the sample databank and its
// set-up in the boot program.
#include "tools/SampleGameHero.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/MotionKitFixture.h"
#include "TestKit/Sources/ZeroedObject.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"

namespace VYN::SAMPLE {

using KIT = SINT::HUMAN_MOTION_KIT;
// The game configuration's script methods that set its key codes: 32 plus
// the code's place (1 forward, 2 back, ...).
constexpr int32_t kConfigSetKeyCode = 32;

const HERO_KIT_RECORD HERO_KIT[TEST::CLIP_COUNT] = {
    {TEST::CLIP_IDLE, KIT::STAND, 0.0f, 0.0f, true},
    {TEST::CLIP_START_WALK, KIT::START_WALK, -45.0f, 90.0f, false},
    {TEST::CLIP_WALK, KIT::WALK, -180.0f, 360.0f, true},
    {TEST::CLIP_STOP_WALK, KIT::STOP_WALK, -180.0f, 360.0f, false},
    // Turns up to 135 degrees either way step on the spot while the turn
    // itself is the caller's (a gameplay's, or the kit's turning); further
    // ones, round to facing back, are the turn round's own.
    {TEST::CLIP_TURN, KIT::ORIENT, -135.0f, 270.0f, false},
    {TEST::CLIP_TURN_ROUND, KIT::ORIENT, 135.0f, 90.0f, false},
};

namespace {

bool Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
  return false;
}

// The index of the clip's record.
int32_t RecordOf(TEST::SAMPLE_CLIP clip) {
  for (int32_t i = 0; i < TEST::CLIP_COUNT; ++i)
    if (HERO_KIT[i].clip == clip) return i;
  return -1;
}

// The kit's records with the hand-overs of a walk: standing into the first
// steps or a turn, the first steps into the walk, the walk into the last
// steps, the last steps and the turns back to standing; the walk and the
// last steps into the turn round too, so that the figure turns round
// where it walks. Each window is open over the whole source and blends in
// over 5 frames.
std::vector<TEST::KIT_ANIM_ENTRY> KitEntries() {
  const std::vector<std::vector<float>> open = {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f, 1.0f}};
  const auto to = [&](std::initializer_list<TEST::SAMPLE_CLIP> targets) {
    std::vector<std::pair<int32_t, std::vector<std::vector<float>>>> blenders;
    for (TEST::SAMPLE_CLIP target : targets) blenders.emplace_back(RecordOf(target), open);
    return blenders;
  };
  std::vector<TEST::KIT_ANIM_ENTRY> entries;
  for (const HERO_KIT_RECORD& record : HERO_KIT) {
    TEST::KIT_ANIM_ENTRY entry{record.attitude, record.headingStart, record.headingRange,
                             uint32_t(TEST::SAMPLE_CLIPS[record.clip].frames), record.loops, {}};
    switch (record.clip) {
      case TEST::CLIP_IDLE:
        entry.blenders = to({TEST::CLIP_START_WALK, TEST::CLIP_TURN, TEST::CLIP_TURN_ROUND});
        break;
      case TEST::CLIP_START_WALK: entry.blenders = to({TEST::CLIP_WALK}); break;
      case TEST::CLIP_WALK: entry.blenders = to({TEST::CLIP_STOP_WALK, TEST::CLIP_TURN_ROUND}); break;
      case TEST::CLIP_STOP_WALK: entry.blenders = to({TEST::CLIP_IDLE, TEST::CLIP_TURN_ROUND}); break;
      default: entry.blenders = to({TEST::CLIP_IDLE}); break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// One animation handle a clip: the clip played with its root's motion
// moving the character, looping for the clips that loop.
bool AddAnimationHandles(TEST::DATABANK_WRITER& databank, const TEST::SAMPLE_CHARACTER& figure, std::string* why) {
  // Built in zero-filled memory: their images copy some members whole,
  // padding included, and the sample comes out the same on every run.
  for (int32_t i = 0; i < TEST::CLIP_COUNT; ++i) {
    TEST::ZEROED<SINT::ANIM> zeroed(SINT::ANIM::GetClassDescriptor(), nullptr);
    SINT::ANIM& anim = *zeroed;
    anim.SetAnimation(TEST::WriterObjectReference(M3D::ANIM_PC::CLASS_ID, figure.clips[HERO_KIT[i].clip]));
    anim.SetFlagA(false);
    anim.SetFlagB(true);
    anim.SetHoldFlag(HERO_KIT[i].loops);
    const int32_t added = databank.AddObject(SINT::ANIM::CLASS_ID, HERO_FIRST_ANIM_ID + i, &anim);
    anim.SetAnimation(COM_INSTANCE());
    if (added < 0) return Fail(why, "no stored-image layout for the animation handle");
  }
  TEST::ZEROED<SINT::ANIM> zeroedWave(SINT::ANIM::GetClassDescriptor(), nullptr);
  SINT::ANIM& wave = *zeroedWave;
  wave.SetAnimation(TEST::WriterObjectReference(M3D::ANIM_PC::CLASS_ID, figure.animation));
  wave.SetFlagA(false);
  // Played over whatever the figure plays (the standing loop, which never
  // ends: queued behind it, the wave would never come), blended in.
  wave.SetFlagC(true);
  wave.SetFlagD(true);
  const int32_t added = databank.AddObject(SINT::ANIM::CLASS_ID, HERO_WAVE_ANIM_ID, &wave);
  wave.SetAnimation(COM_INSTANCE());
  return added >= 0 || Fail(why, "no stored-image layout for the animation handle");
}

// The kit data: the records read from a "MOT_KIT" chunk, each then naming
// its stored animation handle.
bool AddKitData(TEST::DATABANK_WRITER& databank, std::string* why) {
  TEST::ZEROED<SINT::MOTION_KIT_DATA> zeroed(SINT::MOTION_KIT_DATA::GetClassDescriptor(), nullptr);
  SINT::MOTION_KIT_DATA& data = *zeroed;
  std::vector<uint8_t> chunk = TEST::KitFixtureChunk(KitEntries());
  KCORE::MEM_STREAM stream(chunk.data(), int32_t(chunk.size()));
  data.ReadChunk(stream, 1);
  if (data.GetAnimationCount() != TEST::CLIP_COUNT) return Fail(why, "the motion kit's records do not read");
  for (int32_t i = 0; i < TEST::CLIP_COUNT; ++i)
    data.GetRecord(i)->animation = TEST::WriterObjectReference(SINT::ANIM::CLASS_ID, HERO_FIRST_ANIM_ID + i);
  const int32_t added = databank.AddObject(SINT::MOTION_KIT_DATA::CLASS_ID, HERO_KIT_DATA_ID, &data);
  data.ReleaseReferences();
  return added >= 0 || Fail(why, "no stored-image layout for the motion kit data");
}

// The character: its figure from the catalog, its kit from the data.
bool AddCharacter(TEST::DATABANK_WRITER& databank, const TEST::SAMPLE_CHARACTER& figure, std::string* why) {
  TEST::ZEROED<SINT::CHARACTER> zeroed;
  SINT::CHARACTER& character = *zeroed;
  character.SetLinkedObjectId(figure.catalog);
  character.SetSkinId(figure.skin);
  character.SetMotionKitDataId(COM_ID(SINT::MOTION_KIT_DATA::CLASS_ID, HERO_KIT_DATA_ID));
  return databank.AddObject(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID, &character) >= 0 ||
         Fail(why, "no stored-image layout for the character");
}

// The frame steps a press of the turn round's key asks the figure to turn
// round, until it does: the motion kit takes the request only where the
// clip playing lets it blend into the turn (a press between two such
// moments would be lost otherwise).
constexpr int32_t kTurnRequestSteps = 12;

// Static words of the turn round.
struct TURN_WORDS {
  int32_t keys;       // the script keyboard
  int32_t key;        // int: the turn round's key
  int32_t isKey;      // a byte: the key pressed is the turn round's
  int32_t pending;    // a byte: a press waits for its turn
  int32_t steps;      // int: the steps it may still ask for it
  int32_t turning;    // a byte: a half turn asked for runs
  int32_t one;        // int: 1
  int32_t standing;   // bytes: the figure stands, walks
  int32_t walking;
};

// The turn round's key: a script keyboard whose press event (method 16,
// the key's number) sets the byte of `pending` and the steps it may ask
// for the turn when the key is the turn round's. Every press raises its
// own event, however short: one let go before the next frame counts too.
// Its method 1 does nothing: the set-up calls it before the class is
// loaded, which keeps the class loaded for good (an idle class is
// unloaded after a while, and its objects then hear no events).
constexpr int32_t kTurnKeyKeepMethod = 1;
void AddTurnKeyClass(SAMPLE_CONTENT& content, const TURN_WORDS& w) {
  using B = SAMPLE_BOOT;
  B& boot = content.boot;
  content.turnKeyClass = boot.AddClass();
  const std::string press = std::to_string(SINT::KEYBOARD::METHOD_ON_PRESS);
  boot.MoreClasses() += "class " + std::to_string(content.turnKeyClass) + " SampleTurnKey\n  engine " +
                        std::to_string(SINT::KEYBOARD::CLASS_ID) + "\n  event " + press + " " + press +
                        "\n  method " + press + " args 4\n    59.33\n" + B::Slot(w.isKey) + B::Slot(w.key) +
                        "    11.21\n" + B::JumpUnless(w.isKey, "other_key") + B::Word(1) + B::Slot(w.pending) +
                        "    59.46\n" + B::Word(kTurnRequestSteps) + B::Slot(w.steps) +
                        "    59.46\n  other_key:\n    4.7\n  method " + std::to_string(kTurnKeyKeepMethod) +
                        "\n    4.6 i16 4\n";
}

// The frame step's part: a pending press asks the figure to turn round
// (its Orient) while the keyboard's gameplay steers it, every step until
// it neither stands nor walks (it turns) or its steps are spent. The
// gameplay is paused meanwhile: with no key held it would stop the figure
// each frame, which in a walk takes the last steps before the turn. A
// press while a pad steers or the gameplays are paused (the key then
// answers a question) is dropped. While a half turn it asked for runs
// (until the figure stands or walks again), a press waits: it is taken
// once the turn ends (one press waits; more while it waits are one).
std::string TurnRoundStep(const SAMPLE_CONTENT& content, const TURN_WORDS& w, int32_t padSteers) {
  using B = SAMPLE_BOOT;
  using ENTITY = SINT::SCRIPT_ENTITY_ABC;
  using GAMEPLAY = SINT::GAMEPLAY_ABC;
  const SAMPLE_GAME_WORDS& game = content.game;
  const std::string hero = B::Slot(game.character), keyboard = B::Slot(game.keyboardGameplay);
  constexpr int32_t kCharacter = SINT::CHARACTER::CLASS_ID;
  constexpr int32_t kKeyboard = SINT::KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID;
  const std::string standsOrWalks =
      B::Call(hero, kCharacter, ENTITY::METHOD_IS_STANDING, "", 0, B::Slot(w.standing)) +
      B::Call(hero, kCharacter, ENTITY::METHOD_IS_WALKING, "", 0, B::Slot(w.walking));
  const std::string turnRuns = B::JumpUnless(w.turning, "hero_turn_free") +
                               B::JumpUnless(content.databankLoaded, "hero_turn_over") + standsOrWalks +
                               B::Slot(w.standing) + "    4.2 rel hero_turn_over\n" + B::Slot(w.walking) +
                               "    4.2 rel hero_turn_over\n    4.0 rel hero_turned\n"
                               "  hero_turn_over:\n" +
                               B::Word(0) + B::Slot(w.turning) + "    59.46\n  hero_turn_free:\n";
  return turnRuns + B::JumpUnless(w.pending, "hero_turned") + B::JumpUnless(content.databankLoaded, "hero_turn_dropped") +
         B::Slot(padSteers) + "    4.2 rel hero_turn_dropped\n" + B::Slot(game.heroPaused) +
         "    4.2 rel hero_turn_dropped\n" + B::Call(keyboard, kKeyboard, GAMEPLAY::METHOD_PAUSE, "", 0) +
         B::Call(hero, kCharacter, ENTITY::METHOD_ORIENT, B::Float(180.0f), 4) + standsOrWalks +
         B::Slot(w.standing) + "    4.2 rel hero_turn_waits\n" + B::Slot(w.walking) +
         "    4.2 rel hero_turn_waits\n" + B::Word(1) + B::Slot(w.turning) + "    59.46\n" +
         "    4.0 rel hero_turn_done\n"
         "  hero_turn_waits:\n" +
         B::Slot(w.steps) + "    59.11\n" + B::Slot(w.one) + "    11.8\n" + B::JumpUnless(w.steps, "hero_turn_done") +
         "    4.0 rel hero_turned\n"
         "  hero_turn_done:\n" +
         B::Call(keyboard, kKeyboard, GAMEPLAY::METHOD_RESUME, "", 0) +
         "  hero_turn_dropped:\n" +
         B::Word(0) + B::Slot(w.pending) + "    59.46\n  hero_turned:\n";
}

// The boot code: see the header.
void AddBootCode(SAMPLE_CONTENT& content) {
  using B = SAMPLE_BOOT;
  using ENTITY = SINT::SCRIPT_ENTITY_ABC;
  using GAMEPLAY = SINT::GAMEPLAY_ABC;
  B& boot = content.boot;
  SAMPLE_GAME_WORDS& game = content.game;
  constexpr int32_t kCharacter = SINT::CHARACTER::CLASS_ID;
  constexpr int32_t kKeyboard = SINT::KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID;
  constexpr int32_t kPad = SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::CLASS_ID;
  game.character = boot.AddStatic();
  game.keyboardGameplay = boot.AddStatic();
  game.padGameplay = boot.AddStatic();
  game.heroPaused = boot.AddStatic();
  const int32_t joypads = boot.AddStatic(), padSteers = boot.AddStatic();
  TURN_WORDS turn{};
  for (int32_t* word : {&turn.keys, &turn.key, &turn.isKey, &turn.pending, &turn.steps, &turn.turning, &turn.one,
                        &turn.standing, &turn.walking})
    *word = boot.AddStatic();
  AddTurnKeyClass(content, turn);
  std::string& code = boot.Constructor();
  code += B::JumpUnless(content.databankLoaded, "no_hero");
  // character = the stored character (a reference assignment).
  code += B::Slot(game.character) + "    59.11\n" + B::ObjectAddress(kCharacter, HERO_CHARACTER_ID) + "    53.13\n";
  const std::string hero = B::Slot(game.character);
  code += B::Call(hero, kCharacter, ENTITY::METHOD_SET_GLOBAL_POSITION_XYZ,
                  B::Float(HERO_START.x) + B::Float(HERO_START.y) + B::Float(HERO_START.z), 12);
  code += B::Call(hero, kCharacter, ENTITY::METHOD_SET_GLOBAL_ROTATION_DEGREES,
                  B::Float(0.0f) + B::Float(HERO_START.heading) + B::Float(0.0f), 12);
  if (game.world >= 0) {
    code += B::Call(B::Slot(game.world), SINT::WORLD::CLASS_ID, SINT::WORLD::METHOD_ADD_ENTITY,
                    B::Value(game.character), 4);
    code += B::Call(B::Slot(game.world), SINT::WORLD::CLASS_ID, SINT::WORLD::METHOD_SET_PLAYER,
                    B::Value(game.character), 4);
  }
  code += B::Call(hero, kCharacter, ENTITY::METHOD_SET_TRIGGERS_ZONES, B::Word(1), 4);
  code += B::Call(hero, kCharacter, ENTITY::METHOD_SET_AUTO_REZONE, B::Word(1), 4);
  // The gameplays, both steering the character; the keyboard's turns and
  // walks rather than walking where the camera looks.
  code += B::Create(game.keyboardGameplay, kKeyboard) +
          B::Call(B::Slot(game.keyboardGameplay), kKeyboard, GAMEPLAY::METHOD_SET_ENTITY, B::Value(game.character), 4) +
          B::Call(B::Slot(game.keyboardGameplay), kKeyboard, SINT::KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_CAMERA_RELATIVE,
                  B::Word(0), 4);
  code += B::Create(game.padGameplay, kPad) +
          B::Call(B::Slot(game.padGameplay), kPad, GAMEPLAY::METHOD_SET_ENTITY, B::Value(game.character), 4);
  // One steers at a time: the keyboard's from the start, the pad's while a
  // joypad is connected (looked at every step; padSteers is the joypad
  // count when the pad's took over, 0 while the keyboard's steers).
  code += B::Call(B::Slot(game.keyboardGameplay), kKeyboard, GAMEPLAY::METHOD_SET_ACTIVE, B::Word(1), 4);
  // The turn round is the sample's own: one half turn a press of its key,
  // however long the key is held, none more until it is pressed again. The
  // gameplay's back key, which turns the figure round again and again
  // while it is held, is one that no key gives.
  code += B::Call("", SINT::GAME_CONFIG::CLASS_ID, kConfigSetKeyCode + SINT::KEYBOARD_MOUSE_GAMEPLAY::KEY_BACK,
                  B::Word(-1), 4) +
          B::Word(HERO_TURN_ROUND_KEY) + B::Slot(turn.key) + "    59.46\n" + B::Word(1) + B::Slot(turn.one) +
          "    59.46\n    59.11\n    4.5 i16 " + std::to_string(content.turnKeyClass) + " i16 " +
          std::to_string(kTurnKeyKeepMethod) + "\n" + B::Slot(turn.keys) + "    60.3 i32 " +
          std::to_string(content.turnKeyClass) + " i32 0\n";
  const std::string joypadCount = B::Call("", SINT::INPUT_MANAGER::CLASS_ID, SINT::INPUT_MANAGER::METHOD_GET_NB_JOYPADS,
                                          "", 0, B::Slot(joypads));
  const std::string steering = B::Call("", SINT::INPUT_MANAGER::CLASS_ID, SINT::INPUT_MANAGER::METHOD_GET_NB_JOYPADS,
                                       "", 0, B::Slot(padSteers));
  const auto activate = [&](int32_t gameplay, int32_t classId, int32_t on) {
    return B::Call(B::Slot(gameplay), classId, GAMEPLAY::METHOD_SET_ACTIVE, B::Word(on), 4);
  };
  std::string& step = boot.FrameStep();
  step += B::JumpUnless(content.databankLoaded, "hero_steered") + joypadCount + B::JumpUnless(joypads, "hero_keys") +
          B::Slot(padSteers) + "    4.2 rel hero_steered\n" + activate(game.keyboardGameplay, kKeyboard, 0) +
          activate(game.padGameplay, kPad, 1) + B::Call(hero, kCharacter, ENTITY::METHOD_RESUME_ANIMATION, "", 0) +
          B::Call(hero, kCharacter, ENTITY::METHOD_RESET_TO_STAND, "", 0) + steering + "    4.0 rel hero_steered\n" +
          "  hero_keys:\n" + B::JumpUnless(padSteers, "hero_steered") + activate(game.padGameplay, kPad, 0) +
          B::Call(hero, kCharacter, ENTITY::METHOD_RESUME_ANIMATION, "", 0) +
          activate(game.keyboardGameplay, kKeyboard, 1) + steering + "  hero_steered:\n";
  step += TurnRoundStep(content, turn, padSteers);
  code += "  no_hero:\n";
}

}  // namespace

std::string HeroGameplaysPausedCode(const SAMPLE_GAME_WORDS& game, bool paused) {
  std::string code;
  if (game.heroPaused >= 0)
    code += SAMPLE_BOOT::Word(paused ? 1 : 0) + SAMPLE_BOOT::Slot(game.heroPaused) + "    59.46\n";
  for (int32_t gameplay : {game.keyboardGameplay, game.padGameplay})
    if (gameplay >= 0)
      code += SAMPLE_BOOT::Call(SAMPLE_BOOT::Slot(gameplay), SINT::GAMEPLAY_ABC::CLASS_ID,
                                paused ? SINT::GAMEPLAY_ABC::METHOD_PAUSE : SINT::GAMEPLAY_ABC::METHOD_RESUME, "", 0);
  return code;
}

std::string HeroHaltedCode(const SAMPLE_GAME_WORDS& game) {
  std::string code = HeroGameplaysPausedCode(game, true);
  if (game.character >= 0)
    code += SAMPLE_BOOT::Call(SAMPLE_BOOT::Slot(game.character), SINT::CHARACTER::CLASS_ID,
                              SINT::SCRIPT_ENTITY_ABC::METHOD_STOP_MOVING, SAMPLE_BOOT::Float(0.0f), 4);
  return code;
}

bool AddGameHero(SAMPLE_CONTENT& content, std::string* why) {
  TEST::SAMPLE_CHARACTER figure;
  std::string reason;
  if (!TEST::AddSampleCharacter(content.databank, HERO_FIGURE_FIRST_ID, figure, &reason))
    return Fail(why, "the figure: " + reason);
  if (!AddAnimationHandles(content.databank, figure, why) || !AddKitData(content.databank, why) ||
      !AddCharacter(content.databank, figure, why))
    return false;
  AddBootCode(content);
  return true;
}

}  // namespace VYN::SAMPLE

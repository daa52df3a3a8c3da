// The game configuration: its creation values and languages, the engine-side
// accessors (pictures of class 2117, arrows, stick boxes and keys, lookups by
// name, the clamped percentage, vibration re-opening the pads), its script
// methods by number, and its record saved into and loaded from the real
// save-game manager's sections, old versions and cut records included.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/GameLayerListFakes.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::GAME_CONFIG;
using M3D::COLOR_PER_VERTEX_MATERIAL;

// The class whose objects count as pictures in these tests. The configuration's gesture setters
// compare against it, so an object made with another class id serves as the refused case.
constexpr int32_t kPicture = COLOR_PER_VERTEX_MATERIAL::CLASS_ID;

// Gives each test a newly created configuration under a fixed clock, plus helpers to list database
// objects and to call script methods by number. The configuration is a singleton, so both SetUp
// and TearDown delete it to keep values from passing between tests.
class GameConfigTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    // The clock has to be in place before the singleton is created, because creation takes a
    // reading of it: 1234.9 is kept as 1234.
    FAKE_TIME::Install(1234.9f)->UpdateAt(1234.9f);
    // A singleton another test left behind would carry that test's clock.
    GAME_CONFIG::DeleteInstance();
    m_config = GAME_CONFIG::Instance();
  }
  // Releases in order of dependence: first the configuration with the references it holds, then
  // the references kept by the test, then the class handles, and the database fixture last. The
  // three classes dropped are the ones these tests pass to Object; a test using a further class
  // needs its handles dropped here too.
  void TearDown() override {
    GAME_CONFIG::DeleteInstance();
    m_references.clear();
    DropClassHandles(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
    DropClassHandles(M3D::DISPLAY_FONT::GetClassDescriptor());
    DropClassHandles(KSERV::TEXTURE_NEW::GetDescriptor());
    DATABANK_TEST::TearDown();
  }

  // A reference to an object the fake database lists (not loaded).
  COM_INSTANCE Object(int32_t classId, int32_t objectId, const char* name = "") {
    // The object is listed before its handle is requested, so that the class and object ids are
    // known to the database. The reference kept in m_references holds on to the handle until
    // TearDown, even if the caller discards the returned copy.
    m_database->AddObject(classId, objectId, {0, 0, 0, 0}, name);
    m_references.emplace_back(COM_SERVICE::GetHandle(classId, objectId));
    return m_references.back();
  }

  // Calls a script method by number. The result starts as zero or false, so a method that answers
  // nothing yields that value. It suits plain values; references and strings are built by the
  // method in raw storage and go through CallReference or a buffer of their own.
  template <typename RESULT = int32_t>
  RESULT Call(int32_t method, EXEC_STACK* arguments = nullptr) {
    RESULT result{};
    GAME_CONFIG::GetDescriptor()->CallMethod(method, m_config, &result,
                                             arguments != nullptr ? arguments->GetData() : nullptr);
    return result;
  }
  COM_INSTANCE CallReference(int32_t method, EXEC_STACK* arguments = nullptr) {
    // The method puts a reference into this raw storage, so no constructor or destructor runs for
    // it automatically. It is copied out and then destroyed by hand exactly once; without that its
    // hold on the object would leak.
    alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)] = {};
    GAME_CONFIG::GetDescriptor()->CallMethod(method, m_config, storage,
                                             arguments != nullptr ? arguments->GetData() : nullptr);
    auto* result = reinterpret_cast<COM_INSTANCE*>(storage);
    COM_INSTANCE copy = *result;
    result->~COM_INSTANCE();
    return copy;
  }

  // Points at the singleton without owning it. A test that deletes the instance has to assign this
  // again before using Call, which passes the pointer on.
  GAME_CONFIG* m_config = nullptr;
  std::vector<COM_INSTANCE> m_references;
};

TEST_F(GameConfigTest, CreationValuesAndThePublishedSingleton) {
  EXPECT_EQ(m_config->GetChoiceLayoutMode(), 1);
  EXPECT_EQ(m_config->GetGameClock(), 0);
  EXPECT_EQ(m_config->GetLastClockReading(), 1234) << "the time source's reading, truncated";
  EXPECT_EQ(m_config->GetName(1), VYN_STRING("F_MPAR_ELLIPSE_GRAY"));
  EXPECT_EQ(m_config->GetName(5), VYN_STRING(""));
  EXPECT_EQ(m_config->GetName(6), VYN_STRING("F_GAUGE_DIALOGUE"));
  EXPECT_EQ(m_config->GetName(8), VYN_STRING("F_GAUGE_DIALOG_FOND_tga"));
  EXPECT_EQ(m_config->GetInputFeedbackName(), VYN_STRING("F_MPAR_INPUT_FEEDBACK"));
  const int32_t keys[] = {200, 208, 203, 205, 54, 157, 82};
  // Key codes are numbered from 1, so the first entry, 200, is code 1 and the last, 82, is code 7.
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(m_config->GetKeyCode(i + 1), keys[i]);
  EXPECT_TRUE(m_config->GetVibration());
  EXPECT_EQ(m_config->GetThreshold(), 127);
  EXPECT_FALSE(m_config->GetCheat());
  EXPECT_TRUE(m_config->GetInputFeedbackFlag());
  EXPECT_TRUE(m_config->GetFlagJ());
  EXPECT_FALSE(m_config->GetFlagK());
  EXPECT_EQ(m_config->GetChoiceValue(), 40.0f);
  EXPECT_EQ(m_config->GetMouseSensitivityX(), 50.0f);
  EXPECT_EQ(m_config->GetDurationA(), 2000.0f);
  EXPECT_EQ(m_config->GetDurationB(), 2000.0f);
  EXPECT_EQ(m_config->GetPercentage(), 10.0f);
  EXPECT_EQ(m_config->GetMouseFactor(0), 1.0f);
  // The three languages follow the system's.
  const VYN_STRING code(GAME_CONFIG::LanguageCodeOf(OS::GetLanguage()));
  // The expected code is computed from the running system's language, so the test passes on any
  // machine. On a Portuguese system all three are expected to be empty.
  EXPECT_EQ(GetTextLanguage(), code);
  EXPECT_EQ(GetVoiceLanguage(), code);
  EXPECT_EQ(GetInterfaceLanguage(), code);
  GLOBAL_VARIABLE* global = FindGlobalVariable(GAME_CONFIG::CLASS_ID);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetName(), VYN_STRING("GAME_CONFIG"));
  EXPECT_EQ(global->GetObjectPointer(), m_config);
}

// Numbers that stand for no known language, here 0 and 42, fall back to English. Portuguese is
// recognised but has no code, so it gives an empty string and not the fallback.
TEST_F(GameConfigTest, LanguageCodesOfTheSystemLanguages) {
  const struct {
    int32_t language;
    const char* code;
  } cases[] = {{OS::LANGUAGE_ENGLISH, "ENG"}, {OS::LANGUAGE_FRENCH, "FRA"},  {OS::LANGUAGE_GERMAN, "GER"},
               {OS::LANGUAGE_ITALIAN, "ITA"}, {OS::LANGUAGE_SPANISH, "SPA"}, {OS::LANGUAGE_JAPANESE, "JAP"},
               {OS::LANGUAGE_PORTUGUESE, ""}, {0, "ENG"},                     {42, "ENG"}};
  for (const auto& c : cases) EXPECT_STREQ(GAME_CONFIG::LanguageCodeOf(c.language), c.code) << c.language;
}

TEST_F(GameConfigTest, StickBoxesAndKeys) {
  float left = -1, right = -1, top = -1, bottom = -1;
  m_config->GetStickFeedbackRect(-1, left, right, top, bottom);
  // A box is a centre plus and minus half its size. Slot -1 runs from 23.95 to 47.05, a width of
  // 23.1 around 35.5, and slot -2 begins at 52.95, the same half width of 11.55 left of 64.5.
  EXPECT_FLOAT_EQ(left, 23.95f);
  EXPECT_FLOAT_EQ(right, 47.05f);
  EXPECT_FLOAT_EQ(top, 34.64f);
  EXPECT_FLOAT_EQ(bottom, 65.36f);
  m_config->GetStickFeedbackRect(-2, left, right, top, bottom);
  EXPECT_FLOAT_EQ(left, 52.95f);
  // Four different start values show that a slot other than -1 and -2 writes to none of the
  // outputs.
  float untouched[4] = {1, 2, 3, 4};
  m_config->GetStickFeedbackRect(0, untouched[0], untouched[1], untouched[2], untouched[3]);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 4);

  // Keys are addressed by slot -1 or -2 and direction 1 to 4. The last four rows step outside one
  // of those ranges and get -1, the answer for no key.
  const struct {
    int32_t slot, direction, code;
  } keys[] = {{-1, 1, 71}, {-1, 2, 76}, {-1, 3, 79}, {-1, 4, 74}, {-2, 1, 17}, {-2, 2, 32},
              {-2, 3, 44}, {-2, 4, 30}, {-1, 5, -1}, {-1, 0, -1}, {0, 1, -1},  {-3, 2, -1}};
  for (const auto& k : keys)
    EXPECT_EQ(m_config->GetStickKeyCode(k.slot, k.direction), k.code) << k.slot << " " << k.direction;
  // Method 76 sets through the same addressing; a bad address changes
  // nothing.
  EXEC_STACK set;
  // The arguments are slot, direction and code, so this replaces 44, the creation value of
  // direction 3 in slot -2, with 99.
  set.PushInt(-2).PushInt(3).PushInt(99);
  Call(76, &set);
  EXEC_STACK bad;
  bad.PushInt(-1).PushInt(5).PushInt(98);
  Call(76, &bad);
  EXPECT_EQ(m_config->GetStickKeyCode(-2, 3), 99);
  EXPECT_EQ(m_config->GetStickKeyCode(-1, 5), -1);
  // Method 77: the five values of the boxes.
  EXEC_STACK geometry;
  // The order is centre x of slot -1, centre x of slot -2, shared centre y, width, height. For
  // slot -2 that gives 90 minus and plus 10, so 80 to 100, and 40 minus and plus 5, so 35 to 45.
  geometry.PushFloat(10).PushFloat(90).PushFloat(40).PushFloat(20).PushFloat(10);
  Call(77, &geometry);
  m_config->GetStickFeedbackRect(-2, left, right, top, bottom);
  EXPECT_FLOAT_EQ(left, 80.0f);
  EXPECT_FLOAT_EQ(right, 100.0f);
  EXPECT_FLOAT_EQ(top, 35.0f);
  EXPECT_FLOAT_EQ(bottom, 45.0f);
}

TEST_F(GameConfigTest, ClampedThresholdAndPercentage) {
  // Thresholds are held within 0 to 255 and percentages within 0 to 100. Each table has a value
  // above the range, one below it and one inside that must pass unchanged.
  const struct {
    int32_t given, stored;
  } thresholds[] = {{300, 255}, {-4, 0}, {200, 200}};
  for (const auto& t : thresholds) {
    EXEC_STACK arguments;
    arguments.PushInt(t.given);
    Call(27, &arguments);
    int32_t rewritten = 0;
    // Method 27 clamps in place: after pushing 300, the first four bytes of the argument block
    // read 255. A script that looks at its argument after the call sees the clamped number.
    std::memcpy(&rewritten, arguments.GetData(), 4);
    EXPECT_EQ(rewritten, t.stored) << "the argument holds the clamped value";
    EXPECT_EQ(Call(28), t.stored);
  }
  const struct {
    float given, stored;
  } percentages[] = {{150.0f, 100.0f}, {-1.0f, 0.0f}, {55.5f, 55.5f}};
  for (const auto& p : percentages) {
    EXEC_STACK arguments;
    arguments.PushFloat(p.given);
    Call(99, &arguments);
    EXPECT_EQ(m_config->GetPercentage(), p.stored);
  }
}

TEST_F(GameConfigTest, PicturesOfOtherClassesAreRefused) {
  const COM_INSTANCE picture = Object(kPicture, 11);
  const COM_INSTANCE font = Object(M3D::DISPLAY_FONT::CLASS_ID, 12);
  // Directions 1 to 8 each have their own picture.
  for (int32_t direction = 1; direction <= 8; ++direction) {
    EXPECT_TRUE(m_config->GetDefaultHandle(direction).IsNull());
    // Object ids 101 to 108 follow the directions, so a picture stored under the wrong direction
    // shows up in its id. The check runs in a second loop, after all eight are set, to catch a
    // setter that overwrites a neighbour.
    const COM_INSTANCE own = Object(kPicture, 100 + direction);
    m_config->SetDefaultHandle(direction, own);
  }
  for (int32_t direction = 1; direction <= 8; ++direction)
    EXPECT_EQ(m_config->GetDefaultHandle(direction).GetHandle()->GetObjectId(), 100 + direction) << direction;
  // Directions 0 and 9 lie just outside the range, and setting them is ignored.
  m_config->SetDefaultHandle(0, picture);
  m_config->SetDefaultHandle(9, picture);
  EXPECT_TRUE(m_config->GetDefaultHandle(9).IsNull());
  m_config->SetDefaultHandle(2, font);
  m_config->SetDefaultHandle(2, COM_INSTANCE());
  EXPECT_EQ(m_config->GetDefaultHandle(2).GetHandle()->GetObjectId(), 102) << "not of class 2117: kept";
  // Through methods 66 and 67.
  EXEC_STACK set;
  // Direction 5 already holds object 105, so getting object 11 back proves that method 66 replaced
  // it.
  set.PushInt(5).PushComInstance(picture);
  Call(66, &set);
  EXEC_STACK get;
  get.PushInt(5);
  EXPECT_EQ(CallReference(67, &get), picture);
  // The two other gesture pictures.
  m_config->SetGestureLastPicture(font);
  EXPECT_TRUE(m_config->GetGestureLastPicture().IsNull());
  EXEC_STACK marker;
  marker.PushComInstance(picture);
  Call(68, &marker);
  EXPECT_EQ(CallReference(69), picture);
  // The marker already holds a valid picture here, so this covers refusal over an existing value:
  // the font is dropped and the picture stays.
  EXEC_STACK wrong;
  wrong.PushComInstance(font);
  Call(68, &wrong);
  EXPECT_EQ(m_config->GetGestureMarkerPicture(), picture);
}

// No arrow, material or texture has been set, so the answers depend on the lookup alone. A name
// without an object must end in a null reference and not in a failure.
TEST_F(GameConfigTest, LookupsByNameThatFindNothingLeaveTheReferencesNull) {
  Object(kPicture, 20, "SOMETHING_ELSE");
  m_config->LoadDirectionArrows();
  EXPECT_TRUE(m_config->GetDirectionArrow(1).IsNull());
  EXPECT_TRUE(m_config->GetDirectionArrowBase().IsNull());
  EXPECT_TRUE(m_config->GetInputFeedbackMaterial().IsNull());
  EXPECT_TRUE(m_config->GetGaugeTexture().IsNull());
}

// Catalogues here give no object by name, so only the arrows set by
// direction and the references set by scripts are looked at.
TEST_F(GameConfigTest, ArrowsByDirectionAndSetReferencesAreNotLookedUpAgain) {
  const COM_INSTANCE arrows[] = {Object(kPicture, 21), Object(kPicture, 22), Object(kPicture, 23),
                                 Object(kPicture, 24)};
  for (int32_t direction = 1; direction <= 4; ++direction) m_config->SetDirectionArrow(direction, arrows[direction - 1]);
  // Setter and getter treat an unknown direction differently. Setting direction 5 is ignored,
  // while reading an unknown one gives the arrow of direction 4. Had the setter used the same
  // fallback, arrows[3] would now be replaced and the checks on 4, 0 and 7 would fail.
  m_config->SetDirectionArrow(5, Object(kPicture, 25));
  EXPECT_EQ(m_config->GetDirectionArrow(1), arrows[0]);
  EXPECT_EQ(m_config->GetDirectionArrow(2), arrows[1]);
  EXPECT_EQ(m_config->GetDirectionArrow(3), arrows[2]);
  EXPECT_EQ(m_config->GetDirectionArrow(4), arrows[3]);
  EXPECT_EQ(m_config->GetDirectionArrow(0), arrows[3]) << "other directions give the left arrow";
  EXPECT_EQ(m_config->GetDirectionArrow(7), arrows[3]);
  // Method 74 and 75.
  const COM_INSTANCE base = Object(kPicture, 26);
  EXEC_STACK up;
  up.PushInt(1).PushComInstance(base);
  Call(74, &up);
  EXEC_STACK setBase;
  setBase.PushComInstance(base);
  Call(75, &setBase);
  EXPECT_EQ(m_config->GetDirectionArrow(1), base);
  EXPECT_EQ(m_config->GetDirectionArrowBase(), base);
  m_config->LoadDirectionArrows();
  EXPECT_EQ(m_config->GetDirectionArrow(2), arrows[1]) << "no object of its name: kept";
  // Set references are handed back as they are.
  const COM_INSTANCE feedback = Object(kPicture, 27);
  const COM_INSTANCE gauge = Object(KSERV::TEXTURE_NEW::CLASS_ID, 28);
  EXEC_STACK setFeedback;
  setFeedback.PushComInstance(feedback);
  Call(62, &setFeedback);
  EXEC_STACK setGauge;
  setGauge.PushComInstance(gauge);
  Call(40, &setGauge);
  EXPECT_EQ(CallReference(63), feedback);
  EXPECT_EQ(CallReference(41), gauge);
}

TEST_F(GameConfigTest, VibrationOpensThePadsAgainAndThePadFlagGoesToThePads) {
  // The fake lists have to be in place before the methods run, since they record what the
  // configuration asks of the pads.
  INSTALLED_GAME_LAYER_LISTS fakes;
  EXEC_STACK off;
  off.PushBool(false);
  Call(25, &off);
  EXPECT_FALSE(m_config->GetVibration());
  EXPECT_FALSE(Call<bool>(26));
  // Comparing the whole list shows that setting the vibration reopened the pads exactly once and
  // that reading it back added no call.
  EXPECT_EQ(fakes.lists.calls, (std::vector<std::string>{"ReopenJoypads"}));
  EXEC_STACK on;
  on.PushBool(true);
  Call(79, &on);
  EXPECT_TRUE(fakes.lists.padSharedFlag);
  EXPECT_TRUE(Call<bool>(80));
}

TEST_F(GameConfigTest, ScriptMethodsSetAndGet) {
  // An argument block holds a view of the caller's text.
  const VYN_STRING german("GER");
  // The text is a named variable because it must outlive the call; a temporary passed to
  // PushString would be gone before the method reads it.
  EXEC_STACK language;
  language.PushString(german);
  Call(9, &language);
  EXPECT_EQ(GetVoiceLanguage(), VYN_STRING("GER"));
  // The method builds its string in this raw buffer, so the test has to destroy it by hand once
  // the comparison is done.
  alignas(VYN_STRING) unsigned char text[sizeof(VYN_STRING)];
  GAME_CONFIG::GetDescriptor()->CallMethod(10, m_config, text, nullptr);
  auto* answer = reinterpret_cast<VYN_STRING*>(text);
  EXPECT_EQ(*answer, VYN_STRING("GER"));
  answer->~VYN_STRING();
  Call(15);
  EXPECT_TRUE(Call<bool>(17));
  EXPECT_FALSE(Call<bool>(18));
  EXEC_STACK clock;
  clock.PushInt(5000);
  Call(72, &clock);
  EXPECT_EQ(Call(73), 5000);
  EXEC_STACK key;
  // One argument block serves both methods, as a call does not use it up. Afterwards key codes 7
  // and 9 both hold 57; code 7 was 82 at creation.
  key.PushInt(57);
  Call(39, &key);
  Call(91, &key);
  EXPECT_EQ(m_config->GetKeyCode(7), 57);
  EXPECT_EQ(m_config->GetKeyCode(9), 57);
  EXEC_STACK values;
  values.PushFloat(1).PushFloat(2).PushFloat(3).PushFloat(4);
  Call(42, &values);
  // Method 43 returns its four values through pointers instead of a result. The 16 bytes are
  // wrapped in a script memory block before their addresses are pushed. Starting from zero, the
  // first and last entries show that values and order survive.
  auto* out = new float[4]{0, 0, 0, 0};
  const TEST::SCRIPT_MEMORY_BLOCK script(out, 4 * sizeof(float));
  EXEC_STACK pointers;
  for (int32_t i = 0; i < 4; ++i) pointers.PushFloatPointer(out + i);
  Call(43, &pointers);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[3], 4.0f);
  delete[] out;
  EXEC_STACK durations;
  durations.PushFloat(300).PushFloat(700);
  Call(98, &durations);
  EXPECT_EQ(m_config->GetDurationA(), 300.0f);
  EXPECT_EQ(m_config->GetDurationB(), 700.0f);
  // The empty methods answer nothing and change nothing.
  for (int32_t method : {44, 45, 46, 47, 48, 49, 50, 56, 58, 59}) Call(method);
  EXPECT_EQ(Call(78), OS::GetLanguage());
}

TEST_F(GameConfigTest, ACopyTakesOnlyTheLayoutTheMaterialsAndTheFonts) {
  const COM_INSTANCE font = Object(M3D::DISPLAY_FONT::CLASS_ID, 31);
  // The values set here differ from those of creation, so the copy shows which ones it took over:
  // layout mode 0 and the font arrive, while percentage and threshold are back at 10 and 127
  // instead of 70 and 3.
  m_config->SetChoiceLayoutMode(0);
  m_config->SetFontA(font);
  m_config->SetPercentage(70.0f);
  m_config->SetThreshold(3);
  // This code is not among those the system languages map to, so a copy that set the language as
  // creation does would overwrite it visibly.
  SetTextLanguage(VYN_STRING("UK"));
  GAME_CONFIG copy(*m_config);
  EXPECT_EQ(GetTextLanguage(), VYN_STRING("UK")) << "a copy sets no language";
  EXPECT_EQ(copy.GetName(1), VYN_STRING("F_MPAR_ELLIPSE_GRAY"));
  EXPECT_EQ(copy.GetChoiceLayoutMode(), 0);
  EXPECT_EQ(copy.GetFontA(), font);
  EXPECT_EQ(copy.GetPercentage(), 10.0f);
  EXPECT_EQ(copy.GetThreshold(), 127);
  // Making a copy must not publish it as the singleton. The copy lives on the stack, and TearDown
  // deletes the published instance.
  EXPECT_EQ(GAME_CONFIG::GetInstancePointer(), m_config);
}

// ---------------------------------------------------------------- record

// The record into the current save game's section and back, through the
// real save-game manager, in a scratch folder for a named user.
class GameConfigSaveTest : public GameConfigTest {
 protected:
  // The scratch folder is entered before the manager is created, so the manager works in there
  // from its start. TearDown goes the opposite way and deletes the manager before leaving the
  // folder.
  void SetUp() override {
    GameConfigTest::SetUp();
    m_scratch.Enter("vyn-game-config-");
    m_manager = SAVE_GAME_MANAGER::Instance();
  }
  void TearDown() override {
    SAVE_GAME_MANAGER::DeleteInstance();
    m_scratch.Leave();
    GameConfigTest::TearDown();
  }
  // The user has to be named before a game is made for it. A failed assertion here ends only this
  // helper, and the calling test carries on.
  void NewGame() {
    m_manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
    ASSERT_EQ(m_manager->GetStorage().NewGame(VYN_STRING("slot")), 1);
  }
  // Needs a current game, so NewGame must have run before. The cast is unchecked and relies on the
  // storage holding a save game object.
  KSERV::SAVE_GAME* Game() {
    return static_cast<KSERV::SAVE_GAME*>(m_manager->GetStorage().GetCurrentGame().GetCommunicator(0));
  }
  // Sets a value of every kind the record carries.
  void Change(const COM_INSTANCE& font) {
    // The values must differ from those of creation, or a load that did nothing would go
    // unnoticed: vibration turns from true to false, the threshold from 127 to 9, the clock from 0
    // to 777.
    SetTextLanguage(VYN_STRING("ITA"));
    SetVoiceLanguage(VYN_STRING("JAP"));
    SetInterfaceLanguage(VYN_STRING("SPA"));
    m_config->SetFontB(font);
    m_config->SetName(3, VYN_STRING("ANOTHER_FONT"));
    m_config->SetStickFeedbackGeometry(1, 2, 3, 4, 5);
    m_config->SetCheat(true);
    m_config->SetMouseMode(true);
    m_config->SetVibration(false);
    m_config->SetThreshold(9);
    m_config->SetFlagG(true);
    m_config->SetNinthName(VYN_STRING("NINTH"));
    m_config->SetGameClock(777);
  }

  SCRATCH_SAVE_FOLDER m_scratch;
  SAVE_GAME_MANAGER* m_manager = nullptr;
};

TEST_F(GameConfigSaveTest, TheRecordRoundTripsThroughASaveSection) {
  m_config->Save(VYN_STRING("config"), 2);  // no save game yet: nothing
  NewGame();
  // The save made before the game existed must not turn up in it later. The same query finds the
  // section once method 31 has run.
  EXPECT_EQ(m_manager->GetSection(VYN_STRING("config"), false), nullptr);
  const COM_INSTANCE font = Object(M3D::DISPLAY_FONT::CLASS_ID, 41);
  Change(font);
  const VYN_STRING section("config");
  EXEC_STACK save;
  save.PushString(section).PushInt(2);
  Call(31, &save);
  ASSERT_NE(m_manager->GetSection(VYN_STRING("config"), false), nullptr);

  // A new instance starts from its creation values, so what the checks find after method 32 was
  // read from the record. The pointer is taken again because the old object is gone.
  GAME_CONFIG::DeleteInstance();
  SetVoiceLanguage(VYN_STRING("FRA"));
  m_config = GAME_CONFIG::Instance();
  EXPECT_TRUE(m_config->GetFontB().IsNull());
  EXEC_STACK load;
  load.PushString(section).PushInt(2);
  Call(32, &load);
  EXPECT_EQ(GetTextLanguage(), VYN_STRING("ITA"));
  EXPECT_EQ(GetVoiceLanguage(), VYN_STRING("JAP"));
  EXPECT_EQ(GetInterfaceLanguage(), VYN_STRING("SPA"));
  EXPECT_EQ(m_config->GetFontB(), font);
  EXPECT_EQ(m_config->GetName(3), VYN_STRING("ANOTHER_FONT"));
  float geometry[5];
  m_config->GetStickFeedbackGeometry(geometry);
  EXPECT_EQ(geometry[0], 1.0f);
  EXPECT_EQ(geometry[4], 5.0f);
  EXPECT_TRUE(m_config->GetCheat());
  EXPECT_TRUE(m_config->GetMouseMode());
  EXPECT_FALSE(m_config->GetVibration());
  EXPECT_EQ(m_config->GetThreshold(), 9);
  EXPECT_TRUE(m_config->GetFlagG());
  EXPECT_EQ(m_config->GetNinthName(), VYN_STRING("NINTH"));
  EXPECT_EQ(m_config->GetGameClock(), 777);
}

TEST_F(GameConfigSaveTest, AVersionOneRecordLoadsWithoutTheClock) {
  NewGame();
  Change(COM_INSTANCE());
  m_config->Save(VYN_STRING("config"), 2);
  // Clock and threshold both move away from their saved values. The first load brings the
  // threshold back to 9 but leaves the clock at 5, which separates the field missing in version 1
  // from one it carries.
  m_config->SetGameClock(5);
  m_config->SetThreshold(1);
  // The save game as an old version reads it.
  Game()->SetVersion(1);
  ASSERT_EQ(m_manager->GetCurrentGameVersion(), 1);
  m_config->Load(VYN_STRING("config"), 2);
  EXPECT_EQ(m_config->GetThreshold(), 9);
  EXPECT_EQ(m_config->GetNinthName(), VYN_STRING("NINTH"));
  EXPECT_EQ(m_config->GetGameClock(), 5) << "version 1 records carry no clock";
  // The same stored record is read again without a new save, so the version of the game alone
  // decides whether the clock is taken.
  Game()->SetVersion(2);
  m_config->Load(VYN_STRING("config"), 2);
  EXPECT_EQ(m_config->GetGameClock(), 777);
}

TEST_F(GameConfigSaveTest, AMissingKeyOrACutRecordLeavesTheRestAsItWas) {
  NewGame();
  Change(COM_INSTANCE());
  // No entry under the key: nothing changes.
  m_config->SetThreshold(44);
  m_config->Load(VYN_STRING("config"), 3);
  EXPECT_EQ(m_config->GetThreshold(), 44);
  EXPECT_EQ(GetTextLanguage(), VYN_STRING("ITA"));

  // Records cut at every length: what was read is taken, the rest kept.
  KCORE::MEM_STREAM full;
  m_config->Write(full);
  const int32_t size = full.GetSize();
  // Covers each length from nothing to one byte short, and all of them must report failure. Clock
  // and ninth name are reset on every pass because a longer cut may already have read the name.
  for (int32_t cut = 0; cut < size; ++cut) {
    m_config->SetGameClock(-1);
    m_config->SetNinthName(VYN_STRING("KEPT"));
    KCORE::MEM_STREAM part;
    part.PutBytes(full.GetBuffer(), cut);
    // After writing, the stream stands at its end, so it is switched to reading and rewound before
    // the record can be read.
    part.SetModeRead();
    part.Rewind();
    EXPECT_FALSE(m_config->Read(part, 2)) << cut;
    EXPECT_EQ(m_config->GetGameClock(), -1) << cut;
    // The ninth name ends within the last eight bytes, with the clock as the final value. A cut in
    // that stretch may already contain the complete name, so it is checked for shorter cuts only.
    if (cut < size - 8) EXPECT_EQ(m_config->GetNinthName(), VYN_STRING("KEPT")) << cut;
  }
  // A length past the end stops the read at that string.
  KCORE::MEM_STREAM lying;
  // Strings are stored as a length followed by their bytes. This one claims 1000 bytes and has 3,
  // and the language must stay as it was instead of becoming the fragment that is there.
  lying.PutInt(1000).PutBytes("ENG", 3);
  lying.SetModeRead();
  lying.Rewind();
  SetTextLanguage(VYN_STRING("GER"));
  EXPECT_FALSE(m_config->Read(lying, 2));
  EXPECT_EQ(GetTextLanguage(), VYN_STRING("GER"));
}

TEST_F(GameConfigSaveTest, UnsetReferencesAreWrittenAsZerosAndKeepTheirValueOnRead) {
  KCORE::MEM_STREAM record;
  m_config->Write(record);
  // Languages (3 strings), layout mode, then four references of 0 and 0.
  record.SetModeRead();
  record.Rewind();
  VYN_STRING skipped;
  // The three strings vary in length with the system's language, so they are stepped over by their
  // own length and not by a fixed offset.
  for (int32_t i = 0; i < 3; ++i) {
    int32_t length = 0;
    record.GetInt(length);
    record.SeekForward(length);
  }
  int32_t word = -1;
  record.GetInt(word);
  EXPECT_EQ(word, 1);
  // Each of the four references takes two numbers, hence eight zeros.
  for (int32_t i = 0; i < 8; ++i) {
    record.GetInt(word);
    EXPECT_EQ(word, 0);
  }
  const COM_INSTANCE font = Object(M3D::DISPLAY_FONT::CLASS_ID, 51);
  m_config->SetFontA(font);
  // The inspection above moved the read position into the record, so it goes back to the start
  // before the full read.
  record.Rewind();
  EXPECT_TRUE(m_config->Read(record, 2));
  EXPECT_EQ(m_config->GetFontA(), font) << "a zero reference keeps the value";

  // A record naming an object of another class for a font binds nothing.
  m_config->SetFontB(Object(kPicture, 52));
  KCORE::MEM_STREAM wrong;
  m_config->Write(wrong);
  // Cleared first because a reference that is not taken keeps its old value; otherwise the picture
  // set above would still be there. The read itself succeeds, so a reference of the wrong class
  // does not count as a broken record.
  m_config->SetFontB(COM_INSTANCE());
  wrong.SetModeRead();
  wrong.Rewind();
  EXPECT_TRUE(m_config->Read(wrong, 2));
  EXPECT_TRUE(m_config->GetFontB().IsNull());
}

}  // namespace
}  // namespace VYN::TEST

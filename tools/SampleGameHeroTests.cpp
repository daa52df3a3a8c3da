// The sample game's hero, played: make-sample's data set started by the
// application object headless on a fixed step of 40 ms, with scripted input
// from the test device. One run (the application starts once a process)
// goes through the phases below and records the character after every
// frame; the tests read the record.
//
//   frames   1 -  15   no input: the character stands, breathing
//   frames  16 -  65   the up arrow held: it walks towards the doorway
//   frames  66 -  95   nothing held: it stops
//   frames  96 - 120   the left arrow held: it turns left on the spot
//   frames 121 - 130   nothing held
//   frames 131 - 155   the right arrow held: it turns right on the spot
//   frames 156 - 165   nothing held
//   frames 166 - 240   a pad attached, its left stick pushed forward from
//                      frame 170: the pad's gameplay walks it
//   frames 241 - 270   the pad detached
//
// Besides, the hero's stored objects come back from the databank whole:
// the character (its catalog, its kit data), the kit data's records and
// the animation handles naming the figure's clips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "tools/SampleGameHero.h"

namespace VYN::TEST {
namespace {

namespace fs = std::filesystem;
using SAMPLE::HERO_CHARACTER_ID;

// The platform's key numbers of the arrows.
constexpr int32_t KEY_UP = 200;
constexpr int32_t KEY_LEFT = 203;
constexpr int32_t KEY_RIGHT = 205;
// The pad's left stick, vertical axis; pushed forward is negative.
constexpr int32_t PAD_LEFT_Y = 1;

// What a frame left of the hero.
struct HERO_STATE {
  bool present = false;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  // Degrees about the vertical; 0 faces +z.
  float heading = 0.0f;
  // The figure's clip its animation plays ("" for none).
  std::string clip;
  bool skeletonBuilt = false;
  bool keyboardSteers = false;
  bool padSteers = false;
  int32_t joypads = 0;
  int32_t stickY = 0;
};

template <typename T>
T* Stored(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
  return handle != nullptr && handle->IsLoaded() ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
}

// The live gameplay of the class that steers the character, or null.
template <typename GAMEPLAY>
GAMEPLAY* Steering(SINT::CHARACTER* hero) {
  KCOM::COM_ITERATOR iterator;
  GAMEPLAY::GetClassDescriptor()->GetHandleIterator(iterator);
  for (bool more = iterator.GetCurrentHandle() != nullptr; more && !iterator.IsEnd(); more = iterator.Next()) {
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    auto* gameplay = handle->IsLoaded() ? dynamic_cast<GAMEPLAY*>(handle->GetInstance()) : nullptr;
    if (gameplay != nullptr && gameplay->IsActive() && gameplay->GetEntityObject() == hero) return gameplay;
  }
  return nullptr;
}

HERO_STATE Look() {
  HERO_STATE state;
  auto* hero = Stored<SINT::CHARACTER>(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID);
  if (hero == nullptr || hero->GetNode() == nullptr) return state;
  state.present = true;
  const POINT3D at = hero->GetGlobalPosition();
  state.x = at.x;
  state.y = at.y;
  state.z = at.z;
  const QUATERNION q = hero->GetGlobalRotation();
  state.heading = 2.0f * std::atan2(q.y, q.w) * 57.29578f;
  state.skeletonBuilt = hero->IsSkeletonBuilt();
  const COM_INSTANCE node = hero->GetCurrentAnimNode();
  if (auto* hips = dynamic_cast<M3D::HIPS_ANIM_STRUCT*>(M3D::ANIM_NODE::GetAnimNodeStruct(&node))) {
    const COM_INSTANCE& clip = hips->GetAnimation();
    if (!clip.IsNull() && clip.GetHandle()->IsLoaded())
      if (auto* data = dynamic_cast<M3D::ANIM_PC*>(clip.GetHandle()->GetInstance()))
        state.clip = data->GetName().GetBuffer();
  }
  state.keyboardSteers = Steering<SINT::KEYBOARD_MOUSE_GAMEPLAY>(hero) != nullptr;
  auto* pad = Steering<SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY>(hero);
  state.padSteers = pad != nullptr;
  state.stickY = pad != nullptr ? pad->GetStickY() : 0;
  state.joypads = SINT::INPUT_MANAGER::GetNbJoypads();
  return state;
}

// The application as the program makes it; before each frame the script
// gets the frame's number, after it the hero is recorded.
class HERO_APP : public RUN::RUNTIME_APP {
 public:
  std::function<void(int32_t)> script;
  std::map<int32_t, HERO_STATE> states;
  // The hero's stored objects as the first frame finds them.
  std::function<void()> firstFrame;

  bool OnIdle(int32_t count) override {
    const int32_t frame = GetFrameCount() + 1;
    if (frame == 1 && firstFrame) firstFrame();
    if (script) script(frame);
    const bool more = RUNTIME_APP::OnIdle(count);
    states[frame] = Look();
    return more;
  }
};

constexpr int32_t FRAMES = 270;

class SampleGameHero : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = fs::temp_directory_path() / ("vyn-hero-" + std::to_string(::getpid()));
    fs::remove_all(s_folder);
    const std::string make = std::string(VYN_MAKE_SAMPLE) + " '" + s_folder.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
    ::setenv("XDG_DOCUMENTS_DIR", (s_folder / "Documents").c_str(), 1);
    const fs::path processes = s_folder / "no-processes";
    fs::create_directories(processes);

    s_input = new SCRIPTED_INPUT_DEVICE();
    s_app = new HERO_APP();
    s_app->firstFrame = [] { s_stored = CheckStoredObjects(); };
    s_app->script = [](int32_t frame) {
      const auto key = [frame](int32_t number, int32_t from, int32_t to) {
        if (frame == from) s_input->Key(number, true);
        if (frame == to + 1) s_input->Key(number, false);
      };
      key(KEY_UP, 16, 65);
      key(KEY_LEFT, 96, 120);
      key(KEY_RIGHT, 131, 155);
      if (frame == 166 && s_pad < 0) s_pad = s_input->AttachPad("Sample pad", 0x1234, false, &s_padError);
      // The first value an axis reports only sets where it starts.
      if (s_pad >= 0 && frame == 168) s_input->PadAxis(s_pad, PAD_LEFT_Y, -1);
      if (s_pad >= 0 && frame == 170) s_input->PadAxis(s_pad, PAD_LEFT_Y, -32767);
      if (s_pad >= 0 && frame == 241) {
        s_input->PadAxis(s_pad, PAD_LEFT_Y, 0);
        s_input->DetachPad(s_pad);
      }
    };
    if (std::getenv("PAD_FIRST")) s_pad = s_input->AttachPad("Sample pad", 0x1234, false, &s_padError);
    s_app->SetProcessRoot(processes.c_str());
    const std::string ini = (s_folder / "Sample.ini").string();
    const std::string frames = std::to_string(FRAMES);
    const char* argv[] = {"Runtime", ini.c_str(), "--frames", frames.c_str(), "--fixed-step", "40"};
    s_app->Start(static_cast<int>(std::size(argv)), argv);
    s_started = !s_app->IsStartupAborted();
  }

  // The stored objects as bound from the databank: "" when whole, else
  // what is wrong.
  static std::string CheckStoredObjects() {
    auto* hero = Stored<SINT::CHARACTER>(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID);
    if (hero == nullptr) return "no character";
    SAMPLE_CHARACTER figure;
    {
      DATABANK_WRITER scratch;
      if (!AddSampleCharacter(scratch, SAMPLE::HERO_FIGURE_FIRST_ID, figure)) return "no figure ids";
    }
    if (hero->GetLinkedObjectId() != figure.catalog) return "the character names another catalog";
    if (hero->GetMotionKitDataHandle().IsNull() ||
        hero->GetMotionKitDataHandle().GetHandle()->GetObjectId() != SAMPLE::HERO_KIT_DATA_ID)
      return "the character names no kit data";
    auto* data = Stored<SINT::MOTION_KIT_DATA>(SINT::MOTION_KIT_DATA::CLASS_ID, SAMPLE::HERO_KIT_DATA_ID);
    if (data == nullptr || data->GetAnimationCount() != CLIP_COUNT) return "the kit data's records are missing";
    for (int32_t i = 0; i < CLIP_COUNT; ++i) {
      const SAMPLE::HERO_KIT_RECORD& want = SAMPLE::HERO_KIT[i];
      const SINT::MOTION_KIT_ANIM* record = data->GetRecord(i);
      if (record->attitudeCode != want.attitude || record->headingStart != want.headingStart ||
          record->headingRange != want.headingRange)
        return "record " + std::to_string(i) + " differs";
      const SINT::ANIM* anim = record->GetAnim();
      if (anim == nullptr || anim->GetHoldFlag() != want.loops || anim->GetFlagA() || !anim->GetFlagB())
        return "record " + std::to_string(i) + " has another animation handle";
      const COM_INSTANCE& clip = anim->GetAnimation();
      if (clip.IsNull() || clip.GetHandle()->GetObjectId() != figure.clips[want.clip])
        return "record " + std::to_string(i) + " plays another clip";
      if (data->GetFrameCount(i) != SAMPLE_CLIPS[want.clip].frames)
        return "record " + std::to_string(i) + " has another length";
    }
    if (data->GetBlenderInfoCount(0) != 2) return "standing hands over to the first steps and the turn";
    return "";
  }

  static void TearDownTestSuite() {
    // The application and the input device stay: the program's objects
    // live until the process ends.
    fs::remove_all(s_folder);
  }

  void SetUp() override {
    ASSERT_TRUE(s_started);
    ASSERT_EQ(s_app->states.size(), size_t(FRAMES));
  }

  static const HERO_STATE& At(int32_t frame) { return s_app->states.at(frame); }
  static float Moved(int32_t from, int32_t to) {
    const HERO_STATE& a = At(from);
    const HERO_STATE& b = At(to);
    return std::hypot(b.x - a.x, b.z - a.z);
  }
  // The clips played between two frames, in turn (repeats once).
  static std::vector<std::string> Clips(int32_t from, int32_t to) {
    std::vector<std::string> clips;
    for (int32_t f = from; f <= to; ++f)
      if (clips.empty() || clips.back() != At(f).clip) clips.push_back(At(f).clip);
    return clips;
  }

  static inline fs::path s_folder;
  static inline SCRIPTED_INPUT_DEVICE* s_input = nullptr;
  static inline HERO_APP* s_app = nullptr;
  static inline bool s_started = false;
  static inline std::string s_stored = "not looked at";
  static inline int32_t s_pad = -1;
  static inline std::string s_padError;
};

TEST_F(SampleGameHero, TheStoredCharacterKitAndClipsComeBackWhole) { EXPECT_EQ(s_stored, ""); }

TEST_F(SampleGameHero, WithoutInputTheCharacterStandsBreathingWhereItStarts) {
  for (int32_t frame : {5, 15}) {
    SCOPED_TRACE(frame);
    const HERO_STATE& s = At(frame);
    ASSERT_TRUE(s.present);
    EXPECT_TRUE(s.skeletonBuilt);
    EXPECT_EQ(s.clip, "idle");
    EXPECT_TRUE(s.keyboardSteers);
    EXPECT_FALSE(s.padSteers);
    EXPECT_NEAR(s.x, SAMPLE::HERO_START.x, 1e-3f);
    EXPECT_NEAR(s.z, SAMPLE::HERO_START.z, 1e-3f);
    EXPECT_NEAR(s.heading, SAMPLE::HERO_START.heading, 1e-2f);
  }
}

TEST_F(SampleGameHero, TheUpArrowWalksItForwardTowardsTheDoorwayAndReleasingItStops) {
  // 50 frames of 40 ms: 60 of the clips' frames, the first 10 of them the
  // first steps (0.15 m), then the walk at 1.2 m a second, less what the
  // blends between them take.
  const float walked = At(65).z - At(15).z;
  EXPECT_GT(walked, 1.5f);
  EXPECT_LT(walked, 2.3f);
  EXPECT_NEAR(At(65).x, At(15).x, 0.05f) << "straight ahead";
  EXPECT_NEAR(At(65).heading, At(15).heading, 1.0f);
  const std::vector<std::string> clips = Clips(15, 65);
  EXPECT_EQ(clips, (std::vector<std::string>{"idle", "start walk", "walk"}));
  // Released: the last steps, then standing still.
  EXPECT_EQ(Clips(66, 95), (std::vector<std::string>{"walk", "stop walk", "idle"}));
  EXPECT_EQ(At(95).clip, "idle");
  EXPECT_LT(Moved(85, 95), 0.005f);
  EXPECT_GT(At(95).z - At(65).z, 0.05f) << "the last steps carry it on";
}

TEST_F(SampleGameHero, TheSideArrowsTurnItOnTheSpotPlayingTheTurn) {
  struct TURN {
    int32_t from, to;
    float sign;
  };
  for (const TURN& t : {TURN{95, 120, 1.0f}, TURN{130, 155, -1.0f}}) {
    SCOPED_TRACE(t.from);
    const float turned = t.sign * (At(t.to).heading - At(t.from).heading);
    EXPECT_GT(turned, 30.0f);
    EXPECT_LT(Moved(t.from, t.to), 0.1f);
    bool turning = false;
    for (int32_t f = t.from + 1; f <= t.to; ++f) turning = turning || At(f).clip == "turn";
    EXPECT_TRUE(turning);
  }
}

TEST_F(SampleGameHero, APadTakesOverAndItsStickWalksIt) {
  if (s_pad < 0) GTEST_SKIP() << "no virtual pad: " << s_padError;
  EXPECT_TRUE(At(168).padSteers);
  EXPECT_FALSE(At(168).keyboardSteers);
  EXPECT_GT(Moved(168, 240), 1.0f);
  bool walking = false;
  for (int32_t f = 170; f <= 240; ++f) walking = walking || At(f).clip == "walk";
  EXPECT_TRUE(walking);
  // Detached: the keyboard's gameplay steers again.
  EXPECT_TRUE(At(FRAMES).keyboardSteers);
  EXPECT_FALSE(At(FRAMES).padSteers);
}

}  // namespace
}  // namespace VYN::TEST

// The sample game's hero, played: make-sample's data set played headless
// on the fixed step with scripted input (tools/SampleGameRun.h), the hero
// looked at after every frame.
//
// Frames count from the first at which a gameplay steers the hero (the
// game may open on a loading screen or a movie). The keyboard's play:
//   frames   1 -  15   no input: the character stands, breathing
//   frames  16 -  65   the up arrow held: it walks towards the doorway
//   frames  66 -  95   nothing held: it stops
//   frames  96 - 120   the left arrow held: it turns left on the spot
//   frames 121 - 130   nothing held
//   frames 131 - 155   the right arrow held: it turns right on the spot
//   frames 156 - 165   nothing held
//   frames 166 - 190   both mouse buttons held, the mouse moved right:
//                      it walks, steered right
//   frames 191 - 200   nothing held: it stops
//   frames 201 - 202   the down arrow pressed and let go: it turns round
//                      on the spot
//   frames 203 - 235   nothing held
//   frames 236 - 265   the up arrow held: it walks back the way it came
//   frames 266 - 268   the down arrow instead: it turns round where it
//                      walks
//   frames 269 - 300   nothing held
// The turn round's play: the down arrow pressed while the figure stands,
// held for 0.12 s, 1 s and 3 s, and tapped between two frames (kTurnPresses);
// and pressed again while the half turn runs (kTurnsAgain).
// The pad's play: a pad attached from the start, its left stick pushed
// forward from frame 20 to frame 80, pulled back from frame 111 to 150 and
// pushed left from frame 181 to 220.
//
// Besides, the hero's stored objects come back from the databank whole:
// the character (its catalog, its kit data), the kit data's records and
// the animation handles naming the figure's clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGameRun.h"

namespace VYN::TEST {
namespace {

using SAMPLE::HERO_CHARACTER_ID;
using TEST::CLIP_START_WALK;
using TEST::CLIP_WALK;

// What a frame left of the hero.
struct HERO_STATE {
  bool present = false;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  // Degrees about the vertical; 0 faces +z.
  float heading = 0.0f;
  // The heading the camera of the steering gameplay's system looks along
  // (its node's -z), 0 without one.
  float cameraHeading = 0.0f;
  // The figure's clip its animation plays ("" for none).
  std::string clip;
  bool skeletonBuilt = false;
  bool keyboardSteers = false;
  bool padSteers = false;
  int32_t joypads = 0;
};

template <typename T>
T* Stored(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
  return handle != nullptr && handle->IsLoaded() ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
}

// The live gameplay of the class that steers the character (active and
// not paused), or null.
template <typename GAMEPLAY>
GAMEPLAY* Steering(SINT::CHARACTER* hero) {
  KCOM::COM_ITERATOR iterator;
  GAMEPLAY::GetClassDescriptor()->GetHandleIterator(iterator);
  for (bool more = iterator.GetCurrentHandle() != nullptr; more && !iterator.IsEnd(); more = iterator.Next()) {
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    auto* gameplay = handle->IsLoaded() ? dynamic_cast<GAMEPLAY*>(handle->GetInstance()) : nullptr;
    if (gameplay != nullptr && gameplay->IsActive() && !gameplay->IsPaused() && gameplay->GetEntityObject() == hero)
      return gameplay;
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
  if (auto* hips = M3D::AnimNodeAsHips(M3D::ANIM_NODE::GetAnimNodeStruct(&node))) {
    const COM_INSTANCE& clip = hips->GetAnimation();
    if (!clip.IsNull() && clip.GetHandle()->IsLoaded())
      if (auto* data = dynamic_cast<M3D::ANIM_PC*>(clip.GetHandle()->GetInstance()))
        state.clip = data->GetName().GetBuffer();
  }
  auto* keyboard = Steering<SINT::KEYBOARD_MOUSE_GAMEPLAY>(hero);
  auto* pad = Steering<SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY>(hero);
  state.keyboardSteers = keyboard != nullptr;
  state.padSteers = pad != nullptr;
  SINT::GAMEPLAY_ABC* steering = pad != nullptr ? static_cast<SINT::GAMEPLAY_ABC*>(pad) : keyboard;
  SINT::CAM_SYSTEM_ABC* system = steering != nullptr ? steering->GetCameraSystemObject() : nullptr;
  SINT::SCRIPT_CAMERA* camera = system != nullptr ? system->GetCamera() : nullptr;
  if (M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr) {
    const MATRIX& m = node->UpdateGlobalMatrix();
    state.cameraHeading = std::atan2(-m.m[2][0], -m.m[2][2]) * 57.29578f;
  }
  state.joypads = SINT::INPUT_MANAGER::GetNbJoypads();
  return state;
}

// The hero's stored objects as bound from the databank: "" when whole,
// else what is wrong.
std::string CheckStoredObjects() {
  auto* hero = Stored<SINT::CHARACTER>(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID);
  if (hero == nullptr) return "no character";
  SAMPLE_CHARACTER figure;
  {
    DATABANK_WRITER scratch;
    if (!AddSampleCharacter(scratch, SAMPLE::HERO_FIGURE_FIRST_ID, figure)) return "no figure ids";
  }
  if (hero->GetLinkedObjectId() != figure.catalog) return "the character names another catalog";
  const COM_INSTANCE kit = hero->GetMotionKitDataHandle();
  if (kit.IsNull() || kit.GetHandle()->GetObjectId() != SAMPLE::HERO_KIT_DATA_ID)
    return "the character names no kit data";
  auto* data = Stored<SINT::MOTION_KIT_DATA>(SINT::MOTION_KIT_DATA::CLASS_ID, SAMPLE::HERO_KIT_DATA_ID);
  if (data == nullptr || data->GetAnimationCount() != CLIP_COUNT) return "the kit data's records are missing";
  for (int32_t i = 0; i < CLIP_COUNT; ++i) {
    const SAMPLE::HERO_KIT_RECORD& want = SAMPLE::HERO_KIT[i];
    const std::string record = "record " + std::to_string(i);
    const SINT::MOTION_KIT_ANIM* stored = data->GetRecord(i);
    if (stored->attitudeCode != want.attitude || stored->headingStart != want.headingStart ||
        stored->headingRange != want.headingRange)
      return record + " has another attitude or sector";
    const SINT::ANIM* anim = stored->GetAnim();
    if (anim == nullptr || anim->GetHoldFlag() != want.loops || anim->GetFlagA() || !anim->GetFlagB())
      return record + " has another animation handle";
    const COM_INSTANCE& clip = anim->GetAnimation();
    if (clip.IsNull() || clip.GetHandle()->GetObjectId() != figure.clips[want.clip])
      return record + " plays another clip";
    if (data->GetFrameCount(i) != SAMPLE_CLIPS[want.clip].frames) return record + " has another length";
  }
  if (data->GetBlenderInfoCount(0) != 3) return "standing hands over to the first steps and the turns";
  auto* wave = Stored<SINT::ANIM>(SINT::ANIM::CLASS_ID, SAMPLE::HERO_WAVE_ANIM_ID);
  if (wave == nullptr || wave->GetAnimation().IsNull() ||
      wave->GetAnimation().GetHandle()->GetObjectId() != figure.animation || wave->GetHoldFlag())
    return "the wave's handle plays another clip";
  return "";
}

// The state as a note's text, and back.
std::string Written(const HERO_STATE& s) {
  char text[256];
  std::snprintf(text, sizeof text, "%d %d %d %d %d %.5f %.5f %.5f %.4f %.4f %s", s.present, s.skeletonBuilt,
                s.keyboardSteers, s.padSteers, s.joypads, s.x, s.y, s.z, s.heading, s.cameraHeading,
                s.clip.empty() ? "-" : s.clip.c_str());
  return text;
}
HERO_STATE Read(const std::string& text) {
  HERO_STATE s;
  std::istringstream in(text);
  std::string clip;
  in >> s.present >> s.skeletonBuilt >> s.keyboardSteers >> s.padSteers >> s.joypads >> s.x >> s.y >> s.z >>
      s.heading >> s.cameraHeading;
  std::getline(in >> std::ws, clip);
  s.clip = clip == "-" ? "" : clip;
  return s;
}

// A play of the sample with the hero looked at after every frame. The
// game may open on other scenes (a loading screen, a movie) that hold the
// gameplays back: the play's phases count from its start, the first frame
// before which a gameplay steers the hero.
struct HERO_PLAY {
  SAMPLE::SAMPLE_GAME_RESULT run;
  int32_t start = 0;
  std::vector<HERO_STATE> states;  // by frame, [0] unused

  // The state after the play's `frame`th frame counted from the start (1
  // for the start's frame).
  const HERO_STATE& At(int32_t frame) const { return states.at(size_t(start + frame - 1)); }
  float Moved(int32_t from, int32_t to) const { return std::hypot(At(to).x - At(from).x, At(to).z - At(from).z); }
  // The clips played from one frame to another, each once in turn.
  std::vector<std::string> Clips(int32_t from, int32_t to) const {
    std::vector<std::string> clips;
    for (int32_t f = from; f <= to; ++f)
      if (clips.empty() || clips.back() != At(f).clip) clips.push_back(At(f).clip);
    return clips;
  }
};

// Plays `frames` frames from the start; the input callback gets the
// frame's number counted from the start (1 for the start's frame).
// `captures`: frames counted from the start after which the front buffer is
// captured, by the name "hero <frame>".
HERO_PLAY PlayHero(SAMPLE::SAMPLE_GAME_PLAY play, int32_t frames,
                   std::function<void(SAMPLE::SAMPLE_GAME_FRAME&, int32_t)> input,
                   std::vector<int32_t> captures = {}) {
  // The opening scenes take a few seconds at most; the play goes on to
  // its last frame whenever the start came.
  constexpr int32_t OPENING = 200;
  play.frames = OPENING + frames;
  static int32_t start = 0;
  start = 0;
  play.beforeFrame = [input](SAMPLE::SAMPLE_GAME_FRAME& f) {
    if (start == 0) {
      const HERO_STATE now = Look();
      if (!now.keyboardSteers && !now.padSteers) return;
      start = f.frame;
      f.Note("start", std::to_string(start));
    }
    input(f, f.frame - start + 1);
  };
  play.afterFrame = [captures](SAMPLE::SAMPLE_GAME_FRAME& f) {
    f.Note("hero " + std::to_string(f.frame), Written(Look()));
    for (int32_t at : captures)
      if (start > 0 && f.frame == start + at - 1) f.Capture("hero " + std::to_string(at));
    if (f.frame == 1) f.Note("stored", CheckStoredObjects());
  };
  HERO_PLAY out;
  out.run = SAMPLE::PlaySampleGame(play);
  out.start = std::atoi(out.run.Note("start").c_str());
  out.states.resize(size_t(play.frames) + 1);
  for (int32_t f = 1; f <= play.frames; ++f) out.states[size_t(f)] = Read(out.run.Note("hero " + std::to_string(f)));
  return out;
}

// The keyboard's play: the phases of the file's comment.
const HERO_PLAY& KeyboardPlay() {
  static const HERO_PLAY play = PlayHero(SAMPLE::SAMPLE_GAME_PLAY(), 300, [](SAMPLE::SAMPLE_GAME_FRAME& f, int32_t at) {
    f.Hold(SAMPLE::KEY_UP, (at >= 16 && at <= 65) || (at >= 236 && at <= 265));
    f.Hold(SAMPLE::KEY_DOWN, (at >= 201 && at <= 202) || (at >= 266 && at <= 268));
    f.Hold(SAMPLE::KEY_LEFT, at >= 96 && at <= 120);
    f.Hold(SAMPLE::KEY_RIGHT, at >= 131 && at <= 155);
    // Both buttons walk it; the mouse moved right steers it right.
    if (at == 166 || at == 191) {
      f.input.MouseButton(0, at == 166);
      f.input.MouseButton(1, at == 166);
    }
    if (at > 166 && at <= 190) f.input.MouseMotion(20, 0);
  }, {14, 15, 65, 200, 235});
  return play;
}

// The pad's play: the phases of the file's comment.
const HERO_PLAY& PadPlay() {
  static const HERO_PLAY play = [] {
    SAMPLE::SAMPLE_GAME_PLAY p;
    p.attachPad = true;
    return PlayHero(p, 250, [](SAMPLE::SAMPLE_GAME_FRAME& f, int32_t at) {
      if (f.Pad() < 0) return;
      // The first value an axis reports only sets where it rests.
      if (at == 10) {
        f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_Y, -1);
        f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_X, 1);
      }
      if (at == 20) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_Y, -32767);
      if (at == 81) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_Y, 0);
      if (at == 111) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_Y, 32767);
      if (at == 151) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_Y, 0);
      if (at == 181) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_X, -32767);
      if (at == 221) f.input.PadAxis(f.Pad(), SAMPLE::PAD_AXIS_LEFT_X, 0);
    }, {199, 215});
  }();
  return play;
}

class SampleGameHero : public testing::Test {};

TEST_F(SampleGameHero, TheStoredCharacterKitAndClipsComeBackWhole) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_EQ(play.run.Note("stored"), "");
}

TEST_F(SampleGameHero, WithoutInputTheCharacterStandsBreathingWhereItStartsWithoutAWarning) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_TRUE(play.run.Messages().empty()) << play.run.Summary();
  for (int32_t frame : {5, 15}) {
    SCOPED_TRACE(frame);
    const HERO_STATE& s = play.At(frame);
    ASSERT_TRUE(s.present);
    EXPECT_TRUE(s.skeletonBuilt) << "in the world";
    EXPECT_EQ(s.clip, "idle");
    EXPECT_TRUE(s.keyboardSteers);
    EXPECT_FALSE(s.padSteers);
    EXPECT_NEAR(s.x, SAMPLE::HERO_START.x, 0.1f);
    EXPECT_NEAR(s.z, SAMPLE::HERO_START.z, 0.1f);
    EXPECT_NEAR(s.heading, SAMPLE::HERO_START.heading, 1e-2f);
  }
}

TEST_F(SampleGameHero, TheUpArrowWalksItForwardTowardsTheDoorwayAndReleasingItStops) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  // 50 frames of 40 ms are 60 of the clips' frames: the first steps (10
  // frames), then 50 of the walk (less what the blends between them take).
  const float walked = play.At(65).z - play.At(15).z;
  const float expected = SAMPLE_CLIPS[CLIP_START_WALK].forward +
                         50.0f * SAMPLE_CLIPS[CLIP_WALK].forward / float(SAMPLE_CLIPS[CLIP_WALK].frames);
  EXPECT_NEAR(walked, expected, 0.12f * expected);
  EXPECT_NEAR(play.At(65).x, play.At(15).x, 2.0f) << "straight ahead";
  EXPECT_NEAR(play.At(65).heading, play.At(15).heading, 0.5f);
  EXPECT_EQ(play.Clips(15, 65), (std::vector<std::string>{"idle", "start walk", "walk"}));
  // Released: the last steps carry it on, then it stands still.
  EXPECT_EQ(play.Clips(66, 95), (std::vector<std::string>{"walk", "stop walk", "idle"}));
  EXPECT_GT(play.At(95).z - play.At(65).z, 10.0f);
  EXPECT_LT(play.Moved(85, 95), 0.1f);
}

// The figure's pixels: bluish (its material's colour, lit) or, unlit, black;
// the room has neither.
std::vector<bool> FigurePixels(const SAMPLE::FRAME_IMAGE& frame) {
  std::vector<bool> figure(size_t(frame.width) * size_t(frame.height));
  for (size_t i = 0; i < figure.size(); ++i) {
    const int r = frame.rgb[3 * i], g = frame.rgb[3 * i + 1], b = frame.rgb[3 * i + 2];
    figure[i] = (b > r + 40 && b > g + 10) || (r < 6 && g < 6 && b < 6);
  }
  return figure;
}
int32_t Count(const std::vector<bool>& pixels) { return int32_t(std::count(pixels.begin(), pixels.end(), true)); }

// The heading turned from one frame to another, frame by frame (so that
// a turn beyond 180 degrees counts whole).
float Turned(const HERO_PLAY& play, int32_t from, int32_t to) {
  float turned = 0.0f;
  for (int32_t f = from; f < to; ++f) {
    float step = play.At(f + 1).heading - play.At(f).heading;
    step -= 360.0f * std::round(step / 360.0f);
    turned += step;
  }
  return turned;
}

// The heading (degrees, 0 along +z) of the way the figure went from one
// frame to another.
float WayWalked(const HERO_PLAY& play, int32_t from, int32_t to) {
  return std::atan2(play.At(to).x - play.At(from).x, play.At(to).z - play.At(from).z) * 57.29578f;
}

float AngleBetween(float a, float b) {
  const float d = a - b;
  return std::fabs(d - 360.0f * std::round(d / 360.0f));
}

// Whether pixel i has the figure's colour, lit however: the only one whose
// blue stands well above its red.
bool IsFigureColour(const SAMPLE::FRAME_IMAGE& frame, size_t i) { return frame.rgb[3 * i + 2] > frame.rgb[3 * i] + 30; }

// The side of the figure on screen its arm is on: +1 right, -1 left, 0
// unseen. The arm reaches further from the figure's middle column (the
// median of its pixels' columns) than its body does on the other side.
int32_t ArmSide(const SAMPLE::FRAME_IMAGE& frame) {
  std::vector<int32_t> columns;
  for (size_t i = 0; i < size_t(frame.width) * size_t(frame.height); ++i)
    if (IsFigureColour(frame, i)) columns.push_back(int32_t(i % size_t(frame.width)));
  if (columns.size() < 50) return 0;
  std::sort(columns.begin(), columns.end());
  const int32_t middle = columns[columns.size() / 2];
  const int32_t left = middle - columns.front(), right = columns.back() - middle;
  return right > left + 3 ? 1 : left > right + 3 ? -1 : 0;
}

TEST_F(SampleGameHero, TheWalkingFiguresPixelsMoveAndTheStandingOnesStay) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  const SAMPLE::FRAME_IMAGE* before = play.run.Captured("hero 14");
  const SAMPLE::FRAME_IMAGE* standing = play.run.Captured("hero 15");
  const SAMPLE::FRAME_IMAGE* walked = play.run.Captured("hero 65");
  ASSERT_TRUE(before != nullptr && standing != nullptr && walked != nullptr);
  const std::vector<bool> a = FigurePixels(*before), b = FigurePixels(*standing), c = FigurePixels(*walked);
  const int32_t total = standing->width * standing->height;
  // Seen, not filling the frame.
  EXPECT_GT(Count(b), total / 1000);
  EXPECT_LT(Count(b), total / 3);
  // Standing, a frame later: the same pixels but for its breath.
  int32_t stayed = 0, moved = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    stayed += a[i] != b[i] ? 1 : 0;
    moved += b[i] != c[i] ? 1 : 0;
  }
  EXPECT_LT(stayed, Count(b) / 10 + 1);
  // Walked towards the doorway: many of its pixels are elsewhere.
  EXPECT_GT(moved, Count(b) / 4);
}

TEST_F(SampleGameHero, TheSideArrowsTurnItOnTheSpotPlayingTheTurn) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  struct TURN {
    int32_t from, to;
    float sign;  // left turns towards positive headings
  };
  for (const TURN& t : {TURN{95, 120, 1.0f}, TURN{130, 155, -1.0f}}) {
    SCOPED_TRACE(t.from);
    EXPECT_GT(t.sign * Turned(play, t.from, t.to), 90.0f);
    EXPECT_LT(play.Moved(t.from, t.to), 1.0f);
    EXPECT_EQ(play.At(t.from + 5).clip, "turn");
    EXPECT_EQ(play.At(t.to + 8).clip, "idle");
  }
}

TEST_F(SampleGameHero, BothMouseButtonsWalkItAndTheMouseSteersIt) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_GT(play.Moved(166, 190), 50.0f);
  EXPECT_LT(Turned(play, 166, 190), -10.0f) << "to the right";
  EXPECT_EQ(play.At(190).clip, "walk");
}

// The down arrow turns the figure round: pressed while it stands, it turns
// half a turn on the spot, the turn round playing, and the up arrow then
// walks it the other way; pressed instead of the up arrow while it walks,
// it turns round where it is. On screen its arm changes sides.
TEST_F(SampleGameHero, TheDownArrowTurnsItRoundOnTheSpotAndWhereItWalks) {
  const HERO_PLAY& play = KeyboardPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_TRUE(play.run.Messages().empty()) << play.run.Summary();
  struct TURN {
    int32_t pressed, settled;
  };
  for (const TURN& t : {TURN{200, 235}, TURN{265, 300}}) {
    SCOPED_TRACE(t.pressed);
    EXPECT_NEAR(std::fabs(Turned(play, t.pressed, t.settled)), 180.0f, 6.0f);
    EXPECT_EQ(play.At(t.pressed + 5).clip, "turn round");
    EXPECT_EQ(play.At(t.settled).clip, "idle");
    EXPECT_LT(play.Moved(t.pressed + 1, t.settled), 1.0f) << "turned where it was";
  }
  // Standing still, it keeps its heading: the turn is the key's.
  EXPECT_NEAR(Turned(play, 192, 200), 0.0f, 0.1f);
  // The up arrow walks it the way it now faces, back along its way.
  EXPECT_GT(play.Moved(236, 265), 100.0f);
  EXPECT_LT(AngleBetween(WayWalked(play, 236, 265), play.At(235).heading), 5.0f);
  EXPECT_GT(AngleBetween(WayWalked(play, 236, 265), play.At(200).heading), 170.0f);
  // On screen.
  const SAMPLE::FRAME_IMAGE* before = play.run.Captured("hero 200");
  const SAMPLE::FRAME_IMAGE* after = play.run.Captured("hero 235");
  ASSERT_TRUE(before != nullptr && after != nullptr);
  const int32_t sideBefore = ArmSide(*before);
  EXPECT_NE(sideBefore, 0) << "the figure and its arm seen before the turn";
  EXPECT_EQ(ArmSide(*after), -sideBefore) << "the arm on the other side after it";
}

// The degrees the figure turned from one frame to another, whichever way.
float TurnedAtAll(const HERO_PLAY& play, int32_t from, int32_t to) {
  float turned = 0.0f;
  for (int32_t f = from; f < to; ++f) turned += std::fabs(Turned(play, f, f + 1));
  return turned;
}

// Presses of the down arrow while the figure stands: from a frame (counted
// from the start), held for a number of frames; 0 frames is a tap, pressed
// and let go before one frame.
struct TURN_PRESS {
  const char* name;
  int32_t from;
  int32_t frames;
};
constexpr TURN_PRESS kTurnPresses[] = {
    {"held 0.12 s", 10, 3}, {"held 1 s", 70, 25}, {"held 3 s", 150, 75}, {"a tap between frames", 280, 0}};
constexpr int32_t kTurnPlayFrames = 340;

// Each press of the down arrow turns the figure round once, however long
// it is held: the key held on turns it no further until it is let go and
// pressed again, and a tap let go before the next frame is not lost.
TEST_F(SampleGameHero, EachPressOfTheDownArrowTurnsItHalfATurnOnceHoweverLongItIsHeld) {
  const HERO_PLAY play = PlayHero(SAMPLE::SAMPLE_GAME_PLAY(), kTurnPlayFrames, [](SAMPLE::SAMPLE_GAME_FRAME& f, int32_t at) {
    for (const TURN_PRESS& press : kTurnPresses) {
      if (press.frames == 0 && at == press.from) {
        f.input.Key(SAMPLE::KEY_DOWN, true);
        f.input.Key(SAMPLE::KEY_DOWN, false);
      }
      if (press.frames > 0 && at >= press.from && at <= press.from + press.frames)
        f.Hold(SAMPLE::KEY_DOWN, at < press.from + press.frames);
    }
  });
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_TRUE(play.run.Messages().empty()) << play.run.Summary();
  ASSERT_GT(play.start, 0) << play.run.Summary();
  EXPECT_LT(TurnedAtAll(play, 1, kTurnPresses[0].from), 0.5f) << "it turned before the first press";
  for (size_t i = 0; i < std::size(kTurnPresses); ++i) {
    const TURN_PRESS& press = kTurnPresses[i];
    SCOPED_TRACE(press.name);
    const int32_t until = i + 1 < std::size(kTurnPresses) ? kTurnPresses[i + 1].from : kTurnPlayFrames;
    EXPECT_NEAR(TurnedAtAll(play, press.from - 1, until), 180.0f, 8.0f);
    EXPECT_EQ(play.At(until).clip, "idle") << "still turning when the next press comes";
  }
}

// A second press of the down arrow while the half turn of the first runs
// is taken when that turn ends: 0.15 s (4 frames) and 0.4 s (10 frames)
// after the first, each gives a second half turn; a second press held on
// is still one press, and so are the second, third and fourth of four
// quick presses (one press waits, the rest are not counted).
struct TURN_AGAIN {
  const char* name;
  TURN_PRESS first, second;
  float turned;  // degrees, from the first press to the next case's
  // Presses after the second (none when its frame is 0), as the second.
  int32_t thirdFrom = 0, fourthFrom = 0;
};
constexpr TURN_AGAIN kTurnsAgain[] = {
    {"again 0.15 s after the first", {"first", 10, 2}, {"second", 14, 2}, 360.0f},
    {"again 0.4 s after the first", {"first", 100, 2}, {"second", 110, 2}, 360.0f},
    {"again 0.15 s after the first, held 2 s", {"first", 190, 2}, {"second", 194, 50}, 360.0f},
    {"four quick presses", {"first", 280, 1}, {"second", 282, 1}, 360.0f, 284, 286},
    {"once more alone", {"first", 370, 2}, {"second", 370, 2}, 180.0f},
};
constexpr int32_t kTurnAgainFrames = 440;

TEST_F(SampleGameHero, APressWhileTheHalfTurnRunsTurnsItAgainWhenThatTurnEnds) {
  const HERO_PLAY play = PlayHero(SAMPLE::SAMPLE_GAME_PLAY(), kTurnAgainFrames, [](SAMPLE::SAMPLE_GAME_FRAME& f,
                                                                                 int32_t at) {
    bool held = false, set = false;
    for (const TURN_AGAIN& c : kTurnsAgain)
      for (const TURN_PRESS& press : {c.first, c.second, TURN_PRESS{"third", c.thirdFrom, c.second.frames},
                                      TURN_PRESS{"fourth", c.fourthFrom, c.second.frames}})
        if (press.from > 0 && at >= press.from && at <= press.from + press.frames) {
          set = true;
          held = held || at < press.from + press.frames;
        }
    if (set) f.Hold(SAMPLE::KEY_DOWN, held);
  });
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  EXPECT_TRUE(play.run.Messages().empty()) << play.run.Summary();
  ASSERT_GT(play.start, 0) << play.run.Summary();
  EXPECT_LT(TurnedAtAll(play, 1, kTurnsAgain[0].first.from), 0.5f) << "it turned before the first press";
  for (size_t i = 0; i < std::size(kTurnsAgain); ++i) {
    const TURN_AGAIN& c = kTurnsAgain[i];
    SCOPED_TRACE(c.name);
    const int32_t until = i + 1 < std::size(kTurnsAgain) ? kTurnsAgain[i + 1].first.from : kTurnAgainFrames;
    EXPECT_NEAR(TurnedAtAll(play, c.first.from - 1, until), c.turned, 12.0f);
    EXPECT_EQ(play.At(until).clip, "idle") << "still turning when the next press comes";
    EXPECT_LT(play.Moved(c.first.from, until), 1.0f) << "turned where it stood";
  }
}

TEST_F(SampleGameHero, WithAPadItsGameplaySteersAndTheStickWalksIt) {
  const HERO_PLAY& play = PadPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  if (play.At(1).joypads == 0) GTEST_SKIP() << "no virtual pad";
  EXPECT_TRUE(play.run.Messages().empty()) << play.run.Summary();
  EXPECT_TRUE(play.At(5).padSteers);
  EXPECT_FALSE(play.At(5).keyboardSteers);
  EXPECT_EQ(play.At(19).clip, "idle");
  EXPECT_LT(play.Moved(1, 19), 0.1f);
  // The stick held: the walk, carrying it well away.
  EXPECT_GT(play.Moved(20, 80), 150.0f);
  EXPECT_EQ(play.At(80).clip, "walk");
  // Let go: it stops.
  EXPECT_EQ(play.At(110).clip, "idle");
  EXPECT_LT(play.Moved(105, 110), 0.1f);
}

// The figure's pixels' middle column on screen.
double FigureColumn(const SAMPLE::FRAME_IMAGE& frame) {
  double sum = 0.0;
  int32_t count = 0;
  for (size_t i = 0; i < size_t(frame.width) * size_t(frame.height); ++i)
    if (IsFigureColour(frame, i)) {
      sum += double(i % size_t(frame.width));
      ++count;
    }
  return count > 100 ? sum / count : -1.0;
}

// The left stick walks the figure the way it points as the camera sees
// it: forward away from the camera, back towards it (turning round
// first), left to the left of the screen.
TEST_F(SampleGameHero, WithAPadTheLeftStickWalksItTheWayItPointsSeenFromTheCamera) {
  const HERO_PLAY& play = PadPlay();
  ASSERT_TRUE(play.run.Finished()) << play.run.Summary();
  if (play.At(1).joypads == 0) GTEST_SKIP() << "no virtual pad";
  struct WAY {
    const char* stick;
    int32_t pushed, from, to;
    float fromCamera;  // degrees, positive to the left
  };
  for (const WAY& w : {WAY{"forward", 20, 40, 80, 0.0f}, WAY{"back", 111, 135, 150, 180.0f},
                       WAY{"left", 181, 205, 220, 90.0f}}) {
    SCOPED_TRACE(w.stick);
    EXPECT_GT(play.Moved(w.from, w.to), 50.0f);
    EXPECT_LT(AngleBetween(WayWalked(play, w.from, w.to), play.At(w.pushed).cameraHeading + w.fromCamera), 15.0f)
        << "walked along " << WayWalked(play, w.from, w.to) << ", the camera looking along "
        << play.At(w.pushed).cameraHeading;
  }
  // Pulled back while it faced away, the figure turned round first.
  const std::vector<std::string> back = play.Clips(111, 135);
  EXPECT_NE(std::find(back.begin(), back.end(), "turn round"), back.end());
  // On screen, pushed left, it goes left, though the camera turns after it.
  const SAMPLE::FRAME_IMAGE* before = play.run.Captured("hero 199");
  const SAMPLE::FRAME_IMAGE* after = play.run.Captured("hero 215");
  ASSERT_TRUE(before != nullptr && after != nullptr);
  ASSERT_GT(FigureColumn(*before), 0.0) << "the figure seen";
  ASSERT_GT(FigureColumn(*after), 0.0) << "the figure seen";
  EXPECT_LT(FigureColumn(*after), FigureColumn(*before) - 10.0);
}

}  // namespace
}  // namespace VYN::TEST

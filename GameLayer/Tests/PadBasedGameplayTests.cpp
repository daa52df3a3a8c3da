// The pad-based gameplay driven through the input service's scripted pad
// (a keyboard and a pad of the fake input service, the pad with the
// directional pad's buttons 12 to 15) on a real human motion kit whose
// requests the kits' link notes: the event table in the four input modes,
// the dead zone exactly, the steadiness that holds a change of motion
// state, runs (a refused one leaves the state), the speed curves, the
// digital flags, each camera reference mode, the stairs (turning round,
// walking up and down, running), switching on and off, methods 54 to 58,
// the shell's pad gameplay and the stored image. Test-only classes: a
// camera system (7130).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/InputDeviceFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::GAMEPLAY_ABC;
using SINT::HUMAN_MOTION_KIT;
using PAD_GAMEPLAY = SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY;
using PAD_LINES = std::vector<std::string>;

constexpr float PAD_PI = 3.14159265f;

std::string PadNumber(float v) {
  char text[32];
  // Whole degrees: the quaternion round trip leaves a few millionths, and
  // a half turn may come out as -180.
  float rounded = std::round(v * 100.0f) / 100.0f + 0.0f;
  if (rounded == -180.0f) rounded = 180.0f;
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(rounded));
  return text;
}

QUATERNION PadYaw(float degrees) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * PAD_PI / 180.0f); }

// ---------------------------------------------------------------- the tests' classes

// A camera system of no particular kind; the test turns its camera and
// raises its change flags.
class PAD_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7130;

  PAD_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {}

  int32_t GetSystemKind() override { return KIND_ZONE; }
  void ComputeCamera() override {}
  void FrameUpdate() override {}
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}
};

void InitPadCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_padCamSystemDescriptor(VYN_STRING(""), PAD_CAM_SYSTEM::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(PAD_CAM_SYSTEM)),
                                                       &InitPadCamSystemClass, VYN_STRING(""),
                                                       CAM_SYSTEM_ABC::GetClassDescriptor());
void InitPadCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<PAD_CAM_SYSTEM, &s_padCamSystemDescriptor>(descriptor);
}

// The real kits' link with the locomotion requests noted ("Walk 90"), the
// requests named in refused answered false, and the current attitude
// chosen by the test (IsRunning and the like read it).
class PAD_MOTION_LINK : public SINT::MOTION_ENTITY_LINK {
 public:
  void ResetToStand(const COM_INSTANCE&) override { calls.push_back("ResetToStand"); }
  bool StopMoving(const COM_INSTANCE&, float v) override { return Note("StopMoving", v); }
  bool Walk(const COM_INSTANCE&, float v) override { return Note("Walk", v); }
  bool Run(const COM_INSTANCE&, float v) override { return Note("Run", v); }
  bool Orient(const COM_INSTANCE&, float v) override { return Note("Orient", v); }
  bool OrientOnStairs(const COM_INSTANCE&, float v) override { return Note("OrientOnStairs", v); }
  bool WalkUpstairs(const COM_INSTANCE&, float v) override { return Note("WalkUpstairs", v); }
  bool WalkDownstairs(const COM_INSTANCE&, float v) override { return Note("WalkDownstairs", v); }
  bool IsDataLoaded(const COM_INSTANCE&) override { return true; }
  void UpdateBlendInfos(const COM_INSTANCE&) override {}
  int32_t GetCurrentAnimIndex(const COM_INSTANCE&) override { return 0; }
  int32_t GetAttitudeCode(const COM_INSTANCE&, int32_t) override { return attitude; }

  bool Note(const std::string& name, float v) {
    calls.push_back(name + " " + PadNumber(v));
    for (const std::string& r : refused)
      if (r == name) return false;
    return true;
  }

  PAD_LINES calls;
  std::vector<std::string> refused;
  int32_t attitude = HUMAN_MOTION_KIT::STAND;
};

// ---------------------------------------------------------------- fixture

class PadBasedGameplayTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallCameraHooks();
    SINT::SetCameraSystemsFrozen(0);
    SINT::ENTITY_MOTION_LINK::Install(&m_link);
    m_time = FAKE_TIME::Install(1000.0f);
    KCORE::TIME::Instance()->Update();
    // Observers hear events and the main clock runs while the application
    // is active.
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    m_input = std::make_unique<INSTALLED_FAKE_INPUT>(
        std::vector<FAKE_INPUT_DEVICE*>{FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(true, 16)});
  }
  void TearDown() override {
    m_gameplay.Clear();
    m_held.clear();
    CAM_SYSTEM_ABC::ClearCameraSystemList();
    m_input.reset();
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::ENTITY_MOTION_LINK::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::CAMERA_SYSTEMS::Install(nullptr);
    SINT::DISPLAY::DeleteInstance();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE Hold(const COM_INSTANCE& object) {
    m_held.push_back(object);
    return object;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE object;
    EXPECT_TRUE(object.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return Hold(object);
  }

  // A human kit whose data holds one record of each attitude given.
  HUMAN_MOTION_KIT* NewKit(SINT::SCRIPT_ENTITY_ABC& entity, const std::vector<int32_t>& attitudes) {
    const COM_INSTANCE data = New(SINT::MOTION_KIT_DATA::GetClassDescriptor());
    SINT::MOTION_KIT_DATA* d = SINT::MOTION_KIT_DATA::From(data);
    for (int32_t attitude : attitudes) {
      auto record = std::make_unique<SINT::MOTION_KIT_ANIM>();
      record->attitudeCode = attitude;
      record->animation = New(SINT::ANIM::GetClassDescriptor());
      d->AddRecord(std::move(record));
    }
    const COM_INSTANCE kit = New(HUMAN_MOTION_KIT::GetClassDescriptor());
    HUMAN_MOTION_KIT::From(kit)->SetData(data);
    entity.SetMotionKit(kit);
    return HUMAN_MOTION_KIT::From(kit);
  }

  // The gameplay (made after the input service, so that its pad binds to
  // the scripted one) driving a script camera standing in for the
  // character, switched on; no camera system unless asked.
  PAD_GAMEPLAY* NewGameplay(const std::vector<int32_t>& attitudes = {}) {
    m_gameplay.Clear();
    EXPECT_TRUE(m_gameplay.CreateNewFromDescriptor(PAD_GAMEPLAY::GetClassDescriptor(), VYN_STRING("")));
    PAD_GAMEPLAY* g = PAD_GAMEPLAY::From(m_gameplay);
    if (g == nullptr) return nullptr;
    m_entity = Hold(SINT::SCRIPT_CAMERA::Create());
    SINT::SCRIPT_ENTITY_ABC* entity = Entity();
    entity->SetFlag(SINT::SEF_GAMEPLAY_CONTROLLED, true);
    NewKit(*entity, attitudes);
    g->SetEntity(m_entity);
    g->SetActive(true);
    m_link.calls.clear();
    m_link.refused.clear();
    m_link.attitude = HUMAN_MOTION_KIT::STAND;
    return g;
  }
  PAD_CAM_SYSTEM* GiveCameraSystem(PAD_GAMEPLAY& g) {
    const COM_INSTANCE system = New(&s_padCamSystemDescriptor);
    auto* s = dynamic_cast<PAD_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(system));
    m_camera = Hold(SINT::SCRIPT_CAMERA::Create());
    s->SetCamera(m_camera);
    g.SetCameraSystem(system);
    s->SetTarget(m_entity);
    s->Activate();
    s->SetModeChangedThisFrame(false);
    s->SetViewCheckCount(0);
    return s;
  }
  SINT::SCRIPT_ENTITY_ABC* Entity() { return SINT::SCRIPT_ENTITY_ABC::From(m_entity); }
  SINT::SCRIPT_ENTITY_ABC* Camera() { return SINT::SCRIPT_ENTITY_ABC::From(m_camera); }

  // An event of the scripted pad, delivered by the input service at once.
  void Pad(int32_t type, int32_t number, int32_t value) {
    m_input->Device(1)->Queue(type, number, value);
    m_input->Frame();
  }
  void Stick(int32_t x, int32_t y) {
    Pad(KCORE::OBJ_AXIS_X, 0, x);
    Pad(KCORE::OBJ_AXIS_Y, 0, y);
  }
  // One frame of dtMs: the clock, then the gameplays' walk.
  void Frame(float dtMs = 50.0f) {
    m_time->Advance(dtMs);
    KCORE::TIME::Instance()->Update();
    GAMEPLAY_ABC::UpdateGameplays();
  }
  PAD_LINES TakeCalls() {
    PAD_LINES calls = m_link.calls;
    m_link.calls.clear();
    return calls;
  }
  // Script method n of the gameplay with a packed argument block.
  void Call(int32_t n, const void* arguments) {
    COM_INSTANCE self(m_gameplay);
    PAD_GAMEPLAY::GetClassDescriptor()->CallMethod(n, &self, nullptr, const_cast<void*>(arguments));
  }

  PAD_MOTION_LINK m_link;
  FAKE_TIME* m_time = nullptr;
  bool m_wasActive = false;
  std::unique_ptr<INSTALLED_FAKE_INPUT> m_input;
  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_entity;
  COM_INSTANCE m_camera;
  std::vector<COM_INSTANCE> m_held;
};

std::string Flags(const PAD_GAMEPLAY& g) {
  std::string flags;
  if (g.IsUp()) flags += "U";
  if (g.IsDown()) flags += "D";
  if (g.IsLeft()) flags += "L";
  if (g.IsRight()) flags += "R";
  return flags;
}

// ---------------------------------------------------------------- input

TEST_F(PadBasedGameplayTest, PadEventsFollowTheTableInEachInputMode) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GetPadObject(), nullptr);
  ASSERT_TRUE(g->GetPadObject()->IsBound());
  using namespace KCORE;
  struct ROW {
    int32_t type;
    int32_t number;
    int32_t value;
    int32_t x;
    int32_t y;
    const char* flags;
  };
  const auto play = [&](const char* mode, const std::vector<ROW>& rows) {
    for (const ROW& row : rows) {
      Pad(row.type, row.number, row.value);
      EXPECT_EQ(g->GetStickX(), row.x) << mode << " " << row.type << " " << row.number << " " << row.value;
      EXPECT_EQ(g->GetStickY(), row.y) << mode << " " << row.type << " " << row.number << " " << row.value;
      EXPECT_EQ(Flags(*g), row.flags) << mode << " " << row.type << " " << row.number << " " << row.value;
    }
  };
  // The defaults: the axes store their values and the directional pad
  // writes full-scale stick values; no flag is ever set.
  play("analog, pad as stick", {
                                   {OBJ_AXIS_X, 0, 300, 300, 0, ""},
                                   {OBJ_AXIS_Y, 0, -1000, 300, -1000, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 1, -1000, -1000, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 0, 0, -1000, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_DOWN, 1, 0, 1000, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 1, 0, -1000, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 0, 0, 0, ""},
                                   {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_RIGHT, 1, 1000, 0, ""},
                                   // Other buttons and kinds change nothing.
                                   {OBJ_BUTTON, 11, 1, 1000, 0, ""},
                                   {OBJ_AXIS_RZ, 0, 900, 1000, 0, ""},
                               });
  // Method 56 off: the input is reset; the axes set the flags beyond 250.
  const char off = 0;
  Call(PAD_GAMEPLAY::METHOD_SET_ANALOG_STICK_MODE, &off);
  EXPECT_FALSE(g->IsAnalogStickMode());
  EXPECT_EQ(g->GetStickX(), 0);
  play("digital axes", {
                           {OBJ_AXIS_X, 0, -251, 0, 0, "L"},
                           {OBJ_AXIS_X, 0, -250, 0, 0, ""},
                           {OBJ_AXIS_X, 0, 251, 0, 0, "R"},
                           {OBJ_AXIS_X, 0, 250, 0, 0, ""},
                           {OBJ_AXIS_Y, 0, -251, 0, 0, "U"},
                           {OBJ_AXIS_Y, 0, 300, 0, 0, "D"},
                           {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 1, -1000, 0, "D"},
                       });
  // Method 57 off: reset again; the directional pad sets the flags.
  Call(PAD_GAMEPLAY::METHOD_SET_PAD_AS_STICK, &off);
  EXPECT_FALSE(g->IsPadAsStick());
  play("digital pad", {
                          {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 1, 0, 0, "U"},
                          {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 1, 0, 0, "UL"},
                          {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 0, 0, 0, "L"},
                          {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_RIGHT, 1, 0, 0, "LR"},
                          {OBJ_BUTTON, PAD_GAMEPLAY::DPAD_DOWN, 1, 0, 0, "DLR"},
                      });
  // Method 54: a dead zone of 0.5 makes the threshold 500.
  const float half = 0.5f;
  Call(PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE, &half);
  play("wider dead zone", {
                              {OBJ_AXIS_X, 0, -400, 0, 0, "D"},
                              {OBJ_AXIS_X, 0, -501, 0, 0, "DL"},
                          });
  // A gameplay switched off hears nothing.
  g->SetActive(false);
  play("off", {{OBJ_BUTTON, PAD_GAMEPLAY::DPAD_DOWN, 0, 0, 0, "DL"}});
}

// ---------------------------------------------------------------- dead zone and steadiness

TEST_F(PadBasedGameplayTest, AStickExactlyAtTheDeadZoneGivesADirectionButCountsAsReleased) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // The heading: |v| = 250 still points somewhere, 249 does not.
  const struct {
    int32_t x;
    int32_t y;
    float heading;
  } headings[] = {
      {250, 0, 90.0f}, {249, 0, 0.0f}, {150, 200, 36.87f}, {150, 199, 0.0f}, {0, -250, 180.0f}, {-250, 0, -90.0f},
  };
  for (const auto& row : headings) {
    Stick(row.x, row.y);
    // A half turn may come out as -180.
    float heading = g->ComputeHeading();
    if (heading < -179.99f) heading += 360.0f;
    EXPECT_NEAR(heading, row.heading, 0.01f) << row.x << " " << row.y;
  }
  // On flat ground n = 0.25 is released (stop requests), just above walks
  // at once: the stick has been steady all along.
  Stick(250, 0);
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(TakeCalls(), (PAD_LINES{"StopMoving 90"})) << i;
  }
  Stick(251, 0);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk 90"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_WALK);

  // Method 54 takes fractions of full scale only; with a dead zone of 0 a
  // stick at rest still has no direction (no heading that is not a
  // number reaches the kit).
  LOG_CAPTURE log;
  for (float bad : {-0.1f, 1.5f, std::nanf("")}) {
    Call(PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE, &bad);
    EXPECT_EQ(g->GetDeadZone(), 0.25f) << bad;
  }
  EXPECT_EQ(log.Count("method 54 : dead zone"), 3);
  const float none = 0.0f;
  Call(PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE, &none);
  EXPECT_EQ(g->GetDeadZone(), 0.0f);
  Stick(0, 0);
  EXPECT_EQ(g->ComputeHeading(), 0.0f);
  g->SetMoveState(GAMEPLAY_ABC::MOVE_STOP);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"StopMoving 0"}));
}

TEST_F(PadBasedGameplayTest, AChangeOfMotionStateWaitsForASteadyStick) {
  PAD_GAMEPLAY* g = NewGameplay({HUMAN_MOTION_KIT::WALK_TURN});
  ASSERT_NE(g, nullptr);
  // 16 ms frames add 0.48 to the steady time; the delay is 1.0, so a
  // change goes through on the third steady frame after an unsteady one.
  struct STEP {
    int32_t x;
    int32_t y;
    PAD_LINES calls;
    int32_t state;
  };
  const STEP steps[] = {
      // Pushed from rest: held back three frames.
      {1000, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {1000, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {1000, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {1000, 0, {"Walk 90"}, GAMEPLAY_ABC::MOVE_WALK},
      // Walk-to-walk turns of up to 135 degrees go through at once.
      {1000, 0, {"Walk 90"}, GAMEPLAY_ABC::MOVE_WALK},
      {-1000, 0, {"Walk -90"}, GAMEPLAY_ABC::MOVE_WALK},
      // A turn beyond 135 with walk-turn animations waits (the walk just
      // made restarted the steady time).
      {0, -1000, {}, GAMEPLAY_ABC::MOVE_WALK},
      {0, -1000, {}, GAMEPLAY_ABC::MOVE_WALK},
      {0, -1000, {"Walk 180"}, GAMEPLAY_ABC::MOVE_WALK},
      // Released: the stop waits as well.
      {0, 0, {}, GAMEPLAY_ABC::MOVE_WALK},
      {0, 0, {}, GAMEPLAY_ABC::MOVE_WALK},
      {0, 0, {}, GAMEPLAY_ABC::MOVE_WALK},
      {0, 0, {"StopMoving 0"}, GAMEPLAY_ABC::MOVE_STOP},
      {0, 0, {"StopMoving 0"}, GAMEPLAY_ABC::MOVE_STOP},
      // A magnitude changing by more than 50 every frame never settles.
      {400, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {460, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {520, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {580, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {640, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      // By 49 it is steady.
      {689, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {738, 0, {}, GAMEPLAY_ABC::MOVE_STOP},
      {787, 0, {"Walk 90"}, GAMEPLAY_ABC::MOVE_WALK},
  };
  int frame = 0;
  for (const STEP& step : steps) {
    Stick(step.x, step.y);
    Frame(16.0f);
    EXPECT_EQ(TakeCalls(), step.calls) << "frame " << frame;
    EXPECT_EQ(g->GetMoveState(), step.state) << "frame " << frame;
    ++frame;
  }
}

TEST_F(PadBasedGameplayTest, RunsWaitForASteadyStickAndARefusedRunLeavesTheState) {
  const std::vector<int32_t> runner = {HUMAN_MOTION_KIT::START_RUN, HUMAN_MOTION_KIT::RUN, HUMAN_MOTION_KIT::STOP_RUN,
                                       HUMAN_MOTION_KIT::RUN_TURN};
  PAD_GAMEPLAY* g = NewGameplay(runner);
  ASSERT_NE(g, nullptr);
  // Without the run button the character walks.
  Stick(1000, 0);
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk 90"}));
  g = NewGameplay(runner);
  g->SetRunButton(1);

  // 50 ms frames add 1.5: the run waits for one steady frame.
  Stick(1000, 0);
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
  // The kit refuses the run: the state stays (it is tried again).
  m_link.refused = {"Run"};
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Run 90"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_STOP);
  m_link.refused.clear();
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Run 90"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_RUN);
  EXPECT_FLOAT_EQ(g->GetSpeedFactor(), 1.1f);

  // Running, a turn beyond 135 with run-turn animations waits while the
  // stick is unsteady (1000 to 500), then goes.
  Stick(0, -500);
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(g->RequestRun(180.0f));
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Run 180"}));
  // Within 135 it goes at once whatever the steadiness.
  Stick(1000, 0);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Run 90"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_RUN);
}

TEST_F(PadBasedGameplayTest, TheSpeedCurvesEaseFromTheDeadZoneToFullDeflection) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  g->SetWalkSpeeds(0.5f, 1.5f);
  g->SetRunSpeeds(1.0f, 3.0f);
  // t = (n - 0.25) / 0.75, s = 3t^2 - 2t^3.
  const struct {
    float n;
    float walk;
    float run;
  } rows[] = {
      {0.25f, 0.5f, 1.0f}, {0.625f, 1.0f, 2.0f}, {1.0f, 1.5f, 3.0f}, {0.4375f, 0.65625f, 1.3125f},
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(g->GetWalkSpeed(row.n), row.walk, 1e-5f) << row.n;
    EXPECT_NEAR(g->GetRunSpeed(row.n), row.run, 1e-5f) << row.n;
  }
  // A dead zone of full scale leaves no range: full speed, no division by 0.
  g->SetDeadZone(1.0f);
  EXPECT_EQ(g->GetWalkSpeed(1.0f), 1.5f);
  g->SetDeadZone(0.25f);
  // The walk's speed factor follows the stick.
  Stick(625, 0);
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk 90"}));
  EXPECT_NEAR(g->GetSpeedFactor(), 1.0f, 1e-5f);
}

// ---------------------------------------------------------------- digital flags

TEST_F(PadBasedGameplayTest, DigitalFlagsTurnAtTheKitRateAndOrientAStandingCharacter) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  HUMAN_MOTION_KIT::From(Entity()->GetMotionKit())->SetMinTurnSpeed(120.0f);
  g->SetAnalogStickMode(false);
  g->SetPadAsStick(false);
  using KCORE::OBJ_BUTTON;
  // Left alone: a standing character orients by 90; the heading is 120 x
  // 1.5 / 30 = 6 degrees.
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 1);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Orient 90"}));
  EXPECT_NEAR(g->ComputeHeading(), 6.0f, 1e-4f);
  // Up with it walks while turning left (n is 1 with up).
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 1);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk 6"}));
  // Left and right cancel.
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_RIGHT, 1);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk 0"}));
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 0);
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Walk -6"}));
  // Without up: right orients by -90 a standing character, or one walking
  // backward; down by 180; a walking one is stopped instead (once steady).
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_UP, 0);
  m_link.attitude = HUMAN_MOTION_KIT::WALK_BACKWARD;
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Orient -90"}));
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_RIGHT, 0);
  Pad(OBJ_BUTTON, PAD_GAMEPLAY::DPAD_DOWN, 1);
  m_link.attitude = HUMAN_MOTION_KIT::STAND;
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"Orient 180"}));
  m_link.attitude = HUMAN_MOTION_KIT::WALK;
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"StopMoving 0"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_STOP);
}

// ---------------------------------------------------------------- camera reference modes

TEST_F(PadBasedGameplayTest, EachCameraReferenceModeTakesTheCameraWhenItSays) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // Without a camera system the orientation keeps its value (identity).
  Stick(1000, 0);
  EXPECT_NEAR(g->ComputeHeading(), 90.0f, 1e-3f);
  PAD_CAM_SYSTEM* system = GiveCameraSystem(*g);
  // The character faces 10 degrees left: every heading loses 10.
  Entity()->SetGlobalRotation(PadYaw(10.0f));
  const auto camera = [&](float degrees) { Camera()->SetGlobalRotation(PadYaw(degrees)); };
  struct STEP {
    const char* what;
    int32_t mode;
    int32_t state;
    float cameraYaw;
    int32_t x;
    int32_t y;
    float heading;
  };
  const int32_t STOP = GAMEPLAY_ABC::MOVE_STOP;
  const int32_t WALK = GAMEPLAY_ABC::MOVE_WALK;
  const STEP steps[] = {
      // Mode 0: taken while stopped only.
      {"0 stopped", 0, STOP, 30.0f, 1000, 0, 110.0f},
      {"0 moving keeps it", 0, WALK, 60.0f, 1000, 0, 110.0f},
      {"0 stopped again", 0, STOP, 60.0f, 1000, 0, 140.0f},
      // Unknown modes behave as 0.
      {"7 moving keeps it", 7, WALK, 90.0f, 1000, 0, 140.0f},
      // Mode 3: every frame.
      {"3 moving follows", 3, WALK, 90.0f, 1000, 0, 170.0f},
      {"3 moving follows again", 3, WALK, 0.0f, 1000, 0, 80.0f},
      // Mode 2: a heading beyond 20 takes the camera for the next frames.
      {"2 within 20", 2, WALK, 30.0f, 342, 940, 10.0f},
      {"2 still the old frame", 2, WALK, 30.0f, 1000, 0, 80.0f},
      {"2 taken", 2, WALK, 30.0f, 1000, 0, 110.0f},
      // Mode 1: stopped resets the reference to the stick (right).
      {"1 stopped resets", 1, STOP, 30.0f, 1000, 0, 110.0f},
      {"1 turned 10", 1, WALK, 60.0f, 985, 174, 100.0f},
      {"1 turned 45 takes the camera", 1, WALK, 60.0f, 707, 707, 95.0f},
      {"1 locked", 1, WALK, 90.0f, 1000, 0, 140.0f},
      {"1 locked, turned", 1, WALK, 90.0f, 707, -707, 185.0f - 360.0f},
  };
  for (const STEP& step : steps) {
    camera(step.cameraYaw);
    g->SetCameraReferenceMode(step.mode);
    g->SetMoveState(step.state);
    Stick(step.x, step.y);
    EXPECT_NEAR(g->ComputeHeading(), step.heading, 0.1f) << step.what;
  }
  EXPECT_TRUE(g->IsReferenceLocked());
  // A camera change resets the reference (here to 45 degrees right of
  // down) without taking the camera; a turn of 45 from it takes it.
  camera(0.0f);
  system->SetViewCheckCount(2);
  Stick(707, 707);
  EXPECT_NEAR(g->ComputeHeading(), 95.0f, 0.1f);
  EXPECT_EQ(system->GetViewCheckCount(), 0);
  EXPECT_FALSE(g->IsReferenceLocked());
  Stick(1000, 0);
  EXPECT_NEAR(g->ComputeHeading(), 80.0f, 0.1f);
  EXPECT_TRUE(g->IsReferenceLocked());
  // The mode-changed flag counts as a change too.
  camera(30.0f);
  system->SetModeChangedThisFrame(true);
  Stick(0, 1000);
  EXPECT_NEAR(g->ComputeHeading(), -10.0f, 0.1f);
  EXPECT_FALSE(g->IsReferenceLocked());
}

// ---------------------------------------------------------------- stairs

TEST_F(PadBasedGameplayTest, OnStairsTheStickWalksUpOrDownTurnsRoundAndRuns) {
  const std::vector<int32_t> stairs = {HUMAN_MOTION_KIT::WALK_UPSTAIRS, HUMAN_MOTION_KIT::WALK_DOWNSTAIRS};
  const std::vector<int32_t> running = {HUMAN_MOTION_KIT::WALK_UPSTAIRS, HUMAN_MOTION_KIT::WALK_DOWNSTAIRS,
                                        HUMAN_MOTION_KIT::START_RUN, HUMAN_MOTION_KIT::RUN,
                                        HUMAN_MOTION_KIT::STOP_RUN};
  // Camera and stairs frames are the identity, the character faces them:
  // stick down (+z) is heading 0, stick up 180; the stairs heading is 0.
  struct ROW {
    const char* what;
    bool runner;
    bool facingUp;
    int32_t x;
    int32_t y;
    bool downFlag;
    int32_t attitude;
    int32_t stateBefore;
    bool refuse;
    PAD_LINES calls;
    int32_t state;
    bool reversed;
    float strafe;
  };
  const int32_t STOP = GAMEPLAY_ABC::MOVE_STOP;
  const int32_t RUN = GAMEPLAY_ABC::MOVE_RUN;
  const int32_t STAND = HUMAN_MOTION_KIT::STAND;
  const ROW rows[] = {
      {"up the stairs", false, true, 707, 707, false, STAND, STOP, false, {"WalkUpstairs 0"},
       GAMEPLAY_ABC::MOVE_UPSTAIRS, false, 0.1f},
      {"down the stairs", false, false, 707, 707, false, STAND, STOP, false, {"WalkDownstairs 0"},
       GAMEPLAY_ABC::MOVE_DOWNSTAIRS, false, 0.1f},
      {"refused", false, true, 0, 1000, false, STAND, STOP, true, {"WalkUpstairs 0"}, STOP, false, 0.0f},
      {"released", false, true, 0, 0, false, STAND, STOP, false, {"StopMoving 0"}, STOP, false, 0.0f},
      {"towards the bottom turns round", false, true, 0, -1000, false, STAND, STOP, false, {"OrientOnStairs 180"},
       STOP, true, 0.0f},
      {"refused turn", false, true, 0, -1000, false, STAND, STOP, true, {"OrientOnStairs 180"}, STOP, false, 0.0f},
      {"already turning round", false, true, 0, -1000, false, HUMAN_MOTION_KIT::ORIENT_STAIRS, STOP, false, {}, STOP,
       false, 0.0f},
      {"down held, stick released", false, true, 0, 0, true, STAND, STOP, false, {"OrientOnStairs 180"}, STOP, true,
       0.0f},
      {"running back down turns round", true, true, 0, -1000, false, HUMAN_MOTION_KIT::RUN, RUN, false, {"Run 180"},
       RUN, true, 0.0f},
      {"running while turning", true, true, 0, -1000, false, HUMAN_MOTION_KIT::RUN_TURN, RUN, false, {"Run 180"}, RUN,
       false, 0.0f},
      {"running up the stairs", true, true, 707, 707, false, HUMAN_MOTION_KIT::RUN, RUN, false, {"Run 0"}, RUN, false,
       0.1f},
  };
  for (const ROW& row : rows) {
    PAD_GAMEPLAY* g = NewGameplay(row.runner ? running : stairs);
    ASSERT_NE(g, nullptr) << row.what;
    g->SetRunButton(row.runner ? 1 : 0);
    g->SetOnStairs(true);
    g->SetFacingUp(row.facingUp);
    g->SetSecondZoneActive(true);
    g->SetMoveState(row.stateBefore);
    if (row.downFlag) {
      g->SetAnalogStickMode(false);
      Pad(KCORE::OBJ_AXIS_Y, 0, 1000);
    } else {
      Stick(row.x, row.y);
    }
    m_link.attitude = row.attitude;
    if (row.refuse) m_link.refused = {"WalkUpstairs", "OrientOnStairs"};
    Entity()->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
    Frame();
    EXPECT_EQ(TakeCalls(), row.calls) << row.what;
    EXPECT_EQ(g->GetMoveState(), row.state) << row.what;
    EXPECT_EQ(g->IsFacingUp(), row.reversed ? !row.facingUp : row.facingUp) << row.what;
    EXPECT_EQ(g->IsSecondZoneActive(), !row.reversed) << row.what;
    // Reversed: the stairs frame is half a turn about the vertical axis.
    EXPECT_NEAR(std::fabs(g->GetStairsFrame().y), row.reversed ? 1.0f : 0.0f, 1e-5f) << row.what;
    EXPECT_NEAR(Entity()->GetGlobalPosition().x, row.strafe, 1e-4f) << row.what;
    g->SetActive(false);
  }
}

// ---------------------------------------------------------------- switches, methods, image

TEST_F(PadBasedGameplayTest, SwitchingOnStandsTheCharacterAndResetsTheInputSwitchingOffLeavesIt) {
  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  Stick(600, -300);
  g->SetActive(false);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(g->GetStickX(), 600);
  g->SetActive(true);
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"ResetToStand"}));
  EXPECT_EQ(g->GetStickX(), 0);
  EXPECT_EQ(g->GetStickY(), 0);
  // Without the gameplay-control flag the character is stopped, nothing
  // more.
  Stick(1000, 0);
  Entity()->SetFlag(SINT::SEF_GAMEPLAY_CONTROLLED, false);
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), (PAD_LINES{"StopMoving 0", "StopMoving 0"}));
  // A paused gameplay is not updated.
  Entity()->SetFlag(SINT::SEF_GAMEPLAY_CONTROLLED, true);
  COM_INSTANCE self(m_gameplay);
  PAD_GAMEPLAY::GetClassDescriptor()->CallMethod(GAMEPLAY_ABC::METHOD_PAUSE, &self, nullptr, nullptr);
  Frame();
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PadBasedGameplayTest, TheClassRegistersMethods54To58AsAPausableGameplayTheShellMakes) {
  KCOM::COMMUNICATOR_DESCRIPTOR* d = PAD_GAMEPLAY::GetClassDescriptor();
  for (int32_t n : {16, 39, 40, 53, 54, 55, 56, 57, 58}) EXPECT_NE(d->GetMethodDescriptor(n), nullptr) << n;
  EXPECT_FALSE(d->IsAbstract());
  bool pausable = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) pausable = pausable || GetPausableClass(i) == d;
  EXPECT_TRUE(pausable);
  bool registered = false;
  for (int32_t i = 0; i < SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptorCount(); ++i)
    registered = registered || SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptor(i) == d;
  EXPECT_TRUE(registered);

  // The shell's pad gameplay is one.
  const COM_INSTANCE made = SINT::SHELL_GAMEPLAY_LINK::Get().CreatePadGameplay();
  EXPECT_NE(PAD_GAMEPLAY::From(made), nullptr);

  PAD_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  const float spare = 0.3f;
  Call(PAD_GAMEPLAY::METHOD_SET_SPARE_VALUE, &spare);
  EXPECT_EQ(g->GetSpareValue(), 0.3f);
  const int32_t mode = 9;
  Call(PAD_GAMEPLAY::METHOD_SET_CAMERA_REFERENCE_MODE, &mode);
  EXPECT_EQ(g->GetCameraReferenceMode(), 9);
  const char on = 1;
  Call(GAMEPLAY_ABC::METHOD_SET_RUN_ALLOWED, &on);
  EXPECT_TRUE(g->IsRunAllowed());
}

TEST_F(PadBasedGameplayTest, TheStoredImageRoundTripsAndTheLoadedGameplayHearsItsPad) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, PAD_GAMEPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), PAD_GAMEPLAY::IMAGE_SIZE);
  constexpr int32_t kId = 44;
  constexpr int32_t kEntityId = 45;
  DATABANK_WRITER writer;
  // The controlled entity, a script camera stored beside the gameplay.
  {
    const COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
    ASSERT_GE(writer.AddObject(SINT::SCRIPT_CAMERA::CLASS_ID, kEntityId, SINT::SCRIPT_CAMERA::From(camera)), 0);
  }
  {
    PAD_GAMEPLAY stored(PAD_GAMEPLAY::GetClassDescriptor(), nullptr);
    stored.SetMoveState(GAMEPLAY_ABC::MOVE_WALK);
    stored.SetCameraReferenceMode(2);
    stored.SetDeadZone(0.3f);
    stored.SetPadAsStick(false);
    stored.SetRunSpeeds(0.6f, 1.4f);
    stored.OnInputEvent(GAMEPLAY_ABC::EVENT_BUTTON, PAD_GAMEPLAY::DPAD_LEFT, 1);
    stored.OnInputEvent(GAMEPLAY_ABC::EVENT_AXIS_Y, 0, -700);
    // This image names no pad (the one the constructor made is left out).
    stored.SetPad(COM_INSTANCE());
    const int32_t object = writer.AddObject(PAD_GAMEPLAY::CLASS_ID, kId, &stored);
    ASSERT_GE(object, 0);
    writer.SetWord(object, GAMEPLAY_ABC::ENTITY_OFFSET,
                   PACKED_COM_ID::Pack(SINT::SCRIPT_CAMERA::CLASS_ID, kEntityId).GetValue());
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), PAD_GAMEPLAY::IMAGE_SIZE);
    const auto word = [&](uint32_t offset) {
      uint32_t v = 0;
      std::memcpy(&v, &image[offset], 4);
      return v;
    };
    const auto real = [&](uint32_t offset) {
      float v = 0.0f;
      std::memcpy(&v, &image[offset], 4);
      return v;
    };
    EXPECT_EQ(word(PAD_GAMEPLAY::CAMERA_REFERENCE_MODE_OFFSET), 2u);
    EXPECT_EQ(static_cast<int32_t>(word(PAD_GAMEPLAY::STICK_Y_OFFSET)), -700);
    EXPECT_EQ(real(PAD_GAMEPLAY::DEAD_ZONE_OFFSET), 0.3f);
    EXPECT_EQ(real(PAD_GAMEPLAY::RUN_SPEED_HIGH_OFFSET), 1.4f);
    EXPECT_EQ(real(PAD_GAMEPLAY::SPARE_VALUE_OFFSET), 0.7f);
    EXPECT_EQ(real(PAD_GAMEPLAY::REREFERENCE_ANGLE_OFFSET), 20.0f);
    EXPECT_EQ(image[PAD_GAMEPLAY::LEFT_OFFSET], 1);
    EXPECT_EQ(image[PAD_GAMEPLAY::PAD_AS_STICK_OFFSET], 0);
    EXPECT_EQ(image[PAD_GAMEPLAY::ANALOG_STICK_MODE_OFFSET], 1);
    EXPECT_EQ(word(GAMEPLAY_ABC::MOVE_STATE_OFFSET), static_cast<uint32_t>(GAMEPLAY_ABC::MOVE_WALK));
  }
  m_database->AddObject(SINT::SCRIPT_CAMERA::CLASS_ID, kEntityId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(PAD_GAMEPLAY::CLASS_ID, kId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kId, PAD_GAMEPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<PAD_GAMEPLAY*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMoveState(), GAMEPLAY_ABC::MOVE_WALK);
  EXPECT_EQ(loaded->GetCameraReferenceMode(), 2);
  EXPECT_EQ(loaded->GetDeadZone(), 0.3f);
  EXPECT_FALSE(loaded->IsPadAsStick());
  EXPECT_TRUE(loaded->IsAnalogStickMode());
  EXPECT_TRUE(loaded->IsLeft());
  EXPECT_EQ(loaded->GetStickY(), -700);
  EXPECT_EQ(loaded->GetSteadinessTolerance(), 0.05f);
  EXPECT_EQ(loaded->GetSteadinessDelay(), 1.0f);
  // The entity's word became a reference to the stored camera.
  COM_HANDLE* entity = FindHandle(kEntityId, SINT::SCRIPT_CAMERA::CLASS_ID);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(loaded->GetEntity().GetHandle(), entity);
  EXPECT_NE(loaded->GetEntityObject(), nullptr);
  // The image named no pad: the loaded gameplay has one of its own, bound
  // to the scripted pad and heard (the base's dispatch stores the axes).
  ASSERT_NE(loaded->GetPadObject(), nullptr);
  Pad(KCORE::OBJ_AXIS_X, 0, 420);
  EXPECT_EQ(loaded->GetAxisX(), 420);
}

}  // namespace
}  // namespace VYN::TEST

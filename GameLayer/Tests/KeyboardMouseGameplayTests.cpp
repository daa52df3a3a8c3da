// The keyboard-and-mouse gameplay and its multi-device base, driven through
// the real input layer by the scripted keyboard and mouse on the stepping
// time source: the configured keys (back wins over forward, right over
// left), both mouse buttons walking forward with the later right release
// leaving the camera mode alone, the steering heading's bound and decay,
// the four frame modes, turn-and-walk turns that cancel, turns on the spot
// with the kit's orient animation, the stairs limit of 100 degrees, the
// pending mouse values, methods 54 to 56, the display's flag and the stored
// image. Test-only classes: a camera system of a chosen kind (6930).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::GAMEPLAY_ABC;
using SINT::HUMAN_MOTION_KIT;
using SINT::KEYBOARD_MOUSE_GAMEPLAY;
using SINT::MULTI_DEVICE_GAMEPLAY_ABC;
using KBM_LINES = std::vector<std::string>;

constexpr float KBM_PI = 3.14159265f;

std::string KbmNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

SINT::ANIM* KbmAnim(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<SINT::ANIM*>(reference.GetCommunicator(0));
}

QUATERNION KbmYaw(float degrees) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * KBM_PI / 180.0f); }

// ---------------------------------------------------------------- the tests' classes

// A camera system of the kind the test gives, noting the mode turns.
class KBM_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6930;

  KBM_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {}

  int32_t GetSystemKind() override { return kind; }
  void ComputeCamera() override {}
  void FrameUpdate() override {}
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}
  void TurnModeForward() override {
    ++forwardTurns;
    CAM_SYSTEM_ABC::TurnModeForward();
  }

  int32_t kind = KIND_ZONE;
  int32_t forwardTurns = 0;
};

void InitKbmCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_kbmCamSystemDescriptor(VYN_STRING(""), KBM_CAM_SYSTEM::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(KBM_CAM_SYSTEM)),
                                                       &InitKbmCamSystemClass, VYN_STRING(""),
                                                       CAM_SYSTEM_ABC::GetClassDescriptor());
void InitKbmCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<KBM_CAM_SYSTEM, &s_kbmCamSystemDescriptor>(descriptor);
}

// The real kits' link with the locomotion requests noted ("Walk 90") and the
// current attitude chosen by the test (IsTurning and the like read it).
class KBM_MOTION_LINK : public SINT::MOTION_ENTITY_LINK {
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

  bool Note(const char* name, float v) {
    calls.push_back(std::string(name) + " " + KbmNumber(v));
    return answer;
  }

  KBM_LINES calls;
  int32_t attitude = HUMAN_MOTION_KIT::STAND;
  bool answer = true;
};

// ---------------------------------------------------------------- fixture

class KeyboardMouseGameplayTest : public DATABANK_TEST {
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
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    KCORE::TIME::Instance()->Update();
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    KSERV::INPUT::SetDeviceListFactory(nullptr);
    KSERV::INPUT::DeleteInstance();
    m_inputReady = KSERV::INPUT::Instance()->Init();
    GAMEPLAY_ABC::ClearModeLatches();
    SINT::SetMouseSteering(false);
  }
  void TearDown() override {
    m_gameplay.Clear();
    m_held.clear();
    CAM_SYSTEM_ABC::ClearCameraSystemList();
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::WORLD::SetKeyboardMouseGameplayActive(false);
    SINT::SetMouseSteering(false);
    KSERV::INPUT::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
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

  // A human kit whose data holds one record per attitude given (orient
  // records with their sectors), on an entity the gameplay drives.
  struct KIT_RECORD {
    int32_t attitude;
    float start = 0.0f;
    float range = 0.0f;
    float speed = 1.0f;
  };
  HUMAN_MOTION_KIT* NewKit(SINT::SCRIPT_ENTITY_ABC& entity, const std::vector<KIT_RECORD>& records) {
    const COM_INSTANCE data = New(SINT::MOTION_KIT_DATA::GetClassDescriptor());
    SINT::MOTION_KIT_DATA* d = SINT::MOTION_KIT_DATA::From(data);
    for (const KIT_RECORD& r : records) {
      auto record = std::make_unique<SINT::MOTION_KIT_ANIM>();
      record->attitudeCode = r.attitude;
      record->headingStart = r.start;
      record->headingRange = r.range;
      record->animation = New(SINT::ANIM::GetClassDescriptor());
      KbmAnim(record->animation)->SetSpeed(r.speed);
      d->AddRecord(std::move(record));
    }
    const COM_INSTANCE kit = New(HUMAN_MOTION_KIT::GetClassDescriptor());
    HUMAN_MOTION_KIT::From(kit)->SetData(data);
    entity.SetMotionKit(kit);
    return HUMAN_MOTION_KIT::From(kit);
  }

  // The gameplay (made after the input service, so that its mouse and
  // keyboard bind to the scripted ones) driving a script camera standing
  // in for the character, switched on; no camera system unless asked.
  KEYBOARD_MOUSE_GAMEPLAY* NewGameplay(bool cameraRelative = true, std::vector<KIT_RECORD> records = {}) {
    EXPECT_TRUE(m_gameplay.CreateNewFromDescriptor(KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor(), VYN_STRING("")));
    KEYBOARD_MOUSE_GAMEPLAY* g = KEYBOARD_MOUSE_GAMEPLAY::From(m_gameplay);
    if (g == nullptr) return nullptr;
    m_entity = Hold(SINT::SCRIPT_CAMERA::Create());
    SINT::SCRIPT_ENTITY_ABC* entity = SINT::SCRIPT_ENTITY_ABC::From(m_entity);
    entity->SetFlag(SINT::SEF_GAMEPLAY_CONTROLLED, true);
    NewKit(*entity, records);
    g->SetEntity(m_entity);
    g->SetCameraRelative(cameraRelative);
    g->SetActive(true);
    m_link.calls.clear();
    return g;
  }
  // A camera system of the kind with a camera, given to the gameplay.
  KBM_CAM_SYSTEM* GiveCameraSystem(KEYBOARD_MOUSE_GAMEPLAY& g, int32_t kind) {
    const COM_INSTANCE system = New(&s_kbmCamSystemDescriptor);
    auto* s = dynamic_cast<KBM_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(system));
    s->kind = kind;
    m_camera = Hold(SINT::SCRIPT_CAMERA::Create());
    s->SetCamera(m_camera);
    g.SetCameraSystem(system);
    s->SetTarget(m_entity);
    s->Activate();
    return s;
  }
  SINT::SCRIPT_ENTITY_ABC* Entity() { return SINT::SCRIPT_ENTITY_ABC::From(m_entity); }

  // One frame of dtMs: the clock, the input service (the devices' events
  // reach the gameplay), the gameplays' walk, then the running user
  // actions' end-of-walk clearing of the steering flag. Answers whether the
  // steering flag was up during the frame.
  bool Frame(float dtMs = 16.0f) {
    m_time->Advance(dtMs);
    KCORE::TIME::Instance()->Update();
    KSERV::INPUT::Instance()->Update();
    const bool steering = SINT::IsMouseSteering();
    GAMEPLAY_ABC::UpdateGameplays();
    SINT::SetMouseSteering(false);
    return steering;
  }
  KBM_LINES TakeCalls() {
    KBM_LINES calls = m_link.calls;
    m_link.calls.clear();
    return calls;
  }

  KBM_MOTION_LINK m_link;
  STEPPING_TIME* m_time = nullptr;
  SCRIPTED_INPUT_DEVICE m_script;
  bool m_wasActive = false;
  bool m_inputReady = false;
  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_entity;
  COM_INSTANCE m_camera;
  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- keys

TEST_F(KeyboardMouseGameplayTest, CameraRelativeKeysWalkTowardsTheirDirectionBackWinningOverForward) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // The camera frame and the character both face along +z: a key's heading
  // is the yaw from +z to its direction (forward is away from the camera,
  // -z). Up 200, down 208, left 203, right 205.
  const struct {
    std::vector<int32_t> keys;
    KBM_LINES expected;
  } rows[] = {
      {{}, {"StopMoving 0"}},
      {{200}, {"Walk 180"}},
      {{208}, {"Walk 0"}},
      {{200, 208}, {"Walk 0"}},  // back wins
      {{203}, {"Walk -90"}},
      {{205}, {"Walk 90"}},
      {{203, 205}, {"Walk 90"}},  // right wins
      {{208, 205}, {"Walk 45"}},
      {{200, 203}, {"Walk -135"}},
  };
  for (const auto& row : rows) {
    for (int32_t key : row.keys) m_script.Key(key, true);
    Frame();
    KBM_LINES calls = TakeCalls();
    // Headings to whole degrees (the quaternion round trip leaves a few
    // millionths; a half turn may come out as -180).
    for (std::string& call : calls) {
      const size_t space = call.find(' ');
      float degrees = std::round(std::stof(call.substr(space + 1))) + 0.0f;
      if (degrees == -180.0f) degrees = 180.0f;
      call = call.substr(0, space + 1) + KbmNumber(degrees);
    }
    EXPECT_EQ(calls, row.expected) << ::testing::PrintToString(row.keys);
    EXPECT_EQ(g->GetMoveState(), row.keys.empty() ? GAMEPLAY_ABC::MOVE_STOP : GAMEPLAY_ABC::MOVE_WALK);
    for (int32_t key : row.keys) m_script.Key(key, false);
    Frame();
    TakeCalls();
  }

  // The run key runs (the kit can run), a changed key table is read, and
  // the character's and the camera frame's yaws count.
  g = nullptr;
  m_gameplay.Clear();
  g = NewGameplay(true, {{HUMAN_MOTION_KIT::START_RUN}, {HUMAN_MOTION_KIT::RUN}, {HUMAN_MOTION_KIT::STOP_RUN}});
  SINT::GAME_CONFIG::Instance()->SetKeyCode(KEYBOARD_MOUSE_GAMEPLAY::KEY_FORWARD, 17);
  Entity()->SetGlobalRotation(KbmYaw(30.0f));
  g->SetCameraFrame(KbmYaw(50.0f));
  m_script.Key(54, true);
  m_script.Key(17, true);
  Frame();
  const KBM_LINES calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 4), "Run ");
  EXPECT_NEAR(std::stof(calls[0].substr(4)), -160.0f, 1e-3f);
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_RUN);
  EXPECT_TRUE(g->IsKeyForward());
  // The old forward key is now nobody's.
  m_script.Key(17, false);
  m_script.Key(200, true);
  Frame();
  EXPECT_FALSE(g->IsKeyForward());
  // A new entity forgets the held keys.
  m_script.Key(208, true);
  Frame();
  EXPECT_TRUE(g->IsKeyBack());
  g->SetEntity(Hold(SINT::SCRIPT_CAMERA::Create()));
  EXPECT_FALSE(g->IsKeyBack());
}

TEST_F(KeyboardMouseGameplayTest, TurnAndWalkTurnsAtTheKitRateAndLeftAndRightCancel) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay(false, {{HUMAN_MOTION_KIT::ORIENT, 45.0f, 90.0f, 1.5f}});
  ASSERT_NE(g, nullptr);
  HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(Entity()->GetMotionKit());
  kit->SetMinTurnSpeed(120.0f);
  M3D::NODE* node = Entity()->GetNode();
  ASSERT_NE(node, nullptr);
  // The yaw of a matrix, read the same way from the node and from a turn
  // made by SetRotationY (so a turn of the wrong sign shows).
  const auto yawOf = [](const MATRIX& m) { return std::atan2(m.m[2][0], m.m[2][2]); };
  const auto yawOfNode = [&] { return yawOf(node->GetGlobalMatrix()); };
  MATRIX leftTurn;
  leftTurn.SetIdentity();
  leftTurn.SetRotationY(0.2f);

  // A 50 ms frame is 1.5 frames at 30 a second: 120 x 1.5 / 30 = 6 degrees.
  Frame(50.0f);
  TakeCalls();
  m_script.Key(203, true);
  m_time->Advance(50.0f);
  KCORE::TIME::Instance()->Update();
  KSERV::INPUT::Instance()->Update();
  EXPECT_FLOAT_EQ(g->GetMoveHeading(), 6.0f);
  m_script.Key(205, true);
  KSERV::INPUT::Instance()->Update();
  EXPECT_EQ(g->GetMoveHeading(), 0.0f);
  m_script.Key(203, false);
  KSERV::INPUT::Instance()->Update();
  EXPECT_FLOAT_EQ(g->GetMoveHeading(), -6.0f);
  m_script.Key(205, false);
  KSERV::INPUT::Instance()->Update();

  // Both held turn nothing on the spot either: no rotation, no animation.
  const float before = yawOfNode();
  m_script.Key(203, true);
  m_script.Key(205, true);
  Frame(50.0f);
  EXPECT_FLOAT_EQ(yawOfNode(), before);
  EXPECT_FALSE(g->IsTurnAnimPlaying());
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"StopMoving 0"}));
  m_script.Key(205, false);

  // Left alone turns on the spot: 50 x 0.004 radians, and the orient
  // record covering 90 degrees plays with blend 15 at its own speed.
  Frame(50.0f);
  EXPECT_NEAR(yawOfNode() - before, yawOf(leftTurn), 1e-5f);
  EXPECT_GT(yawOf(leftTurn), 0.0f);
  EXPECT_TRUE(g->IsTurnAnimPlaying());
  SINT::ANIM* played = KbmAnim(Entity()->GetScriptAnimation());
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->GetSpeed(), 1.5f);
  EXPECT_FALSE(played->GetFlagA());
  EXPECT_TRUE(played->GetFlagB() && played->GetFlagC() && played->GetFlagD() && played->GetFlagE() &&
              played->GetFlagF());
  EXPECT_EQ(played->GetRepeatCount(), 0);
  EXPECT_TRUE(TakeCalls().empty());
  // Letting go stands the character again.
  m_script.Key(203, false);
  Frame(50.0f);
  EXPECT_FALSE(g->IsTurnAnimPlaying());
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"ResetToStand", "StopMoving 0"}));

  // Right has no record covering -90: the node turns, nothing plays.
  m_script.Key(205, true);
  Frame(50.0f);
  EXPECT_NEAR(yawOfNode() - before, 0.0f, 1e-5f);
  EXPECT_FALSE(g->IsTurnAnimPlaying());
  m_script.Key(205, false);

  // Back alone turns the character round; forward with back walks at 180.
  m_script.Key(208, true);
  Frame();
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"Orient 180"}));
  m_script.Key(200, true);
  Frame();
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"Walk 180"}));
}

// ---------------------------------------------------------------- the mouse

TEST_F(KeyboardMouseGameplayTest, BothButtonsWalkForwardAndALaterRightReleaseLeavesTheCameraMode) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  KBM_CAM_SYSTEM* system = GiveCameraSystem(*g, CAM_SYSTEM_ABC::KIND_ZONE);

  // The right button alone turns the mode forward on release.
  m_script.MouseButton(1, true);
  EXPECT_FALSE(Frame());
  m_script.MouseButton(1, false);
  Frame();
  EXPECT_EQ(system->forwardTurns, 1);
  TakeCalls();

  // Both: steering raised for the frame of the press, the character walks
  // forward (away from the camera) without a key.
  m_script.MouseButton(0, true);
  m_script.MouseButton(1, true);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(g->IsMouseSteer());
  EXPECT_TRUE(g->IsButtonChord());
  const KBM_LINES calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 5), "Walk ");
  EXPECT_NEAR(std::fabs(std::stof(calls[0].substr(5))), 180.0f, 1e-3f);
  EXPECT_FALSE(Frame());
  // Left first, then right: no mode turn; the chord goes with the right.
  m_script.MouseButton(0, false);
  Frame();
  EXPECT_FALSE(g->IsMouseSteer());
  m_script.MouseButton(1, false);
  Frame();
  EXPECT_EQ(system->forwardTurns, 1);
  EXPECT_FALSE(g->IsButtonChord());
  EXPECT_EQ(TakeCalls().back(), "StopMoving 0");

  // Right then left released the other way round: the same.
  m_script.MouseButton(1, true);
  m_script.MouseButton(0, true);
  Frame();
  m_script.MouseButton(1, false);
  m_script.MouseButton(0, false);
  Frame();
  EXPECT_EQ(system->forwardTurns, 1);

  // An inactive camera system is left alone.
  m_script.MouseButton(1, true);
  Frame();
  system->Deactivate();
  m_script.MouseButton(1, false);
  Frame();
  EXPECT_EQ(system->forwardTurns, 1);
}

TEST_F(KeyboardMouseGameplayTest, TheSteeringHeadingStaysWithin90AndDecaysByNineTenthsEvery16Ms) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  SINT::GAME_CONFIG::Instance()->SetKeyCode(KEYBOARD_MOUSE_GAMEPLAY::KEY_FREE_LOOK, 57);
  m_script.MouseButton(0, true);
  m_script.MouseButton(1, true);
  Frame();
  TakeCalls();
  // 400 counts x 3.0 saturate the pending X at 1000: each 16 ms frame adds
  // -1000 x 16 x 0.003 = -48 degrees, clamped to -90; a tenth of the gap is
  // applied (1 - 0.9) and the rest is kept.
  m_script.MouseMotion(400, 0);
  struct STEP {
    float dtMs;
    float walk;
    float kept;
  };
  const STEP steps[] = {
      {16.0f, -4.8f, -43.2f},
      {16.0f, -9.0f, -81.0f},
      {16.0f, -9.0f, -81.0f},
  };
  for (const STEP& s : steps) {
    Frame(s.dtMs);
    EXPECT_EQ(g->GetPendingX(), 1000);
    const KBM_LINES calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].substr(0, 5), "Walk ");
    EXPECT_NEAR(std::stof(calls[0].substr(5)), s.walk, 1e-4f);
    EXPECT_NEAR(g->GetSteerHeading(), s.kept, 1e-4f);
    EXPECT_GE(g->GetSteerHeading(), -90.0f);
  }
  // The free-look key zeroes the pending values: the heading then decays
  // by 0.9 a 16 ms frame, 0.81 over 32 ms.
  m_script.Tap(57);
  const STEP decay[] = {
      {16.0f, -8.1f, -72.9f},
      {32.0f, -13.851f, -59.049f},
  };
  for (const STEP& s : decay) {
    Frame(s.dtMs);
    EXPECT_EQ(g->GetPendingX(), 0);
    const KBM_LINES calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(std::stof(calls[0].substr(5)), s.walk, 1e-3f);
    EXPECT_NEAR(g->GetSteerHeading(), s.kept, 1e-3f);
  }
  // The other way, the bound holds at +90.
  m_script.MouseMotion(-400, 0);
  for (int32_t i = 0; i < 4; ++i) {
    Frame();
    EXPECT_LE(g->GetSteerHeading(), 90.0f);
    EXPECT_GE(g->GetSteerHeading(), -90.0f);
  }
  EXPECT_NEAR(g->GetSteerHeading(), 81.0f, 1e-3f);
  // Steering ends with the buttons: the heading is forgotten.
  m_script.MouseButton(0, false);
  m_script.MouseButton(1, false);
  Frame();
  EXPECT_EQ(g->GetSteerHeading(), 0.0f);
}

TEST_F(KeyboardMouseGameplayTest, MousePendingValuesAccumulateWhileLeftOrMiddleAndResetOnEveryButton) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GetMouse(), nullptr);
  ASSERT_NE(g->GetKeyboard(), nullptr);
  ASSERT_NE(g->GetPadDevice(), nullptr);
  EXPECT_EQ(g->GetPadDevice()->GetObserver()->GetMode(), KEYBOARD_MOUSE_GAMEPLAY::PAD_OBSERVER_MODE);
  EXPECT_EQ(g->GetLookDeadZone(), 0.01f);
  // The devices' own handlers hear nothing: the gameplay took their place.
  EXPECT_FALSE(g->GetMouse()->RemoveObserverCallback(g->GetMouse()->GetInputForwarder(), g->GetMouse()));

  // Motion without a button is dropped.
  m_script.MouseMotion(10, 10);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 0);
  const struct {
    const char* what;
    int32_t button;  // -1: none
    bool down;
    int32_t dx, dy;
    int32_t x, y;
  } rows[] = {
      {"left pressed resets", 0, true, 0, 0, 0, 0},
      {"x3", -1, false, 7, -2, 21, -6},
      {"accumulates", -1, false, 7, -2, 42, -12},
      {"saturates", -1, false, 500, -500, 1000, -1000},
      {"stays", -1, false, 0, 0, 1000, -1000},
      {"right pressed resets", 1, true, 0, 0, 0, 0},
      {"left with right still accumulates", -1, false, 3, 0, 9, 0},
      {"left released", 0, false, 0, 0, 0, 0},
      {"right alone replaces", -1, false, 30, 30, 90, 90},
      {"right released", 1, false, 0, 0, 0, 0},
      {"middle", 2, true, 5, 5, 15, 15},
      {"middle released", 2, false, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    if (row.button >= 0) m_script.MouseButton(row.button, row.down);
    if (row.dx != 0 || row.dy != 0) m_script.MouseMotion(row.dx, row.dy);
    Frame();
    EXPECT_EQ(g->GetPendingX(), row.x) << row.what;
    EXPECT_EQ(g->GetPendingY(), row.y) << row.what;
  }

  // Method 54 sets the sensitivity; input switched off hears nothing.
  const float half = 0.5f;
  COM_INSTANCE self(m_gameplay);
  KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor()->CallMethod(MULTI_DEVICE_GAMEPLAY_ABC::METHOD_SET_MOUSE_SENSITIVITY,
                                                           &self, nullptr, const_cast<float*>(&half));
  EXPECT_EQ(g->GetMouseSensitivity(), 0.5f);
  m_script.MouseButton(0, true);
  m_script.MouseMotion(9, 0);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 4);
  g->SetInputEnabled(false);
  m_script.MouseMotion(9, 0);
  m_script.Key(200, true);
  Frame();
  EXPECT_EQ(g->GetPendingX(), 4);
  EXPECT_FALSE(g->IsKeyForward());
}

TEST_F(KeyboardMouseGameplayTest, AGameplayThatGoesLeavesItsDevicesQuiet) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  // A script keeps the keyboard; the gameplay goes.
  const COM_INSTANCE keyboard = g->GetDevices()[1];
  SINT::KEYBOARD* k = SINT::KEYBOARD::From(keyboard);
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->RemoveObserverCallback(&MULTI_DEVICE_GAMEPLAY_ABC::KeyboardInputCallback, g));
  k->AddObserverCallback(&MULTI_DEVICE_GAMEPLAY_ABC::KeyboardInputCallback, g);
  m_gameplay.Clear();
  EXPECT_FALSE(k->RemoveObserverCallback(&MULTI_DEVICE_GAMEPLAY_ABC::KeyboardInputCallback, g));
  m_script.Key(200, true);
  Frame();
}

// ---------------------------------------------------------------- frame modes

TEST_F(KeyboardMouseGameplayTest, TheFourFrameModesTakeTheCameraFrameEachTheirWay) {
  ASSERT_TRUE(m_inputReady);
  // The back key walks towards the camera frame's +z: the heading is the
  // frame's yaw (the character faces +z); the left key (in its place) 90
  // degrees less.
  struct STEP {
    float cameraYaw;
    bool moving;
    bool left;
    bool cameraChanged;
    float heading;
  };
  const struct {
    int32_t mode;
    std::vector<STEP> steps;
  } modes[] = {
      // Taken while standing only.
      {0, {{30, false, false, false, 30}, {60, true, false, false, 30}, {60, true, true, false, -60},
           {60, false, false, false, 60}}},
      // Taken while standing, and again once the keys turn more than 20
      // degrees from where they pointed at the reset; a camera change
      // resets.
      {1, {{30, false, false, false, 30}, {60, true, false, false, 30}, {60, true, true, false, -30},
           {90, true, false, false, 60}, {90, true, true, false, -30}, {90, true, false, true, 60},
           {90, true, true, false, 0}}},
      // Taken again for the next frame once the heading passes 20 degrees.
      {2, {{10, false, false, false, 10}, {50, true, false, false, 10}, {50, true, false, false, 10},
           {40, false, false, false, 40}, {60, true, false, false, 40}, {60, true, false, false, 60}}},
      // The frame of the last stand, one frame old; the camera is tracked
      // while moving.
      {3, {{30, false, false, false, 0}, {60, false, false, false, 30}, {90, true, false, false, 30},
           {120, true, false, false, 30}, {150, false, false, false, 120}}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << m.mode);
    m_gameplay.Clear();
    KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
    ASSERT_NE(g, nullptr);
    KBM_CAM_SYSTEM* system = GiveCameraSystem(*g, CAM_SYSTEM_ABC::KIND_ZONE);
    COM_INSTANCE self(m_gameplay);
    const int32_t mode = m.mode;
    KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor()->CallMethod(KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_FRAME_MODE, &self,
                                                             nullptr, const_cast<int32_t*>(&mode));
    ASSERT_EQ(g->GetFrameMode(), m.mode);
    m_script.Key(208, true);
    KSERV::INPUT::Instance()->Update();
    int32_t index = 0;
    for (const STEP& s : m.steps) {
      SCOPED_TRACE(testing::Message() << "step " << index++);
      SINT::SCRIPT_CAMERA::From(m_camera)->SetGlobalRotation(KbmYaw(s.cameraYaw));
      g->SetMoveState(s.moving ? GAMEPLAY_ABC::MOVE_WALK : GAMEPLAY_ABC::MOVE_STOP);
      system->SetModeChangedThisFrame(s.cameraChanged);
      m_script.Key(208, !s.left);
      m_script.Key(203, s.left);
      KSERV::INPUT::Instance()->Update();
      EXPECT_NEAR(g->GetMoveHeading(), s.heading, 1e-3f);
    }
    m_script.Key(208, false);
    m_script.Key(203, false);
    KSERV::INPUT::Instance()->Update();
  }
}

TEST_F(KeyboardMouseGameplayTest, AViewCheckCountIsACameraChangeAndIsReadOnce) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  KBM_CAM_SYSTEM* system = GiveCameraSystem(*g, CAM_SYSTEM_ABC::KIND_ZONE);
  g->SetFrameMode(KEYBOARD_MOUSE_GAMEPLAY::FRAME_RESYNC_ON_KEYS);
  m_script.Key(208, true);
  KSERV::INPUT::Instance()->Update();
  SINT::SCRIPT_CAMERA::From(m_camera)->SetGlobalRotation(KbmYaw(30.0f));
  EXPECT_NEAR(g->GetMoveHeading(), 30.0f, 1e-3f);
  g->SetMoveState(GAMEPLAY_ABC::MOVE_WALK);
  // Left resyncs once; the frame then stays.
  SINT::SCRIPT_CAMERA::From(m_camera)->SetGlobalRotation(KbmYaw(70.0f));
  m_script.Key(208, false);
  m_script.Key(203, true);
  KSERV::INPUT::Instance()->Update();
  EXPECT_NEAR(g->GetMoveHeading(), -20.0f, 1e-3f);
  EXPECT_TRUE(g->IsResynced());
  SINT::SCRIPT_CAMERA::From(m_camera)->SetGlobalRotation(KbmYaw(100.0f));
  EXPECT_NEAR(g->GetMoveHeading(), -20.0f, 1e-3f);
  // A view check resets the reference: the next turn of the keys resyncs.
  system->SetViewCheckCount(2);
  m_script.Key(203, false);
  m_script.Key(208, true);
  KSERV::INPUT::Instance()->Update();
  EXPECT_NEAR(g->GetMoveHeading(), 70.0f, 1e-3f);
  EXPECT_EQ(system->GetViewCheckCount(), 0);
  EXPECT_FALSE(g->IsResynced());
  m_script.Key(208, false);
  m_script.Key(203, true);
  KSERV::INPUT::Instance()->Update();
  EXPECT_NEAR(g->GetMoveHeading(), 10.0f, 1e-3f);
}

// ---------------------------------------------------------------- stairs

// A heading of exactly the value asked: the camera frame's yaw nudged by
// the smallest steps until the computed heading is that float.
bool KbmFrameForHeading(KEYBOARD_MOUSE_GAMEPLAY& g, float heading) {
  float yaw = heading;
  for (int32_t i = 0; i < 2000; ++i) yaw = std::nextafter(yaw, -1000.0f);
  for (int32_t i = 0; i < 4000; ++i) {
    g.SetCameraFrame(KbmYaw(yaw));
    if (g.GetMoveHeading() == heading) return true;
    yaw = std::nextafter(yaw, 1000.0f);
  }
  return false;
}

TEST_F(KeyboardMouseGameplayTest, OnStairsExactly100DegreesStartsNoOrientationAndMoreTurnsTheFrame) {
  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay(
      true, {{HUMAN_MOTION_KIT::WALK_UPSTAIRS}, {HUMAN_MOTION_KIT::WALK_DOWNSTAIRS}});
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(HUMAN_MOTION_KIT::From(Entity()->GetMotionKit())->IsStairsCapable());
  g->SetStairsFrameActive(true);
  g->SetFacingUp(true);
  g->SetStairsFrame(QUATERNION());
  m_script.Key(208, true);
  KSERV::INPUT::Instance()->Update();

  ASSERT_TRUE(KbmFrameForHeading(*g, 100.0f));
  GAMEPLAY_ABC::UpdateGameplays();
  KBM_LINES calls = TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].substr(0, 13), "WalkUpstairs ");
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_UPSTAIRS);
  EXPECT_TRUE(g->IsFacingUp());

  // Past 100: the character orients on the stairs and the frame turns
  // round (facing down now, the second zone off).
  ASSERT_TRUE(KbmFrameForHeading(*g, std::nextafter(100.0f, 200.0f)));
  GAMEPLAY_ABC::UpdateGameplays();
  calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 15), "OrientOnStairs ");
  EXPECT_FALSE(g->IsFacingUp());
  EXPECT_NEAR(std::fabs(g->GetStairsFrame().y), 1.0f, 1e-6f);
  // While it orients, nothing more is asked.
  m_link.attitude = HUMAN_MOTION_KIT::ORIENT_STAIRS;
  GAMEPLAY_ABC::UpdateGameplays();
  EXPECT_TRUE(TakeCalls().empty());
  // Facing down, a small heading walks downstairs.
  m_link.attitude = HUMAN_MOTION_KIT::STAND;
  g->SetCameraFrame(KbmYaw(10.0f));
  GAMEPLAY_ABC::UpdateGameplays();
  calls = TakeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].substr(0, 15), "WalkDownstairs ");
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_DOWNSTAIRS);
}

// ---------------------------------------------------------------- the kit data with object id 16

TEST_F(KeyboardMouseGameplayTest, TheKitDataWithObjectId16TurnsTheWalkingCharacterAndWalksItBackwards) {
  ASSERT_TRUE(m_inputReady);
  // Kit data 16 from a databank (the id is the data's), on the gameplay's
  // kit, in the turn-and-walk scheme.
  constexpr int32_t kTurningData = KEYBOARD_MOUSE_GAMEPLAY::TURNING_KIT_DATA_ID;
  DATABANK_WRITER writer;
  {
    SINT::MOTION_KIT_DATA stored(SINT::MOTION_KIT_DATA::GetClassDescriptor(), nullptr);
    auto record = std::make_unique<SINT::MOTION_KIT_ANIM>();
    record->attitudeCode = HUMAN_MOTION_KIT::WALK;
    stored.AddRecord(std::move(record));
    ASSERT_GE(writer.AddObject(SINT::MOTION_KIT_DATA::CLASS_ID, kTurningData, &stored), 0);
  }
  m_database->AddObject(SINT::MOTION_KIT_DATA::CLASS_ID, kTurningData, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE bank = Hold(Store(writer));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kTurningData, SINT::MOTION_KIT_DATA::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  HUMAN_MOTION_KIT::From(Entity()->GetMotionKit())->SetData(COM_INSTANCE(handle));
  M3D::NODE* node = Entity()->GetNode();
  ASSERT_NE(node, nullptr);
  const auto yawOf = [](const MATRIX& m) { return std::atan2(m.m[2][0], m.m[2][2]); };
  const auto turnOf = [&](float radians) {
    MATRIX turn;
    turn.SetIdentity();
    turn.SetRotationY(radians);
    return yawOf(turn);
  };

  // Forward and left: walks turning at the kit's 180 degrees a second
  // (0.48 frames: 2.88 degrees), the node turned by 16 x 0.002 radians.
  Frame();
  TakeCalls();
  m_script.Key(200, true);
  m_script.Key(203, true);
  float yaw = yawOf(node->GetGlobalMatrix());
  Frame(16.0f);
  const KBM_LINES calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 5), "Walk ");
  EXPECT_NEAR(std::stof(calls[0].substr(5)), 2.88f, 1e-4f);
  EXPECT_NEAR(yawOf(node->GetGlobalMatrix()) - yaw, turnOf(0.032f), 1e-5f);
  // A 3-frame step turns by at most 100 x 0.002.
  yaw = yawOf(node->GetGlobalMatrix());
  Frame(100.0f);
  TakeCalls();
  EXPECT_NEAR(yawOf(node->GetGlobalMatrix()) - yaw, turnOf(0.2f), 1e-5f);
  // Back alone walks backwards (heading + 180) instead of orienting.
  m_script.Key(200, false);
  m_script.Key(203, false);
  m_script.Key(208, true);
  Frame();
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"Walk 180"}));
  EXPECT_EQ(g->GetMoveState(), GAMEPLAY_ABC::MOVE_WALK);
}

// ---------------------------------------------------------------- switches, methods, image

TEST_F(KeyboardMouseGameplayTest, SwitchingTheGameplayTellsTheDisplayThroughTheGameLayerState) {
  ASSERT_TRUE(m_inputReady);
  SINT::WORLD::InstallEngineLinks();
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(M3D::GAME_LAYER_STATE::Get().IsKeyboardMouseGameplayActive());
  EXPECT_EQ(TakeCalls(), KBM_LINES{});
  g->SetActive(false);
  EXPECT_FALSE(M3D::GAME_LAYER_STATE::Get().IsKeyboardMouseGameplayActive());
  g->SetActive(true);
  EXPECT_EQ(TakeCalls(), (KBM_LINES{"ResetToStand"}));
  // Switched on again while on: the entity is left as it is.
  g->SetActive(true);
  EXPECT_TRUE(TakeCalls().empty());
  // A gameplay that goes while on takes the flag down with it.
  m_gameplay.Clear();
  EXPECT_FALSE(M3D::GAME_LAYER_STATE::Get().IsKeyboardMouseGameplayActive());
  // One without an entity cannot be switched on: the flag stays down.
  COM_INSTANCE bare;
  ASSERT_TRUE(bare.CreateNewFromDescriptor(KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor(), VYN_STRING("")));
  KEYBOARD_MOUSE_GAMEPLAY::From(bare)->SetActive(true);
  EXPECT_FALSE(M3D::GAME_LAYER_STATE::Get().IsKeyboardMouseGameplayActive());
  bare.Clear();
  SINT::WORLD::UninstallEngineLinks();
}

TEST_F(KeyboardMouseGameplayTest, TheClassRegistersMethods54To56AsAPausableGameplay) {
  KCOM::COMMUNICATOR_DESCRIPTOR* d = KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor();
  for (int32_t n : {16, 39, 40, 53, 54, 55, 56}) EXPECT_NE(d->GetMethodDescriptor(n), nullptr) << n;
  EXPECT_FALSE(d->IsAbstract());
  EXPECT_TRUE(MULTI_DEVICE_GAMEPLAY_ABC::GetClassDescriptor()->IsAbstract());
  bool pausable = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) pausable = pausable || GetPausableClass(i) == d;
  EXPECT_TRUE(pausable);
  const KCOM::CLASS_DESCRIPTOR* registered = nullptr;
  for (int32_t i = 0; i < SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptorCount(); ++i)
    if (SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptor(i) == d) registered = d;
  EXPECT_EQ(registered, d);

  ASSERT_TRUE(m_inputReady);
  KEYBOARD_MOUSE_GAMEPLAY* g = NewGameplay();
  ASSERT_NE(g, nullptr);
  COM_INSTANCE self(m_gameplay);
  const char off = 0;
  d->CallMethod(KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_CAMERA_RELATIVE, &self, nullptr, const_cast<char*>(&off));
  EXPECT_FALSE(g->IsCameraRelative());
  d->CallMethod(GAMEPLAY_ABC::METHOD_PAUSE, &self, nullptr, nullptr);
  EXPECT_TRUE(g->IsPaused());
}

TEST_F(KeyboardMouseGameplayTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), KEYBOARD_MOUSE_GAMEPLAY::IMAGE_SIZE);
  constexpr int32_t kId = 43;
  DATABANK_WRITER writer;
  {
    KEYBOARD_MOUSE_GAMEPLAY stored(KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor(), nullptr);
    stored.SetMoveState(GAMEPLAY_ABC::MOVE_RUN);
    stored.SetFrameMode(3);
    stored.SetCameraRelative(false);
    stored.SetMouseSensitivity(2.5f);
    stored.OnKeyEvent(208, 1);
    const int32_t object = writer.AddObject(KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID, kId, &stored);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), KEYBOARD_MOUSE_GAMEPLAY::IMAGE_SIZE);
    int32_t value = 0;
    std::memcpy(&value, &image[KEYBOARD_MOUSE_GAMEPLAY::FRAME_MODE_OFFSET], 4);
    EXPECT_EQ(value, 3);
    float f = 0.0f;
    std::memcpy(&f, &image[MULTI_DEVICE_GAMEPLAY_ABC::SENSITIVITY_OFFSET], 4);
    EXPECT_EQ(f, 2.5f);
    std::memcpy(&f, &image[KEYBOARD_MOUSE_GAMEPLAY::RESYNC_ANGLE_OFFSET], 4);
    EXPECT_EQ(f, 20.0f);
    std::memcpy(&f, &image[GAMEPLAY_ABC::LOOK_DEAD_ZONE_OFFSET], 4);
    EXPECT_EQ(f, 0.01f);
    EXPECT_EQ(image[KEYBOARD_MOUSE_GAMEPLAY::KEY_BACK_OFFSET], 1);
    EXPECT_EQ(image[KEYBOARD_MOUSE_GAMEPLAY::CAMERA_RELATIVE_OFFSET], 0);
  }
  m_database->AddObject(KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID, kId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kId, KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<KEYBOARD_MOUSE_GAMEPLAY*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMoveState(), GAMEPLAY_ABC::MOVE_RUN);
  EXPECT_EQ(loaded->GetFrameMode(), 3);
  EXPECT_FALSE(loaded->IsCameraRelative());
  EXPECT_TRUE(loaded->IsKeyBack());
  EXPECT_EQ(loaded->GetMouseSensitivity(), 2.5f);
  EXPECT_EQ(loaded->GetMinInput(), 0.25f);
  EXPECT_EQ(loaded->GetResyncAngle(), 20.0f);
  EXPECT_EQ(loaded->GetLookDeadZone(), 0.01f);
}

}  // namespace
}  // namespace VYN::TEST

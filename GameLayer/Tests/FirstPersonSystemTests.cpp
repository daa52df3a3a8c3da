// The first-person and free camera systems on recorded frames: a target
// whose node is turned about Y, a script camera turned between updates as
// the player's look would turn it, the fake clock stepping the frame walk.
// First person: each update's eye (the eye height above the node, the
// forward offset ahead along its heading), the camera's whole global matrix
// (a half turn about Y on the node's heading), the look-at point and the
// focal angle against the formulas; the first two updates after activation
// leave the character's heading alone and the third turns it to the
// camera's heading plus pi; with the game configuration's free-heading flag
// the character keeps its own; a camera icon's free look switched on and
// off; methods 50 to 52. Free camera: the free-camera behaviour attached and
// cleared, a camera that the walk never moves, deactivation without a
// camera.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/FreeCamSystem.h"
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Tests/CamSystemSupport.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::FIRST_PERSON_SYSTEM;
using SINT::FREE_CAM_SYSTEM;
using SINT::SCRIPT_CAMERA;

constexpr float kEyePi = 3.1415927f;

QUATERNION AboutY(float radians) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), radians); }

void ExpectSameEyeFrame(const MATRIX& actual, const MATRIX& expected) {
  ExpectSameCameraFrame(actual, expected, 2e-6f, 1e-4f);
}

class EyeSystemTest : public CAM_SYSTEM_TEST {
 protected:
  void SetUp() override {
    CAM_SYSTEM_TEST::SetUp();
    SINT::GAME_CONFIG::DeleteInstance();
    m_cameraRef = SCRIPT_CAMERA::Create();
    m_camera = SCRIPT_CAMERA::From(m_cameraRef);
    m_targetRef = PLAIN_SCRIPT_ENTITY::Create();
    m_target = PLAIN_SCRIPT_ENTITY::From(m_targetRef);
    m_target->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
  }
  void TearDown() override {
    m_systemRef.Clear();
    m_cameraRef.Clear();
    m_targetRef.Clear();
    m_objects.clear();
    SINT::GAME_CONFIG::DeleteInstance();
    CAM_SYSTEM_TEST::TearDown();
  }
  template <typename SYSTEM>
  SYSTEM* Make() {
    EXPECT_TRUE(m_systemRef.CreateNewFromDescriptor(SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    return SYSTEM::From(m_systemRef);
  }
  void Frame() { StepFrame(); }

  COM_INSTANCE m_systemRef, m_cameraRef, m_targetRef;
  SCRIPT_CAMERA* m_camera = nullptr;
  PLAIN_SCRIPT_ENTITY* m_target = nullptr;
  std::vector<COM_INSTANCE> m_objects;
};

// The placement the formulas give for a target node whose global matrix is
// node: the eye, the camera's global matrix and the look-at point.
struct EYE_PLACEMENT {
  VECTOR eye;
  MATRIX frame;
  VECTOR lookAt;
};
EYE_PLACEMENT PlacementFor(const MATRIX& node, float eyeHeight, float forwardOffset) {
  QUATERNION pitch, heading, rest;
  node.DecomposeHeadingPitchRoll(pitch, heading, rest);
  VECTOR f;
  node.TransformVector(VECTOR(0.0f, 0.0f, 1.0f), f);
  f.y = 0.0f;
  f.Normalize(1.0f);
  const VECTOR o(f.x * forwardOffset, eyeHeight, f.z * forwardOffset);
  VECTOR position;
  node.GetTranslation(position);
  EYE_PLACEMENT placement;
  placement.eye = position + o;
  QUATERNION orientation;
  orientation.SetMul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f), heading);
  placement.frame = MATRIX::IDENTITY;
  placement.frame.SetRotation(orientation);
  placement.frame.SetTranslation(placement.eye);
  placement.lookAt = VECTOR(placement.eye.x + o.x, placement.eye.y, placement.eye.z + o.z);
  return placement;
}

TEST_F(EyeSystemTest, FirstPersonTurnsTheCharacterFromTheThirdUpdateUnlessHeadingIsFree) {
  const struct {
    const char* what;
    bool freeHeading;
    bool flagG;  // the configuration's flag G, which only scripts read
  } runs[] = {{"the heading follows the camera", false, false},
              {"flag G is no free heading", false, true},
              {"free heading", true, false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    FIRST_PERSON_SYSTEM* system = Make<FIRST_PERSON_SYSTEM>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetSystemKind(), CAM_SYSTEM_ABC::KIND_FIRST_PERSON);
    SINT::GAME_CONFIG::Instance()->SetFreeHeading(run.freeHeading);
    SINT::GAME_CONFIG::Instance()->SetFlagG(run.flagG);
    const float startHeading = 0.4f;
    m_target->SetGlobalRotation(AboutY(startHeading));
    m_target->SetGlobalPositionXYZ(100.0f, 10.0f, -50.0f);
    system->SetCamera(m_cameraRef);
    system->SetTarget(m_targetRef);
    system->Activate();
    EXPECT_EQ(system->GetUpdateCount(), 0);
    // Between updates the player's look turns the camera.
    const float looks[] = {1.1f, -0.7f, 0.9f, -2.0f, 2.5f};
    // The node's rotation: as set until the heading is copied, then a turn
    // about Y by the camera heading.
    MATRIX nodeRotation = MATRIX::IDENTITY;
    nodeRotation.SetRotation(AboutY(startHeading));
    for (int32_t update = 1; update <= 5; ++update) {
      SCOPED_TRACE(update);
      const float look = looks[update - 1];
      m_camera->SetGlobalRotation(AboutY(look));
      m_target->SetGlobalPositionXYZ(100.0f + 10.0f * update, 10.0f, -50.0f);
      Frame();
      if (!run.freeHeading && update >= 3) {
        // The camera's heading plus pi becomes the character's.
        float aboutX = 0.0f, aboutY = 0.0f, aboutZ = 0.0f;
        AboutY(look).GetEulerAngles(aboutX, aboutY, aboutZ);
        // (read back from the camera node's matrix: within rounding)
        EXPECT_NEAR(system->GetCameraHeading(), aboutY + kEyePi, 2e-6f);
        nodeRotation = MATRIX::IDENTITY;
        nodeRotation.SetRotationY(system->GetCameraHeading());
      }
      EXPECT_EQ(system->GetUpdateCount(), run.freeHeading ? update : std::min(update, 2));
      MATRIX node = nodeRotation;
      node.SetTranslation(VECTOR(100.0f + 10.0f * update, 10.0f, -50.0f));
      ExpectSameEyeFrame(m_target->GetNode()->GetGlobalMatrix(), node);
      const EYE_PLACEMENT expected = PlacementFor(node, 170.0f, 20.0f);
      ExpectSameEyeFrame(m_camera->GetNode()->GetGlobalMatrix(), expected.frame);
      EXPECT_NEAR(system->GetLookAtPoint().x, expected.lookAt.x, 1e-4f);
      EXPECT_NEAR(system->GetLookAtPoint().y, expected.lookAt.y, 1e-4f);
      EXPECT_NEAR(system->GetLookAtPoint().z, expected.lookAt.z, 1e-4f);
      EXPECT_EQ(m_camera->GetFocalAngle(), 1.0471976f);
    }
    m_systemRef.Clear();
  }
  SINT::GAME_CONFIG::Instance()->SetFreeHeading(false);
  SINT::GAME_CONFIG::Instance()->SetFlagG(false);
}

TEST_F(EyeSystemTest, FirstPersonEyeHeightAndForwardOffsetByScriptMethods) {
  FIRST_PERSON_SYSTEM* system = Make<FIRST_PERSON_SYSTEM>();
  auto call = [&](int32_t number, const void* arguments, void* result) {
    COM_INSTANCE self(m_systemRef);
    FIRST_PERSON_SYSTEM::GetClassDescriptor()->CallMethod(number, &self, result, const_cast<void*>(arguments));
  };
  const float height = 150.0f, offset = -35.0f;
  call(FIRST_PERSON_SYSTEM::METHOD_SET_EYE_HEIGHT, &height, nullptr);
  call(FIRST_PERSON_SYSTEM::METHOD_SET_FORWARD_OFFSET, &offset, nullptr);
  float answer = 0.0f;
  call(FIRST_PERSON_SYSTEM::METHOD_GET_FORWARD_OFFSET, nullptr, &answer);
  EXPECT_EQ(answer, offset);
  EXPECT_EQ(system->GetEyeHeight(), height);
  // The base's methods reach it through its class.
  int32_t kindOfMode = -1;
  call(CAM_SYSTEM_ABC::METHOD_GET_MODE, nullptr, &kindOfMode);
  EXPECT_EQ(kindOfMode, 0);
  // Placed with the new values: facing -x, the eye 35 behind along +x.
  m_target->SetGlobalRotation(AboutY(-kEyePi / 2.0f));
  system->SetCamera(m_cameraRef);
  system->SetTarget(m_targetRef);
  system->Activate();
  Frame();
  const EYE_PLACEMENT expected = PlacementFor(m_target->GetNode()->GetGlobalMatrix(), 150.0f, -35.0f);
  ExpectSameEyeFrame(m_camera->GetNode()->GetGlobalMatrix(), expected.frame);
  EXPECT_NEAR(expected.eye.x, 35.0f, 1e-4f);
  EXPECT_NEAR(expected.eye.y, 150.0f, 1e-4f);
  // Inactive, or a target that triggers no zones: no update.
  const struct {
    bool active, triggers;
  } gates[] = {{false, true}, {true, false}};
  for (const auto& gate : gates) {
    if (gate.active) system->Activate(); else system->Deactivate();
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, gate.triggers);
    const int32_t count = system->GetUpdateCount();
    m_target->SetGlobalPositionXYZ(500.0f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(system->GetUpdateCount(), count);
    EXPECT_NEAR(m_camera->GetNode()->GetGlobalPosition().x, 35.0f, 1e-4f);
    m_target->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
  }
}

TEST_F(EyeSystemTest, FirstPersonSwitchesACameraIconsFreeLook) {
  FIRST_PERSON_SYSTEM* system = Make<FIRST_PERSON_SYSTEM>();
  const COM_INSTANCE iconRef = SINT::SCRIPT_CAMERA_ICO::Create();
  m_objects.push_back(iconRef);
  SINT::SCRIPT_CAMERA_ICO* icon = SINT::SCRIPT_CAMERA_ICO::From(iconRef);
  ASSERT_NE(icon, nullptr);
  icon->SetStick(400, -300);
  system->SetCamera(iconRef);
  system->SetTarget(m_targetRef);
  system->Activate();
  EXPECT_TRUE(system->IsActive());
  EXPECT_TRUE(icon->IsFirstPersonMode());
  EXPECT_EQ(icon->GetStickX(), 0) << "the icon's matrix rebuilt";
  EXPECT_EQ(icon->GetStickY(), 0);
  system->Deactivate();
  EXPECT_FALSE(system->IsActive());
  EXPECT_FALSE(icon->IsFirstPersonMode());
  // A plain camera has no free look: activation only activates.
  system->SetCamera(m_cameraRef);
  system->Activate();
  EXPECT_TRUE(system->IsActive());
  EXPECT_EQ(system->GetUpdateCount(), 0);
}

TEST_F(EyeSystemTest, AFreeCameraHandsTheCameraToTheBehaviourAndNeverMovesIt) {
  FREE_CAM_SYSTEM* system = Make<FREE_CAM_SYSTEM>();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetSystemKind(), CAM_SYSTEM_ABC::KIND_FREE_CAMERA);
  m_camera->SetGlobalPositionXYZ(10.0f, 20.0f, 30.0f);
  m_camera->SetGlobalRotation(AboutY(0.3f));
  const MATRIX before = m_camera->GetNode()->GetGlobalMatrix();
  system->SetCamera(m_cameraRef);
  system->SetTarget(m_targetRef);
  system->Activate();
  EXPECT_TRUE(m_camera->HasFreeCamBehaviour());
  M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::Instance();
  EXPECT_TRUE(manager->IsAnimated(m_camera->GetNodeHandle()));
  for (int32_t frame = 0; frame < 3; ++frame) {
    m_target->SetGlobalPositionXYZ(100.0f * frame, 0.0f, 0.0f);
    Frame();
    ExpectSameEyeFrame(m_camera->GetNode()->GetGlobalMatrix(), before);
  }
  system->Deactivate();
  EXPECT_FALSE(system->IsActive());
  EXPECT_FALSE(m_camera->HasFreeCamBehaviour());
  EXPECT_FALSE(manager->IsAnimated(m_camera->GetNodeHandle())) << "the node's animations cleared";
  // Without a camera only the active flag changes.
  system->SetCamera(COM_INSTANCE());
  system->Activate();
  EXPECT_TRUE(system->IsActive());
  system->Deactivate();
  EXPECT_FALSE(system->IsActive());
  EXPECT_FALSE(m_camera->HasFreeCamBehaviour());
}

// ---------------------------------------------------------------- save games

class SavedSystemTest : public EyeSystemTest {
 protected:
  void SetUp() override {
    EyeSystemTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(m_scratch.Enter("vyn-saved-system-"));
  }
  void TearDown() override {
    m_scratch.Leave();
    EyeSystemTest::TearDown();
  }
  // The bank, when one is given, is set as a run's scripts set it before
  // the system starts.
  CAM_SYSTEM_ABC* MakeAndActivate(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const COM_INSTANCE& bank = {}) {
    EXPECT_TRUE(m_systemRef.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::From(m_systemRef);
    if (system == nullptr) return nullptr;
    system->SetCamera(m_cameraRef);
    system->SetTarget(m_targetRef);
    if (!bank.IsNull()) system->SetCamBank(bank);
    system->Activate();
    return system;
  }
  // A shot bank whose one element's test path runs along x at depth -150
  // and whose shot, rolled by 0.2 about z with a focal angle of 0.9, runs
  // along x at height 250 and depth -280: ahead of the walk of PlayFrame
  // when looking down -z.
  COM_INSTANCE MakeShotBank() {
    COM_INSTANCE bank, element, path, shot;
    EXPECT_TRUE(bank.CreateNewFromDescriptor(SINT::SHOT_BANK::GetClassDescriptor(), VYN_STRING("")));
    path = SINT::CSSHOT::Create();
    shot = SINT::SHOT::Create();
    SINT::SHOT_BANK* shots = SINT::SHOT_BANK::From(bank);
    if (shots == nullptr || path.IsNull() || shot.IsNull()) return {};
    shots->CreateElement(element);
    SINT::SHOT_BANK_ELM* e = SINT::SHOT_BANK_ELM::From(element);
    if (e == nullptr) return {};
    SINT::CSSHOT::From(path)->AddKey(ShotKeyAt(-1000.0f, 0.0f, -150.0f));
    SINT::CSSHOT::From(path)->AddKey(ShotKeyAt(1000.0f, 0.0f, -150.0f));
    const QUATERNION rolled(VECTOR(0.0f, 0.0f, 1.0f), 0.2f);
    SINT::SHOT::From(shot)->AddKey(ShotKeyAt(-1000.0f, 250.0f, -280.0f, rolled, 0.9f));
    SINT::SHOT::From(shot)->AddKey(ShotKeyAt(1000.0f, 250.0f, -280.0f, rolled, 0.9f));
    e->SetCsShot(path);
    e->SetShot(shot);
    shots->AddElement(element);
    m_objects.insert(m_objects.end(), {bank, element, path, shot});
    return bank;
  }
  // One frame of the play: the target walks on and turns, the player's look
  // turns the camera, then the frame walk.
  void PlayFrame(int32_t frame) {
    const float t = static_cast<float>(frame);
    m_target->SetGlobalPositionXYZ(100.0f + 12.0f * t, 10.0f, -50.0f + 5.0f * t);
    m_camera->SetGlobalRotation(AboutY(0.3f * std::sin(t)));
    Frame();
  }
  SCRATCH_SAVE_GAME m_scratch;
};

// A system saved while the camera moves and loaded into a new one gives the
// frames that followed the save: the camera's and the character's (which
// the first-person system turns).
TEST_F(SavedSystemTest, ASaveMadeMidMoveAndLoadedGivesTheSameNextFrames) {
  const VYN_STRING section("systems");
  const struct {
    const char* name;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    std::function<void(CAM_SYSTEM_ABC*)> setUp;
    // Set on the saved system and on the loaded one.
    COM_INSTANCE bank;
  } rows[] = {
      {"chase", SINT::CHASE_SYSTEM::GetClassDescriptor(),
       [](CAM_SYSTEM_ABC* system) {
         auto* chase = static_cast<SINT::CHASE_SYSTEM*>(system);
         chase->SetDistanceAndHeightSpeeds(-6.0f, 2.5f);
         chase->SetYawSpeed(0.04f);
         chase->SetElevationSpeed(1.5f);
         chase->DoubleRateFactor();
       },
       COM_INSTANCE()},
      {"first person", FIRST_PERSON_SYSTEM::GetClassDescriptor(),
       [](CAM_SYSTEM_ABC* system) {
         auto* eye = static_cast<FIRST_PERSON_SYSTEM*>(system);
         eye->SetEyeHeight(150.0f);
         eye->SetForwardOffset(35.0f);
       },
       COM_INSTANCE()},
      // The eye follows the element's shot through its averages while the
      // speed ramps up from rest on the system's clock.
      {"shot", SINT::SHOT_SYSTEM::GetClassDescriptor(), [](CAM_SYSTEM_ABC*) {}, MakeShotBank()},
  };
  constexpr int32_t kBefore = 5, kAfter = 4;
  int32_t key = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ++key;
    m_target->GetNode()->SetGlobalMatrix(MATRIX::IDENTITY);
    CAM_SYSTEM_ABC* saved = MakeAndActivate(row.descriptor, row.bank);
    ASSERT_NE(saved, nullptr);
    row.setUp(saved);
    for (int32_t frame = 1; frame <= kBefore; ++frame) PlayFrame(frame);
    saved->SaveState(section, key);
    const MATRIX targetAtSave = m_target->GetNode()->GetGlobalMatrix();
    std::vector<MATRIX> cameras, targets;
    for (int32_t frame = kBefore + 1; frame <= kBefore + kAfter; ++frame) {
      PlayFrame(frame);
      cameras.push_back(m_camera->GetNode()->GetGlobalMatrix());
      targets.push_back(m_target->GetNode()->GetGlobalMatrix());
    }
    saved->Deactivate();
    m_systemRef.Clear();

    // A new run: the character back where the save found it, the camera
    // elsewhere, a new system started and loaded.
    m_target->GetNode()->SetGlobalMatrix(targetAtSave);
    m_camera->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
    CAM_SYSTEM_ABC* loaded = MakeAndActivate(row.descriptor, row.bank);
    ASSERT_NE(loaded, nullptr);
    loaded->LoadState(section, key);
    for (int32_t i = 0; i < kAfter; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1) + " after the load");
      PlayFrame(kBefore + 1 + i);
      ExpectSameCameraFrame(m_camera->GetNode()->GetGlobalMatrix(), cameras[static_cast<size_t>(i)], 1e-5f, 1e-3f);
      ExpectSameCameraFrame(m_target->GetNode()->GetGlobalMatrix(), targets[static_cast<size_t>(i)], 1e-5f, 1e-3f);
    }
    loaded->Deactivate();
    m_systemRef.Clear();
  }
}

}  // namespace
}  // namespace VYN::TEST

// The shot camera system on recorded frames: a target walks past a shot
// bank of two elements while the fake clock steps fixed frames (the pick
// with one match inside the near distance, the pick with two matches beyond
// it, a one-key element that cuts and then holds the camera, no cut when
// the camera already stands within 0.1 of the key, a played shot that
// suspends the updates until it finishes, the eye following the element's
// shot through the parameter average, its roll and focal angle, the camera
// never moving more than the averaged speed allows, the repulsor's
// correction, the 2500 ms ramp from rest, standing beyond the hold time and
// a hold time of 0 or less, the stand-attitude gate), the turns of a bank
// that never crosses, methods 50 to 55 and the debug drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CSSHOT;
using SINT::SHOT;
using SINT::SHOT_BANK;
using SINT::SHOT_BANK_ELM;
using SINT::SHOT_SYSTEM;

bool ShotNear(const VECTOR& a, const VECTOR& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Motion attitude codes the fake kit answers.
constexpr int32_t kStanding = 1;
constexpr int32_t kWalking = 2;
constexpr int32_t kStandAttitude = 14;

class ShotSystemTest : public SHOT_TEST {
 protected:
  void SetUp() override {
    SHOT_TEST::SetUp();
    SINT::SetCameraSystemsFrozen(0);
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->GetMainClock().SetFixedStep(true);
    m_time->UpdateAt(m_now);
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(SHOT_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_bank = SHOT_BANK::From(m_bankRef);
    m_targetRef = PLAIN_SCRIPT_ENTITY::Create();
    m_target = PLAIN_SCRIPT_ENTITY::From(m_targetRef);
    m_target->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    m_kit = FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
    Attitude(kWalking);
    m_target->SetMotionKit(m_kit);
    ASSERT_TRUE(m_systemRef.CreateNewFromDescriptor(SHOT_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    m_system = SHOT_SYSTEM::From(m_systemRef);
    ASSERT_NE(m_system, nullptr);
    m_camera = NewCamera(&m_cameraRef);
  }
  void TearDown() override {
    m_system = nullptr;
    m_systemRef.Clear();
    m_bankRef.Clear();
    m_targetRef.Clear();
    m_kit.Clear();
    m_cameraRef.Clear();
    SINT::CAM_SYSTEM_ABC::ClearCameraSystemList();
    SHOT_TEST::TearDown();
  }
  void Attitude(int32_t code) { FAKE_MOTION_OBJECT::From(m_kit)->attitudeCode = code; }

  // An element whose test path runs along x at height 0 and depth testZ
  // from x0 to x1, and whose shot runs through the keys.
  SHOT_BANK_ELM* AddElement(float testZ, float x0, float x1, std::initializer_list<VECTOR> keys, float fov = 0.9f,
                            const QUATERNION& rotation = QUATERNION()) {
    COM_INSTANCE element, path, shot;
    m_bank->CreateElement(element);
    SHOT_BANK_ELM* e = SHOT_BANK_ELM::From(element);
    CSSHOT* p = NewCsShot(&path);
    p->AddKey(ShotKeyAt(x0, 0, testZ));
    p->AddKey(ShotKeyAt(x1, 0, testZ));
    SHOT* s = NewShot(&shot);
    for (const VECTOR& k : keys) s->AddKey(ShotKeyAt(k.x, k.y, k.z, rotation, fov));
    e->SetCsShot(path);
    e->SetShot(shot);
    m_bank->AddElement(element);
    return e;
  }
  void Start() {
    m_target->SetGlobalPositionXYZ(m_x, 0.0f, 0.0f);
    m_system->SetCamera(m_cameraRef);
    m_system->SetTarget(m_targetRef);
    m_system->SetCamBank(m_bankRef);
    m_system->Activate();
  }
  // One frame: the target at x, the clock one fixed step on, the camera
  // systems run.
  void Step(float x) {
    m_x = x;
    m_target->SetGlobalPositionXYZ(x, 0.0f, 0.0f);
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::CAM_SYSTEM_ABC::UpdateCameraSystems();
  }
  POINT3D CameraAt() { return m_camera->GetGlobalPosition(); }

  FAKE_TIME* m_time = nullptr;
  float m_now = 1000.0f;
  float m_x = 0.0f;
  INSTALLED_MOTION_LINK m_motion;
  COM_INSTANCE m_bankRef, m_targetRef, m_kit, m_systemRef, m_cameraRef;
  SHOT_BANK* m_bank = nullptr;
  PLAIN_SCRIPT_ENTITY* m_target = nullptr;
  SHOT_SYSTEM* m_system = nullptr;
  SINT::SCRIPT_CAMERA* m_camera = nullptr;
};

// ---------------------------------------------------------------- recorded frames

TEST_F(ShotSystemTest, ATargetWalkingPastATwoElementBank) {
  // Looking down -z (mode 0). The long element's test path lies 100 in
  // front of the target (inside the near distance, 200), its shot 230 in
  // front; the one-key element's test path covers x > 0 only, 300 in front.
  // The long element's shot rolls by 0.2 about z and has a focal angle of
  // 0.9, the one-key element's 0.7.
  const QUATERNION rolled(VECTOR(0.0f, 0.0f, 1.0f), 0.2f);
  SHOT_BANK_ELM* along =
      AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)}, 0.9f, rolled);
  const VECTOR key(400, 300, -500);
  SHOT_BANK_ELM* fixed = AddElement(-300, 0, 1000, {key}, 0.7f);
  QUATERNION pitch, heading, roll;
  rolled.DecomposeHeadingPitchRoll(pitch, heading, roll);
  m_x = -300.0f;
  Start();
  SHOT* alongShot = along->GetShot();
  POINT3D previous;
  bool sawCut = false;
  int32_t heldFrames = 0;
  for (int32_t frame = 0; frame < 70; ++frame) {
    SCOPED_TRACE(frame);
    const float x = -300.0f + 7.0f * static_cast<float>(frame);
    Step(x);
    EXPECT_EQ(m_system->GetMode(), 0);
    if (x < 0.0f) {
      // One match: picked although it lies inside the near distance.
      ASSERT_EQ(m_system->GetLastElement(), along);
      EXPECT_EQ(m_system->GetChosenElement(), along);
      EXPECT_FALSE(m_system->IsFixedShot());
      // The crossing's parameter on the test path.
      EXPECT_NEAR(m_system->GetPathParameter(), (x + 1000.0f) / 2000.0f, 1e-4f);
      // Roll and focal angle from the shot.
      EXPECT_TRUE(SameShotRotation(m_system->GetRoll(), roll));
      EXPECT_NEAR(m_camera->GetFocalAngle(), 0.9f, 1e-6f);
      if (frame == 0) {
        // The first frame cuts to the shot at the crossing's parameter.
        EXPECT_TRUE(m_system->IsModeChangedThisFrame());
        const VECTOR eye = alongShot->EvaluatePosition(m_system->GetPathParameter());
        EXPECT_TRUE(ShotNear(CameraAt(), eye, 1e-3f));
        EXPECT_NEAR(CameraAt().x, x, 0.01f);
        // The cut restarts the parameter average.
        EXPECT_EQ(m_system->GetParameterAverage().GetCount(), 0);
      } else {
        EXPECT_FALSE(m_system->IsModeChangedThisFrame());
        // Never further than the averaged speed allows in one frame.
        const float moved = (CameraAt() - previous).GetLength();
        EXPECT_LE(moved, m_system->GetSpeedAverage().GetAverage() * SINT::GetClampedFrameTimeMs() + 1e-3f);
        EXPECT_GE(m_system->GetParameterAverage().GetCount(), 1);
        EXPECT_NEAR(m_system->GetParameterAverage().GetSamples().back().value, m_system->GetPathParameter(), 0.0f);
      }
    } else {
      // Two matches: the long element's crossing (100 away) is inside the
      // near distance and is skipped; the one-key element holds the camera.
      ASSERT_EQ(m_system->GetLastElement(), fixed);
      EXPECT_TRUE(m_system->IsFixedShot());
      EXPECT_TRUE(ShotNear(CameraAt(), key, 1e-3f));
      EXPECT_NEAR(m_camera->GetFocalAngle(), 0.7f, 1e-6f);
      if (!sawCut) {
        EXPECT_TRUE(m_system->IsModeChangedThisFrame());
        sawCut = true;
      } else {
        EXPECT_FALSE(m_system->IsModeChangedThisFrame());
        ++heldFrames;
      }
    }
    EXPECT_FALSE(m_system->IsChanged());
    previous = CameraAt();
  }
  EXPECT_TRUE(sawCut);
  EXPECT_GT(heldFrames, 20);
}

TEST_F(ShotSystemTest, AOneKeyElementCutsUnlessTheCameraIsWithinATenth) {
  const VECTOR key(0, 300, -500);
  AddElement(-300, -1000, 1000, {key});
  struct CASE {
    float offset;
    bool cut;
  };
  for (const CASE& c : {CASE{0.05f, false}, CASE{0.3f, true}}) {
    SCOPED_TRACE(c.offset);
    m_system->SetTarget(COM_INSTANCE());
    m_camera->SetGlobalPosition(POINT3D(key.x + c.offset, key.y, key.z));
    m_x = 10.0f;
    Start();
    Step(12.0f);
    EXPECT_TRUE(m_system->IsFixedShot());
    EXPECT_EQ(m_system->IsModeChangedThisFrame(), c.cut);
    // Without a cut the camera starts from rest where it stood.
    EXPECT_NEAR(CameraAt().x, c.cut ? key.x : key.x + c.offset, 1e-4f);
  }
}

TEST_F(ShotSystemTest, APlayedShotSuspendsTheUpdatesUntilItFinishes) {
  SHOT_BANK_ELM* played = AddElement(-100, -1000, 0, {VECTOR(0, 100, -300), VECTOR(50, 100, -300)});
  played->GetCsShot()->SetPlayAsShot(true);
  SHOT_BANK_ELM* following = AddElement(-150, 0, 1000, {VECTOR(0, 250, -230), VECTOR(1000, 250, -230)});
  m_x = -500.0f;
  Start();
  Step(-490.0f);
  SHOT* shot = played->GetShot();
  ASSERT_EQ(m_system->GetRunningShot(), shot);
  EXPECT_FALSE(shot->IsFinished());
  EXPECT_EQ(m_shots.list.entries.size(), 1u);
  EXPECT_EQ(m_system->GetLastElement(), nullptr);
  // While it runs, nothing is computed: no pick moves even when the target
  // walks where the other element applies.
  const float elapsed = shot->GetElapsedTime();
  Step(200.0f);
  Step(210.0f);
  EXPECT_EQ(m_system->GetRunningShot(), shot);
  EXPECT_EQ(m_system->GetLastElement(), nullptr);
  EXPECT_EQ(shot->GetElapsedTime(), elapsed);
  // Finished: the updates resume and follow the other element.
  shot->SetFinished(true);
  Step(220.0f);
  EXPECT_EQ(m_system->GetRunningShot(), nullptr);
  EXPECT_EQ(m_system->GetLastElement(), following);
  EXPECT_NEAR(CameraAt().x, 220.0f, 0.01f);
}

TEST_F(ShotSystemTest, TheRepulsorPushesTheEyeOutOfAnObstacle) {
  AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  // A square obstacle round the eye's place (x, -230), its centre 10 to the
  // left.
  COM_INSTANCE repulsors;
  ASSERT_TRUE(repulsors.CreateNewFromDescriptor(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(repulsors);
  SINT::ZONE_BANK_REPULSOR* bank = SINT::ZONE_BANK_REPULSOR::From(repulsors);
  COM_INSTANCE obstacle;
  bank->CreateElement(obstacle);
  SINT::ZONE_BANK_REPULSOR_ELM* square = SINT::ZONE_BANK_REPULSOR_ELM::From(obstacle);
  const float x = -300.0f;
  square->BuildFromCorners(VECTOR(x - 40, 0, -260), VECTOR(x + 20, 0, -260), VECTOR(x + 20, 0, -200),
                           VECTOR(x - 40, 0, -200));
  bank->AddElement(obstacle);
  m_bank->SetRepulsorBank(repulsors);
  m_x = x;
  Start();
  Step(x + 0.5f);
  // The cut puts the camera on the corrected eye, outside the obstacle's
  // circle, at the eye's height.
  const POINT3D placed = CameraAt();
  EXPECT_TRUE(ShotNear(placed, m_system->GetCorrectedEye(), 1e-4f));
  const float dx = placed.x - square->GetCentre().x, dz = placed.z - square->GetCentre().z;
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), square->GetRadius());
  EXPECT_NEAR(placed.y, 250.0f, 1e-3f);
  // Without the repulsor bank the cut lands inside.
  m_bank->SetRepulsorBank(COM_INSTANCE());
  m_system->SetRepulsorBank(COM_INSTANCE());
  m_system->SetTarget(COM_INSTANCE());
  Start();
  Step(x + 1.0f);
  EXPECT_NEAR(CameraAt().z, -230.0f, 1e-3f);
}

TEST_F(ShotSystemTest, FromRestTheSpeedRampsToSpeedAOver2500Ms) {
  AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  m_x = -600.0f;
  Start();
  Step(-599.0f);  // the cut: the speed restarts from 0
  EXPECT_EQ(m_system->GetPreviousSpeed(), 0.0f);
  EXPECT_FALSE(m_system->IsMovingPhase());
  float phaseStart = -1.0f;
  for (int32_t frame = 1; frame < 90; ++frame) {
    SCOPED_TRACE(frame);
    Step(-599.0f + static_cast<float>(frame));
    ASSERT_TRUE(m_system->IsSlowApproach());
    ASSERT_TRUE(m_system->IsMovingPhase());
    if (frame == 1) {
      phaseStart = m_system->GetSystemClock();
      EXPECT_EQ(m_system->GetPhaseStart(), phaseStart);
    }
    const float l = m_system->GetSystemClock() - phaseStart;
    const float expected = l < 2500.0f ? std::fmin(0.04f * l / 2500.0f, 0.04f) : 0.04f;
    EXPECT_NEAR(m_system->GetPreviousSpeed(), expected, 1e-7f);
  }
  EXPECT_EQ(m_system->GetPreviousSpeed(), 0.04f);
}

TEST_F(ShotSystemTest, StandingBeyondTheHoldTimeStopsTheCamera) {
  struct CASE {
    float hold;
  };
  for (const CASE& c : {CASE{1000.0f}, CASE{0.0f}, CASE{-5.0f}}) {
    SCOPED_TRACE(c.hold);
    m_bank->ClearElements();
    AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
    m_bank->SetShotHoldTime(c.hold);
    Attitude(kWalking);
    m_system->SetTarget(COM_INSTANCE());
    m_x = -600.0f;
    Start();
    float x = -600.0f;
    for (int32_t frame = 0; frame < 40; ++frame) Step(x += 3.0f);
    ASSERT_GT(m_system->GetPreviousSpeed(), 0.0f);
    Attitude(kStanding);
    const float stoppedAt = m_system->GetSystemClock();
    bool restarted = false;
    for (int32_t frame = 0; frame < 45; ++frame) {
      SCOPED_TRACE(frame);
      Step(x);
      const float speed = m_system->GetPreviousSpeed();
      ASSERT_TRUE(std::isfinite(speed));
      ASSERT_GE(speed, 0.0f);
      ASSERT_TRUE(std::isfinite(CameraAt().x));
      // A hold time of 0 or less stops at once.
      if (c.hold <= 0.0f) EXPECT_EQ(speed, 0.0f);
      if (m_system->GetSystemClock() - stoppedAt > std::fmax(c.hold, 0.0f) + 40.0f) {
        // Beyond the hold time: the speed is 0 and the averages restarted.
        EXPECT_EQ(speed, 0.0f);
        EXPECT_EQ(m_system->GetSpeedAverage().GetAverage(), 0.0f);
        EXPECT_EQ(m_system->GetParameterAverage().GetCount(), 1);
        restarted = true;
      }
    }
    EXPECT_TRUE(restarted);
  }
}

TEST_F(ShotSystemTest, TheStandAttitudeOnlyFeedsTheSpeedAverage) {
  AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  m_x = -600.0f;
  Start();
  for (int32_t frame = 0; frame < 30; ++frame) Step(-600.0f + 2.0f * static_cast<float>(frame));
  const POINT3D before = CameraAt();
  ASSERT_GT(m_system->GetSpeedAverage().GetSamples().back().value, 0.0f);
  const POINT3D ground = m_system->GetGroundPoint();
  Attitude(kStandAttitude);
  Step(-400.0f);
  EXPECT_TRUE(ShotNear(CameraAt(), before, 0.0f));
  EXPECT_TRUE(ShotNear(m_system->GetGroundPoint(), ground, 0.0f));
  EXPECT_EQ(m_system->GetSpeedAverage().GetSamples().back().value, 0.0f);
}

TEST_F(ShotSystemTest, ABankThatNeverCrossesTurnsFourTimesAndLeavesTheCamera) {
  // The only path lies behind the target whichever way it looks... except
  // that no path crosses the target's vertical planes at all.
  AddElement(-100, 5000, 6000, {VECTOR(5000, 250, -230), VECTOR(6000, 250, -230)});
  m_camera->SetGlobalPosition(POINT3D(7, 8, 9));
  m_x = 0.0f;
  Start();
  Step(1.0f);
  EXPECT_EQ(m_system->GetViewCheckCount(), SINT::CAM_SYSTEM_ABC::MAX_VIEW_CHECKS);
  // Four turns: 0 -> 2 -> 1 -> 3 -> 0.
  EXPECT_EQ(m_system->GetMode(), 0);
  EXPECT_EQ(m_system->GetLastElement(), nullptr);
  EXPECT_TRUE(ShotNear(CameraAt(), POINT3D(7, 8, 9), 0.0f));
}

// ---------------------------------------------------------------- script side and debug drawing

TEST_F(ShotSystemTest, MethodsSetAndAnswerTheDistancesAndShowTheDebugDrawing) {
  EXPECT_EQ(m_system->GetSystemKind(), SINT::CAM_SYSTEM_ABC::KIND_SHOT);
  EXPECT_FALSE(m_system->GetRepulsor().IsNull());
  float answer = 0.0f;
  m_system->CallMethod(SHOT_SYSTEM::METHOD_GET_NEAR_DISTANCE, nullptr, &answer);
  EXPECT_EQ(answer, 200.0f);
  m_system->CallMethod(SHOT_SYSTEM::METHOD_GET_FAR_DISTANCE, nullptr, &answer);
  EXPECT_EQ(answer, 250.0f);
  const float nearDistance = 120.0f, farDistance = 330.0f;
  m_system->CallMethod(SHOT_SYSTEM::METHOD_SET_NEAR_DISTANCE, &nearDistance, nullptr);
  m_system->CallMethod(SHOT_SYSTEM::METHOD_SET_FAR_DISTANCE, &farDistance, nullptr);
  m_system->CallMethod(SHOT_SYSTEM::METHOD_GET_NEAR_DISTANCE, nullptr, &answer);
  EXPECT_EQ(answer, 120.0f);
  m_system->CallMethod(SHOT_SYSTEM::METHOD_GET_FAR_DISTANCE, nullptr, &answer);
  EXPECT_EQ(answer, 330.0f);
  // A bank hands over its distances and speeds.
  m_bank->SetShotNearDistance(150.0f);
  m_bank->SetShotFarDistance(260.0f);
  m_bank->SetShotBlendFactorA(0.05f);
  m_bank->SetShotBlendFactorB(0.5f);
  m_system->SetCamBank(m_bankRef);
  EXPECT_EQ(m_system->GetNearDistance(), 150.0f);
  EXPECT_EQ(m_system->GetFarDistance(), 260.0f);
  EXPECT_EQ(m_system->GetSpeedA(), 0.05f);
  EXPECT_EQ(m_system->GetSpeedB(), 0.5f);

  // The debug drawing: the chosen test path, the other one, and the
  // corrected eye in two primitive sets added to the viewport.
  AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  AddElement(-300, -1000, 1000, {VECTOR(-1000, 250, -400), VECTOR(1000, 250, -400)});
  m_x = 10.0f;
  Start();
  Step(11.0f);
  COM_INSTANCE viewport = SINT::SCRIPT_VIEWPORT::Create();
  ASSERT_FALSE(viewport.IsNull());
  const uint32_t word = P32<COM_HANDLE>(viewport.GetHandle()).Raw();
  m_system->CallMethod(SHOT_SYSTEM::METHOD_SHOW_DEBUG, &word, nullptr);
  EXPECT_TRUE(m_system->IsDebugShown());
  SINT::SCRIPT_PRIMITIVE_SET* paths = SINT::SCRIPT_PRIMITIVE_SET::From(m_system->GetDebugPrimitives(0));
  SINT::SCRIPT_PRIMITIVE_SET* eye = SINT::SCRIPT_PRIMITIVE_SET::From(m_system->GetDebugPrimitives(1));
  ASSERT_NE(paths, nullptr);
  ASSERT_NE(eye, nullptr);
  ASSERT_NE(paths->GetPrimitiveSet(), nullptr);
  ASSERT_NE(eye->GetPrimitiveSet(), nullptr);
  // Each test path: three lines a key and its ten chords.
  EXPECT_EQ(paths->GetPrimitiveSet()->GetLines().size(), 2u * (2u * 3u + 10u));
  EXPECT_TRUE(eye->GetPrimitiveSet()->GetLines().empty());
  const size_t sphere = eye->GetPrimitiveSet()->GetTriangles().size();
  EXPECT_GT(sphere, 0u);
  // Drawn again, not added to, each frame while shown.
  Step(12.0f);
  EXPECT_EQ(paths->GetPrimitiveSet()->GetLines().size(), 2u * (2u * 3u + 10u));
  EXPECT_EQ(eye->GetPrimitiveSet()->GetTriangles().size(), sphere);
  m_system->CallMethod(SHOT_SYSTEM::METHOD_HIDE_DEBUG, &word, nullptr);
  EXPECT_FALSE(m_system->IsDebugShown());
}

// The chosen element's test path marks its crossings in red, the others in
// green-blue; the paths themselves keep their fixed colours (blue chords,
// red, green and blue key crosses), and the corrected eye is a blue sphere.
TEST_F(ShotSystemTest, TheDebugDrawingMarksTheChosenElementsCrossingsInItsColour) {
  SHOT_BANK_ELM* near = AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  SHOT_BANK_ELM* far = AddElement(-300, -1000, 1000, {VECTOR(-1000, 250, -400), VECTOR(1000, 250, -400)});
  m_x = 10.0f;
  Start();
  COM_INSTANCE viewport = SINT::SCRIPT_VIEWPORT::Create();
  const uint32_t word = P32<COM_HANDLE>(viewport.GetHandle()).Raw();
  m_system->CallMethod(SHOT_SYSTEM::METHOD_SHOW_DEBUG, &word, nullptr);
  // One sphere's triangles, as the paths draw them at a plane crossing.
  COM_INSTANCE probeRef = SINT::SCRIPT_PRIMITIVE_SET::Create();
  SINT::SCRIPT_PRIMITIVE_SET* probe = SINT::SCRIPT_PRIMITIVE_SET::From(probeRef);
  probe->AddSphere(VECTOR(0, 0, 0), 2.0f, 10, COLOR(0xFFFFFFFF), false);
  const size_t sphere = probe->GetPrimitiveSet()->GetTriangles().size();
  ASSERT_GT(sphere, 0u);
  for (float x : {11.0f, 12.0f, 13.0f}) {
    SCOPED_TRACE(x);
    Step(x);
    // Two matches: the crossing inside the near distance is passed over.
    ASSERT_EQ(m_system->GetChosenElement(), far);
    const int32_t chosenCrossings = far->GetCsShot()->GetPlaneCrossingCount();
    const int32_t otherCrossings = near->GetCsShot()->GetPlaneCrossingCount();
    ASSERT_GT(chosenCrossings, 0);
    SINT::SCRIPT_PRIMITIVE_SET* paths = SINT::SCRIPT_PRIMITIVE_SET::From(m_system->GetDebugPrimitives(0));
    ASSERT_NE(paths, nullptr);
    size_t red = 0, other = 0, rest = 0;
    for (COLOR colour : paths->GetPrimitiveSet()->GetTriangleColors()) {
      if (colour.value == 0xFFFF0000u) {
        ++red;
      } else if (colour.value == 0xFF3AFF7Du) {
        ++other;
      } else {
        ++rest;
      }
    }
    EXPECT_EQ(red, static_cast<size_t>(chosenCrossings) * sphere);
    EXPECT_EQ(other, static_cast<size_t>(otherCrossings) * sphere);
    EXPECT_EQ(rest, 0u);
    for (COLOR colour : paths->GetPrimitiveSet()->GetLineColors())
      EXPECT_TRUE(colour.value == 0xFFFF0000u || colour.value == 0xFF00FF00u || colour.value == 0xFF0000FFu);
  }
  m_system->CallMethod(SHOT_SYSTEM::METHOD_HIDE_DEBUG, &word, nullptr);
}

// ---------------------------------------------------------------- save games

// The system's own block after the placement is taken whole or not at all:
// a record written before the system saved its own (the placement alone)
// loads the placement as then; a damaged block is warned and leaves the own
// state of a new system; a whole one brings back the walk's state.
TEST_F(ShotSystemTest, ARecordWithoutOrWithADamagedBlockOfItsOwnLoadsThePlacementAlone) {
  AddElement(-100, -1000, 1000, {VECTOR(-1000, 250, -230), VECTOR(1000, 250, -230)});
  m_x = -300.0f;
  Start();
  for (int32_t frame = 0; frame < 8; ++frame) Step(-300.0f + 7.0f * static_cast<float>(frame));
  ASSERT_GT(m_system->GetEyeAverage(0).GetCount(), 1);
  KCORE::MEM_STREAM written;
  m_system->WriteState(written);
  std::vector<uint8_t> whole(static_cast<size_t>(written.GetSize()));
  written.SetModeRead();
  written.Rewind();
  written.GetBytes(whole.data(), static_cast<int32_t>(whole.size()));
  const auto placement = static_cast<size_t>(SINT::CAM_SYSTEM_ABC::PLACEMENT_BYTES);
  auto withWord = [&whole](size_t at, int32_t value) {
    std::vector<uint8_t> bytes = whole;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  // After the placement: version, length, five words, 27 floats, then the
  // first average's window and sample count.
  const size_t firstCount = placement + 8 + 5 * 4 + 27 * 4 + 4;
  const struct {
    const char* what;
    std::vector<uint8_t> record;
    bool own;
  } cases[] = {
      {"the placement alone", std::vector<uint8_t>(whole.begin(), whole.begin() + placement), false},
      {"whole", whole, true},
      {"cut inside its own block", std::vector<uint8_t>(whole.begin(), whole.end() - 5), false},
      {"a version word of 0", withWord(placement, 0), false},
      {"a length past the end", withWord(placement + 4, 0x7FFFFFFF), false},
      {"a sample count past the end", withWord(firstCount, 0x7FFFFFFF), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference;
    ASSERT_TRUE(reference.CreateNewFromDescriptor(SHOT_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    SHOT_SYSTEM* loaded = SHOT_SYSTEM::From(reference);
    ASSERT_NE(loaded, nullptr);
    loaded->SetCamera(m_cameraRef);
    loaded->SetTarget(m_targetRef);
    loaded->SetCamBank(m_bankRef);
    const int32_t warnings = m_failures.Warnings();
    std::vector<uint8_t> bytes = c.record;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    loaded->ReadState(stream);
    EXPECT_FALSE(loaded->IsChanged()) << "the placement is taken";
    const bool damaged = !c.own && bytes.size() > placement;
    EXPECT_EQ(m_failures.Warnings() - warnings, damaged ? 1 : 0);
    if (c.own) {
      EXPECT_EQ(loaded->GetLastElement(), m_system->GetLastElement());
      EXPECT_EQ(loaded->GetChosenElement(), m_system->GetChosenElement());
      EXPECT_EQ(loaded->GetSystemClock(), m_system->GetSystemClock());
      EXPECT_EQ(loaded->GetPathParameter(), m_system->GetPathParameter());
      EXPECT_EQ(loaded->GetPhaseStart(), m_system->GetPhaseStart());
      EXPECT_EQ(loaded->GetEyeAverage(2).GetCount(), m_system->GetEyeAverage(2).GetCount());
      EXPECT_EQ(loaded->GetEyeAverage(2).GetAverage(), m_system->GetEyeAverage(2).GetAverage());
      EXPECT_EQ(loaded->GetSpeedAverage().GetAverage(), m_system->GetSpeedAverage().GetAverage());
    } else {
      EXPECT_EQ(loaded->GetLastElement(), nullptr);
      EXPECT_EQ(loaded->GetSystemClock(), 0.0f);
      EXPECT_EQ(loaded->GetEyeAverage(2).GetCount(), 0);
      EXPECT_EQ(loaded->GetSpeedAverage().GetCount(), 0);
    }
  }
}

}  // namespace
}  // namespace VYN::TEST

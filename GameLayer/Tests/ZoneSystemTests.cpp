// The zone camera system on a small scene with the game core's real world,
// real zones and a real zone bank: a target walks through a rail zone
// between two level cameras while the fake clock steps fixed frames, and
// each frame's camera position, focal angle, roll and whole global matrix
// are compared with values computed here from the rail, averaging, framing
// and slerp formulas in single precision (the cut on entry, the 900 ms eye
// average, the 200 ms focal average, the 0.6 % roll step, the vertical
// framing, the bank's orientation smoothing). Then: a one-camera direction, a view
// straight down turning the direction at most three times an update, the
// 2.0 dead band of the look-at height, SetMode to a direction that is not
// available, turns past empty directions and a zone with no camera at all,
// a zone without width, and method 50.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "GameLayer/Tests/CamSystemSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_CAMERA;
using SINT::WORLD;
using SINT::ZONE_BANK;
using SINT::ZONE_BANK_ELM;
using SINT::ZONE_SYSTEM;

// The zone list a mode reads.
constexpr int32_t kListOfMode[4] = {2, 3, 1, 0};
// dt_ms of one fixed-step frame.
constexpr float kFrameMs = 33.333328f;

QUATERNION AboutZ(float radians) { return QUATERNION(VECTOR(0.0f, 0.0f, 1.0f), radians); }

// The rail eye: per axis t a + (1 - t) b, kept between a and b.
POINT3D RailEye(const POINT3D& a, const POINT3D& b, float t) {
  auto axis = [t](float p, float q) {
    float v = t * p + (1.0f - t) * q;
    if (v < std::fmin(p, q)) v = std::fmin(p, q);
    if (v > std::fmax(p, q)) v = std::fmax(p, q);
    return v;
  };
  return POINT3D(axis(a.x, b.x), axis(a.y, b.y), axis(a.z, b.z));
}

// The mean over a sliding window of game time, as the averages keep it:
// samples older than window - dt fall out before the new one goes in.
struct WINDOW_MEAN {
  float window;
  std::vector<float> ages, values;
  void Add(float value, float dt) {
    while (!ages.empty() && ages.front() > window - dt) {
      ages.erase(ages.begin());
      values.erase(values.begin());
    }
    for (float& age : ages) age += dt;
    ages.push_back(0.0f);
    values.push_back(value);
  }
  float Mean() const {
    float sum = 0.0f, weights = 0.0f;
    for (float v : values) {
      sum += v * 1.0f;
      weights += 1.0f;
    }
    return sum / weights;
  }
  void Clear() { ages.clear(), values.clear(); }
};

QUATERNION RollOf(const QUATERNION& q) {
  QUATERNION pitch, heading, rest;
  q.DecomposeHeadingPitchRoll(pitch, heading, rest);
  return rest;
}

bool SameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-6f) {
  return std::fabs(std::fabs(a.Dot(b)) - 1.0f) < tolerance;
}

// The rotation a node at eye turned towards point gets.
QUATERNION ZoneLookRotation(const VECTOR& eye, const VECTOR& point) {
  QUATERNION q;
  CameraLookingFrom(eye, point).GetQuaternion(q);
  return q;
}

// The vertical framing the view check aims at for a rail eye and a target
// at p (high height 180).
float ZoneFramingAimed(const POINT3D& eye, const POINT3D& p) {
  const float y = p.y + 1.5f * 180.0f;
  if (y < eye.y) {
    const float v = (eye.y - y) * 100.0f / (3.0f * 180.0f);
    return std::fmin(std::fmax(0.33333f - v * 0.0033333f, 0.0f), 0.33333f);
  }
  const float dx = eye.x - p.x, dz = eye.z - p.z;
  const float d = std::fmax(std::sqrt(dx * dx + dz * dz) - 180.0f, 0.0f);
  return std::fmin(std::fmax(0.33333f - (d * 100.0f / 500.0f) * 0.0016666f, 0.16666f), 0.33333f);
}

// The placement's orientation before smoothing: the look at the point, the
// roll before it, then the rotation taking the screen point (0, b) of a
// camera so turned onto the eye-to-point direction.
QUATERNION ZoneFramedRotation(const VECTOR& eye, const VECTOR& point, const QUATERNION& roll, float b, float fov,
                          float nearDistance, float aspect) {
  QUATERNION v;
  v.SetMul(roll, ZoneLookRotation(eye, point));
  v.Normalize();
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotation(v);
  const float width = 2.0f * std::tan(fov * 0.5f) * nearDistance;
  VECTOR screen(0.0f, width / aspect * b, -nearDistance);
  turned.TransformVector(screen, screen);
  screen.Normalize(1.0f);
  VECTOR towards = point - eye;
  towards.Normalize(1.0f);
  QUATERNION framing;
  framing.SetRotationArc(screen, towards);
  framing.Normalize();
  QUATERNION n;
  n.SetMul(framing, v);
  return n;
}

class ZoneSystemTest : public CAM_SYSTEM_TEST {
 protected:
  void SetUp() override {
    CAM_SYSTEM_TEST::SetUp();
    SINT::InstallZoneBankHooks();
    m_time->GetMainClock().SetFixedStep(true);
    m_time->UpdateAt(m_now);
  }
  void TearDown() override {
    m_system = nullptr;
    m_objects.clear();
    WORLD::ClearZoneEvents();
    SINT::ZONE_BANK_LINK::Install(nullptr);
    CAM_SYSTEM_TEST::TearDown();
  }

  COM_INSTANCE Keep(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  // A level camera at p with the rotation and focal angle.
  COM_INSTANCE LevelCamera(const POINT3D& p, const QUATERNION& rotation, float focal) {
    const COM_INSTANCE camera = Keep(SCRIPT_CAMERA::Create());
    SCRIPT_CAMERA* c = SCRIPT_CAMERA::From(camera);
    c->SetGlobalRotation(rotation);
    c->SetGlobalPosition(p);
    c->SetFocalAngle(focal);
    return camera;
  }
  // The scene: a world, a zone bank linked to it with one element whose zone
  // is a box of half sizes (hx, 50, hz) round the origin, a walking target
  // outside it, and a zone system with its own camera, active.
  void Scene(float hx = 500.0f, float hz = 500.0f) {
    COM_INSTANCE world;
    ASSERT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    Keep(world);
    m_world = WORLD::From(world);
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(ZONE_BANK::GetClassDescriptor(), VYN_STRING("")));
    Keep(m_bankRef);
    m_bank = ZONE_BANK::From(m_bankRef);
    COM_INSTANCE element;
    m_bank->CreateElement(element);
    m_element = ZONE_BANK_ELM::From(element);
    ASSERT_NE(m_element, nullptr);
    // The rectangle takes corners of faces 0/1 and 4/5: the second axis is
    // the depth.
    m_element->GetZone()->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1), VECTOR(0, 1, 0), hx, hz, 50.0f);
    m_element->UpdateZoneRect();
    m_bank->AddElement(element);
    uint32_t word = P32<COM_HANDLE>(world.GetHandle()).Raw();
    COM_INSTANCE self(m_bankRef);
    ZONE_BANK::GetClassDescriptor()->CallMethod(ZONE_BANK::METHOD_LINK_TO_WORLD, &self, nullptr, &word);

    m_targetRef = Keep(PLAIN_SCRIPT_ENTITY::Create());
    m_target = PLAIN_SCRIPT_ENTITY::From(m_targetRef);
    m_target->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    m_target->SetGlobalPositionXYZ(-2000.0f, 0.0f, 0.0f);
    m_kit = Keep(FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT));
    FAKE_MOTION_OBJECT::From(m_kit)->attitudeCode = 2;  // walking
    m_target->SetMotionKit(m_kit);
    m_world->AddEntity(m_targetRef);

    ASSERT_TRUE(m_systemRef.CreateNewFromDescriptor(ZONE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    Keep(m_systemRef);
    m_system = ZONE_SYSTEM::From(m_systemRef);
    m_cameraRef = Keep(SCRIPT_CAMERA::Create());
    m_camera = SCRIPT_CAMERA::From(m_cameraRef);
  }
  void Direction(int32_t mode, int32_t setting, std::vector<COM_INSTANCE> cameras) {
    SINT::SCRIPT_ZONE* zone = m_element->GetZone();
    zone->SetListSetting(kListOfMode[mode], setting);
    for (const COM_INSTANCE& camera : cameras) zone->AddMember(kListOfMode[mode], camera);
  }
  void Start() {
    m_system->SetCamera(m_cameraRef);
    m_system->SetTarget(m_targetRef);
    m_system->SetCamBank(m_bankRef);
    m_system->Activate();
  }
  // One frame: the target moves, the worlds update their zones, the clock
  // steps one fixed frame and the camera systems run.
  void Step(float x, float y = 0.0f, float z = 0.0f) {
    m_target->SetGlobalPositionXYZ(x, y, z);
    WORLD::UpdateWorlds();
    StepFrame();
  }

  INSTALLED_MOTION_LINK m_motion;
  std::vector<COM_INSTANCE> m_objects;
  WORLD* m_world = nullptr;
  COM_INSTANCE m_bankRef, m_targetRef, m_kit, m_systemRef, m_cameraRef;
  ZONE_BANK* m_bank = nullptr;
  ZONE_BANK_ELM* m_element = nullptr;
  PLAIN_SCRIPT_ENTITY* m_target = nullptr;
  ZONE_SYSTEM* m_system = nullptr;
  SCRIPT_CAMERA* m_camera = nullptr;
};

// ---------------------------------------------------------------- recorded frames on a rail

TEST_F(ZoneSystemTest, ATargetWalkingARailZoneBetweenTwoCameras) {
  Scene();
  const POINT3D first(-400.0f, 400.0f, -900.0f), second(400.0f, 200.0f, -900.0f);
  const QUATERNION firstRotation = AboutZ(0.2f), secondRotation = AboutZ(-0.1f);
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X,
            {LevelCamera(first, firstRotation, 0.8f), LevelCamera(second, secondRotation, 1.2f)});
  Start();
  EXPECT_EQ(m_element->GetMinX(), -500.0f);
  EXPECT_EQ(m_element->GetMaxX(), 500.0f);

  WINDOW_MEAN eye[3] = {{900.0f, {}, {}}, {900.0f, {}, {}}, {900.0f, {}, {}}};
  WINDOW_MEAN focal{200.0f, {}, {}};
  QUATERNION roll, orientation;
  float framing = 0.0f;
  const float xs[] = {-450.0f, -350.0f, -200.0f, -50.0f, 100.0f, 250.0f, 400.0f, 490.0f, 700.0f};
  for (int32_t frame = 0; frame < 9; ++frame) {
    SCOPED_TRACE(frame);
    const float x = xs[frame];
    Step(x);
    ASSERT_EQ(m_system->GetLastElement(), m_element);
    // The formulas: t from the rectangle, the rail eye, the focal angle of
    // the rail, the roll left after heading and pitch.
    const float tx = (500.0f - x) / (500.0f - -500.0f);
    const float t = std::fmin(std::fmax(tx, 0.0f), 1.0f);
    const POINT3D rail = RailEye(first, second, tx);
    const float f = t * 0.8f + (1.0f - t) * 1.2f;
    QUATERNION railRoll;
    railRoll.Slerp(t, RollOf(firstRotation), RollOf(secondRotation));
    // Roll and focal angle follow the rail only while the target is in a
    // zone of the bank.
    const bool inside = std::fabs(x) < 500.0f;
    if (frame == 0) {
      // The cut on entry: the eye on the rail, the averages restarted.
      focal.Clear();
      roll = railRoll;
      EXPECT_TRUE(m_system->IsModeChangedThisFrame());
    } else if (inside) {
      const QUATERNION previous = roll;
      roll.Slerp(0.006f, previous, railRoll);
    }
    if (inside) focal.Add(f, kFrameMs);
    eye[0].Add(rail.x, kFrameMs);
    eye[1].Add(rail.y, kFrameMs);
    eye[2].Add(rail.z, kFrameMs);
    const POINT3D expected(eye[0].Mean(), eye[1].Mean(), eye[2].Mean());
    const POINT3D placed = m_camera->GetGlobalPosition();
    EXPECT_EQ(placed.x, expected.x);
    EXPECT_EQ(placed.y, expected.y);
    EXPECT_EQ(placed.z, expected.z);
    EXPECT_EQ(m_camera->GetFocalAngle(), focal.Mean());
    EXPECT_TRUE(SameRotation(m_system->GetRoll(), roll));
    EXPECT_FALSE(m_system->IsChanged());
    EXPECT_EQ(m_system->GetMode(), 0);
    // The orientation: the view check's framing (taken at once on the cut,
    // then 0.9 % a frame), the look at the target's high height minus 10
    // with the roll and the framing, slerped against the previous frame's
    // by the bank's orientation smoothing except on the cut.
    const POINT3D p(x, 0.0f, 0.0f);
    const float aimed = ZoneFramingAimed(rail, p);
    framing = frame == 0 ? aimed : framing * 0.991f + aimed * 0.009f;
    EXPECT_FLOAT_EQ(m_system->GetVerticalFraming(), framing);
    const VECTOR lookAt(x, 170.0f, 0.0f);
    const QUATERNION n = ZoneFramedRotation(placed, lookAt, roll, framing, focal.Mean(),
                                        m_camera->GetNearClippingDistance(), m_camera->GetAspectRatio());
    if (frame == 0) {
      orientation = n;
    } else {
      const QUATERNION previous = orientation;
      orientation.Slerp(m_bank->GetOrientationSmoothing(), n, previous);
    }
    orientation.Normalize();
    MATRIX expectedFrame = MATRIX::IDENTITY;
    expectedFrame.SetRotation(orientation);
    expectedFrame.SetTranslation(expected);
    ExpectSameCameraFrame(m_camera->GetNode()->GetGlobalMatrix(), expectedFrame, 5e-6f, 0.0f);
  }
  // The first frame's eye is the rail eye itself; the look-at point is the
  // target's at its high height minus 10.
  EXPECT_EQ(m_system->GetLookAtPoint().y, 170.0f);
  EXPECT_EQ(m_system->GetDirectionSetting(0), ZONE_SYSTEM::SETTING_RAIL_X);
}

TEST_F(ZoneSystemTest, ARailAlongZAndAOneCameraDirection) {
  Scene();
  const POINT3D a(900.0f, 300.0f, -300.0f), b(900.0f, 300.0f, 300.0f), only(-900.0f, 250.0f, 40.0f);
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_Z, {LevelCamera(a, QUATERNION(), 1.0f), LevelCamera(b, QUATERNION(), 1.0f)});
  Direction(2, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(only, QUATERNION(), 0.9f)});
  Start();
  EXPECT_EQ(m_element->GetMinZ(), -500.0f);
  EXPECT_EQ(m_element->GetMaxZ(), 500.0f);
  Step(0.0f, 0.0f, -450.0f);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(RailEye(a, b, 0.95f))) << "near the minimum side: the first camera";
  EXPECT_EQ(m_camera->GetGlobalPosition().z, -270.0f);
  // A turn is a cut: the one camera of direction 2, wherever the target is.
  m_system->TurnModeForward();
  EXPECT_EQ(m_system->GetMode(), 2);
  EXPECT_TRUE(m_system->IsChanged());
  for (float x : {-400.0f, 0.0f, 300.0f}) {
    Step(x, 0.0f, 100.0f);
    EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(only)) << x;
    EXPECT_FLOAT_EQ(m_camera->GetFocalAngle(), 0.9f) << x;
  }
}

// ---------------------------------------------------------------- view checks

TEST_F(ZoneSystemTest, AViewStraightDownTurnsTheDirectionAtMostThreeTimesAnUpdate) {
  Scene();
  const POINT3D above(0.0f, 1000.0f, 1.0f), beside(0.0f, 300.0f, -800.0f);
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(above, QUATERNION(), 1.0f)});
  Direction(2, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(beside, QUATERNION(), 1.0f)});
  Start();
  Step(0.0f);
  EXPECT_EQ(m_system->GetMode(), 2) << "10 degrees from straight down turn to the next direction";
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(beside));
  EXPECT_GT(m_system->GetViewAngleFromDown(), ZONE_SYSTEM::MIN_VIEW_ANGLE_FROM_DOWN);
  // Every direction straight down: three turns, then the view stays.
  m_element->GetZone()->ClearMembers(kListOfMode[2]);
  Direction(2, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(above, QUATERNION(), 1.0f)});
  Direction(1, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(above, QUATERNION(), 1.0f)});
  Direction(3, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(above, QUATERNION(), 1.0f)});
  m_system->LoadElementCameras(m_element);
  // SetMode updates at once: three turns, then the view stays.
  m_system->SetMode(0);
  EXPECT_EQ(m_system->GetMode(), 3) << "0 -> 2 -> 1 -> 3";
  EXPECT_EQ(m_system->GetViewCheckCount(), 4);
  Step(0.0f);
  EXPECT_EQ(m_system->GetMode(), 1) << "the next update turns three times again: 3 -> 0 -> 2 -> 1";
}

TEST_F(ZoneSystemTest, TheLookAtHeightIgnoresChangesOfTwoUnitsOrLess) {
  Scene();
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X,
            {LevelCamera(POINT3D(-400, 300, -900), QUATERNION(), 1.0f),
             LevelCamera(POINT3D(400, 300, -900), QUATERNION(), 1.0f)});
  Start();
  const struct {
    float y;
    float lookAt;
  } rows[] = {{0.0f, 170.0f}, {1.5f, 170.0f}, {2.0f, 170.0f}, {2.5f, 172.5f}, {0.5f, 172.5f}, {-0.5f, 169.5f}};
  for (const auto& row : rows) {
    Step(0.0f, row.y);
    EXPECT_EQ(m_system->GetLookAtPoint().y, row.lookAt) << row.y;
  }
}

// ---------------------------------------------------------------- modes and turns

TEST_F(ZoneSystemTest, ModesOfDirectionsThatAreNotAvailableAndEmptyDirections) {
  Scene();
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(POINT3D(0, 300, -800), QUATERNION(), 1.0f)});
  Direction(1, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(POINT3D(0, 300, 800), QUATERNION(), 1.0f)});
  Start();
  Step(0.0f);
  // Direction 3 has setting 0: SetMode leaves everything alone.
  m_system->SetModeChangedThisFrame(false);
  m_system->SetMode(3);
  EXPECT_EQ(m_system->GetMode(), 0);
  EXPECT_FALSE(m_system->IsModeChangedThisFrame());
  EXPECT_FALSE(m_system->IsChanged());
  // Forward from 0 passes the empty direction 2 and reaches 1; back from 1
  // passes 2 again (1 -> 2 -> 0).
  m_system->TurnModeForward();
  EXPECT_EQ(m_system->GetMode(), 1);
  EXPECT_TRUE(m_system->IsTurnedForward());
  EXPECT_EQ(m_system->GetFocalAngleAverage().GetCount(), 0);
  Step(0.0f);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(POINT3D(0, 300, 800)));
  m_system->TurnModeBack();
  EXPECT_EQ(m_system->GetMode(), 0);
  EXPECT_TRUE(m_system->IsTurnedBack());
  m_system->SetMode(1);
  EXPECT_EQ(m_system->GetMode(), 1);
  // A zone whose lists are all empty: one circle at most, the mode kept.
  for (int32_t list = 0; list < 4; ++list) m_element->GetZone()->ClearMembers(list);
  m_system->TurnModeForward();
  EXPECT_EQ(m_system->GetMode(), 1);
  m_system->TurnToCamerasBack();
  EXPECT_EQ(m_system->GetMode(), 1);
  m_system->LoadElementCameras(m_element);
  EXPECT_EQ(m_system->GetMode(), 1);
  Step(10.0f);
  EXPECT_EQ(m_system->GetMode(), 1);
}

TEST_F(ZoneSystemTest, AZoneWithoutWidthPutsTheTargetAtTheSecondCamera) {
  Scene(0.0f, 500.0f);
  const POINT3D a(-400.0f, 300.0f, -900.0f), b(400.0f, 300.0f, -900.0f);
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(a, QUATERNION(), 1.0f), LevelCamera(b, QUATERNION(), 1.0f)});
  Start();
  EXPECT_EQ(m_element->GetMinX(), m_element->GetMaxX());
  // The first update takes the pending retrigger; then the zone is
  // occupied with the target on its one x: t = 0.
  m_system->Update();
  m_target->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
  m_bank->OnZoneOccupied(m_element->GetZoneReference());
  m_system->Update();
  ASSERT_EQ(m_system->GetLastElement(), m_element);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(b));
  EXPECT_FALSE(std::isnan(m_camera->GetFocalAngle()));
}

// ---------------------------------------------------------------- saves

TEST_F(ZoneSystemTest, AGameLoadCutsToTheShotOfWhereTheStandingTargetIsThen) {
  Scene();
  const POINT3D first(-400.0f, 300.0f, -900.0f), second(2000.0f, 300.0f, -900.0f);
  Direction(0, ZONE_SYSTEM::SETTING_RAIL_X, {LevelCamera(first, QUATERNION(), 1.0f)});
  // A second element whose zone lies beside the first's, with its own
  // camera.
  COM_INSTANCE other;
  m_bank->CreateElement(other);
  ZONE_BANK_ELM* beside = ZONE_BANK_ELM::From(other);
  ASSERT_NE(beside, nullptr);
  beside->GetZone()->SetBox(VECTOR(2000, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1), VECTOR(0, 1, 0), 500.0f, 500.0f,
                            50.0f);
  beside->UpdateZoneRect();
  beside->GetZone()->SetListSetting(kListOfMode[0], ZONE_SYSTEM::SETTING_RAIL_X);
  beside->GetZone()->AddMember(kListOfMode[0], LevelCamera(second, QUATERNION(), 1.0f));
  m_bank->AddElement(other);
  uint32_t word = P32<COM_HANDLE>(m_world->GetHandle()).Raw();
  COM_INSTANCE self(m_bankRef);
  ZONE_BANK::GetClassDescriptor()->CallMethod(ZONE_BANK::METHOD_LINK_TO_WORLD, &self, nullptr, &word);
  Start();
  Step(0.0f);
  ASSERT_EQ(m_system->GetLastElement(), m_element);
  ASSERT_TRUE(m_camera->GetGlobalPosition().IsEqual(first));

  // The target stands and is put in the other zone, as a save's load puts
  // it: a standing target moves no camera...
  FAKE_MOTION_OBJECT::From(m_kit)->attitudeCode = 1;
  Step(2000.0f);
  Step(2000.0f);
  EXPECT_EQ(m_system->GetLastElement(), m_element);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(first));
  // ... until the system's own load state (script 54.10): the next update
  // is a cut to the other zone's camera.
  m_system->LoadState(VYN_STRING("Checkpoint"), 3);
  EXPECT_TRUE(m_system->IsChanged());
  EXPECT_TRUE(m_system->IsRetriggerPending());
  Step(2000.0f);
  EXPECT_EQ(m_system->GetLastElement(), beside);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(second));
  EXPECT_TRUE(m_system->IsModeChangedThisFrame());
  // Loaded again where it stands: the same shot, placed afresh.
  m_system->LoadState(VYN_STRING("Checkpoint"), 3);
  Step(2000.0f);
  EXPECT_EQ(m_system->GetLastElement(), beside);
  EXPECT_TRUE(m_camera->GetGlobalPosition().IsEqual(second));
}

// Saves of the placement: a current save game in a scratch folder, and a
// walk that leaves the camera's smoothing short of its aim when the target
// stops (a standing target moves no camera).
class ZoneSystemSaveTest : public ZoneSystemTest {
 protected:
  void SetUp() override {
    ZoneSystemTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(m_manager = m_scratch.Enter("vyn-zone-system-"));
  }
  void TearDown() override {
    m_scratch.Leave();
    ZoneSystemTest::TearDown();
  }
  // The rail between two cameras, the walk along it, then the stop.
  void WalkAndStop() {
    Scene();
    Direction(0, ZONE_SYSTEM::SETTING_RAIL_X,
              {LevelCamera(POINT3D(-400.0f, 300.0f, -900.0f), QUATERNION(), 1.0f),
               LevelCamera(POINT3D(400.0f, 200.0f, -700.0f), QUATERNION(), 0.8f)});
    Start();
    for (float x = -400.0f; x <= 300.0f; x += 50.0f) Step(x, 0.0f, 100.0f - x * 0.3f);
    FAKE_MOTION_OBJECT::From(m_kit)->attitudeCode = 1;  // standing
    Step(300.0f, 0.0f, 10.0f);
    Step(300.0f, 0.0f, 10.0f);
  }
  MATRIX CameraFrame() { return m_camera->GetNode()->GetGlobalMatrix(); }
  static float LargestDifference(const MATRIX& a, const MATRIX& b) {
    float largest = 0.0f;
    for (int i = 0; i < 16; ++i) largest = std::fmax(largest, std::fabs(a.Data()[i] - b.Data()[i]));
    return largest;
  }

  const VYN_STRING m_section{"Checkpoint"};
  SCRATCH_SAVE_GAME m_scratch;
  SAVE_GAME_MANAGER* m_manager = nullptr;
};

// The camera a load puts back is the saved one, not the one a fresh
// placement would give (the framing and the orientation the walk smoothed
// in); it stays there until the target moves, and the first update takes
// the bank's element without a cut.
TEST_F(ZoneSystemSaveTest, ALoadPutsTheCameraBackAsItWasSaved) {
  WalkAndStop();
  const MATRIX saved = CameraFrame();
  const float savedFocal = m_camera->GetFocalAngle();
  m_system->SaveState(m_section, 3);

  // Placed afresh, the camera looks otherwise: the saved one had not
  // caught up with the target.
  m_system->Activate();
  const MATRIX fresh = CameraFrame();
  ASSERT_GT(LargestDifference(fresh, saved), 1e-3f) << "the walk left nothing to smooth";

  m_system->LoadState(m_section, 3);
  EXPECT_FALSE(m_system->IsChanged());
  ExpectSameCameraFrame(CameraFrame(), saved, 1e-5f, 1e-3f);
  EXPECT_NEAR(m_camera->GetFocalAngle(), savedFocal, 1e-6f);
  {
    SCOPED_TRACE("a frame after the load");
    Step(300.0f, 0.0f, 10.0f);
    ExpectSameCameraFrame(CameraFrame(), saved, 1e-5f, 1e-3f);
  }
  // The target not yet standing after the load, where it stood: the bank's
  // element is taken, and the camera stays.
  FAKE_MOTION_OBJECT::From(m_kit)->attitudeCode = 2;
  Step(300.0f, 0.0f, 10.0f);
  EXPECT_EQ(m_system->GetLastElement(), m_element);
  EXPECT_FALSE(m_system->IsModeChangedThisFrame());
  SCOPED_TRACE("the element taken");
  ExpectSameCameraFrame(CameraFrame(), saved, 1e-5f, 1e-3f);
  // Walking on, the camera follows from there without a cut.
  Step(250.0f, 0.0f, 20.0f);
  EXPECT_FALSE(m_system->IsModeChangedThisFrame());
  EXPECT_LT(LargestDifference(CameraFrame(), saved), LargestDifference(fresh, saved) + 0.05f);
}

// A damaged record (a save is a user file) is warned, naming the system,
// and the load places the camera afresh from where the target stands, as a
// load without a record does.
TEST_F(ZoneSystemSaveTest, ADamagedPlacementIsWarnedAndTheCameraIsPlacedAfresh) {
  struct DAMAGE {
    const char* name;
    int32_t mode;
    int32_t floats;  // written after the mode, each 0.5 but:
    int32_t bad;     // the index of one given the bad value (-1: none)
    float badValue;
    int32_t zeroFrom;  // the first of four made 0 (-1: none)
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const DAMAGE cases[] = {
      {"cut inside the placement", 0, 5, -1, 0.0f, -1},
      {"cut inside the framing", 0, 13, -1, 0.0f, -1},
      {"an eye that is not a number", 0, 16, 1, nan, -1},
      {"an eye far beyond any level", 0, 16, 0, 2e7f, -1},
      {"a framing that is not a number", 0, 16, 15, nan, -1},
      {"an orientation of no length", 0, 16, -1, 0.0f, 6},
      {"a roll of no length", 0, 16, -1, 0.0f, 11},
      {"a mode beyond the four", 4, 16, -1, 0.0f, -1},
      {"a negative mode", -1, 16, -1, 0.0f, -1},
  };
  WalkAndStop();
  m_system->Activate();
  const MATRIX fresh = CameraFrame();
  int32_t key = 10;
  for (const DAMAGE& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    m_system->SaveState(m_section, 3);
    KCORE::MEM_STREAM record;
    record.PutLong(c.mode);
    for (int32_t i = 0; i < c.floats; ++i) {
      const bool zero = c.zeroFrom >= 0 && i >= c.zeroFrom && i < c.zeroFrom + 4;
      record.PutFloat(i == c.bad ? c.badValue : zero ? 0.0f : 0.5f);
    }
    m_manager->GetSection(m_section, false)->AddData(key, record);
    m_failures.Clear();
    m_system->LoadState(m_section, key);
    EXPECT_TRUE(Logged("CAM_SYSTEM")) << "no warning";
    EXPECT_TRUE(m_system->IsChanged());
    Step(300.0f, 0.0f, 10.0f);
    ExpectSameCameraFrame(CameraFrame(), fresh, 1e-4f, 1e-2f);
  }
}

TEST_F(ZoneSystemTest, Method50AnswersTheZoneBank) {
  Scene();
  Start();
  alignas(COM_INSTANCE) unsigned char slot[sizeof(COM_INSTANCE)];
  COM_INSTANCE self(m_systemRef);
  ZONE_SYSTEM::GetClassDescriptor()->CallMethod(ZONE_SYSTEM::METHOD_GET_ZONE_BANK, &self, slot, nullptr);
  auto* answered = reinterpret_cast<COM_INSTANCE*>(slot);
  EXPECT_EQ(*answered, m_bankRef);
  answered->~COM_INSTANCE();
  EXPECT_EQ(m_system->GetSystemKind(), 0);
  EXPECT_TRUE(m_system->IsRetriggerPending());
  Step(0.0f);
  EXPECT_FALSE(m_system->IsRetriggerPending());
}


// ---------------------------------------------------------------- events of the retrigger

// A zone whose events 121 to 124 run a body the test gives (as a script
// class deriving from the zone gives them theirs).
class BODY_ZONE : public SINT::SCRIPT_ZONE {
 public:
  static constexpr int32_t CLASS_ID = 6462;
  using SCRIPT_ZONE::SCRIPT_ZONE;
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<BODY_ZONE, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, &InitClass, SCRIPT_ZONE::GetClassDescriptor());
  }
  static std::function<void()>& Body() {
    static std::function<void()> body;
    return body;
  }

 private:
  static int32_t Run(void*, void*, void*) {
    if (Body()) Body()();
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
    for (int32_t n : {METHOD_ON_ENTITY_ENTER, METHOD_ON_ENTITY_EXIT, METHOD_ON_ZONE_OCCUPIED, METHOD_ON_ZONE_EMPTIED})
      descriptor->SetMethodCallback(n, &Run);
  }
};

// The retrigger a new bank asks for raises the zones' events inside the
// system's update, in the frame's walk of the camera systems: an event that
// lets go of what the update goes on with (the bank, through the system's
// own method; the camera; the system itself, which the walk's list does not
// hold) leaves the update nothing freed to read. The update takes the bank
// and the camera again after the events and stops where one is gone; the
// system lives until its update is over.
TEST_F(ZoneSystemTest, AZoneEventOfTheRetriggerThatLetsTheSystemItsBankOrCameraGoLeavesNothingFreedToRead) {
  enum GOES { BANK, CAMERA, SYSTEM };
  struct CASE {
    const char* name;
    GOES goes;
  };
  for (const CASE& c : {CASE{"the bank", BANK}, CASE{"the camera", CAMERA}, CASE{"the system", SYSTEM}}) {
    SCOPED_TRACE(c.name);
    Scene();
    COM_INSTANCE zone;
    ASSERT_TRUE(zone.CreateNewFromDescriptor(BODY_ZONE::GetClassDescriptor(), VYN_STRING("")));
    Keep(zone);
    SINT::SCRIPT_ZONE::From(zone)->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 0, 1), VECTOR(0, 1, 0), 500.0f,
                                          500.0f, 50.0f);
    m_element->SetZone(zone);
    Direction(0, ZONE_SYSTEM::SETTING_RAIL_X,
              {LevelCamera(POINT3D(-400, 300, -900), QUATERNION(), 1.0f),
               LevelCamera(POINT3D(400, 300, -900), QUATERNION(), 1.0f)});
    m_target->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
    Start();
    ASSERT_TRUE(m_system->IsRetriggerPending());
    const COM_ID system = m_systemRef.GetHandle()->GetComId();
    int32_t ran = 0;
    BODY_ZONE::Body() = [&] {
      if (ran++ != 0) return;
      COM_INSTANCE& gone = c.goes == BANK ? m_bankRef : c.goes == CAMERA ? m_cameraRef : m_systemRef;
      if (c.goes == BANK) m_system->SetCamBank(COM_INSTANCE());
      if (c.goes == CAMERA) m_system->SetCamera(COM_INSTANCE());
      m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), gone), m_objects.end());
      gone.Clear();
    };
    StepFrame();
    BODY_ZONE::Body() = nullptr;
    EXPECT_GT(ran, 0) << "the retrigger raised the zone's events";
    if (c.goes == SYSTEM) {
      EXPECT_EQ(ZONE_SYSTEM::GetClassDescriptor()->FindHandle(system.GetObjectId()), nullptr)
          << "the system went after its update";
    } else {
      EXPECT_FALSE(m_system->IsRetriggerPending());
    }
    StepFrame();
    m_system = nullptr;
    m_objects.clear();
    m_bankRef.Clear();
    m_targetRef.Clear();
    m_kit.Clear();
    m_systemRef.Clear();
    m_cameraRef.Clear();
    WORLD::ClearZoneEvents();
    SINT::CAM_SYSTEM_ABC::ClearCameraSystemList();
  }
}

}  // namespace
}  // namespace VYN::TEST

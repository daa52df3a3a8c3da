// The chase camera system on recorded frames: a target moving in a world of
// its own, a script camera, the fake clock stepping the frame walk with
// frames of chosen lengths; each frame's distance, height, yaw and elevation
// and the camera node's whole global matrix are compared with a table
// computed from the chase's formulas in single precision (rates 0 keeping
// the offset from a moving target, a distance rate of -20 driving the
// distance down to the minimum 1.0, the rate factor doubled twice and halved
// twice, a clock delta above 3 taken as 3). Also AdaptToTargetSize on a
// target whose largest box size is 180 (SIZED_TARGET, class 6770), the frame
// update's gates and the kind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Tests/CamSystemSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::CHASE_SYSTEM;
using SINT::SCRIPT_CAMERA;

// A script entity whose box is the given full sizes round its position.
class SIZED_TARGET : public SINT::SCRIPT_ENTITY_ABC {
 public:
  // The class id is handed to the descriptor below, so it must differ from the id of each class
  // registered in the same run.
  static constexpr int32_t CLASS_ID = 6770;
  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;
  // The box is centred on the position in x and z but stands on it in y. At the origin the default
  // size gives the corners (-10, 0, -10) and (10, 20, 10). The node argument is ignored; the
  // entity's own position counts.
  void ZoneTestBoxOf(M3D::NODE*, KCORE::AABB& box) override {
    const POINT3D p = GetGlobalPosition();
    // The caller's box may already hold points, and AddPoint only widens a box, so it is emptied
    // first.
    box.SetEmpty();
    box.AddPoint(VECTOR(p.x - size.x * 0.5f, p.y, p.z - size.z * 0.5f));
    box.AddPoint(VECTOR(p.x + size.x * 0.5f, p.y + size.y, p.z + size.z * 0.5f));
  }
  // Read afresh at each ZoneTestBoxOf call, so a test can resize the target between two calls on
  // the system. A zero size gives two equal corners, a box without extent.
  VECTOR size{20.0f, 20.0f, 20.0f};
};

// Declared ahead because the descriptor takes this function's address while the function's body
// names the descriptor as a template argument; each needs the other to be known first.
void InitSizedTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor);
// The instance size is that of the derived class, so it covers the added size member, and the
// parent descriptor is the script entity's.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_sizedTargetDescriptor(VYN_STRING(""), SIZED_TARGET::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(SIZED_TARGET)),
                                                                &InitSizedTargetClass, VYN_STRING(""),
                                                                SINT::SCRIPT_ENTITY_ABC::GetClassDescriptor());
void InitSizedTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SIZED_TARGET, &s_sizedTargetDescriptor>(descriptor);
}

// Matrices are compared within tolerances because they come out of sines, cosines and a look-at
// frame. The four plain chase values are compared exactly elsewhere.
void ExpectSameChaseFrame(const MATRIX& actual, const MATRIX& expected) {
  ExpectSameCameraFrame(actual, expected, 2e-6f, 1e-4f);
}

class ChaseSystemTest : public CAM_SYSTEM_TEST {
 public:
  void SetUp() override {
    CAM_SYSTEM_TEST::SetUp();
    // SetUp runs for each test, but the descriptor is a namespace-scope object that outlives them,
    // so a function-local static initialises it once for the process.
    static const bool initialised = [] {
      s_sizedTargetDescriptor.Init();
      return true;
    }();
    (void)initialised;
    ASSERT_TRUE(m_systemRef.CreateNewFromDescriptor(CHASE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    m_system = CHASE_SYSTEM::From(m_systemRef);
    ASSERT_NE(m_system, nullptr);
    m_cameraRef = SCRIPT_CAMERA::Create();
    m_camera = SCRIPT_CAMERA::From(m_cameraRef);
    ASSERT_TRUE(m_targetRef.CreateNewFromDescriptor(&s_sizedTargetDescriptor, VYN_STRING("")));
    m_target = dynamic_cast<SIZED_TARGET*>(m_targetRef.GetCommunicator(0));
    ASSERT_NE(m_target, nullptr);
    m_target->CreateNodeWithEntity(M3D::CAMERA::GetClassDescriptor());
    // Without this flag the frame update does not step the chase at all; the gate test at the end
    // switches it off to show that.
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
  }
  void TearDown() override {
    // The plain pointer goes before the reference that keeps its object alive, and the references
    // go before the base fixture is torn down.
    m_system = nullptr;
    m_systemRef.Clear();
    m_cameraRef.Clear();
    m_targetRef.Clear();
    CAM_SYSTEM_TEST::TearDown();
  }
  // Runs no frame itself, so a test can still set its rates before the first step.
  void Start() {
    m_system->SetCamera(m_cameraRef);
    m_system->SetTarget(m_targetRef);
    m_system->Activate();
  }
  // Returns the clock delta really applied, which can be less than the length asked for: 5 gives
  // 3. Expected values must be computed from this result, not from the argument.
  float Frame(float frames) { return StepFrame(frames); }

  COM_INSTANCE m_systemRef, m_cameraRef, m_targetRef;
  CHASE_SYSTEM* m_system = nullptr;
  SCRIPT_CAMERA* m_camera = nullptr;
  SIZED_TARGET* m_target = nullptr;
};

TEST_F(ChaseSystemTest, RecordedFramesFollowTheRatesTimesTheFactor) {
  EXPECT_EQ(m_system->GetSystemKind(), CAM_SYSTEM_ABC::KIND_CHASE);
  Start();
  enum FACTOR { KEEP, DOUBLE_TWICE, HALVE_TWICE };
  // The rows build on each other and cannot be reordered. With deltas as asked, the distance runs
  // 400, 400, 380, 320, 240, 220, 240: the fourth row takes 20 * 3, the fifth 20 * 4 through the
  // factor, and the last adds 10 * 2.
  const struct {
    const char* what;
    float frames;
    float distanceRate, heightRate, yawRate, elevationRate;
    FACTOR factor;
    POINT3D target;
  } rows[] = {
      {"at rest", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, KEEP, POINT3D(0.0f, 0.0f, 0.0f)},
      {"rates 0 keep the offset from a moving target", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, KEEP,
       POINT3D(120.0f, 15.0f, -40.0f)},
      {"one unit of each rate", 1.0f, -20.0f, 5.0f, 0.05f, 2.0f, KEEP, POINT3D(130.0f, 15.0f, -40.0f)},
      {"a delta above 3 steps 3", 5.0f, -20.0f, 5.0f, 0.05f, 2.0f, KEEP, POINT3D(140.0f, 15.0f, -40.0f)},
      {"the factor doubled twice", 1.0f, -20.0f, 5.0f, 0.05f, 2.0f, DOUBLE_TWICE, POINT3D(150.0f, 15.0f, -40.0f)},
      {"halved twice again", 1.0f, -20.0f, 5.0f, 0.05f, 2.0f, HALVE_TWICE, POINT3D(160.0f, 15.0f, -40.0f)},
      {"negative rates", 2.0f, 10.0f, -7.5f, -0.2f, -3.0f, KEEP, POINT3D(160.0f, 15.0f, -40.0f)},
  };
  // These are the system's own starting values; the first row, with rates of 0, checks them before
  // anything has moved.
  float distance = 400.0f, height = 300.0f, yaw = 0.0f, elevation = 110.0f, factor = 1.0f;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    m_system->SetDistanceAndHeightSpeeds(row.distanceRate, row.heightRate);
    m_system->SetYawSpeed(row.yawRate);
    m_system->SetElevationSpeed(row.elevationRate);
    if (row.factor == DOUBLE_TWICE) {
      m_system->DoubleRateFactor();
      m_system->DoubleRateFactor();
      factor *= 4.0f;
    } else if (row.factor == HALVE_TWICE) {
      m_system->HalveRateFactor();
      m_system->HalveRateFactor();
      factor *= 0.25f;
    }
    EXPECT_EQ(m_system->GetRateFactor(), factor);
    m_target->SetGlobalPositionXYZ(row.target.x, row.target.y, row.target.z);
    const float s = Frame(row.frames);
    if (row.frames > 3.0f) EXPECT_EQ(s, 3.0f);
    // The results are compared with exact equality, so the order of the float operations matters
    // here: rate times delta times factor, added to the running value. Regrouping them could
    // change the last bit.
    distance += row.distanceRate * s * factor;
    height += row.heightRate * s * factor;
    yaw += row.yawRate * s * factor;
    elevation += row.elevationRate * s * factor;
    // Mirrors the system's lower bound. The table itself does not go below 220, so the bound is
    // exercised by the next test.
    if (distance < 1.0f) distance = 1.0f;
    EXPECT_EQ(m_system->GetDistance(), distance);
    EXPECT_EQ(m_system->GetHeight(), height);
    EXPECT_EQ(m_system->GetYaw(), yaw);
    EXPECT_EQ(m_system->GetElevation(), elevation);
    const POINT3D& p = row.target;
    // At yaw 0 the camera is on the +z side of the target, and a growing yaw moves it towards +x.
    // For the second row the eye is (120, 315, 360) and it looks at (120, 125, -40), the elevation
    // being added to the looked-at point.
    const VECTOR eye(p.x + std::sin(yaw) * distance, p.y + height, p.z + std::cos(yaw) * distance);
    ExpectSameChaseFrame(m_camera->GetNode()->GetGlobalMatrix(), CameraLookingFrom(eye, VECTOR(p.x, p.y + elevation, p.z)));
  }
}

TEST_F(ChaseSystemTest, ADistanceRateOfMinusTwentyStopsAtTheMinimumDistance) {
  Start();
  m_system->SetDistanceAndHeightSpeeds(-20.0f, 0.0f);
  float distance = 400.0f;
  // Steps of 3 units: 60 a frame, then held at 1.0.
  for (int32_t frame = 0; frame < 9; ++frame) {
    SCOPED_TRACE(frame);
    const float s = Frame(3.0f);
    distance = std::fmax(distance - 20.0f * s, 1.0f);
    EXPECT_EQ(m_system->GetDistance(), distance);
    const VECTOR eye = m_camera->GetNode()->GetGlobalPosition();
    // The yaw is still 0 and the target is at the origin, so the eye's z is the distance itself.
    EXPECT_NEAR(eye.z, distance, 1e-4f);
  }
  EXPECT_EQ(m_system->GetDistance(), 1.0f);
  // The yaw is not wrapped; height and elevation are not bounded.
  m_system->SetDistanceAndHeightSpeeds(0.0f, -200.0f);
  m_system->SetYawSpeed(3.0f);
  m_system->SetElevationSpeed(-100.0f);
  Frame(3.0f);
  Frame(3.0f);
  // Two frames of 3 units make 6: the yaw reaches 3 * 6 = 18, well beyond a full turn, the height
  // drops by 200 * 6 and the elevation by 100 * 6.
  EXPECT_EQ(m_system->GetYaw(), 18.0f);
  EXPECT_EQ(m_system->GetHeight(), 300.0f - 1200.0f);
  EXPECT_EQ(m_system->GetElevation(), 110.0f - 600.0f);
}

TEST_F(ChaseSystemTest, AdaptingToTheTargetsSize) {
  // With the target at the origin both rows fit 2.2, 1.6 and 0.6 times the highest corner
  // coordinate of the box. The first box reaches 180 in y, as it stands on its position, and gives
  // 396; the second reaches 45 in x and y, and gives 99.
  const struct {
    VECTOR size;
    float distance, height, elevation;
  } rows[] = {
      // The largest size component counts: 180 gives 396, 288 and 108.
      {VECTOR(40.0f, 180.0f, 60.0f), 396.0f, 288.0f, 108.0f},
      {VECTOR(90.0f, 45.0f, 30.0f), 2.2f * 0.5f * 90.0f, 1.6f * 0.5f * 90.0f, 0.6f * 0.5f * 90.0f},
  };
  Start();
  for (const auto& row : rows) {
    m_target->size = row.size;
    m_system->AdaptToTargetSize();
    EXPECT_FLOAT_EQ(m_system->GetDistance(), row.distance) << row.size.y;
    EXPECT_FLOAT_EQ(m_system->GetHeight(), row.height) << row.size.y;
    EXPECT_FLOAT_EQ(m_system->GetElevation(), row.elevation) << row.size.y;
  }
  // A box without size, or no target, changes nothing.
  m_target->size = VECTOR(0.0f, 0.0f, 0.0f);
  // Both this call and the one without a target must leave the second row's 99 in place, which the
  // single check at the end covers.
  m_system->AdaptToTargetSize();
  m_system->SetTarget(COM_INSTANCE());
  m_system->AdaptToTargetSize();
  EXPECT_FLOAT_EQ(m_system->GetDistance(), 99.0f);
}

TEST_F(ChaseSystemTest, TheFrameUpdateNeedsAnActiveSystemWithCameraAndAZoneTriggeringTarget) {
  Start();
  // Only the yaw gets a rate, so one number tells whether a frame stepped the system.
  m_system->SetYawSpeed(0.1f);
  const float first = Frame(1.0f);
  EXPECT_EQ(m_system->GetYaw(), 0.1f * first);
  // Lambdas without captures convert to these function pointers, so the fixture is passed in as an
  // argument. Each open must undo its close exactly, since all gates run one after another on the
  // same system.
  struct GATE {
    const char* what;
    void (*close)(ChaseSystemTest&);
    void (*open)(ChaseSystemTest&);
  };
  const GATE gates[] = {
      {"inactive", [](ChaseSystemTest& t) { t.m_system->Deactivate(); },
       [](ChaseSystemTest& t) { t.m_system->Activate(); }},
      {"a target that triggers no zones", [](ChaseSystemTest& t) { t.m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, false); },
       [](ChaseSystemTest& t) { t.m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true); }},
      {"no camera", [](ChaseSystemTest& t) { t.m_system->SetCamera(COM_INSTANCE()); },
       [](ChaseSystemTest& t) { t.m_system->SetCamera(t.m_cameraRef); }},
      {"no target", [](ChaseSystemTest& t) { t.m_system->SetTarget(COM_INSTANCE()); },
       [](ChaseSystemTest& t) { t.m_system->SetTarget(t.m_targetRef); }},
  };
  for (const GATE& gate : gates) {
    SCOPED_TRACE(gate.what);
    // Both the yaw and the camera's matrix are taken before closing, because a closed gate must
    // neither advance the values nor move the camera.
    const MATRIX before = m_camera->GetNode()->GetGlobalMatrix();
    const float closedYaw = m_system->GetYaw();
    gate.close(*this);
    Frame(1.0f);
    EXPECT_EQ(m_system->GetYaw(), closedYaw) << "no step";
    ExpectSameChaseFrame(m_camera->GetNode()->GetGlobalMatrix(), before);
    gate.open(*this);
    // Read after reopening and followed by one frame: the yaw grows by a single step, so the time
    // spent closed is not made up.
    const float openYaw = m_system->GetYaw();
    const float s = Frame(1.0f);
    EXPECT_EQ(m_system->GetYaw(), openYaw + 0.1f * s);
  }
}

}  // namespace
}  // namespace VYN::TEST

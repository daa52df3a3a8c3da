// The plane camera system on recorded frames: a target standing on a plane
// bank's ground, a script camera, the fake clock stepping the frame walk;
// the camera node's whole global matrix per frame compared with a table
// computed from the orbit's formulas in single precision (the cut, the
// approach closing 10 % per 16 ms, the look offsets turning the azimuth, a
// long frame's step clamped to 99.999985 ms). Also the look flag at 16 and
// 32 ms, the 6.3 wrap, the look axes and their dead zone, a bank distance of
// 0.5, a repulsor box and a collision mesh's wall that the collision
// manager's segment test stops the eye at, the remover bank's sectors marked
// and cleared again on SetCamBank, the fixed axis, modes and turns, the
// plane-element gate, script methods 50 to 61 and the debug display.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/CamSystemSupport.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/CollisionMeshWriter.h"
#include "TestKit/Sources/FakeTime.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::PLANE_BANK;
using SINT::PLANE_BANK_ELM;
using SINT::PLANE_SYSTEM;
using SINT::SCRIPT_CAMERA;

constexpr float kOrbitPi = 3.1415927f;
constexpr float kOrbitTwoPi = 6.2831855f;

// The share of a gap the orbit keeps after dt milliseconds.
float Kept(float dt) { return std::pow(0.9f, dt * 0.0625f); }

class PlaneSystemTest : public CAM_SYSTEM_TEST {
 protected:
  void SetUp() override {
    CAM_SYSTEM_TEST::SetUp();
    ASSERT_TRUE(m_systemRef.CreateNewFromDescriptor(PLANE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
    m_system = PLANE_SYSTEM::From(m_systemRef);
    ASSERT_NE(m_system, nullptr);
    m_cameraRef = SCRIPT_CAMERA::Create();
    m_camera = SCRIPT_CAMERA::From(m_cameraRef);
    // A target whose node has an entity (a script camera's does), facing +z,
    // triggering zones.
    m_targetRef = SCRIPT_CAMERA::Create();
    m_target = SCRIPT_CAMERA::From(m_targetRef);
    m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    // Ground: one plane piece from -1000 to 1000 in x and z at height 0.
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(PLANE_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_bank = PLANE_BANK::From(m_bankRef);
    m_ground = AddPiece(-1000.0f, 1000.0f);
  }
  void TearDown() override {
    m_system = nullptr;
    m_systemRef.Clear();
    m_objects.clear();
    m_bankRef.Clear();
    m_cameraRef.Clear();
    m_targetRef.Clear();
    M3D::COLLISION_MANAGER::DestroyInstance();
    CAM_SYSTEM_TEST::TearDown();
  }

  // A horizontal plane piece over [low, high] in x and z.
  PLANE_BANK_ELM* AddPiece(float low, float high) {
    COM_INSTANCE plane;
    EXPECT_TRUE(plane.CreateNewFromDescriptor(SINT::SCRIPT_PLANE::GetClassDescriptor(), VYN_STRING("")));
    SINT::SCRIPT_PLANE::From(plane)->SetFromThreePoints(VECTOR(low, 0, low), VECTOR(high, 0, low),
                                                        VECTOR(low, 0, high));
    m_objects.push_back(plane);
    COM_INSTANCE element;
    m_bank->CreateElement(element);
    PLANE_BANK_ELM* e = PLANE_BANK_ELM::From(element);
    e->SetPlane(plane);
    m_bank->AddElement(element);
    return e;
  }
  // Target, camera and bank given, the system active.
  void Start() {
    m_system->SetTarget(m_targetRef);
    m_system->SetCamera(m_cameraRef);
    m_system->SetCamBank(m_bankRef);
    m_system->Activate();
  }
  // One frame of the main clock lasting the given number of reference frames
  // (1 is 33.3 ms); the frame walk runs when walk is set.
  float Frame(float frames, bool walk = true) {
    m_now += frames * 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    if (walk) CAM_SYSTEM_ABC::UpdateCameraSystems();
    return SINT::GetClampedFrameTimeMs();
  }
  VECTOR CameraPosition() { return m_camera->GetNode()->GetGlobalPosition(); }
  QUATERNION CameraRotation() { return m_camera->GetNode()->GetGlobalRotation(); }
  void ExpectNear(const VECTOR& a, const VECTOR& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
  }

  COM_INSTANCE m_systemRef, m_cameraRef, m_targetRef, m_bankRef;
  PLANE_SYSTEM* m_system = nullptr;
  SCRIPT_CAMERA* m_camera = nullptr;
  SCRIPT_CAMERA* m_target = nullptr;
  PLANE_BANK* m_bank = nullptr;
  PLANE_BANK_ELM* m_ground = nullptr;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- recorded frames

TEST_F(PlaneSystemTest, AnOrbitCutsThenApproachesTenPercentPerSixteenMilliseconds) {
  EXPECT_EQ(m_system->GetMode(), 1);
  EXPECT_EQ(m_system->GetSystemKind(), CAM_SYSTEM_ABC::KIND_PLANE);
  m_system->SetAzimuth(1.0f);
  Start();
  EXPECT_EQ(m_system->GetCameraDistance(), 350.0f);
  EXPECT_EQ(m_system->GetFocalAngle(), 1.047f);

  // The table: azimuth, eye, look-at point and the camera's whole global
  // matrix from the orbit's formulas. The target stands at the origin
  // facing +z, no ground below it (the look-at point uses the probe's height
  // 50), no wall. The fourth frame lasts four reference frames: its step is
  // clamped to 3 (99.999985 ms, not the walk's 100).
  float azimuth = 1.0f;
  float current = 350.0f;
  VECTOR eye;
  const float turn = 4.0f;  // look offset: 0.01 radian per millisecond
  const float lengths[] = {1.0f, 1.0f, 1.0f, 4.0f, 1.0f};
  for (int32_t frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 1) m_system->SetLookOffsets(turn, 0.0f);
    const VECTOR c = CameraPosition();
    Frame(lengths[frame]);
    const float dt = ClampedStepMs(m_time->GetMainClock().GetDeltaFrames());
    if (frame == 3) EXPECT_EQ(dt, 99.999985f);
    if (frame >= 1) azimuth += turn / 400.0f * dt;
    if (azimuth > kOrbitTwoPi) azimuth -= kOrbitTwoPi;
    VECTOR target;
    if (frame == 0) {
      // The cut: the full camera distance at once.
      target = VECTOR(350.0f * std::cos(azimuth), 180.0f, 350.0f * std::sin(azimuth));
      eye = target;
    } else {
      const float grown = current + dt / 4.0f;
      const float r = 350.0f < grown ? 350.0f : std::max(grown, 60.0f);
      target = VECTOR(r * std::cos(azimuth), 180.0f, r * std::sin(azimuth));
      eye = c + (target - c) * (1.0f - Kept(dt));
    }
    current = std::sqrt(target.x * target.x + target.z * target.z);
    const float d = std::sqrt(eye.x * eye.x + eye.z * eye.z);
    const VECTOR lookAt(0.0f, 180.0f + 50.0f - 15.0f - 15.0f * d / 350.0f, 0.0f);
    EXPECT_FLOAT_EQ(m_system->GetAzimuth(), azimuth);
    EXPECT_NEAR(m_system->GetLookAtPoint().y, lookAt.y, 1e-3f);
    // Position and orientation: the camera at the eye, looking at the
    // look-at point without smoothing.
    ExpectSameCameraFrame(m_camera->GetNode()->GetGlobalMatrix(), CameraLookingFrom(eye, lookAt), 2e-6f, 2e-3f);
    EXPECT_EQ(m_camera->GetFocalAngle(), 1.047f);
    EXPECT_EQ(m_system->GetMode(), PLANE_SYSTEM::ModeOfAzimuth(azimuth));
  }
  // The first frame was a cut, the later ones were not.
  EXPECT_FALSE(m_system->IsChanged());
}

TEST_F(PlaneSystemTest, TheLookFlagClosesTenThenNineteenPercentAndTheAzimuthWraps) {
  Start();
  Frame(1.0f);
  // Facing +z the target's heading is 3 pi / 2.
  const float heading = std::acos(0.0f) + kOrbitPi;
  struct STEP {
    float frames;
    float share;
  };
  const STEP steps[] = {{0.48f, 0.1f}, {0.96f, 0.19f}};
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.share);
    m_system->SetAzimuth(2.0f);
    m_system->SetLookFlag(true);
    const float dt = Frame(step.frames, false);
    m_system->ComputeCamera();
    const float closed = (m_system->GetAzimuth() - 2.0f) / (heading - 2.0f);
    EXPECT_NEAR(closed, step.share, 1e-5f);
    EXPECT_FLOAT_EQ(m_system->GetAzimuth(), 2.0f + (heading - 2.0f) * (1.0f - Kept(dt)));
  }
  // The gap is taken the short way round: from 0.2 the heading 3 pi / 2 is
  // pi / 2 - 0.2 behind.
  m_system->SetAzimuth(0.2f);
  const float dt = Frame(0.48f, false);
  m_system->ComputeCamera();
  const float gap = (heading - 0.2f) - kOrbitTwoPi;
  float expected = 0.2f + gap * (1.0f - Kept(dt));
  if (expected < 0.0f) expected += kOrbitTwoPi;
  EXPECT_NEAR(m_system->GetAzimuth(), expected, 1e-6f);
  EXPECT_LT(m_system->GetAzimuth(), 0.2f) << "turned back through 0";

  // 6.3 after an update wraps to 6.3 - 2 pi.
  m_system->SetLookFlag(false);
  m_system->SetLookOffsets(0.0f, 0.0f);
  m_system->SetAzimuth(6.3f);
  m_system->ComputeCamera();
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), 6.3f - kOrbitTwoPi);
  EXPECT_EQ(m_system->GetMode(), 3);
}

TEST_F(PlaneSystemTest, LookAxesInsideTheDeadZoneAreIgnored) {
  // The look input reads the target's root bone: a character without
  // skeleton has the identity, heading 0.
  COM_INSTANCE character = SINT::CHARACTER::Create(COM_INSTANCE());
  m_objects.push_back(character);
  m_system->SetCamera(m_cameraRef);
  m_system->SetTargetHandle(character);
  m_system->SetAzimuth(0.5f);
  m_system->ApplyLookInput(150.0f, 150.0f);
  EXPECT_EQ(m_system->GetAzimuth(), 0.5f);
  // (150, 900): the direction (0, -900) after the dead zone, s = -pi / 2.
  m_system->ApplyLookInput(150.0f, 900.0f);
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), 3.14159f - (0.0f + 1.5707964f));
  // (-900, 0): s = pi.
  m_system->ApplyLookInput(-900.0f, 0.0f);
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), 3.14159f - (0.0f - kOrbitPi));
  // Without a camera nothing happens.
  m_system->SetCamera(COM_INSTANCE());
  m_system->ApplyLookInput(900.0f, 0.0f);
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), 3.14159f + kOrbitPi);
}

TEST_F(PlaneSystemTest, ABankDistanceOfHalfAUnitGivesAnOrbitOfOne) {
  m_bank->SetCameraDistance(0.5f);
  m_bank->SetFocalAngle(0.75f);
  Start();
  EXPECT_EQ(m_system->GetCameraDistance(), 1.0f);
  EXPECT_EQ(m_system->GetCurrentDistance(), 1.0f);
  EXPECT_EQ(m_system->GetFocalAngle(), 0.75f);
  Frame(1.0f, false);
  m_system->ComputeCamera();
  // The camera-distance bound comes before the floor of 60.
  EXPECT_FLOAT_EQ(m_system->GetOffset().GetLength(), 1.0f);
}

TEST_F(PlaneSystemTest, ARepulsorBoxStopsTheEyeBeforeIt) {
  // A wall 20 wide across the x axis at x = 200, from z = -300 to 300,
  // handed to the collision manager's segment test with the repulsor flag.
  COM_INSTANCE repulsors;
  ASSERT_TRUE(repulsors.CreateNewFromDescriptor(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor(), VYN_STRING("")));
  auto* bank = SINT::ZONE_BANK_REPULSOR::From(repulsors);
  COM_INSTANCE wall;
  bank->CreateElement(wall);
  SINT::ZONE_BANK_REPULSOR_ELM::From(wall)->BuildFromCorners(VECTOR(190, 0, -300), VECTOR(210, 0, -300),
                                                               VECTOR(210, 0, 300), VECTOR(190, 0, 300));
  bank->AddElement(wall);
  m_bank->SetRepulsorBank(repulsors);
  M3D::COLLISION_MANAGER::Instance();
  m_system->SetAzimuth(0.0f);
  Start();
  Frame(1.0f);
  const VECTOR eye = CameraPosition();
  const VECTOR lookAt = m_system->GetLookAtPoint();
  // Without the wall the eye would stand 350 away along +x.
  EXPECT_LT(eye.x - lookAt.x, 190.0f) << "pulled in before the wall";
  EXPECT_GT(eye.x - lookAt.x, 0.0f);
  EXPECT_LT(m_system->GetCurrentDistance(), 190.0f);
  EXPECT_NEAR(m_system->GetOffset().GetLength(), m_system->GetCurrentDistance(), 1e-3f);
}

TEST_F(PlaneSystemTest, AWallOfTheCollisionManagerPullsTheEyeInUnlessItsSectorsAreRemoved) {
  // A collision mesh: a floor at height 0 (the swept test takes the mesh
  // under its start), a wall across the x axis at x = 200 (its walkable side
  // towards the target) and another behind the target at x = -700, in a
  // grid of 100-unit sectors.
  COLMESH_DATA d;
  d.AddWall({200.0f, -1000.0f, 200.0f, 1000.0f}, 1.0f);
  d.AddWall({-700.0f, -1000.0f, -700.0f, 1000.0f}, -1.0f);
  d.AddFloorQuad(-1100.0f, -1100.0f, 1100.0f, 1100.0f, 0.0f);
  // A cell without an edge has no sector: a short wall in a far corner gives
  // every other cell one.
  d.AddWall({-1090.0f, -1090.0f, -1080.0f, -1090.0f}, 1.0f);
  d.BuildGrid(100.0f, -1100.0f, -1100.0f, 1100.0f, 1100.0f);
  for (COLMESH_CELL& cell : d.cells)
    if (cell.edges.empty()) cell.edges.push_back(2);
  COM_INSTANCE meshRef;
  ASSERT_TRUE(meshRef.CreateNew(M3D::COLLISION_MESH::CLASS_ID, VYN_STRING("")));
  m_objects.push_back(meshRef);
  auto* mesh = dynamic_cast<M3D::COLLISION_MESH*>(meshRef.GetCommunicator(0));
  ASSERT_NE(mesh, nullptr);
  std::vector<uint8_t> body = ColMeshBody(d, 4);
  KCORE::MEM_STREAM stream(body.data(), int32_t(body.size()));
  ASSERT_TRUE(mesh->ReadChunkBody(stream, 4));
  COM_INSTANCE node;
  ASSERT_TRUE(node.CreateNew(M3D::NODE::CLASS_ID, VYN_STRING("")));
  m_objects.push_back(node);
  M3D::NODE::From(node)->SetEntityReference(meshRef);
  M3D::COLLISION_MANAGER::Instance()->AddCollisionMesh(node);
  // Whether the sector of the wall cell at (x, z) is removed.
  auto marked = [&](float x, float z) {
    const M3D::CM_SECTOR* sector = mesh->GetSector(mesh->ColumnOf(x), mesh->RowOf(z));
    if (sector == nullptr) {
      ADD_FAILURE() << "no sector at " << x << ", " << z;
      return false;
    }
    return (sector->flags & M3D::CM_SECTOR::FLAG_MARKED) != 0;
  };

  // Two remover banks: one box over the wall's sectors, one far from it.
  auto removerBank = [&](float minX, float maxX) {
    COM_INSTANCE bank;
    EXPECT_TRUE(bank.CreateNewFromDescriptor(SINT::SECTOR_REMOVER_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(bank);
    auto* b = SINT::SECTOR_REMOVER_BANK::From(bank);
    COM_INSTANCE element;
    b->CreateElement(element);
    SINT::SECTOR_REMOVER_BANK_ELM::From(element)->SetBox(minX, maxX, -50.0f, 500.0f, -1050.0f, 1050.0f);
    b->AddElement(element);
    return bank;
  };
  const COM_INSTANCE overTheWall = removerBank(150.0f, 250.0f);
  const COM_INSTANCE elsewhere = removerBank(-750.0f, -650.0f);

  struct STAGE {
    const char* what;
    COM_INSTANCE remover;
    bool wallMarked, elsewhereMarked, pulledIn;
  };
  const STAGE stages[] = {
      {"no remover bank", COM_INSTANCE(), false, false, true},
      {"the wall's sectors removed", overTheWall, true, false, false},
      // A new bank clears the sectors the last one removed.
      {"another remover bank", elsewhere, false, true, true},
  };
  m_system->SetAzimuth(0.0f);
  for (const STAGE& stage : stages) {
    SCOPED_TRACE(stage.what);
    m_bank->SetRemoverBank(stage.remover);
    Start();
    EXPECT_EQ(m_system->GetRemoverBank(), stage.remover);
    EXPECT_EQ(marked(200.0f, 0.0f), stage.wallMarked);
    EXPECT_EQ(marked(200.0f, 1000.0f), stage.wallMarked);
    EXPECT_FALSE(marked(0.0f, 0.0f)) << "the target's sector is never removed";
    EXPECT_EQ(marked(-700.0f, 0.0f), stage.elsewhereMarked);
    for (int32_t frame = 0; frame < 4; ++frame) Frame(1.0f);
    const VECTOR eye = CameraPosition();
    const VECTOR lookAt = m_system->GetLookAtPoint();
    if (stage.pulledIn) {
      // The orbit would stand 350 away along +x: the wall at x = 200 stops
      // the eye there, from the cut on.
      EXPECT_NEAR(eye.x - lookAt.x, 200.0f, 1e-2f);
      EXPECT_NEAR(m_system->GetCurrentDistance(), 200.0f, 1e-2f);
    } else {
      EXPECT_NEAR(eye.x - lookAt.x, 350.0f, 1e-3f);
      EXPECT_EQ(m_system->GetCurrentDistance(), 350.0f);
    }
    EXPECT_NEAR(eye.z - lookAt.z, 0.0f, 1e-3f) << "pulled straight in";
    EXPECT_NEAR(m_system->GetOffset().GetLength(), m_system->GetCurrentDistance(), 1e-3f);
    ExpectSameCameraFrame(m_camera->GetNode()->GetGlobalMatrix(), CameraLookingFrom(eye, lookAt), 2e-6f, 0.0f);
  }
}

// ---------------------------------------------------------------- gates, modes and turns

TEST_F(PlaneSystemTest, WithoutAPlanePieceTheEyeStaysWhereItWas) {
  // The target and every eye far from the only piece.
  m_target->SetGlobalPositionXYZ(5000.0f, 0.0f, 5000.0f);
  Start();
  Frame(1.0f, false);
  m_system->SetEye(POINT3D(1.0f, 2.0f, 3.0f));
  m_system->ComputeCamera();
  EXPECT_EQ(m_system->GetCurrentPlaneElement(), nullptr);
  ExpectNear(m_system->GetEye(), VECTOR(1, 2, 3), 0.0f, "eye kept");
  // Back over the piece: found, the heading captured once.
  m_target->SetGlobalPositionXYZ(0.0f, 0.0f, 0.0f);
  m_system->SetModeChangedThisFrame(false);
  m_system->ComputeCamera();
  EXPECT_EQ(m_system->GetCurrentPlaneElement(), m_ground);
  EXPECT_TRUE(m_system->IsModeChangedThisFrame());
  EXPECT_EQ(m_system->GetEye().y, 180.0f);
  // The frame update waits for a target that triggers zones.
  m_target->SetFlag(SINT::SEF_TRIGGERS_ZONES, false);
  const VECTOR before = CameraPosition();
  m_system->SetChanged(true);
  Frame(1.0f);
  ExpectNear(CameraPosition(), before, 0.0f, "no update");
}

TEST_F(PlaneSystemTest, ModesSetTheAzimuthAndTheAzimuthSetsTheMode) {
  Start();
  Frame(1.0f);
  const struct {
    int32_t mode;
    float azimuth;
  } modes[] = {{0, 4.712389f}, {1, 1.5707964f}, {2, 3.1415927f}, {3, 0.0f}};
  // With camera and target set the base's SetMode updates at once: the
  // orbit then stands at the mode's azimuth.
  for (const auto& row : modes) {
    m_system->SetMode(row.mode);
    EXPECT_EQ(m_system->GetAzimuth(), row.azimuth) << row.mode;
    EXPECT_NEAR(m_system->GetOffset().x, 350.0f * std::cos(row.azimuth), 1e-2f) << row.mode;
    EXPECT_NEAR(m_system->GetOffset().z, 350.0f * std::sin(row.azimuth), 1e-2f) << row.mode;
  }
  // Another value leaves the azimuth alone.
  m_system->SetMode(7);
  EXPECT_EQ(m_system->GetAzimuth(), 0.0f);
  // SetModeFromAngle turns the azimuth only; ComputeCamera derives the mode.
  m_system->SetMode(1);
  m_system->SetModeFromAngle(1.0f);
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), -1.0f - 1.5707964f);
  EXPECT_EQ(m_system->GetMode(), 1);
  m_system->SetLookOffsets(0.0f, 0.0f);
  m_system->ComputeCamera();
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), -1.0f - 1.5707964f + kOrbitTwoPi);
  EXPECT_EQ(m_system->GetMode(), PLANE_SYSTEM::ModeOfAzimuth(m_system->GetAzimuth()));
  // Turns: a quarter turn of azimuth each way, and changed.
  const float start = m_system->GetAzimuth();
  m_system->TurnModeForward();
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), start - 1.5707964f);
  EXPECT_TRUE(m_system->IsChanged());
  m_system->TurnModeBack();
  EXPECT_FLOAT_EQ(m_system->GetAzimuth(), start);
  // The mode of an azimuth, by quarter turns from pi / 4.
  const struct {
    float azimuth;
    int32_t mode;
  } quarters[] = {{0.5f, 3}, {1.0f, 1}, {3.0f, 2}, {4.0f, 0}, {6.0f, 3}};
  for (const auto& row : quarters) EXPECT_EQ(PLANE_SYSTEM::ModeOfAzimuth(row.azimuth), row.mode) << row.azimuth;
  // Activation clears the look inputs.
  m_system->SetLookFlag(true);
  m_system->SetLookOffsets(3.0f, 4.0f);
  m_system->Activate();
  EXPECT_FALSE(m_system->GetLookFlag());
  EXPECT_EQ(m_system->GetHorizontalLookOffset(), 0.0f);
  EXPECT_EQ(m_system->GetVerticalLookOffset(), 0.0f);
}

TEST_F(PlaneSystemTest, TheFixedAxisPlacesTheEyeBehindATargetWithoutMotionKit) {
  m_system->SetFixedAxis(true);
  Start();
  Frame(1.0f, false);
  // Facing +z: mode 1 is behind, at -z.
  m_system->ComputeCamera();
  ExpectNear(m_system->GetEye(), VECTOR(0, 180, -350), 1e-3f, "mode 1");
  // Mode 0 needs a motion kit: without one the mode falls back to 1 (the
  // base's SetMode updates at once, with camera and target set).
  m_system->SetMode(0);
  EXPECT_EQ(m_system->GetMode(), 1);
  EXPECT_TRUE(m_system->IsModeChangedThisFrame());
  m_system->ComputeCamera();
  ExpectNear(m_system->GetEye(), VECTOR(0, 180, -350), 1e-3f, "back to mode 1");
}

TEST_F(PlaneSystemTest, ScriptMethodsFiftyToSixtyOne) {
  auto call = [&](int32_t number, const void* arguments, void* result) {
    COM_INSTANCE self(m_systemRef);
    PLANE_SYSTEM::GetClassDescriptor()->CallMethod(number, &self, result, const_cast<void*>(arguments));
  };
  struct ROW {
    int32_t set, get;
    float value;
  };
  const ROW rows[] = {{PLANE_SYSTEM::METHOD_SET_CAMERA_DISTANCE, PLANE_SYSTEM::METHOD_GET_CAMERA_DISTANCE, 420.0f},
                      {PLANE_SYSTEM::METHOD_SET_HEIGHT_OFFSET, PLANE_SYSTEM::METHOD_GET_HEIGHT_OFFSET, -12.5f},
                      {PLANE_SYSTEM::METHOD_SET_SHRINK_TIME, PLANE_SYSTEM::METHOD_GET_SHRINK_TIME, 3.0f},
                      {PLANE_SYSTEM::METHOD_SET_GROW_TIME, PLANE_SYSTEM::METHOD_GET_GROW_TIME, 8.0f}};
  for (const ROW& row : rows) {
    call(row.set, &row.value, nullptr);
    float answer = 0.0f;
    call(row.get, nullptr, &answer);
    EXPECT_EQ(answer, row.value) << row.set;
  }
  call(PLANE_SYSTEM::METHOD_FIXED_AXIS_ON, nullptr, nullptr);
  EXPECT_TRUE(m_system->IsFixedAxis());
  call(PLANE_SYSTEM::METHOD_FIXED_AXIS_OFF, nullptr, nullptr);
  EXPECT_FALSE(m_system->IsFixedAxis());
  // A distance or time that divides must be positive: zero, negative and
  // not-a-number values are refused.
  VM_LOG_CAPTURE log;
  for (float bad : {0.0f, -5.0f, std::nanf("")}) {
    call(PLANE_SYSTEM::METHOD_SET_GROW_TIME, &bad, nullptr);
    call(PLANE_SYSTEM::METHOD_SET_CAMERA_DISTANCE, &bad, nullptr);
  }
  EXPECT_EQ(log.Warnings(), 6);
  EXPECT_EQ(m_system->GetGrowTime(), 8.0f);
  EXPECT_EQ(m_system->GetCameraDistance(), 420.0f);
  // The base's methods reach the system through its class.
  int32_t mode = -1;
  call(CAM_SYSTEM_ABC::METHOD_GET_MODE, nullptr, &mode);
  EXPECT_EQ(mode, 1);
}

TEST_F(PlaneSystemTest, TheDebugDisplayJoinsTheViewportsCameraHandles) {
  COM_INSTANCE viewport;
  ASSERT_TRUE(viewport.CreateNewFromDescriptor(M3D::VIEWPORT::GetClassDescriptor(), VYN_STRING("")));
  auto* engine = dynamic_cast<M3D::VIEWPORT*>(viewport.GetCommunicator(0));
  ASSERT_NE(engine, nullptr);
  Start();
  m_system->ShowDebug(viewport);
  ASSERT_FALSE(m_system->GetDebugPrimitives().IsNull());
  EXPECT_EQ(engine->GetCameraHandles().size(), 1u);
  m_system->HideDebug(viewport);
  EXPECT_EQ(engine->GetCameraHandles().size(), 0u);
}

// The debug display asks a script viewport for its engine viewport by
// number, where a script class over the viewport answers: a viewport held by
// nothing but the answer (one the method makes) is held while the display
// joins and leaves it, and goes after.
TEST_F(PlaneSystemTest, TheDebugDisplayHoldsTheViewportAScriptViewportAnswersWith) {
  KCOM::CLASS_DESCRIPTOR* viewports = SINT::SCRIPT_VIEWPORT::GetClassDescriptor();
  constexpr int32_t kGetEngineViewport = 50;
  struct RESTORED_METHOD {
    KCOM::CLASS_DESCRIPTOR* descriptor;
    METHOD_CALLBACK method;
    ~RESTORED_METHOD() { descriptor->OverrideMethod(kGetEngineViewport, method); }
  } restored{viewports, viewports->GetMethodCallback(kGetEngineViewport)};
  static int32_t s_made = 0;
  viewports->OverrideMethod(kGetEngineViewport, [](void*, void* result, void*) -> int32_t {
    COM_INSTANCE engine;
    if (engine.CreateNewFromDescriptor(M3D::VIEWPORT::GetClassDescriptor(), VYN_STRING("")))
      s_made = engine.GetHandle()->GetObjectId();
    KSERV::StoreReferenceResult(result, engine);
    return 0;
  });
  const COM_INSTANCE viewport = SINT::SCRIPT_VIEWPORT::Create();
  ASSERT_FALSE(viewport.IsNull());
  Start();
  m_system->ShowDebug(viewport);
  m_system->HideDebug(viewport);
  EXPECT_NE(s_made, 0) << "the script viewport was asked";
  EXPECT_EQ(M3D::VIEWPORT::GetClassDescriptor()->FindHandle(s_made), nullptr) << "gone after";
}

}  // namespace
}  // namespace VYN::TEST

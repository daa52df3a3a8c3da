// The script camera and the camera icon on the engine's own entities: a new
// camera's projection and the scripts' degrees, target following with its
// factors and its list, the zone box, turning, free-camera mode, copies,
// "SPCM_CHK" as a table of chunks, the camera icons' look offsets stepped
// by a fake clock, the icons' list, the script methods by number, the
// start-up hooks and both stored images through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/CameraFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CAMERA_PROJECTION;
using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_CAMERA_ICO;

// Cosine and sine of 45 degrees, the half angle of a quarter turn: with w first, (kQuarter,
// -kQuarter, 0, 0) is a turn of -90 degrees about X.
constexpr float kQuarter = 0.70710677f;

QUATERNION AboutX(float degrees) {
  const float h = degrees * 0.5f * 0.017453292f;
  return QUATERNION(std::cos(h), std::sin(h), 0.0f, 0.0f);
}
QUATERNION AboutY(float degrees) {
  const float h = degrees * 0.5f * 0.017453292f;
  return QUATERNION(std::cos(h), 0.0f, std::sin(h), 0.0f);
}
// The order of the factors matters. The tests pass the target's rotation first and the camera's
// offset rotation second, the order a following camera has to combine them in.
QUATERNION Mul(const QUATERNION& a, const QUATERNION& b) {
  QUATERNION q;
  q.SetMul(a, b);
  return q;
}
// The same rotation within the tolerance (q and -q alike).
bool SameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 2e-4f) {
  // The dot product of two unit quaternions is the cosine of half the angle between the rotations,
  // and fabs makes q and -q agree. The default tolerance of 2e-4 therefore lets about 2.3 degrees
  // pass, and 1e-6 about 0.16 degrees, so small offsets need the tighter value.
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return d > 1.0f - tolerance;
}
// Gives a rotation without a translation. A test that needs a position sets it on the result
// afterwards, as the chunk test does.
MATRIX RotationMatrix(const QUATERNION& q) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotation(q);
  return m;
}

// "SPCM_CHK" version 1 bytes: the matrix from element 15 down, then the
// projection.
std::vector<uint8_t> CameraChunk(const MATRIX& m, float focal, float aspect, float nearDistance, float farDistance) {
  // Twenty floats, 80 bytes: the matrix fills bytes 0 to 63, then focal angle at 64, aspect at 68,
  // near at 72 and far at 76.
  std::vector<float> values;
  const float* e = &m.m[0][0];
  // Counting down puts m[3][3] first and m[0][0] last. The x translation m[3][0] is element 12, so
  // it lands at byte 12.
  for (int k = 15; k >= 0; --k) values.push_back(e[k]);
  for (float v : {focal, aspect, nearDistance, farDistance}) values.push_back(v);
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Fixture for both kinds of camera. It installs the hooks for each test and holds a reference to
// every object its helpers create, so the raw pointers they return stay usable until TearDown,
// unless a test destroys the instance itself.
class ScriptCameraTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its lambda on the first SetUp only. The class descriptors are
    // thus initialised once per process, while the hooks below are installed anew for each test
    // because TearDown removes them.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallCameraHooks();
  }
  void TearDown() override {
    // The references go first, the fixture's own and then those in the recorded following list, so
    // that cameras are let go while the hooks and the database are still there. Moving this below
    // the uninstall calls would change what a dying camera can reach.
    m_objects.clear();
    m_fakes.following.cameras.clear();
    SINT::UninstallScriptEntityHooks();
    // Installing null takes the icon pass and the shell's link down again, so neither carries over
    // into the next test.
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::SHELL_CAMERA_LINK::Install(nullptr);
    UnloadEverything();
    // The icon list is static and outlives the fixture. Loaded icons join it as well, so it is
    // emptied after the unload; the next test counts on starting from 0 icons.
    SCRIPT_CAMERA_ICO::ClearCameraIcons();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // The reference kept in m_objects holds the camera alive; the result is a plain pointer and
  // dangles once a test calls DestroyInstance. The check is an EXPECT because a gtest ASSERT can't
  // be used in a function that returns a value.
  SCRIPT_CAMERA* NewCamera(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE camera = SCRIPT_CAMERA::Create();
    EXPECT_FALSE(camera.IsNull());
    m_objects.push_back(camera);
    if (reference != nullptr) *reference = camera;
    return SCRIPT_CAMERA::From(camera);
  }
  // Works like NewCamera, with one side effect more: creating an icon also appends it to the
  // static icon list, so the order of the calls is the order of the list.
  SCRIPT_CAMERA_ICO* NewIcon(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE icon = SCRIPT_CAMERA_ICO::Create();
    EXPECT_FALSE(icon.IsNull());
    m_objects.push_back(icon);
    if (reference != nullptr) *reference = icon;
    return SCRIPT_CAMERA_ICO::From(icon);
  }
  // A plain entity with a node at the position, turned by the rotation.
  PLAIN_SCRIPT_ENTITY* NewTarget(COM_INSTANCE& reference, const POINT3D& p, const QUATERNION& q) {
    // Overwrites the caller's reference, which is what SetTarget takes. The node has to be created
    // before the two setters, since the position and rotation are placed on it.
    reference = PLAIN_SCRIPT_ENTITY::Create();
    m_objects.push_back(reference);
    PLAIN_SCRIPT_ENTITY* target = PLAIN_SCRIPT_ENTITY::From(reference);
    target->CreateNode();
    target->SetGlobalPosition(p);
    target->SetGlobalRotation(q);
    return target;
  }
  // Counts the recorded lines that contain the text, a line with two matches once. The record
  // covers the whole test so far, so a loop has to compare with a count taken before its step.
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  // Records what the cameras report: the following list in join order, and the cameras whose shots
  // were stopped.
  INSTALLED_CAMERA_FAKES m_fakes;
  // Holds references in order of creation, so m_objects[0] is the first object a helper made.
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------------------
// Projection

TEST_F(ScriptCameraTest, ANewCameraCarriesAnEngineCameraWithTheDefaults) {
  SCRIPT_CAMERA* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  M3D::CAMERA* engine = camera->GetEngineCamera();
  ASSERT_NE(engine, nullptr);
  // 1.0471975 is 60 degrees in radians. The defaults are compared exactly, on the engine's camera
  // and through the script camera, to show that both read the same value.
  EXPECT_EQ(engine->GetFocalAngle(), 1.0471975f);
  EXPECT_EQ(camera->GetFocalAngle(), 1.0471975f);
  EXPECT_EQ(camera->GetAspectRatio(), 4.0f / 3.0f);
  EXPECT_EQ(camera->GetNearClippingDistance(), 1.0f);
  EXPECT_EQ(camera->GetFarClippingDistance(), 15000.0f);
  EXPECT_EQ(camera->GetScriptEntityKind(), SINT::SEK_CAMERA);
  EXPECT_FALSE(camera->IsCameraIcon());
  EXPECT_TRUE(camera->GetNode()->HasFlag(SINT::SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  EXPECT_FALSE(camera->HasFreeCamBehaviour());
  EXPECT_FALSE(camera->IsTargetFollowing());
  // A snap is pending from the start, so the first UpdateAttachment with a target jumps straight
  // to it whatever the follow factors are.
  EXPECT_TRUE(camera->IsSnapPending());
  EXPECT_TRUE(camera->GetTarget().IsNull());
  // The offset starts at zero, its rotation at the identity, every factor
  // at 1.
  EXPECT_EQ(camera->GetOffset().x, 0.0f);
  EXPECT_EQ(camera->GetOffset().y, 0.0f);
  EXPECT_EQ(camera->GetOffset().z, 0.0f);
  EXPECT_EQ(camera->GetOffsetRotation().w, 1.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(camera->GetPositionFollowFactors()[i], 1.0f);
    EXPECT_EQ(camera->GetRotationFollowFactors()[i], 1.0f);
  }
}

// The engine keeps radians and the scripts see degrees, converted with rounded float constants.
// The checks are exact on purpose: 90 times 0.01745329 is stored as 1.5707961 and reads back as
// 89.99999, not 90. More precise constants or arithmetic in double would change what scripts read.
TEST_F(ScriptCameraTest, ScriptsSeeTheFocalAngleInDegreesInSinglePrecision) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA* camera = NewCamera(&reference);
  camera->SetProperty(SCRIPT_CAMERA::PROPERTY_FOCAL_ANGLE, 90.0f);
  EXPECT_EQ(camera->GetEngineCamera()->GetFocalAngle(), 1.5707961f);
  EXPECT_EQ(camera->GetProperty(SCRIPT_CAMERA::PROPERTY_FOCAL_ANGLE), 89.99999f);
  // The same through methods 118 and 119 called by number.
  float degrees = 60.0f;
  // CallMethod gets a pointer to the arguments and one for the result, without any type. The
  // variables behind them must have the type that the numbered method reads or writes, here a
  // float.
  reference.CallMethod(SCRIPT_CAMERA::METHOD_SET_FOCAL_ANGLE_IN_DEGREES, &degrees, nullptr);
  EXPECT_EQ(camera->GetFocalAngle(), 60.0f * 0.01745329f);
  float read = 0.0f;
  reference.CallMethod(SCRIPT_CAMERA::METHOD_GET_FOCAL_ANGLE_IN_DEGREES, nullptr, &read);
  // The expected value repeats both float multiplications in the order the camera does them, so
  // that the rounding is the same.
  EXPECT_EQ(read, (60.0f * 0.01745329f) * 57.29578f);
  // The other three properties go to the engine camera as they are.
  camera->SetProperty(SCRIPT_CAMERA::PROPERTY_ASPECT_RATIO, 1.5f);
  camera->SetProperty(SCRIPT_CAMERA::PROPERTY_NEAR_CLIPPING_DISTANCE, 2.0f);
  camera->SetProperty(SCRIPT_CAMERA::PROPERTY_FAR_CLIPPING_DISTANCE, 900.0f);
  EXPECT_EQ(camera->GetEngineCamera()->GetAspectRatio(), 1.5f);
  EXPECT_EQ(camera->GetEngineCamera()->GetNearDistance(), 2.0f);
  EXPECT_EQ(camera->GetEngineCamera()->GetFarDistance(), 900.0f);
  float far = 0.0f;
  reference.CallMethod(SCRIPT_CAMERA::METHOD_GET_FAR_CLIPPING_DISTANCE, nullptr, &far);
  EXPECT_EQ(far, 900.0f);
  EXPECT_EQ(std::string(SCRIPT_CAMERA::PROPERTY_NAMES[0]), "_rFocalAngle");
}

// ---------------------------------------------------------------------------
// Target following

TEST_F(ScriptCameraTest, FollowFactorsOfOneZeroAndAHalf) {
  // The factors are per axis: 1 takes the whole gap in one step, 0 takes none of it, and 0.5 takes
  // half of what is left.
  struct CASE {
    const char* name;
    float position[3];
    float rotation[3];
  };
  const CASE cases[] = {
      {"ones", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
      {"zeros", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {"half on x", {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE targetReference;
    PLAIN_SCRIPT_ENTITY* target = NewTarget(targetReference, POINT3D(10.0f, 0.0f, 0.0f), AboutY(90.0f));
    SCRIPT_CAMERA* camera = NewCamera();
    camera->SetTarget(targetReference);
    camera->SetOffset(VECTOR(0.0f, 2.0f, 5.0f));
    camera->SetOffsetRotation(AboutX(-20.0f));
    camera->SetPositionFollowFactors(c.position[0], c.position[1], c.position[2]);
    camera->SetRotationFollowFactors(c.rotation[0], c.rotation[1], c.rotation[2]);
    // The first step snaps whatever the factors: the offset in the target's
    // axes (a quarter turn about Y takes +z to +x).
    camera->UpdateAttachment();
    EXPECT_FALSE(camera->IsSnapPending());
    // The target stands at x 10 and its quarter turn carries the offset (0, 2, 5) to (5, 2, 0), so
    // the camera lands on (15, 2, 0). This copy also serves below as the starting point for the
    // remaining gap.
    POINT3D p = camera->GetGlobalPosition();
    EXPECT_NEAR(p.x, 15.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 0.0f, 1e-4f);
    const QUATERNION firstWanted = Mul(AboutY(90.0f), AboutX(-20.0f));
    EXPECT_TRUE(SameRotation(camera->GetGlobalRotation(), firstWanted));

    // The target moves and turns; three steps follow.
    target->SetGlobalPosition(POINT3D(30.0f, 4.0f, -8.0f));
    target->SetGlobalRotation(AboutY(120.0f));
    const QUATERNION wanted = Mul(AboutY(120.0f), AboutX(-20.0f));
    MATRIX turn = RotationMatrix(AboutY(120.0f));
    VECTOR offset;
    // At 120 degrees the offset becomes about (4.33, 2, -2.5), because z 5 gives x 5 sin 120 and z
    // 5 cos 120. With the target at (30, 4, -8) the goal is about (34.33, 6, -10.5).
    turn.TransformVector(VECTOR(0.0f, 2.0f, 5.0f), offset);
    const POINT3D desired(30.0f + offset.x, 4.0f + offset.y, -8.0f + offset.z);
    float gapX = desired.x - p.x;
    for (int step = 0; step < 3; ++step) {
      camera->UpdateAttachment();
      const POINT3D now = camera->GetGlobalPosition();
      // The x factor alone tells the three rows apart. Comparing floats with == is sound here, as
      // the values are the table's own literals.
      if (c.position[0] == 1.0f) {
        EXPECT_NEAR(now.x, desired.x, 1e-3f);
        EXPECT_NEAR(now.y, desired.y, 1e-3f);
        EXPECT_NEAR(now.z, desired.z, 1e-3f);
        EXPECT_TRUE(SameRotation(camera->GetGlobalRotation(), wanted));
      } else if (c.position[0] == 0.0f) {
        // With the snap already used up, factors of 0 hold the camera at its first placement
        // however far the target moves.
        EXPECT_NEAR(now.x, 15.0f, 1e-4f);
        EXPECT_NEAR(now.y, 2.0f, 1e-4f);
        EXPECT_NEAR(now.z, 0.0f, 1e-4f);
        EXPECT_TRUE(SameRotation(camera->GetGlobalRotation(), firstWanted));
      } else {
        // The gap on x starts at 34.33 - 15 = 19.33 and shrinks to about 9.67, 4.83 and 2.42 over
        // the three steps. The factor applies to what is left, not to the first distance, so the
        // camera nears the goal without passing it.
        gapX *= 0.5f;
        EXPECT_NEAR(desired.x - now.x, gapX, 1e-3f);
        EXPECT_NEAR(now.y, desired.y, 1e-3f);
        EXPECT_NEAR(now.z, desired.z, 1e-3f);
      }
    }
  }
}

TEST_F(ScriptCameraTest, PartialRotationFactorsMoveOnlyTheirPart) {
  // Heading factor 0.5, pitch and remainder 1: the heading closes half the
  // remaining angle per step while the pitch is exact.
  COM_INSTANCE targetReference;
  PLAIN_SCRIPT_ENTITY* target = NewTarget(targetReference, POINT3D(0.0f, 0.0f, 0.0f), QUATERNION());
  SCRIPT_CAMERA* camera = NewCamera();
  camera->SetTarget(targetReference);
  camera->SetOffsetRotation(AboutX(-30.0f));
  // The factors come in the order pitch, heading, remainder, matching turns about X, Y and Z.
  camera->SetRotationFollowFactors(1.0f, 0.5f, 1.0f);
  // This step uses up the pending snap, so the camera starts with heading 0 and pitch -30. Without
  // it the turn to 80 degrees below would be taken in one jump.
  camera->UpdateAttachment();
  target->SetGlobalRotation(AboutY(80.0f));
  camera->UpdateAttachment();
  // Half of the 80 degrees gives 40; the next step adds half of the remaining 40 and gives 60. The
  // node reports the heading in radians.
  EXPECT_NEAR(camera->GetNode()->GetGlobalHeadingAngle(), 40.0f * 0.017453292f, 1e-3f);
  camera->UpdateAttachment();
  EXPECT_NEAR(camera->GetNode()->GetGlobalHeadingAngle(), 60.0f * 0.017453292f, 1e-3f);
  QUATERNION pitch, heading, rest;
  camera->GetNode()->DecomposeGlobalMatrix(pitch, heading, rest);
  // The pitch must still be the offset's -30 degrees while the heading lags behind, which shows
  // that the parts are followed separately and not as one blended rotation.
  EXPECT_TRUE(SameRotation(pitch, AboutX(-30.0f)));
}

TEST_F(ScriptCameraTest, OneListEntryPerCameraAndTheListsWalkStepsIt) {
  COM_INSTANCE first, second;
  SCRIPT_CAMERA* a = NewCamera(&first);
  SCRIPT_CAMERA* b = NewCamera(&second);
  RECORDING_FOLLOWING_CAMERA_LIST& list = m_fakes.following;
  // Switching off a camera that isn't on the list must be harmless and must not add or remove an
  // entry.
  b->SetTargetFollowing(false);  // not following: nothing
  EXPECT_TRUE(list.cameras.empty());
  a->SetTargetFollowing(true);
  // The repeated call must not add a second entry, or the walk would step the camera twice in a
  // frame and it would follow too fast.
  a->SetTargetFollowing(true);
  b->SetTargetFollowing(true);
  EXPECT_EQ(list.CountOf(first), 1);
  ASSERT_EQ(list.cameras.size(), 2u);
  // Entries keep the order in which the cameras joined, and removing the first moves the second up
  // without disturbing it.
  EXPECT_EQ(list.cameras[0], first);
  EXPECT_EQ(list.cameras[1], second);
  a->SetTargetFollowing(false);
  EXPECT_FALSE(a->IsTargetFollowing());
  ASSERT_EQ(list.cameras.size(), 1u);
  EXPECT_EQ(list.cameras[0], second);

  // The walk calls UpdateAttachment: a null target leaves the camera where
  // it is, still listed.
  b->SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
  list.UpdateTargetFollowingCameras();
  EXPECT_NEAR(b->GetGlobalPosition().x, 1.0f, 1e-6f);
  // A step without a target must not use up the snap. It is still pending when a target arrives,
  // so the camera jumps there at once.
  EXPECT_TRUE(b->IsSnapPending());
  COM_INSTANCE targetReference;
  NewTarget(targetReference, POINT3D(7.0f, 0.0f, 0.0f), QUATERNION());
  b->SetTarget(targetReference);
  list.UpdateTargetFollowingCameras();
  // The offset is zero and the target unturned, so the snap puts the camera exactly on the target
  // at x 7.
  EXPECT_NEAR(b->GetGlobalPosition().x, 7.0f, 1e-5f);

  // Releasing the camera's references takes it off the list.
  b->ReleaseReferences();
  EXPECT_FALSE(b->IsTargetFollowing());
  EXPECT_TRUE(list.cameras.empty());
  EXPECT_TRUE(b->GetTarget().IsNull());
}

TEST_F(ScriptCameraTest, ADestroyedCameraLeavesTheList) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA* camera = NewCamera(&reference);
  COM_INSTANCE other;
  // A second following camera stays on the list, so the test can tell the removal of one entry
  // from the emptying of the whole list.
  NewCamera(&other)->SetTargetFollowing(true);
  camera->SetTargetFollowing(true);
  ASSERT_EQ(m_fakes.following.cameras.size(), 2u);
  // The instance goes although m_objects and the local reference still hold its handle, so the
  // camera has to leave the list by itself. A left-over entry would make the next walk step a
  // camera that is gone. The pointer camera must not be used after this.
  reference.GetHandle()->DestroyInstance();
  ASSERT_EQ(m_fakes.following.cameras.size(), 1u);
  EXPECT_EQ(m_fakes.following.cameras[0], other);
}

// ---------------------------------------------------------------------------
// Zone box, turning, free camera, copies

TEST_F(ScriptCameraTest, TheZoneBoxIsTwoWideAndSixtyHigh) {
  SCRIPT_CAMERA* camera = NewCamera();
  camera->SetGlobalPositionXYZ(10.0f, 0.0f, -5.0f);
  KCORE::AABB box;
  camera->GetZoneTestBox(box);
  // The box reaches 1 to each side in x and z and 30 up and down around the position: 10 gives 9
  // to 11, 0 gives -30 to 30, and -5 gives -6 to -4. These sums are exact in float, so EXPECT_EQ
  // will do.
  EXPECT_EQ(box.GetMinimum().x, 9.0f);
  EXPECT_EQ(box.GetMinimum().y, -30.0f);
  EXPECT_EQ(box.GetMinimum().z, -6.0f);
  EXPECT_EQ(box.GetMaximum().x, 11.0f);
  EXPECT_EQ(box.GetMaximum().y, 30.0f);
  EXPECT_EQ(box.GetMaximum().z, -4.0f);
}

TEST_F(ScriptCameraTest, RotateZTurnsByTheMagnitudeInTheAnglesSense) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA* camera = NewCamera(&reference);
  camera->SetGlobalPositionXYZ(3.0f, 4.0f, 5.0f);
  // The angle is in radians and its sign picks the sense of the turn. Row 0 of the matrix is the X
  // axis, which becomes (cos 0.5, -sin 0.5), about (0.878, -0.479).
  float angle = -0.5f;
  reference.CallMethod(SCRIPT_CAMERA::METHOD_ROTATE_Z, &angle, nullptr);
  const MATRIX& m = camera->GetNode()->GetGlobalMatrix();
  // The X axis turned by -0.5 about Z.
  EXPECT_NEAR(m.m[0][0], std::cos(0.5f), 1e-5f);
  EXPECT_NEAR(m.m[0][1], -std::sin(0.5f), 1e-5f);
  // Row 3 is the translation. It must stay as it was, because the camera turns about its own
  // position and not about the world's origin.
  EXPECT_NEAR(m.m[3][0], 3.0f, 1e-6f);
  // Zero has no sense to turn in, so the matrix must stay as it is. The opposite angle after it
  // then brings the X axis back to where it began, which also shows that turns add up.
  camera->RotateZ(0.0f);
  EXPECT_NEAR(camera->GetNode()->GetGlobalMatrix().m[0][1], -std::sin(0.5f), 1e-5f);
  camera->RotateZ(0.5f);
  EXPECT_NEAR(camera->GetNode()->GetGlobalMatrix().m[0][1], 0.0f, 1e-5f);
  // Looking at a point keeps the position.
  camera->LookAtCoordinates(3.0f, 4.0f, 15.0f);
  EXPECT_NEAR(camera->GetGlobalPosition().z, 5.0f, 1e-5f);
}

TEST_F(ScriptCameraTest, FreeCameraModeAndLeavingItEmptiesTheNodesAnimations) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA* camera = NewCamera(&reference);
  // The behaviour manager knows animations by the node they play on, not by the camera, so its
  // queries need the node's handle.
  const COM_INSTANCE node = camera->GetNodeHandle();
  camera->AttachFreeCamBehaviour();
  EXPECT_TRUE(camera->HasFreeCamBehaviour());
  M3D::BEHAVIOR_MANAGER* manager = M3D::BEHAVIOR_MANAGER::GetInstancePointer();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->IsAnimated(node));
  ASSERT_NE(camera->GetNode()->GetContainer(), nullptr);
  bool has = false;
  reference.CallMethod(SCRIPT_CAMERA::METHOD_HAS_FREE_CAM_BEHAVIOUR, nullptr, &has);
  EXPECT_TRUE(has);
  // Another animation on the node goes with the behaviour.
  ASSERT_TRUE(manager->PlayOnHierarchy(node, COM_INSTANCE(M3D::CAM_FREE::GetClassDescriptor()->CreateInstance())));
  reference.CallMethod(SCRIPT_CAMERA::METHOD_DETACH_FREE_CAM_BEHAVIOUR, nullptr, nullptr);
  EXPECT_FALSE(camera->HasFreeCamBehaviour());
  EXPECT_FALSE(manager->IsAnimated(node));
  EXPECT_FALSE(camera->GetNode()->HasPlayingAnimation());
  // The shell's link gives a camera the behaviour too.
  SINT::SHELL_CAMERA_LINK::Get().AttachFreeCamBehaviour(reference);
  EXPECT_TRUE(camera->HasFreeCamBehaviour());
}

TEST_F(ScriptCameraTest, CopyFromTakesThePlacementAndProjectionOnly) {
  COM_INSTANCE sourceReference;
  SCRIPT_CAMERA* source = NewCamera(&sourceReference);
  // The fields are in the order focal angle, aspect ratio, near, far. The four values differ, so
  // two fields swapped in the copy would show up.
  source->SetProjection(CAMERA_PROJECTION{0.5f, 2.0f, 3.0f, 400.0f});
  source->SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
  // Following and the offset are set on the source only to prove that they are not copied; the
  // destination must keep its own.
  source->SetTargetFollowing(true);
  source->SetOffset(VECTOR(9.0f, 9.0f, 9.0f));
  COM_INSTANCE reference;
  SCRIPT_CAMERA* camera = NewCamera(&reference);
  // The destination starts in free-camera mode to show that copying ends it, which makes CopyFrom
  // more than a plain transfer of values.
  camera->AttachFreeCamBehaviour();
  // An object argument travels as the reference's 32-bit word, and the method reads it through the
  // argument pointer. The const_cast is there because CallMethod takes a pointer to non-const
  // data.
  const uint32_t word = sourceReference.GetWord();
  reference.CallMethod(SCRIPT_CAMERA::METHOD_COPY_FROM, const_cast<uint32_t*>(&word), nullptr);
  CAMERA_PROJECTION projection{};
  ASSERT_TRUE(camera->GetProjection(projection));
  EXPECT_EQ(projection.focalAngle, 0.5f);
  EXPECT_EQ(projection.aspectRatio, 2.0f);
  EXPECT_EQ(projection.nearDistance, 3.0f);
  EXPECT_EQ(projection.farDistance, 400.0f);
  EXPECT_NEAR(camera->GetGlobalPosition().y, 2.0f, 1e-6f);
  EXPECT_FALSE(camera->HasFreeCamBehaviour());
  EXPECT_FALSE(camera->IsTargetFollowing());
  EXPECT_EQ(camera->GetOffset().x, 0.0f);
  // A plain entity is not a camera: refused and warned.
  COM_INSTANCE plain = PLAIN_SCRIPT_ENTITY::Create();
  m_objects.push_back(plain);
  const uint32_t other = plain.GetWord();
  reference.CallMethod(SCRIPT_CAMERA::METHOD_COPY_FROM, const_cast<uint32_t*>(&other), nullptr);
  // The count covers the whole test, so 1 also proves that the valid copy above gave no such
  // warning.
  EXPECT_EQ(WarningsNaming("is not of class"), 1);
}

TEST_F(ScriptCameraTest, StopShotsNamesThisCamera) {
  COM_INSTANCE reference;
  NewCamera(&reference);
  reference.CallMethod(SCRIPT_CAMERA::METHOD_STOP_SHOTS, nullptr, nullptr);
  ASSERT_EQ(m_fakes.shots.stopped.size(), 1u);
  // The method takes no arguments and must hand over the camera's own reference, so that shots of
  // other cameras are left alone.
  EXPECT_EQ(m_fakes.shots.stopped[0], reference);
}

// ---------------------------------------------------------------------------
// "SPCM_CHK"

TEST_F(ScriptCameraTest, TheChunkSetsTheMatrixAndProjectionOrIsRefusedWhole) {
  MATRIX placed = RotationMatrix(AboutY(30.0f));
  placed.SetTranslation(VECTOR(5.0f, 6.0f, 7.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
    bool applied;
  };
  std::vector<uint8_t> cut = CameraChunk(placed, 0.9f, 1.5f, 2.0f, 800.0f);
  // One byte less than the full 80, the smallest cut that can be made: even a nearly complete last
  // float must be refused.
  cut.resize(79);
  MATRIX broken = placed;
  broken.m[1][2] = inf;
  // Each refused row breaks one rule: the full length, finite numbers throughout, aspect above 0,
  // near above 0, and far strictly beyond near, so that 2.0 with 2.0 is already refused.
  const CASE cases[] = {
      {"sound", CameraChunk(placed, 0.9f, 1.5f, 2.0f, 800.0f), true},
      {"cut short", cut, false},
      {"empty", {}, false},
      {"NaN focal angle", CameraChunk(placed, nan, 1.5f, 2.0f, 800.0f), false},
      {"infinite far", CameraChunk(placed, 0.9f, 1.5f, 2.0f, inf), false},
      {"infinite matrix", CameraChunk(broken, 0.9f, 1.5f, 2.0f, 800.0f), false},
      {"aspect 0", CameraChunk(placed, 0.9f, 0.0f, 2.0f, 800.0f), false},
      {"negative aspect", CameraChunk(placed, 0.9f, -1.0f, 2.0f, 800.0f), false},
      {"near 0", CameraChunk(placed, 0.9f, 1.5f, 0.0f, 800.0f), false},
      {"far at near", CameraChunk(placed, 0.9f, 1.5f, 2.0f, 2.0f), false},
      {"far before near", CameraChunk(placed, 0.9f, 1.5f, 2.0f, 1.0f), false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCRIPT_CAMERA* camera = NewCamera();
    const int32_t before = WarningsNaming("SPCM_CHK");
    // The data pointer of an empty vector is unspecified, so the empty case passes null with
    // length 0 to get the same input everywhere.
    KCORE::MEM_STREAM stream(c.bytes.empty() ? nullptr : const_cast<uint8_t*>(c.bytes.data()),
                             static_cast<int32_t>(c.bytes.size()));
    SCRIPT_CAMERA::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(camera));
    CAMERA_PROJECTION projection{};
    ASSERT_TRUE(camera->GetProjection(projection));
    const MATRIX& m = camera->GetNode()->GetGlobalMatrix();
    if (c.applied) {
      EXPECT_EQ(WarningsNaming("SPCM_CHK"), before);
      EXPECT_EQ(projection.focalAngle, 0.9f);
      EXPECT_EQ(projection.aspectRatio, 1.5f);
      EXPECT_EQ(projection.nearDistance, 2.0f);
      EXPECT_EQ(projection.farDistance, 800.0f);
      EXPECT_TRUE(m.IsEqual(placed));
      // The chunk holds a global matrix, so the node must also be marked as having a valid one;
      // setting the matrix without the flag would leave the two in disagreement.
      EXPECT_TRUE(camera->GetNode()->HasFlag(M3D::NODE::FLAG_GLOBAL_VALID));
    } else {
      // A bad chunk gives exactly one warning and leaves every default in place. The matrix comes
      // first in the bytes, so the reader has to check all twenty values before it writes the
      // first; writing as it reads would move the camera and then refuse the projection.
      EXPECT_EQ(WarningsNaming("SPCM_CHK"), before + 1);
      EXPECT_EQ(projection.focalAngle, 1.0471975f);
      EXPECT_EQ(projection.aspectRatio, 4.0f / 3.0f);
      EXPECT_EQ(projection.nearDistance, 1.0f);
      EXPECT_EQ(projection.farDistance, 15000.0f);
      EXPECT_TRUE(m.IsEqual(MATRIX::IDENTITY));
    }
  }
  // A refused chunk counts as a warning and not as a failure.
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------------------
// Camera icons

class CameraIconTest : public ScriptCameraTest {
 protected:
  // Frames of the fake clock through the installed pass: each frame the
  // node is put back to the base orientation, as a camera system would,
  // then the script manager's pass runs.
  void Frames(int32_t count, float ms, SCRIPT_CAMERA_ICO* icon, const QUATERNION& base) {
    for (int32_t i = 0; i < count; ++i) {
      // m_now runs on over several calls, so the times of successive calls add up within a test.
      // The clock must be moved before the pass, which measures the time gone by.
      m_now += ms;
      m_time->UpdateAt(m_now);
      // The pass adds its offsets to the orientation it finds on the node. Without this reset each
      // frame would turn the result of the last one further, and the offsets would pile up.
      // Passing null leaves the node alone, for tests of an icon that must not move it.
      if (icon != nullptr) icon->SetGlobalMatrix(base);
      SINT::CAMERA_ICONS::Get()->UpdateCameraIcons();
    }
  }
  void SetUp() override {
    ScriptCameraTest::SetUp();
    m_time = FAKE_TIME::Install(m_now);
    // Steps the clock once at the start time, so the first frame measures just its own length:
    // 1000 to 1025 is 25 ms.
    m_time->UpdateAt(m_now);
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 1000.0f;
};

TEST_F(CameraIconTest, ANewIconIsListedOnceWithItsDefaults) {
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIconCount(), 0);
  SCRIPT_CAMERA_ICO* a = NewIcon();
  SCRIPT_CAMERA_ICO* b = NewIcon();
  ASSERT_EQ(SCRIPT_CAMERA_ICO::GetCameraIconCount(), 2);
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIcon(0), a);
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIcon(1), b);
  EXPECT_EQ(a->GetScriptEntityKind(), SINT::SEK_CAMERA_ICON);
  EXPECT_TRUE(a->IsCameraIcon());
  EXPECT_EQ(a->GetFocalAngle(), 1.0471975f);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(a->IsFirstPersonMode());
  EXPECT_EQ(a->GetSmoothing(), 0.9f);
  EXPECT_EQ(a->GetAngularSpeed(), 0.1f);
  EXPECT_EQ(a->GetClock(), 0.0f);
  EXPECT_EQ(a->GetYawOffsetRotation().w, 1.0f);
  // The shell's link makes a camera icon.
  COM_INSTANCE made = SINT::SHELL_CAMERA_LINK::Get().CreateCameraIcon();
  m_objects.push_back(made);
  EXPECT_NE(SCRIPT_CAMERA_ICO::From(made), nullptr);
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIconCount(), 3);
  // A destroyed icon leaves the list, the others keep their order.
  m_objects[0].GetHandle()->DestroyInstance();
  ASSERT_EQ(SCRIPT_CAMERA_ICO::GetCameraIconCount(), 2);
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIcon(0), b);
  // The script manager's clear-all empties the list and leaves the icons.
  SINT::CAMERA_ICONS::Get()->ClearCameraIcons();
  EXPECT_EQ(SCRIPT_CAMERA_ICO::GetCameraIconCount(), 0);
  // Reading b here is allowed because clearing the list doesn't destroy the icons; m_objects still
  // holds them.
  EXPECT_EQ(b->GetClock(), 0.0f);
}

TEST_F(CameraIconTest, InactiveIconsKeepTheirNodeAndTheirLastUpdateTime) {
  SCRIPT_CAMERA_ICO* icon = NewIcon();
  icon->SetGlobalRotation(AboutY(25.0f));
  // Full stick on both axes, so that an inactive icon that did react would show it.
  icon->SetStick(1000, 1000);
  Frames(3, 40.0f, nullptr, QUATERNION());
  EXPECT_NEAR(icon->GetClock(), 120.0f, 1e-3f);
  // Three frames of 40 ms bring the icon's own clock to 120. The last update time has to keep up
  // while the icon is inactive; if it stayed at 0, the first active step could count all the idle
  // time, which at 0.1 degree per ms is 12 degrees in one jump.
  EXPECT_EQ(icon->GetLastUpdateTime(), icon->GetClock());
  EXPECT_EQ(icon->GetCurrentYaw(), 0.0f);
  EXPECT_TRUE(SameRotation(icon->GetGlobalRotation(), AboutY(25.0f), 1e-6f));
}

TEST_F(CameraIconTest, FullStickYawsTenDegreesInAHundredMilliseconds) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA_ICO* icon = NewIcon(&reference);
  reference.CallMethod(SCRIPT_CAMERA_ICO::METHOD_ACTIVATE, nullptr, nullptr);
  EXPECT_TRUE(icon->IsActive());
  // The method takes x and y as two packed 32-bit integers, and 1000 is the full deflection the
  // expected speeds are based on.
  const int32_t stick[2] = {1000, 0};
  reference.CallMethod(SCRIPT_CAMERA_ICO::METHOD_SET_STICK, const_cast<int32_t*>(stick), nullptr);
  EXPECT_EQ(icon->GetStickX(), 1000);
  Frames(1, 25.0f, icon, QUATERNION());
  // 25 ms at 0.1 degree per ms is 2.5 degrees. This is the unsmoothed offset; what the node shows
  // lags behind it.
  EXPECT_NEAR(icon->GetCurrentYaw(), 2.5f, 1e-3f);
  // The node's yaw offset is the smoothed one: a tenth of the new offset.
  EXPECT_TRUE(SameRotation(icon->GetGlobalRotation(), AboutY(-0.25f), 1e-6f));
  Frames(3, 25.0f, icon, QUATERNION());
  EXPECT_NEAR(icon->GetCurrentYaw(), 10.0f, 1e-3f);
  EXPECT_EQ(icon->GetCurrentPitch(), 0.0f);
  // Deactivated: the node stays, the offsets read 0 and the time keeps up.
  reference.CallMethod(SCRIPT_CAMERA_ICO::METHOD_DEACTIVATE, nullptr, nullptr);
  const QUATERNION kept = icon->GetGlobalRotation();
  Frames(2, 25.0f, nullptr, QUATERNION());
  EXPECT_EQ(icon->GetCurrentYaw(), 0.0f);
  EXPECT_EQ(icon->GetLastUpdateTime(), icon->GetClock());
  EXPECT_TRUE(SameRotation(icon->GetGlobalRotation(), kept, 1e-6f));
}

TEST_F(CameraIconTest, BothOffsetsArriveTogether) {
  // A base pitch of 45 degrees down leaves 45 degrees of room downwards.
  SCRIPT_CAMERA_ICO* icon = NewIcon();
  const QUATERNION base = AboutX(-45.0f);
  QUATERNION pitch, heading, rest;
  RotationMatrix(base).DecomposeHeadingPitchRoll(pitch, heading, rest);
  // The sign of the stick chooses the direction that is measured, with positive meaning down: 90 -
  // 45 leaves 45 degrees.
  EXPECT_NEAR(SCRIPT_CAMERA_ICO::PitchRoom(pitch, 1000), 45.0f, 1e-3f);
  icon->SetGlobalMatrix(base);
  icon->Activate();
  icon->SetStick(1000, 1000);
  Frames(4, 25.0f, icon, base);
  EXPECT_NEAR(icon->GetCurrentYaw(), 10.0f, 1e-3f);
  // The pitch slows down in proportion to its room, 0.1 * 45 / 90 = 0.05 degree per ms, so that
  // both offsets need 900 ms to their limits of 90 and 45 degrees.
  EXPECT_NEAR(icon->GetCurrentPitch(), 5.0f, 1e-3f);  // 0.05 degree per ms
  // 4 and 32 frames of 25 ms make up those 900 ms, so both offsets stand exactly at their limits
  // here.
  Frames(32, 25.0f, icon, base);
  EXPECT_NEAR(icon->GetCurrentYaw(), 90.0f, 1e-3f);
  EXPECT_NEAR(icon->GetCurrentPitch(), 45.0f, 1e-3f);
  // Released: both come back at 0.1 degree per ms at most.
  icon->SetStick(0, 0);
  Frames(1, 25.0f, icon, base);
  // One frame back is 2.5 degrees of yaw and half of that, 1.25, of pitch. The same proportion
  // holds on the way back, so both would reach 0 together as well.
  EXPECT_NEAR(icon->GetCurrentYaw(), 87.5f, 1e-3f);
  EXPECT_NEAR(icon->GetCurrentPitch(), 43.75f, 1e-3f);
}

TEST_F(CameraIconTest, FirstPersonDeadZoneAndTurnRate) {
  struct CASE {
    int32_t stickX;
    float yaw;
  };
  // A deflection below 300 counts as none, while 300 itself already turns. From there the rate
  // follows the stick: 300 * 0.09 * 25 / 500 is 1.35 degrees for the frame. Both signs are tested
  // so that the dead zone is even around 0.
  const CASE cases[] = {{299, 0.0f}, {-299, 0.0f}, {300, 300 * 0.09f * 25.0f / 500.0f}, {-300, -300 * 0.09f * 25.0f / 500.0f}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.stickX);
    SCRIPT_CAMERA_ICO* icon = NewIcon();
    icon->SetFirstPersonMode(true);
    icon->Activate();
    icon->SetStick(c.stickX, 0);
    Frames(1, 25.0f, icon, QUATERNION());
    EXPECT_NEAR(icon->GetCurrentYaw(), c.yaw, 1e-4f);
    // Takes this case's icon off the list while m_objects keeps it alive, so the next case's frame
    // steps only its own icon.
    SCRIPT_CAMERA_ICO::ClearCameraIcons();
  }
}

TEST_F(CameraIconTest, ACameraLookingStraightDownHasNoRoomFurtherDown) {
  SCRIPT_CAMERA_ICO* icon = NewIcon();
  const QUATERNION down(kQuarter, -kQuarter, 0.0f, 0.0f);
  QUATERNION pitch, heading, rest;
  RotationMatrix(down).DecomposeHeadingPitchRoll(pitch, heading, rest);
  EXPECT_NEAR(SCRIPT_CAMERA_ICO::PitchRoom(pitch, 1000), 0.0f, 1e-2f);
  // A centred stick is measured downwards like a positive one, hence 0 here. Upwards the room is
  // 90 degrees and not the 180 up to the opposite pole.
  EXPECT_NEAR(SCRIPT_CAMERA_ICO::PitchRoom(pitch, 0), 0.0f, 1e-2f);
  EXPECT_NEAR(SCRIPT_CAMERA_ICO::PitchRoom(pitch, -1000), 90.0f, 1e-2f);
  icon->SetGlobalMatrix(down);
  icon->Activate();
  icon->SetStick(0, 1000);
  Frames(3, 25.0f, icon, down);
  // No room means a pitch speed of 0, so full stick has no effect. A NaN from a calculation with
  // the empty room would fail this check too.
  EXPECT_NEAR(icon->GetCurrentPitch(), 0.0f, 1e-3f);
  EXPECT_TRUE(SameRotation(icon->GetGlobalRotation(), down, 1e-4f));
}

TEST_F(CameraIconTest, UpdateMatrixRestartsTheOffsetsWithoutTurningTheNode) {
  COM_INSTANCE reference;
  SCRIPT_CAMERA_ICO* icon = NewIcon(&reference);
  icon->SetGlobalPositionXYZ(4.0f, 5.0f, 6.0f);
  icon->Activate();
  icon->SetStick(800, -600);
  Frames(3, 30.0f, icon, AboutY(40.0f));
  // Makes sure there is an offset to restart; with a yaw of 0 the checks below would prove
  // nothing.
  ASSERT_NE(icon->GetCurrentYaw(), 0.0f);
  // A copy and not a reference, because the method may write to the node's matrix and the
  // comparison needs the old values.
  const MATRIX before = icon->GetNode()->GetGlobalMatrix();
  reference.CallMethod(SCRIPT_CAMERA_ICO::METHOD_UPDATE_MATRIX, nullptr, nullptr);
  // The stick and offsets go back to zero while the node keeps the orientation it shows, so that
  // orientation becomes the new base from which later offsets start.
  EXPECT_EQ(icon->GetCurrentYaw(), 0.0f);
  EXPECT_EQ(icon->GetCurrentPitch(), 0.0f);
  EXPECT_EQ(icon->GetStickX(), 0);
  EXPECT_EQ(icon->GetStickY(), 0);
  EXPECT_EQ(icon->GetYawOffsetRotation().w, 1.0f);
  EXPECT_EQ(icon->GetPitchOffsetRotation().w, 1.0f);
  const MATRIX after = icon->GetNode()->GetGlobalMatrix();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after.m[r][c], before.m[r][c], 1e-4f) << r << c;
}

// ---------------------------------------------------------------------------
// Method tables and stored images

TEST_F(ScriptCameraTest, MethodTablesCoverTheirNumbers) {
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* methods = SCRIPT_CAMERA::GetMethodSignatures(count);
  // The numbers run on without a gap between the classes: 118 + 22 - 1 = 139 for the camera and
  // 140 + 4 - 1 = 143 for the icon. Scripts call by number, so a method added to the camera's
  // table would run into the icon's range.
  ASSERT_EQ(count, 22);
  EXPECT_EQ(methods[0].number, 118);
  EXPECT_EQ(methods[count - 1].number, 139);
  methods = SCRIPT_CAMERA_ICO::GetMethodSignatures(count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(methods[0].number, 140);
  EXPECT_EQ(methods[3].number, 143);
  // The icon's class answers the camera's and the entity's methods too.
  COM_INSTANCE reference;
  SCRIPT_CAMERA_ICO* icon = NewIcon(&reference);
  // A vector argument takes four floats, the last one unused padding in this test and set to 0.
  const float offset[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  reference.CallMethod(SCRIPT_CAMERA::METHOD_SET_OFFSET, const_cast<float*>(offset), nullptr);
  EXPECT_EQ(icon->GetOffset().y, 2.0f);
  const float xyz[3] = {7.0f, 8.0f, 9.0f};
  reference.CallMethod(SINT::SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION_XYZ, const_cast<float*>(xyz), nullptr);
  EXPECT_NEAR(icon->GetGlobalPosition().z, 9.0f, 1e-6f);
  const float factors[3] = {0.25f, 0.5f, 0.75f};
  reference.CallMethod(SCRIPT_CAMERA::METHOD_SET_ROTATION_FOLLOW_FACTORS, const_cast<float*>(factors), nullptr);
  EXPECT_EQ(icon->GetRotationFollowFactors()[2], 0.75f);
}

TEST_F(ScriptCameraTest, BothStoredImagesRoundTripThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* cameraLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* iconLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA_ICO::CLASS_ID);
  ASSERT_NE(cameraLayout, nullptr);
  ASSERT_NE(iconLayout, nullptr);
  // The sizes are part of the stored format. The icon's image is 80 bytes longer than the
  // camera's, and a field added to either class would show up here first.
  EXPECT_EQ(cameraLayout->GetImageSize(), 256u);
  EXPECT_EQ(iconLayout->GetImageSize(), 336u);
  constexpr int32_t kCameraId = 41;
  constexpr int32_t kIconId = 42;
  constexpr int32_t kTargetId = 43;
  m_database->AddObject(M3D::NODE::CLASS_ID, 44, std::vector<uint8_t>(16, 0));
  m_database->AddObject(M3D::NODE::CLASS_ID, 45, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    // Makes a handle that names a node by class and id. The image stores that reference, not the
    // node's contents.
    auto storedNode = [&](int32_t id) {
      return COM_INSTANCE(m_database->CreateObjectHandle(M3D::NODE::CLASS_ID, id, EmptyVynString(),
                                                         M3D::NODE::GetClassDescriptor()));
    };
    SCRIPT_CAMERA camera(SCRIPT_CAMERA::GetClassDescriptor(), nullptr);
    camera.SetNodeReference(storedNode(44));
    camera.SetOffset(VECTOR(1.0f, 2.0f, 3.0f));
    camera.SetOffsetRotation(AboutY(30.0f));
    camera.SetPositionFollowFactors(0.1f, 0.2f, 0.3f);
    camera.SetRotationFollowFactors(0.4f, 0.5f, 0.6f);
    camera.SetZoneGroup(4);
    // Another stored camera is the target.
    camera.SetTarget(COM_INSTANCE(m_database->CreateObjectHandle(SCRIPT_CAMERA::CLASS_ID, kTargetId, EmptyVynString(),
                                                                 SCRIPT_CAMERA::GetClassDescriptor())));
    const int32_t object = writer.AddObject(SCRIPT_CAMERA::CLASS_ID, kCameraId, &camera);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_EQ(image.size(), 256u);
    float f = 0.0f;
    // Looks into the raw bytes, so that a writer and reader that are wrong in the same way can't
    // hide it: 4 bytes into the offset is its y, and 8 bytes into the rotation factors is the
    // third.
    std::memcpy(&f, &image[SCRIPT_CAMERA::OFFSET_OFFSET + 4], 4);
    EXPECT_EQ(f, 2.0f);
    std::memcpy(&f, &image[SCRIPT_CAMERA::ROTATION_FACTORS_OFFSET + 8], 4);
    EXPECT_EQ(f, 0.6f);
    EXPECT_EQ(image[SCRIPT_CAMERA::SNAP_PENDING_OFFSET], 1);
    // Drops the references held by this local object once its image is written, so that it no
    // longer holds the node and target handles when the bank is loaded.
    camera.SetNodeReference(COM_INSTANCE());
    camera.SetTarget(COM_INSTANCE());

    SCRIPT_CAMERA_ICO icon(SCRIPT_CAMERA_ICO::GetClassDescriptor(), nullptr);
    icon.SetNodeReference(storedNode(45));
    icon.SetStick(-300, 700);
    icon.SetFirstPersonMode(true);
    // Moves the icon's clock to 12.5 without activating it, which gives the clock and the last
    // update time a value other than their default to store.
    icon.Step(12.5f);
    const int32_t iconObject = writer.AddObject(SCRIPT_CAMERA_ICO::CLASS_ID, kIconId, &icon);
    ASSERT_GE(iconObject, 0);
    const std::vector<uint8_t>& iconImage = writer.Image(iconObject);
    ASSERT_EQ(iconImage.size(), 336u);
    int32_t word = 0;
    std::memcpy(&word, &iconImage[SCRIPT_CAMERA_ICO::STICK_Y_OFFSET], 4);
    EXPECT_EQ(word, 700);
    std::memcpy(&f, &iconImage[SCRIPT_CAMERA_ICO::SMOOTHING_OFFSET], 4);
    EXPECT_EQ(f, 0.9f);
    icon.SetNodeReference(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_CAMERA::CLASS_ID, kCameraId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SCRIPT_CAMERA_ICO::CLASS_ID, kIconId, std::vector<uint8_t>(16, 0));
  // The database rows for both objects have to be in place before the bank is stored and loaded.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kCameraId, SCRIPT_CAMERA::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* camera = dynamic_cast<SCRIPT_CAMERA*>(handle->GetInstance());
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetNodeObjectId(), 44);
  EXPECT_EQ(camera->GetOffset().z, 3.0f);
  // The tolerance is close to the limit of a float, as the quaternion should come back as it was
  // stored.
  EXPECT_TRUE(SameRotation(camera->GetOffsetRotation(), AboutY(30.0f), 1e-7f));
  EXPECT_EQ(camera->GetPositionFollowFactors()[1], 0.2f);
  EXPECT_EQ(camera->GetRotationFollowFactors()[0], 0.4f);
  EXPECT_EQ(camera->GetZoneGroup(), 4);
  EXPECT_TRUE(camera->IsSnapPending());
  EXPECT_FALSE(camera->IsTargetFollowing());
  ASSERT_FALSE(camera->GetTarget().IsNull());
  // The target comes back as a reference with the stored id, which is all that can be compared
  // here: no object 43 is put into the bank.
  EXPECT_EQ(camera->GetTarget().GetHandle()->GetObjectId(), kTargetId);

  COM_HANDLE* iconHandle = FindHandle(kIconId, SCRIPT_CAMERA_ICO::CLASS_ID);
  ASSERT_NE(iconHandle, nullptr);
  auto* icon = dynamic_cast<SCRIPT_CAMERA_ICO*>(iconHandle->GetInstance());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetStickX(), -300);
  EXPECT_EQ(icon->GetStickY(), 700);
  EXPECT_TRUE(icon->IsFirstPersonMode());
  EXPECT_EQ(icon->GetClock(), 12.5f);
  EXPECT_EQ(icon->GetLastUpdateTime(), 12.5f);
  EXPECT_EQ(icon->GetAngularSpeed(), 0.1f);
  // A loaded icon is listed like any other.
  bool listed = false;
  for (int32_t i = 0; i < SCRIPT_CAMERA_ICO::GetCameraIconCount(); ++i) listed |= SCRIPT_CAMERA_ICO::GetCameraIcon(i) == icon;
  EXPECT_TRUE(listed);
}

// The list of target-following cameras is not stored: a camera whose image
// says it follows is listed again when it is loaded, once; one that does
// not follow stays out of the list.
TEST_F(ScriptCameraTest, ACameraStoredFollowingIsListedAgainWhenLoaded) {
  // Camera 61 was stored following, 62 not.
  const struct {
    // The id of the camera, the id of its node, and the stored following flag, which is also what
    // the loaded camera must report.
    int32_t id;
    int32_t node;
    bool following;
  } cameras[] = {{61, 63, true}, {62, 64, false}};
  DATABANK_WRITER writer;
  for (const auto& stored : cameras) {
    m_database->AddObject(M3D::NODE::CLASS_ID, stored.node, std::vector<uint8_t>(16, 0));
    SCRIPT_CAMERA camera(SCRIPT_CAMERA::GetClassDescriptor(), nullptr);
    camera.SetNodeReference(COM_INSTANCE(m_database->CreateObjectHandle(
        M3D::NODE::CLASS_ID, stored.node, EmptyVynString(), M3D::NODE::GetClassDescriptor())));
    camera.SetTargetFollowing(stored.following);
    const int32_t object = writer.AddObject(SCRIPT_CAMERA::CLASS_ID, stored.id, &camera);
    ASSERT_GE(object, 0);
    EXPECT_EQ(writer.Image(object)[SCRIPT_CAMERA::FOLLOWING_OFFSET], stored.following ? 1 : 0);
    camera.SetNodeReference(COM_INSTANCE());
    m_database->AddObject(SCRIPT_CAMERA::CLASS_ID, stored.id, std::vector<uint8_t>(16, 0));
  }
  // Clears away what the local cameras may have entered while they were built, so that any entry
  // found later comes from loading.
  m_fakes.following.cameras.clear();
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  SCRIPT_CAMERA* loaded[2] = {};
  for (int i = 0; i < 2; ++i) {
    COM_HANDLE* handle = FindHandle(cameras[i].id, SCRIPT_CAMERA::CLASS_ID);
    ASSERT_NE(handle, nullptr);
    loaded[i] = dynamic_cast<SCRIPT_CAMERA*>(handle->GetInstance());
    ASSERT_NE(loaded[i], nullptr);
    EXPECT_EQ(loaded[i]->IsTargetFollowing(), cameras[i].following) << cameras[i].id;
  }
  // Only the following camera is listed, once.
  ASSERT_EQ(m_fakes.following.cameras.size(), 1u);
  // The list holds references and loaded holds instances, so the two are compared by handle.
  EXPECT_EQ(m_fakes.following.cameras[0].GetHandle(), loaded[0]->GetHandle());
  // It leaves the list as a camera that joined it by the method does.
  loaded[0]->SetTargetFollowing(false);
  EXPECT_TRUE(m_fakes.following.cameras.empty());
}

TEST_F(ScriptCameraTest, AnIconWhoseImageStopsItsSpeedMovesNoOffset) {
  constexpr int32_t kIconId = 52;
  m_database->AddObject(M3D::NODE::CLASS_ID, 46, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    SCRIPT_CAMERA_ICO icon(SCRIPT_CAMERA_ICO::GetClassDescriptor(), nullptr);
    icon.SetNodeReference(COM_INSTANCE(m_database->CreateObjectHandle(M3D::NODE::CLASS_ID, 46, EmptyVynString(),
                                                                      M3D::NODE::GetClassDescriptor())));
    const int32_t object = writer.AddObject(SCRIPT_CAMERA_ICO::CLASS_ID, kIconId, &icon);
    ASSERT_GE(object, 0);
    const float zero = 0.0f;
    // Overwrites the speed in the finished image, since a new icon starts at 0.1. The icon then
    // loads with 0, a value that stored data can hold.
    std::memcpy(&writer.Image(object)[SCRIPT_CAMERA_ICO::ANGULAR_SPEED_OFFSET], &zero, 4);
    icon.SetNodeReference(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_CAMERA_ICO::CLASS_ID, kIconId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kIconId, SCRIPT_CAMERA_ICO::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* icon = dynamic_cast<SCRIPT_CAMERA_ICO*>(handle->GetInstance());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetAngularSpeed(), 0.0f);
  // The stored node is not loaded here: a run-time one takes its place.
  COM_INSTANCE node;
  // An active step reads and turns the node, so the icon needs a live one before it is activated.
  ASSERT_TRUE(node.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING("")));
  icon->SetNodeReference(node);
  icon->Activate();
  icon->SetStick(1000, 1000);
  // Steps the icon directly, without the clock or the list. The second step starts from what the
  // first left behind, so a bad value carried over would show as well.
  icon->Step(25.0f);
  icon->Step(25.0f);
  EXPECT_EQ(icon->GetCurrentYaw(), 0.0f);
  EXPECT_EQ(icon->GetCurrentPitch(), 0.0f);
  const QUATERNION q = icon->GetGlobalRotation();
  // At speed 0 a limit is never reached, and dividing by that speed would give infinity or NaN.
  // Such a value would spread into the node's rotation, so all four components are checked.
  EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
  icon->SetNodeReference(COM_INSTANCE());
}

}  // namespace
}  // namespace VYN::TEST

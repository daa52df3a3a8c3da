// The first-person gameplay on the fake input service and a fixed-step
// clock (a frame is 1/30 s): the camera it accepts and the body it makes,
// both mouse buttons walking and stopping at once, the 200 threshold of
// the keyboard-and-pad mode, scripted turns (270 turns by -90, 45 at rate
// 1 in half a second), the camera at eye height with bob, pitch, roll and
// sway, the bob running on to the end of its cycle, the body joining the
// camera's world and father, the paused camera step, methods 54 to 67 and
// the stored image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Tests/MultiDeviceGameplaySupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::FIRST_PERSON_GAMEPLAY;
using SINT::GAMEPLAY_ABC;
using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_ENTITY_ABC;

constexpr float FP_TEST_PI = 3.14159265f;

QUATERNION Yaw(float degrees) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * FP_TEST_PI / 180.0f); }
QUATERNION About(float x, float y, float z, float degrees) {
  return QUATERNION(VECTOR(x, y, z), degrees * FP_TEST_PI / 180.0f);
}
// The yaw of a rotation about Y, degrees in (-180, 180].
float YawOf(const QUATERNION& q) { return 2.0f * std::atan2(q.y, q.w) * 180.0f / FP_TEST_PI; }
float Length(const VECTOR& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Distance(const POINT3D& a, const POINT3D& b) { return Length(VECTOR(a.x - b.x, a.y - b.y, a.z - b.z)); }

// Script method n of the gameplay with a packed argument block.
template <typename RESULT = int32_t>
RESULT CallFirstPerson(const COM_INSTANCE& gameplay, int32_t n, const void* arguments = nullptr) {
  RESULT result{};
  COM_INSTANCE self(gameplay);
  FIRST_PERSON_GAMEPLAY::GetClassDescriptor()->CallMethod(n, &self, &result, const_cast<void*>(arguments));
  return result;
}

class FirstPersonGameplayTest : public MULTI_DEVICE_TEST {
 protected:
  void TearDown() override {
    FIRST_PERSON_GAMEPLAY::ClearMouseWalking();
    MULTI_DEVICE_TEST::TearDown();
  }

  FIRST_PERSON_GAMEPLAY* NewBare() {
    m_gameplay = New(FIRST_PERSON_GAMEPLAY::GetClassDescriptor());
    return FIRST_PERSON_GAMEPLAY::From(m_gameplay);
  }
  // The gameplay with a camera in a world, switched on; no sway, so that
  // the camera's rotation is the body's, the half turn, the pitch and the
  // roll.
  FIRST_PERSON_GAMEPLAY* NewGameplay(bool mouseControl = false) {
    SINT::GAME_CONFIG::Instance()->SetMouseMode(mouseControl);
    FIRST_PERSON_GAMEPLAY* g = NewBare();
    if (g == nullptr) return nullptr;
    m_world = New(SINT::WORLD::GetClassDescriptor());
    m_camera = Hold(SCRIPT_CAMERA::Create());
    SINT::WORLD::From(m_world)->AddEntity(m_camera);
    g->SetEntity(m_camera);
    g->SetSwayAmplitude(0.0f);
    g->SetActive(true);
    return g;
  }
  SCRIPT_ENTITY_ABC* Body(FIRST_PERSON_GAMEPLAY& g) const { return g.GetEntityObject(); }
  SCRIPT_CAMERA* Camera() const { return SCRIPT_CAMERA::From(m_camera); }
  // The body's displacement over one frame.
  VECTOR Step(FIRST_PERSON_GAMEPLAY& g) {
    const POINT3D before = Body(g)->GetGlobalPosition();
    Frame();
    const POINT3D after = Body(g)->GetGlobalPosition();
    return VECTOR(after.x - before.x, after.y - before.y, after.z - before.z);
  }

  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_world;
  COM_INSTANCE m_camera;
};

// ---------------------------------------------------------------- entities

TEST_F(FirstPersonGameplayTest, OnlyAScriptCameraIsTakenAndTheFirstOneMakesTheBody) {
  FIRST_PERSON_GAMEPLAY* g = NewBare();
  ASSERT_NE(g, nullptr);
  const int32_t id = m_gameplay.GetHandle()->GetObjectId();
  const std::string name = "FIRST_PERSON_GAMEPLAY " + std::to_string(id);

  // Before the body: its methods are warned about, the rotation is the
  // identity.
  const float where[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_BODY_POSITION, where);
  struct Q {
    float x, y, z, w;
  };
  const Q none = CallFirstPerson<Q>(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_GET_BODY_ROTATION);
  EXPECT_EQ(none.w, 1.0f);
  EXPECT_EQ(none.y, 0.0f);
  EXPECT_EQ(WarningsNaming(name + " : SetBodyPosition before the body exists"), 1);
  EXPECT_EQ(WarningsNaming(name + " : GetBodyRotation before the body exists"), 1);

  // An entity that is no camera: warned, nothing made.
  const COM_INSTANCE plain = Hold(PLAIN_SCRIPT_ENTITY::Create());
  g->SetEntity(plain);
  EXPECT_TRUE(g->GetEntity().IsNull());
  EXPECT_TRUE(g->GetCameraHandle().IsNull());
  EXPECT_EQ(WarningsNaming(name + " : the camera must be a script camera"), 1);

  // A camera: the body is a new invisible camera of its own that triggers
  // zones and has a collision entity.
  const COM_INSTANCE camera = Hold(SCRIPT_CAMERA::Create());
  g->SetEntity(camera);
  EXPECT_EQ(g->GetCameraHandle().GetHandle(), camera.GetHandle());
  const COM_INSTANCE body = g->GetEntity();
  ASSERT_FALSE(body.IsNull());
  EXPECT_NE(body.GetHandle(), camera.GetHandle());
  SCRIPT_CAMERA* b = SCRIPT_CAMERA::From(body);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  ASSERT_NE(M3D::COLLISION_MANAGER::GetInstancePointer(), nullptr);
  EXPECT_NE(M3D::COLLISION_MANAGER::GetInstancePointer()->FindEntityByReference(b->GetNodeHandle()), nullptr);

  // A camera icon later: the same body, another camera.
  const COM_INSTANCE icon = Hold(SINT::SCRIPT_CAMERA_ICO::Create());
  g->SetEntity(icon);
  EXPECT_EQ(g->GetEntity().GetHandle(), body.GetHandle());
  EXPECT_EQ(g->GetCameraHandle().GetHandle(), icon.GetHandle());
  // The body is not a camera the gameplay takes twice.
  g->SetEntity(plain);
  EXPECT_EQ(g->GetCameraHandle().GetHandle(), icon.GetHandle());

  // No camera system, ever.
  const COM_INSTANCE plane = New(SINT::PLANE_SYSTEM::GetClassDescriptor());
  g->SetCameraSystem(plane);
  EXPECT_TRUE(g->GetCameraSystem().IsNull());
  EXPECT_EQ(WarningsNaming(name + " : a first-person gameplay takes no camera system"), 1);
  EXPECT_EQ(m_failures.Failures(), 0);

  // The body's methods now reach it.
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_BODY_POSITION, where);
  const POINT3D p = b->GetGlobalPosition();
  EXPECT_LT(Distance(p, POINT3D(1.0f, 2.0f, 3.0f)), 1e-5f);
  const QUATERNION turned = Yaw(30.0f);
  const float rotation[4] = {turned.x, turned.y, turned.z, turned.w};
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_BODY_ROTATION, rotation);
  const Q got = CallFirstPerson<Q>(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_GET_BODY_ROTATION);
  EXPECT_NEAR(YawOf(QUATERNION(got.w, got.x, got.y, got.z)), 30.0f, 1e-3f);
}

// ---------------------------------------------------------------- mouse control

TEST_F(FirstPersonGameplayTest, WithMouseControlBothButtonsWalkAndReleasingOneStopsAtOnce) {
  FIRST_PERSON_GAMEPLAY* g = NewGameplay(true);
  ASSERT_NE(g, nullptr);
  // A full forward input walks 1000 x 0.0005 x 100 = 50 units a second
  // along the body's +z.
  MouseButton(0, true);
  MouseButton(1, true);
  const POINT3D start = Body(*g)->GetGlobalPosition();
  EXPECT_TRUE(Frame());
  POINT3D p = Body(*g)->GetGlobalPosition();
  EXPECT_NEAR(p.z - start.z, 50.0f * FRAME_SECONDS, 1e-4f);
  EXPECT_EQ(g->GetForwardInput(), -1000);
  EXPECT_TRUE(FIRST_PERSON_GAMEPLAY::IsMouseWalking());
  VECTOR d = Step(*g);
  EXPECT_NEAR(d.z, 50.0f * FRAME_SECONDS, 1e-4f);
  EXPECT_NEAR(d.x, 0.0f, 1e-5f);
  // Moving the mouse turns while the right button is held: 3 x 10 x 80 =
  // 2400, 0.1 degree per unit a second; consumed by the frame.
  MouseMove(10, 0);
  const float yaw = YawOf(Body(*g)->GetGlobalRotation());
  Frame();
  EXPECT_NEAR(YawOf(Body(*g)->GetGlobalRotation()) - yaw, -2400.0f * 0.1f * FRAME_SECONDS, 1e-3f);
  EXPECT_EQ(g->GetTurnInput(), 0);
  // One button up: the next frame stands still.
  MouseButton(0, false);
  EXPECT_LT(Length(Step(*g)), 1e-5f);
  EXPECT_EQ(g->GetForwardInput(), 0);
  EXPECT_FALSE(FIRST_PERSON_GAMEPLAY::IsMouseWalking());
  // Without the right button the mouse does not turn.
  MouseButton(1, false);
  Frame();
  MouseMove(10, 0);
  const float still = YawOf(Body(*g)->GetGlobalRotation());
  Frame();
  EXPECT_NEAR(YawOf(Body(*g)->GetGlobalRotation()), still, 1e-5f);
  // Under mouse control the pad is not heard.
  Joypad()->Queue(KCORE::OBJ_AXIS_Y, 0, -1000);
  EXPECT_LT(Length(Step(*g)), 1e-5f);
}

// ---------------------------------------------------------------- keyboard and pad

TEST_F(FirstPersonGameplayTest, WithoutMouseControlInputsBelow200DoNothingAnd200Moves) {
  FIRST_PERSON_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  // Forward input v walks v / 1000 x 100 units a second along -z; turn
  // input t turns t / 1000 x 90 degrees a second (the body's yaw falls).
  const struct {
    const char* what;
    int32_t kind;   // pad axis: 3 turn, 4 forward; 10 a key
    int32_t value;  // a key: its code, held
    float dz;
    float dyaw;
  } rows[] = {
      {"forward 199", KCORE::OBJ_AXIS_Y, 199, 0.0f, 0.0f},
      {"forward 200", KCORE::OBJ_AXIS_Y, 200, -20.0f * FRAME_SECONDS, 0.0f},
      {"forward -199", KCORE::OBJ_AXIS_Y, -199, 0.0f, 0.0f},
      {"backward -200", KCORE::OBJ_AXIS_Y, -200, 20.0f * FRAME_SECONDS, 0.0f},
      {"turn 199", KCORE::OBJ_AXIS_X, 199, 0.0f, 0.0f},
      {"turn 200", KCORE::OBJ_AXIS_X, 200, 0.0f, -18.0f * FRAME_SECONDS},
      {"the forward key", KCORE::OBJ_KEY, 200, 100.0f * FRAME_SECONDS, 0.0f},
      {"the back key", KCORE::OBJ_KEY, 208, -100.0f * FRAME_SECONDS, 0.0f},
  };
  for (const auto& row : rows) {
    Body(*g)->SetGlobalRotation(QUATERNION());
    if (row.kind == KCORE::OBJ_KEY)
      Key(row.value, true);
    else
      Joypad()->Queue(row.kind, 0, row.value);
    const VECTOR d = Step(*g);
    EXPECT_NEAR(d.z, row.dz, 1e-4f) << row.what;
    EXPECT_NEAR(YawOf(Body(*g)->GetGlobalRotation()), row.dyaw, 1e-3f) << row.what;
    if (row.kind == KCORE::OBJ_KEY)
      Key(row.value, false);
    else
      Joypad()->Queue(row.kind, 0, 0);
    Frame();
  }
}

// ---------------------------------------------------------------- scripted turns

TEST_F(FirstPersonGameplayTest, ScriptedTurnsTakeTheShortWayAt90DegreesASecondTimesTheRate) {
  FIRST_PERSON_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  const struct {
    float angle, rate;
    float turned;
    int32_t frames;  // frames of 1/30 s until the turn is done
  } rows[] = {
      {270.0f, 1.0f, -90.0f, 30},
      {-270.0f, 1.0f, 90.0f, 30},
      {45.0f, 1.0f, 45.0f, 15},  // half a second
      {45.0f, 2.0f, 45.0f, 8},
      {-30.0f, 0.5f, -30.0f, 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.angle << " at " << row.rate);
    Body(*g)->SetGlobalRotation(QUATERNION());
    const float arguments[2] = {row.angle, row.rate};
    CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_TURN_BY, arguments);
    EXPECT_EQ(g->GetTurnRemaining(), row.turned);
    for (int32_t i = 1; i < row.frames; ++i) Frame();
    EXPECT_EQ(CallFirstPerson<uint8_t>(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_IS_TURNING), 1);
    Frame();
    EXPECT_EQ(CallFirstPerson<uint8_t>(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_IS_TURNING), 0);
    EXPECT_EQ(g->GetTurnRemaining(), 0.0f);
    EXPECT_NEAR(YawOf(Body(*g)->GetGlobalRotation()), row.turned, 1e-2f);
  }

  // A turn holds the walk; switching the gameplay off ends it.
  Key(200, true);
  g->TurnBy(90.0f, 1.0f);
  EXPECT_LT(Length(Step(*g)), 1e-5f);
  g->SetActive(false);
  EXPECT_FALSE(g->IsTurning());
  g->SetActive(true);
  EXPECT_NE(Step(*g).z, 0.0f);
  // A turn that is not a number does not start.
  g->TurnBy(std::nanf(""), 1.0f);
  EXPECT_FALSE(g->IsTurning());
  EXPECT_EQ(WarningsNaming("is not a number; no turn starts"), 1);
}

// ---------------------------------------------------------------- the camera

TEST_F(FirstPersonGameplayTest, TheCameraStandsAtEyeHeightWithTheBobPitchAndRollAndTheSwayRunsOn) {
  FIRST_PERSON_GAMEPLAY* g = NewGameplay(false);
  ASSERT_NE(g, nullptr);
  SCRIPT_ENTITY_ABC* body = Body(*g);
  body->SetGlobalPosition(POINT3D(10.0f, 5.0f, -3.0f));
  body->SetGlobalRotation(Yaw(30.0f));
  const float pitch = 20.0f;
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_PITCH, &pitch);
  // A quarter of the bob's period: half its height (1 of 2) and half its
  // roll (0.05 of 0.1 degree), leaning the first way.
  g->SetBobPhase(0.125f);
  Frame();
  POINT3D eye = Camera()->GetGlobalPosition();
  EXPECT_NEAR(eye.x, 10.0f, 1e-4f);
  EXPECT_NEAR(eye.y, 5.0f + 180.0f + 1.0f, 1e-4f);
  EXPECT_NEAR(eye.z, -3.0f, 1e-4f);
  QUATERNION expected = Yaw(30.0f);
  expected.PostMul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f));
  expected.PostMul(About(1.0f, 0.0f, 0.0f, 20.0f));
  expected.PostMul(About(0.0f, 0.0f, 1.0f, 0.05f));
  EXPECT_TRUE(Camera()->GetGlobalRotation().IsEqual(expected));
  EXPECT_TRUE(g->GetStoredCameraRotation().IsEqual(expected));
  // The camera looks along the body's heading turned round: the view's -z
  // is the body's +z (the way it walks).
  VECTOR look;
  Camera()->GetGlobalRotation().TransformVector(look, VECTOR(0.0f, 0.0f, -1.0f));
  VECTOR walk;
  Yaw(30.0f).TransformVector(walk, VECTOR(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(look.x, walk.x * std::cos(pitch * FP_TEST_PI / 180.0f), 1e-3f);

  // Standing, the bob runs on to the end of its cycle and changes side.
  g->SetBobPhase(0.1f);
  const bool side = g->GetBobSide();
  int32_t frames = 0;
  while (g->GetBobPhase() != 0.0f && frames < 20) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(g->GetBobPhase(), 0.0f);
  EXPECT_NE(g->GetBobSide(), side);
  // Mirrored to 0.4 and on by 1/30 a frame: the wrap comes on the third
  // frame (the fourth with float rounding).
  EXPECT_GE(frames, 3);
  EXPECT_LE(frames, 4);
  Frame();
  EXPECT_EQ(g->GetBobPhase(), 0.0f);
  EXPECT_NEAR(Camera()->GetGlobalPosition().y, body->GetGlobalPosition().y + 180.0f, 1e-4f);

  // Walking advances the phase by the distance: 0.2 a second at input 200
  // (eye height and bob height from the methods).
  const float eyeHeight = 100.0f;
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_EYE_HEIGHT, &eyeHeight);
  Joypad()->Queue(KCORE::OBJ_AXIS_Y, 0, -200);
  Frame();
  EXPECT_NEAR(g->GetBobPhase(), 0.2f * FRAME_SECONDS, 1e-6f);
  Frame();
  const float phase = g->GetBobPhase();
  const float bob = (std::cos(phase * 2.0f * FP_TEST_PI / 0.5f + FP_TEST_PI) + 1.0f) * 2.0f * 0.5f;
  Frame();
  EXPECT_NEAR(Camera()->GetGlobalPosition().y - body->GetGlobalPosition().y, eyeHeight + bob, 1e-4f);

  // The sway: its time runs 1000 / 30 ms a frame and starts again past the
  // period.
  const float period = 100.0f;
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_SWAY_PERIOD, &period);
  const float start = g->GetSwayTime();
  Frame();
  if (start + 1000.0f / 30.0f > period)
    EXPECT_EQ(g->GetSwayTime(), 0.0f);
  else
    EXPECT_NEAR(g->GetSwayTime(), start + 1000.0f / 30.0f, 1e-3f);
  for (int32_t i = 0; i < 4; ++i) {
    Frame();
    EXPECT_LE(g->GetSwayTime(), period);
  }
  // A period of 0 from a script stops the cycles instead of making the
  // camera's placement not a number.
  const float zero = 0.0f;
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_BOB_PERIOD, &zero);
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_SWAY_PERIOD, &zero);
  const float amplitude = 1.0f;
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_SET_SWAY_AMPLITUDE, &amplitude);
  Frame();
  eye = Camera()->GetGlobalPosition();
  EXPECT_TRUE(std::isfinite(eye.y));
  const QUATERNION q = Camera()->GetGlobalRotation();
  EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
}

// ---------------------------------------------------------------- world and father

TEST_F(FirstPersonGameplayTest, TheBodyJoinsTheCamerasWorldAndFollowsItsFatherKeepingItsPlace) {
  // A camera in no world: the body has no place, warned, and stays.
  FIRST_PERSON_GAMEPLAY* g = NewBare();
  ASSERT_NE(g, nullptr);
  const COM_INSTANCE lone = Hold(SCRIPT_CAMERA::Create());
  g->SetEntity(lone);
  g->SetActive(true);
  g->OnKeyEvent(200, 1);
  Frame();
  Frame();
  EXPECT_LT(Distance(Body(*g)->GetGlobalPosition(), POINT3D(0.0f, 0.0f, 0.0f)), 1e-5f);
  EXPECT_EQ(WarningsNaming("the camera is in neither a world nor an area"), 1);

  // In a world: the body joins it and walks.
  const COM_INSTANCE world = New(SINT::WORLD::GetClassDescriptor());
  SINT::WORLD::From(world)->AddEntity(lone);
  Frame();
  EXPECT_TRUE(SINT::WORLD::From(world)->ContainsEntity(g->GetEntity()));
  EXPECT_GT(Distance(Body(*g)->GetGlobalPosition(), POINT3D(0.0f, 0.0f, 0.0f)), 1.0f);
  g->OnKeyEvent(200, 0);

  // The camera under a moved father: the body's node goes there too, its
  // global position kept.
  const COM_INSTANCE father = New(M3D::NODE::GetClassDescriptor());
  M3D::NODE* f = M3D::NODE::From(father);
  ASSERT_NE(f, nullptr);
  MATRIX m;
  m.SetIdentity();
  m.SetTranslation(VECTOR(100.0f, 0.0f, 0.0f));
  f->SetGlobalMatrix(m);
  ASSERT_TRUE(f->AttachChild(SCRIPT_CAMERA::From(lone)->GetNodeHandle(), false));
  const POINT3D kept = Body(*g)->GetGlobalPosition();
  Frame();
  EXPECT_EQ(Body(*g)->GetNode()->GetFatherNode(), f);
  EXPECT_EQ(g->GetCameraParent().GetHandle(), father.GetHandle());
  const POINT3D now = Body(*g)->GetGlobalPosition();
  EXPECT_NEAR(now.x, kept.x, 1e-3f);
  EXPECT_NEAR(now.z, kept.z, 1e-3f);

  // The body goes with the gameplay: out of the world, no collision entity
  // left for its node; the camera stays.
  const COM_INSTANCE body = g->GetEntity();
  const COM_INSTANCE bodyNode = SCRIPT_CAMERA::From(body)->GetNodeHandle();
  ASSERT_NE(M3D::COLLISION_MANAGER::GetInstancePointer()->FindEntityByReference(bodyNode), nullptr);
  m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), m_gameplay), m_objects.end());
  m_gameplay.Clear();
  EXPECT_FALSE(SINT::WORLD::From(world)->ContainsEntity(body));
  EXPECT_TRUE(SINT::WORLD::From(world)->ContainsEntity(lone));
  EXPECT_FALSE(SCRIPT_CAMERA::From(body)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_EQ(M3D::COLLISION_MANAGER::GetInstancePointer()->FindEntityByReference(bodyNode), nullptr);
}

// ---------------------------------------------------------------- pause

TEST_F(FirstPersonGameplayTest, APausedGameplayOnlyTurnsItsCameraIconBackToTheKeptRotation) {
  SINT::GAME_CONFIG::Instance()->SetMouseMode(false);
  FIRST_PERSON_GAMEPLAY* g = NewBare();
  ASSERT_NE(g, nullptr);
  m_world = New(SINT::WORLD::GetClassDescriptor());
  const COM_INSTANCE icon = Hold(SINT::SCRIPT_CAMERA_ICO::Create());
  SINT::WORLD::From(m_world)->AddEntity(icon);
  g->SetEntity(icon);
  g->SetActive(true);
  EXPECT_TRUE(g->IsFreeLookEnabled());
  EXPECT_TRUE(g->UpdatesWhilePaused());
  Frame();
  const QUATERNION kept = g->GetStoredCameraRotation();
  CallFirstPerson(m_gameplay, GAMEPLAY_ABC::METHOD_PAUSE);
  ASSERT_TRUE(g->IsPaused());
  g->OnKeyEvent(200, 1);
  SCRIPT_CAMERA::From(icon)->SetGlobalRotation(Yaw(77.0f));
  EXPECT_LT(Length(Step(*g)), 1e-5f);
  EXPECT_TRUE(SCRIPT_CAMERA::From(icon)->GetGlobalRotation().IsEqual(kept));
  CallFirstPerson(m_gameplay, GAMEPLAY_ABC::METHOD_RESUME);
  EXPECT_NE(Step(*g).z, 0.0f);
}

// ---------------------------------------------------------------- methods, class, image

TEST_F(FirstPersonGameplayTest, MethodsSetTheirValuesAndTheClassIsAPausableGameplay) {
  KCOM::COMMUNICATOR_DESCRIPTOR* d = FIRST_PERSON_GAMEPLAY::GetClassDescriptor();
  EXPECT_FALSE(d->IsAbstract());
  for (int32_t n : {16, 39, 40, 53, 54, 62, 66, 67}) EXPECT_NE(d->GetMethodDescriptor(n), nullptr) << n;
  bool pausable = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) pausable = pausable || GetPausableClass(i) == d;
  EXPECT_TRUE(pausable);
  bool registered = false;
  for (int32_t i = 0; i < SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptorCount(); ++i)
    registered = registered || SINT::MODULE_SCRIPT_TYPES::Get().GetDescriptor(i) == d;
  EXPECT_TRUE(registered);

  FIRST_PERSON_GAMEPLAY* g = NewBare();
  ASSERT_NE(g, nullptr);
  const struct {
    int32_t method;
    float value;
    float (FIRST_PERSON_GAMEPLAY::*get)() const;
  } rows[] = {
      // 54 is the walk speed here, not the multi-device base's sensitivity.
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_WALK_SPEED, 2.5f, &FIRST_PERSON_GAMEPLAY::GetWalkSpeed},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_TURN_SPEED, 45.0f, &FIRST_PERSON_GAMEPLAY::GetTurnSpeed},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_BOB_PERIOD, 0.75f, &FIRST_PERSON_GAMEPLAY::GetBobPeriod},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_BOB_HEIGHT, 3.0f, &FIRST_PERSON_GAMEPLAY::GetBobHeight},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_BOB_ROLL, 0.5f, &FIRST_PERSON_GAMEPLAY::GetBobRoll},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_SWAY_AMPLITUDE, 1.5f, &FIRST_PERSON_GAMEPLAY::GetSwayAmplitude},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_SWAY_PERIOD, 2000.0f, &FIRST_PERSON_GAMEPLAY::GetSwayPeriod},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_EYE_HEIGHT, 150.0f, &FIRST_PERSON_GAMEPLAY::GetEyeHeight},
      {FIRST_PERSON_GAMEPLAY::METHOD_SET_PITCH, -12.0f, &FIRST_PERSON_GAMEPLAY::GetPitch},
  };
  for (const auto& row : rows) {
    CallFirstPerson(m_gameplay, row.method, &row.value);
    EXPECT_EQ((g->*row.get)(), row.value) << row.method;
  }
  EXPECT_EQ(g->GetMouseSensitivity(), SINT::MULTI_DEVICE_GAMEPLAY_ABC::DEFAULT_SENSITIVITY);
  // The scripted turn's accessors: SetTurnRemaining keeps its value as
  // given; TurnBy brings it into [-180, 180] with one turn at most.
  g->SetTurnRemaining(500.0f);
  EXPECT_EQ(g->GetTurnRemaining(), 500.0f);
  const float turn[2] = {-190.0f, 3.0f};
  CallFirstPerson(m_gameplay, FIRST_PERSON_GAMEPLAY::METHOD_TURN_BY, turn);
  EXPECT_EQ(g->GetTurnRemaining(), 170.0f);
  EXPECT_EQ(g->GetTurnRate(), 3.0f);
  EXPECT_TRUE(g->IsTurning());
}

TEST_F(FirstPersonGameplayTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, FIRST_PERSON_GAMEPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), FIRST_PERSON_GAMEPLAY::IMAGE_SIZE);
  constexpr int32_t kId = 47;
  DATABANK_WRITER writer;
  {
    FIRST_PERSON_GAMEPLAY stored(FIRST_PERSON_GAMEPLAY::GetClassDescriptor(), nullptr);
    stored.SetWalkSpeed(2.0f);
    stored.SetEyeHeight(160.0f);
    stored.SetPitch(-5.0f);
    stored.SetBobPhase(0.25f);
    stored.TurnBy(-100.0f, 0.5f);
    stored.SetMouseSensitivity(1.5f);
    stored.OnKeyEvent(208, 1);
    const int32_t object = writer.AddObject(FIRST_PERSON_GAMEPLAY::CLASS_ID, kId, &stored);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), FIRST_PERSON_GAMEPLAY::IMAGE_SIZE);
    const auto f32 = [&](uint32_t offset) {
      float f = 0.0f;
      std::memcpy(&f, &image[offset], 4);
      return f;
    };
    int32_t forward = 0;
    std::memcpy(&forward, &image[FIRST_PERSON_GAMEPLAY::FORWARD_INPUT_OFFSET], 4);
    EXPECT_EQ(forward, 1000);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::WALK_SPEED_OFFSET), 2.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::TURN_SPEED_OFFSET), 90.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::EYE_HEIGHT_OFFSET), 160.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::TURN_REMAINING_OFFSET), -100.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::TURN_RATE_OFFSET), 0.5f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::SWAY_PERIOD_OFFSET), 4000.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::PITCH_OFFSET), -5.0f);
    EXPECT_EQ(f32(FIRST_PERSON_GAMEPLAY::CAMERA_ROTATION_OFFSET + 12), 1.0f);
    EXPECT_EQ(f32(SINT::MULTI_DEVICE_GAMEPLAY_ABC::SENSITIVITY_OFFSET), 1.5f);
    EXPECT_EQ(image[FIRST_PERSON_GAMEPLAY::BOB_SIDE_OFFSET], 1);
    EXPECT_EQ(image[FIRST_PERSON_GAMEPLAY::TURNING_OFFSET], 1);
  }
  m_database->AddObject(FIRST_PERSON_GAMEPLAY::CLASS_ID, kId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kId, FIRST_PERSON_GAMEPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<FIRST_PERSON_GAMEPLAY*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetWalkSpeed(), 2.0f);
  EXPECT_EQ(loaded->GetEyeHeight(), 160.0f);
  EXPECT_EQ(loaded->GetPitch(), -5.0f);
  EXPECT_EQ(loaded->GetBobPhase(), 0.25f);
  EXPECT_EQ(loaded->GetTurnRemaining(), -100.0f);
  EXPECT_EQ(loaded->GetTurnRate(), 0.5f);
  EXPECT_TRUE(loaded->IsTurning());
  EXPECT_EQ(loaded->GetForwardInput(), 1000);
  EXPECT_EQ(loaded->GetMouseSensitivity(), 1.5f);
  EXPECT_EQ(loaded->GetSwayPeriod(), 4000.0f);
  EXPECT_TRUE(loaded->GetStoredCameraRotation().IsIdentity());
}

}  // namespace
}  // namespace VYN::TEST

/*
 * Moves a first-person view through the scene: an unseen body entity walks and turns on mouse,
 * key, pad or script input, and a script camera given by the caller is set on it at eye height,
 * with a walking bob and a slow sway. SetEntity makes the body when the first valid camera
 * arrives; without both, Update does nothing. The input handlers store axis values and button
 * states, which ComputeMotion turns into a step and a turn during Update. The camera takes the
 * body's placement from before that step, so a move shows on the next update. Script calls arrive
 * by number and end in CallMethod.
 */
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its definition in turn
// names the descriptor.
void InitFirstPersonGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The descriptor's parent is the gameplay base's: the multi-device base's
// method 54 is not inherited (this class's 54 takes its place).
KCOM::COMMUNICATOR_DESCRIPTOR s_firstPersonDescriptor(VYN_STRING(""), FIRST_PERSON_GAMEPLAY::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(FIRST_PERSON_GAMEPLAY)),
                                                      &InitFirstPersonGameplayClass, VYN_STRING(""),
                                                      GAMEPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_firstPersonImage(KCORE::IMAGE_FAMILY_CLASS, FIRST_PERSON_GAMEPLAY::CLASS_ID,
                                                        FIRST_PERSON_GAMEPLAY::IMAGE_SIZE, "FIRST_PERSON_GAMEPLAY",
                                                        &FIRST_PERSON_GAMEPLAY::BuildImageLayout);

// One row per method, in number order: number, argument letters, result letter. The letters must
// agree with what CallMethod reads and stores: f for Float, v for Vector, q for a quaternion, b
// for a bool.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE FIRST_PERSON_METHODS[] = {
    {54, "f", '-'}, {55, "f", '-'}, {56, "f", '-'}, {57, "f", '-'}, {58, "f", '-'},
    {59, "f", '-'}, {60, "f", '-'}, {61, "f", '-'}, {62, "v", '-'}, {63, "q", '-'},
    {64, "", 'q'},  {65, "f", '-'}, {66, "ff", '-'}, {67, "", 'b'},
};
constexpr int32_t FIRST_PERSON_METHOD_COUNT =
    static_cast<int32_t>(sizeof(FIRST_PERSON_METHODS) / sizeof(FIRST_PERSON_METHODS[0]));
// The registration counts upward from METHOD_SET_WALK_SPEED, so the table must have as many rows
// as the enum has numbers: 54 to 67 gives 14. Only the count is checked here, not the order of the
// rows.
static_assert(FIRST_PERSON_METHOD_COUNT ==
              FIRST_PERSON_GAMEPLAY::METHOD_IS_TURNING - FIRST_PERSON_GAMEPLAY::METHOD_SET_WALK_SPEED + 1);

// One function is made per method number, since the call itself brings only the object, the result
// and the arguments. N carries the number on to CallMethod.
template <int32_t N>
int32_t FirstPersonMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  // A reference to an object of another class gives null here; the call then does nothing and
  // leaves the result untouched.
  if (FIRST_PERSON_GAMEPLAY* gameplay = FIRST_PERSON_GAMEPLAY::From(*reference))
    gameplay->CallMethod(N, arguments, result);
  return 0;
}

// Expands to one AddScriptMethod call for each N from 0 to the count less one. The number
// registered and the number built into the function come from the same sum, so they cannot drift
// apart.
template <int32_t... N>
void AddFirstPersonMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, FIRST_PERSON_GAMEPLAY::METHOD_SET_WALK_SPEED + N,
                          &FirstPersonMethod<FIRST_PERSON_GAMEPLAY::METHOD_SET_WALK_SPEED + N>),
   ...);
}

void InitFirstPersonGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FIRST_PERSON_GAMEPLAY, &s_firstPersonDescriptor>(descriptor);
  AddFirstPersonMethods(descriptor, std::make_integer_sequence<int32_t, FIRST_PERSON_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, FIRST_PERSON_METHODS);
  descriptor->SetPauseMethods(GAMEPLAY_ABC::METHOD_PAUSE, GAMEPLAY_ABC::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

constexpr float FP_PI = 3.14159265f;
constexpr float FP_RADIANS_PER_DEGREE = FP_PI / 180.0f;
// Divides the motion kit's frame step to get seconds: a frame step of 1 is 1/30 second.
constexpr float FP_FRAMES_PER_SECOND = 30.0f;
// A bob phase at or below this counts as standing at rest, so no cycle has to be finished.
constexpr float FP_SMALL_PHASE = 1e-6f;

// Mouse control: both buttons walk; the latch is shared by every
// first-person gameplay.
bool s_mouseWalking = false;

// Without a game configuration the answer is false, and the key and pad rules apply.
bool MouseControl() {
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  return config != nullptr && config->GetMouseMode();
}

// A float truncated toward zero, kept within the int32 range (NaN gives 0).
int32_t TruncatedInput(double value) {
  if (!(value == value)) return 0;
  // The clamp has to come before the cast: converting a double outside the int32 range is
  // undefined behaviour.
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// The angle (radians) of a time within its period; 0 for a period that is
// not positive, so that a script's 0 stops the cycle instead of making the
// camera's placement NaN.
float CycleAngle(float t, float period) {
  // Written as a negated test so that a NaN period is caught too. For a valid one, a time of 25 in
  // a period of 100 gives a quarter turn, pi / 2.
  if (!(period > 0.0f)) return 0.0f;
  return t * 2.0f * FP_PI / period;
}

QUATERNION RotationAbout(float x, float y, float z, float degrees) {
  return QUATERNION(VECTOR(x, y, z), degrees * FP_RADIANS_PER_DEGREE);
}

}  // namespace

// ---------------------------------------------------------------- life

FIRST_PERSON_GAMEPLAY::FIRST_PERSON_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MULTI_DEVICE_GAMEPLAY_ABC(descriptor, handle) {}

FIRST_PERSON_GAMEPLAY::~FIRST_PERSON_GAMEPLAY() {
  // The body goes with the gameplay: its world or area would otherwise keep
  // an invisible camera that still triggers zones and collides. Only a
  // loaded body: nothing is loaded while the gameplay goes.
  const COM_INSTANCE body = GetEntity();
  // The order of the tests matters: the handle is asked whether it is loaded only after it is
  // known to be a handle address.
  if (body.IsNull() || !COM_HANDLE::IsHandleAddress(body.GetHandle()) || !body.GetHandle()->IsLoaded()) return;
  SCRIPT_ENTITY_ABC* b = GetEntityObject();
  if (b == nullptr) return;
  // PlaceBody puts the body in an area or in a world, so it is taken out of whichever holds it;
  // the area is looked up only when there is no world.
  if (WORLD* world = b->GetWorld())
    world->RemoveEntity(body);
  else if (AREA* area = AREA::From(b->GetArea()))
    area->RemoveEntity(body);
  // Undoes what SetEntity did when it made the body: zone triggering and the node's registration
  // with the collision manager.
  b->SetZoneTriggeringFlag(false);
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  const COM_INSTANCE node = b->GetNodeHandle();
  if (manager != nullptr && !node.IsNull()) manager->DeleteEntity(node);
}

KCOM::COMMUNICATOR_DESCRIPTOR* FIRST_PERSON_GAMEPLAY::GetClassDescriptor() { return &s_firstPersonDescriptor; }

FIRST_PERSON_GAMEPLAY* FIRST_PERSON_GAMEPLAY::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<FIRST_PERSON_GAMEPLAY>(GAMEPLAY_ABC::From(reference));
}

SCRIPT_CAMERA* FIRST_PERSON_GAMEPLAY::GetCamera() const { return SCRIPT_CAMERA::From(m_camera); }

bool FIRST_PERSON_GAMEPLAY::IsMouseWalking() { return s_mouseWalking; }
void FIRST_PERSON_GAMEPLAY::ClearMouseWalking() { s_mouseWalking = false; }

void FIRST_PERSON_GAMEPLAY::WarnNoBody(const char* operation) const {
  LogWarning("FIRST_PERSON_GAMEPLAY %d : %s before the body exists (no camera given yet); nothing changes", LogId(),
             operation);
}

// ---------------------------------------------------------------- switches and entities

void FIRST_PERSON_GAMEPLAY::SetActive(bool on) {
  GAMEPLAY_ABC::SetActive(on);
  // A scripted turn is dropped, not suspended: switching on again does not resume it, and the
  // degrees left over are ignored until TurnBy sets new ones.
  if (!on) m_turning = 0;
}

// Acts on the camera that was given, not on the body, which is a script camera too.
void FIRST_PERSON_GAMEPLAY::SetFreeLookEnabled(bool on) { SetCameraFreeLook(m_camera, on); }

void FIRST_PERSON_GAMEPLAY::SetEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* given = SCRIPT_ENTITY_ABC::From(entity);
  const int32_t kind = given != nullptr ? given->GetScriptEntityKind() : SEK_OTHER;
  // A null reference counts as SEK_OTHER and is refused as well, so a camera once set can be
  // replaced but not cleared through this method.
  if (kind != SEK_CAMERA && kind != SEK_CAMERA_ICON) {
    LogWarning("FIRST_PERSON_GAMEPLAY %d : the camera must be a script camera (entity kind 0 or 7), not an entity "
               "of kind %d; nothing changes",
               LogId(), kind);
    return;
  }
  // The base's entity is the body, made once; the entity passed in becomes m_camera instead. A
  // later camera reuses the same body, which keeps its position and rotation.
  if (GetEntity().IsNull()) {
    GAMEPLAY_ABC::SetEntity(SCRIPT_CAMERA::Create());
    if (SCRIPT_ENTITY_ABC* body = GetEntityObject()) {
      body->SetZoneTriggeringFlag(true);
      const COM_INSTANCE node = body->GetNodeHandle();
      if (!node.IsNull()) M3D::COLLISION_MANAGER::Instance()->RegisterNode(node);
    }
  }
  m_camera = entity;
}

void FIRST_PERSON_GAMEPLAY::SetCameraSystem(const COM_INSTANCE&) {
  LogWarning("FIRST_PERSON_GAMEPLAY %d : a first-person gameplay takes no camera system; nothing changes", LogId());
}

// ---------------------------------------------------------------- input

void FIRST_PERSON_GAMEPLAY::OnMouseEvent(int32_t kind, int32_t sub, int32_t value) {
  if (kind == MOUSE_MOVE_X && MouseControl()) {
    // Each move event replaces the turn input instead of adding to it. Update sets it back to 0 at
    // its end under mouse control, because a mouse reports movement, not a held position, and the
    // view would otherwise keep turning.
    m_turnInput = TruncatedInput(static_cast<double>(GetMouseSensitivity()) * value * MOUSE_TURN_PER_UNIT);
  } else if (kind == MOUSE_BUTTON) {
    if (sub == BUTTON_RIGHT)
      SetRightButtonHeld(value != 0);
    else if (sub == BUTTON_LEFT)
      m_fireButton = value != 0 ? 1 : 0;
  }
  // Tested after each mouse event, so it does not matter which of the two buttons goes down first.
  if (m_fireButton != 0 && IsRightButtonHeld()) SetMouseSteering(true);
}

void FIRST_PERSON_GAMEPLAY::OnKeyEvent(int32_t key, int32_t value) {
  // A key is either fully down or up, so it gives the whole axis or 0. Forward is the negative
  // end, as ComputeMotion and Update expect, and the last event of the two keys decides the value.
  const int32_t v = value > 0 ? AXIS_MAX : 0;
  if (key == ConfiguredKeyCode(KEY_INDEX_FORWARD))
    m_forwardInput = -v;
  else if (key == ConfiguredKeyCode(KEY_INDEX_BACK))
    m_forwardInput = v;
}

void FIRST_PERSON_GAMEPLAY::OnPadEvent(int32_t kind, int32_t, int32_t value) {
  // Under mouse control the pad must not write the inputs that the mouse and keys fill.
  if (MouseControl()) return;
  if (kind == EVENT_AXIS_X)
    m_turnInput = value;
  else if (kind == EVENT_AXIS_Y)
    m_forwardInput = value;
}

// ---------------------------------------------------------------- motion

void FIRST_PERSON_GAMEPLAY::TurnBy(float degrees, float rate) {
  // A NaN would make the end test in ComputeMotion false on every frame, so the turn would never
  // finish and the body's rotation would be spoiled.
  if (!std::isfinite(degrees) || !std::isfinite(rate)) {
    LogWarning("FIRST_PERSON_GAMEPLAY %d : TurnBy(%g, %g) is not a number; no turn starts", LogId(),
               static_cast<double>(degrees), static_cast<double>(rate));
    return;
  }
  // Takes the shorter way round: 270 becomes -90, and -200 becomes 160. One full turn is added or
  // removed at most, and exactly 180 stays as it is.
  if (degrees > 180.0f)
    degrees -= 360.0f;
  else if (degrees < -180.0f)
    degrees += 360.0f;
  m_turnRemaining = degrees;
  m_turnRate = rate;
  m_turning = 1;
}

// Gives this frame's walk and turn without moving anything. A negative forward means ahead, and
// yaw is in degrees with the sign that Update reverses when it turns the body. It also changes
// state: the bob phase, the mouse latch and the rest of a scripted turn.
void FIRST_PERSON_GAMEPLAY::ComputeMotion(float& forward, float& yaw) {
  const float dt = MOTION_KIT::GetFrameStep() / FP_FRAMES_PER_SECOND;
  forward = 0.0f;
  yaw = 0.0f;
  if (MouseControl()) {
    // Both buttons held act as the forward key fully down. On release the input is cleared once,
    // guarded by the latch; clearing it on each frame without the buttons would also wipe out what
    // the keys have set.
    if (m_fireButton != 0 && IsRightButtonHeld()) {
      m_forwardInput = -AXIS_MAX;
      s_mouseWalking = true;
    } else if (s_mouseWalking) {
      m_forwardInput = 0;
      s_mouseWalking = false;
    }
    forward = static_cast<float>(m_forwardInput) * MOUSE_WALK_PER_INPUT * dt;
    // The mouse turns the body only while the right button is held; otherwise its movement gives
    // no yaw.
    if (IsRightButtonHeld()) yaw = static_cast<float>(m_turnInput) * MOUSE_TURN_PER_INPUT * dt;
  } else {
    // Small deflections count as no input. A scripted turn also stops the walk in this branch,
    // whatever the axis says.
    if (std::abs(m_forwardInput) < INPUT_THRESHOLD || m_turning != 0) {
      // Standing: the bob runs on to the end of its cycle.
      if (m_bobPhase > FP_SMALL_PHASE) {
        // The bob is symmetric about the middle of its period, so mirroring the phase keeps the
        // eye at the same height but on the way down. With a period of 100, phase 30 becomes 70
        // and runs on to 100, where Update resets it to 0.
        if (m_bobPhase < m_bobPeriod * 0.5f) m_bobPhase = m_bobPeriod - m_bobPhase;
        m_bobPhase += m_walkSpeed * dt;
      }
    } else {
      forward = static_cast<float>(m_forwardInput) / static_cast<float>(AXIS_MAX) * m_walkSpeed * dt;
    }
    if (std::abs(m_turnInput) >= INPUT_THRESHOLD)
      yaw = static_cast<float>(m_turnInput) / static_cast<float>(AXIS_MAX) * m_turnSpeed * dt;
  }
  // Placed after the input branches so that a scripted turn replaces any yaw the user asked for.
  if (m_turning != 0) {
    const float step = dt * SCRIPTED_TURN_SPEED * m_turnRate;
    // The last step is cut to what is left, so the turn ends exactly on its angle. With 10 degrees
    // to go and a step of 4, the frames turn 4, 4 and 2.
    if (step >= std::fabs(m_turnRemaining)) {
      yaw = m_turnRemaining;
      m_turning = 0;
    } else {
      yaw = m_turnRemaining > 0.0f ? step : m_turnRemaining < 0.0f ? -step : 0.0f;
    }
    m_turnRemaining -= yaw;
    // Update turns the body by minus yaw, so the sign is flipped here to make positive degrees in
    // TurnBy a positive turn about +y. The remainder above must be reduced before the flip.
    yaw = -yaw;
  }
}

bool FIRST_PERSON_GAMEPLAY::PlaceBody(SCRIPT_ENTITY_ABC& body, SCRIPT_CAMERA& camera) {
  // The body joins the camera's area if it has one, otherwise the camera's world. A body that
  // already has a place is left there.
  if (!body.HasWorld() && !body.HasArea()) {
    const COM_INSTANCE& bodyReference = GetEntity();
    if (AREA* area = AREA::From(camera.GetArea())) {
      area->AddEntity(bodyReference, 1, 1);
    } else if (WORLD* world = camera.GetWorld()) {
      world->AddEntity(bodyReference);
    } else {
      // Once until the camera has a place, not every frame.
      if (!m_placeWarned)
        LogWarning("FIRST_PERSON_GAMEPLAY %d : the camera is in neither a world nor an area, so the body has no "
                   "place; the gameplay waits",
                   LogId());
      m_placeWarned = true;
      return false;
    }
  }
  // Cleared on success, so that losing the place later is logged again.
  m_placeWarned = false;
  M3D::NODE* cameraNode = camera.GetNode();
  const COM_INSTANCE father = cameraNode != nullptr ? cameraNode->GetFatherReference() : COM_INSTANCE();
  // The body's node follows the camera's to a new parent. Its global position is read before
  // attaching and written back after, since the new parent's placement would otherwise shift it.
  if (father.GetHandle() != m_cameraParent.GetHandle()) {
    M3D::NODE* fatherNode = cameraNode != nullptr ? cameraNode->GetFatherNode() : nullptr;
    const COM_INSTANCE bodyNode = body.GetNodeHandle();
    if (fatherNode != nullptr && !bodyNode.IsNull()) {
      const POINT3D kept = body.GetGlobalPosition();
      fatherNode->AttachChild(bodyNode, false);
      body.SetGlobalPosition(kept);
    }
    // Remembered even when nothing could be attached, so the same parent is not handled again on
    // the next frame.
    m_cameraParent = father;
  }
  return true;
}

void FIRST_PERSON_GAMEPLAY::Update() {
  SCRIPT_ENTITY_ABC* body = GetEntityObject();
  SCRIPT_CAMERA* camera = GetCamera();
  if (body == nullptr || camera == nullptr) return;
  // 1, 2.
  if (!PlaceBody(*body, *camera)) return;
  // 3.
  const POINT3D position = body->GetGlobalPosition();
  // Position and rotation are read once, and both the camera and the body's move are worked out
  // from these copies.
  const QUATERNION rotation = body->GetGlobalRotation();
  // 4.
  const float cycle = std::cos(CycleAngle(m_bobPhase, m_bobPeriod) + FP_PI) + 1.0f;
  // cycle runs from 0 at the start of the period to 2 at its middle, so halving it makes the bob
  // rise from 0 to the full bob height and back.
  const float bob = cycle * m_bobHeight * 0.5f;
  camera->SetGlobalPosition(POINT3D(position.x, position.y + bob + m_eyeHeight, position.z));
  // 5.
  m_swayTime += MOTION_KIT::GetFrameStep() / FP_FRAMES_PER_SECOND * 1000.0f;
  // The sway time is in milliseconds, about 33.3 for a frame step of 1. It restarts from 0 once
  // past the period, dropping the excess.
  if (m_swayTime > m_swayPeriod) m_swayTime = 0.0f;
  const float roll = (m_bobSide != 0 ? 1.0f : -1.0f) * cycle * m_bobRoll * 0.5f;
  const float sway = std::sin(CycleAngle(m_swayTime, m_swayPeriod)) * m_swayAmplitude;
  // The factors are multiplied on the right one after another, so their order matters: pitch, then
  // the bob's roll, then the sway about the already rolled x axis. They go into the camera only;
  // the body keeps its own rotation, so looking up or down does not change the walking direction.
  QUATERNION view = rotation;
  view.PostMul(QUATERNION(0.0f, 0.0f, 1.0f, 0.0f));
  view.PostMul(RotationAbout(1.0f, 0.0f, 0.0f, m_pitch));
  view.PostMul(RotationAbout(0.0f, 0.0f, 1.0f, roll));
  view.PostMul(RotationAbout(1.0f, 0.0f, 0.0f, sway));
  camera->SetGlobalRotation(view);
  // 6.
  float forward = 0.0f;
  float yaw = 0.0f;
  ComputeMotion(forward, yaw);
  // The phase grows with the distance walked, before DISTANCE_SCALE, and the absolute value makes
  // walking backwards bob as well.
  m_bobPhase += std::fabs(forward);
  // Each finished cycle swaps the side the view rolls to, like left and right steps. The swap
  // falls where cycle is 0, so the roll does not jump. With a period of 0 it happens every frame,
  // but the roll stays 0.
  if (m_bobPhase >= m_bobPeriod) {
    m_bobPhase = 0.0f;
    m_bobSide = m_bobSide != 0 ? 0 : 1;
  }
  // 7.
  m_cameraRotation = camera->GetGlobalRotation();
  UpdateCamera();
  // 8.
  VECTOR step(0.0f, 0.0f, -forward * DISTANCE_SCALE);
  // Turns the step from the body's axes into global ones. Walking ahead has a negative forward and
  // so a positive z here. The rotation is the one from the start of the frame, so this frame's
  // turn affects the next step.
  rotation.TransformVector(step, step);
  body->SetGlobalPosition(POINT3D(position.x + step.x, position.y + step.y, position.z + step.z));
  // 9.
  QUATERNION turned = rotation;
  turned.PostMul(RotationAbout(0.0f, 1.0f, 0.0f, -yaw));
  // The result is read back and multiplied again on the next frame; without this, rounding errors
  // would build up and the quaternion would lose its unit length.
  turned.Normalize();
  body->SetGlobalRotation(turned);
  // 10.
  if (MouseControl()) m_turnInput = 0;
}

void FIRST_PERSON_GAMEPLAY::UpdateCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  if (camera == nullptr) return;
  // While paused, Update's saved rotation is the base for free look, so repeated calls start from
  // the same view and not from one that may already include the look.
  const QUATERNION rotation = IsPaused() ? m_cameraRotation : camera->GetGlobalRotation();
  ApplyFreeLook(camera, rotation, GetYawInput(), GetDistanceInput(), GetLookDeadZone(), true);
}

// ---------------------------------------------------------------- image and script side

void FIRST_PERSON_GAMEPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base's fields go in first, then this class's own. A scripted turn is stored with its
  // remainder, rate and flag, so it can go on after loading. The place warning flag and the shared
  // mouse latch are not part of the image.
  MULTI_DEVICE_GAMEPLAY_ABC::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<FIRST_PERSON_GAMEPLAY>;
  using SELF = FIRST_PERSON_GAMEPLAY;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  layout.AddField(IMAGE::ReferenceField<SELF, &SELF::m_camera>(CAMERA_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_turnInput>(TURN_INPUT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_forwardInput>(FORWARD_INPUT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_walkSpeed>(WALK_SPEED_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_turnSpeed>(TURN_SPEED_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_bobPhase>(BOB_PHASE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_bobHeight>(BOB_HEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_bobRoll>(BOB_ROLL_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_bobPeriod>(BOB_PERIOD_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_bobSide>(BOB_SIDE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_swayAmplitude>(SWAY_AMPLITUDE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_swayPeriod>(SWAY_PERIOD_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_swayTime>(SWAY_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_eyeHeight>(EYE_HEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_turnRemaining>(TURN_REMAINING_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_turnRate>(TURN_RATE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_turning>(TURNING_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_fireButton>(FIRE_BUTTON_OFFSET));
  layout.AddField(IMAGE::ReferenceField<SELF, &SELF::m_cameraParent>(CAMERA_PARENT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_cameraRotation>(CAMERA_ROTATION_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_pitch>(PITCH_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* FIRST_PERSON_GAMEPLAY::GetMethodSignatures(int32_t& count) {
  count = FIRST_PERSON_METHOD_COUNT;
  return FIRST_PERSON_METHODS;
}

void FIRST_PERSON_GAMEPLAY::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_WALK_SPEED: m_walkSpeed = in.Float(); return;
    case METHOD_SET_TURN_SPEED: m_turnSpeed = in.Float(); return;
    // Stored as given, even when 0 or negative: CycleAngle then answers 0, which leaves the eye
    // without a bob.
    case METHOD_SET_BOB_PERIOD: m_bobPeriod = in.Float(); return;
    case METHOD_SET_BOB_HEIGHT: m_bobHeight = in.Float(); return;
    case METHOD_SET_BOB_ROLL: m_bobRoll = in.Float(); return;
    case METHOD_SET_SWAY_AMPLITUDE: m_swayAmplitude = in.Float(); return;
    case METHOD_SET_SWAY_PERIOD: m_swayPeriod = in.Float(); return;
    case METHOD_SET_EYE_HEIGHT: m_eyeHeight = in.Float(); return;
    // Moves the body, not the camera; the camera follows on the next Update, with eye height and
    // bob added.
    case METHOD_SET_BODY_POSITION: {
      const VECTOR v = in.Vector();
      if (SCRIPT_ENTITY_ABC* body = GetEntityObject())
        body->SetGlobalPosition(POINT3D(v));
      else
        WarnNoBody("SetBodyPosition");
      return;
    }
    case METHOD_SET_BODY_ROTATION: {
      const QUATERNION q = in.Quaternion();
      if (SCRIPT_ENTITY_ABC* body = GetEntityObject())
        body->SetGlobalRotation(q);
      else
        WarnNoBody("SetBodyRotation");
      return;
    }
    case METHOD_GET_BODY_ROTATION: {
      // Without a body this default value is what gets stored, so the script receives a result in
      // either case.
      QUATERNION q;
      if (SCRIPT_ENTITY_ABC* body = GetEntityObject())
        q = body->GetGlobalRotation();
      else
        WarnNoBody("GetBodyRotation");
      KSERV::StoreQuaternionResult(result, q);
      return;
    }
    case METHOD_SET_PITCH: m_pitch = in.Float(); return;
    case METHOD_TURN_BY: {
      // Read into a local first because C++ does not fix the order in which call arguments are
      // evaluated; two reads inside the call could swap degrees and rate.
      const float degrees = in.Float();
      TurnBy(degrees, in.Float());
      return;
    }
    case METHOD_IS_TURNING: KSERV::StoreBoolResult(result, m_turning != 0); return;
    // Goes straight to the gameplay base and passes over the multi-device class, in keeping with
    // the parent given to the descriptor.
    default: GAMEPLAY_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT

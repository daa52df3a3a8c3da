// GAMEPLAY_ABC: device events, camera commands and the free look.

#include <cmath>
#include <cstdlib>

#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Input/ScriptInputDevice.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

namespace {

// The zone and shot systems' mode latches, shared by every gameplay: a
// press turns the mode only while its latch is clear; a value below 1
// clears it.
int32_t s_modeBackLatch = 0;
int32_t s_modeForwardLatch = 0;

constexpr float GAMEPLAY_TWO_PI = 6.2831855f;
// The plane-look key's place in the game configuration's key codes.
constexpr int32_t PLANE_LOOK_KEY_INDEX = 8;

// Calls script method n of the gameplay's own class on it with one int, so
// that a script class derived from the gameplay gets the call.
void CallGameplayMethod(GAMEPLAY_ABC& gameplay, int32_t method, int32_t value) {
  // The argument block of a script call: the single int, passed with its size; no result is asked
  // for.
  int32_t block[1] = {value};
  COM_HANDLE* handle = gameplay.GetHandle();
  if (handle == nullptr) return;
  // At a count of 0 nobody holds a counted reference, so the call borrows the handle instead of
  // taking the count to 1 and back to 0.
  if (handle->GetReferenceCount() == 0) {
    BORROWED_INSTANCE self(handle);
    self.CallWithBlock(method, block, sizeof block, nullptr);
    return;
  }
  // A script may let the gameplay go from inside the call.
  COM_INSTANCE self(handle);
  self.CallWithBlock(method, block, sizeof block, nullptr);
}

// The value moved toward 0 by the dead zone, 0 inside it, truncated.
int32_t OutsideDeadZone(int32_t value, float dead) {
  // Subtracting the zone keeps the result continuous at its edge: with a dead zone of 200, 199 and
  // 200 give 0, 201 gives 1, and -750 gives -550.
  const float v = static_cast<float>(value);
  if (std::fabs(v) < dead) return 0;
  return static_cast<int32_t>(v > 0.0f ? v - dead : v + dead);
}

// Null means "not a chase system", so callers use the result both as the kind test and as the
// typed pointer. The kind is compared first and the class test must then agree.
CHASE_SYSTEM* ChaseOf(CAM_SYSTEM_ABC* system) {
  if (system == nullptr || system->GetSystemKind() != CAM_SYSTEM_ABC::KIND_CHASE) return nullptr;
  return KCOM::OfClass<CHASE_SYSTEM>(system);
}

PLANE_SYSTEM* PlaneOf(CAM_SYSTEM_ABC* system) {
  if (system == nullptr || system->GetSystemKind() != CAM_SYSTEM_ABC::KIND_PLANE) return nullptr;
  return KCOM::OfClass<PLANE_SYSTEM>(system);
}

bool IsZoneOrShot(int32_t kind) { return kind == CAM_SYSTEM_ABC::KIND_ZONE || kind == CAM_SYSTEM_ABC::KIND_SHOT; }

// A latched mode turn: a value below 1 clears the latch; a press with the
// latch clear turns the mode and sets the latch to the value.
void LatchedModeTurn(CAM_SYSTEM_ABC& system, int32_t& latch, int32_t a, bool forward) {
  // The values 1000, 600, 0, 1000 turn the mode twice: 600 finds the latch set, 0 clears it, and
  // the last 1000 counts as a new press. Without the latch, each further value of a held input
  // would turn the mode again.
  if (a < 1) {
    latch = 0;
    return;
  }
  if (latch != 0) return;
  if (forward)
    system.TurnModeForward();
  else
    system.TurnModeBack();
  latch = a;
}

}  // namespace

int32_t GAMEPLAY_ABC::GetModeBackLatch() { return s_modeBackLatch; }
int32_t GAMEPLAY_ABC::GetModeForwardLatch() { return s_modeForwardLatch; }
void GAMEPLAY_ABC::ClearModeLatches() {
  s_modeBackLatch = 0;
  s_modeForwardLatch = 0;
}

// ---------------------------------------------------------------- events

void GAMEPLAY_ABC::GameplayInputEvent(void* context, int32_t kind, int32_t sub, int32_t value) {
  auto* gameplay = static_cast<GAMEPLAY_ABC*>(context);
  // Returning here also skips releases, so inputs stored earlier keep their values while input is
  // disabled.
  if (gameplay == nullptr || !gameplay->m_inputEnabled) return;
  if (PAD* pad = PAD::From(gameplay->m_pad)) {
    // The remapped kind, sub and value are what both the dispatch and OnInputEvent receive; events
    // of other device kinds go through as they came.
    if (pad->GetDeviceKind() == SCRIPT_INPUT_DEVICE_ABC::KIND_PAD) pad->RemapEvent(kind, sub, value);
  }
  // The dispatch may call scripts that let the gameplay go: the handle
  // tells whether it is still there.
  COM_HANDLE* handle = gameplay->GetHandle();
  // Held until the function returns, so that a counted gameplay whose last other reference is
  // dropped by a script during the dispatch still exists for the m_active test and OnInputEvent
  // below.
  COM_INSTANCE keep;
  if (handle != nullptr && handle->GetReferenceCount() > 0) keep = COM_INSTANCE(handle);
  gameplay->DispatchInputEvent(kind, sub, value);
  // The active flag is read after the dispatch: a script that deactivates the gameplay while
  // handling this event also stops OnInputEvent for it.
  if (gameplay->m_active) gameplay->OnInputEvent(kind, sub, value);
}

void GAMEPLAY_ABC::DispatchInputEvent(int32_t kind, int32_t sub, int32_t value) {
  switch (kind) {
    // The x and y axes are only stored here, with no script call and no dead zone applied; the
    // other two axes go through script methods.
    case EVENT_AXIS_X: m_axisX = value; return;
    case EVENT_AXIS_Y: m_axisY = value; return;
    case EVENT_AXIS_RZ: CallGameplayMethod(*this, METHOD_SET_YAW_INPUT, value); return;
    case EVENT_AXIS_RY: CallGameplayMethod(*this, METHOD_SET_DISTANCE_INPUT, value); return;
    case EVENT_BUTTON:
      switch (sub) {
        case 0: CallGameplayMethod(*this, METHOD_SET_RUN_BUTTON, value); return;
        case 2:
          // Only a press counts; the release (value below 1) is ignored, so one press halves the
          // factor once.
          if (CHASE_SYSTEM* chase = ChaseOf(GetCameraSystemObject()); chase != nullptr && value >= 1)
            chase->HalveRateFactor();
          return;
        case 3:
          if (CHASE_SYSTEM* chase = ChaseOf(GetCameraSystemObject()); chase != nullptr && value >= 1)
            chase->DoubleRateFactor();
          return;
        case 4: CallGameplayMethod(*this, METHOD_CAMERA_COMMAND_UP, value); return;
        case 5: CallGameplayMethod(*this, METHOD_CAMERA_COMMAND_DOWN, value); return;
        case 6: CallGameplayMethod(*this, METHOD_CAMERA_COMMAND_HEIGHT_UP, value); return;
        case 7: CallGameplayMethod(*this, METHOD_CAMERA_COMMAND_HEIGHT_DOWN, value); return;
        case 8:
          if (CHASE_SYSTEM* chase = ChaseOf(GetCameraSystemObject()); chase != nullptr && value >= 1)
            chase->AdaptToTargetSize();
          return;
        default: return;
      }
    case EVENT_KEY: break;
    default: return;
  }
  // The keys, by the camera system's kind.
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const int32_t systemKind = system->GetSystemKind();
  // The kinds in this range end here, and only a plane system reacts, to the one configured key.
  // Being a flag, the look is set on the press and cleared on the release.
  if (systemKind >= CAM_SYSTEM_ABC::KIND_ZONE && systemKind <= CAM_SYSTEM_ABC::KIND_SHOT) {
    PLANE_SYSTEM* plane = PlaneOf(system);
    GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
    if (plane != nullptr && config != nullptr && sub == config->GetKeyCode(PLANE_LOOK_KEY_INDEX) && m_cameraInput)
      plane->SetLookFlag(value > 0);
    return;
  }
  if (systemKind != CAM_SYSTEM_ABC::KIND_CHASE) return;
  // A key has no travel, so a press stands for a full axis deflection and a release for 0. On a
  // chase system that is a yaw speed of 1000 / 6000, about 0.167, or a distance speed of 1000 / 50
  // = 20.
  const int32_t full = value >= 1 ? AXIS_MAX : 0;
  switch (sub) {
    // Unlike the buttons, the keys call the virtual methods directly, not by script method number.
    case KEY_NUMPAD_8: CameraCommandHeightUp(value); return;
    case KEY_NUMPAD_2: CameraCommandHeightDown(value); return;
    case KEY_NUMPAD_4: SetYawInput(-full); return;
    case KEY_NUMPAD_6: SetYawInput(full); return;
    case KEY_HOME: CameraCommandUp(value); return;
    case KEY_END: CameraCommandDown(value); return;
    case KEY_PAGE_UP: SetDistanceInput(full); return;
    case KEY_PAGE_DOWN: SetDistanceInput(-full); return;
    default: return;
  }
}

// ---------------------------------------------------------------- camera commands

void GAMEPLAY_ABC::SetDistanceInput(int32_t a) {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  // Stored for every kind of camera system, not just a chase system, because UpdateCamera later
  // reads this value as the free look's pitch.
  m_distanceInput = a;
  if (CHASE_SYSTEM* chase = ChaseOf(system)) {
    // The dead zone in whole axis units: 500 by default moves nothing.
    const int32_t dead = static_cast<int32_t>(static_cast<float>(AXIS_MAX) * m_axisDeadZone);
    // The comparison is strict and the dead zone is not subtracted: with the default, 500 gives 0
    // and 501 gives 10.02. Both branches set the height speed to 0, so a distance input also ends
    // a height movement in progress.
    if (std::abs(a) > dead)
      chase->SetDistanceAndHeightSpeeds(static_cast<float>(a) / CHASE_DISTANCE_DIVISOR, 0.0f);
    else
      chase->SetDistanceAndHeightSpeeds(0.0f, 0.0f);
  }
}

void GAMEPLAY_ABC::SetYawInput(int32_t a) {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  m_yawInput = a;
  if (CHASE_SYSTEM* chase = ChaseOf(system)) {
    // The speed persists until the next call, so the value that comes back inside the dead zone is
    // what stops the turn. By default 600 gives 0.1 and 500 gives 0.
    if (static_cast<float>(std::abs(a)) > static_cast<float>(AXIS_MAX) * m_axisDeadZone)
      chase->SetYawSpeed(static_cast<float>(a) / CHASE_YAW_DIVISOR);
    else
      chase->SetYawSpeed(0.0f);
  }
}

void GAMEPLAY_ABC::CameraCommandUp(int32_t a) {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const int32_t kind = system->GetSystemKind();
  if (PLANE_SYSTEM* plane = PlaneOf(system)) {
    // Only the vertical offset changes and the horizontal one is passed back as it was: 128 gives
    // 0.5. With camera input disabled the vertical offset returns to 0.
    plane->SetLookOffsets(plane->GetHorizontalLookOffset(),
                          m_cameraInput ? static_cast<float>(a) / PLANE_LOOK_DIVISOR : 0.0f);
  } else if (CHASE_SYSTEM* chase = ChaseOf(system)) {
    chase->SetElevationSpeed(a >= 1 ? CHASE_STEP_RATE : 0.0f);
  } else if (IsZoneOrShot(kind) && m_cameraInput) {
    LatchedModeTurn(*system, s_modeBackLatch, a, false);
  }
}

void GAMEPLAY_ABC::CameraCommandDown(int32_t a) {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const int32_t kind = system->GetSystemKind();
  if (PLANE_SYSTEM* plane = PlaneOf(system)) {
    // Both offsets are dropped before the look flag is set, and any value other than 0 sets the
    // flag, negative ones included.
    plane->SetLookOffsets(0.0f, 0.0f);
    plane->SetLookFlag(a != 0);
  } else if (CHASE_SYSTEM* chase = ChaseOf(system)) {
    chase->SetElevationSpeed(a >= 1 ? -CHASE_STEP_RATE : 0.0f);
  } else if (kind != CAM_SYSTEM_ABC::KIND_CHASE && m_active && a != 0 && !m_entity.IsNull()) {
    Recentre();
  }
}

void GAMEPLAY_ABC::CameraCommandHeightUp(int32_t a) {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  const int32_t kind = system->GetSystemKind();
  if (PLANE_SYSTEM* plane = PlaneOf(system)) {
    // The counterpart of CameraCommandUp: here the horizontal offset changes and the vertical one
    // is kept, and zone and shot systems turn forward on their own latch.
    plane->SetLookOffsets(m_cameraInput ? static_cast<float>(a) / PLANE_LOOK_DIVISOR : 0.0f,
                          plane->GetVerticalLookOffset());
  } else if (CHASE_SYSTEM* chase = ChaseOf(system)) {
    chase->SetDistanceAndHeightSpeeds(0.0f, a >= 1 ? CHASE_STEP_RATE : 0.0f);
  } else if (IsZoneOrShot(kind) && m_cameraInput) {
    LatchedModeTurn(*system, s_modeForwardLatch, a, true);
  }
}

void GAMEPLAY_ABC::CameraCommandHeightDown(int32_t a) {
  // Only a chase system reacts. The distance speed shares the call and is set to 0 with it, on the
  // press and on the release.
  if (CHASE_SYSTEM* chase = ChaseOf(GetCameraSystemObject()))
    chase->SetDistanceAndHeightSpeeds(0.0f, a >= 1 ? -CHASE_STEP_RATE : 0.0f);
}

void GAMEPLAY_ABC::Recentre() {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (entity == nullptr || system == nullptr) return;
  VECTOR axis(0.0f, 0.0f, 0.0f);
  float angle = 0.0f;
  entity->GetGlobalRotation().GetAxisAngle(axis, angle);
  // A turn about a downward axis is the opposite turn about the upward one, so the sign of axis.y
  // is folded into the angle. An axis with no vertical part gives a yaw of 0.
  const float sign = axis.y > 0.0f ? 1.0f : axis.y < 0.0f ? -1.0f : 0.0f;
  float yaw = angle * sign;
  // Brings the yaw into 0 to 2 pi for SetModeFromAngle: a quarter turn about a downward axis is
  // -1.571 and becomes 4.712.
  if (yaw < 0.0f) yaw += GAMEPLAY_TWO_PI;
  if (yaw > GAMEPLAY_TWO_PI) yaw -= GAMEPLAY_TWO_PI;
  // The mode and target are changed while the system is inactive, and Activate then starts it with
  // both in place. The flags come last; the mode-changed one makes TakeCameraChange report a
  // camera change.
  system->Deactivate();
  system->SetModeFromAngle(yaw);
  if (!m_entity.IsNull()) system->SetTarget(m_entity);
  system->Activate();
  system->SetModeChangedThisFrame(true);
  system->SetChanged(true);
}

// ---------------------------------------------------------------- free look

void GAMEPLAY_ABC::UpdateCamera() {
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr) return;
  int32_t pitch = m_distanceInput;
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) {
    // Only the local copy is negated, so m_distanceInput keeps the sign the device sent.
    if (config->GetFlagK()) pitch = -pitch;
  }
  ApplyFreeLook(system->GetCamera(), system->GetCurrentOrientation(), m_yawInput, pitch, m_lookDeadZone, true);
}

void GAMEPLAY_ABC::ApplyFreeLook(SCRIPT_CAMERA* camera, const QUATERNION& orientation, int32_t yaw, int32_t pitch,
                                 float fraction, bool keep) {
  if (camera == nullptr || camera->GetScriptEntityKind() != SEK_CAMERA_ICON || !m_freeLook) return;
  if (!camera->IsCameraIcon()) return;
  auto* icon = KCOM::OfClass<SCRIPT_CAMERA_ICO>(camera);
  if (icon == nullptr) return;
  // With the default fraction of 0.2 this is 200 axis units, so a full deflection of 1000 reaches
  // the icon as 800.
  const float dead = static_cast<float>(AXIS_MAX) * fraction;
  yaw = OutsideDeadZone(yaw, dead);
  pitch = OutsideDeadZone(pitch, dead);
  // UpdateCamera passes keep as true and so leaves this mode alone.
  if (!keep) icon->SetFirstPersonMode(false);
  camera->SetGlobalRotation(orientation);
  icon->SetStick(yaw, pitch);
}

}  // namespace VYN::SINT

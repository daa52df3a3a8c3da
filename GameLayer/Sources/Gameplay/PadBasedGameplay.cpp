/*
 * Pad events arrive through an observer callback and are only stored, as stick values or direction
 * flags; Update later reads that stored state once a frame. It works out a heading first, then the
 * stick's magnitude, and hands both to a run, walk, stop or stairs request on the steered entity.
 * The requests share the motion state and the steady time: GetStickMagnitude adds to the steady
 * time, the requests test it, and an accepted walk or stop clears it. ComputeHeading reads the
 * motion state before a request can change it, so that order has to stay. The rest registers the
 * class, its script methods and its stored layout.
 */
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"

#include <algorithm>
#include <cmath>

#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

using PAD_GAMEPLAY = COMMON_PAD_BASED_ARCADE_GAMEPLAY;

// Declared ahead because the descriptor below takes this function's address, while the function's
// body needs the descriptor.
void InitPadGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the C++ object in memory; the stored image has its own size,
// registered separately below.
KCOM::COMMUNICATOR_DESCRIPTOR s_padGameplayDescriptor(VYN_STRING(""), PAD_GAMEPLAY::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(PAD_GAMEPLAY)),
                                                      &InitPadGameplayClass, VYN_STRING(""),
                                                      GAMEPLAY_ABC::GetClassDescriptor());

// Ties the class id to BuildImageLayout and to the fixed stored size of 208 bytes, which does not
// follow sizeof when members are added.
const KCORE::REGISTERED_IMAGE_LAYOUT s_padGameplayImage(KCORE::IMAGE_FAMILY_CLASS, PAD_GAMEPLAY::CLASS_ID,
                                                        PAD_GAMEPLAY::IMAGE_SIZE, "COMMON_PAD_BASED_ARCADE_GAMEPLAY",
                                                        &PAD_GAMEPLAY::BuildImageLayout);

// The type letters must agree with what CallMethod reads for the same number: f with Float, b with
// Bool, i with Int.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PAD_GAMEPLAY_METHODS[] = {
    {PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE, "f", '-'},
    {PAD_GAMEPLAY::METHOD_SET_SPARE_VALUE, "f", '-'},
    {PAD_GAMEPLAY::METHOD_SET_ANALOG_STICK_MODE, "b", '-'},
    {PAD_GAMEPLAY::METHOD_SET_PAD_AS_STICK, "b", '-'},
    {PAD_GAMEPLAY::METHOD_SET_CAMERA_REFERENCE_MODE, "i", '-'},
};

// The callback's parameters carry no method number, so each number gets its own instance of this
// template, with N fixed at compile time. The return value is 0 whether or not the call reached a
// gameplay.
template <int32_t N>
int32_t PadGameplayMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  // A reference to an object of another class gives null here, and the call then does nothing.
  if (PAD_GAMEPLAY* gameplay = PAD_GAMEPLAY::From(*reference)) gameplay->CallMethod(N, arguments, result);
  return 0;
}

// A new script method needs an entry here, a row in PAD_GAMEPLAY_METHODS and a case in CallMethod.
void InitPadGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<PAD_GAMEPLAY, &s_padGameplayDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE,
                         &PadGameplayMethod<PAD_GAMEPLAY::METHOD_SET_DEAD_ZONE>);
  KSERV::AddScriptMethod(descriptor, PAD_GAMEPLAY::METHOD_SET_SPARE_VALUE,
                         &PadGameplayMethod<PAD_GAMEPLAY::METHOD_SET_SPARE_VALUE>);
  KSERV::AddScriptMethod(descriptor, PAD_GAMEPLAY::METHOD_SET_ANALOG_STICK_MODE,
                         &PadGameplayMethod<PAD_GAMEPLAY::METHOD_SET_ANALOG_STICK_MODE>);
  KSERV::AddScriptMethod(descriptor, PAD_GAMEPLAY::METHOD_SET_PAD_AS_STICK,
                         &PadGameplayMethod<PAD_GAMEPLAY::METHOD_SET_PAD_AS_STICK>);
  KSERV::AddScriptMethod(descriptor, PAD_GAMEPLAY::METHOD_SET_CAMERA_REFERENCE_MODE,
                         &PadGameplayMethod<PAD_GAMEPLAY::METHOD_SET_CAMERA_REFERENCE_MODE>);
  descriptor->SetPauseMethods(GAMEPLAY_ABC::METHOD_PAUSE, GAMEPLAY_ABC::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

// Full scale of the stick, as a float.
constexpr float STICK_FULL = static_cast<float>(GAMEPLAY_ABC::AXIS_MAX);

// 3t^2 - 2t^3 between low and high, t from the dead zone's edge (0) to
// full deflection (1).
float SpeedCurve(float n, float deadZone, float low, float high) {
  // A dead zone of full scale or more leaves no range: full speed.
  const float t = deadZone < 1.0f ? std::clamp((n - deadZone) / (1.0f - deadZone), 0.0f, 1.0f) : 1.0f;
  // The curve is flat at both ends, so the speed does not jump near the dead zone or near full
  // deflection. With dead zone 0.25, low 0.7 and high 1.1, n = 0.625 gives t = 0.5, s = 0.75 -
  // 0.25 = 0.5 and a result of 0.9.
  const float s = 3.0f * t * t - 2.0f * t * t * t;
  return low + s * (high - low);
}

}  // namespace

// ---------------------------------------------------------------- life

COMMON_PAD_BASED_ARCADE_GAMEPLAY::COMMON_PAD_BASED_ARCADE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor,
                                                                   COM_HANDLE* handle)
    : GAMEPLAY_ABC(descriptor, handle) {
  ObservePad();
}

// The base lets the pad go and takes the gameplay's entry out of it.
COMMON_PAD_BASED_ARCADE_GAMEPLAY::~COMMON_PAD_BASED_ARCADE_GAMEPLAY() = default;

// Can be called repeatedly: it makes a pad only when none is named, and removes the callback
// before adding it. It runs at construction and again once references are restored.
void COMMON_PAD_BASED_ARCADE_GAMEPLAY::ObservePad() {
  if (GetPad().IsNull()) {
    COM_INSTANCE pad(PAD::GetClassDescriptor()->CreateInstance());
    SetPad(pad);
  }
  // Looked up only now, so that it also finds a pad set just above. Without a pad object nothing
  // is observed.
  PAD* pad = GetPadObject();
  if (pad == nullptr) return;
  // Never twice: an image's pad may already know the gameplay.
  pad->RemoveObserverCallback(&GameplayInputEvent, this);
  pad->AddObserverCallback(&GameplayInputEvent, this);
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::InstanciateReferences(int32_t value) {
  // The base goes first, so that ObservePad sees the pad reference as it stands after loading.
  GAMEPLAY_ABC::InstanciateReferences(value);
  ObservePad();
}

KCOM::COMMUNICATOR_DESCRIPTOR* COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor() {
  return &s_padGameplayDescriptor;
}

// The base's lookup is narrowed to this class; callers must test the result for null.
COMMON_PAD_BASED_ARCADE_GAMEPLAY* COMMON_PAD_BASED_ARCADE_GAMEPLAY::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<COMMON_PAD_BASED_ARCADE_GAMEPLAY>(GAMEPLAY_ABC::From(reference));
}

PAD* COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetPadObject() const { return PAD::From(GetPad()); }

// ---------------------------------------------------------------- switches and input

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::SetActive(bool on) {
  // The state is read before and after the base call, so the entity is touched only by a real
  // change, not by a repeated request.
  const bool was = IsActive();
  GAMEPLAY_ABC::SetActive(on);
  const bool now = IsActive();
  if (now != was) {
    if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) {
      if (!now) {
        entity->StopAnimation();
        // Leaves before the input reset, which belongs to switching on.
        return;
      }
      entity->ResetToStand();
    }
  }
  // Tests the request, not the change: switching on an already active gameplay also clears its
  // input.
  if (on) ResetInput();
}

// The steady time and previous magnitude are left alone. A direction still held down is forgotten
// until the pad reports it again.
void COMMON_PAD_BASED_ARCADE_GAMEPLAY::ResetInput() {
  m_stickX = 0;
  m_stickY = 0;
  m_up = false;
  m_down = false;
  m_left = false;
  m_right = false;
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::SetAnalogStickMode(bool on) {
  m_analogStickMode = on;
  // The two modes write to different members. Without the reset, a flag set in the old mode would
  // stay set, as later axis events would go to the stick values.
  ResetInput();
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::SetPadAsStick(bool on) {
  m_padAsStick = on;
  // The same holds for the directional pad: a button pressed in one mode and released in the other
  // would leave its first value behind.
  ResetInput();
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::OnInputEvent(int32_t kind, int32_t sub, int32_t value) {
  if (kind == EVENT_AXIS_X || kind == EVENT_AXIS_Y) {
    const bool horizontal = kind == EVENT_AXIS_X;
    // The raw value is stored with no dead zone applied; ComputeHeading and Update apply it later.
    if (m_analogStickMode) {
      (horizontal ? m_stickX : m_stickY) = value;
      return;
    }
    // With full scale 1000 and dead zone 0.25 the threshold is 250: -300 on the X axis sets left
    // and clears right, while 100 clears both. A value exactly on the threshold sets neither.
    const float t = STICK_FULL * m_deadZone;
    const float v = static_cast<float>(value);
    bool& negative = horizontal ? m_left : m_up;
    bool& positive = horizontal ? m_right : m_down;
    negative = v < -t;
    positive = v > t;
    return;
  }
  if (kind != EVENT_BUTTON) return;
  // The directional pad: a full-scale stick value, or a flag.
  const bool pressed = value > 0;
  // As a stick, the buttons share the axis members with the analog stick, so the latest event
  // decides the value; a release writes 0.
  const auto press = [&](int32_t& axis, int32_t full, bool& flag) {
    if (m_padAsStick)
      axis = pressed ? full : 0;
    else
      flag = pressed;
  };
  // Up is negative Y and left is negative X, the same signs as for the axis events above.
  switch (sub) {
    case DPAD_UP: press(m_stickY, -AXIS_MAX, m_up); return;
    case DPAD_RIGHT: press(m_stickX, AXIS_MAX, m_right); return;
    case DPAD_DOWN: press(m_stickY, AXIS_MAX, m_down); return;
    case DPAD_LEFT: press(m_stickX, -AXIS_MAX, m_left); return;
    default: return;
  }
}

// ---------------------------------------------------------------- stick and speeds

float COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetStickMagnitude() {
  const float x = static_cast<float>(m_stickX);
  const float y = static_cast<float>(m_stickY);
  // A full diagonal of 1000 and 1000 has length 1414 and is cut to 1000, so that Update's n does
  // not exceed 1.
  const float m = std::min(std::sqrt(x * x + y * y), STICK_FULL);
  // With tolerance 0.05 the limit is 50: going from 600 to 640 counts as steady, going to 660
  // starts again. Only the length is compared, so a stick swung round at full deflection stays
  // steady, and so does one at rest.
  if (std::fabs(m - m_previousMagnitude) < STICK_FULL * m_steadinessTolerance)
    m_steadyTime += MOTION_KIT::GetFrameStep();
  else
    m_steadyTime = 0.0f;
  // Replaced on each call, so this must run once a frame: a second call would compare the value
  // with itself and add another frame step.
  m_previousMagnitude = m;
  return m;
}

// The result is a factor for the animation speed: the low value at the edge of the dead zone, the
// high value at full deflection.
float COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetRunSpeed(float n) const {
  return SpeedCurve(n, m_deadZone, m_runSpeedLow, m_runSpeedHigh);
}

float COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetWalkSpeed(float n) const {
  return SpeedCurve(n, m_deadZone, m_walkSpeedLow, m_walkSpeedHigh);
}

// ---------------------------------------------------------------- heading

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::CaptureCamera() {
  QUATERNION camera;
  // When no rotation can be had, the previous camera frame stays in force.
  if (GetCameraRotation(camera)) SetCameraFrame(camera);
}

// Returns degrees, positive to the left, and 0 when there is no direction to give. The camera
// frame is refreshed first, because the heading at the end is measured against it.
float COMMON_PAD_BASED_ARCADE_GAMEPLAY::ComputeHeading() {
  const bool hasSystem = GetCameraSystemObject() != nullptr;
  bool resetReference = false;
  if (hasSystem) {
    // While stopped the frame follows the camera, so setting off uses the current view. Once
    // moving, mode 0 keeps that frame, and a turning camera does not bend the path.
    if (GetMoveState() == MOVE_STOP) {
      CaptureCamera();
      resetReference = true;
    } else if (m_cameraReferenceMode == REFERENCE_EVERY_FRAME) {
      CaptureCamera();
    }
    if (TakeCameraChange()) resetReference = true;
  }
  // The reference direction matters to mode 1 only, so a reset is dropped in the other modes.
  resetReference = resetReference && m_cameraReferenceMode == REFERENCE_ON_STICK_TURN;

  // The digital flags: turns at the kit's rate; the camera plays no part.
  if (m_up || m_down || m_left || m_right) {
    // Equal flags mean neither side or both at once; up or down alone therefore also gives 0.
    if (m_left == m_right) return 0.0f;
    float rate = 0.0f;
    if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) {
      if (HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit())) rate = kit->GetMinTurnSpeed();
    }
    // With a frame step of 1 and a rate of 90 this is 3 degrees. Without a human motion kit the
    // rate is 0 and so is the turn.
    const float turn = MOTION_KIT::GetFrameStep() * rate / 30.0f;
    return m_left ? turn : -turn;
  }

  VECTOR v(static_cast<float>(m_stickX), 0.0f, static_cast<float>(m_stickY));
  // A stick at rest has no direction, whatever the dead zone (0 included).
  const float length = v.GetLength();
  // The zero test also protects the normalisation below from a vector without length.
  if (length < STICK_FULL * m_deadZone || length == 0.0f) return 0.0f;
  v.SetUnitLength();

  if (m_cameraReferenceMode == REFERENCE_ON_STICK_TURN) {
    // Being stopped resets every frame, so the reference becomes the last direction held before
    // the character sets off.
    if (resetReference) {
      m_referenceDirection = v;
      m_referenceLocked = false;
    }
    // The lock allows one capture per reset; otherwise a stick held beyond the angle would capture
    // every frame.
    if (!m_referenceLocked) {
      QUATERNION turn;
      turn.SetRotationArc(m_referenceDirection, v);
      // With the default of 20 degrees, a stick 25 degrees away from its reference captures the
      // camera, one 15 degrees away does not.
      if (std::fabs(YawDegrees(turn)) > m_reReferenceAngle && hasSystem) {
        CaptureCamera();
        m_referenceLocked = true;
      }
    }
  }

  const float heading = GetCameraRelativeHeading(GetCameraFrame(), v);
  // Mode 2 captures after the heading is computed, so the new frame takes effect from the next
  // update.
  if (m_cameraReferenceMode == REFERENCE_ON_HEADING && std::fabs(heading) > m_reReferenceAngle && hasSystem)
    CaptureCamera();
  return heading;
}

// ---------------------------------------------------------------- requests

bool COMMON_PAD_BASED_ARCADE_GAMEPLAY::RequestRun(float a) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return false;
  // A run in progress takes new headings at once, except for a turn beyond 135 degrees on a kit
  // with run turns, which waits for the steady time to reach the delay.
  if (GetMoveState() == MOVE_RUN) {
    const HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit());
    if (std::fabs(a) > TURN_WAIT_DEGREES && kit != nullptr && kit->IsRunTurnCapable() &&
        m_steadyTime < m_steadinessDelay)
      return false;
    return entity->Run(a);
  }
  // The steady time must exceed the delay. With a frame step of 1 and a delay of 1, an unsteady
  // frame leaves 0, the next steady one 1, which is not enough, and the one after that 2, which
  // passes.
  if (!(m_steadyTime > m_steadinessDelay)) return false;
  // A run the kit refuses leaves the state as it was.
  const bool accepted = entity->Run(a);
  if (accepted) SetMoveState(MOVE_RUN);
  return accepted;
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::RequestWalk(float a) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  const int32_t state = GetMoveState();
  // The stairs states count as walking, so stepping off the stairs passes into a walk without a
  // new wait.
  if (state == MOVE_WALK || state == MOVE_UPSTAIRS || state == MOVE_DOWNSTAIRS) {
    const HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit());
    if (std::fabs(a) > TURN_WAIT_DEGREES && kit != nullptr && kit->IsWalkTurnCapable() &&
        m_steadyTime < m_steadinessDelay)
      return;
  } else if (!(m_steadyTime > m_steadinessDelay)) {
    return;
  }
  entity->Walk(a);
  // Cleared by each walk request that gets through, so a change to a run or a stop has to build up
  // the whole delay from the last one.
  m_steadyTime = 0.0f;
  SetMoveState(MOVE_WALK);
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::RequestStop(float a) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  // Only a moving character waits for steadiness. One already stopped gets the request again each
  // frame, which also holds the steady time near 0, so setting off needs a full delay.
  if (GetMoveState() != MOVE_STOP) {
    if (!(m_steadyTime > m_steadinessDelay)) return;
    SetMoveState(MOVE_STOP);
  }
  entity->StopMoving(a);
  m_steadyTime = 0.0f;
}

bool COMMON_PAD_BASED_ARCADE_GAMEPLAY::RequestStairsWalk(float a) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return false;
  // The facing chooses between climbing and descending. There is no steadiness wait here, and a
  // refusal leaves state and steady time as they were.
  const bool up = IsFacingUp();
  if (!(up ? entity->WalkUpstairs(a) : entity->WalkDownstairs(a))) return false;
  SetMoveState(up ? MOVE_UPSTAIRS : MOVE_DOWNSTAIRS);
  m_steadyTime = 0.0f;
  return true;
}

bool COMMON_PAD_BASED_ARCADE_GAMEPLAY::CanRun() const {
  if (!IsRunAllowed() || !IsRunButton()) return false;
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  // A missing entity or a kit that is not a human one counts as unable to run, and Update then
  // falls back to walking.
  const HUMAN_MOTION_KIT* kit = entity != nullptr ? HUMAN_MOTION_KIT::From(entity->GetMotionKit()) : nullptr;
  return kit != nullptr && kit->IsRunCapable();
}

// ---------------------------------------------------------------- the frame

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::Update() {
  // Filled by GetSteeredEntity along with the entity; the kit is taken from it further down.
  COM_INSTANCE kitReference;
  SCRIPT_ENTITY_ABC* entity = GetSteeredEntity(kitReference);
  if (entity == nullptr) return;

  float h = ComputeHeading();
  // Called once per update, on stairs too, so the steady time grows by a single frame step.
  const float magnitude = GetStickMagnitude();
  // The up flag has no magnitude and stands for full deflection. The other flags leave n to the
  // stick, usually 0, and are handled separately below.
  const float n = m_up ? 1.0f : magnitude / STICK_FULL;
  const MOTION_KIT* kit = MOTION_KIT::From(kitReference);
  const float scale = kit != nullptr ? kit->GetSpeedScale() : 1.0f;
  // The stairs branch returns before the last line, so its animations run at the kit's scale
  // alone, without the stick's factor.
  entity->SetAnimationSpeedFactor(scale);

  if (kit != nullptr && kit->IsStairsCapable() && IsOnStairs()) {
    const float s = GetStairsHeadingOffset();
    // The down flag must pass this test although n may be 0, as it asks for a turn rather than a
    // stop.
    if (!(n > m_deadZone) && !m_down) {
      RequestStop(h);
      return;
    }
    if (m_down) h = 180.0f;
    // A character that is not running turns on the spot first. While that turn lasts nothing new
    // is asked, and the stairs direction is reversed only once the turn has been accepted.
    if (std::fabs(h) > STAIRS_TURN_DEGREES && !entity->IsRunning()) {
      if (entity->IsOrientingOnStairs()) return;
      if (entity->OrientOnStairs(h)) ReverseOnStairs();
      return;
    }
    if (CanRun()) {
      const bool turning = entity->IsTurning();
      // Reached with a large heading only while running: the run makes a half turn, and again the
      // direction is reversed only if the run was accepted.
      if (std::fabs(h) > STAIRS_TURN_DEGREES && !turning) {
        if (RequestRun(180.0f)) ReverseOnStairs();
      } else {
        // During a turn the stick's heading leads; otherwise the stairs offset keeps the run in
        // line with the stairs.
        RequestRun(turning ? h : s);
      }
    } else {
      RequestStairsWalk(s);
    }
    StrafeOnStairs(h);
    return;
  }

  // Set to 0 each frame and raised to 1 in the run branch, even while the run itself is still
  // waiting for a steady stick.
  SetEntityCollisionState(0);
  if (n > m_deadZone) {
    if (CanRun()) {
      RequestRun(h);
      m_speedFactor = GetRunSpeed(n);
      SetEntityCollisionState(1);
    } else {
      RequestWalk(h);
      m_speedFactor = GetWalkSpeed(n);
    }
  } else if ((m_left || m_right || m_down) && (entity->IsStanding() || entity->IsWalkingBackward())) {
    // Only digital flags lead here. Left gives 90, right -90 and down alone 180; a character that
    // is neither standing nor walking backward is asked to stop first.
    entity->Orient(m_left ? 90.0f : m_right ? -90.0f : 180.0f);
  } else {
    RequestStop(h);
  }
  // A stop or a turn on the spot keeps the factor of the last walk or run. A factor of 0.9 with a
  // kit scale of 1.2 gives 1.08.
  entity->SetAnimationSpeedFactor(m_speedFactor * scale);
}

// ---------------------------------------------------------------- image and script side

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base describes its own 116 bytes first; the fields below follow at fixed stored offsets,
  // whatever the member order in the class.
  GAMEPLAY_ABC::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<COMMON_PAD_BASED_ARCADE_GAMEPLAY>;
  using SELF = COMMON_PAD_BASED_ARCADE_GAMEPLAY;
  layout.AddField(FIELDS::Value<&SELF::m_stickX>(STICK_X_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_stickY>(STICK_Y_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_steadinessTolerance>(STEADINESS_TOLERANCE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_steadinessDelay>(STEADINESS_DELAY_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_steadyTime>(STEADY_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_previousMagnitude>(PREVIOUS_MAGNITUDE_OFFSET));
  // The previous field ends at 140; this 16-byte vector starts at 144, a multiple of 16.
  layout.AddField(FIELDS::Value<&SELF::m_referenceDirection>(REFERENCE_DIRECTION_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_spareValue>(SPARE_VALUE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_deadZone>(DEAD_ZONE_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_runSpeedLow>(RUN_SPEED_LOW_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_runSpeedHigh>(RUN_SPEED_HIGH_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_walkSpeedLow>(WALK_SPEED_LOW_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_walkSpeedHigh>(WALK_SPEED_HIGH_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_speedFactor>(SPEED_FACTOR_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_up>(UP_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_down>(DOWN_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_left>(LEFT_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_right>(RIGHT_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_analogStickMode>(ANALOG_STICK_MODE_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_padAsStick>(PAD_AS_STICK_OFFSET));
  // The flags take one byte each up to 193, and this float starts at the next multiple of four,
  // 196.
  layout.AddField(FIELDS::Value<&SELF::m_reReferenceAngle>(REREFERENCE_ANGLE_OFFSET));
  layout.AddField(FIELDS::Bool<&SELF::m_referenceLocked>(REFERENCE_LOCKED_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_cameraReferenceMode>(CAMERA_REFERENCE_MODE_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetMethodSignatures(int32_t& count) {
  // Computed from the table, so a new row is counted without a change here.
  count = static_cast<int32_t>(sizeof(PAD_GAMEPLAY_METHODS) / sizeof(PAD_GAMEPLAY_METHODS[0]));
  return PAD_GAMEPLAY_METHODS;
}

void COMMON_PAD_BASED_ARCADE_GAMEPLAY::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_DEAD_ZONE: {
      // A fraction of full scale: anything else (negative, above 1, not a
      // number) would make a stick at rest walk or nothing ever move.
      const float zone = in.Float();
      // SetDeadZone stores whatever it is given, so the range is kept here for script calls. Both
      // ends are allowed: with 1 no stick value can exceed the dead zone.
      if (zone >= 0.0f && zone <= 1.0f)
        SetDeadZone(zone);
      else
        LogWarning("COMMON_PAD_BASED_ARCADE_GAMEPLAY %d, method 54 : dead zone %g is no fraction of full scale; it "
                   "stays %g",
                   LogId(), static_cast<double>(zone), static_cast<double>(m_deadZone));
      return;
    }
    case METHOD_SET_SPARE_VALUE: SetSpareValue(in.Float()); return;
    case METHOD_SET_ANALOG_STICK_MODE: SetAnalogStickMode(in.Bool()); return;
    case METHOD_SET_PAD_AS_STICK: SetPadAsStick(in.Bool()); return;
    case METHOD_SET_CAMERA_REFERENCE_MODE: SetCameraReferenceMode(in.Int()); return;
    // The base gets the untouched argument block, not the reader, and may write the result, which
    // the cases above leave alone.
    default: GAMEPLAY_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT

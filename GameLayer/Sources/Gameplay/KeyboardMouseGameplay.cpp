/*
 * Steers the controlled entity from the keyboard and the mouse buttons. Input events mostly record
 * state, which Update then turns into walk, run, turn or stop calls on the entity.
 * m_cameraRelative picks one of two schemes: the keys give a heading against a stored camera
 * frame, or left and right rotate the entity while forward and back move it. Both schemes take
 * their heading from GetMoveHeading, which also refreshes the camera frame, and both follow the
 * stairs frame instead while it is active and the motion kit can use stairs.
 */
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body in turn names that
// descriptor.
void InitKeyboardMouseGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_keyboardMouseDescriptor(VYN_STRING(""), KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(KEYBOARD_MOUSE_GAMEPLAY)),
                                                        &InitKeyboardMouseGameplayClass, VYN_STRING(""),
                                                        MULTI_DEVICE_GAMEPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_keyboardMouseImage(KCORE::IMAGE_FAMILY_CLASS, KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID,
                                                          KEYBOARD_MOUSE_GAMEPLAY::IMAGE_SIZE,
                                                          "KEYBOARD_MOUSE_GAMEPLAY",
                                                          &KEYBOARD_MOUSE_GAMEPLAY::BuildImageLayout);

// The argument letters have to agree with what CallMethod reads: "b" goes with in.Bool() and "i"
// with in.Int().
constexpr KSERV::SCRIPT_METHOD_SIGNATURE KEYBOARD_MOUSE_METHODS[] = {
    {KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_CAMERA_RELATIVE, "b", '-'},
    {KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_FRAME_MODE, "i", '-'},
};

// The callback receives no method number, so each number gets its own instantiation with N built
// in. self points to a COM_INSTANCE, not to the gameplay; a null pointer or a reference to another
// class does nothing. The return value is 0 in every case, and results travel through result.
template <int32_t N>
int32_t KeyboardMouseMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (KEYBOARD_MOUSE_GAMEPLAY* gameplay = KEYBOARD_MOUSE_GAMEPLAY::From(*reference))
    gameplay->CallMethod(N, arguments, result);
  return 0;
}

void InitKeyboardMouseGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<KEYBOARD_MOUSE_GAMEPLAY, &s_keyboardMouseDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_CAMERA_RELATIVE,
                         &KeyboardMouseMethod<KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_CAMERA_RELATIVE>);
  KSERV::AddScriptMethod(descriptor, KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_FRAME_MODE,
                         &KeyboardMouseMethod<KEYBOARD_MOUSE_GAMEPLAY::METHOD_SET_FRAME_MODE>);
  descriptor->SetPauseMethods(GAMEPLAY_ABC::METHOD_PAUSE, GAMEPLAY_ABC::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

// Upper bound for one frame's keyed rotation: however long the frame lasted, the entity turns by
// 90 degrees at most.
constexpr float KBM_HALF_PI = 1.5707964f;

}  // namespace

// ---------------------------------------------------------------- life

KEYBOARD_MOUSE_GAMEPLAY::KEYBOARD_MOUSE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MULTI_DEVICE_GAMEPLAY_ABC(descriptor, handle) {
  SetLookDeadZone(DEFAULT_LOOK_DEAD_ZONE);
  // Pad or observer may be absent; the mode is then left unset and construction goes on.
  if (PAD* pad = GetPadDevice()) {
    if (KSERV::DEVICE_OBSERVER* observer = pad->GetObserver()) observer->SetMode(PAD_OBSERVER_MODE);
  }
}

KEYBOARD_MOUSE_GAMEPLAY::~KEYBOARD_MOUSE_GAMEPLAY() {
  // An active gameplay that goes leaves the display's flag down.
  if (IsActive()) WORLD::SetKeyboardMouseGameplayActive(false);
}

KCOM::COMMUNICATOR_DESCRIPTOR* KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor() { return &s_keyboardMouseDescriptor; }

KEYBOARD_MOUSE_GAMEPLAY* KEYBOARD_MOUSE_GAMEPLAY::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<KEYBOARD_MOUSE_GAMEPLAY>(GAMEPLAY_ABC::From(reference));
}

// Reads the shared flag instead of walking the gameplays, so it depends on SetActive and the
// destructor keeping that flag up to date.
bool KEYBOARD_MOUSE_GAMEPLAY::IsAnyActive() { return WORLD::IsKeyboardMouseGameplayActive(); }

// ---------------------------------------------------------------- switches

void KEYBOARD_MOUSE_GAMEPLAY::SetActive(bool on) {
  // The state is read before and after the base call because the base may refuse the switch. The
  // entity's animation is touched only on a real change, so a repeated SetActive(true) does not
  // throw it back to standing.
  const bool was = IsActive();
  GAMEPLAY_ABC::SetActive(on);
  const bool now = IsActive();
  if (now != was) {
    if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) {
      if (now)
        entity->ResetToStand();
      else
        entity->PauseAnimation();
    }
  }
  // The gameplay's real state: a refused switch (no entity) changes
  // nothing.
  WORLD::SetKeyboardMouseGameplayActive(now);
}

// Keys held for the old entity must not set the new one moving. A key that is still down counts
// again only with its next event.
void KEYBOARD_MOUSE_GAMEPLAY::OnEntityChanged() {
  m_keys[SLOT_FORWARD] = false;
  m_keys[SLOT_BACK] = false;
  m_keys[SLOT_LEFT] = false;
  m_keys[SLOT_RIGHT] = false;
  m_mouseSteer = false;
}

// ---------------------------------------------------------------- input

void KEYBOARD_MOUSE_GAMEPLAY::OnKeyEvent(int32_t key, int32_t value) {
  const bool pressed = value > 0;
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  // The first match wins: if two actions share a key code, only the earlier one in this chain
  // reacts.
  if (key == ConfiguredKeyCode(KEY_FORWARD)) {
    m_keys[SLOT_FORWARD] = pressed;
  } else if (key == ConfiguredKeyCode(KEY_BACK)) {
    m_keys[SLOT_BACK] = pressed;
  } else if (key == ConfiguredKeyCode(KEY_LEFT)) {
    m_keys[SLOT_LEFT] = pressed;
  } else if (key == ConfiguredKeyCode(KEY_RIGHT)) {
    m_keys[SLOT_RIGHT] = pressed;
  } else if (key == ConfiguredKeyCode(KEY_RUN)) {
    SetRunButton(pressed ? 1 : 0);
  } else if (config != nullptr && key == config->GetKeyCode(KEY_FREE_LOOK)) {
    // Pending input is dropped on press and on release alike, so neither mode starts with what was
    // gathered in the other. Without a config this key is not matched.
    ClearPending();
    SetMiddleButtonHeld(value != 0);
  }
}

void KEYBOARD_MOUSE_GAMEPLAY::EnableDevice(int32_t button, int32_t value) {
  MULTI_DEVICE_GAMEPLAY_ABC::EnableDevice(button, value);
  // The base call comes first so that these tests see the button state after it. Both buttons
  // together count as forward in the updates; letting go of either ends that.
  if (IsRightButtonHeld() && IsLeftButtonHeld()) {
    SetMouseSteering(true);
    m_mouseSteer = true;
    SetButtonChord(true);
  } else {
    m_mouseSteer = false;
  }
}

// ---------------------------------------------------------------- heading

void KEYBOARD_MOUSE_GAMEPLAY::RefreshCameraFrame() {
  // While the entity stands, the stored frame follows the camera. Once it moves the frame is left
  // alone here, so a swinging camera does not bend its path, except in FRAME_FROM_LAST_STAND,
  // where the frame keeps following and m_startFrame is the one held still.
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  if (system == nullptr || !system->HasCamera()) return;
  QUATERNION camera;
  if (GetCameraRotation(camera)) {
    if (GetMoveState() == MOVE_STOP) {
      // Has to come before SetCameraFrame overwrites the value: m_startFrame is the frame of the
      // previous refresh, and it stays fixed once movement begins.
      if (m_frameMode == FRAME_FROM_LAST_STAND) m_startFrame = GetCameraFrame();
      SetCameraFrame(camera);
      if (m_frameMode == FRAME_RESYNC_ON_KEYS) m_resetReference = true;
    } else if (m_frameMode == FRAME_FROM_LAST_STAND) {
      SetCameraFrame(camera);
    }
  }
  // TakeCameraChange stands first so that it is called in every mode, not just in the one that
  // uses its answer.
  if (TakeCameraChange() && m_frameMode == FRAME_RESYNC_ON_KEYS) m_resetReference = true;
}

float KEYBOARD_MOUSE_GAMEPLAY::GetMoveHeading() {
  RefreshCameraFrame();
  if (!m_cameraRelative) {
    // Left and right together cancel out, and mouse steering supplies its own heading later, so
    // both cases give 0.
    if (m_keys[SLOT_LEFT] == m_keys[SLOT_RIGHT] || m_mouseSteer) return 0.0f;
    float rate = 0.0f;
    if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) {
      if (HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit())) rate = kit->GetMinTurnSpeed();
    }
    // Here the heading is this frame's share of a turn: a speed of 90 with a frame step of 1 gives
    // 3. Left is positive, and without a human kit the rate stays 0.
    const float turn = rate * MOTION_KIT::GetFrameStep() / 30.0f;
    return m_keys[SLOT_LEFT] ? turn : -turn;
  }

  VECTOR v(0.0f, 0.0f, 0.0f);
  // Later lines overwrite earlier ones, so back beats forward and right beats left. Forward with
  // left gives (-1, 0, -1), about (-0.71, 0, -0.71) once normalised.
  if (m_keys[SLOT_FORWARD] || m_mouseSteer) v.z = -1.0f;
  if (m_keys[SLOT_BACK]) v.z = 1.0f;
  if (m_keys[SLOT_LEFT]) v.x = -1.0f;
  if (m_keys[SLOT_RIGHT]) v.x = 1.0f;
  // With no key down the length is 0, so any positive m_minInput returns here before a zero vector
  // would be normalised.
  if (v.GetLength() < m_minInput) return 0.0f;
  v.SetUnitLength();

  const bool hasSystem = GetCameraSystemObject() != nullptr;
  // The first direction after a reset becomes the reference. When the keys swing away from it by
  // more than m_resyncAngle, the current camera is taken as the new frame, once until the next
  // reset. With an angle of 45, going from forward to left alone is 90 degrees and resyncs. If the
  // camera gives no rotation, m_resynced stays false and the next call tries again.
  if (m_frameMode == FRAME_RESYNC_ON_KEYS) {
    if (m_resetReference) {
      m_referenceDir = v;
      m_resynced = false;
      m_resetReference = false;
    }
    if (!m_resynced) {
      QUATERNION turn;
      turn.SetRotationArc(m_referenceDir, v);
      QUATERNION camera;
      if (std::fabs(YawDegrees(turn)) > m_resyncAngle && hasSystem && GetCameraRotation(camera)) {
        SetCameraFrame(camera);
        m_resynced = true;
      }
    }
  }

  const float heading =
      GetCameraRelativeHeading(m_frameMode == FRAME_FROM_LAST_STAND ? m_startFrame : GetCameraFrame(), v);

  // The frame is replaced after the heading was worked out, so this call still answers by the old
  // frame and the new one counts from the next call.
  if (m_frameMode == FRAME_RESYNC_ON_HEADING && std::fabs(heading) > m_resyncAngle && hasSystem) {
    QUATERNION camera;
    if (GetCameraRotation(camera)) SetCameraFrame(camera);
  }
  return heading;
}

// The direction comes from the facing found when the stairs frame was built, not from the keys.
// The move state is set whatever the entity's walk call answers.
bool KEYBOARD_MOUSE_GAMEPLAY::WalkOnStairs(float degrees) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return false;
  if (IsFacingUp()) {
    SetMoveState(MOVE_UPSTAIRS);
    return entity->WalkUpstairs(degrees);
  }
  SetMoveState(MOVE_DOWNSTAIRS);
  return entity->WalkDownstairs(degrees);
}

// ---------------------------------------------------------------- updates

void KEYBOARD_MOUSE_GAMEPLAY::Update() {
  if (m_cameraRelative)
    UpdateCameraRelative();
  else
    UpdateTurnAndWalk();
}

// On flat ground both updates set the collision state to 0 before choosing a move, so the 1 set
// here lasts only as long as running goes on. Runs on stairs call the entity directly and leave
// that state alone.
void KEYBOARD_MOUSE_GAMEPLAY::RunAndMark(float heading) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  entity->Run(heading);
  SetMoveState(MOVE_RUN);
  SetEntityCollisionState(1);
}

void KEYBOARD_MOUSE_GAMEPLAY::UpdateCameraRelative() {
  COM_INSTANCE kitReference;
  SCRIPT_ENTITY_ABC* entity = GetSteeredEntity(kitReference);
  if (entity == nullptr) return;
  // Asked for even when no key is down, because the call also keeps the camera frame current while
  // the entity stands.
  const float h = GetMoveHeading();
  MOTION_KIT* kit = MOTION_KIT::From(kitReference);
  HUMAN_MOTION_KIT* human = HUMAN_MOTION_KIT::From(kitReference);
  entity->SetAnimationSpeedFactor(kit != nullptr ? kit->GetSpeedScale() : 1.0f);
  const bool anyKey = m_keys[SLOT_FORWARD] || m_keys[SLOT_BACK] || m_keys[SLOT_LEFT] || m_keys[SLOT_RIGHT] || m_mouseSteer;
  const bool kitRuns = human != nullptr && human->IsRunCapable();
  const bool running = IsRunButton() && kitRuns && IsRunAllowed();
  const bool stairs = kit != nullptr && kit->IsStairsCapable() && IsStairsFrameActive();

  if (!stairs) {
    SetEntityCollisionState(0);
    if (anyKey) {
      if (running) {
        RunAndMark(h);
      } else {
        entity->Walk(h);
        SetMoveState(MOVE_WALK);
      }
    } else {
      entity->StopMoving(h);
      SetMoveState(MOVE_STOP);
    }
    return;
  }

  // From here on two headings are in play: h is what the keys ask for, s is what lines the entity
  // up with the stairs.
  const float s = GetStairsHeadingOffset();
  if (!anyKey) {
    entity->StopMoving(h);
    SetMoveState(MOVE_STOP);
    return;
  }
  // A large heading means turning round on the stairs. While such a turn is under way nothing more
  // is asked for, and ReverseOnStairs follows only when the entity accepts the request, so one
  // turn flips the frame once.
  if (std::fabs(h) > STAIRS_TURN_DEGREES && !entity->IsRunning()) {
    if (entity->IsOrientingOnStairs()) return;
    if (entity->OrientOnStairs(h)) ReverseOnStairs();
    return;
  }
  // A runner turns round by Run(180) instead. During the turn it is given the key heading,
  // otherwise the stairs offset, which keeps it in line with the steps.
  if (running) {
    const bool turning = entity->IsTurning();
    if (std::fabs(h) > STAIRS_RUN_TURN_DEGREES && !turning) {
      if (entity->Run(180.0f)) ReverseOnStairs();
    } else {
      entity->Run(turning ? h : s);
    }
  } else {
    WalkOnStairs(s);
  }
  // Forward motion follows the stairs, so the keys' sideways share is added as a small shift;
  // StrafeOnStairs ignores headings at or past its limit.
  StrafeOnStairs(h);
}

// Turns the scene node directly about the Y axis, without any animation; the callers pass the
// amount for one frame.
void KEYBOARD_MOUSE_GAMEPLAY::RotateEntity(float radians) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  M3D::NODE* node = entity != nullptr ? entity->GetNode() : nullptr;
  if (node == nullptr) return;
  MATRIX turn;
  turn.SetIdentity();
  turn.SetRotationY(radians);
  MATRIX global;
  global.SetMul(turn, node->GetGlobalMatrix());
  node->SetGlobalMatrix(global);
}

void KEYBOARD_MOUSE_GAMEPLAY::EndTurnAnimation() {
  // Lets callers run this every frame: the entity is put back to standing only if
  // PlayTurnAnimation really started something.
  if (!m_turnAnimPlaying) return;
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) entity->ResetToStand();
  m_turnAnimPlaying = false;
}

void KEYBOARD_MOUSE_GAMEPLAY::PlayTurnAnimation(const COM_INSTANCE& kitReference, bool left) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  MOTION_KIT* kit = MOTION_KIT::From(kitReference);
  MOTION_KIT_DATA* data = kit != nullptr ? kit->GetDataObject() : nullptr;
  if (entity == nullptr || data == nullptr) return;
  const float wanted = left ? 90.0f : -90.0f;
  const MOTION_KIT_ANIM* chosen = nullptr;
  // The loop runs to the end on purpose of its test: among several ORIENT records that cover the
  // wanted heading, the last one is used.
  for (int32_t i = 0; i < data->GetAnimationCount(); ++i) {
    const MOTION_KIT_ANIM* record = data->GetRecord(i);
    if (record != nullptr && record->attitudeCode == HUMAN_MOTION_KIT::ORIENT && record->CoversHeading(wanted))
      chosen = record;
  }
  if (chosen == nullptr) return;
  ANIM* source = chosen->GetAnim();
  if (source == nullptr) return;
  // A fresh ANIM takes the source's animation and speed, so the flags and repeat count set below
  // do not alter the kit's own object.
  COM_INSTANCE made(ANIM::GetClassDescriptor()->CreateInstance());
  auto* anim = KCOM::OfClass<ANIM>(made.GetCommunicator(0));
  if (anim == nullptr) return;
  anim->SetAnimation(source->GetAnimation());
  anim->SetFlagA(false);
  anim->SetFlagB(true);
  anim->SetFlagC(true);
  anim->SetFlagD(true);
  anim->SetFlagE(true);
  anim->SetFlagF(true);
  anim->SetRepeatCount(0);
  anim->SetSpeed(source->GetSpeed());
  entity->PlayAnimation(made, TURN_ANIM_BLEND);
  // Reached only after a start. If a step above failed, the flag stays false and the next frame of
  // the spot turn tries again.
  m_turnAnimPlaying = true;
}

void KEYBOARD_MOUSE_GAMEPLAY::UpdateTurnAndWalk() {
  COM_INSTANCE kitReference;
  SCRIPT_ENTITY_ABC* entity = GetSteeredEntity(kitReference);
  if (entity == nullptr) return;

  // The plane camera looks with the mouse while both buttons are held.
  const bool bothButtons = IsLeftButtonHeld() && IsRightButtonHeld();
  GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer();
  const bool mouseLook = config == nullptr || config->GetFlagJ();
  CAM_SYSTEM_ABC* system = GetCameraSystemObject();
  auto* plane = system != nullptr && system->GetSystemKind() == CAM_SYSTEM_ABC::KIND_PLANE
                    ? KCOM::OfClass<PLANE_SYSTEM>(system)
                    : nullptr;
  // m_mousePlaneLook remembers that the look flag was raised here, so releasing the buttons does
  // not lower a flag that something else raised. Without a config, mouse look counts as allowed.
  if (bothButtons && plane != nullptr && mouseLook) {
    plane->SetLookFlag(true);
    m_mousePlaneLook = true;
  } else if (!bothButtons && m_mousePlaneLook) {
    if (plane != nullptr) plane->SetLookFlag(false);
    m_mousePlaneLook = false;
  }

  float t = GetMoveHeading();
  // The heading may have let the entity go (scripts do not run here, but
  // the camera system's answers come from loaded objects).
  entity = GetEntityObject();
  if (entity == nullptr) return;
  const float dtMs = GetGameTimeStepMs();
  MOTION_KIT* kit = MOTION_KIT::From(kitReference);
  HUMAN_MOTION_KIT* human = HUMAN_MOTION_KIT::From(kitReference);
  const bool kitRuns = human != nullptr && human->IsRunCapable();
  const bool running = IsRunButton() && IsRunAllowed() && kitRuns;
  const bool stairs = kit != nullptr && kit->IsStairsCapable() && IsStairsFrameActive();
  // When there is no kit this binds to a temporary, which the const reference keeps alive to the
  // end of the function.
  const COM_INSTANCE& data = kit != nullptr ? kit->GetData() : COM_INSTANCE();
  // The order matters: the handle is dereferenced only after the null and address tests. A turning
  // kit is rotated by hand while walking and can walk backwards; other kits turn round instead.
  const bool turningKit = !data.IsNull() && COM_HANDLE::IsHandleAddress(data.GetHandle()) &&
                          data.GetHandle()->GetObjectId() == TURNING_KIT_DATA_ID;
  const bool forward = m_keys[SLOT_FORWARD] || m_mouseSteer;

  if (stairs) {
    const float s = GetStairsHeadingOffset();
    if (!forward && !m_keys[SLOT_BACK]) {
      entity->StopMoving(t);
      return;
    }
    // Back on the stairs means a half turn, not walking backwards. The frame is reversed only when
    // the entity accepts the turn, and no second request is made while one is under way.
    if (m_keys[SLOT_BACK] && !entity->IsRunning()) {
      if (!entity->IsOrientingOnStairs() && entity->OrientOnStairs(180.0f)) ReverseOnStairs();
      return;
    }
    if (running) {
      const bool turning = entity->IsTurning();
      // Only a back press outside a turn starts Run(180); during the turn the runner gets t, and
      // otherwise the stairs offset s.
      if (!m_keys[SLOT_BACK] || turning) {
        entity->Run(turning ? t : s);
      } else if (entity->Run(180.0f)) {
        ReverseOnStairs();
      }
    } else {
      WalkOnStairs(s);
    }
    StrafeOnStairs(t);
    return;
  }

  SetEntityCollisionState(0);
  // Left gives 1, right gives -1, and both together 0, which counts as no turn.
  const int32_t side = (m_keys[SLOT_LEFT] ? 1 : 0) - (m_keys[SLOT_RIGHT] ? 1 : 0);
  if (forward) {
    EndTurnAnimation();
    // Forward and back held together ask for a half turn, unless the mouse steers or the entity is
    // already turning.
    if (m_keys[SLOT_BACK] && !m_mouseSteer && !entity->IsTurning()) t = 180.0f;
    if (m_mouseSteer) {
      // Smoothing that does not depend on frame length: the part left over shrinks by STEER_DECAY
      // for every STEER_DECAY_MS. With a decay of 0.5, one such span gives k = 0.5 and two spans
      // 0.75.
      const float k = 1.0f - std::pow(STEER_DECAY, dtMs / STEER_DECAY_MS);
      const float factor = config != nullptr ? config->GetMouseFactor(1) : 1.0f;
      // r is the heading still owed plus this frame's mouse movement, held within the limit. t
      // takes the share k and the rest is carried over: with t at 0, r = 20 and k = 0.5, 10 is
      // used now and 10 kept, then 5 and 5 if the mouse rests.
      const float r = std::clamp(m_steerHeading - static_cast<float>(GetPendingX()) * dtMs * STEER_PER_UNIT * factor,
                                 -STEER_LIMIT, STEER_LIMIT);
      t = t + (r - t) * k;
      m_steerHeading = r - t;
    } else {
      m_steerHeading = 0.0f;
    }
    // An orientation or turn already playing is left to finish before a new walk or run is given.
    if (entity->IsOrienting() || entity->IsTurning()) return;
    if (running) {
      RunAndMark(t);
    } else {
      entity->Walk(t);
      SetMoveState(MOVE_WALK);
    }
    // A turning kit also has its node rotated by hand. Keys turn it at WALK_TURN_RATE in the
    // direction of side; the mouse turns it by a hundredth of t in radians, so a t of 10 gives
    // 0.1, about 5.7 degrees.
    if (turningKit && !m_turnAnimPlaying) {
      if (side != 0 && !m_mouseSteer)
        RotateEntity(std::min(dtMs * WALK_TURN_RATE, KBM_HALF_PI) * static_cast<float>(side));
      else if (m_mouseSteer)
        RotateEntity(0.01f * t);
    }
    return;
  }

  // Not moving forward: heading still owed from mouse steering is dropped, so it cannot swing the
  // next start.
  m_steerHeading = 0.0f;
  if (side != 0 && !m_keys[SLOT_BACK]) {
    // A turn on the spot.
    RotateEntity(std::min(dtMs * SPOT_TURN_RATE, KBM_HALF_PI) * static_cast<float>(side));
    // Started once per turn; the node rotation above goes on every frame while the animation
    // plays.
    if (!m_turnAnimPlaying) PlayTurnAnimation(kitReference, side > 0);
    return;
  }
  if (m_keys[SLOT_BACK]) {
    if (turningKit) {
      entity->Walk(t + 180.0f);
      SetMoveState(MOVE_WALK);
    } else {
      EndTurnAnimation();
      entity->Orient(180.0f);
    }
    return;
  }
  // Reached with no movement key down, or with left and right cancelling each other.
  EndTurnAnimation();
  entity->StopMoving(0.0f);
  SetMoveState(MOVE_STOP);
}

// ---------------------------------------------------------------- image and script side

void KEYBOARD_MOUSE_GAMEPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  MULTI_DEVICE_GAMEPLAY_ABC::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<KEYBOARD_MOUSE_GAMEPLAY>;
  // The four keys are stored as one array field placed at the forward key's offset, so the other
  // three offsets must follow it in slot order. Changing a SLOT_ constant or an offset alone stops
  // the build.
  static_assert(KEY_BACK_OFFSET == KEY_FORWARD_OFFSET + SLOT_BACK && KEY_LEFT_OFFSET == KEY_FORWARD_OFFSET + SLOT_LEFT &&
                KEY_RIGHT_OFFSET == KEY_FORWARD_OFFSET + SLOT_RIGHT);
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_keys>(KEY_FORWARD_OFFSET));
  layout.AddField(FIELDS::Bool<&KEYBOARD_MOUSE_GAMEPLAY::m_mouseSteer>(MOUSE_STEER_OFFSET));
  layout.AddField(FIELDS::Bool<&KEYBOARD_MOUSE_GAMEPLAY::m_mousePlaneLook>(MOUSE_PLANE_LOOK_OFFSET));
  layout.AddField(FIELDS::Bool<&KEYBOARD_MOUSE_GAMEPLAY::m_turnAnimPlaying>(TURN_ANIM_PLAYING_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_steerHeading>(STEER_HEADING_OFFSET));
  layout.AddField(FIELDS::Bool<&KEYBOARD_MOUSE_GAMEPLAY::m_cameraRelative>(CAMERA_RELATIVE_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_frameMode>(FRAME_MODE_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_startFrame>(START_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_referenceDir>(REFERENCE_DIR_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_minInput>(MIN_INPUT_OFFSET));
  layout.AddField(FIELDS::Value<&KEYBOARD_MOUSE_GAMEPLAY::m_resyncAngle>(RESYNC_ANGLE_OFFSET));
  layout.AddField(FIELDS::Bool<&KEYBOARD_MOUSE_GAMEPLAY::m_resynced>(RESYNCED_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* KEYBOARD_MOUSE_GAMEPLAY::GetMethodSignatures(int32_t& count) {
  // Counted from the table, so a new row needs no change here, only its registration and a case in
  // CallMethod.
  count = static_cast<int32_t>(sizeof(KEYBOARD_MOUSE_METHODS) / sizeof(KEYBOARD_MOUSE_METHODS[0]));
  return KEYBOARD_MOUSE_METHODS;
}

void KEYBOARD_MOUSE_GAMEPLAY::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_CAMERA_RELATIVE: m_cameraRelative = in.Bool(); return;
    // Stored without a range check. A value that matches none of the tested FRAME_ modes takes the
    // frame while standing and never resyncs on the move.
    case METHOD_SET_FRAME_MODE: m_frameMode = in.Int(); return;
    // Numbers not handled here go to the base with the untouched argument pointer, so the base
    // reads the block from its start.
    default: MULTI_DEVICE_GAMEPLAY_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT

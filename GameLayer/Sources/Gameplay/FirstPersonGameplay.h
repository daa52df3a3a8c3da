#pragma once
// SINT::FIRST_PERSON_GAMEPLAY (class id 4161, a multi-device gameplay;
// its descriptor's parent is the gameplay base's): walks an invisible body
// through the world and sets a script camera at eye height above it, with
// a head bob, a slow idle sway, a fixed pitch and scripted turns. It has no
// camera system: the camera is the entity it is given.
//
// Entities: SetEntity takes only a script camera (entity kind 0 or 7); the
// first accepted call makes the body, a new SCRIPT_CAMERA that becomes the
// controlled entity, triggers zones and has a collision entity for its
// node; every accepted call makes the given entity the camera. Anything else
// is warned about (naming the gameplay) and changes nothing; so is a camera
// system (SetCameraSystem). The body goes with the gameplay: out of its
// world or area, its zone triggering and its collision entity.
//
// Input (the mouse control is the game configuration's mouse mode):
//   mouse: with mouse control, X movement sets the turn input to
//     trunc(sensitivity x value x 80); button 1 is the right button, button
//     0 the fire button; both held raise the frame's mouse-steering flag.
//   keyboard: the configuration's forward key sets the forward input to
//     -1000 while held, its back key to 1000; released, 0.
//   pad (without mouse control): axis kind 3 sets the turn input, kind 4
//     the forward input.
//
// Each update (dt = the main clock's frame step within [0, 3], / 30 s):
//   1. a body in neither a world nor an area joins the camera's area, else
//      its world (when the camera has neither, the update stops there,
//      warned once until the camera has a place);
//   2. the body's node follows the camera node's father (global position
//      kept);
//   3. the camera stands at the body's position raised by the eye height and
//      the bob, (cos(2 pi phase / period + pi) + 1) x height / 2, turned as
//      body x half turn about Y x pitch x roll x sway;
//   4. the motion step: with mouse control both buttons walk forward at
//      full input (a latch shared by all first-person gameplays stops the
//      walk once when they part), forward input x 0.0005 x dt, turning at
//      turn input x 0.1 x dt only while the right button is held; without,
//      inputs below 200 count as none (the bob then runs on to the end of
//      its cycle), forward / 1000 x walk speed x dt and turn / 1000 x turn
//      speed x dt. A scripted turn moves 90 x rate degrees a second, ends
//      exactly on its angle, and holds the walk;
//   5. the bob phase advances by the distance, wrapping at the period and
//      changing the roll's side;
//   6. the camera's rotation is kept and UpdateCamera runs (free look of a
//      camera icon, with the base's look inputs);
//   7. the body moves by -f x 100 along its own z and turns by -y degrees
//      about Y (normalised); with mouse control the turn input is consumed.
// A paused gameplay runs UpdateCamera alone, from the kept rotation.
//
// Script methods 54 to 67 (in place of the multi-device base's 54): the
// walk and turn speeds, bob period, height and roll, sway amplitude and
// period, eye height, the body's position and rotation (warned, the
// identity answered, without a body), the pitch, TurnBy (angle, rate: the
// angle brought into [-180, 180] by one turn at most) and IsTurning.
// Registered as a pausable class.
//
// Stored image (32-bit layout): the multi-device gameplay's 148 bytes,
// then camera 148, turn input 152, forward input 156, walk speed 160, turn
// speed 164, bob phase 168, bob height 172, bob roll 176, bob period 180,
// bob side 184 (byte), sway amplitude 188, sway period 192, sway time 196,
// eye height 200, turn remaining 204, turn rate 208, turning 212, fire
// button 213 (bytes), camera parent 216, kept camera rotation 220 (16),
// pitch 236; 240 bytes.
//
// Main thread only: device callbacks during the input update, updates in
// the script manager's frame update.

#include <cstdint>

#include "GameLayer/Sources/Gameplay/MultiDeviceGameplayAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN::SINT {

class SCRIPT_CAMERA;

class FIRST_PERSON_GAMEPLAY : public MULTI_DEVICE_GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4161;
  static constexpr float DEFAULT_WALK_SPEED = 1.0f;
  static constexpr float DEFAULT_TURN_SPEED = 90.0f;
  static constexpr float DEFAULT_BOB_HEIGHT = 2.0f;
  static constexpr float DEFAULT_BOB_ROLL = 0.1f;
  static constexpr float DEFAULT_BOB_PERIOD = 0.5f;
  static constexpr float DEFAULT_SWAY_AMPLITUDE = 0.25f;
  static constexpr float DEFAULT_SWAY_PERIOD = 4000.0f;
  static constexpr float DEFAULT_EYE_HEIGHT = 180.0f;
  static constexpr float DEFAULT_TURN_RATE = 1.0f;
  // Inputs below this (in magnitude) count as none without mouse control.
  static constexpr int32_t INPUT_THRESHOLD = 200;
  // Turn input per unit of mouse X movement, times the sensitivity.
  static constexpr float MOUSE_TURN_PER_UNIT = 80.0f;
  // With mouse control: distance per unit of forward input and degrees per
  // unit of turn input, per second.
  static constexpr float MOUSE_WALK_PER_INPUT = 0.0005f;
  static constexpr float MOUSE_TURN_PER_INPUT = 0.1f;
  // Degrees a second of a scripted turn at rate 1.
  static constexpr float SCRIPTED_TURN_SPEED = 90.0f;
  // The body moves this far per unit of distance.
  static constexpr float DISTANCE_SCALE = 100.0f;

  // Places of the walking keys in the game configuration's key codes.
  enum KEY_INDEX : int32_t {
    KEY_INDEX_FORWARD = 1,
    KEY_INDEX_BACK = 2,
  };

  enum METHOD : int32_t {
    METHOD_SET_WALK_SPEED = 54,
    METHOD_SET_TURN_SPEED,
    METHOD_SET_BOB_PERIOD,
    METHOD_SET_BOB_HEIGHT,
    METHOD_SET_BOB_ROLL,
    METHOD_SET_SWAY_AMPLITUDE,
    METHOD_SET_SWAY_PERIOD,
    METHOD_SET_EYE_HEIGHT,
    METHOD_SET_BODY_POSITION,
    METHOD_SET_BODY_ROTATION,
    METHOD_GET_BODY_ROTATION,
    METHOD_SET_PITCH,
    METHOD_TURN_BY,
    METHOD_IS_TURNING,
  };
  static_assert(METHOD_IS_TURNING == 67);

  // Stored image offsets.
  static constexpr uint32_t CAMERA_OFFSET = 148;
  static constexpr uint32_t TURN_INPUT_OFFSET = 152;
  static constexpr uint32_t FORWARD_INPUT_OFFSET = 156;
  static constexpr uint32_t WALK_SPEED_OFFSET = 160;
  static constexpr uint32_t TURN_SPEED_OFFSET = 164;
  static constexpr uint32_t BOB_PHASE_OFFSET = 168;
  static constexpr uint32_t BOB_HEIGHT_OFFSET = 172;
  static constexpr uint32_t BOB_ROLL_OFFSET = 176;
  static constexpr uint32_t BOB_PERIOD_OFFSET = 180;
  static constexpr uint32_t BOB_SIDE_OFFSET = 184;
  static constexpr uint32_t SWAY_AMPLITUDE_OFFSET = 188;
  static constexpr uint32_t SWAY_PERIOD_OFFSET = 192;
  static constexpr uint32_t SWAY_TIME_OFFSET = 196;
  static constexpr uint32_t EYE_HEIGHT_OFFSET = 200;
  static constexpr uint32_t TURN_REMAINING_OFFSET = 204;
  static constexpr uint32_t TURN_RATE_OFFSET = 208;
  static constexpr uint32_t TURNING_OFFSET = 212;
  static constexpr uint32_t FIRE_BUTTON_OFFSET = 213;
  static constexpr uint32_t CAMERA_PARENT_OFFSET = 216;
  static constexpr uint32_t CAMERA_ROTATION_OFFSET = 220;
  static constexpr uint32_t PITCH_OFFSET = 236;
  static constexpr uint32_t IMAGE_SIZE = 240;

  FIRST_PERSON_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FIRST_PERSON_GAMEPLAY() override;

  // ---- GAMEPLAY_ABC ----
  void Update() override;
  // The base's; switching off ends a scripted turn.
  void SetActive(bool on) override;
  // The base's free look, on the gameplay's camera.
  void SetFreeLookEnabled(bool on) override;
  bool UpdatesWhilePaused() override { return true; }
  void UpdateWhilePaused() override { UpdateCamera(); }
  void SetEntity(const COM_INSTANCE& entity) override;
  // Refused: warned, nothing changes.
  void SetCameraSystem(const COM_INSTANCE& system) override;
  void OnInputEvent(int32_t, int32_t, int32_t) override {}

  // ---- MULTI_DEVICE_GAMEPLAY_ABC ----
  void OnMouseEvent(int32_t kind, int32_t sub, int32_t value) override;
  void OnKeyEvent(int32_t key, int32_t value) override;
  void OnPadEvent(int32_t kind, int32_t sub, int32_t value) override;

  // ---- own operations ----
  // This frame's forward distance and yaw change (degrees); runs the bob on
  // and the scripted turn.
  void ComputeMotion(float& forward, float& yaw);
  // Free look of the camera from the kept rotation (paused) or the camera's
  // own.
  void UpdateCamera() override;

  // The camera (loaded on demand), or null.
  SCRIPT_CAMERA* GetCamera() const;
  const COM_INSTANCE& GetCameraHandle() const { return m_camera; }
  const COM_INSTANCE& GetCameraParent() const { return m_cameraParent; }

  void SetWalkSpeed(float value) { m_walkSpeed = value; }
  float GetWalkSpeed() const { return m_walkSpeed; }
  void SetTurnSpeed(float value) { m_turnSpeed = value; }
  float GetTurnSpeed() const { return m_turnSpeed; }
  void SetBobPeriod(float value) { m_bobPeriod = value; }
  float GetBobPeriod() const { return m_bobPeriod; }
  void SetBobHeight(float value) { m_bobHeight = value; }
  float GetBobHeight() const { return m_bobHeight; }
  void SetBobRoll(float value) { m_bobRoll = value; }
  float GetBobRoll() const { return m_bobRoll; }
  void SetSwayAmplitude(float value) { m_swayAmplitude = value; }
  float GetSwayAmplitude() const { return m_swayAmplitude; }
  void SetSwayPeriod(float value) { m_swayPeriod = value; }
  float GetSwayPeriod() const { return m_swayPeriod; }
  float GetSwayTime() const { return m_swayTime; }
  void SetEyeHeight(float value) { m_eyeHeight = value; }
  float GetEyeHeight() const { return m_eyeHeight; }
  void SetPitch(float degrees) { m_pitch = degrees; }
  float GetPitch() const { return m_pitch; }
  float GetBobPhase() const { return m_bobPhase; }
  void SetBobPhase(float phase) { m_bobPhase = phase; }
  bool GetBobSide() const { return m_bobSide != 0; }
  int32_t GetTurnInput() const { return m_turnInput; }
  int32_t GetForwardInput() const { return m_forwardInput; }
  bool IsFireButtonHeld() const { return m_fireButton != 0; }
  const QUATERNION& GetStoredCameraRotation() const { return m_cameraRotation; }

  // The scripted turn: TurnBy brings the angle into [-180, 180].
  void TurnBy(float degrees, float rate);
  bool IsTurning() const { return m_turning != 0; }
  void SetTurning(bool on) { m_turning = on ? 1 : 0; }
  void SetTurnRemaining(float degrees) { m_turnRemaining = degrees; }
  float GetTurnRemaining() const { return m_turnRemaining; }
  void SetTurnRate(float rate) { m_turnRate = rate; }
  float GetTurnRate() const { return m_turnRate; }

  // The process-wide walking latch of the mouse control.
  static bool IsMouseWalking();
  static void ClearMouseWalking();

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static FIRST_PERSON_GAMEPLAY* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Steps 1 and 2 of the update; false when the body has no place.
  bool PlaceBody(SCRIPT_ENTITY_ABC& body, SCRIPT_CAMERA& camera);
  // Warns that a method needs the body, naming the gameplay.
  void WarnNoBody(const char* operation) const;

  COM_INSTANCE m_camera;
  int32_t m_turnInput = 0;
  int32_t m_forwardInput = 0;
  float m_walkSpeed = DEFAULT_WALK_SPEED;
  float m_turnSpeed = DEFAULT_TURN_SPEED;
  float m_bobPhase = 0.0f;
  float m_bobHeight = DEFAULT_BOB_HEIGHT;
  float m_bobRoll = DEFAULT_BOB_ROLL;
  float m_bobPeriod = DEFAULT_BOB_PERIOD;
  uint8_t m_bobSide = 1;
  float m_swayAmplitude = DEFAULT_SWAY_AMPLITUDE;
  float m_swayPeriod = DEFAULT_SWAY_PERIOD;
  float m_swayTime = 0.0f;
  float m_eyeHeight = DEFAULT_EYE_HEIGHT;
  float m_turnRemaining = 0.0f;
  float m_turnRate = DEFAULT_TURN_RATE;
  uint8_t m_turning = 0;
  uint8_t m_fireButton = 0;
  COM_INSTANCE m_cameraParent;
  QUATERNION m_cameraRotation;
  float m_pitch = 0.0f;
  // Not stored: the placement failure was warned about.
  bool m_placeWarned = false;
};

}  // namespace VYN::SINT

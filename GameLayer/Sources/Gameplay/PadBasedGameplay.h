#pragma once
// SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY (class id 4114): steers the
// controlled character with a joypad. Each frame the left stick (or the
// directional pad) becomes a heading relative to the camera and one motion
// request of the character (walk, run, stop, orient on the spot, walk up or
// down the stairs), and the stick's deflection scales the animation speed.
// The character is moved only through its own motion requests.
//
// Input (OnInputEvent, from the pad made at construction): the stick axes
// (kinds 3 and 4) store their values in analog stick mode, else set the
// digital flags beyond the dead zone (1000 x dead zone); the directional
// pad's buttons (12 up, 13 right, 14 down, 15 left) write full-scale stick
// values when the pad counts as a stick, else set the flags. With the
// defaults the flags are never set.
//
// Steadiness: a change of motion state (stop to walk or run, walk to run,
// moving to stop) waits until the stick's magnitude has stayed within 1000
// x tolerance of the previous frame's for longer than the delay (frame
// steps of 1/30 s); walk and run turns of up to 135 degrees go through at
// once. Every accepted walk or stop and every unsteady frame start the
// steady time again.
//
// Heading (ComputeHeading): degrees from the character's facing. Digital
// flags turn at the kit's minimum turn speed (step x rate / 30 a frame,
// left positive). The stick's direction is read in the camera orientation
// of the base, captured from the camera while stopped; reference mode 1
// captures it again once the stick turns further than the re-reference
// angle from where it pointed at the last reset (a stop or a camera change
// resets), mode 2 once the heading exceeds that angle, mode 3 every frame;
// other modes behave as 0 (captured while stopped only).
//
// A run the kit refuses leaves the motion state as it was; a stick at rest
// gives no heading even with a dead zone of 0. A gameplay that
// comes from an image observes the pad of its image, or a new one when the
// image names none.
//
// Script methods 54 SetDeadZone (float; a value outside [0, 1] is warned
// about and changes nothing), 55 SetSpareValue (float), 56
// SetAnalogStickMode (bool, then ResetInput), 57 SetPadAsStick (bool, then
// ResetInput), 58 SetCameraReferenceMode (int, kept as given). Registered
// as a pausable class (the base's 39 and 40). Stored image (32-bit layout):
// the gameplay's 116 bytes, then stick X 116, stick Y 120, steadiness
// tolerance 124, steadiness delay 128, steady time 132, previous magnitude
// 136, reference direction 144 (16), spare value 160, dead zone 164, run
// speeds 168 and 172, walk speeds 176 and 180, speed factor 184, up 188,
// down 189, left 190, right 191, analog stick mode 192, pad as stick 193,
// re-reference angle 196, reference locked 200, camera reference mode 204;
// 208 bytes.
//
// Main thread only: events arrive from the pad's observer during the input
// update, the update runs in the script manager's frame update.

#include <cstdint>

#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class PAD;

class COMMON_PAD_BASED_ARCADE_GAMEPLAY : public GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4114;
  static constexpr float DEFAULT_STEADINESS_TOLERANCE = 0.05f;
  static constexpr float DEFAULT_STEADINESS_DELAY = 1.0f;
  static constexpr float DEFAULT_SPARE_VALUE = 0.7f;
  static constexpr float DEFAULT_DEAD_ZONE = 0.25f;
  static constexpr float DEFAULT_SPEED_LOW = 0.7f;
  static constexpr float DEFAULT_SPEED_HIGH = 1.1f;
  static constexpr float DEFAULT_REREFERENCE_ANGLE = 20.0f;
  // A turn beyond this many degrees waits for a steady stick when the kit
  // has turn animations for it.
  static constexpr float TURN_WAIT_DEGREES = 135.0f;
  // On stairs, a heading beyond this turns the character round.
  static constexpr float STAIRS_TURN_DEGREES = 90.0f;

  // The directional pad's button codes.
  enum DPAD_BUTTON : int32_t {
    DPAD_UP = 12,
    DPAD_RIGHT = 13,
    DPAD_DOWN = 14,
    DPAD_LEFT = 15,
  };

  enum REFERENCE_MODE : int32_t {
    REFERENCE_AT_STOP = 0,
    REFERENCE_ON_STICK_TURN = 1,
    REFERENCE_ON_HEADING = 2,
    REFERENCE_EVERY_FRAME = 3,
  };

  enum METHOD : int32_t {
    METHOD_SET_DEAD_ZONE = 54,
    METHOD_SET_SPARE_VALUE,
    METHOD_SET_ANALOG_STICK_MODE,
    METHOD_SET_PAD_AS_STICK,
    METHOD_SET_CAMERA_REFERENCE_MODE,
  };

  // Stored image offsets.
  static constexpr uint32_t STICK_X_OFFSET = 116;
  static constexpr uint32_t STICK_Y_OFFSET = 120;
  static constexpr uint32_t STEADINESS_TOLERANCE_OFFSET = 124;
  static constexpr uint32_t STEADINESS_DELAY_OFFSET = 128;
  static constexpr uint32_t STEADY_TIME_OFFSET = 132;
  static constexpr uint32_t PREVIOUS_MAGNITUDE_OFFSET = 136;
  static constexpr uint32_t REFERENCE_DIRECTION_OFFSET = 144;
  static constexpr uint32_t SPARE_VALUE_OFFSET = 160;
  static constexpr uint32_t DEAD_ZONE_OFFSET = 164;
  static constexpr uint32_t RUN_SPEED_LOW_OFFSET = 168;
  static constexpr uint32_t RUN_SPEED_HIGH_OFFSET = 172;
  static constexpr uint32_t WALK_SPEED_LOW_OFFSET = 176;
  static constexpr uint32_t WALK_SPEED_HIGH_OFFSET = 180;
  static constexpr uint32_t SPEED_FACTOR_OFFSET = 184;
  static constexpr uint32_t UP_OFFSET = 188;
  static constexpr uint32_t DOWN_OFFSET = 189;
  static constexpr uint32_t LEFT_OFFSET = 190;
  static constexpr uint32_t RIGHT_OFFSET = 191;
  static constexpr uint32_t ANALOG_STICK_MODE_OFFSET = 192;
  static constexpr uint32_t PAD_AS_STICK_OFFSET = 193;
  static constexpr uint32_t REREFERENCE_ANGLE_OFFSET = 196;
  static constexpr uint32_t REFERENCE_LOCKED_OFFSET = 200;
  static constexpr uint32_t CAMERA_REFERENCE_MODE_OFFSET = 204;
  static constexpr uint32_t IMAGE_SIZE = 208;

  // The defaults; a new pad, observed by the gameplay.
  COMMON_PAD_BASED_ARCADE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COMMON_PAD_BASED_ARCADE_GAMEPLAY() override;

  // ---- GAMEPLAY_ABC ----
  void Update() override;
  // The base's; when the state changed with an entity set: on, the entity
  // stands again; off, its animation stops and nothing more happens. On
  // then resets the input.
  void SetActive(bool on) override;
  void OnInputEvent(int32_t kind, int32_t sub, int32_t value) override;
  // After a load from an image: the image's pad (or a new one) is observed.
  void InstanciateReferences(int32_t value) override;

  // Stick X and Y 0, the four flags clear.
  void ResetInput();

  // ---- the steps of the update ----
  // The stick's magnitude (at most 1000), counting the steady time.
  float GetStickMagnitude();
  // The speed curves for a normalised magnitude n above the dead zone.
  float GetRunSpeed(float n) const;
  float GetWalkSpeed(float n) const;
  float ComputeHeading();
  bool RequestRun(float a);
  void RequestWalk(float a);
  void RequestStop(float a);
  bool RequestStairsWalk(float a);

  // ---- settings (also script methods 54 to 58) ----
  void SetDeadZone(float zone) { m_deadZone = zone; }
  float GetDeadZone() const { return m_deadZone; }
  void SetSpareValue(float value) { m_spareValue = value; }
  float GetSpareValue() const { return m_spareValue; }
  void SetAnalogStickMode(bool on);
  bool IsAnalogStickMode() const { return m_analogStickMode; }
  void SetPadAsStick(bool on);
  bool IsPadAsStick() const { return m_padAsStick; }
  void SetCameraReferenceMode(int32_t mode) { m_cameraReferenceMode = mode; }
  int32_t GetCameraReferenceMode() const { return m_cameraReferenceMode; }
  void SetSpeedFactor(float factor) { m_speedFactor = factor; }
  float GetSpeedFactor() const { return m_speedFactor; }
  void SetSteadinessDelay(float delay) { m_steadinessDelay = delay; }
  float GetSteadinessDelay() const { return m_steadinessDelay; }
  float GetSteadinessTolerance() const { return m_steadinessTolerance; }
  void SetReReferenceAngle(float degrees) { m_reReferenceAngle = degrees; }
  float GetReReferenceAngle() const { return m_reReferenceAngle; }
  void SetRunSpeeds(float low, float high) {
    m_runSpeedLow = low;
    m_runSpeedHigh = high;
  }
  void SetWalkSpeeds(float low, float high) {
    m_walkSpeedLow = low;
    m_walkSpeedHigh = high;
  }

  // ---- state ----
  // The pad behind the base's input-device reference (loaded on demand).
  PAD* GetPadObject() const;
  int32_t GetStickX() const { return m_stickX; }
  int32_t GetStickY() const { return m_stickY; }
  float GetSteadyTime() const { return m_steadyTime; }
  void SetSteadyTime(float time) { m_steadyTime = time; }
  float GetPreviousMagnitude() const { return m_previousMagnitude; }
  const VECTOR& GetReferenceDirection() const { return m_referenceDirection; }
  bool IsReferenceLocked() const { return m_referenceLocked; }
  bool IsUp() const { return m_up; }
  bool IsDown() const { return m_down; }
  bool IsLeft() const { return m_left; }
  bool IsRight() const { return m_right; }

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static COMMON_PAD_BASED_ARCADE_GAMEPLAY* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The camera orientation of the base becomes the camera's rotation (when
  // there is a camera).
  void CaptureCamera();
  // Observes the pad the base names, making one when it names none.
  void ObservePad();
  // Running is possible: run allowed, run button, and a kit that runs.
  bool CanRun() const;

  int32_t m_stickX = 0;
  int32_t m_stickY = 0;
  float m_steadinessTolerance = DEFAULT_STEADINESS_TOLERANCE;
  float m_steadinessDelay = DEFAULT_STEADINESS_DELAY;
  float m_steadyTime = 0.0f;
  float m_previousMagnitude = 0.0f;
  VECTOR m_referenceDirection{0.0f, 0.0f, 0.0f};
  float m_spareValue = DEFAULT_SPARE_VALUE;
  float m_deadZone = DEFAULT_DEAD_ZONE;
  float m_runSpeedLow = DEFAULT_SPEED_LOW;
  float m_runSpeedHigh = DEFAULT_SPEED_HIGH;
  float m_walkSpeedLow = DEFAULT_SPEED_LOW;
  float m_walkSpeedHigh = DEFAULT_SPEED_HIGH;
  float m_speedFactor = 1.0f;
  bool m_up = false;
  bool m_down = false;
  bool m_left = false;
  bool m_right = false;
  bool m_analogStickMode = true;
  bool m_padAsStick = true;
  float m_reReferenceAngle = DEFAULT_REREFERENCE_ANGLE;
  bool m_referenceLocked = false;
  int32_t m_cameraReferenceMode = REFERENCE_AT_STOP;
};

}  // namespace VYN::SINT

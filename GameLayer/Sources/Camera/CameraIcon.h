#pragma once
// SINT::SCRIPT_CAMERA_ICO (class id 4083, a container): a script camera
// that the player turns to look around. Scripts hand it a stick pair
// (method 140, input-axis units, full scale 1000); each frame, while
// active, it puts a yaw offset between the node's heading and pitch and a
// pitch offset after the pitch, on top of the orientation the node has at
// that moment: the yaw target is 90 degrees at full deflection, the pitch
// target the whole room left before looking straight up or down; both
// offsets move at most 0.1 degree per ms and arrive together; in
// first-person mode a yaw under 30% of full scale is dead and the rest a
// turn rate (target x elapsed / 500); the offset rotations are smoothed by
// a slerp that keeps 0.9 of the previous ones.
//
// Every camera icon is in one global list (construction appends, destruction
// erases) that UpdateCameraIcons walks once a frame with the game time step.
// A walk calls the icons present when it starts; an icon destroyed during
// the walk is not called after and costs no other its turn; one made
// during the walk waits for the next.
//
// Gameplays and the first-person camera system write the active and
// first-person flags and call UpdateMatrix, which restarts the offsets from
// zero without turning the node.
//
// Stored image (32-bit layout): the script camera (256 bytes), first-person
// mode 256 (byte), stick x 260, stick y 264, active 268 (byte), current yaw
// 272, current pitch 276, smoothing 280, last update time 284, angular
// speed 288, clock 292, yaw offset rotation 296, pitch offset rotation 312;
// 336 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN::SINT {

class SCRIPT_CAMERA_ICO : public SCRIPT_CAMERA {
 public:
  static constexpr int32_t CLASS_ID = 4083;
  static constexpr float DEFAULT_SMOOTHING = 0.9f;
  // Degrees per millisecond.
  static constexpr float DEFAULT_ANGULAR_SPEED = 0.1f;
  // Full-deflection yaw, degrees.
  static constexpr float FULL_YAW_DEGREES = 90.0f;
  static constexpr float FIRST_PERSON_DEAD_ZONE = 0.3f;
  static constexpr float FIRST_PERSON_RATE_MS = 500.0f;
  static constexpr float MAX_PITCH_ROOM_DEGREES = 90.0f;
  static constexpr float HALF_DEGREE_IN_RADIANS = 0.008726646f;
  static constexpr float QUARTER_TURN_COMPONENT = 0.70710677f;
  static constexpr float MIN_STEP = 0.00001f;

  // Stored image offsets.
  static constexpr uint32_t FIRST_PERSON_OFFSET = 256;
  static constexpr uint32_t STICK_X_OFFSET = 260;
  static constexpr uint32_t STICK_Y_OFFSET = 264;
  static constexpr uint32_t ACTIVE_OFFSET = 268;
  static constexpr uint32_t CURRENT_YAW_OFFSET = 272;
  static constexpr uint32_t CURRENT_PITCH_OFFSET = 276;
  static constexpr uint32_t SMOOTHING_OFFSET = 280;
  static constexpr uint32_t LAST_UPDATE_TIME_OFFSET = 284;
  static constexpr uint32_t ANGULAR_SPEED_OFFSET = 288;
  static constexpr uint32_t CLOCK_OFFSET = 292;
  static constexpr uint32_t YAW_ROTATION_OFFSET = 296;
  static constexpr uint32_t PITCH_ROTATION_OFFSET = 312;
  static constexpr uint32_t IMAGE_SIZE = 336;

  enum METHOD : int32_t {
    METHOD_SET_STICK = 140,
    METHOD_ACTIVATE,
    METHOD_DEACTIVATE,
    METHOD_UPDATE_MATRIX,
  };

  // A script camera of this class (node and engine camera), then the
  // fields at their defaults; joins the list of camera icons.
  SCRIPT_CAMERA_ICO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the list of camera icons.
  ~SCRIPT_CAMERA_ICO() override;

  int32_t GetScriptEntityKind() override { return SEK_CAMERA_ICON; }
  bool IsCameraIcon() const override { return true; }

  // A new run-time camera icon (empty reference when the class is not
  // initialised).
  static COM_INSTANCE Create();
  // The camera icon a reference names, loaded on demand; null otherwise.
  static SCRIPT_CAMERA_ICO* From(const COM_INSTANCE& reference);

  // ---- what scripts, gameplays and camera systems drive ----
  void SetStick(int32_t x, int32_t y) {
    m_stickX = x;
    m_stickY = y;
  }
  int32_t GetStickX() const { return m_stickX; }
  int32_t GetStickY() const { return m_stickY; }
  // Method 141: active, then UpdateMatrix.
  void Activate();
  // Method 142: inactive.
  void Deactivate() { m_active = false; }
  bool IsActive() const { return m_active; }
  void SetActive(bool on) { m_active = on; }
  bool IsFirstPersonMode() const { return m_firstPerson; }
  void SetFirstPersonMode(bool on) { m_firstPerson = on; }
  // Restarts the look offsets from zero; the node keeps its orientation.
  void UpdateMatrix();

  // ---- per frame ----
  // One update at the icon's clock.
  void Update();
  // Advances the clock by the step, then Update.
  void Step(float dtMs);
  float GetCurrentYaw() const { return m_currentYaw; }
  float GetCurrentPitch() const { return m_currentPitch; }
  float GetClock() const { return m_clock; }
  float GetLastUpdateTime() const { return m_lastUpdateTime; }
  float GetSmoothing() const { return m_smoothing; }
  float GetAngularSpeed() const { return m_angularSpeed; }
  const QUATERNION& GetYawOffsetRotation() const { return m_yawRotation; }
  const QUATERNION& GetPitchOffsetRotation() const { return m_pitchRotation; }
  // The pitch room (degrees, at most 90) for the node's pitch quaternion and
  // the direction of the vertical stick.
  static float PitchRoom(const QUATERNION& pitch, int32_t stickY);

  // ---- the list of camera icons ----
  // Every listed icon, first to last: clock += dtMs, then Update.
  static void UpdateCameraIcons(float dtMs);
  // Empties the list without touching the icons.
  static void ClearCameraIcons();
  // Icons listed (places emptied during a walk not counted).
  static int32_t GetCameraIconCount();
  static SCRIPT_CAMERA_ICO* GetCameraIcon(int32_t index);

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  // The arguments and results of methods 140 to 143, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  bool m_firstPerson = false;
  int32_t m_stickX = 0;
  int32_t m_stickY = 0;
  bool m_active = false;
  float m_currentYaw = 0.0f;
  float m_currentPitch = 0.0f;
  float m_smoothing = DEFAULT_SMOOTHING;
  float m_lastUpdateTime = 0.0f;
  float m_angularSpeed = DEFAULT_ANGULAR_SPEED;
  float m_clock = 0.0f;
  QUATERNION m_yawRotation;
  QUATERNION m_pitchRotation;
};

}  // namespace VYN::SINT

#pragma once
// SINT::KEYBOARD_MOUSE_GAMEPLAY (class id 4171): walks, runs and turns the
// controlled character from the keyboard and steers it with the mouse.
//
// Keys: the game configuration's key codes 1 to 5 (forward, back, left,
// right, run; defaults 200, 208, 203, 205, 54) and 9 (free look, no
// default); the first matching code wins. Holding the left and the right
// mouse buttons together walks forward and steers with the accumulated
// mouse X (the frame's mouse-steering flag of the running user actions is
// raised, and the button chord stops the later right release from turning
// the camera mode).
//
// Two control schemes: camera-relative (the default: the keys give a
// direction in the camera's frame; back wins over forward, right over
// left) and turn-and-walk (left and right turn at the motion kit's rate,
// cancelling each other; forward walks, back turns round). Four frame
// modes keep the camera frame the camera-relative heading is taken in:
// 0 taken while standing; 1 taken while standing and again once the keys
// turn more than the resync angle from where they pointed at the last
// reset (a camera change resets); 2 taken again for the next frame once
// the heading exceeds the resync angle; 3 the frame of the last stand,
// tracking the camera while moving.
//
// Headings handed to the entity are degrees relative to its facing; asin
// arguments are kept within [-1, 1] (rounding could give NaN). The
// turn-and-walk steering heading stays within [-90, 90] and decays towards
// the applied heading by 0.9 per 16 ms.
//
// SetActive: the base's, then (when the state really changed and an entity
// is set) the entity stands again (on) or its animations pause (off); the
// process-wide keyboard-and-mouse-gameplay-active flag, which the display
// reads through the game layer's state, takes the new state.
//
// Script methods 55 EM_SetCameraRelative (bool), 56 EM_SetFrameMode (int,
// kept as given; modes other than 1 to 3 behave as 0). Registered as a
// pausable class (the base's 39 and 40). Stored image (32-bit layout): the
// multi-device gameplay's 148 bytes, then the key flags 148 to 151, mouse
// steer 152, mouse plane look 153, turn animation playing 154, steer
// heading 156, camera relative 160, frame mode 164, start frame 168 (16),
// reference direction 192 (16), minimum input 208, resync angle 212,
// resynced 216; 224 bytes.
//
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Gameplay/MultiDeviceGameplayAbc.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class KEYBOARD_MOUSE_GAMEPLAY : public MULTI_DEVICE_GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4171;
  static constexpr float DEFAULT_LOOK_DEAD_ZONE = 0.01f;
  static constexpr float DEFAULT_MIN_INPUT = 0.25f;
  static constexpr float DEFAULT_RESYNC_ANGLE = 20.0f;
  // The pad device's observer notification mode.
  static constexpr int32_t PAD_OBSERVER_MODE = 2;
  // On stairs, a heading beyond this many degrees turns the character
  // round on the stairs.
  static constexpr float STAIRS_TURN_DEGREES = 100.0f;
  static constexpr float STAIRS_RUN_TURN_DEGREES = 90.0f;
  // Mouse steering: the heading is kept within +-STEER_LIMIT and decays by
  // STEER_DECAY per STEER_DECAY_MS; a mouse unit steers STEER_PER_UNIT
  // degrees per ms times the configuration's mouse factor.
  static constexpr float STEER_LIMIT = 90.0f;
  static constexpr float STEER_DECAY = 0.9f;
  static constexpr float STEER_DECAY_MS = 16.0f;
  static constexpr float STEER_PER_UNIT = 0.003f;
  // The motion kit data whose object id gets the data-driven turns.
  static constexpr int32_t TURNING_KIT_DATA_ID = 16;
  // Radians per ms of a key turn while walking (that kit) and on the spot.
  static constexpr float WALK_TURN_RATE = 0.002f;
  static constexpr float SPOT_TURN_RATE = 0.004f;
  // Blend of the turn animation.
  static constexpr int32_t TURN_ANIM_BLEND = 15;

  // Places of the keys in the game configuration's key codes.
  enum KEY_INDEX : int32_t {
    KEY_FORWARD = 1,
    KEY_BACK = 2,
    KEY_LEFT = 3,
    KEY_RIGHT = 4,
    KEY_RUN = 5,
    KEY_FREE_LOOK = 9,
  };

  enum FRAME_MODE : int32_t {
    FRAME_AT_STAND = 0,
    FRAME_RESYNC_ON_KEYS = 1,
    FRAME_RESYNC_ON_HEADING = 2,
    FRAME_FROM_LAST_STAND = 3,
  };

  enum METHOD : int32_t {
    METHOD_SET_CAMERA_RELATIVE = 55,
    METHOD_SET_FRAME_MODE = 56,
  };

  // Stored image offsets.
  static constexpr uint32_t KEY_FORWARD_OFFSET = 148;
  static constexpr uint32_t KEY_BACK_OFFSET = 149;
  static constexpr uint32_t KEY_LEFT_OFFSET = 150;
  static constexpr uint32_t KEY_RIGHT_OFFSET = 151;
  static constexpr uint32_t MOUSE_STEER_OFFSET = 152;
  static constexpr uint32_t MOUSE_PLANE_LOOK_OFFSET = 153;
  static constexpr uint32_t TURN_ANIM_PLAYING_OFFSET = 154;
  static constexpr uint32_t STEER_HEADING_OFFSET = 156;
  static constexpr uint32_t CAMERA_RELATIVE_OFFSET = 160;
  static constexpr uint32_t FRAME_MODE_OFFSET = 164;
  static constexpr uint32_t START_FRAME_OFFSET = 168;
  static constexpr uint32_t REFERENCE_DIR_OFFSET = 192;
  static constexpr uint32_t MIN_INPUT_OFFSET = 208;
  static constexpr uint32_t RESYNC_ANGLE_OFFSET = 212;
  static constexpr uint32_t RESYNCED_OFFSET = 216;
  static constexpr uint32_t IMAGE_SIZE = 224;

  KEYBOARD_MOUSE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~KEYBOARD_MOUSE_GAMEPLAY() override;

  // ---- GAMEPLAY_ABC ----
  void Update() override;
  void SetActive(bool on) override;
  void OnEntityChanged() override;
  void OnInputEvent(int32_t, int32_t, int32_t) override {}

  // ---- MULTI_DEVICE_GAMEPLAY_ABC ----
  void OnKeyEvent(int32_t key, int32_t value) override;
  void OnPadEvent(int32_t, int32_t, int32_t) override {}
  void EnableDevice(int32_t button, int32_t value) override;

  // ---- movement ----
  // The heading change of this frame, degrees.
  float GetMoveHeading();
  // WalkUpstairs (move state 3) when facing up, else WalkDownstairs (4);
  // whether the request was taken.
  bool WalkOnStairs(float degrees);
  // The camera-relative and the turn-and-walk updates.
  void UpdateCameraRelative();
  void UpdateTurnAndWalk();

  // ---- state ----
  bool IsKeyForward() const { return m_keys[SLOT_FORWARD]; }
  bool IsKeyBack() const { return m_keys[SLOT_BACK]; }
  bool IsKeyLeft() const { return m_keys[SLOT_LEFT]; }
  bool IsKeyRight() const { return m_keys[SLOT_RIGHT]; }
  bool IsMouseSteer() const { return m_mouseSteer; }
  bool IsMousePlaneLook() const { return m_mousePlaneLook; }
  bool IsTurnAnimPlaying() const { return m_turnAnimPlaying; }
  float GetSteerHeading() const { return m_steerHeading; }
  bool IsCameraRelative() const { return m_cameraRelative; }
  void SetCameraRelative(bool on) { m_cameraRelative = on; }
  int32_t GetFrameMode() const { return m_frameMode; }
  void SetFrameMode(int32_t mode) { m_frameMode = mode; }
  const QUATERNION& GetStartFrame() const { return m_startFrame; }
  const VECTOR& GetReferenceDir() const { return m_referenceDir; }
  float GetMinInput() const { return m_minInput; }
  float GetResyncAngle() const { return m_resyncAngle; }
  bool IsResynced() const { return m_resynced; }

  // The process-wide flag the display reads.
  static bool IsAnyActive();

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static KEYBOARD_MOUSE_GAMEPLAY* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Step 1 of GetMoveHeading: the frame from the camera.
  void RefreshCameraFrame();
  // The turn on the spot's orient animation (turn-and-walk).
  void PlayTurnAnimation(const COM_INSTANCE& kit, bool left);
  // Rotates the entity's node about the vertical axis.
  void RotateEntity(float radians);
  // Resets a playing turn animation to standing.
  void EndTurnAnimation();
  // The run request of both updates: Run, move state 5, collision state 1.
  void RunAndMark(float heading);

  // The four key flags (forward, back, left, right), stored as one field.
  enum KEY_SLOT : int32_t { SLOT_FORWARD, SLOT_BACK, SLOT_LEFT, SLOT_RIGHT, SLOT_COUNT };
  bool m_keys[SLOT_COUNT] = {false, false, false, false};
  bool m_mouseSteer = false;
  bool m_mousePlaneLook = false;
  bool m_turnAnimPlaying = false;
  float m_steerHeading = 0.0f;
  bool m_cameraRelative = true;
  int32_t m_frameMode = FRAME_AT_STAND;
  QUATERNION m_startFrame;
  VECTOR m_referenceDir{0.0f, 0.0f, 0.0f};
  float m_minInput = DEFAULT_MIN_INPUT;
  float m_resyncAngle = DEFAULT_RESYNC_ANGLE;
  bool m_resynced = false;
  // Frame mode 1: the reference is taken again at the next keyed frame.
  bool m_resetReference = true;
};

}  // namespace VYN::SINT

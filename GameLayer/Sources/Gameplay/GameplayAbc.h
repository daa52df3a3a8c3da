#pragma once
// SINT::GAMEPLAY_ABC (class id 4115, a communicator, abstract): the base of
// every gameplay. A gameplay binds the player's input to one controlled
// entity (normally a CHARACTER) and to one camera system (CAM_SYSTEM_ABC).
// The base owns what all gameplays share: the pad, entity and camera-system
// references, the switches that route input to the camera, the translation
// of raw device events into camera commands, the stairs frame kept from the
// zone events of the character's two bone cameras, the collision settings
// of the controlled entity while it is driven, and the global list of live
// gameplays with its frame walk.
//
// Input: GameplayInputEvent is the observer callback a pad-based gameplay
// registers with its pad (context: the gameplay). Nothing happens while
// input is disabled; a joypad's events are remapped through the pad
// configuration the pad itself uses (the game configuration's global one
// when set, else the pad's own), then DispatchInputEvent turns them into
// camera commands and calls of the gameplay's own script methods by number
// (so that a script class derived from a gameplay reaches the same
// methods), and an active gameplay gets OnInputEvent.
//
// Camera commands act by the camera system's kind (CAM_SYSTEM_ABC kinds):
// a plane system takes look flags and look offsets, a chase system rates;
// zone and shot systems turn their mode once per press: two latches, one
// for the back turn and one for the forward turn, shared by all
// gameplays, clear only when a value below 1 arrives.
//
// The list: every gameplay made by the main constructor is listed from its
// constructor to its destructor, in construction order. UpdateGameplays
// calls, by ascending index, the active gameplays listed when it starts:
// Update unless paused (a paused one that updates while paused runs its
// paused step instead), then UpdateCamera when the camera system has a
// camera and is not a free camera. A gameplay destroyed during the walk is
// not called after its removal and costs no other its turn (its place is
// emptied and the list closes up when the outermost walk ends); one created
// during the walk waits for the next. The walk holds no counted reference.
//
// Failures: SetActive without a controlled entity is warned about and
// changes nothing. Operations that need a camera system do nothing without
// one; stairs events from a sender that is not one of the two bone cameras
// change nothing. A motion kit that cannot be made is warned about and the
// step that needed it is skipped.
//
// Script methods 16 to 53 (pause 39, resume 40); methods 26, 28 and 30
// answer the camera system only when it is of the class asked for (null
// otherwise). No chunks. Stored image (32-bit layout): the communicator
// (20 bytes), then pad 20, entity 24, camera system 28, active 32, camera
// enabled 33, camera input 34, free look 35 (bytes), move state 36, camera
// frame 40, look dead zone 56, yaw input 60, distance input 64, axis x 68,
// axis y 72, on stairs 76, in second zone 77, stairs frame 80, bone camera
// flags 96 to 99, facing up 100, second zone active 101, stairs frame active
// 102, saved attitudes 103, run button 104, run allowed 105, input enabled
// 106, axis dead zone 108, paused 112; 116 bytes.
//
// Main thread only: inside the script manager's frame update and the input
// observer callbacks of the same thread.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN {
struct VECTOR;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
class ARGUMENT_READER;
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class CAM_SYSTEM_ABC;
class SCRIPT_CAMERA;
class SCRIPT_ENTITY_ABC;

class GAMEPLAY_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4115;
  static constexpr int32_t SHOT_SYSTEM_CLASS_ID = 4103;
  static constexpr int32_t ZONE_SYSTEM_CLASS_ID = 4076;
  static constexpr int32_t PLANE_SYSTEM_CLASS_ID = 4082;

  // Full scale of an axis (values run from -AXIS_MAX to AXIS_MAX).
  static constexpr int32_t AXIS_MAX = 1000;
  static constexpr float DEFAULT_LOOK_DEAD_ZONE = 0.2f;
  static constexpr float DEFAULT_AXIS_DEAD_ZONE = 0.5f;
  // Chase rates: distance a / 50, yaw a / 6000, elevation and height +-2.
  static constexpr float CHASE_DISTANCE_DIVISOR = 50.0f;
  static constexpr float CHASE_YAW_DIVISOR = 6000.0f;
  static constexpr float CHASE_STEP_RATE = 2.0f;
  // Plane look offsets: a / 256.
  static constexpr float PLANE_LOOK_DIVISOR = 256.0f;
  // StrafeOnStairs: |degrees| below this moves the entity by degrees / this
  // x STRAFE_STEP along the stairs frame's x axis.
  static constexpr float STRAFE_LIMIT_DEGREES = 90.0f;
  static constexpr float STRAFE_STEP = 0.2f;

  // Device object types of the events (the input layer's).
  enum EVENT_KIND : int32_t {
    EVENT_AXIS_X = 3,
    EVENT_AXIS_Y = 4,
    EVENT_AXIS_RZ = 8,
    EVENT_BUTTON = 9,
    EVENT_KEY = 10,
    EVENT_AXIS_RY = 12,
  };

  // Key scan codes of the chase camera's keys.
  enum CHASE_KEY : int32_t {
    KEY_NUMPAD_8 = 72,
    KEY_NUMPAD_4 = 75,
    KEY_NUMPAD_6 = 77,
    KEY_NUMPAD_2 = 80,
    KEY_HOME = 199,
    KEY_PAGE_UP = 201,
    KEY_END = 207,
    KEY_PAGE_DOWN = 209,
  };

  // Locomotion requests of the subclasses (GetMoveState).
  enum MOVE_STATE : int32_t {
    MOVE_STOP = 0,
    MOVE_WALK = 2,
    MOVE_UPSTAIRS = 3,
    MOVE_DOWNSTAIRS = 4,
    MOVE_RUN = 5,
  };

  enum METHOD : int32_t {
    METHOD_SET_ENTITY = 16,
    METHOD_SET_CAMERA_SYSTEM,
    METHOD_SET_DISTANCE_INPUT,
    METHOD_SET_YAW_INPUT,
    METHOD_CAMERA_COMMAND_UP,
    METHOD_CAMERA_COMMAND_DOWN,
    METHOD_CAMERA_COMMAND_HEIGHT_UP,
    METHOD_CAMERA_COMMAND_HEIGHT_DOWN,
    METHOD_SET_RUN_BUTTON,
    METHOD_SET_ACTIVE,
    METHOD_GET_SHOT_SYSTEM,
    METHOD_HAS_SHOT_SYSTEM,
    METHOD_GET_ZONE_SYSTEM,
    METHOD_HAS_ZONE_SYSTEM,
    METHOD_GET_PLANE_SYSTEM,
    METHOD_HAS_PLANE_SYSTEM,
    METHOD_SET_CAMERA_ENABLED,
    METHOD_OPEN_JOYPAD,
    METHOD_SET_CAMERA_INPUT_ENABLED,
    METHOD_SET_FREE_LOOK_ENABLED,
    METHOD_IS_CAMERA_INPUT_ENABLED,
    METHOD_IS_FREE_LOOK_ENABLED,
    METHOD_IS_CAMERA_ENABLED,
    METHOD_PAUSE,
    METHOD_RESUME,
    METHOD_RESERVED_41,
    METHOD_ON_STAIRS_ZONE_ENTER,
    METHOD_ON_STAIRS_ZONE_EXIT,
    METHOD_ON_SECOND_ZONE_ENTER,
    METHOD_ON_SECOND_ZONE_EXIT,
    METHOD_CLEAR_ZONE_STATE,
    METHOD_RESERVED_47,
    METHOD_RESERVED_48,
    METHOD_ON_ZONE_ENTER,
    METHOD_ON_ZONE_EXIT,
    METHOD_SET_RUN_ALLOWED,
    METHOD_SET_INPUT_ENABLED,
    METHOD_IS_INPUT_ENABLED,
  };
  static_assert(METHOD_IS_INPUT_ENABLED == 53);

  // Stored image offsets.
  static constexpr uint32_t PAD_OFFSET = 20;
  static constexpr uint32_t ENTITY_OFFSET = 24;
  static constexpr uint32_t CAM_SYSTEM_OFFSET = 28;
  static constexpr uint32_t ACTIVE_OFFSET = 32;
  static constexpr uint32_t CAMERA_ENABLED_OFFSET = 33;
  static constexpr uint32_t CAMERA_INPUT_OFFSET = 34;
  static constexpr uint32_t FREE_LOOK_OFFSET = 35;
  static constexpr uint32_t MOVE_STATE_OFFSET = 36;
  static constexpr uint32_t CAMERA_FRAME_OFFSET = 40;
  static constexpr uint32_t LOOK_DEAD_ZONE_OFFSET = 56;
  static constexpr uint32_t YAW_INPUT_OFFSET = 60;
  static constexpr uint32_t DISTANCE_INPUT_OFFSET = 64;
  static constexpr uint32_t AXIS_X_OFFSET = 68;
  static constexpr uint32_t AXIS_Y_OFFSET = 72;
  static constexpr uint32_t ON_STAIRS_OFFSET = 76;
  static constexpr uint32_t IN_SECOND_ZONE_OFFSET = 77;
  static constexpr uint32_t STAIRS_FRAME_OFFSET = 80;
  static constexpr uint32_t BONE_CAM1_IN_ZONE_OFFSET = 96;
  static constexpr uint32_t BONE_CAM2_IN_ZONE_OFFSET = 97;
  static constexpr uint32_t BONE_CAM1_IN_ZONE2_OFFSET = 98;
  static constexpr uint32_t BONE_CAM2_IN_ZONE2_OFFSET = 99;
  static constexpr uint32_t FACING_UP_OFFSET = 100;
  static constexpr uint32_t SECOND_ZONE_ACTIVE_OFFSET = 101;
  static constexpr uint32_t STAIRS_FRAME_ACTIVE_OFFSET = 102;
  static constexpr uint32_t SAVED_ATTITUDES_OFFSET = 103;
  static constexpr uint32_t RUN_BUTTON_OFFSET = 104;
  static constexpr uint32_t RUN_ALLOWED_OFFSET = 105;
  static constexpr uint32_t INPUT_ENABLED_OFFSET = 106;
  static constexpr uint32_t AXIS_DEAD_ZONE_OFFSET = 108;
  static constexpr uint32_t PAUSED_OFFSET = 112;
  static constexpr uint32_t IMAGE_SIZE = 116;

  // The defaults; joins the gameplay list.
  GAMEPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the list; a loaded controlled entity with a node gets its
  // collision settings back (as ReleaseEntity); the camera system leaves the
  // camera-system list (it is not deleted); the pad's observer forgets the
  // gameplay's input entry; the references go.
  ~GAMEPLAY_ABC() override;
  GAMEPLAY_ABC(const GAMEPLAY_ABC&) = delete;
  GAMEPLAY_ABC& operator=(const GAMEPLAY_ABC&) = delete;

  // After a load from an image: the pad, entity and camera-system words
  // become references.
  void InstanciateReferences(int32_t value) override;

  // ---- virtual operations, in slot order ----
  // The subclass's per-frame control.
  virtual void Update() = 0;
  // Without an entity: warned, nothing. Otherwise resets the yaw and
  // distance inputs, stores the state, then SetCameraEnabled,
  // SetCameraInputEnabled and SetFreeLookEnabled with it, then the entity's
  // collision: on, a character enables its own collision and stands on the
  // floor below it, any other entity is activated with mode 1, flag 1 and
  // param 15; off, the entity is deactivated.
  virtual void SetActive(bool on);
  virtual void SetCameraEnabled(bool on);
  virtual void SetCameraInputEnabled(bool on);
  virtual void SetFreeLookEnabled(bool on);
  // An entity is set and either there is no camera system or it has both a
  // target and a camera.
  virtual bool IsReady();
  virtual bool UpdatesWhilePaused() { return false; }
  virtual void OnEntityChanged() {}
  virtual void SetEntity(const COM_INSTANCE& entity);
  virtual void ReleaseEntity();
  virtual void SetCameraSystem(const COM_INSTANCE& system);
  // The free look of a camera icon (ApplyFreeLook with the yaw and distance
  // inputs, the look dead zone, keep true; the pitch negated when the game
  // configuration inverts the look).
  virtual void UpdateCamera();
  virtual void SetDistanceInput(int32_t a);
  virtual void SetYawInput(int32_t a);
  virtual void CameraCommandUp(int32_t a);
  virtual void CameraCommandDown(int32_t a);
  virtual void CameraCommandHeightUp(int32_t a);
  virtual void CameraCommandHeightDown(int32_t a);
  virtual bool SetRunButton(int32_t value);
  // The subclass's own reaction to a device event.
  virtual void OnInputEvent(int32_t kind, int32_t sub, int32_t value) = 0;
  // What a paused gameplay that updates while paused runs instead of Update
  // (the first-person gameplay's camera step); nothing here.
  virtual void UpdateWhilePaused() {}

  // ---- input ----
  // The observer callback (context: the gameplay).
  static void GameplayInputEvent(void* gameplay, int32_t kind, int32_t sub, int32_t value);
  void DispatchInputEvent(int32_t kind, int32_t sub, int32_t value);
  // The free-look step: nothing unless the camera is a camera icon that
  // accepts free look and free look is on. Each of yaw and pitch loses the
  // dead zone (AXIS_MAX x fraction: 0 inside it, moved toward 0 by it
  // outside, truncated); keep false clears the icon's look damping (its
  // first-person mode); the camera takes the orientation and the icon the
  // two values as its stick.
  void ApplyFreeLook(SCRIPT_CAMERA* camera, const QUATERNION& orientation, int32_t yaw, int32_t pitch,
                     float fraction, bool keep);
  // The controlled entity's motion kit, made from its motion-kit data when
  // missing; an empty reference (warned) without data or entity.
  COM_INSTANCE GetEntityMotionKit();
  // The entity a frame's motion requests go to, with its motion kit in kit:
  // null when the gameplay is not ready or has no kit or entity, and null
  // too, with the entity stopped, while the entity is not gameplay-controlled.
  SCRIPT_ENTITY_ABC* GetSteeredEntity(COM_INSTANCE& kit);
  // Zero the four axis inputs (yaw, distance, x, y).
  void ResetInputs();

  // ---- stairs ----
  // Signed angle in degrees, in [-180, 180], between the stairs frame and
  // the entity's orientation about the vertical axis (0 without entity).
  float GetStairsHeadingOffset();
  // |degrees| < 90: the entity moves by degrees / 90 x 0.2 along the stairs
  // frame's x axis.
  void StrafeOnStairs(float degrees);
  // Zone events of the bone cameras (zone reference, sender reference).
  void OnStairsZoneEnter(const COM_INSTANCE& zone, const COM_INSTANCE& sender);
  void OnStairsZoneExit(const COM_INSTANCE& zone, const COM_INSTANCE& sender);
  void OnSecondZoneEnter(const COM_INSTANCE& zone, const COM_INSTANCE& sender);
  void OnSecondZoneExit(const COM_INSTANCE& zone, const COM_INSTANCE& sender);
  void OnZoneEnter(const COM_INSTANCE& zone, const COM_INSTANCE& sender);
  void OnZoneExit(const COM_INSTANCE& zone, const COM_INSTANCE& sender) { OnStairsZoneExit(zone, sender); }
  void ClearZoneState();

  // ---- camera-relative headings and shared steps (GameplayHeading.cpp) ----
  // The yaw of a rotation about the vertical axis in degrees: 2 asin(y),
  // negative when w is (a w of 0 counts as positive, so that a half turn is
  // 180, not 0); asin's argument is kept within [-1, 1].
  static float YawDegrees(const QUATERNION& rotation);
  // The normalised global rotation of the camera system's camera; false
  // (rotation untouched) without a camera system or camera.
  bool GetCameraRotation(QUATERNION& rotation) const;
  // Whether the camera system reports a camera change: its
  // mode-changed-this-frame flag or, failing that, a view-check count other
  // than 0 (the count is then set back to 0). False without a system.
  bool TakeCameraChange();
  // The turn in degrees from the controlled entity's facing to direction
  // (unit length, in the horizontal plane, +z away from the viewer) seen in
  // frame: the yaw of normalise(frame x arc(+z, direction) x inverse of
  // the entity's rotation). The entity counts as unturned without one.
  float GetCameraRelativeHeading(const QUATERNION& frame, const VECTOR& direction);
  // Turning round on the stairs: facing up toggled, the second zone's flag
  // cleared, the stairs frame turned by half a turn about the vertical axis.
  void ReverseOnStairs();
  // The collision manager's entity state of the controlled entity's node
  // (nothing without manager, entity or node).
  void SetEntityCollisionState(int32_t state);

  // ---- references ----
  const COM_INSTANCE& GetPad() const { return m_pad; }
  void SetPad(const COM_INSTANCE& pad) { m_pad = pad; }
  const COM_INSTANCE& GetEntity() const { return m_entity; }
  // The controlled entity (loaded on demand), or null.
  SCRIPT_ENTITY_ABC* GetEntityObject() const;
  const COM_INSTANCE& GetCameraSystem() const { return m_camSystem; }
  // The camera system (loaded on demand), or null.
  CAM_SYSTEM_ABC* GetCameraSystemObject() const;
  // Its kind, KIND_BASE (-1) without one.
  int32_t GetCameraSystemKind() const;

  // ---- state ----
  bool IsActive() const { return m_active; }
  bool IsCameraEnabled() const { return m_cameraEnabled; }
  bool IsCameraInputEnabled() const { return m_cameraInput; }
  bool IsFreeLookEnabled() const { return m_freeLook; }
  int32_t GetMoveState() const { return m_moveState; }
  void SetMoveState(int32_t state) { m_moveState = state; }
  const QUATERNION& GetCameraFrame() const { return m_cameraFrame; }
  void SetCameraFrame(const QUATERNION& frame) { m_cameraFrame = frame; }
  float GetLookDeadZone() const { return m_lookDeadZone; }
  void SetLookDeadZone(float fraction) { m_lookDeadZone = fraction; }
  float GetAxisDeadZone() const { return m_axisDeadZone; }
  void SetAxisDeadZone(float fraction) { m_axisDeadZone = fraction; }
  int32_t GetYawInput() const { return m_yawInput; }
  int32_t GetDistanceInput() const { return m_distanceInput; }
  int32_t GetAxisX() const { return m_axisX; }
  int32_t GetAxisY() const { return m_axisY; }
  bool IsOnStairs() const { return m_onStairs; }
  void SetOnStairs(bool on) { m_onStairs = on; }
  bool IsInSecondZone() const { return m_inSecondZone; }
  bool IsSecondZoneActive() const { return m_secondZoneActive; }
  bool IsStairsFrameActive() const { return m_stairsFrameActive; }
  void SetStairsFrameActive(bool active) { m_stairsFrameActive = active; }
  bool IsFacingUp() const { return m_facingUp; }
  void SetFacingUp(bool up) { m_facingUp = up; }
  void SetSecondZoneActive(bool active) { m_secondZoneActive = active; }
  const QUATERNION& GetStairsFrame() const { return m_stairsFrame; }
  void SetStairsFrame(const QUATERNION& frame) { m_stairsFrame = frame; }
  bool GetSavedAttitudes() const { return m_savedAttitudes; }
  bool IsBoneCameraInZone(int32_t which) const { return which == 0 ? m_boneCam1InZone : m_boneCam2InZone; }
  bool IsBoneCameraInZone2(int32_t which) const { return which == 0 ? m_boneCam1InZone2 : m_boneCam2InZone2; }
  bool IsRunButton() const { return m_runButton; }
  bool IsRunAllowed() const { return m_runAllowed; }
  void SetRunAllowed(bool allowed) { m_runAllowed = allowed; }
  bool IsInputEnabled() const { return m_inputEnabled; }
  void SetInputEnabled(bool enabled) { m_inputEnabled = enabled; }
  bool IsPaused() const { return m_paused; }
  void SetPaused(bool paused) { m_paused = paused; }

  // The zone and shot systems' mode latches shared by all gameplays.
  static int32_t GetModeBackLatch();
  static int32_t GetModeForwardLatch();
  static void ClearModeLatches();

  // ---- the list ----
  static int32_t GetGameplayCount();
  // The entry at index; null out of range or for a place emptied during a
  // walk.
  static GAMEPLAY_ABC* GetGameplay(int32_t index);
  static void UpdateGameplays();

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // Registers methods 16 to 53 and the pause and resume methods on a
  // descriptor (the base's own; derived descriptors inherit them).
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The gameplay a reference names (loaded on demand), or null.
  static GAMEPLAY_ABC* From(const COM_INSTANCE& reference);
  // The base's part of a derived gameplay's image (see the top).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // SetFreeLookEnabled's work on a given camera: nothing unless it is a
  // camera icon.
  void SetCameraFreeLook(const COM_INSTANCE& camera, bool on);

 private:
  // Collision settings of a let-go entity: activated, mode 2, flag 0,
  // param 5.
  void RestoreEntityCollision();
  void Recentre();
  // Common path of stairs-zone entries (42 with onStairs, 49 without).
  void EnterStairsZone(const COM_INSTANCE& zone, const COM_INSTANCE& sender, bool onStairs);
  // Which bone camera the sender is: 0 first, 1 second, -1 neither.
  int32_t BoneCameraIndex(const COM_INSTANCE& sender) const;

  COM_INSTANCE m_pad;
  COM_INSTANCE m_entity;
  COM_INSTANCE m_camSystem;
  bool m_active = false;
  bool m_cameraEnabled = false;
  bool m_cameraInput = false;
  bool m_freeLook = false;
  int32_t m_moveState = MOVE_STOP;
  QUATERNION m_cameraFrame;
  float m_lookDeadZone = DEFAULT_LOOK_DEAD_ZONE;
  int32_t m_yawInput = 0;
  int32_t m_distanceInput = 0;
  int32_t m_axisX = 0;
  int32_t m_axisY = 0;
  bool m_onStairs = false;
  bool m_inSecondZone = false;
  QUATERNION m_stairsFrame;
  bool m_boneCam1InZone = false;
  bool m_boneCam2InZone = false;
  bool m_boneCam1InZone2 = false;
  bool m_boneCam2InZone2 = false;
  bool m_facingUp = false;
  bool m_secondZoneActive = false;
  bool m_stairsFrameActive = false;
  bool m_savedAttitudes = false;
  bool m_runButton = false;
  bool m_runAllowed = true;
  bool m_inputEnabled = true;
  float m_axisDeadZone = DEFAULT_AXIS_DEAD_ZONE;
  bool m_paused = false;
};

// Installs the gameplays' hooks: the script manager's list (GAMEPLAYS), the
// world's player link (the camera systems' part and the gameplay part) and
// the shell's gameplay link. Called once at start-up, after
// InstallCameraSystemHooks.
void InstallGameplayHooks();

}  // namespace SINT
}  // namespace VYN

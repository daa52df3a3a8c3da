#pragma once
// SINT::MULTI_DEVICE_GAMEPLAY_ABC (class id 4169, a communicator, abstract):
// the base of the gameplays that take their input from a mouse, a keyboard
// and a pad at once. Its construct and destruct callbacks do nothing, so
// scripts cannot make one of this class by itself.
//
// The main constructor makes a new SINT::MOUSE, SINT::KEYBOARD and
// SINT::PAD (in that order, the devices vector) and takes each device's own
// observer pair (the forwarder that hands events to the device's own
// handler) out of its observer, putting the gameplay's callback in its
// place. The callbacks do nothing while the base's input is disabled;
// otherwise:
//   mouse: OnMouseEvent (kind, sub-kind, value);
//   keyboard: DispatchInputEvent (camera keys), then OnKeyEvent (key,
//     value);
//   pad: remapped by the pad's configuration, DispatchInputEvent, then
//     OnPadEvent.
// The destructor takes the gameplay's callbacks out of the devices that are
// still there (a script may hold one) and lets the devices go.
//
// Mouse: relative X and Y movement (kinds 0 and 1), times the sensitivity
// and truncated, accumulates into the pending X and Y while the left or the
// middle button is held, and replaces them while only the right button is
// held; both stay within -1000..1000. A button event (kind 9) goes to
// EnableDevice; other kinds, negative ones included, are ignored.
// EnableDevice records the held state of the left (0), right (1) and middle
// (2) buttons and zeroes the pending values on every press or release of
// them. Releasing the right button with an active camera system stops a
// plane system's two turn rates (its look offsets), or turns any other
// system's mode forward (TurnModeForward) unless the button chord was set
// while it was held; the chord and the right button are cleared on that
// release. Other buttons change nothing.
//
// UpdateCamera (the camera-system step of every frame with a camera
// system): the base's free look, then
//   - while the middle button is held or the left without the right, the
//     orbit: ApplyFreeLook with the pending values (Y negated when the game
//     configuration inverts the look) and the orbit factor, the pending
//     values kept from frame to frame;
//   - otherwise, for a plane system with only the right button held, its
//     turn rates from the pending X (the configuration's mouse turn factor
//     x 0.0625 per unit, the first rate for a positive X, the second for a
//     negative one; both 0 while camera input is off), and the pending
//     values back to 0, so that the right button turns for one frame at a
//     time.
//
// Script method 54 sets the sensitivity. Stored image (32-bit layout): the
// gameplay's 116 bytes, then left 116, middle 117, right 118, chord 119
// (bytes), sensitivity 120, orbit factor 124, pending X 128, pending Y 132,
// the devices (a vector of references) 136; 148 bytes. The devices are
// made by the constructor: an image's words for them are not read, and
// written as 0.
//
// Main thread only: the callbacks run during the input update, the updates
// in the script manager's frame update.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Input/ScriptInputDevice.h"

namespace VYN::SINT {

class MOUSE;
class KEYBOARD;
class PAD;

class MULTI_DEVICE_GAMEPLAY_ABC : public GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4169;
  static constexpr float DEFAULT_SENSITIVITY = 3.0f;
  static constexpr float DEFAULT_ORBIT_FACTOR = 0.01f;
  // Pending values stay within +-PENDING_LIMIT.
  static constexpr int32_t PENDING_LIMIT = 1000;
  // A plane system's turn rate per unit of pending X, times the game
  // configuration's mouse factor MOUSE_TURN_FACTOR.
  static constexpr float MOUSE_TURN_PER_UNIT = 0.0625f;
  static constexpr int32_t MOUSE_TURN_FACTOR = 1;

  // Mouse event kinds and buttons.
  enum MOUSE_EVENT : int32_t {
    MOUSE_MOVE_X = 0,
    MOUSE_MOVE_Y = 1,
    MOUSE_BUTTON = 9,
  };
  enum MOUSE_BUTTON_NUMBER : int32_t {
    BUTTON_LEFT = 0,
    BUTTON_RIGHT = 1,
    BUTTON_MIDDLE = 2,
  };

  enum METHOD : int32_t {
    METHOD_SET_MOUSE_SENSITIVITY = 54,
  };

  // Stored image offsets.
  static constexpr uint32_t LEFT_BUTTON_OFFSET = 116;
  static constexpr uint32_t MIDDLE_BUTTON_OFFSET = 117;
  static constexpr uint32_t RIGHT_BUTTON_OFFSET = 118;
  static constexpr uint32_t BUTTON_CHORD_OFFSET = 119;
  static constexpr uint32_t SENSITIVITY_OFFSET = 120;
  static constexpr uint32_t ORBIT_FACTOR_OFFSET = 124;
  static constexpr uint32_t PENDING_X_OFFSET = 128;
  static constexpr uint32_t PENDING_Y_OFFSET = 132;
  static constexpr uint32_t DEVICES_OFFSET = 136;
  static constexpr uint32_t IMAGE_SIZE = 148;

  // The base, the defaults, the three devices with the gameplay's callbacks.
  MULTI_DEVICE_GAMEPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MULTI_DEVICE_GAMEPLAY_ABC() override;

  // ---- GAMEPLAY_ABC ----
  // The camera-system step (see the top).
  void UpdateCamera() override;

  // ---- own virtual operations, in slot order ----
  virtual void OnMouseEvent(int32_t kind, int32_t sub, int32_t value);
  virtual void OnKeyEvent(int32_t key, int32_t value) = 0;
  virtual void OnPadEvent(int32_t kind, int32_t sub, int32_t value) = 0;
  virtual void EnableDevice(int32_t button, int32_t value);

  // ---- the devices' callbacks (context: the gameplay) ----
  static void MouseInputCallback(void* gameplay, int32_t kind, int32_t sub, int32_t value);
  static void KeyboardInputCallback(void* gameplay, int32_t kind, int32_t sub, int32_t value);
  static void PadInputCallback(void* gameplay, int32_t kind, int32_t sub, int32_t value);

  // ---- devices ----
  // The first, second or third device when it is of the kind (mouse 1,
  // keyboard 0, pad 2), else null. (The pad device is GetPadDevice: the
  // gameplay's GetPad is the pad reference a pad-based gameplay observes.)
  MOUSE* GetMouse() const;
  KEYBOARD* GetKeyboard() const;
  PAD* GetPadDevice() const;
  const std::vector<COM_INSTANCE>& GetDevices() const { return m_devices; }

  // ---- mouse state ----
  bool IsLeftButtonHeld() const { return m_buttons[SLOT_LEFT] != 0; }
  bool IsMiddleButtonHeld() const { return m_buttons[SLOT_MIDDLE] != 0; }
  void SetMiddleButtonHeld(bool held) { m_buttons[SLOT_MIDDLE] = held ? 1 : 0; }
  bool IsRightButtonHeld() const { return m_buttons[SLOT_RIGHT] != 0; }
  void SetRightButtonHeld(bool held) { m_buttons[SLOT_RIGHT] = held ? 1 : 0; }
  bool IsButtonChord() const { return m_buttons[SLOT_CHORD] != 0; }
  void SetButtonChord(bool on) { m_buttons[SLOT_CHORD] = on ? 1 : 0; }
  float GetMouseSensitivity() const { return m_mouseSensitivity; }
  void SetMouseSensitivity(float sensitivity) { m_mouseSensitivity = sensitivity; }
  float GetOrbitFactor() const { return m_orbitFactor; }
  int32_t GetPendingX() const { return m_pending[0]; }
  int32_t GetPendingY() const { return m_pending[1]; }
  void ClearPending() {
    m_pending[0] = 0;
    m_pending[1] = 0;
  }

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // Registers method 54 on a descriptor (derived descriptors inherit it).
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static MULTI_DEVICE_GAMEPLAY_ABC* From(const COM_INSTANCE& reference);
  // The gameplay's part of the image, then this class's fields.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // Movement of one axis (kind 0 or 1): accumulated or replacing, by the
  // buttons held.
  void OnMouseAxis(int32_t kind, int32_t value);
  // The game configuration's key code at index (1 forward, 2 back, ...),
  // the pad's default key map without a configuration; -1 for an index
  // without one.
  static int32_t ConfiguredKeyCode(int32_t index);

 private:
  // Each device's own observer pair out, the gameplay's callback in.
  void RouteDevice(const COM_INSTANCE& device, SCRIPT_INPUT_DEVICE_ABC::INPUT_FUNCTION callback);

  // The four button bytes (left, middle, right, chord) and the pending X
  // and Y are stored as one field each.
  enum BUTTON_SLOT : int32_t { SLOT_LEFT, SLOT_MIDDLE, SLOT_RIGHT, SLOT_CHORD, SLOT_COUNT };
  uint8_t m_buttons[SLOT_COUNT] = {0, 0, 0, 0};
  float m_mouseSensitivity = DEFAULT_SENSITIVITY;
  float m_orbitFactor = DEFAULT_ORBIT_FACTOR;
  int32_t m_pending[2] = {0, 0};
  std::vector<COM_INSTANCE> m_devices;
};

}  // namespace VYN::SINT

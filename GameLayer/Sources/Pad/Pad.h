#pragma once
// SINT::PAD (class id 4022): the script joypad. It binds to one joypad of
// the input service by number (0 first, among the devices of the input
// manager's joypad kind), passes every raw event of that joypad through a
// remap (PAD_CONFIG: the game configuration's global one when it holds one,
// otherwise the pad's own, a fresh default on every binding), and then
// either records the event in its pad buffer (while recording) or turns it
// into a virtual call and a script event:
//   button 9: OnPress / OnRelease (16 / 17); X 3: OnAxisX (18); Y 4:
//   OnAxisY (19); Rx 5: OnAxisRx (20); Rz 8: OnAxisRz (22, the right stick's
//   x); Ry 12: OnAxisRy (21, value and number: the right stick's y).
// After an axis call the value is kept under the axis's place in the
// device's axis order (its input objects of types 3 to 8 and 12). No dead
// zone is applied. The virtual calls post their script events only while
// the process-wide pad-event switch is on; JOYPAD_STATE (Input/) derives
// from PAD and records them instead.
//
// The default remap swaps the first eight buttons: 0 -> 3, 1 -> 2, 2 -> 0,
// 3 -> 1, 4 -> 5, 5 -> 7, 6 -> 4, 7 -> 6; other buttons and the axes pass
// unchanged. Binding switches the device's force feedback as the game
// configuration's vibration option says; SetVibration drives the two
// motors (each clamped to 0..255) while the switch is on, the pad bound and
// its force feedback on.
//
// The pad answers the gesture questions of its right stick in percent of
// full scale (value / 10, y growing downwards as the axis reports it) with
// its gesture tolerance (30), and keeps a list of integers for scripts.
//
// Every pad (snapshots included) is among the input manager's live pads
// from its construction to its destruction. Script methods 16 to 54 (see
// METHOD); script-caused faults (an index outside the user list, recording
// without a buffer, a joypad number below 0, an argument of another class)
// are warned about and change nothing. Main thread only; events arrive in
// the kernel's input update.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Input/ScriptInputDevice.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"

namespace VYN {
namespace KCORE {
class INPUT_DEVICE_ABC;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class PAD_BUFFER;
class PAD_CONFIG;

class PAD : public SCRIPT_INPUT_DEVICE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4022;
  static constexpr float DEFAULT_GESTURE_TOLERANCE = 30.0f;
  static constexpr int32_t DEFAULT_REMAP_COUNT = 8;
  // The default remap: button i becomes DEFAULT_REMAP[i].
  static constexpr int32_t DEFAULT_REMAP[DEFAULT_REMAP_COUNT] = {3, 2, 0, 1, 5, 7, 4, 6};

  enum METHOD : int32_t {
    METHOD_ON_PRESS = 16,
    METHOD_ON_RELEASE,
    METHOD_ON_AXIS_X,
    METHOD_ON_AXIS_Y,
    METHOD_ON_AXIS_RX,
    METHOD_ON_AXIS_RY,
    METHOD_ON_AXIS_RZ,
    METHOD_SET_RECORDING,
    METHOD_SET_BUFFER,
    METHOD_GET_BUFFER,
    METHOD_OPEN_JOYPAD,
    METHOD_SET_VIBRATION,
    METHOD_ENABLE_VIBRATION,
    METHOD_IS_VIBRATION_ENABLED,
    METHOD_GET_AXIS_MIN,
    METHOD_GET_AXIS_MAX,
    METHOD_ON_SIGNAL1,  // 32: the observer's second device notification
    METHOD_ON_SIGNAL2,  // 33: the third
    METHOD_CLASSIFY_RIGHT_STICK,
    METHOD_GET_SEGMENT_PROGRESS,
    METHOD_ADD_USER_VALUE,
    METHOD_REMOVE_USER_VALUE,
    METHOD_GET_USER_VALUE,
    METHOD_GET_USER_VALUE_COUNT,
    METHOD_IS_DIRECTION_VALID,
    METHOD_IS_AT_SEGMENT_END,
    METHOD_IS_AT_SEGMENT_START,
    METHOD_GET_RIGHT_STICK,
    METHOD_GET_AXIS_COUNT,
    METHOD_GET_DEVICE_NAME,
    METHOD_GET_AXIS_OBJECT,
    METHOD_IS_ATTACHED,
    METHOD_GET_AXIS_VALUE,
    METHOD_GET_DEFAULT_JOYPAD,
    METHOD_SET_DEFAULT_JOYPAD,
    METHOD_GET_NB_JOYPADS,
    METHOD_SET_EVENT_SWITCH,
    METHOD_GET_EVENT_SWITCH,
    METHOD_HAS_TWO_MOTORS,
  };

  // Binds to the default joypad number and joins the live pads.
  PAD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the live pads; releases the configuration and the buffer; the
  // base detaches the observer.
  ~PAD() override;

  // The pad a reference names, or null (none, or another class).
  static PAD* From(const COM_INSTANCE& reference);

  // ---- virtual operations ----
  int32_t GetDeviceKind() override { return KIND_PAD; }
  void OnInput(int32_t type, int32_t number, int32_t value) override;
  virtual void OnPress(int32_t button);
  virtual void OnRelease(int32_t button);
  virtual void OnAxisX(int32_t value);
  virtual void OnAxisY(int32_t value);
  virtual void OnAxisRx(int32_t value);
  virtual void OnAxisRz(int32_t value);
  virtual void OnAxisRy(int32_t value, int32_t number);

  // ---- binding ----
  // Binds to joypad number (0 first): unbinds, silently, for a number not
  // below the joypad count; otherwise installs a fresh default
  // configuration and axis array, attaches the observer to the joypad and
  // applies the vibration option.
  void OpenJoypad(int32_t number);
  // The bound device's index in the input service; -1 while unbound.
  int32_t GetDevice() const { return m_device; }
  bool IsBound() const { return m_device != -1; }
  // The bound device, or null.
  KCORE::INPUT_DEVICE_ABC* GetInputDevice() const;

  // Left and right motor, each clamped to 0..255 (0 and 0 stop them).
  void SetVibration(int32_t left, int32_t right);

  // ---- configuration, recording ----
  // The object behind the pad's own configuration reference, or null.
  PAD_CONFIG* GetConfiguration() const;
  const COM_INSTANCE& GetConfigurationReference() const { return m_configuration; }
  // The remap every event of the pad goes through: the game configuration's
  // global pad configuration when it holds one, else the pad's own. The
  // gameplays remap the raw events they observe through it too.
  void RemapEvent(int32_t& type, int32_t& number, int32_t& value) const;
  bool IsRecording() const { return m_recording; }
  // True rewinds the buffer (warned when there is none; set anyway).
  void SetRecording(bool on);
  const COM_INSTANCE& GetBuffer() const { return m_buffer; }
  void SetBuffer(const COM_INSTANCE& buffer) { m_buffer = buffer; }
  // The buffer, a new one made and kept first when there is none.
  COM_INSTANCE GetOrCreateBuffer();

  // ---- axes ----
  int32_t GetRightStickX() const { return m_rightX; }
  int32_t GetRightStickY() const { return m_rightY; }
  float GetGestureTolerance() const { return m_gestureTolerance; }
  // The absolute axes of the bound device (0 unbound) and the axis order.
  int32_t GetAxisCount() const { return m_axisCount; }
  int32_t GetAxisOrderCount() const { return static_cast<int32_t>(m_axisOrder.size()); }
  // The last value of axis i; 0 for i outside the axes.
  int32_t GetAxisValue(int32_t i) const;
  // Method 34: the right stick's move since the last classification.
  int32_t ClassifyRightStick();

  // ---- the user list ----
  const std::vector<int32_t>& GetUserValues() const { return m_userValues; }

  // ---- process-wide ----
  // The pad-event switch. Switching it off releases every button of every
  // bound live pad through script method 17 (so snapshots record nothing).
  static void SetPadEventSwitch(bool on);
  static bool GetPadEventSwitch();
  // The game configuration's name for the switch (its methods 79 and 80).
  static void SetSharedFlag(bool on) { SetPadEventSwitch(on); }
  static bool GetSharedFlag() { return GetPadEventSwitch(); }
  static int32_t GetDefaultJoypadNumber();
  // Sets the number, then moves every other device's parameters onto input
  // device n.
  static void SetDefaultJoypadNumber(int32_t n);
  // OpenJoypad (the default number) on every live pad: the vibration option
  // reaches every bound device.
  static void ReopenJoypads();

  // Script methods 16 to 54.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  struct AXIS {
    int32_t type;
    int32_t number;
  };

  void Unbind();
  void StoreAxisValue(int32_t type, int32_t number, int32_t value);
  static void OnDeviceSignal1(void* pad);
  static void OnDeviceSignal2(void* pad);

  int32_t m_device = -1;
  bool m_recording = false;
  COM_INSTANCE m_buffer;
  COM_INSTANCE m_configuration;
  int32_t m_rightX = 0;
  int32_t m_rightY = 0;
  int32_t m_previousRightX = 0;
  int32_t m_previousRightY = 0;
  float m_gestureTolerance = DEFAULT_GESTURE_TOLERANCE;
  int32_t m_axisCount = 0;
  std::vector<int32_t> m_axisValues;
  std::vector<AXIS> m_axisOrder;
  // The scripts' values, which may be their objects' words.
  std::vector<int32_t> m_userValues;
  KEPT_SCRIPT_WORDS m_userValuesKept{&m_userValues};
};

}  // namespace SINT
}  // namespace VYN

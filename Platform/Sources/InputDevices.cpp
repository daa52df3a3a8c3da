/*
 * Turns SDL events into queued offset and value records for keyboard, mouse and game controller
 * ports, and lets tests script the same input. INPUT_SYSTEM::Create makes a system that lists
 * devices and opens ports; each port joins a process-wide list. DispatchInputEvent offers an SDL
 * event to the listed ports, whose TakeEvent translates it and queues it until GetDeviceData takes
 * it. A port keeps events once it has a format and a buffer size, and must be acquired before they
 * can be read. SCRIPTED_INPUT pushes SDL events or moves virtual joysticks, and can make chosen
 * calls fail once.
 */
#include "Platform/Sources/InputDevices.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

#include "Platform/Sources/App/Messages.h"

namespace VYN::PLATFORM {

bool INPUT_GUID::operator==(const INPUT_GUID& other) const {
  return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

namespace {

// ---------------------------------------------------------------- formats

using KIND = INPUT_ENTRY_KIND;

// The key number is also the byte offset in the 256-byte state.
std::vector<INPUT_FORMAT_ENTRY> BuildKeyboardFormat() {
  std::vector<INPUT_FORMAT_ENTRY> entries;
  for (uint32_t key = 0; key < 256; ++key) entries.push_back({KIND::KEY, false, key});
  return entries;
}

// The three 4-byte axes fill bytes 0 to 11. One byte per button then gives the sizes declared in
// FORMATS: 12 + 4 = 16 and 12 + 8 = 20.
std::vector<INPUT_FORMAT_ENTRY> BuildMouseFormat(int32_t buttons) {
  std::vector<INPUT_FORMAT_ENTRY> entries = {{KIND::X_AXIS, true, 0}, {KIND::Y_AXIS, true, 4}, {KIND::Z_AXIS, true, 8}};
  for (int32_t b = 0; b < buttons; ++b) entries.push_back({KIND::NONE, false, MOUSE_OFFSET_BUTTON0 + uint32_t(b)});
  return entries;
}

std::vector<INPUT_FORMAT_ENTRY> BuildJoystickFormat() {
  std::vector<INPUT_FORMAT_ENTRY> entries;
  // One block is 32 bytes: six 4-byte axes, then two sliders at base + 24 and base + 28. The last
  // block starts at 240 and so ends at 272, the size declared for the joystick format.
  auto axes = [&](uint32_t base) {
    const KIND kinds[6] = {KIND::X_AXIS, KIND::Y_AXIS, KIND::Z_AXIS, KIND::RX_AXIS, KIND::RY_AXIS, KIND::RZ_AXIS};
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({kinds[i], true, base + 4 * i});
    entries.push_back({KIND::SLIDER, true, base + 24});
    entries.push_back({KIND::SLIDER, true, base + 28});
  };
  axes(0);
  for (uint32_t i = 0; i < 4; ++i) entries.push_back({KIND::POV, false, JOY_OFFSET_POV0 + 4 * i});
  for (uint32_t i = 0; i < 128; ++i) entries.push_back({KIND::NONE, false, JOY_OFFSET_BUTTON0 + i});
  axes(176);  // velocities
  axes(208);  // accelerations
  axes(240);  // forces
  return entries;
}

// The member order matters: formats takes pointers into the four vectors, so they must be built
// before it and never resized or moved afterwards.
struct FORMATS {
  std::vector<INPUT_FORMAT_ENTRY> keyboard = BuildKeyboardFormat();
  std::vector<INPUT_FORMAT_ENTRY> mouse = BuildMouseFormat(4);
  std::vector<INPUT_FORMAT_ENTRY> mouse2 = BuildMouseFormat(8);
  std::vector<INPUT_FORMAT_ENTRY> joystick = BuildJoystickFormat();
  INPUT_DATA_FORMAT formats[4] = {
      {keyboard.data(), int32_t(keyboard.size()), 256},
      {mouse.data(), int32_t(mouse.size()), 16},
      {mouse2.data(), int32_t(mouse2.size()), 20},
      {joystick.data(), int32_t(joystick.size()), 272},
  };
};

// Built on the first call and never destroyed, so that the references GetInputFormat gives out
// stay valid until the process ends.
const FORMATS& Formats() {
  static const FORMATS* formats = new FORMATS;
  return *formats;
}

// ---------------------------------------------------------------- scan codes

// SDL scan code -> key number of the keyboard format (0: none).
const uint8_t* ScanCodeTable() {
  static uint8_t table[SDL_NUM_SCANCODES] = {};
  static bool built = false;
  if (built) return table;
  built = true;
  // In the order A to Z, while the numbers run along the keyboard's rows: Q is 0x10, W 0x11 and E
  // 0x12.
  const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                               0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) table[SDL_SCANCODE_A + i] = letters[i];
  // Key 1 gives 0x02 and key 9 gives 0x0A. SDL places 0 after 9, and it is set separately to 0x0B.
  for (int i = 0; i < 9; ++i) table[SDL_SCANCODE_1 + i] = uint8_t(0x02 + i);
  table[SDL_SCANCODE_0] = 0x0B;
  for (int i = 0; i < 10; ++i) table[SDL_SCANCODE_F1 + i] = uint8_t(0x3B + i);
  // Keys outside the regular runs. Backslash and the non-US hash key share 0x2B, so the table
  // cannot be inverted exactly: ScanCodeOfKey answers the one with the lower SDL code, backslash.
  const std::pair<SDL_Scancode, uint8_t> pairs[] = {
      {SDL_SCANCODE_RETURN, 0x1C},       {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_BACKSPACE, 0x0E},
      {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_SPACE, 0x39},        {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_LEFTBRACKET, 0x1A},  {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_NONUSHASH, 0x2B},    {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_APOSTROPHE, 0x28},   {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34},       {SDL_SCANCODE_SLASH, 0x35},        {SDL_SCANCODE_CAPSLOCK, 0x3A},
      {SDL_SCANCODE_F11, 0x57},          {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_F13, 0x64},
      {SDL_SCANCODE_F14, 0x65},          {SDL_SCANCODE_F15, 0x66},          {SDL_SCANCODE_PRINTSCREEN, 0xB7},
      {SDL_SCANCODE_SCROLLLOCK, 0x46},   {SDL_SCANCODE_PAUSE, 0xC5},        {SDL_SCANCODE_INSERT, 0xD2},
      {SDL_SCANCODE_HOME, 0xC7},         {SDL_SCANCODE_PAGEUP, 0xC9},       {SDL_SCANCODE_DELETE, 0xD3},
      {SDL_SCANCODE_END, 0xCF},          {SDL_SCANCODE_PAGEDOWN, 0xD1},     {SDL_SCANCODE_RIGHT, 0xCD},
      {SDL_SCANCODE_LEFT, 0xCB},         {SDL_SCANCODE_DOWN, 0xD0},         {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_KP_MINUS, 0x4A},     {SDL_SCANCODE_KP_PLUS, 0x4E},      {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_KP_1, 0x4F},         {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},
      {SDL_SCANCODE_KP_4, 0x4B},         {SDL_SCANCODE_KP_5, 0x4C},         {SDL_SCANCODE_KP_6, 0x4D},
      {SDL_SCANCODE_KP_7, 0x47},         {SDL_SCANCODE_KP_8, 0x48},         {SDL_SCANCODE_KP_9, 0x49},
      {SDL_SCANCODE_KP_0, 0x52},         {SDL_SCANCODE_KP_PERIOD, 0x53},    {SDL_SCANCODE_KP_EQUALS, 0x8D},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_LSHIFT, 0x2A},       {SDL_SCANCODE_LALT, 0x38},         {SDL_SCANCODE_LGUI, 0xDB},
      {SDL_SCANCODE_RCTRL, 0x9D},        {SDL_SCANCODE_RSHIFT, 0x36},       {SDL_SCANCODE_RALT, 0xB8},
      {SDL_SCANCODE_RGUI, 0xDC},
  };
  for (const auto& [code, key] : pairs) table[code] = key;
  return table;
}

// The reverse of ScanCodeTable by linear search. Numbers of 0 or less are refused because 0 marks
// unmapped entries and would match the first of them; numbers above 255 match nothing.
SDL_Scancode ScanCodeOfKey(int32_t number) {
  const uint8_t* table = ScanCodeTable();
  for (int i = 0; i < SDL_NUM_SCANCODES; ++i)
    if (number > 0 && table[i] == number) return SDL_Scancode(i);
  return SDL_SCANCODE_UNKNOWN;
}

// ---------------------------------------------------------------- scripted state

struct SCRIPTED_PAD {
  int32_t deviceIndex = -1;
  SDL_Joystick* joystick = nullptr;
  std::vector<std::pair<uint16_t, uint16_t>> rumbles;
};

// What the tests have arranged, shared by the process. A count of -1 means not scripted, and
// EnumDevices then reports one device; 0 reports none.
struct SCRIPT_STATE {
  int32_t keyboards = -1;
  int32_t mice = -1;
  std::vector<SCRIPTED_PAD*> pads;
  // Indexed by CALL: failing says that a failure is armed, and failure holds the result to answer.
  bool failing[int(SCRIPTED_INPUT::CALL::COUNT)] = {};
  INPUT_RESULT failure[int(SCRIPTED_INPUT::CALL::COUNT)] = {};
  bool relativeMouse = false;
  int32_t joystickReferences = 0;  // joystick subsystem kept for the scripted pads
};

SCRIPT_STATE& Script() {
  static SCRIPT_STATE* state = new SCRIPT_STATE;
  return *state;
}

// The injected failure of a call, once; INPUT_OK when none.
INPUT_RESULT Injected(SCRIPTED_INPUT::CALL call) {
  SCRIPT_STATE& state = Script();
  const int i = int(call);
  if (!state.failing[i]) return INPUT_OK;
  // Disarmed before it is reported, so that a caller that tries again gets through.
  state.failing[i] = false;
  return state.failure[i];
}

// ---------------------------------------------------------------- ports

const INPUT_GUID& KeyboardGuid() {
  static const INPUT_GUID guid = {{'S', 'y', 's', 'K', 'e', 'y', 'b', 'o', 'a', 'r', 'd', 0, 0, 0, 0, 1}};
  return guid;
}
const INPUT_GUID& MouseGuid() {
  static const INPUT_GUID guid = {{'S', 'y', 's', 'M', 'o', 'u', 's', 'e', 0, 0, 0, 0, 0, 0, 0, 1}};
  return guid;
}

INPUT_GUID GuidOf(SDL_JoystickGUID sdl) {
  INPUT_GUID guid;
  std::memcpy(guid.bytes, sdl.data, sizeof(guid.bytes));
  return guid;
}

// The default applies to an axis until SetAxisRange stores another range for it.
struct AXIS_RANGE {
  int32_t minimum = 0;
  int32_t maximum = 65535;
};

class SDL_INPUT_PORT;
// The ports that receive events. The list does not own them: a port enters in its constructor and
// leaves in its destructor.
std::vector<SDL_INPUT_PORT*>& Ports() {
  static auto* ports = new std::vector<SDL_INPUT_PORT*>;
  return *ports;
}

// Shared by all ports, so that records read from different devices can be put back into the order
// in which they were queued.
uint32_t g_sequence = 0;

class SDL_INPUT_EFFECT;

// One opened device. It owns its controller handle, which is null for keyboard and mouse. Once
// lost it stays lost, since nothing clears the mark; a device that comes back needs a new port.
class SDL_INPUT_PORT final : public INPUT_PORT {
 public:
  SDL_INPUT_PORT(INPUT_CLASS inputClass, SDL_GameController* controller)
      : m_class(inputClass), m_controller(controller) {
    Ports().push_back(this);
  }
  ~SDL_INPUT_PORT() override {
    auto& ports = Ports();
    ports.erase(std::remove(ports.begin(), ports.end(), this), ports.end());
    if (m_controller != nullptr) SDL_GameControllerClose(m_controller);
  }

  INPUT_CLASS GetClass() const override { return m_class; }

  INPUT_RESULT SetDataFormat(INPUT_FORMAT format) override {
    // The format must suit the device class. Afterwards the pointer serves here as the sign that a
    // format was chosen; the event offsets come from TakeEvent.
    const bool fits = (m_class == INPUT_CLASS::KEYBOARD && format == INPUT_FORMAT::KEYBOARD) ||
                      (m_class == INPUT_CLASS::POINTER && (format == INPUT_FORMAT::MOUSE || format == INPUT_FORMAT::MOUSE2)) ||
                      (m_class == INPUT_CLASS::GAME_CONTROLLER && format == INPUT_FORMAT::JOYSTICK2);
    if (!fits) return INPUT_ERR_INVALID_PARAM;
    m_format = &GetInputFormat(format);
    return INPUT_OK;
  }

  INPUT_RESULT SetCooperativeLevel(void*, uint32_t flags) override {
    if ((flags & INPUT_COOP_EXCLUSIVE) != 0 && (flags & INPUT_COOP_NONEXCLUSIVE) != 0) return INPUT_ERR_INVALID_PARAM;
    m_cooperation = flags;
    if (m_class == INPUT_CLASS::POINTER) {
      // Exclusive use of the mouse means relative mode, in which SDL hides the cursor and keeps
      // reporting movement. The wish is recorded even without video, so that IsMouseRelative can
      // answer in a headless test.
      const bool relative = (flags & INPUT_COOP_EXCLUSIVE) != 0;
      Script().relativeMouse = relative;
      if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
    }
    return INPUT_OK;
  }

  INPUT_RESULT SetBufferSize(uint32_t entries) override {
    // With 0, new events are dropped and GetDeviceData answers INPUT_ERR_NOT_BUFFERED. Events
    // already queued stay, even when the new size is smaller.
    m_bufferSize = entries;
    return INPUT_OK;
  }

  INPUT_RESULT EnumObjects(bool (*callback)(const INPUT_OBJECT_INSTANCE&, void*), void* context,
                           bool axesOnly) override {
    if (callback == nullptr) return INPUT_ERR_INVALID_PARAM;
    for (const INPUT_OBJECT_INSTANCE& object : Objects()) {
      if (axesOnly && !object.axis) continue;
      // A callback that answers false ends the listing early, and the call still succeeds.
      if (!callback(object, context)) break;
    }
    return INPUT_OK;
  }

  INPUT_RESULT SetAxisRange(uint32_t offset, int32_t minimum, int32_t maximum) override {
    // Requiring minimum below maximum keeps the span in ScaleAxis positive.
    if (minimum >= maximum) return INPUT_ERR_INVALID_PARAM;
    for (const INPUT_OBJECT_INSTANCE& object : Objects()) {
      // Offsets of buttons, of the hat and of axes the device lacks are refused, so a keyboard
      // port accepts none. A new range affects later events; values already queued keep their old
      // scale.
      if (object.offset == offset && object.axis) {
        m_ranges[offset] = AXIS_RANGE{minimum, maximum};
        return INPUT_OK;
      }
    }
    return INPUT_ERR_INVALID_PARAM;
  }

  INPUT_RESULT SetAutoCenter(bool) override { return m_class == INPUT_CLASS::GAME_CONTROLLER ? INPUT_OK : INPUT_ERR_GENERIC; }

  INPUT_RESULT Acquire() override {
    // Checked before the lost mark, so that a test can force a particular error whatever the
    // port's state.
    if (INPUT_RESULT failure = Injected(SCRIPTED_INPUT::CALL::ACQUIRE); failure != INPUT_OK) return failure;
    if (m_lost) return INPUT_ERR_INPUT_LOST;
    m_acquired = true;
    return INPUT_OK;
  }
  INPUT_RESULT Unacquire() override {
    m_acquired = false;
    return INPUT_OK;
  }
  INPUT_RESULT Poll() override { return m_acquired ? INPUT_OK : INPUT_ERR_NOT_ACQUIRED; }

  INPUT_RESULT GetDeviceData(INPUT_EVENT* events, uint32_t* count) override {
    // Runs before the checks, so system events are pumped even by a call that then fails.
    PumpSystemEvents();
    if (count == nullptr) return INPUT_ERR_INVALID_PARAM;
    const uint32_t wanted = *count;
    *count = 0;
    // The count is already 0 here, so a caller that ignores the result reads no stale records.
    if (INPUT_RESULT failure = Injected(SCRIPTED_INPUT::CALL::GET_DEVICE_DATA); failure != INPUT_OK) return failure;
    if (m_format == nullptr) return INPUT_ERR_NOT_INITIALIZED;
    if (m_lost) return INPUT_ERR_INPUT_LOST;
    if (!m_acquired) return INPUT_ERR_NOT_ACQUIRED;
    if (m_bufferSize == 0) return INPUT_ERR_NOT_BUFFERED;
    uint32_t taken = 0;
    // With 3 events queued and 2 wanted, 2 are taken and 1 waits for the next call. A null events
    // pointer removes them without copying, which empties the queue when the count is large
    // enough.
    while (taken < wanted && !m_events.empty()) {
      if (events != nullptr) events[taken] = m_events.front();
      m_events.pop_front();
      ++taken;
    }
    *count = taken;
    // Reported once and then cleared. INPUT_BUFFER_OVERFLOW still comes with valid records and a
    // valid count, so a caller must not treat it as a failed read.
    const bool overflow = m_overflow;
    m_overflow = false;
    return overflow ? INPUT_BUFFER_OVERFLOW : INPUT_OK;
  }

  INPUT_RESULT CreateConstantForce(int32_t axisCount, INPUT_EFFECT** effect) override;

  void Release() override { delete this; }

  // ---- event intake ----
  void Queue(uint32_t offset, int32_t data, uint32_t time) {
    if (m_format == nullptr || m_bufferSize == 0) return;
    // A full queue keeps its oldest events and drops the new one. The dropped event uses up no
    // sequence number, so the overflow mark is the sole sign of the gap.
    if (m_events.size() >= m_bufferSize) {
      m_overflow = true;
      return;
    }
    m_events.push_back(INPUT_EVENT{offset, data, time, ++g_sequence});
  }
  // Maps SDL's -32768..32767 onto the axis range, rounding to the nearest step. In the default
  // range -32768 gives 0, 0 gives 32768 and 32767 gives 65535. In -1000..1000 a centred stick
  // gives exactly 0: 32768 * 2000 / 65535 rounds to 1000, and -1000 is added.
  int32_t ScaleAxis(uint32_t offset, int32_t value) const {
    AXIS_RANGE range;
    if (auto it = m_ranges.find(offset); it != m_ranges.end()) range = it->second;
    const int64_t span = int64_t(range.maximum) - range.minimum;
    // 64 bits are needed: 65535 times a span of 65535 already exceeds a signed 32-bit value.
    const int64_t scaled = (int64_t(value) + 32768) * span;
    return int32_t(range.minimum + (scaled + 32767) / 65535);
  }
  void TakeEvent(const SDL_Event& event);
  bool IsController(SDL_JoystickID id) const {
    // Compares instance identifiers, which stay with a joystick while it is attached; device
    // indices shift when others come or go.
    return m_controller != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller)) == id;
  }
  void MarkLost() {
    m_lost = true;
    // Queued events stay but can no longer be read, because GetDeviceData answers
    // INPUT_ERR_INPUT_LOST first.
    m_acquired = false;
  }
  SDL_GameController* Controller() const { return m_controller; }
  int32_t ActuatorCount() const {
    // SDL reports rumble as one ability of the controller, which counts here as two motors.
    return m_controller != nullptr && SDL_GameControllerHasRumble(m_controller) == SDL_TRUE ? 2 : 0;
  }

 private:
  // Lists what the device can report, for EnumObjects and SetAxisRange. It must agree with
  // TakeEvent: an axis missing here could still send events, but its range could not be set.
  std::vector<INPUT_OBJECT_INSTANCE> Objects() const {
    std::vector<INPUT_OBJECT_INSTANCE> objects;
    const int32_t actuators = ActuatorCount();
    auto add = [&](uint32_t offset, bool axis, bool actuator) { objects.push_back({offset, axis, actuator}); };
    switch (m_class) {
      case INPUT_CLASS::KEYBOARD:
        // Starts at 1 because 0 means no key. Numbers that no SDL scan code maps to are left out.
        for (uint32_t key = 1; key < 256; ++key)
          if (ScanCodeOfKey(int32_t(key)) != SDL_SCANCODE_UNKNOWN) add(key, false, false);
        break;
      case INPUT_CLASS::POINTER:
        add(0, true, false);
        add(4, true, false);
        add(8, true, false);
        for (uint32_t b = 0; b < 5; ++b) add(MOUSE_OFFSET_BUTTON0 + b, false, false);
        break;
      case INPUT_CLASS::GAME_CONTROLLER:
        // The two motors are presented as force on X and Y, which matches the two directions that
        // SDL_INPUT_EFFECT turns into motor speeds.
        add(JOY_OFFSET_X, true, actuators > 0);
        add(JOY_OFFSET_Y, true, actuators > 1);
        add(JOY_OFFSET_Z, true, false);
        add(JOY_OFFSET_RY, true, false);
        add(JOY_OFFSET_RZ, true, false);
        add(JOY_OFFSET_POV0, false, false);
        // Eleven buttons, the numbers 0 to 10 that ControllerButtonNumber gives. The d-pad is not
        // among them, as it is reported through the hat.
        for (uint32_t b = 0; b < 11; ++b) add(JOY_OFFSET_BUTTON0 + b, false, false);
        break;
    }
    return objects;
  }

  INPUT_CLASS m_class;
  SDL_GameController* m_controller;
  const INPUT_DATA_FORMAT* m_format = nullptr;
  uint32_t m_cooperation = 0;
  uint32_t m_bufferSize = 0;
  std::deque<INPUT_EVENT> m_events;
  bool m_overflow = false;
  bool m_acquired = false;
  bool m_lost = false;
  uint8_t m_hat = 0;  // d-pad bits: 1 up, 2 right, 4 down, 8 left
  std::map<uint32_t, AXIS_RANGE> m_ranges;
};

// The hat value of the d-pad bits: hundredths of a degree clockwise from up.
int32_t HatValue(uint8_t bits) {
  const bool up = bits & 1, right = bits & 2, down = bits & 4, left = bits & 8;
  // Diagonals come first, otherwise up with right (bits 3) would answer 0 instead of 4500. For
  // opposite directions the earlier single test wins: up with down (bits 5) answers 0. No bits
  // give -1, the centred hat.
  if (up && right) return 4500;
  if (right && down) return 13500;
  if (down && left) return 22500;
  if (left && up) return 31500;
  if (up) return 0;
  if (right) return 9000;
  if (down) return 18000;
  if (left) return 27000;
  return -1;
}

// SDL game-controller button -> button number of the joystick format (-1: none).
int32_t ControllerButtonNumber(int32_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return 0;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 2;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 4;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_BACK: return 6;
    case SDL_CONTROLLER_BUTTON_START: return 7;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 8;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 9;
    case SDL_CONTROLLER_BUTTON_GUIDE: return 10;
    // The d-pad directions end here as well; TakeEvent has already handled them through DpadBit.
    default: return -1;
  }
}

uint8_t DpadBit(int32_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 1;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 2;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 4;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 8;
    default: return 0;
  }
}

// SDL mouse button -> button number of the mouse format.
int32_t MouseButtonNumber(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

// Translates an SDL event into records of this port's class and ignores the rest. Buttons and keys
// are queued as 0x80 for down and 0 for up.
void SDL_INPUT_PORT::TakeEvent(const SDL_Event& event) {
  const uint32_t time = event.common.timestamp;
  switch (m_class) {
    case INPUT_CLASS::KEYBOARD:
      // SDL repeats the key-down event while a key is held; skipping repeats leaves one press and
      // one release.
      if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.repeat == 0) {
        const SDL_Scancode code = event.key.keysym.scancode;
        const uint8_t key = code >= 0 && code < SDL_NUM_SCANCODES ? ScanCodeTable()[code] : 0;
        if (key != 0) Queue(key, event.type == SDL_KEYDOWN ? 0x80 : 0, time);
      }
      break;
    case INPUT_CLASS::POINTER:
      // Mouse events that SDL makes up from touches are skipped. A diagonal move becomes two
      // records with the same time and neighbouring sequence numbers.
      if (event.type == SDL_MOUSEMOTION && event.motion.which != SDL_TOUCH_MOUSEID) {
        if (event.motion.xrel != 0) Queue(0, event.motion.xrel, time);
        if (event.motion.yrel != 0) Queue(4, event.motion.yrel, time);
      } else if (event.type == SDL_MOUSEWHEEL && event.wheel.y != 0) {
        // A flipped wheel reports the opposite sign, which is undone here: y = -1 flipped becomes
        // 1 notch and is queued as 120.
        const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        Queue(8, notches * 120, time);
      } else if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
                 event.button.which != SDL_TOUCH_MOUSEID) {
        const int32_t number = MouseButtonNumber(event.button.button);
        if (number >= 0) Queue(MOUSE_OFFSET_BUTTON0 + uint32_t(number), event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0, time);
      }
      break;
    case INPUT_CLASS::GAME_CONTROLLER:
      if (event.type == SDL_CONTROLLERAXISMOTION && IsController(event.caxis.which)) {
        switch (event.caxis.axis) {
          case SDL_CONTROLLER_AXIS_LEFTX: Queue(JOY_OFFSET_X, ScaleAxis(JOY_OFFSET_X, event.caxis.value), time); break;
          case SDL_CONTROLLER_AXIS_LEFTY: Queue(JOY_OFFSET_Y, ScaleAxis(JOY_OFFSET_Y, event.caxis.value), time); break;
          case SDL_CONTROLLER_AXIS_RIGHTX: Queue(JOY_OFFSET_RZ, ScaleAxis(JOY_OFFSET_RZ, event.caxis.value), time); break;
          case SDL_CONTROLLER_AXIS_RIGHTY: Queue(JOY_OFFSET_RY, ScaleAxis(JOY_OFFSET_RY, event.caxis.value), time); break;
          case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
          case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            // Both triggers share the Z axis, so an event of either one reads the current position
            // of both. In the default range, none pressed gives 32768, the left one fully pressed
            // 65535 and the right one 1; pressing both equally cancels out to the middle.
            const int32_t left = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            const int32_t right = SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            const int32_t z = std::clamp(left - right, -32768, 32767);
            Queue(JOY_OFFSET_Z, ScaleAxis(JOY_OFFSET_Z, z), time);
            break;
          }
          default: break;
        }
      } else if ((event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) &&
                 IsController(event.cbutton.which)) {
        const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
        if (const uint8_t bit = DpadBit(event.cbutton.button); bit != 0) {
          const uint8_t before = m_hat;
          m_hat = down ? uint8_t(m_hat | bit) : uint8_t(m_hat & ~bit);
          // Queued when the angle changes, not when a bit does. Up followed by right goes from 0
          // to 4500 and is queued; adding down while up is held stays at 0 and is not. The bits
          // are kept either way, so later releases come out right.
          if (HatValue(before) != HatValue(m_hat)) Queue(JOY_OFFSET_POV0, HatValue(m_hat), time);
        } else if (const int32_t number = ControllerButtonNumber(event.cbutton.button); number >= 0) {
          Queue(JOY_OFFSET_BUTTON0 + uint32_t(number), down ? 0x80 : 0, time);
        }
      } else if (event.type == SDL_CONTROLLERDEVICEREMOVED && IsController(event.cdevice.which)) {
        // In a removal event SDL gives the instance identifier, so the comparison in IsController
        // holds.
        MarkLost();
      }
      break;
  }
}

// Force on an axis -10000..10000 -> motor speed 0..65535.
uint16_t MotorSpeed(double force) {
  const double clamped = std::clamp(force, -10000.0, 10000.0);
  // -10000 gives 0, 0 gives 32768 and 10000 gives 65535. The clamp keeps the result within 16
  // bits, so the cast cannot wrap.
  return uint16_t(std::lround((clamped + 10000.0) / 20000.0 * 65535.0));
}

// A constant force played as controller rumble. It borrows the port without owning it, so the port
// must outlive the effect.
class SDL_INPUT_EFFECT final : public INPUT_EFFECT {
 public:
  SDL_INPUT_EFFECT(SDL_INPUT_PORT* port, int32_t axisCount) : m_port(port), m_axisCount(axisCount) {}

  INPUT_RESULT SetParameters(int32_t axisCount, const int32_t direction[2], int32_t magnitude) override {
    if (INPUT_RESULT failure = Injected(SCRIPTED_INPUT::CALL::SET_PARAMETERS); failure != INPUT_OK) return failure;
    // Both direction values are read below even for one axis, so the array must always hold two.
    if (axisCount < 1 || axisCount > 2 || direction == nullptr) return INPUT_ERR_INVALID_PARAM;
    m_axisCount = axisCount;
    m_direction[0] = direction[0];
    m_direction[1] = direction[1];
    m_magnitude = magnitude;
    // A playing effect changes at once; a stopped one keeps the values for the next Start.
    if (m_playing) Apply();
    return INPUT_OK;
  }
  INPUT_RESULT Start(uint32_t) override {
    // Set before the rumble is tried, so after a failed start the next SetParameters tries again.
    m_playing = true;
    return Apply();
  }
  INPUT_RESULT Stop() override {
    m_playing = false;
    if (m_port->Controller() == nullptr) return INPUT_ERR_INPUT_LOST;
    // Zero speeds end the rumble. Its result is not looked at, so stopping a controller that has
    // been unplugged still answers INPUT_OK.
    SDL_GameControllerRumble(m_port->Controller(), 0, 0, 0);
    return INPUT_OK;
  }
  void Release() override { delete this; }

 private:
  INPUT_RESULT Apply() {
    uint16_t low, high;
    // With one axis the direction is ignored and both motors get the same speed.
    if (m_axisCount < 2) {
      low = high = MotorSpeed(m_magnitude);
    } else {
      // The direction is reduced to length 1, so that its proportions count and not its size.
      // Direction (3, 4) with magnitude 5000 gives forces 3000 and 4000, and the first becomes
      // speed 42598. A direction of (0, 0) would divide by zero and gives no force instead.
      const double length = std::hypot(double(m_direction[0]), double(m_direction[1]));
      const double x = length > 0.0 ? m_magnitude * m_direction[0] / length : 0.0;
      const double y = length > 0.0 ? m_magnitude * m_direction[1] / length : 0.0;
      low = MotorSpeed(x);
      high = MotorSpeed(y);
    }
    if (m_port->Controller() == nullptr) return INPUT_ERR_INPUT_LOST;
    // The duration is the largest value the parameter can hold, as the effect carries no length of
    // its own.
    return SDL_GameControllerRumble(m_port->Controller(), low, high, 0xFFFFFFFFu) == 0 ? INPUT_OK : INPUT_ERR_GENERIC;
  }

  SDL_INPUT_PORT* m_port;
  int32_t m_axisCount;
  int32_t m_direction[2] = {};
  int32_t m_magnitude = 0;
  bool m_playing = false;
};

INPUT_RESULT SDL_INPUT_PORT::CreateConstantForce(int32_t axisCount, INPUT_EFFECT** effect) {
  if (effect == nullptr) return INPUT_ERR_INVALID_PARAM;
  *effect = nullptr;
  // The output is already null here, so a refused call leaves no stale pointer.
  if (ActuatorCount() == 0 || axisCount < 1) return INPUT_ERR_GENERIC;
  *effect = new SDL_INPUT_EFFECT(this, axisCount);
  return INPUT_OK;
}

// ---------------------------------------------------------------- the system

int32_t g_systems = 0;

class SDL_INPUT_SYSTEM final : public INPUT_SYSTEM {
 public:
  explicit SDL_INPUT_SYSTEM(bool controllers) : m_controllers(controllers) {}
  ~SDL_INPUT_SYSTEM() override {
    // SDL counts the starts of a subsystem, so it is stopped here only when Create's own start
    // succeeded.
    if (m_controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    --g_systems;
  }

  std::vector<INPUT_INSTANCE> EnumDevices(INPUT_CLASS inputClass) override {
    std::vector<INPUT_INSTANCE> found;
    const SCRIPT_STATE& script = Script();
    if (inputClass == INPUT_CLASS::KEYBOARD) {
      // Keyboards and mice are not looked up in SDL: one of each is assumed unless SetPresence
      // said otherwise.
      const int32_t count = script.keyboards < 0 ? 1 : script.keyboards;
      for (int32_t i = 0; i < count; ++i) found.push_back({KeyboardGuid(), "Keyboard"});
    } else if (inputClass == INPUT_CLASS::POINTER) {
      const int32_t count = script.mice < 0 ? 1 : script.mice;
      for (int32_t i = 0; i < count; ++i) found.push_back({MouseGuid(), "Mouse"});
    } else if (m_controllers) {
      // Lets SDL notice controllers plugged in or removed since the last update, before they are
      // counted.
      SDL_GameControllerUpdate();
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Joysticks for which SDL has no controller mapping are left out; their buttons and axes
        // could not be named.
        if (SDL_IsGameController(i) != SDL_TRUE) continue;
        const char* name = SDL_GameControllerNameForIndex(i);
        found.push_back({GuidOf(SDL_JoystickGetDeviceGUID(i)), name != nullptr ? name : "Game controller"});
      }
    }
    return found;
  }

  INPUT_RESULT CreateDevice(const INPUT_GUID& guid, INPUT_PORT** port) override {
    if (port == nullptr) return INPUT_ERR_INVALID_PARAM;
    *port = nullptr;
    if (INPUT_RESULT failure = Injected(SCRIPTED_INPUT::CALL::CREATE_DEVICE); failure != INPUT_OK) return failure;
    if (guid == KeyboardGuid()) {
      *port = new SDL_INPUT_PORT(INPUT_CLASS::KEYBOARD, nullptr);
      return INPUT_OK;
    }
    if (guid == MouseGuid()) {
      *port = new SDL_INPUT_PORT(INPUT_CLASS::POINTER, nullptr);
      return INPUT_OK;
    }
    if (!m_controllers) return INPUT_ERR_GENERIC;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      // SDL's identifier describes the model rather than the single unit, so of two identical
      // controllers the first in the list is opened.
      if (SDL_IsGameController(i) != SDL_TRUE || GuidOf(SDL_JoystickGetDeviceGUID(i)) != guid) continue;
      SDL_GameController* controller = SDL_GameControllerOpen(i);
      if (controller == nullptr) return INPUT_ERR_GENERIC;
      *port = new SDL_INPUT_PORT(INPUT_CLASS::GAME_CONTROLLER, controller);
      return INPUT_OK;
    }
    return INPUT_ERR_GENERIC;
  }

  void Release() override { delete this; }

 private:
  bool m_controllers;
};

}  // namespace

std::string GetKeyName(int32_t keyNumber) {
  // Number 0x1E leads to the scan code of A and so to "A". Unmapped numbers give an empty string.
  const SDL_Scancode code = ScanCodeOfKey(keyNumber);
  if (code == SDL_SCANCODE_UNKNOWN) return std::string();
  const char* name = SDL_GetScancodeName(code);
  return name != nullptr ? std::string(name) : std::string();
}

const INPUT_DATA_FORMAT& GetInputFormat(INPUT_FORMAT format) {
  // Values outside 0..3 are pulled to the nearest end, so the index stays valid. The order of
  // INPUT_FORMAT must match the order of the array in FORMATS.
  return Formats().formats[std::clamp(int32_t(format), 0, 3)];
}

INPUT_SYSTEM* INPUT_SYSTEM::Create() {
  // Whatever result was injected, the caller sees just a null pointer.
  if (Injected(SCRIPTED_INPUT::CALL::CREATE_SYSTEM) != INPUT_OK) return nullptr;
  // Without controllers the keyboard and the mouse still work.
  const bool controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  ++g_systems;
  return new SDL_INPUT_SYSTEM(controllers);
}

void DispatchInputEvent(const void* sdlEvent) {
  if (sdlEvent == nullptr) return;
  const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
  // A copy, so that the loop does not depend on the list staying unchanged while the ports take
  // the event.
  const std::vector<SDL_INPUT_PORT*> ports = Ports();
  for (SDL_INPUT_PORT* port : ports) port->TakeEvent(event);
}

// ---------------------------------------------------------------- scripted device

namespace SCRIPTED_INPUT {

namespace {

// SDL calls this in place of driving a motor. The speeds are recorded for TakeRumbles, and 0
// reports success.
int ScriptedRumble(void* userdata, Uint16 low, Uint16 high) {
  static_cast<SCRIPTED_PAD*>(userdata)->rumbles.emplace_back(low, high);
  return 0;
}

SCRIPTED_PAD* Pad(int32_t pad) {
  auto& pads = Script().pads;
  // Indices stay stable: a detached pad keeps its place until Reset, and only its joystick becomes
  // null.
  return pad >= 0 && pad < int32_t(pads.size()) ? pads[size_t(pad)] : nullptr;
}

void PushEvent(SDL_Event& event) {
  // Without the event subsystem SDL would not accept the event, so a test need not start SDL
  // first.
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) SDL_InitSubSystem(SDL_INIT_EVENTS);
  event.common.timestamp = SDL_GetTicks();
  SDL_PushEvent(&event);
}

}  // namespace

void SetPresence(int32_t keyboards, int32_t mice) {
  Script().keyboards = keyboards;
  Script().mice = mice;
}

int32_t AttachPad(const char* name, uint16_t product, bool rumble, std::string* error) {
  SCRIPT_STATE& state = Script();
  // A headless program's window never has the focus, without which SDL
  // drops the controllers' events: the scripted pads are always heard.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    if (error != nullptr) *error = SDL_GetError();
    return -1;
  }
  auto* pad = new SCRIPTED_PAD;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.vendor_id = 0x5659;
  desc.product_id = product;
  desc.name = name;
  // One bit for each axis the pad has: 6 axes give 0x3F.
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  desc.userdata = pad;
  if (rumble) desc.Rumble = ScriptedRumble;
  pad->deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
  // On failure the pad and the subsystem start are both given back, so a failed attach leaves
  // nothing for Reset to undo.
  if (pad->deviceIndex < 0) {
    if (error != nullptr) *error = SDL_GetError();
    delete pad;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return -1;
  }
  pad->joystick = SDL_JoystickOpen(pad->deviceIndex);
  // One subsystem start is kept per attached pad, even after DetachPad; Reset gives them all back.
  ++state.joystickReferences;
  state.pads.push_back(pad);
  return int32_t(state.pads.size()) - 1;
}

void DetachPad(int32_t index) {
  SCRIPTED_PAD* pad = Pad(index);
  if (pad == nullptr || pad->joystick == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(pad->joystick);
  // Ports are marked at once, without waiting for SDL's removal event, so the very next read
  // answers that the input is lost. This must come before the joystick is closed.
  for (SDL_INPUT_PORT* port : Ports())
    if (port->IsController(id)) port->MarkLost();
  // The virtual device is found by its place among the attached joysticks.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    // The index stored at attach time may have shifted since, so the current one is searched by
    // instance identifier.
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickClose(pad->joystick);
      pad->joystick = nullptr;
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  // Reached with an open handle when SDL no longer lists the device. Clearing the pointer also
  // makes a second DetachPad do nothing.
  if (pad->joystick != nullptr) {
    SDL_JoystickClose(pad->joystick);
    pad->joystick = nullptr;
  }
}

void SetPadAxis(int32_t index, int32_t axis, int16_t value) {
  SCRIPTED_PAD* pad = Pad(index);
  if (pad == nullptr || pad->joystick == nullptr) return;
  SDL_JoystickSetVirtualAxis(pad->joystick, axis, value);
  // SDL keeps the new value aside until an update; this one turns it into controller events right
  // away.
  SDL_JoystickUpdate();
}

void SetPadButton(int32_t index, int32_t button, bool down) {
  SCRIPTED_PAD* pad = Pad(index);
  if (pad == nullptr || pad->joystick == nullptr) return;
  SDL_JoystickSetVirtualButton(pad->joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
  SDL_JoystickUpdate();
}

std::vector<std::pair<uint16_t, uint16_t>> TakeRumbles(int32_t index) {
  SCRIPTED_PAD* pad = Pad(index);
  if (pad == nullptr) return {};
  std::vector<std::pair<uint16_t, uint16_t>> taken;
  // The swap leaves the pad's list empty, so each rumble is handed out once.
  taken.swap(pad->rumbles);
  return taken;
}

void Key(int32_t number, bool down) {
  SDL_Event event;
  SDL_zero(event);
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  // A number without a key gives SDL_SCANCODE_UNKNOWN, which TakeEvent maps to 0 and ignores.
  event.key.keysym.scancode = ScanCodeOfKey(number);
  PushEvent(event);
}

void MouseMotion(int32_t dx, int32_t dy) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_MOUSEMOTION;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  PushEvent(event);
}

void MouseButton(int32_t button, bool down) {
  // The inverse of MouseButtonNumber: index 1 sends SDL's right button and arrives as button 1
  // again.
  static const uint8_t buttons[5] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                     SDL_BUTTON_X2};
  if (button < 0 || button > 4) return;
  SDL_Event event;
  SDL_zero(event);
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = buttons[button];
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  PushEvent(event);
}

void MouseWheel(int32_t notches) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = notches;
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  PushEvent(event);
}

void FailNext(CALL call, INPUT_RESULT result) {
  // COUNT is the size of the arrays, so using it as an index would write past their end.
  if (call == CALL::COUNT) return;
  // One failure is kept per call: arming the same call twice before it runs leaves just the later
  // result.
  Script().failing[int(call)] = true;
  Script().failure[int(call)] = result;
}

bool IsMouseRelative() { return Script().relativeMouse; }

void Reset() {
  SCRIPT_STATE& state = Script();
  // Devices are detached before the pads are deleted, because SDL's rumble callback still points
  // to them. The subsystem is given back last, once no joystick is open.
  for (int32_t i = 0; i < int32_t(state.pads.size()); ++i) DetachPad(i);
  for (SCRIPTED_PAD* pad : state.pads) delete pad;
  state.pads.clear();
  for (; state.joystickReferences > 0; --state.joystickReferences) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  state.keyboards = state.mice = -1;
  for (bool& failing : state.failing) failing = false;
  state.relativeMouse = false;
  // Events still waiting belong to the script that ends.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
    // Pumping first moves pending system input into the queue, so that the flush removes it too.
    // The range runs from the keyboard through the mouse to the joystick and controller events;
    // window events lie below it and stay.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_CONTROLLERDEVICEREMAPPED);
  }
}

}  // namespace SCRIPTED_INPUT

}  // namespace VYN::PLATFORM

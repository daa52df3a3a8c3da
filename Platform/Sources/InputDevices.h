#pragma once
// The input layer: keyboards, mice and game controllers as buffered devices,
// over SDL2.
//
// A device port is opened by its instance GUID, given a data format (the
// keyboard's 256 keys, the mouse's motion, wheel and buttons, the joystick
// format of controllers) and a buffer size, and then collects, as the
// message pump passes SDL's events, one INPUT_EVENT {offset in the data
// format, data word} per change:
// - keyboard: the offset is the key's number (the scan-code table in the
//   source maps SDL's scan codes), data 0x80 down and 0 up; repeats are not
//   changes;
// - mouse: X motion at 0, Y at 4, wheel at 8 (120 a notch), buttons from 12
//   (left, right, middle, side, extra), 0x80 / 0;
// - controller (one opened SDL game controller): left stick X at 0 and Y at
//   4, the triggers together on Z at 8 (left minus right), the right stick
//   horizontally on Rz at 20 and vertically on Ry at 16, the d-pad as hat 0 at
//   32 (hundredths of a degree clockwise from up, -1 centred), buttons from 48
//   in the classic order A, B, X, Y, left and right shoulder, back, start,
//   left and right stick, guide. Axes are scaled from SDL's -32768..32767 to
//   the range set on them (0..65535 until SetAxisRange).
// A buffer that fills up keeps its events and drops the newer ones; the next
// read answers INPUT_BUFFER_OVERFLOW. Reading pumps the system events first.
//
// Controller rumble is a constant-force effect over the X and Y actuators:
// the force on each axis (-10000..10000, from the direction and magnitude)
// drives the low- and high-frequency motors from 0 (force -10000) to full
// (10000) through SDL_GameControllerRumble. A pad with one actuator drives
// both motors from the magnitude.
//
// Exclusive mode on the mouse is SDL's relative mouse mode.
//
// Headless form: the scripted device (SCRIPTED_INPUT below) pushes the same
// SDL events the system would send, attaches SDL virtual game controllers
// whose rumble it records, sets how many keyboards and mice are present and
// can make one call fail with a given result. Main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VYN::PLATFORM {

enum class INPUT_CLASS : int32_t { KEYBOARD, POINTER, GAME_CONTROLLER };

struct INPUT_GUID {
  uint8_t bytes[16] = {};
  bool operator==(const INPUT_GUID& other) const;
  bool operator!=(const INPUT_GUID& other) const { return !(*this == other); }
};

struct INPUT_INSTANCE {
  INPUT_GUID guid;
  std::string name;
};

// Results (negative: failures).
enum INPUT_RESULT : int32_t {
  INPUT_OK = 0,
  INPUT_BUFFER_OVERFLOW = 1,
  INPUT_DOWNLOAD_SKIPPED = 2,
  INPUT_EFFECT_RESTARTED = 3,
  INPUT_TRUNCATED = 4,
  INPUT_TRUNCATED_AND_RESTARTED = 5,
  INPUT_ERR_NOT_INITIALIZED = -1,
  INPUT_ERR_NOT_ACQUIRED = -2,
  INPUT_ERR_NOT_BUFFERED = -3,
  INPUT_ERR_INPUT_LOST = -4,
  INPUT_ERR_INVALID_PARAM = -5,
  INPUT_ERR_INCOMPLETE_EFFECT = -6,
  INPUT_ERR_EFFECT_PLAYING = -7,
  INPUT_ERR_GENERIC = -8,
};
inline bool InputFailed(INPUT_RESULT result) { return result < 0; }

// Cooperative levels.
constexpr uint32_t INPUT_COOP_EXCLUSIVE = 0x1;
constexpr uint32_t INPUT_COOP_NONEXCLUSIVE = 0x2;
constexpr uint32_t INPUT_COOP_FOREGROUND = 0x4;
constexpr uint32_t INPUT_COOP_BACKGROUND = 0x8;
constexpr uint32_t INPUT_COOP_NOWINKEY = 0x10;

// What a data-format entry is.
enum class INPUT_ENTRY_KIND : uint8_t {
  NONE,  // no kind: a button
  X_AXIS,
  Y_AXIS,
  Z_AXIS,
  RX_AXIS,
  RY_AXIS,
  RZ_AXIS,
  SLIDER,
  POV,
  KEY,
  BUTTON,
};

struct INPUT_FORMAT_ENTRY {
  INPUT_ENTRY_KIND kind;
  bool axis;  // the entry's type has an axis bit
  uint32_t offset;
};

struct INPUT_DATA_FORMAT {
  const INPUT_FORMAT_ENTRY* entries;
  int32_t count;
  uint32_t size;  // bytes of the device state
};

enum class INPUT_FORMAT : int32_t { KEYBOARD, MOUSE, MOUSE2, JOYSTICK2 };
const INPUT_DATA_FORMAT& GetInputFormat(INPUT_FORMAT format);

// Offsets of the joystick format.
constexpr uint32_t JOY_OFFSET_X = 0;
constexpr uint32_t JOY_OFFSET_Y = 4;
constexpr uint32_t JOY_OFFSET_Z = 8;
constexpr uint32_t JOY_OFFSET_RX = 12;
constexpr uint32_t JOY_OFFSET_RY = 16;
constexpr uint32_t JOY_OFFSET_RZ = 20;
constexpr uint32_t JOY_OFFSET_POV0 = 32;
constexpr uint32_t JOY_OFFSET_BUTTON0 = 48;
constexpr uint32_t MOUSE_OFFSET_BUTTON0 = 12;

struct INPUT_EVENT {
  uint32_t offset = 0;
  int32_t data = 0;
  uint32_t timeStamp = 0;  // milliseconds
  uint32_t sequence = 0;
};

// One object a device reports (EnumObjects).
struct INPUT_OBJECT_INSTANCE {
  uint32_t offset;
  bool axis;
  bool actuator;  // carries force feedback
};

class INPUT_EFFECT {
 public:
  virtual ~INPUT_EFFECT() = default;
  // Direction (cartesian, one word per axis) and magnitude -10000..10000.
  virtual INPUT_RESULT SetParameters(int32_t axisCount, const int32_t direction[2], int32_t magnitude) = 0;
  virtual INPUT_RESULT Start(uint32_t iterations) = 0;
  virtual INPUT_RESULT Stop() = 0;
  virtual void Release() = 0;
};

class INPUT_PORT {
 public:
  virtual ~INPUT_PORT() = default;
  virtual INPUT_CLASS GetClass() const = 0;
  virtual INPUT_RESULT SetDataFormat(INPUT_FORMAT format) = 0;
  virtual INPUT_RESULT SetCooperativeLevel(void* window, uint32_t flags) = 0;
  virtual INPUT_RESULT SetBufferSize(uint32_t entries) = 0;
  // Calls back for every object of the device (axes only when asked) until
  // the callback answers false.
  virtual INPUT_RESULT EnumObjects(bool (*callback)(const INPUT_OBJECT_INSTANCE& object, void* context),
                                   void* context, bool axesOnly) = 0;
  virtual INPUT_RESULT SetAxisRange(uint32_t offset, int32_t minimum, int32_t maximum) = 0;
  virtual INPUT_RESULT SetAutoCenter(bool on) = 0;
  virtual INPUT_RESULT Acquire() = 0;
  virtual INPUT_RESULT Unacquire() = 0;
  virtual INPUT_RESULT Poll() = 0;
  // Takes up to *count buffered events; *count becomes the number taken.
  virtual INPUT_RESULT GetDeviceData(INPUT_EVENT* events, uint32_t* count) = 0;
  virtual INPUT_RESULT CreateConstantForce(int32_t axisCount, INPUT_EFFECT** effect) = 0;
  virtual void Release() = 0;
};

class INPUT_SYSTEM {
 public:
  // The input layer's entry ("DirectInput8Create"); null on failure.
  static INPUT_SYSTEM* Create();
  virtual ~INPUT_SYSTEM() = default;
  // The attached devices of a class, in the system's order.
  virtual std::vector<INPUT_INSTANCE> EnumDevices(INPUT_CLASS inputClass) = 0;
  virtual INPUT_RESULT CreateDevice(const INPUT_GUID& guid, INPUT_PORT** port) = 0;
  virtual void Release() = 0;
};

// The pump hands every system event to the layer (an SDL_Event).
void DispatchInputEvent(const void* sdlEvent);

// The name of a key of the keyboard format (its number, 0 to 255) as the
// system writes it, from a table that needs no display: "Up", "Return",
// "A"; the empty text for a number no key has.
std::string GetKeyName(int32_t keyNumber);

// ---- the scripted device (headless form) ----
namespace SCRIPTED_INPUT {

enum class CALL : int32_t { CREATE_SYSTEM, CREATE_DEVICE, ACQUIRE, GET_DEVICE_DATA, SET_PARAMETERS, COUNT };

// Keyboards and mice present (-1: one each, the default).
void SetPresence(int32_t keyboards, int32_t mice);
// Attaches a virtual game controller; its index among the scripted pads, or
// -1 (with the system's text in *error) when SDL cannot make one.
int32_t AttachPad(const char* name, uint16_t product, bool rumble, std::string* error = nullptr);
void DetachPad(int32_t pad);
// SDL game-controller axis (0..5) and button (0..20) numbers.
void SetPadAxis(int32_t pad, int32_t axis, int16_t value);
void SetPadButton(int32_t pad, int32_t button, bool down);
// The motor speeds SDL received for the pad, oldest first; taken out.
std::vector<std::pair<uint16_t, uint16_t>> TakeRumbles(int32_t pad);
// A key by its number in the keyboard format.
void Key(int32_t number, bool down);
void MouseMotion(int32_t dx, int32_t dy);
// Buttons in the mouse format's order (0 left, 1 right, 2 middle, 3, 4).
void MouseButton(int32_t button, bool down);
void MouseWheel(int32_t notches);
// The next call of that kind answers the result (once).
void FailNext(CALL call, INPUT_RESULT result);
// Relative mouse mode as last set by an exclusive mouse.
bool IsMouseRelative();
// Back to the defaults: pads detached, presence and failures cleared.
void Reset();

}  // namespace SCRIPTED_INPUT

}  // namespace VYN::PLATFORM

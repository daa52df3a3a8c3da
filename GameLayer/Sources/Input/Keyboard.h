#pragma once
// SINT::KEYBOARD (class id 4021): the script keyboard. It binds at
// construction to the first device of the keyboard kind (INPUT_MANAGER);
// with no keyboard counted it stays unbound and hears nothing. Every key
// event (the type is not looked at: keys are numbered by their scan code,
// 0 to 255) calls OnPress for a non-zero value and OnRelease for zero, and
// those post script method 16 or 17 with the key number, unless the
// keyboard-event switch (one for every keyboard, on at start) is off.
//
// Script methods:
//   16 (int key) event: key pressed; does nothing unless a script class
//      overrides it
//   17 (int key) event: key released
//   18 (int key) -> string: the key's name from the input layer ("" for a
//      number no key has)
//   19 (bool) sets the keyboard-event switch; 20 -> bool reads it.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Input/ScriptInputDevice.h"

namespace VYN {
class VYN_STRING;
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class KEYBOARD : public SCRIPT_INPUT_DEVICE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4021;
  enum METHOD : int32_t {
    METHOD_ON_PRESS = 16,
    METHOD_ON_RELEASE,
    METHOD_GET_KEY_NAME,
    METHOD_SET_EVENTS_ENABLED,
    METHOD_ARE_EVENTS_ENABLED,
  };

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Methods 16 to 20, for tools and the method fuzz harness.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // The keyboard of the reference, or null.
  static KEYBOARD* From(const COM_INSTANCE& reference);

  // Binds to the first keyboard.
  KEYBOARD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~KEYBOARD() override = default;

  // ---- device ----
  int32_t GetDeviceKind() override { return KIND_KEYBOARD; }
  void OnInput(int32_t type, int32_t number, int32_t value) override;
  // Script method 16 or 17 with the key, while the switch is on.
  virtual void OnPress(int32_t key);
  virtual void OnRelease(int32_t key);

  // The keyboard-event switch.
  static void SetEventsEnabled(bool on);
  static bool AreEventsEnabled();
  // Method 18.
  static VYN_STRING GetKeyName(int32_t key);
};

}  // namespace SINT
}  // namespace VYN

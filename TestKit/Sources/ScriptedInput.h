#pragma once
// The scripted input device for tests: keys, mouse motion, buttons and wheel
// pushed as the system's events, and virtual game controllers whose rumble is
// recorded, all fed to the input layer's queues through the message pump as
// real events would be. While it lives the presence of keyboards and mice and
// one-shot call failures can be set; everything goes back to the defaults
// when it is destroyed. Main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sources/InputDevices.h"

namespace VYN::TEST {

class SCRIPTED_INPUT_DEVICE {
 public:
  SCRIPTED_INPUT_DEVICE();
  ~SCRIPTED_INPUT_DEVICE();
  SCRIPTED_INPUT_DEVICE(const SCRIPTED_INPUT_DEVICE&) = delete;
  SCRIPTED_INPUT_DEVICE& operator=(const SCRIPTED_INPUT_DEVICE&) = delete;

  void SetPresence(int32_t keyboards, int32_t mice) { PLATFORM::SCRIPTED_INPUT::SetPresence(keyboards, mice); }
  // A virtual pad; -1 with the reason in *error when SDL cannot make one.
  int32_t AttachPad(const char* name, uint16_t product, bool rumble, std::string* error);
  void DetachPad(int32_t pad) { PLATFORM::SCRIPTED_INPUT::DetachPad(pad); }
  void PadAxis(int32_t pad, int32_t axis, int16_t value) { PLATFORM::SCRIPTED_INPUT::SetPadAxis(pad, axis, value); }
  void PadButton(int32_t pad, int32_t button, bool down) {
    PLATFORM::SCRIPTED_INPUT::SetPadButton(pad, button, down);
  }
  std::vector<std::pair<uint16_t, uint16_t>> TakeRumbles(int32_t pad) {
    return PLATFORM::SCRIPTED_INPUT::TakeRumbles(pad);
  }
  void Key(int32_t number, bool down) { PLATFORM::SCRIPTED_INPUT::Key(number, down); }
  // Down then up.
  void Tap(int32_t number) {
    Key(number, true);
    Key(number, false);
  }
  void MouseMotion(int32_t dx, int32_t dy) { PLATFORM::SCRIPTED_INPUT::MouseMotion(dx, dy); }
  void MouseButton(int32_t button, bool down) { PLATFORM::SCRIPTED_INPUT::MouseButton(button, down); }
  void MouseWheel(int32_t notches) { PLATFORM::SCRIPTED_INPUT::MouseWheel(notches); }
  void FailNext(PLATFORM::SCRIPTED_INPUT::CALL call, PLATFORM::INPUT_RESULT result) {
    PLATFORM::SCRIPTED_INPUT::FailNext(call, result);
  }
};

}  // namespace VYN::TEST

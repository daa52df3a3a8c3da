/*
 * Resets the shared scripted input state when a test's device is made and again when it dies, and
 * points SDL at its dummy video driver.
 */
#include "TestKit/Sources/ScriptedInput.h"

#include <cstdlib>

namespace VYN::TEST {

SCRIPTED_INPUT_DEVICE::SCRIPTED_INPUT_DEVICE() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  PLATFORM::SCRIPTED_INPUT::Reset();
}

SCRIPTED_INPUT_DEVICE::~SCRIPTED_INPUT_DEVICE() { PLATFORM::SCRIPTED_INPUT::Reset(); }

int32_t SCRIPTED_INPUT_DEVICE::AttachPad(const char* name, uint16_t product, bool rumble, std::string* error) {
  return PLATFORM::SCRIPTED_INPUT::AttachPad(name, product, rumble, error);
}

}  // namespace VYN::TEST

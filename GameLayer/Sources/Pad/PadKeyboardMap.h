#pragma once
// The pad's keyboard key map: the seven keyboard scan codes that stand in
// for the pad when the game is played from the keyboard, in this order:
// forward (up arrow 200), back (down arrow 208), left (203), right (205),
// run (right Shift 54), then right Ctrl (157) and numeric-pad 0 (82). The
// pad unit gives their defaults; the game configuration keeps the table
// that scripts change and the keyboard-and-mouse gameplay reads.

#include <cstdint>

namespace VYN::SINT {

struct PAD_KEYBOARD_MAP {
  static constexpr int32_t KEY_COUNT = 7;
  static constexpr int32_t DEFAULT_CODES[KEY_COUNT] = {200, 208, 203, 205, 54, 157, 82};
};

}  // namespace VYN::SINT

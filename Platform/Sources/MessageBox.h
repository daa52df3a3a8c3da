#pragma once
// The system message box. Flags and results carry the values of the classic
// desktop message-box interface, which the engine's tables translate from and
// to its own codes.
//
// With a display (DISPLAY or WAYLAND_DISPLAY set, and SDL's video driver not
// the dummy or offscreen one) the box is SDL's message box, with the
// caption, the text and the buttons of the flags: Return picks the default
// button (MB_DEFBUTTONn), Escape the quitting choice below. The box blocks
// the calling thread until a button is chosen.
//
// Without a display, or when the setting VYN_MESSAGEBOX_ANSWER is given
// (scripted runs and tests), the box is headless: its text goes to the
// debugger output and the answer comes from the setting (abort, retry,
// ignore, ok, cancel, yes or no). When the setting is missing or names a
// button the box does not have, the answer is the box's quitting choice:
// abort, cancel, no or ok. A display's box that cannot be shown falls back
// to the headless one.

#include <cstdint>

namespace VYN::PLATFORM {

// Button sets (low four bits).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
// Default buttons.
constexpr uint32_t MB_DEFBUTTON1 = 0x0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFBUTTON4 = 0x300;
// Placement.
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Results.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// Shows a box and answers the button chosen (one of the ID values).
int32_t ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t flags);

// Replaces the box (a display's box, or a test's); null restores the headless
// box. Answers the previous handler.
using MESSAGE_BOX_HANDLER = int32_t (*)(void* owner, const char* text, const char* caption,
                                        uint32_t flags);
MESSAGE_BOX_HANDLER SetMessageBoxHandler(MESSAGE_BOX_HANDLER handler);

// The headless box itself.
int32_t HeadlessMessageBox(void* owner, const char* text, const char* caption, uint32_t flags);

// The answer of a headless box with these flags for an answer name (null or
// unknown: the box's quitting choice). Exposed for tests.
int32_t HeadlessAnswer(uint32_t flags, const char* answerName);

// The display's box itself (SDL's message box).
int32_t DisplayMessageBox(void* owner, const char* text, const char* caption, uint32_t flags);
// Whether a box shows on a display (see above).
bool HasMessageBoxDisplay();

// The buttons of a box with these flags, left to right: the result each
// answers, its label, and whether Return or Escape picks it. Answers the
// count (at most 3). Exposed for tests.
struct MESSAGE_BOX_BUTTON {
  int32_t result;
  const char* label;
  bool returnKey;
  bool escapeKey;
};
int32_t MessageBoxButtons(uint32_t flags, MESSAGE_BOX_BUTTON out[3]);

}  // namespace VYN::PLATFORM

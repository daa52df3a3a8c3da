#pragma once
// The desktop around the display window: the system cursor, plain text drawn
// on a window, and the calling thread's language.
//
// Without a display the cursor is a position kept here: reading answers the
// last position set (0, 0 at first) and drawing on a window does nothing.

#include <cstdint>

namespace VYN::PLATFORM {

// System cursor position in screen coordinates.
void GetCursorPosition(int32_t* x, int32_t* y);
void SetCursorPosition(int32_t x, int32_t y);

// The wait cursor, shown from the first Begin to the matching End (calls
// nest). With a display the system's wait cursor is shown meanwhile.
void BeginWaitCursor();
void EndWaitCursor();
bool IsWaitCursorShown();

// Whether an Alt key is down now (false without a display).
bool IsAltDown();

// Draws text with the system's plain text output at (x, y) of the window's
// client area. Answers false when nothing could be drawn (no window, or no
// display).
bool DrawWindowText(void* window, int32_t x, int32_t y, const char* text);

// The system's default beep: the terminal bell of the display's session
// while a display is up; nothing without a display.
void SystemBeep();

// Language identifier of the calling thread (the classic locale identifiers:
// 0x0409 English (United States), 0x040C French, ...). Each thread starts with
// the identifier of the user's environment (LC_ALL, LC_MESSAGES, LANG) and
// may change its own. The C library's locale is never touched.
uint32_t GetThreadLocale();
void SetThreadLocale(uint32_t localeId);
// The identifier of a POSIX locale name such as "fr_FR.UTF-8"; 0x0409 for
// names not known (exposed for tests).
uint32_t LocaleIdFromName(const char* name);

}  // namespace VYN::PLATFORM

#pragma once
// The engine's thin layer over the operating system: the application's
// handles and run-time switches, the executable's path and name, the mouse in
// display coordinates, the thread's language and a few bit helpers.
// The call stack, symbols and fault translation of the same family are in
// CallStack.h. The state has no lock: it belongs to the main thread.

#include <cstdint>

namespace VYN {
class VYN_STRING;
}

namespace VYN::OS {

// Language codes answered by GetLanguage.
enum LANGUAGE : int32_t {
  LANGUAGE_ENGLISH = 1,
  LANGUAGE_JAPANESE = 2,
  LANGUAGE_GERMAN = 3,
  LANGUAGE_FRENCH = 4,
  LANGUAGE_SPANISH = 5,
  LANGUAGE_ITALIAN = 6,
  LANGUAGE_PORTUGUESE = 9,
};

// ---- handles and switches ----
void SetInstanceHandle(void* instance);
void* GetInstanceHandle();
void SetWindowHandle(void* window);
void* GetWindowHandle();
// Set while a log-file sink exists: failure reports then go to the log.
void SetLogOutputActive(bool on);
bool IsLogOutputActive();
// Failure reports and message boxes log instead of showing boxes (ini key
// NoMessageBox).
void SetNoMessageBox(bool on);
bool IsNoMessageBox();
// "Loading..." is drawn on the display window during loads (ini key
// LoadingMsg).
void SetLoadingMessage(bool on);
bool IsLoadingMessage();
const char* GetPlatformName();
// The render manager's window, null when no render manager exists.
void* GetDisplayWindow();

// ---- process ----
// Full path of the running executable, "" when it cannot be found.
void GetModuleFileName(char* text, int32_t size);
// The executable's file name without directory, cut at its first dot.
void GetExecutableName(char* text, int32_t size);
// The same for a given path ('/' and '\' both separate directories).
void GetExecutableNameOfPath(const char* path, char* text, int32_t size);
// The system's text for the calling thread's last error.
void GetLastErrorText(VYN_STRING& text);
// Language code of the calling thread's locale.
int32_t GetLanguage();
// Language code of a locale identifier.
int32_t GetLanguageOfLocale(uint32_t localeId);

// ---- mouse ----
void GetMousePosition(int32_t* x, int32_t* y);
void SetMousePosition(int32_t x, int32_t y);
void SetMouseCaptured(bool on);
bool IsMouseCaptured();
void MoveMouse(int32_t dx, int32_t dy);
void GetVirtualMousePosition(int32_t* x, int32_t* y);
// Draws "Loading..." at the top-left corner of the display window when the
// loading message is on and a render manager exists.
void DrawLoadingMessage();

// ---- hooks ----
void EmptyHookBefore();
void EmptyHookAfter();
int32_t ReturnZeroHook();

// ---- bits ----
// Index of the highest set bit; 0 for 0 and 1. Inline: the heap's size-class
// lookup runs it on every allocation.
inline int32_t GetHighestBitIndex(uint32_t value) {
  return value <= 1 ? 0 : 31 - __builtin_clz(value);
}
int32_t CountBits(uint32_t value);

}  // namespace VYN::OS

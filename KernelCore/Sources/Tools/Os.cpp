/*
 * Keeps the process-wide handles and switches in plain globals and answers questions about the
 * executable, the locale and the mouse with the help of the platform layer and the current render
 * context. The mouse has two sources: the system cursor, and a virtual position that replaces it
 * while the mouse is captured. A capture seeds the virtual position from the cursor, MoveMouse
 * adds movements to it and clamps it, GetMousePosition reports it, and the release puts the cursor
 * there. The render context may be absent, so the mouse functions test it for null before they use
 * it.
 */
#include "KernelCore/Sources/Tools/Os.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderMath.h"
#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/Process.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::OS {

namespace {

void* g_instanceHandle = nullptr;
void* g_windowHandle = nullptr;
bool g_logOutputActive = false;
bool g_noMessageBox = false;
bool g_loadingMessage = true;
bool g_mouseCaptured = false;
// The position reported while the mouse is captured. SetMousePosition and MoveMouse write it
// whether or not the capture is on, and a new capture overwrites it with the cursor's position.
int32_t g_virtualX = 0;
int32_t g_virtualY = 0;

// Given for both coordinates while the application is inactive, far beyond the size of a usual
// display.
constexpr int32_t kInactiveMouse = 100000;

RENDER_CONTEXT* CurrentContext() {
  if (!RENDER_MANAGER::IsCreated()) return nullptr;
  return RENDER_MANAGER::Instance()->GetRenderContext();
}

// Size of the display the mouse moves on: the full-screen size in full
// screen, the window's client size otherwise.
void DisplaySize(const RENDER_CONTEXT& context, int32_t* width, int32_t* height) {
  if (context.IsFullScreen()) {
    *width = context.GetFullScreenWidth();
    *height = context.GetFullScreenHeight();
  } else {
    *width = context.GetClientWidth();
    *height = context.GetClientHeight();
  }
}

// True when the display is not about 4:3 and positions need the correction.
bool NeedsWideCorrection(int32_t width, int32_t height, float* ratio) {
  // A height of 0 is turned away before the division; *ratio then keeps the caller's value.
  if (height <= 0) return false;
  *ratio = static_cast<float>(width) / static_cast<float>(height);
  // 4:3 is 1.333 and lies inside the band; 1280x1024 gives 1.25 and 1920x1080 gives 1.78, so both
  // are corrected.
  return *ratio < 1.3f || *ratio > 1.4f;
}

// Cuts the copy so that the terminator still fits: with size 4, "Engine" becomes "Eng". A null
// text or a size of 0 or less writes nothing at all.
void CopyText(char* text, int32_t size, const char* source, size_t length) {
  if (text == nullptr || size <= 0) return;
  if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size) - 1;
  std::memcpy(text, source, length);
  text[length] = '\0';
}

}  // namespace

void SetInstanceHandle(void* instance) { g_instanceHandle = instance; }
void* GetInstanceHandle() { return g_instanceHandle; }
void SetWindowHandle(void* window) { g_windowHandle = window; }
void* GetWindowHandle() { return g_windowHandle; }
void SetLogOutputActive(bool on) { g_logOutputActive = on; }
bool IsLogOutputActive() { return g_logOutputActive; }
void SetNoMessageBox(bool on) { g_noMessageBox = on; }
bool IsNoMessageBox() { return g_noMessageBox; }
void SetLoadingMessage(bool on) { g_loadingMessage = on; }
bool IsLoadingMessage() { return g_loadingMessage; }
const char* GetPlatformName() { return "PC"; }

// Answers from the render manager, independently of the handle that SetWindowHandle stores.
void* GetDisplayWindow() {
  if (!RENDER_MANAGER::IsCreated()) return nullptr;
  return RENDER_MANAGER::Instance()->GetWindowHandle();
}

void GetModuleFileName(char* text, int32_t size) {
  // A negative size would become a huge size_t in the call below, so it is refused first.
  if (text == nullptr || size <= 0) return;
  PLATFORM::GetExecutablePath(text, static_cast<size_t>(size));
}

void GetExecutableName(char* text, int32_t size) {
  // The whole path gets a buffer of its own, so that size limits the name alone and not the
  // directories before it.
  char path[4096];
  PLATFORM::GetExecutablePath(path, sizeof(path));
  GetExecutableNameOfPath(path, text, size);
}

void GetExecutableNameOfPath(const char* path, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return;
  if (path == nullptr) path = "";
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  // The search starts at the name, so dots in directory names do not count:
  // "C:\My.Games\Run.v2.exe" gives "Run". A name that begins with a dot gives an empty text.
  const char* dot = std::strchr(name, '.');
  size_t length = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  CopyText(text, size, name, length);
}

int32_t GetLanguageOfLocale(uint32_t localeId) {
  switch (localeId) {
    case 0x0407: case 0x0807: case 0x0C07: case 0x1007: case 0x1407:
      return LANGUAGE_GERMAN;
    case 0x040C: case 0x080C: case 0x0C0C: case 0x100C: case 0x140C: case 0x180C:
      return LANGUAGE_FRENCH;
    case 0x0410: case 0x0810:
      return LANGUAGE_ITALIAN;
    case 0x0411:
      return LANGUAGE_JAPANESE;
    case 0x0416: case 0x0816:
      return LANGUAGE_PORTUGUESE;
    default:
      break;
  }
  // Spanish: primary language 0x0A with the sub-languages 1 to 20.
  if ((localeId & 0x3FF) == 0x00A && localeId >= 0x040A && localeId <= 0x500A) {
    // 0x0C0A has 0x00A in its low ten bits and sub-language 3 above them, so it is Spanish; 0x540A
    // has sub-language 21, lies past the range and ends as English.
    return LANGUAGE_SPANISH;
  }
  return LANGUAGE_ENGLISH;
}

int32_t GetLanguage() { return GetLanguageOfLocale(PLATFORM::GetThreadLocale()); }

void GetMousePosition(int32_t* x, int32_t* y) {
  RENDER_CONTEXT* context = CurrentContext();
  int32_t px, py;
  // Inactivity is tested before the capture, so an inactive application gets the far position even
  // while the mouse is captured.
  if (context != nullptr && !context->IsApplicationActive()) {
    px = py = kInactiveMouse;
  } else if (g_mouseCaptured) {
    px = g_virtualX;
    py = g_virtualY;
  } else {
    PLATFORM::GetCursorPosition(&px, &py);
    float ratio = 0.0f;
    if (context != nullptr &&
        NeedsWideCorrection(context->GetDisplayWidth(), context->GetDisplayHeight(), &ratio)) {
      // A centred 4:3 area maps onto the full width.
      float width = static_cast<float>(context->GetDisplayWidth());
      float height = static_cast<float>(context->GetDisplayHeight());
      // In a window the cursor is in screen coordinates: the client area's left edge is taken off
      // before the scaling and put back after it.
      float left = context->IsFullScreen() ? 0.0f : static_cast<float>(context->GetClientLeft());
      // At 1920x1080 in full screen the 4:3 area is 1440 wide and the margin 240, so px 240
      // becomes 0 and px 1680 becomes 1920. A cursor in the margins gives values outside the
      // display, -320 for px 0. The height needs no change.
      float margin = (width - height * 4.0f / 3.0f) / 2.0f;
      float corrected = left + (static_cast<float>(px) - left - margin) * ratio / (4.0f / 3.0f);
      px = static_cast<int32_t>(corrected);
    }
  }
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
}

void SetMousePosition(int32_t x, int32_t y) {
  RENDER_CONTEXT* context = CurrentContext();
  if (context != nullptr && !context->IsFullScreen()) {
    // The script's position moved by the window's offset stops at the ends
    // of the int range.
    PLATFORM::SetCursorPosition(ClampToInt(int64_t{x} + context->GetClientLeft()),
                                ClampToInt(int64_t{y} + context->GetClientTop()));
  } else {
    PLATFORM::SetCursorPosition(x, y);
  }
  // Kept as the caller gave it, without the window's offset, so that a captured mouse reports the
  // very position that was set.
  g_virtualX = x;
  g_virtualY = y;
}

void SetMouseCaptured(bool on) {
  // Setting the same state again must change nothing: a second capture would overwrite the virtual
  // position, and a second release would move the cursor back to it.
  if (on == g_mouseCaptured) return;
  g_mouseCaptured = on;
  if (!on) {
    PLATFORM::SetCursorPosition(g_virtualX, g_virtualY);
    return;
  }
  PLATFORM::GetCursorPosition(&g_virtualX, &g_virtualY);
  int32_t width = 0, height = 0;
  if (RENDER_CONTEXT* context = CurrentContext()) DisplaySize(*context, &width, &height);
  // A cursor outside the display starts at the centre. Without a render context both sizes are 0,
  // the test holds for every position, and the virtual position starts at 0, 0.
  if (g_virtualX < 0 || g_virtualX > width - 1 || g_virtualY < 0 || g_virtualY > height - 1) {
    g_virtualX = width / 2;
    g_virtualY = height / 2;
  }
}

bool IsMouseCaptured() { return g_mouseCaptured; }

void MoveMouse(int32_t dx, int32_t dy) {
  g_virtualX += dx;
  g_virtualY += dy;
  RENDER_CONTEXT* context = CurrentContext();
  // With no display size to clamp against, the movement stands as it was added.
  if (context == nullptr) return;
  int32_t width = 0, height = 0;
  DisplaySize(*context, &width, &height);
  float ratio = 0.0f;
  float margin = 0.0f;
  if (NeedsWideCorrection(width, height, &ratio)) {
    // The extra reach on each side equals what GetMousePosition yields at the screen's edges: at
    // 1920x1080 it is 240 * 4 / 3 = 320, so x runs from -320 to 2240. Changing one formula without
    // the other would give the captured and the free mouse different ranges.
    margin = (static_cast<float>(width) - static_cast<float>(height) * 4.0f / 3.0f) / 2.0f * 4.0f / 3.0f;
  }
  float x = static_cast<float>(g_virtualX);
  float low = -margin;
  float high = static_cast<float>(width) + margin;
  if (low > high) std::swap(low, high);  // displays narrower than 4:3
  if (x < low) x = low;
  if (x > high) x = high;
  g_virtualX = static_cast<int32_t>(x);
  if (g_virtualY < 0) g_virtualY = 0;
  if (g_virtualY > height) g_virtualY = height;
}

void GetVirtualMousePosition(int32_t* x, int32_t* y) {
  if (x != nullptr) *x = g_virtualX;
  if (y != nullptr) *y = g_virtualY;
}

void DrawLoadingMessage() {
  if (!g_loadingMessage || !RENDER_MANAGER::IsCreated()) return;
  PLATFORM::DrawWindowText(GetDisplayWindow(), 0, 0, "Loading...");
}

void EmptyHookBefore() {}
void EmptyHookAfter() {}
int32_t ReturnZeroHook() { return 0; }

int32_t CountBits(uint32_t value) { return std::popcount(value); }

}  // namespace VYN::OS

VYN_COMPILATION_INFO("KernelCore");

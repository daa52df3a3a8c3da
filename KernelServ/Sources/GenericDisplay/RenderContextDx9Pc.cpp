/*
 * Implements the display context on a graphics system with a Direct3D 9 style interface, taken
 * from an installed factory or else OpenGL. The constructor creates the system, lists the display
 * modes and shows the window. Open then releases old device objects, fills the present parameters,
 * creates the device and rebuilds what depends on it. Textures, buffers and screenshots need that
 * device. The window procedure reports activation, minimising and Alt+Enter back to the context.
 * The restore rectangle and screenshot counter are static, so they carry over from one context to
 * the next.
 */
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Hardware/HardwareConfig.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"
#include "Platform/Sources/Desktop.h"

namespace VYN::KCORE {

using namespace PLATFORM;

namespace {

// Read in the constructor, so a factory set later affects only contexts made afterwards.
RENDER_CONTEXT_DX9_PC::SYSTEM_FACTORY g_systemFactory = nullptr;
std::string g_screenshotFolder;

// The device of the current context as the hardware detection sees it.
class DX9_HARDWARE_VIDEO final : public KSERV::HARDWARE_VIDEO_SOURCE {
 public:
  bool GetVideoMemory(uint64_t* total, uint64_t* free) override {
    // Zeroed first, so that without a context the answer is false with both counts at 0.
    uint32_t total32 = 0, free32 = 0;
    const bool known = context != nullptr && context->GetVideoMemory(&total32, &free32);
    *total = total32;
    *free = free32;
    return known;
  }
  std::string GetAdapterDescription() override { return context != nullptr ? context->GetAdapterDescription() : ""; }
  uint32_t GetDeviceCaps() override { return context != nullptr ? context->GetDeviceCaps() : 0; }
  uint32_t GetPixelShaderVersion() override { return context != nullptr ? context->GetPixelShaderVersion() : 0; }

  // A borrowed pointer: Open points it at the context being opened, and that context's destructor
  // clears it again.
  const RENDER_CONTEXT_DX9_PC* context = nullptr;
};
DX9_HARDWARE_VIDEO g_hardwareVideo;

constexpr uint64_t kVirtualKeyReturn = 0x0D;
constexpr uint32_t kTextVertexFvf = 0x144;  // position with rhw, diffuse, one texture set
constexpr uint32_t kTextBufferBytes = 86016;

const char kSixteenBitText[] = "Can't lauch game in 16 bits colors, please switch your desktop to 32 bits colors.";
const char kNoDeviceText[] =
    "A DirectX 9.0c or higher compliant video card is needed to run this application. The program will now exit.";
const char kHardwareErrorCaption[] = "Hardware error";

// The display window of the device context: the Direct3D-era window
// procedure on top of the display window's own.
class DX9_DISPLAY_WINDOW : public KSERV::DISPLAY_WINDOW {
 public:
  explicit DX9_DISPLAY_WINDOW(RENDER_CONTEXT_DX9_PC* context) : DISPLAY_WINDOW(context), m_dx9(context) {}
  // Destroyed here already because, once this destructor ends, virtual calls reach only the base
  // class's WindowProc.
  ~DX9_DISPLAY_WINDOW() override { Destroy(); }

 protected:
  int64_t WindowProc(const MESSAGE& message) override {
    switch (message.message) {
      case WM_ACTIVATE:
        // Replaces the base handling completely; OnActivate sets the application's active flag
        // itself.
        m_dx9->OnActivate((message.wParam & 0xFFFF) != WA_INACTIVE);
        return 0;
      case WM_SIZE:
        if (message.wParam == SIZE_MINIMIZED) {
          // The rectangle to restore is saved first, then the base class handles the message as
          // well.
          m_dx9->OnMinimize();
        } else if (message.wParam == SIZE_MAXIMIZED) {
          // The maximise box asks for full screen; the window keeps its size.
          m_dx9->OnMaximize();
          // The base procedure is skipped, so the maximised size is not recorded as the client
          // rectangle.
          return 0;
        }
        return DISPLAY_WINDOW::WindowProc(message);
      case WM_SYSKEYDOWN:
        // Nothing is passed on, so system keys get no default handling from the framework.
        m_dx9->OnSystemKey(message.wParam, (message.lParam & SYSKEY_LEFT_ALT) != 0);
        return 0;
      default:
        return DISPLAY_WINDOW::WindowProc(message);
    }
  }

 private:
  RENDER_CONTEXT_DX9_PC* m_dx9;
};

// Device format index -> surface format.
const GFX_FORMAT kDeviceFormats[23] = {
    GFX_FMT_R8G8B8,   GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5,
    GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2,   GFX_FMT_A8,       GFX_FMT_A8R3G3B2, GFX_FMT_X4R4G4B4, GFX_FMT_L8,
    GFX_FMT_A8L8,     GFX_FMT_A4L4,     GFX_FMT_P8,       GFX_FMT_UNKNOWN,  GFX_FMT_UNKNOWN,  GFX_FMT_DXT1,
    static_cast<GFX_FORMAT>(0x32545844), GFX_FMT_DXT3, static_cast<GFX_FORMAT>(0x34545844), GFX_FMT_DXT5,
    GFX_FMT_V8U8,
};

// One wanted format and its replacements, best first. Lists shorter than ten are filled with
// zeros, and the search in FindTextureFormat stops at GFX_FMT_UNKNOWN; a full list simply ends
// with the array.
struct SUBSTITUTES {
  GFX_FORMAT format;
  GFX_FORMAT list[10];
};

// Formats with alpha try others with alpha first, and A8 lists nothing else. A format without an
// entry here, such as the DXT ones, has no replacement.
const SUBSTITUTES kSubstitutes[] = {
    {GFX_FMT_R8G8B8, {GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_A8R8G8B8, {GFX_FMT_A4R4G4B4, GFX_FMT_A8R3G3B2, GFX_FMT_A1R5G5B5, GFX_FMT_X8R8G8B8, GFX_FMT_R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_R3G3B2}},
    {GFX_FMT_X8R8G8B8, {GFX_FMT_R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_R5G6B5, {GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_X1R5G5B5, {GFX_FMT_A1R5G5B5, GFX_FMT_R5G6B5, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_A1R5G5B5, {GFX_FMT_A4R4G4B4, GFX_FMT_A8R3G3B2, GFX_FMT_A8R8G8B8, GFX_FMT_X1R5G5B5, GFX_FMT_R5G6B5, GFX_FMT_X4R4G4B4, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R3G3B2}},
    {GFX_FMT_A4R4G4B4, {GFX_FMT_A8R8G8B8, GFX_FMT_A8R3G3B2, GFX_FMT_A1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_X1R5G5B5, GFX_FMT_R5G6B5, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R3G3B2}},
    {GFX_FMT_R3G3B2, {GFX_FMT_R5G6B5, GFX_FMT_A8R3G3B2, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8}},
    {GFX_FMT_A8, {GFX_FMT_A8R3G3B2, GFX_FMT_A8R8G8B8, GFX_FMT_A4R4G4B4, GFX_FMT_A1R5G5B5}},
    {GFX_FMT_A8R3G3B2, {GFX_FMT_A8R8G8B8, GFX_FMT_A4R4G4B4, GFX_FMT_A1R5G5B5, GFX_FMT_R3G3B2, GFX_FMT_X4R4G4B4, GFX_FMT_X1R5G5B5, GFX_FMT_R5G6B5, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8}},
    {GFX_FMT_X4R4G4B4, {GFX_FMT_A4R4G4B4, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_R5G6B5, GFX_FMT_R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_L8, {GFX_FMT_A8L8, GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_X4R4G4B4, GFX_FMT_A4R4G4B4, GFX_FMT_R3G3B2, GFX_FMT_A8R3G3B2}},
    {GFX_FMT_A8L8, {GFX_FMT_A8R8G8B8, GFX_FMT_A8R3G3B2, GFX_FMT_A4R4G4B4, GFX_FMT_A1R5G5B5}},
    {GFX_FMT_A4L4, {GFX_FMT_A4R4G4B4, GFX_FMT_A8R8G8B8, GFX_FMT_A8R3G3B2, GFX_FMT_A1R5G5B5}},
};

// Display formats of the mode tables, in order, with their rank.
const GFX_FORMAT kDisplayFormats[5] = {GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5,
                                       GFX_FMT_A1R5G5B5};

// Ranks by position in the table: A8R8G8B8 gives 5, A1R5G5B5 gives 1 and a format outside the
// table 0. EnumerateDisplayModes uses it to choose between formats of one resolution.
int32_t DisplayFormatRank(GFX_FORMAT format) {
  for (int32_t i = 0; i < 5; ++i)
    if (kDisplayFormats[i] == format) return 5 - i;
  return 0;
}

// Any height from 1440 up counts as standard; below that only the listed ones do, so 800 or 960
// does not.
bool IsStandardHeight(uint32_t height) {
  return height >= 1440 || height == 1200 || height == 1080 || height == 1050 || height == 1024 || height == 900 ||
         height == 768 || height == 720;
}

// Writes rows of B, G, R, A bytes (top row first) as a 32-bit bitmap file.
bool WriteBitmap32(const char* path, uint32_t width, uint32_t height, const uint8_t* pixels) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  uint32_t imageBytes = width * height * 4;
  // The bytes that are not set below stay 0, among them the compression field, which means plain
  // uncompressed pixels.
  uint8_t header[54] = {'B', 'M'};
  // Writes the value low byte first, as the bitmap format wants, whatever the byte order of the
  // machine. Going byte by byte also avoids a header struct with padding.
  auto put32 = [&](int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(2, 54 + imageBytes);
  // The pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, static_cast<uint32_t>(-static_cast<int32_t>(height)));  // top-down rows
  header[26] = 1;
  header[28] = 32;
  put32(34, imageBytes);
  bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
            fwrite(pixels, 1, imageBytes, file) == imageBytes;
  // fclose comes first in the condition so that the file is closed even after a failed write; an
  // error while flushing also counts as failure.
  return fclose(file) == 0 && ok;
}

}  // namespace

// Set when the window is minimised and used up by the next activation, which puts s_restoreRect
// back.
bool RENDER_CONTEXT_DX9_PC::s_restorePending = false;
int32_t RENDER_CONTEXT_DX9_PC::s_restoreRect[4] = {};
bool RENDER_CONTEXT_DX9_PC::s_minimizedByAlt = false;
// The number used last; -1 makes the search for a free file name start at 0000.
int32_t RENDER_CONTEXT_DX9_PC::s_screenshotCounter = -1;

void RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory(SYSTEM_FACTORY factory) { g_systemFactory = factory; }
void RENDER_CONTEXT_DX9_PC::SetScreenshotFolder(const std::string& folder) { g_screenshotFolder = folder; }
void RENDER_CONTEXT_DX9_PC::ResetScreenshotCounter() { s_screenshotCounter = -1; }

RENDER_CONTEXT_DX9_PC::RENDER_CONTEXT_DX9_PC() {
  // The system comes before the window because GetWindowFlags asks it whether the window needs
  // OpenGL.
  m_system = g_systemFactory != nullptr ? g_systemFactory() : CreateOpenGlGraphicsSystem();
  // Construction goes on without a system: the mode list stays empty, the window is still made,
  // and Open refuses to run.
  if (m_system == nullptr) ReportFailure("Failed to create Direct3D object.");
  // Replaces the two fixed modes that the base constructor entered.
  EnumerateDisplayModes();
  // Although called from a constructor, this uses the overrides of CreateWindowObject and
  // GetWindowFlags of this class, since its base parts are already complete.
  if (!CreateDisplayWindow("DX9 VYN Display window")) {
    ReportFailure("Failed to open display window.");
    return;
  }
  GetDisplayWindow()->Show(true);
  // Set by hand so that IsActive holds without waiting for an activation message.
  m_activationMark = true;
}

RENDER_CONTEXT_DX9_PC::~RENDER_CONTEXT_DX9_PC() {
  // The hardware detection is detached before anything is released. A newer context that has
  // registered itself in the meantime is left in place.
  if (g_hardwareVideo.context == this) {
    KSERV::HARDWARE_CONFIG::SetVideoSource(nullptr);
    g_hardwareVideo.context = nullptr;
  }
  // Device objects go before the system that made them, and the window goes last, in the base
  // destructor.
  ReleaseDeviceObjects();
  AllowAccessibilityShortcuts(true);
  if (m_system != nullptr) m_system->Release();
  m_system = nullptr;
}

KSERV::DISPLAY_WINDOW* RENDER_CONTEXT_DX9_PC::CreateWindowObject() { return new DX9_DISPLAY_WINDOW(this); }

uint32_t RENDER_CONTEXT_DX9_PC::GetWindowFlags() const {
  return m_system != nullptr && m_system->DrawsOnWindow() ? WINDOW_OPENGL : 0;
}

// ---------------------------------------------------------------- window

bool RENDER_CONTEXT_DX9_PC::IsActive() const {
  if (GetDisplayWindow() == nullptr) return false;
  // A window kept on top counts as active even after the user has switched to another one.
  return m_activationMark || IsOnTop();
}

bool RENDER_CONTEXT_DX9_PC::HasFocus() const {
  // Asks the window itself, so the answer can differ from IsActive, which relies on the stored
  // mark.
  return GetDisplayWindow() != nullptr && GetDisplayWindow()->IsActive();
}

void RENDER_CONTEXT_DX9_PC::OnActivate(bool active) {
  // The video is touched only when this context is the manager's current one; messages can also
  // arrive for a context that the manager does not hold.
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  KCORE::VIDEO_MANAGER_ABC* video =
      manager != nullptr && manager->GetRenderContext() == this ? manager->GetVideoManager() : nullptr;
  m_activationMark = active;
  // The system's accessibility shortcuts are off while the application is active and come back
  // when it loses activation.
  AllowAccessibilityShortcuts(!active);
  SetApplicationActiveFlag(active);
  if (active) {
    SetMinimized(false);
    // Puts back the rectangle that OnMinimize saved. The flag keeps ordinary activations from
    // moving the window.
    if (s_restorePending) {
      SetWindowRect(s_restoreRect[0], s_restoreRect[1], s_restoreRect[2], s_restoreRect[3]);
      s_restorePending = false;
    }
    // Textures are asked for again only after a full-screen window was minimised with Alt held.
    if (s_minimizedByAlt) {
      RequestTextureReload();
      s_minimizedByAlt = false;
    }
  }
  // The video stops while the application is in the background.
  if (video != nullptr && !IsOnTop()) {
    if (active)
      video->Resume();
    else
      video->Pause();
  }
}

void RENDER_CONTEXT_DX9_PC::OnMinimize() {
  // Saved before the minimised state is set and before the base procedure sees the message, so
  // this is the last normal rectangle.
  s_restoreRect[0] = GetClientLeft();
  s_restoreRect[1] = GetClientTop();
  s_restoreRect[2] = GetClientWidth();
  s_restoreRect[3] = GetClientHeight();
  s_restorePending = true;
  // Alt held while a full-screen window is minimised marks a switch away from it; OnActivate
  // reloads the textures on return.
  if (IsFullScreen() && IsAltDown()) s_minimizedByAlt = true;
  SetMinimized(true);
}

void RENDER_CONTEXT_DX9_PC::OnSystemKey(uint64_t key, bool leftAltDown) {
  // Only the left Alt key counts, so Return with the right one does not switch.
  if (key == kVirtualKeyReturn && leftAltDown) RequestFullScreenSwitch();
}

bool RENDER_CONTEXT_DX9_PC::AttachWindow(WINDOW* window) {
  if (window == nullptr) return false;
  // Hides the own window, if there is one, and makes the given window the one drawn into.
  SetForeignWindow(window);
  int32_t x = 0, y = 0, width = 0, height = 0;
  window->GetPosition(&x, &y);
  window->GetSize(&width, &height);
  // The foreign window keeps its place; its current rectangle is only copied into the context's
  // record.
  SetClientRect(x, y, width, height);
  window->Show(true);
  m_activationMark = true;
  return true;
}

void RENDER_CONTEXT_DX9_PC::SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The record is updated in any case; a foreign window is never moved or resized from here.
  SetClientRect(x, y, width, height);
  if (HasForeignWindow()) return;
  if (WINDOW* window = GetDisplayWindow()) {
    window->SetPosition(x, y);
    window->SetSize(width, height);
  }
}

void RENDER_CONTEXT_DX9_PC::MoveWindowToStoredRect() {
  WINDOW* window = GetDisplayWindow();
  if (window == nullptr || HasForeignWindow()) return;
  // Full screen puts the window at the origin in the full-screen size and leaves the stored client
  // rectangle alone, so it is still there for the way back.
  if (IsFullScreen()) {
    window->SetPosition(0, 0);
    window->SetSize(GetFullScreenWidth(), GetFullScreenHeight());
  } else {
    // The window leaves its full-screen state before the stored position and size are applied.
    if (window->IsFullScreen()) window->SetFullScreen(false, 0, 0);
    window->SetPosition(GetClientLeft(), GetClientTop());
    window->SetSize(GetClientWidth(), GetClientHeight());
  }
}

void RENDER_CONTEXT_DX9_PC::SetCursorVisible(bool visible) {
  // The base class remembers the wish even without a device or in a window, so IsCursorVisible
  // gives the requested state, not what is on screen.
  DISPLAY_CONTEXT::SetCursorVisible(visible);
  if (m_device == nullptr) return;
  // The device draws the cursor only in full screen with a visible window; otherwise it is
  // switched off there.
  if (IsFullScreen() && GetDisplayWindow() != nullptr && GetDisplayWindow()->IsVisible())
    m_device->ShowCursor(visible);
  else
    m_device->ShowCursor(false);
}

// ---------------------------------------------------------------- modes

void RENDER_CONTEXT_DX9_PC::EnumerateDisplayModes() {
  // Emptied first, so that the early returns leave no modes from an earlier run.
  SetAdapterTables({});
  if (m_system == nullptr) return;
  uint32_t adapterCount = m_system->GetAdapterCount();
  if (adapterCount == 0) return;
  // The first pass only looks for the NVPerfHUD adapter, because finding it limits the second pass
  // to that adapter alone.
  for (uint32_t a = 0; a < adapterCount; ++a) {
    GFX_ADAPTER_IDENTIFIER identifier{};
    // The 17 bytes compared include the terminating zero, so only the exact name matches and a
    // longer description does not.
    if (!GfxFailed(m_system->GetAdapterIdentifier(a, &identifier)) &&
        memcmp(identifier.description, "NVIDIA NVPerfHUD", 17) == 0) {
      m_nvPerfHud = true;
      m_nvPerfHudAdapter = static_cast<int32_t>(a);
      LogMessage("NVPerfHUD detected!");
    }
  }
  std::vector<ADAPTER_MODES> tables;
  for (uint32_t a = 0; a < adapterCount; ++a) {
    // With NVPerfHUD the only table has index 0 whatever the adapter's number, so a table index
    // equals the adapter number only without it.
    if (m_nvPerfHud && static_cast<int32_t>(a) != m_nvPerfHudAdapter) continue;
    ADAPTER_MODES table;
    GFX_ADAPTER_IDENTIFIER identifier{};
    if (!GfxFailed(m_system->GetAdapterIdentifier(a, &identifier))) table.name = identifier.description;
    struct ENTRY {
      GFX_DISPLAY_MODE mode;
    };
    std::vector<GFX_DISPLAY_MODE> work;
    for (GFX_FORMAT format : kDisplayFormats) {
      uint32_t count = m_system->GetAdapterModeCount(a, format);
      for (uint32_t m = 0; m < count; ++m) {
        GFX_DISPLAY_MODE mode{};
        if (GfxFailed(m_system->EnumAdapterModes(a, format, m, &mode))) continue;
        // Modes narrower than 640 or lower than 400 are not offered.
        if (mode.width < 640 || mode.height < 400) continue;
        // An adapter lists one size once per refresh rate; only the first of the same size and
        // format is kept.
        bool known = std::any_of(work.begin(), work.end(), [&](const GFX_DISPLAY_MODE& w) {
          return w.width == mode.width && w.height == mode.height && w.format == mode.format;
        });
        if (known) continue;
        // The mode must work as display and back buffer format in full screen and have a matching
        // depth format; otherwise it is left out.
        if (GfxFailed(m_system->CheckDeviceType(a, GFX_DEVTYPE_HAL, format, format, false))) continue;
        if (FindDepthStencilFormat(a, format) == 0) continue;
        work.push_back(mode);
      }
    }
    // Sorted by width, then height. The stable sort keeps equal sizes in the order of
    // kDisplayFormats, best format first.
    std::stable_sort(work.begin(), work.end(), [](const GFX_DISPLAY_MODE& x, const GFX_DISPLAY_MODE& y) {
      return x.width != y.width ? x.width < y.width : x.height < y.height;
    });
    bool anyStandard = std::any_of(work.begin(), work.end(), [](const GFX_DISPLAY_MODE& w) {
      return IsStandardHeight(w.height);
    });
    // Odd heights are dropped only when a standard one exists and there are more than four
    // entries. With heights 600, 768, 800, 1080 and 1200 in one format, only 768, 1080 and 1200
    // stay.
    bool keepAll = !anyStandard || work.size() <= 4;
    for (size_t i = 0; i < work.size(); ++i) {
      const GFX_DISPLAY_MODE& entry = work[i];
      if (!keepAll && !IsStandardHeight(entry.height)) continue;
      // Only the first entry of the best rank of its resolution.
      bool best = true;
      // For 1024 x 768 in X8R8G8B8 (rank 4) and R5G6B5 (rank 3), only the first survives. At equal
      // rank the earlier entry wins, so exactly one is left per resolution.
      for (size_t j = 0; j < work.size() && best; ++j) {
        if (j == i || work[j].width != entry.width || work[j].height != entry.height) continue;
        int32_t rankJ = DisplayFormatRank(work[j].format), rankI = DisplayFormatRank(entry.format);
        if (rankJ > rankI || (rankJ == rankI && j < i)) best = false;
      }
      if (!best) continue;
      // The stored code is the position in kDisplayFormats counted from 1: A8R8G8B8 is 1, X8R8G8B8
      // is 2 and so on.
      int32_t code = 0;
      for (int32_t f = 0; f < 5; ++f)
        if (kDisplayFormats[f] == entry.format) code = f + 1;
      table.modes.push_back({static_cast<int32_t>(entry.width), static_cast<int32_t>(entry.height),
                             entry.format == GFX_FMT_A8R8G8B8 || entry.format == GFX_FMT_X8R8G8B8 ? 4 : 2, code});
    }
    tables.push_back(std::move(table));
  }
  SetAdapterTables(std::move(tables));
}

// Tries the depth formats in order of preference and returns the first that the adapter can use as
// a depth surface and that also matches the display format. 0 means none, and
// EnumerateDisplayModes then drops the mode.
uint32_t RENDER_CONTEXT_DX9_PC::FindDepthStencilFormat(uint32_t adapter, uint32_t displayFormat) {
  if (m_system == nullptr) return 0;
  static const GFX_FORMAT kDepthFormats[] = {GFX_FMT_D24S8, GFX_FMT_D24X4S4, GFX_FMT_D32, GFX_FMT_D24X8,
                                             GFX_FMT_D16};
  auto display = static_cast<GFX_FORMAT>(displayFormat);
  for (GFX_FORMAT candidate : kDepthFormats) {
    if (!GfxFailed(m_system->CheckDeviceFormat(adapter, GFX_DEVTYPE_HAL, display, GFX_USAGE_DEPTHSTENCIL,
                                               GFX_RTYPE_SURFACE, candidate)) &&
        !GfxFailed(m_system->CheckDepthStencilMatch(adapter, GFX_DEVTYPE_HAL, display, display, candidate)))
      return candidate;
  }
  return 0;
}

uint32_t RENDER_CONTEXT_DX9_PC::FindTextureFormat(uint32_t adapter, uint32_t format, bool exactOnly) {
  if (m_system == nullptr) return exactOnly ? 0 : format;
  // Support for a texture format is asked relative to the adapter's current desktop format.
  GFX_DISPLAY_MODE desktop{};
  m_system->GetAdapterDisplayMode(adapter, &desktop);
  auto accepted = [&](GFX_FORMAT candidate) {
    return !GfxFailed(
        m_system->CheckDeviceFormat(adapter, GFX_DEVTYPE_HAL, desktop.format, 0, GFX_RTYPE_TEXTURE, candidate));
  };
  // The wanted format itself comes first; replacements are looked up only if it is refused and the
  // caller allows them.
  if (accepted(static_cast<GFX_FORMAT>(format))) return format;
  if (exactOnly) return 0;
  for (const SUBSTITUTES& entry : kSubstitutes) {
    if (entry.format != format) continue;
    for (GFX_FORMAT candidate : entry.list) {
      if (candidate == GFX_FMT_UNKNOWN) break;
      if (accepted(candidate)) return candidate;
    }
  }
  // When no replacement is accepted either, the wanted format is returned, so without exactOnly
  // the answer does not prove that it is supported.
  return format;
}

uint32_t RENDER_CONTEXT_DX9_PC::CheckTextureCreation(int32_t deviceFormat, uint32_t resourceType, bool renderTarget,
                                                     bool exactOnly) {
  // 22 is the last index of kDeviceFormats. Without a device no texture can be made, so the answer
  // is 0 as well.
  if (deviceFormat < 0 || deviceFormat > 22 || m_device == nullptr) return 0;
  uint32_t format = FindTextureFormat(0, kDeviceFormats[deviceFormat], exactOnly);
  if (format == 0) return 0;
  // FindTextureFormat asked about plain textures; this second check covers the actual usage and
  // resource type. Only GFX_ERR_NOTAVAILABLE refuses here.
  if (m_system->CheckDeviceFormat(0, GFX_DEVTYPE_HAL, m_backBufferFormat, renderTarget ? GFX_USAGE_RENDERTARGET : 0,
                                  resourceType, static_cast<GFX_FORMAT>(format)) == GFX_ERR_NOTAVAILABLE) {
    LogMessage("Can't create texture because the format is unsupported for this usage");
    return 0;
  }
  return format;
}

bool RENDER_CONTEXT_DX9_PC::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, int32_t deviceFormat,
                                          GFX_TEXTURE** texture, int32_t, bool renderTarget, bool exactOnly) {
  // Nulled before any check, so that the caller never sees an old pointer after a refusal.
  if (texture != nullptr) *texture = nullptr;
  uint32_t format = CheckTextureCreation(deviceFormat, GFX_RTYPE_TEXTURE, renderTarget, exactOnly);
  // A true answer means that the format was accepted; the texture pointer tells whether a texture
  // was made. Render targets go to the default pool, as Direct3D 9 requires, and the others to the
  // managed pool.
  if (format == 0 || texture == nullptr) return false;
  // The creation's own result is not looked at: the texture stays null.
  m_device->CreateTexture(width, height, levels, renderTarget ? GFX_USAGE_RENDERTARGET : 0,
                          static_cast<GFX_FORMAT>(format), renderTarget ? GFX_POOL_DEFAULT : GFX_POOL_MANAGED, texture);
  return true;
}

bool RENDER_CONTEXT_DX9_PC::CreateCubeTexture(int32_t, uint32_t edge, uint32_t levels, int32_t deviceFormat,
                                              GFX_TEXTURE** texture, int32_t, bool renderTarget, bool exactOnly) {
  if (texture != nullptr) *texture = nullptr;
  // Same path as CreateTexture, with the check made for cube textures, whose support can differ
  // from that of flat ones.
  uint32_t format = CheckTextureCreation(deviceFormat, GFX_RTYPE_CUBETEXTURE, renderTarget, exactOnly);
  if (format == 0 || texture == nullptr) return false;
  m_device->CreateCubeTexture(edge, levels, renderTarget ? GFX_USAGE_RENDERTARGET : 0,
                              static_cast<GFX_FORMAT>(format), renderTarget ? GFX_POOL_DEFAULT : GFX_POOL_MANAGED,
                              texture);
  return true;
}

void RENDER_CONTEXT_DX9_PC::GetTextureLimits(uint32_t* maxWidth, uint32_t* maxHeight, bool* squareOnly) const {
  // m_caps is filled in Open, so without a device the base class answers instead.
  if (m_device == nullptr) {
    RENDER_CONTEXT::GetTextureLimits(maxWidth, maxHeight, squareOnly);
    return;
  }
  *maxWidth = m_caps.maxTextureWidth;
  *maxHeight = m_caps.maxTextureHeight;
  *squareOnly = (m_caps.textureCaps & GFX_PTEXTURECAPS_SQUAREONLY) != 0;
}

// Levels 1 to 4 stand for 2, 4, 6 and 8 samples, and 0 for none, which is always possible. Colour
// and depth formats both have to accept the sample type.
bool RENDER_CONTEXT_DX9_PC::IsAntialiasingSupported(int32_t level) {
  if (level == 0) return true;
  if (level < 0 || level > 4 || m_system == nullptr) return false;
  // Full-screen answers, for the back buffer and for the depth format.
  auto accepts = [&](uint32_t type, uint32_t* qualityLevels) {
    uint32_t colourLevels = 0, depthLevels = 0;
    bool colour = !GfxFailed(
        m_system->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, m_backBufferFormat, false, type, &colourLevels));
    bool depth = !GfxFailed(
        m_system->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, GFX_FMT_D24S8, false, type, &depthLevels));
    if (qualityLevels != nullptr) *qualityLevels = colourLevels;
    return colour && depth;
  };
  // Two quality levels of the non-maskable type, or four on an NVIDIA adapter, select the scheme
  // in which only levels 1 and 2 are accepted.
  uint32_t qualityLevels = 0;
  if (accepts(GFX_MULTISAMPLE_NONMASKABLE, &qualityLevels) &&
      (qualityLevels == 2 || (qualityLevels == 4 && m_nvidiaAdapter)))
    return level <= 2;
  // Otherwise the level is tested as a plain sample count: level 3 asks for type 6.
  return accepts(static_cast<uint32_t>(level) * 2, nullptr);
}

// ---------------------------------------------------------------- open

bool RENDER_CONTEXT_DX9_PC::Open(int32_t setting) {
  // Open relies on what the constructor made; if the system or the window failed there, nothing is
  // attempted.
  if (m_system == nullptr || GetDisplayWindow() == nullptr) return false;
  // Open can run again on a live context, so the objects of the old device are released before the
  // window changes.
  ReleaseDeviceObjects();
  RENDER_CONTEXT::Open(setting);
  // The window takes its final place and size before the device is created on it.
  MoveWindowToStoredRect();
  // The NVPerfHUD adapter is used when one was found, otherwise the first one.
  uint32_t adapter = m_nvPerfHud ? static_cast<uint32_t>(m_nvPerfHudAdapter) : 0;
  m_textVertexCount = 0;

  GFX_PRESENT_PARAMETERS p{};
  // In a window the back buffer size below stays 0, which in Direct3D 9 means the size of the
  // window's client area.
  p.windowed = !IsFullScreen();
  p.swapEffect = GFX_SWAPEFFECT_DISCARD;
  p.backBufferCount = 1;

  GFX_DISPLAY_MODE desktop{};
  m_system->GetAdapterDisplayMode(adapter, &desktop);
  // Only 32-bit desktops are accepted, in a window and in full screen alike; the user is told
  // before Open gives up.
  if (desktop.format != GFX_FMT_A8R8G8B8 && desktop.format != GFX_FMT_X8R8G8B8) {
    EngineMessageBox(GetDisplayWindow(), kSixteenBitText, kHardwareErrorCaption, 2);
    return false;
  }
  p.backBufferFormat = GFX_FMT_A8R8G8B8;
  p.autoDepthStencilFormat = GFX_FMT_D24S8;

  if (IsFullScreen() && !GetAdapterTables().empty()) {
    RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
    int32_t table = manager != nullptr ? manager->GetDeviceSetting() : 0;
    int32_t index = manager != nullptr ? manager->GetDisplayModeIndex() : 0;
    DISPLAY_MODE mode{};
    // The fallbacks go from the first mode of the same table to the first mode of table 0 and
    // finally to the stored full-screen size in 32 bits.
    if (!GetDisplayMode(table, index, &mode)) {
      // A setting from an older ini or another machine: the first mode.
      LogWarning("Display mode %d of adapter %d does not exist; the first mode is used", index, table);
      if (!GetDisplayMode(table, 0, &mode) && !GetDisplayMode(0, 0, &mode))
        mode = DISPLAY_MODE{GetFullScreenWidth(), GetFullScreenHeight(), 4, DISPLAY_FORMAT_X8R8G8B8};
    }
    p.backBufferWidth = static_cast<uint32_t>(mode.width);
    p.backBufferHeight = static_cast<uint32_t>(mode.height);
    // The fallback may have chosen another size, so the stored full-screen size is set to the mode
    // really used; the viewport below is taken from it.
    SetFullScreenSize(mode.width, mode.height);
    p.fullScreenRefreshRate = 0;
    p.multiSampleQuality = 0;
    p.presentationInterval = m_verticalSync ? GFX_PRESENT_INTERVAL_DEFAULT : GFX_PRESENT_INTERVAL_IMMEDIATE;
    if (IsAntialiasingSupported(m_antialiasingLevel)) {
      // The number of quality levels decides how the setting is expressed, in step with the cases
      // in IsAntialiasingSupported.
      uint32_t levels = 0;
      m_system->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, p.backBufferFormat, false,
                                           GFX_MULTISAMPLE_NONMASKABLE, &levels);
      int32_t level = m_antialiasingLevel;
      // With two quality levels, level 1 becomes quality 0 and level 2 becomes quality 1.
      if (levels == 2) {
        if (level == 1 || level == 2) {
          p.multiSampleType = GFX_MULTISAMPLE_NONMASKABLE;
          p.multiSampleQuality = static_cast<uint32_t>(level - 1);
        }
      } else if (levels == 4 && m_nvidiaAdapter) {
        // With four on an NVIDIA adapter the qualities used are 1 and 2 for the levels of the same
        // number, and 3 for level 4.
        if (level == 1 || level == 2 || level == 4) {
          p.multiSampleType = GFX_MULTISAMPLE_NONMASKABLE;
          p.multiSampleQuality = level == 4 ? 3u : static_cast<uint32_t>(level);
        }
      } else if (level >= 1 && level <= 4) {
        // Without either scheme the sample count is given directly: level 2 asks for 4 samples.
        p.multiSampleType = static_cast<uint32_t>(level * 2);
      }
      SetWindowSize(mode.width, mode.height);
    }
  }

  static const char* const kSampleNames[4] = {"2X", "4X", "6X", "8X"};
  // Only reports to the log; the setting in use was decided above.
  for (int32_t level = 1; level <= 4; ++level) {
    if (IsAntialiasingSupported(level))
      LogMessage("Antialiasing %s supported!", kSampleNames[level - 1]);
    else
      LogMessage("Antialiasing %s not supported.", kSampleNames[level - 1]);
  }

  // Read before the device exists, because the choice of vertex processing depends on it.
  m_system->GetDeviceCaps(adapter, GFX_DEVTYPE_HAL, &m_caps);
  p.enableAutoDepthStencil = true;
  m_stencilAvailable = p.autoDepthStencilFormat == GFX_FMT_D24S8 || p.autoDepthStencilFormat == GFX_FMT_D24X4S4;
  m_deviceLightLimit = m_lightLimit = m_caps.maxActiveLights;
  m_softwareVertexProcessing = false;

  GFX_ADAPTER_IDENTIFIER identifier{};
  m_system->GetAdapterIdentifier(0, &identifier);
  m_adapterDescription = identifier.description;
  // The hardware detection asks this context from here on. The destructor undoes the registration.
  g_hardwareVideo.context = this;
  KSERV::HARDWARE_CONFIG::SetVideoSource(&g_hardwareVideo);
  // Once set, the mark stays for the life of the context; the antialiasing choice depends on it.
  if (identifier.vendorId == 0x10DE) m_nvidiaAdapter = true;

  uint32_t behaviour;
  // Hardware vertex processing needs the capability bit, and two vendor ids are kept off it even
  // when they report the bit.
  if ((m_caps.devCaps & GFX_DEVCAPS_HWTRANSFORMANDLIGHT) && identifier.vendorId != 0x5333 &&
      identifier.vendorId != 0x18CA) {
    behaviour = GFX_CREATE_HARDWARE_VERTEXPROCESSING;
    // A pure device is asked for only together with hardware vertex processing.
    if (m_caps.devCaps & GFX_DEVCAPS_PUREDEVICE) behaviour |= GFX_CREATE_PUREDEVICE;
  } else {
    behaviour = GFX_CREATE_SOFTWARE_VERTEXPROCESSING;
    // In software mode an adapter may report no lights of its own; 8 is then the limit. A limit it
    // does report is kept.
    if (m_deviceLightLimit == 0) m_deviceLightLimit = m_lightLimit = 8;
  }

  p.deviceWindow = GetDisplayWindow();
  m_deviceCreated = true;
  LogMessage("Create device %d %d", GetDisplayWidth(), GetDisplayHeight());
  // NVPerfHUD gets a device of type GFX_DEVTYPE_REF on its own adapter, with the behaviour chosen
  // above left aside.
  if (m_nvPerfHud) {
    LogMessage("Create NVPerfHUD Device (adapter = %d)", m_nvPerfHudAdapter);
    if (GfxFailed(m_system->CreateDevice(adapter, GFX_DEVTYPE_REF, GetDisplayWindow(),
                                         GFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device))) {
      m_deviceCreated = false;
      m_device = nullptr;
      return false;
    }
  } else {
    // The device is made as soon as the window exists: its pending events
    // (shown, sized) are taken in first, by the event loop rather than a
    // wait on the clock.
    PLATFORM::PumpSystemEvents();
    if (GfxFailed(m_system->CreateDevice(adapter, GFX_DEVTYPE_HAL, GetDisplayWindow(), behaviour, &p, &m_device))) {
      // Set to null so that the methods which test m_device treat the context as having none.
      m_device = nullptr;
      EngineMessageBox(GetDisplayWindow(), kNoDeviceText, kHardwareErrorCaption, 2);
      return false;
    }
  }
  m_present = p;
  // Only a system that draws on the window itself needs the window in full-screen state, and that
  // is set after the device exists. A foreign window is left as it is.
  if (IsFullScreen() && m_system->DrawsOnWindow() && !HasForeignWindow())
    GetDisplayWindow()->SetFullScreen(true, GetFullScreenWidth(), GetFullScreenHeight());
  m_softwareVertexProcessingAvailable = false;
  // Later checks for texture use and multisampling are made against the desktop's format, not the
  // one in the present parameters.
  m_backBufferFormat = desktop.format;

  const uint32_t neededOps = GFX_TEXOPCAPS_SELECTARG1 | GFX_TEXOPCAPS_SELECTARG2 | GFX_TEXOPCAPS_MODULATE |
                             GFX_TEXOPCAPS_ADD | GFX_TEXOPCAPS_BLENDTEXTUREALPHA;
  // Several textures per pass are used only if all five blend operations are there; one missing
  // bit brings the count down to 1.
  m_textureStages = (m_caps.textureOpCaps & neededOps) == neededOps ? m_caps.maxSimultaneousTextures : 1;
  GetStageCache().SetStageCount(m_caps.maxTextureBlendStages);
  m_deviceBlendMatrixLimit = m_caps.maxVertexBlendMatrices;
  m_blendMatrixCount = 0;

  // Taken from the stored rectangles, which the steps above have brought up to date for either
  // mode.
  uint32_t width = static_cast<uint32_t>(IsFullScreen() ? GetFullScreenWidth() : GetClientWidth());
  uint32_t height = static_cast<uint32_t>(IsFullScreen() ? GetFullScreenHeight() : GetClientHeight());
  SetViewportRect(0, 0, width, height);

  // Both need the new device; the declarations and states of the old one went with it.
  CreateVertexDeclarations();
  InitDeviceStates();

  m_device->SetViewport(GFX_VIEWPORT{0, 0, width, height, 0.0f, 1.0f});
  // Clears colour to 0, depth to the far value 1 and stencil to 0, so the first frame does not
  // start on undefined contents.
  m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL, 0, 1.0f, 0);

  GFX_MATERIAL material{{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 0.0f};
  m_device->SetMaterial(material);
  AllowAccessibilityShortcuts(false);

  // Made anew at each Open: a buffer in the default pool belongs to the device it was created on.
  m_device->CreateVertexBuffer(kTextBufferBytes, GFX_USAGE_DYNAMIC | GFX_USAGE_WRITEONLY, kTextVertexFvf,
                               GFX_POOL_DEFAULT, &m_textBuffer);
  m_textVertexCount = 0;
  return true;
}

void RENDER_CONTEXT_DX9_PC::SetSoftwareVertexProcessing(bool on) {
  if (on == m_softwareVertexProcessing || m_device == nullptr) return;
  if (GfxFailed(m_device->SetSoftwareVertexProcessing(on))) return;
  m_softwareVertexProcessing = on;
  // The remembered bindings are forgotten, so the next draw binds stream, indices and declaration
  // again under the new mode. This happens only when the device accepted the switch.
  m_boundStream = m_boundIndices = m_boundDeclaration = nullptr;
}

// ---------------------------------------------------------------- vertex buffers

void RENDER_CONTEXT_DX9_PC::CreateVertexDeclarations() {
  // The order of creation only; each declaration is stored under its type value, which is how
  // GetVertexDeclaration and the buffer methods find it.
  static const int32_t kOrder[10] = {VERTEXTYPE_TRANSFORMED,
                                     VERTEXTYPE_UNTRANSFORMED,
                                     VERTEXTYPE_UNTRANSFORMED_PERPIXELLIT,
                                     VERTEXTYPE_UNTRANSFORMED_LIT,
                                     VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL,
                                     VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_AND_TWO_UVS,
                                     VERTEXTYPE_UNTRANSFORMED_BLEND,
                                     VERTEXTYPE_UNTRANSFORMED_LIT_BLEND,
                                     VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND,
                                     VERTEXTYPE_POINT_SPRITE};
  // Nulled before the device test, so that no entry points to a declaration of an earlier device.
  for (GFX_DECLARATION*& declaration : m_declarations) declaration = nullptr;
  if (m_device == nullptr) return;
  for (int32_t type : kOrder) {
    LogMessage("CreateVertexDeclaration %s", GetVertexTypeName(type));
    if (GfxFailed(m_device->CreateVertexDeclaration(GetVertexTypeElements(type), &m_declarations[type])))
      m_declarations[type] = nullptr;
  }
}

void RENDER_CONTEXT_DX9_PC::ReleaseVertexDeclarations() {
  for (GFX_DECLARATION*& declaration : m_declarations) {
    if (declaration != nullptr) declaration->Release();
    // Nulled after the release, so a second call does nothing.
    declaration = nullptr;
  }
}

GFX_DECLARATION* RENDER_CONTEXT_DX9_PC::GetVertexDeclaration(int32_t type) const {
  // An unknown type gives null rather than reading past the table.
  return type >= 0 && type < VERTEXTYPE_COUNT ? m_declarations[type] : nullptr;
}

// Turns the two memory errors into their own messages and uses the caller's text for the rest,
// passed through "%s" so that a percent sign in it is not read as a format.
void RENDER_CONTEXT_DX9_PC::ReportBufferFailure(GFX_RESULT result, const char* otherText) {
  if (result == GFX_ERR_OUTOFVIDEOMEMORY)
    ReportFailure("Out of video memory");
  else if (result == GFX_ERR_OUTOFMEMORY)
    ReportFailure("Out of memory");
  else
    ReportFailure("%s", otherText);
}

// Creates the device buffer for the whole capacity: a stride of 32 and 100 vertices ask for 3200
// bytes. On failure, including a missing device, the record stays usable with a null buffer, which
// LockVertexBuffer answers with -1.
bool RENDER_CONTEXT_DX9_PC::CreateVertexBufferInterface(VERTEX_BUFFER* record, uint32_t usage, uint32_t pool) {
  uint32_t bytes = static_cast<uint32_t>(record->stride) * record->vertexCapacity;
  GFX_RESULT result = m_device != nullptr ? m_device->CreateVertexBuffer(bytes, usage, 0, pool, &record->vertexBuffer)
                                          : GFX_ERR_INVALIDCALL;
  if (GfxFailed(result)) {
    record->vertexBuffer = nullptr;
    ReportBufferFailure(result, "Failed to create vertex buffer");
    return false;
  }
  return true;
}

VERTEX_BUFFER* RENDER_CONTEXT_DX9_PC::CreateVertexBuffer(int32_t format, uint32_t vertexCount, uint32_t indexCount,
                                                         uint32_t flags) {
  VERTEXTYPE type = VERTEXTYPE_TRANSFORMED;
  uint32_t stride = 0;
  // A format without a layout gives no buffer (checked first, so that no
  // device buffer is made for a record that is not returned).
  if (vertexCount != 0 && !GetVertexFormatLayout(format, &type, &stride)) return nullptr;
  // From here on the record is returned even if a device buffer cannot be made. Callers learn of
  // that from the null buffers or from a lock that answers -1.
  auto* record = new VERTEX_BUFFER;
  record->vertexCapacity = vertexCount;
  record->indexCapacity = indexCount;
  // The number of texture coordinate sets travels in eight bits of the flags.
  record->uvSetCount = static_cast<int32_t>((flags >> VB_UV_SET_SHIFT) & 0xFF);
  record->preTransformed = (flags & VB_FLAG_PRETRANSFORMED) ? 1 : 0;
  record->dynamic = (flags & VB_FLAG_DYNAMIC) ? 1 : 0;
  uint32_t usage = GFX_USAGE_WRITEONLY | (record->dynamic ? GFX_USAGE_DYNAMIC : 0);
  // Indices are 16 bits wide, hence two bytes each, and go to the default pool whether dynamic or
  // not.
  if (indexCount != 0) {
    GFX_RESULT result = m_device != nullptr
                            ? m_device->CreateIndexBuffer(indexCount * 2, usage, GFX_FMT_INDEX16, GFX_POOL_DEFAULT,
                                                          &record->indexBuffer)
                            : GFX_ERR_INVALIDCALL;
    if (GfxFailed(result)) {
      record->indexBuffer = nullptr;
      ReportBufferFailure(result, "Failed to create index buffer");
    }
  }
  if (vertexCount != 0) {
    record->stride = static_cast<int32_t>(stride);
    record->vertexType = type;
    record->declaration = m_declarations[type];
    // Added only after the index buffer has been made, so that buffer is created without the
    // software processing flag.
    if (flags & VB_FLAG_SOFTWARE) {
      record->softwareProcessing = 1;
      usage |= GFX_USAGE_SOFTWAREPROCESSING;
    }
    // Direct3D 9 does not allow dynamic buffers in the managed pool, so those go to the default
    // pool and only static ones are managed.
    CreateVertexBufferInterface(record, usage, record->dynamic ? GFX_POOL_DEFAULT : GFX_POOL_MANAGED);
  }
  // The context keeps a list of the records it has made, with or without device buffers.
  m_vertexBuffers.push_back(record);
  return record;
}

bool RENDER_CONTEXT_DX9_PC::QueryVideoMemory(uint32_t* total, uint32_t* free) const {
  // The device counts in 64 bits and the interface in 32, so larger amounts are capped: 6 GiB is
  // reported as 4294967295 bytes.
  uint64_t totalBytes = 0, freeBytes = 0;
  if (m_device == nullptr || total == nullptr || free == nullptr ||
      !m_device->QueryVideoMemory(&totalBytes, &freeBytes))
    return false;
  *total = static_cast<uint32_t>(std::min<uint64_t>(totalBytes, 0xFFFFFFFFu));
  *free = static_cast<uint32_t>(std::min<uint64_t>(freeBytes, 0xFFFFFFFFu));
  return true;
}

// Makes a bare index buffer of 16-bit indices that is not entered in the record list, so its
// release is up to the caller.
bool RENDER_CONTEXT_DX9_PC::CreateIndexBuffer(GFX_BUFFER** out, uint32_t count, bool dynamic) {
  if (m_device == nullptr || count == 0 || out == nullptr) return false;
  uint32_t usage = GFX_USAGE_WRITEONLY | (dynamic ? GFX_USAGE_DYNAMIC : 0);
  GFX_RESULT result = m_device->CreateIndexBuffer(count * 2, usage, GFX_FMT_INDEX16, GFX_POOL_DEFAULT, out);
  if (GfxFailed(result)) {
    *out = nullptr;
    ReportBufferFailure(result, "Failed to create index buffer");
    return false;
  }
  return true;
}

bool RENDER_CONTEXT_DX9_PC::CreateDeviceVertexBuffer(VERTEX_BUFFER** buffer) {
  if (buffer == nullptr || *buffer == nullptr) return false;
  VERTEX_BUFFER* record = *buffer;
  uint32_t usage = GFX_USAGE_WRITEONLY;
  // Here dynamic takes precedence: a dynamic record is rebuilt without the software processing
  // flag.
  if (record->dynamic)
    usage |= GFX_USAGE_DYNAMIC;
  else if (record->softwareProcessing)
    usage |= GFX_USAGE_SOFTWAREPROCESSING;
  // Checked before the type is used as an index into the declarations.
  if (record->vertexType < 0 || record->vertexType >= VERTEXTYPE_COUNT) return false;
  // Looked up again because Open creates new declarations along with a new device.
  record->declaration = m_declarations[record->vertexType];
  if (record->vertexBuffer != nullptr) {
    // Still holding a buffer of this device: it goes when this frame is done.
    m_deferredVertexBuffers.push_back(record->vertexBuffer);
    record->vertexBuffer = nullptr;
  }
  CreateVertexBufferInterface(record, usage, record->dynamic ? GFX_POOL_DEFAULT : GFX_POOL_MANAGED);
  // The previous buffer's last lock, kept in system memory when that buffer
  // went with the old device.
  std::vector<uint8_t> kept;
  const auto* source = static_cast<const uint8_t*>(record->lockedVertices);
  uint32_t sourceBytes = record->lockedVertexBytes;
  // The old contents lie in the record's own vector. Swapping it out keeps the bytes alive until
  // the copy below and leaves the record without them.
  if (source != nullptr && source == record->keptVertices.data()) {
    kept.swap(record->keptVertices);
    source = kept.data();
    sourceBytes = static_cast<uint32_t>(kept.size());
  }
  // Cleared so that a non-null pointer after the lock can only come from the new buffer.
  record->lockedVertices = nullptr;
  record->lockedVertexBytes = 0;
  // Locks the full capacity from position 0, with the old contents discarded if the buffer is
  // dynamic.
  LockVertexBuffer(record, record->vertexCapacity, true);
  if (record->lockedVertices != nullptr && source != nullptr) {
    // The smaller of the two sizes, so neither the saved bytes nor the new lock is overrun.
    uint32_t bytes = std::min(record->lockedVertexBytes, sourceBytes);
    memcpy(record->lockedVertices, source, bytes);
  }
  UnlockVertexBuffer(record);
  m_vertexBuffers.push_back(record);
  return false;
}

namespace {
// The ring rule: the position of the first element and the lock flag.
uint32_t RingPosition(uint32_t* cursor, uint32_t capacity, uint32_t count, bool dynamic, bool discard,
                      uint32_t* flags) {
  // With a capacity of 100 and the cursor at 80, 20 elements still fit and go to 80 without
  // disturbing data in use. 30 would reach 110, so they start at 0 with the old contents
  // discarded. A static buffer starts at 0 each time.
  if (dynamic) {
    if (*cursor + count > capacity || discard) {
      *cursor = 0;
      *flags = GFX_LOCK_DISCARD;
    } else {
      *flags = GFX_LOCK_NOOVERWRITE;
    }
  } else {
    *cursor = 0;
    *flags = 0;
  }
  return *cursor;
}
}  // namespace

// Returns the index of the first vertex, not a byte offset, for use in the draw call. A null
// record gives 0; a missing buffer or a batch larger than the capacity gives -1. The data pointer
// is left in the record for the caller to fill before unlocking.
int32_t RENDER_CONTEXT_DX9_PC::LockVertexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) {
  if (buffer == nullptr) return 0;
  if (buffer->vertexBuffer == nullptr) return -1;
  // A batch larger than the whole buffer cannot be written anywhere.
  if (count > buffer->vertexCapacity) return -1;
  uint32_t flags = 0;
  uint32_t first = RingPosition(&buffer->vertexCursor, buffer->vertexCapacity, count, buffer->dynamic != 0, discard,
                                &flags);
  uint32_t stride = static_cast<uint32_t>(buffer->stride);
  void* data = nullptr;
  // A count of 0 only reports the position. It must not reach Lock, because Direct3D 9 takes a
  // size of 0 as the whole buffer.
  if (count != 0 && !GfxFailed(buffer->vertexBuffer->Lock(first * stride, count * stride, &data, flags))) {
    buffer->lockedVertices = data;
    buffer->lockedVertexBytes = count * stride;
  }
  // Moves on even when the lock failed, so the next batch starts behind this one.
  buffer->vertexCursor = first + count;
  return static_cast<int32_t>(first);
}

// Follows LockVertexBuffer with its own cursor and capacity. Offsets are two bytes per index, so
// position 30 is locked at byte 60.
int32_t RENDER_CONTEXT_DX9_PC::LockIndexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) {
  if (buffer == nullptr) return 0;
  if (buffer->indexBuffer == nullptr) return -1;
  if (count > buffer->indexCapacity) return -1;
  uint32_t flags = 0;
  uint32_t first =
      RingPosition(&buffer->indexCursor, buffer->indexCapacity, count, buffer->dynamic != 0, discard, &flags);
  if (count != 0) {
    void* data = nullptr;
    if (!GfxFailed(buffer->indexBuffer->Lock(first * 2, count * 2, &data, flags))) buffer->lockedIndices = data;
  }
  buffer->indexCursor = first + count;
  return static_cast<int32_t>(first);
}

// ---------------------------------------------------------------- screenshots

std::string RENDER_CONTEXT_DX9_PC::GetScreenshotPrefix() { return std::string("[DX9] ") + g_buildDateText + "-"; }

// Builds folder, prefix and a number of at least four digits, and takes the first name that no
// file has yet. The build date in the prefix gives each build its own series.
void RENDER_CONTEXT_DX9_PC::SaveScreenshot() {
  std::string base = g_screenshotFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  base += GetScreenshotPrefix();
  // Continues behind the last number used: with the counter at -1 and files 0000 and 0001 present,
  // 0002 is taken.
  for (int32_t n = s_screenshotCounter + 1;; ++n) {
    char number[16];
    snprintf(number, sizeof(number), "%04d", n);
    std::string candidate = base + number + ".bmp";
    FILE* existing = fopen(candidate.c_str(), "rb");
    if (existing != nullptr) {
      fclose(existing);
      continue;
    }
    // Stored before the capture, so a failed capture uses up its number too.
    s_screenshotCounter = n;
    CaptureFrontBuffer(candidate.c_str());
    return;
  }
}

void RENDER_CONTEXT_DX9_PC::CaptureFrontBuffer(const char* name) {
  if (m_device == nullptr || name == nullptr) return;
  GFX_DISPLAY_MODE mode{};
  if (GfxFailed(m_device->GetDisplayMode(&mode)) || mode.width == 0 || mode.height == 0) return;
  // Sized for the whole display mode, four bytes a pixel, because the front buffer is the screen
  // and not just the window. The product is computed in size_t to keep it from wrapping at 32
  // bits.
  std::vector<uint8_t> pixels(size_t{mode.width} * mode.height * 4);
  if (GfxFailed(m_device->GetFrontBufferData(pixels.data()))) return;
  // Cleared so that the warning below names the cause of this write; EIO stands in when the
  // library set none.
  errno = 0;
  if (WriteBitmap32(name, mode.width, mode.height, pixels.data()))
    m_lastScreenshot = name;
  else
    LogWarning("Screenshot \"%s\" could not be written (%s)", name, std::strerror(errno != 0 ? errno : EIO));
}

// Loads no library and detects nothing; it only writes the message to the log.
void RENDER_CONTEXT_DX9_PC::DetectSliGpus() { LogMessage("Unable to load NVCPL.dll\n"); }

}  // namespace VYN::KCORE

namespace VYN::KSERV {

namespace {
// Matches the factory signature of the display context; the render manager takes ownership through
// the function that CreateDisplayContext registers.
DISPLAY_CONTEXT* NewRenderDeviceContext() { return new KCORE::RENDER_CONTEXT_DX9_PC(); }
}  // namespace

void InstallDeviceContextFactory() {
  // A factory installed earlier wins, so this has to run after any special one is set and before
  // CreateDisplayContext.
  if (GetDisplayContextFactory() == nullptr) SetDisplayContextFactory(&NewRenderDeviceContext);
}

}  // namespace VYN::KSERV

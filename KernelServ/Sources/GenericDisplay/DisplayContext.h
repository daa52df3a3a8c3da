#pragma once
// The render context with its display window: what the kernel and the
// application need of the display before the render device exists.
//
// The render device derives its device context from DISPLAY_CONTEXT and
// installs a factory (SetDisplayContextFactory); until then the context is
// this class: the display window alone (an application-framework window;
// under SDL's dummy video driver it exists without being shown) and the two
// desktop modes a window can take, 640 x 480 and 1024 x 768 in 32 bits.
//
// The display window reports to its context: its close button sets the
// window-closed flag (the window stays; the kernel quits on the flag), its
// activation drives the application's active flag that clocks and scripts
// follow, and minimising it makes the context inactive.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::KSERV {

// The display-mode record and its formats belong to the render context.
using ::VYN::DISPLAY_FORMAT_A1R5G5B5;
using ::VYN::DISPLAY_FORMAT_A8R8G8B8;
using ::VYN::DISPLAY_FORMAT_R5G6B5;
using ::VYN::DISPLAY_FORMAT_X1R5G5B5;
using ::VYN::DISPLAY_FORMAT_X8R8G8B8;
using ::VYN::DISPLAY_MODE;

class DISPLAY_CONTEXT;

// The display window: a framework window that tells its context what the
// user does with it.
class DISPLAY_WINDOW : public PLATFORM::WINDOW {
 public:
  explicit DISPLAY_WINDOW(DISPLAY_CONTEXT* context) : m_context(context) {}
  ~DISPLAY_WINDOW() override { Destroy(); }

 protected:
  int64_t WindowProc(const PLATFORM::MESSAGE& message) override;

 private:
  DISPLAY_CONTEXT* m_context;
};

class DISPLAY_CONTEXT : public RENDER_CONTEXT {
 public:
  static constexpr int32_t WINDOW_X = 20;
  static constexpr int32_t WINDOW_Y = 20;
  static constexpr int32_t WINDOW_WIDTH = 640;
  static constexpr int32_t WINDOW_HEIGHT = 480;

  DISPLAY_CONTEXT();
  // Destroys the display window.
  ~DISPLAY_CONTEXT() override;

  // Opens the display window (hidden) when there is none; the full-screen
  // size follows the render manager's display mode. False when the window
  // cannot be made.
  bool Open(int32_t setting) override;

  // ---- display window ----
  // The window the context draws into: a foreign one (see SetForeignWindow)
  // when there is one, else its own.
  PLATFORM::WINDOW* GetDisplayWindow() const { return m_foreign != nullptr ? m_foreign : m_window; }
  bool HasForeignWindow() const { return m_foreign != nullptr; }
  bool SetWindowTitle(const char* title);
  bool SetWindowPosition(int32_t x, int32_t y);
  // The client area's size.
  bool SetWindowSize(int32_t width, int32_t height);
  // Makes the display window (hidden, at the stored rectangle) when there is
  // none; false when it cannot be made.
  bool CreateDisplayWindow(const char* title = "");
  // Shows the window, makes it the active window and gives it the focus.
  void Activate();
  // Top-most window, and the context's on-top flag.
  void SetOnTop(bool on);
  bool IsOnTop() const { return m_onTop; }
  // Set when the user closed the display window.
  bool IsWindowClosed() const { return m_closed; }
  void SetWindowClosed(bool closed) { m_closed = closed; }

  // ---- device ----
  virtual void SetCursorVisible(bool visible) { m_cursorVisible = visible; }
  bool IsCursorVisible() const { return m_cursorVisible; }
  // Total and free video memory in bytes; false when unknown.
  virtual bool GetVideoMemory(uint32_t* total, uint32_t* free) const { return false; }
  virtual const char* GetAdapterDescription() const { return ""; }
  // The hardware transform-and-lighting capability bit (0x10000) and the
  // pixel-shader version of the device; none without one.
  virtual uint32_t GetDeviceCaps() const { return 0; }
  virtual uint32_t GetPixelShaderVersion() const { return 0; }

  // Called by the window.
  void OnWindowClosed() { m_closed = true; }
  void OnClientRect(int32_t x, int32_t y, int32_t width, int32_t height);

 protected:
  // The window object Open creates; a device context may want its own.
  virtual DISPLAY_WINDOW* CreateWindowObject() { return new DISPLAY_WINDOW(this); }
  // Creation flags of the window (PLATFORM::WINDOW_*); a device that draws
  // adds WINDOW_OPENGL.
  virtual uint32_t GetWindowFlags() const { return 0; }

  // A window made elsewhere becomes the display window: the context never
  // moves, resizes or destroys it (the bookkeeping of its rectangle goes on);
  // the own window, if any, is hidden and kept until the context goes.
  void SetForeignWindow(PLATFORM::WINDOW* window);

  // Modes offered by a context without a device (adapter 0 only).
  void SetModes(const std::vector<DISPLAY_MODE>& modes);

 private:
  DISPLAY_WINDOW* m_window = nullptr;
  PLATFORM::WINDOW* m_foreign = nullptr;
  bool m_closed = false;
  bool m_onTop = false;
  bool m_cursorVisible = true;
};

// ---- the render manager's context ----
using DISPLAY_CONTEXT_FACTORY = DISPLAY_CONTEXT* (*)();
// The factory of the contexts CreateDisplayContext makes; null restores the
// window-only DISPLAY_CONTEXT.
void SetDisplayContextFactory(DISPLAY_CONTEXT_FACTORY factory);
DISPLAY_CONTEXT_FACTORY GetDisplayContextFactory();
// The program's start-up: the render device's context unless a factory was
// installed before.
void InstallDeviceContextFactory();
// Creates the render manager with a new context opened for the display mode.
// False, with no manager created, when the context cannot open; true at once
// when the manager already has a display context.
bool CreateDisplayContext(int32_t displayMode);
// The render manager's context when it is a display context, else null.
DISPLAY_CONTEXT* GetDisplayContext();

}  // namespace VYN::KSERV

/*
 * Wraps SDL windows in objects whose procedures receive messages, either at once through
 * SendMessage or from the queue through DispatchMessage. Both routes meet in Deliver, which
 * updates the active and minimised state before it calls the virtual WindowProc. A file-wide list
 * of created windows turns message ids back into objects, and one pointer names the active window.
 * Create takes a reference on the video subsystem and enters the window in the list; Destroy
 * undoes both, so the two must stay in balance.
 */
#include "Platform/Sources/App/Window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "Platform/Sources/App/DialogBase.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN::PLATFORM {

namespace {

// Windows with a system window, in creation order. Never destroyed: a window
// may outlive static destruction.
std::vector<WINDOW*>& Windows() {
  static std::vector<WINDOW*>* windows = new std::vector<WINDOW*>;
  return *windows;
}

WINDOW* g_activeWindow = nullptr;

// Translates the two reserved values at the bottom of the int32_t range to SDL's markers; other
// coordinates, negative ones included, pass through.
int MapPosition(int32_t position) {
  if (position == WINDOW_POS_DEFAULT) return SDL_WINDOWPOS_UNDEFINED;
  if (position == WINDOW_POS_CENTERED) return SDL_WINDOWPOS_CENTERED;
  return position;
}

}  // namespace

constinit const RUNTIME_CLASS WINDOW::s_runtimeClass = {"WINDOW", sizeof(WINDOW), nullptr,
                                                        &OBJECT::s_runtimeClass};

const RUNTIME_CLASS* WINDOW::GetRuntimeClass() const { return &s_runtimeClass; }

WINDOW::WINDOW() = default;

WINDOW::~WINDOW() { Destroy(); }

bool WINDOW::Create(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
  // Refusal here comes before InitVideo, so no reference has to be given back.
  if (m_window != nullptr || width <= 0 || height <= 0) return false;
  if (!InitVideo()) return false;
  Uint32 systemFlags = (flags & WINDOW_VISIBLE) != 0 ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if ((flags & WINDOW_OPENGL) != 0) systemFlags |= SDL_WINDOW_OPENGL;
  if ((flags & WINDOW_RESIZABLE) != 0) systemFlags |= SDL_WINDOW_RESIZABLE;
  if ((flags & WINDOW_BORDERLESS) != 0) systemFlags |= SDL_WINDOW_BORDERLESS;
  if ((flags & WINDOW_FULLSCREEN) != 0) systemFlags |= SDL_WINDOW_FULLSCREEN;
  SDL_Window* window = SDL_CreateWindow(title != nullptr ? title : "", MapPosition(x), MapPosition(y), width,
                                        height, systemFlags);
  if (window == nullptr) {
    // Gives back the reference InitVideo took; Destroy would not, as m_window is still null.
    ShutdownVideo();
    return false;
  }
  m_window = window;
  m_id = SDL_GetWindowID(window);
  m_active = false;
  m_minimized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
  m_closeRequested = false;
  Windows().push_back(this);
  return true;
}

void WINDOW::Destroy() {
  // A WM_DESTROY handler may call Destroy again; m_destroying turns that inner call into a no-op
  // while m_window is still set.
  if (m_window == nullptr || m_destroying) return;
  m_destroying = true;
  // Sent while the system window and id still exist, because SendMessage does nothing once
  // m_window is null.
  SendMessage(WM_DESTROY);
  DIALOG_BASE::DestroyDialogsOwnedBy(this);
  if (g_activeWindow == this) g_activeWindow = nullptr;
  std::vector<WINDOW*>& windows = Windows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  SDL_DestroyWindow(m_window);
  m_window = nullptr;
  m_id = 0;
  m_active = false;
  m_minimized = false;
  m_destroying = false;
  // Comes last: the system window has to be gone before the video reference that supported it is
  // released.
  ShutdownVideo();
}

bool WINDOW::SetTitle(const char* title) {
  if (m_window == nullptr) return false;
  SDL_SetWindowTitle(m_window, title != nullptr ? title : "");
  return true;
}

const char* WINDOW::GetTitle() const {
  return m_window != nullptr ? SDL_GetWindowTitle(m_window) : "";
}

bool WINDOW::SetPosition(int32_t x, int32_t y) {
  if (m_window == nullptr) return false;
  SDL_SetWindowPosition(m_window, MapPosition(x), MapPosition(y));
  return true;
}

bool WINDOW::GetPosition(int32_t* x, int32_t* y) const {
  // Zeros are what the caller gets without a system window, together with the answer false.
  int left = 0;
  int top = 0;
  if (m_window != nullptr) SDL_GetWindowPosition(m_window, &left, &top);
  if (x != nullptr) *x = left;
  if (y != nullptr) *y = top;
  return m_window != nullptr;
}

bool WINDOW::SetSize(int32_t width, int32_t height) {
  if (m_window == nullptr || width <= 0 || height <= 0) return false;
  SDL_SetWindowSize(m_window, width, height);
  return true;
}

bool WINDOW::GetSize(int32_t* width, int32_t* height) const {
  int w = 0;
  int h = 0;
  if (m_window != nullptr) SDL_GetWindowSize(m_window, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return m_window != nullptr;
}

bool WINDOW::Show(bool show) {
  if (m_window == nullptr) return false;
  if (show) {
    SDL_ShowWindow(m_window);
  } else {
    SDL_HideWindow(m_window);
  }
  return true;
}

bool WINDOW::SetFullScreen(bool on, int32_t width, int32_t height) {
  if (m_window == nullptr) return false;
  if (on) {
    // The display mode nearest the size, then the switch.
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode closest{};
    int display = SDL_GetWindowDisplayIndex(m_window);
    // When no mode is found the window keeps the display mode it had, and the switch to full
    // screen is still tried.
    if (display >= 0 && SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr)
      SDL_SetWindowDisplayMode(m_window, &closest);
    return SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) == 0;
  }
  return SDL_SetWindowFullscreen(m_window, 0) == 0;
}

bool WINDOW::IsFullScreen() const {
  return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool WINDOW::IsVisible() const {
  return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0;
}

bool WINDOW::SetTopMost(bool topMost) {
  if (m_window == nullptr) return false;
  SDL_SetWindowAlwaysOnTop(m_window, topMost ? SDL_TRUE : SDL_FALSE);
  return true;
}

bool WINDOW::SetFocus() {
  if (m_window == nullptr) return false;
  SDL_RaiseWindow(m_window);
  if (!m_active) {
    // Without a display no focus event will come: the framework moves the
    // activation itself, as the system does when the focus changes window.
    WINDOW* previous = g_activeWindow;
    if (previous != nullptr && previous != this) previous->SendMessage(WM_ACTIVATE, WA_INACTIVE);
    // The previous window's procedure may just have run and destroyed this window, so m_window is
    // checked again.
    if (m_window != nullptr) SendMessage(WM_ACTIVATE, WA_ACTIVE);
  }
  return true;
}

bool WINDOW::Close() { return PostMessage(WM_CLOSE); }

bool WINDOW::PostMessage(uint32_t message, uint64_t wParam, int64_t lParam) const {
  if (m_window == nullptr) return false;
  // The qualified name reaches the queue function; unqualified, the call would find this member
  // instead.
  return PLATFORM::PostMessage(m_id, message, wParam, lParam);
}

int64_t WINDOW::SendMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (m_window == nullptr) return 0;
  return Deliver(MESSAGE{m_id, message, wParam, lParam});
}

WINDOW* WINDOW::FromId(uint32_t id) {
  // Id 0 stands for the application itself, so it matches no window.
  if (id == 0) return nullptr;
  for (WINDOW* window : Windows()) {
    if (window->m_id == id) return window;
  }
  return nullptr;
}

WINDOW* WINDOW::GetActiveWindow() { return g_activeWindow; }

int64_t WINDOW::DispatchMessage(const MESSAGE& message) {
  // The id is looked up at dispatch time, so a message that outlived its window finds nothing
  // rather than a stale pointer.
  WINDOW* window = FromId(message.window);
  return window != nullptr ? window->Deliver(message) : 0;
}

int64_t WINDOW::Deliver(const MESSAGE& message) {
  switch (message.message) {
    case WM_ACTIVATE:
      // Only the low 16 bits carry the state: 0x10001 activates, 0x10000 deactivates.
      if ((message.wParam & 0xFFFF) != WA_INACTIVE) {
        // At most one window stays marked active. The old one loses its flag here without a
        // message; SetFocus sends it WA_INACTIVE beforehand.
        if (g_activeWindow != nullptr && g_activeWindow != this) g_activeWindow->m_active = false;
        g_activeWindow = this;
        m_active = true;
      } else {
        m_active = false;
        // A late deactivation of a window that is no longer the active one must not clear its
        // successor.
        if (g_activeWindow == this) g_activeWindow = nullptr;
      }
      break;
    case WM_SIZE:
      if (message.wParam == SIZE_MINIMIZED) {
        m_minimized = true;
      } else if (message.wParam == SIZE_RESTORED || message.wParam == SIZE_MAXIMIZED) {
        m_minimized = false;
      }
      break;
    default:
      break;
  }
  // The procedure may destroy or delete the window: nothing of it is used after.
  return WindowProc(message);
}

int64_t WINDOW::WindowProc(const MESSAGE& message) { return DefaultWindowProc(message); }

int64_t WINDOW::DefaultWindowProc(const MESSAGE& message) {
  if (message.message == WM_CLOSE) m_closeRequested = true;
  return 0;
}

}  // namespace VYN::PLATFORM

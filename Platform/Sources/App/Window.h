#pragma once
// A window of the application framework. The object can exist without a
// system window (Create makes one); its window procedure receives the messages
// dispatched or sent to it. The framework tracks, whatever the procedure
// does, whether the window is the active one and whether it is minimised.
//
// Windows are made and used on the main thread. A window holds a reference on
// the video subsystem while its system window exists.

#include <cstdint>

#include "Platform/Sources/App/RuntimeClass.h"

struct SDL_Window;

namespace VYN::PLATFORM {

struct MESSAGE;

// Creation flags.
constexpr uint32_t WINDOW_VISIBLE = 0x1;     // shown at once (otherwise hidden until Show)
constexpr uint32_t WINDOW_OPENGL = 0x2;      // usable for an OpenGL context
constexpr uint32_t WINDOW_RESIZABLE = 0x4;
constexpr uint32_t WINDOW_BORDERLESS = 0x8;
constexpr uint32_t WINDOW_FULLSCREEN = 0x10;

// Positions for Create.
constexpr int32_t WINDOW_POS_DEFAULT = INT32_MIN;       // wherever the system puts it
constexpr int32_t WINDOW_POS_CENTERED = INT32_MIN + 1;  // centred on the display

class WINDOW : public OBJECT {
 public:
  WINDOW();
  // Destroys the system window. The destroy message then reaches only this
  // class's procedure: a derived class that handles it destroys the window in
  // its own destructor.
  ~WINDOW() override;
  WINDOW(const WINDOW&) = delete;
  WINDOW& operator=(const WINDOW&) = delete;

  static const RUNTIME_CLASS s_runtimeClass;  // "WINDOW"
  const RUNTIME_CLASS* GetRuntimeClass() const override;

  // Makes the system window (title may be null). False when the window exists
  // already, the size is not positive, or the system refuses.
  bool Create(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags = 0);
  // Sends WM_DESTROY, destroys the dialogs it owns, then the system window.
  void Destroy();
  bool IsCreated() const { return m_window != nullptr; }
  // The window's id in messages (0 without a system window).
  uint32_t GetId() const { return m_id; }
  // The system window, for the render layer (null without one).
  SDL_Window* GetNativeHandle() const { return m_window; }

  bool SetTitle(const char* title);
  // The title ("" without a system window).
  const char* GetTitle() const;
  bool SetPosition(int32_t x, int32_t y);
  bool GetPosition(int32_t* x, int32_t* y) const;
  bool SetSize(int32_t width, int32_t height);
  bool GetSize(int32_t* width, int32_t* height) const;
  bool Show(bool show);
  bool IsVisible() const;
  // Full screen in the display mode nearest the size, or back to a window.
  bool SetFullScreen(bool on, int32_t width, int32_t height);
  bool IsFullScreen() const;
  bool SetTopMost(bool topMost);
  // Raises the window and gives it the keyboard focus, which makes it the
  // active window: the previously active window receives WM_ACTIVATE
  // WA_INACTIVE and this one WA_ACTIVE, when it was not active already.
  bool SetFocus();
  // Asks the window to close as its close button does: queues WM_CLOSE.
  bool Close();

  // Queues a message for this window (false without a system window or when
  // the queue is full).
  bool PostMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) const;
  // Runs the window procedure on a message now; 0 without a system window.
  int64_t SendMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);

  bool IsActive() const { return m_active; }
  bool IsMinimized() const { return m_minimized; }
  // Set by the default handling of WM_CLOSE; the application decides what a
  // close means.
  bool IsCloseRequested() const { return m_closeRequested; }
  void ClearCloseRequest() { m_closeRequested = false; }

  // The window with this id, null when none.
  static WINDOW* FromId(uint32_t id);
  // The active window of the application, null when none is active.
  static WINDOW* GetActiveWindow();
  // Hands a queued message to its window's procedure. Messages for the
  // application (window 0) and for windows that no longer exist are dropped
  // (answer 0).
  static int64_t DispatchMessage(const MESSAGE& message);

 protected:
  // The window procedure; the default handles every message through
  // DefaultWindowProc.
  virtual int64_t WindowProc(const MESSAGE& message);
  // Default handling: WM_CLOSE records the close request; every other message
  // is ignored (answer 0).
  int64_t DefaultWindowProc(const MESSAGE& message);

 private:
  int64_t Deliver(const MESSAGE& message);

  SDL_Window* m_window = nullptr;
  uint32_t m_id = 0;
  bool m_active = false;
  bool m_minimized = false;
  bool m_closeRequested = false;
  bool m_destroying = false;
};

}  // namespace VYN::PLATFORM

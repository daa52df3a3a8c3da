/*
 * Makes the render context that owns the display window and keeps the window and the context's
 * stored rectangle in step. CreateDisplayContext gives the render manager a factory function that
 * records the context it makes in s_current. GetDisplayContext hands that context out only while
 * the manager still holds the same object. Rectangle changes travel both ways: the setters change
 * the window and then the record, while size and move messages from the window update the record.
 */
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN::KSERV {

namespace {

DISPLAY_CONTEXT_FACTORY s_factory = nullptr;
DISPLAY_CONTEXT* s_current = nullptr;  // the live display context, if any

}  // namespace

int64_t DISPLAY_WINDOW::WindowProc(const PLATFORM::MESSAGE& message) {
  switch (message.message) {
    case PLATFORM::WM_CLOSE:
      // The window stays: the kernel sees the flag and quits in order.
      if (m_context != nullptr) m_context->OnWindowClosed();
      return 0;
    case PLATFORM::WM_ACTIVATE:
      // The activation state is in the low word of wParam; the rest is masked off before the
      // comparison.
      RENDER_CONTEXT::SetApplicationActiveFlag((message.wParam & 0xFFFF) != PLATFORM::WA_INACTIVE);
      return 0;
    case PLATFORM::WM_SIZE:
      if (m_context != nullptr) {
        if (message.wParam == PLATFORM::SIZE_MINIMIZED) {
          m_context->SetMinimized(true);
        } else {
          m_context->SetMinimized(false);
          // A size message carries only the size, so the position is asked of the window; WM_MOVE
          // does the reverse. While minimised, the stored rectangle is left alone.
          int32_t x = 0, y = 0;
          GetPosition(&x, &y);
          m_context->OnClientRect(x, y, PLATFORM::PointX(message.lParam), PLATFORM::PointY(message.lParam));
        }
      }
      return 0;
    case PLATFORM::WM_MOVE:
      if (m_context != nullptr) {
        int32_t width = 0, height = 0;
        GetSize(&width, &height);
        m_context->OnClientRect(PLATFORM::PointX(message.lParam), PLATFORM::PointY(message.lParam), width, height);
      }
      return 0;
    default:
      return DefaultWindowProc(message);
  }
}

DISPLAY_CONTEXT::DISPLAY_CONTEXT() {
  SetModes({{640, 480, 4, DISPLAY_FORMAT_X8R8G8B8}, {1024, 768, 4, DISPLAY_FORMAT_X8R8G8B8}});
  SetClientRect(WINDOW_X, WINDOW_Y, WINDOW_WIDTH, WINDOW_HEIGHT);
}

void DISPLAY_CONTEXT::SetModes(const std::vector<DISPLAY_MODE>& modes) {
  // One table, for adapter 0, replaces whatever tables were there.
  std::vector<ADAPTER_MODES> tables(1);
  tables[0].name = "Default video adapter";
  tables[0].modes = modes;
  SetAdapterTables(std::move(tables));
}

DISPLAY_CONTEXT::~DISPLAY_CONTEXT() {
  // Cleared so that GetDisplayContext cannot hand out a destroyed context. Only the own window is
  // deleted; a foreign one stays with its maker.
  if (s_current == this) s_current = nullptr;
  delete m_window;
  m_window = nullptr;
  SetWindowHandleField(nullptr);
}

bool DISPLAY_CONTEXT::CreateDisplayWindow(const char* title) {
  // An existing window is kept as it is, and the new title is not applied to it.
  if (m_window != nullptr) return true;
  DISPLAY_WINDOW* window = CreateWindowObject();
  if (window == nullptr || !window->Create(title, GetClientLeft(), GetClientTop(), GetClientWidth(),
                                           GetClientHeight(), GetWindowFlags())) {
    delete window;
    return false;
  }
  // Stored only after Create has succeeded, so a non-null m_window is a created window. A fresh
  // window also starts with the closed flag off.
  m_window = window;
  m_closed = false;
  SetWindowHandleField(window);
  return true;
}

void DISPLAY_CONTEXT::SetForeignWindow(PLATFORM::WINDOW* window) {
  m_foreign = window;
  if (m_window != nullptr) m_window->Show(false);
  // GetDisplayWindow prefers the foreign window, so passing null makes the own window the handle
  // again, though it stays hidden.
  SetWindowHandleField(GetDisplayWindow());
}

bool DISPLAY_CONTEXT::Open(int32_t setting) {
  // The window must exist before the base class opens; a foreign window takes the place of an own
  // one.
  if (m_foreign == nullptr && !CreateDisplayWindow()) return false;
  RENDER_CONTEXT::Open(setting);
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  // When the manager's mode is not in the tables, the full-screen size stays as it was.
  DISPLAY_MODE mode{};
  if (GetDisplayMode(manager != nullptr ? manager->GetDeviceSetting() : 0,
                     manager != nullptr ? manager->GetDisplayModeIndex() : 0, &mode))
    SetFullScreenSize(mode.width, mode.height);
  return true;
}

bool DISPLAY_CONTEXT::SetWindowTitle(const char* title) {
  return m_window != nullptr && m_window->SetTitle(title != nullptr ? title : "");
}

bool DISPLAY_CONTEXT::SetWindowPosition(int32_t x, int32_t y) {
  if (m_foreign != nullptr) {
    SetClientRect(x, y, GetClientWidth(), GetClientHeight());
    return true;
  }
  // The stored rectangle changes only when the window accepted the move; for a foreign window
  // above, only the record changes.
  if (m_window == nullptr || !m_window->SetPosition(x, y)) return false;
  SetClientRect(x, y, GetClientWidth(), GetClientHeight());
  return true;
}

bool DISPLAY_CONTEXT::SetWindowSize(int32_t width, int32_t height) {
  if (m_foreign != nullptr) {
    SetClientRect(GetClientLeft(), GetClientTop(), width, height);
    return true;
  }
  if (m_window == nullptr || !m_window->SetSize(width, height)) return false;
  SetClientRect(GetClientLeft(), GetClientTop(), width, height);
  return true;
}

void DISPLAY_CONTEXT::Activate() {
  PLATFORM::WINDOW* window = GetDisplayWindow();
  if (window == nullptr) return;
  // Sent explicitly so that the window's procedure handles the activation before the window is
  // shown and focused.
  window->SendMessage(PLATFORM::WM_ACTIVATE, PLATFORM::WA_ACTIVE);
  window->Show(true);
  window->SetFocus();
}

void DISPLAY_CONTEXT::SetOnTop(bool on) {
  if (m_window != nullptr) m_window->SetTopMost(on);
  // The flag is kept even when there is no own window to raise.
  m_onTop = on;
}

void DISPLAY_CONTEXT::OnClientRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  SetClientRect(x, y, width, height);
}

void SetDisplayContextFactory(DISPLAY_CONTEXT_FACTORY factory) { s_factory = factory; }
DISPLAY_CONTEXT_FACTORY GetDisplayContextFactory() { return s_factory; }

namespace {
RENDER_CONTEXT* NewDisplayContext() {
  DISPLAY_CONTEXT* context = s_factory != nullptr ? s_factory() : new DISPLAY_CONTEXT();
  s_current = context;
  return context;
}
}  // namespace

bool CreateDisplayContext(int32_t displayMode) {
  if (GetDisplayContext() != nullptr) return true;
  // Remembered so that a failure below releases the manager only if this call created it.
  bool existed = RENDER_MANAGER::IsCreated();
  RENDER_MANAGER::SetContextFactory(&NewDisplayContext);
  RENDER_MANAGER* manager = RENDER_MANAGER::GetInstance();
  if (manager == nullptr) return false;
  // A context made earlier without a display is replaced.
  manager->ReleaseContext();
  manager->SetFullScreen(displayMode, false);
  if (!manager->CreateContext(0)) {
    // The factory may already have recorded a context before the opening failed.
    s_current = nullptr;
    if (!existed) RENDER_MANAGER::Release();
    return false;
  }
  return true;
}

DISPLAY_CONTEXT* GetDisplayContext() {
  // IsCreated is asked first so that a mere query does not go to a manager that does not exist.
  if (s_current == nullptr || !RENDER_MANAGER::IsCreated()) return nullptr;
  // The manager may have been given another context since, in which case s_current no longer
  // counts.
  return RENDER_MANAGER::Instance()->GetRenderContext() == s_current ? s_current : nullptr;
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");

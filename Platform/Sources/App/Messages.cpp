#include "Platform/Sources/App/Messages.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "Platform/Sources/App/DialogOverlay.h"
#include "Platform/Sources/InputDevices.h"

#if defined(VYN_SANITIZE)
// Under an X display the system's D-Bus library, which SDL's video opens,
// keeps memory of its own until the process ends; the leak checker would
// end every played run with its report and exit 1. Only that library's
// blocks are passed over: a leak of ours in the same stack is still one of
// the program's (its frames are below the library's, not inside it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace VYN::PLATFORM {

namespace {

using CLOCK = std::chrono::steady_clock;

// The application's queue. Created once and never destroyed: other threads may
// still post while the process exits.
struct QUEUE_STATE {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<MESSAGE> messages;
};

QUEUE_STATE& Queue() {
  static QUEUE_STATE* state = new QUEUE_STATE;
  return *state;
}

// Wake-up through the system event queue. A main thread that waits in the
// system queue is woken by one event of our own type; only one such event is
// in flight at a time so that a busy poster cannot fill the system queue.
// The gate serialises the pushes with the shut-down of the event subsystem; it
// is recursive because an event watcher may post while an event is pushed.
std::recursive_mutex g_wakeGate;
bool g_systemEventsUp = false;        // guarded by g_wakeGate
uint32_t g_wakeEventType = 0;         // 0: none could be registered
std::atomic<bool> g_wakePending{false};

// Video subsystem; main thread only.
int32_t g_videoReferences = 0;
bool g_videoForcedHeadless = false;
std::string g_videoInitError;

bool Enqueue(const MESSAGE& message, bool alwaysAccept, bool wake) {
  QUEUE_STATE& queue = Queue();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (!alwaysAccept && queue.messages.size() >= static_cast<size_t>(MESSAGE_QUEUE_LIMIT)) {
      return false;
    }
    queue.messages.push_back(message);
  }
  queue.posted.notify_all();
  if (wake) {
    std::lock_guard<std::recursive_mutex> gate(g_wakeGate);
    if (g_systemEventsUp && g_wakeEventType != 0 && !g_wakePending.exchange(true)) {
      SDL_Event event;
      SDL_zero(event);
      event.type = g_wakeEventType;
      if (SDL_PushEvent(&event) != 1) g_wakePending = false;
    }
  }
  return true;
}

bool HasMessages() {
  QUEUE_STATE& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  return !queue.messages.empty();
}

void PostWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
  Enqueue(MESSAGE{window, message, wParam, lParam}, false, false);
}

int64_t CurrentSize(uint32_t windowId) {
  int width = 0;
  int height = 0;
  if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(window, &width, &height);
  return PackPoint(width, height);
}

// Turns one system event into the framework's message for it.
void Translate(const SDL_Event& event) {
  if (g_wakeEventType != 0 && event.type == g_wakeEventType) {
    g_wakePending = false;
    return;
  }
  // The input layer and the dialogs drawn over the image watch every event
  // as it passes.
  DispatchInputEvent(&event);
  DialogOverlayEvent(&event);
  if (event.type == SDL_QUIT) {
    // The system asks the program to end (terminate signal, session end).
    Enqueue(MESSAGE{0, WM_QUIT, 0, 0}, true, false);
    return;
  }
  if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RETURN &&
      (event.key.keysym.mod & KMOD_ALT) != 0) {
    // Alt+Return reaches the focused window as a system key.
    int64_t alt = SYSKEY_ALT | ((event.key.keysym.mod & KMOD_LALT) != 0 ? SYSKEY_LEFT_ALT : 0);
    PostWindowMessage(event.key.windowID, WM_SYSKEYDOWN, VK_RETURN, alt);
    return;
  }
  if (event.type != SDL_WINDOWEVENT) return;
  const uint32_t id = event.window.windowID;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      PostWindowMessage(id, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      PostWindowMessage(id, WM_ACTIVATE, WA_ACTIVE, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      PostWindowMessage(id, WM_ACTIVATE, WA_INACTIVE, 0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      PostWindowMessage(id, WM_SIZE, SIZE_MINIMIZED, PackPoint(0, 0));
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      PostWindowMessage(id, WM_SIZE, SIZE_MAXIMIZED, CurrentSize(id));
      break;
    case SDL_WINDOWEVENT_RESTORED:
      PostWindowMessage(id, WM_SIZE, SIZE_RESTORED, CurrentSize(id));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      SDL_Window* window = SDL_GetWindowFromID(id);
      const bool maximized = window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
      PostWindowMessage(id, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                        PackPoint(event.window.data1, event.window.data2));
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      PostWindowMessage(id, WM_MOVE, 0, PackPoint(event.window.data1, event.window.data2));
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      PostWindowMessage(id, WM_PAINT, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

void PumpSystemEvents() {
  // What the user did on the dialogs at the last frame.
  RunDialogOverlayActions();
  if (g_videoReferences == 0 && SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) Translate(event);
}

bool PostMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return Enqueue(MESSAGE{window, message, wParam, lParam}, false, true);
}

void PostQuitMessage(int32_t exitCode) {
  Enqueue(MESSAGE{0, WM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0}, true, true);
}

bool PeekMessage(MESSAGE* message, bool remove) {
  PumpSystemEvents();
  QUEUE_STATE& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  if (queue.messages.empty()) return false;
  if (message != nullptr) *message = queue.messages.front();
  if (remove) queue.messages.pop_front();
  return true;
}

bool GetMessage(MESSAGE* message) {
  MESSAGE taken;
  while (!PeekMessage(&taken, true)) WaitMessage(-1);
  if (message != nullptr) *message = taken;
  return taken.message != WM_QUIT;
}

bool WaitMessage(int32_t timeoutMs) {
  const bool unlimited = timeoutMs < 0;
  const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  for (;;) {
    PumpSystemEvents();
    if (HasMessages()) return true;
    int32_t remaining = -1;
    if (!unlimited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - CLOCK::now()).count();
      if (left <= 0) return false;
      remaining = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
    }
    if (g_videoReferences > 0) {
      // Without a wake-up event of our own, look again every 10 ms.
      int32_t slice = remaining;
      if (g_wakeEventType == 0) slice = remaining < 0 ? 10 : std::min(remaining, 10);
      SDL_Event event;
      const int got = slice < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, slice);
      if (got == 1) {
        Translate(event);
      } else if (slice < 0) {
        // The system queue failed: fall back on the queue's own signal briefly.
        QUEUE_STATE& queue = Queue();
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.posted.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.messages.empty(); });
      }
    } else {
      QUEUE_STATE& queue = Queue();
      std::unique_lock<std::mutex> lock(queue.mutex);
      auto ready = [&] { return !queue.messages.empty(); };
      if (unlimited) {
        queue.posted.wait(lock, ready);
      } else {
        queue.posted.wait_until(lock, deadline, ready);
      }
    }
  }
}

int32_t DiscardMessages() {
  PumpSystemEvents();
  QUEUE_STATE& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  const int32_t count = static_cast<int32_t>(queue.messages.size());
  queue.messages.clear();
  return count;
}

bool IsDisplayNamed() { return !GetNamedDisplay().empty(); }

std::string GetNamedDisplay() {
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    named += (named.empty() ? "" : " or ") + std::string(value) + " (" + name + ")";
  }
  return named;
}

namespace {

// No display named and no driver asked for: the video subsystem starts
// headless at once. Probing the display drivers would find none, and the
// Wayland client library says so on the terminal when the session has no
// XDG_RUNTIME_DIR.
bool NoDisplayToProbe() {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return (asked == nullptr || *asked == '\0') && !IsDisplayNamed();
}

// The drivers of the displays the environment names, in SDL's own order.
std::string NamedDisplayDrivers() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string drivers = x11 != nullptr && *x11 != '\0' ? "x11" : "";
  if (wayland != nullptr && *wayland != '\0') drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

}  // namespace

bool IsVideoHeadlessFromTheStart() { return g_videoReferences > 0 ? IsVideoHeadless() : NoDisplayToProbe(); }

bool InitVideo() {
  if (g_videoReferences > 0) {
    ++g_videoReferences;
    return true;
  }
  // Closing the last window is the application's business, not a quit request.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  bool forcedHeadless = false;
  if (NoDisplayToProbe()) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    forcedHeadless = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      g_videoInitError = std::string("headless: ") + SDL_GetError();
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      return false;
    }
  } else {
    // A display named and no driver asked for: only the named display's
    // drivers are tried. Left to itself SDL goes on to its off-screen
    // driver when the display does not open, and the window asked for
    // would be none, without a word.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool chosen = (asked == nullptr || *asked == '\0') && IsDisplayNamed();
    if (chosen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, NamedDisplayDrivers().c_str(), SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string firstError = started ? "" : SDL_GetError();
    if (chosen) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!started) {
      // A display named in the environment that does not open is a failure.
      if (IsDisplayNamed()) {
        g_videoInitError = "the display " + GetNamedDisplay() + " does not open: " + firstError;
        return false;
      }
      // A driver asked for that is not usable, with no display named:
      // headless on the dummy driver.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_videoInitError = firstError + "; headless: " + SDL_GetError();
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        return false;
      }
      forcedHeadless = true;
    }
  }
  if (g_wakeEventType == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) g_wakeEventType = type;
  }
  {
    std::lock_guard<std::recursive_mutex> gate(g_wakeGate);
    g_wakePending = false;
    g_systemEventsUp = true;
  }
  g_videoForcedHeadless = forcedHeadless;
  g_videoInitError.clear();
  g_videoReferences = 1;
  return true;
}

void ShutdownVideo() {
  if (g_videoReferences == 0) return;
  if (--g_videoReferences > 0) return;
  {
    std::lock_guard<std::recursive_mutex> gate(g_wakeGate);
    g_systemEventsUp = false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_wakePending = false;
  if (g_videoForcedHeadless) {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    g_videoForcedHeadless = false;
  }
}

bool IsVideoInitialized() { return g_videoReferences > 0; }

const char* GetVideoDriverName() {
  if (g_videoReferences == 0) return "";
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

bool IsVideoHeadless() {
  const char* name = GetVideoDriverName();
  return std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0;
}

const char* GetVideoInitError() { return g_videoInitError.c_str(); }

}  // namespace VYN::PLATFORM

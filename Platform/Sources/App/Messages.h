#pragma once
// The application's message queue and the video subsystem under it.
//
// The framework keeps one queue of its own for the application's main thread.
// Any thread may post to it; only the main thread takes messages out. Taking a
// message first turns the pending system events (window close, focus, size,
// move, exposure, quit request) into messages for the windows they concern, so
// the window events and the messages the engine posts arrive in one order.
// A post from another thread wakes a main thread that waits for a message.
//
// Message numbers keep the values of the classic desktop interface.
//
// System events other than window events (keys, mouse, game controllers) are
// taken out of the system queue by the pump as well: the input layer reads
// the device state, or watches the events as they pass, rather than polling
// the system queue itself.

#include <cstdint>
#include <string>

namespace VYN::PLATFORM {

// Message numbers.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;  // sent while a window is being destroyed
constexpr uint32_t WM_MOVE = 0x0003;     // lParam: PackPoint(x, y) of the window
constexpr uint32_t WM_SIZE = 0x0005;     // wParam: SIZE_*; lParam: PackPoint(width, height)
constexpr uint32_t WM_ACTIVATE = 0x0006; // wParam: WA_INACTIVE or WA_ACTIVE
constexpr uint32_t WM_PAINT = 0x000F;    // the window needs drawing again
constexpr uint32_t WM_CLOSE = 0x0010;    // the window is asked to close
constexpr uint32_t WM_QUIT = 0x0012;     // ends the message loop; wParam: exit code
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;  // Alt+Return: wParam VK_RETURN, lParam SYSKEY_* bits
constexpr uint32_t WM_USER = 0x0400;     // first number free for the application's own messages

constexpr uint64_t VK_RETURN = 0x0D;
constexpr int64_t SYSKEY_ALT = int64_t{1} << 29;       // an Alt key was down
constexpr int64_t SYSKEY_LEFT_ALT = int64_t{1} << 30;  // the left Alt key was down

// WM_ACTIVATE states.
constexpr uint64_t WA_INACTIVE = 0;
constexpr uint64_t WA_ACTIVE = 1;

// WM_SIZE kinds.
constexpr uint64_t SIZE_RESTORED = 0;
constexpr uint64_t SIZE_MINIMIZED = 1;
constexpr uint64_t SIZE_MAXIMIZED = 2;

// The most messages the queue holds; further posts are refused (the quit
// message is always accepted).
constexpr int32_t MESSAGE_QUEUE_LIMIT = 10000;

// One queued message.
struct MESSAGE {
  uint32_t window = 0;   // id of the target window; 0 for the application itself
  uint32_t message = WM_NULL;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// Two signed 32-bit values in one lParam (x low, y high) and back.
constexpr int64_t PackPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) |
                              static_cast<uint32_t>(x));
}
constexpr int32_t PointX(int64_t lParam) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lParam)));
}
constexpr int32_t PointY(int64_t lParam) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lParam) >> 32));
}

// Queues a message for a window (0: for the application). Any thread. False
// when the queue is full.
bool PostMessage(uint32_t window, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// Queues the quit message with its exit code. Any thread; never refused.
void PostQuitMessage(int32_t exitCode);

// Main thread only. Answers the first waiting message (removing it when asked);
// false when none waits.
bool PeekMessage(MESSAGE* message, bool remove);
// Main thread only. Waits for a message and removes it; answers false when it
// is the quit message (which is still stored in *message), true otherwise.
bool GetMessage(MESSAGE* message);
// Main thread only. Waits until a message waits or the time runs out
// (milliseconds; negative: no limit). True when a message waits.
bool WaitMessage(int32_t timeoutMs = -1);
// Main thread only. Moves the pending system events into the queue (the
// input layer sees them on the way); nothing while no event system runs.
void PumpSystemEvents();
// Removes every waiting message, the quit message included. Answers how many.
int32_t DiscardMessages();

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY set
// and not empty).
bool IsDisplayNamed();
// The displays the environment names, for messages (":1 (DISPLAY)"); "" when
// none is named.
std::string GetNamedDisplay();
// The video subsystem (windows and window events). Reference counted: every
// Init that succeeds needs one Shutdown. With the setting
// SDL_VIDEODRIVER=dummy, or with no display named, the subsystem runs
// headless: windows exist, keep their state and produce the events the
// framework makes itself, but nothing is shown. With no display named and no
// SDL_VIDEODRIVER it starts headless without trying the display drivers; a
// driver asked for that is not usable falls back to headless too. A display
// named that does not open fails (GetVideoInitError names it and gives the
// driver's error). Main thread only.
bool InitVideo();
void ShutdownVideo();
bool IsVideoInitialized();
// The video driver in use ("x11", "wayland", "dummy", ...), or "" when none.
const char* GetVideoDriverName();
// True when the video subsystem runs without a display.
bool IsVideoHeadless();
// True when the video subsystem runs headless, or would start headless at
// once (no display named and no SDL_VIDEODRIVER) when it does not run.
bool IsVideoHeadlessFromTheStart();
// The system's text for the last failed InitVideo ("" when none failed).
const char* GetVideoInitError();

}  // namespace VYN::PLATFORM

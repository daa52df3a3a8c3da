#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::PLATFORM {
namespace {

// Runs every test on the headless video driver with an empty queue.
class AppMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    m_hadDriver = driver != nullptr;
    if (m_hadDriver) m_savedDriver = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    DiscardMessages();
  }
  void TearDown() override {
    DiscardMessages();
    EXPECT_FALSE(IsVideoInitialized()) << "a test left the video subsystem up";
    if (m_hadDriver) {
      setenv("SDL_VIDEODRIVER", m_savedDriver.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  bool m_hadDriver = false;
  std::string m_savedDriver;
};

TEST_F(AppMessages, MessagesComeOutInPostingOrderAndQuitEndsGet) {
  ASSERT_TRUE(PostMessage(7, WM_USER + 1, 11, -12));
  ASSERT_TRUE(PostMessage(0, WM_USER + 2, UINT64_MAX, INT64_MIN));
  PostQuitMessage(-5);

  MESSAGE message;
  ASSERT_TRUE(PeekMessage(&message, false));
  EXPECT_EQ(message.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessage(&message, false));  // not removed by the first look
  EXPECT_EQ(message.message, WM_USER + 1u);

  ASSERT_TRUE(GetMessage(&message));
  EXPECT_EQ(message.window, 7u);
  EXPECT_EQ(message.wParam, 11u);
  EXPECT_EQ(message.lParam, -12);
  ASSERT_TRUE(GetMessage(&message));
  EXPECT_EQ(message.window, 0u);
  EXPECT_EQ(message.wParam, UINT64_MAX);
  EXPECT_EQ(message.lParam, INT64_MIN);

  EXPECT_FALSE(GetMessage(&message));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(message.wParam)), -5);
  EXPECT_FALSE(PeekMessage(&message, false));
}

TEST_F(AppMessages, FullQueueRefusesPostsButNotQuit) {
  for (int32_t i = 0; i < MESSAGE_QUEUE_LIMIT; ++i) ASSERT_TRUE(PostMessage(0, WM_USER, i));
  EXPECT_FALSE(PostMessage(0, WM_USER, 0));
  PostQuitMessage(3);
  EXPECT_EQ(DiscardMessages(), MESSAGE_QUEUE_LIMIT + 1);
  EXPECT_TRUE(PostMessage(0, WM_USER, 0));
}

TEST_F(AppMessages, PackedPointsKeepSignedCoordinates) {
  const int32_t cases[][2] = {{0, 0}, {1, -1}, {-32768, 65535}, {INT32_MIN, INT32_MAX}, {-1, -1}};
  for (const auto& point : cases) {
    const int64_t packed = PackPoint(point[0], point[1]);
    EXPECT_EQ(PointX(packed), point[0]);
    EXPECT_EQ(PointY(packed), point[1]);
  }
}

TEST_F(AppMessages, WaitWithNothingPostedTimesOut) {
  EXPECT_FALSE(WaitMessage(0));
  EXPECT_FALSE(WaitMessage(5));
  ASSERT_TRUE(InitVideo());
  EXPECT_FALSE(WaitMessage(5));
  ShutdownVideo();
}

// A message posted by another thread wakes a main thread that waits, with and
// without the video subsystem (the wait then goes through the system queue).
TEST_F(AppMessages, PostFromAnotherThreadWakesTheWait) {
  for (bool withVideo : {false, true}) {
    SCOPED_TRACE(withVideo ? "video up" : "no video");
    if (withVideo) {
      ASSERT_TRUE(InitVideo());
    }
    std::thread poster([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      PostMessage(0, WM_USER + 9, 99);
    });
    // The limit is far above the poster's delay: a wait that lasts anywhere
    // near it was not woken by the post but found the message at the end.
    const auto start = std::chrono::steady_clock::now();
    const bool woken = WaitMessage(20000);
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(waited, std::chrono::seconds(10));
    MESSAGE message;
    ASSERT_TRUE(GetMessage(&message));
    EXPECT_EQ(message.message, WM_USER + 9u);
    EXPECT_EQ(message.wParam, 99u);
    if (withVideo) ShutdownVideo();
  }
}

TEST_F(AppMessages, GetBlocksUntilAnotherThreadPosts) {
  ASSERT_TRUE(InitVideo());
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostQuitMessage(4);
  });
  MESSAGE message;
  EXPECT_FALSE(GetMessage(&message));
  poster.join();
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 4u);
  ShutdownVideo();
}

TEST_F(AppMessages, VideoIsReferenceCountedAndHeadless) {
  EXPECT_STREQ(GetVideoDriverName(), "");
  ASSERT_TRUE(InitVideo());
  ASSERT_TRUE(InitVideo());
  EXPECT_STREQ(GetVideoDriverName(), "dummy");
  EXPECT_TRUE(IsVideoHeadless());
  ShutdownVideo();
  EXPECT_TRUE(IsVideoInitialized());
  ShutdownVideo();
  EXPECT_FALSE(IsVideoInitialized());
  ShutdownVideo();  // one too many: ignored
  EXPECT_FALSE(IsVideoInitialized());
}

// The display settings of the environment, put back at the end of a scope.
class DISPLAY_ENVIRONMENT {
 public:
  DISPLAY_ENVIRONMENT() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) m_saved.emplace_back(name, value);
  }
  ~DISPLAY_ENVIRONMENT() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) unsetenv(name);
    for (const auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_saved;
};

// A driver asked for that is not usable, with no display named, falls back
// to headless; a display named that does not open is a failure that names
// it and gives the driver's error, never a silent headless start (the
// program would play with no window). The choice does not outlive the
// subsystem.
TEST_F(AppMessages, AnUnusableDriverFallsBackToHeadlessAndADisplayThatDoesNotOpenFails) {
  struct CASE {
    const char* what;
    const char* driver;   // SDL_VIDEODRIVER; null: not set
    const char* display;  // DISPLAY; null: not set
    bool starts;
    const char* error;  // a part of the failure's text
  } cases[] = {
      {"an unknown driver, no display", "no-such-driver", nullptr, true, ""},
      {"the dummy driver asked, a display named", "dummy", ":9876", true, ""},
      // Not SDL's off-screen driver, which it takes when no driver is asked.
      {"no display server behind DISPLAY", nullptr, ":9876", false,
       "the display :9876 (DISPLAY) does not open: x11 not available"},
      {"x11 asked, no display server", "x11", ":9876", false,
       "the display :9876 (DISPLAY) does not open: x11 not available"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const DISPLAY_ENVIRONMENT kept;
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    if (c.display != nullptr) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    if (c.driver != nullptr) {
      setenv("SDL_VIDEODRIVER", c.driver, 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
    const bool started = InitVideo();
    const std::string driver = GetVideoDriverName();
    const std::string error = GetVideoInitError();
    if (started) ShutdownVideo();
    EXPECT_EQ(started, c.starts) << error;
    EXPECT_FALSE(IsVideoInitialized());
    EXPECT_EQ(driver, c.starts ? "dummy" : "");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.starts) EXPECT_EQ(error, "");
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr);
  }
  // The setting is honoured again.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(InitVideo());
  EXPECT_STREQ(GetVideoDriverName(), "dummy");
  ShutdownVideo();
}

// With no display named in the environment and no driver asked for, the
// subsystem starts headless without trying the display drivers: nothing
// reaches the terminal (the Wayland client library, tried, complains there
// that XDG_RUNTIME_DIR is not set).
TEST_F(AppMessages, WithoutANamedDisplayVideoStartsHeadlessAndSilent) {
  const char* kNames[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : kNames) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  EXPECT_FALSE(IsDisplayNamed());
  ::testing::internal::CaptureStderr();
  const bool started = InitVideo();
  const std::string driver = GetVideoDriverName();
  const bool headless = IsVideoHeadless();
  if (started) ShutdownVideo();
  // The choice does not outlive the subsystem.
  const bool driverLeft = SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr;
  const std::string terminal = ::testing::internal::GetCapturedStderr();
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  ASSERT_TRUE(started) << GetVideoInitError();
  EXPECT_EQ(driver, "dummy");
  EXPECT_TRUE(headless);
  EXPECT_EQ(terminal, "");
  EXPECT_FALSE(driverLeft);
}

// System window events become the framework's messages for their window.
TEST_F(AppMessages, WindowEventsBecomeMessages) {
  WINDOW window;
  ASSERT_TRUE(window.Create("events", 10, 10, 320, 200));
  DiscardMessages();

  struct CASE {
    Uint8 event;
    Sint32 data1, data2;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };
  const CASE cases[] = {
      {SDL_WINDOWEVENT_CLOSE, 0, 0, WM_CLOSE, 0, 0},
      {SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, WM_ACTIVATE, WA_ACTIVE, 0},
      {SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, WM_ACTIVATE, WA_INACTIVE, 0},
      {SDL_WINDOWEVENT_MINIMIZED, 0, 0, WM_SIZE, SIZE_MINIMIZED, PackPoint(0, 0)},
      {SDL_WINDOWEVENT_RESTORED, 0, 0, WM_SIZE, SIZE_RESTORED, PackPoint(320, 200)},
      {SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480, WM_SIZE, SIZE_RESTORED, PackPoint(640, 480)},
      {SDL_WINDOWEVENT_MOVED, -20, 35, WM_MOVE, 0, PackPoint(-20, 35)},
      {SDL_WINDOWEVENT_EXPOSED, 0, 0, WM_PAINT, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window.GetId();
    event.window.event = c.event;
    event.window.data1 = c.data1;
    event.window.data2 = c.data2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    MESSAGE message;
    ASSERT_TRUE(PeekMessage(&message, true));
    EXPECT_EQ(message.window, window.GetId());
    EXPECT_EQ(message.message, c.message);
    EXPECT_EQ(message.wParam, c.wParam);
    EXPECT_EQ(message.lParam, c.lParam);
    EXPECT_FALSE(PeekMessage(&message, false));
  }

  // The system's request to end the program is the quit message.
  SDL_Event quit;
  SDL_zero(quit);
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  MESSAGE message;
  EXPECT_FALSE(GetMessage(&message));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 0u);
}

}  // namespace
}  // namespace VYN::PLATFORM

/*
 * Drives WINDOW_APPLICATION::PumpStep against a real message queue and checks the order of
 * dispatch, the idle counts and the handling of quit. RECORDING_FRAME notes what reaches the
 * window procedure, while SCRIPTED_APP notes the idle counts and the messages offered to
 * IsIdleMessage. Each test scripts the two callbacks, usually to post a message at a chosen
 * moment, then runs a step and compares the records. The fixture's window lives through the whole
 * test, so messages can be posted to it at any point.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MFC_Wrapper/Sources/Various/WindowApplication.h"
#include "MFC_Wrapper/Sources/Wnd/FrameWindow.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN::WMFC {
namespace {

using PLATFORM::MESSAGE;
using PLATFORM::WM_USER;

// Headless video driver, empty queue.
class WindowApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    m_hadDriver = driver != nullptr;
    if (m_hadDriver) m_savedDriver = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PLATFORM::DiscardMessages();
    ASSERT_TRUE(m_window.Create("pump", 0, 0, 64, 64));
    // Creating the window may itself queue messages; they are dropped so that the records and idle
    // counts of a test start from an empty queue.
    PLATFORM::DiscardMessages();
  }
  void TearDown() override {
    // The window is a fixture member and outlives TearDown, so it must be destroyed by hand before
    // video can be expected to be shut down.
    m_window.Destroy();
    PLATFORM::DiscardMessages();
    EXPECT_FALSE(PLATFORM::IsVideoInitialized());
    if (m_hadDriver) {
      setenv("SDL_VIDEODRIVER", m_savedDriver.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  // A frame window that records the messages it handles; a handler may post more.
  class RECORDING_FRAME : public FRAME_WINDOW {
   public:
    // Destroying the window here, while the vector and the callback still exist, keeps WindowProc
    // from being needed after this class's part of the object is gone.
    ~RECORDING_FRAME() override { Destroy(); }
    std::vector<uint32_t> received;
    std::function<void(uint32_t)> onMessage;

   protected:
    int64_t WindowProc(const MESSAGE& message) override {
      if (message.message != PLATFORM::WM_DESTROY) received.push_back(message.message);
      // The callback runs after the number is recorded and before the base class handles the
      // message, so anything it posts joins the queue behind the messages already waiting.
      if (onMessage) onMessage(message.message);
      return FRAME_WINDOW::WindowProc(message);
    }
  };

  bool m_hadDriver = false;
  std::string m_savedDriver;
  RECORDING_FRAME m_window;
};

class SCRIPTED_APP : public WINDOW_APPLICATION {
 public:
  // Idle work asks to continue by default, so a test that lets the queue run dry must post a
  // message or answer false to get out of idling.
  std::function<bool(int32_t)> idle = [](int32_t) { return true; };
  std::vector<int32_t> idleCounts;
  std::vector<uint32_t> classified;

  bool OnIdle(int32_t count) override {
    idleCounts.push_back(count);
    return idle(count);
  }
  bool IsIdleMessage(const MESSAGE& message) override {
    classified.push_back(message.message);
    return WINDOW_APPLICATION::IsIdleMessage(message);
  }
};

TEST_F(WindowApplication, QueuedMessagesAreAllDispatchedWithoutIdleCalls) {
  SCRIPTED_APP app;
  m_window.PostMessage(WM_USER + 1);
  m_window.PostMessage(WM_USER + 2);
  // WM_CLOSE is queued before the handler of WM_USER + 2 posts WM_USER + 3, which is why the
  // expected order ends with WM_CLOSE, then WM_USER + 3.
  m_window.PostMessage(PLATFORM::WM_CLOSE);
  // A message posted while the step dispatches is handled in the same step.
  m_window.onMessage = [&](uint32_t number) {
    if (number == WM_USER + 2) m_window.PostMessage(WM_USER + 3);
  };

  EXPECT_FALSE(app.PumpStep());
  EXPECT_TRUE(app.idleCounts.empty());
  const std::vector<uint32_t> expected = {WM_USER + 1, WM_USER + 2, PLATFORM::WM_CLOSE, WM_USER + 3};
  EXPECT_EQ(m_window.received, expected);
  EXPECT_EQ(app.classified, expected);
  EXPECT_TRUE(m_window.IsCloseRequested());
  EXPECT_FALSE(PLATFORM::PeekMessage(nullptr, false));
}

TEST_F(WindowApplication, IdleRunsWithRisingCountsUntilAMessageArrives) {
  SCRIPTED_APP app;
  app.idle = [&](int32_t count) {
    // Posting during count 4 makes that call the last one even though it answers true, because the
    // queue is looked at again before the next idle call. The recorded counts are therefore 0 to
    // 4.
    if (count == 4) m_window.PostMessage(WM_USER);
    return true;
  };
  EXPECT_FALSE(app.PumpStep());
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m_window.received, (std::vector<uint32_t>{WM_USER}));

  // Each step counts from 0 again.
  app.idleCounts.clear();
  app.idle = [&](int32_t count) {
    if (count == 1) m_window.PostMessage(WM_USER);
    return true;
  };
  app.PumpStep();
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0, 1}));
}

// Idle answering false ends idle processing: the step then waits for a
// message, which here comes from another thread.
TEST_F(WindowApplication, IdleAnsweringFalseStopsIdleAndTheStepWaitsForAMessage) {
  SCRIPTED_APP app;
  std::thread poster;
  // The id is read on the main thread and captured by value, so the posting thread never touches
  // the window object.
  const uint32_t id = m_window.GetId();
  app.idle = [&](int32_t count) {
    if (count < 2) return true;
    // Assigning to a std::thread that is still joinable ends the program, so a further idle call
    // must not start a second poster.
    if (poster.joinable()) return false;
    poster = std::thread([id] {
      // The delay gives the step time to finish idling and begin its wait before the message
      // arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      PLATFORM::PostMessage(id, WM_USER + 7);
    });
    return false;
  };
  EXPECT_FALSE(app.PumpStep());
  // The thread must be joined before its object is destroyed. The step has already returned, so
  // the message was posted and the join is short.
  poster.join();
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(m_window.received, (std::vector<uint32_t>{WM_USER + 7}));
}

// A step that meets the quit message keeps it for the application's loop.
TEST_F(WindowApplication, QuitMetByAStepStillEndsTheMessageLoop) {
  SCRIPTED_APP app;
  m_window.PostMessage(WM_USER + 1);
  PLATFORM::PostQuitMessage(9);
  m_window.PostMessage(WM_USER + 2);

  // True reports that the step met the quit. WM_USER + 1 was dispatched before it, and WM_USER + 2
  // stays queued.
  EXPECT_TRUE(app.PumpStep());
  EXPECT_EQ(m_window.received, (std::vector<uint32_t>{WM_USER + 1}));

  // The loop finds the rest of the queue, then the quit with its exit code.
  MESSAGE message;
  ASSERT_TRUE(PLATFORM::PeekMessage(&message, true));
  EXPECT_EQ(message.message, WM_USER + 2);
  ASSERT_TRUE(PLATFORM::PeekMessage(&message, true));
  EXPECT_EQ(message.message, PLATFORM::WM_QUIT);
  // The exit code given to PostQuitMessage travels in wParam, where APPLICATION::ExitInstance
  // reads it.
  EXPECT_EQ(message.wParam, 9u);
  EXPECT_FALSE(PLATFORM::PeekMessage(&message, false));
}

}  // namespace
}  // namespace VYN::WMFC

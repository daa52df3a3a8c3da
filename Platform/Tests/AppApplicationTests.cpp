/*
 * Checks the application's message loop headlessly: how Run alternates idle calls with posted
 * messages, how a quit message ends it with an exit code, and what Start does around it. The
 * fixture selects SDL's dummy video driver and empties the process-wide message queue before and
 * after a test, so nothing posted in one reaches the next. A window records the messages
 * dispatched to it, and an application runs a test's own function as its idle work. Run returns
 * only on a quit message, so a test that enters the loop must arrange for one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sources/App/Application.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::PLATFORM {
namespace {

class AppApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    m_hadDriver = driver != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (m_hadDriver) m_savedDriver = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    DiscardMessages();
  }
  void TearDown() override {
    DiscardMessages();
    // The test body's windows are already destroyed here. A test that calls InitVideo itself must
    // also call ShutdownVideo, or this fails.
    EXPECT_FALSE(IsVideoInitialized());
    if (m_hadDriver) {
      setenv("SDL_VIDEODRIVER", m_savedDriver.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  // Kept apart from the text so that a variable that was unset is removed again, not left set to
  // an empty string.
  bool m_hadDriver = false;
  std::string m_savedDriver;
};

class RECORDING_WINDOW : public WINDOW {
 public:
  // Destroying here, while the object is still a RECORDING_WINDOW, lets any message sent on the
  // way out reach the override below with its vector alive; from the base destructor the override
  // would no longer be called.
  ~RECORDING_WINDOW() override { Destroy(); }
  std::vector<uint32_t> received;

 protected:
  int64_t WindowProc(const MESSAGE& message) override {
    if (message.message != WM_DESTROY) received.push_back(message.message);
    return WINDOW::WindowProc(message);
  }
};

// An application whose idle work is a script.
class SCRIPTED_APP : public APPLICATION {
 public:
  std::function<bool(int32_t)> idle = [](int32_t) { return false; };
  bool initResult = true;
  std::vector<int32_t> idleCounts;
  int32_t exitCalls = 0;
  int32_t runCalls = 0;
  bool swallowUserMessages = false;

  bool InitInstance() override { return initResult; }
  int32_t Run() override {
    ++runCalls;
    return APPLICATION::Run();
  }
  bool OnIdle(int32_t count) override {
    idleCounts.push_back(count);
    return idle(count);
  }
  int32_t ExitInstance() override {
    ++exitCalls;
    return APPLICATION::ExitInstance();
  }
  bool PreTranslateMessage(const MESSAGE& message) override {
    // True keeps the message from being dispatched. The comparison covers WM_USER and every higher
    // number; WM_CLOSE is lower and still gets through.
    return swallowUserMessages && message.message >= WM_USER;
  }
};

TEST_F(AppApplication, QuitEndsRunWithItsExitCodeAfterEarlierMessages) {
  RECORDING_WINDOW window;
  ASSERT_TRUE(window.Create("run", 0, 0, 64, 64));
  DiscardMessages();
  SCRIPTED_APP app;
  app.idle = [&](int32_t count) {
    // Counts 0 and 1 pass with nothing posted; count 2 queues everything at once. The pending
    // messages then go before another idle call although this returns true, so the counts end at
    // 2.
    if (count == 2) {
      window.PostMessage(WM_USER + 1);
      window.PostMessage(WM_USER + 2);
      PostQuitMessage(7);
      window.PostMessage(WM_USER + 3);  // after the quit: never handled
    }
    return true;
  };
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.exitCalls, 1);
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0, 1, 2}));
  std::vector<uint32_t> user;
  for (uint32_t number : window.received) {
    if (number >= WM_USER) user.push_back(number);
  }
  EXPECT_EQ(user, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(app.GetCurrentMessage().message, WM_QUIT);
}

// A handled message starts idle processing again at count 0; a repaint does not.
TEST_F(AppApplication, IdleCountRestartsAfterAMessageButNotAfterARepaint) {
  RECORDING_WINDOW window;
  ASSERT_TRUE(window.Create("idle", 0, 0, 64, 64));
  DiscardMessages();
  SCRIPTED_APP app;
  int32_t calls = 0;
  app.idle = [&](int32_t count) {
    ++calls;
    // Calls 1 and 2 get counts 0 and 1, and the user message makes calls 3 and 4 start again at 0
    // and 1. The repaint posted in call 4 resets nothing, so calls 5 and 6 get 2 and 3.
    if (calls == 2) window.PostMessage(WM_USER);   // after counts 0, 1
    if (calls == 4) window.PostMessage(WM_PAINT);  // after counts 0, 1
    if (calls == 6) PostQuitMessage(0);
    return true;
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0, 1, 0, 1, 2, 3}));
}

TEST_F(AppApplication, IdleAnsweringFalseWaitsForTheNextMessage) {
  ASSERT_TRUE(InitVideo());
  SCRIPTED_APP app;
  app.idle = [](int32_t) { return false; };
  // Run is expected to be waiting after its single idle call, so the quit has to come from another
  // thread; the delay lets that idle call happen first.
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostQuitMessage(12);
  });
  EXPECT_EQ(app.Run(), 12);
  poster.join();
  EXPECT_EQ(app.idleCounts, (std::vector<int32_t>{0}));
  ShutdownVideo();
}

TEST_F(AppApplication, PreTranslatedMessagesAreNotDispatched) {
  RECORDING_WINDOW window;
  ASSERT_TRUE(window.Create("pretranslate", 0, 0, 64, 64));
  DiscardMessages();
  SCRIPTED_APP app;
  app.swallowUserMessages = true;
  window.PostMessage(WM_USER + 5);
  window.PostMessage(WM_CLOSE);
  PostQuitMessage(1);
  EXPECT_EQ(app.Run(), 1);
  EXPECT_EQ(window.received, (std::vector<uint32_t>{WM_CLOSE}));
  EXPECT_TRUE(window.IsCloseRequested());
}

TEST_F(AppApplication, StartRunsTheLoopOnlyAfterASuccessfulStartUp) {
  const char* const arguments[] = {"game", "Settings.ini"};
  {
    SCRIPTED_APP app;
    EXPECT_EQ(APPLICATION::GetApp(), &app);
    app.initResult = false;
    // A failed InitInstance skips Run, but ExitInstance is still called once.
    EXPECT_EQ(app.Start(2, arguments), 0);
    EXPECT_EQ(app.runCalls, 0);
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_EQ(app.GetArgumentCount(), 2);
    EXPECT_STREQ(app.GetArgument(1), "Settings.ini");
    EXPECT_EQ(app.GetArgument(2), nullptr);
    EXPECT_EQ(app.GetArgument(-1), nullptr);
  }
  EXPECT_EQ(APPLICATION::GetApp(), nullptr);
  {
    SCRIPTED_APP app;
    app.idle = [](int32_t) {
      PostQuitMessage(3);
      return true;
    };
    EXPECT_EQ(app.Start(0, nullptr), 3);
    EXPECT_EQ(app.runCalls, 1);
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_EQ(app.GetArgumentCount(), 0);
  }
}

TEST_F(AppApplication, IdleCountStopsAtItsLargestValue) {
  EXPECT_EQ(NextIdleCount(0), 1);
  EXPECT_EQ(NextIdleCount(INT32_MAX - 1), INT32_MAX);
  // The count stays at the limit, since adding one would overflow a signed integer.
  EXPECT_EQ(NextIdleCount(INT32_MAX), INT32_MAX);
}

}  // namespace
}  // namespace VYN::PLATFORM

/*
 * Checks windows and dialogs on SDL's dummy video driver, from creation and state changes to
 * destruction. Messages reach a window's procedure in two ways: sent ones run it at once, posted
 * ones wait in the queue until a test pumps and dispatches them. Subclasses of the window override
 * the procedure to record what arrives or to delete the window in mid-dispatch. The active window,
 * the open dialogs and the message queue are shared by the whole process, so the fixture empties
 * the queue around each test and checks that nothing else is left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Sources/App/DialogBase.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::PLATFORM {
namespace {

// Saves the caller's driver setting, forces the headless one for the test and puts the old one
// back. A setting that was absent is kept apart from one that was empty, so the restore can unset
// it again.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    m_hadDriver = driver != nullptr;
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (m_hadDriver) m_savedDriver = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    DiscardMessages();
  }
  void TearDown() override {
    DiscardMessages();
    // Runs after the test body has returned, so windows and dialogs that were its locals are
    // already destroyed here.
    EXPECT_FALSE(IsVideoInitialized()) << "a window was left alive";
    EXPECT_EQ(WINDOW::GetActiveWindow(), nullptr);
    EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);
    if (m_hadDriver) {
      setenv("SDL_VIDEODRIVER", m_savedDriver.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  // Dispatches every waiting message.
  static void DispatchAll() {
    MESSAGE message;
    while (PeekMessage(&message, true)) WINDOW::DispatchMessage(message);
  }

  bool m_hadDriver = false;
  std::string m_savedDriver;
};

// Records what its procedure receives.
class RECORDING_APP_WINDOW : public WINDOW {
 public:
  // Destroy has to run here: once the base destructor is reached, virtual calls no longer come to
  // this class, and WM_DESTROY would go unrecorded. The vector is still alive at this point.
  ~RECORDING_APP_WINDOW() override { Destroy(); }
  std::vector<MESSAGE> received;

 protected:
  int64_t WindowProc(const MESSAGE& message) override {
    // Recorded before the base procedure runs, so the list keeps arrival order even if handling
    // one message sends another.
    received.push_back(message);
    return WINDOW::WindowProc(message);
  }
};

// Counting one number lets a test ignore unrelated messages that arrive in between.
size_t CountOf(const std::vector<MESSAGE>& messages, uint32_t number) {
  size_t count = 0;
  for (const MESSAGE& message : messages) count += message.message == number ? 1 : 0;
  return count;
}

TEST_F(AppWindow, HiddenWindowIsTitledPlacedShownAndHidden) {
  WINDOW window;
  ASSERT_TRUE(window.Create("First title", 40, 60, 320, 240));
  EXPECT_TRUE(window.IsCreated());
  EXPECT_NE(window.GetId(), 0u);
  EXPECT_EQ(WINDOW::FromId(window.GetId()), &window);
  EXPECT_NE(window.GetNativeHandle(), nullptr);
  EXPECT_FALSE(window.IsVisible());
  EXPECT_STREQ(window.GetTitle(), "First title");

  EXPECT_TRUE(window.SetTitle("Second title"));
  EXPECT_STREQ(window.GetTitle(), "Second title");

  int32_t x = 0, y = 0, width = 0, height = 0;
  EXPECT_TRUE(window.GetPosition(&x, &y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 60);
  // A negative coordinate is a valid position and must come back with its sign.
  EXPECT_TRUE(window.SetPosition(-15, 25));
  window.GetPosition(&x, &y);
  EXPECT_EQ(x, -15);
  EXPECT_EQ(y, 25);
  EXPECT_TRUE(window.GetSize(&width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_TRUE(window.SetSize(640, 480));
  window.GetSize(&width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);

  EXPECT_TRUE(window.Show(true));
  EXPECT_TRUE(window.IsVisible());
  EXPECT_TRUE(window.Show(false));
  EXPECT_FALSE(window.IsVisible());
  EXPECT_TRUE(window.SetTopMost(true));

  // Taken before Destroy, to show afterwards that the old id no longer finds the window.
  const uint32_t id = window.GetId();
  window.Destroy();
  EXPECT_FALSE(window.IsCreated());
  EXPECT_EQ(WINDOW::FromId(id), nullptr);
}

TEST_F(AppWindow, CreateRefusesBadSizesAndASecondWindow) {
  WINDOW window;
  EXPECT_FALSE(window.Create("zero", 0, 0, 0, 100));
  EXPECT_FALSE(window.Create("negative", 0, 0, 100, -1));
  // Both sizes were refused without leaving the video subsystem running.
  EXPECT_FALSE(IsVideoInitialized());
  ASSERT_TRUE(window.Create(nullptr, WINDOW_POS_CENTERED, WINDOW_POS_DEFAULT, 100, 100, WINDOW_VISIBLE));
  EXPECT_STREQ(window.GetTitle(), "");
  EXPECT_TRUE(window.IsVisible());
  const uint32_t id = window.GetId();
  // The refused second call must leave the existing window as it was, hence the same id below.
  EXPECT_FALSE(window.Create("again", 0, 0, 100, 100));
  EXPECT_EQ(window.GetId(), id);
}

TEST_F(AppWindow, OperationsWithoutASystemWindowFail) {
  WINDOW window;
  // Starts at 1 so that the 0 expected below proves the failed GetPosition wrote to it.
  int32_t x = 1, y = 1;
  EXPECT_FALSE(window.SetTitle("x"));
  EXPECT_STREQ(window.GetTitle(), "");
  EXPECT_FALSE(window.SetPosition(1, 2));
  EXPECT_FALSE(window.GetPosition(&x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(window.Show(true));
  EXPECT_FALSE(window.SetFocus());
  EXPECT_FALSE(window.Close());
  EXPECT_EQ(window.SendMessage(WM_ACTIVATE, WA_ACTIVE), 0);
  EXPECT_FALSE(window.IsActive());
  EXPECT_EQ(WINDOW::GetActiveWindow(), nullptr);
  window.Destroy();
}

TEST_F(AppWindow, CloseQueuesTheCloseMessage) {
  RECORDING_APP_WINDOW window;
  ASSERT_TRUE(window.Create("close", 0, 0, 64, 64));
  // Clears out whatever creation queued, so that the close message is the next one GetMessage
  // returns.
  DispatchAll();
  window.received.clear();

  ASSERT_TRUE(window.Close());
  EXPECT_FALSE(window.IsCloseRequested());  // nothing happens before the pump runs
  MESSAGE message;
  ASSERT_TRUE(GetMessage(&message));
  EXPECT_EQ(message.window, window.GetId());
  EXPECT_EQ(message.message, WM_CLOSE);
  WINDOW::DispatchMessage(message);
  EXPECT_EQ(CountOf(window.received, WM_CLOSE), 1u);
  EXPECT_TRUE(window.IsCloseRequested());
  EXPECT_TRUE(window.IsCreated());  // closing is the application's decision
  window.ClearCloseRequest();
  EXPECT_FALSE(window.IsCloseRequested());
}

TEST_F(AppWindow, FocusMovesTheActivation) {
  RECORDING_APP_WINDOW first;
  RECORDING_APP_WINDOW second;
  ASSERT_TRUE(first.Create("first", 0, 0, 64, 64));
  ASSERT_TRUE(second.Create("second", 0, 0, 64, 64));

  ASSERT_TRUE(first.SetFocus());
  EXPECT_TRUE(first.IsActive());
  EXPECT_EQ(WINDOW::GetActiveWindow(), &first);
  // Nothing was pumped since SetFocus, so the activation reached the procedure directly. The
  // assertion also guards the later use of back(), which needs a non-empty list.
  ASSERT_EQ(CountOf(first.received, WM_ACTIVATE), 1u);
  first.SetFocus();  // already active: no second activation
  EXPECT_EQ(CountOf(first.received, WM_ACTIVATE), 1u);

  ASSERT_TRUE(second.SetFocus());
  EXPECT_TRUE(second.IsActive());
  EXPECT_FALSE(first.IsActive());
  EXPECT_EQ(WINDOW::GetActiveWindow(), &second);
  // One activation plus one deactivation makes two; the last entry is the deactivation.
  ASSERT_EQ(CountOf(first.received, WM_ACTIVATE), 2u);
  EXPECT_EQ(first.received.back().wParam, WA_INACTIVE);

  // Activation that comes as a message (from the system, or sent by the
  // application) is tracked the same way.
  second.PostMessage(WM_ACTIVATE, WA_INACTIVE);
  DispatchAll();
  EXPECT_FALSE(second.IsActive());
  EXPECT_EQ(WINDOW::GetActiveWindow(), nullptr);
  first.SendMessage(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(WINDOW::GetActiveWindow(), &first);

  // A destroyed window is no longer the active one.
  first.Destroy();
  EXPECT_EQ(WINDOW::GetActiveWindow(), nullptr);
}

TEST_F(AppWindow, MinimisedStateFollowsSizeMessages) {
  WINDOW window;
  ASSERT_TRUE(window.Create("size", 0, 0, 64, 64));
  // The size sent is 64 by 64 in every step, so only the kind in wParam can change the state.
  // Maximizing ends the minimized state just as restoring does.
  const struct {
    uint64_t kind;
    bool minimized;
  } steps[] = {{SIZE_MINIMIZED, true}, {SIZE_RESTORED, false}, {SIZE_MINIMIZED, true}, {SIZE_MAXIMIZED, false}};
  for (const auto& step : steps) {
    window.PostMessage(WM_SIZE, step.kind, PackPoint(64, 64));
    DispatchAll();
    EXPECT_EQ(window.IsMinimized(), step.minimized) << step.kind;
  }
}

TEST_F(AppWindow, DestroySendsDestroyAndLaterMessagesAreDropped) {
  RECORDING_APP_WINDOW window;
  ASSERT_TRUE(window.Create("destroy", 0, 0, 64, 64));
  DispatchAll();
  window.received.clear();
  ASSERT_TRUE(window.PostMessage(WM_USER + 3));
  window.Destroy();
  // Only WM_DESTROY was delivered; the message posted earlier is still in the queue.
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].message, WM_DESTROY);
  window.Destroy();  // twice: nothing more
  EXPECT_EQ(window.received.size(), 1u);

  MESSAGE message;
  // The posted message outlives its window. Its id no longer leads to a window, so dispatching it
  // returns 0 and calls no procedure.
  ASSERT_TRUE(GetMessage(&message));
  EXPECT_EQ(message.message, WM_USER + 3u);
  EXPECT_EQ(WINDOW::DispatchMessage(message), 0);
  EXPECT_EQ(window.received.size(), 1u);
  // Messages for the application itself reach no window.
  EXPECT_EQ(WINDOW::DispatchMessage(MESSAGE{0, WM_USER, 0, 0}), 0);
}

// A procedure may delete its own window while handling a message.
class SELF_DELETING_WINDOW : public WINDOW {
 public:
  explicit SELF_DELETING_WINDOW(bool* deleted) : m_deleted(deleted) {}
  ~SELF_DELETING_WINDOW() override {
    // WM_DESTROY still comes to this class's procedure from here. It is not WM_CLOSE, so it goes
    // on to the base and does not delete a second time.
    Destroy();
    *m_deleted = true;
  }

 protected:
  int64_t WindowProc(const MESSAGE& message) override {
    if (message.message == WM_CLOSE) {
      // No member may be touched after this line, and the dispatcher must not use the window once
      // the procedure returns.
      delete this;
      return 1;
    }
    return WINDOW::WindowProc(message);
  }

 private:
  bool* m_deleted;
};

TEST_F(AppWindow, ProcedureMayDeleteItsWindow) {
  bool deleted = false;
  // On the heap because the procedure deletes it; the flag is a local of the test and outlives the
  // window.
  SELF_DELETING_WINDOW* window = new SELF_DELETING_WINDOW(&deleted);
  ASSERT_TRUE(window->Create("self", 0, 0, 64, 64));
  ASSERT_TRUE(window->Close());
  DispatchAll();
  EXPECT_TRUE(deleted);
}

TEST_F(AppWindow, ModelessDialogIsRecordedAsChildOfItsParent) {
  WINDOW parent;
  ASSERT_TRUE(parent.Create("parent", 0, 0, 640, 480));

  // The constructor only takes the template id and the parent; the dialog is not open, or counted
  // as such, until Create.
  DIALOG_BASE dialog(278, &parent);
  EXPECT_FALSE(dialog.IsCreated());
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.IsCreated());
  EXPECT_EQ(dialog.GetTemplateId(), 278u);
  EXPECT_EQ(dialog.GetParent(), &parent);
  EXPECT_FALSE(dialog.IsVisible());
  ASSERT_EQ(DIALOG_BASE::GetOpenDialogCount(), 1);
  EXPECT_EQ(DIALOG_BASE::GetOpenDialog(0), &dialog);
  // An index past the end or below zero gives null.
  EXPECT_EQ(DIALOG_BASE::GetOpenDialog(1), nullptr);
  EXPECT_EQ(DIALOG_BASE::GetOpenDialog(-1), nullptr);
  EXPECT_FALSE(dialog.Create(278, &parent));  // exists already

  EXPECT_TRUE(dialog.ShowWindow(true));
  EXPECT_TRUE(dialog.IsVisible());

  // The dialog goes with its parent window.
  parent.Destroy();
  EXPECT_FALSE(dialog.IsCreated());
  EXPECT_FALSE(dialog.IsVisible());
  // The link to the parent is cleared too, so the dialog holds no pointer to a window that is
  // gone.
  EXPECT_EQ(dialog.GetParent(), nullptr);
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);
}

TEST_F(AppWindow, DialogCreateRefusesMissingTemplateOrParentWindow) {
  WINDOW noSystemWindow;
  DIALOG_BASE dialog;
  EXPECT_FALSE(dialog.Create(0, nullptr));
  // A parent that is given must have a system window, while a null parent is accepted further
  // down.
  EXPECT_FALSE(dialog.Create(102, &noSystemWindow));
  EXPECT_FALSE(dialog.ShowWindow(true));
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);

  // Without a parent (a dialog of its own).
  ASSERT_TRUE(dialog.Create(102, nullptr));
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 1);
  dialog.DestroyWindow();
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);
  {
    // Shows that the destructor alone takes a dialog off the open list: the count goes from 1 back
    // to 0 at the end of the scope.
    DIALOG_BASE scoped;
    ASSERT_TRUE(scoped.Create(102));
    EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 1);
  }
  EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0);
}

TEST_F(AppWindow, RuntimeClassesKnowTheirAncestry) {
  WINDOW window;
  DIALOG_BASE dialog;
  EXPECT_STREQ(window.GetRuntimeClass()->className, "WINDOW");
  EXPECT_STREQ(dialog.GetRuntimeClass()->className, "DIALOG_BASE");
  // A window counts as its own class and as its base, but not as a dialog, and a null class
  // matches nothing.
  EXPECT_TRUE(window.IsKindOf(&OBJECT::s_runtimeClass));
  EXPECT_TRUE(window.IsKindOf(&WINDOW::s_runtimeClass));
  EXPECT_FALSE(window.IsKindOf(&DIALOG_BASE::s_runtimeClass));
  EXPECT_FALSE(window.IsKindOf(nullptr));
  EXPECT_EQ(WINDOW::s_runtimeClass.CreateObject(), nullptr);  // not dynamically creatable
}

}  // namespace
}  // namespace VYN::PLATFORM

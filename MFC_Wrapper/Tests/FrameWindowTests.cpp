/*
 * Exercises the frame window and the modeless dialog on SDL's dummy video driver, so no display is
 * needed. The fixture swaps the SDL_VIDEODRIVER variable in and out and empties the message queue
 * around each test. Objects made in a test body are gone before TearDown runs, so its checks for
 * uninitialized video and zero open dialogs show whether destruction released everything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "MFC_Wrapper/Sources/Wnd/Dialog.h"
#include "MFC_Wrapper/Sources/Wnd/FrameWindow.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN::WMFC {
namespace {

class FrameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag keeps an unset variable apart from one set to an empty text. The value is copied
    // because the pointer from getenv may no longer hold once setenv changes the same variable.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    m_hadDriver = driver != nullptr;
    if (m_hadDriver) m_savedDriver = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PLATFORM::DiscardMessages();
  }
  void TearDown() override {
    PLATFORM::DiscardMessages();
    EXPECT_FALSE(PLATFORM::IsVideoInitialized());
    EXPECT_EQ(PLATFORM::DIALOG_BASE::GetOpenDialogCount(), 0);
    if (m_hadDriver) {
      setenv("SDL_VIDEODRIVER", m_savedDriver.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  bool m_hadDriver = false;
  std::string m_savedDriver;
};

TEST_F(FrameWindow, DynamicCreationMakesAFrameWindowWithoutASystemWindow) {
  const PLATFORM::RUNTIME_CLASS& record = FRAME_WINDOW::s_runtimeClass;
  EXPECT_STREQ(record.className, "FRAME_WINDOW");
  EXPECT_EQ(record.objectSize, static_cast<int32_t>(sizeof(FRAME_WINDOW)));
  EXPECT_TRUE(record.IsDerivedFrom(&PLATFORM::WINDOW::s_runtimeClass));

  // The unique_ptr takes ownership of the created object, so it is deleted even when an ASSERT
  // below leaves the test early.
  std::unique_ptr<PLATFORM::OBJECT> object(record.CreateObject());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetRuntimeClass(), &record);
  EXPECT_TRUE(object->IsKindOf(&PLATFORM::WINDOW::s_runtimeClass));
  auto* frame = dynamic_cast<FRAME_WINDOW*>(object.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsCreated());
  EXPECT_FALSE(PLATFORM::IsVideoInitialized());
}

// The life of the frame window: created hidden, titled, placed, shown, focused
// and closed through the pump.
TEST_F(FrameWindow, CreatedHiddenThenTitledPlacedShownFocusedAndClosed) {
  std::unique_ptr<PLATFORM::OBJECT> object(FRAME_WINDOW::s_runtimeClass.CreateObject());
  auto* frame = static_cast<FRAME_WINDOW*>(object.get());
  ASSERT_TRUE(frame->Create(nullptr, PLATFORM::WINDOW_POS_DEFAULT, PLATFORM::WINDOW_POS_DEFAULT, 640, 480));
  EXPECT_FALSE(frame->IsVisible());
  EXPECT_TRUE(frame->SetTitle("Frame"));
  EXPECT_STREQ(frame->GetTitle(), "Frame");
  EXPECT_TRUE(frame->SetPosition(100, 50));
  int32_t x = 0, y = 0;
  frame->GetPosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_TRUE(frame->Show(true));
  EXPECT_TRUE(frame->IsVisible());
  EXPECT_TRUE(frame->SetFocus());
  EXPECT_TRUE(frame->IsActive());
  EXPECT_EQ(PLATFORM::WINDOW::GetActiveWindow(), frame);

  // The close request is checked only after the queue is drained, since dispatching the waiting
  // messages is what delivers it to the window.
  ASSERT_TRUE(frame->Close());
  PLATFORM::MESSAGE message;
  while (PLATFORM::PeekMessage(&message, true)) PLATFORM::WINDOW::DispatchMessage(message);
  EXPECT_TRUE(frame->IsCloseRequested());
  // The frame is still the active window here, so its destruction must also clear the active
  // window.
  object.reset();
  EXPECT_EQ(PLATFORM::WINDOW::GetActiveWindow(), nullptr);
}

TEST_F(FrameWindow, DialogIsAModelessChildOfItsParent) {
  EXPECT_STREQ(DIALOG::s_runtimeClass.className, "DIALOG");
  // DIALOG's record yields no object, so dialogs are constructed directly, unlike the frame window
  // above.
  EXPECT_EQ(DIALOG::s_runtimeClass.CreateObject(), nullptr);

  FRAME_WINDOW parent;
  // The parent is created first because DIALOG_BASE::Create refuses a parent that has no window
  // yet.
  ASSERT_TRUE(parent.Create("parent", 0, 0, 640, 480));
  DIALOG viewer(278, &parent);
  EXPECT_TRUE(viewer.IsKindOf(&PLATFORM::DIALOG_BASE::s_runtimeClass));
  EXPECT_STREQ(viewer.GetRuntimeClass()->className, "DIALOG");
  ASSERT_TRUE(viewer.Create(278, &parent));
  EXPECT_EQ(viewer.GetParent(), &parent);
  EXPECT_TRUE(viewer.ShowWindow(true));
  EXPECT_TRUE(viewer.IsVisible());
  ASSERT_EQ(PLATFORM::DIALOG_BASE::GetOpenDialogCount(), 1);
  EXPECT_EQ(PLATFORM::DIALOG_BASE::GetOpenDialog(0), &viewer);

  DIALOG progress;
  ASSERT_TRUE(progress.Create(102, nullptr));
  // A dialog without a parent is listed too: viewer and progress make 2.
  EXPECT_EQ(PLATFORM::DIALOG_BASE::GetOpenDialogCount(), 2);
  progress.DestroyWindow();
  viewer.DestroyWindow();
}

}  // namespace
}  // namespace VYN::WMFC

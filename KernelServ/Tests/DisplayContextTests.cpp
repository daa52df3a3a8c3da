/*
 * Exercises the display context and its window through platform messages, using SDL's dummy video
 * driver so that no screen is needed. Each test gets a context created in SetUp, and TearDown
 * drops it by releasing the render manager, not through the context pointer. Messages reach the
 * window either directly with SendMessage or from the queue through Pump().
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"

namespace VYN::KSERV {
namespace {

class DisplayContext : public ::testing::Test {
 protected:
  // The driver variable has to be set before creation, since SDL reads it when video starts.
  // Discarding messages last keeps those queued by creation out of the test.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(CreateDisplayContext(0));
    m_context = GetDisplayContext();
    ASSERT_NE(m_context, nullptr);
    PLATFORM::DiscardMessages();
  }
  void TearDown() override {
    RENDER_MANAGER::Release();
    PLATFORM::DiscardMessages();
  }
  // Hands every queued message to its window.
  static void Pump() {
    PLATFORM::MESSAGE message;
    while (PLATFORM::PeekMessage(&message, true)) PLATFORM::WINDOW::DispatchMessage(message);
  }
  DISPLAY_CONTEXT* m_context = nullptr;
};

TEST_F(DisplayContext, IsTheRenderManagersContextWithItsWindow) {
  EXPECT_EQ(RENDER_MANAGER::Instance()->GetRenderContext(), m_context);
  EXPECT_EQ(RENDER_MANAGER::Instance()->GetWindowHandle(), m_context->GetDisplayWindow());
  ASSERT_NE(m_context->GetDisplayWindow(), nullptr);
  EXPECT_TRUE(m_context->GetDisplayWindow()->IsCreated());
  // A second creation keeps the context.
  EXPECT_TRUE(CreateDisplayContext(1));
  EXPECT_EQ(GetDisplayContext(), m_context);
}

TEST_F(DisplayContext, TheCloseButtonSetsTheClosedFlagAndKeepsTheWindow) {
  EXPECT_FALSE(m_context->IsWindowClosed());
  m_context->GetDisplayWindow()->Close();
  // Delivers anything Close() queued before the flag is read.
  Pump();
  EXPECT_TRUE(m_context->IsWindowClosed());
  EXPECT_TRUE(m_context->GetDisplayWindow()->IsCreated());
}

TEST_F(DisplayContext, ActivationAndMinimisingDriveTheApplicationsActivity) {
  // The flag is set through the class, not the object, so it is forced to false first; otherwise
  // an earlier true could hide an Activate() that does nothing.
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  m_context->Activate();
  EXPECT_TRUE(m_context->IsApplicationActive());
  EXPECT_TRUE(m_context->GetDisplayWindow()->IsVisible());
  m_context->GetDisplayWindow()->SendMessage(PLATFORM::WM_SIZE, PLATFORM::SIZE_MINIMIZED);
  EXPECT_FALSE(m_context->IsApplicationActive());
  m_context->GetDisplayWindow()->SendMessage(PLATFORM::WM_SIZE, PLATFORM::SIZE_RESTORED, PLATFORM::PackPoint(640, 480));
  EXPECT_TRUE(m_context->IsApplicationActive());
  m_context->GetDisplayWindow()->SendMessage(PLATFORM::WM_ACTIVATE, PLATFORM::WA_INACTIVE);
  EXPECT_FALSE(m_context->IsApplicationActive());
}

TEST_F(DisplayContext, DesktopModesAndOutOfRangeRequests) {
  ASSERT_EQ(m_context->GetDisplayModeCount(0), 2);
  DISPLAY_MODE mode{};
  ASSERT_TRUE(m_context->GetDisplayMode(0, 1, &mode));
  EXPECT_EQ(mode.width, 1024);
  EXPECT_EQ(mode.height, 768);
  EXPECT_EQ(mode.bytesPerPixel, 4);
  // With two modes the valid indices are 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(m_context->GetDisplayMode(0, 2, &mode));
  EXPECT_FALSE(m_context->GetDisplayMode(0, -1, &mode));
  EXPECT_FALSE(m_context->GetDisplayMode(1, 0, &mode));
  EXPECT_EQ(m_context->GetDisplayModeCount(1), 0);
}

TEST_F(DisplayContext, OnTopAndTitle) {
  m_context->SetOnTop(true);
  EXPECT_TRUE(m_context->IsOnTop());
  EXPECT_TRUE(m_context->SetWindowTitle("Tessok Omenwake"));
  EXPECT_STREQ(m_context->GetDisplayWindow()->GetTitle(), "Tessok Omenwake");
}

}  // namespace
}  // namespace VYN::KSERV

// The fade of a viewport-list animation drawn by the real display manager on
// OpenGL (EGL surfaceless, llvmpipe) and read back: the black cover darkens
// the main viewport's background by its material alpha, covers the
// viewport under its new rectangle, and leaves nothing behind
// when the animation ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Display/ViewportListAnimation.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace VIEWPORT_LIST_ANIM_PIXEL_TESTS {

using SINT::SCRIPT_VIEWPORT;
using SINT::SCRIPT_VIEWPORT_LIST;

// Plays one fade through the display singleton and checks the red channel of chosen pixels in the
// rendered frames. SetUp opens an OpenGL test screen, installs a hand-stepped clock and the
// animation factory, and TearDown takes them down again. The test builds two lists of one viewport
// each, then alternates Run, which moves the clock and the animation on, with Draw, which renders
// and reads back. Time stands still between Run calls, so each picture belongs to a known
// animation time.
constexpr int32_t kAnimWidth = 320, kAnimHeight = 240;

class ViewportListAnimPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    // The skip returns from SetUp here, leaving the pointers below null.
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    // The static initialiser runs once per process, however many tests use the fixture.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = kAnimWidth;
    options.windowHeight = kAnimHeight;
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    M3D::INTERFACE_MANAGER::Instance()->SetScreenSize(kAnimWidth, kAnimHeight);
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    DISPLAY_MANAGER::GetInstance();
    // The clocks run only while the application is active.
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    // Takes the clock's first frame, which has no delta, so that the animation starts at 0 ms.
    m_time->Update();
    SINT::InstallViewportListAnimation();
    m_display = SINT::DISPLAY::Instance();
  }
  // Also runs after a skipped SetUp, hence the null checks on the singletons. The display goes
  // first, while the lists and the screen it works with still exist.
  void TearDown() override {
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    SINT::VIEWPORT_LIST_ANIM::SetFactory(nullptr);
    if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) {
      manager->SetViewportList(COM_INSTANCE());
      // Has to come before m_screen is reset, while the graphics context is still there.
      manager->ReleaseScreenResources();
    }
    m_held.clear();
    M3D::IHM_ELEMENTS::Install(nullptr);
    M3D::INTERFACE_MANAGER::DeleteInstance();
    m_screen.reset();
    KCORE::TIME::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
  }
  // Builds a list whose only viewport, given in screen fractions, is the main one. The returned
  // pointer is not owning: m_held keeps the list alive until TearDown.
  SCRIPT_VIEWPORT_LIST* List(const SINT::VIEWPORT_INFO& main) {
    COM_INSTANCE layout = SINT::VIEWPORT_LAYOUT::Create();
    SINT::VIEWPORT_LAYOUT::From(layout)->AddViewport(main);
    SINT::VIEWPORT_LAYOUT::From(layout)->SetMainViewportIndex(0);
    m_held.push_back(SCRIPT_VIEWPORT_LIST::Create());
    SCRIPT_VIEWPORT_LIST* list = SCRIPT_VIEWPORT_LIST::From(m_held.back());
    list->SetLayout(layout, true);
    return list;
  }
  void Run(float ms) {
    // Steps in 50 ms frames, so 250 ms takes five. The half millisecond of slack keeps float
    // rounding from adding a frame.
    for (float done = 0.0f; done + 0.5f < ms; done += 50.0f) {
      m_time->Advance(50.0f);
      // The clock must be updated before the display, which takes its step from it.
      m_time->Update();
      m_display->Update();
    }
  }
  std::vector<uint32_t> Draw() {
    DISPLAY_MANAGER::GetInstance()->Display();
    return m_screen->ReadBackBuffer();
  }
  // Rows are packed at kAnimWidth pixels, with red in bits 16 to 23.
  static int32_t Red(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) {
    return static_cast<int32_t>((pixels[static_cast<size_t>(y) * kAnimWidth + static_cast<size_t>(x)] >> 16) & 0xFF);
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  STEPPING_TIME* m_time = nullptr;
  SINT::DISPLAY* m_display = nullptr;
  std::vector<COM_INSTANCE> m_held;
  bool m_wasActive = false;
};

// A fade of the main viewport from the whole screen to its left half over
// 1000 ms, the viewport's background red 192 on black.
TEST_F(ViewportListAnimPixelTest, TheFadeCoverDarkensByItsAlphaAndLeavesNothing) {
  SCRIPT_VIEWPORT_LIST* from = List({0.0f, 0.0f, 1.0f, 1.0f, false});
  SCRIPT_VIEWPORT_LIST* to = List({0.0f, 0.0f, 0.5f, 1.0f, false});
  SCRIPT_VIEWPORT* main = from->GetMainViewportObject();
  // Only the source's viewport needs the colour: the animation keeps that object and moves it to
  // the target rectangle. 0xC0 is the 192 expected below.
  main->SetBackgroundColor(COLOR(0xFFC00000u));
  ASSERT_TRUE(m_display->PlayViewportListAnim(COM_INSTANCE(from->GetHandle()), COM_INSTANCE(to->GetHandle()),
                                              SINT::VIEWPORT_LIST_ANIMATION::TRANSITION_FADE,
                                              SINT::VIEWPORT_LIST_ANIMATION::TRANSITION_CUT, 1000));
  std::vector<uint32_t> pixels = Draw();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kAnimWidth) * kAnimHeight);
  EXPECT_NEAR(Red(pixels, 240, 120), 192, 2) << "a clear cover at the start";
  Run(250.0f);
  // Alpha 127: 192 x (1 - 127 / 255).
  pixels = Draw();
  EXPECT_NEAR(Red(pixels, 80, 120), 96, 3);
  EXPECT_NEAR(Red(pixels, 240, 120), 96, 3);
  // The fade-in runs from 500 to 1000 ms: 0.45 x 2 x 255 truncates to 229, and 192 x (1 - 229 /
  // 255) is about 19. Only x = 80 is read, since x = 240 now lies outside the left half.
  Run(300.0f);  // 550 ms: alpha 229 over the moved viewport
  pixels = Draw();
  EXPECT_NEAR(Red(pixels, 80, 120), 19, 3);
  // Brings the total to 1000 ms, the frame on which the animation ends.
  Run(450.0f);
  ASSERT_EQ(m_display->GetRunningAnim(), nullptr);
  pixels = Draw();
  EXPECT_NEAR(Red(pixels, 80, 120), 192, 2) << "no cover left";
  EXPECT_NEAR(Red(pixels, 20, 20), 192, 2);
}

}  // namespace VIEWPORT_LIST_ANIM_PIXEL_TESTS
}  // namespace VYN::TEST

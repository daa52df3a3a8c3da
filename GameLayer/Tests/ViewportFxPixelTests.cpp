// Viewport fades drawn by the real OpenGL device (EGL surfaceless,
// llvmpipe) and read back: the fade quad over a viewport's cleared
// background blends by the effect's mode, at the colour an update at the
// given elapsed time computes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace VIEWPORT_FX_PIXEL_TESTS {

using SINT::SCRIPT_VIEWPORT;
using SINT::VIEWPORT_FX;

// Used for the window, the interface's screen size and the index into the pixels read back, which
// have to agree.
constexpr int32_t kFadeWidth = 64, kFadeHeight = 48;

class ViewportFxPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    // Without a usable OpenGL device the test is skipped, not failed. googletest still calls
    // TearDown after a skip in SetUp, so TearDown must cope with m_screen being null.
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = kFadeWidth;
    options.windowHeight = kFadeHeight;
    // The device is opened before the interface and display managers are set up, and TearDown
    // closes it after them.
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    M3D::INTERFACE_MANAGER::Instance()->SetScreenSize(kFadeWidth, kFadeHeight);
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    DISPLAY_MANAGER::GetInstance();
  }
  void TearDown() override {
    // An assertion that ends the test early leaves its effect running. It is stopped here, while
    // m_held still owns both the effect and its viewport.
    for (const COM_INSTANCE& held : m_held)
      if (VIEWPORT_FX* effect = VIEWPORT_FX::From(held); effect != nullptr && effect->IsRunning()) effect->Stop();
    if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) {
      display->SetCurrentViewport(COM_INSTANCE());
      display->SetCurrentViewportFlags(0);
      // Resources that belong to the device are given back before m_screen, which owns the device,
      // is reset.
      display->ReleaseScreenResources();
    }
    m_held.clear();
    M3D::IHM_ELEMENTS::Install(nullptr);
    M3D::INTERFACE_MANAGER::DeleteInstance();
    // The context must not keep a shader set when it is destroyed.
    if (m_screen != nullptr && m_screen->Context() != nullptr) m_screen->Context()->SetShader(nullptr);
    m_screen.reset();
  }
  // The viewport's picture: its background cleared, then its display items.
  uint32_t DrawCentre(SCRIPT_VIEWPORT& viewport) {
    M3D::VIEWPORT* engine = viewport.GetViewport();
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->SetCurrentViewport(viewport.GetViewportReference());
    display->SetCurrentViewportFlags(engine->GetFlags());
    // The drawing is bracketed by BeginScene and EndScene, and the back buffer is read after the
    // scene has ended.
    RENDER_CONTEXT* context = m_screen->Context();
    EXPECT_TRUE(context->BeginScene());
    engine->Display();
    context->EndScene();
    const std::vector<uint32_t> pixels = m_screen->ReadBackBuffer();
    // The value stands for a failed read. Its low bytes AD, BE and EF are far from the colours
    // expected in the table, so Near refuses it.
    if (pixels.size() != static_cast<size_t>(kFadeWidth) * kFadeHeight) return 0xDEADBEEFu;
    // Row 24, column 32, that is index 24 * 64 + 32 = 1568. The mask drops the alpha byte.
    return pixels[static_cast<size_t>(kFadeHeight / 2) * kFadeWidth + kFadeWidth / 2] & 0xFFFFFFu;
  }
  static bool Near(uint32_t rgb, uint32_t expected) {
    // The channels are compared one by one with a tolerance of 3, which absorbs rounding in the
    // blending. Comparing the whole numbers would weigh a difference of 1 in red as 65536.
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((rgb >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
      if (a - b > 3 || b - a > 3) return false;
    }
    return true;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(ViewportFxPixelTest, TheFadeQuadBlendsOverTheViewportByItsMode) {
  struct CASE {
    const char* what;
    int32_t mode;
    uint32_t colour;
    float elapsed;
    uint32_t expected;  // 0xRRGGBB over the background 0x604020
  };
  // The times fit a fade-in of 1000, a hold until 2000 and a fade-out of 1000. At 2250 white
  // covers three quarters: red 0x60 is 96, and 96 + 0.75 * (255 - 96) gives 215, or 0xD7. In the
  // last row red is 0x60 - 2 * 0x20 = 0x20.
  const CASE cases[] = {
      {"nothing yet", 0, 0xFF000000u, 0.0f, 0x604020u},
      {"black at half the fade-in", 0, 0xFF000000u, 500.0f, 0x302010u},
      {"black held", 0, 0xFF000000u, 1500.0f, 0x000000u},
      {"white at a quarter of the fade-out", 0, 0xFFFFFFFFu, 2250.0f, 0xD7CFC7u},
      // An untextured quad draws its vertex colour doubled (colour + colour),
      // so the additive half adds the whole colour, and the reverse
      // subtraction takes twice the colour away.
      {"additive held: the colour added", 1, 0xFF408060u, 1500.0f, 0xA0C080u},
      {"additive at half the fade-in", 1, 0xFF408060u, 500.0f, 0x808050u},
      {"reverse subtract held: twice the colour taken away", 3, 0xFF201008u, 1500.0f, 0x202010u},
  };
  COM_INSTANCE viewportReference = SCRIPT_VIEWPORT::Create();
  m_held.push_back(viewportReference);
  SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(viewportReference);
  ASSERT_NE(viewport, nullptr);
  viewport->SetBackgroundColor(COLOR(0xFF604020u));
  // The rows share one viewport, so each effect has to be stopped before the next starts, or two
  // quads would blend over each other.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference;
    ASSERT_TRUE(reference.CreateNewFromDescriptor(VIEWPORT_FX::GetClassDescriptor(), VYN_STRING("")));
    m_held.push_back(reference);
    VIEWPORT_FX* effect = VIEWPORT_FX::From(reference);
    effect->SetViewport(viewportReference);
    effect->SetColor(COLOR(c.colour));
    effect->SetBlendMode(c.mode);
    // Start comes first, then the colour is set by hand. No frame update runs in between, so the
    // elapsed time of the row alone decides what is drawn.
    effect->Start();
    // What the update at that elapsed time gives the quad.
    effect->SetElementColor(effect->ComputeColor(c.elapsed));
    const uint32_t centre = DrawCentre(*viewport);
    EXPECT_TRUE(Near(centre, c.expected)) << std::hex << centre << " for " << c.expected;
    effect->Stop();
  }
  EXPECT_TRUE(Near(DrawCentre(*viewport), 0x604020u)) << "no quad after the stops";
}

}  // namespace VIEWPORT_FX_PIXEL_TESTS
}  // namespace VYN::TEST

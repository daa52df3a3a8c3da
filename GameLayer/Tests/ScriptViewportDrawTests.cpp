// A script viewport drawn by the real OpenGL device (EGL surfaceless,
// llvmpipe) with the display manager's work surfaces: the wave values the
// render context limits are written back to what the methods read, only
// while the post-effect option is on; the glow's reduced mode is stored
// only where the display manager has its effect surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_VIEWPORT;
using VP = SCRIPT_VIEWPORT;

// The context's option bit under which the viewports draw their screen
// effects.
constexpr uint32_t kPostEffectOption = 0x40;

class ScriptViewportDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    std::string reason;
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    // The work surfaces are made on the device now open.
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->ReleaseScreenResources();
    display->InitScreenResources();
    if (!display->AreScreenEffectsAvailable()) GTEST_SKIP() << "no effect surfaces on this device";

    // A script camera whose node stands in a zone, looking down -z.
    m_camera = SCRIPT_CAMERA::Create();
    m_zone = COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance());
    COM_INSTANCE zone(M3D::ZONE::GetClassDescriptor()->CreateInstance());
    dynamic_cast<M3D::ZONE*>(zone.GetCommunicator(0))->SetBox(KCORE::AABB(-100, -100, -100, 100, 100, 100));
    M3D::NODE::From(m_zone)->SetEntityReference(zone);
    ASSERT_TRUE(M3D::NODE::From(m_zone)->AttachChild(SCRIPT_CAMERA::From(m_camera)->GetNodeHandle(), false));
    m_viewport = SCRIPT_VIEWPORT::Create();
    Viewport()->SetCamera(m_camera);
    Viewport()->SetSwitch(VP::SWITCH_DYNAMIC_SHADOWS, false);
  }
  void TearDown() override {
    if (!m_zone.IsNull()) M3D::NODE::From(m_zone)->RemoveChild(SCRIPT_CAMERA::From(m_camera)->GetNodeHandle());
    if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) {
      display->SetCurrentViewport(COM_INSTANCE());
      display->ReleaseScreenResources();
    }
    m_viewport.Clear();
    m_camera.Clear();
    m_zone.Clear();
    if (m_screen != nullptr && m_screen->Context() != nullptr) m_screen->Context()->SetShader(nullptr);
    m_screen.reset();
    M3D::IHM_ELEMENTS::Install(nullptr);
  }
  SCRIPT_VIEWPORT* Viewport() const { return SCRIPT_VIEWPORT::From(m_viewport); }
  void SetPostEffects(bool on) {
    RENDER_CONTEXT* context = m_screen->Context();
    const uint32_t bits = context->GetDisplayOptionBits();
    context->SetDisplayOptionBits(on ? (bits | kPostEffectOption) : (bits & ~kPostEffectOption));
  }
  // One frame of the viewport as the display manager draws it.
  void DrawFrame() {
    M3D::VIEWPORT* engine = Viewport()->GetViewport();
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->SetCurrentViewport(Viewport()->GetViewportReference());
    display->SetCurrentViewportFlags(engine->GetFlags());
    RENDER_CONTEXT* context = m_screen->Context();
    ASSERT_TRUE(context->BeginScene());
    engine->Display();
    context->EndScene();
  }
  // The wave grid's cell on the surface the wave reads.
  static int32_t Cell(int32_t surface, int32_t count) { return std::clamp(surface / count, 1, 64); }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_zone;
  COM_INSTANCE m_viewport;
};

TEST_F(ScriptViewportDrawTest, WaveValuesAreWrittenBackAfterAFrameDrawnWithPostEffects) {
  SCRIPT_VIEWPORT* viewport = Viewport();
  viewport->SetSwitch(VP::SWITCH_WAVE, true);
  viewport->SetWaveFactor(20.0f);
  viewport->SetWaveColumns(32);
  viewport->SetWaveRows(0);  // stored as 1
  ASSERT_EQ(viewport->GetWaveAmplitudeX(), 65535);

  // Post effects off: drawn, nothing written back.
  SetPostEffects(false);
  DrawFrame();
  EXPECT_EQ(viewport->GetWaveFactor(), 20.0f);
  EXPECT_EQ(viewport->GetWaveAmplitudeX(), 65535);

  SetPostEffects(true);
  DrawFrame();
  RENDER_SURFACE* surface = DISPLAY_MANAGER::GetInstance()->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW_FULL);
  ASSERT_NE(surface, nullptr);
  const int32_t cellWidth = Cell(static_cast<int32_t>(surface->GetWidth()), 32);
  const int32_t cellHeight = Cell(static_cast<int32_t>(surface->GetHeight()), 1);
  EXPECT_EQ(viewport->GetWaveFactor(), 10.0f);
  EXPECT_EQ(viewport->GetWaveAmplitudeX(), static_cast<int32_t>(0.66f * static_cast<float>(cellWidth)));
  EXPECT_EQ(viewport->GetWaveAmplitudeY(), static_cast<int32_t>(0.66f * static_cast<float>(cellHeight)));
  EXPECT_EQ(viewport->GetWaveColumns(), 32);
  EXPECT_EQ(viewport->GetWaveRows(), 1);
}

TEST_F(ScriptViewportDrawTest, GlowReducedModeIsStoredWhereScreenEffectsAreAvailable) {
  COM_INSTANCE self = m_viewport;
  KCOM::CLASS_DESCRIPTOR* descriptor = SCRIPT_VIEWPORT::GetClassDescriptor();
  uint8_t on = 1, read = 0;
  descriptor->CallMethod(VP::METHOD_SET_GLOW_REDUCED, &self, nullptr, &on);
  descriptor->CallMethod(VP::METHOD_IS_GLOW_REDUCED, &self, &read, nullptr);
  EXPECT_EQ(read, 1);
  EXPECT_FALSE(DISPLAY_MANAGER::GetInstance()->IsPersistenceSurfaceValid());
  // The effect reset turns it off again.
  Viewport()->ResetEffects();
  EXPECT_FALSE(Viewport()->IsGlowReduced());
}

}  // namespace
}  // namespace VYN::TEST

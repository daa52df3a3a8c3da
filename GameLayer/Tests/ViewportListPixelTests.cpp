// A letterbox script viewport list drawn by the real display manager on
// OpenGL (EGL surfaceless, llvmpipe) and read back: each viewport's
// background colour fills its rectangle, the main viewport's margins are a
// band in its border colour, and the overlay is drawn over the viewport's
// other display items.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_VIEWPORT;
using SINT::SCRIPT_VIEWPORT_LIST;

constexpr int32_t kListWidth = 640, kListHeight = 480;

class ViewportListPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    InitAllClassDescriptorsOnce();
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = kListWidth;
    options.windowHeight = kListHeight;
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    M3D::INTERFACE_MANAGER::Instance()->SetScreenSize(kListWidth, kListHeight);
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    DISPLAY_MANAGER::GetInstance();
  }
  void TearDown() override {
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    // The display's work surfaces belong to this device: released before it
    // goes, so no later test finds effect surfaces of a closed device.
    if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) {
      manager->SetViewportList(COM_INSTANCE());
      manager->ReleaseScreenResources();
    }
    m_held.clear();
    M3D::IHM_ELEMENTS::Install(nullptr);
    M3D::INTERFACE_MANAGER::DeleteInstance();
    m_screen.reset();
  }
  // A texture of 2 x 2 pixels of one colour (0xRRGGBB), opaque.
  COM_INSTANCE Texture(uint32_t rgb) {
    COM_INSTANCE texture(KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance());
    m_held.push_back(texture);
    static uint8_t s_rows[8][2 * 4];
    static int s_next = 0;
    uint8_t* row = s_rows[s_next++ % 8];
    for (int i = 0; i < 2; ++i) {
      row[4 * i] = static_cast<uint8_t>(rgb & 0xFF);
      row[4 * i + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
      row[4 * i + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
      row[4 * i + 3] = 0xFF;
    }
    const uint8_t* rows[2] = {row, row};
    EXPECT_TRUE(dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0))->SetFromRows(rows, 2, 2, 3, false));
    return texture;
  }
  // A display item over the whole viewport in one colour, at a priority.
  COM_INSTANCE Item(uint32_t rgb, float priority) {
    COM_INSTANCE material(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()->CreateInstance());
    auto* m = dynamic_cast<M3D::COLOR_PER_VERTEX_MATERIAL*>(material.GetCommunicator(0));
    m->SetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST, Texture(rgb));
    m->SetBlendMode(0);
    m->UpdateShader(true);
    COM_INSTANCE quad(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
    auto* q = M3D::IHM_ELEMENT_QUAD::From(quad);
    q->SetMaterial(material);
    q->SetPriority(priority);
    m_held.push_back(material);
    m_held.push_back(quad);
    return quad;
  }
  std::vector<uint32_t> Draw() {
    DISPLAY_MANAGER::GetInstance()->Display();
    return m_screen->ReadBackBuffer();
  }
  // Each channel within 2 of the expected one.
  static bool Near(uint32_t rgb, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((rgb >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
      if (a - b > 2 || b - a > 2) return false;
    }
    return true;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y) * kListWidth + static_cast<size_t>(x)] & 0xFFFFFFu;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(ViewportListPixelTest, ALetterboxListShowsItsBackgroundsBandMarginsAndOverlay) {
  COM_INSTANCE listReference = SCRIPT_VIEWPORT_LIST::Create();
  m_held.push_back(listReference);
  SCRIPT_VIEWPORT_LIST* list = SCRIPT_VIEWPORT_LIST::From(listReference);
  ASSERT_NE(list, nullptr);
  list->ApplyLetterboxLayout();
  ASSERT_EQ(list->GetViewportCount(), 2);
  SCRIPT_VIEWPORT* screen = list->GetViewportObject(0);
  SCRIPT_VIEWPORT* band = list->GetMainViewportObject();
  ASSERT_NE(band, nullptr);
  screen->SetBackgroundColor(COLOR(0xFFC00000u));
  band->SetBackgroundColor(COLOR(0xFF00C000u));
  // Margins of 10 % of the screen on the left and right of the band.
  band->SetBorderColor(COLOR(0xFF0000C0u));
  band->SetMargins(10.0f, 10.0f, 0.0f, 0.0f);
  SINT::DISPLAY::Instance()->SetViewportList(listReference);
  ASSERT_EQ(DISPLAY_MANAGER::GetInstance()->GetViewportList(), list->GetEngineViewportListReference());

  std::vector<uint32_t> pixels = Draw();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kListWidth) * kListHeight);
  // The band lies from 12.5 % (row 60) to 87.5 % (row 420) of the height.
  const struct {
    int32_t x, y;
    uint32_t rgb;
  } probes[] = {
      {320, 2, 0xC00000u},   {320, 57, 0xC00000u},  {320, 423, 0xC00000u}, {5, 477, 0xC00000u},
      {2, 62, 0x0000C0u},    {61, 240, 0x0000C0u},  {578, 240, 0x0000C0u}, {637, 417, 0x0000C0u},
      {66, 62, 0x00C000u},   {320, 240, 0x00C000u}, {573, 417, 0x00C000u},
  };
  for (const auto& p : probes) EXPECT_EQ(At(pixels, p.x, p.y), p.rgb) << p.x << ", " << p.y;

  // Two items on the band, then the overlay: it stays over an item of its
  // own priority added after it, and over a lower one.
  const COM_INSTANCE overlayTexture = Texture(0xE0E0E0u);
  band->SetOverlayTexture(overlayTexture);
  band->AddDisplayItem(Item(0x600060u, 1.0f));
  band->ShowOverlay(true);
  ASSERT_TRUE(band->IsOverlayShown());
  band->AddDisplayItem(Item(0x006060u, 1.0f));
  pixels = Draw();
  // The texture's colour, within the filtering's rounding, over the whole
  // inner band and nowhere else.
  for (const auto& [x, y] : {std::pair{66, 62}, {320, 240}, {100, 100}, {573, 417}})
    EXPECT_TRUE(Near(At(pixels, x, y), 0xE0E0E0u)) << x << ", " << y << ": " << std::hex << At(pixels, x, y);
  EXPECT_EQ(At(pixels, 320, 30), 0xC00000u);
  EXPECT_EQ(At(pixels, 61, 240), 0x0000C0u);
  // Hidden again: the item added last is on top.
  band->ShowOverlay(false);
  pixels = Draw();
  EXPECT_EQ(At(pixels, 320, 240), 0x006060u);
  EXPECT_EQ(At(pixels, 100, 100), 0x006060u);
}

}  // namespace
}  // namespace VYN::TEST

// The 2D interface on real pixels (OpenGL on EGL surfaceless, llvmpipe) at
// 1280 x 720: a bitmap and a text element of a menu cover the pixels the
// screen-point rule and the layout give them, and the display manager's
// quality-switch banner, drawn through its textured-quad holder, lands at
// its place at the top right.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Platform/Sources/Desktop.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::COLOR_PER_VERTEX_MATERIAL;
using M3D::IHM_ELEMENT_BITMAP;
using M3D::IHM_ELEMENT_TEXT;
using M3D::INTERFACE_MANAGER;

constexpr int32_t kPixelWidth = 1280, kPixelHeight = 720;

// Image files come from memory: every name loads a 2 x 2 white image.
class WHITE_IMAGE_DEVICE : public DISPLAY_DEVICE {
 public:
  KCORE::TEXTURE_DX* LoadTexture(const char* path, bool) override {
    paths.push_back(path != nullptr ? path : "");
    if (missing) return nullptr;
    KSERV::TEXTURE_NEW loader(KSERV::TEXTURE_NEW::GetDescriptor(), nullptr);
    static uint8_t s_row[2 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* rows[2] = {s_row, s_row};
    if (!loader.SetFromRows(rows, 2, 2, 3, false)) return nullptr;
    return loader.TakeMainTexture();
  }
  std::vector<std::string> paths;
  // No image is found.
  bool missing = false;
};

class Interface2DPixelTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    std::string reason;
    if (UsesOpenGl() && !RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = UsesOpenGl() ? RENDER_TEST_CONTEXT::DEVICE::OPENGL : RENDER_TEST_CONTEXT::DEVICE::RECORDING;
    options.windowWidth = Width();
    options.windowHeight = Height();
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) d->Init();
    INTERFACE_MANAGER::GetDescriptor()->Init();
    INTERFACE_MANAGER::Instance()->SetScreenSize(Width(), Height());
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    DISPLAY_MANAGER::ClearTextureCache();
  }
  void TearDown() override {
    M3D::IHM_ELEMENTS::Install(nullptr);
    DISPLAY_DEVICE::Install(nullptr);
    DISPLAY_MANAGER::ClearTextureCache();
    INTERFACE_MANAGER::DeleteInstance();
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) DropClassHandles(d);
    SetComInstanceReleaseDisabled(false);
    m_screen.reset();
    SceneTest::TearDown();
  }
  // The recording device instead, for the tests of call order.
  virtual bool UsesOpenGl() const { return true; }
  virtual int32_t Width() const { return kPixelWidth; }
  virtual int32_t Height() const { return kPixelHeight; }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {M3D::IHM_ELEMENT_QUAD::GetClassDescriptor(), IHM_ELEMENT_BITMAP::GetClassDescriptor(),
            IHM_ELEMENT_TEXT::GetClassDescriptor(), M3D::DISPLAY_FONT::GetClassDescriptor(),
            COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), KSERV::TEXTURE_NEW::GetDescriptor(),
            M3D::IHM_INTERFACE::GetClassDescriptor(),      M3D::IHM_PAGE::GetClassDescriptor(),
            M3D::IHM_ELEMENTS_LIST::GetClassDescriptor()};
  }
  // A vertex-colour material over a 2 x 2 white texture.
  COM_INSTANCE WhiteMaterial(int32_t blend) { return TexelMaterial(blend, 0xFF); }
  // The same over a texture of one texel: red and blue 0, green and alpha
  // `green` (whichever way round the loader reads red and blue).
  COM_INSTANCE TexelMaterial(int32_t blend, uint8_t green) {
    COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
    const uint8_t other = green == 0xFF ? 0xFF : 0x00;
    const uint8_t row[2 * 4] = {other, green, other, 0xFF, other, green, other, 0xFF};
    const uint8_t* rows[2] = {row, row};
    dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0))->SetFromRows(rows, 2, 2, 3, false);
    COM_INSTANCE material = New(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
    auto* m = dynamic_cast<COLOR_PER_VERTEX_MATERIAL*>(material.GetCommunicator(0));
    m->SetReference(COLOR_PER_VERTEX_MATERIAL::REF_FIRST, texture);
    m->SetBlendMode(blend);
    m->UpdateShader(true);
    return material;
  }
  // The frame drawn by draw() on black, read back (B, G, R, A words).
  template <class DRAW>
  std::vector<uint32_t> Frame(DRAW draw) {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    const COLOR black(0xFF000000u);
    VIEWPORT_SETUP setup{0, 0, static_cast<uint32_t>(Width()), static_cast<uint32_t>(Height()), 1.0f, true, true,
                         &black, 1.0f};
    context->BeginViewport(setup);
    context->GetStateCache().SetZEnable(false);
    EXPECT_TRUE(context->BeginScene());
    draw();
    context->EndScene();
    context->EndViewport();
    return m_screen->ReadBackBuffer();
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y) * kPixelWidth + static_cast<size_t>(x)] & 0xFFFFFFu;
  }
  // The columns [first, last] of row y whose colour is colour.
  static void Span(const std::vector<uint32_t>& pixels, int32_t y, uint32_t colour, int32_t* first, int32_t* last) {
    *first = -1;
    *last = -1;
    for (int32_t x = 0; x < kPixelWidth; ++x) {
      if (At(pixels, x, y) != colour) continue;
      if (*first < 0) *first = x;
      *last = x;
    }
  }
  // A screen-filling quad listed top left, top right, bottom left, bottom
  // right (as the loading screen's backdrop) and a rhombus listed right,
  // top, bottom, left (as its spinner), each drawn alone with its default
  // grey vertex colours over a white map: the middle of the screen is not
  // the black it was cleared to.
  void ExpectQuadsDrawn() {
    struct CASE {
      const char* name;
      float corners[4][2];
    };
    const CASE cases[] = {
        {"full screen", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}},
        {"rhombus", {{80, 50}, {50, 20}, {50, 80}, {20, 50}}},
    };
    for (const CASE& c : cases) {
      SCOPED_TRACE(c.name);
      COM_INSTANCE element = New(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor());
      auto* quad = dynamic_cast<M3D::IHM_ELEMENT_QUAD*>(element.GetCommunicator(0));
      ASSERT_NE(quad, nullptr);
      quad->SetPoints(c.corners);
      quad->SetMaterial(WhiteMaterial(0));
      const std::vector<uint32_t> pixels = Frame([&] { quad->Display(nullptr); });
      ASSERT_EQ(pixels.size(), static_cast<size_t>(Width()) * Height());
      EXPECT_NE(pixels[static_cast<size_t>(Height() / 2) * Width() + Width() / 2] & 0xFFFFFFu, 0u);
    }
  }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

// The pixel test on a 640 x 480 screen.
class Interface2DFourThirdsPixelTest : public Interface2DPixelTest {
 protected:
  int32_t Width() const override { return 640; }
  int32_t Height() const override { return 480; }
};

// Quads are drawn whichever way round their corners turn, on a wide screen
// (the quads in its centred 4:3 area) and on a 4:3 one (the full-screen
// quad reaching the screen's edges).
TEST_F(Interface2DPixelTest, AQuadIsDrawnWhicheverWayItsCornersTurn) { ExpectQuadsDrawn(); }
TEST_F(Interface2DFourThirdsPixelTest, AQuadIsDrawnWhicheverWayItsCornersTurn) { ExpectQuadsDrawn(); }

// A full-screen quad listed and drawn before the frame's update told the
// interface manager the window's size (a loading screen opened by a static
// constructor is) was placed at a size of nothing. The frame's update
// takes the window's size and the listed quad places itself again: it
// covers the screen, in a window as in full screen.
TEST_F(Interface2DFourThirdsPixelTest, AQuadListedBeforeTheWindowsSizeWasKnownCoversTheScreenOnceItIs) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_FALSE(context->IsFullScreen());
  ASSERT_EQ(context->GetClientWidth(), Width());
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  INTERFACE_MANAGER* interfaces = INTERFACE_MANAGER::Instance();
  interfaces->SetScreenSize(0, 0);
  COM_INSTANCE element = New(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor());
  auto* quad = dynamic_cast<M3D::IHM_ELEMENT_QUAD*>(element.GetCommunicator(0));
  ASSERT_NE(quad, nullptr);
  const float corners[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  quad->SetPoints(corners);
  quad->SetMaterial(WhiteMaterial(0));
  display->AddDisplayable(element, false);
  Frame([&] { display->Display2D(); });

  interfaces->Update(0.0f);
  int32_t width = 0, height = 0;
  interfaces->GetScreenSize(&width, &height);
  EXPECT_EQ(width, Width());
  EXPECT_EQ(height, Height());
  const std::vector<uint32_t> pixels = Frame([&] { display->Display2D(); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Width()) * Height());
  const std::pair<int32_t, int32_t> spots[] = {{Width() / 2, Height() / 2}, {4, 4}, {Width() - 4, Height() - 4}};
  for (const auto& [x, y] : spots)
    EXPECT_NE(pixels[static_cast<size_t>(y) * Width() + x] & 0xFFFFFFu, 0u) << "at " << x << ", " << y;
  display->RemoveDisplayable(element);
  SetComInstanceReleaseDisabled(true);
  DISPLAY_MANAGER::Destroy();
  SetComInstanceReleaseDisabled(false);
}

// A bitmap at 10 % to 30 % across and 20 % to 40 % down of a 1280 x 720
// screen lies in the centred 4:3 area: x 256 to 448, y 144 to 288.
TEST_F(Interface2DPixelTest, ABitmapCoversItsPlaceInTheFourThirdsArea) {
  COM_INSTANCE bitmap = New(IHM_ELEMENT_BITMAP::GetClassDescriptor());
  IHM_ELEMENT_BITMAP* b = dynamic_cast<IHM_ELEMENT_BITMAP*>(bitmap.GetCommunicator(0));
  b->SetEdges(10, 30, 20, 40);
  b->SetMaterial(WhiteMaterial(0));
  b->SetColor(COLOR(0xFFFF0000u));
  const std::vector<uint32_t> pixels = Frame([&] { b->Display(nullptr); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
  int32_t first = 0, last = 0;
  Span(pixels, 200, 0xFF0000u, &first, &last);
  EXPECT_NEAR(first, 256, 1);
  EXPECT_NEAR(last, 447, 1);
  EXPECT_EQ(At(pixels, 350, 145), 0xFF0000u);
  EXPECT_EQ(At(pixels, 350, 286), 0xFF0000u);
  EXPECT_EQ(At(pixels, 350, 140), 0u);
  EXPECT_EQ(At(pixels, 350, 292), 0u);
  EXPECT_EQ(At(pixels, 640, 360), 0u);
}

// A bitmap without a material shows its vertex colour alone, whatever the
// surface drawn before it left bound: drawn alone, after a bitmap over a
// green texture, and after a text (the font's texture and blending).
TEST_F(Interface2DPixelTest, ABitmapWithoutAMaterialShowsItsColourWhateverWasDrawnBefore) {
  COM_INSTANCE greenReference = New(IHM_ELEMENT_BITMAP::GetClassDescriptor());
  IHM_ELEMENT_BITMAP* green = dynamic_cast<IHM_ELEMENT_BITMAP*>(greenReference.GetCommunicator(0));
  green->SetEdges(0, 40, 0, 40);
  green->SetMaterial(TexelMaterial(0, 0xFF / 2));
  green->SetColor(COLOR(0xFFFFFFFFu));
  COM_INSTANCE fontReference = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  auto* font = dynamic_cast<M3D::DISPLAY_FONT*>(fontReference.GetCommunicator(0));
  FillTinyFont(*font);
  font->SetMaterial(TexelMaterial(1, 0x40));
  COM_INSTANCE textReference = New(IHM_ELEMENT_TEXT::GetClassDescriptor());
  IHM_ELEMENT_TEXT* text = dynamic_cast<IHM_ELEMENT_TEXT*>(textReference.GetCommunicator(0));
  text->SetFont(fontReference);
  text->SetEdges(0, 40, 60, 80);
  text->SetText(VYN_STRING("{C:255255255}TEXT"));
  COM_INSTANCE plainReference = New(IHM_ELEMENT_BITMAP::GetClassDescriptor());
  IHM_ELEMENT_BITMAP* plain = dynamic_cast<IHM_ELEMENT_BITMAP*>(plainReference.GetCommunicator(0));
  plain->SetEdges(60, 90, 20, 40);
  plain->SetColor(COLOR(0xFFFF0000u));
  struct CASE {
    const char* name;
    bool afterBitmap, afterText;
  };
  const CASE cases[] = {{"alone", false, false}, {"after a textured bitmap", true, false},
                        {"after a text", false, true}, {"after both", true, true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> pixels = Frame([&] {
      if (c.afterBitmap) green->Display(nullptr);
      if (c.afterText) text->Display(nullptr);
      plain->Display(nullptr);
    });
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
    // 60 % to 90 % across, 20 % to 40 % down: x 736 to 928, y 144 to 288.
    for (const int32_t y : {150, 216, 280})
      for (const int32_t x : {740, 832, 924}) EXPECT_EQ(At(pixels, x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(At(pixels, 700, 216), 0u);
    if (c.afterBitmap) EXPECT_NE(At(pixels, 300, 216) & 0xFF00u, 0u);
  }
}

// A red centred text in a rectangle of the middle half: glyphs land inside
// the rectangle, on the line the layout gave, and nowhere else.
TEST_F(Interface2DPixelTest, ATextCoversItsLineInsideItsRectangle) {
  COM_INSTANCE fontReference = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  auto* font = dynamic_cast<M3D::DISPLAY_FONT*>(fontReference.GetCommunicator(0));
  FillTinyFont(*font);
  font->SetMaterial(WhiteMaterial(1));
  COM_INSTANCE textReference = New(IHM_ELEMENT_TEXT::GetClassDescriptor());
  IHM_ELEMENT_TEXT* text = dynamic_cast<IHM_ELEMENT_TEXT*>(textReference.GetCommunicator(0));
  text->SetFont(fontReference);
  text->SetEdges(25, 75, 40, 60);
  text->SetText(VYN_STRING("{P:C}{C:255000000}HELLO MENU"));
  const std::vector<uint32_t> pixels = Frame([&] { text->Display(nullptr); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
  // The layout's line: every word's baseline, its first and last pixels.
  text->Layout(nullptr);
  ASSERT_EQ(M3D::TEXT_PARSER::GetWorkspaceWordCount(), 2);
  const M3D::TEXT_WORD& hello = M3D::TEXT_PARSER::GetWorkspaceWord(0);
  const M3D::TEXT_WORD& menu = M3D::TEXT_PARSER::GetWorkspaceWord(1);
  int32_t red = 0, outside = 0, top = kPixelHeight, bottom = -1, left = kPixelWidth, right = -1;
  for (int32_t y = 0; y < kPixelHeight; ++y) {
    for (int32_t x = 0; x < kPixelWidth; ++x) {
      const uint32_t c = At(pixels, x, y);
      if (((c >> 16) & 0xFF) < 128 || (c & 0xFF00) > 0x4000) continue;
      ++red;
      if (x < 320 || x >= 960 || y < 288 || y >= 432) ++outside;
      top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    }
  }
  EXPECT_GT(red, 500);
  EXPECT_EQ(outside, 0);
  // The text batch keeps a full-screen text of a wide screen in the
  // centred 4:3 band: x becomes 160 + 0.75 x.
  EXPECT_NEAR(left, 160.0f + 0.75f * hello.x, 3.0f);
  EXPECT_NEAR(right, 160.0f + 0.75f * (menu.x + menu.width), 3.0f);
  EXPECT_LE(bottom, static_cast<int32_t>(hello.y) + 1);
  EXPECT_GE(top, static_cast<int32_t>(hello.y) - 20);
}

// The same bitmap and a text as elements of a menu (an active interface, its
// enabled current page, one list) are drawn by the interface manager's pass.
TEST_F(Interface2DPixelTest, AMenuDrawsItsBitmapAndItsText) {
  COM_INSTANCE bitmapReference = New(IHM_ELEMENT_BITMAP::GetClassDescriptor());
  IHM_ELEMENT_BITMAP* bitmap = dynamic_cast<IHM_ELEMENT_BITMAP*>(bitmapReference.GetCommunicator(0));
  bitmap->SetEdges(10, 30, 20, 40);
  bitmap->SetMaterial(WhiteMaterial(0));
  bitmap->SetColor(COLOR(0xFF00FF00u));
  COM_INSTANCE fontReference = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  auto* font = dynamic_cast<M3D::DISPLAY_FONT*>(fontReference.GetCommunicator(0));
  FillTinyFont(*font);
  font->SetMaterial(WhiteMaterial(1));
  COM_INSTANCE textReference = New(IHM_ELEMENT_TEXT::GetClassDescriptor());
  IHM_ELEMENT_TEXT* text = dynamic_cast<IHM_ELEMENT_TEXT*>(textReference.GetCommunicator(0));
  text->SetFont(fontReference);
  text->SetEdges(25, 75, 60, 80);
  text->SetText(VYN_STRING("{P:C}{C:255000000}PLAY"));

  COM_INSTANCE interface = New(M3D::IHM_INTERFACE::GetClassDescriptor());
  COM_INSTANCE page = New(M3D::IHM_PAGE::GetClassDescriptor());
  COM_INSTANCE list = New(M3D::IHM_ELEMENTS_LIST::GetClassDescriptor());
  auto* i = dynamic_cast<M3D::IHM_INTERFACE*>(interface.GetCommunicator(0));
  auto* p = dynamic_cast<M3D::IHM_PAGE*>(page.GetCommunicator(0));
  auto* l = dynamic_cast<M3D::IHM_ELEMENTS_LIST*>(list.GetCommunicator(0));
  i->AddPage(page);
  p->AddList(list);
  p->Enable();
  i->SetCurrentPage(0);
  l->AddElement(bitmapReference);
  l->AddElement(textReference);
  i->Activate();
  const std::vector<uint32_t> pixels = Frame([&] { INTERFACE_MANAGER::Instance()->DisplayFrame(); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
  int32_t first = 0, last = 0;
  Span(pixels, 200, 0x00FF00u, &first, &last);
  EXPECT_NEAR(first, 256, 1);
  EXPECT_NEAR(last, 447, 1);
  // The text's glyphs: red, inside its rectangle (x 320 to 960, y 432 to 576).
  int32_t red = 0, outside = 0;
  for (int32_t y = 0; y < kPixelHeight; ++y) {
    for (int32_t x = 0; x < kPixelWidth; ++x) {
      const uint32_t c = At(pixels, x, y);
      if (((c >> 16) & 0xFF) < 128 || (c & 0xFF00) > 0x4000) continue;
      ++red;
      if (x < 320 || x >= 960 || y < 432 || y >= 576) ++outside;
    }
  }
  EXPECT_GT(red, 200);
  EXPECT_EQ(outside, 0);
  // A deactivated menu draws nothing.
  i->Deactivate();
  const std::vector<uint32_t> none = Frame([&] { INTERFACE_MANAGER::Instance()->DisplayFrame(); });
  Span(none, 200, 0x00FF00u, &first, &last);
  EXPECT_EQ(first, -1);
}

// The banner's holder: made, given its image by name, shown at (80, 5) to
// (80 + 10 H / W, 10) percent in neutral grey at the banner's alpha (the
// vertex-colour material doubles it: the white image shows white) and drawn
// by the 2D pass: x 928 to 982, y 36 to 72 once its alpha is full.
TEST_F(Interface2DPixelTest, TheQualityBannerIsDrawnThroughItsHolder) {
  WHITE_IMAGE_DEVICE device;
  DISPLAY_DEVICE::Install(&device);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  DISPLAY_MANAGER::QUAD_HOLDER& holder = display->GetHolder(1);
  display->PrepareTexturedQuad(holder);
  ASSERT_FALSE(holder.quad.IsNull());
  ASSERT_FALSE(holder.material.IsNull());
  ASSERT_FALSE(holder.texture.IsNull());
  DISPLAY_MANAGER::Banner() = DISPLAY_MANAGER::BANNER_STATE{2000.0f, 255, 0};
  const std::vector<uint32_t> pixels = Frame([&] { display->Display2D(); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
  EXPECT_EQ(holder.imageName, std::string(DISPLAY_DEVICE::Get().AreHdTexturesOn() ? "ui_graphics_switch_desktop_hd"
                                                                                 : "ui_graphics_switch_desktop_sd"));
  ASSERT_EQ(device.paths.size(), 1u);
  int32_t first = 0, last = 0;
  Span(pixels, 54, 0xFFFFFFu, &first, &last);
  EXPECT_NEAR(first, 928, 1);
  EXPECT_NEAR(last, 981, 1);
  EXPECT_EQ(At(pixels, 955, 38), 0xFFFFFFu);
  EXPECT_EQ(At(pixels, 955, 33), 0u);
  EXPECT_EQ(At(pixels, 955, 75), 0u);
  // The image is looked up once; the quad is listed once.
  display->Display2D();
  EXPECT_EQ(device.paths.size(), 1u);
  int32_t listed = 0;
  for (const COM_INSTANCE& element : display->GetOverInterfaces()) listed += element == holder.quad ? 1 : 0;
  EXPECT_EQ(listed, 1);
  DISPLAY_MANAGER::Banner() = DISPLAY_MANAGER::BANNER_STATE{};
  SetComInstanceReleaseDisabled(true);
  DISPLAY_MANAGER::Destroy();
  SetComInstanceReleaseDisabled(false);
}

// A banner whose image is found nowhere is not listed and draws nothing
// (no plain rectangle over the game), however long it is meant to show.
TEST_F(Interface2DPixelTest, AQualityBannerWithoutItsImageIsLeftOut) {
  WHITE_IMAGE_DEVICE device;
  device.missing = true;
  DISPLAY_DEVICE::Install(&device);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  DISPLAY_MANAGER::QUAD_HOLDER& holder = display->GetHolder(1);
  DISPLAY_MANAGER::Banner() = DISPLAY_MANAGER::BANNER_STATE{2000.0f, 255, 0};
  const std::vector<uint32_t> pixels = Frame([&] { display->Display2D(); });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kPixelWidth) * kPixelHeight);
  EXPECT_FALSE(device.paths.empty()) << "the image was not looked for";
  for (int32_t y = 30; y < 80; y += 5)
    for (int32_t x = 920; x < 990; x += 5) ASSERT_EQ(At(pixels, x, y), 0u) << x << ", " << y;
  for (const COM_INSTANCE& element : display->GetOverInterfaces()) EXPECT_FALSE(element == holder.quad);
  DISPLAY_MANAGER::Banner() = DISPLAY_MANAGER::BANNER_STATE{};
  SetComInstanceReleaseDisabled(true);
  DISPLAY_MANAGER::Destroy();
  SetComInstanceReleaseDisabled(false);
}

// In full screen the display manager draws the software cursor through its
// quad: the cursor texture (32 x 32, white) with its hot spot on the mouse
// position, at its own size. On a 4:3 screen the position is taken as it
// is; on a wide screen the mouse position comes spread over the full width
// from the centred 4:3 area, and the cursor is still drawn where the
// pointer is, in the side bands too.
class Interface2DCursorTest : public Interface2DPixelTest {
 protected:
  struct SPOT {
    int32_t x, y;
  };

  int32_t Width() const override { return 1024; }
  int32_t Height() const override { return 768; }

  uint32_t PixelAt(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)] & 0xFFFFFFu;
  }

  // Shows the cursor in full screen at each pointer position and checks
  // where it is drawn; leaves the display manager in place.
  DISPLAY_MANAGER* ExpectTheCursorAtThePointer(std::initializer_list<SPOT> spots) {
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    context->SetFullScreenFlag(true);
    context->SetFullScreenSize(Width(), Height());
    std::vector<uint8_t> row(32 * 4, 0xFF);
    std::vector<const uint8_t*> rows(32, row.data());
    COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
    EXPECT_TRUE(dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0))
                    ->SetFromRows(rows.data(), 32, 32, DISPLAY_MANAGER::ENGINE_FORMAT_A8R8G8B8, false));
    // A display manager made now, with the 2D elements installed, makes its
    // cursor quad with its screen resources.
    SetComInstanceReleaseDisabled(true);
    DISPLAY_MANAGER::Destroy();
    SetComInstanceReleaseDisabled(false);
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    EXPECT_FALSE(display->GetCursorQuad().IsNull());
    display->SetCursorTexture(texture, 4, 2);
    EXPECT_EQ(display->GetCursorTexture(), texture);
    for (const SPOT& mouse : spots) {
      SCOPED_TRACE(testing::Message() << Width() << " x " << Height() << ", pointer at " << mouse.x << ", "
                                      << mouse.y);
      PLATFORM::SetCursorPosition(mouse.x, mouse.y);
      const std::vector<uint32_t> pixels = Frame([&] { display->Display2D(); });
      EXPECT_EQ(pixels.size(), static_cast<size_t>(Width()) * static_cast<size_t>(Height()));
      if (pixels.size() != static_cast<size_t>(Width()) * static_cast<size_t>(Height())) continue;
      // The image spans x - 4 to x + 27 and y - 2 to y + 29.
      const int32_t left = mouse.x - 4, top = mouse.y - 2;
      int32_t first = -1, last = -1;
      for (int32_t x = 0; x < Width(); ++x) {
        if (PixelAt(pixels, x, top + 16) != 0xFFFFFFu) continue;
        if (first < 0) first = x;
        last = x;
      }
      EXPECT_NEAR(first, left, 1);
      EXPECT_NEAR(last, left + 31, 1);
      EXPECT_EQ(PixelAt(pixels, left + 16, top + 1), 0xFFFFFFu);
      EXPECT_EQ(PixelAt(pixels, left + 16, top + 30), 0xFFFFFFu);
      EXPECT_EQ(PixelAt(pixels, left + 16, top - 3), 0u);
      EXPECT_EQ(PixelAt(pixels, left + 16, top + 34), 0u);
      EXPECT_TRUE(display->IsSoftwareCursorShown());
    }
    return display;
  }

  void TearDown() override {
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    SetComInstanceReleaseDisabled(true);
    DISPLAY_MANAGER::Destroy();
    SetComInstanceReleaseDisabled(false);
    Interface2DPixelTest::TearDown();
  }

  bool m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
};

TEST_F(Interface2DCursorTest, TheSoftwareCursorIsDrawnAtTheMouseInFullScreen) {
  DISPLAY_MANAGER* display = ExpectTheCursorAtThePointer({SPOT{500, 300}, SPOT{100, 600}});
  // A hidden cursor, or a window, draws none.
  KSERV::DISPLAY_CONTEXT* window = KSERV::GetDisplayContext();
  ASSERT_NE(window, nullptr);
  window->SetCursorVisible(false);
  std::vector<uint32_t> pixels = Frame([&] { display->Display2D(); });
  EXPECT_EQ(PixelAt(pixels, 100 + 12, 600 + 12), 0u);
  window->SetCursorVisible(true);
  RENDER_MANAGER::CurrentContext()->SetFullScreenFlag(false);
  pixels = Frame([&] { display->Display2D(); });
  EXPECT_EQ(PixelAt(pixels, 100 + 12, 600 + 12), 0u);
  EXPECT_FALSE(display->IsSoftwareCursorShown());
}

class Interface2DWideCursorTest : public Interface2DCursorTest {
 protected:
  int32_t Width() const override { return 1280; }
  int32_t Height() const override { return 720; }
};

// At 1280 x 720 the centred 4:3 area spans x 160 to 1119: the cursor is
// drawn at the pointer and 32 pixels wide inside it, in the left band and in
// the right band.
TEST_F(Interface2DWideCursorTest, TheSoftwareCursorIsDrawnAtThePointerOnAWideScreen) {
  ExpectTheCursorAtThePointer({SPOT{640, 360}, SPOT{300, 500}, SPOT{60, 600}, SPOT{1200, 100}});
}

class Interface2DRecordingTest : public Interface2DPixelTest {
 protected:
  bool UsesOpenGl() const override { return false; }
};

// A text of 600 characters (60 words of nine letters) holds 540 glyphs, more
// than the text batch takes (512): the element flushes the batch part-way,
// adds the refused word again, and every glyph is drawn in two draws.
TEST_F(Interface2DRecordingTest, ASixHundredCharacterTextIsDrawnThroughTwoFlushes) {
  COM_INSTANCE fontReference = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  auto* font = dynamic_cast<M3D::DISPLAY_FONT*>(fontReference.GetCommunicator(0));
  FillTinyFont(*font);
  font->SetMaterial(WhiteMaterial(1));
  COM_INSTANCE textReference = New(IHM_ELEMENT_TEXT::GetClassDescriptor());
  IHM_ELEMENT_TEXT* text = dynamic_cast<IHM_ELEMENT_TEXT*>(textReference.GetCommunicator(0));
  text->SetFont(fontReference);
  text->SetEdges(0, 100, 0, 100);
  std::string words;
  for (int32_t i = 0; i < 60; ++i) words += (i == 0 ? "" : " ") + std::string(9, static_cast<char>('a' + i % 26));
  words += " ";
  ASSERT_EQ(words.size(), 600u);
  text->SetText(VYN_STRING(words.c_str()));
  text->Layout(nullptr);
  ASSERT_EQ(M3D::TEXT_PARSER::GetWorkspaceWordCount(), 60);
  m_screen->DeviceLog().clear();
  Frame([&] { text->Display(nullptr); });
  std::vector<int32_t> triangles;
  for (const std::string& line : m_screen->DeviceLog()) {
    if (line.rfind("DrawPrimitive ", 0) != 0) continue;
    const size_t at = line.find("count=");
    if (at != std::string::npos) triangles.push_back(std::stoi(line.substr(at + 6)));
  }
  // Two glyph triangles each: 56 words (504 glyphs) fill the first batch,
  // the 57th is refused and goes into the second with the last three.
  EXPECT_EQ(triangles, (std::vector<int32_t>{2 * 504, 2 * 36}));
}

}  // namespace
}  // namespace VYN::TEST

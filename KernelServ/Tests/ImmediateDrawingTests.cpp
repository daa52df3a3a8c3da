// The render context's immediate drawing: the text batch's glyph quads,
// capacity and flush, the debug primitives and the result texts, on the
// recording device; strings and lines on real pixels (EGL llvmpipe).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/DisplayFontData.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

struct TEXT_VERTEX {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TEXT_VERTEX) == 28);

RENDER_TEST_CONTEXT::OPTIONS WindowOptions(int32_t width, int32_t height, bool openGl = false) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = openGl ? RENDER_TEST_CONTEXT::DEVICE::OPENGL : RENDER_TEST_CONTEXT::DEVICE::RECORDING;
  options.windowWidth = width;
  options.windowHeight = height;
  return options;
}

// A font whose 'A' is 10 x 10 texels at (10, 20), 'B' 1 x 2 texels, '.'
// has an offset of 3; space width 12, spacing 2.
void FillTestFont(DISPLAY_FONT_DATA& font) {
  font.SetGlyphAt('A', 10, 19, 20, 29, 0);
  font.SetGlyphAt('B', 40, 40, 50, 51, 0);
  font.SetGlyphAt('.', 60, 63, 60, 63, 3);
  font.SetSpaceWidth(12);
  font.SetFloatMetric(2.0f);
}

class ImmediateDrawing : public ::testing::Test {
 protected:
  void Open(const RENDER_TEST_CONTEXT::OPTIONS& options) {
    if (m_context != nullptr) m_context->SetShader(nullptr);
    m_context = nullptr;
    m_test.reset();
    m_test = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
    FillTestFont(m_font);
    m_context->SetTextFont(0, &m_font, &m_shader, nullptr);
  }
  // The reference screen; a viewport one row short of it keeps the text
  // off the 4:3 band that a screen of this aspect would get.
  void SetUp() override {
    Open(WindowOptions(512, 448));
    m_context->SetViewport(0, 0, 512, 447, 0.0f, 1.0f);
  }
  void TearDown() override {
    if (m_context != nullptr) m_context->SetShader(nullptr);
  }
  // The queued vertices, read back from the text buffer.
  std::vector<TEXT_VERTEX> Queued() const {
    std::vector<TEXT_VERTEX> vertices(m_context->GetTextVertexCount());
    if (!vertices.empty())
      m_context->GetTextBuffer()->ReadBack(0, static_cast<uint32_t>(vertices.size() * sizeof(TEXT_VERTEX)),
                                           vertices.data());
    return vertices;
  }
  std::vector<std::string> Lines(const char* prefix) const { return m_test->Recording()->LogLines(prefix); }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
  DISPLAY_FONT_DATA m_font;
  COLOR_PER_VERTEX_SHADER m_shader;
};

TEST_F(ImmediateDrawing, AGlyphBecomesTwoTrianglesOfItsRectangleOnTheReferenceScreen) {
  ASSERT_TRUE(m_context->AddText("A", 100.0f, 200.0f, 8, nullptr));
  std::vector<TEXT_VERTEX> v = Queued();
  ASSERT_EQ(v.size(), 6u);
  // (left, top), (left, bottom), (right, top), (left, bottom), (right, bottom), (right, top).
  const float corners[6][2] = {{100, 190}, {100, 200}, {110, 190}, {100, 200}, {110, 200}, {110, 190}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, corners[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, corners[i][1]) << i;
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
  }
  EXPECT_FLOAT_EQ(v[0].u, 10.0f / 256.0f);
  EXPECT_FLOAT_EQ(v[0].v, 18.5f / 256.0f);
  EXPECT_FLOAT_EQ(v[4].u, 19.5f / 256.0f);
  EXPECT_FLOAT_EQ(v[4].v, 30.5f / 256.0f);
}

TEST_F(ImmediateDrawing, PenAdvancesBySpacingSpacesAndOffsets) {
  struct CASE {
    const char* text;
    int32_t maxCharacters;
    size_t vertices;
    float lastLeft, lastTop, lastBottom;
    TEXT_STYLE style;
    bool styled;
  };
  const CASE cases[] = {
      // 'A' 10 wide + spacing 2: the second starts at 12.
      {"AA", 8, 12, 12.0f, 90.0f, 100.0f, {}, false},
      // Space, a control and 0xA7 advance 12 / 3 each and emit nothing.
      {" \t\xA7" "A", 8, 6, 12.0f, 90.0f, 100.0f, {}, false},
      // Characters beyond the maximum count are ignored.
      {"AAAA", 2, 12, 12.0f, 90.0f, 100.0f, {}, false},
      // The offset moves the glyph down: '.' is 4 x 4 at offset 3.
      {".", 8, 6, 0.0f, 93.0f, 97.0f, {}, false},
      // A style of 200 % doubles sizes and advances; its colour is used.
      {"AA", 8, 12, 24.0f, 80.0f, 100.0f, {200.0f, COLOR(0x80FF0000u), false}, true},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(m_context->AddText(c.text, 0.0f, 100.0f, c.maxCharacters, c.styled ? &c.style : nullptr)) << c.text;
    std::vector<TEXT_VERTEX> v = Queued();
    ASSERT_EQ(v.size(), c.vertices) << c.text;
    const TEXT_VERTEX& last = v[v.size() - 6];
    EXPECT_FLOAT_EQ(last.x, c.lastLeft) << c.text;
    EXPECT_FLOAT_EQ(last.y, c.lastTop) << c.text;
    EXPECT_FLOAT_EQ(v.back().y, c.lastTop) << c.text;
    EXPECT_FLOAT_EQ(v[v.size() - 5].y, c.lastBottom) << c.text;
    EXPECT_EQ(last.colour, c.styled ? 0x80FF0000u : 0xFFFFFFFFu);
    m_context->FlushText();
  }
}

TEST_F(ImmediateDrawing, ATinyGlyphIsDrawnFourByFour) {
  ASSERT_TRUE(m_context->AddText("B", 50.0f, 60.0f, 1, nullptr));
  std::vector<TEXT_VERTEX> v = Queued();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[4].x - v[0].x, 4.0f);
  EXPECT_FLOAT_EQ(v[4].y - v[0].y, 4.0f);
}

TEST_F(ImmediateDrawing, TheBatchTakesWholeTextsOrNothing) {
  EXPECT_TRUE(m_context->AddText(nullptr, 0, 0, 100000, nullptr));
  EXPECT_FALSE(m_context->AddText("A", 0, 0, 513, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 0u);
  std::string full(512, 'A');
  EXPECT_TRUE(m_context->AddText(full.c_str(), 0, 0, 512, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 3072u);
  m_context->FlushText();
  // A text is refused only when the queued vertices plus 6 per character of
  // its maximum would exceed the 3072 of the batch; reaching 3072 exactly is
  // accepted. 500 glyphs queued (3000 vertices): a maximum of 13 (3078) is
  // refused whole, by its maximum, however short the text; a maximum of 12
  // (3072) fills the batch and is accepted.
  std::string many(500, 'A');
  ASSERT_TRUE(m_context->AddText(many.c_str(), 0, 0, 500, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 3000u);
  EXPECT_FALSE(m_context->AddText("AA", 0, 0, 13, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 3000u);
  EXPECT_TRUE(m_context->AddText("AA", 0, 0, 12, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 3012u);
  // The first lock of a batch discards, the next ones append.
  std::vector<std::string> locks = Lines("LockVertexBuffer");
  ASSERT_GE(locks.size(), 3u);
  EXPECT_NE(locks[locks.size() - 2].find("flags=0x2000"), std::string::npos) << locks[locks.size() - 2];
  EXPECT_NE(locks.back().find("offset=84000"), std::string::npos) << locks.back();
  EXPECT_NE(locks.back().find("flags=0x1000"), std::string::npos) << locks.back();
  // No font: nothing can be queued.
  m_context->FlushText();
  m_context->SetTextFont(0, nullptr, &m_shader, nullptr);
  EXPECT_FALSE(m_context->AddText("A", 0, 0, 1, nullptr));
  EXPECT_EQ(m_context->GetTextVertexCount(), 0u);
}

TEST_F(ImmediateDrawing, AClipRectangleCutsGlyphsAndTheirTextureAndDropsThoseOutside) {
  // Glyph 'A' at x 0..10, y 90..100; the rectangle keeps x 5..100, y 95..200.
  const TEXT_CLIP_RECT clip{5, 100, 95, 200};
  m_context->SetTextFont(0, &m_font, &m_shader, &clip);
  ASSERT_TRUE(m_context->AddText("A", 0.0f, 100.0f, 1, nullptr));
  std::vector<TEXT_VERTEX> v = Queued();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 5.0f);
  EXPECT_FLOAT_EQ(v[0].y, 95.0f);
  EXPECT_FLOAT_EQ(v[0].u, 15.0f / 256.0f);   // moved in by the 5 cut texels
  EXPECT_FLOAT_EQ(v[0].v, 23.5f / 256.0f);
  EXPECT_FLOAT_EQ(v[4].x, 10.0f);
  m_context->FlushText();
  // Wholly outside (left of the rectangle): nothing; the pen still moves,
  // to the glyph's right edge without the spacing. Touching counts inside.
  const TEXT_CLIP_RECT right{21, 400, 0, 400};
  m_context->SetTextFont(0, &m_font, &m_shader, &right);
  ASSERT_TRUE(m_context->AddText("AAA", -10.0f, 100.0f, 3, nullptr));
  v = Queued();
  // First glyph -10..0 is dropped (pen to 0); second 0..10 dropped (pen to
  // 10); the third 10..20 ends before 21: dropped too.
  EXPECT_TRUE(v.empty());
  ASSERT_TRUE(m_context->AddText("AAA", -9.0f, 100.0f, 3, nullptr));
  v = Queued();
  ASSERT_EQ(v.size(), 6u);  // the third, 11..21, touches the rectangle
  EXPECT_FLOAT_EQ(v[0].x, 21.0f);
  EXPECT_FLOAT_EQ(v[4].x, 21.0f);
  m_context->FlushText();
  m_context->SetTextFont(0, &m_font, &m_shader, nullptr);
}

TEST_F(ImmediateDrawing, AWideScreenKeepsTextInTheCentred43BandAndTheWideFlagPullsIt) {
  Open(WindowOptions(1280, 720));
  ASSERT_TRUE(m_context->AddText("A", 0.0f, 100.0f, 1, nullptr));
  std::vector<TEXT_VERTEX> v = Queued();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].x, 160.0f, 0.01f);
  // 10 texels x 2.5 = 25 pixels, squeezed by (4/3) / (16/9).
  EXPECT_NEAR(v[4].x, 160.0f + 25.0f * 0.75f, 0.01f);
  m_context->FlushText();

  // A viewport smaller than the screen: no band.
  m_context->SetViewport(0, 0, 640, 360, 0.0f, 1.0f);
  ASSERT_TRUE(m_context->AddText("A", 0.0f, 100.0f, 1, nullptr));
  EXPECT_NEAR(Queued()[0].x, 0.0f, 0.01f);
  m_context->FlushText();

  // The widescreen flag on a wide display moves x an eighth towards 256.
  const TEXT_STYLE wide{100.0f, COLOR(0xFFFFFFFFu), true};
  const TEXT_STYLE plain{100.0f, COLOR(0xFFFFFFFFu), false};
  const float aspect = m_context->GetDisplayAspect();
  ASSERT_TRUE(m_context->AddText("A", 0.0f, 100.0f, 1, &wide));
  ASSERT_TRUE(m_context->AddText("A", 0.0f, 100.0f, 1, &plain));
  v = Queued();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[6].x, 0.0f, 0.01f);
  EXPECT_NEAR(v[0].x, aspect > 1.5f ? 32.0f : 0.0f, 0.01f);
  m_context->FlushText();
}

TEST_F(ImmediateDrawing, FlushDrawsTheBatchInOneCallAndNothingWhenEmpty) {
  TEXTURE_DX fontTexture;
  m_shader.SetFontTexture(&fontTexture);
  m_context->SetCullMode(2);
  m_test->DeviceLog().clear();
  m_context->FlushText();
  EXPECT_TRUE(Lines("DrawPrimitive").empty());
  EXPECT_EQ(m_context->GetCullMode(), 2);
  EXPECT_FALSE(m_context->IsInScene());

  ASSERT_TRUE(m_context->AddText("AAA", 0.0f, 100.0f, 3, nullptr));
  const uint32_t draws = m_context->GetDrawCallCount();
  m_test->DeviceLog().clear();
  m_context->FlushText();
  EXPECT_EQ(Lines("DrawPrimitive"), (std::vector<std::string>{"DrawPrimitive type=4 start=0 count=6"}));
  EXPECT_EQ(Lines("SetStreamSource"), (std::vector<std::string>{"SetStreamSource 0 offset=0 stride=28"}));
  EXPECT_EQ(m_context->GetDrawCallCount(), draws + 1);
  EXPECT_EQ(m_context->GetTextVertexCount(), 0u);
  EXPECT_EQ(m_context->GetCullMode(), 2);
  // Culling off during the draw, back after; modulated texture and diffuse.
  const std::vector<std::string> cull = Lines("SetRenderState 22 ");
  ASSERT_EQ(cull.size(), 2u);
  EXPECT_EQ(cull[0], "SetRenderState 22 1");
  EXPECT_EQ(m_context->GetStageCache().GetColorOp(0), 3u);  // modulate
  EXPECT_EQ(m_context->GetStageCache().GetColorOp(1), 0u);  // disable
  EXPECT_EQ(m_context->GetStateCache().GetSourceBlend(), 2u);  // source alpha
  EXPECT_EQ(m_context->GetStateCache().GetDestBlend(), 3u);    // its inverse
  EXPECT_EQ(m_context->GetBoundTexture(0), &fontTexture);
  m_context->SetTexture(0, nullptr);
  m_shader.SetFontTexture(nullptr);
}

TEST_F(ImmediateDrawing, DebugPrimitivesDrawOnePrimitiveFromMemoryWithTheirStates) {
  struct CASE {
    const char* name;
    std::string draw;
    uint32_t stride;
  };
  const VECTOR points[3] = {VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)};
  const COLOR_FLOAT opaque(1.0f, 1.0f, 0.5f, 0.0f);
  const COLOR_FLOAT half(0.5f, 1.0f, 0.5f, 0.0f);
  for (int kind = 0; kind < 4; ++kind) {
    for (const COLOR_FLOAT& colour : {opaque, half}) {
      m_context->GetStateCache().SetAlphaBlendEnable(false);
      m_context->GetStateCache().SetLighting(true);
      m_test->DeviceLog().clear();
      bool blendDuringDraw = false;
      switch (kind) {
        case 0: m_context->DrawPoint(points[0], 0, colour); break;
        case 1: m_context->DrawLine(points, colour); break;
        case 2: m_context->DrawTriangle(points, colour); break;
        default: m_context->DrawDebugPrimitive(points, colour); break;
      }
      const char* expected[4] = {"DrawPrimitive type=1 start=0 count=1", "DrawPrimitive type=2 start=0 count=1",
                                 "DrawPrimitive type=4 start=0 count=1", "DrawPrimitive type=2 start=0 count=1"};
      EXPECT_EQ(Lines("DrawPrimitive"), (std::vector<std::string>{expected[kind]})) << kind;
      const uint32_t stride = kind == 3 ? 20u : 16u;
      EXPECT_EQ(Lines("SetStreamSource"),
                (std::vector<std::string>{"SetStreamSource 0 offset=0 stride=" + std::to_string(stride)}));
      const std::vector<std::string> blends = Lines("SetRenderState 27 ");
      blendDuringDraw = !blends.empty() && blends.front() == "SetRenderState 27 1";
      EXPECT_EQ(blendDuringDraw, colour.a != 1.0f) << kind;
      EXPECT_FALSE(m_context->GetStateCache().IsAlphaBlendEnabled()) << "restored";
      EXPECT_FALSE(m_context->IsInScene());
      if (kind == 0) {
        EXPECT_EQ(m_context->GetStageCache().GetColorOp(0), 0u);  // disabled
      } else {
        EXPECT_EQ(m_context->GetStageCache().GetColorOp(0), 1u);  // select argument 1
        EXPECT_EQ(m_context->GetStateCache().GetSourceBlend(), 1u);  // one
        EXPECT_EQ(m_context->GetStateCache().GetDestBlend(), 0u);    // zero
      }
      // The triangle puts the lighting back; the others leave it off.
      EXPECT_EQ(m_context->GetStateCache().IsLighting(), kind == 2) << kind;
    }
  }
  // The triangle draws without culling and restores the mode.
  m_context->SetCullMode(1);
  m_test->DeviceLog().clear();
  m_context->DrawTriangle(points, opaque);
  EXPECT_EQ(Lines("SetRenderState 22 "), (std::vector<std::string>{"SetRenderState 22 1", "SetRenderState 22 2"}));
  EXPECT_EQ(m_context->GetCullMode(), 1);
}

TEST_F(ImmediateDrawing, AxesAndPlanesAreLines) {
  m_test->DeviceLog().clear();
  m_context->DrawAxes(VECTOR(1, 2, 3), 2.0f);
  EXPECT_EQ(Lines("DrawPrimitive").size(), 3u);
  m_test->DeviceLog().clear();
  PLANE plane;
  plane.Set(0.0f, 1.0f, 0.0f, -2.0f);  // y = 2
  m_context->DrawPlane(plane, VECTOR(5, 0, 5), 1.0f, COLOR_FLOAT(1, 1, 1, 1));
  EXPECT_EQ(Lines("DrawPrimitive").size(), 5u);
}

TEST(ResultTexts, CodesGiveTheirTextsAndOthersTheInvalidText) {
  struct CASE {
    uint32_t code;
    const char* text;
  };
  const CASE cases[] = {
      {0x88760868u, "The device is lost and cannot be restored at the current time, so rendering is not possible."},
      {0u, "No error occurred."},
      {0x8876086Cu, "The method call is invalid. For example, a method's parameter may have an invalid value."},
      {1u, "Invalid error code !!!"},
      {0x88760820u, "Invalid error code !!!"},
  };
  for (const CASE& c : cases) {
    const int32_t code = static_cast<int32_t>(c.code);
    EXPECT_STREQ(RENDER_CONTEXT::GetErrorText(&code).GetBuffer(), c.text);
  }
  EXPECT_STREQ(RENDER_CONTEXT::GetErrorText(nullptr).GetBuffer(), "Invalid error code !!!");
  // Every failure the graphics device answers has its text.
  for (int32_t code : {PLATFORM::GFX_ERR_NOTAVAILABLE, PLATFORM::GFX_ERR_INVALIDCALL,
                       PLATFORM::GFX_ERR_OUTOFVIDEOMEMORY, PLATFORM::GFX_ERR_OUTOFMEMORY,
                       PLATFORM::GFX_ERR_DEVICELOST})
    EXPECT_STRNE(RENDER_CONTEXT::GetErrorText(&code).GetBuffer(), "Invalid error code !!!") << code;
}

// ---------------------------------------------------------------- real pixels

#define SKIP_WITHOUT_GL()                                                          \
  do {                                                                             \
    std::string reason;                                                            \
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason; \
  } while (0)

// A 256 x 256 font texture: white texels with full alpha inside the glyph
// rectangles, transparent elsewhere.
std::unique_ptr<TEXTURE_DX> MakeFontTexture(const DISPLAY_FONT_DATA& font) {
  auto texture = std::make_unique<TEXTURE_DX>();
  const uint32_t size = 256 * 256 * 4;
  auto* pixels = new uint8_t[size];
  std::memset(pixels, 0, size);
  for (int32_t code = 33; code < 256; ++code) {
    const FONT_GLYPH& g = font.GetGlyph(code - 33);
    if (g.right == 0 && g.bottom == 0) continue;
    for (int32_t y = g.top; y <= g.bottom + 1; ++y)
      for (int32_t x = g.left; x <= g.right; ++x) std::memset(pixels + (size_t(y) * 256 + size_t(x)) * 4, 0xFF, 4);
  }
  texture->SetPixels(pixels, size, 256, 256, 3, 32);
  return texture;
}

// The font for the batch; blending on, no depth test, lighting or fog.
void PrepareTextStates(RENDER_CONTEXT* context, DISPLAY_FONT_DATA* font, SHADER_ABC* shader) {
  context->SetTextFont(0, font, shader, nullptr);
  context->GetStateCache().SetAlphaBlendEnable(true);
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetLighting(false);
  context->GetStateCache().SetFogEnable(false);
}

TEST(ImmediateDrawingGl, AStringCoversItsGlyphRectangles) {
  SKIP_WITHOUT_GL();
  RENDER_TEST_CONTEXT test(WindowOptions(512, 448, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  DISPLAY_FONT_DATA font;
  font.SetGlyphAt('A', 8, 23, 8, 23, 0);  // 16 x 16
  font.SetGlyphAt('B', 40, 47, 8, 39, 0);  // 8 x 32
  font.SetSpaceWidth(24);
  auto texture = MakeFontTexture(font);
  ASSERT_TRUE(texture->Upload2D(1));
  COLOR_PER_VERTEX_SHADER shader;
  shader.SetFontTexture(texture.get());
  PrepareTextStates(context, &font, &shader);
  context->SetViewport(0, 0, 512, 447, 0.0f, 1.0f);  // no 4:3 band
  const TEXT_STYLE green{100.0f, COLOR(0xFF00FF00u), false};
  // "A B" at (100, 200): A covers 100..116 x 184..200, the space moves 8,
  // B covers 124..132 x 168..200.
  ASSERT_TRUE(context->AddText("A B", 100.0f, 200.0f, 3, &green));
  context->FlushText();
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 512u * 448u);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 512 + size_t(x)] & 0x00FFFFFFu; };
  // Inside the rectangles (away from the filtered edge texels) and outside.
  EXPECT_EQ(at(104, 188), 0x0000FF00u);
  EXPECT_EQ(at(112, 197), 0x0000FF00u);
  EXPECT_EQ(at(127, 172), 0x0000FF00u);
  EXPECT_EQ(at(129, 197), 0x0000FF00u);
  EXPECT_EQ(at(120, 190), 0u) << "the space emits nothing";
  EXPECT_EQ(at(108, 180), 0u) << "above A";
  EXPECT_EQ(at(128, 164), 0u) << "above B";
  EXPECT_EQ(at(136, 190), 0u) << "right of B";
  EXPECT_EQ(at(108, 203), 0u) << "below the line";
  context->SetShader(nullptr);
}

TEST(ImmediateDrawingGl, OnAWideScreenTextGivenAtZeroStartsAtTheBand) {
  SKIP_WITHOUT_GL();
  RENDER_TEST_CONTEXT test(WindowOptions(1280, 720, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  DISPLAY_FONT_DATA font;
  font.SetGlyphAt('A', 8, 23, 8, 23, 0);  // 16 texels: 40 x 25.7 pixels, squeezed to 30 wide
  auto texture = MakeFontTexture(font);
  ASSERT_TRUE(texture->Upload2D(1));
  COLOR_PER_VERTEX_SHADER shader;
  shader.SetFontTexture(texture.get());
  PrepareTextStates(context, &font, &shader);
  ASSERT_TRUE(context->AddText("A", 0.0f, 300.0f, 1, nullptr));
  context->FlushText();
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 1280u * 720u);
  // The first lit column of the row through the glyph's middle.
  int first = -1;
  for (int x = 0; x < 1280 && first < 0; ++x)
    if ((pixels[size_t(290) * 1280 + size_t(x)] & 0x00FF0000u) > 0x00800000u) first = x;
  EXPECT_NEAR(first, 160, 1);
  context->SetShader(nullptr);
}

TEST(ImmediateDrawingGl, ADebugScreenLineLightsItsPixels) {
  SKIP_WITHOUT_GL();
  RENDER_TEST_CONTEXT test(WindowOptions(400, 200, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetFogEnable(false);
  // From (10 %, 50 %) to (90 %, 50 %): y = 100 from x = 40 to 360.
  const VECTOR ends[2] = {VECTOR(10, 50, 0), VECTOR(90, 50, 0)};
  context->DrawDebugPrimitive(ends, COLOR_FLOAT(1.0f, 1.0f, 0.0f, 0.0f));
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 400u * 200u);
  int lit = 0;
  for (int y = 99; y <= 100; ++y)
    for (int x = 50; x < 350; ++x) lit += (pixels[size_t(y) * 400 + size_t(x)] & 0x00FFFFFFu) == 0x00FF0000u;
  EXPECT_GE(lit, 290);
  EXPECT_EQ(pixels[size_t(50) * 400 + 200] & 0x00FFFFFFu, 0u);
}

}  // namespace
}  // namespace VYN::KCORE

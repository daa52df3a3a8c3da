// The OpenGL device's fixed-function programs on real pixels (EGL
// surfaceless, Mesa llvmpipe): small quads drawn with one state each, read
// back and compared with the value the classic pipeline's formulas give,
// within a small tolerance. Skipped where EGL cannot be set up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "Platform/Sources/Render/OpenGlReference.h"

namespace VYN::PLATFORM {
namespace {

constexpr uint32_t kSize = 64;

// Pre-transformed vertex: window position, reciprocal w, two colours, one set.
struct SCREEN_VERTEX {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
// Untransformed vertex: position, three weights, normal, colour, one set.
struct MODEL_VERTEX {
  float x, y, z;
  float w0, w1, w2;
  float nx, ny, nz;
  uint32_t diffuse;
  float u, v;
};

uint32_t Bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

GFX_MATRIX Identity() {
  GFX_MATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// A left-handed perspective for row vectors, depth 0 to 1 (w = view z).
GFX_MATRIX Perspective(float fov, float nearZ, float farZ) {
  GFX_MATRIX m{};
  float c = 1.0f / std::tan(fov * 0.5f), q = farZ / (farZ - nearZ);
  m.m[0][0] = c;
  m.m[1][1] = c;
  m.m[2][2] = q;
  m.m[2][3] = 1.0f;
  m.m[3][2] = -nearZ * q;
  return m;
}

class FixedFunctionGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_system = CreateSurfacelessGraphicsSystem(); }
  static void TearDownTestSuite() {
    if (s_system != nullptr) s_system->Release();
    s_system = nullptr;
  }

  void SetUp() override {
    if (s_system == nullptr) GTEST_SKIP() << "no EGL surfaceless OpenGL: " << GetOpenGlError();
    GFX_PRESENT_PARAMETERS p{};
    p.backBufferWidth = p.backBufferHeight = kSize;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = GFX_FMT_D24S8;
    ASSERT_EQ(s_system->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &p, &m_device), GFX_OK);
    const GFX_VERTEX_ELEMENT screen[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                         {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                         {0, 20, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 1},
                                         {0, 24, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                         GFX_DECL_END};
    const GFX_VERTEX_ELEMENT model[] = {{0, 0, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
                                        {0, 12, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_BLENDWEIGHT, 0},
                                        {0, 24, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_NORMAL, 0},
                                        {0, 40, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                        GFX_DECL_END};
    const GFX_VERTEX_ELEMENT coloured[] = {{0, 0, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
                                           {0, 36, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                           GFX_DECL_END};
    ASSERT_EQ(m_device->CreateVertexDeclaration(screen, &m_screen), GFX_OK);
    ASSERT_EQ(m_device->CreateVertexDeclaration(model, &m_model), GFX_OK);
    ASSERT_EQ(m_device->CreateVertexDeclaration(coloured, &m_coloured), GFX_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(64 * 1024, GFX_USAGE_DYNAMIC, 0, GFX_POOL_DEFAULT, &m_buffer), GFX_OK);
    // A plain start: no culling, depth, lighting, fog, blending or specular.
    SetStates({{GFX_RS_CULLMODE, GFX_CULL_NONE},
               {GFX_RS_ZENABLE, 0},
               {GFX_RS_LIGHTING, 0},
               {GFX_RS_SPECULARENABLE, 0},
               {GFX_RS_FOGENABLE, 0}});
    SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
    Clear(0xFF000000u);
  }
  void TearDown() override {
    for (GFX_TEXTURE* texture : m_textures) texture->Release();
    if (m_buffer != nullptr) m_buffer->Release();
    for (GFX_DECLARATION* d : {m_screen, m_model, m_coloured})
      if (d != nullptr) d->Release();
    if (m_device != nullptr) m_device->Release();
  }

  struct STATE {
    uint32_t state, value;
  };
  void SetStates(std::initializer_list<STATE> states) {
    for (const STATE& s : states) m_device->SetRenderState(s.state, s.value);
  }
  void SetStage(uint32_t stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
                uint32_t alphaArg1, uint32_t alphaArg2 = GFX_TA_CURRENT) {
    m_device->SetTextureStageState(stage, GFX_TSS_COLOROP, colorOp);
    m_device->SetTextureStageState(stage, GFX_TSS_COLORARG1, colorArg1);
    m_device->SetTextureStageState(stage, GFX_TSS_COLORARG2, colorArg2);
    m_device->SetTextureStageState(stage, GFX_TSS_ALPHAOP, alphaOp);
    m_device->SetTextureStageState(stage, GFX_TSS_ALPHAARG1, alphaArg1);
    m_device->SetTextureStageState(stage, GFX_TSS_ALPHAARG2, alphaArg2);
  }
  void Clear(uint32_t colour) {
    m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL, colour, 1.0f, 0);
  }
  // A texture of B, G, R, A texels (rows from the top).
  GFX_TEXTURE* Texture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
    GFX_TEXTURE* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &texture), GFX_OK);
    void* bits = nullptr;
    uint32_t pitch = 0;
    texture->LockRect(0, 0, &bits, &pitch);
    for (uint32_t y = 0; y < height; ++y)
      memcpy(static_cast<uint8_t*>(bits) + y * pitch, &texels[y * width], width * 4);
    texture->UnlockRect(0, 0);
    m_textures.push_back(texture);
    return texture;
  }
  void Draw(GFX_DECLARATION* declaration, const void* vertices, uint32_t stride, uint32_t count,
            uint32_t type = GFX_PT_TRIANGLELIST) {
    void* data = nullptr;
    ASSERT_EQ(m_buffer->Lock(0, count * stride, &data, GFX_LOCK_DISCARD), GFX_OK);
    memcpy(data, vertices, count * stride);
    m_buffer->Unlock();
    m_device->SetVertexDeclaration(declaration);
    m_device->SetStreamSource(0, m_buffer, 0, stride);
    uint32_t primitives = type == GFX_PT_POINTLIST ? count : count / 3;
    ASSERT_EQ(m_device->DrawPrimitive(type, 0, primitives), GFX_OK);
  }
  // A window-space quad from (x1, y1) to (x2, y2), texture coordinates 0 to 1.
  void ScreenQuad(float x1, float y1, float x2, float y2, uint32_t diffuse, uint32_t specular = 0, float z = 0.5f,
                  float rhw = 1.0f) {
    SCREEN_VERTEX v[6] = {{x1, y1, z, rhw, diffuse, specular, 0, 0}, {x2, y1, z, rhw, diffuse, specular, 1, 0},
                          {x1, y2, z, rhw, diffuse, specular, 0, 1}, {x2, y1, z, rhw, diffuse, specular, 1, 0},
                          {x2, y2, z, rhw, diffuse, specular, 1, 1}, {x1, y2, z, rhw, diffuse, specular, 0, 1}};
    Draw(m_screen, v, sizeof(SCREEN_VERTEX), 6);
  }
  // A model-space quad centred on (x, y, z), half size s, normal n, weights w.
  void ModelQuad(float x, float y, float z, float s, const float n[3], const float w[3] = nullptr,
                 GFX_DECLARATION* declaration = nullptr, uint32_t diffuse = 0xFFFFFFFFu) {
    const float weights[3] = {w ? w[0] : 0.0f, w ? w[1] : 0.0f, w ? w[2] : 0.0f};
    auto corner = [&](float dx, float dy, float u, float v) {
      return MODEL_VERTEX{x + dx, y + dy, z, weights[0], weights[1], weights[2], n[0], n[1], n[2], diffuse, u, v};
    };
    MODEL_VERTEX v[6] = {corner(-s, s, 0, 0), corner(s, s, 1, 0),   corner(-s, -s, 0, 1),
                         corner(s, s, 1, 0),  corner(s, -s, 1, 1), corner(-s, -s, 0, 1)};
    Draw(declaration != nullptr ? declaration : m_model, v, sizeof(MODEL_VERTEX), 6);
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels(kSize * kSize);
    m_device->ReadBackBuffer(pixels.data());
    return pixels;
  }
  uint32_t PixelAt(uint32_t x, uint32_t y) { return Pixels()[y * kSize + x]; }
  // The pixel under a camera-space point with the identity projection.
  uint32_t PixelAtNdc(float x, float y) {
    return PixelAt(static_cast<uint32_t>((x + 1.0f) * 0.5f * kSize), static_cast<uint32_t>((1.0f - y) * 0.5f * kSize));
  }

  static GFX_SYSTEM* s_system;
  GFX_DEVICE* m_device = nullptr;
  GFX_DECLARATION* m_screen = nullptr;
  GFX_DECLARATION* m_model = nullptr;
  GFX_DECLARATION* m_coloured = nullptr;
  GFX_BUFFER* m_buffer = nullptr;
  std::vector<GFX_TEXTURE*> m_textures;
};

GFX_SYSTEM* FixedFunctionGl::s_system = nullptr;

// Expects each channel (A, R, G, B) within the tolerance.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                                   \
  do {                                                                                                  \
    uint32_t a_ = (actual), e_ = (expected);                                                            \
    for (int shift : {24, 16, 8, 0})                                                                    \
      EXPECT_NEAR(static_cast<int>(Channel(a_, shift)), static_cast<int>(Channel(e_, shift)), tolerance) \
          << std::hex << "actual 0x" << a_ << " expected 0x" << e_ << " shift " << std::dec << shift;    \
  } while (0)

// ---------------------------------------------------------------- the combiner

struct RGBA {
  float r, g, b, a;
};
RGBA Unpack(uint32_t c) {
  return {static_cast<float>(Channel(c, 16)) / 255.0f, static_cast<float>(Channel(c, 8)) / 255.0f,
          static_cast<float>(Channel(c, 0)) / 255.0f, static_cast<float>(Channel(c, 24)) / 255.0f};
}
uint32_t Pack(RGBA c) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// The classic combiner on one channel.
float Combine(uint32_t op, float a1, float a2, float alpha1) {
  switch (op) {
    case GFX_TOP_SELECTARG1: return a1;
    case GFX_TOP_SELECTARG2: return a2;
    case GFX_TOP_MODULATE: return a1 * a2;
    case GFX_TOP_MODULATE2X: return 2 * a1 * a2;
    case GFX_TOP_MODULATE4X: return 4 * a1 * a2;
    case GFX_TOP_ADD: return a1 + a2;
    case GFX_TOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case GFX_TOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
    case GFX_TOP_SUBTRACT: return a1 - a2;
    case GFX_TOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case GFX_TOP_MODULATEALPHA_ADDCOLOR: return a1 + alpha1 * a2;
    case GFX_TOP_MODULATEINVALPHA_ADDCOLOR: return (1 - alpha1) * a2 + a1;
    default: return -1;
  }
}

// A system keeps its probe's context for its first device (the suite's
// first test draws on such a context, the others on fresh ones). A system
// released without making a device takes that context along and leaves the
// context current on the thread, a later device's, as it was.
TEST_F(FixedFunctionGl, ASystemReleasedWithoutADeviceLeavesTheCurrentDeviceDrawing) {
  GFX_SYSTEM* idle = CreateSurfacelessGraphicsSystem();
  GFX_SYSTEM* used = CreateSurfacelessGraphicsSystem();
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(used, nullptr);
  GFX_PRESENT_PARAMETERS p{};
  p.backBufferWidth = p.backBufferHeight = kSize;
  p.windowed = true;
  GFX_DEVICE* device = nullptr;
  ASSERT_EQ(used->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &p, &device), GFX_OK);
  idle->Release();
  device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF204060u, 1.0f, 0);
  std::vector<uint32_t> pixels(kSize * kSize);
  device->ReadBackBuffer(pixels.data());
  EXPECT_EQ(pixels[kSize * kSize / 2] & 0xFFFFFFu, 0x204060u);
  device->Release();
  used->Release();
}

TEST_F(FixedFunctionGl, EachStageOperationAndArgumentModifier) {
  const uint32_t diffuse = 0xC0806040u;  // a 0.75, r 0.5, g 0.376, b 0.25
  const uint32_t factor = 0x40C0A020u;   // a 0.25, r 0.75, g 0.63, b 0.125
  const uint32_t specular = 0x00E01080u;
  struct CASE {
    uint32_t op, arg1, arg2;
  };
  std::vector<CASE> cases;
  for (uint32_t op : {GFX_TOP_SELECTARG1, GFX_TOP_SELECTARG2, GFX_TOP_MODULATE, GFX_TOP_MODULATE2X, GFX_TOP_MODULATE4X,
                      GFX_TOP_ADD, GFX_TOP_ADDSIGNED, GFX_TOP_ADDSIGNED2X, GFX_TOP_SUBTRACT, GFX_TOP_ADDSMOOTH,
                      GFX_TOP_MODULATEALPHA_ADDCOLOR, GFX_TOP_MODULATEINVALPHA_ADDCOLOR})
    cases.push_back({op, GFX_TA_DIFFUSE, GFX_TA_TFACTOR});
  // Argument sources and modifiers.
  for (uint32_t arg : {GFX_TA_SPECULAR, GFX_TA_DIFFUSE | GFX_TA_COMPLEMENT, GFX_TA_TFACTOR | GFX_TA_ALPHAREPLICATE,
                       GFX_TA_DIFFUSE | GFX_TA_COMPLEMENT | GFX_TA_ALPHAREPLICATE, GFX_TA_CURRENT})
    cases.push_back({GFX_TOP_SELECTARG1, arg, GFX_TA_DIFFUSE});
  m_device->SetRenderState(GFX_RS_TEXTUREFACTOR, factor);
  auto value = [&](uint32_t arg) {
    uint32_t source = arg & GFX_TA_SELECTMASK;
    RGBA c = Unpack(source == GFX_TA_TFACTOR ? factor : source == GFX_TA_SPECULAR ? specular : diffuse);
    if (arg & GFX_TA_ALPHAREPLICATE) c = {c.a, c.a, c.a, c.a};
    if (arg & GFX_TA_COMPLEMENT) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    return c;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const CASE& c = cases[i];
    // The colour-only operations take the first argument's alpha.
    bool colourOnly = c.op == GFX_TOP_MODULATEALPHA_ADDCOLOR || c.op == GFX_TOP_MODULATEINVALPHA_ADDCOLOR;
    SetStage(0, c.op, c.arg1, c.arg2, colourOnly ? GFX_TOP_SELECTARG1 : c.op, c.arg1, c.arg2);
    float x = static_cast<float>((i % 8) * 8), y = static_cast<float>((i / 8) * 8);
    ScreenQuad(x, y, x + 8, y + 8, diffuse, specular);
    RGBA a1 = value(c.arg1), a2 = value(c.arg2);
    RGBA expected{Combine(c.op, a1.r, a2.r, a1.a), Combine(c.op, a1.g, a2.g, a1.a), Combine(c.op, a1.b, a2.b, a1.a),
                  Combine(c.op, a1.a, a2.a, a1.a)};
    if (c.op == GFX_TOP_MODULATEALPHA_ADDCOLOR || c.op == GFX_TOP_MODULATEINVALPHA_ADDCOLOR) expected.a = a1.a;
    SCOPED_TRACE(testing::Message() << "case " << i << " op " << c.op << " arg1 0x" << std::hex << c.arg1);
    EXPECT_COLOUR_NEAR(PixelAt(static_cast<uint32_t>(x) + 4, static_cast<uint32_t>(y) + 4), Pack(expected), 2);
  }
}

TEST_F(FixedFunctionGl, Modulate2XSaturatesAndStagesChainThroughCurrentAndTemp) {
  // 0.8 x 0.9 x 2 = 1.44: one, never wrapped; then stage 1 halves current.
  m_device->SetRenderState(GFX_RS_TEXTUREFACTOR, 0xFFE6E680u);  // r, g 0.9, b 0.5
  SetStage(0, GFX_TOP_MODULATE2X, GFX_TA_DIFFUSE, GFX_TA_TFACTOR, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ScreenQuad(0, 0, 8, 8, 0xFFCCCCCCu);
  EXPECT_COLOUR_NEAR(PixelAt(4, 4), 0xFFFFFFCCu, 2);
  SetStage(1, GFX_TOP_MODULATE, GFX_TA_CURRENT, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_CURRENT);
  ScreenQuad(8, 0, 16, 8, 0xFF808080u);
  // Stage 0: 2 x 0.5 x (0.9, 0.9, 0.5) = (0.9, 0.9, 0.5); stage 1 times 0.5.
  EXPECT_COLOUR_NEAR(PixelAt(12, 4), Pack({0.9f * 0.502f, 0.9f * 0.502f, 0.502f * 0.502f, 1.0f}), 2);
  // Stage 0 into the temporary register: stage 1 reads it, current stays diffuse.
  m_device->SetTextureStageState(0, GFX_TSS_RESULTARG, GFX_TA_TEMP);
  SetStage(1, GFX_TOP_ADD, GFX_TA_TEMP, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_CURRENT);
  ScreenQuad(16, 0, 24, 8, 0xFF202020u);
  float t = std::min(2.0f * 0.1255f * 0.9f, 1.0f);
  EXPECT_COLOUR_NEAR(PixelAt(20, 4), Pack({t + 0.1255f, t + 0.1255f, 2.0f * 0.1255f * 0.502f + 0.1255f, 1.0f}), 2);
}

TEST_F(FixedFunctionGl, TextureBlendsAndDotProduct) {
  GFX_TEXTURE* texture = Texture(1, 1, {0x80FF8000u});  // a 0.5, r 1, g 0.5, b 0
  m_device->SetTexture(0, texture);
  SetStage(0, GFX_TOP_BLENDTEXTUREALPHA, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  ScreenQuad(0, 0, 8, 8, 0xFF0000FFu);
  EXPECT_COLOUR_NEAR(PixelAt(4, 4), Pack({0.5f, 0.25f, 0.5f, 0.502f}), 2);
  // The texture's inverse alpha and the current alpha, replicated.
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE | GFX_TA_COMPLEMENT | GFX_TA_ALPHAREPLICATE, GFX_TA_CURRENT,
           GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  SetStage(1, GFX_TOP_MODULATE, GFX_TA_CURRENT, GFX_TA_CURRENT | GFX_TA_ALPHAREPLICATE, GFX_TOP_SELECTARG1,
           GFX_TA_CURRENT);
  ScreenQuad(24, 0, 32, 8, 0xFF0000FFu);
  EXPECT_COLOUR_NEAR(PixelAt(28, 4), Pack({0.498f * 0.502f, 0.498f * 0.502f, 0.498f * 0.502f, 0.502f}), 2);
  m_device->SetTextureStageState(1, GFX_TSS_COLOROP, GFX_TOP_DISABLE);
  // Dot product of (2c - 1): texture (1, 0, -1) . diffuse (1, 1, 0.0039) = ~1, in every channel.
  SetStage(0, GFX_TOP_DOTPRODUCT3, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  ScreenQuad(8, 0, 16, 8, 0xFFFFFF80u);
  float dot = (1.0f) * (1.0f) + (0.0039f) * (1.0f) + (-1.0f) * (0.0039f);
  EXPECT_COLOUR_NEAR(PixelAt(12, 4), Pack({dot, dot, dot, dot}), 2);
  SetStage(0, GFX_TOP_DOTPRODUCT3, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  ScreenQuad(16, 0, 24, 8, 0xFFC08040u);  // (0.5, 0, -0.5) . (1, 0, -1) = 1.0 - 0.5 ... per (2c - 1)
  float d2 = (2 * 0.753f - 1) * 1.0f + (2 * 0.502f - 1) * 0.0039f + (2 * 0.251f - 1) * -1.0f;
  EXPECT_COLOUR_NEAR(PixelAt(20, 4), Pack({d2, d2, d2, d2}), 3);
}

TEST_F(FixedFunctionGl, APretransformedQuadCopiesATextureTexelForTexel) {
  std::vector<uint32_t> texels(8 * 8);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (i * 0x040A13u & 0xFFFFFFu);
  m_device->SetTexture(0, Texture(8, 8, texels));
  m_device->SetSamplerState(0, GFX_SAMP_MINFILTER, GFX_TEXF_LINEAR);
  m_device->SetSamplerState(0, GFX_SAMP_MAGFILTER, GFX_TEXF_LINEAR);
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  // The classic half-pixel offset puts texel centres on pixel centres.
  ScreenQuad(10 - 0.5f, 20 - 0.5f, 18 - 0.5f, 28 - 0.5f, 0xFFFFFFFFu);
  std::vector<uint32_t> pixels = Pixels();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixels[(20 + y) * kSize + 10 + x], texels[y * 8 + x]) << x << "," << y;
  EXPECT_EQ(pixels[19 * kSize + 10], 0xFF000000u);
  EXPECT_EQ(pixels[20 * kSize + 18], 0xFF000000u);
}

// ---------------------------------------------------------------- lights

struct LIGHT_CASE {
  const char* name;
  uint32_t type;
  float range;
  float theta, phi, falloff;
  float direction[3];
};

TEST_F(FixedFunctionGl, EachLightTypeInsideAndOutsideRangeAndCone) {
  // A quad at z = 0.5 facing the light on its axis, h in front of it: every
  // corner sees the light at the same distance and angle, so the quad is
  // lit evenly and the pixel equals the formula at a corner.
  const float s = 0.2f, h = 0.3f;
  const float d = std::sqrt(2 * s * s + h * h), nl = h / d;
  const float a0 = 0.5f, a1 = 0.25f, a2 = 1.0f;
  const float attenuation = 1.0f / (a0 + a1 * d + a2 * d * d);
  // The corner is seen from the light at cos(angle) = h / d = nl.
  const float angle = 2.0f * std::acos(nl);  // full cone angle that just reaches the corners
  const LIGHT_CASE cases[] = {
      {"point inside range", GFX_LIGHT_POINT, 10.0f, 0, 0, 1, {0, 0, 1}},
      {"point outside range", GFX_LIGHT_POINT, d * 0.9f, 0, 0, 1, {0, 0, 1}},
      {"spot inside the inner cone", GFX_LIGHT_SPOT, 10.0f, angle * 1.2f, angle * 1.5f, 1, {0, 0, 1}},
      {"spot between the cones", GFX_LIGHT_SPOT, 10.0f, angle * 0.5f, angle * 1.5f, 2, {0, 0, 1}},
      {"spot outside the outer cone", GFX_LIGHT_SPOT, 10.0f, angle * 0.3f, angle * 0.6f, 1, {0, 0, 1}},
      {"spot outside range", GFX_LIGHT_SPOT, d * 0.9f, angle * 1.2f, angle * 1.5f, 1, {0, 0, 1}},
      {"directional", GFX_LIGHT_DIRECTIONAL, 0, 0, 0, 1, {0.6f, 0, 0.8f}},
  };
  SetStates({{GFX_RS_LIGHTING, 1}, {GFX_RS_AMBIENT, 0xFF000000u}});
  GFX_MATERIAL material{};
  material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = material.diffuse[3] = 1.0f;
  m_device->SetMaterial(material);
  const float normal[3] = {0, 0, -1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const LIGHT_CASE& c = cases[i];
    float cx = -0.6f + 0.4f * static_cast<float>(i % 4), cy = 0.5f - 0.8f * static_cast<float>(i / 4);
    GFX_LIGHT light{};
    light.type = c.type;
    light.diffuse[0] = 1.0f;
    light.diffuse[1] = 0.5f;
    light.diffuse[2] = 0.25f;
    light.position[0] = cx;
    light.position[1] = cy;
    light.position[2] = 0.5f - h;
    memcpy(light.direction, c.direction, sizeof(light.direction));
    light.range = c.range;
    light.attenuation0 = a0;
    light.attenuation1 = a1;
    light.attenuation2 = a2;
    light.theta = c.theta;
    light.phi = c.phi;
    light.falloff = c.falloff;
    m_device->SetLight(0, light);
    m_device->LightEnable(0, true);
    ModelQuad(cx, cy, 0.5f, s, normal);
    float strength = 0.0f;
    if (c.type == GFX_LIGHT_DIRECTIONAL) {
      strength = c.direction[2];  // N . -direction
    } else if (d <= c.range) {
      strength = attenuation * nl;
      if (c.type == GFX_LIGHT_SPOT) {
        float rho = nl, inner = std::cos(c.theta * 0.5f), outer = std::cos(c.phi * 0.5f);
        strength *= rho > inner ? 1.0f : rho <= outer ? 0.0f : std::pow((rho - outer) / (inner - outer), c.falloff);
      }
    }
    SCOPED_TRACE(c.name);
    EXPECT_COLOUR_NEAR(PixelAtNdc(cx, cy), Pack({strength, strength * 0.5f, strength * 0.25f, 1.0f}), 3);
  }
}

TEST_F(FixedFunctionGl, SpecularAmbientEmissiveAndMaterialSources) {
  SetStates({{GFX_RS_LIGHTING, 1}, {GFX_RS_SPECULARENABLE, 1}, {GFX_RS_AMBIENT, 0xFF204060u}});
  GFX_MATERIAL material{};
  material.diffuse[3] = 1.0f;
  material.specular[0] = material.specular[1] = material.specular[2] = 1.0f;
  material.ambient[0] = 0.5f;
  material.ambient[1] = 1.0f;
  material.emissive[2] = 0.25f;
  material.power = 4.0f;
  m_device->SetMaterial(material);
  // A light at the eye: the half vector is the light vector.
  GFX_LIGHT light{};
  light.type = GFX_LIGHT_POINT;
  light.specular[0] = 1.0f;
  light.specular[1] = 0.5f;
  light.ambient[2] = 0.5f;
  light.range = 100.0f;
  light.attenuation0 = 1.0f;
  m_device->SetLight(2, light);
  m_device->LightEnable(2, true);
  const float normal[3] = {0, 0, -1}, s = 0.2f, z = 0.5f;
  ModelQuad(0, 0, z, s, normal);
  float specular = std::pow(z / std::sqrt(2 * s * s + z * z), 4.0f);
  // Ambient: material ambient x (global + light ambient); emissive adds.
  RGBA expected{0.5f * (0.1255f) + specular, 1.0f * 0.251f + 0.5f * specular, 0.0f * (0.376f + 0.5f) + 0.25f, 1.0f};
  EXPECT_COLOUR_NEAR(PixelAtNdc(0, 0), Pack(expected), 3);
  // Colour vertex: the diffuse colour of the vertex replaces the material's
  // ambient (ambient source colour 1); without the colour the material holds.
  SetStates({{GFX_RS_SPECULARENABLE, 0}, {GFX_RS_AMBIENTMATERIALSOURCE, GFX_MCS_COLOR1}, {GFX_RS_AMBIENT, 0xFFFFFFFFu}});
  m_device->LightEnable(2, false);
  ModelQuad(-0.6f, 0.6f, z, s, normal, nullptr, m_coloured, 0xFF00FF00u);
  EXPECT_COLOUR_NEAR(PixelAtNdc(-0.6f, 0.6f), 0xFF00FF40u, 2);
  ModelQuad(0.6f, 0.6f, z, s, normal, nullptr, m_model);
  EXPECT_COLOUR_NEAR(PixelAtNdc(0.6f, 0.6f), 0xFF80FF40u, 2);
}

TEST_F(FixedFunctionGl, ABlackSpecularColourAddsNothingAndAColouredOneComesBack) {
  // A light at the eye over a quad facing it: the highlight's full strength.
  SetStates({{GFX_RS_LIGHTING, 1}, {GFX_RS_SPECULARENABLE, 0}, {GFX_RS_AMBIENT, 0xFF000000u}});
  GFX_MATERIAL material{};
  material.diffuse[0] = 0.25f;
  material.diffuse[3] = 1.0f;
  material.power = 1.0f;
  GFX_LIGHT light{};
  light.type = GFX_LIGHT_POINT;
  light.diffuse[0] = 1.0f;
  light.specular[0] = light.specular[1] = light.specular[2] = 1.0f;
  light.range = 100.0f;
  light.attenuation0 = 1.0f;
  m_device->SetLight(0, light);
  m_device->LightEnable(0, true);
  const float normal[3] = {0, 0, -1};
  struct CASE {
    const char* what;
    bool specularOn;
    float materialSpecular, lightSpecular;
    bool highlight;
  };
  const CASE cases[] = {
      {"specular off", false, 1.0f, 1.0f, false},
      {"black material", true, 0.0f, 1.0f, false},
      {"coloured material", true, 1.0f, 1.0f, true},
      {"black light", true, 1.0f, 0.0f, false},
      {"coloured light again", true, 1.0f, 1.0f, true},
      {"black material again", true, 0.0f, 1.0f, false},
  };
  // The quad's vertices and declaration, set once: each case draws them
  // again with nothing else set but what the case changes.
  ModelQuad(0, 0, 0.5f, 0.1f, normal);
  uint32_t plain = 0, programs = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Only what changes is set: from one case to the next, the material's
    // colour through SetMaterial alone, or the light's through SetLight.
    if (&c == &cases[0] || c.specularOn != (&c)[-1].specularOn) SetStates({{GFX_RS_SPECULARENABLE, c.specularOn}});
    material.specular[0] = material.specular[1] = material.specular[2] = c.materialSpecular;
    m_device->SetMaterial(material);
    if (light.specular[0] != c.lightSpecular) {
      light.specular[0] = light.specular[1] = light.specular[2] = c.lightSpecular;
      m_device->SetLight(0, light);
    }
    Clear(0xFF000000u);
    ASSERT_EQ(m_device->DrawPrimitive(GFX_PT_TRIANGLELIST, 0, 2), GFX_OK);
    uint32_t pixel = PixelAtNdc(0, 0);
    if (&c == &cases[0]) {
      plain = pixel;
      programs = m_device->GetProgramCount();
      // A quarter of the light's red (a little off its axis), nothing else.
      EXPECT_COLOUR_NEAR(pixel, 0xFF3D0000u, 3);
    } else if (c.highlight) {
      // Green and blue from the highlight alone (nearly full: the pixel's
      // centre lies a little off the light's axis).
      EXPECT_GE(Channel(pixel, 8), 0xE0u) << std::hex << pixel;
      EXPECT_GE(Channel(pixel, 0), 0xE0u) << std::hex << pixel;
    } else {
      // The very pixel of the draw without specular, by the same program.
      EXPECT_EQ(pixel, plain);
      EXPECT_EQ(m_device->GetProgramCount(), programs + (&c > &cases[2] ? 1u : 0u));
    }
  }
}

TEST_F(FixedFunctionGl, TwoBlendWeightsAndTheImpliedLastOne) {
  GFX_MATRIX world0 = Identity(), world1 = Identity(), world2 = Identity();
  world0.m[3][0] = 0.8f;
  world1.m[3][1] = 0.8f;
  world2.m[3][0] = -0.4f;
  m_device->SetTransform(GFX_TS_WORLD, world0);
  m_device->SetTransform(GFX_TS_WORLD1, world1);
  m_device->SetTransform(GFX_TS_WORLD2, world2);
  m_device->SetRenderState(GFX_RS_VERTEXBLEND, 2);
  const float normal[3] = {0, 0, -1}, weights[3] = {0.25f, 0.5f, 0.9f};  // the third is not read
  ModelQuad(0, 0, 0.5f, 0.1f, normal, weights, m_model);
  // 0.25 (0.8, 0) + 0.5 (0, 0.8) + 0.25 (-0.4, 0) = (0.1, 0.4).
  EXPECT_EQ(PixelAtNdc(0.1f, 0.4f), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAtNdc(0.0f, 0.0f), 0xFF000000u);
  EXPECT_EQ(PixelAtNdc(0.2f, 0.0f), 0xFF000000u);
}

TEST_F(FixedFunctionGl, CameraSpaceCoordinatesAndTheirTransforms) {
  // Two texels: left red, right green; clamped, point sampled.
  m_device->SetTexture(0, Texture(2, 1, {0xFFFF0000u, 0xFF00FF00u}));
  for (uint32_t state : {GFX_SAMP_ADDRESSU, GFX_SAMP_ADDRESSV}) m_device->SetSamplerState(0, state, GFX_TADDRESS_CLAMP);
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  // u = x / 2 + 0.5 of the generated coordinates (the fourth component is 1).
  GFX_MATRIX half = Identity();
  half.m[0][0] = 0.5f;
  half.m[3][0] = 0.5f;
  m_device->SetTransform(GFX_TS_TEXTURE0, half);
  m_device->SetTextureStageState(0, GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_COUNT2);
  const float facing[3] = {0, 0, -1}, right[3] = {1, 0, 0}, left[3] = {-1, 0, 0};
  m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, GFX_TCI_CAMERASPACEPOSITION);
  ModelQuad(-0.5f, 0.5f, 0.5f, 0.1f, facing);
  ModelQuad(0.5f, 0.5f, 0.5f, 0.1f, facing);
  EXPECT_EQ(PixelAtNdc(-0.5f, 0.5f), 0xFFFF0000u);
  EXPECT_EQ(PixelAtNdc(0.5f, 0.5f), 0xFF00FF00u);
  m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, GFX_TCI_CAMERASPACENORMAL);
  ModelQuad(-0.5f, -0.5f, 0.5f, 0.1f, right);
  ModelQuad(0.5f, -0.5f, 0.5f, 0.1f, left);
  EXPECT_EQ(PixelAtNdc(-0.5f, -0.5f), 0xFF00FF00u);
  EXPECT_EQ(PixelAtNdc(0.5f, -0.5f), 0xFFFF0000u);
  // Reflection of the eye ray on a mirror facing right-back: it goes left.
  m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, GFX_TCI_CAMERASPACEREFLECTIONVECTOR);
  const float mirror[3] = {-0.7071f, 0, -0.7071f};
  ModelQuad(0, 0, 0.5f, 0.05f, mirror);
  EXPECT_EQ(PixelAtNdc(0, 0), 0xFFFF0000u);
  // Projected: three coordinates divided by the third.
  GFX_MATRIX project = Identity();
  project.m[0][0] = 0.25f;  // u = x / 4 + 0.5, v = 0, q = z
  project.m[3][0] = 0.5f;
  project.m[1][1] = 0.0f;
  m_device->SetTransform(GFX_TS_TEXTURE0, project);
  m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, GFX_TCI_CAMERASPACEPOSITION);
  m_device->SetTextureStageState(0, GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_COUNT3 | GFX_TTFF_PROJECTED);
  Clear(0xFF000000u);
  // At z = 0.25, x = -0.5: (-0.125 + 0.5) / 0.25 = 1.5 (clamped right: green);
  // at z = 0.75, x = -0.5: 0.375 / 0.75 = 0.5 - just right of the middle.
  ModelQuad(-0.5f, 0.0f, 0.25f, 0.02f, facing);
  ModelQuad(0.5f, 0.0f, 0.75f, 0.02f, facing);
  EXPECT_EQ(PixelAtNdc(-0.5f, 0.0f), 0xFF00FF00u);
  EXPECT_EQ(PixelAtNdc(0.5f, 0.0f), 0xFF00FF00u);
  ModelQuad(0.0f, 0.5f, 0.9f, 0.02f, facing);  // (0 + 0.5) / 0.9 = 0.56
  EXPECT_EQ(PixelAtNdc(0.0f, 0.5f), 0xFF00FF00u);
  ModelQuad(-0.5f, 0.5f, 0.9f, 0.02f, facing);  // (-0.125 + 0.5) / 0.9 = 0.42
  EXPECT_EQ(PixelAtNdc(-0.5f, 0.5f), 0xFFFF0000u);
  // Four coordinates divided by the fourth: q = z moved to w.
  project.m[2][2] = 0.0f;
  project.m[2][3] = 1.0f;
  project.m[3][3] = 0.0f;
  m_device->SetTransform(GFX_TS_TEXTURE0, project);
  m_device->SetTextureStageState(0, GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_COUNT4 | GFX_TTFF_PROJECTED);
  Clear(0xFF000000u);
  ModelQuad(0.0f, -0.5f, 0.9f, 0.02f, facing);  // 0.56
  ModelQuad(-0.5f, -0.5f, 0.9f, 0.02f, facing);  // 0.42
  EXPECT_EQ(PixelAtNdc(0.0f, -0.5f), 0xFF00FF00u);
  EXPECT_EQ(PixelAtNdc(-0.5f, -0.5f), 0xFFFF0000u);
}

TEST_F(FixedFunctionGl, BumpEnvironmentMapMovesTheNextStagesCoordinates) {
  // Stage 0: a V8U8 texel (du 0.5, dv 0); the bump matrix halves du: the
  // next stage's u moves by 0.25, one texel of four.
  GFX_TEXTURE* bump = nullptr;
  ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, GFX_FMT_V8U8, GFX_POOL_MANAGED, &bump), GFX_OK);
  m_textures.push_back(bump);
  void* bits = nullptr;
  uint32_t pitch = 0;
  bump->LockRect(0, 0, &bits, &pitch);
  static_cast<int8_t*>(bits)[0] = 64;  // du = 64 / 127
  static_cast<int8_t*>(bits)[1] = 0;
  bump->UnlockRect(0, 0);
  m_device->SetTexture(0, bump);
  m_device->SetTexture(1, Texture(4, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
  m_device->SetTextureStageState(0, GFX_TSS_BUMPENVMAT00, Bits(0.5f));
  m_device->SetTextureStageState(0, GFX_TSS_BUMPENVMAT01, Bits(0.0f));
  m_device->SetTextureStageState(0, GFX_TSS_BUMPENVMAT10, Bits(0.0f));
  m_device->SetTextureStageState(0, GFX_TSS_BUMPENVMAT11, Bits(0.0f));
  m_device->SetTextureStageState(1, GFX_TSS_TEXCOORDINDEX, 0);
  SetStage(0, GFX_TOP_BUMPENVMAP, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  SetStage(1, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  // u runs 0 to 1 over 32 pixels: at pixel 2 u = 0.08 (texel 0) moves to
  // 0.33 (texel 1).
  ScreenQuad(0, 0, 32, 8, 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(2, 4), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(18, 4), 0xFFFFFFFFu);  // 0.58 to 0.83: texel 3
  // Without the bump stage the same pixel shows texel 0.
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ScreenQuad(0, 8, 32, 16, 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(2, 12), 0xFFFF0000u);
}

// ---------------------------------------------------------------- fog, alpha, blending, stencil

TEST_F(FixedFunctionGl, TableFogAtKnownDepths) {
  SetStates({{GFX_RS_FOGENABLE, 1},
             {GFX_RS_FOGCOLOR, 0xFF000000u},
             {GFX_RS_FOGSTART, Bits(10.0f)},
             {GFX_RS_FOGEND, Bits(110.0f)},
             {GFX_RS_FOGDENSITY, Bits(0.02f)}});
  struct CASE {
    uint32_t mode;
    float depth;
    float factor;
  };
  const CASE cases[] = {{GFX_FOG_LINEAR, 60.0f, 0.5f},
                        {GFX_FOG_LINEAR, 5.0f, 1.0f},
                        {GFX_FOG_LINEAR, 200.0f, 0.0f},
                        {GFX_FOG_EXP, 30.0f, std::exp(-0.6f)},
                        {GFX_FOG_EXP2, 30.0f, std::exp(-0.36f)}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    m_device->SetRenderState(GFX_RS_FOGTABLEMODE, cases[i].mode);
    float x = static_cast<float>(i * 8);
    ScreenQuad(x, 0, x + 8, 8, 0xFFFFFFFFu, 0, 0.5f, 1.0f / cases[i].depth);
    float f = cases[i].factor;
    SCOPED_TRACE(i);
    EXPECT_COLOUR_NEAR(PixelAt(static_cast<uint32_t>(x) + 4, 4), Pack({f, f, f, 1.0f}), 2);
  }
}

TEST_F(FixedFunctionGl, AlphaTestComparesTheByteWithTheReference) {
  struct CASE {
    uint32_t func;
    uint32_t alpha;
    bool drawn;
  };
  const CASE cases[] = {{GFX_CMP_GREATER, 0x81, true},  {GFX_CMP_GREATER, 0x80, false},
                        {GFX_CMP_EQUAL, 0x80, true},    {GFX_CMP_LESS, 0x80, false},
                        {GFX_CMP_LESSEQUAL, 0x7F, true}, {GFX_CMP_NEVER, 0xFF, false},
                        {GFX_CMP_NOTEQUAL, 0x80, false}, {GFX_CMP_GREATEREQUAL, 0x80, true}};
  SetStates({{GFX_RS_ALPHATESTENABLE, 1}, {GFX_RS_ALPHAREF, 0x80}});
  for (size_t i = 0; i < std::size(cases); ++i) {
    m_device->SetRenderState(GFX_RS_ALPHAFUNC, cases[i].func);
    float x = static_cast<float>(i * 8);
    ScreenQuad(x, 0, x + 8, 8, (cases[i].alpha << 24) | 0xFFFFFFu);
    EXPECT_EQ(PixelAt(static_cast<uint32_t>(x) + 4, 4) != 0xFF000000u, cases[i].drawn) << i;
  }
}

TEST_F(FixedFunctionGl, BlendOperationsAndFactors) {
  const uint32_t background = 0xFF4080C0u, source = 0x40C08040u;
  RGBA d = Unpack(background), s = Unpack(source);
  struct CASE {
    uint32_t op, sourceFactor, destFactor;
  };
  const CASE cases[] = {{GFX_BLENDOP_ADD, GFX_BLEND_SRCALPHA, GFX_BLEND_INVSRCALPHA},
                        {GFX_BLENDOP_ADD, GFX_BLEND_ONE, GFX_BLEND_ONE},
                        {GFX_BLENDOP_SUBTRACT, GFX_BLEND_ONE, GFX_BLEND_ONE},
                        {GFX_BLENDOP_REVSUBTRACT, GFX_BLEND_ONE, GFX_BLEND_ONE},
                        {GFX_BLENDOP_MIN, GFX_BLEND_ONE, GFX_BLEND_ONE},
                        {GFX_BLENDOP_MAX, GFX_BLEND_ONE, GFX_BLEND_ONE},
                        {GFX_BLENDOP_ADD, GFX_BLEND_DESTALPHA, GFX_BLEND_ZERO}};
  Clear(background);
  m_device->SetRenderState(GFX_RS_ALPHABLENDENABLE, 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE& c = cases[i];
    SetStates({{GFX_RS_BLENDOP, c.op}, {GFX_RS_SRCBLEND, c.sourceFactor}, {GFX_RS_DESTBLEND, c.destFactor}});
    float x = static_cast<float>(i * 8);
    ScreenQuad(x, 0, x + 8, 8, source);
    auto factor = [&](uint32_t f, float channel, bool) {
      switch (f) {
        case GFX_BLEND_SRCALPHA: return s.a;
        case GFX_BLEND_INVSRCALPHA: return 1 - s.a;
        case GFX_BLEND_DESTALPHA: return d.a;
        case GFX_BLEND_ZERO: return 0.0f;
        default: return 1.0f + 0 * channel;
      }
    };
    auto blend = [&](float sc, float dc) {
      float a = sc * factor(c.sourceFactor, sc, true), b = dc * factor(c.destFactor, dc, false);
      switch (c.op) {
        case GFX_BLENDOP_SUBTRACT: return a - b;
        case GFX_BLENDOP_REVSUBTRACT: return b - a;
        case GFX_BLENDOP_MIN: return std::min(sc, dc);
        case GFX_BLENDOP_MAX: return std::max(sc, dc);
        default: return a + b;
      }
    };
    RGBA expected{blend(s.r, d.r), blend(s.g, d.g), blend(s.b, d.b), blend(s.a, d.a)};
    SCOPED_TRACE(i);
    EXPECT_COLOUR_NEAR(PixelAt(static_cast<uint32_t>(x) + 4, 4), Pack(expected), 2);
  }
}

// The stages' result saturates before it is blended or stored: a sum above
// one multiplies the background as one, a difference below zero adds
// nothing; and a signed target (V8U8) stores zero, not the negative value.
TEST_F(FixedFunctionGl, AResultOutOfRangeIsBlendedAndStoredSaturated) {
  const uint32_t background = 0xFF808080u;
  Clear(background);
  m_device->SetRenderState(GFX_RS_TEXTUREFACTOR, 0xFFC0C0C0u);  // 0.753
  m_device->SetRenderState(GFX_RS_ALPHABLENDENABLE, 1);
  struct CASE {
    uint32_t op, diffuse, sourceFactor, destFactor;
    float expected;  // every colour channel
  };
  const float grey = 128.0f / 255.0f;
  const CASE cases[] = {
      // 0.753 + 0.753 = 1.5: the background times one.
      {GFX_TOP_ADD, 0xFFC0C0C0u, GFX_BLEND_ZERO, GFX_BLEND_SRCCOLOR, grey},
      // 0.251 - 0.753 = -0.5: zero added to the background.
      {GFX_TOP_SUBTRACT, 0xFF404040u, GFX_BLEND_ONE, GFX_BLEND_ONE, grey},
      // 2 x 0.753 x 0.753 = 1.13: one, whatever is below.
      {GFX_TOP_MODULATE2X, 0xFFC0C0C0u, GFX_BLEND_ONE, GFX_BLEND_ZERO, 1.0f}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE& c = cases[i];
    SetStates({{GFX_RS_SRCBLEND, c.sourceFactor}, {GFX_RS_DESTBLEND, c.destFactor}});
    SetStage(0, c.op, GFX_TA_DIFFUSE, GFX_TA_TFACTOR, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
    const float x = static_cast<float>(i * 8);
    ScreenQuad(x, 0, x + 8, 8, c.diffuse);
    SCOPED_TRACE(i);
    EXPECT_COLOUR_NEAR(PixelAt(static_cast<uint32_t>(x) + 4, 4), Pack({c.expected, c.expected, c.expected, 1.0f}),
                       2);
  }
  m_device->SetRenderState(GFX_RS_ALPHABLENDENABLE, 0);

  // -0.5 drawn into a V8U8 texture, then read back through a stage that
  // adds 0.5: stored as zero it shows 0.5, stored as it was, zero.
  GFX_TEXTURE* signedTexture = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 1, GFX_USAGE_RENDERTARGET, GFX_FMT_V8U8, GFX_POOL_DEFAULT, &signedTexture), GFX_OK);
  m_textures.push_back(signedTexture);
  GFX_SURFACE *back = nullptr, *depth = nullptr, *level = nullptr;
  ASSERT_EQ(m_device->GetRenderTarget(0, &back), GFX_OK);
  ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), GFX_OK);
  ASSERT_EQ(m_device->GetSurfaceLevel(signedTexture, 0, &level), GFX_OK);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), GFX_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), GFX_OK);
  m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0u, 1.0f, 0);
  SetStage(0, GFX_TOP_SUBTRACT, GFX_TA_DIFFUSE, GFX_TA_TFACTOR, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ScreenQuad(0, 0, 8, 8, 0xFF404040u);
  ASSERT_EQ(m_device->SetRenderTarget(0, back), GFX_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(depth), GFX_OK);
  for (GFX_SURFACE* surface : {back, depth, level}) surface->Release();
  m_device->SetTexture(0, signedTexture);
  m_device->SetRenderState(GFX_RS_TEXTUREFACTOR, 0xFF808080u);
  SetStage(0, GFX_TOP_ADD, GFX_TA_TEXTURE, GFX_TA_TFACTOR, GFX_TOP_SELECTARG1, GFX_TA_TFACTOR);
  ScreenQuad(0, 8, 8, 16, 0xFFFFFFFFu);
  // Red and green: 0 + 0.5; blue: V8U8 reads one, plus 0.5.
  EXPECT_COLOUR_NEAR(PixelAt(4, 12), Pack({grey, grey, 1.0f, 1.0f}), 2);
}

TEST_F(FixedFunctionGl, StencilIncrementAndDecrementWrap) {
  SetStates({{GFX_RS_STENCILENABLE, 1}, {GFX_RS_STENCILFUNC, GFX_CMP_ALWAYS}, {GFX_RS_COLORWRITEENABLE, 0}});
  // Decrement from 0 wraps to 255 on the left; the saturating one stays 0 in
  // the middle; increment twice from 254 wraps to 0 on the right.
  m_device->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_DECR);
  ScreenQuad(0, 0, 8, 8, 0xFFFFFFFFu);
  m_device->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_DECRSAT);
  ScreenQuad(8, 0, 16, 8, 0xFFFFFFFFu);
  SetStates({{GFX_RS_STENCILPASS, GFX_STENCILOP_REPLACE}, {GFX_RS_STENCILREF, 254}});
  ScreenQuad(16, 0, 24, 8, 0xFFFFFFFFu);
  m_device->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_INCR);
  ScreenQuad(16, 0, 24, 8, 0xFFFFFFFFu);
  ScreenQuad(16, 0, 24, 8, 0xFFFFFFFFu);
  // Show where the stencil holds 255, then where it holds 0.
  SetStates({{GFX_RS_COLORWRITEENABLE, 0xF},
             {GFX_RS_STENCILPASS, GFX_STENCILOP_KEEP},
             {GFX_RS_STENCILFUNC, GFX_CMP_EQUAL},
             {GFX_RS_STENCILREF, 255}});
  ScreenQuad(0, 0, 24, 8, 0xFFFF0000u);
  m_device->SetRenderState(GFX_RS_STENCILREF, 0);
  ScreenQuad(0, 8, 24, 16, 0xFF00FF00u);  // a row below: stencil 0 there, everywhere
  m_device->SetRenderState(GFX_RS_STENCILMASK, 0xFF);
  ScreenQuad(0, 0, 24, 8, 0xFF0000FFu);
  EXPECT_EQ(PixelAt(4, 4), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(12, 4), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(20, 4), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(12, 12), 0xFF00FF00u);
}

TEST_F(FixedFunctionGl, CullingOnTheScreenAndUnderTheZFlippedView) {
  // Clockwise on the screen (y down) and counter-clockwise.
  SCREEN_VERTEX clockwise[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                {16, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                {0, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  SCREEN_VERTEX counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
  for (SCREEN_VERTEX& v : counter) v.x += 32;
  struct CASE {
    uint32_t cull;
    bool clockwiseDrawn, counterDrawn;
  };
  const CASE cases[] = {{GFX_CULL_NONE, true, true}, {GFX_CULL_CW, false, true}, {GFX_CULL_CCW, true, false}};
  for (const CASE& c : cases) {
    Clear(0xFF000000u);
    m_device->SetRenderState(GFX_RS_CULLMODE, c.cull);
    Draw(m_screen, clockwise, sizeof(SCREEN_VERTEX), 3);
    Draw(m_screen, counter, sizeof(SCREEN_VERTEX), 3);
    EXPECT_EQ(PixelAt(3, 3) == 0xFFFFFFFFu, c.clockwiseDrawn) << c.cull;
    EXPECT_EQ(PixelAt(35, 3) == 0xFFFFFFFFu, c.counterDrawn) << c.cull;
  }
  // The engine's right-handed view, z flipped for the device: a triangle
  // turning counter-clockwise as the camera sees it (its front) survives the
  // engine's clockwise culling.
  GFX_MATRIX flip = Identity();
  flip.m[2][2] = -1.0f;
  m_device->SetTransform(GFX_TS_VIEW, flip);
  m_device->SetTransform(GFX_TS_PROJECTION, Perspective(1.5707964f, 1.0f, 100.0f));
  const float normal[3] = {0, 0, 1};
  MODEL_VERTEX front[3] = {{-1, -1, -5, 0, 0, 0, normal[0], normal[1], normal[2], 0xFFFFFFFFu, 0, 0},
                           {1, -1, -5, 0, 0, 0, normal[0], normal[1], normal[2], 0xFFFFFFFFu, 0, 0},
                           {0, 1, -5, 0, 0, 0, normal[0], normal[1], normal[2], 0xFFFFFFFFu, 0, 0}};
  for (uint32_t cull : {GFX_CULL_CW, GFX_CULL_CCW}) {
    Clear(0xFF000000u);
    m_device->SetRenderState(GFX_RS_CULLMODE, cull);
    Draw(m_model, front, sizeof(MODEL_VERTEX), 3);
    EXPECT_EQ(PixelAt(32, 32) == 0xFFFFFFFFu, cull == GFX_CULL_CW) << cull;
  }
}

TEST_F(FixedFunctionGl, PointSpriteSizes) {
  m_device->SetTexture(0, Texture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  SetStates({{GFX_RS_POINTSPRITEENABLE, 1}, {GFX_RS_POINTSCALEENABLE, 0}, {GFX_RS_POINTSIZE, Bits(8.0f)}});
  // A pre-transformed point at (20, 20): eight pixels, 16 to 23, the
  // texture's top-left texel at the top left.
  SCREEN_VERTEX point{20, 20, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  Draw(m_screen, &point, sizeof(point), 1, GFX_PT_POINTLIST);
  std::vector<uint32_t> pixels = Pixels();
  EXPECT_EQ(pixels[16 * kSize + 16], 0xFFFF0000u);
  EXPECT_EQ(pixels[16 * kSize + 23], 0xFF00FF00u);
  EXPECT_EQ(pixels[23 * kSize + 16], 0xFF0000FFu);
  EXPECT_EQ(pixels[23 * kSize + 23], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[15 * kSize + 16], 0xFF000000u);
  EXPECT_EQ(pixels[16 * kSize + 24], 0xFF000000u);
  // Scaled by distance: viewport height x size / distance = 64 x 0.25 / 2 = 8.
  SetStates({{GFX_RS_POINTSCALEENABLE, 1},
             {GFX_RS_POINTSIZE, Bits(0.25f)},
             {GFX_RS_POINTSCALE_A, Bits(0.0f)},
             {GFX_RS_POINTSCALE_B, Bits(0.0f)},
             {GFX_RS_POINTSCALE_C, Bits(1.0f)}});
  m_device->SetTransform(GFX_TS_PROJECTION, Perspective(1.5707964f, 1.0f, 100.0f));
  Clear(0xFF000000u);
  MODEL_VERTEX far{0, 0, 2, 0, 0, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
  Draw(m_model, &far, sizeof(far), 1, GFX_PT_POINTLIST);
  pixels = Pixels();
  uint32_t lit = 0;
  for (uint32_t pixel : pixels) lit += pixel != 0xFF000000u ? 1 : 0;
  EXPECT_EQ(lit, 64u);
}

// ---------------------------------------------------------------- the program cache

TEST_F(FixedFunctionGl, RepeatedStatesAndChangedValuesMakeNoNewProgram) {
  ScreenQuad(0, 0, 8, 8, 0xFFFFFFFFu);
  uint32_t programs = m_device->GetProgramCount();
  EXPECT_GE(programs, 1u);
  // Values: factor, fog colour, matrices, material, light colours, alpha reference.
  SetStates({{GFX_RS_TEXTUREFACTOR, 0x12345678u}, {GFX_RS_FOGCOLOR, 0xFF00FF00u}, {GFX_RS_ALPHAREF, 7}});
  m_device->SetTransform(GFX_TS_WORLD, Perspective(1.0f, 1.0f, 5.0f));
  m_device->SetMaterial(GFX_MATERIAL{{1, 0, 0, 1}, {}, {}, {}, 3.0f});
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);  // repeated
  ScreenQuad(0, 0, 8, 8, 0xFF808080u);
  EXPECT_EQ(m_device->GetProgramCount(), programs);
  // A state the code depends on makes one more, and going back makes none.
  SetStage(0, GFX_TOP_MODULATE, GFX_TA_DIFFUSE, GFX_TA_TFACTOR, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ScreenQuad(0, 0, 8, 8, 0xFF808080u);
  EXPECT_EQ(m_device->GetProgramCount(), programs + 1);
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ScreenQuad(0, 0, 8, 8, 0xFF808080u);
  EXPECT_EQ(m_device->GetProgramCount(), programs + 1);
  // A light's values change nothing either; its type does.
  SetStates({{GFX_RS_LIGHTING, 1}});
  GFX_LIGHT light{};
  light.type = GFX_LIGHT_POINT;
  light.range = 10;
  light.attenuation0 = 1;
  m_device->SetLight(0, light);
  m_device->LightEnable(0, true);
  const float normal[3] = {0, 0, -1};
  ModelQuad(0, 0, 0.5f, 0.1f, normal);
  uint32_t lit = m_device->GetProgramCount();
  light.diffuse[0] = 0.5f;
  light.position[1] = 3.0f;
  light.range = 2.0f;
  m_device->SetLight(0, light);
  ModelQuad(0, 0, 0.5f, 0.1f, normal);
  EXPECT_EQ(m_device->GetProgramCount(), lit);
  light.type = GFX_LIGHT_SPOT;
  m_device->SetLight(0, light);
  ModelQuad(0, 0, 0.5f, 0.1f, normal);
  EXPECT_EQ(m_device->GetProgramCount(), lit + 1);
}

// Stage textures reach the draw that follows whatever came between: set
// and taken away again, deleted while set (GL gives its name to the next
// texture), or bound behind the device's back by other GL code.
TEST_F(FixedFunctionGl, EachDrawSamplesTheTextureItsStageHoldsAtTheDraw) {
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
  GFX_TEXTURE* redTexture = Texture(1, 1, {red});
  GFX_TEXTURE* greenTexture = Texture(1, 1, {green});
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  auto drawn = [&](uint32_t x) {
    ScreenQuad(static_cast<float>(x), 0, static_cast<float>(x + 8), 8, 0xFFFFFFFFu);
    return PixelAt(x + 4, 4);
  };
  m_device->SetTexture(0, redTexture);
  EXPECT_COLOUR_NEAR(drawn(0), red, 1);
  // Taken away and given again between two draws; then another one.
  m_device->SetTexture(0, nullptr);
  m_device->SetTexture(0, redTexture);
  EXPECT_COLOUR_NEAR(drawn(8), red, 1);
  m_device->SetTexture(0, nullptr);
  m_device->SetTexture(0, greenTexture);
  EXPECT_COLOUR_NEAR(drawn(16), green, 1);
  // No texture: the stage reads opaque black.
  m_device->SetTexture(0, nullptr);
  EXPECT_COLOUR_NEAR(drawn(24), 0xFF000000u, 1);
  // Deleted while set and bound; the next texture may take over its name.
  m_device->SetTexture(0, greenTexture);
  EXPECT_COLOUR_NEAR(drawn(32), green, 1);
  m_textures.erase(std::find(m_textures.begin(), m_textures.end(), greenTexture));
  greenTexture->Release();
  GFX_TEXTURE* blueTexture = Texture(1, 1, {blue});
  m_device->SetTexture(0, blueTexture);
  EXPECT_COLOUR_NEAR(drawn(40), blue, 1);
  // Deleted while set but before any draw bound it: the stage holds no
  // texture, even when a new texture takes over the deleted one's name.
  GFX_TEXTURE* goneTexture = Texture(1, 1, {green});
  m_device->SetTexture(0, goneTexture);
  m_textures.erase(std::find(m_textures.begin(), m_textures.end(), goneTexture));
  goneTexture->Release();
  Texture(1, 1, {red});
  EXPECT_COLOUR_NEAR(drawn(56), 0xFF000000u, 1);
  m_device->SetTexture(0, blueTexture);
  // Other GL code binds and unbinds a texture of its own on unit 0.
  const uint32_t texel = 0xFFFFFFFFu;
  const void* level = &texel;
  ASSERT_TRUE(UploadTextureWithTexImage(m_device, 1, 1, 1, &level));
  EXPECT_COLOUR_NEAR(drawn(48), blue, 1);
}

// A draw samples with the filter its stage holds at the draw, however often
// it was set and set back since the draw before.
TEST_F(FixedFunctionGl, EachDrawSamplesWithTheFilterItsStageHoldsAtTheDraw) {
  m_device->SetTexture(0, Texture(2, 1, {0xFFFF0000u, 0xFF0000FFu}));
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  for (uint32_t state : {GFX_SAMP_ADDRESSU, GFX_SAMP_ADDRESSV}) m_device->SetSamplerState(0, state, GFX_TADDRESS_CLAMP);
  auto filter = [&](uint32_t f) {
    m_device->SetSamplerState(0, GFX_SAMP_MINFILTER, f);
    m_device->SetSamplerState(0, GFX_SAMP_MAGFILTER, f);
  };
  // u runs 0 to 1 over 32 pixels: at pixel 17 u = 0.53, 0.06 into the blue
  // texel, 0.56 of the way from the red texel's centre to the blue one's.
  auto drawn = [&](float y) {
    ScreenQuad(0, y, 32, y + 8, 0xFFFFFFFFu);
    return PixelAt(17, static_cast<uint32_t>(y) + 4);
  };
  const uint32_t blended = Pack({0.4375f, 0.0f, 0.5625f, 1.0f}), blue = 0xFF0000FFu;
  filter(GFX_TEXF_LINEAR);
  filter(GFX_TEXF_POINT);
  filter(GFX_TEXF_LINEAR);
  EXPECT_COLOUR_NEAR(drawn(0), blended, 3);
  filter(GFX_TEXF_POINT);
  EXPECT_COLOUR_NEAR(drawn(8), blue, 1);
  filter(GFX_TEXF_LINEAR);
  filter(GFX_TEXF_POINT);
  EXPECT_COLOUR_NEAR(drawn(16), blue, 1);
  filter(GFX_TEXF_LINEAR);
  EXPECT_COLOUR_NEAR(drawn(24), blended, 3);
  // At u = 0 the filter reaches half a texel to the left: the red texel
  // again when clamped, the blue one when wrapped.
  EXPECT_COLOUR_NEAR(PixelAt(0, 28), 0xFFFF0000u, 1);
  m_device->SetSamplerState(0, GFX_SAMP_ADDRESSU, GFX_TADDRESS_WRAP);
  EXPECT_COLOUR_NEAR(drawn(32), blended, 3);
  EXPECT_COLOUR_NEAR(PixelAt(0, 36), Pack({0.5f, 0.0f, 0.5f, 1.0f}), 3);
}

TEST_F(FixedFunctionGl, ACubeTextureIsReadByTheCameraSpaceNormal) {
  // Six one-texel faces in the order +x, -x, +y, -y, +z, -z.
  const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  GFX_TEXTURE* cube = nullptr;
  ASSERT_EQ(m_device->CreateCubeTexture(1, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &cube), GFX_OK);
  m_textures.push_back(cube);
  for (uint32_t face = 0; face < 6; ++face) {
    void* bits = nullptr;
    uint32_t pitch = 0;
    cube->LockRect(face, 0, &bits, &pitch);
    memcpy(bits, &faces[face], 4);
    cube->UnlockRect(face, 0);
  }
  m_device->SetTexture(0, cube);
  m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, GFX_TCI_CAMERASPACENORMAL);
  SetStage(0, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    float x = -0.75f + 0.3f * static_cast<float>(face);
    ModelQuad(x, 0.0f, 0.5f, 0.1f, normals[face]);
    EXPECT_EQ(PixelAtNdc(x, 0.0f), faces[face]) << face;
  }
}

TEST_F(FixedFunctionGl, EveryOperationArgumentAndPipelineKindBuilds) {
  // Programs for many keys: each draw must succeed (its program builds).
  GFX_TEXTURE* texture = Texture(1, 1, {0xFF808080u});
  m_device->SetTexture(0, texture);
  m_device->SetTexture(1, texture);
  const uint32_t arguments[] = {GFX_TA_DIFFUSE, GFX_TA_CURRENT, GFX_TA_TEXTURE, GFX_TA_TFACTOR, GFX_TA_SPECULAR,
                                GFX_TA_TEMP, GFX_TA_TEXTURE | GFX_TA_COMPLEMENT | GFX_TA_ALPHAREPLICATE};
  const float normal[3] = {0, 0, -1};
  // Each operation once, the arguments taking turns.
  for (uint32_t op = GFX_TOP_SELECTARG1; op <= GFX_TOP_LERP; ++op) {
    uint32_t argument = arguments[op % std::size(arguments)];
    SetStage(0, op, argument, GFX_TA_DIFFUSE, op, argument, GFX_TA_CURRENT);
    m_device->SetTextureStageState(0, GFX_TSS_COLORARG0, GFX_TA_TFACTOR);
    m_device->SetTextureStageState(0, GFX_TSS_ALPHAARG0, GFX_TA_DIFFUSE);
    SetStage(1, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_CURRENT, GFX_TOP_DISABLE, GFX_TA_CURRENT);
    ScreenQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  }
  SetStage(0, GFX_TOP_MODULATE, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_TEXTURE);
  SetStates({{GFX_RS_LIGHTING, 1}, {GFX_RS_SPECULARENABLE, 1}, {GFX_RS_FOGENABLE, 1}, {GFX_RS_ALPHATESTENABLE, 1}});
  GFX_LIGHT light{};
  light.range = 10;
  light.attenuation0 = 1;
  for (uint32_t type : {GFX_LIGHT_POINT, GFX_LIGHT_SPOT, GFX_LIGHT_DIRECTIONAL}) {
    light.type = type;
    m_device->SetLight(type, light);
    m_device->LightEnable(type, true);
  }
  // Each fog kind with each coordinate generation, the transform flags
  // and the blend weights taking turns.
  const uint32_t flagKinds[] = {GFX_TTFF_DISABLE, GFX_TTFF_COUNT2, GFX_TTFF_COUNT3 | GFX_TTFF_PROJECTED,
                                GFX_TTFF_COUNT4 | GFX_TTFF_PROJECTED};
  uint32_t turn = 0;
  for (uint32_t fog : {GFX_FOG_NONE, GFX_FOG_EXP, GFX_FOG_EXP2, GFX_FOG_LINEAR})
    for (uint32_t generation : {GFX_TCI_PASSTHRU, GFX_TCI_CAMERASPACENORMAL, GFX_TCI_CAMERASPACEPOSITION,
                                GFX_TCI_CAMERASPACEREFLECTIONVECTOR, GFX_TCI_SPHEREMAP}) {
      ++turn;
      SetStates({{GFX_RS_FOGTABLEMODE, fog}, {GFX_RS_FOGVERTEXMODE, turn % 2 ? GFX_FOG_LINEAR : GFX_FOG_NONE},
                 {GFX_RS_RANGEFOGENABLE, turn % 3 == 0}, {GFX_RS_VERTEXBLEND, turn % 4},
                 {GFX_RS_NORMALIZENORMALS, turn % 2}, {GFX_RS_ALPHAFUNC, GFX_CMP_NEVER + turn % 8}});
      m_device->SetTextureStageState(0, GFX_TSS_TEXCOORDINDEX, generation);
      m_device->SetTextureStageState(0, GFX_TSS_TEXTURETRANSFORMFLAGS, flagKinds[turn % 4]);
      ModelQuad(0, 0, 0.5f, 0.1f, normal);
    }
  EXPECT_GT(m_device->GetProgramCount(), 40u);
}

TEST_F(FixedFunctionGl, EdgesOnPixelCentresFillByTheTopLeftRule) {
  ScreenQuad(8, 8, 16, 16, 0xFFFFFFFFu);
  std::vector<uint32_t> pixels = Pixels();
  for (uint32_t y = 6; y < 18; ++y)
    for (uint32_t x = 6; x < 18; ++x)
      EXPECT_EQ(pixels[y * kSize + x] == 0xFFFFFFFFu, x >= 8 && x < 16 && y >= 8 && y < 16) << x << "," << y;
}

TEST_F(FixedFunctionGl, WireframeDrawsTheEdgesOnly) {
  m_device->SetRenderState(GFX_RS_FILLMODE, GFX_FILL_WIREFRAME);
  ScreenQuad(8, 8, 40, 40, 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(24, 30), 0xFF000000u);  // inside, off the diagonal
  EXPECT_EQ(PixelAt(8, 20), 0xFFFFFFFFu);   // on the left edge
}

TEST_F(FixedFunctionGl, ColourMaskAndDepth) {
  m_device->SetRenderState(GFX_RS_COLORWRITEENABLE, GFX_COLORWRITE_GREEN);
  ScreenQuad(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(4, 4), 0xFF00FF00u);
  SetStates({{GFX_RS_COLORWRITEENABLE, 0xF}, {GFX_RS_ZENABLE, 1}, {GFX_RS_ZFUNC, GFX_CMP_LESS}});
  ScreenQuad(8, 0, 16, 8, 0xFFFF0000u, 0, 0.25f);
  ScreenQuad(8, 0, 16, 8, 0xFF0000FFu, 0, 0.5f);  // behind: hidden
  ScreenQuad(8, 0, 12, 8, 0xFF00FF00u, 0, 0.1f);  // in front
  EXPECT_EQ(PixelAt(14, 4), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(9, 4), 0xFF00FF00u);
  // The viewport's depth range: z 1 in a range of 0 to 0.5 stores 0.5, so
  // with the whole range again z 0.6 is behind it and z 0.4 in front.
  Clear(0xFF000000u);
  m_device->SetViewport(GFX_VIEWPORT{0, 0, kSize, kSize, 0.0f, 0.5f});
  ScreenQuad(16, 0, 32, 8, 0xFFFFFFFFu, 0, 1.0f);
  m_device->SetViewport(GFX_VIEWPORT{0, 0, kSize, kSize, 0.0f, 1.0f});
  ScreenQuad(16, 0, 24, 8, 0xFFFF0000u, 0, 0.6f);
  ScreenQuad(24, 0, 32, 8, 0xFF00FF00u, 0, 0.4f);
  EXPECT_EQ(PixelAt(20, 4), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(28, 4), 0xFF00FF00u);
}

// The hand-written yardstick of the program's frames does what the device
// does for the doubling stage of the dynamic-lit renderers: the lit colour
// clamped to 1, times the texture, times 2. A quad lit by a directional
// light (more red than 1 with the ambient) and a point light, under an even
// texture, through the device and through the yardstick: one picture, the
// red at twice the texel wherever the red light saturates.
TEST_F(FixedFunctionGl, TheHandWrittenFrameDoublesTheClampedLitColourAsTheDoublingStage) {
  const uint32_t texel = 0xFF406080u;
  GFX_LIGHT lights[2] = {};
  lights[0].type = GFX_LIGHT_DIRECTIONAL;
  lights[0].diffuse[0] = 0.95f;
  lights[0].diffuse[1] = 0.15f;
  lights[0].diffuse[2] = 0.3f;
  lights[0].direction[2] = 1.0f;
  lights[1].type = GFX_LIGHT_POINT;
  lights[1].diffuse[0] = lights[1].diffuse[1] = lights[1].diffuse[2] = 0.2f;
  lights[1].position[0] = 0.3f;
  lights[1].position[1] = 0.2f;
  lights[1].position[2] = 0.2f;
  lights[1].range = 10.0f;
  lights[1].attenuation1 = 1.0f;
  const uint32_t ambient = 0xFF1A1A1Au;
  const float normal[3] = {0, 0, -1};

  SetStates({{GFX_RS_LIGHTING, 1}, {GFX_RS_AMBIENT, ambient}});
  GFX_MATERIAL material{};
  for (int i = 0; i < 4; ++i) material.diffuse[i] = material.ambient[i] = 1.0f;
  m_device->SetMaterial(material);
  for (uint32_t i = 0; i < 2; ++i) {
    m_device->SetLight(i, lights[i]);
    m_device->LightEnable(i, true);
  }
  m_device->SetTexture(0, Texture(2, 2, std::vector<uint32_t>(4, texel)));
  SetStage(0, GFX_TOP_MODULATE2X, GFX_TA_TEXTURE, GFX_TA_DIFFUSE, GFX_TOP_SELECTARG1, GFX_TA_DIFFUSE);
  ModelQuad(0, 0, 0.5f, 0.8f, normal);
  const std::vector<uint32_t> device = Pixels();

  std::vector<float> positions, normals, uvs;
  const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
  std::vector<uint32_t> indices;
  for (const auto& c : corners) {
    positions.insert(positions.end(), {0.8f * c[0], 0.8f * c[1], 0.5f});
    normals.insert(normals.end(), normal, normal + 3);
    uvs.insert(uvs.end(), {(c[0] + 1) * 0.5f, (1 - c[1]) * 0.5f});
    indices.push_back(uint32_t(indices.size()));
  }
  REFERENCE_MESH mesh{};
  mesh.positions = positions.data();
  mesh.normals = normals.data();
  mesh.uvs = uvs.data();
  mesh.vertexCount = 6;
  mesh.indices = indices.data();
  mesh.indexCount = 6;
  for (int i = 0; i < 4; ++i) mesh.diffuse[i] = 1.0f;
  mesh.ambient[0] = mesh.ambient[1] = mesh.ambient[2] = 1.0f;
  mesh.lightCount = 2;
  mesh.lights = lights;
  mesh.colourScale = 2.0f;
  const uint32_t texels[4] = {texel, texel, texel, texel};
  const REFERENCE_TEXTURE texture{texels, 2, 2, 1};
  REFERENCE_SCENE* scene = CreateReferenceScene(m_device, &mesh, 1, &texture, 1);
  ASSERT_NE(scene, nullptr);
  REFERENCE_FRAME frame{};
  frame.clear[3] = 1.0f;
  frame.view = frame.projection = Identity();
  const GFX_MATRIX world = Identity();
  frame.worlds = &world;
  frame.ambient[0] = frame.ambient[1] = frame.ambient[2] = static_cast<float>(Channel(ambient, 0)) / 255.0f;
  frame.cull = GFX_CULL_NONE;
  EXPECT_TRUE(DrawReferenceFrame(m_device, scene, frame));
  DeleteReferenceScene(scene);
  const std::vector<uint32_t> handWritten = Pixels();

  int largest = 0;
  for (size_t i = 0; i < device.size(); ++i)
    for (int shift : {0, 8, 16})
      largest = std::max(largest, std::abs(int(Channel(device[i], shift)) - int(Channel(handWritten[i], shift))));
  EXPECT_LE(largest, 2);
  // Red saturates everywhere on the quad: twice the texel's.
  for (const auto& at : {std::pair{0.0f, 0.0f}, std::pair{-0.7f, -0.7f}}) {
    const uint32_t pixel = handWritten[static_cast<uint32_t>((1.0f - at.second) * 0.5f * kSize) * kSize +
                                       static_cast<uint32_t>((at.first + 1.0f) * 0.5f * kSize)];
    EXPECT_NEAR(int(Channel(pixel, 16)), 2 * int(Channel(texel, 16)), 2) << at.first << "," << at.second;
  }
}

// Off screen, the program has its context made on a thread of its own while
// it starts; the system made after takes it, and its device draws on the
// thread that made the system. With a display named, nothing is prepared.
TEST(OffscreenGraphics, AContextPreparedOnAnotherThreadDrawsWhereItIsTaken) {
  std::string display, wayland;
  for (auto [name, kept] : {std::pair{"DISPLAY", &display}, std::pair{"WAYLAND_DISPLAY", &wayland}}) {
    if (const char* value = std::getenv(name)) *kept = value;
    unsetenv(name);
  }
  PrepareOffscreenGraphics();
  PrepareOffscreenGraphics();  // again: nothing more
  GFX_SYSTEM* system = CreateSurfacelessGraphicsSystem();
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  if (system == nullptr) GTEST_SKIP() << "no EGL surfaceless OpenGL: " << GetOpenGlError();
  GFX_PRESENT_PARAMETERS p{};
  p.backBufferWidth = p.backBufferHeight = kSize;
  p.windowed = true;
  GFX_DEVICE* device = nullptr;
  ASSERT_EQ(system->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &p, &device), GFX_OK);
  device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF306090u, 1.0f, 0);
  std::vector<uint32_t> pixels(kSize * kSize);
  device->ReadBackBuffer(pixels.data());
  EXPECT_EQ(pixels[kSize * kSize / 2] & 0xFFFFFFu, 0x306090u);
  device->Release();
  system->Release();
}

}  // namespace
}  // namespace VYN::PLATFORM

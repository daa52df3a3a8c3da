// The render context's full-screen passes: pre-transformed quads and grids
// drawn from memory over the current target with saved and restored states.

#include "KernelCore/Sources/Display/FullScreenPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN {

using namespace PLATFORM;

namespace {

// Stage-cache indexes.
constexpr uint32_t kPassOpDisable = 0, kPassOpSelect1 = 1, kPassOpModulate = 3, kPassOpAdd = 5, kPassOpSubtract = 9;
constexpr uint32_t kPassArgCurrent = 0, kPassArgDiffuse = 1, kPassArgTexture = 3, kPassArgFactor = 4,
                   kPassArgInverseTextureAlpha = 6;
constexpr uint32_t kPassBlendZero = 0, kPassBlendOne = 1, kPassBlendSourceAlpha = 2, kPassBlendInverseSourceAlpha = 3;
constexpr uint32_t kPassBlendOpAdd = 0, kPassBlendOpSubtract = 1, kPassBlendOpReverseSubtract = 2;
constexpr uint32_t kPassAddressWrap = 0, kPassAddressClamp = 2;

struct QUAD_VERTEX {  // 28 bytes
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
struct SPECULAR_QUAD_VERTEX {  // 32 bytes
  float x, y, z, rhw;
  uint32_t colour, specular;
  float u, v;
};
struct TWO_SET_VERTEX {  // 36 bytes
  float x, y, z, rhw;
  uint32_t colour;
  float u0, v0, u1, v1;
};
struct GRID_VERTEX {  // 24 bytes
  float x, y, z, rhw;
  float u, v;
};
// The sizes must agree with kPassStrides and with the byte offsets in the element tables below; a
// field added to a vertex type stops the build here as a reminder to change those too.
static_assert(sizeof(QUAD_VERTEX) == 28 && sizeof(SPECULAR_QUAD_VERTEX) == 32 && sizeof(TWO_SET_VERTEX) == 36 &&
              sizeof(GRID_VERTEX) == 24);

// The values index kPassStrides, kPassElements and the context's cached declarations, so the order
// of all of them must stay the same.
enum PASS_KIND { PASS_QUAD = 0, PASS_SPECULAR_QUAD = 1, PASS_TWO_SETS = 2, PASS_GRID = 3 };
constexpr uint32_t kPassStrides[4] = {28, 32, 36, 24};
const GFX_VERTEX_ELEMENT kQuadElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                            {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                            {0, 20, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                            GFX_DECL_END};
const GFX_VERTEX_ELEMENT kSpecularQuadElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                                    {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                                    {0, 20, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 1},
                                                    {0, 24, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                                    GFX_DECL_END};
const GFX_VERTEX_ELEMENT kTwoSetElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                              {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                              {0, 20, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                              {0, 28, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 1},
                                              GFX_DECL_END};
const GFX_VERTEX_ELEMENT kGridElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                            {0, 16, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                            GFX_DECL_END};
const GFX_VERTEX_ELEMENT* const kPassElements[4] = {kQuadElements, kSpecularQuadElements, kTwoSetElements,
                                                    kGridElements};

// The states every pass saves and restores.
struct SAVED_PASS_STATES {
  bool lighting, blend, specular, colorVertex, zTest, zWrite, wireframe, fog;
  int32_t cull;

  // Reads the states as they are at construction, so it has to be built before SetCommonPassStates
  // changes them. Nothing is restored by a destructor: each path that leaves a pass after this
  // point must call Restore. Blend operation, blend factors, stage operations, address modes and
  // filters are not part of it; the passes put some of those back by hand and leave the rest as
  // they set them.
  explicit SAVED_PASS_STATES(RENDER_CONTEXT* context) {
    const RENDER_STATE_CACHE& states = context->GetStateCache();
    lighting = states.IsLighting();
    blend = states.IsAlphaBlendEnabled();
    specular = states.IsSpecularEnabled();
    colorVertex = states.IsColorVertex();
    zTest = states.IsZEnabled();
    zWrite = states.IsZWriteEnabled();
    wireframe = states.IsWireframe();
    fog = states.IsFogEnabled();
    cull = context->GetCullMode();
  }
  void Restore(RENDER_CONTEXT* context) const {
    RENDER_STATE_CACHE& states = context->GetStateCache();
    states.SetLighting(lighting);
    states.SetAlphaBlendEnable(blend);
    states.SetSpecularEnable(specular);
    states.SetColorVertex(colorVertex);
    states.SetZEnable(zTest);
    states.SetZWriteEnable(zWrite);
    states.SetWireframe(wireframe);
    states.SetFogEnable(fog);
    context->SetCullMode(cull);
  }
};

// Blending stays on for opaque passes too; they replace the destination through the factors one
// and zero. Blend factors and stage operations are left to the caller, which otherwise inherits
// whatever was current.
void SetCommonPassStates(RENDER_CONTEXT* context, uint32_t blendOp) {
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetBlendOp(blendOp);
  states.SetColorVertex(true);
  states.SetAlphaBlendEnable(true);
  states.SetSpecularEnable(false);
  states.SetLighting(false);
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  states.SetFogEnable(false);
  states.SetWireframe(false);
  // WriteQuad winds its two triangles in opposite directions, so culling by winding would drop one
  // half of every quad.
  context->SetCullMode(0);
  // Only stage 0 is clamped here; a pass that samples more stages has to clamp those itself.
  context->GetStageCache().SetAddressMode(0, kPassAddressClamp);
}

// Two triangles (top-left, top-right, bottom-left) and (top-right,
// bottom-left, bottom-right) over the rectangle; fill(vertex, corner x,
// corner y) writes the rest of each vertex (corner 0 left/top, 1 right/bottom).
template <typename VERTEX, typename FILL>
void WriteQuad(VERTEX* out, float x0, float y0, float x1, float y1, FILL fill) {
  static const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 6; ++i) {
    VERTEX& v = out[i];
    v.x = kCorners[i][0] != 0 ? x1 : x0;
    v.y = kCorners[i][1] != 0 ? y1 : y0;
    v.z = 1.0f;
    v.rhw = 1.0f;
    fill(v, kCorners[i][0], kCorners[i][1]);
  }
}

// A quad over the whole destination: diffuse white, specular 0.
void WriteWhiteQuad(SPECULAR_QUAD_VERTEX* out, float width, float height) {
  // The half-pixel shift puts texel centres on pixel centres under the Direct3D 9 pixel rule: on a
  // 640-wide target the quad runs from -0.5 to 639.5 while u runs from 0 to 1, so a texture of the
  // target's size maps one texel to each pixel.
  WriteQuad(out, -0.5f, -0.5f, width - 0.5f, height - 0.5f, [](SPECULAR_QUAD_VERTEX& v, int cx, int cy) {
    v.colour = 0xFFFFFFFFu;
    v.specular = 0;
    v.u = static_cast<float>(cx);
    v.v = static_cast<float>(cy);
  });
}

// Shared by every wave drawn: the highest period number reached so far, and the sign that
// direction 3 applies.
uint32_t g_lastWavePeriod = 0;
float g_waveSign = 1.0f;

}  // namespace

void ResetWaveDistortionState() {
  g_lastWavePeriod = 0;
  g_waveSign = 1.0f;
}

float GetWaveAlternatingSign() { return g_waveSign; }

// ---------------------------------------------------------------- drawing from memory

void RENDER_CONTEXT::ReleasePassObjects() {
  for (GFX_DECLARATION*& declaration : m_passDeclarations) {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
  }
  if (m_passBuffer != nullptr) m_passBuffer->Release();
  m_passBuffer = nullptr;
  m_passBufferBytes = 0;
}

void RENDER_CONTEXT::DrawPassVertices(int32_t kind, uint32_t primitive, uint32_t primitives, const void* vertices,
                                      uint32_t bytes) {
  if (m_device == nullptr || primitives == 0 || bytes == 0) return;
  // A scene is opened only when none is running, and only a scene opened here is closed at the
  // end, so the passes work both inside and outside a running scene.
  const bool began = !IsInScene();
  if (began) BeginScene();
  // Made on first use of a kind and then kept. A failure leaves null, which skips the drawing
  // below and lets the next call try again.
  if (m_passDeclarations[kind] == nullptr &&
      GfxFailed(m_device->CreateVertexDeclaration(kPassElements[kind], &m_passDeclarations[kind])))
    m_passDeclarations[kind] = nullptr;
  // The buffer only grows: one that is too small is dropped and replaced. A first quad of 6 x 28 =
  // 168 bytes gets the minimum of 4096, which later quads can reuse; a larger wave grid replaces
  // it with one of its own size.
  if (m_passBuffer != nullptr && m_passBufferBytes < bytes) {
    m_passBuffer->Release();
    m_passBuffer = nullptr;
  }
  if (m_passBuffer == nullptr) {
    uint32_t size = std::max<uint32_t>(bytes, 4096);
    if (GfxFailed(m_device->CreateVertexBuffer(size, GFX_USAGE_DYNAMIC | GFX_USAGE_WRITEONLY, 0, GFX_POOL_DEFAULT,
                                               &m_passBuffer)))
      m_passBuffer = nullptr;
    m_passBufferBytes = m_passBuffer != nullptr ? size : 0;
  }
  void* locked = nullptr;
  // Discarding on lock lets the driver hand out fresh memory while an earlier pass still reads the
  // old contents, which is why every pass can write from offset 0. If the declaration, the buffer
  // or the lock fails, the draw is left out, but a scene opened above is still closed.
  if (m_passDeclarations[kind] != nullptr && m_passBuffer != nullptr &&
      !GfxFailed(m_passBuffer->Lock(0, bytes, &locked, GFX_LOCK_DISCARD)) && locked != nullptr) {
    std::memcpy(locked, vertices, bytes);
    m_passBuffer->Unlock();
    m_device->SetVertexDeclaration(m_passDeclarations[kind]);
    m_device->SetStreamSource(0, m_passBuffer, 0, kPassStrides[kind]);
    m_device->DrawPrimitive(primitive, 0, primitives);
    CountDrawCall();
  }
  // The declaration and stream were set on the device directly, past the context, so what it
  // tracked about them no longer holds.
  ClearStreamTrackers();
  if (began) EndScene();
}

// ---------------------------------------------------------------- quads

int32_t RENDER_CONTEXT::DrawFullScreenQuad(RENDER_SURFACE* holder, COLOR colour, int32_t kind, float alphaFactor) {
  RENDER_SURFACE* target = GetBackBuffer();
  const float width = target != nullptr ? static_cast<float>(target->GetDescWidth()) : 0.0f;
  const float height = target != nullptr ? static_cast<float>(target->GetDescHeight()) : 0.0f;
  CopySurfaceToTexture(holder);
  const SAVED_PASS_STATES saved(this);
  SetCommonPassStates(this, kind == 3 ? kPassBlendOpReverseSubtract : kPassBlendOpAdd);
  RENDER_STATE_CACHE& states = m_stateCache;
  TEXTURE_STAGE_CACHE& stages = m_stageCache;
  auto textureTimesDiffuse = [&] {
    stages.SetColorOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
    stages.SetColorOp(1, kPassOpDisable);
    stages.SetAlphaOp(0, kPassOpDisable);
  };
  switch (kind) {
    case 0: case 1: case 2: case 3:
      // Kind 0 replaces the target and 1 mixes by source alpha. Kinds 2 and 3 use full source and
      // destination and differ only in the blend operation set above: 2 adds, 3 takes the source
      // away from the target.
      states.SetSourceBlend(kind == 1 ? kPassBlendSourceAlpha : kPassBlendOne);
      states.SetDestBlend(kind == 0 ? kPassBlendZero : (kind == 1 ? kPassBlendInverseSourceAlpha : kPassBlendOne));
      textureTimesDiffuse();
      break;
    case 5:
    case 6:
      // Both kinds overwrite the target. Kind 5 scales the product of texture and colour by the
      // product of their alphas. Kind 6 subtracts the texture factor in a second stage, which
      // leaves only what is brighter than the factor: 200 against 150 gives 50, and 100 gives 0.
      // The factor is not set here, so the caller's current one applies.
      states.SetSourceBlend(kind == 5 ? kPassBlendSourceAlpha : kPassBlendOne);
      states.SetDestBlend(kPassBlendZero);
      stages.SetColorOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
      if (kind == 5) {
        stages.SetAlphaOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
        stages.SetColorOp(1, kPassOpDisable);
        stages.SetAlphaOp(1, kPassOpDisable);
      } else {
        stages.SetColorOperation(1, kPassOpSubtract, kPassArgCurrent, kPassArgFactor);
        stages.SetColorOp(2, kPassOpDisable);
        stages.SetAlphaOp(0, kPassOpDisable);
      }
      break;
    default: break;  // whatever blending and stages are current
  }
  // The product has to stay within 0 to 255, because the mask keeps only the low byte: alpha 200
  // with factor 0.5 gives 100, but with 1.5 the 300 becomes 44. DrawTexturedRectangle clamps its
  // opacity instead.
  const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(colour.GetA()) * alphaFactor) & 0xFFu;
  const uint32_t packed = (colour.value & 0x00FFFFFFu) | (alpha << 24);
  QUAD_VERTEX vertices[6];
  WriteQuad(vertices, -0.5f, -0.5f, width - 0.5f, height - 0.5f, [&](QUAD_VERTEX& v, int cx, int cy) {
    v.colour = packed;
    v.u = static_cast<float>(cx);
    v.v = static_cast<float>(cy);
  });
  SetTexture(0, holder != nullptr ? holder->GetTexture() : nullptr);
  DrawPassVertices(PASS_QUAD, GFX_PT_TRIANGLELIST, 2, vertices, sizeof(vertices));
  // Blend operation and address mode are outside the saved states, so they go back to fixed
  // values, add and wrap, and not to what was set before the pass.
  states.SetBlendOp(kPassBlendOpAdd);
  stages.SetAddressMode(0, kPassAddressWrap);
  saved.Restore(this);
  return 0;
}

void RENDER_CONTEXT::DrawTexturedRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t marginX,
                                           int32_t marginY, int32_t blendType, float opacity) {
  if (blendType != 1 && blendType != 2 && blendType != 4) return;
  const SAVED_PASS_STATES saved(this);
  // Type 1 mixes by source alpha, 2 adds and 4 subtracts from the target. No texture is bound
  // here: the rectangle shows whatever the caller left on stage 0.
  SetCommonPassStates(this, blendType == 4 ? kPassBlendOpReverseSubtract : kPassBlendOpAdd);
  m_stateCache.SetSourceBlend(blendType == 1 ? kPassBlendSourceAlpha : kPassBlendOne);
  m_stateCache.SetDestBlend(blendType == 1 ? kPassBlendInverseSourceAlpha : kPassBlendOne);
  m_stageCache.SetColorOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
  m_stageCache.SetAlphaOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
  m_stageCache.SetColorOp(1, kPassOpDisable);
  m_stageCache.SetAlphaOp(1, kPassOpDisable);
  const float clamped = std::clamp(opacity, 0.0f, 1.0f);
  const uint32_t alpha = static_cast<uint32_t>(clamped * 255.0f) & 0xFFu;
  const uint32_t packed = 0x00FFFFFFu | (alpha << 24);
  // The margins shrink the rectangle from both sides, while the coordinates still run from 0 to 1,
  // so the whole texture is squeezed into what is left: x 10, width 100 and margin 5 give 14.5 to
  // 104.5.
  const float x0 = static_cast<float>(x + marginX) - 0.5f, y0 = static_cast<float>(y + marginY) - 0.5f;
  const float x1 = static_cast<float>(x + width - marginX) - 0.5f, y1 = static_cast<float>(y + height - marginY) - 0.5f;
  QUAD_VERTEX vertices[6];
  WriteQuad(vertices, x0, y0, x1, y1, [&](QUAD_VERTEX& v, int cx, int cy) {
    v.colour = packed;
    v.u = static_cast<float>(cx);
    v.v = static_cast<float>(cy);
  });
  if (x1 > x0 && y1 > y0) DrawPassVertices(PASS_QUAD, GFX_PT_TRIANGLELIST, 2, vertices, sizeof(vertices));
  m_stateCache.SetBlendOp(kPassBlendOpAdd);
  m_stageCache.SetAddressMode(0, kPassAddressWrap);
  saved.Restore(this);
}

void RENDER_CONTEXT::DrawFullScreenInverseAlpha(RENDER_SURFACE* holder) {
  RENDER_SURFACE* target = GetBackBuffer();
  const float width = target != nullptr ? static_cast<float>(target->GetWidth()) : 0.0f;
  const float height = target != nullptr ? static_cast<float>(target->GetHeight()) : 0.0f;
  CopySurfaceToTexture(holder);
  const SAVED_PASS_STATES saved(this);
  SetCommonPassStates(this, kPassBlendOpAdd);
  m_stateCache.SetSourceBlend(kPassBlendOne);
  m_stateCache.SetDestBlend(kPassBlendZero);
  // Stage 0 multiplies the texture's colour by one minus its own alpha: full alpha gives black,
  // alpha 0 keeps the colour. Stage 1 multiplies by the quad's white and so changes nothing.
  m_stageCache.SetColorOperation(0, kPassOpModulate, kPassArgTexture, kPassArgInverseTextureAlpha);
  m_stageCache.SetColorOperation(1, kPassOpModulate, kPassArgCurrent, kPassArgDiffuse);
  m_stageCache.SetColorOp(2, kPassOpDisable);
  m_stageCache.SetAlphaOp(0, kPassOpDisable);
  SPECULAR_QUAD_VERTEX vertices[6];
  WriteWhiteQuad(vertices, width, height);
  SetTexture(0, holder != nullptr ? holder->GetTexture() : nullptr);
  DrawPassVertices(PASS_SPECULAR_QUAD, GFX_PT_TRIANGLELIST, 2, vertices, sizeof(vertices));
  m_stageCache.SetAddressMode(0, kPassAddressWrap);
  saved.Restore(this);
}

// ---------------------------------------------------------------- blur passes

namespace {

// What the two blur passes share: the destination, the base coordinates,
// the steps and the colour of each pass.
struct BLUR_SETUP {
  int32_t passes;
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
  float du, dv;
  uint32_t colours[MAX_BLUR_PASSES + 1];
};

BLUR_SETUP MakeBlurSetup(RENDER_SURFACE* target, int32_t passes, uint8_t stepX, uint8_t stepY, float factor,
                         int32_t intensity, const PASS_RECT* rect) {
  BLUR_SETUP setup{};
  // The callers' vertex arrays hold MAX_BLUR_PASSES quads, so this clamp is what keeps their loops
  // inside them.
  setup.passes = std::clamp(passes, 0, MAX_BLUR_PASSES);
  const int32_t width = target != nullptr ? static_cast<int32_t>(target->GetWidth()) : 0;
  const int32_t height = target != nullptr ? static_cast<int32_t>(target->GetHeight()) : 0;
  // Leaving here avoids the divisions by the sides below, and zero passes make the callers draw
  // nothing.
  if (width <= 0 || height <= 0) {
    setup.passes = 0;
    return setup;
  }
  const PASS_RECT whole{0, width, 0, height};
  const PASS_RECT& r = rect != nullptr ? *rect : whole;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  setup.x0 = static_cast<float>(r.left) - 0.5f;
  setup.x1 = static_cast<float>(r.right) - 0.5f;
  setup.y0 = static_cast<float>(r.top) - 0.5f;
  setup.y1 = static_cast<float>(r.bottom) - 0.5f;
  setup.u0 = static_cast<float>(r.left) / w;
  setup.u1 = static_cast<float>(r.right) / w;
  setup.v0 = static_cast<float>(r.top) / h;
  setup.v1 = static_cast<float>(r.bottom) / h;
  setup.du = static_cast<float>(stepX) / w;
  setup.dv = static_cast<float>(stepY) / h;
  // The brightness is kept times 256 and fades by a fixed step per pass. With factor 1, intensity
  // 200 and 2 passes, start is 51000 and the decrement 255 x (200 / 4) = 12750, so the passes get
  // 38250 >> 8 = 149 and 25500 >> 8 = 99. Dividing by passes + 2 stops the fade short of zero; an
  // intensity below passes + 2 divides to 0 and does not fade at all. Intensities from 0 to 255
  // keep start inside the 16 bits taken below.
  const int32_t f = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(factor * 255.0f)) & 0xFFu);
  const int32_t start = f * intensity;
  const int32_t decrement = f * (intensity / (setup.passes + 2));
  for (int32_t i = 1; i <= setup.passes; ++i) {
    const uint32_t level = static_cast<uint16_t>(start - i * decrement) >> 8;
    setup.colours[i] = level * 0x01010101u;
  }
  return setup;
}

// Additive blending, clamped point-sampled stages, coordinate sets 0 and 1
// without transform.
void SetBlurStates(RENDER_CONTEXT* context, uint32_t sampledStages) {
  RENDER_STATE_CACHE& states = context->GetStateCache();
  TEXTURE_STAGE_CACHE& stages = context->GetStageCache();
  SetCommonPassStates(context, kPassBlendOpAdd);
  states.SetSourceBlend(kPassBlendOne);
  states.SetDestBlend(kPassBlendOne);
  for (uint32_t stage = 0; stage < sampledStages; ++stage) {
    stages.SetAddressMode(stage, kPassAddressClamp);
    stages.SetFilter(stage, 0);
    stages.SetTexCoordIndex(stage, stage);
    stages.SetTextureTransformFlags(stage, GFX_TTFF_DISABLE);
  }
}

}  // namespace

void RENDER_CONTEXT::DrawTexturedPasses(RENDER_SURFACE* holder, int32_t, int32_t passes, uint8_t stepX,
                                        uint8_t stepY, float factor, int32_t intensity, const PASS_RECT* rect) {
  const BLUR_SETUP setup = MakeBlurSetup(GetBackBuffer(), passes, stepX, stepY, factor, intensity, rect);
  CopySurfaceToTexture(holder);
  const SAVED_PASS_STATES saved(this);
  const uint32_t filters[2] = {m_stageCache.GetFilterMode(0), m_stageCache.GetFilterMode(1)};
  SetBlurStates(this, 2);
  // Stage 0 takes one sample, stage 1 adds the other and stage 2 scales the sum by the pass's grey
  // level.
  m_stageCache.SetColorOperation1(0, kPassOpSelect1, kPassArgTexture);
  m_stageCache.SetColorOperation(1, kPassOpAdd, kPassArgTexture, kPassArgCurrent);
  m_stageCache.SetColorOperation(2, kPassOpModulate, kPassArgCurrent, kPassArgDiffuse);
  m_stageCache.SetColorOp(3, kPassOpDisable);
  m_stageCache.SetAlphaOp(0, kPassOpDisable);
  KCORE::TEXTURE_DX* texture = holder != nullptr ? holder->GetTexture() : nullptr;
  SetTexture(0, texture);
  SetTexture(1, texture);
  TWO_SET_VERTEX vertices[MAX_BLUR_PASSES * 6];
  for (int32_t i = 1; i <= setup.passes; ++i) {
    // Pass i samples i steps to either side of the pixel: with step 2 on a 640-wide target, pass 3
    // moves u by 6 / 640 each way. The picture thus spreads evenly and does not shift.
    const float ou = static_cast<float>(i) * setup.du, ov = static_cast<float>(i) * setup.dv;
    WriteQuad(&vertices[(i - 1) * 6], setup.x0, setup.y0, setup.x1, setup.y1, [&](TWO_SET_VERTEX& v, int cx, int cy) {
      const float u = cx != 0 ? setup.u1 : setup.u0, w = cy != 0 ? setup.v1 : setup.v0;
      v.colour = setup.colours[i];
      v.u0 = u - ou;
      v.v0 = w - ov;
      v.u1 = u + ou;
      v.v1 = w + ov;
    });
  }
  DrawPassVertices(PASS_TWO_SETS, GFX_PT_TRIANGLELIST, static_cast<uint32_t>(setup.passes) * 2, vertices,
                   static_cast<uint32_t>(setup.passes) * 6 * sizeof(TWO_SET_VERTEX));
  SetTexture(0, nullptr);
  SetTexture(1, nullptr);
  for (uint32_t stage = 0; stage < 2; ++stage) {
    m_stageCache.SetAddressMode(stage, kPassAddressWrap);
    m_stageCache.SetFilter(stage, filters[stage]);
  }
  saved.Restore(this);
}

void RENDER_CONTEXT::DrawTexturedStreaks(RENDER_SURFACE* holder, int32_t, int32_t passes, uint8_t stepX,
                                         uint8_t stepY, float factor, int32_t intensity, const PASS_RECT* rect) {
  const BLUR_SETUP setup = MakeBlurSetup(GetBackBuffer(), passes, stepX, stepY, factor, intensity, rect);
  CopySurfaceToTexture(holder);
  const SAVED_PASS_STATES saved(this);
  const uint32_t filter = m_stageCache.GetFilterMode(0);
  SetBlurStates(this, 1);
  m_stageCache.SetColorOperation1(0, kPassOpSelect1, kPassArgTexture);
  m_stageCache.SetColorOperation(1, kPassOpModulate, kPassArgCurrent, kPassArgDiffuse);
  m_stageCache.SetColorOp(2, kPassOpDisable);
  m_stageCache.SetAlphaOp(0, kPassOpDisable);
  SetTexture(0, holder != nullptr ? holder->GetTexture() : nullptr);
  QUAD_VERTEX vertices[MAX_BLUR_PASSES * 6];
  for (int32_t i = 1; i <= setup.passes; ++i) {
    const float ou = static_cast<float>(i) * setup.du, ov = static_cast<float>(i) * setup.dv;
    // Here the offset goes one way only, so each pass lays down a copy moved further left and up,
    // where DrawTexturedPasses spreads to both sides.
    WriteQuad(&vertices[(i - 1) * 6], setup.x0, setup.y0, setup.x1, setup.y1, [&](QUAD_VERTEX& v, int cx, int cy) {
      v.colour = setup.colours[i];
      v.u = (cx != 0 ? setup.u1 : setup.u0) + ou;
      v.v = (cy != 0 ? setup.v1 : setup.v0) + ov;
    });
  }
  DrawPassVertices(PASS_QUAD, GFX_PT_TRIANGLELIST, static_cast<uint32_t>(setup.passes) * 2, vertices,
                   static_cast<uint32_t>(setup.passes) * 6 * sizeof(QUAD_VERTEX));
  SetTexture(0, nullptr);
  m_stageCache.SetAddressMode(0, kPassAddressWrap);
  m_stageCache.SetFilter(0, filter);
  saved.Restore(this);
}

// ---------------------------------------------------------------- wave

void RENDER_CONTEXT::DrawWaveDistortion(RENDER_SURFACE* holder, int32_t left, int32_t top, int32_t width,
                                        int32_t height, WAVE_DISTORTION* wave) {
  if (holder == nullptr || wave == nullptr) return;
  const int32_t w = static_cast<int32_t>(holder->GetWidth()), h = static_cast<int32_t>(holder->GetHeight());
  // A grid without cells, or a target without size, draws nothing.
  if (wave->columns <= 0 || wave->rows <= 0 || w <= 0 || h <= 0) return;
  // The uncapped cell size in mw and mh sets the undistorted border further down; the capped one
  // sets the grid, so a few large cells are split into more, smaller ones.
  const int32_t mw = w / wave->columns, mh = h / wave->rows;
  const int32_t cellWidth = std::clamp(mw, 1, MAX_WAVE_CELL), cellHeight = std::clamp(mh, 1, MAX_WAVE_CELL);
  // The limits are written back into the caller's structure. An amplitude stays within 0.66 of a
  // cell, 21 for a cell of 32, and one of zero or less becomes 1.
  wave->amplitudeX = wave->amplitudeX > 0
                         ? std::min(wave->amplitudeX, static_cast<int32_t>(0.66f * static_cast<float>(cellWidth)))
                         : 1;
  wave->amplitudeY = wave->amplitudeY > 0
                         ? std::min(wave->amplitudeY, static_cast<int32_t>(0.66f * static_cast<float>(cellHeight)))
                         : 1;
  wave->frequency = std::clamp(wave->frequency, 0.5f, 10.0f);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float ax = wave->horizontal ? static_cast<float>(wave->amplitudeX) / fw : 0.0f;
  const float ay = wave->vertical ? static_cast<float>(wave->amplitudeY) / fh : 0.0f;

  const KCORE::TIME* time = KCORE::TIME::Instance();
  const float t = time != nullptr ? time->GetTime() : 0.0f;
  float phase = 0.0f;
  if (wave->period != 0.0f) {
    // Splits time into whole periods and the part of the current one: at t = 5 with period 2, k is
    // 2 and the phase half a turn. The sign turns once when a higher period number is first seen,
    // even if several periods passed between two calls; a lower number leaves it alone.
    const float whole = std::floor(t / wave->period);
    const uint32_t k = whole > 0.0f ? static_cast<uint32_t>(whole) : 0u;
    if (k > g_lastWavePeriod) {
      g_lastWavePeriod = k;
      g_waveSign = -g_waveSign;
    }
    phase = 6.2831855f * (t - wave->period * static_cast<float>(k)) / wave->period;
  }
  // Scales the phase by a random factor drawn anew on each call: a draw of 0 gives -jitterRange
  // and one of 32767 gives +jitterRange.
  if (wave->jitter)
    phase *= static_cast<float>(VYN::rand()) / 32767.0f * 2.0f * wave->jitterRange - wave->jitterRange;
  if (wave->direction == 2) phase = -phase;
  if (wave->direction == 3) phase *= g_waveSign;

  const float pi = 3.1415927f;
  auto makeVertex = [&](int32_t x, int32_t y) {
    GRID_VERTEX v;
    v.x = static_cast<float>(x) - 0.5f;
    v.y = static_cast<float>(y) - 0.5f;
    v.z = 1.0f;
    v.rhw = 1.0f;
    const float u = static_cast<float>(x) / fw, vv = static_cast<float>(y) / fh;
    // Without phase the angle is 0 along the diagonal where u + v = 1 and grows in size towards
    // two opposite corners, so the waves run diagonally; at frequency 2 it goes from -2 pi to 2
    // pi.
    const float angle = (u + vv - 1.0f) * wave->frequency * pi + phase;
    // Each axis is tested alone: u moves only where x lies more than one cell inside the
    // rectangle, and v only where y does.
    float du = (left + mw < x && x < left + width - mw) ? ax * std::cos(angle) : 0.0f;
    float dv = (top + mh < y && y < top + height - mh) ? ay * std::sin(angle) : 0.0f;
    v.u = u + du;
    v.v = vv + dv;
    // A shift that leaves the texture is dropped, not clamped, so the vertex falls back to its own
    // place on that axis.
    if (v.u < 0.0f || v.u > 1.0f) v.u = u;
    if (v.v < 0.0f || v.v > 1.0f) v.v = vv;
    return v;
  };
  // Rounded up so that the last, cut-off cell is covered: 100 texels in cells of 32 need 4
  // columns, the last 4 wide.
  const int32_t columns = (w + cellWidth - 1) / cellWidth, rows = (h + cellHeight - 1) / cellHeight;
  std::vector<GRID_VERTEX> grid;
  grid.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows + 1) * 2 + static_cast<size_t>(columns) * 2);
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t xa = c * cellWidth, xb = std::min(w, xa + cellWidth);
    for (int32_t r = 0; r <= rows; ++r) {
      const int32_t y = std::min(h, r * cellHeight);
      // The two extra vertices make four triangles without area between columns, so the whole grid
      // is one strip: 2 columns of 1 row take 4 + 2 + 4 = 10 vertices and 8 triangles, 4 of them
      // visible.
      if (r == 0 && c > 0) {  // joined to the previous column by repeated vertices
        grid.push_back(grid.back());
        grid.push_back(makeVertex(xa, y));
      }
      grid.push_back(makeVertex(xa, y));
      grid.push_back(makeVertex(xb, y));
    }
  }

  const SAVED_PASS_STATES saved(this);
  SetCommonPassStates(this, kPassBlendOpAdd);
  m_stateCache.SetSourceBlend(kPassBlendOne);
  m_stateCache.SetDestBlend(kPassBlendZero);
  m_stageCache.SetColorOperation(0, kPassOpModulate, kPassArgTexture, kPassArgDiffuse);
  m_stageCache.SetColorOp(1, kPassOpDisable);
  m_stageCache.SetAlphaOp(0, kPassOpDisable);
  CopySurfaceToTexture(GetBackBuffer());
  SetTexture(0, holder->GetTexture());
  DrawPassVertices(PASS_GRID, GFX_PT_TRIANGLESTRIP, static_cast<uint32_t>(grid.size()) - 2, grid.data(),
                   static_cast<uint32_t>(grid.size() * sizeof(GRID_VERTEX)));
  m_stageCache.SetAddressMode(0, kPassAddressWrap);
  saved.Restore(this);
}

// ---------------------------------------------------------------- shadow targets

void RENDER_CONTEXT::DrawShadowTargetPass(COLOR colour, KCORE::TEXTURE_DX* texture, bool reverse) {
  RENDER_SURFACE* target = m_activeShadowTarget;
  if (target == nullptr) return;
  // Kept in locals because m_savedTarget and m_savedDepth hold the pair that
  // EnableShadowPass(false) goes back to.
  RENDER_SURFACE* savedTarget = m_currentTarget;
  RENDER_SURFACE* savedDepth = m_currentDepth;
  uint32_t viewport[4];
  GetViewport(viewport);
  SetRenderTarget(target, nullptr);
  SetViewport(0, 0, target->GetWidth(), target->GetHeight(), 0.0f, 1.0f);
  // The clear comes after the target is switched, and clears colour only, since the target was set
  // without a depth surface.
  if (m_device != nullptr) m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, colour.value, 0.0f, 0);

  RENDER_STATE_CACHE& states = m_stateCache;
  const bool lighting = states.IsLighting(), colorVertex = states.IsColorVertex(), zTest = states.IsZEnabled(),
             zWrite = states.IsZWriteEnabled(), wireframe = states.IsWireframe(), blend = states.IsAlphaBlendEnabled();
  const int32_t cull = GetCullMode();
  // Subtracting needs blending on.
  states.SetAlphaBlendEnable(true);
  // The cleared colour is the destination: plain subtraction gives texture minus colour, the
  // reverse colour minus texture. With colour 50 and texture 200 the first gives 150 and the
  // second stops at 0.
  states.SetBlendOp(reverse ? kPassBlendOpReverseSubtract : kPassBlendOpSubtract);
  states.SetSourceBlend(kPassBlendOne);
  states.SetDestBlend(kPassBlendOne);
  m_stageCache.SetColorOperation1(0, kPassOpSelect1, kPassArgTexture);
  m_stageCache.SetColorOp(1, kPassOpDisable);
  m_stageCache.SetAlphaOp(0, kPassOpDisable);
  SetCullMode(0);
  states.SetLighting(false);
  states.SetColorVertex(false);
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  states.SetWireframe(false);
  const float w = static_cast<float>(target->GetWidth()), h = static_cast<float>(target->GetHeight());
  SPECULAR_QUAD_VERTEX vertices[6];
  WriteWhiteQuad(vertices, w, h);
  SetTexture(0, texture);
  DrawPassVertices(PASS_SPECULAR_QUAD, GFX_PT_TRIANGLELIST, 2, vertices, sizeof(vertices));
  states.SetBlendOp(kPassBlendOpAdd);
  SetCullMode(cull);
  states.SetLighting(lighting);
  states.SetColorVertex(colorVertex);
  states.SetZEnable(zTest);
  states.SetZWriteEnable(zWrite);
  states.SetWireframe(wireframe);
  states.SetAlphaBlendEnable(blend);
  // Target first, then viewport: under Direct3D 9 rules setting a target resets the viewport to
  // its full size. Only four integers were saved, so the depth range goes back to 0 to 1.
  SetRenderTarget(savedTarget, savedDepth);
  SetViewport(viewport[0], viewport[1], viewport[2], viewport[3], 0.0f, 1.0f);
}

void RENDER_CONTEXT::SetShadowTarget(RENDER_SURFACE* holder) {
  // Null only ends the shadow target: this call then leaves the current target and the remembered
  // pair as they are, and EnableShadowPass(false) can still bring the pair back.
  m_activeShadowTarget = holder;
  if (holder == nullptr) return;
  m_savedTarget = m_currentTarget;
  m_savedDepth = m_currentDepth;
  SetRenderTarget(holder, nullptr);
}

void RENDER_CONTEXT::EnableShadowPass(bool on) {
  if (on) {
    // Each on needs its own off, as a second on in a row would remember the false written by the
    // first.
    m_savedZWrite = m_stateCache.IsZWriteEnabled();
    m_stateCache.SetZWriteEnable(false);
    if (m_activeShadowTarget != nullptr) {
      m_savedTarget = m_currentTarget;
      m_savedDepth = m_currentDepth;
      SetRenderTarget(m_activeShadowTarget, nullptr);
    }
    return;
  }
  m_stateCache.SetZWriteEnable(m_savedZWrite);
  // Back to the remembered pair; without one the target stays.
  if (m_savedTarget != nullptr) SetRenderTarget(m_savedTarget, m_savedDepth);
}

}  // namespace VYN

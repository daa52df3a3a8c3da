// The render context's immediate drawing: the text batch (glyph quads of
// screen-space vertices queued into one dynamic buffer and drawn in one call
// per flush), the debug primitives drawn at once from memory with their own
// states, and the texts of the device's result codes.

#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Display/DisplayFontData.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN {

namespace {

using namespace PLATFORM;

// Stage-cache indexes.
constexpr uint32_t kOpDisable = 0, kOpSelect1 = 1, kOpModulate = 3;
constexpr uint32_t kArgDiffuse = 1, kArgTexture = 3;
// Indexes for the state cache's source and destination blend, numbered apart from the stage-cache
// values above.
constexpr uint32_t kBlendZero = 0, kBlendOne = 1, kBlendSourceAlpha = 2, kBlendInverseSourceAlpha = 3;

// The layout has to match kTextElements: four position floats, colour at byte 16, texture
// coordinates at 20, 28 bytes in all. The position is already in screen space with rhw, so the
// device does not transform it.
struct TEXT_VERTEX {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// The stride and lock offsets are computed from this size, so padding would shift each vertex
// after the first; the assertion stops the build instead.
static_assert(sizeof(TEXT_VERTEX) == 28);

// Three position floats without rhw, so the device transforms these vertices with its current
// matrices. The colour follows at byte 12, as kWorldElements states.
struct DEBUG_VERTEX {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(DEBUG_VERTEX) == 16);

// Screen-space vertices without a texture, used by DrawDebugPrimitive for lines that ignore the
// camera.
struct SCREEN_VERTEX {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(SCREEN_VERTEX) == 20);

constexpr uint32_t kTextVertexBytes = sizeof(TEXT_VERTEX);
// Works out to 3 * 20 + 4 = 64 bytes. The largest debug draw is the world triangle with 3 * 16 =
// 48, then the screen line with 40. A bigger primitive needs this raised, since DrawDebugVertices
// locks as many bytes as the draw asks for.
constexpr uint32_t kImmediateBufferBytes = 3 * sizeof(SCREEN_VERTEX) + 4;

// Declarations of the immediate drawing, by kind.
enum IMMEDIATE_KIND { IMMEDIATE_TEXT = 0, IMMEDIATE_WORLD = 1, IMMEDIATE_SCREEN = 2 };
// The second number of each element is its byte offset and must follow the struct. POSITIONT marks
// coordinates that are already transformed.
const GFX_VERTEX_ELEMENT kTextElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                            {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                            {0, 20, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
                                            GFX_DECL_END};
const GFX_VERTEX_ELEMENT kWorldElements[] = {{0, 0, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
                                             {0, 12, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                             GFX_DECL_END};
const GFX_VERTEX_ELEMENT kScreenElements[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0},
                                              {0, 16, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0},
                                              GFX_DECL_END};
// Ordered by IMMEDIATE_KIND. The same number selects the cached declaration in
// m_immediateDeclarations, so the enum and this table have to change together.
const GFX_VERTEX_ELEMENT* const kImmediateElements[3] = {kTextElements, kWorldElements, kScreenElements};

uint32_t PackDebugColour(const COLOR_FLOAT& colour) {
  COLOR packed;
  packed.FromColorFloat(colour);
  return packed.value;
}

struct RESULT_TEXT {
  uint32_t code;
  const char* text;
};
// GetErrorText searches this from the top and takes the first match, so the order of entries does
// not matter as long as no code appears twice.
const RESULT_TEXT kResultTexts[] = {
    {0x00000000u, "No error occurred."},
    {0x80004005u, "An undetermined error occurred inside the Direct3D subsystem."},
    {0x8007000Eu, "Direct3D could not allocate sufficient memory to complete the call."},
    {0x80070057u, "An invalid parameter was passed to the returning function."},
    {0x8876017Cu, "Direct3D does not have enough display memory to perform the operation."},
    {0x88760818u, "The pixel format of the texture surface is not valid."},
    {0x88760819u, "The device does not support a specified texture-blending operation for color values."},
    {0x8876081Au, "The device does not support a specified texture-blending argument for color values."},
    {0x8876081Bu, "The device does not support a specified texture-blending operation for the alpha channel."},
    {0x8876081Cu, "The device does not support a specified texture-blending argument for the alpha channel."},
    {0x8876081Du, "The application is requesting more texture-filtering operations than the device supports."},
    {0x8876081Eu, "The current texture filters cannot be used together."},
    {0x8876081Fu, "The device does not support the specified texture factor value."},
    {0x88760821u, "The currently set render states cannot be used together."},
    {0x88760822u, "The device does not support the specified texture filter."},
    {0x88760826u,
     "The current textures cannot be used simultaneously. This generally occurs when a multitexture device requires "
     "that all palletized textures simultaneously enabled also share the same palette."},
    {0x88760827u, "Internal driver error."},
    {0x88760866u, "The requested item was not found."},
    {0x88760867u, "There is more data available than the specified buffer size can hold."},
    {0x88760868u, "The device is lost and cannot be restored at the current time, so rendering is not possible."},
    {0x88760869u, "The device cannot be reset."},
    {0x8876086Au, "This device does not support the queried technique."},
    {0x8876086Bu, "The requested device type is not valid."},
    {0x8876086Cu, "The method call is invalid. For example, a method's parameter may have an invalid value."},
};

// One glyph quad on screen with its texture rectangle (in texels).
struct GLYPH_QUAD {
  // Screen edges grow to the right and downwards, so top is the smaller y.
  float left, right, top, bottom;
  float uLeft, uRight, vTop, vBottom;
};

// Cuts the quad to the rectangle, moving the texture edges inwards by the
// cut over the scale; false when the quad lies wholly outside (touching
// edges count as inside).
bool ClipGlyphQuad(GLYPH_QUAD& q, const TEXT_CLIP_RECT& clip, float xscale, float yscale) {
  const float left = float(clip.left), right = float(clip.right), top = float(clip.top), bottom = float(clip.bottom);
  if (q.left > right || q.right < left || q.top > bottom || q.bottom < top) return false;
  // Dividing by the scale turns screen units back into texels. With left = 100, a clip edge at 110
  // and a scale of 2, the quad starts at 110 and uLeft moves by 5, so the visible part is not
  // stretched.
  if (q.left < left) {
    q.uLeft += (left - q.left) / xscale;
    q.left = left;
  }
  if (q.right > right) {
    q.uRight -= (q.right - right) / xscale;
    q.right = right;
  }
  if (q.top < top) {
    q.vTop += (top - q.top) / yscale;
    q.top = top;
  }
  if (q.bottom > bottom) {
    q.vBottom -= (q.bottom - bottom) / yscale;
    q.bottom = bottom;
  }
  return true;
}

void WriteGlyphQuad(TEXT_VERTEX* out, const GLYPH_QUAD& q, uint32_t colour) {
  // Turns texels into texture coordinates and so assumes a font texture of 256 by 256; texel 64
  // becomes 0.25.
  constexpr float kTexel = 1.0f / 256.0f;
  const float ul = q.uLeft * kTexel, ur = q.uRight * kTexel, vt = q.vTop * kTexel, vb = q.vBottom * kTexel;
  const TEXT_VERTEX lt{q.left, q.top, 0.0f, 1.0f, colour, ul, vt};
  const TEXT_VERTEX lb{q.left, q.bottom, 0.0f, 1.0f, colour, ul, vb};
  const TEXT_VERTEX rt{q.right, q.top, 0.0f, 1.0f, colour, ur, vt};
  const TEXT_VERTEX rb{q.right, q.bottom, 0.0f, 1.0f, colour, ur, vb};
  // Two triangles with the same winding, sharing the edge from bottom left to top right. There is
  // no index buffer, so each glyph costs six vertices, the figure AddText reserves by.
  out[0] = lt;
  out[1] = lb;
  out[2] = rt;
  out[3] = lb;
  out[4] = rb;
  out[5] = rt;
}

}  // namespace

// ---------------------------------------------------------------- device objects

void RENDER_CONTEXT::ReleaseImmediateObjects() {
  // The slots are nulled so that the next immediate draw creates its objects again on the new
  // device. The text buffer is not handled here; ReleaseDeviceObjects releases it itself.
  for (GFX_DECLARATION*& declaration : m_immediateDeclarations) {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
  }
  if (m_immediateBuffer != nullptr) m_immediateBuffer->Release();
  m_immediateBuffer = nullptr;
}

namespace {
// Binds the declaration of the kind (made on first use) and forgets the
// tracked one; false without a device or when it cannot be made.
bool BindImmediateDeclaration(GFX_DEVICE* device, GFX_DECLARATION** declarations, int kind) {
  if (device == nullptr) return false;
  if (declarations[kind] == nullptr &&
      GfxFailed(device->CreateVertexDeclaration(kImmediateElements[kind], &declarations[kind]))) {
    // Leaves the slot empty after a failure, so the next call tries again.
    declarations[kind] = nullptr;
    return false;
  }
  // Set directly on the device, past m_boundDeclaration. Both users of this function therefore
  // call ClearStreamTrackers when they have drawn.
  device->SetVertexDeclaration(declarations[kind]);
  return true;
}
}  // namespace

// ---------------------------------------------------------------- text batch

void RENDER_CONTEXT::SetTextFont(int32_t, KCORE::DISPLAY_FONT_DATA* font, KCORE::SHADER_ABC* shader,
                                 const TEXT_CLIP_RECT* clip) {
  // Only the pointers are stored, so font and clip rectangle must outlive the AddText calls that
  // use them. A null clip turns clipping off. FlushText takes the texture from the shader current
  // at that moment, so queued text has to be flushed before a shader with another font texture is
  // set.
  m_textFont = font;
  m_textClip = clip;
  SetShader(shader);
}

bool RENDER_CONTEXT::AddText(const char* text, float x, float y, int32_t maxCharacters, const TEXT_STYLE* style) {
  // No text counts as success, so a caller does not take it for a full batch.
  if (text == nullptr) return true;
  // Reserves for the worst case before anything is written: 80 characters need 480 free vertices
  // even if the text is shorter. The 64-bit sums keep a large maxCharacters from overflowing.
  // FlushText makes room again.
  if (int64_t{m_textVertexCount} + 6 * int64_t{maxCharacters} > int64_t{TEXT_BATCH_VERTICES}) return false;
  if (m_textFont == nullptr || m_textBuffer == nullptr) return false;

  const float width = static_cast<float>(GetDisplayWidth());
  const float height = static_cast<float>(GetDisplayHeight());
  // Font metrics refer to a 512 by 448 layout, so a display 1024 wide gives an xscale of 2.
  float xscale = width / 512.0f, yscale = height / 448.0f;
  uint32_t colour = 0xFFFFFFFFu;
  if (style != nullptr) {
    // The style's size is a percentage: 50 at a width of 1024 gives 0.5 * 2 = 1.
    xscale = style->size * 0.01f * width / 512.0f;
    yscale = style->size * 0.01f * height / 448.0f;
    colour = style->colour.value;
  }
  // Outside a 4:3 aspect, a text of a full-screen viewport keeps to the
  // centred 4:3 band.
  const float aspect = height != 0.0f ? width / height : 0.0f;
  const bool band = static_cast<float>(m_viewport[2]) == width && static_cast<float>(m_viewport[3]) == height &&
                    (aspect > 1.4f || aspect < 1.3f) && aspect != 0.0f;
  // For 1920 by 1080 the margin is (1920 - 1440) / 2 = 240 and bandScale below is 0.75, so x = 0
  // lands on 240 and x = 1920 on 1680. On a display narrower than 4:3 the margin turns negative.
  const float margin = (width - height * 1.3333334f) * 0.5f;
  const bool widescreen = style != nullptr && style->widescreen && m_displayAspect > 1.5f;

  void* locked = nullptr;
  // The first lock of a batch discards the old contents, so the device can go on reading the
  // previous batch. Later locks promise not to overwrite, which holds because they begin behind
  // the vertices already queued: 12 queued vertices put the offset at 336.
  const bool empty = m_textVertexCount == 0;
  const uint32_t offset = m_textVertexCount * kTextVertexBytes;
  if (GfxFailed(m_textBuffer->Lock(offset, TEXT_BATCH_VERTICES * kTextVertexBytes - offset, &locked,
                                   empty ? GFX_LOCK_DISCARD : GFX_LOCK_NOOVERWRITE)) ||
      locked == nullptr)
    return false;
  auto* out = static_cast<TEXT_VERTEX*>(locked);

  // Members are read once: the vertex stores below may alias them.
  const KCORE::DISPLAY_FONT_DATA& font = *m_textFont;
  const TEXT_CLIP_RECT* clip = m_textClip;
  // A gap is a third of the font's space width: a width of 12 at xscale 2 moves the pen by 8.
  const float spaceAdvance = static_cast<float>(font.GetSpaceWidth()) * xscale / 3.0f;
  const float spacing = font.GetFloatMetric() * xscale;
  const float bandScale = band ? 1.3333334f / aspect : 1.0f;
  uint32_t queued = 0;
  float pen = x;
  for (int32_t i = 0; i < maxCharacters && text[i] != '\0'; ++i) {
    // Without the unsigned cast, bytes above 127 could turn negative and be taken for codes below
    // FIRST_CODE.
    const uint8_t code = static_cast<uint8_t>(text[i]);
    // These codes move the pen and write no quad. The test also keeps the glyph index below from
    // going negative.
    if (code < KCORE::DISPLAY_FONT_DATA::FIRST_CODE || code == 0xA7) {
      pen += spaceAdvance;
      continue;
    }
    const KCORE::FONT_GLYPH& glyph = font.GetGlyph(code - KCORE::DISPLAY_FONT_DATA::FIRST_CODE);
    // Glyph edges are inclusive, hence the + 1: left 10 and right 17 make 8 texels. The absolute
    // value accepts edges in either order.
    float w = static_cast<float>(std::abs(glyph.right - glyph.left) + 1) * xscale;
    float h = static_cast<float>(std::abs(glyph.top - glyph.bottom) + 1) * yscale;
    // Only a glyph that is tiny in both directions is raised to 4 by 4; one of 2 by 10 keeps its
    // shape.
    if (w < 4.0f && h < 4.0f) w = h = 4.0f;
    const float offsetY = static_cast<float>(glyph.offset) * yscale;
    // y is the lower line of the text: the quad hangs above it, shifted up by the glyph's offset.
    // The added fractions widen the texture rectangle slightly beyond the glyph's edges.
    GLYPH_QUAD q{pen,
                 pen + w,
                 y - h - offsetY,
                 y - offsetY,
                 static_cast<float>(glyph.left),
                 static_cast<float>(glyph.right) + 0.5f,
                 static_cast<float>(glyph.top) - 1.5f,
                 static_cast<float>(glyph.bottom) + 1.5f};
    // The pen continues from the edge before clipping and band mapping, so neither shifts the
    // glyphs that follow.
    const float unclippedRight = q.right;
    if (clip != nullptr && !ClipGlyphQuad(q, *clip, xscale, yscale)) {
      pen = unclippedRight;
      continue;
    }
    // Comes after clipping, so the clip rectangle is in coordinates before the band is applied.
    if (band) {
      q.left = margin + q.left * bandScale;
      q.right = margin + q.right * bandScale;
    }
    if (widescreen) {
      // Pulls x towards 256 by an eighth of its distance: 0 becomes 32 and 512 becomes 480.
      q.left -= (q.left - 256.0f) * 0.125f;
      q.right -= (q.right - 256.0f) * 0.125f;
    }
    WriteGlyphQuad(out, q, colour);
    out += 6;
    queued += 6;
    pen = unclippedRight + spacing;
  }
  // Adds what was really written, not what was reserved, so skipped and clipped characters leave
  // no gap in the batch.
  m_textVertexCount += queued;
  m_textBuffer->Unlock();
  return true;
}

void RENDER_CONTEXT::FlushText() {
  // A scene opened here is also closed here; one that was already running stays open for its
  // owner.
  const bool began = !IsInScene();
  if (began) BeginScene();
  if (m_softwareVertexProcessingAvailable) ApplySoftwareVertexProcessing();
  // Remembered so that the mode can be put back after the draw. The blend, specular and stage
  // settings below are not restored.
  const int32_t cull = m_cullIndex;
  SetCullMode(0);
  BindImmediateDeclaration(m_device, m_immediateDeclarations, IMMEDIATE_TEXT);
  m_stateCache.SetSpecularEnable(false);
  m_stateCache.SetSourceBlend(kBlendSourceAlpha);
  m_stateCache.SetDestBlend(kBlendInverseSourceAlpha);
  // The glyph texture is multiplied by the vertex colour, in colour and alpha alike, which is how
  // a style tints and fades the text. Switching stage 1 off ends the chain there.
  m_stageCache.SetColorOperation(0, kOpModulate, kArgTexture, kArgDiffuse);
  m_stageCache.SetAlphaOperation(0, kOpModulate, kArgTexture, kArgDiffuse);
  m_stageCache.SetTexCoordIndex(0, 0);
  m_stageCache.SetTextureTransformFlags(0, GFX_TTFF_DISABLE);
  m_stageCache.SetColorOp(1, kOpDisable);
  m_stageCache.SetAlphaOp(1, kOpDisable);
  // Taken from the shader current now, not from the one set when the text was added.
  SetTexture(0, m_shader != nullptr ? m_shader->GetFontTexture() : nullptr);
  SetTexture(1, nullptr);
  if (m_device != nullptr) {
    m_device->SetStreamSource(0, m_textBuffer, 0, kTextVertexBytes);
    // The states are set even for an empty batch; only the draw depends on queued vertices. Two
    // glyphs are 12 vertices and so 4 triangles.
    if (m_textVertexCount != 0 && m_textBuffer != nullptr) {
      m_device->DrawPrimitive(GFX_PT_TRIANGLELIST, 0, m_textVertexCount / 3);
      CountDrawCall();
    }
  }
  // Marks the batch as empty, which makes the next AddText lock with discard and start at offset
  // 0.
  m_textVertexCount = 0;
  SetCullMode(cull);
  // The stream and declaration were bound past the trackers, which would otherwise still name the
  // earlier objects.
  ClearStreamTrackers();
  if (began) EndScene();
}

// ---------------------------------------------------------------- debug primitives

namespace {

// What a debug primitive draws: the declaration kind, the primitive and its
// vertices.
struct DEBUG_DRAW {
  int kind;
  uint32_t primitive;
  // Counts primitives, not vertices: a line is 1 with two vertices. The byte size must fit
  // kImmediateBufferBytes.
  uint32_t count;
  const void* vertices;
  uint32_t bytes;
  uint32_t stride;
};

}  // namespace

// The debug primitives' shared states, the draw from memory and the
// restore; line-like primitives select the diffuse colour, points switch
// the first stage off.
static void DrawDebugVertices(RENDER_CONTEXT* context, GFX_DEVICE* device, GFX_DECLARATION** declarations,
                              GFX_BUFFER*& buffer, const DEBUG_DRAW& draw, float alpha, bool point) {
  RENDER_STATE_CACHE& states = context->GetStateCache();
  TEXTURE_STAGE_CACHE& stages = context->GetStageCache();
  // Alpha blending is the only state put back at the end. A caller that needs lighting or culling
  // unchanged saves them itself, as DrawTriangle does.
  const bool blend = states.IsAlphaBlendEnabled();
  const bool began = !context->IsInScene();
  if (began) context->BeginScene();
  states.SetLighting(false);
  // Only an alpha of exactly 1 turns blending off.
  states.SetAlphaBlendEnable(alpha != 1.0f);
  if (point) {
    // With the first stage off no texture takes part, and the vertex colour goes through as it is.
    stages.SetColorOp(0, kOpDisable);
    stages.SetAlphaOp(0, kOpDisable);
    stages.SetTextureTransformFlags(0, GFX_TTFF_DISABLE);
  } else {
    states.SetColorVertex(true);
    states.SetSpecularEnable(false);
    states.SetSourceBlend(kBlendOne);
    states.SetDestBlend(kBlendZero);
    stages.SetColorOperation1(0, kOpSelect1, kArgDiffuse);
    stages.SetAlphaOp(0, kOpDisable);
    stages.SetColorOp(1, kOpDisable);
  }
  if (device != nullptr) {
    // Made at the first debug draw and kept in the context's member through the reference, until
    // ReleaseImmediateObjects drops it.
    if (buffer == nullptr && GfxFailed(device->CreateVertexBuffer(kImmediateBufferBytes,
                                                                  GFX_USAGE_DYNAMIC | GFX_USAGE_WRITEONLY, 0,
                                                                  GFX_POOL_DEFAULT, &buffer)))
      buffer = nullptr;
    void* locked = nullptr;
    // Each condition needs the one before it. When one fails, only the copy and draw are skipped,
    // and the scene and blend state are still restored below. Locking with discard gives each
    // primitive fresh memory, so an earlier draw still in progress keeps its vertices.
    if (buffer != nullptr && BindImmediateDeclaration(device, declarations, draw.kind) &&
        !GfxFailed(buffer->Lock(0, draw.bytes, &locked, GFX_LOCK_DISCARD)) && locked != nullptr) {
      std::memcpy(locked, draw.vertices, draw.bytes);
      buffer->Unlock();
      device->SetStreamSource(0, buffer, 0, draw.stride);
      device->DrawPrimitive(draw.primitive, 0, draw.count);
    }
  }
  context->CountDrawCall();
  context->ClearStreamTrackers();
  if (began) context->EndScene();
  states.SetAlphaBlendEnable(blend);
}

// The unnamed integer has no effect on the draw. The colour's alpha decides on blending.
void RENDER_CONTEXT::DrawPoint(const VECTOR& point, int32_t, const COLOR_FLOAT& colour) {
  const DEBUG_VERTEX vertex{point.x, point.y, point.z, PackDebugColour(colour)};
  if (m_softwareVertexProcessingAvailable) ApplySoftwareVertexProcessing();
  DrawDebugVertices(this, m_device, m_immediateDeclarations, m_immediateBuffer,
                    DEBUG_DRAW{IMMEDIATE_WORLD, GFX_PT_POINTLIST, 1, &vertex, sizeof(vertex), sizeof(vertex)},
                    colour.a, true);
}

// Reads exactly two points from the array, in world space, and gives both ends the same colour.
// DrawAxes and DrawPlane are built on it.
void RENDER_CONTEXT::DrawLine(const VECTOR* segment, const COLOR_FLOAT& colour) {
  const uint32_t packed = PackDebugColour(colour);
  const DEBUG_VERTEX vertices[2] = {{segment[0].x, segment[0].y, segment[0].z, packed},
                                    {segment[1].x, segment[1].y, segment[1].z, packed}};
  DrawDebugVertices(this, m_device, m_immediateDeclarations, m_immediateBuffer,
                    DEBUG_DRAW{IMMEDIATE_WORLD, GFX_PT_LINELIST, 1, vertices, sizeof(vertices), sizeof(DEBUG_VERTEX)},
                    colour.a, false);
}

// Draws at once and also keeps a record in m_triangles, with the colour as unpacked floats.
void RENDER_CONTEXT::DrawTriangle(const VECTOR* vertices, const COLOR_FLOAT& colour) {
  RECORDED_TRIANGLE triangle{};
  for (int i = 0; i < 3; ++i) {
    triangle.vertices[i][0] = vertices[i].x;
    triangle.vertices[i][1] = vertices[i].y;
    triangle.vertices[i][2] = vertices[i].z;
  }
  triangle.colour[0] = colour.r;
  triangle.colour[1] = colour.g;
  triangle.colour[2] = colour.b;
  triangle.colour[3] = colour.a;
  const uint32_t packed = PackDebugColour(colour);
  const DEBUG_VERTEX corners[3] = {{vertices[0].x, vertices[0].y, vertices[0].z, packed},
                                   {vertices[1].x, vertices[1].y, vertices[1].z, packed},
                                   {vertices[2].x, vertices[2].y, vertices[2].z, packed}};
  // DrawDebugVertices leaves lighting off, and the triangle is drawn with cull index 0 to show
  // from both sides, so all three settings are saved here and put back at the end.
  const bool cullingAllowed = m_cullingAllowed;
  const bool lighting = m_stateCache.IsLighting();
  const int32_t cull = m_cullIndex;
  SetCullingAllowed(true);
  SetCullMode(0);
  DrawDebugVertices(this, m_device, m_immediateDeclarations, m_immediateBuffer,
                    DEBUG_DRAW{IMMEDIATE_WORLD, GFX_PT_TRIANGLELIST, 1, corners, sizeof(corners), sizeof(DEBUG_VERTEX)},
                    colour.a, false);
  // Read after the draw, so the record holds the blend factors in force once the debug states were
  // set.
  triangle.sourceBlend = GetSourceBlendFactor();
  triangle.destBlend = GetDestBlendFactor();
  // Each call adds one entry, even if the device draw was skipped.
  m_triangles.push_back(triangle);
  SetCullingAllowed(cullingAllowed);
  m_stateCache.SetLighting(lighting);
  SetCullMode(cull);
}

// Points are in percent of the client area: x = 50 on a width of 1280 gives 640. The z value is
// ignored, and depth is fixed at 0.
void RENDER_CONTEXT::DrawDebugPrimitive(const VECTOR* points, const COLOR_FLOAT& colour) {
  const float sx = static_cast<float>(m_clientWidth) / 100.0f;
  const float sy = static_cast<float>(m_clientHeight) / 100.0f;
  const uint32_t packed = PackDebugColour(colour);
  const SCREEN_VERTEX vertices[2] = {{points[0].x * sx, points[0].y * sy, 0.0f, 1.0f, packed},
                                     {points[1].x * sx, points[1].y * sy, 0.0f, 1.0f, packed}};
  DrawDebugVertices(this, m_device, m_immediateDeclarations, m_immediateBuffer,
                    DEBUG_DRAW{IMMEDIATE_SCREEN, GFX_PT_LINELIST, 1, vertices, sizeof(vertices), sizeof(SCREEN_VERTEX)},
                    colour.a, false);
}

void RENDER_CONTEXT::DrawAxes(const VECTOR& origin, float length) {
  VECTOR segment[2] = {origin, origin};
  segment[1].x += length;
  DrawLine(segment, COLOR_FLOAT(1.0f, 1.0f, 0.0f, 0.0f));
  // Back to the origin before the next axis; otherwise the offsets would add up and the second
  // line would start out diagonal.
  segment[1] = origin;
  segment[1].y += length;
  DrawLine(segment, COLOR_FLOAT(1.0f, 0.0f, 1.0f, 0.0f));
  segment[1] = origin;
  segment[1].z += length;
  DrawLine(segment, COLOR_FLOAT(1.0f, 0.0f, 0.0f, 1.0f));
}

void RENDER_CONTEXT::DrawPlane(const PLANE& plane, const VECTOR& point, float size, const COLOR_FLOAT& colour) {
  VECTOR centre = point;
  // A point off the plane is replaced by one the plane supplies, so the square always lies in the
  // plane but may not be centred on the given point.
  if (!plane.IsOnPlane(point)) plane.GetPointOnPlane(centre);
  VECTOR u, v;
  plane.GetBasis(u, v);
  // Ordered round the square, so that neighbours share an edge. Each side is twice size times a
  // basis vector: with unit vectors and size 5, it is 10 long.
  const VECTOR corners[4] = {centre + (u + v) * size, centre + (u - v) * size, centre - (u + v) * size,
                             centre + (v - u) * size};
  for (int i = 0; i < 4; ++i) {
    // The remainder closes the outline by joining corner 3 to corner 0.
    const VECTOR segment[2] = {corners[i], corners[(i + 1) % 4]};
    DrawLine(segment, colour);
  }
  // The normal is drawn at its own length and does not grow with size.
  const VECTOR normal[2] = {centre, centre + plane.GetNormal()};
  DrawLine(normal, colour);
}

// ---------------------------------------------------------------- result texts

const VYN_STRING& RENDER_CONTEXT::GetErrorText(const int32_t* result) {
  // One string serves all calls, so the returned reference changes with the next one; copy the
  // text if it has to last. A null pointer and an unlisted code both give the default text.
  static VYN_STRING s_text;
  const char* text = "Invalid error code !!!";
  if (result != nullptr) {
    for (const RESULT_TEXT& entry : kResultTexts) {
      // Failure codes are negative as signed integers, so both sides are compared as unsigned bit
      // patterns.
      if (entry.code == static_cast<uint32_t>(*result)) {
        text = entry.text;
        break;
      }
    }
  }
  s_text = text;
  return s_text;
}

}  // namespace VYN

// The renderers' common part and the standard shader's renderer.

#include "KernelCore/Sources/Display/ShaderRenderers.h"

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN::KCORE {

using namespace STAGE;

// Maps a generated direction from -1..1 to texture coordinates 0..1. With row vectors, u = 0.5x +
// 0.5 and v = -0.5y + 0.5, so (0, 0) lands on the centre (0.5, 0.5) and (1, 1) on (1, 0). The
// minus sign is there because v grows downwards while camera y grows upwards.
const MATRIX SHADER_RENDERER::ENVIRONMENT_MATRIX = {0.5f, 0.0f,  0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f,
                                                    0.0f, 0.0f,  1.0f, 0.0f, 0.5f, 0.5f,  0.0f, 1.0f};

// ---------------------------------------------------------------- common part

void SHADER_RENDERER::Bind(TEXTURE_STAGE_CACHE* stages, RENDER_STATE_CACHE* states, RENDER_CONTEXT* context) {
  // The pointers are borrowed and used without null checks by the helpers below, so Bind has to
  // come before any draw and the three objects must outlive the renderer.
  m_stages = stages;
  m_states = states;
  m_context = context;
}

void SHADER_RENDERER::ColorOp(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2) {
  m_stages->SetColorOperation(stage, op, a1, a2);
}
// In Direct3D a disabled colour operation ends the cascade at that stage. Passes therefore switch
// off just the first stage they do not use, and whatever is left in later stages has no effect.
void SHADER_RENDERER::ColorOff(uint32_t stage) { m_stages->SetColorOp(stage, OFF); }
void SHADER_RENDERER::AlphaOp(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2) {
  m_stages->SetAlphaOperation(stage, op, a1, a2);
}
void SHADER_RENDERER::AlphaOff(uint32_t stage) { m_stages->SetAlphaOp(stage, OFF); }
// Sets both factors together, so a pass cannot inherit one of them from the previous draw.
void SHADER_RENDERER::Blend(uint32_t source, uint32_t destination) {
  m_states->SetSourceBlend(source);
  m_states->SetDestBlend(destination);
}
void SHADER_RENDERER::SetTextureTransform(uint32_t stage, uint32_t flags) {
  m_stages->SetTextureTransformFlags(stage, flags);
}
void SHADER_RENDERER::SetTexCoordIndex(uint32_t stage, uint32_t index) { m_stages->SetTexCoordIndex(stage, index); }
void SHADER_RENDERER::SetAddressMode(uint32_t stage, uint32_t mode) { m_stages->SetAddressMode(stage, mode); }
void SHADER_RENDERER::SetLighting(bool on) { m_states->SetLighting(on); }
void SHADER_RENDERER::SetColorVertex(bool on) { m_states->SetColorVertex(on); }
void SHADER_RENDERER::SetSpecularEnable(bool on) { m_states->SetSpecularEnable(on); }
void SHADER_RENDERER::SetAlphaTest(bool on) { m_states->SetAlphaTestEnable(on); }
void SHADER_RENDERER::SetAmbient(uint32_t colour) { m_states->SetAmbient(colour); }
void SHADER_RENDERER::SetFogColor(uint32_t colour) { m_states->SetFogColor(colour); }
void SHADER_RENDERER::SetFogEnable(bool on) { m_states->SetFogEnable(on); }
void SHADER_RENDERER::SetAmbientMaterialSource(uint32_t index) { m_states->SetAmbientMaterialSource(index); }
void SHADER_RENDERER::SetColorWriteChannel(uint32_t selector) { m_states->SetColorWriteChannel(selector); }
void SHADER_RENDERER::SetBlendOp(uint32_t index) { m_states->SetBlendOp(index); }
// Textures, matrices and draws go through the render context, while the states above go through
// the two caches.
void SHADER_RENDERER::RenderContextSetTexture(uint32_t stage, TEXTURE_DX* texture) {
  m_context->SetTexture(static_cast<int32_t>(stage), texture);
}
bool SHADER_RENDERER::RenderContextDrawPrimitive(DRAW_RECORD* record) { return m_context->DrawPrimitive(record); }
void SHADER_RENDERER::RenderContextSetTextureMatrix(uint32_t stage, const MATRIX& matrix) {
  m_context->SetTransform(static_cast<int32_t>(stage), matrix);
}
void SHADER_RENDERER::RenderContextSetTextureFactor(uint32_t colour) { m_states->SetTextureFactor(colour); }
bool SHADER_RENDERER::IsFogOn() const { return m_states->IsFogEnabled(); }
uint32_t SHADER_RENDERER::GetFogColor() const { return m_states->GetFogColor(); }

// Does nothing when the flag is missing, so a matrix the shader merely stores has no effect. When
// the flag is set, the transform stays enabled on stage 0 after this call.
void SHADER_RENDERER::ApplyShaderTextureMatrix(uint32_t baseFlags, const MATRIX& matrix) {
  if ((baseFlags & SHADER_ABC::FLAG_TEXTURE_MATRIX) == 0) return;
  SetTextureTransform(0, PLATFORM::GFX_TTFF_COUNT2);
  RenderContextSetTextureMatrix(0, matrix);
}

// Only the first component carries the opacity. The product is truncated, not rounded: 0.5 gives
// 127.5 and so 127. There is no clamping, so the opacity should lie in 0..1.
uint32_t SHADER_RENDERER::OpacityFactor(float opacity) {
  return COLOR::FromInts(static_cast<int32_t>(opacity * 255.0f), 255, 255, 255).value;
}

// Full opacity takes the vertex alpha alone and leaves the texture factor untouched. Otherwise the
// result is vertex alpha times opacity: 0.5 with opacity 0.5 gives about 0.25. The exact
// comparison is enough because a value just below 1 merely takes the longer way to nearly the same
// result.
void SHADER_RENDERER::OpacityAlpha(uint32_t stage, float opacity) {
  if (opacity == 1.0f) {
    m_stages->SetAlphaOperation1(stage, SELECTARG1, DIFFUSE);
    return;
  }
  RenderContextSetTextureFactor(OpacityFactor(opacity));
  AlphaOp(stage, MODULATE, DIFFUSE, TFACTOR);
}

// Three alphas have to be multiplied but a stage takes two, so the product is spread over stages 0
// and 1. The caller must keep the colour operation of stage 1 enabled, or the opacity step is
// never reached.
void SHADER_RENDERER::BlendedTextureAlpha(float opacity) {
  RenderContextSetTextureFactor(OpacityFactor(opacity));
  AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
  AlphaOp(1, MODULATE, CURRENT, TFACTOR);
}

// Multiplies the reflection by the accumulated alpha, adds it to the base colour, then lights the
// sum. Base 0.2, environment 0.4 and alpha 0.5 give 0.2 + 0.5 x 0.4 = 0.4 at stage 2; a diffuse of
// 0.5 keeps it at 0.4 because stage 3 doubles the product. The caller binds the environment
// texture to stage 2 and chooses what stage 1 does to the colour.
void SHADER_RENDERER::AlphaEnvironmentChain(float opacity, uint32_t colourOp1, uint32_t arg1, uint32_t arg2) {
  RenderContextSetTextureFactor(OpacityFactor(opacity));
  ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
  AlphaOp(0, MODULATE, TEXTURE, DIFFUSE);
  ColorOp(1, colourOp1, arg1, arg2);
  // Has to precede stage 2, which reads this alpha as the weight of the environment texture.
  AlphaOp(1, MODULATE, CURRENT, TFACTOR);
  ColorOp(2, MODULATEALPHA_ADDCOLOR, CURRENT, TEXTURE);
  AlphaOff(2);
  ColorOp(3, MODULATE2X, DIFFUSE, CURRENT);
  ColorOff(4);
}

// The renderers share the same caches, so a state left behind by one is what the next one starts
// from.
void SHADER_RENDERERS::Bind(TEXTURE_STAGE_CACHE* stages, RENDER_STATE_CACHE* states, RENDER_CONTEXT* context) {
  old.Bind(stages, states, context);
  dynamicLit.Bind(stages, states, context);
  microscopic.Bind(stages, states, context);
  cartoon.Bind(stages, states, context);
  prelit.Bind(stages, states, context);
  colorPerVertex.Bind(stages, states, context);
}

}  // namespace VYN::KCORE

namespace VYN {
KCORE::SHADER_RENDERERS& RENDER_CONTEXT::GetRenderers() {
  // Created on the first request and bound before the reference is returned, so callers never see
  // an unbound set. Later calls return the same object.
  if (m_renderers == nullptr) {
    m_renderers = new KCORE::SHADER_RENDERERS();
    m_renderers->Bind(&m_stageCache, &m_stateCache, this);
  }
  return *m_renderers;
}
}  // namespace VYN

namespace VYN::KCORE {

// ---------------------------------------------------------------- standard shader

namespace {
// These are the numbers this file hands to the state cache's blend setters, not Direct3D's own
// blend constants, where zero is 1.
constexpr uint32_t kZero = 0, kOne = 1, kSourceAlpha = 2, kInverseSourceAlpha = 3;

// Alpha counts too: black with alpha 1 is not a zero colour, and white with alpha 0.5 is not
// white.
bool IsZeroColour(const COLOR_FLOAT& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f; }
bool IsWhiteColour(const COLOR_FLOAT& c) { return c.r == 1.0f && c.g == 1.0f && c.b == 1.0f && c.a == 1.0f; }
}  // namespace

// Mode 2 uses the reflection vector, and any other value falls back to the camera-space normal.
// Both are generated by the device, so the mesh needs no coordinates for the environment map.
void OLD_SHADER_RENDERER::SetEnvironmentCoordinates(uint32_t stage, int32_t environmentMode) {
  SetTexCoordIndex(stage, environmentMode == 2 ? PLATFORM::GFX_TCI_CAMERASPACEREFLECTIONVECTOR
                                               : PLATFORM::GFX_TCI_CAMERASPACENORMAL);
}

bool OLD_SHADER_RENDERER::DrawWithoutShader(DRAW_RECORD* record) {
  SetAmbientMaterialSource(0);
  SetAmbient(0xFFFFFFFFu);
  return RenderContextDrawPrimitive(record);
}

// Prepares the states common to the passes, reduces the flags to a pass number and runs that pass.
// The shader is stored first because the pass methods read its textures and colours through
// m_shader, so they must not be called on their own beforehand.
bool OLD_SHADER_RENDERER::Render(OLD_SHADER* shader, DRAW_RECORD* record) {
  SetBlendOp(0);
  m_shader = shader;
  SetLighting(true);
  const MATERIAL_COLORS& colours = shader->GetMaterialColors();
  COLOR first;
  first.FromColorFloat(colours.diffuse);
  // Both branches set specular, ambient and the ambient source, so the choice made for the
  // previous shader does not carry over. A non-zero selector takes the ambient light from the
  // material's diffuse colour instead of m_ambient.
  if (shader->GetPassSelector() != 0) {
    SetColorVertex(true);
    SetSpecularEnable(false);
    SetAmbient(first.value);
    SetAmbientMaterialSource(1);
  } else {
    SetSpecularEnable(true);
    SetAmbient(m_ambient.value);
    SetAmbientMaterialSource(0);
  }
  // An additive surface is summed with a background that already has its fog. Black fog makes its
  // contribution fade to nothing with distance, where the real fog colour would be added a second
  // time. The old colour is read beforehand and put back after the pass, whether or not the draw
  // succeeded.
  const bool additiveFog = IsFogOn() && (shader->GetMaterialFlags() & OLD_SHADER::ADDITIVE_BLENDING) != 0;
  const uint32_t fogColour = GetFogColor();
  if (additiveFog) SetFogColor(0xFF000000u);
  uint32_t mode = shader->GetMaterialFlags();
  // The gloss pass multiplies by the emissive colour, so a zero one would add black and cost an
  // extra draw. The bit also has to go when there is an environment texture, because RunPass
  // compares the whole word and has no case for that combination.
  if (IsZeroColour(colours.emissive) || (mode & OLD_SHADER::HAS_ENVIRONMENT_TEXTURE) != 0)
    mode &= ~OLD_SHADER::GLOSSY;
  const bool drawn = RunPass(mode, record);
  if (additiveFog) SetFogColor(fogColour);
  return drawn;
}

// Switches the stage's transform off after the draw, even a failed one; otherwise the next pass
// using this stage would have its ordinary coordinates run through the environment matrix.
bool OLD_SHADER_RENDERER::DrawEnvironmentStage(DRAW_RECORD* record, uint32_t stage) {
  const bool drawn = RenderContextDrawPrimitive(record);
  SetTextureTransform(stage, PLATFORM::GFX_TTFF_DISABLE);
  return drawn;
}

// Adding the diffuse colour to itself doubles it, 0.25 becoming 0.5, which matches the brightness
// of the textured passes that use MODULATE2X. Destination kZero overwrites the target and kOne
// adds to it.
bool OLD_SHADER_RENDERER::Untextured(DRAW_RECORD* record, uint32_t destination) {
  Blend(kOne, destination);
  ColorOp(0, ADD, DIFFUSE, DIFFUSE);
  AlphaOff(0);
  ColorOff(1);
  return RenderContextDrawPrimitive(record);
}

bool OLD_SHADER_RENDERER::Textured(DRAW_RECORD* record, uint32_t destination) {
  RenderContextSetTexture(0, m_shader->GetPrimaryTexture());
  Blend(kOne, destination);
  // Doubling makes a diffuse value of 0.5 neutral: the texel then appears unchanged, and brighter
  // light can lift it above its own colour.
  ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
  AlphaOff(0);
  ColorOff(1);
  SetTexCoordIndex(0, 0);
  return RenderContextDrawPrimitive(record);
}

// Draws the environment map as the sole texture, lit by the diffuse colour. When blended is true
// the destination argument is ignored in favour of source alpha blending, and the alpha test is on
// just for this draw.
bool OLD_SHADER_RENDERER::Environment(DRAW_RECORD* record, uint32_t destination, bool blended) {
  const float opacity = m_shader->GetMaterialColors().diffuse.a;
  RenderContextSetTexture(0, m_shader->GetEnvironmentTexture());
  if (blended) SetAlphaTest(true);
  Blend(blended ? kSourceAlpha : kOne, blended ? kInverseSourceAlpha : destination);
  ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
  if (blended) {
    OpacityAlpha(0, opacity);
    AlphaOff(1);
  } else {
    AlphaOff(0);
  }
  ColorOff(1);
  SetTextureTransform(0, PLATFORM::GFX_TTFF_COUNT2);
  SetEnvironmentCoordinates(0, m_shader->GetEnvironmentMode());
  RenderContextSetTextureMatrix(0, ENVIRONMENT_MATRIX);
  const bool drawn = DrawEnvironmentStage(record, 0);
  if (blended) SetAlphaTest(false);
  return drawn;
}

bool OLD_SHADER_RENDERER::TexturedEnvironment(DRAW_RECORD* record, uint32_t destination, bool blended) {
  RenderContextSetTexture(0, m_shader->GetPrimaryTexture());
  RenderContextSetTexture(1, m_shader->GetEnvironmentTexture());
  if (!blended) RenderContextSetTexture(2, nullptr);
  if (blended) SetAlphaTest(true);
  Blend(blended ? kSourceAlpha : kOne, blended ? kInverseSourceAlpha : destination);
  ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
  ColorOp(1, ADD, TEXTURE, CURRENT);
  ColorOp(2, MODULATE2X, DIFFUSE, CURRENT);
  ColorOff(3);
  if (blended) {
    // Uses the alpha of stages 0 and 1, whose colour operations are both active here, so alpha can
    // be switched off from stage 2 on.
    BlendedTextureAlpha(m_shader->GetMaterialColors().diffuse.a);
    AlphaOff(2);
  } else {
    AlphaOff(0);
  }
  SetTexCoordIndex(0, 0);
  SetTextureTransform(1, PLATFORM::GFX_TTFF_COUNT2);
  SetEnvironmentCoordinates(1, m_shader->GetEnvironmentMode());
  RenderContextSetTextureMatrix(1, ENVIRONMENT_MATRIX);
  const bool drawn = DrawEnvironmentStage(record, 1);
  if (blended) SetAlphaTest(false);
  return drawn;
}

bool OLD_SHADER_RENDERER::EnvironmentOverColour(DRAW_RECORD* record, uint32_t source, uint32_t destination,
                                                bool blended, bool additive) {
  const float opacity = m_shader->GetMaterialColors().diffuse.a;
  RenderContextSetTexture(1, m_shader->GetEnvironmentTexture());
  if (blended) SetAlphaTest(true);
  Blend(source, destination);
  // Stage 0 needs no texture: it doubles the diffuse colour and leaves the vertex alpha, scaled by
  // the opacity, as the weight for stage 1.
  ColorOp(0, ADD, DIFFUSE, DIFFUSE);
  OpacityAlpha(0, opacity);
  if (additive && opacity != 1.0f)
    ColorOp(1, MODULATEALPHA_ADDCOLOR, DIFFUSE, SPECULAR);
  else
    ColorOp(1, MODULATEALPHA_ADDCOLOR, CURRENT, TEXTURE);
  AlphaOff(1);
  ColorOff(2);
  SetEnvironmentCoordinates(1, m_shader->GetEnvironmentMode());
  SetTextureTransform(1, PLATFORM::GFX_TTFF_COUNT2);
  RenderContextSetTextureMatrix(1, ENVIRONMENT_MATRIX);
  const bool drawn = DrawEnvironmentStage(record, 1);
  if (blended) SetAlphaTest(false);
  return drawn;
}

bool OLD_SHADER_RENDERER::TexturedEnvironmentOverColour(DRAW_RECORD* record, uint32_t source, uint32_t destination,
                                                        bool blended) {
  const float opacity = m_shader->GetMaterialColors().diffuse.a;
  RenderContextSetTexture(0, m_shader->GetPrimaryTexture());
  // Stages 1 and 3 only combine earlier results, so no texture is bound to them. The environment
  // map sits on stage 2, and its coordinates, transform and later reset must use that same number.
  RenderContextSetTexture(1, nullptr);
  RenderContextSetTexture(2, m_shader->GetEnvironmentTexture());
  RenderContextSetTexture(3, nullptr);
  if (blended) SetAlphaTest(true);
  Blend(source, destination);
  // Selecting CURRENT passes the colour through stage 1 unchanged; the stage is needed for its
  // alpha, which brings in the opacity.
  AlphaEnvironmentChain(opacity, SELECTARG1, CURRENT, CURRENT);
  SetTexCoordIndex(0, 0);
  SetTextureTransform(2, PLATFORM::GFX_TTFF_COUNT2);
  SetEnvironmentCoordinates(2, m_shader->GetEnvironmentMode());
  RenderContextSetTextureMatrix(2, ENVIRONMENT_MATRIX);
  const bool drawn = DrawEnvironmentStage(record, 2);
  if (blended) SetAlphaTest(false);
  return drawn;
}

// Matches the whole flag word, not single bits, so a combination that is not listed takes the
// default even if parts of it are known. A new flag in the word therefore needs its own cases, or
// must be masked out by Render as the gloss bit is.
bool OLD_SHADER_RENDERER::RunPass(uint32_t mode, DRAW_RECORD* record) {
  const MATERIAL_COLORS& colours = m_shader->GetMaterialColors();
  const float opacity = colours.diffuse.a;
  switch (mode) {
    case 0x1:
    case 0x801:
      // With lights present and a diffuse colour other than exact white, the pass draws the lit
      // colour without the texture.
      if (m_lightCount != 0 && !IsWhiteColour(colours.diffuse)) return Untextured(record, kZero);
      return Textured(record, kZero);
    case 0x4: return Environment(record, kZero, false);
    case 0x5: return TexturedEnvironment(record, kZero, false);
    case 0x20:
      RenderContextSetTexture(0, nullptr);
      Blend(kSourceAlpha, kInverseSourceAlpha);
      ColorOp(0, ADD, DIFFUSE, DIFFUSE);
      OpacityAlpha(0, opacity);
      ColorOff(1);
      AlphaOff(1);
      return RenderContextDrawPrimitive(record);
    case 0x21: {
      RenderContextSetTexture(0, m_shader->GetPrimaryTexture());
      SetAlphaTest(true);
      Blend(kSourceAlpha, kInverseSourceAlpha);
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      // Alpha comes from texture times vertex; the material's opacity is not multiplied in through
      // the texture factor here, unlike in case 0x25.
      AlphaOp(0, MODULATE, TEXTURE, DIFFUSE);
      ColorOff(1);
      AlphaOff(1);
      SetTexCoordIndex(0, 0);
      const bool drawn = RenderContextDrawPrimitive(record);
      SetAlphaTest(false);
      return drawn;
    }
    case 0x24: return Environment(record, kZero, true);
    case 0x25: return TexturedEnvironment(record, kZero, true);
    case 0x40:
      RenderContextSetTexture(0, nullptr);
      return Untextured(record, kOne);
    case 0x41: return Textured(record, kOne);
    case 0x44: return Environment(record, kOne, false);
    case 0x45: return TexturedEnvironment(record, kOne, false);
    // Without lights this takes two draws. The first overwrites the target with texture x texture
    // alpha x emissive x 2, and the second adds the lit texture. Texel 0.6, alpha 0.5 and emissive
    // 0.5 give 0.3; a diffuse of 0.25 then adds 2 x 0.6 x 0.25 = 0.3, for a total of 0.6.
    case 0x401: {
      if (m_lightCount != 0) return Untextured(record, kZero);
      COLOR gloss;
      gloss.FromColorFloat(colours.emissive);
      RenderContextSetTexture(0, m_shader->GetPrimaryTexture());
      RenderContextSetTextureFactor(gloss.value);
      Blend(kOne, kZero);
      ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
      AlphaOff(0);
      ColorOp(1, MODULATE2X, CURRENT, TFACTOR);
      ColorOff(2);
      SetTexCoordIndex(0, 0);
      bool drawn = RenderContextDrawPrimitive(record);
      // Must follow the opaque draw, since it adds to what that draw wrote. The texture and
      // coordinate set bound above are reused.
      Blend(kOne, kOne);
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      AlphaOff(0);
      ColorOff(1);
      // The draw stands on the left of &&, so it runs even if the first one failed, and the result
      // is true only when both succeeded.
      drawn = RenderContextDrawPrimitive(record) && drawn;
      return drawn;
    }
    case 0x804: return EnvironmentOverColour(record, kOne, kZero, false, false);
    case 0x805: return TexturedEnvironmentOverColour(record, kOne, kZero, false);
    case 0x824: return EnvironmentOverColour(record, kSourceAlpha, kInverseSourceAlpha, true, false);
    case 0x825: return TexturedEnvironmentOverColour(record, kSourceAlpha, kInverseSourceAlpha, true);
    // Source alpha is not used for blending in the additive cases, but it still weights the
    // environment map inside the stages.
    case 0x844: return EnvironmentOverColour(record, kOne, kOne, false, true);
    case 0x845: return TexturedEnvironmentOverColour(record, kOne, kOne, false);
    // Also covers a flag word of 0: an opaque surface in its lit colour, so an unlisted
    // combination still shows up on screen.
    default: return Untextured(record, kZero);
  }
}

}  // namespace VYN::KCORE

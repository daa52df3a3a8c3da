// The pre-lit shader's renderer: about forty set-ups chosen from the
// shader's flag word (base texture, light map, environment map in three
// projections, bump map; alpha, additive, subtractive and reverse
// subtractive blending; a two-pass gloss), each with its fallback when
// environment mapping is off.

#include <cmath>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "KernelCore/Sources/Time/Clock.h"
#include "KernelCore/Sources/Time/Time.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN::KCORE {

using namespace STAGE;

namespace {

// Handed to Blend in pairs: one with zero replaces the target, one with one adds to it, and source
// alpha with its inverse mixes the two.
constexpr uint32_t kPrelitZero = 0, kPrelitOne = 1, kPrelitSourceAlpha = 2, kPrelitInverseSourceAlpha = 3,
                   kPrelitDestAlpha = 4;

// The bump passes' animation lives for the whole program and advances once
// per bump draw.
float g_bumpPulse = 0.0f;
// Direction of the pulse. It turns once the pulse has passed 5 or dropped below 0.
bool g_bumpRising = true;
// Runs up to pi and then restarts at 0. The bump pass uses twice this angle, so the restart falls
// on a full turn and does not show as a jump.
float g_bumpAngle = 1.0f;

// Milliseconds to seconds. Without a TIME instance the step is 0 and the bump animation stands
// still.
float FrameSeconds() {
  TIME* time = TIME::Instance();
  return time != nullptr ? time->GetMainClock().GetDeltaMs() * 0.001f : 0.0f;
}

// One entry of the mode table: the pass, its variant and the fallback used
// without environment mapping (PASS_NONE: the mode needs none).
struct PRELIT_MODE {
  // Compared with the whole flag word, not as a mask, so each supported combination needs its own
  // entry.
  uint32_t mode;
  PRELIT_SHADER_RENDERER::PASS pass;
  PRELIT_SHADER_RENDERER::VARIANT variant;
  PRELIT_SHADER_RENDERER::PASS fallback;
};

using PRELIT_R = PRELIT_SHADER_RENDERER;
// Searched from the top until a mode matches. In these entries bit 0x20 goes with BLENDED and 0x40
// with ADDITIVE; 0x225, for instance, is 0x205 blended. A mode without an entry is drawn
// untextured and plain.
constexpr PRELIT_MODE kPrelitModes[] = {
    {0x1, PRELIT_R::PASS_TEXTURED, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x201, PRELIT_R::PASS_TEXTURED, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x3, PRELIT_R::PASS_LIGHT_MAPPED, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x4, PRELIT_R::PASS_ENVIRONMENT, PRELIT_R::PLAIN, PRELIT_R::PASS_UNTEXTURED},
    {0x5, PRELIT_R::PASS_TEXTURED_ENVIRONMENT, PRELIT_R::PLAIN, PRELIT_R::PASS_TEXTURED},
    {0x7, PRELIT_R::PASS_LIGHT_MAPPED_ENVIRONMENT, PRELIT_R::PLAIN, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x11, PRELIT_R::PASS_BUMP, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x20, PRELIT_R::PASS_UNTEXTURED, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x21, PRELIT_R::PASS_TEXTURED, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x23, PRELIT_R::PASS_LIGHT_MAPPED, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x24, PRELIT_R::PASS_ENVIRONMENT, PRELIT_R::BLENDED, PRELIT_R::PASS_UNTEXTURED},
    {0x25, PRELIT_R::PASS_TEXTURED_ENVIRONMENT, PRELIT_R::BLENDED, PRELIT_R::PASS_TEXTURED},
    {0x27, PRELIT_R::PASS_LIGHT_MAPPED_ENVIRONMENT, PRELIT_R::BLENDED, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x40, PRELIT_R::PASS_UNTEXTURED, PRELIT_R::ADDITIVE, PRELIT_R::PASS_NONE},
    {0x41, PRELIT_R::PASS_TEXTURED, PRELIT_R::ADDITIVE, PRELIT_R::PASS_NONE},
    {0x43, PRELIT_R::PASS_LIGHT_MAPPED, PRELIT_R::ADDITIVE, PRELIT_R::PASS_NONE},
    {0x44, PRELIT_R::PASS_ENVIRONMENT, PRELIT_R::ADDITIVE, PRELIT_R::PASS_UNTEXTURED},
    {0x45, PRELIT_R::PASS_TEXTURED_ENVIRONMENT, PRELIT_R::ADDITIVE, PRELIT_R::PASS_TEXTURED},
    {0x47, PRELIT_R::PASS_LIGHT_MAPPED_ENVIRONMENT, PRELIT_R::ADDITIVE, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x204, PRELIT_R::PASS_ENVIRONMENT_OVER_COLOUR, PRELIT_R::PLAIN, PRELIT_R::PASS_UNTEXTURED},
    {0x205, PRELIT_R::PASS_ALPHA_ENVIRONMENT, PRELIT_R::PLAIN, PRELIT_R::PASS_TEXTURED},
    {0x207, PRELIT_R::PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT, PRELIT_R::PLAIN, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x224, PRELIT_R::PASS_ENVIRONMENT_OVER_COLOUR, PRELIT_R::BLENDED, PRELIT_R::PASS_UNTEXTURED},
    {0x225, PRELIT_R::PASS_ALPHA_ENVIRONMENT, PRELIT_R::BLENDED, PRELIT_R::PASS_TEXTURED},
    {0x227, PRELIT_R::PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT, PRELIT_R::BLENDED, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x244, PRELIT_R::PASS_ENVIRONMENT_OVER_COLOUR, PRELIT_R::ADDITIVE, PRELIT_R::PASS_UNTEXTURED},
    {0x245, PRELIT_R::PASS_ALPHA_ENVIRONMENT, PRELIT_R::ADDITIVE, PRELIT_R::PASS_TEXTURED},
    {0x247, PRELIT_R::PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT, PRELIT_R::ADDITIVE, PRELIT_R::PASS_LIGHT_MAPPED},
    {0x401, PRELIT_R::PASS_GLOSS, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x403, PRELIT_R::PASS_LIGHT_MAPPED_GLOSS, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x421, PRELIT_R::PASS_GLOSS, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x423, PRELIT_R::PASS_LIGHT_MAPPED_GLOSS, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x2001, PRELIT_R::PASS_BRIGHTNESS, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x2003, PRELIT_R::PASS_LIGHT_MAPPED_BRIGHTNESS, PRELIT_R::PLAIN, PRELIT_R::PASS_NONE},
    {0x2021, PRELIT_R::PASS_BRIGHTNESS, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
    {0x2023, PRELIT_R::PASS_LIGHT_MAPPED_BRIGHTNESS, PRELIT_R::BLENDED, PRELIT_R::PASS_NONE},
};

// These are the passes for which SetUp calls SetEnvironmentStage. DrawAndRelease relies on the
// list to undo that stage, so a new environment pass must be added here as well.
bool IsEnvironmentPass(PRELIT_SHADER_RENDERER::PASS pass) {
  return pass == PRELIT_R::PASS_ENVIRONMENT || pass == PRELIT_R::PASS_TEXTURED_ENVIRONMENT ||
         pass == PRELIT_R::PASS_LIGHT_MAPPED_ENVIRONMENT || pass == PRELIT_R::PASS_ENVIRONMENT_OVER_COLOUR ||
         pass == PRELIT_R::PASS_ALPHA_ENVIRONMENT || pass == PRELIT_R::PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT;
}

// The stage that carries the environment map of a pass.
uint32_t EnvironmentStageOf(PRELIT_SHADER_RENDERER::PASS pass) {
  // Must agree with the stage SetUp uses for the same pass. The default also answers 2 for passes
  // without an environment map, so ask IsEnvironmentPass first.
  switch (pass) {
    case PRELIT_R::PASS_ENVIRONMENT: return 0;
    case PRELIT_R::PASS_TEXTURED_ENVIRONMENT:
    case PRELIT_R::PASS_ENVIRONMENT_OVER_COLOUR: return 1;
    default: return 2;
  }
}

}  // namespace

float PRELIT_SHADER_RENDERER::GetBumpPulse() { return g_bumpPulse; }
float PRELIT_SHADER_RENDERER::GetBumpAngle() { return g_bumpAngle; }
// Puts back the same values the three variables start the program with; change both places
// together.
void PRELIT_SHADER_RENDERER::ResetBumpAnimation() {
  g_bumpPulse = 0.0f;
  g_bumpRising = true;
  g_bumpAngle = 1.0f;
}

// Makes the stage generate its own texture coordinates instead of reading them from the vertices.
// Kind 3 uses three-component reflection vectors turned by a matrix built here. Kind 2 uses
// reflections and any other kind uses normals, both with two components and the one fixed matrix.
void PRELIT_SHADER_RENDERER::SetEnvironmentStage(uint32_t stage, int32_t kind) {
  if (kind == 3) {
    // Camera-space reflections back to world directions.
    MATRIX world;
    world.SetInverseRigid(*m_context->GetTransform(4));
    world.ScaleColumns(VECTOR(1.0f, 1.0f, -1.0f));
    // Clears the translation: a reflection is a direction, and the camera's position must not
    // shift it.
    world.m[3][0] = world.m[3][1] = world.m[3][2] = 0.0f;
    SetTextureTransform(stage, PLATFORM::GFX_TTFF_COUNT3);
    SetTexCoordIndex(stage, PLATFORM::GFX_TCI_CAMERASPACEREFLECTIONVECTOR);
    RenderContextSetTextureMatrix(stage, world);
    SetAddressMode(stage, 0);
    return;
  }
  SetTextureTransform(stage, PLATFORM::GFX_TTFF_COUNT2);
  SetTexCoordIndex(stage, kind == 2 ? PLATFORM::GFX_TCI_CAMERASPACEREFLECTIONVECTOR
                                    : PLATFORM::GFX_TCI_CAMERASPACENORMAL);
  RenderContextSetTextureMatrix(stage, ENVIRONMENT_MATRIX);
}

// Sets fog, lighting and material from the shader, reduces its flag word to a mode that can be
// drawn, and lets RunPass draw it. Fog colour, start and enable are saved before they change and
// restored at the end; lighting, vertex colour and specular are set outright and left that way.
// The result is false when a draw fails or the mode cannot be drawn.
bool PRELIT_SHADER_RENDERER::Render(PRELIT_SHADER* shader, DRAW_RECORD* record) {
  SetBlendOp(0);
  const float fogStart = m_states->GetFogStart();
  const float fogEnd = m_states->GetFogEnd();
  const bool fogEnabled = m_states->IsFogEnabled();
  if ((shader->GetFlags() & SHADER_ABC::FLAG_KEEP_FOG) != 0) {
    const float d = fogEnd - fogStart;
    // Lower intensity moves the start of the fog towards its end. With fog from 100 to 300 and
    // intensity 0.75 the start becomes 150; a second factor of 0.5 then puts the second start at
    // 250.
    const float start = fogStart + d * (1.0f - shader->GetFogIntensity());
    // Kept for the second draw of the gloss passes, which read it only while fog is on.
    m_secondFogStart = start + d * (1.0f - shader->GetSecondFogFactor());
    m_states->SetFogStart(start);
  } else {
    SetFogEnable(false);
  }
  SetLighting(true);
  SetColorVertex(true);
  SetSpecularEnable(false);
  // SetUp, Bump and the multi-pass routines take no shader argument and read this member, so it
  // has to be set before RunPass.
  m_shader = shader;

  COLOR_FLOAT ambient;
  ambient.FromColor(m_ambient);
  const COLOR_FLOAT& factors = shader->GetMaterialColors().ambient;
  COLOR_FLOAT emissive;
  // Scene ambient times the material's ambient factors goes into the emissive colour. The
  // material's other light terms except diffuse are passed as zero below, so this is how scene
  // ambient reaches the surface.
  ambient.Mul(emissive, factors);
  // Second mode 2 leaves the shader's own emissive colour out of the sum.
  if (shader->GetSecondMode() != 2) emissive.Add(shader->GetMaterialColors().emissive);
  const COLOR_FLOAT none(0.0f, 0.0f, 0.0f, 0.0f);
  m_context->SetMaterialColors(none, shader->GetMaterialColors().diffuse, none, emissive, 0.0f);
  COLOR diffuse;
  diffuse.FromColorFloat(shader->GetMaterialColors().diffuse);
  // The ambient state receives the material's diffuse colour, not the scene ambient, which has
  // already been added through emissive.
  SetAmbient(diffuse.value);
  SetAmbientMaterialSource(1);

  // Read before the next line may turn the fog black, so that the restore at the end brings back
  // the caller's colour.
  const uint32_t fogColour = GetFogColor();
  if (IsFogOn() && shader->GetFirstMode() >= 2 && shader->GetFirstMode() <= 4) SetFogColor(0xFF000000u);

  uint32_t mode = shader->GetPrelitFlags();
  const COLOR_FLOAT& gloss = shader->GetMaterialColors().emissive;
  const auto isZero = [](float channel) { return channel > -0.00001f && channel < 0.00001f; };
  // The emissive colour doubles as the gloss colour. When all four channels are practically zero
  // the extra pass would add nothing, and with an environment texture it is not used; clearing the
  // flag lets the mode match a simpler table entry.
  if ((isZero(gloss.r) && isZero(gloss.g) && isZero(gloss.b) && isZero(gloss.a)) ||
      (mode & PRELIT_SHADER::HAS_ENVIRONMENT_TEXTURE) != 0)
    mode &= ~PRELIT_SHADER::EMISSIVE_PASS;
  ApplyShaderTextureMatrix(shader->GetFlags(), shader->GetTextureMatrix());
  // Has to happen before the mode is compared below, because dropping the flag selects another
  // entry.
  if ((m_context->GetDisplayOptionBits() & 0x20) == 0) mode &= ~PRELIT_SHADER::ALPHA_MODULATED;

  bool drawn = false;
  // What is left after removing both subtractive flags picks the pass: 0 untextured, 1 textured,
  // anything else light mapped.
  const uint32_t subtractive = mode & ~(PRELIT_SHADER::SUBTRACTIVE | PRELIT_SHADER::REVERSE_SUBTRACTIVE);
  if ((mode == 0x80 || mode == 0x81 || mode == 0x83 || mode == 0x100 || mode == 0x101 || mode == 0x103)) {
    // There is no substitute for a missing blend operation: nothing is drawn and the result stays
    // false.
    if (m_context->HasBlendOperations()) {
      SetBlendOp((mode & PRELIT_SHADER::SUBTRACTIVE) != 0 ? 1 : 2);
      const PASS pass = subtractive == 0 ? PASS_UNTEXTURED : (subtractive == 1 ? PASS_TEXTURED : PASS_LIGHT_MAPPED);
      // ADDITIVE supplies the one and one factors; the blend operation set above turns the sum
      // into a difference.
      drawn = RunPass(pass, ADDITIVE, record);
      SetBlendOp(0);
    }
  } else {
    PASS pass = PASS_UNTEXTURED;
    VARIANT variant = PLAIN;
    for (const PRELIT_MODE& entry : kPrelitModes) {
      if (entry.mode != mode) continue;
      pass = entry.pass;
      variant = entry.variant;
      // Only the pass is replaced, the variant stays. Mode 0x45 without environment mapping is
      // drawn as PASS_TEXTURED and still added.
      if (entry.fallback != PASS_NONE && !m_context->GetEnvironmentMapping()) pass = entry.fallback;
      break;
    }
    drawn = RunPass(pass, variant, record);
  }

  SetFogColor(fogColour);
  SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
  // The gloss passes restore the fog colour themselves but leave the second fog start in place;
  // this line ends it.
  m_states->SetFogStart(fogStart);
  SetFogEnable(fogEnabled);
  return drawn;
}

// Prepares blending, textures and stage operations for one draw without drawing. Each pass closes
// its chain by switching off colour on the stage after the last one used, or a stage left over
// from an earlier draw would still take part. A blended set-up turns the alpha test on, and
// RunPass turns it off again after the draw.
void PRELIT_SHADER_RENDERER::SetUp(PASS pass, VARIANT variant) {
  const float opacity = m_shader->GetMaterialColors().diffuse.a;
  const bool blended = variant == BLENDED, additive = variant == ADDITIVE;
  if (blended) {
    SetAlphaTest(true);
    Blend(kPrelitSourceAlpha, kPrelitInverseSourceAlpha);
  } else {
    Blend(kPrelitOne, additive ? kPrelitOne : kPrelitZero);
  }
  switch (pass) {
    case PASS_UNTEXTURED:
      // Adding the vertex colour to itself doubles it, which matches the doubling modulate of the
      // textured passes.
      ColorOp(0, ADD, DIFFUSE, DIFFUSE);
      if (blended) {
        OpacityAlpha(0, opacity);
        AlphaOff(1);
      } else {
        AlphaOff(0);
      }
      ColorOff(1);
      break;
    case PASS_ENVIRONMENT:
      RenderContextSetTexture(0, m_shader->GetEnvironmentTexture());
      // The product is doubled, so a vertex colour of 0.5 leaves the texture unchanged and
      // brighter vertices can lift it above its own colour.
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      if (blended) {
        OpacityAlpha(0, opacity);
        AlphaOff(1);
      } else {
        AlphaOff(0);
      }
      ColorOff(1);
      SetEnvironmentStage(0, m_shader->GetEnvironmentMode());
      break;
    case PASS_ENVIRONMENT_OVER_COLOUR:
      RenderContextSetTexture(1, m_shader->GetEnvironmentTexture());
      ColorOp(0, ADD, DIFFUSE, DIFFUSE);
      // Stage 0 must deliver the opacity as alpha, because the next operation weights the
      // environment map with it. A current colour of 0.5, opacity 0.5 and map 0.4 give 0.5 + 0.5 x
      // 0.4 = 0.7.
      OpacityAlpha(0, opacity);
      if (additive && opacity != 1.0f)
        ColorOp(1, MODULATEALPHA_ADDCOLOR, DIFFUSE, SPECULAR);
      else
        ColorOp(1, MODULATEALPHA_ADDCOLOR, CURRENT, TEXTURE);
      AlphaOff(1);
      ColorOff(2);
      SetEnvironmentStage(1, m_shader->GetEnvironmentMode());
      break;
    case PASS_TEXTURED:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      // Additive blending uses factors of one, so source alpha plays no part in it.
      if (additive)
        AlphaOff(0);
      else
        AlphaOp(0, MODULATE, TEXTURE, DIFFUSE);
      ColorOff(1);
      AlphaOff(1);
      SetTexCoordIndex(0, 0);
      break;
    case PASS_LIGHT_MAPPED:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(1, m_shader->GetLightMap());
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      AlphaOff(0);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOff(2);
      SetTexCoordIndex(0, 0);
      // The light map reads the second set of texture coordinates, the base texture the first.
      SetTexCoordIndex(1, 1);
      break;
    case PASS_TEXTURED_ENVIRONMENT:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(1, m_shader->GetEnvironmentTexture());
      // The base texture passes through unlit so that the environment is added first and the sum
      // is lit afterwards. Base 0.3, environment 0.2 and vertex colour 0.5 give (0.3 + 0.2) x 0.5
      // x 2 = 0.5.
      ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
      ColorOp(1, ADD, TEXTURE, CURRENT);
      ColorOp(2, MODULATE2X, DIFFUSE, CURRENT);
      ColorOff(3);
      if (blended) {
        BlendedTextureAlpha(opacity);
      } else {
        AlphaOff(0);
      }
      SetTexCoordIndex(0, 0);
      SetEnvironmentStage(1, m_shader->GetEnvironmentMode());
      break;
    case PASS_LIGHT_MAPPED_ENVIRONMENT:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(1, m_shader->GetLightMap());
      RenderContextSetTexture(2, m_shader->GetEnvironmentTexture());
      ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
      // The light map darkens the base texture before the environment is added, so reflections are
      // not dimmed by it, only by the vertex colour in stage 3.
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOp(2, ADD, TEXTURE, CURRENT);
      ColorOp(3, MODULATE2X, DIFFUSE, CURRENT);
      ColorOff(4);
      if (blended) {
        BlendedTextureAlpha(opacity);
      } else {
        AlphaOff(0);
      }
      SetTexCoordIndex(0, 0);
      SetTexCoordIndex(1, 1);
      SetEnvironmentStage(2, m_shader->GetEnvironmentMode());
      break;
    case PASS_ALPHA_ENVIRONMENT:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(2, m_shader->GetEnvironmentTexture());
      // Stage 1 just hands on the current colour where the light-mapped pass multiplies by its
      // map. That keeps the environment on stage 2 in both passes, as EnvironmentStageOf expects.
      AlphaEnvironmentChain(opacity, SELECTARG1, CURRENT, CURRENT);
      SetTexCoordIndex(0, 0);
      SetEnvironmentStage(2, m_shader->GetEnvironmentMode());
      break;
    case PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(1, m_shader->GetLightMap());
      RenderContextSetTexture(2, m_shader->GetEnvironmentTexture());
      AlphaEnvironmentChain(opacity, MODULATE, TEXTURE, CURRENT);
      SetTexCoordIndex(0, 0);
      SetTexCoordIndex(1, 1);
      SetEnvironmentStage(2, m_shader->GetEnvironmentMode());
      break;
    case PASS_BRIGHTNESS:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      if (blended) RenderContextSetTextureFactor(OpacityFactor(opacity));
      // The texture's alpha scales its own colour: colour 0.8 with alpha 0.5 enters the next stage
      // as 0.4.
      ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
      AlphaOff(0);
      ColorOp(1, MODULATE2X, CURRENT, DIFFUSE);
      ColorOff(2);
      SetTexCoordIndex(0, 0);
      break;
    case PASS_LIGHT_MAPPED_BRIGHTNESS:
      RenderContextSetTexture(0, m_shader->GetBaseTexture());
      RenderContextSetTexture(1, m_shader->GetLightMap());
      RenderContextSetTextureFactor(OpacityFactor(opacity));
      ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
      AlphaOff(0);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOp(2, MODULATE2X, CURRENT, DIFFUSE);
      ColorOff(3);
      SetTexCoordIndex(0, 0);
      SetTexCoordIndex(1, 1);
      break;
    default: break;
  }
}

// Draws what SetUp prepared and then clears the stages. With twoSided and cull mode 0 the geometry
// is drawn twice, once under each of the other cull modes, so that all faces of one side are
// blended before those of the other.
bool PRELIT_SHADER_RENDERER::DrawAndRelease(PASS pass, DRAW_RECORD* record, bool twoSided) {
  bool drawn;
  if (twoSided && m_context->GetCullMode() == 0) {
    m_context->SetCullMode(2);
    drawn = RenderContextDrawPrimitive(record);
    m_context->SetCullMode(1);
    // The draw call stands first so that it runs even when the first one failed; the result is
    // true only if both succeeded.
    drawn = RenderContextDrawPrimitive(record) && drawn;
    m_context->SetCullMode(0);
  } else {
    drawn = RenderContextDrawPrimitive(record);
  }
  if (IsEnvironmentPass(pass)) {
    // A generated-coordinate transform left on would distort the next draw that uses this stage.
    const uint32_t stage = EnvironmentStageOf(pass);
    SetTextureTransform(stage, PLATFORM::GFX_TTFF_DISABLE);
    SetAddressMode(stage, 0);
  }
  // SetUp binds textures on stages 0 to 2 only. Empty stages are skipped to avoid needless state
  // changes.
  for (uint32_t stage = 0; stage < 3; ++stage)
    if (m_context->GetBoundTexture(static_cast<int32_t>(stage)) != nullptr) RenderContextSetTexture(stage, nullptr);
  return drawn;
}

// Replaces the single-pass chain on devices with at most two texture stages. The first draw lays
// down the lit base texture, the second adds the environment map weighted by the alpha the first
// left in the target, and the third writes the constant opacity. Their order is fixed by that use
// of destination alpha.
bool PRELIT_SHADER_RENDERER::AlphaEnvironmentThreePasses(DRAW_RECORD* record) {
  const float opacity = m_shader->GetMaterialColors().diffuse.a;
  SetColorWriteChannel(0);
  Blend(kPrelitOne, kPrelitZero);
  RenderContextSetTexture(0, m_shader->GetBaseTexture());
  ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
  AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
  ColorOff(1);
  AlphaOff(1);
  SetTexCoordIndex(0, 0);
  bool drawn = RenderContextDrawPrimitive(record);

  Blend(kPrelitDestAlpha, kPrelitOne);
  const uint32_t fogColour = GetFogColor();
  // Black fog makes the added reflections fade to nothing with distance; the normal colour would
  // be added a second time on top of the first draw.
  SetFogColor(0xFF000000u);
  RenderContextSetTexture(0, m_shader->GetEnvironmentTexture());
  ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
  ColorOff(1);
  AlphaOff(0);
  SetEnvironmentStage(0, m_shader->GetEnvironmentMode());
  drawn = RenderContextDrawPrimitive(record) && drawn;
  // The third draw and later users of stage 0 need ordinary coordinates again.
  SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
  SetAddressMode(0, 0);
  SetTexCoordIndex(0, 0);
  SetFogColor(fogColour);

  SetColorWriteChannel(5);
  // One and zero replace the old values in whatever the write channel lets through. This must wait
  // until the environment draw has finished reading destination alpha.
  Blend(kPrelitOne, kPrelitZero);
  RenderContextSetTextureFactor(OpacityFactor(opacity));
  ColorOp(0, SELECTARG1, TFACTOR, TFACTOR);
  AlphaOp(0, SELECTARG1, TFACTOR, TFACTOR);
  ColorOff(1);
  AlphaOff(1);
  drawn = RenderContextDrawPrimitive(record) && drawn;
  SetColorWriteChannel(1);
  RenderContextSetTexture(0, nullptr);
  return drawn;
}

// Draws the base texture with a bump map in one of two ways: distorting the base texture's
// coordinates, or shading it by a dot product with an animated factor. Only the animation of the
// way chosen moves on.
bool PRELIT_SHADER_RENDERER::Bump(DRAW_RECORD* record) {
  const uint32_t baseFlags = m_shader->GetFlags();
  const float seconds = FrameSeconds();
  Blend(kPrelitOne, kPrelitZero);
  RenderContextSetTexture(0, m_shader->GetBumpTexture());
  RenderContextSetTexture(1, m_shader->GetBaseTexture());
  bool drawn;
  if ((baseFlags & SHADER_ABC::FLAG_BUMP_ENVIRONMENT) != 0) {
    if ((baseFlags & SHADER_ABC::FLAG_BUMP_ROTATES) != 0) {
      g_bumpAngle += seconds;
      if (g_bumpAngle > 3.1415927f) g_bumpAngle = 0.0f;
      // A rotation by twice the angle, scaled to 0.01 so that the bump texels shift the
      // coordinates only slightly. At angle 0 the matrix is 0.01 on the diagonal and 0 elsewhere.
      // Without the rotation flag the matrix is not written here.
      const float c = std::cos(2.0f * g_bumpAngle) * 0.01f, s = std::sin(2.0f * g_bumpAngle) * 0.01f;
      m_stages->SetBumpEnvMat00(0, c);
      m_stages->SetBumpEnvMat01(0, -s);
      m_stages->SetBumpEnvMat10(0, s);
      m_stages->SetBumpEnvMat11(0, c);
    }
    // The bump map takes the second coordinate set and the base texture the first, the reverse of
    // the other branch; both are put back after the draw.
    SetTexCoordIndex(0, 1);
    SetTexCoordIndex(1, 0);
    // Draws nothing visible itself: its result offsets the coordinates with which stage 1 looks up
    // the base texture.
    ColorOp(0, BUMPENVMAP, TEXTURE, CURRENT);
    AlphaOff(0);
    ColorOp(1, MODULATE2X, TEXTURE, DIFFUSE);
    ColorOff(2);
    drawn = RenderContextDrawPrimitive(record);
    SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
    SetTexCoordIndex(0, 0);
    SetTexCoordIndex(1, 1);
  } else {
    // The pulse swings between about 0 and 5 and is scaled by 40 for the factor, so 2.5 gives 100
    // and 5 gives 200.
    g_bumpPulse += g_bumpRising ? seconds : -seconds;
    RenderContextSetTextureFactor(
        COLOR::FromInts(255, static_cast<int32_t>(g_bumpPulse * 40.0f), 255, 255).value);
    // Only the direction changes and the value is not clamped, so the pulse may pass a limit by
    // one frame's step before it turns.
    if (g_bumpPulse > 5.0f) g_bumpRising = false;
    if (g_bumpPulse < 0.0f) g_bumpRising = true;
    // The factor acts as the light direction for the bump map's normals; stage 1 then multiplies
    // the base texture by the resulting brightness.
    ColorOp(0, DOTPRODUCT3, TEXTURE, TFACTOR);
    AlphaOff(0);
    ColorOp(1, MODULATE, TEXTURE, CURRENT);
    ColorOff(2);
    SetTexCoordIndex(0, 0);
    SetTexCoordIndex(1, 1);
    drawn = RenderContextDrawPrimitive(record);
  }
  RenderContextSetTexture(0, nullptr);
  RenderContextSetTexture(1, nullptr);
  return drawn;
}

// Chooses between the special routines and the usual SetUp followed by DrawAndRelease. Bump, the
// three-pass environment and gloss passes have to be caught first, because SetUp has no case for
// bump or gloss and would set only the blending.
bool PRELIT_SHADER_RENDERER::RunPass(PASS pass, VARIANT variant, DRAW_RECORD* record) {
  if (pass == PASS_BUMP) return Bump(record);
  if (pass == PASS_ALPHA_ENVIRONMENT && variant == PLAIN && m_textureStages <= 2)
    return AlphaEnvironmentThreePasses(record);
  if (pass == PASS_GLOSS || pass == PASS_LIGHT_MAPPED_GLOSS) {
    const PASS first = pass == PASS_GLOSS ? PASS_TEXTURED : PASS_LIGHT_MAPPED;
    if (variant == BLENDED) {
      SetUp(first, BLENDED);
      // Drawn without releasing, because the second draw uses the same textures and stages and
      // changes only blending and fog.
      bool drawn = RenderContextDrawPrimitive(record);
      const uint32_t fogColour = GetFogColor();
      if (IsFogOn()) {
        // The second draw is added to the first, so its fog must be black, and it begins at the
        // separate second start.
        SetFogColor(0xFF000000u);
        m_states->SetFogStart(m_secondFogStart);
      }
      Blend(kPrelitSourceAlpha, kPrelitOne);
      drawn = DrawAndRelease(first, record, false) && drawn;
      SetAlphaTest(false);
      SetFogColor(fogColour);
      return drawn;
    }
    SetUp(first, PLAIN);
    if (first == PASS_TEXTURED) {
      AlphaOff(0);
      ColorOff(1);
    }
    bool drawn = RenderContextDrawPrimitive(record);
    const uint32_t fogColour = GetFogColor();
    if (IsFogOn()) {
      SetFogColor(0xFF000000u);
      m_states->SetFogStart(m_secondFogStart);
    }
    COLOR_FLOAT gloss = m_shader->GetMaterialColors().emissive;
    // Works on a copy, so the shader's colours stay intact. Emissive 0.5 at opacity 0.5 becomes a
    // factor of 0.25.
    gloss.Scale(m_shader->GetMaterialColors().diffuse.a);
    COLOR packed;
    packed.FromColorFloat(gloss);
    RenderContextSetTextureFactor(packed.value);
    Blend(kPrelitOne, kPrelitOne);
    // The base texture's alpha serves as the gloss mask. Colour 0.8, alpha 0.5 and factor 0.25 add
    // 0.8 x 0.5 x 2 x 0.25 = 0.2.
    ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
    if (pass == PASS_LIGHT_MAPPED_GLOSS) AlphaOff(0);
    // Stage 1 now takes the factor in place of the light map, so the gloss is not darkened by it.
    ColorOp(1, MODULATE2X, CURRENT, TFACTOR);
    ColorOff(2);
    drawn = DrawAndRelease(first, record, false) && drawn;
    SetFogColor(fogColour);
    return drawn;
  }
  SetUp(pass, variant);
  // Only these two blended passes get the draw split by side; the others are drawn once.
  const bool twoSided = variant == BLENDED && (pass == PASS_TEXTURED || pass == PASS_LIGHT_MAPPED);
  const bool drawn = DrawAndRelease(pass, record, twoSided);
  // Ends the alpha test that SetUp turned on for the blended variant.
  if (variant == BLENDED) SetAlphaTest(false);
  return drawn;
}

}  // namespace VYN::KCORE

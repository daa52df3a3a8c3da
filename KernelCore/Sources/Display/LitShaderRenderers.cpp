// The renderers of the dynamic-lit, microscopic and vertex-colour shaders
// (the cartoon renderer draws nothing and lives in its header).

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN::KCORE {

using namespace STAGE;

namespace {
// Blend takes the source factor first. One with zero overwrites the target; source alpha with its
// inverse mixes the surface over what is already there.
constexpr uint32_t kLitZero = 0, kLitOne = 1, kLitSourceAlpha = 2, kLitInverseSourceAlpha = 3;
}  // namespace

// ---------------------------------------------------------------- dynamic-lit

int32_t DYNAMIC_LIT_SHADER_RENDERER::GetSelector(const DYNAMIC_LIT_SHADER& shader, uint32_t displayOptions) {
  // The parts add up to the case numbers of Render: 2 for opaque or 6 for blended, 1 for a second
  // texture, 8 for specular, 16 for the alpha-modulated look. Opaque with specular and a second
  // texture gives 8 + 2 + 1 = 11. A changed weight must be followed in the switch.
  int32_t selector = (shader.GetLitFlags() & DYNAMIC_LIT_SHADER::SPECULAR_BY_ALPHA) != 0 ? 8 : 0;
  selector += (shader.GetLitFlags() & DYNAMIC_LIT_SHADER::ALPHA_BLENDING) != 0 ? 6 : 2;
  if (shader.GetSecondTexture() != nullptr) selector += 1;
  // Both the display option and the shader's own flag are needed, so the option can turn the look
  // off for every shader at once.
  if ((displayOptions & 0x20) != 0 && (shader.GetLitFlags() & DYNAMIC_LIT_SHADER::ALPHA_MODULATED) != 0)
    selector += 16;
  return selector;
}

// Sets the material and the state common to all cases, lets the selector choose the texture
// stages, draws, and then puts back what later draws would trip over.
bool DYNAMIC_LIT_SHADER_RENDERER::Render(DYNAMIC_LIT_SHADER* shader, DRAW_RECORD* record) {
  SetBlendOp(0);
  ApplyShaderTextureMatrix(shader->GetFlags(), shader->GetTextureMatrix());
  SetLighting(true);
  // The device is kept from adding specular after the last stage; the cases that want it add it
  // themselves through the SPECULAR argument.
  SetSpecularEnable(false);
  SetAmbient(m_ambient.value);
  SetAmbientMaterialSource(0);
  // Ambient light is folded into the emissive colour: the current ambient times the material's
  // factor, plus the material's own emissive. Ambient 0.5, factor 0.4 and emissive 0.1 give 0.3.
  // The material's ambient is passed as black so that the same light is not counted twice.
  COLOR_FLOAT ambient;
  ambient.FromColor(m_ambient);
  const COLOR_FLOAT& factors = shader->GetMaterialColors().ambient;
  COLOR_FLOAT emissive;
  ambient.Mul(emissive, factors).Add(shader->GetMaterialColors().emissive);
  const COLOR_FLOAT none(0.0f, 0.0f, 0.0f, 0.0f);
  m_context->SetMaterialColors(none, shader->GetMaterialColors().diffuse, shader->GetMaterialColors().specular, emissive, 0.0f);
  RenderContextSetTexture(0, shader->GetBaseTexture());
  SetTexCoordIndex(0, 0);

  // In each case the stages form a chain: CURRENT is the result of the stage before, and the first
  // ColorOff ends it. A stage added to a case must move that end along.
  switch (GetSelector(*shader, m_context->GetDisplayOptionBits())) {
    case 2:
      RenderContextSetTexture(1, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, TEXTURE, DIFFUSE);
      if (TEXTURE_DX* environment = GetSharedEnvironmentTexture()) {
        // A signed add subtracts one half from the sum, so an environment texel of 0.5 changes
        // nothing, 0.7 brightens by 0.2 and 0.3 darkens by 0.2.
        ColorOp(1, ADDSIGNED, TEXTURE, CURRENT);
        AlphaOff(1);
        RenderContextSetTexture(1, environment);
        SetTextureTransform(1, PLATFORM::GFX_TTFF_COUNT2);
        // The coordinates come from the camera-space normal and not from the vertex, so the
        // two-component transform and the environment matrix are needed to turn them into texture
        // coordinates.
        SetTexCoordIndex(1, PLATFORM::GFX_TCI_CAMERASPACENORMAL);
        RenderContextSetTextureMatrix(1, ENVIRONMENT_MATRIX);
        ColorOff(2);
        AlphaOff(2);
      } else {
        ColorOff(1);
        AlphaOff(1);
      }
      break;
    case 3:
      RenderContextSetTexture(1, shader->GetSecondTexture());
      RenderContextSetTexture(2, nullptr);
      // The second texture is read with the geometry's second coordinate set and multiplies the
      // lit colour.
      SetTexCoordIndex(1, 1);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOff(0);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOff(2);
      break;
    case 6:
      RenderContextSetTexture(1, nullptr);
      SetAlphaTest(true);
      Blend(kLitSourceAlpha, kLitInverseSourceAlpha);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      // Opacity is the vertex alpha times the texture alpha, so either one can make the surface
      // transparent.
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      ColorOff(1);
      AlphaOff(1);
      break;
    case 7:
      RenderContextSetTexture(1, shader->GetSecondTexture());
      RenderContextSetTexture(2, nullptr);
      SetTexCoordIndex(1, 1);
      SetAlphaTest(true);
      Blend(kLitSourceAlpha, kLitInverseSourceAlpha);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      AlphaOff(1);
      ColorOff(2);
      break;
    case 10:
      RenderContextSetTexture(1, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      // Adds the specular colour scaled by the current alpha. The alpha computed in stage 0
      // therefore acts as a gloss mask: where it is 0 no highlight appears.
      ColorOp(1, MODULATEALPHA_ADDCOLOR, CURRENT, SPECULAR);
      AlphaOff(1);
      ColorOff(2);
      break;
    case 11:
      RenderContextSetTexture(1, shader->GetSecondTexture());
      RenderContextSetTexture(2, nullptr);
      SetTexCoordIndex(1, 1);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      AlphaOff(1);
      // The highlight comes after the second texture, so that texture does not darken it.
      ColorOp(2, MODULATEALPHA_ADDCOLOR, CURRENT, SPECULAR);
      ColorOff(3);
      break;
    case 18:
      RenderContextSetTexture(1, nullptr);
      Blend(kLitOne, kLitZero);
      // The texture's colour is scaled by its own alpha before lighting. A texel of 0.8 with alpha
      // 0.5 becomes 0.4, and a diffuse of 0.5, doubled, leaves it at 0.4.
      ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      ColorOp(1, MODULATE2X, CURRENT, DIFFUSE);
      ColorOp(2, MODULATEALPHA_ADDCOLOR, CURRENT, SPECULAR);
      ColorOff(3);
      break;
    case 19:
      RenderContextSetTexture(1, nullptr);
      // Stage 1 is taken up by the lighting, so the second texture moves to stage 2 and its
      // coordinate set has to be selected there.
      RenderContextSetTexture(2, shader->GetSecondTexture());
      SetTexCoordIndex(2, 1);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE, TEXTURE_ALPHA, TEXTURE);
      AlphaOp(0, MODULATE, DIFFUSE, TEXTURE);
      ColorOp(1, MODULATE2X, CURRENT, DIFFUSE);
      AlphaOff(1);
      ColorOp(2, MODULATE, TEXTURE, CURRENT);
      ColorOp(3, MODULATEALPHA_ADDCOLOR, CURRENT, SPECULAR);
      ColorOff(4);
      break;
    default: break;
  }
  const bool drawn = RenderContextDrawPrimitive(record);
  SetAlphaTest(false);
  SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
  // Stage 2 is the highest that any case above gives a texture, so three stages cover them all. A
  // case using a higher one would need this loop extended.
  for (uint32_t stage = 0; stage < 3; ++stage) RenderContextSetTexture(stage, nullptr);
  return drawn;
}

// ---------------------------------------------------------------- microscopic

bool MICROSCOPIC_SHADER_RENDERER::Render(MICROSCOPIC_SHADER* shader, DRAW_RECORD* record) {
  // The translation of the inverse view matrix is the camera's position in the world. The shader's
  // own light is moved there on each draw, so the surface is lit from the eye.
  MATRIX inverseView;
  inverseView.SetInverseAffine(*m_context->GetTransform(4));
  VECTOR camera;
  inverseView.GetTranslation(camera);
  // The other lights go off first, leaving the camera light as the only one enabled. The context
  // is given the shader's own record, so the shader must outlive the draw.
  m_context->DisableAllLights();
  shader->GetLight().SetPosition(camera);
  m_context->EnableLight(&shader->GetLight());

  SetAmbient(0xFF000000u);
  SetColorVertex(true);
  SetSpecularEnable(false);
  SetLighting(true);
  ApplyShaderTextureMatrix(shader->GetFlags(), shader->GetTextureMatrix());

  // Weights of the cases below: 1 light map, 2 base texture, 4 environment, 0x20 transparent.
  // Base, light map and environment together give 7.
  int32_t selector = shader->GetBaseTexture() != nullptr ? 2 : 0;
  // With environment mapping switched off in the context the texture is ignored, so a surface of
  // case 6 is drawn as case 2.
  if (shader->GetEnvironmentTexture() != nullptr && m_context->GetEnvironmentMapping()) selector += 4;
  if (shader->GetLightMap() != nullptr) selector += 1;
  if ((shader->GetMicroscopicFlags() & MICROSCOPIC_SHADER::TRANSPARENT_SURFACE) != 0) selector += 0x20;
  SetTexCoordIndex(0, 0);
  const uint32_t environmentCoordinates = shader->GetEnvironmentMode() == 2
                                              ? PLATFORM::GFX_TCI_CAMERASPACEREFLECTIONVECTOR
                                              : PLATFORM::GFX_TCI_CAMERASPACENORMAL;
  // The alpha of the emissive colour serves as the opacity of the whole surface; only the
  // transparent cases use it.
  const float opacity = shader->GetMaterialColors().emissive.a;

  switch (selector) {
    case 0:
      Blend(kLitOne, kLitZero);
      m_stages->SetColorOperation1(0, SELECTARG1, DIFFUSE);
      AlphaOff(0);
      ColorOff(1);
      break;
    case 2:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOff(0);
      ColorOff(1);
      break;
    case 3:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, shader->GetLightMap());
      RenderContextSetTexture(2, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOff(0);
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOff(2);
      SetTexCoordIndex(1, 1);
      break;
    case 4:
      RenderContextSetTexture(0, shader->GetEnvironmentTexture());
      RenderContextSetTexture(1, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
      AlphaOff(0);
      ColorOff(1);
      // Replaces the plain coordinate set chosen for stage 0 before the switch, since here the
      // environment is the first texture.
      SetTexCoordIndex(0, environmentCoordinates);
      RenderContextSetTextureMatrix(0, ENVIRONMENT_MATRIX);
      break;
    case 6:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, shader->GetEnvironmentTexture());
      RenderContextSetTexture(2, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
      AlphaOff(0);
      // The reflection is added before lighting, so it dims with the surface: base 0.3 plus
      // environment 0.2 is 0.5, and a diffuse of 0.6, doubled, gives 0.6.
      ColorOp(1, ADD, TEXTURE, CURRENT);
      ColorOp(2, MODULATE2X, DIFFUSE, CURRENT);
      ColorOff(3);
      SetTexCoordIndex(1, environmentCoordinates);
      RenderContextSetTextureMatrix(1, ENVIRONMENT_MATRIX);
      break;
    case 7:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, shader->GetLightMap());
      RenderContextSetTexture(2, shader->GetEnvironmentTexture());
      RenderContextSetTexture(3, nullptr);
      Blend(kLitOne, kLitZero);
      ColorOp(0, SELECTARG1, TEXTURE, TEXTURE);
      AlphaOff(0);
      // The light map scales the base alone, because the environment is only added in the next
      // stage.
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      ColorOp(2, ADD, TEXTURE, CURRENT);
      ColorOp(3, MODULATE2X, DIFFUSE, CURRENT);
      ColorOff(4);
      SetTexCoordIndex(1, 1);
      SetTexCoordIndex(2, environmentCoordinates);
      RenderContextSetTextureMatrix(2, ENVIRONMENT_MATRIX);
      break;
    case 0x20:
      RenderContextSetTexture(0, nullptr);
      RenderContextSetTexture(1, nullptr);
      Blend(kLitSourceAlpha, kLitInverseSourceAlpha);
      // Adding the diffuse colour to itself doubles it, in step with the doubling of the textured
      // cases.
      ColorOp(0, ADD, DIFFUSE, DIFFUSE);
      OpacityAlpha(0, opacity);
      ColorOff(1);
      AlphaOff(1);
      break;
    case 0x22:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, nullptr);
      SetAlphaTest(true);
      Blend(kLitSourceAlpha, kLitInverseSourceAlpha);
      // The texture factor brings the opacity into stage 0, where it multiplies the texture's
      // alpha: 0.5 times 0.8 gives 0.4.
      RenderContextSetTextureFactor(OpacityFactor(opacity));
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, TFACTOR, TEXTURE);
      ColorOff(1);
      AlphaOff(1);
      break;
    case 0x23:
      RenderContextSetTexture(0, shader->GetBaseTexture());
      RenderContextSetTexture(1, shader->GetLightMap());
      RenderContextSetTexture(2, nullptr);
      SetTexCoordIndex(1, 1);
      SetAlphaTest(true);
      Blend(kLitSourceAlpha, kLitInverseSourceAlpha);
      RenderContextSetTextureFactor(OpacityFactor(opacity));
      ColorOp(0, MODULATE2X, DIFFUSE, TEXTURE);
      AlphaOp(0, MODULATE, TEXTURE, TFACTOR);
      // The light map changes colour only; the alpha from stage 0 decides the blending.
      ColorOp(1, MODULATE, TEXTURE, CURRENT);
      AlphaOff(1);
      ColorOff(2);
      break;
    default: break;
  }
  const bool drawn = RenderContextDrawPrimitive(record);
  SetAlphaTest(false);
  SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
  // The environment cases put their matrix on stage 0, 1 or 2, so all three are returned to
  // identity or the next shader's coordinates would be transformed.
  for (uint32_t stage = 0; stage < 3; ++stage) RenderContextSetTextureMatrix(stage, MATRIX::IDENTITY);
  for (uint32_t stage = 0; stage < 3; ++stage) RenderContextSetTexture(stage, nullptr);
  return drawn;
}

// ---------------------------------------------------------------- colour per vertex

bool COLOR_PER_VERTEX_SHADER_RENDERER::Render(COLOR_PER_VERTEX_SHADER* shader, DRAW_RECORD* record) {
  // With lighting off, DIFFUSE in the stages below is the colour stored in the vertices.
  SetLighting(false);
  SetSpecularEnable(false);
  SetColorVertex(true);
  ApplyShaderTextureMatrix(shader->GetFlags(), shader->GetTextureMatrix());
  const uint32_t fogColour = GetFogColor();
  const int32_t mode = shader->GetBlendMode();
  // Modes 2 to 4 take the source at full weight, so coloured fog would be laid over what is
  // already on screen. Black fog lets a distant surface fade to no contribution instead. The
  // colour saved above is put back after the draw.
  if (IsFogOn() && mode >= 2 && mode <= 4) SetFogColor(0xFF000000u);
  if (shader->GetTexture() != nullptr) {
    RenderContextSetTexture(0, shader->GetTexture());
    ColorOp(0, MODULATE2X, TEXTURE, DIFFUSE);
    AlphaOp(0, MODULATE, TEXTURE, DIFFUSE);
  } else {
    // Doubles the vertex colour, so that an untextured surface is as bright as one with a white
    // texture.
    ColorOp(0, ADD, DIFFUSE, DIFFUSE);
    m_stages->SetAlphaOperation1(0, SELECTARG1, DIFFUSE);
  }
  ColorOff(1);
  AlphaOff(1);
  SetTexCoordIndex(0, 0);
  bool drawn = false;
  // A blend mode outside the table draws nothing; the fog colour and the
  // texture transform are still put back.
  static constexpr uint32_t kModes[5][3] = {
      {0, kLitOne, kLitZero}, {0, kLitSourceAlpha, kLitInverseSourceAlpha}, {0, kLitOne, kLitOne},
      {1, kLitOne, kLitOne},  {2, kLitOne, kLitOne}};
  if (mode >= 0 && mode <= 4) {
    SetBlendOp(kModes[mode][0]);
    Blend(kModes[mode][1], kModes[mode][2]);
    // Modes 3 and 4 need a blend operation other than 0. Where the context has none they are left
    // undrawn, and the result is false.
    if (mode < 3 || m_context->HasBlendOperations()) drawn = RenderContextDrawPrimitive(record);
  }
  // Put back even when nothing was drawn, since the mode may already have changed the operation.
  SetBlendOp(0);
  SetTextureTransform(0, PLATFORM::GFX_TTFF_DISABLE);
  SetFogColor(fogColour);
  return drawn;
}

}  // namespace VYN::KCORE

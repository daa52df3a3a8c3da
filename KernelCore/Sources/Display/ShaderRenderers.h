#pragma once
// The shader-kind renderers the render context embeds: each turns one
// shader's parameters into texture-stage and blending set-ups of the fixed
// pipeline and issues the draw of a prepared record, in one or more passes.
// Every state goes through the context's caches, so a repeated set-up costs
// no device call beyond the draw. The context's drawers copy its ambient
// colour, enabled light count and usable stage count into the renderer
// before each draw. A shader's missing texture binds nothing. Main thread
// only.

#include <cstdint>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
class RENDER_CONTEXT;
class RENDER_STATE_CACHE;
class TEXTURE_STAGE_CACHE;
struct DRAW_RECORD;
struct COLOR_FLOAT;
}  // namespace VYN

namespace VYN::KCORE {

class TEXTURE_DX;
class OLD_SHADER;
class PRELIT_SHADER;
class DYNAMIC_LIT_SHADER;
class MICROSCOPIC_SHADER;
class CARTOON_SHADER;
class COLOR_PER_VERTEX_SHADER;

// Stage-cache operation and argument indexes the renderers use.
namespace STAGE {
constexpr uint32_t OFF = 0, SELECTARG1 = 1, MODULATE = 3, MODULATE2X = 4, ADD = 5, MODULATEALPHA_ADDCOLOR = 6,
                   BUMPENVMAP = 7, DOTPRODUCT3 = 8, ADDSIGNED = 10;
constexpr uint32_t CURRENT = 0, DIFFUSE = 1, SPECULAR = 2, TEXTURE = 3, TFACTOR = 4, TEXTURE_ALPHA = 5;
}  // namespace STAGE

// The part every renderer has: the caches and the context, with one-line
// forwarders.
class SHADER_RENDERER {
 public:
  void Bind(TEXTURE_STAGE_CACHE* stages, RENDER_STATE_CACHE* states, RENDER_CONTEXT* context);
  // The drawer's copies.
  void SetDrawValues(COLOR ambient, uint32_t lightCount, uint32_t textureStages) {
    m_ambient = ambient;
    m_lightCount = lightCount;
    m_textureStages = textureStages;
  }

  // Rows (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0), (0.5, 0.5, 0, 1):
  // camera-space normals or reflections in [-1, 1] to coordinates in [0, 1].
  static const MATRIX ENVIRONMENT_MATRIX;

 protected:
  void ColorOp(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2);
  void ColorOff(uint32_t stage);
  void AlphaOp(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2);
  void AlphaOff(uint32_t stage);
  void Blend(uint32_t source, uint32_t destination);
  void SetTextureTransform(uint32_t stage, uint32_t flags);
  void SetTexCoordIndex(uint32_t stage, uint32_t index);
  void SetAddressMode(uint32_t stage, uint32_t mode);
  void SetLighting(bool on);
  void SetColorVertex(bool on);
  void SetSpecularEnable(bool on);
  void SetAlphaTest(bool on);
  void SetAmbient(uint32_t colour);
  void SetFogColor(uint32_t colour);
  void SetFogEnable(bool on);
  void SetAmbientMaterialSource(uint32_t index);
  void SetColorWriteChannel(uint32_t selector);
  void SetBlendOp(uint32_t index);
  void RenderContextSetTexture(uint32_t stage, TEXTURE_DX* texture);
  bool RenderContextDrawPrimitive(DRAW_RECORD* record);
  void RenderContextSetTextureMatrix(uint32_t stage, const MATRIX& matrix);
  void RenderContextSetTextureFactor(uint32_t colour);
  // Stage 0 coordinates through the shader's matrix when its base flag 0x10
  // is set.
  void ApplyShaderTextureMatrix(uint32_t baseFlags, const MATRIX& matrix);
  // TF = (255, 255, 255, opacity x 255) with A = DIFFUSE x TFACTOR, or A =
  // DIFFUSE alone when the opacity is 1.
  void OpacityAlpha(uint32_t stage, float opacity);
  // TF = (255, 255, 255, opacity x 255); A0 = DIFFUSE x TEXTURE, A1 =
  // CURRENT x TFACTOR (a blended texture under an environment stage).
  void BlendedTextureAlpha(float opacity);
  // The alpha-environment chain: TF; C0 = TEXTURE, A0 = TEXTURE x DIFFUSE;
  // stage 1's colour as given, A1 = CURRENT x TFACTOR; C2 = CURRENT alpha x
  // TEXTURE added; A2 off; C3 = DIFFUSE x CURRENT x 2; C4 off.
  void AlphaEnvironmentChain(float opacity, uint32_t colourOp1, uint32_t arg1, uint32_t arg2);
  // The packed texture factor (255, 255, 255, opacity x 255).
  static uint32_t OpacityFactor(float opacity);
  bool IsFogOn() const;
  uint32_t GetFogColor() const;

  TEXTURE_STAGE_CACHE* m_stages = nullptr;
  RENDER_STATE_CACHE* m_states = nullptr;
  RENDER_CONTEXT* m_context = nullptr;
  COLOR m_ambient{0xFF000000u};
  uint32_t m_lightCount = 0;
  uint32_t m_textureStages = 0;
};

// The renderer of the standard shader (kind 0), which also draws records
// when no shader is current.
class OLD_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  bool Render(OLD_SHADER* shader, DRAW_RECORD* record);
  bool DrawWithoutShader(DRAW_RECORD* record);
  // Coordinates of the stage from camera-space reflections (mode 2) or
  // normals.
  void SetEnvironmentCoordinates(uint32_t stage, int32_t environmentMode);

 private:
  bool RunPass(uint32_t mode, DRAW_RECORD* record);
  bool Untextured(DRAW_RECORD* record, uint32_t destination);
  bool Textured(DRAW_RECORD* record, uint32_t destination);
  bool Environment(DRAW_RECORD* record, uint32_t destination, bool blended);
  bool TexturedEnvironment(DRAW_RECORD* record, uint32_t destination, bool blended);
  bool EnvironmentOverColour(DRAW_RECORD* record, uint32_t source, uint32_t destination, bool blended,
                             bool additive);
  bool TexturedEnvironmentOverColour(DRAW_RECORD* record, uint32_t source, uint32_t destination, bool blended);
  bool DrawEnvironmentStage(DRAW_RECORD* record, uint32_t stage);

  OLD_SHADER* m_shader = nullptr;
};

// The renderer of the pre-lit shader (kind 1).
class PRELIT_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  bool Render(PRELIT_SHADER* shader, DRAW_RECORD* record);
  // Stage set-up of an environment map of the kind (3 cube map, 2 sphere of
  // reflections, else normals).
  void SetEnvironmentStage(uint32_t stage, int32_t kind);
  float GetSecondFogStart() const { return m_secondFogStart; }
  // The program-wide bump animation (for checks).
  static float GetBumpPulse();
  static float GetBumpAngle();
  static void ResetBumpAnimation();

  // Pass kinds and their variants (the mode table's entries).
  enum PASS : int32_t {
    PASS_NONE,
    PASS_UNTEXTURED,
    PASS_TEXTURED,
    PASS_LIGHT_MAPPED,
    PASS_ENVIRONMENT,
    PASS_TEXTURED_ENVIRONMENT,
    PASS_LIGHT_MAPPED_ENVIRONMENT,
    PASS_ENVIRONMENT_OVER_COLOUR,
    PASS_ALPHA_ENVIRONMENT,
    PASS_LIGHT_MAPPED_ALPHA_ENVIRONMENT,
    PASS_GLOSS,
    PASS_LIGHT_MAPPED_GLOSS,
    PASS_BRIGHTNESS,
    PASS_LIGHT_MAPPED_BRIGHTNESS,
    PASS_BUMP,
  };
  enum VARIANT : int32_t { PLAIN, BLENDED, ADDITIVE };

 private:
  bool RunPass(PASS pass, VARIANT variant, DRAW_RECORD* record);
  void SetUp(PASS pass, VARIANT variant);
  bool DrawAndRelease(PASS pass, DRAW_RECORD* record, bool twoSided);
  bool Bump(DRAW_RECORD* record);
  bool AlphaEnvironmentThreePasses(DRAW_RECORD* record);

  PRELIT_SHADER* m_shader = nullptr;
  float m_secondFogStart = 0.0f;
};

class DYNAMIC_LIT_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  bool Render(DYNAMIC_LIT_SHADER* shader, DRAW_RECORD* record);
  // The set-up of the shader: 8 with specular, + 6 blended else 2, + 1 with
  // a second texture, + 16 for brightness.
  static int32_t GetSelector(const DYNAMIC_LIT_SHADER& shader, uint32_t displayOptions);
};

class MICROSCOPIC_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  bool Render(MICROSCOPIC_SHADER* shader, DRAW_RECORD* record);
};

class CARTOON_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  // Draws nothing.
  bool Render(CARTOON_SHADER* shader, DRAW_RECORD* record) { return false; }
};

class COLOR_PER_VERTEX_SHADER_RENDERER : public SHADER_RENDERER {
 public:
  bool Render(COLOR_PER_VERTEX_SHADER* shader, DRAW_RECORD* record);
};

// The six renderers of a context.
struct SHADER_RENDERERS {
  OLD_SHADER_RENDERER old;
  DYNAMIC_LIT_SHADER_RENDERER dynamicLit;
  MICROSCOPIC_SHADER_RENDERER microscopic;
  CARTOON_SHADER_RENDERER cartoon;
  PRELIT_SHADER_RENDERER prelit;
  COLOR_PER_VERTEX_SHADER_RENDERER colorPerVertex;

  void Bind(TEXTURE_STAGE_CACHE* stages, RENDER_STATE_CACHE* states, RENDER_CONTEXT* context);
};

}  // namespace VYN::KCORE

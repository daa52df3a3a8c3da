#pragma once
// The surface shaders of kinds 1 to 5 in the form their renderers read:
// pre-lit (lighting baked into the vertex colours), dynamic-lit (lit by the
// scene's lights), microscopic (lit by a light at the camera), cartoon
// (never drawn) and colour per vertex (unlit vertex colours). Each draws a
// record through the render context's renderer of its kind. The materials
// fill the fields; the textures are not owned. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN::KCORE {

class TEXTURE_DX;

class PRELIT_SHADER : public SHADER_ABC {
 public:
  // Pre-lit flag word bits.
  static constexpr uint32_t PRIMARY_TEXTURE = 0x1;
  static constexpr uint32_t LIGHT_MAP = 0x2;
  static constexpr uint32_t ENVIRONMENT_TEXTURE = 0x4;
  static constexpr uint32_t BUMP_MAP = 0x10;
  static constexpr uint32_t ALPHA_BLENDING = 0x20;
  static constexpr uint32_t ADDITIVE = 0x40;
  static constexpr uint32_t SUBTRACTIVE = 0x80;
  static constexpr uint32_t REVERSE_SUBTRACTIVE = 0x100;
  static constexpr uint32_t ENVIRONMENT_BY_ALPHA = 0x200;
  static constexpr uint32_t GLOSS = 0x400;
  static constexpr uint32_t ALPHA_AS_BRIGHTNESS = 0x2000;

  PRELIT_SHADER() = default;
  ~PRELIT_SHADER() override;
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_PRELIT; }
  bool IsLitKind() const override { return true; }

  uint32_t prelitFlags = 0;
  int32_t firstMode = 0;   // 1 alpha, 2 additive, 3 subtractive, 4 reverse subtractive
  int32_t secondMode = 0;  // 1, 2, 3
  int32_t environmentKind = 0;  // 1, 2, 3 (cube map)
  COLOR_FLOAT diffuse{1.0f, 1.0f, 1.0f, 1.0f};  // alpha = opacity
  COLOR_FLOAT gloss{0.0f, 0.0f, 0.0f, 0.0f};
  float ambientFactors[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
  TEXTURE_DX* primaryTexture = nullptr;
  TEXTURE_DX* lightMap = nullptr;
  TEXTURE_DX* bumpMap = nullptr;
  TEXTURE_DX* environmentTexture = nullptr;
  float secondFogFactor = 0.0f;
};

class DYNAMIC_LIT_SHADER : public SHADER_ABC {
 public:
  static constexpr uint32_t ALPHA_BLENDING = 0x20;
  static constexpr uint32_t SPECULAR = 0x800;
  static constexpr uint32_t ALPHA_AS_BRIGHTNESS = 0x2000;

  DYNAMIC_LIT_SHADER() = default;
  ~DYNAMIC_LIT_SHADER() override;
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_DYNAMIC_LIT; }
  bool IsLitKind() const override { return true; }

  uint32_t litFlags = 0;
  COLOR_FLOAT diffuse{1.0f, 1.0f, 1.0f, 1.0f};
  COLOR_FLOAT specular{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT emissive{0.0f, 0.0f, 0.0f, 0.0f};
  float ambientFactors[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
  TEXTURE_DX* primaryTexture = nullptr;
  TEXTURE_DX* secondTexture = nullptr;
};

class MICROSCOPIC_SHADER : public SHADER_ABC {
 public:
  static constexpr uint32_t ALPHA_BLENDING = 0x20;

  MICROSCOPIC_SHADER() = default;
  ~MICROSCOPIC_SHADER() override;
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_MICROSCOPIC; }

  LIGHT_SOURCE light;  // moved to the camera at every draw
  uint32_t microscopicFlags = 0;
  int32_t environmentMode = 0;  // 2: reflection vectors, else normals
  float opacity = 1.0f;
  TEXTURE_DX* primaryTexture = nullptr;
  TEXTURE_DX* secondTexture = nullptr;
  TEXTURE_DX* environmentTexture = nullptr;
};

class CARTOON_SHADER : public SHADER_ABC {
 public:
  CARTOON_SHADER() = default;
  ~CARTOON_SHADER() override;
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_CARTOON; }
};

class COLOR_PER_VERTEX_SHADER : public SHADER_ABC {
 public:
  COLOR_PER_VERTEX_SHADER() = default;
  ~COLOR_PER_VERTEX_SHADER() override;
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_COLOR_PER_VERTEX; }

  // 0 opaque, 1 alpha, 2 additive, 3 subtractive, 4 reverse subtractive.
  int32_t blendMode = 0;
  TEXTURE_DX* texture = nullptr;
};

// The display manager's shared environment texture (null when it has none):
// the dynamic-lit renderer puts it on stage 1. Not owned.
TEXTURE_DX* GetSharedEnvironmentTexture();
void SetSharedEnvironmentTexture(TEXTURE_DX* texture);

}  // namespace VYN::KCORE

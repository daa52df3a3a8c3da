#pragma once
// The shader kinds 1 to 5 (kind 0, OLD_SHADER, lives in OldShader.h):
//   PRELIT_SHADER           lighting baked into the vertex colours;
//   DYNAMIC_LIT_SHADER      lit by the device's lights;
//   MICROSCOPIC_SHADER      lit by its own light, moved to the camera;
//   CARTOON_SHADER          never drawn (its draw entry binds and draws nothing);
//   COLOR_PER_VERTEX_SHADER unlit vertex colours (overlays and effects).
// Each Render forwards to the render context's draw entry of its kind with
// (record, this), which reads the fields below. The materials own the shaders
// and write the fields; the texture pointers are not owned. The texture
// setters of the prelit kind keep its flag word in step: a non-null texture
// sets its slot's bit, null clears only that bit. Nothing here fails: a mode
// outside the known values clears the mode bits and keeps the value.
// Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/MaterialColors.h"

namespace VYN::KCORE {

class TEXTURE_DX;
class IMAGE_LAYOUT;

class PRELIT_SHADER : public SHADER_ABC {
 public:
  // Prelit flag word bits.
  static constexpr uint32_t HAS_BASE_TEXTURE = 0x1;
  static constexpr uint32_t HAS_LIGHT_MAP = 0x2;
  static constexpr uint32_t HAS_ENVIRONMENT_TEXTURE = 0x4;
  static constexpr uint32_t HAS_FIFTH_TEXTURE = 0x8;
  static constexpr uint32_t HAS_BUMP_TEXTURE = 0x10;
  static constexpr uint32_t ALPHA_BLENDING = 0x20;         // first mode 1
  static constexpr uint32_t ADDITIVE = 0x40;               // first mode 2
  static constexpr uint32_t SUBTRACTIVE = 0x80;            // first mode 3
  static constexpr uint32_t REVERSE_SUBTRACTIVE = 0x100;   // first mode 4
  static constexpr uint32_t EMISSIVE_ADDED = 0x200;        // second mode 1
  static constexpr uint32_t EMISSIVE_PASS = 0x400;         // second mode 2: a masked additive pass
  static constexpr uint32_t ALPHA_MODULATED = 0x2000;      // second mode 3
  static constexpr uint32_t FIRST_MODE_BITS = ALPHA_BLENDING | ADDITIVE | SUBTRACTIVE | REVERSE_SUBTRACTIVE;
  static constexpr uint32_t SECOND_MODE_BITS = EMISSIVE_ADDED | EMISSIVE_PASS | ALPHA_MODULATED;

  PRELIT_SHADER() : SHADER_ABC(KIND_PRELIT) {}
  ~PRELIT_SHADER() override;

  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_PRELIT; }
  bool IsLit() const override { return true; }
  // SetMaterial with the colours; with emissive mode 2 the device gets no
  // emissive term (the emissive pass adds it) and the colour is restored.
  void ApplyMaterial(RENDER_CONTEXT* context) override;
  bool IsBlended() const override { return m_firstMode != 0; }

  // Blending: 1 alpha, 2 additive, 3 subtractive, 4 reverse subtractive;
  // only the chosen mode's bit stays among the four.
  void SetFirstMode(int32_t mode);
  // Emissive: 1 added to the lighting, 2 a separate masked pass, 3 the base
  // texture modulated by its own alpha.
  void SetSecondMode(int32_t mode);
  int32_t GetFirstMode() const { return m_firstMode; }
  int32_t GetSecondMode() const { return m_secondMode; }
  uint32_t GetPrelitFlags() const { return m_prelitFlags; }
  void SetPrelitFlags(uint32_t flags) { m_prelitFlags = flags; }
  int32_t GetEnvironmentMode() const { return m_environmentMode; }
  void SetEnvironmentMode(int32_t mode) { m_environmentMode = mode; }
  MATERIAL_COLORS& GetMaterialColors() { return m_colors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_colors; }
  // The fog start of the additive emissive pass: s + (e - s) x (1 - factor).
  float GetSecondFogFactor() const { return m_secondFogFactor; }
  void SetSecondFogFactor(float factor) { m_secondFogFactor = factor; }

  void SetBaseTexture(TEXTURE_DX* texture) { SetSlot(m_baseTexture, texture, HAS_BASE_TEXTURE); }
  void SetLightMap(TEXTURE_DX* texture) { SetSlot(m_lightMap, texture, HAS_LIGHT_MAP); }
  void SetBumpTexture(TEXTURE_DX* texture) { SetSlot(m_bumpTexture, texture, HAS_BUMP_TEXTURE); }
  void SetEnvironmentTexture(TEXTURE_DX* texture) { SetSlot(m_environmentTexture, texture, HAS_ENVIRONMENT_TEXTURE); }
  void SetFifthTexture(TEXTURE_DX* texture) { SetSlot(m_fifthTexture, texture, HAS_FIFTH_TEXTURE); }
  TEXTURE_DX* GetBaseTexture() const { return m_baseTexture; }
  TEXTURE_DX* GetLightMap() const { return m_lightMap; }
  TEXTURE_DX* GetBumpTexture() const { return m_bumpTexture; }
  TEXTURE_DX* GetEnvironmentTexture() const { return m_environmentTexture; }
  TEXTURE_DX* GetFifthTexture() const { return m_fifthTexture; }

  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  void SetSlot(TEXTURE_DX*& slot, TEXTURE_DX* texture, uint32_t bit) {
    slot = texture;
    m_prelitFlags = texture != nullptr ? (m_prelitFlags | bit) : (m_prelitFlags & ~bit);
  }

  uint32_t m_prelitFlags = 0;
  int32_t m_firstMode = 0;
  int32_t m_secondMode = 0;
  int32_t m_environmentMode = 0;
  MATERIAL_COLORS m_colors;
  TEXTURE_DX* m_baseTexture = nullptr;
  TEXTURE_DX* m_lightMap = nullptr;
  TEXTURE_DX* m_bumpTexture = nullptr;
  TEXTURE_DX* m_environmentTexture = nullptr;
  TEXTURE_DX* m_fifthTexture = nullptr;
  float m_secondFogFactor = 0.0f;
};

class DYNAMIC_LIT_SHADER : public SHADER_ABC {
 public:
  // Flag word bits.
  static constexpr uint32_t ALPHA_BLENDING = 0x20;  // with alpha testing; one / zero otherwise
  static constexpr uint32_t BLENDED = 0x40;         // read only by IsBlended
  static constexpr uint32_t SPECULAR_BY_ALPHA = 0x800;
  static constexpr uint32_t ALPHA_MODULATED = 0x2000;

  DYNAMIC_LIT_SHADER() : SHADER_ABC(KIND_DYNAMIC_LIT) {}
  ~DYNAMIC_LIT_SHADER() override;

  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_DYNAMIC_LIT; }
  bool IsLit() const override { return true; }
  void ApplyMaterial(RENDER_CONTEXT* context) override;
  bool IsBlended() const override { return (m_litFlags & (ALPHA_BLENDING | BLENDED)) != 0; }

  uint32_t GetLitFlags() const { return m_litFlags; }
  void SetLitFlags(uint32_t flags) { m_litFlags = flags; }
  MATERIAL_COLORS& GetMaterialColors() { return m_colors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_colors; }
  TEXTURE_DX* GetBaseTexture() const { return m_baseTexture; }
  void SetBaseTexture(TEXTURE_DX* texture) { m_baseTexture = texture; }
  // Its presence selects the two-texture combinations (coordinate set 1).
  TEXTURE_DX* GetSecondTexture() const { return m_secondTexture; }
  void SetSecondTexture(TEXTURE_DX* texture) { m_secondTexture = texture; }
  // The material's third and fourth maps (the draw does not read them).
  TEXTURE_DX* GetThirdTexture() const { return m_thirdTexture; }
  void SetThirdTexture(TEXTURE_DX* texture) { m_thirdTexture = texture; }
  TEXTURE_DX* GetFourthTexture() const { return m_fourthTexture; }
  void SetFourthTexture(TEXTURE_DX* texture) { m_fourthTexture = texture; }

  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  uint32_t m_litFlags = 0;
  MATERIAL_COLORS m_colors;
  TEXTURE_DX* m_baseTexture = nullptr;
  TEXTURE_DX* m_secondTexture = nullptr;
  TEXTURE_DX* m_thirdTexture = nullptr;
  TEXTURE_DX* m_fourthTexture = nullptr;
};

class MICROSCOPIC_SHADER : public SHADER_ABC {
 public:
  // Flag word bit: the transparent combinations (source alpha blending, the
  // vertex alpha times the emissive colour's alpha).
  static constexpr uint32_t TRANSPARENT_SURFACE = 0x20;

  // Its own light is a point light (kind 0).
  MICROSCOPIC_SHADER();
  ~MICROSCOPIC_SHADER() override;

  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_MICROSCOPIC; }
  void ApplyMaterial(RENDER_CONTEXT* context) override;

  MATERIAL_COLORS& GetMaterialColors() { return m_colors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_colors; }
  uint32_t GetMicroscopicFlags() const { return m_microscopicFlags; }
  void SetMicroscopicFlags(uint32_t flags) { m_microscopicFlags = flags; }
  int32_t GetEnvironmentMode() const { return m_environmentMode; }
  void SetEnvironmentMode(int32_t mode) { m_environmentMode = mode; }
  // The colour the material subtracts (also its light's diffuse colour).
  const COLOR_FLOAT& GetSubtractive() const { return m_subtractive; }
  void SetSubtractive(const COLOR_FLOAT& colour) { m_subtractive = colour; }
  // The draw entry moves it to the camera and sets it on the device.
  LIGHT_SOURCE& GetLight() { return m_light; }
  const LIGHT_SOURCE& GetLight() const { return m_light; }
  TEXTURE_DX* GetBaseTexture() const { return m_baseTexture; }
  void SetBaseTexture(TEXTURE_DX* texture) { m_baseTexture = texture; }
  TEXTURE_DX* GetLightMap() const { return m_lightMap; }
  void SetLightMap(TEXTURE_DX* texture) { m_lightMap = texture; }
  // A slot that no draw combination reads.
  TEXTURE_DX* GetThirdTexture() const { return m_thirdTexture; }
  void SetThirdTexture(TEXTURE_DX* texture) { m_thirdTexture = texture; }
  TEXTURE_DX* GetEnvironmentTexture() const { return m_environmentTexture; }
  void SetEnvironmentTexture(TEXTURE_DX* texture) { m_environmentTexture = texture; }

  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  MATERIAL_COLORS m_colors;
  uint32_t m_microscopicFlags = 0;
  int32_t m_environmentMode = 0;
  COLOR_FLOAT m_subtractive{0.0f, 0.0f, 0.0f, 0.0f};
  LIGHT_SOURCE m_light;
  TEXTURE_DX* m_baseTexture = nullptr;
  TEXTURE_DX* m_lightMap = nullptr;
  TEXTURE_DX* m_thirdTexture = nullptr;
  TEXTURE_DX* m_environmentTexture = nullptr;
};

class CARTOON_SHADER : public SHADER_ABC {
 public:
  CARTOON_SHADER() : SHADER_ABC(KIND_CARTOON) {}
  ~CARTOON_SHADER() override;

  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_CARTOON; }
  void ApplyMaterial(RENDER_CONTEXT* context) override;

  MATERIAL_COLORS& GetMaterialColors() { return m_colors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_colors; }
  // The material's map (the draw binds nothing).
  TEXTURE_DX* GetTexture() const { return m_texture; }
  void SetTexture(TEXTURE_DX* texture) { m_texture = texture; }

  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  MATERIAL_COLORS m_colors;
  TEXTURE_DX* m_texture = nullptr;
};

class COLOR_PER_VERTEX_SHADER : public SHADER_ABC {
 public:
  // Blend modes; any other value draws nothing.
  enum BLEND_MODE : int32_t {
    BLEND_OPAQUE = 0,
    BLEND_ALPHA = 1,
    BLEND_ADDITIVE = 2,
    BLEND_SUBTRACTIVE = 3,
    BLEND_REVERSE_SUBTRACTIVE = 4,
  };

  COLOR_PER_VERTEX_SHADER() : SHADER_ABC(KIND_COLOR_PER_VERTEX) {}
  ~COLOR_PER_VERTEX_SHADER() override;

  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_COLOR_PER_VERTEX; }
  // The primary texture's replacement cache name (null without texture or
  // record).
  const char* GetTextureRecord() const override;
  bool IsBlended() const override { return m_blendMode != 0; }

  // The setters store their argument as it is.
  int32_t GetBlendMode() const { return m_blendMode; }
  void SetBlendMode(int32_t mode) { m_blendMode = mode; }
  TEXTURE_DX* GetTexture() const { return m_texture; }
  void SetTexture(TEXTURE_DX* texture) { m_texture = texture; }
  // The material's second texture while the detail-map setting is on; the
  // draw does not read it.
  TEXTURE_DX* GetSecondTexture() const { return m_secondTexture; }
  void SetSecondTexture(TEXTURE_DX* texture) { m_secondTexture = texture; }

  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  int32_t m_blendMode = BLEND_OPAQUE;
  TEXTURE_DX* m_texture = nullptr;
  TEXTURE_DX* m_secondTexture = nullptr;
};

// The display manager's shared environment texture (null when it has none):
// the dynamic-lit renderer puts it on stage 1. Not owned.
TEXTURE_DX* GetSharedEnvironmentTexture();
void SetSharedEnvironmentTexture(TEXTURE_DX* texture);

}  // namespace VYN::KCORE

#pragma once
// The two state caches of the render context: RENDER_STATE_CACHE for render
// states and TEXTURE_STAGE_CACHE for texture-stage and sampler states. Each
// setter compares the requested value with the one it sent last and calls
// the device only on a difference, so drawing code sets its states
// unconditionally. Setters taking small engine indexes translate them through
// the cache's tables (the rest of the engine never names device values); an
// index outside its table is ignored. Init binds a cache to a new device and
// writes every default both to the device and to the cache; before Init (no
// device) the setters only keep their values.
//
// A device refusal is not checked: the cache keeps the value it sent. Main
// thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Color.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

class RENDER_STATE_CACHE {
 public:
  RENDER_STATE_CACHE() = default;

  void Init(PLATFORM::GFX_DEVICE* device, const PLATFORM::GFX_CAPS& caps);

  void SetColorVertex(bool on);
  void SetSpecularEnable(bool on);
  void SetLighting(bool on);
  void SetAlphaTestEnable(bool on);
  void SetAlphaBlendEnable(bool on);
  void SetDitherEnable(bool on);
  void SetFogEnable(bool on);
  void SetZWriteEnable(bool on);
  void SetZEnable(bool on);
  void SetWireframe(bool on);
  void SetStencilEnable(bool on);
  void SetPointSpriteEnable(bool on);
  void SetPointSize(float size);
  void SetFogStart(float start);
  void SetFogEnd(float end);
  // Packed A, R, G, B colours.
  void SetAmbient(uint32_t colour);
  void SetFogColor(uint32_t colour);
  void SetTextureFactor(uint32_t colour);
  void SetAmbient(COLOR colour) { SetAmbient(colour.value); }
  void SetFogColor(COLOR colour) { SetFogColor(colour.value); }
  void SetTextureFactor(COLOR colour) { SetTextureFactor(colour.value); }
  // Indexes: blend operation 0 add, 1 subtract, 2 reverse subtract, 3 min,
  // 4 max; blend factor 0 zero, 1 one, 2 source alpha, 3 its inverse,
  // 4 destination alpha, 5 its inverse; material source 0 material,
  // 1 first vertex colour, 2 second vertex colour.
  void SetBlendOp(uint32_t index);
  void SetSourceBlend(uint32_t index);
  void SetDestBlend(uint32_t index);
  void SetAmbientMaterialSource(uint32_t index);
  void SetDiffuseMaterialSource(uint32_t index);
  void SetSpecularMaterialSource(uint32_t index);
  void SetEmissiveMaterialSource(uint32_t index);
  // Selector 1 red, green and blue; 2 red; 3 green; 4 blue; 5 alpha;
  // 6 nothing; any other all four channels.
  void SetColorWriteChannel(uint32_t selector);
  // True: selector 1 (alpha not written); false: selector 6.
  void EnableColorWrite(bool on);

  bool IsColorVertex() const { return m_colorVertex; }
  bool IsSpecularEnabled() const { return m_specular; }
  bool IsLighting() const { return m_lighting; }
  bool IsAlphaTestEnabled() const { return m_alphaTest; }
  bool IsAlphaBlendEnabled() const { return m_alphaBlend; }
  bool IsFogEnabled() const { return m_fog; }
  bool IsZWriteEnabled() const { return m_zWrite; }
  bool IsZEnabled() const { return m_zTest; }
  bool IsWireframe() const { return m_wireframe; }
  bool IsStencilEnabled() const { return m_stencil; }
  bool IsPointSpriteEnabled() const { return m_pointSprite; }
  bool IsColorWriteOn() const { return m_colorWriteOn; }
  uint32_t GetColorWriteChannel() const { return m_colorWriteSelector; }
  float GetPointSize() const { return m_pointSize; }
  float GetFogStart() const { return m_fogStart; }
  float GetFogEnd() const { return m_fogEnd; }
  uint32_t GetAmbient() const { return m_ambient; }
  uint32_t GetFogColor() const { return m_fogColor; }
  uint32_t GetTextureFactor() const { return m_textureFactor; }
  uint32_t GetBlendOp() const { return m_blendOp; }
  uint32_t GetSourceBlend() const { return m_sourceBlend; }
  uint32_t GetDestBlend() const { return m_destBlend; }
  const PLATFORM::GFX_CAPS& GetCaps() const { return m_caps; }
  PLATFORM::GFX_DEVICE* GetDevice() const { return m_device; }

 private:
  void SetBool(bool* cached, bool on, uint32_t state);
  void SetFloat(float* cached, float value, uint32_t state);
  void SetColour(uint32_t* cached, uint32_t colour, uint32_t state);
  void SetIndexed(uint32_t* cached, uint32_t index, const uint32_t* table, uint32_t size, uint32_t state);
  void Send(uint32_t state, uint32_t value);

  PLATFORM::GFX_DEVICE* m_device = nullptr;
  PLATFORM::GFX_CAPS m_caps{};
  uint32_t m_materialSources[3] = {};
  uint32_t m_blendOps[5] = {};
  uint32_t m_blendFactors[6] = {};
  bool m_colorVertex = false, m_specular = false, m_lighting = false, m_alphaTest = false, m_alphaBlend = false,
       m_dither = false;
  bool m_colorWriteOn = true;
  uint32_t m_colorWriteSelector = 0;
  bool m_fog = false, m_zWrite = false, m_zTest = false, m_wireframe = false, m_stencil = false,
       m_pointSprite = false;
  float m_pointSize = 0.0f, m_fogStart = 0.0f, m_fogEnd = 0.0f;
  uint32_t m_ambient = 0, m_fogColor = 0, m_textureFactor = 0;
  uint32_t m_blendOp = 0, m_sourceBlend = 1, m_destBlend = 0;
  uint32_t m_ambientSource = 0, m_diffuseSource = 0, m_specularSource = 0, m_emissiveSource = 0;
};

class TEXTURE_STAGE_CACHE {
 public:
  static constexpr uint32_t STAGES = 8;

  TEXTURE_STAGE_CACHE() = default;

  // The stages Init initialises (the device's blend stages, at most 8).
  void SetStageCount(uint32_t count) { m_stageCount = count < STAGES ? count : STAGES; }
  uint32_t GetStageCount() const { return m_stageCount; }
  void Init(PLATFORM::GFX_DEVICE* device);
  // Fills the argument, operation and address tables.
  void SetDefaults();

  // Operation index: 0 disable, 1 select 1, 2 select 2, 3 modulate,
  // 4 modulate 2x, 5 add, 6 modulate alpha add colour, 7 bump environment
  // map, 8 dot product, 9 subtract, 10 add signed. Argument index: 0 current,
  // 1 diffuse, 2 specular, 3 texture, 4 factor, 5 texture alpha, 6 inverse
  // texture alpha, 7 current alpha, 8 inverse current alpha.
  void SetColorOp(uint32_t stage, uint32_t operation);
  void SetAlphaOp(uint32_t stage, uint32_t operation);
  void SetColorArg1(uint32_t stage, uint32_t argument);
  void SetColorArg2(uint32_t stage, uint32_t argument);
  void SetAlphaArg1(uint32_t stage, uint32_t argument);
  void SetAlphaArg2(uint32_t stage, uint32_t argument);
  void SetColorOperation(uint32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2);
  void SetColorOperation1(uint32_t stage, uint32_t operation, uint32_t argument1);
  void SetAlphaOperation(uint32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2);
  void SetAlphaOperation1(uint32_t stage, uint32_t operation, uint32_t argument1);
  // Raw device values.
  void SetTextureTransformFlags(uint32_t stage, uint32_t flags);
  void SetTexCoordIndex(uint32_t stage, uint32_t index);
  // Address index: 0 wrap, 1 mirror, 2 clamp, 3 border (U, V and W).
  void SetAddressMode(uint32_t stage, uint32_t index);
  // Mode 0 point, 1 bilinear, 2 trilinear, 3 to 6 anisotropic 2 to 16 (any
  // other mode as 0).
  void SetFilter(uint32_t stage, uint32_t mode);
  // Sent every time.
  void SetBumpEnvMat00(uint32_t stage, float value);
  void SetBumpEnvMat01(uint32_t stage, float value);
  void SetBumpEnvMat10(uint32_t stage, float value);
  void SetBumpEnvMat11(uint32_t stage, float value);

  uint32_t GetAddressMode(uint32_t stage) const { return stage < STAGES ? m_address[stage] : 0; }
  uint32_t GetFilterMode(uint32_t stage) const { return stage < STAGES ? m_filter[stage] : 0; }
  uint32_t GetColorOp(uint32_t stage) const { return stage < STAGES ? m_colorOp[stage] : 0; }
  uint32_t GetAlphaOp(uint32_t stage) const { return stage < STAGES ? m_alphaOp[stage] : 0; }
  PLATFORM::GFX_DEVICE* GetDevice() const { return m_device; }

 private:
  void SetStage(uint32_t* cached, uint32_t stage, uint32_t index, const uint32_t* table, uint32_t size,
                uint32_t state);
  void SetSampler(uint32_t* cached, uint32_t stage, uint32_t value, uint32_t state);
  void SendStage(uint32_t stage, uint32_t state, uint32_t value);
  void SendFloat(uint32_t stage, uint32_t state, float value);

  uint32_t m_stageCount = 0;
  PLATFORM::GFX_DEVICE* m_device = nullptr;
  uint32_t m_arguments[9] = {};
  uint32_t m_operations[11] = {};
  uint32_t m_addresses[4] = {};
  uint32_t m_colorOp[STAGES] = {}, m_colorArg1[STAGES] = {}, m_colorArg2[STAGES] = {};
  uint32_t m_alphaOp[STAGES] = {}, m_alphaArg1[STAGES] = {}, m_alphaArg2[STAGES] = {};
  uint32_t m_address[STAGES] = {};
  uint32_t m_transformFlags[STAGES] = {};
  uint32_t m_filter[STAGES] = {};
  uint32_t m_texCoordIndex[STAGES] = {};
  uint32_t m_magFilter[STAGES] = {}, m_minFilter[STAGES] = {}, m_mipFilter[STAGES] = {};
  uint32_t m_anisotropy[STAGES] = {};
};

}  // namespace VYN

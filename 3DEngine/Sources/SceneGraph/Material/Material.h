#pragma once
// M3D::MATERIAL (class 2003): the standard material. Diffuse, specular and
// emissive colours with a specular power (kept in its embedded OLD_SHADER),
// up to three bound maps (texture, second map, environment map), extra
// texture layers with one colour each, and alpha or additive blending. Read
// from "MATINFOS" versions 4 and 5 (version 3 is refused with a warning and
// leaves the defaults). Scripts reach it through methods 18 to 35.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
struct COLOR_FLOAT;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2003;
  // Render flag bits.
  static constexpr uint32_t RENDER_DOUBLE_SIDED = 0x1;
  static constexpr uint32_t RENDER_SHADOWING = 0x8;
  static constexpr uint32_t RENDER_ENVIRONMENT_MODE2 = 0x100;
  // The five references.
  enum REFERENCE : int32_t { REF_TEXTURE, REF_SECOND_MAP, REF_ENVIRONMENT, REF_FOURTH, REF_FIFTH, REFERENCE_COUNT };

  static constexpr uint32_t IMAGE_SIZE = 384;

  MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override { return &m_shader; }
  KCORE::SHADER_ABC* GetShader() override { return &m_shader; }
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_references[REF_TEXTURE]); }
  void SetTextureMatrix(const MATRIX&) override {}
  void EnableTextureMatrix(bool) override {}

  KCORE::OLD_SHADER& GetOldShader() { return m_shader; }
  const KCORE::OLD_SHADER& GetOldShader() const { return m_shader; }
  uint32_t GetRenderFlags() const { return m_renderFlags; }
  void SetRenderFlags(uint32_t mask, uint32_t value) { m_renderFlags = (m_renderFlags & ~mask) | value; }
  bool GetAlphaBlending() const { return m_alphaBlending; }
  void SetAlphaBlending(bool on);
  bool GetAdditiveBlending() const { return m_additiveBlending; }
  void SetAdditiveBlending(bool on);
  bool GetAlphaSpecularFactor() const { return m_alphaSpecularFactor; }
  void SetAlphaSpecularFactor(bool on);
  bool GetNoEmissive() const { return m_noEmissive; }
  bool IsBlended() const { return m_alphaBlending || m_additiveBlending; }
  void SetDiffuseColor(const COLOR_FLOAT& colour);
  float GetSpecularPower() const { return m_shader.GetMaterialColors().specularPower; }
  void SetSpecularPower(float power) { m_shader.GetMaterialColors().specularPower = power; }

  const COM_INSTANCE& GetReference(REFERENCE which) const { return m_references[which]; }
  // Sets a texture reference (one of another class becomes null, logged)
  // and rebinds with prepared surfaces.
  void SetReference(REFERENCE which, const COM_INSTANCE& texture);
  int32_t GetLayerCount() const { return static_cast<int32_t>(m_layerTextures.size()); }
  const COM_INSTANCE& GetLayerTexture(int32_t i) const { return m_layerTextures[static_cast<size_t>(i)]; }
  COLOR& GetLayerColor(int32_t i) { return m_layerColors[static_cast<size_t>(i)]; }
  void AddLayer(const COM_INSTANCE& texture, COLOR colour);
  int32_t GetKeptCount() const { return static_cast<int32_t>(m_kept.size()); }

  // "MATINFOS": version 3 is refused (warning, defaults kept); versions 4
  // and 5 read the body. A body cut short, or a count larger than the bytes
  // left, is refused (logged) and the material keeps what it had.
  bool ReadInfos(KCORE::IO_STREAM& stream, int32_t version);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV5(KCORE::IO_STREAM* stream, void* instance);

  // Script methods 16 to 35.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  uint32_t m_renderFlags;
  KCORE::OLD_SHADER m_shader;
  bool m_alphaBlending = false;
  bool m_additiveBlending = false;
  bool m_alphaSpecularFactor = false;
  bool m_noEmissive = false;
  COM_INSTANCE m_references[REFERENCE_COUNT];
  std::vector<COM_INSTANCE> m_layerTextures;
  std::vector<COLOR> m_layerColors;
  std::vector<COM_INSTANCE> m_kept;
};

}  // namespace M3D
}  // namespace VYN

#pragma once
// M3D::DYNAMIC_LIT_MATERIAL (class 2102): surfaces lit per frame by the
// scene's lights. A device material (diffuse, ambient, specular, emissive,
// power) and up to four maps, kept in its embedded DYNAMIC_LIT_SHADER. Read
// from "DYLITMAT" versions 0 to 8; scripts reach it through methods 18 to 30.
// The second map is bound only under the display manager's second-map
// option, the fourth only under its detail option.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class DYNAMIC_LIT_MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2102;
  // Shader flag word bits written here (besides the kind's own).
  static constexpr uint32_t HAS_PRIMARY = 0x1;
  static constexpr uint32_t HAS_SECOND = 0x2;
  static constexpr uint32_t HAS_THIRD = 0x10;
  static constexpr uint32_t CHUNK_FLAG = 0x800;
  static constexpr uint32_t SPECULAR = 0x1000;
  static constexpr uint32_t LATE_CHUNK_FLAG = 0x2000;
  enum REFERENCE : int32_t { REF_PRIMARY, REF_SECOND, REF_THIRD, REF_FOURTH, REFERENCE_COUNT };
  // The stored image: the base, the shader at 80 (208 bytes), the four
  // references at 288, the three bools at 304.
  static constexpr uint32_t IMAGE_SIZE = 320;

  DYNAMIC_LIT_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~DYNAMIC_LIT_MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override;
  // Binds the maps whose references are set (the second only under the
  // second-map option); nothing is prepared and no flag changes.
  KCORE::SHADER_ABC* GetShader() override;
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_references[REF_PRIMARY]); }
  void SetTextureMatrix(const MATRIX& matrix) override { m_shader.SetTextureMatrix(matrix); }
  void EnableTextureMatrix(bool on) override { SetShaderBit(KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, on); }

  KCORE::DYNAMIC_LIT_SHADER& GetLitShader() { return m_shader; }
  const KCORE::DYNAMIC_LIT_SHADER& GetLitShader() const { return m_shader; }
  const COM_INSTANCE& GetReference(REFERENCE which) const { return m_references[which]; }
  // A reference of another class than a texture becomes null (logged);
  // then UpdateShader(true).
  void SetReference(REFERENCE which, const COM_INSTANCE& texture);
  bool GetAlphaBlending() const { return m_alphaBlending; }
  bool GetAdditiveBlending() const { return m_additiveBlending; }
  bool GetSpareFlag() const { return m_spareFlag; }
  // Each recomputes the blended flag and its shader flag, then
  // UpdateShader(true).
  void SetAlphaBlending(bool on);
  void SetAdditiveBlending(bool on);
  void SetSpecularPower(float power);
  // The alpha byte of the packed diffuse: the value clamped to 0 to 255,
  // then truncated.
  void SetAlpha(float alpha);
  float GetAlpha() const;

  // "DYLITMAT": false (logged, nothing changed) for a version outside 0 to
  // 8 or a chunk shorter than the version's fields.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static uint32_t GetChunkSize(int32_t version);

  // Script methods 16 to 30.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void SetLitFlag(uint32_t bit, bool on);
  void RecomputeBlended();

  KCORE::DYNAMIC_LIT_SHADER m_shader;
  COM_INSTANCE m_references[REFERENCE_COUNT];
  bool m_additiveBlending = false;
  bool m_spareFlag = false;
  bool m_alphaBlending = false;
};

}  // namespace M3D
}  // namespace VYN

#pragma once
// M3D::MICROSCOPIC_MATERIAL (class 2103): surfaces lit by the shader's own
// light, moved to the camera: an emissive colour whose alpha scripts drive,
// a subtractive colour (also the light's diffuse colour), a mode word, three
// flags and up to four maps, kept in its embedded MICROSCOPIC_SHADER. Read
// from "MICROMAT" versions 0 to 6; scripts reach it through methods 18 to 23.
// The second map is bound only under the display manager's second-map
// option.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class MICROSCOPIC_MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2103;
  // Texture flag word bits (besides the shader's TRANSPARENT_SURFACE, 0x20).
  static constexpr uint32_t HAS_FIRST = 0x1;
  static constexpr uint32_t HAS_SECOND = 0x2;
  static constexpr uint32_t HAS_FOURTH = 0x4;
  static constexpr uint32_t ADDITIVE = 0x40;
  static constexpr uint32_t THIRD_FLAG = 0x200;
  // First: the base map; second: the light map; third: the spare slot;
  // fourth: the environment map.
  enum REFERENCE : int32_t { REF_FIRST, REF_SECOND, REF_THIRD, REF_FOURTH, REFERENCE_COUNT };
  // The stored image: the base, the shader at 80 (368 bytes), the four
  // references at 448, the three bools at 464.
  static constexpr uint32_t IMAGE_SIZE = 480;

  MICROSCOPIC_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MICROSCOPIC_MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override { return &m_shader; }
  KCORE::SHADER_ABC* GetShader() override { return &m_shader; }
  // Rebuilds the texture flag word and binds the maps whose references are
  // set; a null reference (or the second map with its option off) unbinds.
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_references[REF_FIRST]); }
  void SetTextureMatrix(const MATRIX& matrix) override { m_shader.SetTextureMatrix(matrix); }
  void EnableTextureMatrix(bool on) override { SetShaderBit(KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, on); }

  KCORE::MICROSCOPIC_SHADER& GetMicroscopicShader() { return m_shader; }
  const KCORE::MICROSCOPIC_SHADER& GetMicroscopicShader() const { return m_shader; }
  const COM_INSTANCE& GetReference(REFERENCE which) const { return m_references[which]; }
  // A reference of another class than a texture becomes null (logged);
  // then UpdateShader(true).
  void SetReference(REFERENCE which, const COM_INSTANCE& texture);
  bool GetFirstBlendFlag() const { return m_firstBlend; }
  bool GetSecondBlendFlag() const { return m_secondBlend; }
  bool GetThirdFlag() const { return m_thirdFlag; }
  // Into both copies: the shader's and its light's diffuse colour.
  void SetSubtractive(const COLOR_FLOAT& colour);
  // The alpha byte of the packed emissive colour: the value clamped to 0 to
  // 255, then truncated.
  void SetAlpha(float alpha);
  float GetAlpha() const;

  // "MICROMAT": false (logged, nothing changed) for a version outside 0 to
  // 6 or a chunk shorter than the version's fields.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static uint32_t GetChunkSize(int32_t version);

  // Script methods 16 to 23.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  KCORE::MICROSCOPIC_SHADER m_shader;
  COM_INSTANCE m_references[REFERENCE_COUNT];
  bool m_firstBlend = false;
  bool m_secondBlend = false;
  bool m_thirdFlag = false;
};

}  // namespace M3D
}  // namespace VYN

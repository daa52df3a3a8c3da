#pragma once
// M3D::PRELIT_MATERIAL (class 2101): surfaces whose lighting the geometry
// carries. Diffuse, ambient and emissive colours, two blend selectors, a
// packed colour, a float value and up to five maps, kept in its embedded
// PRELIT_SHADER. Read from "PRELITMT" versions 0 to 8; scripts reach it
// through methods 18 to 37. The second map is bound only under the display
// manager's second-map option, the third only under its third-map option.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class PRELIT_MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2101;
  // The prelit flag bit of chunk version 5.
  static constexpr uint32_t CHUNK_FLAG = 0x4000;
  // References, bound to the shader's slots 1, 2, 3, 5 and 4.
  enum REFERENCE : int32_t { REF_FIRST, REF_SECOND, REF_THIRD, REF_FOURTH, REF_FIFTH, REFERENCE_COUNT };
  // The stored image: the base, the shader at 80 (224 bytes), the five
  // references at 304.
  static constexpr uint32_t IMAGE_SIZE = 336;

  PRELIT_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PRELIT_MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override { return &m_shader; }
  KCORE::SHADER_ABC* GetShader() override { return &m_shader; }
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_references[REF_FIRST]); }
  void SetTextureMatrix(const MATRIX& matrix) override { m_shader.SetTextureMatrix(matrix); }
  void EnableTextureMatrix(bool on) override { SetShaderBit(KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, on); }

  KCORE::PRELIT_SHADER& GetPrelitShader() { return m_shader; }
  const KCORE::PRELIT_SHADER& GetPrelitShader() const { return m_shader; }
  const COM_INSTANCE& GetReference(REFERENCE which) const { return m_references[which]; }
  // A reference of another class than a texture becomes null (logged); the
  // map is bound again with a prepared surface (a null one is unbound).
  void SetReference(REFERENCE which, const COM_INSTANCE& texture);
  // The first blend selector; the blended flag follows it.
  void SetFirstMode(int32_t mode);
  // The packed colour (the shader's 32-bit slot after its selectors).
  uint32_t GetPackedColor() const { return static_cast<uint32_t>(m_shader.GetEnvironmentMode()); }
  void SetPackedColor(uint32_t colour) { m_shader.SetEnvironmentMode(static_cast<int32_t>(colour)); }
  // The diffuse alpha from 0 to 1 (clamped before it is packed).
  void SetAlpha(float alpha);

  // "PRELITMT": false (logged, nothing changed) for a version outside 0 to
  // 8 or a chunk shorter than the version's fields.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static uint32_t GetChunkSize(int32_t version);

  // Script methods 16 to 37.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  // Binds one reference to its slot (null, or the option off: unbound).
  void BindSlot(REFERENCE which, bool prepareTextures, bool reducible = false);

  KCORE::PRELIT_SHADER m_shader;
  COM_INSTANCE m_references[REFERENCE_COUNT];
};

}  // namespace M3D
}  // namespace VYN

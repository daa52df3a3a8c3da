#pragma once
// Two small material kinds:
//   M3D::COLOR_PER_VERTEX_MATERIAL (class 2117): geometry drawn with its
//     vertex colours through a COLOR_PER_VERTEX_SHADER, a blend mode and up
//     to two maps (the second under the display manager's second-map
//     option). Read from "COLPVMAT" versions 0 to 6; methods 18 to 23.
//   M3D::CARTOON_MATERIAL (class 2104): a CARTOON_SHADER and one map; no
//     chunk, property or method: its settings come only from a stored image.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class COLOR_PER_VERTEX_MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2117;
  enum REFERENCE : int32_t { REF_FIRST, REF_SECOND, REFERENCE_COUNT };
  // The stored image: the base, the shader at 80 (128 bytes), the two
  // references at 208.
  static constexpr uint32_t IMAGE_SIZE = 224;

  COLOR_PER_VERTEX_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COLOR_PER_VERTEX_MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override { return &m_shader; }
  KCORE::SHADER_ABC* GetShader() override { return &m_shader; }
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_references[REF_FIRST]); }
  void SetTextureMatrix(const MATRIX& matrix) override { m_shader.SetTextureMatrix(matrix); }
  void EnableTextureMatrix(bool on) override { SetShaderBit(KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX, on); }

  KCORE::COLOR_PER_VERTEX_SHADER& GetVertexShader() { return m_shader; }
  const COM_INSTANCE& GetReference(REFERENCE which) const { return m_references[which]; }
  // A reference of another class than a texture becomes null (logged); the
  // map is bound again with a prepared surface (a null one is unbound).
  void SetReference(REFERENCE which, const COM_INSTANCE& texture);
  // The blended flag follows the mode.
  void SetBlendMode(int32_t mode);

  // "COLPVMAT": false (logged, nothing changed) for a version outside 0 to
  // 6 or a chunk shorter than the version's fields.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static uint32_t GetChunkSize(int32_t version);

  // Script methods 16 to 23.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void BindSlot(REFERENCE which, bool prepareTextures);

  KCORE::COLOR_PER_VERTEX_SHADER m_shader;
  COM_INSTANCE m_references[REFERENCE_COUNT];
};

class CARTOON_MATERIAL : public MATERIAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2104;
  // The stored image: the base, the shader at 80 (192 bytes), the reference
  // at 272.
  static constexpr uint32_t IMAGE_SIZE = 288;

  CARTOON_MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CARTOON_MATERIAL() override;

  void InstanciateReferences(int32_t platform) override;
  void ReleaseReferences() override;
  const KCORE::SHADER_ABC* GetShaderConst() const override { return &m_shader; }
  KCORE::SHADER_ABC* GetShader() override { return &m_shader; }
  // A null reference unbinds the map.
  void UpdateShader(bool prepareTextures) override;
  bool IsAlphaTested() override { return HasOneBitAlpha(m_reference); }
  void SetTextureMatrix(const MATRIX&) override {}
  void EnableTextureMatrix(bool) override {}

  KCORE::CARTOON_SHADER& GetCartoonShader() { return m_shader; }
  const COM_INSTANCE& GetReference() const { return m_reference; }
  void SetReference(const COM_INSTANCE& texture);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  KCORE::CARTOON_SHADER m_shader;
  COM_INSTANCE m_reference;
};

}  // namespace M3D
}  // namespace VYN

#pragma once
// OLD_SHADER: the shader of kind 0, the one the standard material embeds. It
// holds the material's lighting colours (the record RENDER_CONTEXT::
// SetMaterial takes), its own flag word, the environment mode, three texture
// pointers (primary, environment, normal map), the pass selector that the
// context sets before each draw, and a list of additional textures with one
// colour per texture. The material fills all of it from its properties each
// time they change and empties and refills the list; the shader reads
// nothing from files. The textures are not owned. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/MaterialColors.h"

namespace VYN::KCORE {

class IMAGE_LAYOUT;
class TEXTURE_ABC;
class TEXTURE_DX;

class OLD_SHADER : public SHADER_ABC {
 public:
  // Bits of the shader's own flag word (not the base's).
  static constexpr uint32_t HAS_PRIMARY_TEXTURE = 0x1;
  static constexpr uint32_t HAS_ENVIRONMENT_TEXTURE = 0x4;
  static constexpr uint32_t HAS_NORMAL_TEXTURE = 0x8;
  static constexpr uint32_t ALPHA_BLENDING = 0x20;
  static constexpr uint32_t ADDITIVE_BLENDING = 0x40;
  // The emissive colour is kept from the device material and used by the
  // glossy passes of the renderer.
  static constexpr uint32_t GLOSSY = 0x400;
  static constexpr uint32_t ALPHA_SPECULAR_FACTOR = 0x800;

  OLD_SHADER() : SHADER_ABC(KIND_OLD) {}
  ~OLD_SHADER() override;

  // Draws through the context's old-shader renderer.
  bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) override;
  int32_t GetKind() const override { return KIND_OLD; }
  bool IsLit() const override { return true; }
  // SetMaterial with the colours; with GLOSSY the device receives an
  // emissive colour of 0 and the shader's own stays as it was.
  void ApplyMaterial(RENDER_CONTEXT* context) override;
  // The cache name last built for the primary texture's pixels.
  const char* GetTextureRecord() const override;
  bool IsBlended() const override { return (m_materialFlags & (ALPHA_BLENDING | ADDITIVE_BLENDING)) != 0; }

  MATERIAL_COLORS& GetMaterialColors() { return m_materialColors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_materialColors; }
  uint32_t GetMaterialFlags() const { return m_materialFlags; }
  void SetMaterialFlags(uint32_t flags) { m_materialFlags = flags; }
  int32_t GetEnvironmentMode() const { return m_environmentMode; }
  void SetEnvironmentMode(int32_t mode) { m_environmentMode = mode; }
  // Set by the context before each draw through this shader; while set the
  // renderer lights with the vertex colours.
  uint8_t GetPassSelector() const { return m_passSelector; }
  void SetPassSelector(uint8_t selector) { m_passSelector = selector; }

  TEXTURE_DX* GetPrimaryTexture() const { return m_primaryTexture; }
  TEXTURE_DX* GetEnvironmentTexture() const { return m_environmentTexture; }
  TEXTURE_DX* GetNormalTexture() const { return m_normalTexture; }
  void SetPrimaryTexture(TEXTURE_DX* texture) { m_primaryTexture = texture; }
  void SetEnvironmentTexture(TEXTURE_DX* texture) { m_environmentTexture = texture; }
  void SetNormalTexture(TEXTURE_DX* texture) { m_normalTexture = texture; }

  // Empties the list; its storage is kept for the next fill.
  void ClearExtraTextures();
  // Appends a texture (null, or one already listed, is stored like any other)
  // with its colour.
  void AddExtraTexture(const COLOR& colour, TEXTURE_ABC* texture);
  int32_t GetExtraTextureCount() const { return static_cast<int32_t>(m_extraTextures.size()); }
  // Entry i of the two parallel lists (no range check beyond the count:
  // null and a zero colour outside it).
  TEXTURE_ABC* GetExtraTexture(int32_t i) const;
  COLOR GetExtraColour(int32_t i) const;
  // Entry i of the colour list alone; false (nothing written) outside it.
  bool SetExtraColour(int32_t i, const COLOR& colour);

  // The stored image (240 bytes): the base part, then the colours at 112,
  // the flag word, the environment mode, the three texture slots (relocated
  // pointers) and the pass selector; the list of additional textures is not
  // stored (its owner fills it again).
  static const IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct SHADER_IMAGE_ACCESS;
  MATERIAL_COLORS m_materialColors;
  uint32_t m_materialFlags = 0;
  int32_t m_environmentMode = 0;
  TEXTURE_DX* m_primaryTexture = nullptr;
  TEXTURE_DX* m_environmentTexture = nullptr;
  TEXTURE_DX* m_normalTexture = nullptr;
  uint8_t m_passSelector = 1;
  std::vector<TEXTURE_ABC*> m_extraTextures;
  std::vector<COLOR> m_extraColours;
};

}  // namespace VYN::KCORE

#pragma once
// OLD_SHADER: the shader of a mesh material. It holds the material's lighting
// colours, three texture pointers (primary, environment, third map) and a
// list of additional textures with one colour per texture, which the material
// empties and fills again whenever it refreshes the shader from its
// properties. The textures are not owned.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN::KCORE {

class TEXTURE_ABC;

class OLD_SHADER : public VIRTUAL_OBJECT {
 public:
  OLD_SHADER() = default;
  ~OLD_SHADER() override;
  OLD_SHADER(const OLD_SHADER&) = delete;
  OLD_SHADER& operator=(const OLD_SHADER&) = delete;

  MATERIAL_COLORS& GetMaterialColors() { return m_materialColors; }
  const MATERIAL_COLORS& GetMaterialColors() const { return m_materialColors; }

  TEXTURE_ABC* GetPrimaryTexture() const { return m_primaryTexture; }
  TEXTURE_ABC* GetEnvironmentTexture() const { return m_environmentTexture; }
  TEXTURE_ABC* GetThirdTexture() const { return m_thirdTexture; }
  void SetPrimaryTexture(TEXTURE_ABC* texture) { m_primaryTexture = texture; }
  void SetEnvironmentTexture(TEXTURE_ABC* texture) { m_environmentTexture = texture; }
  void SetThirdTexture(TEXTURE_ABC* texture) { m_thirdTexture = texture; }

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

 private:
  MATERIAL_COLORS m_materialColors;
  TEXTURE_ABC* m_primaryTexture = nullptr;
  TEXTURE_ABC* m_environmentTexture = nullptr;
  TEXTURE_ABC* m_thirdTexture = nullptr;
  std::vector<TEXTURE_ABC*> m_extraTextures;
  std::vector<COLOR> m_extraColours;
};

}  // namespace VYN::KCORE

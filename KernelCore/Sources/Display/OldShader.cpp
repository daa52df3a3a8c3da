#include "KernelCore/Sources/Display/OldShader.h"

#include <cstddef>

namespace VYN::KCORE {

OLD_SHADER::~OLD_SHADER() = default;

void OLD_SHADER::ClearExtraTextures() {
  m_extraTextures.clear();
  m_extraColours.clear();
}

void OLD_SHADER::AddExtraTexture(const COLOR& colour, TEXTURE_ABC* texture) {
  m_extraTextures.push_back(texture);
  m_extraColours.push_back(colour);
}

TEXTURE_ABC* OLD_SHADER::GetExtraTexture(int32_t i) const {
  return i >= 0 && i < GetExtraTextureCount() ? m_extraTextures[static_cast<size_t>(i)] : nullptr;
}

COLOR OLD_SHADER::GetExtraColour(int32_t i) const {
  return i >= 0 && i < GetExtraTextureCount() ? m_extraColours[static_cast<size_t>(i)] : COLOR(0u);
}

}  // namespace VYN::KCORE

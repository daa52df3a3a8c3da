/*
 * Passes draw and material calls on to the render context and keeps the list of additional
 * textures. That list is two vectors that grow and empty together, so one index names a texture
 * and its colour.
 */
#include "KernelCore/Sources/Display/OldShader.h"

#include <cstddef>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"

namespace VYN::KCORE {

OLD_SHADER::~OLD_SHADER() = default;

bool OLD_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithOldShader(record, this);
}

void OLD_SHADER::ApplyMaterial(RENDER_CONTEXT* context) {
  ApplyColors(context, m_materialColors, (m_materialFlags & GLOSSY) != 0);
}

const char* OLD_SHADER::GetTextureRecord() const { return TextureRecordOf(m_primaryTexture); }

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
  // The bound is the number of textures, yet the colour vector is indexed. This holds only because
  // both vectors have the same length, so code that adds or removes an entry must change both.
  return i >= 0 && i < GetExtraTextureCount() ? m_extraColours[static_cast<size_t>(i)] : COLOR(0u);
}

bool OLD_SHADER::SetExtraColour(int32_t i, const COLOR& colour) {
  if (i < 0 || size_t(i) >= m_extraColours.size()) return false;
  m_extraColours[static_cast<size_t>(i)] = colour;
  return true;
}

}  // namespace VYN::KCORE

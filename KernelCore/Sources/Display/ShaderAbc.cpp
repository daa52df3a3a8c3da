/*
 * Gives the shader kinds their shared ways of handing material colours to the render context and
 * of finding a texture's replacement cache name.
 */
#include "KernelCore/Sources/Display/ShaderAbc.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/MaterialColors.h"

namespace VYN::KCORE {

SHADER_ABC::~SHADER_ABC() = default;

void SHADER_ABC::ApplyMaterial(RENDER_CONTEXT* context) {
  if (context != nullptr) context->SetMaterial(nullptr);
}

void SHADER_ABC::ApplyColors(RENDER_CONTEXT* context, MATERIAL_COLORS& colors, bool withoutEmissive) {
  if (context == nullptr) return;
  if (!withoutEmissive) {
    context->SetMaterial(&colors);
    return;
  }
  // The colours belong to the caller, so the emissive one is blackened just for the call and then
  // put back.
  const COLOR_FLOAT kept = colors.emissive;
  colors.emissive = COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f);
  context->SetMaterial(&colors);
  colors.emissive = kept;
}

const char* SHADER_ABC::TextureRecordOf(const TEXTURE_DX* texture) {
  if (texture == nullptr) return nullptr;
  const CACHE_NAME* record = texture->GetCacheName();
  // The pointer leads into the record's own name, so it must not be kept longer than the record.
  return record != nullptr ? record->name.c_str() : nullptr;
}

}  // namespace VYN::KCORE

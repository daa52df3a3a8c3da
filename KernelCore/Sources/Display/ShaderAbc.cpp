#include "KernelCore/Sources/Display/ShaderAbc.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"

namespace VYN::KCORE {

SHADER_ABC::~SHADER_ABC() = default;

void SHADER_ABC::ApplyMaterial(RENDER_CONTEXT* context) {
  if (context != nullptr) context->SetMaterial(nullptr);
}

const char* SHADER_ABC::TextureRecordOf(const TEXTURE_DX* texture) {
  if (texture == nullptr) return nullptr;
  const CACHE_NAME* record = texture->GetCacheName();
  return record != nullptr ? record->name.c_str() : nullptr;
}

}  // namespace VYN::KCORE

#include "KernelCore/Sources/Display/ShaderKinds.h"

#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::KCORE {

namespace {
TEXTURE_DX* g_sharedEnvironmentTexture = nullptr;
}

TEXTURE_DX* GetSharedEnvironmentTexture() { return g_sharedEnvironmentTexture; }
void SetSharedEnvironmentTexture(TEXTURE_DX* texture) { g_sharedEnvironmentTexture = texture; }

PRELIT_SHADER::~PRELIT_SHADER() = default;
DYNAMIC_LIT_SHADER::~DYNAMIC_LIT_SHADER() = default;
MICROSCOPIC_SHADER::~MICROSCOPIC_SHADER() = default;
CARTOON_SHADER::~CARTOON_SHADER() = default;
COLOR_PER_VERTEX_SHADER::~COLOR_PER_VERTEX_SHADER() = default;

bool PRELIT_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithPrelitShader(record, this);
}
bool DYNAMIC_LIT_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithDynamicLitShader(record, this);
}
bool MICROSCOPIC_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithMicroscopicShader(record, this);
}
bool CARTOON_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithCartoonShader(record, this);
}
bool COLOR_PER_VERTEX_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithColorPerVertexShader(record, this);
}

}  // namespace VYN::KCORE

/*
 * Backs the statistics counters: a file-local pointer picks the block that drawing code adds to,
 * while the draw-call and shader-change figures are read from the current render context on
 * request.
 */
#include "KernelCore/Sources/Display/RenderStatistics.h"

#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::KCORE {

namespace {
RENDER_STATISTICS g_processStatistics;
RENDER_STATISTICS* g_activeStatistics = nullptr;

}  // namespace

void RENDER_STATISTICS::Reset() {
  *this = RENDER_STATISTICS();
  // The assignment clears this block alone, so the two counters kept by the context need their own
  // reset.
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) context->ResetDrawCounters();
}

uint32_t RENDER_STATISTICS::GetDrawCalls() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  return context != nullptr ? context->GetDrawCallCount() : 0;
}

uint32_t RENDER_STATISTICS::GetShaderChanges() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  return context != nullptr ? context->GetShaderChangeCount() : 0;
}

RENDER_STATISTICS& RENDER_STATISTICS::Active() {
  return g_activeStatistics != nullptr ? *g_activeStatistics : g_processStatistics;
}

void RENDER_STATISTICS::SetActive(RENDER_STATISTICS* block) { g_activeStatistics = block; }

}  // namespace VYN::KCORE

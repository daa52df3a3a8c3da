/*
 * Serves the sorted portal zones by forwarding each zone operation to the current context's render
 * pipeline. The class holds no state of its own: levels, pending groups and the glow flag live in
 * the pipeline, which is looked up again on every call. OpenLevels and CloseLevels must be paired
 * around a zone's drawing.
 */
#include "3DEngine/Sources/Display/RenderZonePipeline.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"

namespace VYN::M3D {

namespace {

KCORE::RENDER_PIPELINE_DX* ContextPipeline() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  return context != nullptr ? context->GetRenderPipeline() : nullptr;
}

RENDER_ZONE_PIPELINE s_renderZonePipeline;

}  // namespace

void RENDER_ZONE_PIPELINE::OpenLevels() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) {
    pipeline->PushMaskedLists();
    pipeline->PushTransparentLists();
  }
}

void RENDER_ZONE_PIPELINE::CloseLevels() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) {
    // Must undo exactly one OpenLevels; an unmatched call would unbalance the levels of an
    // enclosing zone.
    pipeline->PopMaskedLists();
    pipeline->PopTransparentLists();
  }
}

void RENDER_ZONE_PIPELINE::DrawFlatLists() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) {
    pipeline->DrawPendingGroups(0);
    pipeline->DrawPendingGroups(1);
  }
}

void RENDER_ZONE_PIPELINE::DrawShadows() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DrawShadows();
}

void RENDER_ZONE_PIPELINE::DrawFirstStackLevel() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DrawMaskedGroups();
}

void RENDER_ZONE_PIPELINE::DrawSecondStackLevel(bool) {
  // The glow-source bit is the option of the zone's own transparent
  // objects; the groups draw with their own options.
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DrawTransparentGroups();
}

// Without a pipeline the answer is false, so the caller sees no glow to process.
bool RENDER_ZONE_PIPELINE::IsGlowDrawn() {
  KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline();
  return pipeline != nullptr && pipeline->WasTransparentDrawn();
}

void RENDER_ZONE_PIPELINE::EndFrame() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DiscardTransparentLists();
}

// Installs the address of a static object, which stays valid until the program ends.
void InstallRenderZonePipeline() { ZONE_PIPELINE::Install(&s_renderZonePipeline); }

}  // namespace VYN::M3D

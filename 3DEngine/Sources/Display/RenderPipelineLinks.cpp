#include "3DEngine/Sources/Display/RenderPipelineLinks.h"

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "KernelCore/Sources/Display/GeometryRef.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"

namespace VYN::M3D {

namespace {

KCORE::RENDER_PIPELINE_DX* ContextPipeline() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  return context != nullptr ? context->GetRenderPipeline() : nullptr;
}

RENDER_ZONE_PIPELINE s_renderZonePipeline;

// The references outlive a pipeline made again: without one, a mesh-side
// array serves.
KCORE::GEOMETRY_REF* AddPipelineReference() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) return pipeline->GetReferenceFactory().Add();
  static KCORE::GEOMETRY_REF_ARRAY references;
  if (references.GetUsed() >= KCORE::GEOMETRY_REF_ARRAY::BLOCK) references.Reset();
  return references.Add();
}

void DrawPipelineGeometry(KCORE::GEOMETRY_ABC* geometry, int32_t drawFlags) {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DrawGeometry(geometry, drawFlags);
}

}  // namespace

void RENDER_ZONE_PIPELINE::OpenLevels() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) {
    pipeline->PushMaskedLists();
    pipeline->PushTransparentLists();
  }
}

void RENDER_ZONE_PIPELINE::CloseLevels() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) {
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

bool RENDER_ZONE_PIPELINE::IsGlowDrawn() {
  KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline();
  return pipeline != nullptr && pipeline->WasTransparentDrawn();
}

void RENDER_ZONE_PIPELINE::EndFrame() {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DiscardTransparentLists();
}

void InstallRenderPipelineLinks() {
  ZONE_PIPELINE::Install(&s_renderZonePipeline);
  MESH_DISPLAY_HOOKS hooks = GetMeshDisplayHooks();
  hooks.addReference = &AddPipelineReference;
  hooks.drawGeometry = &DrawPipelineGeometry;
  InstallMeshDisplayHooks(hooks);
}

}  // namespace VYN::M3D

/*
 * Routes the 3D engine's drawing requests to the pipeline of the current render context.
 * InstallRenderPipelineLinks registers the static zone pipeline, the static portal draws, three
 * mesh hooks and the skinned group factory; from then on the engine calls back through them.
 * ContextPipeline is the common entry: each callback asks it for the pipeline, and a null answer
 * leads to a fallback or to no work. A shadow request passes through CastPipelineShadowVolume,
 * which gathers the mesh, node and camera data, and then through FillPipelineShadowVolume, which
 * finds the volume and fills it.
 */
#include "3DEngine/Sources/Display/RenderPipelineLinks.h"

#include <unordered_map>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/RenderSkinnedGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Obb.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"

namespace VYN::M3D {

namespace {

// Looked up on each call and not kept, so a context or pipeline replaced between two calls is
// picked up by the next one.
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
  // The fallback array is reused in rounds: once BLOCK references are used, the next call resets
  // it and hands out entries anew. A reference obtained here must therefore be finished with
  // before that point.
  if (references.GetUsed() >= KCORE::GEOMETRY_REF_ARRAY::BLOCK) references.Reset();
  return references.Add();
}

void DrawPipelineGeometry(KCORE::GEOMETRY_ABC* geometry, int32_t drawFlags) {
  if (KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline()) pipeline->DrawGeometry(geometry, drawFlags);
}

// A null pointer becomes an empty instance, so the volume lookup can be given the address of an
// instance in either case.
COM_INSTANCE PipelineInstanceOf(const KCOM::COMMUNICATOR* communicator) {
  return communicator != nullptr ? COM_INSTANCE(communicator) : COM_INSTANCE();
}

// The geometry lists the volumes keep, one per volume: refilled only while
// the volume is not built, so a list a built volume reads never moves.
std::unordered_map<const KCORE::SHADOW_VOLUME*, std::vector<KCORE::GEOMETRY_DX*>> s_volumeGeometries;

// Gathers the source from the request's mesh and node and from the display manager's current
// camera. The matrices, box and corners are passed as pointers to the objects' own data, so these
// must stay alive and in place while the volume uses them.
void CastPipelineShadowVolume(const MESH_SHADOW_VOLUME& request) {
  if (request.mesh == nullptr || request.node == nullptr || ContextPipeline() == nullptr) return;
  SHADOW_VOLUME_SOURCE source;
  // Null geometries and those that are not device geometries are left out, so the list can be
  // shorter than the mesh's count and its indices need not match the mesh's. With four geometries
  // of which the second fails the cast, three remain and the mesh's index 2 becomes index 1.
  for (int32_t i = 0; i < request.mesh->GetGeometryCount(); ++i)
    if (auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(request.mesh->GetGeometry(i)))
      source.geometries.push_back(device);
  source.connectivity = request.mesh->GetConnectivity();
  source.nodeMatrix = &request.node->GetGlobalMatrix();
  source.casterVolume = &request.mesh->GetWorldBox();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  CAMERA* camera = display != nullptr ? display->GetCurrentCamera() : nullptr;
  NODE* cameraNode = display != nullptr ? display->GetCurrentCameraNode() : nullptr;
  if (camera != nullptr && cameraNode != nullptr) {
    // The address of corner 0 stands for the whole corner array, which the reader walks from
    // there. If the camera or its node is missing, all three camera fields keep their defaults:
    // null, 0 and null.
    source.cameraCorners = &camera->GetCorner(0);
    source.nearDistance = camera->GetNearDistance();
    source.cameraMatrix = &cameraNode->GetGlobalMatrix();
  }
  FillPipelineShadowVolume(request, source);
}

// The portals' draws at once through the pipeline: a display reference of
// the geometry with the world matrix, the shader (the current one when none
// is given) and the flags, drawn by the pipeline's reference draw. Without a
// pipeline, the portals' own draws through the render context.
class RENDER_PORTAL_DRAWS final : public PORTAL_DRAWS {
 public:
  // The fallback covers a missing pipeline as well as a factory that returns no reference.
  void DrawNow(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
               uint32_t referenceFlags) override {
    KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline();
    KCORE::GEOMETRY_REF* reference = pipeline != nullptr ? pipeline->GetReferenceFactory().Add() : nullptr;
    if (reference == nullptr) {
      PORTAL_DRAWS::DrawNow(geometry, world, shader, referenceFlags);
      return;
    }
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    reference->_pGeometry = &geometry;
    // The context needs no null check here: a reference exists only if ContextPipeline found a
    // pipeline, and it found that through the current context.
    reference->_pShader = shader != nullptr ? shader : context->GetShader();
    reference->_pWorldMatrix = &world;
    reference->_nFlags = referenceFlags;
    pipeline->DrawReference(reference);
  }
};

RENDER_PORTAL_DRAWS s_renderPortalDraws;

}  // namespace

// Adds one level to both list stacks, so each call needs one matching CloseLevels; the masked and
// transparent stacks are separate.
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

// Can be called repeatedly for the same light, mesh, node and clear flag. When the returned volume
// is already built, its geometry list is left alone, while the connectivity, light, camera and
// caster values are still set again.
KCORE::SHADOW_VOLUME* FillPipelineShadowVolume(const MESH_SHADOW_VOLUME& request,
                                               const SHADOW_VOLUME_SOURCE& source) {
  KCORE::RENDER_PIPELINE_DX* pipeline = ContextPipeline();
  if (pipeline == nullptr) return nullptr;
  const COLOR colour(request.shadowColour);
  const COM_INSTANCE mesh = PipelineInstanceOf(request.mesh);
  const COM_INSTANCE node = PipelineInstanceOf(request.node);
  KCORE::SHADOW_VOLUME* volume = pipeline->GetShadowVolume(&request.light, &colour, &mesh, &node, request.clear);
  if (volume == nullptr) return nullptr;
  volume->SetCasterNode(&node);
  volume->SetWorldMatrix(source.nodeMatrix);
  volume->SetCasterMesh(&mesh);
  if (!volume->IsBuilt()) {
    // The list is copied because the source, a local in CastPipelineShadowVolume, is gone once the
    // cast returns, while the volume holds a pointer to the array. Adding entries for other
    // volumes does not move this one: an unordered_map keeps its elements in place when it
    // rehashes.
    std::vector<KCORE::GEOMETRY_DX*>& kept = s_volumeGeometries[volume];
    kept = source.geometries;
    volume->SetGeometries(int32_t(kept.size()), kept.empty() ? nullptr : kept.data());
  }
  volume->SetConnectivity(source.connectivity);
  volume->SetLightPosition(request.lightInMesh);
  volume->SetLight(&request.light);
  volume->SetExtrusionLength(request.shadowLength);
  volume->SetCameraDistance(request.cameraDistance);
  volume->SetCasterVolume(source.casterVolume);
  // Mode 1 alone turns shell mode on; any other value turns it off, also on a volume that had it
  // from an earlier request.
  volume->SetShellMode(request.mode == 1);
  // The volume works with the light in mesh space, its shadow reference with the light in world
  // space, so the two positions must not be swapped.
  if (KCORE::SHADOW_REF* reference = volume->GetShadowRef()) {
    reference->SetLightPosition(request.lightInWorld);
    reference->SetCamera(source.cameraCorners, source.nearDistance, source.cameraMatrix);
  }
  return volume;
}

void InstallRenderPipelineLinks() {
  ZONE_PIPELINE::Install(&s_renderZonePipeline);
  PORTAL_DRAWS::Install(&s_renderPortalDraws);
  // The current hooks are read first and written back with three members changed; starting from an
  // empty structure would drop the hooks others have installed.
  MESH_DISPLAY_HOOKS hooks = GetMeshDisplayHooks();
  hooks.addReference = &AddPipelineReference;
  hooks.drawGeometry = &DrawPipelineGeometry;
  hooks.castShadowVolume = &CastPipelineShadowVolume;
  InstallMeshDisplayHooks(hooks);
  SKINNED_GROUP::SetFactory(&RENDER_SKINNED_GROUP::Make);
}

}  // namespace VYN::M3D

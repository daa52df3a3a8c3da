#pragma once
// What the 3D engine asks of the render context's render pipeline.
//
// RENDER_ZONE_PIPELINE: the zone pipeline of the sorted portal zones served
// by the render pipeline. A zone's levels are the
// pipeline's masked (first) and transparent (second) lists of skinned
// groups, its flat lists the pending groups of both families, its glow flag
// the pipeline's transparent-drawn flag. Without a render context or
// pipeline every operation does nothing (and no glow was drawn).
//
// The meshes' display hooks: their references come from the pipeline's
// reference factory and their geometry is drawn by the pipeline's geometry
// draw (without a pipeline, the meshes' own ways).
//
// The meshes' shadow volumes come from the pipeline too: the volume of
// (light, mesh, node, clear flag), given the caster's device geometries,
// connectivity, matrices, light and camera (FillPipelineShadowVolume).
//
// The skinned groups of skin binding are the pipeline's (RENDER_SKINNED_GROUP).
//
// The portals' surfaces and masks are drawn at once through the pipeline's
// reference draw (PORTAL_DRAWS; the render context's own draws without a
// pipeline).
//
// InstallRenderPipelineLinks puts them in place (the other mesh display
// hooks are kept); the program does so at start-up. Main thread only.

#include <vector>

#include "3DEngine/Sources/Display/ZonePipeline.h"

namespace VYN {
struct MATRIX;
struct VECTOR;
}  // namespace VYN

namespace VYN::KCORE {
class BOUNDING_VOLUME;
class CONNECT_INFO;
class GEOMETRY_DX;
class SHADOW_VOLUME;
}  // namespace VYN::KCORE

namespace VYN::M3D {

struct MESH_SHADOW_VOLUME;

// What a caster's volume is filled from beside the mesh's request. The
// pointers are kept by the volume and its shadow reference for the frame.
struct SHADOW_VOLUME_SOURCE {
  std::vector<KCORE::GEOMETRY_DX*> geometries;
  KCORE::CONNECT_INFO* connectivity = nullptr;
  const MATRIX* nodeMatrix = nullptr;
  const KCORE::BOUNDING_VOLUME* casterVolume = nullptr;
  // The camera's near-plane corners (four, in camera space), its near
  // distance and its node's matrix; none without a camera.
  const VECTOR* cameraCorners = nullptr;
  float nearDistance = 0.0f;
  const MATRIX* cameraMatrix = nullptr;
};

// The pipeline's volume for the request, filled (null without a render
// context's pipeline): the node and mesh (marking the volume changed when
// they differ), the geometries (the same while the volume is built this
// frame), connectivity, light in mesh space, extrusion length, camera
// distance, caster volume and shell mode (the pass over every light); its
// shadow reference gets the light's world position and the camera.
KCORE::SHADOW_VOLUME* FillPipelineShadowVolume(const MESH_SHADOW_VOLUME& request,
                                               const SHADOW_VOLUME_SOURCE& source);

class RENDER_ZONE_PIPELINE final : public ZONE_PIPELINE {
 public:
  void OpenLevels() override;
  void CloseLevels() override;
  void DrawFlatLists() override;
  void DrawShadows() override;
  void DrawFirstStackLevel() override;
  void DrawSecondStackLevel(bool glowSource) override;
  bool IsGlowDrawn() override;
  void EndFrame() override;
};

void InstallRenderPipelineLinks();

}  // namespace VYN::M3D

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
// InstallRenderPipelineLinks puts both in place (the other mesh display
// hooks are kept); the program does so at start-up. Main thread only.

#include "3DEngine/Sources/Display/ZonePipeline.h"

namespace VYN::M3D {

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

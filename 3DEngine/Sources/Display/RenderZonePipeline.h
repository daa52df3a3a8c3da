#pragma once
// RENDER_ZONE_PIPELINE: the zone pipeline of the sorted portal zones served
// by the render context's render pipeline. A zone's levels are the
// pipeline's masked (first) and transparent (second) lists of skinned
// groups, its flat lists the pending groups of both families, its glow flag
// the pipeline's transparent-drawn flag. Without a render context or
// pipeline every operation does nothing (and no glow was drawn).
// InstallRenderZonePipeline puts one program-wide instance in place; the
// program does so at start-up. Main thread only.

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

void InstallRenderZonePipeline();

}  // namespace VYN::M3D

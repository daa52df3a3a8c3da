#pragma once
// A render pipeline whose drawing passes do nothing, for tests that follow
// what the display lists, shadow maps and skinned groups ask of the current
// pipeline: derive from it and override the passes to be watched. Being
// made, it is the current pipeline (RENDER_PIPELINE_ABC::GetCurrent).

#include "KernelCore/Sources/Display/RenderPipelineAbc.h"

namespace VYN::TEST {

class NULL_RENDER_PIPELINE : public KCORE::RENDER_PIPELINE_ABC {
 public:
  void DrawReference(KCORE::GEOMETRY_REF*) override {}
  void DrawGeometry(KCORE::GEOMETRY_ABC*, int32_t) override {}
  void DrawGeometryImmediate(KCORE::GEOMETRY_ABC*, const MATRIX*) override {}
  void DrawReferenceWithCulling(KCORE::GEOMETRY_REF*) override {}
  void DrawShadowCaster(KCORE::GEOMETRY_REF*, const COLOR_FLOAT*, bool) override {}
  void DrawShadowReceiver(KCORE::GEOMETRY_REF*, float, bool) override {}
  void DrawPortalStencil(KCORE::GEOMETRY_DX*, KCORE::GEOMETRY_DX*, const MATRIX*, float, KCORE::GEOMETRY_REF*,
                         int32_t) override {}
  void DrawStencilMask(KCORE::GEOMETRY_REF*, int32_t) override {}
  void DrawSkinnedElement(KCORE::SKINNED_GROUP_REF*, KCORE::GEOMETRY_DX*, KCORE::GEOMETRY_DX*, KCORE::GEOMETRY_ABC*,
                          bool, bool, bool, uint8_t) override {}
  KCORE::SHADOW_VOLUME* GetShadowVolume(const COM_INSTANCE*, const COLOR*, const COM_INSTANCE*, const COM_INSTANCE*,
                                        bool) override {
    return nullptr;
  }
  void BeginFrame() override {}
  void ResetShadowReferences() override {}
  void DrawShadows() override {}
};

}  // namespace VYN::TEST

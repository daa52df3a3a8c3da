#pragma once
// M3D::RENDER_SKINNED_GROUP: a skin item's skinned group as the render
// pipeline draws it, over one KCORE::SKINNED_GROUP_REF built from the
// binding's setup: the mesh's geometries, one matrix per static cluster
// (cluster k skinned with matrix k), per geometry its material's shader, its
// light sets (A the dynamic-lit marker, B the static-lit one), the blended
// flag as transparent and the alpha test with its reference and
// comparison; the double-sided and static-lit mesh options as the group's
// two-sided and shader options; blend-shape weights and data; the soft
// body's exchanged vertices. The skeleton's display fills and submits the
// group each frame through GetRenderGroup. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"

namespace VYN::M3D {

class RENDER_SKINNED_GROUP final : public SKINNED_GROUP {
 public:
  explicit RENDER_SKINNED_GROUP(const SKINNED_GROUP_SETUP& setup);

  void ClearSkinnedMark() override { m_group.SetPrepared(false); }
  void ClearLights() override;
  void ReplaceShader(const KCORE::SHADER_ABC* old, KCORE::SHADER_ABC* replacement) override;
  KCORE::SKINNED_GROUP_REF* GetRenderGroup() override { return &m_group; }

  // The skeleton's light records the group was built with (set 0 the
  // dynamic ones, 1 the static ones; null when none).
  std::vector<KCORE::LIGHT_SOURCE>* GetLightRecords(int32_t set) const { return m_lightRecords[set & 1]; }

  // The factory the render pipeline links install.
  static SKINNED_GROUP* Make(const SKINNED_GROUP_SETUP& setup);

 private:
  KCORE::SKINNED_GROUP_REF m_group;
  std::vector<KCORE::SKINNED_VERTEX_EXCHANGE> m_exchange;
  std::vector<KCORE::LIGHT_SOURCE>* m_lightRecords[2] = {nullptr, nullptr};
};

}  // namespace VYN::M3D

#pragma once
// M3D::SKINNED_GROUP: a skin item drawn as one skinned display group of the
// render pipeline, as skin binding builds it. Binding fills a setup record
// (the mesh's geometries, the skeleton's light records, one matrix source
// per static cluster, the group options and, per geometry, its material's
// shader and options) and asks the factory that the render pipeline installs
// at start-up for a group; while none is installed items drawn as groups get
// none and are not drawn. The skeleton owns the groups it receives. Main
// thread only.

#include <cstdint>
#include <vector>

namespace VYN {
namespace KCORE {
class LIGHT_SOURCE;
class BLEND_SHAPE_DATAS;
class GEOMETRY_ABC;
class PARTICLE_EXCHANGER;
class SHADER_ABC;
class SKINNED_GROUP_REF;
class STATIC_CLUSTER;
}  // namespace KCORE

namespace M3D {

// One geometry's part of a group: its material's shader (null without a
// material) and options.
struct SKINNED_GROUP_ELEMENT {
  static constexpr int32_t ALPHA_EQUAL = 2;

  KCORE::SHADER_ABC* shader = nullptr;
  bool dynamicLit = false;
  bool staticLit = false;
  bool blended = false;
  bool alphaTest = false;
  uint8_t alphaReference = 0;
  int32_t alphaComparison = 0;
  bool glow = false;
};

struct SKINNED_GROUP_SETUP {
  std::vector<KCORE::GEOMETRY_ABC*> geometries;
  // The skeleton's light records (addresses that stay valid while it lives).
  std::vector<KCORE::LIGHT_SOURCE>* dynamicLights = nullptr;
  std::vector<KCORE::LIGHT_SOURCE>* staticLights = nullptr;
  // The item's static clusters: matrix slot i follows cluster i.
  std::vector<const KCORE::STATIC_CLUSTER*> matrixSources;
  bool doubleSided = false;
  bool staticLitOption = false;
  std::vector<SKINNED_GROUP_ELEMENT> elements;
  // A blend-shape mesh: its weight count and data.
  int32_t blendWeightCount = 0;
  const KCORE::BLEND_SHAPE_DATAS* blendData = nullptr;
  // A soft-body mesh: its particle exchanger.
  KCORE::PARTICLE_EXCHANGER* exchanger = nullptr;
};

class SKINNED_GROUP {
 public:
  virtual ~SKINNED_GROUP() = default;
  // The per-frame mark: cleared, the group transforms its vertices again.
  virtual void ClearSkinnedMark() = 0;
  virtual void ClearLights() = 0;
  // Per-geometry entries that refer to the old shader take the new one.
  virtual void ReplaceShader(const KCORE::SHADER_ABC* old, KCORE::SHADER_ABC* replacement) = 0;
  // The render pipeline's group that the skeleton's display fills and
  // submits each frame (null: a group that is not drawn).
  virtual KCORE::SKINNED_GROUP_REF* GetRenderGroup() { return nullptr; }

  using FACTORY = SKINNED_GROUP* (*)(const SKINNED_GROUP_SETUP& setup);
  static void SetFactory(FACTORY factory);
  static bool HasFactory();
  // Null without a factory.
  static SKINNED_GROUP* Create(const SKINNED_GROUP_SETUP& setup);
};

}  // namespace M3D
}  // namespace VYN

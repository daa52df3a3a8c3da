#pragma once
// M3D::SKIN_MESH: what skins, skin clusters and skeletons need of the mesh
// an item deforms, beside the flags that MESH_ENTITY gives. The mesh entity
// implements it; tests use fakes. Display hooks take the display record
// (whose first field is the NODE* shown) as the entities' Display does.
// Main thread only.

#include <cstdint>
#include <vector>

namespace VYN {
struct MATRIX;
struct RAY;
struct COLOR_FLOAT;
class COM_INSTANCE;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class BOUNDING_VOLUME;
class GEOMETRY_ABC;
class LIGHT_SOURCE;
class PARTICLE_EXCHANGER;
}  // namespace KCORE

namespace M3D {

class DYNAMIC_CLUSTER;

// What a skeleton lends the display parameters (header word
// DISPLAY_PARAMETERS::WORD_SKIN_DRAW) while one of its items that is not a
// skinned group is drawn, its parts drawn or it is submitted as a shadow
// caster; nothing of it is owned. The mesh reads the subset of geometry i
// at clusters[firstCluster + mapping of i] (a cluster of another item, or
// outside the list, is no subset), the offset of its bone j at
// palette[bone index j of the geometry] and the pose of that bone in the
// cluster's bones. Without a loan, or without a palette or clusters, no
// skinned part is drawn (logged once per mesh).
struct SKIN_DRAW_LOAN {
  // The skeleton's bounding box (the parts' culling volume), may be null.
  const KCORE::AABB* box = nullptr;
  const std::vector<MATRIX>* palette = nullptr;
  // The dynamic clusters of the skin's first list, and where the drawn
  // item's own begin.
  const std::vector<DYNAMIC_CLUSTER*>* clusters = nullptr;
  int32_t firstCluster = 0;
  // The light nodes whose shadow volumes the item casts, and the render
  // light records (KCORE::LIGHT_SOURCE) by lit marker.
  const std::vector<COM_INSTANCE>* lightNodes = nullptr;
  const std::vector<KCORE::LIGHT_SOURCE>* dynamicLights = nullptr;
  const std::vector<KCORE::LIGHT_SOURCE>* staticLights = nullptr;
  // The parts skip their own visibility test.
  bool noCulling = false;
};

class SKIN_MESH {
 public:
  // Mesh flags that skinning reads.
  static constexpr uint32_t FLAG_STATIC_LIT = 0x4;
  static constexpr uint32_t FLAG_NO_SKIN_HIT = 0x20;
  static constexpr uint32_t FLAG_DOUBLE_SIDED = 0x40;

  virtual int32_t GetGeometryCount() const = 0;
  // Geometry i, null outside the geometries.
  virtual KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const = 0;
  // The material reference of geometry i, null outside the geometries.
  virtual const COM_INSTANCE* GetMaterialReference(int32_t i) const = 0;
  // Whether any geometry is hit by the ray (in the mesh's space); only front
  // faces when frontOnly.
  virtual bool AnyGeometryHit(RAY_CAST_PARAMETERS& query, const RAY& ray, bool frontOnly) = 0;

  // ---- drawing an item that is not a skinned group ----
  virtual void SetAmbientColours(const COLOR_FLOAT& dynamicAmbient, const COLOR_FLOAT& staticAmbient) {}
  virtual void DrawSkinItem(void* context, int32_t item) {}
  virtual void CastSkinItemShadowVolumes(void* context, const KCORE::AABB* box) {}
  virtual void DrawSkinItemPart(void* context, int32_t primitive) {}
  virtual void SubmitSkinItemShadowCaster(void* context, const KCORE::AABB& box) {}
  // The subset mapping that the mesh's own skinned draw reads.
  virtual void ClearSubsetMapping() {}
  // The cluster's subset goes to the geometry at the mapping's length: the
  // mapping takes the cluster's binding index, the geometry's bone index
  // table its bone indices plus one (the palette entry of each bone).
  virtual void AppendClusterSubsets(const DYNAMIC_CLUSTER& cluster, const std::vector<MATRIX>& palette) {}

  // The local volumes that soft bodies may take as colliders (null when
  // none).
  virtual KCORE::BOUNDING_VOLUME* GetLocalSphere() const { return nullptr; }
  virtual KCORE::BOUNDING_VOLUME* GetLocalBox() const { return nullptr; }

  // ---- soft body ----
  virtual bool IsSoftBody() const { return false; }
  // The solver works in world space (mode 1).
  virtual bool IsSoftBodyWorldSpace() const { return false; }
  // The special slots whose bones hand their colliders to the soft body.
  virtual const std::vector<int32_t>& GetSoftBodyAnchors() const {
    static const std::vector<int32_t> none;
    return none;
  }
  virtual void AddSoftBodyColliderVolume(const MATRIX* matrix, KCORE::BOUNDING_VOLUME* volume) {}
  virtual KCORE::PARTICLE_EXCHANGER* GetParticleExchanger() const { return nullptr; }
  // The solver's output step into the geometries (suspending), and the
  // refresh that restarts it (resuming).
  virtual void UpdateSoftBodyGeometry() {}
  virtual void RefreshSoftBody() {}

 protected:
  ~SKIN_MESH() = default;
};

}  // namespace M3D
}  // namespace VYN

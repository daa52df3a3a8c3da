#pragma once
// MESH_GROUP_GEOMETRY_ABC: one sub-mesh of a mesh group as the group sees
// it: its box and sphere, its material, its owned geometry (and the shared
// geometry it draws from, when linked), its shared-geometry index and its
// flag word (0x1 double-sided, 0x20 handed to its display references).
//
// The record keeps that data here; its culling, display, draws and light
// chains belong to the collision subsystem, which derives from this class
// and installs a factory at start-up. Until then the operations are neutral:
// never visible, nothing drawn, distance 0. Main thread only.

#include <cstdint>
#include <memory>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Sphere.h"

namespace VYN {
namespace KCORE {
class GEOMETRY_ABC;
class SHADOW_MAP_REF;
}  // namespace KCORE

namespace M3D {

class NODE;

class MESH_GROUP_GEOMETRY_ABC {
 public:
  static constexpr uint32_t FLAG_DOUBLE_SIDED = 0x1;
  static constexpr uint32_t FLAG_DISPLAY = 0x20;

  MESH_GROUP_GEOMETRY_ABC();
  // Deletes the geometry and releases the material.
  virtual ~MESH_GROUP_GEOMETRY_ABC();
  MESH_GROUP_GEOMETRY_ABC(const MESH_GROUP_GEOMETRY_ABC&) = delete;
  MESH_GROUP_GEOMETRY_ABC& operator=(const MESH_GROUP_GEOMETRY_ABC&) = delete;

  // ---- what the collision subsystem supplies ----
  // After a databank load, with the load kind (0, 1 or 2): here the
  // material's stored id becomes a reference.
  virtual void InstanciateReferences(int32_t kind);
  // The geometry's release step, the material cleared, the chains freed.
  virtual void Release();
  virtual bool IsVisible(void* context) { return false; }
  virtual void Display(int32_t index, void* context) {}
  virtual void DrawPass(NODE& node) {}
  virtual void DrawUnsorted(NODE& node) {}
  virtual float GetCameraDistance() { return 0.0f; }
  // Gives both display-reference chains back.
  virtual void FreeChains() {}
  // The light passes: the box against the light record's volume (the
  // context's frustum), and a light record pushed on the first (chain 0)
  // or second (chain 1) display-reference chain.
  virtual bool TestLightVolume(void* context) { return false; }
  virtual void AddLightRecord(int32_t chain, KCORE::SHADOW_MAP_REF* record) {}
  virtual void SetMaterial(const COM_INSTANCE& material) { m_material = material; }

  // ---- data ----
  const KCORE::AABB& GetBox() const { return m_box; }
  void SetBox(const KCORE::AABB& box) { m_box = box; }
  const KCORE::SPHERE& GetSphere() const { return m_sphere; }
  void SetSphere(const KCORE::SPHERE& sphere) { m_sphere = sphere; }
  const COM_INSTANCE& GetMaterial() const { return m_material; }
  // The stored id an image gives, resolved by InstanciateReferences.
  void SetMaterialPackedId(uint32_t packed) { m_material.SetPackedId(packed); }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  int32_t GetSharedIndex() const { return m_sharedIndex; }
  void SetSharedIndex(int32_t index) { m_sharedIndex = index; }
  KCORE::GEOMETRY_ABC* GetGeometry() const { return m_geometry.get(); }
  // Takes the geometry (the previous one is deleted).
  void SetGeometry(KCORE::GEOMETRY_ABC* geometry);
  // The shared geometry whose vertices it draws (not owned; null: none).
  KCORE::GEOMETRY_ABC* GetSource() const { return m_source; }
  void LinkToSource(KCORE::GEOMETRY_ABC* source) { m_source = source; }

  // The records a mesh group makes (this base until a factory is set).
  static void SetFactory(MESH_GROUP_GEOMETRY_ABC* (*factory)());
  static MESH_GROUP_GEOMETRY_ABC* Create();

 protected:
  KCORE::AABB m_box;
  KCORE::SPHERE m_sphere;
  std::unique_ptr<KCORE::GEOMETRY_ABC> m_geometry;
  KCORE::GEOMETRY_ABC* m_source = nullptr;
  COM_INSTANCE m_material;
  int32_t m_sharedIndex = 0;
  uint32_t m_flags = 0;
};

}  // namespace M3D
}  // namespace VYN

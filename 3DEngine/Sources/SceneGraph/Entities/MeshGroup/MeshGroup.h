#pragma once
// M3D::MESH_GROUP (class id 2109, entity kind 30): large static geometry,
// typically a level's scenery: sub-meshes already placed in world space
// (MESH_GROUP_GEOMETRY_ABC), optionally drawing from shared geometries, and
// a triangle tree over all of them for ray casts and vertical queries. Drawn
// with the identity world matrix and culled per sub-mesh.
//
// Read from "MSHGROUP" versions 0 to 5 (see MeshGroup.cpp for the forms).
// A chunk is taken whole or not at all: when it is cut short, a count does
// not fit in the bytes left, or a geometry or the tree refuses its data, a
// warning names the group and it keeps what it held before. A version-5
// shared-geometry index beyond the shared geometries links nothing (warning).
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"

namespace VYN {
namespace KCORE {
class GEOMETRY_ABC;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace M3D {

class AABB_TREE_ABC;
class MESH_GROUP_GEOMETRY_ABC;

class MESH_GROUP : public ENTITY_ABC, public MESH_GROUP_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_MESH_GROUP;
  static constexpr int32_t LAST_VERSION = 5;
  // Flag word bit of a shared geometry.
  static constexpr uint32_t GEOMETRY_SHARED = 0x40;
  // The version the geometries' stream form is read at.
  static constexpr int32_t GEOMETRY_VERSION = 9;

  MESH_GROUP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MESH_GROUP() override;
  MESH_GROUP_ENTITY* GetMeshGroupEntity() override { return this; }

  // ---- communicator and entity operations ----
  // After a databank load, with the load kind (0 and 2 device, 1 console).
  void InstanciateReferences(int32_t kind) override;
  void ReleaseReferences() override;
  // The identity world matrix, then every visible sub-mesh submitted.
  void Display(void* context) override;
  void DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t flag) override;
  void DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t flag) override;
  void DrawPrimitive(NODE& node, int32_t primitive) override;
  float GetCameraDistance(int32_t primitive, NODE* node) override;
  // *descend always becomes true; the answer is whether the tree took a
  // triangle.
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;
  bool ContinueHierarchyQuery(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below) override;
  // Each sub-mesh's own test, kept in its visible flag; true when any is.
  bool IsVisible(void* context) override;
  void ReleaseDisplayData() override;
  const KCORE::AABB* GetRootBox() const override;
  // The light passes, forwarded to sub-mesh index (nothing for an index the
  // group does not hold).
  bool TestSubMeshVolume(int32_t index, void* context) override;
  void AddSubMeshShadow(int32_t index, int32_t chain, KCORE::SHADOW_MAP_REF* record) override;

  // ---- contents ----
  int32_t GetSharedCount() const { return static_cast<int32_t>(m_shared.size()); }
  KCORE::GEOMETRY_ABC* GetShared(int32_t i) const;
  int32_t GetSubMeshCount() const { return static_cast<int32_t>(m_subMeshes.size()); }
  MESH_GROUP_GEOMETRY_ABC* GetSubMesh(int32_t i) const;
  bool IsSubMeshVisible(int32_t i) const;
  AABB_TREE_ABC* GetTree() const { return m_tree.get(); }

  // ---- stored forms ----
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  using GEOMETRY_PTR = std::unique_ptr<KCORE::GEOMETRY_ABC>;
  using SUB_MESH_PTR = std::unique_ptr<MESH_GROUP_GEOMETRY_ABC>;

  void LinkSharedGeometries();
  // Sets up the render context for one sub-mesh draw.
  static void PrepareDraw(bool blendFirst);

  std::vector<GEOMETRY_PTR> m_shared;
  std::vector<SUB_MESH_PTR> m_subMeshes;
  std::vector<uint8_t> m_visible;
  std::unique_ptr<AABB_TREE_ABC> m_tree;
};

}  // namespace M3D
}  // namespace VYN

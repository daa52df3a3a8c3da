/*
 * Supplies the neutral sub-mesh record and the factory hook that decides which record type a mesh
 * group gets.
 */
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"

namespace VYN::M3D {

namespace {
MESH_GROUP_GEOMETRY_ABC* (*s_subMeshFactory)() = nullptr;
}

MESH_GROUP_GEOMETRY_ABC::MESH_GROUP_GEOMETRY_ABC() = default;

// Defined here because deleting the owned geometry needs the full GEOMETRY_ABC type, which the
// header only declares.
MESH_GROUP_GEOMETRY_ABC::~MESH_GROUP_GEOMETRY_ABC() = default;

void MESH_GROUP_GEOMETRY_ABC::InstanciateReferences(int32_t) {
  // A reference read from a chunk is already resolved.
  InstanciateIfPacked(m_material);
}

void MESH_GROUP_GEOMETRY_ABC::Release() {
  // Frees the geometry's data but keeps the object itself.
  if (m_geometry != nullptr) m_geometry->ReleaseData();
  m_material.Clear();
  FreeChains();
}

void MESH_GROUP_GEOMETRY_ABC::SetGeometry(KCORE::GEOMETRY_ABC* geometry) { m_geometry.reset(geometry); }

void MESH_GROUP_GEOMETRY_ABC::SetFactory(MESH_GROUP_GEOMETRY_ABC* (*factory)()) { s_subMeshFactory = factory; }

MESH_GROUP_GEOMETRY_ABC* MESH_GROUP_GEOMETRY_ABC::Create() {
  // Records made before a factory is set stay plain base records.
  return s_subMeshFactory != nullptr ? s_subMeshFactory() : new MESH_GROUP_GEOMETRY_ABC();
}

}  // namespace VYN::M3D

#pragma once
// Installs, for its lifetime, what the program installs at start-up for mesh
// groups: the real elements and the real triangle tree. Header only: the 3D
// engine's tests and fuzz targets include it.

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"

namespace VYN::TEST {

class INSTALLED_MESH_GROUP_PARTS {
 public:
  INSTALLED_MESH_GROUP_PARTS() {
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(&M3D::MESH_GROUP_GEOMETRY::Make);
    M3D::AABB_TREE_ABC::SetFactory(&M3D::AABB_TREE::Make);
  }
  ~INSTALLED_MESH_GROUP_PARTS() {
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(nullptr);
    M3D::AABB_TREE_ABC::SetFactory(nullptr);
  }
  INSTALLED_MESH_GROUP_PARTS(const INSTALLED_MESH_GROUP_PARTS&) = delete;
  INSTALLED_MESH_GROUP_PARTS& operator=(const INSTALLED_MESH_GROUP_PARTS&) = delete;
};

}  // namespace VYN::TEST

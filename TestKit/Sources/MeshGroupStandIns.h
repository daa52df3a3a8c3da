#pragma once
// A stand-in sub-mesh record of a mesh group whose visibility answer the
// test sets and which records what the group asks of it. Header only: the
// 3D engine's tests and fuzz targets include it; MESH_GROUP_STAND_INS
// installs its factory, with the real triangle tree's, for its lifetime.

#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::TEST {

// What every stand-in record answers and what they were asked, in order.
struct SUB_MESH_LOG {
  bool visible = false;
  float distance = 0.0f;
  std::vector<std::string> calls;
  std::vector<int32_t> displayed;
};
inline SUB_MESH_LOG g_subMeshLog;

class RECORDING_SUB_MESH : public M3D::MESH_GROUP_GEOMETRY_ABC {
 public:
  void InstanciateReferences(int32_t kind) override {
    g_subMeshLog.calls.push_back("After" + std::to_string(kind));
    MESH_GROUP_GEOMETRY_ABC::InstanciateReferences(kind);
  }
  void Release() override {
    g_subMeshLog.calls.push_back("Release");
    MESH_GROUP_GEOMETRY_ABC::Release();
  }
  bool IsVisible(void*) override {
    g_subMeshLog.calls.push_back("IsVisible");
    return g_subMeshLog.visible;
  }
  void Display(int32_t index, void*) override { g_subMeshLog.displayed.push_back(index); }
  void DrawPass(M3D::NODE&) override { g_subMeshLog.calls.push_back("DrawPass"); }
  void DrawUnsorted(M3D::NODE&) override { g_subMeshLog.calls.push_back("DrawUnsorted"); }
  float GetCameraDistance() override { return g_subMeshLog.distance; }
  void FreeChains() override { g_subMeshLog.calls.push_back("FreeChains"); }
};

class MESH_GROUP_STAND_INS {
 public:
  MESH_GROUP_STAND_INS() {
    g_subMeshLog = SUB_MESH_LOG();
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory([]() -> M3D::MESH_GROUP_GEOMETRY_ABC* { return new RECORDING_SUB_MESH(); });
    M3D::AABB_TREE_ABC::SetFactory(&M3D::AABB_TREE::Make);
  }
  ~MESH_GROUP_STAND_INS() {
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(nullptr);
    M3D::AABB_TREE_ABC::SetFactory(nullptr);
  }
  MESH_GROUP_STAND_INS(const MESH_GROUP_STAND_INS&) = delete;
  MESH_GROUP_STAND_INS& operator=(const MESH_GROUP_STAND_INS&) = delete;
};

}  // namespace VYN::TEST

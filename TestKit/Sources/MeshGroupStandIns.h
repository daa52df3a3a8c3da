#pragma once
// Stand-ins for the parts of a mesh group that the collision subsystem
// supplies: a sub-mesh record whose visibility answer the test sets and
// which records what the group asks of it, and a triangle tree that reads
// an empty tree (a vertex count of 0; anything else is refused) and answers
// ray casts as the test says. Header only: the 3D engine's tests and fuzz
// targets include it; MESH_GROUP_STAND_INS installs both factories for its
// lifetime.

#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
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

struct TREE_LOG {
  bool hit = false;
  int32_t reads[3] = {0, 0, 0};  // short, int, current form
  int32_t casts = 0;
  int32_t queries = 0;
  int32_t deletes = 0;
};
inline TREE_LOG g_treeLog;

class EMPTY_AABB_TREE : public M3D::AABB_TREE_ABC {
 public:
  bool ReadShortIndices(KCORE::IO_STREAM& stream) override { return ReadEmpty(stream, 0); }
  bool ReadIntIndices(KCORE::IO_STREAM& stream) override { return ReadEmpty(stream, 1); }
  bool Read(KCORE::IO_STREAM& stream) override { return ReadEmpty(stream, 2); }
  void Clear() override {}
  void DeleteTree() override { ++g_treeLog.deletes; }
  bool CollectTriangles(RAY_CAST_PARAMETERS&) override {
    ++g_treeLog.casts;
    return g_treeLog.hit;
  }
  void QueryHierarchy(VERTICAL_RAY&, uint8_t&, uint8_t&) override { ++g_treeLog.queries; }
  const KCORE::AABB* GetRootBox() const override { return nullptr; }

 private:
  static bool ReadEmpty(KCORE::IO_STREAM& stream, int32_t form) {
    ++g_treeLog.reads[form];
    if (stream.GetSize() - stream.GetPos() < 4) return false;
    uint32_t count = 1;
    stream.GetUInt(count);
    return count == 0;
  }
};

class MESH_GROUP_STAND_INS {
 public:
  MESH_GROUP_STAND_INS() {
    g_subMeshLog = SUB_MESH_LOG();
    g_treeLog = TREE_LOG();
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory([]() -> M3D::MESH_GROUP_GEOMETRY_ABC* { return new RECORDING_SUB_MESH(); });
    M3D::AABB_TREE_ABC::SetFactory([]() -> M3D::AABB_TREE_ABC* { return new EMPTY_AABB_TREE(); });
  }
  ~MESH_GROUP_STAND_INS() {
    M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(nullptr);
    M3D::AABB_TREE_ABC::SetFactory(nullptr);
  }
  MESH_GROUP_STAND_INS(const MESH_GROUP_STAND_INS&) = delete;
  MESH_GROUP_STAND_INS& operator=(const MESH_GROUP_STAND_INS&) = delete;
};

}  // namespace VYN::TEST

// Fuzzes the "COLMESH" chunk body (versions 1 to 4) on a live collision
// mesh; the first byte picks the version, the rest is the chunk's data.
// Whatever the bytes, the reader stays inside them and either refuses the
// data, leaving the mesh empty, or keeps a mesh whose every index lies in
// its arrays; on what loads, the floor, inside, sector, wall-move,
// nearest-edge and nearest-wall-point queries run over a spread of points
// and moves without fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "FuzzImageSupport.h"
#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Points spread over the mesh's bounds and a little beyond.
VECTOR SpreadPoint(const COLLISION_MESH& mesh, int32_t i, int32_t j, float y) {
  const float w = mesh.GetMaxX() - mesh.GetMinX(), h = mesh.GetMaxZ() - mesh.GetMinZ();
  return VECTOR(mesh.GetMinX() - 0.1f * w + 1.2f * w * float(i) / 4.0f, y,
                mesh.GetMinZ() - 0.1f * h + 1.2f * h * float(j) / 4.0f);
}

void Query(COLLISION_MESH& mesh) {
  Check(mesh.IsConsistent());
  for (int32_t i = 0; i <= 4; ++i) {
    for (int32_t j = 0; j <= 4; ++j) {
      const VECTOR p = SpreadPoint(mesh, i, j, 10.0f);
      float height = 0.0f;
      mesh.GetFloorHeight(p, height);
      COLLISION_ENTITY::FindFloorTriangle(mesh, p, height);
      POINT2D point(0.0f, 0.0f);
      int32_t found = 0;
      COLLISION_ENTITY::FindNearestEdgePoint(mesh, point, found, p);
      const VECTOR q = SpreadPoint(mesh, 4 - j, i, 10.0f);
      mesh.ResetEdgeFlags(p, 50.0f);
      for (float side : {1.0f, -1.0f}) {
        VECTOR end = q;
        int32_t state = 1;
        float travel = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z));
        for (int32_t n = 0; n < 8 && mesh.ResolveMove(p, end, side, state, travel) == 1; ++n) {
        }
      }
      if (mesh.HasGrid()) {
        const CM_SECTOR* sector = mesh.GetSector(mesh.ColumnOf(p.x), mesh.RowOf(p.z));
        if (sector != nullptr) {
          POINT2D contact(0.0f, 0.0f);
          int32_t edge = -1;
          sector->FindNearestEdgeHit(p, q, mesh.GetVertices().data(), mesh.GetNormals().data(),
                                     mesh.GetEdges().data(), contact, edge);
          Check(edge >= -1 && edge < mesh.GetEdgeCount());
        }
      }
    }
  }
  mesh.MarkSectors(KCORE::AABB(mesh.GetMinX(), 0.0f, mesh.GetMinZ(), mesh.GetMaxX(), 1.0f, mesh.GetMaxZ()));
  mesh.UnmarkSectors();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 18)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  const int32_t version = 1 + data[0] % 4;
  auto mesh = std::make_unique<COLLISION_MESH>(COLLISION_MESH::GetClassDescriptor(), nullptr);
  int64_t position = 0;
  const bool whole = VYN::FUZZ::ReadChunkBody(body, [&](KCORE::IO_STREAM& in) {
    const bool read = mesh->ReadChunkBody(in, version);
    position = in.GetPos();
    return read;
  });
  Check(position <= int64_t(body.size()));
  Check(mesh->GetLoadedVersion() == version);
  if (!whole) {
    Check(mesh->GetEdgeCount() == 0 && mesh->GetVertexCount() == 0 && !mesh->HasGrid());
    return 0;
  }
  Check(int64_t(mesh->GetEdgeCount()) * 8 <= int64_t(body.size()));
  Check(int64_t(mesh->GetGridWidth()) * mesh->GetGridHeight() * 4 <= int64_t(body.size()));
  Query(*mesh);
  return 0;
}

// Fuzzes the mesh chunk readers: "MESHINFO" versions 4 to 6, "MESHDATA"
// versions 7 and 9 to 12 and "MESHSOFT" versions 1 and 2, each on a live
// mesh without a database. The first byte picks the chunk and the version;
// for "MESHDATA" and "MESHSOFT" the second byte is the geometry count (0 to
// 3) of a well-formed "MESHINFO" read first, the rest is the chunk's data.
// Whatever the bytes, a reader stays inside them, the per-geometry arrays
// stay as long as the geometry count, no more cylinders or soft-body volumes
// are kept than the data could describe, flag 0x1000 is derived only from
// 0x80 with 0x800, and the mesh answers its queries and is destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "TestKit/Sources/ObjectData.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

// An empty lattice that reads nothing, so that the soft body's tail is
// reached (the lattice's own form has a target of its own).
class FUZZ_LATTICE_READER final : public MESH_LATTICE_READER {
 public:
  KSERV::LATTICE* Read(KCORE::IO_STREAM&, KCORE::PARTICLE_EXCHANGER&) override { return new KSERV::LATTICE(); }
};

// A well-formed "MESHINFO" version 4 with count geometries.
std::vector<uint8_t> FuzzMeshInfo(int32_t count) {
  TEST::BYTES b;
  b.Int(0).Int(count).Int(0).Int(3).Byte(0);
  for (int i = 0; i < 4; ++i) b.Float(1.0f);
  for (int i = 0; i < 15; ++i) b.Float(i % 4 == 3 ? 1.0f : 0.0f);
  b.Int(0);
  return b;
}

bool ReadMeshChunk(MESH& mesh, std::vector<uint8_t>& body, int32_t chunk, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  bool whole = false;
  if (chunk == 0) whole = mesh.ReadInfo(in, version);
  if (chunk == 1) whole = mesh.ReadData(in, version);
  if (chunk == 2) whole = mesh.ReadSoft(in, version);
  if (in.GetPos() > static_cast<int32_t>(body.size())) __builtin_trap();
  return whole;
}

void FuzzMesh(std::vector<uint8_t>& body, int32_t chunk, int32_t version, int32_t count, uint32_t storedFlags) {
  MESH mesh(MESH::GetClassDescriptor(), nullptr);
  if (chunk != 0) {
    std::vector<uint8_t> info = FuzzMeshInfo(count);
    if (!ReadMeshChunk(mesh, info, 0, 4)) __builtin_trap();
  }
  ReadMeshChunk(mesh, body, chunk, version);
  const int32_t n = mesh.GetGeometryCount();
  if (n < 0 || n > 65535) __builtin_trap();
  for (int32_t i = 0; i < n; ++i)
    if (mesh.GetGeometry(i) == nullptr || mesh.GetMaterialReference(i) == nullptr) __builtin_trap();
  if (mesh.GetGeometry(n) != nullptr || mesh.GetMaterialReference(n) != nullptr) __builtin_trap();
  if (mesh.GetCylinders().size() * 56 > body.size()) __builtin_trap();
  if (chunk == 0 && (mesh.GetFlags() & MESH::FLAG_SHADOW_BOTH) != 0 &&
      (storedFlags & (MESH::FLAG_CASTS_SHADOWS | MESH::FLAG_SHADOW_PASS)) !=
          (MESH::FLAG_CASTS_SHADOWS | MESH::FLAG_SHADOW_PASS) &&
      (storedFlags & MESH::FLAG_SHADOW_BOTH) == 0)
    __builtin_trap();
  if (SOFT_BODY* soft = mesh.GetSoftBody())
    if (soft->GetColliderVolumes().size() * 8 > body.size()) __builtin_trap();
  POINT3D centre;
  mesh.GetCenter(&centre);
  mesh.GetBoundingVolume();
  mesh.GetBoxVolume();
  uint8_t result[16] = {};
  mesh.CallMethod(24, nullptr, result);
  mesh.CallMethod(49, nullptr, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static FUZZ_LATTICE_READER s_reader;
  static const bool ready = [] {
    VYN::InitAllClassDescriptors();
    MESH_LATTICE_READER::Install(&s_reader);
    return true;
  }();
  (void)ready;
  if (size < 2 || size > (1u << 16)) return 0;
  // 0-2 "MESHINFO" 4-6, 3-7 "MESHDATA" 7, 9-12, 8-9 "MESHSOFT" 1-2.
  static const int32_t kChunks[10][2] = {{0, 4}, {0, 5}, {0, 6}, {1, 7}, {1, 9}, {1, 10},
                                         {1, 11}, {1, 12}, {2, 1}, {2, 2}};
  const int32_t pick = data[0] % 10;
  std::vector<uint8_t> body(data + 2, data + size);
  uint32_t storedFlags = 0;
  if (body.size() >= 4) storedFlags = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 |
                                      uint32_t(body[3]) << 24;
  FuzzMesh(body, kChunks[pick][0], kChunks[pick][1], data[1] % 4, storedFlags);
  return 0;
}

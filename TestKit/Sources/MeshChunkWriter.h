#pragma once
// Writers of a mesh's chunks for tests: "MESHINFO" (versions 4 to 6, with
// its bounding volumes, an empty connectivity and any cylinders) and
// "MESHSOFT" (versions 1 and 2): the enabled byte, the particle exchanger
// (version 1: positions and per-geometry entries), the spring lattice in its
// own stream form, then, for version 2, the collider volumes and planes.
// ClothGrid makes the lattice of a w x h sheet in the x-y plane: particle
// (i, j) at (i s, -j s, 0), the top row of the given kind (0 anchors it),
// structural springs (right and down) in group 0, shear and bend springs
// (over two cells) in group 1, and two faces per cell: 32 x 32 gives 5,826
// springs.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::TEST {

struct MESH_INFO_CHUNK {
  uint32_t flags = 0;
  int32_t count = 1;
  int32_t collisionKind = -1;
  int32_t cylinders = 0;
  int32_t vertexSetClass = -1;
  float radius = 2.0f;
};

std::vector<uint8_t> MeshInfoChunk(int32_t version, const MESH_INFO_CHUNK& info);

struct LATTICE_SPRING_RECORD {
  float rest = 1.0f, stretch = 1.0f, compress = 1.0f, strength = 0.0f, second = 1500.0f;
  int32_t first = 0, second_ = 0;
};

struct MESH_SOFT_CHUNK {
  bool enabled = true;
  // The exchanger: particle positions; per geometry its entries (vertex,
  // particle).
  std::vector<VECTOR> positions;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> groups;
  // The lattice.
  std::vector<float> kinds;
  int32_t groupCounts[2] = {0, 0};
  float groupStrength[2] = {1.0f, 1.0f};
  float groupSecond[2] = {1.0f, 1.0f};
  std::vector<LATTICE_SPRING_RECORD> springs;
  std::vector<std::array<int32_t, 3>> faces;
  // Version 2: spheres (centre, radius) and planes (a, b, c, d).
  std::vector<std::array<float, 4>> spheres;
  std::vector<std::array<float, 4>> planes;
};

// The lattice in its own stream form.
std::vector<uint8_t> LatticeStream(const MESH_SOFT_CHUNK& soft);
std::vector<uint8_t> MeshSoftChunk(int32_t version, const MESH_SOFT_CHUNK& soft);
MESH_SOFT_CHUNK ClothGrid(int32_t w, int32_t h, float spacing, float topKind = 0.0f);

}  // namespace VYN::TEST

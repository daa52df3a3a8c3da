/*
 * Builds the byte chunks of mesh data that tests feed to readers: the info chunk, the soft-body
 * chunk with its embedded lattice, and a ready-made cloth description. ClothGrid fills a
 * MESH_SOFT_CHUNK, MeshSoftChunk serialises it and LatticeStream supplies the part with particle
 * kinds, springs and faces. Fields appear in a fixed order, and the version only decides whether
 * the later ones are present.
 */
#include "TestKit/Sources/MeshChunkWriter.h"

#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

namespace {

void WriterSphere(BYTES& b, float x, float y, float z, float r) { b.Float(x).Float(y).Float(z).Float(r); }

// Fifteen floats: the position, a 3 by 3 identity matrix, and the same extent on all three axes.
void WriterBox(BYTES& b, float cx, float cy, float cz, float e) {
  b.Float(cx).Float(cy).Float(cz);
  b.Float(1).Float(0).Float(0).Float(0).Float(1).Float(0).Float(0).Float(0).Float(1);
  b.Float(e).Float(e).Float(e);
}

void WriterCylinder(BYTES& b, float radius) {
  for (int i = 0; i < 12; ++i) b.Float(i == 10 ? 1.0f : 0.0f);
  b.Float(radius).Float(2.0f);
}

}  // namespace

std::vector<uint8_t> MeshInfoChunk(int32_t version, const MESH_INFO_CHUNK& info) {
  BYTES b;
  b.Int(int32_t(info.flags)).Int(info.count);
  b.Int(0).Int(3).Byte(0);  // an empty connectivity
  WriterSphere(b, 0, 0, 0, info.radius);
  WriterBox(b, 0, 0, 0, 1.0f);
  if (version >= 5) {
    // Only kinds 0 and 1 are followed by a shape; with another value the kind stands alone.
    b.Int(info.collisionKind);
    if (info.collisionKind == 0) WriterBox(b, 5, 0, 0, 2.0f);
    if (info.collisionKind == 1) WriterCylinder(b, 3.0f);
  }
  b.Int(info.cylinders);
  // Radii count up from 1, so three cylinders get 1, 2 and 3 and can be told apart after reading.
  for (int32_t i = 0; i < info.cylinders; ++i) WriterCylinder(b, float(i + 1));
  if (version >= 6) b.Int(info.vertexSetClass).Int(info.vertexSetClass < 0 ? -1 : 4);
  return b;
}

std::vector<uint8_t> LatticeStream(const MESH_SOFT_CHUNK& soft) {
  BYTES b;
  b.Int(int32_t(soft.kinds.size()));
  for (float kind : soft.kinds) b.Float(1.0f).Float(kind);
  // The group counts are written as given and are not checked against the number of springs that
  // follows.
  for (int g = 0; g < 2; ++g) b.Int(soft.groupCounts[g]).Float(soft.groupStrength[g]).Float(soft.groupSecond[g]);
  b.Int(int32_t(soft.springs.size()));
  for (const LATTICE_SPRING_RECORD& s : soft.springs)
    b.Float(s.rest).Float(s.stretch).Float(s.compress).Float(s.strength).Float(s.second).Int(s.first).Int(s.second_);
  b.Int(int32_t(soft.faces.size()));
  for (const auto& face : soft.faces) b.Int(face[0]).Int(face[1]).Int(face[2]);
  return b;
}

std::vector<uint8_t> MeshSoftChunk(int32_t version, const MESH_SOFT_CHUNK& soft) {
  BYTES b;
  b.Byte(soft.enabled ? 1 : 0);
  // A disabled chunk is this single byte in every version.
  if (!soft.enabled) return b;
  b.Int(1).Int(int32_t(soft.positions.size())).Int(int32_t(soft.groups.size()));
  for (const VECTOR& p : soft.positions) b.Float(p.x).Float(p.y).Float(p.z);
  for (const auto& group : soft.groups) {
    b.Int(int32_t(group.size()));
    for (const auto& [vertex, particle] : group) b.Int(vertex).Int(particle).Int(0).Int(particle);
  }
  b.Raw(LatticeStream(soft));
  // Below version 2 the chunk ends here, and spheres and planes in the description are left out.
  if (version < 2) return b;
  b.Int(int32_t(soft.spheres.size()));
  for (const auto& s : soft.spheres) {
    b.Int(5);
    WriterSphere(b, s[0], s[1], s[2], s[3]);
  }
  b.Int(int32_t(soft.planes.size()));
  for (const auto& p : soft.planes) b.Float(p[0]).Float(p[1]).Float(p[2]).Float(p[3]);
  return b;
}

// Lays out w by h particles row by row, hanging down from row 0, which alone gets topKind. A 3 by
// 3 grid has 9 particles, 12 edge springs, 8 diagonal and 6 bend springs, and 8 faces.
MESH_SOFT_CHUNK ClothGrid(int32_t w, int32_t h, float spacing, float topKind) {
  MESH_SOFT_CHUNK soft;
  auto at = [w](int32_t i, int32_t j) { return j * w + i; };
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      soft.positions.push_back(VECTOR(float(i) * spacing, -float(j) * spacing, 0.0f));
      soft.kinds.push_back(j == 0 ? topKind : 1.0f);
    }
  auto spring = [&](int32_t a, int32_t b, float rest) {
    LATTICE_SPRING_RECORD s;
    s.rest = rest;
    // The limits lie 10 percent either side of rest: a rest of 2 gives 2.2 and 1.8.
    s.stretch = rest * 1.1f;
    s.compress = rest * 0.9f;
    s.strength = 1.0f;
    s.first = a;
    s.second_ = b;
    soft.springs.push_back(s);
  };
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      if (i + 1 < w) spring(at(i, j), at(i + 1, j), spacing);
      if (j + 1 < h) spring(at(i, j), at(i, j + 1), spacing);
    }
  // The groups are consecutive runs of the spring list, so this count must be taken before the
  // diagonals are added. In a 3 by 3 grid it is 12, leaving 14 for the second group.
  soft.groupCounts[0] = int32_t(soft.springs.size());
  for (int32_t j = 0; j + 1 < h; ++j)
    for (int32_t i = 0; i + 1 < w; ++i) {
      spring(at(i, j), at(i + 1, j + 1), spacing * 1.4142135f);
      spring(at(i + 1, j), at(i, j + 1), spacing * 1.4142135f);
    }
  // Bend springs over two cells keep the sheet from folding.
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      if (i + 2 < w) spring(at(i, j), at(i + 2, j), spacing * 2.0f);
      if (j + 2 < h) spring(at(i, j), at(i, j + 2), spacing * 2.0f);
    }
  soft.groupCounts[1] = int32_t(soft.springs.size()) - soft.groupCounts[0];
  for (int32_t j = 0; j + 1 < h; ++j)
    for (int32_t i = 0; i + 1 < w; ++i) {
      // Both triangles of a cell share one diagonal and have the same winding. With w = 3 the
      // first cell gives 0, 1, 3 and 1, 4, 3.
      soft.faces.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
      soft.faces.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return soft;
}

}  // namespace VYN::TEST

#pragma once
// AABB_TREE: the static triangle hierarchy that mesh groups, meshes and
// portals carry for ray casts and vertical probes: a vertex array and a
// binary tree of axis-aligned boxes whose cells list triangles as index
// triples into it. Plain cells hold 32-bit indices, compressed cells 16-bit
// ones; a tree uses one kind throughout, so at most one root is set.
//
// Stream forms (little-endian): uint32 vertex count N, N x (x, y, z) float32;
// when N > 0 the current form has an int32 flag (non-zero: compressed
// cells), then the root cell. A cell, pre-order: its box (min x, max x,
// min y, max y, min z, max z), uint32 index count K, K indices (uint32 for
// plain cells, uint16 for compressed ones and in the first form), a
// has-children byte (only 1 means yes) and then child 0 and child 1.
//
// A stream whose counts exceed the bytes left, whose index names no vertex
// or whose cells nest deeper than MAX_DEPTH is refused with a warning: the
// tree stays empty. The walks visit child 0 before child 1; equal distances
// keep the first triangle offered. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::M3D {

template <class INDEX>
class AABB_TREE_CELL_OF {
 public:
  AABB_TREE_CELL_OF() = default;
  AABB_TREE_CELL_OF(const AABB_TREE_CELL_OF&) = delete;
  AABB_TREE_CELL_OF& operator=(const AABB_TREE_CELL_OF&) = delete;

  KCORE::AABB& GetBox() { return m_box; }
  const KCORE::AABB& GetBox() const { return m_box; }
  AABB_TREE_CELL_OF* GetChild(int32_t i) const { return m_children[i & 1].get(); }
  bool HasChildren() const { return m_children[0] != nullptr; }
  uint32_t GetIndexCount() const { return static_cast<uint32_t>(m_indices.size()); }
  const INDEX* GetIndices() const { return m_indices.data(); }

  // Two empty children (replacing any).
  void CreateChildren();
  void AllocIndices(uint32_t count) { m_indices.assign(count, 0); }
  void SetIndex(uint32_t position, uint32_t value) {
    if (position < m_indices.size()) m_indices[position] = static_cast<INDEX>(value);
  }

 private:
  KCORE::AABB m_box;
  std::unique_ptr<AABB_TREE_CELL_OF> m_children[2];
  std::vector<INDEX> m_indices;
};

using AABB_TREE_CELL = AABB_TREE_CELL_OF<uint32_t>;
using AABB_TREE_CELL_COMPRESSED = AABB_TREE_CELL_OF<uint16_t>;

class AABB_TREE final : public AABB_TREE_ABC {
 public:
  // Deeper cells are damage.
  static constexpr int32_t MAX_DEPTH = 128;

  AABB_TREE() = default;
  AABB_TREE(const AABB_TREE&) = delete;
  AABB_TREE& operator=(const AABB_TREE&) = delete;
  ~AABB_TREE() override;

  bool ReadShortIndices(KCORE::IO_STREAM& stream) override;
  bool ReadIntIndices(KCORE::IO_STREAM& stream) override;
  bool Read(KCORE::IO_STREAM& stream) override;
  void Clear() override;
  bool CastRay(RAY_CAST_PARAMETERS& query) override;
  bool CastGivenRay(RAY_CAST_PARAMETERS& query, const RAY& ray) override;
  void CastVerticalRay(VERTICAL_RAY& probe, uint8_t& above, uint8_t& below) override;
  // Cells are built as live objects, never restored in place: nothing to do.
  void RestoreCellTables() override {}
  const KCORE::AABB* GetRootBox() const override;
  bool DecodeImage(const uint8_t* slot, KCORE::IMAGE_DECODE_CONTEXT* context) override;
  void EncodeImage(uint8_t* slot, KCORE::IMAGE_ENCODE_CONTEXT* context) const override;

  AABB_TREE_CELL* GetTree() const { return m_root.get(); }
  AABB_TREE_CELL_COMPRESSED* GetCompressedTree() const { return m_compressedRoot.get(); }
  const std::vector<VECTOR>& GetVertices() const { return m_vertices; }
  uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_vertices.size()); }

  // For writers: the tree made from parts (the roots replace what is held).
  void SetVertices(std::vector<VECTOR> vertices) { m_vertices = std::move(vertices); }
  void SetTree(std::unique_ptr<AABB_TREE_CELL> root);
  void SetCompressedTree(std::unique_ptr<AABB_TREE_CELL_COMPRESSED> root);

  // The factory the program installs.
  static AABB_TREE_ABC* Make();

 private:
  // 0 short indices, 1 int indices, 2 the current form.
  bool ReadForm(KCORE::IO_STREAM& stream, int32_t form);

  std::vector<VECTOR> m_vertices;
  std::unique_ptr<AABB_TREE_CELL> m_root;
  std::unique_ptr<AABB_TREE_CELL_COMPRESSED> m_compressedRoot;
};

}  // namespace VYN::M3D

#pragma once
// The triangle tree's stream forms written from a plain description, for
// tests, fuzz seeds and benchmarks: hand-built cells, or a tree built from a
// triangle list by median split (each cell's triangles sorted by centroid
// along the longest axis of their centroids' box and halved until a cell
// holds at most the leaf size; inner cells hold no triangles).

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {
class IO_STREAM;
}
namespace VYN::M3D {
class AABB_TREE;
}

namespace VYN::TEST {

struct TREE_CELL_DATA {
  // min x, max x, min y, max y, min z, max z (the stream's order).
  float box[6] = {0, 0, 0, 0, 0, 0};
  std::vector<uint32_t> indices;
  // Positions of the two children in the cell list, -1 for none.
  int32_t children[2] = {-1, -1};
  // Written as the has-children byte when not 0 (else 1 with children);
  // any value other than 1 tells the reader there are none.
  uint8_t childrenByte = 0;
};

struct TREE_DATA {
  std::vector<VECTOR> vertices;
  // cells[0] is the root; none writes a tree without cells.
  std::vector<TREE_CELL_DATA> cells;
};

enum class TREE_FORM {
  SHORT_INDICES,    // the first form
  INT_INDICES,      // the second form
  CURRENT_PLAIN,    // the current form, flag 0
  CURRENT_COMPRESSED,  // the current form, flag 1
};

// The smallest box around the cell's own triangles (empty cells: zero box).
void FitCellBox(TREE_CELL_DATA& cell, const std::vector<VECTOR>& vertices);

// Every cell's box made the smallest around its own triangles and its
// children's boxes (children must come after their parents in the list).
void FitBoxes(TREE_DATA& tree);

// A median-split tree of the triangles (three indices each).
TREE_DATA BuildMedianTree(const std::vector<VECTOR>& vertices, const std::vector<uint32_t>& indices,
                          uint32_t leafTriangles = 4);

void WriteTree(KCORE::IO_STREAM& out, const TREE_DATA& tree, TREE_FORM form);
std::vector<uint8_t> TreeBytes(const TREE_DATA& tree, TREE_FORM form);

// The tree read back through its reader; null when it refused the bytes.
std::unique_ptr<M3D::AABB_TREE> MakeTree(const TREE_DATA& tree, TREE_FORM form);

}  // namespace VYN::TEST

#pragma once
// The "QUADTREE" chunk body (version 1) written from a plain description of
// its cells, for tests and fuzz seeds.

#include <cstdint>
#include <vector>

namespace VYN::TEST {

struct QUAD_CELL_DATA {
  int32_t state = 0;
  // min x, min y, max x, max y.
  float rect[4] = {0, 0, 0, 0};
  // Children in the data's order: lower-left, lower-right, upper-left,
  // upper-right (four, or none).
  std::vector<QUAD_CELL_DATA> children;
  // Written as the has-children byte when not 0 (else 1 with children).
  uint8_t childrenByte = 0;
};

// A cell of the rectangle, split evenly down to cells of the given width.
QUAD_CELL_DATA MakeEvenQuadCells(float minX, float minY, float maxX, float maxY, float leafWidth, int32_t leafState);

std::vector<uint8_t> QuadtreeChunkBytes(int32_t first, int32_t second, const QUAD_CELL_DATA* root);

}  // namespace VYN::TEST

/*
 * Writes a tree of cells depth first, each cell directly followed by its four children.
 * MakeEvenQuadCells builds such a tree by halving a rectangle, and QuadtreeChunkBytes puts the
 * chunk's head before it.
 */
#include "TestKit/Sources/QuadtreeChunkWriter.h"

#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

namespace {

void WriteQuadCell(KCORE::IO_STREAM& out, const QUAD_CELL_DATA& cell) {
  out.PutInt(cell.state);
  for (float f : cell.rect) out.PutFloat(f);
  const bool children = cell.children.size() == 4;
  // A set childrenByte wins over the real state, so the byte can announce children that do not
  // follow. Any number of children but four is written as none.
  out.PutUChar(cell.childrenByte != 0 ? cell.childrenByte : children ? 1 : 0);
  if (!children) return;
  for (const QUAD_CELL_DATA& child : cell.children) WriteQuadCell(out, child);
}

}  // namespace

QUAD_CELL_DATA MakeEvenQuadCells(float minX, float minY, float maxX, float maxY, float leafWidth, int32_t leafState) {
  QUAD_CELL_DATA cell;
  cell.rect[0] = minX;
  cell.rect[1] = minY;
  cell.rect[2] = maxX;
  cell.rect[3] = maxY;
  // Only the x width is tested, and leafWidth must be above 0 for the halving to end: width 4 with
  // leafWidth 1 goes 4, 2, 1 and gives 16 leaves.
  if (maxX - minX <= leafWidth) {
    cell.state = leafState;
    return cell;
  }
  cell.state = 2;
  const float midX = (minX + maxX) * 0.5f, midY = (minY + maxY) * 0.5f;
  cell.children.push_back(MakeEvenQuadCells(minX, minY, midX, midY, leafWidth, leafState));
  cell.children.push_back(MakeEvenQuadCells(midX, minY, maxX, midY, leafWidth, leafState));
  cell.children.push_back(MakeEvenQuadCells(minX, midY, midX, maxY, leafWidth, leafState));
  cell.children.push_back(MakeEvenQuadCells(midX, midY, maxX, maxY, leafWidth, leafState));
  return cell;
}

std::vector<uint8_t> QuadtreeChunkBytes(int32_t first, int32_t second, const QUAD_CELL_DATA* root) {
  KCORE::MEM_STREAM out(256);
  out.SetWriteMode(true);
  // Without a root the body ends after this 0 byte.
  out.PutInt(first).PutInt(second).PutUChar(root != nullptr ? 1 : 0);
  if (root != nullptr) WriteQuadCell(out, *root);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

}  // namespace VYN::TEST

// Reads "QUADTREE" chunk bodies (version 1) from arbitrary bytes as the
// engine does, then asks what a loaded quadtree answers: leaf lookups, the
// neighbour lists after linking twice (each listed leaf lists the cell back
// on the opposite side, and a second linking lists nothing twice), state
// toggling, a deep copy and the outlines. Whatever the bytes, nothing may
// read outside what was loaded and every refused chunk leaves no root.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Quadtree/Quadtree.h"
#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using M3D::QUADTREE_CELL;

size_t CheckLinks(QUADTREE_CELL& cell, int32_t depth) {
  if (depth > QUADTREE_CELL::MAX_DEPTH) __builtin_trap();
  if (cell.HasChildren()) {
    size_t total = 0;
    for (int32_t q = 0; q < 4; ++q) {
      if (cell.GetChild(q)->GetParent() != &cell) __builtin_trap();
      total += CheckLinks(*cell.GetChild(q), depth + 1);
    }
    return total;
  }
  size_t total = 0;
  for (int32_t side = 0; side < 4; ++side) {
    const std::vector<QUADTREE_CELL*>& list = cell.GetNeighbours(side);
    total += list.size();
    for (QUADTREE_CELL* other : list) {
      const std::vector<QUADTREE_CELL*>& back = other->GetNeighbours((side + 2) & 3);
      if (std::find(back.begin(), back.end(), &cell) == back.end()) __builtin_trap();
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  M3D::QUADTREE quadtree(M3D::QUADTREE::GetClassDescriptor(), nullptr);
  const bool read = quadtree.ReadQuadtreeV1(stream);
  QUADTREE_CELL* root = quadtree.GetRoot();
  if (!read && root != nullptr) __builtin_trap();
  if (root == nullptr) return 0;
  const size_t links = CheckLinks(*root, 0);
  quadtree.InstanciateReferences(0);
  if (CheckLinks(*root, 0) != links) __builtin_trap();
  for (float x : {root->min.x, root->GetCenterX(), root->max.x + 0.05f, -1e30f})
    for (float y : {root->min.y, root->GetCenterY(), root->max.y})
      if (QUADTREE_CELL* leaf = quadtree.FindLeaf(POINT2D(x, y)))
        if (leaf->HasChildren()) __builtin_trap();
  root->ToggleLeafStates();
  root->ClearVisited();
  QUADTREE_CELL copy;
  copy.Copy(*root);
  std::vector<VECTOR> segments;
  copy.AppendOutline(segments, quadtree.GetOutlineHeight());
  if (segments.size() % 2 != 0) __builtin_trap();
  if (!copy.HasChildren()) copy.Subdivide();
  return 0;
}

/*
 * Turns a triangle list into a box tree, or takes cells laid out by hand, and writes either as the
 * byte stream the engine's tree reader loads. BuildMedianTree fills a TREE_DATA by recursive
 * halving, and FitBoxes can instead compute the boxes of hand-made cells. WriteTree puts out the
 * vertices and then the cells depth first from cell 0, and TreeBytes and MakeTree wrap it to give
 * raw bytes or a loaded tree. Cells refer to each other by position in one vector, so positions
 * stay valid while the vector grows but references do not.
 */
#include "TestKit/Sources/AabbTreeWriter.h"

#include <algorithm>
#include <numeric>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

namespace {

// State shared by the whole recursion. It holds references, so the vertex list, index list and
// output tree must outlive it; centroids has one entry per triangle number.
struct TREE_BUILD {
  const std::vector<VECTOR>& vertices;
  const std::vector<uint32_t>& indices;
  uint32_t leaf;
  std::vector<VECTOR> centroids;
  TREE_DATA& out;
};

float CentroidAxis(const VECTOR& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Builds the cell for count triangle numbers starting at first, reordering them in place, and
// returns its position. The cell is appended before its children, so the root lands at 0 and
// parents come before their children.
int32_t BuildCell(TREE_BUILD& build, uint32_t* first, uint32_t count) {
  const int32_t at = static_cast<int32_t>(build.out.cells.size());
  build.out.cells.emplace_back();
  // The leaf size is at least 1, so a cell that goes on to split has two or more triangles and
  // neither half is empty.
  if (count <= build.leaf) {
    TREE_CELL_DATA& cell = build.out.cells[size_t(at)];
    // The range holds triangle numbers, not vertex indices: triangle 5 takes entries 15, 16 and 17
    // of the index list.
    for (uint32_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) cell.indices.push_back(build.indices[size_t(first[i]) * 3 + size_t(k)]);
    FitCellBox(cell, build.vertices);
    return at;
  }
  VECTOR lo = build.centroids[first[0]], hi = lo;
  for (uint32_t i = 1; i < count; ++i) {
    const VECTOR& c = build.centroids[first[i]];
    lo.Set(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
    hi.Set(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
  }
  const VECTOR extent = hi - lo;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
  const uint32_t half = count / 2;
  // Only the division around the middle matters, so a full sort is not needed. Splitting by count
  // also separates triangles with equal centroids: 5 triangles always become 2 and 3.
  std::nth_element(first, first + half, first + count, [&build, axis](uint32_t a, uint32_t b) {
    return CentroidAxis(build.centroids[a], axis) < CentroidAxis(build.centroids[b], axis);
  });
  const int32_t left = BuildCell(build, first, half);
  const int32_t right = BuildCell(build, first + half, count - half);
  // The reference is taken only now because the recursive calls append cells and may move the
  // vector's storage.
  TREE_CELL_DATA& cell = build.out.cells[size_t(at)];
  cell.children[0] = left;
  cell.children[1] = right;
  const TREE_CELL_DATA& a = build.out.cells[size_t(left)];
  const TREE_CELL_DATA& b = build.out.cells[size_t(right)];
  for (int k = 0; k < 6; k += 2) {
    cell.box[k] = std::min(a.box[k], b.box[k]);
    cell.box[k + 1] = std::max(a.box[k + 1], b.box[k + 1]);
  }
  return at;
}

void WriteCell(KCORE::IO_STREAM& out, const TREE_DATA& tree, int32_t at, bool shortIndices) {
  const TREE_CELL_DATA& cell = tree.cells[size_t(at)];
  for (float f : cell.box) out.PutFloat(f);
  out.PutUInt(static_cast<uint32_t>(cell.indices.size()));
  for (uint32_t i : cell.indices) {
    // The cast keeps the low 16 bits, so index 65536 would come out as 0; the short forms need
    // indices up to 65535.
    if (shortIndices)
      out.PutUShort(static_cast<uint16_t>(i));
    else
      out.PutUInt(i);
  }
  // Children count only as a pair; a cell with one child is written as having none.
  const bool children = cell.children[0] >= 0 && cell.children[1] >= 0;
  // A childrenByte that is set replaces only this byte. With value 2 and two children, 2 is
  // written and both child cells still follow.
  out.PutUChar(cell.childrenByte != 0 ? cell.childrenByte : children ? 1 : 0);
  if (!children) return;
  WriteCell(out, tree, cell.children[0], shortIndices);
  WriteCell(out, tree, cell.children[1], shortIndices);
}

}  // namespace

// A cell without triangles keeps the box it already has.
void FitCellBox(TREE_CELL_DATA& cell, const std::vector<VECTOR>& vertices) {
  if (cell.indices.empty()) return;
  const VECTOR& v0 = vertices[cell.indices[0]];
  // Starts from a real vertex, since starting from zeros would stretch the box to the origin.
  float box[6] = {v0.x, v0.x, v0.y, v0.y, v0.z, v0.z};
  for (uint32_t i : cell.indices) {
    const VECTOR& v = vertices[i];
    const float c[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      box[2 * k] = std::min(box[2 * k], c[k]);
      box[2 * k + 1] = std::max(box[2 * k + 1], c[k]);
    }
  }
  std::copy(box, box + 6, cell.box);
}

void FitBoxes(TREE_DATA& tree) {
  // Walks backwards so that the boxes of the children are final before their parent reads them.
  for (size_t at = tree.cells.size(); at-- > 0;) {
    TREE_CELL_DATA& cell = tree.cells[at];
    bool any = !cell.indices.empty();
    if (any) FitCellBox(cell, tree.vertices);
    for (int32_t child : cell.children) {
      if (child < 0) continue;
      const TREE_CELL_DATA& c = tree.cells[size_t(child)];
      for (int k = 0; k < 6; k += 2) {
        // The first box of a cell without triangles is copied, not merged. Merging a child
        // spanning 5 to 7 into the default zero box would give 0 to 7.
        cell.box[k] = any ? std::min(cell.box[k], c.box[k]) : c.box[k];
        cell.box[k + 1] = any ? std::max(cell.box[k + 1], c.box[k + 1]) : c.box[k + 1];
      }
      any = true;
    }
  }
}

TREE_DATA BuildMedianTree(const std::vector<VECTOR>& vertices, const std::vector<uint32_t>& indices,
                          uint32_t leafTriangles) {
  TREE_DATA tree;
  tree.vertices = vertices;
  const uint32_t triangles = static_cast<uint32_t>(indices.size() / 3);
  if (vertices.empty()) return tree;
  // A leaf size of 0 would never end: one triangle would split into 0 and 1 again and again.
  TREE_BUILD build{vertices, indices, std::max(leafTriangles, 1u), {}, tree};
  build.centroids.resize(triangles);
  for (uint32_t t = 0; t < triangles; ++t)
    build.centroids[t] = (vertices[indices[3 * t]] + vertices[indices[3 * t + 1]] + vertices[indices[3 * t + 2]]) *
                         (1.0f / 3.0f);
  std::vector<uint32_t> order(triangles);
  std::iota(order.begin(), order.end(), 0u);
  // A starting size, not a limit: 100 triangles at leaf size 4 reserve 52 cells, while halving
  // down to 3 or 4 per leaf makes 63.
  tree.cells.reserve(size_t(triangles) * 2 / std::max(leafTriangles, 1u) + 2);
  BuildCell(build, order.data(), triangles);
  return tree;
}

void WriteTree(KCORE::IO_STREAM& out, const TREE_DATA& tree, TREE_FORM form) {
  out.PutUInt(static_cast<uint32_t>(tree.vertices.size()));
  for (const VECTOR& v : tree.vertices) out.PutFloat(v.x).PutFloat(v.y).PutFloat(v.z);
  // A tree without vertices ends after its zero count, with neither flag nor cells.
  if (tree.vertices.empty()) return;
  if (form == TREE_FORM::CURRENT_PLAIN || form == TREE_FORM::CURRENT_COMPRESSED)
    out.PutInt(form == TREE_FORM::CURRENT_COMPRESSED ? 1 : 0);
  if (tree.cells.empty()) return;
  WriteCell(out, tree, 0, form == TREE_FORM::SHORT_INDICES || form == TREE_FORM::CURRENT_COMPRESSED);
}

std::vector<uint8_t> TreeBytes(const TREE_DATA& tree, TREE_FORM form) {
  KCORE::MEM_STREAM out(1024);
  out.SetWriteMode(true);
  WriteTree(out, tree, form);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

std::unique_ptr<M3D::AABB_TREE> MakeTree(const TREE_DATA& tree, TREE_FORM form) {
  std::vector<uint8_t> bytes = TreeBytes(tree, form);
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  auto made = std::make_unique<M3D::AABB_TREE>();
  // Both current forms go through Read because the flag in the stream tells them apart; the two
  // older forms carry no flag and need their own reader.
  const bool read = form == TREE_FORM::SHORT_INDICES ? made->ReadShortIndices(in)
                    : form == TREE_FORM::INT_INDICES ? made->ReadIntIndices(in)
                                                     : made->Read(in);
  if (!read) return nullptr;
  return made;
}

}  // namespace VYN::TEST

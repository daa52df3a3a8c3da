/*
 * Holds a tree of boxes over a triangle mesh and answers ray and vertical probe queries against
 * it. A tree arrives from a stream, from a stored image or through the setters, and all walks
 * share one vertex array that the cells refer to by index. At most one of two roots is set, with
 * 32-bit or 16-bit cell indices, so the readers and walkers are templates on the index type. Both
 * readers check counts, depth and each index while loading, because the walks index the vertices
 * without checking again. A refused load logs its reason and leaves the tree empty.
 */
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"

#include <cstring>
#include <unordered_set>

#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

// Children come in pairs: HasChildren is asked once and then both are dereferenced, so a cell must
// not end up with just one.
template <class INDEX>
void AABB_TREE_CELL_OF<INDEX>::CreateChildren() {
  m_children[0] = std::make_unique<AABB_TREE_CELL_OF>();
  m_children[1] = std::make_unique<AABB_TREE_CELL_OF>();
}

// The member template is defined in this source file, so both index widths are instantiated here
// for other translation units to link against.
template class AABB_TREE_CELL_OF<uint32_t>;
template class AABB_TREE_CELL_OF<uint16_t>;

namespace {

// Box (six floats), index count, has-children byte.
constexpr int64_t TREE_CELL_MIN_BYTES = 24 + 4 + 1;

// Signed 64-bit, so the size checks can compare it with count times width without the product
// wrapping at 32 bits.
int64_t TreeBytesLeft(KCORE::IO_STREAM& stream) { return int64_t(stream.GetSize()) - stream.GetPos(); }

// Reads one cell and its descendants; why names the refusal.
template <class INDEX>
bool ReadTreeCell(KCORE::IO_STREAM& stream, AABB_TREE_CELL_OF<INDEX>& cell, bool shortIndices, uint32_t vertexCount,
                  int32_t depth, const char*& why) {
  // The root has depth 0. The limit bounds the recursion here, and with it that of the walks over
  // the loaded tree.
  if (depth >= AABB_TREE::MAX_DEPTH) {
    why = "cells nested too deep";
    return false;
  }
  if (TreeBytesLeft(stream) < TREE_CELL_MIN_BYTES) {
    why = "a cell is cut short";
    return false;
  }
  cell.GetBox().Read(stream);
  uint32_t count = 0;
  stream.GetUInt(count);
  const int64_t width = shortIndices ? 2 : 4;
  // Tested before the indices are allocated, so a damaged count cannot ask for more memory than
  // the stream could fill. The extra byte is the has-children flag: 6 short indices need 6 * 2 + 1
  // = 13 bytes left.
  if (int64_t(count) * width + 1 > TreeBytesLeft(stream)) {
    why = "more indices than bytes";
    return false;
  }
  cell.AllocIndices(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    // The width in the stream is independent of the cell's own type: short indices may be widened
    // into a 32-bit cell, as form 0 does.
    if (shortIndices) {
      uint16_t shortIndex = 0;
      stream.GetUShort(shortIndex);
      index = shortIndex;
    } else {
      stream.GetUInt(index);
    }
    if (index >= vertexCount) {
      why = "an index names no vertex";
      return false;
    }
    cell.SetIndex(i, index);
  }
  uint8_t children = 0;
  stream.GetUChar(children);
  // Only the value 1 announces children; any other byte makes the cell a leaf.
  if (children != 1) return true;
  cell.CreateChildren();
  // Child 0 and its whole subtree come before child 1 in the stream, so this order is fixed. A
  // refusal in the first stops the second, which keeps the first reason in why.
  return ReadTreeCell(stream, *cell.GetChild(0), shortIndices, vertexCount, depth + 1, why) &&
         ReadTreeCell(stream, *cell.GetChild(1), shortIndices, vertexCount, depth + 1, why);
}

// Reads indices i to i + 2 unchecked; the callers' loop condition guarantees that they exist.
template <class INDEX>
TRIANGLE CellTriangle(const VECTOR* vertices, const INDEX* indices, uint32_t i) {
  return TRIANGLE(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]);
}

template <class INDEX>
bool RayWalk(const AABB_TREE_CELL_OF<INDEX>& cell, const VECTOR* vertices, RAY_CAST_PARAMETERS& query,
             const RAY& ray) {
  VECTOR entry;
  if (!cell.GetBox().IntersectRay(ray, entry)) return false;
  const float best = query.bestDistance;
  // Compared as squares to spare a root: with a best distance of 10, a box entered at 12 gives 144
  // > 100 and is skipped with its subtree. The best distance is read from the query again at each
  // cell, so a hit that lowers it prunes the cells visited later.
  if ((entry - ray.origin).GetSquareLength() > best * best) return false;
  bool accepted = false;
  const uint32_t count = cell.GetIndexCount();
  const INDEX* indices = cell.GetIndices();
  // Written as i + 2 < count because count - 2 would wrap for an unsigned count below 2. One or
  // two leftover indices are ignored.
  for (uint32_t i = 0; i + 2 < count; i += 3) {
    const TRIANGLE triangle = CellTriangle(vertices, indices, i);
    float distance = 0.0f;
    if (IntersectRayTriangleCulled(ray, triangle, distance) && query.SubmitTriangleHit(triangle, distance))
      accepted = true;
  }
  if (accepted) return true;
  if (!cell.HasChildren()) return false;
  // Both results are taken before they are combined: calling the walks inside the || would skip
  // child 1 after a hit in child 0, although child 1 may hold a nearer one.
  const bool first = RayWalk(*cell.GetChild(0), vertices, query, ray);
  const bool second = RayWalk(*cell.GetChild(1), vertices, query, ray);
  return first || second;
}

template <class INDEX>
void VerticalWalk(const AABB_TREE_CELL_OF<INDEX>& cell, const VECTOR* vertices, VERTICAL_RAY& probe, uint8_t& above,
                  uint8_t& below) {
  const KCORE::AABB& box = cell.GetBox();
  const VECTOR& p = probe.point;
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  // The negated form also turns away a point with a NaN coordinate, since each comparison with it
  // is false.
  if (!(p.x >= lo.x && p.x <= hi.x && p.z >= lo.z && p.z <= hi.z)) return;
  // Both reaches are offsets added to the point's height. With p.y = 10, below = -2 and above = 5
  // the band is 8 to 15, so a box from 16 to 20 is skipped; one that just touches the band is
  // walked.
  if (hi.y < p.y + probe.below || lo.y > p.y + probe.above) return;
  const uint32_t count = cell.GetIndexCount();
  const INDEX* indices = cell.GetIndices();
  for (uint32_t i = 0; i + 2 < count; i += 3) probe.IntersectTriangle(CellTriangle(vertices, indices, i), above, below);
  if (!cell.HasChildren()) return;
  VerticalWalk(*cell.GetChild(0), vertices, probe, above, below);
  VerticalWalk(*cell.GetChild(1), vertices, probe, above, below);
}

// ---- stored image ----
// A cell: its box (80), child 0 and child 1, the index list and its count;
// 96 bytes. A vertex takes a 16-byte slot.
constexpr uint32_t CELL_CHILD0_OFFSET = 80;
constexpr uint32_t CELL_CHILD1_OFFSET = 84;
constexpr uint32_t CELL_INDICES_OFFSET = 88;
constexpr uint32_t CELL_COUNT_OFFSET = 92;
constexpr uint32_t CELL_IMAGE_SIZE = 96;
constexpr uint32_t VERTEX_IMAGE_SIZE = 16;
// More vertices or indices than this in an image is damage.
constexpr uint32_t TREE_IMAGE_COUNT_LIMIT = 1u << 26;

// Copied bytewise because an image address need not be aligned for a 32-bit read; the word is
// taken in the machine's own byte order.
uint32_t TreeImageWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

void PutTreeImageWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// One instance serves the whole recursion, so seen covers all cells of the tree and not just one
// branch. A non-null why is the failure signal that DecodeImage tests at the end.
struct CELL_DECODE {
  KCORE::IMAGE_DECODE_CONTEXT* context;
  uint32_t vertexCount;
  std::unordered_set<uint32_t> seen;
  const char* why = nullptr;
};

template <class INDEX>
bool DecodeTreeCell(uint32_t slot, AABB_TREE_CELL_OF<INDEX>& cell, CELL_DECODE& decode, int32_t depth) {
  if (depth >= AABB_TREE::MAX_DEPTH) {
    decode.why = "cells nested too deep";
    return false;
  }
  // A cell named twice would unfold a small image into a huge tree.
  if (!decode.seen.insert(slot).second) {
    decode.why = "a cell is named twice";
    return false;
  }
  const uint8_t* image = decode.context->ResolveBlock(slot, CELL_IMAGE_SIZE);
  if (image == nullptr || !cell.GetBox().RestoreVirtualTable(image, KCORE::AABB::IMAGE_SIZE)) {
    decode.why = "a cell lies outside the image";
    return false;
  }
  const uint32_t count = TreeImageWord(image + CELL_COUNT_OFFSET);
  if (count > 0) {
    // The limit is tested before the multiplication: at most 2^26 indices of 4 bytes make 2^28,
    // which fits the 32-bit size.
    const uint8_t* indices = count <= TREE_IMAGE_COUNT_LIMIT
                                 ? decode.context->ResolveBlock(TreeImageWord(image + CELL_INDICES_OFFSET),
                                                                count * uint32_t(sizeof(INDEX)))
                                 : nullptr;
    if (indices == nullptr) {
      decode.why = "an index list lies outside the image";
      return false;
    }
    cell.AllocIndices(count);
    for (uint32_t i = 0; i < count; ++i) {
      INDEX index = 0;
      std::memcpy(&index, indices + i * sizeof(INDEX), sizeof(INDEX));
      if (index >= decode.vertexCount) {
        decode.why = "an index names no vertex";
        return false;
      }
      cell.SetIndex(i, index);
    }
  }
  const uint32_t child0 = TreeImageWord(image + CELL_CHILD0_OFFSET);
  const uint32_t child1 = TreeImageWord(image + CELL_CHILD1_OFFSET);
  // Slot 0 stands for no child. Both zero is a leaf; a single one is refused, since cells hold
  // either two children or none.
  if (child0 == 0 && child1 == 0) return true;
  if (child0 == 0 || child1 == 0) {
    decode.why = "a cell has one child";
    return false;
  }
  cell.CreateChildren();
  return DecodeTreeCell(child0, *cell.GetChild(0), decode, depth + 1) &&
         DecodeTreeCell(child1, *cell.GetChild(1), decode, depth + 1);
}

// Works bottom-up: a cell's block stores the slots of its children and index list, so those must
// be encoded first. Returns the slot of the cell's own block for its parent, or for the tree's
// root word.
template <class INDEX>
uint32_t EncodeTreeCell(const AABB_TREE_CELL_OF<INDEX>& cell, KCORE::IMAGE_ENCODE_CONTEXT& context) {
  uint32_t slots[3] = {0, 0, 0};
  if (cell.HasChildren()) {
    slots[0] = EncodeTreeCell(*cell.GetChild(0), context);
    slots[1] = EncodeTreeCell(*cell.GetChild(1), context);
  }
  const uint32_t count = cell.GetIndexCount();
  uint32_t end = 0;
  if (count > 0) context.EncodeBlock(cell.GetIndices(), count * uint32_t(sizeof(INDEX)), slots[2], end);
  uint8_t image[CELL_IMAGE_SIZE] = {};
  cell.GetBox().WriteImage(image, KCORE::AABB::IMAGE_SIZE);
  PutTreeImageWord(image + CELL_CHILD0_OFFSET, slots[0]);
  PutTreeImageWord(image + CELL_CHILD1_OFFSET, slots[1]);
  PutTreeImageWord(image + CELL_INDICES_OFFSET, slots[2]);
  PutTreeImageWord(image + CELL_COUNT_OFFSET, count);
  const uint32_t offsets[3] = {CELL_CHILD0_OFFSET, CELL_CHILD1_OFFSET, CELL_INDICES_OFFSET};
  uint32_t used[3], usedSlots[3], n = 0;
  // Only filled slots are handed over, packed to the front. A leaf with indices gives n = 1, with
  // used[0] = 88 and its list's slot beside it.
  for (int i = 0; i < 3; ++i)
    if (slots[i] != 0) {
      used[n] = offsets[i];
      usedSlots[n++] = slots[i];
    }
  uint32_t first = 0;
  context.EncodeBlockWithSlots(image, CELL_IMAGE_SIZE, used, usedSlots, n, first, end);
  return first;
}

}  // namespace

AABB_TREE::~AABB_TREE() { Clear(); }

// The caller receives a raw pointer to a new, empty tree and has to delete it.
AABB_TREE_ABC* AABB_TREE::Make() { return new AABB_TREE(); }

void AABB_TREE::Clear() {
  // Clearing alone would keep the vector's capacity, hence the request to shrink.
  m_vertices.clear();
  m_vertices.shrink_to_fit();
  m_root.reset();
  m_compressedRoot.reset();
}

// Drops the other root to keep at most one set. The vertices stay as they are, so the cells'
// indices must fit the array already held; null leaves the tree without cells.
void AABB_TREE::SetTree(std::unique_ptr<AABB_TREE_CELL> root) {
  m_compressedRoot.reset();
  m_root = std::move(root);
}

void AABB_TREE::SetCompressedTree(std::unique_ptr<AABB_TREE_CELL_COMPRESSED> root) {
  m_root.reset();
  m_compressedRoot = std::move(root);
}

// The address points into the root cell and is valid only until the tree is cleared, reloaded or
// given another root. Null when there are no cells.
const KCORE::AABB* AABB_TREE::GetRootBox() const {
  if (m_compressedRoot != nullptr) return &m_compressedRoot->GetBox();
  return m_root != nullptr ? &m_root->GetBox() : nullptr;
}

bool AABB_TREE::ReadShortIndices(KCORE::IO_STREAM& stream) { return ReadForm(stream, 0); }
bool AABB_TREE::ReadIntIndices(KCORE::IO_STREAM& stream) { return ReadForm(stream, 1); }
bool AABB_TREE::Read(KCORE::IO_STREAM& stream) { return ReadForm(stream, 2); }

// Form 0 reads 16-bit indices into 32-bit cells, form 1 reads 32-bit indices, and form 2 reads a
// flag after the vertices that selects compressed cells when it is not zero.
bool AABB_TREE::ReadForm(KCORE::IO_STREAM& stream, int32_t form) {
  Clear();
  const char* why = nullptr;
  // Captures why by reference, so it logs the reason set just before the call, then discards the
  // vertices already read.
  const auto refuse = [this, form, &why]() {
    LogWarning("AABB_TREE : tree (form %d) refused: %s", form, why);
    Clear();
    return false;
  };
  if (TreeBytesLeft(stream) < 4) {
    why = "no vertex count";
    return refuse();
  }
  uint32_t count = 0;
  stream.GetUInt(count);
  // A vertex takes three floats, 12 bytes; checking first keeps a damaged count from driving the
  // resize.
  if (int64_t(count) * 12 > TreeBytesLeft(stream)) {
    why = "more vertices than bytes";
    return refuse();
  }
  m_vertices.resize(count);
  for (VECTOR& v : m_vertices) {
    v.Set(0.0f, 0.0f, 0.0f);
    stream.GetFloat(v.x).GetFloat(v.y).GetFloat(v.z);
  }
  // Without vertices the read succeeds at once, with no root, and takes neither a cell kind nor
  // cells from the stream.
  if (count == 0) return true;
  bool compressed = false;
  if (form == 2) {
    if (TreeBytesLeft(stream) < 4) {
      why = "no cell kind";
      return refuse();
    }
    int32_t flag = 0;
    stream.GetInt(flag);
    compressed = flag != 0;
  }
  if (compressed) {
    auto root = std::make_unique<AABB_TREE_CELL_COMPRESSED>();
    // The root is built in a local and moved into the member only once its whole subtree has been
    // read.
    if (!ReadTreeCell(stream, *root, true, count, 0, why)) return refuse();
    m_compressedRoot = std::move(root);
  } else {
    auto root = std::make_unique<AABB_TREE_CELL>();
    if (!ReadTreeCell(stream, *root, form == 0, count, 0, why)) return refuse();
    m_root = std::move(root);
  }
  return true;
}

bool AABB_TREE::CastRay(RAY_CAST_PARAMETERS& query) { return CastGivenRay(query, query.ray); }

bool AABB_TREE::CastGivenRay(RAY_CAST_PARAMETERS& query, const RAY& ray) {
  // The query's own ray may change with its hits: walk a copy.
  const RAY walked = ray;
  if (m_compressedRoot != nullptr) return RayWalk(*m_compressedRoot, m_vertices.data(), query, walked);
  if (m_root != nullptr) return RayWalk(*m_root, m_vertices.data(), query, walked);
  return false;
}

void AABB_TREE::CastVerticalRay(VERTICAL_RAY& probe, uint8_t& above, uint8_t& below) {
  if (m_compressedRoot != nullptr)
    VerticalWalk(*m_compressedRoot, m_vertices.data(), probe, above, below);
  else if (m_root != nullptr)
    VerticalWalk(*m_root, m_vertices.data(), probe, above, below);
}

bool AABB_TREE::DecodeImage(const uint8_t* slot, KCORE::IMAGE_DECODE_CONTEXT* context) {
  Clear();
  const uint32_t count = TreeImageWord(slot + 12);
  const uint32_t roots[2] = {TreeImageWord(slot + 4), TreeImageWord(slot + 8)};
  // An all-zero record is an empty tree and succeeds even with a null context, which is what
  // EncodeImage leaves when it has no context.
  if (count == 0 && roots[0] == 0 && roots[1] == 0) return true;
  CELL_DECODE decode{context, count, {}, nullptr};
  const uint8_t* vertices = nullptr;
  // The order matters: the context is tested before it is used, and the count before it is
  // multiplied by 16, where 2^26 vertices still give only 2^30 bytes. Vertices without a root are
  // accepted.
  if (context == nullptr || count > TREE_IMAGE_COUNT_LIMIT || (roots[0] != 0 && roots[1] != 0))
    decode.why = "the tree's slots are inconsistent";
  else if (count > 0 && (vertices = context->ResolveBlock(TreeImageWord(slot), count * VERTEX_IMAGE_SIZE)) == nullptr)
    decode.why = "the vertices lie outside the image";
  if (decode.why == nullptr) {
    m_vertices.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      float xyz[3];
      std::memcpy(xyz, vertices + i * VERTEX_IMAGE_SIZE, sizeof(xyz));
      m_vertices[i].Set(xyz[0], xyz[1], xyz[2]);
    }
    if (roots[1] != 0) {
      auto root = std::make_unique<AABB_TREE_CELL_COMPRESSED>();
      // A failed decode needs no branch here, because it has set why and the test below refuses
      // the tree.
      if (DecodeTreeCell(roots[1], *root, decode, 0)) m_compressedRoot = std::move(root);
    } else if (roots[0] != 0) {
      auto root = std::make_unique<AABB_TREE_CELL>();
      if (DecodeTreeCell(roots[0], *root, decode, 0)) m_root = std::move(root);
    }
  }
  if (decode.why == nullptr) return true;
  LogWarning("AABB_TREE : stored tree refused: %s", decode.why);
  Clear();
  return false;
}

void AABB_TREE::EncodeImage(uint8_t* slot, KCORE::IMAGE_ENCODE_CONTEXT* context) const {
  // Zeroed first, so that fields not written later read as absent.
  std::memset(slot, 0, IMAGE_SIZE);
  if (context == nullptr) return;
  const uint32_t count = GetVertexCount();
  uint32_t vertices = 0, end = 0;
  if (count > 0) {
    // The fourth float of each 16-byte slot stays zero, so the stored bytes depend on the
    // coordinates alone.
    std::vector<uint8_t> bytes(size_t(count) * VERTEX_IMAGE_SIZE, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const float xyz[3] = {m_vertices[i].x, m_vertices[i].y, m_vertices[i].z};
      std::memcpy(bytes.data() + size_t(i) * VERTEX_IMAGE_SIZE, xyz, sizeof(xyz));
    }
    context->EncodeBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), vertices, end);
  }
  PutTreeImageWord(slot, vertices);
  // The record holds the vertex slot at 0, the 32-bit root at 4, the compressed root at 8 and the
  // vertex count at 12. DecodeImage refuses a record with both roots filled.
  if (m_root != nullptr) PutTreeImageWord(slot + 4, EncodeTreeCell(*m_root, *context));
  if (m_compressedRoot != nullptr) PutTreeImageWord(slot + 8, EncodeTreeCell(*m_compressedRoot, *context));
  PutTreeImageWord(slot + 12, count);
}

}  // namespace VYN::M3D

/*
 * Builds, loads, links, searches and draws a tree of rectangles, and carries it to and from a
 * stored image. A chunk goes through ReadQuadtreeV1 into the recursive ReadCell, and the finished
 * root is linked at once; an image goes through DecodeQuadCell, and its leaves are linked later by
 * InstanciateReferences. Cells own their children, while parent and neighbour entries are plain
 * pointers that own nothing, so after a change to the tree's shape LinkNeighbours must run on the
 * root before the lists are used. The walks rely on one rule: m_hasChildren is true only when all
 * four children exist.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Quadtree/Quadtree.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor takes its address, while the definition needs
// ConstructQuadtree, which itself needs the descriptor.
void InitQuadtreeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_quadtreeDescriptor(VYN_STRING(""), QUADTREE::CLASS_ID,
                                                   "2F002168-B1CD-39CA-A64E-434FF4A8B788",
                                                   static_cast<int32_t>(sizeof(QUADTREE)), &InitQuadtreeClass,
                                                   VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

// Constructs in memory the caller already holds, sized by the sizeof given to the descriptor; the
// arguments pointer is the object's handle.
int32_t ConstructQuadtree(void* self, void*, void* arguments) {
  new (self) QUADTREE(&s_quadtreeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only and frees no memory, the counterpart of the placement new above. The
// cast goes through COMMUNICATOR first, so self must point at that base.
int32_t DestructQuadtree(void* self, void*, void*) {
  static_cast<QUADTREE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~QUADTREE();
  return 0;
}

void InitQuadtreeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructQuadtree, &DestructQuadtree);
  descriptor->AddChunkReader("QUADTREE", 1, &QUADTREE::ReadChunkV1);
}

// State, rectangle, has-children byte.
constexpr int64_t QUAD_CELL_MIN_BYTES = 4 + 16 + 1;
// Makes neighbouring cells overlap slightly in FindLeaf, so that a point on a shared edge, or just
// off the outer border, still finds a leaf.
constexpr float QUAD_FIND_SLACK = 0.1f;

// Signed 64-bit arithmetic: a position past the end gives a negative count, which fails the size
// checks instead of wrapping to a huge one.
int64_t QuadBytesLeft(KCORE::IO_STREAM& stream) { return int64_t(stream.GetSize()) - stream.GetPos(); }

// Equal bounds pass, so a rectangle of zero width or height is accepted; only inverted or NaN ones
// fail.
bool IsSoundRectangle(float minX, float minY, float maxX, float maxY) {
  // NaN fails every comparison.
  return minX <= maxX && minY <= maxY;
}

// Half the absolute cross product of the two edges leaving p, so the winding of the corners does
// not matter.
float TriangleArea(const KCORE::TRIANGLE2D& t) {
  return std::fabs((t.q.x - t.p.x) * (t.r.y - t.p.y) - (t.r.x - t.p.x) * (t.q.y - t.p.y)) * 0.5f;
}

// The rectangle's second coordinate becomes world z, and y is the drawing height. Points go in as
// pairs, and Display depends on that when it steps through the list by two.
void AddSegment(std::vector<VECTOR>& segments, float x0, float z0, float x1, float z1, float y) {
  segments.push_back(VECTOR(x0, y, z0));
  segments.push_back(VECTOR(x1, y, z1));
}

// The side opposite a search side.
int32_t OppositeSide(int32_t side) { return (side + 2) & 3; }

}  // namespace

// ---- cells ----

QUADTREE_CELL::QUADTREE_CELL() : AABR2D(MATH_MAX_FLOAT, MATH_MAX_FLOAT, -MATH_MAX_FLOAT, -MATH_MAX_FLOAT) {
  UpdateTriangles();
}

// The corners are not sorted: a must be the minimum and b the maximum, as in SetRectangle.
QUADTREE_CELL::QUADTREE_CELL(const POINT2D& a, const POINT2D& b) : AABR2D(a.x, a.y, b.x, b.y) { UpdateTriangles(); }

QUADTREE_CELL::QUADTREE_CELL(const KCORE::AABR2D& rectangle) : AABR2D(rectangle) { UpdateTriangles(); }

QUADTREE_CELL::~QUADTREE_CELL() = default;

void QUADTREE_CELL::SetRectangle(const POINT2D& a, const POINT2D& b) {
  min = a;
  max = b;
  UpdateTriangles();
}

// Cuts the rectangle along the diagonal from min to max. The triangles are copies of the corners,
// so code that writes min or max must call this afterwards or they keep the old shape.
void QUADTREE_CELL::UpdateTriangles() {
  m_triangles[0] = KCORE::TRIANGLE2D{POINT2D(min.x, min.y), POINT2D(min.x, max.y), POINT2D(max.x, max.y)};
  m_triangles[1] = KCORE::TRIANGLE2D{POINT2D(min.x, min.y), POINT2D(max.x, max.y), POINT2D(max.x, min.y)};
}

// For a sound rectangle this equals width times height: 40 by 20 gives 400 + 400 = 800.
float QUADTREE_CELL::GetTriangleArea() const { return TriangleArea(m_triangles[0]) + TriangleArea(m_triangles[1]); }

KCORE::IO_STREAM& QUADTREE_CELL::Read(KCORE::IO_STREAM& stream) {
  const char* why = nullptr;
  if (!ReadCell(stream, 0, why)) LogWarning("QUADTREE_CELL : cell refused: %s", why);
  return stream;
}

// Reads one cell and then, depth first, its children. Depths 0 to 31 are accepted. The old
// children are dropped before any check, so a refusal at whatever level leaves this cell a leaf,
// and the failure passes up through each caller with why still naming the first cause.
bool QUADTREE_CELL::ReadCell(KCORE::IO_STREAM& stream, int32_t depth, const char*& why) {
  for (auto& child : m_children) child.reset();
  m_hasChildren = false;
  if (depth >= MAX_DEPTH) {
    why = "cells nested too deep";
    return false;
  }
  // Covers the fixed 21 bytes in one test, so the six reads that follow need no checks of their
  // own; each child repeats the test for itself.
  if (QuadBytesLeft(stream) < QUAD_CELL_MIN_BYTES) {
    why = "a cell is cut short";
    return false;
  }
  float r[4] = {0, 0, 0, 0};
  stream.GetInt(m_state);
  for (float& f : r) stream.GetFloat(f);
  if (!IsSoundRectangle(r[0], r[1], r[2], r[3])) {
    why = "a rectangle is NaN or inverted";
    return false;
  }
  SetRectangle(POINT2D(r[0], r[1]), POINT2D(r[2], r[3]));
  uint8_t children = 0;
  stream.GetUChar(children);
  if (children != 1) return true;
  // The stream order differs from the quadrant numbering: the third cell read is the upper-left
  // one and goes to index 3, the fourth is the upper-right one and goes to index 2.
  for (QUADRANT q : SEARCH_ORDER) {
    m_children[q] = std::make_unique<QUADTREE_CELL>();
    m_children[q]->m_parent = this;
    if (!m_children[q]->ReadCell(stream, depth + 1, why)) {
      for (auto& child : m_children) child.reset();
      return false;
    }
  }
  // Set only once all four children are complete, because the walks follow the child pointers
  // without a null test.
  m_hasChildren = true;
  return true;
}

// The children take over the state the cell had before the split. Only the width is tested: a cell
// 40 wide has halves of 20 and splits, its children have halves of 10 and still split, and theirs,
// 10 wide, have halves of 5 and are closed. New leaves have empty neighbour lists until
// LinkNeighbours runs.
bool QUADTREE_CELL::Subdivide() {
  if (m_hasChildren) return false;
  const float halfWidth = (max.x - min.x) * 0.5f;
  const float halfHeight = (max.y - min.y) * 0.5f;
  // Written as a negated comparison so that a NaN width also closes the cell.
  if (!(halfWidth >= MIN_HALF_WIDTH)) {
    m_state = STATE_CLOSED;
    return false;
  }
  const POINT2D mid(min.x + halfWidth, min.y + halfHeight);
  m_children[LOWER_LEFT] = std::make_unique<QUADTREE_CELL>(min, mid);
  m_children[LOWER_RIGHT] = std::make_unique<QUADTREE_CELL>(POINT2D(mid.x, min.y), POINT2D(max.x, mid.y));
  m_children[UPPER_LEFT] = std::make_unique<QUADTREE_CELL>(POINT2D(min.x, mid.y), POINT2D(mid.x, max.y));
  m_children[UPPER_RIGHT] = std::make_unique<QUADTREE_CELL>(mid, max);
  // Must come before the cell's own state changes to STATE_SPLIT, or the new leaves would inherit
  // that value.
  for (auto& child : m_children) {
    child->m_parent = this;
    child->m_state = m_state;
  }
  m_hasChildren = true;
  m_state = STATE_SPLIT;
  return true;
}

// The first matching child in search order wins, and the slack makes the children overlap. In a
// root from 0 to 40 split once, the point (20.05, 5) is within the lower-left child's limit of
// 20.1, so that leaf is returned although the point lies past x = 20. A NaN coordinate finds
// nothing.
QUADTREE_CELL* QUADTREE_CELL::FindLeaf(const POINT2D& point) {
  if (!(point.x >= min.x - QUAD_FIND_SLACK && point.x <= max.x + QUAD_FIND_SLACK &&
        point.y >= min.y - QUAD_FIND_SLACK && point.y <= max.y + QUAD_FIND_SLACK))
    return nullptr;
  if (!m_hasChildren) return this;
  for (QUADRANT q : SEARCH_ORDER)
    if (QUADTREE_CELL* found = m_children[q]->FindLeaf(point)) return found;
  return nullptr;
}

// Found by comparing addresses, since a cell does not store its quadrant; -1 means it has no
// parent.
int32_t QUADTREE_CELL::QuadrantInParent() const {
  for (int32_t q = 0; m_parent != nullptr && q < 4; ++q)
    if (m_parent->m_children[q].get() == this) return q;
  return -1;
}

// The neighbour across the left or lower side of the same size, or the
// larger leaf there; null on the tree's border.
QUADTREE_CELL* QUADTREE_CELL::EqualOrLargerNeighbour(int32_t side) {
  // Siblings answer directly; otherwise the search climbs to the parent's neighbour and comes down
  // one level on the mirrored side. Take a root from 0 to 40 whose lower-right quadrant is split:
  // for that quadrant's lower-left child (x from 20 to 30), a left search climbs to the root's
  // lower-left quadrant. If that is a leaf it is returned, being larger; if it is split, its
  // lower-right child (x from 10 to 20) is the neighbour of equal size.
  const int32_t q = QuadrantInParent();
  if (q < 0) return nullptr;
  if (side == SIDE_LEFT) {
    if (q == LOWER_RIGHT) return m_parent->GetChild(LOWER_LEFT);
    if (q == UPPER_RIGHT) return m_parent->GetChild(UPPER_LEFT);
    QUADTREE_CELL* node = m_parent->EqualOrLargerNeighbour(side);
    if (node == nullptr || !node->m_hasChildren) return node;
    return node->GetChild(q == LOWER_LEFT ? LOWER_RIGHT : UPPER_RIGHT);
  }
  if (q == UPPER_LEFT) return m_parent->GetChild(LOWER_LEFT);
  if (q == UPPER_RIGHT) return m_parent->GetChild(LOWER_RIGHT);
  QUADTREE_CELL* node = m_parent->EqualOrLargerNeighbour(side);
  if (node == nullptr || !node->m_hasChildren) return node;
  return node->GetChild(q == LOWER_LEFT ? UPPER_LEFT : UPPER_RIGHT);
}

// The leaves of this cell that touch its edge facing the searching leaf:
// its right edge for a left search, its upper edge for a lower one.
void QUADTREE_CELL::CollectAlongEdge(int32_t side, std::vector<QUADTREE_CELL*>& out) {
  // The side is the direction of the search, so the children visited are those on the opposite
  // edge. A single large leaf can thus collect several small ones.
  if (!m_hasChildren) {
    out.push_back(this);
    return;
  }
  if (side == SIDE_LEFT) {
    m_children[LOWER_RIGHT]->CollectAlongEdge(side, out);
    m_children[UPPER_RIGHT]->CollectAlongEdge(side, out);
  } else {
    m_children[UPPER_LEFT]->CollectAlongEdge(side, out);
    m_children[UPPER_RIGHT]->CollectAlongEdge(side, out);
  }
}

// A separate pass over the whole subtree, because LinkLeaves also writes into the lists of other
// leaves; emptying each list during linking would lose entries already made there.
void QUADTREE_CELL::ClearLeafLists() {
  if (!m_hasChildren) {
    for (auto& list : m_neighbours) list.clear();
    return;
  }
  for (QUADRANT q : SEARCH_ORDER) m_children[q]->ClearLeafLists();
}

// Searching only left and down is enough. Of two leaves sharing a vertical edge, the right one
// finds the left one, and likewise the upper one finds the lower one, so each pair is met once and
// recorded in both lists.
void QUADTREE_CELL::LinkLeaves() {
  if (m_hasChildren) {
    for (QUADRANT q : SEARCH_ORDER) m_children[q]->LinkLeaves();
    return;
  }
  std::vector<QUADTREE_CELL*> found;
  for (int32_t side : {SIDE_LEFT, SIDE_LOWER}) {
    found.clear();
    if (QUADTREE_CELL* neighbour = EqualOrLargerNeighbour(side)) neighbour->CollectAlongEdge(side, found);
    for (QUADTREE_CELL* leaf : found) {
      m_neighbours[side].push_back(leaf);
      // The mirrored entry: left is 3 and (3 + 2) & 3 = 1 is right; lower is 0 and gives 2, upper.
      leaf->m_neighbours[OppositeSide(side)].push_back(this);
    }
  }
}

void QUADTREE_CELL::LinkNeighbours() {
  // All lists emptied first: linking again must not list anything twice.
  ClearLeafLists();
  // The neighbour search climbs through parents, so it can reach leaves outside this subtree whose
  // lists were not emptied. Call this on the root to keep entries from being doubled.
  LinkLeaves();
}

// Resets split cells as well as leaves, unlike ToggleLeafStates, which changes leaves only.
void QUADTREE_CELL::ClearVisited() {
  m_visited = 0;
  if (m_hasChildren)
    for (auto& child : m_children) child->ClearVisited();
}

void QUADTREE_CELL::ToggleLeafStates() {
  if (!m_hasChildren) {
    // A leaf in any state other than closed becomes closed, not just an open one.
    m_state = m_state == STATE_CLOSED ? STATE_OPEN : STATE_CLOSED;
    return;
  }
  for (auto& child : m_children) child->ToggleLeafStates();
}

void QUADTREE_CELL::Copy(const QUADTREE_CELL& other) {
  // Without this test the loop below would destroy the very children it is about to copy.
  if (&other == this) return;
  min = other.min;
  max = other.max;
  m_state = other.m_state;
  m_parent = other.m_parent;
  for (int32_t q = 0; q < 4; ++q) {
    m_children[q].reset();
    if (other.m_children[q] == nullptr) continue;
    m_children[q] = std::make_unique<QUADTREE_CELL>();
    m_children[q]->Copy(*other.m_children[q]);
  }
  UpdateTriangles();
  m_hasChildren = other.m_hasChildren;
  for (int32_t side = 0; side < 4; ++side) m_neighbours[side] = other.m_neighbours[side];
}

void QUADTREE_CELL::AppendOutline(std::vector<VECTOR>& segments, float y) const {
  AddSegment(segments, min.x, min.y, max.x, min.y, y);
  AddSegment(segments, max.x, min.y, max.x, max.y, y);
  AddSegment(segments, max.x, max.y, min.x, max.y, y);
  AddSegment(segments, min.x, max.y, min.x, min.y, y);
  // The state decides here, not the children alone: a closed cell gets its cross and its children
  // are not drawn, and children are followed only when the state is STATE_SPLIT. A closed cell
  // adds six segments, that is 12 points.
  if (m_state == STATE_CLOSED) {
    AddSegment(segments, min.x, min.y, max.x, max.y, y);
    AddSegment(segments, min.x, max.y, max.x, min.y, y);
  } else if (m_state == STATE_SPLIT && m_hasChildren) {
    for (QUADRANT q : SEARCH_ORDER) m_children[q]->AppendOutline(segments, y);
  }
}

// ---- the entity ----

QUADTREE::QUADTREE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_QUADTREE) {}

QUADTREE::~QUADTREE() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* QUADTREE::GetClassDescriptor() { return &s_quadtreeDescriptor; }

void QUADTREE::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* quadtree = dynamic_cast<QUADTREE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || quadtree == nullptr) return;
  quadtree->ReadQuadtreeV1(*stream);
}

// The old root goes first, so a refusal leaves none. The nine bytes checked are two integers and
// the presence byte. A presence byte other than 1 is a valid quadtree without cells. The two
// values are stored before the cells are read and stay even when those are refused.
bool QUADTREE::ReadQuadtreeV1(KCORE::IO_STREAM& stream) {
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  m_root.reset();
  if (QuadBytesLeft(stream) < 9) {
    LogWarning("QUADTREE %d : \"QUADTREE\" version 1 refused: cut short", id);
    return false;
  }
  uint8_t present = 0;
  stream.GetInt(m_firstValue).GetInt(m_secondValue).GetUChar(present);
  if (present != 1) return true;
  auto root = std::make_unique<QUADTREE_CELL>();
  const char* why = nullptr;
  if (!root->ReadCell(stream, 0, why)) {
    LogWarning("QUADTREE %d : \"QUADTREE\" version 1 refused: %s", id, why);
    return false;
  }
  // The cells are handed over only when complete. Moving the pointer does not move the cells, so
  // their parent pointers stay right.
  m_root = std::move(root);
  m_root->LinkNeighbours();
  return true;
}

// Cells decoded from a stored image arrive with empty neighbour lists, and this step fills them.
// After a chunk it repeats the linking, which is harmless because the lists are emptied first.
void QUADTREE::InstanciateReferences(int32_t) {
  if (m_root != nullptr) m_root->LinkNeighbours();
}

bool QUADTREE::IsVisible(void*) {
  const DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer();
  return manager != nullptr && (manager->GetCurrentViewportFlags() & VIEWPORT_OUTLINES) != 0;
}

void QUADTREE::Display(void* context) {
  if (m_root == nullptr || context == nullptr || !IsVisible(context)) return;
  // The context is read as the address of a NODE pointer, so whatever is passed must begin with
  // one.
  NODE* node = *static_cast<NODE**>(context);
  RENDER_CONTEXT* render = RENDER_MANAGER::CurrentContext();
  if (node == nullptr || render == nullptr) return;
  const MATRIX world = node->GetGlobalMatrix();
  render->SetWorldMatrix(&world);
  std::vector<VECTOR> segments;
  m_root->AppendOutline(segments, m_outlineHeight);
  const COLOR_FLOAT green(0.0f, 1.0f, 0.0f, 1.0f);
  for (size_t i = 0; i + 1 < segments.size(); i += 2) render->DrawLine(&segments[i], green);
}

// Removes the first match only; a reference added twice stays listed once. The return is needed,
// as erase invalidates the iterator.
void QUADTREE::RemoveReference(const COM_INSTANCE& reference) {
  for (auto it = m_references.begin(); it != m_references.end(); ++it)
    if (*it == reference) {
      m_references.erase(it);
      return;
    }
}

// ---- stored image ----
// The quadtree: the entity part (24 bytes), the root pointer, the two
// stored values, the outline height and the reference list (8 bytes, not
// carried: references are made at run time). A cell: its rectangle's table
// word and corners (20), state, parent, the four children in quadrant
// order, the has-children byte, the four neighbour vectors (not carried:
// linking makes them again), two triangles and the visited byte; 148 bytes.
constexpr uint32_t QUADTREE_ROOT_OFFSET = 24;
constexpr uint32_t QUAD_CELL_RECT_OFFSET = 4;
constexpr uint32_t QUAD_CELL_STATE_OFFSET = 20;
constexpr uint32_t QUAD_CELL_CHILDREN_OFFSET = 28;
constexpr uint32_t QUAD_CELL_HAS_CHILDREN_OFFSET = 44;
// The has-children byte at 44 is padded to 48; four 12-byte vectors reach 96, two 24-byte
// triangles reach 144, and the visited byte is padded to 148.
constexpr uint32_t QUAD_CELL_IMAGE_SIZE = 148;

namespace {

// Copied bytewise because the address need not be aligned for a 32-bit read.
uint32_t QuadImageWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

bool DecodeQuadCell(uint32_t slot, QUADTREE_CELL& cell, KCORE::IMAGE_DECODE_CONTEXT& context,
                    std::unordered_set<uint32_t>& seen, int32_t depth, const char*& why) {
  if (depth >= QUADTREE_CELL::MAX_DEPTH) {
    why = "cells nested too deep";
    return false;
  }
  // The set is shared by the whole decode, not kept per branch. It stops a cell that names one of
  // its ancestors, and also two parents naming the same block, since each live cell has exactly
  // one owner.
  if (!seen.insert(slot).second) {
    why = "a cell is named twice";
    return false;
  }
  const uint8_t* image = context.ResolveBlock(slot, QUAD_CELL_IMAGE_SIZE);
  if (image == nullptr) {
    why = "a cell lies outside the image";
    return false;
  }
  float r[4];
  std::memcpy(r, image + QUAD_CELL_RECT_OFFSET, sizeof(r));
  if (!IsSoundRectangle(r[0], r[1], r[2], r[3])) {
    why = "a rectangle is NaN or inverted";
    return false;
  }
  cell.SetRectangle(POINT2D(r[0], r[1]), POINT2D(r[2], r[3]));
  cell.SetState(static_cast<int32_t>(QuadImageWord(image + QUAD_CELL_STATE_OFFSET)));
  if (image[QUAD_CELL_HAS_CHILDREN_OFFSET] == 0) return true;
  // Held locally until all four have decoded, so a failure frees them and leaves the cell a leaf.
  std::unique_ptr<QUADTREE_CELL> children[4];
  for (int32_t q = 0; q < 4; ++q) {
    const uint32_t child = QuadImageWord(image + QUAD_CELL_CHILDREN_OFFSET + 4 * q);
    if (child == 0) {
      why = "a split cell misses a child";
      return false;
    }
    children[q] = std::make_unique<QUADTREE_CELL>();
    if (!DecodeQuadCell(child, *children[q], context, seen, depth + 1, why)) return false;
  }
  cell.SetChildren(children);
  return true;
}

uint32_t EncodeQuadCell(const QUADTREE_CELL& cell, KCORE::IMAGE_ENCODE_CONTEXT& context) {
  // Children are encoded first, since this cell's block must hold their slots.
  uint32_t slots[4] = {0, 0, 0, 0};
  if (cell.HasChildren())
    for (int32_t q = 0; q < 4; ++q) slots[q] = EncodeQuadCell(*cell.GetChild(q), context);
  // Parent, neighbours, triangles and visited byte stay zero in the image; decoding sets the
  // parent and triangles again through SetChildren and SetRectangle.
  uint8_t image[QUAD_CELL_IMAGE_SIZE] = {};
  const float r[4] = {cell.min.x, cell.min.y, cell.max.x, cell.max.y};
  std::memcpy(image + QUAD_CELL_RECT_OFFSET, r, sizeof(r));
  const int32_t state = cell.GetState();
  std::memcpy(image + QUAD_CELL_STATE_OFFSET, &state, 4);
  image[QUAD_CELL_HAS_CHILDREN_OFFSET] = cell.HasChildren() ? 1 : 0;
  // Parallel lists of where the child slots sit in the block and what they hold. A split cell
  // passes offsets 28, 32, 36 and 40; a leaf passes none.
  uint32_t offsets[4], used[4], n = 0;
  for (uint32_t q = 0; q < 4; ++q) {
    std::memcpy(image + QUAD_CELL_CHILDREN_OFFSET + 4 * q, &slots[q], 4);
    if (slots[q] == 0) continue;
    offsets[n] = QUAD_CELL_CHILDREN_OFFSET + 4 * q;
    used[n++] = slots[q];
  }
  uint32_t first = 0, end = 0;
  context.EncodeBlockWithSlots(image, QUAD_CELL_IMAGE_SIZE, offsets, used, n, first, end);
  return first;
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_quadtreeImage(KCORE::IMAGE_FAMILY_CLASS, QUADTREE::CLASS_ID,
                                                     QUADTREE::IMAGE_SIZE, "QUADTREE", &QUADTREE::BuildImageLayout);

}  // namespace

// Moves the children out of the caller's array. If one is missing the others are dropped too,
// which keeps the all-or-none rule the walks need.
void QUADTREE_CELL::SetChildren(std::unique_ptr<QUADTREE_CELL> children[4]) {
  for (int32_t q = 0; q < 4; ++q) {
    m_children[q] = std::move(children[q]);
    if (m_children[q] != nullptr) m_children[q]->m_parent = this;
  }
  m_hasChildren = m_children[0] != nullptr && m_children[1] != nullptr && m_children[2] != nullptr &&
                  m_children[3] != nullptr;
  if (!m_hasChildren)
    for (auto& child : m_children) child.reset();
}

void QUADTREE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<QUADTREE>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(KCORE::IMAGE_FIELD{
      QUADTREE_ROOT_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* quadtree = static_cast<QUADTREE*>(static_cast<KCOM::COMMUNICATOR*>(live));
        quadtree->m_root.reset();
        const uint32_t slot = QuadImageWord(source);
        // Slot 0 stands for no root, as the encoder below writes it.
        if (slot == 0 || context == nullptr) return;
        auto root = std::make_unique<QUADTREE_CELL>();
        std::unordered_set<uint32_t> seen;
        const char* why = nullptr;
        if (!DecodeQuadCell(slot, *root, *context, seen, 0, why)) {
          LogWarning("QUADTREE : its stored cells are refused: %s", why);
          return;
        }
        quadtree->m_root = std::move(root);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* quadtree = static_cast<const QUADTREE*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        const uint32_t slot =
            quadtree->m_root != nullptr && context != nullptr ? EncodeQuadCell(*quadtree->m_root, *context) : 0;
        std::memcpy(destination, &slot, 4);
      }});
  layout.AddField(FIELDS::Value<&QUADTREE::m_firstValue>(28));
  layout.AddField(FIELDS::Value<&QUADTREE::m_secondValue>(32));
  layout.AddField(FIELDS::Value<&QUADTREE::m_outlineHeight>(36));
}

}  // namespace VYN::M3D

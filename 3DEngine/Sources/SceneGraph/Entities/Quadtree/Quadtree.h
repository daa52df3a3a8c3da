#pragma once
// M3D::QUADTREE (class 2052, entity kind 13): a region quadtree over the
// horizontal plane (world x and z, kept as the rectangles' x and y): a root
// rectangle split into four equal quadrants, each leaf carrying a state word,
// its two triangles and the lists of its edge-adjacent leaves. It reads the
// chunk "QUADTREE" version 1, links its leaves after reading and again in
// its references step, and draws its cell outlines only in viewports whose
// flag word has bit 25 set.
//
// A cell's children, by quadrant: lower-left (min x, min y), lower-right,
// upper-right, upper-left; the data and the searches take them in the order
// lower-left, lower-right, upper-left, upper-right. A chunk whose cells nest
// deeper than MAX_DEPTH, whose rectangle is NaN or inverted, or which is cut
// short is refused with a warning: the quadtree keeps no root. Main thread
// only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabr2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace M3D {

class QUADTREE_CELL : public KCORE::AABR2D {
 public:
  enum STATE : int32_t { STATE_OPEN = 0, STATE_CLOSED = 1, STATE_SPLIT = 2 };
  enum QUADRANT : int32_t { LOWER_LEFT = 0, LOWER_RIGHT = 1, UPPER_RIGHT = 2, UPPER_LEFT = 3 };
  // Neighbour lists by side.
  enum SIDE : int32_t { SIDE_LOWER = 0, SIDE_RIGHT = 1, SIDE_UPPER = 2, SIDE_LEFT = 3 };
  // The order of the data and of the searches.
  static constexpr QUADRANT SEARCH_ORDER[4] = {LOWER_LEFT, LOWER_RIGHT, UPPER_LEFT, UPPER_RIGHT};
  static constexpr int32_t MAX_DEPTH = 32;
  // Narrower halves than this close a cell instead of splitting it.
  static constexpr float MIN_HALF_WIDTH = 10.0f;

  // The empty rectangle (min +FLT_MAX, max -FLT_MAX).
  QUADTREE_CELL();
  QUADTREE_CELL(const POINT2D& min, const POINT2D& max);
  explicit QUADTREE_CELL(const KCORE::AABR2D& rectangle);
  QUADTREE_CELL(const QUADTREE_CELL&) = delete;
  QUADTREE_CELL& operator=(const QUADTREE_CELL&) = delete;
  ~QUADTREE_CELL() override;

  // The cell's stream form with its children (see the chunk); a refused
  // cell is left without children.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream) override;
  // As Read; false with why set when the data is refused.
  bool ReadCell(KCORE::IO_STREAM& stream, int32_t depth, const char*& why);

  void SetRectangle(const POINT2D& min, const POINT2D& max);
  int32_t GetState() const { return m_state; }
  void SetState(int32_t state) { m_state = state; }
  QUADTREE_CELL* GetParent() const { return m_parent; }
  void SetParent(QUADTREE_CELL* parent) { m_parent = parent; }
  QUADTREE_CELL* GetChild(int32_t quadrant) const { return m_children[quadrant & 3].get(); }
  bool HasChildren() const { return m_hasChildren; }
  std::vector<QUADTREE_CELL*>& GetNeighbours(int32_t side) { return m_neighbours[side & 3]; }
  const std::vector<QUADTREE_CELL*>& GetNeighbours(int32_t side) const { return m_neighbours[side & 3]; }
  const KCORE::TRIANGLE2D& GetTriangle(int32_t i) const { return m_triangles[i & 1]; }
  // The absolute areas of the two triangles added.
  float GetTriangleArea() const;
  uint8_t GetVisited() const { return m_visited; }
  void SetVisited(uint8_t visited) { m_visited = visited; }

  // Splits a cell without children into its four quadrants (state 2); a
  // cell whose half width is below MIN_HALF_WIDTH becomes closed instead.
  bool Subdivide();
  // The leaf holding the point (0.1 of slack on every side), or null.
  QUADTREE_CELL* FindLeaf(const POINT2D& point);
  // Links the leaves below this cell: every leaf's four lists emptied, then
  // each leaf's left and lower neighbours found and listed both ways.
  void LinkNeighbours();
  void ClearVisited();
  void ToggleLeafStates();
  // Rectangle, state and parent copied, children deep-copied, neighbour
  // lists copied as they are.
  void Copy(const QUADTREE_CELL& other);
  // Takes the four children (parents set); fewer than four leave none.
  void SetChildren(std::unique_ptr<QUADTREE_CELL> children[4]);
  // Appends the outline segments (pairs of points at height y, x and z from
  // the rectangle): every cell's edges, a cross for a closed cell, split
  // cells going on into their children.
  void AppendOutline(std::vector<VECTOR>& segments, float y) const;

 private:
  void UpdateTriangles();
  void ClearLeafLists();
  void LinkLeaves();
  void CollectAlongEdge(int32_t side, std::vector<QUADTREE_CELL*>& out);
  QUADTREE_CELL* EqualOrLargerNeighbour(int32_t side);
  int32_t QuadrantInParent() const;

  int32_t m_state = STATE_OPEN;
  QUADTREE_CELL* m_parent = nullptr;
  std::unique_ptr<QUADTREE_CELL> m_children[4];
  bool m_hasChildren = false;
  std::vector<QUADTREE_CELL*> m_neighbours[4];
  KCORE::TRIANGLE2D m_triangles[2];
  uint8_t m_visited = 0;

  friend class QUADTREE;
};

class QUADTREE : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2052;
  static constexpr uint32_t VIEWPORT_OUTLINES = 1u << 25;
  static constexpr uint32_t IMAGE_SIZE = 48;

  QUADTREE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~QUADTREE() override;

  // Re-links the leaves.
  void InstanciateReferences(int32_t kind) override;
  // The outlines, through the node's global matrix.
  void Display(void* context) override;
  // True exactly when the current viewport's flag word has bit 25.
  bool IsVisible(void* context) override;

  // "QUADTREE" version 1; false (warned, no root kept) when refused.
  bool ReadQuadtreeV1(KCORE::IO_STREAM& stream);
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

  QUADTREE_CELL* GetRoot() const { return m_root.get(); }
  void SetRoot(std::unique_ptr<QUADTREE_CELL> root) { m_root = std::move(root); }
  QUADTREE_CELL* FindLeaf(const POINT2D& point) const { return m_root != nullptr ? m_root->FindLeaf(point) : nullptr; }
  int32_t GetFirstValue() const { return m_firstValue; }
  void SetFirstValue(int32_t value) { m_firstValue = value; }
  int32_t GetSecondValue() const { return m_secondValue; }
  void SetSecondValue(int32_t value) { m_secondValue = value; }
  float GetOutlineHeight() const { return m_outlineHeight; }
  void SetOutlineHeight(float height) { m_outlineHeight = height; }
  void AddReference(const COM_INSTANCE& reference) { m_references.push_back(reference); }
  void RemoveReference(const COM_INSTANCE& reference);
  const std::vector<COM_INSTANCE>& GetReferences() const { return m_references; }

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  std::unique_ptr<QUADTREE_CELL> m_root;
  int32_t m_firstValue = 0;
  int32_t m_secondValue = 0;
  float m_outlineHeight = 5.0f;
  std::vector<COM_INSTANCE> m_references;
};

}  // namespace M3D
}  // namespace VYN

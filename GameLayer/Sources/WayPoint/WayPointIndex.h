#pragma once
// SINT::WAY_POINT_INDEX: what a way-point graph's nearest searches read,
// kept where they read it, with a tree over it. The graph hands it the
// way points' global positions in list order and each link's two end
// positions (or that an end has no node), as its accessors read them; the
// index keeps them in flat arrays and builds a bounding-box tree over the
// way points and one over the links. When positions change it takes them in
// and refits its boxes around them (the trees keep their shape); a new set
// of way points or links builds the trees again.
//
// Each search answers exactly what a walk over every way point (or link)
// in list order answers: the least squared distance as the walk's own
// arithmetic computes it (SquareDistance, WAY_POINT_LINK::SegmentSquareDistance),
// a tie keeping the earlier index, a distance that is not below the
// largest float (or not a number) never chosen; -1 when nothing is chosen.
// Way points whose position is not finite can never be chosen and are left
// out of the tree; links with an end that is not finite are tried at every
// search. A branch of a tree is passed over only when no item in it can
// come within the best distance found: for way points the box's distance
// bounds each squared distance from below exactly, for links it does so
// but for the rounding of the segment formula, which a margin covers.
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class WAY_POINT_INDEX {
 public:
  // One link's ends as the graph reads them; `placed` false when an end
  // has no node (the link is never the nearest).
  struct LINK_ENDS {
    VECTOR from;
    VECTOR to;
    bool placed = false;
  };

  // Takes new sets of positions and link ends: the trees are built again.
  void Build(std::vector<VECTOR> positions, std::vector<LINK_ENDS> links);
  // Takes positions and link ends for the same way points and links (the
  // same counts): the boxes of the trees are refitted when any moved.
  // False, with nothing taken, when the counts differ.
  bool Update(const std::vector<VECTOR>& positions, const std::vector<LINK_ENDS>& links);

  int32_t GetWayPointCount() const { return static_cast<int32_t>(m_positions.size()); }
  const VECTOR& GetPosition(int32_t index) const { return m_positions[static_cast<size_t>(index)]; }
  const std::vector<VECTOR>& GetPositions() const { return m_positions; }

  int32_t FindNearestWayPoint(const VECTOR& point) const;
  int32_t FindNearestLink(const VECTOR& point) const;

 private:
  // A node of a tree: the box of the items below it, and either two
  // children (the first at left) or a run [first, first + count) of the
  // tree's item order.
  struct TREE_NODE {
    float low[3];
    float high[3];
    int32_t left = -1;
    int32_t right = -1;
    int32_t first = 0;
    int32_t count = 0;
  };
  struct TREE {
    std::vector<TREE_NODE> nodes;
    std::vector<int32_t> order;
  };
  // An item's box: low and high corners.
  struct ITEM_BOX {
    float low[3];
    float high[3];
  };

  // Leaves of up to leafItems items.
  static void BuildTree(TREE& tree, const std::vector<ITEM_BOX>& boxes, const std::vector<int32_t>& items,
                        int32_t leafItems);
  static int32_t BuildNode(TREE& tree, const std::vector<ITEM_BOX>& boxes, int32_t first, int32_t count,
                           int32_t leafItems);
  static void Refit(TREE& tree, const std::vector<ITEM_BOX>& boxes);
  static void FitNode(TREE& tree, const std::vector<ITEM_BOX>& boxes, int32_t index);
  void BuildBoxes();
  // The way points' positions in the point tree's order.
  void OrderPositions();

  std::vector<VECTOR> m_positions;
  // The positions in the point tree's order: a leaf's points side by side.
  std::vector<VECTOR> m_orderedPositions;
  std::vector<LINK_ENDS> m_links;
  std::vector<ITEM_BOX> m_pointBoxes;
  std::vector<ITEM_BOX> m_linkBoxes;
  TREE m_pointTree;
  TREE m_linkTree;
  // Links with an end that is not finite: tried at every search.
  std::vector<int32_t> m_looseLinks;
};

}  // namespace VYN::SINT

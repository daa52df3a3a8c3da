#include "GameLayer/Sources/WayPoint/WayPointIndex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::SINT {

namespace {

// Items under a leaf at most: the way points of a leaf lie side by side
// (the positions are kept in the tree's order) and are cheap to test, a
// link's test is dearer.
constexpr int32_t POINT_LEAF_ITEMS = 16;
constexpr int32_t LINK_LEAF_ITEMS = 8;
// The deepest a search's pending stack can get: a tree over 2^31 items in
// runs of 8 is at most 29 levels deep, one pending branch a level.
constexpr int32_t PENDING_DEPTH = 64;

bool IsFinite(const VECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Axis(const VECTOR& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The squared distance from the point to the box, with the arithmetic of
// SquareDistance on each axis's gap: for a point of the box it is at most
// what SquareDistance gives, to the last bit (each gap is at most the
// coordinate's difference, and rounding keeps that order).
float BoxSquareDistance(const float low[3], const float high[3], const VECTOR& p) {
  float gap[3];
  for (int axis = 0; axis < 3; ++axis) {
    const float c = Axis(p, axis);
    gap[axis] = c < low[axis] ? low[axis] - c : (c > high[axis] ? c - high[axis] : 0.0f);
  }
  return gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2];
}

// Whether no segment inside a box whose squared distance from the point is
// `boxDistance` (BoxSquareDistance) can come within `best` of the point:
// the box's distance less a margin for the rounding of the segment formula
// (far above its few units in the last place, scaled by the lengths the
// formula works with).
bool SegmentsBeyond(const float low[3], const float high[3], float boxDistance, float best) {
  const double distance = std::sqrt(static_cast<double>(boxDistance));
  double diagonal = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double side = static_cast<double>(high[axis]) - static_cast<double>(low[axis]);
    diagonal += side * side;
  }
  const double margin = 1e-5 * (distance + 2.0 * std::sqrt(diagonal)) + 1e-30;
  const double reach = distance * (1.0 - 1e-6) - margin;
  return reach > 0.0 && reach * reach * (1.0 - 1e-6) > static_cast<double>(best);
}

// The walk's rule: a smaller distance wins, an equal one only from an
// earlier index once something was chosen.
void Consider(float distance, int32_t index, float& best, int32_t& result) {
  if (best > distance || (distance == best && result >= 0 && index < result)) {
    best = distance;
    result = index;
  }
}

// A tree's leaves, nearer branches first: each node the prune test keeps
// (asked again at every node, as the best so far shrinks, with the node's
// box distance from the point, worked out once when its parent is opened)
// is opened, each leaf's items visited in their order (by their place in
// the tree's order).
template <typename TREE_T, typename PRUNE, typename VISIT>
void WalkNearerFirst(const TREE_T& tree, const VECTOR& point, PRUNE beyond, VISIT visit) {
  if (tree.nodes.empty()) return;
  struct PENDING {
    int32_t node;
    float distance;
  };
  PENDING pending[PENDING_DEPTH];
  int32_t depth = 0;
  pending[depth++] = {0, BoxSquareDistance(tree.nodes[0].low, tree.nodes[0].high, point)};
  while (depth > 0) {
    const PENDING next = pending[--depth];
    const auto& node = tree.nodes[static_cast<size_t>(next.node)];
    if (beyond(node, next.distance)) continue;
    if (node.left < 0) {
      for (int32_t i = node.first; i < node.first + node.count; ++i) visit(i);
      continue;
    }
    const auto& left = tree.nodes[static_cast<size_t>(node.left)];
    const auto& right = tree.nodes[static_cast<size_t>(node.right)];
    const float toLeft = BoxSquareDistance(left.low, left.high, point);
    const float toRight = BoxSquareDistance(right.low, right.high, point);
    // The nearer branch is looked at first (pushed last).
    if (toLeft <= toRight) {
      pending[depth++] = {node.right, toRight};
      pending[depth++] = {node.left, toLeft};
    } else {
      pending[depth++] = {node.left, toLeft};
      pending[depth++] = {node.right, toRight};
    }
  }
}

}  // namespace

void WAY_POINT_INDEX::BuildBoxes() {
  m_pointBoxes.resize(m_positions.size());
  for (size_t i = 0; i < m_positions.size(); ++i) {
    const VECTOR& p = m_positions[i];
    ITEM_BOX& box = m_pointBoxes[i];
    box.low[0] = box.high[0] = p.x;
    box.low[1] = box.high[1] = p.y;
    box.low[2] = box.high[2] = p.z;
  }
  m_linkBoxes.resize(m_links.size());
  for (size_t i = 0; i < m_links.size(); ++i) {
    const LINK_ENDS& link = m_links[i];
    ITEM_BOX& box = m_linkBoxes[i];
    for (int axis = 0; axis < 3; ++axis) {
      const float a = Axis(link.from, axis), b = Axis(link.to, axis);
      box.low[axis] = std::min(a, b);
      box.high[axis] = std::max(a, b);
    }
  }
}

void WAY_POINT_INDEX::Build(std::vector<VECTOR> positions, std::vector<LINK_ENDS> links) {
  m_positions = std::move(positions);
  m_links = std::move(links);
  BuildBoxes();
  std::vector<int32_t> points, segments;
  m_looseLinks.clear();
  for (size_t i = 0; i < m_positions.size(); ++i)
    if (IsFinite(m_positions[i])) points.push_back(static_cast<int32_t>(i));
  for (size_t i = 0; i < m_links.size(); ++i) {
    const LINK_ENDS& link = m_links[i];
    if (!link.placed) continue;
    if (IsFinite(link.from) && IsFinite(link.to))
      segments.push_back(static_cast<int32_t>(i));
    else
      m_looseLinks.push_back(static_cast<int32_t>(i));
  }
  BuildTree(m_pointTree, m_pointBoxes, points, POINT_LEAF_ITEMS);
  BuildTree(m_linkTree, m_linkBoxes, segments, LINK_LEAF_ITEMS);
  OrderPositions();
}

void WAY_POINT_INDEX::OrderPositions() {
  m_orderedPositions.resize(m_pointTree.order.size());
  for (size_t i = 0; i < m_pointTree.order.size(); ++i)
    m_orderedPositions[i] = m_positions[static_cast<size_t>(m_pointTree.order[i])];
}

bool WAY_POINT_INDEX::Update(const std::vector<VECTOR>& positions, const std::vector<LINK_ENDS>& links) {
  if (positions.size() != m_positions.size() || links.size() != m_links.size()) return false;
  bool moved = false;
  for (size_t i = 0; i < positions.size() && !moved; ++i) {
    const VECTOR& a = positions[i];
    const VECTOR& b = m_positions[i];
    // Bit for bit: a position that is not a number is the same as itself.
    moved = std::memcmp(&a, &b, sizeof(VECTOR)) != 0;
  }
  for (size_t i = 0; i < links.size() && !moved; ++i) {
    const LINK_ENDS& a = links[i];
    const LINK_ENDS& b = m_links[i];
    moved = a.placed != b.placed || std::memcmp(&a.from, &b.from, sizeof(VECTOR)) != 0 ||
            std::memcmp(&a.to, &b.to, sizeof(VECTOR)) != 0;
  }
  if (!moved) return true;
  // Which items may be chosen can change with the positions (a position
  // that becomes finite, an end that gets a node): then the trees are made
  // again, else their boxes are refitted.
  bool sameItems = true;
  for (size_t i = 0; i < positions.size() && sameItems; ++i)
    sameItems = IsFinite(positions[i]) == IsFinite(m_positions[i]);
  for (size_t i = 0; i < links.size() && sameItems; ++i) {
    const auto kind = [](const LINK_ENDS& l) { return !l.placed ? 0 : IsFinite(l.from) && IsFinite(l.to) ? 1 : 2; };
    sameItems = kind(links[i]) == kind(m_links[i]);
  }
  if (!sameItems) {
    Build(positions, links);
    return true;
  }
  m_positions = positions;
  m_links = links;
  BuildBoxes();
  Refit(m_pointTree, m_pointBoxes);
  Refit(m_linkTree, m_linkBoxes);
  OrderPositions();
  return true;
}

// ---------------------------------------------------------------- trees

void WAY_POINT_INDEX::BuildTree(TREE& tree, const std::vector<ITEM_BOX>& boxes, const std::vector<int32_t>& items,
                                int32_t leafItems) {
  tree.nodes.clear();
  tree.order = items;
  if (items.empty()) return;
  tree.nodes.reserve(2 * items.size() / static_cast<size_t>(leafItems) + 2);
  BuildNode(tree, boxes, 0, static_cast<int32_t>(items.size()), leafItems);
}

int32_t WAY_POINT_INDEX::BuildNode(TREE& tree, const std::vector<ITEM_BOX>& boxes, int32_t first, int32_t count,
                                   int32_t leafItems) {
  const int32_t index = static_cast<int32_t>(tree.nodes.size());
  tree.nodes.emplace_back();
  tree.nodes[static_cast<size_t>(index)].first = first;
  tree.nodes[static_cast<size_t>(index)].count = count;
  FitNode(tree, boxes, index);
  if (count <= leafItems) return index;
  // Split at the median of the box centres along the node's longest side.
  const TREE_NODE& node = tree.nodes[static_cast<size_t>(index)];
  int axis = 0;
  float longest = -1.0f;
  for (int a = 0; a < 3; ++a) {
    const float side = node.high[a] - node.low[a];
    if (side > longest) {
      longest = side;
      axis = a;
    }
  }
  auto begin = tree.order.begin() + first;
  const int32_t half = count / 2;
  std::nth_element(begin, begin + half, begin + count, [&boxes, axis](int32_t a, int32_t b) {
    const ITEM_BOX& x = boxes[static_cast<size_t>(a)];
    const ITEM_BOX& y = boxes[static_cast<size_t>(b)];
    const float cx = x.low[axis] + x.high[axis], cy = y.low[axis] + y.high[axis];
    return cx < cy || (cx == cy && a < b);
  });
  const int32_t left = BuildNode(tree, boxes, first, half, leafItems);
  const int32_t right = BuildNode(tree, boxes, first + half, count - half, leafItems);
  tree.nodes[static_cast<size_t>(index)].left = left;
  tree.nodes[static_cast<size_t>(index)].right = right;
  tree.nodes[static_cast<size_t>(index)].count = 0;
  return index;
}

void WAY_POINT_INDEX::FitNode(TREE& tree, const std::vector<ITEM_BOX>& boxes, int32_t index) {
  TREE_NODE& node = tree.nodes[static_cast<size_t>(index)];
  for (int axis = 0; axis < 3; ++axis) {
    node.low[axis] = FLT_MAX;
    node.high[axis] = -FLT_MAX;
  }
  if (node.left >= 0) {
    for (const int32_t child : {node.left, node.right}) {
      const TREE_NODE& c = tree.nodes[static_cast<size_t>(child)];
      for (int axis = 0; axis < 3; ++axis) {
        node.low[axis] = std::min(node.low[axis], c.low[axis]);
        node.high[axis] = std::max(node.high[axis], c.high[axis]);
      }
    }
    return;
  }
  for (int32_t i = node.first; i < node.first + node.count; ++i) {
    const ITEM_BOX& box = boxes[static_cast<size_t>(tree.order[static_cast<size_t>(i)])];
    for (int axis = 0; axis < 3; ++axis) {
      node.low[axis] = std::min(node.low[axis], box.low[axis]);
      node.high[axis] = std::max(node.high[axis], box.high[axis]);
    }
  }
}

void WAY_POINT_INDEX::Refit(TREE& tree, const std::vector<ITEM_BOX>& boxes) {
  // Children come after their parent: fitting from the last node back
  // fits every child before its parent.
  for (int32_t i = static_cast<int32_t>(tree.nodes.size()) - 1; i >= 0; --i) FitNode(tree, boxes, i);
}

// ---------------------------------------------------------------- searches

int32_t WAY_POINT_INDEX::FindNearestWayPoint(const VECTOR& point) const {
  float best = FLT_MAX;
  int32_t result = -1;
  if (!IsFinite(point)) {
    // Every distance is infinite or not a number: the walk chooses none,
    // and so does this one.
    for (size_t i = 0; i < m_positions.size(); ++i)
      Consider(SquareDistance(m_positions[i], point), static_cast<int32_t>(i), best, result);
    return result;
  }
  WalkNearerFirst(
      m_pointTree, point,
      [&](const TREE_NODE&, float distance) { return distance > best; },
      [&](int32_t place) {
        Consider(SquareDistance(m_orderedPositions[static_cast<size_t>(place)], point),
                 m_pointTree.order[static_cast<size_t>(place)], best, result);
      });
  return result;
}

int32_t WAY_POINT_INDEX::FindNearestLink(const VECTOR& point) const {
  float best = FLT_MAX;
  int32_t result = -1;
  const auto consider = [&](int32_t index) {
    const LINK_ENDS& link = m_links[static_cast<size_t>(index)];
    Consider(M3D::WAY_POINT_LINK::SegmentSquareDistance(link.from, link.to, point), index, best, result);
  };
  if (!IsFinite(point)) {
    for (size_t i = 0; i < m_links.size(); ++i)
      if (m_links[i].placed) consider(static_cast<int32_t>(i));
    return result;
  }
  for (const int32_t index : m_looseLinks) consider(index);
  WalkNearerFirst(
      m_linkTree, point,
      [&](const TREE_NODE& node, float distance) { return SegmentsBeyond(node.low, node.high, distance, best); },
      [&](int32_t place) { consider(m_linkTree.order[static_cast<size_t>(place)]); });
  return result;
}

}  // namespace VYN::SINT

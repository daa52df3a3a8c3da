#pragma once
// SINT::ASTAR_NODE: one record of the way-point path search (a plain,
// copyable record): a way point's scene node, g (the length of the path
// from the start point to that node), h (the straight distance from the
// node to the goal point) and the record it was reached from (null for a
// start record). Records are ordered by f = g + h. Positions are the nodes'
// global positions; a reference that names no node stands at the origin.

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace M3D {
class NODE;
class WAY_POINT;
}  // namespace M3D
namespace SINT {

class ASTAR_NODE {
 public:
  ASTAR_NODE() = default;
  // InitStart in one step.
  ASTAR_NODE(const COM_INSTANCE& node, const VECTOR& start, const VECTOR& goal) { InitStart(node, start, goal); }
  // InitFrom in one step.
  ASTAR_NODE(const COM_INSTANCE& node, ASTAR_NODE* parent, const VECTOR& goal) { InitFrom(node, parent, goal); }

  // node, no parent, g = |start - node|, h = |node - goal|.
  void InitStart(const COM_INSTANCE& node, const VECTOR& start, const VECTOR& goal);
  // node, the parent, g = parent's g + |parent's node - node|, h = |node -
  // goal|. A null parent counts as a start at the node (g = 0).
  void InitFrom(const COM_INSTANCE& node, ASTAR_NODE* parent, const VECTOR& goal);
  // The same with the parent's node position given (as GetNodePosition
  // reads it).
  void InitFrom(const COM_INSTANCE& node, ASTAR_NODE* parent, const VECTOR& parentPosition, const VECTOR& goal);

  bool HasLowerCost(const ASTAR_NODE& other) const { return m_g + m_h < other.m_g + other.m_h; }
  bool HasSameCost(const ASTAR_NODE& other) const { return m_g + m_h == other.m_g + other.m_h; }

  const COM_INSTANCE& GetNodeReference() const { return m_node; }
  // The scene node (loaded when needed), null for a reference to none.
  M3D::NODE* GetNode() const;
  // The way-point entity of the node, null when the node carries none.
  M3D::WAY_POINT* GetWayPointEntity() const;
  float GetCost() const { return m_g; }
  float GetEstimate() const { return m_h; }
  ASTAR_NODE* GetParent() const { return m_parent; }
  void SetParent(ASTAR_NODE* parent) { m_parent = parent; }
  // Drops the node reference (a record back in the pool holds nothing).
  void ReleaseNode() { m_node.Clear(); }

  // The global position of the node a reference names; the origin when it
  // names none.
  static VECTOR GetNodePosition(const COM_INSTANCE& node);

 private:
  COM_INSTANCE m_node;
  float m_g = 0.0f;
  float m_h = 0.0f;
  ASTAR_NODE* m_parent = nullptr;
};

}  // namespace SINT
}  // namespace VYN

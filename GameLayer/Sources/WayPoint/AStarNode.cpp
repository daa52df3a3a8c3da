/*
 * Fills path-search records with costs measured between node positions in the scene. A start
 * record measures its cost from a free point, while a later one adds one step to the cost its
 * parent already holds, so a parent must be filled before its children.
 */
#include "GameLayer/Sources/WayPoint/AStarNode.h"

#include <cmath>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::SINT {

VECTOR ASTAR_NODE::GetNodePosition(const COM_INSTANCE& node) {
  M3D::NODE* scene = node.IsNull() ? nullptr : M3D::NODE::From(node);
  return scene != nullptr ? scene->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
}

void ASTAR_NODE::InitStart(const COM_INSTANCE& node, const VECTOR& start, const VECTOR& goal) {
  m_node = node;
  m_parent = nullptr;
  const VECTOR position = GetNodePosition(node);
  m_g = Distance(start, position);
  m_h = Distance(position, goal);
}

void ASTAR_NODE::InitFrom(const COM_INSTANCE& node, ASTAR_NODE* parent, const VECTOR& goal) {
  m_node = node;
  m_parent = parent;
  const VECTOR position = GetNodePosition(node);
  // With a parent cost of 5 and nodes 3 apart, g is 8. The sum is fixed here: a later change to
  // the parent's g does not reach this record.
  m_g = parent != nullptr ? parent->m_g + Distance(GetNodePosition(parent->m_node), position) : 0.0f;
  m_h = Distance(position, goal);
}

// Spares the lookup of the parent's position; the result matches the other form as long as
// parentPosition is the parent node's own.
void ASTAR_NODE::InitFrom(const COM_INSTANCE& node, ASTAR_NODE* parent, const VECTOR& parentPosition,
                          const VECTOR& goal) {
  m_node = node;
  m_parent = parent;
  const VECTOR position = GetNodePosition(node);
  m_g = parent != nullptr ? parent->m_g + Distance(parentPosition, position) : 0.0f;
  m_h = Distance(position, goal);
}

M3D::NODE* ASTAR_NODE::GetNode() const { return m_node.IsNull() ? nullptr : M3D::NODE::From(m_node); }

M3D::WAY_POINT* ASTAR_NODE::GetWayPointEntity() const {
  M3D::NODE* node = GetNode();
  return node != nullptr ? KCOM::OfClass<M3D::WAY_POINT>(node->GetEntity()) : nullptr;
}

}  // namespace VYN::SINT

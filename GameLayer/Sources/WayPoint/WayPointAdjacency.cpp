/*
 * Walks a way-point graph breadth first from its seed references and lays the nodes it finds out
 * in flat arrays. Enter gives a node its index when it is first met and queues it; Read takes the
 * queue in order, so the position and way-point arrays stay in step with the indexes. Distances
 * are filled last, when the positions of all neighbours are known.
 */
#include "GameLayer/Sources/WayPoint/WayPointAdjacency.h"

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/WayPoint/AStarNode.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::SINT {

int32_t WAY_POINT_ADJACENCY::IndexOf(const COM_INSTANCE& node) const {
  if (node.IsNull()) return -1;
  const auto found = m_indexes.find(node.GetHandle());
  return found != m_indexes.end() ? found->second : -1;
}

int32_t WAY_POINT_ADJACENCY::Enter(const COM_INSTANCE& node, std::vector<const COM_INSTANCE*>& pending) {
  if (node.IsNull()) return -1;
  // The queue's length is the next free index. If the handle is already in the map, emplace leaves
  // its entry alone and the earlier index is returned.
  const auto [place, added] = m_indexes.emplace(node.GetHandle(), static_cast<int32_t>(pending.size()));
  if (added) pending.push_back(&node);
  return place->second;
}

bool WAY_POINT_ADJACENCY::Read(const std::vector<const COM_INSTANCE*>& seeds) {
  m_indexes.clear();
  m_seedIndexes.clear();
  m_positions.clear();
  m_wayPoints.clear();
  m_firstNeighbour.clear();
  m_neighbours.clear();
  m_lengths.clear();
  // The references read, by index: each names its node for as long as the
  // read lasts (seeds and link ends are held by their owners).
  std::vector<const COM_INSTANCE*> pending;
  bool missed = false;
  // A null seed still gets an entry, so places keep their meaning: seeds A, null, A, B give 0, -1,
  // 0, 1.
  for (const COM_INSTANCE* seed : seeds) m_seedIndexes.push_back(seed != nullptr ? Enter(*seed, pending) : -1);
  // The queue grows inside this loop, so its size is read again on every pass.
  for (size_t index = 0; index < pending.size(); ++index) {
    const COM_INSTANCE& node = *pending[index];
    m_positions.push_back(ASTAR_NODE::GetNodePosition(node));
    M3D::NODE* scene = M3D::NODE::From(node);
    if (scene != nullptr)
      scene->WatchPlacement();
    else
      missed = true;
    M3D::WAY_POINT* wayPoint = scene != nullptr ? KCOM::OfClass<M3D::WAY_POINT>(scene->GetEntity()) : nullptr;
    m_wayPoints.push_back(wayPoint);
    // Pushed for a node without a way point too, giving it an empty range. For neighbour counts 2,
    // 0 and 1 the array ends as 0, 2, 2, 3, the last entry being added after the loop.
    m_firstNeighbour.push_back(static_cast<int32_t>(m_neighbours.size()));
    if (wayPoint == nullptr) continue;
    for (const M3D::WAY_POINT_LINK* link : wayPoint->ReadLinks()) {
      if (link == nullptr) continue;
      const bool atFrom = !link->from.IsNull() && link->from.GetHandle() == node.GetHandle();
      const int32_t neighbour = Enter(atFrom ? link->to : link->from, pending);
      if (neighbour >= 0) m_neighbours.push_back(neighbour);
    }
  }
  m_firstNeighbour.push_back(static_cast<int32_t>(m_neighbours.size()));
  m_lengths.resize(m_neighbours.size());
  for (size_t node = 0; node + 1 < m_firstNeighbour.size(); ++node)
    for (int32_t k = m_firstNeighbour[node]; k < m_firstNeighbour[node + 1]; ++k)
      m_lengths[static_cast<size_t>(k)] =
          Distance(m_positions[node], m_positions[static_cast<size_t>(m_neighbours[static_cast<size_t>(k)])]);
  return missed;
}

}  // namespace VYN::SINT

#pragma once
// SINT::WAY_POINT_ADJACENCY: what the path search reads of a way-point
// graph, kept in flat arrays. Every scene node the search can reach (the
// graph's way points' nodes, both ends of its links, and whatever the
// links listed on their way-point entities lead to) gets an index in the
// order a walk from those finds it; for each, its global position (as
// ASTAR_NODE::GetNodePosition reads it), its way-point entity (null when
// it carries none) and its neighbours: the other end of each link on its
// entity's list, in list order, null links and null ends left out. Nodes
// are told by their handles, as the search tells them. Beside each
// neighbour, the distance from the node's position to the neighbour's
// (Distance, in that order: the bits the search would compute). No
// reference is
// held: the graph reads it again whenever a handle could name another
// node or a list could have changed (WAY_POINT_GRAPH::CurrentAdjacency);
// every node read is marked for it (M3D::NODE::WatchPlacement).
// Main thread only.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
class COM_HANDLE;
namespace M3D {
class WAY_POINT;
}
namespace SINT {

class WAY_POINT_ADJACENCY {
 public:
  // Reads the nodes reachable from the given references (null ones left
  // out), in that order; true when a reference read named no node.
  bool Read(const std::vector<const COM_INSTANCE*>& seeds);

  int32_t GetNodeCount() const { return static_cast<int32_t>(m_positions.size()); }
  // The node's index, -1 for a null reference or a node not read.
  int32_t IndexOf(const COM_INSTANCE& node) const;
  // The index of the node the seed-th reference given to Read named, -1
  // for a null one or past the last.
  int32_t GetSeedIndex(int32_t seed) const {
    return seed >= 0 && seed < static_cast<int32_t>(m_seedIndexes.size()) ? m_seedIndexes[static_cast<size_t>(seed)]
                                                                          : -1;
  }
  const VECTOR& GetPosition(int32_t index) const { return m_positions[static_cast<size_t>(index)]; }
  M3D::WAY_POINT* GetWayPoint(int32_t index) const { return m_wayPoints[static_cast<size_t>(index)]; }
  // The neighbours of the node: [begin, end) of the neighbour array.
  const int32_t* NeighboursBegin(int32_t index) const {
    return m_neighbours.data() + m_firstNeighbour[static_cast<size_t>(index)];
  }
  const int32_t* NeighboursEnd(int32_t index) const {
    return m_neighbours.data() + m_firstNeighbour[static_cast<size_t>(index) + 1];
  }
  // The distances to the neighbours, beside them: [begin, begin + count).
  const float* LengthsBegin(int32_t index) const {
    return m_lengths.data() + m_firstNeighbour[static_cast<size_t>(index)];
  }

 private:
  int32_t Enter(const COM_INSTANCE& node, std::vector<const COM_INSTANCE*>& pending);

  std::unordered_map<const COM_HANDLE*, int32_t> m_indexes;
  std::vector<int32_t> m_seedIndexes;
  std::vector<VECTOR> m_positions;
  std::vector<M3D::WAY_POINT*> m_wayPoints;
  std::vector<int32_t> m_firstNeighbour;
  std::vector<int32_t> m_neighbours;
  std::vector<float> m_lengths;
};

}  // namespace SINT
}  // namespace VYN

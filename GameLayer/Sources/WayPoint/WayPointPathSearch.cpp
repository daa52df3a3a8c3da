#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "GameLayer/Sources/WayPoint/AStarNode.h"
#include "GameLayer/Sources/WayPoint/WayPointAdjacency.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::SINT {

namespace {

// An entry of the open list: the record, its g + h when it was opened and
// the opening's place in the search (later openings count higher).
struct OPEN_ENTRY {
  float cost;
  uint32_t opened;
  ASTAR_NODE* record;
};

// True when a is expanded after b: a higher cost, or the same cost and
// opened earlier. A cost that is not a number (a way point at a position
// that is none) counts as the lowest, so the order stays a strict one.
bool IsExpandedAfter(const OPEN_ENTRY& a, const OPEN_ENTRY& b) {
  if (a.cost != b.cost) return a.cost > b.cost;
  return a.opened < b.opened;
}

// A record of the search over the graph's flat copy: the node's index
// there, the record it was reached from (-1 for the seed) and g. The
// records are kept in the order they were opened.
struct FLAT_RECORD {
  int32_t node;
  int32_t parent;
  float g;
};

// An entry of the flat search's open list: the record's g + h and its
// index, which is its opening's place in the search.
struct FLAT_OPEN_ENTRY {
  float cost;
  int32_t record;
};

// The order of IsExpandedAfter, as a type: the heap's steps take its test
// in line instead of calling it through a pointer.
struct FLAT_EXPANDED_AFTER {
  bool operator()(const FLAT_OPEN_ENTRY& a, const FLAT_OPEN_ENTRY& b) const {
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.record < b.record;
  }
};

// The nodes a search has opened, by handle: open addressing over a table
// that only grows, each slot stamped with the search that filled it, so
// that a new search empties it by taking a new stamp.
class VISITED_HANDLES {
 public:
  void Clear() {
    if (++m_search == 0) {
      std::fill(m_stamps.begin(), m_stamps.end(), 0u);
      m_search = 1;
    }
    m_count = 0;
  }
  bool Contains(const COM_HANDLE* handle) const {
    if (m_slots.empty()) return false;
    for (size_t i = SlotOf(handle);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_stamps[i] != m_search) return false;
      if (m_slots[i] == handle) return true;
    }
  }
  void Insert(const COM_HANDLE* handle) {
    if (2 * (m_count + 1) > m_slots.size()) Grow();
    for (size_t i = SlotOf(handle);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_stamps[i] != m_search) {
        m_stamps[i] = m_search;
        m_slots[i] = handle;
        ++m_count;
        return;
      }
      if (m_slots[i] == handle) return;
    }
  }

 private:
  size_t SlotOf(const COM_HANDLE* handle) const {
    // Handles are records of one pool: the address bits above the record
    // size, mixed, spread them.
    uint64_t h = reinterpret_cast<uintptr_t>(handle) >> 4;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
  }
  void Grow() {
    std::vector<const COM_HANDLE*> held;
    for (size_t i = 0; i < m_slots.size(); ++i)
      if (m_stamps[i] == m_search) held.push_back(m_slots[i]);
    const size_t size = m_slots.empty() ? 256 : 2 * m_slots.size();
    m_slots.assign(size, nullptr);
    m_stamps.assign(size, 0u);
    m_search = 1;
    m_count = 0;
    for (const COM_HANDLE* handle : held) Insert(handle);
  }

  std::vector<const COM_HANDLE*> m_slots;
  std::vector<uint32_t> m_stamps;
  uint32_t m_search = 1;
  size_t m_count = 0;
};

// The pool, the open list and the visited list: one of each, shared by
// both searches. The open list is a binary heap whose top is the entry
// expanded next (the lowest cost, the newest among equal costs): the order
// of a list sorted by cost with each new record placed before the first of
// no lower cost, at a logarithmic cost per record.
struct PATH_SEARCH_STATE {
  std::vector<std::unique_ptr<ASTAR_NODE>> pool;
  size_t nextFree = 0;
  // Records at and past this index hold no node: none was handed out
  // there since they were last released (the flat search counts records
  // without handing them out).
  size_t heldEnd = 0;
  std::vector<OPEN_ENTRY> open;
  uint32_t openings = 0;
  std::vector<COM_INSTANCE> visited;
  VISITED_HANDLES visitedHandles;
  // The search over the graph's flat copy: its records, open list, and a
  // stamp per node index (the search's stamp when opened).
  std::vector<FLAT_RECORD> flatRecords;
  std::vector<FLAT_OPEN_ENTRY> flatOpen;
  std::vector<uint32_t> flatStamps;
  uint32_t flatSearch = 0;
  // Searches walk the live objects instead of the flat copy.
  bool overObjects = false;
};

PATH_SEARCH_STATE& SearchState() {
  // Never destroyed: searches may run until the program's last moment.
  static PATH_SEARCH_STATE& state = *new PATH_SEARCH_STATE;
  return state;
}

bool IsSameNode(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return !a.IsNull() && !b.IsNull() && a.GetHandle() == b.GetHandle();
}

// Expanded before every open record of no lower g + h.
void InsertOpen(ASTAR_NODE* record) {
  PATH_SEARCH_STATE& state = SearchState();
  float cost = record->GetCost() + record->GetEstimate();
  if (std::isnan(cost)) cost = -std::numeric_limits<float>::infinity();
  state.open.push_back(OPEN_ENTRY{cost, state.openings++, record});
  std::push_heap(state.open.begin(), state.open.end(), IsExpandedAfter);
}

ASTAR_NODE* TakeFront() {
  std::vector<OPEN_ENTRY>& open = SearchState().open;
  std::pop_heap(open.begin(), open.end(), IsExpandedAfter);
  ASTAR_NODE* record = open.back().record;
  open.pop_back();
  return record;
}

void Visit(const COM_INSTANCE& node) {
  PATH_SEARCH_STATE& state = SearchState();
  state.visited.push_back(node);
  state.visitedHandles.Insert(node.GetHandle());
}

bool IsVisited(const COM_INSTANCE& node) { return SearchState().visitedHandles.Contains(node.GetHandle()); }

// The records a search took drop their nodes (the pool holds no object).
void ReleaseTakenRecords() {
  PATH_SEARCH_STATE& state = SearchState();
  const size_t end = std::min({state.nextFree, state.heldEnd, state.pool.size()});
  for (size_t i = 0; i < end; ++i) state.pool[i]->ReleaseNode();
  if (state.heldEnd <= state.nextFree) state.heldEnd = 0;
}

// The search loop from the seed; the record whose node passed the goal
// test, or null when the open list ran empty first. Leaves both lists
// empty.
template <typename GOAL_TEST>
ASTAR_NODE* RunSearch(ASTAR_NODE* seed, const VECTOR& goal, GOAL_TEST isGoal) {
  PATH_SEARCH_STATE& state = SearchState();
  state.open.clear();
  state.openings = 0;
  state.visited.clear();
  state.visitedHandles.Clear();
  InsertOpen(seed);
  if (!seed->GetNodeReference().IsNull()) Visit(seed->GetNodeReference());
  ASTAR_NODE* reached = nullptr;
  while (!state.open.empty()) {
    ASTAR_NODE* record = TakeFront();
    const COM_INSTANCE& node = record->GetNodeReference();
    if (isGoal(node)) {
      reached = record;
      break;
    }
    M3D::WAY_POINT* wayPoint = record->GetWayPointEntity();
    if (wayPoint == nullptr) continue;
    // The record's position, read once for all its neighbours.
    const VECTOR position = ASTAR_NODE::GetNodePosition(node);
    for (M3D::WAY_POINT_LINK* link : wayPoint->ReadLinks()) {
      if (link == nullptr) continue;
      const COM_INSTANCE& neighbour = IsSameNode(link->from, node) ? link->to : link->from;
      if (neighbour.IsNull() || IsVisited(neighbour)) continue;
      ASTAR_NODE* next = TakeSearchRecord();
      next->InitFrom(neighbour, record, position, goal);
      InsertOpen(next);
      Visit(neighbour);
    }
  }
  state.open.clear();
  state.visited.clear();
  state.visitedHandles.Clear();
  return reached;
}

// The seed's record counted as taken, without handing it out: the flat
// search reads none.
void CountSeedRecord() {
  PATH_SEARCH_STATE& state = SearchState();
  state.nextFree = 1;
  if (state.pool.empty()) state.pool.push_back(std::make_unique<ASTAR_NODE>());
}

// A g + h as the open list orders it.
float OpenCost(float g, float h) {
  const float cost = g + h;
  return std::isnan(cost) ? -std::numeric_limits<float>::infinity() : cost;
}

// The search loop of RunSearch over the graph's flat copy, from the seed
// node (its g and h given): the same records opened in the same order.
// The index of the record whose node passed the goal test, -1 when the
// open list ran empty first. The records taken from the pool for the
// search's openings are counted as RunSearch takes them.
template <typename GOAL_TEST>
int32_t RunFlatSearch(const WAY_POINT_ADJACENCY& graph, int32_t seed, float seedCost, float seedEstimate,
                      const VECTOR& goal, GOAL_TEST isGoal) {
  PATH_SEARCH_STATE& state = SearchState();
  std::vector<FLAT_RECORD>& records = state.flatRecords;
  std::vector<FLAT_OPEN_ENTRY>& open = state.flatOpen;
  std::vector<uint32_t>& stamps = state.flatStamps;
  records.clear();
  open.clear();
  if (stamps.size() < static_cast<size_t>(graph.GetNodeCount())) stamps.resize(graph.GetNodeCount(), 0u);
  if (++state.flatSearch == 0) {
    std::fill(stamps.begin(), stamps.end(), 0u);
    state.flatSearch = 1;
  }
  const uint32_t stamp = state.flatSearch;
  records.push_back(FLAT_RECORD{seed, -1, seedCost});
  open.push_back(FLAT_OPEN_ENTRY{OpenCost(seedCost, seedEstimate), 0});
  stamps[static_cast<size_t>(seed)] = stamp;
  int32_t reached = -1;
  while (!open.empty()) {
    std::pop_heap(open.begin(), open.end(), FLAT_EXPANDED_AFTER());
    const int32_t current = open.back().record;
    open.pop_back();
    const int32_t node = records[static_cast<size_t>(current)].node;
    if (isGoal(node)) {
      reached = current;
      break;
    }
    const float cost = records[static_cast<size_t>(current)].g;
    const float* length = graph.LengthsBegin(node);
    for (const int32_t* n = graph.NeighboursBegin(node); n != graph.NeighboursEnd(node); ++n, ++length) {
      const int32_t neighbour = *n;
      if (stamps[static_cast<size_t>(neighbour)] == stamp) continue;
      stamps[static_cast<size_t>(neighbour)] = stamp;
      const VECTOR& at = graph.GetPosition(neighbour);
      const float g = cost + *length;
      const float h = Distance(at, goal);
      const int32_t index = static_cast<int32_t>(records.size());
      records.push_back(FLAT_RECORD{neighbour, current, g});
      open.push_back(FLAT_OPEN_ENTRY{OpenCost(g, h), index});
      std::push_heap(open.begin(), open.end(), FLAT_EXPANDED_AFTER());
    }
  }
  open.clear();
  // One pool record per opening after the seed's.
  const size_t taken = state.nextFree + records.size() - 1;
  while (state.pool.size() < taken) state.pool.push_back(std::make_unique<ASTAR_NODE>());
  state.nextFree = taken;
  return reached;
}

// v divided by its length, or v itself when the length is below 1e-6.
VECTOR Unit(const VECTOR& v) {
  const float length = v.GetLength();
  return length < 1e-6f ? v : v * (1.0f / length);
}

float RadiusOf(const ASTAR_NODE& record) {
  M3D::WAY_POINT* wayPoint = record.GetWayPointEntity();
  return wayPoint != nullptr ? wayPoint->GetRadius() : 0.0f;
}

// FindPath over the flat copy from the seed node (its g and h given) to
// either end of the goal link (-1 for a null end): the path of rounded way
// points, as FindPath writes it. False, with the path empty, when neither
// end is reached.
bool FindFlatPath(const WAY_POINT_ADJACENCY& adjacency, int32_t seedNode, float seedCost, float seedEstimate,
                  const VECTOR& start, const VECTOR& goal, int32_t goalFrom, int32_t goalTo,
                  std::vector<VECTOR>& path) {
  const int32_t found = RunFlatSearch(adjacency, seedNode, seedCost, seedEstimate, goal, [=](int32_t node) {
    return (goalFrom >= 0 && node == goalFrom) || (goalTo >= 0 && node == goalTo);
  });
  if (found < 0) return false;
  const std::vector<FLAT_RECORD>& records = SearchState().flatRecords;
  path.push_back(goal);
  for (int32_t k = found; k >= 0; k = records[static_cast<size_t>(k)].parent) {
    const FLAT_RECORD& record = records[static_cast<size_t>(k)];
    const VECTOR p = adjacency.GetPosition(record.node);
    const M3D::WAY_POINT* wayPoint = adjacency.GetWayPoint(record.node);
    const float r = wayPoint != nullptr ? wayPoint->GetRadius() : 0.0f;
    const VECTOR previous = path.back();
    path.push_back(p + Unit(previous - p) * r);
    if (record.parent >= 0) {
      const VECTOR& from = adjacency.GetPosition(records[static_cast<size_t>(record.parent)].node);
      path.push_back(p + Unit(from - p) * r);
    } else if (SquareDistance(start, p) > r * r) {
      path.push_back(p + Unit(start - p) * r);
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- pool

void InitPathSearchPool() {
  PATH_SEARCH_STATE& state = SearchState();
  while (state.pool.size() < static_cast<size_t>(PATH_SEARCH_POOL_SIZE))
    state.pool.push_back(std::make_unique<ASTAR_NODE>());
}

ASTAR_NODE* TakeSearchRecord() {
  PATH_SEARCH_STATE& state = SearchState();
  if (state.nextFree >= state.pool.size()) state.pool.push_back(std::make_unique<ASTAR_NODE>());
  ASTAR_NODE* record = state.pool[state.nextFree++].get();
  state.heldEnd = std::max(state.heldEnd, state.nextFree);
  *record = ASTAR_NODE();
  return record;
}

void ResetSearchPool() {
  ReleaseTakenRecords();
  SearchState().nextFree = 0;
}

int32_t GetSearchPoolSize() { return static_cast<int32_t>(SearchState().pool.size()); }

int32_t GetSearchRecordsInUse() { return static_cast<int32_t>(SearchState().nextFree); }

void SetPathSearchOverObjects(bool on) { SearchState().overObjects = on; }

// ---------------------------------------------------------------- searches

bool FindPath(const VECTOR& start, const VECTOR& goal, WAY_POINT_GRAPH& graph, std::vector<VECTOR>& path) {
  const int32_t startLink = graph.FindNearestLink(start);
  const int32_t goalLink = graph.FindNearestLink(goal);
  path.clear();
  ResetSearchPool();
  if (startLink == goalLink) {
    path.push_back(goal);
    return true;
  }
  const M3D::WAY_POINT_LINK* first = graph.GetLink(startLink);
  const M3D::WAY_POINT_LINK* last = graph.GetLink(goalLink);
  if (first == nullptr || last == nullptr) return false;

  // The seed is the start link's end nearer to the start (its from end for a
  // one-way link).
  const bool overObjects = SearchState().overObjects;
  if (!overObjects) {
    // Both ends of the start link as the flat copy read them: no record
    // handed out, no node read.
    const WAY_POINT_ADJACENCY& adjacency = graph.CurrentAdjacency();
    const int32_t startFrom = graph.GetLinkEndAdjacencyIndex(startLink, false);
    const int32_t startTo = graph.GetLinkEndAdjacencyIndex(startLink, true);
    if (startFrom >= 0 && startTo >= 0) {
      const VECTOR& a = adjacency.GetPosition(startFrom);
      const VECTOR& b = adjacency.GetPosition(startTo);
      const bool fromB = !WAY_POINT_GRAPH::IsOneWay(*first) && Distance(a, start) >= Distance(b, start);
      const int32_t seedNode = fromB ? startTo : startFrom;
      const VECTOR& at = adjacency.GetPosition(seedNode);
      CountSeedRecord();
      return FindFlatPath(adjacency, seedNode, Distance(start, at), Distance(at, goal), start, goal,
                          graph.GetLinkEndAdjacencyIndex(goalLink, false),
                          graph.GetLinkEndAdjacencyIndex(goalLink, true), path);
    }
  }
  const VECTOR a = ASTAR_NODE::GetNodePosition(first->from);
  const VECTOR b = ASTAR_NODE::GetNodePosition(first->to);
  const bool fromB = !WAY_POINT_GRAPH::IsOneWay(*first) && Distance(a, start) >= Distance(b, start);
  ASTAR_NODE* seed = TakeSearchRecord();
  seed->InitStart(fromB ? first->to : first->from, start, goal);

  // A start link with a null end: the flat copy still searches from a seed
  // it read.
  const WAY_POINT_ADJACENCY& adjacency = graph.CurrentAdjacency();
  const int32_t seedNode = adjacency.IndexOf(seed->GetNodeReference());
  if (!overObjects && seedNode >= 0) {
    const bool found = FindFlatPath(adjacency, seedNode, seed->GetCost(), seed->GetEstimate(), start, goal,
                                    adjacency.IndexOf(last->from), adjacency.IndexOf(last->to), path);
    ReleaseTakenRecords();
    return found;
  }

  ASTAR_NODE* reached = RunSearch(seed, goal, [last](const COM_INSTANCE& node) {
    return IsSameNode(node, last->from) || IsSameNode(node, last->to);
  });
  if (reached == nullptr) {
    ReleaseTakenRecords();
    return false;
  }
  path.push_back(goal);
  for (const ASTAR_NODE* record = reached; record != nullptr; record = record->GetParent()) {
    const VECTOR p = ASTAR_NODE::GetNodePosition(record->GetNodeReference());
    const float r = RadiusOf(*record);
    const VECTOR previous = path.back();
    path.push_back(p + Unit(previous - p) * r);
    if (const ASTAR_NODE* parent = record->GetParent()) {
      path.push_back(p + Unit(ASTAR_NODE::GetNodePosition(parent->GetNodeReference()) - p) * r);
    } else if (SquareDistance(start, p) > r * r) {
      path.push_back(p + Unit(start - p) * r);
    }
  }
  ReleaseTakenRecords();
  return true;
}

bool FindWayPointPath(int32_t from, int32_t to, WAY_POINT_GRAPH& graph, std::vector<VECTOR>& path) {
  path.clear();
  ResetSearchPool();
  if (!graph.IsWayPointIndex(from) || !graph.IsWayPointIndex(to)) return false;
  if (from == to) {
    path.push_back(graph.GetWayPointPosition(from));
    return true;
  }
  if (!SearchState().overObjects) {
    // Both ends as the flat copy read them: no record handed out, no node
    // read.
    const WAY_POINT_ADJACENCY& adjacency = graph.CurrentAdjacency();
    const int32_t seedNode = graph.GetWayPointAdjacencyIndex(from);
    const int32_t goalNode = graph.GetWayPointAdjacencyIndex(to);
    if (seedNode >= 0 && goalNode >= 0) {
      const VECTOR start = adjacency.GetPosition(seedNode);
      const VECTOR goal = adjacency.GetPosition(goalNode);
      CountSeedRecord();
      const int32_t found = RunFlatSearch(adjacency, seedNode, Distance(start, start), Distance(start, goal), goal,
                                          [goalNode](int32_t node) { return node == goalNode; });
      if (found < 0) return false;
      const std::vector<FLAT_RECORD>& records = SearchState().flatRecords;
      size_t length = 0;
      for (int32_t k = found; k >= 0; k = records[static_cast<size_t>(k)].parent) ++length;
      path.resize(length);
      VECTOR* out = path.data();
      for (int32_t k = found; k >= 0; k = records[static_cast<size_t>(k)].parent)
        *out++ = adjacency.GetPosition(records[static_cast<size_t>(k)].node);
      return true;
    }
  }
  // Over the live objects (or a way point without a node, which finds none).
  const COM_INSTANCE fromNode = graph.GetWayPointNode(from);
  const COM_INSTANCE toNode = graph.GetWayPointNode(to);
  if (fromNode.IsNull() || toNode.IsNull()) return false;
  const VECTOR goal = graph.GetWayPointPosition(to);
  ASTAR_NODE* seed = TakeSearchRecord();
  seed->InitStart(fromNode, graph.GetWayPointPosition(from), goal);
  ASTAR_NODE* reached =
      RunSearch(seed, goal, [&toNode](const COM_INSTANCE& node) { return IsSameNode(node, toNode); });
  if (reached == nullptr) {
    ReleaseTakenRecords();
    return false;
  }
  for (const ASTAR_NODE* record = reached; record != nullptr; record = record->GetParent())
    path.push_back(ASTAR_NODE::GetNodePosition(record->GetNodeReference()));
  ReleaseTakenRecords();
  return true;
}

// ---------------------------------------------------------------- curves

void CatmullRomPoint(VECTOR& out, float t, const VECTOR& p0, const VECTOR& p1, const VECTOR& p2, const VECTOR& p3) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float w0 = -0.5f * t3 + t2 - 0.5f * t;
  const float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
  const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  const float w3 = 0.5f * t3 - 0.5f * t2;
  out = p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

void CatmullRomSubdivide(const std::vector<VECTOR>& points, std::vector<VECTOR>& out) {
  // Subdividing a polyline in place reads a copy of it.
  if (&points == &out) {
    const std::vector<VECTOR> copy = points;
    CatmullRomSubdivide(copy, out);
    return;
  }
  out.clear();
  const size_t n = points.size();
  if (n < 2) {
    out = points;
    return;
  }
  out.reserve(4 * (n - 1) + 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    const VECTOR& p0 = points[i > 0 ? i - 1 : 0];
    const VECTOR& p1 = points[i];
    const VECTOR& p2 = points[i + 1];
    const VECTOR& p3 = points[i + 2 < n ? i + 2 : n - 1];
    out.push_back(p1);
    for (float t : {0.25f, 0.5f, 0.75f}) {
      VECTOR point;
      CatmullRomPoint(point, t, p0, p1, p2, p3);
      out.push_back(point);
    }
  }
  out.push_back(points[n - 1]);
}

}  // namespace VYN::SINT

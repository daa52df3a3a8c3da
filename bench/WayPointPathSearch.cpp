// The way-point path search on graphs of 50 to 5,000 way points: the
// engine's FindWayPointPath (way point to way point) and FindPath (point to
// point, rounding each way point on its circle) against Boost.Graph's
// astar_search and a plain A* over std::priority_queue with a closed set
// (both find shortest paths), and a plain A* that keeps the engine's rule
// (a way point joins the visited list when first reached, and keeps the
// way it was first reached by), all answering the same 64 queries per
// iteration. The engine's paths are longer than the shortest by 1 to 3 %:
// the last peer does the engine's work, and before any timing its paths
// are checked to be the engine's, point for point (the program stops on a
// difference); the summary gives engine / that peer for each size.
//
// The graphs: way points on a jittered square grid 30 units apart (radius
// 1), each linked to its right and lower neighbours and, one time in three,
// to its lower-right one; some grid links are left out (never those of the
// first row and column, so every graph is connected). The queries: 64
// random pairs of way points; FindPath gets points 5 units off each of the
// pair's way points.
//
// The rows ...WhileNodesMove do the same with other nodes moved before
// every query (see WALKERS below).
//
// Each row's counter len_ratio is the mean, over the queries, of the
// path's length divided by the shortest one (the engine's search keeps the
// first way a way point is reached by, so its paths can be longer; the two
// peers find shortest paths). For FindPath the shortest runs from the start
// to an end of its nearest link, over the graph, and from an end of the
// goal's nearest link to the goal; its path rounds the way points on their
// circles, so it may come out a little shorter than that.
//
// The engine's rows also count the search records a query takes (records,
// the mean over the queries): the work a query does, apart from where its
// way points lie in memory.
//
// Run: taskset -c N build/bench/bench_WayPointPathSearch --benchmark_repetitions=15
//      --benchmark_enable_random_interleaving=true
// (rows give the min, median and max of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#if __has_include(<boost/graph/astar_search.hpp>)
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#define VYN_BENCH_HAS_BOOST_GRAPH 1
#endif

#include "bench/BenchRatio.h"
#include "bench/BenchWayPointGraph.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace {

using VYN::VECTOR;
using VYN::SINT::WAY_POINT_GRAPH;

constexpr int kQueries = 64;
constexpr float kSpacing = 30.0f;
constexpr float kOffset = 5.0f;

struct XYZ {
  float x, y, z;
};

float Distance(const XYZ& a, const XYZ& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Positions, links, query pairs and FindPath's points, the same for every
// side.
struct LAYOUT {
  std::vector<XYZ> positions;
  std::vector<std::pair<int, int>> links;
  std::vector<std::vector<std::pair<int, float>>> adjacency;
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::pair<XYZ, XYZ>> points;

  explicit LAYOUT(int count) {
    std::mt19937 random(static_cast<uint32_t>(count) * 7919u);
    std::uniform_real_distribution<float> jitter(-8.0f, 8.0f);
    std::uniform_real_distribution<float> height(0.0f, 4.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int i = 0; i < count; ++i) {
      const int row = i / side, column = i % side;
      positions.push_back({column * kSpacing + jitter(random), height(random), row * kSpacing + jitter(random)});
    }
    for (int i = 0; i < count; ++i) {
      const int row = i / side, column = i % side;
      const int right = i + 1, down = i + side, diagonal = i + side + 1;
      // The first row and column always link: the graph stays connected.
      if (column + 1 < side && right < count && (row == 0 || unit(random) > 0.15f)) links.emplace_back(i, right);
      if (down < count && (column == 0 || unit(random) > 0.15f)) links.emplace_back(i, down);
      if (column + 1 < side && diagonal < count && unit(random) < 0.33f) links.emplace_back(i, diagonal);
    }
    adjacency.resize(static_cast<size_t>(count));
    for (const auto& [a, b] : links) {
      const float d = Distance(positions[size_t(a)], positions[size_t(b)]);
      adjacency[size_t(a)].emplace_back(b, d);
      adjacency[size_t(b)].emplace_back(a, d);
    }
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    while (static_cast<int>(pairs.size()) < kQueries) {
      const int a = pick(random), b = pick(random);
      if (a == b) continue;
      pairs.emplace_back(a, b);
      const float u = turn(random), v = turn(random);
      const XYZ& p = positions[size_t(a)];
      const XYZ& q = positions[size_t(b)];
      points.push_back({{p.x + kOffset * std::cos(u), p.y, p.z + kOffset * std::sin(u)},
                        {q.x + kOffset * std::cos(v), q.y, q.z + kOffset * std::sin(v)}});
    }
  }
};

const LAYOUT& Layout(int count) {
  static std::map<int, LAYOUT> layouts;
  auto found = layouts.find(count);
  if (found == layouts.end()) found = layouts.emplace(count, LAYOUT(count)).first;
  return found->second;
}

// ---- the engine ----

WAY_POINT_GRAPH& EngineGraph(int count) {
  static const bool ready = [] {
    VYN::BENCH::PrepareWayPointClasses();
    VYN::SINT::InitPathSearchPool();
    return true;
  }();
  (void)ready;
  return VYN::BENCH::WayPointGraphOf(count, &Layout);
}

VECTOR AsVector(const XYZ& p) { return VECTOR(p.x, p.y, p.z); }
XYZ AsXyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

float PolylineLength(const std::vector<VECTOR>& path) {
  float length = 0.0f;
  for (size_t i = 1; i < path.size(); ++i) length += Distance(AsXyz(path[i - 1]), AsXyz(path[i]));
  return length;
}

// ---- the shortest paths (Dijkstra), for the length ratios ----

std::vector<float> ShortestFrom(const LAYOUT& layout, int source) {
  std::vector<float> distance(layout.positions.size(), std::numeric_limits<float>::infinity());
  using ENTRY = std::pair<float, int>;
  std::priority_queue<ENTRY, std::vector<ENTRY>, std::greater<ENTRY>> open;
  distance[size_t(source)] = 0.0f;
  open.emplace(0.0f, source);
  while (!open.empty()) {
    const auto [d, v] = open.top();
    open.pop();
    if (d > distance[size_t(v)]) continue;
    for (const auto& [w, length] : layout.adjacency[size_t(v)])
      if (d + length < distance[size_t(w)]) {
        distance[size_t(w)] = d + length;
        open.emplace(d + length, w);
      }
  }
  return distance;
}

float ShortestBetween(const LAYOUT& layout, int a, int b) { return ShortestFrom(layout, a)[size_t(b)]; }

// Start to an end of its nearest link, over the graph, then from an end of
// the goal's nearest link to the goal.
float ShortestPointToPoint(const LAYOUT& layout, WAY_POINT_GRAPH& graph, const XYZ& start, const XYZ& goal) {
  const int i = graph.FindNearestLink(AsVector(start));
  const int j = graph.FindNearestLink(AsVector(goal));
  if (i == j) return Distance(start, goal);
  const auto& first = layout.links[size_t(i)];
  const auto& last = layout.links[size_t(j)];
  float best = std::numeric_limits<float>::infinity();
  for (int a : {first.first, first.second}) {
    const std::vector<float> distance = ShortestFrom(layout, a);
    for (int b : {last.first, last.second})
      best = std::min(best, Distance(start, layout.positions[size_t(a)]) + distance[size_t(b)] +
                                Distance(layout.positions[size_t(b)], goal));
  }
  return best;
}

void BM_EngineWayPointPath(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  WAY_POINT_GRAPH& graph = EngineGraph(count);
  std::vector<VECTOR> path;
  double ratio = 0.0;
  double records = 0.0;
  for (const auto& [a, b] : layout.pairs) {
    if (!VYN::SINT::FindWayPointPath(a, b, graph, path)) state.SkipWithError("no path");
    records += VYN::SINT::GetSearchRecordsInUse();
    ratio += PolylineLength(path) / ShortestBetween(layout, a, b);
  }
  for (auto _ : state) {
    for (const auto& [a, b] : layout.pairs) VYN::SINT::FindWayPointPath(a, b, graph, path);
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["records"] = records / kQueries;
  state.counters["len_ratio"] = ratio / kQueries;
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_EngineFindPath(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  WAY_POINT_GRAPH& graph = EngineGraph(count);
  std::vector<VECTOR> path;
  double ratio = 0.0;
  double records = 0.0;
  for (const auto& [start, goal] : layout.points) {
    if (!VYN::SINT::FindPath(AsVector(start), AsVector(goal), graph, path)) state.SkipWithError("no path");
    records += VYN::SINT::GetSearchRecordsInUse();
    // The path runs from the goal back to a point of the seed's circle; the
    // walker then goes on to the start.
    const float length = PolylineLength(path) + Distance(AsXyz(path.back()), start);
    ratio += length / ShortestPointToPoint(layout, graph, start, goal);
  }
  for (auto _ : state) {
    for (const auto& [start, goal] : layout.points)
      VYN::SINT::FindPath(AsVector(start), AsVector(goal), graph, path);
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["records"] = records / kQueries;
  state.counters["len_ratio"] = ratio / kQueries;
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// ---- searches while other nodes move ----

// A game's frame moves its characters before its scripts search: here
// kWalkers nodes, each carrying a node of its own (as a character carries
// its parts), hang from a scene node apart from the graph and are moved
// before every query, on the engine's rows and on the peer's alike (the
// same moves of the engine's nodes), so that the rows differ by the
// search alone. The graph reads none of its own nodes again for them
// (counter reads: the graph's reads of its nodes a query).
constexpr int kWalkers = 16;

class WALKERS {
 public:
  WALKERS() : m_scene((VYN::BENCH::PrepareWayPointClasses(), MakeNode())) {
    for (int i = 0; i < kWalkers; ++i) {
      m_walkers.push_back(MakeNode());
      const VYN::COM_INSTANCE part = MakeNode();
      VYN::M3D::NODE::From(m_walkers.back())->AttachChild(part, false);
      VYN::M3D::NODE::From(m_scene)->AttachChild(m_walkers.back(), false);
      m_parts.push_back(part);
    }
  }
  // One frame: every walker a step on, its part's matrix read (as the
  // frame's display reads it).
  void Move() {
    ++m_frame;
    for (int i = 0; i < kWalkers; ++i) {
      const float x = 3.0f * static_cast<float>(i) + 0.01f * static_cast<float>(m_frame % 1000);
      VYN::M3D::NODE::From(m_walkers[size_t(i)])->SetGlobalPosition(VECTOR(x, 0.0f, -50.0f), false);
      benchmark::DoNotOptimize(VYN::M3D::NODE::From(m_parts[size_t(i)])->GetGlobalMatrix());
    }
  }

 private:
  static VYN::COM_INSTANCE MakeNode() {
    return VYN::COM_INSTANCE(VYN::M3D::NODE::GetClassDescriptor()->CreateInstance());
  }
  VYN::COM_INSTANCE m_scene;
  std::vector<VYN::COM_INSTANCE> m_walkers;
  std::vector<VYN::COM_INSTANCE> m_parts;
  int m_frame = 0;
};

WALKERS& Walkers() {
  static WALKERS walkers;
  return walkers;
}

bool SamePath(const std::vector<VECTOR>& a, const std::vector<VECTOR>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  return true;
}

// The engine's search (SEARCH: the graph, query i, the path) with the
// walkers moved before each query; its paths are first checked against
// those found with nothing moving.
template <typename SEARCH>
void RunEngineWhileNodesMove(benchmark::State& state, SEARCH search) {
  const int count = static_cast<int>(state.range(0));
  WAY_POINT_GRAPH& graph = EngineGraph(count);
  WALKERS& walkers = Walkers();
  std::vector<VECTOR> still, moving;
  for (int i = 0; i < kQueries; ++i) {
    if (!search(graph, i, still)) state.SkipWithError("no path");
    walkers.Move();
    search(graph, i, moving);
    if (!SamePath(still, moving)) {
      state.SkipWithError("a path found while other nodes move differs from the path found with none moving");
      return;
    }
  }
  const int64_t reads = graph.GetNodeReadCount();
  int64_t queries = 0;
  for (auto _ : state) {
    for (int i = 0; i < kQueries; ++i) {
      walkers.Move();
      search(graph, i, moving);
    }
    benchmark::DoNotOptimize(moving.data());
    queries += kQueries;
  }
  state.counters["reads"] = static_cast<double>(graph.GetNodeReadCount() - reads) / static_cast<double>(queries);
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_EngineWayPointPathWhileNodesMove(benchmark::State& state) {
  const LAYOUT& layout = Layout(static_cast<int>(state.range(0)));
  RunEngineWhileNodesMove(state, [&layout](WAY_POINT_GRAPH& graph, int i, std::vector<VECTOR>& path) {
    return VYN::SINT::FindWayPointPath(layout.pairs[size_t(i)].first, layout.pairs[size_t(i)].second, graph, path);
  });
}

void BM_EngineFindPathWhileNodesMove(benchmark::State& state) {
  const LAYOUT& layout = Layout(static_cast<int>(state.range(0)));
  RunEngineWhileNodesMove(state, [&layout](WAY_POINT_GRAPH& graph, int i, std::vector<VECTOR>& path) {
    const auto& [start, goal] = layout.points[size_t(i)];
    return VYN::SINT::FindPath(AsVector(start), AsVector(goal), graph, path);
  });
}

// ---- a plain A*: std::priority_queue, g per way point, a closed set ----

// Length of a path of way points.
float PathLength(const LAYOUT& layout, const std::vector<int>& path) {
  float length = 0.0f;
  for (size_t i = 1; i < path.size(); ++i)
    length += Distance(layout.positions[size_t(path[i - 1])], layout.positions[size_t(path[i])]);
  return length;
}

// A peer's search between the layout's pairs of way points; the counter is
// the mean of its path lengths over the shortest ones.
template <typename SEARCH>
void RunPeerSearch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  SEARCH search(layout);
  double ratio = 0.0;
  for (const auto& [a, b] : layout.pairs) {
    if (!search.Find(a, b)) state.SkipWithError("no path");
    ratio += PathLength(layout, search.path) / ShortestBetween(layout, a, b);
  }
  for (auto _ : state) {
    for (const auto& [a, b] : layout.pairs) search.Find(a, b);
    benchmark::DoNotOptimize(search.path.data());
  }
  state.counters["len_ratio"] = ratio / kQueries;
  state.SetItemsProcessed(state.iterations() * kQueries);
}

struct PLAIN_ASTAR {
  const LAYOUT& layout;
  std::vector<float> g;
  std::vector<int> parent;
  std::vector<char> closed;
  std::vector<int> path;

  explicit PLAIN_ASTAR(const LAYOUT& l) : layout(l) {}

  // The way points from b back to a; false when b cannot be reached.
  bool Find(int a, int b) {
    const size_t n = layout.positions.size();
    g.assign(n, std::numeric_limits<float>::infinity());
    parent.assign(n, -1);
    closed.assign(n, 0);
    path.clear();
    const XYZ& goal = layout.positions[size_t(b)];
    using ENTRY = std::pair<float, int>;
    std::priority_queue<ENTRY, std::vector<ENTRY>, std::greater<ENTRY>> open;
    g[size_t(a)] = 0.0f;
    open.emplace(Distance(layout.positions[size_t(a)], goal), a);
    while (!open.empty()) {
      const int v = open.top().second;
      open.pop();
      if (closed[size_t(v)]) continue;
      closed[size_t(v)] = 1;
      if (v == b) {
        for (int w = b; w != -1; w = parent[size_t(w)]) path.push_back(w);
        return true;
      }
      for (const auto& [w, length] : layout.adjacency[size_t(v)]) {
        if (closed[size_t(w)]) continue;
        const float candidate = g[size_t(v)] + length;
        if (candidate < g[size_t(w)]) {
          g[size_t(w)] = candidate;
          parent[size_t(w)] = v;
          open.emplace(candidate + Distance(layout.positions[size_t(w)], goal), w);
        }
      }
    }
    return false;
  }
};

void BM_PlainAStar(benchmark::State& state) { RunPeerSearch<PLAIN_ASTAR>(state); }

// The plain A* with the same moves of the engine's walkers before each
// query.
void BM_PlainAStarWhileNodesMove(benchmark::State& state) {
  const LAYOUT& layout = Layout(static_cast<int>(state.range(0)));
  PLAIN_ASTAR search(layout);
  WALKERS& walkers = Walkers();
  for (auto _ : state) {
    for (const auto& [a, b] : layout.pairs) {
      walkers.Move();
      search.Find(a, b);
    }
    benchmark::DoNotOptimize(search.path.data());
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// ---- a plain A* with the engine's rule: the first way kept ----

// std::priority_queue of (g + h, opening), the newest first among equal
// costs, and a stamp per way point set when it is first reached: a way
// point reached again later is passed over, whatever the cost of the new
// way. The neighbours in the order of the links, as the graph lists them.
struct FIRST_WAY_ASTAR {
  struct RECORD {
    int node;
    int parent;
    float g;
  };
  struct OPEN {
    float cost;
    int record;
    // Expanded after: a higher cost, or the same cost and opened earlier.
    bool operator<(const OPEN& other) const {
      if (cost != other.cost) return cost > other.cost;
      return record < other.record;
    }
  };
  const LAYOUT& layout;
  std::vector<uint32_t> reached;
  uint32_t search = 0;
  std::vector<RECORD> records;
  std::priority_queue<OPEN> open;
  std::vector<int> path;

  explicit FIRST_WAY_ASTAR(const LAYOUT& l) : layout(l), reached(l.positions.size(), 0u) {}

  // The way points from b back to a; false when b cannot be reached.
  bool Find(int a, int b) {
    path.clear();
    records.clear();
    open = {};
    ++search;
    const XYZ& goal = layout.positions[size_t(b)];
    records.push_back({a, -1, 0.0f});
    open.push({Distance(layout.positions[size_t(a)], goal), 0});
    reached[size_t(a)] = search;
    while (!open.empty()) {
      const int current = open.top().record;
      open.pop();
      const RECORD record = records[size_t(current)];
      if (record.node == b) {
        for (int k = current; k >= 0; k = records[size_t(k)].parent) path.push_back(records[size_t(k)].node);
        return true;
      }
      for (const auto& [w, length] : layout.adjacency[size_t(record.node)]) {
        if (reached[size_t(w)] == search) continue;
        reached[size_t(w)] = search;
        const float g = record.g + length;
        records.push_back({w, current, g});
        open.push({g + Distance(layout.positions[size_t(w)], goal), static_cast<int>(records.size()) - 1});
      }
    }
    return false;
  }
};

void BM_FirstWayAStar(benchmark::State& state) { RunPeerSearch<FIRST_WAY_ASTAR>(state); }

// The engine's way-point paths are those of the plain A* with its rule,
// point for point, on every size.
bool SameWayAsEngine() {
  for (int count : {50, 200, 1000, 5000}) {
    const LAYOUT& layout = Layout(count);
    WAY_POINT_GRAPH& graph = EngineGraph(count);
    FIRST_WAY_ASTAR peer(layout);
    std::vector<VECTOR> path;
    for (size_t q = 0; q < layout.pairs.size(); ++q) {
      const auto& [a, b] = layout.pairs[q];
      const bool engine = VYN::SINT::FindWayPointPath(a, b, graph, path);
      const bool found = peer.Find(a, b);
      bool same = engine == found && path.size() == peer.path.size();
      for (size_t i = 0; same && i < path.size(); ++i) {
        const XYZ& p = layout.positions[size_t(peer.path[i])];
        same = path[i].x == p.x && path[i].y == p.y && path[i].z == p.z;
      }
      if (!same) {
        std::fprintf(stderr, "%d way points, query %zu (%d to %d): the engine's path (%zu points) is not the plain "
                     "first-way A*'s (%zu points)\n", count, q, a, b, path.size(), peer.path.size());
        return false;
      }
    }
    std::printf("%d way points: the engine and the plain first-way A* find the same %d paths\n", count, kQueries);
  }
  return true;
}

// ---- Boost.Graph ----

#ifdef VYN_BENCH_HAS_BOOST_GRAPH

using BOOST_GRAPH = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                          boost::property<boost::edge_weight_t, float>>;
using BOOST_VERTEX = boost::graph_traits<BOOST_GRAPH>::vertex_descriptor;

struct FOUND_GOAL {};

class DISTANCE_HEURISTIC : public boost::astar_heuristic<BOOST_GRAPH, float> {
 public:
  DISTANCE_HEURISTIC(const LAYOUT& layout, BOOST_VERTEX goal) : m_layout(&layout), m_goal(goal) {}
  float operator()(BOOST_VERTEX v) const { return Distance(m_layout->positions[v], m_layout->positions[m_goal]); }

 private:
  const LAYOUT* m_layout;
  BOOST_VERTEX m_goal;
};

class GOAL_VISITOR : public boost::default_astar_visitor {
 public:
  explicit GOAL_VISITOR(BOOST_VERTEX goal) : m_goal(goal) {}
  void examine_vertex(BOOST_VERTEX v, const BOOST_GRAPH&) const {
    if (v == m_goal) throw FOUND_GOAL();
  }

 private:
  BOOST_VERTEX m_goal;
};

struct BOOST_ASTAR {
  const LAYOUT& layout;
  BOOST_GRAPH graph;
  std::vector<BOOST_VERTEX> predecessor;
  std::vector<float> distance;
  std::vector<int> path;

  explicit BOOST_ASTAR(const LAYOUT& l) : layout(l), graph(l.positions.size()) {
    for (const auto& [a, b] : layout.links)
      boost::add_edge(size_t(a), size_t(b), Distance(layout.positions[size_t(a)], layout.positions[size_t(b)]),
                      graph);
    predecessor.resize(boost::num_vertices(graph));
    distance.resize(boost::num_vertices(graph));
  }
  bool Find(int a, int b) {
    path.clear();
    const BOOST_VERTEX goal = size_t(b);
    try {
      boost::astar_search(graph, size_t(a), DISTANCE_HEURISTIC(layout, goal),
                          boost::predecessor_map(boost::make_iterator_property_map(
                                                     predecessor.begin(), boost::get(boost::vertex_index, graph)))
                              .distance_map(boost::make_iterator_property_map(
                                  distance.begin(), boost::get(boost::vertex_index, graph)))
                              .visitor(GOAL_VISITOR(goal)));
    } catch (const FOUND_GOAL&) {
      for (BOOST_VERTEX v = goal;; v = predecessor[v]) {
        path.push_back(static_cast<int>(v));
        if (predecessor[v] == v) break;
      }
      return true;
    }
    return false;
  }
};

void BM_BoostAStar(benchmark::State& state) { RunPeerSearch<BOOST_ASTAR>(state); }

#else

void BM_BoostAStar(benchmark::State& state) {
  state.SkipWithError("Boost.Graph is not installed (Debian's libboost-graph-dev): no astar_search row");
  for (auto _ : state) {
  }
}

#endif

double Smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int count : {50, 200, 1000, 5000}) b->Arg(count);
  b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
}

BENCHMARK(BM_EngineWayPointPath)->Apply(Sizes);
BENCHMARK(BM_EngineFindPath)->Apply(Sizes);
BENCHMARK(BM_BoostAStar)->Apply(Sizes);
BENCHMARK(BM_PlainAStar)->Apply(Sizes);
BENCHMARK(BM_FirstWayAStar)->Apply(Sizes);
BENCHMARK(BM_EngineWayPointPathWhileNodesMove)->Apply(Sizes);
BENCHMARK(BM_EngineFindPathWhileNodesMove)->Apply(Sizes);
BENCHMARK(BM_PlainAStarWhileNodesMove)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  if (!SameWayAsEngine()) return 1;
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_EngineWayPointPath", "BM_FirstWayAStar",
                                      "engine way-point path / plain first-way A*");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// Nearest-link, nearest-way-point and cone queries on way-point graphs of
// 1,000 and 10,000 way points (positions random in a 1,000-unit square,
// each way point linked to the next and to one random way point), answered
// for the same 10,000 random points. The engine's side is the real graph:
// script way points with run-time nodes and engine way points, links owned
// by the graph, the positions read from the nodes into the graph's index
// (kept while no node moves) and the nearest way point and link found
// through its trees. The peer answers the same questions with GLM on plain
// arrays of the same positions and link ends, walking every one, with the
// same arithmetic (squared distance to a segment, squared distance,
// bearings by atan2 in degrees). Since the engine finds the nearest way
// point through a tree, that query races a tree too: nanoflann's k-d tree
// over the same positions (built once, as the engine's index is kept while
// no node moves; leaves of up to 10 points, the lowest index kept among
// equal distances). Each benchmark runs every query point once per
// iteration; the summary gives the engine / peer ratio of CPU time for each
// query and graph size (the nearest way point against both peers).
// Before any timing every query point's answers are compared and the
// program stops on a difference.
//
// Run: taskset -c N bench_WayPointQueries --benchmark_repetitions=15
//      --benchmark_enable_random_interleaving=true
// (rows give the min, median and max of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#ifdef VYN_BENCH_HAS_NANOFLANN
// Among equal distances the lowest index, as the engine answers.
#define NANOFLANN_FIRST_MATCH 1
#include <nanoflann.hpp>
#endif

#include "bench/BenchRatio.h"
#include "bench/BenchWayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"

namespace {

using VYN::VECTOR;
using VYN::SINT::WAY_POINT_GRAPH;

constexpr int kQueries = 10000;
constexpr float kConeLimit = 30.0f;

// The same positions, links and query points for both sides.
struct LAYOUT {
  std::vector<glm::vec3> positions;
  std::vector<std::pair<int, int>> links;
  std::vector<glm::vec3> queries;
  std::vector<glm::vec3> directions;
  explicit LAYOUT(int count) {
    std::mt19937 random(static_cast<uint32_t>(count));
    std::uniform_real_distribution<float> place(0.0f, 1000.0f);
    std::uniform_real_distribution<float> height(0.0f, 10.0f);
    std::uniform_real_distribution<float> turn(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int i = 0; i < count; ++i) positions.emplace_back(place(random), height(random), place(random));
    // Each pair once (the graph refuses a second link between two way
    // points).
    std::set<std::pair<int, int>> linked;
    for (int i = 0; i + 1 < count; ++i) {
      links.emplace_back(i, i + 1);
      linked.emplace(i, i + 1);
    }
    for (int i = 0; i < count; ++i) {
      const int j = pick(random);
      if (j != i && linked.emplace(std::min(i, j), std::max(i, j)).second) links.emplace_back(i, j);
    }
    for (int i = 0; i < kQueries; ++i) {
      queries.emplace_back(place(random), height(random), place(random));
      directions.emplace_back(turn(random), 0.0f, turn(random));
    }
  }
};

const LAYOUT& Layout(int count) {
  static std::map<int, LAYOUT> layouts;
  auto found = layouts.find(count);
  if (found == layouts.end()) found = layouts.emplace(count, LAYOUT(count)).first;
  return found->second;
}

WAY_POINT_GRAPH& EngineGraph(int count) { return VYN::BENCH::WayPointGraphOf(count, &Layout); }

VECTOR AsVector(const glm::vec3& v) { return VECTOR(v.x, v.y, v.z); }

enum QUERY { NEAREST_LINK, NEAREST_WAY_POINT, CONE };

void BM_Engine(benchmark::State& state, QUERY query) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  WAY_POINT_GRAPH& graph = EngineGraph(count);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kQueries; ++i) {
      const VECTOR p = AsVector(layout.queries[i]);
      switch (query) {
        case NEAREST_LINK: sum += graph.FindNearestLink(p); break;
        case NEAREST_WAY_POINT: sum += graph.FindNearestWayPoint(p); break;
        case CONE: sum += graph.FindNearestWayPointInCone(p, AsVector(layout.directions[i]), kConeLimit); break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// ---- the peer: plain arrays and GLM ----

// The positions as the engine's nodes hold them, and the link ends.
struct GLM_GRAPH {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> from, to;
  GLM_GRAPH(const LAYOUT& layout, WAY_POINT_GRAPH& engine) {
    for (int32_t i = 0; i < engine.GetWayPointCount(); ++i) {
      const VECTOR p = engine.GetWayPointPosition(i);
      positions.emplace_back(p.x, p.y, p.z);
    }
    for (const auto& [a, b] : layout.links) {
      from.push_back(positions[size_t(a)]);
      to.push_back(positions[size_t(b)]);
    }
  }
};

const GLM_GRAPH& GlmGraph(int count) {
  static std::map<int, GLM_GRAPH> graphs;
  auto found = graphs.find(count);
  if (found == graphs.end()) found = graphs.emplace(count, GLM_GRAPH(Layout(count), EngineGraph(count))).first;
  return found->second;
}

float SegmentSquareDistance(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 d = b - a;
  const glm::vec3 ap = p - a;
  const float t = glm::dot(d, ap);
  if (t <= 0.0f) return glm::dot(ap, ap);
  const float u = glm::dot(d, d);
  if (t >= u) {
    const glm::vec3 bp = p - b;
    return glm::dot(bp, bp);
  }
  const glm::vec3 r = ap - d * (t / u);
  return glm::dot(r, r);
}

float Degrees(float radians) { return radians * (180.0f / std::numbers::pi_v<float>); }

int GlmNearestLink(const GLM_GRAPH& g, const glm::vec3& p) {
  float best = FLT_MAX;
  int result = -1;
  for (size_t i = 0; i < g.from.size(); ++i) {
    const float d = SegmentSquareDistance(p, g.from[i], g.to[i]);
    if (best > d) {
      best = d;
      result = static_cast<int>(i);
    }
  }
  return result;
}

int GlmNearestWayPoint(const GLM_GRAPH& g, const glm::vec3& p) {
  float best = FLT_MAX;
  int result = -1;
  for (size_t i = 0; i < g.positions.size(); ++i) {
    const glm::vec3 d = g.positions[i] - p;
    const float s = glm::dot(d, d);
    if (best > s) {
      best = s;
      result = static_cast<int>(i);
    }
  }
  return result;
}

int GlmCone(const GLM_GRAPH& g, const glm::vec3& p, const glm::vec3& v, float limit) {
  const float reference = Degrees(std::atan2(v.x, v.z));
  float best = FLT_MAX;
  int result = -1;
  for (size_t i = 0; i < g.positions.size(); ++i) {
    const glm::vec3 d = g.positions[i] - p;
    float diff = reference - Degrees(std::atan2(d.x, d.z));
    if (diff > 180.0f) diff -= 360.0f;
    if (diff < -180.0f) diff += 360.0f;
    if (!(std::fabs(diff) < limit)) continue;
    const float s = glm::dot(d, d);
    if (best > s) {
      best = s;
      result = static_cast<int>(i);
    }
  }
  return result;
}

// ---- the k-d tree peer: nanoflann over the same positions ----

#ifdef VYN_BENCH_HAS_NANOFLANN

// The positions as nanoflann's dataset adaptor reads them.
struct KD_POINTS {
  const std::vector<glm::vec3>* positions;
  size_t kdtree_get_point_count() const { return positions->size(); }
  float kdtree_get_pt(size_t index, size_t axis) const { return (*positions)[index][static_cast<int>(axis)]; }
  template <typename BOX>
  bool kdtree_get_bbox(BOX&) const {
    return false;
  }
};

using KD_TREE = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, KD_POINTS>, KD_POINTS, 3,
                                                    uint32_t>;

struct KD_GRAPH {
  KD_POINTS points;
  KD_TREE tree;
  explicit KD_GRAPH(const GLM_GRAPH& graph)
      : points{&graph.positions}, tree(3, points, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {}
};

const KD_GRAPH& KdGraph(int count) {
  static std::map<int, std::unique_ptr<KD_GRAPH>> graphs;
  std::unique_ptr<KD_GRAPH>& graph = graphs[count];
  if (graph == nullptr) graph = std::make_unique<KD_GRAPH>(GlmGraph(count));
  return *graph;
}

int KdNearestWayPoint(const KD_GRAPH& g, const glm::vec3& p) {
  uint32_t index = 0;
  float distance = 0.0f;
  nanoflann::KNNResultSet<float, uint32_t> result(1);
  result.init(&index, &distance);
  const float query[3] = {p.x, p.y, p.z};
  g.tree.findNeighbors(result, query, nanoflann::SearchParams());
  return result.size() == 1 ? static_cast<int>(index) : -1;
}

void BM_KdTree(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  const KD_GRAPH& graph = KdGraph(count);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kQueries; ++i) sum += KdNearestWayPoint(graph, layout.queries[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

#else

void BM_KdTree(benchmark::State& state) {
  state.SkipWithError("nanoflann is not installed (Debian's libnanoflann-dev): no k-d tree row");
  for (auto _ : state) {
  }
}

#endif

void BM_Glm(benchmark::State& state, QUERY query) {
  const int count = static_cast<int>(state.range(0));
  const LAYOUT& layout = Layout(count);
  const GLM_GRAPH& graph = GlmGraph(count);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kQueries; ++i) {
      const glm::vec3& p = layout.queries[i];
      switch (query) {
        case NEAREST_LINK: sum += GlmNearestLink(graph, p); break;
        case NEAREST_WAY_POINT: sum += GlmNearestWayPoint(graph, p); break;
        case CONE: sum += GlmCone(graph, p, layout.directions[i], kConeLimit); break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// Both sides answer the same: checked once before timing.
bool SameAnswers(int count) {
  const LAYOUT& layout = Layout(count);
  WAY_POINT_GRAPH& engine = EngineGraph(count);
  const GLM_GRAPH& peer = GlmGraph(count);
  int differences = 0;
  for (int i = 0; i < kQueries; ++i) {
    const glm::vec3& p = layout.queries[i];
    const int e[3] = {engine.FindNearestLink(AsVector(p)), engine.FindNearestWayPoint(AsVector(p)),
                      engine.FindNearestWayPointInCone(AsVector(p), AsVector(layout.directions[i]), kConeLimit)};
    const int g[3] = {GlmNearestLink(peer, p), GlmNearestWayPoint(peer, p),
                      GlmCone(peer, p, layout.directions[i], kConeLimit)};
    for (int q = 0; q < 3; ++q)
      if (e[q] != g[q]) {
        std::fprintf(stderr, "query %d of point %d: engine %d, GLM %d\n", q, i, e[q], g[q]);
        ++differences;
      }
#ifdef VYN_BENCH_HAS_NANOFLANN
    const int k = KdNearestWayPoint(KdGraph(count), p);
    if (e[1] != k) {
      std::fprintf(stderr, "nearest way point of point %d: engine %d, k-d tree %d\n", i, e[1], k);
      ++differences;
    }
#endif
  }
  return differences == 0;
}

double Smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Both sizes; with repetitions, the min and max of the rounds beside the
// median.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
}

BENCHMARK_CAPTURE(BM_Engine, FindNearestLink, NEAREST_LINK)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Glm, FindNearestLink, NEAREST_LINK)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Engine, FindNearestWayPoint, NEAREST_WAY_POINT)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Glm, FindNearestWayPoint, NEAREST_WAY_POINT)->Apply(Sizes);
BENCHMARK(BM_KdTree)->Name("BM_KdTree/FindNearestWayPoint")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Engine, FindNearestWayPointInCone, CONE)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Glm, FindNearestWayPointInCone, CONE)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  for (int count : {1000, 10000}) {
    if (!SameAnswers(count)) {
      std::fprintf(stderr, "the engine and a peer disagree on a graph of %d way points\n", count);
      return 1;
    }
    std::printf("%d way points: the engine and its peers give the same answers for %d points\n", count,
                kQueries);
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine/FindNearestWayPoint", "BM_KdTree/FindNearestWayPoint",
                                      "engine / k-d tree, nearest way point");
  reporter.AddRatio("BM_Engine/FindNearestWayPoint", "BM_Glm/FindNearestWayPoint",
                    "engine / GLM, nearest way point");
  reporter.AddRatio("BM_Engine/FindNearestLink", "BM_Glm/FindNearestLink", "engine / GLM, nearest link");
  reporter.AddRatio("BM_Engine/FindNearestWayPointInCone", "BM_Glm/FindNearestWayPointInCone",
                    "engine / GLM, nearest way point in a cone");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

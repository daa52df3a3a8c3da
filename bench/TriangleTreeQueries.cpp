// Ray casts and vertical probes into a triangle tree of a rolling terrain of
// 10,000 to 1,000,000 triangles, against a loop over every triangle and
// against Bullet's btBvhTriangleMeshShape over the same triangles
// (performRaycast with a raycast callback; processAllTriangles over each
// probe's thin box). Every query of a row is answered with the same
// triangle tests (the engine's culled ray test and vertical tests), so the
// rows differ only in the search. Throughput is reported as queries per
// second (items per second).
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/AabbTreeWriter.h"

namespace {

using namespace VYN;

constexpr int kQueries = 1024;

float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(VYN::rand()) / 32767.0f; }

struct SCENE {
  float side = 0;
  std::vector<VECTOR> vertices;
  std::vector<uint32_t> indices;
  std::unique_ptr<M3D::AABB_TREE> tree;
  std::vector<btVector3> bulletVertices;
  std::vector<int> bulletIndices;
  std::unique_ptr<btTriangleIndexVertexArray> bulletArray;
  std::unique_ptr<btBvhTriangleMeshShape> bulletShape;
  std::vector<RAY> rays;
  std::vector<VECTOR> probes;
};

float Height(float x, float z) { return 3.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f) + 0.01f * x; }

// A square terrain of about 'triangles' triangles, one unit a cell, facing up;
// rays fall from above with a tilt, probes stand at random points.
const SCENE& Scene(int triangles) {
  static std::map<int, std::unique_ptr<SCENE>> scenes;
  std::unique_ptr<SCENE>& made = scenes[triangles];
  if (made != nullptr) return *made;
  made = std::make_unique<SCENE>();
  SCENE& s = *made;
  const int cells = static_cast<int>(std::sqrt(triangles / 2.0));
  s.side = float(cells);
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) s.vertices.push_back(VECTOR(float(i), Height(float(i), float(j)), float(j)));
  const auto at = [cells](int i, int j) { return uint32_t(j * (cells + 1) + i); };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      // Counter-clockwise seen from above.
      s.indices.insert(s.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
      s.indices.insert(s.indices.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  const TEST::TREE_DATA data = TEST::BuildMedianTree(s.vertices, s.indices, 4);
  s.tree = TEST::MakeTree(data, s.vertices.size() < 65536 ? TEST::TREE_FORM::CURRENT_COMPRESSED
                                                          : TEST::TREE_FORM::CURRENT_PLAIN);
  for (const VECTOR& v : s.vertices) s.bulletVertices.emplace_back(v.x, v.y, v.z);
  for (uint32_t i : s.indices) s.bulletIndices.push_back(int(i));
  s.bulletArray = std::make_unique<btTriangleIndexVertexArray>(
      int(s.bulletIndices.size() / 3), s.bulletIndices.data(), int(3 * sizeof(int)), int(s.bulletVertices.size()),
      &s.bulletVertices[0][0], int(sizeof(btVector3)));
  s.bulletShape = std::make_unique<btBvhTriangleMeshShape>(s.bulletArray.get(), true, true);
  VYN::srand(7);
  for (int q = 0; q < kQueries; ++q) {
    const VECTOR origin(Uniform(0, s.side), 20.0f, Uniform(0, s.side));
    VECTOR direction(Uniform(-0.3f, 0.3f), -1.0f, Uniform(-0.3f, 0.3f));
    direction.Normalize(1.0f);
    s.rays.push_back(RAY(origin, direction));
    s.probes.push_back(VECTOR(Uniform(0, s.side), Uniform(-4.0f, 4.0f), Uniform(0, s.side)));
  }
  return s;
}

TRIANGLE TriangleAt(const SCENE& s, size_t t) {
  return TRIANGLE(s.vertices[s.indices[t]], s.vertices[s.indices[t + 1]], s.vertices[s.indices[t + 2]]);
}

void EngineRays(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    RAY_CAST_PARAMETERS query(s.rays[size_t(q++ % kQueries)]);
    benchmark::DoNotOptimize(s.tree->CastRay(query));
  }
  state.SetItemsProcessed(state.iterations());
}

void BruteRays(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    RAY_CAST_PARAMETERS query(s.rays[size_t(q++ % kQueries)]);
    for (size_t t = 0; t < s.indices.size(); t += 3) {
      const TRIANGLE triangle = TriangleAt(s, t);
      float d = 0.0f;
      if (IntersectRayTriangleCulled(query.ray, triangle, d)) query.SubmitTriangleHit(triangle, d);
    }
    benchmark::DoNotOptimize(query.bestDistance);
  }
  state.SetItemsProcessed(state.iterations());
}

// Bullet hands over each triangle whose quantised box the ray's segment
// crosses; the engine's culled test decides, and the segment is not cut
// short (Bullet's own raycast callback would shorten it at each hit).
class ENGINE_TEST_CALLBACK : public btTriangleCallback {
 public:
  explicit ENGINE_TEST_CALLBACK(RAY_CAST_PARAMETERS& query) : m_query(query) {}
  void processTriangle(btVector3* t, int, int) override {
    const TRIANGLE triangle(VECTOR(t[0].x(), t[0].y(), t[0].z()), VECTOR(t[1].x(), t[1].y(), t[1].z()),
                            VECTOR(t[2].x(), t[2].y(), t[2].z()));
    float d = 0.0f;
    if (IntersectRayTriangleCulled(m_query.ray, triangle, d)) m_query.SubmitTriangleHit(triangle, d);
  }

 private:
  RAY_CAST_PARAMETERS& m_query;
};

void BulletRays(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    const RAY& ray = s.rays[size_t(q++ % kQueries)];
    RAY_CAST_PARAMETERS query(ray);
    ENGINE_TEST_CALLBACK callback(query);
    const VECTOR end = ray.GetPoint(40.0f);
    s.bulletShape->performRaycast(&callback, btVector3(ray.origin.x, ray.origin.y, ray.origin.z),
                                  btVector3(end.x, end.y, end.z));
    benchmark::DoNotOptimize(query.bestDistance);
  }
  state.SetItemsProcessed(state.iterations());
}

void EngineProbes(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    VERTICAL_RAY probe(s.probes[size_t(q++ % kQueries)]);
    uint8_t above = 0, below = 0;
    s.tree->CastVerticalRay(probe, above, below);
    benchmark::DoNotOptimize(probe.below);
  }
  state.SetItemsProcessed(state.iterations());
}

void BruteProbes(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    VERTICAL_RAY probe(s.probes[size_t(q++ % kQueries)]);
    uint8_t above = 0, below = 0;
    for (size_t t = 0; t < s.indices.size(); t += 3) probe.IntersectTriangle(TriangleAt(s, t), above, below);
    benchmark::DoNotOptimize(probe.below);
  }
  state.SetItemsProcessed(state.iterations());
}

class PROBE_CALLBACK : public btTriangleCallback {
 public:
  explicit PROBE_CALLBACK(VERTICAL_RAY& probe) : m_probe(probe) {}
  void processTriangle(btVector3* t, int, int) override {
    const TRIANGLE triangle(VECTOR(t[0].x(), t[0].y(), t[0].z()), VECTOR(t[1].x(), t[1].y(), t[1].z()),
                            VECTOR(t[2].x(), t[2].y(), t[2].z()));
    m_probe.IntersectTriangle(triangle, above, below);
  }
  uint8_t above = 0, below = 0;

 private:
  VERTICAL_RAY& m_probe;
};

void BulletProbes(benchmark::State& state) {
  const SCENE& s = Scene(int(state.range(0)));
  int q = 0;
  for (auto _ : state) {
    VERTICAL_RAY probe(s.probes[size_t(q++ % kQueries)]);
    PROBE_CALLBACK callback(probe);
    const VECTOR& p = probe.point;
    // The probe's thin box: the whole height of the scene over the point.
    s.bulletShape->processAllTriangles(&callback, btVector3(p.x - 1e-3f, -1e4f, p.z - 1e-3f),
                                       btVector3(p.x + 1e-3f, 1e4f, p.z + 1e-3f));
    benchmark::DoNotOptimize(probe.below);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(1000000); }

BENCHMARK(EngineRays)->Apply(Sizes);
BENCHMARK(BulletRays)->Apply(Sizes);
BENCHMARK(BruteRays)->Apply(Sizes);
BENCHMARK(EngineProbes)->Apply(Sizes);
BENCHMARK(BulletProbes)->Apply(Sizes);
BENCHMARK(BruteProbes)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

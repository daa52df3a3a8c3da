// The z-pass and z-fail stencil volumes of a 20,000-triangle caster (a
// closed sphere of 101 rings and 100 segments, lit from one side) built by
// SHADOW_VOLUME from its half-edge connectivity (face classification,
// silhouette, extrusion) against a plain loop that classifies the same
// triangles and finds the same silhouette through an edge map (each lit
// face's edges inserted, an edge met from its other side removed), then
// extrudes it the same way, in one run. The z-fail builds run with the shell
// mode off: the front cap of this caster's 10,000 lit faces would pass the
// volume's fixed buffers. Items processed are triangles.
// Run: taskset -c 2 bench_ShadowVolume --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace {

using namespace VYN;

constexpr int32_t RINGS = 101, SEGMENTS = 100;
const VECTOR LIGHT(40.0f, 25.0f, 10.0f);
constexpr float EXTRUSION = 1000.0f;

TEST::SHADOW_CASTER& Caster() {
  static std::unique_ptr<TEST::SHADOW_CASTER> caster =
      TEST::MakeSphereCaster(RINGS, SEGMENTS, 5.0f, VECTOR(0.0f, 0.0f, 0.0f));
  return *caster;
}

// The plain build: triangles as vertex triples over one position array.
struct EDGE_MAP_BUILD {
  const VECTOR* positions = nullptr;
  std::vector<uint16_t> corners;  // 3 per triangle
  std::vector<uint8_t> lit;
  std::unordered_map<uint64_t, uint8_t> edges;
  std::vector<int32_t> volumeIndex;
  std::vector<VECTOR> vertices;
  std::vector<uint16_t> indices;

  explicit EDGE_MAP_BUILD(TEST::SHADOW_CASTER& caster) {
    positions = caster.geometries[0]->GetPositionArray();
    for (const TEST::CASTER_TRIANGLE& t : caster.triangles)
      for (const TEST::CASTER_CORNER& c : t) corners.push_back(c.vertex);
    lit.resize(caster.triangles.size());
    volumeIndex.resize(size_t(caster.geometries[0]->GetVertexCount()));
    vertices.reserve(KCORE::SHADOW_VOLUME::VERTEX_LIMIT);
    indices.reserve(KCORE::SHADOW_VOLUME::INDEX_LIMIT);
  }

  void Build(bool zFail) {
    vertices.clear();
    indices.clear();
    edges.clear();
    const size_t faces = lit.size();
    for (size_t f = 0; f < faces; ++f) {
      const VECTOR& a = positions[corners[3 * f]];
      const VECTOR& b = positions[corners[3 * f + 1]];
      const VECTOR& c = positions[corners[3 * f + 2]];
      VECTOR n;
      n.Cross(b - a, c - b);
      lit[f] = n.Dot(b - LIGHT) < 0.0f;
      if (!lit[f]) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t from = corners[3 * f + size_t(k)], to = corners[3 * f + size_t((k + 1) % 3)];
        auto other = edges.find((uint64_t(to) << 32) | from);
        if (other != edges.end())
          edges.erase(other);
        else
          edges.emplace((uint64_t(from) << 32) | to, 1);
      }
    }
    std::fill(volumeIndex.begin(), volumeIndex.end(), -1);
    const uint16_t centre = 1;
    for (const auto& edge : edges) {
      const uint32_t ends[2] = {uint32_t(edge.first >> 32), uint32_t(edge.first & 0xFFFFFFFFu)};
      for (uint32_t v : ends) {
        if (volumeIndex[v] >= 0) continue;
        volumeIndex[v] = int32_t(vertices.size());
        VECTOR away = positions[v] - LIGHT;
        away.Normalize(EXTRUSION);
        vertices.push_back(positions[v]);
        vertices.push_back(positions[v] + away);
      }
      const uint16_t a = uint16_t(volumeIndex[ends[0]]), b = uint16_t(volumeIndex[ends[1]]);
      indices.insert(indices.end(), {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1)});
      if (zFail) indices.insert(indices.end(), {centre, uint16_t(b + 1), uint16_t(a + 1)});
    }
  }
};

KCORE::SHADOW_VOLUME& Volume() {
  static KCORE::SHADOW_VOLUME* volume = [] {
    auto* v = new KCORE::SHADOW_VOLUME(true);
    TEST::SHADOW_CASTER& caster = Caster();
    v->SetShellMode(false);
    v->SetExtrusionLength(EXTRUSION);
    v->SetGeometries(caster.GetGeometryCount(), caster.GetGeometries());
    v->SetConnectivity(&caster.connectivity);
    v->SetLightPosition(LIGHT);
    // Both builds find the same silhouette.
    EDGE_MAP_BUILD plain(caster);
    for (const bool zFail : {false, true}) {
      plain.Build(zFail);
      if (zFail)
        v->BuildZFail();
      else
        v->BuildZPass();
      if (v->GetIndexCount() != int32_t(plain.indices.size()) || v->GetVertexCount() != int32_t(plain.vertices.size()) ||
          v->GetIndexCount() == 0) {
        std::fprintf(stderr, "the builds differ: %d/%d indices, %d/%d vertices\n", v->GetIndexCount(),
                     int32_t(plain.indices.size()), v->GetVertexCount(), int32_t(plain.vertices.size()));
        std::abort();
      }
    }
    return v;
  }();
  return *volume;
}

void BM_ShadowVolumeZPass(benchmark::State& state) {
  KCORE::SHADOW_VOLUME& volume = Volume();
  for (auto _ : state) {
    volume.BuildZPass();
    benchmark::DoNotOptimize(volume.GetIndexCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Caster().triangles.size()));
}
BENCHMARK(BM_ShadowVolumeZPass);

void BM_EdgeMapZPass(benchmark::State& state) {
  Volume();
  EDGE_MAP_BUILD plain(Caster());
  for (auto _ : state) {
    plain.Build(false);
    benchmark::DoNotOptimize(plain.indices.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Caster().triangles.size()));
}
BENCHMARK(BM_EdgeMapZPass);

void BM_ShadowVolumeZFail(benchmark::State& state) {
  KCORE::SHADOW_VOLUME& volume = Volume();
  for (auto _ : state) {
    volume.BuildZFail();
    benchmark::DoNotOptimize(volume.GetIndexCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Caster().triangles.size()));
}
BENCHMARK(BM_ShadowVolumeZFail);

void BM_EdgeMapZFail(benchmark::State& state) {
  Volume();
  EDGE_MAP_BUILD plain(Caster());
  for (auto _ : state) {
    plain.Build(true);
    benchmark::DoNotOptimize(plain.indices.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Caster().triangles.size()));
}
BENCHMARK(BM_EdgeMapZFail);

}  // namespace

BENCHMARK_MAIN();

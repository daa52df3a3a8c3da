// Reading every attribute of 100,000 console-geometry vertices through the
// accessors (position, normal, colour, two UV sets, restart code; the packet
// form holds at most 65,535 quadwords, about 23,000 vertices of this format,
// so ten geometries of 10,000, each checked to be built whole) against a
// plain loop over the same values kept in flat arrays. Both sides sum what
// they read so the work cannot be dropped; a third row reads the same values
// through each packet's runs. Rows report vertices per second. Five rounds
// unless --benchmark_repetitions asks for another count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::VECTOR;
using VYN::COLOR;
using VYN::KCORE::GEOMETRY_PS2;

constexpr uint32_t kPerGeometry = 10000;
constexpr uint32_t kGeometries = 10;

struct Flat {
  std::vector<VECTOR> positions, normals;
  std::vector<uint32_t> colours;
  std::vector<float> uv0, uv1;
  std::vector<uint8_t> restarts;
};

struct Data {
  std::vector<std::unique_ptr<GEOMETRY_PS2>> geometries;
  Flat flat;
  Data() {
    for (uint32_t g = 0; g < kGeometries; ++g) {
      auto geometry = std::make_unique<GEOMETRY_PS2>();
      geometry->SetPrimitiveAndFormat(3, 4);
      geometry->BeginVertices(int32_t(kPerGeometry), 0, 2, true);
      for (uint32_t i = 0; i < kPerGeometry; ++i) {
        const float f = float(i + g * kPerGeometry);
        const VECTOR p(f, f * 0.5f, -f), n(0, 1, 0);
        const COLOR c(0xFE, uint8_t(i), uint8_t(i >> 8), uint8_t(g));
        const uint8_t r = i % 9 == 0 ? 1 : 0;
        geometry->SetCurrentColour(c);
        geometry->SetCurrentNormal(n);
        geometry->SetCurrentUV(0, f * 0.001f, 0.5f);
        geometry->SetCurrentUV(1, 0.25f, f * 0.002f);
        geometry->SetCurrentRestart(r);
        geometry->AddPosition(p);
        flat.positions.push_back(p);
        flat.normals.push_back(n);
        flat.colours.push_back(c.value);
        flat.uv0.insert(flat.uv0.end(), {f * 0.001f, 0.5f});
        flat.uv1.insert(flat.uv1.end(), {0.25f, f * 0.002f});
        flat.restarts.push_back(r);
      }
      if (!geometry->IsWriteComplete() || geometry->GetVertexCount() != int32_t(kPerGeometry)) {
        std::fprintf(stderr, "console geometry %u was not built whole\n", g);
        std::abort();
      }
      geometries.push_back(std::move(geometry));
    }
  }
};

Data& Shared() {
  static Data data;
  return data;
}

void BM_ConsoleGeometryAccessors(benchmark::State& state) {
  Data& data = Shared();
  for (auto _ : state) {
    float sum = 0;
    uint32_t bits = 0;
    for (auto& geometry : data.geometries) {
      for (uint32_t i = 0; i < kPerGeometry; ++i) {
        VECTOR p(0, 0, 0), n(0, 0, 0);
        COLOR c;
        float a[2] = {}, b[2] = {};
        geometry->GetPosition(p, i);
        geometry->GetNormal(n, i);
        geometry->GetColour(c, i);
        geometry->GetUV(a, 0, i);
        geometry->GetUV(b, 1, i);
        sum += p.x + p.y + p.z + n.x + n.y + n.z + a[0] + a[1] + b[0] + b[1];
        bits += c.value + geometry->GetRestart(i);
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPerGeometry * kGeometries);
}

// One packet's vertices read through its runs: element i of an attribute at
// its packet data + i x stride, strides known to the compiler when the
// elements are packed floats; the sums carried in and out whole. Kept out
// of line, so that the walk over the packets leaves the loop its registers.
template <typename PQ, typename NQ, typename UQ, typename VQ, typename PS, typename NS, typename CS, typename US,
          typename VS, typename RS>
__attribute__((noinline)) std::pair<float, uint32_t> ReadPacket(const GEOMETRY_PS2& g,
                                                                const GEOMETRY_PS2::PACKET_RUNS::PACKET& k,
                                                                float total, uint32_t codes, PQ pq, NQ nq, UQ uq,
                                                                VQ vq, PS ps, NS ns, CS cs, US us, VS vs, RS rs) {
  using G = GEOMETRY_PS2;
  const uint8_t *p = k.Data(G::ATTR_POSITION), *n = k.Data(G::ATTR_NORMAL), *c = k.Data(G::ATTR_COLOUR),
                *u = k.Data(G::ATTR_UV0), *v = k.Data(G::ATTR_UV1), *r = k.Data(G::ATTR_RESTART);
  for (uint32_t i = 0; i < k.count; ++i) {
    const VECTOR pi = g.DecodePosition(p + size_t(i) * ps, pq);
    const VECTOR ni = G::DecodeNormal(n + size_t(i) * ns, nq);
    float a[2], b[2];
    g.DecodeUV(a, u + size_t(i) * us, uq);
    g.DecodeUV(b, v + size_t(i) * vs, vq);
    total += pi.x + pi.y + pi.z + ni.x + ni.y + ni.z + a[0] + a[1] + b[0] + b[1];
    codes += G::DecodeColour(c + size_t(i) * cs).value + r[size_t(i) * rs];
  }
  return {total, codes};
}

// The same reads through each packet's runs, all of a packet's attributes
// at once: the stored block read in place, the packet layouts worked out
// once a geometry and each packet checked once for all its runs; the form
// of the elements (quantised or not) and their sizes are decided once a
// geometry.
void BM_ConsoleGeometryRuns(benchmark::State& state) {
  Data& data = Shared();
  using G = GEOMETRY_PS2;
  constexpr uint32_t kRead = 1u << G::ATTR_POSITION | 1u << G::ATTR_NORMAL | 1u << G::ATTR_COLOUR |
                             1u << G::ATTR_UV0 | 1u << G::ATTR_UV1 | 1u << G::ATTR_RESTART;
  for (auto _ : state) {
    float sum = 0;
    uint32_t bits = 0;
    for (auto& geometry : data.geometries) {
      const G& g = *geometry;
      const G::PACKET_RUNS runs(g, kRead);
      // Every attribute of this geometry fits its packets whole, so a
      // packet's count is all its vertices.
      auto read = [&](float total, uint32_t codes, auto... form) {
        for (uint32_t packet = 0; packet < runs.GetPacketCount(); ++packet)
          std::tie(total, codes) = ReadPacket(g, runs[packet], total, codes, form...);
        return std::pair(total, codes);
      };
      const std::false_type floats;
      using VECTOR3 = std::integral_constant<uint32_t, 12>;
      using WORD = std::integral_constant<uint32_t, 4>;
      using PAIR = std::integral_constant<uint32_t, 8>;
      using BYTE = std::integral_constant<uint32_t, 1>;
      const auto stride = [&runs](int32_t a) { return runs.GetStride(a); };
      const auto quantised = [&runs](int32_t a) { return runs.IsQuantised(a); };
      if (!quantised(G::ATTR_POSITION) && !quantised(G::ATTR_NORMAL) && !quantised(G::ATTR_UV0) &&
          !quantised(G::ATTR_UV1) && stride(G::ATTR_POSITION) == 12 && stride(G::ATTR_NORMAL) == 12 &&
          stride(G::ATTR_COLOUR) == 4 && stride(G::ATTR_UV0) == 8 && stride(G::ATTR_UV1) == 8 &&
          stride(G::ATTR_RESTART) == 1)
        std::tie(sum, bits) =
            read(sum, bits, floats, floats, floats, floats, VECTOR3(), VECTOR3(), WORD(), PAIR(), PAIR(), BYTE());
      else
        std::tie(sum, bits) = read(sum, bits, quantised(G::ATTR_POSITION), quantised(G::ATTR_NORMAL),
                                   quantised(G::ATTR_UV0), quantised(G::ATTR_UV1), stride(G::ATTR_POSITION),
                                   stride(G::ATTR_NORMAL), stride(G::ATTR_COLOUR), stride(G::ATTR_UV0),
                                   stride(G::ATTR_UV1), stride(G::ATTR_RESTART));
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPerGeometry * kGeometries);
}

void BM_FlatArrays(benchmark::State& state) {
  const Flat& flat = Shared().flat;
  const size_t count = flat.positions.size();
  for (auto _ : state) {
    float sum = 0;
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
      const VECTOR& p = flat.positions[i];
      const VECTOR& n = flat.normals[i];
      sum += p.x + p.y + p.z + n.x + n.y + n.z + flat.uv0[2 * i] + flat.uv0[2 * i + 1] + flat.uv1[2 * i] +
             flat.uv1[2 * i + 1];
      bits += flat.colours[i] + flat.restarts[i];
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_ConsoleGeometryAccessors)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);
BENCHMARK(BM_ConsoleGeometryRuns)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);
BENCHMARK(BM_FlatArrays)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least)->ComputeStatistics("max", Most);

}  // namespace

int main(int argc, char** argv) {
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_ConsoleGeometryRuns", "BM_FlatArrays",
                                  "console geometry runs / flat arrays", 5);
}

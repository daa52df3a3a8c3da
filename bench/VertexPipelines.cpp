// Filling a locked vertex buffer of the widest layout (48 bytes a vertex)
// from 100,000-vertex geometries through each software vertex pipeline,
// against a memcpy of the same number of bytes from an interleaved copy that
// is already in the target's layout. Rows report bytes written per second;
// the ratio of a pipeline to memcpy is what its interleaving costs. Seven
// rounds unless --benchmark_repetitions asks for another count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::COLOR;
using VYN::POINT2D;
using VYN::VECTOR;
using VYN::VERTEX_BUFFER;
using VYN::KCORE::GEOMETRY_DX;
using VYN::KCORE::GEOMETRY_REF;

constexpr int32_t kVertices = 100000;
constexpr int32_t kStride = 48;  // VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND

struct Scratch {
  VERTEX_BUFFER buffer;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kVertices) * kStride);
  std::vector<uint8_t> source = std::vector<uint8_t>(size_t(kVertices) * kStride, 0x5A);
  Scratch() {
    buffer.vertexType = VYN::VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND;
    buffer.stride = kStride;
    buffer.vertexCapacity = kVertices;
    buffer.lockedVertices = bytes.data();
    buffer.lockedVertexBytes = uint32_t(bytes.size());
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::unique_ptr<GEOMETRY_DX> MakeGeometry(int32_t format) {
  auto g = std::make_unique<GEOMETRY_DX>();
  g->SetKinds(4, format);  // a list: no indices to copy
  g->Allocate(kVertices, 0, 1);
  for (int32_t i = 0; i < kVertices; ++i) {
    const float f = float(i);
    g->SetPosition(uint32_t(i), VECTOR(f, f * 0.5f, -f));
    g->SetNormal(uint32_t(i), VECTOR(0, 1, 0));
    g->SetColor(uint32_t(i), COLOR(0xFF000000u | uint32_t(i)));
    g->SetUV(0, uint32_t(i), POINT2D(f * 0.001f, 0.5f));
    for (int32_t k = 0; k < 3; ++k)
      if (float* w = g->GetWeightArray(k)) w[i] = 0.25f;
  }
  return g;
}

void BM_Pipeline(benchmark::State& state) {
  const int32_t format = int32_t(state.range(0));
  auto geometry = MakeGeometry(format);
  Scratch& scratch = TheScratch();
  GEOMETRY_REF ref;
  ref._pGeometry = geometry.get();
  for (auto _ : state) {
    int32_t result = ref.FillVertexBuffer(&scratch.buffer, 0, -1, false, false);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  if (scratch.bytes[0] == 0x5A && scratch.bytes[12] == 0x5A) state.SkipWithError("the pipeline wrote nothing");
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * kStride);
}

void BM_Memcpy(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  for (auto _ : state) {
    std::memcpy(scratch.bytes.data(), scratch.source.data(), scratch.bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * kStride);
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_Pipeline)
    ->ArgName("format")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(9)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Seven rounds unless the command line asks for another count.
  VYN::BENCH::InitializeWithRepetitions(argc, argv, 7);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The mathematics library's hot operations against the same work done with
// GLM: 4x4 products, point transforms, spherical interpolation and the test
// of points against the six planes of a view frustum. Both sides run on the
// same data; the summary at the end gives engine time / GLM time per pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace {

using VYN::FRUSTRUM;
using VYN::MATRIX;
using VYN::QUATERNION;
using VYN::VECTOR;

// Times each engine operation against its GLM twin over one shared set of random transforms,
// points and weights. The set is built once, on first use, and every benchmark fetches it before
// its timing loop starts, so building it is not measured. Results pass through a reporter that
// stores CPU times by function name and pairs them after the last run. The pairing relies on names
// of the form BM_Engine_X and BM_Glm_X, with X also listed in the reporter.
constexpr int kCount = 1024;

// Parallel arrays: index i holds the same value in engine form and in GLM form, so both must be
// filled in the same loop pass.
struct Data {
  std::vector<MATRIX> matrices;
  std::vector<glm::mat4> glmMatrices;
  std::vector<VECTOR> points;
  std::vector<glm::vec3> glmPoints;
  std::vector<QUATERNION> quaternions;
  std::vector<glm::quat> glmQuaternions;
  std::vector<float> weights;

  // The fixed seed gives a build the same inputs on every run, so timings can be compared between
  // runs.
  Data() {
    std::mt19937 engine(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kCount; ++i) {
      QUATERNION q(unit(engine), unit(engine), unit(engine), unit(engine));
      // Both the rotation matrix and the spherical interpolation take unit quaternions.
      q.Normalize();
      quaternions.push_back(q);
      // GLM's constructor takes w first, hence the changed order.
      glmQuaternions.emplace_back(q.w, q.x, q.y, q.z);
      MATRIX m = MATRIX::IDENTITY;
      m.SetRotationFromQuaternion(q);
      m.SetTranslation(VECTOR(unit(engine) * 10, unit(engine) * 10, unit(engine) * 10));
      matrices.push_back(m);
      // The same transform for column vectors: the transpose.
      glm::mat4 g;
      // GLM indexes by column first, so row r of the engine matrix becomes column r here:
      // m.m[3][0] lands in g[3][0], the x of GLM's fourth column.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
      glmMatrices.push_back(g);
      const VECTOR p(unit(engine) * 60, unit(engine) * 60, -unit(engine) * 60);
      points.push_back(p);
      glmPoints.emplace_back(p.x, p.y, p.z);
      // Maps [-1, 1) to [0, 1), the range of an interpolation weight: -1 gives 0 and 0 gives 0.5.
      weights.push_back((unit(engine) + 1.0f) * 0.5f);
    }
  }
};

const Data& GetData() {
  static const Data data;
  return data;
}

void BM_Engine_MatrixMatrix(benchmark::State& state) {
  const Data& d = GetData();
  // Allocated outside the timed loop, so only the products are measured.
  std::vector<MATRIX> out(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i].SetMul(d.matrices[i], d.matrices[kCount - 1 - i]);
    // Exposes the buffer to the optimiser's view of the outside world; the clobber after it then
    // forces the results to be written. Without the two, the products could be removed as unused.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Each iteration does 1,024 operations, so the items per second count single operations.
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Glm_MatrixMatrix(benchmark::State& state) {
  const Data& d = GetData();
  std::vector<glm::mat4> out(kCount);
  for (auto _ : state) {
    // The factors are swapped because the GLM matrices are transposes, and the transpose of A * B
    // is B^T * A^T. For i = 0 the engine multiplies matrix 0 by 1023, and GLM 1023 by 0.
    for (int i = 0; i < kCount; ++i) out[i] = d.glmMatrices[kCount - 1 - i] * d.glmMatrices[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Engine_MatrixVector(benchmark::State& state) {
  const Data& d = GetData();
  std::vector<VECTOR> out(kCount);
  const MATRIX& m = d.matrices[7];
  for (auto _ : state) {
    // The engine gets the whole array in one call, while the GLM side loops over single points.
    m.TransformPoints(d.points.data(), out.data(), kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Glm_MatrixVector(benchmark::State& state) {
  const Data& d = GetData();
  std::vector<glm::vec3> out(kCount);
  const glm::mat4& m = d.glmMatrices[7];
  for (auto _ : state) {
    // A w of 1 makes the translation count. These matrices hold only rotation and translation, so
    // w stays 1 and can be dropped without a divide.
    for (int i = 0; i < kCount; ++i) out[i] = glm::vec3(m * glm::vec4(d.glmPoints[i], 1.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Engine_Slerp(benchmark::State& state) {
  const Data& d = GetData();
  std::vector<QUATERNION> out(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i].Slerp(d.weights[i], d.quaternions[i], d.quaternions[kCount - 1 - i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Same ends and weight as the engine's version, but GLM takes the weight last.
void BM_Glm_Slerp(benchmark::State& state) {
  const Data& d = GetData();
  std::vector<glm::quat> out(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i)
      out[i] = glm::slerp(d.glmQuaternions[i], d.glmQuaternions[kCount - 1 - i], d.weights[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Both frustum benchmarks read their planes from this one object, so they test against identical
// values.
const FRUSTRUM& GetFrustum() {
  static const FRUSTRUM frustum(1.0f, 1.0f, 50.0f, 4.0f / 3.0f);
  return frustum;
}

void BM_Engine_FrustumPoints(benchmark::State& state) {
  const Data& d = GetData();
  const FRUSTRUM& f = GetFrustum();
  for (auto _ : state) {
    int inside = 0;
    for (int i = 0; i < kCount; ++i) inside += VYN::IsPointInsideFrustrum(f, d.points[i]);
    // The count is the only result, so keeping it alive keeps all the point tests alive.
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Glm_FrustumPoints(benchmark::State& state) {
  const Data& d = GetData();
  const FRUSTRUM& f = GetFrustum();
  glm::vec4 planes[6];
  // With the plane as (a, b, c, d) and the point as (x, y, z, 1), one dot product gives a*x + b*y
  // + c*z + d.
  for (int i = 0; i < 6; ++i) planes[i] = glm::vec4(f.planes[i].a, f.planes[i].b, f.planes[i].c, f.planes[i].d);
  for (auto _ : state) {
    int inside = 0;
    for (int i = 0; i < kCount; ++i) {
      const glm::vec4 p(d.glmPoints[i], 1.0f);
      bool in = true;
      // Inside means zero or less for all six planes, so a point on a plane counts as inside. The
      // loop stops at the first plane that rejects the point. For a plane (0, 0, 1, -5), z = 3
      // gives -2 and passes, z = 8 gives 3 and fails.
      for (int k = 0; k < 6 && in; ++k) in = glm::dot(planes[k], p) <= 0.0f;
      inside += in;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_Engine_MatrixMatrix);
BENCHMARK(BM_Glm_MatrixMatrix);
BENCHMARK(BM_Engine_MatrixVector);
BENCHMARK(BM_Glm_MatrixVector);
BENCHMARK(BM_Engine_Slerp);
BENCHMARK(BM_Glm_Slerp);
BENCHMARK(BM_Engine_FrustumPoints);
BENCHMARK(BM_Glm_FrustumPoints);

// Console output as usual, then engine / GLM time for each pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the mean when repetitions are asked for,
    // otherwise the single run.
    for (const Run& run : runs) {
      // The function name carries no repetition or aggregate suffix, so a mean and its single runs
      // share one key.
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
        m_means[name] = run.GetAdjustedCPUTime();
      else if (run.run_type == Run::RT_Iteration)
        m_times[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nengine / GLM (CPU time; below 1 means the engine is faster)\n");
    for (const char* name : {"MatrixMatrix", "MatrixVector", "Slerp", "FrustumPoints"}) {
      const double e = Time(std::string("BM_Engine_") + name);
      const double g = Time(std::string("BM_Glm_") + name);
      // A benchmark left out by a filter has time 0, and its pair is skipped, which also avoids
      // dividing by zero. Engine 2 ns against GLM 4 ns prints 0.50.
      if (e > 0.0 && g > 0.0) std::printf("  %-14s %.2f\n", name, e / g);
    }
  }

 private:
  // Prefers the mean over a single run; 0 stands for a benchmark that did not run.
  double Time(const std::string& name) const {
    const auto mean = m_means.find(name);
    if (mean != m_means.end()) return mean->second;
    const auto single = m_times.find(name);
    return single != m_times.end() ? single->second : 0.0;
  }

  std::map<std::string, double> m_times;
  std::map<std::string, double> m_means;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so whatever is left afterwards is an unknown
  // argument and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

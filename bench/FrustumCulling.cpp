// Frustum culling of 100,000 bounding volumes scattered around a view: the
// four kinds mixed behind the base class (one virtual IntersectsFrustum per
// volume), and each staged test alone at each of its levels. Throughput is
// reported as volumes per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/FrustumTests.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

constexpr int kVolumes = 100000;

// Maps one draw linearly onto the range: a draw of 0 gives lo and 32767 gives hi. Each call takes
// one number from the shared generator, so adding or reordering calls changes every volume built
// after it.
float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(VYN::rand()) / 32767.0f; }
// C++ leaves the order of the three draws open, so a seed repeats a scene within one build but not
// necessarily across compilers.
VECTOR Position() { return VECTOR(Uniform(-150, 150), Uniform(-40, 40), Uniform(-150, 150)); }

// A camera at the origin turned a little, looking over the scattered volumes.
const FRUSTRUM& View() {
  // Built once, on the first call, then shared by reference, so every benchmark culls against the
  // same view.
  static const FRUSTRUM view = [] {
    FRUSTRUM f(1.0f, 1.0f, 150.0f, 4.0f / 3.0f);
    MATRIX m = MATRIX::IDENTITY;
    m.SetRotationY(0.6f);
    m.SetTranslation(VECTOR(0, 2, 0));
    f.Transform(m, 0);
    return f;
  }();
  return view;
}

OBB MakeObb() {
  MATRIX r = MATRIX::IDENTITY;
  r.SetRotationXYZ(Uniform(0, 6.28f), Uniform(0, 6.28f), Uniform(0, 6.28f));
  OBB box;
  // The rows of a rotation matrix are perpendicular and of unit length, so they serve directly as
  // the box's axes.
  box.Set(Position(), r.GetRow3(0), r.GetRow3(1), r.GetRow3(2), Uniform(0.2f, 4), Uniform(0.2f, 4), Uniform(0.2f, 4));
  return box;
}

AABB MakeAabb() {
  const VECTOR c = Position();
  // Half sizes, at least 0.2, which keep each minimum below its maximum: a centre x of 10 with a
  // half size of 2 spans 8 to 12.
  const VECTOR h(Uniform(0.2f, 4), Uniform(0.2f, 4), Uniform(0.2f, 4));
  return AABB(c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z);
}

std::vector<std::unique_ptr<BOUNDING_VOLUME>> MixedVolumes() {
  // Reseeding here gives the same volumes each time the library reruns the benchmark to settle its
  // iteration count.
  VYN::srand(4242);
  std::vector<std::unique_ptr<BOUNDING_VOLUME>> volumes;
  volumes.reserve(kVolumes);
  for (int i = 0; i < kVolumes; ++i) {
    // The kinds alternate, 25,000 of each, so consecutive virtual calls in the timed loop land on
    // different classes.
    switch (i % 4) {
      case 0:
        volumes.push_back(std::make_unique<AABB>(MakeAabb()));
        break;
      case 1:
        volumes.push_back(std::make_unique<OBB>(MakeObb()));
        break;
      case 2:
        volumes.push_back(std::make_unique<CYLINDER>(Position(), VECTOR(0, 1, 0), Uniform(0.2f, 2), Uniform(1, 4)));
        break;
      default:
        volumes.push_back(std::make_unique<SPHERE>(Position(), Uniform(0.2f, 4)));
        break;
    }
  }
  return volumes;
}

void BM_CullMixedVolumes(benchmark::State& state) {
  const auto volumes = MixedVolumes();
  const FRUSTRUM& view = View();
  int visible = 0;
  for (auto _ : state) {
    // Restarted on each pass, so the reported counter describes one pass however many iterations
    // run.
    visible = 0;
    for (const auto& v : volumes) visible += v->IntersectsFrustum(view);
    // Makes the sum count as used; otherwise the compiler could drop the tests being timed.
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CullMixedVolumes)->Unit(benchmark::kMillisecond);

void BM_CullAabbStaged(benchmark::State& state) {
  // The fixed seed gives every level the same boxes, so their times and visible counters can be
  // compared directly.
  VYN::srand(1);
  std::vector<AABB> boxes;
  boxes.reserve(kVolumes);
  for (int i = 0; i < kVolumes; ++i) boxes.push_back(MakeAabb());
  const FRUSTRUM& view = View();
  const int32_t level = static_cast<int32_t>(state.range(0));
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    // Called directly on boxes stored by value, so this loop follows no pointer per volume, unlike
    // the mixed one.
    for (const AABB& box : boxes) visible += IntersectAABBFrustrum(view, box, level);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CullAabbStaged)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CullObbStaged(benchmark::State& state) {
  VYN::srand(2);
  std::vector<OBB> boxes;
  boxes.reserve(kVolumes);
  for (int i = 0; i < kVolumes; ++i) boxes.push_back(MakeObb());
  const FRUSTRUM& view = View();
  // Read once before timing; each Arg registered below becomes a separate run with its own level.
  const int32_t level = static_cast<int32_t>(state.range(0));
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (const OBB& box : boxes) visible += IntersectOBBFrustrum(view, box, level);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CullObbStaged)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CullSpheres(benchmark::State& state) {
  // Both coarse settings see the same spheres, so a difference in the visible counter comes from
  // the test alone.
  VYN::srand(3);
  std::vector<SPHERE> spheres;
  spheres.reserve(kVolumes);
  for (int i = 0; i < kVolumes; ++i) spheres.emplace_back(Position(), Uniform(0.2f, 4));
  const FRUSTRUM& view = View();
  const uint8_t coarse = static_cast<uint8_t>(state.range(0));
  int visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (const SPHERE& s : spheres) visible += IntersectVolumeFrustrum(view, s, coarse);
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  // Iterations times volumes gives the library its items per second, which the millisecond display
  // unit doesn't affect.
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CullSpheres)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The frame's update passes beside many objects registered for the frame:
// N objects of one class in the first list (one callback, called once a
// pass) and in the second list of a class without a second callback, and a
// few entries of another class around them; each iteration runs both
// passes, as the application does once a frame (five calls). A pass costs the entries it
// calls: the figure should not grow with N.
// Run: taskset -c 2 bench_ModuleUpdate --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace {

using namespace VYN;

int64_t s_calls = 0;
int32_t CountMany(void*, void*, void*) { return ++s_calls, 0; }
int32_t CountOther(void*, void*, void*) { return ++s_calls, 0; }
int32_t CountOther2(void*, void*, void*) { return ++s_calls, 0; }
void InitMany(KCOM::CLASS_DESCRIPTOR* d) { d->SetUpdateCallback(CountMany); }
void InitOther(KCOM::CLASS_DESCRIPTOR* d) {
  d->SetUpdateCallback(CountOther);
  d->SetUpdate2Callback(CountOther2);
}

std::unique_ptr<KCOM::CLASS_DESCRIPTOR> NewClass(int32_t classId, KCOM::CLASS_DESCRIPTOR::INIT_FUNCTION init) {
  auto descriptor =
      std::make_unique<KCOM::CLASS_DESCRIPTOR>(VYN_STRING(""), classId, nullptr, 4, init, VYN_STRING(), nullptr);
  descriptor->Init();
  return descriptor;
}

void BM_UpdatePasses(benchmark::State& state) {
  const auto many = NewClass(20900, InitMany);
  const auto other = NewClass(20901, InitOther);
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<char> objects(static_cast<size_t>(n) + 2);
  RegisterModule(1000, other.get(), &objects[n]);
  RegisterModule2(1000, other.get(), &objects[n]);
  for (int32_t i = 0; i < n; ++i) {
    RegisterModule(2000, many.get(), &objects[i]);
    RegisterModule2(2000, many.get(), &objects[i]);
  }
  RegisterModule(3000, other.get(), &objects[n + 1]);
  RegisterModule2(3000, other.get(), &objects[n + 1]);
  s_calls = 0;
  for (auto _ : state) {
    UpdateModules();
    UpdateModules2();
  }
  state.counters["calls_per_frame"] = static_cast<double>(s_calls) / static_cast<double>(state.iterations());
  for (char& object : objects) {
    UnregisterModule(&object);
    UnregisterModule2(&object);
  }
}
BENCHMARK(BM_UpdatePasses)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();

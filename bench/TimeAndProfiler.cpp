// Costs of the per-frame time services: a counter reading, a profiler
// sample, the time source's frame step and one timer tick.
#include <benchmark/benchmark.h>

#include "KernelCore/Sources/Profiler/Profiler.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Time/TimePc.h"
#include "KernelCore/Sources/Timer/WinmmTimer.h"

namespace {

using VYN::KCORE::TIME;

// Each benchmark times a single service call in its loop and keeps preparation such as registering
// clocks or adding timers outside it. Two of them take an argument that sets how many clocks or
// timers the call has to serve, showing how the cost grows.
void BM_TimeGetTime(benchmark::State& state) {
  TIME* time = TIME::Instance();
  for (auto _ : state) benchmark::DoNotOptimize(time->GetTime());
}
BENCHMARK(BM_TimeGetTime);

void BM_TimeUpdateWithClocks(benchmark::State& state) {
  // The library may run this function several times, so the instance is released before and after
  // to keep clocks from piling up between runs.
  TIME::Release();
  TIME* time = TIME::Instance();
  for (int64_t i = 0; i < state.range(0); ++i) time->RegisterClock();
  for (auto _ : state) time->Update();
  TIME::Release();
}
BENCHMARK(BM_TimeUpdateWithClocks)->Arg(0)->Arg(16);

void BM_ProfilerSample(benchmark::State& state) {
  VYN::PROFILER::Init();
  for (auto _ : state) {
    VYN::PROFILER::BeginSample();
    VYN::PROFILER::EndSample(59);
  }
  VYN::PROFILER::Clear();
}
BENCHMARK(BM_ProfilerSample);

void Nothing(uint32_t) {}

void BM_TimerTick(benchmark::State& state) {
  VYN::WINMM_TIMER timer;  // not started: ticked by hand
  for (int64_t i = 0; i < state.range(0); ++i) {
    timer.AddTimer(static_cast<int32_t>(i % 4), &Nothing, 0, static_cast<uintptr_t>(i + 1), -1);
  }
  for (auto _ : state) timer.TickAll();
  // Counts timers rather than ticks: with 64 timers, one TickAll adds 64 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerTick)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();

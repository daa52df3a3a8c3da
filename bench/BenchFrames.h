#pragma once
// How far the engine's last frame lies from the peer's, as counters of the
// benchmark that drew the peer's: the largest channel difference, the pixels
// differing by more than 2 and, when a name is given, the lit pixels of the
// engine's frame. Nothing when the frames differ in size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "TestKit/Sources/FrameComparison.h"

namespace VYN::BENCH {

inline void CountFrameDifference(benchmark::State& state, const std::vector<uint32_t>& engine,
                                 const std::vector<uint32_t>& peer, const char* litName = nullptr) {
  TEST::FRAME_COMPARISON compared;
  if (!TEST::CompareFrames(engine, peer, compared)) return;
  state.counters["largest difference"] = compared.largest;
  state.counters["pixels differing by more than 2"] = compared.differing;
  if (litName != nullptr) state.counters[litName] = compared.lit;
}

}  // namespace VYN::BENCH

#pragma once
// How far the engine's last frame lies from the peer's, as counters of the
// benchmark that drew the peer's: the largest channel difference, the pixels
// differing by more than 2 and, when a name is given, the lit pixels of the
// engine's frame. Nothing (false) when the frames differ in size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestKit/Sources/FrameComparison.h"
#include "tools/FrameImages.h"

namespace VYN::BENCH {

inline bool CountFrameDifference(benchmark::State& state, const std::vector<uint32_t>& engine,
                                 const std::vector<uint32_t>& peer, const char* litName = nullptr,
                                 TEST::FRAME_COMPARISON* out = nullptr) {
  TEST::FRAME_COMPARISON compared;
  if (!TEST::CompareFrames(engine, peer, compared)) return false;
  state.counters["largest difference"] = compared.largest;
  state.counters["pixels differing by more than 2"] = compared.differing;
  if (litName != nullptr) state.counters[litName] = compared.lit;
  if (out != nullptr) *out = compared;
  return true;
}

// The same counters once both frames exist (whichever side ran last), and the
// benchmark failed when more than `share` of the engine's lit pixels differ
// by more than 2, or nothing is lit: the two sides no longer draw one picture.
inline void RequireSameFrame(benchmark::State& state, const std::vector<uint32_t>& engine,
                             const std::vector<uint32_t>& peer, const char* litName, double share) {
  if (engine.empty() || peer.empty()) return;
  TEST::FRAME_COMPARISON compared;
  if (!CountFrameDifference(state, engine, peer, litName, &compared)) {
    state.SkipWithError("the engine's frame and the peer's differ in size");
  } else if (compared.lit == 0 || double(compared.differing) > share * double(compared.lit)) {
    static std::string message;
    message = "the engine's frame and the peer's differ: " + std::to_string(compared.differing) +
              " pixels by more than 2 (largest " + std::to_string(compared.largest) + ") against " +
              std::to_string(compared.lit) + " lit";
    state.SkipWithError(message.c_str());
  }
}

// A frame (B, G, R, A words, the top row first) as a binary PPM file in the
// folder the environment's VYN_BENCH_FRAMES names; nothing when it names none.
inline void WriteFrameWhenAsked(const std::vector<uint32_t>& image, uint32_t width, const char* name) {
  const char* folder = std::getenv("VYN_BENCH_FRAMES");
  if (folder == nullptr || width == 0 || image.size() % width != 0) return;
  SAMPLE::FRAME_IMAGE frame;
  frame.width = int(width);
  frame.height = int(image.size() / width);
  frame.rgb.reserve(image.size() * 3);
  for (uint32_t pixel : image) {
    frame.rgb.push_back(uint8_t(pixel >> 16));
    frame.rgb.push_back(uint8_t(pixel >> 8));
    frame.rgb.push_back(uint8_t(pixel));
  }
  const std::vector<uint8_t> bytes = SAMPLE::FramePpmBytes(frame);
  const std::string path = std::string(folder) + "/" + name + ".ppm";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace VYN::BENCH

// Uploading a 1024 x 1024 A8R8G8B8 texture with its stored mip chain
// through TEXTURE_DX::Upload2D (level count from the chain, every level
// locked and copied into the device texture) against plain glTexImage2D of
// the same levels, in one run, on the OpenGL device over EGL surfaceless
// (llvmpipe). Both end with the device idle. The engine's upload makes 4
// levels (over 256 pixels), so the plain side uploads the same 4.
// Run: taskset -c 2 bench_TextureUpload --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace {

using namespace VYN;

constexpr uint32_t SIZE = 1024;
constexpr uint32_t LEVELS = 4;

std::vector<std::vector<uint8_t>> Levels() {
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t level = 0; level <= 10; ++level) {
    uint32_t side = SIZE >> level;
    levels.emplace_back(size_t{side} * side * 4, static_cast<uint8_t>(0x10 + level));
  }
  return levels;
}

std::unique_ptr<TEST::RENDER_TEST_CONTEXT> OpenContext(benchmark::State& state) {
  std::string reason;
  if (!TEST::RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) {
    state.SkipWithError(reason.c_str());
    return nullptr;
  }
  TEST::RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = TEST::RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  auto context = std::make_unique<TEST::RENDER_TEST_CONTEXT>(options);
  if (!context->IsOpen()) {
    state.SkipWithError("the render context does not open");
    return nullptr;
  }
  return context;
}

void BM_TextureDxUpload2D(benchmark::State& state) {
  auto test = OpenContext(state);
  if (test == nullptr) return;
  std::vector<std::vector<uint8_t>> levels = Levels();
  KCORE::TEXTURE_DX texture;
  auto* pixels = new uint8_t[levels[0].size()];
  memcpy(pixels, levels[0].data(), levels[0].size());
  texture.SetPixels(pixels, static_cast<uint32_t>(levels[0].size()), SIZE, SIZE, 3, 32);
  texture.SetVersion(4);  // already in device layout, as after its first upload
  texture.SetMipChain(std::vector<std::vector<uint8_t>>(levels.begin() + 1, levels.end()));
  PLATFORM::GFX_DEVICE* device = test->Context()->GetDevice();
  for (auto _ : state) {
    texture.Upload2D(255);
    device->WaitIdle();
    texture.ReleaseDeviceTexture();
    KCORE::TEXTURE_DX::FlushAllDeferredReleases();
  }
  if (texture.GetLevelCount() != 0 && texture.GetLevelCount() != LEVELS) state.SkipWithError("unexpected levels");
}

void BM_PlainTexImage2D(benchmark::State& state) {
  auto test = OpenContext(state);
  if (test == nullptr) return;
  std::vector<std::vector<uint8_t>> levels = Levels();
  std::vector<const void*> pointers;
  for (const auto& level : levels) pointers.push_back(level.data());
  for (auto _ : state)
    PLATFORM::UploadTextureWithTexImage(test->Context()->GetDevice(), SIZE, SIZE, LEVELS, pointers.data());
}

BENCHMARK(BM_TextureDxUpload2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTexImage2D)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

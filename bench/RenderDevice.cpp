// Streaming 1,000 dynamic batches a frame through the render device's buffer
// rings (lock with no-overwrite or discard, fill, unlock, draw) against a
// hand-written OpenGL loop doing the same draws with glBufferSubData, in one
// run, on the OpenGL device over EGL surfaceless (llvmpipe). Each batch is
// one pre-transformed quad (6 vertices of 28 bytes) in a 4,096-vertex ring;
// each frame ends with Present and a read of the presented 64 x 64 image, so
// the device's work is inside the measurement.
// Run: taskset -c 2 bench_RenderDevice --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace {

using namespace VYN;

constexpr uint32_t BATCHES = 1000;
constexpr uint32_t VERTICES = 6;
constexpr uint32_t CAPACITY = 4096;

struct VERTEX {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

std::vector<VERTEX> QuadVertices() {
  const float corners[6][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 4}, {4, 12}, {12, 12}};
  std::vector<VERTEX> quad;
  for (const auto& c : corners) quad.push_back(VERTEX{c[0], c[1], 0.5f, 1.0f, 0xFF8040C0u, 0.0f, 0.0f});
  return quad;
}

std::unique_ptr<TEST::RENDER_TEST_CONTEXT> OpenContext(benchmark::State& state) {
  std::string reason;
  if (!TEST::RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) {
    state.SkipWithError(reason.c_str());
    return nullptr;
  }
  TEST::RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = TEST::RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = 64;
  options.windowHeight = 64;
  auto context = std::make_unique<TEST::RENDER_TEST_CONTEXT>(options);
  if (!context->IsOpen()) {
    state.SkipWithError("the render context does not open");
    return nullptr;
  }
  return context;
}

void EndFrame(KCORE::RENDER_CONTEXT_DX9_PC* context, std::vector<uint32_t>* image) {
  context->Present();
  context->GetDevice()->GetFrontBufferData(image->data());
}

void BM_DeviceRingLocks(benchmark::State& state) {
  auto test = OpenContext(state);
  if (test == nullptr) return;
  KCORE::RENDER_CONTEXT_DX9_PC* context = test->Context();
  PLATFORM::GFX_DEVICE* device = context->GetDevice();
  VERTEX_BUFFER* buffer = context->CreateVertexBuffer(3, CAPACITY, 0, VB_FLAG_DYNAMIC);
  std::vector<VERTEX> quad = QuadVertices();
  std::vector<uint32_t> image(64 * 64);
  device->SetVertexDeclaration(buffer->declaration);
  device->SetStreamSource(0, buffer->vertexBuffer, 0, static_cast<uint32_t>(buffer->stride));
  for (auto _ : state) {
    context->BeginScene();
    for (uint32_t i = 0; i < BATCHES; ++i) {
      int32_t first = context->LockVertexBuffer(buffer, VERTICES, false);
      memcpy(buffer->lockedVertices, quad.data(), VERTICES * sizeof(VERTEX));
      context->UnlockVertexBuffer(buffer);
      device->DrawPrimitive(PLATFORM::GFX_PT_TRIANGLELIST, static_cast<uint32_t>(first), 2);
    }
    context->EndScene();
    EndFrame(context, &image);
  }
  benchmark::DoNotOptimize(image.data());
  state.counters["batches/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * BATCHES,
                                                   benchmark::Counter::kIsRate);
  context->DeleteVertexBuffer(buffer);
}

void BM_HandWrittenBufferSubData(benchmark::State& state) {
  auto test = OpenContext(state);
  if (test == nullptr) return;
  KCORE::RENDER_CONTEXT_DX9_PC* context = test->Context();
  std::vector<VERTEX> quad = QuadVertices();
  std::vector<uint32_t> image(64 * 64);
  PLATFORM::GFX_DECLARATION* declaration = context->GetVertexDeclaration(VERTEXTYPE_TRANSFORMED);
  for (auto _ : state) {
    context->BeginScene();
    PLATFORM::StreamBatchesWithBufferSubData(context->GetDevice(), declaration, BATCHES, VERTICES, sizeof(VERTEX),
                                             CAPACITY, quad.data());
    context->EndScene();
    EndFrame(context, &image);
  }
  benchmark::DoNotOptimize(image.data());
  state.counters["batches/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * BATCHES,
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DeviceRingLocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenBufferSubData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

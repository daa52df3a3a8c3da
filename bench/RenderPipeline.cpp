// A 1024 x 768 frame of 200 lit, textured meshes drawn through the render
// pipeline (a display reference per mesh taken from the pipeline's
// reference factory: shader, world matrix, two lights, ambient colour;
// DrawReference sets the states, the old-shader renderer draws) against one
// hand-written GLSL program drawing the same device buffers, texture and
// lights, in one run, on the OpenGL device over EGL surfaceless (llvmpipe).
// The meshes: spheres of 1,024 triangles in a 20 x 10 grid, each with its
// own world matrix, drawn with both faces as display references are. Both
// sides draw one picture: the hand-written program doubles the texture as
// the old shader's stage does (its specular adds nothing: the colours are
// black) and takes the ambient colour as the device receives it, a byte a
// channel. Each frame is cleared, drawn, presented and read back; a run
// whose last frames differ beyond a small share of the lit pixels fails.
// Run: taskset -c 2 bench_RenderPipeline --benchmark_repetitions=5
// (VYN_BENCH_FRAMES=<folder> writes both last frames there as PPM files).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchLitReference.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "bench/BenchFrames.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace {

using namespace VYN;

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int COLUMNS = 20, ROWS = 10;
constexpr int SLICES = 32, STACKS = 16;
constexpr float AMBIENT = 0.1875f;
// The ambient colour as the device receives it: a byte a channel, cut.
const float DEVICE_AMBIENT = float(uint8_t(AMBIENT * 255.0f)) / 255.0f;

struct SCENE {
  std::unique_ptr<TEST::RENDER_TEST_CONTEXT> test;
  KCORE::RENDER_CONTEXT_DX9_PC* context = nullptr;
  KCORE::RENDER_PIPELINE_DX* pipeline = nullptr;
  PLATFORM::GFX_DEVICE* device = nullptr;
  std::unique_ptr<KCORE::GEOMETRY_DX> sphere;
  std::unique_ptr<KCORE::TEXTURE_DX> texture;
  KCORE::OLD_SHADER shader;
  std::vector<MATRIX> worlds;
  KCORE::LIGHT_SOURCE sun, lamp;
  std::vector<uint32_t> image = std::vector<uint32_t>(WIDTH * HEIGHT);
};

std::unique_ptr<SCENE> OpenScene(benchmark::State& state) {
  std::string reason;
  if (!TEST::RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) {
    state.SkipWithError(reason.c_str());
    return nullptr;
  }
  auto scene = std::make_unique<SCENE>();
  TEST::RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = TEST::RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = WIDTH;
  options.windowHeight = HEIGHT;
  scene->test = std::make_unique<TEST::RENDER_TEST_CONTEXT>(options);
  if (!scene->test->IsOpen() || scene->test->Context()->GetRenderPipeline() == nullptr) {
    state.SkipWithError("the render context does not open");
    return nullptr;
  }
  scene->context = scene->test->Context();
  scene->pipeline = scene->context->GetRenderPipeline();
  scene->device = scene->context->GetDevice();

  // A unit sphere of vertex format 2 (position, normal, one UV set), an
  // indexed list kept on the device.
  TEST::GEOMETRY_STREAM_DATA data;
  data.primitiveKind = 2;
  data.vertexFormat = 2;
  data.uvSetCount = 1;
  data.isStatic = true;
  for (int stack = 0; stack <= STACKS; ++stack) {
    const float phi = 3.14159265f * float(stack) / STACKS;
    for (int slice = 0; slice <= SLICES; ++slice) {
      const float theta = 6.2831853f * float(slice) / SLICES;
      const float x = std::sin(phi) * std::cos(theta), y = std::cos(phi), z = std::sin(phi) * std::sin(theta);
      data.positions.emplace_back(x, y, z);
      data.normals.emplace_back(x, y, z);
      data.uvs[0].emplace_back(float(slice) / SLICES * 4.0f, float(stack) / STACKS * 2.0f);
    }
  }
  for (int stack = 0; stack < STACKS; ++stack)
    for (int slice = 0; slice < SLICES; ++slice) {
      auto at = [](int s, int t) { return uint16_t(s * (SLICES + 1) + t); };
      const uint16_t a = at(stack, slice), b = at(stack + 1, slice), c = at(stack + 1, slice + 1),
                     d = at(stack, slice + 1);
      // Clockwise seen from outside: the device's front faces.
      for (uint16_t i : {a, b, c, a, c, d}) data.indices.push_back(i);
    }
  data.polygonCount = int32_t(data.indices.size() / 3);
  scene->sphere = TEST::ReadGeometryStream(data, 9);
  if (scene->sphere == nullptr || scene->sphere->GetVertexBuffer() == nullptr) {
    state.SkipWithError("the sphere has no device buffers");
    return nullptr;
  }

  // A checker of two warm colours.
  scene->texture = std::make_unique<KCORE::TEXTURE_DX>();
  auto* pixels = new uint8_t[64 * 64 * 4];
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t colour = ((x / 8 + y / 8) & 1) ? 0xFFE0C080u : 0xFF806040u;
      std::memcpy(pixels + (y * 64 + x) * 4, &colour, 4);
    }
  scene->texture->SetPixels(pixels, 64 * 64 * 4, 64, 64, 3, 32);
  if (!scene->texture->Upload2D(1)) {
    state.SkipWithError("the texture does not upload");
    return nullptr;
  }
  scene->shader.SetPrimaryTexture(scene->texture.get());
  scene->shader.SetMaterialFlags(KCORE::OLD_SHADER::HAS_PRIMARY_TEXTURE);

  for (int row = 0; row < ROWS; ++row)
    for (int column = 0; column < COLUMNS; ++column) {
      const float angle = 0.3f * float(row * COLUMNS + column);
      MATRIX world = MATRIX::IDENTITY;
      world.m[0][0] = std::cos(angle) * 0.9f;
      world.m[0][2] = -std::sin(angle) * 0.9f;
      world.m[1][1] = 0.9f;
      world.m[2][0] = std::sin(angle) * 0.9f;
      world.m[2][2] = std::cos(angle) * 0.9f;
      world.m[3][0] = (float(column) - (COLUMNS - 1) * 0.5f) * 2.0f;
      world.m[3][1] = (float(row) - (ROWS - 1) * 0.5f) * 2.0f;
      world.m[3][2] = -24.0f;
      scene->worlds.push_back(world);
    }
  scene->sun.SetType(1);
  scene->sun.SetDirection(VECTOR(0.3f, -0.5f, -0.8f));
  scene->sun.SetDiffuse(COLOR_FLOAT(1.0f, 0.8f, 0.8f, 0.7f));
  scene->lamp.SetType(0);
  scene->lamp.SetPosition(VECTOR(-4.0f, 2.0f, -18.0f));
  scene->lamp.SetDiffuse(COLOR_FLOAT(1.0f, 0.6f, 0.5f, 0.4f));
  scene->lamp.SetRange(12.0f);
  scene->lamp.SetAttenuation(1.0f, 0.05f, 0.01f);

  KCORE::RENDER_CONTEXT_DX9_PC* context = scene->context;
  context->SetViewMatrix(nullptr);
  context->SetProjection(1.0f, 1.0f, 100.0f, float(WIDTH) / HEIGHT);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetFogEnable(false);
  states.SetAlphaBlendEnable(false);
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  // A display reference is drawn with both faces (no culling): the
  // hand-written program draws them too.
  context->SetCullMode(0);
  return scene;
}

using BENCH::BeginFrame;
using BENCH::EndFrame;

void DrawThroughPipeline(SCENE* scene) {
  KCORE::RENDER_PIPELINE_DX* pipeline = scene->pipeline;
  KCORE::DISPLAY_REFERENCE_FACTORY& factory = pipeline->GetReferenceFactory();
  for (const MATRIX& world : scene->worlds) {
    KCORE::GEOMETRY_REF* ref = factory.Add();
    ref->_pGeometry = scene->sphere.get();
    ref->_pShader = &scene->shader;
    ref->_pWorldMatrix = &world;
    ref->_nLightCount = 2;
    ref->_pLights[0] = &scene->sun;
    ref->_pLights[1] = &scene->lamp;
    ref->_AmbientColor = COLOR_FLOAT(1.0f, AMBIENT, AMBIENT, AMBIENT);
    pipeline->DrawReference(ref);
  }
  pipeline->ResetDisplayReferences();
}

void DrawHandWritten(SCENE* scene) {
  BENCH::LIT_REFERENCE_INPUTS in =
      BENCH::LitReferenceInputs(*scene->context->GetTransform(5), scene->worlds, scene->sun, scene->lamp);
  const VERTEX_BUFFER* buffer = scene->sphere->GetVertexBuffer();
  PLATFORM::REFERENCE_LIT_SCENE reference{scene->context->GetVertexDeclaration(VERTEXTYPE_UNTRANSFORMED),
                                          buffer->vertexBuffer,
                                          buffer->indexBuffer,
                                          uint32_t(buffer->stride),
                                          uint32_t(scene->sphere->GetIndexCount() / 3),
                                          scene->texture->GetDeviceTexture(),
                                          in.worlds.data(),
                                          uint32_t(in.worlds.size()),
                                          &in.view,
                                          &in.projection,
                                          &in.sun,
                                          &in.lamp,
                                          &in.material,
                                          {DEVICE_AMBIENT, DEVICE_AMBIENT, DEVICE_AMBIENT},
                                          2.0f};
  PLATFORM::DrawLitSceneWithHandWrittenProgram(scene->device, reference);
}

std::vector<uint32_t> g_pipelineImage, g_handWrittenImage;

void Report(benchmark::State& state, const SCENE& scene) {
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles/frame"] = double(scene.sphere->GetIndexCount() / 3) * double(scene.worlds.size());
}

// Whichever side runs last compares the two frames: at most 1% of the lit
// pixels may differ by more than 2.
void RequireSameFrame(benchmark::State& state) {
  BENCH::RequireSameFrame(state, g_pipelineImage, g_handWrittenImage, "lit pixels", 0.01);
}

void BM_RenderPipelineFrame(benchmark::State& state) {
  auto scene = OpenScene(state);
  if (scene == nullptr) return;
  for (auto _ : state) {
    BeginFrame(scene.get());
    DrawThroughPipeline(scene.get());
    EndFrame(scene.get());
  }
  benchmark::DoNotOptimize(scene->image.data());
  g_pipelineImage = scene->image;
  BENCH::WriteFrameWhenAsked(g_pipelineImage, WIDTH, "render-pipeline-engine");
  state.counters["draw calls/frame"] = double(scene->context->GetDrawCallCount()) / double(state.iterations());
  state.counters["programs"] = scene->device->GetProgramCount();
  Report(state, *scene);
  RequireSameFrame(state);
}

void BM_HandWrittenGlFrame(benchmark::State& state) {
  auto scene = OpenScene(state);
  if (scene == nullptr) return;
  for (auto _ : state) {
    BeginFrame(scene.get());
    DrawHandWritten(scene.get());
    EndFrame(scene.get());
  }
  benchmark::DoNotOptimize(scene->image.data());
  g_handWrittenImage = scene->image;
  BENCH::WriteFrameWhenAsked(g_handWrittenImage, WIDTH, "render-pipeline-peer");
  Report(state, *scene);
  RequireSameFrame(state);
}

BENCHMARK(BM_RenderPipelineFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

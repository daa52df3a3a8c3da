// A 1024 x 768 scene of lit, textured meshes drawn by the render device's
// generated fixed-function programs (states, lights, material and transforms
// set through the render context) against one hand-written GLSL program
// lighting and texturing the same geometry with the same values, in one run,
// on the OpenGL device over EGL surfaceless (llvmpipe). The scene: 108
// spheres of 1,024 triangles, each with its own world matrix, a directional
// and a point light (range and attenuation), an ambient colour and one
// 64 x 64 texture; each frame is cleared, drawn, presented and read back.
// The last frames of both are compared: the largest channel difference and
// the pixels that differ by more than 2 are reported.
// Run: taskset -c 2 bench_FixedFunction --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchLitReference.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "bench/BenchFrames.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace {

using namespace VYN;

// Times the same scene through two drawing paths and compares their last images. Each benchmark
// run builds its own SCENE with OpenScene before the timed loop, then repeats BeginFrame, one of
// the two draw functions and EndFrame. Device states, material and texture are set once in
// OpenScene, while lights and world matrices are set again in every generated frame. The last
// image is copied to a global before the scene goes, and the hand-written benchmark compares the
// two globals, so the generated one has to run first.
constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int COLUMNS = 12, ROWS = 9;
constexpr int SLICES = 32, STACKS = 16;
constexpr uint32_t AMBIENT = 0xFF303030u;

// Eight floats, 32 bytes, written to the vertex buffer as they stand. Both paths pass
// sizeof(VERTEX) as the stride, so the layout has to agree with the vertex declaration fetched in
// OpenScene.
struct VERTEX {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

// Everything both paths draw with.
struct SCENE {
  // Declared first, so it is destroyed last of the members; the destructor body has already
  // released the buffers and the texture by then.
  std::unique_ptr<TEST::RENDER_TEST_CONTEXT> test;
  // This pointer, the device and the declaration are borrowed from the test context and are not
  // released here.
  KCORE::RENDER_CONTEXT_DX9_PC* context = nullptr;
  PLATFORM::GFX_DEVICE* device = nullptr;
  PLATFORM::GFX_DECLARATION* declaration = nullptr;
  PLATFORM::GFX_BUFFER* vertices = nullptr;
  PLATFORM::GFX_BUFFER* indices = nullptr;
  PLATFORM::GFX_TEXTURE* texture = nullptr;
  uint32_t vertexCount = 0, triangles = 0;
  std::vector<MATRIX> worlds;
  KCORE::LIGHT_SOURCE sun, lamp;
  MATERIAL_COLORS material;
  // The parentheses size the vector to 786,432 pixels; braces would make a list of a single value.
  std::vector<uint32_t> image = std::vector<uint32_t>(WIDTH * HEIGHT);

  // The null checks matter when OpenScene gives up early: a scene whose context did not open is
  // destroyed before it has any resources.
  ~SCENE() {
    if (texture != nullptr) texture->Release();
    if (indices != nullptr) indices->Release();
    if (vertices != nullptr) vertices->Release();
  }
};

// Returns null after marking the run as skipped, so callers must return before their timed loop.
// The scene lives on the heap, which keeps the addresses of its lights and material fixed while
// the pointer to it is handed on.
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
  if (!scene->test->IsOpen()) {
    state.SkipWithError("the render context does not open");
    return nullptr;
  }
  scene->context = scene->test->Context();
  scene->device = scene->context->GetDevice();
  scene->declaration = scene->context->GetVertexDeclaration(VERTEXTYPE_UNTRANSFORMED);

  // A unit sphere.
  std::vector<VERTEX> vertices;
  // Both loops include their end value, giving 17 x 33 = 561 vertices. The last slice repeats the
  // position of the first but has u = 4 instead of 0; sharing one vertex there would squeeze the
  // whole texture run backwards into the last slice.
  for (int stack = 0; stack <= STACKS; ++stack) {
    float phi = 3.14159265f * static_cast<float>(stack) / STACKS;
    for (int slice = 0; slice <= SLICES; ++slice) {
      float theta = 6.2831853f * static_cast<float>(slice) / SLICES;
      float x = std::sin(phi) * std::cos(theta), y = std::cos(phi), z = std::sin(phi) * std::sin(theta);
      // On a unit sphere about the origin the normal equals the position, so x, y, z are given
      // twice.
      vertices.push_back(VERTEX{x, y, z, x, y, z, static_cast<float>(slice) / SLICES * 4.0f,
                                static_cast<float>(stack) / STACKS * 2.0f});
    }
  }
  std::vector<uint16_t> indices;
  for (int stack = 0; stack < STACKS; ++stack)
    for (int slice = 0; slice < SLICES; ++slice) {
      // A row holds SLICES + 1 = 33 vertices. For stack 0, slice 0 the corners are a = 0, b = 33,
      // c = 34, d = 1, giving triangles 0, 34, 33 and 0, 1, 34. The cast limits the mesh to 65,536
      // vertices; a finer sphere would wrap its indices.
      auto at = [](int s, int t) { return static_cast<uint16_t>(s * (SLICES + 1) + t); };
      // Counter-clockwise seen from outside in the engine's right-handed space.
      uint16_t a = at(stack, slice), b = at(stack + 1, slice), c = at(stack + 1, slice + 1), d = at(stack, slice + 1);
      for (uint16_t i : {a, c, b, a, d, c}) indices.push_back(i);
    }
  scene->vertexCount = static_cast<uint32_t>(vertices.size());
  // 3,072 indices make 1,024 triangles. The count includes the 64 at the poles that have two
  // corners in practically the same point and so cover no area.
  scene->triangles = static_cast<uint32_t>(indices.size() / 3);
  void* data = nullptr;
  scene->device->CreateVertexBuffer(static_cast<uint32_t>(vertices.size() * sizeof(VERTEX)), 0, 0,
                                    PLATFORM::GFX_POOL_DEFAULT, &scene->vertices);
  scene->vertices->Lock(0, 0, &data, 0);
  memcpy(data, vertices.data(), vertices.size() * sizeof(VERTEX));
  scene->vertices->Unlock();
  scene->device->CreateIndexBuffer(static_cast<uint32_t>(indices.size() * 2), 0, PLATFORM::GFX_FMT_INDEX16,
                                   PLATFORM::GFX_POOL_DEFAULT, &scene->indices);
  scene->indices->Lock(0, 0, &data, 0);
  memcpy(data, indices.data(), indices.size() * 2);
  scene->indices->Unlock();

  // A checker of two warm colours.
  scene->device->CreateTexture(64, 64, 1, 0, PLATFORM::GFX_FMT_A8R8G8B8, PLATFORM::GFX_POOL_MANAGED,
                               &scene->texture);
  // The pitch is in bytes and may exceed 64 x 4, so each row is found by byte arithmetic before
  // the cast to pixels.
  uint32_t pitch = 0;
  scene->texture->LockRect(0, 0, &data, &pitch);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + y * pitch)[x] =
          ((x / 8 + y / 8) & 1) ? 0xFFE0C080u : 0xFF806040u;
  scene->texture->UnlockRect(0, 0);

  // A grid of spheres turned a little each, 20 units in front of the camera.
  for (int row = 0; row < ROWS; ++row)
    for (int column = 0; column < COLUMNS; ++column) {
      // The turn about Y grows by 0.3 radians from one sphere to the next, so neighbours show
      // different parts of the texture.
      float angle = 0.3f * static_cast<float>(row * COLUMNS + column);
      MATRIX world = MATRIX::IDENTITY;
      world.m[0][0] = std::cos(angle) * 1.1f;
      world.m[0][2] = -std::sin(angle) * 1.1f;
      world.m[1][1] = 1.1f;
      world.m[2][0] = std::sin(angle) * 1.1f;
      world.m[2][2] = std::cos(angle) * 1.1f;
      // The translation sits in the fourth row. Columns run from -5.5 x 2.4 = -13.2 to 13.2 and
      // rows from -9.6 to 9.6; with a radius of 1.1 the spheres are 2.2 wide and leave gaps of
      // 0.2.
      world.m[3][0] = (static_cast<float>(column) - (COLUMNS - 1) * 0.5f) * 2.4f;
      world.m[3][1] = (static_cast<float>(row) - (ROWS - 1) * 0.5f) * 2.4f;
      world.m[3][2] = -20.0f;
      scene->worlds.push_back(world);
    }
  scene->sun.SetType(1);
  scene->sun.SetDirection(VECTOR(0.3f, -0.5f, -0.8f));
  scene->sun.SetDiffuse(COLOR_FLOAT(1.0f, 0.8f, 0.8f, 0.7f));
  scene->lamp.SetType(0);
  scene->lamp.SetPosition(VECTOR(-4.0f, 2.0f, -14.0f));
  scene->lamp.SetDiffuse(COLOR_FLOAT(1.0f, 0.6f, 0.5f, 0.4f));
  // The lamp is 6 units in front of the plane of the centres, so its range of 12 covers a circle
  // of about 10.4 there. Spheres at the far right lie outside it, which makes both paths show the
  // cut-off.
  scene->lamp.SetRange(12.0f);
  scene->lamp.SetAttenuation(1.0f, 0.05f, 0.01f);
  scene->material = MATERIAL_COLORS(COLOR_FLOAT(1, 1, 1, 1), COLOR_FLOAT(0, 0, 0, 0), COLOR_FLOAT(0, 0, 0, 0), 0.0f);

  KCORE::RENDER_CONTEXT_DX9_PC* context = scene->context;
  context->SetViewMatrix(nullptr);
  // The cast forces a float division, 1.333; as integers 1024 / 768 would give 1.
  context->SetProjection(1.0f, 1.0f, 100.0f, static_cast<float>(WIDTH) / HEIGHT);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetFogEnable(false);
  states.SetAlphaTestEnable(false);
  states.SetAlphaBlendEnable(false);
  states.SetSpecularEnable(false);
  states.SetLighting(true);
  states.SetAmbient(AMBIENT);
  context->SetColorStage(0, 3, 3, 1);  // modulate texture, diffuse
  context->SetAlphaStage(0, 1, 1, 1);  // diffuse
  context->SetMaterial(&scene->material);
  scene->device->SetTexture(0, scene->texture);
  return scene;
}

using BENCH::BeginFrame;
using BENCH::EndFrame;

// Issues one draw call per sphere, 108 a frame. The world matrix has to be set before each call,
// since the draw uses whatever is current.
void DrawGenerated(SCENE* scene) {
  KCORE::RENDER_CONTEXT_DX9_PC* context = scene->context;
  PLATFORM::GFX_DEVICE* device = scene->device;
  device->SetVertexDeclaration(scene->declaration);
  device->SetStreamSource(0, scene->vertices, 0, sizeof(VERTEX));
  device->SetIndices(scene->indices);
  context->EnableLight(&scene->sun);
  context->EnableLight(&scene->lamp);
  for (const MATRIX& world : scene->worlds) {
    context->SetWorldMatrix(&world);
    // The last argument counts triangles, not indices.
    device->DrawIndexedPrimitive(PLATFORM::GFX_PT_TRIANGLELIST, 0, 0, scene->vertexCount, 0, scene->triangles);
  }
  // Undoes the two EnableLight calls, which the next frame makes again.
  context->DisableAllLights();
}

void DrawHandWritten(SCENE* scene) {
  // The same values as the context hands the device.
  BENCH::LIT_REFERENCE_INPUTS in =
      BENCH::LitReferenceInputs(*scene->context->GetTransform(5), scene->worlds, scene->sun, scene->lamp);
  // Takes the lowest byte for all three channels, 0x30 = 48, so 48 / 255 = 0.188. This holds only
  // while AMBIENT is a grey; a tinted value would make the two images differ.
  float ambient = static_cast<float>(AMBIENT & 0xFF) / 255.0f;
  // Holds pointers into the local inputs, which therefore have to live until the draw call
  // returns. The inputs are rebuilt on each call, inside the timed loop.
  PLATFORM::REFERENCE_LIT_SCENE reference{scene->declaration,
                                          scene->vertices,
                                          scene->indices,
                                          sizeof(VERTEX),
                                          scene->triangles,
                                          scene->texture,
                                          in.worlds.data(),
                                          static_cast<uint32_t>(in.worlds.size()),
                                          &in.view,
                                          &in.projection,
                                          &in.sun,
                                          &in.lamp,
                                          &in.material,
                                          {ambient, ambient, ambient}};
  PLATFORM::DrawLitSceneWithHandWrittenProgram(scene->device, reference);
}

// These outlive the scenes, each of which ends with its benchmark function. Every further run
// overwrites them.
std::vector<uint32_t> g_generatedImage, g_handWrittenImage;

void Report(benchmark::State& state, const SCENE& scene) {
  state.counters["meshes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * scene.worlds.size(),
                                                  benchmark::Counter::kIsRate);
  // 1,024 x 108 = 110,592, a plain figure and not a rate.
  state.counters["triangles/frame"] = static_cast<double>(scene.triangles * scene.worlds.size());
}

void BM_GeneratedFixedFunction(benchmark::State& state) {
  auto scene = OpenScene(state);
  if (scene == nullptr) return;
  for (auto _ : state) {
    BeginFrame(scene.get());
    DrawGenerated(scene.get());
    EndFrame(scene.get());
  }
  benchmark::DoNotOptimize(scene->image.data());
  g_generatedImage = scene->image;
  state.counters["programs"] = scene->device->GetProgramCount();
  Report(state, *scene);
}

void BM_HandWrittenGlsl(benchmark::State& state) {
  auto scene = OpenScene(state);
  if (scene == nullptr) return;
  for (auto _ : state) {
    BeginFrame(scene.get());
    DrawHandWritten(scene.get());
    EndFrame(scene.get());
  }
  benchmark::DoNotOptimize(scene->image.data());
  g_handWrittenImage = scene->image;
  Report(state, *scene);
  // If the generated benchmark was filtered out or skipped, the first image is still empty here.
  BENCH::CountFrameDifference(state, g_generatedImage, g_handWrittenImage, "lit pixels");
}

// Registration order is the default run order, which puts the generated image in place before the
// comparison.
BENCHMARK(BM_GeneratedFixedFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenGlsl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

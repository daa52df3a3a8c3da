// A 1024 x 768 frame of one test mesh of 200 geometries (spheres of 1,024
// triangles in a 20 x 10 grid, their positions baked into each geometry)
// and 8 dynamic-lit materials, lit by a directional and a point light of its
// zone: displayed through the mesh (light gathering, hand-over to the
// materials, which a zone list collects and submits), the materials' draws
// back through the mesh and the render device; against one hand-written
// GLSL program drawing the same 200 device buffers with the same texture
// and lights, in one run, on the OpenGL device over EGL surfaceless
// (llvmpipe). Each frame is cleared, drawn, presented and read back. Both
// sides draw one picture: the same front faces, the material's (black)
// ambient, the texture doubled as the dynamic-lit renderer's stage does. A
// run whose two frames differ beyond a small share of the lit pixels fails.
// VYN_BENCH_FRAMES=<folder> writes both frames there as PPM files.
// Run: taskset -c 2 bench_MeshDisplay --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "BenchLitReference.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "bench/BenchFrames.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int COLUMNS = 20, ROWS = 10, MATERIALS = 8;
constexpr int SLICES = 32, STACKS = 16;
// The materials' ambient colour: black, so the zone's ambient adds nothing.
constexpr COLOR_FLOAT MATERIAL_AMBIENT(1.0f, 0.0f, 0.0f, 0.0f);

std::vector<MATERIAL_ABC*> g_zoneMaterials;

struct SCENE {
  std::unique_ptr<TEST::RENDER_TEST_CONTEXT> test;
  KCORE::RENDER_CONTEXT_DX9_PC* context = nullptr;
  PLATFORM::GFX_DEVICE* device = nullptr;
  std::vector<COM_INSTANCE> held;
  MESH* mesh = nullptr;
  NODE* node = nullptr;
  DIRECTIONAL_LIGHT* sun = nullptr;
  POINT_LIGHT* lamp = nullptr;
  NODE* sunNode = nullptr;
  NODE* lampNode = nullptr;
  KCORE::TEXTURE_DX* texture = nullptr;
  std::vector<uint32_t> image = std::vector<uint32_t>(WIDTH * HEIGHT);
  ~SCENE() {
    SetComInstanceReleaseDisabled(true);
    held.clear();
    SetComInstanceReleaseDisabled(false);
  }
};

COM_INSTANCE NewObject(SCENE& scene, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_INSTANCE reference(descriptor->CreateInstance());
  scene.held.push_back(reference);
  return reference;
}

NODE* NewNode(SCENE& scene, const COM_INSTANCE& entity) {
  NODE* node = NODE::From(NewObject(scene, NODE::GetClassDescriptor()));
  if (node != nullptr && !entity.IsNull()) node->SetEntityReference(entity);
  return node;
}

// The mesh's two chunks: 200 spheres of vertex format 2, each moved to its
// place in the grid. The mesh is one-sided: its triangles turn clockwise on
// the screen seen from outside, the device's front faces, so the near half
// of each sphere is drawn and the far half culled.
bool ReadTestMesh(MESH& mesh) {
  TEST::BYTES info;
  info.Int(0).Int(COLUMNS * ROWS).Int(0).Int(3).Byte(0);
  info.Float(0).Float(0).Float(-24.0f).Float(40.0f);
  info.Float(0).Float(0).Float(-24.0f).Float(1).Float(0).Float(0).Float(0).Float(1).Float(0).Float(0).Float(0).Float(1);
  info.Float(20.0f).Float(10.0f).Float(1.0f).Int(0);
  std::vector<uint8_t> infoBytes = info;
  KCORE::MEM_STREAM infoStream(infoBytes.data(), int32_t(infoBytes.size()));
  if (!mesh.ReadInfo(infoStream, 4)) return false;
  KCORE::MEM_STREAM data(0);
  data.SetWriteMode(true);
  for (int row = 0; row < ROWS; ++row)
    for (int column = 0; column < COLUMNS; ++column) {
      const VECTOR place((float(column) - (COLUMNS - 1) * 0.5f) * 2.0f, (float(row) - (ROWS - 1) * 0.5f) * 2.0f,
                         -24.0f);
      TEST::GEOMETRY_STREAM_DATA sphere;
      sphere.primitiveKind = 2;
      sphere.vertexFormat = 2;
      sphere.uvSetCount = 1;
      sphere.isStatic = true;
      for (int stack = 0; stack <= STACKS; ++stack) {
        const float phi = 3.14159265f * float(stack) / STACKS;
        for (int slice = 0; slice <= SLICES; ++slice) {
          const float theta = 6.2831853f * float(slice) / SLICES;
          const float x = std::sin(phi) * std::cos(theta), y = std::cos(phi), z = std::sin(phi) * std::sin(theta);
          sphere.positions.emplace_back(place.x + 0.9f * x, place.y + 0.9f * y, place.z + 0.9f * z);
          sphere.normals.emplace_back(x, y, z);
          sphere.uvs[0].emplace_back(float(slice) / SLICES * 4.0f, float(stack) / STACKS * 2.0f);
        }
      }
      for (int stack = 0; stack < STACKS; ++stack)
        for (int slice = 0; slice < SLICES; ++slice) {
          auto at = [](int s, int t) { return uint16_t(s * (SLICES + 1) + t); };
          const uint16_t a = at(stack, slice), b = at(stack + 1, slice), c = at(stack + 1, slice + 1),
                         d = at(stack, slice + 1);
          for (uint16_t i : {a, b, c, a, c, d}) sphere.indices.push_back(i);
        }
      sphere.polygonCount = int32_t(sphere.indices.size() / 3);
      TEST::WriteGeometryStream(data, sphere, 9);
      data.PutLong(-1);
      data.PutLong(-1);
    }
  KCORE::MEM_STREAM in(data.GetBuffer(), data.GetSize());
  return mesh.ReadData(in, 9);
}

std::unique_ptr<SCENE> OpenScene(benchmark::State& state) {
  std::string reason;
  if (!TEST::RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) {
    state.SkipWithError(reason.c_str());
    return nullptr;
  }
  static const bool ready = [] {
    InitAllClassDescriptors();
    return true;
  }();
  (void)ready;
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

  // The zone collects the materials that receive primitives; the frame
  // submits them.
  MESH_DISPLAY_HOOKS hooks;
  hooks.addMaterialToZone = [](MATERIAL_ABC& material) { g_zoneMaterials.push_back(&material); };
  InstallMeshDisplayHooks(hooks);

  COM_INSTANCE meshReference = NewObject(*scene, MESH::GetClassDescriptor());
  scene->mesh = dynamic_cast<MESH*>(meshReference.GetCommunicator(0));
  if (scene->mesh == nullptr || !ReadTestMesh(*scene->mesh)) {
    state.SkipWithError("the test mesh does not read");
    return nullptr;
  }

  // A checker of two warm colours, shared by the materials.
  COM_INSTANCE texture = NewObject(*scene, KSERV::TEXTURE_NEW::GetDescriptor());
  std::vector<uint8_t> pixels(64 * 64 * 4);
  std::vector<const uint8_t*> rows(64);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t colour = ((x / 8 + y / 8) & 1) ? 0xFFE0C080u : 0xFF806040u;
      std::memcpy(pixels.data() + (y * 64 + x) * 4, &colour, 4);
    }
    rows[y] = pixels.data() + y * 64 * 4;
  }
  auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
  if (image == nullptr || !image->SetFromRows(rows.data(), 64, 64, 3, false)) {
    state.SkipWithError("the texture does not load");
    return nullptr;
  }
  std::vector<COM_INSTANCE> materials;
  for (int m = 0; m < MATERIALS; ++m) {
    COM_INSTANCE reference = NewObject(*scene, DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
    auto* lit = dynamic_cast<DYNAMIC_LIT_MATERIAL*>(reference.GetCommunicator(0));
    lit->SetMaterialFlag(MATERIAL_ABC::FLAG_DYNAMIC_LIT, true);
    MATERIAL_COLORS& colours = lit->GetLitShader().GetMaterialColors();
    colours.diffuse = COLOR_FLOAT(1.0f, 1.0f, 1.0f, 1.0f);
    colours.ambient = MATERIAL_AMBIENT;
    colours.emissive = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
    lit->SetReference(DYNAMIC_LIT_MATERIAL::REF_PRIMARY, texture);
    lit->UpdateShader(true);
    materials.push_back(reference);
  }
  for (int32_t i = 0; i < scene->mesh->GetGeometryCount(); ++i)
    scene->mesh->SetMaterial(i, materials[size_t(i % MATERIALS)]);
  scene->mesh->ComputeDerivedFlags();
  scene->texture = MATERIAL_ABC::TextureOf(texture, false);

  NODE* zone = NewNode(*scene, NewObject(*scene, ZONE::GetClassDescriptor()));
  scene->node = NewNode(*scene, meshReference);
  zone->AttachChild(COM_INSTANCE(scene->node), false);
  COM_INSTANCE sun = NewObject(*scene, DIRECTIONAL_LIGHT::GetClassDescriptor());
  COM_INSTANCE lamp = NewObject(*scene, POINT_LIGHT::GetClassDescriptor());
  scene->sun = dynamic_cast<DIRECTIONAL_LIGHT*>(sun.GetCommunicator(0));
  scene->lamp = dynamic_cast<POINT_LIGHT*>(lamp.GetCommunicator(0));
  scene->sunNode = NewNode(*scene, sun);
  scene->lampNode = NewNode(*scene, lamp);
  zone->AttachChild(COM_INSTANCE(scene->sunNode), false);
  zone->AttachChild(COM_INSTANCE(scene->lampNode), false);
  auto* zoneEntity = dynamic_cast<ZONE*>(zone->GetEntity());
  zoneEntity->AddLightNode(scene->sunNode);
  zoneEntity->AddLightNode(scene->lampNode);
  zoneEntity->SetDynamicAmbient(COLOR_FLOAT(1.0f, 0.1875f, 0.1875f, 0.1875f));
  scene->sun->SetLocalDirection(VECTOR(0.3f, -0.5f, -0.8f));
  scene->lamp->SetAttenuation(1);
  scene->lampNode->SetLocalPosition(VECTOR(-4.0f, 2.0f, -18.0f));
  scene->sun->UpdateRecord(scene->sunNode->GetGlobalMatrix());
  scene->lamp->UpdateRecord(scene->lampNode->GetGlobalMatrix());

  KCORE::RENDER_CONTEXT_DX9_PC* context = scene->context;
  context->SetViewMatrix(nullptr);
  context->SetProjection(1.0f, 1.0f, 100.0f, float(WIDTH) / HEIGHT);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetFogEnable(false);
  states.SetAlphaBlendEnable(false);
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  // The hand-written program draws with the device's culling: the mesh's
  // (counter-clockwise faces culled), which the mesh leaves set after it.
  context->SetCullMode(2);
  return scene;
}

using BENCH::BeginFrame;
using BENCH::EndFrame;

void DrawThroughMesh(SCENE* scene) {
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, scene->node);
  scene->mesh->Display(&parameters);
  M3D::DISPLAY_PARAMETERS zoneParameters;
  for (MATERIAL_ABC* material : g_zoneMaterials) material->SubmitPrimitives(zoneParameters);
  g_zoneMaterials.clear();
}

void DrawHandWritten(SCENE* scene) {
  BENCH::LIT_REFERENCE_INPUTS in = BENCH::LitReferenceInputs(*scene->context->GetTransform(5), {MATRIX::IDENTITY},
                                                              scene->sun->GetRecord(), scene->lamp->GetRecord());
  in.material.ambient[0] = MATERIAL_AMBIENT.r;
  in.material.ambient[1] = MATERIAL_AMBIENT.g;
  in.material.ambient[2] = MATERIAL_AMBIENT.b;
  for (int32_t i = 0; i < scene->mesh->GetGeometryCount(); ++i) {
    auto* geometry = static_cast<KCORE::GEOMETRY_DX*>(scene->mesh->GetGeometry(i));
    const VERTEX_BUFFER* buffer = geometry->GetVertexBuffer();
    PLATFORM::REFERENCE_LIT_SCENE reference{scene->context->GetVertexDeclaration(VERTEXTYPE_UNTRANSFORMED),
                                            buffer->vertexBuffer,
                                            buffer->indexBuffer,
                                            uint32_t(buffer->stride),
                                            uint32_t(geometry->GetIndexCount() / 3),
                                            scene->texture->GetDeviceTexture(),
                                            in.worlds.data(),
                                            1,
                                            &in.view,
                                            &in.projection,
                                            &in.sun,
                                            &in.lamp,
                                            &in.material,
                                            {0.1875f, 0.1875f, 0.1875f},
                                            2.0f};
    PLATFORM::DrawLitSceneWithHandWrittenProgram(scene->device, reference);
  }
}

std::vector<uint32_t> g_meshImage, g_handWrittenImage;

void Report(benchmark::State& state, const SCENE& scene) {
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["geometries"] = scene.mesh->GetGeometryCount();
}

// Whichever side runs last compares the two frames: at most 1% of the lit
// pixels may differ by more than 2 (edge pixels the two programs' rounding
// places differently).
void RequireSameFrame(benchmark::State& state) {
  BENCH::RequireSameFrame(state, g_meshImage, g_handWrittenImage, "lit pixels (mesh)", 0.01);
}

void BM_MeshDisplayFrame(benchmark::State& state) {
  auto scene = OpenScene(state);
  if (scene == nullptr) return;
  const uint32_t calls = scene->context->GetDrawCallCount();
  for (auto _ : state) {
    BeginFrame(scene.get());
    DrawThroughMesh(scene.get());
    EndFrame(scene.get());
  }
  benchmark::DoNotOptimize(scene->image.data());
  g_meshImage = scene->image;
  BENCH::WriteFrameWhenAsked(g_meshImage, WIDTH, "mesh-display-engine");
  state.counters["draw calls/frame"] =
      double(scene->context->GetDrawCallCount() - calls) / double(std::max<int64_t>(1, state.iterations()));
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
  BENCH::WriteFrameWhenAsked(g_handWrittenImage, WIDTH, "mesh-display-peer");
  Report(state, *scene);
  RequireSameFrame(state);
}

BENCHMARK(BM_MeshDisplayFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenGlFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

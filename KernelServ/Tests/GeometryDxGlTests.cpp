// Device geometry read from its stream form and drawn by the real OpenGL
// device on llvmpipe, again after two device re-creations, a geometry whose
// data the databank keeps on the device included.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

bool g_geometryDatabank = false;

// A static quad of vertex format 1 read from version 9, in clip space.
std::unique_ptr<GEOMETRY_DX> LoadQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, x0, y0, x1, y1, colour);
  // The view's z flip brings z = -0.5 to depth 0.5.
  for (VECTOR& p : data.positions) p.z = -0.5f;
  return TEST::ReadGeometryStream(data, 9);
}

// A frame in clip space (identity matrices) over 640 x 480, unlit, nothing
// culled, its statistics from zero.
bool BeginGeometryFrame(RENDER_CONTEXT_DX9_PC* context) {
  const COLOR black(0u);
  VIEWPORT_SETUP setup{0, 0, 640, 480, 640.0f / 480.0f, true, true, &black, 1.0f};
  context->BeginViewport(setup);
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  context->SetProjectionMatrix(&MATRIX::IDENTITY);
  context->SetLightingEnable(false);
  context->SetCullMode(0);
  const bool begun = context->BeginScene();
  RENDER_STATISTICS::Active() = RENDER_STATISTICS();
  return begun;
}

TEST(GeometryDxGl, LoadedGeometryDrawsAgainAfterTwoDeviceRecreations) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_CONTEXT::SetHooks(RENDER_CONTEXT_HOOKS{});
  GEOMETRY_MANAGER::InstallHooks();
  g_geometryDatabank = true;
  GEOMETRY_MANAGER::SetDatabankModeQuery([] { return g_geometryDatabank; });
  struct RESET {
    ~RESET() {
      GEOMETRY_MANAGER::SetDatabankModeQuery(nullptr);
      RENDER_CONTEXT::SetHooks(RENDER_CONTEXT_HOOKS{});
    }
  } reset;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // Left half red, right half green (the second keeps its data on the
  // device and waits for the screen resources after each re-creation).
  auto left = LoadQuad(-0.9f, -0.5f, -0.1f, 0.5f, 0xFFFF0000u);
  auto right = LoadQuad(0.1f, -0.5f, 0.9f, 0.5f, 0xFF00FF00u);
  ASSERT_TRUE(left && right);
  right->SetBufferOwner(right.get());
  for (GEOMETRY_DX* g : {left.get(), right.get()}) {
    ASSERT_NE(g->GetVertexBuffer(), nullptr);
    g->SetDrawElementCount(uint32_t(g->GetIndexCount()));
    g->SetDrawVertexCount(g->GetVertexCount());
  }
  GEOMETRY_MANAGER* manager = GEOMETRY_MANAGER::Instance();
  ASSERT_NE(manager, nullptr);

  auto frame = [&]() {
    EXPECT_TRUE(BeginGeometryFrame(context));
    left->Draw();
    right->Draw();
    EXPECT_EQ(RENDER_STATISTICS::Active().polygonsDrawn, 4u);
    context->EndScene();
    context->EndViewport();
    return test.ReadBackBuffer();
  };
  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      ASSERT_TRUE(context->Open(0));
      EXPECT_EQ(manager->GetDeferredCount(), 1u) << round;
      manager->RestoreDeferred();
      manager->ClearDeferred();
    }
    std::vector<uint32_t> pixels = frame();
    ASSERT_EQ(pixels.size(), 640u * 480u) << round;
    auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * 640 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(160, 240), 0xFF0000u) << round;  // B, G, R bytes: red
    EXPECT_EQ(at(480, 240), 0x00FF00u) << round;
    EXPECT_EQ(at(320, 240), 0u) << round;
    EXPECT_EQ(at(160, 60), 0u) << round;
  }
  context->Present();
}

// A geometry read from its stream form draws whole through a plain Draw:
// nobody set its draw range (the portals' own draws, for one).
TEST(GeometryDxGl, GeometryReadFromItsStreamDrawsWholeWithoutADrawRange) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_CONTEXT::SetHooks(RENDER_CONTEXT_HOOKS{});
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  struct CASE {
    const char* name;
    int32_t version;
    int32_t kind;
    std::vector<uint16_t> indices;  // empty: the writer's strip 0 1 2 3
  };
  const CASE cases[] = {
      {"indexed strip, version 9", 9, 1, {}},
      {"indexed strip, version 7", 7, 1, {}},
      {"indexed list, version 9", 9, 2, {0, 1, 2, 2, 1, 3}},
  };
  for (const CASE& c : cases) {
    TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFF0000FFu);
    for (VECTOR& p : data.positions) p.z = -0.5f;
    data.primitiveKind = c.kind;
    if (!c.indices.empty()) {
      data.strips.clear();
      data.indices = c.indices;
    }
    std::unique_ptr<GEOMETRY_DX> g = TEST::ReadGeometryStream(data, c.version);
    ASSERT_TRUE(g) << c.name;
    ASSERT_NE(g->GetVertexBuffer(), nullptr) << c.name;
    EXPECT_EQ(g->GetDrawElementCount(), uint32_t(g->GetIndexCount())) << c.name;
    EXPECT_EQ(g->GetDrawVertexCount(), g->GetVertexCount()) << c.name;
    EXPECT_TRUE(BeginGeometryFrame(context));
    g->Draw();
    EXPECT_EQ(RENDER_STATISTICS::Active().polygonsDrawn, 2u) << c.name;
    context->EndScene();
    context->EndViewport();
    std::vector<uint32_t> pixels = test.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), 640u * 480u) << c.name;
    auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * 640 + x] & 0xFFFFFFu; };
    // Both triangles of the quad are blue; outside it stays black.
    EXPECT_EQ(at(250, 200), 0x0000FFu) << c.name;
    EXPECT_EQ(at(390, 280), 0x0000FFu) << c.name;
    EXPECT_EQ(at(20, 20), 0u) << c.name;
  }
  context->Present();
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

TEST(GeometryDxGl, VideoMemoryIsToldOnlyByDriversThatTellIt) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  uint32_t total = 7, free = 9;
  {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  const bool told = test.Context()->QueryVideoMemory(&total, &free);
  const char* renderer = reinterpret_cast<const char*>(test.Context()->GetAdapterName(0));
  if (renderer != nullptr && std::string(renderer).find("llvmpipe") != std::string::npos) {
    EXPECT_FALSE(told);  // the software driver has no memory extension
  }
  if (!told) {
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(free, 9u);
  } else {
    EXPECT_GE(total, free);
  }
  }
  // The recording device tells nothing either.
  RENDER_TEST_CONTEXT recording;
  ASSERT_TRUE(recording.IsOpen());
  EXPECT_FALSE(recording.Context()->QueryVideoMemory(&total, &free));
}

}  // namespace
}  // namespace VYN::KCORE

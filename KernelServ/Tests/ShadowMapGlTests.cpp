// Shadow maps on llvmpipe through the context's own pipeline: the light and
// the camera share one place and one projection, so the caster's shadow lies
// on the receiver where the caster would be seen (the caster itself is not
// drawn in the scene). The receiver is drawn in its colour once however
// many maps it receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

constexpr uint32_t kMapSize = 64;
constexpr float kMapFieldOfView = 1.5707964f;

std::unique_ptr<GEOMETRY_DX> MapQuad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, x0, y0, x1, y1, colour);
  for (VECTOR& p : data.positions) p.z = z;
  data.isStatic = true;
  return TEST::ReadGeometryStream(data, 9);
}

void AsCaster(GEOMETRY_REF& ref, GEOMETRY_DX* geometry) {
  ref.Reset();
  ref._pGeometry = geometry;
  ref._nFlags &= ~(GEOMETRY_REF::SHADOW_PASS | GEOMETRY_REF::PIPELINE_PASS);
}

// Drawn lit by its vertex colours.
void AsReceiver(GEOMETRY_REF& ref, GEOMETRY_DX* geometry, OLD_SHADER* shader) {
  ref.Reset();
  ref._pGeometry = geometry;
  ref._pShader = shader;
  ref._nFlags = (ref._nFlags & ~GEOMETRY_REF::PIPELINE_PASS) | GEOMETRY_REF::SHADER_OPTION;
}

// A map from the camera's own place and projection, its caster drawn
// inverted (white) into it.
void SetUpMap(SHADOW_MAP_REF& record, float intensity, GEOMETRY_REF* caster, GEOMETRY_REF* receiver) {
  record.SetLightView(MATRIX::IDENTITY);
  record.SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
  record.SetCasterColor(COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f));
  record.SetReceiverIntensity(intensity);
  record.AddCaster(caster);
  record.AddToList(SHADOW_MAP_REF::LIST_C, receiver);
}

struct MAP_VIEW {
  MAP_VIEW() {
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = options.windowHeight = int32_t(kMapSize);
  }
  RENDER_TEST_CONTEXT::OPTIONS options;
};

// One frame displaying the records in order; the green bytes read back.
std::vector<int32_t> DisplayMaps(RENDER_TEST_CONTEXT& test, SHADOW_MAP_REF* records, int32_t count) {
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  const COLOR black(0xFF000000u);
  context->BeginViewport(VIEWPORT_SETUP{0, 0, kMapSize, kMapSize, 1.0f, true, true, &black, 1.0f});
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  context->SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
  const bool begun = context->BeginScene();
  EXPECT_TRUE(begun);
  if (begun)
    for (int32_t m = 0; m < count; ++m) records[m].Display();
  context->EndScene();
  context->EndViewport();
  std::vector<int32_t> green;
  for (uint32_t pixel : test.ReadBackBuffer()) green.push_back(int32_t((pixel >> 8) & 0xFF));
  EXPECT_EQ(green.size(), size_t(kMapSize) * kMapSize);
  green.resize(size_t(kMapSize) * kMapSize);
  return green;
}

int32_t GreenAt(const std::vector<int32_t>& green, uint32_t x, uint32_t y) { return green[size_t(y) * kMapSize + x]; }

TEST(ShadowMapGl, TheCastersOutlineFallsOnTheReceiverDrawnOnce) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  // The caster's square covers the middle third of the view, (21, 21) to
  // (43, 43); away from its edges (the map's blur softens them) the
  // receiver is darkened. A receiver drawn again by a second map would lose
  // the first map's shadow.
  int32_t centre[3] = {0, 0, 0};
  for (const int32_t maps : {1, 2}) {
    RENDER_TEST_CONTEXT test(MAP_VIEW().options);
    ASSERT_TRUE(test.IsOpen());
    ASSERT_NE(test.Context()->GetRenderPipeline(), nullptr);
    ASSERT_NE(test.Context()->GetActiveShadowTarget(), nullptr);
    auto caster = MapQuad(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f, 0xFFFFFFFFu);
    auto receiver = MapQuad(-6.0f, -6.0f, 6.0f, 6.0f, -5.0f, 0xFFC0C0C0u);
    OLD_SHADER receiverShader;
    GEOMETRY_REF casterRef, receiverRef;
    AsCaster(casterRef, caster.get());
    AsReceiver(receiverRef, receiver.get(), &receiverShader);
    SHADOW_MAP_REF records[2];
    for (int32_t m = 0; m < maps; ++m) SetUpMap(records[m], 0.5f, &casterRef, &receiverRef);
    const std::vector<int32_t> green = DisplayMaps(test, records, maps);
    centre[maps] = GreenAt(green, 32, 32);
    for (uint32_t y : {27u, 32u, 37u})
      for (uint32_t x : {27u, 32u, 37u})
        EXPECT_NEAR(GreenAt(green, x, y), centre[maps], 2) << maps << ": " << x << "," << y;
    // Outside the caster's outline the map gives no shadow.
    for (uint32_t y : {3u, 32u, 60u})
      for (uint32_t x : {3u, 60u}) EXPECT_GT(GreenAt(green, x, y), centre[maps] + 60) << maps << ": " << x << "," << y;
    EXPECT_TRUE(records[0].IsFree() && records[1].IsFree());
  }
  // The second map's receivers keep the first map's shadow.
  EXPECT_LE(centre[2], centre[1] + 2);
}

// Two maps in one frame, each with a caster of its own over one receiver:
// the second map's casters are drawn into the map as well as the first's,
// whatever the first map's blur left on the texture stages.
TEST(ShadowMapGl, TheSecondMapOfAFrameDarkensItsReceiverToo) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT test(MAP_VIEW().options);
  ASSERT_TRUE(test.IsOpen());
  ASSERT_NE(test.Context()->GetRenderPipeline(), nullptr);
  // The left caster covers columns 5 to 26, the right one 37 to 58, both
  // rows 21 to 43.
  auto left = MapQuad(-2.5f, -1.0f, -0.5f, 1.0f, -3.0f, 0xFFFFFFFFu);
  auto right = MapQuad(0.5f, -1.0f, 2.5f, 1.0f, -3.0f, 0xFFFFFFFFu);
  auto receiver = MapQuad(-6.0f, -6.0f, 6.0f, 6.0f, -5.0f, 0xFFC0C0C0u);
  OLD_SHADER receiverShader;
  GEOMETRY_REF leftRef, rightRef, receiverRef;
  AsCaster(leftRef, left.get());
  AsCaster(rightRef, right.get());
  AsReceiver(receiverRef, receiver.get(), &receiverShader);
  SHADOW_MAP_REF records[2];
  SetUpMap(records[0], 0.5f, &leftRef, &receiverRef);
  SetUpMap(records[1], 0.5f, &rightRef, &receiverRef);
  const std::vector<int32_t> green = DisplayMaps(test, records, 2);
  const int32_t lit = GreenAt(green, 32, 32);  // between the two shadows
  EXPECT_GT(lit, 0xC0);
  EXPECT_NEAR(GreenAt(green, 32, 5), lit, 2);
  EXPECT_LT(GreenAt(green, 16, 32), lit - 60) << "first map";
  EXPECT_LT(GreenAt(green, 48, 32), lit - 60) << "second map";
  EXPECT_NEAR(GreenAt(green, 48, 32), GreenAt(green, 16, 32), 2);
}

// Under the caster the blurred map is full, so the receiver loses the
// texture factor, intensity x 255 (truncated), there; outside it nothing.
TEST(ShadowMapGl, TheReceiverLosesItsIntensityUnderTheCaster) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT test(MAP_VIEW().options);
  ASSERT_TRUE(test.IsOpen());
  auto caster = MapQuad(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f, 0xFFFFFFFFu);
  auto receiver = MapQuad(-6.0f, -6.0f, 6.0f, 6.0f, -5.0f, 0xFFFFFFFFu);
  OLD_SHADER receiverShader;
  for (const float intensity : {0.25f, 0.5f, 0.75f, 1.0f}) {
    GEOMETRY_REF casterRef, receiverRef;
    AsCaster(casterRef, caster.get());
    AsReceiver(receiverRef, receiver.get(), &receiverShader);
    SHADOW_MAP_REF record;
    SetUpMap(record, intensity, &casterRef, &receiverRef);
    const std::vector<int32_t> green = DisplayMaps(test, &record, 1);
    const int32_t lit = GreenAt(green, 5, 32);
    EXPECT_EQ(lit, 255) << intensity;
    EXPECT_NEAR(GreenAt(green, 32, 32), lit - int32_t(intensity * 255.0f), 2) << intensity;
  }
}

}  // namespace
}  // namespace VYN::KCORE

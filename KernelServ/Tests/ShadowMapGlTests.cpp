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

TEST(ShadowMapGl, TheCastersOutlineFallsOnTheReceiverDrawnOnce) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  // The caster's square covers the middle third of the view, (21, 21) to
  // (43, 43); away from its edges (the map's blur softens them) the
  // receiver is darkened. A receiver drawn again by a second map would lose
  // the first map's shadow.
  int32_t centre[3] = {0, 0, 0};
  for (const int32_t maps : {1, 2}) {
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    options.windowWidth = options.windowHeight = int32_t(kMapSize);
    RENDER_TEST_CONTEXT test(options);
    ASSERT_TRUE(test.IsOpen());
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    ASSERT_NE(context->GetRenderPipeline(), nullptr);
    ASSERT_NE(context->GetActiveShadowTarget(), nullptr);
    auto caster = MapQuad(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f, 0xFFFFFFFFu);
    auto receiver = MapQuad(-6.0f, -6.0f, 6.0f, 6.0f, -5.0f, 0xFFC0C0C0u);
    OLD_SHADER receiverShader;
    GEOMETRY_REF casterRef, receiverRef;
    casterRef.Reset();
    casterRef._pGeometry = caster.get();
    casterRef._nFlags &= ~(GEOMETRY_REF::SHADOW_PASS | GEOMETRY_REF::PIPELINE_PASS);
    receiverRef.Reset();
    receiverRef._pGeometry = receiver.get();
    // Drawn lit by its vertex colours.
    receiverRef._pShader = &receiverShader;
    receiverRef._nFlags = (receiverRef._nFlags & ~GEOMETRY_REF::PIPELINE_PASS) | GEOMETRY_REF::SHADER_OPTION;
    SHADOW_MAP_REF records[2];
    for (int32_t m = 0; m < maps; ++m) {
      records[m].SetLightView(MATRIX::IDENTITY);
      records[m].SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
      records[m].SetCasterColor(COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f));  // drawn inverted: white
      records[m].SetReceiverIntensity(0.5f);
      records[m].AddCaster(&casterRef);
      records[m].AddToList(SHADOW_MAP_REF::LIST_C, &receiverRef);
    }
    const COLOR black(0xFF000000u);
    context->BeginViewport(VIEWPORT_SETUP{0, 0, kMapSize, kMapSize, 1.0f, true, true, &black, 1.0f});
    context->SetWorldMatrix(&MATRIX::IDENTITY);
    context->SetViewMatrix(&MATRIX::IDENTITY);
    context->SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
    ASSERT_TRUE(context->BeginScene());
    for (int32_t m = 0; m < maps; ++m) records[m].Display();
    context->EndScene();
    context->EndViewport();
    const std::vector<uint32_t> pixels = test.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(kMapSize) * kMapSize);
    auto green = [&](uint32_t x, uint32_t y) { return int32_t((pixels[size_t(y) * kMapSize + x] >> 8) & 0xFF); };
    centre[maps] = green(32, 32);
    for (uint32_t y : {27u, 32u, 37u})
      for (uint32_t x : {27u, 32u, 37u}) EXPECT_NEAR(green(x, y), centre[maps], 2) << maps << ": " << x << "," << y;
    // Outside the caster's outline the map gives no shadow.
    for (uint32_t y : {3u, 32u, 60u})
      for (uint32_t x : {3u, 60u}) EXPECT_GT(green(x, y), centre[maps] + 60) << maps << ": " << x << "," << y;
    EXPECT_TRUE(records[0].IsFree() && records[1].IsFree());
  }
  // The second map's receivers keep the first map's shadow.
  EXPECT_LE(centre[2], centre[1] + 2);
}

}  // namespace
}  // namespace VYN::KCORE

// The render pipeline on real pixels (OpenGL on EGL llvmpipe): a scene of
// skinned groups drawn through the display lists (opaque, transparent and
// masked elements of both families) against the reference image kept beside
// the tests, a receiver darkened under a projected shadow map, and a portal's
// outline marked in the stencil buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelServ/Tests/RenderPipelineSceneImage.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

#define REQUIRE_PIPELINE_GL_OR_SKIP()                                             \
  do {                                                                             \
    std::string reason;                                                            \
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason; \
  } while (0)

RENDER_TEST_CONTEXT::OPTIONS GlOptions(int32_t width, int32_t height) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = width;
  options.windowHeight = height;
  return options;
}

// A quad of vertex format 1 over clip-space (x0, y0) to (x1, y1) at depth z
// (the view's flip makes -0.5 depth 0.5), static unless said otherwise.
std::unique_ptr<GEOMETRY_DX> ClipQuad(float x0, float y0, float x1, float y1, uint32_t colour, float z = -0.5f,
                                      bool isStatic = true) {
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, x0, y0, x1, y1, colour);
  for (VECTOR& p : data.positions) p.z = z;
  data.isStatic = isStatic;
  return TEST::ReadGeometryStream(data, 9);
}

// Identity transforms, no culling, depth test less-or-equal.
void BeginClipSpaceFrame(RENDER_CONTEXT* context, uint32_t width, uint32_t height, uint32_t clearColour) {
  const COLOR colour(clearColour);
  context->BeginViewport(VIEWPORT_SETUP{0, 0, width, height, float(width) / float(height), true, true, &colour, 1.0f});
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  context->SetProjectionMatrix(&MATRIX::IDENTITY);
  context->SetCullMode(0);
  context->SetZFunc(7);
  context->GetStateCache().SetZEnable(true);
  context->GetStateCache().SetZWriteEnable(true);
  context->BeginScene();
}

// The drawn copy of element i receives the source's vertices, as the
// group's preparation of a frame would write them.
void FillDrawnCopy(RENDER_CONTEXT* context, SKINNED_GROUP_REF& group, int32_t i, GEOMETRY_DX& source) {
  VERTEX_BUFFER* buffer = group.GetElementGeometry(i)->GetVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  const int32_t n = source.GetVertexCount();
  ASSERT_GE(context->LockVertexBuffer(buffer, uint32_t(n), true), 0);
  float* positions = RENDER_CONTEXT::GetPositionPointer(buffer);
  uint32_t* colours = RENDER_CONTEXT::GetDiffusePointer(buffer);
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  ASSERT_TRUE(positions != nullptr && colours != nullptr);
  for (int32_t v = 0; v < n; ++v) {
    const VECTOR& p = *source.GetPositionAt(v);
    RENDER_CONTEXT::SetVector(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(positions) + v * stride), p.x, p.y,
                              p.z);
    *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(colours) + v * stride) = source.GetColorAt(v)->value;
  }
  context->UnlockVertexBuffer(buffer);
}

// Run-length rows of 0xRRGGBB (see RenderPipelineSceneImage.h).
std::vector<uint32_t> DecodeImage(const char* text) {
  std::vector<uint32_t> pixels;
  const char* at = text;
  while (*at != 0) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(at, &end, 10);
    if (end == at || *end != 'x') break;
    const unsigned long colour = std::strtoul(end + 1, &end, 16);
    pixels.insert(pixels.end(), count, uint32_t(colour));
    at = end;
    while (*at == ' ' || *at == '\n') ++at;
  }
  return pixels;
}

std::string EncodeImage(const std::vector<uint32_t>& pixels) {
  std::string text;
  for (size_t i = 0; i < pixels.size();) {
    size_t j = i;
    while (j < pixels.size() && (pixels[j] & 0xFFFFFFu) == (pixels[i] & 0xFFFFFFu)) ++j;
    char run[32];
    std::snprintf(run, sizeof run, "%zux%06X ", j - i, pixels[i] & 0xFFFFFFu);
    text += run;
    i = j;
  }
  return text;
}

TEST(RenderPipelineGl, ASceneThroughTheDisplayListsMatchesItsReferenceImage) {
  REQUIRE_PIPELINE_GL_OR_SKIP();
  constexpr uint32_t kWidth = 96, kHeight = 64;
  RENDER_TEST_CONTEXT test(GlOptions(kWidth, kHeight));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);

  // Group 0 (family 0): red opaque, green masked, blue transparent. Group 1
  // (family 1, queued first): a yellow opaque quad over part of the red one
  // and a magenta transparent one over part of the blue one. Everything
  // lies at one depth, so the later draw wins: opaque elements, then
  // transparent ones, then masked ones, family 0 before family 1 each time.
  std::unique_ptr<GEOMETRY_DX> sources[] = {
      ClipQuad(-0.9f, -0.9f, -0.1f, -0.1f, 0xFFFF0000u),  // red
      ClipQuad(-0.4f, -0.5f, 0.4f, 0.5f, 0xFF00FF00u),    // green, masked
      ClipQuad(-0.6f, -0.3f, 0.8f, 0.3f, 0xFF0000FFu),    // blue, transparent
      ClipQuad(-0.5f, -0.7f, 0.2f, -0.2f, 0xFFFFFF00u),   // yellow
      ClipQuad(0.5f, -0.9f, 0.9f, 0.9f, 0xFFFF00FFu),     // magenta, transparent
  };
  for (auto& source : sources) ASSERT_NE(source, nullptr);
  OLD_SHADER shader;
  SKINNED_GROUP_REF groups[2];
  GEOMETRY_ABC* first[3] = {sources[0].get(), sources[1].get(), sources[2].get()};
  GEOMETRY_ABC* second[2] = {sources[3].get(), sources[4].get()};
  groups[0].Init(3, first);
  groups[1].Init(2, second);
  for (int g = 0; g < 2; ++g) {
    // Vertex colours lit by a white ambient.
    groups[g].SetShaderOption(true);
    groups[g].SetAmbients(COLOR(0xFFFFFFFFu), COLOR(0xFFFFFFFFu));
    for (int32_t i = 0; i < groups[g].GetElementCount(); ++i) {
      GEOMETRY_DX* skinned = groups[g].GetShaderGeometry(i);
      skinned->SetMaterial(nullptr, &shader);
      skinned->AllocateLit(4, 1);
      groups[g].GetElementFlags(i)->lightSetA = 1;
      FillDrawnCopy(context, groups[g], i, *static_cast<GEOMETRY_DX*>(groups[g].GetIndexGeometry(i)));
    }
  }
  groups[0].GetElementFlags(1)->masked = 1;
  groups[0].GetElementFlags(2)->transparent = 1;
  groups[1].GetElementFlags(1)->transparent = 1;

  BeginClipSpaceFrame(context, kWidth, kHeight, 0xFF000000u);
  pipeline->BeginFrame();
  pipeline->PushMaskedLists();
  pipeline->PushTransparentLists();
  groups[1].Submit(1);
  groups[0].Submit(0);
  pipeline->DrawPendingGroups(0);
  pipeline->DrawPendingGroups(1);
  pipeline->DrawShadows();
  pipeline->DrawTransparentGroups();
  EXPECT_TRUE(pipeline->WasTransparentDrawn());
  pipeline->DiscardTransparentLists();
  pipeline->DrawMaskedGroups();
  pipeline->PopMaskedLists();
  pipeline->PopTransparentLists();
  context->EndScene();
  context->EndViewport();
  const std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);

  if (const char* path = std::getenv("VYN_WRITE_PIPELINE_REFERENCE")) {
    if (FILE* out = std::fopen(path, "w")) {
      std::fputs(EncodeImage(pixels).c_str(), out);
      std::fclose(out);
    }
  }
  const std::vector<uint32_t> reference = DecodeImage(kRenderPipelineSceneImage);
  ASSERT_EQ(reference.size(), pixels.size());
  // Per channel within 2 of the reference.
  int32_t differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t a = int32_t((pixels[i] >> shift) & 0xFF), b = int32_t((reference[i] >> shift) & 0xFF);
      if (std::abs(a - b) > 2) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_EQ(differing, 0);
  // What the image shows, read at a few points (rows from the top).
  auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * kWidth + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(8, 58), 0xFF0000u);   // red, opaque, family 0
  EXPECT_EQ(at(30, 52), 0xFFFF00u);  // yellow (family 1) over red
  EXPECT_EQ(at(22, 32), 0x0000FFu);  // blue: transparent over the opaque ones
  EXPECT_EQ(at(48, 32), 0x00FF00u);  // green: masked, last
  EXPECT_EQ(at(80, 32), 0xFF00FFu);  // magenta (family 1) over blue (family 0)
  EXPECT_EQ(at(48, 2), 0x000000u);
}

TEST(RenderPipelineGl, AReceiverDarkensWhereTheProjectedMapIsLit) {
  REQUIRE_PIPELINE_GL_OR_SKIP();
  constexpr uint32_t kWidth = 64, kHeight = 64;
  RENDER_TEST_CONTEXT test(GlOptions(kWidth, kHeight));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline();
  RENDER_SURFACE* map = context->GetActiveShadowTarget();
  ASSERT_TRUE(pipeline != nullptr && map != nullptr);
  // The map: its left half lit (white), its right half black.
  RENDER_SURFACE* back = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  context->SetRenderTarget(map, nullptr);
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  const PLATFORM::GFX_RECT left{0, 0, 256, 512};
  context->GetDevice()->Clear(1, &left, PLATFORM::GFX_CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  context->CopySurfaceToTexture(map);
  context->SetRenderTarget(back, depth);

  // The light sees what the camera sees: its view and projection are the
  // camera's, so the map lies on the screen as drawn.
  context->SetLightViewProjection(MATRIX::IDENTITY, MATRIX::IDENTITY);
  auto receiver = ClipQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
  ASSERT_NE(receiver, nullptr);
  GEOMETRY_REF ref;
  ref._pGeometry = receiver.get();
  ref._nFlags &= ~GEOMETRY_REF::PIPELINE_PASS;
  BeginClipSpaceFrame(context, kWidth, kHeight, 0xFFC0C0C0u);
  pipeline->DrawShadowReceiver(&ref, 0.5f, false);
  context->EndScene();
  context->EndViewport();
  const std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
  auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * kWidth + x] & 0xFFFFFFu; };
  // 192 - 127 under the lit half; the dark half takes nothing away.
  for (uint32_t y : {8u, 32u, 56u}) {
    EXPECT_NEAR(int32_t(at(10, y) & 0xFF), 65, 2) << y;
    EXPECT_EQ(at(54, y), 0xC0C0C0u) << y;
  }
}

TEST(RenderPipelineGl, APortalMarksItsOutlineInTheStencilBuffer) {
  REQUIRE_PIPELINE_GL_OR_SKIP();
  constexpr uint32_t kWidth = 64, kHeight = 64;
  RENDER_TEST_CONTEXT test(GlOptions(kWidth, kHeight));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  ASSERT_TRUE(context->IsStencilAvailable());
  RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  // The portal's outline 2 units in front of the camera; its holder takes
  // the outline flattened onto the plane 10 units away.
  auto holder = ClipQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, -2.0f, false);
  ASSERT_NE(holder, nullptr);
  holder->CreateBuffers(1, 4, 4, 1, false, false);
  holder->RefreshBuffers();
  GEOMETRY_REF ref;
  ref._pGeometry = holder.get();

  BeginClipSpaceFrame(context, kWidth, kHeight, 0xFF000000u);
  const COLOR black(0xFF000000u);
  context->Clear(4, &black, 1.0f, 1);  // stencil 1 everywhere
  context->SetProjection(1.5707964f, 1.0f, 1000.0f, 1.0f);
  context->GetStateCache().SetZEnable(false);
  pipeline->DrawPortalStencil(nullptr, holder.get(), nullptr, 10.0f, &ref, 0);
  EXPECT_FALSE(context->GetStateCache().IsStencilEnabled());
  EXPECT_FLOAT_EQ(context->GetFarDistance(), 1000.0f);  // the projection is back
  // Only where the stencil came down to 0 a full-screen white quad shows.
  context->Clear(1, &black, 1.0f, 0);
  context->SetProjectionMatrix(&MATRIX::IDENTITY);
  context->SetStencilEnable(true);
  context->SetStencilRef(0);
  context->SetStencilFunc(2);  // equal
  context->SetStencilPass(0);
  context->SetLightingEnable(false);
  context->SetShader(nullptr);
  auto screen = ClipQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
  screen->SetDrawElementCount(4);
  screen->SetDrawVertexCount(4);
  screen->Draw();
  context->SetStencilEnable(false);
  context->EndScene();
  context->EndViewport();
  const std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
  auto at = [&pixels](uint32_t x, uint32_t y) { return pixels[size_t{y} * kWidth + x] & 0xFFFFFFu; };
  // The outline at 2.5 / 10 of the half-width around the centre: pixels 24
  // to 40.
  EXPECT_EQ(at(32, 32), 0xFFFFFFu);
  EXPECT_EQ(at(26, 26), 0xFFFFFFu);
  EXPECT_EQ(at(20, 32), 0u);
  EXPECT_EQ(at(44, 32), 0u);
  EXPECT_EQ(at(2, 2), 0u);
}

}  // namespace
}  // namespace VYN::KCORE

// The sorted portal zones' pipeline served by the render context's render
// pipeline: levels, flat lists and the glow flag reach the pipeline's
// skinned-group lists; without a context nothing happens.

#include <gtest/gtest.h>

#include <memory>

#include "3DEngine/Sources/Display/RenderZonePipeline.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::M3D {
namespace {

// Runs one zone frame by hand: opening the levels raises both the masked and the transparent depth
// to 1, the group is submitted while they are open, and each zone draw call is then checked by the
// number of indexed draws it adds to the device log.
TEST(RenderZonePipeline, AZonesPassesReachTheRenderPipelinesLists) {
  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  RENDER_ZONE_PIPELINE zone;

  // A group of one opaque and one transparent element.
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  std::unique_ptr<KCORE::GEOMETRY_DX> sources[2] = {TEST::ReadGeometryStream(data, 9),
                                                    TEST::ReadGeometryStream(data, 9)};
  // The unique_ptrs keep ownership of the geometries; they are declared before the group, so the
  // geometries are destroyed after it.
  KCORE::GEOMETRY_ABC* list[2] = {sources[0].get(), sources[1].get()};
  KCORE::OLD_SHADER shader;
  KCORE::SKINNED_GROUP_REF group;
  group.Init(2, list);
  for (int32_t i = 0; i < 2; ++i) {
    group.GetShaderGeometry(i)->SetMaterial(nullptr, &shader);
    group.GetShaderGeometry(i)->AllocateLit(4, 1);
  }
  group.GetElementFlags(1)->transparent = 1;

  zone.OpenLevels();
  EXPECT_EQ(pipeline->GetMaskedDepth(), 1u);
  EXPECT_EQ(pipeline->GetTransparentDepth(), 1u);
  group.Submit(0);
  // Cleared after the submit, so the counts below hold only what the zone's own draw calls issue.
  test.DeviceLog().clear();
  zone.DrawFlatLists();
  zone.DrawShadows();
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 1u);  // the opaque element
  EXPECT_FALSE(zone.IsGlowDrawn());
  zone.DrawSecondStackLevel(true);
  // The log is not cleared in between, so the count is cumulative: 1 opaque draw from the flat
  // lists plus 1 transparent draw makes 2.
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 2u);
  EXPECT_TRUE(zone.IsGlowDrawn());
  zone.DrawFirstStackLevel();
  zone.CloseLevels();
  EXPECT_EQ(pipeline->GetMaskedDepth(), 0u);
  // The glow flag outlasts CloseLevels; it is checked as false again only after EndFrame.
  zone.EndFrame();
  EXPECT_FALSE(zone.IsGlowDrawn());
}

TEST(RenderZonePipeline, WithoutARenderContextNothingHappens) {
  // Released before the zone is built, so every call below runs without a render manager instance
  // from an earlier test.
  RENDER_MANAGER::Release();
  RENDER_ZONE_PIPELINE zone;
  zone.OpenLevels();
  zone.DrawFlatLists();
  zone.DrawSecondStackLevel(false);
  zone.DrawFirstStackLevel();
  zone.CloseLevels();
  zone.EndFrame();
  EXPECT_FALSE(zone.IsGlowDrawn());
}

}  // namespace
}  // namespace VYN::M3D

// The 3D engine's links to the render context's render pipeline: the
// sorted portal zones' levels, flat lists and glow flag reach the
// pipeline's skinned-group lists; the meshes take their references from the
// pipeline's factory and draw through its geometry draw; without a context
// nothing happens.

#include <gtest/gtest.h>

#include <memory>

#include "3DEngine/Sources/Display/RenderPipelineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace VYN::M3D {
namespace {

// Puts the mesh display hooks back and the zone pipeline out at the end.
struct HOOKS_RESTORED {
  MESH_DISPLAY_HOOKS saved;
  ~HOOKS_RESTORED() {
    InstallMeshDisplayHooks(saved);
    ZONE_PIPELINE::Install(nullptr);
  }
};

TEST(RenderPipelineLinks, AZonesPassesReachTheRenderPipelinesLists) {
  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  RENDER_ZONE_PIPELINE zone;

  // A group of one opaque and one transparent element.
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  std::unique_ptr<KCORE::GEOMETRY_DX> sources[2] = {TEST::ReadGeometryStream(data, 9),
                                                    TEST::ReadGeometryStream(data, 9)};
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
  test.DeviceLog().clear();
  zone.DrawFlatLists();
  zone.DrawShadows();
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 1u);  // the opaque element
  EXPECT_FALSE(zone.IsGlowDrawn());
  zone.DrawSecondStackLevel(true);
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 2u);
  EXPECT_TRUE(zone.IsGlowDrawn());
  zone.DrawFirstStackLevel();
  zone.CloseLevels();
  EXPECT_EQ(pipeline->GetMaskedDepth(), 0u);
  zone.EndFrame();
  EXPECT_FALSE(zone.IsGlowDrawn());
}

TEST(RenderPipelineLinks, WithoutARenderContextNothingHappens) {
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

TEST(RenderPipelineLinks, MeshesTakeThePipelinesReferencesAndKeepTheirOtherHooks) {
  MESH_DISPLAY_HOOKS saved = GetMeshDisplayHooks();
  MESH_DISPLAY_HOOKS others;
  others.getCameraPosition = [](VECTOR& position) {
    position = VECTOR(1.0f, 2.0f, 3.0f);
    return true;
  };
  InstallMeshDisplayHooks(others);
  InstallRenderPipelineLinks();
  const HOOKS_RESTORED reset{saved};
  const MESH_DISPLAY_HOOKS& hooks = GetMeshDisplayHooks();
  EXPECT_EQ(hooks.getCameraPosition, others.getCameraPosition);
  ASSERT_NE(hooks.addReference, nullptr);
  ASSERT_NE(hooks.drawGeometry, nullptr);
  EXPECT_NE(ZONE_PIPELINE::Get(), nullptr);

  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  KCORE::GEOMETRY_REF* first = hooks.addReference();
  EXPECT_EQ(pipeline->GetReferenceFactory().GetArray().GetRecord(0), first);
  EXPECT_EQ(hooks.addReference(), first + 1);
  // A static indexed quad drawn by the pipeline's geometry draw.
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  auto quad = TEST::ReadGeometryStream(data, 9);
  pipeline->GetStatistics().polygonsDrawn = 0;
  test.DeviceLog().clear();
  hooks.drawGeometry(quad.get(), 0);
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(pipeline->GetStatistics().polygonsDrawn, 2u);
}

// A mesh's shadow volume comes from the pipeline, one per light, mesh and
// node in a frame, filled so that it builds from the caster's geometries,
// connectivity and light; its shadow reference takes the light's world
// position; the pass over every light asks for the shell.
TEST(RenderPipelineLinks, AMeshsShadowVolumeComesFromThePipelineFilled) {
  MESH_DISPLAY_HOOKS saved = GetMeshDisplayHooks();
  InstallMeshDisplayHooks(MESH_DISPLAY_HOOKS{});
  InstallRenderPipelineLinks();
  const HOOKS_RESTORED reset{saved};
  EXPECT_NE(GetMeshDisplayHooks().castShadowVolume, nullptr);

  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  MESH_SHADOW_VOLUME request;
  request.shadowColour = 0x80000000u;
  request.lightInMesh = VECTOR(0.0f, 0.0f, -10.0f);
  request.lightInWorld = VECTOR(5.0f, 0.0f, -10.0f);
  request.shadowLength = 50.0f;
  request.cameraDistance = 20.0f;
  SHADOW_VOLUME_SOURCE source;
  source.geometries = box->geometries;
  source.connectivity = &box->connectivity;
  const MATRIX world = MATRIX::IDENTITY;
  source.nodeMatrix = &world;
  const VECTOR corners[4] = {VECTOR(1, 1, -1), VECTOR(-1, 1, -1), VECTOR(-1, -1, -1), VECTOR(1, -1, -1)};
  source.cameraCorners = corners;
  source.nearDistance = 1.0f;
  source.cameraMatrix = &world;

  pipeline->BeginFrame();
  KCORE::SHADOW_VOLUME* volume = FillPipelineShadowVolume(request, source);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(FillPipelineShadowVolume(request, source), volume);
  EXPECT_EQ(pipeline->GetShadowVolumes().size(), 1u);
  EXPECT_FALSE(volume->IsShellMode());
  KCORE::SHADOW_REF* reference = volume->GetShadowRef();
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->GetShadowColor().value, 0x80000000u);
  EXPECT_EQ(reference->GetLightPosition().x, 5.0f);
  // Lit from -z: the four edges around the face towards the light, six
  // indices each.
  volume->BuildZPass();
  EXPECT_EQ(volume->GetIndexCount(), 24);
  request.mode = 1;
  EXPECT_EQ(FillPipelineShadowVolume(request, source), volume);
  EXPECT_TRUE(volume->IsShellMode());
}

}  // namespace
}  // namespace VYN::M3D

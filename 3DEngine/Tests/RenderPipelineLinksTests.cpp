// The 3D engine's links to the render context's render pipeline: the
// sorted portal zones' levels, flat lists and glow flag reach the
// pipeline's skinned-group lists; the meshes take their references from the
// pipeline's factory and draw through its geometry draw; without a context
// nothing happens.

#include <gtest/gtest.h>

#include <memory>

#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "3DEngine/Sources/Display/RenderPipelineLinks.h"
#include "3DEngine/Sources/Display/StatisticsSources.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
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
    PORTAL_DRAWS::Install(nullptr);
    SKINNED_GROUP::SetFactory(nullptr);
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

TEST(RenderPipelineLinks, SkinItemsDrawnAsGroupsArePreparedOnceAndReachThePipelinesLists) {
  MESH_DISPLAY_HOOKS saved = GetMeshDisplayHooks();
  InstallRenderPipelineLinks();
  const HOOKS_RESTORED reset{saved};
  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);

  // What binding gives for an item of two lit coloured quads: one static cluster over
  // the first quad; a dynamic-lit opaque element and a static-lit blended
  // one, alpha-tested at 255 with comparison 2.
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(4, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  std::unique_ptr<KCORE::GEOMETRY_DX> sources[2] = {TEST::ReadGeometryStream(data, 9),
                                                    TEST::ReadGeometryStream(data, 9)};
  KCORE::STATIC_CLUSTER cluster;
  const int32_t geometryOf[4] = {0, 0, 0, 0};
  const int32_t vertices[4] = {0, 1, 2, 3};
  cluster.Build(4, geometryOf, vertices, vertices);
  KCORE::OLD_SHADER shader;
  SKINNED_GROUP_SETUP setup;
  setup.geometries = {sources[0].get(), sources[1].get()};
  setup.matrixSources = {&cluster};
  setup.doubleSided = true;
  setup.elements.resize(2);
  setup.elements[0].shader = &shader;
  setup.elements[0].dynamicLit = true;
  setup.elements[1].shader = &shader;
  setup.elements[1].staticLit = true;
  setup.elements[1].blended = true;
  setup.elements[1].alphaTest = true;
  setup.elements[1].alphaReference = 255;
  setup.elements[1].alphaComparison = SKINNED_GROUP_ELEMENT::ALPHA_EQUAL;
  std::unique_ptr<SKINNED_GROUP> made(SKINNED_GROUP::Create(setup));
  ASSERT_NE(made, nullptr);
  KCORE::SKINNED_GROUP_REF* group = made->GetRenderGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetElementCount(), 2);
  EXPECT_EQ(group->GetMatrixCount(), 1);
  EXPECT_TRUE(group->IsTwoSided());
  EXPECT_FALSE(group->GetShaderOption());
  EXPECT_EQ(group->GetShaderGeometry(1)->GetShader(), &shader);
  const KCORE::SKINNED_GROUP_REF::ELEMENT_FLAGS& opaque = *group->GetElementFlags(0);
  const KCORE::SKINNED_GROUP_REF::ELEMENT_FLAGS& blended = *group->GetElementFlags(1);
  EXPECT_EQ(opaque.lightSetA, 1);
  EXPECT_EQ(opaque.lightSetB, 0);
  EXPECT_EQ(opaque.transparent, 0);
  EXPECT_EQ(opaque.alphaTest, 0);
  EXPECT_EQ(opaque.alphaFunc, 5);
  EXPECT_EQ(blended.lightSetB, 1);
  EXPECT_EQ(blended.transparent, 1);
  EXPECT_EQ(blended.alphaTest, 1);
  EXPECT_EQ(blended.alphaRef, 255);
  EXPECT_EQ(blended.alphaFunc, SKINNED_GROUP_ELEMENT::ALPHA_EQUAL);
  EXPECT_EQ(group->GetWeightCount(), 0);
  group->GetMatrices()[0].m[3][0] = 10.0f;

  // A frame: the pending draw and both stack levels draw the group, whose
  // cluster's four points are skinned once.
  RENDER_ZONE_PIPELINE zone;
  const uint32_t before = KCORE::RENDER_STATISTICS::Active().skinnedPoints;
  zone.OpenLevels();
  group->Submit(0);
  test.DeviceLog().clear();
  zone.DrawFlatLists();
  zone.DrawFirstStackLevel();
  zone.DrawSecondStackLevel(false);
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 2u);
  EXPECT_TRUE(group->IsPrepared());
  EXPECT_EQ(KCORE::RENDER_STATISTICS::Active().skinnedPoints, before + 4u);
  // Submitted again in the same frame: drawn, not skinned again.
  group->Submit(0);
  zone.DrawFlatLists();
  EXPECT_EQ(KCORE::RENDER_STATISTICS::Active().skinnedPoints, before + 4u);
  zone.CloseLevels();
  zone.EndFrame();
  // The next frame, its mark cleared, skins again.
  made->ClearSkinnedMark();
  EXPECT_FALSE(group->IsPrepared());
  group->Submit(0);
  zone.DrawFlatLists();
  EXPECT_EQ(KCORE::RENDER_STATISTICS::Active().skinnedPoints, before + 8u);
  // A replaced shader reaches both copies; cleared lights leave both sets
  // empty.
  KCORE::OLD_SHADER other;
  made->ReplaceShader(&shader, &other);
  EXPECT_EQ(group->GetElementGeometry(0)->GetShader(), &other);
  group->GetLightsB().resize(2);
  made->ClearLights();
  EXPECT_TRUE(group->GetLightsB().empty());
}


// A portal's surfaces are drawn at once through the pipeline's reference
// draw: a reference of the pipeline's factory with the world matrix, the
// shader and the flags, counted in the pipeline's statistics.
TEST(RenderPipelineLinks, PortalsDrawTheirSurfacesThroughThePipeline) {
  MESH_DISPLAY_HOOKS saved = GetMeshDisplayHooks();
  InstallRenderPipelineLinks();
  const HOOKS_RESTORED reset{saved};
  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(1, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
  auto surface = TEST::ReadGeometryStream(data, 9);
  KCORE::OLD_SHADER shader;
  const MATRIX world = MATRIX::IDENTITY;
  pipeline->GetStatistics().polygonsDrawn = 0;
  const int32_t used = pipeline->GetReferenceFactory().GetArray().GetUsed();
  test.DeviceLog().clear();
  PORTAL_DRAWS::Get().DrawNow(*surface, world, &shader, 0x24);
  EXPECT_EQ(test.Recording()->LogLines("DrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(pipeline->GetStatistics().polygonsDrawn, 2u) << "drawn by the pipeline";
  ASSERT_EQ(pipeline->GetReferenceFactory().GetArray().GetUsed(), used + 1);
  const KCORE::GEOMETRY_REF* reference = pipeline->GetReferenceFactory().GetArray().GetRecord(used);
  EXPECT_EQ(reference->_pGeometry, surface.get());
  EXPECT_EQ(reference->_pShader, &shader);
  EXPECT_EQ(reference->_pWorldMatrix, &world);
  EXPECT_EQ(reference->_nFlags, 0x24u);
}


// The statistics pages read the pipeline's counters (cleared each frame),
// the engine heaps' record and the loaded databanks.
TEST(StatisticsSources, FiguresComeFromThePipelineTheHeapAndTheDatabanks) {
  InstallStatisticsSources();
  struct RESTORE {
    ~RESTORE() { STATISTICS_SOURCES::Install(nullptr); }
  } restore;
  TEST::RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  KCORE::RENDER_PIPELINE_DX* pipeline = test.Context()->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  KCORE::RENDER_STATISTICS& counters = pipeline->GetStatistics();
  counters.polygonsDrawn = 1234;
  counters.skinnedPoints = 5;
  counters.skinnedPointsSecond = 6;
  counters.particles = 7;
  STATISTICS_SOURCES& sources = STATISTICS_SOURCES::Get();
  STATISTICS_SOURCES::RENDERING r = sources.GetRendering();
  EXPECT_EQ(r.drawnPolygons, 1234);
  EXPECT_EQ(r.skinnedPoints, 5);
  EXPECT_EQ(r.skinnedPointsOther, 6);
  EXPECT_EQ(r.particles, 7);
  EXPECT_EQ(r.drawnPrimitives, int32_t(KCORE::RENDER_STATISTICS::GetDrawCalls()));
  sources.ResetFrameCounters();
  r = sources.GetRendering();
  EXPECT_EQ(r.drawnPolygons, 0);
  EXPECT_EQ(r.particles, 0);
  EXPECT_EQ(r.drawnPrimitives, 0);
  EXPECT_EQ(r.shaderChanges, 0);

  const STATISTICS_SOURCES::MEMORY m = sources.GetMemory();
  EXPECT_GT(m.sumAllocated, 0) << "the engine heap holds this test's objects";
  EXPECT_GT(m.blocks, 0);
  EXPECT_GE(m.totalHeaders, m.sumAllocated + m.sumFree - m.wasted);
  EXPECT_EQ(m.databankCount, KCOM::DATA_BANK::GetLoadedCount());
  EXPECT_EQ(sources.GetDatabanks().size(), size_t(KCOM::DATA_BANK::GetLoadedListCount()));
}

}  // namespace
}  // namespace VYN::M3D

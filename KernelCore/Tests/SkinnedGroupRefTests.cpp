// Skinned groups: the frame's vertex work done once however many passes
// draw the group (clusters with their matrices, blend-shape arrays, drawn
// copies written from the skinned copies and the sources), the references
// filed into the frame's shadow maps with their light sets, disabled groups,
// and the program-wide list of groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Tests/GeometryDxSupport.h"
#include "TestKit/Sources/NullRenderPipeline.h"

namespace VYN::KCORE {
namespace {

// Lists the elements drawn at once, as "element:lightSetA,lightSetB".
class ELEMENT_PIPELINE : public TEST::NULL_RENDER_PIPELINE {
 public:
  std::vector<std::string> drawn;
  void DrawSkinnedElement(SKINNED_GROUP_REF* group, GEOMETRY_DX* geometry, GEOMETRY_DX*, GEOMETRY_ABC*, bool a,
                          bool b, bool, uint8_t) override {
    for (int32_t i = 0; i < group->GetElementCount(); ++i)
      if (group->GetElementGeometry(i) == geometry)
        drawn.push_back(std::to_string(i) + ":" + std::to_string(a) + "," + std::to_string(b));
  }
};

class SkinnedGroups : public MemoryContextTest {
 protected:
  static constexpr int32_t kElements = 4;
  void SetUp() override {
    MemoryContextTest::SetUp();
    pipeline = std::make_unique<ELEMENT_PIPELINE>();
    shadowing.SetFlags(SHADER_ABC::FLAG_SHADOWING);
    transparent.SetFlags(SHADER_ABC::FLAG_SHADOWING | SHADER_ABC::FLAG_TRANSPARENT);
    for (int32_t g = 0; g < kElements; ++g) {
      auto source = std::make_unique<GEOMETRY_DX>();
      source->SetKinds(GEOMETRY_ABC::KIND_LIST, 4);
      source->Allocate(3, 0, 1);
      for (uint32_t v = 0; v < 3; ++v) {
        source->SetPosition(v, VECTOR(float(v), float(g), 0.0f));
        source->SetNormal(v, VECTOR(0, 0, 1));
        source->SetColor(v, COLOR(0xFF102030u + v));
        source->SetUV(0, v, POINT2D(0.5f * float(v), 0.25f));
      }
      sources.push_back(source.get());
      owned.push_back(std::move(source));
    }
    group.Init(kElements, sources.data());
    // One cluster over every vertex of every element, moved by +10 in x.
    const int32_t clusterOf[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const int32_t vertices[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    clusters.resize(1);
    clusters[0].Build(12, clusterOf, vertices, vertices);
    group.SetSkinClusters(&clusters);
    group.AllocateMatrices(1);
    group.GetMatrices()[0].m[3][0] = 10.0f;
  }
  void TearDown() override {
    map.Reset();
    group.Release();
    pipeline.reset();
    MemoryContextTest::TearDown();
  }
  int32_t Locks() const { return context->vertexLocks; }

  std::unique_ptr<ELEMENT_PIPELINE> pipeline;
  std::vector<std::unique_ptr<GEOMETRY_DX>> owned;
  std::vector<GEOMETRY_ABC*> sources;
  std::vector<STATIC_CLUSTER> clusters;
  OLD_SHADER plain, shadowing, transparent;
  SKINNED_GROUP_REF group;
  SHADOW_MAP_REF map;
};

TEST_F(SkinnedGroups, AFrameIsSkinnedOnceHoweverManyPassesDrawIt) {
  RENDER_STATISTICS::Active() = RENDER_STATISTICS();
  const int32_t locks = Locks();
  group.Display();
  group.DrawMasked();
  group.DrawTransparent();
  group.Display();
  EXPECT_EQ(Locks(), locks + kElements);  // each drawn copy written once
  EXPECT_EQ(RENDER_STATISTICS::Active().skinnedPoints, uint32_t(3 * kElements));
  // Format 4: position, normal, the source's colour at 24 and UV set 0 at 28.
  VERTEX_BUFFER* buffer = group.GetElementGeometry(2)->GetVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  for (uint32_t v = 0; v < 3; ++v) {
    const float* p = context->Vertex(buffer, v);
    EXPECT_EQ(p[0], 10.0f + float(v));
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(p[5], 1.0f);
    EXPECT_EQ(context->Word(buffer, v, 24), 0xFF102030u + v);
    EXPECT_EQ(p[7], 0.5f * float(v));
    EXPECT_EQ(p[8], 0.25f);
  }
  // Every opaque element drawn by each pending draw.
  EXPECT_EQ(pipeline->drawn.size(), size_t(2 * kElements));
  // The next frame works again.
  group.SetPrepared(false);
  group.Display();
  EXPECT_EQ(Locks(), locks + 2 * kElements);
}

TEST_F(SkinnedGroups, BlendShapesMorphTheRestShapeBeforeTheClustersSkinIt) {
  // Zero weights add nothing, but the morph arrays are prepared from the
  // sources' rest shape, and the clusters skin that shape.
  group.AllocateWeights(2);
  EXPECT_EQ(group.GetWeightCount(), 2);
  for (const bool skin : {true, false}) {
    if (!skin) group.SetSkinClusters(nullptr);
    group.SetPrepared(false);
    group.Display();
    for (int32_t i = 0; i < kElements; ++i) {
      GEOMETRY_DX* skinned = group.GetShaderGeometry(i);
      ASSERT_NE(skinned->GetSecondPositionArray(), nullptr) << i;
      EXPECT_EQ(skinned->GetSecondPositionArray()[1].x, 1.0f) << i;
      const float* p = context->Vertex(group.GetElementGeometry(i)->GetVertexBuffer(), 1);
      EXPECT_EQ(p[0], skin ? 11.0f : 1.0f) << i;
      EXPECT_EQ(p[1], float(i)) << i;
    }
  }
}

TEST_F(SkinnedGroups, WithAShadowMapTheCastingElementsAreFiled) {
  // 0 casts, 1 does not (drawn at once), 2 does not and is masked (waits),
  // 3 casts and is transparent (filed with the transparent casters).
  group.SetElementShader(&shadowing, 0);
  group.SetElementShader(&plain, 1);
  group.SetElementShader(&plain, 2);
  group.SetElementShader(&transparent, 3);
  group.GetElementFlags(2)->masked = 1;
  group.GetElementFlags(3)->transparent = 1;
  group.SetTransparentShadows(false);
  // Element 0 has both light sets: set A wins, as in its direct draw.
  group.GetElementFlags(0)->lightSetA = 1;
  group.GetElementFlags(0)->lightSetB = 1;
  group.GetLightsA().resize(1);
  group.GetLightsB().resize(2);
  group.SetAmbients(COLOR(0xFF0000FFu), COLOR(0x80FF0000u));
  group.SetFog(true, 5.0f, 50.0f, COLOR(0xFF00FF00u));
  group.AddShadowMap(&map);
  group.Display();
  EXPECT_EQ(pipeline->drawn, (std::vector<std::string>{"1:0,0"}));
  ASSERT_NE(map.GetList(SHADOW_MAP_REF::LIST_A), nullptr);
  const GEOMETRY_REF* ref = map.GetList(SHADOW_MAP_REF::LIST_A)->ref;
  EXPECT_EQ(map.GetList(SHADOW_MAP_REF::LIST_A)->next, nullptr);
  EXPECT_EQ(ref->_pGeometry, group.GetElementGeometry(0));
  EXPECT_EQ(ref->_pIndexGeometry, group.GetIndexGeometry(0));
  EXPECT_EQ(ref->_pShader, &shadowing);
  EXPECT_EQ(ref->_nGeometryIndex, 0);
  EXPECT_EQ(ref->_pWorldMatrix, nullptr);
  EXPECT_NE(ref->_nFlags & GEOMETRY_REF::WORLD_SPACE, 0u);
  EXPECT_TRUE(ref->IsShadowCaster());
  EXPECT_TRUE(ref->IsShadowPass());
  EXPECT_NE(ref->_nFlags & GEOMETRY_REF::FOG, 0u);
  EXPECT_EQ(ref->_rFogEnd, 50.0f);
  EXPECT_EQ(ref->_nLightCount, 1);
  EXPECT_EQ(ref->_pLights[0], &group.GetLightsA()[0]);
  EXPECT_FLOAT_EQ(ref->_AmbientColor.b, 1.0f);
  EXPECT_FLOAT_EQ(ref->_AmbientColor.a, 1.0f);
  // The transparent caster: no shadow pass without transparent shadows, and
  // never a caster.
  ASSERT_NE(map.GetList(SHADOW_MAP_REF::LIST_D), nullptr);
  const GEOMETRY_REF* see = map.GetList(SHADOW_MAP_REF::LIST_D)->ref;
  EXPECT_EQ(see->_nGeometryIndex, 3);
  EXPECT_FALSE(see->IsShadowCaster());
  EXPECT_FALSE(see->IsShadowPass());
  group.ClearShadowMaps();
}

TEST_F(SkinnedGroups, ADisabledGroupIsPreparedButNeitherDrawnNorFiled) {
  group.SetElementShader(&shadowing, 0);
  group.SetEnabled(false);
  group.AddShadowMap(&map);
  const int32_t locks = Locks();
  group.Display();
  group.DrawMasked();
  group.DrawTransparent();
  EXPECT_TRUE(group.IsPrepared());
  EXPECT_EQ(Locks(), locks + kElements);
  EXPECT_TRUE(pipeline->drawn.empty());
  EXPECT_EQ(map.GetList(SHADOW_MAP_REF::LIST_A), nullptr);
  EXPECT_TRUE(map.IsFree());
  group.ClearShadowMaps();
}

TEST_F(SkinnedGroups, AsAShadowCasterOnlyTheCastingElementsAreFiledAndNothingIsDrawn) {
  group.SetElementShader(&shadowing, 0);
  group.SetElementShader(&plain, 1);
  group.SetElementShader(&shadowing, 2);
  group.SetElementShader(&plain, 3);
  // Without maps: skinned once, nothing drawn or filed.
  const int32_t locks = Locks();
  group.SubmitShadowCaster();
  group.SubmitShadowCaster();
  EXPECT_TRUE(group.IsPrepared());
  EXPECT_EQ(Locks(), locks + kElements) << "the vertices are skinned once a frame";
  group.AddShadowMap(&map);
  group.SubmitShadowCaster();
  EXPECT_TRUE(pipeline->drawn.empty()) << "a caster draws nothing itself";
  ASSERT_NE(map.GetList(SHADOW_MAP_REF::LIST_A), nullptr);
  EXPECT_EQ(map.GetList(SHADOW_MAP_REF::LIST_A)->ref->_nGeometryIndex, 2);
  ASSERT_NE(map.GetList(SHADOW_MAP_REF::LIST_A)->next, nullptr);
  EXPECT_EQ(map.GetList(SHADOW_MAP_REF::LIST_A)->next->ref->_nGeometryIndex, 0);
  EXPECT_EQ(map.GetList(SHADOW_MAP_REF::LIST_A)->next->next, nullptr);
  group.ClearShadowMaps();
}

TEST_F(SkinnedGroups, TheProgramWideListAndItsBuffers) {
  const auto& live = SKINNED_GROUP_REF::GetLiveGroups();
  const size_t count = live.size();
  EXPECT_NE(std::find(live.begin(), live.end(), &group), live.end());
  ReleaseAllSkinnedGroupBuffers();
  for (int32_t i = 0; i < kElements; ++i) EXPECT_EQ(group.GetElementGeometry(i)->GetVertexBuffer(), nullptr) << i;
  group.Release();
  EXPECT_EQ(live.size(), count - 1);
  EXPECT_EQ(group.GetMatrixCount(), 0);
  EXPECT_EQ(group.GetElementCount(), 0);
  group.Init(1, sources.data());
  EXPECT_EQ(live.size(), count);
}

}  // namespace
}  // namespace VYN::KCORE

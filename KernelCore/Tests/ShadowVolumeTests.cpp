// Stencil shadow volumes built on the processor: face classification,
// silhouettes from the half-edge connectivity, z-pass and z-fail builds with
// the inset front cap, the shell with its smoothed alphas, the buffer limits
// and the refusal of connectivity that names what the caster does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelCore/Tests/GeometryDxSupport.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace VYN::KCORE {
namespace {

using TEST::CASTER_CORNER;
using TEST::CASTER_TRIANGLE;
using TEST::SHADOW_CASTER;

CASTER_CORNER C(uint16_t vertex, uint16_t geometry = 0) { return CASTER_CORNER{geometry, vertex}; }

void Feed(SHADOW_VOLUME& volume, SHADOW_CASTER& caster, const VECTOR& light) {
  volume.SetGeometries(caster.GetGeometryCount(), caster.GetGeometries());
  volume.SetConnectivity(&caster.connectivity);
  volume.SetLightPosition(light);
}

// The silhouette edges of a build as (start, end) vertices of geometry 0,
// read back from the side quads through the near vertices' positions.
std::set<std::pair<int, int>> SilhouetteOf(const SHADOW_VOLUME& volume, SHADOW_CASTER& caster, int perEdge,
                                           int firstIndex = 0) {
  auto cornerAt = [&](uint16_t index) {
    const VECTOR& p = volume.GetVertices()[index];
    GEOMETRY_DX* g = caster.geometries[0];
    for (int v = 0; v < g->GetVertexCount(); ++v)
      if (g->GetPositionArray()[v].x == p.x && g->GetPositionArray()[v].y == p.y &&
          g->GetPositionArray()[v].z == p.z)
        return v;
    return -1;
  };
  std::set<std::pair<int, int>> edges;
  for (int i = firstIndex; i + perEdge <= volume.GetIndexCount(); i += perEdge) {
    const uint16_t* q = volume.GetIndices() + i;
    EXPECT_EQ(q[1], q[0] + 1);
    EXPECT_EQ(q[3], q[2]);
    EXPECT_EQ(q[4], q[0] + 1);
    EXPECT_EQ(q[5], q[2] + 1);
    edges.insert({cornerAt(q[0]), cornerAt(q[2])});
  }
  return edges;
}

TEST(ShadowVolume, ClosedBoxGivesOneLoopWithTheLitWinding) {
  // The box's corner i has x from bit 0, y from bit 1, z from bit 2; the +x
  // face is the quad 1 3 7 5.
  struct CASE {
    const char* name;
    VECTOR light;
    std::set<std::pair<int, int>> loop;
    int litFaces;
  };
  const CASE cases[] = {
      {"from +x", VECTOR(10, 0, 0), {{1, 3}, {3, 7}, {7, 5}, {5, 1}}, 2},
      {"from -z", VECTOR(0, 0, -10), {{0, 2}, {2, 3}, {3, 1}, {1, 0}}, 2},
      {"from the +x +y +z diagonal",
       VECTOR(10, 10, 10),
       {{1, 3}, {5, 1}, {2, 6}, {3, 2}, {6, 4}, {4, 5}},
       6},
  };
  for (const CASE& c : cases) {
    auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
    SHADOW_VOLUME volume(true);
    Feed(volume, *box, c.light);
    volume.BuildZPass();
    EXPECT_EQ(SilhouetteOf(volume, *box, 6), c.loop) << c.name;
    EXPECT_EQ(volume.GetIndexCount(), 6 * int(c.loop.size())) << c.name;
    // Each silhouette vertex once, near then far.
    EXPECT_EQ(volume.GetVertexCount(), 2 * int(c.loop.size())) << c.name;
    int lit = 0;
    for (int f = 0; f < 12; ++f) lit += volume.IsFaceLit(f);
    EXPECT_EQ(lit, c.litFaces) << c.name;
    for (int v = 0; v < 8; ++v) {
      bool onLoop = false;
      for (const auto& e : c.loop) onLoop |= e.first == v || e.second == v;
      EXPECT_EQ(volume.IsSilhouetteVertex(0, v), onLoop) << c.name << " vertex " << v;
    }
    // The far vertex lies the extrusion length away from the near one, away
    // from the light.
    for (int k = 0; k < volume.GetVertexCount(); k += 2) {
      const VECTOR& p = volume.GetVertices()[k];
      VECTOR away = p - c.light;
      away.Normalize(1000.0f);
      const VECTOR expected = p + away;
      const VECTOR& far = volume.GetVertices()[k + 1];
      EXPECT_NEAR(far.x, expected.x, 1e-2) << c.name;
      EXPECT_NEAR(far.y, expected.y, 1e-2) << c.name;
      EXPECT_NEAR(far.z, expected.z, 1e-2) << c.name;
    }
  }
}

TEST(ShadowVolume, OpenEdgesAndFacesThatCastNothing) {
  // Two triangles sharing the edge 1-2, both facing +z; the second one's
  // third corner lies in geometry 1.
  const std::vector<VECTOR> first = {VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)};
  const std::vector<VECTOR> second = {VECTOR(1, 1, 0)};
  const std::vector<CASTER_TRIANGLE> triangles = {{C(0), C(1), C(2)}, {C(1), C(0, 1), C(2)}};
  struct CASE {
    const char* name;
    std::vector<bool> casts;
    int edges;
    bool secondLit;
  };
  const CASE cases[] = {
      {"both cast: the quad's outline", {true, true}, 4, true},
      {"the second does not cast: the shared edge becomes a silhouette", {true, false}, 3, false},
      {"neither casts: nothing", {false, false}, 0, false},
  };
  for (const CASE& c : cases) {
    auto caster = TEST::MakeShadowCaster({first, second}, triangles, c.casts);
    SHADOW_VOLUME volume(true);
    Feed(volume, *caster, VECTOR(0.3f, 0.3f, 5));
    volume.BuildZPass();
    EXPECT_EQ(volume.GetIndexCount(), 6 * c.edges) << c.name;
    EXPECT_TRUE(volume.IsFaceLit(0) == (c.casts[0] && c.casts[1]) || c.casts[0]) << c.name;
    EXPECT_EQ(volume.IsFaceLit(1), c.secondLit) << c.name;
  }
}

TEST(ShadowVolume, IndexCountsOfTheBuilds) {
  struct CASE {
    const char* name;
    VECTOR light;
    bool zFail;
    bool shellMode;
    int indices;
    int vertices;
  };
  // From +x: 4 silhouette edges, 2 lit faces (4 corners); from the
  // diagonal: 6 edges, 6 lit faces (7 corners).
  const CASE cases[] = {
      {"z-pass", VECTOR(10, 0, 0), false, true, 24, 8},
      {"z-fail in shell mode", VECTOR(10, 0, 0), true, true, 4 * 9 + 2 * 3, 4 + 8},
      {"z-fail without the shell", VECTOR(10, 0, 0), true, false, 4 * 9, 8},
      {"diagonal z-pass", VECTOR(10, 10, 10), false, true, 36, 12},
      {"diagonal z-fail in shell mode", VECTOR(10, 10, 10), true, true, 6 * 9 + 6 * 3, 7 + 12},
  };
  for (const CASE& c : cases) {
    auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
    SHADOW_VOLUME volume(false);
    volume.SetShellMode(c.shellMode);
    Feed(volume, *box, c.light);
    if (c.zFail)
      volume.BuildZFail();
    else
      volume.BuildZPass();
    EXPECT_EQ(volume.GetIndexCount(), c.indices) << c.name;
    EXPECT_EQ(volume.GetVertexCount(), c.vertices) << c.name;
    if (!c.zFail) continue;
    // The far ends close by a fan around the first far vertex after the cap.
    const int capIndices = volume.GetCapIndexCount();
    const uint16_t centre = uint16_t(volume.GetCapVertexCount() + 1);
    for (int i = capIndices; i < volume.GetIndexCount(); i += 9) {
      const uint16_t* q = volume.GetIndices() + i;
      EXPECT_EQ(q[6], centre) << c.name;
      EXPECT_EQ(q[7], q[2] + 1) << c.name;
      EXPECT_EQ(q[8], q[0] + 1) << c.name;
    }
  }
}

TEST(ShadowVolume, InsetFrontCapMeetsTheSidesAtTheSilhouette) {
  // Lit from the diagonal, corner 7 is lit but off the silhouette: its cap
  // vertex moves in by inset / 10 along its unit normal; the silhouette
  // corners' cap vertices are moved back to their positions.
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  TEST::BuildCasterConnectivity(box->connectivity, box->triangles, 10);
  for (const bool close : {true, false}) {
    SHADOW_VOLUME volume(false);
    Feed(volume, *box, VECTOR(10, 10, 10));
    volume.SetCameraDistance(close ? 100.0f : 200.0f);
    volume.BuildZFail();
    ASSERT_EQ(volume.GetCapVertexCount(), 7);
    int moved = 0;
    for (int k = 0; k < volume.GetCapVertexCount(); ++k) {
      const VECTOR& p = volume.GetVertices()[k];
      const float length = p.GetLength();
      if (std::fabs(length - std::sqrt(3.0f)) < 1e-4f) continue;  // a plain corner
      ++moved;
      // (1, 1, 1) moved by one unit towards the centre.
      EXPECT_NEAR(length, std::sqrt(3.0f) - 1.0f, 1e-4f);
    }
    EXPECT_EQ(moved, close ? 1 : 0);
  }
}

TEST(ShadowVolume, SlotsGrowByAQuarter) {
  std::vector<std::vector<VECTOR>> positions(4, std::vector<VECTOR>{VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)});
  positions[1].resize(2000, VECTOR(0, 0, 0));
  const std::vector<CASTER_TRIANGLE> triangles = {{C(0), C(1), C(2)}};
  auto caster = TEST::MakeShadowCaster(positions, triangles, {true, false, true, true});
  SHADOW_VOLUME volume(false);
  EXPECT_EQ(volume.GetSlotCapacity(), 3);
  volume.SetGeometries(1, caster->GetGeometries());
  volume.SetGeometries(caster->GetGeometryCount(), caster->GetGeometries());
  EXPECT_EQ(volume.GetSlotCapacity(), 5);
  // Kept, grown for 2000 vertices, sized for a geometry, the spare slot.
  EXPECT_EQ(volume.GetSlotVertexCapacity(0), 1250);
  EXPECT_EQ(volume.GetSlotVertexCapacity(1), 2500);
  EXPECT_EQ(volume.GetSlotVertexCapacity(3), 3);
  EXPECT_EQ(volume.GetSlotVertexCapacity(4), 1250);
  // The arrays allocated again start defined: no alpha yet, and the
  // casts-shadow bytes from the shaders.
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(volume.GetShellAlpha(slot, 0), -1.0f) << slot;
  EXPECT_EQ(volume.GetCastsShadow(0), 1);
  EXPECT_EQ(volume.GetCastsShadow(1), 0);
  EXPECT_EQ(volume.GetCastsShadow(3), 1);
  EXPECT_EQ(volume.GetCastsShadow(4), 0);
}

TEST(ShadowVolume, ConnectivityNamingWhatTheCasterLacksIsRefusedWhole) {
  struct CASE {
    const char* name;
    void (*spoil)(CONNECT_INFO& c);
  };
  const CASE cases[] = {
      {"a vertex past the geometry", [](CONNECT_INFO& c) { c.SetEdge(4, 1, 1, 3, 200, 2, 1, 0, 0); }},
      {"a geometry the caster does not have", [](CONNECT_INFO& c) { c.SetEdge(2, 5, 0, 0, 0, 1, 0, 0, 0); }},
      {"a face past the record", [](CONNECT_INFO& c) { c.SetEdge(0, 0, 0, 0, 1, 1, 40, 0, 0); }},
  };
  for (const CASE& c : cases) {
    auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
    // Two geometries, so that the geometry numbers are read.
    box->geometries.push_back(box->geometries[0]);
    c.spoil(box->connectivity);
    TEST::LOG_CAPTURE log;
    SHADOW_VOLUME volume(false);
    for (int frame = 0; frame < 2; ++frame) {
      Feed(volume, *box, VECTOR(10, 0, 0));
      volume.BuildZPass();
      EXPECT_EQ(volume.GetIndexCount(), 0) << c.name;
      volume.BuildZFail();
      EXPECT_EQ(volume.GetIndexCount(), 0) << c.name;
    }
    EXPECT_EQ(log.Count("SHADOW_VOLUME"), 1) << c.name;
  }
}

TEST(ShadowVolume, ACasterPastTheBuffersCastsNothingThatFrame) {
  // Separate lit triangles: 3 silhouette edges, 6 vertices and 18 indices
  // each; 833 fit in 15000 indices, 834 do not.
  for (const int count : {833, 834}) {
    std::vector<VECTOR> positions;
    std::vector<CASTER_TRIANGLE> triangles;
    for (int t = 0; t < count; ++t) {
      const float x = float(t);
      positions.insert(positions.end(), {VECTOR(x, 0, 0), VECTOR(x + 0.5f, 0, 0), VECTOR(x, 0.5f, 0)});
      triangles.push_back({C(uint16_t(3 * t)), C(uint16_t(3 * t + 1)), C(uint16_t(3 * t + 2))});
    }
    auto caster = TEST::MakeShadowCaster({positions}, triangles);
    TEST::LOG_CAPTURE log;
    SHADOW_VOLUME volume(true);
    for (int frame = 0; frame < 2; ++frame) {
      Feed(volume, *caster, VECTOR(400, 0, 50));
      volume.BuildZPass();
    }
    EXPECT_EQ(volume.GetIndexCount(), count == 833 ? 14994 : 0) << count;
    EXPECT_EQ(log.Count("passes its buffers"), count == 833 ? 0 : 1) << count;
  }
}

// The shell of a sphere lit from above, its alphas frame after frame.
TEST(ShadowVolume, ShellAlphasFollowTheirTargets) {
  auto sphere = TEST::MakeSphereCaster(8, 8, 1.0f, VECTOR(0, 0, 0));
  SHADOW_VOLUME volume(false);
  volume.SetColor(COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f));  // alpha 255, black
  auto frame = [&](const VECTOR& light) {
    Feed(volume, *sphere, light);
    volume.BuildZPass();
    volume.BuildShell();
  };
  frame(VECTOR(0, 100, 0));
  // The north pole is emitted first by a lit face without a silhouette
  // corner; the south pole by an unlit face.
  EXPECT_EQ(volume.GetShellAlpha(0, 0), 0.0f);
  EXPECT_EQ(volume.GetShellAlpha(0, 57), 255.0f);
  EXPECT_EQ(volume.GetShellColors()[0] >> 24, 0u);
  // Every casting face is shelled: 3 indices per face.
  EXPECT_EQ(volume.GetShellIndexCount(), 3 * 2 * 8 * 7);
  // The equator ring (ring 4) is the silhouette: full alpha; the ring just
  // above touches it from lit faces: half.
  EXPECT_EQ(volume.GetShellAlpha(0, 1 + 3 * 8), 255.0f);
  const float aboveRing = volume.GetShellAlpha(0, 1 + 2 * 8);
  EXPECT_TRUE(aboveRing == 127.5f || aboveRing == 0.0f) << aboveRing;
  // Light from below: the north pole's target is now 255; it reaches 12,
  // then rises by 5 % of the gap.
  frame(VECTOR(0, -100, 0));
  EXPECT_FLOAT_EQ(volume.GetShellAlpha(0, 0), 12.75f);
  EXPECT_EQ(volume.GetShellColors()[0] >> 24, 12u);
  frame(VECTOR(0, -100, 0));
  EXPECT_NEAR(volume.GetShellAlpha(0, 0), 12.75f * 0.95f + 12.75f, 1e-3);
  // A new caster node starts the smoothing again (its reference word held
  // through plain hooks).
  const RENDER_CONTEXT_HOOKS saved = RENDER_CONTEXT::GetHooks();
  RENDER_CONTEXT_HOOKS hooks = saved;
  hooks.assignReference = [](uint32_t* word, const COM_INSTANCE* from) {
    *word = SHADOW_VOLUME::ReferenceWord(from);
  };
  hooks.dropReference = [](uint32_t* word) { *word = 0; };
  RENDER_CONTEXT::SetHooks(hooks);
  alignas(4) const uint32_t node = 0x44;
  volume.SetCasterNode(reinterpret_cast<const COM_INSTANCE*>(&node));
  EXPECT_EQ(volume.GetCasterNodeWord(), 0x44u);
  frame(VECTOR(0, -100, 0));
  EXPECT_EQ(volume.GetShellAlpha(0, 0), 255.0f);
  volume.SetCasterNode(nullptr);
  RENDER_CONTEXT::SetHooks(saved);
}

TEST(ShadowVolume, MaskHoldsUnlitAndFullySilhouettedFaces) {
  // From +x the two lit triangles have all corners on the silhouette: they
  // are both shelled and masked, with the 10 unlit ones.
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  SHADOW_VOLUME volume(false);
  volume.SetColor(COLOR_FLOAT(0.5f, 0.0f, 0.0f, 0.0f));
  Feed(volume, *box, VECTOR(10, 0, 0));
  volume.BuildZPass();
  volume.BuildShell();
  EXPECT_EQ(volume.GetMaskVertexCount(), 12 * 3);
  EXPECT_EQ(volume.GetShellIndexCount(), 12 * 3);
  EXPECT_EQ(volume.GetShellVertexCount(), 8);
  // Each shell vertex 0.05 out along its normal.
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(volume.GetShellVertices()[k].GetLength(), std::sqrt(3.0f) + 0.05f, 1e-4) << k;
  // A dynamic volume has no shell buffers.
  volume.SetDynamic(true);
  EXPECT_FALSE(volume.HasShellBuffers());
  volume.BuildShell();
  EXPECT_EQ(volume.GetShellIndexCount(), 0);
}

// ---------------------------------------------------------------- drawing

class ShadowVolumeDraw : public MemoryContextTest {
 protected:
  void SetUp() override {
    MemoryContextTest::SetUp();
    target = std::make_unique<GEOMETRY_DX>();
    target->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 7);
    target->CreateBuffers(7, 16384, 16384, 4, false, false);
    ASSERT_NE(target->GetVertexBuffer(), nullptr);
  }
  void TearDown() override {
    target.reset();
    MemoryContextTest::TearDown();
  }
  std::unique_ptr<GEOMETRY_DX> target;
};

TEST_F(ShadowVolumeDraw, StencilBuffersCarryTheVolumeAndItsDebugColour) {
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  // The vertex-alpha override (bit 0x02) scales the debug alpha by the
  // context's vertex alpha (255 here: unchanged).
  for (const uint32_t options : {0x48u, 0x4Au}) {
    context->SetDisplayOptionBits(options);
    SHADOW_VOLUME volume(true);
    Feed(volume, *box, VECTOR(10, 0, 0));
    RENDER_STATISTICS::Active() = RENDER_STATISTICS();
    volume.RenderStencil(target.get());
    ASSERT_EQ(volume.GetVertexCount(), 8);
    VERTEX_BUFFER* buffer = target->GetVertexBuffer();
    // Format 7: position, weights, normal, then the diffuse colour at 36.
    for (uint32_t i = 0; i < 8; ++i) {
      const float* p = context->Vertex(buffer, i);
      EXPECT_EQ(p[0], volume.GetVertices()[i].x);
      EXPECT_EQ(p[2], volume.GetVertices()[i].z);
      EXPECT_EQ(context->Word(buffer, i, 36), 0x20FF0000u);
    }
    EXPECT_TRUE(std::equal(volume.GetIndices(), volume.GetIndices() + 24, context->indices[buffer].begin()));
    // Two draws of 8 triangles.
    EXPECT_EQ(RENDER_STATISTICS::Active().polygonsDrawn, 16u);
    EXPECT_FALSE(context->GetStateCache().IsColorWriteOn());
  }
}

TEST_F(ShadowVolumeDraw, AStaticVolumeIsBuiltOncePerFrame) {
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  auto other = TEST::MakeBoxCaster(VECTOR(-2, -2, -2), VECTOR(2, 2, 2));
  for (const bool shellMode : {true, false}) {
    SHADOW_VOLUME volume(false);
    volume.SetShellMode(shellMode);
    Feed(volume, *box, VECTOR(10, 0, 0));
    volume.RenderStencil(target.get());
    volume.RenderShell(target.get());
    EXPECT_TRUE(volume.IsBuilt());
    EXPECT_EQ(volume.GetShellIndexCount(), shellMode ? 36 : 0);
    // The second pass of the frame draws the same volume, whatever the
    // caster was given in between.
    Feed(volume, *other, VECTOR(0, 10, 0));
    volume.RenderStencil(target.get());
    EXPECT_EQ(volume.GetVertices()[0].GetLength(), std::sqrt(3.0f));
    EXPECT_EQ(SilhouetteOf(volume, *box, 6), (std::set<std::pair<int, int>>{{1, 3}, {3, 7}, {7, 5}, {5, 1}}));
    // The next frame builds again.
    volume.ClearBuilt();
    Feed(volume, *other, VECTOR(0, 10, 0));
    volume.RenderStencil(target.get());
    EXPECT_NEAR(volume.GetVertices()[0].GetLength(), 2 * std::sqrt(3.0f), 1e-5);
  }
  // A dynamic volume builds at every pass.
  SHADOW_VOLUME dynamic(true);
  Feed(dynamic, *box, VECTOR(10, 0, 0));
  dynamic.RenderStencil(target.get());
  Feed(dynamic, *other, VECTOR(10, 0, 0));
  dynamic.RenderStencil(target.get());
  EXPECT_NEAR(dynamic.GetVertices()[0].GetLength(), 2 * std::sqrt(3.0f), 1e-5);
}

}  // namespace
}  // namespace VYN::KCORE

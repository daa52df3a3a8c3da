// Shadow maps on the recording device, through a pipeline that lists the
// passes it is asked for: the lists casters and receivers are filed in, the
// three variants of a map's display, the receivers drawn once however many
// maps they receive, the map's first row and column kept clear, and what a
// display leaves of the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/NullRenderPipeline.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// Names each pass it is asked for with the reference's name.
class SHADOW_MAP_PIPELINE : public TEST::NULL_RENDER_PIPELINE {
 public:
  // Keyed by address, so a reference has a name only while the fixture's refs array stays where it
  // is.
  std::map<const GEOMETRY_REF*, std::string> names;
  std::vector<std::string> calls;
  // Looks before indexing, so asking for an unnamed or null reference gives "?" and adds no entry
  // to the table.
  std::string Name(const GEOMETRY_REF* ref) { return names.count(ref) ? names[ref] : "?"; }

  void DrawReference(GEOMETRY_REF* ref) override { calls.push_back("draw " + Name(ref)); }
  void DrawReferenceWithCulling(GEOMETRY_REF* ref) override { calls.push_back("scene " + Name(ref)); }
  // A colour with a non-zero alpha adds "coloured". The fixture's caster colour has alpha 1, so a
  // caster logged without the word was given another colour.
  void DrawShadowCaster(GEOMETRY_REF* ref, const COLOR_FLOAT* colour, bool depthTested) override {
    calls.push_back("caster " + Name(ref) + (depthTested ? " masked" : "") + (colour->a != 0.0f ? " coloured" : ""));
  }
  // The intensity is logged in whole hundredths, cut off by the cast: 0.25 gives "25". The values
  // used here are exact in binary, so none falls one short.
  void DrawShadowReceiver(GEOMETRY_REF* ref, float intensity, bool additive) override {
    calls.push_back("receive " + Name(ref) + " " + std::to_string(int(intensity * 100)) + (additive ? " additive" : ""));
  }
};

// Holds one map and six references named a to f. The test context is opened first and, being the
// first member, is destroyed last, after everything that may rely on it.
class ShadowMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_test = std::make_unique<RENDER_TEST_CONTEXT>();
    // A fatal failure here ends SetUp and gtest skips the test body, so no test runs with a null
    // context.
    ASSERT_TRUE(m_test->IsOpen());
    context = m_test->Context();
    pipeline = std::make_unique<SHADOW_MAP_PIPELINE>();
    // The shader flag that sends a caster to LIST_D instead of LIST_A.
    transparent.SetFlags(0x4);
    for (int i = 0; i < 6; ++i) {
      refs[i].Reset();
      refs[i]._nFlags |= GEOMETRY_REF::SHADOW_CASTER | GEOMETRY_REF::SHADOW_PASS;
      pipeline->names[&refs[i]] = std::string(1, char('a' + i));
    }
    // The two intensities differ so that the log tells them apart: "receive c 50" used the
    // receivers' value, "receive a 25" the casters' own.
    map.SetReceiverIntensity(0.5f);
    map.SetSelfShadowIntensity(0.25f);
    map.SetCasterColor(COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f));
  }
  void TearDown() override {
    // The map is emptied while the pipeline and the references its lists point to still exist.
    map.Reset();
    pipeline.reset();
  }
  std::vector<std::string>& Calls() { return pipeline->calls; }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* context = nullptr;
  std::unique_ptr<SHADOW_MAP_PIPELINE> pipeline;
  OLD_SHADER transparent;
  GEOMETRY_REF refs[6];
  SHADOW_MAP_REF map;
};

TEST_F(ShadowMaps, CastersGoToTheirListByTheShader) {
  EXPECT_TRUE(map.IsFree());
  map.Display();  // a free map does nothing
  EXPECT_TRUE(Calls().empty());
  refs[1]._pShader = &transparent;
  map.AddCaster(&refs[0]);
  map.AddCaster(&refs[1]);
  map.AddCaster(&refs[2]);
  // A null caster must file nothing; a node for it would show up as "?" in the names below.
  map.AddCaster(nullptr);
  EXPECT_FALSE(map.IsFree());
  // Walks a list from its head, so the reference filed last is read first.
  auto names = [&](int32_t list) {
    std::string out;
    for (GEOMETRY_REF_NODE* n = map.GetList(list); n != nullptr; n = n->next) out += pipeline->Name(n->ref);
    return out;
  };
  EXPECT_EQ(names(SHADOW_MAP_REF::LIST_A), "ca");  // pushed at the head
  EXPECT_EQ(names(SHADOW_MAP_REF::LIST_D), "b");
  EXPECT_EQ(names(SHADOW_MAP_REF::LIST_C), "");
}

TEST_F(ShadowMaps, TheThreeVariantsOfADisplay) {
  TEXTURE_DX texture;
  struct CASE {
    const char* name;
    bool texture;
    bool additive;
    bool second;
    bool receiver;
    std::vector<std::string> calls;
  };
  // In the last case the additive setting is false, yet both receiver passes are expected additive
  // and caster a masked: the entry in LIST_B alone brings that about.
  const CASE cases[] = {
      {"no receivers: the casters in the scene only", false, false, false, false, {"scene a"}},
      {"receivers", false, false, false, true, {"scene a", "caster a coloured", "draw c", "receive c 50"}},
      {"a projection texture",
       true,
       false,
       false,
       true,
       {"scene a", "receive a 25", "caster a coloured", "draw c", "receive c 50"}},
      {"a projection texture, additive",
       true,
       true,
       false,
       true,
       {"scene a", "receive a 25 additive", "caster a masked coloured", "draw c", "receive c 50 additive"}},
      {"second casters",
       true,
       false,
       true,
       true,
       {"scene a", "draw b", "caster b", "receive a 25 additive", "caster a masked coloured", "draw c",
        "receive c 50 additive"}},
  };
  for (const CASE& c : cases) {
    // The references are shared by the cases. With the mark left from an earlier case, c would
    // count as drawn and its "draw c" would be missing.
    for (GEOMETRY_REF& r : refs) r._nFlags &= ~GEOMETRY_REF::SHADOW_DRAWN;
    Calls().clear();
    map.AddCaster(&refs[0]);
    if (c.second) map.AddToList(SHADOW_MAP_REF::LIST_B, &refs[1]);
    if (c.receiver) map.AddToList(SHADOW_MAP_REF::LIST_C, &refs[2]);
    // Set anew in each round, since a display clears the texture and the additive setting.
    map.SetProjectionTexture(c.texture ? &texture : nullptr);
    map.SetAdditive(c.additive);
    map.Display();
    EXPECT_EQ(Calls(), c.calls) << c.name;
    EXPECT_TRUE(map.IsFree()) << c.name;
  }
}

TEST_F(ShadowMaps, AReceiverIsDrawnOnceHoweverManyMapsItReceives) {
  // d is both caster and receiver of the first map, and receives the second.
  SHADOW_MAP_REF second;
  map.AddCaster(&refs[3]);
  map.AddToList(SHADOW_MAP_REF::LIST_C, &refs[3]);
  map.AddToList(SHADOW_MAP_REF::LIST_F, &refs[4]);
  second.SetReceiverIntensity(1.0f);
  second.AddToList(SHADOW_MAP_REF::LIST_C, &refs[3]);
  second.AddToList(SHADOW_MAP_REF::LIST_C, &refs[4]);
  map.Display();
  second.Display();
  // d was drawn as "scene d" when it cast, so no "draw d" follows. e is drawn once, by the first
  // map. The second map only adds its passes at 100, e before d because the lists are filled at
  // the head.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"scene d", "caster d coloured", "receive d 50", "draw e", "receive e 50",
                                               "receive e 100", "receive d 100"}));
}

TEST_F(ShadowMaps, ADisplayKeepsTheSettingsForTheNextFrame) {
  TEXTURE_DX texture;
  MATRIX view = MATRIX::IDENTITY;
  // A value that the identity lacks, so that this view can be recognised later in the context and
  // in the map.
  view.m[3][0] = 7.0f;
  map.SetLightView(view);
  map.SetProjection(1.0f, 2.0f, 300.0f, 1.0f);
  map.SetLightPosition(VECTOR(1, 2, 3));
  map.SetShadowTarget(VECTOR(4, 5, 6));
  map.SetAdditive(true);
  map.SetSpare(0, 9);
  map.SetProjectionTexture(&texture);
  map.AddCaster(&refs[0]);
  map.AddToList(SHADOW_MAP_REF::LIST_C, &refs[2]);
  const uint32_t viewport[4] = {context->GetViewportX(), context->GetViewportY(), context->GetViewportWidth(),
                                context->GetViewportHeight()};
  map.Display();
  // The context keeps the light's transforms for the receiver pass; its
  // own come back.
  EXPECT_EQ(context->GetLightView().m[3][0], 7.0f);
  EXPECT_EQ(context->GetShadowLightPosition().y, 2.0f);
  EXPECT_EQ(context->GetShadowLightTarget().z, 6.0f);
  EXPECT_EQ(context->GetViewportWidth(), viewport[2]);
  // 300 is the far distance of the light's projection; finding it here would mean the scene's
  // projection had not come back.
  EXPECT_EQ(context->GetFarDistance() == 300.0f, false);
  // Free, lists empty, no texture; the key's settings stay.
  EXPECT_TRUE(map.IsFree());
  for (int32_t list = 0; list < SHADOW_MAP_REF::LIST_COUNT; ++list) EXPECT_EQ(map.GetList(list), nullptr);
  EXPECT_EQ(map.GetProjectionTexture(), nullptr);
  EXPECT_FALSE(map.IsAdditive());
  EXPECT_EQ(map.GetSpare(0), 0);
  // The view, intensity and projection outlast the display, so a next frame need only file casters
  // and receivers again and set the texture.
  EXPECT_EQ(map.GetLightView().m[3][0], 7.0f);
  EXPECT_EQ(map.GetReceiverIntensity(), 0.5f);
  EXPECT_EQ(map.GetProjection()[2], 300.0f);
}

TEST_F(ShadowMaps, TheMapIsDrawnInsideItsFirstRowAndColumn) {
  RENDER_SURFACE* first = context->GetActiveShadowTarget();
  ASSERT_NE(first, nullptr);
  map.AddCaster(&refs[0]);
  map.AddToList(SHADOW_MAP_REF::LIST_C, &refs[2]);
  // Drops what was logged before, so that only the display's own viewports are examined.
  m_test->DeviceLog().clear();
  map.Display();
  // The casters are drawn from (1, 1); the scene's viewport comes back.
  std::vector<std::string> viewports;
  // rfind from position 0 matches only at the start of the line, which makes it a prefix test.
  for (const std::string& line : m_test->DeviceLog())
    if (line.rfind("SetViewport", 0) == 0) viewports.push_back(line);
  // Starting at 1 with 511 texels ends at 512, so row 0 and column 0 stay outside the casters'
  // viewport.
  EXPECT_NE(std::find(viewports.begin(), viewports.end(), "SetViewport 1 1 511 511 0 1"), viewports.end());
  // Stops the test here if nothing was logged, as back() on an empty vector is undefined.
  ASSERT_FALSE(viewports.empty());
  EXPECT_EQ(viewports.back(), "SetViewport 0 0 640 480 0 1");
}

}  // namespace
}  // namespace VYN::KCORE

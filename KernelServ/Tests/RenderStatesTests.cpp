// The render context's states, transforms, viewports, clears, lights,
// texture binding and vertex blending on the recording device: the device
// calls each setter makes, the values it keeps and the edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using namespace PLATFORM;
using TEST::RENDER_TEST_CONTEXT;

// An open recording context with its log cleared.
class RenderStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_test.IsOpen());
    m_context = m_test.Context();
    // Opening the context already logs all its defaults. Clearing them lets tests compare the
    // whole log with a short expected list.
    m_test.DeviceLog().clear();
  }
  std::vector<std::string>& Log() { return m_test.DeviceLog(); }

  RENDER_TEST_CONTEXT m_test;
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
};

// Opens a second context of its own, because the fixture's log has already been cleared of the
// opening calls.
TEST_F(RenderStatesTest, OpenSetsTheContextDefaultsOnTheDevice) {
  RENDER_TEST_CONTEXT test;
  ASSERT_TRUE(test.IsOpen());
  const std::vector<std::string>& log = test.DeviceLog();
  auto has = [&](const std::string& line) {
    for (const std::string& entry : log)
      if (entry == line) return true;
    return false;
  };
  EXPECT_TRUE(has("SetRenderState 22 2"));   // cull clockwise
  EXPECT_TRUE(has("SetRenderState 23 4"));   // depth less or equal
  EXPECT_TRUE(has("SetRenderState 25 5"));   // alpha greater
  EXPECT_TRUE(has("SetRenderState 151 0"));  // no vertex blending
  EXPECT_TRUE(has("SetTransform 2 1,0,0,0,0,1,0,0,0,0,-1,0,0,0,0,1"));
  EXPECT_EQ(test.Context()->GetCullMode(), 1);
  // The getters return the context's own numbering, not the device's: depth function 7 went out as
  // 4, and alpha function 4 as 5.
  EXPECT_EQ(test.Context()->GetZFunc(), 7);
  EXPECT_EQ(test.Context()->GetAlphaFunc(), 4);
  EXPECT_EQ(test.Context()->GetStageCache().GetStageCount(), 4u);
}

// The list is compared whole, so it also proves which calls were not made: the repeated cull mode
// 2, and the values outside their tables, which are cull mode 3, alpha function 8 and stencil pass
// 6.
TEST_F(RenderStatesTest, TableSettersSendTheDeviceValuesOnceAndIgnoreValuesOutside) {
  m_context->SetCullMode(2);
  m_context->SetCullMode(2);
  m_context->SetCullMode(3);
  m_context->SetZFunc(6);
  m_context->SetAlphaFunc(8);
  m_context->SetAlphaRef(0x80);
  m_context->SetStencilFail(3);
  m_context->SetStencilZFail(4);
  m_context->SetStencilPass(5);
  m_context->SetStencilPass(6);
  m_context->SetStencilFunc(2);
  // The setter returns the value held before the call. Both calls give 0: the first changes
  // nothing, and the second replaces 0 with 3.
  EXPECT_EQ(m_context->SetStencilRef(0), 0);  // unchanged
  EXPECT_EQ(m_context->SetStencilRef(3), 0);
  m_context->SetStencilMask(0xFF);
  std::vector<std::string> expected = {"SetRenderState 22 3",  "SetRenderState 23 2",  "SetRenderState 24 128",
                                       "SetRenderState 53 7",  "SetRenderState 54 8",  "SetRenderState 55 6",
                                       "SetRenderState 56 3",  "SetRenderState 57 3",  "SetRenderState 58 255"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(m_context->GetStencilState(4), 3);
}

// The cache may only take a value the device accepted. Otherwise the second call would look
// redundant, be skipped, and leave the device on the old depth function.
TEST_F(RenderStatesTest, ARefusedStateKeepsTheOldValueSoTheNextCallTriesAgain) {
  m_test.Recording()->Description().refusedRenderStates = {GFX_RS_ZFUNC};
  m_context->SetZFunc(6);
  EXPECT_EQ(m_context->GetZFunc(), 7);
  m_test.Recording()->Description().refusedRenderStates.clear();
  m_context->SetZFunc(6);
  EXPECT_EQ(m_context->GetZFunc(), 6);
  // The log records refused attempts too, so both tries are counted.
  EXPECT_EQ(m_test.Recording()->LogLines("SetRenderState 23 2").size(), 2u);
}

// Three calls are expected: one from SetCullingAllowed(false) and one from each SetCullMode. The
// usual skipping of repeated values does not apply while culling is off, and the mode reads back
// as 0.
TEST_F(RenderStatesTest, WithoutCullingEveryCullModeSetsNoneEachTime) {
  m_context->SetCullingAllowed(false);
  m_context->SetCullMode(2);
  m_context->SetCullMode(2);
  EXPECT_EQ(m_context->GetCullMode(), 0);
  EXPECT_EQ(m_test.Recording()->LogLines("SetRenderState 22 1").size(), 3u);
  m_context->SetCullingAllowed(true);
  m_context->SetCullMode(1);
  EXPECT_EQ(Log().back(), "SetRenderState 22 2");
}

// Mode 6 goes out as 5 and mode 7 as 6, and the getters translate back to the mode. Mode 3 sends
// nothing and leaves the destination at 7.
TEST_F(RenderStatesTest, BlendModesMapToFactorsAndBack) {
  m_context->SetSourceBlendByMode(6);
  m_context->SetDestBlendByMode(7);
  m_context->SetDestBlendByMode(3);  // no factor: unchanged
  EXPECT_EQ(m_context->GetSourceBlendMode(), 6);
  EXPECT_EQ(m_context->GetDestBlendMode(), 7);
  std::vector<std::string> expected = {"SetRenderState 19 5", "SetRenderState 20 6"};
  EXPECT_EQ(Log(), expected);
  // Factors set directly need not belong to a mode; these two read back as mode 0.
  for (int32_t factor : {4, 5}) {
    m_context->SetSourceBlend(factor);
    EXPECT_EQ(m_context->GetSourceBlendMode(), 0) << factor;
  }
}

// A blend with n weights uses n + 1 matrices, so 2 weights give 3 and 3 give 4.
TEST_F(RenderStatesTest, VertexBlendStoresTheMatrixCount) {
  struct CASE {
    uint32_t weights;
    bool enable;
    const char* line;  // null: no device call
    bool blending;
    uint32_t matrices;
  };
  // The order matters, since each case starts from the state the one before left. Four weights are
  // out of range and keep the 3 weights and 4 matrices of the previous case. Zero weights count as
  // no blending even with enable set.
  const CASE cases[] = {{2, true, "SetRenderState 151 2", true, 3},  {2, true, nullptr, true, 3},
                        {3, true, "SetRenderState 151 3", true, 4},  {4, true, nullptr, true, 4},
                        {1, false, "SetRenderState 151 0", false, 0}, {1, false, nullptr, false, 0},
                        {0, true, "SetRenderState 151 0", false, 0}};
  for (const CASE& c : cases) {
    Log().clear();
    m_context->SetVertexBlend(c.weights, c.enable);
    if (c.line == nullptr)
      EXPECT_TRUE(Log().empty()) << c.weights;
    else
      EXPECT_EQ(Log(), std::vector<std::string>{c.line}) << c.weights;
    EXPECT_EQ(m_context->IsVertexBlendEnabled(), c.blending) << c.weights;
    EXPECT_EQ(m_context->GetBlendMatrixCount(), c.matrices) << c.weights;
  }
}

// Three binds are expected: the first, the one after SetChanged, and the one to null. The repeats
// are skipped, and stage 4 lies outside the context's four stages. Binding also clears the
// texture's changed flag.
TEST_F(RenderStatesTest, ATextureIsBoundAgainOnlyWhenChanged) {
  TEXTURE_DX texture(false);
  m_context->SetTexture(0, &texture);
  m_context->SetTexture(0, &texture);
  texture.SetChanged(true);
  m_context->SetTexture(0, &texture);
  EXPECT_FALSE(texture.IsChanged());
  m_context->SetTexture(0, nullptr);
  m_context->SetTexture(0, nullptr);
  m_context->SetTexture(4, &texture);
  EXPECT_EQ(m_test.Recording()->LogLines("SetTexture").size(), 3u);
  EXPECT_EQ(m_context->GetBoundTexture(0), nullptr);
}

// The device first gets a matrix that negates z and is then multiplied by the view. The context
// itself keeps the view as given, without the flip.
TEST_F(RenderStatesTest, TheViewGoesToTheDeviceAfterTheZFlip) {
  MATRIX view = MATRIX::IDENTITY;
  view.m[3][0] = 5.0f;
  m_context->SetViewMatrix(&view);
  std::vector<std::string> expected = {"SetTransform 2 1,0,0,0,0,1,0,0,0,0,-1,0,0,0,0,1",
                                       "MultiplyTransform 2 1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(m_context->GetTransform(4)->m[3][0], 5.0f);
  // An index outside the stored transforms gives null rather than another matrix.
  EXPECT_EQ(m_context->GetTransform(6), nullptr);
  // Null stands for the identity. World matrix 2 is device transform 256 + 2 = 258.
  m_context->SetWorldMatrix2(nullptr);
  EXPECT_EQ(Log().back(), "SetTransform 258 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1");
  // Index 3 is the transform of texture stage 3, which the device numbers 16 + 3 = 19.
  m_context->SetTransform(3, view);
  EXPECT_EQ(Log().back(), "SetTransform 19 1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1");
}

TEST_F(RenderStatesTest, ProjectionFromFieldOfViewAndAspect) {
  m_context->SetProjection(1.0f, 2.0f, 100.0f, 2.0f);
  const MATRIX* p = m_context->GetTransform(5);
  // c comes from half the field of view and is about 1.83; q is far / (far - near) = 100 / 98,
  // about 1.02.
  float c = 1.0f / std::tan(0.5f), q = 100.0f / 98.0f;
  EXPECT_FLOAT_EQ(p->m[0][0], c / 2.0f);
  EXPECT_FLOAT_EQ(p->m[1][1], c);
  EXPECT_FLOAT_EQ(p->m[2][2], q);
  EXPECT_FLOAT_EQ(p->m[2][3], 1.0f);
  EXPECT_FLOAT_EQ(p->m[3][2], -2.0f * q);
  EXPECT_EQ(p->m[3][3], 0.0f);
  // Aspect 0 keeps the viewport's aspect.
  m_context->SaveProjection();
  // Near and far differ from the first call, so the restored [3][2] below can only come from the
  // saved projection.
  m_context->SetProjection(1.0f, 1.0f, 10.0f, 0.0f);
  EXPECT_FLOAT_EQ(m_context->GetTransform(5)->m[0][0], c / 2.0f);
  m_context->RestoreProjection();
  EXPECT_FLOAT_EQ(m_context->GetTransform(5)->m[3][2], -2.0f * q);
}

// The projection is rebuilt so that depth 0 falls on a given plane instead of the near distance.
// The former matrix is handed back through the first argument, so the caller can restore it.
TEST_F(RenderStatesTest, AnObliqueNearPlaneClipsAtThePlane) {
  m_context->SetProjection(1.2f, 1.0f, 100.0f, 1.0f);
  MATRIX previous;
  // The plane z = 10 facing the camera, in view space.
  PLANE plane(0.0f, 0.0f, 1.0f, -10.0f);
  m_context->SetObliqueNearPlane(&previous, plane, MATRIX::IDENTITY);
  EXPECT_FLOAT_EQ(previous.m[3][2], -100.0f / 99.0f);
  const MATRIX* p = m_context->GetTransform(5);
  // A point on the plane lands on depth 0: z' / w = 0.
  auto depth = [&](float x, float y, float z) {
    float zc = x * p->m[0][2] + y * p->m[1][2] + z * p->m[2][2] + p->m[3][2];
    float wc = x * p->m[0][3] + y * p->m[1][3] + z * p->m[2][3] + p->m[3][3];
    return zc / wc;
  };
  EXPECT_NEAR(depth(0.0f, 0.0f, 10.0f), 0.0f, 1e-5f);
  // A point off the axis shows that the whole plane maps to 0, not just its centre.
  EXPECT_NEAR(depth(3.0f, -2.0f, 10.0f), 0.0f, 1e-5f);
  EXPECT_GT(depth(0.0f, 0.0f, 50.0f), 0.0f);
  EXPECT_LT(depth(0.0f, 0.0f, 5.0f), 0.0f);
}

TEST_F(RenderStatesTest, ViewportsAndClears) {
  // A height of 0 is raised to 1 before it is stored and sent, while a width of 0 stays.
  EXPECT_EQ(m_context->SetViewport(10, 20, 0, 0, 0.0f, 1.0f), GFX_OK);
  EXPECT_EQ(m_context->GetViewportWidth(), 0u);
  EXPECT_EQ(m_context->GetViewportHeight(), 1u);
  EXPECT_EQ(Log().back(), "SetViewport 10 20 0 1 0 1");
  m_context->SetViewport(10, 20, 100, 50, 0.0f, 1.0f);
  Log().clear();
  // Outside a viewport: the whole screen, then the stored rectangle again.
  COLOR colour(0xFF112233u);
  EXPECT_EQ(m_context->Clear(1, &colour, 1.0f, 0), GFX_OK);
  std::vector<std::string> expected = {"SetViewport 0 0 640 480 0 1",
                                       "Clear count=0 flags=0x1 colour=0xFF112233 z=1 stencil=0",
                                       "SetViewport 10 20 100 50 0 1"};
  EXPECT_EQ(Log(), expected);
  // Inside one: only its rectangle, colour alpha forced to 0 by BeginViewport.
  Log().clear();
  VIEWPORT_SETUP setup{5, 6, 70, 80, 1.5f, true, true, &colour, 0.5f};
  EXPECT_TRUE(m_context->BeginViewport(setup));
  // Viewports do not nest: the second begin fails and sends nothing, as the log comparison below
  // confirms.
  EXPECT_FALSE(m_context->BeginViewport(setup));
  expected = {"SetViewport 5 6 70 80 0 1", "Clear count=0 flags=0x7 colour=0x00112233 z=0.5 stencil=0"};
  EXPECT_EQ(Log(), expected);
  // The aspect is taken from the setup and not computed from the rectangle, where 70 / 80 would
  // give 0.875.
  EXPECT_EQ(m_context->GetViewportAspect(), 1.5f);
  // Ending it lets the render pipeline take its references from the start again.
  static int s_resets = 0;
  // The hooks are shared by all contexts, so the old set is kept and put back before the test
  // ends.
  RENDER_CONTEXT_HOOKS saved = RENDER_CONTEXT::GetHooks(), hooks = saved;
  hooks.resetDisplayReferences = [](RENDER_CONTEXT*) { ++s_resets; };
  RENDER_CONTEXT::SetHooks(hooks);
  EXPECT_TRUE(m_context->EndViewport());
  EXPECT_FALSE(m_context->EndViewport());
  RENDER_CONTEXT::SetHooks(saved);
  // Only the successful EndViewport calls the hook; the refused second one does not.
  EXPECT_EQ(s_resets, 1);
}

TEST(RenderStatesWithoutStencil, AStencilClearAloneClearsNothing) {
  // A context whose depth format has no stencil (the base context's).
  RENDER_CONTEXT context;
  ASSERT_FALSE(context.IsStencilAvailable());
  // Without a stencil, bit 4 is dropped from the flags. Flags 4 leave nothing to clear and count
  // as success, while 5 still leaves the target.
  EXPECT_EQ(context.Clear(4, nullptr, 1.0f, 0), 0);
  EXPECT_EQ(context.Clear(5, nullptr, 1.0f, 0), GFX_ERR_INVALIDCALL);  // no device to clear the target
}

// Type 2 stays 2 on the device and type 1 becomes 3. The directional light's position of 9,9,9 is
// not passed on. The diffuse colour is given alpha first and logged alpha last, and its alpha goes
// out as 1, not 0.5. The null light is refused without a device call or a used slot.
TEST_F(RenderStatesTest, LightRecordsBecomeDeviceLightsByType) {
  LIGHT_SOURCE spot;
  spot.SetType(2);
  spot.SetPosition(VECTOR(1, 2, 3));
  spot.SetDirection(VECTOR(0, -1, 0));
  spot.SetDiffuse(COLOR_FLOAT(0.5f, 1.0f, 0.5f, 0.25f));
  spot.SetRange(50);
  spot.SetAttenuation(1, 0.5f, 0.25f);
  spot.SetOuterAngle(1.0f);
  spot.SetInnerAngle(0.5f);
  spot.SetFalloff(2);
  LIGHT_SOURCE directional;
  directional.SetType(1);
  directional.SetPosition(VECTOR(9, 9, 9));
  EXPECT_TRUE(m_context->EnableLight(&spot));
  EXPECT_TRUE(m_context->EnableLight(&directional));
  EXPECT_FALSE(m_context->EnableLight(nullptr));
  std::vector<std::string> expected = {
      "SetLight 0 type=2 diffuse=1,0.5,0.25,1 position=1,2,3 direction=0,-1,0 range=50 falloff=2 "
      "attenuation=1,0.5,0.25 theta=0.5 phi=1",
      "LightEnable 0 1",
      "SetLight 1 type=3 diffuse=0,0,0,1 position=0,0,0 direction=0,0,-1 range=0 falloff=0 attenuation=0,0,0 "
      "theta=0 phi=0",
      "LightEnable 1 1"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(RenderStatesTest, LightsUpToTheLimitAndMaterials) {
  GFX_LIGHT light{};
  light.type = GFX_LIGHT_POINT;
  // One record more than the limit of eight, so the refused ninth call has a valid place to point
  // to.
  int records[9];
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(m_context->EnableDeviceLight(light, &records[i])) << i;
  EXPECT_FALSE(m_context->EnableDeviceLight(light, &records[8]));
  EXPECT_EQ(m_test.Recording()->LogLines("LightEnable").size(), 8u);
  EXPECT_EQ(m_test.Recording()->LogLines("SetLight 7 type=1").size(), 1u);
  m_context->DisableAllLights();
  EXPECT_EQ(m_context->GetEnabledLightCount(), 0u);
  EXPECT_EQ(m_test.Recording()->LogLines("LightEnable 7 0").size(), 1u);
  // The device's diffuse alpha takes the diffuse red.
  Log().clear();
  MATERIAL_COLORS material(COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f), COLOR_FLOAT(0, 0, 0, 0), COLOR_FLOAT(0, 0, 0, 0),
                           8.0f);
  m_context->SetMaterial(&material);
  // The same material again sends nothing, so the log holds one line.
  m_context->SetMaterial(&material);
  std::vector<std::string> expected = {"SetMaterial diffuse=0.25,0.5,0.75,0.25 ambient=1,1,1,0 emissive=0,0,0,0 power=8"};
  EXPECT_EQ(Log(), expected);
  // Here the first colour goes out as ambient and the second as diffuse. The diffuse alpha is the
  // given 0.5, not the red as with SetMaterial.
  m_context->SetMaterialColors(COLOR_FLOAT(0.4f, 0.1f, 0.2f, 0.3f), COLOR_FLOAT(0.5f, 1, 1, 1), COLOR_FLOAT(0, 0, 0, 0),
                               COLOR_FLOAT(0, 0, 0, 0), 2.0f);
  EXPECT_EQ(Log().back(), "SetMaterial diffuse=1,1,1,0.5 ambient=0.1,0.2,0.3,0.4 emissive=0,0,0,0 power=2");
  // Setting loose colours does not replace the material the context remembers.
  EXPECT_EQ(m_context->GetMaterial(), &material);
}

}  // namespace
}  // namespace VYN::KCORE

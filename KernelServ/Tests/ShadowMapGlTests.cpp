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
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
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


// ---------------------------------------------------------------------------
// A light's map as the scene fills it: a lit figure (a skinned group whose
// shader casts) files its element into the map's casters, a floor receives,
// and the map starts from the light's picture (plain white: it darkens
// nothing by itself). The light stands to the right of the camera, so that
// the figure's shadow falls beside it on the floor.

constexpr float kCasterZ = -3.0f, kFloorZ = -5.0f;
// The light's place: x to the right of the camera.
constexpr float kLightX = 2.0f;

// A quad of vertex format 2 facing the camera, the group's source.
std::unique_ptr<GEOMETRY_DX> FigureQuad(float x0, float y0, float x1, float y1) {
  TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(2, x0, y0, x1, y1, 0xFFFFFFFFu);
  for (VECTOR& p : data.positions) p.z = kCasterZ;
  data.normals.assign(4, VECTOR(0.0f, 0.0f, 1.0f));
  return TEST::ReadGeometryStream(data, 9);
}

struct LIT_FIGURE {
  explicit LIT_FIGURE(GEOMETRY_DX* source) {
    shader.SetFlags(shader.GetFlags() | SHADER_ABC::FLAG_SHADOWING);
    MATERIAL_COLORS& colours = shader.GetMaterialColors();
    colours.diffuse = COLOR_FLOAT(1.0f, 0.2f, 0.4f, 0.8f);
    colours.ambient = COLOR_FLOAT(1.0f, 0.2f, 0.4f, 0.8f);
    light.SetType(LIGHT_SOURCE::DIRECTIONAL);
    light.SetDirection(VECTOR(0.0f, 0.0f, -1.0f));
    light.SetDiffuse(COLOR_FLOAT(1.0f, 0.7f, 0.7f, 0.7f));
    GEOMETRY_ABC* sources[1] = {source};
    group.Init(1, sources);
    group.SetElementShader(&shader, 0);
    group.GetElementFlags(0)->lightSetA = 1;
    group.SetAmbients(COLOR(0xFF404040u), COLOR(0xFF404040u));
    group.SetWorldMatrix(&world);
    group.SetWorldSpace(false);
    GEOMETRY_DX* skinned = group.GetShaderGeometry(0);
    for (int32_t v = 0; v < source->GetVertexCount(); ++v) {
      skinned->GetPositionArray()[v] = *source->GetPositionAt(v);
      skinned->GetNormalArray()[v] = VECTOR(0.0f, 0.0f, 1.0f);
    }
  }
  // Before each frame: the skeleton's lights and a new frame's skinning.
  void NextFrame() {
    group.GetLightsA().assign(1, light);
    group.SetPrepared(false);
  }
  OLD_SHADER shader;
  LIGHT_SOURCE light;
  MATRIX world = MATRIX::IDENTITY;
  SKINNED_GROUP_REF group;
};

// A plain white picture on the device, as a light's shadow object gives it.
struct WHITE_PICTURE {
  WHITE_PICTURE() {
    const std::vector<uint8_t> pixels(8 * 8 * 4, 0xFF);
    const uint8_t* rows[8];
    for (int32_t y = 0; y < 8; ++y) rows[y] = pixels.data() + y * 8 * 4;
    EXPECT_TRUE(image.SetFromRows(rows, 8, 8, 3, false));
    texture = image.GetMainTexture();
    if (texture != nullptr) texture->Upload(255);
  }
  KSERV::TEXTURE_NEW image;
  TEXTURE_DX* texture = nullptr;
};

// One frame of the figure and the floor as the zone draws them, the whole
// scene (camera, light, figure and floor) placed in the world by `space`:
// the group submitted and drawn by the pending groups, then the frame's
// shadows; with a record, the figure is filed into it and the floor listed
// as its receiver.
std::vector<uint32_t> FigureFrame(RENDER_TEST_CONTEXT& test, LIT_FIGURE& figure, GEOMETRY_REF& floor,
                                  SHADOW_MAP_REF* record, const MATRIX& space) {
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline();
  const COLOR black(0xFF000000u);
  context->BeginViewport(VIEWPORT_SETUP{0, 0, kMapSize, kMapSize, 1.0f, true, true, &black, 1.0f});
  MATRIX view;
  view.SetInverseAffine(space);
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  context->SetViewMatrix(&view);
  context->SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
  EXPECT_TRUE(context->BeginScene());
  pipeline->BeginFrame();
  figure.world = space;
  floor._pWorldMatrix = &space;
  figure.NextFrame();
  figure.group.ClearShadowMaps();
  if (record != nullptr) {
    // The light kX to the right of the camera, looking where it looks.
    MATRIX lightPlace = MATRIX::IDENTITY;
    lightPlace.SetTranslation(VECTOR(kLightX, 0.0f, 0.0f));
    MATRIX lightWorld, lightView;
    lightWorld.SetMul(lightPlace, space);
    lightView.SetInverseAffine(lightWorld);
    VECTOR lightPosition;
    lightWorld.GetTranslation(lightPosition);
    record->SetLightView(lightView);
    record->SetLightPosition(lightPosition);
    record->SetShadowTarget(lightPosition);
    figure.group.AddShadowMap(record);
    floor._nFlags &= ~GEOMETRY_REF::SHADOW_DRAWN;
    record->AddToList(SHADOW_MAP_REF::LIST_C, &floor);
  } else {
    pipeline->DrawReference(&floor);
  }
  figure.group.Submit(0);
  pipeline->DrawPendingGroups(0);
  if (record != nullptr) record->Display();
  context->EndScene();
  context->EndViewport();
  return test.ReadBackBuffer();
}

uint32_t PixelAt(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) {
  return pixels[size_t(y) * kMapSize + x] & 0xFFFFFFu;
}

bool NearColour(uint32_t a, uint32_t b, int32_t tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Drawn with the map, the figure keeps the colours it has without one (its
// element marked for both light sets: drawn directly it takes the first
// set's lights and ambient colour), and its shadow falls on the floor
// beside it, wherever the scene stands in the world.
TEST(ShadowMapGl, ALitFigureCastingIntoALightsMapKeepsItsColoursAndShadowsTheFloorBesideIt) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT test(MAP_VIEW().options);
  ASSERT_TRUE(test.IsOpen());
  ASSERT_NE(test.Context()->GetActiveShadowTarget(), nullptr);
  // The figure covers x in [-1, 1] and y in [-0.2, 1] at z = -3: columns 21
  // to 42 and rows 21 to 34 of the view.
  auto source = FigureQuad(-1.0f, -0.2f, 1.0f, 1.0f);
  auto floorQuad = MapQuad(-8.0f, -8.0f, 8.0f, 8.0f, kFloorZ, 0xFFC0C0C0u);
  ASSERT_TRUE(source != nullptr && floorQuad != nullptr);
  LIT_FIGURE figure(source.get());
  figure.group.GetElementFlags(0)->lightSetB = 1;
  figure.group.SetAmbients(COLOR(0xFF404040u), COLOR(0xFF000000u));
  OLD_SHADER floorShader;
  GEOMETRY_REF floor;
  AsReceiver(floor, floorQuad.get(), &floorShader);
  WHITE_PICTURE picture;
  ASSERT_NE(picture.texture, nullptr);

  // Where the scene stands: as given, and turned and moved away.
  MATRIX turned = MATRIX::IDENTITY;
  VECTOR axis(0.3f, 1.0f, 0.2f);
  axis.Normalize(1.0f);
  turned.SetRotationFromAxisAngle(axis, 0.9f);
  turned.SetTranslation(VECTOR(40.0f, -7.0f, 120.0f));
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "in place");
    const MATRIX& space = moved ? turned : MATRIX::IDENTITY;
    const std::vector<uint32_t> plain = FigureFrame(test, figure, floor, nullptr, space);
    const uint32_t figureColour = PixelAt(plain, 32, 28);
    EXPECT_GT(figureColour & 0xFF, 0x40u) << std::hex << figureColour << ": the figure is lit blue";

    // The light 2 to the right: the figure's shadow on the floor spans x
    // from -3 to 1/3 and y from -1/3 to 5/3 there, columns 13 to 21 left of
    // the figure, rows 21 to 34.
    SHADOW_MAP_REF record;
    record.SetProjection(kMapFieldOfView, 0.1f, 100.0f, 1.0f);
    // A blue shadow: the floor loses the inverse of the colour, red fully,
    // green by half and blue not at all, times the intensity.
    record.SetCasterColor(COLOR_FLOAT(0.5f, 0.0f, 0.5f, 1.0f));
    record.SetReceiverIntensity(0.5f);
    record.SetProjectionTexture(picture.texture);
    const std::vector<uint32_t> shadowed = FigureFrame(test, figure, floor, &record, space);
    EXPECT_TRUE(record.IsFree());
    for (uint32_t x : {26u, 32u, 38u})
      EXPECT_TRUE(NearColour(PixelAt(shadowed, x, 28), figureColour, 2))
          << std::hex << PixelAt(shadowed, x, 28) << " instead of " << figureColour << " at " << std::dec << x;
    const int32_t lit = int32_t(PixelAt(plain, 4, 32) & 0xFF);
    EXPECT_GT(lit, 0xC0) << "the floor as drawn without the map";
    for (uint32_t y : {4u, 32u, 60u}) {
      EXPECT_NEAR(int32_t(PixelAt(shadowed, 4, y) >> 16), lit, 2) << "no shadow beyond the figure's, row " << y;
      EXPECT_NEAR(int32_t(PixelAt(shadowed, 60, y) >> 16), lit, 2) << "no shadow beyond the figure's, row " << y;
    }
    for (uint32_t y : {26u, 31u}) {
      const uint32_t shadow = PixelAt(shadowed, 17, y);
      EXPECT_NEAR(int32_t(shadow >> 16), lit - 127, 3) << "the figure's shadow, red, row " << y;
      EXPECT_NEAR(int32_t((shadow >> 8) & 0xFF), lit - 63, 3) << "the figure's shadow, green, row " << y;
      EXPECT_NEAR(int32_t(shadow & 0xFF), lit, 2) << "the figure's shadow, blue, row " << y;
    }
    EXPECT_NEAR(int32_t(PixelAt(shadowed, 17, 40) >> 16), lit, 2) << "the shadow turned upside down";
    EXPECT_NEAR(int32_t(PixelAt(shadowed, 17, 16) >> 16), lit, 2) << "the shadow too high";
  }
}

}  // namespace
}  // namespace VYN::KCORE

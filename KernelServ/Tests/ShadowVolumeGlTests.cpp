// Stencil shadows on real pixels (OpenGL on llvmpipe): a box over a floor,
// lit by a point light above it, darkens the floor where the box hides the
// light, seen from above (z-pass) and from inside the shadow (z-fail); a
// second light starts from counts the first light's quad set back to zero.
// The expected shadow is drawn by the same device as a mask: the box's 12
// triangles projected from the light onto the floor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kFloor = 0xFFC8C8C8u, kBox = 0xFF0000FFu, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
const VECTOR kLow(-1, 2, -1), kHigh(1, 4, 1);

// Triangles of one colour in format 1 (position and colour), drawn as they
// are.
std::unique_ptr<GEOMETRY_DX> Triangles(const std::vector<VECTOR>& corners, uint32_t colour) {
  auto g = std::make_unique<GEOMETRY_DX>();
  g->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 1);
  const int32_t n = int32_t(corners.size());
  g->Allocate(n, n, 1);
  for (int32_t i = 0; i < n; ++i) {
    g->SetPosition(uint32_t(i), corners[size_t(i)]);
    g->SetColor(uint32_t(i), COLOR(colour));
    g->GetIndexArray()[i] = uint16_t(i);
  }
  g->CreateBuffers(1, n, n, 1, true, false);
  g->RefreshBuffers();
  g->SetDrawElementCount(uint32_t(n));
  g->SetDrawVertexCount(n);
  return g;
}

std::vector<VECTOR> FloorCorners(float y) {
  const float e = 40.0f;
  return {VECTOR(-e, y, -e), VECTOR(e, y, e), VECTOR(e, y, -e), VECTOR(-e, y, -e), VECTOR(-e, y, e), VECTOR(e, y, e)};
}

std::vector<VECTOR> BoxCorners(TEST::SHADOW_CASTER& box) {
  std::vector<VECTOR> corners;
  for (const TEST::CASTER_TRIANGLE& t : box.triangles)
    for (const TEST::CASTER_CORNER& c : t) corners.push_back(box.geometries[0]->GetPositionArray()[c.vertex]);
  return corners;
}

// The box's triangles projected from the light onto the floor (just above
// it), both windings.
std::vector<VECTOR> ShadowCorners(const std::vector<VECTOR>& box, const VECTOR& light) {
  std::vector<VECTOR> out;
  for (size_t i = 0; i < box.size(); i += 3) {
    VECTOR p[3];
    for (int k = 0; k < 3; ++k) {
      const VECTOR& c = box[i + size_t(k)];
      const float t = light.y / (light.y - c.y);
      p[k] = light + (c - light) * t;
      p[k].y = 0.001f;
    }
    out.insert(out.end(), {p[0], p[1], p[2], p[0], p[2], p[1]});
  }
  return out;
}

struct CAMERA {
  MATRIX matrix = MATRIX::IDENTITY;
  MATRIX view = MATRIX::IDENTITY;
  VECTOR corners[4];
  float nearDistance = 0.1f;
};

// A camera at a position looking straight down (-y), 90 degrees high.
CAMERA LookDown(const VECTOR& position) {
  CAMERA camera;
  camera.matrix.m[1][1] = 0, camera.matrix.m[1][2] = -1;
  camera.matrix.m[2][1] = 1, camera.matrix.m[2][2] = 0;
  camera.matrix.m[3][0] = position.x, camera.matrix.m[3][1] = position.y, camera.matrix.m[3][2] = position.z;
  camera.view.SetInverseRigid(camera.matrix);
  const float h = camera.nearDistance, w = h * float(kWidth) / float(kHeight);
  const float z = -camera.nearDistance;
  camera.corners[0] = VECTOR(-w, -h, z), camera.corners[1] = VECTOR(w, -h, z);
  camera.corners[2] = VECTOR(w, h, z), camera.corners[3] = VECTOR(-w, h, z);
  return camera;
}

class ShadowVolumeGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    m_test = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_test->IsOpen());
    context = m_test->Context();
    if (!context->IsStencilAvailable()) GTEST_SKIP() << "the device has no stencil buffer";
    context->SetFullScreenFlag(false);
    context->SetClientRect(0, 0, kWidth, kHeight);
    box = TEST::MakeBoxCaster(kLow, kHigh);
    target = std::make_unique<GEOMETRY_DX>();
    target->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 7);
    target->CreateBuffers(7, 16384, 16384, 4, false, false);
    ASSERT_NE(target->GetVertexBuffer(), nullptr);
  }
  void TearDown() override {
    if (context != nullptr) context->SetShader(nullptr);
    target.reset();
    box.reset();
  }

  void BeginFrame(const CAMERA& camera) {
    const COLOR black(kBlack);
    VIEWPORT_SETUP setup{0, 0, kWidth, kHeight, float(kWidth) / float(kHeight), true, true, &black, 1.0f};
    context->BeginViewport(setup);
    context->Clear(4, nullptr, 1.0f, 0);
    context->SetStencilRef(0);
    context->SetWorldMatrix(&MATRIX::IDENTITY);
    context->SetViewMatrix(&camera.view);
    // The far plane lies beyond the volumes' far ends (1000 from the box).
    context->SetProjection(1.5707964f, camera.nearDistance, 5000.0f, float(kWidth) / float(kHeight));
    context->SetLightingEnable(false);
    // The scene is drawn in its vertex colours, whatever the last frame's
    // shadow quad left in the first stage.
    context->SetColorStage(0, 2, 1, 1);
    context->SetAlphaStage(0, 2, 1, 1);
    context->SetColorStage(1, 0, 0, 0);
    context->SetAlphaBlendEnable(false);
    context->SetCullMode(0);
    context->SetZFunc(7);
    context->SetZWriteEnable(true);
    context->SetShader(nullptr);
    ASSERT_TRUE(context->BeginScene());
  }
  std::vector<uint32_t> EndFrame() {
    context->EndScene();
    context->EndViewport();
    return m_test->ReadBackBuffer();
  }
  void Draw(GEOMETRY_DX& g) {
    context->SetShader(nullptr);
    context->SetWorldMatrix(&MATRIX::IDENTITY);
    g.Draw();
  }

  // The scene, then the stencil shadows of each light as the pipeline's
  // shadow pass draws them.
  std::vector<uint32_t> ShadowFrame(const CAMERA& camera, const std::vector<VECTOR>& lights, bool* inside) {
    auto floor = Triangles(FloorCorners(0.0f), kFloor);
    auto solid = Triangles(BoxCorners(*box), kBox);
    BeginFrame(camera);
    Draw(*floor);
    Draw(*solid);
    const AABB bounds(kLow.x, kLow.y, kLow.z, kHigh.x, kHigh.y, kHigh.z);
    std::vector<std::unique_ptr<SHADOW_REF>> references;
    std::vector<std::unique_ptr<SHADOW_VOLUME>> volumes;
    VECTOR cameraPosition;
    camera.matrix.GetTranslation(cameraPosition);
    for (const VECTOR& light : lights) {
      references.push_back(std::make_unique<SHADOW_REF>());
      volumes.push_back(std::make_unique<SHADOW_VOLUME>(false));
      SHADOW_REF& reference = *references.back();
      SHADOW_VOLUME& volume = *volumes.back();
      volume.SetGeometries(box->GetGeometryCount(), box->GetGeometries());
      volume.SetConnectivity(&box->connectivity);
      volume.SetLightPosition(light);
      volume.SetCasterVolume(&bounds);
      volume.SetCameraDistance((cameraPosition - (kLow + kHigh) * 0.5f).GetLength());
      reference.SetLight(nullptr, COLOR(0x80000000u));
      reference.AddVolume(&volume);
      volume.SetShadowRef(&reference);
      reference.SetLightPosition(light);
      reference.SetCamera(camera.corners, camera.nearDistance, &camera.matrix);
    }
    // The volumes' front faces are those the usual culling keeps.
    context->SetCullMode(2);
    for (auto& reference : references) {
      context->SetLightingEnable(false);
      context->GetStateCache().SetFogEnable(false);
      context->SetAlphaBlendEnable(true);
      context->SetZWriteEnable(false);
      context->SetStencilEnable(true);
      reference->Render(target.get());
      context->SetZWriteEnable(true);
      context->SetStencilEnable(false);
      context->SetAlphaBlendEnable(false);
    }
    for (auto& volume : volumes) *inside = volume->IsCameraInside();
    return EndFrame();
  }

  // The floor black, each light's projected box white, the box blue.
  std::vector<uint32_t> MaskFrame(const CAMERA& camera, const VECTOR& light) {
    auto floor = Triangles(FloorCorners(0.0f), kBlack);
    auto shadow = Triangles(ShadowCorners(BoxCorners(*box), light), kWhite);
    auto solid = Triangles(BoxCorners(*box), kBox);
    BeginFrame(camera);
    Draw(*floor);
    Draw(*shadow);
    Draw(*solid);
    return EndFrame();
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  RENDER_CONTEXT_DX9_PC* context = nullptr;
  std::unique_ptr<TEST::SHADOW_CASTER> box;
  std::unique_ptr<GEOMETRY_DX> target;
};

// What a mask says about a pixel away from every edge: 0 lit floor, 1 in
// the shadow, -1 box or edge.
int32_t MaskClass(const std::vector<uint32_t>& mask, int32_t x, int32_t y) {
  uint32_t first = 0;
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const uint32_t p = mask[size_t(y + dy) * kWidth + size_t(x + dx)] & 0xFFFFFFu;
      if (dx == -2 && dy == -2) first = p;
      if (((p ^ first) & 0xF0F0F0u) != 0) return -1;
    }
  // The device's colours may be a step or two off.
  const int32_t r = int32_t((first >> 16) & 0xFF), g = int32_t((first >> 8) & 0xFF), b = int32_t(first & 0xFF);
  if (r > 0xF0 && g > 0xF0 && b > 0xF0) return 1;
  if (r < 0x10 && g < 0x10 && b < 0x10) return 0;
  return -1;
}

// The floor's grey darkened by the shadow's alpha n times.
uint32_t Darkened(int32_t times) {
  float v = 200.0f;
  for (int32_t i = 0; i < times; ++i) v *= 1.0f - 128.0f / 255.0f;
  return uint32_t(v);
}

void ExpectShadows(const std::vector<uint32_t>& pixels, const std::vector<std::vector<uint32_t>>& masks,
                   const char* name) {
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  int32_t checked[3] = {0, 0, 0}, wrong = 0;
  for (int32_t y = 4; y < kHeight - 4; y += 3) {
    for (int32_t x = 4; x < kWidth - 4; x += 3) {
      int32_t shadows = 0;
      bool clear = true;
      for (const auto& mask : masks) {
        const int32_t c = MaskClass(mask, x, y);
        clear &= c >= 0;
        shadows += c > 0;
      }
      if (!clear) continue;
      ++checked[shadows];
      const uint32_t p = pixels[size_t(y) * kWidth + size_t(x)];
      const int32_t green = int32_t((p >> 8) & 0xFF), expected = int32_t(Darkened(shadows));
      const int32_t red = int32_t((p >> 16) & 0xFF), blue = int32_t(p & 0xFF);
      if (std::abs(green - expected) > 3 || std::abs(red - green) > 2 || std::abs(blue - green) > 2) {
        if (++wrong <= 5) ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") = " << std::hex << p
                                         << std::dec << ", expected grey " << expected << " (" << shadows
                                         << " shadows)";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << name;
  EXPECT_GT(checked[0], 100) << name;
  EXPECT_GT(checked[1], 100) << name;
  if (masks.size() > 1) {
    EXPECT_GT(checked[2], 30) << name;
  }
}

TEST_F(ShadowVolumeGl, ABoxDarkensTheFloorWhereItHidesTheLight) {
  struct CASE {
    const char* name;
    VECTOR camera;
    VECTOR light;
    bool inside;
  };
  const CASE cases[] = {
      {"seen from above: z-pass", VECTOR(0, 12, 0), VECTOR(1.5f, 9, 0.5f), false},
      {"from inside the shadow: z-fail", VECTOR(1.2f, 1.5f, 0), VECTOR(0, 10, 0), true},
  };
  for (const CASE& c : cases) {
    const CAMERA camera = LookDown(c.camera);
    const std::vector<uint32_t> mask = MaskFrame(camera, c.light);
    bool inside = !c.inside;
    const std::vector<uint32_t> pixels = ShadowFrame(camera, {c.light}, &inside);
    EXPECT_EQ(inside, c.inside) << c.name;
    ExpectShadows(pixels, {mask}, c.name);
  }
}

TEST_F(ShadowVolumeGl, ASecondLightStartsFromZeroCounts) {
  const CAMERA camera = LookDown(VECTOR(0, 12, 0));
  // Both throw their shadows towards -x, overlapping beside the box.
  const VECTOR first(2, 9, 0), second(2, 9, 2.5f);
  const std::vector<uint32_t> maskFirst = MaskFrame(camera, first);
  const std::vector<uint32_t> maskSecond = MaskFrame(camera, second);
  bool inside = true;
  const std::vector<uint32_t> pixels = ShadowFrame(camera, {first, second}, &inside);
  EXPECT_FALSE(inside);
  ExpectShadows(pixels, {maskFirst, maskSecond}, "two lights");
}

}  // namespace
}  // namespace VYN::KCORE

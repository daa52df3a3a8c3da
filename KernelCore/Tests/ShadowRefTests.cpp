// Shadow references: the screen quad laid out for the drawing size and
// recoloured only on a change, the near-clip pyramid with the light behind
// or ahead of the near plane, and a frame's volumes and shells.
#include <gtest/gtest.h>

#include <memory>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Tests/GeometryDxSupport.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace VYN::KCORE {
namespace {

class ShadowRefTest : public MemoryContextTest {
 protected:
  void SetUp() override {
    MemoryContextTest::SetUp();
    context->SetFullScreenFlag(false);
    context->SetClientRect(0, 0, 640, 480);
  }
};

TEST_F(ShadowRefTest, TheQuadFollowsTheDisplaySize) {
  SHADOW_REF reference;
  GEOMETRY_DX* quad = reference.GetQuad();
  ASSERT_NE(quad->GetVertexBuffer(), nullptr);
  EXPECT_EQ(quad->GetVertexFormat(), 3);
  const uint16_t* indices = quad->GetIndexArray();
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
  struct SIZE {
    bool fullScreen;
    int32_t width, height;
  };
  for (const SIZE& size : {SIZE{false, 640, 480}, SIZE{true, 1024, 768}}) {
    if (size.fullScreen) {
      context->SetFullScreenFlag(true);
      context->SetFullScreenSize(1024, 768);
      reference.OnDisplayModeChanged();
    }
    const float w = float(size.width), h = float(size.height);
    const VECTOR expected[4] = {VECTOR(0, 0, 0), VECTOR(0, h, 0), VECTOR(w, 0, 0), VECTOR(w, h, 0)};
    for (uint32_t i = 0; i < 4; ++i) {
      // Screen-space vertices in the buffer: x, y, z, 1.
      const float* v = context->Vertex(quad->GetVertexBuffer(), i);
      EXPECT_EQ(v[0], expected[i].x) << size.width << " corner " << i;
      EXPECT_EQ(v[1], expected[i].y) << size.width << " corner " << i;
      EXPECT_EQ(v[3], 1.0f);
    }
  }
  float x = 0, y = 0;
  SHADOW_REF::PercentToPixels(50.0f, 25.0f, &x, &y);
  EXPECT_EQ(x, 512.0f);
  EXPECT_EQ(y, 192.0f);
  // The colours are written once per change.
  const int32_t locks = context->vertexLocks;
  reference.SetQuadColor(COLOR(0x80000000u));
  reference.SetQuadColor(COLOR(0x80000000u));
  EXPECT_EQ(context->vertexLocks, locks + 1);
  EXPECT_EQ(context->Word(quad->GetVertexBuffer(), 3, 16), 0x80000000u);
}

// A camera at the origin looking down -z, near plane at 1.
struct NEAR_CAMERA {
  VECTOR corners[4] = {VECTOR(-1, -0.75f, -1), VECTOR(1, -0.75f, -1), VECTOR(1, 0.75f, -1), VECTOR(-1, 0.75f, -1)};
  MATRIX matrix = MATRIX::IDENTITY;
};

TEST_F(ShadowRefTest, NearClipPyramidWithTheLightOnEitherSide) {
  struct CASE {
    const char* name;
    VECTOR light;
    VECTOR inside;
    VECTOR beyondNear;
    float nearNormalZ;
  };
  // Behind the camera the pyramid opens towards -z; ahead of the near
  // plane (u < 0) the windings reverse and the near plane faces +z.
  const CASE cases[] = {
      {"light behind the camera", VECTOR(0, 0, 10), VECTOR(0, 0, 4), VECTOR(0, 0, -3), -1.0f},
      {"light ahead of the near plane", VECTOR(0.5f, 0, -10), VECTOR(0.2f, 0, -4), VECTOR(0, 0, 3), 1.0f},
  };
  for (const CASE& c : cases) {
    NEAR_CAMERA camera;
    SHADOW_REF reference;
    reference.SetLightPosition(c.light);
    reference.SetCamera(camera.corners, 1.0f, &camera.matrix);
    reference.BuildNearClipVolume();
    const HEXAHEDRON& h = reference.GetNearClipVolume();
    EXPECT_FLOAT_EQ(h.GetPlane(0).c, c.nearNormalZ) << c.name;
    EXPECT_TRUE(h.IsPointInside(c.inside)) << c.name;
    EXPECT_FALSE(h.IsPointInside(c.beyondNear)) << c.name;
    EXPECT_FALSE(h.IsPointInside(VECTOR(30, 0, c.inside.z))) << c.name;
    EXPECT_FALSE(h.IsPointInside(c.light * 2.0f)) << c.name;
    // A caster between the light and the near rectangle is seen as
    // possibly over the camera.
    SHADOW_VOLUME volume(false);
    const AABB between(c.inside.x - 0.1f, -0.1f, c.inside.z - 0.1f, c.inside.x + 0.1f, 0.1f, c.inside.z + 0.1f);
    const AABB aside(20, 20, c.inside.z - 0.1f, 21, 21, c.inside.z + 0.1f);
    volume.SetCasterVolume(&between);
    EXPECT_TRUE(volume.TestCasterVolume(h)) << c.name;
    volume.SetCasterVolume(&aside);
    EXPECT_FALSE(volume.TestCasterVolume(h)) << c.name;
  }
}

TEST_F(ShadowRefTest, AFrameOfVolumesAndShells) {
  auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
  GEOMETRY_DX target;
  target.SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 7);
  target.CreateBuffers(7, 16384, 16384, 4, false, false);
  SHADOW_REF reference;
  // Nothing filed: nothing drawn, not even the quad.
  const int32_t locks = context->vertexLocks;
  reference.Render(&target);
  EXPECT_EQ(context->vertexLocks, locks);

  SHADOW_VOLUME stat(false), dynamic(true);
  const COLOR shadow(0x80102030u);
  for (SHADOW_VOLUME* volume : {&stat, &dynamic}) {
    volume->SetGeometries(box->GetGeometryCount(), box->GetGeometries());
    volume->SetConnectivity(&box->connectivity);
    volume->SetLightPosition(VECTOR(10, 0, 0));
    reference.SetLight(nullptr, shadow);
    reference.AddVolume(volume);
    volume->SetShadowRef(&reference);
  }
  EXPECT_EQ(reference.GetVolumeCount(), 2);
  reference.Render(&target);
  EXPECT_EQ(reference.GetVolumeCount(), 0);
  EXPECT_TRUE(reference.GetVolumes().empty());
  // Alpha 128 with the context's 255: the shells get 128 / 255; the quad the
  // colour as it is.
  EXPECT_FLOAT_EQ(stat.GetColor().a, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(stat.GetColor().r, 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(stat.GetColor().b, 48.0f / 255.0f);
  EXPECT_TRUE(stat.IsBuilt());
  EXPECT_GT(stat.GetShellIndexCount(), 0);
  EXPECT_EQ(stat.GetShellColors()[0] & 0xFFFFFFu, 0x102030u);
  EXPECT_FALSE(dynamic.IsBuilt());
  EXPECT_EQ(context->Word(reference.GetQuad()->GetVertexBuffer(), 0, 16), 0x80102030u);
  // The quad passes where the count is not zero and zeroes it.
  EXPECT_EQ(context->GetStencilState(3), 6);
  EXPECT_EQ(context->GetStencilState(2), 1);
  EXPECT_EQ(context->GetStateCache().IsColorWriteOn(), true);
}

}  // namespace
}  // namespace VYN::KCORE

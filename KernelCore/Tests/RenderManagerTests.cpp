/*
 * Checks the render manager's single-instance lifetime, the render context's bookkeeping and a few
 * small math helpers, with no graphics device behind them. The context tests set state through
 * setters and read back what the context derived from it: activity, display size, blend factors,
 * the device material and the recorded triangles. The manager and the two activity flags are
 * process-wide, so the manager test must start with no manager and release its own, and the
 * activity test puts the saved flags back. COUNTING_CONTEXT supplies the evidence that a getter
 * can't give, by counting destructions and material applications.
 */
#include <gtest/gtest.h>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace {

// The destruction count is static because it is read after the contexts are gone, while the count
// of applied materials belongs to one context.
class COUNTING_CONTEXT : public RENDER_CONTEXT {
 public:
  ~COUNTING_CONTEXT() override { ++destroyed; }
  static int destroyed;
  int applied = 0;

 protected:
  void ApplyDeviceMaterial(const DEVICE_MATERIAL&) override { ++applied; }
};
int COUNTING_CONTEXT::destroyed = 0;

TEST(RenderManager, ExistsBetweenCreateAndRelease) {
  // An assertion that stops the test, since a manager left over from an earlier test would make
  // every later count and pointer here meaningless.
  ASSERT_FALSE(RENDER_MANAGER::IsCreated());
  EXPECT_EQ(RENDER_MANAGER::Instance(), nullptr);
  COUNTING_CONTEXT::destroyed = 0;
  // The manager owns the context from Create on, so the test never deletes it; deleting it here as
  // well would destroy it twice.
  auto* context = new COUNTING_CONTEXT;
  RENDER_MANAGER* manager = RENDER_MANAGER::Create(context);
  EXPECT_TRUE(RENDER_MANAGER::IsCreated());
  EXPECT_EQ(RENDER_MANAGER::Instance(), manager);
  EXPECT_EQ(manager->GetRenderContext(), context);
  EXPECT_EQ(manager->GetWindowHandle(), nullptr);
  // The address of a local serves as a window handle that differs from null. It is set after
  // Create, so the manager has to ask the context for the handle at each call.
  int window = 0;
  context->SetWindowHandleField(&window);
  EXPECT_EQ(manager->GetWindowHandle(), &window);
  // A second creation answers the manager there is and drops the new context.
  EXPECT_EQ(RENDER_MANAGER::Create(new COUNTING_CONTEXT), manager);
  // The one destruction is that of the refused second context. The first still lives and makes the
  // count 2 when Release destroys it.
  EXPECT_EQ(COUNTING_CONTEXT::destroyed, 1);
  RENDER_MANAGER::Release();
  EXPECT_FALSE(RENDER_MANAGER::IsCreated());
  EXPECT_EQ(COUNTING_CONTEXT::destroyed, 2);
  RENDER_MANAGER::Release();  // nothing left to release
}

TEST(RenderContext, ApplicationActivity) {
  bool savedAlways = RENDER_CONTEXT::IsAlwaysActive();
  bool savedActive = RENDER_CONTEXT::GetApplicationActiveFlag();
  struct CASE {
    bool lost, minimised, always, active, expected;
  };
  // Columns are lost, minimised, always, active, expected. The result is true when the device is
  // neither lost nor minimised and at least one of always and active is set. Row three is active
  // through the always flag alone, and the last two rows show that minimised or lost overrides
  // both flags.
  const CASE cases[] = {
      {false, false, false, true, true},  {false, false, false, false, false},
      {false, false, true, false, true},  {false, true, false, true, false},
      {false, true, true, true, false},    {true, false, true, true, false},
  };
  for (const CASE& c : cases) {
    RENDER_CONTEXT context;
    context.SetDeviceLost(c.lost);
    context.SetMinimized(c.minimised);
    RENDER_CONTEXT::SetAlwaysActive(c.always);
    RENDER_CONTEXT::SetApplicationActiveFlag(c.active);
    EXPECT_EQ(context.IsApplicationActive(), c.expected)
        << c.lost << c.minimised << c.always << c.active;
  }
  RENDER_CONTEXT::SetAlwaysActive(savedAlways);
  RENDER_CONTEXT::SetApplicationActiveFlag(savedActive);
}

TEST(RenderContext, DisplaySizeFollowsTheFullScreenFlag) {
  RENDER_CONTEXT context;
  // The last two arguments are a width and a height, not a right and bottom edge: the width
  // expected below is 640, not 640 - 10 = 630.
  context.SetClientRect(10, 20, 640, 480);
  context.SetFullScreenSize(1920, 1080);
  EXPECT_EQ(context.GetDisplayWidth(), 640);
  EXPECT_EQ(context.GetDisplayHeight(), 480);
  context.SetFullScreenFlag(true);
  EXPECT_EQ(context.GetDisplayWidth(), 1920);
  EXPECT_EQ(context.GetDisplayHeight(), 1080);
}

TEST(RenderContext, BlendModesMapToFactorsAndBack) {
  RENDER_CONTEXT context;
  EXPECT_EQ(context.GetSourceBlendMode(), 1);  // one
  EXPECT_EQ(context.GetDestBlendMode(), 0);    // zero
  // Each pair is a mode and the factor it maps to. The modes have a gap between 1 and 6, so a mode
  // can't be used as a factor directly.
  const int32_t mapped[][2] = {{0, 0}, {1, 1}, {6, 2}, {7, 3}};
  for (const auto& pair : mapped) {
    context.SetSourceBlendByMode(pair[0]);
    context.SetDestBlendByMode(pair[0]);
    EXPECT_EQ(context.GetSourceBlendFactor(), pair[1]);
    EXPECT_EQ(context.GetDestBlendFactor(), pair[1]);
    EXPECT_EQ(context.GetSourceBlendMode(), pair[0]);
  }
  // A mode without a factor of its own reads back as 7, which is also the last mode set by the
  // loop above.
  for (int32_t unmapped : {2, 3, 4, 5, 8, -1}) {
    context.SetSourceBlendByMode(unmapped);
    EXPECT_EQ(context.GetSourceBlendMode(), 7) << unmapped;
  }
}

TEST(RenderContext, MaterialIsSetOnlyWhenTheRecordChanges) {
  COUNTING_CONTEXT context;
  // COLOR_FLOAT takes alpha first, so 0.5 is the diffuse alpha and 0.2 its red. The device
  // material puts red at index 0 and alpha at index 3.
  MATERIAL_COLORS material(COLOR_FLOAT(0.5f, 0.2f, 0.3f, 0.4f), COLOR_FLOAT(1.0f, 0.6f, 0.7f, 0.8f),
                           COLOR_FLOAT(1.0f, 0.1f, 0.1f, 0.1f), 12.0f);
  context.SetMaterial(&material);
  // The second call passes the record that is already current, so nothing is applied and the count
  // stays at 1.
  context.SetMaterial(&material);
  EXPECT_EQ(context.applied, 1);
  const DEVICE_MATERIAL& device = context.GetDeviceMaterial();
  EXPECT_FLOAT_EQ(device.diffuse[0], 0.2f);
  EXPECT_FLOAT_EQ(device.diffuse[3], 0.2f);  // alpha takes the diffuse red
  EXPECT_FLOAT_EQ(device.specular[1], 0.7f);
  EXPECT_FLOAT_EQ(device.specular[3], 0.0f);
  EXPECT_FLOAT_EQ(device.ambient[2], 1.0f);
  EXPECT_FLOAT_EQ(device.power, 12.0f);
  // Null counts as a change of record and applies a default material: white emissive with zero
  // alpha, no specular and an opaque diffuse.
  context.SetMaterial(nullptr);
  EXPECT_EQ(context.applied, 2);
  EXPECT_FLOAT_EQ(context.GetDeviceMaterial().diffuse[3], 1.0f);
  EXPECT_FLOAT_EQ(context.GetDeviceMaterial().emissive[0], 1.0f);
  EXPECT_FLOAT_EQ(context.GetDeviceMaterial().emissive[3], 0.0f);
  EXPECT_FLOAT_EQ(context.GetDeviceMaterial().specular[0], 0.0f);
}

TEST(RenderContext, DebugTrianglesAreRecordedInsideAScene) {
  RENDER_CONTEXT context;
  const VECTOR corners[3] = {VECTOR(1, 2, 3), VECTOR(4, 5, 6), VECTOR(7, 8, 9)};
  // The blend modes are set before the draw because the recorded triangle carries the factors in
  // force when it was drawn.
  context.SetDestBlendByMode(0);
  context.SetSourceBlendByMode(1);
  context.DrawTriangle(corners, COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f));
  EXPECT_FALSE(context.IsInScene()) << "a scene begun for the triangle is ended again";
  ASSERT_EQ(context.GetRecordedTriangles().size(), 1u);
  const RECORDED_TRIANGLE& triangle = context.GetRecordedTriangles()[0];
  EXPECT_FLOAT_EQ(triangle.vertices[2][0], 7.0f);
  EXPECT_FLOAT_EQ(triangle.vertices[1][2], 6.0f);
  EXPECT_FLOAT_EQ(triangle.colour[0], 0.25f);
  EXPECT_FLOAT_EQ(triangle.colour[3], 1.0f);
  EXPECT_EQ(triangle.sourceBlend, 1);
  EXPECT_EQ(triangle.destBlend, 0);
  // When the caller has already begun a scene, the draw must leave it open; only a scene the draw
  // began itself is ended by it.
  context.BeginScene();
  context.DrawTriangle(corners, COLOR_FLOAT());
  EXPECT_TRUE(context.IsInScene());
}

}  // namespace
}  // namespace VYN

#include "KernelCore/Sources/Display/RenderMath.h"

namespace VYN {
namespace {

TEST(RenderMath, ClampsSignsAndColours) {
  EXPECT_EQ(ClampInt(-5, 0, 10), 0);
  EXPECT_EQ(ClampInt(15, 0, 10), 10);
  EXPECT_EQ(ClampInt(7, 0, 10), 7);
  EXPECT_EQ(ClampFloat(0.5f, 1.0f, 0.0f), 1.0f);  // below the minimum wins first
  EXPECT_EQ(FloatSign(-2.0f), -1.0f);
  EXPECT_EQ(FloatSign(0.0f), 0.0f);
  // The fourth argument lands in the top byte and the first three follow it in order.
  EXPECT_EQ(MakeColor(0x11, 0x22, 0x33, 0x44), 0x44112233u);
  // RandomFloat follows the engine's sequence from seed 1: 41 first.
  srand(1);
  EXPECT_FLOAT_EQ(RandomFloat(32767.0f), 41.0f);
}

}  // namespace
}  // namespace VYN

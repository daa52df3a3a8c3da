// The stencil draws of a shadow volume on the recording device: z-pass
// increments through the usual culling and decrements through the swapped
// one; z-fail counts behind the scene, incrementing through the swapped
// culling first; the debug view adds a visible draw without the stencil.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;
using namespace PLATFORM;

// Spells a render state change the way the device log does, so that expected and logged lines can
// be compared as whole strings: State(7, 1) gives "SetRenderState 7 1".
std::string State(uint32_t state, uint32_t value) {
  return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}

TEST(ShadowVolumeStates, TheTwoDrawsOfEachKindAndTheDebugView) {
  const std::string draw = "draw";
  const std::string incr = State(GFX_RS_STENCILPASS, GFX_STENCILOP_INCR);
  const std::string decr = State(GFX_RS_STENCILPASS, GFX_STENCILOP_DECR);
  const std::string cw = State(GFX_RS_CULLMODE, GFX_CULL_CW), ccw = State(GFX_RS_CULLMODE, GFX_CULL_CCW);
  const std::string behind = State(GFX_RS_ZFUNC, GFX_CMP_GREATEREQUAL);
  const std::string usual = State(GFX_RS_ZFUNC, GFX_CMP_LESSEQUAL);
  struct CASE {
    const char* name;
    bool inside;
    bool debug;
    std::vector<std::string> expected;
  };
  // Each list is in device order and ends with the usual states back in force. Z-pass starts under
  // the usual culling, so nothing comes before its first increment, and a last culling change is
  // needed after the second draw. Z-fail has the usual culling back by its second draw, so only
  // the depth comparison is left to restore.
  const CASE cases[] = {
      {"z-pass", false, false, {incr, draw, cw, decr, draw, ccw}},
      {"z-fail", true, false, {behind, cw, incr, draw, ccw, decr, draw, usual}},
      {"z-pass with the debug view",
       false,
       true,
       {incr, draw, cw, decr, draw, ccw, State(GFX_RS_STENCILENABLE, 0), draw, State(GFX_RS_STENCILENABLE, 1)}},
  };
  for (const CASE& c : cases) {
    // Each case opens its own device, so no state or log line carries over from the case before.
    RENDER_TEST_CONTEXT test;
    ASSERT_TRUE(test.IsOpen());
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    ASSERT_TRUE(context->IsStencilAvailable());
    GEOMETRY_DX target;
    target.SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 7);
    target.CreateBuffers(7, 16384, 16384, 4, false, false);
    auto box = TEST::MakeBoxCaster(VECTOR(-1, -1, -1), VECTOR(1, 1, 1));
    SHADOW_VOLUME volume(true);
    volume.SetGeometries(box->GetGeometryCount(), box->GetGeometries());
    volume.SetConnectivity(&box->connectivity);
    volume.SetLightPosition(VECTOR(10, 0, 0));
    // Inside: a camera behind the box looking at the light, its near
    // rectangle in the box's shadow.
    SHADOW_REF reference;
    // The camera's -z axis turns to world +x, towards the light. With the translation in the last
    // row, the near corners land at x = -5 + 0.1 = -4.9 with y and z within 0.1 of the axis. The
    // light is 9 from the box's near face and 14.9 from that rectangle, so the shadow there
    // reaches 14.9 / 9, about 1.66, to each side and covers it whole.
    MATRIX camera = MATRIX::IDENTITY;
    camera.m[0][0] = 0, camera.m[0][2] = 1;
    camera.m[2][0] = -1, camera.m[2][2] = 0;
    camera.m[3][0] = -5;
    const VECTOR corners[4] = {VECTOR(-0.1f, -0.1f, -0.1f), VECTOR(0.1f, -0.1f, -0.1f), VECTOR(0.1f, 0.1f, -0.1f),
                               VECTOR(-0.1f, 0.1f, -0.1f)};
    const AABB bounds(-1, -1, -1, 1, 1, 1);
    // The other cases get neither a reference nor caster bounds, and the volume must then report
    // the camera as outside.
    if (c.inside) {
      reference.SetLightPosition(VECTOR(10, 0, 0));
      reference.SetCamera(corners, 0.1f, &camera);
      reference.BuildNearClipVolume();
      volume.SetShadowRef(&reference);
      volume.SetCasterVolume(&bounds);
    }
    // These are the states the expected lists start from. They are set before the log is cleared,
    // so the log holds only what RenderStencil sends.
    context->SetCullMode(2);
    context->SetZFunc(7);
    context->SetStencilEnable(true);
    context->SetStencilPass(0);
    // The two values differ in the lowest bit alone, which is what brings the extra visible draw.
    context->SetDisplayOptionBits(c.debug ? 0x49u : 0x48u);
    test.DeviceLog().clear();
    volume.RenderStencil(&target);
    EXPECT_EQ(volume.IsCameraInside(), c.inside) << c.name;
    std::vector<std::string> seen;
    // Draw lines carry arguments, so they match by their beginning, while state lines must match
    // whole. Other lines are dropped: a further unlisted state does not fail the test, but an
    // extra draw, a repeated listed state or a changed order does.
    for (const std::string& line : test.DeviceLog()) {
      if (line.rfind("DrawIndexedPrimitive", 0) == 0) seen.push_back(draw);
      for (const std::string& s : {incr, decr, cw, ccw, behind, usual, State(GFX_RS_STENCILENABLE, 0),
                                   State(GFX_RS_STENCILENABLE, 1)})
        if (line == s) seen.push_back(line);
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace VYN::KCORE

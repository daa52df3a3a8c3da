// The render context's targets and full-screen passes: holders, switches,
// copies and resolves, the passes' pixels on EGL llvmpipe, and their calls
// and states on the recording device.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/FullScreenPasses.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// Expand this in the test body itself: GTEST_SKIP returns from the function it stands in, so
// inside a helper it would leave the helper and let the test go on. The do/while makes the two
// statements one, which keeps it usable after an if, and the availability check's reason becomes
// the skip message.
#define REQUIRE_GL_OR_SKIP()                                                       \
  do {                                                                             \
    std::string reason;                                                            \
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason; \
  } while (0)

// The flag picks the device: OpenGL for tests that read pixels back, recording for tests that
// compare the calls made. The window size is also the back buffer's size, so tests compute pixel
// indices from the width given here.
RENDER_TEST_CONTEXT::OPTIONS TargetOptions(int32_t width, int32_t height, bool openGl) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = openGl ? RENDER_TEST_CONTEXT::DEVICE::OPENGL : RENDER_TEST_CONTEXT::DEVICE::RECORDING;
  options.windowWidth = width;
  options.windowHeight = height;
  return options;
}

// Fills a target holder: the colour everywhere, then each rectangle in its
// colour (device clears, so no state of the context is involved).
struct TARGET_FILL {
  // Left, top, right, bottom, with right and bottom excluded: {64, 0, 65, 32} is a single column
  // of 32 pixels at x = 64.
  PLATFORM::GFX_RECT rect;
  // Alpha, red, green, blue from the high byte down, so 0xFF00FF00 is opaque green.
  uint32_t colour;
};
// Rectangles are cleared in the order given, so a later one covers an earlier one where they
// overlap. The pair that was current on entry is current again on return, which lets a test call
// this in the middle of its drawing.
void FillTarget(RENDER_CONTEXT* context, RENDER_SURFACE* holder, uint32_t colour,
                std::vector<TARGET_FILL> rects = {}) {
  // GetBackBuffer answers the current target, which after a switch is not the window's own buffer.
  // It therefore has to be read before the switch below, or the holder itself would be put back at
  // the end.
  RENDER_SURFACE* target = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  context->SetRenderTarget(holder, nullptr);
  PLATFORM::GFX_DEVICE* device = context->GetDevice();
  device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, colour, 1.0f, 0);
  for (const TARGET_FILL& fill : rects) device->Clear(1, &fill.rect, PLATFORM::GFX_CLEAR_TARGET, fill.colour, 1.0f, 0);
  // A multisampled holder is cleared on its second surface, so its texture gets the colours
  // through this copy. For a holder without a second surface the call does nothing, so both kinds
  // can be filled the same way.
  context->CopySurfaceToTexture(holder);
  context->SetRenderTarget(target, depth);
}

// Reads level 0 of the holder's texture, rows from the top, so texel (x, y) is at y * width + x. A
// multisampled holder must have been resolved first, as FillTarget does, because its second
// surface is not read here.
std::vector<uint32_t> TextureTexels(RENDER_SURFACE* holder) {
  PLATFORM::GFX_TEXTURE* texture = holder->GetTexture()->GetDeviceTexture();
  std::vector<uint32_t> texels(size_t{texture->GetLevelWidth(0)} * texture->GetLevelHeight(0));
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. After a failed read the caller still gets a vector of the full size.
  EXPECT_TRUE(texture->ReadBackColours(0, 0, texels.data()));
  return texels;
}

// ---------------------------------------------------------------- recording device

TEST(RenderTargets, TheContextMakesItsHoldersAndTwoShadowTargets) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  // ASSERT ends the test here, since the lines below use the context without checking it again.
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBuffer();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetWidth(), 640u);
  EXPECT_EQ(back->GetHeight(), 480u);
  ASSERT_NE(context->GetDepthSurface(), nullptr);
  // Both shadow holders are 512 x 512 whatever the window's size, here 640 x 480, and both have a
  // texture so that a later pass can sample them.
  for (int32_t i = 0; i < 2; ++i) {
    RENDER_SURFACE* shadow = context->GetShadowTarget(i);
    ASSERT_NE(shadow, nullptr) << i;
    EXPECT_EQ(shadow->GetWidth(), 512u);
    EXPECT_EQ(shadow->GetHeight(), 512u);
    ASSERT_NE(shadow->GetTexture(), nullptr);
    // Format 0 is the 5-6-5 one and 3 the one with 8 bits a channel, as the case table of the back
    // buffer test below pairs them.
    EXPECT_EQ(shadow->GetTexture()->GetPixelFormat(), 0);
  }
  // The first holder is active without any call to choose it. The shadow pass tests rely on this
  // when they look for their results in shadow target 0.
  EXPECT_EQ(context->GetActiveShadowTarget(), context->GetShadowTarget(0));
}

// The recording device's log is what shows a redundant switch being dropped: asking for the pair
// already bound must leave it empty, while a real change gives one call for the target and one for
// the depth surface.
TEST(RenderTargets, SwitchingToTheCurrentPairCallsNothingAndARefusalKeepsThePair) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  // The holder belongs to the caller, who deletes it while the context is still open. The test
  // object is declared first, so it is destroyed last.
  RENDER_SURFACE* target = context->CreateRenderTargetTexture(128, 64, 3, false);
  ASSERT_NE(target, nullptr);
  // Opening the context and creating the target may have logged calls of their own. Emptying the
  // log leaves just the switch below to be counted.
  test.DeviceLog().clear();
  context->SetRenderTarget(back, depth);
  EXPECT_TRUE(test.DeviceLog().empty());
  context->SetRenderTarget(target, nullptr);
  EXPECT_EQ(test.Recording()->LogLines("SetDepthStencilSurface").size(), 1u);
  ASSERT_EQ(test.Recording()->LogLines("SetRenderTarget").size(), 1u);
  EXPECT_EQ(context->GetBackBuffer(), target);
  EXPECT_EQ(context->GetDepthSurface(), nullptr);
  // The viewport takes the new target's size as part of the switch, with no separate call: from
  // 640 x 480 to 128 x 64.
  EXPECT_EQ(context->GetViewportWidth(), 128u);
  EXPECT_EQ(context->GetViewportHeight(), 64u);
  // A holder without a surface is refused by the device: logged, the pair stays.
  RENDER_SURFACE empty;
  context->SetRenderTarget(&empty, nullptr);
  EXPECT_TRUE(test.HasMessage("Can't create texture : ")) << test.Messages().size();
  EXPECT_EQ(context->GetCurrentRenderTarget(), &empty);
  context->SetRenderTarget(back, depth);
  delete target;
}

// Covers two ways a bound target could vanish under the device. Releasing the texture of the
// current target is ignored, and deleting the current holder makes the context go back to its own
// target and depth surface.
TEST(RenderTargets, TheCurrentTargetsTextureStaysAndAReleasedCurrentHolderGivesBackTheOwnPair) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  RENDER_SURFACE* target = context->CreateRenderTargetTexture(64, 64, 3, false);
  ASSERT_NE(target, nullptr);
  PLATFORM::GFX_TEXTURE* texture = target->GetTexture()->GetDeviceTexture();
  context->SetRenderTarget(target, nullptr);
  EXPECT_TRUE(context->IsCurrentRenderTargetTexture(texture));
  target->GetTexture()->ReleaseDeviceTexture();
  // The same pointer as before the release: the device texture is kept for as long as its holder
  // is the current target.
  EXPECT_EQ(target->GetTexture()->GetDeviceTexture(), texture);
  test.DeviceLog().clear();
  // Deleted on purpose while still current. The log was emptied just before, so the one
  // SetRenderTarget line found below comes from this delete.
  delete target;
  EXPECT_EQ(context->GetCurrentRenderTarget(), back);
  EXPECT_EQ(context->GetCurrentDepthSurface(), depth);
  std::vector<std::string> lines = test.Recording()->LogLines("SetRenderTarget");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SetRenderTarget 0 back");
}

TEST(RenderTargets, MultisamplingOnlyInFullScreenAndTheLevelsAnswered) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // Level 2 stands for four samples, which is the multisample type checked on the full-screen
  // target below.
  context->SetAntialiasingLevel(2);
  RENDER_SURFACE* windowed = context->CreateRenderTargetTexture(64, 64, 3, true);
  ASSERT_NE(windowed, nullptr);
  EXPECT_EQ(windowed->GetSecondSurface(), nullptr);
  // The flag matters at the moment of creation. It is cleared again straight afterwards, yet the
  // holder keeps its second surface and can be used as a multisampled target.
  context->SetFullScreenFlag(true);
  RENDER_SURFACE* full = context->CreateRenderTargetTexture(64, 64, 3, true);
  context->SetFullScreenFlag(false);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(full->GetSecondSurface(), nullptr);
  EXPECT_EQ(full->GetMultiSampleType(), 4u);
  // The size drawn at does not shrink with the samples.
  EXPECT_EQ(full->GetWidth(), 64u);
  EXPECT_EQ(full->GetHeight(), 64u);
  // Bound in place of the texture, copied into it afterwards.
  test.DeviceLog().clear();
  RENDER_SURFACE* back = context->GetBackBuffer();
  context->SetRenderTarget(full, nullptr);
  context->CopySurfaceToTexture(full);
  context->CopySurfaceToTexture(windowed);  // no second surface: nothing
  context->SetRenderTarget(back, context->GetCurrentDepthSurface());
  std::vector<std::string> targets = test.Recording()->LogLines("SetRenderTarget");
  ASSERT_FALSE(targets.empty());
  EXPECT_NE(targets[0].find("target"), std::string::npos) << targets[0];
  std::vector<std::string> updates = test.Recording()->LogLines("UpdateSurface");
  // Two copies were asked for and one reached the device: the holder without a second surface adds
  // no line. The rectangle shows that the whole 64 x 64 area is resolved.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].find("0,0,64,64"), std::string::npos) << updates[0];
  EXPECT_TRUE(context->IsAntialiasingSupported(0));
  // Levels outside the supported range, above as well as below, are answered with false, so a
  // caller may ask about a number it has not checked.
  EXPECT_FALSE(context->IsAntialiasingSupported(5));
  EXPECT_FALSE(context->IsAntialiasingSupported(-1));
  delete windowed;
  delete full;
}

// ---------------------------------------------------------------- passes on the recording device

TEST(FullScreenPasses, BlurPassCountsAreCutTo16AndZeroPassesOnlySetAndRestoreStates) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(640, 480, 3, false);
  ASSERT_NE(source, nullptr);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  // The states are switched on first so that a pass which turned them off and forgot to restore
  // them would show up in the checks at the end of each round.
  states.SetLighting(true);
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  states.SetFogEnable(true);
  context->SetCullMode(1);
  // The count in the draw line is in triangles, two for each pass: 3 passes give 6, and 40 are cut
  // to 16, which give 32. Type 4 is a triangle list, so the quads of all passes go out in one draw
  // call.
  struct CASE {
    int32_t passes;
    const char* draw;  // expected draw line, "" none
  } cases[] = {{0, ""}, {3, "DrawPrimitive type=4 start=0 count=6"}, {40, "DrawPrimitive type=4 start=0 count=32"}};
  for (bool streaks : {false, true}) {
    for (const CASE& c : cases) {
      // Emptied each round, as the draw calls of the round before would otherwise be counted
      // again.
      test.DeviceLog().clear();
      if (streaks)
        context->DrawTexturedStreaks(source, 0, c.passes, 2, 2, 1.0f, 255, nullptr);
      else
        context->DrawTexturedPasses(source, 0, c.passes, 2, 2, 1.0f, 255, nullptr);
      std::vector<std::string> draws = test.Recording()->LogLines("DrawPrimitive");
      if (c.draw[0] == '\0') {
        EXPECT_TRUE(draws.empty()) << c.passes;
        EXPECT_FALSE(test.Recording()->LogLines("SetRenderState").empty()) << "states set";
      } else {
        ASSERT_EQ(draws.size(), 1u) << c.passes;
        EXPECT_EQ(draws[0], c.draw);
      }
      // Checked for zero passes too: the states are set even when nothing is drawn, so they must
      // be put back on that path as well.
      EXPECT_TRUE(states.IsLighting());
      EXPECT_TRUE(states.IsZEnabled());
      EXPECT_TRUE(states.IsZWriteEnabled());
      EXPECT_TRUE(states.IsFogEnabled());
      EXPECT_EQ(context->GetCullMode(), 1);
      EXPECT_EQ(states.GetSourceBlend(), 1u);  // one / one stay
      EXPECT_EQ(states.GetDestBlend(), 1u);
      EXPECT_EQ(context->GetStageCache().GetAddressMode(0), 0u);
    }
  }
  delete source;
}

TEST(FullScreenPasses, QuadKind4KeepsTheCurrentBlendingAndKind3SubtractsThenAddsAgain) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(64, 64, 3, false);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  // Two different factors, so that either one being overwritten, or the two being swapped, would
  // be noticed after the quad of kind 4.
  states.SetSourceBlend(4);
  states.SetDestBlend(5);
  context->DrawFullScreenQuad(source, COLOR(0xFFFFFFFFu), 4, 1.0f);
  EXPECT_EQ(states.GetSourceBlend(), 4u);
  EXPECT_EQ(states.GetDestBlend(), 5u);
  test.DeviceLog().clear();
  context->DrawFullScreenQuad(source, COLOR(0xFFFFFFFFu), 3, 1.0f);
  // The space after 171 keeps the filter to that one state. The order of the two lines matters,
  // because the blend operation outlives the draw: without the second call later draws would go on
  // subtracting.
  std::vector<std::string> lines = test.Recording()->LogLines("SetRenderState 171 ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SetRenderState 171 3");  // reverse subtract
  EXPECT_EQ(lines[1], "SetRenderState 171 1");  // add
  delete source;
}

TEST(FullScreenPasses, TheWaveUsesCellsOfAtMost64PixelsAndWritesItsClampsBack) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(1280, 720, 3, false);
  ASSERT_NE(source, nullptr);
  // The function takes no context, so what it resets is shared between contexts. Calling it first
  // keeps an earlier test's wave from influencing this one.
  ResetWaveDistortionState();
  WAVE_DISTORTION wave{10, 10, 20.0f, 0.0f, true, true, 0, 0, 500, false, 0.0f};
  test.DeviceLog().clear();
  context->DrawWaveDistortion(source, 0, 0, 1280, 720, &wave);
  // 128-pixel columns become 64: 20 columns; 72-pixel rows 64: 12 rows
  // (the last one short). Each column a strip of 13 pairs, joined by two
  // repeated vertices: 20 x 26 + 19 x 2 = 558 vertices.
  std::vector<std::string> draws = test.Recording()->LogLines("DrawPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  // A strip of n vertices makes n - 2 triangles, hence 556 from 558. The repeated vertices between
  // columns make triangles without area, which lets the whole grid go out as a single strip.
  EXPECT_EQ(draws[0], "DrawPrimitive type=5 start=0 count=556");
  EXPECT_EQ(wave.amplitudeX, 1);   // 0 is stored back as 1
  EXPECT_EQ(wave.amplitudeY, 42);  // the whole part of 0.66 x 64
  // 20 went in. Like the amplitudes, the limited value is written into the caller's own structure,
  // so a caller that reuses it starts from the clamped numbers.
  EXPECT_EQ(wave.frequency, 10.0f);
  // No cells: nothing drawn.
  for (int32_t columns : {0, -3}) {
    test.DeviceLog().clear();
    WAVE_DISTORTION empty{columns, 10, 1.0f, 100.0f, true, true, 0, 4, 4, false, 0.0f};
    context->DrawWaveDistortion(source, 0, 0, 1280, 720, &empty);
    EXPECT_TRUE(test.Recording()->LogLines("DrawPrimitive").empty()) << columns;
  }
  delete source;
}

TEST(FullScreenPasses, TheShadowPassRendersIntoTheShadowTargetWithoutDepthAndComesBack) {
  RENDER_TEST_CONTEXT test(TargetOptions(640, 480, false));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  // Switched on first, so that the pass turning depth writes off, and restoring them afterwards,
  // can both be seen.
  context->GetStateCache().SetZWriteEnable(true);
  context->EnableShadowPass(true);
  // Enabling binds the active shadow target with no depth surface. The previous pair is
  // remembered, and disabling brings it back.
  EXPECT_EQ(context->GetCurrentRenderTarget(), context->GetShadowTarget(0));
  EXPECT_EQ(context->GetCurrentDepthSurface(), nullptr);
  EXPECT_FALSE(context->GetStateCache().IsZWriteEnabled());
  context->EnableShadowPass(false);
  EXPECT_EQ(context->GetCurrentRenderTarget(), back);
  EXPECT_EQ(context->GetCurrentDepthSurface(), depth);
  EXPECT_TRUE(context->GetStateCache().IsZWriteEnabled());
  // Without a shadow target only the depth writes change.
  context->SetShadowTarget(nullptr);
  context->EnableShadowPass(true);
  EXPECT_EQ(context->GetCurrentRenderTarget(), back);
  // Ends the pass opened just above, so enable and disable stay paired even when no target was
  // switched.
  context->EnableShadowPass(false);
}

// ---------------------------------------------------------------- real pixels

TEST(RenderTargetsGl, RenderIntoATargetStretchItAndResolveAMultisampledOne) {
  REQUIRE_GL_OR_SKIP();
  RENDER_TEST_CONTEXT test(TargetOptions(128, 64, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBuffer();
  // Blue appears nowhere in the target drawn below, so any blue left in the back buffer marks
  // pixels the stretch did not touch.
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  RENDER_SURFACE* target = context->CreateRenderTargetTexture(128, 64, 3, false);
  ASSERT_NE(target, nullptr);
  FillTarget(context, target, 0xFFFF0000u, {{{8, 4, 24, 12}, 0xFF00FF00u}});
  std::vector<uint32_t> texels = TextureTexels(target);
  // (10, 6) lies inside the green rectangle, x 8 to 23 and y 4 to 11. With rows stored from the
  // bottom the same index would hit red, so this also settles the direction of the rows.
  EXPECT_EQ(texels[size_t(6) * 128 + 10], 0xFF00FF00u);  // rows from the top
  EXPECT_EQ(texels[size_t(40) * 128 + 100], 0xFFFF0000u);
  // The left half goes to the back buffer.
  context->StretchSurface(target, back, 0, 0, 64, 64);
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 128u * 64u);
  EXPECT_EQ(pixels[size_t(6) * 128 + 10] & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(pixels[size_t(40) * 128 + 30] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels[size_t(40) * 128 + 100] & 0xFFFFFFu, 0x0000FFu);
  // A multisampled target is drawn into and resolved into its texture.
  context->SetAntialiasingLevel(2);
  context->SetFullScreenFlag(true);
  RENDER_SURFACE* multisampled = context->CreateRenderTargetTexture(64, 32, 3, true);
  context->SetFullScreenFlag(false);
  ASSERT_NE(multisampled, nullptr);
  // A device may give a holder without a second surface even when samples were asked for. There is
  // nothing to resolve then, so the rest is skipped and not failed.
  if (multisampled->GetSecondSurface() == nullptr) GTEST_SKIP() << "no 4-sample targets here";
  FillTarget(context, multisampled, 0xFF204080u);
  // Each sample was cleared to the same colour, so averaging them cannot change it and the
  // comparison can be exact.
  EXPECT_EQ(TextureTexels(multisampled)[size_t(16) * 64 + 32], 0xFF204080u);
  delete multisampled;
  delete target;
}

// The back buffer holds images as a target of its size and pixel format
// does, so that a frame may be drawn onto it in the target's stead: not as
// one of another size or format, nor as a multisampled one.
TEST(RenderTargetsGl, TheBackBufferHoldsImagesLikeATargetOfItsSizeAndFormat) {
  REQUIRE_GL_OR_SKIP();
  RENDER_TEST_CONTEXT test(TargetOptions(128, 64, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* back = context->GetBackBufferHolder();
  ASSERT_NE(back, nullptr);
  struct CASE {
    const char* what;
    uint32_t width, height;
    int32_t pixelFormat;
    bool multisampled, alike;
  };
  // Each case that should be refused differs from the first in one property, so a failure names
  // the property that was overlooked.
  for (const CASE& c : {CASE{"A8R8G8B8 of its size", 128, 64, 3, false, true},
                        CASE{"narrower", 64, 64, 3, false, false},
                        CASE{"R5G6B5", 128, 64, 0, false, false},
                        CASE{"multisampled", 128, 64, 3, true, false}}) {
    if (c.multisampled) {
      context->SetAntialiasingLevel(2);
      context->SetFullScreenFlag(true);
    }
    // Owned by the round, so the holder is also freed when the round ends early through continue
    // or a failed ASSERT.
    std::unique_ptr<RENDER_SURFACE> target(context->CreateRenderTargetTexture(c.width, c.height, c.pixelFormat,
                                                                              c.multisampled));
    // The level set above stays at 2, but with the flag cleared it gives later targets no samples,
    // and the multisampled case is the last one anyway.
    context->SetFullScreenFlag(false);
    ASSERT_NE(target, nullptr) << c.what;
    if (c.multisampled && target->GetSecondSurface() == nullptr) continue;  // no multisampled targets here
    EXPECT_EQ(back->HoldsImagesLike(*target), c.alike) << c.what;
    // Asked from both sides, since the answer must not depend on which holder is the one asked.
    EXPECT_EQ(target->HoldsImagesLike(*back), c.alike) << c.what;
  }
}

TEST(FullScreenPassesGl, TheGlowLevels203_152_101ReachThePixels) {
  REQUIRE_GL_OR_SKIP();
  RENDER_TEST_CONTEXT test(TargetOptions(128, 32, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(128, 32, 3, false);
  ASSERT_NE(source, nullptr);
  // One white column at x = 64: the pass i tap that lands on it lies i x 4
  // pixels away.
  FillTarget(context, source, 0xFF000000u, {{{64, 0, 65, 32}, 0xFFFFFFFFu}});
  // The middle row is enough because the column runs the full height and the vertical step is 0.
  // One channel is enough because the source is black and white.
  auto row = [&] {
    std::vector<uint32_t> pixels = test.ReadBackBuffer();
    std::vector<uint32_t> red(128);
    for (size_t x = 0; x < 128; ++x) red[x] = (pixels[16 * 128 + x] >> 16) & 0xFF;
    return red;
  };
  // Streaks sample at +offset: the column shows at 64 - 4i.
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // Three passes, 4 pixels apart: pixel 60 reads x = 64 in the first pass, 56 in the second and 52
  // in the third. The level falls by 51, a fifth of 255, from one pass to the next.
  context->DrawTexturedStreaks(source, 0, 3, 4, 0, 1.0f, 255, nullptr);
  std::vector<uint32_t> streaks = row();
  EXPECT_EQ(streaks[60], 203u);
  EXPECT_EQ(streaks[56], 152u);
  EXPECT_EQ(streaks[52], 101u);
  // No pass samples at offset 0, so the column itself is missing from the result. The 0 at x = 58,
  // between two taps, shows that nothing is smeared over neighbouring pixels.
  EXPECT_EQ(streaks[64], 0u);
  EXPECT_EQ(streaks[58], 0u);
  // The glow samples both ways: the column shows at 64 -/+ 4i.
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // The passes add to what is already in the buffer, which is why it was cleared again; the
  // streaks would otherwise be counted into these levels.
  context->DrawTexturedPasses(source, 0, 3, 4, 0, 1.0f, 255, nullptr);
  std::vector<uint32_t> glow = row();
  for (auto [offset, level] : {std::pair{4, 203u}, {8, 152u}, {12, 101u}}) {
    EXPECT_EQ(glow[size_t(64 - offset)], level) << offset;
    // The same level on both sides, neither doubled nor halved: at x = 60 one tap of the first
    // pass finds the column and the opposite one reads black at 56.
    EXPECT_EQ(glow[size_t(64 + offset)], level) << offset;
  }
  EXPECT_EQ(glow[64], 0u);
  delete source;
}

TEST(FullScreenPassesGl, AQuadCopiesTheTextureTimesItsColourAndTheShadowPassSubtracts) {
  REQUIRE_GL_OR_SKIP();
  RENDER_TEST_CONTEXT test(TargetOptions(64, 64, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(64, 64, 3, false);
  ASSERT_NE(source, nullptr);
  FillTarget(context, source, 0xFFFF4000u);
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  // Each channel is multiplied by 128/255: red 255 becomes 128 and green 64 becomes about 32. Blue
  // must come out as 0, which shows that kind 0 replaces the blue background and does not add to
  // it.
  context->DrawFullScreenQuad(source, COLOR(0xFF808080u), 0, 1.0f);
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  const uint32_t pixel = pixels[size_t(32) * 64 + 32];
  EXPECT_NEAR(double((pixel >> 16) & 0xFF), 128.0, 1.0);
  EXPECT_NEAR(double((pixel >> 8) & 0xFF), 32.0, 1.0);
  EXPECT_EQ(pixel & 0xFF, 0u);
  // The shadow target: cleared white, the texture (64 grey) taken away.
  RENDER_SURFACE* grey = context->CreateRenderTargetTexture(64, 64, 3, false);
  FillTarget(context, grey, 0xFF404040u);
  RENDER_SURFACE* back = context->GetBackBuffer();
  context->DrawShadowTargetPass(COLOR(0xFFFFFFFFu), grey->GetTexture(), true);
  EXPECT_EQ(context->GetCurrentRenderTarget(), back);
  std::vector<uint32_t> shadow = TextureTexels(context->GetShadowTarget(0));
  const uint32_t texel = shadow[size_t(256) * 512 + 256];
  // 255 - 64 = 191. Five bits hold steps of about 8, so 191 is stored as 23 of 31 and read back as
  // about 189, which the tolerance of 5 allows for.
  EXPECT_NEAR(double((texel >> 16) & 0xFF), 191.0, 5.0);  // 5-6-5 target
  EXPECT_NEAR(double(texel & 0xFF), 191.0, 5.0);
  context->DrawShadowTargetPass(COLOR(0xFFFFFFFFu), grey->GetTexture(), false);
  // With the last argument false the grey texture leaves no trace: the same texel ends at 0 where
  // it was 191 before.
  EXPECT_EQ(TextureTexels(context->GetShadowTarget(0))[size_t(256) * 512 + 256] & 0xFFFFFFu, 0u);
  delete grey;
  delete source;
}

TEST(FullScreenPassesGl, AWaveGridCoversTheTargetAndRipplesOnlyInsideItsRegion) {
  REQUIRE_GL_OR_SKIP();
  RENDER_TEST_CONTEXT test(TargetOptions(200, 120, true));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  RENDER_SURFACE* source = context->CreateRenderTargetTexture(200, 120, 3, false);
  ASSERT_NE(source, nullptr);
  // Quadrants of four colours; cells of 64 x 40 leave a short last column.
  FillTarget(context, source, 0xFFFF0000u,
             {{{100, 0, 200, 60}, 0xFF00FF00u}, {{0, 60, 100, 120}, 0xFF0000FFu}, {{100, 60, 200, 120}, 0xFFFFFF00u}});
  context->GetDevice()->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  ResetWaveDistortionState();
  // Both ripple flags are off, so the grid should be a plain copy of the source, with no seams
  // where cells meet or at the short last column from 192 to 200.
  WAVE_DISTORTION wave{3, 3, 1.0f, 0.0f, false, false, 0, 4, 4, false, 0.0f};
  context->DrawWaveDistortion(source, 0, 0, 200, 120, &wave);
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 200u * 120u);
  std::vector<uint32_t> texels = TextureTexels(source);
  int32_t differing = 0;
  // Differences are counted and checked once, so a broken grid gives one failure and not up to
  // 24000. Alpha is masked out on both sides.
  for (size_t i = 0; i < pixels.size(); ++i) differing += (pixels[i] & 0xFFFFFFu) != (texels[i] & 0xFFFFFFu) ? 1 : 0;
  EXPECT_EQ(differing, 0);
  // Horizontal ripples move only vertices inside the region less a cell on
  // each side (66 < x < 134 here: the vertices at x = 128).
  wave = WAVE_DISTORTION{3, 3, 1.0f, 0.0f, true, false, 0, 20, 4, false, 0.0f};
  // Needs no clear beforehand, as the copy above has shown that the grid covers the whole target.
  context->DrawWaveDistortion(source, 0, 0, 200, 120, &wave);
  pixels = test.ReadBackBuffer();
  int32_t outside = 0, inside = 0;
  for (size_t y = 0; y < 120; ++y)
    for (size_t x = 0; x < 200; ++x) {
      // Moving the vertices at x = 128 bends the cells on either side of them, from 64 to 192, so
      // pixels beyond these must still equal the source. A sideways shift shows where the colour
      // changes along x, here at the quadrant border x = 100.
      const bool differs = (pixels[y * 200 + x] & 0xFFFFFFu) != (texels[y * 200 + x] & 0xFFFFFFu);
      (x < 64 || x >= 192 ? outside : inside) += differs ? 1 : 0;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
  delete source;
}

}  // namespace
}  // namespace VYN::KCORE

// The render device's context on the real OpenGL device (EGL surfaceless,
// Mesa llvmpipe): opens at the window and mode sizes, clears, draws,
// presents, reads the pixels back, refills buffers after re-creations and
// writes screenshots. Skipped where EGL cannot be set up.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureAbc.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Platform/Sources/App/Window.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the first RENDER_TEST_CONTEXT. The do/while makes it one statement and keeps `reason`
// local.
#define SKIP_WITHOUT_OPENGL()                                               \
  do {                                                                      \
    std::string reason;                                                     \
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason; \
  } while (0)

// Both sizes are passed whatever the mode. The expectations below show which one counts: the
// window size when windowed, the display mode's size in full screen.
RENDER_TEST_CONTEXT::OPTIONS GlOptions(bool fullScreen, int32_t mode, int32_t width, int32_t height) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.fullScreen = fullScreen;
  options.displayMode = mode;
  options.windowWidth = width;
  options.windowHeight = height;
  return options;
}

// Rows are packed without padding and start at the top, so (30, 40) in a 640-wide image is element
// 40 * 640 + 30 = 25630. Nothing is range-checked here; check the size of the vector before
// reading from it.
uint32_t Pixel(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
  return pixels[size_t{y} * width + x];
}

TEST(RenderDeviceGl, OpensAtWindowAndModeSizesAndClearsWholeAndInAViewport) {
  SKIP_WITHOUT_OPENGL();
  // The first four fields go into the options; width and height are the display size expected to
  // come out.
  struct CASE {
    bool fullScreen;
    int32_t mode;  // 640x480, 800x600, 1024x768, 1280x1024
    int32_t windowWidth, windowHeight;
    uint32_t width, height;
  };
  // The last case tells the two sources of the size apart: the window asks for 640x480 but mode 2
  // must win with 1024x768. In the other full-screen case both sizes agree.
  const CASE cases[] = {{false, 0, 640, 480, 640, 480},
                        {false, 0, 1024, 768, 1024, 768},
                        {true, 0, 640, 480, 640, 480},
                        {true, 2, 640, 480, 1024, 768}};
  for (const CASE& c : cases) {
    // The context lives for one pass of the loop, so every case starts from a freshly opened
    // device with no viewport or colours left by the case before.
    RENDER_TEST_CONTEXT test(GlOptions(c.fullScreen, c.mode, c.windowWidth, c.windowHeight));
    ASSERT_TRUE(test.IsOpen()) << c.width;
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    PLATFORM::GFX_DEVICE* device = context->GetDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(context->IsFullScreen(), c.fullScreen);
    EXPECT_EQ(static_cast<uint32_t>(context->GetDisplayWidth()), c.width);
    EXPECT_EQ(static_cast<uint32_t>(context->GetDisplayHeight()), c.height);
    uint32_t viewport[4];
    context->GetViewport(viewport);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.height);

    // The open cleared to black; clear the whole target blue, then a
    // viewport of 10 x 20 at (30, 40) red.
    std::vector<uint32_t> pixels = test.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t{c.width} * c.height);
    // Alpha is compared too: the black left by the open has alpha 0, unlike the opaque 0xFF000000
    // that other tests clear to.
    EXPECT_EQ(Pixel(pixels, c.width, 5, 5), 0x00000000u);
    // With no rectangles given, Clear fills the current viewport. This one must come before
    // SetViewport, or the blue would not reach the rest of the target.
    device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    device->SetViewport(PLATFORM::GFX_VIEWPORT{30, 40, 10, 20, 0.0f, 1.0f});
    device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    pixels = test.ReadBackBuffer();
    // The viewport covers x 30 to 39 and y 40 to 59. The first two points are its opposite inner
    // corners; the next three lie just right of it, just below it and diagonally outside. Were the
    // rows counted from the bottom, as OpenGL does, the red would land in rows 420 to 439 of a
    // 480-line target and these checks would fail.
    EXPECT_EQ(Pixel(pixels, c.width, 30, 40), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, c.width, 39, 59), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, c.width, 40, 40), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, c.width, 30, 60), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, c.width, 29, 39), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, c.width, c.width - 1, c.height - 1), 0xFF0000FFu);
    // Present shows it: the front buffer holds the same pixels.
    EXPECT_EQ(context->Present(), PLATFORM::GFX_OK);
    // GetFrontBufferData is given no size, so the vector must already have room for the whole
    // display. `pixels` was read before Present and therefore holds what was about to be shown.
    std::vector<uint32_t> front(pixels.size());
    ASSERT_EQ(device->GetFrontBufferData(front.data()), PLATFORM::GFX_OK);
    EXPECT_EQ(front, pixels);
  }
}

TEST(RenderDeviceGl, FullScreenWithTwoSamplesResolvesOnPresent) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  EXPECT_TRUE(test.HasMessage("Antialiasing 2X supported!"));
  EXPECT_TRUE(test.HasMessage("Antialiasing 4X supported!"));
  // The level is an index, not a sample count: 1 gives two samples. It is set before the switch to
  // full screen, and the present parameters are checked after it.
  test.Context()->SetAntialiasingLevel(1);
  ASSERT_TRUE(RENDER_MANAGER::Instance()->SetFullScreen(0, true));
  EXPECT_EQ(test.Context()->GetPresentParameters().multiSampleType, PLATFORM::GFX_MULTISAMPLE_2_SAMPLES);
  PLATFORM::GFX_DEVICE* device = test.Context()->GetDevice();
  device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  test.Context()->Present();
  // The buffer fits a 640x480 display. The first and last pixels are the opposite corners, so a
  // resolve covering just part of the image would be noticed.
  std::vector<uint32_t> front(640 * 480);
  device->GetFrontBufferData(front.data());
  EXPECT_EQ(front[0], 0xFF00FF00u);
  EXPECT_EQ(front[640 * 480 - 1], 0xFF00FF00u);
}

TEST(RenderDeviceGl, DrawsPretransformedTrianglesFromARingLockedBuffer) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  PLATFORM::GFX_DEVICE* device = context->GetDevice();
  // Twelve vertices hold exactly two quads of six, which lets the third quad at the end force the
  // ring to start over.
  VERTEX_BUFFER* buffer = context->CreateVertexBuffer(3, 12, 0, VB_FLAG_DYNAMIC);  // pre-transformed, 28 bytes
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(buffer->vertexBuffer, nullptr);
  // The field order is the memory layout the buffer's declaration reads: 16 bytes of position, 4
  // of colour and 8 of texture coordinates, 28 in all. Changing it means changing the vertex
  // format too.
  struct VERTEX {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  };
  static_assert(sizeof(VERTEX) == 28);
  // Two batches of one quad each: the second lands after the first in the ring.
  auto quad = [&](float x1, float y1, float x2, float y2, uint32_t colour) {
    // The lock returns the index of the first vertex granted, while lockedVertices already points
    // at that vertex. Writing therefore starts at v[0] even when the index is 6.
    int32_t first = context->LockVertexBuffer(buffer, 6, false);
    auto* v = static_cast<VERTEX*>(buffer->lockedVertices);
    const float corners[6][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y1}, {x1, y2}, {x2, y2}};
    // Pre-transformed positions are in pixels and skip the matrices. An rhw of 1 means no
    // perspective, and 0.5 lies inside the 0 to 1 depth range.
    for (int i = 0; i < 6; ++i) v[i] = VERTEX{corners[i][0], corners[i][1], 0.5f, 1.0f, colour, 0.0f, 0.0f};
    context->UnlockVertexBuffer(buffer);
    return first;
  };
  // The returned indices 0 and 6 are the start vertices the two draws below use, so these
  // expectations and the DrawPrimitive arguments must change together.
  EXPECT_EQ(quad(10, 10, 50, 30, 0xFFFF0000u), 0);
  EXPECT_EQ(quad(100, 200, 120, 260, 0xFF00FF00u), 6);
  device->SetVertexDeclaration(buffer->declaration);
  // The stream is bound from offset 0 for both quads; the start vertex in each draw picks the
  // batch.
  device->SetStreamSource(0, buffer->vertexBuffer, 0, static_cast<uint32_t>(buffer->stride));
  context->SetCullMode(0);  // the quads' two triangles turn both ways
  ASSERT_TRUE(context->BeginScene());
  // The last argument counts triangles, not vertices: two triangles read six vertices, 0 to 5 here
  // and 6 to 11 in the next draw.
  device->DrawPrimitive(PLATFORM::GFX_PT_TRIANGLELIST, 0, 2);
  device->DrawPrimitive(PLATFORM::GFX_PT_TRIANGLELIST, 6, 2);
  context->EndScene();
  std::vector<uint32_t> pixels = test.ReadBackBuffer();
  // The first two points lie inside the quads. The other two lie 10 pixels past an edge, at x 60
  // against 50 and y 270 against 260, and must keep the black of the open.
  EXPECT_EQ(Pixel(pixels, 640, 20, 20), 0xFFFF0000u);
  EXPECT_EQ(Pixel(pixels, 640, 110, 230), 0xFF00FF00u);
  EXPECT_EQ(Pixel(pixels, 640, 60, 20), 0x00000000u);
  EXPECT_EQ(Pixel(pixels, 640, 110, 270), 0x00000000u);
  // A third quad no longer fits in 12 vertices: the buffer is orphaned and
  // writing starts again at 0, leaving what was drawn intact.
  EXPECT_EQ(quad(300, 300, 310, 310, 0xFF0000FFu), 0);
  context->DeleteVertexBuffer(buffer);
}

TEST(RenderDeviceGl, AKeptBufferIsRefilledAfterThreeReopens) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  VERTEX_BUFFER* buffer = context->CreateVertexBuffer(2, 16, 0, 0);  // static, 32 bytes a vertex
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(context->LockVertexBuffer(buffer, 16, false), 0);
  auto* bytes = static_cast<uint8_t*>(buffer->lockedVertices);
  // The pattern repeats after 256 bytes, since 7 is odd: byte 37 holds 259 - 256 = 3. Data shifted
  // by one 32-byte vertex would therefore not match.
  for (uint32_t i = 0; i < 16 * 32; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  // The test writes no vertices after this point, so what is read back below has to come from
  // bytes kept across all three opens.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(context->Open(0));
  context->CreateDeviceVertexBuffer(&buffer);
  ASSERT_NE(buffer->vertexBuffer, nullptr);
  std::vector<uint8_t> back(16 * 32);
  ASSERT_TRUE(buffer->vertexBuffer->ReadBack(0, static_cast<uint32_t>(back.size()), back.data()));
  // ASSERT rather than EXPECT stops at the first wrong byte and prints its index, instead of
  // reporting up to 512 failures.
  for (uint32_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], static_cast<uint8_t>(i * 7)) << i;
  context->DeleteVertexBuffer(buffer);
}

TEST(RenderDeviceGl, ScreenshotTakesTheFirstFreeNumberAndHoldsThePresentedPixels) {
  SKIP_WITHOUT_OPENGL();
  // A folder of this run's own: runs side by side never share numbers.
  TEST::TEMP_DIR temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::filesystem::path folder = temp.Path();
  // The folder and the counter are static, shared by all contexts in the process. Both are set
  // before the first screenshot, or the numbering could carry on from an earlier one.
  RENDER_CONTEXT_DX9_PC::SetScreenshotFolder(folder.string());
  RENDER_CONTEXT_DX9_PC::ResetScreenshotCounter();
  // The program's date stamp, whenever this file was compiled.
  const std::string prefix = RENDER_CONTEXT_DX9_PC::GetScreenshotPrefix();
  ASSERT_EQ(prefix, std::string("[DX9] ") + g_buildDateText + "-");
  const std::string base = (folder / prefix).string();
  // Numbers 0000 and 0001 are taken by empty files, so the mere existence of a name must be enough
  // to skip it. The first screenshot then has to be 0002.
  for (const char* n : {"0000", "0001"}) {
    FILE* file = fopen((base + n + ".bmp").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
  }
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  PLATFORM::GFX_DEVICE* device = context->GetDevice();
  device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF204080u, 1.0f, 0);
  // Right and bottom are exclusive: the white covers x 0 to 7 and y 0 to 3. Being in one corner
  // and wider than it is high, it shows up flipped rows or swapped axes in the file.
  PLATFORM::GFX_RECT corner{0, 0, 8, 4};
  device->Clear(1, &corner, PLATFORM::GFX_CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  context->Present();
  // The back buffer now differs from the front one. A screenshot taken from the back buffer would
  // be black here and fail the 0xFF204080 checks.
  device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);  // not presented
  context->SaveScreenshot();
  EXPECT_EQ(context->GetLastScreenshotName(), base + "0002.bmp");
  FILE* file = fopen((base + "0002.bmp").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes together. The 640
  // * 480 pixels of 4 bytes follow, which makes 1228854 bytes; a shorter file fails the read.
  std::vector<uint8_t> bmp(54 + 640 * 480 * 4);
  ASSERT_EQ(fread(bmp.data(), 1, bmp.size(), file), bmp.size());
  fclose(file);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[28], 32);  // bits per pixel
  uint32_t width = 0;
  int32_t height = 0;
  // The fields at 18 and 22 are not aligned to 4 bytes, hence memcpy instead of a cast. Height is
  // signed because a negative value marks rows stored from the top.
  memcpy(&width, &bmp[18], 4);
  memcpy(&height, &bmp[22], 4);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, -480);  // rows from the top
  // Rows of 640 * 4 bytes are already a multiple of 4, so BMP adds no padding. Pixel (7, 3) starts
  // at 54 + (3 * 640 + 7) * 4 = 7762.
  auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t value;
    memcpy(&value, &bmp[54 + (size_t{y} * 640 + x) * 4], 4);
    return value;
  };
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(7, 3), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(8, 0), 0xFF204080u);
  EXPECT_EQ(pixel(639, 479), 0xFF204080u);
  // The counter goes on: the next one is 0003.
  context->SaveScreenshot();
  EXPECT_EQ(context->GetLastScreenshotName(), base + "0003.bmp");
  // The setting outlives this test's context, so it is replaced before the temporary folder goes
  // out of scope.
  RENDER_CONTEXT_DX9_PC::SetScreenshotFolder("");
}

TEST(RenderDeviceGl, EachDeviceFormatSamplesAsItsUnpackSays) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  // Eight colours as R, G, B, A, one for each texel of the 4 x 2 texture. They mix full and zero
  // channels with values that coarse formats cannot hold exactly, and alpha varies independently
  // of colour.
  const uint8_t colours[8][4] = {{255, 0, 0, 255},   {0, 255, 0, 128}, {0, 0, 255, 0},     {255, 255, 255, 255},
                                 {128, 64, 32, 200}, {10, 200, 90, 17}, {0, 0, 0, 255},     {77, 77, 77, 240}};
  // Device formats the device takes (P8 and the palettised ones never go to
  // the device; V8U8 is signed and checked apart).
  for (int32_t format = 0; format <= 13; ++format) {
    PLATFORM::GFX_TEXTURE* texture = nullptr;
    ASSERT_TRUE(context->CreateTexture(4, 2, 1, format, &texture, 0, false, true)) << format;
    ASSERT_NE(texture, nullptr) << format;
    int32_t bytes = 0;
    TEXTURE_ABC::GetFormatInfo(format, &bytes, nullptr);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockRect(0, 0, &bits, &pitch), PLATFORM::GFX_OK);
    // The pitch may be larger than four pixels, so the loop below steps from row to row by pitch
    // and only within a row by pixel size.
    ASSERT_GE(pitch, 4u * static_cast<uint32_t>(bytes));
    std::vector<uint32_t> expected(8);
    for (uint32_t i = 0; i < 8; ++i) {
      uint8_t* pixel = static_cast<uint8_t*>(bits) + (i / 4) * pitch + (i % 4) * static_cast<uint32_t>(bytes);
      // Packing and then unpacking gives the colour after the format's own loss, which is what the
      // device can be expected to return. A 5-bit channel, for instance, has no level equal to 77,
      // so comparing with the source colour would fail.
      GetPixelPack(format)(pixel, colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
      uint8_t r, g, b, a;
      GetPixelUnpack(format)(pixel, &r, &g, &b, &a);
      expected[i] = (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    }
    ASSERT_EQ(texture->UnlockRect(0, 0), PLATFORM::GFX_OK);
    std::vector<uint32_t> sampled(8);
    ASSERT_TRUE(texture->ReadBackColours(0, 0, sampled.data()));
    for (uint32_t i = 0; i < 8; ++i) {
      // The device rounds where the engine's expansion floors: one step apart at most.
      for (int shift = 0; shift < 32; shift += 8) {
        // The channels are made signed before subtracting; as unsigned values, 10 - 11 would wrap
        // to a huge number. Shifts 0, 8, 16 and 24 select blue, green, red and alpha.
        int32_t got = static_cast<int32_t>((sampled[i] >> shift) & 0xFF);
        int32_t want = static_cast<int32_t>((expected[i] >> shift) & 0xFF);
        EXPECT_LE(std::abs(got - want), 1) << "format " << format << " texel " << i << " shift " << shift;
      }
    }
    texture->Release();
  }
}

TEST(RenderDeviceGl, S3tcBlocksDecodeToTheirColours) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();
  struct CASE {
    int32_t format;
    std::vector<uint8_t> block;
    uint32_t first, second;  // texel 0 and texel 1 as A, R, G, B
  };
  // The DXT5 case expects 0x000000FF for its second texel: alpha 0 must leave the blue beneath it
  // unchanged, not turn it to black.
  const CASE cases[] = {
      // DXT1: colour 0 red, colour 1 blue; texel 0 index 0, texel 1 index 1.
      {17, {0x00, 0xF8, 0x1F, 0x00, 0x04, 0x00, 0x00, 0x00}, 0xFFFF0000u, 0xFF0000FFu},
      // DXT5: alpha 255 and 0, texel 0 alpha index 0, texel 1 index 1; colours as above.
      {21,
       {0xFF, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x1F, 0x00, 0x04, 0x00, 0x00, 0x00},
       0xFFFF0000u,
       0x000000FFu},
  };
  for (const CASE& c : cases) {
    PLATFORM::GFX_TEXTURE* texture = nullptr;
    ASSERT_TRUE(context->CreateTexture(4, 4, 1, c.format, &texture, 0, false, true));
    ASSERT_NE(texture, nullptr);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockRect(0, 0, &bits, &pitch), PLATFORM::GFX_OK);
    // The pitch of a compressed level counts a row of blocks, not of texels: 8 bytes for DXT1 and
    // 16 for DXT5. A 4 x 4 level is a single block, so one memcpy fills it.
    EXPECT_EQ(pitch, static_cast<uint32_t>(c.block.size()));  // one row of one block
    memcpy(bits, c.block.data(), c.block.size());
    texture->UnlockRect(0, 0);
    std::vector<uint32_t> texels(16);
    ASSERT_TRUE(texture->ReadBackColours(0, 0, texels.data()));
    // Both texels use stored end colours rather than interpolated ones, so the match can be exact.
    EXPECT_EQ(texels[0], c.first) << c.format;
    EXPECT_EQ(texels[1], c.second) << c.format;
    texture->Release();
  }
}

TEST(RenderDeviceGl, CubeFacesAndMipLevelsAreSeparate) {
  SKIP_WITHOUT_OPENGL();
  RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
  ASSERT_TRUE(test.IsOpen());
  PLATFORM::GFX_TEXTURE* cube = nullptr;
  ASSERT_TRUE(test.Context()->CreateCubeTexture(0, 8, 0, 1, &cube, 0, false, true));
  ASSERT_NE(cube, nullptr);
  // An edge of 8 halves down to 1 as 8, 4, 2, 1, which makes four levels.
  EXPECT_EQ(cube->GetLevelCount(), 4u);
  for (uint32_t face = 0; face < 6; ++face) {
    for (uint32_t level = 0; level < 4; ++level) {
      void* bits = nullptr;
      uint32_t pitch = 0;
      ASSERT_EQ(cube->LockRect(face, level, &bits, &pitch), PLATFORM::GFX_OK);
      // The colour names its place, with the face in red and the level in green: face 3, level 1
      // gives 0xFF030100.
      uint32_t colour = 0xFF000000u | (face << 16) | (level << 8);
      for (uint32_t i = 0; i < cube->GetLevelWidth(level) * cube->GetLevelHeight(level); ++i)
        memcpy(static_cast<uint8_t*>(bits) + i * 4, &colour, 4);
      cube->UnlockRect(face, level);
    }
  }
  std::vector<uint32_t> texels(64);
  // The read-backs wait until all faces and levels are written. If two of them shared storage, a
  // later write would have replaced the colour expected here.
  ASSERT_TRUE(cube->ReadBackColours(3, 1, texels.data()));
  EXPECT_EQ(texels[0], 0xFF030100u);
  ASSERT_TRUE(cube->ReadBackColours(5, 3, texels.data()));
  EXPECT_EQ(texels[0], 0xFF050300u);
  // Faces run from 0 to 5, so 6 is the first invalid one and must be refused.
  EXPECT_FALSE(cube->ReadBackColours(6, 0, texels.data()));
  cube->Release();
}

// A window made elsewhere: the context draws into it at its own size and
// never moves, resizes or destroys it, whatever the context is asked.
TEST(RenderDeviceGl, AnAttachedWindowIsDrawnIntoAndNeverMovedResizedOrDestroyed) {
  SKIP_WITHOUT_OPENGL();
  // Declared outside the inner block so that the window outlives the context, whose destruction is
  // part of what is tested.
  PLATFORM::WINDOW foreign;
  {
    RENDER_TEST_CONTEXT test(GlOptions(false, 0, 640, 480));
    ASSERT_TRUE(test.IsOpen());
    ASSERT_TRUE(foreign.Create("made elsewhere", 100, 50, 320, 200));
    RENDER_CONTEXT_DX9_PC* context = test.Context();
    EXPECT_FALSE(context->AttachWindow(nullptr));
    ASSERT_TRUE(context->AttachWindow(&foreign));
    EXPECT_EQ(context->GetDisplayWindow(), &foreign);
    EXPECT_TRUE(foreign.IsVisible());
    EXPECT_TRUE(context->IsActive());
    EXPECT_EQ(context->GetClientLeft(), 100);
    EXPECT_EQ(context->GetClientTop(), 50);
    EXPECT_EQ(context->GetClientWidth(), 320);
    EXPECT_EQ(context->GetClientHeight(), 200);

    // The context opened first on a window of its own. Opening again after the attach makes the
    // back buffer take the attached window's 320 x 200, as the pixel count below confirms.
    ASSERT_TRUE(context->Open(0));
    PLATFORM::GFX_DEVICE* device = context->GetDevice();
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, PLATFORM::GFX_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    const std::vector<uint32_t> pixels = test.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t{320} * 200);
    // The last pixel shows that the clear reached the far corner. The mask leaves alpha out of the
    // comparison.
    EXPECT_EQ(Pixel(pixels, 320, 319, 199) & 0x00FFFFFFu, 0x00FF0000u);

    // Four different ways to move or resize the window follow. The last two must still report
    // success, although the window itself stays where it is.
    context->SetWindowRect(0, 0, 800, 600);
    context->MoveWindowToStoredRect();
    EXPECT_TRUE(context->SetWindowSize(1024, 768));
    EXPECT_TRUE(context->SetWindowPosition(7, 9));
    EXPECT_EQ(context->GetClientWidth(), 1024);  // the bookkeeping goes on
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Position and size are asked of the window itself, because the context now reports its own
    // stored width of 1024.
    ASSERT_TRUE(foreign.GetPosition(&x, &y));
    ASSERT_TRUE(foreign.GetSize(&width, &height));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
  }
  // The context is gone; the window is still its maker's.
  EXPECT_TRUE(foreign.IsCreated());
  // Setting the title makes the window do some work, a stronger sign of life than the created flag
  // alone.
  EXPECT_TRUE(foreign.SetTitle("still here"));
  foreign.Destroy();
}

}  // namespace
}  // namespace VYN::KCORE

// Device textures of the render device's context: uploads with conversion,
// levels and reduced sizes, deferred releases one a frame, reloads after a
// device re-creation, on the recording device and on OpenGL.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;

// A texture of the pixel format with every byte of its buffer set.
std::unique_ptr<TEXTURE_DX> MakeTexture(int32_t width, int32_t height, int32_t pixelFormat, int32_t bytesPerPixel,
                                        uint8_t fill = 0x40) {
  auto texture = std::make_unique<TEXTURE_DX>();
  uint32_t size = static_cast<uint32_t>(width * height * bytesPerPixel);
  auto* pixels = new uint8_t[size];
  memset(pixels, fill, size);
  texture->SetPixels(pixels, size, width, height, pixelFormat, bytesPerPixel * 8);
  return texture;
}

std::vector<std::vector<uint8_t>> Chain(int32_t width, int32_t height, int32_t bytes, size_t levels) {
  std::vector<std::vector<uint8_t>> chain;
  for (size_t level = 1; level <= levels; ++level) {
    int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
    chain.emplace_back(static_cast<size_t>(w * h * bytes), static_cast<uint8_t>(level));
  }
  return chain;
}

class TextureDx : public ::testing::Test {
 protected:
  void SetUp() override {
    m_test = std::make_unique<RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_test->IsOpen());
    m_test->DeviceLog().clear();
  }
  void TearDown() override {
    TEXTURE_DX::FlushAllDeferredReleases();
    m_test.reset();
  }
  std::vector<std::string> Creations() { return m_test->Recording()->LogLines("CreateTexture"); }
  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
};

TEST_F(TextureDx, UploadRoundsTheSurfaceAndRefusesASecondUpload) {
  auto texture = MakeTexture(300, 200, 3, 4);
  ASSERT_TRUE(texture->Upload2D(1));
  EXPECT_EQ(Creations(), (std::vector<std::string>{"CreateTexture 512x256 levels=1 usage=0x0 format=21 pool=1"}));
  EXPECT_EQ(texture->GetVersion(), 4);
  EXPECT_FALSE(texture->Upload2D(1));  // already on the device
  EXPECT_EQ(Creations().size(), 1u);
}

TEST_F(TextureDx, LevelCountsFromTheStoredChain) {
  struct CASE {
    int32_t size;
    size_t chain;
    int32_t pixelFormat;
    const char* expected;
  };
  const CASE cases[] = {
      {512, 9, 3, "CreateTexture 512x512 levels=4"},  // over 256: 4 levels
      {256, 8, 3, "CreateTexture 256x256 levels=8"},
      {256, 0, 3, "CreateTexture 256x256 levels=1"},
      {64, 1, 16, "CreateTexture 64x64 levels=1"},  // DXT5 with a single stored level
  };
  for (const CASE& c : cases) {
    auto texture = MakeTexture(c.size, c.size, c.pixelFormat, 4);
    texture->SetVersion(4);
    texture->SetMipChain(Chain(c.size, c.size, 4, c.chain));
    m_test->DeviceLog().clear();
    ASSERT_TRUE(texture->Upload2D(255)) << c.size;
    ASSERT_EQ(Creations().size(), 1u);
    EXPECT_EQ(Creations()[0].rfind(c.expected, 0), 0u) << Creations()[0];
  }
}

TEST_F(TextureDx, ATwentyFourBitTextureKeepsItsDataSize) {
  auto texture = MakeTexture(16, 16, 7, 3);
  ASSERT_TRUE(texture->Upload2D(1));
  EXPECT_EQ(texture->GetDataSize(), 16u * 16u * 3u);
  EXPECT_EQ(texture->GetDeviceBytesPerPixel(), 4);
  // A re-upload copies the converted pixels whole.
  texture->ReleaseDeviceTexture();
  ASSERT_TRUE(texture->Upload2D(1));
}

TEST_F(TextureDx, ReducedUploadsStartFromTheStoredLevel) {
  auto texture = MakeTexture(256, 256, 3, 4);
  texture->SetVersion(4);
  texture->SetMipChain(Chain(256, 256, 4, 8));
  ASSERT_TRUE(texture->UploadReduced2D(2));
  EXPECT_EQ(Creations()[0].rfind("CreateTexture 64x64 levels=6", 0), 0u) << Creations()[0];
  auto shortChain = MakeTexture(256, 256, 3, 4);
  shortChain->SetVersion(4);
  shortChain->SetMipChain(Chain(256, 256, 4, 2));
  m_test->DeviceLog().clear();
  ASSERT_TRUE(shortChain->UploadReduced2D(2));  // falls back to the full upload
  EXPECT_EQ(Creations()[0].rfind("CreateTexture 256x256", 0), 0u) << Creations()[0];
}

TEST_F(TextureDx, TenReleasesGoOneAPresentedFrame) {
  std::vector<std::unique_ptr<TEXTURE_DX>> textures;
  for (int i = 0; i < 10; ++i) {
    textures.push_back(MakeTexture(8, 8, 3, 4));
    ASSERT_TRUE(textures.back()->Upload2D(1));
  }
  for (auto& texture : textures) texture->ReleaseDeviceTexture();
  EXPECT_EQ(TEXTURE_DX::GetDeferredReleaseCount(), 10u);
  for (int frame = 1; frame <= 10; ++frame) {
    m_test->DeviceLog().clear();
    m_test->Context()->Present();
    EXPECT_EQ(m_test->Recording()->LogLines("ReleaseTexture").size(), 1u) << frame;
    EXPECT_EQ(TEXTURE_DX::GetDeferredReleaseCount(), static_cast<size_t>(10 - frame));
  }
}

// The format and the pixels are the texture file's: refused with a
// warning, never a failure report.
TEST_F(TextureDx, PalettisedAndEmptyTexturesAreRefused) {
  auto palettised = MakeTexture(8, 8, 5, 1);
  EXPECT_FALSE(palettised->Upload2D(1));
  TEXTURE_DX empty;
  EXPECT_FALSE(empty.Upload2D(1));
  EXPECT_EQ(empty.CreateSurface(false, false), 0);
  EXPECT_TRUE(m_test->HasMessage("D3D ERROR : Problem with parameters of TEXTURE_DX::CreateSurface()"));
  for (const std::string& message : m_test->Messages())
    EXPECT_EQ(message.find("Call-stack"), std::string::npos) << message;
  EXPECT_TRUE(Creations().empty());
}

TEST_F(TextureDx, HdSwitchAsksForAReload) {
  bool before = TEXTURE_DX::IsHDEnabled();
  EXPECT_EQ(TEXTURE_DX::ToggleHDTextures(false), before);
  EXPECT_FALSE(m_test->Context()->ConsumeTextureReloadRequest());
  EXPECT_EQ(TEXTURE_DX::ToggleHDTextures(true), !before);
  EXPECT_TRUE(m_test->Context()->ConsumeTextureReloadRequest());
  TEXTURE_DX::ToggleHDTextures(true);
  m_test->Context()->ConsumeTextureReloadRequest();
}

TEST_F(TextureDx, CreateSurfaceConvertsAndBoxFiltersLevels) {
  // 565 source, a left half white and a right half black: level 1 keeps
  // the halves, level 2 (2 x 2 of a 8 x 8) the same.
  auto texture = MakeTexture(16, 16, 0, 2, 0);
  auto* pixels = const_cast<uint8_t*>(texture->GetPixels());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) pixels[(y * 16 + x) * 2] = pixels[(y * 16 + x) * 2 + 1] = 0xFF;
  texture->SetFlags(TEXTURE_FLAG_MIPMAPPED);
  EXPECT_EQ(texture->CreateSurface(false, false), 1);  // 16 pixels: one level
  auto big = MakeTexture(64, 32, 3, 4, 0x80);
  big->SetFlags(TEXTURE_FLAG_MIPMAPPED);
  ASSERT_EQ(big->CreateSurface(false, false), 3);
  ASSERT_EQ(big->GetMipChain().size(), 2u);
  EXPECT_EQ(big->GetMipChain()[0].size(), 32u * 16u * 4u);
  EXPECT_EQ(big->GetMipChain()[1][0], 0x80);
  EXPECT_TRUE(big->HasAlpha());
}

// ---------------------------------------------------------------- OpenGL

TEST(TextureDxGl, ReloadAllAfterReCreationGivesEqualTexels) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  // A 565 gradient, converted on the first upload, levels built on the device.
  auto texture = MakeTexture(32, 32, 0, 2);
  auto* pixels = const_cast<uint8_t*>(texture->GetPixels());
  for (int i = 0; i < 32 * 32; ++i) {
    uint16_t value = static_cast<uint16_t>(i * 61);
    memcpy(pixels + i * 2, &value, 2);
  }
  texture->SetFlags(TEXTURE_FLAG_MIPMAPPED);
  ASSERT_TRUE(texture->Upload2D(255));
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  ASSERT_EQ(texture->GetLevelCount(), 2u);  // log2(32) - 3
  std::vector<uint32_t> before(32 * 32), beforeLevel1(16 * 16);
  ASSERT_TRUE(texture->GetDeviceTexture()->ReadBackColours(0, 0, before.data()));
  ASSERT_TRUE(texture->GetDeviceTexture()->ReadBackColours(0, 1, beforeLevel1.data()));
  // The first texel unpacks as the 565 value 0.
  EXPECT_EQ(before[0], 0xFF000000u);
  // The device goes and comes back: every device texture is released, the
  // listed textures are uploaded again from system memory.
  TEXTURE_DX::ReleaseAllDeviceTextures();
  ASSERT_TRUE(test.Context()->Open(0));
  TEXTURE_DX::ReloadAll(0);
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  std::vector<uint32_t> after(32 * 32), afterLevel1(16 * 16);
  ASSERT_TRUE(texture->GetDeviceTexture()->ReadBackColours(0, 0, after.data()));
  ASSERT_TRUE(texture->GetDeviceTexture()->ReadBackColours(0, 1, afterLevel1.data()));
  EXPECT_EQ(after, before);
  EXPECT_EQ(afterLevel1, beforeLevel1);
  texture.reset();
  TEXTURE_DX::FlushAllDeferredReleases();
}

// An uncompressed cube map holds its six faces side by side: face f's row r
// is row r x 6 + f of the buffer, at every level. Each texel names its face,
// row and column, so a face read in the wrong layout shows at once.
TEST(TextureDxGl, UncompressedCubeFacesAreReadSideBySide) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  auto texel = [](uint32_t level, uint32_t face, uint32_t row, uint32_t column) {
    return 0xFF000000u | (level << 20) | (face << 16) | (row << 8) | (column << 2);
  };
  auto sideBySide = [&](uint32_t level, uint32_t edge) {
    std::vector<uint8_t> bytes(size_t{6} * edge * edge * 4);
    for (uint32_t row = 0; row < edge; ++row)
      for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t column = 0; column < edge; ++column) {
          const uint32_t value = texel(level, face, row, column);
          memcpy(&bytes[((size_t{row} * 6 + face) * edge + column) * 4], &value, 4);
        }
    return bytes;
  };
  constexpr uint32_t kEdge = 8;
  auto texture = MakeTexture(6 * kEdge, kEdge, 3, 4);
  const std::vector<uint8_t> level0 = sideBySide(0, kEdge);
  memcpy(const_cast<uint8_t*>(texture->GetPixels()), level0.data(), level0.size());
  // The level count is the chain's length: two stored levels make levels 0
  // and 1 on the device.
  texture->SetMipChain({sideBySide(1, kEdge / 2), sideBySide(2, kEdge / 4)});
  texture->SetVersion(5);
  texture->SetFlags(TEXTURE_FLAG_CUBE);
  ASSERT_TRUE(texture->Upload(255));
  PLATFORM::GFX_TEXTURE* cube = texture->GetDeviceTexture();
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->GetLevelCount(), 2u);
  for (uint32_t level = 0; level < 2; ++level) {
    const uint32_t edge = kEdge >> level;
    std::vector<uint32_t> texels(size_t{edge} * edge);
    for (uint32_t face = 0; face < 6; ++face) {
      SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
      ASSERT_TRUE(cube->ReadBackColours(face, level, texels.data()));
      for (uint32_t row = 0; row < edge; ++row)
        for (uint32_t column = 0; column < edge; ++column)
          ASSERT_EQ(texels[size_t{row} * edge + column], texel(level, face, row, column)) << row << "," << column;
    }
  }
  texture.reset();
  TEXTURE_DX::FlushAllDeferredReleases();
}

}  // namespace
}  // namespace VYN::KCORE

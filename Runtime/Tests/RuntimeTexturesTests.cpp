// The application's texture-file functions and the replacement loaders they
// serve once the start-up hooks are installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureReplacement.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "Runtime/Sources/Application/RuntimeTextures.h"
#include "TestKit/Sources/TextureFileWriter.h"

namespace VYN {
namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(RuntimeTextures, FilesThatExistLoadIntoTexturesTheCallerOwns) {
  TEST::TEMP_DIR folder;
  TEST::TARGA_FILE targa;
  targa.width = 2;
  targa.height = 1;
  // Three source bytes per pixel become four in the texture. Two pixels therefore give 8 bytes,
  // and the second pixel starts at byte 4 with the fourth source byte, 40.
  targa.pixelDepth = 24;
  targa.pixels = {10, 20, 30, 40, 50, 60};
  const std::string image = folder.Write("cursor.tga", Bytes(targa.Build()));
  KCORE::TEXTURE_DX* texture = RuntimeLoadTexture(image.c_str());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetPixelFormat(), 3);
  EXPECT_EQ(texture->GetWidth(), 2);
  ASSERT_EQ(texture->GetDataSize(), 8u);
  EXPECT_EQ(texture->GetPixels()[4], 40);
  // Loading fills only the pixel memory; no device texture exists yet.
  EXPECT_EQ(texture->GetDeviceTexture(), nullptr);
  delete texture;
  EXPECT_EQ(RuntimeLoadTexture(folder.File("none.tga").c_str()), nullptr);

  // An 8x8 DXT1 level has four blocks of 8 bytes, 32 in all, and the 4x4 level below it has one
  // block, 8 more. That makes the 40 bytes written here, of which GetDataSize counts only the
  // first level.
  folder.Write("sky.dds", Bytes(TEST::DdsFile(8, 8, 2, "DXT1", 40, 7)));
  // The DDS loader takes the path without its extension, unlike the targa call above, which passes
  // the whole file name.
  texture = RuntimeLoadDdsTexture(folder.File("sky").c_str());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetPixelFormat(), 12);
  EXPECT_EQ(texture->GetDataSize(), 32u);
  EXPECT_EQ(texture->GetMipChain().size(), 2u);
  delete texture;
  EXPECT_EQ(RuntimeLoadDdsTexture(folder.File("none").c_str()), nullptr);
  // The header promises 8x8, but 20 bytes cannot hold the 32 of the first level, so the loader
  // must refuse the file.
  folder.Write("cut.dds", Bytes(TEST::DdsFile(8, 8, 2, "DXT1", 20)));
  EXPECT_EQ(RuntimeLoadDdsTexture(folder.File("cut").c_str()), nullptr);
}

TEST(RuntimeTextures, TheHooksLetReplacementFilesLoad) {
  TEST::TEMP_DIR folder;
  // One 4x4 level at 4 bytes per pixel is 64 bytes.
  folder.Write("textures/Wall.dds", Bytes(TEST::DdsFile(4, 4, 1, nullptr, 64, 9)));
  InstallRuntimeTextureHooks();
  KCORE::TEXTURE_REPLACEMENTS::SetBaseFolder(folder.Path());
  ASSERT_TRUE(KCORE::TEXTURE_REPLACEMENTS::HasLoaders());
  KCORE::REPLACEMENT_IMAGE image;
  EXPECT_TRUE(KCORE::TEXTURE_REPLACEMENTS::Load("Wall", &image));
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.pixelFormat, 3);
  EXPECT_EQ(image.pixels, std::vector<uint8_t>(64, 9));
  EXPECT_FALSE(KCORE::TEXTURE_REPLACEMENTS::Load("Door", &image));
  // The loaders, queries and base folder are static state that outlives this test, so they are put
  // back for the tests that follow.
  KCORE::TEXTURE_REPLACEMENTS::SetLoaders(nullptr, nullptr);
  KCORE::TEXTURE_REPLACEMENTS::SetExecutableDirectoryQuery(nullptr);
  KCORE::TEXTURE_REPLACEMENTS::SetBaseFolder("");
  KCORE::TEXTURE_DX::SetDatabankModeQuery(nullptr);
  KCORE::TEXTURE_DX::SetNoPreloadQuery(nullptr);
}

}  // namespace
}  // namespace VYN

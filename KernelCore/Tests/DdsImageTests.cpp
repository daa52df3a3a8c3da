/*
 * Builds small DDS files in memory, passes them to ReadDdsImage and checks the result code, the
 * format numbers and the decoded or copied bytes. Files come from Dds; some tests then shorten the
 * file or write block bytes from offset 128, where the texel data follows the 4-byte magic and
 * 124-byte header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/DdsImage.h"
#include "TestKit/Sources/TextureFileWriter.h"

namespace VYN::KCORE {
namespace {

std::vector<uint8_t> Dds(uint32_t width, uint32_t height, uint32_t levels, const char* fourCc, size_t dataBytes) {
  return TEST::DdsFile(width, height, levels, fourCc, dataBytes);
}

TEST(DdsImage, LevelsInWholeBlocks) {
  // DXT1 8 x 8 with 4 levels: 32, 8, 8, 8 bytes (4 x 4, 2 x 2 and 1 x 1 are one block each).
  std::vector<uint8_t> file = Dds(8, 8, 4, "DXT1", 32 + 8 + 8 + 8);
  DDS_IMAGE image;
  ASSERT_EQ(ReadDdsImage(file.data(), file.size(), &image), DDS_OK);
  EXPECT_EQ(image.pixelFormat, 12);
  EXPECT_EQ(image.deviceFormat, 17);
  EXPECT_EQ(image.level0.size(), 32u);
  // ASSERT stops the test here, since the lines below index up to chain[3]. Level 0 is kept apart,
  // so chain[2] is the 1 x 1 level.
  ASSERT_EQ(image.chain.size(), 4u);  // three levels and the closing entry
  EXPECT_EQ(image.chain[2].size(), 8u);
  EXPECT_EQ(image.chain[3].size(), 1u);
  // One byte short: refused.
  file.pop_back();
  EXPECT_EQ(ReadDdsImage(file.data(), file.size(), &image), DDS_BAD_DATA);
}

TEST(DdsImage, HeaderCases) {
  struct CASE {
    const char* fourCc;
    uint32_t width, height, levels;
    size_t data;
    int32_t code, pixelFormat;
  };
  // Data sizes fit the accepted rows: 4 x 2 texels of 4 bytes are 32, one DXT3 or DXT5 block is
  // 16. The -1 of refused rows is not compared.
  const CASE cases[] = {
      {nullptr, 4, 2, 0, 32, DDS_OK, 3},   // 0: ARGB8888, level count 0 is 1
      {"DXT5", 4, 4, 1, 16, DDS_OK, 16},
      {"DXT3", 4, 4, 1, 16, DDS_OK, 14},
      {"DXT5", 0, 4, 1, 16, DDS_BAD_DATA, -1},
      {"DXT5", 70000, 4, 1, 16, DDS_BAD_DATA, -1},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> file = Dds(c.width, c.height, c.levels, c.fourCc, c.data);
    DDS_IMAGE image;
    EXPECT_EQ(ReadDdsImage(file.data(), file.size(), &image), c.code) << (c.fourCc ? c.fourCc : "0");
    if (c.code == DDS_OK) {
      EXPECT_EQ(image.pixelFormat, c.pixelFormat);
    }
  }
  DDS_IMAGE image;
  EXPECT_EQ(ReadDdsImage(nullptr, 0, &image), DDS_BAD_DATA);
  std::vector<uint8_t> shortHeader(100, 0);
  EXPECT_EQ(ReadDdsImage(shortHeader.data(), shortHeader.size(), &image), DDS_BAD_DATA);
}

TEST(DdsImage, Dxt2AndDxt4AreDecodedOnLoad) {
  // DXT4 4 x 4: alpha 255 and 0 (texel 0 index 0, texel 1 index 1), colours red and blue.
  std::vector<uint8_t> file = Dds(4, 4, 1, "DXT4", 16);
  // Index byte 0x08 gives texel 1 alpha index 1; colour index byte 0x04 gives it colour 1, 0x001F,
  // blue. Output is B, G, R, A, and blue stays 255 despite alpha 0.
  const uint8_t block[16] = {0xFF, 0x00, 0x08, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x04, 0, 0, 0};
  memcpy(&file[128], block, 16);
  DDS_IMAGE image;
  ASSERT_EQ(ReadDdsImage(file.data(), file.size(), &image), DDS_OK);
  EXPECT_EQ(image.pixelFormat, 3);
  EXPECT_EQ(image.deviceFormat, 1);
  // 16 texels of 4 bytes, against 16 bytes in the file.
  ASSERT_EQ(image.level0.size(), 64u);
  EXPECT_EQ((std::vector<uint8_t>(image.level0.begin(), image.level0.begin() + 8)),
            (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 0}));
  // DXT2: explicit alpha nibbles.
  std::vector<uint8_t> two = Dds(4, 4, 1, "DXT2", 16);
  // The low nibble belongs to texel 0; 15 widens to 15 x 17 = 255.
  two[128] = 0xF0;  // texel 0 alpha 0, texel 1 alpha 15
  ASSERT_EQ(ReadDdsImage(two.data(), two.size(), &image), DDS_OK);
  EXPECT_EQ(image.level0[3], 0);
  EXPECT_EQ(image.level0[7], 255);
}

}  // namespace
}  // namespace VYN::KCORE

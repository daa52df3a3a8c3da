/*
 * Builds small TIM2 files in memory and checks what ReadTim2Image makes of them. One test feeds it
 * damaged or unsupported files and compares the return code and the error text; the other reads a
 * direct-colour and an indexed picture and checks the converted pixels. A result of 0 means
 * success, and the pixels come out as 32-bit B, G, R, A in both cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/Tim2Image.h"
#include "TestKit/Sources/TextureFileWriter.h"

namespace VYN::KCORE {
namespace {

// A TIM2 file: header, one 48-byte picture header, pixels, colour table.
std::vector<uint8_t> Tim2(uint8_t version, uint8_t formatId, uint16_t pictures, uint8_t imageType,
                          uint8_t tableType, uint16_t width, uint16_t height, std::vector<uint8_t> pixels,
                          std::vector<uint8_t> table, uint16_t entries) {
  return TEST::Tim2File(version, formatId, pictures, imageType, tableType, width, height, pixels, table, entries);
}

TEST(Tim2Image, HeaderChecksAndTheirMessages) {
  // A file, the code it must be refused with, and a piece of text that the collected errors must
  // contain.
  struct CASE {
    std::vector<uint8_t> file;
    int32_t code;
    const char* message;
  };
  std::vector<uint8_t> badId = Tim2(3, 0, 1, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0);
  badId[0] = 'X';
  std::vector<uint8_t> cut = Tim2(3, 0, 1, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0);
  // The pixels alone take 16 * 16 * 4 = 1024 bytes, so 500 bytes cannot hold them.
  cut.resize(500);
  const CASE cases[] = {
      {badId, 5, "\nBad TIM2 FileID: XIM2"},
      {Tim2(5, 0, 1, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0), 5, "\nBad TIM2 Format Version|Id"},
      {Tim2(3, 0, 2, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0), 5, "\nMultilayer(2) TIM2 file are not supported"},
      {Tim2(4, 1, 1, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0), 5, "\n128bit Alignment"},
      {Tim2(3, 0, 1, 3, 0, 24, 16, std::vector<uint8_t>(1536), {}, 0), 3, ""},
      {Tim2(3, 0, 1, 3, 0, 1536, 0, {}, {}, 0), 3, ""},
      {Tim2(3, 0, 1, 5, 0x03, 16, 16, std::vector<uint8_t>(256), std::vector<uint8_t>(1024), 256), 5, "(CSM1)"},
      {Tim2(3, 0, 1, 4, 0x81, 16, 16, std::vector<uint8_t>(128), std::vector<uint8_t>(32), 16), 5, "16bits Palette"},
      {Tim2(3, 0, 1, 0, 0, 16, 16, {}, {}, 0), 5, ""},
      // A colour table smaller than one palette, and a file cut short.
      {Tim2(3, 0, 1, 4, 0x83, 16, 16, std::vector<uint8_t>(128), std::vector<uint8_t>(32), 16), 5, "smaller"},
      {cut, 5, "Truncated"},
      // Pixel blocks shorter than the pixels their header announces.
      {Tim2(3, 0, 1, 3, 0, 16, 16, std::vector<uint8_t>(1023), {}, 0), 5, "Truncated"},
      {Tim2(3, 0, 1, 3, 0, 16, 16, {}, {}, 0), 5, "Truncated"},
      {Tim2(3, 0, 1, 4, 0x83, 16, 16, std::vector<uint8_t>(127), std::vector<uint8_t>(64), 16), 5, "Truncated"},
  };
  for (const CASE& c : cases) {
    // The image and the error text are new for each row, so text from an earlier row cannot
    // satisfy or spoil a check.
    TIM2_IMAGE image;
    std::string errors;
    EXPECT_EQ(ReadTim2Image(c.file.data(), c.file.size(), &image, &errors), c.code) << c.message;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // Code 3 is returned without any text; here it answers pictures of 24 by 16 and 1536 by 0.
    if (c.code == 3) {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST(Tim2Image, DirectAndIndexedPixels) {
  std::vector<uint8_t> direct(16 * 16 * 4, 0);
  // Red and blue change places on reading: the 1 in byte 0 must arrive in byte 2, and the 3 in
  // byte 2 in byte 0.
  direct[0] = 1, direct[2] = 3, direct[3] = 0x80;
  TIM2_IMAGE image;
  std::vector<uint8_t> directFile = Tim2(3, 0, 1, 3, 0, 16, 16, direct, {}, 0);
  ASSERT_EQ(ReadTim2Image(directFile.data(), directFile.size(), &image, nullptr), 0);
  EXPECT_EQ(image.pixelFormat, 3);
  EXPECT_EQ(image.bitsPerPixel, 32);
  EXPECT_EQ(image.pixels[0], 3);
  EXPECT_EQ(image.pixels[2], 1);
  // 4-bit indices through a 16-entry 32-bit table.
  std::vector<uint8_t> indices(16 * 16 / 2, 0x10);  // pixels 0 then 1
  // Sixteen entries of four bytes. An index byte of 0x10 holds the left pixel in its low half, so
  // the pixels alternate between entries 0 and 1.
  std::vector<uint8_t> table(64, 0);
  table[4] = 9;  // entry 1 red (console order r, g, b, a)
  std::vector<uint8_t> file = Tim2(3, 0, 1, 4, 0x83, 16, 16, indices, table, 16);
  // The image still holds the direct picture, whose second pixel is all zero, so the 9 checked
  // below can only come from this read.
  ASSERT_EQ(ReadTim2Image(file.data(), file.size(), &image, nullptr), 0);
  EXPECT_EQ(image.pixelFormat, 3);
  EXPECT_EQ(image.paletteCount, 1);
  // The 128 index bytes grow to four bytes per pixel. This must hold before the next check indexes
  // the pixels.
  ASSERT_EQ(image.pixels.size(), 16u * 16u * 4u);
  EXPECT_EQ(image.pixels[4 + 2], 9);  // the second pixel's red, as B, G, R, A
}

}  // namespace
}  // namespace VYN::KCORE

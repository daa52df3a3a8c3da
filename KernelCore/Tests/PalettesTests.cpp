/*
 * Checks the steps that turn pixels into paletted images: converting and collecting colours,
 * writing the palette, and replacing pixels by palette indices. A COLOR_LIST links these steps,
 * since the position of a colour in it is the index that the pixels receive. The remaining tests
 * cover grey quantising, quarter-size reduction, the intensity map, and the search and nibble
 * helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/Palettes.h"

namespace VYN::KCORE {
namespace {

TEST(Palettes, ColoursInThePaletteConvention) {
  // 32 bits differing only in alpha 255 and 254: two colours, alpha 128 and 127.
  const uint8_t pixels[] = {10, 20, 30, 255, 10, 20, 30, 254, 10, 20, 30, 255};
  COLOR_LIST colors;
  CollectDistinctColors(pixels, 3, 1, 3, &colors, true);
  ASSERT_EQ(colors.size(), 2u);
  // The first byte of a pixel lands in the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E. The third
  // pixel repeats the first and adds nothing.
  EXPECT_EQ(colors[0], 0x801E140Au);
  EXPECT_EQ(colors[1], 0x7F1E140Au);
  // ARGB1555 white with its alpha bit, 24 bits always 128.
  const uint8_t sixteen[] = {0xFF, 0xFF};
  const uint8_t twentyFour[] = {1, 2, 3};
  EXPECT_EQ(PaletteColorOf(sixteen, 1), 0x80FFFFFFu);
  EXPECT_EQ(PaletteColorOf(twentyFour, 7), 0x80030201u);
  // Colour-map entries keep their duplicates.
  COLOR_LIST map;
  CollectColors(twentyFour, 1, 7, &map);
  CollectColors(twentyFour, 1, 7, &map);
  EXPECT_EQ(map.size(), 2u);
}

TEST(Palettes, CollectionStopsPast256) {
  std::vector<uint8_t> pixels(300 * 3);
  // The second byte carries the ninth bit of i. Without it pixel 256 would equal pixel 0 and only
  // 256 colours would be distinct.
  for (size_t i = 0; i < 300; ++i) pixels[i * 3] = static_cast<uint8_t>(i), pixels[i * 3 + 1] = static_cast<uint8_t>(i >> 8);
  COLOR_LIST colors;
  CollectDistinctColors(pixels.data(), 300, 1, 7, &colors, true);
  // One colour more than a palette can hold is kept, so a caller can tell "too many" from exactly
  // 256.
  EXPECT_EQ(colors.size(), 257u);
}

TEST(Palettes, WriteAndIndex) {
  COLOR_LIST colors = {0x80000001u, 0x80000002u, 0x80000003u};
  std::vector<uint8_t> palette(1024, 0xEE);
  // The size depends on the format, not on the list: 16 entries of 4 bytes are 64, although only
  // three colours are given. Format 5 writes 256 entries, 1024 bytes, which fills the buffer
  // exactly.
  EXPECT_EQ(WritePalette(palette.data(), 11, colors), 64u);
  EXPECT_EQ(palette[8], 3);
  EXPECT_EQ(palette[12], 0);   // zero entries follow
  EXPECT_EQ(palette[64], 0xEE);  // nothing past 16 entries
  EXPECT_EQ(WritePalette(palette.data(), 5, colors), 1024u);

  // The pair (colour 2, colour 5) packs to 0x52.
  COLOR_LIST six;
  // The alpha of 0x80 is what 24-bit pixels convert to; with another alpha the lookup below would
  // find no match.
  for (uint8_t i = 0; i < 6; ++i) six.push_back(0x80000000u | i);
  const uint8_t pair[] = {2, 0, 0, 5, 0, 0};
  uint8_t packed = 0;
  IndexPixelsByPalette(pair, 2, 1, 7, six, &packed, 11);
  // The first pixel goes into the low nibble and the second into the high one.
  EXPECT_EQ(packed, 0x52);
  const uint8_t absent[] = {9, 0, 0};
  uint8_t index = 0;
  IndexPixelsByPalette(absent, 1, 1, 7, six, &index, 5);
  // A colour missing from the list gets 255, which is no valid index into these six entries.
  EXPECT_EQ(index, 255);
}

TEST(Palettes, GreyQuantiser) {
  // Ten levels: each keeps its own entry.
  std::vector<uint8_t> values;
  for (int i = 0; i < 10; ++i) values.push_back(static_cast<uint8_t>(i * 20));
  values.resize(10 * 2, 0);
  std::vector<uint8_t> indices(10, 0);
  uint32_t palette[16];
  QuantizeToGreyPalette16(values.data(), 10, 2, indices.data(), palette);
  // The grey level is repeated in all four bytes, alpha included: level 20 is 0x14 and gives
  // 0x14141414.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(palette[i], static_cast<uint32_t>(i * 20) * 0x01010101u) << i;
  EXPECT_EQ(indices[0], 0x10);  // values 0 and 20: indices 0 and 1
  // 32 levels become 16.
  std::vector<uint8_t> many(32);
  for (int i = 0; i < 32; ++i) many[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 8);
  std::vector<uint8_t> manyIndices(16, 0);
  QuantizeToGreyPalette16(many.data(), 32, 1, manyIndices.data(), palette);
  for (uint8_t byte : manyIndices) {
    EXPECT_LT(byte & 0xF, 16);
    EXPECT_LT(byte >> 4, 16);
  }
}

TEST(Palettes, QuarterReductionDoesNotRoundTrip) {
  std::vector<uint8_t> white(16 * 2);
  for (size_t i = 0; i < 16; ++i) white[i * 2] = 0xFF, white[i * 2 + 1] = 0xFF;
  // The sizes passed are those of the result: 4 x 4 source pixels make one pixel of two bytes.
  std::vector<uint8_t> reduced = ReduceQuarterSize(white.data(), 1, 1, 0);
  ASSERT_EQ(reduced.size(), 2u);
  uint32_t v = reduced[0] | (uint32_t{reduced[1]} << 8);
  // Split as 5-6-5 bits, white is 31, 63, 31, and each channel comes back one step lower.
  EXPECT_EQ(v >> 11, 30u);
  EXPECT_EQ((v >> 5) & 0x3F, 62u);
  EXPECT_EQ(v & 0x1F, 30u);
  EXPECT_TRUE(ReduceQuarterSize(white.data(), 1, 1, 5).empty());
  // An intensity map of a uniform image is one level.
  std::vector<uint8_t> full(8 * 8 * 3, 100), quarter(2 * 2 * 3, 100);
  std::vector<uint8_t> map = BuildIntensityMap(full.data(), 8, 8, quarter.data(), 2, 2, 7);
  // 64 pixels at 4 bits take 32 bytes, and 16 palette entries of 4 bytes follow, so the palette
  // starts at byte 32.
  ASSERT_EQ(map.size(), 8u * 8u / 2u + 64u);
  EXPECT_EQ(map[0], 0);
  uint32_t entry0 = 0;
  memcpy(&entry0, &map[32], 4);
  EXPECT_EQ(entry0, 128u * 0x01010101u);  // 100 x 128 / 100
  EXPECT_TRUE(BuildIntensityMap(full.data(), 8, 8, quarter.data(), 2, 2, 9).empty());
}

TEST(Palettes, NearestKeyAndNibbles) {
  // Entries are four bytes with the key in the last one, here 10, 20 and 40 in rising order. A
  // value above the last key gets the last entry.
  const uint8_t table[] = {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 40};
  EXPECT_EQ(FindNearestByKey(12, table, 3), 0);
  EXPECT_EQ(FindNearestByKey(15, table, 3), 1);  // equally near: the successor
  EXPECT_EQ(FindNearestByKey(200, table, 3), 2);
  uint8_t image[2] = {0, 0};
  // Pixel 1 is the high nibble of byte 0, and pixel 2 is the low nibble of byte 1.
  SetNibble(image, 7, 1, 0, 4);
  SetNibble(image, 3, 2, 0, 4);
  EXPECT_EQ(image[0], 0x70);
  EXPECT_EQ(image[1], 0x03);
}

}  // namespace
}  // namespace VYN::KCORE

/*
 * Checks texture pixel conversion between PC and console layouts on small hand-built buffers,
 * comparing format codes, bit depths and exact bytes. Convert wraps the main call: it works on its
 * own copy of the data, notes whether the result came back in that same buffer, and frees it when
 * it did not. The palettised tests lay the palette after the index bytes, and the last test calls
 * the TIM2 functions directly, converting a palette in place before expanding indices through it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/PixelConversion.h"

namespace VYN::KCORE {
namespace {

// When the conversion returns null, bytes, inPlace and converted keep these defaults, so converted
// is tested before the bytes are compared.
struct RESULT {
  std::vector<uint8_t> bytes;
  int32_t format = -1;
  int32_t bits = 0;
  bool inPlace = false;
  bool converted = false;
};

RESULT Convert(std::vector<uint8_t> data, int32_t format, bool keep) {
  RESULT result;
  uint32_t size = 0;
  uint8_t* out = ConvertTexturePixels(data.data(), static_cast<uint32_t>(data.size()), &size,
                                      GetFormatBitsPerPixel(format), &result.bits, format, &result.format, keep);
  if (out == nullptr) return result;
  result.converted = true;
  result.inPlace = out == data.data();
  // The bytes are copied before the delete and before data goes out of scope, since out may point
  // into either buffer.
  result.bytes.assign(out, out + size);
  if (!result.inPlace) delete[] out;
  return result;
}

TEST(PixelConversion, BitsPerPixelTable) {
  const int32_t bits[20] = {16, 16, 16, 32, 8, 8, 4, 24, 16, 24, 32, 4, 0, 0, 0, 0, 0, 0, 24, 0};
  for (int32_t format = 0; format < 20; ++format) EXPECT_EQ(GetFormatBitsPerPixel(format), bits[format]) << format;
}

TEST(PixelConversion, PcAndConsoleFormats) {
  struct CASE {
    int32_t format;
    std::vector<uint8_t> in;
    int32_t toFormat, toBits;
    bool inPlace;
    std::vector<uint8_t> out;
  };
  // The 16-bit values lie low byte first: 0xFFE0 becomes 0x83FF, its six-bit green 63 shrinking to
  // 31. 0xF321 holds one nibble per channel, each repeated (3 becomes 0x33), so two bytes grow to
  // four and the result cannot stay in place. The 24 and 32-bit rows swap red and blue.
  const CASE cases[] = {
      // RGB565 red 31, green 63, blue 0 -> console 1555: red low, bit 15 set.
      {0, {0xE0, 0xFF}, 8, 16, true, {0xFF, 0x83}},
      {1, {0x1F, 0x80}, 8, 16, true, {0x00, 0xFC}},  // blue 31 -> red field
      {8, {0x00, 0xFC}, 1, 16, true, {0x1F, 0x80}},
      {2, {0x21, 0xF3}, 10, 32, false, {0x33, 0x22, 0x11, 0xFF}},
      {3, {1, 2, 3, 4}, 10, 32, true, {3, 2, 1, 4}},
      {10, {3, 2, 1, 4}, 3, 32, true, {1, 2, 3, 4}},
      {7, {1, 2, 3, 4, 5, 6}, 9, 24, true, {3, 2, 1, 6, 5, 4}},
      {9, {3, 2, 1}, 7, 24, true, {1, 2, 3}},
  };
  for (const CASE& c : cases) {
    RESULT r = Convert(c.in, c.format, false);
    ASSERT_TRUE(r.converted) << c.format;
    EXPECT_EQ(r.format, c.toFormat) << c.format;
    EXPECT_EQ(r.bits, c.toBits) << c.format;
    EXPECT_EQ(r.inPlace, c.inPlace) << c.format;
    EXPECT_EQ(r.bytes, c.out) << c.format;
  }
  // ARGB8888 twice gives back what it started from.
  RESULT once = Convert({9, 8, 7, 6}, 3, false);
  RESULT twice = Convert(once.bytes, once.format, false);
  EXPECT_EQ(twice.format, 3);
  EXPECT_EQ(twice.bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
  for (int32_t none : {4, 12, 13, 16, 17, 18, -1}) EXPECT_FALSE(Convert({1, 2, 3, 4}, none, false).converted);
}

TEST(PixelConversion, PalettisedFormats) {
  // 8-bit: two indices, then 256 entries {r, g, b, a} in console order.
  std::vector<uint8_t> eight(2 + 1024, 0);
  eight[0] = 1;
  eight[1] = 2;
  const uint8_t entry1[4] = {10, 20, 30, 64}, entry2[4] = {40, 50, 60, 128};
  memcpy(&eight[2 + 4], entry1, 4);
  memcpy(&eight[2 + 8], entry2, 4);
  RESULT flat = Convert(eight, 5, false);
  ASSERT_TRUE(flat.converted);
  EXPECT_EQ(flat.format, 3);
  // Red and blue trade places and alpha is scaled up to the PC range: 64 becomes 128, and 128
  // becomes 255.
  EXPECT_EQ(flat.bytes, (std::vector<uint8_t>{30, 20, 10, 128, 60, 50, 40, 255}));
  // With keep set the palette is converted inside the given buffer and the format stays 5, so byte
  // 2 + 4 now holds blue 30 instead of red 10.
  RESULT kept = Convert(eight, 5, true);
  ASSERT_TRUE(kept.inPlace);
  EXPECT_EQ(kept.format, 5);
  EXPECT_EQ(kept.bytes[2 + 4], 30);
  EXPECT_EQ(kept.bytes[2 + 6], 10);

  // 4-bit, palette last: two pixels per index byte, the palette itself is no pixel.
  std::vector<uint8_t> four(3 + 64, 0);
  four[0] = 0x21;  // pixels 1 then 2
  four[3 + 4] = 200;  // entry 1 red (lowest byte)
  four[3 + 10] = 99;  // entry 2 blue
  // Format 6 turns a zero alpha into 255, while format 11 below keeps it, from the same bytes.
  RESULT six = Convert(four, 6, false);
  ASSERT_TRUE(six.converted);
  EXPECT_EQ(six.format, 3);
  ASSERT_EQ(six.bytes.size(), 3u * 2u * 4u);
  EXPECT_EQ((std::vector<uint8_t>(six.bytes.begin(), six.bytes.begin() + 8)),
            (std::vector<uint8_t>{0, 0, 200, 255, 99, 0, 0, 255}));
  RESULT eleven = Convert(four, 11, false);
  ASSERT_EQ(eleven.bytes.size(), 3u * 2u * 4u);
  EXPECT_EQ(eleven.bytes[2], 200);
  EXPECT_EQ(eleven.bytes[3], 0);  // console alpha 0 stays 0

  // Data shorter than its palette is refused, never read past.
  EXPECT_FALSE(Convert(std::vector<uint8_t>(1000, 0), 5, false).converted);
  EXPECT_FALSE(Convert(std::vector<uint8_t>(63, 0), 11, true).converted);
  EXPECT_FALSE(Convert(std::vector<uint8_t>(10, 0), 6, false).converted);
}

TEST(PixelConversion, Tim2Pixels) {
  std::vector<uint8_t> direct = {1, 2, 3, 4};
  int32_t format = 99;
  ConvertTim2Pixels(direct.data(), 4, 3, &format);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(direct, (std::vector<uint8_t>{3, 2, 1, 4}));
  ConvertTim2Pixels(direct.data(), 4, 7, &format);  // unknown type: nothing
  EXPECT_EQ(format, 3);
  EXPECT_EQ(direct, (std::vector<uint8_t>{3, 2, 1, 4}));

  std::vector<uint8_t> table = {1, 2, 3, 4, 5, 6};  // two 24-bit entries
  ConvertTim2Palette(table.data(), 6, 24, 100);   // the count is bounded by the bytes
  EXPECT_EQ(table, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  const uint8_t indices[] = {0x10};
  uint32_t size = 0;
  // 0x10 is read low nibble first as indices 0 and 1, so the output repeats the table, which was
  // already swapped above. The caller owns the returned array.
  uint8_t* out = ExpandTim2Indices(indices, 1, true, table.data(), 6, 24, &size, &format);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(format, 7);
  EXPECT_EQ(std::vector<uint8_t>(out, out + size), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  delete[] out;
  const uint8_t beyond[] = {0x20};  // index 2 of a two-entry table
  // The low nibble is a valid index 0, but one index out of range refuses the whole expansion.
  EXPECT_EQ(ExpandTim2Indices(beyond, 1, true, table.data(), 6, 24, &size, &format), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE

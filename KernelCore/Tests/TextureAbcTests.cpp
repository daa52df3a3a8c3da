/*
 * Checks the pixel format tables and the texture size rules against fixed expected numbers. The
 * PixelFormats tests look up a pack and an unpack function by format number, send one colour
 * through both, and then check the arithmetic underneath: luminance, bit expansion and reduction,
 * and the mapping between format numberings. The TextureAbc test installs its own render context,
 * because surface sizes depend on the limits the context reports, and releases it again before
 * asking a plain texture for its level counts. Most cases are table rows, so a new format or edge
 * case usually means a new row.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureAbc.h"

namespace VYN::KCORE {
namespace {

// One colour sent through a format: the input, the bytes it must pack to, and the colour that must
// come back. The two colours differ wherever the format drops bits or whole channels.
struct PACK_CASE {
  int32_t format;
  uint8_t r, g, b, a;
  uint32_t packed;  // little-endian bytes of the pixel
  int32_t bytes;
  bool notOpaque;
  uint8_t ur, ug, ub, ua;  // what unpack gives back
};

TEST(PixelFormats, PackAndUnpackFollowTheTable) {
  // In the second row of format 3, 128 becomes 15 of 31 in red and blue and 31 of 63 in green, so
  // the pixel is 0x7BEF. Unpacking gives 15 * 255 / 31 = 123 and 31 * 255 / 63 = 125, both
  // truncated.
  const PACK_CASE cases[] = {
      {0, 10, 20, 30, 40, 0x0A141E, 3, false, 10, 20, 30, 255},
      {1, 10, 20, 30, 40, 0x280A141E, 4, true, 10, 20, 30, 40},
      {1, 10, 20, 30, 255, 0xFF0A141E, 4, false, 10, 20, 30, 255},
      {2, 10, 20, 30, 40, 0x000A141E, 4, false, 10, 20, 30, 255},
      {3, 255, 255, 255, 255, 0xFFFF, 2, false, 255, 255, 255, 255},
      {3, 128, 128, 128, 255, 0x7BEF, 2, false, 123, 125, 123, 255},
      {4, 255, 0, 255, 0, 0x7C1F, 2, false, 255, 0, 255, 255},
      {5, 255, 255, 255, 0, 0x7FFF, 2, true, 255, 255, 255, 0},
      {5, 0, 0, 0, 1, 0x8000, 2, false, 0, 0, 0, 255},
      {6, 255, 0, 0, 128, 0x7F00, 2, true, 255, 0, 0, 119},
      {7, 255, 255, 255, 0, 0xFF, 1, false, 255, 255, 255, 255},
      {8, 1, 2, 3, 77, 77, 1, true, 0, 0, 0, 77},
      {9, 255, 0, 0, 255, 0xFFE0, 2, false, 255, 0, 0, 255},
      {10, 0, 255, 0, 0, 0x00F0, 2, false, 0, 255, 0, 255},
      {11, 255, 255, 255, 255, 254, 1, false, 254, 254, 254, 255},  // white is 254
      {12, 255, 255, 255, 9, 0x09FE, 2, true, 254, 254, 254, 9},
      {13, 255, 255, 255, 0x80, 0x8F, 1, true, 255, 255, 255, 136},
      {14, 1, 2, 3, 42, 42, 1, true, 42, 42, 42, 42},
  };
  for (const PACK_CASE& c : cases) {
    PIXEL_PACK pack = GetPixelPack(c.format);
    PIXEL_UNPACK unpack = GetPixelUnpack(c.format);
    ASSERT_NE(pack, nullptr) << c.format;
    ASSERT_NE(unpack, nullptr) << c.format;
    // The filler value makes a write beyond a short pixel visible in the check below.
    uint8_t pixel[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(pack(pixel, c.r, c.g, c.b, c.a), c.notOpaque) << c.format;
    // Starts at zero because only the pixel's own bytes are copied in; the upper bytes must stay 0
    // to match the table. The copy puts the first byte lowest, so the comparison relies on a
    // little-endian machine.
    uint32_t packed = 0;
    memcpy(&packed, pixel, static_cast<size_t>(c.bytes));
    EXPECT_EQ(packed, c.packed) << c.format;
    // A four-byte pixel fills the buffer and leaves no filler byte to look at.
    if (c.bytes < 4) {
      EXPECT_EQ(pixel[c.bytes], 0xEE) << c.format << ": writes past the pixel";
    }
    uint8_t r, g, b, a;
    unpack(pixel, &r, &g, &b, &a);
    EXPECT_EQ(r, c.ur) << c.format;
    EXPECT_EQ(g, c.ug) << c.format;
    EXPECT_EQ(b, c.ub) << c.format;
    EXPECT_EQ(a, c.ua) << c.format;
  }
  // Numbers without a pixel function must give null from both lookups, so a caller has to test the
  // result before calling it.
  for (int32_t none : {15, 16, 17, 18, 19, 20, 21, 23, -1}) {
    EXPECT_EQ(GetPixelPack(none), nullptr) << none;
    EXPECT_EQ(GetPixelUnpack(none), nullptr) << none;
  }
}

// Colours whose weighted sum lies at or near a whole number: the weights
// are doubles a little off their decimal values, so exact decimal sums may
// truncate either way, and only the double weights summed without rounding
// each step tell which.
TEST(PixelFormats, LuminanceTruncatesTheDoubleWeightedSumAtTheRoundingEdges) {
  struct CASE {
    uint8_t r, g, b, luminance;
  };
  // With the usual weights 0.299, 0.587 and 0.114, both (0, 2, 209) and (101, 1, 151) have whole
  // decimal sums, 25 and 48. The first must give 25 and the second 47, so adding a rounding step
  // or changing the order of the sum can break single rows.
  const CASE cases[] = {
      {0, 0, 0, 0},       {1, 1, 1, 0},        {255, 255, 255, 254},  // white just below 255
      {255, 0, 0, 76},    {0, 2, 209, 25},     {0, 6, 127, 18},       {0, 12, 254, 36},
      {51, 5, 244, 46},   {53, 7, 246, 48},    {101, 1, 151, 47},     {101, 5, 69, 40},
      {101, 15, 114, 51}, {5, 59, 148, 52},    {21, 93, 45, 65},      {0, 158, 11, 93},
  };
  for (const CASE& c : cases) {
    // The channels are widened to int because a stream prints uint8_t as a character.
    EXPECT_EQ(Luminance(c.r, c.g, c.b), c.luminance) << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
}

TEST(PixelFormats, ExpansionAndReductionTables) {
  EXPECT_EQ(ExpandBits(1, 2), 85);
  EXPECT_EQ(ExpandBits(2, 2), 170);
  // These are v * 255 / 7 truncated: 2 gives 72.86 and so 72. Repeating the bit pattern instead
  // would give 73.
  const uint8_t x3[8] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(ExpandBits(v, 3), x3[v]);
  for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(ExpandBits(v, 4), 17 * v);
  // Reduction scales and truncates as well: 128 * 31 / 255 is 15.56 and gives 15, where a plain
  // shift by 3 would give 16.
  EXPECT_EQ(ReduceBits(128, 5), 15);
  EXPECT_EQ(ReduceBits(255, 6), 63);
}

TEST(PixelFormats, NumberingsAndFormatInfo) {
  struct CASE {
    int32_t pixelFormat, deviceFormat;
    bool uncompressed;
  };
  const CASE cases[] = {{0, 3, true},   {1, 5, true},   {8, 5, true},   {2, 6, true},  {5, 14, true},
                        {6, 16, true},  {7, 0, true},   {9, 0, true},   {12, 17, false}, {14, 19, false},
                        {16, 21, false}, {18, 22, true}, {3, 1, true},   {13, 1, true}};
  for (const CASE& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails.
    bool uncompressed = !c.uncompressed;
    EXPECT_EQ(GetDeviceFormatOfPixelFormat(c.pixelFormat, &uncompressed), c.deviceFormat) << c.pixelFormat;
    EXPECT_EQ(uncompressed, c.uncompressed) << c.pixelFormat;
  }
  bool unchanged = true;
  // For 17 the flag goes in as true and must still be true afterwards.
  EXPECT_EQ(GetDeviceFormatOfPixelFormat(17, &unchanged), 11);
  EXPECT_TRUE(unchanged);
  struct INFO {
    int32_t format, bytes;
    bool alpha;
  };
  const INFO infos[] = {{0, 3, false}, {2, 4, false}, {3, 2, false}, {4, 2, false}, {10, 2, false},
                        {5, 2, true},  {6, 2, true},  {9, 2, true},  {12, 2, true}, {7, 1, false},
                        {11, 1, false}, {8, 1, true}, {13, 1, true}, {19, 1, true}, {21, 1, true},
                        {17, 1, false}, {22, 3, false}, {1, 4, true}, {14, 4, true}, {18, 4, true}};
  for (const INFO& i : infos) {
    int32_t bytes = 0;
    bool alpha = false;
    TEXTURE_ABC::GetFormatInfo(i.format, &bytes, &alpha);
    EXPECT_EQ(bytes, i.bytes) << i.format;
    EXPECT_EQ(alpha, i.alpha) << i.format;
  }
  int32_t device = -1, bytes = 0;
  bool alpha = false;
  // The code holds its four characters with the first in the lowest byte: 0x44 is 'D', 0x58 'X',
  // 0x54 'T' and 0x33 '3'.
  ASSERT_TRUE(GetDeviceFormatOfSurface(0x33545844, &device, &bytes, &alpha));  // DXT3
  EXPECT_EQ(device, 19);
  EXPECT_TRUE(alpha);
  EXPECT_FALSE(GetDeviceFormatOfSurface(0x32545844, &device, &bytes, &alpha));  // DXT2: not a device format
  EXPECT_EQ(GetDeviceFormat(17), 0x31545844u);
  EXPECT_EQ(GetDeviceFormat(15), 0u);
}

// Render context with fixed limits of 2048 by 2048, whose square-only answer can be switched while
// it is installed.
class SQUARE_CONTEXT : public RENDER_CONTEXT {
 public:
  void GetTextureLimits(uint32_t* maxWidth, uint32_t* maxHeight, bool* squareOnly) const override {
    *maxWidth = *maxHeight = 2048;
    *squareOnly = square;
  }
  bool square = false;
};

TEST(TextureAbc, SurfaceSizesAndLevelCounts) {
  // Drops a manager that an earlier test may have left, so the sizes below come from this context.
  RENDER_MANAGER::Release();
  auto* context = new SQUARE_CONTEXT;
  RENDER_MANAGER::Create(context);
  int32_t w = 0, h = 0;
  // Each side goes up to the next power of two: 300 to 512 and 200 to 256. Below, 5000 would go to
  // 8192 and is held at the limit of 2048.
  TEXTURE_ABC::GetSurfaceSize(300, 200, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  TEXTURE_ABC::GetSurfaceSize(1, 5000, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2048);
  context->square = true;
  // With square surfaces only, the shorter side follows the longer one, so 200 now gives 512.
  TEXTURE_ABC::GetSurfaceSize(300, 200, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  // The test never deletes the context itself and must not use the pointer after this call.
  RENDER_MANAGER::Release();

  TEXTURE_ABC texture;
  EXPECT_EQ(texture.GetMipLevelCount(1024, 512, 255, false), 1);  // not mipmapped
  texture.SetFlags(TEXTURE_FLAG_MIPMAPPED);
  // The counts fit halving the longer side down to 16: 1024, 512, 256, 128, 64, 32, 16 makes 7
  // levels, and 256 makes 5.
  EXPECT_EQ(texture.GetMipLevelCount(1024, 512, 255, false), 7);
  EXPECT_EQ(texture.GetMipLevelCount(256, 256, 255, false), 5);
  EXPECT_EQ(texture.GetMipLevelCount(16, 16, 255, false), 1);
  // The third argument caps the count, but a cap of 0 still leaves one level.
  EXPECT_EQ(texture.GetMipLevelCount(1024, 512, 3, false), 3);
  EXPECT_EQ(texture.GetMipLevelCount(1024, 512, 0, false), 1);
  // With the last argument true, the width holds six squares side by side, so the count is that of
  // one 256 square: 5, not the 7 that 1536 would suggest.
  EXPECT_EQ(texture.GetMipLevelCount(6 * 256, 256, 255, true), 5);
  EXPECT_EQ(texture.GetMemorySize(), 48u);
}

}  // namespace
}  // namespace VYN::KCORE

// The glyph table of a bitmap font and the colour helpers defined with the
// render pipeline: conversions, clamps, component arithmetic, the text form
// of a colour, and the view matrix's column scaling.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "KernelCore/Sources/Display/DisplayFontData.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Tests/FileTestSupport.h"

namespace VYN {
namespace {

using KCORE::DISPLAY_FONT_DATA;
using KCORE::FONT_GLYPH;

// Codes start at 33: a glyph's index is its code minus 33, so code 33 is index 0 and code 255 is
// index 222, the last of 223 records. Writes by code and by index must land in the same table.
TEST(DisplayFontData, GlyphsAreAddressedByIndexOrCodeAndNothingOutsideTheTable) {
  DISPLAY_FONT_DATA font;
  EXPECT_EQ(font.GetTexture(), nullptr);
  EXPECT_EQ(font.GetSpaceWidth(), 0);
  EXPECT_EQ(font.GetIntMetric(), 0);
  EXPECT_EQ(font.GetFloatMetric(), 0.0f);
  font.SetGlyphAt(33, 1, 2, 3, 4, 5);
  const FONT_GLYPH& bang = font.GetGlyph(0);  // '!'
  EXPECT_EQ(bang.left, 1);
  EXPECT_EQ(bang.offset, 5);
  font.SetGlyph(0, 6, 7, 8, 9, 10);
  EXPECT_EQ(font.GetGlyph(0).left, 6);
  font.SetGlyphAt(255, 11, 12, 13, 14, 15);
  EXPECT_EQ(font.GetGlyph(222).bottom, 14);

  // Indexes outside 0..222 read an empty record and write nothing.
  for (int32_t index : {-1, 223, 255, 256 + 0, -34, 1 << 30}) {
    // Writing before reading matters: if a refused write landed in the empty record that bad
    // indexes read, the 99s would show up here.
    font.SetGlyph(index, 99, 99, 99, 99, 99);
    const FONT_GLYPH& g = font.GetGlyph(index);
    EXPECT_EQ(g.left | g.right | g.top | g.bottom | g.offset, 0) << index;
  }
  // The codes just outside the range: 32 would be index -1 and 256 index 223. Neither may touch
  // the first or last glyph, checked next.
  font.SetGlyphAt(32, 99, 99, 99, 99, 99);
  font.SetGlyphAt(256, 99, 99, 99, 99, 99);
  EXPECT_EQ(font.GetGlyph(0).left, 6);
  EXPECT_EQ(font.GetGlyph(222).left, 11);
  for (int32_t i = 1; i < 222; ++i) EXPECT_EQ(font.GetGlyph(i).left, 0) << i;
}

TEST(ColourHelpers, PackingClampsAndTruncates) {
  struct CASE {
    COLOR_FLOAT in;  // a, r, g, b
    uint8_t a, r, g, b;
  };
  // Each component is limited to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and
  // so 127, 0.999 gives 254.7 and so 254, 0.0039 gives 0.99 and so 0, 0.004 gives 1.02 and so 1.
  const CASE cases[] = {
      {COLOR_FLOAT(1.0f, 1.5f, -0.2f, 0.5f), 255, 255, 0, 127},
      {COLOR_FLOAT(0.0f, 0.999f, 0.0039f, 0.004f), 0, 254, 0, 1},
      {COLOR_FLOAT(-0.0f, 2.0f, 1.0f, 0.0f), 0, 255, 255, 0},
  };
  for (const CASE& c : cases) {
    COLOR out(0u);
    out.FromColorFloat(c.in);
    EXPECT_EQ(out.GetA(), c.a);
    EXPECT_EQ(out.GetR(), c.r);
    EXPECT_EQ(out.GetG(), c.g);
    EXPECT_EQ(out.GetB(), c.b);
  }
  // Integer components come in the order a, r, g, b and are limited to 0..255 before packing: 300
  // becomes FF, -5 becomes 00.
  EXPECT_EQ(COLOR::FromInts(300, -5, 128, 255).value, 0xFF0080FFu);
  int32_t a = -1, r = 256, g = 7, b = 1 << 20;
  ClampColorInts(a, r, g, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 7);
  EXPECT_EQ(b, 255);

  const float inf = std::numeric_limits<float>::infinity();
  COLOR_FLOAT f(-0.0f, 1.0000001f, inf, 0.25f);
  f.Clamp();
  EXPECT_EQ(f.a, 0.0f);
  // The comparison above cannot tell -0 from +0, since they compare equal; only the sign bit shows
  // it.
  EXPECT_FALSE(std::signbit(f.a)) << "-0 becomes +0";
  EXPECT_EQ(f.r, 1.0f);
  EXPECT_EQ(f.g, 1.0f);
  EXPECT_EQ(f.b, 0.25f);
  COLOR_FLOAT n(-inf, -1e-30f, 1.0f, 0.0f);
  n.Clamp();
  EXPECT_EQ(n.a, 0.0f);
  EXPECT_EQ(n.r, 0.0f);
  EXPECT_EQ(n.g, 1.0f);
}

TEST(ColourHelpers, ComponentArithmetic) {
  COLOR_FLOAT x(0.5f, 0.1f, 0.2f, 0.3f);
  COLOR_FLOAT y(2.0f, 3.0f, 4.0f, 5.0f);
  COLOR_FLOAT product;
  x.Mul(product, y);
  EXPECT_FLOAT_EQ(product.a, 1.0f);
  EXPECT_FLOAT_EQ(product.r, 0.3f);
  EXPECT_FLOAT_EQ(product.g, 0.8f);
  EXPECT_FLOAT_EQ(product.b, 1.5f);
  // Add and Scale change the object itself and do not clamp: alpha is (1.0 + 0.5) * 2 = 3.0, blue
  // (1.5 + 0.3) * 2 = 3.6.
  product.Add(x).Scale(2.0f);
  EXPECT_FLOAT_EQ(product.a, 3.0f);
  EXPECT_FLOAT_EQ(product.b, 3.6f);
  COLOR_FLOAT copy;
  copy.Copy(x);
  EXPECT_TRUE(copy.IsEqual(x));
}

// The value, then its components apart (the writer's separators are
// written), so the text reads back.
TEST(ColourHelpers, TheTextFormOfAColourIsItsDecimalValueThenItsComponents) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder / "colour.txt";
  {
    // The inner scope destroys the stream before the file is read back.
    KCORE::FILE_TEXT_STREAM stream(path.c_str(), KCORE::FILE_STREAM::MODE_WRITE);
    ASSERT_TRUE(stream.IsValid());
    COLOR(0x80FF2001u).WriteText(stream);
  }
  EXPECT_EQ(TEST::ReadBytes(path), "2164203521 128 255 32 1");
}

TEST(MatrixHelpers, ColumnScalingFlipsTheViewsZAxis) {
  // Each column is scaled by the matching component and the fourth stays as it is: the last row
  // 10, 11, 12, 1 becomes 10, 22, -12, 1.
  MATRIX view(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1);
  view.ScaleColumns(VECTOR(1.0f, 2.0f, -1.0f));
  const MATRIX expected(1, 4, -3, 0, 4, 10, -6, 0, 7, 16, -9, 0, 10, 22, -12, 1);
  EXPECT_TRUE(view.IsEqual(expected));
}

}  // namespace
}  // namespace VYN

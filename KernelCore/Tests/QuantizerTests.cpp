/*
 * Checks the conversion of doubles to scaled 8 and 16-bit integers, and a test for memory filled
 * with one byte value. Each quantizer has two forms that must agree on the value: one writes
 * through a pointer and reports whether the input fitted, the other returns the value alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "KernelCore/Sources/Tools/Quantizers.h"

namespace VYN {
namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// fitted is false when the value had to be saturated or the input was not a number.
struct QuantizeCase {
  double x;
  int32_t value;
  bool fitted;
};

// The product is cut toward zero before the range is judged: 1.007 * 127 = 127.889 still fits as
// 127, while 1.008 * 127 = 128.016 does not. Likewise -1.01 gives -128 and fits, so the negative
// side reaches one step further.
TEST(Quantizers, Signed8ScalesBy127AndSaturates) {
  const QuantizeCase cases[] = {
      {1.0, 127, true},      {2.0, 127, false},      {-1.0, -127, true},
      {-1.01, -128, true},   {-1.1, -128, false},    {0.0, 0, true},
      {0.5, 63, true},       {-0.5, -63, true},      {1.007, 127, true},
      {1.008, 127, false}, {1e300, 127, false},  {-1e300, -128, false},
      {INFINITE, 127, false}, {-INFINITE, -128, false}, {NOT_A_NUMBER, 0, false},
  };
  for (const QuantizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    char out = 99;
    EXPECT_EQ(QuantizeSigned8(c.x, &out), c.fitted);
    EXPECT_EQ(static_cast<int32_t>(out), c.value);
    EXPECT_EQ(static_cast<int32_t>(QuantizeSigned8Value(c.x)), c.value);
  }
}

// 256.0 * 128 = 32768 is one too many, but -256.0 lands exactly on -32768 and fits.
TEST(Quantizers, Signed16ScalesBy128AndSaturates) {
  const QuantizeCase cases[] = {
      {1.0, 128, true},           {256.0, 32767, false},     {-256.0, -32768, true},
      {-256.01, -32768, false},   {255.99, 32766, true},     {-0.007, 0, true},
      {0.0078125, 1, true},       {1e300, 32767, false},     {-INFINITE, -32768, false},
      {NOT_A_NUMBER, 0, false},
  };
  for (const QuantizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    int16_t out = 99;
    EXPECT_EQ(QuantizeSigned16(c.x, &out), c.fitted);
    EXPECT_EQ(static_cast<int32_t>(out), c.value);
    EXPECT_EQ(static_cast<int32_t>(QuantizeSigned16Value(c.x)), c.value);
  }
}

TEST(Quantizers, IsMemoryFilledWith) {
  const unsigned char zeros[] = {0, 0, 0, 0};
  const unsigned char oneSet[] = {0, 0, 1, 0};
  const unsigned char lastSet[] = {0xFF, 0xFF, 0xFF, 0xFE};
  const unsigned char ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(IsMemoryFilledWith(zeros, 0, 4));
  EXPECT_FALSE(IsMemoryFilledWith(oneSet, 0, 4));
  EXPECT_TRUE(IsMemoryFilledWith(oneSet, 0, 2));
  EXPECT_FALSE(IsMemoryFilledWith(zeros, 1, 4));
  EXPECT_FALSE(IsMemoryFilledWith(lastSet, static_cast<char>(0xFF), 4));
  EXPECT_TRUE(IsMemoryFilledWith(lastSet, static_cast<char>(0xFF), 3));
  EXPECT_TRUE(IsMemoryFilledWith(ones, static_cast<char>(0xFF), 5));
  // A length of 0 is true for any value, even with a null pointer; null with a length is false.
  EXPECT_TRUE(IsMemoryFilledWith(oneSet, 1, 0));
  EXPECT_TRUE(IsMemoryFilledWith(nullptr, 1, 0));
  EXPECT_FALSE(IsMemoryFilledWith(nullptr, 0, 4));
}

}  // namespace
}  // namespace VYN

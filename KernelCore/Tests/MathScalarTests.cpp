/*
 * Pins down the scalar helpers at the values where they are easiest to break: tolerance limits,
 * empty ranges, NaN, infinity and numbers that do not fit the target width. Most tests run a table
 * of inputs through one function, and the dequantisers are fed by the quantisers to bound the
 * error of the round trip. The later tests work on state shared by the whole process, namely the
 * registered log output, SimdEnabled, the time source and the random generator. They therefore
 * remove what they install and end with the generator seeded with 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KernelCore/Sources/Math/CpuFeatures.h"
#include "KernelCore/Sources/Math/Scalar.h"

using namespace VYN;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(MathScalar, FloatEqualsWithinIsStrictAndAbsolute) {
  EXPECT_TRUE(FloatEqualsWithin(1.0f, 1.000005f, 0.00001f));
  EXPECT_FALSE(FloatEqualsWithin(1.0f, 1.00002f, 0.00001f));
  EXPECT_FALSE(FloatEqualsWithin(0.0f, 0.5f, 0.5f));  // strict
  // The same differences with the operands swapped: the bound holds on both
  // sides of b.
  EXPECT_TRUE(FloatEqualsWithin(1.000005f, 1.0f, 0.00001f));
  EXPECT_FALSE(FloatEqualsWithin(1.00002f, 1.0f, 0.00001f));
  EXPECT_FALSE(FloatEqualsWithin(0.5f, 0.0f, 0.5f));
  EXPECT_TRUE(FloatEqualsWithin(0.0f, -0.0f, 0.0001f));
  EXPECT_FALSE(FloatEqualsWithin(kInf, kInf, 1.0f));  // inf - inf is NaN
  EXPECT_TRUE(FloatEqualsWithin(-3.0f, -3.0f, 0.0001f));
  // NaN is not near anything, itself included, because each comparison with it is false.
  EXPECT_FALSE(FloatEqualsWithin(kNaN, kNaN, 1.0f));
}

TEST(MathScalar, RoundToDecimalsLeavesHalvesAndRoundsNegativesTowardZero) {
  struct Case {
    double x;
    int32_t decimals;
    double expected;
  };
  // An exact half stays down: 1.25 becomes 12.5 and then 12. A negative value loses its fraction,
  // so -1.26 becomes -12.6 and then -12, not -13.
  const Case cases[] = {
      {1.26, 1, 1.3}, {1.25, 1, 1.2}, {-1.26, 1, -1.2}, {2.0, 0, 2.0}, {2.7, 0, 3.0}, {0.123456, 3, 0.123},
  };
  // The small tolerance is there because values such as 1.3 have no exact binary form.
  for (const Case& c : cases) EXPECT_NEAR(RoundToDecimals(c.x, c.decimals), c.expected, 1e-12) << c.x;
}

TEST(MathScalar, RangeQuantisersWrapOutOfRangeValuesAndNeverFail) {
  struct Case {
    float x, min, max;
    uint16_t q16;
    uint8_t q8;
  };
  // The position in the range is scaled by 65535 or 255, cut to a whole number and reduced to its
  // low bits. For 14 in [2, 10] that is 1.5 x 65535 = 98302, less 65536 = 32766, and in 8 bits 382
  // - 256 = 126. For -2 it is -32767, which wraps to 32769, and -127, which wraps to 129.
  const Case cases[] = {
      {5.0f, 2.0f, 2.0f, 0, 0},           // empty range
      {5.0f, 3.0f, 2.0f, 0, 0},           // reversed range
      {10.0f, 2.0f, 10.0f, 65535, 255},   // max
      {2.0f, 2.0f, 10.0f, 0, 0},          // min
      {14.0f, 2.0f, 10.0f, 32766, 126},   // min + 1.5 (max - min): wraps
      {-2.0f, 2.0f, 10.0f, 32769, 129},   // below min: low bits of a negative value
      {kNaN, 0.0f, 1.0f, 0, 0},           // NaN
      {kInf, 0.0f, 1.0f, 65535, 255},     // saturates at the 64-bit maximum, low bits all set
      {-kInf, 0.0f, 1.0f, 0, 0},          // saturates at the 64-bit minimum, low bits clear
      {1e30f, 0.0f, 1.0f, 65535, 255},    // beyond the 64-bit range
      {0.5f, 0.0f, kNaN, 0, 0},           // NaN range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuantizeRange16(c.x, c.min, c.max), c.q16) << c.x << " in [" << c.min << ", " << c.max << "]";
    EXPECT_EQ(QuantizeRange8(c.x, c.min, c.max), c.q8) << c.x << " in [" << c.min << ", " << c.max << "]";
  }
}

TEST(MathScalar, UnitQuantisersTruncateAndWrap) {
  EXPECT_EQ(QuantizeUnit16(1.0f), 65535);
  // 0.5 x 65535 = 32767.5 and the fraction is dropped, not rounded.
  EXPECT_EQ(QuantizeUnit16(0.5f), 32767);
  EXPECT_EQ(QuantizeUnit16(2.0f), 65534);  // 131070 & 0xFFFF
  EXPECT_EQ(QuantizeUnit16(kNaN), 0);
  EXPECT_EQ(QuantizeUnit8(1.0f), 255);
  EXPECT_EQ(QuantizeUnit8(0.5f), 127);
  EXPECT_EQ(QuantizeUnit8(-1.0f), 1);  // -255 wraps to 1
  EXPECT_EQ(QuantizeUnit8(kNaN), 0);
}

TEST(MathScalar, DequantisersInvertTheQuantisersWithinOneStep) {
  for (float x = -4.0f; x <= 6.0f; x += 0.37f) {
    const float d16 = DequantizeRange16(QuantizeRange16(x, -4.0f, 6.0f), -4.0f, 6.0f);
    // The quantiser cuts downwards, so the value read back lies at or below x by at most one step,
    // here 10 / 65535 or 10 / 255. The lower bound of almost zero would fail if it rounded to the
    // nearest step.
    EXPECT_LE(x - d16, 10.0f / 65535.0f + 1e-6f);
    EXPECT_GE(x - d16, -1e-6f);
    const float d8 = DequantizeRange8(QuantizeRange8(x, -4.0f, 6.0f), -4.0f, 6.0f);
    EXPECT_LE(x - d8, 10.0f / 255.0f + 1e-6f);
    EXPECT_GE(x - d8, -1e-6f);
  }
  EXPECT_FLOAT_EQ(DequantizeUnit16(65535), 1.0f);
  EXPECT_FLOAT_EQ(DequantizeUnit8(255), 1.0f);
  EXPECT_FLOAT_EQ(DequantizeRange16(0, 2.0f, 10.0f), 2.0f);
  EXPECT_FLOAT_EQ(DequantizeRange8(255, 2.0f, 10.0f), 10.0f);
}

TEST(MathScalar, ByteSwapReversesTheFourBytes) { EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u); }

TEST(MathScalar, Log2OfPowerOfTwoAnswersZeroForEveryOtherNumber) {
  struct Case {
    int32_t n, expected;
  };
  // A result of 0 is ambiguous, being both the true answer for 1 and the answer for numbers that
  // are no power of two. INT32_MIN has a single bit set but is negative, so it gives 0 too.
  const Case cases[] = {{2, 1},  {4, 2},  {1024, 10}, {1 << 30, 30}, {1, 0},          {6, 0},
                        {0, 0},  {-2, 0}, {-1024, 0}, {3, 0},        {INT32_MIN, 0}, {12, 0}};
  for (const Case& c : cases) EXPECT_EQ(Log2OfPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(MathScalar, ACosClampsItsEndPoints) {
  // The smallest step above 1, as rounding in a dot product can produce, where a plain acos would
  // return NaN.
  EXPECT_EQ(ClampedACos(1.0000001f), 0.0f);
  EXPECT_EQ(ClampedACos(1.0f), 0.0f);
  EXPECT_EQ(ClampedACos(-1.0f), 3.1415927f);
  EXPECT_EQ(ClampedACos(-7.0f), 3.1415927f);
  EXPECT_NEAR(ClampedACos(0.0f), 1.5707964f, 1e-7f);
  EXPECT_NEAR(ClampedACos(0.5f), 1.0471976f, 1e-6f);
}

TEST(MathScalar, PowFloatRoundsToFloat) {
  // The arguments are doubles and the result is a float, so 10 to the power -1 must be exactly the
  // float nearest to 0.1.
  EXPECT_EQ(PowFloat(2.0, 10.0), 1024.0f);
  EXPECT_EQ(PowFloat(10.0, -1.0), 0.1f);
}

TEST(MathScalar, CpuFeatureQueryReportsWhatThisProcessorHas) {
  // The mask below drops the remaining bits, which differ from one processor to the next.
  const uint32_t features = QueryCpuFeatures();
  // Every x86-64 processor has SSE2 and therefore MMX and SSE.
  EXPECT_EQ(features & (CPU_FEATURE_MMX | CPU_FEATURE_SSE | CPU_FEATURE_SSE2),
            uint32_t(CPU_FEATURE_MMX | CPU_FEATURE_SSE | CPU_FEATURE_SSE2));
}

#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"

namespace {
class CapturingSink : public KRN::I_OUTPUT {
 public:
  std::vector<std::string> lines;
  // The text is copied into a string, so the lines can be searched after the logging call has
  // returned.
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
};
}  // namespace

TEST(MathScalar, CpuFeatureDetectionLogsWhatItFindsAndLeavesSimdOff) {
  CapturingSink sink;
  // The sink is a local that is registered by address, so it must be unregistered before the test
  // returns.
  ASSERT_TRUE(RegisterOutput(&sink));
  // Set to true first, so that finding it false afterwards shows that the detection wrote it.
  SimdEnabled = true;
  DetectCpuFeatures();
  UnregisterOutput(&sink);
  EXPECT_FALSE(SimdEnabled);
  auto logged = [&](const char* text) {
    for (const std::string& line : sink.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("MMX detected!"));
  EXPECT_TRUE(logged("SSE detected!"));
  EXPECT_FALSE(logged("3DNow"));  // not reported when SSE is present
}

#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/FakeTime.h"
#include "KernelCore/Sources/Time/FixedStepTime.h"

TEST(MathScalar, RandomSeedComesFromTheTimeSourceInWholeMilliseconds) {
  // The fraction .9 tells cutting from rounding: the seed has to be 1234, not 1235.
  FAKE_TIME::Install(1234.9f);
  InitMathRandomSeed();
  // Declared one after the other, so first really holds the earlier draw.
  const int32_t first = VYN::rand(), second = VYN::rand();
  KCORE::TIME::Release();
  VYN::srand(1234);
  EXPECT_EQ(VYN::rand(), first);
  EXPECT_EQ(VYN::rand(), second);
  EXPECT_FALSE(SimdEnabled);
  // Puts the shared generator back to seed 1 for whatever runs next.
  VYN::srand(1);
}

// A fixed-step time source seeds every run alike, at whatever time the
// seed is taken: after three frames as at the start, the run-time
// library's first seed.
TEST(MathScalar, RandomSeedOnAFixedStepIsTheSameAtAnyTime) {
  KCORE::TIME::SetInstance(new KCORE::FIXED_STEP_TIME(40.0f));
  std::vector<int32_t> drawn[2];
  // The first pass takes its seed at the start and the second after three frames of 40 ms, so a
  // seed that followed the clock would give two different sequences.
  for (std::vector<int32_t>& sequence : drawn) {
    InitMathRandomSeed();
    for (int32_t i = 0; i < 4; ++i) sequence.push_back(VYN::rand());
    for (int32_t frame = 0; frame < 3; ++frame) KCORE::TIME::Instance()->UpdateCurrentTime();
  }
  // Makes sure that the clock really moved; had it stood still, equal sequences would prove
  // nothing.
  EXPECT_GE(KCORE::TIME::Instance()->GetTime(), 120.0f);
  KCORE::TIME::Release();
  VYN::srand(1);
  for (const std::vector<int32_t>& sequence : drawn) {
    std::vector<int32_t> first;
    for (size_t i = 0; i < sequence.size(); ++i) first.push_back(VYN::rand());
    EXPECT_EQ(sequence, first);
    // Seeding again lets the second sequence be compared from the same starting point and leaves
    // the generator at seed 1.
    VYN::srand(1);
  }
}

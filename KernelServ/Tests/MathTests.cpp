/*
 * Calls the script methods of MATH through the class descriptor and compares the results, often
 * bit for bit, with values worked out on the spot. The fixture holds the singleton, and its
 * helpers push the arguments in order on an EXEC_STACK and hand CallMethod the raw block together
 * with the address of a result. Some checks call the static functions directly, which shows that
 * the native and the script path agree. In the random test the order of calls matters, since a
 * seed call governs the draws that follow it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/Math/Math.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN {
namespace {

// Calls a MATH script method through its class descriptor, as scripts do.
class MathMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    m_instance = MATH::Instance();
  }

  // The result starts at a number no test expects, so a method that writes nothing shows up as a
  // mismatch.
  float CallFloat(int32_t method, EXEC_STACK& arguments) {
    float result = -12345.0f;
    MATH::GetDescriptor()->CallMethod(method, m_instance, &result, arguments.GetData());
    return result;
  }
  float CallFloat(int32_t method, float x) {
    EXEC_STACK arguments;
    arguments.PushFloat(x);
    return CallFloat(method, arguments);
  }
  // The values are pushed in list order, so {2, 10} reaches the integer power as base 2, then
  // exponent 10.
  int32_t CallInt(int32_t method, std::vector<int32_t> values) {
    EXEC_STACK arguments;
    for (int32_t v : values) arguments.PushInt(v);
    int32_t result = -12345;
    MATH::GetDescriptor()->CallMethod(method, m_instance, &result, arguments.GetData());
    return result;
  }

  MATH* m_instance = nullptr;
};

// Compares representations instead of values: 0.0f == -0.0f holds, but their bits differ.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST_F(MathMethods, InverseTrigonometryIsExactOrClampedAtTheEnds) {
  EXPECT_EQ(Bits(CallFloat(MATH::METHOD_ASIN, 1.0f)), Bits(1.5707964f));
  EXPECT_EQ(Bits(CallFloat(MATH::METHOD_ASIN, -1.0f)), Bits(-1.5707964f));
  // Just outside [-1, 1] from rounding: an angle, not NaN.
  EXPECT_EQ(CallFloat(MATH::METHOD_ACOS, 1.0000001f), 0.0f);
  // The literal rounds to the next float below -1, where the C library's acos gives NaN.
  EXPECT_EQ(CallFloat(MATH::METHOD_ACOS, -1.0000001f), MATH::PI);
  EXPECT_NEAR(CallFloat(MATH::METHOD_ACOS, 0.0f), MATH::HALF_PI, 1e-6f);
  // The older family keeps the library's answers.
  EXPECT_TRUE(std::isnan(MATH::ACosRaw(1.0000001f)));
}

TEST_F(MathMethods, FabsClearsTheSignBitOfNegativeZero) {
  const float result = CallFloat(MATH::METHOD_FABS, -0.0f);
  EXPECT_EQ(Bits(result), 0u);
}

TEST_F(MathMethods, IntegerPowers) {
  struct CASE {
    int32_t a, n, expected;
  };
  // Negative exponents give 0 and 0^0 gives 1. 3^20 is 3486784401, which as a signed 32-bit value
  // is 3486784401 - 4294967296 = -808182895.
  const CASE cases[] = {{2, 10, 1024}, {2, -1, 0}, {0, 0, 1}, {-3, 3, -27}, {7, 0, 1},
                        // Wraps as 32-bit products do.
                        {2, 32, 0}, {3, 20, static_cast<int32_t>(3486784401u)}};
  for (const CASE& c : cases) EXPECT_EQ(CallInt(MATH::METHOD_INT_POW, {c.a, c.n}), c.expected) << c.a << "^" << c.n;
}

TEST_F(MathMethods, FloatPowersRoundAfterEveryProduct) {
  // 1.1^3 multiplied step by step in floats differs from pow in double.
  float expected = 1.1f;
  expected = 1.1f * expected;
  expected = 1.1f * expected;
  EXPECT_EQ(Bits(MATH::FloatPow(1.1f, 3)), Bits(expected));
  EXPECT_EQ(MATH::FloatPow(5.0f, 0), 1.0f);
  EXPECT_EQ(MATH::FloatPow(5.0f, -2), 0.0f);
  // Large counts from scripts end at once and keep the sign of odd powers.
  EXPECT_EQ(MATH::FloatPow(-1.0f, 2000000001), -1.0f);
  // Doubling leaves the float range after 128 products, so the result is infinite and only the
  // parity of the count decides its sign.
  EXPECT_EQ(MATH::FloatPow(-2.0f, 2000000001), -INFINITY);
  EXPECT_EQ(MATH::FloatPow(-2.0f, 2000000000), INFINITY);
  EXPECT_EQ(MATH::FloatPow(0.5f, 2000000000), 0.0f);
  EXPECT_EQ(MATH::FloatPow(1.0f, 2000000000), 1.0f);

  // The same power by the script path: the float base is pushed first, then the integer count.
  EXPECT_EQ(Bits(MATH::FloatPow(1.1f, 3)), Bits([] {
              EXEC_STACK arguments;
              arguments.PushFloat(1.1f);
              arguments.PushInt(3);
              float result = 0.0f;
              MATH::GetDescriptor()->CallMethod(MATH::METHOD_FLOAT_POW, MATH::Instance(), &result,
                                                arguments.GetData());
              return result;
            }()));
}

TEST_F(MathMethods, RandomFollowsTheEngineGeneratorAndRefusesEmptyRanges) {
  CallInt(MATH::METHOD_SEED, {1});
  std::vector<int32_t> drawn;
  for (int i = 0; i < 4; ++i) drawn.push_back(CallInt(MATH::METHOD_RANDOM, {100}));
  // Reseeding restarts the sequence, so the native draws can be compared with the four collected
  // above.
  VYN::srand(1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drawn[i], VYN::rand() % 100);
  // The first values of seed 1: 41, 18467, 6334, 26500.
  EXPECT_EQ(drawn[0], 41);
  // A limit of zero or less yields 0 without a modulo, and a limit of 1 leaves 0 as the only
  // remainder.
  EXPECT_EQ(CallInt(MATH::METHOD_RANDOM, {0}), 0);
  EXPECT_EQ(CallInt(MATH::METHOD_RANDOM, {-5}), 0);
  EXPECT_EQ(CallInt(MATH::METHOD_RANDOM, {1}), 0);
}

TEST_F(MathMethods, SinCosWritesThroughTheTwoReferences) {
  // Script references are 4-byte addresses of engine memory.
  auto* cosine = new float(7.0f);
  auto* sine = new float(7.0f);
  const TEST::SCRIPT_MEMORY_BLOCK scriptCosine(*cosine), scriptSine(*sine);
  EXEC_STACK arguments;
  arguments.PushFloat(MATH::HALF_PI);
  // The cosine address comes before the sine address. At a quarter turn the results are 0 and 1,
  // so swapped addresses would fail.
  arguments.PushFloatPointer(cosine);
  arguments.PushFloatPointer(sine);
  MATH::GetDescriptor()->CallMethod(MATH::METHOD_SIN_COS, m_instance, nullptr, arguments.GetData());
  EXPECT_NEAR(*cosine, 0.0f, 1e-6f);
  EXPECT_NEAR(*sine, 1.0f, 1e-6f);
  delete cosine;
  delete sine;
}

TEST_F(MathMethods, ConversionsAndConstants) {
  // The constant is one float step below the nearest float to pi/180.
  EXPECT_EQ(Bits(MATH::DEG_TO_RAD), Bits(std::nextafter(static_cast<float>(M_PI / 180.0), 0.0f)));
  EXPECT_EQ(CallFloat(MATH::METHOD_DEG_TO_RAD, 180.0f), 180.0f * 0.01745329f);
  EXPECT_EQ(CallFloat(MATH::METHOD_RAD_TO_DEG, 1.0f), 57.29578f);
  EXEC_STACK none;
  EXPECT_EQ(CallFloat(MATH::METHOD_PI, none), 3.1415927f);
  EXEC_STACK atan2;
  // The arguments are y = 1, then x = -1, an angle of 3 pi / 4; swapped they would give -pi / 4.
  atan2.PushFloat(1.0f);
  atan2.PushFloat(-1.0f);
  EXPECT_NEAR(CallFloat(MATH::METHOD_ATAN2, atan2), 3.0f * MATH::PI / 4.0f, 1e-6f);
  EXPECT_EQ(CallInt(MATH::METHOD_ABS, {-7}), 7);
  // INT32_MIN has no positive counterpart in 32 bits and comes back unchanged.
  EXPECT_EQ(CallInt(MATH::METHOD_ABS, {INT32_MIN}), INT32_MIN);
}

TEST_F(MathMethods, ReachableThroughItsGlobalVariableAndClassId) {
  EXPECT_EQ(FindSingletonDescriptor(MATH::CLASS_ID), MATH::GetDescriptor());
  EXPECT_EQ(MATH::GetDescriptor()->GetGlobalVariableKey(), MATH::CLASS_ID);
}

}  // namespace
}  // namespace VYN

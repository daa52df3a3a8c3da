/*
 * Single-precision mathematics offered twice: as static functions for engine code, and as numbered
 * methods for scripts. A script call reaches a small callback that unpacks its arguments from an
 * untyped block, calls the matching static function and stores the answer through the result
 * pointer. InitMath ties callbacks to method numbers and is handed to the singleton descriptor,
 * which GetDescriptor builds once. A namespace-scope constant requests that descriptor during
 * static initialisation, so the class is registered without anyone calling in. The functions keep
 * no state of their own; random numbers draw on the engine generator's shared seed.
 */
#include "KernelServ/Sources/Math/Math.h"

#include <cmath>
#include <cstring>

#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Math/CpuFeatures.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN {

namespace {

using KSERV::ARGUMENT_READER;
using KSERV::StoreResult;

// Unary float methods share one shape: a float in, a float out.
template <float (*F)(float)>
int32_t FloatMethod(void*, void* result, void* arguments) {
  // The function is a template argument, so each instantiation is a plain function with the
  // callback signature and needs no table or captured state.
  ARGUMENT_READER reader(arguments);
  StoreResult<float>(result, F(reader.Float()));
  return 0;
}

int32_t RandomMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  StoreResult<int32_t>(result, MATH::Random(reader.Int()));
  return 0;
}

int32_t AbsMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t value = reader.Int();
  // The absolute value of the most negative int does not exist: it stays.
  StoreResult<int32_t>(result, value < 0 && value != INT32_MIN ? -value : value);
  return 0;
}

int32_t IntPowMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // The reader hands out arguments in script order, so they go into named locals first. Two reader
  // calls inside one argument list could run in either order and swap base and exponent.
  const int32_t a = reader.Int();
  const int32_t n = reader.Int();
  StoreResult<int32_t>(result, MATH::IntPow(a, n));
  return 0;
}

int32_t FloatPowMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const float x = reader.Float();
  const int32_t n = reader.Int();
  StoreResult<float>(result, MATH::FloatPow(x, n));
  return 0;
}

int32_t PiMethod(void*, void* result, void*) {
  StoreResult<float>(result, MATH::PI);
  return 0;
}

int32_t Atan2Method(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // y comes before x, as in the standard atan2; swapping the two reads would mirror the angle.
  const float y = reader.Float();
  const float x = reader.Float();
  StoreResult<float>(result, MATH::ATan2(y, x));
  return 0;
}

int32_t SeedMethod(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  // The cast keeps the bits of a negative script seed: -1 becomes 4294967295.
  VYN::srand(static_cast<uint32_t>(reader.Int()));
  return 0;
}

int32_t SinCosMethod(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const float angle = reader.Float();
  // The script passes the cosine's destination first and the sine's second. Either may be null,
  // and that value is then dropped.
  auto* cosine = reader.Pointer<float>();
  auto* sine = reader.Pointer<float>();
  float c = 0.0f, s = 0.0f;
  MATH::SinCos(angle, &c, &s);
  if (cosine != nullptr) *cosine = c;
  if (sine != nullptr) *sine = s;
  return 0;
}

int32_t PowMethod(void*, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const float base = reader.Float();
  const float power = reader.Float();
  StoreResult<float>(result, MATH::Pow(base, power));
  return 0;
}

// Serves as both constructor and destructor callback, since MATH has no data members to set up or
// tear down.
int32_t Nothing(void*, void*, void*) { return 0; }

void AddMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback) {
  descriptor->AddMethod(number, new METHOD_DESCRIPTOR(), callback);
}

// The numbers come from MATH::METHOD, which counts up from 7, so inserting an enumerator in the
// middle renumbers the methods after it. Append new ones at the end and add their callback here.
void InitMath(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Nothing, Nothing);
  AddMethod(descriptor, MATH::METHOD_SIN, FloatMethod<MATH::Sin>);
  AddMethod(descriptor, MATH::METHOD_COS, FloatMethod<MATH::Cos>);
  AddMethod(descriptor, MATH::METHOD_TAN, FloatMethod<MATH::Tan>);
  AddMethod(descriptor, MATH::METHOD_ASIN, FloatMethod<MATH::ASin>);
  AddMethod(descriptor, MATH::METHOD_ACOS, FloatMethod<MATH::ACos>);
  AddMethod(descriptor, MATH::METHOD_ATAN, FloatMethod<MATH::ATan>);
  AddMethod(descriptor, MATH::METHOD_RANDOM, RandomMethod);
  AddMethod(descriptor, MATH::METHOD_RAD_TO_DEG, FloatMethod<MATH::RadToDeg>);
  AddMethod(descriptor, MATH::METHOD_DEG_TO_RAD, FloatMethod<MATH::DegToRad>);
  AddMethod(descriptor, MATH::METHOD_ABS, AbsMethod);
  AddMethod(descriptor, MATH::METHOD_FABS, FloatMethod<MATH::FAbs>);
  AddMethod(descriptor, MATH::METHOD_LOG, FloatMethod<MATH::Log>);
  AddMethod(descriptor, MATH::METHOD_LOG10, FloatMethod<MATH::Log10>);
  AddMethod(descriptor, MATH::METHOD_EXP, FloatMethod<MATH::Exp>);
  AddMethod(descriptor, MATH::METHOD_SQUARE, FloatMethod<MATH::Square>);
  AddMethod(descriptor, MATH::METHOD_SQRT, FloatMethod<MATH::Sqrt>);
  AddMethod(descriptor, MATH::METHOD_INT_POW, IntPowMethod);
  AddMethod(descriptor, MATH::METHOD_FLOAT_POW, FloatPowMethod);
  AddMethod(descriptor, MATH::METHOD_PI, PiMethod);
  AddMethod(descriptor, MATH::METHOD_FLOOR, FloatMethod<MATH::Floor>);
  AddMethod(descriptor, MATH::METHOD_ATAN2, Atan2Method);
  AddMethod(descriptor, MATH::METHOD_SEED, SeedMethod);
  AddMethod(descriptor, MATH::METHOD_SIN_COS, SinCosMethod);
  AddMethod(descriptor, MATH::METHOD_POW, PowMethod);
  RegisterGlobalVariable(MATH::CLASS_ID, VYN_STRING("MATH"), descriptor, nullptr);
}

// Registered at start-up so that the class-id table and the module find it.
KCOM::SINGLETON_DESCRIPTOR* const s_registered = MATH::GetDescriptor();

}  // namespace

KCOM::SINGLETON_DESCRIPTOR* MATH::GetDescriptor() {
  // The function-local static is built on the first call, so the start-up constant above and a
  // caller from another unit's static initialisation get the same descriptor, whichever runs
  // first.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("MATH"), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(MATH)), InitMath,
                                                          VYN_STRING(), nullptr);
  return descriptor;
}

MATH* MATH::Instance() { return static_cast<MATH*>(GetDescriptor()->GetInstance()); }

void MATH::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

// A float argument selects the float overloads of the standard functions, so these results are
// already single precision.
float MATH::Sin(float x) { return std::sin(x); }
float MATH::Cos(float x) { return std::cos(x); }
float MATH::Tan(float x) { return std::tan(x); }

float MATH::ASin(float x) {
  // Only the exact end points are answered here. An x beyond them goes on to std::asin, which
  // gives NaN; ACos clamps instead.
  if (x == 1.0f) return HALF_PI;
  if (x == -1.0f) return -HALF_PI;
  return std::asin(x);
}

float MATH::ACos(float x) {
  // An x of 1.0000001 gives 0 rather than NaN. A NaN fails both comparisons and comes back as NaN
  // from std::acos.
  if (x >= 1.0f) return 0.0f;
  if (x <= -1.0f) return PI;
  return std::acos(x);
}

float MATH::ATan(float x) { return std::atan(x); }
float MATH::ATan2(float y, float x) { return std::atan2(y, x); }
float MATH::Exp(float x) { return std::exp(x); }
// Arguments are not filtered: 0 gives minus infinity and a negative x gives NaN. Log10 behaves the
// same way.
float MATH::Log(float x) { return std::log(x); }
float MATH::Log10(float x) { return std::log10(x); }
float MATH::Pow(float base, float power) { return std::pow(base, power); }
float MATH::Sqrt(float x) { return std::sqrt(x); }
float MATH::Floor(float x) { return std::floor(x); }

float MATH::FAbs(float x) {
  uint32_t bits;
  // memcpy reads the bits without breaking the aliasing rules. Clearing bit 31 turns -2.5
  // (0xC0200000) into 2.5 (0x40200000), and -0 into +0.
  std::memcpy(&bits, &x, sizeof(bits));
  bits &= 0x7FFFFFFFu;
  std::memcpy(&x, &bits, sizeof(bits));
  return x;
}

float MATH::Square(float x) { return x * x; }
float MATH::DegToRad(float degrees) { return degrees * DEG_TO_RAD; }
float MATH::RadToDeg(float radians) { return radians * RAD_TO_DEG; }

int32_t MATH::Random(int32_t n) {
  // The remainder by 0 is undefined and a negative n has no sensible range.
  if (n <= 0) return 0;
  // The qualified name picks the engine's generator, the one SeedMethod seeds, so a seeded
  // sequence can be repeated.
  return VYN::rand() % n;
}

int32_t MATH::IntPow(int32_t a, int32_t n) {
  // This holds for every base, 1 included. An n of 0 skips the loop below and gives 1, even for a
  // base of 0.
  if (n < 0) return 0;
  // The repeated product, wrapping as the 32-bit machine did (unsigned
  // arithmetic, so an overflow is not undefined), computed by squaring: the
  // wrapped product does not depend on the order of the factors, and a large
  // n from a script costs 31 steps instead of n.
  uint32_t result = 1;
  uint32_t factor = static_cast<uint32_t>(a);
  // factor holds a to the power 1, 2, 4, 8 and so on, and each set bit of n multiplies its factor
  // in. For 3 to the power 5 (binary 101), result becomes 3, the middle bit is skipped while
  // factor grows to 81, and the last bit gives 3 * 81 = 243.
  for (uint32_t e = static_cast<uint32_t>(n); e != 0; e >>= 1) {
    if ((e & 1u) != 0) result *= factor;
    factor *= factor;
  }
  return static_cast<int32_t>(result);
}

float MATH::FloatPow(float x, int32_t n) {
  if (n < 0) return 0.0f;
  if (n == 0) return 1.0f;
  // The powers of -1 alternate for ever and never meet the early exits in the loop, so the parity
  // of n answers at once.
  if (x == -1.0f) return (n & 1) != 0 ? -1.0f : 1.0f;
  volatile float result = x;  // rounded to a float after every product
  // At the top of each pass result is x to the power i, so n - 1 products are needed. With x = 1
  // the first product already equals its factor and the loop ends there.
  for (int32_t i = 1; i < n; ++i) {
    const float next = x * result;
    // A product equal to its factor is a fixed point and NaN stays NaN: the
    // remaining products cannot change the result.
    if (next == result || next != next) return next;
    // With a negative x, zero and the infinities only change sign from here.
    if (x < 0.0f && (next == 0.0f || std::isinf(next))) {
      // next is x to the power i + 1, which leaves n - 1 - i sign changes. For x = -10 and n = 41
      // the product overflows to minus infinity at i = 38; two changes remain, so minus infinity
      // is returned.
      const int32_t remaining = n - 1 - i;
      return (remaining & 1) != 0 ? -next : next;
    }
    result = next;
  }
  return result;
}

void MATH::SinCos(float angle, float* cosine, float* sine) {
  // Each destination is optional, so a caller that wants one value passes null for the other.
  if (cosine != nullptr) *cosine = std::cos(angle);
  if (sine != nullptr) *sine = std::sin(angle);
}

void MATH::InitRandomSeed() { InitMathRandomSeed(); }

// Neither raw form treats the end points apart: an argument just outside [-1, 1] gives NaN, where
// ACos would answer 0 or pi.
float MATH::ASinRaw(float x) { return std::asin(x); }
float MATH::ACosRaw(float x) { return std::acos(x); }

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");

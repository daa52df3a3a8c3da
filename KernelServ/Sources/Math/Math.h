#pragma once
// The math service: the singleton MATH (class id 1004, global variable
// "MATH") through which scripts get single-precision trigonometry,
// logarithms, powers, rounding, angle conversion and the engine's
// pseudo-random numbers, and the same operations as plain functions for
// engine code.
//
// All arithmetic is single precision: the library routine is evaluated and
// the result rounded to a float. Random numbers come from the engine's own
// generator (Tools/Random.h), never the C library's.
//
// Script methods (after the seven system methods):
//   7 sin, 8 cos, 9 tan, 10 asin (exact +-pi/2 at +-1), 11 acos (clamped),
//   12 atan, 13 rand() % n (0 for n <= 0), 14 radians to degrees,
//   15 degrees to radians, 16 int abs, 17 fabs, 18 ln, 19 log10, 20 exp,
//   21 square, 22 sqrt, 23 int power, 24 float power, 25 pi, 26 floor,
//   27 atan2(y, x), 28 srand(seed), 29 sin and cos into two references,
//   30 pow(base, power).

#include <cstdint>

namespace VYN {

namespace KCOM {
class SINGLETON_DESCRIPTOR;
}

class MATH {
 public:
  static constexpr int32_t CLASS_ID = 1004;
  static constexpr float PI = 3.1415927f;
  static constexpr float HALF_PI = 1.5707964f;
  // One unit in the last place below the float nearest to pi / 180.
  static constexpr float DEG_TO_RAD = 0.01745329f;
  static constexpr float RAD_TO_DEG = 57.29578f;

  enum METHOD : int32_t {
    METHOD_SIN = 7,
    METHOD_COS,
    METHOD_TAN,
    METHOD_ASIN,
    METHOD_ACOS,
    METHOD_ATAN,
    METHOD_RANDOM,
    METHOD_RAD_TO_DEG,
    METHOD_DEG_TO_RAD,
    METHOD_ABS,
    METHOD_FABS,
    METHOD_LOG,
    METHOD_LOG10,
    METHOD_EXP,
    METHOD_SQUARE,
    METHOD_SQRT,
    METHOD_INT_POW,
    METHOD_FLOAT_POW,
    METHOD_PI,
    METHOD_FLOOR,
    METHOD_ATAN2,
    METHOD_SEED,
    METHOD_SIN_COS,
    METHOD_POW,
  };

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created on first request.
  static MATH* Instance();
  static void DeleteInstance();

  static float Sin(float x);
  static float Cos(float x);
  static float Tan(float x);
  // Exactly pi / 2 at 1 and -pi / 2 at -1.
  static float ASin(float x);
  // 0 for x >= 1 and pi for x <= -1, compared before the library routine, so
  // that arguments just outside [-1, 1] from rounding answer an angle.
  static float ACos(float x);
  static float ATan(float x);
  static float ATan2(float y, float x);
  static float Exp(float x);
  static float Log(float x);
  static float Log10(float x);
  static float Pow(float base, float power);
  static float Sqrt(float x);
  static float Floor(float x);
  // x with its sign bit cleared.
  static float FAbs(float x);
  static float Square(float x);
  static float Pi() { return PI; }
  static float HalfPi() { return HALF_PI; }
  static float DegToRad(float degrees);
  static float RadToDeg(float radians);
  // rand() % n; 0 when n is 0 or negative.
  static int32_t Random(int32_t n);
  // a to the power n by repeated multiplication; 0 when n < 0, 1 when n = 0.
  static int32_t IntPow(int32_t a, int32_t n);
  // The same in floats, rounded to a float after every product.
  static float FloatPow(float x, int32_t n);
  static void SinCos(float angle, float* cosine, float* sine);
  // The mathematics library's start-up (InitMathRandomSeed): the seed from
  // the time source, then the processor features, logged.
  static void InitRandomSeed();

  // The older family: asin and acos of the library without exact end points.
  static float ASinRaw(float x);
  static float ACosRaw(float x);
};

}  // namespace VYN

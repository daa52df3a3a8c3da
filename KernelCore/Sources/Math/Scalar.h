#pragma once
// Scalar helpers of the mathematics library: float comparison, rounding,
// the 8- and 16-bit quantisers of the compressed vertex formats, a byte swap,
// an exact base-2 logarithm and the clamped arc cosine.

#include <cstdint>

namespace VYN {

constexpr float MATH_PI = 3.1415927f;
constexpr float MATH_HALF_PI = 1.5707964f;
constexpr float MATH_MAX_FLOAT = 3.4028235e38f;
// Shortest vector that can still be normalised.
constexpr float MATH_NORMALIZE_EPSILON = 9.9999997e-07f;
// Per-component tolerance under which a vector counts as null.
constexpr float MATH_NULL_VECTOR_TOLERANCE = 0.01f;
// Per-element tolerance of matrix, quaternion and float-colour equality.
constexpr float MATH_EQUALITY_TOLERANCE = 0.00001f;

// True when |a - b| < epsilon (strict, absolute). The magnitude is taken by
// clearing the sign bit, not by a test of the sign, which the compiler turns
// into a branch that mispredicts on every other difference.
inline bool FloatEqualsWithin(float a, float b, float epsilon) { return __builtin_fabsf(a - b) < epsilon; }

// pow(base, exponent) rounded to float.
float PowFloat(double base, double exponent);

// Rounds x to a number of decimals; fractions of exactly one half are not
// rounded up and negative values round toward zero.
double RoundToDecimals(double x, int32_t decimals);

// Truncates toward zero into 64 bits. NaN gives 0; values beyond the 64-bit
// range saturate. The quantisers keep the low bits of this, so values outside
// their range wrap instead of invoking undefined conversions.
int64_t TruncateToInt64(double value);

// The decoders are in line: geometry loops call them once an element.
uint16_t QuantizeRange16(float x, float min, float max);
inline float DequantizeRange16(uint16_t q, float min, float max) {
  return static_cast<float>(static_cast<double>(min) + static_cast<double>(max - min) * (q / 65535.0));
}
uint16_t QuantizeUnit16(float x);
inline float DequantizeUnit16(uint16_t q) { return static_cast<float>(q / 65535.0); }
uint8_t QuantizeRange8(float x, float min, float max);
inline float DequantizeRange8(uint8_t q, float min, float max) {
  return static_cast<float>(static_cast<double>(min) + static_cast<double>(max - min) * (q / 255.0));
}
uint8_t QuantizeUnit8(float x);
inline float DequantizeUnit8(uint8_t q) { return static_cast<float>(q / 255.0); }

inline uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }

// k when n is 2 to the power k with k >= 1; 0 for every other n.
int32_t Log2OfPowerOfTwo(int32_t n);

// Arc cosine that accepts rounding noise: 0 for x >= 1, pi for x <= -1
// (compared before the library routine). The MATH service's ACos answers the
// same; the mathematics library, below that service, calls this one.
float ClampedACos(float x);

// Four floats as one value (the compiler's vector extension: lane-wise
// arithmetic, never reordered, so each lane rounds as one float at a time
// would), for rows of matrices and 16-byte vectors.
typedef float MATH_LANES __attribute__((vector_size(16), aligned(4), may_alias));
inline MATH_LANES LoadRow(const float* row) { return *reinterpret_cast<const MATH_LANES*>(row); }
inline void StoreRow(float* row, MATH_LANES value) { *reinterpret_cast<MATH_LANES*>(row) = value; }

}  // namespace VYN

/*
 * Rounds, quantises and inverts scalars with defined answers at the edges of their ranges. The
 * four quantisers scale to the largest code and pass through TruncateToInt64, whose result they
 * narrow.
 */
#include "KernelCore/Sources/Math/Scalar.h"

#include <cmath>

namespace VYN {

float PowFloat(double base, double exponent) {
  return static_cast<float>(std::pow(base, exponent));
}

double RoundToDecimals(double x, int32_t decimals) {
  // With 2 decimals, 2.346 becomes 234.6, splits into 234 and 0.6, and goes up to 235, giving
  // 2.35.
  const float p = static_cast<float>(std::pow(10.0, static_cast<double>(decimals)));
  double whole = 0.0;
  const double fraction = std::modf(x * static_cast<double>(p), &whole);
  if (fraction > 0.5) whole += 1.0;
  return whole / static_cast<double>(p);
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // INT64_MAX has no exact double, so the upper test is against 2 to the power 63 itself; the
  // lower bound is exact and may be converted.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

uint16_t QuantizeRange16(float x, float min, float max) {
  const float d = max - min;
  // An empty or reversed range gives code 0 and avoids the division by zero.
  if (d <= 0.0f) return 0;
  const float unit = (x - min) / d;
  return static_cast<uint16_t>(TruncateToInt64(static_cast<double>(unit) * 65535.0));
}

uint16_t QuantizeUnit16(float x) {
  return static_cast<uint16_t>(TruncateToInt64(static_cast<double>(x) * 65535.0));
}

uint8_t QuantizeRange8(float x, float min, float max) {
  const float d = max - min;
  if (d <= 0.0f) return 0;
  const float unit = (x - min) / d;
  return static_cast<uint8_t>(TruncateToInt64(static_cast<double>(unit) * 255.0));
}

uint8_t QuantizeUnit8(float x) {
  // Truncation makes 0.5 into 127, not 128; 2.0 gives 510, whose low byte is 254.
  return static_cast<uint8_t>(TruncateToInt64(static_cast<double>(x) * 255.0));
}

int32_t Log2OfPowerOfTwo(int32_t n) {
  // Negative n must stop here: INT32_MIN cast to unsigned is a power of two and would answer 31.
  if (n < 2 || (n & 1) != 0) return 0;
  uint32_t value = static_cast<uint32_t>(n);
  int32_t shifts = 0;
  while ((value & 1u) == 0 && shifts < 33) {
    value >>= 1;
    ++shifts;
  }
  return value == 1u ? shifts : 0;
}

float ClampedACos(float x) {
  if (x >= 1.0f) return 0.0f;
  if (x <= -1.0f) return MATH_PI;
  return static_cast<float>(std::acos(x));
}

}  // namespace VYN

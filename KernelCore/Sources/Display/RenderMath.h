#pragma once
// Small numeric helpers of the render context, used across the engine.

#include <cstdint>

#include "KernelCore/Sources/Tools/Random.h"

namespace VYN {

inline float FloatMin(float a, float b) { return a < b ? a : b; }
inline float FloatMax(float a, float b) { return a > b ? a : b; }
// -1, 0 or 1.
inline float FloatSign(float value) { return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f); }
// The minimum when the value is below it, else the smaller of value and maximum.
inline float ClampFloat(float value, float minimum, float maximum) {
  return value < minimum ? minimum : (value < maximum ? value : maximum);
}
inline int32_t ClampInt(int32_t value, int32_t minimum, int32_t maximum) {
  return value < minimum ? minimum : (value < maximum ? value : maximum);
}
// A sum or difference of ints worked out in 64 bits (a script's position
// may be any int), stopped at the ends of the int range.
inline int32_t ClampToInt(int64_t value) {
  return value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value));
}
// A value from 0 to range, from the engine's random sequence.
inline float RandomFloat(float range) {
  return static_cast<float>(VYN::rand()) / static_cast<float>(VYN_RAND_MAX) * range;
}
// Packed ARGB from red, green, blue and alpha bytes.
inline uint32_t MakeColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return (uint32_t{alpha} << 24) | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

}  // namespace VYN

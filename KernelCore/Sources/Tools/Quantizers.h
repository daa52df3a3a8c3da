#pragma once
// Signed saturating quantisers and the byte-fill test of the kernel's helper
// set. The 8-bit pair scales by 127 (a unit value gives 127), the 16-bit pair
// by 128 (fixed point with 7 fractional bits). Values are truncated toward 0,
// then clamped to the type's range; the result says whether the value fitted.
// Infinite values saturate; NaN gives 0 and false.

#include <cstdint>

namespace VYN {

bool QuantizeSigned8(double x, char* out);
char QuantizeSigned8Value(double x);
bool QuantizeSigned16(double x, int16_t* out);
int16_t QuantizeSigned16Value(double x);

// True when each of the n bytes equals value (true for n = 0; false for null
// data with n > 0).
bool IsMemoryFilledWith(const void* data, char value, uint32_t n);

}  // namespace VYN

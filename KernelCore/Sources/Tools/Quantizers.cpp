#include "KernelCore/Sources/Tools/Quantizers.h"

#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN {

namespace {
// Truncates x * scale toward 0 and clamps it to [low, high]. The truncation
// saturates at the 64-bit range, so no out-of-range value is ever converted.
bool QuantizeSigned(double x, double scale, int32_t low, int32_t high, int32_t* out) {
  double scaled = x * scale;
  if (std::isnan(scaled)) {
    *out = 0;
    return false;
  }
  int64_t v = TruncateToInt64(scaled);
  if (v > high) {
    *out = high;
    return false;
  }
  if (v < low) {
    *out = low;
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}
}  // namespace

bool QuantizeSigned8(double x, char* out) {
  int32_t v;
  bool fitted = QuantizeSigned(x, 127.0, INT8_MIN, INT8_MAX, &v);
  if (out != nullptr) *out = static_cast<char>(v);
  return fitted;
}

char QuantizeSigned8Value(double x) {
  char v;
  QuantizeSigned8(x, &v);
  return v;
}

bool QuantizeSigned16(double x, int16_t* out) {
  int32_t v;
  bool fitted = QuantizeSigned(x, 128.0, INT16_MIN, INT16_MAX, &v);
  if (out != nullptr) *out = static_cast<int16_t>(v);
  return fitted;
}

int16_t QuantizeSigned16Value(double x) {
  int16_t v;
  QuantizeSigned16(x, &v);
  return v;
}

bool IsMemoryFilledWith(const void* data, char value, uint32_t n) {
  if (n == 0) return true;
  if (data == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto wanted = static_cast<unsigned char>(value);
  // The first byte decides, then the range is compared with itself shifted
  // by one byte.
  return bytes[0] == wanted && std::memcmp(bytes, bytes + 1, n - 1) == 0;
}

}  // namespace VYN

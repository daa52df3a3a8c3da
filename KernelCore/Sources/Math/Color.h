#pragma once
// COLOR: a packed 32-bit colour 0xAARRGGBB (byte 0 blue, 1 green, 2 red,
// 3 alpha), the order the render device takes.

#include <cstdint>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct COLOR_FLOAT;

struct COLOR {
  uint32_t value;

  COLOR() = default;
  constexpr explicit COLOR(uint32_t packed) : value(packed) {}
  constexpr COLOR(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
      : value((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b)) {}

  uint8_t GetA() const { return uint8_t(value >> 24); }
  uint8_t GetR() const { return uint8_t(value >> 16); }
  uint8_t GetG() const { return uint8_t(value >> 8); }
  uint8_t GetB() const { return uint8_t(value); }
  void Set(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { value = COLOR(a, r, g, b).value; }

  // Each channel clamped to [0, 1], times 255, truncated (NaN gives 0).
  COLOR& FromColorFloat(const COLOR_FLOAT& c);
  // The materials' packing: each channel clamped to [0, 1] by its bit
  // pattern (COLOR_FLOAT::Clamp: negative values and NaNs with the sign bit
  // give 0, values above 1 and the other NaNs give 1), times 255, truncated.
  COLOR& SetFromColorFloat(const COLOR_FLOAT& c);
  // From four integer channels, each clamped to [0, 255].
  static COLOR FromInts(int32_t a, int32_t r, int32_t g, int32_t b);
  // Each byte times k / 256 (integer), k = trunc(factor x 255) taken modulo
  // 256, limited to 255.
  static COLOR Scale(COLOR colour, float factor) {
    const uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(factor * 255.0f)) & 0xFFu;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t byte = ((colour.value >> shift) & 0xFFu) * k / 256u;
      out |= (byte > 255u ? 255u : byte) << shift;
    }
    return COLOR(out);
  }

  // Stream form: the 32-bit value, little-endian (blue, green, red, alpha).
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
  // The same bytes; a text stream's comment receives the four channels.
  KCORE::IO_STREAM& WriteText(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(COLOR) == 4);

// Clamps four integer channels to [0, 255] in place.
void ClampColorInts(int32_t& a, int32_t& r, int32_t& g, int32_t& b);

inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, COLOR& c) { return c.Read(stream); }
inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const COLOR& c) { return c.Write(stream); }

}  // namespace VYN

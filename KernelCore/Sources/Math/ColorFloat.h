#pragma once
// COLOR_FLOAT: four float channels in memory order r, g, b, a, nominally in
// [0, 1] but not clamped. Its component constructor and its stream form take
// the order a, r, g, b. COLOR_INT: four 32-bit channels in memory order
// a, r, g, b, read by colour animation data.

#include <cstdint>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct COLOR;

struct COLOR_FLOAT {
  float r, g, b, a;

  COLOR_FLOAT() = default;
  constexpr COLOR_FLOAT(float ca, float cr, float cg, float cb) : r(cr), g(cg), b(cb), a(ca) {}

  void Set(float ca, float cr, float cg, float cb) {
    r = cr;
    g = cg;
    b = cb;
    a = ca;
  }
  // Each byte times the float 1/255.
  COLOR_FLOAT& FromColor(const COLOR& c);
  // Every channel within 0.00001 of the other's.
  bool IsEqual(const COLOR_FLOAT& other) const;

  // Component-wise arithmetic.
  void Copy(const COLOR_FLOAT& other) { *this = other; }
  COLOR_FLOAT& Add(const COLOR_FLOAT& other) {
    r += other.r;
    g += other.g;
    b += other.b;
    a += other.a;
    return *this;
  }
  // out = this x other, channel by channel.
  COLOR_FLOAT& Mul(COLOR_FLOAT& out, const COLOR_FLOAT& other) const {
    out.Set(a * other.a, r * other.r, g * other.g, b * other.b);
    return out;
  }
  COLOR_FLOAT& Scale(float s) {
    r *= s;
    g *= s;
    b *= s;
    a *= s;
    return *this;
  }
  // Each channel clamped to [0, 1] by its bit pattern: every negative value
  // and -0 give 0, every value above 1 (infinity and NaN with a clear sign
  // bit too) gives 1.
  COLOR_FLOAT& Clamp();

  // Stream form: floats a, r, g, b.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(COLOR_FLOAT) == 16);

struct COLOR_INT {
  int32_t a, r, g, b;

  // Stream form: 32-bit ints a, r, g, b.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(COLOR_INT) == 16);

inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, COLOR_FLOAT& c) { return c.Read(stream); }
inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const COLOR_FLOAT& c) { return c.Write(stream); }

}  // namespace VYN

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

/*
 * Holds a plain pair of floats with setters and stream operators. The operators forward to Read
 * and Write and return the stream, so several values can be chained in one expression.
 */
#pragma once
// POINT2D: two floats x, y.

namespace VYN {
namespace KCORE {
class IO_STREAM;
}

struct POINT2D {
  float x, y;

  // Leaves x and y uninitialised; set them before reading.
  POINT2D() = default;
  constexpr POINT2D(float ax, float ay) : x(ax), y(ay) {}

  void Set(float ax, float ay) {
    x = ax;
    y = ay;
  }
  void Copy(const POINT2D& other) {
    x = other.x;
    y = other.y;
  }
  void SetX(float v) { x = v; }
  void SetY(float v) { y = v; }

  // Stream form: x, y as 32-bit floats.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(POINT2D) == 8);

inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, POINT2D& p) { return p.Read(stream); }
inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const POINT2D& p) { return p.Write(stream); }

}  // namespace VYN

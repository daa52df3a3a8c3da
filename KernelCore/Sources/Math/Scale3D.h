#pragma once
// SCALE3D: per-axis scale factors, three floats in a 16-byte slot like VECTOR.

namespace VYN {

struct alignas(16) SCALE3D {
  float x, y, z;

  SCALE3D() = default;
  constexpr SCALE3D(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

static_assert(sizeof(SCALE3D) == 16);

}  // namespace VYN

#pragma once
// POINT3D: a position. It has the layout, alignment and operations of VECTOR
// and is a separate type only so that reflection can tell the two apart.

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct POINT3D : VECTOR {
  POINT3D() = default;
  constexpr POINT3D(float ax, float ay, float az) : VECTOR(ax, ay, az) {}
  explicit constexpr POINT3D(const VECTOR& v) : VECTOR(v) {}
};

static_assert(sizeof(POINT3D) == 16 && alignof(POINT3D) == 16);

}  // namespace VYN

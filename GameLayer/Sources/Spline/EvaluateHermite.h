#pragma once
// The cubic Hermite point shared by the script splines and the shots' paths:
// (2s^3 - 3s^2 + 1) P0 + (-2s^3 + 3s^2) P1 + (s^3 - 2s^2 + s) T0 + (s^3 - s^2) T1,
// per coordinate, in single precision. s runs from 0 (P0) to 1 (P1); T0 is
// the tangent leaving P0 and T1 the tangent arriving at P1, both with
// respect to s. Stateless.

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

VECTOR EvaluateHermite(const VECTOR& p0, const VECTOR& p1, const VECTOR& t0, const VECTOR& t1, float s);

}  // namespace VYN::SINT

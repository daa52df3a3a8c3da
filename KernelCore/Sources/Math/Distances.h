#pragma once
// Distances from a point to a plane, a ray (half-line) or a line.

#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"

namespace VYN {

// The raw signed distance a x + b y + c z + d.
inline float DistancePointPlane(const PLANE& plane, const VECTOR& point) { return plane.GetDistance(point); }
// The signed distance divided by the normal's length; 0 for a null normal.
float DistancePointPlaneNormalized(const PLANE& plane, const VECTOR& point);
// Squared distance from the point to the half-line; for a null direction the
// squared distance to the origin.
float SquareDistancePointRay(const RAY& ray, const VECTOR& point);
// |(origin - point) x direction|^2: the squared distance to the infinite line
// for a unit direction.
float SquareDistancePointLine(const RAY& ray, const VECTOR& point);

}  // namespace VYN

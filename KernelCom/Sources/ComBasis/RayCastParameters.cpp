/*
 * Builds and copies ray-cast records and narrows them to the nearest triangle offered, each
 * accepted hit lowering the distance the next must beat.
 */
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"

namespace VYN {

RAY_CAST_PARAMETERS::RAY_CAST_PARAMETERS() : ray(VECTOR::ZERO, VECTOR::ZERO) {}

RAY_CAST_PARAMETERS::RAY_CAST_PARAMETERS(const RAY& castRay) : ray(castRay) {}

// The best distance comes along, so the copy accepts only hits nearer than the source's.
RAY_CAST_PARAMETERS::RAY_CAST_PARAMETERS(const RAY_CAST_PARAMETERS& other)
    : mode(other.mode),
      ray(other.ray),
      hitObject(other.hitObject),
      bestDistance(other.bestDistance),
      hitNormal(other.hitNormal),
      reference1(other.reference1),
      reference2(other.reference2) {}

RAY_CAST_PARAMETERS& RAY_CAST_PARAMETERS::Assign(const RAY_CAST_PARAMETERS& other) {
  if (&other == this) return *this;
  mode = other.mode;
  ray.Assign(other.ray);
  hitObject = other.hitObject;
  bestDistance = other.bestDistance;
  hitNormal = other.hitNormal;
  reference1 = other.reference1;
  reference2 = other.reference2;
  return *this;
}

bool RAY_CAST_PARAMETERS::SubmitTriangleHit(const TRIANGLE& triangle, float distance) {
  // Negated so that a NaN distance is refused too.
  if (!(bestDistance > distance)) return false;
  bestDistance = distance;
  hitTriangle.Assign(triangle);
  VECTOR normal;
  // Crossing with v2 - v1 equals crossing with v2 - v0, as they differ by the first edge; winding
  // decides the sign.
  normal.Cross(triangle.v1 - triangle.v0, triangle.v2 - triangle.v1);
  normal.Normalize(1.0f);
  transform.TransformVector(normal, hitNormal);
  return true;
}

}  // namespace VYN

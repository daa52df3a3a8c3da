/*
 * Fits a flat rectangle to a set of points, moves it, measures it and derives the planes through
 * an eye and its edges. Build settles the cases of fewer than three points itself and passes
 * larger sets to Fit, which in turn sends an empty set back to Build. The area and the view planes
 * are computed from centre, axes and half extents on each call, with nothing cached.
 */
#include "KernelCore/Sources/Math/Obr.h"

#include <cmath>
#include <vector>

#include "KernelCore/Sources/Math/CovarianceMatrix.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {

constexpr float kObrZeroCovariance = 0.0001f;
constexpr float kObrZeroExtent = 0.00001f;
constexpr float kObrEyeInPlane = 0.0001f;

VECTOR ObrCross(const VECTOR& a, const VECTOR& b) {
  VECTOR c;
  c.Cross(a, b);
  return c;
}

// Choosing d as minus normal . eye makes the plane pass through the eye. The normal is kept at the
// length it came with, so plane values are signed but not true distances.
PLANE ObrPlane(const VECTOR& normal, const VECTOR& eye) {
  PLANE p;
  p.a = normal.x;
  p.b = normal.y;
  p.c = normal.z;
  p.d = -normal.Dot(eye);
  return p;
}

}  // namespace

void OBR::Build(int32_t count, const VECTOR* points, float epsilon) {
  if (count >= 3 && points != nullptr) {
    Fit(count, points, epsilon);
    return;
  }
  if (count == 2 && points != nullptr) {
    centre = (points[0] + points[1]) * 0.5f;
    u = points[1] - points[0];
    // The length must be read before u is made a unit vector. Points (0, 0, 0) and (4, 0, 0) give
    // centre (2, 0, 0), e0 = 2 and u along X.
    e0 = u.GetLength() * 0.5f;
    u.SetUnitLength();
    v = VECTOR(0, 0, 0);
    e1 = 0.0f;
    return;
  }
  centre = (count == 1 && points != nullptr) ? points[0] : VECTOR(0, 0, 0);
  u = VECTOR(1, 0, 0);
  v = VECTOR(0, 1, 0);
  e0 = e1 = 0.0f;
}

void OBR::Fit(int32_t count, const VECTOR* points, float epsilon) {
  if (count <= 0 || points == nullptr) {
    // This cannot loop: with a count of 0, Build never calls Fit.
    Build(0, nullptr, epsilon);
    return;
  }
  COVARIANCE_MATRIX covariance;
  covariance.Compute(count, points);
  if (covariance.IsZero(kObrZeroCovariance)) {
    u = VECTOR(1, 0, 0);
    v = VECTOR(0, 1, 0);
    e0 = e1 = 0.0f;
    return;
  }
  VECTOR first, second;
  bool found = covariance.GetEigenVector(epsilon, first);
  if (found) {
    std::vector<VECTOR> projected(size_t(count), VECTOR(0, 0, 0));
    // Removes the part of each point along the first axis, so that the second search finds the
    // strongest remaining direction.
    for (int32_t i = 0; i < count; ++i) projected[size_t(i)] = points[i] - first * points[i].Dot(first);
    COVARIANCE_MATRIX flat;
    flat.Compute(count, projected.data());
    found = flat.GetEigenVector(epsilon, second);
  }
  if (!found) {
    // The iteration did not settle: fall back on the X and Y axes rather
    // than leaving an axis unset.
    first = VECTOR(1, 0, 0);
    second = VECTOR(0, 1, 0);
  }
  u = first;
  v = second;
  // Seeding the ranges with point 0 is valid because count is at least 1 here, and it lets the
  // loop start at 1.
  float minA = points[0].Dot(u), maxA = minA;
  float minB = points[0].Dot(v), maxB = minB;
  for (int32_t i = 1; i < count; ++i) {
    const float a = points[i].Dot(u);
    const float b = points[i].Dot(v);
    if (a < minA) minA = a;
    if (a > maxA) maxA = a;
    if (b < minB) minB = b;
    if (b > maxB) maxB = b;
  }
  e0 = (maxA - minA) * 0.5f;
  e1 = (maxB - minB) * 0.5f;
  // Rounding noise on a degenerate side is snapped to exactly zero.
  if (std::fabs(e0) < kObrZeroExtent) e0 = 0.0f;
  if (std::fabs(e1) < kObrZeroExtent) e1 = 0.0f;
  centre = u * ((minA + maxA) * 0.5f) + v * ((minB + maxB) * 0.5f);
}

void OBR::Transform(const MATRIX& m) {
  m.TransformPointInPlace(centre);
  m.TransformVectorInPlace(u);
  m.TransformVectorInPlace(v);
}

// The cross product of the two half sides covers a quarter of the rectangle: half extents 2 and 1
// on perpendicular unit axes give 4 x 2 = 8.
float OBR::GetArea() const { return 4.0f * ObrCross(u * e0, v * e1).GetLength(); }

bool OBR::BuildViewPlanes(const VECTOR& eye, PLANE planes[4]) const {
  const VECTOR d = centre - eye;
  // Offset of the rectangle's plane from the eye along u x v; its sign tells which side the eye is
  // on. Near zero the view planes would collapse into one another.
  const float h = d.Dot(ObrCross(u, v));
  if (std::fabs(h) < kObrEyeInPlane) return false;
  // k1 and k2 are eye-to-corner vectors for two opposite corners. Each corner lies on two edges,
  // so together they serve all four planes.
  const VECTOR k1 = d + u * e0 - v * e1;
  const VECTOR k2 = d - u * e0 + v * e1;
  // The operand order flips with the side of the eye to keep the rectangle on the negative side.
  // With the eye at the origin, centre (0, 0, 1), axes X and Y and unit half extents, plane 0 has
  // normal (1, 0, -1), and the centre evaluates to -1.
  if (h > 0.0f) {
    planes[0] = ObrPlane(ObrCross(v, k1), eye);
    planes[1] = ObrPlane(ObrCross(u, k1), eye);
    planes[2] = ObrPlane(ObrCross(k2, v), eye);
    planes[3] = ObrPlane(ObrCross(k2, u), eye);
  } else {
    planes[0] = ObrPlane(ObrCross(k1, v), eye);
    planes[1] = ObrPlane(ObrCross(k1, u), eye);
    planes[2] = ObrPlane(ObrCross(v, k2), eye);
    planes[3] = ObrPlane(ObrCross(u, k2), eye);
  }
  return true;
}

// Copies the structure as it is in memory, trailing padding included, so changing the members
// changes the written data.
void OBR::WriteRaw(KCORE::IO_STREAM& stream) const { stream.PutBlock(this, int32_t(sizeof(OBR))); }

}  // namespace VYN

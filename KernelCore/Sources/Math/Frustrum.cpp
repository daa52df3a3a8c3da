/*
 * Builds, moves, narrows and tests a perspective view volume whose state is an eye, three axes,
 * four side normals, two distances and the near half extents. The planes and the hexahedron are
 * derived from that state, so code that writes the fields directly has to call the matching
 * Compute method afterwards. Transform and FitToCorners update the stored side normals themselves,
 * while ComputeSideNormals rebuilds them from the axes and extents.
 */
#include "KernelCore/Sources/Math/Frustrum.h"

#include <cmath>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

void FRUSTRUM::Set(float fov, float nearZ, float farZ, float aspect) {
  eye.Set(0.0f, 0.0f, 0.0f);
  xAxis.Set(-1.0f, 0.0f, 0.0f);
  yAxis.Set(0.0f, 1.0f, 0.0f);
  zAxis.Set(0.0f, 0.0f, -1.0f);
  nearDistance = nearZ;
  farDistance = farZ;
  halfHeight = nearZ * std::tan(fov * 0.5f);
  halfWidth = halfHeight * aspect;
  // At right angles to the side's slope (0, halfHeight, -nearZ), since nearZ * halfHeight -
  // halfHeight * nearZ = 0.
  plusYNormal.Set(0.0f, nearZ, halfHeight);
  plusYNormal.Normalize(1.0f);
  minusYNormal.Set(0.0f, -nearZ, halfHeight);
  minusYNormal.Normalize(1.0f);
  // X is (-1, 0, 0) here, so the outward normal of the +X side has a negative x.
  plusXNormal.Set(-nearZ, 0.0f, halfWidth);
  plusXNormal.Normalize(1.0f);
  minusXNormal.Set(nearZ, 0.0f, halfWidth);
  minusXNormal.Normalize(1.0f);
  ComputePlanes();
}

void FRUSTRUM::ComputePlanes() {
  const VECTOR p0 = NearCentre();
  SetPlaneThrough(PLANE_MINUS_X, minusXNormal, p0 - xAxis * halfWidth);
  SetPlaneThrough(PLANE_PLUS_X, plusXNormal, p0 + xAxis * halfWidth);
  SetPlaneThrough(PLANE_MINUS_Y, minusYNormal, p0 - yAxis * halfHeight);
  SetPlaneThrough(PLANE_PLUS_Y, plusYNormal, p0 + yAxis * halfHeight);
  SetPlaneThrough(PLANE_NEAR, -zAxis, p0);
  // The far plane goes through the centre of the far rectangle, at distance
  // far from the eye, where the corners and the volume tests put it.
  SetPlaneThrough(PLANE_FAR, zAxis, eye + zAxis * farDistance);
  UpdateHexahedron();
}

void FRUSTRUM::ComputeNearPlane() {
  SetPlaneThrough(PLANE_NEAR, -zAxis, NearCentre());
  UpdateHexahedron();
}

void FRUSTRUM::ComputeFarPlane() {
  SetPlaneThrough(PLANE_FAR, zAxis, eye + zAxis * farDistance);
  UpdateHexahedron();
}

void FRUSTRUM::ComputeSideNormals() {
  // c1 runs to the +X+Y corner and c2 to the opposite one, so each side contains one of them. The
  // cross product orders below give outward normals only while Z = X x Y, as Set lays the axes.
  const VECTOR c1 = zAxis * nearDistance + xAxis * halfWidth + yAxis * halfHeight;
  const VECTOR c2 = zAxis * nearDistance - xAxis * halfWidth - yAxis * halfHeight;
  plusXNormal.Cross(yAxis, c1);
  plusXNormal.Normalize(1.0f);
  plusYNormal.Cross(c1, xAxis);
  plusYNormal.Normalize(1.0f);
  minusXNormal.Cross(c2, yAxis);
  minusXNormal.Normalize(1.0f);
  minusYNormal.Cross(xAxis, c2);
  minusYNormal.Normalize(1.0f);
  ComputePlanes();
}

void FRUSTRUM::GetCorners(VECTOR* out) const {
  const VECTOR p0 = NearCentre();
  const VECTOR hx = xAxis * halfWidth;
  const VECTOR hy = yAxis * halfHeight;
  // With near 1, far 100 and halfWidth 0.5 the far half width is 50.
  const float k = nearDistance > 0.0f ? farDistance / nearDistance : 0.0f;
  const VECTOR f = eye + zAxis * farDistance;
  VECTOR corners[8];
  corners[0] = p0 - hx - hy;
  corners[1] = p0 - hx + hy;
  corners[2] = p0 + hx + hy;
  corners[3] = p0 + hx - hy;
  corners[4] = f + (-hx - hy) * k;
  corners[5] = f + (-hx + hy) * k;
  corners[6] = f + (hx + hy) * k;
  corners[7] = f + (hx - hy) * k;
  // Only x, y and z of each slot are written.
  for (int i = 0; i < 8; ++i) out[i].Set(corners[i].x, corners[i].y, corners[i].z);
}

void FRUSTRUM::Transform(const MATRIX& m, uint8_t mirror) {
  m.TransformPointInPlace(eye);
  m.TransformVectorInPlace(zAxis);
  m.TransformVectorInPlace(xAxis);
  m.TransformVectorInPlace(yAxis);
  // The distances and half extents are not scaled, and normals are moved like plain directions, so
  // m is expected to keep lengths and angles.
  m.TransformVectorInPlace(plusYNormal);
  m.TransformVectorInPlace(minusYNormal);
  m.TransformVectorInPlace(plusXNormal);
  m.TransformVectorInPlace(minusXNormal);
  if (mirror == 1) {
    // A mirroring matrix reverses the handedness of the axes; negating X restores it. The former
    // -X side is then the +X side, so its normal has to change places too.
    xAxis.Negate();
    SwapVectors(plusXNormal, minusXNormal);
  }
  ComputePlanes();
}

void FRUSTRUM::FitToCorners(const VECTOR* points) {
  // Every step divides by the near distance or a point depth.
  if (!(nearDistance > 0.0f)) return;
  float depth[8];
  for (int i = 0; i < 8; ++i) {
    depth[i] = zAxis.Dot(points[i] - eye);
    // Every depth is checked before the first member is written, so an early return leaves the
    // frustum whole. The negated comparison also turns away a NaN depth.
    if (!(depth[i] >= nearDistance)) return;
  }
  float nearest = depth[0];
  for (int i = 1; i < 8; ++i)
    if (depth[i] < nearest) nearest = depth[i];
  // Extents grow with the distance so the side angles stay the same: near 1 moved to 4 takes a
  // half width of 0.5 to 2.
  halfWidth = halfWidth * nearest / nearDistance;
  halfHeight = halfHeight * nearest / nearDistance;
  nearDistance = nearest;

  float tx = 0.0f, ty = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const VECTOR w = points[i] - eye;
    const float rx = std::fabs(xAxis.Dot(w)) / depth[i];
    const float ry = std::fabs(yAxis.Dot(w)) / depth[i];
    if (rx > tx) tx = rx;
    if (ry > ty) ty = ry;
  }
  // tx is the widest tangent among the points, so tx * nearest is the half width that just holds
  // them. The sides only ever move inward.
  if (tx * nearest < halfWidth) {
    halfWidth = tx * nearest;
    const float theta = std::atan2(halfWidth, nearDistance);
    const float s = std::sin(theta), c = std::cos(theta);
    plusXNormal = zAxis * -s + xAxis * c;
    minusXNormal = zAxis * -s - xAxis * c;
  }
  if (nearDistance * ty < halfHeight) {
    halfHeight = nearDistance * ty;
    const float phi = std::atan2(halfHeight, nearDistance);
    const float s = std::sin(phi), c = std::cos(phi);
    plusYNormal = zAxis * -s + yAxis * c;
    minusYNormal = zAxis * -s - yAxis * c;
  }
  ComputePlanes();
}

bool FRUSTRUM::IntersectsFrustum(const FRUSTRUM& other) const {
  VECTOR corners[8];
  other.GetCorners(corners);
  static const int order[6] = {5, 4, 2, 3, 0, 1};
  // Separation is tried on this frustum's planes only, so true can also be given for two frustums
  // that do not touch.
  for (int i : order)
    if (planes[i].AreAllPointsInFront(8, corners)) return false;
  return true;
}

KCORE::IO_STREAM& FRUSTRUM::Read(KCORE::IO_STREAM& stream) {
  eye.Read(stream);
  xAxis.Read(stream);
  yAxis.Read(stream);
  zAxis.Read(stream);
  plusYNormal.Read(stream);
  minusYNormal.Read(stream);
  plusXNormal.Read(stream);
  minusXNormal.Read(stream);
  stream.GetFloat(nearDistance);
  stream.GetFloat(farDistance);
  stream.GetFloat(halfWidth);
  stream.GetFloat(halfHeight);
  ComputePlanes();
  return stream;
}

// The order must match Read field for field; planes and hexahedron are left out because Read
// derives them again.
KCORE::IO_STREAM& FRUSTRUM::Write(KCORE::IO_STREAM& stream) const {
  eye.Write(stream);
  xAxis.Write(stream);
  yAxis.Write(stream);
  zAxis.Write(stream);
  plusYNormal.Write(stream);
  minusYNormal.Write(stream);
  plusXNormal.Write(stream);
  minusXNormal.Write(stream);
  stream.PutFloat(nearDistance);
  stream.PutFloat(farDistance);
  stream.PutFloat(halfWidth);
  stream.PutFloat(halfHeight);
  return stream;
}

}  // namespace VYN

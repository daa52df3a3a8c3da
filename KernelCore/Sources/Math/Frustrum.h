#pragma once
// FRUSTRUM: the perspective view volume, the truncated pyramid seen from the
// eye between the near and far distances. The near rectangle lies at
// distance near along Z with half extents halfWidth and halfHeight; the far
// rectangle is the near one scaled by far / near, at distance far.
//
// Two plane sets are kept: planes[] (outward normals: 0 -X side, 1 +X side,
// 2 -Y side, 3 +Y side, 4 far, 5 near) and a normalised copy as a HEXAHEDRON
// in the order near, far, plane 1, plane 0, plane 3, plane 2. The side
// normals are stored: every operation that changes the axes or extents
// transforms or recomputes them, then calls ComputePlanes.

#include <cstdint>

#include "KernelCore/Sources/Math/Hexahedron.h"

namespace VYN {

struct MATRIX;
namespace KCORE {
class AABB;
class OBB;
}  // namespace KCORE

struct FRUSTRUM {
  VECTOR eye;
  VECTOR xAxis;
  VECTOR yAxis;
  VECTOR zAxis;
  VECTOR plusYNormal;
  VECTOR minusYNormal;
  VECTOR plusXNormal;
  VECTOR minusXNormal;
  float nearDistance;
  float farDistance;
  float halfWidth;
  float halfHeight;
  PLANE planes[6];
  HEXAHEDRON hexahedron;

  enum : int32_t { PLANE_MINUS_X = 0, PLANE_PLUS_X = 1, PLANE_MINUS_Y = 2, PLANE_PLUS_Y = 3, PLANE_FAR = 4,
                   PLANE_NEAR = 5 };

  FRUSTRUM(float fov, float nearZ, float farZ, float aspect) { Set(fov, nearZ, farZ, aspect); }
  FRUSTRUM& Assign(const FRUSTRUM& other) {
    if (&other != this) *this = other;
    return *this;
  }

  // fov is the vertical angle in radians. The eye is at the origin looking
  // along -Z, with X = (-1, 0, 0) and Y = (0, 1, 0).
  void Set(float fov, float nearZ, float farZ, float aspect);
  void ComputePlanes();
  void ComputeNearPlane();
  void ComputeFarPlane();
  void ComputeSideNormals();
  // Corners 0-3 of the near rectangle (-X-Y, -X+Y, +X+Y, +X-Y), then 4-7 of
  // the far rectangle in the same order, on a 16-byte stride. A frustum
  // without a near distance has its far corners at the centre of the far
  // rectangle.
  void GetCorners(VECTOR* out) const;
  // Moves the frustum by a matrix; with mirror set to 1 the X axis is negated
  // and the two X-side normals trade places so that the planes stay outward.
  void Transform(const MATRIX& m, uint8_t mirror);
  // Pulls the near distance out to the nearest of 8 points (16-byte stride)
  // and narrows the side angles to them; nothing changes when a point is
  // nearer than the near distance or the frustum is degenerate.
  void FitToCorners(const VECTOR* points);
  // FitToCorners with the eight corners of a box (defined with the volume
  // tests).
  void FitToOBB(const KCORE::OBB& box);
  void FitToAABB(const KCORE::AABB& box);
  // False when all eight corners of the other frustum lie in front of one of
  // this frustum's planes.
  bool IntersectsFrustum(const FRUSTRUM& other) const;
  PLANE& GetPlane(int32_t index, PLANE& out) const {
    out = planes[index];
    return out;
  }

  // Stream form: the eight vectors eye to minusXNormal, then near, far, half
  // width and half height; reading recomputes the planes.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;

 private:
  void SetPlaneThrough(int32_t index, const VECTOR& normal, const VECTOR& point) {
    planes[index].SetPointNormal(point, normal);
  }
  VECTOR NearCentre() const { return eye + zAxis * nearDistance; }
  void UpdateHexahedron() {
    hexahedron.Set(planes[5], planes[4], planes[1], planes[0], planes[3], planes[2]);
  }
};

static_assert(sizeof(FRUSTRUM) == 336);

// False when the point lies in front of any of the six planes (raw distance
// above 0); points on a plane are inside. Inline: culling loops call it per
// point.
inline bool IsPointInsideFrustrum(const FRUSTRUM& frustum, const VECTOR& point) {
  for (int i = 0; i < 6; ++i)
    if (frustum.planes[i].GetDistance(point) > 0.0f) return false;
  return true;
}

}  // namespace VYN

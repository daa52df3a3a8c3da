#pragma once
// OBB: bounding-volume kind 3, a box with its own orthonormal axes, kept as
// centre, three unit axes, the three scaled axes (axis i x half extent i) and
// the three half extents. Meshes, interface objects, portals, areas and
// repulsor zones keep oriented boxes; culling tests them against frustums and
// hexahedra. The box is fitted to point sets through the principal axes of
// their covariance, or to four ground points.
//
// The empty box has every field zero, axes included. The default constructor
// also gives the empty box.
//
// Stored image, 144 bytes: centre at 16; axes at 32, 48, 64; scaled axes at
// 80, 96, 112 (16-byte slots); half extents at 128, 132, 136.

#include <cstdint>

#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::KCORE {

class OBB final : public BOUNDING_VOLUME {
 public:
  static constexpr uint32_t IMAGE_SIZE = 144;

  OBB();
  OBB(const OBB& other);
  // SetFromPoints.
  OBB(int32_t count, const VECTOR* points);
  OBB& operator=(const OBB& other) {
    Assign(other);
    return *this;
  }
  ~OBB() override;

  OBB& Assign(const OBB& other);
  // Centre, three axes (used as given) and three half extents.
  void Set(const VECTOR& centre, const VECTOR& axis0, const VECTOR& axis1, const VECTOR& axis2, float e0,
           float e1, float e2);

  const VECTOR& GetAxis(int32_t i) const { return m_axis[i]; }
  const VECTOR& GetAxis2() const { return m_axis[2]; }
  const VECTOR& GetScaledAxis(int32_t i) const { return m_scaled[i]; }
  float GetExtent(int32_t i) const { return m_extent[i]; }

  // World axes around the box (an empty box gives the empty oriented box).
  void SetFromAABB(const AABB& box);
  // Fits the box to a point set (16-byte stride) through the principal axes
  // of the points' covariance. No point gives the empty box.
  void SetFromPoints(int32_t count, const VECTOR* points);
  // The principal axes of points already centred on their mean.
  void ComputeAxes(int32_t count, const VECTOR* centredPoints);
  // A flat box at height y around four ground points (x, z).
  void SetFromQuad(float y, float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3);
  // Half extents grow symmetrically so that the box holds p; centre and axes
  // stay.
  void AddPoint(const VECTOR& p);
  void Inflate(float margin);
  // Corner i = centre + s2 scaled0 + s1 scaled1 + s0 scaled2, s_b = -1 when
  // bit b of i is set (corner 0 is the all-plus corner); 16-byte stride.
  void GetCorners(VECTOR* out) const;
  // 4 x the product of the two largest half extents.
  float GetLargestFaceArea() const;
  // A random point of the box, in world space, from the engine's random
  // numbers.
  VECTOR& GetRandomPoint(VECTOR& out) const;
  bool IsInFrontOfPlane(const PLANE& plane) const;
  bool IsPointInsideMargin(const VECTOR& p, float margin) const;

  // ---- BOUNDING_VOLUME
  BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME& other) override;
  bool IntersectsVerticalRay(const VERTICAL_RAY& ray) const override { return true; }
  bool IsPointInside(const VECTOR& p) const override;
  bool IntersectsAABB(const AABB& box) const override { return false; }
  bool IntersectsSphere(const BOUNDING_VOLUME& sphere) const override { return false; }
  bool IntersectsCone(const CONE& cone) const override { return false; }
  bool IntersectsFrustum(const FRUSTRUM& frustum) const override;
  bool TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  bool IntersectRayDistance(const RAY& ray, float& distance) const override { return false; }
  bool IntersectRay(const RAY& ray, VECTOR& hit) const override { return false; }
  bool IntersectsPlane(const PLANE& plane, bool& inFront) const override;
  void SetEmpty() override;
  const VECTOR& GetCenter() const override { return m_center; }
  // Axes by the 3x3 part, centre as a point, half extents unchanged.
  void Transform(const MATRIX& m) override;
  // The largest full extent.
  float GetSize() const override;
  bool TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  IO_STREAM& Read(IO_STREAM& stream) override;
  float ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                         const VECTOR& viewDirection) const override;

  static void BuildImageLayout(IMAGE_LAYOUT& layout);

 private:
  void UpdateScaledAxes() {
    for (int i = 0; i < 3; ++i) m_scaled[i] = m_axis[i] * m_extent[i];
  }
  void SetWorldAxes() {
    m_axis[0].Set(1.0f, 0.0f, 0.0f);
    m_axis[1].Set(0.0f, 1.0f, 0.0f);
    m_axis[2].Set(0.0f, 0.0f, 1.0f);
  }
  // R = sum of |n . scaled axis i|
  float GetProjectedRadius(const VECTOR& normal) const;

  VECTOR m_center;
  VECTOR m_axis[3];
  VECTOR m_scaled[3];
  float m_extent[3];
};

static_assert(sizeof(OBB) == OBB::IMAGE_SIZE);

}  // namespace VYN::KCORE

#pragma once
// CYLINDER: bounding-volume kind 4, a cylinder standing on a base point with
// a local frame (X axis, Y axis, axis), a radius and a height. Skeletons,
// joints and collision entities keep cylinders; meshes hand them to their soft
// bodies as colliders. The shape that points are pushed out of is the mantle
// of the given radius below height - radius and, above it, the half sphere of
// that radius around base + (height - radius) axis.
//
// Of the shared questions the cylinder answers point containment, box
// overlap, pushing out and containment in hexahedra and frustums; the others
// answer fixed values. GetCenter is the base point.
//
// Stored image, 80 bytes: base point at 16 with the radius at 28; X axis at
// 32 with the height at 44; Y axis at 48; axis at 64.

#include <cstdint>

#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::KCORE {

class CYLINDER final : public BOUNDING_VOLUME {
 public:
  static constexpr uint32_t IMAGE_SIZE = 80;

  // The empty cylinder: base (0, 0, 0), axes X, Y, Z, radius and height 0.
  CYLINDER();
  CYLINDER(const VECTOR& base, const VECTOR& axisDirection, float radius, float height);
  CYLINDER(const CYLINDER& other);
  CYLINDER& operator=(const CYLINDER& other) {
    Assign(other);
    return *this;
  }
  ~CYLINDER() override;

  CYLINDER& Assign(const CYLINDER& other);
  void Set(const VECTOR& base, const VECTOR& axisDirection, float radius, float height);
  // Turns the frame so that its axis points along the direction (the X and Y
  // axes follow the same rotation). A null direction changes nothing.
  void SetAxis(const VECTOR& direction);
  void SetRadius(float radius) { m_radius = radius; }
  void SetHeight(float height) { m_height = height; }
  // This base point and frame are other's transformed by m; the radius and
  // height stay this cylinder's.
  void SetTransformed(const CYLINDER& other, const MATRIX& m);
  // Base points and axes within 0.001 per component, radius and height
  // exactly equal.
  bool IsEqual(const CYLINDER& other) const;
  // A random point of the cylinder, in world space, from the engine's random
  // numbers.
  VECTOR& GetRandomPoint(VECTOR& out) const;

  const VECTOR& GetBase() const { return m_base; }
  const VECTOR& GetXAxis() const { return m_xAxis; }
  const VECTOR& GetYAxis() const { return m_yAxis; }
  const VECTOR& GetAxis() const { return m_axis; }
  float GetHeight() const { return m_height; }

  // ---- BOUNDING_VOLUME
  BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME& other) override;
  bool IntersectsVerticalRay(const VERTICAL_RAY& ray) const override { return false; }
  bool IsPointInside(const VECTOR& p) const override;
  // The box around the cylinder along its axis, strict overlap.
  bool IntersectsAABB(const AABB& box) const override;
  bool IntersectsSphere(const BOUNDING_VOLUME& sphere) const override { return false; }
  bool IntersectsCone(const CONE& cone) const override { return false; }
  bool IntersectsFrustum(const FRUSTRUM& frustum) const override { return false; }
  bool TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  bool IntersectRayDistance(const RAY& ray, float& distance) const override { return false; }
  bool IntersectRay(const RAY& ray, VECTOR& hit) const override { return false; }
  bool IntersectsPlane(const PLANE& plane, bool& inFront) const override { return false; }
  bool PushOut(const VECTOR& position, VECTOR& result, const VECTOR& motion, float reserved,
               float margin) const override;
  void SetEmpty() override;
  const VECTOR& GetCenter() const override { return m_base; }
  void Transform(const MATRIX& m) override;
  float GetRadius() const override { return m_radius; }
  float GetSize() const override { return m_height; }
  bool TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  // The whole cylinder lies behind the planes (its projected radius on each
  // plane's normal).
  bool IsInsideHexahedron(const HEXAHEDRON& h) const override;
  bool IsInsideFrustum(const FRUSTRUM& frustum) const override;
  IO_STREAM& Read(IO_STREAM& stream) override;
  float ComputeViewAngle(const VECTOR&, float, float&, float&, const VECTOR&) const override { return 0.0f; }

  static void BuildImageLayout(IMAGE_LAYOUT& layout);

 private:
  // The whole cylinder lies behind the plane (a null normal counts as
  // behind, as for the other kinds).
  bool IsBehindPlane(const PLANE& plane) const;

  VECTOR m_base;
  float m_radius;
  VECTOR m_xAxis;
  float m_height;
  VECTOR m_yAxis;
  VECTOR m_axis;
};

}  // namespace VYN::KCORE

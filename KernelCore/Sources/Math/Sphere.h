#pragma once
// SPHERE: bounding-volume kind 5, a centre and a radius. Lights, zones,
// entity bounds, cloth presets and particle colliders keep spheres, and the
// intersection functions read any volume as a sphere through GetCenter and
// GetRadius.
//
// The empty sphere has centre (0, 0, 0) and radius exactly -FLT_MAX; it
// contains no point and meets nothing.
//
// Stored image, 32 bytes: centre x, y, z at 16, 20, 24; radius at 28.

#include <cstdint>

#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN {

struct COLOR_FLOAT;

namespace KCORE {

class SPHERE final : public BOUNDING_VOLUME {
 public:
  static constexpr uint32_t IMAGE_SIZE = 32;
  static constexpr float EMPTY_RADIUS = -MATH_MAX_FLOAT;

  // The empty sphere.
  SPHERE();
  SPHERE(const VECTOR& centre, float radius);
  SPHERE(const SPHERE& other);
  SPHERE& operator=(const SPHERE& other) {
    Assign(other);
    return *this;
  }
  ~SPHERE() override;

  // Copies the centre (unless other is this sphere) and the radius.
  SPHERE& Assign(const SPHERE& other);
  bool IsEmpty() const { return m_radius == EMPTY_RADIUS; }
  void SetCenter(const VECTOR& centre) { m_center.Assign(centre); }
  void SetRadius(float radius) { m_radius = radius; }
  void Inflate(float margin) { m_radius += margin; }

  // Grow to contain the point or the sphere; both answer true. Adding an
  // empty sphere changes nothing.
  bool AddPoint(const VECTOR& p);
  bool AddSphere(const SPHERE& other);
  // Rebuild around a point set: the mean of the points and the largest
  // distance to it (encloses the points, not the smallest such sphere). No
  // point gives the empty sphere.
  void SetFromPoints(const VECTOR* points, int32_t count) { SetFromPointArray(count, points); }
  void SetFromPointArray(int32_t count, const VECTOR* points);
  // A random point of the sphere from the engine's random numbers (not
  // uniform in the volume); the centre for the empty sphere.
  VECTOR& GetRandomPoint(VECTOR& out) const;
  // The whole sphere lies in front of the plane (touching counts).
  bool IsInFrontOfPlane(const PLANE& plane) const;
  // Debug drawing on the render manager's context: the sphere as a pole-to-
  // pole mesh of subdivisions + 1 rings. Nothing for subdivisions <= 0.
  void Draw(const COLOR_FLOAT& colour, int32_t subdivisions) const;

  // ---- BOUNDING_VOLUME
  BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME& other) override;
  bool IntersectsVerticalRay(const VERTICAL_RAY& ray) const override { return false; }
  bool IsPointInside(const VECTOR& p) const override;
  bool IntersectsAABB(const AABB& box) const override;
  bool IntersectsSphere(const BOUNDING_VOLUME& sphere) const override;
  bool IntersectsCone(const CONE& cone) const override;
  bool IntersectsFrustum(const FRUSTRUM& frustum) const override;
  bool TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  bool IntersectRayDistance(const RAY& ray, float& distance) const override;
  bool IntersectRay(const RAY& ray, VECTOR& hit) const override;
  bool IntersectsPlane(const PLANE& plane, bool& inFront) const override;
  bool PushOut(const VECTOR& position, VECTOR& result, const VECTOR& motion, float reserved,
               float margin) const override;
  void SetEmpty() override;
  const VECTOR& GetCenter() const override { return m_center; }
  void Transform(const MATRIX& m) override;
  float GetRadius() const override { return m_radius; }
  float GetSize() const override { return m_radius * m_radius; }
  bool TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  IO_STREAM& Read(IO_STREAM& stream) override;
  float ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                         const VECTOR& viewDirection) const override;

  static void BuildImageLayout(IMAGE_LAYOUT& layout);

 private:
  VECTOR m_center;
  float m_radius;
};

}  // namespace KCORE
}  // namespace VYN

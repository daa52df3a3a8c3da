#pragma once
// AABB: bounding-volume kind 2, a box aligned with the world axes, kept as
// its minimum and maximum corners with its centre and full size. Meshes,
// entity bounds, skeletons, particle systems and the cells of AABB trees keep
// boxes; particles are pushed out of boxes; culling tests boxes against
// frustums. A box ignores Transform.
//
// Every operation that sets the minimum or the maximum recomputes the size,
// and all but AddX, AddY and AddZ also the centre. The empty box has minimum
// +FLT_MAX, maximum -FLT_MAX, centre and size zero; adding a first point
// makes a box of size zero at that point.
//
// Stored image, 80 bytes: minimum at 16, maximum at 32, centre at 48, size at
// 64, each in a 16-byte slot.

#include <cstdint>

#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN::KCORE {

class OBB;

class AABB final : public BOUNDING_VOLUME {
 public:
  static constexpr uint32_t IMAGE_SIZE = 80;

  // The empty box.
  AABB();
  AABB(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
  AABB(const AABB& other);
  // Starts from the empty box and adds each point (16-byte stride).
  AABB(int32_t count, const VECTOR* points);
  AABB& operator=(const AABB& other) {
    Assign(other);
    return *this;
  }
  ~AABB() override;

  AABB& Assign(const AABB& other);
  // Interleaved order, as in the stream form.
  void SetMinMax(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
  // The cube around a volume's GetCenter and GetRadius.
  void SetAroundSphere(const BOUNDING_VOLUME& volume);

  float GetSizeX() const { return m_size.x; }
  float GetSizeY() const { return m_size.y; }
  float GetSizeZ() const { return m_size.z; }
  const VECTOR& GetSizeVector() const { return m_size; }
  const VECTOR& GetMinimum() const { return m_min; }
  const VECTOR& GetMaximum() const { return m_max; }
  float GetMinX() const { return m_min.x; }
  float GetMinY() const { return m_min.y; }

  // True when any minimum or maximum component is +FLT_MAX.
  bool IsEmpty() const;
  // Corner i takes maximum.x when bit 2 of i is set, maximum.y for bit 1,
  // maximum.z for bit 0 (else the minimum's); 16-byte stride.
  void GetCorners(VECTOR* out) const;
  // Product of the two largest sizes.
  float GetLargestFaceArea() const;
  // Half the size projected on the plane's normal.
  float GetProjectedRadius(const PLANE& plane) const;
  bool IsInFrontOfPlane(const PLANE& plane) const;
  // False for a normal null within 0.01; otherwise true when the corners are
  // not all on the same side.
  bool IntersectsPlaneCorners(const PLANE& plane) const;
  // False when the box lies wholly in front of one of the six planes.
  bool IntersectsHexahedron(const HEXAHEDRON& h) const;
  // This box lies inside other (touching allowed); or inside other shrunk by
  // the margin on every side.
  bool IsInsideAABB(const AABB& other) const;
  bool IsInsideAABBMargin(const AABB& other, float margin) const;

  void AddPoint(const VECTOR& p);
  void AddPoints(int32_t count, const VECTOR* points);
  void AddAABB(const AABB& other);
  // Adds the eight corners of the oriented box, so that the result contains
  // it.
  void AddBoundingVolume(const OBB& box);
  // A value outside the current range widens it on that axis; the centre is
  // not updated.
  void AddX(float value);
  void AddY(float value);
  void AddZ(float value);
  // Minimum - margin and maximum + margin; the centre does not move.
  void Inflate(float margin);
  void Translate(const VECTOR& offset);
  void TranslateXYZ(float x, float y, float z);

  // ---- BOUNDING_VOLUME
  BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME& other) override;
  void PrepareFaces() const override;
  bool IntersectsVerticalRay(const VERTICAL_RAY& ray) const override;
  // Strictly inside: a point on a face is outside.
  bool IsPointInside(const VECTOR& p) const override;
  // Touching boxes do not intersect.
  bool IntersectsAABB(const AABB& box) const override;
  bool IntersectsSphere(const BOUNDING_VOLUME& sphere) const override;
  bool IntersectsCone(const CONE& cone) const override;
  bool IntersectsFrustum(const FRUSTRUM& frustum) const override;
  bool TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  // The distance from the ray's origin to the hit.
  bool IntersectRayDistance(const RAY& ray, float& distance) const override;
  bool IntersectRay(const RAY& ray, VECTOR& hit) const override;
  bool IntersectsPlane(const PLANE& plane, bool& inFront) const override;
  // Needs PrepareFaces on this box before: a point that entered the box is
  // put back 0.1 before the face it crossed last and slides along it.
  bool PushOut(const VECTOR& position, VECTOR& result, const VECTOR& motion, float reserved,
               float margin) const override;
  void SetEmpty() override;
  const VECTOR& GetCenter() const override { return m_center; }
  void Transform(const MATRIX& m) override {}
  // The largest of the three sizes.
  float GetSize() const override { return GetSquareRadius(); }
  float GetSquareRadius() const;
  bool TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const override;
  bool TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const override;
  IO_STREAM& Read(IO_STREAM& stream) override;
  float ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                         const VECTOR& viewDirection) const override;

  // The box's own virtual operation: p strictly inside the box grown by the
  // margin on every side.
  virtual bool IsPointInsideMargin(const VECTOR& p, float margin) const;

  static void BuildImageLayout(IMAGE_LAYOUT& layout);

 private:
  void Update() {
    m_size = m_max - m_min;
    m_center = (m_min + m_max) * 0.5f;
  }

  VECTOR m_min;
  VECTOR m_max;
  VECTOR m_center;
  VECTOR m_size;
};

static_assert(sizeof(AABB) == AABB::IMAGE_SIZE);

// The hexahedron test shared by the two box kinds, through the box's own
// IntersectsPlane; facing adds the rejection of a centre more than 1.0 in
// front of plane 0.
bool BoxTestHexahedron(const BOUNDING_VOLUME& box, const HEXAHEDRON& h, bool& inside, bool& crossesPlane0,
                       bool facing);

// The crossing test shared by the two box kinds: false when the box lies in
// front of a plane of the hexahedron (plane 0 first, then 2, 3, 4, 5 and 1,
// through the kind's own isInFront); crossesPlane0 tells whether it cuts
// plane 0. facing adds the rejection of a centre more than 1.0 in front of
// plane 0.
using BOX_IN_FRONT = bool (*)(const BOUNDING_VOLUME& box, const PLANE& plane);
bool BoxTestHexahedronCrossing(const BOUNDING_VOLUME& box, BOX_IN_FRONT isInFront, const HEXAHEDRON& h,
                               bool& crossesPlane0, bool facing);

// The view angle of a box kind from its centre and eight corners.
float ComputeBoxViewAngle(const VECTOR& centre, const VECTOR* corners, const VECTOR& eye, float maxAngle,
                          float& nearDepth, float& centreDepth, const VECTOR& viewDirection);

}  // namespace VYN::KCORE

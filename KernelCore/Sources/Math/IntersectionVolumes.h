#pragma once
// Intersection tests of points, point sets, planes, boxes, cylinders and any
// bounding volume seen as a sphere (its GetCenter and GetRadius; boxes report
// radius 0). Stateless, no allocation, no error reports.
//
// "side" is a byte flag: 1 when a point lies in front of a plane (raw
// distance >= 0). Plane distances are raw (a x + b y + c z + d) unless stated.
// Point and plane arrays are on a 16-byte stride.

#include <cstdint>

namespace VYN {

struct VECTOR;
struct PLANE;

namespace KCORE {
class BOUNDING_VOLUME;
class AABB;
class OBB;
class CYLINDER;
}  // namespace KCORE

// ---- points, point sets and planes

// True when the point lies within 0.1 of the plane; side is set in every
// case.
bool IntersectPointPlane(const VECTOR& point, const PLANE& plane, uint8_t& side);
// False as soon as the point lies more than 0.1 behind one plane (normals
// point into the region); true for count <= 0.
bool IsPointInsidePlanes(const VECTOR& point, int32_t count, const PLANE* planes);
// True when the points straddle the plane (side not written); otherwise side
// is their common side and the answer false. count <= 0: side 0, false.
bool IntersectPointsPlane(int32_t count, const VECTOR* points, const PLANE& plane, uint8_t& side);
// False when the points lie wholly behind one of the planes.
bool IntersectPointsPlanes(int32_t count, const VECTOR* points, int32_t planeCount, const PLANE* planes);

// ---- a volume (as a sphere) against planes; d is the centre's distance
// divided by the normal's length, r the radius. An empty sphere meets no
// plane.

// |d| <= r
bool IntersectVolumePlane(const PLANE& plane, const KCORE::BOUNDING_VOLUME& volume);
// |d| <= r (side not written); otherwise side = the centre's side, false.
bool IntersectVolumePlaneSide(const PLANE& plane, const KCORE::BOUNDING_VOLUME& volume, uint8_t& side);
// False when the sphere lies wholly behind one plane (normals point into the
// region).
bool IntersectVolumePlanes(const KCORE::BOUNDING_VOLUME& volume, int32_t count, const PLANE* planes);
// As IntersectVolumePlanes, listing the indices of the planes the sphere
// crosses (outIndices needs room for count values).
bool IntersectVolumePlanesList(const KCORE::BOUNDING_VOLUME& volume, int32_t count, const PLANE* planes,
                               int32_t& outCount, int32_t* outIndices);
// The cylinder's projected radius reaches the raw distance of its middle.
bool IntersectPlaneCylinder(const PLANE& plane, const KCORE::CYLINDER& cylinder);

// ---- boxes, cylinders and spheres

// Strictly inside (faces are outside).
bool IsPointInsideAABB(const VECTOR& point, const KCORE::AABB& box);
bool IsPointInsideAABBMargin(const VECTOR& point, const KCORE::AABB& box, float margin);
// Touching boxes overlap.
bool IntersectAABBAABB(const KCORE::AABB& a, const KCORE::AABB& b);
bool IntersectAABBAABBMargin(const KCORE::AABB& a, const KCORE::AABB& b, float margin);
// Strict: a sphere that only touches the box does not intersect it. A
// negative (or empty) radius meets nothing.
bool IntersectVolumeAABB(const KCORE::BOUNDING_VOLUME& volume, const KCORE::AABB& box);
bool IsPointInsideOBB(const KCORE::OBB& box, const VECTOR& point);
// Separating-axis test on the six face axes only: can report overlap for
// boxes separated only along an edge-cross axis.
bool IntersectOBBOBBFaces(const KCORE::OBB& a, const KCORE::OBB& b);
// Full separating-axis test on the 15 axes.
bool IntersectOBBOBB(const KCORE::OBB& a, const KCORE::OBB& b);
// The ends as flat slabs widened by the sphere's radius, the radial test
// without the rounded edges.
bool IntersectVolumeCylinder(const KCORE::BOUNDING_VOLUME& volume, const KCORE::CYLINDER& cylinder);

// One edge-cross-axis test of the triangle/box overlap test, for the axis X,
// Y or Z crossed with a triangle edge (a, b and their magnitudes fa, fb),
// vertices v and w, box half size h.
bool TriangleBoxAxisTestX(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h);
bool TriangleBoxAxisTestY(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h);
bool TriangleBoxAxisTestZ(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h);

}  // namespace VYN

#pragma once
// Intersection tests of rays, lines, segments and triangles: rays against
// triangles (both faces, or front faces only), planes and spheres; segments
// against triangles; points against triangles; two lines; two planes; and the
// edges of a convex region given by planes. Stateless; only
// ComputePlanesEdges allocates (its result).
//
// A ray's direction is used as given: its length scales the distances
// returned. Every 1e-6 threshold below is the single-precision 1e-6.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct PLANE;
struct RAY;
struct SEGMENT;
struct TRIANGLE;

namespace KCORE {
class BOUNDING_VOLUME;
}

// One edge of a convex region: the span between two crossings of a plane
// pair's line with other lines.
struct PLANE_EDGE {
  VECTOR start;
  VECTOR end;
};

static_assert(sizeof(PLANE_EDGE) == 32);

// Both faces. t (in units of the direction) is written on a hit; hits on
// edges and vertices count, hits closer than 1e-6 do not.
bool IntersectRayTriangle(const RAY& ray, const TRIANGLE& triangle, float& t);
// Front faces only: triangles whose normal (v1 - v0) x (v2 - v0) points
// against the ray's direction.
bool IntersectRayTriangleCulled(const RAY& ray, const TRIANGLE& triangle, float& t);
// The segment's ray hits the triangle before the segment's end.
bool IntersectSegmentTriangle(const SEGMENT& segment, const TRIANGLE& triangle);
// The point lies within 0.1 of the triangle's plane and inside its edges
// (edges and vertices included, either winding). A triangle without area
// contains nothing.
bool IsPointInsideTriangle(const VECTOR& point, const TRIANGLE& triangle);
// The origin on the plane (within 1e-6) answers t = 0; a direction parallel
// to the plane or a plane behind the origin answers false.
bool IntersectRayPlaneDistance(const PLANE& plane, const RAY& ray, float& t);
bool IntersectRayPlane(const PLANE& plane, const RAY& ray, VECTOR& point);
// The whole line through the ray against the volume as a sphere: count 2
// with point 1 at the larger parameter, count 1 for a tangent, count 0 (false)
// for a miss. Crossings behind the origin are returned. A null direction or a
// negative (empty) radius misses.
bool IntersectRayVolume(const RAY& ray, const KCORE::BOUNDING_VOLUME& volume, int32_t& count, VECTOR& point1,
                        VECTOR& point2);
// The meeting point of two lines with unit directions (as RAY::Set makes
// them). Parallel lines: flag 1 and true only when they coincide (no point);
// skew lines: false. Lines whose construction has no finite point answer
// false.
bool IntersectRayRay(const RAY& a, const RAY& b, VECTOR& point, uint8_t& flag);
// The line where two planes meet (unit direction), flag 0. Parallel planes:
// flag = they coincide, the answer the flag, the line not written.
bool IntersectPlanePlane(const PLANE& p1, const PLANE& p2, RAY& line, uint8_t& flag);
// The edges of a convex region of count planes: for each line where two
// planes meet, the span between its first two distinct crossings with the
// other lines. Fewer than two planes give null and count 0. The array comes
// from new[] and belongs to the caller (delete[]).
PLANE_EDGE* ComputePlanesEdges(int32_t count, const PLANE* planes, int32_t& edgeCount);
// Parallel planes (normals' cross product null within 0.01): flag = a point of
// plane 1 lies on plane 2, answer the flag. Not parallel: false, flag not
// written.
bool ArePlanesCoincident(const PLANE& p1, const PLANE& p2, uint8_t& flag);

}  // namespace VYN

#pragma once
// Plane-geometry tests on POINT2D values: points against rectangles and
// triangles, segment and line intersections with a classification of the
// collinear cases, and the clipping of a polygon by a rectangle. All values
// are single-precision floats; cross(u, v) = u.x v.y - u.y v.x.

#include <cstdint>

#include "KernelCore/Sources/Math/Aabr2D.h"

namespace VYN {

// A 2D segment from a to b.
struct SEGMENT2D {
  POINT2D a;
  POINT2D b;
};

// Status values of IntersectLines2D.
enum : int32_t {
  LINES2D_NONE = 0,       // parallel and distinct (or, strict test, not inside both segments)
  LINES2D_POINT = 1,      // one meeting point
  LINES2D_COLLINEAR = 2,  // parallel, the second on the first
};

// Results of IntersectSegments2D.
enum : int32_t {
  SEGMENTS2D_POINT = 1,            // exactly one common point
  SEGMENTS2D_NONE = -1,            // not collinear, no common point strictly inside both
  SEGMENTS2D_OVERLAP = 2,          // collinear, overlapping along a stretch
  SEGMENTS2D_COLLINEAR_APART = -2  // collinear without common point
};

// The border is inside.
bool IsPointInsideAABR2D(const POINT2D& p, const KCORE::AABR2D& box);
bool IsPointInsideAABR2DMargin(const POINT2D& p, const KCORE::AABR2D& box, float margin);
// Either winding; the border is inside within 1e-6.
bool IsPointInsideTriangle2D(const POINT2D& p, const KCORE::TRIANGLE2D& triangle);
// False when C and D lie strictly on one side of line AB, or A and B strictly
// on one side of line CD; touching and collinear cases count.
bool DoSegmentsIntersect2D(const SEGMENT2D& ab, const SEGMENT2D& cd);
// Infinite lines AB and CD: true (status 1) with the point and the parameters
// (x: along AB, y: along CD) when they meet in one point; otherwise status 2
// (collinear) or 0 (parallel), nothing else written.
bool IntersectLines2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d, POINT2D& point,
                      int32_t& status, POINT2D& parameters);
// IntersectLines2D, true only when the point lies strictly inside both
// segments (ends excluded, 1e-6); status 0 when it does not.
bool IntersectSegmentsStrict2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d,
                               POINT2D& point, int32_t& status);
// 1 when IntersectSegmentsStrict2D holds, else -1.
int32_t IntersectSegmentsPoint2D(const SEGMENT2D& s1, const SEGMENT2D& s2, POINT2D& point);
// -3 for parallel lines; else 1 with the meeting point.
int32_t IntersectLinesPoint2D(const POINT2D& a, const POINT2D& b, const POINT2D& c, const POINT2D& d,
                              POINT2D& point);
// Classification of two segments (SEGMENTS2D_*): the common point for 1, the
// overlapping stretch for 2. A zero-length first segment gives -1.
int32_t IntersectSegments2D(const SEGMENT2D& s1, const SEGMENT2D& s2, SEGMENT2D& overlap, POINT2D& point);
// Clips a polygon of count vertices by the rectangle into destination. count
// holds the destination's room on entry and the result's vertex count on
// return (on failure, the count the failing pass reached; the destination is
// then untouched). False when the room is too small or nothing remains.
bool IntersectConvex2D(const KCORE::AABR2D& box, const POINT2D* source, POINT2D* destination,
                       int32_t vertexCount, int32_t& count);

}  // namespace VYN

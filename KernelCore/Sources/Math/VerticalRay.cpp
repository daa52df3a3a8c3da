/*
 * Tests triangles one at a time against a vertical line through a point; above and below carry the
 * best hit from call to call, so a new point needs them reset.
 */
#include "KernelCore/Sources/Math/VerticalRay.h"

namespace VYN {

bool VERTICAL_RAY::IntersectTriangleAbove(const TRIANGLE& t) {
  const VECTOR e1 = t.v1 - t.v0;
  const VECTOR e2 = t.v2 - t.v0;
  const float det = e1.x * e2.z - e1.z * e2.x;
  if (det < 0.0f) return false;
  const VECTOR tv = point - t.v0;
  // u and v stay scaled by det, so the division waits until the bounds have passed.
  const float u = tv.x * e2.z - tv.z * e2.x;
  if (u < 0.0f || u > det) return false;
  // Starting one unit lower makes param the height plus one: 3 above gives 4, 0.5 below still
  // gives 0.5.
  const VECTOR lowered(tv.x, tv.y - 1.0f, tv.z);
  VECTOR q;
  q.Cross(lowered, e1);
  const float v = q.y;
  if (v < 0.0f || u + v > det) return false;
  // An edge-on triangle (det = 0) has no finite parameter.
  if (det == 0.0f) return false;
  const float param = e2.Dot(q) * (1.0f / det);
  if (param > 0.0f && param < above) {
    above = param;
    return true;
  }
  return false;
}

bool VERTICAL_RAY::IntersectTriangleBelow(const TRIANGLE& t) {
  const VECTOR e1 = t.v1 - t.v0;
  const VECTOR e2 = t.v2 - t.v0;
  const float det = e1.z * e2.x - e1.x * e2.z;
  if (det < 0.0f) return false;
  const VECTOR tv = point - t.v0;
  const float u = tv.z * e2.x - tv.x * e2.z;
  if (u < 0.0f || u > det) return false;
  const VECTOR raised(tv.x, tv.y + 1.0f, tv.z);
  VECTOR q;
  q.Cross(raised, e1);
  const float v = -q.y;
  if (v < 0.0f || u + v > det) return false;
  if (det == 0.0f) return false;
  const float param = e2.Dot(q) * (1.0f / det);
  // Nearer means larger here: 3 under gives -4, which replaces -6 but not -2.
  if (param > 0.0f && below < -param) {
    below = -param;
    return true;
  }
  return false;
}

bool VERTICAL_RAY::IntersectTriangle(const TRIANGLE& t, uint8_t& aboveFlag, uint8_t& belowFlag) {
  // The two determinants have opposite signs, so one triangle passes at most one test.
  if (IntersectTriangleAbove(t)) aboveFlag = 1;
  const bool hit = IntersectTriangleBelow(t);
  if (hit) belowFlag = 1;
  return hit;
}

}  // namespace VYN

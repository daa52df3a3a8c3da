/*
 * Implements an axis-aligned box: building and growing it, testing it against other shapes,
 * casting rays at it and pushing points out of it. The box holds its two extreme corners together
 * with a centre and a size. Point, box, sphere and ray tests read the corners, while plane,
 * hexahedron and cone tests read the centre and size. Hexahedron tests go through free functions
 * that take a general bounding volume and reject it once it lies in front of one plane. PushOut
 * depends on an earlier PrepareFaces call on the same thread, because the face planes are shared
 * by all boxes there.
 */
#include "KernelCore/Sources/Math/Aabb.h"

#include <cmath>

#include "KernelCore/Sources/Math/FrustumTests.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

namespace {

// The face planes (outward normals) and tangent axes of the box that
// PrepareFaces was last called on, read by that box's PushOut calls.
struct FACE_TABLES {
  PLANE planes[6];
  VECTOR tangentA[6];
  VECTOR tangentB[6];
};
// One table per thread, so threads do not disturb each other, but preparing a second box on the
// same thread replaces the first one's faces.
thread_local FACE_TABLES g_faces;

// A plane with a null normal has no sides, so the plane tests use this to leave before computing
// distances.
bool IsNormalNull(const PLANE& plane) { return plane.GetNormal().IsNull(MATH_NULL_VECTOR_TOLERANCE); }

float Component(const VECTOR& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void SetComponent(VECTOR& v, int axis, float value) {
  if (axis == 0)
    v.x = value;
  else if (axis == 1)
    v.y = value;
  else
    v.z = value;
}

}  // namespace

AABB::AABB() : BOUNDING_VOLUME(KIND_AABB) { SetEmpty(); }

// Takes all minimums before all maximums, unlike SetMinMax, which takes them in pairs per axis.
AABB::AABB(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    : BOUNDING_VOLUME(KIND_AABB), m_min(minX, minY, minZ), m_max(maxX, maxY, maxZ) {
  Update();
}

AABB::AABB(const AABB& other)
    : BOUNDING_VOLUME(KIND_AABB),
      m_min(other.m_min),
      m_max(other.m_max),
      m_center(other.m_center),
      m_size(other.m_size) {}

AABB::AABB(int32_t count, const VECTOR* points) : BOUNDING_VOLUME(KIND_AABB) {
  // The box must start empty, or the first point would be merged with unset corners. A null array
  // or a count of 0 leaves it empty.
  SetEmpty();
  AddPoints(count, points);
}

AABB::~AABB() = default;

AABB& AABB::Assign(const AABB& other) {
  if (&other != this) {
    m_min = other.m_min;
    m_max = other.m_max;
    m_center = other.m_center;
    m_size = other.m_size;
  }
  return *this;
}

BOUNDING_VOLUME& AABB::Assign(const BOUNDING_VOLUME& other) {
  // The kind check makes the downcast valid; a volume of another kind leaves this box unchanged.
  if (CheckSameKind(other)) Assign(static_cast<const AABB&>(other));
  return *this;
}

// The corners are inverted, minimum at the top of the float range and maximum at the bottom, so
// the first point added replaces both.
void AABB::SetEmpty() {
  m_min.Set(MATH_MAX_FLOAT, MATH_MAX_FLOAT, MATH_MAX_FLOAT);
  m_max.Set(-MATH_MAX_FLOAT, -MATH_MAX_FLOAT, -MATH_MAX_FLOAT);
  m_center.Set(0.0f, 0.0f, 0.0f);
  m_size.Set(0.0f, 0.0f, 0.0f);
}

// The arguments alternate minimum and maximum for each axis. Passing them in the constructor's
// order compiles but mixes up the axes.
void AABB::SetMinMax(float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
  m_min.Set(minX, minY, minZ);
  m_max.Set(maxX, maxY, maxZ);
  Update();
}

// Reads just centre and radius: centre (1, 2, 3) with radius 2 gives corners (-1, 0, 1) and (3, 4,
// 5).
void AABB::SetAroundSphere(const BOUNDING_VOLUME& volume) {
  const VECTOR& c = volume.GetCenter();
  const float r = volume.GetRadius();
  m_min.Set(c.x - r, c.y - r, c.z - r);
  m_max.Set(c.x + r, c.y + r, c.z + r);
  Update();
}

// One component at the limit is enough, so an empty box given only an x extent by AddX still
// counts as empty.
bool AABB::IsEmpty() const {
  return m_min.x == MATH_MAX_FLOAT || m_max.x == MATH_MAX_FLOAT || m_min.y == MATH_MAX_FLOAT ||
         m_max.y == MATH_MAX_FLOAT || m_min.z == MATH_MAX_FLOAT || m_max.z == MATH_MAX_FLOAT;
}

// The index bits choose the side: 4 for x, 2 for y, 1 for z. Index 5 is therefore maximum x,
// minimum y, maximum z, and 0 and 7 are the extreme corners. The caller provides room for eight.
void AABB::GetCorners(VECTOR* out) const {
  for (int i = 0; i < 8; ++i) {
    out[i].Set((i & 4) ? m_max.x : m_min.x, (i & 2) ? m_max.y : m_min.y, (i & 1) ? m_max.z : m_min.z);
  }
}

// For sizes 2, 3 and 5 the 2 is dropped and the result is 15. Ties do not matter, since equal
// sides give the same product.
float AABB::GetLargestFaceArea() const {
  float a = m_size.x, b = m_size.y, c = m_size.z;
  // The two largest of three: drop the smallest.
  if (a <= b && a <= c) return b * c;
  if (b <= a && b <= c) return a * c;
  return a * b;
}

// Half the box's extent along the plane normal, which spares testing eight corners. Size (2, 4, 6)
// against normal (0, 1, 0) gives 2.
float AABB::GetProjectedRadius(const PLANE& plane) const {
  return 0.5f * (std::fabs(plane.a) * m_size.x + std::fabs(plane.b) * m_size.y + std::fabs(plane.c) * m_size.z);
}

// Centre distance minus radius is the distance of the corner nearest to the plane's back. A box
// that just touches the plane from the front counts as in front.
bool AABB::IsInFrontOfPlane(const PLANE& plane) const {
  return plane.GetDistance(m_center) - GetProjectedRadius(plane) >= 0.0f;
}

bool AABB::IntersectsPlaneCorners(const PLANE& plane) const {
  if (IsNormalNull(plane)) return false;
  VECTOR corners[8];
  GetCorners(corners);
  // The box crosses the plane exactly when some corner lies on another side than this one.
  const bool first = plane.IsInFront(corners[0]);
  for (int i = 1; i < 8; ++i) {
    if (plane.IsInFront(corners[i]) != first) return true;
  }
  return false;
}

bool AABB::IntersectsHexahedron(const HEXAHEDRON& h) const { return h.MeetsBox(m_center, m_size); }

// Shared faces are allowed, so a box is inside itself.
bool AABB::IsInsideAABB(const AABB& other) const {
  return other.m_min.x <= m_min.x && other.m_min.y <= m_min.y && other.m_min.z <= m_min.z &&
         m_max.x <= other.m_max.x && m_max.y <= other.m_max.y && m_max.z <= other.m_max.z;
}

// The margin shrinks the other box: with 0 to 10 on an axis and margin 1, this box must lie within
// 1 to 9.
bool AABB::IsInsideAABBMargin(const AABB& other, float margin) const {
  return other.m_min.x + margin <= m_min.x && other.m_min.y + margin <= m_min.y &&
         other.m_min.z + margin <= m_min.z && m_max.x <= other.m_max.x - margin &&
         m_max.y <= other.m_max.y - margin && m_max.z <= other.m_max.z - margin;
}

void AABB::AddPoint(const VECTOR& p) {
  // The two tests per axis are independent, with no else, because the first point of an empty box
  // must set both minimum and maximum.
  if (p.x < m_min.x) m_min.x = p.x;
  if (p.x > m_max.x) m_max.x = p.x;
  if (p.y < m_min.y) m_min.y = p.y;
  if (p.y > m_max.y) m_max.y = p.y;
  if (p.z < m_min.z) m_min.z = p.z;
  if (p.z > m_max.z) m_max.z = p.z;
  Update();
}

void AABB::AddPoints(int32_t count, const VECTOR* points) {
  if (points == nullptr) return;
  for (int32_t i = 0; i < count; ++i) AddPoint(points[i]);
}

void AABB::AddAABB(const AABB& other) {
  AddPoint(other.m_min);
  AddPoint(other.m_max);
}

// Encloses the oriented box by its eight corners, so the result is generally larger than that box.
void AABB::AddBoundingVolume(const OBB& box) {
  VECTOR corners[8];
  box.GetCorners(corners);
  AddPoints(8, corners);
}

void AABB::AddX(float value) {
  if (value < m_min.x) m_min.x = value;
  if (value > m_max.x) m_max.x = value;
  m_size.x = m_max.x - m_min.x;
}

void AABB::AddY(float value) {
  if (value < m_min.y) m_min.y = value;
  if (value > m_max.y) m_max.y = value;
  m_size.y = m_max.y - m_min.y;
}

void AABB::AddZ(float value) {
  if (value < m_min.z) m_min.z = value;
  if (value > m_max.z) m_max.z = value;
  m_size.z = m_max.z - m_min.z;
}

void AABB::Inflate(float margin) {
  m_min.Set(m_min.x - margin, m_min.y - margin, m_min.z - margin);
  m_max.Set(m_max.x + margin, m_max.y + margin, m_max.z + margin);
  // Both sides move by the same margin, so the centre stays valid and only the size changes, by
  // twice the margin.
  m_size = m_max - m_min;
}

// The size is unaffected by a move and is left alone.
void AABB::Translate(const VECTOR& offset) {
  m_min += offset;
  m_max += offset;
  m_center += offset;
}

void AABB::TranslateXYZ(float x, float y, float z) { Translate(VECTOR(x, y, z)); }

// Must run on this box, on the calling thread, before PushOut, and again after the box changes.
void AABB::PrepareFaces() const {
  FACE_TABLES& f = g_faces;
  const VECTOR ux(1.0f, 0.0f, 0.0f), uy(0.0f, 1.0f, 0.0f), uz(0.0f, 0.0f, 1.0f);
  // Distances are positive outside the face. For x from 2 to 5, plane 0 yields 2 - x and plane 3
  // yields x - 5, both negative in between.
  f.planes[0].Set(-1.0f, 0.0f, 0.0f, m_min.x);
  f.planes[1].Set(0.0f, -1.0f, 0.0f, m_min.y);
  f.planes[2].Set(0.0f, 0.0f, -1.0f, m_min.z);
  f.planes[3].Set(1.0f, 0.0f, 0.0f, -m_max.x);
  f.planes[4].Set(0.0f, 1.0f, 0.0f, -m_max.y);
  f.planes[5].Set(0.0f, 0.0f, 1.0f, -m_max.z);
  // Faces i and i + 3 are opposite and share their tangents, the two axes that lie in the face.
  const VECTOR a[6] = {uy, ux, ux, uy, ux, ux};
  const VECTOR b[6] = {uz, uz, uy, uz, uz, uy};
  for (int i = 0; i < 6; ++i) {
    f.tangentA[i] = a[i];
    f.tangentB[i] = b[i];
  }
}

bool AABB::IntersectsVerticalRay(const VERTICAL_RAY& ray) const {
  const VECTOR& p = ray.point;
  if (p.x < m_min.x || p.x > m_max.x || p.z < m_min.z || p.z > m_max.z) return false;
  // The ray is a vertical segment from point.y + below to point.y + above. With y 5, below -1 and
  // above 2 it spans 4 to 7, and touching an end counts as a hit.
  if (m_max.y < p.y + ray.below || m_min.y > p.y + ray.above) return false;
  return true;
}

// Strict on all sides: a point on the surface is outside, so PushOut leaves it where it is.
bool AABB::IsPointInside(const VECTOR& p) const {
  return m_min.x < p.x && p.x < m_max.x && m_min.y < p.y && p.y < m_max.y && m_min.z < p.z && p.z < m_max.z;
}

// Here a positive margin enlarges the box, the opposite of its effect in IsInsideAABBMargin.
bool AABB::IsPointInsideMargin(const VECTOR& p, float margin) const {
  return m_min.x - margin < p.x && p.x < m_max.x + margin && m_min.y - margin < p.y && p.y < m_max.y + margin &&
         m_min.z - margin < p.z && p.z < m_max.z + margin;
}

// Boxes that merely share a face do not intersect: 0 to 1 and 1 to 2 on an axis are apart.
bool AABB::IntersectsAABB(const AABB& box) const {
  if (box.m_max.x <= m_min.x || box.m_max.y <= m_min.y || box.m_max.z <= m_min.z) return false;
  if (box.m_min.x >= m_max.x || box.m_min.y >= m_max.y || box.m_min.z >= m_max.z) return false;
  return true;
}

bool AABB::IntersectsSphere(const BOUNDING_VOLUME& sphere) const {
  const VECTOR& c = sphere.GetCenter();
  const float r = sphere.GetRadius();
  if (r < 0.0f) return false;  // the empty sphere meets nothing
  // Sums the squared distance from the centre to the nearest point of the box; an axis within the
  // box's range adds nothing. For a box from 0 to 2 on each axis and centre (5, 1, 6) it is 9 + 0
  // + 16 = 25, which radius 5 just reaches.
  float sum = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float v = Component(c, axis), lo = Component(m_min, axis), hi = Component(m_max, axis);
    if (v < lo)
      sum += (v - lo) * (v - lo);
    else if (v > hi)
      sum += (v - hi) * (v - hi);
  }
  return sum <= r * r;
}

bool AABB::IntersectsCone(const CONE& cone) const {
  if (IsEmpty()) return false;
  // The sphere of half the largest size (it does not enclose the corners).
  const SPHERE sphere(m_center, GetSquareRadius() * 0.5f);
  return sphere.IntersectsCone(cone);
}

bool AABB::IntersectsFrustum(const FRUSTRUM& frustum) const { return IntersectAABBFrustrum(frustum, *this, 0); }

// Compares centre distance with projected radius: distance 3 and radius 2 is in front, radius 4
// crosses. When the plane crosses, inFront is not written, so the caller must initialize it.
bool AABB::IntersectsPlane(const PLANE& plane, bool& inFront) const {
  if (IsNormalNull(plane)) {
    // Reports a degenerate plane as neither crossed nor in front, so the hexahedron tests are not
    // rejected by it.
    inFront = false;
    return false;
  }
  const float distance = plane.GetDistance(m_center);
  if (GetProjectedRadius(plane) >= std::fabs(distance)) return true;
  inFront = distance >= 0.0f;
  return false;
}

namespace {
// The facing tests' rejection: a centre more than 1.0 in front of plane 0.
bool IsCentreFarInFront(const BOUNDING_VOLUME& box, const HEXAHEDRON& h) {
  int32_t side = 0;
  h.planes[0].Classify(box.GetCenter(), side, 1.0f);
  return side == 1;
}
}  // namespace

// In front of a plane means outside the solid. True means that no plane rejected the box, which
// near an edge can still happen to a box that misses the solid. Use inside only after a true
// result; it then says that no plane is crossed.
bool BoxTestHexahedron(const BOUNDING_VOLUME& box, const HEXAHEDRON& h, bool& inside, bool& crossesPlane0,
                       bool facing) {
  inside = true;
  if (facing && IsCentreFarInFront(box, h)) {
    crossesPlane0 = false;
    return false;
  }
  bool inFront = false;
  // Plane 0 is handled apart from the loop because its crossing is reported to the caller, even if
  // a later plane rejects the box.
  if (box.IntersectsPlane(h.planes[0], inFront)) {
    crossesPlane0 = true;
    inside = false;
  } else {
    crossesPlane0 = false;
    if (inFront) {
      inside = false;
      return false;
    }
  }
  static const int32_t order[5] = {2, 3, 5, 4, 1};
  for (int32_t index : order) {
    inFront = false;
    if (box.IntersectsPlane(h.planes[index], inFront)) {
      inside = false;
    } else if (inFront) {
      inside = false;
      return false;
    }
  }
  return true;
}

bool AABB::TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  return BoxTestHexahedron(*this, h, inside, crossesPlane0, false);
}

bool AABB::TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  return BoxTestHexahedron(*this, h, inside, crossesPlane0, true);
}

// Variant without the inside result. For an AABB it is stricter about contact: at centre distance
// 2 and radius 2, isInFront rejects the box here, while BoxTestHexahedron counts it as crossing.
bool BoxTestHexahedronCrossing(const BOUNDING_VOLUME& box, BOX_IN_FRONT isInFront, const HEXAHEDRON& h,
                               bool& crossesPlane0, bool facing) {
  if (isInFront(box, h.planes[0]) || (facing && IsCentreFarInFront(box, h))) {
    crossesPlane0 = false;
    return false;
  }
  // The side is not needed, because a box in front of plane 0 has already been rejected.
  bool ignored = false;
  crossesPlane0 = box.IntersectsPlane(h.planes[0], ignored);
  static const int32_t order[5] = {2, 3, 4, 5, 1};
  for (int32_t index : order) {
    if (isInFront(box, h.planes[index])) return false;
  }
  return true;
}

namespace {
bool AabbInFront(const BOUNDING_VOLUME& box, const PLANE& plane) {
  // The cast is valid because this callback is only handed over together with an AABB, by the two
  // methods below.
  return static_cast<const AABB&>(box).IsInFrontOfPlane(plane);
}
}  // namespace

bool AABB::TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  return BoxTestHexahedronCrossing(*this, &AabbInFront, h, crossesPlane0, false);
}

bool AABB::TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  return BoxTestHexahedronCrossing(*this, &AabbInFront, h, crossesPlane0, true);
}

// Finds, for each axis where the origin lies outside, the face on the origin's side, and takes the
// farthest of these as the entry. Box 0 to 2 on each axis, origin (-2, -1, 1) and direction (1, 1,
// 0) give parameters 2, 1 and -1, so x decides and the hit is (0, 1, 1).
bool AABB::IntersectRay(const RAY& ray, VECTOR& hit) const {
  const VECTOR& o = ray.origin;
  const VECTOR& v = ray.direction;
  // -1 marks an axis without a usable face: the origin is within its range or the ray runs
  // parallel to it.
  float maxT[3] = {-1.0f, -1.0f, -1.0f};
  VECTOR point = o;
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    const float ok = Component(o, axis), lo = Component(m_min, axis), hi = Component(m_max, axis);
    float candidate;
    if (lo > ok)
      candidate = lo;
    else if (hi < ok)
      candidate = hi;
    else
      continue;
    inside = false;
    SetComponent(point, axis, candidate);
    const float vk = Component(v, axis);
    if (vk != 0.0f) maxT[axis] = (candidate - ok) / vk;
  }
  // An origin in or on the box is its own hit, whatever the direction.
  if (inside) {
    hit = o;
    return true;
  }
  // The ray is within all ranges only after passing the last of the faces, hence the largest
  // parameter.
  int w = 0;
  if (maxT[1] > maxT[w]) w = 1;
  if (maxT[2] > maxT[w]) w = 2;
  // All faces outside the origin lie behind the ray or parallel to it.
  if (maxT[w] < 0.0f) return false;
  for (int axis = 0; axis < 3; ++axis) {
    if (axis == w) continue;
    const float value = Component(o, axis) + maxT[w] * Component(v, axis);
    // The 0.01 slack keeps rounding from losing rays that hit close to an edge. A ray parallel to
    // an axis and outside its range fails here too.
    if (value < Component(m_min, axis) - 0.01f || value > Component(m_max, axis) + 0.01f) return false;
    SetComponent(point, axis, value);
  }
  hit = point;
  return true;
}

// Measured between points, so the direction need not have length 1. An origin inside gives 0, and
// a miss leaves distance unwritten.
bool AABB::IntersectRayDistance(const RAY& ray, float& distance) const {
  VECTOR hit;
  if (!IntersectRay(ray, hit)) return false;
  distance = Distance(ray.origin, hit);
  return true;
}

// Treats position as the end of motion and traces the path back to the face it came through. The
// point is put just before that face and then slid along it.
bool AABB::PushOut(const VECTOR& position, VECTOR& result, const VECTOR& motion, float, float) const {
  if (!IsPointInside(position)) {
    result = position;
    return false;
  }
  const FACE_TABLES& f = g_faces;
  const VECTOR before = position - motion;
  // Stays the answer if no face was crossed, for example when the motion started inside the box:
  // the move is undone.
  VECTOR out = before;
  float best = 0.0f;
  VECTOR dir = motion;
  float length = dir.Normalize(1.0f);
  for (int i = 0; i < 6; ++i) {
    const PLANE& plane = f.planes[i];
    // Both ends on the same side means that the path did not cross this plane.
    if (plane.IsInFront(position) == plane.IsInFront(before)) continue;
    const float along = plane.GetNormal().Dot(dir);
    // A motion too short to have a direction cannot be traced to a face.
    if (std::fabs(along) < MATH_NORMALIZE_EPSILON) continue;
    const float t = -plane.GetDistance(before) / along;
    // Of several planes crossed, the last one is where the path really entered. With a face at x
    // 0, start x -1 and motion (2, 0, 0), t is 1 and the point ends at x -0.1.
    if (t > best) {
      best = t;
      const VECTOR& a = f.tangentA[i];
      const VECTOR& b = f.tangentB[i];
      const VECTOR tangential = a * dir.Dot(a) + b * dir.Dot(b);
      out = before;
      out.AddScaled(dir, t - 0.1f);
      // The slide uses the direction's part within the face, scaled by the full motion length plus
      // 0.1. A head-on motion has no such part and does not slide.
      out.AddScaled(tangential, length + 0.1f);
    }
  }
  result = out;
  return true;
}

// Returns the longest side, not a square: size (2, 6, 4) gives 6, from which IntersectsCone makes
// a sphere of radius 3.
float AABB::GetSquareRadius() const {
  float largest = m_size.x;
  if (m_size.y > largest) largest = m_size.y;
  if (m_size.z > largest) largest = m_size.z;
  return largest;
}

IO_STREAM& AABB::Read(IO_STREAM& stream) {
  float v[6];
  ReadFloats(stream, v, 6);
  // The stream holds minimum and maximum in turn for each axis, matching the order of SetMinMax.
  // Centre and size are not read.
  SetMinMax(v[0], v[1], v[2], v[3], v[4], v[5]);
  return stream;
}

// Returns the full angle, around the view direction, that takes in the box, or 0 if it is
// rejected. The corner array must hold eight points and viewDirection must have length 1, since
// dot products are used as cosines.
float ComputeBoxViewAngle(const VECTOR& centre, const VECTOR* corners, const VECTOR& eye, float maxAngle,
                          float& nearDepth, float& centreDepth, const VECTOR& viewDirection) {
  VECTOR d = centre - eye;
  centreDepth = d.Normalize(1.0f);
  VECTOR directions[8];
  float distances[8];
  int nearest = 0;
  for (int i = 0; i < 8; ++i) {
    directions[i] = corners[i] - eye;
    distances[i] = directions[i].Normalize(1.0f);
    if (distances[i] < distances[nearest]) nearest = i;
  }
  // The nearest corner is more than 90 degrees away from the centre's direction, as happens with
  // the eye inside the box. nearDepth is then left unwritten, though centreDepth is already set.
  if (directions[nearest].Dot(d) < 0.0f) return 0.0f;
  nearDepth = directions[nearest].Dot(viewDirection) * distances[nearest];
  // The smallest cosine belongs to the corner farthest off the view direction.
  float u = 1.0f;
  for (int i = 0; i < 8; ++i) {
    if (i == nearest) continue;
    const float c = directions[i].Dot(viewDirection);
    if (c < u) u = c;
  }
  const float spreadAngle = ClampedACos(u);
  const float offAngle = ClampedACos(d.Dot(viewDirection));
  // A maxAngle of 0 turns the limit off. Spread 0.3 and offset 0.2 give 1.0; with maxAngle 0.5, an
  // offset of 0.9 exceeds 0.8 and gives 0.
  if (maxAngle == 0.0f || offAngle < maxAngle + spreadAngle) return 2.0f * (spreadAngle + offAngle);
  return 0.0f;
}

float AABB::ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                             const VECTOR& viewDirection) const {
  // Leaves both depth outputs unwritten, so callers should not read them after a result of 0.
  if (IsEmpty()) return 0.0f;
  VECTOR corners[8];
  GetCorners(corners);
  return ComputeBoxViewAngle(m_center, corners, eye, maxAngle, nearDepth, centreDepth, viewDirection);
}

void AABB::BuildImageLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<AABB>;
  // The image describes centre and size as well as the corners, unlike Read, which takes the
  // corners alone.
  AddImageHeader(layout);
  layout.AddField(F::Value<&AABB::m_min>(16, 12));
  layout.AddField(F::Value<&AABB::m_max>(32, 12));
  layout.AddField(F::Value<&AABB::m_center>(48, 12));
  layout.AddField(F::Value<&AABB::m_size>(64, 12));
}

}  // namespace VYN::KCORE

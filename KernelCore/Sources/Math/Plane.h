#pragma once
// PLANE: four floats a, b, c, d; (a, b, c) is the normal n. The signed
// distance of a point p is a p.x + b p.y + c p.z + d (a true distance when n
// has unit length); a point is in front when that distance is 0 or more.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct MATRIX;
struct TRIANGLE;

// Distance within which a point lies on a plane.
constexpr float PLANE_ON_TOLERANCE = 0.1f;

struct PLANE {
  float a, b, c, d;

  // Leaves the values uninitialised.
  PLANE() = default;
  constexpr PLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}

  // n = normal as given, d = -(n . point)
  static PLANE PLANE_PointNormal(const VECTOR& point, const VECTOR& normal) {
    PLANE p;
    p.SetPointNormal(point, normal);
    return p;
  }
  // n = (p2 - p1) x (p3 - p1), not normalised; d = -(n . p1)
  static PLANE PLANE_ThreePoints(const VECTOR& p1, const VECTOR& p2, const VECTOR& p3) {
    VECTOR n;
    n.Cross(p2 - p1, p3 - p1);
    return PLANE(n.x, n.y, n.z, -n.Dot(p1));
  }

  void SetPointNormal(const VECTOR& point, const VECTOR& normal) {
    Set(normal.x, normal.y, normal.z, -normal.Dot(point));
  }
  // As PLANE_ThreePoints with the normal normalised (a degenerate triangle
  // keeps its short normal).
  void SetFromPoints(const VECTOR& p1, const VECTOR& p2, const VECTOR& p3) {
    VECTOR n;
    n.Cross(p2 - p1, p3 - p1);
    n.Normalize(1.0f);
    Set(n.x, n.y, n.z, -n.Dot(p1));
  }
  PLANE& SetFromTriangle(const TRIANGLE& t);
  PLANE& Set(float pa, float pb, float pc, float pd) {
    a = pa;
    b = pb;
    c = pc;
    d = pd;
    return *this;
  }
  void SetD(float pd) { d = pd; }
  PLANE& Assign(const PLANE& other) {
    *this = other;
    return *this;
  }
  void Copy(const PLANE& other) { *this = other; }
  void CopyFrom(const PLANE& other) { *this = other; }
  // The same plane facing the other way.
  void Flip() {
    a = -a;
    b = -b;
    c = -c;
    d = -d;
  }
  // Scales the plane to a unit normal and answers false; a normal null
  // within 0.01 leaves the plane unchanged and answers true.
  bool Normalize();

  VECTOR GetNormal() const { return VECTOR(a, b, c); }
  float GetDistance(const VECTOR& p) const { return a * p.x + b * p.y + c * p.z + d; }
  bool IsInFront(const VECTOR& p) const { return GetDistance(p) >= 0.0f; }
  bool IsOnPlane(const VECTOR& p) const { return std::fabs(GetDistance(p)) <= PLANE_ON_TOLERANCE; }
  bool IsOnPlaneWithSide(const VECTOR& p, bool& inFront) const {
    const float distance = GetDistance(p);
    inFront = distance >= 0.0f;
    return std::fabs(distance) <= PLANE_ON_TOLERANCE;
  }
  // side = 0 within the tolerance, else 1 in front and -1 behind.
  void Classify(const VECTOR& p, int32_t& side, float tolerance) const {
    const float distance = GetDistance(p);
    side = std::fabs(distance) <= tolerance ? 0 : distance > 0.0f ? 1 : -1;
  }
  // n . (p - o) >= 0 with o = -d n, the plane's point nearest the origin for
  // a unit normal.
  bool IsPointInFront(const VECTOR& p) const {
    const VECTOR n = GetNormal();
    const VECTOR o = n * -d;
    return n.Dot(p - o) >= 0.0f;
  }
  // True when count <= 0 or no point (16-byte slots) lies behind in the sense
  // of IsPointInFront.
  bool AreAllPointsInFront(int32_t count, const VECTOR* points) const;
  // A point of the plane on the coordinate axis of the normal's largest
  // component; the origin for a null normal.
  VECTOR& GetPointOnPlane(VECTOR& out) const;
  // out = p - n distance(p) / (n . n); p itself for a null normal.
  void ProjectPoint(const VECTOR& p, VECTOR& out) const;
  // Two unit vectors spanning the plane; v is not written when no axis gives
  // a usable first vector.
  void GetBasis(VECTOR& u, VECTOR& v) const;
  // t such that p + t (q - p) lies on the plane. A segment lying in the plane
  // gives 0; one parallel to it and off the plane an infinite value.
  float GetIntersectionParameter(const VECTOR& p, const VECTOR& q) const;
  // The point where the whole line through point along direction meets the
  // plane; false when they are parallel.
  bool IntersectLine(const VECTOR& point, const VECTOR& direction, VECTOR& out) const;
  // Moves a point behind the plane to distance margin in front of it (for a
  // unit normal); false and out unwritten when the point is already in front.
  bool PushPointInFront(const VECTOR& p, VECTOR& out, float margin) const;
  // out = in with out.y = -(a in.x + c in.z + d)
  void GetHeightAt(const VECTOR& in, VECTOR& out) const {
    const float height = -(a * in.x + c * in.z + d);
    out.Set(in.x, height, in.z);
  }
  // Exact for rotations, translations and uniform scales; the normal is not
  // renormalised.
  void Transform(const MATRIX& m);

  // Stream form: a, b, c (as a VECTOR) then d.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(PLANE) == 16);

inline KCORE::IO_STREAM& operator>>(KCORE::IO_STREAM& stream, PLANE& p) { return p.Read(stream); }
inline KCORE::IO_STREAM& operator<<(KCORE::IO_STREAM& stream, const PLANE& p) { return p.Write(stream); }

}  // namespace VYN

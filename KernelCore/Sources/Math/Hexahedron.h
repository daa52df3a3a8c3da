#pragma once
// HEXAHEDRON: a convex volume bounded by six planes with outward normals, so
// a point is inside when it lies behind all six. Planes come in opposite
// pairs (0, 1), (2, 3) and (4, 5); a corner is the meeting point of one plane
// of each pair. Callers name a side by a face index:
//   face  0 1 2 3 4 5 (other)
//   plane 2 3 4 5 0 1 (2)

#include <cmath>
#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Plane.h"

namespace VYN {

namespace KCORE {
class OBB;
}

struct HEXAHEDRON {
  PLANE planes[6];

  // Six planes (0, 0, 0, 0).
  HEXAHEDRON() {
    for (PLANE& p : planes) p.Set(0.0f, 0.0f, 0.0f, 0.0f);
  }
  // Copies the planes (in plane order) and normalises each.
  static HEXAHEDRON HEXAHEDRON_Planes(const PLANE& p0, const PLANE& p1, const PLANE& p2, const PLANE& p3,
                                      const PLANE& p4, const PLANE& p5) {
    HEXAHEDRON h;
    h.Set(p0, p1, p2, p3, p4, p5);
    return h;
  }
  void Set(const PLANE& p0, const PLANE& p1, const PLANE& p2, const PLANE& p3, const PLANE& p4,
           const PLANE& p5);
  void Copy(const HEXAHEDRON& other) { *this = other; }
  HEXAHEDRON& Assign(const HEXAHEDRON& other) {
    if (&other != this) *this = other;
    return *this;
  }

  static int32_t FacePlaneIndex(int32_t face) {
    static const int32_t table[6] = {2, 3, 4, 5, 0, 1};
    return face >= 0 && face < 6 ? table[face] : 2;
  }
  const PLANE& GetFacePlane(int32_t face) const { return planes[FacePlaneIndex(face)]; }
  const PLANE& GetPlane(int32_t index) const { return planes[index]; }

  // False as soon as the point is in front of a plane (IsPointInFront),
  // planes tested in the order 0, 2, 3, 4, 5, 1.
  bool IsPointInside(const VECTOR& p) const;
  // The axis-aligned box of that centre and size meets the hexahedron: no
  // plane, tried in the order 0, 2, 3, 4, 5, 1, has the whole box in front of
  // it (the centre's distance less the box's projected half-size is not
  // below 0). In line: the zone tests run it for every entity and volume.
  bool MeetsBox(const VECTOR& centre, const VECTOR& size) const {
    for (int32_t index : {0, 2, 3, 4, 5, 1}) {
      const PLANE& p = planes[index];
      const float radius = 0.5f * (std::fabs(p.a) * size.x + std::fabs(p.b) * size.y + std::fabs(p.c) * size.z);
      if (p.GetDistance(centre) - radius >= 0.0f) return false;
    }
    return true;
  }
  void Transform(const MATRIX& m);
  // The meeting point of the planes of three faces; false (out unwritten)
  // when two of them are parallel.
  bool GetCorner(VECTOR& out, int32_t face1, int32_t face2, int32_t face3) const;
  // True when every corner exists and no plane has a corner of its opposite
  // face in front of it.
  bool ComputeCorners() const;
  // Mean of the eight corners; false as soon as one does not exist.
  bool GetCenter(VECTOR& out) const;
  // Appends the eight corners, face triples (0, 2, 4), (1, 2, 4), (0, 3, 4),
  // (1, 3, 4), (0, 2, 5), (1, 2, 5), (0, 3, 5), (1, 3, 5). A corner that does
  // not exist is appended as the origin.
  void GetCornerList(std::vector<VECTOR>& corners) const;
  // The six face planes of an oriented box (defined with the box).
  void SetFromOBB(const KCORE::OBB& box);
  // The prism of the quadrilateral p0 p1 p2 p3 extruded along +Y by height;
  // false (nothing changed) for a flat prism or coincident points.
  bool SetFromPoints(const VECTOR& p0, const VECTOR& p1, const VECTOR& p2, const VECTOR& p3, float height);
  // Turns every normal outward.
  void OrientPlanes();
  void NormalizePlanes() {
    for (PLANE& p : planes) p.Normalize();
  }

  // Stream form: the six planes in plane order; reading orients and
  // normalises them.
  KCORE::IO_STREAM& Read(KCORE::IO_STREAM& stream);
  KCORE::IO_STREAM& Write(KCORE::IO_STREAM& stream) const;
};

static_assert(sizeof(HEXAHEDRON) == 96);

// False when the point is in front of (or on) any of six planes on a 16-byte
// stride, tested in order.
bool IsPointInsideHexahedron(const PLANE* planes, const VECTOR& point);

}  // namespace VYN

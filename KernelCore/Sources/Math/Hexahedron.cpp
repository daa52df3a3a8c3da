/*
 * Holds a convex volume purely as six planes and solves its corners on demand, each as the meeting
 * point of one plane from every opposite pair. Building from points and reading from a stream
 * accept planes facing either way, then turn them outward against the solved corners and normalise
 * them. The inside tests depend on that outward facing, while corner solving does not, since
 * turning a plane round leaves its points where they are.
 */
#include "KernelCore/Sources/Math/Hexahedron.h"

#include <cmath>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

namespace {

// The eight corners as plane triples, in the order OrientPlanes builds them.
const int32_t kOrientCorners[8][3] = {{4, 0, 2}, {4, 2, 1}, {4, 1, 3}, {4, 3, 0},
                                      {5, 0, 2}, {5, 2, 1}, {5, 1, 3}, {5, 3, 0}};

// The meeting point of three planes, by Cramer's rule.
bool IntersectThreePlanes(const PLANE& p1, const PLANE& p2, const PLANE& p3, VECTOR& out) {
  const VECTOR n1 = p1.GetNormal(), n2 = p2.GetNormal(), n3 = p3.GetNormal();
  VECTOR c23, c31, c12;
  c23.Cross(n2, n3);
  c31.Cross(n3, n1);
  c12.Cross(n1, n2);
  // A determinant near zero means the normals span no volume, so there is no single meeting point,
  // and out stays unwritten. For the planes x = 2, y = 3, z = 4, d is -2, -3, -4 and det is 1, so
  // k = -1 gives (2, 3, 4).
  const float det = n1.Dot(c23);
  if (std::fabs(det) < 0.00001f) return false;
  // x = -(d1 (n2 x n3) + d2 (n3 x n1) + d3 (n1 x n2)) / det
  const float k = -1.0f / det;
  out.Set((p1.d * c23.x + p2.d * c31.x + p3.d * c12.x) * k, (p1.d * c23.y + p2.d * c31.y + p3.d * c12.y) * k,
          (p1.d * c23.z + p2.d * c31.z + p3.d * c12.z) * k);
  return true;
}

bool ComputeOrientCorners(const HEXAHEDRON& h, VECTOR corners[8]) {
  for (int i = 0; i < 8; ++i) {
    const int32_t* t = kOrientCorners[i];
    if (!IntersectThreePlanes(h.planes[t[0]], h.planes[t[1]], h.planes[t[2]], corners[i])) return false;
  }
  return true;
}

// Four corners lie on each plane and the other four on its opposite. Callers skip the first four,
// whose side would be decided by rounding alone.
bool CornerOnPlane(int corner, int plane) {
  const int32_t* t = kOrientCorners[corner];
  return t[0] == plane || t[1] == plane || t[2] == plane;
}

}  // namespace

void HEXAHEDRON::Set(const PLANE& p0, const PLANE& p1, const PLANE& p2, const PLANE& p3, const PLANE& p4,
                     const PLANE& p5) {
  // Copied first because the arguments may refer to this object's own planes, which the loop
  // overwrites.
  const PLANE copies[6] = {p0, p1, p2, p3, p4, p5};
  for (int i = 0; i < 6; ++i) {
    planes[i] = copies[i];
    planes[i].Normalize();
  }
}

bool HEXAHEDRON::IsPointInside(const VECTOR& p) const {
  static const int order[6] = {0, 2, 3, 4, 5, 1};
  for (int i : order)
    if (planes[i].IsPointInFront(p)) return false;
  return true;
}

void HEXAHEDRON::Transform(const MATRIX& m) {
  for (PLANE& p : planes) p.Transform(m);
}

bool HEXAHEDRON::GetCorner(VECTOR& out, int32_t face1, int32_t face2, int32_t face3) const {
  return IntersectThreePlanes(GetFacePlane(face1), GetFacePlane(face2), GetFacePlane(face3), out);
}

bool HEXAHEDRON::ComputeCorners() const {
  VECTOR corners[8];
  if (!ComputeOrientCorners(*this, corners)) return false;
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 8; ++c)
      if (!CornerOnPlane(c, p) && planes[p].IsInFront(corners[c])) return false;
  return true;
}

namespace {
// These are face indices, mapped by GetCorner to planes, so {0, 2, 4} means planes 2, 4 and 0.
// They must not be used to index planes directly.
const int32_t kListCorners[8][3] = {{0, 2, 4}, {1, 2, 4}, {0, 3, 4}, {1, 3, 4},
                                    {0, 2, 5}, {1, 2, 5}, {0, 3, 5}, {1, 3, 5}};
}  // namespace

bool HEXAHEDRON::GetCenter(VECTOR& out) const {
  VECTOR sum = VECTOR::ZERO;
  for (const auto& t : kListCorners) {
    VECTOR corner;
    if (!GetCorner(corner, t[0], t[1], t[2])) return false;
    sum += corner;
  }
  out = sum * 0.125f;
  return true;
}

void HEXAHEDRON::GetCornerList(std::vector<VECTOR>& corners) const {
  for (const auto& t : kListCorners) {
    // GetCorner leaves its output alone on failure, so this start value is what gets appended, and
    // a call adds eight entries in every case.
    VECTOR corner = VECTOR::ZERO;
    GetCorner(corner, t[0], t[1], t[2]);
    corners.push_back(corner);
  }
}

bool HEXAHEDRON::SetFromPoints(const VECTOR& p0, const VECTOR& p1, const VECTOR& p2, const VECTOR& p3,
                               float height) {
  if (std::fabs(height) < 0.001f) return false;
  const VECTOR* base[4] = {&p0, &p1, &p2, &p3};
  // All six pairs are compared, diagonals included. The limit is on the squared length, so points
  // closer than about 0.032 count as coincident.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if ((*base[i] - *base[j]).GetSquareLength() < 0.001f) return false;
  const VECTOR up(0.0f, height, 0.0f);
  const VECTOR q0 = p0 + up, q1 = p1 + up, q2 = p2 + up, q3 = p3 + up;
  // Opposite sides must land in paired slots: p0 p1 faces p2 p3 in 2 and 3, p3 p0 faces p1 p2 in 0
  // and 1, top and base take 4 and 5. Winding and the sign of height don't matter, as OrientPlanes
  // settles the facing.
  planes[2].SetFromPoints(p0, p1, q1);
  planes[1].SetFromPoints(p1, p2, q2);
  planes[3].SetFromPoints(p2, p3, q3);
  planes[0].SetFromPoints(p3, p0, q0);
  planes[5].SetFromPoints(p0, p1, p2);
  planes[4].SetFromPoints(q0, q1, q2);
  OrientPlanes();
  NormalizePlanes();
  return true;
}

// A plane is flipped only when all four corners of the opposite face are in front of it. Flipping
// moves no corner, so one set serves all six planes. If a corner can't be solved, the planes keep
// their facing.
void HEXAHEDRON::OrientPlanes() {
  VECTOR corners[8];
  if (!ComputeOrientCorners(*this, corners)) return;
  for (int p = 0; p < 6; ++p) {
    bool allInFront = true;
    for (int c = 0; c < 8 && allInFront; ++c)
      if (!CornerOnPlane(c, p) && !planes[p].IsInFront(corners[c])) allInFront = false;
    if (allInFront) planes[p].Flip();
  }
}

KCORE::IO_STREAM& HEXAHEDRON::Read(KCORE::IO_STREAM& stream) {
  for (PLANE& p : planes) p.Read(stream);
  OrientPlanes();
  NormalizePlanes();
  return stream;
}

KCORE::IO_STREAM& HEXAHEDRON::Write(KCORE::IO_STREAM& stream) const {
  for (const PLANE& p : planes) p.Write(stream);
  return stream;
}

bool IsPointInsideHexahedron(const PLANE* planes, const VECTOR& point) {
  for (int i = 0; i < 6; ++i)
    if (planes[i].IsInFront(point)) return false;
  return true;
}

}  // namespace VYN

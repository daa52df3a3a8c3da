/*
 * Classifies points, spheres, cylinders and boxes against planes and against each other by
 * comparing a centre distance with a projected size. The tests against plane lists reject a shape
 * once it lies wholly behind one plane; a shape outside near a corner can pass, because no single
 * plane excludes it. Both oriented-box tests build an OBB_PAIR, which holds box B expressed in the
 * axes of box A, and then look for a separating axis. The three TriangleBoxAxisTest functions
 * share AxisTest and each settle one axis only.
 */
#include "KernelCore/Sources/Math/IntersectionVolumes.h"

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Distances.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Sphere.h"

namespace VYN {

namespace {

// Rounding noise of the box axes: added to the projections on the cross
// axes, so that boxes with (nearly) parallel axes, whose cross axes are
// vectors of almost no length, are not separated by noise.
constexpr float OBB_AXIS_EPSILON = 1e-6f;

// Compares exactly with the marker value, so it recognises only a radius that was set to the
// marker, not one computed to be near it.
bool IsEmptySphere(float radius) { return radius == KCORE::SPHERE::EMPTY_RADIUS; }

}  // namespace

bool IntersectPointPlane(const VECTOR& point, const PLANE& plane, uint8_t& side) {
  bool inFront = false;
  const bool on = plane.IsOnPlaneWithSide(point, inFront);
  side = inFront ? 1 : 0;
  return on;
}

bool IsPointInsidePlanes(const VECTOR& point, int32_t count, const PLANE* planes) {
  for (int32_t i = 0; i < count; ++i) {
    bool inFront = false;
    // The call must come first, since it fills inFront. A point slightly behind the plane but
    // within its tolerance still counts as inside.
    if (!planes[i].IsOnPlaneWithSide(point, inFront) && !inFront) return false;
  }
  return true;
}

bool IntersectPointsPlane(int32_t count, const VECTOR* points, const PLANE& plane, uint8_t& side) {
  if (count <= 0) {
    side = 0;
    return false;
  }
  // The first point's side is the reference, and one point on the other side proves a straddle. A
  // point on the plane counts as in front: distances 0 and 3 share a side, while 0 and -3
  // straddle.
  const bool first = plane.IsInFront(points[0]);
  for (int32_t i = 1; i < count; ++i) {
    if (plane.IsInFront(points[i]) != first) return true;
  }
  side = first ? 1 : 0;
  return false;
}

bool IntersectPointsPlanes(int32_t count, const VECTOR* points, int32_t planeCount, const PLANE* planes) {
  for (int32_t i = 0; i < planeCount; ++i) {
    uint8_t side = 0;
    // side means something only when the points do not straddle, hence the order of the
    // conditions. An empty point set reports side 0 and so fails at the first plane.
    if (!IntersectPointsPlane(count, points, planes[i], side) && side == 0) return false;
  }
  return true;
}

bool IntersectVolumePlane(const PLANE& plane, const KCORE::BOUNDING_VOLUME& volume) {
  const float d = DistancePointPlaneNormalized(plane, volume.GetCenter());
  // The distance is normalized because the radius is a true length. A negative radius can never
  // reach an absolute distance.
  return std::fabs(d) <= volume.GetRadius();
}

bool IntersectVolumePlaneSide(const PLANE& plane, const KCORE::BOUNDING_VOLUME& volume, uint8_t& side) {
  const VECTOR& centre = volume.GetCenter();
  const float d = DistancePointPlaneNormalized(plane, centre);
  if (std::fabs(d) <= volume.GetRadius()) return true;
  side = plane.IsInFront(centre) ? 1 : 0;
  return false;
}

bool IntersectVolumePlanes(const KCORE::BOUNDING_VOLUME& volume, int32_t count, const PLANE* planes) {
  const VECTOR& centre = volume.GetCenter();
  const float r = volume.GetRadius();
  for (int32_t i = 0; i < count; ++i) {
    const float d = DistancePointPlaneNormalized(planes[i], centre);
    // A crossing sphere is kept even with its centre behind the plane: at radius 1, d = -0.5
    // passes and d = -2 goes on to the side check and fails.
    if (std::fabs(d) <= r) continue;
    if (!planes[i].IsInFront(centre)) return false;
  }
  return true;
}

bool IntersectVolumePlanesList(const KCORE::BOUNDING_VOLUME& volume, int32_t count, const PLANE* planes,
                               int32_t& outCount, int32_t* outIndices) {
  outCount = 0;
  const VECTOR& centre = volume.GetCenter();
  const float r = volume.GetRadius();
  for (int32_t i = 0; i < count; ++i) {
    const float d = DistancePointPlaneNormalized(planes[i], centre);
    if (std::fabs(d) <= r) {
      outIndices[outCount++] = i;
      continue;
    }
    // On this exit outCount and outIndices keep the crossed planes found so far, so the list is
    // complete only when the answer is true.
    if (!planes[i].IsInFront(centre)) return false;
  }
  return true;
}

bool IntersectPlaneCylinder(const PLANE& plane, const KCORE::CYLINDER& cylinder) {
  const VECTOR& axis = cylinder.GetAxis();
  const float height = cylinder.GetHeight();
  const VECTOR middle = cylinder.GetBase() + axis * (height * 0.5f);
  const float c = std::fabs(plane.GetNormal().Dot(axis));
  // Half the cylinder's length along the plane normal: the disc contributes radius times sine, the
  // axis half the height times cosine. Radius 1 and height 4 give 2 at c = 1 and 1 at c = 0. The
  // inner absolute value keeps the root real when rounding lifts c above 1. Axis and normal must
  // have unit length for c to be a cosine.
  const float projected = std::sqrt(std::fabs(1.0f - c * c)) * cylinder.GetRadius() + c * height * 0.5f;
  return projected >= std::fabs(plane.GetDistance(middle));
}

bool IsPointInsideAABB(const VECTOR& p, const KCORE::AABB& box) {
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  return lo.x < p.x && p.x < hi.x && lo.y < p.y && p.y < hi.y && lo.z < p.z && p.z < hi.z;
}

// The margin moves every face outward, and a negative one shrinks the box. The comparisons stay
// strict.
bool IsPointInsideAABBMargin(const VECTOR& p, const KCORE::AABB& box, float m) {
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  return lo.x - m < p.x && p.x < hi.x + m && lo.y - m < p.y && p.y < hi.y + m && lo.z - m < p.z &&
         p.z < hi.z + m;
}

bool IntersectAABBAABB(const KCORE::AABB& a, const KCORE::AABB& b) {
  const VECTOR &aMin = a.GetMinimum(), &aMax = a.GetMaximum();
  const VECTOR &bMin = b.GetMinimum(), &bMax = b.GetMaximum();
  if (bMax.x < aMin.x || bMax.y < aMin.y || bMax.z < aMin.z) return false;
  if (aMax.x < bMin.x || aMax.y < bMin.y || aMax.z < bMin.z) return false;
  return true;
}

// The boxes count as overlapping while the gap on each axis is at most m. With m = 1 and A ending
// at x = 2, a B starting at 2.5 overlaps and one starting at 4 does not.
bool IntersectAABBAABBMargin(const KCORE::AABB& a, const KCORE::AABB& b, float m) {
  const VECTOR &aMin = a.GetMinimum(), &aMax = a.GetMaximum();
  const VECTOR &bMin = b.GetMinimum(), &bMax = b.GetMaximum();
  if (bMax.x < aMin.x - m || bMax.y < aMin.y - m || bMax.z < aMin.z - m) return false;
  if (aMax.x < bMin.x - m || aMax.y < bMin.y - m || aMax.z < bMin.z - m) return false;
  return true;
}

bool IntersectVolumeAABB(const KCORE::BOUNDING_VOLUME& volume, const KCORE::AABB& box) {
  const float r = volume.GetRadius();
  // Needed because squaring below would turn a negative radius into a positive reach.
  if (r < 0.0f) return false;
  const VECTOR& c = volume.GetCenter();
  const float centre[3] = {c.x, c.y, c.z};
  const float lo[3] = {box.GetMinimum().x, box.GetMinimum().y, box.GetMinimum().z};
  const float hi[3] = {box.GetMaximum().x, box.GetMaximum().y, box.GetMaximum().z};
  // Collects the squared distance from the centre to the nearest point of the box; an axis on
  // which the centre lies within the box adds nothing. For a box from 0 to 1 and a centre at
  // (4,5,0.5) it is 9 + 16 = 25, so radius 5 only touches and fails. Radius 0 fails even inside
  // the box.
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    if (centre[a] < lo[a])
      sum += (centre[a] - lo[a]) * (centre[a] - lo[a]);
    else if (centre[a] > hi[a])
      sum += (centre[a] - hi[a]) * (centre[a] - hi[a]);
  }
  return r * r > sum;
}

bool IsPointInsideOBB(const KCORE::OBB& box, const VECTOR& point) {
  const VECTOR v = point - box.GetCenter();
  for (int i = 0; i < 3; ++i) {
    // Extents act as half sizes along the box's axes. The negated comparison also rejects a
    // projection that is not a number.
    if (!(std::fabs(v.Dot(box.GetAxis(i))) < box.GetExtent(i))) return false;
  }
  return true;
}

namespace {

// The terms shared by the two oriented-box tests.
struct OBB_PAIR {
  float r[3][3];     // A_i . B_j
  float absR[3][3];  // |A_i . B_j| (+ epsilon)
  float t[3];        // T . A_i, T = centre(B) - centre(A)
  // Half sizes of A and B, stored as absolute values so that a negative extent cannot shrink a
  // projection.
  float ea[3], eb[3];

  OBB_PAIR(const KCORE::OBB& a, const KCORE::OBB& b, float epsilon) {
    const VECTOR translation = b.GetCenter() - a.GetCenter();
    for (int i = 0; i < 3; ++i) {
      ea[i] = std::fabs(a.GetExtent(i));
      eb[i] = std::fabs(b.GetExtent(i));
      t[i] = translation.Dot(a.GetAxis(i));
      for (int j = 0; j < 3; ++j) {
        r[i][j] = a.GetAxis(i).Dot(b.GetAxis(j));
        absR[i][j] = std::fabs(r[i][j]) + epsilon;
      }
    }
  }

  // On an axis of A, A reaches its own half size and B the weighted sum of its three. Two aligned
  // boxes of half size 1 with centres 3 apart give 3 > 1 + 1, separated. Equality is contact, not
  // separation.
  bool SeparatedOnFaceAxes() const {
    for (int i = 0; i < 3; ++i) {
      const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
      if (std::fabs(t[i]) > ea[i] + rb) return true;
    }
    for (int j = 0; j < 3; ++j) {
      const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
      // t is stored in A's axes, so it is turned onto B's axis j through the rotation terms.
      const float tb = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
      if (std::fabs(tb) > ra + eb[j]) return true;
    }
    return false;
  }

  // Tests the nine axes A_i x B_j. They are not normalized: distance and both projections scale by
  // the same length, so the comparison still holds. The two indices following i and j, taken
  // cyclically, pick the components of the cross product.
  bool SeparatedOnCrossAxes() const {
    for (int i = 0; i < 3; ++i) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
      for (int j = 0; j < 3; ++j) {
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
        const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
        const float tl = t[i2] * r[i1][j] - t[i1] * r[i2][j];
        if (std::fabs(tl) > ra + rb) return true;
      }
    }
    return false;
  }
};

}  // namespace

bool IntersectOBBOBBFaces(const KCORE::OBB& a, const KCORE::OBB& b) {
  return !OBB_PAIR(a, b, 0.0f).SeparatedOnFaceAxes();
}

bool IntersectOBBOBB(const KCORE::OBB& a, const KCORE::OBB& b) {
  const OBB_PAIR pair(a, b, OBB_AXIS_EPSILON);
  // Three axes of A, three of B and nine cross axes; the boxes overlap only if none separates
  // them, and the cheaper face axes go first.
  return !pair.SeparatedOnFaceAxes() && !pair.SeparatedOnCrossAxes();
}

bool IntersectVolumeCylinder(const KCORE::BOUNDING_VOLUME& volume, const KCORE::CYLINDER& cylinder) {
  const float r = volume.GetRadius();
  if (IsEmptySphere(r)) return false;
  const VECTOR v = volume.GetCenter() - cylinder.GetBase();
  const float h = v.Dot(cylinder.GetAxis());
  // h is the centre's height above the base along the axis, so the slab grows by r at both ends.
  if (h < -r || h > cylinder.GetHeight() + r) return false;
  const float x = v.Dot(cylinder.GetXAxis());
  const float y = v.Dot(cylinder.GetYAxis());
  const float reach = r + cylinder.GetRadius();
  // Compared as squares to avoid a root. With both radii 1, a centre 0.9 below the base and 1.9
  // off the axis passes (4 > 3.61), although the rim is about 1.27 away.
  return reach * reach > x * x + y * y;
}

namespace {

// The box spans -rad to rad, so vertices must be given relative to the box centre. Two vertices
// suffice because both ends of the crossed edge project to the same value. Contact counts as
// overlap.
bool AxisTest(float p, float q, float rad) {
  const float lo = p < q ? p : q;
  const float hi = p < q ? q : p;
  return !(lo > rad || hi < -rad);
}

}  // namespace

// True means only that this axis does not separate. fa and fb must be the absolute values of a and
// b, or the box's projection comes out too small. With a = fa = 1, b = fb = 0, v.y = 2, w.y = 3
// and h.y = 1, the triangle spans 2 to 3 beyond a reach of 1: false.
bool TriangleBoxAxisTestX(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h) {
  return AxisTest(a * v.y - b * v.z, a * w.y - b * w.z, fa * h.y + fb * h.z);
}

bool TriangleBoxAxisTestY(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h) {
  return AxisTest(-a * v.x + b * v.z, -a * w.x + b * w.z, fa * h.x + fb * h.z);
}

bool TriangleBoxAxisTestZ(float a, float b, float fa, float fb, const VECTOR& v, const VECTOR& w, const VECTOR& h) {
  return AxisTest(a * v.x - b * v.y, a * w.x - b * w.y, fa * h.x + fb * h.y);
}

}  // namespace VYN

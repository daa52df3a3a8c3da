/*
 * Builds, moves and queries oriented boxes, and turns one into the six planes of a hexahedron. The
 * fitting paths first choose the axes, then project the points on them to get half extents and
 * centre. Each path that changes an axis or an extent must refresh the scaled axes as well,
 * because corners and plane tests read those, while the point tests read axes and extents
 * separately. Plane tests compare the centre's distance with the box's projected radius; frustum,
 * hexahedron and view-angle queries are handed to shared helpers.
 */
#include "KernelCore/Sources/Math/Obb.h"

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/CovarianceMatrix.h"
#include "KernelCore/Sources/Math/FrustumTests.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN {

namespace KCORE {

namespace {

bool ObbNormalIsNull(const PLANE& plane) { return plane.GetNormal().IsNull(MATH_NULL_VECTOR_TOLERANCE); }

// The result lies between 0 and 1, both ends included, as long as VYN::rand stays within 0 to
// 32767.
float ObbRandomUnit() { return static_cast<float>(VYN::rand()) / 32767.0f; }

}  // namespace

OBB::OBB() : BOUNDING_VOLUME(KIND_OBB) { SetEmpty(); }

// The base is built afresh with its kind rather than copied from other. The scaled axes are copied
// as they stand, so nothing has to be recomputed.
OBB::OBB(const OBB& other) : BOUNDING_VOLUME(KIND_OBB) {
  m_center = other.m_center;
  for (int i = 0; i < 3; ++i) {
    m_axis[i] = other.m_axis[i];
    m_scaled[i] = other.m_scaled[i];
    m_extent[i] = other.m_extent[i];
  }
}

OBB::OBB(int32_t count, const VECTOR* points) : BOUNDING_VOLUME(KIND_OBB) { SetFromPoints(count, points); }

OBB::~OBB() = default;

OBB& OBB::Assign(const OBB& other) {
  if (&other != this) {
    m_center = other.m_center;
    for (int i = 0; i < 3; ++i) {
      m_axis[i] = other.m_axis[i];
      m_scaled[i] = other.m_scaled[i];
      m_extent[i] = other.m_extent[i];
    }
  }
  return *this;
}

// The kind check has to come before the cast, since other may be another sort of volume. On a
// mismatch this box keeps its contents.
BOUNDING_VOLUME& OBB::Assign(const BOUNDING_VOLUME& other) {
  if (CheckSameKind(other)) Assign(static_cast<const OBB&>(other));
  return *this;
}

// Nothing is normalised here, so the caller must pass unit, mutually perpendicular axes for the
// projections in the other methods to be real distances.
void OBB::Set(const VECTOR& centre, const VECTOR& axis0, const VECTOR& axis1, const VECTOR& axis2, float e0,
              float e1, float e2) {
  m_center = centre;
  m_axis[0] = axis0;
  m_axis[1] = axis1;
  m_axis[2] = axis2;
  m_extent[0] = e0;
  m_extent[1] = e1;
  m_extent[2] = e2;
  UpdateScaledAxes();
}

void OBB::SetEmpty() {
  m_center.Set(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    m_axis[i].Set(0.0f, 0.0f, 0.0f);
    m_scaled[i].Set(0.0f, 0.0f, 0.0f);
    m_extent[i] = 0.0f;
  }
}

void OBB::SetFromAABB(const AABB& box) {
  if (box.IsEmpty()) {
    SetEmpty();
    return;
  }
  SetWorldAxes();
  m_center = box.GetCenter();
  // With world axes the half diagonal gives the half extents directly: a box from (0, 0, 0) to (4,
  // 2, 6) gets 2, 1 and 3.
  const VECTOR half = (box.GetMaximum() - box.GetMinimum()) * 0.5f;
  m_extent[0] = half.x;
  m_extent[1] = half.y;
  m_extent[2] = half.z;
  UpdateScaledAxes();
}

// Axes come from ComputeAxes on mean-centred copies, extents from the spread along those axes. A
// single point ends with world axes and zero extents at that point.
void OBB::SetFromPoints(int32_t count, const VECTOR* points) {
  if (count <= 0 || points == nullptr) {
    SetEmpty();
    return;
  }
  VECTOR mean(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < count; ++i) mean += points[i];
  mean *= 1.0f / static_cast<float>(count);

  VECTOR* centred = new VECTOR[static_cast<size_t>(count)];
  for (int32_t i = 0; i < count; ++i) centred[i] = points[i] - mean;
  ComputeAxes(count, centred);

  // Keep the axes only when they form an orthonormal frame.
  bool usable = std::fabs(m_axis[0].Dot(m_axis[1])) < 0.1f && std::fabs(m_axis[0].Dot(m_axis[2])) < 0.1f &&
                std::fabs(m_axis[1].Dot(m_axis[2])) < 0.1f;
  for (int i = 0; i < 3 && usable; ++i) usable = std::fabs(m_axis[i].GetLength() - 1.0f) < 0.1f;
  // The comparisons are written so that a NaN axis also fails them and ends here. The replacement
  // must happen before the projections below, which depend on the final axes.
  if (!usable) SetWorldAxes();

  float lo[3] = {MATH_MAX_FLOAT, MATH_MAX_FLOAT, MATH_MAX_FLOAT};
  float hi[3] = {-MATH_MAX_FLOAT, -MATH_MAX_FLOAT, -MATH_MAX_FLOAT};
  for (int32_t i = 0; i < count; ++i) {
    for (int a = 0; a < 3; ++a) {
      const float p = centred[i].Dot(m_axis[a]);
      if (p < lo[a]) lo[a] = p;
      if (p > hi[a]) hi[a] = p;
    }
  }
  m_center = mean;
  for (int a = 0; a < 3; ++a) {
    m_extent[a] = (hi[a] - lo[a]) * 0.5f;
    // The mean is seldom the middle of the spread, so the centre is shifted along each axis.
    // Projections from -1 to 3 give a half extent of 2 and move the centre by +1.
    m_center.AddScaled(m_axis[a], (hi[a] + lo[a]) * 0.5f);
  }
  UpdateScaledAxes();
  delete[] centred;
}

// Finds the axis of greatest spread, flattens the points along it and takes the main axis of what
// remains; the third is the cross product of the two. It sets only the axes, so the caller must
// still set extents and refresh the scaled axes.
void OBB::ComputeAxes(int32_t count, const VECTOR* centredPoints) {
  if (count <= 0 || centredPoints == nullptr) {
    SetWorldAxes();
    return;
  }
  COVARIANCE_MATRIX covariance;
  covariance.Compute(count, centredPoints);
  // Points that coincide, or nearly so, have no preferred direction, and normalising their
  // covariance would divide by almost nothing.
  if (covariance.IsZero(0.001f)) {
    SetWorldAxes();
    return;
  }
  covariance.Normalize();
  VECTOR axis0;
  if (covariance.GetEigenVector(0.001f, axis0)) {
    axis0.Normalize(1.0f);
    m_axis[0] = axis0;
  }

  // The points projected on the plane normal to axis 0.
  VECTOR* projected = new VECTOR[static_cast<size_t>(count)];
  for (int32_t i = 0; i < count; ++i) {
    projected[i] = centredPoints[i];
    // Subtracting the component along axis 0 removes the dominant direction, so the second search
    // can only find spread perpendicular to it.
    projected[i].AddScaled(m_axis[0], -centredPoints[i].Dot(m_axis[0]));
  }
  COVARIANCE_MATRIX planar;
  planar.Compute(count, projected);
  VECTOR axis1;
  // Points along a single line leave nothing after the projection. Any direction perpendicular to
  // axis 0 then serves as axis 1.
  if (planar.IsZero(0.001f)) {
    m_axis[0].GetPerpendicular(axis1);
  } else {
    planar.Normalize();
    if (!planar.GetEigenVector(0.00001f, axis1)) m_axis[0].GetPerpendicular(axis1);
  }
  axis1.Normalize(1.0f);
  m_axis[1] = axis1;
  m_axis[2].Cross(m_axis[0], m_axis[1]);
  delete[] projected;
}

// Solves the fit as a 2x2 covariance problem in x and z, with axis 2 fixed to world Y. Corners (0,
// 0), (4, 0), (4, 2), (0, 2) give variances 4 and 1 with no cross term, so axis 0 stays along X,
// the half extents are 2, 1 and 0, and the centre is (2, y, 1).
void OBB::SetFromQuad(float y, float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3) {
  m_axis[0].Set(1.0f, 0.0f, 0.0f);
  m_axis[1].Set(0.0f, 0.0f, 1.0f);
  m_axis[2].Set(0.0f, 1.0f, 0.0f);
  const float xs[4] = {x0, x1, x2, x3};
  const float zs[4] = {z0, z1, z2, z3};
  float mx = 0.0f, mz = 0.0f, sxx = 0.0f, szz = 0.0f, sxz = 0.0f;
  for (int i = 0; i < 4; ++i) {
    mx += xs[i];
    mz += zs[i];
    sxx += xs[i] * xs[i];
    szz += zs[i] * zs[i];
    sxz += xs[i] * zs[i];
  }
  mx *= 0.25f;
  mz *= 0.25f;
  // Covariance as the mean of the products minus the product of the means; cxz carries the tilt of
  // the quad.
  float cxx = sxx * 0.25f - mx * mx;
  float czz = szz * 0.25f - mz * mz;
  float cxz = sxz * 0.25f - mx * mz;
  float largest = std::fabs(cxx);
  if (std::fabs(cxz) > largest) largest = std::fabs(cxz);
  if (std::fabs(czz) > largest) largest = std::fabs(czz);
  // Dividing by the largest entry makes the later thresholds independent of the quad's size. Four
  // nearly coincident points skip this and keep the X axis.
  if (largest > 0.0001f) {
    cxx /= largest;
    czz /= largest;
    cxz /= largest;
    const float t = cxx + czz;
    const float q = t * t / 4.0f - (cxx * czz - cxz * cxz);
    if (q >= 0.0f) {
      // The larger root of the characteristic polynomial. With normalised entries 1, 0.25 and 0, t
      // is 1.25 and q is 0.140625, so lambda is 0.375 + 0.625 = 1.
      const float lambda = std::sqrt(q) + t / 2.0f;
      if (std::fabs(lambda) > 0.0001f) {
        // The dominant eigenvector of the 2x2 covariance, in the ground plane,
        // from the longer of the two rows of (C - lambda I) turned a quarter:
        // both give the same direction, and one of them is not degenerate
        // whatever the direction (the diagonals included).
        const float ux = lambda - czz, uz = cxz;
        const float vx = cxz, vz = lambda - cxx;
        const bool firstLonger = ux * ux + uz * uz >= vx * vx + vz * vz;
        VECTOR axis = firstLonger ? VECTOR(ux, 0.0f, uz) : VECTOR(vx, 0.0f, vz);
        // A square aligned with the axes has cxx equal to czz and cxz zero, so both rows are zero.
        // Axis 0 is replaced only when Normalize reports a usable length; otherwise X stays.
        if (axis.Normalize(1.0f) > 0.0001f) m_axis[0] = axis;
      }
    }
  }
  // Recomputed even when axis 0 is still X, in which case the cross product gives Z again.
  m_axis[1].Cross(m_axis[0], m_axis[2]);
  float lo[2] = {MATH_MAX_FLOAT, MATH_MAX_FLOAT};
  float hi[2] = {-MATH_MAX_FLOAT, -MATH_MAX_FLOAT};
  for (int i = 0; i < 4; ++i) {
    for (int a = 0; a < 2; ++a) {
      const float p = xs[i] * m_axis[a].x + zs[i] * m_axis[a].z;
      if (p < lo[a]) lo[a] = p;
      if (p > hi[a]) hi[a] = p;
    }
  }
  m_extent[0] = (hi[0] - lo[0]) * 0.5f;
  m_extent[1] = (hi[1] - lo[1]) * 0.5f;
  m_extent[2] = 0.0f;
  // The projections were taken from the world origin, not from the mean, so the two midpoints
  // alone rebuild x and z. Both axes are horizontal, which is why y is assigned afterwards.
  m_center = m_axis[0] * ((lo[0] + hi[0]) * 0.5f) + m_axis[1] * ((lo[1] + hi[1]) * 0.5f);
  m_center.y = y;
  UpdateScaledAxes();
}

// Only the axes that grow get their scaled axis refreshed. With a half extent of 1, a point 3
// units along the axis makes it 3, so the opposite side moves out too. On the empty box the zero
// axes make every projection zero, so nothing grows.
void OBB::AddPoint(const VECTOR& p) {
  const VECTOR d = p - m_center;
  for (int i = 0; i < 3; ++i) {
    const float projection = std::fabs(d.Dot(m_axis[i]));
    if (projection > m_extent[i]) {
      m_extent[i] = projection;
      m_scaled[i] = m_axis[i] * projection;
    }
  }
}

// Each half extent grows by margin, so the full width along each axis grows by twice that.
void OBB::Inflate(float margin) {
  for (float& e : m_extent) e += margin;
  UpdateScaledAxes();
}

void OBB::GetCorners(VECTOR* out) const {
  const VECTOR& c = GetCenter();
  for (int i = 0; i < 8; ++i) {
    // The highest bit drives scaled axis 0 and the lowest scaled axis 2: corner 5 is minus on axis
    // 0, plus on axis 1 and minus on axis 2. Code that picks corners by index relies on this
    // order.
    const float s2 = (i & 4) ? -1.0f : 1.0f;
    const float s1 = (i & 2) ? -1.0f : 1.0f;
    const float s0 = (i & 1) ? -1.0f : 1.0f;
    out[i] = c + m_scaled[0] * s2 + m_scaled[1] * s1 + m_scaled[2] * s0;
  }
}

// Leaves out the smallest half extent: 1, 2 and 3 give 4 x 2 x 3 = 24. The factor 4 turns two half
// extents into full sides.
float OBB::GetLargestFaceArea() const {
  const float a = m_extent[0], b = m_extent[1], c = m_extent[2];
  if (a <= b && a <= c) return 4.0f * b * c;
  if (b <= a && b <= c) return 4.0f * a * c;
  return 4.0f * a * b;
}

VECTOR& OBB::GetRandomPoint(VECTOR& out) const {
  VECTOR point = m_center;
  for (int i = 0; i < 3; ++i) {
    const float u = ObbRandomUnit();
    // Maps u from 0..1 to -extent..+extent, independently on each axis.
    point.AddScaled(m_axis[i], u * 2.0f * m_extent[i] - m_extent[i]);
  }
  out = point;
  return out;
}

float OBB::GetProjectedRadius(const VECTOR& normal) const {
  return std::fabs(normal.Dot(m_scaled[0])) + std::fabs(normal.Dot(m_scaled[1])) +
         std::fabs(normal.Dot(m_scaled[2]));
}

// Subtracting the projected radius gives the distance of the corner lying furthest back, so the
// whole box is in front. A box that just touches the plane counts as in front.
bool OBB::IsInFrontOfPlane(const PLANE& plane) const {
  return plane.GetDistance(m_center) - GetProjectedRadius(plane.GetNormal()) >= 0.0f;
}

bool OBB::IsPointInsideMargin(const VECTOR& p, float margin) const {
  const VECTOR d = p - m_center;
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(d.Dot(m_axis[i])) < m_extent[i] + margin)) return false;
  }
  return true;
}

// The strict comparison leaves points on a face outside, and makes the empty box contain nothing.
// Negating the test also rejects NaN coordinates.
bool OBB::IsPointInside(const VECTOR& p) const {
  const VECTOR d = p - m_center;
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(d.Dot(m_axis[i])) < m_extent[i])) return false;
  }
  return true;
}

bool OBB::IntersectsFrustum(const FRUSTRUM& frustum) const { return IntersectOBBFrustrum(frustum, *this, 0); }

// Returns true when the plane cuts or touches the box, and then leaves inFront unwritten; callers
// may read it only after a false result. A plane with a null normal is reported as neither
// crossing nor in front.
bool OBB::IntersectsPlane(const PLANE& plane, bool& inFront) const {
  if (ObbNormalIsNull(plane)) {
    inFront = false;
    return false;
  }
  const float distance = plane.GetDistance(m_center);
  if (GetProjectedRadius(plane.GetNormal()) >= std::fabs(distance)) return true;
  inFront = distance >= 0.0f;
  return false;
}

bool OBB::TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  return BoxTestHexahedron(*this, h, inside, crossesPlane0, false);
}

bool OBB::TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  return BoxTestHexahedron(*this, h, inside, crossesPlane0, true);
}

namespace {
// The downcast holds because both uses below pass this function together with *this.
bool ObbInFront(const BOUNDING_VOLUME& box, const PLANE& plane) {
  return static_cast<const OBB&>(box).IsInFrontOfPlane(plane);
}
}  // namespace

bool OBB::TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  return BoxTestHexahedronCrossing(*this, &ObbInFront, h, crossesPlane0, false);
}

bool OBB::TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  return BoxTestHexahedronCrossing(*this, &ObbInFront, h, crossesPlane0, true);
}

// Half extents are not rescaled, so m should only rotate and translate; a scale would leave axes
// that are no longer unit length, which the projection tests count on.
void OBB::Transform(const MATRIX& m) {
  for (VECTOR& axis : m_axis) m.TransformVector(axis, axis);
  m.TransformPoint(m_center, m_center);
  UpdateScaledAxes();
}

float OBB::GetSize() const {
  float largest = 2.0f * m_extent[0];
  if (2.0f * m_extent[1] > largest) largest = 2.0f * m_extent[1];
  if (2.0f * m_extent[2] > largest) largest = 2.0f * m_extent[2];
  return largest;
}

// The stream holds centre, nine axis components and three half extents, in that order; axis 1 is
// taken from v[6] to v[8]. Scaled axes are not in the stream and are rebuilt at the end.
IO_STREAM& OBB::Read(IO_STREAM& stream) {
  float v[15];
  ReadFloats(stream, v, 15);
  m_center.Set(v[0], v[1], v[2]);
  for (int i = 0; i < 3; ++i) {
    m_axis[i].Set(v[3 + 3 * i], v[4 + 3 * i], v[5 + 3 * i]);
    m_extent[i] = v[12 + i];
  }
  UpdateScaledAxes();
  return stream;
}

float OBB::ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                            const VECTOR& viewDirection) const {
  VECTOR corners[8];
  GetCorners(corners);
  return ComputeBoxViewAngle(GetCenter(), corners, eye, maxAngle, nearDepth, centreDepth, viewDirection);
}

// Unlike the stream form, the image carries the scaled axes too. The offsets must follow the
// member order and the 16-byte vector slots of the class.
void OBB::BuildImageLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<OBB>;
  using E = BV_IMAGE_FIELDS<OBB>;
  AddImageHeader(layout);
  layout.AddField(F::Value<&OBB::m_center>(16, 12));
  layout.AddField(E::VectorElement<&OBB::m_axis, 0>(32));
  layout.AddField(E::VectorElement<&OBB::m_axis, 1>(48));
  layout.AddField(E::VectorElement<&OBB::m_axis, 2>(64));
  layout.AddField(E::VectorElement<&OBB::m_scaled, 0>(80));
  layout.AddField(E::VectorElement<&OBB::m_scaled, 1>(96));
  layout.AddField(E::VectorElement<&OBB::m_scaled, 2>(112));
  layout.AddField(F::Value<&OBB::m_extent>(128, 12));
}

}  // namespace KCORE

// Axis i fills planes 2i (plus side) and 2i + 1 (minus side), so axis 1 gives planes 2 and 3. All
// six normals point away from the box.
void HEXAHEDRON::SetFromOBB(const KCORE::OBB& box) {
  const VECTOR& c = box.GetCenter();
  for (int i = 0; i < 3; ++i) {
    const VECTOR& axis = box.GetAxis(i);
    const float e = box.GetExtent(i);
    const VECTOR plus = c + axis * e;
    const VECTOR minus = c - axis * e;
    const VECTOR outward = -axis;
    planes[2 * i].SetPointNormal(plus, axis);
    planes[2 * i + 1].SetPointNormal(minus, outward);
  }
}

}  // namespace VYN

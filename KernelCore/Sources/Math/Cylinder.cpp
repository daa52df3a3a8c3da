/*
 * Keeps a base point, a three-axis frame, a radius and a height, and answers containment, overlap
 * and push-out questions from them. IsPointInside and PushOut measure height by projecting on
 * m_axis, so they count on a unit axis; SetAxis provides one, while the matrix transforms and Read
 * store what they are given. Those two methods see a round-topped body, whereas the box and plane
 * tests use flat ends over the full height. SetAxis turns whatever frame it finds, so a frame must
 * exist before it runs.
 */
#include "KernelCore/Sources/Math/Cylinder.h"

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::KCORE {

namespace {

constexpr float TWO_PI = 6.2831855f;
// Tolerance on the band and the radius of the pushed-out shape.
constexpr float SHAPE_TOLERANCE = 0.01f;

// A draw of 32767 gives exactly 1, so the rim and the far end can be reached.
float RandomUnit() { return static_cast<float>(VYN::rand()) / 32767.0f; }

}  // namespace

CYLINDER::CYLINDER() : BOUNDING_VOLUME(KIND_CYLINDER) { SetEmpty(); }

CYLINDER::CYLINDER(const VECTOR& base, const VECTOR& axisDirection, float radius, float height)
    : BOUNDING_VOLUME(KIND_CYLINDER) {
  // SetAxis leaves the frame alone for a null direction, so the unit axes have to be in place
  // first.
  SetEmpty();
  Set(base, axisDirection, radius, height);
}

CYLINDER::CYLINDER(const CYLINDER& other) : BOUNDING_VOLUME(KIND_CYLINDER) {
  SetEmpty();
  Assign(other);
}

CYLINDER::~CYLINDER() = default;

CYLINDER& CYLINDER::Assign(const CYLINDER& other) {
  if (&other != this) {
    m_base = other.m_base;
    m_xAxis = other.m_xAxis;
    m_yAxis = other.m_yAxis;
    m_axis = other.m_axis;
  }
  m_radius = other.GetRadius();
  m_height = other.m_height;
  return *this;
}

BOUNDING_VOLUME& CYLINDER::Assign(const BOUNDING_VOLUME& other) {
  // The cast is valid only for another cylinder; a different kind leaves this volume unchanged.
  if (CheckSameKind(other)) Assign(static_cast<const CYLINDER&>(other));
  return *this;
}

void CYLINDER::SetEmpty() {
  m_base.Set(0.0f, 0.0f, 0.0f);
  m_xAxis.Set(1.0f, 0.0f, 0.0f);
  m_yAxis.Set(0.0f, 1.0f, 0.0f);
  m_axis.Set(0.0f, 0.0f, 1.0f);
  m_radius = 0.0f;
  m_height = 0.0f;
}

void CYLINDER::Set(const VECTOR& base, const VECTOR& axisDirection, float radius, float height) {
  m_base.Assign(base);
  m_radius = radius;
  m_height = height;
  SetAxis(axisDirection);
}

void CYLINDER::SetAxis(const VECTOR& direction) {
  VECTOR d = direction;
  if (d.Normalize(1.0f) == 0.0f) return;
  QUATERNION rotation;
  // The arc runs from the old axis to the new one, so m_axis must keep its old value until X and Y
  // are turned.
  rotation.SetRotationArc(m_axis, d);
  VECTOR turned;
  m_xAxis = rotation.TransformVector(turned, m_xAxis);
  m_yAxis = rotation.TransformVector(turned, m_yAxis);
  // Stored directly instead of rotated, so the axis is the requested direction without rotation
  // rounding.
  m_axis = d;
}

// A matrix with scale leaves the axes longer or shorter than 1, and nothing here normalises them
// again.
void CYLINDER::SetTransformed(const CYLINDER& other, const MATRIX& m) {
  m.TransformPoint(other.m_base, m_base);
  m.TransformVector(other.m_xAxis, m_xAxis);
  m.TransformVector(other.m_yAxis, m_yAxis);
  m.TransformVector(other.m_axis, m_axis);
}

bool CYLINDER::IsEqual(const CYLINDER& other) const {
  if (&other == this) return true;
  return m_base.IsEqual(other.m_base) && m_radius == other.m_radius && m_height == other.m_height &&
         m_xAxis.IsEqual(other.m_xAxis) && m_yAxis.IsEqual(other.m_yAxis) && m_axis.IsEqual(other.m_axis);
}

VECTOR& CYLINDER::GetRandomPoint(VECTOR& out) const {
  const float angle = RandomUnit() * TWO_PI;
  // Uniform in distance, not in area: about half of the points land within half the radius, which
  // is a quarter of the disc.
  const float rho = RandomUnit() * m_radius;
  const float along = RandomUnit() * m_height;
  VECTOR point = m_base;
  point.AddScaled(m_xAxis, std::cos(angle) * rho);
  point.AddScaled(m_yAxis, std::sin(angle) * rho);
  point.AddScaled(m_axis, along);
  out = point;
  return out;
}

bool CYLINDER::IsPointInside(const VECTOR& p) const {
  const VECTOR d = p - m_base;
  const float h = d.Dot(m_axis);
  // The lower limit lies inside the body and the upper one outside: with height 3, h must be from
  // 0.01 to 3.01.
  if (h < SHAPE_TOLERANCE || h > m_height + SHAPE_TOLERANCE) return false;
  // With radius 1 and height 3 the mantle ends at 2 and the cap's sphere is centred there. A
  // radius above the height makes this negative, and then only the sphere test applies.
  const float cap = m_height - m_radius;
  if (h < cap) {
    const VECTOR radial = d - m_axis * h;
    return radial.GetLength() <= m_radius + SHAPE_TOLERANCE;
  }
  const VECTOR capCentre = m_base + m_axis * cap;
  return (p - capCentre).GetLength() <= m_radius + SHAPE_TOLERANCE;
}

bool CYLINDER::IntersectsAABB(const AABB& box) const {
  // The box around the flat-ended cylinder: the axis segment widened on each
  // world axis by the radius of the end discs seen along it.
  VECTOR unit = m_axis;
  // The disc formula needs a unit axis, whereas top uses m_axis as stored, so a scaled axis
  // stretches the body.
  unit.Normalize(1.0f);
  const VECTOR top = m_base + m_axis * m_height;
  const float r = std::fabs(m_radius);
  // For an axis along Z this gives ex = ey = r and ez = 0. The fabs keeps rounding from putting a
  // negative number under the root.
  const float ex = r * std::sqrt(std::fabs(1.0f - unit.x * unit.x));
  const float ey = r * std::sqrt(std::fabs(1.0f - unit.y * unit.y));
  const float ez = r * std::sqrt(std::fabs(1.0f - unit.z * unit.z));
  const AABB around(std::fmin(m_base.x, top.x) - ex, std::fmin(m_base.y, top.y) - ey,
                    std::fmin(m_base.z, top.z) - ez, std::fmax(m_base.x, top.x) + ex,
                    std::fmax(m_base.y, top.y) + ey, std::fmax(m_base.z, top.z) + ez);
  // A slanted cylinder fills only part of this box, so true can also mean a near miss.
  return around.IntersectsAABB(box);
}

bool CYLINDER::TestHexahedron(const HEXAHEDRON&, bool& inside, bool& crossesPlane0) const {
  inside = crossesPlane0 = false;
  return false;
}

bool CYLINDER::TestHexahedronCrossing(const HEXAHEDRON&, bool& crossesPlane0) const {
  crossesPlane0 = false;
  return false;
}

bool CYLINDER::TestHexahedronFacing(const HEXAHEDRON&, bool& inside, bool& crossesPlane0) const {
  inside = crossesPlane0 = false;
  return false;
}

bool CYLINDER::TestHexahedronCrossingFacing(const HEXAHEDRON&, bool& crossesPlane0) const {
  crossesPlane0 = false;
  return false;
}

// Works on the same body as IsPointInside and writes result only on success; the motion and both
// floats play no part.
bool CYLINDER::PushOut(const VECTOR& position, VECTOR& result, const VECTOR&, float, float) const {
  const VECTOR d = position - m_base;
  const float h = d.Dot(m_axis);
  const float cap = m_height - m_radius;
  if (h < SHAPE_TOLERANCE || h > m_height + SHAPE_TOLERANCE) return false;
  if (h < cap) {
    // Radially onto the mantle.
    VECTOR radial = d - m_axis * h;
    const float m = radial.Normalize(1.0f);
    if (m > m_radius + SHAPE_TOLERANCE) return false;
    result = position;
    // Moves along the radius by the difference: at distance 0.5 with radius 2 the point goes out
    // by 1.5, and at 2.005 it comes back by 0.005.
    result.AddScaled(radial, m_radius - m);
    return true;
  }
  // Onto the half sphere of the cap.
  const VECTOR capCentre = m_base + m_axis * cap;
  VECTOR v = position - capCentre;
  const float m = v.Normalize(1.0f);
  if (m > m_radius + SHAPE_TOLERANCE) return false;
  result = capCentre;
  result.AddScaled(v, m_radius);
  return true;
}

void CYLINDER::Transform(const MATRIX& m) {
  m.TransformPoint(m_base, m_base);
  m.TransformVector(m_xAxis, m_xAxis);
  m.TransformVector(m_yAxis, m_yAxis);
  m.TransformVector(m_axis, m_axis);
}

bool CYLINDER::IsBehindPlane(const PLANE& plane) const {
  VECTOR n = plane.GetNormal();
  if (n.IsNull(MATH_NULL_VECTOR_TOLERANCE)) return true;
  const float length = n.Normalize(1.0f);
  VECTOR unitAxis = m_axis;
  unitAxis.Normalize(1.0f);
  const VECTOR middle = m_base + m_axis * (m_height * 0.5f);
  const float distance = plane.GetDistance(middle) / length;
  const float c = n.Dot(unitAxis);
  // Half the body's extent along the normal: the end disc's share plus half the height's share.
  // With radius 1, height 4 and the normal along the axis it is 0 + 2, so the middle must lie more
  // than 2 behind the plane.
  const float projected =
      std::sqrt(std::fabs(1.0f - c * c)) * std::fabs(m_radius) + std::fabs(n.Dot(m_axis)) * std::fabs(m_height) * 0.5f;
  return distance < 0.0f && projected < -distance;
}

bool CYLINDER::IsInsideHexahedron(const HEXAHEDRON& h) const {
  // Plane 1 takes no part in the answer, whereas IsInsideFrustum asks every plane.
  static const int32_t order[5] = {0, 3, 2, 4, 5};
  for (int32_t index : order) {
    if (!IsBehindPlane(h.planes[index])) return false;
  }
  return true;
}

bool CYLINDER::IsInsideFrustum(const FRUSTRUM& frustum) const {
  for (const PLANE& plane : frustum.planes) {
    if (!IsBehindPlane(plane)) return false;
  }
  return true;
}

IO_STREAM& CYLINDER::Read(IO_STREAM& stream) {
  float v[14];
  // The stream order is base, X, Y, axis, radius, height, which differs from both the member order
  // and the image layout.
  ReadFloats(stream, v, 14);
  m_base.Set(v[0], v[1], v[2]);
  m_xAxis.Set(v[3], v[4], v[5]);
  m_yAxis.Set(v[6], v[7], v[8]);
  m_axis.Set(v[9], v[10], v[11]);
  m_radius = v[12];
  m_height = v[13];
  return stream;
}

void CYLINDER::BuildImageLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<CYLINDER>;
  AddImageHeader(layout);
  layout.AddField(F::Value<&CYLINDER::m_base>(16, 12));
  // A 12-byte vector leaves room for one float before the next 16-byte boundary: the base spans 16
  // to 27 and the radius takes 28.
  layout.AddField(F::Value<&CYLINDER::m_radius>(28));
  layout.AddField(F::Value<&CYLINDER::m_xAxis>(32, 12));
  layout.AddField(F::Value<&CYLINDER::m_height>(44));
  layout.AddField(F::Value<&CYLINDER::m_yAxis>(48, 12));
  layout.AddField(F::Value<&CYLINDER::m_axis>(64, 12));
}

}  // namespace VYN::KCORE

/*
 * Grows a sphere around points and other spheres and tests it against planes, boxes, cones, rays
 * and hexahedra. The radius doubles as the empty mark, and its square overflows to infinity, so
 * methods that square it look for the empty sphere first. The hexahedron tests are built from
 * IsInFrontOfPlane, which rejects, and IntersectsPlane, which finds crossings; their facing forms
 * add a test of the centre and then delegate. IntersectRayDistance likewise rests on IntersectRay.
 */
#include "KernelCore/Sources/Math/Sphere.h"

#include <cmath>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/FrustumTests.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::KCORE {

namespace {

constexpr float TWO_PI = 6.2831855f;
// Subdivisions beyond this make a debug sphere of millions of triangles.
constexpr int32_t MAX_DRAW_SUBDIVISIONS = 1024;

// A plane whose normal is this close to zero has no usable direction; the plane tests answer false
// for it.
bool SphereNormalIsNull(const PLANE& plane) { return plane.GetNormal().IsNull(MATH_NULL_VECTOR_TOLERANCE); }

float RandomUnit() { return static_cast<float>(VYN::rand()) / 32767.0f; }

}  // namespace

SPHERE::SPHERE() : BOUNDING_VOLUME(KIND_SPHERE), m_center(0.0f, 0.0f, 0.0f), m_radius(EMPTY_RADIUS) {}

SPHERE::SPHERE(const VECTOR& centre, float radius)
    : BOUNDING_VOLUME(KIND_SPHERE), m_center(centre), m_radius(radius) {}

SPHERE::SPHERE(const SPHERE& other)
    : BOUNDING_VOLUME(KIND_SPHERE), m_center(other.m_center), m_radius(other.GetRadius()) {}

SPHERE::~SPHERE() = default;

SPHERE& SPHERE::Assign(const SPHERE& other) {
  m_center.Assign(other.m_center);
  m_radius = other.GetRadius();
  return *this;
}

BOUNDING_VOLUME& SPHERE::Assign(const BOUNDING_VOLUME& other) {
  // The kind must match before the cast; a volume of another kind leaves this sphere unchanged.
  if (CheckSameKind(other)) Assign(static_cast<const SPHERE&>(other));
  return *this;
}

void SPHERE::SetEmpty() {
  m_center.Set(0.0f, 0.0f, 0.0f);
  m_radius = EMPTY_RADIUS;
}

bool SPHERE::AddPoint(const VECTOR& p) {
  // The first point becomes a sphere of radius 0. Without this branch the squared empty radius
  // would be infinite and the point would count as already inside.
  if (IsEmpty()) {
    m_center.Assign(p);
    m_radius = 0.0f;
    return true;
  }
  const VECTOR d = p - m_center;
  const float squareLength = d.GetSquareLength();
  if (m_radius * m_radius >= squareLength) return true;
  // The new sphere touches the old one's far side and the point.
  const float length = std::sqrt(squareLength);
  // Half the gap moves the centre and half widens the radius. Radius 1 at the origin with point
  // (3, 0, 0) gives half = 1, so centre (1, 0, 0) and radius 2, spanning -1 to 3. The length
  // cannot be 0 here, as it exceeds the radius.
  const float half = (length - m_radius) * 0.5f;
  m_center.AddScaled(d, half / length);
  m_radius += half;
  return true;
}

bool SPHERE::AddSphere(const SPHERE& other) {
  // An empty other has to leave here, or its radius of -FLT_MAX would throw the far point below
  // out of range.
  if (other.IsEmpty()) return true;
  if (IsEmpty()) {
    Assign(other);
    return true;
  }
  VECTOR d = other.m_center - m_center;
  const float length = d.Normalize(1.0f);
  if (length == 0.0f) {
    // Concentric: the larger radius holds both.
    if (other.m_radius > m_radius) m_radius = other.m_radius;
    return true;
  }
  // The far point of the other sphere along the line of centres.
  VECTOR far = m_center;
  far.AddScaled(d, other.m_radius + length);
  return AddPoint(far);
}

void SPHERE::SetFromPointArray(int32_t count, const VECTOR* points) {
  SetEmpty();
  if (count <= 0 || points == nullptr) return;
  VECTOR sum(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < count; ++i) sum += points[i];
  m_center = sum * (1.0f / static_cast<float>(count));
  // Squared distances are compared so that one root is enough. Points at x = 0, 0 and 6 have their
  // mean at 2 and give radius 4, where 3 around x = 3 would do.
  float largest = -MATH_MAX_FLOAT;
  for (int32_t i = 0; i < count; ++i) {
    const float d = SquareDistance(points[i], m_center);
    if (d > largest) largest = d;
  }
  m_radius = std::sqrt(largest);
}

VECTOR& SPHERE::GetRandomPoint(VECTOR& out) const {
  if (IsEmpty()) return out.Assign(m_center);
  // Spherical coordinates with y as the polar axis. As rho is drawn evenly along the radius, about
  // half the points fall in the inner half of it, which holds an eighth of the volume.
  const float theta = RandomUnit() * TWO_PI;
  const float phi = RandomUnit() * TWO_PI;
  const float rho = RandomUnit() * m_radius;
  const float s = std::sin(theta);
  out.Set(m_center.x + rho * s * std::cos(phi), m_center.y + rho * std::cos(theta),
          m_center.z + rho * s * std::sin(phi));
  return out;
}

bool SPHERE::IsInFrontOfPlane(const PLANE& plane) const {
  if (SphereNormalIsNull(plane)) return false;
  const VECTOR n = plane.GetNormal();
  // For a unit normal this is the plane's point nearest the origin. With n = (0, 1, 0) and d = -2
  // it is (0, 2, 0), and a sphere of radius 3 centred at y = 5 just passes. The empty radius
  // passes too, which is how the hexahedron tests reject an empty sphere without asking IsEmpty.
  const VECTOR p0 = n * -plane.d;
  return m_radius <= (m_center - p0).Dot(n);
}

bool SPHERE::IsPointInside(const VECTOR& p) const {
  if (IsEmpty()) return false;
  return SquareDistance(p, m_center) <= m_radius * m_radius;
}

bool SPHERE::IntersectsAABB(const AABB& box) const {
  if (IsEmpty()) return false;
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  // The box is compared with the cube around the sphere, so true means a possible contact. A unit
  // sphere at the origin passes against a box starting at (0.9, 0.9, 0.9), though that corner is
  // about 1.56 away.
  const float r = m_radius;
  if (hi.x < m_center.x - r || hi.y < m_center.y - r || hi.z < m_center.z - r) return false;
  if (lo.x > m_center.x + r || lo.y > m_center.y + r || lo.z > m_center.z + r) return false;
  return true;
}

bool SPHERE::IntersectsSphere(const BOUNDING_VOLUME& sphere) const {
  const float otherRadius = sphere.GetRadius();
  if (IsEmpty() || otherRadius == EMPTY_RADIUS) return false;
  const float reach = m_radius + otherRadius;
  // Strict, so spheres that only touch do not meet.
  return SquareDistance(m_center, sphere.GetCenter()) < reach * reach;
}

bool SPHERE::IntersectsCone(const CONE& cone) const {
  if (IsEmpty()) return false;
  const VECTOR d = m_center - cone.apex;
  const float r = m_radius;
  const float dd = d.GetSquareLength();
  // A range of 0 or less means an unlimited cone.
  if (cone.range > 0.0f && dd > (r + cone.range) * (r + cone.range)) return false;
  if (r * r > dd) return true;  // the apex lies inside the sphere
  const float m = d.Dot(cone.axis);
  // Compares squared cosines to avoid a root; m > 0 then excludes the mirror cone behind the apex.
  // The axis must have length 1.
  if (dd * cone.cosHalfAngle * cone.cosHalfAngle <= m * m && m > 0.0f) return true;  // centre in the cone
  // t is the centre's projection on the nearest edge line of the cone, so dd - t * t is the
  // squared distance to that line. With a half angle of 45 degrees and the centre 2 to the side of
  // the apex, t is about 1.41 and the sphere needs a radius of about 1.41. The absolute value
  // absorbs rounding when the centre lies almost on the axis.
  const float t = std::sqrt(std::fabs(dd - m * m)) * cone.sinHalfAngle + m * cone.cosHalfAngle;
  return r * r + t * t - dd >= 0.0f && t >= 0.0f;
}

bool SPHERE::IntersectsFrustum(const FRUSTRUM& frustum) const {
  return IntersectSphereFrustrum(frustum, m_center, m_radius, true);
}

bool SPHERE::IntersectsPlane(const PLANE& plane, bool& inFront) const {
  if (SphereNormalIsNull(plane)) {
    inFront = false;
    return false;
  }
  const float distance = plane.GetDistance(m_center);
  // When the sphere crosses, inFront keeps the caller's value; it is meaningful only after a false
  // answer with a usable normal.
  if (m_radius >= std::fabs(distance)) return true;
  inFront = distance >= 0.0f;
  return false;
}

bool SPHERE::TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  if (IsInFrontOfPlane(h.planes[0])) {
    crossesPlane0 = inside = false;
    return false;
  }
  bool ignored = false;
  // Settled before the other planes, so a later rejection still reports whether plane 0 was
  // crossed.
  crossesPlane0 = IntersectsPlane(h.planes[0], ignored);
  bool straddles = crossesPlane0;
  static const int32_t order[5] = {2, 3, 4, 5, 1};
  for (int32_t index : order) {
    if (IsInFrontOfPlane(h.planes[index])) {
      inside = false;
      return false;
    }
    // One crossing is enough to rule out inside, so further crossing tests are skipped while the
    // rejection tests go on.
    if (!straddles) straddles = IntersectsPlane(h.planes[index], ignored);
  }
  inside = !straddles;
  return true;
}

bool SPHERE::TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  if (IsInFrontOfPlane(h.planes[0])) {
    crossesPlane0 = false;
    return false;
  }
  bool ignored = false;
  crossesPlane0 = IntersectsPlane(h.planes[0], ignored);
  static const int32_t order[5] = {1, 2, 3, 4, 5};
  for (int32_t index : order) {
    if (IsInFrontOfPlane(h.planes[index])) return false;
  }
  return true;
}

bool SPHERE::TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const {
  if (IsInFrontOfPlane(h.planes[0])) {
    crossesPlane0 = inside = false;
    return false;
  }
  int32_t side = 0;
  // This extra test on the centre alone can only turn an acceptance by TestHexahedron into a
  // rejection.
  h.planes[0].Classify(m_center, side, 1.0f);
  if (side == 1) {
    crossesPlane0 = false;
    return false;
  }
  return TestHexahedron(h, inside, crossesPlane0);
}

bool SPHERE::TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const {
  if (IsInFrontOfPlane(h.planes[0])) {
    crossesPlane0 = false;
    return false;
  }
  int32_t side = 0;
  h.planes[0].Classify(m_center, side, 1.0f);
  if (side == 1) {
    crossesPlane0 = false;
    return false;
  }
  return TestHexahedronCrossing(h, crossesPlane0);
}

bool SPHERE::IntersectRay(const RAY& ray, VECTOR& hit) const {
  if (IsEmpty()) return false;
  const VECTOR& o = ray.origin;
  const VECTOR& v = ray.direction;
  const VECTOR oc = o - m_center;
  const float a = v.Dot(v);
  const float b = 2.0f * v.Dot(oc);
  const float c = oc.GetSquareLength() - m_radius * m_radius;
  // Roots of a t^2 + b t + c, where the direction may have any length. Radius 1 at the origin,
  // seen from (-3, 0, 0) along (1, 0, 0), gives b = -6, c = 8, disc = 4 and t1 = 2, so the hit is
  // (-1, 0, 0). Values of disc within 0.01 of zero count as a tangent with a single root.
  const float disc = b * b - 4.0f * a * c;
  if (disc < -0.01f) return false;
  float t2;
  if (disc > 0.01f) {
    const float root = std::sqrt(disc);
    const float t1 = (-b - root) / (2.0f * a);
    if (t1 >= 0.0f) {
      hit = o + v * t1;
      return true;
    }
    // The near root lies behind the origin, so the exit point is tried; this is the case of a ray
    // starting inside.
    t2 = (root - b) / (2.0f * a);
  } else {
    t2 = -b / (2.0f * a);
  }
  if (t2 >= 0.0f) {
    hit = o + v * t2;
    return true;
  }
  return false;
}

bool SPHERE::IntersectRayDistance(const RAY& ray, float& distance) const {
  VECTOR hit;
  if (!IntersectRay(ray, hit)) return false;
  // Measured in space, not in ray parameters: a hit at t = 1 along (2, 0, 0) gives 2.
  distance = Distance(ray.origin, hit);
  return true;
}

bool SPHERE::PushOut(const VECTOR& position, VECTOR& result, const VECTOR&, float, float margin) const {
  VECTOR d = position - m_center;
  const float length = d.Normalize(1.0f);
  const float reach = m_radius + margin;
  // Already far enough out, and result is left alone. Otherwise the point moves along its own
  // radius: radius 2, margin 0.5 and a position 1 from the centre put it at 2.5.
  if (!(length < reach)) return false;
  result = m_center;
  result.AddScaled(d, reach);
  return true;
}

// Only the centre moves; the radius keeps its value whatever scale m holds.
void SPHERE::Transform(const MATRIX& m) { m.TransformPoint(m_center, m_center); }

IO_STREAM& SPHERE::Read(IO_STREAM& stream) {
  float values[4];
  ReadFloats(stream, values, 4);
  m_center.Set(values[0], values[1], values[2]);
  m_radius = values[3];
  return stream;
}

float SPHERE::ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                               const VECTOR& viewDirection) const {
  if (IsEmpty()) return 0.0f;
  VECTOR d = m_center - eye;
  const float length = d.Normalize(1.0f);
  // Eye inside the sphere (or at the centre of a point sphere).
  if (m_radius > length || length == 0.0f) return 0.0f;
  // Cosine of the angle between view direction and centre, provided viewDirection has length 1.
  const float h = viewDirection.Dot(d);
  nearDepth = h * (length - m_radius);
  centreDepth = h * length;
  float x = m_radius / length;
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  const float halfAngle = x == 1.0f ? MATH_HALF_PI : x == -1.0f ? -MATH_HALF_PI : std::asin(x);
  const float offAngle = ClampedACos(h);
  // The sphere counts while its nearest edge is within maxAngle, and 0 lifts that limit. The
  // result is the full angle of a cone around the view direction that takes in the whole sphere:
  // radius 1 at distance 2 straight ahead gives 60 degrees, in radians.
  if (maxAngle == 0.0f || offAngle < maxAngle + halfAngle) return 2.0f * (offAngle + halfAngle);
  return 0.0f;
}

void SPHERE::Draw(const COLOR_FLOAT& colour, int32_t subdivisions) const {
  const int32_t a = subdivisions;
  if (a <= 0) return;
  if (a > MAX_DRAW_SUBDIVISIONS) {
    LogWarning("SPHERE::Draw: %d subdivisions, at most %d are drawn", a, MAX_DRAW_SUBDIVISIONS);
    return;
  }
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  RENDER_CONTEXT* context = manager ? manager->GetRenderContext() : nullptr;
  if (context == nullptr) return;

  const float cx = m_center.x, cy = m_center.y, cz = m_center.z, r = m_radius;
  // Top pole, a + 1 rings of a vertices, bottom pole.
  std::vector<VECTOR> vertices;
  vertices.reserve(static_cast<size_t>(a) * static_cast<size_t>(a + 1) + 2);
  vertices.emplace_back(cx, cy + r, cz);
  for (int32_t k = 1; k <= a + 1; ++k) {
    // Dividing by a + 2 keeps the rings off the poles: 4 subdivisions give 5 rings, from 30 to 150
    // degrees.
    const float polar = static_cast<float>(k) * MATH_PI / static_cast<float>(a + 2);
    const float sp = std::sin(polar), cp = std::cos(polar);
    for (int32_t j = 0; j < a; ++j) {
      const float azimuth = static_cast<float>(j) * TWO_PI / static_cast<float>(a);
      vertices.emplace_back(cx + r * sp * std::sin(azimuth), cy + r * cp, cz + r * sp * std::cos(azimuth));
    }
  }
  vertices.emplace_back(cx, cy - r, cz);
  // Taken after the last insertion, because a growing vector could move its elements and leave
  // these references dangling.
  const VECTOR& top = vertices.front();
  const VECTOR& bottom = vertices.back();
  auto ring = [&](int32_t k, int32_t j) -> const VECTOR& { return vertices[1 + static_cast<size_t>(k) * a + j]; };

  context->SetDestBlendByMode(0);
  context->SetSourceBlendByMode(1);
  VECTOR triangle[3];
  auto draw = [&](const VECTOR& p, const VECTOR& q, const VECTOR& s) {
    triangle[0] = p;
    triangle[1] = q;
    triangle[2] = s;
    context->DrawTriangle(triangle, colour);
  };
  for (int32_t i = 0; i < a; ++i) {
    const int32_t next = (i + 1) % a;
    draw(top, ring(0, i), ring(0, next));
    // The indices run backwards so that the bottom cap winds the same way as the top when seen
    // from outside.
    draw(bottom, ring(a, a - 1 - i), ring(a, a - 1 - next));
  }
  // Stops at a - 1 because each band also reads ring k + 1, and the last ring is a.
  for (int32_t k = 0; k < a; ++k) {
    for (int32_t j = 0; j < a; ++j) {
      const int32_t next = (j + 1) % a;
      draw(ring(k, j), ring(k + 1, j), ring(k + 1, next));
      draw(ring(k, j), ring(k + 1, next), ring(k, next));
    }
  }
}

void SPHERE::BuildImageLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<SPHERE>;
  AddImageHeader(layout);
  // Only 12 bytes of the 16-byte centre are stored, which leaves offset 28 free for the radius.
  layout.AddField(F::Value<&SPHERE::m_center>(16, 12));
  layout.AddField(F::Value<&SPHERE::m_radius>(28));
}

}  // namespace VYN::KCORE

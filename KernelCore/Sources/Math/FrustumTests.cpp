#include "KernelCore/Sources/Math/FrustumTests.h"

#include <cmath>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN {

namespace {

float Abs(float v) { return std::fabs(v); }

// The frustum's six edge directions: X, Y, then the four lateral edges
// n Z + hw X + hh Y, n Z + hw X - hh Y, n Z - hw X + hh Y, n Z - hw X - hh Y.
void GetEdgeDirections(const FRUSTRUM& f, VECTOR* edges) {
  const VECTOR nz = f.zAxis * f.nearDistance;
  const VECTOR wx = f.xAxis * f.halfWidth;
  const VECTOR hy = f.yAxis * f.halfHeight;
  edges[0] = f.xAxis;
  edges[1] = f.yAxis;
  edges[2] = nz + wx + hy;
  edges[3] = nz + wx - hy;
  edges[4] = nz - wx + hy;
  edges[5] = nz - wx - hy;
}

// The four side normals in the order +X, -X, +Y, -Y.
void GetSideNormals(const FRUSTRUM& f, const VECTOR** normals) {
  normals[0] = &f.plusXNormal;
  normals[1] = &f.minusXNormal;
  normals[2] = &f.plusYNormal;
  normals[3] = &f.minusYNormal;
}

// Separation of the frustum from a box on axis L, the box's projected radius
// being rb; nearRel and farRel are the near and far rectangle centres seen
// from the box centre.
bool SeparatedOnAxis(const FRUSTRUM& f, const VECTOR& axis, float rb, const VECTOR& nearRel, const VECTOR& farRel,
                     float k) {
  const float a1 = nearRel.Dot(axis);
  const float a2 = farRel.Dot(axis);
  const float rn = f.halfWidth * Abs(f.xAxis.Dot(axis)) + f.halfHeight * Abs(f.yAxis.Dot(axis));
  return a1 * a2 > 0.0f && Abs(a1) - rn > rb && Abs(a2) - k * rn > rb;
}

// Stage B: depth and the four sides, for a box whose projected radius on a
// direction is given by radiusOn; d = eye - box centre.
template <typename RADIUS>
bool SeparatedByDepthOrSides(const FRUSTRUM& f, const VECTOR& d, RADIUS radiusOn) {
  const float rz = radiusOn(f.zAxis);
  const float s = d.Dot(f.zAxis);
  if (s > 0.0f) {
    if (rz <= s + f.nearDistance) return true;
  } else if (s + rz + f.farDistance <= 0.0f) {
    return true;
  }
  const VECTOR* normals[4];
  GetSideNormals(f, normals);
  for (const VECTOR* normal : normals) {
    const float p = normal->Dot(d);
    if (p < 0.0f && radiusOn(*normal) < -p) return true;
  }
  return false;
}

}  // namespace

bool IntersectSphereFrustrum(const FRUSTRUM& frustum, const VECTOR& centre, float radius, bool coarse) {
  const VECTOR v = centre - frustum.eye;
  const float z = v.Dot(frustum.zAxis);
  const float ax = Abs(v.Dot(frustum.xAxis));
  const float ay = Abs(v.Dot(frustum.yAxis));
  const float n = frustum.nearDistance, f = frustum.farDistance;
  const float w = frustum.halfWidth, h = frustum.halfHeight;
  const float r = radius, r2 = radius * radius;

  if (z >= f + r || z <= n - r) return false;
  const float dx = ax * n - w * z;
  if (dx > 0.0f && (w * w + n * n) * r2 <= dx * dx) return false;
  const float dy = ay * n - h * z;
  if (dy > 0.0f && (h * h + n * n) * r2 <= dy * dy) return false;
  if (coarse) return true;

  // Edge and corner regions, in the quadrant x, y >= 0 of the frustum (which
  // is symmetric): each test is the distance to the frustum's projection or
  // to one of its vertices, checked within that feature's region.
  const float k = f / n;
  const float bigW = k * w, bigH = k * h;
  const bool bY = bigH < ay, bX = bigW < ax;
  if (bY && !bX) {
    const float e = ay - bigH, g = z - f;
    if (h * e + n * g >= 0.0f && r2 < e * e + g * g) return false;
  }
  if (h < ay && w >= ax) {
    const float e = ay - h, g = z - n;
    if (h * e + n * g <= 0.0f && r2 < e * e + g * g) return false;
  }
  if (!bY && bX) {
    const float e = ax - bigW, g = z - f;
    if (n * g + w * e >= 0.0f && r2 < e * e + g * g) return false;
  }
  if (h >= ay && w < ax) {
    const float e = ax - w, g = z - n;
    if (n * g + w * e <= 0.0f && r2 < e * e + g * g) return false;
  }
  if (bY && bX) {
    const float ex = ax - bigW, ey = ay - bigH, g = z - f;
    if (n * g + w * ex + h * ey >= 0.0f && r2 < ex * ex + ey * ey + g * g) return false;
  }
  if (h < ay && w < ax) {
    const float ex = ax - w, ey = ay - h, g = z - n;
    if (n * g + w * ex + h * ey <= 0.0f && r2 < ex * ex + ey * ey + g * g) return false;
  }

  if (dx < 0.0f || dy < 0.0f) return true;
  // Outside both side planes: the distance to the wedge they bound (the
  // lateral edge, or the nearer side plane when the centre projects onto it).
  if (!(n > 0.0f && w > 0.0f && h > 0.0f)) return true;
  const float lx = std::sqrt(w * w + n * n), ly = std::sqrt(h * h + n * n);
  const float d1 = dx / lx, d2 = dy / ly;
  const float c = (w * h) / (lx * ly);
  float distance2;
  if (d2 - c * d1 <= 0.0f) {
    distance2 = d1 * d1;
  } else if (d1 - c * d2 <= 0.0f) {
    distance2 = d2 * d2;
  } else {
    const float s2 = 1.0f - c * c;
    distance2 = s2 > 1e-6f ? (d1 * d1 + d2 * d2 - 2.0f * c * d1 * d2) / s2 : std::fmax(d1 * d1, d2 * d2);
  }
  return !(r2 < distance2);
}

bool IntersectVolumeFrustrum(const FRUSTRUM& frustum, const KCORE::BOUNDING_VOLUME& volume, uint8_t coarse) {
  return IntersectSphereFrustrum(frustum, volume.GetCenter(), volume.GetRadius(), coarse == 1);
}

bool IntersectAABBFrustrum(const FRUSTRUM& f, const KCORE::AABB& box, int32_t level) {
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  const float n = f.nearDistance, far = f.farDistance;
  const float k = far / n;

  // Stage A: the frustum's extent on each world axis.
  const float eye[3] = {f.eye.x, f.eye.y, f.eye.z};
  const float zs[3] = {f.zAxis.x, f.zAxis.y, f.zAxis.z};
  const float xs[3] = {f.xAxis.x, f.xAxis.y, f.xAxis.z};
  const float ys[3] = {f.yAxis.x, f.yAxis.y, f.yAxis.z};
  const float mins[3] = {lo.x, lo.y, lo.z};
  const float maxs[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; ++a) {
    const float spread = f.halfWidth * Abs(xs[a]) + f.halfHeight * Abs(ys[a]);
    const float nearC = eye[a] + n * zs[a], farC = eye[a] + far * zs[a];
    const float nearMin = nearC - spread, nearMax = nearC + spread;
    const float farMin = farC - k * spread, farMax = farC + k * spread;
    if (maxs[a] <= nearMin && maxs[a] <= farMin) return false;
    if (mins[a] >= nearMax && mins[a] >= farMax) return false;
  }
  if (level == 2) return true;

  // Stage B.
  const VECTOR centre = (lo + hi) * 0.5f;
  const VECTOR half = (hi - lo) * 0.5f;
  const VECTOR d = f.eye - centre;
  auto radiusOn = [&half](const VECTOR& axis) {
    return half.x * Abs(axis.x) + half.y * Abs(axis.y) + half.z * Abs(axis.z);
  };
  if (SeparatedByDepthOrSides(f, d, radiusOn)) return false;
  if (level == 1) return true;

  // Stage C: each frustum edge crossed with each world axis.
  const VECTOR nearRel = d + f.zAxis * n;
  const VECTOR farRel = d + f.zAxis * far;
  VECTOR edges[6];
  GetEdgeDirections(f, edges);
  static const VECTOR worldAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (const VECTOR& edge : edges) {
    for (const VECTOR& u : worldAxes) {
      VECTOR axis;
      axis.Cross(edge, u);
      if (SeparatedOnAxis(f, axis, radiusOn(axis), nearRel, farRel, k)) return false;
    }
  }
  return true;
}

bool IntersectOBBFrustrum(const FRUSTRUM& f, const KCORE::OBB& box, int32_t level) {
  const VECTOR& c = box.GetCenter();
  const VECTOR* axes[3] = {&box.GetAxis(0), &box.GetAxis(1), &box.GetAxis(2)};
  const float e[3] = {box.GetExtent(0), box.GetExtent(1), box.GetExtent(2)};
  const float n = f.nearDistance, far = f.farDistance;
  const float k = far / n;
  const VECTOR d = f.eye - c;
  const VECTOR nearRel = d + f.zAxis * n;
  const VECTOR farRel = d + f.zAxis * far;

  // Stage A: the box's own axes.
  for (int i = 0; i < 3; ++i) {
    if (SeparatedOnAxis(f, *axes[i], e[i], nearRel, farRel, k)) return false;
  }
  if (level == 2) return true;

  auto radiusOn = [&](const VECTOR& axis) {
    return e[0] * Abs(axes[0]->Dot(axis)) + e[1] * Abs(axes[1]->Dot(axis)) + e[2] * Abs(axes[2]->Dot(axis));
  };
  if (SeparatedByDepthOrSides(f, d, radiusOn)) return false;
  if (level == 1) return true;

  VECTOR edges[6];
  GetEdgeDirections(f, edges);
  for (const VECTOR& edge : edges) {
    for (int i = 0; i < 3; ++i) {
      VECTOR axis;
      axis.Cross(*axes[i], edge);
      if (SeparatedOnAxis(f, axis, radiusOn(axis), nearRel, farRel, k)) return false;
    }
  }
  return true;
}

void FRUSTRUM::FitToOBB(const KCORE::OBB& box) {
  VECTOR corners[8];
  box.GetCorners(corners);
  FitToCorners(corners);
}

void FRUSTRUM::FitToAABB(const KCORE::AABB& box) {
  VECTOR corners[8];
  box.GetCorners(corners);
  FitToCorners(corners);
}

}  // namespace VYN

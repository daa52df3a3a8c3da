/*
 * Builds the covariance of a point set as the six distinct entries of a symmetric 3x3 matrix, and
 * finds its principal directions. There are two separate routes: GetEigenVector iterates towards a
 * single direction, while ComputeAxes solves the characteristic cubic for three perpendicular
 * axes. ComputeAxes works on a scaled copy, so its fixed tolerances are relative to the largest
 * entry and the matrix itself is unchanged. Compute and Normalize are the calls here that modify
 * the entries.
 */
#include "KernelCore/Sources/Math/CovarianceMatrix.h"

#include <cmath>
#include <initializer_list>

namespace VYN {

void COVARIANCE_MATRIX::Compute(int32_t count, const VECTOR* points) {
  // Cleared before the count test, so an empty set leaves a zero matrix rather than old values.
  xx = xy = xz = yy = yz = zz = 0.0f;
  if (count <= 0) return;
  float sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
  for (int32_t i = 0; i < count; ++i) {
    const VECTOR& p = points[i];
    sx += p.x;
    sy += p.y;
    sz += p.z;
    sxx += p.x * p.x;
    sxy += p.x * p.y;
    sxz += p.x * p.z;
    syy += p.y * p.y;
    syz += p.y * p.z;
    szz += p.z * p.z;
  }
  const float n = static_cast<float>(count);
  const float mx = sx / n, my = sy / n, mz = sz / n;
  // Mean of the products minus product of the means, divided by n and not n - 1. Two points with x
  // = 1 and x = 3 give 10 / 2 - 2 x 2 = 1. One pass over the points is enough, but coordinates far
  // from the origin lose precision in the subtraction.
  xx = sxx / n - mx * mx;
  xy = sxy / n - mx * my;
  xz = sxz / n - mx * mz;
  yy = syy / n - my * my;
  yz = syz / n - my * mz;
  zz = szz / n - mz * mz;
}

bool COVARIANCE_MATRIX::IsZero(float epsilon) const {
  return std::fabs(xx) < epsilon && std::fabs(xy) < epsilon && std::fabs(xz) < epsilon && std::fabs(yy) < epsilon &&
         std::fabs(yz) < epsilon && std::fabs(zz) < epsilon;
}

void COVARIANCE_MATRIX::Normalize() {
  // Compares signed values, not magnitudes. In a covariance the largest magnitude lies on the
  // diagonal, which is not negative, so xx = 4 with xy = -2 scales to 1 and -0.5.
  float largest = xx;
  for (float v : {xy, xz, yy, yz, zz})
    if (v > largest) largest = v;
  // A matrix with no entry to scale by is left as it is, which avoids dividing by about 0.
  if (std::fabs(largest) <= 0.00001f) return;
  const float k = 1.0f / largest;
  xx *= k;
  xy *= k;
  xz *= k;
  yy *= k;
  yz *= k;
  zz *= k;
}

bool COVARIANCE_MATRIX::GetEigenVector(float epsilon, VECTOR& out) const {
  // Start from the row with the largest sum of absolute values (the first on ties).
  const VECTOR rows[3] = {VECTOR(xx, xy, xz), VECTOR(xy, yy, yz), VECTOR(xz, yz, zz)};
  int best = 0;
  float bestSum = -1.0f;
  for (int i = 0; i < 3; ++i) {
    const float sum = std::fabs(rows[i].x) + std::fabs(rows[i].y) + std::fabs(rows[i].z);
    if (sum > bestSum) {
      bestSum = sum;
      best = i;
    }
  }
  VECTOR v = rows[best];
  VECTOR previous = VECTOR::ZERO;
  int32_t rounds = 0;
  // Compares two successive vectors component by component. Since previous starts at zero, a zero
  // matrix with a positive epsilon counts as converged at once and yields the zero vector.
  auto converged = [&]() {
    const VECTOR change = v - previous;
    return std::fabs(change.x) < epsilon && std::fabs(change.y) < epsilon && std::fabs(change.z) < epsilon;
  };
  while (!converged()) {
    // Gives up after 1000 rounds with out unwritten, for example when two leading eigenvalues are
    // so close that the direction settles too slowly.
    if (++rounds > 1000) return false;
    previous = v;
    v = Multiply(v);
    const float length = v.GetLength();
    if (length >= 0.000001f) v *= 1.0f / length;
    // A negative leading eigenvalue reverses the vector each round. When the new vector is almost
    // the opposite of the previous one it is flipped back; otherwise the change would never become
    // small.
    if ((previous + v).GetSquareLength() <= 0.000001f) v.Negate();
  }
  out = v;
  return true;
}

}  // namespace VYN

namespace VYN {

namespace {

VECTOR CovCross(const VECTOR& a, const VECTOR& b) {
  return VECTOR(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

VECTOR CovNormalised(const VECTOR& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector is returned unchanged instead of being divided by 0.
  return length > 0 ? VECTOR(v.x / length, v.y / length, v.z / length) : v;
}

// (1, t) solving the 2x2 block [[p, q], [q, r]] for its larger eigenvalue.
float CovSolveSymmetric2(float p, float q, float r) {
  // Equals (p - r)^2 + 4q^2, so it is near 0 only when the block is almost a multiple of the
  // identity and has no preferred direction.
  const float discriminant = (p + r) * (p + r) - 4 * (p * r - q * q);
  if (std::fabs(discriminant) < 0.0001f) return 0.0f;
  // From the first row, (p - lambda) + q t = 0, so t = (lambda - p) / q; q must not be 0, and
  // ComputeAxes passes only |q| >= 0.01. With p = r = 1 and q = 0.5, lambda is 1.5 and t is 1, the
  // diagonal direction.
  return -(p - (std::sqrt(discriminant) + p + r) / 2) / q;
}

// A perpendicular: the smallest component zeroed, the other two swapped and
// one negated.
VECTOR CovAnyPerpendicular(const VECTOR& v) {
  // Dropping the smallest component keeps the result well away from zero length: (1, 2, 3) gives
  // (0, -3, 2).
  const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  if (ax <= ay && ax <= az) return VECTOR(0, -v.z, v.y);
  if (ay <= az) return VECTOR(-v.z, 0, v.x);
  return VECTOR(-v.y, v.x, 0);
}

// A non-zero solution of (M - lambda I) v = 0: the cross product of the pair
// of rows that gives the largest result.
VECTOR CovNullVector(const COVARIANCE_MATRIX& m, float lambda) {
  // The solution is perpendicular to each row, so the cross product of two independent rows points
  // along it. Trying the three pairs avoids a nearly parallel pair, whose product would be mostly
  // rounding error.
  const VECTOR rows[3] = {VECTOR(m.xx - lambda, m.xy, m.xz), VECTOR(m.xy, m.yy - lambda, m.yz),
                          VECTOR(m.xz, m.yz, m.zz - lambda)};
  VECTOR best(0, 0, 0);
  float bestSize = -1;
  for (int32_t i = 0; i < 3; ++i) {
    const VECTOR c = CovCross(rows[i], rows[(i + 1) % 3]);
    const float size = std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z);
    if (size > bestSize) bestSize = size, best = c;
  }
  // Size 0 means the rows are all parallel, as with a repeated eigenvalue; then a perpendicular to
  // the first row serves.
  return bestSize > 0 ? best : CovAnyPerpendicular(rows[0]);
}

}  // namespace

bool COVARIANCE_MATRIX::IsDiagonal(float epsilon) const {
  return std::fabs(xy) < epsilon && std::fabs(xz) < epsilon && std::fabs(yz) < epsilon;
}

bool COVARIANCE_MATRIX::IsIdentity(float epsilon) const {
  return IsDiagonal(epsilon) && std::fabs(xx - 1) < epsilon && std::fabs(yy - 1) < epsilon &&
         std::fabs(zz - 1) < epsilon;
}

float COVARIANCE_MATRIX::Determinant() const {
  return xx * yy * zz + 2 * xy * xz * yz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
}

bool COVARIANCE_MATRIX::IsSingular(float epsilon) const { return epsilon > std::fabs(Determinant()); }

void COVARIANCE_MATRIX::SolveCubic(double a, double b, double c, double d, double roots[3]) {
  // Trigonometric solution for a cubic whose three roots are real, as they are for a symmetric
  // matrix; a must not be 0. The roots come back unsorted: x^3 - 6x^2 + 11x - 6 gives q = 1/3, r =
  // 0, angle = pi/2 and the roots 1, 3, 2.
  const double f = b / a, g = c / a, h = d / a;
  const double q = (f * f - 3 * g) / 9;
  const double r = (2 * f * f * f - 9 * f * g + 27 * h) / 54;
  const double pi = 3.14159265358979323846;
  double angle = 0;
  if (q > 0) {
    const double x = r / std::sqrt(q * q * q);
    // Rounding can push x slightly outside [-1, 1], where acos would return NaN.
    angle = x >= 1 ? 0 : x <= -1 ? pi : std::acos(x);
  }
  // With q at or below 0 the cosine terms vanish and the three roots coincide at -f / 3.
  const double s = q > 0 ? std::sqrt(q) : 0;
  roots[0] = -2 * s * std::cos(angle / 3) - f / 3;
  roots[1] = -2 * s * std::cos((angle + 2 * pi) / 3) - f / 3;
  roots[2] = -2 * s * std::cos((angle - 2 * pi) / 3) - f / 3;
}

void COVARIANCE_MATRIX::ComputeAxes(VECTOR& first, VECTOR& second, VECTOR& third) const {
  // Set first, so each early return below leaves a valid perpendicular set.
  first = VECTOR(1, 0, 0), second = VECTOR(0, 1, 0), third = VECTOR(0, 0, 1);
  COVARIANCE_MATRIX m = *this;
  float largest = 0;
  for (float t : {m.xx, m.xy, m.xz, m.yy, m.yz, m.zz})
    if (std::fabs(t) > std::fabs(largest)) largest = t;
  if (largest == 0 || !std::isfinite(largest)) return;  // a zero matrix: the unit axes
  m.xx /= largest, m.xy /= largest, m.xz /= largest, m.yy /= largest, m.yz /= largest, m.zz /= largest;
  // After the scaling the largest entry is 1, so an off-diagonal entry under one percent of it
  // counts as no coupling.
  const bool cxy = std::fabs(m.xy) >= 0.01f, cxz = std::fabs(m.xz) >= 0.01f, cyz = std::fabs(m.yz) >= 0.01f;
  const int32_t coupled = int32_t(cxy) + int32_t(cxz) + int32_t(cyz);
  if (coupled == 0) return;
  // With one coupled pair, the remaining coordinate axis is already an eigenvector, and the other
  // two come from the 2x2 block of the pair.
  if (coupled == 1) {
    if (cyz) first = VECTOR(1, 0, 0), second = VECTOR(0, 1, CovSolveSymmetric2(m.yy, m.yz, m.zz));
    else if (cxz) first = VECTOR(0, 1, 0), second = VECTOR(1, 0, CovSolveSymmetric2(m.xx, m.xz, m.zz));
    else first = VECTOR(0, 0, 1), second = VECTOR(1, CovSolveSymmetric2(m.xx, m.xy, m.yy), 0);
    third = CovNormalised(CovCross(first, second));
    second = CovNormalised(second);
    return;
  }
  double roots[3];
  // The characteristic polynomial: minus the trace, the sum of the 2x2 principal minors, and minus
  // the determinant.
  SolveCubic(1, -(m.xx + m.yy + m.zz),
             double(m.xx) * m.yy + double(m.xx) * m.zz + double(m.yy) * m.zz - double(m.xy) * m.xy -
                 double(m.yz) * m.yz - double(m.xz) * m.xz,
             -double(m.Determinant()), roots);
  const bool e01 = std::fabs(roots[0] - roots[1]) < 0.01, e02 = std::fabs(roots[0] - roots[2]) < 0.01,
             e12 = std::fabs(roots[1] - roots[2]) < 0.01;
  // Two close pairs mean that the three eigenvalues are practically equal, so no direction stands
  // out and the unit axes stay.
  if ((e01 && e02) || (e01 && e12) || (e02 && e12)) return;
  if (e01 || e02 || e12) {
    // Only the eigenvalue outside the close pair has a definite direction; in the plane
    // perpendicular to it, any axis will do.
    const double distinct = e01 ? roots[2] : e02 ? roots[1] : roots[0];
    first = CovNormalised(CovNullVector(m, float(distinct)));
    second = CovNormalised(CovAnyPerpendicular(first));
  } else {
    // The largest and smallest eigenvalues are the best separated, so their vectors are solved
    // directly and the middle one follows from the cross product. The axes are therefore ordered
    // largest, smallest, middle.
    int32_t hi = 0, lo = 0;
    for (int32_t i = 1; i < 3; ++i) {
      if (roots[i] > roots[hi]) hi = i;
      if (roots[i] < roots[lo]) lo = i;
    }
    first = CovNormalised(CovNullVector(m, float(roots[hi])));
    second = CovNormalised(CovNullVector(m, float(roots[lo])));
  }
  third = CovNormalised(CovCross(first, second));
}

}  // namespace VYN

#include "KernelCore/Sources/Math/CovarianceMatrix.h"

#include <cmath>
#include <initializer_list>

namespace VYN {

void COVARIANCE_MATRIX::Compute(int32_t count, const VECTOR* points) {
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
  float largest = xx;
  for (float v : {xy, xz, yy, yz, zz})
    if (v > largest) largest = v;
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
  auto converged = [&]() {
    const VECTOR change = v - previous;
    return std::fabs(change.x) < epsilon && std::fabs(change.y) < epsilon && std::fabs(change.z) < epsilon;
  };
  while (!converged()) {
    if (++rounds > 1000) return false;
    previous = v;
    v = Multiply(v);
    const float length = v.GetLength();
    if (length >= 0.000001f) v *= 1.0f / length;
    if ((previous + v).GetSquareLength() <= 0.000001f) v.Negate();
  }
  out = v;
  return true;
}

}  // namespace VYN

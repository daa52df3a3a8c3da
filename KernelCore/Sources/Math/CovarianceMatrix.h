#pragma once
// COVARIANCE_MATRIX: the symmetric 3x3 covariance of a point set, six floats
// xx, xy, xz, yy, yz, zz, with the power iteration that finds its dominant
// axis (used to fit oriented boxes).

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

struct COVARIANCE_MATRIX {
  float xx, xy, xz, yy, yz, zz;

  // Population covariance of count points on a 16-byte stride; an empty set
  // gives the null matrix.
  void Compute(int32_t count, const VECTOR* points);
  // True when all six terms are below epsilon in magnitude.
  bool IsZero(float epsilon) const;
  // The fitting's test before it takes the world axes: true when all six
  // terms, the diagonal ones included, are below epsilon in magnitude.
  bool IsDiagonal(float epsilon) const { return IsZero(epsilon); }
  // Divides the six terms by the largest (signed) one; nothing when that
  // term is within 0.00001 of 0.
  void Normalize();
  // M v
  VECTOR Multiply(const VECTOR& v) const {
    return VECTOR(xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z);
  }
  // Dominant eigenvector by power iteration, at most 1000 steps; false (out
  // unwritten) when it does not converge within epsilon per component.
  bool GetEigenVector(float epsilon, VECTOR& out) const;
};

static_assert(sizeof(COVARIANCE_MATRIX) == 24);

}  // namespace VYN

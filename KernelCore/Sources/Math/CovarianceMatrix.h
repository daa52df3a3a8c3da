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
  // True when the three off-diagonal terms are below epsilon in magnitude.
  bool IsDiagonal(float epsilon) const;
  // Diagonal, with xx, yy and zz within epsilon of 1.
  bool IsIdentity(float epsilon) const;
  float Determinant() const;
  bool IsSingular(float epsilon) const;
  // Three orthonormal axes from a closed-form eigen decomposition: the unit
  // axes for a zero or (nearly) diagonal matrix or three equal eigenvalues;
  // otherwise the eigenvectors of the largest and the smallest eigenvalue
  // (or of the distinct one and a perpendicular) and their cross product.
  void ComputeAxes(VECTOR& first, VECTOR& second, VECTOR& third) const;
  // Roots of a x^3 + b x^2 + c x + d (three real roots assumed).
  static void SolveCubic(double a, double b, double c, double d, double roots[3]);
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

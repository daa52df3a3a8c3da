#pragma once
// The query-and-result record of a picking or collision ray cast: the
// caller fills in the ray and, per tested object, the object's transform;
// each geometry offers its hits, and the record keeps the nearest one with
// its triangle and its world-space normal. The record owns its three
// references (the hit object and two further ones the callers set).

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Triangle.h"

namespace VYN {

class RAY_CAST_PARAMETERS {
 public:
  static constexpr float NO_HIT = 3.4028235e38f;

  RAY_CAST_PARAMETERS();
  explicit RAY_CAST_PARAMETERS(const RAY& ray);
  // Mode, ray, hit object, best distance, hit normal and the two references
  // are copied; the transform, the hit triangle, the indices and the
  // primitive flag take the default constructor's values.
  RAY_CAST_PARAMETERS(const RAY_CAST_PARAMETERS& other);
  // The same fields as the copy; nothing when other is this record.
  RAY_CAST_PARAMETERS& operator=(const RAY_CAST_PARAMETERS& other) { return Assign(other); }
  RAY_CAST_PARAMETERS& Assign(const RAY_CAST_PARAMETERS& other);
  // Releases reference 2, reference 1, then the hit object.
  ~RAY_CAST_PARAMETERS() = default;

  // Keeps the hit when it is nearer than the best so far (ties keep the
  // earlier hit): distance, triangle, and the triangle's normal carried to
  // world space by the transform.
  bool SubmitTriangleHit(const TRIANGLE& triangle, float distance);

  MATRIX& GetMatrix() { return transform; }

  int32_t mode = 0;
  RAY ray;
  COM_INSTANCE hitObject;
  // Local-to-world transform of the object being tested.
  MATRIX transform = MATRIX::IDENTITY;
  float bestDistance = NO_HIT;
  VECTOR hitNormal = VECTOR::ZERO;
  TRIANGLE hitTriangle{VECTOR::ZERO, VECTOR::ZERO, VECTOR::ZERO};
  int32_t hitIndex1 = -1;
  int32_t hitIndex2 = -1;
  COM_INSTANCE reference1;
  COM_INSTANCE reference2;
  // When 0 the collision primitive sets skip their triangle test.
  int32_t primitiveFlag = 0;
};

}  // namespace VYN

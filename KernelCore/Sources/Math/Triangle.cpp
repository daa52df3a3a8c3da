/*
 * Streams, transforms and samples a triangle by handling its vertices in the order v0, v1, v2,
 * which keeps the winding through a write and a read.
 */
#include "KernelCore/Sources/Math/Triangle.h"

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN {

KCORE::IO_STREAM& TRIANGLE::Read(KCORE::IO_STREAM& stream) {
  v0.Read(stream);
  v1.Read(stream);
  return v2.Read(stream);
}

KCORE::IO_STREAM& TRIANGLE::Write(KCORE::IO_STREAM& stream) const {
  v0.Write(stream);
  stream.PutComment("\t");
  v1.Write(stream);
  stream.PutComment("\t");
  return v2.Write(stream);
}

void TRIANGLE::Transform(const MATRIX& m) {
  m.TransformPointInPlace(v0);
  m.TransformPointInPlace(v1);
  m.TransformPointInPlace(v2);
}

VECTOR TRIANGLE::RandomPoint() const {
  const float r1 = float(rand()) / float(VYN_RAND_MAX);
  // Scaling by 1 - r1 keeps all three weights non-negative with sum 1: draws of 0.5 and 0.5 give
  // 0.5, 0.25 and 0.25.
  const float r2 = float(rand()) / float(VYN_RAND_MAX) * (1.0f - r1);
  const float r3 = 1.0f - r1 - r2;
  return v0 * r1 + v1 * r2 + v2 * r3;
}

}  // namespace VYN

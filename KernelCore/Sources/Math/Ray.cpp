/*
 * Carries a ray through a matrix or a stream, origin before direction.
 */
#include "KernelCore/Sources/Math/Ray.h"

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

void RAY::Transform(const MATRIX& m) {
  m.TransformPointInPlace(origin);
  // A matrix that doubles lengths turns direction (1, 0, 0) into (2, 0, 0), so parameter 3 still
  // names the same transformed point.
  m.TransformVectorInPlace(direction);
}

KCORE::IO_STREAM& RAY::Read(KCORE::IO_STREAM& stream) {
  origin.Read(stream);
  direction.Read(stream);
  return stream;
}

KCORE::IO_STREAM& RAY::Write(KCORE::IO_STREAM& stream) const {
  origin.Write(stream);
  direction.Write(stream);
  return stream;
}

}  // namespace VYN

/*
 * Streams the three angles as plain floats; Read and Write must keep the same x, y, z order.
 */
#include "KernelCore/Sources/Math/Angle3D.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& ANGLE3D::Read(KCORE::IO_STREAM& stream) {
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  return stream;
}

KCORE::IO_STREAM& ANGLE3D::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(x);
  stream.PutFloat(y);
  stream.PutFloat(z);
  return stream;
}

}  // namespace VYN

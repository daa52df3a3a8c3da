/*
 * Streams a 2D point as x then y; Write also puts a tab comment between them, for which Read makes
 * no call.
 */
#include "KernelCore/Sources/Math/Point2D.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& POINT2D::Read(KCORE::IO_STREAM& stream) {
  stream.GetFloat(x);
  stream.GetFloat(y);
  return stream;
}

KCORE::IO_STREAM& POINT2D::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(x);
  stream.PutComment("\t");
  stream.PutFloat(y);
  return stream;
}

}  // namespace VYN

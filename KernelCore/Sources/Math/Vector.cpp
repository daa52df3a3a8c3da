/*
 * Reads and writes x, y and z in that order, with tabs between them as comments; the padding of
 * the slot is not streamed.
 */
#include "KernelCore/Sources/Math/Vector.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& VECTOR::Read(KCORE::IO_STREAM& stream) {
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  return stream;
}

KCORE::IO_STREAM& VECTOR::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(x);
  stream.PutComment("\t");
  stream.PutFloat(y);
  stream.PutComment("\t");
  stream.PutFloat(z);
  return stream;
}

}  // namespace VYN

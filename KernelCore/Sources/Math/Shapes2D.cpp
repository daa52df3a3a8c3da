/*
 * Reads and writes circles, discs and faces field by field. Each Read must take the fields in the
 * order its Write puts them, since nothing in the stream names them. The tabs go out through
 * PutComment and have no matching call in Read.
 */
#include "KernelCore/Sources/Math/Shapes2D.h"

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& CIRCLE::Read(KCORE::IO_STREAM& stream) {
  centre.Read(stream);
  return stream.GetFloat(radius);
}

KCORE::IO_STREAM& CIRCLE::Write(KCORE::IO_STREAM& stream) const {
  centre.Write(stream);
  stream.PutComment("\t");
  return stream.PutFloat(radius);
}

KCORE::IO_STREAM& DISC::Read(KCORE::IO_STREAM& stream) {
  centre.Read(stream);
  stream.GetFloat(radius);
  // The normal follows the radius, as in the member order, and is taken as read, without
  // normalising.
  return normal.Read(stream);
}

KCORE::IO_STREAM& DISC::Write(KCORE::IO_STREAM& stream) const {
  centre.Write(stream);
  stream.PutComment("\t");
  stream.PutFloat(radius);
  stream.PutComment("\t");
  return normal.Write(stream);
}

KCORE::IO_STREAM& FACE::Read(KCORE::IO_STREAM& stream) {
  stream.GetInt(index[0]);
  stream.GetInt(index[1]);
  // Indices are not checked against a vertex count, so -1 for an unset corner survives a round
  // trip.
  return stream.GetInt(index[2]);
}

KCORE::IO_STREAM& FACE::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(index[0]);
  stream.PutComment("\t");
  stream.PutInt(index[1]);
  stream.PutComment("\t");
  return stream.PutInt(index[2]);
}

}  // namespace VYN

#pragma once
// What the readers of the sequences, tracks and entity animations share:
// the bytes a stream has left and stored references (two or four int32).
// Embedded objects are read with COM_INSTANCE::ReadEmbedded and the class
// their field expects.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace KCORE {
class IO_STREAM;
}

namespace SINT::SEQUENCE_CHUNKS {

int32_t BytesLeft(KCORE::IO_STREAM& stream);
// int32 class id, int32 object id, and with wide two unused int32: the
// object's handle (class id 0: null). False, nothing read, when the stream
// holds fewer bytes.
bool ReadReference(KCORE::IO_STREAM& stream, COM_INSTANCE& reference, bool wide);

}  // namespace SINT::SEQUENCE_CHUNKS
}  // namespace VYN

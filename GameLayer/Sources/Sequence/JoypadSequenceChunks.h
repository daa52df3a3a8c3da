#pragma once
// What the readers of the sequences, tracks and entity animations share:
// the bytes a stream has left, stored references (two or four int32) and
// embedded objects of an expected family.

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
// An embedded object: int32 class id (0: null), then the new object's
// chunks. A class that is not of the expected family is refused on its
// descriptor before anything is made. False (warned, the reference null)
// when the object cannot be read: the chunk stops there.
bool ReadEmbedded(KCORE::IO_STREAM& stream, COM_INSTANCE& object, int32_t expectedClassId);

}  // namespace SINT::SEQUENCE_CHUNKS
}  // namespace VYN

/*
 * Measures what remains of a stream and reads stored object references, checking the length before
 * taking any bytes.
 */
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT::SEQUENCE_CHUNKS {

int32_t BytesLeft(KCORE::IO_STREAM& stream) {
  // A position past the end counts as 0 bytes left, so callers can compare without handling
  // negatives.
  const int32_t left = stream.GetSize() - stream.GetPos();
  return left > 0 ? left : 0;
}

bool ReadReference(KCORE::IO_STREAM& stream, COM_INSTANCE& reference, bool wide) {
  if (BytesLeft(stream) < (wide ? 16 : 8)) return false;
  int32_t classId = 0;
  int32_t objectId = 0;
  stream.GetInt(classId);
  stream.GetInt(objectId);
  if (wide) {
    int32_t unused = 0;
    stream.GetInt(unused);
    stream.GetInt(unused);
  }
  // An unknown class also gives a null reference and true: its bytes are consumed, so the caller
  // can go on reading.
  if (classId == 0 || KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    if (classId != 0) LogWarning("A sequence chunk names an object of class %d, which is no communicator class", classId);
    reference.Clear();
    return true;
  }
  reference.SetFromID(classId, objectId);
  return true;
}

}  // namespace VYN::SINT::SEQUENCE_CHUNKS

#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT::SEQUENCE_CHUNKS {

int32_t BytesLeft(KCORE::IO_STREAM& stream) {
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
  if (classId == 0 || KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    if (classId != 0) LogWarning("A sequence chunk names an object of class %d, which is no communicator class", classId);
    reference.Clear();
    return true;
  }
  reference.SetFromID(classId, objectId);
  return true;
}

bool ReadEmbedded(KCORE::IO_STREAM& stream, COM_INSTANCE& object, int32_t expectedClassId) {
  if (BytesLeft(stream) < 4) {
    LogWarning("A sequence chunk ends before an embedded object of class %d", expectedClassId);
    object.Clear();
    return false;
  }
  const int32_t at = stream.GetPos();
  int32_t classId = 0;
  stream.GetInt(classId);
  if (classId != 0) {
    const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
    if (descriptor == nullptr || !descriptor->IsKindOf(expectedClassId)) {
      LogWarning("A sequence chunk embeds an object of class %d where one of class %d belongs; the chunk stops there",
                 classId, expectedClassId);
      object.Clear();
      return false;
    }
  }
  stream.SeekTo(at);
  return object.ReadEmbedded(stream);
}

}  // namespace VYN::SINT::SEQUENCE_CHUNKS

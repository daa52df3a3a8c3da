#include "KernelCom/Sources/ComBasis/ComId.h"

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

void COM_ID::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_classId);
  stream.PutInt(m_objectId);
}

void COM_ID::Read(KCORE::IO_STREAM& stream) {
  stream.GetInt(m_classId);
  stream.GetInt(m_objectId);
}

VYN_STRING& COM_ID::ToString(VYN_STRING& text) const {
  text.Clear();
  text.Format("%d_%d", m_classId, m_objectId);
  return text;
}

PACKED_COM_ID PACKED_COM_ID::Pack(int32_t classId, int32_t objectId) {
  // An object made in the run (a script's, numbered past what fits) may be
  // named by an object being written: warned, the reference is written
  // null.
  if (!CanPack(classId, objectId)) {
    LogWarning("PACKED_COM_ID::Pack : %d_%d does not fit a packed id; it is written null", classId, objectId);
    return PACKED_COM_ID();
  }
  return PACKED_COM_ID((static_cast<uint32_t>(classId) << CLASS_SHIFT) |
                       (static_cast<uint32_t>(objectId) & OBJECT_MASK));
}

}  // namespace VYN

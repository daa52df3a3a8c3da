/*
 * Turns an identifier into its entity and type names through global lookups, and moves it to and
 * from a stream as two integers in one fixed order.
 */
#include "KernelCom/Sources/OldCom/ObjectId.h"

#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

const char* OBJECT_ID::GetName() const { return KCOM::LookUpEntityName(m_typeId, m_objectId); }

const char* OBJECT_ID::GetTypeName() const { return TYPE_MANAGER::Instance()->GetTypeName(m_typeId); }

void OBJECT_ID::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_typeId);
  stream.PutInt(m_objectId);
}

bool OBJECT_ID::Read(KCORE::IO_STREAM& stream) {
  // Signed 64-bit arithmetic makes a position past the end a negative count, which is refused
  // before a byte is consumed.
  const int64_t left = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  if (left < 8) {
    LogWarning("OBJECT_ID::Read: 8 bytes needed, %lld left", static_cast<long long>(left));
    return false;
  }
  int32_t typeId = 0;
  int32_t objectId = 0;
  stream.GetInt(typeId);
  stream.GetInt(objectId);
  Set(typeId, objectId);
  return true;
}

}  // namespace VYN

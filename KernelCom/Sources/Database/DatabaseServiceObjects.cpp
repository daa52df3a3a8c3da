// The object queries of the database service, kept apart from its settings:
// they reach the class tables of the object model.
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

int32_t DATABASE_SERVICE::CheckObjectExists(int32_t classId, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (!descriptor) return -2;
  return descriptor->FindHandleByName(name) ? 2 : -2;
}

int32_t DATABASE_SERVICE::CheckObjectIdExists(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (!descriptor) return -2;
  return descriptor->FindHandle(objectId) ? 2 : -2;
}

}  // namespace VYN

/*
 * Resolves a class id to its communicator descriptor and makes a new object from it; when no
 * descriptor is found, the reference is returned as it began, empty.
 */
#include "GameLayer/Sources/ScriptManager/RunTimeObjects.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

COM_INSTANCE CreateRunTimeObject(int32_t classId) {
  COM_INSTANCE object;
  if (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId))
    object.CreateNewFromDescriptor(descriptor, VYN_STRING(""));
  return object;
}

}  // namespace VYN::SINT

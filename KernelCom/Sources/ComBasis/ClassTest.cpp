/*
 * Calls a method by number on a referenced object, once the handle proves live and the loaded
 * object passes the class test.
 */
#include "KernelCom/Sources/ComBasis/ClassTest.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

bool CallMethodOfClass(const COM_INSTANCE& reference, int32_t classId, int32_t n, void* arguments,
                       int32_t blockBytes, void* result, const char* caller) {
  if (reference.IsNull()) return false;
  COM_HANDLE* handle = reference.GetHandle();
  // Stops a stale or misaligned word before the copy below or the warning uses it as a handle.
  if (!COM_HANDLE::IsHandleAddress(handle)) return false;
  // Held before the object is loaded or called: either may let the
  // caller's reference go.
  COM_INSTANCE target(reference);
  COMMUNICATOR* object = target.GetCommunicator(0);
  // Null fails this test too, so an object that could not be made gets the same warning.
  if (!IsOfClass(object, classId)) {
    LogWarning("%s : the object %d_%d (class %d) is not of class %d; its method %d is not called", caller,
               handle->GetClassId(), handle->GetComId().GetObjectId(), handle->GetClassId(), classId, n);
    return false;
  }
  target.CallWithBlock(n, arguments, blockBytes, result);
  return true;
}

}  // namespace VYN::KCOM

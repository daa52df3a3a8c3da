#pragma once
// Class tests of communicators by their class descriptors: an object is of
// an engine class when its descriptor (for an object of a script class, the
// engine class the script class builds on) is that class's or has it in its
// parent chain. This is the class test of every path that runs each frame:
// the descriptor knows each object's class, so no run-time type search is
// needed there.
//
// CallMethodOfClass is how engine code calls a method by number on an
// object it was handed (by a script, a stored image or id, a list of
// others): a method number means something only in the class that gave it,
// and the block the caller hands is that method's.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCOM {

// False for null and for an object without a descriptor.
inline bool IsOfClass(const COMMUNICATOR* object, int32_t classId) {
  if (object == nullptr) return false;
  // GetDescriptor(true), in line.
  CLASS_DESCRIPTOR* descriptor = object->GetStoredDescriptor();
  if (descriptor != nullptr && descriptor->IsScriptClass()) descriptor = descriptor->GetNativeDescriptor();
  return descriptor != nullptr && descriptor->IsKindOf(classId);
}

// The object as a T (an engine class that names its CLASS_ID) when it is
// of that class or of one derived from it; null otherwise.
template <typename T>
T* OfClass(COMMUNICATOR* object) {
  return IsOfClass(object, T::CLASS_ID) ? static_cast<T*>(object) : nullptr;
}
template <typename T>
const T* OfClass(const COMMUNICATOR* object) {
  return IsOfClass(object, T::CLASS_ID) ? static_cast<const T*>(object) : nullptr;
}

// The object a reference names (loaded when needed) as a T; null for a
// null reference and for an object of another class.
template <typename T>
T* ReferencedOfClass(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : OfClass<T>(reference.GetCommunicator(0));
}

// Method n of the object the reference names, called only when the object
// is of class `classId` (the class whose method n the caller means, whose
// argument block of blockBytes bytes and result storage it hands, as large
// as that method reads and writes): its descriptor's, or the script
// class's built on it (which reads no more of the block), runs. A null
// reference calls nothing (false). An object of any other class is passed
// over with a warning naming `caller`, both classes and the method: false,
// nothing called, the result storage untouched. The object is held counted
// for the call (the method may let the caller's hold go).
bool CallMethodOfClass(const COM_INSTANCE& reference, int32_t classId, int32_t n, void* arguments,
                       int32_t blockBytes, void* result, const char* caller);

}  // namespace VYN::KCOM

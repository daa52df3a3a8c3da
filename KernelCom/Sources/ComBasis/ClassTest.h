#pragma once
// Class tests of communicators by their class descriptors: an object is of
// an engine class when its descriptor (for an object of a script class, the
// engine class the script class builds on) is that class's or has it in its
// parent chain. This is the class test of every path that runs each frame:
// the descriptor knows each object's class, so no run-time type search is
// needed there.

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

}  // namespace VYN::KCOM

#pragma once
// A counted hold of an object across engine code that may run a script
// event, which may let the object's last reference go: the code that goes
// on using the object after the event holds it for that time.
//
// An object nobody counts is one the engine keeps by other means (an owner's
// pointer); holding it would destroy it when the hold goes, so it is not
// held (null reference).

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCOM {

inline COM_INSTANCE HoldAcrossEvents(COM_HANDLE* handle) {
  return handle != nullptr && handle->GetReferenceCount() > 0 ? COM_INSTANCE(handle) : COM_INSTANCE();
}

inline COM_INSTANCE HoldAcrossEvents(const COMMUNICATOR* object) {
  return HoldAcrossEvents(object != nullptr ? object->GetHandle() : nullptr);
}

}  // namespace VYN::KCOM

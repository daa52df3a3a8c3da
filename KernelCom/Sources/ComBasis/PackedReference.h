#pragma once
// A reference field of object data just read holds a packed id until its
// owner turns it into a counted reference (ComInstance.h). Owners that may
// see a field twice, or a field that was set in memory since, turn only a
// word that is not a handle already; null stays null.

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {

inline void InstanciateIfPacked(COM_INSTANCE& reference) {
  if (!reference.IsNull() && !COM_HANDLE::IsHandleAddress(reference.GetHandle())) reference.InstanciateFromPackedID();
}

}  // namespace VYN

#pragma once
// The class descriptors initialised once for the whole test process, by the
// first fixture that asks: later calls do nothing.

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

namespace VYN {

inline void InitAllClassDescriptorsOnce() {
  static const bool initialised = [] {
    InitAllClassDescriptors();
    return true;
  }();
  (void)initialised;
}

}  // namespace VYN

#pragma once
// Harnesses that read engine objects: silent, with every class descriptor
// made once per process.

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

namespace VYN::FUZZ {

inline void SilenceWithClasses() {
  Silence();
  static const bool ready = [] {
    InitAllClassDescriptors();
    return true;
  }();
  (void)ready;
}

}  // namespace VYN::FUZZ

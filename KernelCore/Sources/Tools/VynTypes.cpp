/*
 * Reports a pointer too high for a 4-byte slot; the caller in P32 then stores null in its place.
 */
#include "KernelCore/Sources/Tools/VynTypes.h"

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::P32Detail {

void ReportHighPointer(const void* address) {
  ReportFailure("P32: pointer %p lies above 4 GB and cannot be stored in 4 bytes", address);
}

}  // namespace VYN::P32Detail

VYN_COMPILATION_INFO("KernelCore");

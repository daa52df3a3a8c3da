#pragma once
// The size-class pools that hold VYN_STRING's buffers, for the hot paths
// that check a string's buffer in line (the script machine tests every
// string operand). VYN_STRING::IsLiveBuffer is the same test out of line.

#include <cstdint>

#include "KernelCore/Sources/Memory/SizeClassPools.h"

namespace VYN {

extern SIZE_CLASS_POOLS g_vynStringPools;

// True when buffer is a string buffer of that capacity in use now.
inline bool IsLiveStringBuffer(const void* buffer, int32_t capacity) {
  return g_vynStringPools.HoldsBuffer(buffer, capacity);
}

}  // namespace VYN

#pragma once
// The size-class pools that hold VYN_STRING's buffers, for the hot paths
// that check a string's buffer in line (the script machine tests every
// string operand). VYN_STRING::IsLiveBuffer is the same test out of line.

#include <cstdint>

#include "KernelCore/Sources/Memory/SizeClassPools.h"

namespace VYN {

extern SIZE_CLASS_POOLS g_vynStringPools;

// True when buffer is a string buffer of that capacity in use now; pooled,
// when given, receives its pool element, so that a string found sound can
// give its buffer back without a second search (SIZE_CLASS_POOLS::
// ReleasePooled).
[[gnu::always_inline]] inline bool IsLiveStringBuffer(const void* buffer, int32_t capacity,
                                                      SIZE_CLASS_POOLS::POOLED_BUFFER* pooled = nullptr) {
  return g_vynStringPools.HoldsBuffer(buffer, capacity, pooled);
}

}  // namespace VYN

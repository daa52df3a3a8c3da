#pragma once
// A heap that refuses, for tests of code that must survive a refused
// request (the script machine's instructions under a heap that refuses).

#include <cstdint>

namespace VYN {

// For tests of code that must survive a refused request (the script
// machine's instructions under a heap that refuses): from now on, the nth
// request of the global operators new (any form, any thread) is refused as
// if the system had no memory, once: the throwing forms throw
// std::bad_alloc, the nothrow forms answer null. 0 switches it off. The
// string pools' elements come from blocks of the heap: a pool meets the
// refusal only when it must grow. EngineHeapRequestsBeforeRefusal answers
// the requests still to come before the refusal (0 once it happened, or off).
void EngineHeapRefuseRequest(int64_t n);
int64_t EngineHeapRequestsBeforeRefusal();

}  // namespace VYN

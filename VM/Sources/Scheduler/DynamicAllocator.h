#pragma once
// Raw memory blocks that scripts allocate and free at run time. Every live
// block is listed, so that a free is matched against what was allocated, so
// that the machine releases everything at shutdown and restart, and for the
// statistics display. Blocks come from the engine heap. Main thread only.

#include <cstdint>

namespace VYN::VM {

class DYNAMIC_ALLOCATOR {
 public:
  // The live blocks of all scripts together, with the blocks freed but not
  // yet given back to the heap (SCRIPT_MEMORY::GiveBack), stay below this
  // many bytes.
  static constexpr int32_t MAX_TOTAL_SIZE = 64 * 1024 * 1024;

  // A block of size bytes; null for a negative size or one that would take
  // the blocks held beyond MAX_TOTAL_SIZE.
  static uint8_t* Allocate(int32_t size);
  // True when the address was a listed block, which is freed: the free
  // instruction's, which holds no address in the block after it. A block
  // made inside the innermost of nested runs goes at once; an older one is
  // given back (SCRIPT_MEMORY::GiveBack).
  static bool Free(const void* data);
  static void FreeAll();
  static int32_t GetCount();
  static int32_t GetTotalSize();
  // The block holding [address, address + size), or null.
  static bool Holds(const void* address, int64_t size);
};

}  // namespace VYN::VM

#pragma once
// Buffers for the engine's two string kinds: requests of 8 to 512 bytes come
// from seven size-class pools (8, 16, ..., 512 bytes), larger ones are array
// allocations of exactly that many bytes from the engine heap. Each pool is
// created on the first request of its class, never destroyed, and named in
// the pool registry by the creator text and the line its class gives, so
// that the quit listing of pools tells them apart.
//
// The object is constant-initialised (no constructor runs at start-up), so
// strings built by other static initialisers can use it at any time. Main
// thread, like the pools.

#include <cstdint>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN {

class SIZE_CLASS_POOLS {
 public:
  static constexpr int32_t CLASS_COUNT = 7;
  static constexpr int32_t LARGEST = 512;

  // Elements of a class's first chunk, elements added per growth, and the
  // line named as the pool's creator.
  struct CLASS_SETUP {
    int32_t initialCount;
    int32_t growCount;
    int32_t line;
  };

  constexpr SIZE_CLASS_POOLS(const char* creator, const CLASS_SETUP (&classes)[CLASS_COUNT])
      : m_creator(creator), m_classes{classes[0], classes[1], classes[2], classes[3], classes[4], classes[5],
                                      classes[6]} {}
  SIZE_CLASS_POOLS(const SIZE_CLASS_POOLS&) = delete;
  SIZE_CLASS_POOLS& operator=(const SIZE_CLASS_POOLS&) = delete;

  // A buffer in use found in a class's pool: the pool and the buffer's
  // in-use byte, so that it can be given back without a second search.
  struct POOLED_BUFFER {
    MEM_POOL_HEADER* pool = nullptr;
    uint8_t* mark = nullptr;
  };

  // The members below are always in line, in every build: each is a few
  // tests in front of a pool's own in-line step.

  // The class of a request: 0 for up to 8 bytes ... 6 for up to 512; -1
  // above.
  [[gnu::always_inline]] static int32_t ClassIndex(int32_t bytes) {
    if (bytes <= 8) return 0;
    if (bytes > LARGEST) return -1;
    // The class of 2^k bytes is k - 3; a request rounds up to the next.
    return 29 - __builtin_clz(static_cast<uint32_t>(bytes - 1));
  }
  // The room Allocate gives for a request of bytes (bytes > 0).
  [[gnu::always_inline]] static int32_t RoomFor(int32_t bytes) {
    const int32_t index = ClassIndex(bytes);
    return index < 0 ? bytes : 8 << index;
  }
  // At least bytes bytes (bytes > 0); capacity receives the room given.
  [[gnu::always_inline]] void* Allocate(int32_t bytes, int32_t& capacity) {
    const int32_t index = ClassIndex(bytes);
    if (index < 0) return AllocateLarge(bytes, capacity);
    capacity = 8 << index;
    MEM_POOL_HEADER* pool = m_pools[index];
    return (pool != nullptr ? pool : GetPool(index))->Allocate();
  }
  // Gives back a buffer of that capacity (null does nothing).
  [[gnu::always_inline]] void Release(void* buffer, int32_t capacity) {
    if (buffer == nullptr) return;
    const int32_t index = ClassIndex(capacity);
    if (index < 0) {
      ReleaseLarge(buffer);
      return;
    }
    // A class whose pool was never made handed nothing out: the buffer is
    // none of ours (reported), and a free makes no pool.
    MEM_POOL_HEADER* pool = m_pools[index];
    if (pool == nullptr) {
      ReportForeignRelease(buffer, capacity);
      return;
    }
    pool->Free(buffer);
  }
  // True when buffer is a buffer of that capacity handed out now: an element
  // in use of the class's pool, or a used heap block of at least that many
  // bytes above the largest class. When pooled is given, it receives the
  // pool element found (a null pool for a heap block or none).
  [[gnu::always_inline]] bool HoldsBuffer(const void* buffer, int32_t capacity,
                                          POOLED_BUFFER* pooled = nullptr) const {
    if (pooled != nullptr) *pooled = {};
    if (buffer == nullptr || capacity <= 0) return false;
    if (capacity > LARGEST) return HoldsLargeBuffer(buffer, capacity);
    // A class's room is a power of two from 8 up: 8 << its index.
    if (capacity < 8) return false;
    const int32_t index = 28 - __builtin_clz(static_cast<uint32_t>(capacity));
    if (capacity != (8 << index)) return false;
    MEM_POOL_HEADER* pool = m_pools[index];
    if (pool == nullptr) return false;
    uint8_t* mark = pool->HandedOutMarkPowerOfTwo(buffer);
    if (mark == nullptr) return false;
    if (pooled != nullptr) *pooled = {pool, mark};
    return true;
  }
  // Claims: a user of the buffers (the script machine, for the buffers it
  // made for the texts scripts hold) marks a buffer in use as its own, and
  // asks later whether a buffer is one it marked and still in use. The
  // claim ends when the buffer is given back, whoever gives it back: a
  // buffer handed out again is nobody's claim. A pool element's claim is
  // its in-use byte set to CLAIMED (any value but 0 is in use to the
  // pool); a heap block's is its entry in a table of claimed blocks.
  static constexpr uint8_t CLAIMED = 2;
  // Claims the buffer when it is one handed out now (else nothing).
  void Claim(const void* buffer, int32_t capacity);
  // True when buffer is a buffer of that capacity handed out now and
  // claimed; pooled as for HoldsBuffer.
  [[gnu::always_inline]] bool HoldsClaimedBuffer(const void* buffer, int32_t capacity,
                                                 POOLED_BUFFER* pooled = nullptr) const {
    if (capacity > LARGEST) {
      if (pooled != nullptr) *pooled = {};
      return HoldsLargeBuffer(buffer, capacity) && IsClaimedLarge(buffer);
    }
    POOLED_BUFFER found;
    if (!HoldsBuffer(buffer, capacity, &found) || *found.mark != CLAIMED) {
      if (pooled != nullptr) *pooled = {};
      return false;
    }
    if (pooled != nullptr) *pooled = found;
    return true;
  }
  // Heap blocks claimed now.
  int32_t GetClaimedLargeCount() const;

  // Gives back a buffer that HoldsBuffer found in a pool, with nothing
  // handed out or given back since.
  [[gnu::always_inline]] static void ReleasePooled(void* buffer, const POOLED_BUFFER& pooled) {
    pooled.pool->FreeMarked(buffer, pooled.mark);
  }
  // The pool of a class, created when needed.
  MEM_POOL_HEADER* GetPool(int32_t index);
  // Bytes of all elements, and of the free elements, of the pools made so
  // far.
  int32_t GetPoolMemory() const;
  int32_t GetPoolFreeMemory() const;

 private:
  // The requests above the largest class: heap blocks of exactly their size
  // (a claimed block's claim ends when it is given back).
  static void* AllocateLarge(int32_t bytes, int32_t& capacity);
  void ReleaseLarge(void* buffer);
  void ReportForeignRelease(const void* buffer, int32_t capacity) const;
  static bool HoldsLargeBuffer(const void* buffer, int32_t capacity);
  bool IsClaimedLarge(const void* buffer) const;

  // The claimed heap blocks (made on the first claim).
  struct CLAIMED_BLOCKS;

  const char* m_creator;
  CLASS_SETUP m_classes[CLASS_COUNT];
  MEM_POOL_HEADER* m_pools[CLASS_COUNT] = {};
  CLAIMED_BLOCKS* m_claimedBlocks = nullptr;
};

}  // namespace VYN

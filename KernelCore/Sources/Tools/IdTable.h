#pragma once
// ID_TABLE<T>: a map from a 64-bit key to a T*, by open addressing.
//
// Linear probing over a power-of-two array of {key, value} slots, at most
// half full. The home slot of a key keeps its three lowest bits and takes the
// rest from a multiplicative mixing hash of the key above them: keys that
// share their low bits (object ids stepping by 16, class ids of one
// thousand) still spread over the whole array, while runs of consecutive
// ids (as a databank holds them) land in neighbouring slots, a cache line
// for several lookups. Find, Set and Erase take
// constant time on average; erasing shifts the following slots back, so
// the table never holds tombstones. A null value is "no entry": null is
// never stored.
//
// The array comes from the engine heap and grows with the count (never
// shrinks until Clear). No lock: the owner serialises access. Iteration
// order is that of the array, which no caller may rely on.
//
// FindOrMark is Find for an owner that inserts what it does not find: a
// miss remembers the empty slot where the search stopped, and a Set of that
// key before any other change fills it without a second search.
//
// ID_TABLE<T, true> (narrow) is for 32-bit keys and values in engine memory
// (below 4 GB, as P32 holds them): its slots are 8 bytes, so a run of eight
// neighbouring slots is one cache line and the table half the size. A value
// at or above 4 GB is a programming error: reported as P32 reports it, and
// not entered.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN::KCORE {

template <typename T, bool NARROW = false>
class ID_TABLE {
 public:
  constexpr ID_TABLE() = default;
  ~ID_TABLE() { Release(m_slots); }
  ID_TABLE(const ID_TABLE&) = delete;
  ID_TABLE& operator=(const ID_TABLE&) = delete;

  // Keys of two 32-bit halves.
  static constexpr uint64_t Key(int32_t high, int32_t low) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
  }
  static constexpr uint64_t Key(int32_t low) { return static_cast<uint32_t>(low); }

  T* Find(uint64_t key) const {
    if (m_count == 0) return nullptr;
    const SLOT& slot = m_slots[Probe(key)];
    return IsEmpty(slot) ? nullptr : ValueOf(slot);
  }

  // Find; a miss in a table that has slots marks where the key would go.
  T* FindOrMark(uint64_t key) {
    if (m_count == 0) return nullptr;
    // Ids come in runs: at the start of a run's slots, the next run's line
    // is fetched while this one is used.
    if ((key & ((1u << RUN_BITS) - 1)) == 0) __builtin_prefetch(&m_slots[Home(key + (1u << RUN_BITS))], 1);
    const uint32_t i = Probe(key);
    if (!IsEmpty(m_slots[i])) return ValueOf(m_slots[i]);
    m_markedKey = key;
    m_marked = i;
    return nullptr;
  }

  // Makes the array large enough for count entries, so that entering up to
  // that many grows it at most once, here (an owner about to enter a known
  // number of keys). The entries stay; a larger count than a table can hold
  // is left to the growth of Set.
  void Reserve(uint32_t count) {
    if (count > MAX_RESERVE) return;
    uint32_t bits = m_bits == 0 ? 4 : m_bits;
    while ((1u << bits) < count * 2) ++bits;
    if (bits != m_bits) Rehash(bits);
  }

  // Inserts or replaces; the value that was there before, or null. A null
  // value erases.
  T* Set(uint64_t key, T* value) {
    if (value == nullptr) return Erase(key);
    if constexpr (NARROW) {
      // Keys of more than 32 bits are never made for a narrow table.
      if (key > UINT32_MAX) return nullptr;
      if (!P32<T>::Fits(value)) {
        static_cast<void>(P32<T>(value));
        return nullptr;
      }
    }
    const uint32_t marked = m_marked;
    m_marked = NO_MARK;
    if (marked != NO_MARK && m_markedKey == key && (m_count + 1) * 2 <= Capacity()) {
      Fill(m_slots[marked], key, value);
      ++m_count;
      return nullptr;
    }
    return Insert(key, value);
  }

  // The value that was there, or null.
  T* Erase(uint64_t key) { return EraseIf(key, nullptr); }
  // Erases the key only when it holds that value (any value for null); the
  // value found, or null.
  T* EraseIf(uint64_t key, const T* expected) {
    // A hole before the marked slot would hide an entry placed there.
    m_marked = NO_MARK;
    if (m_count == 0) return nullptr;
    uint32_t i = Probe(key);
    if (IsEmpty(m_slots[i])) return nullptr;
    T* old = ValueOf(m_slots[i]);
    if (expected != nullptr && old != expected) return old;
    // Backward shift: every later slot of the run whose home does not lie
    // cyclically in (i, j] moves into the hole.
    for (uint32_t j = (i + 1) & m_mask;; j = (j + 1) & m_mask) {
      SLOT& next = m_slots[j];
      if (IsEmpty(next)) break;
      const uint32_t home = Home(next.key);
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      m_slots[i] = next;
      i = j;
    }
    m_slots[i].value = 0;
    --m_count;
    return old;
  }

  void Clear() {
    m_marked = NO_MARK;
    Release(m_slots);
    m_slots = nullptr;
    m_mask = 0;
    m_bits = 0;
    m_count = 0;
  }

  int32_t GetCount() const { return static_cast<int32_t>(m_count); }

 private:
  struct WIDE_SLOT {
    uint64_t key;
    T* value;
  };
  struct NARROW_SLOT {
    uint32_t key;
    uint32_t value;
  };
  using SLOT = std::conditional_t<NARROW, NARROW_SLOT, WIDE_SLOT>;

  // The array starts a cache line: a run of neighbouring slots spans as few
  // lines as it can.
  static constexpr size_t LINE = 64;
  static void Release(SLOT* slots) {
    if (slots != nullptr) ::operator delete[](static_cast<void*>(slots), std::align_val_t(LINE));
  }

  static bool IsEmpty(const SLOT& slot) { return !slot.value; }
  static T* ValueOf(const SLOT& slot) {
    if constexpr (NARROW) {
      return reinterpret_cast<T*>(static_cast<uintptr_t>(slot.value));
    } else {
      return slot.value;
    }
  }
  // The key and value fit (see Set).
  static void Fill(SLOT& slot, uint64_t key, T* value) {
    if constexpr (NARROW) {
      slot.key = static_cast<uint32_t>(key);
      slot.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
      slot.key = key;
      slot.value = value;
    }
  }

  uint32_t Capacity() const { return m_slots != nullptr ? m_mask + 1 : 0; }
  static constexpr uint32_t RUN_BITS = 3;
  uint32_t Home(uint64_t key) const {
    const uint64_t group = ((key >> RUN_BITS) * 0x9E3779B97F4A7C15ull) >> (64 - (m_bits - RUN_BITS));
    return (static_cast<uint32_t>(group << RUN_BITS) | static_cast<uint32_t>(key & ((1u << RUN_BITS) - 1))) & m_mask;
  }

  // Set's search: grows first when the table would pass half full.
  T* Insert(uint64_t key, T* value) {
    if ((m_count + 1) * 2 > Capacity()) Grow();
    SLOT& slot = m_slots[Probe(key)];
    if (IsEmpty(slot)) {
      Fill(slot, key, value);
      ++m_count;
      return nullptr;
    }
    T* old = ValueOf(slot);
    Fill(slot, key, value);
    return old;
  }

  // The slot of the key, or the empty slot where its search stops (the
  // table has slots and is never full).
  uint32_t Probe(uint64_t key) const {
    uint32_t i = Home(key);
    while (!IsEmpty(m_slots[i]) && m_slots[i].key != key) i = (i + 1) & m_mask;
    return i;
  }

  void Grow() { Rehash(m_bits == 0 ? 4 : m_bits + 1); }

  // Moves the entries into a new array of 2^bits slots.
  void Rehash(uint32_t bits) {
    m_marked = NO_MARK;
    SLOT* old = m_slots;
    const uint32_t oldCapacity = Capacity();
    m_bits = bits;
    m_mask = (1u << m_bits) - 1;
    const size_t bytes = sizeof(SLOT) * (m_mask + 1);
    // Cleared at once: the heap need not fill fresh memory first. Memory it
    // refuses is asked again through operator new (its handler, or failure).
    void* memory = EngineHeapAllocFor(bytes, HEAP_BLOCK_ARRAY | HEAP_ALLOC_NO_FILL, LINE);
    if (memory == nullptr) memory = ::operator new[](bytes, std::align_val_t(LINE));
    m_slots = static_cast<SLOT*>(memory);
    std::memset(memory, 0, bytes);
    m_count = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i)
      if (!IsEmpty(old[i])) Set(old[i].key, ValueOf(old[i]));
    Release(old);
  }

  static constexpr uint32_t NO_MARK = UINT32_MAX;
  static constexpr uint32_t MAX_RESERVE = 1u << 28;

  SLOT* m_slots = nullptr;
  // The slot FindOrMark stopped at for m_markedKey, until the next change.
  uint64_t m_markedKey = 0;
  uint32_t m_marked = NO_MARK;
  uint32_t m_mask = 0;
  uint32_t m_bits = 0;
  uint32_t m_count = 0;
};

}  // namespace VYN::KCORE

#pragma once
// VERTICES_PSEUDO_DYNAMIC_LIT_ABC: the base of the precomputed per-vertex
// lighting data that the render pipeline applies to a geometry. Its data is
// one owned array of bytes; the storage formats derive from it.

#include <cstdint>

#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN::KCORE {

class VERTICES_PSEUDO_DYNAMIC_LIT_ABC : public VIRTUAL_OBJECT {
 public:
  // Count 0, no array.
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC() = default;
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) { CopyFrom(other); }
  // Assigning an object to itself keeps its array; otherwise CopyFrom. Only
  // the count and the bytes are assigned.
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC& operator=(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other);
  ~VERTICES_PSEUDO_DYNAMIC_LIT_ABC() override;

  // Gives back this object's array, then takes a new array of other's count
  // (also for a count of 0) holding a copy of other's bytes.
  void CopyFrom(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other);
  // Replaces the bytes with a copy of count bytes.
  void SetBytes(const void* bytes, uint32_t count);

  uint32_t GetByteCount() const { return m_byteCount; }
  uint8_t* GetBytes() const { return m_bytes; }

 protected:
  uint32_t m_byteCount = 0;
  uint8_t* m_bytes = nullptr;
};

}  // namespace VYN::KCORE

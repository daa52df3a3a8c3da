/*
 * Each replacement sets count and weights together and frees the old array before allocating the
 * new one; copying and assignment go through the same path.
 */
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"

#include <cstring>

namespace VYN::KCORE {

VERTICES_PSEUDO_DYNAMIC_LIT_ABC::~VERTICES_PSEUDO_DYNAMIC_LIT_ABC() { delete[] m_bytes; }

VERTICES_PSEUDO_DYNAMIC_LIT_ABC& VERTICES_PSEUDO_DYNAMIC_LIT_ABC::operator=(
    const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) {
  if (&other != this) CopyFrom(other);
  return *this;
}

void VERTICES_PSEUDO_DYNAMIC_LIT_ABC::CopyFrom(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) {
  if (&other == this) return;
  SetBytes(other.m_bytes, other.m_byteCount);
}

// The old array is freed before the copy, so bytes must not point into this object's own array;
// CopyFrom turns itself away for that reason.
void VERTICES_PSEUDO_DYNAMIC_LIT_ABC::SetBytes(const void* bytes, uint32_t count) {
  // The array of a count-0 object is given back too.
  delete[] m_bytes;
  m_byteCount = count;
  m_bytes = new uint8_t[count];
  if (count != 0 && bytes != nullptr) std::memcpy(m_bytes, bytes, count);
}

}  // namespace VYN::KCORE

namespace VYN::KCORE {

void VERTICES_PSEUDO_DYNAMIC_LIT_ABC::Resize(uint32_t n) {
  delete[] m_bytes;
  m_byteCount = n;
  // The trailing () zeroes the weights.
  m_bytes = n > 0 ? new uint8_t[n]() : nullptr;
}

}  // namespace VYN::KCORE

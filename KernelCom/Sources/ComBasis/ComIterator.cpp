/*
 * Walks the handles of a 16-bucket table in either direction, one chain after another. The
 * position is the current handle with its bucket, while the index is counted alongside for the end
 * tests, so both must move together.
 */
#include "KernelCom/Sources/ComBasis/ComIterator.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::KCOM {

// Only the pointers are kept: table and count must outlive the iterator, and the count is read
// afresh at each test.
void COM_ITERATOR::Attach(COM_HANDLE* const* buckets, const int32_t* count) {
  m_buckets = buckets;
  m_count = count;
  m_current = nullptr;
  m_bucket = 0;
  m_index = -1;
}

bool COM_ITERATOR::First() {
  m_index = 0;
  m_current = nullptr;
  if (m_buckets == nullptr) return false;
  for (int32_t b = 0; b < BUCKET_COUNT; ++b) {
    if (m_buckets[b] != nullptr) {
      m_bucket = b;
      m_current = m_buckets[b];
      return true;
    }
  }
  return false;
}

bool COM_ITERATOR::Next() {
  // Advanced before the tests, so the step past the last handle brings the index to the count:
  // three handles give 0, 1, 2, then 3, where IsEnd holds.
  ++m_index;
  if (m_buckets == nullptr || m_current == nullptr) return false;
  if (COM_HANDLE* next = m_current->GetNextInBucket()) {
    m_current = next;
    return true;
  }
  for (int32_t b = m_bucket + 1; b < BUCKET_COUNT; ++b) {
    if (m_buckets[b] != nullptr) {
      m_bucket = b;
      m_current = m_buckets[b];
      return true;
    }
  }
  m_current = nullptr;
  return false;
}

bool COM_ITERATOR::Last() {
  m_index = GetCount() - 1;
  m_current = nullptr;
  if (m_buckets == nullptr) return false;
  for (int32_t b = BUCKET_COUNT - 1; b >= 0; --b) {
    if (m_buckets[b] != nullptr) {
      COM_HANDLE* tail = m_buckets[b];
      while (tail->GetNextInBucket() != nullptr) tail = tail->GetNextInBucket();
      m_bucket = b;
      m_current = tail;
      return true;
    }
  }
  return false;
}

bool COM_ITERATOR::Previous() {
  if (m_buckets == nullptr || m_current == nullptr) return false;
  if (m_current == m_buckets[m_bucket]) {
    // The head of its bucket: the tail of the nearest non-empty bucket below.
    for (int32_t b = m_bucket - 1; b >= 0; --b) {
      if (m_buckets[b] != nullptr) {
        COM_HANDLE* tail = m_buckets[b];
        while (tail->GetNextInBucket() != nullptr) tail = tail->GetNextInBucket();
        m_bucket = b;
        m_current = tail;
        --m_index;
        return true;
      }
    }
    // Already on the first handle: position and index stay unchanged.
    return false;
  }
  m_current = m_current->GetPreviousInBucket();
  --m_index;
  return true;
}

}  // namespace VYN::KCOM

#pragma once
// Iterators over a communicator class's handle table.
//
// ITERATOR is the abstract position (index -1 after construction).
// COM_ITERATOR walks the 16 buckets of a handle table: forwards from bucket 0
// to 15, each bucket from its head along the next links; backwards the other
// way. A forward walk is First, then Next until IsEnd; a backward walk is
// Last, then, while IsAtEnd is false, take the current handle, Previous, use
// the taken handle; finally the current (first) handle is used too.

#include <cstdint>

namespace VYN {

class COM_HANDLE;

namespace KCOM {

class ITERATOR {
 public:
  ITERATOR() = default;
  ITERATOR(const ITERATOR&) = default;
  ITERATOR& operator=(const ITERATOR&) = default;
  virtual ~ITERATOR() = default;

  virtual int32_t GetCount() const = 0;
  virtual bool First() {
    m_index = 0;
    return false;
  }
  virtual bool Next() {
    ++m_index;
    return false;
  }
  virtual bool Previous() {
    --m_index;
    return false;
  }
  virtual bool Last() {
    m_index = GetCount() - 1;
    return false;
  }
  virtual void SetIndex(int32_t index) { m_index = index; }
  virtual bool IsFirst() const { return m_index == 0; }
  virtual bool IsLast() const { return GetCount() != 0 && m_index == GetCount() - 1; }
  virtual bool IsEnd() const { return m_index == GetCount(); }
  virtual void* GetCurrent() const = 0;

  int32_t GetIndex() const { return m_index; }

 protected:
  int32_t m_index = -1;
};

class COM_ITERATOR : public ITERATOR {
 public:
  static constexpr int32_t BUCKET_COUNT = 16;

  COM_ITERATOR() = default;
  COM_ITERATOR(COM_HANDLE* const* buckets, const int32_t* count) : m_buckets(buckets), m_count(count) {}
  COM_ITERATOR(const COM_ITERATOR&) = default;
  COM_ITERATOR& operator=(const COM_ITERATOR&) = default;
  ~COM_ITERATOR() override = default;

  // Places the iterator over a table (no current handle, index -1).
  void Attach(COM_HANDLE* const* buckets, const int32_t* count);

  int32_t GetCount() const override { return m_count != nullptr ? *m_count : 0; }
  bool First() override;
  bool Next() override;
  bool Previous() override;
  bool Last() override;
  // The end test of a backward walk: the index is 0.
  bool IsAtEnd() const { return IsFirst(); }
  void* GetCurrent() const override { return m_current; }
  COM_HANDLE* GetCurrentHandle() const { return m_current; }

 private:
  COM_HANDLE* const* m_buckets = nullptr;
  const int32_t* m_count = nullptr;
  COM_HANDLE* m_current = nullptr;
  int32_t m_bucket = 0;
};

}  // namespace KCOM
}  // namespace VYN

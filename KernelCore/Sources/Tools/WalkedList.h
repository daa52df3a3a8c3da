#pragma once
// WALKED_LIST<T>: an ordered list of plain pointers (not owned) that is
// walked while the calls it makes change it: running automata, timers,
// movies and every such per-frame list.
//
// A walk (ForEach, ForEachReverse, or any code inside a WALK's lifetime)
// reaches the entries present when it starts, in its order. An entry
// removed during a walk is not reached after its removal and costs no other
// entry its turn: its place is emptied (reads as null) and the list closes
// up when the outermost walk ends. An entry appended during a walk lies
// beyond the places the walk reaches and waits for the next one. Walks nest
// (a call made by a walk may walk the list again).
//
// Null is never an entry. The list keeps no count of references: what keeps
// an entry alive is its owner's business, and an entry that goes away must
// be removed first. Header only; main thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::KCORE {

template <typename T>
class WALKED_LIST {
 public:
  // While one lives, removals empty their places; the outermost closes the
  // list up when it ends.
  class WALK {
   public:
    explicit WALK(WALKED_LIST& list) : m_list(list) { ++m_list.m_walkDepth; }
    ~WALK() {
      if (--m_list.m_walkDepth == 0) m_list.CloseUp();
    }
    WALK(const WALK&) = delete;
    WALK& operator=(const WALK&) = delete;

   private:
    WALKED_LIST& m_list;
  };

  // Appends the entry (null is refused). Entries may repeat; a list that
  // keeps each at most once asks Contains first.
  void Append(T* entry) {
    if (entry != nullptr) m_entries.push_back(entry);
  }

  bool Contains(const T* entry) const { return FindFirst(entry) >= 0; }
  // The place of the first or last entry equal to it; -1 when none.
  int32_t FindFirst(const T* entry) const {
    if (entry == nullptr) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_entries[i] == entry) return static_cast<int32_t>(i);
    return -1;
  }
  int32_t FindLast(const T* entry) const {
    if (entry == nullptr) return -1;
    for (size_t i = m_entries.size(); i > 0; --i)
      if (m_entries[i - 1] == entry) return static_cast<int32_t>(i - 1);
    return -1;
  }

  // Removes the entry at a place (nothing outside the list or for an
  // emptied place); answers whether one was removed.
  bool RemoveAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size() || m_entries[size_t(index)] == nullptr)
      return false;
    if (m_walkDepth > 0) {
      m_entries[static_cast<size_t>(index)] = nullptr;
      m_holes = true;
    } else {
      m_entries.erase(m_entries.begin() + index);
    }
    return true;
  }
  bool RemoveFirst(const T* entry) { return RemoveAt(FindFirst(entry)); }
  bool RemoveLast(const T* entry) { return RemoveAt(FindLast(entry)); }

  // Every entry goes (during a walk, every place is emptied).
  void Clear() {
    if (m_walkDepth > 0) {
      std::fill(m_entries.begin(), m_entries.end(), nullptr);
      m_holes = !m_entries.empty();
      return;
    }
    m_entries.clear();
    m_holes = false;
  }

  // Places, the emptied ones included while a walk is under way.
  int32_t GetPlaceCount() const { return static_cast<int32_t>(m_entries.size()); }
  // The entry at a place; null outside the list or for an emptied place.
  T* GetAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return nullptr;
    return m_entries[static_cast<size_t>(index)];
  }
  // Entries (emptied places not counted).
  int32_t GetEntryCount() const {
    return static_cast<int32_t>(m_entries.size() - static_cast<size_t>(std::count(m_entries.begin(), m_entries.end(),
                                                                                   static_cast<T*>(nullptr))));
  }
  // The n-th entry, emptied places skipped; null outside.
  T* GetEntry(int32_t n) const {
    if (n < 0) return nullptr;
    for (T* entry : m_entries)
      if (entry != nullptr && n-- == 0) return entry;
    return nullptr;
  }
  bool IsWalking() const { return m_walkDepth > 0; }

  // function(entry) for every entry present now, first to last, or last to
  // first.
  template <typename FUNCTION>
  void ForEach(FUNCTION function) {
    WALK walk(*this);
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i)
      if (T* entry = m_entries[i]) function(*entry);
  }
  template <typename FUNCTION>
  void ForEachReverse(FUNCTION function) {
    WALK walk(*this);
    for (size_t i = m_entries.size(); i > 0; --i)
      if (T* entry = m_entries[i - 1]) function(*entry);
  }

 private:
  void CloseUp() {
    if (!m_holes) return;
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), nullptr), m_entries.end());
    m_holes = false;
  }

  std::vector<T*> m_entries;
  int32_t m_walkDepth = 0;
  bool m_holes = false;
};

}  // namespace VYN::KCORE

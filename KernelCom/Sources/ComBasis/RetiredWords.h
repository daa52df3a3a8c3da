#pragma once
// The words of retired handle records (COM_HANDLE), listed in chunks of
// room: the room grows a chunk at a time and nothing listed is ever copied,
// so that no step of the work on them, nor a creation that makes room,
// takes longer as the list grows. A word is stored without asking the heap
// where there is room.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN {

class RETIRED_WORDS {
 public:
  // Words a chunk holds (64 KiB).
  static constexpr std::size_t CHUNK_WORDS = 16384;

  RETIRED_WORDS() = default;
  ~RETIRED_WORDS() { Free(); }
  RETIRED_WORDS(const RETIRED_WORDS&) = delete;
  RETIRED_WORDS& operator=(const RETIRED_WORDS&) = delete;

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::size_t capacity() const { return m_chunks.size() * CHUNK_WORDS; }
  uint32_t operator[](std::size_t i) const { return m_chunks[i / CHUNK_WORDS][i % CHUNK_WORDS]; }
  bool HasRoom() const { return m_size < capacity(); }
  // A word stored in the room there is (HasRoom).
  void Push(uint32_t word) {
    m_chunks[m_size / CHUNK_WORDS][m_size % CHUNK_WORDS] = word;
    ++m_size;
  }
  // A chunk more of room: throws std::bad_alloc, nothing changed, when the
  // heap refuses.
  void Grow();
  // A word stored, with a chunk more of room when there is none.
  void push_back(uint32_t word) {
    if (!HasRoom()) Grow();
    Push(word);
  }
  // No word, the room kept.
  void clear() { m_size = 0; }
  void swap(RETIRED_WORDS& other) noexcept;
  // No word and no room.
  void Free();
  // Each chunk's words in address order (the pool finds most of them in the
  // chunk it found last), then f(word) for each word.
  template <typename F>
  void SortEach(F f) {
    SortChunks();
    for (std::size_t i = 0; i < m_size; ++i) f((*this)[i]);
  }

 private:
  void SortChunks();
  std::vector<uint32_t*> m_chunks;
  std::size_t m_size = 0;
};

}  // namespace VYN

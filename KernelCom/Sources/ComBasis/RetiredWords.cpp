/*
 * Keeps the chunk storage behind a list of 32-bit words: growth, swap, release and sorting.
 */
#include "KernelCom/Sources/ComBasis/RetiredWords.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace VYN {

void RETIRED_WORDS::Grow() {
  // The unique_ptr owns the chunk until push_back has stored it, so a throw there leaks nothing.
  std::unique_ptr<uint32_t[]> chunk(new uint32_t[CHUNK_WORDS]);
  m_chunks.push_back(chunk.get());
  chunk.release();
}

void RETIRED_WORDS::swap(RETIRED_WORDS& other) noexcept {
  m_chunks.swap(other.m_chunks);
  std::swap(m_size, other.m_size);
}

void RETIRED_WORDS::Free() {
  for (uint32_t* chunk : m_chunks) delete[] chunk;
  std::vector<uint32_t*>().swap(m_chunks);
  m_size = 0;
}

void RETIRED_WORDS::SortChunks() {
  for (std::size_t first = 0; first < m_size; first += CHUNK_WORDS) {
    uint32_t* chunk = m_chunks[first / CHUNK_WORDS];
    // With 20000 words the second chunk sorts only 3616.
    std::sort(chunk, chunk + std::min(CHUNK_WORDS, m_size - first));
  }
}

}  // namespace VYN

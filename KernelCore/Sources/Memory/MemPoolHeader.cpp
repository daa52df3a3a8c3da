#include "KernelCore/Sources/Memory/MemPoolHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <vector>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// Bytes counted per free-stack entry in the statistics.
constexpr int32_t STACK_ENTRY_BYTES = 4;

int32_t g_chunkBytes = 0;      // bytes of every chunk
int32_t g_freeStackBytes = 0;  // 4 per element of capacity, over all pools

// Pools in creation order. Never destroyed: pools may outlive static
// destruction order.
std::vector<MEM_POOL_HEADER*>& Registry() {
  static auto* registry = new std::vector<MEM_POOL_HEADER*>();
  return *registry;
}

}  // namespace

// Ordered by start address: a chunk added, found or given back costs a
// logarithm of their number, wherever its address lies among the others.
struct MEM_POOL_HEADER::CHUNK_INDEX {
  std::map<uintptr_t, CHUNK_RANGE> chunks;
  // [start, end) of chunks given back, merged where they touch.
  std::map<uintptr_t, uintptr_t> givenBack;
};

// ---------------------------------------------------------------- MEM_POOL

MEM_POOL::MEM_POOL(int32_t elementSize, int32_t elementCount)
    : m_elementSize(elementSize), m_elementCount(elementCount) {
  size_t bytes = static_cast<size_t>(elementSize) * static_cast<size_t>(elementCount);
  m_data = new char[bytes];
  g_chunkBytes += static_cast<int32_t>(bytes);
}

MEM_POOL::~MEM_POOL() {
  g_chunkBytes -= m_elementSize * m_elementCount;
  delete[] m_data;
}

int32_t MEM_POOL::GetTotalChunkBytes() { return g_chunkBytes; }

// --------------------------------------------------------- MEM_POOL_HEADER

MEM_POOL_HEADER::MEM_POOL_HEADER(int32_t elementSize, const char* file, int32_t line,
                                 int32_t initialCount, int32_t growCount)
    : m_elementSize(elementSize), m_initialCount(initialCount), m_growCount(growCount), m_line(line) {
  if (m_elementSize < 1) {
    LogWarning("MEM_POOL_HEADER: element size %d of the pool of %s, line %d is not valid, 1 is used",
               elementSize, file ? file : "", line);
    m_elementSize = 1;
  }
  if (m_initialCount < 1) {
    LogWarning("MEM_POOL_HEADER: initial count %d of the pool of %s, line %d is not valid, 1 is used",
               initialCount, file ? file : "", line);
    m_initialCount = 1;
  }
  // A pool that would grow by nothing could never hand out a further element.
  if (m_growCount <= 0) m_growCount = m_initialCount;

  uintptr_t odd = static_cast<uintptr_t>(m_elementSize);
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++m_sizeShift;
  }
  m_sizeLowMask = (uintptr_t(1) << m_sizeShift) - 1;
  // Newton's iteration doubles the correct low bits of the inverse each step
  // (an odd number is its own inverse to 3 bits).
  uintptr_t inverse = odd;
  for (int32_t step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  m_sizeInverse = inverse;
  m_sizeQuotientLimit = ~uintptr_t(0) / odd;

  m_index = new CHUNK_INDEX();
  m_file[0] = 0;
  if (file) {
    // An absolute path (the compiler's name of a source file) is kept
    // without its folders: the build machine's folders mean nothing in a
    // log read elsewhere.
    if (file[0] == '/') file = std::strrchr(file, '/') + 1;
    std::strncpy(m_file, file, FILE_NAME_SIZE - 1);
    m_file[FILE_NAME_SIZE - 1] = 0;
  }
  AddMemPool();
  Registry().push_back(this);
}

MEM_POOL_HEADER::~MEM_POOL_HEADER() {
  CHUNK_NODE* node = m_chunks;
  while (node) {
    CHUNK_NODE* next = node->next;
    g_freeStackBytes -= node->chunk->GetElementCount() * STACK_ENTRY_BYTES;
    delete node->chunk;
    delete[] node->inUse;
    delete node;
    node = next;
  }
  delete m_index;

  auto& registry = Registry();
  for (size_t i = 0; i < registry.size(); ++i) {
    if (registry[i] == this) {
      registry.erase(registry.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

MEM_POOL_HEADER::CHUNK_NODE* MEM_POOL_HEADER::AppendChunk(int32_t count) {
  auto* node = new CHUNK_NODE{new MEM_POOL(m_elementSize, count), nullptr, new uint8_t[count]()};
  try {
    IndexChunk(node);
  } catch (...) {
    delete node->chunk;
    delete[] node->inUse;
    delete node;
    throw;
  }
  if (!m_chunks) {
    m_chunks = node;
  } else {
    m_lastChunk->next = node;
  }
  m_lastChunk = node;
  m_capacity += count;
  g_freeStackBytes += count * STACK_ENTRY_BYTES;
  return node;
}

void MEM_POOL_HEADER::IndexChunk(CHUNK_NODE* node) {
  const MEM_POOL* chunk = node->chunk;
  const auto start = reinterpret_cast<uintptr_t>(chunk->GetData());
  const CHUNK_RANGE range{
      start, static_cast<uintptr_t>(chunk->GetElementSize()) * static_cast<uintptr_t>(chunk->GetElementCount()),
      node->inUse, node};
  m_index->chunks[start] = range;
  ++m_chunkCount;
  m_hintRange = range;
}

void MEM_POOL_HEADER::ReserveStack() { m_freeStack.Reserve(m_capacity); }

void MEM_POOL_HEADER::SpillFreshElements() {
  if (m_freshCount == 0) return;
  ReserveStack();
  const int32_t count = m_freshChunk->chunk->GetElementCount();
  m_freeStack.InsertAtBottom(m_freshCount, [&](int32_t i) {
    const int32_t index = StackedIndex(i, count);
    return FREE_ENTRY{m_freshChunk->chunk->GetElement(index), m_freshChunk->inUse + index};
  });
  m_freshCount = 0;
  m_freshChunk = nullptr;
}

void MEM_POOL_HEADER::SetLowestFirst(bool lowestFirst) {
  if (lowestFirst == m_lowestFirst) return;
  // The fresh elements are found by the order they go in: once some went,
  // the others are stacked by the old one before it changes.
  if (m_freshChunk != nullptr && m_freshCount < m_freshChunk->chunk->GetElementCount()) SpillFreshElements();
  m_lowestFirst = lowestFirst;
}

void MEM_POOL_HEADER::AddMemPool() {
  const bool first = (m_chunks == nullptr);
  const int32_t count = first ? m_initialCount : m_growCount;
  CHUNK_NODE* node = AppendChunk(count);

  // The free entries stay at the bottom, then come the new chunk's elements
  // in index order, so the highest index is handed out first (the lowest
  // for a pool set so, whose chunks go on in the reverse order). Onto an empty
  // stack they are not written: they are handed out by their count, and the
  // stack's room waits for the first Free that needs it (a pool growing
  // inside a load touches no stack).
  if (m_freeStack.GetCount() == 0 && m_freshCount == 0) {
    m_freshChunk = node;
    m_freshCount = count;
  } else {
    ReserveStack();
    SpillFreshElements();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t index = StackedIndex(i, count);
      m_freeStack.Push({node->chunk->GetElement(index), node->inUse + index});
    }
  }
  m_freeCount += count;
}

int32_t MEM_POOL_HEADER::ReleaseFreeChunks() {
  // Each chunk's free elements: those on the stack and the fresh ones. A
  // withheld element is neither, so its chunk stays.
  for (CHUNK_NODE* node = m_chunks; node; node = node->next) node->freeTally = 0;
  m_freeStack.ForEach([&](const FREE_ENTRY& entry) {
    int32_t index = 0;
    CHUNK_NODE* node = FindElement(entry.element, index);
    if (node != nullptr) ++node->freeTally;
  });
  if (m_freshChunk != nullptr) m_freshChunk->freeTally += m_freshCount;
  int32_t released = 0;
  CHUNK_NODE* previous = m_chunks;
  for (CHUNK_NODE* node = m_chunks ? m_chunks->next : nullptr; node;) {
    CHUNK_NODE* next = node->next;
    bool dropped = false;
    if (node->freeTally == node->chunk->GetElementCount()) {
      // A chunk whose range finds no room among those given back stays.
      try {
        DropChunk(node, previous);
        dropped = true;
        ++released;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!dropped) previous = node;
    node = next;
  }
  if (released == 0) return 0;
  // The stack keeps only the entries of the chunks that stay, in their
  // order, and no block that the elements they hold do not need.
  m_freeStack.KeepIf([&](const FREE_ENTRY& entry) {
    int32_t index = 0;
    return FindElement(entry.element, index) != nullptr;
  });
  m_freeStack.Shrink(m_capacity);
  return released;
}

void MEM_POOL_HEADER::DropChunk(CHUNK_NODE* node, CHUNK_NODE* previous) {
  const int32_t count = node->chunk->GetElementCount();
  const auto start = reinterpret_cast<uintptr_t>(node->chunk->GetData());
  const uintptr_t end = start + static_cast<uintptr_t>(count) * static_cast<uintptr_t>(m_elementSize);
  // Its range joins those given back (the one allocation, first), merged
  // with the ones it touches.
  std::map<uintptr_t, uintptr_t>& givenBack = m_index->givenBack;
  auto [at, added] = givenBack.emplace(start, end);
  if (!added) at->second = std::max(at->second, end);
  if (at != givenBack.begin() && std::prev(at)->second >= at->first) {
    auto before = std::prev(at);
    before->second = std::max(before->second, at->second);
    givenBack.erase(at);
    at = before;
  }
  for (auto next = std::next(at); next != givenBack.end() && next->first <= at->second; next = givenBack.erase(next))
    at->second = std::max(at->second, next->second);
  previous->next = node->next;
  if (m_lastChunk == node) m_lastChunk = previous;
  if (m_freshChunk == node) {
    m_freshChunk = nullptr;
    m_freshCount = 0;
  }
  m_index->chunks.erase(start);
  --m_chunkCount;
  m_capacity -= count;
  m_freeCount -= count;
  g_freeStackBytes -= count * STACK_ENTRY_BYTES;
  delete node->chunk;
  delete[] node->inUse;
  delete node;
  m_hintRange = m_index->chunks.begin()->second;
}

bool MEM_POOL_HEADER::WasGivenBack(const void* address) const {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (FindRange(a) != nullptr) return false;
  const std::map<uintptr_t, uintptr_t>& givenBack = m_index->givenBack;
  auto at = givenBack.upper_bound(a);
  return at != givenBack.begin() && a < std::prev(at)->second;
}

inline const MEM_POOL_HEADER::CHUNK_RANGE* MEM_POOL_HEADER::FindRange(uintptr_t address) const {
  const CHUNK_RANGE* range = &m_hintRange;
  if (address - range->start < range->bytes) return range;
  return SearchRange(address);
}

MEM_POOL_HEADER::CHUNK_NODE* MEM_POOL_HEADER::FindElement(const void* element, int32_t& index) const {
  const auto address = reinterpret_cast<uintptr_t>(element);
  const CHUNK_RANGE* range = FindRange(address);
  uintptr_t elementIndex = 0;
  if (range == nullptr || !ElementIndex(address - range->start, elementIndex)) return nullptr;
  index = static_cast<int32_t>(elementIndex);
  return range->node;
}

void* MEM_POOL_HEADER::AllocateOutOfBlock() {
  FREE_ENTRY entry{};
  if (!m_freeStack.Pop(entry)) return AllocateFromChunk();
  *entry.mark = 1;
  CountHandedOut();
  return entry.element;
}

void* MEM_POOL_HEADER::AllocateFromChunk() {
  if (m_freshCount == 0) {
    AddMemPool();
    // A chunk added from outside may have gone onto the stack.
    if (m_freeStack.GetCount() > 0) return Allocate();
  }
  // The element handed out may come back onto the stack: its room is taken
  // now, while a refusal is an allocation's (a free never asks the heap).
  if (m_freeStack.GetRoom() < m_capacity - m_freshCount + 1) ReserveStack();
  const int32_t index = StackedIndex(--m_freshCount, m_freshChunk->chunk->GetElementCount());
  m_freshChunk->inUse[index] = 1;
  CountHandedOut();
  return m_freshChunk->chunk->GetElement(index);
}

const MEM_POOL_HEADER::CHUNK_RANGE* MEM_POOL_HEADER::SearchRange(uintptr_t address) const {
  // The last chunk that starts at or below the address (chunks never
  // overlap): the address lies in it or in none.
  const std::map<uintptr_t, CHUNK_RANGE>& chunks = m_index->chunks;
  auto above = chunks.upper_bound(address);
  if (above == chunks.begin()) return nullptr;
  const CHUNK_RANGE& range = std::prev(above)->second;
  if (address - range.start >= range.bytes) return nullptr;
  m_hintRange = range;
  return &range;
}

void MEM_POOL_HEADER::FreeOrReport(void* element) {
  if (!element) return;
  int32_t index = 0;
  CHUNK_NODE* node = FindElement(element, index);
  if (!node) {
    LogWarning("MEM_POOL_HEADER::Free: %p is not an element of the pool of %s, line %d", element, m_file,
               m_line);
    return;
  }
  if (!node->inUse[index] || m_freeCount >= m_capacity) {
    LogWarning("MEM_POOL_HEADER::Free: element %p of the pool of %s, line %d is already free", element,
               m_file, m_line);
    return;
  }
  if (!m_freeStack.Push({element, node->inUse + index})) {
    // The room of every element handed out was taken when it was: a pool
    // whose counts disagree keeps the element out of use rather than ask
    // the heap inside a free.
    LogWarning("MEM_POOL_HEADER::Free: the free stack of the pool of %s, line %d has no room for %p", m_file,
               m_line, element);
    return;
  }
  node->inUse[index] = 0;
  ++m_freeCount;
  --m_allocatedCount;
}

uint8_t* MEM_POOL_HEADER::HandedOutMarkElsewhere(const void* address) const {
  int32_t index = 0;
  const CHUNK_NODE* node = FindElement(address, index);
  return node != nullptr && node->inUse[index] != 0 ? node->inUse + index : nullptr;
}

bool MEM_POOL_HEADER::Withhold(void* element) {
  uint8_t* mark = HandedOutMark(element);
  if (mark == nullptr) {
    LogWarning("MEM_POOL_HEADER::Withhold: %p is no element in use of the pool of %s, line %d", element, m_file,
               m_line);
    return false;
  }
  *mark = 0;
  return true;
}

void MEM_POOL_HEADER::GiveBack(void* element) {
  int32_t index = 0;
  CHUNK_NODE* node = FindElement(element, index);
  if (node == nullptr || node->inUse[index] != 0) {
    LogWarning("MEM_POOL_HEADER::GiveBack: %p is no withheld element of the pool of %s, line %d", element, m_file,
               m_line);
    return;
  }
  // In use again for the moment, then freed the ordinary way.
  node->inUse[index] = 1;
  FreeOrReport(element);
}

bool MEM_POOL_HEADER::Contains(const void* address) const {
  // An address in a chunk's bytes, up to the start of its last element.
  const auto a = reinterpret_cast<uintptr_t>(address);
  const CHUNK_RANGE* range = FindRange(a);
  return range != nullptr && a - range->start <= range->bytes - static_cast<uintptr_t>(m_elementSize);
}

int32_t MEM_POOL_HEADER::GetCapacity() const {
  int32_t total = 0;
  for (CHUNK_NODE* node = m_chunks; node; node = node->next) total += node->chunk->GetElementCount();
  return total;
}

int32_t MEM_POOL_HEADER::GetChunkCount() const { return m_chunkCount; }

void MEM_POOL_HEADER::Dump(KCORE::IO_STREAM& stream) const {
  char line[128];
  std::snprintf(line, sizeof(line), "Total: %d Allocated: %d Free: %d\n", m_capacity, m_capacity - m_freeCount,
                m_freeCount);
  stream.PutLine(line);

  // Each element in use, as a text of at most one element's bytes.
  std::vector<char> text(static_cast<size_t>(m_elementSize) + 1);
  for (CHUNK_NODE* node = m_chunks; node; node = node->next) {
    for (int32_t i = 0; i < node->chunk->GetElementCount(); ++i) {
      if (!node->inUse[i]) continue;
      const char* element = node->chunk->GetElement(i);
      size_t n = strnlen(element, static_cast<size_t>(m_elementSize));
      std::memcpy(text.data(), element, n);
      text[n] = 0;
      stream.PutLine(text.data());
    }
  }
}

void MEM_POOL_HEADER::DumpAll() {
  for (MEM_POOL_HEADER* pool : Registry())
    LogMessage("MEM_POOL_HEADER File : %s, line : %d, count : %d", pool->m_file, pool->m_line, pool->m_peak);
}

MEM_POOL_HEADER* MEM_POOL_HEADER::Clone() const {
  auto* copy = new MEM_POOL_HEADER(m_elementSize, "MemPoolHeader", __LINE__, m_initialCount, m_growCount);
  copy->m_lowestFirst = m_lowestFirst;
  // The constructor made the first chunk; the further ones follow with the
  // source's own counts.
  for (CHUNK_NODE* node = m_chunks ? m_chunks->next : nullptr; node; node = node->next)
    copy->AppendChunk(node->chunk->GetElementCount());

  // Contents and use marks, chunk by chunk.
  for (CHUNK_NODE *from = m_chunks, *to = copy->m_chunks; from && to; from = from->next, to = to->next) {
    int32_t count = from->chunk->GetElementCount();
    std::memcpy(to->chunk->GetData(), from->chunk->GetData(), static_cast<size_t>(count) * m_elementSize);
    std::memcpy(to->inUse, from->inUse, static_cast<size_t>(count));
  }

  // The same free elements, in the same stack order, at the copy's addresses.
  auto copyOf = [&](const CHUNK_NODE* from) {
    CHUNK_NODE* to = copy->m_chunks;
    for (CHUNK_NODE* n = m_chunks; n && n != from; n = n->next) to = to->next;
    return to;
  };
  copy->ReserveStack();
  m_freeStack.ForEach([&](const FREE_ENTRY& entry) {
    int32_t index = 0;
    CHUNK_NODE* to = copyOf(FindElement(entry.element, index));
    copy->m_freeStack.Push({to->chunk->GetElement(index), to->inUse + index});
  });
  copy->m_freshChunk = m_freshCount > 0 ? copyOf(m_freshChunk) : nullptr;
  copy->m_freshCount = m_freshCount;
  copy->m_freeCount = m_freeCount;
  copy->m_allocatedCount = m_allocatedCount;
  copy->m_peak = m_peak;
  return copy;
}

int32_t MEM_POOL_HEADER::GetTotalPoolMemory() { return g_chunkBytes + g_freeStackBytes; }

int32_t MEM_POOL_HEADER::GetTotalFreeMemory() {
  // Summed when asked: handing out and taking back counts nothing global.
  int32_t bytes = 0;
  for (const MEM_POOL_HEADER* pool : Registry()) bytes += pool->m_freeCount * (pool->m_elementSize + STACK_ENTRY_BYTES);
  return bytes;
}

int32_t MEM_POOL_HEADER::GetPoolCount() { return static_cast<int32_t>(Registry().size()); }

MEM_POOL_HEADER* MEM_POOL_HEADER::GetPool(int32_t index) {
  auto& registry = Registry();
  if (index < 0 || static_cast<size_t>(index) >= registry.size()) return nullptr;
  return registry[static_cast<size_t>(index)];
}

}  // namespace VYN

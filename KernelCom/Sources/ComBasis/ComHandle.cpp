#include "KernelCom/Sources/ComBasis/ComHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/ComBasis/RetiredWords.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadCommunicator.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

constexpr int32_t HANDLE_POOL_LINE = 111;
constexpr int32_t HANDLE_POOL_FIRST_COUNT = 13874;
constexpr int32_t HANDLE_POOL_GROW_COUNT = 128;
// Bytes in front of a partition class's object data that the object read
// skips: the first chunk's tag, version and size.
constexpr int32_t PARTITION_HEADER_SIZE = 16;

DATABANK_HOOKS s_databankHooks;
MEM_POOL_HEADER* s_handlePool = nullptr;
int32_t s_handleBytes = 0;
// Retired records: their words, in room reserved outside the frees (a
// free never allocates); without room, linked through their first bytes (a
// retired record is no handle: nothing reads it as one) until the next
// sweep takes them.
RETIRED_WORDS* s_retiredWords = nullptr;
void* s_retiredOverflow = nullptr;
// The list's room a finished sweep left, kept for the records retired
// during the next (no room asked of the heap, nor its pages touched anew,
// each sweep).
RETIRED_WORDS* s_spareWords = nullptr;
// The words each saved game names, sorted, by its key.
std::map<std::string, std::vector<uint32_t>>* s_keptForSaves = nullptr;
// The saved games whose names could not be listed (the heap refused),
// by key, or by the prefix of a user's saves copied: while any is known,
// any retired record may be one it names, so none goes back. Each goes
// when its save is listed again or forgotten; what does not fit here
// stays until the machine stops. Fixed room: noting one never asks the
// heap.
namespace Unlisted {
constexpr size_t SLOTS = 8;
constexpr size_t KEY_BYTES = 256;
struct SLOT {
  char key[KEY_BYTES];
  bool used;
  bool prefix;  // every key that begins with it
};
SLOT s_slots[SLOTS];
bool s_untracked = false;

bool Any() {
  if (s_untracked) return true;
  for (const SLOT& slot : s_slots)
    if (slot.used) return true;
  return false;
}

void Note(const char* key, bool prefix) {
  if (!Any())
    LogWarning("The handle records a saved game names could not be kept (memory refused): no record goes back "
               "until the saved game is written again or deleted");
  SLOT* free = nullptr;
  for (SLOT& slot : s_slots) {
    if (slot.used && slot.prefix == prefix && std::strcmp(slot.key, key) == 0) return;
    if (!slot.used && free == nullptr) free = &slot;
  }
  if (free == nullptr || std::strlen(key) >= KEY_BYTES) {
    s_untracked = true;
    return;
  }
  std::strcpy(free->key, key);
  free->used = true;
  free->prefix = prefix;
}

// The save of key was listed again or forgotten.
void Forget(const char* key) {
  for (SLOT& slot : s_slots)
    if (slot.used && !slot.prefix && std::strcmp(slot.key, key) == 0) slot.used = false;
}

// Every save of the keys that begin with prefix was forgotten.
void ForgetUnder(const char* prefix) {
  const size_t length = std::strlen(prefix);
  for (SLOT& slot : s_slots)
    if (slot.used && std::strncmp(slot.key, prefix, length) == 0) slot.used = false;
}

void Clear() {
  for (SLOT& slot : s_slots) slot.used = false;
  s_untracked = false;
}
}  // namespace Unlisted
RETIRED_HANDLE_SWEEP* s_openSweep = nullptr;
bool s_copyMode = false;
bool s_errorOnForceLoad = true;
// Destructions and destroying releases on the native stack.
int32_t s_destroying = 0;

const char* TypeName(int32_t classId, VYN_STRING& storage) {
  storage = COM_SERVICE::GetTypeName(classId);
  return storage.GetBuffer();
}

inline uint32_t WordOf(const void* record) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)); }
inline void* RecordOf(uint32_t word) { return reinterpret_cast<void*>(static_cast<uintptr_t>(word)); }

// The next retired record after one of the overflow list (its first bytes).
void* NextRetired(void* record) {
  void* next = nullptr;
  std::memcpy(&next, record, sizeof(next));
  return next;
}

// A record among the retired ones, not counted again: in the room of the
// list, else on the overflow list. Never allocates.
void StoreRetired(void* record) {
  if (s_retiredWords != nullptr && s_retiredWords->HasRoom()) {
    s_retiredWords->Push(WordOf(record));
    return;
  }
  static_assert(sizeof(COM_HANDLE) >= sizeof(void*));
  std::memcpy(record, &s_retiredOverflow, sizeof(s_retiredOverflow));
  s_retiredOverflow = record;
}

void Retire(void* record) {
  StoreRetired(record);
  ++RetiredHandles::s_count;
}

// A finished sweep's list, emptied, as the spare when it has more room.
void KeepSpare(RETIRED_WORDS& words) {
  // Only the room of sweeps that took many records.
  const bool many = words.size() >= static_cast<size_t>(RetiredHandles::LISTED_ABOVE);
  words.clear();
  try {
    if (many) {
      if (s_spareWords == nullptr) s_spareWords = new RETIRED_WORDS();
      if (s_spareWords->capacity() < words.capacity()) s_spareWords->swap(words);
    }
  } catch (const std::bad_alloc&) {
  }
  words.Free();
}

// The retired count past which a handle's creation makes more room in the
// list.
int32_t s_retiredGrowAt = RetiredHandles::LISTED_ABOVE;

// Room for count more retired records, when the heap gives it, a chunk at a
// time: a creation adds at most one chunk, and the next creation another
// while the room is short (nothing listed is copied, and no creation waits
// for much room at once); then once the room left falls below count.
void ReserveRetired(size_t count) {
  try {
    if (s_retiredWords == nullptr) s_retiredWords = new RETIRED_WORDS();
    if (s_retiredWords->capacity() - s_retiredWords->size() < count) s_retiredWords->Grow();
  } catch (const std::bad_alloc&) {
  }
  const size_t room = s_retiredWords != nullptr ? s_retiredWords->capacity() - s_retiredWords->size() : 0;
  s_retiredGrowAt =
      RetiredHandles::s_count + static_cast<int32_t>(std::min<size_t>(room > count ? room - count : 0, INT32_MAX / 4));
}

// Where sweeps take many records (much script memory), their words are
// listed as they go, not linked through records the sweep would read one
// by one: the room keeps a chunk ahead of them, outside the frees.
[[gnu::noinline]] void GrowRetired() {
  if (RetiredHandles::s_sweepAbove > RetiredHandles::LISTED_ABOVE) {
    ReserveRetired(RETIRED_WORDS::CHUNK_WORDS);
  } else {
    s_retiredGrowAt = std::max(RetiredHandles::s_count + RetiredHandles::MIN_RECORDS, RetiredHandles::LISTED_ABOVE);
  }
}

}  // namespace

const DATABANK_HOOKS& GetDatabankHooks() { return s_databankHooks; }
void SetDatabankHooks(const DATABANK_HOOKS& hooks) { s_databankHooks = hooks; }

// ---- pool ----

void CreateComHandlePool() {
  if (s_handlePool != nullptr) return;
  s_handlePool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(COM_HANDLE)), "ComHandle", HANDLE_POOL_LINE,
                                     HANDLE_POOL_FIRST_COUNT, HANDLE_POOL_GROW_COUNT);
}

MEM_POOL_HEADER* CloneComHandlePool() { return s_handlePool != nullptr ? s_handlePool->Clone() : nullptr; }

MEM_POOL_HEADER* GetComHandlePool() {
  CreateComHandlePool();
  return s_handlePool;
}

int32_t GetComHandleBytes() { return s_handleBytes; }

int32_t ReturnRetiredComHandles() {
  if (s_openSweep != nullptr) s_openSweep->Abandon();
  const int32_t returned = RetiredHandles::s_count;
  while (s_retiredOverflow != nullptr) {
    void* record = s_retiredOverflow;
    s_retiredOverflow = NextRetired(record);
    s_handlePool->GiveBack(record);
  }
  if (s_retiredWords != nullptr) {
    s_retiredWords->SortEach([](uint32_t word) { s_handlePool->GiveBack(RecordOf(word)); });
    delete s_retiredWords;
    s_retiredWords = nullptr;
  }
  delete s_spareWords;
  s_spareWords = nullptr;
  RETIRED_HANDLE_SWEEP::FreeSpareTable();
  s_retiredGrowAt = RetiredHandles::LISTED_ABOVE;
  RetiredHandles::s_count = 0;
  RetiredHandles::s_sweepAbove = RetiredHandles::MIN_RECORDS;
  delete s_keptForSaves;
  s_keptForSaves = nullptr;
  Unlisted::Clear();
  // The chunks that held only records of the run go back to the heap.
  if (s_handlePool != nullptr) s_handlePool->ReleaseFreeChunks();
  return returned;
}

int32_t GetRetiredComHandleCount() { return RetiredHandles::s_count; }

void KeepHandleRecordsNamedIn(const char* key, const void* bytes, int64_t size) {
  if (key == nullptr) return;
  std::vector<uint32_t> words;
  try {
    if (bytes != nullptr && size >= 4 && s_handlePool != nullptr) {
      const auto* at = static_cast<const uint8_t*>(bytes);
      const uint8_t* const last = at + (size - 4);
      for (; at <= last; ++at) {
        uint32_t word;
        std::memcpy(&word, at, sizeof(word));
        if (word == 0 || word % alignof(COM_HANDLE) != 0 || !s_handlePool->Contains(RecordOf(word))) continue;
        words.push_back(word);
      }
      std::sort(words.begin(), words.end());
      words.erase(std::unique(words.begin(), words.end()), words.end());
    }
    if (words.empty()) {
      ForgetHandleRecordsKeptFor(key);
      return;
    }
    if (s_keptForSaves == nullptr) s_keptForSaves = new std::map<std::string, std::vector<uint32_t>>();
    // A sweep under way has its table built or marked past this key: the
    // records the save names stay from now on.
    if (s_openSweep != nullptr) s_openSweep->MarkKept(words);
    (*s_keptForSaves)[key] = std::move(words);
    Unlisted::Forget(key);
  } catch (const std::bad_alloc&) {
    Unlisted::Note(key, false);
  }
}

void ForgetHandleRecordsKeptFor(const char* key) {
  if (key == nullptr) return;
  Unlisted::Forget(key);
  if (s_keptForSaves != nullptr) s_keptForSaves->erase(key);
}

void ForgetHandleRecordsKeptUnder(const char* prefix) {
  if (prefix == nullptr) return;
  Unlisted::ForgetUnder(prefix);
  if (s_keptForSaves == nullptr) return;
  const std::string first(prefix);
  auto at = s_keptForSaves->lower_bound(first);
  while (at != s_keptForSaves->end() && at->first.compare(0, first.size(), first) == 0) at = s_keptForSaves->erase(at);
}

void CopyHandleRecordsKept(const char* fromPrefix, const char* toPrefix) {
  if (fromPrefix == nullptr || toPrefix == nullptr || s_keptForSaves == nullptr) return;
  const std::string from(fromPrefix);
  ForgetHandleRecordsKeptUnder(toPrefix);
  try {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> copies;
    for (auto at = s_keptForSaves->lower_bound(from);
         at != s_keptForSaves->end() && at->first.compare(0, from.size(), from) == 0; ++at)
      copies.emplace_back(toPrefix + at->first.substr(from.size()), at->second);
    for (auto& [key, words] : copies) (*s_keptForSaves)[key] = std::move(words);
  } catch (const std::bad_alloc&) {
    Unlisted::Note(toPrefix, true);
  }
}

int64_t GetHandleRecordsKeptForSaves() {
  int64_t count = 0;
  if (s_keptForSaves != nullptr)
    for (const auto& [key, words] : *s_keptForSaves) count += static_cast<int64_t>(words.size());
  return count;
}

// ---- retired records' sweep ----

RETIRED_HANDLE_SWEEP* RETIRED_HANDLE_SWEEP::GetOpen() { return s_openSweep; }

RETIRED_HANDLE_SWEEP::RETIRED_HANDLE_SWEEP() {
  Take();
  Build(-1);
}

RETIRED_HANDLE_SWEEP::RETIRED_HANDLE_SWEEP(SPREAD) { Take(); }

void RETIRED_HANDLE_SWEEP::Take() {
  if (s_openSweep == nullptr) s_openSweep = this;
  if (s_retiredWords != nullptr) m_records.swap(*s_retiredWords);
  if (s_spareWords != nullptr && (s_retiredWords == nullptr || s_retiredWords->capacity() < s_spareWords->capacity())) {
    std::swap(s_retiredWords, s_spareWords);
    s_retiredWords->clear();
  }
  // Those retired from now on wait for the next sweep. Where sweeps take
  // many, their words are listed as they retire (else they are linked
  // through their records, which the sweep then reads one by one): in the
  // room the sweep before left, grown a chunk at a time when it is short.
  const size_t expected = static_cast<size_t>(RetiredHandles::s_count) + static_cast<size_t>(RetiredHandles::s_sweepAbove);
  if (expected > static_cast<size_t>(LISTED_ABOVE)) {
    ReserveRetired(RETIRED_WORDS::CHUNK_WORDS);
  } else {
    s_retiredGrowAt = RetiredHandles::LISTED_ABOVE;
  }
  m_linked = s_retiredOverflow;
  s_retiredOverflow = nullptr;
  m_candidates = static_cast<int32_t>(m_records.size()) + (m_linked != nullptr ? 1 : 0);
}

bool RETIRED_HANDLE_SWEEP::Build(int64_t budget) {
  if (m_built) return true;
  int64_t left = budget < 0 ? INT64_MAX : budget;
  // The cost, counted on every way out.
  struct COUNTED {
    int64_t& work;
    const int64_t& left;
    const int64_t start;
    ~COUNTED() { work += start - left; }
  } counted{m_work, left, left};
  // Without the room for the list or the bitmap (the heap refusing),
  // nothing goes back this time.
  try {
    if (m_phase == 0) {
      // A record read through its first bytes costs a few listed ones.
      for (; m_linked != nullptr && left > 0; left -= 4) {
        m_records.push_back(WordOf(m_linked));
        m_linked = NextRetired(m_linked);
      }
      if (m_linked != nullptr) return false;
      m_candidates = static_cast<int32_t>(m_records.size());
      m_phase = 1;
      m_low = UINT32_MAX;
      m_high = 0;
    }
    if (m_phase == 1) {
      // The extent: a listed word costs a fraction of a bitmap's. The last
      // linked record listed may have cost more than the budget had left.
      const int64_t rest = std::max<int64_t>(left, 0);
      const size_t end = static_cast<size_t>(std::min<int64_t>(
          static_cast<int64_t>(m_records.size()), static_cast<int64_t>(m_buildAt) + std::min(rest, INT64_MAX / 8) * 8));
      uint32_t low = m_low, high = m_high;
      for (size_t i = m_buildAt; i < end; ++i) {
        low = std::min(low, m_records[i]);
        high = std::max(high, m_records[i]);
      }
      m_low = low;
      m_high = high;
      left -= static_cast<int64_t>(end - m_buildAt) / 8;
      m_buildAt = end;
      if (m_buildAt < m_records.size()) return false;
      m_buildAt = 0;
      m_phase = 2;
      if (m_records.empty()) {
        m_low = 1;
        m_high = 0;
      } else {
        m_firstPage = m_low >> PAGE_SHIFT;
        // The room the sweep before left, when there is some.
        if (s_spareTable != nullptr) {
          m_pageOf.swap(s_spareTable->pageOf);
          m_pages.swap(s_spareTable->pages);
          m_pages.size = 0;
          m_passRoom = m_pages.capacity();
        }
        m_pageOf.assign((m_high >> PAGE_SHIFT) - m_firstPage + 1, 0);
      }
    }
    // A few chunks more of room at most a pass (a table spread over many
    // pages grows over as many passes).
    for (; m_buildAt < m_records.size() && left > 0; ++m_buildAt, --left) {
      const uint32_t word = m_records[m_buildAt];
      uint32_t& at = m_pageOf[(word >> PAGE_SHIFT) - m_firstPage];
      if (at == 0) {
        if (budget >= 0 && m_pages.size == m_pages.capacity() && m_pages.capacity() >= m_passRoom + PASS_CHUNKS * CHUNK_PAGES) break;
        m_pages.Add();
        at = static_cast<uint32_t>(m_pages.size);
      }
      const uint32_t slot = (word & ((1u << PAGE_SHIFT) - 1)) >> 3;
      m_pages[at - 1].candidate[slot >> 6] |= uint64_t(1) << (slot & 63);
    }
    if (m_phase == 2) {
      if (m_buildAt < m_records.size()) return false;
      m_span = m_records.empty() ? 0 : m_high - m_low;
      if (m_records.empty()) m_low = 1;
      m_phase = 3;
    }
    // What a saved game names stays: its words marked, a record of work
    // each, from the first key on (a saved game kept from here on is marked
    // as it is kept).
    if (!MarkKeptForSaves(left)) return false;
  } catch (const std::bad_alloc&) {
    PutBack(0);
    m_built = true;
    return true;
  }
  m_built = true;
  return true;
}

bool RETIRED_HANDLE_SWEEP::MarkKeptForSaves(int64_t& left) {
  if (s_keptForSaves == nullptr || m_pages.size == 0) return true;
  auto at = s_keptForSaves->lower_bound(m_savedKey);
  // The key the last step stopped in went meanwhile: the next from its
  // first word.
  if (at != s_keptForSaves->end() && at->first != m_savedKey) m_savedAt = 0;
  for (; at != s_keptForSaves->end(); ++at, m_savedAt = 0) {
    const std::vector<uint32_t>& words = at->second;
    for (; m_savedAt < words.size(); ++m_savedAt, --left) {
      if (left <= 0) {
        m_savedKey = at->first;
        return false;
      }
      MarkNamed(words[m_savedAt]);
    }
  }
  return true;
}

void RETIRED_HANDLE_SWEEP::MarkKept(const std::vector<uint32_t>& words) {
  // Before the table is whole its last phase marks every saved game.
  if (m_phase < 3 || m_done || m_pages.size == 0) return;
  for (uint32_t word : words) MarkNamed(word);
}

RETIRED_HANDLE_SWEEP::~RETIRED_HANDLE_SWEEP() {
  // A table not built was shown nothing: its candidates stay retired.
  if (!m_built) Abandon();
  if (!m_done) Finish();
  if (s_openSweep == this) s_openSweep = nullptr;
}

void RETIRED_HANDLE_SWEEP::PutBack(size_t from) {
  for (size_t i = from; i < m_records.size(); ++i) StoreRetired(RecordOf(m_records[i]));
  while (m_linked != nullptr) {
    void* record = m_linked;
    m_linked = NextRetired(record);
    StoreRetired(record);
  }
  m_records.Free();
  KeepTable();
  m_low = 1;
  m_span = 0;
}

void RETIRED_HANDLE_SWEEP::KeepTable() {
  try {
    // Only the room of sweeps that take many records (small ones cost
    // little to build anew).
    if (m_pages.size >= SPARE_PAGES) {
      if (s_spareTable == nullptr) s_spareTable = new SPARE_TABLE();
      if (s_spareTable->pages.capacity() < m_pages.capacity()) {
        s_spareTable->pages.swap(m_pages);
        s_spareTable->pageOf.swap(m_pageOf);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  std::vector<uint32_t>().swap(m_pageOf);
  m_pages.Free();
}

RETIRED_HANDLE_SWEEP::PAGE& RETIRED_HANDLE_SWEEP::PAGES::Add() {
  if (size == capacity()) {
    std::unique_ptr<PAGE[]> chunk(new PAGE[CHUNK_PAGES]);
    chunks.push_back(chunk.get());
    chunk.release();
  }
  PAGE& page = (*this)[size++];
  std::memset(&page, 0, sizeof(PAGE));
  return page;
}

void RETIRED_HANDLE_SWEEP::PAGES::Free() {
  for (PAGE* chunk : chunks) delete[] chunk;
  std::vector<PAGE*>().swap(chunks);
  size = 0;
}

int64_t RETIRED_HANDLE_SWEEP::GetTableRoom() {
  size_t room = s_openSweep != nullptr ? s_openSweep->m_pages.capacity() : 0;
  if (s_spareTable != nullptr) room += s_spareTable->pages.capacity();
  return static_cast<int64_t>(room);
}

int64_t RETIRED_HANDLE_SWEEP::GetListedRoom() {
  size_t room = s_openSweep != nullptr ? s_openSweep->m_records.capacity() : 0;
  for (const RETIRED_WORDS* words : {s_retiredWords, s_spareWords})
    if (words != nullptr) room += words->capacity();
  return static_cast<int64_t>(room);
}

void RETIRED_HANDLE_SWEEP::FreeSpareTable() {
  delete s_spareTable;
  s_spareTable = nullptr;
}

template <typename RECORD>
void RETIRED_HANDLE_SWEEP::ForEachCandidate(std::size_t i, RECORD record) {
  const uint32_t at = m_pageOf[i];
  if (at == 0) return;
  const PAGE& page = m_pages[at - 1];
  const uint32_t base = (static_cast<uint32_t>(i) + m_firstPage) << PAGE_SHIFT;
  for (uint32_t w = 0; w < PAGE_WORDS; ++w) {
    uint64_t bits = page.candidate[w];
    while (bits != 0) {
      const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      record(RecordOf(base + ((w * 64 + bit) << 3)), (page.named[w] >> bit & 1) != 0);
    }
  }
}

void RETIRED_HANDLE_SWEEP::Abandon() {
  if (m_done) return;
  if (!m_built) {
    // A table still being built gave nothing back: every candidate, listed
    // or still linked, is retired again (the pages hold only a part).
    PutBack(0);
  } else {
    // The pages given back so far were handled: their records went back to
    // the pool (where a later object may hold one now) or stayed retired.
    // Only the others' candidates are retired again.
    for (; m_givenTo < m_pageOf.size(); ++m_givenTo)
      ForEachCandidate(m_givenTo, [](void* record, bool) { StoreRetired(record); });
    PutBack(m_records.size());
  }
  m_done = true;
  if (s_openSweep == this) s_openSweep = nullptr;
}

inline void RETIRED_HANDLE_SWEEP::MarkNamed(uint32_t word) {
  if ((word & (alignof(COM_HANDLE) - 1)) != 0 || word - m_low > m_span) return;
  PAGE* page = PageOf(word);
  if (page == nullptr) return;
  const uint32_t slot = (word & ((1u << PAGE_SHIFT) - 1)) >> 3;
  const uint64_t bit = uint64_t(1) << (slot & 63);
  if ((page->candidate[slot >> 6] & bit) != 0) page->named[slot >> 6] |= bit;
}

inline int32_t RETIRED_HANDLE_SWEEP::MarkFound(const uint8_t* at, uint32_t found) {
  const int32_t count = __builtin_popcount(found);
  // Bit i of found: the word at offset i.
  while (found != 0) {
    const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(found));
    found &= found - 1;
    uint32_t word;
    std::memcpy(&word, at + bit, sizeof(word));
    MarkNamed(word);
  }
  return count;
}

int64_t RETIRED_HANDLE_SWEEP::Scan(const void* bytes, int64_t size, int64_t budget) {
  if (bytes == nullptr || size <= 0) return 0;
  if (!m_built || m_pages.size == 0 || size < 4) {
    m_scanned += size;
    return size;
  }
  const auto* const first = static_cast<const uint8_t*>(bytes);
  const auto* at = first;
  const uint8_t* const end = at + size;
  // The words found, counted on every way out: a scan a budget stopped
  // scanned the bytes up to where it stopped.
  int64_t found = 0;
  const int64_t most = budget < 0 ? INT64_MAX : budget;
  const auto stop = [&] {
    m_work += found;
    m_scanned += at - first;
    return static_cast<int64_t>(at - first);
  };
  constexpr uint32_t ALIGNMENT_BITS = alignof(COM_HANDLE) - 1;
  const uint32_t low = m_low, span = m_span;
#ifdef __SSE2__
  // Sixteen offsets a round: the four words at each of the offsets 0 to 3
  // of the round. Most words are no record's: not aligned as one, or
  // outside them all (unsigned, through the sign bit: the words' distance
  // above the lowest record past the span).
  const __m128i lowWords = _mm_set1_epi32(static_cast<int32_t>(low));
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i spanWords = _mm_set1_epi32(static_cast<int32_t>(span ^ 0x80000000u));
  const __m128i alignment = _mm_set1_epi32(ALIGNMENT_BITS);
  const __m128i zero = _mm_setzero_si128();
  const auto hits = [&](const uint8_t* from) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i above = _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(words, lowWords), sign), spanWords);
    const __m128i aligned = _mm_cmpeq_epi32(_mm_and_si128(words, alignment), zero);
    return _mm_andnot_si128(above, aligned);
  };
  for (; end - at >= 19; at += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(at), hits(at + 1)), _mm_or_si128(hits(at + 2), hits(at + 3)));
    if (_mm_movemask_epi8(any) == 0) [[likely]]
      continue;
    uint32_t offsets = 0;
    for (uint32_t o = 0; o < 4; ++o) {
      // Word k of the load at o lies at offset 4 x k + o.
      const uint32_t mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hits(at + o))));
      for (uint32_t k = 0; k < 4; ++k) offsets |= ((mask >> k) & 1u) << (4 * k + o);
    }
    found += MarkFound(at, offsets);
    if (found >= most) {
      at += 16;
      return stop();
    }
  }
#endif
  for (; end - at >= 4; ++at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    const bool candidate = ((word & ALIGNMENT_BITS) == 0) & (word - low <= span);
    if (!candidate) [[likely]]
      continue;
    MarkNamed(word);
    if (++found >= most && end - at > 4) {
      ++at;
      return stop();
    }
  }
  // Every word that begins in the bytes was looked at.
  at = end;
  return stop();
}

bool RETIRED_HANDLE_SWEEP::GiveBack(int32_t budget, int32_t& returned) {
  if (m_done) return true;
  int64_t handled = 0;
  // A saved game whose names are not listed may name any of them.
  const bool keepEvery = Unlisted::Any();
  // Page by page in address order: the pool finds most records in the
  // chunk it found last.
  // Record by record, a page left halfway where the budget ends (its
  // handled candidates cleared).
  for (; m_givenTo < m_pageOf.size(); ++m_givenTo) {
    const uint32_t at = m_pageOf[m_givenTo];
    if (at == 0) continue;
    PAGE& page = m_pages[at - 1];
    const uint32_t base = (static_cast<uint32_t>(m_givenTo) + m_firstPage) << PAGE_SHIFT;
    for (uint32_t w = 0; w < PAGE_WORDS; ++w) {
      uint64_t& bits = page.candidate[w];
      while (bits != 0) {
        if (budget >= 0 && handled >= budget) {
          m_work += handled;
          return false;
        }
        const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        ++handled;
        void* record = RecordOf(base + ((w * 64 + bit) << 3));
        if ((page.named[w] >> bit & 1) != 0 || keepEvery) {
          StoreRetired(record);
          ++m_kept;
          continue;
        }
        try {
          s_handlePool->GiveBack(record);
          --RetiredHandles::s_count;
          ++m_returned;
          ++returned;
        } catch (const std::bad_alloc&) {
          // The pool found no room for it on its free stack: it stays
          // retired, for the next sweep.
          StoreRetired(record);
          ++m_kept;
        }
      }
    }
  }
  m_work += handled;
  m_done = true;
  if (s_openSweep == this) s_openSweep = nullptr;
  // The next sweep once the records retired past those kept pay for the
  // memory this one scanned.
  const int64_t paid = std::max<int64_t>(RetiredHandles::MIN_RECORDS, m_scanned / RetiredHandles::BYTES_PER_RECORD);
  RetiredHandles::s_sweepAbove = static_cast<int32_t>(std::min<int64_t>(INT32_MAX / 2, m_kept + paid));
  KeepSpare(m_records);
  KeepTable();
  return true;
}

int32_t RETIRED_HANDLE_SWEEP::Finish() {
  int32_t returned = 0;
  GiveBack(-1, returned);
  return m_returned;
}

void BeginCopyMode(const COM_ID&) {
  COM_HANDLE::NoteInstanceChange();
  s_copyMode = true;
}
void EndCopyMode() {
  COM_HANDLE::NoteInstanceChange();
  s_copyMode = false;
}
bool IsCopyMode() { return s_copyMode; }

void SetErrorOnForceLoad(bool on) { s_errorOnForceLoad = on; }
bool IsErrorOnForceLoad() { return s_errorOnForceLoad; }

// ---- creation ----

// The kind flags of a handle of the database (none without database).
uint16_t COM_HANDLE::KindFlags(const DATABASE* database) {
  if (database == nullptr) return 0;
  return database->HasDynamicObjects() ? FLAG_DYNAMIC_OBJECT : FLAG_DATABANK_OBJECT;
}

COM_HANDLE::COM_HANDLE(DATABASE* database, int32_t classId, int32_t objectId)
    : m_id(classId, objectId), m_flags(KindFlags(database)), m_database(database) {}

COM_HANDLE* COM_HANDLE::Create(DATABASE* database, int32_t classId, int32_t objectId) {
  void* memory = (s_handlePool != nullptr ? s_handlePool : GetComHandlePool())->Allocate();
  // Memory refused: the heap has said so (a failure, or a warning for a
  // request made on a script's behalf, whose objects may fill it).
  if (memory == nullptr) {
    LogWarning("COM_HANDLE::Create : no memory for the handle of %d_%d; it is not made", classId, objectId);
    return nullptr;
  }
  s_handleBytes += static_cast<int32_t>(sizeof(COM_HANDLE));
  if (RetiredHandles::s_count > s_retiredGrowAt) [[unlikely]]
    GrowRetired();
  return new (memory) COM_HANDLE(database, classId, objectId);
}

void COM_HANDLE::Destroy(COM_HANDLE* handle) {
  if (handle == nullptr) return;
  // A read still queued for the object must not reach the freed record.
  KCOM::READ_COMMUNICATOR::DetachHandle(handle);
  const bool scriptWord = handle->IsScriptWord();
  handle->~COM_HANDLE();
  s_handleBytes -= static_cast<int32_t>(sizeof(COM_HANDLE));
  if (s_handlePool == nullptr) return;
  if (scriptWord && s_handlePool->Withhold(handle)) {
    Retire(handle);
    return;
  }
  s_handlePool->Free(handle);
}

bool COM_HANDLE::IsHandleAddress(const void* address) {
  // A word that falls inside the pool off a record's start (a packed id of
  // a damaged image, a script's word) is not a handle, nor is a record that
  // was freed (a stale word naming an unloaded object).
  return address != nullptr && s_handlePool != nullptr &&
         reinterpret_cast<uintptr_t>(address) % alignof(COM_HANDLE) == 0 && s_handlePool->IsHandedOut(address);
}

// A record of the handle pool that was freed (declared where it is used,
// in ComInstance.cpp).
bool IsFreedHandleRecord(const void* address) {
  // A record of a chunk the pool gave back is freed as well.
  return address != nullptr && s_handlePool != nullptr &&
         reinterpret_cast<uintptr_t>(address) % alignof(COM_HANDLE) == 0 &&
         ((s_handlePool->Contains(address) && !s_handlePool->IsHandedOut(address)) ||
          s_handlePool->WasGivenBack(address));
}

const VYN_STRING& COM_HANDLE::GetName() const { return EmptyVynString(); }

void COM_HANDLE::SetDatabase(DATABASE* database) {
  m_database = database;
  if (database != nullptr)
    m_flags = static_cast<uint16_t>((m_flags & ~(FLAG_DATABANK_OBJECT | FLAG_DYNAMIC_OBJECT)) | KindFlags(database));
}

void COM_HANDLE::SetDatabankObject(bool on) {
  SetFlag(FLAG_DATABANK_OBJECT, on);
  SetFlag(FLAG_DYNAMIC_OBJECT, !on);
}

void COM_HANDLE::SetDynamicObject(bool on) {
  SetFlag(FLAG_DYNAMIC_OBJECT, on);
  SetFlag(FLAG_DATABANK_OBJECT, !on);
}

void COM_HANDLE::MarkLoaded() {
  NoteInstanceChange();
  m_flags = static_cast<uint16_t>((m_flags | FLAG_LOADED) & ~(FLAG_READ_QUEUED | FLAG_READ_FAILED));
}

void COM_HANDLE::MarkReadFailed() {
  m_flags = static_cast<uint16_t>((m_flags | FLAG_READ_FAILED) & ~FLAG_READ_QUEUED);
}

bool COM_HANDLE::IsValid() const {
  return GetClassId() != 0 && GetObjectId() != 0 && m_database != nullptr && !(IsLoaded() && m_instance == nullptr);
}

KCOM::CLASS_DESCRIPTOR* COM_HANDLE::GetClassDescriptor() const {
  return KCOM::FindCommunicatorDescriptor(GetClassId());
}

KCOM::CLASS_DESCRIPTOR* COM_HANDLE::GetNativeDescriptor() const {
  if (m_instance != nullptr) return m_instance->GetDescriptor(true);
  KCOM::CLASS_DESCRIPTOR* descriptor = GetClassDescriptor();
  return descriptor != nullptr ? descriptor->GetNativeDescriptor() : nullptr;
}

// ---- references ----

void COM_HANDLE::ReportCountAtLimit() const {
  // The object stays pinned rather than being freed under its holders.
  ReportFailure("COM_HANDLE::AddReference : the reference count of %d_%d is at its limit", GetClassId(),
                GetObjectId());
}

bool COM_HANDLE::IsDestroying() { return s_destroying > 0; }
COM_HANDLE::DESTROYING::DESTROYING() { ++s_destroying; }
COM_HANDLE::DESTROYING::~DESTROYING() { --s_destroying; }

uint32_t COM_HANDLE::Release() {
  if (m_referenceCount == MAX_REFERENCE_COUNT) return m_referenceCount;
  if (m_referenceCount == 0) {
    // Reached again while the handle goes away (a reference cycle between
    // objects being destroyed): nothing more to do. Otherwise a release
    // without a reference.
    if (!IsUnloading() && !IsReleased())
      ReportFailure("COM_HANDLE::Release : %d_%d has no reference to release", GetClassId(), GetObjectId());
    return 0;
  }
  if (--m_referenceCount != 0) {
    if (!HasFlag(FLAG_RELEASE_WATCHED) || s_releaseWatch == nullptr || IsUnloading() || IsReleased())
      return m_referenceCount;
    const uint32_t left = m_referenceCount;
    return s_releaseWatch(*this) ? 0 : left;
  }
  if (IsUnloading() || IsReleased()) return 0;

  const DESTROYING destroying;
  SetReleased(true);
  DestroyInstance();
  // Another instance may have been made while the first was destroyed.
  if (!HasFlag(FLAG_IN_DATABANK_IMAGE)) DestroyInstance();
  // The class table forgets this very record (also for a handle that has no
  // database, which would otherwise stay in the table once freed).
  if (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(GetClassId()))
    descriptor->RemoveHandle(this);
  Destroy(this);
  return 0;
}

void COM_HANDLE::SetReleaseWatch(RELEASE_WATCH watch) { s_releaseWatch = watch; }

// ---- loading ----

KCOM::COMMUNICATOR* COM_HANDLE::CreateInstance() {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(GetClassId());
  if (descriptor == nullptr) {
    ReportFailure("COM_HANDLE::GetCommunicator : class %d has no communicator descriptor (object %d)",
                  GetClassId(), GetObjectId());
    return nullptr;
  }
  if (descriptor->IsAbstract()) {
    // A reference to an abstract class (damaged data): its construction
    // makes no object.
    LogWarning("COM_HANDLE::GetCommunicator : class %d is abstract; object %d is not made", GetClassId(),
               GetObjectId());
    return nullptr;
  }
  // The class id comes from stored data: a class that was never completed
  // in this program, or whose construction makes no object, is refused
  // (memory that nothing constructs is no object).
  if ((descriptor->GetState() & KCOM::CLASS_DESCRIPTOR::STATE_INIT_PENDING) != 0) {
    LogWarning("COM_HANDLE::GetCommunicator : class %d is not initialised; object %d is not made", GetClassId(),
               GetObjectId());
    return nullptr;
  }
  if (descriptor->GetMethodCallback(KCOM::METHOD_CONSTRUCT) == nullptr ||
      descriptor->GetInstanceSize() < static_cast<int32_t>(sizeof(KCOM::COMMUNICATOR))) {
    LogWarning("COM_HANDLE::GetCommunicator : class %d has no construction method (object %d); it is not made",
               GetClassId(), GetObjectId());
    return nullptr;
  }
  void* memory = descriptor->AllocateInstance();
  // Memory refused: the heap has said so, as above.
  if (memory == nullptr) {
    LogWarning("COM_HANDLE::GetCommunicator : no memory for %d_%d; it is not made", GetClassId(), GetObjectId());
    return nullptr;
  }
  // Every object begins with its virtual-table word: a construction that
  // leaves it empty built nothing (a base class that only its derived
  // classes make), and the memory goes back unread.
  void* vtable = nullptr;
  std::memcpy(memory, &vtable, sizeof(vtable));
  descriptor->CallMethod(KCOM::METHOD_CONSTRUCT, memory, nullptr, this);
  std::memcpy(&vtable, memory, sizeof(vtable));
  if (vtable == nullptr) {
    LogWarning("COM_HANDLE::GetCommunicator : the construction of class %d makes no object; object %d is not made",
               GetClassId(), GetObjectId());
    descriptor->FreeInstance(memory);
    return nullptr;
  }
  auto* instance = static_cast<KCOM::COMMUNICATOR*>(memory);
  NoteInstanceChange();
  m_instance = instance;
  instance->SetHandle(this);
  return instance;
}

KCOM::COMMUNICATOR* COM_HANDLE::GetCommunicator(int32_t priority) {
  if (s_copyMode && m_instance != nullptr) {
    KCOM::COMMUNICATOR* last = m_instance;
    while (last->GetNextInstance() != nullptr) last = last->GetNextInstance();
    return last;
  }

  if (m_instance == nullptr) {
    const bool createNow = GetClassId() == KCOM::CLASS_ID_DATA_BANK || FILES_MANAGER::IsPriorityLocked() ||
                           !DATABASE_SERVICE::IsDatabankEnabled() || s_copyMode || !IsDatabankObject();
    if (!createNow) {
      // Databanks being read may bring the object with them.
      COM_SERVICE::WaitForHandle(GetClassId(), GetObjectId());
      if (m_instance != nullptr) return m_instance;
    }
    KCOM::COMMUNICATOR* instance = CreateInstance();
    if (instance == nullptr) return nullptr;
    PushReadTask(priority);
    return m_instance;
  }

  if (!IsLoaded() && priority == 0 && !IsReadFailed()) {
    KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
    if (native != nullptr && native->GetClassId() == KCOM::CLASS_ID_DATA_BANK) {
      WaitForDatabank();
    } else {
      PushReadTask(0);
    }
  }
  return m_instance;
}

void COM_HANDLE::WaitForDatabank() {
  KCOM::READ_TASK* task = GetDatabankHooks().pendingTask != nullptr
                              ? GetDatabankHooks().pendingTask(m_instance)
                              : nullptr;
  if (task == nullptr) {
    // No read of the databank is pending: nothing can load it.
    ReportFailure("COM_HANDLE::GetCommunicator : databank %d_%d has no pending read", GetClassId(), GetObjectId());
    return;
  }
  if (!FILES_MANAGER::IsCurrentTask(task)) FILES_MANAGER::CancelReadTask(task);
  KCOM::COMMUNICATOR::WaitUntilLoaded(m_instance);
}

void COM_HANDLE::WarnNoIndexRecord() {
  // Stored data that names an object its database does not hold (a
  // damaged databank or catalogue): the object is not loaded, the program
  // goes on.
  VYN_STRING typeName;
  LogWarning("COM_HANDLE::PushReadTask() : _pIdxId is NULL : %s(%d)::%s(%d) (not in %s); it is not loaded",
             TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(),
             m_database != nullptr ? m_database->GetName().GetBuffer() : "any database");
  MarkReadFailed();
}

KCORE::FILE_ABC* COM_HANDLE::GetPartFile() const {
  if (m_database == nullptr || m_pIdxId == nullptr) return nullptr;
  return m_database->GetPartFile(m_pIdxId->GetPart());
}

bool COM_HANDLE::HoldsStoredRange() {
  if (m_pIdxId == nullptr) return false;
  const int32_t part = m_pIdxId->GetPart();
  const int32_t offset = m_pIdxId->GetOffset();
  const int32_t size = m_pIdxId->GetSize();
  KCORE::FILE_ABC* file = GetPartFile();
  const int64_t fileSize = file != nullptr ? file->GetSize() : -1;
  if (file != nullptr && offset >= 0 && size >= 0 &&
      (fileSize < 0 || static_cast<int64_t>(offset) + size <= fileSize))
    return true;
  // The catalogue's fault (a damaged entry or a cut or missing part file).
  BIG_FILE* bigFile = m_database != nullptr ? m_database->GetHandler() : nullptr;
  const VYN_STRING partName = bigFile != nullptr ? bigFile->BuildPartName(part) : VYN_STRING();
  char where[512];
  if (partName.IsEmpty()) {
    std::snprintf(where, sizeof where, "part %d of %s", part,
                  m_database != nullptr ? m_database->GetName().GetBuffer() : "no database");
  } else {
    std::snprintf(where, sizeof where, "%s", partName.GetBuffer());
  }
  VYN_STRING typeName;
  if (file == nullptr) {
    LogWarning("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) lies in %s, which is not open; it is not loaded",
               TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(), where);
  } else {
    LogWarning("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) : %d bytes at %d do not lie in the %lld bytes of %s; it is "
               "not loaded",
               TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId(), size, offset,
               static_cast<long long>(fileSize), where);
  }
  MarkReadFailed();
  return false;
}

void COM_HANDLE::PushReadTask(int32_t priority) {
  SetFlag(FLAG_READ_QUEUED, true);
  if (!IsDatabankObject()) return;

  VYN_STRING typeName;
  if (m_pIdxId == nullptr) {
    WarnNoIndexRecord();
    return;
  }
  // Nothing is read, and no buffer is asked for, beyond what the file holds.
  if (!HoldsStoredRange()) return;
  if (m_instance == nullptr) {
    ReportFailure("COM_HANDLE::PushReadTask() : %s(%d)::%s(%d) has no instance", TypeName(GetClassId(), typeName),
                  GetClassId(), "", GetObjectId());
    MarkReadFailed();
    return;
  }

  int32_t offset = m_pIdxId->GetOffset();
  int32_t size = m_pIdxId->GetSize();
  KCOM::CLASS_DESCRIPTOR* native = m_instance->GetDescriptor(true);
  KCOM::COMMUNICATOR_DESCRIPTOR* nativeCommunicator = KCOM::AsCommunicatorDescriptor(native);
  const bool databankRead = nativeCommunicator != nullptr && nativeCommunicator->IsDatabankRead();
  const bool partition = m_instance->GetDescriptor(false)->IsPartitionClass();

  KCOM::READ_TASK* task = nullptr;
  if (databankRead && !partition) {
    if (GetDatabankHooks().createRead != nullptr) task = GetDatabankHooks().createRead(this, priority, offset, size);
    // A script may use an object of a databank class that is no databank
    // (a raw databank's data is read by the databanks that depend on it),
    // and the catalogue may give a size no buffer is made for: warned, the
    // object is not loaded.
    if (task == nullptr) {
      LogWarning("COM_HANDLE::PushReadTask() : no databank read for %s(%d)::%s(%d); it is not loaded",
                 TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId());
      MarkReadFailed();
      return;
    }
  } else {
    if (partition) {
      // The first chunk of a partition class holds the partition data, which
      // is loaded separately: the object read starts after it.
      KCORE::FILE_ABC* file = GetPartFile();
      uint8_t header[PARTITION_HEADER_SIZE];
      int32_t firstSize = -1;
      if (file != nullptr && size >= PARTITION_HEADER_SIZE) {
        uint32_t alignedOffset = 0;
        uint32_t alignedSize = 0;
        file->AlignRange(static_cast<uint32_t>(offset), PARTITION_HEADER_SIZE, alignedOffset, alignedSize);
        // No byte past the end of the file can be read: the last sector is
        // read only as far as the file goes.
        const int64_t headerEnd = static_cast<int64_t>(offset) + PARTITION_HEADER_SIZE;
        if (file->GetSize() >= 0 && static_cast<int64_t>(alignedOffset) + alignedSize > file->GetSize())
          alignedSize = static_cast<uint32_t>(std::max<int64_t>(file->GetSize(), headerEnd) - alignedOffset);
        std::vector<uint8_t> sectors(alignedSize);
        if (file->Read(sectors.data(), static_cast<int32_t>(alignedOffset), static_cast<int32_t>(alignedSize),
                       KCORE::FILE_WAIT) &&
            file->GetError() == KCORE::FILE_OK) {
          const uint8_t* at = sectors.data() + (static_cast<uint32_t>(offset) - alignedOffset);
          for (int32_t i = 0; i < PARTITION_HEADER_SIZE; ++i) header[i] = at[i];
          firstSize = static_cast<int32_t>(static_cast<uint32_t>(header[12]) | static_cast<uint32_t>(header[13]) << 8 |
                                           static_cast<uint32_t>(header[14]) << 16 |
                                           static_cast<uint32_t>(header[15]) << 24);
        }
      }
      if (firstSize < 0 || firstSize > size - PARTITION_HEADER_SIZE) {
        // The data's fault (a damaged or cut part file): the object does not
        // load, and the program goes on.
        LogWarning("COM_HANDLE::PushReadTask() : bad partition header of %s(%d)::%s(%d); it is not loaded",
                   TypeName(GetClassId(), typeName), GetClassId(), "", GetObjectId());
        MarkReadFailed();
        return;
      }
      offset += PARTITION_HEADER_SIZE + firstSize;
      size -= PARTITION_HEADER_SIZE + firstSize;
    }
    KCOM::READ_COMMUNICATOR* read = KCOM::READ_COMMUNICATOR::New();
    read->Init(offset, size, 0, 0, 0, false);
    read->SetHandle(this);
    task = read;
  }

  FILES_MANAGER::AddReadTask(priority, task, false);
  if (priority == 0 && m_instance != nullptr) KCOM::COMMUNICATOR::WaitUntilLoaded(m_instance);
}

void COM_HANDLE::AppendReadTask(KCOM::READ_TASK* parent) {
  if (m_instance != nullptr || parent == nullptr) return;
  if (CreateInstance() == nullptr) return;
  // Objects without stored data (dynamic objects) are complete once made.
  if (!IsDatabankObject()) return;
  if (m_pIdxId == nullptr) {
    WarnNoIndexRecord();
    return;
  }
  if (!HoldsStoredRange()) return;
  KCOM::READ_COMMUNICATOR* read = KCOM::READ_COMMUNICATOR::New();
  read->Init(m_pIdxId->GetOffset(), m_pIdxId->GetSize(), 0, parent->GetModeByte(), 0, false);
  read->SetHandle(this);
  parent->Append(read);
}

void COM_HANDLE::Reload() {
  DestroyInstance();
  SetFlag(FLAG_READ_FAILED, false);
  GetCommunicator(0);
}

bool COM_HANDLE::LoadPartitionIfStreamed(int32_t argument) {
  if (m_instance == nullptr) return false;
  KCOM::COMMUNICATOR_DESCRIPTOR* native = KCOM::AsCommunicatorDescriptor(m_instance->GetDescriptor(true));
  if (native == nullptr || !native->IsDatabankRead()) return false;
  if (GetDatabankHooks().processStep == nullptr) return false;
  return GetDatabankHooks().processStep(m_instance, argument);
}

bool COM_HANDLE::IsContainerClass() const {
  return m_instance != nullptr && m_instance->GetDescriptor(false)->IsContainerClass();
}

bool COM_HANDLE::IsPartitionClass() const {
  return m_instance != nullptr && m_instance->GetDescriptor(false)->IsPartitionClass();
}

void COM_HANDLE::QueueChildrenReadTasks(KCOM::READ_TASK* parent) {
  if (!IsContainerClass()) return;
  static_cast<KCOM::COMMUNICATOR_CONTAINER*>(m_instance)->QueueChildrenReadTasks(parent);
}

void COM_HANDLE::LoadAndQueueChildren(KCOM::READ_TASK* parent) {
  GetCommunicator(0);
  QueueChildrenReadTasks(parent);
}

void COM_HANDLE::NotifyContainerLoaded() {
  if (!IsContainerClass()) return;
  static_cast<KCOM::COMMUNICATOR_CONTAINER*>(m_instance)->OnContainerLoaded();
}

// ---- unloading ----

void COM_HANDLE::Unload() {
  SetUnloading(true);
  // A script may hand an object it made where stored data is unloaded (a
  // sound's data, an action's): warned, and unloaded all the same.
  if (!IsDatabankObject()) {
    VYN_STRING typeName;
    LogWarning("COM_HANDLE::Unload : %s(%d) object %d is not a databank object; it is unloaded all the same",
               TypeName(GetClassId(), typeName), GetClassId(), GetObjectId());
  }
  if (IsLoaded() && m_instance != nullptr && !HasFlag(FLAG_IN_DATABANK_IMAGE)) m_instance->PrepareUnload();
  DestroyInstance();
  SetUnloading(false);
  if (!HasFlag(FLAG_IN_DATABANK_IMAGE)) {
    DestroyInstance();
    SetUnloading(false);
  }
}

void COM_HANDLE::DestroyInstance() {
  if (m_instance == nullptr) return;
  if (IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::UNLOADING, &m_id);

  if (HasFlag(FLAG_IN_DATABANK_IMAGE)) {
    // The databank owns the images: only the chain is undone.
    NoteInstanceChange();
    for (KCOM::COMMUNICATOR* c = m_instance; c != nullptr;) {
      KCOM::COMMUNICATOR* next = c->GetNextInstance();
      c->SetNextInstance(nullptr);
      c = next;
    }
    return;
  }

  SetFlag(FLAG_LOADED, false);
  SetFlag(FLAG_READ_FAILED, false);
  KCOM::COMMUNICATOR* instance = m_instance;
  // Cleared first: code that runs inside the destructor sees no half-destroyed
  // instance through the handle.
  NoteInstanceChange();
  m_instance = nullptr;
  KCOM::CLASS_DESCRIPTOR* descriptor = instance->GetDescriptor(false);
  const DESTROYING destroying;
  descriptor->CallMethod(KCOM::METHOD_DESTRUCT, instance, nullptr, nullptr);
  descriptor->FreeInstance(instance);
}

// ---- instance chain ----

KCOM::COMMUNICATOR* COM_HANDLE::GetFirstCopy() const {
  return m_instance != nullptr ? m_instance->GetNextInstance() : nullptr;
}

int32_t COM_HANDLE::GetCopyCount() const {
  int32_t count = 0;
  for (KCOM::COMMUNICATOR* c = GetFirstCopy(); c != nullptr; c = c->GetNextInstance()) ++count;
  return count;
}

bool COM_HANDLE::IsInChain(const KCOM::COMMUNICATOR* communicator) const {
  for (KCOM::COMMUNICATOR* c = m_instance; c != nullptr; c = c->GetNextInstance())
    if (c == communicator) return true;
  return false;
}

void COM_HANDLE::AppendCopy(KCOM::COMMUNICATOR* communicator) {
  if (communicator == nullptr) return;
  if (m_instance == nullptr) {
    ReportFailure("COM_HANDLE::AppendCopy : %d_%d has no instance to append to", GetClassId(), GetObjectId());
    return;
  }
  if (IsInChain(communicator)) return;
  NoteInstanceChange();
  KCOM::COMMUNICATOR* last = m_instance;
  while (last->GetNextInstance() != nullptr) last = last->GetNextInstance();
  last->SetNextInstance(communicator);
  communicator->SetNextInstance(nullptr);
}

void COM_HANDLE::RemoveCopy(KCOM::COMMUNICATOR* communicator) {
  if (communicator == nullptr || m_instance == nullptr) return;
  NoteInstanceChange();
  if (communicator == m_instance) {
    if (m_instance->GetNextInstance() == nullptr) {
      m_instance = nullptr;
      SetFlag(FLAG_LOADED, false);
    } else {
      m_instance = m_instance->GetNextInstance();
    }
    communicator->SetNextInstance(nullptr);
    return;
  }
  for (KCOM::COMMUNICATOR* c = m_instance; c->GetNextInstance() != nullptr; c = c->GetNextInstance()) {
    if (c->GetNextInstance() == communicator) {
      c->SetNextInstance(communicator->GetNextInstance());
      communicator->SetNextInstance(nullptr);
      return;
    }
  }
}

}  // namespace VYN

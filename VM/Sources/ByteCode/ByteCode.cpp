/*
 * Stores blocks of script byte code together with their object and string constants, and keeps two
 * separate directories of them. The hash table chains blocks by id through their own m_next and
 * m_previous, while the registry is a list addressed by position. Create takes a block from the
 * heap or from the installed BYTE_CODE_ALLOCATOR, and Free asks that allocator which of the two it
 * was, so its blocks must be freed while it is still installed. Neither Free nor the destructor
 * unlinks a block; it has to leave its directory first.
 */
#include "VM/Sources/ByteCode/ByteCode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {

namespace ByteCodeStore {
BYTE_CODE* s_heads[BYTE_CODE_HTBL::BUCKET_COUNT] = {};
// Chain lengths, changed together with the heads in Insert, RemoveBlock and Clear; GetCount relies
// on them and does not walk the chains.
int32_t s_counts[BYTE_CODE_HTBL::BUCKET_COUNT] = {};
std::vector<BYTE_CODE*>& Registry() {
  // The vector is never deleted, so it stays usable while static objects are destroyed at exit.
  static std::vector<BYTE_CODE*>* registry = new std::vector<BYTE_CODE*>();
  return *registry;
}
GUID& BuildGuid() {
  static GUID guid = [] {
    GUID g;
    g.Clear();
    return g;
  }();
  return guid;
}
}  // namespace ByteCodeStore

BYTE_CODE::BYTE_CODE(int32_t size, const void* source) : m_size(size > 0 ? size : 0) {
  if (m_size > 0) {
    m_data = new uint8_t[static_cast<size_t>(m_size)];
    if (source)
      std::memcpy(m_data, source, static_cast<size_t>(m_size));
    else
      std::memset(m_data, 0, static_cast<size_t>(m_size));
    SCRIPT_MEMORY::AddBlock(m_data, m_size, true);
  }
}

// The bytes lie in a buffer that its allocator has already entered in SCRIPT_MEMORY, so nothing is
// added here, and m_ownsData keeps the destructor from removing or deleting them.
BYTE_CODE::BYTE_CODE(uint8_t* foreignData, int32_t size, bool) : m_data(foreignData), m_size(size), m_ownsData(false) {}

BYTE_CODE::~BYTE_CODE() {
  if (m_ownsData) {
    // The entry goes before the bytes do, so SCRIPT_MEMORY never lists freed memory; ReleaseLists
    // keeps the same order.
    SCRIPT_MEMORY::RemoveBlock(m_data);
    delete[] m_data;
  }
  m_data = nullptr;
  ReleaseLists();
}

void BYTE_CODE::ReleaseLists() {
  // These words are plain bytes, so deleting them runs no COM_INSTANCE destructor; the instances
  // in m_objectCounts are cleared separately.
  for (uint8_t* word : m_objects) {
    SCRIPT_MEMORY::RemoveBlock(word);
    delete[] word;
  }
  m_objects.clear();
  m_objectCounts.clear();
  // A literal's words and characters are one block of script memory that
  // no text owns (see AddString): given back as bytes.
  for (VYN_STRING* text : m_strings) {
    SCRIPT_MEMORY::RemoveBlock(text);
    delete[] reinterpret_cast<uint8_t*>(text);
  }
  m_strings.clear();
}

void BYTE_CODE::SetPermanent(bool on) {
  if (on)
    m_flags |= FLAG_PERMANENT;
  else
    m_flags &= static_cast<uint16_t>(~FLAG_PERMANENT);
}

void BYTE_CODE::AddObject(const COM_INSTANCE& object) {
  // The object is kept twice: as an instance here, and as a raw word in its own allocation, whose
  // address stays the same when the vectors grow.
  m_objectCounts.push_back(object);
  auto* word = new uint8_t[sizeof(COM_INSTANCE)];
  const uint32_t raw = object.GetWord();
  std::memcpy(word, &raw, sizeof(raw));
  m_objects.push_back(word);
  SCRIPT_MEMORY::AddBlock(word, sizeof(COM_INSTANCE));
  // The constant's word is script memory: its record is never reused while
  // the machine runs.
  if (COM_HANDLE* handle = object.GetHandle(); COM_HANDLE::IsHandleAddress(handle)) handle->MarkScriptWord();
}
void BYTE_CODE::AddString(const VYN_STRING& text) {
  // The words {buffer, length, capacity} with the characters and their
  // terminator right after them, in one block of script memory: the scripts
  // read the literal through its words (pushed, returned, or by address) as
  // a text of the byte code's own data, which no script may change or free,
  // so that the literal stays whole whatever a script does with its words.
  const int32_t length = text.GetSize() > 0 ? text.GetSize() : 0;
  // The extra byte is the terminator. The text "abc" takes sizeof(VYN_STRING) + 4 bytes and gets
  // the words {characters, 3, 4}; an empty text gets length 0, capacity 1 and still a real
  // address.
  const size_t size = sizeof(VYN_STRING) + static_cast<size_t>(length) + 1;
  auto* block = new uint8_t[size];
  uint8_t* characters = block + sizeof(VYN_STRING);
  if (length > 0) std::memcpy(characters, text.GetBuffer(), static_cast<size_t>(length));
  characters[length] = 0;
  const uint32_t words[3] = {P32<uint8_t>(characters).Raw(),
                             static_cast<uint32_t>(length), static_cast<uint32_t>(length + 1)};
  std::memcpy(block, words, sizeof(words));
  m_strings.push_back(reinterpret_cast<VYN_STRING*>(block));
  SCRIPT_MEMORY::AddBlock(block, static_cast<int32_t>(size));
}

BYTE_CODE* BYTE_CODE::Create(bool registerIt, const void* source, int32_t size, int32_t, bool fromAllocator) {
  // registerIt wins over fromAllocator. The registry then owns the block until DestroyRegistry
  // deletes it.
  if (registerIt) {
    BYTE_CODE* block = new BYTE_CODE(size, source);
    ByteCodeStore::Registry().push_back(block);
    return block;
  }
  if (fromAllocator) {
    BYTE_CODE_ALLOCATOR* allocator = BYTE_CODE_ALLOCATOR::Get();
    // There is no fallback to the heap: without an allocator, or when the size is negative or does
    // not fit, the caller gets null.
    if (!allocator) return nullptr;
    BYTE_CODE* block = allocator->AllocateBlock(size);
    if (block && source && size > 0) std::memcpy(block->GetData(), source, static_cast<size_t>(size));
    return block;
  }
  return new BYTE_CODE(size, source);
}

void BYTE_CODE::Free(BYTE_CODE* block) {
  if (!block) return;
  BYTE_CODE_ALLOCATOR* allocator = BYTE_CODE_ALLOCATOR::Get();
  // A pooled header was built by placement new, so it must go back to its pool and not through
  // delete.
  if (allocator && allocator->Owns(block)) {
    allocator->FreeBlock(block);
    return;
  }
  delete block;
}

int32_t BYTE_CODE::Contains(const BYTE_CODE* block, const void* address) {
  if (!block || !block->m_data) return -1;
  const uint8_t* at = static_cast<const uint8_t*>(address);
  // The end is exclusive: in a block of 16 bytes, m_data + 15 gives 15 and m_data + 16 gives -1.
  if (at < block->m_data || at >= block->m_data + block->m_size) return -1;
  return static_cast<int32_t>(at - block->m_data);
}

int32_t BYTE_CODE::GetTotalSize() {
  int32_t total = 0;
  // Counts the blocks linked in the hash table; one that is only registered adds nothing.
  for (BYTE_CODE* head : ByteCodeStore::s_heads)
    for (BYTE_CODE* block = head; block; block = block->m_next) total += block->m_size;
  return total;
}

const GUID& BYTE_CODE::GetBuildGuid() { return ByteCodeStore::BuildGuid(); }
void BYTE_CODE::SetBuildGuid(const GUID& guid) { ByteCodeStore::BuildGuid().Assign(guid); }

int32_t BYTE_CODE::GetRegistryIndex(const BYTE_CODE* block) {
  // Null needs its own answer because the registry can hold null entries, which the search would
  // match.
  if (!block) return -1;
  const std::vector<BYTE_CODE*>& registry = ByteCodeStore::Registry();
  for (size_t i = 0; i < registry.size(); ++i)
    if (registry[i] == block) return static_cast<int32_t>(i);
  return -1;
}

BYTE_CODE* BYTE_CODE::GetRegisteredBlock(int32_t position) {
  const std::vector<BYTE_CODE*>& registry = ByteCodeStore::Registry();
  // A position in range can still answer null, for an entry that RegisterData added as a repeat.
  if (position < 0 || position >= static_cast<int32_t>(registry.size())) return nullptr;
  return registry[static_cast<size_t>(position)];
}

BYTE_CODE* BYTE_CODE::RegisterData(const uint8_t* data, int32_t size) {
  std::vector<BYTE_CODE*>& registry = ByteCodeStore::Registry();
  // Compares the address of a block's own bytes, not their contents.
  for (BYTE_CODE* block : registry)
    if (block && block->m_data == data && data) {
      // A repeat still uses up a position. With 3 entries and the data of the block at 1, position
      // 3 becomes null, the count becomes 4 and the block at 1 is returned. The loop must end
      // here, since push_back can invalidate its iterators.
      registry.push_back(nullptr);
      return block;
    }
  return Create(true, data, size, 0, false);
}

int32_t BYTE_CODE::GetRegistryCount() { return static_cast<int32_t>(ByteCodeStore::Registry().size()); }

void BYTE_CODE::DestroyRegistry() {
  std::vector<BYTE_CODE*>& registry = ByteCodeStore::Registry();
  while (!registry.empty()) {
    BYTE_CODE* block = registry.back();
    registry.pop_back();
    // Repeats are stored as null, so no block is deleted twice, and deleting null does nothing.
    delete block;
  }
}

// ---- hash ----

int32_t BYTE_CODE_HTBL::BucketOf(int32_t id) {
  // Widened to 64 bits first, since the magnitude of the smallest int32_t does not fit in 32. Ids
  // 5 and -5 share a bucket, and Find tells them apart by the full id.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(id));
  return static_cast<int32_t>(magnitude % BUCKET_COUNT);
}

void BYTE_CODE_HTBL::Insert(int32_t id, BYTE_CODE* block) {
  if (!block) return;
  block->SetId(id);
  const int32_t bucket = BucketOf(id);
  block->m_previous = nullptr;
  // New blocks go to the front, so of two blocks with the same id Find answers the later one, and
  // removing it uncovers the earlier. The block must not be linked already, as its old links are
  // overwritten.
  block->m_next = ByteCodeStore::s_heads[bucket];
  if (block->m_next) block->m_next->m_previous = block;
  ByteCodeStore::s_heads[bucket] = block;
  ++ByteCodeStore::s_counts[bucket];
}

BYTE_CODE* BYTE_CODE_HTBL::Find(int32_t id) {
  if (id == -1) return nullptr;
  for (BYTE_CODE* block = ByteCodeStore::s_heads[BucketOf(id)]; block; block = block->m_next)
    if (block->GetId() == id) return block;
  return nullptr;
}

bool BYTE_CODE_HTBL::RemoveBlock(BYTE_CODE* block) {
  if (!block) return false;
  // The bucket comes from the current id, so a linked block must keep the id that Insert gave it.
  const int32_t bucket = BucketOf(block->GetId());
  BYTE_CODE* at = ByteCodeStore::s_heads[bucket];
  while (at && at != block) at = at->m_next;
  // Walking the chain first proves that the block is linked before any neighbour is changed.
  // Removal does not free it; that is left to the caller.
  if (!at) return false;
  if (block->m_previous)
    block->m_previous->m_next = block->m_next;
  else
    ByteCodeStore::s_heads[bucket] = block->m_next;
  if (block->m_next) block->m_next->m_previous = block->m_previous;
  block->m_next = nullptr;
  block->m_previous = nullptr;
  --ByteCodeStore::s_counts[bucket];
  return true;
}

// An unknown id, or -1, makes Find answer null, which RemoveBlock turns into false.
bool BYTE_CODE_HTBL::Remove(int32_t id) { return RemoveBlock(Find(id)); }

int32_t BYTE_CODE_HTBL::GetCount() {
  int32_t total = 0;
  for (int32_t count : ByteCodeStore::s_counts) total += count;
  return total;
}

BYTE_CODE* BYTE_CODE_HTBL::GetByOrdinal(int32_t n) {
  if (n < 0) return nullptr;
  // Counts through the buckets in order, newest block first within each. With two blocks in bucket
  // 0 and one in bucket 1, ordinal 2 is the latter. Insertions and removals shift the ordinals.
  for (BYTE_CODE* head : ByteCodeStore::s_heads)
    for (BYTE_CODE* block = head; block; block = block->m_next)
      if (n-- == 0) return block;
  return nullptr;
}

BYTE_CODE_STATS BYTE_CODE_HTBL::GetStats() {
  BYTE_CODE_STATS stats;
  stats.blocks = GetCount();
  stats.bytes = BYTE_CODE::GetTotalSize();
  // A fixed 40 bytes for each block, not sizeof(BYTE_CODE): 3 blocks give 120.
  stats.headerBytes = 40 * stats.blocks;
  return stats;
}

void BYTE_CODE_HTBL::Clear() {
  for (int32_t bucket = 0; bucket < BUCKET_COUNT; ++bucket) {
    BYTE_CODE* block = ByteCodeStore::s_heads[bucket];
    while (block) {
      // Read before Free, after which the block's links are gone.
      BYTE_CODE* next = block->m_next;
      block->m_next = nullptr;
      block->m_previous = nullptr;
      BYTE_CODE::Free(block);
      block = next;
    }
    ByteCodeStore::s_heads[bucket] = nullptr;
    ByteCodeStore::s_counts[bucket] = 0;
  }
}

}  // namespace VYN::VM

/*
 * Holds keyed save values as entries taken from one process-wide pool, and turns a section of them
 * into bytes and back. A section owns its entries through a vector of pointers, while the pool
 * state links the same entries in a second list, so that a scan reaches them whichever section
 * holds them. NewEntry and DeleteEntry keep that list and the live count, which decides when the
 * pool may go. Add calls append, Set calls go through Place, and Read fills a separate section
 * first and takes its entries over only once the whole section has parsed.
 */
#include "KernelServ/Sources/SaveGame/SaveSection.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

struct SAVE_ENTRY {
  static constexpr int32_t DATA_GROW_STEP = 256;

  SAVE_ENTRY(int32_t k, int32_t t) : key(k), type(t), data(0) { data.SetGrowStep(DATA_GROW_STEP); }
  // A raw entry whose stream reads n bytes it owns.
  SAVE_ENTRY(int32_t k, const uint8_t* bytes, int32_t n) : key(k), type(SAVE_ENTRY_RAW), data(nullptr, n) {
    if (n > 0 && bytes != nullptr) std::memcpy(data.GetBuffer(), bytes, static_cast<size_t>(n));
  }

  int32_t key;
  int32_t type;
  // The four bytes of an int or float, or a bool in the first byte with the rest zero. A raw entry
  // leaves them zero, so reading one as a number gives 0.
  uint8_t value[4] = {};
  KCORE::MEM_STREAM data;
  // The list of every live entry, whichever section holds it.
  SAVE_ENTRY* previous = nullptr;
  SAVE_ENTRY* next = nullptr;
};

namespace {

struct ENTRY_POOL {
  MEM_POOL_HEADER* pool = nullptr;
  int32_t live = 0;
  // Set when destruction was asked for while entries were live; DeleteEntry acts on it when the
  // count reaches zero.
  bool destroyPending = false;
  SAVE_ENTRY* first = nullptr;
};

ENTRY_POOL& EntryPool() {
  // Allocated once and not deleted, so sections destroyed during program exit can still return
  // their entries through it.
  static auto* pool = new ENTRY_POOL();
  return *pool;
}

template <typename... ARGS>
SAVE_ENTRY* NewEntry(ARGS... args) {
  // Makes the pool on demand and also withdraws a pending destruction, since a new entry needs the
  // pool to stay.
  SAVE_SECTION::CreateEntryPool();
  ENTRY_POOL& pool = EntryPool();
  void* memory = pool.pool->Allocate();
  ++pool.live;
  auto* entry = new (memory) SAVE_ENTRY(args...);
  entry->next = pool.first;
  if (pool.first != nullptr) pool.first->previous = entry;
  pool.first = entry;
  return entry;
}

// Unlinks the entry before its memory goes back, because the neighbours are reached through its
// own pointers. The caller must drop its own pointer to the entry.
void DeleteEntry(SAVE_ENTRY* entry) {
  ENTRY_POOL& pool = EntryPool();
  (entry->previous != nullptr ? entry->previous->next : pool.first) = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  // The entry was built by placement new in pool memory, so its destructor is run by hand to let
  // the stream release its bytes before the slot is freed.
  entry->~SAVE_ENTRY();
  pool.pool->Free(entry);
  // Must come before the test below: DestroyEntryPool only marks the pool again while the count is
  // above zero.
  --pool.live;
  if (pool.live == 0 && pool.destroyPending) SAVE_SECTION::DestroyEntryPool();
}

SAVE_ENTRY* CopyEntry(const SAVE_ENTRY& other) {
  SAVE_ENTRY* entry;
  // A raw entry gets its own copy of the bytes, so the two streams share neither buffer nor
  // position.
  if (other.type == SAVE_ENTRY_RAW) {
    auto& data = const_cast<KCORE::MEM_STREAM&>(other.data);
    entry = NewEntry(other.key, static_cast<const uint8_t*>(data.GetBuffer()), data.GetSize());
  } else {
    entry = NewEntry(other.key, other.type);
  }
  std::memcpy(entry->value, other.value, sizeof(entry->value));
  return entry;
}

int32_t BytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

}  // namespace

const char* GetSaveEntryTypeName(int32_t type) {
  switch (type) {
    case SAVE_ENTRY_INT:
      return "int";
    case SAVE_ENTRY_FLOAT:
      return "float";
    case SAVE_ENTRY_BOOL:
      return "bool";
    case SAVE_ENTRY_RAW:
      return "raw";
    default:
      return "unknown";
  }
}

void SAVE_SECTION::CreateEntryPool() {
  ENTRY_POOL& pool = EntryPool();
  // After this, the return of the last entry no longer takes the pool down; DestroyEntryPool has
  // to be called again for that.
  pool.destroyPending = false;
  if (pool.pool == nullptr)
    pool.pool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(SAVE_ENTRY)), __FILE__, __LINE__, POOL_INITIAL,
                                    POOL_GROWTH);
}

void SAVE_SECTION::DestroyEntryPool() {
  ENTRY_POOL& pool = EntryPool();
  if (pool.live > 0) {
    pool.destroyPending = true;
    return;
  }
  delete pool.pool;
  pool.pool = nullptr;
  pool.destroyPending = false;
}

bool SAVE_SECTION::HasEntryPool() { return EntryPool().pool != nullptr; }

void SAVE_SECTION::ScanLiveEntries(RETIRED_HANDLE_SWEEP& sweep) {
  for (SAVE_ENTRY* entry = EntryPool().first; entry != nullptr; entry = entry->next) {
    if (entry->type == SAVE_ENTRY_RAW)
      sweep.Scan(entry->data.GetBuffer(), entry->data.GetSize());
    else
      sweep.Scan(entry->value, sizeof(entry->value));
  }
}
int32_t SAVE_SECTION::GetLiveEntryCount() { return EntryPool().live; }

SAVE_SECTION::SAVE_SECTION(const SAVE_SECTION& other) : m_name(other.m_name) {
  for (const SAVE_ENTRY* entry : other.m_entries) m_entries.push_back(CopyEntry(*entry));
}

SAVE_SECTION& SAVE_SECTION::operator=(const SAVE_SECTION& other) {
  // Without this test Clear would give back the very entries that are about to be copied.
  if (this == &other) return *this;
  Clear();
  m_name = other.m_name;
  for (const SAVE_ENTRY* entry : other.m_entries) m_entries.push_back(CopyEntry(*entry));
  return *this;
}

SAVE_SECTION::~SAVE_SECTION() { Clear(); }

void SAVE_SECTION::Clear() {
  for (SAVE_ENTRY* entry : m_entries) DeleteEntry(entry);
  m_entries.clear();
}

int32_t SAVE_SECTION::Append(SAVE_ENTRY* entry) {
  m_entries.push_back(entry);
  return static_cast<int32_t>(m_entries.size()) - 1;
}

// Compacts the vector in one pass. With keys 5, 7, 5, 9 and a new entry for 5, the first 5 is
// deleted and the new entry takes index 0, 7 stays at 1, the second 5 is deleted, 9 moves to 2,
// and the answer is 0. The write index kept never passes i, so no unread pointer is overwritten.
int32_t SAVE_SECTION::Place(SAVE_ENTRY* entry) {
  int32_t at = -1;
  size_t kept = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    SAVE_ENTRY* old = m_entries[i];
    if (old->key != entry->key) {
      m_entries[kept++] = old;
      continue;
    }
    DeleteEntry(old);
    if (at < 0) {
      at = static_cast<int32_t>(kept);
      m_entries[kept++] = entry;
    }
  }
  m_entries.resize(kept);
  return at >= 0 ? at : Append(entry);
}

namespace {

SAVE_ENTRY* NewValueEntry(int32_t key, SAVE_ENTRY_TYPE type, const void* value, size_t size) {
  SAVE_ENTRY* entry = NewEntry(key, static_cast<int32_t>(type));
  std::memcpy(entry->value, value, size);
  return entry;
}

SAVE_ENTRY* NewDataEntry(int32_t key, KCORE::MEM_STREAM& data) {
  data.SetModeRead();
  data.Rewind();
  SAVE_ENTRY* entry = NewEntry(key, static_cast<int32_t>(SAVE_ENTRY_RAW));
  // The entry's stream starts empty and grows as the bytes are put in; an empty source leaves an
  // entry of size 0, which still counts as present.
  if (data.GetSize() > 0) entry->data.PutRaw(data.GetBuffer(), data.GetSize());
  return entry;
}

}  // namespace

int32_t SAVE_SECTION::AddInt(int32_t key, int32_t value) {
  return Append(NewValueEntry(key, SAVE_ENTRY_INT, &value, 4));
}

int32_t SAVE_SECTION::AddFloat(int32_t key, float value) {
  return Append(NewValueEntry(key, SAVE_ENTRY_FLOAT, &value, 4));
}

int32_t SAVE_SECTION::AddBool(int32_t key, bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Append(NewValueEntry(key, SAVE_ENTRY_BOOL, &byte, 1));
}

int32_t SAVE_SECTION::AddData(int32_t key, KCORE::MEM_STREAM& data) { return Append(NewDataEntry(key, data)); }

int32_t SAVE_SECTION::SetInt(int32_t key, int32_t value) {
  return Place(NewValueEntry(key, SAVE_ENTRY_INT, &value, 4));
}

int32_t SAVE_SECTION::SetFloat(int32_t key, float value) {
  return Place(NewValueEntry(key, SAVE_ENTRY_FLOAT, &value, 4));
}

int32_t SAVE_SECTION::SetBool(int32_t key, bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Place(NewValueEntry(key, SAVE_ENTRY_BOOL, &byte, 1));
}

int32_t SAVE_SECTION::SetData(int32_t key, KCORE::MEM_STREAM& data) { return Place(NewDataEntry(key, data)); }

SAVE_ENTRY* SAVE_SECTION::Find(int32_t key) const {
  for (SAVE_ENTRY* entry : m_entries)
    if (entry->key == key) return entry;
  return nullptr;
}

int32_t SAVE_SECTION::GetInt(int32_t key) const {
  int32_t value = 0;
  // Copies the bits without looking at the type: a float entry of 1.0 read here gives 1065353216.
  if (const SAVE_ENTRY* entry = Find(key)) std::memcpy(&value, entry->value, 4);
  return value;
}

float SAVE_SECTION::GetFloat(int32_t key) const {
  float value = 0.0f;
  if (const SAVE_ENTRY* entry = Find(key)) std::memcpy(&value, entry->value, 4);
  return value;
}

bool SAVE_SECTION::GetBool(int32_t key) const {
  const SAVE_ENTRY* entry = Find(key);
  return entry != nullptr && entry->value[0] != 0;
}

KCORE::MEM_STREAM& SAVE_SECTION::GetData(int32_t key) const {
  if (SAVE_ENTRY* entry = Find(key)) {
    // The reference points into the entry, so it ends when a Set of the same key, Clear or the
    // section's destructor deletes that entry.
    entry->data.Rewind();
    return entry->data;
  }
  static auto* empty = new KCORE::MEM_STREAM(0);
  // All lookups that miss share this stream, so it is emptied each time to drop what an earlier
  // caller may have written into it.
  empty->Reset();
  return *empty;
}

// The index is not checked; it must lie from 0 to GetEntryCount() - 1.
int32_t SAVE_SECTION::GetEntryKey(int32_t i) const { return m_entries[static_cast<size_t>(i)]->key; }
int32_t SAVE_SECTION::GetEntryType(int32_t i) const { return m_entries[static_cast<size_t>(i)]->type; }

int32_t SAVE_SECTION::CountEntries(int32_t type) const {
  int32_t n = 0;
  for (const SAVE_ENTRY* entry : m_entries)
    if (entry->type == type) ++n;
  return n;
}

void SAVE_SECTION::CheckEntryType(int32_t actual, int32_t expected, int32_t key) const {
  if (actual == expected) return;
  ReportFailure("Error Reading Section: %s, Key %i and it is of type %s and should be %s", m_name.GetBuffer(), key,
                GetSaveEntryTypeName(actual), GetSaveEntryTypeName(expected));
}

void SAVE_SECTION::PrepareForRead() {
  for (SAVE_ENTRY* entry : m_entries) {
    if (entry->type != SAVE_ENTRY_RAW) continue;
    entry->data.Rewind();
    entry->data.SetModeRead();
    // A stream that was still in write mode goes back to its start only now, after the switch to
    // reading.
    entry->data.Rewind();
  }
}

void SAVE_SECTION::Write(KCORE::IO_STREAM& stream) const {
  m_name.Write(stream);
  // Relies on the four type values running from 0 to 3 without a gap. A type with no entries still
  // writes its number and a count of 0, which Read expects.
  for (int32_t type = SAVE_ENTRY_INT; type <= SAVE_ENTRY_RAW; ++type) {
    stream.PutInt(type);
    stream.PutInt(CountEntries(type));
    if (type == SAVE_ENTRY_BOOL) {
      // Runs of eight keys, each followed by the byte of their values.
      std::vector<const SAVE_ENTRY*> run;
      auto flush = [&] {
        uint8_t bits = 0;
        for (size_t j = 0; j < run.size(); ++j) {
          stream.PutInt(run[j]->key);
          // Values true, false, true set bits 0 and 2, which gives the byte 5.
          if (run[j]->value[0] != 0) bits |= static_cast<uint8_t>(1u << j);
        }
        stream.PutUChar(bits);
        run.clear();
      };
      for (const SAVE_ENTRY* entry : m_entries) {
        if (entry->type != SAVE_ENTRY_BOOL) continue;
        run.push_back(entry);
        if (run.size() == 8) flush();
      }
      // Writes the last, shorter run; ten bools give a run of eight and a run of two.
      if (!run.empty()) flush();
      continue;
    }
    for (const SAVE_ENTRY* entry : m_entries) {
      if (entry->type != type) continue;
      stream.PutInt(entry->key);
      if (type == SAVE_ENTRY_RAW) {
        auto& data = const_cast<KCORE::MEM_STREAM&>(entry->data);
        stream.PutInt(data.GetSize());
        if (data.GetSize() > 0) stream.PutBytes(data.GetBuffer(), data.GetSize());
      } else {
        stream.PutBytes(entry->value, 4);
      }
    }
  }
}

bool SAVE_SECTION::Read(KCORE::IO_STREAM& stream) {
  CreateEntryPool();
  VYN_STRING name;
  if (!name.Read(stream)) return false;
  // Entries collect here, so that a return on bad data lets this object's destructor give them
  // back and leaves the caller's section as it was. The stream's position is not restored.
  SAVE_SECTION read(name);
  for (int32_t group = SAVE_ENTRY_INT; group <= SAVE_ENTRY_RAW; ++group) {
    int32_t type = 0;
    int32_t count = 0;
    if (BytesLeft(stream) < 8) return false;
    stream.GetInt(type);
    stream.GetInt(count);
    // The smallest record of the group bounds the count.
    const int64_t minimum = group == SAVE_ENTRY_BOOL ? 4 : 8;
    // The product is 64 bits wide, so a huge count cannot wrap past the test. With 80 bytes left,
    // at most 10 ints or 20 bools pass.
    if (count < 0 || count * minimum > BytesLeft(stream)) return false;
    if (group == SAVE_ENTRY_BOOL) {
      for (int32_t first = 0; first < count; first += 8) {
        const int32_t run = count - first < 8 ? count - first : 8;
        // A run needs four bytes for each key and one for the values: 33 for a full run, 9 for a
        // run of two.
        if (BytesLeft(stream) < run * 4 + 1) return false;
        int32_t keys[8];
        for (int32_t j = 0; j < run; ++j) stream.GetInt(keys[j]);
        uint8_t bits = 0;
        stream.GetUChar(bits);
        for (int32_t j = 0; j < run; ++j) read.AddBool(keys[j], (bits >> j) & 1);
      }
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      int32_t key = 0;
      if (BytesLeft(stream) < 8) return false;
      stream.GetInt(key);
      if (group == SAVE_ENTRY_RAW) {
        int32_t n = 0;
        stream.GetInt(n);
        // Checked before the entry is made, so that a damaged length cannot ask for a buffer
        // larger than the stream itself.
        if (n < 0 || n > BytesLeft(stream)) return false;
        SAVE_ENTRY* entry = NewEntry(key, static_cast<const uint8_t*>(nullptr), n);
        if (n > 0) stream.GetBytes(entry->data.GetBuffer(), n);
        read.Append(entry);
      } else {
        SAVE_ENTRY* entry = NewEntry(key, group);
        stream.GetBytes(entry->value, 4);
        read.Append(entry);
      }
    }
  }
  m_name = read.m_name;
  m_entries.insert(m_entries.end(), read.m_entries.begin(), read.m_entries.end());
  // The pointers now belong to this section; left in both vectors, they would be deleted by the
  // local section's destructor.
  read.m_entries.clear();
  return true;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");

#pragma once
// One named section of a save game: a list of keyed values of four kinds
// (int, float, bool, raw bytes), in the order they were added or read. A key
// may occur more than once, with any types; lookups take the first entry of
// the key whatever its type (a float read as an int gives its bit pattern).
//
// Entries come from one process-wide pool (2048 entries, growing by 1024)
// that the save storage creates with a game and destroys when the current
// game is freed. The pool lives while any entry does: destroying it while a
// save game still held elsewhere owns entries only marks it, and the last
// entry returned takes it down.
//
// Stored form: the name (int32 length and bytes), then four groups in the
// order int, float, bool, raw, each an int32 type, an int32 count and the
// entries of that type: int and float {key, value}; bool the keys in runs of
// eight, each run followed by one byte of its values (bit j for the j-th);
// raw {key, byte count n, n bytes}. Reading groups the entries by type. A
// read checks every count and length against the bytes left and refuses
// (false, nothing appended) a section that breaks them. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace KCORE {
class IO_STREAM;
class MEM_STREAM;
}  // namespace KCORE

enum SAVE_ENTRY_TYPE : int32_t {
  SAVE_ENTRY_INT = 0,
  SAVE_ENTRY_FLOAT = 1,
  SAVE_ENTRY_BOOL = 2,
  SAVE_ENTRY_RAW = 3,
};

// "int", "float", "bool", "raw", or "unknown".
const char* GetSaveEntryTypeName(int32_t type);

struct SAVE_ENTRY;
class RETIRED_HANDLE_SWEEP;

class SAVE_SECTION {
 public:
  static constexpr int32_t POOL_INITIAL = 2048;
  static constexpr int32_t POOL_GROWTH = 1024;

  SAVE_SECTION() = default;
  explicit SAVE_SECTION(const VYN_STRING& name) : m_name(name) {}
  SAVE_SECTION(const SAVE_SECTION& other);
  SAVE_SECTION& operator=(const SAVE_SECTION& other);
  // Every entry back to the pool.
  ~SAVE_SECTION();

  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }

  // Each appends an entry and answers its position.
  int32_t AddInt(int32_t key, int32_t value);
  int32_t AddFloat(int32_t key, float value);
  int32_t AddBool(int32_t key, bool value);
  // Switches the stream to reading, rewinds it and copies all of its bytes.
  int32_t AddData(int32_t key, KCORE::MEM_STREAM& data);
  // What a writer of a state stores: each leaves the key with one entry,
  // the new value, in the place of its first entry (appended when the key is
  // new), so that saving again under a key replaces what the last save put
  // there instead of hiding behind it. Answers its position.
  int32_t SetInt(int32_t key, int32_t value);
  int32_t SetFloat(int32_t key, float value);
  int32_t SetBool(int32_t key, bool value);
  int32_t SetData(int32_t key, KCORE::MEM_STREAM& data);

  // The first entry of the key; 0, 0.0 and false when there is none.
  int32_t GetInt(int32_t key) const;
  float GetFloat(int32_t key) const;
  bool GetBool(int32_t key) const;
  // The first entry's stream, asked to rewind (only a stream in read mode
  // goes back to its start); the shared empty stream, emptied, when no entry
  // has the key.
  KCORE::MEM_STREAM& GetData(int32_t key) const;

  int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  int32_t GetEntryKey(int32_t i) const;
  int32_t GetEntryType(int32_t i) const;
  int32_t CountEntries(int32_t type) const;
  // Reports a failure when the types differ.
  void CheckEntryType(int32_t actual, int32_t expected, int32_t key) const;
  // Every entry back to the pool.
  void Clear();
  // Every raw entry's stream rewound and switched to reading.
  void PrepareForRead();

  void Write(KCORE::IO_STREAM& stream) const;
  // Appends the entries read; false (nothing appended, name unchanged) when
  // the bytes break the format.
  bool Read(KCORE::IO_STREAM& stream);

  // ---- the entry pool ----
  static void CreateEntryPool();
  // Destroys the pool now, or when its last entry returns.
  static void DestroyEntryPool();
  static bool HasEntryPool();
  static int32_t GetLiveEntryCount();
  // Shows the sweep of retired handle records every live entry's bytes,
  // whichever section or game holds it: an int or float entry's 4 bytes, a
  // raw entry's whole stream. A script may keep an object's word in one and
  // read it back later in the run.
  static void ScanLiveEntries(RETIRED_HANDLE_SWEEP& sweep);

 private:
  SAVE_ENTRY* Find(int32_t key) const;
  int32_t Append(SAVE_ENTRY* entry);
  // The entry takes the place of the key's first entry; the key's other
  // entries go back to the pool.
  int32_t Place(SAVE_ENTRY* entry);

  VYN_STRING m_name;
  std::vector<SAVE_ENTRY*> m_entries;
};

}  // namespace VYN

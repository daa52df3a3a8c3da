#pragma once
// The index of a big file (".idx"): for each object, in which data part it
// lies, at which offset and with how many bytes.
//
//   0    24   common header (TableFile.h)
//   24    4   language set (int32 bit set)
//   28   72   reserved ("ZEP" x 24 in a new file)
//   100   4   group count G (absent in a file of exactly 100 bytes)
//   104  ...  G groups: int32 class id, int32 entry count n, then n entries
//             of 16 bytes: int32 object id, uint32 offset, int32 size,
//             int32 part number
//
// Each append adds a group of one entry, so several groups may carry the same
// class id; loading merges them into one IDX_TYPE per class, in file order.
// Counts are checked against the file size: an index that does not hold what
// its counts announce loads nothing and is reported.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCom/Sources/DataBank/IdxId.h"

namespace VYN {

class BIG_FILE;
class VYN_STRING;
namespace KCORE {
class FILE_STREAM;
class IO_STREAM;
}  // namespace KCORE

class IDX_FILE {
 public:
  static constexpr int32_t LANGUAGES_OFFSET = 24;
  static constexpr int32_t RESERVED_SIZE = 72;
  static constexpr int32_t GROUPS_START = 100;
  static constexpr int32_t ENTRY_SIZE = 16;
  static constexpr const char* EXTENSION = ".idx";

  explicit IDX_FILE(BIG_FILE* owner = nullptr) : _pOwner(owner) {}
  IDX_FILE(const IDX_FILE&) = delete;
  IDX_FILE& operator=(const IDX_FILE&) = delete;
  ~IDX_FILE();

  // Opens path + ".idx" and checks its header (TABLE_FILE::Open); the
  // language set is read into languages, or, for a file created now,
  // written from it.
  bool Open(const VYN_STRING& path, int32_t version, int32_t& languages);
  bool IsOpen() const { return _pStream != nullptr; }
  void Close();
  KCORE::FILE_STREAM* GetStream() const { return _pStream; }

  // Reads the groups once. The number of classes (at once when classes are
  // loaded already); -1 when the file is corrupt (nothing is kept).
  int32_t ReadEntries();
  bool Load() { return ReadEntries() >= 0; }
  // Frees every class and entry.
  void Clear();

  void WriteLanguages(int32_t languages);
  // In the file (group count + 1, a one-entry group at the end) and in
  // memory. False when the file is not open for writing.
  bool Append(int32_t classId, int32_t objectId, int32_t offset, int32_t size, int32_t part);
  // Memory only.
  IDX_ID* Add(int32_t classId, int32_t objectId, int32_t offset, int32_t size, int32_t part);
  // Zeroes the object id of the entry's first record in the file (when the
  // file is open for writing) and clears the entry in memory.
  void Remove(const INDEX_CURSOR& cursor);
  // Class count, class table and 16-byte image entries: the index image
  // from byte 24 on (the caller writes the language set before).
  void WriteImage(KCORE::IO_STREAM& stream) const;
  // Appends the source's classes as groups at the end of the file.
  bool SaveAll(const IDX_FILE& source);

  // ---- queries ----
  int32_t GetClassCount() const { return static_cast<int32_t>(_classes.size()); }
  IDX_TYPE* GetClass(int32_t index) const;
  int32_t FindClassIndex(int32_t classId) const;
  // (class index, entry index); -1 for what is missing.
  INDEX_CURSOR Find(int32_t classId, int32_t objectId) const;
  bool Contains(int32_t classId, int32_t objectId) const;
  IDX_ID* GetEntry(const INDEX_CURSOR& cursor) const;
  int32_t GetClassId(const INDEX_CURSOR& cursor) const;
  int32_t GetObjectId(const INDEX_CURSOR& cursor) const;
  int32_t GetOffset(const INDEX_CURSOR& cursor) const;
  int32_t GetSize(const INDEX_CURSOR& cursor) const;
  int32_t GetEntryCount(int32_t classIndex) const;
  int32_t GetGroupsStart() const { return _nGroupsStart; }

 private:
  IDX_TYPE* GetOrAddClass(int32_t classId);
  // The group count stored at the start of the groups (0 when absent).
  int32_t ReadGroupCount();

  [[maybe_unused]] BIG_FILE* _pOwner;
  std::vector<IDX_TYPE*> _classes;
  KCORE::FILE_STREAM* _pStream = nullptr;
  int32_t _nGroupsStart = GROUPS_START;
};

}  // namespace VYN

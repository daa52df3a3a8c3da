#pragma once
// The index list of one databank name in the older object database: its
// name, its type lists (KCOM::INDEX_BY_TYPE, newest first) and the part
// files of its big file, opened for the object and partition reads once the
// big file's catalogue is loaded (OpenPartFiles), each with the list's share
// flag.
//
// Stored form of one entry (ReadIndex): int32 type id, int32 object id, then
// the entry header (INDEX::ReadHeader).
//
// The part files are opened shared unless the database manager says
// otherwise (share flag 1). A part that cannot be opened stays null in the
// part list and sets the status to STATUS_PART_MISSING; a part that cannot be
// closed is warned about and the list is emptied anyway.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class BIG_FILE;
namespace KCORE {
class FILE_ABC;
class IO_STREAM;
}  // namespace KCORE
}  // namespace VYN

namespace VYN::KCOM {

class INDEX;
class INDEX_BY_TYPE;

class OLD_DATABASE {
 public:
  static constexpr uint32_t VERSION_TAG = 0x56312E33;  // '3', '.', '1', 'V' in memory order
  static constexpr int32_t STATUS_PART_MISSING = -3;

  // No name, no type list, no part file, shared, status 0.
  OLD_DATABASE() = default;
  OLD_DATABASE(const OLD_DATABASE&) = delete;
  OLD_DATABASE& operator=(const OLD_DATABASE&) = delete;
  // Tells every entry's object that its entry goes (INDEX_BY_TYPE::
  // NotifyEntries), closes the part files and deletes the type lists.
  virtual ~OLD_DATABASE();

  void SetName(const VYN_STRING& name) { m_name = name; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetShared(bool on) { m_shared = on; }
  bool IsShared() const { return m_shared; }
  uint8_t GetShareFlag() const { return m_shared ? 1 : 0; }
  int32_t GetStatus() const { return m_status; }
  uint32_t GetVersionTag() const { return m_versionTag; }

  // ---- the big file and its part files ----
  void SetBigFile(BIG_FILE* bigFile) { m_bigFile = bigFile; }
  BIG_FILE* GetBigFile() const { return m_bigFile; }
  // Closes what is open, then opens one file per part the big file counts
  // (reading, with the share flag). A part that cannot be opened is
  // reported and stays closed; the catalogue entries whose bytes do not lie
  // in their open part (a cut file, a damaged offset or size) are reported
  // once per part, naming the file and the first such object, and are left
  // out of the catalogue. True when every part opened whole.
  bool OpenPartFiles(BIG_FILE* bigFile);
  void ClosePartFiles();
  // The open file of part n; null for a part that is not open.
  KCORE::FILE_ABC* GetPartFile(int32_t part) const;
  int32_t GetPartFileCount() const { return static_cast<int32_t>(m_parts.size()); }

  // ---- type lists and entries ----
  INDEX_BY_TYPE* GetFirstTypeList() const { return m_first; }
  int32_t GetTypeListCount() const { return m_typeListCount; }
  INDEX_BY_TYPE* FindTypeList(int32_t typeId) const;
  // The entry of a new old object (the type list is created when missing);
  // null when the type manager does not know the type.
  INDEX* AddIndex(const char* name, int32_t typeId, int32_t objectId);
  // False when the type or the object has no entry. A type list left empty
  // is deleted.
  bool RemoveIndex(int32_t typeId, int32_t objectId);
  INDEX* FindIndex(int32_t typeId, int32_t objectId) const;
  INDEX* FindIndexByName(int32_t typeId, const char* name) const;
  // The type id of the first type list whose buckets hold an entry with the
  // entry's object id; 0 when none.
  int32_t FindTypeOf(const INDEX* entry) const;
  // Entries of every type list.
  int32_t CountIndexes() const;
  // One stored entry: added when its header is complete, with the header's
  // position and size. False (nothing added) otherwise.
  bool ReadIndex(KCORE::IO_STREAM& stream);
  // Deletes every type list.
  void DeleteTypeLists();

 private:
  void UnlinkTypeList(INDEX_BY_TYPE* list);
  bool CheckPartSizes(BIG_FILE* bigFile);

  bool m_shared = true;
  uint32_t m_versionTag = VERSION_TAG;
  [[maybe_unused]] int32_t m_reserved[2] = {0, 0};
  int32_t m_status = 0;
  VYN_STRING m_name;
  INDEX_BY_TYPE* m_first = nullptr;
  int32_t m_typeListCount = 0;
  BIG_FILE* m_bigFile = nullptr;
  std::vector<KCORE::FILE_ABC*> m_parts;
};

}  // namespace VYN::KCOM

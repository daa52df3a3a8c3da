#pragma once
// The debug table of a big file (".dbg"): a name and a checksum for each
// object, for the authoring tools.
//
//   0    24   common header (TableFile.h)
//   24    4   group count G (absent in a file of exactly 24 bytes)
//   28  ...   G groups: int32 class id, int32 record count n, n records of
//             152 bytes: int32 object id (0 = removed), 128 characters of
//             name (zero-padded), uint32 word 1, int32 words 2 to 4, uint32
//             checksum (the data's CRC-32, 0 until set)
//
// A name of 128 characters fills its field without terminator; it is read
// back as exactly those 128 characters (the in-memory name has room for the
// terminator). Counts are checked against the file size.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseInterface.h"

namespace VYN {

class BIG_FILE;
class VYN_STRING;
namespace KCORE {
class FILE_STREAM;
}

struct DBG_ID {
  static constexpr int32_t NAME_SIZE = 128;

  int32_t _nObjectId = 0;
  char _sName[NAME_SIZE + 1] = {};
  uint32_t _nWord1 = 0xFFFFFFFFu;
  int32_t _nWord2 = -1;
  int32_t _nWord3 = -1;
  int32_t _nWord4 = -1;
  uint32_t _nChecksum = 0;

  DBG_ID() = default;
  // The name is copied with at most 128 characters.
  DBG_ID(int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3, int32_t word4,
         uint32_t checksum);
  // Id 0, words -1, checksum 0, empty name.
  void Clear();
};

class DBG_TYPE {
 public:
  explicit DBG_TYPE(int32_t classId) : _nClassId(classId) {}

  int32_t GetClassId() const { return _nClassId; }
  void Add(int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3, int32_t word4,
           uint32_t checksum);
  int32_t GetCount() const { return static_cast<int32_t>(_records.size()); }
  // Null outside 0 .. count - 1.
  DBG_ID* Get(int32_t position);
  const DBG_ID* Get(int32_t position) const;
  int32_t Find(int32_t objectId) const;
  void SetChecksum(int32_t position, uint32_t checksum);
  void Clear(int32_t position);

 private:
  int32_t _nClassId;
  std::vector<DBG_ID> _records;
};

class DBG_FILE {
 public:
  static constexpr int32_t GROUPS_START = 24;
  static constexpr int32_t RECORD_SIZE = 152;
  static constexpr const char* EXTENSION = ".dbg";

  explicit DBG_FILE(BIG_FILE* owner = nullptr) : _pOwner(owner) {}
  DBG_FILE(const DBG_FILE&) = delete;
  DBG_FILE& operator=(const DBG_FILE&) = delete;
  ~DBG_FILE();

  // Opens path + ".dbg" and checks its header (TABLE_FILE::Open).
  bool Open(const VYN_STRING& path, int32_t version);
  bool IsOpen() const { return _pStream != nullptr; }
  void Close();
  KCORE::FILE_STREAM* GetStream() const { return _pStream; }

  // Reads the groups once; false when the file is corrupt (nothing kept).
  bool Load();
  void Clear();
  bool Append(int32_t classId, int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3,
              int32_t word4);
  DBG_ID* Add(int32_t classId, int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3,
              int32_t word4);
  void SetChecksum(const INDEX_CURSOR& cursor, uint32_t checksum);
  void Remove(const INDEX_CURSOR& cursor);
  // A record of that class has exactly that name.
  bool HasName(int32_t classId, const char* name) const;
  bool SaveAll(const DBG_FILE& source);

  int32_t GetClassCount() const { return static_cast<int32_t>(_classes.size()); }
  DBG_TYPE* GetClass(int32_t index) const;
  int32_t FindClassIndex(int32_t classId) const;
  INDEX_CURSOR Find(int32_t classId, int32_t objectId) const;
  const DBG_ID* GetRecord(const INDEX_CURSOR& cursor) const;
  int32_t GetClassId(const INDEX_CURSOR& cursor) const;
  int32_t GetObjectId(const INDEX_CURSOR& cursor) const;
  const char* GetName(const INDEX_CURSOR& cursor) const;
  int32_t GetWord3(const INDEX_CURSOR& cursor) const;
  int32_t GetWord4(const INDEX_CURSOR& cursor) const;
  uint32_t GetChecksum(const INDEX_CURSOR& cursor) const;

 private:
  DBG_TYPE* GetOrAddClass(int32_t classId);
  int32_t ReadGroupCount();
  // File offset of the first record of the class with that object id; -1.
  int64_t FindFileRecord(int32_t classId, int32_t objectId);
  static void WriteRecord(KCORE::FILE_STREAM& stream, const DBG_ID& record);

  [[maybe_unused]] BIG_FILE* _pOwner;
  KCORE::FILE_STREAM* _pStream = nullptr;
  int32_t _nGroupsStart = GROUPS_START;
  std::vector<DBG_TYPE*> _classes;
};

}  // namespace VYN

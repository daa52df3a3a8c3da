#pragma once
// The index image (".idm"): the compiled form of a big file's index, loaded
// with one read and used in place.
//
//   0    20        not read
//   20    4        language set (int32)
//   24    4        class count T (int32)
//   28   12 x T    class table: class id, entry count, offset of the class's
//                  entries counted from byte 20
//   ...  16 each   entries: object id, offset, size (int32 each), signed
//                  8-bit part number, 3 bytes without meaning
//
// Every count and offset is checked against the file before the image is
// accepted: the class table must fit, and each class's entries must lie
// inside the file on a 4-byte boundary. A bad image loads nothing.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCom/Sources/DataBank/IdxId.h"

namespace VYN {

class VYN_STRING;

class IDM_FILE {
 public:
  static constexpr int32_t BASE = 20;
  static constexpr int32_t CLASS_TABLE = 28;
  static constexpr int32_t CLASS_RECORD_SIZE = 12;
  static constexpr int32_t ENTRY_SIZE = 16;
  static constexpr const char* EXTENSION = ".idm";

  IDM_FILE() = default;
  IDM_FILE(const IDM_FILE&) = delete;
  IDM_FILE& operator=(const IDM_FILE&) = delete;
  ~IDM_FILE() { Release(); }

  // Reads path + ".idm" whole with one waiting read; false when it cannot
  // be opened or read, or is not a valid image.
  bool Load(const VYN_STRING& path, int32_t& languages);
  // The same from bytes in memory (copied).
  bool LoadFromMemory(const void* data, int32_t size, int32_t& languages);
  void Release();
  bool IsLoaded() const { return _pImage != nullptr; }

  // Class index = first class with that id (else -1 and stop), entry index
  // = first entry with that object id (else -1).
  bool Find(int32_t classId, int32_t objectId, int32_t& classIndex, int32_t& entryIndex) const;
  INDEX_CURSOR Find(int32_t classId, int32_t objectId) const;
  int32_t FindClassIndex(int32_t classId) const;

  int32_t GetClassCount() const { return static_cast<int32_t>(_classes.size()); }
  int32_t GetClassId(int32_t classIndex) const;
  int32_t GetEntryCount(int32_t classIndex) const;
  // The entry inside the image; null outside the table.
  IDX_ID* GetEntry(const INDEX_CURSOR& cursor) const;
  int32_t GetObjectId(const INDEX_CURSOR& cursor) const;
  int32_t GetOffset(const INDEX_CURSOR& cursor) const;
  int32_t GetSize(const INDEX_CURSOR& cursor) const;
  int32_t GetLanguages() const { return _nLanguages; }
  const uint8_t* GetImage() const { return _pImage; }
  int32_t GetImageSize() const { return _nImageSize; }

  // Loads and unloads again, one by one, every object of the class records
  // at positions 1 and 2 but fixed positions of each.
  void LoadAndUnloadObjects();

 private:
  struct CLASS_RECORD {
    int32_t classId;
    int32_t count;
    IDX_ID* entries;
  };
  // Checks the image and builds the class records; false, with what is
  // wrong in problem, when it does not hold what it announces.
  bool Parse(int32_t& languages, VYN_STRING& problem);

  uint8_t* _pImage = nullptr;
  int32_t _nImageSize = 0;
  int32_t _nLanguages = 0;
  std::vector<CLASS_RECORD> _classes;
};

}  // namespace VYN

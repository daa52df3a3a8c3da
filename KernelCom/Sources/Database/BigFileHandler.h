#pragma once
// The big files of the databanks the database manager opened, one per
// databank name, owned, in order of addition (the same positions as the
// databank handler's index lists). Lookups ask the newest big file first.

#include <cstdint>
#include <vector>

namespace VYN {

class BIG_FILE;
class INDEX_CURSOR;
class VYN_STRING;

class BIG_FILE_HANDLER {
 public:
  BIG_FILE_HANDLER() = default;
  BIG_FILE_HANDLER(const BIG_FILE_HANDLER&) = delete;
  BIG_FILE_HANDLER& operator=(const BIG_FILE_HANDLER&) = delete;
  // Destroys every big file.
  ~BIG_FILE_HANDLER();

  // A new big file of that name, appended; answers its position.
  int32_t AddBigFile(const VYN_STRING& name);
  // Null outside the list.
  BIG_FILE* GetBigFile(int32_t i) const;
  int32_t GetBigFileCount() const { return static_cast<int32_t>(m_bigFiles.size()); }

  // Position of the newest big file whose catalogue has the object (the
  // cursor, when given, placed on its entry), or -1.
  int32_t FindEntry(int32_t classId, int32_t objectId, INDEX_CURSOR* result) const;
  int32_t FindByName(INDEX_CURSOR* result, int32_t classId, const char* name) const;
  // Some big file's index lists the object (never with an index image).
  bool HasEntry(int32_t classId, int32_t objectId) const;
  bool HasDebugName(int32_t classId, const char* name) const;

  // Newest first: destroys the big files whose name differs from (equals)
  // name.
  void RemoveBigFilesNotNamed(const VYN_STRING& name);
  void RemoveBigFilesNamed(const VYN_STRING& name);
  void DeleteAll();

 private:
  void RemoveWhere(const VYN_STRING& name, bool named);

  std::vector<BIG_FILE*> m_bigFiles;
};

}  // namespace VYN

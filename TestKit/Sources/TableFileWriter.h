#pragma once
// Builds table files of a big file byte by byte, so that tests and fuzz seeds
// get exactly the data they need, well-formed or not: the common header, an
// index (".idx") with its groups as given, an index image (".idm") and a
// debug table (".dbg"). The header and the image are written by the engine's
// own writers (TABLE_FILE::WriteHeader, IDX_FILE::WriteImage).

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::TEST {

using BYTE_VECTOR = std::vector<uint8_t>;

struct IDX_ENTRY_DATA {
  int32_t objectId = 0;
  int32_t offset = 0;
  int32_t size = 0;
  int32_t part = 0;
};

struct IDX_GROUP_DATA {
  int32_t classId = 0;
  std::vector<IDX_ENTRY_DATA> entries;
};

struct DBG_RECORD_DATA {
  int32_t objectId = 0;
  std::string name;  // at most 128 characters are stored
  uint32_t word1 = 0xFFFFFFFFu;
  int32_t word2 = -1;
  int32_t word3 = -1;
  int32_t word4 = -1;
  uint32_t checksum = 0;
};

struct DBG_GROUP_DATA {
  int32_t classId = 0;
  std::vector<DBG_RECORD_DATA> records;
};

class TABLE_FILE_WRITER {
 public:
  // "ZORVALEVANTU", "TABINDEX", version.
  static BYTE_VECTOR Header(int32_t version = 8);
  // Header, language set, 72 reserved characters, then (unless withGroups is
  // false, giving a file of exactly 100 bytes) the group count and groups.
  static BYTE_VECTOR Index(const std::vector<IDX_GROUP_DATA>& groups, int32_t languages = 2, int32_t version = 8,
                     bool withGroups = true);
  // 20 bytes of header, the language set, then the image of the classes as
  // the engine compiles it (groups of one class id merged, in order of first
  // appearance; classes without entries left out).
  static BYTE_VECTOR Image(const std::vector<IDX_GROUP_DATA>& classes, int32_t languages = 2);
  // Header, then (unless withGroups is false) the group count and groups.
  static BYTE_VECTOR Debug(const std::vector<DBG_GROUP_DATA>& groups, int32_t version = 8, bool withGroups = true);

  static void PutInt(BYTE_VECTOR& bytes, int32_t value);
  static void SetInt(BYTE_VECTOR& bytes, size_t offset, int32_t value);
  static int32_t GetInt(const BYTE_VECTOR& bytes, size_t offset);

  // Writes the bytes to path (through the engine's file stream).
  static bool WriteFile(const std::string& path, const BYTE_VECTOR& bytes);
  static BYTE_VECTOR ReadFile(const std::string& path);
};

}  // namespace VYN::TEST

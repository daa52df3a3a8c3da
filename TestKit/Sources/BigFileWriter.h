#pragma once
// Writes a small big file for tests and benchmarks: objects' bytes go into
// part files (each starting with the table header, every object starting on
// an aligned offset padded with '-'), their entries into the index and,
// when asked, into the index image and the debug table.
//
//   BIG_FILE_WRITER writer("/tmp/x/bank");
//   writer.AddObject(7, 1, bytes);          // part 0
//   writer.AddObject(7, 2, more, 1);        // part 1 (bank.d01)
//   writer.Write();                         // bank.idx, bank.dat, bank.d01

#include <cstdint>
#include <string>
#include <vector>

#include "TestKit/Sources/TableFileWriter.h"

namespace VYN::TEST {

class BIG_FILE_WRITER {
 public:
  explicit BIG_FILE_WRITER(std::string basePath) : m_base(std::move(basePath)) {}

  // Object data start on multiples of this (2048 by default; 1 packs).
  void SetAlignment(int32_t alignment) { m_alignment = alignment > 0 ? alignment : 1; }
  void SetLanguages(int32_t languages) { m_languages = languages; }
  // Appends the object's bytes to part n; answers the entry written.
  IDX_ENTRY_DATA AddObject(int32_t classId, int32_t objectId, const BYTE_VECTOR& data, int32_t part = 0,
                           const std::string& debugName = "");
  // An entry whose bytes are not written (for ranges that point nowhere).
  void AddEntry(int32_t classId, const IDX_ENTRY_DATA& entry, const std::string& debugName = "");

  // The part files and the index; the image and the debug table on demand.
  bool Write(bool withImage = false, bool withDebug = false) const;
  // The bytes of part n as written.
  const BYTE_VECTOR& GetPart(int32_t n) const { return m_parts[static_cast<size_t>(n)]; }
  int32_t GetPartCount() const { return static_cast<int32_t>(m_parts.size()); }
  std::string GetPartPath(int32_t n) const;
  const std::vector<IDX_GROUP_DATA>& GetGroups() const { return m_groups; }
  const std::string& GetBase() const { return m_base; }

 private:
  IDX_GROUP_DATA& GroupOf(int32_t classId);
  void EnsurePart(int32_t n);

  std::string m_base;
  int32_t m_alignment = 2048;
  int32_t m_languages = 2;
  std::vector<BYTE_VECTOR> m_parts;
  std::vector<IDX_GROUP_DATA> m_groups;
  std::vector<DBG_GROUP_DATA> m_debug;
};

}  // namespace VYN::TEST

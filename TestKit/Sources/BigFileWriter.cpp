/*
 * Gathers objects in memory and puts them on disk together. AddObject pads and fills a part, then
 * passes the resulting entry to AddEntry, which files it under its class in the index groups and
 * in the debug groups. Write only reads that state, so it can be called again with other options.
 */
#include "TestKit/Sources/BigFileWriter.h"

#include <cstdio>

namespace VYN::TEST {

void BIG_FILE_WRITER::EnsurePart(int32_t n) {
  while (static_cast<int32_t>(m_parts.size()) <= n) m_parts.push_back(TABLE_FILE_WRITER::Header());
}

// A class gets its index group and its debug group together, which AddEntry relies on. The
// reference holds only until another new class makes m_groups grow.
IDX_GROUP_DATA& BIG_FILE_WRITER::GroupOf(int32_t classId) {
  for (IDX_GROUP_DATA& group : m_groups)
    if (group.classId == classId) return group;
  m_groups.push_back({classId, {}});
  m_debug.push_back({classId, {}});
  return m_groups.back();
}

IDX_ENTRY_DATA BIG_FILE_WRITER::AddObject(int32_t classId, int32_t objectId, const BYTE_VECTOR& data, int32_t part,
                                          const std::string& debugName) {
  EnsurePart(part);
  BYTE_VECTOR& bytes = m_parts[static_cast<size_t>(part)];
  while (bytes.size() % static_cast<size_t>(m_alignment) != 0) bytes.push_back('-');
  // The offset counts from the start of the part file, table header included.
  IDX_ENTRY_DATA entry{objectId, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(data.size()), part};
  bytes.insert(bytes.end(), data.begin(), data.end());
  AddEntry(classId, entry, debugName);
  return entry;
}

void BIG_FILE_WRITER::AddEntry(int32_t classId, const IDX_ENTRY_DATA& entry, const std::string& debugName) {
  GroupOf(classId).entries.push_back(entry);
  for (DBG_GROUP_DATA& group : m_debug)
    if (group.classId == classId) group.records.push_back({entry.objectId, debugName});
}

std::string BIG_FILE_WRITER::GetPartPath(int32_t n) const {
  if (n == 0) return m_base + ".dat";
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), ".d%.2d", n);
  return m_base + suffix;
}

bool BIG_FILE_WRITER::Write(bool withImage, bool withDebug) const {
  bool ok = true;
  // With no objects added, part 0 is still written, as a bare header.
  const size_t parts = m_parts.empty() ? 1 : m_parts.size();
  for (size_t n = 0; n < parts; ++n)
    ok &= TABLE_FILE_WRITER::WriteFile(GetPartPath(static_cast<int32_t>(n)),
                                       m_parts.empty() ? TABLE_FILE_WRITER::Header() : m_parts[n]);
  ok &= TABLE_FILE_WRITER::WriteFile(m_base + ".idx", TABLE_FILE_WRITER::Index(m_groups, m_languages));
  if (withImage) ok &= TABLE_FILE_WRITER::WriteFile(m_base + ".idm", TABLE_FILE_WRITER::Image(m_groups, m_languages));
  if (withDebug) ok &= TABLE_FILE_WRITER::WriteFile(m_base + ".dbg", TABLE_FILE_WRITER::Debug(m_debug));
  return ok;
}

}  // namespace VYN::TEST

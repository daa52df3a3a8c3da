/*
 * Assembles table files in memory as plain byte vectors and moves them to and from disk. Index and
 * Debug append each field by hand after the common header, so they keep groups exactly as given,
 * even repeated or empty ones, while Image passes the entries through an IDX_FILE and lets it lay
 * them out. Counts come from the sizes of the vectors; a different one can be patched in
 * afterwards with SetInt.
 */
#include "TestKit/Sources/TableFileWriter.h"

#include <cstring>

#include "KernelCom/Sources/DataBank/IdxFile.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

namespace {
BYTE_VECTOR FromStream(KCORE::MEM_STREAM& stream) {
  return BYTE_VECTOR(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}
}  // namespace

void TABLE_FILE_WRITER::PutInt(BYTE_VECTOR& bytes, int32_t value) {
  // Stores the value in the host's byte order, as SetInt and GetInt do.
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  bytes.insert(bytes.end(), raw, raw + 4);
}

void TABLE_FILE_WRITER::SetInt(BYTE_VECTOR& bytes, size_t offset, int32_t value) {
  // Writing past the end grows the vector with zeros: offset 10 in 12 bytes makes it 14 bytes
  // long.
  if (offset + 4 > bytes.size()) bytes.resize(offset + 4);
  std::memcpy(bytes.data() + offset, &value, 4);
}

int32_t TABLE_FILE_WRITER::GetInt(const BYTE_VECTOR& bytes, size_t offset) {
  int32_t value = 0;
  // With fewer than four bytes left the answer is 0, which looks the same as a stored 0.
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

BYTE_VECTOR TABLE_FILE_WRITER::Header(int32_t version) {
  KCORE::MEM_STREAM stream;
  TABLE_FILE::WriteHeader(stream, version);
  return FromStream(stream);
}

BYTE_VECTOR TABLE_FILE_WRITER::Index(const std::vector<IDX_GROUP_DATA>& groups, int32_t languages, int32_t version,
                               bool withGroups) {
  BYTE_VECTOR bytes = Header(version);
  PutInt(bytes, languages);
  // 24 times 3 letters fill the 72 reserved bytes.
  for (int i = 0; i < 24; ++i) bytes.insert(bytes.end(), {'Z', 'E', 'P'});
  if (!withGroups) return bytes;
  PutInt(bytes, static_cast<int32_t>(groups.size()));
  for (const IDX_GROUP_DATA& group : groups) {
    PutInt(bytes, group.classId);
    PutInt(bytes, static_cast<int32_t>(group.entries.size()));
    for (const IDX_ENTRY_DATA& entry : group.entries) {
      PutInt(bytes, entry.objectId);
      PutInt(bytes, entry.offset);
      PutInt(bytes, entry.size);
      PutInt(bytes, entry.part);
    }
  }
  return bytes;
}

BYTE_VECTOR TABLE_FILE_WRITER::Image(const std::vector<IDX_GROUP_DATA>& classes, int32_t languages) {
  IDX_FILE index;
  // A group without entries adds nothing here, so its class id never reaches the index.
  for (const IDX_GROUP_DATA& group : classes)
    for (const IDX_ENTRY_DATA& entry : group.entries)
      index.Add(group.classId, entry.objectId, entry.offset, entry.size, entry.part);
  KCORE::MEM_STREAM stream;
  stream.PutBytes(TABLE_FILE::MARKER, TABLE_FILE::MARKER_SIZE);
  stream.PutBytes(TABLE_FILE::TAG, TABLE_FILE::TAG_SIZE);
  stream.PutInt(languages);
  index.WriteImage(stream);
  return FromStream(stream);
}

BYTE_VECTOR TABLE_FILE_WRITER::Debug(const std::vector<DBG_GROUP_DATA>& groups, int32_t version, bool withGroups) {
  BYTE_VECTOR bytes = Header(version);
  if (!withGroups) return bytes;
  PutInt(bytes, static_cast<int32_t>(groups.size()));
  for (const DBG_GROUP_DATA& group : groups) {
    PutInt(bytes, group.classId);
    PutInt(bytes, static_cast<int32_t>(group.records.size()));
    for (const DBG_RECORD_DATA& record : group.records) {
      PutInt(bytes, record.objectId);
      char name[128] = {};
      // A name of 128 characters or more fills the field with no ending zero; a shorter one is
      // padded with zeros.
      std::memcpy(name, record.name.data(), record.name.size() < 128 ? record.name.size() : 128);
      bytes.insert(bytes.end(), name, name + 128);
      // The cast keeps the bits: 0xFFFFFFFF is stored as the four bytes of -1.
      PutInt(bytes, static_cast<int32_t>(record.word1));
      PutInt(bytes, record.word2);
      PutInt(bytes, record.word3);
      PutInt(bytes, record.word4);
      PutInt(bytes, static_cast<int32_t>(record.checksum));
    }
  }
  return bytes;
}

bool TABLE_FILE_WRITER::WriteFile(const std::string& path, const BYTE_VECTOR& bytes) {
  KCORE::FILE_STREAM stream;
  if (!stream.Open(path.c_str(), KCORE::FILE_STREAM::MODE_WRITE, KCORE::FILE_STREAM::WINDOW_SIZE, false, false))
    return false;
  if (!bytes.empty()) stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  const bool ok = !stream.HasTransferFailed();
  stream.Close();
  return ok;
}

BYTE_VECTOR TABLE_FILE_WRITER::ReadFile(const std::string& path) {
  KCORE::FILE_STREAM stream;
  // A file that cannot be opened and an empty one both give an empty vector.
  if (!stream.Open(path.c_str(), KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false))
    return {};
  BYTE_VECTOR bytes(static_cast<size_t>(stream.GetSize()));
  // Shrinks to the bytes really read, so a short read leaves no tail of zeros.
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream.ReadAvailable(bytes.data(), stream.GetSize())));
  stream.Close();
  return bytes;
}

}  // namespace VYN::TEST

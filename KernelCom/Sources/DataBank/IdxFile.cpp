/*
 * Maintains the editable index of a big file: for each class, a list of entries with object id,
 * offset, size and part. Open attaches the stream and settles the language set, ReadEntries builds
 * the class lists, and lookups go through an INDEX_CURSOR. Append and Remove change file and
 * memory together, Add changes memory alone, and WriteImage produces the compact form that
 * IDM_FILE reads. ReadEntries does nothing once a class is in memory, so it must precede the first
 * Add or Append if the entries on disk are wanted.
 */
#include "KernelCom/Sources/DataBank/IdxFile.h"

#include <cstring>
#include <vector>

#include "KernelCom/Sources/DataBank/TableClassList.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// Class id and entry count, 4 bytes each.
constexpr int32_t IDX_GROUP_HEADER_SIZE = 8;

int32_t ReadIdxInt32(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

}  // namespace

IDX_FILE::~IDX_FILE() {
  Close();
  Clear();
}

// The language set goes in or out depending on the file: a new file stores the caller's value, an
// existing one overwrites it. Entries already in memory are not cleared.
bool IDX_FILE::Open(const VYN_STRING& path, int32_t version, int32_t& languages) {
  Close();
  VYN_STRING fullPath = path;
  fullPath += EXTENSION;
  bool created = false;
  _pStream = TABLE_FILE::Open(fullPath.GetBuffer(), version, created);
  if (!_pStream) return false;
  if (created) {
    // Relies on TABLE_FILE::Open leaving the stream where the language set begins, as does the
    // read in the other branch.
    _pStream->PutInt(languages);
    // Fills the reserved area in steps of 3 bytes, so RESERVED_SIZE has to be a multiple of 3 for
    // the groups to start where GROUPS_START says.
    for (int32_t i = 0; i < RESERVED_SIZE / 3; ++i) _pStream->PutBytes("ZEP", 3);
  } else {
    int32_t stored = 0;
    uint8_t bytes[4];
    // The byte count returned reveals a file that ends inside the language set. The caller's value
    // is untouched in that case.
    if (_pStream->ReadAvailable(bytes, 4) != 4) {
      LogWarning("IDX_FILE::Open() : %s has no language set", fullPath.GetBuffer());
      Close();
      return false;
    }
    stored = ReadIdxInt32(bytes);
    languages = stored;
    _pStream->SeekForward(RESERVED_SIZE);
  }
  _nGroupsStart = GROUPS_START;
  return true;
}

void IDX_FILE::Close() { TABLE_FILE::Close(_pStream); }

// Deletes the lists owned through raw pointers, so entry pointers handed out before become
// invalid.
void IDX_FILE::Clear() {
  for (IDX_TYPE* type : _classes) delete type;
  _classes.clear();
}

// Ensures a single list per class id, however many groups of that class the file holds.
IDX_TYPE* IDX_FILE::GetOrAddClass(int32_t classId) {
  const int32_t index = FindClassIndex(classId);
  if (index >= 0) return _classes[static_cast<size_t>(index)];
  IDX_TYPE* type = new IDX_TYPE(classId);
  _classes.push_back(type);
  return type;
}

// Returns the number of distinct classes, 0 for an index without groups and -1 for a damaged one.
// Callers must tell 0 from -1, since just the latter is an error.
int32_t IDX_FILE::ReadEntries() {
  if (!_classes.empty()) return GetClassCount();
  if (!_pStream) return 0;
  const int64_t fileSize = _pStream->GetSize();
  const char* path = _pStream->GetPath();
  // A file that ends before its groups start was cut, not left empty: an
  // index without groups still has its whole header.
  if (_nGroupsStart > fileSize) {
    LogWarning("IDX_FILE::ReadEntries() : %s : cut short in its header (%lld of %d bytes)", path,
               static_cast<long long>(fileSize), static_cast<int>(_nGroupsStart));
    return -1;
  }
  if (_nGroupsStart == fileSize) return 0;
  _pStream->SeekTo(_nGroupsStart);
  int64_t left = fileSize - _nGroupsStart;
  uint8_t word[IDX_GROUP_HEADER_SIZE];
  if (left < 4 || _pStream->ReadAvailable(word, 4) != 4) {
    LogWarning("IDX_FILE::ReadEntries() : %s : group count cut short", path);
    return -1;
  }
  left -= 4;
  const int32_t groups = ReadIdxInt32(word);
  if (groups < 0) {
    LogWarning("IDX_FILE::ReadEntries() : %s : group count %d", path, groups);
    return -1;
  }
  std::vector<uint8_t> entries;
  for (int32_t g = 0; g < groups; ++g) {
    if (left < IDX_GROUP_HEADER_SIZE || _pStream->ReadAvailable(word, IDX_GROUP_HEADER_SIZE) != IDX_GROUP_HEADER_SIZE) {
      LogWarning("IDX_FILE::ReadEntries() : %s : group %d of %d cut short", path, g, groups);
      // Entries from earlier groups are discarded too, so a damaged index is never half loaded and
      // a later call reads it afresh.
      Clear();
      return -1;
    }
    left -= IDX_GROUP_HEADER_SIZE;
    const int32_t classId = ReadIdxInt32(word);
    const int32_t count = ReadIdxInt32(word + 4);
    // The 64-bit product keeps a large count from wrapping and passing. Testing against the bytes
    // left also bounds the buffer before it is resized.
    if (count < 0 || static_cast<int64_t>(count) * ENTRY_SIZE > left) {
      LogWarning("IDX_FILE::ReadEntries() : %s : group %d announces %d entries, %lld bytes left", path, g, count,
                 static_cast<long long>(left));
      Clear();
      return -1;
    }
    const int32_t bytes = count * ENTRY_SIZE;
    entries.resize(static_cast<size_t>(bytes));
    if (bytes > 0 && _pStream->ReadAvailable(entries.data(), bytes) != bytes) {
      LogWarning("IDX_FILE::ReadEntries() : %s : group %d cannot be read", path, g);
      Clear();
      return -1;
    }
    left -= bytes;
    // Groups of the same class are joined in file order. Two groups of class 7 with one entry each
    // give one list of two, and a return value of 1 if no other class exists.
    IDX_TYPE* type = GetOrAddClass(classId);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* e = entries.data() + static_cast<size_t>(i) * ENTRY_SIZE;
      type->Add(ReadIdxInt32(e), ReadIdxInt32(e + 4), ReadIdxInt32(e + 8), ReadIdxInt32(e + 12));
    }
  }
  return GetClassCount();
}

// Overwrites the stored set in place and does nothing when the file is not writable, without
// telling the caller.
void IDX_FILE::WriteLanguages(int32_t languages) {
  if (!TABLE_FILE::IsWritable(_pStream)) return;
  _pStream->SeekTo(LANGUAGES_OFFSET);
  _pStream->PutInt(languages);
  _pStream->Flush();
}

// Requires an open stream. A missing or negative count reads as 0, which lets Append start the
// group list in a file that ends at its header.
int32_t IDX_FILE::ReadGroupCount() {
  if (_pStream->GetSize() < _nGroupsStart + 4) return 0;
  _pStream->SeekTo(_nGroupsStart);
  int32_t groups = 0;
  _pStream->GetInt(groups);
  return groups < 0 ? 0 : groups;
}

// Each call adds a complete group for one entry, 8 + 16 = 24 bytes, so existing groups need not be
// moved or enlarged. The memory copy is updated after the file is flushed.
bool IDX_FILE::Append(int32_t classId, int32_t objectId, int32_t offset, int32_t size, int32_t part) {
  if (!TABLE_FILE::IsWritable(_pStream)) {
    LogWarning("IDX_FILE::Append() : the index is not open for writing");
    return false;
  }
  const int32_t groups = ReadGroupCount();
  _pStream->SeekTo(_nGroupsStart);
  _pStream->PutInt(groups + 1);
  // The end is looked up after the count is written, because in a file without groups the count
  // itself occupies the first bytes behind the header.
  _pStream->SeekTo(_pStream->GetSize());
  _pStream->PutInt(classId);
  _pStream->PutInt(1);
  _pStream->PutInt(objectId);
  // The cast keeps the bit pattern, so ReadEntries gets the same signed value back.
  _pStream->PutUInt(static_cast<uint32_t>(offset));
  _pStream->PutInt(size);
  _pStream->PutInt(part);
  _pStream->Flush();
  Add(classId, objectId, offset, size, part);
  return true;
}

IDX_ID* IDX_FILE::Add(int32_t classId, int32_t objectId, int32_t offset, int32_t size, int32_t part) {
  return GetOrAddClass(classId)->Add(objectId, offset, size, part);
}

// Zeroes the object id in the file and clears the entry in memory, but keeps both slots, so other
// entries keep their places. An invalid cursor changes nothing.
void IDX_FILE::Remove(const INDEX_CURSOR& cursor) {
  IDX_ID* entry = GetEntry(cursor);
  if (!entry) return;
  // Both ids are needed to find the entry in the file, since a position in the merged list says
  // nothing about which group holds it.
  const int32_t classId = GetClassId(cursor);
  const int32_t objectId = entry->_nObjectId;
  if (TABLE_FILE::IsWritable(_pStream)) {
    const int64_t fileSize = _pStream->GetSize();
    const int32_t groups = ReadGroupCount();
    int64_t at = _nGroupsStart + 4;
    bool done = false;
    for (int32_t g = 0; g < groups && !done && at + IDX_GROUP_HEADER_SIZE <= fileSize; ++g) {
      _pStream->SeekTo(static_cast<int32_t>(at));
      int32_t groupClass = 0, count = 0;
      _pStream->GetInt(groupClass);
      _pStream->GetInt(count);
      at += IDX_GROUP_HEADER_SIZE;
      // Without a believable count the next header cannot be located, so the walk stops. The entry
      // in memory is still cleared.
      if (count < 0 || at + static_cast<int64_t>(count) * ENTRY_SIZE > fileSize) break;
      if (groupClass == classId) {
        for (int32_t i = 0; i < count; ++i) {
          int32_t id = 0;
          _pStream->SeekTo(static_cast<int32_t>(at + static_cast<int64_t>(i) * ENTRY_SIZE));
          _pStream->GetInt(id);
          if (id == objectId) {
            // Reading the id moved the stream 4 bytes on, so it steps back to overwrite that same
            // field.
            _pStream->SeekBackward(4);
            _pStream->PutInt(0);
            _pStream->Flush();
            done = true;
            break;
          }
        }
      }
      // Moves to the next group header. A class can own several groups, so the walk continues
      // until the entry is found.
      at += static_cast<int64_t>(count) * ENTRY_SIZE;
    }
  }
  // Also runs when the file is read-only or the entry was not found there.
  entry->Clear();
}

// Writes the image from its class count onward. The caller has to put the bytes before it,
// language set included, into the stream first.
void IDX_FILE::WriteImage(KCORE::IO_STREAM& stream) const {
  const int32_t classes = GetClassCount();
  stream.PutInt(classes);
  // Offsets count from the language set: 4 bytes for it, 4 for the class count, then 12 per class.
  // Two classes with 3 and 1 entries get offsets 8 + 24 = 32 and 32 + 48 = 80.
  int32_t offset = 8 + 12 * classes;
  for (const IDX_TYPE* type : _classes) {
    stream.PutInt(type->GetClassId());
    stream.PutInt(type->GetCount());
    stream.PutInt(offset);
    offset += ENTRY_SIZE * type->GetCount();
  }
  // Must visit the classes in the same order as the table loop, or the offsets written there would
  // point at the wrong entries.
  for (const IDX_TYPE* type : _classes) {
    for (int32_t i = 0; i < type->GetCount(); ++i) {
      const IDX_ID* entry = type->Get(i);
      stream.PutInt(entry->_nObjectId);
      stream.PutInt(entry->_nOffset);
      stream.PutInt(entry->_nSize);
      // The part shrinks to one byte here, and three zero bytes bring the entry to 16. Values
      // outside the range of a signed char do not survive this step.
      stream.PutChar(static_cast<char>(entry->_nPart));
      stream.PutChar(0);
      stream.PutChar(0);
      stream.PutChar(0);
    }
  }
}

// Appends the source's classes as new groups, one per class, and raises the count by their number.
// Cleared entries are copied too, and this object's own lists stay as they were.
bool IDX_FILE::SaveAll(const IDX_FILE& source) {
  if (!TABLE_FILE::IsWritable(_pStream)) return false;
  const int32_t groups = ReadGroupCount();
  _pStream->SeekTo(_nGroupsStart);
  _pStream->PutInt(groups + source.GetClassCount());
  _pStream->SeekTo(_pStream->GetSize());
  for (const IDX_TYPE* type : source._classes) {
    _pStream->PutInt(type->GetClassId());
    _pStream->PutInt(type->GetCount());
    for (int32_t i = 0; i < type->GetCount(); ++i) {
      const IDX_ID* entry = type->Get(i);
      _pStream->PutInt(entry->_nObjectId);
      _pStream->PutUInt(static_cast<uint32_t>(entry->_nOffset));
      _pStream->PutInt(entry->_nSize);
      _pStream->PutInt(entry->_nPart);
    }
  }
  _pStream->Flush();
  return true;
}

IDX_TYPE* IDX_FILE::GetClass(int32_t index) const { return GetTableClass(_classes, index); }

int32_t IDX_FILE::FindClassIndex(int32_t classId) const { return FindTableClassIndex(_classes, classId); }

INDEX_CURSOR IDX_FILE::Find(int32_t classId, int32_t objectId) const {
  return FindTableObject(_classes, classId, objectId);
}

// Searches memory alone, so entries still on disk are not seen until ReadEntries has run.
bool IDX_FILE::Contains(int32_t classId, int32_t objectId) const { return Find(classId, objectId).IsValid(); }

// Null for a cursor that leads to no entry. The getters for id, offset and size depend on it and
// return 0 in that case.
IDX_ID* IDX_FILE::GetEntry(const INDEX_CURSOR& cursor) const {
  IDX_TYPE* type = GetClass(cursor.GetList());
  return type ? type->Get(cursor.GetPosition()) : nullptr;
}

int32_t IDX_FILE::GetClassId(const INDEX_CURSOR& cursor) const {
  IDX_TYPE* type = GetClass(cursor.GetList());
  return type ? type->GetClassId() : 0;
}

int32_t IDX_FILE::GetObjectId(const INDEX_CURSOR& cursor) const {
  IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nObjectId : 0;
}

int32_t IDX_FILE::GetOffset(const INDEX_CURSOR& cursor) const {
  IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nOffset : 0;
}

int32_t IDX_FILE::GetSize(const INDEX_CURSOR& cursor) const {
  IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nSize : 0;
}

// Counts slots, including those cleared by Remove, so it is the upper bound for positions rather
// than the number of live objects.
int32_t IDX_FILE::GetEntryCount(int32_t classIndex) const {
  IDX_TYPE* type = GetClass(classIndex);
  return type ? type->GetCount() : 0;
}

}  // namespace VYN

/*
 * Keeps per-object debug records in memory, grouped by class, and mirrors changes to a stream on
 * disk. Load turns the file's groups into one DBG_TYPE per class id, and lookups then go through
 * an INDEX_CURSOR holding class index and record position. Append, SetChecksum and Remove write to
 * the file when it is writable and also change the memory copy, while Add changes memory alone.
 * Load does nothing once a class exists in memory, so it has to run before the first Add or Append
 * if the records on disk are wanted. Records are blanked in place rather than erased, which keeps
 * cursors valid.
 */
#include "KernelCom/Sources/DataBank/DbgFile.h"

#include <cstring>
#include <vector>

#include "KernelCom/Sources/DataBank/TableClassList.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

constexpr int32_t GROUP_HEADER_SIZE = 8;

// Copies the bytes instead of casting the pointer, because a field inside a byte buffer need not
// be aligned for T. The bytes are taken in the machine's own order.
template <typename T>
T ReadValue(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------

DBG_ID::DBG_ID(int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3, int32_t word4,
               uint32_t checksum)
    : _nObjectId(objectId), _nWord1(word1), _nWord2(word2), _nWord3(word3), _nWord4(word4), _nChecksum(checksum) {
  // The array starts zeroed by its member initializer, so a null name gives an empty string and a
  // short one is already padded. strnlen stops at 128, so a longer name is cut and the last slot
  // stays free for the terminator.
  if (name) std::memcpy(_sName, name, strnlen(name, NAME_SIZE));
  _sName[NAME_SIZE] = '\0';
}

void DBG_ID::Clear() { *this = DBG_ID(); }

// May reallocate the vector, so pointers obtained earlier from Get must not be used after a call.
void DBG_TYPE::Add(int32_t objectId, const char* name, uint32_t word1, int32_t word2, int32_t word3, int32_t word4,
                   uint32_t checksum) {
  _records.emplace_back(objectId, name, word1, word2, word3, word4, checksum);
}

DBG_ID* DBG_TYPE::Get(int32_t position) {
  if (position < 0 || position >= GetCount()) return nullptr;
  return &_records[static_cast<size_t>(position)];
}

const DBG_ID* DBG_TYPE::Get(int32_t position) const {
  if (position < 0 || position >= GetCount()) return nullptr;
  return &_records[static_cast<size_t>(position)];
}

// Linear search that returns the first match when an id occurs twice. Cleared records carry id 0,
// so a search for 0 stops at the first of them.
int32_t DBG_TYPE::Find(int32_t objectId) const {
  for (size_t i = 0; i < _records.size(); ++i)
    if (_records[i]._nObjectId == objectId) return static_cast<int32_t>(i);
  return -1;
}

void DBG_TYPE::SetChecksum(int32_t position, uint32_t checksum) {
  if (DBG_ID* record = Get(position)) record->_nChecksum = checksum;
}

// Blanks the record but keeps its slot, so the positions of the records after it do not shift. A
// position out of range is ignored.
void DBG_TYPE::Clear(int32_t position) {
  if (DBG_ID* record = Get(position)) record->Clear();
}

// ---------------------------------------------------------------------------

DBG_FILE::~DBG_FILE() {
  Close();
  Clear();
}

// Replaces the stream but leaves records in memory as they are. Call Clear before Load when the
// new file's records are to replace them.
bool DBG_FILE::Open(const VYN_STRING& path, int32_t version) {
  Close();
  VYN_STRING fullPath = path;
  fullPath += EXTENSION;
  bool created = false;
  _pStream = TABLE_FILE::Open(fullPath.GetBuffer(), version, created);
  _nGroupsStart = GROUPS_START;
  return _pStream != nullptr;
}

void DBG_FILE::Close() { TABLE_FILE::Close(_pStream); }

// The class lists are owned through raw pointers, so each is deleted before the vector is emptied.
// Pointers to their records end here too.
void DBG_FILE::Clear() {
  for (DBG_TYPE* type : _classes) delete type;
  _classes.clear();
}

// Keeps one list per class id. Load, Add and Append rely on this to merge separate groups of the
// same class.
DBG_TYPE* DBG_FILE::GetOrAddClass(int32_t classId) {
  const int32_t index = FindClassIndex(classId);
  if (index >= 0) return _classes[static_cast<size_t>(index)];
  DBG_TYPE* type = new DBG_TYPE(classId);
  _classes.push_back(type);
  return type;
}

bool DBG_FILE::Load() {
  // Having no stream counts as success with nothing to read, not as a failure.
  if (!_classes.empty() || !_pStream) return true;
  const int64_t fileSize = _pStream->GetSize();
  if (_nGroupsStart >= fileSize) return true;
  const char* path = _pStream->GetPath();
  _pStream->SeekTo(_nGroupsStart);
  int64_t left = fileSize - _nGroupsStart;
  // Serves both the 4-byte group count and, later, each 8-byte group header.
  uint8_t word[GROUP_HEADER_SIZE];
  if (left < 4 || _pStream->ReadAvailable(word, 4) != 4) {
    LogWarning("DBG_FILE::Load() : %s : group count cut short", path);
    return false;
  }
  left -= 4;
  const int32_t groups = ReadValue<int32_t>(word);
  if (groups < 0) {
    LogWarning("DBG_FILE::Load() : %s : group count %d", path, groups);
    return false;
  }
  std::vector<uint8_t> records;
  for (int32_t g = 0; g < groups; ++g) {
    if (left < GROUP_HEADER_SIZE || _pStream->ReadAvailable(word, GROUP_HEADER_SIZE) != GROUP_HEADER_SIZE) {
      LogWarning("DBG_FILE::Load() : %s : group %d of %d cut short", path, g, groups);
      // Drops the groups already accepted, so a failure leaves no partial table and a later Load
      // tries again instead of returning early.
      Clear();
      return false;
    }
    left -= GROUP_HEADER_SIZE;
    const int32_t classId = ReadValue<int32_t>(word);
    const int32_t count = ReadValue<int32_t>(word + 4);
    // The product is formed in 64 bits so that a large count cannot wrap past the test: 20,000,000
    // records need 3,040,000,000 bytes, more than an int32_t holds. The test comes before the
    // resize, so a false count never sets the buffer size.
    if (count < 0 || static_cast<int64_t>(count) * RECORD_SIZE > left) {
      LogWarning("DBG_FILE::Load() : %s : group %d announces %d records, %lld bytes left", path, g, count,
                 static_cast<long long>(left));
      Clear();
      return false;
    }
    const int32_t bytes = count * RECORD_SIZE;
    records.resize(static_cast<size_t>(bytes));
    if (bytes > 0 && _pStream->ReadAvailable(records.data(), bytes) != bytes) {
      Clear();
      return false;
    }
    left -= bytes;
    // Append writes a group for each record, so a class often recurs. Three groups of class 5 with
    // one record each end up as a single list of three, in file order.
    DBG_TYPE* type = GetOrAddClass(classId);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* r = records.data() + static_cast<size_t>(i) * RECORD_SIZE;
      char name[DBG_ID::NAME_SIZE + 1];
      std::memcpy(name, r + 4, DBG_ID::NAME_SIZE);
      // A name that fills all 128 bytes has no terminator on disk, so one is added before the name
      // is used as a string.
      name[DBG_ID::NAME_SIZE] = '\0';
      // The offsets follow from the layout: 4 bytes of id plus 128 of name put word 1 at 132, and
      // four more 4-byte fields end at 152, which is RECORD_SIZE.
      type->Add(ReadValue<int32_t>(r), name, ReadValue<uint32_t>(r + 132), ReadValue<int32_t>(r + 136),
                ReadValue<int32_t>(r + 140), ReadValue<int32_t>(r + 144), ReadValue<uint32_t>(r + 148));
    }
  }
  return true;
}

// Needs an open stream, and moves its position. A file too short to hold the count, or a negative
// count, gives 0, so the first append to a header-only file writes a count of 1.
int32_t DBG_FILE::ReadGroupCount() {
  if (_pStream->GetSize() < _nGroupsStart + 4) return 0;
  _pStream->SeekTo(_nGroupsStart);
  int32_t groups = 0;
  _pStream->GetInt(groups);
  return groups < 0 ? 0 : groups;
}

// Writes at the current position, in the field order that Load decodes: 4 + 128 + 5 x 4 = 152
// bytes. Any change here must be matched there.
void DBG_FILE::WriteRecord(KCORE::FILE_STREAM& stream, const DBG_ID& record) {
  // The zeroed buffer makes the padding after a short name predictable.
  char name[DBG_ID::NAME_SIZE] = {};
  std::memcpy(name, record._sName, strnlen(record._sName, DBG_ID::NAME_SIZE));
  stream.PutInt(record._nObjectId);
  stream.PutBytes(name, DBG_ID::NAME_SIZE);
  stream.PutUInt(record._nWord1);
  stream.PutInt(record._nWord2);
  stream.PutInt(record._nWord3);
  stream.PutInt(record._nWord4);
  stream.PutUInt(record._nChecksum);
}

bool DBG_FILE::Append(int32_t classId, int32_t objectId, const char* name, uint32_t word1, int32_t word2,
                      int32_t word3, int32_t word4) {
  if (!TABLE_FILE::IsWritable(_pStream)) {
    LogWarning("DBG_FILE::Append() : the debug table is not open for writing");
    return false;
  }
  const int32_t groups = ReadGroupCount();
  // The count is written before the end of the file is looked up. In a 24-byte file the count
  // itself takes bytes 24 to 27, so the new group has to start at 28. One append then adds 8 + 152
  // = 160 bytes.
  _pStream->SeekTo(_nGroupsStart);
  _pStream->PutInt(groups + 1);
  _pStream->SeekTo(_pStream->GetSize());
  _pStream->PutInt(classId);
  _pStream->PutInt(1);
  WriteRecord(*_pStream, DBG_ID(objectId, name, word1, word2, word3, word4, 0));
  _pStream->Flush();
  Add(classId, objectId, name, word1, word2, word3, word4);
  return true;
}

// Starts with checksum 0, to be filled in by SetChecksum. The returned pointer lasts until the
// next record is added to the same class.
DBG_ID* DBG_FILE::Add(int32_t classId, int32_t objectId, const char* name, uint32_t word1, int32_t word2,
                      int32_t word3, int32_t word4) {
  DBG_TYPE* type = GetOrAddClass(classId);
  type->Add(objectId, name, word1, word2, word3, word4, 0);
  return type->Get(type->GetCount() - 1);
}

// Walks the groups from one header to the next. With two records in the first group, its header is
// at 28, the records at 36 and 188, and the next header at 340. A group of the right class without
// the id does not end the search, since the class may recur later. The stream position changes, so
// callers seek again before writing.
int64_t DBG_FILE::FindFileRecord(int32_t classId, int32_t objectId) {
  if (!_pStream) return -1;
  const int64_t fileSize = _pStream->GetSize();
  const int32_t groups = ReadGroupCount();
  int64_t at = _nGroupsStart + 4;
  for (int32_t g = 0; g < groups && at + GROUP_HEADER_SIZE <= fileSize; ++g) {
    _pStream->SeekTo(static_cast<int32_t>(at));
    int32_t groupClass = 0, count = 0;
    _pStream->GetInt(groupClass);
    _pStream->GetInt(count);
    at += GROUP_HEADER_SIZE;
    // A group that does not fit ends the walk, because the next header's place depends on this
    // count.
    if (count < 0 || at + static_cast<int64_t>(count) * RECORD_SIZE > fileSize) return -1;
    if (groupClass == classId) {
      for (int32_t i = 0; i < count; ++i) {
        const int64_t record = at + static_cast<int64_t>(i) * RECORD_SIZE;
        _pStream->SeekTo(static_cast<int32_t>(record));
        int32_t id = 0;
        _pStream->GetInt(id);
        if (id == objectId) return record;
      }
    }
    at += static_cast<int64_t>(count) * RECORD_SIZE;
  }
  return -1;
}

void DBG_FILE::SetChecksum(const INDEX_CURSOR& cursor, uint32_t checksum) {
  DBG_TYPE* type = GetClass(cursor.GetList());
  DBG_ID* record = type ? type->Get(cursor.GetPosition()) : nullptr;
  if (!record) return;
  if (TABLE_FILE::IsWritable(_pStream)) {
    // The record is located by id, not by cursor position: positions count through the merged list
    // and do not map directly to places in the file.
    const int64_t at = FindFileRecord(type->GetClassId(), record->_nObjectId);
    if (at >= 0) {
      // The checksum is the last field, so it lies at record offset 152 - 4 = 148.
      _pStream->SeekTo(static_cast<int32_t>(at + RECORD_SIZE - 4));
      _pStream->PutUInt(checksum);
      _pStream->Flush();
    }
  }
  record->_nChecksum = checksum;
}

void DBG_FILE::Remove(const INDEX_CURSOR& cursor) {
  DBG_TYPE* type = GetClass(cursor.GetList());
  DBG_ID* record = type ? type->Get(cursor.GetPosition()) : nullptr;
  if (!record) return;
  if (TABLE_FILE::IsWritable(_pStream)) {
    // Has to come before the record is cleared below, because the search uses its object id.
    const int64_t at = FindFileRecord(type->GetClassId(), record->_nObjectId);
    if (at >= 0) {
      _pStream->SeekTo(static_cast<int32_t>(at));
      // On disk just the id becomes 0 and the other 148 bytes stay, whereas the memory copy is
      // reset completely.
      _pStream->PutInt(0);
      _pStream->Flush();
    }
  }
  record->Clear();
}

// The comparison is case-sensitive. Cleared records have an empty name, so an empty string matches
// them.
bool DBG_FILE::HasName(int32_t classId, const char* name) const {
  const int32_t index = FindClassIndex(classId);
  if (index < 0 || !name) return false;
  const DBG_TYPE* type = _classes[static_cast<size_t>(index)];
  for (int32_t i = 0; i < type->GetCount(); ++i)
    if (std::strcmp(type->Get(i)->_sName, name) == 0) return true;
  return false;
}

// Adds one group per class of the source behind the groups already in this file: 3 groups plus 2
// classes give a count of 5. This object's own lists in memory do not change.
bool DBG_FILE::SaveAll(const DBG_FILE& source) {
  if (!TABLE_FILE::IsWritable(_pStream)) return false;
  const int32_t groups = ReadGroupCount();
  _pStream->SeekTo(_nGroupsStart);
  _pStream->PutInt(groups + source.GetClassCount());
  _pStream->SeekTo(_pStream->GetSize());
  for (const DBG_TYPE* type : source._classes) {
    _pStream->PutInt(type->GetClassId());
    _pStream->PutInt(type->GetCount());
    for (int32_t i = 0; i < type->GetCount(); ++i) {
      // Works on a copy, so the checksum is zeroed in the file while the source keeps its value.
      DBG_ID record = *type->Get(i);
      record._nChecksum = 0;
      WriteRecord(*_pStream, record);
    }
  }
  _pStream->Flush();
  return true;
}

DBG_TYPE* DBG_FILE::GetClass(int32_t index) const { return GetTableClass(_classes, index); }

int32_t DBG_FILE::FindClassIndex(int32_t classId) const { return FindTableClassIndex(_classes, classId); }

INDEX_CURSOR DBG_FILE::Find(int32_t classId, int32_t objectId) const {
  return FindTableObject(_classes, classId, objectId);
}

// The getters below rest on this null result and turn it into a neutral value, so callers may pass
// a cursor from a failed search.
const DBG_ID* DBG_FILE::GetRecord(const INDEX_CURSOR& cursor) const {
  const DBG_TYPE* type = GetClass(cursor.GetList());
  return type ? type->Get(cursor.GetPosition()) : nullptr;
}

int32_t DBG_FILE::GetClassId(const INDEX_CURSOR& cursor) const {
  const DBG_TYPE* type = GetClass(cursor.GetList());
  return type ? type->GetClassId() : 0;
}

int32_t DBG_FILE::GetObjectId(const INDEX_CURSOR& cursor) const {
  const DBG_ID* record = GetRecord(cursor);
  return record ? record->_nObjectId : 0;
}

// The pointer leads into the record itself, so copy the name if records may be added or cleared
// while it is in use.
const char* DBG_FILE::GetName(const INDEX_CURSOR& cursor) const {
  const DBG_ID* record = GetRecord(cursor);
  return record ? record->_sName : "";
}

// The fallback -1 equals the default of a cleared record, so the two cases look alike to the
// caller.
int32_t DBG_FILE::GetWord3(const INDEX_CURSOR& cursor) const {
  const DBG_ID* record = GetRecord(cursor);
  return record ? record->_nWord3 : -1;
}

int32_t DBG_FILE::GetWord4(const INDEX_CURSOR& cursor) const {
  const DBG_ID* record = GetRecord(cursor);
  return record ? record->_nWord4 : -1;
}

uint32_t DBG_FILE::GetChecksum(const INDEX_CURSOR& cursor) const {
  const DBG_ID* record = GetRecord(cursor);
  return record ? record->_nChecksum : 0;
}

}  // namespace VYN

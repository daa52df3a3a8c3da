/*
 * Loads an index image into one owned buffer and answers lookups straight from it, without copying
 * the entries. Both loaders release the old image, fill the buffer and hand it to Parse, which
 * checks the class table and stores for each class a pointer into the buffer. Searches and getters
 * then work on those class records. Entry pointers therefore live only until the next load or
 * Release.
 */
#include "KernelCom/Sources/DataBank/IdmFile.h"

#include <cstring>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {
// Copying avoids any demand on the alignment of p.
int32_t ReadInt32(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, 4);
  return value;
}
}  // namespace

// The previous image is released first, so it is gone even when the new load fails.
bool IDM_FILE::Load(const VYN_STRING& path, int32_t& languages) {
  Release();
  VYN_STRING fullPath = path;
  fullPath += EXTENSION;
  int32_t error = 0;
  KCORE::FILE_ABC* file = FILES_MANAGER_ABC::Open(fullPath.GetBuffer(), KCORE::FILE_MODE_READ, &error, false);
  if (!file) {
    LogWarning("IDM_FILE::Load() : %s cannot be opened (%d)", fullPath.GetBuffer(), error);
    return false;
  }
  const int32_t size = file->GetSize();
  // Below 28 bytes the language set and class count are not both present, and Parse could not read
  // its first fields.
  if (size < CLASS_TABLE) {
    LogWarning("IDM_FILE::Load() : %s holds %d bytes, too few for an index image", fullPath.GetBuffer(), size);
    FILES_MANAGER_ABC::Close(file);
    return false;
  }
  // One read of the whole file from byte 0; the image is kept as read.
  _pImage = new uint8_t[static_cast<size_t>(size)];
  _nImageSize = size;
  const bool read = file->Read(_pImage, 0, size, KCORE::FILE_WAIT) && file->GetError() == KCORE::FILE_OK;
  // Closed before the result is examined, so the success and failure paths share this one close.
  FILES_MANAGER_ABC::Close(file);
  if (!read) {
    LogWarning("IDM_FILE::Load() : %s cannot be read", fullPath.GetBuffer());
    Release();
    return false;
  }
  VYN_STRING problem;
  if (!Parse(languages, problem)) {
    LogWarning("IDM_FILE::Load() : %s is not a valid index image: %s", fullPath.GetBuffer(), problem.GetBuffer());
    Release();
    return false;
  }
  return true;
}

// Works on a private copy, so the caller may free data afterwards. Null data or a short size fails
// without a log line.
bool IDM_FILE::LoadFromMemory(const void* data, int32_t size, int32_t& languages) {
  Release();
  if (!data || size < CLASS_TABLE) return false;
  _pImage = new uint8_t[static_cast<size_t>(size)];
  _nImageSize = size;
  std::memcpy(_pImage, data, static_cast<size_t>(size));
  VYN_STRING problem;
  if (!Parse(languages, problem)) {
    LogWarning("IDM_FILE : not a valid index image: %s", problem.GetBuffer());
    Release();
    return false;
  }
  return true;
}

// Expects _pImage and _nImageSize to be set. On failure the class list is left empty and languages
// unchanged, while freeing the buffer is left to the caller.
bool IDM_FILE::Parse(int32_t& languages, VYN_STRING& problem) {
  const int64_t size = _nImageSize;
  if (size < CLASS_TABLE) {
    problem.Format("%lld bytes are too few", static_cast<long long>(size));
    return false;
  }
  const int32_t classes = ReadInt32(_pImage + 24);
  // Calculated in 64 bits so a large count cannot wrap. Three classes need 28 + 3 x 12 = 64 bytes.
  if (classes < 0 || CLASS_TABLE + static_cast<int64_t>(classes) * CLASS_RECORD_SIZE > size) {
    problem.Format("class count %d does not fit %lld bytes", classes, static_cast<long long>(size));
    return false;
  }
  _classes.clear();
  _classes.reserve(static_cast<size_t>(classes));
  for (int32_t i = 0; i < classes; ++i) {
    const uint8_t* record = _pImage + CLASS_TABLE + static_cast<size_t>(i) * CLASS_RECORD_SIZE;
    const int32_t classId = ReadInt32(record);
    const int32_t count = ReadInt32(record + 4);
    const int32_t offset = ReadInt32(record + 8);
    // Offsets count from byte 20, not from the start of the file. With two classes the table ends
    // at 28 + 24 = 52, so the first entries can have offset 32.
    const int64_t start = BASE + static_cast<int64_t>(offset);
    // The entries are used in place as IDX_ID, whose int32 fields need the 4-byte alignment tested
    // here. A count of 0 passes if its start lies within the file.
    if (count < 0 || offset < 0 || start % 4 != 0 || start + static_cast<int64_t>(count) * ENTRY_SIZE > size) {
      problem.Format("class %d (id %d) : %d entries at offset %d do not fit %lld bytes", i, classId, count, offset,
                     static_cast<long long>(size));
      _classes.clear();
      return false;
    }
    // Stepping through this pointer moves by sizeof(IDX_ID), so that type must stay ENTRY_SIZE
    // bytes long.
    _classes.push_back({classId, count, reinterpret_cast<IDX_ID*>(_pImage + start)});
  }
  _nLanguages = ReadInt32(_pImage + BASE);
  languages = _nLanguages;
  return true;
}

// The class records point into the image, so they are dropped together with it. Calling this with
// nothing loaded is harmless, since deleting null does nothing.
void IDM_FILE::Release() {
  delete[] _pImage;
  _pImage = nullptr;
  _nImageSize = 0;
  _classes.clear();
}

int32_t IDM_FILE::FindClassIndex(int32_t classId) const {
  for (size_t i = 0; i < _classes.size(); ++i)
    if (_classes[i].classId == classId) return static_cast<int32_t>(i);
  return -1;
}

// If the class exists but the object does not, classIndex stays valid and entryIndex is -1. When a
// class id is repeated, entries under its later records are not searched.
bool IDM_FILE::Find(int32_t classId, int32_t objectId, int32_t& classIndex, int32_t& entryIndex) const {
  classIndex = FindClassIndex(classId);
  entryIndex = -1;
  if (classIndex < 0) return false;
  const CLASS_RECORD& record = _classes[static_cast<size_t>(classIndex)];
  for (int32_t i = 0; i < record.count; ++i)
    if (record.entries[i]._nObjectId == objectId) {
      entryIndex = i;
      return true;
    }
  return false;
}

// The boolean is not needed: a miss shows as -1 in the cursor, which GetEntry rejects.
INDEX_CURSOR IDM_FILE::Find(int32_t classId, int32_t objectId) const {
  int32_t classIndex = -1, entryIndex = -1;
  Find(classId, objectId, classIndex, entryIndex);
  return INDEX_CURSOR(classIndex, entryIndex);
}

int32_t IDM_FILE::GetClassId(int32_t classIndex) const {
  if (classIndex < 0 || classIndex >= GetClassCount()) return 0;
  return _classes[static_cast<size_t>(classIndex)].classId;
}

int32_t IDM_FILE::GetEntryCount(int32_t classIndex) const {
  if (classIndex < 0 || classIndex >= GetClassCount()) return 0;
  return _classes[static_cast<size_t>(classIndex)].count;
}

// Hands out a writable pointer into the image, so a change through it is seen by later lookups.
IDX_ID* IDM_FILE::GetEntry(const INDEX_CURSOR& cursor) const {
  const int32_t list = cursor.GetList();
  const int32_t position = cursor.GetPosition();
  if (list < 0 || list >= GetClassCount()) return nullptr;
  const CLASS_RECORD& record = _classes[static_cast<size_t>(list)];
  if (position < 0 || position >= record.count) return nullptr;
  return record.entries + position;
}

// Like the two getters below, gives 0 for a cursor outside the table. Where 0 could be a real
// value, test GetEntry for null instead.
int32_t IDM_FILE::GetObjectId(const INDEX_CURSOR& cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nObjectId : 0;
}

int32_t IDM_FILE::GetOffset(const INDEX_CURSOR& cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nOffset : 0;
}

int32_t IDM_FILE::GetSize(const INDEX_CURSOR& cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nSize : 0;
}

}  // namespace VYN

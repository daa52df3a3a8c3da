/*
 * Ties together the catalogue, the data parts and the debug table of one big file. OpenCatalogue
 * chooses between index image and index and records the choice in _bIdmMode, which the lookups
 * then follow. A lookup yields a cursor, the cursor an entry, and the entry the part, offset and
 * size that ReadObjectData reads from. Reload serves plain lookups and closes the index again,
 * while Open keeps index, parts and debug table open for authoring. The retrieve log at the end is
 * shared by the whole process and independent of any big file object.
 */
#include "KernelCom/Sources/Database/BigFile.h"

#include <cstring>

#include "KernelCom/Sources/CommunicatorType/ComIdContainer.h"
#include "KernelCom/Sources/DataBank/DatFile.h"
#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// The position in this table is the bit number in the stored language set, so reordering it would
// change the meaning of existing index files.
constexpr const char* LANGUAGE_CODES[BIG_FILE::LANGUAGE_COUNT] = {"FRA", "ENG", "GER", "ITA", "SPA", "JAP", "UK"};

bool g_retrieveLog = false;
KCORE::FILE_STREAM* g_retrieveLogStream = nullptr;

}  // namespace

BIG_FILE::BIG_FILE(const VYN_STRING& name) : _sName(name), _idx(this), _dbg(this) {
  for (int32_t i = 0; i < DATABASE_SERVICE::GetLanguageCount(); ++i) {
    // The remainder keeps the bit within the 32-bit set: id 33 gives bit 1. A negative id can
    // leave a negative remainder, which the next line skips.
    const int32_t bit = DATABASE_SERVICE::GetLanguageAt(i) % 32;
    if (bit >= 0) _nLanguages |= 1 << bit;
  }
  // Part 0 is entered without looking for its file, so the list is never empty and GetLastPartPath
  // has a valid number.
  _parts.push_back(new DAT_FILE());
  for (int32_t n = 1;; ++n) {
    // Counting stops at the first gap: with X.d01 and X.d03 but no X.d02, only parts 0 and 1 are
    // known.
    if (!FILES_MANAGER_ABC::IsFileExist(BuildPartName(n).GetBuffer())) break;
    _parts.push_back(new DAT_FILE());
  }
}

BIG_FILE::~BIG_FILE() {
  // Must come before the deletes, since CloseParts walks the same pointers.
  CloseAll();
  for (DAT_FILE* part : _parts) delete part;
  _parts.clear();
}

VYN_STRING BIG_FILE::GetBase() const { return _sDirectory + _sName; }

// ---------------------------------------------------------------------------
// Catalogue

bool BIG_FILE::OpenCatalogue() {
  const VYN_STRING base = GetBase();
  const bool idmExists = FILES_MANAGER_ABC::IsFileExist(GetIdmPath().GetBuffer());
  // Nothing to open (an export may still create the index).
  if (!_idx.IsOpen() && !idmExists && !FILES_MANAGER_ABC::IsFileExist(GetIdxPath().GetBuffer()) &&
      !TABLE_FILE::IsCreateMissing()) {
    // The paths as the file system spells them, not as the settings do.
    LogWarning("BIG_FILE : no big file %s (neither %s nor %s exists)", KCORE::MapHostPath(base.GetBuffer()).c_str(),
               KCORE::MapHostPath(GetIdxPath().GetBuffer()).c_str(),
               KCORE::MapHostPath(GetIdmPath().GetBuffer()).c_str());
    return false;
  }
  // The choice is made anew on each call, so connecting the database moves the next call from the
  // image to the index, even when an image exists.
  if (!DATABASE_SERVICE::IsDatabaseConnect() && idmExists) {
    _bIdmMode = true;
    if (_idm.IsLoaded()) return true;  // handles point into the loaded image
    return _idm.Load(base, _nLanguages);
  }
  _bIdmMode = false;
  if (_idx.IsOpen()) return true;
  // Passes the language set by reference: an existing index replaces the set collected in the
  // constructor with its own.
  return _idx.Open(base, TABLE_FILE::GetVersion(), _nLanguages);
}

// Missing or damaged data is the player's install, never a fault of the
// program: the layer that finds the problem warns once, naming the file and
// what is wrong with it, and the caller goes on without this big file.
bool BIG_FILE::Reload() {
  if (!OpenCatalogue()) return false;
  // The image was already loaded whole by OpenCatalogue, so no separate read step is left.
  if (_bIdmMode) return true;
  const bool loaded = _idx.Load();
  _idx.Close();
  return loaded;
}

// The caller's cursor is written only on success; after false it still holds its former value.
bool BIG_FILE::Find(INDEX_CURSOR* cursor, int32_t classId, int32_t objectId) const {
  const INDEX_CURSOR found = _bIdmMode ? _idm.Find(classId, objectId) : _idx.Find(classId, objectId);
  if (!found.IsValid()) return false;
  if (cursor) *cursor = found;
  return true;
}

bool BIG_FILE::FindByName(INDEX_CURSOR* cursor, int32_t classId, const char* name) const {
  // The catalogues keep no entry names: the walk over the class finds none.
  INDEX_CURSOR at;
  for (BeginClass(&at, classId); at.IsValid(); Advance(&at)) {
  }
  return false;
}

bool BIG_FILE::HasEntry(int32_t classId, int32_t objectId) const {
  return !_bIdmMode && _idx.Contains(classId, objectId);
}

bool BIG_FILE::HasDebugName(int32_t classId, const char* name) const { return _dbg.HasName(classId, name); }

void BIG_FILE::BeginClass(INDEX_CURSOR* cursor, int32_t classId) const {
  if (!cursor) return;
  const int32_t list = _bIdmMode ? _idm.FindClassIndex(classId) : _idx.FindClassIndex(classId);
  // For an unknown class the list is -1 and is passed on before it is tested, so both
  // GetEntryCount methods have to accept -1.
  const int32_t count = _bIdmMode ? _idm.GetEntryCount(list) : _idx.GetEntryCount(list);
  if (list < 0 || count <= 0) cursor->Invalidate();
  else cursor->SetList(list);
}

void BIG_FILE::Advance(INDEX_CURSOR* cursor) const {
  if (!cursor || !cursor->IsValid()) return;
  const int32_t list = cursor->GetList();
  const int32_t count = _bIdmMode ? _idm.GetEntryCount(list) : _idx.GetEntryCount(list);
  // With 3 entries, position 1 moves to 2, and position 2 makes the cursor invalid. Removed
  // entries are not skipped, so a walk over the index can meet object id 0.
  if (cursor->GetPosition() + 1 < count) cursor->Next();
  else cursor->Invalidate();
}

IDX_ID* BIG_FILE::GetEntry(const INDEX_CURSOR* cursor) const {
  if (!cursor) return nullptr;
  return _bIdmMode ? _idm.GetEntry(*cursor) : _idx.GetEntry(*cursor);
}

// 0 stands for a missing entry as well as for a removed one.
int32_t BIG_FILE::GetEntryObjectId(const INDEX_CURSOR* cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nObjectId : 0;
}

int32_t BIG_FILE::GetEntryOffset(const INDEX_CURSOR* cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nOffset : 0;
}

int32_t BIG_FILE::GetEntrySize(const INDEX_CURSOR* cursor) const {
  const IDX_ID* entry = GetEntry(cursor);
  return entry ? entry->_nSize : 0;
}

int32_t BIG_FILE::GetClassEntryCount(int32_t classId) const {
  if (_bIdmMode) return _idm.GetEntryCount(_idm.FindClassIndex(classId));
  return _idx.GetEntryCount(_idx.FindClassIndex(classId));
}

// ---------------------------------------------------------------------------
// Names

VYN_STRING& BIG_FILE::SetDirectory(const VYN_STRING& prefix) {
  // The prefix is joined to the name as it is: "Data" and "X" give "DataX", so it has to end with
  // its own separator. Paths are rebuilt on each call, so a new prefix counts from the next open
  // on, while streams already open stay where they are.
  _sDirectory = prefix;
  return _sDirectory;
}

VYN_STRING BIG_FILE::GetPartFileName(const VYN_STRING& base, int32_t n) {
  VYN_STRING name = base;
  if (n == 0) {
    name += ".dat";
    return name;
  }
  VYN_STRING suffix;
  // The precision pads to two digits without cutting longer numbers: 5 gives ".d05", 12 gives
  // ".d12" and 100 gives ".d100".
  suffix.Format("%s%.2d", ".d", n);
  name += suffix;
  return name;
}

VYN_STRING BIG_FILE::BuildPartName(int32_t n) const { return GetPartFileName(GetBase(), n); }
VYN_STRING BIG_FILE::GetIdxPath() const { return GetBase() + VYN_STRING(".idx"); }
VYN_STRING BIG_FILE::GetIdmPath() const { return GetBase() + VYN_STRING(".idm"); }
VYN_STRING BIG_FILE::GetDbgPath() const { return GetBase() + VYN_STRING(".dbg"); }
VYN_STRING BIG_FILE::GetOrdPath() const { return GetBase() + VYN_STRING(".ord"); }
VYN_STRING BIG_FILE::GetLastPartPath() const { return BuildPartName(GetPartCount() - 1); }

void BIG_FILE::ListPartFiles(const VYN_STRING& base, std::vector<VYN_STRING>& list) {
  for (int32_t n = 0;; ++n) {
    VYN_STRING name = GetPartFileName(base, n);
    // Unlike the constructor, this also tests part 0: without the ".dat" file nothing is appended,
    // even if ".d01" exists.
    if (!FILES_MANAGER_ABC::IsFileExist(name.GetBuffer())) break;
    list.push_back(name);
  }
}

// ---------------------------------------------------------------------------
// Languages

int32_t BIG_FILE::GetLanguageBit(const char* code) {
  if (!code) return -1;
  // The comparison is exact and case-sensitive, so "fra" answers -1.
  for (int32_t bit = 0; bit < LANGUAGE_COUNT; ++bit)
    if (std::strcmp(code, LANGUAGE_CODES[bit]) == 0) return bit;
  if (std::strcmp(code, "_UK") == 0) return 6;
  return -1;
}

bool BIG_FILE::IsLanguageSet(const VYN_STRING& code) const {
  const int32_t bit = GetLanguageBit(code.GetBuffer());
  if (bit < 0) {
    LogWarning("BIG_FILE::IsLanguageSet() : Unknow %s language.", code.GetBuffer());
    return false;
  }
  return (_nLanguages & (1 << bit)) != 0;
}

int32_t BIG_FILE::GetLanguageCount() const {
  int32_t n = 0;
  // Only the seven named bits are counted. The set can carry higher ones: with bits 0, 1 and 7 set
  // the answer is 2.
  for (int32_t bit = 0; bit < LANGUAGE_COUNT; ++bit)
    if (_nLanguages & (1 << bit)) ++n;
  return n;
}

void BIG_FILE::GetLanguageAt(int32_t i, VYN_STRING& code) const {
  for (int32_t bit = 0; bit < LANGUAGE_COUNT; ++bit) {
    if (!(_nLanguages & (1 << bit))) continue;
    // Counts down over the set bits only. With bits 0 and 2 set and i = 1, bit 0 lowers i to 0,
    // bit 1 is passed over and bit 2 gives "GER". A negative i never meets 0, so the code stays
    // unchanged.
    if (i-- == 0) {
      code = LANGUAGE_CODES[bit];
      return;
    }
  }
}

void BIG_FILE::SetLanguage(int32_t bit) {
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such bits are
  // ignored. The change is in memory until WriteLanguages puts it in the index.
  if (bit >= 0 && bit < 32) _nLanguages |= 1 << bit;
}

void BIG_FILE::ClearLanguage(int32_t bit) {
  if (bit >= 0 && bit < 32) _nLanguages &= ~(1 << bit);
}

// ---------------------------------------------------------------------------
// Authoring

bool BIG_FILE::OpenPart(int32_t n, bool shared) {
  if (n < 0 || n >= GetPartCount()) return false;
  DAT_FILE* part = _parts[static_cast<size_t>(n)];
  // A part that is open keeps the sharing it was opened with; the argument matters only for a new
  // open.
  if (part->IsOpen()) return true;
  return part->Open(BuildPartName(n).GetBuffer(), TABLE_FILE::GetVersion(), shared);
}

bool BIG_FILE::OpenAllParts(bool shared) {
  for (int32_t n = 0; n < GetPartCount(); ++n)
    if (!OpenPart(n, shared)) {
      LogWarning("BIG_FILE::OpenAllParts() : %s", KCORE::MapHostPath(BuildPartName(n).GetBuffer()).c_str());
      // Parts opened before the failing one stay open here; Open closes them through CloseAll.
      return false;
    }
  return true;
}

void BIG_FILE::CloseParts() {
  for (DAT_FILE* part : _parts) part->Close();
}

// The image is left alone, because object handles may point into it.
void BIG_FILE::CloseAll() {
  CloseParts();
  _idx.Close();
  _dbg.Close();
}

bool BIG_FILE::OpenDbgFile() {
  const VYN_STRING path = _sDirectory + _sName;
  return _dbg.Open(path, TABLE_FILE::GetVersion());
}

bool BIG_FILE::Open(bool shared) {
  // Kept for ReadObjectData, which may have to open a part later and uses the same sharing.
  _bShared = shared;
  if (!OpenCatalogue()) {
    const VYN_STRING catalogue = _bIdmMode ? GetIdmPath() : GetIdxPath();
    LogWarning("BIG_FILE::Open() : %s", KCORE::MapHostPath(catalogue.GetBuffer()).c_str());
    return false;
  }
  // The index stays open after loading, unlike in Reload, so that later removals and language
  // changes can reach the file.
  if (!_bIdmMode && !_idx.Load()) {
    LogWarning("BIG_FILE::Open() : %s", KCORE::MapHostPath(GetIdxPath().GetBuffer()).c_str());
    CloseAll();
    return false;
  }
  if (!OpenAllParts(shared)) {
    CloseAll();
    return false;
  }
  // The debug table is required in both modes; without it the whole open fails and the parts are
  // closed again.
  if (!OpenDbgFile() || !_dbg.Load()) {
    LogWarning("BIG_FILE::Open() : %s", KCORE::MapHostPath(GetDbgPath().GetBuffer()).c_str());
    CloseAll();
    return false;
  }
  return true;
}

DAT_FILE* BIG_FILE::GetPart(int32_t n) const {
  if (n < 0 || n >= GetPartCount()) return nullptr;
  return _parts[static_cast<size_t>(n)];
}

void BIG_FILE::DeleteIdmFile() {
  const VYN_STRING path = GetIdmPath();
  // While the image exists and the database is not connected, OpenCatalogue prefers it, and
  // changes made to the index stay unseen.
  if (FILES_MANAGER_ABC::IsFileExist(path.GetBuffer())) FILES_MANAGER_ABC::DeleteFile(path.GetBuffer());
}

void BIG_FILE::WriteLanguages() { _idx.WriteLanguages(_nLanguages); }

int32_t BIG_FILE::ReadObjectData(const INDEX_CURSOR* cursor, void* buffer, int32_t size) {
  const IDX_ID* entry = GetEntry(cursor);
  if (!entry || !buffer) return 0;
  const int32_t part = entry->_nPart;
  // OpenPart also checks the range before _parts is indexed below. The part is a signed byte, so a
  // stored 200 arrives as -56 and ends here with 0.
  if (!OpenPart(part, _bShared)) return 0;
  // The smaller size wins: an entry of 60 bytes read into a buffer of 100 asks for 60, one of 500
  // bytes asks for 100.
  const int32_t wanted = size < entry->_nSize ? size : entry->_nSize;
  return _parts[static_cast<size_t>(part)]->ReadAt(entry->_nOffset, wanted, buffer);
}

void BIG_FILE::RemoveEntry(const INDEX_CURSOR* cursor) {
  if (_bIdmMode || !cursor) return;
  // Both ids are taken before _idx.Remove, which sets the entry's object id to 0; afterwards the
  // debug table could no longer be searched for the object.
  const int32_t classId = _idx.GetClassId(*cursor);
  const int32_t objectId = _idx.GetObjectId(*cursor);
  const INDEX_CURSOR debug = _dbg.Find(classId, objectId);
  _idx.Remove(*cursor);
  if (debug.IsValid()) _dbg.Remove(debug);
}

void BIG_FILE::PurgeListedEntries() {
  if (_bIdmMode) return;
  for (int32_t list = 0; list < _idx.GetClassCount(); ++list) {
    const IDX_TYPE* type = _idx.GetClass(list);
    for (int32_t position = 0; position < type->GetCount(); ++position) {
      const int32_t objectId = type->Get(position)->_nObjectId;
      // Ids of 0 belong to entries already removed. Removal clears an entry in place and keeps it
      // in its list, so the positions and the count of this walk stay valid.
      if (objectId > 0 && COM_ID_CONTAINER::Contains(type->GetClassId(), objectId)) {
        const INDEX_CURSOR cursor(list, position);
        RemoveEntry(&cursor);
      }
    }
  }
}

void BIG_FILE::ReadIdxEntries() {
  // The count is dropped, so a corrupt index is not reported to the caller here; it shows as
  // lookups that find nothing.
  if (!_bIdmMode) _idx.ReadEntries();
}

// ---------------------------------------------------------------------------
// Retrieve log

bool BIG_FILE::OpenRetrieveLog() {
  if (g_retrieveLogStream) return true;
  KCORE::FILE_STREAM* stream = new KCORE::FILE_STREAM();
  const bool exists = FILES_MANAGER_ABC::IsFileExist(RETRIEVE_LOG);
  // An existing log is opened for update, which keeps its earlier lines; write mode serves only to
  // create a new one.
  const int32_t mode = exists ? KCORE::FILE_STREAM::MODE_UPDATE : KCORE::FILE_STREAM::MODE_WRITE;
  if (!stream->Open(RETRIEVE_LOG, mode | KCORE::FILE_STREAM::MODE_TEXT, KCORE::FILE_STREAM::WINDOW_SIZE, false,
                    false)) {
    delete stream;
    LogBareWarning();
    return false;
  }
  // Moves to the end so that new lines follow the old ones instead of overwriting them.
  stream->SeekTo(stream->GetSize());
  g_retrieveLogStream = stream;
  return true;
}

void BIG_FILE::CloseRetrieveLog() {
  if (!g_retrieveLogStream) return;
  g_retrieveLogStream->Close();
  delete g_retrieveLogStream;
  // Null marks the log as closed, so OpenRetrieveLog can open it again.
  g_retrieveLogStream = nullptr;
}

bool BIG_FILE::IsRetrieveLogOpen() { return g_retrieveLogStream != nullptr; }

void BIG_FILE::WriteRetrieveLog(const char* line) {
  // Depends on the open stream alone; the switch set by SetRetrieveLog is not looked at.
  if (g_retrieveLogStream && line) g_retrieveLogStream->PutLine(line);
}

// Only stores the switch. It neither opens nor closes the log, so callers pair it with
// OpenRetrieveLog themselves.
void BIG_FILE::SetRetrieveLog(bool on) { g_retrieveLog = on; }
bool BIG_FILE::IsRetrieveLog() { return g_retrieveLog; }

}  // namespace VYN

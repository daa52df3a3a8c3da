#pragma once
// A big file: the catalogue that says, for every object, in which part file
// it lies, at which offset and how many bytes it takes, plus the part files
// themselves and the set of languages its data was built for.
//
// Files, each the directory prefix + base name + a suffix:
//   index        ".idx"   (TableFile.h, IdxFile.h)
//   index image  ".idm"   used instead of the index when it exists and the
//                         authoring database is not connected
//   debug table  ".dbg"   (authoring only)
//   order file   ".ord"   named, never opened
//   part 0       ".dat";  part n (n >= 1) ".d" + n with at least two digits
//                         (X.d01, X.d02, ...), counted at construction while
//                         they exist.
//
// Language set: bit 0 "FRA", 1 "ENG", 2 "GER", 3 "ITA", 4 "SPA", 5 "JAP",
// 6 "UK" ("_UK" names bit 6 too).
//
// A catalogue that cannot be opened or read is a reported failure: Reload
// answers false and lookups find nothing. Once loaded, a catalogue is kept:
// object handles point into its entries.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/DataBank/DbgFile.h"
#include "KernelCom/Sources/DataBank/IdmFile.h"
#include "KernelCom/Sources/DataBank/IdxFile.h"
#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class DAT_FILE;

class BIG_FILE {
 public:
  static constexpr int32_t LANGUAGE_COUNT = 7;
  static constexpr const char* RETRIEVE_LOG = "BFRetrieve.log";

  explicit BIG_FILE(const VYN_STRING& name);
  BIG_FILE(const BIG_FILE&) = delete;
  BIG_FILE& operator=(const BIG_FILE&) = delete;
  ~BIG_FILE();

  // ---- catalogue ----
  // Opens the catalogue (the image, or the index), loads all its entries and
  // closes the file again.
  bool Reload();
  bool IsIdmMode() const { return _bIdmMode; }
  bool Find(INDEX_CURSOR* cursor, int32_t classId, int32_t objectId) const;
  // Entries carry no names: walks the class and answers false.
  bool FindByName(INDEX_CURSOR* cursor, int32_t classId, const char* name) const;
  // The index holds the object (false with the image).
  bool HasEntry(int32_t classId, int32_t objectId) const;
  bool HasDebugName(int32_t classId, const char* name) const;
  // First entry of a class / the next entry of the cursor's class; the
  // cursor becomes invalid past the last one.
  void BeginClass(INDEX_CURSOR* cursor, int32_t classId) const;
  void Advance(INDEX_CURSOR* cursor) const;
  IDX_ID* GetEntry(const INDEX_CURSOR* cursor) const;
  int32_t GetEntryObjectId(const INDEX_CURSOR* cursor) const;
  int32_t GetEntryOffset(const INDEX_CURSOR* cursor) const;
  int32_t GetEntrySize(const INDEX_CURSOR* cursor) const;
  int32_t GetLocationWordA(const INDEX_CURSOR*) const { return 0; }
  int32_t GetLocationWordB(const INDEX_CURSOR*) const { return 0; }
  // Number of entries of a class in the catalogue in use.
  int32_t GetClassEntryCount(int32_t classId) const;
  IDX_FILE& GetIdxFile() { return _idx; }
  IDM_FILE& GetIdmFile() { return _idm; }
  DBG_FILE& GetDbgFile() { return _dbg; }

  // ---- names ----
  const VYN_STRING& GetName() const { return _sName; }
  VYN_STRING& SetDirectory(const VYN_STRING& prefix);
  VYN_STRING& GetDirectory() { return _sDirectory; }
  int32_t GetPartCount() const { return static_cast<int32_t>(_parts.size()); }
  VYN_STRING BuildPartName(int32_t n) const;
  // base + ".dat" for part 0, base + ".d" + n (two digits at least) else.
  static VYN_STRING GetPartFileName(const VYN_STRING& base, int32_t n);
  VYN_STRING GetIdxPath() const;
  VYN_STRING GetIdmPath() const;
  VYN_STRING GetDbgPath() const;
  VYN_STRING GetOrdPath() const;
  VYN_STRING GetLastPartPath() const;
  // Appends the names of parts 0, 1, 2, ... of base while the file exists.
  static void ListPartFiles(const VYN_STRING& base, std::vector<VYN_STRING>& list);

  // ---- languages ----
  bool IsLanguageSet(const VYN_STRING& code) const;
  int32_t GetLanguageCount() const;
  // The code of the i-th language set, in bit order; unchanged outside.
  void GetLanguageAt(int32_t i, VYN_STRING& code) const;
  void SetLanguage(int32_t bit);
  void ClearLanguage(int32_t bit);
  void SetLanguages(int32_t set) { _nLanguages = set; }
  void ClearLanguages() { _nLanguages = 0; }
  int32_t GetLanguages() const { return _nLanguages; }
  // The bit of a language code; -1 for another code.
  static int32_t GetLanguageBit(const char* code);

  // ---- authoring ----
  // Opens the catalogue, every part and the debug table once; false (with a
  // warning naming what failed, everything closed again) on any failure.
  bool Open(bool shared);
  bool OpenPart(int32_t n, bool shared);
  bool OpenAllParts(bool shared);
  void CloseParts();
  void CloseAll();
  bool OpenDbgFile();
  DAT_FILE* GetPart(int32_t n) const;
  void DeleteIdmFile();
  void WriteLanguages();
  // Reads the entry's bytes from its part (opened on demand); answers the
  // count read, 0 when the entry or its part is not there.
  int32_t ReadObjectData(const INDEX_CURSOR* cursor, void* buffer, int32_t size);
  // Removes the entry from the index and the debug table (not with the
  // image).
  void RemoveEntry(const INDEX_CURSOR* cursor);
  // Removes every entry whose identity the object-id set holds.
  void PurgeListedEntries();
  // The index image is loaded and unloaded object by object.
  void LoadAndUnloadIdmObjects();
  // Reads the index's entries when the index is in use.
  void ReadIdxEntries();

  // ---- retrieve log ----
  static bool OpenRetrieveLog();
  static void CloseRetrieveLog();
  static bool IsRetrieveLogOpen();
  // Appends a line to the retrieve log when it is open.
  static void WriteRetrieveLog(const char* line);
  static void SetRetrieveLog(bool on);
  static bool IsRetrieveLog();

 private:
  // Opens the catalogue: the image when allowed and present, else the index.
  bool OpenCatalogue();
  VYN_STRING GetBase() const;

  VYN_STRING _sName;
  VYN_STRING _sDirectory;
  bool _bShared = false;
  IDM_FILE _idm;
  IDX_FILE _idx;
  DBG_FILE _dbg;
  std::vector<DAT_FILE*> _parts;
  int32_t _nLanguages = 0;
  bool _bIdmMode = false;
};

}  // namespace VYN

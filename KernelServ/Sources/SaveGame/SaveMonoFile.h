#pragma once
// SAVE_MONO_FILE: the save games of one save user at a time, in two files of
// the profile folder named after the user: the index "<user>.idx" (98,352
// bytes: version 2, slot size 1024, slot count 2048, the entries {size,
// first slot, name, checksum}, zeros, and the CRC-32 of all bytes before
// the last 4) and the data "<user>.dat" (2048 slots of 1024 bytes; a save
// occupies consecutive slots, placed first fit). An index read with another
// slot size keeps it while every save lies inside the data file; slots so
// large, or so small, that the data file has room for no save of a usual
// size (10 KiB) give way to the usual ones when every save starts where one
// does (else the pair goes aside as a damaged one). It also holds the current save game, as an object
// (KSERV::SAVE_GAME) and serialised in a buffer.
//
// Writes are jobs in a queue; one job at a time is written on a thread of
// its own while the game runs, and Step (once per frame, main thread) only
// polls the running one and starts the next. Operations that read first
// wait for the queue to empty. Nothing a player saved may be lost:
// - a save's data goes to slots that neither the index on disk nor any
//   index still queued uses, and is flushed to the disk; its index follows
//   as a new file, flushed and renamed over the old one. A resave goes to
//   free slots too: its old slots are free once the new index is in place.
//   Only when no free slots hold it is it written over its own slots (in
//   place when they suffice, else from the first gap that its old slots
//   make), and then, whenever they are slots of a copy that the index in
//   memory, on disk or queued names, a journal "<user>.resave" holding the
//   new data, the new index and the checksum of the index it was made over
//   is made durable first and removed once both are written. A resave whose
//   journal cannot be named, or whose index does not read when its journal
//   is sealed, is refused before anything is written over its old slots.
//   When either write fails the journal stays and completes the save at
//   the next load, save, delete or copy of the run; a journal found when its
//   user is selected is completed too (or, made for another sound index
//   than the one on disk, dropped; broken, kept aside as
//   "<user>.resave.damaged"), so that a stop at any moment
//   leaves the old save or the new one. A whole journal is never dropped
//   beside a damaged file: over a damaged or missing index its own index
//   completes the save (the damaged index moved aside and the data file
//   copied aside first, "<user>.idx.damaged", "<user>.dat.damaged"); beside
//   a data file of another size it goes aside with the pair at selection
//   ("<user>.resave.damaged") and is kept meanwhile. A completion that
//   fails at a selection refuses the user with its files as they are. A
//   journal whose save is written but which could not be removed is kept
//   too, and removed before the user's next save, delete or copy (refused
//   while it stays): left beside a later index, over a damaged one it
//   would bring back what that index changed. No
//   other index of the user is written while a journal is
//   kept: the writes of its saves queued behind the failed one are
//   cancelled, and a save, delete or copy that finds it still cannot be
//   completed is refused with the reason. Without room even so, or when the index would outgrow its file,
//   the save is refused (-7) and the old one stays. No save reaches past
//   the data file's fixed size.
// - a failed write (a full disk) is a warning naming the user, the file,
//   the save and the system's reason; it stays the result until the queue
//   is empty, so that a script waiting for the save reads it. A failed data
//   write cancels the index job queued behind it and puts the index in
//   memory back as it was; the indexes (and journals) queued after it name
//   the copy it was to replace instead; a failed index write leaves the
//   index on disk as it was, and once no index of the user is queued the
//   index in memory is the disk's again. Either way the earlier save stays,
//   and the next save tries again.
// - whole-file jobs (a new user's files, copies, the deferred image) replace
//   their file in one step, data before index. Deferred, only the saves of
//   a data file that the set makes anew go into its image; a save over its
//   own slots in a data file on disk is queued with its index and journal;
//   a save of the set loads from its queued write until the set is flushed.
//   Selecting another user inside a set, or deleting a user's saves, flushes
//   the set so far and writes it (the index of the user left included)
//   before the set goes on. The first failure inside a set (a write of the
//   set so far, a refusal; not a load or a list that finds no save) is the
//   answer of every call after it and, once the set ends (FlushDeferred,
//   CopyUser), of the queue that follows, as a failure of that queue would
//   be; its line names the saves not kept.
// - a selection refused with the user's files left as they are refuses the
//   saves and deletes of that user until another is selected.
// - a broken or truncated save, index or user file is refused with -8 and
//   the current game stays as it was; every refusal (-3, -8) logs one line
//   naming the user, the file and the save.
// - a data file that holds saves is never written over unless its index
//   was read: beside a missing or empty index it is renamed aside (to
//   "<user>.dat.damaged", then "...damaged2" ...) before a new user's files
//   are made. An index whose bytes are damaged (its checksum fails, or of
//   another size) is moved aside with its data file ("<user>.idx.damaged"
//   ...), and so is a data file of another size or none (it cannot hold the
//   saves its index names) with its index; the user is made anew, so that
//   the next save succeeds. Each is reported once with the user and the
//   files, before they move (a stop between the renames leaves files that
//   the next selection sets aside in turn); files set aside together share
//   one number, and a name past the folder's limit is shortened.
// - a save that fails its check at a load is copied aside with its index
//   before a save or delete of its name may free its slots; while it cannot
//   be, those are refused (-3). One copy serves a damage: a pair set aside
//   before whose index names the save and whose data file holds its bytes
//   as they are now is not copied again, start after start. Before the
//   first save into the data file after its index was read, every save the
//   index names is checked against the file. When one passes (or the file
//   holds only zeros) the file is the user's: the failing ones are copied
//   aside when they can be, and saves into free slots go on. When none
//   passes, an index that names no save included, the file may be another
//   user's, whose saves lie in the slots the index calls free: the pair is
//   copied aside (once for the same bytes), named in one line, or the save
//   is refused (-3). An index that names no save (the last one deleted,
//   inside a deferred set too) carries marks of the saves the index it
//   replaces named, whose bytes the data file holds: entries without a
//   name, which name no save to any reader, with their slots, sizes and
//   checksums. A mark that passes shows the file as the user's as a save
//   does, so that a stop or a failed write at any step of the delete leaves
//   the user saving, also without room for a copy aside; the next saves go
//   to slots the marks leave free while they can, until an index naming a
//   save takes the marks' place. The first save an index will name is
//   marked so before its data is written, inside a deferred set too unless
//   the set makes its data file anew (an index naming no save, with
//   the marks on disk and one of that save's slots, size and checksum):
//   its bytes, whole or written part way, lie where a mark lies, so that a
//   stop or a failed write before its index is in place leaves the file
//   known as the user's. A mark on disk whose bytes no longer pass (its
//   save written part way) is carried into the next index that names no
//   save, so that those bytes stay known as the user's across a later
//   stop. Without a mark that passes, the bytes a
//   user's own saves leave are cleared (zeros written in place) once the
//   index on disk names no save: after such a delete, and after a save
//   whose data was written but whose index was not. A journal completed at
//   a selection checks the data file the same way before it writes into
//   it.
// - one program writes a profile: the profile folder is locked (an
//   advisory lock) from a user's selection until no user is selected and
//   the queue is empty, or the storage ends. Only a lock another program
//   holds keeps this one out; a folder the system gives no lock for
//   another reason (a file system that keeps none, an input error) is
//   written without one, the reason said once. The lock holds the folder it
//   opened, and the files are written by path: at each selection and
//   before each write it is checked against the folder at the path (a
//   folder renamed away and replaced) and taken again there, or the write
//   refused (-3) while another program holds that one; a lock lost while
//   the folder was away is taken again before the next write. A user selected while another
//   program holds it is read (its selection answers 0; each load and list
//   reads its index as that program left it), but its saves, deletes and
//   copies are refused (-3) until it is selected again with the folder
//   free, each said in the log; nothing of the
//   folder is written meanwhile (no temporaries removed, no journal
//   completed, no file set aside or made).
// - an index or journal that cannot be read (no permission, an input
//   error) is no damage: the user is refused (-3, or -8 for a failed read),
//   named by the file and the system's reason, its saves are not written,
//   and nothing is moved or removed.
// - a user's index or data file that is a link or not a regular file (a
//   folder, a pipe) refuses the user (-3, named by its whole path); nothing is moved or
//   written through it. Anything but a regular file in the journal's place
//   is warned by name and left alone: the saves load and are saved, and
//   only a resave that would need a journal is refused (-3). A data file
//   with other names (hard links) gets a copy of its own at selection and
//   before a save; nothing is written in place into a file that other
//   names share.
// - the temporaries of whole-file writes ("<user>.dat.~XXXXX",
//   "<user>.idx.~XXXXX", "<user>.resave.~XXXXX") that a stopped process
//   left are removed when the first user of a run is selected
//   (RemoveLeftoverTemporaries); the journal of a user named like "pl.dat"
//   and a player's own copy named like "<user>.dat.backup" are none.
// - a queued write carries its user's slot size and paths: selecting
//   another user does not move it. Selecting a user whose files still have
//   writes queued (a new user's, a copy's) waits for them first.
//
// Result codes (also copied to the owner): 0 success, -1 a user file or save
// name is missing (or a user name is not a plain name), -3 a file did not
// open, -7 no room, -8 a file missing, of the wrong size, failing its
// checksum or failing its read; other values are transfer errors.
//
// User names become file names only when they hold no separator, no ".."
// and no control character; other names are refused with -1. Main thread
// only (the transfers run on their own threads and touch only their job).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace KCORE {
class MEM_STREAM;
}
namespace KSERV {
class SAVE_GAME;
}
struct SAVE_WRITE_JOB;

// What the storage needs of its owner (the save-game manager).
class SAVE_STORAGE_OWNER {
 public:
  virtual void SetResult(int32_t result) = 0;
  // The profile folder, ending with a separator (its directories created);
  // empty when there is none, and then no user's files are named: every
  // selection is refused, saying WhyNoProfileFolder.
  virtual void GetProfileFolder(VYN_STRING& out) = 0;
  virtual std::string WhyNoProfileFolder() { return "there is no profile folder"; }

 protected:
  ~SAVE_STORAGE_OWNER() = default;
};

struct SAVE_INDEX_ENTRY {
  int32_t firstSlot = 0;
  uint32_t size = 0;
  VYN_STRING name;
  // 4 bytes of CRC-32 (little-endian), none for a version-1 entry.
  std::vector<uint8_t> checksum;
};

class SAVE_MONO_FILE {
 public:
  static constexpr int32_t SLOT_SIZE = 1024;
  static constexpr int32_t SLOT_COUNT = 2048;
  static constexpr int32_t CHECKSUM_SIZE = 4;
  static constexpr int32_t INDEX_ENTRY_ROOM = 44;
  static constexpr int32_t INDEX_VERSION = 2;
  static constexpr int32_t DATA_FILE_SIZE = SLOT_SIZE * SLOT_COUNT;
  static constexpr int32_t LARGE_SAVE_SLOTS = 10;

  static constexpr int32_t RESULT_OK = 0;
  static constexpr int32_t RESULT_MISSING = -1;
  static constexpr int32_t RESULT_OPEN_FAILED = -3;
  static constexpr int32_t RESULT_NO_ROOM = -7;
  static constexpr int32_t RESULT_BAD_FILE = -8;

  explicit SAVE_MONO_FILE(SAVE_STORAGE_OWNER* owner);
  // Finishes the queued writes (a deferred set is flushed first).
  ~SAVE_MONO_FILE();
  SAVE_MONO_FILE(const SAVE_MONO_FILE&) = delete;
  SAVE_MONO_FILE& operator=(const SAVE_MONO_FILE&) = delete;

  // ---- the write queue ----
  // One step: collects a finished transfer or starts the next job. Answers
  // the last result (0 while nothing changed).
  int32_t Step();
  bool IsSaveFinish() const { return m_deferred || m_idle; }
  // Another program of the game held the profile folder when the current
  // user was selected (or took it since): the saves read, but nothing of
  // this program is kept there until the user is selected again with the
  // folder free.
  bool IsProfileHeldElsewhere() const { return !m_user.IsEmpty() && m_profileBusy; }
  // The result the owner holds after a call that answered code: inside a
  // deferred set that holds a failure, that failure until the set ends.
  int32_t OwnerResultFor(int32_t code) const { return m_inSet && m_setFailure != RESULT_OK ? m_setFailure : code; }
  // Steps until the queue is empty (nothing in deferred mode).
  void WaitQueue();
  int32_t GetQueuedJobCount() const { return static_cast<int32_t>(m_jobs.size()); }

  // ---- games ----
  int32_t NewGame(const VYN_STRING& name);
  // The current game (read back from the buffer when only serialised).
  COM_INSTANCE GetCurrentGame();
  void SetCurrentGameName(const VYN_STRING& name);
  const VYN_STRING& GetCurrentGameName() const { return *m_currentName; }
  int32_t SaveCurrentGame();
  // 1 when the save was read from the file.
  int32_t LoadGame(const VYN_STRING& name);
  void ClearCurrentGame();
  void FreeCurrentGame();
  bool IsGameExist(const VYN_STRING& name);
  bool DeleteGame(const VYN_STRING& name);
  void GetFirstGameName(VYN_STRING& out);
  void GetNextGameName(VYN_STRING& out);
  int32_t SwapSaveForOption();
  int32_t RestoreSaveAfterOption();
  int32_t GetSizeNeededForPrepare() const { return 0; }
  int32_t GetSizeNeededForLogin() const { return 0; }
  int32_t GetIndexFileSize() const { return (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (m_slotCount + 1); }
  int32_t GetSlotCount(int32_t bytes) const { return (bytes + m_slotSize - 1) / m_slotSize; }

  // ---- users ----
  void SetCurrentUser(const VYN_STRING& name);
  const VYN_STRING& GetCurrentUser() const { return m_user; }
  bool IsUserExist(const VYN_STRING& name);
  bool DeleteUserSaves(const VYN_STRING& name);
  void CopyUser(const VYN_STRING& name);
  void GetFirstUserName(VYN_STRING& out);
  void GetNextUserName(VYN_STRING& out);
  void BeginDeferred();
  // Ends the set: its writes are queued, and the first failure of the set
  // (a write of the set so far, made at a selection or a delete inside it)
  // stays its answer until the queue is empty.
  void FlushDeferred();
  bool IsDeferred() const { return m_deferred; }

  // Removes the temporaries that whole-file writes of a stopped process left
  // in the profile folder (each logged); answers how many went.
  int32_t RemoveLeftoverTemporaries();

  // ---- state ----
  int32_t GetLastResult() const { return m_lastResult; }
  bool IsIndexLoaded() const { return m_indexLoaded; }
  int32_t GetEntryCount() const { return static_cast<int32_t>(m_index.size()); }
  const SAVE_INDEX_ENTRY& GetEntry(int32_t i) const { return m_index[static_cast<size_t>(i)]; }
  KCORE::MEM_STREAM& GetCurrentBuffer() { return *m_currentBuffer; }

  // A plain user name: not empty, no separator, no "..", no control
  // character.
  static bool IsPlainUserName(const VYN_STRING& name);
  // The longest user name that a new user may take: every name derived from
  // it (its files and their temporaries) fits the folder's limit of a name.
  static constexpr int32_t LONGEST_NEW_USER_NAME = 255 - 14;
  // The image of an index (98,352 bytes with the constants above) with the
  // slot size; false, with nothing written, when the entries do not all fit.
  // The marks (of an index that names no save) follow the saves as entries
  // without a name: a deleted save's slots, size and checksum, which tie
  // the index to the bytes the user's saves leave in its data file.
  static bool BuildIndexImage(const std::vector<SAVE_INDEX_ENTRY>& entries, KCORE::MEM_STREAM& out,
                              int32_t slotSize = SLOT_SIZE, const std::vector<SAVE_INDEX_ENTRY>* marks = nullptr);
  // Reads an index image (an entry without a name is no save and is left
  // out): false (entries untouched) when its size, CRC, header or any entry
  // is wrong, when a save would lie past the data file with the index's slot
  // size or inside another's slots, or when two saves share a name. corrupt
  // tells a failed CRC apart;
  // slotSize (optional) receives the index's slot size, marks (optional)
  // the entries without a name that hold bytes and a checksum inside the
  // data file (see BuildIndexImage).
  static bool ParseIndexImage(const uint8_t* bytes, int32_t size, std::vector<SAVE_INDEX_ENTRY>& entries,
                              bool* corrupt, int32_t* slotSize = nullptr,
                              std::vector<SAVE_INDEX_ENTRY>* marks = nullptr);
  // The journal of a resave written over its own slots ("<user>.resave"):
  // "VYNRSAV2", int32 slot, int32 byte count n, uint32 base (the CRC-32 of
  // the index file it was made over, but its last 4 bytes), the new index
  // image, the n bytes of the save, and the CRC-32 of all bytes before it.
  // The older form "VYNRSAVE" has no base word.
  struct RESAVE_JOURNAL {
    int32_t slot = -1;
    int32_t slotSize = SLOT_SIZE;
    bool hasBase = false;
    uint32_t base = 0;
    // Inside the journal's bytes.
    const uint8_t* index = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
  };
  static void BuildResaveJournal(int32_t slot, uint32_t base, KCORE::MEM_STREAM& index, KCORE::MEM_STREAM& data,
                                 KCORE::MEM_STREAM& out);
  // Puts another base into a journal that BuildResaveJournal made.
  static void SealResaveJournal(uint32_t base, KCORE::MEM_STREAM& journal);
  // False unless the journal is whole: its CRC, an index image that reads,
  // a save inside the data file with the index's slot size, and an entry of
  // that index naming exactly this save (its slot, size and checksum).
  static bool ParseResaveJournal(const uint8_t* bytes, int64_t size, RESAVE_JOURNAL& out);
  // First fit of n slots among the used ranges {first, count}.
  static int32_t FindFreeSlots(std::vector<std::pair<int32_t, int32_t>> used, int32_t n);
  static uint32_t Checksum(const void* bytes, int32_t size);
  // The result of a file that did not open or write (the file layer's
  // error word) or did not read (-3, -8) for the system's error.
  static int32_t TransferResult(int error);
  static int32_t UnreadResult(int error);
  // The stored files' 32-bit words, little-endian.
  static void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  static uint32_t GetWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
  }

 private:
  struct TRANSFER;

  void SetLastResult(int32_t result) { m_lastResult = result; }
  void CopyResultToOwner();
  bool UserPath(const VYN_STRING& user, const char* extension, VYN_STRING& out);
  // A user's pair of files, its index and its data file (UserPath each):
  // false when either cannot be named.
  bool UserFiles(const VYN_STRING& user, VYN_STRING& indexPath, VYN_STRING& dataPath);
  // The whole path of a user's file for messages and checks, also when
  // UserPath refuses it (a link on the way).
  std::string NamedPath(const VYN_STRING& user, const char* extension);
  // save names the operation's save in a refusal's line.
  bool LoadIndex(const VYN_STRING& save = VYN_STRING());
  // One line for a refusal: the result, the user, the file, the save, the
  // reason when one is given, and what follows for the player from the
  // operation refused.
  void LogRefusal(const char* extension, const VYN_STRING& save, const char* reason = nullptr);
  // The operation under way, for what its refusals say follows.
  enum OPERATION : int32_t { OPERATION_NONE = 0, OPERATION_SELECT, OPERATION_SAVE, OPERATION_LOAD, OPERATION_DELETE,
                             OPERATION_COPY };
  // hasFiles: the user has files in the folder (a refused selection of a
  // new user leaves none to stay as they are).
  static const char* WhatFollows(OPERATION operation, bool hasFiles);
  // Whether any file of the current user (index, data file, journal) is in
  // the folder.
  bool UserHasFiles();
  // Refuses (-3, logged with the whole path) the current user while its
  // index or data file is a link or not a regular file; nothing is moved.
  bool RefuseUnusableFiles(const VYN_STRING& save);
  // At selection and before a save: a data file that shares its bytes with
  // other names (hard links) is given a copy of its own before anything is
  // written into it; false (-3, logged) when the copy cannot be made.
  bool SeparateSharedDataFile();
  // Why the place of the user's journal cannot hold one ("it is a link",
  // "it is not a regular file"); null when it is free or a regular file.
  const char* JournalPlaceTaken();
  // A selection refused with the user's files left as they are: the
  // result stays the user's until another is selected.
  void RefuseSelection();
  // Refuses (logged, copied to the owner) an operation that would write the
  // files of a user whose selection was refused.
  bool RefusedAtSelection(const VYN_STRING& save);
  // At selection: a damaged index or data file (damaged names it: ".idx" or
  // ".dat") is moved aside with the other file of the pair and, with
  // withJournal, the journal beside them ("<file>.damaged", ...), the data
  // first; reported once in one line that begins with what and ends with
  // backAgain (how the player may play the kept saves again; by default,
  // for a damaged index, that they cannot be: put back, it would go aside
  // again); false (-8) when they cannot be moved.
  bool KeepDamagedFilesAside(const char* damaged, const std::string& what, bool withJournal,
                             const std::string& backAgain = std::string());
  // How the saves of the current user's data file set aside for its size
  // (dataSize bytes, -1 for none) may be played again: put back as it is,
  // it goes aside again. Of a cut file, only the saves its index places
  // whole in the bytes kept, named; none, it offers no step.
  std::string DataFileBackAgain(int64_t dataSize);
  // The names of files set aside together: "<file>.damaged", else
  // "<file>.damaged2", ..., the first number that no name of the set uses,
  // each shortened to the folder's limit of a name when it would pass it.
  static std::vector<std::string> AsideNames(const std::vector<VYN_STRING>& paths);
  // Renames the file to the aside name.
  static bool MoveAside(const VYN_STRING& path, const std::string& aside);
  // A save that failed its check at a load: the user's data file and index
  // as they are are copied aside together (once a damage, see
  // CopyPairAside); said receives the sentence that tells where, or why they
  // could not be. False when they could not be copied.
  bool KeepFailedSaveAside(const SAVE_INDEX_ENTRY& entry, std::string& said);
  // Copies the user's data file and index aside together ("<file>.damaged",
  // ...), unless a pair set aside before holds the same damage: with entry,
  // its index names the entry and its data file holds the entry's bytes as
  // the user's does now; without, both hold the same bytes as the user's.
  // said receives the sentence that tells where, or why they could not be.
  bool CopyPairAside(const SAVE_INDEX_ENTRY* entry, std::string& said);
  // The pair set aside before that holds the same damage (as CopyPairAside
  // tells it): false when none does.
  bool FindKeptPair(const SAVE_INDEX_ENTRY* entry, std::string& dataAside, std::string& indexAside);
  // The entries (slots of slotSize) whose saves the data file's bytes do not
  // hold go to failing; answers whether the bytes show the file is the
  // user's own, so that the slots its index calls free hold no other's
  // saves: one save at least passes its check, or the file holds nothing
  // but zeros.
  // A mark of the index (a deleted save's bytes, or the slots of a save
  // written after it, see BuildIndexImage) that passes shows it as a save
  // does; so do bytes that lie only where the marks lie, zeros elsewhere.
  static bool DataFileIsOwn(const std::vector<uint8_t>& bytes, const std::vector<SAVE_INDEX_ENTRY>& entries,
                            int32_t slotSize, std::vector<const SAVE_INDEX_ENTRY*>& failing,
                            const std::vector<SAVE_INDEX_ENTRY>& marks = {});
  // Whether the entry's bytes in the data file's bytes (slots of slotSize)
  // pass its checksum.
  static bool EntryPasses(const std::vector<uint8_t>& bytes, const SAVE_INDEX_ENTRY& entry, int32_t slotSize);
  // Whether the entry's bytes in the data file's bytes are all zeros (an
  // entry outside them is not).
  static bool SlotsHoldOnlyZeros(const std::vector<uint8_t>& bytes, const SAVE_INDEX_ENTRY& entry, int32_t slotSize);
  // Before an index that names no save is written: it takes the marks of
  // the saves that the index on disk names (or of its own marks) whose
  // bytes the data file holds, so that the bytes they leave are known as
  // the user's own across a stop; with one, the data file need not be
  // cleared after it. Its own marks over bytes that no longer pass are
  // kept as they are.
  void MarkOwnLeftovers(SAVE_WRITE_JOB& index);
  // Before the data of a save that the first index naming a save will
  // name: queues an index that names no save with a mark of the save's
  // entry (see SAVE_WRITE_JOB::marksSave); false when it cannot be queued.
  // With before (the save's data job), it goes before every queued job
  // instead, into the index of that save's user.
  bool QueueSaveMark(const SAVE_INDEX_ENTRY& entry, const SAVE_WRITE_JOB* before = nullptr);
  // Before the save's data job at the front of the queue is written: while
  // the index on disk of the save's user (the selected one or another)
  // names no save and has no mark of that save's slots, an index marking
  // them is queued before it (QueueSaveMark).
  void MarkSaveAboutToBeWritten();
  // Before a data file whose owner its bytes do not show is written: it is
  // copied aside with its index, and the saves of entries that fail are
  // remembered as kept there. what begins the sentence said; false (with
  // said telling why) when the copy could not be made.
  bool KeepForeignDataFileAside(const std::vector<const SAVE_INDEX_ENTRY*>& failing, const std::string& what,
                                std::string& said);
  // Holds the profile folder for this program's writes (an advisory lock,
  // taken at a user's selection): false only while another program of the
  // game holds it. A folder the system gives no lock for another reason (it
  // does not open, its file system keeps no locks, an input error) is
  // written as it is, the reason logged once.
  bool HoldProfile();
  // The owner's profile folder: false (folder empty, whyNone told why) when
  // there is none.
  bool ProfileFolder(VYN_STRING& folder, std::string* whyNone = nullptr);
  // Before an operation that may write into the profile folder (a save, a
  // delete, a copy): the lock still holds the folder at the path, or is
  // taken again there. While another program holds that folder, the
  // operation is refused (-3, logged and copied to the owner) before
  // anything is read for it or written, and the user's saves are refused
  // as at a busy selection (true).
  bool RefusedWhileHeldElsewhere(const VYN_STRING& save);
  // Lets the profile folder go once no user is selected and nothing is
  // queued.
  void ReleaseProfileWhenIdle();
  // Before a save or a delete of the name frees the slots of a save that
  // failed its check: its bytes are kept aside first. False, with the
  // operation refused (logged and copied to the owner), when they cannot be.
  bool SettleFailedSave(const VYN_STRING& save);
  // Before the first save into the data file since its index was read: the
  // saves the index names are checked against the file's bytes (a data file
  // swapped with another user's holds other saves). Failing ones are kept
  // aside with the index first, named in one line; false, with the save
  // refused (logged and copied to the owner), when they cannot be.
  bool CheckDataFileHoldsItsSaves(const VYN_STRING& save);
  // Whether slots of the size leave the data file room for no save of a
  // usual size (LARGE_SAVE_SLOTS slots of SLOT_SIZE bytes).
  static bool LeavesNoRoom(int32_t slotSize);
  // Counts the entries in slots of SLOT_SIZE bytes instead of slotSize:
  // false (entries untouched) unless every save starts where such a slot
  // does.
  static bool TakeUsualSlots(std::vector<SAVE_INDEX_ENTRY>& entries, int32_t slotSize);
  // The slots a save may use: the slot count, fewer when the data file
  // cannot hold that many of the slot size.
  int32_t UsableSlotCount() const;
  void ClearIndex();
  // Inside a deferred set, a selection or a delete writes the set so far
  // and waits for it; the set goes on.
  void WriteSetSoFar();
  // CopyUser once the set is left: the user's files copied.
  void CopyUserFiles(const VYN_STRING& name);
  // The jobs of the set are queued (FlushDeferred without ending the set).
  void QueueDeferredJobs();
  // Deferred: the current user's index as the set leaves it is queued
  // (WriteIndex), clearing the data file when the set deleted its last
  // saves.
  bool WriteIndexOfSet();
  // A deferred set ends (flushed, or left by CopyUser): its first failure
  // becomes the result of the queue that follows it.
  void EndSet();
  // A write failed: inside a deferred set, the first failure is the set's.
  void NoteSetFailure(int32_t result, const SAVE_WRITE_JOB* job);
  // While another program holds the profile folder, that program writes
  // the user's index: a load or a list reads it again, as that program left
  // it.
  void ReadIndexAgainWhileBusy();
  // Queues the index image of the entries in memory: false (nothing queued)
  // in deferred mode (unless evenDeferred), while the index is not loaded,
  // and while a journal is kept.
  bool WriteIndex(bool evenDeferred = false);
  // Deferred, whether the current user's data file is made anew by the
  // set (its image queued): its saves are written into the image.
  bool IntoDeferredImage();
  void InsertEntry(SAVE_INDEX_ENTRY entry);
  int32_t FindEntry(const VYN_STRING& name) const;
  // The slots that the index in memory, the index on disk and every queued
  // index use.
  // Slots of entries named except are left out.
  std::vector<std::pair<int32_t, int32_t>> UsedSlots(const VYN_STRING* except = nullptr) const;
  void Enqueue(std::unique_ptr<SAVE_WRITE_JOB> job);
  // Puts the journal of a save written over its own slots before its data
  // job and queues the journal's removal after its index job; false, with
  // nothing queued, when the journal cannot be named.
  bool QueueResaveJournal(SAVE_WRITE_JOB& save, SAVE_WRITE_JOB& index);
  // The journal at the front of the queue is sealed with the checksum of
  // its user's index on disk; when that index does not read, the journal
  // and the writes it guards are refused before anything is written (false).
  bool SealFrontJournal();
  enum JOURNAL_OUTCOME : int32_t {
    JOURNAL_NONE = 0,   // no journal (or something else in its place, left alone)
    JOURNAL_COMPLETED,  // its save written, the journal removed
    JOURNAL_DROPPED,    // broken or made for another index: removed
    JOURNAL_KEPT,       // whole, but its writes failed: kept for a later try
    JOURNAL_UNREAD,     // it or the index does not read: kept, the user refused
    JOURNAL_SET_ASIDE,  // whole beside a damaged data file: moved aside with the pair
  };
  // A journal that a stopped re-save left: a whole one is written to the
  // data and index files, a broken one is dropped; either is removed. Over
  // an index that is damaged or missing, the journal's own index completes
  // the save (the damaged index kept aside, the data file copied aside
  // first). Beside a data file of another size it cannot complete its save:
  // at selection it goes aside with the pair, else it is kept. One that
  // cannot be completed now is kept (m_journalKept); with refusedSave its
  // line refuses that save's operation. Anything but a regular file in its
  // place is warned and left alone.
  JOURNAL_OUTCOME CompleteStoppedResave(const VYN_STRING* refusedSave, bool atSelection = false);
  // Writes the journal's save and index over a damaged (or missing) index:
  // the data file copied aside and the index moved aside first.
  // keptAside receives what was set aside, also when a later step fails.
  bool CompleteOverDamagedIndex(const RESAVE_JOURNAL& journal, const VYN_STRING& journalPath, bool indexExists,
                                std::string& keptAside);
  // Removes a journal whose save is settled (completed, or made for another
  // index): false, the journal kept (m_journalKept) and logged (refusing
  // refusedSave's operation when given), when it stays.
  bool RemoveSettledJournal(const VYN_STRING& journalPath, const VYN_STRING* refusedSave);
  JOURNAL_OUTCOME KeepUnreadJournal(const char* extension, int error, const VYN_STRING* refusedSave);
  // A journal kept by a failed write of this run, completed before the next
  // save or load (the index read again when it was).
  void CompleteKeptJournal();
  // Before any write of the user's index (a save, a delete, a copy): a kept
  // journal is completed first. False, with the operation refused (logged
  // and copied to the owner) and the journal kept, when it cannot be.
  bool SettleKeptJournal(const VYN_STRING& save);
  // After a guarded write failed: the journal's removal is dropped and, once
  // it is on disk, it is kept for CompleteKeptJournal.
  void KeepResaveJournal(const SAVE_WRITE_JOB& failed);
  // A write of the queue failed (the job is off the queue): the writes it
  // guards or pairs go with it, and the index in memory and the writes
  // queued behind it no longer name a copy that was never written; once no
  // index of the current user is queued (and no journal is kept), the index
  // in memory is the one on disk.
  void AfterFailedWrite(std::unique_ptr<SAVE_WRITE_JOB> job);
  // The save's data was not written: its entry gives way to the one it
  // replaced in the index in memory and in every index queued behind it.
  void ForgetUnwrittenSave(const SAVE_WRITE_JOB& save);
  // A whole data file (a new user's, a copy's, the deferred image) was not
  // made: the writes of its index and into it queued behind it are dropped.
  void ForgetUnmadeDataFile(const SAVE_WRITE_JOB& image);
  // Drops the queued writes of the user's saves (data, index, journal),
  // the index in memory forgetting them, when a kept journal must be
  // completed before any other index is written.
  void CancelQueuedSaves(const VYN_STRING& user);
  static bool SameEntry(const SAVE_INDEX_ENTRY& a, const SAVE_INDEX_ENTRY& b);
  // Replaces the entry the save placed by the one it replaced (or removes
  // it); true when the entries held it.
  static bool RestorePrevious(std::vector<SAVE_INDEX_ENTRY>& entries, const SAVE_WRITE_JOB& save);
  static void InsertInOrder(std::vector<SAVE_INDEX_ENTRY>& entries, SAVE_INDEX_ENTRY entry);
  // The user's index file as it is on disk: false when it is missing,
  // larger than an index or does not read; unreadError receives the
  // system's error when it is there but its read failed (else 0).
  bool ReadIndexFile(const VYN_STRING& user, std::vector<uint8_t>& bytes, int& unreadError);
  // The CRC-32 of the user's index file but its last 4 bytes (0 when it
  // does not read): the journal's base. unreadError as ReadIndexFile.
  uint32_t IndexFileChecksum(const VYN_STRING& user, int* unreadError = nullptr);
  void StartNextJob();
  // Before the front job is written: the profile lock still holds the
  // folder at the path, or is taken again on the one there now. False, the
  // job refused (-3, logged) and the user's saves refused as at a busy
  // selection, when another program holds that folder.
  bool WriteIntoHeldProfile();
  // Queues, before every other job, the zeros that clear the data file of
  // the index job's user: its index on disk names no save.
  void ClearDataFileAfter(const SAVE_WRITE_JOB& index);
  // Collects the running transfer once it has finished (waiting for it when
  // block is set); true when none is running afterwards.
  bool CollectTransfer(bool block);
  void ReleaseCurrentGameObject();
  // The current game from the current buffer: false (-8, nothing changed)
  // when the bytes are not a game.
  bool ReadCurrentGameFromBuffer();
  void SerialiseCurrentGame();
  // The keys under which the handle records a saved game names are kept:
  // the current buffer's, and a save file's of this user.
  std::string BufferKey() const;
  std::string SaveKey(const VYN_STRING& name) const;
  // The beginning of the keys of every save file of a user.
  std::string UserSavesKey(const VYN_STRING& user) const;
  // The main or the option buffer with its name becomes the current one.
  void SelectBuffer(KCORE::MEM_STREAM* buffer, VYN_STRING* name);
  // The whole file: false when it is missing or does not read, with the
  // result (-3 when it does not open, -8 when its read fails) and the
  // system's reason.
  bool ReadWholeFile(const VYN_STRING& path, std::vector<uint8_t>& out, int32_t& result, std::string& reason);

  static bool IsCutShortUser(int64_t indexSize);

  SAVE_STORAGE_OWNER* m_owner;
  COM_INSTANCE m_currentGame;
  std::unique_ptr<KCORE::MEM_STREAM> m_mainBuffer;
  std::unique_ptr<KCORE::MEM_STREAM> m_optionBuffer;
  KCORE::MEM_STREAM* m_currentBuffer;
  VYN_STRING m_mainName;
  VYN_STRING m_optionName;
  VYN_STRING* m_currentName;
  std::vector<SAVE_INDEX_ENTRY> m_index;
  // The entries of the index file as the last finished index write (or the
  // last load) left it.
  std::vector<SAVE_INDEX_ENTRY> m_diskIndex;
  // The marks of that index (one that names no save): slots that hold the
  // bytes showing the data file is the user's; a save goes elsewhere while
  // it can.
  std::vector<SAVE_INDEX_ENTRY> m_diskMarks;
  bool m_indexLoaded = false;
  // The saves of the index read were checked against the data file.
  bool m_dataFileChecked = false;
  std::unique_ptr<TRANSFER> m_transfer;
  bool m_idle = true;
  bool m_deferred = false;
  int32_t m_iteration = 0;
  int32_t m_lastResult = 0;
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> m_jobs;
  VYN_STRING m_user;
  int32_t m_slotCount = SLOT_COUNT;
  int32_t m_slotSize = SLOT_SIZE;
  bool m_temporariesSwept = false;
  // The first failure of the jobs queued since the last save began; the
  // result until the queue is empty.
  int32_t m_queueFailure = 0;
  // From BeginDeferred to the set's end (FlushDeferred or CopyUser), also
  // while a selection or a delete inside it writes the set so far.
  bool m_inSet = false;
  // The first failure of the set's writes, and the saves they did not keep:
  // the set's answer until its end, then the result of the queue after it.
  int32_t m_setFailure = 0;
  std::string m_setUnkept;
  std::string m_setUndeleted;
  // The saves of the current user deleted in the set since its index was
  // last queued.
  std::vector<VYN_STRING> m_deletedInSet;
  // A re-save journal that a failed write left on disk, or that could not
  // be read or completed; while it is kept, the user's index is not written.
  bool m_journalKept = false;
  // The saves of this run that failed their check: the user, the entry and
  // where their bytes were copied (empty while they could not be).
  struct FAILED_SAVE {
    VYN_STRING user;
    SAVE_INDEX_ENTRY entry;
    std::string keptAs;
  };
  std::vector<FAILED_SAVE> m_failedSaves;
  OPERATION m_operation = OPERATION_NONE;
  // The result that refused the current user's selection (0: none); its
  // saves and deletes are refused with it, its files left for the next
  // start.
  int32_t m_selectionRefused = 0;
  // The lock on the profile folder that this program holds (-1: none).
  int m_profileLock = -1;
  // Why the system gave no lock at the last try (errno; 0 when it gave one
  // or another program held it), said once a reason.
  int m_lockError = 0;
  // The current user's selection was refused because another program of
  // the game holds the profile folder: its saves are read, never written.
  bool m_profileBusy = false;
  // Why the kept journal could not be completed, as a result and a text.
  int32_t m_journalResult = 0;
  std::string m_journalReason;
};

}  // namespace VYN

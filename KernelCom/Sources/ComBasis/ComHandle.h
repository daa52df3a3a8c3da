#pragma once
// The per-object record.
//
// Every object known to the running program, loaded or not, has one
// COM_HANDLE: its identity, its place in its class's handle table, its flags,
// the count of references held on it, where its data lies (the catalogue
// entry of its database), its instance (null while not instantiated) and its
// database. References (COM_INSTANCE) count on the handle; the last one
// released unloads the object and frees the handle at once.
//
// Loading on demand: the first GetCommunicator instantiates the object
// through its class descriptor (method 0 with the handle) and queues a read
// task over the object's bytes; the read task hands them to the chunk
// readers (ReadChunksReportMissing) and marks the handle loaded. Priority 0
// waits for the read (pumping the read tasks), 1 and 2 return at once.
//
// Stored data of an object: chunks back to back, each 8 tag bytes
// ('_'-padded), a 32-bit version, a 32-bit data size and the data. The
// embedded form (an object inside another object's stream) is a chunk count,
// then per chunk the tag, the version and the data, with no size.
//
// Handles come from one pool in the engine heap (low 4 GB), so that a
// reference holds the handle's address in 4 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/RetiredWords.h"

namespace VYN {

class DATABASE;
class MEM_POOL_HEADER;
class VYN_STRING;
struct IDX_ID;

namespace KCORE {
class FILE_ABC;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR;
class CLASS_DESCRIPTOR;
class READ_TASK;
}  // namespace KCOM

class COM_HANDLE {
 public:
  // Flags.
  static constexpr uint16_t FLAG_DATABANK_OBJECT = 0x0001;
  static constexpr uint16_t FLAG_DYNAMIC_OBJECT = 0x0002;
  static constexpr uint16_t FLAG_LOADED = 0x0004;
  // A script was handed the handle's word (see MarkScriptWord).
  static constexpr uint16_t FLAG_SCRIPT_WORD = 0x0008;
  // The instance lives inside a databank's image (the databank owns it).
  static constexpr uint16_t FLAG_IN_DATABANK_IMAGE = 0x0010;
  static constexpr uint16_t FLAG_UNLOADING = 0x0020;
  static constexpr uint16_t FLAG_RELEASED = 0x0040;
  static constexpr uint16_t FLAG_READ_QUEUED = 0x0080;
  // A release that leaves a count calls the release watch (WatchReleases).
  static constexpr uint16_t FLAG_RELEASE_WATCHED = 0x0100;
  static constexpr uint16_t FLAG_PROTECTED = 0x0200;
  // The last read of the object failed (bad data, a chunk without reader, a
  // failed transfer): the object is not loaded, and waits for it end.
  static constexpr uint16_t FLAG_READ_FAILED = 0x0400;

  static constexpr uint32_t MAX_REFERENCE_COUNT = UINT32_MAX;

  // Identity, no links, flags 0, count 0, no index record, no instance; the
  // database's kind sets the databank or dynamic flag.
  static COM_HANDLE* Create(DATABASE* database, int32_t classId, int32_t objectId);
  // Returns the record to the pool, with no other effect. A record whose
  // word a script was handed is retired instead: freed (no live handle, a
  // freed record to IsFreedHandleRecord) but handed out to no other object
  // until a sweep finds no word of it in script memory
  // (RETIRED_HANDLE_SWEEP) or ReturnRetiredComHandles, so that a word a
  // script kept never names a later object.
  static void Destroy(COM_HANDLE* handle);
  // True when the address is a live record of the handle pool (an address
  // inside the pool off a record's start, or a freed record, is not).
  static bool IsHandleAddress(const void* address);

  COM_HANDLE(const COM_HANDLE&) = delete;
  COM_HANDLE& operator=(const COM_HANDLE&) = delete;

  // ---- identity and bookkeeping ----
  const COM_ID& GetComId() const { return m_id; }
  int32_t GetClassId() const { return m_id.GetClassId(); }
  int32_t GetObjectId() const { return m_id.GetObjectId(); }
  // Handles keep no names: the shared empty string.
  const VYN_STRING& GetName() const;

  DATABASE* GetDatabase() const { return m_database; }
  // Stores the database and, when not null, sets the kind flags from it.
  void SetDatabase(DATABASE* database);
  IDX_ID* GetIndexRecord() const { return m_pIdxId; }
  void SetIndexRecord(IDX_ID* record) { m_pIdxId = record; }
  // The part file that holds the object's stored bytes: null without a
  // database, an index record, or when the part is not open.
  KCORE::FILE_ABC* GetPartFile() const;

  // Count + 1; a count at its maximum stays there (reported): it never wraps.
  void AddReference() {
    if (m_referenceCount == MAX_REFERENCE_COUNT) {
      ReportCountAtLimit();
      return;
    }
    ++m_referenceCount;
  }
  uint32_t GetReferenceCount() const { return m_referenceCount; }
  // Count - 1; at 0 the object is unloaded and the record freed (the handle
  // must not be used afterwards). Answers the remaining count. On a watched
  // handle a release that leaves a count goes through the release watch,
  // which may let the object go too: the handle is not used after a release
  // that did not answer a count above 1.
  uint32_t Release();
  // The one door that every release of a watched handle leaving a count
  // passes, wherever the count was held (a member, a call's own hold, a
  // restart): objects that hold one another (a node and its children) find
  // there whether what is left is held only by themselves, and let it go.
  // It answers whether the handle was let go (it must not be used then).
  using RELEASE_WATCH = bool (*)(COM_HANDLE& handle);
  static void SetReleaseWatch(RELEASE_WATCH watch);
  // From now on this handle's releases pass the watch (one flag: the
  // releases of unwatched handles cost nothing more).
  void WatchReleases() { m_flags = static_cast<uint16_t>(m_flags | FLAG_RELEASE_WATCHED); }
  // Whether an instance is being destroyed now: its destructor, or the
  // release that destroys it and frees its record, is on the native stack.
  // Script code never runs there (it could take the dying object again):
  // what would run it leaves it for later.
  static bool IsDestroying();
  // A destruction for the life of the scope (every place that runs an
  // instance's destructor opens one).
  class DESTROYING {
   public:
    DESTROYING();
    ~DESTROYING();
    DESTROYING(const DESTROYING&) = delete;
    DESTROYING& operator=(const DESTROYING&) = delete;
  };

  // ---- the counts scripts' storage holds ----
  // Of the reference count, the part that scripts' storage holds (a
  // reference slot a script bound, a reference result or out-argument the
  // engine handed a script, an event's reference argument): raised where
  // such a slot takes its count, lowered where it gives one back. A script
  // can copy a reference's word without its count (a byte copy); a release
  // through such a word finds no count of the scripts' to give back and
  // leaves the count alone, so that scripts never give back the counts the
  // engine holds. Saturates rather than wraps.
  void AddScriptHold() {
    if (m_scriptHolds != MAX_REFERENCE_COUNT) ++m_scriptHolds;
  }
  // One count of the scripts' given back: false, nothing changed, when the
  // scripts hold none.
  bool TakeScriptHold() {
    if (m_scriptHolds == 0) return false;
    --m_scriptHolds;
    return true;
  }
  uint32_t GetScriptHoldCount() const { return m_scriptHolds; }

  uint16_t GetFlags() const { return m_flags; }
  bool HasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint16_t flag, bool on) {
    if ((flag & FLAG_LOADED) != 0) NoteInstanceChange();
    m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
  }
  bool IsDatabankObject() const { return HasFlag(FLAG_DATABANK_OBJECT); }
  bool IsDynamicObject() const { return HasFlag(FLAG_DYNAMIC_OBJECT); }
  bool IsLoaded() const { return HasFlag(FLAG_LOADED); }
  bool IsUnloading() const { return HasFlag(FLAG_UNLOADING); }
  bool IsReleased() const { return HasFlag(FLAG_RELEASED); }
  bool IsReadQueued() const { return HasFlag(FLAG_READ_QUEUED); }
  bool IsReadFailed() const { return HasFlag(FLAG_READ_FAILED); }
  bool IsProtected() const { return HasFlag(FLAG_PROTECTED); }
  // Made wherever the handle's word enters script memory (a reference a
  // script makes, binds or copies, a reference result or out-argument of an
  // engine method, an event's reference argument...): the record is then
  // never reused while the script machine runs (see Destroy). One OR on
  // paths that write the word anyway; the engine's own handles stay
  // unmarked and are reused at once.
  void MarkScriptWord() { m_flags = static_cast<uint16_t>(m_flags | FLAG_SCRIPT_WORD); }
  bool IsScriptWord() const { return HasFlag(FLAG_SCRIPT_WORD); }
  // The databank and dynamic flags exclude each other.
  void SetDatabankObject(bool on);
  void SetDynamicObject(bool on);
  void SetUnloading(bool on) { SetFlag(FLAG_UNLOADING, on); }
  void SetReleased(bool on) { SetFlag(FLAG_RELEASED, on); }
  // Loaded set, read queued and read failed cleared: the end of a good read.
  void MarkLoaded();
  // Read queued cleared, read failed set, loaded left clear.
  void MarkReadFailed();

  // Class id and object id set, a database, and not loaded without instance.
  bool IsValid() const;

  // ---- class table links (kept by COMMUNICATOR_DESCRIPTOR) ----
  COM_HANDLE* GetPreviousInBucket() const { return m_previous; }
  COM_HANDLE* GetNextInBucket() const { return m_next; }
  void SetPreviousInBucket(COM_HANDLE* handle) { m_previous = handle; }
  void SetNextInBucket(COM_HANDLE* handle) { m_next = handle; }

  // ---- instance ----
  // The head of the instance chain, or null: no loading.
  KCOM::COMMUNICATOR* GetInstance() const { return m_instance; }
  void SetInstance(KCOM::COMMUNICATOR* instance) {
    NoteInstanceChange();
    m_instance = instance;
  }
  // A count that moves whenever some handle's instance or instance chain,
  // or its loaded flag, may have changed, or copy mode was turned on or off:
  // what was found through handles without loading anything still holds
  // while it stays the same.
  static uint64_t GetInstanceEpoch() { return s_instanceChanges; }
  static void NoteInstanceChange() { ++s_instanceChanges; }
  // The object, instantiated and queued for reading on demand. Priority 0
  // waits for the read; 1 and 2 return the instance at once. Null when the
  // class has no communicator descriptor.
  KCOM::COMMUNICATOR* GetCommunicator(int32_t priority = 0);
  // Queues the read of the object's data (databank objects only).
  void PushReadTask(int32_t priority);
  // Whether the bytes the catalogue entry gives the object lie in its part
  // file, so that a buffer of their size may be asked for: false, warned
  // naming the part file and the object, for a negative offset or size, a
  // range past the end of the file or a part file that is not open (the
  // read is then marked failed; nothing is read or allocated for it).
  bool HoldsStoredRange();
  // The read of a container's child, queued under the parent's read.
  void AppendReadTask(KCOM::READ_TASK* parent);
  // DestroyInstance, then GetCommunicator(0).
  void Reload();
  // One step of a databank's processing on the instance (databank-read
  // classes); answers whether the databank is complete.
  bool LoadPartitionIfStreamed(int32_t argument);
  // The instance's own descriptor answers (false without instance).
  bool IsContainerClass() const;
  bool IsPartitionClass() const;
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent);
  void LoadAndQueueChildren(KCOM::READ_TASK* parent);
  void NotifyContainerLoaded();

  // Unloads now, whatever the count; the handle stays.
  void Unload();
  // Destroys the instance (or unlinks a databank image's chain).
  void DestroyInstance();

  // ---- instance chain ----
  KCOM::COMMUNICATOR* GetFirstCopy() const;
  int32_t GetCopyCount() const;
  bool IsInChain(const KCOM::COMMUNICATOR* communicator) const;
  void AppendCopy(KCOM::COMMUNICATOR* communicator);
  void RemoveCopy(KCOM::COMMUNICATOR* communicator);

  // ---- chunks ----
  // The full read: every chunk to its reader. A chunk without reader, or a
  // size that is negative or passes the end of the data, is reported and
  // makes the read fail (a chunk without reader is skipped by its size and
  // the rest is read). False when the read failed.
  bool ReadChunksReportMissing(const void* buffer, int32_t length);
  // The container-only read: "COM_CONT" and "OCOMCONT" among the first two
  // chunks (every chunk but the third for the databank index class), chunks
  // without reader skipped silently. False on malformed data.
  bool ReadChunks(const void* buffer, int32_t length);
  // Embedded form. The read stops (false) at a chunk without reader, whose
  // data cannot be skipped.
  bool ReadChunksFromStream(KCORE::IO_STREAM& stream);
  void WriteChunksToStream(KCORE::IO_STREAM& stream);
  // Stored form; answers the bytes written.
  int32_t WriteChunks(KCORE::IO_STREAM& stream);
  // One stored-form chunk from the stream, to its reader.
  bool ReadChunkFromStream(KCORE::IO_STREAM& stream);
  // Every writer's data, with no headers.
  void WriteChunkBodies(KCORE::IO_STREAM& stream);

  // The descriptor the handle's class registered (null when the class id has
  // no communicator class).
  KCOM::CLASS_DESCRIPTOR* GetClassDescriptor() const;

 private:
  COM_HANDLE(DATABASE* database, int32_t classId, int32_t objectId);
  ~COM_HANDLE() = default;

  static uint16_t KindFlags(const DATABASE* database);
  void ReportCountAtLimit() const;
  // Allocates the instance through the class's descriptor and constructs it
  // with method 0 bound to this handle. Null (reported) without descriptor.
  KCOM::COMMUNICATOR* CreateInstance();
  // The native descriptor of the instance (chunk readers, databank flags).
  KCOM::CLASS_DESCRIPTOR* GetNativeDescriptor() const;
  // Waits for the databank object's own pending read.
  void WaitForDatabank();
  // A databank object without index record: warned, its read failed.
  void WarnNoIndexRecord();

  static inline uint64_t s_instanceChanges = 0;
  static inline RELEASE_WATCH s_releaseWatch = nullptr;
  COM_ID m_id;
  COM_HANDLE* m_previous = nullptr;
  COM_HANDLE* m_next = nullptr;
  uint16_t m_flags = 0;
  // 32 bits: holders of one object never wrap the count.
  uint32_t m_referenceCount = 0;
  uint32_t m_scriptHolds = 0;
  IDX_ID* m_pIdxId = nullptr;
  KCOM::COMMUNICATOR* m_instance = nullptr;
  DATABASE* m_database = nullptr;
};

// The pool of handles: created once at start-up (a first Create creates it
// when it is missing).
void CreateComHandlePool();
MEM_POOL_HEADER* CloneComHandlePool();
MEM_POOL_HEADER* GetComHandlePool();
// Bytes of every live handle.
int32_t GetComHandleBytes();
// The retired records (handles a script was handed whose objects went while
// the machine ran) go back to the pool: called at the script machine's stop,
// when no script memory, and so no word a script kept, remains. Answers how
// many went back.
int32_t ReturnRetiredComHandles();
// Records retired and not yet returned.
int32_t GetRetiredComHandleCount();
// A saved game (serialised into a buffer, or written to a file) holds
// bytes no sweep reads, read back later in the run: every 4 bytes of them,
// at each byte offset, that name a record of the handle pool keep that
// record from the sweeps, once retired, while the saved game exists. The
// words of bytes kept under a key replace those kept under it before (a
// save overwritten lets its names go); ForgetHandleRecordsKeptFor lets
// them go (a save deleted). Such records count with the retired ones.
// Where the heap refuses the room to list them (warned), no record goes
// back until that saved game is written again or forgotten, or the
// machine stops (ReturnRetiredComHandles). Main thread.
void KeepHandleRecordsNamedIn(const char* key, const void* bytes, int64_t size);
void ForgetHandleRecordsKeptFor(const char* key);
// The same for every key that begins with prefix (a user's saves deleted),
// and the words kept under keys beginning with one prefix kept under the
// other as well, in place of what it had (a user's saves copied).
void ForgetHandleRecordsKeptUnder(const char* prefix);
void CopyHandleRecordsKept(const char* fromPrefix, const char* toPrefix);
// Words kept under every key.
int64_t GetHandleRecordsKeptForSaves();

// The retired records kept bounded while the machine runs. A script may
// hold a record's word anywhere in its memory, byte by byte at any offset:
// a sweep takes the records retired when it begins as its candidates, is
// shown every block of script memory (Scan), and gives back to the pool
// each candidate whose word no 4 bytes of them hold, nor a saved game
// (KeepHandleRecordsNamedIn). The others stay retired, with the records
// retired since it began. A sweep is due once the retired records pass a
// bound that grows with the script memory the last sweep scanned (a record
// a scanned byte pays for) over those it kept, so that the scan's cost per
// record given back stays constant. The candidates are a bitmap over the
// addresses of their records, 64 KiB of addresses to a page: a word is
// tested by two loads, and the records go back in address order. Main
// thread, at a point where no word a script holds is anywhere but where
// the sweep is shown.
namespace RetiredHandles {
// Fewest records a sweep waits for, and the bytes of script memory that
// pay for one more.
inline constexpr int32_t MIN_RECORDS = 1024;
inline constexpr int64_t BYTES_PER_RECORD = 64;
// Sweeps that take more records than this list their words as they retire.
inline constexpr int32_t LISTED_ABOVE = 16 * MIN_RECORDS;
inline int32_t s_count = 0;
inline int32_t s_sweepAbove = MIN_RECORDS;
}  // namespace RetiredHandles
inline bool IsRetiredHandleSweepDue() { return RetiredHandles::s_count > RetiredHandles::s_sweepAbove; }

class RETIRED_HANDLE_SWEEP {
 public:
  // Takes every record retired so far as a candidate, its table of them
  // built.
  RETIRED_HANDLE_SWEEP();
  // Takes them with nothing built (a few pointers moved): Build makes the
  // table, over steps, before the first Scan.
  struct SPREAD {};
  explicit RETIRED_HANDLE_SWEEP(SPREAD);
  // Finish, unless the sweep was finished or abandoned.
  ~RETIRED_HANDLE_SWEEP();
  RETIRED_HANDLE_SWEEP(const RETIRED_HANDLE_SWEEP&) = delete;
  RETIRED_HANDLE_SWEEP& operator=(const RETIRED_HANDLE_SWEEP&) = delete;

  // Builds the table of candidates over about budget more records (all of
  // them for a negative budget): a linked candidate costs 4, a listed one an
  // eighth to find the extent and one to be marked; true once it is built.
  // The steps with a budget add at most PASS_CHUNKS chunks of room to the
  // table between two NewPass (Build answers false, to go on at the next pass).
  // Its last phase marks what the saved games name, a word a record of
  // work.
  bool Build(int64_t budget);
  // The words of a saved game kept while the sweep is open, marked at once
  // once the table is whole (before, its last phase marks them).
  void MarkKept(const std::vector<uint32_t>& words);
  void NewPass() { m_passRoom = m_pages.capacity(); }
  bool IsBuilt() const { return m_built; }
  // Every 4 bytes of the block, at each byte offset, that equal a
  // candidate's word keep that record (the table built). A word found
  // within the candidates' extent (its page looked up: a stale word a
  // script keeps, or bytes that look like one) costs a record of work.
  // With a budget (0 or more) the scan stops at the first round of 16
  // offsets that brings the words found to it. Answers the bytes scanned:
  // the words that begin in them were looked at (size, or fewer when the
  // budget stopped the scan).
  int64_t Scan(const void* bytes, int64_t size, int64_t budget = -1);
  // Handles at most budget candidates (every one for a negative budget):
  // those no scanned word names go back, in address order; the named ones
  // stay retired. True once every candidate is handled: then the next bound
  // is set. Adds to returned how many went back.
  bool GiveBack(int32_t budget, int32_t& returned);
  // Every candidate handled (GiveBack(-1)). Answers how many went back
  // with this sweep.
  int32_t Finish();
  // The candidates stay retired, none goes back (a sweep that cannot be
  // completed: what it scanned no longer holds).
  void Abandon();
  bool IsDone() const { return m_done; }
  // The candidates (before the table is built, not 0 while there is one).
  int32_t GetCandidateCount() const { return m_candidates; }
  int64_t GetScannedBytes() const { return m_scanned; }
  // The work on records so far, in the budgets' units: what Build cost,
  // the words Scan found and the candidates GiveBack handled.
  int64_t GetRecordWork() const { return m_work; }
  int32_t GetReturnedCount() const { return m_returned; }

  // The sweep begun and not done, when there is one: the machine's stop
  // abandons it before it returns the retired records.
  static RETIRED_HANDLE_SWEEP* GetOpen();
  // The table's room a finished sweep left for the next, freed (the
  // machine's stop).
  static void FreeSpareTable();
  // The words of room of the retired records' lists: the one filling, the
  // spare one and the open sweep's.
  static int64_t GetListedRoom();
  // The pages of room of the tables: the open sweep's and the spare one.
  static int64_t GetTableRoom();
  // Pages a chunk of a table holds (64 KiB): the table grows a chunk at a
  // time, and no page stored is copied.
  static constexpr std::size_t CHUNK_PAGES = 32;
  // Chunks the table grows by at most between two NewPass.
  static constexpr std::size_t PASS_CHUNKS = 8;

 private:
  static constexpr int32_t LISTED_ABOVE = RetiredHandles::LISTED_ABOVE;
  static constexpr uint32_t PAGE_SHIFT = 16;
  static constexpr uint32_t PAGE_WORDS = (1u << PAGE_SHIFT) / 8 / 64;
  struct PAGE {
    uint64_t candidate[PAGE_WORDS];
    uint64_t named[PAGE_WORDS];
  };
  // The pages, in chunks of room, and how many are in use.
  struct PAGES {
    std::vector<PAGE*> chunks;
    std::size_t size = 0;
    PAGE& operator[](std::size_t i) const { return chunks[i / CHUNK_PAGES][i % CHUNK_PAGES]; }
    std::size_t capacity() const { return chunks.size() * CHUNK_PAGES; }
    // A page more, zeroed, with a chunk more of room when there is none:
    // throws std::bad_alloc, nothing changed, when the heap refuses.
    PAGE& Add();
    void swap(PAGES& other) noexcept {
      chunks.swap(other.chunks);
      std::swap(size, other.size);
    }
    // No page and no room.
    void Free();
    PAGES() = default;
    ~PAGES() { Free(); }
    PAGES(const PAGES&) = delete;
    PAGES& operator=(const PAGES&) = delete;
  };
  // The page of a candidate's word (null when none lies in its 64 KiB).
  PAGE* PageOf(uint32_t word) {
    const uint32_t at = m_pageOf[(word >> PAGE_SHIFT) - m_firstPage];
    return at != 0 ? &m_pages[at - 1] : nullptr;
  }
  void MarkNamed(uint32_t word);
  // Build's last phase: the words the saved games name marked, from its
  // place on, while left lasts (each word spends one); true once all are.
  bool MarkKeptForSaves(int64_t& left);
  // The table's room left to the next sweep when it has more, else freed.
  void KeepTable();
  // The candidates' words found at one offset of a block: marked.
  // Answers how many.
  int32_t MarkFound(const uint8_t* at, uint32_t found);
  // Takes the retired records as candidates.
  void Take();
  // The candidates back among the retired records, with nothing built.
  void PutBack(std::size_t from);
  // Calls record(address, named) for each candidate of the page at
  // m_pageOf's entry i not handled yet, in address order.
  template <typename RECORD>
  void ForEachCandidate(std::size_t i, RECORD record);

  struct SPARE_TABLE {
    std::vector<uint32_t> pageOf;
    PAGES pages;
  };
  static inline SPARE_TABLE* s_spareTable = nullptr;
  // Tables of fewer pages are built anew each time.
  static constexpr std::size_t SPARE_PAGES = 16;
  RETIRED_WORDS m_records;
  // The candidates linked through their records, not yet listed.
  void* m_linked = nullptr;
  int32_t m_candidates = 0;
  // Build's place: its phase (0 listing the linked ones, 1 their extent,
  // 2 the bitmap, 3 what the saved games name) and the next record of
  // m_records, or the saved game's key and its next word.
  int32_t m_phase = 0;
  std::size_t m_buildAt = 0;
  std::string m_savedKey;
  std::size_t m_savedAt = 0;
  uint32_t m_high = 0;
  bool m_built = false;
  std::vector<uint32_t> m_pageOf;
  PAGES m_pages;
  // The table's room when the pass began.
  std::size_t m_passRoom = 0;
  uint32_t m_firstPage = 0;
  uint32_t m_low = 1;
  uint32_t m_span = 0;
  int64_t m_scanned = 0;
  int64_t m_work = 0;
  // GiveBack's place: the next entry of m_pageOf (a candidate's bit is
  // cleared once it is handled).
  std::size_t m_givenTo = 0;
  int32_t m_returned = 0;
  int32_t m_kept = 0;
  bool m_done = false;
};

// Copy mode: while on, GetCommunicator answers the last instance of a chain.
void BeginCopyMode(const COM_ID& databank);
void EndCopyMode();
bool IsCopyMode();

// The force-load error setting of the application (initially true); nothing
// in the object model consults it.
void SetErrorOnForceLoad(bool on);
bool IsErrorOnForceLoad();

// Longest blocking wait for one object's read, in milliseconds of the time
// source, before the wait gives up with a report (the read goes on).
void SetLoadWaitLimit(float milliseconds);
float GetLoadWaitLimit();
// Longest blocking wait counted in read-scheduler passes, 0 for no count
// (the default). Tools that must end the same way whatever the machine's
// load (fuzzing) give up by count, never by the clock.
void SetLoadWaitStepLimit(int32_t steps);

}  // namespace VYN

#pragma once
// A databank (class id 7): one object whose data is a prepared image of many
// objects (DataBankImage.h gives the format). Loading it is one read of the
// whole block into a 64-byte aligned buffer, then the binding of its
// objects, a slice per step of its read task within a time budget (0.3 ms
// in the background; unlimited while a loading screen is up, while the
// authoring database is connected, for a databank somebody waits for, or
// after 6000 ms):
//   1. the header is checked and parsed; every dependency (a raw databank)
//      gets its handle and its read is queued;
//   2. the objects wait until every dependency is loaded;
//   3. the relocation chain is applied as far as the data has arrived (it
//      resumes at the saved slot on a later step), then the raw patches;
//   4. each object in entry order, once its whole image has arrived: the
//      live object is constructed (method 0 of its class, bound to its
//      handle) and filled from its image through the class's stored-image
//      layout; it becomes the instance of its handle (or a copy chained
//      behind the handle's instance), InstanciateReferences resolves its
//      packed ids, and the binding waits until its PollLoad answers true.
//      The handle's "instance in a databank image" flag (0x10) is set only
//      when the image becomes the head instance: a chained copy leaves it as
//      it was, because the flag tells whether the handle owns its head, and
//      a head read from chunks must still be destroyed with its handle.
// Then the raw dependencies are let go, and the handle is marked loaded.
//
// The databank owns every object it built: they live side by side in one
// block and go together when the databank is unloaded, in three passes by
// the release order of their classes.
//
// Data that cannot be trusted is refused before anything is written: a
// version other than 88, data under 512 bytes, counts or offsets outside
// the data, a relocation, long-table index or raw patch that leaves the
// buffer, a dependency that is not a raw databank or cannot be loaded. A
// refused databank binds nothing and its read ends as failed, so that a
// waiter returns.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class COM_INSTANCE;
namespace KCORE {
class IMAGE_LAYOUT;
}
}

namespace VYN::KCOM {

class COMMUNICATOR_DESCRIPTOR;
class DATA_BANK_RAW;
class READ_DATA_BANK;

class DATA_BANK : public COMMUNICATOR {
 public:
  // Class methods.
  static constexpr int32_t METHOD_UNLOAD_DATABANKS = 16;
  static constexpr int32_t METHOD_RESTORE_ALL_RAW_DEPENDENCIES = 17;
  static constexpr int32_t METHOD_SET_PERSISTANT = 18;

  // Time budgets of one step, in milliseconds.
  static constexpr float BACKGROUND_BUDGET = 0.3f;
  static constexpr float UNLIMITED_BUDGET = 1000000.0f;
  // After this long since its first step a databank is finished at once.
  static constexpr float SLOW_LOAD_LIMIT = 6000.0f;

  // Release order flags of a class (see SetReleaseOrderFlags).
  static constexpr uint8_t RELEASE_LAST = 0x1;
  static constexpr uint8_t RELEASE_SECOND = 0x2;
  static constexpr uint8_t RELEASE_SECOND_TOO = 0x4;

  DATA_BANK(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases the objects and the dependencies; a running read is cancelled
  // and takes the buffer over.
  ~DATA_BANK() override;

  // ---- communicator operations ----
  // Releases and destroys every object built, in three passes (classes
  // without release order flags, then those with RELEASE_SECOND or
  // RELEASE_SECOND_TOO, then those with RELEASE_LAST), and takes the
  // databank off the loaded list.
  void ReleaseReferences() override;
  // The buffer for size bytes of data, listed among the loaded databanks.
  // Null (reported) for a negative size or a second request.
  void* AllocateLoadBuffer(int32_t size) override;

  // ---- binding ----
  // One step (see the header comment); true when the databank is complete
  // or refused.
  bool ProcessReadStep(int32_t priority);
  // Binds as much as the budget allows.
  void ProcessRead(float budget);
  // Fixes the relocation slots that lie in the data read so far. False
  // (reported) when a slot, its target or its long-table entry lies outside
  // the data.
  bool ApplyRelocations();
  // Takes one use of every dependency, queueing the read of those not in
  // memory.
  void QueueDependencyReads(int32_t priority);
  // Every dependency's handle exists and is loaded (true without any).
  bool AreDependenciesLoaded() const;
  // A dependency has no handle or its read failed: it will never load.
  bool HasFailedDependency() const;
  // The patches of every loaded dependency, once. False (reported) when one
  // does not fit.
  bool ApplyRawPatches();
  // Gives back the uses of the dependencies; the last use unloads one.
  void UnloadRawDependencies();

  // Its data could not be read: the databank is refused.
  void AbandonRead();
  bool IsFailed() const { return m_bFailed; }
  bool IsRawPatched() const { return m_bRawPatched; }

  // ---- persistence ----
  // Sets or clears the persistent bit of the databank's loaded-list record;
  // warned (naming the script's call) when the databank is not listed.
  void SetDatabankPersistant(bool persistent);
  bool IsPersistant() const;

  // ---- queries ----
  int32_t GetSize() const { return m_nSize; }
  uint8_t* GetBuffer() const { return m_pBuffer; }
  uint8_t* GetBufferAllocation() const { return m_pBufferAlloc; }
  // Object entries: 0 until the header is parsed.
  int32_t GetObjectEntryCount() const { return m_nNextEntryOffset != 0 ? m_nObjectCount : 0; }
  int32_t GetDependencyCount() const { return m_nNextEntryOffset != 0 ? m_nDependencyCount : 0; }
  // The handle and the object of entry i once it is built, else null.
  COM_HANDLE* GetObjectEntry(int32_t i) const;
  COMMUNICATOR* GetObjectEntryInstance(int32_t i) const;
  // The handle of dependency i, null when it has none (yet).
  COM_HANDLE* GetDependencyHandle(int32_t i) const;
  int32_t GetNextObject() const { return m_nNextObject; }
  int32_t GetNextRelocation() const { return m_nNextRelocation; }
  bool GetLoadFlag() const { return m_bLoadFlag; }
  void SetReadTask(READ_DATA_BANK* task) { m_pReadTask = task; }
  READ_DATA_BANK* GetReadTask() const { return m_pReadTask; }

  // ---- the loaded databanks ----
  // Method 16 (and at exit): force-unloads every loaded databank that is
  // not persistent (also those whose read failed).
  static void UnloadDatabanks();
  // At exit: every databank whose read is still queued or running is
  // unloaded, which cancels the read (a running transfer ends into the
  // task's own memory): nothing of it is read on or instantiated while the
  // program shuts down.
  static void CancelPendingReads();
  // Method 17 (and the render device's rebuild): reads every loaded
  // databank's dependencies again and repeats the patches.
  static void RestoreAllRawDependencies();
  static void UnloadAllRawDependencies();
  static int32_t GetLoadedCount();
  static int32_t GetLoadedSize();
  static int32_t GetLoadedListCount();
  static const VYN_STRING& GetLoadedName(int32_t i);
  static COM_HANDLE* GetLoadedHandle(int32_t i);
  static int32_t GetLoadedBufferSize(int32_t i);

  // The databank whose read task is stepping, or null.
  static DATA_BANK* GetCurrent();
  static void SetCurrent(DATA_BANK* databank);
  static void ClearCurrent();
  // The mode word of the header parsed last.
  static int32_t GetCurrentMode();
  // The load flag of a databank (false for none).
  static bool GetCurrentLoadFlag(const DATA_BANK* databank);
  // While a databank binds its objects, a dynamic (negative) object id
  // stored in it becomes id - databank id x 1000000; other ids, and every
  // id outside a binding, are left as they are. False, the id left as it
  // is, when that id would not be a run-time id of the databank's own band
  // (past the smallest int, for a databank id from 2,148 on; in band 0, the
  // run's own, or not negative, for a databank id of 0 or below).
  static bool ToGlobalDynamicId(int32_t& objectId);
  // Whether the handle's object was made in the run (not a databank's).
  static bool IsMadeAtRunTime(const COM_HANDLE& handle);

  // Release order of the objects of a class (the databank releases the
  // objects of classes that set RELEASE_LAST after all others, those with
  // RELEASE_SECOND or RELEASE_SECOND_TOO before them). Set by the class's
  // init function; a script class uses its engine class's flags.
  static void SetReleaseOrderFlags(const CLASS_DESCRIPTOR* descriptor, uint8_t flags);
  static uint8_t GetReleaseOrderFlags(const CLASS_DESCRIPTOR* descriptor);

  // The instance as a databank, or null.
  static DATA_BANK* From(COMMUNICATOR* communicator);
  static COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend class DATA_BANK_DECODER;

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A problem of one object: the first of a databank is a failure report,
  // the others log warnings (damaged data may hold thousands).
  void ReportObject(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The name of the database the databank is read from, for its warnings.
  const char* GetSourceName() const;
  // Reads and checks the header and the tables, binds the dependencies.
  bool ParseHeader();
  // The bands of run-time ids the stored objects of the databank being
  // bound hold are no longer the counter's (NextDynamicObjectId).
  void TakeDynamicIdBands() const;
  // Builds object i; false when the binding must stop for now.
  bool InstantiateObject(int32_t i);
  void ReleaseObject(int32_t i);
  // Object entry i has been built.
  bool IsBuilt(int32_t i) const;
  uint8_t* Entry(int32_t i) const;
  uint8_t* DependencyEntry(int32_t i) const;
  int32_t ImageEnd(int32_t i) const;
  int32_t ReadEndOffset() const;
  void Unlist();

  // The pending object has answered PollLoad; false when the step must end.
  bool PollPending(float start, float budget);

  // The classes of the entries, each once, with the descriptor and layout
  // resolved when the header is parsed (again, all at once, only when
  // classes or layouts changed since); each entry holds the index of its
  // class.
  struct ENTRY_CLASS {
    int32_t classId = 0;
    COMMUNICATOR_DESCRIPTOR* descriptor = nullptr;
    const KCORE::IMAGE_LAYOUT* layout = nullptr;
  };
  void ResolveEntryClasses();
  void ResolveClass(ENTRY_CLASS& entryClass);
  const ENTRY_CLASS& GetEntryClass(int32_t i);

  uint8_t* m_pBufferAlloc = nullptr;
  uint8_t* m_pBuffer = nullptr;
  uint8_t* m_pLongRelocations = nullptr;
  // The live objects, side by side; m_liveOffsets[i] is object i's place
  // (NO_PLACE for an entry that cannot be built).
  uint8_t* m_pObjects = nullptr;
  std::unique_ptr<uint32_t[]> m_liveOffsets;
  std::vector<ENTRY_CLASS> m_classes;
  std::unique_ptr<uint16_t[]> m_entryClassIndex;
  uint32_t m_classGeneration = 0;
  uint32_t m_layoutGeneration = 0;
  // The dependencies this databank holds a use of.
  std::vector<uint8_t> m_heldDependencies;
  int32_t m_nBoundDependencies = 0;
  int32_t m_nSize = 0;
  int32_t m_nNextObject = 0;
  int32_t m_nNextEntryOffset = 0;
  int32_t m_nObjectCount = 0x7FFFFFFF;
  int32_t m_nDependencyCount = 0;
  int32_t m_nNextRelocation = 0;
  // Offsets of the end of the tables, of the first image, of the data read.
  int32_t m_nTablesEnd = 0;
  int32_t m_nImagesStart = 0;
  int32_t m_nReadEnd = 0;
  READ_DATA_BANK* m_pReadTask = nullptr;
  float m_rFirstStepTime = 0.0f;
  bool m_bFirstStep = true;
  bool m_bRawPatched = false;
  bool m_bLoadFlag = true;
  bool m_bObjectPending = false;
  bool m_bFailed = false;
  bool m_bListed = false;
  bool m_bProcessing = false;
  bool m_bReleasing = false;
};

}  // namespace VYN::KCOM

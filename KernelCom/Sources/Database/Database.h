#pragma once
// Databases: every object handle belongs to one.
//
// A database tells where the data of its objects lies and what kind of
// object they are. Kind 0 is a file database (a databank's catalogue and
// part files): its objects are databank objects, read from its part files.
// Kind 1 is a database without file, whose objects are created while the
// program runs ("DynamicDatabase" is one); kind 2 a big file opened by name.
// The objects of kinds 1 and 2 are dynamic objects.
//
// A file database pairs a big file (its catalogue, which the object services
// search) with an index list of the older database (KCOM::OLD_DATABASE),
// which holds the open part files the object reads use; the database
// manager owns both. A big-file database owns its big file. The virtual
// hooks let a database with a catalogue of its own (tests' in-memory
// databanks) answer where an object lies and which file holds it.
//
// Databases made by the Create functions belong to the registry: Delete
// frees them. A database constructed by its user is only unregistered by
// Delete. A database that goes away clears the database link and catalogue
// entry of every handle still pointing at it, so that no handle keeps a
// link into freed memory.
//
// The release-flag stack: while its top is false, unloading a database
// blocks every reference release (not only those into the database).

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class BIG_FILE;
class COM_HANDLE;
struct IDX_ID;

namespace KCORE {
class FILE_ABC;
}
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
class OLD_DATABASE;
}

class DATABASE;

// Where an object's data lies, as a database's catalogue answers it.
struct OBJECT_LOCATION {
  // The object's name in the catalogue (empty when the catalogue has none).
  VYN_STRING name;
  DATABASE* database = nullptr;
  // The catalogue entry: object id, offset, size and part of the data.
  IDX_ID* record = nullptr;
  int32_t wordA = 0;
  int32_t wordB = -1;
};

class DATABASE {
 public:
  static constexpr int32_t KIND_FILE = 0;
  static constexpr int32_t KIND_RUNTIME = 1;
  static constexpr int32_t KIND_BIG_FILE = 2;
  static constexpr const char* DYNAMIC_DATABASE_NAME = "DynamicDatabase";

  // A database of the kind; not registered (see Register).
  DATABASE(const VYN_STRING& name, int32_t kind);
  DATABASE(const DATABASE&) = delete;
  DATABASE& operator=(const DATABASE&) = delete;
  // Leaves the registry, stops being the main or dynamic database, and
  // detaches the handles still pointing at it. A big-file database deletes
  // its big file.
  virtual ~DATABASE();

  const VYN_STRING& GetName() const { return m_name; }
  int32_t GetKind() const { return m_kind; }
  // Kind 0: objects read from a databank.
  bool IsDatabankKind() const { return m_kind == KIND_FILE; }
  // Kinds 1 and 2: objects created while the program runs.
  bool HasDynamicObjects() const { return m_kind == KIND_RUNTIME || m_kind == KIND_BIG_FILE; }
  bool IsFileDatabase() const { return m_kind == KIND_FILE; }
  bool IsRuntimeDatabase() const { return m_kind == KIND_RUNTIME; }
  bool IsBigFileDatabase() const { return m_kind == KIND_BIG_FILE; }

  // ---- handles ----
  // A new handle of this database for (class id, object id), entered in the
  // table of the class's descriptor (found from the class id when none is
  // given). The name is not kept. Null, reported, when the class id has no
  // communicator class.
  COM_HANDLE* CreateObjectHandle(int32_t classId, int32_t objectId, const VYN_STRING& name,
                                 KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = nullptr);
  // Takes the object's handle out of its class's table.
  void RemoveObjectHandle(int32_t classId, int32_t objectId);

  // ---- where objects lie ----
  // Fills the location of the object when this database's catalogue holds
  // it (this base: the big file's catalogue, when it has one).
  virtual bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location);
  // Loads the catalogue again; false when there is none or it cannot be read.
  virtual bool ReloadCatalog();
  // The open file of one part of the database's data (from the index
  // list); null when none.
  virtual KCORE::FILE_ABC* GetPartFile(int32_t part);
  // The big file of a file database; null for others.
  virtual BIG_FILE* GetHandler();
  void SetHandler(BIG_FILE* bigFile) { m_bigFile = bigFile; }
  // The key of the old object database the container readers pass on.
  virtual int32_t GetOldDatabaseKey();

  // ---- kinds, index list and big file ----
  // The index list of a file database (part files), or null.
  KCOM::OLD_DATABASE* GetIndexList() const { return m_indexList; }
  void SetIndexList(KCOM::OLD_DATABASE* indexList) { m_indexList = indexList; }
  // Closes the part files of the index list, then opens the big file (its
  // catalogue, parts and debug table) with the index list's share flag, or
  // shared without index list. The big file, or null when it cannot open.
  BIG_FILE* OpenBigFile();

  // Forces every object of this database out of memory: containers first,
  // then the other communicator classes (script classes aside), each class
  // from its last handle to its first. Loaded objects hear OnDatabaseUnload,
  // then each handle is released as if it held its last reference (its
  // object unloaded, the handle freed); a handle that survives has its
  // database link cleared. Releases of references into this database are
  // blocked meanwhile (every release, under a false release flag).
  void UnloadAllObjects();
  // Out of its kind's list; freed when the registry made it. The objects are
  // not touched.
  void Delete();

  // ---- creation (registered, owned by the registry) ----
  // Kind 0 named after the current databank; becomes the main database.
  static DATABASE* CreateMainDatabase(BIG_FILE* bigFile, KCOM::OLD_DATABASE* indexList);
  // Kind 0; the index list is told its big file.
  static DATABASE* CreateFileDatabase(const VYN_STRING& name, BIG_FILE* bigFile, KCOM::OLD_DATABASE* indexList);
  // Kind 1.
  static DATABASE* CreateDatabase(const VYN_STRING& name);
  static DATABASE* CreateDynamicDatabase() { return GetDynamicDatabase(); }
  // Kind 2 with a big file of its own under that name; not entered in the
  // kind-2 list.
  static DATABASE* CreateBigFileDatabase(const VYN_STRING& name);
  // The first file database of that name, or null.
  static DATABASE* FindFileDatabase(const VYN_STRING& name);

  // ---- the current databank (the big file named by the settings) ----
  static void SetDatabankName(const VYN_STRING& name);
  static VYN_STRING& GetDatabankName();

  // ---- release flags ----
  static void PushReleaseFlag(bool on);
  // Popping an empty stack is reported and does nothing.
  static void PopReleaseFlag();
  static int32_t GetReleaseFlagDepth();
  // The top flag; true when the stack is empty.
  static bool GetReleaseFlag();

  // ---- registry ----
  // Appends the database to the list of its kind (once).
  static void Register(DATABASE* database);
  static void Unregister(DATABASE* database);
  static int32_t GetDatabaseCount(int32_t kind);
  // Position i of the kind's list in order of registration; null outside.
  static DATABASE* GetDatabaseAt(int32_t kind, int32_t i);
  static int32_t GetFileDatabaseCount() { return GetDatabaseCount(KIND_FILE); }
  static DATABASE* GetFileDatabaseAt(int32_t i) { return GetDatabaseAt(KIND_FILE, i); }
  static int32_t GetRuntimeDatabaseCount() { return GetDatabaseCount(KIND_RUNTIME); }
  static DATABASE* GetRuntimeDatabaseAt(int32_t i) { return GetDatabaseAt(KIND_RUNTIME, i); }
  static int32_t GetBigFileDatabaseCount() { return GetDatabaseCount(KIND_BIG_FILE); }
  static DATABASE* GetBigFileDatabaseAt(int32_t i) { return GetDatabaseAt(KIND_BIG_FILE, i); }

  // The main database (databank and big-file objects); null until set.
  static DATABASE* GetMainDatabase();
  static void SetMainDatabase(DATABASE* database);
  // "DynamicDatabase", kind 1, created (and registered) on first use.
  static DATABASE* GetDynamicDatabase();
  // Destroys the dynamic database created by GetDynamicDatabase (its handles
  // must be gone); the next request creates a new one.
  static void DeleteDynamicDatabase();

 private:
  // Walks one class family (containers or not) of the unload pass.
  void UnloadClasses(bool containers);
  // Clears the links of the handles that still point at this database.
  void DetachHandles();

  VYN_STRING m_name;
  int32_t m_kind;
  KCOM::OLD_DATABASE* m_indexList = nullptr;
  // Owned only by a big-file database (m_ownsBigFile).
  BIG_FILE* m_bigFile = nullptr;
  bool m_ownsBigFile = false;
  // Made by a Create function: Delete frees it.
  bool m_ownedByRegistry = false;
};

}  // namespace VYN

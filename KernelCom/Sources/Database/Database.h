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
// This class is the part of the database that the object model relies on:
// the registry of databases, the main and dynamic databases, the creation
// and removal of handles in the class tables, and the virtual hooks through
// which a database with a catalogue answers where an object lies and which
// file holds it. A database without catalogue (this base) locates nothing.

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
  // Leaves the registry, and stops being the main or dynamic database.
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
  // The open file of one part of the database's data; null when none.
  virtual KCORE::FILE_ABC* GetPartFile(int32_t part);
  // The big file of a file database; null for others.
  virtual BIG_FILE* GetHandler();
  void SetHandler(BIG_FILE* bigFile) { m_bigFile = bigFile; }
  // The key of the old object database the container readers pass on.
  virtual int32_t GetOldDatabaseKey();

  // ---- registry ----
  // Appends the database to the list of its kind (once).
  static void Register(DATABASE* database);
  static void Unregister(DATABASE* database);
  static int32_t GetDatabaseCount(int32_t kind);
  // Position i of the kind's list in order of registration; null outside.
  static DATABASE* GetDatabaseAt(int32_t kind, int32_t i);
  static int32_t GetFileDatabaseCount() { return GetDatabaseCount(KIND_FILE); }
  static DATABASE* GetFileDatabaseAt(int32_t i) { return GetDatabaseAt(KIND_FILE, i); }

  // The main database (databank and big-file objects); null until set.
  static DATABASE* GetMainDatabase();
  static void SetMainDatabase(DATABASE* database);
  // "DynamicDatabase", kind 1, created (and registered) on first use.
  static DATABASE* GetDynamicDatabase();
  // Destroys the dynamic database created by GetDynamicDatabase (its handles
  // must be gone); the next request creates a new one.
  static void DeleteDynamicDatabase();

 private:
  VYN_STRING m_name;
  int32_t m_kind;
  // Not owned.
  BIG_FILE* m_bigFile = nullptr;
};

}  // namespace VYN

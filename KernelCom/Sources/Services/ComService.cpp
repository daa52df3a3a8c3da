/*
 * Turns a class and an object id or name into a handle, and unloads or deletes databases by
 * category. A full lookup first asks the communicator class for a handle it already has, may then
 * pump running databank reads, and then searches the file databases' catalogues, where the
 * database holding the object creates the handle. If that fails it may reload the main catalogue
 * and start again, and it finally warns and answers null. The Find, Wait and Locate functions
 * offer single steps of this path, without the warning.
 */
#include "KernelCom/Sources/Services/ComService.h"

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::COM_SERVICE {

namespace {

bool IsDatabankClass(int32_t classId) { return classId == KCOM::CLASS_ID_DATA_BANK; }

int32_t LiveDatabankReads() {
  // The hook is optional. Without it the count is 0, so the waiting lookups return at once instead
  // of looping.
  return GetDatabankHooks().liveReadCount != nullptr ? GetDatabankHooks().liveReadCount() : 0;
}

// The handle the database that holds the located object creates for it.
COM_HANDLE* CreateLocatedHandle(int32_t classId, int32_t objectId, const OBJECT_LOCATION& location) {
  // The location must come from a successful lookup, because its database is used without a null
  // test. The index record is attached afterwards, and only if the database really created a
  // handle.
  COM_HANDLE* handle = location.database->CreateObjectHandle(classId, objectId, location.name);
  if (handle != nullptr) handle->SetIndexRecord(location.record);
  return handle;
}

}  // namespace

// Asks the communicator class alone: no waiting, no catalogue search and no reload. An unknown
// class gives the same null as an unknown object.
COM_HANDLE* FindHandle(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  return descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
}

COM_HANDLE* FindHandleByName(int32_t classId, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  return descriptor != nullptr ? descriptor->FindHandleByName(name) : nullptr;
}

COM_HANDLE* FindHandleByTypeName(const VYN_STRING& className, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptorByName(className);
  return descriptor != nullptr ? descriptor->FindHandleByName(name) : nullptr;
}

bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location) {
  // Runs from the highest index down and stops at the first hit, so when several databases hold
  // the same object, the one with the highest index supplies it. Databases further down are not
  // asked.
  for (int32_t i = DATABASE::GetFileDatabaseCount() - 1; i >= 0; --i) {
    DATABASE* database = DATABASE::GetFileDatabaseAt(i);
    if (database != nullptr && database->LocateObject(classId, objectId, location)) {
      // CreateLocatedHandle and LocateHandle depend on this field to know which database the
      // object belongs to.
      location.database = database;
      return true;
    }
  }
  return false;
}

bool LocateObjectByName(int32_t, const VYN_STRING&, OBJECT_LOCATION&) { return false; }

VYN_STRING GetTypeName(int32_t classId) {
  // The old type registry's name first, then the communicator class's.
  if (TYPE_MANAGER* types = TYPE_MANAGER::Instance()) {
    const char* name = types->GetTypeName(classId);
    // An empty name in the old registry counts as missing, so the class's own name can still be
    // used.
    if (name != nullptr && name[0] != '\0') return VYN_STRING(name);
  }
  return KCOM::GetClassNameOfId(classId);
}

int32_t GetTypeCount() {
  TYPE_MANAGER* types = TYPE_MANAGER::Instance();
  // The first part counts registry slots, empty ones included, so the sum can be larger than the
  // number of types that really exist.
  return (types != nullptr ? types->GetTypeCount() : 0) + KCOM::GetCommunicatorClassCount();
}

VYN_STRING& GetObjectName(int32_t classId, int32_t objectId) {
  // One string is shared by all calls and is never freed. The returned reference changes with the
  // next call, so a caller that needs two names at once must copy the first.
  static auto* name = new VYN_STRING();
  name->Clear();
  // An object that already has a handle gives an empty text; the catalogue name is looked up only
  // for objects without one.
  if (FindHandle(classId, objectId) != nullptr) return *name;
  OBJECT_LOCATION location;
  if (LocateObject(classId, objectId, location)) *name = location.name;
  return *name;
}

int32_t GetIdByName(int32_t classId, const VYN_STRING& name) {
  OBJECT_LOCATION location;
  if (!LocateObjectByName(classId, name, location) || location.record == nullptr) return 0;
  return location.record->GetObjectId();
}

namespace {

// After a failed lookup: whether the main catalogue was loaded again for
// one more try (never with the authoring database, never past the bound).
bool ReloadForRetry(int32_t attempt) {
  // The callers count attempts from 0, so at most MAX_CATALOGUE_RELOADS reloads happen and a
  // lookup makes at most one pass more than that. A reload that fails ends the retries early.
  if (DATABASE_SERVICE::IsDatabaseConnect() || attempt >= MAX_CATALOGUE_RELOADS) return false;
  DATABASE* main = DATABASE::GetMainDatabase();
  return main != nullptr && main->ReloadCatalog();
}

bool MayWaitForDatabanks(int32_t classId) {
  // A lookup of a databank itself never waits for databank reads. The priority lock and the
  // databank switch turn the wait off for all other classes too.
  return !IsDatabankClass(classId) && !FILES_MANAGER::IsPriorityLocked() && DATABASE_SERVICE::IsDatabankEnabled();
}

void Record(int32_t event, int32_t classId, int32_t objectId) {
  const COM_ID id(classId, objectId);
  LOADINGS_RECORDER::Instance()->AddEvent(event, &id);
}

// The catalogues a lookup searched, for the warning that the object is in
// none of them, in the order they are searched: each file database's
// catalogue file as the file layer finds it (with slashes), or the
// database's name when it has no big file.
std::string SearchedCatalogues() {
  std::string names;
  // Must count down as LocateObject does, so that the warning lists the catalogues in their real
  // search order.
  for (int32_t i = DATABASE::GetFileDatabaseCount() - 1; i >= 0; --i) {
    DATABASE* database = DATABASE::GetFileDatabaseAt(i);
    if (database == nullptr) continue;
    std::string name = database->GetName().GetBuffer();
    // The path named is the one for the big file's current mode, IDM or IDX. A database without a
    // big file keeps its plain name in the list.
    if (BIG_FILE* bigFile = database->GetHandler())
      name = KCORE::MapHostPath((bigFile->IsIdmMode() ? bigFile->GetIdmPath() : bigFile->GetIdxPath()).GetBuffer());
    names += (names.empty() ? "" : ", ") + name;
  }
  return names.empty() ? "no catalogue is open" : "searched " + names;
}

}  // namespace

COM_HANDLE* GetHandle(int32_t classId, int32_t objectId) {
  // An unknown class can have no handle whatever is loaded, so it is refused before any waiting or
  // catalogue reload is spent on it.
  if (KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    LogWarning("COM_SERVICE::GetHandle : class %d is not a communicator class (object %d)", classId, objectId);
    return nullptr;
  }
  for (int32_t attempt = 0;; ++attempt) {
    if (COM_HANDLE* handle = FindHandle(classId, objectId)) return handle;
    // Waiting comes before the catalogue search, because an object arriving with a databank gets
    // its handle through the class, and creating one from a catalogue first would bypass it.
    if (MayWaitForDatabanks(classId)) {
      if (COM_HANDLE* handle = WaitForHandle(classId, objectId)) return handle;
    }
    // Reached when neither an existing handle nor a databank supplied the object. Both recorder
    // events sit inside the loop, so an object that needs a retry can be recorded more than once.
    if (!IsDatabankClass(classId) && LOADINGS_RECORDER::IsRecording() && DATABASE_SERVICE::IsDatabankEnabled())
      Record(LOADINGS_RECORDER::OUTSIDE_DB, classId, objectId);

    OBJECT_LOCATION location;
    if (LocateObject(classId, objectId, location)) return CreateLocatedHandle(classId, objectId, location);

    if (LOADINGS_RECORDER::IsRecording()) Record(LOADINGS_RECORDER::RETRIEVE_DATA, classId, objectId);
    // The next pass starts from the top, so it looks for existing handles and databank reads again
    // before it searches the reloaded catalogue.
    if (ReloadForRetry(attempt)) continue;
    VYN_STRING typeName = GetTypeName(classId);
    LogWarning("COM_SERVICE::GetHandle : %d %s %d is in no database (%s)", classId, typeName.GetBuffer(), objectId,
               SearchedCatalogues().c_str());
    return nullptr;
  }
}

COM_HANDLE* GetHandleChecked(int32_t classId, int32_t objectId, int32_t wordA, int32_t wordB) {
  if (KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    LogWarning("COM_SERVICE::GetHandleChecked : class %d is not a communicator class (object %d)", classId,
               objectId);
    return nullptr;
  }
  for (int32_t attempt = 0;; ++attempt) {
    // The two words are compared with the catalogue only; a handle that already exists is returned
    // without a check.
    if (COM_HANDLE* handle = FindHandle(classId, objectId)) return handle;
    OBJECT_LOCATION location;
    // LocateObject stops at its first hit. If that entry has other words, databases further down
    // are not tried, and the mismatch is handled like a missing object: reload, then warning.
    if (LocateObject(classId, objectId, location) && location.wordA == wordA && location.wordB == wordB)
      return CreateLocatedHandle(classId, objectId, location);
    if (ReloadForRetry(attempt)) continue;
    VYN_STRING typeName = GetTypeName(classId);
    LogWarning("COM_SERVICE::GetHandleChecked : %d %s %d (%d, %d) is in no database (%s)", classId,
               typeName.GetBuffer(), objectId, wordA, wordB, SearchedCatalogues().c_str());
    return nullptr;
  }
}

COM_HANDLE* GetHandleByName(int32_t classId, const VYN_STRING& name) {
  for (int32_t attempt = 0;; ++attempt) {
    // An unknown class is not refused up front as in GetHandle; it simply finds no handle and ends
    // in the warning.
    if (COM_HANDLE* handle = FindHandleByName(classId, name)) return handle;
    // Databanks being read may bring an object of that name.
    if (MayWaitForDatabanks(classId)) {
      if (COM_HANDLE* handle = WaitForHandleByName(classId, name)) return handle;
    }
    OBJECT_LOCATION location;
    if (LocateObjectByName(classId, name, location) && location.record != nullptr)
      return CreateLocatedHandle(classId, location.record->GetObjectId(), location);
    if (ReloadForRetry(attempt)) continue;
    VYN_STRING typeName = GetTypeName(classId);
    LogWarning("COM_SERVICE::GetHandleByName : %d %s %s is in no database (%s)", classId, typeName.GetBuffer(),
               name.GetBuffer(), SearchedCatalogues().c_str());
    return nullptr;
  }
}

COM_HANDLE* GetHandleOfClass(const KCOM::CLASS_DESCRIPTOR* descriptor, int32_t objectId) {
  return descriptor != nullptr ? GetHandle(descriptor->GetClassId(), objectId) : nullptr;
}

COM_HANDLE* GetHandleOfClassByName(const KCOM::CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name) {
  return descriptor != nullptr ? GetHandleByName(descriptor->GetClassId(), name) : nullptr;
}

bool LocateHandle(COM_HANDLE* handle) {
  if (handle == nullptr) return false;
  OBJECT_LOCATION location;
  // Nothing is written to the handle before the search succeeds, so on false it keeps its earlier
  // record and database.
  if (!LocateObject(handle->GetClassId(), handle->GetObjectId(), location)) return false;
  handle->SetIndexRecord(location.record);
  handle->SetDatabase(location.database);
  return true;
}

void LoadObjectList(OBJECT_CONTAINER* list, int32_t, int32_t) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    // Entries that already have a handle are left alone, so calling this again only works on the
    // ones still open.
    if (list->GetHandle(i) != nullptr) continue;
    const int32_t classId = list->GetTypeId(i);
    const int32_t objectId = list->GetObjectId(i);
    COM_HANDLE* handle = FindHandle(classId, objectId);
    if (handle == nullptr) {
      OBJECT_LOCATION location;
      if (LocateObject(classId, objectId, location)) handle = CreateLocatedHandle(classId, objectId, location);
    }
    // Null is stored when the object is in no catalogue. There is no wait, reload or warning here,
    // unlike GetHandle, so a later call can try the entry again.
    list->SetHandle(i, handle);
  }
}

namespace {

// Pumps the read tasks while databank reads are alive; after each change in
// their number (and on the first pass) the lookup is asked again.
template <typename LOOKUP>
COM_HANDLE* WaitWhileDatabanksRead(LOOKUP lookup) {
  int32_t live = LiveDatabankReads();
  if (live == 0) return nullptr;
  COM_HANDLE* handle = nullptr;
  // No real count is -1, so the first pass always does a lookup even if the number of reads did
  // not change.
  int32_t previous = -1;
  while (live != 0) {
    FILES_MANAGER::Update();
    // Read again after Update, which may finish or start reads. When the count drops to 0 it still
    // differs from the previous one, so a last lookup is made before the loop ends.
    live = LiveDatabankReads();
    if (live != previous) {
      if (handle == nullptr) handle = lookup();
      // A handle alone is not enough, it must have its instance. One found without it is kept and
      // tested again at the next change; if the reads end first, the answer is null.
      if (handle != nullptr && handle->GetInstance() != nullptr) return handle;
      previous = live;
    }
  }
  return nullptr;
}

}  // namespace

COM_HANDLE* WaitForHandle(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) return nullptr;
  // The descriptor is found once before the wait, so each repeated lookup costs only the search
  // for the handle.
  return WaitWhileDatabanksRead([descriptor, objectId] { return descriptor->FindHandle(objectId); });
}

COM_HANDLE* WaitForHandleByName(int32_t classId, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) return nullptr;
  // The name is captured by reference, which is fine because the lambda is used only while this
  // call runs.
  return WaitWhileDatabanksRead([descriptor, &name] { return descriptor->FindHandleByName(name); });
}

// ---- databases by category ----

namespace {

// Two categories share the file kind, so callers must tell them apart themselves. CATEGORY_ALL has
// no kind and is split up before this is asked.
int32_t KindOfCategory(int32_t category) {
  switch (category) {
    case CATEGORY_FILE:
    case CATEGORY_OTHER_DATABANKS:
      return DATABASE::KIND_FILE;
    case CATEGORY_RUNTIME:
      return DATABASE::KIND_RUNTIME;
    case CATEGORY_BIG_FILE:
      return DATABASE::KIND_BIG_FILE;
    default:
      return -1;
  }
}

void RemoveOtherDatabanks() {
  if (KCOM::DATABASE_MANAGER* manager = KCOM::DATABASE_MANAGER::GetInstance()) manager->RemoveOtherDatabanks();
}

}  // namespace

void UnloadObjects(int32_t category) {
  if (category == CATEGORY_ALL) {
    UnloadObjects(CATEGORY_BIG_FILE);
    UnloadObjects(CATEGORY_RUNTIME);
    UnloadObjects(CATEGORY_FILE);
    return;
  }
  // Without this return the category would map to the file kind and unload every file database,
  // the current databank's included.
  if (category == CATEGORY_OTHER_DATABANKS) return;
  const int32_t kind = KindOfCategory(category);
  if (kind < 0) return;
  for (int32_t i = 0; i < DATABASE::GetDatabaseCount(kind); ++i)
    if (DATABASE* database = DATABASE::GetDatabaseAt(kind, i)) database->UnloadAllObjects();
}

void DeleteDatabases(int32_t category) {
  if (category == CATEGORY_ALL) {
    DeleteDatabases(CATEGORY_BIG_FILE);
    DeleteDatabases(CATEGORY_RUNTIME);
    DeleteDatabases(CATEGORY_FILE);
    return;
  }
  const int32_t kind = KindOfCategory(category);
  if (kind < 0) return;
  const VYN_STRING& current = DATABASE::GetDatabankName();
  // Counting down keeps the indexes still to visit valid if Delete takes the database out of the
  // list.
  for (int32_t i = DATABASE::GetDatabaseCount(kind) - 1; i >= 0; --i) {
    DATABASE* database = DATABASE::GetDatabaseAt(kind, i);
    if (database == nullptr) continue;
    // This test is all that separates the category from CATEGORY_FILE: with databases A, B and C
    // and B as the current databank, A and C are deleted and B stays.
    if (category == CATEGORY_OTHER_DATABANKS && database->GetName() == current) continue;
    database->Delete();
  }
}

void CloseFileDatabases() {
  // Takes the current databank's database too, whereas CloseDatabankDatabases spares it. In both,
  // the manager drops its other databanks after the databases are deleted.
  DeleteDatabases(CATEGORY_FILE);
  RemoveOtherDatabanks();
}

void CloseDatabankDatabases() {
  DeleteDatabases(CATEGORY_OTHER_DATABANKS);
  RemoveOtherDatabanks();
}

void DeleteAllDatabases() { DeleteDatabases(CATEGORY_ALL); }
void UnloadFileObjects() { UnloadObjects(CATEGORY_FILE); }
void UnloadDynamicObjects() { UnloadObjects(CATEGORY_RUNTIME); }
void UnloadBigFileObjects() { UnloadObjects(CATEGORY_BIG_FILE); }
void UnloadAllObjects() { UnloadObjects(CATEGORY_ALL); }
void DeleteDynamicDatabases() { DeleteDatabases(CATEGORY_RUNTIME); }

void SetRetrieveLog(bool on) { BIG_FILE::SetRetrieveLog(on); }
bool IsRetrieveLog() { return BIG_FILE::IsRetrieveLog(); }

}  // namespace VYN::COM_SERVICE

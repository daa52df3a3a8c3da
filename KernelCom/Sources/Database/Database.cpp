/*
 * Ties object handles to the database their data comes from and keeps the lists of databases by
 * kind. A new handle goes into its communicator class's table, not into the database, so detaching
 * and unloading find a database's handles by scanning the class tables for its pointer. Objects
 * are located through the big file, while part files come from the index list. The kind lists,
 * main and dynamic pointers, databank name and release flags are static state shared by all
 * databases.
 */
#include "KernelCom/Sources/Database/Database.h"

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

constexpr int32_t KIND_COUNT = 3;

// Built on first use and never freed, so a database destroyed during program exit can still leave
// its list. The index is not checked here: callers test the kind with IsKnownKind first.
std::vector<DATABASE*>& List(int32_t kind) {
  static auto* lists = new std::vector<DATABASE*>[KIND_COUNT];
  return lists[kind];
}

bool IsKnownKind(int32_t kind) { return kind >= 0 && kind < KIND_COUNT; }

DATABASE* s_mainDatabase = nullptr;
DATABASE* s_dynamicDatabase = nullptr;

VYN_STRING& DatabankName() {
  static auto* name = new VYN_STRING();
  return *name;
}

std::vector<uint8_t>& ReleaseFlags() {
  static auto* flags = new std::vector<uint8_t>();
  return *flags;
}

// Every handle of a communicator class's table, in the order of a forward
// walk (bucket 0 to 15, each from its head).
void CollectHandles(const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, std::vector<COM_HANDLE*>& handles) {
  handles.clear();
  for (int32_t bucket = 0; bucket < KCOM::COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT; ++bucket)
    for (COM_HANDLE* handle = descriptor->GetBucketHead(bucket); handle != nullptr; handle = handle->GetNextInBucket())
      handles.push_back(handle);
}

// Releases the handle as if it held its last reference.
void ReleaseAsLast(COM_HANDLE* handle) {
  // A count pinned at its limit never goes down: such an object stays.
  if (handle->GetReferenceCount() == COM_HANDLE::MAX_REFERENCE_COUNT) return;
  while (handle->GetReferenceCount() > 1) handle->Release();
  // Release has to take the count from 1 to 0, so a handle nobody references is first given one
  // reference. A count of 3 gets two releases in the loop and the last one below; a count of 0
  // skips the loop, rises to 1 and is then released.
  if (handle->GetReferenceCount() == 0) handle->AddReference();
  handle->Release();
}

}  // namespace

DATABASE::DATABASE(const VYN_STRING& name, int32_t kind) : m_name(name), m_kind(kind) {}

DATABASE::~DATABASE() {
  Unregister(this);
  if (s_mainDatabase == this) s_mainDatabase = nullptr;
  if (s_dynamicDatabase == this) s_dynamicDatabase = nullptr;
  // Handles are detached before the big file is deleted, because their index records point into
  // its catalogue.
  DetachHandles();
  if (m_ownsBigFile) delete m_bigFile;
  m_bigFile = nullptr;
}

void DATABASE::DetachHandles() {
  for (int32_t i = 0; i < KCOM::GetCommunicatorClassCount(); ++i) {
    const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::GetCommunicatorClassAt(i);
    if (descriptor == nullptr || descriptor->GetHandleCount() == 0) continue;
    for (int32_t bucket = 0; bucket < KCOM::COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT; ++bucket) {
      // The chain can be followed live because handles are only cleared here, not taken out of the
      // table. The unload pass frees handles and therefore works on a copied list.
      for (COM_HANDLE* handle = descriptor->GetBucketHead(bucket); handle != nullptr;
           handle = handle->GetNextInBucket()) {
        if (handle->GetDatabase() != this) continue;
        handle->SetDatabase(nullptr);
        // The catalogue entry lives in this database's catalogue.
        handle->SetIndexRecord(nullptr);
      }
    }
  }
}

COM_HANDLE* DATABASE::CreateObjectHandle(int32_t classId, int32_t objectId, const VYN_STRING&,
                                         KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  // A descriptor passed in is used as it is, which saves the search by class id. No search for an
  // existing handle of the object is made here.
  if (descriptor == nullptr) descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) {
    ReportFailure("DATABASE::CreateObjectHandle : class %d is not a communicator class (object %d)", classId,
                  objectId);
    return nullptr;
  }
  COM_HANDLE* handle = COM_HANDLE::Create(this, classId, objectId);
  if (handle != nullptr) descriptor->AddHandle(handle);
  return handle;
}

void DATABASE::RemoveObjectHandle(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) return;
  if (COM_HANDLE* handle = descriptor->FindHandle(objectId)) descriptor->RemoveHandle(handle);
}

// The entry and both words are read through the cursor, so Find must have placed it first. When
// the search fails, location keeps its former content; after a hit it is overwritten before the
// record is tested, so its fields count only when the answer is true. GetHandler is virtual, so a
// derived class can supply another big file to search.
bool DATABASE::LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location) {
  BIG_FILE* bigFile = GetHandler();
  if (bigFile == nullptr) return false;
  INDEX_CURSOR cursor;
  if (!bigFile->Find(&cursor, classId, objectId)) return false;
  location.name.Clear();
  location.database = this;
  location.record = bigFile->GetEntry(&cursor);
  location.wordA = bigFile->GetLocationWordA(&cursor);
  location.wordB = bigFile->GetLocationWordB(&cursor);
  return location.record != nullptr;
}

bool DATABASE::ReloadCatalog() {
  BIG_FILE* bigFile = GetHandler();
  return bigFile != nullptr && bigFile->Reload();
}

KCORE::FILE_ABC* DATABASE::GetPartFile(int32_t part) {
  return m_indexList != nullptr ? m_indexList->GetPartFile(part) : nullptr;
}

BIG_FILE* DATABASE::GetHandler() { return m_bigFile; }

int32_t DATABASE::GetOldDatabaseKey() { return 0; }

void DATABASE::Register(DATABASE* database) {
  if (database == nullptr || !IsKnownKind(database->m_kind)) return;
  std::vector<DATABASE*>& list = List(database->m_kind);
  // The search keeps a database from being listed twice, which would make walks over the kind
  // visit it twice.
  if (std::find(list.begin(), list.end(), database) == list.end()) list.push_back(database);
}

void DATABASE::Unregister(DATABASE* database) {
  if (database == nullptr || !IsKnownKind(database->m_kind)) return;
  std::vector<DATABASE*>& list = List(database->m_kind);
  // Removing a database that is not in the list changes nothing. Delete relies on this, since the
  // destructor it may start unregisters the database a second time.
  list.erase(std::remove(list.begin(), list.end(), database), list.end());
}

int32_t DATABASE::GetDatabaseCount(int32_t kind) {
  return IsKnownKind(kind) ? static_cast<int32_t>(List(kind).size()) : 0;
}

DATABASE* DATABASE::GetDatabaseAt(int32_t kind, int32_t i) {
  if (!IsKnownKind(kind) || i < 0 || i >= GetDatabaseCount(kind)) return nullptr;
  return List(kind)[static_cast<size_t>(i)];
}

DATABASE* DATABASE::GetMainDatabase() { return s_mainDatabase; }

void DATABASE::SetMainDatabase(DATABASE* database) { s_mainDatabase = database; }

DATABASE* DATABASE::GetDynamicDatabase() {
  if (s_dynamicDatabase == nullptr) {
    s_dynamicDatabase = new DATABASE(VYN_STRING(DYNAMIC_DATABASE_NAME), KIND_RUNTIME);
    Register(s_dynamicDatabase);
  }
  return s_dynamicDatabase;
}

// The static pointer is cleared before the delete, so it does not name a database under
// destruction. If none was created, the delete gets null and does nothing.
void DATABASE::DeleteDynamicDatabase() {
  DATABASE* database = s_dynamicDatabase;
  s_dynamicDatabase = nullptr;
  delete database;
}

// ---- creation ----

DATABASE* DATABASE::CreateFileDatabase(const VYN_STRING& name, BIG_FILE* bigFile, KCOM::OLD_DATABASE* indexList) {
  auto* database = new DATABASE(name, KIND_FILE);
  database->m_ownedByRegistry = true;
  database->m_bigFile = bigFile;
  database->m_indexList = indexList;
  // The index list and the database must refer to the same big file, one for part files and the
  // other for the catalogue. m_ownsBigFile stays false, so the destructor leaves the big file to
  // its owner.
  if (indexList != nullptr) indexList->SetBigFile(bigFile);
  Register(database);
  return database;
}

DATABASE* DATABASE::CreateMainDatabase(BIG_FILE* bigFile, KCOM::OLD_DATABASE* indexList) {
  // The name is copied from the current databank at this moment, so SetDatabankName has to come
  // first. A later change of the databank name does not rename this database.
  DATABASE* database = CreateFileDatabase(GetDatabankName(), bigFile, indexList);
  SetMainDatabase(database);
  return database;
}

DATABASE* DATABASE::CreateDatabase(const VYN_STRING& name) {
  auto* database = new DATABASE(name, KIND_RUNTIME);
  database->m_ownedByRegistry = true;
  Register(database);
  return database;
}

DATABASE* DATABASE::CreateBigFileDatabase(const VYN_STRING& name) {
  // Register is not called, so GetDatabaseAt does not find this database and the caller must keep
  // the pointer. It still counts as owned by the registry, which is what makes Delete free it, and
  // its big file with it. OpenBigFile remains a separate step.
  auto* database = new DATABASE(name, KIND_BIG_FILE);
  database->m_ownedByRegistry = true;
  database->m_bigFile = new BIG_FILE(name);
  database->m_ownsBigFile = true;
  return database;
}

DATABASE* DATABASE::FindFileDatabase(const VYN_STRING& name) {
  for (DATABASE* database : List(KIND_FILE))
    if (database->m_name == name) return database;
  return nullptr;
}

// Works on m_bigFile itself and not on the virtual GetHandler, so an override there does not
// change what is opened. Null means either that there is no big file or that opening failed.
BIG_FILE* DATABASE::OpenBigFile() {
  if (m_bigFile == nullptr) return nullptr;
  bool shared = true;
  if (m_indexList != nullptr) {
    m_indexList->ClosePartFiles();
    shared = m_indexList->IsShared();
  }
  return m_bigFile->Open(shared) ? m_bigFile : nullptr;
}

void DATABASE::Delete() {
  Unregister(this);
  if (s_dynamicDatabase == this) s_dynamicDatabase = nullptr;
  // This must stay the last statement, since no member may be touched afterwards. For a database
  // made by a Create function the caller's pointer is dead on return.
  if (m_ownedByRegistry) delete this;
}

// ---- the current databank ----

void DATABASE::SetDatabankName(const VYN_STRING& name) { DatabankName() = name; }

VYN_STRING& DATABASE::GetDatabankName() { return DatabankName(); }

// ---- release flags ----

void DATABASE::PushReleaseFlag(bool on) { ReleaseFlags().push_back(on ? 1 : 0); }

void DATABASE::PopReleaseFlag() {
  if (ReleaseFlags().empty()) {
    ReportFailure("DATABASE::PopReleaseFlag : no release flag to pop");
    return;
  }
  ReleaseFlags().pop_back();
}

int32_t DATABASE::GetReleaseFlagDepth() { return static_cast<int32_t>(ReleaseFlags().size()); }

// The empty test comes first because back() on an empty vector is undefined.
bool DATABASE::GetReleaseFlag() { return ReleaseFlags().empty() || ReleaseFlags().back() != 0; }

// ---- unloading ----

void DATABASE::UnloadAllObjects() {
  // The top release flag sets the guard's reach: true passes this database, so only references
  // into it are held back, and false passes null, which holds back every release. The guard spans
  // both passes and is popped once they are done.
  PushReleaseGuard(false, GetReleaseFlag() ? this : nullptr);
  UnloadClasses(true);
  UnloadClasses(false);
  PopReleaseGuard();
}

void DATABASE::UnloadClasses(bool containers) {
  std::vector<COM_HANDLE*> handles;
  for (int32_t i = 0; i < GetClassDescriptorCount(); ++i) {
    KCOM::CLASS_DESCRIPTOR* any = GetClassDescriptorAt(i);
    if (any == nullptr || any->IsScriptClass() || any->IsContainerClass() != containers) continue;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::AsCommunicatorDescriptor(any);
    if (descriptor == nullptr || descriptor->GetHandleCount() == 0) continue;
    // The handles are copied out because releasing one can take it and others out of the chains
    // being walked. The vector is shared by all classes of the pass and emptied at each
    // collection.
    CollectHandles(descriptor, handles);
    // From the last handle to the first. Releasing one may free others of
    // the class (a container's children): each is looked up again first.
    for (auto at = handles.rbegin(); at != handles.rend(); ++at) {
      COM_HANDLE* handle = *at;
      const int32_t objectId = handle->GetObjectId();
      if (descriptor->FindHandle(objectId) != handle || handle->GetDatabase() != this) continue;
      if (handle->IsLoaded() && handle->GetInstance() != nullptr) handle->GetInstance()->OnDatabaseUnload();
      // OnDatabaseUnload runs the object's own code, which may free this handle, so it is looked
      // up once more before its count is touched.
      if (descriptor->FindHandle(objectId) != handle) continue;
      ReleaseAsLast(handle);
      // A handle still in the table outlived its release, as one with a count pinned at the limit
      // does. Losing its link keeps it from pointing at this database later.
      if (descriptor->FindHandle(objectId) == handle) handle->SetDatabase(nullptr);
    }
  }
}

}  // namespace VYN

#include "KernelCom/Sources/Database/Database.h"

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

constexpr int32_t KIND_COUNT = 3;

std::vector<DATABASE*>& List(int32_t kind) {
  static auto* lists = new std::vector<DATABASE*>[KIND_COUNT];
  return lists[kind];
}

bool IsKnownKind(int32_t kind) { return kind >= 0 && kind < KIND_COUNT; }

DATABASE* s_mainDatabase = nullptr;
DATABASE* s_dynamicDatabase = nullptr;

}  // namespace

DATABASE::DATABASE(const VYN_STRING& name, int32_t kind) : m_name(name), m_kind(kind) {}

DATABASE::~DATABASE() {
  Unregister(this);
  if (s_mainDatabase == this) s_mainDatabase = nullptr;
  if (s_dynamicDatabase == this) s_dynamicDatabase = nullptr;
}

COM_HANDLE* DATABASE::CreateObjectHandle(int32_t classId, int32_t objectId, const VYN_STRING&,
                                         KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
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

KCORE::FILE_ABC* DATABASE::GetPartFile(int32_t) { return nullptr; }

BIG_FILE* DATABASE::GetHandler() { return m_bigFile; }

int32_t DATABASE::GetOldDatabaseKey() { return 0; }

void DATABASE::Register(DATABASE* database) {
  if (database == nullptr || !IsKnownKind(database->m_kind)) return;
  std::vector<DATABASE*>& list = List(database->m_kind);
  if (std::find(list.begin(), list.end(), database) == list.end()) list.push_back(database);
}

void DATABASE::Unregister(DATABASE* database) {
  if (database == nullptr || !IsKnownKind(database->m_kind)) return;
  std::vector<DATABASE*>& list = List(database->m_kind);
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

void DATABASE::DeleteDynamicDatabase() {
  DATABASE* database = s_dynamicDatabase;
  s_dynamicDatabase = nullptr;
  delete database;
}

}  // namespace VYN

#include "KernelCom/Sources/Services/ComService.h"

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::COM_SERVICE {

namespace {

bool IsDatabankClass(int32_t classId) { return classId == KCOM::CLASS_ID_DATA_BANK; }

int32_t LiveDatabankReads() {
  return GetDatabankHooks().liveReadCount != nullptr ? GetDatabankHooks().liveReadCount() : 0;
}

// The handle the database that holds the located object creates for it.
COM_HANDLE* CreateLocatedHandle(int32_t classId, int32_t objectId, const OBJECT_LOCATION& location) {
  COM_HANDLE* handle = location.database->CreateObjectHandle(classId, objectId, location.name);
  if (handle != nullptr) handle->SetIndexRecord(location.record);
  return handle;
}

}  // namespace

COM_HANDLE* FindHandle(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  return descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
}

COM_HANDLE* FindHandleByName(int32_t classId, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  return descriptor != nullptr ? descriptor->FindHandleByName(name) : nullptr;
}

bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location) {
  for (int32_t i = DATABASE::GetFileDatabaseCount() - 1; i >= 0; --i) {
    DATABASE* database = DATABASE::GetFileDatabaseAt(i);
    if (database != nullptr && database->LocateObject(classId, objectId, location)) {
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
    if (name != nullptr && name[0] != '\0') return VYN_STRING(name);
  }
  return KCOM::GetClassNameOfId(classId);
}

VYN_STRING GetObjectName(int32_t classId, int32_t objectId) {
  if (FindHandle(classId, objectId) != nullptr) return VYN_STRING();
  OBJECT_LOCATION location;
  if (LocateObject(classId, objectId, location)) return location.name;
  return VYN_STRING();
}

COM_HANDLE* GetHandle(int32_t classId, int32_t objectId) {
  if (COM_HANDLE* handle = FindHandle(classId, objectId)) return handle;
  if (KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    ReportFailure("COM_SERVICE::GetHandle : class %d is not a communicator class (object %d)", classId, objectId);
    return nullptr;
  }
  if (!IsDatabankClass(classId) && !FILES_MANAGER::IsPriorityLocked() && DATABASE_SERVICE::IsDatabankEnabled()) {
    if (COM_HANDLE* handle = WaitForHandle(classId, objectId)) return handle;
  }
  const COM_ID id(classId, objectId);
  if (!IsDatabankClass(classId) && LOADINGS_RECORDER::IsRecording() && DATABASE_SERVICE::IsDatabankEnabled())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::OUTSIDE_DB, &id);

  OBJECT_LOCATION location;
  bool located = LocateObject(classId, objectId, location);
  if (!located) {
    // The main catalogue may have changed on disk: one more look after
    // loading it again (never an endless retry).
    DATABASE* main = DATABASE::GetMainDatabase();
    if (!DATABASE_SERVICE::IsDatabaseConnect() && main != nullptr && main->ReloadCatalog()) {
      if (COM_HANDLE* handle = FindHandle(classId, objectId)) return handle;
      located = LocateObject(classId, objectId, location);
    }
  }
  if (!located) {
    if (LOADINGS_RECORDER::IsRecording())
      LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::RETRIEVE_DATA, &id);
    VYN_STRING typeName = GetTypeName(classId);
    ReportFailure("COM_SERVICE::GetHandle : %d %s %d is in no database", classId, typeName.GetBuffer(), objectId);
    return nullptr;
  }
  return CreateLocatedHandle(classId, objectId, location);
}

COM_HANDLE* GetHandleByName(int32_t classId, const VYN_STRING& name) {
  if (COM_HANDLE* handle = FindHandleByName(classId, name)) return handle;
  OBJECT_LOCATION location;
  if (LocateObjectByName(classId, name, location) && location.record != nullptr)
    return CreateLocatedHandle(classId, location.record->GetObjectId(), location);
  VYN_STRING typeName = GetTypeName(classId);
  ReportFailure("COM_SERVICE::GetHandleByName : %d %s %s is in no database", classId, typeName.GetBuffer(),
                name.GetBuffer());
  return nullptr;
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
  if (!LocateObject(handle->GetClassId(), handle->GetObjectId(), location)) return false;
  handle->SetIndexRecord(location.record);
  handle->SetDatabase(location.database);
  return true;
}

void LoadObjectList(OBJECT_CONTAINER* list, int32_t, int32_t) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    if (list->GetHandle(i) != nullptr) continue;
    const int32_t classId = list->GetTypeId(i);
    const int32_t objectId = list->GetObjectId(i);
    COM_HANDLE* handle = FindHandle(classId, objectId);
    if (handle == nullptr) {
      OBJECT_LOCATION location;
      if (LocateObject(classId, objectId, location)) handle = CreateLocatedHandle(classId, objectId, location);
    }
    list->SetHandle(i, handle);
  }
}

COM_HANDLE* WaitForHandle(int32_t classId, int32_t objectId) {
  int32_t live = LiveDatabankReads();
  if (live == 0) return nullptr;
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) return nullptr;
  COM_HANDLE* handle = nullptr;
  int32_t previous = -1;
  while (live != 0) {
    FILES_MANAGER::Update();
    live = LiveDatabankReads();
    if (live != previous) {
      if (handle == nullptr) handle = descriptor->FindHandle(objectId);
      if (handle != nullptr && handle->GetInstance() != nullptr) return handle;
      previous = live;
    }
  }
  return nullptr;
}

}  // namespace VYN::COM_SERVICE

// The module's maintenance operations for the authoring tools: reloading
// the classes and their debug information, freeing the scripts' memory, the purges of old-model and
// dynamic objects and the lists that spare objects from them.

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseHandler.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Debug/InfoDebug.h"
#include "VM/Sources/Module/VmInstance.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace VmModule {

// The old-model type of the machine's own object.
constexpr int32_t VM_OLD_TYPE_ID = 0x80000;

// Old-model singletons of the engine and its tools, always spared.
const char* const PERSISTENT_TYPE_NAMES[] = {
    "iamapp", "moteur3d",        "kernel",          "sound",         "display",           "m3d_behavior",
    "m3d_particle_system_manager", "input", "math", "object_observer", "device_observer", "m3d_hips_anim",
    "interface_manager", "toolslib"};

bool Holds(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void AddPersistentType(INSTANCE& instance, int32_t typeId) {
  if (typeId != 0 && !Holds(instance.persistentTypes, typeId)) instance.persistentTypes.push_back(typeId);
}

INSTANCE* GetInstanceData() { return static_cast<INSTANCE*>(VM_OBJECT::GetInstancePointer()); }

void BuildPersistentTypes(INSTANCE& instance) {
  instance.persistentTypes.clear();
  AddPersistentType(instance, VM_OLD_TYPE_ID);
  const TYPE_MANAGER* types = TYPE_MANAGER::Instance();
  for (const char* name : PERSISTENT_TYPE_NAMES) AddPersistentType(instance, types->GetTypeIdByName(name));
  // A type whose flag byte is set has a single object.
  for (int32_t position = 0; position < types->GetTypeCount(); ++position)
    if (const KCOM::DESC* type = types->GetTypeAt(position); type && type->GetFlag() != 0)
      AddPersistentType(instance, type->GetId());
}

// The first created entry of the type that may go: not kept, not in use and
// not passed over already. Its index list comes with it.
KCOM::INDEX* FindPurgeable(const DATABASE_HANDLER& created, int32_t typeId,
                           const std::vector<const KCOM::INDEX*>& passed, KCOM::OLD_DATABASE*& owner) {
  for (int32_t i = 0; i < created.GetDatabaseCount(); ++i) {
    KCOM::OLD_DATABASE* database = created.GetDatabase(i);
    const KCOM::INDEX_BY_TYPE* list = database ? database->FindTypeList(typeId) : nullptr;
    if (!list) continue;
    for (KCOM::INDEX* entry = list->GetFirst(); entry; entry = entry->GetNext()) {
      if (entry->IsInUse() || VM_OBJECT::IsKeptObject(typeId, entry->GetObjectId())) continue;
      if (std::find(passed.begin(), passed.end(), entry) != passed.end()) continue;
      owner = database;
      return entry;
    }
  }
  return nullptr;
}

void PurgeCreatedEntries(const DATABASE_HANDLER& created, int32_t typeId) {
  std::vector<const KCOM::INDEX*> passed;
  KCOM::OLD_DATABASE* owner = nullptr;
  while (KCOM::INDEX* entry = FindPurgeable(created, typeId, passed, owner)) {
    const int32_t objectId = entry->GetObjectId();
    // Removal goes by id: an entry that shares its id with an earlier one is
    // left alone rather than taking the other with it.
    if (owner->FindIndex(typeId, objectId) != entry) {
      passed.push_back(entry);
      continue;
    }
    const bool unreferenced = entry->GetUseCount() == 0;
    // The entry goes with its object (released by its type).
    owner->RemoveIndex(typeId, objectId);
    if (unreferenced) KCOM::DATABASE_MANAGER::NoteClassInstance(typeId, objectId);
  }
}

// The class's dynamic objects of the dynamic database, last handle first.
void ReleaseDynamicObjects(KCOM::COMMUNICATOR_DESCRIPTOR& descriptor, const DATABASE* dynamic) {
  std::vector<int32_t> ids;
  for (int32_t bucket = 0; bucket < KCOM::COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT; ++bucket)
    for (COM_HANDLE* handle = descriptor.GetBucketHead(bucket); handle; handle = handle->GetNextInBucket())
      ids.push_back(handle->GetObjectId());
  for (auto at = ids.rbegin(); at != ids.rend(); ++at) {
    // Looked up again: a release may have taken other objects with it.
    COM_HANDLE* handle = descriptor.FindHandle(*at);
    if (!handle || !handle->IsDynamicObject() || handle->GetDatabase() != dynamic) continue;
    // An object nobody holds is destroyed as well (a release without a
    // reference would only be reported). The count given back is one of the
    // scripts' when they hold one, so that no script later gives back a
    // count the purge took.
    if (handle->GetReferenceCount() == 0) handle->AddReference();
    handle->TakeScriptHold();
    handle->Release();
  }
}

}  // namespace VmModule

using namespace VmModule;

bool VM_OBJECT::ReloadClasses() {
  if (SCHEDULER::GetThreadCount() > 0) {
    LogWarning("Script classes are not reloaded while %d script threads are listed", SCHEDULER::GetThreadCount());
    return false;
  }
  std::vector<int32_t> loaded;
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i)
    if (const CLASS_VM* record = CLASS_VM::GetClass(i); record && record->IsLoaded()) loaded.push_back(i);
  // All go first, so that no class reloads over a parent's old code.
  CLASS_VM::ClearUnloadQueue();
  for (int32_t index : loaded) CLASS_VM::Unload(index);
  bool ok = true;
  for (int32_t index : loaded) ok = CLASS_VM::Load(index) && ok;
  BYTE_CODE::LinkAll();
  return ok;
}

bool VM_OBJECT::ReloadDebugInfo(bool resolveBreakPoints) {
  bool ok = INFO_DEBUG::ReadBootFile();
  for (int32_t i = 0; i < CLASS_VM::GetClassCount(); ++i)
    if (const CLASS_VM* record = CLASS_VM::GetClass(i); record && record->IsLoaded())
      ok = INFO_DEBUG::ReadClassFile(i) && ok;
  if (resolveBreakPoints) BREAK_POINT_MANAGER::ResolveAll();
  return ok;
}

void VM_OBJECT::FreeDynamicMemory() { DYNAMIC_ALLOCATOR::FreeAll(); }

void VM_OBJECT::PurgeOldObjects() {
  const KCOM::DATABASE_MANAGER* manager = KCOM::DATABASE_MANAGER::GetInstance();
  const DATABASE_HANDLER* created = manager ? manager->GetAuxiliaryHandler(1) : nullptr;
  const TYPE_MANAGER* types = TYPE_MANAGER::Instance();
  for (int32_t position = 0; position < types->GetTypeCount(); ++position) {
    const KCOM::DESC* type = types->GetTypeAt(position);
    if (!type) continue;
    LogMessage(" processing: %s", type->GetName());
    const int32_t typeId = type->GetId();
    if (typeId == 0 || !IsPurgeableType(typeId) || !created) continue;
    PurgeCreatedEntries(*created, typeId);
  }
}

void VM_OBJECT::PurgeDynamicObjects() {
  const DATABASE* dynamic = DATABASE::GetDynamicDatabase();
  DATABASE::PushReleaseFlag(false);
  PushReleaseGuard(false, nullptr);
  // A copy: releasing objects must not disturb the walk.
  const std::vector<KCOM::CLASS_DESCRIPTOR*> classes = GetClassDescriptorList();
  for (KCOM::CLASS_DESCRIPTOR* descriptor : classes) {
    if (!descriptor->IsCommunicatorClass() || descriptor->IsScriptClass()) continue;
    if (!IsPurgeableClass(descriptor->GetClassId())) continue;
    KCOM::COMMUNICATOR_DESCRIPTOR* communicator = descriptor->AsCommunicator();
    if (!communicator) continue;
    if (communicator->GetHandleCount() > 0)
      LogMessage("Destroying %s: %i instances", descriptor->GetName().GetBuffer(), communicator->GetHandleCount());
    ReleaseDynamicObjects(*communicator, dynamic);
  }
  PopReleaseGuard();
  DATABASE::PopReleaseFlag();
}

void VM_OBJECT::AddKeptObject(int32_t typeId, int32_t objectId) {
  INSTANCE* instance = GetInstanceData();
  if (!instance || IsKeptObject(typeId, objectId)) return;
  instance->keptTypes.push_back(typeId);
  instance->keptObjects.push_back(objectId);
}

void VM_OBJECT::AddKeptObject(int32_t objectId) { AddKeptObject(0, objectId); }

void VM_OBJECT::RemoveKeptObject(int32_t typeId, int32_t objectId) {
  INSTANCE* instance = GetInstanceData();
  if (!instance) return;
  for (size_t i = instance->keptTypes.size(); i-- > 0;) {
    if (instance->keptTypes[i] != typeId || instance->keptObjects[i] != objectId) continue;
    instance->keptTypes.erase(instance->keptTypes.begin() + static_cast<std::ptrdiff_t>(i));
    instance->keptObjects.erase(instance->keptObjects.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool VM_OBJECT::IsKeptObject(int32_t typeId, int32_t objectId) {
  const INSTANCE* instance = GetInstanceData();
  if (!instance) return false;
  for (size_t i = 0; i < instance->keptTypes.size(); ++i)
    if (instance->keptTypes[i] == typeId && instance->keptObjects[i] == objectId) return true;
  return false;
}

void VM_OBJECT::AddExcludedClass(int32_t classId) {
  INSTANCE* instance = GetInstanceData();
  if (instance && !Holds(instance->excludedClasses, classId)) instance->excludedClasses.push_back(classId);
}

void VM_OBJECT::RemoveExcludedClass(int32_t classId) {
  INSTANCE* instance = GetInstanceData();
  if (!instance) return;
  std::vector<int32_t>& list = instance->excludedClasses;
  list.erase(std::remove(list.begin(), list.end(), classId), list.end());
}

bool VM_OBJECT::IsPurgeableType(int32_t typeId) {
  const INSTANCE* instance = GetInstanceData();
  return !instance || !Holds(instance->persistentTypes, typeId);
}

bool VM_OBJECT::IsPurgeableClass(int32_t classId) {
  const INSTANCE* instance = GetInstanceData();
  return !instance || !Holds(instance->excludedClasses, classId);
}

int32_t VM_OBJECT::GetPersistentTypeCount() {
  const INSTANCE* instance = GetInstanceData();
  return instance ? static_cast<int32_t>(instance->persistentTypes.size()) : 0;
}

int32_t VM_OBJECT::GetPersistentTypeAt(int32_t position) {
  const INSTANCE* instance = GetInstanceData();
  if (!instance || position < 0 || position >= static_cast<int32_t>(instance->persistentTypes.size())) return 0;
  return instance->persistentTypes[static_cast<size_t>(position)];
}

}  // namespace VYN::VM

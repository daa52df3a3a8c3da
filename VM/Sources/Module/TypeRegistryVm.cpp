/*
 * Builds the two types and their registry lazily, each behind a static pointer that is null until
 * its first Instance call. Creating the registry also creates both types and adds it to the type
 * manager; deleting it undoes both steps.
 */
#include "VM/Sources/Module/TypeRegistryVm.h"

#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "VM/Sources/Module/ComObjectVm.h"

namespace VYN::VM {

namespace TypeRegistryVmState {
DESC_VM* s_vm = nullptr;
DESC_LINK_VM* s_link = nullptr;
TYPE_REGISTRY_VM* s_registry = nullptr;
}  // namespace TypeRegistryVmState

using namespace TypeRegistryVmState;

DESC_VM::DESC_VM() : DESC(TYPE_ID, "VM", 1, 0, "") {}

DESC_VM* DESC_VM::Instance() {
  if (!s_vm) s_vm = new DESC_VM();
  return s_vm;
}
bool DESC_VM::Exists() { return s_vm != nullptr; }

KCOM::COM_OBJECT* DESC_VM::CreateObject() {
  AddObject();
  COM_OBJECT_VM* object = COM_OBJECT_VM::Instance();
  // The constructor records the new object as the instance, so the next request finds it and only
  // raises the count.
  return object ? object : new COM_OBJECT_VM();
}

void DESC_VM::ReleaseObject(KCOM::COM_OBJECT* object) {
  if (!object || object != COM_OBJECT_VM::Instance() || GetObjectCount() <= 0) return;
  DESC::ReleaseObject(nullptr);  // the count only
  // After two creations the first release leaves a count of 1 and the object; the second reaches 0
  // and deletes it.
  if (GetObjectCount() == 0) delete object;
}

DESC_LINK_VM::DESC_LINK_VM() : DESC(TYPE_ID, "VMLink", 0, 0, "") {}

DESC_LINK_VM* DESC_LINK_VM::Instance() {
  if (!s_link) s_link = new DESC_LINK_VM();
  return s_link;
}
bool DESC_LINK_VM::Exists() { return s_link != nullptr; }

bool DESC_LINK_VM::ExecuteCommand(KCOM::COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters) {
  return object && object->ExecuteCommand(commandId, parameters);
}

KCOM::COM_OBJECT* DESC_LINK_VM::CreateObject() {
  AddObject();
  return new COM_OBJECT_LINK_VM();
}

TYPE_REGISTRY_VM* TYPE_REGISTRY_VM::Instance() {
  if (!s_registry) {
    // Stored before registering, so a nested Instance call would find it.
    s_registry = new TYPE_REGISTRY_VM();
    s_registry->RegisterTypes();
  }
  return s_registry;
}
bool TYPE_REGISTRY_VM::Exists() { return s_registry != nullptr; }

void TYPE_REGISTRY_VM::Destroy() {
  TYPE_REGISTRY_VM* registry = s_registry;
  s_registry = nullptr;
  delete registry;
}

bool TYPE_REGISTRY_VM::RegisterTypes() {
  Init(2);
  SetTypeAt(0, DESC_VM::Instance());
  SetTypeAt(1, DESC_LINK_VM::Instance());
  return TYPE_MANAGER::Instance()->AddRegistry(this);
}

TYPE_REGISTRY_VM::~TYPE_REGISTRY_VM() {
  // Leaves the manager first, while the types it lists still exist.
  TYPE_MANAGER::Instance()->RemoveRegistry(this);
  if (s_registry == this) s_registry = nullptr;
  delete s_vm;
  s_vm = nullptr;
  delete s_link;
  s_link = nullptr;
}

}  // namespace VYN::VM

#include "VM/Sources/Module/ComObjectVm.h"

#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/OldCom/OldChunk.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/TypeRegistryVm.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace ComObjectVmState {
COM_OBJECT_VM* s_instance = nullptr;
// The class-wide chunk of the two classes, made on first use.
KCOM::OLD_CHUNK* ClassChunk() {
  static KCOM::OLD_CHUNK* chunk = new KCOM::OLD_CHUNK();
  return chunk;
}
}  // namespace ComObjectVmState

using namespace ComObjectVmState;

COM_OBJECT_VM::COM_OBJECT_VM() { s_instance = this; }

COM_OBJECT_VM::~COM_OBJECT_VM() {
  if (s_instance == this) s_instance = nullptr;
}

COM_OBJECT_VM* COM_OBJECT_VM::Instance() {
  if (!s_instance) {
    TYPE_REGISTRY_VM::Instance();
    KCOM::DATABASE_MANAGER::GetEntityId("COM_OBJECT_VM", TYPE_ID, -1);
  }
  return s_instance;
}

void COM_OBJECT_VM::Destroy() {
  if (!s_instance) return;
  KCOM::DATABASE_MANAGER::NoteClassInstance(TYPE_ID, s_instance->GetObjectId());
  s_instance = nullptr;
}

bool COM_OBJECT_VM::ExecuteCommand(int32_t commandId, PARAMETER_ARRAY& parameters) {
  GetDesc()->ExecuteCommand(this, commandId, parameters);
  return true;
}

KCOM::OLD_CHUNK* VM_OLD_OBJECT::GetOwnChunk(int32_t) { return ClassChunk(); }
KCOM::DESC* COM_OBJECT_VM::GetDesc() { return DESC_VM::Instance(); }

bool COM_OBJECT_LINK_VM::ExecuteCommand(int32_t commandId, PARAMETER_ARRAY& parameters) {
  CLASS_VM* record = CLASS_VM::GetClass(m_classIndex);
  if (!record || (!record->IsLoaded() && !CLASS_VM::Load(m_classIndex)) || !record->GetInfo()->GetClassBlock()) {
    LogWarning("Link call %d to script class %d, which has no engine-to-script entry", commandId, m_classIndex);
    return true;
  }
  VYN_STRING name;
  name.Format("%s::OsToScript()", CLASS_VM::GetName(record).GetBuffer());
  // The entry is script code run at once inside the command's caller, as
  // an event is: it nests to the events' bound. The link is an old-model
  // object its owner keeps (nothing counts it), and nothing of it is used
  // after the run.
  const EVENT_RAISE_SCOPE raise(static_cast<const COM_INSTANCE*>(nullptr), name.GetBuffer());
  if (!raise.IsOpen()) return true;
  INTERPRETER* thread = new INTERPRETER(INTERPRETER::GetDefaultStackSize());
  thread->EnterBlock(record->GetInfo()->GetClassBlock());
  thread->m_object = m_object;
  thread->m_linkParameters = &parameters;
  thread->m_commandId = commandId;
  thread->m_aux = reinterpret_cast<uint8_t*>(&thread->m_commandId);
  thread->SetName(name.GetBuffer());
  SCHEDULER::AddThread(thread);
  const int32_t id = thread->GetId();
  SCHEDULER::RunThread(thread, SCHEDULER::GetDebugMode());
  if (INTERPRETER* still = SCHEDULER::FindThread(id)) {
    SCHEDULER::AfterRun(still);
    // The parameters belong to this call: a thread that sleeps has none
    // left to read.
    still->m_linkParameters = nullptr;
  }
  SCHEDULER::CleanUpEndedThreads();
  return true;
}

KCOM::DESC* COM_OBJECT_LINK_VM::GetDesc() { return DESC_LINK_VM::Instance(); }

}  // namespace VYN::VM

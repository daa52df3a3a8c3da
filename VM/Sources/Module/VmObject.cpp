#include "VM/Sources/Module/VmObject.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/TypeRegistryVm.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::VM {

namespace ModuleFlags {
bool s_scriptOutput = true;
bool s_running = false;
bool s_runtime = false;
}  // namespace ModuleFlags

void VM_OBJECT::SetScriptOutput(bool on) { ModuleFlags::s_scriptOutput = on; }
bool VM_OBJECT::GetScriptOutput() { return ModuleFlags::s_scriptOutput; }

void VM_OBJECT::SetRuntimeOptions() {
  ModuleFlags::s_running = true;
  ModuleFlags::s_runtime = true;
  CLASS_VM::SetDebugInfoLoading(false);
  INTERPRETER::SetDynamicTracking(true);
}

void VM_OBJECT::SetRunning(bool on) { ModuleFlags::s_running = on; }
bool VM_OBJECT::IsRunning() { return ModuleFlags::s_running; }
bool VM_OBJECT::IsRuntime() { return ModuleFlags::s_runtime; }
void VM_OBJECT::SetForcePackedMode(bool on) { BYTE_CODE_PACKED_FILE::SetForcedPackedMode(on); }
bool VM_OBJECT::IsForcePackedMode() { return BYTE_CODE_PACKED_FILE::IsForcedPackedMode(); }

bool VM_OBJECT::Boot() {
  // A restart still asked for belongs to the program before this one (its
  // static destructors at its stop, a thread run outside the scheduler's
  // pass): the program now loading would otherwise restart at its first
  // pass, and the restart would free its stores under what its static
  // constructors made. A restart's own boot drops nothing that matters: the
  // pass that restarts clears the request once the restart is done.
  SCHEDULER::DropRestartRequest();
  const bool loaded = CLASS_VM::LoadBoot();
  BYTE_CODE::LinkAll();
  if (MAP_FILE::IsEnabled()) MAP_FILE::Instance().Load(MAP_FILE::GetMapPath().GetBuffer());
  return loaded;
}

void VM_OBJECT::BootScheduler() { SCHEDULER::Boot(CLASS_VM::GetBootClassIndex()); }

void VM_OBJECT::RunStaticConstructors() {
  SCHEDULER::SetRunFlag(true);
  SCHEDULER::RunStaticConstructors();
}

void VM_OBJECT::FreeStores() {
  BYTE_CODE_PACKED_FILE::Release();
  DYNAMIC_ALLOCATOR::FreeAll();
  CLASS_VM::ClearUnloadQueue();
  CLASS_VM::FreeTable();
  BYTE_CODE_HTBL::Clear();
  MAP_FILE::Instance().Clear();
  FreeStatics();
}

void VM_OBJECT::FreeStatics() {
  STATIC_ALLOCATOR::Destroy();
  BYTE_CODE_ALLOCATOR::Destroy();
  CLASS_VM::DestroyStaticsPool();
}

void VM_OBJECT::Shutdown() {
  BREAK_POINT_MANAGER::Clear();
  FreeStores();
  // The machine stopped: no word a script kept will be read again, and the
  // records of handles scripts were handed, whose objects went, may name
  // others now.
  ReturnRetiredComHandles();
  // The machine is gone: a program booted after is booted the first time.
  SCHEDULER::ForgetRestarts();
}
void VM_OBJECT::DestroyTypeRegistry() { TYPE_REGISTRY_VM::Destroy(); }

VM_MEMORY_STATS VM_OBJECT::GetMemoryStats() {
  VM_MEMORY_STATS stats;
  const CLASS_VM_STATS classes = CLASS_VM::GetMemoryStats();
  stats.classes = classes.classes;
  stats.loadedClasses = classes.loadedClasses;
  stats.methods = classes.methods;
  stats.methodBytes = classes.methodBytes;
  stats.classBytes = classes.totalBytes;
  stats.classesWithStatics = classes.classesWithStatics;
  stats.staticBytes = classes.staticBytes;
  const BYTE_CODE_STATS blocks = BYTE_CODE_HTBL::GetStats();
  stats.blocks = blocks.blocks;
  stats.byteCodeBytes = blocks.bytes;
  stats.blockHeaderBytes = blocks.headerBytes;
  stats.mapNameBytes = MAP_FILE::Instance().GetNamesSize();
  stats.threads = SCHEDULER::GetThreadCount();
  stats.stackBytes = SCHEDULER::GetStackTotal();
  stats.dynamicBytes = DYNAMIC_ALLOCATOR::GetTotalSize();
  return stats;
}

}  // namespace VYN::VM

/*
 * Forwards the shell's calls on the script machine one to one and adds no state or checks, so the
 * order of calls is wholly the caller's. Thread killing, static destructors and the run flag go to
 * the scheduler, the rest to VM_OBJECT.
 */
#include "KernelServ/Sources/ScriptMachine/ScriptMachineLink.h"

#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::KSERV {

void SCRIPT_MACHINE::SetScriptOutput(bool on) { VM::VM_OBJECT::SetScriptOutput(on); }
void SCRIPT_MACHINE::SetRuntimeOptions() { VM::VM_OBJECT::SetRuntimeOptions(); }
void SCRIPT_MACHINE::SetForcePackedMode(bool on) { VM::VM_OBJECT::SetForcePackedMode(on); }
void SCRIPT_MACHINE::CreateInstance() { VM::VM_OBJECT::CreateInstance(); }
void SCRIPT_MACHINE::Boot() { VM::VM_OBJECT::Boot(); }
void SCRIPT_MACHINE::BootScheduler() { VM::VM_OBJECT::BootScheduler(); }
void SCRIPT_MACHINE::SetRunning(bool on) { VM::VM_OBJECT::SetRunning(on); }
void SCRIPT_MACHINE::RunStaticConstructors() { VM::VM_OBJECT::RunStaticConstructors(); }
void SCRIPT_MACHINE::KillAllThreads() { VM::SCHEDULER::KillAllThreads(); }
void SCRIPT_MACHINE::RunStaticDestructors() { VM::SCHEDULER::RunStaticDestructors(); }
void SCRIPT_MACHINE::SetRunFlag(bool on) { VM::SCHEDULER::SetRunFlag(on); }
void SCRIPT_MACHINE::Shutdown() { VM::VM_OBJECT::Shutdown(); }
void SCRIPT_MACHINE::DestroyTypeRegistry() { VM::VM_OBJECT::DestroyTypeRegistry(); }

SCRIPT_MACHINE& SCRIPT_MACHINE::Instance() {
  // Not deleted, so the pointer handed to the link's Install stays good while other static objects
  // are destroyed.
  static SCRIPT_MACHINE* machine = new SCRIPT_MACHINE();
  return *machine;
}

}  // namespace VYN::KSERV

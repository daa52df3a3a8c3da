// Installs the script machine's link and its save sections when the
// program starts. Kept apart
// from the link itself: only the program, which links every object of the
// library, takes this file in; tests that use the link install it
// themselves.
#include "KernelServ/Sources/SaveGame/ScriptSaveSections.h"
#include "KernelServ/Sources/ScriptMachine/ScriptMachineLink.h"

namespace VYN::KSERV {
namespace {

const bool s_scriptMachineInstalled = [] {
  SCRIPT_MACHINE_LINK::Install(&SCRIPT_MACHINE::Instance());
  VM::SAVE_SECTION_ACCESS::Install(&SCRIPT_SAVE_SECTIONS::Instance());
  return true;
}();

}  // namespace
}  // namespace VYN::KSERV

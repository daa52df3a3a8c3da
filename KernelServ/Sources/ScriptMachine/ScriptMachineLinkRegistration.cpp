// Installs the script machine's link when the program starts. Kept apart
// from the link itself: only the program, which links every object of the
// library, takes this file in; tests that use the link install it
// themselves.
#include "KernelServ/Sources/ScriptMachine/ScriptMachineLink.h"

namespace VYN::KSERV {
namespace {

const bool s_scriptMachineInstalled = [] {
  SCRIPT_MACHINE_LINK::Install(&SCRIPT_MACHINE::Instance());
  return true;
}();

}  // namespace
}  // namespace VYN::KSERV

// Starting a script event through the virtual machine: kept apart from the
// other entry points because its argument block holds a counted reference.
#include "KernelCom/Sources/Services/VmService.h"

namespace VYN {

int32_t VM_SERVICE::CallScriptMethod(const VYN_STRING& eventClass, const COM_INSTANCE& source, int32_t delay) {
  ENTRY entry = GetCallback(1);
  if (!entry) return -1;
  SCRIPT_CALL_ARGS arguments;
  arguments._sEventClass = eventClass;
  arguments._EventSource = source;
  arguments._nDelay = delay;
  int32_t result = -1;
  entry(nullptr, &result, &arguments);
  return result;
}

}  // namespace VYN

#include "KernelCom/Sources/Services/ScriptThreadSlot.h"

#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/Services/VmService.h"

namespace VYN {

bool SCRIPT_THREAD_SLOT::Start(const VYN_STRING& classGuid, COM_HANDLE* object, int32_t delay, WANTED wanted,
                               const void* context) {
  if (object == nullptr) return false;
  // The thread kept ended without a stop (its script returned, a script
  // killed it by its id): the object has none.
  if (m_id != -1 && !VM_SERVICE::IsThreadOf(m_id, object)) m_id = -1;
  if (m_id != -1) return true;
  // The slot lives in the object: held until the slot is written.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(object);
  const uint32_t stops = m_stops;
  const int32_t thread = VM_SERVICE::CallScriptMethod(classGuid, BORROWED_INSTANCE(object), delay);
  if (thread == -1) return true;
  if (m_id == -1 && m_stops == stops && (wanted == nullptr || wanted(context))) {
    m_id = thread;
    return true;
  }
  VM_SERVICE::KillThreadOf(thread, object);
  return false;
}

void SCRIPT_THREAD_SLOT::Stop(const COM_HANDLE* object) {
  ++m_stops;
  if (m_id == -1) return;
  const int32_t thread = m_id;
  m_id = -1;
  VM_SERVICE::KillThreadOf(thread, object);
}

}  // namespace VYN

/*
 * Passes engine calls on to the script virtual machine through one table of function pointers,
 * which RegisterCallbacks fills. A call packs its arguments into locals or a block, hands the
 * entry their address with a null object, and reads the answer from a result preset to the value
 * that stands when the slot is empty.
 */
#include "KernelCom/Sources/Services/VmService.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN {

namespace {
VM_SERVICE::ENTRY g_slots[VM_SERVICE::SLOT_COUNT] = {};
}  // namespace

void VM_SERVICE::RegisterCallbacks(ENTRY callScriptMethod, ENTRY killThread, ENTRY loadScriptClass,
                                   ENTRY getScriptCallStack, ENTRY isByteCodeGroupLoaded, ENTRY callVmMethod12,
                                   ENTRY setRunEventsImmediately, ENTRY killThreadOf, ENTRY isThreadOf) {
  g_slots[0] = callScriptMethod;
  g_slots[1] = killThread;
  g_slots[2] = loadScriptClass;
  g_slots[3] = getScriptCallStack;
  g_slots[4] = isByteCodeGroupLoaded;
  g_slots[5] = callVmMethod12;
  g_slots[6] = setRunEventsImmediately;
  g_slots[7] = killThreadOf;
  g_slots[8] = isThreadOf;
}

// Slots count from 1 here and from 0 in the table: GetCallback(1), which CallScriptMethod uses,
// gives g_slots[0], while 0 and 10 give null.
VM_SERVICE::ENTRY VM_SERVICE::GetCallback(int32_t slot) {
  return slot >= 1 && slot <= SLOT_COUNT ? g_slots[slot - 1] : nullptr;
}

void VM_SERVICE::KillThread(int32_t threadId) {
  if (g_slots[1]) g_slots[1](nullptr, nullptr, &threadId);
}

void VM_SERVICE::KillThreadOf(int32_t threadId, const COM_HANDLE* source) {
  if (source == nullptr) return;
  if (!g_slots[7]) {
    KillThread(threadId);
    return;
  }
  SCRIPT_THREAD_OF_ARGS arguments;
  arguments.threadId = threadId;
  arguments.source = source->GetComId();
  g_slots[7](nullptr, nullptr, &arguments);
}

bool VM_SERVICE::IsThreadOf(int32_t threadId, const COM_HANDLE* source) {
  if (source == nullptr) return false;
  if (!g_slots[8]) return true;
  SCRIPT_THREAD_OF_ARGS arguments;
  arguments.threadId = threadId;
  arguments.source = source->GetComId();
  // Zero beforehand, so an entry that writes no answer reads as false.
  uint8_t result = 0;
  g_slots[8](nullptr, &result, &arguments);
  return result != 0;
}

bool VM_SERVICE::LoadScriptClass(const VYN_STRING& classGuid) {
  uint8_t result = 0;
  if (g_slots[2]) {
    // Entries take a non-const pointer, so this one gets the address of a local copy instead of
    // the caller's const string.
    VYN_STRING copy = classGuid;
    g_slots[2](nullptr, &result, &copy);
  }
  return result != 0;
}

VYN_STRING VM_SERVICE::GetScriptCallStack() {
  VYN_STRING text;
  if (g_slots[3]) g_slots[3](nullptr, &text, nullptr);
  return text;
}

bool VM_SERVICE::IsByteCodeGroupLoaded(const VYN_STRING& classGuid) {
  uint8_t result = 0;
  if (g_slots[4]) {
    VYN_STRING copy = classGuid;
    g_slots[4](nullptr, &result, &copy);
  }
  return result != 0;
}

int32_t VM_SERVICE::CallVmMethod12(int32_t classId, int32_t objectId) {
  int32_t result = 0;
  if (g_slots[5]) {
    // The entry receives the address of the pair, class id first.
    int32_t ids[2] = {classId, objectId};
    g_slots[5](nullptr, &result, ids);
  }
  return result;
}

void VM_SERVICE::SetRunEventsImmediately(bool on) {
  uint8_t flag = on ? 1 : 0;
  if (g_slots[6]) g_slots[6](nullptr, nullptr, &flag);
}

}  // namespace VYN

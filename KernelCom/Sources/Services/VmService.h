#pragma once
// The seam through which the engine reaches the script virtual machine: seven
// entry points that the machine's module object registers when it is created
// (its script methods 7 to 13), an eighth and a ninth for the engine alone
// (the kill of a thread an object started, and whether that thread still
// runs), and the engine functions that call through
// them, each with a fixed answer while nothing is registered (-1, 0, false,
// an empty text or nothing). Every entry point has the shape of an engine
// method callback and receives a null object.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

// The argument block of CallScriptMethod.
struct SCRIPT_CALL_ARGS {
  VYN_STRING _sEventClass;     // the GUID text of a script class
  COM_INSTANCE _EventSource;   // the object that raises the event
  int32_t _nDelay = 0;
};

// The argument block of KillThreadOf and IsThreadOf.
struct SCRIPT_THREAD_OF_ARGS {
  int32_t threadId = -1;
  COM_ID source;  // the object CallScriptMethod started the thread for
};

class COM_HANDLE;

class VM_SERVICE {
 public:
  using ENTRY = int32_t (*)(void* object, void* result, void* arguments);
  static constexpr int32_t SLOT_COUNT = 9;

  // Stores the entry points in slot order 1 to 9, replacing all the earlier
  // ones (nulls included).
  static void RegisterCallbacks(ENTRY callScriptMethod, ENTRY killThread, ENTRY loadScriptClass,
                                ENTRY getScriptCallStack, ENTRY isByteCodeGroupLoaded, ENTRY callVmMethod12,
                                ENTRY setRunEventsImmediately, ENTRY killThreadOf = nullptr,
                                ENTRY isThreadOf = nullptr);
  static ENTRY GetCallback(int32_t slot);

  // The new script thread's id; -1 when nothing is registered or no thread
  // was started.
  static int32_t CallScriptMethod(const VYN_STRING& eventClass, const COM_INSTANCE& source, int32_t delay);
  static void KillThread(int32_t threadId);
  // The kill an engine object makes of the thread whose id CallScriptMethod
  // gave it: the thread ends only when it is the one started for that
  // object (its source), so that an id the object kept past its thread (a
  // restart, ids that went round) ends no other thread. Nothing for a null
  // source. Without an eighth entry, as KillThread.
  static void KillThreadOf(int32_t threadId, const COM_HANDLE* source);
  // Whether the id still names a thread started for that object that has
  // not ended (its script returned, a kill by its id); false for a null
  // source. Without a ninth entry, the id is taken as still running.
  static bool IsThreadOf(int32_t threadId, const COM_HANDLE* source);
  static bool LoadScriptClass(const VYN_STRING& classGuid);
  static VYN_STRING GetScriptCallStack();
  static bool IsByteCodeGroupLoaded(const VYN_STRING& classGuid);
  // The number of the object's event threads that the machine ended.
  static int32_t CallVmMethod12(int32_t classId, int32_t objectId);
  static void SetRunEventsImmediately(bool on);
};

}  // namespace VYN

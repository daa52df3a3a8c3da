#pragma once
// The script thread an engine object runs for itself: started by the
// machine's CallScript with the object as its source, stopped by its id
// (VM_SERVICE::KillThreadOf). The object keeps one such thread at most, and
// every thread started for it is kept or ended.
//
// The thread's first run happens inside the start, and its script may
// start the object's script again there (the newer thread is kept, the one
// whose start is under way ends once its first run is over), stop it (the
// thread whose start is under way ends too), or take the object out of
// what its thread runs for (the caller's condition, asked once the first
// run is over). A thread the object cannot keep ends at once: its exit
// method runs, as a stop runs it. The start holds the object (counted, when
// anything counts it) until it returns, so that the script's first run may
// let it go. What the object's start does after its thread's (an event, a
// first step) is done only where the start holds: a start or a stop the
// first run made did, or undid, the rest. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class COM_HANDLE;

class SCRIPT_THREAD_SLOT {
 public:
  // Whether the object still wants the thread started for it, once the
  // thread's first run is over (context: the caller's own).
  using WANTED = bool (*)(const void* context);

  int32_t GetId() const { return m_id; }
  // The id as a copy of the object or its stored image carries it: no
  // thread starts or ends.
  void SetId(int32_t id) { m_id = id; }

  // Starts the thread of the script class (its GUID text) for the object,
  // unless one is kept that still runs (a kept id whose thread ended by
  // itself or by a script's kill is forgotten); the delay as CallScript
  // takes it. Whether the start holds: the object keeps the thread it
  // started or found running, or the machine started none (the rest of the
  // object's start goes on as without a script); false when the first run
  // stopped the object's script, took the object out of what it runs for,
  // or started it again (that start did the rest), and for a null object.
  bool Start(const VYN_STRING& classGuid, COM_HANDLE* object, int32_t delay, WANTED wanted = nullptr,
             const void* context = nullptr);
  // Ends the thread kept (forgotten first: its exit method, which the end
  // runs, may start the object's script again) and the one whose start is
  // under way.
  void Stop(const COM_HANDLE* object);

 private:
  int32_t m_id = -1;
  // The stops asked: a start under way that finds more than when it began
  // ends its thread.
  uint32_t m_stops = 0;
};

}  // namespace VYN

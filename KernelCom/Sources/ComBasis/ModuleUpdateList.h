#pragma once
// One per-frame update list of the module layer: RegisterModule fills the
// first, RegisterModule2 the second (ModuleAbc.h).
//
// Entries run in ascending priority, equal priorities in the order they were
// registered. Registering and removing take a logarithmic number of steps
// whatever the list's length, so that a class that registers each of its
// objects makes no frame cost the square of its objects: each priority keeps
// its entries in registration order, a removed entry is only marked (the
// last ones of a priority go at once, the others are closed up once they
// pass half of their priority's entries), and a table from each object finds
// its entries. The entries of a static
// singleton class are keyed by the singleton's instance at the time of the
// removal, which may change after the registration: they are few, kept
// apart, and each removal looks at all of them.
//
// A pass (CallEach) calls the entries present when it starts, in order; an
// entry removed during the pass is not called after its removal and costs no
// other entry its turn, and an entry added during the pass waits for the
// next pass. Marked entries are closed up once the outermost pass ends.
//
// Used from the main loop's thread only. Registering may throw
// std::bad_alloc (the list is then as before the call); removing never
// allocates.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN::KCOM {

class SINGLETON_DESCRIPTOR;

class MODULE_UPDATE_LIST {
 public:
  // After the entries of equal or lower priority.
  void Insert(int32_t priority, CLASS_DESCRIPTOR* descriptor, void* object);
  // Every entry whose key is the object: for a static singleton class its
  // current instance, otherwise the entry's object.
  void Remove(void* object);
  // Every entry of the descriptor (which is going away: it is not called).
  void Forget(CLASS_DESCRIPTOR* descriptor);

  // Calls method `method` of each entry's class on the entry's object. With
  // skipRepeats, of consecutive entries that share one callback only the
  // first is called (entries without the method are passed over).
  void CallEach(int32_t method, bool skipRepeats);

  int32_t GetCount() const { return m_count; }
  // Entry i in order, null outside 0..count-1. Valid until the list changes.
  const MODULE_ENTRY* GetEntry(int32_t i);

 private:
  struct SLOT {
    MODULE_ENTRY entry;
    uint64_t serial;  // registration order, unique in the list
    bool removed;
  };
  // The entries of one priority, in registration order (serials ascending).
  struct PRIORITY_RUN {
    std::vector<SLOT> slots;
    int32_t removed = 0;
  };
  struct PLACE {
    int32_t priority;
    uint64_t serial;
  };
  struct SINGLETON_PLACE {
    PLACE place;
    SINGLETON_DESCRIPTOR* singleton;
    CLASS_DESCRIPTOR* descriptor;
  };
  using RUNS = std::map<int32_t, PRIORITY_RUN>;
  class PASS;

  // Marks the entry at the place removed (nothing when it is not there or
  // already removed); true when it was marked.
  bool Mark(const PLACE& place);
  // Closes up the run when its marked entries pass half of it (all: when it
  // has any), and drops it when it is left empty. Not during a pass.
  void CloseUp(RUNS::iterator run, bool all);
  void CloseUpAt(int32_t priority);
  void CloseUpAll(bool all);

  RUNS m_runs;
  std::unordered_multimap<void*, PLACE> m_byObject;
  std::vector<SINGLETON_PLACE> m_singletons;
  uint64_t m_nextSerial = 0;
  int32_t m_count = 0;
  int32_t m_passes = 0;  // passes under way (a pass may run inside another)
};

}  // namespace VYN::KCOM

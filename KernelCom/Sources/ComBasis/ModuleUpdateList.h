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
// its entries, each with the slot it was given: removing searches a
// priority's entries only for one a closing up moved. Registering and removing allocate nothing once the list has
// grown to its size: a priority keeps its room when its entries go. The
// entries of a static singleton class are keyed by the singleton's instance
// at the time of the removal, which may change after the registration: they
// are few, kept apart, and each removal looks at all of them.
//
// A pass (CallEach) calls the entries present when it starts, in order; an
// entry removed during the pass is not called after its removal and costs no
// other entry its turn, and an entry added during the pass waits for the
// next pass. Marked entries are closed up once the outermost pass ends.
//
// A pass costs the entries it calls, not the list's length: each priority
// keeps its entries in stretches of one class, and a stretch knows its first
// unmarked entry. Until a call runs nothing can change a class's callback, so
// a stretch whose callback is none, or (first list) the one called last, is
// passed over in one step, and after its first entry's call so are the
// others when the call left the callback as it was. A million objects of one
// class registered for the frame cost a pass one step.
//
// Used from the main loop's thread only. Registering may throw
// std::bad_alloc (the list is then as before the call); removing never
// allocates.

#include <cstdint>
#include <map>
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
  // Stretches and entries the last outermost pass looked at, with the passes
  // it ran inside itself.
  int64_t GetStepsOfLastPass() const { return m_steps; }
  // Entry i in order, null outside 0..count-1. Valid until the list changes.
  const MODULE_ENTRY* GetEntry(int32_t i);

 private:
  struct SLOT {
    MODULE_ENTRY entry;
    uint64_t serial;  // registration order, unique in the list
    bool removed;
  };
  // Slots begin..end-1 of a priority, all of one class; firstLive is the
  // first unmarked one, end when there is none.
  struct STRETCH {
    uint32_t begin;
    uint32_t end;
    uint32_t firstLive;
    CLASS_DESCRIPTOR* descriptor;
  };
  // The entries of one priority, in registration order (serials ascending),
  // and its stretches, which cover the slots in order.
  struct PRIORITY_RUN {
    std::vector<SLOT> slots;
    std::vector<STRETCH> stretches;
    int32_t removed = 0;
  };
  // An entry's priority, its slot when it was registered (where it stays
  // until a closing up moves it down) and its serial.
  struct PLACE {
    int32_t priority;
    uint32_t slot;
    uint64_t serial;
  };
  struct SINGLETON_PLACE {
    PLACE place;
    SINGLETON_DESCRIPTOR* singleton;
    CLASS_DESCRIPTOR* descriptor;
  };
  using RUNS = std::map<int32_t, PRIORITY_RUN>;
  class PASS;
  // Where an object's entries are: open addressing over a power-of-two
  // array at most half full, linear probing (an object's entries lie in one
  // run of slots), erasure by shifting the run back (no tombstones).
  struct KEYED_PLACE {
    void* object;
    PLACE place;  // serial EMPTY: a free slot
  };
  static constexpr uint64_t EMPTY = UINT64_MAX;

  // Marks the entry at the place removed (nothing when it is not there or
  // already removed); true when it was marked.
  bool Mark(const PLACE& place);
  // Drops the run's last entries when they are marked, and closes it up
  // when its marked entries pass half of it (all: when it has any). Not
  // during a pass.
  void CloseUp(PRIORITY_RUN& run, bool all);
  // Moves the first unmarked entry of the stretch holding slot i on past
  // marked ones.
  static void SkipMarked(PRIORITY_RUN& run, uint32_t i);
  void CloseUpAt(int32_t priority);
  void CloseUpAll(bool all);

  uint32_t HomeOf(const void* object) const;
  // Room for one more place (may throw, nothing changed).
  void ReservePlace();
  void AddPlace(void* object, const PLACE& place);
  // The slot of the object's place with that serial (of its first place for
  // EMPTY), or -1.
  int64_t FindPlace(const void* object, uint64_t serial) const;
  void ErasePlaceAt(uint32_t i);

  RUNS m_runs;
  std::vector<KEYED_PLACE> m_places;
  uint32_t m_placeCount = 0;
  std::vector<SINGLETON_PLACE> m_singletons;
  uint64_t m_nextSerial = 0;
  int32_t m_count = 0;
  int32_t m_passes = 0;  // passes under way (a pass may run inside another)
  int64_t m_steps = 0;
};

}  // namespace VYN::KCOM

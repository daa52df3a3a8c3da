#include "KernelCom/Sources/ComBasis/ModuleUpdateList.h"

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN::KCOM {

// Counts a pass under way for as long as it runs, however it ends; the
// outermost closes up what was removed meanwhile.
class MODULE_UPDATE_LIST::PASS {
 public:
  explicit PASS(MODULE_UPDATE_LIST& list) : m_list(list) { ++m_list.m_passes; }
  ~PASS() {
    if (--m_list.m_passes == 0) m_list.CloseUpAll(false);
  }
  PASS(const PASS&) = delete;
  PASS& operator=(const PASS&) = delete;

 private:
  MODULE_UPDATE_LIST& m_list;
};

void MODULE_UPDATE_LIST::Insert(int32_t priority, CLASS_DESCRIPTOR* descriptor, void* object) {
  SINGLETON_DESCRIPTOR* singleton = nullptr;
  if (descriptor != nullptr && descriptor->IsStaticClass()) singleton = descriptor->AsSingleton();
  // What may throw first: a run left empty by a throw changes nothing.
  PRIORITY_RUN& run = m_runs[priority];
  if (singleton == nullptr) ReservePlace();
  const uint32_t at = static_cast<uint32_t>(run.slots.size());
  const PLACE place{priority, at, m_nextSerial};
  const bool opens = run.stretches.empty() || run.stretches.back().descriptor != descriptor;
  if (opens) run.stretches.push_back(STRETCH{at, at, at, descriptor});
  // Undoes the slot's stretch when what follows throws.
  const auto undo = [&run, opens] {
    if (opens) run.stretches.pop_back();
  };
  try {
    run.slots.push_back(SLOT{MODULE_ENTRY{priority, descriptor, object}, place.serial, false});
  } catch (...) {
    undo();
    throw;
  }
  // A stretch with no unmarked entry had firstLive == end, the new slot.
  ++run.stretches.back().end;
  if (singleton != nullptr) {
    try {
      m_singletons.push_back(SINGLETON_PLACE{place, singleton, descriptor});
    } catch (...) {
      run.slots.pop_back();
      --run.stretches.back().end;
      undo();
      throw;
    }
  } else {
    AddPlace(object, place);
  }
  ++m_nextSerial;
  ++m_count;
}

void MODULE_UPDATE_LIST::Remove(void* object) {
  for (int64_t i; (i = FindPlace(object, EMPTY)) >= 0;) {
    const PLACE place = m_places[static_cast<size_t>(i)].place;
    ErasePlaceAt(static_cast<uint32_t>(i));
    if (Mark(place)) CloseUpAt(place.priority);
  }
  for (size_t i = m_singletons.size(); i-- > 0;) {
    const SINGLETON_PLACE entry = m_singletons[i];
    if (entry.singleton->GetInstancePointer() != object) continue;
    m_singletons.erase(m_singletons.begin() + static_cast<ptrdiff_t>(i));
    if (Mark(entry.place)) CloseUpAt(entry.place.priority);
  }
}

void MODULE_UPDATE_LIST::Forget(CLASS_DESCRIPTOR* descriptor) {
  // Called from the descriptor's destructor: nothing here asks the
  // descriptor anything.
  bool marked = false;
  for (auto& [priority, run] : m_runs) {
    for (SLOT& slot : run.slots) {
      if (slot.removed || slot.entry.descriptor != descriptor) continue;
      const int64_t i = FindPlace(slot.entry.object, slot.serial);
      if (i >= 0) ErasePlaceAt(static_cast<uint32_t>(i));
      slot.removed = true;
      ++run.removed;
      --m_count;
      marked = true;
    }
  }
  std::erase_if(m_singletons, [descriptor](const SINGLETON_PLACE& entry) { return entry.descriptor == descriptor; });
  if (!marked) return;
  for (auto& [priority, run] : m_runs)
    for (const STRETCH& stretch : run.stretches)
      if (stretch.descriptor == descriptor) SkipMarked(run, stretch.begin);
  CloseUpAll(false);
}

void MODULE_UPDATE_LIST::CallEach(int32_t method, bool skipRepeats) {
  // Entries registered from here on have this serial or a later one.
  const uint64_t end = m_nextSerial;
  if (m_passes == 0) m_steps = 0;
  PASS pass(*this);
  METHOD_CALLBACK last = nullptr;
  // No run is dropped, no entry moves and no stretch shrinks while a pass is
  // under way; a run added meanwhile holds only entries that wait, and the
  // map's iterators stay valid across it. The calls may register and grow
  // the vectors: they are read by index, and an entry is copied.
  for (auto& [priority, run] : m_runs) {
    bool newer = false;
    for (size_t s = 0; !newer && s < run.stretches.size(); ++s) {
      CLASS_DESCRIPTOR* const descriptor = run.stretches[s].descriptor;
      for (uint32_t i = run.stretches[s].firstLive; i < run.stretches[s].end; ++i) {
        ++m_steps;
        const SLOT slot = run.slots[i];
        if (slot.serial >= end) {
          newer = true;  // so are the run's later entries
          break;
        }
        if (slot.removed) continue;
        // An unmarked entry: the class is still there.
        const METHOD_CALLBACK callback = descriptor != nullptr ? descriptor->GetMethodCallback(method) : nullptr;
        // Nothing runs before the stretch's next call: its other entries
        // would be passed over the same way.
        if (callback == nullptr || (skipRepeats && callback == last)) break;
        if (skipRepeats) last = callback;
        callback(slot.entry.object, nullptr, nullptr);
        if (!skipRepeats) continue;
        // The class is still there while the stretch holds an unmarked entry;
        // a callback the call left as it was is not called again here.
        const STRETCH& now = run.stretches[s];
        if (now.firstLive < now.end && descriptor->GetMethodCallback(method) == last) break;
      }
    }
  }
}

const MODULE_ENTRY* MODULE_UPDATE_LIST::GetEntry(int32_t i) {
  if (i < 0 || i >= m_count) return nullptr;
  if (m_passes == 0) CloseUpAll(true);
  for (auto& [priority, run] : m_runs) {
    const int32_t live = static_cast<int32_t>(run.slots.size()) - run.removed;
    if (i >= live) {
      i -= live;
      continue;
    }
    if (run.removed == 0) return &run.slots[static_cast<size_t>(i)].entry;
    // Inside a pass, marked entries stay in place.
    for (const SLOT& slot : run.slots) {
      if (slot.removed) continue;
      if (i == 0) return &slot.entry;
      --i;
    }
  }
  return nullptr;
}

bool MODULE_UPDATE_LIST::Mark(const PLACE& place) {
  const auto run = m_runs.find(place.priority);
  if (run == m_runs.end()) return false;
  std::vector<SLOT>& slots = run->second.slots;
  // The entry is in the slot it was registered in unless a closing up moved
  // it since, and then below it: only then is it searched for.
  size_t i = place.slot;
  if (i >= slots.size() || slots[i].serial != place.serial) {
    const auto below = slots.begin() + static_cast<ptrdiff_t>(std::min(i, slots.size()));
    const auto slot = std::lower_bound(slots.begin(), below, place.serial,
                                       [](const SLOT& s, uint64_t serial) { return s.serial < serial; });
    if (slot == below || slot->serial != place.serial) return false;
    i = static_cast<size_t>(slot - slots.begin());
  }
  if (slots[i].removed) return false;
  slots[i].removed = true;
  ++run->second.removed;
  --m_count;
  SkipMarked(run->second, static_cast<uint32_t>(i));
  return true;
}

void MODULE_UPDATE_LIST::SkipMarked(PRIORITY_RUN& run, uint32_t i) {
  // Most often the last stretch, the one entries are added to.
  const auto stretch = run.stretches.back().begin <= i
                           ? run.stretches.end() - 1
                           : std::upper_bound(run.stretches.begin(), run.stretches.end(), i,
                                              [](uint32_t at, const STRETCH& s) { return at < s.begin; }) -
                                 1;
  // Each slot is passed once between two closings up.
  while (stretch->firstLive < stretch->end && run.slots[stretch->firstLive].removed) ++stretch->firstLive;
}

void MODULE_UPDATE_LIST::CloseUp(PRIORITY_RUN& run, bool all) {
  // The last entries go at once: an object made and let go within a frame
  // leaves no mark behind.
  while (!run.slots.empty() && run.slots.back().removed) {
    run.slots.pop_back();
    --run.removed;
  }
  const uint32_t size = static_cast<uint32_t>(run.slots.size());
  while (!run.stretches.empty() && run.stretches.back().begin >= size) run.stretches.pop_back();
  if (!run.stretches.empty()) {
    STRETCH& back = run.stretches.back();
    back.end = size;
    back.firstLive = std::min(back.firstLive, size);
  }
  const bool due = all ? run.removed > 0 : run.removed * size_t{2} > run.slots.size();
  if (!due) return;
  std::erase_if(run.slots, [](const SLOT& slot) { return slot.removed; });
  run.removed = 0;
  // As many stretches as before or fewer (those of one class that met merge):
  // nothing is allocated.
  run.stretches.clear();
  for (uint32_t i = 0; i < run.slots.size(); ++i) {
    CLASS_DESCRIPTOR* const descriptor = run.slots[i].entry.descriptor;
    if (run.stretches.empty() || run.stretches.back().descriptor != descriptor)
      run.stretches.push_back(STRETCH{i, i, i, descriptor});
    ++run.stretches.back().end;
  }
}

void MODULE_UPDATE_LIST::CloseUpAt(int32_t priority) {
  if (m_passes != 0) return;
  const auto run = m_runs.find(priority);
  if (run != m_runs.end()) CloseUp(run->second, false);
}

void MODULE_UPDATE_LIST::CloseUpAll(bool all) {
  if (m_passes != 0) return;
  for (auto& [priority, run] : m_runs) CloseUp(run, all);
}

uint32_t MODULE_UPDATE_LIST::HomeOf(const void* object) const {
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32) & static_cast<uint32_t>(m_places.size() - 1);
}

void MODULE_UPDATE_LIST::ReservePlace() {
  if ((size_t{m_placeCount} + 1) * 2 <= m_places.size()) return;
  std::vector<KEYED_PLACE> grown(std::max<size_t>(16, m_places.size() * 2), KEYED_PLACE{nullptr, PLACE{0, 0, EMPTY}});
  grown.swap(m_places);
  m_placeCount = 0;
  for (const KEYED_PLACE& keyed : grown)
    if (keyed.place.serial != EMPTY) AddPlace(keyed.object, keyed.place);
}

void MODULE_UPDATE_LIST::AddPlace(void* object, const PLACE& place) {
  const uint32_t mask = static_cast<uint32_t>(m_places.size() - 1);
  uint32_t i = HomeOf(object);
  while (m_places[i].place.serial != EMPTY) i = (i + 1) & mask;
  m_places[i] = KEYED_PLACE{object, place};
  ++m_placeCount;
}

int64_t MODULE_UPDATE_LIST::FindPlace(const void* object, uint64_t serial) const {
  if (m_placeCount == 0) return -1;
  const uint32_t mask = static_cast<uint32_t>(m_places.size() - 1);
  // The array is at most half full: a free slot ends every run.
  for (uint32_t i = HomeOf(object);; i = (i + 1) & mask) {
    const KEYED_PLACE& keyed = m_places[i];
    if (keyed.place.serial == EMPTY) return -1;
    if (keyed.object == object && (serial == EMPTY || keyed.place.serial == serial)) return i;
  }
}

void MODULE_UPDATE_LIST::ErasePlaceAt(uint32_t i) {
  // Every later slot of the run whose home does not lie cyclically in
  // (i, j] moves into the hole.
  const uint32_t mask = static_cast<uint32_t>(m_places.size() - 1);
  for (uint32_t j = (i + 1) & mask;; j = (j + 1) & mask) {
    const KEYED_PLACE& next = m_places[j];
    if (next.place.serial == EMPTY) break;
    const uint32_t home = HomeOf(next.object);
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    m_places[i] = next;
    i = j;
  }
  m_places[i].place.serial = EMPTY;
  --m_placeCount;
}

}  // namespace VYN::KCOM

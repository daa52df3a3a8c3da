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
  const PLACE place{priority, m_nextSerial};
  PRIORITY_RUN& run = m_runs[priority];
  run.slots.push_back(SLOT{MODULE_ENTRY{priority, descriptor, object}, place.serial, false});
  try {
    if (singleton != nullptr) {
      m_singletons.push_back(SINGLETON_PLACE{place, singleton, descriptor});
    } else {
      m_byObject.emplace(object, place);
    }
  } catch (...) {
    run.slots.pop_back();
    throw;
  }
  ++m_nextSerial;
  ++m_count;
}

void MODULE_UPDATE_LIST::Remove(void* object) {
  const auto [first, last] = m_byObject.equal_range(object);
  for (auto it = first; it != last; ++it)
    if (Mark(it->second)) CloseUpAt(it->second.priority);
  m_byObject.erase(first, last);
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
      const auto [first, last] = m_byObject.equal_range(slot.entry.object);
      for (auto it = first; it != last; ++it) {
        if (it->second.serial != slot.serial) continue;
        m_byObject.erase(it);
        break;
      }
      slot.removed = true;
      ++run.removed;
      --m_count;
      marked = true;
    }
  }
  std::erase_if(m_singletons, [descriptor](const SINGLETON_PLACE& entry) { return entry.descriptor == descriptor; });
  if (marked) CloseUpAll(false);
}

void MODULE_UPDATE_LIST::CallEach(int32_t method, bool skipRepeats) {
  // Entries registered from here on have this serial or a later one.
  const uint64_t end = m_nextSerial;
  PASS pass(*this);
  METHOD_CALLBACK last = nullptr;
  // No run is dropped and no entry moves while a pass is under way; a run
  // added meanwhile holds only entries that wait, and the map's iterators
  // stay valid across it.
  for (auto& [priority, run] : m_runs) {
    for (size_t i = 0; i < run.slots.size(); ++i) {
      // A copy: the call may register and grow the run.
      const SLOT slot = run.slots[i];
      if (slot.serial >= end) break;
      if (slot.removed) continue;
      METHOD_CALLBACK callback =
          slot.entry.descriptor != nullptr ? slot.entry.descriptor->GetMethodCallback(method) : nullptr;
      if (callback == nullptr) continue;
      if (skipRepeats) {
        if (callback == last) continue;
        last = callback;
      }
      callback(slot.entry.object, nullptr, nullptr);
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
  const auto slot = std::lower_bound(slots.begin(), slots.end(), place.serial,
                                     [](const SLOT& s, uint64_t serial) { return s.serial < serial; });
  if (slot == slots.end() || slot->serial != place.serial || slot->removed) return false;
  slot->removed = true;
  ++run->second.removed;
  --m_count;
  return true;
}

void MODULE_UPDATE_LIST::CloseUp(RUNS::iterator run, bool all) {
  PRIORITY_RUN& entries = run->second;
  // The last entries go at once: an object made and let go within a frame
  // leaves no mark behind.
  while (!entries.slots.empty() && entries.slots.back().removed) {
    entries.slots.pop_back();
    --entries.removed;
  }
  if (entries.slots.empty()) {
    m_runs.erase(run);
    return;
  }
  const bool due = all ? entries.removed > 0 : entries.removed * size_t{2} > entries.slots.size();
  if (!due) return;
  std::erase_if(entries.slots, [](const SLOT& slot) { return slot.removed; });
  entries.removed = 0;
}

void MODULE_UPDATE_LIST::CloseUpAt(int32_t priority) {
  if (m_passes != 0) return;
  const auto run = m_runs.find(priority);
  if (run != m_runs.end()) CloseUp(run, false);
}

void MODULE_UPDATE_LIST::CloseUpAll(bool all) {
  if (m_passes != 0) return;
  for (auto run = m_runs.begin(); run != m_runs.end();) {
    const auto next = std::next(run);
    CloseUp(run, all);
    run = next;
  }
}

}  // namespace VYN::KCOM

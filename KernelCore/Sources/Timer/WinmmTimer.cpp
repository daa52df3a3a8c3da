/*
 * Keeps a linked list of countdown entries, each found by its key, and runs their callbacks as
 * TickAll passes over them. The ticker reaches TickAll through OnTimer, which gets the WINMM_TIMER
 * itself as its user pointer. Changes to the list go through FindLocked and DetachLocked, which
 * expect m_lock to be held. Outside a walk DetachLocked hands back the entry to delete; during one
 * it leaves a mark, and PurgeLocked collects the marked entries at the end of TickAll.
 */
#include "KernelCore/Sources/Timer/WinmmTimer.h"

#include "KernelCore/Sources/Timer/PeriodicTicker.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {
constexpr uint32_t RUNNING = 1u;

void DeleteChain(TIMER_ENTRY* entry) {
  while (entry != nullptr) {
    TIMER_ENTRY* next = entry->next;
    delete entry;
    entry = next;
  }
}
}  // namespace

bool TIMER_ENTRY::Tick() {
  if (flags & FLAG_PAUSED) return true;
  // The callback runs on the tick that finds the countdown already at 0, so period 2 runs it on
  // ticks 3, 6 and 9, and period 0 on each tick. With repeat 1 it runs once; later ticks count
  // down again and then answer false.
  if (countdown > 0) {
    --countdown;
    return true;
  }
  if (repeat == 0) return false;
  if (repeat > 0) --repeat;
  // Reloaded before the call, so that a callback that throws still waits a
  // whole period before it runs again.
  countdown = period;
  if (callback != nullptr) callback(argument);
  return true;
}

WINMM_TIMER::WINMM_TIMER() : m_ticker(new KCORE::PERIODIC_TICKER) {}

WINMM_TIMER::~WINMM_TIMER() {
  Stop();
  TIMER_ENTRY* entries;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    entries = m_head;
    m_head = nullptr;
  }
  DeleteChain(entries);
  delete m_ticker;
}

bool WINMM_TIMER::Start() {
  if (m_flags.load() & RUNNING) return true;
  // The platform's timer has a fixed 10 ms resolution: there is no
  // resolution to request here nor to give back in Stop.
  if (!m_ticker->Start(PERIOD_MS, &WINMM_TIMER::OnTimer, this)) return false;
  static std::atomic<uint32_t> s_nextId{1};
  m_timerId = s_nextId.fetch_add(1);
  // The counter wraps after 2^32 - 1 starts; 0 is skipped because Stop uses it to say that no
  // timer is running.
  if (m_timerId == 0) m_timerId = s_nextId.fetch_add(1);
  m_flags.fetch_or(RUNNING);
  return true;
}

void WINMM_TIMER::Stop() {
  if (m_flags.load() & RUNNING) {
    m_ticker->Stop();
    m_timerId = 0;
  }
  m_flags.fetch_and(~RUNNING);
}

bool WINMM_TIMER::IsRunning() const { return (m_flags.load() & RUNNING) != 0; }

bool WINMM_TIMER::IsTickerThread() const { return m_ticker->IsTickerThread(); }

TIMER_ENTRY* WINMM_TIMER::FindLocked(uintptr_t key) const {
  for (TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
    // Marked entries are passed over, so a key removed and added again within one walk finds the
    // new entry although the old one is still linked.
    if (!(entry->flags & TIMER_ENTRY::FLAG_REMOVED) && entry->key == key) return entry;
  }
  return nullptr;
}

TIMER_ENTRY* WINMM_TIMER::DetachLocked(TIMER_ENTRY* entry) {
  if (m_walking) {
    // The walk may stand on this entry or hold it as its next step: it stays
    // linked until the walk ends.
    entry->flags |= TIMER_ENTRY::FLAG_REMOVED;
    m_hasRemoved = true;
    return nullptr;
  }
  TIMER_ENTRY** link = &m_head;
  while (*link != nullptr && *link != entry) link = &(*link)->next;
  // The entry was not in the list: null, so the caller deletes nothing.
  if (*link == nullptr) return nullptr;
  *link = entry->next;
  entry->next = nullptr;
  return entry;
}

TIMER_ENTRY* WINMM_TIMER::PurgeLocked() {
  if (!m_hasRemoved) return nullptr;
  m_hasRemoved = false;
  TIMER_ENTRY* removed = nullptr;
  TIMER_ENTRY** link = &m_head;
  // The link is a pointer to the pointer that leads to the entry, so the head needs no case of its
  // own. After an unlink it stays where it is, since it already leads to the next entry; two
  // marked neighbours are both taken.
  while (*link != nullptr) {
    TIMER_ENTRY* entry = *link;
    if (entry->flags & TIMER_ENTRY::FLAG_REMOVED) {
      *link = entry->next;
      entry->next = removed;
      removed = entry;
    } else {
      link = &entry->next;
    }
  }
  return removed;
}

void WINMM_TIMER::AddTimer(int32_t period, TIMER_CALLBACK callback, uint32_t argument,
                           uintptr_t key, int32_t repeat) {
  if (period < 0) {
    LogWarning("WINMM_TIMER::AddTimer : negative period %d for key %#lx, 0 used", period,
               static_cast<unsigned long>(key));
    period = 0;
  }
  auto* added = new TIMER_ENTRY;
  added->period = period;
  added->countdown = period;
  added->repeat = repeat;
  added->callback = callback;
  added->argument = argument;
  added->key = key;

  TIMER_ENTRY* replaced = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // During a walk the replaced entry stays linked and replaced stays null, so a callback can
    // replace its own entry while Tick is still running on it.
    if (TIMER_ENTRY* old = FindLocked(key)) replaced = DetachLocked(old);
    TIMER_ENTRY** link = &m_head;
    while (*link != nullptr) link = &(*link)->next;
    *link = added;
  }
  delete replaced;
}

void WINMM_TIMER::RemoveTimer(uintptr_t key) {
  TIMER_ENTRY* removed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (TIMER_ENTRY* entry = FindLocked(key)) removed = DetachLocked(entry);
  }
  delete removed;
}

void WINMM_TIMER::PauseTimer(uintptr_t key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The countdown keeps its value while paused, so a resumed entry waits just the ticks it had
  // left. An unknown key is ignored.
  if (TIMER_ENTRY* entry = FindLocked(key)) entry->flags |= TIMER_ENTRY::FLAG_PAUSED;
}

void WINMM_TIMER::ResumeTimer(uintptr_t key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (TIMER_ENTRY* entry = FindLocked(key)) entry->flags &= ~TIMER_ENTRY::FLAG_PAUSED;
}

void WINMM_TIMER::PauseAll() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
    entry->flags |= TIMER_ENTRY::FLAG_PAUSED;
  }
}

void WINMM_TIMER::ResumeAll() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
    entry->flags &= ~TIMER_ENTRY::FLAG_PAUSED;
  }
}

void WINMM_TIMER::TickAll() {
  TIMER_ENTRY* removed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A callback that ticks by hand would walk the list inside the walk.
    if (m_walking) return;
    m_walking = true;
    // Entries that callbacks append during this walk wait for the next tick.
    TIMER_ENTRY* last = m_head;
    while (last != nullptr && last->next != nullptr) last = last->next;
    // With entries A and B, last is B: if A's callback adds C, the walk breaks after B and C
    // waits. last cannot be freed meanwhile, because removal only marks entries while m_walking is
    // set.
    try {
      for (TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
        if (!(entry->flags & TIMER_ENTRY::FLAG_REMOVED)) entry->Tick();
        if (entry == last) break;
      }
    } catch (...) {
      // A callback that throws ends this tick's walk; the next tick starts
      // again at the head.
    }
    // Reached after a throw too. Left set, it would make each later TickAll return at once and
    // removed entries pile up unfreed.
    m_walking = false;
    removed = PurgeLocked();
  }
  DeleteChain(removed);
}

void WINMM_TIMER::OnTimer(void* user) { static_cast<WINMM_TIMER*>(user)->TickAll(); }

bool WINMM_TIMER::GetEntry(uintptr_t key, TIMER_ENTRY& out) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const TIMER_ENTRY* entry = FindLocked(key);
  if (entry == nullptr) return false;
  out = *entry;
  // The copy must not carry a pointer into the list, which may change once the lock is released.
  out.next = nullptr;
  return true;
}

int32_t WINMM_TIMER::GetEntryCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  int32_t count = 0;
  for (const TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
    if (!(entry->flags & TIMER_ENTRY::FLAG_REMOVED)) ++count;
  }
  return count;
}

std::vector<uintptr_t> WINMM_TIMER::GetKeys() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::vector<uintptr_t> keys;
  for (const TIMER_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
    if (!(entry->flags & TIMER_ENTRY::FLAG_REMOVED)) keys.push_back(entry->key);
  }
  return keys;
}

}  // namespace VYN

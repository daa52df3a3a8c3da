#pragma once
// Periodic timer entries and the back end that ticks them every 10 ms on its
// own thread.
//
// The entry list is shared between the ticking thread and the threads that
// add, remove, pause and resume entries: every access holds the back end's
// lock, the tick walk included, so once a change made from another thread
// returns, no callback of an entry it removed or paused is running or will
// run. Callbacks may change the list themselves (the lock is recursive):
// entries they remove stay linked, marked, until the walk ends, and entries
// they add are first ticked by the next tick. A callback must not wait for a
// thread that is itself changing the list.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace VYN {

namespace KCORE {
class PERIODIC_TICKER;
}

using TIMER_CALLBACK = void (*)(uint32_t argument);

struct TIMER_ENTRY {
  enum : uint32_t {
    FLAG_PAUSED = 1u << 0,
    FLAG_REMOVED = 1u << 1,  // unlinked at the end of the current walk
  };

  int32_t period = 0;     // ticks to wait between callbacks
  int32_t countdown = 0;  // ticks left before the next callback
  int32_t repeat = 0;     // callbacks still to run; negative: for ever
  TIMER_CALLBACK callback = nullptr;
  uint32_t argument = 0;
  uintptr_t key = 0;  // identifies the entry's owner
  TIMER_ENTRY* next = nullptr;
  uint32_t flags = 0;

  // One tick: counts down, and when the period has passed runs the callback
  // once more. False when the entry is exhausted.
  bool Tick();
};

class WINMM_TIMER {
 public:
  static constexpr int32_t PERIOD_MS = 10;

  WINMM_TIMER();
  ~WINMM_TIMER();
  WINMM_TIMER(const WINMM_TIMER&) = delete;
  WINMM_TIMER& operator=(const WINMM_TIMER&) = delete;

  // Starts ticking every 10 ms; true when it runs (already or now).
  bool Start();
  void Stop();
  bool IsRunning() const;
  uint32_t GetTimerId() const { return m_timerId; }

  // Replaces the entry of the key, if any, by a new one at the end of the
  // list.
  void AddTimer(int32_t period, TIMER_CALLBACK callback, uint32_t argument, uintptr_t key,
                int32_t repeat);
  void RemoveTimer(uintptr_t key);
  void PauseTimer(uintptr_t key);
  void ResumeTimer(uintptr_t key);
  void PauseAll();
  void ResumeAll();

  // One tick of every entry, in list order; what the ticking thread does
  // every period, and what tests call by hand.
  void TickAll();
  // The ticking thread's entry point.
  static void OnTimer(void* user);
  // True on the ticking thread.
  bool IsTickerThread() const;

  // Inspection: a copy of the entry of the key (false when none), the
  // number of entries and their keys in list order.
  bool GetEntry(uintptr_t key, TIMER_ENTRY& out) const;
  int32_t GetEntryCount() const;
  std::vector<uintptr_t> GetKeys() const;

 private:
  TIMER_ENTRY* FindLocked(uintptr_t key) const;
  // Unlinks an entry; during a walk it is only marked. Answers the entry to
  // delete once the lock is released, or null.
  TIMER_ENTRY* DetachLocked(TIMER_ENTRY* entry);
  TIMER_ENTRY* PurgeLocked();

  std::atomic<uint32_t> m_flags{0};  // bit 0: ticking
  uint32_t m_timerId = 0;
  TIMER_ENTRY* m_head = nullptr;
  mutable std::recursive_mutex m_lock;
  bool m_walking = false;
  bool m_hasRemoved = false;
  KCORE::PERIODIC_TICKER* m_ticker;
};

}  // namespace VYN

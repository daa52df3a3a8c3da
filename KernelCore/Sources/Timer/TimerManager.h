#pragma once
// The periodic-timer service: callbacks run at fixed intervals of 10 ms
// ticks, independent of the frame rate, on the timer's own thread.

#include <cstdint>

#include "KernelCore/Sources/Timer/WinmmTimer.h"

namespace VYN::KCORE {

class TIMER_MANAGER {
 public:
  // The singleton; the first call creates it without back end.
  static TIMER_MANAGER* Instance();
  static bool Exists();
  // Destroys the singleton: stops the timer and deletes every entry. Refused
  // from a timer callback.
  static void Release();

  // Creates the back end and starts its thread; false (and no back end) when
  // the thread cannot start. True when a back end exists already.
  bool Init();
  // Creates a back end whose thread is not started: ticks come only from
  // Tick. True when a back end exists already.
  bool InitManual();
  // One tick by hand (the same walk as the thread's).
  void Tick();

  // Every operation below does nothing without a back end.
  void AddTimer(int32_t period, TIMER_CALLBACK callback, uint32_t argument, uintptr_t key,
                int32_t repeat);
  void RemoveTimer(uintptr_t key);
  void PauseTimer(uintptr_t key);
  void ResumeTimer(uintptr_t key);
  void PauseAll();
  void ResumeAll();

  WINMM_TIMER* GetBackEnd() const { return m_timer; }

  virtual ~TIMER_MANAGER();
  TIMER_MANAGER(const TIMER_MANAGER&) = delete;
  TIMER_MANAGER& operator=(const TIMER_MANAGER&) = delete;

 private:
  TIMER_MANAGER() = default;
  WINMM_TIMER* m_timer = nullptr;
};

}  // namespace VYN::KCORE

#pragma once
// Script timers: KSERV::TIMER (class id 1001), the communicator through which
// scripts get periodic calls. A script class derived from it starts the
// timer with a period (in 10 ms ticks) and a repeat count (negative: without
// end); method 20 is then called on every expiry.
//
// The ticking is done by the kernel's periodic timer entries on the timer
// thread, which only marks the timer due. The calls of method 20 run on the
// main thread, when the kernel's frame dispatches the due timers
// (DispatchDueTimers), once per expiry, so that scripts never run on the
// timer thread. The timer is its own key in the timer manager: a timer has
// at most one entry.
//
// Script methods: 16 Start (int period, int count), 17 Pause, 18 Resume,
// 19 Stop, 20 OnTick; each answers true and forwards to the virtual operation
// of the object behind the called reference, so a script override is
// honoured.

#include <atomic>
#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KSERV {

class TIMER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1001;
  static constexpr int32_t METHOD_START = 16;
  static constexpr int32_t METHOD_PAUSE = 17;
  static constexpr int32_t METHOD_RESUME = 18;
  static constexpr int32_t METHOD_STOP = 19;
  static constexpr int32_t METHOD_ON_TICK = 20;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();

  TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Removes the timer's entry.
  ~TIMER() override;

  // With a count of 0 nothing happens; otherwise the timer's entry is
  // replaced by a new one (the countdown restarts).
  virtual bool Start(int32_t period, int32_t count);
  virtual bool Pause();
  virtual bool Resume();
  // Removes the entry; expiries not yet dispatched are dropped.
  virtual bool Stop();
  // The event of every expiry; the engine's own does nothing.
  virtual bool OnTick();

  // Expiries marked by the timer thread and not yet dispatched.
  int32_t GetDueCount() const { return m_due.load(); }

  // Main thread, once per frame: method 20 of every due timer, once per
  // expiry, each through a counted reference to the timer.
  static void DispatchDueTimers();

 private:
  // The timer thread's callback: marks the timer due.
  static void OnTimerThreadTick(uint32_t argument);

  std::atomic<int32_t> m_due{0};
  int32_t m_stops = 0;  // Stop calls, so a dispatch notices a stop made by an event
};

}  // namespace VYN::KSERV

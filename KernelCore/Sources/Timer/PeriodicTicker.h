#pragma once
// A thread that calls a function at a fixed period until it is stopped: the
// platform's periodic timer.

#include <cstdint>

namespace VYN::KCORE {

class PERIODIC_TICKER {
 public:
  using TICK_FUNCTION = void (*)(void* user);

  PERIODIC_TICKER();
  ~PERIODIC_TICKER();
  PERIODIC_TICKER(const PERIODIC_TICKER&) = delete;
  PERIODIC_TICKER& operator=(const PERIODIC_TICKER&) = delete;

  // Starts the thread; the first call comes one period from now. False when
  // the ticker already runs, the period is not positive or the thread cannot
  // be created.
  bool Start(int32_t periodMs, TICK_FUNCTION function, void* user);
  // Stops the thread and waits for it to end, so that no call runs after
  // Stop returns. Called from the tick function itself it only asks the
  // thread to end after the current call.
  void Stop();
  bool IsRunning() const;
  // True on the ticker's own thread (inside the tick function).
  bool IsTickerThread() const;

 private:
  struct STATE;
  STATE* m_state;
};

}  // namespace VYN::KCORE

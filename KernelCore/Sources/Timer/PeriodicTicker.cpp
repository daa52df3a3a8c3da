#include "KernelCore/Sources/Timer/PeriodicTicker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace VYN::KCORE {

struct PERIODIC_TICKER::STATE {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;  // guarded by mutex
  std::atomic<bool> running{false};
  std::atomic<std::thread::id> tickerId{};
};

namespace {
void Run(PERIODIC_TICKER::TICK_FUNCTION function, void* user, std::chrono::milliseconds period,
         std::mutex& mutex, std::condition_variable& wake, const bool& stopRequested) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + period;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (wake.wait_until(lock, next, [&] { return stopRequested; })) break;
    lock.unlock();
    function(user);
    lock.lock();
    next += period;
    // A thread that fell behind by more than a period does not fire a burst
    // of late ticks: it starts again from now.
    Clock::time_point now = Clock::now();
    if (next + period < now) next = now;
  }
}
}  // namespace

PERIODIC_TICKER::PERIODIC_TICKER() : m_state(new STATE) {}

PERIODIC_TICKER::~PERIODIC_TICKER() {
  Stop();
  if (m_state->thread.joinable()) {
    // Destroyed from its own tick function: the thread still needs its state
    // to finish the current call, so the state is left to it.
    m_state->thread.detach();
    return;
  }
  delete m_state;
}

bool PERIODIC_TICKER::Start(int32_t periodMs, TICK_FUNCTION function, void* user) {
  if (periodMs <= 0 || function == nullptr || m_state->running.load()) return false;
  if (m_state->thread.joinable()) {
    // A thread that stopped itself from its tick function ends on its own;
    // it can only be waited for from another thread.
    if (IsTickerThread()) return false;
    m_state->thread.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stopRequested = false;
  }
  STATE* state = m_state;
  try {
    m_state->thread = std::thread([state, function, user, periodMs] {
      state->tickerId.store(std::this_thread::get_id());
      Run(function, user, std::chrono::milliseconds(periodMs), state->mutex, state->wake,
          state->stopRequested);
      state->tickerId.store(std::thread::id());
    });
  } catch (const std::system_error&) {
    return false;
  }
  m_state->running.store(true);
  return true;
}

void PERIODIC_TICKER::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stopRequested = true;
  }
  m_state->wake.notify_all();
  m_state->running.store(false);
  if (m_state->thread.joinable() && !IsTickerThread()) m_state->thread.join();
}

bool PERIODIC_TICKER::IsRunning() const { return m_state->running.load(); }

bool PERIODIC_TICKER::IsTickerThread() const {
  return m_state->tickerId.load() == std::this_thread::get_id();
}

}  // namespace VYN::KCORE

/*
 * Owns the single timer back end and forwards timer calls to it. The global pointer is atomic
 * because callbacks look it up from the timer thread. Init or InitManual must come before
 * AddTimer, as a call without a back end is dropped rather than queued. Release takes the manager
 * and its back end down together.
 */
#include "KernelCore/Sources/Timer/TimerManager.h"

#include <atomic>
#include <new>

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// Callbacks reach the manager from the timer thread.
std::atomic<TIMER_MANAGER*> g_manager{nullptr};
}  // namespace

TIMER_MANAGER* TIMER_MANAGER::Instance() {
  TIMER_MANAGER* manager = g_manager.load(std::memory_order_acquire);
  if (manager == nullptr) {
    manager = new (std::nothrow) TIMER_MANAGER();
    // A failed allocation stores null, so the caller gets null and the next call tries again.
    g_manager.store(manager, std::memory_order_release);
  }
  return manager;
}

bool TIMER_MANAGER::Exists() { return g_manager.load(std::memory_order_acquire) != nullptr; }

void TIMER_MANAGER::Release() {
  TIMER_MANAGER* manager = g_manager.load(std::memory_order_acquire);
  if (manager == nullptr) return;
  // Deleting the manager waits for the timer thread, which cannot wait for itself, so a release
  // from a callback is refused and the manager stays alive.
  if (manager->m_timer != nullptr && manager->m_timer->IsTickerThread()) {
    ReportFailure("TIMER_MANAGER::Release called from a timer callback");
    return;
  }
  // The timer thread is stopped (and waited for) before the pointer goes, so
  // a callback of the last tick still finds the manager.
  delete manager;
  g_manager.store(nullptr, std::memory_order_release);
}

TIMER_MANAGER::~TIMER_MANAGER() {
  delete m_timer;
  m_timer = nullptr;
}

bool TIMER_MANAGER::Init() {
  if (m_timer != nullptr) return true;
  auto* timer = new (std::nothrow) WINMM_TIMER();
  if (timer == nullptr) return false;
  // The back end is in place before its thread runs.
  m_timer = timer;
  if (!timer->Start()) {
    // Cleared so that a later Init tries again instead of returning true at the check above.
    m_timer = nullptr;
    delete timer;
    return false;
  }
  return true;
}

bool TIMER_MANAGER::InitManual() {
  // An existing back end is kept as it is, so after Init this returns true without stopping the
  // thread.
  if (m_timer != nullptr) return true;
  m_timer = new (std::nothrow) WINMM_TIMER();
  return m_timer != nullptr;
}

void TIMER_MANAGER::Tick() {
  if (m_timer != nullptr) m_timer->TickAll();
}

void TIMER_MANAGER::AddTimer(int32_t period, TIMER_CALLBACK callback, uint32_t argument,
                             uintptr_t key, int32_t repeat) {
  if (m_timer != nullptr) m_timer->AddTimer(period, callback, argument, key, repeat);
}

void TIMER_MANAGER::RemoveTimer(uintptr_t key) {
  if (m_timer != nullptr) m_timer->RemoveTimer(key);
}

void TIMER_MANAGER::PauseTimer(uintptr_t key) {
  if (m_timer != nullptr) m_timer->PauseTimer(key);
}

void TIMER_MANAGER::ResumeTimer(uintptr_t key) {
  if (m_timer != nullptr) m_timer->ResumeTimer(key);
}

void TIMER_MANAGER::PauseAll() {
  if (m_timer != nullptr) m_timer->PauseAll();
}

void TIMER_MANAGER::ResumeAll() {
  if (m_timer != nullptr) m_timer->ResumeAll();
}

}  // namespace VYN::KCORE

#include "KernelCore/Sources/Time/Time.h"

#include <atomic>
#include <new>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Time/TimePc.h"

namespace VYN::KCORE {

namespace {
// Read from any thread (GetTime is thread-safe); created and replaced on the
// main thread.
std::atomic<TIME*> g_time{nullptr};
}  // namespace

TIME* TIME::Instance() {
  TIME* time = g_time.load(std::memory_order_acquire);
  if (time == nullptr) {
    time = new (std::nothrow) TIME_PC();
    g_time.store(time, std::memory_order_release);
  }
  return time;
}

void TIME::Release() { SetInstance(nullptr); }

void TIME::SetInstance(TIME* source) {
  TIME* previous = g_time.exchange(source, std::memory_order_acq_rel);
  if (previous != source) delete previous;
}

TIME::~TIME() = default;

void TIME::SleepFor(float) const {}

void TIME::Update() {
  ++m_frameNumber;
  // While the application is inactive every running clock is paused; clocks
  // that their owners paused are left alone and stay paused afterwards.
  RENDER_CONTEXT* context = nullptr;
  if (RENDER_MANAGER::IsCreated()) {
    RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
    if (manager != nullptr) context = manager->GetRenderContext();
  }
  if (context != nullptr) {
    if (m_clocksRunning) {
      if (!context->IsApplicationActive()) PauseForInactivity();
    } else if (context->IsApplicationActive()) {
      ResumeAfterInactivity();
    }
  } else if (!m_clocksRunning) {
    // The display went away while the application was inactive: nothing can
    // reactivate it any more, so the clocks go on.
    ResumeAfterInactivity();
  }

  UpdateCurrentTime();

  m_mainClock.Update(m_currentTime, m_referenceFrameRate);
  for (CLOCK& clock : m_clocks) clock.Update(m_currentTime, m_referenceFrameRate);

  UpdateFps();
}

void TIME::PauseForInactivity() {
  m_pausedForInactivity.clear();
  if (!m_mainClock.IsPaused()) {
    m_mainClock.Pause(m_currentTime);
    m_pausedForInactivity.push_back(-1);
  }
  for (size_t i = 0; i < m_clocks.size(); ++i) {
    if (!m_clocks[i].IsPaused()) {
      m_clocks[i].Pause(m_currentTime);
      m_pausedForInactivity.push_back(static_cast<int32_t>(i));
    }
  }
  m_clocksRunning = false;
}

void TIME::ResumeAfterInactivity() {
  for (int32_t index : m_pausedForInactivity) {
    CLOCK* clock = index < 0 ? &m_mainClock : GetRegisteredClock(index);
    if (clock != nullptr) clock->Resume(m_currentTime);
  }
  m_pausedForInactivity.clear();
  m_clocksRunning = true;
}

void TIME::StartFpsSampling() { m_nextSampleTime = GetTime() + m_samplingPeriod; }

void TIME::UpdateFps() {
  ++m_frameCount;
  float now = GetTime();
  if (now > m_nextSampleTime) {
    // Windows follow one another without drift...
    m_nextSampleTime += m_samplingPeriod;
    m_framesPerSecond = static_cast<float>(m_frameCount) / (m_samplingPeriod * 0.001f);
    m_frameCount = 0;
    // ...but after a stall longer than a window the sampling starts again
    // from now rather than closing one near-empty window per frame.
    if (now > m_nextSampleTime) m_nextSampleTime = now + m_samplingPeriod;
  }
}

int32_t TIME::RegisterClock() {
  m_clocks.push_back(m_mainClock);
  return static_cast<int32_t>(m_clocks.size()) - 1;
}

CLOCK* TIME::GetRegisteredClock(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_clocks.size()) return nullptr;
  return &m_clocks[static_cast<size_t>(index)];
}

}  // namespace VYN::KCORE

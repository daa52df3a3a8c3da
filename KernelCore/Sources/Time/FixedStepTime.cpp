#include "KernelCore/Sources/Time/FixedStepTime.h"

#include <cmath>

namespace VYN::KCORE {

FIXED_STEP_TIME::FIXED_STEP_TIME(float stepMs) : m_step(stepMs > 0.0f ? stepMs : 1.0f) {}

double FIXED_STEP_TIME::FrameTime() const {
  // A product rather than a sum of steps: no error builds up over a run.
  return static_cast<double>(m_steps) * static_cast<double>(m_step);
}

float FIXED_STEP_TIME::GetTime() const {
  if (!m_started.load()) return TIME_PC::GetTime();
  const int64_t reads = m_reads.fetch_add(1) + 1;
  return static_cast<float>(FrameTime() + static_cast<double>(reads) * READ_STEP_MS);
}

void FIXED_STEP_TIME::UpdateCurrentTime() {
  if (m_started.load()) {
    ++m_steps;
  } else {
    m_steps = static_cast<int64_t>(std::ceil(static_cast<double>(TIME_PC::GetTime()) / static_cast<double>(m_step)));
    m_started.store(true);
  }
  m_reads.store(0);
  SetCurrentTime(static_cast<float>(FrameTime()));
}

}  // namespace VYN::KCORE

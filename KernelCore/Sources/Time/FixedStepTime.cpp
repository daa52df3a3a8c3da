#include "KernelCore/Sources/Time/FixedStepTime.h"

#include <cmath>

namespace VYN::KCORE {

FIXED_STEP_TIME::FIXED_STEP_TIME(float stepMs) : m_step(stepMs > 0.0f ? stepMs : 1.0f) {
  m_frameCounter = ReadCounter();
}

float FIXED_STEP_TIME::FrameTime() const {
  // A product rather than a sum of steps: no error builds up over a run.
  return static_cast<float>(static_cast<double>(m_steps) * static_cast<double>(m_step));
}

float FIXED_STEP_TIME::GetTime() const {
  const int64_t ticks = ReadCounter() - m_frameCounter;
  const double elapsed = static_cast<double>(ticks) * 1000.0 / static_cast<double>(CounterFrequency());
  return static_cast<float>(static_cast<double>(FrameTime()) + elapsed);
}

void FIXED_STEP_TIME::UpdateCurrentTime() {
  if (m_started) {
    ++m_steps;
  } else {
    m_started = true;
    m_steps = static_cast<int64_t>(std::ceil(static_cast<double>(GetTime()) / static_cast<double>(m_step)));
  }
  m_frameCounter = ReadCounter();
  SetCurrentTime(FrameTime());
}

}  // namespace VYN::KCORE

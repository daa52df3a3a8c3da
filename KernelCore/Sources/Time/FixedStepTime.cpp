#include "KernelCore/Sources/Time/FixedStepTime.h"

#include <algorithm>
#include <cmath>

namespace VYN::KCORE {

FIXED_STEP_TIME::FIXED_STEP_TIME(float stepMs) : m_step(stepMs > 0.0f ? stepMs : 1.0f) {}

double FIXED_STEP_TIME::FrameTime() const {
  // A product rather than a sum of steps: no error builds up over a run.
  return static_cast<double>(m_steps.load()) * static_cast<double>(m_step);
}

float FIXED_STEP_TIME::GetTime() const {
  const int64_t reads = m_reads.fetch_add(1) + 1;
  return static_cast<float>(FrameTime() + static_cast<double>(reads) * READ_STEP_MS);
}

void FIXED_STEP_TIME::UpdateCurrentTime() {
  if (m_started) {
    m_steps.store(m_steps.load() + 1);
  } else {
    // The start-up's reads lie between 0 and the first frame, whatever the
    // start-up took.
    const double read = static_cast<double>(m_reads.load()) * READ_STEP_MS;
    m_steps.store(std::max<int64_t>(1, static_cast<int64_t>(std::ceil(read / static_cast<double>(m_step)))));
    m_started = true;
  }
  m_reads.store(0);
  SetCurrentTime(static_cast<float>(FrameTime()));
}

}  // namespace VYN::KCORE

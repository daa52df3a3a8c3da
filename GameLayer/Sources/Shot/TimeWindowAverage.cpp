#include "GameLayer/Sources/Shot/TimeWindowAverage.h"

namespace VYN::SINT {

void TIME_WINDOW_AVERAGE::AddSample(const float& value, float elapsed, float weight) {
  const float sample = value;
  const float limit = m_window - elapsed;
  while (!m_samples.empty() && m_samples.front().age > limit) {
    m_samples.pop_front();
    --m_count;
  }
  for (TIME_WINDOW_SAMPLE& s : m_samples) s.age += elapsed;
  m_samples.push_back(NewSample(0.0f, weight, sample));
  ++m_count;
}

float TIME_WINDOW_AVERAGE::GetAverage() const {
  if (m_count <= 0) return 0.0f;
  float weighted = 0.0f;
  float weights = 0.0f;
  for (const TIME_WINDOW_SAMPLE& s : m_samples) {
    weighted += s.value * s.weight;
    weights += s.weight;
  }
  return weighted / weights;
}

void TIME_WINDOW_AVERAGE::Clear() {
  m_samples.clear();
  m_count = 0;
}

}  // namespace VYN::SINT

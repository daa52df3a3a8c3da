/*
 * Keeps timed samples in a list, oldest at the front, takes their weighted mean on request and
 * moves them to and from a stream; the methods that change the list keep m_count equal to its
 * length.
 */
#include "GameLayer/Sources/Shot/TimeWindowAverage.h"

#include <cmath>
#include <utility>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::SINT {

void TIME_WINDOW_AVERAGE::AddSample(const float& value, float elapsed, float weight) {
  const float sample = value;
  // Tests the age a sample is about to reach: with a window of 200 and a step of 16 the limit is
  // 184, so an age of 185 goes and 184 stays. Looking only at the front is enough while ages fall
  // towards the back.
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

void TIME_WINDOW_AVERAGE::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_window);
  stream.PutInt(static_cast<int32_t>(m_samples.size()));
  for (const TIME_WINDOW_SAMPLE& s : m_samples) stream.PutFloat(s.age).PutFloat(s.weight).PutFloat(s.value);
}

bool TIME_WINDOW_AVERAGE::Read(KCORE::IO_STREAM& stream) {
  auto left = [&stream] { return static_cast<int64_t>(stream.GetSize()) - stream.GetPos(); };
  if (left() < 8) return false;
  float window = 0.0f;
  int32_t count = 0;
  stream.GetFloat(window);
  stream.GetInt(count);
  // Each sample takes 12 bytes, three floats; the 64-bit product cannot overflow.
  if (!std::isfinite(window) || window < 0.0f || count < 0 || count > MOST_SAVED_SAMPLES ||
      left() < static_cast<int64_t>(count) * 12)
    return false;
  std::list<TIME_WINDOW_SAMPLE> samples;
  for (int32_t i = 0; i < count; ++i) {
    TIME_WINDOW_SAMPLE s{};
    stream.GetFloat(s.age).GetFloat(s.weight).GetFloat(s.value);
    if (!std::isfinite(s.age) || !std::isfinite(s.weight) || !std::isfinite(s.value) || s.age < 0.0f ||
        !(s.weight > 0.0f))
      return false;
    samples.push_back(s);
  }
  m_window = window;
  m_samples = std::move(samples);
  m_count = count;
  return true;
}

}  // namespace VYN::SINT

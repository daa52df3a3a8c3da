#pragma once
// SINT::TIME_WINDOW_AVERAGE: a weighted mean of one scalar over a sliding
// window of game time. Each frame the owner adds the newest value with its
// weight and the time elapsed since the previous sample; samples whose age
// would pass the window fall out first (a sample whose age after the step
// equals the window stays), the others age by the step, and the newest is
// appended with age 0, so it is always present after AddSample.
//
// GetAverage: 0 while there is no sample; otherwise sum(value x weight) /
// sum(weight), both sums in single precision from oldest to newest. Weights
// are the owner's: their sum is not tested for 0 (every owner passes
// positive weights).
//
// Save games: Write puts the window, the sample count (int32) and each
// sample's age, weight and value (floats), oldest first; Read takes them
// back whole or not at all: a count beyond MOST_SAVED_SAMPLES or past the
// stream's end, a value that is not finite, a negative age or window, or a
// weight of 0 or less leaves the average as it was and answers false.
//
// A plain value object (the zone and shot camera systems and the anim-action
// unroller keep theirs by value), not a communicator. Main thread only.

#include <cstdint>
#include <list>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

struct TIME_WINDOW_SAMPLE {
  float age;
  float weight;
  float value;
};

class TIME_WINDOW_AVERAGE {
 public:
  static constexpr float DEFAULT_WINDOW = 200.0f;

  TIME_WINDOW_AVERAGE() = default;

  void AddSample(const float& value, float elapsed, float weight);
  float GetAverage() const;
  // Removes every sample.
  void Clear();
  // One record, not listed.
  static constexpr int32_t MOST_SAVED_SAMPLES = 100000;
  void Write(KCORE::IO_STREAM& stream) const;
  bool Read(KCORE::IO_STREAM& stream);
  static TIME_WINDOW_SAMPLE NewSample(float age, float weight, float value) { return {age, weight, value}; }

  float GetWindow() const { return m_window; }
  void SetWindow(float window) { m_window = window; }
  int32_t GetCount() const { return m_count; }
  // Oldest first.
  const std::list<TIME_WINDOW_SAMPLE>& GetSamples() const { return m_samples; }

 private:
  std::list<TIME_WINDOW_SAMPLE> m_samples;
  int32_t m_count = 0;
  float m_window = DEFAULT_WINDOW;
};

}  // namespace SINT
}  // namespace VYN

#pragma once
// KEY_TRACK: one value animated over a particle's normalised age (0 at
// birth, 1 at death): key values with never-decreasing times. Tracks of
// POINT2D (texture corners), VECTOR (sizes) and packed COLOR (colours).

#include <cstdint>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

// Evaluation modes of KEY_TRACK::Evaluate.
enum : int32_t { KEY_TRACK_STEP = 0, KEY_TRACK_LINEAR = 1 };

// Value interpolation per track type; packed colours interpolate each 8-bit
// channel alone and truncate toward zero.
inline POINT2D KeyTrackLerp(const POINT2D& a, const POINT2D& b, float f) {
  return POINT2D(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y));
}
inline VECTOR KeyTrackLerp(const VECTOR& a, const VECTOR& b, float f) {
  return VECTOR(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z));
}
COLOR KeyTrackLerp(const COLOR& a, const COLOR& b, float f);

template <typename T>
class KEY_TRACK {
 public:
  KEY_TRACK() = default;

  int32_t GetKeyCount() const { return int32_t(m_times.size()); }

  // n keys; the first min(old, n) values stay, new values are zero, the
  // times are spaced evenly over [0, 1]. A negative count is refused.
  bool Resize(int32_t n) {
    if (n < 0) return false;
    m_values.resize(size_t(n), ZeroValue());
    m_times.assign(size_t(n), 0.0f);
    for (int32_t i = 0; i < n; ++i) {
      float t = n == 1 ? 0.0f : float(i) / float(n - 1);
      if (i > 0 && t < m_times[size_t(i - 1)]) t = m_times[size_t(i - 1)];
      m_times[size_t(i)] = t;
    }
    return true;
  }

  // Key 0 takes t; a later key at least its predecessor's time. An index
  // out of range is ignored.
  void SetKeyTime(int32_t i, float t) {
    if (i < 0 || i >= GetKeyCount()) return;
    if (i > 0 && t < m_times[size_t(i - 1)]) t = m_times[size_t(i - 1)];
    m_times[size_t(i)] = t;
  }
  // 0 (zero value) for an index out of range.
  float GetKeyTime(int32_t i) const { return IsKey(i) ? m_times[size_t(i)] : 0.0f; }
  T GetKeyValue(int32_t i) const { return IsKey(i) ? m_values[size_t(i)] : ZeroValue(); }
  void SetKeyValue(int32_t i, const T& value) {
    if (IsKey(i)) m_values[size_t(i)] = value;
  }

  // The whole track, for stored images: values and times as they are.
  const std::vector<T>& GetValues() const { return m_values; }
  const std::vector<float>& GetTimes() const { return m_times; }
  // Equal counts are required (false, nothing changed, otherwise).
  bool Assign(std::vector<T> values, std::vector<float> times) {
    if (values.size() != times.size()) return false;
    m_values = std::move(values);
    m_times = std::move(times);
    return true;
  }

  // The key whose segment holds t: 0 before key 1 (and with fewer than two
  // keys), the last key after it.
  int32_t FindSegment(float t) const {
    const int32_t count = GetKeyCount();
    if (count < 2) return 0;
    int32_t i = 0;
    while (i + 1 < count && t > m_times[size_t(i + 1)]) ++i;
    return i;
  }

  // Step (the segment's key) or linear; any other mode leaves out unchanged
  // except at or past the last key, which gives that key's value. A track
  // without keys leaves out unchanged.
  void Evaluate(float t, int32_t mode, T& out) const {
    const int32_t count = GetKeyCount();
    if (count == 0) return;
    if (count == 1) {
      out = m_values[0];
      return;
    }
    const int32_t i = FindSegment(t);
    // At the last key every mode gives its value.
    if (mode == KEY_TRACK_STEP || i == count - 1) {
      out = m_values[size_t(i)];
      return;
    }
    if (mode != KEY_TRACK_LINEAR) return;
    const float span = m_times[size_t(i + 1)] - m_times[size_t(i)];
    const float f = span > 0.0f ? (t - m_times[size_t(i)]) / span : 0.0f;
    out = KeyTrackLerp(m_values[size_t(i)], m_values[size_t(i + 1)], f);
  }

 private:
  bool IsKey(int32_t i) const { return i >= 0 && i < GetKeyCount(); }
  // Value-initialised: (0, 0), (0, 0, 0) or 0x00000000.
  static T ZeroValue() { return T{}; }

  std::vector<T> m_values;
  std::vector<float> m_times;
};

}  // namespace VYN::KCORE

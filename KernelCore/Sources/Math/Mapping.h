#pragma once
// MAPPING: a piecewise-linear curve over [0, 1]. Its points are numbered 0 to
// count + 1: point 0 is (0, first value), points 1 to count are the keys in
// increasing x, point count + 1 is (1, last value). Every value stored
// through the setters is clamped by the enabled limits (upper first, then
// lower); reading the stream form does not clamp.

#include <cstdint>
#include <vector>

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

class MAPPING {
 public:
  struct KEY {
    float x;
    float value;
  };

  MAPPING() = default;
  MAPPING(const MAPPING& other) = default;
  MAPPING& operator=(const MAPPING& other) = default;
  MAPPING& Assign(const MAPPING& other) {
    if (&other != this) *this = other;
    return *this;
  }

  // Stores the four settings; values already stored are not re-clamped.
  void SetClamp(bool lowerEnabled, bool upperEnabled, float lowerLimit, float upperLimit);
  // Removes every key and stores the two end values.
  void Reset(float first, float last);
  void AddKey(float x, float value);
  void SetKeyValue(int32_t point, float value);
  void SetKey(int32_t point, float x, float value);
  void RemoveKey(int32_t point);
  void ClearKeys() { m_keys.clear(); }

  int32_t GetKeyCount() const { return int32_t(m_keys.size()); }
  int32_t GetPointCount() const { return GetKeyCount() + 2; }
  // 0 for a number outside 0 to count + 1.
  float GetPointX(int32_t point) const;
  float GetPointValue(int32_t point) const;
  // Folds any integer onto a point number by reflection.
  int32_t WrapIndex(int32_t n) const;
  void GetPoint(int32_t n, float& x, float& value) const;

  // The curve's value at x; 0 when disabled. Above 1 the last segment's
  // line continues.
  float Evaluate(float x, bool disabled = false) const;

  float GetFirstValue() const { return m_first; }
  float GetLastValue() const { return m_last; }

  // Stream form: first, last (float32), lower and upper enabled (bool),
  // lower and upper limits (float32), key count (int32), keys (x, value).
  // Read returns false (curve emptied of keys) when the data is short or
  // announces more keys than it holds.
  bool Read(KCORE::IO_STREAM& stream);
  void Write(KCORE::IO_STREAM& stream) const;

  // Stored-image layout of a curve held inside an object's image (32-bit
  // layout, 32 bytes): the keys as a vector {begin, end, capacity} at 0
  // (elements of 8 bytes: x, value), first value 12, last value 16, lower
  // and upper enabled 20 and 21, lower limit 24, upper limit 28. Decoding
  // takes the stored values as they are (no clamping).
  static constexpr uint32_t IMAGE_SIZE = 32;
  static const KCORE::IMAGE_LAYOUT& GetImageLayout();

 private:
  float Clamp(float value) const;
  static const KCORE::IMAGE_LAYOUT& KeyImageLayout();

  std::vector<KEY> m_keys;
  float m_first = 0.0f;
  float m_last = 0.0f;
  bool m_lowerEnabled = false;
  bool m_upperEnabled = false;
  float m_lower = 0.0f;
  float m_upper = 0.0f;
};

}  // namespace VYN

/*
 * Evaluates a piecewise linear curve over x from 0 to 1. The end values live in m_first and
 * m_last, and m_keys holds only the points between them, so point number n is key n - 1 and the
 * last point follows the last key. The editing methods clamp values as they store them and insert
 * keys in ascending x, which the search in Evaluate relies on. Read and Write share one field
 * order and must change together.
 */
#include "KernelCore/Sources/Math/Mapping.h"

#include <cmath>
#include <cstddef>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// Serves both as the distance from 0 or 1 within which a key becomes an end value and as the
// smallest gap Evaluate will divide by.
constexpr float kMappingEndMargin = 0.0001f;
// Bytes of one stored key: x and value.
constexpr int64_t kMappingKeyBytes = 8;

}  // namespace

// The lower limit is applied last, so it wins if the limits cross: with lower 5 and upper 2, a
// value of 3 becomes 2 and then 5.
float MAPPING::Clamp(float value) const {
  if (m_upperEnabled && value > m_upper) value = m_upper;
  if (m_lowerEnabled && value < m_lower) value = m_lower;
  return value;
}

// Values already stored are not clamped again; new limits affect later edits only.
void MAPPING::SetClamp(bool lowerEnabled, bool upperEnabled, float lowerLimit, float upperLimit) {
  m_lowerEnabled = lowerEnabled;
  m_upperEnabled = upperEnabled;
  m_lower = lowerLimit;
  m_upper = upperLimit;
}

void MAPPING::Reset(float first, float last) {
  m_keys.clear();
  m_first = Clamp(first);
  m_last = Clamp(last);
}

void MAPPING::AddKey(float x, float value) {
  value = Clamp(value);
  // Also catches negative x; values above 1 are caught the same way at the other end.
  if (x < kMappingEndMargin) {
    m_first = value;
    return;
  }
  if (x > 1.0f - kMappingEndMargin) {
    m_last = value;
    return;
  }
  // Stops at the first key to the right of x, the position where an insertion keeps the order.
  size_t i = 0;
  while (i < m_keys.size() && !(m_keys[i].x > x)) ++i;
  if (i < m_keys.size() && std::fabs(m_keys[i].x - x) < kMappingEndMargin) {
    m_keys[i].value = value;
    return;
  }
  m_keys.insert(m_keys.begin() + std::ptrdiff_t(i), KEY{x, value});
}

void MAPPING::SetKeyValue(int32_t point, float value) {
  value = Clamp(value);
  const int32_t count = GetKeyCount();
  if (point == 0)
    m_first = value;
  else if (point == count + 1)
    m_last = value;
  else if (point >= 1 && point <= count)
    m_keys[size_t(point - 1)].value = value;
}

// End points keep their fixed x and take only the value. An inner point is held between its
// neighbours, so its number stays the same: between 0.2 and 0.6, an x of 0.9 becomes 0.6.
void MAPPING::SetKey(int32_t point, float x, float value) {
  const int32_t count = GetKeyCount();
  if (point == 0 || point == count + 1) {
    SetKeyValue(point, value);
    return;
  }
  if (point < 1 || point > count) return;
  const float low = GetPointX(point - 1);
  const float high = GetPointX(point + 1);
  if (x < low) x = low;
  if (x > high) x = high;
  m_keys[size_t(point - 1)] = KEY{x, Clamp(value)};
}

// End points cannot be removed. Points after the removed one move down by one number.
void MAPPING::RemoveKey(int32_t point) {
  if (point >= 1 && point <= GetKeyCount()) m_keys.erase(m_keys.begin() + std::ptrdiff_t(point - 1));
}

float MAPPING::GetPointX(int32_t point) const {
  const int32_t count = GetKeyCount();
  if (point == 0) return 0.0f;
  if (point == count + 1) return 1.0f;
  if (point >= 1 && point <= count) return m_keys[size_t(point - 1)].x;
  return 0.0f;
}

float MAPPING::GetPointValue(int32_t point) const {
  const int32_t count = GetKeyCount();
  if (point == 0) return m_first;
  if (point == count + 1) return m_last;
  if (point >= 1 && point <= count) return m_keys[size_t(point - 1)].value;
  return 0.0f;
}

// Runs back and forth over the points, repeating each end. With 3 points, n = 0 to 5 gives 0, 1,
// 2, 2, 1, 0, and -1 gives 0. The 64-bit arithmetic lets the smallest int32_t be negated.
int32_t MAPPING::WrapIndex(int32_t n) const {
  const int64_t points = GetPointCount();
  int64_t m = n >= 0 ? int64_t(n) : -int64_t(n) - 1;
  m %= 2 * points;
  if (m >= points) m = 2 * points - 1 - m;
  return int32_t(m);
}

void MAPPING::GetPoint(int32_t n, float& x, float& value) const {
  const int32_t point = WrapIndex(n);
  x = GetPointX(point);
  value = GetPointValue(point);
}

float MAPPING::Evaluate(float x, bool disabled) const {
  if (disabled) return 0.0f;
  const int32_t points = GetPointCount();
  int32_t i = 0;
  while (i < points && GetPointX(i) < x) ++i;
  // At or below the first point the first segment is used, so x under 0 is extrapolated.
  if (i == 0) i = 1;
  // Above the last point the last segment continues (rather than running
  // towards a point that does not exist).
  if (i >= points) i = points - 1;
  const float xa = GetPointX(i - 1);
  const float ya = GetPointValue(i - 1);
  const float xb = GetPointX(i);
  const float yb = GetPointValue(i);
  // Points almost on top of each other give their mean, since the slope would divide by nearly
  // zero.
  if (std::fabs(xa - xb) < kMappingEndMargin) return (ya + yb) * 0.5f;
  // For (0,0) and (0.5,10) the slope is 20, so x = 0.25 gives 5. The result is not clamped.
  const float h = (ya - yb) / (xa - xb);
  return x * h + (ya - xa * h);
}

bool MAPPING::Read(KCORE::IO_STREAM& stream) {
  m_keys.clear();
  stream.GetFloat(m_first);
  stream.GetFloat(m_last);
  stream.GetBool(m_lowerEnabled);
  stream.GetBool(m_upperEnabled);
  stream.GetFloat(m_lower);
  stream.GetFloat(m_upper);
  int32_t count = 0;
  stream.GetInt(count);
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  // Checked before the resize so that a damaged count cannot demand a huge allocation; the product
  // is 64-bit to avoid overflow. On failure the keys are empty, but the other fields have already
  // been overwritten.
  if (!stream.IsValid() || count < 0 || int64_t(count) * kMappingKeyBytes > left) {
    LogWarning("MAPPING: %d keys announced, %lld bytes left", count, static_cast<long long>(left));
    return false;
  }
  m_keys.resize(size_t(count));
  for (KEY& key : m_keys) {
    stream.GetFloat(key.x);
    stream.GetFloat(key.value);
  }
  return true;
}

void MAPPING::Write(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_first);
  stream.PutFloat(m_last);
  stream.PutBool(m_lowerEnabled);
  stream.PutBool(m_upperEnabled);
  stream.PutFloat(m_lower);
  stream.PutFloat(m_upper);
  stream.PutInt(GetKeyCount());
  for (const KEY& key : m_keys) {
    stream.PutFloat(key.x);
    stream.PutFloat(key.value);
  }
}

// Built once, on the first call, and shared afterwards. The numbers are byte positions in the
// image: the flags sit at 20 and 21, and the next float starts at 24.
const KCORE::IMAGE_LAYOUT& MAPPING::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT s_layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<MAPPING>;
    KCORE::IMAGE_LAYOUT layout(0, IMAGE_SIZE, "MAPPING");
    layout.AddField(FIELDS::Vector<&MAPPING::m_keys, &KeyImageLayout>(0));
    layout.AddField(FIELDS::Value<&MAPPING::m_first>(12));
    layout.AddField(FIELDS::Value<&MAPPING::m_last>(16));
    layout.AddField(FIELDS::Bool<&MAPPING::m_lowerEnabled>(20));
    layout.AddField(FIELDS::Bool<&MAPPING::m_upperEnabled>(21));
    layout.AddField(FIELDS::Value<&MAPPING::m_lower>(24));
    layout.AddField(FIELDS::Value<&MAPPING::m_upper>(28));
    return layout;
  }();
  return s_layout;
}

const KCORE::IMAGE_LAYOUT& MAPPING::KeyImageLayout() {
  static const KCORE::IMAGE_LAYOUT s_layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<KEY>;
    // Eight bytes per key, two floats, the same size Read assumes for a streamed key.
    KCORE::IMAGE_LAYOUT layout(0, 8, "MAPPING::KEY");
    layout.AddField(FIELDS::Value<&KEY::x>(0));
    layout.AddField(FIELDS::Value<&KEY::value>(4));
    return layout;
  }();
  return s_layout;
}

}  // namespace VYN

/*
 * Evaluates curves of timed keys, holding floats or integer colours, in step, linear, smooth or
 * random mode. One set of templates serves both kinds of curve, with FLOAT_VALUES and COLOR_VALUES
 * supplying the arithmetic. Keys have to be in ascending time: Append keeps them so, and the
 * bounds test and interval search count on it. A search stores the interval it found in the curve,
 * so evaluation writes to the curve and playback that moves forward resumes close to its answer.
 * The code also reads float curves from a stream and describes the stored images of both kinds.
 */
#include "3DEngine/Sources/Behavior/Datas/TimedKeys.h"

#include <cmath>
#include <cstring>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN::M3D {

namespace {

// A float truncated toward zero into an int, saturated; NaN gives 0.
int32_t TruncatedInt(float x) {
  // Only NaN differs from itself.
  if (!(x == x)) return 0;
  // This is the largest float below 2^31. Anything above it does not fit an int32_t, and casting
  // it would be undefined.
  if (x >= 2147483520.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Keeps the low 32 bits by way of unsigned types, so a sum past the range wraps instead of
// overflowing: INT32_MAX + 1 becomes INT32_MIN.
int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }

// The arithmetic of one value type of a curve.
struct FLOAT_VALUES {
  using KEY = TIMED_KEY;
  using VALUE = float;
  static VALUE Zero() { return 0.0f; }
  static VALUE Lerp(const VALUE& a, const VALUE& b, float u) { return a + u * (b - a); }
  // A quadratic Bezier curve from a to c. With m the midpoint of a and c, the control point p = 2b
  // - m makes the curve pass through b at s = 0.5. For a = 0, b = 3, c = 4: m = 2, p = 4, and s =
  // 0.5 gives 0 + 2 + 1 = 3.
  static VALUE Smooth(const VALUE& a, const VALUE& b, const VALUE& c, float s) {
    const float m = a + (c - a) / 2.0f;
    const float p = 2.0f * b - m;
    return (1.0f - s) * (1.0f - s) * a + 2.0f * s * (1.0f - s) * p + s * s * c;
  }
};

struct COLOR_VALUES {
  using KEY = COLOR_KEY;
  using VALUE = COLOR_INT;
  // Alpha comes first, so an empty colour curve gives opaque black rather than a transparent
  // colour.
  static VALUE Zero() { return {255, 0, 0, 0}; }
  static VALUE Lerp(const VALUE& a, const VALUE& b, float u) { return ColorIntAdd(a, ColorIntScale(ColorIntSub(b, a), u)); }
  static VALUE Smooth(const VALUE& a, const VALUE& b, const VALUE& c, float s) {
    const COLOR_INT m = ColorIntAdd(a, ColorIntScale(ColorIntSub(c, a), 0.5f));
    // The same 2b - m as for floats, written as b + (b - m) because only integer sums are at hand.
    // Each scaling below rounds by itself, so merging two factors into one would change results.
    const COLOR_INT p = ColorIntAdd(b, ColorIntSub(b, m));
    const COLOR_INT first = ColorIntScale(ColorIntScale(a, 1.0f - s), 1.0f - s);
    const COLOR_INT second = ColorIntScale(ColorIntScale(p, 2.0f * s), 1.0f - s);
    const COLOR_INT third = ColorIntScale(ColorIntScale(c, s), s);
    return ColorIntAdd(ColorIntAdd(first, second), third);
  }
};

template <typename KEY>
void Append(KEY_CURVE<KEY>& curve, const KEY& key) {
  // A key earlier than the last one is dropped without notice, while one at the same time is kept
  // and makes a jump. Times 0, 5, 3, 8 leave 0, 5, 8.
  if (!curve.keys.empty() && key.time < curve.keys.back().time) return;
  curve.keys.push_back(key);
  curve.endTime = key.time;
}

template <typename KEY>
void FindInterval(KEY_CURVE<KEY>& curve, float t, int32_t& first, int32_t& second) {
  // Both indices stay 0 when no interval holds t, and the cached start is then left unchanged.
  first = second = 0;
  const int32_t count = static_cast<int32_t>(curve.keys.size());
  // A search start from a stored image may lie anywhere.
  int32_t start = curve.searchStart;
  // The cached start helps only while its key is not past t; after time has gone back, as in a
  // loop, the search begins again at key 0.
  if (start < 0 || start >= count || curve.keys[static_cast<size_t>(start)].time > t) start = 0;
  for (int32_t i = start; i + 1 < count; ++i) {
    if (curve.keys[static_cast<size_t>(i)].time <= t && t <= curve.keys[static_cast<size_t>(i) + 1].time) {
      first = i;
      second = i + 1;
      curve.searchStart = i;
      return;
    }
  }
}

// The bounds every mode shares: true with the value when t lies at or
// outside the first or the last key.
template <typename V>
bool Bound(const KEY_CURVE<typename V::KEY>& curve, float t, typename V::VALUE& value) {
  // The curve must have keys, since front and back of an empty vector are undefined; callers test
  // that first. When this returns false for an ordinary t, the time lies strictly between two
  // keys.
  if (t <= curve.keys.front().time) {
    value = curve.keys.front().value;
    return true;
  }
  if (t >= curve.keys.back().time) {
    value = curve.keys.back().value;
    return true;
  }
  return false;
}

template <typename V>
typename V::VALUE Step(KEY_CURVE<typename V::KEY>& curve, float t) {
  if (curve.keys.empty()) return V::Zero();
  typename V::VALUE value;
  if (Bound<V>(curve, t, value)) return value;
  int32_t i = 0, j = 0;
  FindInterval(curve, t, i, j);
  // The earlier key's value holds until the next key is reached.
  return curve.keys[static_cast<size_t>(i)].value;
}

template <typename V>
typename V::VALUE Linear(KEY_CURVE<typename V::KEY>& curve, float t) {
  if (curve.keys.empty()) return V::Zero();
  typename V::VALUE value;
  if (Bound<V>(curve, t, value)) return value;
  int32_t i = 0, j = 0;
  FindInterval(curve, t, i, j);
  const auto& a = curve.keys[static_cast<size_t>(i)];
  const auto& b = curve.keys[static_cast<size_t>(j)];
  // The span is also 0 when no interval was found and i equals j, as for a NaN time; the result is
  // then the first key's value.
  const float span = b.time - a.time;
  // Keys at one time: the earlier one's value (no 0 / 0).
  const float u = span > 0.0f ? (t - a.time) / span : 0.0f;
  return V::Lerp(a.value, b.value, u);
}

template <typename V>
typename V::VALUE Smooth(KEY_CURVE<typename V::KEY>& curve, float t) {
  // The parabola needs three keys.
  if (curve.keys.size() < 3) return Linear<V>(curve, t);
  typename V::VALUE value;
  if (Bound<V>(curve, t, value)) return value;
  int32_t i = 0, j = 0;
  FindInterval(curve, t, i, j);
  size_t first = static_cast<size_t>(i);
  // The three keys start at the interval's first key, except in the last interval, where they move
  // back by one. With four keys, intervals 1 and 2 both use keys 1, 2 and 3.
  if (first + 2 >= curve.keys.size()) first = first > 0 ? first - 1 : 0;
  const auto& a = curve.keys[first];
  const auto& b = curve.keys[first + 1];
  const auto& c = curve.keys[first + 2];
  const float span = c.time - a.time;
  // All three keys at one time: the middle value, without dividing by 0.
  if (!(span > 0.0f)) return b.value;
  const float u = (t - a.time) / span;
  const float f = (b.time - a.time) / span;
  // Two straight pieces map the first half of u onto 0 to f and the second half onto f to 1.
  // Evenly spaced keys give f = 0.5 and s = u. With key times 0, 2 and 10, f is 0.2, and t = 5
  // gives s = 0.2.
  const float s = u <= 0.5f ? 2.0f * u * f : f + 2.0f * (1.0f - f) * (u - 0.5f);
  return V::Smooth(a.value, b.value, c.value, s);
}

template <typename V>
typename V::VALUE Random(KEY_CURVE<typename V::KEY>& curve) {
  // Only a curve of exactly two keys is a range to draw from. Any other gives its step value at
  // time 0 and leaves the random sequence where it was.
  if (curve.keys.size() != 2) return Step<V>(curve, 0.0f);
  const float r = static_cast<float>(VYN::rand()) / static_cast<float>(VYN_RAND_MAX);
  const float t0 = curve.keys[0].time;
  // Drawing a time between the keys draws a value evenly between theirs: for times 2 and 6, r =
  // 0.25 gives time 3, a quarter of the way. Each call draws again.
  return Linear<V>(curve, t0 + r * (curve.keys[1].time - t0));
}

template <typename V>
typename V::VALUE ByMode(KEY_CURVE<typename V::KEY>& curve, float t, int32_t mode) {
  switch (mode) {
    case INTERPOLATION_STEP: return Step<V>(curve, t);
    case INTERPOLATION_LINEAR: return Linear<V>(curve, t);
    case INTERPOLATION_SMOOTH: return Smooth<V>(curve, t);
    case INTERPOLATION_RANDOM:
      // A curve without keys draws nothing.
      if (curve.keys.empty()) return V::Zero();
      return Random<V>(curve);
    // An unknown mode gives the same value as an empty curve.
    default: return V::Zero();
  }
}

// ---------------------------------------------------------------- images

// The words after a curve's key vector.
template <typename KEY>
void AddCurveWords(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<KEY_CURVE<KEY>>;
  // The key vector takes bytes 0 to 11, and these words fill the rest of the 40 bytes that both
  // curve layouts declare.
  layout.AddField(F::template Value<&KEY_CURVE<KEY>::unused>(12));
  layout.AddField(F::template Value<&KEY_CURVE<KEY>::endTime>(28));
  layout.AddField(F::template Value<&KEY_CURVE<KEY>::unusedWord>(32));
  layout.AddField(F::template Value<&KEY_CURVE<KEY>::searchStart>(36));
}

const KCORE::IMAGE_LAYOUT& TimedKeyLayout() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid and
  // no user depends on the order of static initialisation.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, 16, "TIMED_KEY");
    using F = KCORE::IMAGE_FIELDS<TIMED_KEY>;
    built.AddField(F::Value<&TIMED_KEY::value>(0));
    built.AddField(F::Value<&TIMED_KEY::unused>(4));
    built.AddField(F::Value<&TIMED_KEY::time>(12));
    return built;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& ColorKeyLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, 52, "COLOR_KEY");
    using F = KCORE::IMAGE_FIELDS<COLOR_KEY>;
    built.AddField(F::Value<&COLOR_KEY::value>(0));
    built.AddField(F::Value<&COLOR_KEY::unused>(16));
    built.AddField(F::Value<&COLOR_KEY::time>(48));
    return built;
  }();
  return layout;
}

}  // namespace

void TimedKeysAppend(TIMED_KEYS& curve, const TIMED_KEY& key) { Append(curve, key); }
void ColorKeysAppend(COLOR_KEYS& curve, const COLOR_KEY& key) { Append(curve, key); }

// Appends to what the curve already holds, so a caller wanting only the stream's keys passes a
// fresh curve. False means that nothing was appended.
bool TimedKeysRead(KCORE::IO_STREAM& stream, TIMED_KEYS& curve) {
  if (StreamBytesLeft(stream) < 4) return false;
  int32_t count = 0;
  stream.GetInt(count);
  // A key is two floats, 8 bytes. The 64-bit product keeps a huge count from overflowing past the
  // test.
  if (count < 0 || int64_t(count) * 8 > StreamBytesLeft(stream)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TIMED_KEY key;
    stream.GetFloat(key.value);
    stream.GetFloat(key.time);
    // Keys that go back in time are read but not kept, so the curve may end up with fewer keys
    // than count.
    TimedKeysAppend(curve, key);
  }
  return true;
}

void TimedKeysFindInterval(TIMED_KEYS& curve, float t, int32_t& first, int32_t& second) {
  FindInterval(curve, t, first, second);
}
void ColorKeysFindInterval(COLOR_KEYS& curve, float t, int32_t& first, int32_t& second) {
  FindInterval(curve, t, first, second);
}

float TimedKeysEvaluateStep(TIMED_KEYS& curve, float t) { return Step<FLOAT_VALUES>(curve, t); }
float TimedKeysEvaluate(TIMED_KEYS& curve, float t) { return Linear<FLOAT_VALUES>(curve, t); }
float TimedKeysEvaluateSmooth(TIMED_KEYS& curve, float t) { return Smooth<FLOAT_VALUES>(curve, t); }
float TimedKeysEvaluateRandom(TIMED_KEYS& curve, float t) {
  (void)t;
  return curve.keys.empty() ? 0.0f : Random<FLOAT_VALUES>(curve);
}
float TimedKeysEvaluateMode(TIMED_KEYS& curve, float t, int32_t mode) { return ByMode<FLOAT_VALUES>(curve, t, mode); }

COLOR_INT ColorKeysEvaluateChannels(COLOR_KEYS& curve, float t, int32_t mode) {
  return ByMode<COLOR_VALUES>(curve, t, mode);
}

COLOR ColorKeysEvaluateMode(COLOR_KEYS& curve, float t, int32_t mode) {
  // Channels can leave 0 to 255 in smooth mode: for keys 0, 255 and 255, s = 0.75 gives 282.
  const COLOR_INT c = ColorKeysEvaluateChannels(curve, t, mode);
  return COLOR::FromInts(c.a, c.r, c.g, c.b);
}

COLOR_INT ColorIntAdd(const COLOR_INT& a, const COLOR_INT& b) {
  return {Wrap(int64_t(a.a) + b.a), Wrap(int64_t(a.r) + b.r), Wrap(int64_t(a.g) + b.g), Wrap(int64_t(a.b) + b.b)};
}

COLOR_INT ColorIntSub(const COLOR_INT& a, const COLOR_INT& b) {
  return {Wrap(int64_t(a.a) - b.a), Wrap(int64_t(a.r) - b.r), Wrap(int64_t(a.g) - b.g), Wrap(int64_t(a.b) - b.b)};
}

COLOR_INT ColorIntScale(const COLOR_INT& c, float x) {
  // The factor is scaled by 255 but the shift divides by 256, so a factor of 1 turns 255 into 254.
  // A factor of 0.5 gives k = 127, which takes 200 to 99 and -200 to -100.
  const int64_t k = TruncatedInt(x * 255.0f);
  // An arithmetic shift: negative products are floored.
  auto scale = [k](int32_t channel) {
    const int64_t product = int64_t(channel) * k;
    return Wrap(product >= 0 ? product >> 8 : -((-product + 255) >> 8));
  };
  return {scale(c.a), scale(c.r), scale(c.g), scale(c.b)};
}

const KCORE::IMAGE_LAYOUT& TimedKeysImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, 40, "TIMED_KEYS");
    using F = KCORE::IMAGE_FIELDS<TIMED_KEYS>;
    built.AddField(F::Vector<&TIMED_KEYS::keys, &TimedKeyLayout>(0));
    // The same words at the same offsets serve both curve kinds; only the layout of the keys in
    // the vector differs.
    AddCurveWords<TIMED_KEY>(built);
    return built;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& ColorKeysImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, 40, "COLOR_KEYS");
    using F = KCORE::IMAGE_FIELDS<COLOR_KEYS>;
    built.AddField(F::Vector<&COLOR_KEYS::keys, &ColorKeyLayout>(0));
    AddCurveWords<COLOR_KEY>(built);
    return built;
  }();
  return layout;
}

}  // namespace VYN::M3D

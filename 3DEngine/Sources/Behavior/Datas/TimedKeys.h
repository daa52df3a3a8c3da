#pragma once
// Key curves over time: TIMED_KEYS (float values) and COLOR_KEYS (colours of
// four integer channels), each a list of keys in non-decreasing time order.
// The value animations and the camera shots evaluate them by one of four
// modes: 0 step, 1 linear, 2 smooth (through three keys), 3 random (drawn
// between two keys). Times are in whatever unit the owner counts in.
//
// A curve without keys evaluates to 0 (colours: opaque black) without
// reading a key. Colour arithmetic is the integer one of the stored colours:
// sums and differences channel by channel, a scaling by x multiplying every
// channel by trunc(x x 255) and shifting it right by 8 (negative products
// floored).
//
// Stored images (32-bit layout): a curve is 40 bytes {key vector 0, four
// unused words 12, end time 28, unused word 32, search start 36}; a float
// key 16 bytes {value, two unused floats, time 12}; a colour key 52 bytes
// {value (a, r, g, b), two unused colours, time 48}.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

struct TIMED_KEY {
  float value = 0.0f;
  float unused[2] = {0.0f, 0.0f};
  float time = 0.0f;
};

struct COLOR_KEY {
  COLOR_INT value{0, 0, 0, 0};
  COLOR_INT unused[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  float time = 0.0f;
};

template <typename KEY>
struct KEY_CURVE {
  std::vector<KEY> keys;
  uint32_t unused[4] = {0, 0, 0, 0};
  float endTime = 0.0f;
  uint32_t unusedWord = 0;
  int32_t searchStart = 0;
};

using TIMED_KEYS = KEY_CURVE<TIMED_KEY>;
using COLOR_KEYS = KEY_CURVE<COLOR_KEY>;

enum INTERPOLATION_MODE : int32_t {
  INTERPOLATION_STEP = 0,
  INTERPOLATION_LINEAR = 1,
  INTERPOLATION_SMOOTH = 2,
  INTERPOLATION_RANDOM = 3,
};

// Appends the key unless it is earlier than the last one (then nothing
// changes); the end time becomes the key's time. Equal times are kept.
void TimedKeysAppend(TIMED_KEYS& curve, const TIMED_KEY& key);
void ColorKeysAppend(COLOR_KEYS& curve, const COLOR_KEY& key);

// The chunk form of a float curve: int32 count, then (value, time) float
// pairs, appended by the rule above. False, with nothing appended, when
// the count is negative or more than the bytes left hold.
bool TimedKeysRead(KCORE::IO_STREAM& stream, TIMED_KEYS& curve);

// For a time strictly inside the curve: the first i from the search start
// with time(i) <= t <= time(i + 1) (the search start goes back to 0 when its
// key lies after t, and becomes i); (0, 0) when none.
void TimedKeysFindInterval(TIMED_KEYS& curve, float t, int32_t& first, int32_t& second);
void ColorKeysFindInterval(COLOR_KEYS& curve, float t, int32_t& first, int32_t& second);

float TimedKeysEvaluateStep(TIMED_KEYS& curve, float t);
float TimedKeysEvaluate(TIMED_KEYS& curve, float t);
float TimedKeysEvaluateSmooth(TIMED_KEYS& curve, float t);
float TimedKeysEvaluateRandom(TIMED_KEYS& curve, float t);
// By mode; another mode gives 0.
float TimedKeysEvaluateMode(TIMED_KEYS& curve, float t, int32_t mode);

// The colour forms answer the packed colour (each channel clamped to
// [0, 255]); another mode gives opaque black.
COLOR ColorKeysEvaluateMode(COLOR_KEYS& curve, float t, int32_t mode);
// The unclamped channels (for tests of the arithmetic).
COLOR_INT ColorKeysEvaluateChannels(COLOR_KEYS& curve, float t, int32_t mode);

// Colour arithmetic of the keys.
COLOR_INT ColorIntAdd(const COLOR_INT& a, const COLOR_INT& b);
COLOR_INT ColorIntSub(const COLOR_INT& a, const COLOR_INT& b);
COLOR_INT ColorIntScale(const COLOR_INT& c, float x);

// Stored-image layouts of the two curves (40 bytes each), nested in the
// images of their owners.
const KCORE::IMAGE_LAYOUT& TimedKeysImageLayout();
const KCORE::IMAGE_LAYOUT& ColorKeysImageLayout();

}  // namespace M3D
}  // namespace VYN

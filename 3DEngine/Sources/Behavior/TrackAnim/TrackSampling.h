#pragma once
// The key searches and channel samplers of TRACK_DATA, in line: included by
// the track's own source and by the players that sample every track every
// frame (the loaded track wrappers), so that a sample whose cached pair still
// brackets its time costs no call but the rotation's slerp; the searches
// that move the pair are out of line. Everything here reads the track and
// writes the given cursor, output and hints only. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"

namespace VYN {

namespace TRACK_SAMPLING {

// The first index in [low, high) whose time no longer passes "before",
// high when none: on times that never decrease, where a forward walk from
// low stops. The halving picks its side without a branch (a frame's
// searches land on keys no predictor follows).
template <typename TIME, typename BEFORE>
[[gnu::always_inline]] inline int32_t FirstKeyPast(const TIME& time, int32_t low, int32_t high, BEFORE before) {
  int32_t n = high - low;
  if (n <= 0) return low;
  while (n > 1) {
    const int32_t half = n / 2;
    low += half & -static_cast<int32_t>(before(time(low + half)));
    n -= half;
  }
  return low + static_cast<int32_t>(before(time(low)));
}

// The first index in [low, high) whose time is not below t, high when none.
template <typename TIME>
inline int32_t FirstKeyNotBefore(const TIME& time, int32_t low, int32_t high, float t) {
  return FirstKeyPast(time, low, high, [t](float key) { return key < t; });
}

// The first index in [low, high) whose time is after t, high when none.
template <typename TIME>
inline int32_t FirstKeyAfter(const TIME& time, int32_t low, int32_t high, float t) {
  return FirstKeyPast(time, low, high, [t](float key) { return !(key > t); });
}

// Where t lies between two keys of a channel of count keys (count >= 2 and
// time(0) < t < time(count - 1)), starting from the cached pair. False when
// a forward search runs off the end (keys out of order). The pair found is
// (previous, next) with t between their times; both stay inside the array.
// A forward search stops at the first key from next on whose time is not
// before t, a backward one at the first key from next down whose time is not
// after t (or key 0); with inOrder (times that never decrease) the same key
// is found by halving instead of walking, or at once when hint (where the
// player's last search ended) is that key. The hint changes no answer.
template <typename TIME>
[[gnu::always_inline]] inline bool FindKeyPair(float t, int32_t count, const TIME& time, bool front, bool inOrder,
                                               int32_t& next, int32_t& previous, int32_t& hint) {
  if (static_cast<uint32_t>(next) >= static_cast<uint32_t>(count) ||
      static_cast<uint32_t>(previous) >= static_cast<uint32_t>(count)) {
    next = previous = front ? count - 1 : 0;
  }
  if (t >= time(previous)) {
    if (time(next) >= t) return true;
    if (inOrder) {
      // One step is the common case of playback; a player whose cursor
      // restarts finds its hint; other runs halve.
      int32_t found = next + 1;
      if (found < count && time(found) < t) {
        const int32_t h = hint;
        if (h > found && h < count && time(h) >= t && time(h - 1) < t)
          found = h;
        else
          found = FirstKeyNotBefore(time, found + 1, count, t);
      }
      if (found >= count) return false;
      previous = found - 1;
      next = found;
      hint = found;
      return true;
    }
    while (next < count) {
      if (time(next) >= t) return true;
      previous = next;
      ++next;
    }
    return false;
  }
  // Backwards, never past the first key.
  if (next == 0 || !(time(next) > t)) return true;
  if (inOrder) {
    const int32_t h = hint;
    if (h >= 0 && h < next && !(time(h) > t) && time(h + 1) > t) {
      next = h;
    } else {
      const int32_t after = FirstKeyAfter(time, 0, next, t);
      next = after > 0 ? after - 1 : 0;
    }
    previous = next + 1;
    hint = next;
    return true;
  }
  while (next > 0 && time(next) > t) {
    previous = next;
    --next;
  }
  return true;
}

// The cached pair (previous, next) lies inside the array and brackets t:
// FindKeyPair would keep it as it is. Playback's common case, tested in line
// before any search.
template <typename TIME>
[[gnu::always_inline]] inline bool PairHolds(float t, int32_t count, const TIME& time, int32_t next,
                                             int32_t previous) {
  return static_cast<uint32_t>(next) < static_cast<uint32_t>(count) &&
         static_cast<uint32_t>(previous) < static_cast<uint32_t>(count) && t >= time(previous) && time(next) >= t;
}

// (t - a) / (b - a); 0 when the two times are the same.
[[gnu::always_inline]] inline float KeyFraction(float t, float a, float b) {
  const float span = b - a;
  return span != 0.0f ? (t - a) / span : 0.0f;
}

}  // namespace TRACK_SAMPLING

[[gnu::always_inline]] inline void TRACK_DATA::SampleRotation(float t, QUATERNION& out, TRACK_CURSOR* target,
                                                              int32_t& hint) const {
  out.SetIdentity();
  const auto count = static_cast<int32_t>(m_rotationValues.size());
  if (count == 0) return;
  const ROTATION_SAMPLE* samples = m_rotationSamples.data();
  const QUATERNION* values = m_rotationValues.data();
  auto time = [samples](int32_t i) { return samples[i].frame; };
  if (t >= time(count - 1)) {
    out = values[count - 1];
    return;
  }
  if (t <= time(0)) {
    out = values[0];
    return;
  }
  int32_t next = target != nullptr ? target->rotationNext : 1;
  int32_t previous = target != nullptr ? target->rotationPrevious : 0;
  if (!TRACK_SAMPLING::PairHolds(t, count, time, next, previous) && !FindRotationPair(t, next, previous, hint))
    return;
  const float u = TRACK_SAMPLING::KeyFraction(t, time(previous), time(next));
  // Neighbours (either way round) share the arc kept with the first of them;
  // a cursor may hold any pair.
  if (next - previous == 1)
    out.SlerpNoFlipOnArc(u, values[previous], values[next], samples[previous].arc);
  else if (previous - next == 1)
    out.SlerpNoFlipOnArc(u, values[previous], values[next], samples[next].arc);
  else
    out.SlerpNoFlip(u, values[previous], values[next]);
  if (target != nullptr) {
    target->rotationNext = next;
    target->rotationPrevious = previous;
  }
}

[[gnu::always_inline]] inline void TRACK_DATA::SampleTranslation(float t, VECTOR& out, TRACK_CURSOR* target,
                                                                 int32_t& hint) const {
  out.Set(0.0f, 0.0f, 0.0f);
  const auto count = static_cast<int32_t>(m_translationKeys.size());
  if (count == 0) return;
  const STORED_TRANSLATION* keys = m_translationKeys.data();
  auto time = [keys](int32_t i) { return keys[i].time; };
  if (t >= time(count - 1)) {
    out = keys[count - 1].value;
    return;
  }
  if (t <= time(0)) {
    out = keys[0].value;
    return;
  }
  int32_t next = target != nullptr ? target->translationNext : 1;
  int32_t previous = target != nullptr ? target->translationPrevious : 0;
  if (!TRACK_SAMPLING::PairHolds(t, count, time, next, previous) && !FindTranslationPair(t, next, previous, hint))
    return;
  out.SetLerp(TRACK_SAMPLING::KeyFraction(t, time(previous), time(next)), keys[previous].value, keys[next].value);
  if (target != nullptr) {
    target->translationNext = next;
    target->translationPrevious = previous;
  }
}

[[gnu::always_inline]] inline void TRACK_DATA::SampleTransform(float t, QUATERNION& rotation, VECTOR& translation,
                                                               TRACK_CURSOR* cursor, TRACK_SEARCH_HINTS* hints) const {
  TRACK_SEARCH_HINTS none;
  TRACK_SEARCH_HINTS& h = hints != nullptr ? *hints : none;
  SampleRotation(t, rotation, cursor, h.rotation);
  SampleTranslation(t, translation, cursor, h.translation);
}

}  // namespace VYN

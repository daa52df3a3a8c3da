#pragma once
// The key search and channel samplers of STREAM_TRACK, in line: included by
// the track's own source and by the streamed track wrappers, which sample
// every track every frame, so that a sample costs no call but the rotation's
// slerp. They read the keys where they lie in the block (a time, a value,
// never a whole key copied out) and write the given cursor, output and arc
// cache only. Main thread only.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackCursor.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackSampling.h"

namespace VYN {

namespace STREAM_TRACK_SAMPLING {

// Where key i of a key list lies in the block.
[[gnu::always_inline]] inline const uint8_t* KeyAt(const uint8_t* keys, int32_t i) {
  return keys + static_cast<size_t>(i) * sizeof(STREAM_KEY);
}

[[gnu::always_inline]] inline float KeyTime(const uint8_t* keys, int32_t i) {
  float time;
  std::memcpy(&time, KeyAt(keys, i) + offsetof(STREAM_KEY, time), sizeof(time));
  return time;
}

// Where t lies in a key list of count >= 2 keys with time(0) < t <
// time(count - 1), from the cached previous index: the index i with
// time(i) < t <= time(i + 1), or -1 when the keys are out of order.
[[gnu::always_inline]] inline int32_t FindKey(const uint8_t* keys, int32_t count, float t, int32_t previous) {
  int32_t i = previous;
  if (i < 0 || i >= count - 1 || t < KeyTime(keys, i)) i = 0;
  for (; i < count - 1; ++i)
    if (t <= KeyTime(keys, i + 1)) return i;
  return -1;
}

// A sample of a key list of count >= 1 keys whose first and last times are
// ends[0] and ends[1]: the end key to take as it stands when t lies outside
// them or the keys are out of order; otherwise null, with i the first key of
// the pair that brackets t (searched from the cached previous index).
[[gnu::always_inline]] inline const uint8_t* EndKeyOrPair(const uint8_t* keys, int32_t count, const float* ends,
                                                          float t, int32_t previous, int32_t& i) {
  if (t >= ends[1]) return KeyAt(keys, count - 1);
  if (t <= ends[0]) return keys;
  i = FindKey(keys, count, t, previous);
  return i < 0 ? KeyAt(keys, count - 1) : nullptr;
}

// The quaternion (x, y, z, w) and the vector (x, y, z) a key holds.
[[gnu::always_inline]] inline QUATERNION KeyRotation(const uint8_t* key) {
  float v[4];
  std::memcpy(v, key, sizeof(v));
  return QUATERNION(v[3], v[0], v[1], v[2]);
}

[[gnu::always_inline]] inline VECTOR KeyPosition(const uint8_t* key) {
  float v[3];
  std::memcpy(v, key, sizeof(v));
  return VECTOR(v[0], v[1], v[2]);
}

}  // namespace STREAM_TRACK_SAMPLING

[[gnu::always_inline]] inline void STREAM_TRACK::SampleRotation(QUATERNION& out, TRACK_CURSOR& cursor, float t,
                                                                TRACK_ARC_CACHE* arcs) const {
  using namespace STREAM_TRACK_SAMPLING;
  out.SetIdentity();
  if (m_rotationCount < 1 || m_rotations == nullptr) return;
  int32_t i = 0;
  if (const uint8_t* end = EndKeyOrPair(m_rotations, m_rotationCount, m_rotationTimes, t, cursor.rotationPrevious, i)) {
    out = KeyRotation(end);
    return;
  }
  const uint8_t* a = KeyAt(m_rotations, i);
  const uint8_t* b = a + sizeof(STREAM_KEY);
  cursor.rotationNext = i + 1;
  cursor.rotationPrevious = i;
  const float fraction = TRACK_SAMPLING::KeyFraction(t, KeyTime(m_rotations, i), KeyTime(m_rotations, i + 1));
  const QUATERNION qa = KeyRotation(a);
  const QUATERNION qb = KeyRotation(b);
  if (arcs == nullptr) {
    out.SlerpNoFlip(fraction, qa, qb);
    return;
  }
  if (!arcs->held || std::memcmp(arcs->keys, a, 16) != 0 || std::memcmp(arcs->keys + 4, b, 16) != 0) {
    std::memcpy(arcs->keys, a, 16);
    std::memcpy(arcs->keys + 4, b, 16);
    arcs->arc = QUATERNION::NoFlipArc(qa, qb);
    arcs->held = true;
  }
  out.SlerpNoFlipOnArc(fraction, qa, qb, arcs->arc);
}

[[gnu::always_inline]] inline void STREAM_TRACK::SamplePosition(VECTOR& out, TRACK_CURSOR& cursor, float t) const {
  using namespace STREAM_TRACK_SAMPLING;
  out.Set(0.0f, 0.0f, 0.0f);
  if (m_positionCount < 1 || m_positions == nullptr) return;
  int32_t i = 0;
  if (const uint8_t* end =
          EndKeyOrPair(m_positions, m_positionCount, m_positionTimes, t, cursor.translationPrevious, i)) {
    out = KeyPosition(end);
    return;
  }
  const uint8_t* a = KeyAt(m_positions, i);
  cursor.translationNext = i + 1;
  cursor.translationPrevious = i;
  out.SetLerp(TRACK_SAMPLING::KeyFraction(t, KeyTime(m_positions, i), KeyTime(m_positions, i + 1)), KeyPosition(a),
              KeyPosition(a + sizeof(STREAM_KEY)));
}

[[gnu::always_inline]] inline void STREAM_TRACK::SampleTransform(QUATERNION& rotation, VECTOR& position,
                                                                 TRACK_CURSOR& cursor, float t,
                                                                 TRACK_ARC_CACHE* arcs) const {
  SampleRotation(rotation, cursor, t, arcs);
  SamplePosition(position, cursor, t);
}

}  // namespace VYN

/*
 * Fills a track from a stream, a stored image or key lists, thins out stream keys that
 * interpolation can rebuild, and samples the result. Rotations are stored packed with 16-bit
 * frames, but sampling reads the values, frames and arcs that RefreshRotationSamples derives from
 * them. A change of rotation keys must therefore end there, and a change of translation keys in
 * RefreshTranslationOrder. The place reached in the keys lives in the caller's cursor; a flag in
 * the track asks EvaluateTransform to reset that cursor first. A failed load leaves the track
 * empty.
 */
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "3DEngine/Sources/Behavior/TrackAnim/TrackSampling.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

// A count of records of recordSize bytes that the rest of the stream holds.
bool TrackCountFits(KCORE::IO_STREAM& stream, uint32_t count, int64_t recordSize) {
  // The product is formed in 64 bits so that a huge count cannot wrap to a small size. Callers
  // test this before they resize, so a damaged count never turns into a giant allocation.
  return static_cast<int64_t>(count) * recordSize <= StreamBytesLeft(stream);
}

// Rotation times are kept as whole frames, so 12.9 becomes 12. The 16-bit result suits frames 0 to
// 65535.
uint16_t FrameOf(float time) { return static_cast<uint16_t>(TruncateToInt64(static_cast<double>(time))); }

// Times that never decrease and hold no NaN.
template <typename TIME>
bool TimesInOrder(size_t count, const TIME& time) {
  // Equal neighbours are allowed and an empty list counts as ordered. NaN is the one value that
  // differs from itself, which is what the first test looks for.
  for (size_t i = 0; i < count; ++i) {
    const float now = time(i);
    if (now != now) return false;
    if (i > 0 && time(i - 1) > now) return false;
  }
  return true;
}

// The comparison is per component and strict: a difference of exactly the tolerance still counts
// as equal.
bool DiffersBy(const float* a, const float* b, int32_t n, float tolerance) {
  for (int32_t i = 0; i < n; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return true;
  return false;
}

// The keep marks of pass 2 over a channel: value(i, out) gives key i as
// floats, interpolate(a, b, u, out) the value between keys a and b.
template <typename TIME, typename VALUE, typename BETWEEN>
std::vector<bool> KeepWithinTolerance(int32_t count, const TIME& time, const VALUE& value, const BETWEEN& between,
                                      int32_t components, float tolerance) {
  // Needs at least one key and at most four components. The anchor is the last key kept, and key k
  // + 1 is measured against the line from the anchor to key k + 2. With keys 0, 5, 10 at times 0,
  // 10, 20, u is 0.5 and the line gives 5, so the middle key goes. The anchor then stays put and
  // the next line starts from the same key.
  std::vector<bool> keep(static_cast<size_t>(count), false);
  keep[0] = true;
  keep[static_cast<size_t>(count) - 1] = true;
  int32_t anchor = 0;
  for (int32_t k = 0; k + 2 < count; ++k) {
    const float span = time(k + 2) - time(anchor);
    bool kept = true;
    // Neighbours that share a frame give no line to compare with: the key
    // stays.
    if (span != 0.0f) {
      const float u = (time(k + 1) - time(anchor)) / span;
      float line[4];
      float key[4];
      between(anchor, k + 2, u, line);
      value(k + 1, key);
      kept = DiffersBy(line, key, components, tolerance);
    }
    if (kept) {
      keep[static_cast<size_t>(k) + 1] = true;
      anchor = k + 1;
    }
  }
  return keep;
}

// Pass 1: interior keys of runs of equal values go.
template <typename SAME>
std::vector<bool> KeepRunEnds(int32_t count, const SAME& same) {
  // Both ends of a run must stay, or a held value would turn into a slope. For A A A A B, keys 1
  // and 2 go, while key 3 stays because key 4 differs from key 2; the hold still ends where it
  // did.
  std::vector<bool> keep(static_cast<size_t>(count), false);
  keep[0] = true;
  keep[static_cast<size_t>(count) - 1] = true;
  for (int32_t k = 0; k + 2 < count; ++k)
    if (!same(k + 1, k) || !same(k + 2, k)) keep[static_cast<size_t>(k) + 1] = true;
  return keep;
}

// Compacts in place and keeps the order; out never passes i, so no unread value is overwritten.
// Arrays that run in parallel, such as rotation keys and their times, must be given the same
// marks.
template <typename T>
void KeepMarked(std::vector<T>& values, const std::vector<bool>& keep) {
  size_t out = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (keep[i]) values[out++] = values[i];
  values.resize(out);
}

size_t CountKept(const std::vector<bool>& keep) {
  size_t n = 0;
  for (bool k : keep) n += k ? 1 : 0;
  return n;
}

}  // namespace

// ---- loading ----

void TRACK_DATA::Clear() { *this = TRACK_DATA(); }

// The body is a chain of counted blocks: rotation, translation and scale keys, legacy pairs,
// markers, then the base pose. The count of a block is read and checked at the end of the block
// before it, and the first one that does not fit stops all further reading.
bool TRACK_DATA::Read(KCORE::IO_STREAM& stream) {
  Clear();
  const char* damage = nullptr;
  uint32_t count = 0;
  stream.GetUInt(count);
  // A rotation record takes 20 bytes: a 4-byte time and a 16-byte quaternion.
  if (!TrackCountFits(stream, count, 20)) {
    damage = "rotation keys";
  } else {
    m_rotationKeys.resize(count);
    m_rotationTimes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      float time = 0.0f;
      QUATERNION q;
      stream.GetFloat(time);
      q.Read(stream);
      m_rotationTimes[i] = FrameOf(time);
      m_rotationKeys[i].Set(q);
    }
    // Reduction has to come first, because the samples and arcs are built from neighbouring keys
    // and would otherwise describe keys that are gone.
    ReduceRotationKeys();
    RefreshRotationSamples();
    // Zeroing the count first means that a read that leaves it untouched gives an empty block, not
    // the size of the previous one.
    count = 0;
    stream.GetUInt(count);
    if (!TrackCountFits(stream, count, 16)) damage = "translation keys";
  }
  if (damage == nullptr) {
    m_translationKeys.resize(count);
    for (STORED_TRANSLATION& key : m_translationKeys) {
      stream.GetFloat(key.time);
      stream.GetFloat(key.value.x);
      stream.GetFloat(key.value.y);
      stream.GetFloat(key.value.z);
    }
    ReduceTranslationKeys();
    RefreshTranslationOrder();
    count = 0;
    stream.GetUInt(count);
    if (!TrackCountFits(stream, count, 16)) damage = "scale keys";
  }
  if (damage == nullptr) {
    m_scaleValues.resize(count);
    m_scaleTimes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      stream.GetFloat(m_scaleTimes[i]);
      stream.GetFloat(m_scaleValues[i].x);
      stream.GetFloat(m_scaleValues[i].y);
      stream.GetFloat(m_scaleValues[i].z);
    }
    count = 0;
    stream.GetUInt(count);
    if (!TrackCountFits(stream, count, 8)) {
      damage = "legacy pairs";
    } else {
      // The legacy pairs are stepped over and not kept; Write puts a count of 0 in their place.
      stream.SeekForward(static_cast<int32_t>(count * 8));
      count = 0;
      stream.GetUInt(count);
      if (!TrackCountFits(stream, count, 8)) damage = "markers";
    }
  }
  if (damage == nullptr) {
    m_markers.resize(count);
    for (TRACK_MARKER& marker : m_markers) {
      stream.GetFloat(marker.time);
      stream.GetInt(marker.code);
    }
    // The base pose has no count: 16 bytes of rotation followed by 12 of translation.
    if (StreamBytesLeft(stream) < 28) {
      damage = "base pose";
    } else {
      m_baseRotation.Read(stream);
      stream.GetFloat(m_baseTranslation.x);
      stream.GetFloat(m_baseTranslation.y);
      stream.GetFloat(m_baseTranslation.z);
    }
  }
  // Blocks read before the damage are thrown away too, so a caller never sees a track with only
  // some of its channels.
  if (damage != nullptr) {
    LogWarning("TRACK_DATA : the track body is cut short in its %s; the track is left empty", damage);
    Clear();
    return false;
  }
  return true;
}

// Mirrors the block order of Read. Rotations are unpacked to full quaternions and frames go out as
// floats, so the stream holds the keys as reduced and rounded, not as first loaded. The m_front
// flag and m_lastCode are not part of this format; only the stored image carries them.
void TRACK_DATA::Write(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(static_cast<uint32_t>(m_rotationKeys.size()));
  for (size_t i = 0; i < m_rotationKeys.size(); ++i) {
    QUATERNION q;
    m_rotationKeys[i].Get(q);
    stream.PutFloat(static_cast<float>(m_rotationTimes[i]));
    q.Write(stream);
  }
  stream.PutUInt(static_cast<uint32_t>(m_translationKeys.size()));
  for (const STORED_TRANSLATION& key : m_translationKeys) {
    stream.PutFloat(key.time);
    stream.PutFloat(key.value.x);
    stream.PutFloat(key.value.y);
    stream.PutFloat(key.value.z);
  }
  stream.PutUInt(static_cast<uint32_t>(m_scaleValues.size()));
  for (size_t i = 0; i < m_scaleValues.size(); ++i) {
    stream.PutFloat(m_scaleTimes[i]);
    stream.PutFloat(m_scaleValues[i].x);
    stream.PutFloat(m_scaleValues[i].y);
    stream.PutFloat(m_scaleValues[i].z);
  }
  // The empty legacy block must stay, since Read expects a count at this place.
  stream.PutUInt(0);
  stream.PutUInt(static_cast<uint32_t>(m_markers.size()));
  for (const TRACK_MARKER& marker : m_markers) {
    stream.PutFloat(marker.time);
    stream.PutInt(marker.code);
  }
  m_baseRotation.Write(stream);
  stream.PutFloat(m_baseTranslation.x);
  stream.PutFloat(m_baseTranslation.y);
  stream.PutFloat(m_baseTranslation.z);
}

// Thins keys that sit on every frame. An interior key goes when its frame is odd and its
// neighbours are 2 frames apart. For frames 0, 1, 2, 3, 5, key 1 goes (2 - 0 = 2), but key 3 stays
// (5 - 2 = 3). The first and last keys are kept, and the gaps are measured on the frames as they
// were before any removal.
void TRACK_DATA::DropOddRotationKeys() {
  const size_t count = m_rotationKeys.size();
  if (count < 3 || m_rotationTimes.size() != count) return;
  std::vector<bool> keep(count, true);
  for (size_t i = 1; i + 1 < count; ++i)
    keep[i] = !((m_rotationTimes[i] & 1u) != 0 && m_rotationTimes[i + 1] - m_rotationTimes[i - 1] == 2);
  KeepMarked(m_rotationKeys, keep);
  KeepMarked(m_rotationTimes, keep);
  RefreshRotationSamples();
  // Cursor indexes made for the longer arrays may now name other keys, so the next
  // EvaluateTransform resets the cursor it is given.
  m_cursorNeedsReset = true;
}

// Rebuilds all that is derived from the rotation keys. Sample i holds the arc from key i to key i
// + 1, so the last sample keeps a default arc. If the key and time arrays differ in length, the
// shorter one sets the count.
void TRACK_DATA::RefreshRotationSamples() {
  const size_t count = std::min(m_rotationKeys.size(), m_rotationTimes.size());
  m_rotationValues.resize(count);
  m_rotationSamples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    m_rotationKeys[i].Get(m_rotationValues[i]);
    m_rotationSamples[i] = {static_cast<float>(m_rotationTimes[i]), SLERP_ARC()};
  }
  for (size_t i = 1; i < count; ++i)
    m_rotationSamples[i - 1].arc = QUATERNION::NoFlipArc(m_rotationValues[i - 1], m_rotationValues[i]);
  // The searches are told whether the frames are in order, so this flag must describe the current
  // keys.
  m_rotationsInOrder = TimesInOrder(count, [this](size_t i) { return m_rotationSamples[i].frame; });
}

void TRACK_DATA::RefreshTranslationOrder() {
  m_translationsInOrder =
      TimesInOrder(m_translationKeys.size(), [this](size_t i) { return m_translationKeys[i].time; });
}

// Two passes: the first drops repeats that are equal in packed form, the second drops keys that
// lie close to the interpolation of their neighbours. Tracks of one or two keys have nothing to
// spare. The derived samples are not touched, so the caller must refresh them afterwards.
void TRACK_DATA::ReduceRotationKeys() {
  const auto count = static_cast<int32_t>(m_rotationKeys.size());
  if (count <= 2) return;
  std::vector<bool> keep =
      KeepRunEnds(count, [&](int32_t a, int32_t b) { return m_rotationKeys[a].IsEqual(m_rotationKeys[b]); });
  if (CountKept(keep) < m_rotationKeys.size()) {
    KeepMarked(m_rotationKeys, keep);
    KeepMarked(m_rotationTimes, keep);
  }
  // The second pass must count again, as its marks have to match the arrays the first pass left.
  const auto reduced = static_cast<int32_t>(m_rotationKeys.size());
  if (reduced <= 2) return;
  auto time = [&](int32_t i) { return static_cast<float>(m_rotationTimes[static_cast<size_t>(i)]); };
  auto value = [&](int32_t i, float* out) {
    QUATERNION q;
    m_rotationKeys[static_cast<size_t>(i)].Get(q);
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
  };
  // Uses the no-flip interpolation, the kind the sample arcs are also built for. The four
  // components are compared directly, so a quaternion and its negative count as different although
  // they are the same turn.
  auto between = [&](int32_t a, int32_t b, float u, float* out) {
    QUATERNION qa, qb, q;
    m_rotationKeys[static_cast<size_t>(a)].Get(qa);
    m_rotationKeys[static_cast<size_t>(b)].Get(qb);
    q.SlerpNoFlip(u, qa, qb);
    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
  };
  keep = KeepWithinTolerance(reduced, time, value, between, 4, ROTATION_TOLERANCE);
  if (CountKept(keep) < m_rotationKeys.size()) {
    KeepMarked(m_rotationKeys, keep);
    KeepMarked(m_rotationTimes, keep);
  }
}

// Works like the rotation reduction, but value and time share one record, so a single array is
// compacted. The first pass asks for exact equality; the tolerance applies only in the second.
void TRACK_DATA::ReduceTranslationKeys() {
  const auto count = static_cast<int32_t>(m_translationKeys.size());
  if (count <= 2) return;
  std::vector<bool> keep = KeepRunEnds(count, [&](int32_t a, int32_t b) {
    const VECTOR& va = m_translationKeys[static_cast<size_t>(a)].value;
    const VECTOR& vb = m_translationKeys[static_cast<size_t>(b)].value;
    return va.x == vb.x && va.y == vb.y && va.z == vb.z;
  });
  if (CountKept(keep) < m_translationKeys.size()) KeepMarked(m_translationKeys, keep);
  const auto reduced = static_cast<int32_t>(m_translationKeys.size());
  if (reduced <= 2) return;
  auto time = [&](int32_t i) { return m_translationKeys[static_cast<size_t>(i)].time; };
  auto value = [&](int32_t i, float* out) {
    const VECTOR& v = m_translationKeys[static_cast<size_t>(i)].value;
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
  };
  auto between = [&](int32_t a, int32_t b, float u, float* out) {
    VECTOR v;
    v.SetLerp(u, m_translationKeys[static_cast<size_t>(a)].value, m_translationKeys[static_cast<size_t>(b)].value);
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
  };
  keep = KeepWithinTolerance(reduced, time, value, between, 3, TRANSLATION_TOLERANCE);
  if (CountKept(keep) < m_translationKeys.size()) KeepMarked(m_translationKeys, keep);
}

// ---- writers ----

void TRACK_DATA::SetRotationKeys(const std::vector<ROTATION_KEY>& keys) {
  // Unlike Read, this keeps the keys as given, without reduction, apart from the fraction of their
  // times and what packing changes.
  m_rotationKeys.resize(keys.size());
  m_rotationTimes.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    m_rotationTimes[i] = FrameOf(keys[i].time);
    m_rotationKeys[i].Set(keys[i].value);
  }
  RefreshRotationSamples();
}

void TRACK_DATA::SetTranslationKeys(const std::vector<TRANSLATION_KEY>& keys) {
  m_translationKeys.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    m_translationKeys[i].value = keys[i].value;
    m_translationKeys[i].time = keys[i].time;
  }
  RefreshTranslationOrder();
}

void TRACK_DATA::SetScaleKeys(const std::vector<TRANSLATION_KEY>& keys) {
  // No refresh is needed here: GetScaleAt reads these two arrays directly.
  m_scaleValues.resize(keys.size());
  m_scaleTimes.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    m_scaleValues[i] = keys[i].value;
    m_scaleTimes[i] = keys[i].time;
  }
}

// ---- sampling ----

void TRACK_DATA::ResetCursor(TRACK_CURSOR* target) {
  // The flag is cleared even without a cursor. With m_front set, the channels start at their last
  // key, for example index 4 of 5, otherwise at 0; an empty channel gives 0 as well. The marker
  // indexes are left alone.
  m_cursorNeedsReset = false;
  if (target == nullptr) return;
  const auto last = [this](size_t count) { return m_front && count > 0 ? static_cast<int32_t>(count) - 1 : 0; };
  target->rotationNext = target->rotationPrevious = last(m_rotationValues.size());
  target->translationNext = target->translationPrevious = last(m_translationKeys.size());
  target->scaleCurrent = target->scalePrevious = last(m_scaleValues.size());
}

// The count comes from the unpacked values and the times from the samples. Both are derived, so
// the search sees a change of keys only after RefreshRotationSamples.
bool TRACK_DATA::FindRotationPair(float t, int32_t& next, int32_t& previous, int32_t& hint) const {
  const ROTATION_SAMPLE* samples = m_rotationSamples.data();
  return TRACK_SAMPLING::FindKeyPair(
      t, static_cast<int32_t>(m_rotationValues.size()), [samples](int32_t i) { return samples[i].frame; }, m_front,
      m_rotationsInOrder, next, previous, hint);
}

bool TRACK_DATA::FindTranslationPair(float t, int32_t& next, int32_t& previous, int32_t& hint) const {
  const STORED_TRANSLATION* keys = m_translationKeys.data();
  return TRACK_SAMPLING::FindKeyPair(
      t, static_cast<int32_t>(m_translationKeys.size()), [keys](int32_t i) { return keys[i].time; }, m_front,
      m_translationsInOrder, next, previous, hint);
}

// The hint starts at -1 and is dropped on return, so only the cursor can carry a place from one
// call to the next.
void TRACK_DATA::GetRotationAt(float t, QUATERNION& out, TRACK_CURSOR* target) const {
  int32_t hint = -1;
  SampleRotation(t, out, target, hint);
}

void TRACK_DATA::GetTranslationAt(float t, VECTOR& out, TRACK_CURSOR* target) const {
  int32_t hint = -1;
  SampleTranslation(t, out, target, hint);
}

void TRACK_DATA::GetTransformAt(float t, QUATERNION& rotation, VECTOR& translation, TRACK_CURSOR* target,
                                TRACK_SEARCH_HINTS* hints) const {
  SampleTransform(t, rotation, translation, target, hints);
}

// Clamps to the end keys outside their range, and inside it scans forward from the cursor. Without
// keys, or when the scan finds no match, out is not written, so callers must give it a value
// beforehand.
void TRACK_DATA::GetScaleAt(float t, VECTOR& out, TRACK_CURSOR* target) const {
  const auto count = static_cast<int32_t>(m_scaleValues.size());
  if (count == 0) return;
  if (t > m_scaleTimes.back()) {
    out = m_scaleValues.back();
    return;
  }
  if (t < m_scaleTimes.front()) {
    out = m_scaleValues.front();
    return;
  }
  int32_t current = target != nullptr ? target->scaleCurrent : 0;
  int32_t previous = target != nullptr ? target->scalePrevious : 0;
  if (current < 0 || current >= count) return;
  // A bad previous index falls back to the current one. The first round can then only be an exact
  // hit, and real pairs start with the next round.
  if (previous < 0 || previous >= count) previous = current;
  for (; current < count; previous = current, ++current) {
    const float now = m_scaleTimes[static_cast<size_t>(current)];
    const float before = m_scaleTimes[static_cast<size_t>(previous)];
    if (std::fabs(now - t) < SCALE_HIT_TOLERANCE) {
      // The pair may run either way in time, as the signs cancel. At t = 2.5, keys from 0 to 10
      // give 0.25, and keys from 10 to 0 give -7.5 / -10 = 0.75.
      out = m_scaleValues[static_cast<size_t>(current)];
    } else if ((before < t && t < now) || (now < t && t < before)) {
      out.SetLerp((t - before) / (now - before), m_scaleValues[static_cast<size_t>(previous)],
                  m_scaleValues[static_cast<size_t>(current)]);
    } else {
      continue;
    }
    if (target != nullptr) {
      target->scaleCurrent = current;
      target->scalePrevious = previous;
    }
    return;
  }
}

void TRACK_DATA::EvaluateTransform(float t, MATRIX& out, TRACK_CURSOR* target) {
  out.SetIdentity();
  // The reset must come before the three samples, which start from the cursor. It also changes the
  // flag, which is why this method is not const.
  if (m_cursorNeedsReset) ResetCursor(target);
  VECTOR translation;
  // A track without scale keys leaves this at 1, so the rotation is not resized.
  VECTOR scale(1.0f, 1.0f, 1.0f);
  QUATERNION rotation;
  GetTranslationAt(t, translation, target);
  GetScaleAt(t, scale, target);
  GetRotationAt(t, rotation, target);
  out.SetRotation(rotation);
  // Whole columns are scaled. As the translation sits in the fourth row, this means scaling after
  // the rotation, along the outer axes, and the translation is not scaled.
  for (int32_t row = 0; row < 3; ++row) {
    out.m[row][0] *= scale.x;
    out.m[row][1] *= scale.y;
    out.m[row][2] *= scale.z;
    out.m[row][3] = 0.0f;
  }
  out.m[3][0] = translation.x;
  out.m[3][1] = translation.y;
  out.m[3][2] = translation.z;
  out.m[3][3] = 1.0f;
}

// Reports at most one marker code per call. lastReported belongs to the caller and stops a code
// from being repeated while time stays within the same marker's span.
int32_t TRACK_DATA::CollectEvents(float t, std::vector<int32_t>& list, TRACK_CURSOR& target,
                                  int32_t& lastReported) const {
  list.clear();
  const auto count = static_cast<int32_t>(m_markers.size());
  if (count == 0) return 0;
  auto report = [&](int32_t code) {
    lastReported = code;
    if (m_front) {
      list.insert(list.begin(), code);
    } else {
      list.push_back(code);
    }
  };
  const TRACK_MARKER& last = m_markers.back();
  // No marker follows the last one to close its span, so it is handled on its own. A code of 0
  // there is not reported.
  if (t > last.time && last.code != 0 && last.code != lastReported) {
    report(last.code);
    return static_cast<int32_t>(list.size());
  }
  int32_t i = target.markerUpper;
  int32_t lower = target.markerLower;
  if (i < 0 || lower < 0 || lower >= count) i = lower = 0;
  bool scanned = false;
  while (i < count) {
    scanned = true;
    const TRACK_MARKER& from = m_markers[static_cast<size_t>(lower)];
    // A marker holds from its own time up to the next one. With markers at 0, 10 and 20 and t =
    // 13, the pair (10, 20) matches and the code at 10 is reported; the next search then starts at
    // the marker at 20.
    if (from.time <= t && t < m_markers[static_cast<size_t>(i)].time && from.code != lastReported) {
      report(from.code);
      target.markerUpper = target.markerLower = i;
      return static_cast<int32_t>(list.size());
    }
    lower = i;
    ++i;
  }
  // Without a match the next call scans from the first marker again. The lower index moves only if
  // the loop ran.
  target.markerUpper = 0;
  if (scanned) target.markerLower = lower;
  return static_cast<int32_t>(list.size());
}

// ---- stored image ----

namespace {

constexpr uint32_t TRACK_IMAGE_BASE_ROTATION = 16;
// Six 4-byte block slots fill bytes 32 to 55, and the four counts fill bytes 60 to 75. These
// offsets are shared by DecodeImage and EncodeImage and must change together.
constexpr uint32_t TRACK_IMAGE_ARRAYS = 32;
constexpr uint32_t TRACK_IMAGE_COUNTS = 60;
constexpr uint32_t TRACK_IMAGE_LAST_CODE = 76;
constexpr uint32_t TRACK_IMAGE_FRONT = 80;
constexpr uint32_t TRACK_IMAGE_NEEDS_RESET = 81;
// Stored sizes of one element of each array, in slot order: rotation keys,
// translation keys, scale values, markers, rotation times, scale times.
constexpr uint32_t TRACK_ELEMENT_SIZES[6] = {8, 32, 16, 8, 2, 4};

uint32_t TrackWord(const uint8_t* at) {
  // Copying the bytes puts no alignment demand on the image; the word is taken in the machine's
  // own byte order.
  uint32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

float TrackFloat(const uint8_t* at) {
  float v = 0.0f;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

// Works in two stages: all blocks are resolved first, and only then are arrays sized and filled. A
// nonzero count whose block cannot be resolved empties the track and returns false, while a count
// of 0 needs no slot.
bool TRACK_DATA::DecodeImage(const uint8_t* record, KCORE::IMAGE_DECODE_CONTEXT* context) {
  Clear();
  std::memcpy(&m_baseTranslation.x, record, 12);
  m_baseRotation.x = TrackFloat(record + TRACK_IMAGE_BASE_ROTATION);
  m_baseRotation.y = TrackFloat(record + TRACK_IMAGE_BASE_ROTATION + 4);
  m_baseRotation.z = TrackFloat(record + TRACK_IMAGE_BASE_ROTATION + 8);
  m_baseRotation.w = TrackFloat(record + TRACK_IMAGE_BASE_ROTATION + 12);
  const uint32_t rotations = TrackWord(record + TRACK_IMAGE_COUNTS);
  const uint32_t translations = TrackWord(record + TRACK_IMAGE_COUNTS + 4);
  const uint32_t scales = TrackWord(record + TRACK_IMAGE_COUNTS + 8);
  const uint32_t markers = TrackWord(record + TRACK_IMAGE_COUNTS + 12);
  // The rotation keys and their times share a count, as do the scale values
  // and their times.
  const uint32_t counts[6] = {rotations, translations, scales, markers, rotations, scales};
  const uint8_t* blocks[6] = {};
  for (int32_t i = 0; i < 6; ++i) {
    if (counts[i] == 0) continue;
    const uint32_t slot = TrackWord(record + TRACK_IMAGE_ARRAYS + 4 * static_cast<uint32_t>(i));
    // The 64-bit product matters: 134217729 translation keys of 32 bytes would wrap to just 32 in
    // 32 bits and pass as a tiny block.
    const uint64_t bytes = static_cast<uint64_t>(counts[i]) * TRACK_ELEMENT_SIZES[i];
    if (context != nullptr && slot != 0 && bytes <= UINT32_MAX)
      blocks[i] = context->ResolveBlock(slot, static_cast<uint32_t>(bytes));
    if (blocks[i] == nullptr) {
      LogWarning("TRACK_DATA : a stored track's key array (%u entries) lies outside its image; the track is left empty",
                 counts[i]);
      Clear();
      return false;
    }
  }
  m_rotationKeys.resize(rotations);
  m_rotationTimes.resize(rotations);
  if (rotations > 0) {
    // Rotation keys are copied as raw bytes, as are the markers below, so both types must keep
    // their 8-byte layout for stored images to stay readable.
    std::memcpy(m_rotationKeys.data(), blocks[0], size_t(rotations) * 8);
    std::memcpy(m_rotationTimes.data(), blocks[4], size_t(rotations) * 2);
  }
  m_translationKeys.resize(translations);
  for (uint32_t i = 0; i < translations; ++i) {
    // Stored translations are 32 bytes apart, with the value at byte 0 and the time at byte 16.
    // They are copied field by field, so the type in memory may be laid out differently.
    std::memcpy(&m_translationKeys[i].value.x, blocks[1] + size_t(i) * 32, 12);
    m_translationKeys[i].time = TrackFloat(blocks[1] + size_t(i) * 32 + 16);
  }
  m_scaleValues.resize(scales);
  m_scaleTimes.resize(scales);
  for (uint32_t i = 0; i < scales; ++i) {
    std::memcpy(&m_scaleValues[i].x, blocks[2] + size_t(i) * 16, 12);
    m_scaleTimes[i] = TrackFloat(blocks[5] + size_t(i) * 4);
  }
  m_markers.resize(markers);
  if (markers > 0) std::memcpy(m_markers.data(), blocks[3], size_t(markers) * 8);
  // Samples, arcs and order flags are not in the image and have to be rebuilt once the arrays are
  // filled.
  RefreshRotationSamples();
  RefreshTranslationOrder();
  std::memcpy(&m_lastCode, record + TRACK_IMAGE_LAST_CODE, 4);
  m_front = record[TRACK_IMAGE_FRONT] != 0;
  // A restored track starts its players from their first keys.
  m_cursorNeedsReset = true;
  return true;
}

void TRACK_DATA::EncodeImage(uint8_t* record, std::vector<uint32_t>& slotOffsets, std::vector<uint32_t>& slots,
                             KCORE::IMAGE_ENCODE_CONTEXT* context) const {
  // Clearing first gives the gaps between fields a fixed value and leaves the block slots at 0.
  // This method does not fill those slots itself; it returns their offsets and values in the two
  // lists.
  std::memset(record, 0, IMAGE_SIZE);
  std::memcpy(record, &m_baseTranslation.x, 12);
  const float rotation[4] = {m_baseRotation.x, m_baseRotation.y, m_baseRotation.z, m_baseRotation.w};
  std::memcpy(record + TRACK_IMAGE_BASE_ROTATION, rotation, 16);
  std::vector<uint8_t> translations(m_translationKeys.size() * 32, 0);
  for (size_t i = 0; i < m_translationKeys.size(); ++i) {
    std::memcpy(translations.data() + i * 32, &m_translationKeys[i].value.x, 12);
    std::memcpy(translations.data() + i * 32 + 16, &m_translationKeys[i].time, 4);
  }
  std::vector<uint8_t> scales(m_scaleValues.size() * 16, 0);
  for (size_t i = 0; i < m_scaleValues.size(); ++i) std::memcpy(scales.data() + i * 16, &m_scaleValues[i].x, 12);
  const void* arrays[6] = {m_rotationKeys.data(), translations.data(), scales.data(),
                           m_markers.data(),      m_rotationTimes.data(), m_scaleTimes.data()};
  const size_t counts[6] = {m_rotationKeys.size(), m_translationKeys.size(), m_scaleValues.size(),
                            m_markers.size(),      m_rotationTimes.size(),   m_scaleTimes.size()};
  for (uint32_t i = 0; i < 6; ++i) {
    if (counts[i] == 0 || context == nullptr) continue;
    uint32_t first = 0;
    uint32_t end = 0;
    context->EncodeBlock(arrays[i], static_cast<uint32_t>(counts[i] * TRACK_ELEMENT_SIZES[i]), first, end);
    // A start of 0 stands for no block. Offset and start are added together, so entry n of one
    // list belongs to entry n of the other.
    if (first == 0) continue;
    slotOffsets.push_back(TRACK_IMAGE_ARRAYS + 4 * i);
    slots.push_back(first);
  }
  // Only four counts are stored for six arrays, so rotation keys and their times must be equally
  // long, and likewise scale values and theirs.
  const uint32_t stored[4] = {static_cast<uint32_t>(m_rotationKeys.size()),
                              static_cast<uint32_t>(m_translationKeys.size()),
                              static_cast<uint32_t>(m_scaleValues.size()), static_cast<uint32_t>(m_markers.size())};
  std::memcpy(record + TRACK_IMAGE_COUNTS, stored, 16);
  std::memcpy(record + TRACK_IMAGE_LAST_CODE, &m_lastCode, 4);
  record[TRACK_IMAGE_FRONT] = m_front ? 1 : 0;
  record[TRACK_IMAGE_NEEDS_RESET] = m_cursorNeedsReset ? 1 : 0;
}

}  // namespace VYN

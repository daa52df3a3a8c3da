#pragma once
// The keys of one animated node or bone of a fully loaded keyframe clip: a
// rotation channel (packed quaternions on 16-bit frame numbers), a
// translation channel and a scale channel, each in ascending time order,
// the track's markers and its base pose. Samplers answer the value of a
// channel at a frame by a linear search that starts from a cached position,
// so that forward playback costs a step or two per sample; when a channel's
// times never decrease, longer searches jump by halves to the key the linear
// search would reach (same pair, same cursor), so that a player whose cursor
// restarts every frame pays a few steps instead of a walk over the keys.
//
// The rotation keys are kept packed (the stored form) and, beside them, as
// unpacked quaternions with their frames as floats and the slerp arcs
// between neighbouring keys, rebuilt by every change of the keys, so that
// sampling reads two contiguous arrays, unpacks nothing, and takes no arc
// cosine between neighbours.
//
// One clip serves many players at once: the cached search position is a
// TRACK_CURSOR owned by each player (a track wrapper), never by the track.
// Every sampler takes the cursor it is to use; the "attached" forms use the
// cursor a player last stored in the track (or none) for callers that work
// that way. A null cursor searches from the first keys.
//
// Loading drops redundant keys: interior keys of runs of equal values, then
// keys that the straight interpolation between their kept neighbours gives
// within 0.0005 (rotation components) or 0.001 (translation components).
//
// Damaged data: a body whose counts need more bytes than the stream holds
// is refused (reported) and leaves the track empty; keys out of time order
// never make a search leave its array. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackCursor.h"

namespace VYN {

struct MATRIX;
namespace KCORE {
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IO_STREAM;
}  // namespace KCORE

struct TRACK_MARKER {
  float time;
  int32_t code;
};

// An authoring key (the writers' input).
template <typename T>
struct ANIM_KEY {
  T value;
  float time;
};
using ROTATION_KEY = ANIM_KEY<QUATERNION>;
using TRANSLATION_KEY = ANIM_KEY<VECTOR>;

// A pair of rigid transforms carried by the run-time animation records.
struct BI_QUAT_VECT {
  QUATERNION_VECTOR first;
  QUATERNION_VECTOR second;

  BI_QUAT_VECT() {
    first.SetIdentity();
    second.SetIdentity();
  }
  BI_QUAT_VECT(const BI_QUAT_VECT& other) : BI_QUAT_VECT() { *this = other; }
  BI_QUAT_VECT& operator=(const BI_QUAT_VECT& other) {
    if (&other == this) return *this;
    first.q = other.first.q;
    first.t = other.first.t;
    second.q = other.second.q;
    second.t = other.second.t;
    return *this;
  }
};

class TRACK_DATA {
 public:
  static constexpr float ROTATION_TOLERANCE = 0.0005f;
  static constexpr float TRANSLATION_TOLERANCE = 0.001f;
  static constexpr float SCALE_HIT_TOLERANCE = 0.01f;
  // The stored image of a track (32-bit layout): base translation 0, base
  // rotation 16, the six array pointers 32 to 52, cursor 56, the four counts
  // 60 to 72, last reported code 76, front flag 80, needs-reset 81; 96.
  static constexpr uint32_t IMAGE_SIZE = 96;

  TRACK_DATA() = default;

  // ---- loading ----
  // Back to the defaults: no keys, identity base, no cursor.
  void Clear();
  // One track body, then the key reduction. False (reported, the track
  // cleared) when the body needs more bytes than the stream holds.
  bool Read(KCORE::IO_STREAM& stream);
  // The body as Read takes it (tests, fixtures and tools).
  void Write(KCORE::IO_STREAM& stream) const;

  // ---- writers ----
  // Replace a channel from authoring keys, without reduction; rotation
  // times keep the low 16 bits of their whole part.
  void SetRotationKeys(const std::vector<ROTATION_KEY>& keys);
  void SetTranslationKeys(const std::vector<TRANSLATION_KEY>& keys);
  void SetScaleKeys(const std::vector<TRANSLATION_KEY>& keys);
  void SetMarkers(const std::vector<TRACK_MARKER>& markers) { m_markers = markers; }
  // With three or more rotation keys: keeps the first and the last, and
  // drops each key between them whose time is odd while the times of its
  // two neighbours are exactly 2 apart.
  void DropOddRotationKeys();
  void SetBasePose(const QUATERNION& rotation, const VECTOR& translation) {
    m_baseRotation = rotation;
    m_baseTranslation = translation;
  }
  void SetFrontFlag(bool on) { m_front = on; }

  // ---- sampling ----
  // Sets the six key fields of the cursor to the first keys (the last ones
  // with the front flag); null: nothing. Clears cursor-needs-reset.
  void ResetCursor(TRACK_CURSOR* cursor);
  void ResetCursor() { ResetCursor(cursor); }
  // Identity with no keys; the end keys outside their times.
  void GetRotationAt(float t, QUATERNION& out, TRACK_CURSOR* cursor) const;
  // (0, 0, 0) with no keys.
  void GetTranslationAt(float t, VECTOR& out, TRACK_CURSOR* cursor) const;
  // GetRotationAt then GetTranslationAt at one time, in one call (the two
  // channels keep separate cursor fields). The hints (null: none) are where
  // the player's last searches ended: kept across cursor resets they find
  // the same keys sooner, and change no answer.
  void GetTransformAt(float t, QUATERNION& rotation, VECTOR& translation, TRACK_CURSOR* cursor,
                      TRACK_SEARCH_HINTS* hints = nullptr) const;
  // GetTransformAt in line, for players that sample every track every frame
  // (defined in TrackSampling.h, which such a player includes).
  void SampleTransform(float t, QUATERNION& rotation, VECTOR& translation, TRACK_CURSOR* cursor,
                       TRACK_SEARCH_HINTS* hints) const;
  // Leaves out as it was when no value is found (see the samplers).
  void GetScaleAt(float t, VECTOR& out, TRACK_CURSOR* cursor) const;
  void GetRotationAt(float t, QUATERNION& out) const { GetRotationAt(t, out, cursor); }
  void GetTranslationAt(float t, VECTOR& out) const { GetTranslationAt(t, out, cursor); }
  void GetScaleAt(float t, VECTOR& out) const { GetScaleAt(t, out, cursor); }
  // R x S with the translation in row 3; a missing scale is (1, 1, 1).
  void EvaluateTransform(float t, MATRIX& out, TRACK_CURSOR* cursor);
  void EvaluateTransform(float t, MATRIX& out) { EvaluateTransform(t, out, cursor); }
  // The marker codes that time t passes (the cursor's marker fields and the
  // code reported last belong to the player). Answers the list's size.
  int32_t CollectEvents(float t, std::vector<int32_t>& list, TRACK_CURSOR& cursor, int32_t& lastReported) const;

  // ---- queries ----
  const QUATERNION& GetBaseRotation() const { return m_baseRotation; }
  void GetBaseRotation(QUATERNION& out) const { out = m_baseRotation; }
  const VECTOR& GetBaseTranslation() const { return m_baseTranslation; }
  int32_t GetRotationKeyCount() const { return static_cast<int32_t>(m_rotationKeys.size()); }
  int32_t GetTranslationKeyCount() const { return static_cast<int32_t>(m_translationKeys.size()); }
  int32_t GetScaleKeyCount() const { return static_cast<int32_t>(m_scaleValues.size()); }
  int32_t GetMarkerCount() const { return static_cast<int32_t>(m_markers.size()); }
  const TRACK_MARKER& GetMarker(int32_t i) const { return m_markers[static_cast<size_t>(i)]; }
  // Key i of a channel (i within the count).
  float GetRotationTime(int32_t i) const { return static_cast<float>(m_rotationTimes[static_cast<size_t>(i)]); }
  QUATERNION GetRotationKey(int32_t i) const { return m_rotationValues[static_cast<size_t>(i)]; }
  float GetTranslationTime(int32_t i) const { return m_translationKeys[static_cast<size_t>(i)].time; }
  const VECTOR& GetTranslationKey(int32_t i) const { return m_translationKeys[static_cast<size_t>(i)].value; }
  bool NeedsCursorReset() const { return m_cursorNeedsReset; }
  bool GetFrontFlag() const { return m_front; }

  // ---- stored image ----
  // Fills the track from its IMAGE_SIZE-byte record; every key array is
  // taken from the block its slot points at, checked by the loader. False
  // (the track cleared) when a count or a block makes no sense.
  bool DecodeImage(const uint8_t* record, KCORE::IMAGE_DECODE_CONTEXT* context);
  // Writes the record; the key arrays go to blocks of their own and the
  // offsets in the record of the slots that point at them (with the slot
  // values) are appended to slotOffsets and slots.
  void EncodeImage(uint8_t* record, std::vector<uint32_t>& slotOffsets, std::vector<uint32_t>& slots,
                   KCORE::IMAGE_ENCODE_CONTEXT* context) const;

  // The player's cursor, stored by the player before it samples through the
  // attached forms (borrowed; never freed by the track).
  TRACK_CURSOR* cursor = nullptr;

 private:
  struct STORED_TRANSLATION {
    VECTOR value;
    float time;
  };
  // A rotation key's frame, and the arc from it to the next key (none after
  // the last), which every interpolation between the two shares.
  struct ROTATION_SAMPLE {
    float frame;
    SLERP_ARC arc;
  };

  void ReduceRotationKeys();
  void ReduceTranslationKeys();
  // Rebuild the sampling copies of a channel after its keys changed.
  void RefreshRotationSamples();
  void RefreshTranslationOrder();
  // The key pair of a channel that brackets t, searched from (previous,
  // next); false when a forward search runs off the end.
  bool FindRotationPair(float t, int32_t& next, int32_t& previous, int32_t& hint) const;
  bool FindTranslationPair(float t, int32_t& next, int32_t& previous, int32_t& hint) const;
  void SampleRotation(float t, QUATERNION& out, TRACK_CURSOR* cursor, int32_t& hint) const;
  void SampleTranslation(float t, VECTOR& out, TRACK_CURSOR* cursor, int32_t& hint) const;

  // What sampling reads comes first, beside the player's cursor: the
  // rotation keys unpacked, their frames as floats with the arcs between
  // neighbours (sampling copies of m_rotationKeys and m_rotationTimes, same
  // count), the translation keys, and the flags.
  std::vector<QUATERNION> m_rotationValues;
  std::vector<ROTATION_SAMPLE> m_rotationSamples;
  std::vector<STORED_TRANSLATION> m_translationKeys;
  bool m_front = false;
  bool m_cursorNeedsReset = true;
  // The channel's times never decrease (and none is NaN): its searches may
  // jump.
  bool m_rotationsInOrder = true;
  bool m_translationsInOrder = true;
  int32_t m_lastCode = 0;
  VECTOR m_baseTranslation{0.0f, 0.0f, 0.0f};
  QUATERNION m_baseRotation;
  std::vector<PACKED_QUATERNION> m_rotationKeys;
  std::vector<uint16_t> m_rotationTimes;
  std::vector<VECTOR> m_scaleValues;
  std::vector<float> m_scaleTimes;
  std::vector<TRACK_MARKER> m_markers;
};

}  // namespace VYN
